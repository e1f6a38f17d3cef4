// Search and replace over the displayed text: tabs as spaces, virtual trailing spaces, whole
// words, case, both directions without wrap-around, windows within long lines, and
// replace-all that never searches its own replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "support/texts.h"

namespace varn {
namespace {

using varn_test::Settings;
// The largest column or line number. As a column it means the end of the line, as a line a place
// beyond the last one, so that searches can start at an end without knowing the length.
constexpr uint64_t kAll = ~uint64_t{0};

class TextSearch : public varn_test::TextFixture {};

// Each row loads its document, runs a single Search from line and column, and compares the result.
// A backward search takes the column as the place where a match must end at the latest, not where
// it may start: in "ab ab ab" from 7, the match at 6 would end at 8, so the one at 3 is found.
TEST_F(TextSearch, MatchesOnTheDisplayedText) {
    struct Case {
        const char* name;
        std::string document;
        Settings settings;
        const char* pattern;
        uint32_t options;
        uint64_t line, column;
        bool found;
        // Read only when found is true; the zeros in the failing rows are fillers.
        uint64_t foundLine, foundColumn;
    };
    const uint32_t kI = kSearchIgnoreCase, kW = kSearchWholeWords, kR = kSearchReverse;
    // Columns count displayed cells, not bytes. After 252 letters the tab shows as one space in
    // column 252, so "x b" starts at 251. "one word" has 8 columns, and "word  " found at 4 ends
    // at 10, two columns past the text: only the pattern's trailing spaces may reach out there,
    // which is why " ab" fails at the line's start.
    const std::vector<Case> cases = {
        {"a tab is not nothing", "a\tb", {}, "ab", 0, 0, 0, false, 0, 0},
        {"a tab reads as its spaces", "a\tb", {}, "a   ", 0, 0, 0, true, 0, 0},
        {"a tab beyond the prefix is one space",
         std::string(252, 'x') + "\tb",
         {},
         "x b",
         0,
         0,
         0,
         true,
         0,
         251},
        {"trailing pattern spaces match virtual space",
         "one word",
         {},
         "word  ",
         0,
         0,
         0,
         true,
         0,
         4},
        {"stripped trailing blanks still match", "one word   ", {}, "word  ", 0, 0, 0, true, 0, 4},
        {"kept trailing blanks match too",
         "one word   ",
         {{"StripTrailingSpace", "0"}},
         "word  ",
         0,
         0,
         0,
         true,
         0,
         4},
        {"leading spaces are not virtual", "ab", {}, " ab", 0, 0, 0, false, 0, 0},
        {"whole word with a full stop", "a cat.", {}, "cat", kW, 0, 0, true, 0, 2},
        {"not inside concat", "concat", {}, "cat", kW, 0, 0, false, 0, 0},
        {"not the start of cats", "cats", {}, "cat", kW, 0, 0, false, 0, 0},
        {"at column 0", "cat x", {}, "cat", kW, 0, 0, true, 0, 0},
        {"before virtual space", "x cat", {}, "cat", kW, 0, 0, true, 0, 2},
        {"underscores are word characters", "a_cat cat", {}, "cat", kW, 0, 0, true, 0, 6},
        {"case matters", "Cat cat", {}, "cat", 0, 0, 0, true, 0, 4},
        {"unless ignored", "xCAT", {}, "cat", kI, 0, 0, true, 0, 1},
        {"from the position on", "ab ab ab", {}, "ab", 0, 0, 1, true, 0, 3},
        {"on later lines", "x\ny\nzab", {}, "ab", 0, 0, 0, true, 2, 1},
        {"forward from the end fails", "ab\nab", {}, "ab", 0, 1, 2, false, 0, 0},
        {"no wrap-around", "ab\nx", {}, "ab", 0, 1, 0, false, 0, 0},
        {"a line beyond the last means its end", "ab\nab", {}, "ab", kR, kAll, 0, true, 1, 0},
        {"backward ends at or before the position", "ab ab ab", {}, "ab", kR, 0, 7, true, 0, 3},
        {"backward from the end of a match", "ab ab ab", {}, "ab", kR, 0, 8, true, 0, 6},
        {"backward on earlier lines", "ab\nx\ny", {}, "ab", kR, 2, 1, true, 0, 0},
        {"backward from 0,0 fails", "ab", {}, "ab", kR, 0, 0, false, 0, 0},
        {"backward whole words", "cats cat concat", {}, "cat", kR | kW, 0, kAll, true, 0, 5},
        {"backward into virtual space", "one word", {}, "word  ", kR, 0, kAll, true, 0, 4},
        {"a pattern longer than the line", "ab", {}, "abc", 0, 0, 0, false, 0, 0},
        {"an empty pattern", "ab", {}, "", 0, 0, 0, false, 0, 0},
        {"a lone carriage return is text", "a\rb", {}, "a\rb", 0, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document, c.settings);
        // No row expects 99, so a Search that returns true without writing its results fails the
        // comparison.
        uint64_t line = 99, column = 99, end = 99;
        bool found = text->Search(c.line, c.column, c.pattern, c.options, &line, &column, &end);
        EXPECT_EQ(found, c.found);
        if (found && c.found) {
            EXPECT_EQ(line, c.foundLine);
            EXPECT_EQ(column, c.foundColumn);
            // The end is the column just after the match. Byte count and width agree here because
            // the patterns are ASCII and each of their characters takes one column.
            EXPECT_EQ(end, column + std::string(c.pattern).size());
        }
        // Searching must not change the document: tabs and trailing blanks stay as loaded, even
        // where the settings strip them.
        EXPECT_EQ(Bytes(), c.document);
    }
}

TEST_F(TextSearch, WindowsWithinLongLines) {
    // Matches placed around the boundaries of the 602-column windows: the first window tests
    // the candidates 0 to 595, the second starts at 596.
    std::string line(5000, '.');
    // 590 and 596 make two matches that touch, the first ending exactly where the second window
    // begins. With the same step of 596 the third window begins at 1192, and 1185 lies shortly
    // before it. 4994 is the last column where six characters still fit into 5000.
    const std::vector<uint64_t> remaining = {0, 590, 596, 1185, 1192, 1800, 4994};
    for (uint64_t at : remaining)
        line.replace(at, 6, "needle");
    // The second line is 3 MiB of one letter with the match at its very end, at column 3145728. It
    // also ends the forward loop below, since Search goes on to it once the first line has no more
    // matches.
    line += "\n" + std::string(3 * 1024 * 1024, 'y') + "needle";
    Load(line);
    std::vector<uint64_t> forward;
    uint64_t l = 0, c = 0, end = 0, from = 0;
    while (text->Search(0, from, "needle", 0, &l, &c, &end) && l == 0) {
        forward.push_back(c);
        // One column past the start of the match, not past its end, so the same match is not found
        // again but anything starting right after it would be.
        from = c + 1;
    }
    EXPECT_EQ(forward, remaining);

    std::vector<uint64_t> backward;
    from = kAll;
    while (text->Search(0, from, "needle", kSearchReverse, &l, &c, &end) && l == 0) {
        // Matches come in from right to left; inserting at the front gives the ascending order of
        // the expected list.
        backward.insert(backward.begin(), c);
        // The match found ends at c + 6, and a backward search accepts ends up to its start
        // column, so c + 5 is the largest column that excludes it. After the match at 0 the search
        // starts from 5, where six characters no longer fit, and the loop ends.
        from = c + 5;
    }
    EXPECT_EQ(backward, remaining);

    ASSERT_TRUE(text->Search(1, 0, "needle", 0, &l, &c, &end));
    EXPECT_EQ(c, 3u * 1024 * 1024);
    // The longer pattern takes in the last filler letter, so it starts one column before the match
    // above.
    ASSERT_TRUE(text->Search(1, kAll, "yneedle", kSearchReverse, &l, &c, &end));
    EXPECT_EQ(c, 3u * 1024 * 1024 - 1);

    // A pattern wider than a window still matches.
    std::string wide(700, 'w');
    Load("ab " + wide + " cd");
    // 700 columns are more than one window holds. The blanks on both sides are the word boundaries
    // that the whole-word option needs, and "ab " puts the start at column 3.
    ASSERT_TRUE(text->Search(0, 0, wide.c_str(), kSearchWholeWords, &l, &c, &end));
    EXPECT_EQ(c, 3u);
    ASSERT_TRUE(text->Search(0, kAll, wide.c_str(), kSearchReverse, &l, &c, &end));
    EXPECT_EQ(c, 3u);
}

// Cancels on the first check after being armed.
class CancelNow final : public REPORTER {
  public:
    void Cancel() override {}
    void ResetCancel() override {}
    // Answers yes at every check, so an operation stops at the first one it makes.
    bool IsCancelled() override { return true; }
    void ReportError(const char*, const char*) override {}
    void ReportLowMemory(const char*) override {}
    uint32_t BeginProgress(uint64_t) override { return 1; }
    void SetProgress(uint32_t, uint64_t) override {}
    void EndProgress(uint32_t) override {}
    void SuspendProgress() override {}
    void ResumeProgress() override {}
};

TEST_F(TextSearch, CancelEndsAsNotFound) {
    Load("x\nab");
    // Set only after Load, so that loading the document runs without this reporter.
    CancelNow reporter;
    SetThreadReporter(&reporter);
    uint64_t l = 0, c = 0, e = 0, count = 9, column = 9;
    EXPECT_FALSE(text->Search(0, 0, "ab", 0, &l, &c, &e));
    // A cancelled replace-all still returns true, with nothing replaced: the result tells of
    // failure, not of matches. The count starts at 9 so that the expected 0 must really have been
    // written.
    EXPECT_TRUE(text->ReplaceAll(0, 0, "ab", "z", 0, &column, &count));
    // The reporter lives on this function's stack, so the thread must let go of it before the test
    // returns. The checks above are EXPECT and not ASSERT for that reason too: an ASSERT that
    // fails would return before this line.
    SetThreadReporter(nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Bytes(), "x\nab");
}

TEST_F(TextSearch, ReplaceAll) {
    struct Case {
        const char* name;
        std::string document;
        const char* pattern;
        const char* replacement;
        uint32_t options;
        uint64_t line, column;
        std::string after;
        // Forward, newColumn is the start column unchanged. Backward, it follows the text the
        // cursor stood before: in "abc abc x" from 8, two matches shrink by 2 columns each and the
        // cursor ends at 4, still before the x.
        uint64_t count, newColumn;
        Settings settings = {};
    };
    const uint32_t kR = kSearchReverse;
    const Settings kSoft = {{"UseHardTabs", "0"}};
    // Expected texts are bytes, not displayed columns. When each blank of "a b  c" becomes a tab
    // the count is 3, the blanks of the document: the new tabs also show as spaces but lie behind
    // the search. For "b  " on "ab" only the b has bytes to replace, as the two spaces are
    // virtual.
    const std::vector<Case> cases = {
        {"forward", "a a", "a", "xyz", 0, 0, 0, "xyz xyz", 2, 0},
        {"backward keeps the cursor at its text", "a a", "a", "xyz", kR, 0, 3, "xyz xyz", 2, 7},
        {"backward shrinking", "abc abc x", "abc", "z", kR, 0, 8, "z z x", 2, 4},
        {"a growing replacement never loops", "aaa", "a", "aa", 0, 0, 0, "aaaaaa", 3, 0},
        {"from the position on", "ab ab\nab", "ab", "X", 0, 0, 1, "ab X\nX", 2, 1},
        {"backward only up to the position", "ab ab\nab", "ab", "X", kR, 1, 0, "X X\nab", 2, 0},
        {"backward from the start line's end", "ab\nab ab", "ab", "X", kR, 1, 5, "X\nX X", 3, 3},
        {"nothing found", "abc", "x", "y", 0, 0, 0, "abc", 0, 0},
        {"an empty pattern changes nothing", "abc", "", "y", 0, 0, 0, "abc", 0, 0},
        {"an empty replacement", "a-b-c", "-", "", 0, 0, 0, "abc", 2, 0},
        {"whole words only", "cat concat cat.", "cat", "dog", kSearchWholeWords, 0, 0,
         "dog concat dog.", 2, 0},
        {"ignoring case", "Ab aB", "ab", "x", kSearchIgnoreCase, 0, 0, "x x", 2, 0},
        {"blanks at a line end are stripped", "a b", "b", "c  ", 0, 0, 0, "a c", 1, 0},
        {"a match through a tab", "a\tb", "a   b", "ab", 0, 0, 0, "ab", 1, 0},
        {"a match into virtual space", "ab\nab", "b  ", "c", 0, 0, 0, "ac\nac", 2, 0},
        {"a replacement with a line feed", "ab ab", "b", "\nb", 0, 0, 0, "a\nb a\nb", 2, 0},
        {"the spaces of a replacing tab are not searched", "a b  c", " ", "\t", 0, 0, 0,
         "a\tb\t\tc", 3, 0},
        {"a lone carriage return before a match at the line end stays text", "a\rb\nx", "b", "c", 0,
         0, 0, "a\rc\nx", 1, 0},
        {"backward too", "a\rb\nx", "b", "cd", kR, 0, 3, "a\rcd\nx", 1, 4},
        // Only a match's bytes change: the blanks, tabs and returns before it stay.
        {"a tab before a match with soft tabs", "\tcat", "cat", "dog", 0, 0, 0, "\tdog", 1, 0,
         kSoft},
        {"a tab between fields with soft tabs", "foo\tcat\nfoo\tcat", "cat", "dog", 0, 0, 0,
         "foo\tdog\nfoo\tdog", 2, 0, kSoft},
        {"a soft tab backward", "foo\tcat", "cat", "dog", kR, 0, 7, "foo\tdog", 1, 7, kSoft},
        {"a soft tab with a replacement that ends in a blank", "\tcat", "cat", "d \n", 0, 0, 0,
         "\td \n", 1, 0, kSoft},
        {"a space indent with hard tabs", "    cat\n  \tcat", "cat", "dog", 0, 0, 0,
         "    dog\n  \tdog", 2, 0},
        {"a space indent with soft tabs", "    cat", "cat", "dog", kR, 0, 7, "    dog", 1, 7,
         kSoft},
        {"a replacement of blanks only strips like a deletion", "a\tcat", "cat", "  ", 0, 0, 0, "a",
         1, 0, kSoft},
        {"a start beyond the last line is its end", "ab\nab", "ab", "x", 0, 5, 9, "ab\nab", 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document, c.settings);
        uint64_t count = 99, newColumn = 99;
        // True is expected even where nothing is found or the pattern is empty; those rows are
        // told apart by a count of 0.
        ASSERT_TRUE(text->ReplaceAll(c.line, c.column, c.pattern, c.replacement, c.options,
                                     &newColumn, &count));
        EXPECT_EQ(Bytes(), c.after);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(newColumn, c.newColumn);
        ExpectUndoRestores();
    }
}

// ---- the scan compared with a plain column-by-column search -------------------------------

// The display text of a line as the search sees it: its columns, then spaces up to width.
std::string Searched(TEXTSTREAM* text, uint64_t line, uint64_t width) {
    // Starting from all spaces gives the virtual trailing spaces for free. For "cat" searched with
    // "cat  " the width is 6, and the row is the word and three spaces.
    std::string row(width, ' ');
    uint64_t length = text->LineLength(line);
    if (length > 0) {
        std::string read(length, ' ');
        uint64_t got = text->ReadColumns(line, 0, read.data(), length, nullptr);
        row.replace(0, got < width ? got : width, read, 0, got < width ? got : width);
    }
    return row;
}

uint64_t PatternTrailingSpaces(const std::string& pattern) {
    uint64_t t = 0;
    // Stops before the first character, so a pattern of spaces only keeps one that must lie in the
    // line itself: " " gives 0 and "cat  " gives 2. An empty pattern gives 0.
    while (t + 1 < pattern.size() && pattern[pattern.size() - 1 - t] == ' ')
        ++t;
    return t;
}

// Folds A to Z only, which is enough because the random documents and their patterns are ASCII.
char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The row must reach at least one column beyond the match, since the whole-word test reads the
// character after it.
bool MatchesAt(const std::string& row, uint64_t c, const std::string& pattern, uint32_t options) {
    for (uint64_t i = 0; i < pattern.size(); ++i) {
        char a = row[c + i], b = pattern[i];
        if (options & kSearchIgnoreCase) a = Folded(a), b = Folded(b);
        if (a != b) return false;
    }
    if (!(options & kSearchWholeWords)) return true;
    // The start of a line counts as a word boundary, as if a space stood before column 0.
    char before = c == 0 ? ' ' : row[c - 1];
    return !IsWordChar(static_cast<unsigned char>(before)) &&
           !IsWordChar(static_cast<unsigned char>(row[c + pattern.size()]));
}

// Every candidate column of a line tested in turn, forward from column or backward up to it.
bool PlainSearchInLine(TEXTSTREAM* text, uint64_t line, uint64_t column, const std::string& pattern,
                       uint32_t options, uint64_t* found) {
    uint64_t n = pattern.size();
    // The column where a match may end at the latest. Counting in only the pattern's trailing
    // spaces keeps the rest of it within the text: on a line of 8 columns "word  " may end at 10
    // and so start at 4 at the latest.
    uint64_t limit = text->LineLength(line) + PatternTrailingSpaces(pattern);
    // One column more than the limit, so that a match ending at the limit still has a character
    // after it for the whole-word test.
    std::string row = Searched(text, line, limit + 1);
    if (!(options & kSearchReverse)) {
        // The test c <= limit has to come first: a start beyond the limit, such as kAll, would
        // make limit - c wrap around to a huge number.
        for (uint64_t c = column; c <= limit && limit - c >= n; ++c)
            if (MatchesAt(row, c, pattern, options)) return *found = c, true;
        return false;
    }
    if (column > limit) column = limit;
    // Needs a pattern that is not empty. With n at least 1 the loop stops at n - 1 at the latest;
    // with 0 the condition would hold for every unsigned end.
    for (uint64_t end = column; end >= n; --end)
        if (MatchesAt(row, end - n, pattern, options)) return *found = end - n, true;
    return false;
}

bool PlainSearch(TEXTSTREAM* text, uint64_t line, uint64_t column, const std::string& pattern,
                 uint32_t options, uint64_t* foundLine, uint64_t* foundColumn) {
    uint64_t count = text->LineCount();
    // A start beyond the last line becomes the end of the last line: going forward nothing is left
    // to find, going backward the whole document is searched.
    if (line >= count) line = count - 1, column = kAll;
    for (uint64_t l = line;;) {
        if (PlainSearchInLine(text, l, column, pattern, options, foundColumn))
            return *foundLine = l, true;
        if (options & kSearchReverse) {
            if (l == 0) return false;
            --l;
            // Only the start line is limited by the caller's column; earlier lines are searched
            // from their ends, and later ones, going forward, from column 0.
            column = kAll;
        } else {
            if (++l >= count) return false;
            column = 0;
        }
    }
}

// Documents of a few lines mixing words, blanks, tabs inside and beyond the expanded prefix,
// lines wider than a search window, trailing blanks, lone carriage returns and both line ends.
std::string RandomDocument(std::mt19937& rng) {
    // The pieces are joined without separators, so matches also arise across them: "ca" and "t"
    // make a "cat", and "cat" after "x" is no whole word.
    static const char* const kPieces[] = {"cat", "Cat",  "CAT", "concat", "cats", "cat_", " ",
                                          "  ",  "\t",   ".",   "x",      "at",   "c",    "\r",
                                          "a",   "cat.", "ca",  "t",      "    "};
    std::string document;
    uint64_t lines = 1 + rng() % 10;
    for (uint64_t l = 0; l < lines; ++l) {
        // Some lines are an indent and one word, the shape whose indent a replacement keeps.
        static const char* const kIndented[] = {"    cat", "\t cat", "        at", "  \tcat."};
        uint64_t pieces = rng() % 16;
        if (rng() % 3 == 0) {
            document += kIndented[rng() % 4];
            if (rng() % 2) pieces = 0;
        }
        for (uint64_t i = 0; i < pieces; ++i) {
            // About one piece in twelve follows a run of up to 699 letters or blanks, which can
            // push matches beyond the first search window.
            if (rng() % 12 == 0) document += std::string(rng() % 700, rng() % 2 ? 'y' : ' ');
            document += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
        }
        // Half of the lines get extra blanks at the end, where real trailing blanks and virtual
        // ones meet.
        switch (rng() % 4) {
        case 0:
            document += "   ";
            break;
        case 1:
            document += " \t";
            break;
        default:
            break;
        }
        // The last line gets no line end, so a document may end in the middle of a line's text or
        // blanks.
        if (l + 1 < lines) document += rng() % 3 == 0 ? "\r\n" : "\n";
    }
    return document;
}

Settings RandomSettings(std::mt19937& rng) {
    static const char* const kTabSizes[] = {"1", "3", "4", "8"};
    return {{"StripTrailingSpace", rng() % 2 ? "1" : "0"},
            {"UseHardTabs", rng() % 2 ? "1" : "0"},
            {"TabSize", kTabSizes[rng() % 4]}};
}

// None may be empty, as the plain backward search relies on that. The patterns with inner or
// trailing blanks can match through tabs and into virtual space; "yc" can match only where a run
// of y fillers ends.
const char* const kPatterns[] = {"cat",  "at", "Cat",  "cat.", "t",     "cats",  "concat",
                                 "catx", "a.", "c",    "cat ", "t c",   "cat  ", " ",
                                 "\tc",  "yc", " cat", "x  c", "t  ca", "  a ",  "cat \r"};

// A replace-all is one step of many records: undone and redone across the saved text, it
// sets and clears the modified state as a whole.
TEST_F(TextSearch, ReplaceAllUndoneAndRedoneAcrossASave) {
    std::string document;
    // One "word" to a line. The lines are 19 to 23 bytes long, so 300000 bytes take about 13500 of
    // them, well above the 10000 replacements checked below.
    for (int i = 0; document.size() < 300000; ++i)
        document += "line " + std::to_string(i) + " with a word\n";
    Load(document);
    // Marks the borders between steps: after the insertion, before the replace-all, and before
    // every undo or redo. The checks below need the insertion and the replace-all to be undone one
    // at a time.
    auto step = [&] { text->MarkStep(0, 0, 0, 0, 0); };
    // Does one undo or redo and tells whether it changed the text; the other results are not asked
    // for.
    auto undoRedo = [&](bool undo) {
        uint8_t changed = 0;
        step();
        if (undo)
            text->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        else
            text->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        return changed != 0;
    };
    ASSERT_TRUE(text->InsertText(0, 0, "head "));
    const std::string saved = Bytes();
    step();
    text->MarkSaved();
    EXPECT_FALSE(text->IsModified());
    step();
    uint64_t count = 0;
    // The replacement contains the pattern, so a search that went back over it would never finish.
    ASSERT_TRUE(text->ReplaceAll(0, 0, "word", "longer word", 0, nullptr, &count));
    EXPECT_GT(count, 10000u);
    const std::string replaced = Bytes();
    EXPECT_TRUE(text->IsModified());
    // The saved state lies between the two steps. The first undo reaches it and clears the
    // modified state, the second goes past it and sets it again; the two redos then cross it the
    // other way.
    ASSERT_TRUE(undoRedo(true));
    EXPECT_EQ(Bytes(), saved);
    EXPECT_FALSE(text->IsModified());
    ASSERT_TRUE(undoRedo(true));
    EXPECT_EQ(Bytes(), original);
    EXPECT_TRUE(text->IsModified());
    ASSERT_TRUE(undoRedo(false));
    EXPECT_FALSE(text->IsModified());
    ASSERT_TRUE(undoRedo(false));
    EXPECT_EQ(Bytes(), replaced);
    EXPECT_TRUE(text->IsModified());
    // Marked saved here, the replaced text is the one undo comes back to.
    text->MarkSaved();
    // The mark has moved to the replaced text, so leaving it by undo now modifies the document and
    // the redo returns to the saved state.
    ASSERT_TRUE(undoRedo(true));
    EXPECT_TRUE(text->IsModified());
    ASSERT_TRUE(undoRedo(false));
    EXPECT_EQ(Bytes(), replaced);
    EXPECT_FALSE(text->IsModified());
}

TEST_F(TextSearch, FindsWhatEveryColumnTestedInTurnFinds) {
    // The seed is fixed, so a failing round, named in the trace, comes up again in the next run.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 300; ++round) {
        Settings settings = RandomSettings(rng);
        Load(RandomDocument(rng), settings);
        for (int query = 0; query < 12; ++query) {
            std::string pattern = kPatterns[rng() % (sizeof kPatterns / sizeof kPatterns[0])];
            uint32_t options = rng() % 8;
            // Goes up to one line beyond the last, so that the start behind the end of the
            // document is tried too.
            uint64_t line = rng() % (text->LineCount() + 1);
            // A quarter of the queries start at the line's end; the others reach up to 899, past
            // many lines' ends and beyond the first search window.
            uint64_t column = rng() % 4 == 0 ? kAll : rng() % 900;
            uint64_t wantLine = 0, wantColumn = 0, gotLine = 0, gotColumn = 0, gotEnd = 0;
            bool want = PlainSearch(text, line, column, pattern, options, &wantLine, &wantColumn);
            bool got =
                text->Search(line, column, pattern.c_str(), options, &gotLine, &gotColumn, &gotEnd);
            SCOPED_TRACE(testing::Message()
                         << "round " << round << " pattern '" << pattern << "' options " << options
                         << " from " << line << "," << column);
            // Stops at the first disagreement, because the positions compared below mean something
            // only when both searches found a match.
            ASSERT_EQ(got, want);
            if (got) {
                EXPECT_EQ(gotLine, wantLine);
                EXPECT_EQ(gotColumn, wantColumn);
                EXPECT_EQ(gotEnd, gotColumn + pattern.size());
            }
        }
    }
}

TEST_F(TextSearch, ReplaceAllAgreesWithSearchAndEditOneMatchAtATime) {
    // These change what lies around the match: "" removes it, "\nq" splits the line, "a\tb" takes
    // more columns than bytes, "ab " may leave a blank at a line end, and "cat" and "catcat" hold
    // the pattern itself.
    static const char* const kReplacements[] = {"dog", "X",   "",       "ab ", "a\tb",
                                                "\nq", "cat", "catcat", "z\r"};
    std::mt19937 rng(4711);
    for (int round = 0; round < 300; ++round) {
        Settings settings = RandomSettings(rng);
        std::string document = RandomDocument(rng);
        std::string pattern = kPatterns[rng() % (sizeof kPatterns / sizeof kPatterns[0])];
        std::string replacement =
            kReplacements[rng() % (sizeof kReplacements / sizeof kReplacements[0])];
        uint32_t options = rng() % 8;
        uint64_t startLine = rng() % 3, startColumn = rng() % 3 == 0 ? rng() % 40 : 0;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " pattern '" << pattern << "' by '" << replacement
                     << "' options " << options << " from " << startLine << "," << startColumn
                     << " settings " << testing::PrintToString(settings) << " document "
                     << testing::PrintToString(document));

        // One match at a time: the plain search, then the match's columns replaced, going on
        // after the replacement (forward) or at the match (backward).
        auto replaceOne = [&](uint64_t l, uint64_t found, uint64_t* endLine, uint64_t* endColumn) {
            return impl()->ReplaceColumns(l, found, found + pattern.size(), replacement.data(),
                                          replacement.size(), endLine, endColumn);
        };
        Load(document, settings);
        uint64_t l = startLine, c = startColumn, made = 0, cursor = startColumn;
        // The cursor keeps the start column even when the search start is moved to the last line's
        // end, as ReplaceAll is expected to hand that column back unchanged.
        if (l >= text->LineCount()) l = text->LineCount() - 1, c = kAll;
        // Going back nothing after the cursor changes: it stays before the same bytes (and as
        // far into virtual space), however the columns and lines before it change.
        const bool keepCursor = (options & kSearchReverse) != 0 && c != kAll;
        // The part of the start column that lies within the text. With a line of 2 columns and a
        // start at 5 it is 2, and the remaining 3 are added back once the replacements are done.
        const uint64_t inText = keepCursor ? std::min<uint64_t>(c, text->LineLength(l)) : 0;
        uint64_t bytesAfter = 0;
        if (keepCursor) {
            uint64_t offset = 0;
            ASSERT_TRUE(text->PositionToOffset(l, inText, &offset));
            // Measured from the end of the document, since backward replacements happen only
            // before the cursor. In "abc abc x" from 8 one byte follows; after the change to "z z
            // x", 5 bytes long, that gives offset 4 and column 4.
            bytesAfter = text->GetLength() - offset;
        }
        for (bool reverse = (options & kSearchReverse) != 0; reverse;) {
            uint64_t found = 0;
            if (PlainSearchInLine(text, l, c, pattern, options, &found)) {
                uint64_t endLine = 0, endColumn = 0;
                ASSERT_TRUE(replaceOne(l, found, &endLine, &endColumn));
                ++made;
                // The next match must end at or before the start of this one, so the replacement
                // is never searched. Each turn moves left by at least the pattern's length, which
                // also ends the loop.
                c = found;
                continue;
            }
            if (l == 0) break;
            --l;
            c = kAll;
        }
        if (keepCursor) {
            uint64_t cursorLine = 0, cursorColumn = 0;
            text->OffsetToPosition(text->GetLength() - bytesAfter, &cursorLine, &cursorColumn);
            cursor = cursorColumn + (startColumn - inText);
        }
        for (bool forward = (options & kSearchReverse) == 0; forward;) {
            uint64_t found = 0;
            if (PlainSearchInLine(text, l, c, pattern, options, &found)) {
                uint64_t endLine = l, endColumn = found;
                ASSERT_TRUE(replaceOne(l, found, &endLine, &endColumn));
                ++made;
                c = found;
                // A replacement with a line feed ends on a later line, and the search goes on
                // there. If the end is not past the match's start, as after a deletion, c stays:
                // in "a-b-c" the first "-" goes at column 1, where the b then stands.
                if (endLine != l)
                    l = endLine, c = endColumn;
                else if (endColumn > found)
                    c = endColumn;
                continue;
            }
            // The line count is read anew each time, because a replacement may have added lines.
            if (++l >= text->LineCount()) break;
            c = 0;
        }
        std::string expected = Bytes();

        // Starts again from the same document and settings, so that both ways of replacing work on
        // equal input.
        Load(document, settings);
        uint64_t count = 0, newColumn = 0;
        ASSERT_TRUE(text->ReplaceAll(startLine, startColumn, pattern.c_str(), replacement.c_str(),
                                     options, &newColumn, &count));
        EXPECT_EQ(Bytes(), expected);
        EXPECT_EQ(count, made);
        EXPECT_EQ(newColumn, cursor);
        ExpectUndoRestores();
    }
}

} // namespace
} // namespace varn

namespace varn {
namespace {

// ---- UTF-8 documents: matching characters ------------------------------------------------

class Utf8Search : public varn_test::TextFixture {};

TEST_F(Utf8Search, MatchesCharactersAndTellsColumns) {
    struct Case {
        const char* name;
        std::string document;
        const char* pattern;
        uint32_t options;
        uint64_t line, column;
        bool found;
        // Given for each row, because here the width of a match differs from its byte count: a
        // wide character is 3 bytes but 2 columns, as in the row from 15 to 17.
        uint64_t foundLine, foundColumn, endColumn;
    };
    const uint32_t kI = kSearchIgnoreCase, kW = kSearchWholeWords, kR = kSearchReverse;
    const std::string text =
        "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x";
    // The dash row splits its string because a hex escape reads on through all hex digits that
    // follow, and the letter b would become part of it.
    const std::vector<Case> cases = {
        {"an accented word", text, "caf\xC3\xA9", 0, 0, 0, true, 0, 0, 4},
        {"columns after wide characters", text, "x", 0, 0, 0, true, 0, 20, 21},
        {"wide characters take two columns each", text, "\xE6\x9C\xAC", 0, 0, 0, true, 0, 15, 17},
        {"case folded beyond ASCII", text, "CAF\xC3\x89", kI, 0, 0, true, 0, 0, 4},
        {"no fold without the option", text, "CAF\xC3\x89", 0, 0, 0, false, 0, 0, 0},
        {"Cyrillic folds", "\xD0\x96\xD0\x96 \xD0\xB6\xD0\xB6", "\xD0\xB6\xD0\xB6", kI | kR, 0, 99,
         true, 0, 3, 5},
        {"letters of any script are word characters", "\xE6\x97\xA5x x", "x", kW, 0, 0, true, 0, 4,
         5},
        {"an accent is part of the word", "caf\xC3\xA9s cafe", "caf", kW, 0, 0, false, 0, 0, 0},
        {"a dash is not",
         "a\xE2\x80\x94"
         "b",
         "b", kW, 0, 0, true, 0, 2, 3},
        {"a decomposed accent is not the composed one", "cafe\xCC\x81", "caf\xC3\xA9", 0, 0, 0,
         false, 0, 0, 0},
        {"a stray byte matches itself", "a\xFFz", "\xFFz", 0, 0, 0, true, 0, 1, 3},
        {"no match inside a character", "\xE6\x97\xA5", "\x97", 0, 0, 0, false, 0, 0, 0},
        {"reverse over lines", "\xC3\xA9\n\xC3\xA9x\n", "\xC3\xA9", kR, 2, 0, true, 1, 0, 1},
        {"forward over lines skips to the line", "a\nb\n\xE6\x97\xA5 x", "x", 0, 0, 0, true, 2, 3,
         4},
        // Two characters outside ASCII fold to ASCII letters, and ASCII patterns find them.
        {"the Kelvin sign folds to k", "a \xE2\x84\xAAm", "KM", kI, 0, 0, true, 0, 2, 4},
        {"the long s folds to s", "\xC5\xBFun", "sun", kI, 0, 0, true, 0, 0, 3},
        {"only ignoring case", "\xE2\x84\xAA", "k", 0, 0, 0, false, 0, 0, 0},
        {"a folding character on a later line", "a\nb\nc \xE2\x84\xAA", "k", kI, 0, 0, true, 2, 2,
         3},
        {"and on an earlier one", "x\n\xE2\x84\xAA\ny", "k", kI | kR, 2, 0, true, 1, 0, 1},
        {"the folding character within the anchor", "ask me \xC5\xBFkip", "skip", kI, 0, 0, true, 0,
         7, 11},
        {"a line holding one still matches by its ASCII", "\xE2\x84\xAA sky", "SKY", kI, 0, 0, true,
         0, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadUtf8(c.document);
        uint64_t line = kAll, column = kAll, end = kAll;
        // The local string named text hides the fixture's member, which is therefore reached
        // through this.
        EXPECT_EQ(this->text->Search(c.line, c.column, c.pattern, c.options, &line, &column, &end),
                  c.found);
        if (c.found) {
            EXPECT_EQ(line, c.foundLine);
            EXPECT_EQ(column, c.foundColumn);
            EXPECT_EQ(end, c.endColumn);
        }
    }
}

// A long line of non-ASCII text: the anchor's bytes are found and mapped to columns.
TEST_F(Utf8Search, LongLinesFindTheirCandidatesRaw) {
    std::string line;
    for (int i = 0; i < 40000; ++i)
        line += i % 3 ? "\xC3\xA9" : "\xE6\x97\xA5";
    line += "needle";
    LoadUtf8(line);
    uint64_t l = 0, column = 0, end = 0;
    ASSERT_TRUE(text->Search(0, 0, "needle", 0, &l, &column, &end));
    // Every third character, counting from the first, is two columns wide: 13334 of the 40000, so
    // the match starts at column 53334. Its byte offset is 93334, so a result left in bytes would
    // not pass.
    const uint64_t cells = 40000 + (40000 + 2) / 3;
    EXPECT_EQ(column, cells);
    ASSERT_TRUE(
        text->Search(0, kAll, "NEEDLE", kSearchIgnoreCase | kSearchReverse, &l, &column, &end));
    EXPECT_EQ(column, cells);
}

// The Kelvin sign wherever the scan's chunks may cut it, in both directions, and replaced.
TEST_F(Utf8Search, CharactersFoldingToAsciiAcrossChunks) {
    // The sign has three bytes. Starting at 254 or 255 it is cut by a border at 256, from 510 by
    // one at 512, and from 16382 or 16383 by one at 16384; at 253, 256 and 16381 it just touches a
    // border without crossing it.
    for (size_t lead : {253u, 254u, 255u, 256u, 510u, 16381u, 16382u, 16383u}) {
        SCOPED_TRACE(lead);
        std::string line(lead, 'a');
        line += "\xE2\x84\xAA";
        line += std::string(20000, 'b');
        LoadUtf8("x\n" + line + "\nz");
        uint64_t l = 0, column = 0, end = 0;
        ASSERT_TRUE(text->Search(0, 0, "k", kSearchIgnoreCase, &l, &column, &end));
        EXPECT_EQ(l, 1u);
        // The letters before the sign take one byte and one column each, so its column equals
        // their number, and no other character in the document folds to k.
        EXPECT_EQ(column, lead);
        ASSERT_TRUE(text->Search(2, 0, "K", kSearchIgnoreCase | kSearchReverse, &l, &column, &end));
        EXPECT_EQ(l, 1u);
        EXPECT_EQ(column, lead);
    }
    LoadUtf8("K \xE2\x84\xAA k \xC5\xBF\nks");
    uint64_t column = 0, count = 0;
    ASSERT_TRUE(text->ReplaceAll(0, 0, "k", "x", kSearchIgnoreCase, &column, &count));
    // Both letter cases, the sign and the k of the second line make 4. The long s stays, as it
    // folds to s, and is replaced together with the last s in the next call.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(Bytes(), "x x x \xC5\xBF\nxs");
    ASSERT_TRUE(text->ReplaceAll(0, 0, "s", "y", kSearchIgnoreCase, &column, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Bytes(), "x x x y\nxy");
    ExpectUndoRestores();
}

// ASCII texts are replaced in place, the bytes deciding; a mark after a match belongs to its
// last character, which then is another character: no match.
TEST_F(Utf8Search, ReplaceAllOfAsciiTextsKeepsCharactersWhole) {
    LoadUtf8("cafe\xCC\x81 cafe \xE6\x97\xA5"
             "cafe\xC3\xA9 CAFE");
    uint64_t column = 0, count = 0;
    ASSERT_TRUE(text->ReplaceAll(0, 0, "cafe", "tea", kSearchIgnoreCase, &column, &count));
    // The first word is left out because a combining mark follows it. The third counts although an
    // accented letter follows directly, since that letter is a character of its own, and the
    // capitals match by the option.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Bytes(), "cafe\xCC\x81 tea \xE6\x97\xA5"
                       "tea\xC3\xA9 tea");
    ExpectUndoRestores();
}

// Both cases of the accented word match, and each is replaced by exactly the bytes given, here
// fewer than the match had, while the wide character on the second line stays whole.
TEST_F(Utf8Search, ReplaceAllWritesTheReplacementsBytes) {
    LoadUtf8("caf\xC3\xA9 CAF\xC3\x89\n\xE6\x97\xA5 caf\xC3\xA9");
    uint64_t column = 0, count = 0;
    ASSERT_TRUE(
        text->ReplaceAll(0, 0, "caf\xC3\xA9", "\xE2\x82\xAC", kSearchIgnoreCase, &column, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Bytes(), "\xE2\x82\xAC \xE2\x82\xAC\n\xE6\x97\xA5 \xE2\x82\xAC");
    ExpectUndoRestores();
}

} // namespace
} // namespace varn
