// The window-free arithmetic of a view: how document rows and columns map to scroll positions
// in pixels, the scroll-bar records, the sorted list of rows waiting for a repaint, which rows a
// cursor or selection change touches, and the title text. WINVIEW (winview3) drives these with
// the real window; they take no lock and call no window system, so they are tested alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "view/textpos.h"

namespace varn {

// The text area's margin on every side, in pixels.
inline constexpr int64_t kTextMargin = 3;

inline constexpr int64_t kLargest = INT64_MAX;
inline constexpr int64_t kSmallest = INT64_MIN;

// A count of rows or columns times a cell size, saturated well inside the 64-bit range so
// that sums of a few such values cannot overflow.
int64_t CellsToPixels(uint64_t cells, int32_t cellSize);

// ---- Scroll bars ----

// Where a ScrollBar sends what the platform bar must show. max is total - 1.
class SCROLLBAROUTPUT {
  public:
    virtual void SetBar(int32_t bar, int64_t max, int64_t page, int64_t position) = 0;
    virtual void SetBarPosition(int32_t bar, int64_t position) = 0;
    // Empties the bar, which hides it.
    virtual void HideBar(int32_t bar) = 0;

  protected:
    ~SCROLLBAROUTPUT() = default;
};

inline constexpr int32_t kHorizontalBar = 0;
inline constexpr int32_t kVerticalBar = 1;

// One scroll bar of a view, with 64-bit positions in pixels. Positions run from 0 to
// total - page; a total not above the page hides the bar (total and page are then 0).
struct ScrollBar {
    SCROLLBAROUTPUT* output = nullptr; // none until the window exists
    int32_t bar = kHorizontalBar;
    int64_t position = 0;
    int64_t total = 1;
    int64_t page = 1;

    // Answers whether the stored position changed; *shownChanged (may be none) tells whether
    // the bar appeared or disappeared.
    bool SetRange(int64_t newTotal, int64_t newPage, int64_t newPosition, bool* shownChanged);
    // Clamps p into the range; answers whether the position changed.
    bool SetPosition(int64_t p);
    bool ScrollBy(int64_t d) { return SetPosition(SaturatedAdd(position, d)); }
    int64_t Clamp(int64_t p) const;

    static int64_t SaturatedAdd(int64_t a, int64_t b);
};

// ---- Rows waiting for a repaint ----

// At most 25 sorted, disjoint, half-open line ranges [start, end). A start of kSmallest marks
// the whole view.
struct DirtyLines {
    static constexpr uint32_t kMaxRanges = 25;
    uint64_t count = 0;
    int64_t starts[kMaxRanges] = {};
    int64_t ends[kMaxRanges] = {};

    // Adds the half-open range [s, e).
    void AddRange(int64_t s, int64_t e);
    // Adds lines p ... q inclusive, given in either order.
    void MarkLines(uint64_t p, uint64_t q);
    void MarkAll() { AddRange(kSmallest, kLargest); }
    bool WholeView() const { return count != 0 && starts[count - 1] == kSmallest; }
    void Clear() { count = 0; }
};

// Lines as the signed numbers of DirtyLines (lines beyond its range count as the last one).
int64_t LineAsRange(uint64_t line);

// One band of the client area to invalidate.
struct PixelBand {
    int64_t y;
    int64_t height;
};

// The bands of the client area that the held ranges cover, clipped to the rows that can be
// visible at vertical position vpos with the Find dialog's topMargin. Answers the number of
// bands written (at most DirtyLines::kMaxRanges).
uint32_t DirtyBands(const DirtyLines& dirty, int64_t vpos, int32_t topMargin, int32_t clientHeight,
                    int32_t cellHeight, PixelBand* bands);

// ---- Cursor and selection ----

// Marks the rows that must be repainted when the selection changes from before to after
// without the view scrolling. Answers false when the change cannot show in any row (no
// selection before and after, or the same ends), so that only the title needs rebuilding.
bool MarkSelectionChange(DirtyLines& dirty, const Selection& before, const Selection& after);

// The window's geometry as the scrolling rules see it.
struct ViewGeometry {
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int32_t cellWidth = 1;
    int32_t cellHeight = 1;
    int32_t topMargin = 0;
    int32_t bottomMargin = 0;
    int32_t DialogMargin() const { return topMargin + bottomMargin; }
};

struct ScrollPositions {
    int64_t horizontal = 0;
    int64_t vertical = 0;
};

// The positions that keep the cursor at `cursor` visible (before clamping into the bars'
// ranges). With follow the view first moves by as many rows as the cursor moved from
// previousLine.
ScrollPositions KeepCursorVisible(const ViewGeometry& g, ScrollPositions now, TextPos cursor,
                                  uint64_t previousLine, bool follow);

// The vertical position Scroll asks for with a line argument (0 and the special values
// included); the answer is clamped later by the bar.
int64_t ScrollLineTarget(const ViewGeometry& g, int64_t vertical, int64_t lines,
                         uint64_t cursorLine);

struct VisibleCells {
    int64_t firstLine, firstColumn, lastLine, lastColumn;
};
VisibleCells ComputeVisibleArea(const ViewGeometry& g, ScrollPositions p);

// Rows moved by a page: the whole rows, rounded to the nearest, less one; at least 1.
int32_t ComputePageLines(int32_t clientHeight, int32_t cellHeight);

// The margins a Find dialog at (x, y, width, height) in client coordinates takes from a
// client area of w by h pixels.
struct DialogMargins {
    int32_t top = 0;
    int32_t bottom = 0;
};
DialogMargins FindDialogMargins(int32_t x, int32_t y, int32_t width, int32_t height, int32_t w,
                                int32_t h);

// ---- Title ----

struct TitleInfo {
    const char* appTitle = "";
    bool hasDocument = false;
    TextPos cursor;
    const char* lineFeedName = nullptr; // shown when not none and not empty
    const char* encodingName = nullptr; // likewise: a document that is not UTF-8 says so
    bool recording = false;
    const char* fileName = ""; // empty for an unnamed document
    bool modified = false;
    bool readOnly = false;
};

inline constexpr size_t kTitleSize = 300;

// The caption, for example `Varn  12,5 "/home/me/notes.txt"*`, cut to size.
void FormatTitle(const TitleInfo& info, char* buffer, size_t size);

// The platform show state for a stored "WindowState": 1 normal, 2 minimized, 3 maximized;
// anything else shows the window normally, so a bad value can never hide it for good.
int32_t WindowShowState(int64_t stored);

} // namespace varn
