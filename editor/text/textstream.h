// The text stream: a document's text as lines and display columns, with tab expansion,
// virtual space beyond the line ends, the line-feed convention, word boundaries, every editing
// and clipboard operation and search and replace. Owns the undo stream over the block stream
// that hold the bytes; created and listened to by the document, called by views and commands.
#pragma once

#include <cstdint>

#include "base/unicode.h"
#include "platform/codepage.h"

#include "storage/undostream.h"
#include "storage/xstream.h"

namespace varn {

class CONFIG_SECTION;

// Told of every change of a text stream's bytes, undo and redo included. inserted is true
// after an insertion and false after a deletion; lastLine is firstLine plus the number of line
// feeds inserted or deleted. Not reference counted.
class TEXTSTREAMMONITOR {
  public:
    virtual void TextChanged(bool inserted, uint64_t offset, uint64_t length, uint64_t firstLine,
                             uint64_t lastLine) = 0;

  protected:
    ~TEXTSTREAMMONITOR() = default;
};

// Search option bits.
constexpr uint32_t kSearchIgnoreCase = 1;
constexpr uint32_t kSearchWholeWords = 2;
constexpr uint32_t kSearchReverse = 4;

// The option bits of an options text: I or i sets ignore case, W or w whole words, R or r
// reverse; other characters are ignored. nullptr gives 0.
uint32_t ParseSearchOptions(const char* text);

// Letters and digits of the C locale, every byte of 128 or more, and the underscore.
bool IsWordChar(unsigned char c);

// Positions are (line, column): lines counted from 0, columns are display cells after tab
// expansion and may lie beyond the end of a line (virtual space). Operations that answer a flag
// answer false on failure and leave the changes made so far in place (undo takes them back).
// Slots 0 to 19 are those of STREAM and UNDOSTREAM, passed to the owned undo stream.
class TEXTSTREAM : public UNDOSTREAM {
  public:
    // 20: the one monitor told of changes (replaces an earlier one; not owned).
    virtual void SetMonitor(TEXTSTREAMMONITOR* monitor) = 0;
    // 21: reads "UseHardTabs", "TabSize", "StripTrailingSpace", "AutoLineFeed" and "LineFeed";
    // nullptr means the defaults.
    virtual void LoadSettings(CONFIG_SECTION* section) = 0;
    // 22: the number of line feeds plus one.
    virtual uint64_t LineCount() = 0;
    // 23: display length in columns, without the trailing blank columns when trailing blanks
    // are stripped; 0 for a line that does not exist.
    virtual uint64_t LineLength(uint64_t line) = 0;
    // 24: the number of leading blank columns.
    virtual uint64_t LineIndent(uint64_t line) = 0;
    // 25: "n" or "rn" for the terminator that ends the line (a carriage return without a line
    // feed is text of its line); nullptr for the last line or a line that does not exist.
    virtual const char* LineFeedName(uint64_t line) = 0;
    // 26: writes up to count display characters from column on into buffer (no terminator) and
    // answers how many. showChars is empty or three marker characters: the first column of a
    // tab, its other columns, trailing blanks; with it the trailing blanks are shown.
    virtual uint64_t ReadColumns(uint64_t line, uint64_t column, char* buffer, uint64_t count,
                                 const char* showChars) = 0;
    // 27: the display character at the position; a space where there is none.
    virtual char CharAt(uint64_t line, uint64_t column) = 0;
    // 28, 29: the column of the word boundary to the left / right.
    virtual uint64_t WordLeft(uint64_t line, uint64_t column) = 0;
    virtual uint64_t WordRight(uint64_t line, uint64_t column) = 0;
    // 30: the first match at or after the position (or, with kSearchReverse, the last match
    // ending at or before it); no wrap-around. endColumn is foundColumn plus the pattern's
    // length. Any out-parameter may be nullptr.
    virtual bool Search(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                        uint64_t* foundLine, uint64_t* foundColumn, uint64_t* endColumn) = 0;
    // 31 to 34
    virtual bool InsertText(uint64_t line, uint64_t column, const char* text) = 0;
    virtual bool InsertTextInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                    const char* text) = 0;
    virtual bool OverwriteChar(uint64_t line, uint64_t column, char ch) = 0;
    virtual bool OverwriteCharInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                       char ch) = 0;
    // 35: replaces every match from the position to the end (or the start, with
    // kSearchReverse); count receives the number made, newColumn the column of the cursor
    // afterwards, on the starting line moved down by the lines the replacements added before it.
    virtual bool ReplaceAll(uint64_t line, uint64_t column, const char* pattern,
                            const char* replacement, uint32_t options, uint64_t* newColumn,
                            uint64_t* count) = 0;
    // 36 to 40
    virtual bool DeleteColumns(uint64_t line, uint64_t firstColumn, uint64_t lastColumn) = 0;
    virtual bool DeleteRange(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                             uint64_t lastColumn) = 0;
    virtual bool DeleteColumnBlock(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                                   uint64_t lastColumn) = 0;
    virtual bool DeleteLines(uint64_t firstLine, uint64_t lastLine) = 0;
    virtual bool DeleteChar(uint64_t line, uint64_t column) = 0;
    // 41 to 45: newColumn (may be nullptr) receives the column the position moves to.
    virtual bool BackspaceChar(uint64_t line, uint64_t column, uint64_t* newColumn) = 0;
    virtual bool BlankColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine) = 0;
    virtual bool BlankCharBefore(uint64_t line, uint64_t column, uint64_t* newColumn) = 0;
    virtual bool SplitLine(uint64_t line, uint64_t column, uint64_t* newColumn) = 0;
    virtual bool JoinLines(uint64_t line, uint64_t column, uint64_t nextColumn) = 0;
    // 46 to 51
    virtual bool InsertTab(uint64_t line, uint64_t column, uint64_t* newColumn) = 0;
    virtual bool InsertTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                   uint64_t* newColumn) = 0;
    virtual bool IndentLines(uint64_t firstLine, uint64_t lastLine) = 0;
    virtual bool BackTab(uint64_t line, uint64_t column, uint64_t* newColumn) = 0;
    virtual bool BackTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                 uint64_t* newColumn) = 0;
    virtual bool UnindentLines(uint64_t firstLine, uint64_t lastLine) = 0;
    // 52 to 57: copy to the clipboard (appending to what is there with append), and cut.
    virtual bool CopyStream(bool append, uint64_t firstLine, uint64_t firstColumn,
                            uint64_t lastLine, uint64_t lastColumn) = 0;
    virtual bool CopyColumn(bool append, uint64_t firstLine, uint64_t firstColumn,
                            uint64_t lastLine, uint64_t lastColumn) = 0;
    virtual bool CopyLines(bool append, uint64_t firstLine, uint64_t lastLine) = 0;
    virtual bool CutStream(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                           uint64_t lastColumn) = 0;
    virtual bool CutColumn(bool append, uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                           uint64_t lastColumn) = 0;
    virtual bool CutLines(bool append, uint64_t firstLine, uint64_t lastLine) = 0;
    // 58: inserts the clipboard; endLine, endColumn and kind (each may be nullptr) receive
    // where the pasted text ends and its kind, for selecting it.
    virtual bool Paste(uint64_t line, uint64_t column, uint64_t* endLine, uint64_t* endColumn,
                       uint32_t* kind) = 0;

    // Beyond the slots above: the settings in force and the position arithmetic, for the
    // document and the commands.
    // How the bytes are read as characters. In a UTF-8 document every column, of the title, the
    // view and the commands alike, counts cells: a character takes one (two when it is East
    // Asian wide), marks are part of the character before them, and a byte that belongs to no
    // valid sequence is a cell of its own. ReadColumns then gives ASCII cells as themselves
    // and any other as kWordCellChar or kOtherCellChar (word character or not), both columns of
    // a wide character alike. Changing it changes no byte.
    virtual void SetEncoding(TextEncoding encoding) = 0;
    virtual TextEncoding GetEncoding() = 0;
    // As ReadColumns, one cell value per column (see kCellByte below): the characters of a UTF-8
    // document or of a named code page, the bytes of a font-code-page document, the marker
    // characters as bytes.
    virtual uint64_t ReadCells(uint64_t line, uint64_t column, uint64_t* cells, uint64_t count,
                               const char* showChars) = 0;
    // Whether the pattern matches at exactly (line, column), as Search would match it there;
    // *endColumn (may be nullptr) receives where the match ends.
    virtual bool MatchesAt(uint64_t line, uint64_t column, const char* pattern, uint32_t options,
                           uint64_t* endColumn) = 0;
    // Overwrites with one character given by its bytes: the cells it takes (two for a wide
    // one) are replaced, as OverwriteChar replaces one.
    virtual bool OverwriteText(uint64_t line, uint64_t column, const char* bytes,
                               uint64_t length) = 0;
    // The cells the bytes take when they stand in a line of this document.
    virtual uint64_t CellsOf(const char* bytes, uint64_t length) = 0;
    // The column a cursor may stand on: the column itself, unless it is the second cell of a
    // wide character, whose bytes no single-position edit may split; then the character's first
    // column (direction 0 or below) or the column after it (above 0). A tab's inner columns and
    // virtual space are kept, as are columns of a line that does not exist.
    virtual uint64_t CharacterColumn(uint64_t line, uint64_t column, int direction) = 0;
    // The line-feed byte sequence new lines get ("\r\n" or "\n").
    virtual const char* GetLineFeed() = 0;
    virtual uint64_t GetTabSize() = 0;
    virtual bool UsesHardTabs() = 0;
    virtual bool StripsTrailingSpace() = 0;
    // The byte offset of a position (virtual space maps to the line's end); false when the
    // line does not exist.
    virtual bool PositionToOffset(uint64_t line, uint64_t column, uint64_t* offset) = 0;
    // The position of a byte offset; an offset inside a line's terminator or beyond the end
    // gives the end of that line.
    virtual void OffsetToPosition(uint64_t offset, uint64_t* line, uint64_t* column) = 0;

    // Bulk transfers straight between files and block memory, for loading and saving: the
    // block stream's MapPieces and AppendInPlace (xstream.h). The bytes bypass the undo
    // stream, so AppendInPlace answers false at once, appending nothing, while recording is on.
    virtual size_t MapPieces(uint64_t position, uint64_t n, StreamPiece* pieces,
                             size_t maxPieces) = 0;
    virtual bool AppendInPlace(uint64_t chunk, AppendFill fill, void* context) = 0;
    // The block stream's AppendBlock; false at once while recording is on. ascii: the caller
    // found every byte of the block below 0x80 (false when it does not know).
    virtual bool AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds, bool ascii) = 0;

    // The text as it is now is what the document's file holds: IsModified answers false
    // whenever undo and redo lead back here (the undo stream's MarkSaved). Saving calls it.
    virtual void MarkSaved() = 0;
};

// A cell as ReadCells gives it: the character in the low 21 bits and up to two marks drawn over
// it in the next 21 and 20 bits (every mark lies below U+100000). kCellWideTail marks the second
// cell of a wide character (with the character, for a row that starts there), kCellInvalid a
// byte of a UTF-8 document that is no character. Values past U+10FFFF in the low bits stand for
// a byte shown through the font's code page: kCellByte plus the byte.
constexpr uint64_t kCellByte = 0x110000;
constexpr uint64_t kCellWideTail = uint64_t{1} << 62;
constexpr uint64_t kCellInvalid = uint64_t{1} << 63;
constexpr uint64_t kCellCharMask = 0x1FFFFF;
inline uint32_t CellChar(uint64_t cell) {
    return static_cast<uint32_t>(cell & kCellCharMask);
}
inline uint32_t CellMark(uint64_t cell, int i) {
    return static_cast<uint32_t>(i == 0 ? (cell >> 21) & kCellCharMask : (cell >> 42) & 0xFFFFF);
}
// Adds a mark to the cell; a third and further marks are not kept.
inline uint64_t AddCellMark(uint64_t cell, uint32_t mark) {
    if (CellMark(cell, 0) == 0) return cell | (uint64_t{mark} << 21);
    if (CellMark(cell, 1) == 0 && mark < 0x100000) return cell | (uint64_t{mark} << 42);
    return cell;
}

// The code page the window draws the documents of the font's code page in: the paint code sets
// it whenever it loads the font (437 until then), and conversions of such a document's text go
// through it.
void SetFontCodePage(CodePage codePage);
CodePage FontCodePage();
// The code page of a single-byte encoding (the font's for FontCodePage; none for UTF-8).
CodePage CodePageOf(TextEncoding encoding);
// Converts n bytes of text from one encoding to another: a character through its code point, a
// byte of UTF-8 text that is no character as the byte it is. Writes at most outSize bytes to
// out (out may be nullptr to measure) and answers in *needed the length of the whole result.
// False, with *refused set to the character, when the target cannot hold one.
bool ConvertEncoding(TextEncoding from, TextEncoding to, const char* in, uint64_t n, char* out,
                     uint64_t outSize, uint64_t* needed, char32_t* refused = nullptr);
// The encoding's name as the title and the menus show it: "UTF-8", or the code page really used
// ("CP437", "CP1252", "Latin-1"; the font's for FontCodePage).
const char* ShownEncodingName(TextEncoding encoding);
// Whether the two encodings read bytes alike (so that text needs no conversion between them).
bool SameEncoding(TextEncoding a, TextEncoding b);

// A new, empty text stream with the default settings, over a fresh block stream and undo
// stream (recording off until ResumeRecording); nullptr when any part cannot be had.
TEXTSTREAM* CreateTextStream();

} // namespace varn
