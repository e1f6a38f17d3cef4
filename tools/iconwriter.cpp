// Writes the program's window icon as PNG files in the sizes a desktop icon theme looks for,
// from the same picture code the window uses, so that the installed icon is the window's own.
// Owns the resampling and the PNG encoding; the build calls it once per build folder.
//
//   iconwriter DIRECTORY SIZE...     writes DIRECTORY/<size>/varn.png for every size
#include "resources/images.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

struct Rgba {
    double r, g, b, a; // colour premultiplied by alpha, all from 0 to 1
};

Rgba FromArgb(uint32_t p) {
    const double a = double(p >> 24) / 255.0;
    return {a * double((p >> 16) & 0xFF) / 255.0, a * double((p >> 8) & 0xFF) / 255.0,
            a * double(p & 0xFF) / 255.0, a};
}

// How much of the source cell [cell, cell + 1) the interval [from, to) covers.
double Overlap(double from, double to, int cell) {
    const double lo = from > cell ? from : cell;
    const double hi = to < cell + 1 ? to : cell + 1;
    return hi > lo ? hi - lo : 0.0;
}

// Area-weighted resampling: each target pixel is the average of the source area it covers,
// so whole-number enlargements keep the picture's hard edges and reductions stay faithful.
std::vector<uint8_t> Resample(const uint32_t* pixels, int source, int size) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    const double scale = double(source) / size;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const double x0 = x * scale, x1 = (x + 1) * scale;
            const double y0 = y * scale, y1 = (y + 1) * scale;
            Rgba sum{0, 0, 0, 0};
            double area = 0;
            for (int sy = int(y0); sy < source && sy < y1; sy++) {
                const double wy = Overlap(y0, y1, sy);
                for (int sx = int(x0); sx < source && sx < x1; sx++) {
                    const double w = wy * Overlap(x0, x1, sx);
                    if (w <= 0) continue;
                    const Rgba c = FromArgb(pixels[sy * source + sx]);
                    sum.r += w * c.r;
                    sum.g += w * c.g;
                    sum.b += w * c.b;
                    sum.a += w * c.a;
                    area += w;
                }
            }
            uint8_t* out = &rgba[(size_t(y) * size + x) * 4];
            const double a = area > 0 ? sum.a / area : 0;
            auto channel = [&](double premultiplied) {
                const double v = a > 0 ? premultiplied / area / a : 0;
                return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255 + 0.5));
            };
            out[0] = channel(sum.r);
            out[1] = channel(sum.g);
            out[2] = channel(sum.b);
            out[3] = uint8_t(a <= 0 ? 0 : a >= 1 ? 255 : int(a * 255 + 0.5));
        }
    }
    return rgba;
}

void PutBig32(std::string* out, uint32_t v) {
    out->push_back(char(v >> 24));
    out->push_back(char(v >> 16));
    out->push_back(char(v >> 8));
    out->push_back(char(v));
}

void PutChunk(std::string* png, const char* type, const std::string& data) {
    PutBig32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png->append(body);
    PutBig32(png,
             uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An 8-bit RGBA PNG with no filtering; answers false when zlib fails.
bool EncodePng(const std::vector<uint8_t>& rgba, int size, std::string* png) {
    std::string raw;
    for (int y = 0; y < size; y++) {
        raw.push_back('\0'); // filter type: none
        raw.append(reinterpret_cast<const char*>(&rgba[size_t(y) * size * 4]), size_t(size) * 4);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    png->assign("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBig32(&header, uint32_t(size));
    PutBig32(&header, uint32_t(size));
    // 8 bits per channel, RGBA, deflate, no filter, no interlace.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return true;
}

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: iconwriter DIRECTORY SIZE...\n");
        return 2;
    }
    size_t count = 0;
    const varn::ui::ImageResource* images = varn::ProgramImageResources(&count);
    const varn::ui::ImageResource* icon = nullptr;
    for (size_t i = 0; i < count; i++)
        if (images[i].id == varn::kIconProgram) icon = &images[i];
    if (!icon || !icon->pixels || icon->width != icon->height || icon->width == 0) {
        std::fprintf(stderr, "iconwriter: the program has no square window icon\n");
        return 1;
    }
    const std::string directory = argv[1];
    if (!MakeDirectory(directory)) {
        std::fprintf(stderr, "iconwriter: cannot make %s\n", directory.c_str());
        return 1;
    }
    for (int i = 2; i < argc; i++) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (!end || *end || size < 1 || size > 1024) {
            std::fprintf(stderr, "iconwriter: %s is no icon size\n", argv[i]);
            return 2;
        }
        std::string png;
        const std::string folder = directory + "/" + argv[i];
        if (!EncodePng(Resample(icon->pixels, icon->width, int(size)), int(size), &png) ||
            !MakeDirectory(folder) || !WriteFile(folder + "/varn.png", png)) {
            std::fprintf(stderr, "iconwriter: cannot write %s/varn.png\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
