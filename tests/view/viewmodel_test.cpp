// The view's window-free arithmetic: scroll-bar records, the dirty row list, the rows a
// selection change repaints, the scrolling rules and the title text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "view/viewmodel.h"

using namespace varn;

namespace {

// Calls that carry no range or page record zeros there, so only a "set" entry has a meaningful max
// and page.
struct BarCall {
    std::string what;
    int64_t max, page, position;
};

// Keeps the calls in the order they arrive, so a test can check both what was sent and that
// nothing more was sent. The first argument is dropped, so these tests cannot tell which bar was
// addressed. The bar holds a plain pointer to this object, so declare it before the bar and it
// will outlive it.
class RecordingBars : public SCROLLBAROUTPUT {
  public:
    void SetBar(int32_t, int64_t max, int64_t page, int64_t position) override {
        calls.push_back({"set", max, page, position});
    }
    void SetBarPosition(int32_t, int64_t position) override {
        calls.push_back({"pos", 0, 0, position});
    }
    void HideBar(int32_t) override { calls.push_back({"hide", 0, 0, 0}); }
    std::vector<BarCall> calls;
};

// Copies the first count entries of the parallel arrays; slots past count are not looked at. The
// ends are exclusive: marking row 4 alone reads back as {4, 5}.
std::vector<std::pair<int64_t, int64_t>> Ranges(const DirtyLines& d) {
    std::vector<std::pair<int64_t, int64_t>> r;
    for (uint64_t i = 0; i < d.count; i++)
        r.emplace_back(d.starts[i], d.ends[i]);
    return r;
}

using RangeList = std::vector<std::pair<int64_t, int64_t>>;

} // namespace

// ---- Scroll bars ----

TEST(ScrollBar, RangeClampsPositionAndSendsBarOnlyWhenRangeOrPageChange) {
    RecordingBars out;
    ScrollBar bar;
    bar.output = &out;
    // A new bar counts as in use, so it is put into the hidden state by hand. Otherwise the first
    // SetRange would not be a change from hidden to shown.
    bar.total = 0; // hidden
    bar.page = 0;
    bool shown = false;
    // The highest position is total less page, 1000 - 100 = 900, so 5000 is cut to 900. The answer
    // is true because the position moved from 0.
    EXPECT_TRUE(bar.SetRange(1000, 100, 5000, &shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(bar.position, 900);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0].what, "set");
    // The output gets the last valid index, 1000 - 1, not the total.
    EXPECT_EQ(out.calls[0].max, 999);
    EXPECT_EQ(out.calls[0].page, 100);

    // Same range, new position: only the position travels.
    EXPECT_TRUE(bar.SetRange(1000, 100, 10, &shown));
    // The flag tells whether the bar appeared or vanished in this call, not whether it is visible
    // now: the bar is still showing here.
    EXPECT_FALSE(shown);
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[1].what, "pos");
    // Nothing changed: nothing sent.
    EXPECT_FALSE(bar.SetRange(1000, 100, 10, &shown));
    EXPECT_EQ(out.calls.size(), 2u);
}

TEST(ScrollBar, PageCoveringTheRangeHidesTheBarOnce) {
    RecordingBars out;
    ScrollBar bar; // total 1, page 1 at creation: in use
    bar.output = &out;
    bool shown = false;
    // The answer speaks of the position alone. It was 0 and stays 0, so the call answers false
    // although the bar vanishes, and a caller must read the flag to learn that.
    EXPECT_FALSE(bar.SetRange(6, 480, 0, &shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(bar.total, 0);
    EXPECT_EQ(bar.page, 0);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0].what, "hide");
    bar.SetRange(6, 480, 0, &shown);
    // The flag still held true from the first call, so this also checks that SetRange writes it
    // when nothing changes.
    EXPECT_FALSE(shown);
    EXPECT_EQ(out.calls.size(), 1u);
}

TEST(ScrollBar, HidingFromAScrolledPositionReportsTheChange) {
    ScrollBar bar;
    // Both the output and the flag pointer may be left out; the bar then just keeps its numbers.
    bar.SetRange(1000, 100, 300, nullptr);
    // A page of 100 covers the 50 units, so the bar hides and the position falls from 300 to 0.
    // That move is what the true answer reports.
    EXPECT_TRUE(bar.SetRange(50, 100, 300, nullptr));
    EXPECT_EQ(bar.position, 0);
}

TEST(ScrollBar, SetPositionClampsToTheRange) {
    ScrollBar bar;
    bar.SetRange(1000, 100, 0, nullptr);
    EXPECT_TRUE(bar.SetPosition(kLargest));
    EXPECT_EQ(bar.position, 900);
    // At 900 the bar is already at its end, so a further 50 moves nothing and the answer is false.
    EXPECT_FALSE(bar.ScrollBy(50));
    EXPECT_TRUE(bar.ScrollBy(kSmallest));
    EXPECT_EQ(bar.position, 0);
}

// ---- Dirty lines ----

TEST(DirtyLines, RangesStaySortedAndMergeWhereTheyTouchOrOverlap) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> marks;
        RangeList expected;
    };
    // Marks are inclusive at both ends and may come reversed; the stored ranges are half-open. In
    // "bridges two" the held ranges are 2-4 and 8-10, and the mark 3..8 becomes 3-9, which
    // overlaps both and leaves 2-10. In the last case adding one to the largest unsigned value
    // would wrap to 0, so the end is stored as kLargest instead.
    const Case cases[] = {
        {"single line", {{4, 4}}, {{4, 5}}},
        {"reversed ends", {{9, 3}}, {{3, 10}}},
        {"inserted before", {{10, 12}, {2, 3}}, {{2, 4}, {10, 13}}},
        {"appended after", {{2, 3}, {10, 12}}, {{2, 4}, {10, 13}}},
        {"adjacent merges", {{2, 3}, {4, 5}}, {{2, 6}}},
        {"bridges two", {{2, 3}, {8, 9}, {3, 8}}, {{2, 10}}},
        {"swallows several", {{2, 2}, {4, 4}, {6, 6}, {20, 20}, {0, 7}}, {{0, 8}, {20, 21}}},
        {"to the end stays open", {{5, ~uint64_t{0}}}, {{5, kLargest}}},
    };
    for (const Case& c : cases) {
        DirtyLines d;
        for (auto [p, q] : c.marks)
            d.MarkLines(p, q);
        EXPECT_EQ(Ranges(d), c.expected) << c.name;
    }
}

// The list holds at most 25 ranges. When a mark needs another, the last two are joined to free a
// slot, here 230-231 and 240-241 into 230-241. Rows 231 to 239 are then repainted without need,
// but no marked row is lost.
TEST(DirtyLines, TheTwentySixthRangeFirstMergesTheLastTwoHeld) {
    DirtyLines d;
    for (uint64_t i = 0; i < 25; i++)
        d.MarkLines(i * 10, i * 10);
    ASSERT_EQ(d.count, 25u);
    d.MarkLines(1000, 1000);
    ASSERT_EQ(d.count, 25u);
    EXPECT_EQ(d.starts[23], 230);
    EXPECT_EQ(d.ends[23], 241); // took the 25th range's end
    EXPECT_EQ(d.starts[24], 1000);
    EXPECT_EQ(d.ends[24], 1001);
    for (uint64_t i = 0; i < 23; i++)
        EXPECT_EQ(d.starts[i], static_cast<int64_t>(i * 10));
}

TEST(DirtyLines, WholeViewSwallowsEverything) {
    DirtyLines d;
    d.MarkLines(3, 4);
    d.MarkLines(30, 40);
    d.MarkAll();
    // The range starts below row 0 and has no real end, so it covers whatever rows the view shows,
    // and the two earlier ranges merge into it.
    EXPECT_EQ(Ranges(d), (RangeList{{kSmallest, kLargest}}));
    EXPECT_TRUE(d.WholeView());
}

TEST(DirtyLines, BandsAreClippedToTheVisibleRows) {
    DirtyLines d;
    d.MarkLines(0, 2);   // rows 0..2
    d.MarkLines(50, 60); // far below
    // This open range swallows 50..60, so two ranges remain and two bands are expected, not three.
    d.MarkLines(5, ~uint64_t{0});
    PixelBand bands[DirtyLines::kMaxRanges];
    // 15-pixel rows, 300-pixel client, scrolled down 30 pixels (two rows).
    uint32_t n = DirtyBands(d, 30, 0, 300, 15, bands);
    // First visible row (30 - 3) / 15 = 1, last (300 - 3 + 30) / 15 = 21.
    ASSERT_EQ(n, 2u);
    // A row's y is row * 15 less the scroll position plus the 3-pixel margin. Row 1 lands at -12
    // and ends at 3, so its last pixels still show in the margin strip; leaving it out would keep
    // stale pixels there.
    EXPECT_EQ(bands[0].y, 1 * 15 - 30 + 3);
    EXPECT_EQ(bands[0].height, 2 * 15); // rows 1 and 2
    EXPECT_EQ(bands[1].y, 5 * 15 - 30 + 3);
    // The open end is cut to one past the last visible row, 22, which gives 17 rows or 255 pixels.
    EXPECT_EQ(bands[1].height, (22 - 5) * 15);
}

TEST(DirtyLines, BandsAtTheTopIncludeTheRowAboveTheFirst) {
    DirtyLines d;
    d.MarkLines(0, 0);
    PixelBand bands[DirtyLines::kMaxRanges];
    ASSERT_EQ(DirtyBands(d, 0, 0, 300, 15, bands), 1u);
    EXPECT_EQ(bands[0].y, 3);
    EXPECT_EQ(bands[0].height, 15);
    // A Find dialog over the top moves the rows down by its height.
    ASSERT_EQ(DirtyBands(d, 40, 40, 300, 15, bands), 1u);
    // The scroll of 40 and the top margin of 40 cancel out: 0 * 15 - 40 + 40 + 3 = 3.
    EXPECT_EQ(bands[0].y, 3);
}

// ---- Selection changes ----

namespace {

// Takes the cursor first and the anchor second, while Selection stores the anchor first; mind the
// swap when adding cases. Kind 0 is none, 1 a stream, 3 lines and 4 a column block.
Selection Sel(uint64_t line, uint64_t column, uint64_t anchorLine, uint64_t anchorColumn,
              uint32_t kind) {
    return {{anchorLine, anchorColumn}, {line, column}, kind};
}

} // namespace

// Compares the selections before and after and marks the rows that differ; the answer tells
// whether anything was marked.
TEST(SelectionChange, MarksOnlyTheRowsWhoseLookChanged) {
    struct Case {
        const char* name;
        Selection before, after;
        bool marks;
        RangeList expected;
    };
    // A stream whose far end goes from row 5 to row 6 marks both, as row 5 is now selected to its
    // end. A wider column block changes every row it spans, a longer one just the added row. The
    // cases are not symmetric: a selection that appears does not mark the old cursor's row (20
    // stays out), but one that goes away marks its own rows and the new cursor's row, {9, 10}.
    const Case cases[] = {
        {"cursor moves without selection", Sel(3, 4, 3, 4, 0), Sel(9, 0, 9, 0, 0), false, {}},
        {"stream with equal ends is no selection",
         Sel(3, 4, 3, 4, 0),
         Sel(5, 2, 5, 2, 1),
         false,
         {}},
        {"same ends", Sel(5, 4, 2, 0, 1), Sel(5, 4, 2, 0, 1), false, {}},
        {"stream far end one character on", Sel(5, 4, 2, 0, 1), Sel(5, 5, 2, 0, 1), true, {{5, 6}}},
        {"stream far end one line down", Sel(5, 4, 2, 0, 1), Sel(6, 4, 2, 0, 1), true, {{5, 7}}},
        {"stream near end moves", Sel(5, 4, 2, 0, 1), Sel(5, 4, 3, 1, 1), true, {{2, 4}}},
        {"column widened by one", Sel(7, 10, 3, 4, 4), Sel(7, 11, 3, 4, 4), true, {{3, 8}}},
        {"column one line longer", Sel(7, 10, 3, 4, 4), Sel(8, 10, 3, 4, 4), true, {{8, 9}}},
        {"column one line shorter at the top",
         Sel(7, 10, 3, 4, 4),
         Sel(7, 10, 4, 4, 4),
         true,
         {{3, 4}}},
        {"lines extended count as columns", Sel(6, 9, 2, 1, 3), Sel(7, 3, 2, 8, 3), true, {{7, 8}}},
        {"disjoint selections", Sel(2, 0, 1, 0, 1), Sel(9, 0, 8, 0, 1), true, {{1, 3}, {8, 10}}},
        {"selection appears", Sel(4, 0, 4, 0, 0), Sel(6, 2, 4, 0, 1), true, {{4, 7}}},
        {"selection appears away from the old cursor",
         Sel(20, 0, 20, 0, 0),
         Sel(6, 2, 4, 0, 1),
         true,
         {{4, 7}}},
        {"selection goes away", Sel(6, 2, 4, 0, 1), Sel(9, 0, 9, 0, 0), true, {{4, 7}, {9, 10}}},
        {"kind changes", Sel(6, 2, 4, 0, 1), Sel(6, 2, 4, 0, 4), true, {{4, 7}}},
    };
    for (const Case& c : cases) {
        DirtyLines d;
        EXPECT_EQ(MarkSelectionChange(d, c.before, c.after), c.marks) << c.name;
        EXPECT_EQ(Ranges(d), c.expected) << c.name;
    }
}

// ---- Scrolling rules ----

namespace {

// Leaves the top margin at its default of 0. With 3 pixels of margin on each side, 294 / 15 gives
// 19 whole rows and 634 / 8 gives 79 whole columns.
ViewGeometry Window640x300() {
    ViewGeometry g;
    g.clientWidth = 640;
    g.clientHeight = 300;
    g.cellWidth = 8;
    g.cellHeight = 15;
    return g;
}

} // namespace

TEST(Scrolling, VisibleAreaAtTheStartAndOnePixelDown) {
    ViewGeometry g = Window640x300();
    // Scroll positions are given as horizontal, then vertical, in pixels.
    VisibleCells a = ComputeVisibleArea(g, {0, 0});
    EXPECT_EQ(a.firstLine, 0);
    EXPECT_EQ(a.firstColumn, 0);
    EXPECT_EQ(a.lastLine, (300 - 6) / 15 - 1); // 18
    EXPECT_EQ(a.lastColumn, (640 - 6) / 8 - 1);
    a = ComputeVisibleArea(g, {1, 1});
    // One pixel of scrolling cuts into row 0 and column 0. The first cell is rounded up, so a
    // partly hidden one does not count as visible.
    EXPECT_EQ(a.firstLine, 1);
    EXPECT_EQ(a.firstColumn, 1);
    g.topMargin = 40;
    EXPECT_EQ(ComputeVisibleArea(g, {0, 0}).lastLine, (300 - 40 - 6) / 15 - 1);
}

TEST(Scrolling, CursorOneRowBelowTheLastVisibleRowScrollsExactly) {
    ViewGeometry g = Window640x300();
    int64_t lastVisible = ComputeVisibleArea(g, {0, 0}).lastLine;
    // Row 19 ends at 20 * 15 = 300, and the margins make that 306, so the view must scroll by 6
    // pixels, not by a whole row. The fourth argument is the cursor's previous line, which matters
    // when the view follows the cursor.
    ScrollPositions p = KeepCursorVisible(g, {0, 0}, {uint64_t(lastVisible + 1), 0}, 0, false);
    // The row and the 6-pixel margin end exactly at the client's bottom.
    EXPECT_EQ((lastVisible + 2) * 15 + 6 - p.vertical, 300);
    EXPECT_EQ(ComputeVisibleArea(g, p).lastLine, lastVisible + 1);
    // The last visible row itself needs no scrolling.
    EXPECT_EQ(KeepCursorVisible(g, {0, 0}, {uint64_t(lastVisible), 0}, 0, false).vertical, 0);
}

TEST(Scrolling, CursorAboveTheFirstVisibleRowPutsItsRowAtTheTop) {
    ViewGeometry g = Window640x300();
    ScrollPositions p = KeepCursorVisible(g, {0, 300}, {7, 0}, 30, false);
    EXPECT_EQ(p.vertical, 7 * 15);
}

TEST(Scrolling, FollowMovesTheViewWithTheCursor) {
    ViewGeometry g = Window640x300();
    ScrollPositions p = KeepCursorVisible(g, {0, 150}, {18, 0}, 15, true);
    EXPECT_EQ(p.vertical, 150 + 3 * 15);
    p = KeepCursorVisible(g, {0, 150}, {12, 0}, 15, true);
    EXPECT_EQ(p.vertical, 150 - 3 * 15);
}

TEST(Scrolling, HorizontalKeepsTheCursorColumnInside) {
    ViewGeometry g = Window640x300();
    ScrollPositions p = KeepCursorVisible(g, {0, 0}, {0, 100}, 0, false);
    // Column 100 ends at 808 pixels; with the margins that is 814, which is 174 more than the
    // window's width.
    EXPECT_EQ(p.horizontal, 101 * 8 + 6 - 640);
    p = KeepCursorVisible(g, {400, 0}, {0, 10}, 0, false);
    EXPECT_EQ(p.horizontal, 80);
}

TEST(Scrolling, SpecialLineTargets) {
    ViewGeometry g = Window640x300();
    // The distance from the top of the view to a row placed at its bottom: 279 pixels.
    int64_t below = 300 - 0 - 15 - 6;
    EXPECT_EQ(ScrollLineTarget(g, 77, 0, 40), 77);
    // The end target comes back unclamped. ScrollBar::SetPosition cuts such a value to the real
    // end.
    EXPECT_EQ(ScrollLineTarget(g, 77, kLargest, 40), kLargest);
    EXPECT_EQ(ScrollLineTarget(g, 77, kSmallest, 40), 0);
    // The values next to the two extremes place the cursor's line, 40, at the top (600), at the
    // bottom (600 - 279 = 321) or in the middle (600 - 139 = 461). Other values are plain row
    // counts from the current position, so 3 gives 77 + 45 = 122, and the view need not start on a
    // row boundary.
    EXPECT_EQ(ScrollLineTarget(g, 77, kLargest - 1, 40), 40 * 15);
    EXPECT_EQ(ScrollLineTarget(g, 77, kSmallest + 1, 40), 40 * 15 - below);
    EXPECT_EQ(ScrollLineTarget(g, 77, kSmallest + 2, 40), 40 * 15 - below / 2);
    EXPECT_EQ(ScrollLineTarget(g, 77, 3, 40), 77 + 45);
    EXPECT_EQ(ScrollLineTarget(g, 77, -2, 40), 77 - 30);
}

TEST(Scrolling, PageLinesRoundsToWholeRowsLessOne) {
    // Adding 7, half a row, rounds to the nearest row: 304 / 15 = 20, less one row kept in sight,
    // is 19. Small heights would give -1, so the result never falls below 1 here and paging still
    // moves.
    EXPECT_EQ(ComputePageLines(300, 15), (300 - 3 + 7) / 15 - 1);
    EXPECT_EQ(ComputePageLines(606, 15), 39);
    EXPECT_EQ(ComputePageLines(10, 15), 1);
    EXPECT_EQ(ComputePageLines(0, 15), 1);
}

TEST(Scrolling, FindDialogMargins) {
    struct Case {
        const char* name;
        int32_t x, y, width, height;
        int32_t top, bottom;
    };
    // A margin is the part of the client the dialog covers from an edge: -20 + 90 = 70 at the top,
    // 300 - 250 = 50 at the bottom. A dialog that touches neither edge gives none, nor does one
    // that misses the window. "left of the window" ends exactly at x 0, which counts as a miss.
    const Case cases[] = {
        {"over the top", 0, -20, 300, 90, 70, 0},
        {"over the bottom", 0, 250, 300, 90, 0, 50},
        {"in the middle", 0, 100, 300, 90, 0, 0},
        {"beside the window", 700, -20, 300, 90, 0, 0},
        {"left of the window", -300, -20, 300, 90, 0, 0},
        {"above the window", 0, -200, 300, 90, 0, 0},
    };
    for (const Case& c : cases) {
        DialogMargins m = FindDialogMargins(c.x, c.y, c.width, c.height, 640, 300);
        EXPECT_EQ(m.top, c.top) << c.name;
        EXPECT_EQ(m.bottom, c.bottom) << c.name;
    }
}

// ---- Title ----

TEST(Title, StatusLineTexts) {
    struct Case {
        const char* name;
        TitleInfo info;
        const char* expected;
    };
    TitleInfo base;
    base.appTitle = "Varn";
    base.hasDocument = true;
    // The cursor counts from 0 and the title from 1, so this shows as 12,5.
    base.cursor = {11, 4};
    base.fileName = "/home/me/notes.txt";
    std::vector<Case> cases;
    TitleInfo none;
    none.appTitle = "Varn";
    cases.push_back({"no document", none, "Varn"});
    cases.push_back({"named", base, "Varn  12,5 \"/home/me/notes.txt\""});
    TitleInfo modified = base;
    modified.modified = true;
    cases.push_back({"modified", modified, "Varn  12,5 \"/home/me/notes.txt\"*"});
    TitleInfo readOnly = base;
    readOnly.readOnly = true;
    cases.push_back({"read-only", readOnly, "Varn  12,5 \"/home/me/notes.txt\" (ro)"});
    TitleInfo unnamed = base;
    unnamed.fileName = "";
    unnamed.modified = true;
    // An unnamed document shows no "*" even when it is modified.
    cases.push_back({"unnamed modified", unnamed, "Varn  12,5 (unnamed)"});
    TitleInfo recording = base;
    recording.recording = true;
    recording.lineFeedName = "rn";
    cases.push_back(
        {"recording with line feed", recording, "Varn  12,5 rn REC \"/home/me/notes.txt\""});
    for (const Case& c : cases) {
        char buffer[kTitleSize];
        FormatTitle(c.info, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.expected) << c.name;
    }
}

TEST(Title, LongNamesAreCutAndTerminated) {
    std::string name(400, 'x');
    TitleInfo info;
    info.appTitle = "Varn";
    info.hasDocument = true;
    info.fileName = name.c_str();
    char buffer[40];
    // Filling the buffer first makes sure that no zero left there by chance passes for the
    // terminator.
    std::memset(buffer, '#', sizeof buffer);
    FormatTitle(info, buffer, sizeof buffer);
    // The cut text uses the whole buffer, 39 characters and the terminator.
    EXPECT_EQ(std::strlen(buffer), sizeof buffer - 1);
}

// A name too long for the title keeps its start and its end (the file's own name) around
// "...", and the closing quote, the modified mark and "(ro)" always show.
TEST(Title, LongNamesKeepTheirEndAndTheMarks) {
    const std::string name = "/home/" + std::string(500, 'd') + "/caf\xC3\xA9-notes.txt";
    const struct {
        bool modified, readOnly;
        const char* ending;
    } cases[] = {{false, false, "notes.txt\""},
                 {true, false, "notes.txt\"*"},
                 {false, true, "notes.txt\" (ro)"},
                 {true, true, "notes.txt\"* (ro)"}};
    for (const auto& c : cases) {
        TitleInfo info;
        info.appTitle = "Varn";
        info.hasDocument = true;
        info.fileName = name.c_str();
        info.modified = c.modified;
        info.readOnly = c.readOnly;
        char buffer[kTitleSize];
        FormatTitle(info, buffer, sizeof buffer);
        const std::string title = buffer;
        SCOPED_TRACE(title);
        EXPECT_LT(title.size(), sizeof buffer);
        // The ending must be the very last thing in the title, so a mark that was dropped or
        // followed by other text fails here.
        EXPECT_EQ(title.rfind(c.ending), title.size() - std::strlen(c.ending));
        EXPECT_EQ(title.find("Varn  1,1 \"/home/ddd"), 0u);
        // Finding d's right after the dots shows that the cut fell inside the long folder name and
        // left the file's own name whole, with its two-byte letter.
        EXPECT_NE(title.find("...ddd"), std::string::npos);
        EXPECT_NE(title.find("caf\xC3\xA9-notes.txt"), std::string::npos);
    }
}

// 1, 2 and 3 pass through unchanged; 0, negative and larger values become 1, so a damaged setting
// still gives a usable window.
TEST(WindowState, StoredValuesOutsideTheThreeStatesShowTheWindowNormally) {
    EXPECT_EQ(WindowShowState(1), 1);
    EXPECT_EQ(WindowShowState(2), 2);
    EXPECT_EQ(WindowShowState(3), 3);
    for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{4}, int64_t{9}, kLargest})
        EXPECT_EQ(WindowShowState(bad), 1) << bad;
}
