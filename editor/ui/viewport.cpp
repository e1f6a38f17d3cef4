// The viewport of a view: its geometry and the bookkeeping of how far the window's pixels lag
// behind the scroll positions. Called by WINVIEW (winview3.cpp).
#include "ui/viewport.h"

namespace varn {

// Turns scroll positions into client pixels and keeps them on the cell grid. GridTotal lengthens a
// range so that SnapToCells finds its end on a whole cell.
ViewGeometry Viewport::Geometry(const ui::Rect& client) const {
    ViewGeometry g;
    g.clientWidth = client.Width();
    g.clientHeight = client.Height();
    g.cellWidth = cellWidth;
    g.cellHeight = cellHeight;
    g.topMargin = topMargin;
    g.bottomMargin = bottomMargin;
    return g;
}

void Viewport::CellTopLeft(TextPos cell, int64_t horizontal, int64_t vertical, int64_t* x,
                           int64_t* y) const {
    *x = CellsToPixels(cell.column, cellWidth) - horizontal + kTextMargin;
    *y = CellsToPixels(cell.line, cellHeight) + topMargin - vertical + kTextMargin;
}

void Viewport::MoveShown(int64_t horizontal, int64_t vertical, int64_t* dx, int64_t* dy) {
    const int64_t x = horizontal;
    // Leaving topMargin out makes a changed margin count as movement too.
    const int64_t y = vertical - topMargin;
    *dx = shownX - x;
    *dy = shownY - y;
    shownX = x;
    shownY = y;
}

int64_t SnapToCells(const ScrollBar& bar, int64_t position, int32_t cell, CellRounding rounding) {
    const int64_t p = bar.Clamp(position);
    if (cell <= 1) return p;
    int64_t q = p - p % cell; // p is never negative
    const int64_t rest = p - q;
    if (rest != 0 &&
        (rounding == CellRounding::Up || (rounding == CellRounding::Nearest && 2 * rest >= cell)))
        q += cell;
    // Rounding up may pass the end of the range: with cell 20 and an end at 50, position 50 gives
    // 60, which falls back to 40.
    return q > bar.Clamp(q) ? q - cell : q;
}

// With total 105, page 50 and cell 20 the last position is 55, so the total grows by 5 to 110. A
// total too near kLargest stays as it is, to avoid overflow.
int64_t GridTotal(int64_t total, int64_t page, int32_t cell) {
    if (total <= page || cell <= 1 || page < 0) return total;
    const int64_t last = total - page;
    const int64_t rest = last % cell;
    return rest == 0 || total > kLargest - cell ? total : total + (cell - rest);
}

} // namespace varn
