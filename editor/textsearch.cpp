// Search and replace over a text stream's displayed text: matches are runs of display columns
// within one line (tabs read as the spaces they show, virtual spaces after the line's text),
// found through windows of a fixed size, with whole-word and case options and no wrap-around.
#include <cstring>
#include <vector>

#include "reporter.h"
#include "textstream_impl.h"

namespace varn {

namespace {

// A line is read in windows of this many columns, one before the first candidate and one after
// the last so that whole words can be told.
constexpr uint64_t kSearchWindow = 602;

unsigned char Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The spaces at the end of the pattern, not counting its first character: a match may have them
// in the virtual space after the line's text.
uint64_t TrailingSpaces(const char* pattern, uint64_t n) {
    uint64_t t = 0;
    while (t + 1 < n && pattern[n - 1 - t] == ' ')
        ++t;
    return t;
}

// A window buffer of the fixed size, or larger for a pattern that would not fit one with a
// column on either side.
class Window {
  public:
    explicit Window(uint64_t patternLength) {
        size_ = patternLength + 2 > kSearchWindow ? patternLength + 2 : kSearchWindow;
        if (size_ > kSearchWindow) {
            heap_.resize(size_);
            data_ = heap_.data();
        } else {
            data_ = fixed_;
        }
    }
    char* data() { return data_; }
    uint64_t size() const { return size_; }

  private:
    char fixed_[kSearchWindow];
    std::vector<char> heap_;
    char* data_;
    uint64_t size_;
};

} // namespace

namespace {

// Fills buffer with the display text of columns from - 1 to from - 1 + count: the column before
// column 0 and everything beyond the line's text read as spaces.
void ReadWindow(_TEXTSTREAM* text, uint64_t line, uint64_t from, char* buffer, uint64_t count) {
    uint64_t got = 0;
    if (from == 0) {
        buffer[0] = ' ';
        got = 1 + text->ReadColumns(line, 0, buffer + 1, count - 1, nullptr);
    } else {
        got = text->ReadColumns(line, from - 1, buffer, count, nullptr);
    }
    if (got < count) std::memset(buffer + got, ' ', count - got);
}

bool Matches(const char* at, const char* pattern, uint64_t n, uint32_t options) {
    if (options & kSearchIgnoreCase) {
        for (uint64_t i = 0; i < n; ++i)
            if (Lower(static_cast<unsigned char>(at[i])) !=
                Lower(static_cast<unsigned char>(pattern[i])))
                return false;
    } else if (std::memcmp(at, pattern, n) != 0) {
        return false;
    }
    if (options & kSearchWholeWords)
        return !IsWordChar(static_cast<unsigned char>(at[-1])) &&
               !IsWordChar(static_cast<unsigned char>(at[n]));
    return true;
}

} // namespace

bool _TEXTSTREAM::SearchForwardInLine(uint64_t line, uint64_t column, const char* pattern,
                                      uint64_t n, uint32_t options, uint64_t* foundColumn,
                                      uint64_t* endColumn) {
    if (n == 0 || line >= LineCount()) return false;
    uint64_t limit = LineLength(line) + TrailingSpaces(pattern, n);
    if (limit < n || column > limit - n) return false;
    Window window(n);
    char* buffer = window.data();
    bool found = false;
    uint32_t level = BeginProgress(limit);
    while (column <= limit - n && !IsCancelled()) {
        SetProgress(level, column);
        uint64_t count = limit - column + 2 < window.size() ? limit - column + 2 : window.size();
        ReadWindow(this, line, column, buffer, count);
        // Candidate i starts at column - 1 + i and needs the character after it in the window.
        uint64_t candidates = count - 1 - n;
        for (uint64_t i = 1; i <= candidates; ++i) {
            if (Matches(buffer + i, pattern, n, options)) {
                *foundColumn = column - 1 + i;
                *endColumn = *foundColumn + n;
                found = true;
                break;
            }
        }
        if (found) break;
        column += candidates;
    }
    EndProgress(level);
    return found;
}

bool _TEXTSTREAM::SearchBackwardInLine(uint64_t line, uint64_t column, const char* pattern,
                                       uint64_t n, uint32_t options, uint64_t* foundColumn,
                                       uint64_t* endColumn) {
    if (n == 0 || line >= LineCount()) return false;
    uint64_t limit = LineLength(line) + TrailingSpaces(pattern, n);
    if (column > limit) column = limit;
    if (column < n) return false;
    Window window(n);
    char* buffer = window.data();
    bool found = false;
    uint32_t level = BeginProgress(limit);
    while (column >= n && !IsCancelled()) {
        SetProgress(level, limit - column);
        // The window holds the columns from start - 1 up to and including column.
        uint64_t start = column + 2 > window.size() ? column + 2 - window.size() : 0;
        uint64_t count = column + 2 - start;
        ReadWindow(this, line, start, buffer, count);
        for (uint64_t c = column - n;; --c) {
            if (Matches(buffer + (c - start + 1), pattern, n, options)) {
                *foundColumn = c;
                *endColumn = c + n;
                found = true;
                break;
            }
            if (c == start) break;
        }
        if (found || start == 0) break;
        column = start - 1 + n;
    }
    EndProgress(level);
    return found;
}

bool _TEXTSTREAM::Search(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                         uint64_t* foundLine, uint64_t* foundColumn, uint64_t* endColumn) {
    if (!pattern || !*pattern) return false;
    uint64_t n = std::strlen(pattern);
    uint64_t count = LineCount();
    if (line >= count) {
        line = count - 1;
        column = kNoLine;
    }
    bool reverse = (options & kSearchReverse) != 0;
    uint64_t found = 0, end = 0;
    bool ok = false;
    uint32_t level = BeginProgress(reverse ? line + 1 : count - line + 1);
    for (uint64_t l = line;;) {
        SetProgress(level, reverse ? line - l : l - line);
        if (IsCancelled()) break;
        if (reverse ? SearchBackwardInLine(l, column, pattern, n, options, &found, &end)
                    : SearchForwardInLine(l, column, pattern, n, options, &found, &end)) {
            if (foundLine) *foundLine = l;
            if (foundColumn) *foundColumn = found;
            if (endColumn) *endColumn = end;
            ok = true;
            break;
        }
        if (reverse) {
            if (l == 0) break;
            --l;
            column = kNoLine;
        } else {
            if (++l >= count) break;
            column = 0;
        }
    }
    EndProgress(level);
    return ok;
}

bool _TEXTSTREAM::ReplaceAll(uint64_t line, uint64_t column, const char* pattern,
                             const char* replacement, uint32_t options, uint64_t* newColumn,
                             uint64_t* countOut) {
    uint64_t made = 0;
    uint64_t cursor = column;
    if (!replacement) replacement = "";
    uint64_t n = pattern ? std::strlen(pattern) : 0;
    uint64_t replacementLength = std::strlen(replacement);

    bool ok = true;
    if (n > 0) {
        uint64_t count = LineCount();
        if (line >= count) {
            line = count - 1;
            column = kNoLine;
        }
        bool reverse = (options & kSearchReverse) != 0;
        uint32_t level = BeginProgress(reverse ? line + 1 : count - line + 1);
        uint64_t found = 0, end = 0;
        for (uint64_t l = line; ok;) {
            SetProgress(level, reverse ? line - l : l - line);
            if (IsCancelled()) break;
            if (!reverse) {
                while (SearchForwardInLine(l, column, pattern, n, options, &found, &end)) {
                    if (!DeleteColumns(l, found, end)) {
                        ok = false;
                        break;
                    }
                    // The search goes on where the replacement ends as it now stands: its tabs
                    // may take more columns than bytes, its line feeds end it on a later line.
                    column = found;
                    if (replacementLength != 0) {
                        Source source{Source::kBytes};
                        source.bytes = replacement;
                        source.length = replacementLength;
                        InsertEnd inserted;
                        if (!InsertAt(l, found, source, &inserted)) {
                            ok = false;
                            break;
                        }
                        uint64_t endLine = l, endColumn = found;
                        OffsetToPosition(inserted.offset, &endLine, &endColumn);
                        if (endLine != l) {
                            l = endLine;
                            column = endColumn;
                        } else if (endColumn > found) {
                            column = endColumn;
                        }
                    }
                    ++made;
                }
                if (++l >= LineCount()) break;
                column = 0;
            } else {
                while (SearchBackwardInLine(l, column, pattern, n, options, &found, &end)) {
                    if (!DeleteColumns(l, found, end) || !InsertText(l, found, replacement)) {
                        ok = false;
                        break;
                    }
                    ++made;
                    // The cursor stays at the same text of the starting line.
                    if (l == line) cursor = cursor + replacementLength - (end - found);
                    column = found;
                }
                if (l == 0) break;
                --l;
                column = kNoLine;
            }
        }
        EndProgress(level);
    }
    if (!ok) return false;
    if (countOut) *countOut = made;
    if (newColumn) *newColumn = cursor;
    return true;
}

} // namespace varn
