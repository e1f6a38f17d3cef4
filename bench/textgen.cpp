// The deterministic text generator of the benchmarks: a fixed word list, a splitmix64
// sequence, and a plan that ends every text with the same unique last line at exactly the
// requested size. Used by varn_bench and the varn_textgen tool.
#include "textgen.h"

#include <cstring>

namespace varn_bench {
namespace {

// None of these contains the frequent, the replacement or the rare word, so those three
// occur exactly where the generator puts them.
constexpr const char* kWords[] = {
    "a",           "an",           "the",      "of",        "to",         "in",
    "is",          "it",           "on",       "as",        "by",         "or",
    "and",         "for",          "not",      "but",       "was",        "are",
    "one",         "two",          "all",      "river",     "stone",      "window",
    "garden",      "paper",        "silver",   "morning",   "harbour",    "engine",
    "letter",      "quiet",        "yellow",   "number",    "little",     "between",
    "together",    "mountain",     "question", "remember",  "children",   "kitchen",
    "basket",      "pencil",       "orchard",  "meadow",    "thunder",    "whistle",
    "compass",     "ladder",       "blanket",  "journey",   "cylinder",   "telescope",
    "astronomy",   "carpenter",    "membrane", "velocity",  "particle",   "threshold",
    "chocolate",   "wonderful",    "umbrella", "magnitude", "parliament", "laboratory",
    "independent", "understanding"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
// The UTF-8 form's other words: two to four bytes a character, one or two cells.
constexpr const char* kUtf8Words[] = {"caf\xC3\xA9",
                                      "na\xC3\xAFve",
                                      "M\xC3\xBCnchen",
                                      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
                                      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                      "\xE2\x80\x9Cquoted\xE2\x80\x9D",
                                      "\xF0\x9F\x98\x80",
                                      "\xE2\x82\xAC"
                                      "5",
                                      "e\xCC\x81t\xC3\xA9"};
constexpr size_t kUtf8WordCount = sizeof kUtf8Words / sizeof kUtf8Words[0];

constexpr const char kLastLine[] = "this is the last line and the only one with zyzzogeton in it";
constexpr size_t kLastLineLength = sizeof kLastLine - 1;
constexpr size_t kMaxText = 100;

size_t EndLength(TextForm form) {
    return form == TextForm::kCrLf ? 2 : 1;
}

size_t AppendEnd(TextForm form, char* p) {
    switch (form) {
    case TextForm::kCrLf:
        p[0] = '\r';
        p[1] = '\n';
        return 2;
    case TextForm::kLf:
    case TextForm::kUtf8:
        p[0] = '\n';
        return 1;
    case TextForm::kOneLine:
        p[0] = ' ';
        return 1;
    }
    return 0;
}

} // namespace

bool ParseTextForm(const char* name, TextForm* out) {
    if (std::strcmp(name, "lf") == 0) {
        *out = TextForm::kLf;
    } else if (std::strcmp(name, "crlf") == 0) {
        *out = TextForm::kCrLf;
    } else if (std::strcmp(name, "line") == 0) {
        *out = TextForm::kOneLine;
    } else if (std::strcmp(name, "utf8") == 0) {
        *out = TextForm::kUtf8;
    } else {
        return false;
    }
    return true;
}

TextGenerator::TextGenerator(TextForm form, uint64_t size, uint64_t seed)
    : form_(form), size_(size), state_(seed) {}

uint64_t TextGenerator::Random() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void TextGenerator::MakeLine() {
    lineLength_ = 0;
    linePos_ = 0;
    if (lastLineDone_) return;
    const size_t end = EndLength(form_);
    // The one-line form has no end after its last piece: the text simply stops.
    const size_t lastEnd = form_ == TextForm::kOneLine ? 0 : end;
    // Every byte made so far has been handed out, so what is left is what the plan has left.
    const uint64_t remaining = size_ - produced_;
    const uint64_t lastSize = kLastLineLength + lastEnd;

    if (remaining <= lastSize + end) {
        // The last line, with full stops for the few bytes no filler line could take; a
        // text too small for it gets only its start.
        const char* tail = form_ == TextForm::kCrLf ? "\r\n" : "\n";
        size_t n = 0;
        for (size_t i = 0; i < kLastLineLength && n < remaining; ++i)
            line_[n++] = kLastLine[i];
        while (n + lastEnd < remaining)
            line_[n++] = '.';
        for (size_t i = 0; i < lastEnd && n < remaining; ++i)
            line_[n++] = tail[i];
        lineLength_ = n;
        lastLineDone_ = true;
        return;
    }
    if (remaining <= lastSize + 2 * (kMaxText + end)) {
        // Filler lines that make the text end at exactly its size: words without the
        // frequent word, the last one cut or stretched so the line ends where it must.
        uint64_t fill = remaining - lastSize;
        if (fill > kMaxText + end) fill /= 2; // two filler lines: this one takes half
        const size_t text = static_cast<size_t>(fill) - end;
        size_t n = 0;
        while (n < text) {
            if (n > 0) line_[n++] = ' ';
            const char* w = kWords[Random() % kWordCount];
            size_t wl = std::strlen(w);
            if (wl > text - n) wl = text - n;
            std::memcpy(line_ + n, w, wl);
            n += wl;
            if (n + 1 == text) line_[n++] = 'x'; // a lone space would end the line
        }
        lineLength_ = n + AppendEnd(form_, line_ + n);
        return;
    }

    // The longest word has 13 letters, so a line stops at 99 characters at most.
    const size_t target = 40 + static_cast<size_t>(Random() % 47); // 40 to 86
    const bool frequent = Random() % 10 == 0;
    const size_t frequentSlot = static_cast<size_t>(Random() % 4);
    size_t n = 0;
    for (size_t slot = 0; n < target; ++slot) {
        if (n > 0) line_[n++] = ' ';
        const char* w =
            frequent && slot == frequentSlot ? kFrequentWord : kWords[Random() % kWordCount];
        // Filler lines cut their last word anywhere; these lines never cut one, so the UTF-8
        // words go here only.
        if (form_ == TextForm::kUtf8 && w != kFrequentWord && Random() % 8 == 0)
            w = kUtf8Words[Random() % kUtf8WordCount];
        const size_t wl = std::strlen(w);
        std::memcpy(line_ + n, w, wl);
        n += wl;
    }
    lineLength_ = n + AppendEnd(form_, line_ + n);
}

size_t TextGenerator::Next(char* buffer, size_t capacity) {
    size_t written = 0;
    while (written < capacity && produced_ < size_) {
        if (linePos_ == lineLength_) {
            MakeLine();
            if (lineLength_ == 0) break;
        }
        size_t n = lineLength_ - linePos_;
        if (n > capacity - written) n = capacity - written;
        std::memcpy(buffer + written, line_ + linePos_, n);
        linePos_ += n;
        written += n;
        produced_ += n;
    }
    return written;
}

} // namespace varn_bench
