// The viewport of a view: its geometry and the bookkeeping of how far the window's pixels lag
// behind the scroll positions. Called by WINVIEW (winview3.cpp).
#include "ui/viewport.h"

namespace varn {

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
    const int64_t y = vertical - topMargin;
    *dx = shownX - x;
    *dy = shownY - y;
    shownX = x;
    shownY = y;
}

} // namespace varn
