// The text stream's line geometry: lines and terminators, tab expansion and the 256-column
// prefix, virtual space, trailing blanks and indentation, reading display columns with
// markers, word boundaries, settings and change notification.
#include "text/textstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/texts.h"

namespace varn {
namespace {

using varn_test::Settings;

// Adds nothing to the fixture and just gives these tests a suite of their own; text, impl(), Load,
// Bytes and Row all come from the base class.
class TextCore : public varn_test::TextFixture {};

TEST_F(TextCore, LinesAndTerminators) {
    struct Case {
        std::string bytes;
        std::vector<uint64_t> lengths;
        // The expected terminator of each line, with nullptr for the last line, which has none.
        std::vector<const char*> names;
    };
    const std::vector<Case> cases = {
        {"", {0}, {nullptr}},
        {"a\r\nb", {1, 1}, {"rn", nullptr}},
        {"a\rb\n", {3, 0}, {"n", nullptr}},
        {"\n\r\n", {0, 0, 0}, {"n", "rn", nullptr}},
        {"x\r", {2}, {nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // With stripping on, LineLength leaves trailing blanks out; it is off here so that the
        // lengths depend on the terminators alone.
        Load(c.bytes, {{"StripTrailingSpace", "0"}});
        ASSERT_EQ(text->LineCount(), c.lengths.size());
        for (uint64_t line = 0; line < c.lengths.size(); ++line) {
            EXPECT_EQ(text->LineLength(line), c.lengths[line]) << "line " << line;
            const char* name = text->LineFeedName(line);
            if (c.names[line]) {
                EXPECT_STREQ(name, c.names[line]) << "line " << line;
            } else {
                EXPECT_EQ(name, nullptr) << "line " << line;
            }
        }
        // Asking for the line just past the last is allowed and gives length 0 and no terminator.
        EXPECT_EQ(text->LineLength(c.lengths.size()), 0u);
        EXPECT_EQ(text->LineFeedName(c.lengths.size()), nullptr);
    }
}

// With tab stops every 4 columns the tab covers columns 0 to 3 and the x stands at column 4, so
// two bytes make 5 columns.
TEST_F(TextCore, TabsConvertToOffsets) {
    Load("\tx");
    _TEXTSTREAM* t = impl();
    EXPECT_EQ(text->LineLength(0), 5u);
    struct Case {
        // The column asked for, then the three results: the byte offset of the character covering
        // it, that character's first column and its width. Width is 4 for this tab but 0 for the x
        // and for the line's end. Column 2 gives offset 0, start 0, width 4; column 10 lies past
        // the end and gives offset 2, start 5, width 0.
        uint64_t column, offset, start, width;
    };
    const Case cases[] = {
        {0, 0, 0, 4}, {2, 0, 0, 4}, {3, 0, 0, 4}, {4, 1, 4, 0}, {5, 2, 5, 0}, {10, 2, 5, 0},
    };
    for (const Case& c : cases) {
        // No expected value is 99, so a result that ColumnToOffset leaves unwritten shows up as a
        // mismatch.
        uint64_t offset = 99, start = 99, width = 99;
        ASSERT_TRUE(t->ColumnToOffset(0, c.column, false, &offset, &start, &width));
        EXPECT_EQ(offset, c.offset) << "column " << c.column;
        EXPECT_EQ(start, c.start) << "column " << c.column;
        EXPECT_EQ(width, c.width) << "column " << c.column;
    }
    uint64_t line = 9, column = 9;
    text->OffsetToPosition(1, &line, &column);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 4u);
    text->OffsetToPosition(99, &line, &column);
    EXPECT_EQ(column, 5u) << "beyond the end is the end of the last line";
}

// A tab expands only if the stop it reaches is below column 256. After 10 letters it runs from
// column 10 to 12, which puts y at 12 and z at 13 and makes the length 14. After 251 letters it
// reaches 252 and expands; after 252 it would reach 256 and does not.
TEST_F(TextCore, PrefixStopsBelow256Columns) {
    struct Case {
        uint64_t letters;
        uint64_t length; // display length of letters, tab, "yz"
        uint64_t zColumn;
    };
    // 251 letters: the tab expands to one column; 252: it stays one column unexpanded, and so
    // does every later tab.
    const Case cases[] = {{251, 254, 253}, {252, 255, 254}, {10, 14, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        Load(std::string(c.letters, 'a') + "\tyz");
        EXPECT_EQ(text->LineLength(0), c.length);
        EXPECT_EQ(text->CharAt(0, c.zColumn), 'z');
        EXPECT_EQ(text->CharAt(0, c.letters), ' ') << "the tab reads as a space";
    }
    // Both tabs would reach column 256, so each takes a single column: 252 letters, two tabs and
    // the q make 255 columns, with the q at 254.
    Load(std::string(252, 'a') + "\t\tq");
    EXPECT_EQ(text->LineLength(0), 255u);
    EXPECT_EQ(text->CharAt(0, 254), 'q');
    uint64_t offset = 0;
    ASSERT_TRUE(text->PositionToOffset(0, 253, &offset));
    EXPECT_EQ(offset, 253u) << "beyond the prefix columns and bytes advance together";
}

// A column past the end of a line maps to the line's end with width 0, and looking it up leaves
// the text as it was.
TEST_F(TextCore, VirtualSpaceIsTheLineEnd) {
    Load("abc\ndef");
    uint64_t offset = 0, start = 0, width = 9;
    ASSERT_TRUE(impl()->ColumnToOffset(0, 10, false, &offset, &start, &width));
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(width, 0u);
    // The largest column there is must also come out as the line's end, so the lookup must not
    // overflow on it. The same value as a line number makes the call fail.
    ASSERT_TRUE(impl()->ColumnToOffset(0, ~uint64_t{0}, false, &offset, &start, &width));
    EXPECT_EQ(offset, 3u);
    EXPECT_FALSE(impl()->ColumnToOffset(~uint64_t{0}, 0, false, &offset, &start, &width));
    EXPECT_FALSE(impl()->ColumnToOffset(3, 0, true, &offset, &start, &width))
        << "only the line just past the last can be made";
    EXPECT_EQ(Bytes(), "abc\ndef");
}

TEST_F(TextCore, TrailingBlanksAndIndent) {
    struct Case {
        std::string line;
        bool hardTabs;
        // Trailing blanks are counted twice, in display columns and in bytes, because a tab makes
        // the two differ. In "abc  \t" the blanks run from column 3 to the stop at 8, which is 5
        // columns but 3 bytes.
        uint64_t blankColumns, blankBytes, indent;
    };
    // With hard tabs on, a tab at the end of a line is not a trailing blank and shields the spaces
    // before it, so "abc  \t" counts none. Three tabs are then an indent of 12 columns, while with
    // soft tabs they are all trailing blanks and the indent is 0. In "  \t x" the tab ends at
    // column 4 and the space after it makes the indent 5.
    const Case cases[] = {
        {"abc  \t", true, 0, 0, 0}, {"abc  \t", false, 5, 3, 0},
        {"abc  ", true, 2, 2, 0},   {"abc  ", false, 2, 2, 0},
        {"\t\t\t", true, 0, 0, 12}, {"\t\t\t", false, 12, 3, 0}, // all blank: no indent
        {"  \t x", true, 0, 0, 5},  {"    ", true, 4, 4, 0},
        {"", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line) + (c.hardTabs ? " hard" : " soft"));
        Load(c.line, {{"UseHardTabs", c.hardTabs ? "1" : "0"}});
        _TEXTSTREAM* t = impl();
        ASSERT_TRUE(t->LoadLine(0, false));
        EXPECT_EQ(t->trailingBlankColumns, c.blankColumns);
        EXPECT_EQ(t->trailingBlankBytes, c.blankBytes);
        EXPECT_EQ(text->LineIndent(0), c.indent);
    }
}

// The same six bytes measure 3 columns with stripping on and 6 with it off.
TEST_F(TextCore, LineLengthFollowsStripTrailingSpace) {
    Load("abc   ", {{"StripTrailingSpace", "1"}});
    EXPECT_EQ(text->LineLength(0), 3u);
    Load("abc   ", {{"StripTrailingSpace", "0"}});
    EXPECT_EQ(text->LineLength(0), 6u);
}

TEST_F(TextCore, ReadColumnsWithMarkers) {
    // The second line's tab lies beyond the prefix (it would reach 256 columns).
    Load(std::string("a\tb  \n") + std::string(252, 'x') + "\tc ", {{"StripTrailingSpace", "0"}});
    EXPECT_EQ(Row(0), "a   b") << "without markers the trailing blanks are not read";
    EXPECT_EQ(Row(0, "><."), "a><<b..");
    EXPECT_EQ(Row(1), std::string(252, 'x') + " c");
    EXPECT_EQ(Row(1, "><."), std::string(252, 'x') + ">c.");
    // Filled with a character that the text and markers lack, so the two bytes after the requested
    // two show whether the read went beyond its count.
    char buffer[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(text->ReadColumns(0, 2, buffer, 2, "><."), 2u);
    EXPECT_EQ(std::string(buffer, 4), "<<??") << "nothing is written past count";
    // Columns 0 to 4 hold a, the tab and b. Column 5 begins the trailing blanks, which are not
    // read without markers although LineLength would count them here.
    EXPECT_EQ(text->ReadColumns(0, 5, buffer, 4, nullptr), 0u) << "at the visible end";
    // A line that does not exist yields no columns, and CharAt answers a blank for it, so neither
    // call needs the line number checked beforehand.
    EXPECT_EQ(text->ReadColumns(7, 0, buffer, 4, nullptr), 0u);
    EXPECT_EQ(text->CharAt(~uint64_t{0}, 0), ' ');
}

TEST_F(TextCore, WordBoundaries) {
    Load("abc def");
    struct Case {
        uint64_t column, left, right;
    };
    // Blanks between words are stops too: from column 4 the step left ends at 3, the end of "abc",
    // and the step right from 3 ends at 4, the start of "def". From virtual space at column 12 the
    // step left goes to the line's end at 7, while the step right stays where it is.
    const Case cases[] = {{7, 4, 7}, {4, 3, 7}, {0, 0, 3}, {3, 0, 4}, {2, 0, 3}, {12, 7, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(text->WordLeft(0, c.column), c.left) << "column " << c.column;
        EXPECT_EQ(text->WordRight(0, c.column), c.right) << "column " << c.column;
    }
    // One word of 601 characters, longer than the search reaches: from column 601 the step left
    // stops at 601 - 500 = 101, inside the word.
    Load("x" + std::string(600, 'w'));
    EXPECT_EQ(text->WordLeft(0, 601), 101u) << "looks back at most 500 columns";
    EXPECT_EQ(text->WordRight(0, 0), 500u) << "looks ahead at most 500 columns";
    EXPECT_TRUE(IsWordChar('_') && IsWordChar(0xE9) && IsWordChar('7'));
    EXPECT_FALSE(IsWordChar('-') || IsWordChar(' ') || IsWordChar('\t'));
}

TEST_F(TextCore, PadWithBlanks) {
    struct Case {
        uint64_t start, count;
        bool hardTabs;
        const char* bytes;
    };
    // From column 0, two tabs reach column 8 and two spaces complete the 10. A pad starting at
    // column 3 is all spaces even with hard tabs on, and 3 columns are too few to reach the first
    // stop at 4.
    const Case cases[] = {
        {0, 10, true, "\t\t  "},
        {3, 10, true, "          "},
        {0, 10, false, "          "},
        {0, 3, true, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Load("", {{"UseHardTabs", c.hardTabs ? "1" : "0"}});
        uint64_t offset = 0;
        ASSERT_TRUE(impl()->PadWithBlanks(c.start, c.count, &offset));
        EXPECT_EQ(Bytes(), c.bytes);
        // The offset comes back just past the blanks written, which equals their byte count
        // because the text was empty.
        EXPECT_EQ(offset, std::string(c.bytes).size());
    }
    uint64_t offset = 0;
    EXPECT_FALSE(impl()->PadWithBlanks(0, ~uint64_t{0}, &offset)) << "no endless padding";

    // Tabs go only where the prefix still expands them, so a long pad keeps its width.
    for (uint64_t size : {4, 8, 256}) {
        SCOPED_TRACE(size);
        Load("", {{"TabSize", std::to_string(size)}});
        offset = 0;
        ASSERT_TRUE(impl()->PadWithBlanks(0, 300, &offset));
        EXPECT_EQ(text->LineLength(0), 300u);
        // The first space comes after as many tabs as fit below column 256. With size 4 that is
        // 255 / 4 = 63 tabs, reaching column 252, and then 48 spaces to make 300. With size 8 it
        // is 31 tabs and 52 spaces, and with size 256 no tab at all.
        EXPECT_EQ(Bytes().find(' '), 255 / size);
        ExpectUndoRestores();
    }
}

TEST_F(TextCore, LineFeedSetting) {
    struct Case {
        std::string document, setting, lineFeed;
    };
    // The setting counts only while the document has no terminator of its own: "a\nb" keeps "\n"
    // under "dos", whereas "one line" follows "unix". The names for "\n" are accepted in either
    // case, and values such as "mac", "r" or an empty one end up as "\r\n".
    const Case cases[] = {
        {"", "UNIX", "\n"},         {"", "Unix", "\n"},    {"", "lf", "\n"},
        {"", "\\n", "\n"},          {"", "n", "\n"},       {"", "dos", "\r\n"},
        {"", "r", "\r\n"},          {"", "", "\r\n"},      {"", "mac", "\r\n"},
        {"", "\\r\\n", "\r\n"},     {"a\nb", "dos", "\n"}, {"a\r\nb", "unix", "\r\n"},
        {"one line", "unix", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document + " / " + c.setting);
        Load(c.document, {{"LineFeed", c.setting}});
        EXPECT_EQ(std::string(text->GetLineFeed()), c.lineFeed);
    }
    // With AutoLineFeed off the document's own terminator is ignored and the setting decides.
    Load("a\nb", {{"LineFeed", "dos"}, {"AutoLineFeed", "no"}});
    EXPECT_STREQ(text->GetLineFeed(), "\r\n");
}

TEST_F(TextCore, SettingsAndTheirBounds) {
    Load("\tx");
    EXPECT_EQ(text->GetTabSize(), 4u);
    EXPECT_TRUE(text->UsesHardTabs());
    EXPECT_TRUE(text->StripsTrailingSpace());
    text->LoadSettings(nullptr);
    EXPECT_STREQ(text->GetLineFeed(), "\r\n") << "defaults: the one-line file follows the default";

    // Each row holds the TabSize setting, the size in force after limiting it to 1 to 256, and the
    // display length of "\tx". At 256 the tab would end at column 256, so it stays unexpanded and
    // the length is 2, not 257.
    const std::vector<std::tuple<std::string, uint64_t, uint64_t>> cases = {
        {"0", 1, 2}, {"1000", 256, 2}, {"8", 8, 9}, {"1", 1, 2}};
    for (const auto& [setting, size, length] : cases) {
        SCOPED_TRACE(setting);
        Load("\tx", {{"TabSize", setting}, {"UseHardTabs", "no"}, {"StripTrailingSpace", "off"}});
        EXPECT_EQ(text->GetTabSize(), size);
        EXPECT_FALSE(text->UsesHardTabs());
        EXPECT_FALSE(text->StripsTrailingSpace());
        EXPECT_EQ(text->LineLength(0), length);
        uint64_t stop = 0;
        ASSERT_TRUE(text->InsertTab(0, 0, &stop));
        // The stop is the full tab size even at 256, where a tab byte in the text takes just one
        // column.
        EXPECT_EQ(stop, size);
    }
}

// The tab at byte 10 runs from column 10 to 12, two columns for one byte, so all that follows
// stands one column further than its byte offset. That is the + 1 in the length, in the place of
// the Q and in the column of offset 2 MiB; WordRight still stops after its 500 columns.
TEST_F(TextCore, LongLinesCostTheSame) {
    std::string line(3 * 1024 * 1024, 'x');
    line[2 * 1024 * 1024] = 'Q';
    line[10] = '\t';
    Load(line + "\nend");
    EXPECT_EQ(text->LineLength(0), line.size() + 1);
    EXPECT_EQ(text->CharAt(0, 2 * 1024 * 1024 + 1), 'Q');
    EXPECT_EQ(text->WordRight(0, 2 * 1024 * 1024), 2 * 1024 * 1024 + 500u);
    uint64_t l = 0, c = 0;
    text->OffsetToPosition(2 * 1024 * 1024, &l, &c);
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(c, 2 * 1024 * 1024 + 1u);
    EXPECT_EQ(text->LineLength(1), 3u);
}

// Keeps the notifications in the order they arrive, so a test can compare both their number and
// their contents.
class RecordingMonitor : public TEXTSTREAMMONITOR {
  public:
    void TextChanged(bool inserted, uint64_t offset, uint64_t length, uint64_t firstLine,
                     uint64_t lastLine) override {
        calls.push_back({inserted, offset, length, firstLine, lastLine});
    }
    struct Call {
        bool inserted;
        uint64_t offset, length, firstLine, lastLine;
        // The defaulted comparison lets EXPECT_EQ match whole calls and leaves Call an aggregate,
        // so expected values can be written as braced lists.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

TEST_F(TextCore, ChangesReachTheMonitor) {
    Load("ab\ncd\nef");
    RecordingMonitor monitor;
    text->SetMonitor(&monitor);
    EXPECT_EQ(text->LineLength(1), 2u);
    ASSERT_TRUE(text->Insert(4, "X\nY", 3));
    EXPECT_EQ(text->LineLength(1), 2u) << "the cache never outlives a change";
    EXPECT_EQ(text->LineCount(), 4u);
    // Removes "ab\n". The lines reported for a deletion are those the bytes covered before it,
    // here 0 to 1.
    ASSERT_TRUE(text->Delete(0, 3));
    using Call = RecordingMonitor::Call;
    ASSERT_EQ(monitor.calls.size(), 2u);
    EXPECT_EQ(monitor.calls[0], (Call{true, 4, 3, 1, 2}));
    EXPECT_EQ(monitor.calls[1], (Call{false, 0, 3, 0, 1}));
    // Emptied so that the count below covers the undo alone: two changes taken back give two
    // notifications.
    monitor.calls.clear();
    ExpectUndoRestores();
    EXPECT_EQ(monitor.calls.size(), 2u) << "undo is heard of too";
    // The monitor is a local object while the stream belongs to the fixture, so it has to be
    // detached before it goes out of scope.
    text->SetMonitor(nullptr);

    // A line asked for before a change is measured again after it.
    EXPECT_EQ(text->LineLength(1), 2u);
    ASSERT_TRUE(text->Insert(3, "xyz", 3));
    EXPECT_EQ(text->LineLength(1), 5u);
    ASSERT_TRUE(text->Delete(0, 1));
    EXPECT_EQ(text->LineLength(0), 1u);
}

// Hands out the bytes of a text in pieces of at most the room offered.
struct TextSource {
    std::string bytes;
    uint64_t done = 0;
    // Counted so that a test can tell a refused transfer, which never asks for bytes, from one
    // that asked and then failed.
    int calls = 0;
    // Static, so it can be passed as a plain function pointer, with the object itself travelling
    // in context. It returns the number of bytes written to room, which becomes 0 once the text is
    // used up.
    static uint64_t Fill(void* context, char* room, uint64_t size) {
        auto* t = static_cast<TextSource*>(context);
        ++t->calls;
        uint64_t n = std::min<uint64_t>(size, t->bytes.size() - t->done);
        std::memcpy(room, t->bytes.data() + t->done, n);
        t->done += n;
        return n;
    }
};

// AppendInPlace writes past the undo history, so it refuses to run while recording is on. The test
// first tries it in that state, then suspends recording around the call and checks the lines, the
// notifications and the modified flag.
TEST_F(TextCore, BulkTransfersPassTheUndoStreamOnlyWhileNothingIsRecorded) {
    Load("first\n");
    RecordingMonitor monitor;
    text->SetMonitor(&monitor);
    TextSource source{"second\nthird"};
    // Recording: the bytes would miss the history, so nothing happens.
    EXPECT_FALSE(text->AppendInPlace(4, TextSource::Fill, &source));
    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(text->LineCount(), 2u);

    text->SuspendRecording();
    // The first argument is the largest piece to ask for at a time, so the 12 bytes of the source
    // arrive as three pieces of 4.
    EXPECT_TRUE(text->AppendInPlace(4, TextSource::Fill, &source));
    text->ResumeRecording();
    EXPECT_EQ(Bytes(), "first\nsecond\nthird");
    EXPECT_EQ(text->LineCount(), 3u);
    EXPECT_EQ(text->LineLength(2), 5u) << "the line cache heard of the appends";
    using Call = RecordingMonitor::Call;
    ASSERT_EQ(monitor.calls.size(), 3u); // pieces of at most 4 bytes
    EXPECT_EQ(monitor.calls[0], (Call{true, 6, 4, 1, 1}));
    EXPECT_EQ(monitor.calls[1], (Call{true, 10, 4, 1, 2}));
    EXPECT_EQ(monitor.calls[2], (Call{true, 14, 4, 2, 2}));
    // An append made while recording is suspended does not count as a modification.
    EXPECT_FALSE(text->IsModified());

    StreamPiece pieces[4];
    // Asks for 100 bytes from offset 3 although only 15 are left; the result is cut to what
    // exists. The text may come back split over several pieces, so they are joined before
    // comparing.
    size_t count = text->MapPieces(3, 100, pieces, 4);
    std::string read;
    for (size_t i = 0; i < count; ++i)
        read.append(pieces[i].data, pieces[i].length);
    EXPECT_EQ(read, "st\nsecond\nthird");
    text->SetMonitor(nullptr);
}

TEST_F(TextCore, ClearEmptiesTextAndCache) {
    Load("abc\ndef");
    EXPECT_EQ(text->LineLength(1), 3u);
    text->Clear();
    EXPECT_EQ(text->LineCount(), 1u);
    EXPECT_EQ(text->LineLength(1), 0u);
    EXPECT_EQ(text->GetInterface("STREAMLINEFEEDINDEX"), nullptr);
    // The letters may be in upper case, and the x and the blank, which name no option, are passed
    // over. A null string means no options.
    EXPECT_EQ(ParseSearchOptions("iWx r"), kSearchIgnoreCase | kSearchWholeWords | kSearchReverse);
    EXPECT_EQ(ParseSearchOptions(nullptr), 0u);
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// ---- UTF-8 documents: cells are characters ---------------------------------------------

class Utf8Text : public varn_test::TextFixture {
  protected:
    // Every column maps to the start of the unit covering it, and every byte back to that
    // unit's first column: the mapping is consistent both ways.
    void ExpectConsistent(uint64_t line) {
        // A failing ASSERT leaves just this helper, not the test that called it, so the caller
        // carries on with its next case.
        _TEXTSTREAM* t = impl();
        uint64_t length = text->LineLength(line);
        uint64_t previousOffset = 0;
        for (uint64_t c = 0; c < length; ++c) {
            uint64_t offset = 0, start = 0, width = 0, bytes = 0;
            ASSERT_TRUE(t->UnitAt(line, c, false, &offset, &start, &width, &bytes));
            ASSERT_LE(start, c);
            // Inside the line a unit has at least one byte; a count of 0 belongs to the line's end
            // and virtual space, which this loop does not reach.
            ASSERT_GT(bytes, 0u) << "column " << c;
            ASSERT_GE(offset, previousOffset);
            previousOffset = offset;
            // Bytes in the middle of a unit map to its first column as well: all three bytes of a
            // wide character at columns 2 and 3 give column 2.
            for (uint64_t k = 0; k < bytes; ++k) {
                uint64_t l = 0, back = 0;
                text->OffsetToPosition(offset + k, &l, &back);
                ASSERT_EQ(l, line);
                ASSERT_EQ(back, start) << "column " << c << " byte " << k;
            }
        }
    }
};

TEST_F(Utf8Text, ColumnsAndOffsetsOfCharacters) {
    struct Probe {
        // The column asked for and what UnitAt should return. Width is 0 for a unit of one column
        // here, 2 for a wide character and the expanded columns for a tab; bytes counts the whole
        // unit with its combining marks and is 0 at the line's end.
        uint64_t column, offset, start, width, bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t length;
        std::vector<Probe> probes;
    };
    // 253 letters put the next tab at column 253, where it would reach 256 and so stays one column
    // wide.
    const std::string longAscii(253, 'a');
    // 300 characters of two bytes each, so that columns and byte offsets are far apart by the time
    // the tab comes: column 300 is byte 600.
    const std::string manyAccents = [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "\xC3\xA9";
        return s;
    }();
    // A byte that is not part of valid UTF-8 takes one column by itself, which is why the
    // surrogate's three bytes make 3 columns. A mark joins the character before it, so e with its
    // mark is one unit of 3 bytes, but at the line's start it forms a unit of its own. Some
    // literals are split because a hex escape would otherwise take the following b as another
    // digit.
    const std::vector<Case> cases = {
        {"two-byte character",
         "a\xC3\xA9"
         "b",
         3,
         {{1, 1, 1, 0, 2}, {2, 3, 2, 0, 1}}},
        {"stray byte",
         "a\xFF"
         "b",
         3,
         {{1, 1, 1, 0, 1}, {2, 2, 2, 0, 1}}},
        {"cut-short sequence", "\xE6\x97x", 3, {{0, 0, 0, 0, 1}, {1, 1, 1, 0, 1}, {2, 2, 2, 0, 1}}},
        {"overlong form", "\xC0\xAFz", 3, {{1, 1, 1, 0, 1}, {2, 2, 2, 0, 1}}},
        {"surrogate", "\xED\xA0\x80", 3, {{0, 0, 0, 0, 1}, {2, 2, 2, 0, 1}}},
        {"wide characters",
         "\xE6\x97\xA5\xE6\x9C\xAC",
         4,
         {{0, 0, 0, 2, 3}, {1, 0, 0, 2, 3}, {2, 3, 2, 2, 3}, {3, 3, 2, 2, 3}, {4, 6, 4, 0, 0}}},
        {"combining mark", "e\xCC\x81x", 2, {{0, 0, 0, 0, 3}, {1, 3, 1, 0, 1}}},
        {"mark at the line's start", "\xCC\x81x", 2, {{0, 0, 0, 0, 2}, {1, 2, 1, 0, 1}}},
        {"tab after a wide character",
         "\xE6\x97\xA5\tx",
         5,
         {{1, 0, 0, 2, 3}, {2, 3, 2, 2, 1}, {3, 3, 2, 2, 1}, {4, 4, 4, 0, 1}}},
        {"tab after a mark",
         "e\xCC\x81\tx",
         5,
         {{0, 0, 0, 0, 3}, {1, 3, 1, 3, 1}, {4, 4, 4, 0, 1}}},
        {"tab past the expansion limit",
         longAscii + "\t\xC3\xA9x",
         256,
         {{253, 253, 253, 0, 1}, {254, 254, 254, 0, 2}, {255, 256, 255, 0, 1}}},
        {"tab beyond the window",
         manyAccents + "\tx",
         302,
         {{299, 598, 299, 0, 2}, {300, 600, 300, 0, 1}, {301, 601, 301, 0, 1}}},
        {"virtual space", "\xC3\xA9", 1, {{5, 2, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadUtf8(c.bytes, {{"StripTrailingSpace", "0"}});
        EXPECT_EQ(text->LineLength(0), c.length);
        for (const Probe& p : c.probes) {
            uint64_t offset = 0, start = 0, width = 0, bytes = 0;
            ASSERT_TRUE(impl()->UnitAt(0, p.column, false, &offset, &start, &width, &bytes));
            EXPECT_EQ(offset, p.offset) << "column " << p.column;
            EXPECT_EQ(start, p.start) << "column " << p.column;
            EXPECT_EQ(width, p.width) << "column " << p.column;
            EXPECT_EQ(bytes, p.bytes) << "column " << p.column;
        }
        // The probes check chosen columns against exact values; this covers the remaining columns
        // of the same line.
        ExpectConsistent(0);
    }
}

// The tail of a long line is read in pieces and walked from checkpoints: characters cut by a
// piece's edge, by a block's edge or lying just past a checkpoint map like any other.
TEST_F(Utf8Text, LongLinesMapAcrossPieceAndBlockEdges) {
    // The first character after the lead is three bytes long, so each value makes it straddle
    // 4096, 32768 or 65536. With 4095 one of its bytes falls before the edge, with 4094 two.
    for (size_t lead : {4095u, 4094u, 32767u, 65535u}) {
        SCOPED_TRACE(lead);
        std::string line(lead, 'a');
        // Mixes units whose bytes and columns differ in several ways: wide characters of 3 bytes
        // and 2 columns, e with a mark of 3 bytes and 1 column, and accented letters of 2 bytes
        // and 1 column.
        for (int i = 0; i < 30000; ++i)
            line += i % 7 == 0 ? "\xE6\x97\xA5" : i % 5 == 0 ? "e\xCC\x81" : "\xC3\xA9";
        line += "\xFF"
                "end";
        LoadUtf8(line, {{"StripTrailingSpace", "0"}});
        // The wide characters stand at the multiples of 7 from 0 up, so their number is 30000 / 7
        // rounded up, 4286. Each adds one column beyond the 30000, and the stray byte with "end"
        // adds 4 more.
        uint64_t wide = (30000 + 6) / 7;
        EXPECT_EQ(text->LineLength(0), lead + 30000 + wide + 4);
        uint64_t offset = 0, start = 0, width = 0, bytes = 0;
        ASSERT_TRUE(impl()->UnitAt(0, lead, false, &offset, &start, &width, &bytes));
        EXPECT_EQ(offset, lead);
        EXPECT_EQ(width, 2u);
        EXPECT_EQ(bytes, 3u);
        // This column is the stray byte's, four bytes before the end. Reaching it correctly means
        // that no column was lost or gained over the 30000 characters before it.
        ASSERT_TRUE(impl()->UnitAt(0, lead + 30000 + wide, false, &offset, &start, &width, &bytes));
        EXPECT_EQ(offset, line.size() - 4);
        EXPECT_EQ(bytes, 1u);
        // Sampled both ways over the whole line.
        for (uint64_t o = 0; o < line.size(); o += 977) {
            uint64_t l = 0, column = 0, back = 0, s = 0, w = 0;
            text->OffsetToPosition(o, &l, &column);
            ASSERT_TRUE(impl()->UnitAt(0, column, false, &back, &s, &w, &bytes));
            EXPECT_LE(back, o);
            EXPECT_GT(back + bytes, o) << "offset " << o;
        }
    }
}

// A cursor column never stays on the second cell of a wide character; tabs and virtual space
// keep theirs. Line 0 is in the expanded prefix, line 1 beyond it.
TEST_F(Utf8Text, CursorColumnsSnapOutOfWideCharacters) {
    const std::string lead(5000, 'a');
    LoadUtf8("\xE6\x97\xA5\xE6\x9C\xAC\t"                 // 日本, a tab to column 8
             "e\xCC\x81\xE8\xAA\x9E\xFF\xE8\xAA\x9Ex\n" + // é with a mark, 語, a bad byte, 語
                 lead +
                 "\xE6\x97\xA5z",
             {{"StripTrailingSpace", "0"}, {"TabSize", "4"}});
    struct Case {
        uint64_t line, column;
        // With 0 or -1 a column on the second cell moves back to the first; with 1 it moves on to
        // the next character. Column 10 thus becomes 9 or 11. Columns elsewhere stay, also for a
        // line that does not exist.
        int direction;
        uint64_t expected;
    } cases[] = {
        {0, 0, 0, 0},       {0, 1, 0, 0},       {0, 1, -1, 0},      {0, 1, 1, 2},
        {0, 2, 1, 2},       {0, 3, 0, 2},       {0, 3, 1, 4},       {0, 4, 0, 4},
        {0, 5, 0, 5},       {0, 6, 1, 6},       {0, 7, 0, 7},       {0, 8, 0, 8},
        {0, 9, 0, 9},       {0, 10, 0, 9},      {0, 10, 1, 11},     {0, 11, 0, 11},
        {0, 12, 0, 12},     {0, 13, 0, 12},     {0, 13, 1, 14},     {0, 14, 0, 14},
        {0, 40, 1, 40},     {1, 5000, 0, 5000}, {1, 5001, 0, 5000}, {1, 5001, 1, 5002},
        {1, 5002, 0, 5002}, {7, 3, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text->CharacterColumn(c.line, c.column, c.direction), c.expected)
            << "line " << c.line << " column " << c.column << " direction " << c.direction;
    // In the font's code page every byte is a cell a cursor may stand on.
    text->SetEncoding(TextEncoding::FontCodePage);
    EXPECT_EQ(text->CharacterColumn(0, 1, 0), 1u);
}

TEST_F(Utf8Text, CellsHoldCharactersMarksAndBytes) {
    // The columns are: e with its mark at 0, the wide character at 1 and 2, the bad byte at 3, x
    // at 4, the tab from 5 to 7, y at 8 and two blanks, 11 in all.
    LoadUtf8("e\xCC\x81\xE6\x97\xA5\xFFx\ty  ", {{"StripTrailingSpace", "0"}});
    uint64_t cells[16];
    uint64_t n = text->ReadCells(0, 0, cells, 16, "^~.");
    ASSERT_EQ(n, 11u);
    EXPECT_EQ(CellChar(cells[0]), U'e');
    EXPECT_EQ(CellMark(cells[0], 0), 0x301u);
    EXPECT_EQ(cells[1], uint64_t{0x65E5});
    // The second cell of a wide character repeats the character and adds a flag, so a reader that
    // starts there still knows which character it belongs to.
    EXPECT_EQ(cells[2], 0x65E5 | kCellWideTail);
    EXPECT_EQ(cells[3], kCellInvalid | (kCellByte + 0xFF));
    EXPECT_EQ(cells[4], uint64_t{'x'});
    // Markers are stored as kCellByte plus the character, which keeps a drawn '^' apart from a '^'
    // that is in the text.
    EXPECT_EQ(cells[5], kCellByte + '^'); // the tab's first column
    EXPECT_EQ(cells[6], kCellByte + '~');
    EXPECT_EQ(cells[8], uint64_t{'y'});
    EXPECT_EQ(cells[9], kCellByte + '.'); // trailing blanks
    // A row that begins inside a wide character starts with its second cell.
    n = text->ReadCells(0, 2, cells, 2, nullptr);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(cells[0], 0x65E5 | kCellWideTail);
    // ReadColumns tells word characters from others, both columns of a wide one alike.
    EXPECT_EQ(Row(0), std::string("e\xC0\xC0\xFF"
                                  "x   y"));
    EXPECT_EQ(text->WordRight(0, 0), 5u);
}

// The same five bytes are read under each encoding without loading them again. Latin-1 cells hold
// the character's code, font code page cells hold kCellByte plus the byte, and in UTF-8 the last
// two bytes become one character. The length of 5 measured at first must not survive that switch.
TEST_F(Utf8Text, CodePageDocumentsKeepOneCellPerByte) {
    Load("caf\xC3\xA9");
    EXPECT_EQ(text->LineLength(0), 5u);
    text->SetEncoding(TextEncoding::Latin1);
    uint64_t cells[8];
    ASSERT_EQ(text->ReadCells(0, 0, cells, 8, nullptr), 5u);
    EXPECT_EQ(cells[3], 0xC3u);
    text->SetEncoding(TextEncoding::FontCodePage);
    ASSERT_EQ(text->ReadCells(0, 0, cells, 8, nullptr), 5u);
    EXPECT_EQ(cells[4], kCellByte + 0xA9);
    text->SetEncoding(TextEncoding::Utf8);
    EXPECT_EQ(text->LineLength(0), 4u);
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// Typing into a long UTF-8 line keeps the measurement of the line before the change: after
// every change, anywhere, the columns are those of a fresh stream holding the same bytes.
// A text that is all ASCII is measured by its lengths, not walked. It must map exactly as the
// same text does in a stream that has seen another byte (and so walks its lines), and the first
// character outside ASCII written into it must end the shortcut.
TEST_F(Utf8Text, AsciiTextMapsAsTheWalkedTextDoes) {
    const std::string lead(300, 'a');
    const std::string bytes = "a\tb\tc  \n" +          // tabs in the prefix, trailing blanks
                              lead + "\tx\ty\x01z\n" + // tabs past the prefix, a control byte
                              std::string(40000, 'q') +
                              "\t   \n" + // a long line, blanks at its end
                              "\t\t\n\nend";
    const Settings settings = {{"StripTrailingSpace", "0"}, {"TabSize", "8"}};
    LoadUtf8(bytes, settings);
    // The pointer is taken out of the fixture so that the second LoadUtf8 makes another stream and
    // leaves this one alive; the test needs both at once.
    TEXTSTREAM* fast = text;
    text = nullptr;
    // The same bytes, after a character outside ASCII came and went.
    LoadUtf8(bytes, settings);
    ASSERT_TRUE(text->Insert(3, "\xC3\xA9", 2));
    ASSERT_TRUE(text->Delete(3, 2));
    TEXTSTREAM* walked = text;
    // The first stream goes back to the fixture, while the second stays with this test, which
    // releases it at the end.
    text = fast;
    auto* f = static_cast<_TEXTSTREAM*>(fast);
    auto* w = static_cast<_TEXTSTREAM*>(walked);
    auto expectSame = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(fast->GetLength(), walked->GetLength());
        ASSERT_EQ(fast->LineCount(), walked->LineCount());
        for (uint64_t l = 0; l < fast->LineCount(); ++l) {
            SCOPED_TRACE("line " + std::to_string(l));
            const uint64_t length = walked->LineLength(l);
            ASSERT_EQ(fast->LineLength(l), length);
            // Steps through each column up to 400, which covers the expanded prefix and the tabs
            // after the 300 letters, then samples every 613th. The bound of length + 2 takes in a
            // little virtual space on the short lines.
            for (uint64_t c = 0; c <= length + 2; c += c < 400 ? 1 : 613) {
                uint64_t o1 = 0, s1 = 0, w1 = 0, b1 = 0, o2 = 0, s2 = 0, w2 = 0, b2 = 0;
                ASSERT_TRUE(f->UnitAt(l, c, false, &o1, &s1, &w1, &b1));
                ASSERT_TRUE(w->UnitAt(l, c, false, &o2, &s2, &w2, &b2));
                ASSERT_EQ(std::tie(o1, s1, w1, b1), std::tie(o2, s2, w2, b2)) << "column " << c;
                uint64_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
                fast->OffsetToPosition(o1, &l1, &c1);
                walked->OffsetToPosition(o2, &l2, &c2);
                ASSERT_EQ(std::tie(l1, c1), std::tie(l2, c2)) << "offset " << o1;
                uint64_t cells1[40] = {}, cells2[40] = {};
                // Reads a window of 40 cells from each column tried, so rows that begin inside a
                // tab or among the trailing blanks are compared too.
                const uint64_t n = walked->ReadCells(l, c, cells2, 40, "^~.");
                ASSERT_EQ(fast->ReadCells(l, c, cells1, 40, "^~."), n) << "column " << c;
                for (uint64_t i = 0; i < n; ++i)
                    ASSERT_EQ(cells1[i], cells2[i]) << "column " << c + i;
            }
        }
    };
    expectSame("all ASCII");
    // Wide, two-byte and combining characters, typed into both.
    const struct {
        uint64_t line, column;
        const char* bytes;
    } edits[] = {{1, 310, "\xE6\x97\xA5"}, {2, 20000, "\xC3\xA9"}, {2, 5, "e\xCC\x81"}};
    // Each edit goes into both streams at the same offset, so their bytes stay equal while the
    // first one has to give up its shortcut.
    for (const auto& e : edits) {
        uint64_t o1 = 0, o2 = 0;
        ASSERT_TRUE(fast->PositionToOffset(e.line, e.column, &o1));
        ASSERT_TRUE(walked->PositionToOffset(e.line, e.column, &o2));
        ASSERT_EQ(o1, o2);
        ASSERT_TRUE(fast->Insert(o1, e.bytes, std::strlen(e.bytes)));
        ASSERT_TRUE(walked->Insert(o2, e.bytes, std::strlen(e.bytes)));
    }
    expectSame("after characters outside ASCII");
    // 40000 letters, one column for the tab, three blanks, and one column for each of the two
    // characters typed into this line; the combining mark adds none.
    EXPECT_EQ(fast->LineLength(2), 40000u + 1 + 3 + 2); // a tab past the prefix takes one
    walked->Release();
}

TEST_F(Utf8Text, ChangesKeepTheMeasureBeforeThemAndOnlyThat) {
    std::string line;
    for (int i = 0; line.size() < 300000; ++i)
        line += i % 5 == 0 ? "\xE6\x97\xA5" : i % 7 == 0 ? "e\xCC\x81" : i % 3 ? "ab " : "\xC3\xA9";
    LoadUtf8(line, {{"StripTrailingSpace", "0"}});
    // Makes the stream measure the line first, so that there is a measure for the first change to
    // keep.
    EXPECT_GT(text->LineLength(0), 0u);
    // The changes pile up on the same text. Their offsets are plain byte positions, so one may
    // split a character, which is allowed because the comparison is with a stream holding the same
    // bytes. The tab at 100 falls in the prefix, and the line feed splits the line.
    const struct {
        uint64_t offset;
        const char* bytes;
    } changes[] = {
        {line.size(), "x"},           {line.size() - 1, "\xCC\x81"},
        {200000, "\xE6\x9C\xAC"},     {65536, "\xCC\x81\xCC\x81"},
        {131072, "\xF0\x9F\x98\x80"}, {100, "\t"},
        {line.size() / 2, "\n"},      {0, "\xCC\x81"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.offset);
        const uint64_t at = c.offset < text->GetLength() ? c.offset : text->GetLength();
        // The measure of the line is kept through a change past its prefix that adds no line
        // feed (up to the change), and dropped by any other.
        const bool keeps = std::strchr(c.bytes, '\n') == nullptr && impl()->measuredLine == 0 &&
                           at >= impl()->measuredStart + kPrefixLimit;
        ASSERT_TRUE(text->Insert(at, c.bytes, std::strlen(c.bytes)));
        if (keeps) {
            EXPECT_EQ(impl()->measuredLine, 0u) << "the measure before the change is kept";
            // Some checkpoint has to remain to walk on from, and none may lie beyond the change:
            // one exactly at the changed byte may stay, because what comes before it is unaltered.
            EXPECT_GE(impl()->checkpointCount, 1u);
            for (uint64_t i = 0; i < impl()->checkpointCount; ++i)
                EXPECT_LT(impl()->checkpoints[i].byte, at + 1) << "checkpoint " << i;
        } else {
            EXPECT_EQ(impl()->measuredLine, kNoLine);
        }
        std::string now = Bytes();
        // A new stream has no earlier measure to reuse, so its columns show what the kept measure
        // must agree with.
        TEXTSTREAM* fresh = CreateTextStream();
        ASSERT_NE(fresh, nullptr);
        fresh->SuspendRecording();
        ASSERT_TRUE(fresh->Insert(0, now.data(), now.size()));
        fresh->ResumeRecording();
        // The columns depend on the encoding, so it has to match that of the stream under test.
        fresh->SetEncoding(TextEncoding::Utf8);
        auto* f = static_cast<_TEXTSTREAM*>(fresh);
        for (uint64_t l = 0; l < text->LineCount(); ++l) {
            ASSERT_EQ(text->LineLength(l), fresh->LineLength(l));
            const uint64_t length = text->LineLength(l);
            for (uint64_t col = 0; col < length; col += 997) {
                uint64_t o1 = 0, s1 = 0, w1 = 0, b1 = 0, o2 = 0, s2 = 0, w2 = 0, b2 = 0;
                ASSERT_TRUE(impl()->UnitAt(l, col, false, &o1, &s1, &w1, &b1));
                ASSERT_TRUE(f->UnitAt(l, col, false, &o2, &s2, &w2, &b2));
                ASSERT_EQ(o1, o2) << "column " << col;
                ASSERT_EQ(s1, s2) << "column " << col;
                uint64_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
                // One byte past the unit's start is often the middle of a character, so the way
                // back from bytes to columns is compared there too.
                text->OffsetToPosition(o1 + 1, &l1, &c1);
                fresh->OffsetToPosition(o1 + 1, &l2, &c2);
                ASSERT_EQ(c1, c2) << "offset " << o1 + 1;
            }
        }
        fresh->Release();
    }
}

} // namespace
} // namespace varn
