// The path grammar of the file-system layer: splitting, joining, normalising and resolving
// paths in both path styles. Pure functions, apart from asking for the current directory and
// the environment; the services over the operating system live in files_posix.cpp.
#include "files/files.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varn {

namespace {

// Copies n bytes of text into out (when it fits with its terminator). Answers whether it fit;
// a result that does not fit leaves out holding an empty string.
bool StoreText(char* out, size_t outSize, const char* text, size_t n) {
    if (!out || outSize == 0) return false;
    if (n >= outSize) {
        out[0] = 0;
        return false;
    }
    std::memmove(out, text, n);
    out[n] = 0;
    return true;
}

bool IsDotsOnly(const char* s, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] != '.') return false;
    return true;
}

} // namespace

bool IsPathSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool SplitPath(const char* path, size_t* prefixLength, bool* rooted, size_t* directoryLength,
               size_t* extensionStart, PathStyle style) {
    if (!path) return false;
    const size_t len = std::strlen(path);
    size_t prefix = 0;
    bool isRooted = false;
    if (style == PathStyle::Windows) {
        if (IsPathSeparator(path[0], style) && IsPathSeparator(path[1], style)) {
            // \\server\share: at least one character of each.
            size_t i = 2;
            while (i < len && !IsPathSeparator(path[i], style))
                ++i;
            if (i == 2 || i >= len) return false;
            size_t shareStart = ++i;
            while (i < len && !IsPathSeparator(path[i], style))
                ++i;
            if (i == shareStart) return false;
            prefix = i;
            isRooted = true;
        } else if (IsPathSeparator(path[0], style)) {
            isRooted = true;
        } else {
            for (size_t i = 0; i < len; ++i) {
                char c = path[i];
                if (c == ' ' || IsPathSeparator(c, style)) break;
                if (c == ':') {
                    prefix = i + 1;
                    break;
                }
            }
            isRooted = prefix == 2 && IsPathSeparator(path[2], style);
        }
    } else {
        isRooted = path[0] == '/';
    }

    size_t dir = prefix;
    for (size_t i = len; i > prefix; --i) {
        if (IsPathSeparator(path[i - 1], style)) {
            dir = i;
            break;
        }
    }
    size_t ext = len;
    for (size_t i = len; i > dir + 1; --i) {
        if (path[i - 1] == '.') {
            if (len - i <= 4) ext = i - 1;
            break;
        }
    }
    if (prefixLength) *prefixLength = prefix;
    if (rooted) *rooted = isRooted;
    if (directoryLength) *directoryLength = dir;
    if (extensionStart) *extensionStart = ext;
    return true;
}

bool PathJoin(const char* directory, const char* name, char* out, size_t outSize, PathStyle style) {
    if (!out || outSize == 0) return false;
    if (!directory) directory = "";
    if (!name) name = "";
    // out may be the directory's own buffer, so the directory is moved, not copied.
    size_t dirLen = std::strlen(directory);
    bool fits = true;
    size_t n = dirLen;
    if (n > outSize - 1) {
        n = outSize - 1;
        fits = false;
    }
    std::memmove(out, directory, n);
    if (dirLen > 0) {
        if (!IsPathSeparator(directory[dirLen - 1], style)) {
            if (n < outSize - 1 && fits)
                out[n++] = PreferredSeparator(style);
            else
                fits = false;
        }
        if (IsPathSeparator(name[0], style)) ++name;
    }
    size_t nameLen = std::strlen(name);
    if (!fits) nameLen = 0;
    if (nameLen > outSize - 1 - n) {
        nameLen = outSize - 1 - n;
        fits = false;
    }
    std::memcpy(out + n, name, nameLen);
    out[n + nameLen] = 0;
    return fits;
}

bool NormalizePath(const char* path, char* out, size_t outSize, PathStyle style) {
    if (!path) return false;
    const size_t len = std::strlen(path);
    size_t prefix = 0;
    bool rooted = false;
    if (((out || outSize > 0) && len >= outSize) ||
        !SplitPath(path, &prefix, &rooted, nullptr, nullptr, style)) {
        if (out && outSize > 0) out[0] = 0; // a failure leaves an empty text, as below
        return false;
    }

    // Work from a copy: out may be the input buffer.
    std::string in(path, len);
    std::vector<std::pair<size_t, size_t>> parts; // start and length of each kept component
    size_t climbed = 0;
    size_t i = prefix;
    while (i < len) {
        while (i < len && IsPathSeparator(in[i], style))
            ++i;
        size_t start = i;
        while (i < len && !IsPathSeparator(in[i], style))
            ++i;
        size_t n = i - start;
        if (n == 0) continue;
        // k dots go k-1 levels up; in posix style only "." and ".." are special, and "..."
        // is an ordinary name.
        bool dots = IsDotsOnly(in.data() + start, n) && (style == PathStyle::Windows || n <= 2);
        if (!dots) {
            parts.emplace_back(start, n);
            continue;
        }
        for (size_t removes = n - 1; removes > 0; --removes) {
            if (!parts.empty())
                parts.pop_back();
            else if (!rooted)
                ++climbed;
        }
    }

    const char sep = PreferredSeparator(style);
    std::string result;
    for (size_t k = 0; k < prefix; ++k)
        result += IsPathSeparator(in[k], style) ? sep : in[k];
    if (rooted) result += sep;
    if (climbed > 0) {
        if (style == PathStyle::Windows) {
            result.append(climbed + 1, '.');
        } else {
            for (size_t k = 0; k < climbed; ++k) {
                if (k) result += sep;
                result += "..";
            }
        }
        if (!parts.empty()) result += sep;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) result += sep;
        result.append(in, parts[k].first, parts[k].second);
    }
    // In windows style a relative path whose first remaining component holds a colon
    // ("x\..\c:\y") would come out reading as a drive or other prefix, that is as a different
    // path; such a path has no normal form.
    size_t resultPrefix = 0;
    if (!SplitPath(result.c_str(), &resultPrefix, nullptr, nullptr, nullptr, style) ||
        resultPrefix != prefix) {
        if (out && outSize > 0) out[0] = 0;
        return false;
    }
    if (!out) return outSize == 0 || result.size() < outSize;
    return StoreText(out, outSize, result.data(), result.size());
}

namespace {

// The current directory of a drive. A host without drives has no per-drive current
// directory, so the drive's root stands in for it.
bool DriveDirectory(char letter, char* out, size_t outSize) {
    const char root[4] = {letter, ':', '\\', 0};
    return StoreText(out, outSize, root, 3);
}

} // namespace

bool GetFullPath(const char* baseDirectory, const char* name, char* out, size_t outSize,
                 PathStyle style) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    if (!name || !*name) return false;
    size_t prefix = 0;
    bool rooted = false;
    if (!SplitPath(name, &prefix, &rooted, nullptr, nullptr, style) || prefix >= kMaxPath)
        return false;
    // A rooted name needs no base, except that a windows name like \x takes the base's drive.
    if (rooted && (prefix > 0 || style == PathStyle::Posix))
        return NormalizePath(name, out, outSize, style);

    char current[kMaxPath];
    const char* base = baseDirectory;
    if (!base) {
        if (!GetCurrentDir(current, sizeof current)) return false;
        base = current;
    }
    if (!*base) return false;
    size_t basePrefix = 0;
    bool baseRooted = false;
    if (!SplitPath(base, &basePrefix, &baseRooted, nullptr, nullptr, style)) return false;

    // Joined paths may be longer than a path buffer before normalisation shortens them.
    const size_t joinedSize = std::strlen(base) + std::strlen(name) + kMaxPath + 2;
    std::string joined(joinedSize, '\0');
    std::string head;
    const char* tail = name;
    if (rooted) {
        head.assign(base, basePrefix);
    } else if (prefix > 0) {
        tail = name + prefix;
        if (basePrefix == prefix && std::memcmp(base, name, prefix) == 0) {
            head = base;
        } else if (prefix == 2 && std::isalpha(static_cast<unsigned char>(name[0]))) {
            char drive[kMaxPath];
            if (!DriveDirectory(name[0], drive, sizeof drive)) return false;
            head = drive;
        } else {
            head.assign(name, prefix);
        }
    } else {
        head = baseRooted ? std::string(base) : std::string(base, basePrefix);
    }
    if (!PathJoin(head.c_str(), tail, joined.data(), joined.size(), style)) return false;
    return NormalizePath(joined.c_str(), out, outSize, style);
}

bool GetHomeDirectory(char* out, size_t outSize, PathStyle style) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    const char* home = std::getenv("USERPROFILE");
    if (!home || !*home) home = std::getenv("HOME");
    if (!home || !*home) return false;
    return NormalizePath(home, out, outSize, style);
}

} // namespace varn
