// icowriter: writes the Windows program's icon file (varn.ico) from the program's own window
// icon (resources/images.cpp): the 32-pixel picture and a 16-pixel one made by averaging, each
// as a 32-bit image with its alpha and the mask older systems use. Built for the build machine
// and run while the Windows program is built; its file goes into the program's resources.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/images.h"

namespace {

void Put16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The picture at size x size: the source itself, or each pixel the average of the block of
// source pixels it covers (premultiplied by alpha, so transparent pixels add no colour).
std::vector<uint32_t> Scaled(const uint32_t* pixels, int from, int size) {
    std::vector<uint32_t> out(size_t(size) * size);
    int step = from / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint64_t a = 0, r = 0, g = 0, b = 0;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    uint32_t p = pixels[size_t(y * step + dy) * from + size_t(x * step + dx)];
                    uint32_t pa = p >> 24;
                    a += pa;
                    r += ((p >> 16) & 0xFF) * pa;
                    g += ((p >> 8) & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                }
            uint32_t n = uint32_t(step * step);
            uint32_t oa = uint32_t(a / n);
            uint32_t orr = a ? uint32_t(r / a) : 0, og = a ? uint32_t(g / a) : 0,
                     ob = a ? uint32_t(b / a) : 0;
            out[size_t(y) * size + x] = oa << 24 | orr << 16 | og << 8 | ob;
        }
    return out;
}

// One image of the file: a bitmap header of twice the height (colour and mask), the colour
// rows from the bottom up, then the mask rows (1: transparent), each padded to 32 bits.
std::string Image(const std::vector<uint32_t>& pixels, int size) {
    std::string out;
    Put32(&out, 40);
    Put32(&out, uint32_t(size));
    Put32(&out, uint32_t(size * 2));
    Put16(&out, 1);
    Put16(&out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(&out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
            Put32(&out, pixels[size_t(y) * size + x]); // 0xAARRGGBB is BGRA in memory order
    int rowBytes = ((size + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(rowBytes), 0);
        for (int x = 0; x < size; ++x)
            if ((pixels[size_t(y) * size + x] >> 24) < 128)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icowriter FILE.ico\n");
        return 2;
    }
    size_t count = 0;
    const varn::ui::ImageResource* images = varn::ProgramImageResources(&count);
    const varn::ui::ImageResource* icon = nullptr;
    for (size_t i = 0; i < count; i++)
        if (images[i].id == varn::kIconProgram) icon = &images[i];
    if (!icon || !icon->pixels || icon->width != icon->height || icon->width % 16 != 0) {
        std::fprintf(stderr, "icowriter: the program has no square window icon of 16n pixels\n");
        return 1;
    }
    const int sizes[] = {icon->width, 16};
    std::vector<std::string> pictures;
    for (int size : sizes)
        pictures.push_back(Image(Scaled(icon->pixels, icon->width, size), size));
    std::string file;
    Put16(&file, 0);
    Put16(&file, 1); // an icon
    Put16(&file, uint32_t(pictures.size()));
    uint32_t offset = uint32_t(6 + 16 * pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        file.push_back(char(sizes[i] >= 256 ? 0 : sizes[i]));
        file.push_back(char(sizes[i] >= 256 ? 0 : sizes[i]));
        file.push_back(0); // no palette
        file.push_back(0);
        Put16(&file, 1);
        Put16(&file, 32);
        Put32(&file, uint32_t(pictures[i].size()));
        Put32(&file, offset);
        offset += uint32_t(pictures[i].size());
    }
    for (const std::string& p : pictures)
        file += p;
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "icowriter: cannot write %s\n", argv[1]);
        return 1;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "icowriter: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
