// The text stream's storage, settings and line geometry: creation over a block stream and an
// undo stream, the line cache with its expanded prefix, column and offset conversion, reading
// display columns, word boundaries and change notification. Editing lives in textedit.cpp,
// search and replace in textsearch.cpp.
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "base/ref.h"
#include "config/config.h"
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

constexpr uint64_t kWordWindow = 500;

} // namespace

bool IsWordChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 128 ||
           c == '_';
}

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

TEXTSTREAM* CreateTextStream() {
    Ref<_TEXTSTREAM> text = Adopt(new (std::nothrow) _TEXTSTREAM());
    if (!text) return nullptr;
    XSTREAM* storage = CreateBlockStream();
    text->storage = storage;
    if (storage) text->undo = CreateUndoStream(storage);
    if (text->undo)
        text->index =
            static_cast<STREAMLINEFEEDINDEX*>(text->undo->GetInterface("STREAMLINEFEEDINDEX"));
    text->columnText = new (std::nothrow) char[2 * kPrefixLimit];
    text->columnToByte = new (std::nothrow) uint8_t[kPrefixLimit];
    if (!text->index || !text->columnText || !text->columnToByte) return nullptr;
    text->scratch = text->columnText + kPrefixLimit;
    text->index->SetMonitor(text.get());
    text->EmptyCache();
    text->LoadSettings(nullptr);
    return text.release();
}

_TEXTSTREAM::~_TEXTSTREAM() {
    if (index) {
        index->SetMonitor(nullptr);
        index->Release();
    }
    if (undo) undo->Release();
    if (storage) storage->Release();
    delete[] columnText;
    delete[] columnToByte;
}

// ---- STREAM and UNDOSTREAM: passed to the undo stream ------------------------------------

void _TEXTSTREAM::Retain() {
    ++refCount;
}

void _TEXTSTREAM::Release() {
    if (--refCount == 0) delete this;
}

void _TEXTSTREAM::Clear() {
    undo->Clear();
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

// Reversing changes go through this stream by default, so they are recorded and heard of
// exactly like edits.
bool _TEXTSTREAM::Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
    bool ok = undo->Undo(target ? target : this, changedOut, kindOut, lineOut, columnOut,
                         anchorLineOut, anchorColumnOut);
    EmptyCache();
    return ok;
}
bool _TEXTSTREAM::Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
                       uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) {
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

void _TEXTSTREAM::Inserted(uint64_t offset, uint64_t length, uint64_t firstLine,
                           uint64_t lineFeedCount) {
    EmptyCache();
    if (monitor) monitor->TextChanged(true, offset, length, firstLine, firstLine + lineFeedCount);
}

void _TEXTSTREAM::Deleted(uint64_t offset, uint64_t length, uint64_t firstLine,
                          uint64_t lineFeedCount) {
    EmptyCache();
    if (monitor) monitor->TextChanged(false, offset, length, firstLine, firstLine + lineFeedCount);
}

void _TEXTSTREAM::SetMonitor(TEXTSTREAMMONITOR* newMonitor) {
    monitor = newMonitor;
}

// ---- settings -------------------------------------------------------------------------------

void _TEXTSTREAM::LoadSettings(CONFIG_SECTION* section) {
    useHardTabs = 1;
    tabSize = 4;
    stripTrailingSpace = 1;
    autoLineFeed = 1;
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
    if (autoLineFeed) {
        const char* found = LineFeedName(0);
        if (found) {
            name[0] = 0;
            AppendText(name, sizeof name, found);
            autoLineFeed = 0;
        }
    }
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
        if (lineBytes != 0 && ReadByte(lineFeedAt - 1) == '\r') --lineBytes;
    } else {
        lineBytes = GetLength() - lineStart;
    }
    if (lineBytes == 0) return true;

    uint64_t window = lineBytes < kPrefixLimit ? lineBytes : kPrefixLimit;
    Read(lineStart, windowBytes, window);

    // Expand tabs while the prefix stays below 256 columns.
    for (;;) {
        const void* tab = std::memchr(windowBytes + expandedBytes, '\t', window - expandedBytes);
        if (!tab) break;
        uint64_t tabIndex = static_cast<const unsigned char*>(tab) - windowBytes;
        uint64_t r = tabIndex - expandedBytes;
        if (expandedColumns + tabSize + r >= kPrefixLimit) break;
        for (uint64_t i = 0; i < r; ++i) {
            columnText[expandedColumns + i] = static_cast<char>(windowBytes[expandedBytes + i]);
            columnToByte[expandedColumns + i] = static_cast<uint8_t>(expandedBytes + i);
        }
        uint64_t w = tabSize - (expandedColumns + r) % tabSize;
        for (uint64_t i = 0; i < w; ++i) {
            columnText[expandedColumns + r + i] = ' ';
            columnToByte[expandedColumns + r + i] = static_cast<uint8_t>(tabIndex);
        }
        expandedBytes = tabIndex + 1;
        expandedColumns += r + w;
    }
    displayLength = lineBytes + expandedColumns - expandedBytes;

    if (displayLength >= 1 && displayLength <= kPrefixLimit) {
        uint64_t i = window;
        while (i > expandedBytes && windowBytes[i - 1] == ' ') {
            --i;
            ++trailingBlankBytes;
            ++trailingBlankColumns;
        }
        if (!useHardTabs && i == expandedBytes && expandedBytes != 0) {
            uint64_t c = expandedColumns;
            while (c > 0 && columnText[c - 1] == ' ')
                --c;
            trailingBlankColumns += expandedColumns - c;
            if (c < expandedColumns) trailingBlankBytes += expandedBytes - columnToByte[c];
        }
    }
    if (trailingBlankColumns >= displayLength) return true;

    uint64_t c = 0;
    while (c < expandedColumns && columnText[c] == ' ')
        ++c;
    indentColumns = c;
    if (c == expandedColumns) {
        for (uint64_t i = expandedBytes; i < window; ++i) {
            if (windowBytes[i] != ' ' && windowBytes[i] != '\t') break;
            ++indentColumns;
        }
    }
    return true;
}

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

bool _TEXTSTREAM::ColumnToOffset(uint64_t line, uint64_t column, bool extend, uint64_t* offset,
                                 uint64_t* startColumn, uint64_t* tabWidth) {
    if (!LoadLine(line, extend)) return false;
    if (column >= displayLength) {
        *offset = lineStart + lineBytes;
        *startColumn = displayLength;
        *tabWidth = 0;
    } else if (column < expandedColumns) {
        *offset = lineStart + columnToByte[column];
        if (PrefixByteIsTab(column)) {
            *startColumn = PrefixByteStart(column);
            *tabWidth = PrefixByteEnd(column) - *startColumn;
        } else {
            *startColumn = column;
            *tabWidth = 0;
        }
    } else {
        *offset = lineStart + expandedBytes + (column - expandedColumns);
        *startColumn = column;
        *tabWidth = 0;
    }
    return true;
}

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
            if (k >= lineBytes) {
                column = displayLength;
            } else if (k < expandedBytes) {
                uint64_t c = 0;
                while (c < expandedColumns && columnToByte[c] != k)
                    ++c;
                column = c;
            } else {
                column = expandedColumns - expandedBytes + k;
            }
        }
    }
    if (lineOut) *lineOut = line;
    if (columnOut) *columnOut = column;
}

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
    if (!LoadLine(line, false)) return 0;
    return stripTrailingSpace ? displayLength - trailingBlankColumns : displayLength;
}

uint64_t _TEXTSTREAM::LineIndent(uint64_t line) {
    return LoadLine(line, false) ? indentColumns : 0;
}

const char* _TEXTSTREAM::LineFeedName(uint64_t line) {
    uint64_t n = index->GetLineFeedCount();
    if (line >= n) return nullptr;
    uint64_t start = line == 0 ? 0 : index->GetLineFeedOffset(line - 1) + 1;
    uint64_t lineFeedAt = index->GetLineFeedOffset(line);
    if (lineFeedAt > start && ReadByte(lineFeedAt - 1) == '\r') return "rn";
    return "n";
}

uint64_t _TEXTSTREAM::ReadColumns(uint64_t line, uint64_t column, char* buffer, uint64_t count,
                                  const char* showChars) {
    if (!buffer || count == 0 || !LoadLine(line, false)) return 0;
    bool show = showChars && showChars[0] && showChars[1] && showChars[2];
    uint64_t visibleEnd = show ? displayLength : displayLength - trailingBlankColumns;
    if (column >= visibleEnd) return 0;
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
        Read(lineStart + expandedBytes + (c - expandedColumns), buffer + written, n);
        uint64_t lastSpace = written + n;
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

bool _TEXTSTREAM::AppendInPlace(uint64_t chunk, AppendFill fill, void* context) {
    if (static_cast<_UNDOSTREAM*>(undo)->IsRecording()) return false;
    return static_cast<XSTREAM*>(storage)->AppendInPlace(chunk, fill, context);
}

bool _TEXTSTREAM::AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds) {
    if (static_cast<_UNDOSTREAM*>(undo)->IsRecording()) return false;
    return static_cast<XSTREAM*>(storage)->AppendBlock(handle, bytes, lineFeeds);
}

} // namespace varn
