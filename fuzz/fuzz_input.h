// Helpers shared by the fuzz targets: a reader that decodes operations from the fuzzer's bytes
// and the check that stops the run on a broken invariant, so libFuzzer (or the corpus replay)
// reports the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace varn_fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) ::varn_fuzz::Fail(#cond, __FILE__, __LINE__);                                 \
    } while (0)

// Reads the input front to back; past the end every read gives zeros, so decoding never fails.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }

    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() {
        uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
    uint64_t U64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(U8()) << (8 * i);
        return v;
    }
    // n bytes (fewer at the end of the input).
    std::string Bytes(size_t n) {
        if (n > Left()) n = Left();
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    // A length byte (taken modulo maxLength + 1) and that many bytes.
    std::string Text(size_t maxLength) { return Bytes(U8() % (maxLength + 1)); }
    // Everything that is left.
    std::string Rest() { return Bytes(Left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Set VARN_FUZZ_TRACE=1 to have a target describe each decoded step on stderr.
inline bool Tracing() {
    static const bool on = std::getenv("VARN_FUZZ_TRACE") != nullptr;
    return on;
}

// The bytes of s as a C-like literal, for traces.
inline std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace varn_fuzz
