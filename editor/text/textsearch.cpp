// Search and replace over a text stream's displayed text: matches are runs of display columns
// within one line (tabs read as the spaces they show, virtual spaces after the line's text),
// with whole-word and case options and no wrap-around. Candidates come from a scan of the raw
// bytes for the pattern's longest run without spaces where the pattern allows it, else from
// windows of a fixed size; either way a candidate counts only where the displayed text matches.
#include <cstring>
#include <optional>
#include <vector>

#include "base/blockstore.h"
#include "base/reporter.h"
#include "base/unicode.h"
#include "text/textstream_impl.h"

namespace varn {

namespace {

// A line is read in windows of this many columns, one before the first candidate and one after
// the last so that whole words can be told.
constexpr uint64_t kSearchWindow = 602;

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

// Raw scanning. Where a pattern matches the displayed text, each of its characters other than
// a space comes from one byte of the line that is that very character (only tabs and virtual
// space show as spaces), and neighbouring columns come from neighbouring bytes. So a run of the
// pattern without spaces, its anchor, stands with its own bytes (or, ignoring case, their
// case-folded form) in the stream wherever the pattern matches, and the stretches of the
// stream without the anchor can be passed over by scanning bytes. Every place found is still
// tested on the displayed text, exactly as the window scan tests its candidates (replace-all
// settles most of its places on the bytes that decide them the same way, see QuickMatch).
// Patterns with tabs or line-end bytes, which the displayed text never holds, keep the window
// scan.
constexpr uint64_t kRawChunk = 16384;
constexpr uint64_t kRawFirstChunk = 256;
// The longest pattern scanned raw; longer ones only take the window scan.
constexpr uint64_t kRawPatternMax = kRawChunk / 4;
// Progress is reported and cancel tested after each span of this many bytes.
constexpr uint64_t kRawSpan = uint64_t{1} << 20;
// How far replace-all looks ahead for the end of a match's line before it loads the line.
constexpr uint64_t kLineFeedLookAhead = 4096;

// Holds a cancel request off for the length of one replacement, so that a cancel that comes
// while the match is deleted never leaves it deleted without its replacement: the edits see no
// cancel, while progress, the request itself and errors still reach the thread's reporter, and
// the request takes effect at the next cancel test of the search.
class OneReplacement final : public ForwardingReporter {
  public:
    bool IsCancelled() override { return false; }
};

class RawScan {
  public:
    RawScan(const char* pattern, uint64_t n, uint32_t options)
        : needle_(pattern), ignoreCase_((options & kSearchIgnoreCase) != 0) {
        // The anchor is the longest run without spaces (the first of equal ones).
        bool plain = true;
        for (uint64_t i = 0; i < n;) {
            char c = pattern[i];
            if (c == '\t' || c == '\n' || c == '\r') plain = false;
            if (c == ' ') {
                ++i;
                continue;
            }
            uint64_t j = i;
            while (j < n && pattern[j] != ' ') {
                if (pattern[j] == '\t' || pattern[j] == '\n' || pattern[j] == '\r') plain = false;
                ++j;
            }
            if (j - i > m_) {
                a_ = i;
                m_ = j - i;
            }
            i = j;
        }
        usable_ = plain && m_ > 0 && m_ <= kRawPatternMax;
        whole_ = usable_ && m_ == n;
        needle_ = pattern + a_;
        if (usable_ && ignoreCase_) {
            for (uint64_t i = 0; i < m_; ++i)
                folded_[i] = static_cast<char>(LowerAscii(static_cast<unsigned char>(needle_[i])));
            needle_ = folded_;
        }
    }
    bool usable() const { return usable_; }
    // In a UTF-8 document two characters outside ASCII fold to ASCII letters: the Kelvin sign
    // to k, the long s to s. Ignoring case, an anchor with those letters may stand in the
    // stream with their bytes, so the scan stops at them too (a hit there says only that the
    // line needs the scan over its cells, see hitFolds). Patterns without k or s scan as fast.
    void FindFoldingCharacters() {
        if (!usable_ || !ignoreCase_) return;
        for (uint64_t i = 0; i < m_; ++i) {
            if (needle_[i] == 'k') foldsK_ = true;
            if (needle_[i] == 's') foldsS_ = true;
        }
    }
    bool foldsOutsideAscii() const { return foldsK_ || foldsS_; }
    // Whether the last hit of Find or FindLast was such a character instead of the anchor.
    bool hitFolds() const { return hitFolds_; }
    // The bytes a chunk shares with the one before, so a hit across their edge is seen.
    uint64_t overlap() const { return (foldsK_ || foldsS_) && m_ < 3 ? 2 : m_ - 1; }
    // Whether the anchor is the whole pattern (it holds no space).
    bool whole() const { return whole_; }
    // The anchor's place in the pattern and its length.
    uint64_t anchorOffset() const { return a_; }
    uint64_t length() const { return m_; }

    // The first offset p with from <= p and p + m <= to where the stream's bytes are the
    // anchor's (m its length); false when there is none or the user cancelled.
    bool Find(_TEXTSTREAM* text, uint64_t from, uint64_t to, uint64_t* at) {
        // Matches are often near: the first chunks are small and each one doubles.
        uint64_t size = kRawFirstChunk > 2 * m_ ? kRawFirstChunk : 2 * m_;
        for (uint64_t pos = from; to > pos && to - pos >= m_;) {
            uint64_t chunk = to - pos < size ? to - pos : size;
            if (size < kRawChunk) size = 2 * size < kRawChunk ? 2 * size : kRawChunk;
            text->Read(pos, buffer_, chunk);
            bufferAt_ = pos;
            bufferLength_ = chunk;
            if (ignoreCase_)
                for (uint64_t i = 0; i < chunk; ++i)
                    buffer_[i] =
                        static_cast<char>(LowerAscii(static_cast<unsigned char>(buffer_[i])));
            const void* hit = FindBytes(buffer_, chunk, needle_, m_);
            hitFolds_ = false;
            for (const char* folding : {foldsK_ ? kKelvin : nullptr, foldsS_ ? kLongS : nullptr}) {
                if (!folding) continue;
                uint64_t limit =
                    hit ? static_cast<uint64_t>(static_cast<const char*>(hit) - buffer_) : chunk;
                if (const void* f = FindBytes(buffer_, limit, folding, std::strlen(folding))) {
                    hit = f;
                    hitFolds_ = true;
                }
            }
            if (hit) {
                *at = pos + static_cast<uint64_t>(static_cast<const char*>(hit) - buffer_);
                return true;
            }
            if (pos + chunk >= to || IsCancelled()) break;
            // The next chunk repeats the last bytes: a match may straddle the two.
            pos += chunk - overlap();
        }
        return false;
    }

    // The last offset p with from <= p and p + m <= to where the stream's bytes are the
    // anchor's; false when there is none or the user cancelled. Chunks go from to backwards.
    bool FindLast(_TEXTSTREAM* text, uint64_t from, uint64_t to, uint64_t* at) {
        uint64_t size = kRawFirstChunk > 2 * m_ ? kRawFirstChunk : 2 * m_;
        for (uint64_t end = to; end > from && end - from >= m_;) {
            uint64_t chunk = end - from < size ? end - from : size;
            if (size < kRawChunk) size = 2 * size < kRawChunk ? 2 * size : kRawChunk;
            uint64_t start = end - chunk;
            text->Read(start, buffer_, chunk);
            bufferAt_ = start;
            bufferLength_ = chunk;
            if (ignoreCase_)
                for (uint64_t i = 0; i < chunk; ++i)
                    buffer_[i] =
                        static_cast<char>(LowerAscii(static_cast<unsigned char>(buffer_[i])));
            const char* last = nullptr;
            for (const char* p = buffer_;;) {
                const void* hit =
                    FindBytes(p, static_cast<uint64_t>(buffer_ + chunk - p), needle_, m_);
                if (!hit) break;
                last = static_cast<const char*>(hit);
                p = last + 1;
            }
            hitFolds_ = false;
            for (const char* folding : {foldsK_ ? kKelvin : nullptr, foldsS_ ? kLongS : nullptr}) {
                if (!folding) continue;
                for (const char* p = last ? last + 1 : buffer_;;) {
                    const void* f = FindBytes(p, static_cast<uint64_t>(buffer_ + chunk - p),
                                              folding, std::strlen(folding));
                    if (!f) break;
                    last = static_cast<const char*>(f);
                    hitFolds_ = true;
                    p = last + 1;
                }
            }
            if (last) {
                *at = start + static_cast<uint64_t>(last - buffer_);
                return true;
            }
            if (start <= from || IsCancelled()) break;
            // The next chunk repeats the first bytes: a match may straddle the two.
            end = start + overlap();
        }
        return false;
    }

    // The byte at offset, from the last chunk read when it holds it (case-folded when case
    // is ignored, which changes no blank, line end or word character), else from the stream.
    int ByteAt(_TEXTSTREAM* text, uint64_t offset) const {
        if (offset >= bufferAt_ && offset - bufferAt_ < bufferLength_)
            return static_cast<unsigned char>(buffer_[offset - bufferAt_]);
        return text->ReadByte(offset);
    }

    // The first line feed at or after from (length when the stream ends first), looking at most
    // a few kilobytes ahead; false when it lies further.
    bool FindLineFeed(_TEXTSTREAM* text, uint64_t from, uint64_t length, uint64_t* lineFeed) {
        uint64_t bufferEnd = bufferAt_ + bufferLength_;
        if (from >= bufferAt_ && from <= bufferEnd) {
            const void* hit = std::memchr(buffer_ + (from - bufferAt_), '\n', bufferEnd - from);
            if (hit) {
                *lineFeed =
                    bufferAt_ + static_cast<uint64_t>(static_cast<const char*>(hit) - buffer_);
                return true;
            }
            from = bufferEnd;
        }
        char ahead[512];
        for (uint64_t looked = 0; looked < kLineFeedLookAhead; looked += sizeof ahead) {
            if (from >= length) {
                *lineFeed = length;
                return true;
            }
            uint64_t n = length - from < sizeof ahead ? length - from : sizeof ahead;
            text->Read(from, ahead, n);
            if (const void* hit = std::memchr(ahead, '\n', n)) {
                *lineFeed = from + static_cast<uint64_t>(static_cast<const char*>(hit) - ahead);
                return true;
            }
            from += n;
        }
        return false;
    }

  private:
    uint64_t bufferAt_ = 0, bufferLength_ = 0;
    const char* needle_;
    uint64_t a_ = 0, m_ = 0;
    bool ignoreCase_;
    bool usable_ = false, whole_ = false;
    bool foldsK_ = false, foldsS_ = false, hitFolds_ = false;
    static constexpr const char* kKelvin = "\xE2\x84\xAA"; // U+212A
    static constexpr const char* kLongS = "\xC5\xBF";      // U+017F
    char folded_[kRawPatternMax];
    char buffer_[kRawChunk];
};

// The column of byte k of the cached line (a byte that is not a tab of the expanded prefix).
uint64_t ByteToColumn(const _TEXTSTREAM* text, uint64_t k) {
    if (k >= text->expandedBytes) return text->expandedColumns - text->expandedBytes + k;
    uint64_t c = 0;
    while (c < text->expandedColumns && text->columnToByte[c] != k)
        ++c;
    return c;
}

// The first line at or after line whose bytes hold the pattern. Lines before it cannot match,
// so the line loops of Search and ReplaceAll go straight to it. Progress (lines since
// firstLine) is reported per span; false at the end of the document or on a cancel.
bool NextCandidateLine(_TEXTSTREAM* text, RawScan* raw, uint64_t line, uint32_t level,
                       uint64_t firstLine, uint64_t* candidate) {
    if (!text->LoadLine(line, false)) return false;
    uint64_t pos = text->lineStart;
    const uint64_t length = text->GetLength();
    for (;;) {
        uint64_t to = length - pos > kRawSpan ? pos + kRawSpan : length;
        uint64_t at = 0;
        if (raw->Find(text, pos, to, &at)) {
            *candidate = text->index->GetLineOfOffset(at, nullptr);
            return true;
        }
        if (to >= length || IsCancelled()) return false;
        pos = to - raw->overlap();
        SetProgress(level, text->index->GetLineOfOffset(pos, nullptr) - firstLine);
    }
}

// The last line at or before line whose bytes hold the pattern, for the backward loops, with
// progress as lines before firstLine; false at the start of the document or on a cancel.
bool PreviousCandidateLine(_TEXTSTREAM* text, RawScan* raw, uint64_t line, uint32_t level,
                           uint64_t firstLine, uint64_t* candidate) {
    if (!text->LoadLine(line, false)) return false;
    uint64_t end = text->lineStart + text->lineBytes;
    for (;;) {
        uint64_t from = end > kRawSpan ? end - kRawSpan : 0;
        uint64_t at = 0;
        if (raw->FindLast(text, from, end, &at)) {
            *candidate = text->index->GetLineOfOffset(at, nullptr);
            return true;
        }
        if (from == 0 || IsCancelled()) return false;
        end = from + raw->overlap();
        SetProgress(level, firstLine - text->index->GetLineOfOffset(end, nullptr));
    }
}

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
            if (LowerAscii(static_cast<unsigned char>(at[i])) !=
                LowerAscii(static_cast<unsigned char>(pattern[i])))
                return false;
    } else if (std::memcmp(at, pattern, n) != 0) {
        return false;
    }
    if (options & kSearchWholeWords)
        return !IsWordChar(static_cast<unsigned char>(at[-1])) &&
               !IsWordChar(static_cast<unsigned char>(at[n]));
    return true;
}

// Replaces the match at columns found to end of line by the replacement; *endLine and
// *endColumn receive where the replacement ends. Only the match's bytes change (see
// ReplaceColumns): the blanks, tabs and carriage returns around it stay as they were.
bool ReplaceMatch(_TEXTSTREAM* text, uint64_t line, uint64_t found, uint64_t end,
                  const char* replacement, uint64_t* endLine, uint64_t* endColumn) {
    return text->ReplaceColumns(line, found, end, replacement, std::strlen(replacement), endLine,
                                endColumn);
}

// Replace-all forward for a pattern that RawScan can look for whole (it holds no space) and a
// replacement that holds no line end, no tab and no blank at its end, going from one place the
// raw scan finds to the next instead of line by line. Most places are settled from the bytes
// around them (QuickMatch): the pattern's own bytes are a match on the displayed text, for
// whole words the bytes on either side decide as the columns would (a tab, a line end, a
// carriage return and virtual space are all non-word characters), and deleting the match's
// columns takes exactly its bytes. Unless that leaves trailing blanks to strip (the line's last
// byte after the deletion is a space or a tab) or turns a carriage return before the match
// into the line's terminator, inserting the replacement puts its bytes straight into their
// place, one column each, and the search goes on right after them. Every other place takes
// the editing operations exactly as the line-by-line loop does.
// QuickMatch answers 1 for a match that can be replaced in place, 0 for no match, -1 when the
// line must be looked at.
int QuickMatch(_TEXTSTREAM* text, RawScan* raw, uint64_t at, uint64_t length, uint32_t options) {
    const uint64_t n = raw->length();
    const int before = at == 0 ? '\n' : raw->ByteAt(text, at - 1);
    const int after = at + n >= length ? '\n' : raw->ByteAt(text, at + n);
    if ((options & kSearchWholeWords) && (IsWordChar(static_cast<unsigned char>(before)) ||
                                          IsWordChar(static_cast<unsigned char>(after))))
        return 0;
    // Deleting the match would make a carriage return before it the line's terminator.
    if (before == '\r' && after == '\n' && at + n < length) return -1;
    if (!text->stripTrailingSpace) return 1;
    uint64_t contentEnd = 0;
    // A line that goes on that far beyond the match is much longer than the 256 columns within
    // which trailing blanks are counted, before the deletion and after it.
    if (!raw->FindLineFeed(text, at + n, length, &contentEnd)) return 1;
    if (contentEnd < length && contentEnd > at + n && raw->ByteAt(text, contentEnd - 1) == '\r')
        --contentEnd;
    int last = before;
    if (contentEnd > at + n)
        last = raw->ByteAt(text, contentEnd - 1);
    else if (before == '\n')
        return 1; // the line becomes empty
    return last == ' ' || last == '\t' ? -1 : 1;
}

bool ReplaceForwardDirectly(_TEXTSTREAM* text, RawScan* raw, uint64_t line, uint64_t column,
                            const char* pattern, const char* replacement, uint32_t options,
                            uint32_t level, uint64_t* made) {
    const uint64_t n = raw->length();
    const uint64_t replacementLength = std::strlen(replacement);
    Window window(n);
    char* buffer = window.data();
    uint64_t pos = 0, startColumn = 0, tabWidth = 0;
    if (!text->ColumnToOffset(line, column, false, &pos, &startColumn, &tabWidth)) return false;
    uint64_t nextReport = pos + kRawSpan;
    for (;;) {
        if (IsCancelled()) return true;
        uint64_t length = text->GetLength();
        if (pos >= nextReport) {
            SetProgress(level, text->index->GetLineOfOffset(pos, nullptr) - line);
            nextReport = pos + kRawSpan;
        }
        uint64_t to = length - pos > kRawSpan ? pos + kRawSpan : length;
        uint64_t at = 0;
        if (!raw->Find(text, pos, to, &at)) {
            if (to >= length) return true;
            pos = to - (n - 1);
            continue;
        }
        int quick = QuickMatch(text, raw, at, length, options);
        if (quick == 0) {
            pos = at + 1;
            continue;
        }
        // In a UTF-8 document an ASCII match is a run of whole characters unless a mark
        // after it belongs to its last one: then it is no match.
        if (quick != 0 && text->IsUtf8() && at + n < length && raw->ByteAt(text, at + n) >= 0x80) {
            unsigned char next[4];
            const uint64_t k = length - (at + n) < 4 ? length - (at + n) : 4;
            text->Read(at + n, next, k);
            char32_t ch = 0;
            if (DecodeUtf8(next, k, &ch) != 0 && CellWidth(ch) == 0) {
                pos = at + 1;
                continue;
            }
        }
        if (quick == 1) {
            OneReplacement whole;
            if (!text->Delete(at, n) || !text->Insert(at, replacement, replacementLength))
                return false;
            ++*made;
            pos = at + replacementLength;
            continue;
        }
        uint64_t l = text->index->GetLineOfOffset(at, nullptr);
        SetProgress(level, l - line);
        if (!text->LoadLine(l, false)) return false;
        uint64_t found = 0;
        if (text->IsUtf8()) {
            uint64_t atLine = l;
            text->OffsetToPosition(at, &atLine, &found);
        } else {
            found = ByteToColumn(text, at - text->lineStart);
        }
        if (found + n > text->LineLength(l)) {
            pos = at + 1;
            continue;
        }
        bool matches = false;
        if (text->IsUtf8()) {
            matches = text->MatchesAt(l, found, pattern, options, nullptr);
        } else {
            ReadWindow(text, l, found, buffer, n + 2);
            matches = Matches(buffer + 1, pattern, n, options);
        }
        if (!matches) {
            pos = at + 1;
            continue;
        }
        // Anything else takes the editing operations, as the line-by-line loop does.
        OneReplacement whole;
        uint64_t endLine = l, endColumn = found;
        if (!ReplaceMatch(text, l, found, found + n, replacement, &endLine, &endColumn))
            return false;
        if (endLine == l && endColumn < found) endColumn = found;
        ++*made;
        if (!text->PositionToOffset(endLine, endColumn, &pos)) return false;
    }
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
    RawScan raw(pattern, n, options);
    if (raw.usable()) {
        // The anchor lies within the line's text: look only where its bytes stand.
        const uint64_t a = raw.anchorOffset(), m = raw.length();
        if (!LoadLine(line, false) || column + a >= displayLength) return false;
        const uint64_t base = lineStart, end = lineStart + lineBytes;
        const uint64_t from = column + a;
        uint64_t pos = base + (from < expandedColumns ? columnToByte[from]
                                                      : expandedBytes + from - expandedColumns);
        uint32_t level = BeginProgress(limit);
        while (!IsCancelled()) {
            uint64_t to = end - pos > kRawSpan ? pos + kRawSpan : end;
            uint64_t at = 0;
            bool hit = raw.Find(this, pos, to, &at);
            // Progress and cancel may let other readers use the line cache.
            if (!LoadLine(line, false)) break;
            if (!hit) {
                if (to >= end) break;
                pos = to - (m - 1);
                SetProgress(level, ByteToColumn(this, pos - base));
                continue;
            }
            // The candidate starts as far before the anchor as the anchor lies in the pattern.
            uint64_t anchorColumn = ByteToColumn(this, at - base);
            uint64_t c = anchorColumn >= a ? anchorColumn - a : 0;
            if (anchorColumn >= from && c + n <= limit) {
                ReadWindow(this, line, c, buffer, n + 2);
                if (Matches(buffer + 1, pattern, n, options)) {
                    *foundColumn = c;
                    *endColumn = c + n;
                    found = true;
                    break;
                }
            }
            pos = at + 1;
        }
        EndProgress(level);
        return found;
    }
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
    RawScan raw(pattern, n, options);
    if (raw.usable()) {
        // The anchor ends at or before column ends, less the pattern's part after it; it lies
        // within the line's text, so only the bytes before that column need looking at.
        const uint64_t a = raw.anchorOffset(), m = raw.length();
        const uint64_t bound = column - (n - a - m);
        if (!LoadLine(line, false)) return false;
        const uint64_t base = lineStart;
        uint64_t end = base + (bound >= displayLength    ? lineBytes
                               : bound < expandedColumns ? columnToByte[bound]
                                                         : expandedBytes + bound - expandedColumns);
        uint32_t level = BeginProgress(limit);
        while (!IsCancelled()) {
            uint64_t from = end - base > kRawSpan ? end - kRawSpan : base;
            uint64_t at = 0;
            bool hit = raw.FindLast(this, from, end, &at);
            // Progress and cancel may let other readers use the line cache.
            if (!LoadLine(line, false)) break;
            if (!hit) {
                if (from <= base) break;
                end = from + (m - 1);
                uint64_t reached = ByteToColumn(this, end - base);
                SetProgress(level, limit > reached ? limit - reached : 0);
                continue;
            }
            // The candidate starts as far before the anchor as the anchor lies in the pattern.
            uint64_t anchorColumn = ByteToColumn(this, at - base);
            if (anchorColumn >= a && anchorColumn - a + n <= column) {
                uint64_t c = anchorColumn - a;
                ReadWindow(this, line, c, buffer, n + 2);
                if (Matches(buffer + 1, pattern, n, options)) {
                    *foundColumn = c;
                    *endColumn = c + n;
                    found = true;
                    break;
                }
            }
            // Only places before this one are left.
            if (at + m - 1 <= base) break;
            end = at + m - 1;
        }
        EndProgress(level);
        return found;
    }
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

// ---- UTF-8 documents ---------------------------------------------------------------------------
// The same matching on cells: a pattern is read into cells as a line would be (marks with the
// character before them, wide characters two cells), and a place matches when every cell is the
// pattern's, ignoring case by simple case folding. The raw scan still picks the candidates:
// without ignoring case the pattern's bytes stand in the stream wherever it matches, and so do
// an ASCII pattern's ignoring ASCII case.

namespace {

struct CellPattern {
    std::vector<uint64_t> cells;
    uint64_t trailingSpaces = 0; // blank cells at its end, not counting the first
    uint64_t anchorCells = 0;    // cells before the raw scan's anchor
    bool ascii;

    CellPattern(const char* pattern, uint64_t n, uint64_t anchorOffset)
        : ascii(IsAscii(pattern, n)) {
        bool afterBase = false;
        for (uint64_t i = 0; i < n;) {
            if (i == anchorOffset) anchorCells = cells.size();
            const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern) + i;
            _TEXTSTREAM::Unit u = _TEXTSTREAM::DecodeUnit(p, n - i, afterBase);
            if (u.width == 0 && !cells.empty()) {
                cells.back() = AddCellMark(cells.back(), CellChar(u.cell));
            } else {
                cells.push_back(u.cell);
                if (u.width == 2) cells.push_back(u.cell | kCellWideTail);
            }
            i += u.length;
            if (u.width != 0 || !afterBase) afterBase = u.base;
        }
        while (trailingSpaces + 1 < cells.size() && cells[cells.size() - 1 - trailingSpaces] == ' ')
            ++trailingSpaces;
    }
};

bool SameCell(uint64_t a, uint64_t b, bool fold) {
    if (a == b) return true;
    if (!fold || (a & ~kCellCharMask) != (b & ~kCellCharMask)) return false;
    uint32_t x = CellChar(a), y = CellChar(b);
    if (x >= kCellByte || y >= kCellByte) return false;
    return FoldCase(x) == FoldCase(y);
}

bool IsWordCell(uint64_t cell) {
    uint32_t ch = CellChar(cell);
    if (ch >= kCellByte) return IsWordChar(static_cast<unsigned char>(ch - kCellByte));
    return IsWordCodePoint(ch);
}

bool CellsMatch(const uint64_t* at, const CellPattern& pattern, uint32_t options) {
    const bool fold = (options & kSearchIgnoreCase) != 0;
    const uint64_t n = pattern.cells.size();
    for (uint64_t i = 0; i < n; ++i)
        if (!SameCell(at[i], pattern.cells[i], fold)) return false;
    if (options & kSearchWholeWords) return !IsWordCell(at[-1]) && !IsWordCell(at[n]);
    return true;
}

// The cells of columns from - 1 to from - 1 + count, blanks before column 0 and past the text.
void ReadCellWindow(_TEXTSTREAM* text, uint64_t line, uint64_t from, uint64_t* buffer,
                    uint64_t count) {
    uint64_t got = 0;
    if (from == 0) {
        buffer[0] = ' ';
        got = 1 + text->ReadCells(line, 0, buffer + 1, count - 1, nullptr);
    } else {
        got = text->ReadCells(line, from - 1, buffer, count, nullptr);
    }
    for (; got < count; ++got)
        buffer[got] = ' ';
}

class CellWindow {
  public:
    explicit CellWindow(uint64_t n) : size_(n + 2 > kSearchWindow ? n + 2 : kSearchWindow) {
        if (size_ > kSearchWindow) {
            heap_.resize(size_);
            data_ = heap_.data();
        }
    }
    uint64_t* data() { return data_; }
    uint64_t size() const { return size_; }

  private:
    uint64_t size_;
    uint64_t fixed_[kSearchWindow];
    std::vector<uint64_t> heap_;
    uint64_t* data_ = fixed_;
};

bool RawFits(const RawScan& raw, const CellPattern& pattern, uint32_t options) {
    return raw.usable() && (!(options & kSearchIgnoreCase) || pattern.ascii);
}

// The first match in the line at or after column (the last ending at or before it, with
// kSearchReverse).
bool SearchInLineUtf8(_TEXTSTREAM* text, uint64_t line, uint64_t column, RawScan& raw,
                      const CellPattern& pattern, uint32_t options, uint64_t* foundColumn,
                      uint64_t* endColumn) {
    const uint64_t n = pattern.cells.size();
    if (n == 0 || line >= text->LineCount()) return false;
    const bool reverse = (options & kSearchReverse) != 0;
    const uint64_t limit = text->LineLength(line) + pattern.trailingSpaces;
    if (limit < n) return false;
    if (reverse) {
        if (column > limit) column = limit;
        if (column < n) return false;
    } else if (column > limit - n) {
        return false;
    }
    CellWindow window(n);
    uint64_t* buffer = window.data();
    auto found = [&](uint64_t c) {
        *foundColumn = c;
        *endColumn = c + n;
        return true;
    };
    if (RawFits(raw, pattern, options)) {
        // Candidates where the anchor's bytes stand, mapped to their columns.
        const uint64_t a = pattern.anchorCells, m = raw.length();
        if (!text->LoadLine(line, false)) return false;
        const uint64_t base = text->lineStart, end = text->lineStart + text->lineBytes;
        uint64_t pos = 0, bound = 0;
        if (!reverse && !text->PositionToOffset(line, column + a, &pos)) return false;
        if (reverse && !text->PositionToOffset(line, column, &bound)) return false;
        uint64_t stop = reverse ? bound : end;
        while (!IsCancelled()) {
            uint64_t at = 0;
            bool hit =
                reverse ? raw.FindLast(text, base, stop, &at) : raw.Find(text, pos, end, &at);
            if (!hit) return false;
            // A character that folds to the anchor's letters: this line takes the cells.
            if (raw.hitFolds()) break;
            uint64_t l = line, anchorColumn = 0;
            text->OffsetToPosition(at, &l, &anchorColumn);
            if (l == line && anchorColumn >= a) {
                uint64_t c = anchorColumn - a;
                bool inRange = reverse ? c + n <= column : c >= column && c + n <= limit;
                if (inRange) {
                    ReadCellWindow(text, line, c, buffer, n + 2);
                    if (CellsMatch(buffer + 1, pattern, options)) return found(c);
                }
            }
            if (reverse) {
                if (at + m - 1 <= base) return false;
                stop = at + m - 1;
            } else {
                pos = at + 1;
            }
        }
        if (IsCancelled()) return false;
    }
    if (!reverse) {
        while (column <= limit - n && !IsCancelled()) {
            uint64_t count =
                limit - column + 2 < window.size() ? limit - column + 2 : window.size();
            ReadCellWindow(text, line, column, buffer, count);
            uint64_t candidates = count - 1 - n;
            for (uint64_t i = 1; i <= candidates; ++i)
                if (CellsMatch(buffer + i, pattern, options)) return found(column - 1 + i);
            column += candidates;
        }
        return false;
    }
    while (column >= n && !IsCancelled()) {
        uint64_t start = column + 2 > window.size() ? column + 2 - window.size() : 0;
        uint64_t count = column + 2 - start;
        ReadCellWindow(text, line, start, buffer, count);
        for (uint64_t c = column - n;; --c) {
            if (CellsMatch(buffer + (c - start + 1), pattern, options)) return found(c);
            if (c == start) break;
        }
        if (start == 0) break;
        column = start - 1 + n;
    }
    return false;
}

} // namespace

bool _TEXTSTREAM::MatchesAt(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                            uint64_t* endColumn) {
    if (!pattern || !*pattern || line >= LineCount()) return false;
    const uint64_t n = std::strlen(pattern);
    if (IsUtf8()) {
        CellPattern cells(pattern, n, 0);
        const uint64_t width = cells.cells.size();
        CellWindow window(width);
        ReadCellWindow(this, line, column, window.data(), width + 2);
        if (!CellsMatch(window.data() + 1, cells, options)) return false;
        if (endColumn) *endColumn = column + width;
        return true;
    }
    Window window(n);
    ReadWindow(this, line, column, window.data(), n + 2);
    if (!Matches(window.data() + 1, pattern, n, options)) return false;
    if (endColumn) *endColumn = column + n;
    return true;
}

namespace {

// How a search finds its matches in a line: the pattern's cells in a UTF-8 document, its bytes
// in a code page; and whether the raw scan may skip the lines that cannot hold one.
struct LineSearch {
    _TEXTSTREAM* text;
    const char* pattern;
    uint64_t n;
    uint32_t options;
    bool reverse;
    RawScan raw;
    std::optional<CellPattern> cells;
    bool skipLines;

    LineSearch(_TEXTSTREAM* t, const char* p, uint32_t o)
        : text(t), pattern(p), n(std::strlen(p)), options(o), reverse((o & kSearchReverse) != 0),
          raw(p, n, o) {
        if (text->IsUtf8()) {
            raw.FindFoldingCharacters();
            cells.emplace(pattern, n, raw.anchorOffset());
            skipLines = RawFits(raw, *cells, options);
        } else {
            skipLines = raw.usable();
        }
    }

    // The next match in line from column on (back from it, searching backward).
    bool InLine(uint64_t line, uint64_t column, uint64_t* found, uint64_t* end) {
        if (cells) return SearchInLineUtf8(text, line, column, raw, *cells, options, found, end);
        return reverse ? text->SearchBackwardInLine(line, column, pattern, n, options, found, end)
                       : text->SearchForwardInLine(line, column, pattern, n, options, found, end);
    }

    // Moves *line on to the next line the search takes (the one before, searching backward)
    // that may hold a match, and *column to where that line is searched from; false past the
    // last. first is where the search began, for the progress.
    bool NextLine(uint32_t level, uint64_t first, uint64_t* line, uint64_t* column) {
        if (reverse) {
            if (*line == 0) return false;
            --*line;
            *column = kNoLine;
            return !skipLines || PreviousCandidateLine(text, &raw, *line, level, first, line);
        }
        if (++*line >= text->LineCount()) return false;
        *column = 0;
        return !skipLines || NextCandidateLine(text, &raw, *line, level, first, line);
    }
};

} // namespace

bool _TEXTSTREAM::Search(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                         uint64_t* foundLine, uint64_t* foundColumn, uint64_t* endColumn) {
    if (!pattern || !*pattern) return false;
    uint64_t count = LineCount();
    if (line >= count) {
        line = count - 1;
        column = kNoLine;
    }
    LineSearch search(this, pattern, options);
    uint64_t found = 0, end = 0;
    bool ok = false;
    uint32_t level = BeginProgress(search.reverse ? line + 1 : count - line + 1);
    for (uint64_t l = line;;) {
        SetProgress(level, search.reverse ? line - l : l - line);
        if (IsCancelled()) break;
        if (search.InLine(l, column, &found, &end)) {
            if (foundLine) *foundLine = l;
            if (foundColumn) *foundColumn = found;
            if (endColumn) *endColumn = end;
            ok = true;
            break;
        }
        if (!search.NextLine(level, line, &l, &column)) break;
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
    if (!pattern || !*pattern) {
        if (countOut) *countOut = 0;
        if (newColumn) *newColumn = cursor;
        return true;
    }
    const uint64_t count = LineCount();
    if (line >= count) {
        line = count - 1;
        column = kNoLine;
    }
    LineSearch search(this, pattern, options);
    const bool reverse = search.reverse;
    // Going back, nothing after the cursor changes: it is kept by the bytes after it, so that
    // it stays at its text however the replacements before it change the columns (tabs) and
    // the lines (line feeds) of its line. Virtual space after the line's text is kept as it is.
    bool keepCursor = false;
    uint64_t bytesAfter = 0, virtualColumns = 0;
    if (reverse && column != kNoLine) {
        const uint64_t length = LineLength(line);
        const uint64_t at = column < length ? column : length;
        uint64_t offset = 0;
        if (PositionToOffset(line, at, &offset)) {
            keepCursor = true;
            bytesAfter = GetLength() - offset;
            virtualColumns = column - at;
        }
    }
    uint32_t level = BeginProgress(reverse ? line + 1 : count - line + 1);
    // A replacement without line ends, tabs or a blank at its end changes neither where the
    // line ends nor how wide its characters are, and loses no blanks to stripping. In a UTF-8
    // document only ASCII texts are replaced so (an ASCII byte is always a character of its
    // own), and not whole words, where a neighbour's bytes do not tell a letter.
    const uint64_t rl = std::strlen(replacement);
    bool direct = search.raw.whole() && rl > 0 && replacement[rl - 1] != ' ' &&
                  std::strpbrk(replacement, "\t\n\r") == nullptr;
    if (IsUtf8())
        direct = direct && !search.raw.foldsOutsideAscii() && !(options & kSearchWholeWords) &&
                 IsAscii(pattern, search.n) && IsAscii(replacement, rl);
    if (direct && !reverse) {
        const bool ok = ReplaceForwardDirectly(this, &search.raw, line, column, pattern,
                                               replacement, options, level, &made);
        EndProgress(level);
        if (!ok) return false;
        if (countOut) *countOut = made;
        if (newColumn) *newColumn = cursor;
        return true;
    }
    bool ok = true;
    uint64_t found = 0, end = 0;
    for (uint64_t l = line;;) {
        SetProgress(level, reverse ? line - l : l - line);
        if (IsCancelled()) break;
        while (search.InLine(l, column, &found, &end)) {
            OneReplacement whole;
            uint64_t endLine = l, endColumn = found;
            if (!ReplaceMatch(this, l, found, end, replacement, &endLine, &endColumn)) {
                ok = false;
                break;
            }
            ++made;
            // Forward, the search goes on where the replacement ends as it now stands: its tabs
            // may take more columns than bytes, its line feeds end it on a later line.
            if (reverse) {
                column = found;
            } else if (endLine != l) {
                l = endLine;
                column = endColumn;
            } else {
                column = endColumn > found ? endColumn : found;
            }
        }
        if (!ok || !search.NextLine(level, line, &l, &column)) break;
    }
    EndProgress(level);
    if (!ok) return false;
    if (keepCursor) {
        uint64_t cursorLine = 0, cursorColumn = 0;
        OffsetToPosition(GetLength() - bytesAfter, &cursorLine, &cursorColumn);
        cursor = cursorColumn + virtualColumns;
    }
    if (countOut) *countOut = made;
    if (newColumn) *newColumn = cursor;
    return true;
}

} // namespace varn
