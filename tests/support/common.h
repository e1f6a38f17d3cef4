// Small helpers shared by the test suites: a fresh temporary folder per test and
// whole-file read and write through the C library (so tests do not depend on the
// code under test to inspect what it wrote).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace varn_test {

// A folder made fresh under the system's temporary folder ($TMPDIR or /tmp on Linux, %TEMP%
// on Windows) and removed with everything in it.
class TempDir {
  public:
    TempDir() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error) return;
        std::random_device seed;
        std::mt19937_64 random(seed() ^ (uint64_t(seed()) << 32));
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "varn-test-%012llx",
                          (unsigned long long)(random() & 0xFFFFFFFFFFFFull));
            // create_directory answers false when the name exists already: try another.
            if (fs::create_directory(base / name, error)) {
                path_ = (base / name).string();
                return;
            }
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The name below the folder, spelled with the system's separator (as the program spells
    // the full paths it makes): "/" in name stands for it.
    std::string operator/(const std::string& name) const {
        constexpr char separator = char(std::filesystem::path::preferred_separator);
        std::string joined = path_ + separator + name;
        for (size_t i = path_.size(); i < joined.size(); ++i)
            if (joined[i] == '/') joined[i] = separator;
        return joined;
    }

  private:
    std::string path_;
};

inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Answers false when the file cannot be opened.
inline bool ReadWholeFile(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    std::fclose(f);
    return true;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::string s;
    ReadWholeFile(path, &s);
    return s;
}

} // namespace varn_test
