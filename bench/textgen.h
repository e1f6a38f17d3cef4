// Deterministic text for the benchmarks and the comparison script: lines of 40 to 100
// characters of words, one frequent word about once every 10 lines, a unique last line.
// Used by varn_bench (in memory, chunk by chunk) and by the varn_textgen tool (to files).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn_bench {

// The word that appears about once every 10 lines, what the replace jobs turn it into,
// and the word that appears only in the last line (so a search for it reads everything).
inline constexpr const char* kFrequentWord = "lantern";
inline constexpr const char* kReplacementWord = "beacon";
inline constexpr const char* kRareWord = "zyzzogeton";

enum class TextForm {
    kLf,      // lines ended by LF
    kCrLf,    // lines ended by CR LF
    kOneLine, // the same words with a space instead of every line end: one single line
    kUtf8,    // LF lines where about one word in eight is UTF-8 (accents, Greek, CJK, emoji)
};

// Answers false for a name other than "lf", "crlf", "line" or "utf8".
bool ParseTextForm(const char* name, TextForm* out);

// Produces `size` bytes of text (exactly, for any size of 200 bytes or more; smaller
// sizes give only the last line, cut to size) in pieces of any length. The same form,
// size and seed always give the same bytes.
class TextGenerator {
  public:
    TextGenerator(TextForm form, uint64_t size, uint64_t seed = 1);

    // Writes up to `capacity` bytes of the text's continuation; answers how many (0 at
    // the end).
    size_t Next(char* buffer, size_t capacity);

    uint64_t Remaining() const { return size_ - produced_; }

  private:
    void MakeLine(); // fills line_ with the next line including its end
    uint64_t Random();

    TextForm form_;
    uint64_t size_;
    uint64_t produced_ = 0;
    uint64_t state_;
    bool lastLineDone_ = false;
    char line_[256];
    size_t lineLength_ = 0;
    size_t linePos_ = 0;
};

} // namespace varn_bench
