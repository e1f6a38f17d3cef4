// The text stream's editing operations: insertion with split tabs, virtual space and trailing
// blanks, deletion, lines, tabs and indentation, per-line forms with cancel, and copy, cut and
// paste of the three shapes. Every change is undone again and the bytes compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/ref.h"
#include "base/reporter.h"
#include "platform/clipboard.h"
#include "support/texts.h"
#include "text/clipbrdw.h"

namespace varn {
namespace {

using varn_test::Settings;
// All ones serves two purposes here. As an argument it is the largest position, which each
// operation treats in its own way: DeleteRange takes it as the line end and DeleteLines as the
// last line, while InsertText refuses it. In a table row it marks a column that is not to be
// compared, so no row can expect all ones as a reported column.
constexpr uint64_t kAll = ~uint64_t{0};

// One row of the table: the document to load, the settings to load it with, the edit, and what
// must be true afterwards. Undo needs no field of its own, because the test compares the bytes
// with the loaded document again after each row.
struct EditCase {
    const char* name;
    std::string before;
    Settings settings;
    // Gets the loaded stream and the address of the test's column variable. Operations that report
    // no column leave the second parameter unnamed and untouched.
    std::function<bool(TEXTSTREAM*, uint64_t*)> op;
    bool result;
    std::string after;
    uint64_t column = kAll; // the reported column, when the operation reports one
};

// A tab typed under this setting becomes spaces, and tabs already at a line end count as blanks to
// be stripped. Rows with empty settings expect the opposite, hard tabs, with stops every 4
// columns: x typed at column 10 of an empty line gives two tabs, two spaces and x.
const Settings kSoft = {{"UseHardTabs", "0"}};
// Turns off the removal of blanks at the line end, so that what was typed or left there can be
// seen in the bytes. Tabs stay hard.
const Settings kKeep = {{"StripTrailingSpace", "0"}};
// Both settings are needed to see the spaces of a soft tab at a line end. Tab at column 2 of "ab"
// stores two spaces here, but stores nothing under kSoft, although the reported column is 4 in
// both.
const Settings kSoftKeep = {{"UseHardTabs", "0"}, {"StripTrailingSpace", "0"}};

// Columns in these rows are screen columns from 0, not bytes. In "\tx" the tab covers columns 0 to
// 3 and x stands at 4; typing a at column 2 turns the tab into two spaces on each side of a, which
// pushes x to column 5. Stripping works back from the line end and, with hard tabs, stops at a
// tab: "ab" plus "c \t " keeps "abc \t" and loses only the last space.
std::vector<EditCase> EditCases() {
    return {
        // Insertion
        {"a blank typed at the line end stores nothing",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 3, " "); },
         true,
         "abc"},
        {"a letter in virtual space stores the blanks",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 4, "x"); },
         true,
         "abc x"},
        {"a letter inside a tab splits it",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 2, "a"); },
         true,
         "  a  x"},
        {"a letter on a tab's first column goes before it",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 0, "a"); },
         true,
         "a\tx"},
        {"virtual space from column 0 with hard tabs",
         "",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 10, "x"); },
         true,
         "\t\t  x"},
        {"virtual space after text is spaces",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 10, "x"); },
         true,
         "ab        x"},
        {"the line past the last is made",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(1, 0, "x"); },
         true,
         "ab\nx"},
        {"two lines past the last fail",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(2, 0, "x"); },
         false,
         "ab"},
        {"typed text loses its blanks at the line end",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 2, "c \t "); },
         true,
         "abc \t"},
        {"soft tabs count as blanks", "ab", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 2, "c \t "); }, true, "abc"},
        {"blanks inside a line stay",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 1, "  "); },
         true,
         "a  b"},
        {"old trailing blanks go first",
         "ab  ",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 0, "x"); },
         true,
         "xab"},
        {"kept when stripping is off", "ab", kKeep,
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 2, "  "); }, true, "ab  "},
        {"insert after a lone carriage return",
         "a\rb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 3, "x"); },
         true,
         "a\rbx"},
        {"all-ones column fails",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, kAll, "x"); },
         false,
         "ab"},
        {"all-ones line fails",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(kAll, 0, "x"); },
         false,
         "ab"},
        {"text with a line feed",
         "abcd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 2, "1\n2"); },
         true,
         "ab1\n2cd"},

        // Lines of only tabs
        {"typing after soft tabs strips them first", "\t\t", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 8, "x"); }, true, "        x"},
        {"typing after hard tabs keeps them",
         "\t\t",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 8, "x"); },
         true,
         "\t\tx"},
        {"split after hard tabs",
         "\t\t",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 8, c); },
         true,
         "\t\t\n",
         8},
        {"split after soft tabs: a blank line", "\t\t", kSoft,
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 8, c); }, true, "\n", 8},
        {"delete the second of two tabs",
         "\t\t",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 4); },
         true,
         "\t"},

        // Overwriting
        {"overwrite a letter",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 1, 'X'); },
         true,
         "aXc"},
        {"overwrite at the end appends",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 3, 'Y'); },
         true,
         "abcY"},
        {"overwrite a tab keeps the columns after it",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 0, 'Z'); },
         true,
         "Z   x"},
        {"overwrite with a blank at the end",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 2, ' '); },
         true,
         "ab"},
        {"overwrite in a column",
         "abc\nd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteCharInColumn(0, 1, 1, '#'); },
         true,
         "a#c\nd#"},
        // Overwriting changes the overwritten character's byte and nothing before it.
        {"overwrite after a space indent keeps the spaces",
         "    x",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 4, 'c'); },
         true,
         "    c"},
        {"overwrite in a column after space indents",
         "    x\n  \ty\n    }",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteCharInColumn(0, 4, 2, 'c'); },
         true,
         "    c\n  \tc\n    c"},
        {"overwrite after a tab with soft tabs keeps the tab", "\tx", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 4, 'c'); }, true, "\tc"},
        {"overwrite after a tab between fields keeps the tab", "foo\tx", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 4, 'c'); }, true, "foo\tc"},
        {"overwrite after a hard tab keeps the tab",
         "foo\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 4, 'c'); },
         true,
         "foo\tc"},
        {"overwrite after a carriage return that is text",
         "a\rb\nx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 2, 'c'); },
         true,
         "a\rc\nx"},
        {"overwrite a carriage return that is text",
         "a\rb\nx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 1, 'c'); },
         true,
         "acb\nx"},
        {"overwrite inside a tab splits it",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 2, 'c'); },
         true,
         "  c x"},
        {"overwrite a tab that ends the line leaves no blanks",
         "ab\t",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 2, 'c'); },
         true,
         "abc"},
        {"overwrite the only letter with a blank strips the line",
         "    x",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 4, ' '); },
         true,
         ""},
        {"overwrite with a blank inside a line stores it",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 1, ' '); },
         true,
         "a c"},
        {"overwrite keeps trailing blanks when stripping is off", "ab  ", kKeep,
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, 1, ' '); }, true, "a   "},
        {"overwrite on the line past the last makes it",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(1, 2, 'c'); },
         true,
         "ab\n  c"},
        {"overwrite at all ones fails",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteChar(0, kAll, 'x'); },
         false,
         "abc"},

        // Deletion
        {"deleting from virtual space joins at the column",
         "abc\ndef",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 10, 1, 0); },
         true,
         "abc       def"},
        {"a range in virtual space changes nothing",
         "abc\ndef",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 5, 0, 8); },
         true,
         "abc\ndef"},
        {"a range inside a tab leaves its other columns",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 1, 0, 3); },
         true,
         "  x"},
        {"a blank left at the end is stripped",
         "ab cd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 3, 0, 5); },
         true,
         "ab"},
        {"and kept when stripping is off", "ab cd", kKeep,
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 3, 0, 5); }, true, "ab "},
        {"a soft tab left at the end is stripped", "a\tbc", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 4, 0, 6); }, true, "a"},
        {"a hard tab left at the end stays",
         "a\tbc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 4, 0, 6); },
         true,
         "a\t"},
        {"joining keeps a blank before the next line",
         "ab \ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 3, 1, 0); },
         true,
         "ab cd"},
        {"to all ones is to the line end",
         "abc\nd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 0, 0, kAll); },
         true,
         "\nd"},
        {"to a line that does not exist fails",
         "abc\nd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 0, kAll, 0); },
         false,
         "abc\nd"},
        {"from all ones changes nothing",
         "abc\nd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, kAll, 1, 0); },
         false,
         "abc\nd"},
        {"a column block",
         "abcd\nx\n\tyz",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteColumnBlock(0, 1, 2, 5); },
         true,
         "a\nx\n z"},
        {"a character",
         "a\rb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 1); },
         true,
         "ab"},
        {"a whole tab from its first column",
         "a\tb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 1); },
         true,
         "ab"},
        {"the rest of a tab from inside it",
         "a\tb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 2); },
         true,
         "a b"},
        {"lines in the middle",
         "a\nb\nc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteLines(1, 1); },
         true,
         "a\nc"},
        {"lines to the end keep the terminator before",
         "a\nb\nc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteLines(1, kAll); },
         true,
         "a\n"},
        {"every line",
         "a\nb\nc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteLines(0, 2); },
         true,
         ""},
        {"lines that do not exist",
         "a\nb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteLines(2, 3); },
         false,
         "a\nb"},

        // Backspace and blanking
        {"backspace over a tab",
         "a\tb",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackspaceChar(0, 4, c); },
         true,
         "ab",
         1},
        {"backspace at column 0",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackspaceChar(0, 0, c); },
         true,
         "ab",
         0},
        {"backspace in virtual space only moves",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackspaceChar(0, 5, c); },
         true,
         "ab",
         4},
        {"blank a letter",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BlankCharBefore(0, 2, c); },
         true,
         "a c",
         1},
        {"blank the last letter",
         "abc",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BlankCharBefore(0, 3, c); },
         true,
         "ab",
         2},
        {"blank inside a tab keeps the columns",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BlankCharBefore(0, 3, c); },
         true,
         "    x",
         2},
        {"blank a column",
         "abcd\nabcd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->BlankColumn(0, 1, 1); },
         true,
         "a cd\na cd"},

        // Lines
        {"split at the end: indentation only reported",
         "    abc",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 7, c); },
         true,
         "    abc\n",
         4},
        {"split before the text indents with a tab",
         "    abc",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 4, c); },
         true,
         "\n\tabc",
         4},
        {"split before the text indents with spaces", "    abc", kSoft,
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 4, c); }, true, "\n    abc", 4},
        {"split keeps the blanks when stripping is off", "    abc", kKeep,
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 4, c); }, true, "    \n\tabc", 4},
        {"split after a blank strips it",
         "abc def",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 4, c); },
         true,
         "abc\ndef",
         0},
        {"split a blank line keeps the column",
         "   ",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 6, c); },
         true,
         "\n",
         6},
        {"split in virtual space",
         "  ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, kAll, c); },
         true,
         "  ab\n",
         2},
        {"split with the document's line feed",
         "ab\r\ncd",
         {{"LineFeed", "unix"}},
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(1, 1, c); },
         true,
         "ab\r\nc\r\nd",
         0},
        {"join drops blanks on both sides",
         "abc  \n   def",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->JoinLines(0, 3, 3); },
         true,
         "abcdef"},
        {"join from virtual space",
         "ab\ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->JoinLines(0, 5, 0); },
         true,
         "ab   cd"},
        {"join the last line does nothing",
         "ab\ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->JoinLines(1, 0, 0); },
         true,
         "ab\ncd"},
        {"join across CR LF",
         "ab\r\ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->JoinLines(0, 2, 0); },
         true,
         "abcd"},

        // Tabs and indentation
        {"a hard tab",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, 2, c); },
         true,
         "ab\t",
         4},
        {"a soft tab at the end stores nothing", "ab", kSoft,
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, 2, c); }, true, "ab", 4},
        {"a soft tab kept", "ab", kSoftKeep,
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, 2, c); }, true, "ab  ", 4},
        {"a tab stop at 256 is spaces", "x", kKeep,
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, 254, c); }, true,
         "x" + std::string(255, ' '), 256},
        {"a tab the prefix would leave unexpanded is spaces",
         std::string(253, 'x'),
         {{"TabSize", "3"}, {"StripTrailingSpace", "0"}},
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, 253, c); },
         true,
         std::string(253, 'x') + "  ",
         255},
        {"a tab at all ones fails",
         "x",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTab(0, kAll, c); },
         false,
         "x"},
        {"back-tab over blanks",
         "abcd  xy",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTab(0, 6, c); },
         true,
         "abcdxy",
         4},
        {"back-tab stops at a letter",
         "abcd x",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTab(0, 6, c); },
         true,
         "abcd x",
         6},
        {"back-tab over a tab",
         "\tx",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTab(0, 4, c); },
         true,
         "x",
         0},
        {"back-tab in virtual space moves only",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTab(0, 9, c); },
         true,
         "ab",
         8},
        {"back-tab from virtual space to the text",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTab(0, 3, c); },
         true,
         "ab",
         2},
        {"back-tab in a column reports the smallest",
         "ab  cd\na   b",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackTabInColumn(0, 4, 1, c); },
         true,
         "abcd\nab",
         1},
        {"tab in a column reports the stop",
         "abcd\nx",
         {},
         [](TEXTSTREAM* t, uint64_t* c) { return t->InsertTabInColumn(0, 1, 1, c); },
         true,
         "a\tbcd\nx\t",
         4},
        {"unindent",
         "\tx\n  y\n      z\nw\n \t v",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->UnindentLines(0, 4); },
         true,
         "x\ny\n  z\nw\n v"},
        {"indent with tabs, blank lines too",
         "a\n\nb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(0, 2); },
         true,
         "\ta\n\t\n\tb"},
        {"indent with spaces", "a\n\nb", kSoft,
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(0, 2); }, true, "    a\n\n    b"},
        {"text in a column",
         "abcd\nx\nefgh",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertTextInColumn(0, 2, 2, "|"); },
         true,
         "ab|cd\nx |\nef|gh"},
        {"a first line beyond the last does nothing",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(1, 0); },
         true,
         "ab"},
        {"per-line forms add lines up to the last asked for",
         "ab\ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertTextInColumn(0, 1, 3, "+"); },
         true,
         "a+b\nc+d\n +\n +"},
        {"overwriting per line adds them too",
         "ab",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteCharInColumn(0, 0, 2, '#'); },
         true,
         "#b\n#\n#"},
        {"indenting per line adds them too",
         "a\nb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(0, 3); },
         true,
         "\ta\n\tb\n\t\n\t"},
        {"a per-line form reaching all ones fails before any change",
         "a\nb",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(0, kAll); },
         false,
         "a\nb"},
        {"adding more lines than padding allows fails before any change",
         "ab\ncd",
         {},
         [](TEXTSTREAM* t, uint64_t*) {
             return t->InsertTextInColumn(0, 1, 2 + kMaxAddedLines, "+");
         },
         false,
         "ab\ncd"},
        {"deleting per line fails past the last",
         "abc\nabc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteColumnBlock(0, 0, 2, 1); },
         false,
         "bc\nbc"},
        {"deleting per line to all ones fails before any change",
         "abc\nabc",
         {},
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteColumnBlock(0, 0, kAll, 1); },
         false,
         "abc\nabc"},
    };
}

// Adds nothing to the fixture except a suite name. The stream pointer text, and the helpers that
// load a document, read its bytes and check undo, come from TextFixture.
class TextEdit : public varn_test::TextFixture {};

// Runs the rows one after another on a freshly loaded document. The checks are EXPECT and not
// ASSERT, so one failing row still has its bytes and its undo compared and does not hide the rows
// after it.
TEST_F(TextEdit, OperationsAndTheirUndo) {
    for (const EditCase& c : EditCases()) {
        SCOPED_TRACE(c.name);
        Load(c.before, c.settings);
        // Starts at a value no row expects, so an operation that should report a column but does
        // not write it fails the comparison below.
        uint64_t column = kAll;
        EXPECT_EQ(c.op(text, &column), c.result);
        // Compared for refused operations as well, which is how the rows named "fails before any
        // change" prove that nothing was touched.
        EXPECT_EQ(Bytes(), c.after);
        // Without this test, rows that report no column would compare the untouched variable with
        // their own marker, and an operation that does write a column would fail although the row
        // makes no claim about it.
        if (c.column != kAll) {
            EXPECT_EQ(column, c.column);
        }
        // Also runs after rows that changed nothing or returned false, so a refused or partly done
        // edit has to leave the undo history able to give back the loaded bytes.
        ExpectUndoRestores();
    }
}

// Overwriting a character of a line's text changes that one byte, whatever stands before it
// (indents, tabs of either setting, carriage returns that are text); the only other change is
// the line's old trailing blanks going, as with every edit, when stripping is on.
TEST_F(TextEdit, OverwritingChangesOnlyTheOverwrittenByte) {
    // No piece contains a line feed, so a drawn line stays one line and its index in lines is its
    // line number in the document. Carriage returns are included because they are text unless a
    // line feed follows.
    static const char* const kPieces[] = {"a", "b", "x", " ", "  ", "\t", "\r", "    ", "}"};
    // A fixed seed gives the same 400 rounds on every run. The generator's output is set by the
    // C++ standard and is reduced with % below; the library's distribution classes may give
    // different numbers on different platforms.
    std::mt19937 rng(2112);
    for (int round = 0; round < 400; ++round) {
        static const char* const kTabSizes[] = {"1", "3", "4", "8"};
        bool strip = rng() % 2 != 0, hard = rng() % 2 != 0;
        // Kept as a number because the test computes columns itself below; the settings take the
        // same value as a string. Size 1 is the edge case in which a tab is one column wide, like
        // a letter.
        uint64_t tab = std::stoul(kTabSizes[rng() % 4]);
        Settings settings = {{"StripTrailingSpace", strip ? "1" : "0"},
                             {"UseHardTabs", hard ? "1" : "0"},
                             {"TabSize", std::to_string(tab)}};
        std::vector<std::string> lines(1 + rng() % 4);
        std::string document;
        // Byte offset in document at which each line's text begins. It allows the expected result
        // to be built by replacing one line's text in place.
        std::vector<size_t> starts;
        for (size_t l = 0; l < lines.size(); ++l) {
            // The start value is drawn once, giving 0 to 7 pieces, while the piece itself is drawn
            // anew in each pass. Empty lines are therefore part of the mix.
            for (uint64_t i = rng() % 8; i > 0; --i)
                lines[l] += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
            // Must be recorded before the line is appended, while the document's size still equals
            // the line's first byte.
            starts.push_back(document.size());
            document += lines[l];
            // The last line gets no terminator, so a carriage return at its end stays text and may
            // be overwritten like any other character.
            if (l + 1 == lines.size()) break;
            bool crlf = rng() % 3 == 0;
            // The bytes in document are final from here on; only the test's idea of the line's
            // text may still shrink. "a\r" followed by a bare line feed reads as a CR LF pair, so
            // the text is "a". "a\r" followed by "\r\n" keeps its first carriage return as text.
            document += crlf ? "\r\n" : "\n";
            // A carriage return just before a line feed belongs to the terminator.
            if (!crlf && !lines[l].empty() && lines[l].back() == '\r') lines[l].pop_back();
        }
        size_t l = rng() % lines.size();
        // Byte indexes of the characters that may be overwritten. Spaces and tabs are left out:
        // overwriting a tab replaces it with several bytes, and a blank at the line end may be
        // stripped, so the rule of one changed byte does not hold for them.
        std::vector<size_t> targets;
        for (size_t k = 0; k < lines[l].size(); ++k)
            if (lines[l][k] != ' ' && lines[l][k] != '\t') targets.push_back(k);
        // A line that is empty or all blanks offers nothing to overwrite, so the round ends before
        // anything is loaded. Fewer than 400 rounds may therefore reach the checks.
        if (targets.empty()) continue;
        size_t k = targets[rng() % targets.size()];
        // Turns the byte index into the column OverwriteChar expects. A tab moves to the next
        // multiple of the tab size and all else, carriage returns included, counts as one. For
        // "ab\tx" with size 4 the column goes 1, 2, then 2 + 4 - 2 = 4 for x.
        uint64_t column = 0;
        for (size_t i = 0; i < k; ++i)
            column = lines[l][i] == '\t' ? column + tab - column % tab : column + 1;
        // None of these three occurs in kPieces, so the write always changes the byte. None is a
        // blank either, so the stripping below cannot run past it.
        const char ch = "XY#"[rng() % 3];

        std::string line = lines[l];
        line[k] = ch;
        // A separate model of the stripping rule. Spaces at the end always go, tabs only when they
        // are soft: from "aX \t" hard tabs remove nothing, because the tab stops the scan, while
        // soft tabs leave "aX". The scan ends at the overwritten character at the latest, so the
        // line never becomes empty.
        if (strip) {
            size_t e = line.size();
            while (e > 0 && (line[e - 1] == ' ' || (!hard && line[e - 1] == '\t')))
                --e;
            line.resize(e);
        }
        // Only the text of line l is replaced. Terminators and the trailing blanks of the other
        // lines must come through unchanged, which catches an edit that strips more than its own
        // line.
        std::string expected = document;
        expected.replace(starts[l], lines[l].size(), line);

        // Prints all that is needed to repeat a failing round by hand. PrintToString writes tabs
        // and line ends as escapes, without which the document would be unreadable in the message.
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " line " << l << " column " << column << " settings "
                     << testing::PrintToString(settings) << " document "
                     << testing::PrintToString(document));
        Load(document, settings);
        ASSERT_TRUE(text->OverwriteChar(l, column, ch));
        EXPECT_EQ(Bytes(), expected);
        ExpectUndoRestores();
    }
}

// Follows a typist through two calls. The blank at column 3 is accepted but not stored, so the
// next letter arrives at column 4, one past the text, and its insertion fills the gap.
TEST_F(TextEdit, TypingThenLetterStoresBlanks) {
    Load("abc");
    // Returns true although the bytes stay the same: a blank dropped at the line end is not a
    // failure.
    ASSERT_TRUE(text->InsertText(0, 3, " "));
    EXPECT_EQ(Bytes(), "abc");
    ASSERT_TRUE(text->InsertText(0, 4, "d"));
    EXPECT_EQ(Bytes(), "abc d");
    // The comparison is with the document as loaded, so both insertions have to be taken back,
    // including the one that stored nothing.
    ExpectUndoRestores();
}

// Repeats three basic edits far inside a line of more than two million bytes. The line has no
// tabs, so columns and byte offsets are equal, and the expected text can be built with the same
// numbers in the same order.
TEST_F(TextEdit, EditsOnLongLines) {
    const uint64_t size = 2 * 1024 * 1024 + 17;
    std::string line(size, 'x');
    Load(line + "\nnext");
    ASSERT_TRUE(text->InsertText(0, 1500000, "<>"));
    ASSERT_TRUE(text->DeleteRange(0, 1000000, 0, 1000010));
    // The line is now size - 8 long, after 2 characters were added and 10 removed. Joining at
    // column size + 5 therefore starts in virtual space and has to store 13 spaces before "next".
    ASSERT_TRUE(text->JoinLines(0, size + 5, 0));
    std::string expect = line;
    expect.insert(1500000, "<>");
    expect.erase(1000000, 10);
    // Written as the difference of the join column and the current length, (size + 5) - (size - 8)
    // = 13, so that it can be checked against the edits above.
    expect += std::string(size + 5 - (size - 8), ' ') + "next";
    EXPECT_EQ(Bytes(), expect);
    ExpectUndoRestores();
}

// A reporter that cancels once the given number of progress reports has been made.
class CancellingReporter final : public REPORTER {
  public:
    explicit CancellingReporter(size_t after) : after_(after) {}
    void Cancel() override { cancelled_ = true; }
    void ResetCancel() override { cancelled_ = false; }
    bool IsCancelled() override { return cancelled_; }
    // Errors and low memory count as a cancel too, so an operation that reports either one also
    // sees IsCancelled() return true from then on.
    void ReportError(const char*, const char*) override { cancelled_ = true; }
    void ReportLowMemory(const char*) override { cancelled_ = true; }
    // The number only ever grows, since EndProgress() does not lower it. Each progress run, nested
    // or not, gets an identifier of its own, starting at 1.
    uint32_t BeginProgress(uint64_t) override { return ++levels_; }
    // Counts the reports of all levels together and ignores their values. Because the test is "at
    // least", a report that comes after ResetCancel() cancels again. A limit of 0 behaves like 1,
    // since nothing is cancelled before the first report.
    void SetProgress(uint32_t, uint64_t) override {
        if (++reports_ >= after_) cancelled_ = true;
    }
    void EndProgress(uint32_t) override {}
    void SuspendProgress() override {}
    void ResumeProgress() override {}

  private:
    // The number of reports at which cancelling sets in; it is fixed for the life of the object.
    size_t after_;
    size_t reports_ = 0;
    uint32_t levels_ = 0;
    bool cancelled_ = false;
};

// Shows that a cancelled per-line form returns false but keeps the lines it has finished, and that
// those lines can still be undone.
TEST_F(TextEdit, PerLineFormsStopOnCancel) {
    Load("a\nb\nc");
    // With a limit of 1 the first progress report cancels, so the expected text has exactly one of
    // its three lines indented.
    CancellingReporter reporter(1);
    // The thread keeps a pointer to a local object, so it must be cleared before the function
    // returns. The check in between is an EXPECT, which lets the clearing line run even when it
    // fails.
    SetThreadReporter(&reporter);
    EXPECT_FALSE(text->IndentLines(0, 2));
    SetThreadReporter(nullptr);
    EXPECT_EQ(Bytes(), "\ta\nb\nc") << "the line done stays done";
    ExpectUndoRestores();
}

// ---- the clipboard ---------------------------------------------------------------------------

class TextClip : public varn_test::TextFixture {
  protected:
    void SetUp() override {
        // Ends any hold a previous test may have left before the reset, so every test starts with
        // a clipboard that is free and empty.
        GetMemoryClipboard()->SetHeldByOther(false);
        ASSERT_TRUE(GetMemoryClipboard()->Reset());
    }
    void TearDown() override {
        // Checked after every test of the suite: whatever path an operation took, including a
        // failed copy or a refused paste, it must have closed the clipboard again.
        EXPECT_FALSE(GetMemoryClipboard()->IsOpen());
        TextFixture::TearDown();
    }

    // A copy of the clipboard's content that stays valid when later operations replace it. The
    // present flag tells a clipboard with no text from one that holds an empty text, since both
    // have no bytes.
    struct Clip {
        std::string bytes;
        uint32_t kind = 0, width = 0;
        bool present = false;
    };
    // Reads the clipboard through the same interface as the editor's own code, not through the
    // stream under test, so a copy is judged by what another reader would find.
    Clip Current() {
        Clip out;
        Ref<CLIP> clip = Adopt(OpenClip());
        // With nothing to open the defaults are returned: no bytes, kind 0, width 0 and present
        // false.
        if (!clip) return out;
        out.present = true;
        // The string gets its full size first because Read() fills a buffer it is given and does
        // not allocate one.
        out.bytes.resize(clip->GetSize());
        clip->Read(0, out.bytes.data(), out.bytes.size());
        out.kind = clip->GetKind();
        out.width = clip->GetWidth();
        return out;
    }
    // Places a text on the clipboard without going through a copy operation. The paste tests need
    // this for contents no copy in these tests produces, such as kind 0, kind 7 or a column text
    // whose size does not fit its width. Nothing is published until Commit(), so the bytes are
    // written first.
    void Put(const std::string& bytes, uint32_t kind, uint32_t width) {
        Ref<CLIP> clip = Adopt(CreateClip(bytes.size(), kind, width));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->Write(0, bytes.data(), bytes.size()));
        ASSERT_TRUE(clip->Commit());
    }
};

// Fixes the form of each shape. Streams have kind 1, lines kind 3 and columns kind 4, and only
// columns carry a width. A column row is padded to the full width and ends in CR LF whatever the
// document uses: columns 2 to 4 of the line "a" give three spaces and CR LF.
TEST_F(TextClip, CopiesOfEachShape) {
    struct Case {
        const char* name;
        std::string document;
        std::function<bool(TEXTSTREAM*)> copy;
        std::string bytes;
        uint32_t kind, width;
    };
    // The row with 252 letters shows the limit of tab expansion. Its two tabs count as one column
    // each, at 252 and 253, so b stands at 254 and columns 251 to 254 read "a", two spaces, "b".
    // In the stream rows a tab cut by an edge becomes spaces for the columns inside, while a tab
    // taken whole stays a tab.
    const std::vector<Case> cases = {
        {"the last line gets the line feed", "a\nlast",
         [](TEXTSTREAM* t) { return t->CopyLines(false, 1, 1); }, "last\n", 3, 0},
        {"lines keep their terminators", "a\r\nb\r\nc",
         [](TEXTSTREAM* t) { return t->CopyLines(false, 0, 1); }, "a\r\nb\r\n", 3, 0},
        {"a column over short lines", "a\n0123456789",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 2, 1, 5); }, "   \r\n234\r\n", 4, 3},
        {"three rows five wide", "abcdefg\nhij\nklmnop",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 0, 2, 5); },
         "abcde\r\nhij  \r\nklmno\r\n", 4, 5},
        {"a column through tabs", "\tab\nx\ty",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 2, 1, 6); }, "  ab\r\n  y \r\n", 4, 4},
        {"a column beyond the prefix turns tabs to spaces", std::string(252, 'a') + "\t\tb",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 251, 0, 255); }, "a  b\r\n", 4, 4},
        {"a stream from inside a tab", "\tab",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 2, 0, 5); }, "  a", 1, 0},
        {"a stream ending inside a tab", "ab\tc",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 0, 0, 3); }, "ab ", 1, 0},
        {"a stream in virtual space", "ab",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 4, 0, 7); }, "   ", 1, 0},
        {"a stream across lines keeps raw bytes", "a\tb\r\ncd",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 1, 1, 4); }, "\tb\r\ncd  ", 1, 0},
        {"a stream to the end of the document", "ab\ncd",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 1, 2, 0); }, "b\ncd", 1, 0},
        {"an empty stream", "ab", [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 1, 0, 1); },
         "", 1, 0},
    };
    // The clipboard is not reset between rows, so each copy, made with the append flag off, also
    // has to replace the text of the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document);
        ASSERT_TRUE(c.copy(text));
        Clip clip = Current();
        ASSERT_TRUE(clip.present);
        EXPECT_EQ(clip.bytes, c.bytes);
        EXPECT_EQ(clip.kind, c.kind);
        EXPECT_EQ(clip.width, c.width);
        EXPECT_EQ(Bytes(), c.document) << "a copy changes nothing";
    }
}

// The kind after appending depends on both parts. Columns of equal width remain a column; a second
// width turns the whole into lines with width 0. Text added to lines leaves lines, and whatever is
// added to a stream leaves a stream.
TEST_F(TextClip, AppendingChangesTheKindAsNeeded) {
    struct Case {
        const char* name;
        // The first copy is made without the append flag and sets the kind; the second is made
        // with it. The expected values describe the clipboard after both.
        std::function<bool(TEXTSTREAM*)> first, second;
        std::string bytes;
        uint32_t kind, width;
    };
    const std::vector<Case> cases = {
        {"column of the same width stays a column",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 0, 0, 3); },
         [](TEXTSTREAM* t) { return t->CopyColumn(true, 1, 1, 1, 4); }, "abc\r\nfgh\r\n", 4, 3},
        {"column of another width makes lines",
         [](TEXTSTREAM* t) { return t->CopyColumn(false, 0, 0, 0, 5); },
         [](TEXTSTREAM* t) { return t->CopyColumn(true, 1, 0, 1, 3); }, "abcd \r\nefg\r\n", 3, 0},
        {"stream after lines stays lines", [](TEXTSTREAM* t) { return t->CopyLines(false, 0, 0); },
         [](TEXTSTREAM* t) { return t->CopyStream(true, 1, 0, 1, 2); }, "abcd\nef", 3, 0},
        {"lines after a stream make a stream",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 0, 0, 1); },
         [](TEXTSTREAM* t) { return t->CopyLines(true, 1, 1); }, "aefghi\n", 1, 0},
        {"column after a stream makes a stream",
         [](TEXTSTREAM* t) { return t->CopyStream(false, 0, 0, 0, 1); },
         [](TEXTSTREAM* t) { return t->CopyColumn(true, 0, 1, 1, 2); }, "ab\r\nf\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("abcd\nefghi");
        // Starts each pair from an empty clipboard, so a first copy that fails cannot be covered
        // up by the text of the previous pair.
        ASSERT_TRUE(GetMemoryClipboard()->Reset());
        ASSERT_TRUE(c.first(text));
        ASSERT_TRUE(c.second(text));
        Clip clip = Current();
        EXPECT_EQ(clip.bytes, c.bytes);
        EXPECT_EQ(clip.kind, c.kind);
        EXPECT_EQ(clip.width, c.width);
    }
    // Appending to an empty clipboard makes a new text.
    ASSERT_TRUE(GetMemoryClipboard()->Reset());
    // The document of the last row is still loaded, so columns 0 and 1 of "abcd" are copied. With
    // nothing to append to, the result keeps the column kind and is not turned into something
    // else.
    ASSERT_TRUE(text->CopyColumn(true, 0, 0, 0, 2));
    EXPECT_EQ(Current().bytes, "ab\r\n");
    EXPECT_EQ(Current().kind, 4u);
}

// Covers where each shape goes and where the caret ends. Lines ignore the column and end at column
// 0 of the last pasted line. A stream ends behind its last character, counting blanks that were
// not stored: "x  " at column 2 ends at 5 although only x is kept.
TEST_F(TextClip, PasteOfEachShape) {
    struct Case {
        const char* name;
        std::string document, clip;
        uint32_t kind, width;
        uint64_t line, column;
        bool result;
        std::string after;
        // Compared only in rows that expect success; the zeros in the failing rows carry no
        // meaning.
        uint64_t endLine, endColumn;
    };
    // A column text is read as rows of width + 2 bytes, and a rest shorter than that is dropped.
    // Six bytes of width 2 hold one whole row of 4, so only "12" is pasted; two bytes of width 5
    // hold none, and the paste fails. With width 0 the four bytes are two empty rows, and the
    // second one adds a line to a one-line document.
    const std::vector<Case> cases = {
        {"lines go to column 0", "abc\ndef", "X\n", 3, 0, 1, 7, true, "abc\nX\ndef", 1, 0},
        {"lines onto the last line", "abc", "X\nY\n", 3, 0, 0, 2, true, "X\nY\nabc", 1, 0},
        {"a stream reports its end", "abc", "12\n34", 1, 0, 0, 1, true, "a12\n34bc", 1, 2},
        {"kind 0 is a stream", "abc", "xy", 0, 0, 0, 3, true, "abcxy", 0, 5},
        {"a stream's trailing blanks at the end", "ab", "x  ", 1, 0, 0, 2, true, "abx", 0, 5},
        {"an all-blank stream at the end", "ab", "   ", 1, 0, 0, 4, true, "ab", 0, 7},
        {"a column past the last line", "abc", "xy\r\nzw\r\n", 4, 2, 0, 1, true, "axybc\n zw", 1,
         3},
        {"a column's blanks at line ends go", "ab\ncd", "x \r\n  \r\n", 4, 2, 0, 2, true, "abx\ncd",
         1, 4},
        {"a column of a size not a multiple of its rows", "ab\ncd", "12\r\n34", 4, 2, 0, 0, true,
         "12ab\ncd", 0, 2},
        {"a column without a whole row", "ab", "12", 4, 5, 0, 0, false, "ab", 0, 0},
        {"a column of width 0", "ab", "\r\n\r\n", 4, 0, 0, 1, true, "ab\n", 1, 1},
        {"an empty clipboard", "ab", "", 1, 0, 0, 0, false, "ab", 0, 0},
        {"an unknown kind", "ab", "x", 7, 0, 0, 0, false, "ab", 0, 0},
        {"a line that does not exist", "ab", "x", 1, 0, 1, 0, false, "ab", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document);
        ASSERT_TRUE(GetMemoryClipboard()->Reset());
        Put(c.clip, c.kind, c.width);
        // No row expects 99, so a successful paste that leaves one of its results unset is
        // noticed.
        uint64_t endLine = 99, endColumn = 99;
        uint32_t kind = 99;
        EXPECT_EQ(text->Paste(c.line, c.column, &endLine, &endColumn, &kind), c.result);
        EXPECT_EQ(Bytes(), c.after);
        if (c.result) {
            EXPECT_EQ(endLine, c.endLine);
            EXPECT_EQ(endColumn, c.endColumn);
            // Kind 0 is accepted as a stream and reported as kind 1, so callers have one value
            // fewer to handle.
            EXPECT_EQ(kind, c.kind == 0 ? 1u : c.kind);
        }
        ExpectUndoRestores();
    }
    ASSERT_TRUE(GetMemoryClipboard()->Reset());
    // The clipboard is empty at this point, not merely filled with an empty text. The null
    // pointers are allowed as well: other tests here pass them to pastes that succeed.
    Load("ab");
    EXPECT_FALSE(text->Paste(0, 0, nullptr, nullptr, nullptr)) << "no clipboard at all";
}

TEST_F(TextClip, CutsCopyThenDelete) {
    struct Case {
        const char* name;
        std::string document;
        std::function<bool(TEXTSTREAM*)> cut;
        std::string after, clip;
    };
    const std::vector<Case> cases = {
        {"a stream to the end leaves no extra line", "ab\ncd",
         [](TEXTSTREAM* t) { return t->CutStream(false, 0, 1, 2, 0); }, "a", "b\ncd"},
        {"a stream across lines", "ab\ncd\nef",
         [](TEXTSTREAM* t) { return t->CutStream(false, 0, 1, 1, 1); }, "ad\nef", "b\nc"},
        {"a column", "abcd\nefgh", [](TEXTSTREAM* t) { return t->CutColumn(false, 0, 1, 1, 3); },
         "ad\neh", "bc\r\nfg\r\n"},
        {"lines", "a\nb\nc", [](TEXTSTREAM* t) { return t->CutLines(false, 1, 2); }, "a\n",
         "b\nc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document);
        ASSERT_TRUE(c.cut(text));
        EXPECT_EQ(Bytes(), c.after);
        EXPECT_EQ(Current().bytes, c.clip);
        ExpectUndoRestores();
    }
}

// A cut may delete only once its copy has succeeded. Each call fails for a different reason, and
// the checks at the end show that neither the document nor the text already on the clipboard was
// changed by any of them.
TEST_F(TextClip, FailedCopiesDeleteNothing) {
    Load("abc\ndef");
    // Gives the clipboard a recognisable content, so that a failed cut that had emptied or
    // replaced it would show.
    Put("keep", 1, 0);
    EXPECT_FALSE(text->CutStream(false, 0, 0, 5, 0)) << "a line that does not exist";
    EXPECT_FALSE(text->CutColumn(false, 0, 0, 1, kAll)) << "a width beyond any clipboard";
    EXPECT_FALSE(text->CutColumn(false, 0, 2, 1, 1)) << "a reversed block";
    EXPECT_FALSE(text->CutLines(false, 4, 5));
    GetMemoryClipboard()->SetHeldByOther(true);
    EXPECT_FALSE(text->CutLines(false, 0, 0)) << "the clipboard cannot be had";
    // The hold has to end before Current() can read the clipboard for the last check.
    GetMemoryClipboard()->SetHeldByOther(false);
    EXPECT_EQ(Bytes(), "abc\ndef");
    EXPECT_EQ(Current().bytes, "keep");
}

// Sends 428,890 bytes through copy and paste, so that errors at the borders between pieces would
// show as a difference in the text. Every line has its own number, which makes a lost, doubled or
// moved piece visible.
TEST_F(TextClip, LargeTextsRoundTrip) {
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "line " + std::to_string(i) + "\n";
    // Guards the point of the test: if kClipPiece grew, the text might fit into one or two pieces
    // and the test would pass without crossing several borders.
    ASSERT_GT(big.size(), 2 * kClipPiece);
    Load(big);
    ASSERT_TRUE(text->CopyLines(false, 0, 39999));
    EXPECT_EQ(Current().bytes, big);
    ASSERT_TRUE(text->Paste(40000, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(Bytes(), big + big);
    ExpectUndoRestores();
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// Seeded runs of random operations of every kind on small documents full of tabs, blanks and
// line ends: nothing may crash, the line count must follow the line feeds, and one undo must
// give back the starting bytes.
class TextEditRandom : public varn_test::TextFixture {
  protected:
    // Works through random edits for eight seeds. The strings in alphabet are drawn whole, so an
    // entry of several bytes is never split by the test itself, and an entry listed twice is drawn
    // twice as often. With utf8 set, the document is given that encoding and the character checks
    // are made after each step.
    void Run(const std::vector<std::string>& alphabet, bool utf8);
};

// Whether every byte of bytes that is not 0xFF belongs to a valid UTF-8 sequence.
bool OnlyStrayBytesAreFF(const std::string& bytes) {
    // Read as unsigned because a plain char may be signed; 0xFF would then be -1 and never equal
    // 0xFF.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        char32_t ch = 0;
        // A result of 0 means that no valid sequence starts at this byte. Half of a cut character,
        // such as a lone 0xC3, therefore ends the search with false, while 0xFF is let through.
        size_t n = DecodeUtf8(p + i, bytes.size() - i, &ch);
        if (n == 0 && p[i] != 0xFF) return false;
        // A stray byte counts as one step, so the loop moves on in every pass and cannot hang.
        i += n ? n : 1;
    }
    return true;
}

TEST_F(TextEditRandom, EveryChangeCanBeUndone) {
    Run({"a", "b", " ", " ", "\t", "\n", "\r", "x"}, false);
}

// In a UTF-8 document no edit cuts a character: the only bytes that are no part of a valid
// sequence are the stray ones typed as such, and columns and offsets stay consistent.
TEST_F(TextEditRandom, Utf8EditsKeepCharactersWhole) {
    // The entries differ in bytes and columns: one, two, three and four bytes, characters of two
    // columns, and an e with a combining mark, which is two code points in one column. 0xFF occurs
    // in no valid UTF-8 sequence, so it can be told apart from a piece of a cut character.
    Run({"a", " ", "\t", "\n", "\xC3\xA9", "\xE6\x97\xA5", "e\xCC\x81", "\xF0\x9F\x98\x80", "\xFF",
         "\r"},
        true);
}

void TextEditRandom::Run(const std::vector<std::string>& alphabet, bool utf8) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The generator below would give only zeros from a zero state. The seed is at least 1 and
        // the factor is odd, so the product cannot be zero in 64 bits.
        uint64_t state = seed * 0x9E3779B97F4A7C15ull;
        // A small xorshift generator, which makes each run repeatable from its seed alone. A bound
        // of 0 returns 0 and avoids a division by zero; the state moves on in either case.
        auto next = [&](uint64_t bound) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return bound ? state % bound : 0;
        };
        auto text_of = [&](uint64_t n) {
            std::string s;
            for (uint64_t i = 0; i < n; ++i)
                s += alphabet[next(alphabet.size())];
            return s;
        };
        // Each seed draws one set of settings for all its steps. The parts of a braced list are
        // evaluated from left to right, so the draws keep their order with every compiler.
        Settings settings = {{"UseHardTabs", next(2) ? "1" : "0"},
                             {"StripTrailingSpace", next(2) ? "1" : "0"},
                             {"TabSize", std::to_string(1 + next(8))}};
        Load(text_of(40), settings);
        // Set after loading, so the random bytes are first taken as they are and then read as
        // UTF-8.
        if (utf8) text->SetEncoding(TextEncoding::Utf8);
        ASSERT_TRUE(GetMemoryClipboard()->Reset());
        for (int step = 0; step < 400; ++step) {
            uint64_t lines = text->LineCount();
            // One draw in ten is all ones; the others run from 0 to lines inclusive, so the line
            // just past the last is tried too. That line is allowed for some operations and
            // refused by others.
            auto line = [&] { return next(10) == 0 ? kAll : next(lines + 1); };
            // One draw in twenty is all ones and the rest lie between 0 and 13. Lines are often
            // shorter than that, which brings many edits into virtual space.
            auto column = [&] { return next(20) == 0 ? kAll : next(14); };
            // All four positions are drawn whether or not the chosen operation needs them. They
            // are not put in order, so reversed ranges and blocks are part of the run.
            uint64_t l1 = line(), c1 = column(), l2 = line(), c2 = column(), out = 0;
            uint32_t kind = 0;
            std::string piece = text_of(next(4));
            const uint64_t op = next(24);
            // Return values are ignored on purpose, since many of the drawn positions are invalid
            // and either answer is allowed. What counts is the state of the document and the
            // clipboard checked after the switch.
            switch (op) {
            case 0:
                text->InsertText(l1, c1, piece.c_str());
                break;
            case 1:
                text->InsertTextInColumn(l1, c1, l2, piece.c_str());
                break;
            case 2:
                // OverwriteChar() takes a single byte, which would store only part of a longer
                // character. With UTF-8 the whole entry is passed with its length instead; the
                // other alphabet has only entries of one byte, so taking the first is enough.
                if (utf8) {
                    const std::string& ch = alphabet[next(alphabet.size())];
                    text->OverwriteText(l1, c1, ch.data(), ch.size());
                } else {
                    text->OverwriteChar(l1, c1, alphabet[next(alphabet.size())][0]);
                }
                break;
            case 3:
                text->DeleteColumns(l1, c1, c2);
                break;
            case 4:
                text->DeleteRange(l1, c1, l2, c2);
                break;
            case 5:
                text->DeleteColumnBlock(l1, c1, l2, c2);
                break;
            case 6:
                text->DeleteLines(l1, l2);
                break;
            case 7:
                text->DeleteChar(l1, c1);
                break;
            case 8:
                text->BackspaceChar(l1, c1, &out);
                break;
            case 9:
                text->BlankCharBefore(l1, c1, &out);
                break;
            case 10:
                text->BlankColumn(l1, c1, l2);
                break;
            case 11:
                text->SplitLine(l1, c1, &out);
                break;
            case 12:
                text->JoinLines(l1, c1, c2);
                break;
            case 13:
                text->InsertTab(l1, c1, &out);
                break;
            case 14:
                text->InsertTabInColumn(l1, c1, l2, &out);
                break;
            case 15:
                text->IndentLines(l1, l2);
                break;
            case 16:
                text->BackTab(l1, c1, &out);
                break;
            case 17:
                text->UnindentLines(l1, l2);
                break;
            case 18:
                text->CopyStream(next(2), l1, c1, l2, c2);
                break;
            case 19:
                text->CutColumn(next(2), l1, c1, l2, c2);
                break;
            case 20:
                text->CutLines(next(2), l1, l2);
                break;
            case 21:
                text->CutStream(next(2), l1, c1, l2, c2);
                break;
            case 22:
                // Both end positions go into the same variable because this run does not look at
                // them; the paste test above checks their values.
                text->Paste(l1, c1, &out, &out, &kind);
                break;
            case 23: {
                uint64_t count = 0;
                // An empty piece is replaced by "a", so the search text is never empty. The
                // replacement ends in a tab, so replacing also changes the columns of what follows
                // in the line.
                text->ReplaceAll(l1, c1, piece.empty() ? "a" : piece.c_str(), "b\t",
                                 static_cast<uint32_t>(next(8)), &out, &count);
                break;
            }
            }
            std::string bytes = Bytes();
            // Only line feeds make lines. A lone carriage return is text and must not raise the
            // count, and an empty document still has one line.
            ASSERT_EQ(text->LineCount(), 1 + std::count(bytes.begin(), bytes.end(), '\n'))
                << "step " << step;
            ASSERT_FALSE(GetMemoryClipboard()->IsOpen()) << "step " << step;
            // Stops a run whose text grows without bound: appended copies pasted back again and
            // again could otherwise make each later step slower.
            ASSERT_LT(bytes.size(), 1u << 20) << "step " << step;
            if (utf8) {
                ASSERT_TRUE(OnlyStrayBytesAreFF(bytes)) << "step " << step << " op " << op;
                for (uint64_t l = 0; l < text->LineCount(); ++l) {
                    uint64_t length = text->LineLength(l);
                    // Takes every column of the line to a byte offset and back. Columns inside a
                    // wide character or a tab have no offset of their own, so the way back may
                    // give a smaller column, but never a larger one, and that column must lead to
                    // the same offset again. In "a日" a return from column 2 to column 1 passes, as
                    // both belong to the wide character.
                    for (uint64_t c = 0; c < length; ++c) {
                        uint64_t offset = 0, back = 0, at = 0;
                        ASSERT_TRUE(text->PositionToOffset(l, c, &offset));
                        text->OffsetToPosition(offset, &at, &back);
                        ASSERT_EQ(at, l);
                        ASSERT_LE(back, c) << "step " << step << " line " << l;
                        uint64_t again = 0;
                        ASSERT_TRUE(text->PositionToOffset(l, back, &again));
                        ASSERT_EQ(again, offset) << "step " << step << " line " << l;
                    }
                }
            }
        }
        // Called once, after the last step, so the whole chain of up to 400 edits has to be taken
        // back to the text loaded for this seed.
        ExpectUndoRestores();
    }
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// ---- UTF-8 documents: editing by characters ------------------------------------------------

class Utf8Edit : public varn_test::TextFixture {};

// The counterpart of the main table for characters of several bytes or two columns. There is no
// field for the result because every row must succeed, and the settings are those LoadUtf8() uses.
TEST_F(Utf8Edit, EditsTakeWholeCharactersAndUndoGivesTheBytesBack) {
    const std::string wide = "\xE6\x97\xA5"; // 日, two columns
    struct Case {
        const char* name;
        std::string before;
        std::function<bool(TEXTSTREAM*, uint64_t*)> op;
        std::string after;
        uint64_t column = kAll;
    };
    // An edit that touches one half of a wide character removes all its bytes and leaves a space
    // for the half it should not have touched. In "a日z" the wide character covers columns 1 and 2.
    // Overwriting column 1 with x gives "ax z", with z still at column 3; deleting column 2 alone
    // gives "a z".
    const std::vector<Case> cases = {
        {"delete takes the character's bytes", "a\xC3\xA9z",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 1); }, "az"},
        {"delete takes a wide character's two columns", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 1); }, "az"},
        {"delete takes the marks with the character", "e\xCC\x81x",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 0); }, "x"},
        {"delete takes one stray byte", "a\xFF\xFEz",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteChar(0, 1); }, "a\xFEz"},
        {"backspace after a wide character", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackspaceChar(0, 3, c); }, "az", 1},
        {"backspace after an emoji", "\xF0\x9F\x98\x80z",
         [](TEXTSTREAM* t, uint64_t* c) { return t->BackspaceChar(0, 2, c); }, "z", 0},
        {"insertion after a wide character", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t*) { return t->InsertText(0, 3, "\xE2\x82\xAC"); },
         "a" + wide +
             "\xE2\x82\xAC"
             "z"},
        {"overwrite of a wide character keeps its second column", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t*) { return t->OverwriteText(0, 1, "x", 1); }, "ax z"},
        {"a wide character overwrites two columns", "abcd",
         [wide](TEXTSTREAM* t, uint64_t*) { return t->OverwriteText(0, 1, wide.data(), 3); },
         "a" + wide + "d"},
        {"a column block cutting a wide character leaves blanks for its outer column",
         "a" + wide + "z\nabcd",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteColumnBlock(0, 0, 1, 2); }, " z\ncd"},
        {"a block starting inside a wide character", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteColumns(0, 2, 3); }, "a z"},
        {"a range across lines", "\xC3\xA9\xC3\xA9\n" + wide + wide,
         [](TEXTSTREAM* t, uint64_t*) { return t->DeleteRange(0, 1, 1, 2); }, "\xC3\xA9" + wide},
        {"indent and unindent keep the text", "\xC3\xA9",
         [](TEXTSTREAM* t, uint64_t*) { return t->IndentLines(0, 0) && t->UnindentLines(0, 0); },
         "\xC3\xA9"},
        {"an overwrite-mode backspace blanks a wide character whole", "a" + wide + "z",
         [](TEXTSTREAM* t, uint64_t* c) { return t->BlankCharBefore(0, 3, c); }, "a  z", 1},
        {"a column block's backspace through a wide character blanks both its columns",
         "a" + wide + "z\nabcd", [](TEXTSTREAM* t, uint64_t*) { return t->BlankColumn(0, 2, 1); },
         "a  z\nab d"},
        {"a split line keeps both halves whole", wide + wide,
         [](TEXTSTREAM* t, uint64_t* c) { return t->SplitLine(0, 2, c); }, wide + "\n" + wide, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadUtf8(c.before);
        // Preset to the marker, as in the main table, so a column that is expected but never
        // written fails the comparison.
        uint64_t column = kAll;
        EXPECT_TRUE(c.op(text, &column));
        EXPECT_EQ(Bytes(), c.after);
        if (c.column != kAll) {
            EXPECT_EQ(column, c.column);
        }
        ExpectUndoRestores();
    }
}

// Takes over the clean clipboard before each test and the check for a closed one after it.
class Utf8Clip : public TextClip {};

// The width of a column text counts screen columns, while its rows may differ in bytes. Columns 1
// to 3 of the three lines take 4, 4 and 3 bytes before CR LF, yet the width is 3 for all.
TEST_F(Utf8Clip, ColumnBlocksKeepTheirWidthInCells) {
    const std::string wide = "\xE6\x97\xA5";
    LoadUtf8("a" + wide + "bc\n\xC3\xA9\xC3\xA9xyz\n\tq");
    ASSERT_TRUE(text->CopyColumn(false, 0, 1, 2, 4));
    Clip clip = Current();
    EXPECT_EQ(clip.kind, kClipColumn);
    EXPECT_EQ(clip.width, 3u);
    EXPECT_EQ(clip.bytes, wide + "b\r\n\xC3\xA9xy\r\n   \r\n");
    // A block whose edge cuts a wide character holds a blank for its columns inside.
    ASSERT_TRUE(text->CopyColumn(false, 0, 2, 0, 4));
    // Columns 2 and 3 hold the second half of the wide character and b. The half cannot be copied,
    // so a space takes its place and the row keeps its width of 2.
    EXPECT_EQ(Current().bytes, " b\r\n");
    // Pasted, the rows go in whole whatever their bytes.
    ASSERT_TRUE(text->CopyColumn(false, 0, 1, 1, 4));
    uint64_t endLine = 0, endColumn = 0;
    uint32_t kind = 0;
    ASSERT_TRUE(text->Paste(0, 0, &endLine, &endColumn, &kind));
    EXPECT_EQ(endLine, 1u);
    // Given in columns: the pasted block starts at 0 and is 3 wide, although its last row has 4
    // bytes.
    EXPECT_EQ(endColumn, 3u);
    EXPECT_EQ(Bytes(), wide + "ba" + wide + "bc\n\xC3\xA9xy\xC3\xA9\xC3\xA9xyz\n\tq");
    ExpectUndoRestores();
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// Text copied from a document of one encoding pastes into one of another as the same
// characters; characters the target cannot hold refuse the paste with a report.
TEST_F(Utf8Clip, PasteConvertsBetweenEncodings) {
    varn_test::RecordingReporter reporter;
    // Installed for the whole test, so the count at the end covers the successful pastes too. It
    // is a local object, so the pointer is cleared again in the last line.
    SetThreadReporter(&reporter);
    LoadUtf8("caf\xC3\xA9\n");
    // Four columns but five bytes, since the last character takes two bytes in UTF-8.
    ASSERT_TRUE(text->CopyStream(false, 0, 0, 0, 4));
    EXPECT_EQ(Current().bytes, "caf\xC3\xA9");
    Load("x");
    // Loading another document leaves the clipboard alone. The encoding is set before the paste
    // because it decides what the clipboard's characters are converted to.
    text->SetEncoding(TextEncoding::Latin1);
    ASSERT_TRUE(text->Paste(0, 0, nullptr, nullptr, nullptr));
    // The two bytes C3 A9 have become the single Latin-1 byte E9, so the text was converted and
    // not copied byte by byte.
    EXPECT_EQ(Bytes(), "caf\xE9x");
    // And back: the Latin-1 bytes become UTF-8 again.
    ASSERT_TRUE(text->CopyStream(false, 0, 3, 0, 4));
    LoadUtf8("");
    ASSERT_TRUE(text->Paste(0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(Bytes(), "\xC3\xA9");
    // A wide character has no place in a code page.
    LoadUtf8("\xE6\x97\xA5");
    ASSERT_TRUE(text->CopyStream(false, 0, 0, 0, 2));
    Load("x");
    text->SetEncoding(TextEncoding::Cp1252);
    // The refusal comes before any change: the document still holds only x, with no substitute
    // character in place of the one that does not fit.
    EXPECT_FALSE(text->Paste(0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(Bytes(), "x");
    // Exactly one report in the whole test, so the refused paste reported once and the two
    // conversions before it reported nothing.
    EXPECT_EQ(reporter.errors.size(), 1u);
    SetThreadReporter(nullptr);
}

} // namespace
} // namespace varn
