// The text stream's implementation class, shared by the files of the textstream module
// (textstream.cpp: storage, settings and line geometry; textedit.cpp: editing and the
// clipboard; textsearch.cpp: search and replace). Nothing outside the module includes it.
#pragma once

#include <cstdint>

#include "base/unicode.h"
#include "storage/stream.h"
#include "text/textstream.h"

namespace varn {

class CLIP;
class STREAMLINEFEEDINDEX;

// Only the first kPrefixLimit bytes of a line are examined for tabs, and the expanded prefix
// stays below kPrefixLimit columns.
constexpr uint64_t kPrefixLimit = 256;
constexpr uint64_t kNoLine = ~uint64_t{0};
// Filling virtual space with more blank columns than this fails instead of trying: such a
// column only comes from a motion target such as all ones, never from a place to type.
constexpr uint64_t kMaxPadColumns = uint64_t{1} << 24;
// Likewise a per-line form that would add more lines than this past the end of the document
// fails before it changes anything.
constexpr uint64_t kMaxAddedLines = uint64_t{1} << 24;
// A UTF-8 line's tail (the part after the expanded prefix) is walked from the nearest of at
// most this many checkpoints, laid out at unit boundaries when the line is loaded.
constexpr uint64_t kMaxCheckpoints = 4096;
constexpr uint64_t kMinCheckpointSpacing = 65536;
// What ReadColumns shows for a cell of a UTF-8 document that is not ASCII: a word character,
// or anything else (punctuation, symbols). ReadCells gives the characters themselves.
constexpr char kWordCellChar = static_cast<char>(0xC0);
constexpr char kOtherCellChar = static_cast<char>(0x7F);

// NOLINTNEXTLINE(bugprone-reserved-identifier)
class _TEXTSTREAM final : public TEXTSTREAM, public STREAMMONITOR {
  public:
    // What InsertAt inserts: a whole clipboard text, a piece of one, a byte string or one byte
    // repeated.
    struct Source {
        enum Kind { kClipWhole, kClipPiece, kBytes, kRepeated } kind;
        CLIP* clip = nullptr;
        uint64_t clipOffset = 0;
        const char* bytes = nullptr;
        uint64_t length = 0;
        unsigned char byte = 0;
    };
    // Where an insertion ended.
    struct InsertEnd {
        uint64_t line = 0, column = 0, offset = 0;
    };
    // One unit of a UTF-8 line: a character with its bytes, a tab, or a byte that is not part
    // of a valid sequence. Marks of width 0 are units of their own here; the cell they are
    // drawn in and edited with is the one before them.
    struct Unit {
        uint32_t length = 1;
        uint32_t width = 1;
        uint64_t cell = 0;
        bool base = false; // a character marks after it belong to
    };
    // A place in a UTF-8 line's tail: a unit boundary, its column, and whether the unit
    // before it takes marks.
    struct Checkpoint {
        uint64_t byte = 0, column = 0;
        bool afterBase = false;
    };

    // ---- STREAM and UNDOSTREAM (textstream.cpp)
    void Retain() override;
    void Release() override;
    void Clear() override;
    void* GetInterface(const char* name) override;
    uint64_t GetLength() override;
    void Read(uint64_t position, void* buffer, uint64_t n) override;
    bool Insert(uint64_t position, const void* data, uint64_t n) override;
    bool Delete(uint64_t position, uint64_t n) override;
    void ClearHistory() override;
    void SuspendRecording() override;
    void ResumeRecording() override;
    void MarkStep(uint32_t kind, uint64_t line, uint64_t column, uint64_t anchorLine,
                  uint64_t anchorColumn) override;
    bool JoinStep() override;
    bool StepIsEmpty() override;
    bool Undo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
              uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) override;
    bool Redo(STREAM* target, uint8_t* changedOut, uint32_t* kindOut, uint64_t* lineOut,
              uint64_t* columnOut, uint64_t* anchorLineOut, uint64_t* anchorColumnOut) override;
    bool IsModified() override;
    void MarkSaved() override;

    // ---- geometry (textstream.cpp)
    void SetMonitor(TEXTSTREAMMONITOR* monitor) override;
    void LoadSettings(CONFIG_SECTION* section) override;
    uint64_t LineCount() override;
    uint64_t LineLength(uint64_t line) override;
    uint64_t LineIndent(uint64_t line) override;
    const char* LineFeedName(uint64_t line) override;
    uint64_t ReadColumns(uint64_t line, uint64_t column, char* buffer, uint64_t count,
                         const char* showChars) override;
    char CharAt(uint64_t line, uint64_t column) override;
    uint64_t WordLeft(uint64_t line, uint64_t column) override;
    uint64_t WordRight(uint64_t line, uint64_t column) override;
    const char* GetLineFeed() override { return lineFeed; }
    void SetEncoding(TextEncoding newEncoding) override;
    TextEncoding GetEncoding() override { return encoding; }
    uint64_t ReadCells(uint64_t line, uint64_t column, uint64_t* cells, uint64_t count,
                       const char* showChars) override;
    bool OverwriteText(uint64_t line, uint64_t column, const char* bytes, uint64_t length) override;
    bool MatchesAt(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                   uint64_t* endColumn) override;
    uint64_t CellsOf(const char* bytes, uint64_t length) override;
    uint64_t CharacterColumn(uint64_t line, uint64_t column, int direction) override;
    uint64_t GetTabSize() override { return tabSize; }
    bool UsesHardTabs() override { return useHardTabs != 0; }
    bool StripsTrailingSpace() override { return stripTrailingSpace != 0; }
    bool PositionToOffset(uint64_t line, uint64_t column, uint64_t* offset) override;
    void OffsetToPosition(uint64_t offset, uint64_t* line, uint64_t* column) override;
    size_t MapPieces(uint64_t position, uint64_t n, StreamPiece* pieces, size_t maxPieces) override;
    bool AppendInPlace(uint64_t chunk, AppendFill fill, void* context) override;
    bool AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds, bool ascii) override;

    // ---- search and replace (textsearch.cpp)
    bool Search(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                uint64_t* foundLine, uint64_t* foundColumn, uint64_t* endColumn) override;
    bool ReplaceAll(uint64_t line, uint64_t column, const char* pattern, const char* replacement,
                    uint32_t options, uint64_t* newColumn, uint64_t* count) override;

    // ---- editing (textedit.cpp)
    bool InsertText(uint64_t line, uint64_t column, const char* text) override;
    bool InsertTextInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                            const char* text) override;
    bool OverwriteChar(uint64_t line, uint64_t column, char ch) override;
    bool OverwriteCharInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                               char ch) override;
    bool DeleteColumns(uint64_t line, uint64_t firstColumn, uint64_t lastColumn) override;
    bool DeleteRange(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                     uint64_t lastColumn) override;
    bool DeleteColumnBlock(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                           uint64_t lastColumn) override;
    bool DeleteLines(uint64_t firstLine, uint64_t lastLine) override;
    bool DeleteChar(uint64_t line, uint64_t column) override;
    bool BackspaceChar(uint64_t line, uint64_t column, uint64_t* newColumn) override;
    bool BlankColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine) override;
    bool BlankCharBefore(uint64_t line, uint64_t column, uint64_t* newColumn) override;
    bool SplitLine(uint64_t line, uint64_t column, uint64_t* newColumn) override;
    bool JoinLines(uint64_t line, uint64_t column, uint64_t nextColumn) override;
    bool InsertTab(uint64_t line, uint64_t column, uint64_t* newColumn) override;
    bool InsertTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                           uint64_t* newColumn) override;
    bool IndentLines(uint64_t firstLine, uint64_t lastLine) override;
    bool BackTab(uint64_t line, uint64_t column, uint64_t* newColumn) override;
    bool BackTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                         uint64_t* newColumn) override;
    bool UnindentLines(uint64_t firstLine, uint64_t lastLine) override;
    bool CopyStream(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                    uint64_t lastColumn) override;
    bool CopyColumn(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                    uint64_t lastColumn) override;
    bool CopyLines(bool append, uint64_t firstLine, uint64_t lastLine) override;
    bool CutStream(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                   uint64_t lastColumn) override;
    bool CutColumn(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                   uint64_t lastColumn) override;
    bool CutLines(bool append, uint64_t firstLine, uint64_t lastLine) override;
    bool Paste(uint64_t line, uint64_t column, uint64_t* endLine, uint64_t* endColumn,
               uint32_t* kind) override;

    // ---- STREAMMONITOR
    void Inserted(uint64_t offset, uint64_t length, uint64_t firstLine,
                  uint64_t lineFeedCount) override;
    void Deleted(uint64_t offset, uint64_t length, uint64_t firstLine,
                 uint64_t lineFeedCount) override;

    // ---- the line geometry shared by the module's files
    bool LoadLine(uint64_t line, bool extend);
    // After LoadLine: offset of the column, the first column of the character there and the
    // tab's width (0 when it is not a tab of the expanded prefix).
    bool ColumnToOffset(uint64_t line, uint64_t column, bool extend, uint64_t* offset,
                        uint64_t* startColumn, uint64_t* tabWidth);
    // Inserts count blank columns at *offset and moves *offset past them.
    bool PadWithBlanks(uint64_t startColumn, uint64_t count, uint64_t* offset);
    bool StripTrailingBlanks(uint64_t line);
    // UTF-8 geometry (textstream.cpp).
    bool IsUtf8() const { return encoding == TextEncoding::Utf8; }
    static Unit DecodeUnit(const unsigned char* p, size_t n, bool afterBase);
    // Walks the cached line's units from the checkpoint on, handing each with its line-relative
    // byte index and first column to visit (which answers false to stop).
    template <typename Visit> void WalkTail(const Checkpoint& from, Visit visit);
    // The last checkpoint at or before the column / line-relative byte.
    Checkpoint LastCheckpoint(uint64_t Checkpoint::*field, uint64_t value) const;
    Checkpoint CheckpointForColumn(uint64_t column) const;
    Checkpoint CheckpointForByte(uint64_t byte) const;
    // In a tail taken as one cell a byte: the place into bytes (columns) past the prefix.
    Checkpoint AsciiCheckpoint(uint64_t into) const;
    // Counts the tail's cells and lays out the checkpoints.
    void MeasureTail();
    void ExpandPrefixUtf8(uint64_t window);
    // The bytes the prefix unit covering column takes (marks after a character included).
    uint64_t PrefixUnitBytes(uint64_t column) const;
    // After LoadLine: the unit at the column (see ColumnToOffset), with its byte count; at the
    // line's end or in virtual space a unit of 0 bytes.
    bool UnitAt(uint64_t line, uint64_t column, bool extend, uint64_t* offset,
                uint64_t* startColumn, uint64_t* width, uint64_t* bytes);
    void EmptyCache() { cachedLine = kNoLine; }
    // The cached line's byte at index i of its window (i below the window's size).
    bool PrefixByteIsTab(uint64_t column) const {
        return windowBytes[columnToByte[column]] == '\t';
    }
    // First and one-past-last column of the prefix byte that covers column.
    uint64_t PrefixByteStart(uint64_t column) const;
    uint64_t PrefixByteEnd(uint64_t column) const;
    bool IsBlank(unsigned char c) const { return c == ' ' || (c == '\t' && !useHardTabs); }

    // textedit.cpp
    bool InsertAt(uint64_t line, uint64_t column, const Source& source, InsertEnd* end);
    bool InsertBytes(uint64_t line, uint64_t column, const char* bytes, uint64_t length);
    bool InsertByte(uint64_t line, uint64_t column, unsigned char byte, uint64_t n);
    // Replaces the columns firstColumn up to lastColumn of line by the bytes (overwriting,
    // replacing a match). Only the bytes of those columns change: a tab split at either end
    // leaves blanks for its columns outside the range, virtual space before firstColumn is
    // padded, and the blanks, tabs and carriage returns before the range stay as they are.
    // Blanks that would end the line are not stored; when nothing else is left, this is
    // DeleteColumns. *endLine and *endColumn (may be nullptr) receive where the new bytes end.
    bool ReplaceColumns(uint64_t line, uint64_t firstColumn, uint64_t lastColumn, const char* bytes,
                        uint64_t length, uint64_t* endLine, uint64_t* endColumn);
    bool CopyRange(bool append, CLIP* clip, uint32_t kind, uint64_t clipOffset, uint64_t firstLine,
                   uint64_t firstColumn, uint64_t lastLine, uint64_t lastColumn, bool columnMode,
                   const char* suffix, uint64_t* measured = nullptr);
    // The clipboard's text in this document's encoding, as a new text off the clipboard; none,
    // after the report, when it holds characters the encoding cannot or memory runs out.
    CLIP* ConvertClip(CLIP* clip, uint64_t* convertedSize);
    // Pastes a column block whose rows each end in CR LF (a UTF-8 block's rows differ in bytes).
    bool PasteRows(CLIP* clip, uint64_t size, uint64_t line, uint64_t column, uint64_t* lastLine,
                   uint64_t* lastColumn);
    bool UnindentLine(uint64_t line);
    // Copies the prefix's columns firstColumn up to endColumn of the cached line into scratch as
    // a column block holds them; answers the bytes written.
    uint64_t CopyPrefixColumns(uint64_t firstColumn, uint64_t endColumn);

    // textsearch.cpp
    bool SearchForwardInLine(uint64_t line, uint64_t column, const char* pattern,
                             uint64_t patternLength, uint32_t options, uint64_t* foundColumn,
                             uint64_t* endColumn);
    bool SearchBackwardInLine(uint64_t line, uint64_t column, const char* pattern,
                              uint64_t patternLength, uint32_t options, uint64_t* foundColumn,
                              uint64_t* endColumn);

    // Fields, in order.
    uint32_t refCount = 1;
    uint8_t useHardTabs = 1;
    uint64_t tabSize = 4;
    uint8_t stripTrailingSpace = 1;
    uint8_t autoLineFeed = 1;
    char lineFeed[6] = "\r\n";
    uint64_t lineFeedLength = 2;
    STREAM* storage = nullptr;
    _UNDOSTREAM* undo = nullptr;
    STREAMLINEFEEDINDEX* index = nullptr;
    TEXTSTREAMMONITOR* monitor = nullptr;

    // The line cache: the geometry of the last line asked for.
    uint64_t cachedLine = kNoLine;
    uint64_t lineStart = 0;
    uint64_t lineBytes = 0;
    uint64_t expandedBytes = 0;
    uint64_t expandedColumns = 0;
    uint64_t displayLength = 0;
    uint64_t indentColumns = 0;
    uint64_t trailingBlankBytes = 0;
    uint64_t trailingBlankColumns = 0;
    // 512 bytes: the display characters of the expanded prefix, then a scratch area for
    // pieces of it copied to the clipboard.
    char* columnText = nullptr;
    char* scratch = nullptr;
    // 256 bytes: for each column of the prefix, the index of its byte within the line.
    uint8_t* columnToByte = nullptr;
    TextEncoding encoding = TextEncoding::FontCodePage;
    // UTF-8 lines: checkpoints through the tail (the first is its start). They outlive the line
    // cache: an edit keeps those of its line that lie before it, so that typing at the end of a
    // long line measures again only from the last one kept.
    Checkpoint* checkpoints = nullptr;
    uint64_t checkpointCount = 0;
    uint64_t measuredLine = kNoLine;
    uint64_t measuredStart = 0;
    // Every byte of the stream is below 0x80, as far as its writes showed: the whole text is
    // then one cell a byte past the prefix, and a UTF-8 line's tail is measured by its length.
    // Cleared by the first write that may bring another byte; only Clear sets it again.
    bool asciiOnly = true;
    // The cached line's tail was taken as one cell a byte (asciiOnly held when it was loaded):
    // its checkpoints are then computed, not laid out.
    bool tailIsAscii = false;
    void ForgetMeasure() { measuredLine = kNoLine; }
    // After a change at offset: keeps the checkpoints before it when it changed no line feed
    // and lies past the measured line's prefix.
    void TrimMeasure(uint64_t offset, uint64_t lineFeedCount);
    // The first bytes of the line as read (up to kPrefixLimit), to tell tabs from spaces.
    unsigned char windowBytes[kPrefixLimit] = {};

  private:
    friend TEXTSTREAM* CreateTextStream();
    _TEXTSTREAM() = default;
    ~_TEXTSTREAM() override;
};

} // namespace varn
