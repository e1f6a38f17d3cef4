// Search and replace over the displayed text: tabs as spaces, virtual trailing spaces, whole
// words, case, both directions without wrap-around, windows within long lines, and
// replace-all that never searches its own replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporter.h"
#include "texttest.h"

namespace varn {
namespace {

using varn_test::Settings;
// Serves as a line or column past any end. Search takes such a line as the end of the last line,
// and a backward search given it as a column starts at the end of the line, virtual trailing
// spaces included.
constexpr uint64_t kAll = ~uint64_t{0};

class TextSearch : public varn_test::TextFixture {};

TEST_F(TextSearch, MatchesOnTheDisplayedText) {
    struct Case {
        const char* name;
        std::string document;
        Settings settings;
        const char* pattern;
        uint32_t options;
        // Start position in displayed columns. A forward search accepts matches that start at or
        // after it, a backward search only those that end at or before it.
        uint64_t line, column;
        bool found;
        uint64_t foundLine, foundColumn;
    };
    const uint32_t kI = kSearchIgnoreCase, kW = kSearchWholeWords, kR = kSearchReverse;
    // Expected columns count displayed text, not bytes. In "a\tb" the tab fills columns 1 to 3, so
    // "a   " matches at 0. With 252 x's the last x is column 251, the tab is the single column 252
    // and b is 253, hence "x b" at 251. Backward in "ab ab ab" from column 7, the match at 6 would
    // end at 8, so the one at 3 is found; from 8 the one at 6 qualifies.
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
        uint64_t line = 99, column = 99, end = 99;
        bool found = text->Search(c.line, c.column, c.pattern, c.options, &line, &column, &end);
        EXPECT_EQ(found, c.found);
        // Positions are compared only when a match was both expected and reported; after a failed
        // search the test demands nothing of the outputs.
        if (found && c.found) {
            EXPECT_EQ(line, c.foundLine);
            EXPECT_EQ(column, c.foundColumn);
            // The end is exclusive and also in displayed columns, so it can lie beyond the stored
            // text: "word  " found at 4 in the 8-character "one word" ends at 10.
            EXPECT_EQ(end, column + std::string(c.pattern).size());
        }
        // Searching must not alter the document, not even the tabs or trailing blanks it looks
        // through.
        EXPECT_EQ(Bytes(), c.document);
    }
}

TEST_F(TextSearch, WindowsWithinLongLines) {
    // Matches placed around the boundaries of the 602-column windows: the first window tests
    // the candidates 0 to 595, the second starts at 596.
    std::string line(5000, '.');
    // Stepping by 596 candidates, 590 lies near the end of the first window, 596 opens the second,
    // 1185 lies near its end and 1192 opens the third. The match at 4994 ends flush with the
    // 5000-column line. The list must stay ascending, as both loops are compared with it.
    const std::vector<uint64_t> remaining = {0, 590, 596, 1185, 1192, 1800, 4994};
    for (uint64_t at : remaining)
        line.replace(at, 6, "needle");
    // The second line puts its only match behind 3 MiB of other text. It also ends the forward
    // loop: after 4994 the search moves on to this line and l becomes 1.
    line += "\n" + std::string(3 * 1024 * 1024, 'y') + "needle";
    Load(line);
    std::vector<uint64_t> forward;
    uint64_t l = 0, c = 0, end = 0, from = 0;
    while (text->Search(0, from, "needle", 0, &l, &c, &end) && l == 0) {
        forward.push_back(c);
        // One past the start of the match is enough to keep it from being found again.
        from = c + 1;
    }
    EXPECT_EQ(forward, remaining);

    std::vector<uint64_t> backward;
    from = kAll;
    while (text->Search(0, from, "needle", kSearchReverse, &l, &c, &end) && l == 0) {
        // Matches arrive from right to left, so inserting at the front restores ascending order.
        backward.insert(backward.begin(), c);
        // One column short of the match's end, c + 6, which rules this match out. Starting at c +
        // 6 would return the same match forever.
        from = c + 5;
    }
    EXPECT_EQ(backward, remaining);

    ASSERT_TRUE(text->Search(1, 0, "needle", 0, &l, &c, &end));
    EXPECT_EQ(c, 3u * 1024 * 1024);
    // The extra y moves the start one column to the left of the plain match.
    ASSERT_TRUE(text->Search(1, kAll, "yneedle", kSearchReverse, &l, &c, &end));
    EXPECT_EQ(c, 3u * 1024 * 1024 - 1);

    // A pattern wider than a window still matches.
    std::string wide(700, 'w');
    Load("ab " + wide + " cd");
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
    // Holds no state and answers true to each poll, so an operation stops at its first check once
    // this reporter is installed.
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
    CancelNow reporter;
    SetThreadReporter(&reporter);
    // The nonzero count proves that ReplaceAll writes 0 even when cancelled.
    uint64_t l = 0, c = 0, e = 0, count = 9, column = 9;
    EXPECT_FALSE(text->Search(0, 0, "ab", 0, &l, &c, &e));
    // Unlike Search, a cancelled ReplaceAll still returns true; the count of 0 shows that nothing
    // was replaced.
    EXPECT_TRUE(text->ReplaceAll(0, 0, "ab", "z", 0, &column, &count));
    // The reporter lives on this stack frame, so the thread must let go of it before the test
    // returns.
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
        // A forward run returns the starting column unchanged. A backward run shifts it by the
        // length changes on the starting line: from column 3, two replacements of "a" by "xyz" add
        // 2 each and give 7. Replacements on earlier lines count but do not shift it, so "ab\nab
        // ab" from column 5 gives 3 with a count of 3.
        uint64_t count, newColumn;
    };
    const uint32_t kR = kSearchReverse;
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
        {"a start beyond the last line is its end", "ab\nab", "ab", "x", 0, 5, 9, "ab\nab", 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document);
        uint64_t count = 99, newColumn = 99;
        // Success does not mean that something was replaced: an empty pattern or a missing match
        // also returns true, with a count of 0.
        ASSERT_TRUE(text->ReplaceAll(c.line, c.column, c.pattern, c.replacement, c.options,
                                     &newColumn, &count));
        EXPECT_EQ(Bytes(), c.after);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(newColumn, c.newColumn);
        ExpectUndoRestores();
    }
}

} // namespace
} // namespace varn
