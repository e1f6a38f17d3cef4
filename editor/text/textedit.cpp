// The text stream's editing operations: every insertion through InsertAt and every deletion
// through DeleteRange, so that split tabs, virtual space and trailing blanks behave alike;
// lines, tabs and indentation; the per-line forms; copy, cut and paste of the three shapes.
#include <cstring>
#include <new>
#include <vector>

#include "base/ref.h"
#include "base/reporter.h"
#include "text/clipbrdw.h"
#include "text/textstream_impl.h"

namespace varn {

namespace {

// The largest size CreateClip takes. CopyColumn passes kMaxClip + 1 to stand for any product that
// would be larger still.
constexpr uint64_t kMaxClip = 0xFFFFFFFFu;

// Runs op on each line from firstLine to lastLine inside a progress report, stopping with
// failure at the first failing line or at a cancel. Lines past the end are handed to op like
// any other: an insertion there adds the line (the one just past the last at a time), any
// other operation fails on it. A range that would add more than kMaxAddedLines lines fails
// before anything is changed.
template <typename Op>
bool ForEachLine(_TEXTSTREAM* text, uint64_t firstLine, uint64_t lastLine, Op op) {
    // An empty range succeeds before the line numbers are checked at all.
    if (firstLine > lastLine) return true;
    uint64_t count = text->LineCount();
    // A firstLine equal to count passes, because an insertion there adds that line. Anything
    // further on would leave a gap.
    if (firstLine > count) return false;
    // A range that ends at lastLine adds lastLine - count + 1 lines, hence >= and not >. The
    // comparison with count comes first because the unsigned difference would wrap for a lastLine
    // inside the text.
    if (lastLine >= count && lastLine - count >= kMaxAddedLines) return false;
    uint32_t level = BeginProgress(lastLine - firstLine + 1);
    bool ok = true;
    // The end is tested after op and not in the loop head, so a lastLine of the largest 64-bit
    // value ends the loop instead of wrapping to 0.
    for (uint64_t line = firstLine;; ++line) {
        if (!op(line)) {
            ok = false;
            break;
        }
        SetProgress(level, line - firstLine + 1);
        // The cancel test follows the change, so a cancel seen after the last line also gives
        // failure. Lines already handled keep their changes; nothing here takes them back.
        if (IsCancelled()) {
            ok = false;
            break;
        }
        if (line == lastLine) break;
    }
    EndProgress(level);
    return ok;
}

// Sticks at the largest 64-bit value instead of wrapping, so a column or size that is too large
// stays too large: for b = 5, any a above the maximum minus 5 gives the maximum.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b;
}

} // namespace

// ---- insertion ------------------------------------------------------------------------------

bool _TEXTSTREAM::InsertAt(uint64_t line, uint64_t column, const Source& source, InsertEnd* end) {
    bool fromClip = source.kind == Source::kClipWhole || source.kind == Source::kClipPiece;
    uint64_t pieceOffset = source.kind == Source::kClipPiece ? source.clipOffset : 0;
    uint64_t length = source.length;

    // The blanks at the end of a clipboard piece, looking back at most 256 bytes.
    uint64_t trailing = 0;
    // Counts the blanks ending the clip bytes before the document is touched, for use once the
    // column is known to lie at the line's end. The four bytes "ab" and two spaces give look = 4
    // and trailing = 2.
    if (fromClip && stripTrailingSpace && length > 0) {
        unsigned char tail[kPrefixLimit];
        uint64_t look = length < kPrefixLimit ? length : kPrefixLimit;
        source.clip->Read(pieceOffset + length - look, tail, look);
        while (trailing < look && IsBlank(tail[look - 1 - trailing]))
            ++trailing;
    }

    // Stripping comes before UnitAt because it can remove bytes of this line; an offset or display
    // length taken earlier would no longer fit the text.
    if (!StripTrailingBlanks(line)) return false;
    uint64_t offset = 0, start = 0, tabWidth = 0, unitBytes = 0;
    // Besides the offset, this yields the first column, the width and the byte count of the unit
    // that covers column. It also leaves displayLength and trailingBlankColumns describing this
    // line, and they are copied below before the edits can change them.
    if (!UnitAt(line, column, true, &offset, &start, &tabWidth, &unitBytes)) return false;
    uint64_t lineLength = displayLength;
    uint64_t contentEnd = displayLength - trailingBlankColumns;

    // Blanks that would end the line are not stored.
    uint64_t leftOut = 0;
    // From contentEnd on, no text of the line follows the insertion, so its final blanks would
    // become trailing ones. For clip sources leftOut remembers how many columns were dropped, so
    // the reported end still lies where the full text would have ended.
    if (stripTrailingSpace && column >= contentEnd) {
        switch (source.kind) {
        case Source::kClipWhole:
        case Source::kClipPiece:
            leftOut = trailing;
            length -= trailing;
            break;
        case Source::kBytes:
            while (length > 0 && IsBlank(static_cast<unsigned char>(source.bytes[length - 1])))
                --length;
            break;
        case Source::kRepeated:
            if (IsBlank(source.byte)) length = 0;
            break;
        }
    }
    // Everything was blank or the source was empty: success without a change, and without padding
    // up to column. Three blanks from a clip at column 10 report column 13 as the end, though none
    // of them is in the text.
    if (length == 0) {
        if (end) {
            end->line = line;
            end->column = SaturatingAdd(column, leftOut);
            end->offset = offset;
        }
        return true;
    }

    // Nonzero when column lies past the line's end or inside a tab or wide character. For a tab
    // over columns 4 to 7 and column 6, start is 4, pad is 2 and rest is 4 + 4 - 6 = 2. The rest
    // stays 0 when the split unit ends the line, since those blanks would be trailing.
    uint64_t pad = column - start;
    uint64_t rest = 0;
    if (pad != 0 && tabWidth != 0 && start + tabWidth < lineLength)
        rest = start + tabWidth - column;
    // The padding goes in before the split unit and moves offset past itself, so offset then
    // points at the unit and Delete removes exactly its bytes. Swapping the two steps would make
    // the offset and the columns disagree.
    if (pad != 0) {
        if (!PadWithBlanks(start, pad, &offset)) return false;
        if (tabWidth != 0 && !Delete(offset, unitBytes)) return false;
    }

    bool ok = false;
    switch (source.kind) {
    case Source::kClipWhole:
    case Source::kClipPiece:
        ok = source.clip->ReadIntoStream(pieceOffset, this, offset, length);
        break;
    case Source::kBytes:
        ok = Insert(offset, source.bytes, length);
        break;
    case Source::kRepeated:
        ok = InsertRepeated(offset, source.byte, length, false);
        break;
    }
    if (!ok) return false;
    uint64_t endOffset = offset + length;

    // For sources other than a whole clip, line and column stay those of the start, and offset
    // alone marks the end. ReplaceColumns therefore works out its end position from offset.
    if (end) {
        end->offset = endOffset;
        end->line = line;
        end->column = column;
    }
    // A whole clip can hold line feeds, so the end position is looked up from the byte offset.
    // That happens before stripping, so blanks removed from the end line still count in the
    // reported column. With rest pending, text follows on that line and there is nothing to strip.
    if (source.kind == Source::kClipWhole) {
        uint64_t endLine = 0, endColumn = 0;
        OffsetToPosition(endOffset, &endLine, &endColumn);
        if (rest == 0 && !StripTrailingBlanks(endLine)) return false;
        if (end) {
            end->line = endLine;
            end->column = SaturatingAdd(endColumn, leftOut);
        }
    }
    // The second half of a split tab goes in after the new text, which keeps the columns behind it
    // in place and leaves the end already reported untouched.
    if (rest != 0 && !InsertRepeated(endOffset, ' ', rest, false)) return false;
    return true;
}

bool _TEXTSTREAM::InsertBytes(uint64_t line, uint64_t column, const char* bytes, uint64_t length) {
    // Empty text changes nothing but still has its line checked. The line just past the last is
    // accepted, as it would be for text that adds it.
    if (length == 0) return line <= LineCount();
    Source source{Source::kBytes};
    source.bytes = bytes;
    source.length = length;
    return InsertAt(line, column, source, nullptr);
}

bool _TEXTSTREAM::InsertByte(uint64_t line, uint64_t column, unsigned char byte, uint64_t n) {
    if (n == 0) return line <= LineCount();
    Source source{Source::kRepeated};
    source.byte = byte;
    source.length = n;
    return InsertAt(line, column, source, nullptr);
}

// A null text fails, while an empty one succeeds on a valid line. The length comes from strlen, so
// bytes after an embedded zero are not inserted; InsertBytes takes those.
bool _TEXTSTREAM::InsertText(uint64_t line, uint64_t column, const char* text) {
    if (!text) return false;
    return InsertBytes(line, column, text, std::strlen(text));
}

bool _TEXTSTREAM::InsertTextInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                     const char* text) {
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return InsertText(line, column, text); });
}

bool _TEXTSTREAM::ReplaceColumns(uint64_t line, uint64_t firstColumn, uint64_t lastColumn,
                                 const char* bytes, uint64_t length, uint64_t* endLine,
                                 uint64_t* endColumn) {
    Source source{Source::kBytes};
    source.bytes = bytes;
    source.length = length;
    // The plain insertion used when there is nothing to replace. InsertAt may shift the text by
    // padding or drop trailing blanks, so the end is derived from the offset it reports and not
    // from firstColumn + length.
    auto insertOnly = [&] {
        InsertEnd inserted;
        if (!InsertAt(line, firstColumn, source, &inserted)) return false;
        uint64_t l = line, c = firstColumn;
        OffsetToPosition(inserted.offset, &l, &c);
        if (endLine) *endLine = l;
        if (endColumn) *endColumn = c;
        return true;
    };
    if (lastColumn <= firstColumn) return insertOnly();

    // Deleting first and inserting afterwards would strip what the deletion leaves at the
    // line's end (an indent, a tab, a blank) and pad it back in another form, and would put a
    // carriage return that is text directly before the line feed. So the new bytes go in at
    // the range's first byte and only the range's old bytes, now after them, are deleted.
    if (!StripTrailingBlanks(line)) return false;
    uint64_t first = 0, s1 = 0, w1 = 0;
    if (!ColumnToOffset(line, firstColumn, true, &first, &s1, &w1)) return false;
    // From the line's end on there are no old bytes to replace, and InsertAt fills the gap with
    // padding.
    if (firstColumn >= displayLength) return insertOnly();
    const uint64_t lineLength = displayLength;
    const uint64_t contentEnd = displayLength - trailingBlankColumns;
    uint64_t last = 0, s2 = 0, w2 = 0, b2 = 0;
    if (!UnitAt(line, lastColumn, false, &last, &s2, &w2, &b2)) return false;
    // The columns of a split unit that stay in front of the range. They are written as padding
    // later, as the unit itself is deleted with the range.
    const uint64_t lead = firstColumn - s1;
    uint64_t replacedEnd = lastColumn;
    uint64_t tail = 0;
    // With a tab over columns 4 to 7 and lastColumn 6, last moves past the tab's bytes,
    // replacedEnd becomes 8 and tail becomes 2, so text from column 8 on keeps its distance from
    // the replaced range.
    if (w2 != 0 && s2 < lastColumn) {
        // A tab or wide character split at the end goes with the range; blanks keep the
        // columns after it.
        last += b2;
        replacedEnd = s2 + w2;
        tail = replacedEnd - lastColumn;
    }
    if (replacedEnd > lineLength) replacedEnd = lineLength;
    if (stripTrailingSpace && replacedEnd >= contentEnd) {
        // Nothing but the new bytes stays after the range: blanks would end the line.
        tail = 0;
        while (length > 0 && IsBlank(static_cast<unsigned char>(bytes[length - 1])))
            --length;
    }
    // Only blanks were given and they would have ended the line, or nothing was given: the call
    // becomes a deletion, and its end is the start of the range.
    if (length == 0) {
        if (!DeleteColumns(line, firstColumn, lastColumn)) return false;
        if (endLine) *endLine = line;
        if (endColumn) *endColumn = firstColumn;
        return true;
    }

    // The order in the text becomes padding, new bytes, tail blanks, old bytes. Each step moves at
    // to the end of what was written, so at finally points to the first old byte.
    uint64_t at = first;
    if (lead != 0 && !PadWithBlanks(s1, lead, &at)) return false;
    if (!Insert(at, bytes, length)) return false;
    at += length;
    const uint64_t textEnd = at;
    if (tail != 0 && !InsertRepeated(at, ' ', tail, false)) return false;
    at += tail;
    // last and first were both taken before the insertions. These shifted the old bytes as one
    // run, so the difference is still their exact length.
    if (!Delete(at, last - first)) return false;
    // textEnd lies in front of the deleted bytes and so is still valid after the deletion. The
    // tail blanks are not part of the reported end.
    if (endLine || endColumn) {
        uint64_t l = line, c = firstColumn;
        OffsetToPosition(textEnd, &l, &c);
        if (endLine) *endLine = l;
        if (endColumn) *endColumn = c;
    }
    return true;
}

// Replaces one column, whatever unit covers it. For a wide character over columns 4 and 5,
// overwriting column 4 gives ch and one blank, so later text stays put. kNoLine is refused before
// column + 1 is formed.
bool _TEXTSTREAM::OverwriteChar(uint64_t line, uint64_t column, char ch) {
    if (column == kNoLine) return false;
    return ReplaceColumns(line, column, column + 1, &ch, 1, nullptr, nullptr);
}

// The number of columns the bytes take on screen. Outside UTF-8 each byte is one column; in UTF-8
// the widths of the decoded units are added, so a character of three bytes and width 2 counts 2.
uint64_t _TEXTSTREAM::CellsOf(const char* bytes, uint64_t length) {
    if (!IsUtf8()) return length;
    uint64_t cells = 0;
    bool afterBase = false;
    for (uint64_t i = 0; i < length;) {
        Unit u =
            DecodeUnit(reinterpret_cast<const unsigned char*>(bytes) + i, length - i, afterBase);
        cells += u.width;
        i += u.length;
        // A zero-width unit after a base leaves the flag set, so several marks in a row still
        // attach to the same base. Any other unit decides anew whether marks may follow it.
        if (u.width != 0 || !afterBase) afterBase = u.base;
    }
    return cells;
}

bool _TEXTSTREAM::OverwriteText(uint64_t line, uint64_t column, const char* bytes,
                                uint64_t length) {
    if (column == kNoLine || !bytes || length == 0) return false;
    uint64_t width = CellsOf(bytes, length);
    // Text made of marks alone has no width of its own. It replaces one column then, since a range
    // of no columns would turn the overwrite into an insertion.
    if (width == 0) width = 1;
    return ReplaceColumns(line, column, SaturatingAdd(column, width), bytes, length, nullptr,
                          nullptr);
}

bool _TEXTSTREAM::OverwriteCharInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                        char ch) {
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return OverwriteChar(line, column, ch); });
}

// ---- deletion -------------------------------------------------------------------------------

bool _TEXTSTREAM::DeleteRange(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                              uint64_t lastColumn) {
    // firstLine is examined completely before UnitAt loads lastLine, because displayLength and
    // trailingBlankColumns describe one line at a time. blankEnds records whether the part kept in
    // front of the cut ends in a blank.
    uint64_t startOffset = 0, s1 = 0, w1 = 0;
    if (!ColumnToOffset(firstLine, firstColumn, false, &startOffset, &s1, &w1)) return false;
    uint64_t lead = firstColumn - s1;
    bool blankEnds = lead != 0 || (firstColumn > 0 && CharAt(firstLine, firstColumn - 1) == ' ');

    uint64_t endOffset = 0, s2 = 0, w2 = 0, b2 = 0;
    if (!UnitAt(lastLine, lastColumn, false, &endOffset, &s2, &w2, &b2)) return false;
    // After the deletion the end of lastLine becomes the end of firstLine. It needs stripping if
    // trailing blanks survive behind the cut, or if the cut reaches the content's end and a blank
    // in front of it becomes the last thing on the line.
    uint64_t lastContentEnd = displayLength - trailingBlankColumns;
    bool stripFirst = (trailingBlankColumns > 0 && lastColumn < displayLength) ||
                      (lastColumn >= lastContentEnd && blankEnds);

    uint64_t tail = 0;
    // A unit split at the range's end is deleted whole, and its columns behind the range return as
    // blanks: a tab over 4 to 7 with lastColumn 6 leaves a tail of 2.
    if (w2 != 0 && s2 < lastColumn) {
        tail = s2 + w2 - lastColumn;
        endOffset += b2;
    }
    // No bytes lie in the range, for example when it is wholly past the line's end. Returning here
    // keeps padding from being added to a line that loses nothing.
    if (endOffset <= startOffset) return true;

    // Padding goes in front of the split unit, so both ends move by the bytes it took. A one-byte
    // tab at offset 10 over columns 4 to 7, with columns 5 to 7 deleted (lastColumn 7), has lead 1
    // and tail 1: one byte of padding moves the range from 10..11 to 11..12, the tab goes, and one
    // blank follows.
    if (lead != 0) {
        uint64_t before = startOffset;
        if (!PadWithBlanks(s1, lead, &startOffset)) return false;
        endOffset += startOffset - before;
    }
    if (!Delete(startOffset, endOffset - startOffset)) return false;
    if (tail != 0 && !InsertRepeated(startOffset, ' ', tail, false)) return false;
    if (stripFirst && !StripTrailingBlanks(firstLine)) return false;
    return true;
}

bool _TEXTSTREAM::DeleteColumns(uint64_t line, uint64_t firstColumn, uint64_t lastColumn) {
    return DeleteRange(line, firstColumn, line, lastColumn);
}

bool _TEXTSTREAM::DeleteColumnBlock(uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                                    uint64_t lastColumn) {
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return DeleteColumns(line, firstColumn, lastColumn); });
}

// Removes whole lines with their line feeds; a lastLine past the end means up to the end of the
// text. When the last line is among them, the line feed in front of firstLine stays.
bool _TEXTSTREAM::DeleteLines(uint64_t firstLine, uint64_t lastLine) {
    uint64_t count = LineCount();
    if (firstLine >= count) return false;
    if (lastLine < firstLine) return true;
    if (!LoadLine(firstLine, false)) return false;
    // Copied at once, because loading the line after the range overwrites lineStart.
    uint64_t start = lineStart;
    uint64_t end = GetLength();
    if (lastLine < count - 1) {
        if (!LoadLine(lastLine + 1, false)) return false;
        end = lineStart;
    }
    return Delete(start, end - start);
}

bool _TEXTSTREAM::DeleteChar(uint64_t line, uint64_t column) {
    if (!LoadLine(line, false)) return false;
    uint64_t next = SaturatingAdd(column, 1);
    // Within the expanded prefix the next column is where the tab or character ends. With column
    // in the middle of a tab, the range runs from there to the tab's end, and DeleteRange keeps
    // the part before it as blanks.
    if (column < expandedColumns) {
        next = PrefixByteEnd(column);
    } else if (IsUtf8() && column < displayLength) {
        // The whole character, marks and both columns of a wide one.
        uint64_t offset = 0, start = 0, width = 0, bytes = 0;
        if (!UnitAt(line, column, false, &offset, &start, &width, &bytes)) return false;
        // A unit without width still counts as one column, so that the range is not empty and its
        // bytes really go.
        next = start + (width > 1 ? width : 1);
    }
    return DeleteColumns(line, column, next);
}

bool _TEXTSTREAM::BackspaceChar(uint64_t line, uint64_t column, uint64_t* newColumn) {
    if (!LoadLine(line, false)) return false;
    // At column 0 there is nothing to remove on this line; it is not joined to the one above, and
    // the call still succeeds.
    if (column == 0) {
        if (newColumn) *newColumn = 0;
        return true;
    }
    uint64_t c = column - 1;
    // A tab counts as one character. With a tab over columns 4 to 7, column 8 removes it whole and
    // reports 4. From column 6 the range is 4 to 6, and DeleteRange leaves blanks for the two
    // columns behind it.
    if (c < expandedColumns && PrefixByteIsTab(c)) {
        c = PrefixByteStart(c);
    } else if (IsUtf8() && c < displayLength) {
        uint64_t offset = 0, width = 0, bytes = 0;
        if (!UnitAt(line, column - 1, false, &offset, &c, &width, &bytes)) return false;
    }
    if (!DeleteColumns(line, c, column)) return false;
    if (newColumn) *newColumn = c;
    return true;
}

bool _TEXTSTREAM::BlankCharBefore(uint64_t line, uint64_t column, uint64_t* newColumn) {
    if (!LoadLine(line, false)) return false;
    if (column == 0) {
        if (newColumn) *newColumn = 0;
        return true;
    }
    // The length is kept from before the deletion, which shortens the line. Past the old end there
    // is nothing to cover, so no blanks are added and just the reported column moves back.
    uint64_t length = displayLength;
    // A wide character before the column becomes blanks whole, never half of its bytes.
    uint64_t start = CharacterColumn(line, column - 1, 0);
    if (!DeleteColumns(line, start, column)) return false;
    // Puts back as many blanks as columns were taken, so later text does not move. At the end of
    // the line InsertAt may leave them out under stripTrailingSpace.
    if (start < length && !InsertByte(line, start, ' ', column - start)) return false;
    if (newColumn) *newColumn = start;
    return true;
}

// The column named is the one blanked, while BlankCharBefore works on the one before its argument;
// hence column + 1, with kNoLine refused first.
bool _TEXTSTREAM::BlankColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine) {
    if (column == kNoLine) return false;
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return BlankCharBefore(line, column + 1, nullptr); });
}

// ---- lines ----------------------------------------------------------------------------------

bool _TEXTSTREAM::SplitLine(uint64_t line, uint64_t column, uint64_t* newColumn) {
    if (!LoadLine(line, false)) return false;
    uint64_t length = displayLength;
    uint64_t trailing = trailingBlankColumns;
    uint64_t contentEnd = length - trailing;
    // The new line takes the old indentation, but never more than column: with an indent of 4, a
    // split at 10 gives 4 and a split at 2 gives 2. A line of blanks alone has no indentation to
    // copy and uses column itself.
    uint64_t indent =
        length == trailing ? column : (column < indentColumns ? column : indentColumns);
    // A split behind the content is moved back to its end, so the line feed follows the text
    // directly. spaceBefore is read now because the insertion changes the line.
    uint64_t split = column < contentEnd ? column : contentEnd;
    bool spaceBefore = split > 0 && CharAt(line, split - 1) == ' ';

    if (!InsertBytes(line, split, lineFeed, lineFeedLength)) return false;
    // Indentation is written when text moves to the new line. Otherwise that line has no content,
    // and the indent is given through newColumn as a position only.
    if (column < contentEnd) {
        if (!LoadLine(line + 1, false)) return false;
        uint64_t at = lineStart;
        if (!PadWithBlanks(0, indent, &at)) return false;
    }
    // Blanks that ended the old line may now end the new one, and a space just before the split
    // now ends the old one, so each line is stripped for its own reason.
    if (trailing > 0 && !StripTrailingBlanks(line + 1)) return false;
    if (spaceBefore && !StripTrailingBlanks(line)) return false;
    if (newColumn) *newColumn = indent;
    return true;
}

bool _TEXTSTREAM::JoinLines(uint64_t line, uint64_t column, uint64_t nextColumn) {
    uint64_t count = LineCount();
    // The last line has nothing to join: this succeeds without a change, while a line past the end
    // fails.
    if (line >= count) return false;
    if (line == count - 1) return true;
    if (!LoadLine(line, false)) return false;
    uint64_t contentEnd = displayLength - trailingBlankColumns;
    // The deletion starts no earlier than the content's end and stops no later than the next
    // line's indentation, so text is not lost on either side. For "ab" and two blanks above "cd"
    // indented by 4, column 3 and nextColumn 4 give "ab cd". contentEnd is taken before LineIndent
    // looks at the other line.
    uint64_t first = column > contentEnd ? column : contentEnd;
    uint64_t indent = LineIndent(line + 1);
    uint64_t last = nextColumn < indent ? nextColumn : indent;
    return DeleteRange(line, first, line + 1, last);
}

// ---- tabs and indentation -------------------------------------------------------------------

bool _TEXTSTREAM::InsertTab(uint64_t line, uint64_t column, uint64_t* newColumn) {
    // The next stop is strictly to the right: with tabSize 4, column 5 gives 8 and column 8 gives
    // 12. A sum that wrapped is smaller than column and is refused.
    uint64_t stop = column + (tabSize - column % tabSize);
    if (stop < column) return false;
    // The prefix expands a tab only while its column plus the tab size stays below 256;
    // further on a tab shows one column wide, so spaces reach the stop there.
    bool hardTab = useHardTabs && column < kPrefixLimit - tabSize;
    bool ok =
        hardTab ? InsertByte(line, column, '\t', 1) : InsertByte(line, column, ' ', stop - column);
    if (!ok) return false;
    // The stop is reported even when InsertAt stored nothing because the blanks would have ended
    // the line; the column then lies in virtual space.
    if (newColumn) *newColumn = stop;
    return true;
}

bool _TEXTSTREAM::InsertTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                    uint64_t* newColumn) {
    // Every line is given the same column and thus reaches the same stop. The starting value is
    // what an empty range reports.
    uint64_t stop = column;
    bool ok = ForEachLine(this, firstLine, lastLine,
                          [&](uint64_t line) { return InsertTab(line, column, &stop); });
    if (newColumn) *newColumn = stop;
    return ok;
}

bool _TEXTSTREAM::IndentLines(uint64_t firstLine, uint64_t lastLine) {
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return InsertTab(line, 0, nullptr); });
}

bool _TEXTSTREAM::BackTab(uint64_t line, uint64_t column, uint64_t* newColumn) {
    // The nearest stop to the left, always short of column unless that is 0: with tabSize 4,
    // columns 5 to 8 all give 4.
    uint64_t target = column == 0 ? 0 : column - ((column - 1) % tabSize) - 1;
    if (!LoadLine(line, false)) return false;
    uint64_t length = displayLength;
    // Past the line's end there are no bytes to delete, so the walk begins at the end of the line,
    // or at the target if that is past the end too. For length 6, column 8 and tabSize 4, the
    // target is 4 and start is 6.
    uint64_t start = column > length ? (target > length ? target : length) : column;
    uint64_t reached = target;
    if (column < length || target < length) {
        uint64_t c = start;
        // Walks left over blanks and stops behind the first other character, so text is not
        // deleted even if the stop is not reached. Prefix tabs show as spaces in columnText;
        // behind the prefix, outside UTF-8, a column is one byte and a tab there has to be tested
        // for itself.
        while (c > target) {
            uint64_t left = c - 1;
            bool blank;
            if (left < expandedColumns) {
                blank = columnText[left] == ' ';
            } else if (IsUtf8()) {
                blank = CharAt(line, left) == ' ';
            } else {
                unsigned char byte = ReadByte(lineStart + expandedBytes + (left - expandedColumns));
                blank = byte == ' ' || byte == '\t';
            }
            if (!blank) break;
            c = left;
        }
        if (c < start && !DeleteColumns(line, c, start)) return false;
        reached = c;
    }
    if (newColumn) *newColumn = reached;
    return true;
}

bool _TEXTSTREAM::BackTabInColumn(uint64_t firstLine, uint64_t column, uint64_t lastLine,
                                  uint64_t* newColumn) {
    // Lines can stop at different columns, and the leftmost is reported. If no line is handled,
    // kNoLine is what the caller receives.
    uint64_t smallest = kNoLine;
    bool ok = ForEachLine(this, firstLine, lastLine, [&](uint64_t line) {
        uint64_t reached = 0;
        if (!BackTab(line, column, &reached)) return false;
        if (reached < smallest) smallest = reached;
        return true;
    });
    if (newColumn) *newColumn = smallest;
    return ok;
}

bool _TEXTSTREAM::UnindentLine(uint64_t line) {
    if (!LoadLine(line, false)) return false;
    uint64_t c = 0;
    // Steps over a leading tab as a whole, so a tab that follows two spaces goes with them in one
    // step. The walk ends at tabSize columns or at the first character that is not blank.
    while (c < expandedColumns && c < tabSize && columnText[c] == ' ')
        c = PrefixByteIsTab(c) ? PrefixByteEnd(c) : c + 1;
    // The prefix ended before tabSize columns were found, so the count goes on in the bytes behind
    // it, one column per space and never beyond the line's own bytes.
    if (c == expandedColumns) {
        uint64_t at = lineStart + expandedBytes;
        uint64_t lineEnd = lineStart + lineBytes;
        while (c < tabSize && at < lineEnd && ReadByte(at) == ' ') {
            ++c;
            ++at;
        }
    }
    if (c == 0) return true;
    return DeleteColumns(line, 0, c);
}

bool _TEXTSTREAM::UnindentLines(uint64_t firstLine, uint64_t lastLine) {
    return ForEachLine(this, firstLine, lastLine,
                       [&](uint64_t line) { return UnindentLine(line); });
}

// ---- the clipboard --------------------------------------------------------------------------

uint64_t _TEXTSTREAM::CopyPrefixColumns(uint64_t firstColumn, uint64_t endColumn) {
    // columnText already holds one byte per column with tabs expanded, so the columns can be
    // copied as they are. In both branches the result lies in scratch and must be written to a
    // clip before scratch is filled again.
    if (!IsUtf8()) {
        std::memcpy(scratch, columnText + firstColumn, endColumn - firstColumn);
        return endColumn - firstColumn;
    }
    // A tab's columns are the blanks it shows; a character is its bytes, and the part of a
    // wide one the range cuts off is a blank for each of its columns inside.
    uint64_t n = 0;
    for (uint64_t c = firstColumn; c < endColumn;) {
        uint64_t start = PrefixByteStart(c);
        uint64_t end = PrefixByteEnd(c);
        if (PrefixByteIsTab(c) || start < c || end > endColumn) {
            uint64_t stop = end < endColumn ? end : endColumn;
            for (; c < stop; ++c)
                scratch[n++] = ' ';
            continue;
        }
        uint64_t bytes = PrefixUnitBytes(c);
        std::memcpy(scratch + n, windowBytes + columnToByte[c], bytes);
        n += bytes;
        c = end;
    }
    return n;
}

// Builds the text from five parts in order: expanded prefix, leading blanks, document bytes,
// trailing blanks, suffix. With measured set it stops at their total size. With a clip given it
// writes at clipOffset and leaves committing to the caller; without one it opens or creates a clip
// and commits it itself.
bool _TEXTSTREAM::CopyRange(bool append, CLIP* clip, uint32_t kind, uint64_t clipOffset,
                            uint64_t firstLine, uint64_t firstColumn, uint64_t lastLine,
                            uint64_t lastColumn, bool columnMode, const char* suffix,
                            uint64_t* measured) {
    uint64_t o1 = 0, s1 = 0, w1 = 0, b1 = 0;
    if (!UnitAt(firstLine, firstColumn, false, &o1, &s1, &w1, &b1)) return false;
    bool sameLine = firstLine == lastLine;
    uint64_t first = firstColumn;
    uint64_t prefixLength = 0;
    // A tab in the prefix can span several columns, while the tabsToSpaces conversion of
    // WriteFromStream makes one space of it. So a column copy takes these columns as displayed and
    // lets the byte copy begin behind them.
    if (columnMode && firstColumn < expandedColumns) {
        uint64_t prefixEnd = expandedColumns;
        if (sameLine && lastColumn < prefixEnd) prefixEnd = lastColumn;
        if (prefixEnd > firstColumn) {
            prefixLength = CopyPrefixColumns(firstColumn, prefixEnd);
            first = prefixEnd;
            if (!UnitAt(firstLine, first, false, &o1, &s1, &w1, &b1)) return false;
        }
    }
    // Kept because the lookup of the last line's end replaces displayLength.
    uint64_t firstLength = displayLength;

    uint64_t o2 = 0, s2 = 0, w2 = 0;
    if (lastLine == LineCount() && lastColumn == 0) {
        // Column 0 of the line past the last is the end of the document.
        o2 = GetLength();
        s2 = 0;
    } else if (!ColumnToOffset(lastLine, lastColumn, false, &o2, &s2, &w2)) {
        return false;
    }

    uint64_t lead = 0, trailing = 0, from = o1, to = o1;
    bool empty = lastLine < firstLine || (sameLine && lastColumn <= first);
    if (empty) {
        // nothing but the suffix
    } else if (sameLine && (first >= firstLength || (o1 == o2 && w1 != 0))) {
        lead = lastColumn - first;
    } else {
        // A tab or wide character cut at the start is replaced by blanks for its remaining
        // columns: with a tab over 4 to 7 and first at 6, lead is 2 and copying begins after the
        // tab.
        if (w1 != 0 && s1 < first) {
            lead = s1 + w1 - first;
            from = o1 + b1;
        }
        to = o2 > from ? o2 : from;
        // Fills up to lastColumn when that lies inside a unit or past the line's end, which makes
        // the copied text reach the full width asked for.
        trailing = lastColumn - s2;
    }
    uint64_t suffixLength = suffix ? std::strlen(suffix) : 0;
    uint64_t size = prefixLength + lead + (to - from) + trailing + suffixLength;
    // Measuring leaves through the same calculation that the writing uses, so the two agree as
    // long as the text does not change between them. No clip is touched.
    if (measured) {
        *measured = size;
        return true;
    }

    Ref<CLIP> own;
    if (!clip) {
        if (append) {
            // With no text on the clipboard, appending falls through to creating a new one.
            // Otherwise the old text's kind decides: lines and column blocks become lines,
            // everything else a stream, and the kind argument has no say.
            own = Adopt(OpenClip());
            if (own) {
                uint32_t oldKind = own->GetKind();
                uint32_t newKind =
                    oldKind == kClipLines || oldKind == kClipColumn ? kClipLines : kClipStream;
                uint64_t oldSize = own->GetSize();
                if (!own->Reopen(SaturatingAdd(oldSize, size), newKind, 0)) return false;
                clipOffset = oldSize;
            }
        }
        if (!own) {
            own = Adopt(CreateClip(size, kind, 0));
            if (!own) return false;
            clipOffset = 0;
        }
        clip = own.get();
        clip->SetEncoding(encoding);
    }

    bool ok = true;
    // at advances by the planned sizes whether or not a write succeeded; after a failure ok keeps
    // the later writes from running.
    uint64_t at = clipOffset;
    if (ok && prefixLength) ok = clip->Write(at, scratch, prefixLength);
    at += prefixLength;
    if (ok && lead) ok = clip->Fill(at, ' ', lead);
    at += lead;
    if (ok && to > from) ok = clip->WriteFromStream(at, this, from, to - from, columnMode);
    at += to - from;
    if (ok && trailing) ok = clip->Fill(at, ' ', trailing);
    at += trailing;
    if (ok && suffixLength) ok = clip->Write(at, suffix, suffixLength);

    // A clip passed in is still being filled by its caller, row by row, so it is neither committed
    // nor closed here.
    if (own) {
        if (ok) ok = own->Commit();
        own->Close();
    }
    return ok;
}

bool _TEXTSTREAM::CopyStream(bool append, uint64_t firstLine, uint64_t firstColumn,
                             uint64_t lastLine, uint64_t lastColumn) {
    return CopyRange(append, nullptr, kClipStream, 0, firstLine, firstColumn, lastLine, lastColumn,
                     false, nullptr);
}

bool _TEXTSTREAM::CopyLines(bool append, uint64_t firstLine, uint64_t lastLine) {
    uint64_t count = LineCount();
    if (firstLine >= count || lastLine < firstLine) return false;
    // The last line has no line feed of its own, so it is copied to its end and the document's
    // line feed is appended. In both forms the copied text therefore ends in a line feed, which
    // Paste relies on when it reports the end line.
    if (lastLine >= count - 1)
        return CopyRange(append, nullptr, kClipLines, 0, firstLine, 0, count - 1,
                         LineLength(count - 1), false, lineFeed);
    return CopyRange(append, nullptr, kClipLines, 0, firstLine, 0, lastLine + 1, 0, false, nullptr);
}

bool _TEXTSTREAM::CopyColumn(bool append, uint64_t firstLine, uint64_t firstColumn,
                             uint64_t lastLine, uint64_t lastColumn) {
    if (lastColumn < firstColumn || lastLine < firstLine || lastLine >= LineCount()) return false;
    uint64_t width = lastColumn - firstColumn;
    uint64_t rows = lastLine - firstLine + 1;
    uint64_t rowSize = SaturatingAdd(width, 2);
    // Tested by division because the product could wrap. A width of 10 over 3 rows gives 3 * 12 =
    // 36. The value kMaxClip + 1 stands for too large and also skips the measuring of rows.
    uint64_t size = rows > kMaxClip / rowSize ? kMaxClip + 1 : rows * rowSize;
    // In UTF-8 a row's bytes are not its columns: the rows are measured first, and each is
    // written after the one before (ending in its CR LF as every row does).
    std::vector<uint64_t> rowStarts;
    if (IsUtf8() && size <= kMaxClip) {
        rowStarts.reserve(rows + 1);
        size = 0;
        for (uint64_t line = firstLine; line <= lastLine; ++line) {
            rowStarts.push_back(size);
            uint64_t bytes = 0;
            if (!CopyRange(false, nullptr, kClipColumn, 0, line, firstColumn, line, lastColumn,
                           true, "\r\n", &bytes))
                return false;
            size = SaturatingAdd(size, bytes);
        }
    }

    Ref<CLIP> clip;
    uint64_t offset = 0;
    if (append) {
        clip = Adopt(OpenClip());
        if (clip) {
            uint32_t oldKind = clip->GetKind();
            uint32_t kind = kClipStream;
            uint32_t clipWidth = 0;
            // The text stays a column block only if both blocks have the same width. Otherwise a
            // block or lines become lines and anything else a stream, both with width 0.
            if (oldKind == kClipColumn && clip->GetWidth() == width) {
                kind = kClipColumn;
                clipWidth = static_cast<uint32_t>(width);
            } else if (oldKind == kClipColumn || oldKind == kClipLines) {
                kind = kClipLines;
            }
            offset = clip->GetSize();
            if (!clip->Reopen(SaturatingAdd(offset, size), kind, clipWidth)) return false;
        }
    }
    if (!clip) {
        // The record holds the width in 32 bits. Appending needs no such test, as its width is
        // kept only when equal to the one already recorded.
        if (width > kMaxClip) {
            ReportLowMemory("editor\\clipbrdw 357");
            return false;
        }
        clip = Adopt(CreateClip(size, kClipColumn, static_cast<uint32_t>(width)));
        if (!clip) return false;
        offset = 0;
    }
    clip->SetEncoding(encoding);
    bool ok = ForEachLine(this, firstLine, lastLine, [&](uint64_t line) {
        // Rows of fixed size are found by multiplication: behind 36 old bytes, row 2 of width 10
        // starts at 36 + 2 * 12 = 60. Measured rows take their start from rowStarts.
        uint64_t at = offset + (rowStarts.empty() ? (line - firstLine) * rowSize
                                                  : rowStarts[line - firstLine]);
        return CopyRange(false, clip.get(), kClipColumn, at, line, firstColumn, line, lastColumn,
                         true, "\r\n");
    });
    // One commit after all rows: a failed or cancelled copy never puts its partial block on the
    // clipboard.
    if (ok) ok = clip->Commit();
    clip->Close();
    return ok;
}

namespace {

// A cut: the copy, then (only when it succeeded) the deletion, as two steps of progress.
template <typename Copy, typename Remove> bool Cut(Copy copy, Remove remove) {
    uint32_t level = BeginProgress(2);
    bool ok = copy();
    SetProgress(level, 1);
    if (ok) ok = remove();
    SetProgress(level, 2);
    EndProgress(level);
    return ok;
}

} // namespace

bool _TEXTSTREAM::CutStream(bool append, uint64_t firstLine, uint64_t firstColumn,
                            uint64_t lastLine, uint64_t lastColumn) {
    return Cut([&] { return CopyStream(append, firstLine, firstColumn, lastLine, lastColumn); },
               [&] {
                   // The copy accepts column 0 of the line past the last as the end of the
                   // document, but the deletion needs an existing line, so it is given the last
                   // one with a column beyond its end.
                   uint64_t count = LineCount();
                   if (lastLine == count && lastColumn == 0)
                       return DeleteRange(firstLine, firstColumn, count - 1, kNoLine);
                   return DeleteRange(firstLine, firstColumn, lastLine, lastColumn);
               });
}

bool _TEXTSTREAM::CutColumn(bool append, uint64_t firstLine, uint64_t firstColumn,
                            uint64_t lastLine, uint64_t lastColumn) {
    return Cut([&] { return CopyColumn(append, firstLine, firstColumn, lastLine, lastColumn); },
               [&] { return DeleteColumnBlock(firstLine, firstColumn, lastLine, lastColumn); });
}

bool _TEXTSTREAM::CutLines(bool append, uint64_t firstLine, uint64_t lastLine) {
    return Cut([&] { return CopyLines(append, firstLine, lastLine); },
               [&] { return DeleteLines(firstLine, lastLine); });
}

// Gives back a new clip in the document's encoding that the caller owns, or nullptr when a step
// fails. It is not committed, so the platform clipboard keeps its own text. Kind and width are
// carried over.
CLIP* _TEXTSTREAM::ConvertClip(CLIP* clip, uint64_t* convertedSize) {
    const uint64_t size = clip->GetSize();
    char* in = new (std::nothrow) char[size ? size : 1];
    if (!in) {
        ReportLowMemory("editor\\clipbrdw 357");
        return nullptr;
    }
    clip->Read(0, in, size);
    uint64_t needed = 0;
    char32_t refused = 0;
    CLIP* converted = nullptr;
    // The first call has no output buffer and just finds the size needed and whether every
    // character can be converted. The second, on the same input, fills a buffer of that size.
    if (!ConvertEncoding(clip->GetEncoding(), encoding, in, size, nullptr, 0, &needed, &refused)) {
        ReportError("Paste", "The clipboard holds characters this document's encoding cannot "
                             "hold; nothing was pasted.");
    } else if ((converted = CreateClip(needed, clip->GetKind(), clip->GetWidth()))) {
        char* out = new (std::nothrow) char[needed ? needed : 1];
        bool ok = out != nullptr;
        if (ok) {
            ConvertEncoding(clip->GetEncoding(), encoding, in, size, out, needed, &needed);
            ok = converted->Write(0, out, needed);
        }
        delete[] out;
        if (!ok) {
            converted->Release();
            converted = nullptr;
            ReportLowMemory("editor\\clipbrdw 357");
        } else {
            converted->SetEncoding(encoding);
            *convertedSize = needed;
        }
    }
    delete[] in;
    return converted;
}

bool _TEXTSTREAM::PasteRows(CLIP* clip, uint64_t size, uint64_t line, uint64_t column,
                            uint64_t* lastLine, uint64_t* lastColumn) {
    // Each row ends in CR LF; its bytes go in at the column, whatever their number.
    const uint64_t width = clip->GetWidth();
    uint64_t rows = 0;
    uint32_t level = BeginProgress(size);
    bool ok = true;
    char piece[4096];
    for (uint64_t at = 0; at < size && ok;) {
        if (IsCancelled()) {
            ok = false;
            break;
        }
        // The row's end: the first CR LF from at (the clip's end when there is none).
        uint64_t end = size, next = size;
        for (uint64_t look = at; look < size;) {
            // Successive pieces overlap by one byte, so a CR LF across their border is found: with
            // CR at byte 4095 and LF at 4096, the second piece starts at 4095 and sees both. A
            // piece of a single byte occurs only at the clip's end, where the loop stops before
            // the step of n - 1 could be 0.
            uint64_t n = size - look < sizeof piece ? size - look : sizeof piece;
            clip->Read(look, piece, n);
            const char* hit = nullptr;
            for (uint64_t i = 0; i + 1 < n; ++i) {
                if (piece[i] == '\r' && piece[i + 1] == '\n') {
                    hit = piece + i;
                    break;
                }
            }
            if (hit) {
                end = look + static_cast<uint64_t>(hit - piece);
                next = end + 2;
                break;
            }
            if (look + n >= size) break;
            look += n - 1;
        }
        Source source{Source::kClipPiece};
        source.clip = clip;
        source.clipOffset = at;
        source.length = end - at;
        // The row goes in without its CR LF. A document line shorter than column is padded, and a
        // row just past the last line adds one.
        ok = InsertAt(line + rows, column, source, nullptr);
        ++rows;
        at = next;
        SetProgress(level, at);
    }
    EndProgress(level);
    // Cancelled before the first row: the outputs stay unset, and line + rows - 1 is not formed
    // from 0 rows.
    if (rows == 0) return false;
    *lastLine = line + rows - 1;
    *lastColumn = SaturatingAdd(column, width);
    return ok;
}

bool _TEXTSTREAM::Paste(uint64_t line, uint64_t column, uint64_t* endLine, uint64_t* endColumn,
                        uint32_t* kindOut) {
    if (line >= LineCount()) return false;
    Ref<CLIP> clip = Adopt(OpenClip());
    if (!clip) return false;
    uint64_t size = clip->GetSize();
    if (!SameEncoding(clip->GetEncoding(), encoding)) {
        // ConvertClip finishes reading the old clip before reset lets it go. Its size comes back
        // separately because GetSize answers 0 for a text that has not been committed.
        clip.reset(ConvertClip(clip.get(), &size));
        if (!clip) return false;
    }
    bool ok = false;
    uint64_t lastLine = line, lastColumn = column;
    uint32_t kind = clip->GetKind();
    if (kind == 0) kind = kClipStream;
    if (size == 0) {
        ok = false;
    } else if (kind == kClipStream || kind == kClipLines) {
        // Whole lines go in above the given line, wherever the column was.
        if (kind == kClipLines) column = 0;
        Source source{Source::kClipWhole};
        source.clip = clip.get();
        source.length = size;
        InsertEnd end;
        ok = InsertAt(line, column, source, &end);
        lastLine = end.line;
        lastColumn = end.column;
        if (kind == kClipLines && lastColumn == 0 && lastLine > line) --lastLine;
    } else if (kind == kClipColumn && IsUtf8()) {
        ok = PasteRows(clip.get(), size, line, column, &lastLine, &lastColumn);
    } else if (kind == kClipColumn) {
        // Here rows have a fixed size, the width plus CR LF, so 36 bytes of width 10 are 3 rows,
        // each found by multiplication. Bytes after the last full row are ignored, and a text
        // shorter than one row fails.
        uint64_t width = clip->GetWidth();
        uint64_t rowSize = width + 2;
        uint64_t rows = size / rowSize;
        if (rows > 0) {
            lastLine = line + rows - 1;
            lastColumn = SaturatingAdd(column, width);
            uint32_t level = BeginProgress(rows);
            ok = true;
            for (uint64_t r = 0; r < rows && ok; ++r) {
                if (IsCancelled()) {
                    ok = false;
                    break;
                }
                Source source{Source::kClipPiece};
                source.clip = clip.get();
                source.clipOffset = r * rowSize;
                source.length = width;
                ok = InsertAt(line + r, column, source, nullptr);
                SetProgress(level, r + 1);
            }
            EndProgress(level);
        }
    }
    // After a failure or cancel the outputs keep the caller's values, while rows already inserted
    // remain in the text.
    if (!ok) return false;
    if (endLine) *endLine = lastLine;
    if (endColumn) *endColumn = lastColumn;
    if (kindOut) *kindOut = kind;
    return true;
}

} // namespace varn
