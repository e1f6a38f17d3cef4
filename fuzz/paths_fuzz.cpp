// Fuzz target for the path grammar in both path styles: SplitPath, NormalizePath, PathJoin and
// GetFullPath on arbitrary text and buffer sizes. A normalised path must be a fixed point of
// normalisation, must fit its buffer with its terminator, and must hold no empty, "." or
// (below a root) ".." components; the split of any path must describe the path.
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/files.h"
#include "fuzz_input.h"

using varn::PathStyle;
using varn_fuzz::Input;

namespace {

// A heap buffer of exactly the given size, so that a write past its end is caught.
struct Buffer {
    explicit Buffer(size_t n) : size(n), data(static_cast<char*>(std::malloc(n ? n : 1))) {
        std::memset(data, 'Z', size ? size : 1);
    }
    ~Buffer() { std::free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    bool Terminated() const { return size > 0 && std::memchr(data, 0, size) != nullptr; }
    size_t size;
    char* data;
};

void CheckSplit(const std::string& path, PathStyle style) {
    size_t prefix = 7777, dir = 7777, ext = 7777;
    bool rooted = false;
    if (!varn::SplitPath(path.c_str(), &prefix, &rooted, &dir, &ext, style)) {
        FUZZ_CHECK(style == PathStyle::Windows); // only a bad network prefix fails
        FUZZ_CHECK(varn::IsPathSeparator(path[0], style) && varn::IsPathSeparator(path[1], style));
        return;
    }
    const size_t len = path.size();
    FUZZ_CHECK(prefix <= dir && dir <= ext && ext <= len);
    if (style == PathStyle::Posix) {
        FUZZ_CHECK(prefix == 0);
        FUZZ_CHECK(rooted == (path[0] == '/'));
    }
    // The directory part ends with a separator (or is the prefix), and the name holds none.
    if (dir > prefix) FUZZ_CHECK(varn::IsPathSeparator(path[dir - 1], style));
    for (size_t i = dir; i < len; ++i)
        FUZZ_CHECK(!varn::IsPathSeparator(path[i], style));
    if (ext < len) {
        FUZZ_CHECK(path[ext] == '.' && ext > dir && len - ext - 1 <= 4);
        for (size_t i = ext + 1; i < len; ++i)
            FUZZ_CHECK(path[i] != '.');
    }
    // The null outputs are optional.
    FUZZ_CHECK(varn::SplitPath(path.c_str(), nullptr, nullptr, nullptr, nullptr, style));
}

// What every normalised path looks like, checked on its components.
void CheckNormalForm(const char* path, PathStyle style) {
    size_t prefix = 0;
    bool rooted = false;
    FUZZ_CHECK(varn::SplitPath(path, &prefix, &rooted, nullptr, nullptr, style));
    const size_t len = std::strlen(path);
    const char sep = varn::PreferredSeparator(style);
    size_t i = prefix;
    if (rooted && style == PathStyle::Posix) FUZZ_CHECK(path[0] == '/');
    if (style == PathStyle::Windows)
        for (size_t k = 0; k < len; ++k)
            FUZZ_CHECK(path[k] != '/');
    if (rooted && i < len) {
        FUZZ_CHECK(path[i] == sep);
        ++i;
    }
    bool climbsSoFar = true; // every component so far climbed above the start
    while (i < len) {
        size_t end = i;
        while (end < len && path[end] != sep)
            ++end;
        FUZZ_CHECK(end > i); // no empty component, no trailing separator
        std::string part(path + i, end - i);
        FUZZ_CHECK(part != ".");
        bool dots = part.find_first_not_of('.') == std::string::npos;
        bool climb = style == PathStyle::Posix ? part == ".." : dots;
        if (climb) {
            // Only a relative path keeps the levels it climbs, and only in front (in windows
            // style as one component of dots).
            FUZZ_CHECK(!rooted && climbsSoFar);
        }
        if (!climb || style == PathStyle::Windows) climbsSoFar = false;
        i = end + 1;
        if (end < len) FUZZ_CHECK(end + 1 < len);
    }
}

void CheckNormalize(const std::string& path, size_t outSize, PathStyle style) {
    Buffer out(outSize);
    bool ok = varn::NormalizePath(path.c_str(), out.data, out.size, style);
    // Examining only answers like a large enough buffer.
    Buffer big(path.size() + 8);
    bool okBig = varn::NormalizePath(path.c_str(), big.data, big.size, style);
    bool examined = varn::NormalizePath(path.c_str(), nullptr, 0, style);
    if (okBig) FUZZ_CHECK(examined);
    // Examining with a size answers whether the result would fit that size.
    if (outSize > 0) FUZZ_CHECK(varn::NormalizePath(path.c_str(), nullptr, outSize, style) == ok);
    if (path.size() >= outSize) FUZZ_CHECK(!ok);
    if (!ok) {
        if (outSize > 0) FUZZ_CHECK(out.Terminated());
        return;
    }
    FUZZ_CHECK(out.Terminated());
    const size_t len = std::strlen(out.data);
    FUZZ_CHECK(len < outSize);
    FUZZ_CHECK(okBig && std::strcmp(big.data, out.data) == 0);
    CheckNormalForm(out.data, style);

    // A fixed point: normalising again, into a fresh buffer and in place, changes nothing.
    Buffer again(outSize);
    FUZZ_CHECK(varn::NormalizePath(out.data, again.data, again.size, style));
    FUZZ_CHECK(std::strcmp(again.data, out.data) == 0);
    Buffer inPlace(outSize);
    std::memcpy(inPlace.data, path.c_str(), path.size() + 1);
    FUZZ_CHECK(varn::NormalizePath(inPlace.data, inPlace.data, inPlace.size, style));
    FUZZ_CHECK(std::strcmp(inPlace.data, out.data) == 0);
}

void CheckJoin(const std::string& dir, const std::string& name, size_t outSize, PathStyle style) {
    Buffer out(outSize);
    bool ok = varn::PathJoin(dir.c_str(), name.c_str(), out.data, out.size, style);
    if (outSize == 0) {
        FUZZ_CHECK(!ok);
        return;
    }
    FUZZ_CHECK(out.Terminated());
    std::string expect = dir;
    std::string rest = name;
    if (!dir.empty()) {
        if (!varn::IsPathSeparator(dir.back(), style)) expect += varn::PreferredSeparator(style);
        if (!rest.empty() && varn::IsPathSeparator(rest[0], style)) rest.erase(0, 1);
    }
    expect += rest;
    if (ok) {
        FUZZ_CHECK(expect == out.data);
    } else {
        FUZZ_CHECK(expect.size() >= outSize);
        FUZZ_CHECK(expect.compare(0, std::strlen(out.data), out.data) == 0);
    }
}

void CheckFullPath(const std::string& base, bool haveBase, const std::string& name, size_t outSize,
                   PathStyle style) {
    Buffer out(outSize);
    bool ok = varn::GetFullPath(haveBase ? base.c_str() : nullptr, name.c_str(), out.data, out.size,
                                style);
    size_t namePrefix = 0;
    bool nameRooted = false;
    varn::SplitPath(name.c_str(), &namePrefix, &nameRooted, nullptr, nullptr, style);
    // An empty base fails only where the name needs one.
    bool needsBase = !nameRooted || (style == PathStyle::Windows && namePrefix == 0);
    if (name.empty() || outSize == 0 || (haveBase && base.empty() && needsBase)) FUZZ_CHECK(!ok);
    if (!ok) return;
    FUZZ_CHECK(out.Terminated() && std::strlen(out.data) < outSize);
    CheckNormalForm(out.data, style);
    Buffer again(outSize);
    FUZZ_CHECK(varn::NormalizePath(out.data, again.data, again.size, style));
    FUZZ_CHECK(std::strcmp(again.data, out.data) == 0);
    bool baseRooted = !haveBase;
    if (haveBase) varn::SplitPath(base.c_str(), nullptr, &baseRooted, nullptr, nullptr, style);
    if (style == PathStyle::Posix && (baseRooted || name[0] == '/')) {
        FUZZ_CHECK(out.data[0] == '/');
        // A full path is its own full path, whatever the base.
        Buffer twice(outSize);
        FUZZ_CHECK(varn::GetFullPath("/elsewhere", out.data, twice.data, twice.size, style));
        FUZZ_CHECK(std::strcmp(twice.data, out.data) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    uint8_t mode = in.U8();
    PathStyle style = mode & 1 ? PathStyle::Windows : PathStyle::Posix;
    bool haveBase = mode & 2;
    size_t outSize = mode & 4 ? varn::kMaxPath : in.U16() % (varn::kMaxPath + 40);
    std::string base = in.Bytes(in.U16() % 400);
    std::string name = in.Rest();
    base.resize(std::strlen(base.c_str()));
    name.resize(std::strlen(name.c_str()));
    if (varn_fuzz::Tracing())
        std::fprintf(stderr, "style %d outSize %zu base %s name %s\n", int(style), outSize,
                     haveBase ? varn_fuzz::Quote(base).c_str() : "none",
                     varn_fuzz::Quote(name).c_str());

    CheckSplit(name, style);
    CheckSplit(base, style);
    CheckNormalize(name, outSize, style);
    CheckNormalize(name, varn::kMaxPath, style);
    CheckJoin(base, name, outSize, style);
    CheckFullPath(base, haveBase, name, outSize, style);
    return 0;
}
