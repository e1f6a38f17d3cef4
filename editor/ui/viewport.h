// The viewport of a view: the cell size, the rows the Find dialog covers at the top and
// bottom, the page length, the rows marked for repainting and where the window's pixels last
// showed the text. Owned by WINVIEW; read by the window shell and painting.
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "view/viewmodel.h"

namespace varn {

class Viewport {
  public:
    // From the font; never below 1.
    int32_t CellWidth() const { return cellWidth; }
    int32_t CellHeight() const { return cellHeight; }
    void SetCellSize(int32_t width, int32_t height) {
        cellWidth = width > 0 ? width : 1;
        cellHeight = height > 0 ? height : 1;
    }

    // Pixels of the client area the Find dialog covers at the top, at the bottom, and both.
    int32_t TopMargin() const { return topMargin; }
    int32_t BottomMargin() const { return bottomMargin; }
    int32_t DialogMargin() const { return topMargin + bottomMargin; }
    void SetMargins(int32_t top, int32_t bottom) {
        topMargin = top;
        bottomMargin = bottom;
    }

    int32_t PageLines() const { return pageLines; }
    void RecomputePageLines(int32_t clientHeight) {
        pageLines = ComputePageLines(clientHeight, cellHeight);
    }

    // The geometry of a client area of the given size with these cells and margins.
    ViewGeometry Geometry(const ui::Rect& client) const;
    // The vertical scrolling range of lines rows: the rows, the margins the Find dialog covers
    // and the border of the text.
    int64_t TextHeight(uint64_t lines) const {
        return CellsToPixels(lines, cellHeight) + DialogMargin() + 2 * kTextMargin;
    }
    // The client pixel of cell's top left corner at the scroll positions (horizontal,
    // vertical), beyond the client area when the cell is not shown.
    void CellTopLeft(TextPos cell, int64_t horizontal, int64_t vertical, int64_t* x,
                     int64_t* y) const;

    // The client size as the last resize left it (0 by 0 before the first): a resize keeps
    // the cursor in view when it was in view at this size.
    int32_t SeenWidth() const { return seenWidth; }
    int32_t SeenHeight() const { return seenHeight; }
    void SetSeenSize(int32_t width, int32_t height) {
        seenWidth = width;
        seenHeight = height;
    }

    // Rows marked for repainting since the last flush.
    DirtyLines& Dirty() { return dirty; }
    const DirtyLines& Dirty() const { return dirty; }
    void MarkLines(uint64_t p, uint64_t q) { dirty.MarkLines(p, q); }
    void MarkAll() { dirty.MarkAll(); }
    // The marked rows as bands of a client area clientHeight high at vertical position vpos.
    uint32_t DirtyBandsAt(int64_t vpos, int32_t clientHeight, PixelBand* bands) const {
        return DirtyBands(dirty, vpos, topMargin, clientHeight, cellHeight, bands);
    }

    // Where the text's origin stood (the horizontal position, and the vertical position less
    // topMargin) when the window's pixels were last brought up to date: a flush moves them by
    // the difference instead of repainting them.
    int64_t ShownX() const { return shownX; }
    int64_t ShownY() const { return shownY; }
    // The pixels now show the text at these scroll positions.
    void SetShown(int64_t horizontal, int64_t vertical) {
        shownX = horizontal;
        shownY = vertical - topMargin;
    }
    // As SetShown, answering how far the pixels must move to get there.
    void MoveShown(int64_t horizontal, int64_t vertical, int64_t* dx, int64_t* dy);

    // A cursor moved by a command whose caret has not been moved yet: the caret follows with
    // the rows at the next flush, so that a typed key costs one paint, not one for the caret
    // and another for its row.
    bool CaretPending() const { return caretPending != 0; }
    void DeferCaret() { caretPending = 1; }
    // Whether the caret waited; it no longer does afterwards.
    bool TakeCaretPending() {
        const bool pending = caretPending != 0;
        caretPending = 0;
        return pending;
    }

  private:
    int32_t cellWidth = 1;
    int32_t cellHeight = 1;
    int32_t topMargin = 0;
    int32_t bottomMargin = 0;
    int32_t pageLines = 1;
    int32_t seenWidth = 0, seenHeight = 0;
    DirtyLines dirty;
    int64_t shownX = 0, shownY = 0;
    uint8_t caretPending = 0;
};

// Scroll positions rest on whole cells, so that the top row and the left column are drawn
// whole: a position is rounded to a multiple of the cell size within the bar's range. The
// ranges end on whole cells too (see GridTotal), so the rounding never has to leave the grid.
enum class CellRounding { Down, Nearest, Up };
int64_t SnapToCells(const ScrollBar& bar, int64_t position, int32_t cell, CellRounding rounding);
// A scrolling range that is total long with a page of page: lengthened, where it scrolls at
// all, until its last position is a whole number of cells.
int64_t GridTotal(int64_t total, int64_t page, int32_t cell);

} // namespace varn
