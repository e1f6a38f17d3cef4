// The text stream's storage, settings and line geometry: creation over a block stream and an
// undo stream, the line cache with its expanded prefix, column and offset conversion, reading
// display columns, word boundaries and change notification. Editing lives in textedit.cpp,
// search and replace in textsearch.cpp.
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "base/ref.h"
#include "base/unicode.h"
#include "config/config.h"
#include "platform/codepage.h"
#include "storage/undostream.h"
#include "storage/xstream.h"
#include "text/textstream_impl.h"

namespace varn {

namespace {

// Values of the line-feed name table.
constexpr uint64_t kCrLf = 1;
constexpr uint64_t kLf = 2;

const NameValue kLineFeedNames[] = {
    {"dos", 0}, {"crlf", 0}, {"rn", 0},    {"\\r\\n", kCrLf}, {"unix", 0},
    {"lf", 0},  {"n", 0},    {"\\n", kLf}, {nullptr, kCrLf},
};

// The most columns WordLeft and WordRight read in one call. A longer run is crossed in steps:
// WordLeft at column 1200 of an unbroken word reads from column 700 and returns 700, and the next
// call goes on from there.
constexpr uint64_t kWordWindow = 500;

} // namespace

// Takes an unsigned char because the test for 128 and up would not hold for a negative char;
// callers holding plain text cast first. Every byte beyond ASCII counts as part of a word,
// whatever the code page shows for it.
bool IsWordChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 128 ||
           c == '_';
}

namespace {
// Shared by all streams and read anew at each use. Single-byte lines are cached as bytes, not as
// characters, so changing it leaves their cached columns valid.
CodePage fontCodePage = CodePage::Oem437;
} // namespace

void SetFontCodePage(CodePage codePage) {
    fontCodePage = codePage;
}

CodePage FontCodePage() {
    return fontCodePage;
}

// UTF-8 has no single-byte code page and falls through to the font's, which is no description of
// such text. The callers here therefore test for Utf8 before they ask.
CodePage CodePageOf(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Cp437:
        return CodePage::Oem437;
    case TextEncoding::Cp1252:
        return CodePage::Ansi1252;
    case TextEncoding::Latin1:
        return CodePage::Latin1;
    case TextEncoding::FontCodePage:
    case TextEncoding::Utf8:
        break;
    }
    return fontCodePage;
}

const char* ShownEncodingName(TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) return "UTF-8";
    switch (CodePageOf(encoding)) {
    case CodePage::Oem437:
        return "CP437";
    case CodePage::Ansi1252:
        return "CP1252";
    case CodePage::Latin1:
        break;
    }
    return "Latin-1";
}

// Compares what the encodings come to, not their names: FontCodePage and Cp437 are the same while
// the font's page is Oem437 and stop being so once SetFontCodePage picks another.
bool SameEncoding(TextEncoding a, TextEncoding b) {
    if (a == TextEncoding::Utf8 || b == TextEncoding::Utf8) return a == b;
    return CodePageOf(a) == CodePageOf(b);
}

// Converts as much as fits and counts all of it, so a call with a null out tells the size to
// allocate. A result of true does not mean that everything fitted: compare *needed with outSize.
// On a character the target lacks, the work stops, *refused holds that character and *needed only
// the length up to it.
bool ConvertEncoding(TextEncoding from, TextEncoding to, const char* in, uint64_t n, char* out,
                     uint64_t outSize, uint64_t* needed, char32_t* refused) {
    uint64_t length = 0;
    // Goes on counting after the buffer is full: six bytes into an outSize of 4 store four and
    // leave length at 6.
    auto put = [&](const char* bytes, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i, ++length)
            if (out && length < outSize) out[length] = bytes[i];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    bool ok = true;
    // Equal encodings are copied byte for byte, so sequences that are not valid UTF-8 pass through
    // unchanged.
    if (SameEncoding(from, to)) {
        put(in, n);
    } else if (from == TextEncoding::Utf8) {
        const CodePage target = CodePageOf(to);
        for (uint64_t i = 0; i < n;) {
            char32_t ch = 0;
            size_t got = DecodeUtf8(p + i, n - i, &ch);
            // A byte that starts no valid sequence is kept as it is, and decoding begins again at
            // the very next byte, so one stray byte does not swallow the valid character after it.
            if (got == 0) {
                put(in + i, 1);
                ++i;
                continue;
            }
            int byte = UnicodeToByte(target, ch);
            if (byte < 0) {
                if (refused) *refused = ch;
                ok = false;
                break;
            }
            char b = static_cast<char>(byte);
            put(&b, 1);
            i += got;
        }
    } else {
        const CodePage source = CodePageOf(from);
        for (uint64_t i = 0; i < n; ++i) {
            char32_t ch = TextChar(source, p[i]);
            char bytes[4];
            if (to == TextEncoding::Utf8) {
                put(bytes, EncodeUtf8(ch, bytes));
                continue;
            }
            int byte = UnicodeToByte(CodePageOf(to), ch);
            if (byte < 0) {
                if (refused) *refused = ch;
                ok = false;
                break;
            }
            bytes[0] = static_cast<char>(byte);
            put(bytes, 1);
        }
    }
    if (needed) *needed = length;
    return ok;
}

// Order, repeats and unknown letters make no difference: "wi" and "IxW" both give ignore-case with
// whole-words. Null and the empty string give 0.
uint32_t ParseSearchOptions(const char* text) {
    uint32_t options = 0;
    for (; text && *text; ++text) {
        switch (*text) {
        case 'I':
        case 'i':
            options |= kSearchIgnoreCase;
            break;
        case 'W':
        case 'w':
            options |= kSearchWholeWords;
            break;
        case 'R':
        case 'r':
            options |= kSearchReverse;
            break;
        default:
            break;
        }
    }
    return options;
}

// The caller receives the one reference the new object starts with. On a failure part of the way,
// the Ref drops the half-built object, so the destructor has to cope with members that were not
// created.
TEXTSTREAM* CreateTextStream() {
    Ref<_TEXTSTREAM> text = Adopt(new (std::nothrow) _TEXTSTREAM());
    if (!text) return nullptr;
    XSTREAM* storage = CreateBlockStream();
    text->storage = storage;
    if (storage) text->undo = CreateUndoStream(storage);
    if (text->undo)
        text->index =
            static_cast<STREAMLINEFEEDINDEX*>(text->undo->GetInterface("STREAMLINEFEEDINDEX"));
    // The scratch area after the column text takes a column block's piece of the prefix, which
    // in a UTF-8 line may be up to four bytes a column.
    text->columnText = new (std::nothrow) char[5 * kPrefixLimit];
    // One byte an entry is enough: an entry is a byte's place in the window LoadLine reads, and
    // that window holds at most 256 bytes, numbered 0 to 255.
    text->columnToByte = new (std::nothrow) uint8_t[kPrefixLimit];
    text->checkpoints = new (std::nothrow) _TEXTSTREAM::Checkpoint[kMaxCheckpoints];
    if (!text->index || !text->columnText || !text->columnToByte || !text->checkpoints)
        return nullptr;
    // Points into columnText and is not an allocation of its own, so it must not be deleted. Of
    // the 5 * 256 bytes the first 256 are the column text and the other 1024 the scratch area.
    text->scratch = text->columnText + kPrefixLimit;
    text->index->SetMonitor(text.get());
    text->EmptyCache();
    // Needs the index, because automatic line-feed detection asks it for the first line feed. In a
    // new, empty text there is none, so autoLineFeed stays set.
    text->LoadSettings(nullptr);
    return text.release();
}

// The monitor is taken off first, so that no notice can reach an object being destroyed. The rest
// is released in the reverse order of creation, as the undo stream works over the storage.
_TEXTSTREAM::~_TEXTSTREAM() {
    if (index) {
        index->SetMonitor(nullptr);
        index->Release();
    }
    if (undo) undo->Release();
    if (storage) storage->Release();
    delete[] columnText;
    delete[] columnToByte;
    delete[] checkpoints;
}

// ---- STREAM and UNDOSTREAM: passed to the undo stream ------------------------------------

void _TEXTSTREAM::Retain() {
    ++refCount;
}

void _TEXTSTREAM::Release() {
    if (--refCount == 0) delete this;
}

// An empty text holds no byte beyond ASCII, so this is where asciiOnly becomes true again.
// Deleting the last such byte does not restore it, since Delete does not look at what remains.
void _TEXTSTREAM::Clear() {
    undo->Clear();
    asciiOnly = true;
    ForgetMeasure();
    EmptyCache();
}

void* _TEXTSTREAM::GetInterface(const char* name) {
    return nullptr;
}
uint64_t _TEXTSTREAM::GetLength() {
    return undo->GetLength();
}
void _TEXTSTREAM::Read(uint64_t position, void* buffer, uint64_t n) {
    undo->Read(position, buffer, n);
}
bool _TEXTSTREAM::Insert(uint64_t position, const void* data, uint64_t n) {
    // Before the insert, whose notice empties the line cache.
    if (asciiOnly && !IsAscii(data, n)) asciiOnly = false;
    // If the insert fails, asciiOnly may already be false. That costs speed only: MeasureTail then
    // walks the tail of a UTF-8 line and arrives at the same columns.
    return undo->Insert(position, data, n);
}
bool _TEXTSTREAM::Delete(uint64_t position, uint64_t n) {
    return undo->Delete(position, n);
}
void _TEXTSTREAM::ClearHistory() {
    undo->ClearHistory();
}
void _TEXTSTREAM::SuspendRecording() {
    undo->SuspendRecording();
}
void _TEXTSTREAM::ResumeRecording() {
    undo->ResumeRecording();
}
void _TEXTSTREAM::MarkStep(uint32_t kind, uint64_t line, uint64_t column, uint64_t anchorLine,
                           uint64_t anchorColumn) {
    undo->MarkStep(kind, line, column, anchorLine, anchorColumn);
}
bool _TEXTSTREAM::JoinStep() {
    return undo->JoinStep();
}
bool _TEXTSTREAM::StepIsEmpty() {
    return undo->StepIsEmpty();
}

// Reversing changes go through this stream by default, so they are recorded and heard of
// exactly like edits.
bool _TEXTSTREAM::Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    // Changes made through another stream are not seen by Insert.
    if (target && target != this) asciiOnly = false;
    bool ok = undo->Undo(target ? target : this, changedOut, kindOut, lineOut, columnOut,
                         anchorLineOut, anchorColumnOut);
    EmptyCache();
    return ok;
}
bool _TEXTSTREAM::Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    if (target && target != this) asciiOnly = false;
    bool ok = undo->Redo(target ? target : this, changedOut, kindOut, lineOut, columnOut,
                         anchorLineOut, anchorColumnOut);
    EmptyCache();
    return ok;
}
bool _TEXTSTREAM::IsModified() {
    return undo->IsModified();
}
void _TEXTSTREAM::MarkSaved() {
    undo->MarkSaved();
}

// ---- change notification ------------------------------------------------------------------

void _TEXTSTREAM::TrimMeasure(uint64_t offset, uint64_t lineFeedCount) {
    // The checkpoints describe one measured line, and an edit elsewhere may move or reshape it.
    // Line feeds in the change, or a change before byte 256 of that line, may alter its number,
    // start or prefix, so everything is dropped. A later change spares the checkpoints before it:
    // with the line at 1000 and checkpoints at bytes 200, 5000 and 9000, an edit at offset 8000
    // removes only the last. The first needs no test, as it stands at most 256 bytes into the
    // line.
    if (measuredLine == kNoLine) return;
    if (lineFeedCount != 0 || offset < measuredStart + kPrefixLimit) {
        measuredLine = kNoLine;
        return;
    }
    // One at the change itself goes too: what stands after it now may be a mark.
    while (checkpointCount > 1 && measuredStart + checkpoints[checkpointCount - 1].byte >= offset)
        --checkpointCount;
}

void _TEXTSTREAM::Inserted(uint64_t offset, uint64_t length, uint64_t firstLine,
                           uint64_t lineFeedCount) {
    TrimMeasure(offset, lineFeedCount);
    EmptyCache();
    if (monitor) monitor->TextChanged(true, offset, length, firstLine, firstLine + lineFeedCount);
}

void _TEXTSTREAM::Deleted(uint64_t offset, uint64_t length, uint64_t firstLine,
                          uint64_t lineFeedCount) {
    TrimMeasure(offset, lineFeedCount);
    EmptyCache();
    if (monitor) monitor->TextChanged(false, offset, length, firstLine, firstLine + lineFeedCount);
}

// Holds one monitor at a time and does not own it: the destructor leaves it alone, so whoever sets
// it must clear it with null before it goes away.
void _TEXTSTREAM::SetMonitor(TEXTSTREAMMONITOR* newMonitor) {
    monitor = newMonitor;
}

// ---- settings -------------------------------------------------------------------------------

void _TEXTSTREAM::LoadSettings(CONFIG_SECTION* section) {
    // Every setting returns to its default first, so a key missing from the section gives the
    // default and not the value of an earlier load.
    useHardTabs = 1;
    tabSize = 4;
    stripTrailingSpace = 1;
    autoLineFeed = 1;
    // Both the checkpoints and the cached line hold columns worked out with the old tab size, and
    // the count of trailing blanks depends on useHardTabs.
    ForgetMeasure();
    EmptyCache();
    char name[20] = "";
    if (section) {
        uint8_t flag = 0;
        if (section->GetNumber("UseHardTabs", 1, &flag)) useHardTabs = flag ? 1 : 0;
        uint32_t size = 0;
        if (section->GetNumber("TabSize", 32, &size)) tabSize = size;
        if (section->GetNumber("StripTrailingSpace", 1, &flag)) stripTrailingSpace = flag ? 1 : 0;
        if (section->GetNumber("AutoLineFeed", 1, &flag)) autoLineFeed = flag ? 1 : 0;
        if (!section->GetString("LineFeed", nullptr, name, sizeof name)) name[0] = 0;
    }
    // The column arithmetic divides by the tab size and a tab must fit the 256-column
    // prefix, so a size of 0 is taken as 1 and one beyond 256 as 256.
    if (tabSize < 1) tabSize = 1;
    if (tabSize > kPrefixLimit) tabSize = kPrefixLimit;
    // The first line break already in the text wins over the configured name, and the flag is
    // cleared because the question is settled. With no line break yet, the configured name is used
    // and the flag stays set.
    if (autoLineFeed) {
        const char* found = LineFeedName(0);
        if (found) {
            name[0] = 0;
            AppendText(name, sizeof name, found);
            autoLineFeed = 0;
        }
    }
    // Only a result of kLf selects the single byte; any other result selects CR LF. lineFeedLength
    // must always match lineFeed, since LoadLine inserts that many bytes.
    if (LookupName(kLineFeedNames, name) == kLf) {
        std::strcpy(lineFeed, "\n");
        lineFeedLength = 1;
    } else {
        std::strcpy(lineFeed, "\r\n");
        lineFeedLength = 2;
    }
}

// ---- the line cache -------------------------------------------------------------------------

uint64_t _TEXTSTREAM::LineCount() {
    // The text after the last line feed is a line too, so an empty text has one line, and "a\n"
    // has two.
    return index->GetLineFeedCount() + 1;
}

bool _TEXTSTREAM::LoadLine(uint64_t line, bool extend) {
    // All ones marks the empty cache; no stream can hold that many lines.
    if (line == kNoLine) return false;
    if (line == cachedLine) return true;
    uint64_t n = index->GetLineFeedCount();
    if (extend && n != kNoLine && line == n + 1) {
        if (!Insert(GetLength(), lineFeed, lineFeedLength)) return false;
        n = index->GetLineFeedCount();
    }
    if (line > n) return false;

    cachedLine = line;
    lineStart = line == 0 ? 0 : index->GetLineFeedOffset(line - 1) + 1;
    lineBytes = expandedBytes = expandedColumns = displayLength = 0;
    indentColumns = trailingBlankBytes = trailingBlankColumns = 0;
    if (line < n) {
        uint64_t lineFeedAt = index->GetLineFeedOffset(line);
        lineBytes = lineFeedAt - lineStart;
        // A carriage return just before the line feed belongs to the line break: in "ab\r\n" the
        // line feed is at 3 and the line has 2 bytes. On the last line, which has no line feed, a
        // closing carriage return counts as text.
        if (lineBytes != 0 && ReadByte(lineFeedAt - 1) == '\r') --lineBytes;
    } else {
        lineBytes = GetLength() - lineStart;
    }
    // An empty line leaves here with all counts at 0 and without measuring its tail. Code that
    // looks up a checkpoint first compares with displayLength or lineBytes, so it does not get
    // that far for such a line.
    if (lineBytes == 0) return true;

    uint64_t window = lineBytes < kPrefixLimit ? lineBytes : kPrefixLimit;
    Read(lineStart, windowBytes, window);

    if (IsUtf8()) {
        ExpandPrefixUtf8(window);
        MeasureTail();
    }
    // Expand tabs while the prefix stays below 256 columns.
    for (; !IsUtf8();) {
        // Text is copied into the prefix only when a tab follows it, so the prefix is empty or
        // ends just after a tab, and beyond it bytes and columns run in step. With tabs of 4,
        // "ab\tcd" gives columnToByte 0, 1, 2, 2, expandedBytes 3 and expandedColumns 4, hence a
        // displayLength of 5 + 4 - 3 = 6.
        const void* tab = std::memchr(windowBytes + expandedBytes, '\t', window - expandedBytes);
        if (!tab) break;
        uint64_t tabIndex = static_cast<const unsigned char*>(tab) - windowBytes;
        uint64_t r = tabIndex - expandedBytes;
        // Counts a whole tab size, though the tab may take fewer columns, so the writes below
        // cannot pass the end of the two arrays. A tab left unexpanded here takes one column.
        if (expandedColumns + tabSize + r >= kPrefixLimit) break;
        for (uint64_t i = 0; i < r; ++i) {
            columnText[expandedColumns + i] = static_cast<char>(windowBytes[expandedBytes + i]);
            columnToByte[expandedColumns + i] = static_cast<uint8_t>(expandedBytes + i);
        }
        // The distance to the next tab stop, from 1 to tabSize and not 0: with tabs of 4, a tab at
        // column 6 takes 2 columns and one at column 8 takes 4.
        uint64_t w = tabSize - (expandedColumns + r) % tabSize;
        for (uint64_t i = 0; i < w; ++i) {
            columnText[expandedColumns + r + i] = ' ';
            columnToByte[expandedColumns + r + i] = static_cast<uint8_t>(tabIndex);
        }
        expandedBytes = tabIndex + 1;
        expandedColumns += r + w;
    }
    if (!IsUtf8()) displayLength = lineBytes + expandedColumns - expandedBytes;

    // Trailing blanks are counted only for lines of at most 256 columns. A longer line reports
    // none, so LineLength gives its full length and StripTrailingBlanks leaves it alone.
    if (displayLength >= 1 && displayLength <= kPrefixLimit) {
        // A short UTF-8 line may have more bytes than the window holds.
        auto byteAt = [&](uint64_t i) {
            return i < window ? windowBytes[i] : ReadByte(lineStart + i);
        };
        uint64_t i = lineBytes;
        while (i > expandedBytes && byteAt(i - 1) == ' ') {
            --i;
            ++trailingBlankBytes;
            ++trailingBlankColumns;
        }
        // Once the blanks reach back to the prefix, its tabs count as well, but only when hard
        // tabs are off. With tabs of 4, "ab\t " has one space after the prefix, then columns 3 and
        // 2 from the tab: 3 blank columns in 2 bytes. Columns and bytes are kept apart because the
        // first shortens what is shown and the second is what gets deleted.
        if (!useHardTabs && i == expandedBytes && expandedBytes != 0) {
            uint64_t c = expandedColumns;
            while (c > 0 && columnText[c - 1] == ' ')
                --c;
            trailingBlankColumns += expandedColumns - c;
            if (c < expandedColumns) trailingBlankBytes += expandedBytes - columnToByte[c];
        }
    }
    // A line of nothing but blanks keeps an indent of 0; its blanks are trailing ones.
    if (trailingBlankColumns >= displayLength) return true;

    uint64_t c = 0;
    while (c < expandedColumns && columnText[c] == ' ')
        ++c;
    indentColumns = c;
    // With the whole prefix blank, the indent goes on into the bytes after it, one column each:
    // "\t  x" with tabs of 4 gives 4 + 2 = 6. It ends with the window, so blanks past byte 256 are
    // not counted.
    if (c == expandedColumns) {
        for (uint64_t i = expandedBytes; i < window; ++i) {
            if (windowBytes[i] != ' ' && windowBytes[i] != '\t') break;
            ++indentColumns;
        }
    }
    return true;
}

// The columns of one tab or wide character share a byte index, so the unit's first column is found
// by stepping back while the index stays equal. For the indexes 0, 1, 2, 2, column 3 starts at 2.
// The column must lie below expandedColumns.
uint64_t _TEXTSTREAM::PrefixByteStart(uint64_t column) const {
    uint8_t b = columnToByte[column];
    while (column > 0 && columnToByte[column - 1] == b)
        --column;
    return column;
}

uint64_t _TEXTSTREAM::PrefixByteEnd(uint64_t column) const {
    uint8_t b = columnToByte[column];
    while (column + 1 < expandedColumns && columnToByte[column + 1] == b)
        ++column;
    return column + 1;
}

// Finds what covers a column. At or past the line's end, *offset is the end of the line, *bytes is
// 0 and *startColumn is displayLength, so the caller can tell how many columns are lacking. *width
// stays 0 for an ordinary one-column character, and a nonzero value means a tab of the prefix or a
// wide character.
bool _TEXTSTREAM::UnitAt(uint64_t line, uint64_t column, bool extend, uint64_t* offset,
                         uint64_t* startColumn, uint64_t* width, uint64_t* bytes) {
    if (!LoadLine(line, extend)) return false;
    *width = 0;
    *bytes = 0;
    if (column >= displayLength) {
        *offset = lineStart + lineBytes;
        *startColumn = displayLength;
    } else if (column < expandedColumns) {
        *offset = lineStart + columnToByte[column];
        *startColumn = PrefixByteStart(column);
        uint64_t end = PrefixByteEnd(column);
        // A tab of the prefix always tells its width, a character only when it takes two.
        if (PrefixByteIsTab(column) || end - *startColumn > 1) *width = end - *startColumn;
        *bytes = PrefixUnitBytes(column);
    } else if (!IsUtf8()) {
        *offset = lineStart + expandedBytes + (column - expandedColumns);
        *startColumn = column;
        *bytes = 1;
    } else {
        // The walk does not stop at the character it finds: it goes on over the marks that follow
        // and ends at the next unit with a width, so *bytes covers the marks too. An "e" with a
        // two-byte accent gives 3. If nothing follows, the line's end serves as the limit.
        bool found = false;
        uint64_t at = 0, end = lineBytes;
        WalkTail(CheckpointForColumn(column), [&](uint64_t i, uint64_t c, const Unit& u) {
            if (u.width == 0) return true;
            if (found) {
                end = i;
                return false;
            }
            if (column < c + u.width) {
                found = true;
                at = i;
                *startColumn = c;
                if (u.width > 1) *width = u.width;
            }
            return true;
        });
        *offset = lineStart + at;
        *bytes = end - at;
    }
    return true;
}

bool _TEXTSTREAM::ColumnToOffset(uint64_t line, uint64_t column, bool extend, uint64_t* offset,
                                 uint64_t* startColumn, uint64_t* tabWidth) {
    uint64_t bytes = 0;
    return UnitAt(line, column, extend, offset, startColumn, tabWidth, &bytes);
}

// Moves a column that falls inside a wide character to one of its edges. For a character in
// columns 4 and 5, column 5 becomes 6 with a positive direction and 4 otherwise. Column 4 is
// already an edge and is returned as it is, as is a column on a line that cannot be loaded.
uint64_t _TEXTSTREAM::CharacterColumn(uint64_t line, uint64_t column, int direction) {
    // Only UTF-8 text has characters wider than a cell; a code page's cells are its bytes.
    if (!IsUtf8()) return column;
    uint64_t offset = 0, start = 0, width = 0, bytes = 0;
    if (!UnitAt(line, column, false, &offset, &start, &width, &bytes)) return column;
    if (width < 2 || start == column) return column;
    // The columns within a tab are left alone, so a position may stand in the middle of one.
    if (column < expandedColumns && PrefixByteIsTab(column)) return column;
    return direction > 0 ? start + width : start;
}

// Measures up to the byte where the next unit starts, which takes in combining marks, since they
// have no column of their own. For "e", a two-byte mark and a tab, the indexes are 0, 3, 3 and so
// on: column 0 has 3 bytes and the tab has 4 - 3 = 1.
uint64_t _TEXTSTREAM::PrefixUnitBytes(uint64_t column) const {
    uint64_t end = PrefixByteEnd(column);
    uint64_t next = end < expandedColumns ? columnToByte[end] : expandedBytes;
    return next - columnToByte[column];
}

// A column past the end gives the offset of the line's end, not a failure. With a null offset the
// call only tells whether the line exists.
bool _TEXTSTREAM::PositionToOffset(uint64_t line, uint64_t column, uint64_t* offset) {
    uint64_t start = 0, width = 0, at = 0;
    if (!ColumnToOffset(line, column, false, &at, &start, &width)) return false;
    if (offset) *offset = at;
    return true;
}

void _TEXTSTREAM::OffsetToPosition(uint64_t offset, uint64_t* lineOut, uint64_t* columnOut) {
    uint64_t line = index->GetLineOfOffset(offset, nullptr);
    uint64_t column = 0;
    if (LoadLine(line, false)) {
        if (offset < lineStart) {
            // Only reachable through a stale index; the end of the line before is the answer.
            if (line > 0 && LoadLine(line - 1, false)) --line;
            column = displayLength;
        } else {
            uint64_t k = offset - lineStart;
            // An offset on the line break itself, or beyond the text, is shown at the end of the
            // line.
            if (k >= lineBytes) {
                column = displayLength;
            } else if (k < expandedBytes) {
                // The unit holding the byte: the last column whose unit starts at or before it.
                uint64_t c = 0;
                while (c + 1 < expandedColumns && columnToByte[c + 1] <= k)
                    ++c;
                column = PrefixByteStart(c);
            } else if (!IsUtf8()) {
                column = expandedColumns - expandedBytes + k;
            } else {
                // Stops at the first unit that starts after the byte. Only units with a width move
                // the answer, so a byte inside a combining mark yields the column of the character
                // it stands on.
                Checkpoint from = CheckpointForByte(k);
                column = from.column;
                WalkTail(from, [&](uint64_t i, uint64_t c, const Unit& u) {
                    if (i > k) return false;
                    if (u.width != 0) column = c;
                    return true;
                });
            }
        }
    }
    if (lineOut) *lineOut = line;
    if (columnOut) *columnOut = column;
}

// ---- UTF-8 lines ------------------------------------------------------------------------------

void _TEXTSTREAM::SetEncoding(TextEncoding newEncoding) {
    // The bytes of the text stay as they are; only their reading changes. Columns differ between
    // encodings, so both the cached line and the checkpoints must go.
    encoding = newEncoding;
    ForgetMeasure();
    EmptyCache();
}

// Needs at least one byte, as p[0] is read at once. The result depends on what came before:
// afterBase tells whether a combining mark has a character to join, so callers must carry it from
// unit to unit.
_TEXTSTREAM::Unit _TEXTSTREAM::DecodeUnit(const unsigned char* p, size_t n, bool afterBase) {
    Unit u;
    unsigned char b = p[0];
    if (b < 0x80) {
        u.cell = b;
        u.base = b != '\t';
        return u;
    }
    char32_t ch = 0;
    size_t length = DecodeUtf8(p, n, &ch);
    if (length == 0) {
        // Keeps the byte's value in the cell and flags it, so it can be drawn while no character
        // is claimed for it. It is no base, so a mark after it gets a cell of its own.
        u.cell = kCellInvalid | (kCellByte + b);
        return u;
    }
    u.length = static_cast<uint32_t>(length);
    int w = CellWidth(ch);
    // A mark with nothing to stand on (at the line's start, after a tab or a stray byte) is
    // shown in a cell of its own.
    u.width = w == 0 && !afterBase ? 1 : static_cast<uint32_t>(w);
    u.cell = ch;
    // Also true for a mark given its own cell, so further marks join that one and do not spread
    // over more cells.
    u.base = true;
    return u;
}

// Calls visit with each unit's byte offset in the line, its column and the unit, until visit
// returns false or the line ends. The walk reads lineStart and lineBytes afresh for each block, so
// visit must not load another line or edit the text.
template <typename Visit> void _TEXTSTREAM::WalkTail(const Checkpoint& from, Visit visit) {
    unsigned char buffer[16384];
    uint64_t pos = from.byte;
    uint64_t column = from.column;
    bool afterBase = from.afterBase;
    while (pos < lineBytes) {
        uint64_t n = lineBytes - pos < sizeof buffer ? lineBytes - pos : sizeof buffer;
        Read(lineStart + pos, buffer, n);
        uint64_t i = 0;
        while (i < n) {
            // A sequence cut by the end of the buffer is read again at the start of the next.
            if (i + Utf8LeadLength(buffer[i]) > n && pos + n < lineBytes) break;
            Unit u = DecodeUnit(buffer + i, n - i, afterBase);
            if (!visit(pos + i, column, u)) return;
            column += u.width;
            i += u.length;
            // A mark that joined a character leaves afterBase true, so a second mark joins the
            // same character.
            if (u.width != 0 || !afterBase) afterBase = u.base;
        }
        // Advances by what was decoded, not by what was read. A sequence cut at the block's end is
        // only its last few bytes, so the walk still moves on with each block.
        pos += i;
    }
}

// Finds displayLength for a UTF-8 line and leaves checkpoints along the tail, so that later
// look-ups walk from the nearest one and not from the prefix. It relies on the prefix having been
// expanded already.
void _TEXTSTREAM::MeasureTail() {
    tailIsAscii = asciiOnly;
    if (tailIsAscii) {
        // One cell a byte: no walk, and checkpoints that are never laid out are never kept.
        ForgetMeasure();
        displayLength = expandedColumns + (lineBytes - expandedBytes);
        return;
    }
    // Spreads the available checkpoints over the whole line; the added 1 makes up for the division
    // rounding down. Short lines use the minimum spacing instead.
    const uint64_t spacing = lineBytes / kMaxCheckpoints + 1 > kMinCheckpointSpacing
                                 ? lineBytes / kMaxCheckpoints + 1
                                 : kMinCheckpointSpacing;
    // The checkpoints an edit left of this line, when its prefix is the one they start from.
    const bool kept = measuredLine == cachedLine && measuredStart == lineStart &&
                      checkpointCount > 0 && checkpoints[0].byte == expandedBytes &&
                      checkpoints[0].column == expandedColumns &&
                      checkpoints[checkpointCount - 1].byte <= lineBytes;
    if (!kept) {
        // The prefix is empty or ends with a tab, so a mark right after it has nothing to stand
        // on.
        checkpoints[0] = Checkpoint{expandedBytes, expandedColumns, false};
        checkpointCount = 1;
    }
    measuredLine = cachedLine;
    measuredStart = lineStart;
    const Checkpoint& from = checkpoints[checkpointCount - 1];
    uint64_t nextMark = from.byte + spacing;
    unsigned char buffer[4096];
    uint64_t pos = from.byte;
    uint64_t column = from.column;
    bool afterBase = from.afterBase;
    while (pos < lineBytes) {
        uint64_t n = lineBytes - pos < sizeof buffer ? lineBytes - pos : sizeof buffer;
        Read(lineStart + pos, buffer, n);
        uint64_t i = 0;
        // A checkpoint stands before a unit that takes a cell, never before a mark, so that
        // walking on from it starts at a character's own column.
        auto mark = [&] {
            // Checkpoints kept from before an edit may have been laid at a smaller spacing, so the
            // array can be full before a grown line ends. The rest is then measured without
            // checkpoints, and look-ups there walk further.
            if (checkpointCount < kMaxCheckpoints)
                checkpoints[checkpointCount++] = Checkpoint{pos + i, column, afterBase};
            nextMark = pos + i + spacing;
        };
        while (i < n) {
            // Tested before the fast paths, which would otherwise carry i past the place. An ASCII
            // byte always takes a cell, so no decoding is needed to know that a checkpoint may
            // stand here; other bytes wait for DecodeUnit below.
            if (pos + i >= nextMark && buffer[i] < 0x80) mark();
            // ASCII bytes are one cell each (a tab past the prefix takes one): 32 at a time
            // while they last, so that a long ASCII line is measured at memory speed.
            if (i + 32 <= n) {
                uint64_t words[4];
                std::memcpy(words, buffer + i, 32);
                // Every byte beyond ASCII has its top bit set, so one test on the combined words
                // clears all 32. The copy through memcpy avoids reading 8-byte words at unaligned
                // addresses.
                if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
                    i += 32;
                    column += 32;
                    afterBase = buffer[i - 1] != '\t';
                    continue;
                }
            }
            // Takes up shorter ASCII stretches, such as those between accented words or at the end
            // of a block, that the 32-byte test turns down.
            if (i + 8 <= n) {
                uint64_t word;
                std::memcpy(&word, buffer + i, 8);
                if ((word & 0x8080808080808080u) == 0) {
                    i += 8;
                    column += 8;
                    afterBase = buffer[i - 1] != '\t';
                    continue;
                }
            }
            if (i + Utf8LeadLength(buffer[i]) > n && pos + n < lineBytes) break;
            Unit u = DecodeUnit(buffer + i, n - i, afterBase);
            // Must come before column, i and afterBase move on: a checkpoint records the state in
            // front of the unit, which is where a walk resumes.
            if (pos + i >= nextMark && u.width != 0) mark();
            column += u.width;
            i += u.length;
            if (u.width != 0 || !afterBase) afterBase = u.base;
        }
        pos += i;
    }
    displayLength = column;
}

// The last checkpoint whose field is at most value (the first one stands at the line's start).
_TEXTSTREAM::Checkpoint _TEXTSTREAM::LastCheckpoint(uint64_t Checkpoint::*field,
                                                    uint64_t value) const {
    // A binary search that relies on bytes and columns both rising from one checkpoint to the
    // next. For bytes 200, 5000 and 9000, the value 7000 ends with low at 1, the one at 5000. A
    // value below the first still yields the first, and at least one checkpoint must exist.
    uint64_t low = 0, high = checkpointCount;
    while (high - low > 1) {
        uint64_t mid = (low + high) / 2;
        if (checkpoints[mid].*field <= value)
            low = mid;
        else
            high = mid;
    }
    return checkpoints[low];
}

_TEXTSTREAM::Checkpoint _TEXTSTREAM::CheckpointForColumn(uint64_t column) const {
    // MeasureTail keeps no checkpoints for an ASCII tail, so one is made up at the very place
    // asked for.
    if (tailIsAscii)
        return AsciiCheckpoint(column > expandedColumns ? column - expandedColumns : 0);
    return LastCheckpoint(&Checkpoint::column, column);
}

_TEXTSTREAM::Checkpoint _TEXTSTREAM::CheckpointForByte(uint64_t byte) const {
    if (tailIsAscii) return AsciiCheckpoint(byte > expandedBytes ? byte - expandedBytes : 0);
    return LastCheckpoint(&Checkpoint::byte, byte);
}

_TEXTSTREAM::Checkpoint _TEXTSTREAM::AsciiCheckpoint(uint64_t into) const {
    // Bytes and columns advance together here: with expandedBytes 3 and expandedColumns 4, column
    // 10 is 6 into the tail and gives byte 9. The limit keeps a request past the end from
    // producing a place outside the line.
    const uint64_t tail = lineBytes - expandedBytes;
    if (into > tail) into = tail;
    // ASCII has no marks, so what stands before the place does not matter to the walk.
    return Checkpoint{expandedBytes + into, expandedColumns + into, into != 0};
}

namespace {

// What ReadColumns shows for a UTF-8 cell.
char ClassChar(const uint64_t cell) {
    // Reduces a cell to one char so that callers working on bytes, such as the word movements, get
    // one per column. A raw byte comes back as itself, while other characters beyond ASCII keep
    // only the distinction between word and non-word.
    uint32_t ch = CellChar(cell);
    if (ch >= kCellByte) return static_cast<char>(ch - kCellByte);
    if (ch < 0x80) return static_cast<char>(ch);
    return IsWordCodePoint(ch) ? kWordCellChar : kOtherCellChar;
}

} // namespace

void _TEXTSTREAM::ExpandPrefixUtf8(uint64_t window) {
    // Each round handles the text up to one tab, and expandedBytes and expandedColumns move only
    // when both text and tab fit. If the round is given up, whatever was already written lies
    // beyond expandedColumns and is not read.
    for (;;) {
        const void* tab = std::memchr(windowBytes + expandedBytes, '\t', window - expandedBytes);
        if (!tab) break;
        uint64_t tabIndex = static_cast<const unsigned char*>(tab) - windowBytes;
        uint64_t c = expandedColumns;
        uint64_t i = expandedBytes;
        bool afterBase = false;
        bool fits = true;
        while (i < tabIndex) {
            Unit u = DecodeUnit(windowBytes + i, tabIndex - i, afterBase);
            if (u.width != 0) {
                if (c + u.width + tabSize >= kPrefixLimit) {
                    fits = false;
                    break;
                }
                char shown = ClassChar(u.cell);
                for (uint32_t k = 0; k < u.width; ++k) {
                    columnText[c + k] = shown;
                    columnToByte[c + k] = static_cast<uint8_t>(i);
                }
                c += u.width;
                afterBase = u.base;
            }
            // A mark moves the byte position but not the column, so no entry of columnToByte
            // points at it.
            i += u.length;
        }
        // As for single bytes: the tab is expanded only while it ends below column 256.
        if (!fits || c + tabSize >= kPrefixLimit) break;
        uint64_t w = tabSize - c % tabSize;
        for (uint64_t k = 0; k < w; ++k) {
            columnText[c + k] = ' ';
            columnToByte[c + k] = static_cast<uint8_t>(tabIndex);
        }
        expandedBytes = tabIndex + 1;
        expandedColumns = c + w;
    }
}

// Adds count columns of blanks and moves *offset past them. Tabs are used only from column 0,
// where each has its full width: 10 columns with tabs of 4 become two tabs and two spaces, and
// *offset grows by 4. If the spaces fail after the tabs went in, the tabs stay and *offset already
// counts them.
bool _TEXTSTREAM::PadWithBlanks(uint64_t startColumn, uint64_t count, uint64_t* offset) {
    if (count > kMaxPadColumns) return false;
    if (useHardTabs && startColumn == 0 && count >= tabSize) {
        // A tab that would end at column 256 lies outside the expanded prefix and shows one
        // column wide, so only the tabs that end below it are used.
        uint64_t tabs = (count < kPrefixLimit - 1 ? count : kPrefixLimit - 1) / tabSize;
        if (!InsertRepeated(*offset, '\t', tabs, false)) return false;
        *offset += tabs;
        count -= tabs * tabSize;
    }
    if (count == 0) return true;
    if (!InsertRepeated(*offset, ' ', count, false)) return false;
    *offset += count;
    return true;
}

// False means only that the delete failed; the setting being off or there being nothing to strip
// counts as success.
bool _TEXTSTREAM::StripTrailingBlanks(uint64_t line) {
    if (!stripTrailingSpace) return true;
    // A line that does not exist has nothing to strip.
    if (!LoadLine(line, false)) return true;
    if (trailingBlankColumns == 0 || trailingBlankBytes == 0) return true;
    uint64_t end = lineStart + lineBytes;
    return Delete(end - trailingBlankBytes, trailingBlankBytes);
}

// ---- reading --------------------------------------------------------------------------------

uint64_t _TEXTSTREAM::LineLength(uint64_t line) {
    // A line that does not exist gives 0, just like an empty one. With stripping on, trailing
    // blanks are left out even while they are still in the text.
    if (!LoadLine(line, false)) return 0;
    return stripTrailingSpace ? displayLength - trailingBlankColumns : displayLength;
}

uint64_t _TEXTSTREAM::LineIndent(uint64_t line) {
    return LoadLine(line, false) ? indentColumns : 0;
}

// The last line has no line feed and gives null. This reads the index directly and leaves the
// cached line alone. The test against start keeps a line feed at offset 0 from reading the byte
// before the text.
const char* _TEXTSTREAM::LineFeedName(uint64_t line) {
    uint64_t n = index->GetLineFeedCount();
    if (line >= n) return nullptr;
    uint64_t start = line == 0 ? 0 : index->GetLineFeedOffset(line - 1) + 1;
    uint64_t lineFeedAt = index->GetLineFeedOffset(line);
    if (lineFeedAt > start && ReadByte(lineFeedAt - 1) == '\r') return "rn";
    return "n";
}

// Returns how many columns were stored, fewer than count when the line ends first. showChars takes
// effect only with three nonzero characters: the first column of a tab, its remaining columns, and
// a trailing blank. Without them trailing blanks are left out, whatever stripTrailingSpace says.
uint64_t _TEXTSTREAM::ReadColumns(uint64_t line, uint64_t column, char* buffer, uint64_t count,
                                  const char* showChars) {
    if (!buffer || count == 0 || !LoadLine(line, false)) return 0;
    if (IsUtf8()) {
        // UTF-8 text comes from ReadCells, and ReadCells takes single-byte text from here. The two
        // encoding tests must stay opposite, or the methods would call each other without end.
        uint64_t cells[256];
        uint64_t written = 0;
        while (written < count) {
            uint64_t want = count - written < 256 ? count - written : 256;
            uint64_t got = ReadCells(line, column + written, cells, want, showChars);
            for (uint64_t i = 0; i < got; ++i)
                buffer[written + i] = ClassChar(cells[i]);
            written += got;
            if (got < want) break;
        }
        return written;
    }
    bool show = showChars && showChars[0] && showChars[1] && showChars[2];
    uint64_t visibleEnd = show ? displayLength : displayLength - trailingBlankColumns;
    if (column >= visibleEnd) return 0;
    // Compares count with what is left of the line before adding, so a very large count cannot
    // overflow.
    uint64_t end = count > visibleEnd - column ? visibleEnd : column + count;
    uint64_t written = 0;
    uint64_t c = column;
    for (; c < end && c < expandedColumns; ++c) {
        char ch = columnText[c];
        if (show && PrefixByteIsTab(c)) ch = PrefixByteStart(c) == c ? showChars[0] : showChars[1];
        buffer[written++] = ch;
    }
    if (c < end) {
        uint64_t pieceStart = written;
        uint64_t n = end - c;
        // Beyond the prefix each column is one byte, so the text can be read straight into the
        // caller's buffer and adjusted there.
        Read(lineStart + expandedBytes + (c - expandedColumns), buffer + written, n);
        uint64_t lastSpace = written + n;
        // lastSpace starts at the end of the piece, which marks nothing, and moves back only when
        // the piece reaches into the counted trailing blanks. Spaces between words therefore stay
        // as they are.
        if (show && end > displayLength - trailingBlankColumns)
            while (lastSpace > pieceStart && buffer[lastSpace - 1] == ' ')
                --lastSpace;
        for (uint64_t i = written; i < written + n; ++i) {
            if (buffer[i] == '\t')
                buffer[i] = show ? showChars[0] : ' ';
            else if (i >= lastSpace)
                buffer[i] = showChars[2];
        }
        written += n;
    }
    return written;
}

uint64_t _TEXTSTREAM::ReadCells(uint64_t line, uint64_t column, uint64_t* cells, uint64_t count,
                                const char* showChars) {
    if (!cells || count == 0 || !LoadLine(line, false)) return 0;
    if (!IsUtf8()) {
        // One byte a cell: through the document's own code page, or the font's.
        char bytes[256];
        uint64_t written = 0;
        while (written < count) {
            uint64_t want = count - written < 256 ? count - written : 256;
            uint64_t got = ReadColumns(line, column + written, bytes, want, showChars);
            for (uint64_t i = 0; i < got; ++i) {
                // The unsigned type keeps bytes from 128 up from turning negative. Text in the
                // font's own code page is passed on as raw bytes; other encodings are translated
                // to characters.
                uint8_t b = static_cast<uint8_t>(bytes[i]);
                cells[written + i] = encoding == TextEncoding::FontCodePage
                                         ? kCellByte + b
                                         : DisplayChar(CodePageOf(encoding), b);
            }
            written += got;
            if (got < want) break;
        }
        return written;
    }
    bool show = showChars && showChars[0] && showChars[1] && showChars[2];
    uint64_t visibleEnd = show ? displayLength : displayLength - trailingBlankColumns;
    if (column >= visibleEnd) return 0;
    uint64_t end = count > visibleEnd - column ? visibleEnd : column + count;
    auto marker = [&](int i) { return kCellByte + static_cast<uint8_t>(showChars[i]); };
    // Where the blanks that end the line begin, for showing them.
    uint64_t trailStart = displayLength - trailingBlankColumns;
    // LoadLine counts no trailing blanks on lines beyond 256 columns, so they are looked for here
    // when the read reaches the line's end. A space is one byte and one column, so the bytes
    // stepped over can be taken from displayLength.
    if (show && trailingBlankColumns == 0 && end == displayLength) {
        uint64_t i = lineBytes;
        while (i > expandedBytes && ReadByte(lineStart + i - 1) == ' ')
            --i;
        trailStart = displayLength - (lineBytes - i);
    }
    uint64_t written = 0;
    uint64_t c = column;
    for (; c < end && c < expandedColumns; ++c) {
        uint64_t start = PrefixByteStart(c);
        uint64_t cell;
        if (PrefixByteIsTab(c)) {
            cell = show ? marker(start == c ? 0 : 1) : ' ';
        } else {
            uint64_t at = columnToByte[start];
            uint64_t bytes = PrefixUnitBytes(start);
            // False is right for afterBase here: a unit that owns a column is either no mark or a
            // mark that had nothing to stand on. The marks that follow it within its bytes are
            // added to the same cell.
            Unit u = DecodeUnit(windowBytes + at, bytes, false);
            cell = u.cell;
            for (uint64_t k = u.length; k < bytes;) {
                char32_t mark = 0;
                size_t got = DecodeUtf8(windowBytes + at + k, bytes - k, &mark);
                if (got == 0) break;
                cell = AddCellMark(cell, mark);
                k += got;
            }
            if (start != c) cell |= kCellWideTail;
        }
        cells[written++] = cell;
    }
    if (c < end) {
        WalkTail(CheckpointForColumn(c), [&](uint64_t, uint64_t at, const Unit& u) {
            // Tested before the end of the range, so that the last cell still gets the marks
            // behind it. A mark's column is the one after its character; if that equals the first
            // column asked for, the character lies left of the range and the mark is dropped.
            if (u.width == 0) {
                if (written > 0 && at > column)
                    cells[written - 1] = AddCellMark(cells[written - 1], CellChar(u.cell));
                return true;
            }
            if (at >= end) return false;
            // The checkpoint may stand well before c, so units ending there are passed over. A
            // wide character that straddles c is not, and the loop below then stores only its
            // second column.
            if (at + u.width <= c) return true;
            uint64_t cell = u.cell;
            if (cell == '\t')
                cell = show ? marker(0) : ' ';
            else if (cell == ' ' && show && at >= trailStart)
                cell = marker(2);
            for (uint64_t k = at; k < at + u.width; ++k) {
                if (k >= c && k < end) cells[written++] = k == at ? cell : cell | kCellWideTail;
            }
            return true;
        });
    }
    return written;
}

// Gives a blank for a trailing blank, a column past the end or a line that does not exist.
char _TEXTSTREAM::CharAt(uint64_t line, uint64_t column) {
    char ch = ' ';
    if (ReadColumns(line, column, &ch, 1, nullptr) == 0) ch = ' ';
    return ch;
}

uint64_t _TEXTSTREAM::WordLeft(uint64_t line, uint64_t column) {
    char buffer[kWordWindow];
    uint64_t start = column > kWordWindow ? column - kWordWindow : 0;
    uint64_t asked = column - start;
    uint64_t got = ReadColumns(line, start, buffer, asked, nullptr);
    uint64_t i = got;
    // Fewer columns than asked means the position lies past the visible text: the result is then
    // the end of the last word, so column 10 on "foo);" gives 3. Otherwise one run of the same
    // kind is crossed: in "foo bar" column 7 goes to 4, then to 3, then to 0.
    if (got < asked) {
        while (i > 0 && !IsWordChar(static_cast<unsigned char>(buffer[i - 1])))
            --i;
    } else if (i > 0) {
        bool word = IsWordChar(static_cast<unsigned char>(buffer[i - 1]));
        while (i > 0 && IsWordChar(static_cast<unsigned char>(buffer[i - 1])) == word)
            --i;
    }
    return start + i;
}

uint64_t _TEXTSTREAM::WordRight(uint64_t line, uint64_t column) {
    char buffer[kWordWindow];
    uint64_t got = ReadColumns(line, column, buffer, kWordWindow, nullptr);
    if (got == 0) {
        uint64_t length = LoadLine(line, false) ? displayLength : 0;
        // Nothing readable here means trailing blanks or a place past the end. In "ab  " column 2
        // goes to 4, the full length, while column 9 stays, so the movement does not go backwards.
        return column > length ? column : length;
    }
    bool word = IsWordChar(static_cast<unsigned char>(buffer[0]));
    uint64_t i = 0;
    while (i < got && IsWordChar(static_cast<unsigned char>(buffer[i])) == word)
        ++i;
    return column + i;
}

// The storage is always the block stream made in CreateTextStream, and the undo stream the
// one made over it.
size_t _TEXTSTREAM::MapPieces(uint64_t position, uint64_t n, StreamPiece* pieces,
                              size_t maxPieces) {
    return static_cast<XSTREAM*>(storage)->MapPieces(position, n, pieces, maxPieces);
}

namespace {

// The caller's fill, and the stream whose knowledge of ASCII its bytes may end: at once, since
// the stream hears of each piece (and may be read) before the append is over.
struct CheckedFill {
    AppendFill fill;
    void* context;
    bool* asciiOnly;
};

uint64_t FillAndCheck(void* context, char* room, uint64_t size) {
    CheckedFill* checked = static_cast<CheckedFill*>(context);
    const uint64_t got = checked->fill(checked->context, room, size);
    if (*checked->asciiOnly && !IsAscii(room, got)) *checked->asciiOnly = false;
    return got;
}

} // namespace

bool _TEXTSTREAM::AppendInPlace(uint64_t chunk, AppendFill fill, void* context) {
    // The bytes go straight to the storage, past the undo stream, which would have no record of
    // them. That is allowed only while nothing is being recorded.
    if (static_cast<_UNDOSTREAM*>(undo)->IsRecording()) return false;
    CheckedFill checked{fill, context, &asciiOnly};
    return static_cast<XSTREAM*>(storage)->AppendInPlace(chunk, FillAndCheck, &checked);
}

bool _TEXTSTREAM::AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds, bool ascii) {
    if (static_cast<_UNDOSTREAM*>(undo)->IsRecording()) return false;
    // The caller's word is taken for ascii. If it were true for other bytes, MeasureTail would
    // count one column for each byte of a longer sequence and columns in UTF-8 lines would be
    // wrong.
    if (!ascii) asciiOnly = false;
    return static_cast<XSTREAM*>(storage)->AppendBlock(handle, bytes, lineFeeds);
}

} // namespace varn
