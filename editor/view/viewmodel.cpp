// The window-free arithmetic of a view: scroll bars, dirty row ranges, the rows a selection
// change touches, the scrolling rules and the title. Owns no state of its own; WINVIEW holds
// the records and calls these on the user-interface thread.
#include "view/viewmodel.h"

#include <cstring>

#include <algorithm>

#include "base/blockstore.h"

namespace varn {

namespace {

// Far enough from the ends that adding a few pixel counts never overflows.
constexpr int64_t kPixelLimit = INT64_MAX / 8;

// C++ division truncates toward zero, so a quotient with a remainder and operands of unlike sign
// comes out one too high: -7 / 3 gives -2 and is corrected to -3. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

} // namespace

int64_t CellsToPixels(uint64_t cells, int32_t cellSize) {
    if (cellSize <= 0) return 0;
    // Dividing the limit instead of multiplying the cells keeps the test itself from overflowing,
    // and whatever passes it fits the signed cast below.
    if (cells >= static_cast<uint64_t>(kPixelLimit / cellSize)) return kPixelLimit;
    return static_cast<int64_t>(cells) * cellSize;
}

// ---- Scroll bars ----

int64_t ScrollBar::SaturatedAdd(int64_t a, int64_t b) {
    int64_t r;
    // A sum can only overflow when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kLargest : kSmallest;
    return r;
}

int64_t ScrollBar::Clamp(int64_t p) const {
    int64_t last = total - page;
    // The upper bound is applied first and zero last, so a negative last still yields 0. A hidden
    // bar, with total and page both 0, clamps everything to 0.
    if (p > last) p = last;
    return p < 0 ? 0 : p;
}

bool ScrollBar::SetRange(int64_t newTotal, int64_t newPage, int64_t newPosition,
                         bool* shownChanged) {
    if (shownChanged) *shownChanged = false;
    int64_t old = position;
    // The bar shows only while the total exceeds the page. The position is then clamped against
    // the new range, not the stored one: total 100 and page 30 allow 0 to 70.
    if (newTotal > newPage) {
        if (newPage < 0) newPage = 0;
        int64_t last = newTotal - newPage;
        int64_t p = std::clamp<int64_t>(newPosition, 0, last);
        if (newTotal != total || newPage != page) {
            // Must be read before total is overwritten, since a stored total of 0 is what stands
            // for a hidden bar. A fresh record starts with total 1, so its first range does not
            // count as an appearance.
            if (shownChanged) *shownChanged = total == 0;
            total = newTotal;
            page = newPage;
            position = p;
            if (output) output->SetBar(bar, total - 1, page, position);
        } else if (p != position) {
            position = p;
            if (output) output->SetBarPosition(bar, position);
        }
    } else if (total != 0) {
        // Zeroing the record also makes a repeated call with a fitting total do nothing, because
        // total is then already 0.
        position = 0;
        total = 0;
        page = 0;
        if (output) output->HideBar(bar);
        if (shownChanged) *shownChanged = true;
    }
    return position != old;
}

bool ScrollBar::SetPosition(int64_t p) {
    p = Clamp(p);
    if (p == position) return false;
    position = p;
    if (output) output->SetBarPosition(bar, position);
    return true;
}

// ---- Rows waiting for a repaint ----

int64_t LineAsRange(uint64_t line) {
    return line > static_cast<uint64_t>(kLargest) ? kLargest : static_cast<int64_t>(line);
}

// Expects s < e. Finds the first range that ends at or after s, then either inserts before it or
// grows it and swallows the followers it now reaches. Ranges that merely touch are joined: [2, 4)
// and [4, 6) become [2, 6).
void DirtyLines::AddRange(int64_t s, int64_t e) {
    // Room is made before the search, so both inserting paths below can add one entry without
    // passing kMaxRanges.
    if (count == kMaxRanges) {
        // Full: the last two become one, which at worst repaints the rows between them.
        ends[count - 2] = ends[count - 1];
        count--;
    }
    uint64_t i = 0;
    while (i < count && ends[i] < s)
        i++;
    if (i == count) {
        starts[count] = s;
        ends[count] = e;
        count++;
        return;
    }
    if (e < starts[i]) {
        // Shifts from the back so that no entry is overwritten before it has been copied.
        for (uint64_t k = count; k > i; k--) {
            starts[k] = starts[k - 1];
            ends[k] = ends[k - 1];
        }
        starts[i] = s;
        ends[i] = e;
        count++;
        return;
    }
    starts[i] = std::min(starts[i], s);
    ends[i] = std::max(ends[i], e);
    uint64_t j = i + 1;
    // The grown range may now reach several later ones. With [1, 3), [5, 7), [9, 12) held, adding
    // [2, 9) grows the first to [1, 9), takes in the second, touches the third and leaves only [1,
    // 12).
    while (j < count && starts[j] <= ends[i]) {
        ends[i] = std::max(ends[i], ends[j]);
        j++;
    }
    uint64_t removed = j - (i + 1);
    if (removed) {
        for (uint64_t k = i + 1; k + removed < count; k++) {
            starts[k] = starts[k + removed];
            ends[k] = ends[k + removed];
        }
        count -= removed;
    }
}

void DirtyLines::MarkLines(uint64_t p, uint64_t q) {
    int64_t a = LineAsRange(std::min(p, q));
    int64_t b = LineAsRange(std::max(p, q));
    // The inclusive last line becomes an exclusive end, except at kLargest, where adding one would
    // overflow.
    AddRange(a, b == kLargest ? b : b + 1);
}

uint32_t DirtyBands(const DirtyLines& dirty, int64_t vpos, int32_t topMargin, int32_t clientHeight,
                    int32_t cellHeight, PixelBand* bands) {
    if (cellHeight <= 0) return 0;
    int64_t v = vpos - topMargin;
    int64_t first = (v - kTextMargin) / cellHeight;
    // Truncation rounds a negative quotient up, so one more row is taken. At v = 0 and cell height
    // 20, -3 / 20 gives 0 and first becomes -1; a range starting at kSmallest then yields a band
    // from y = -17, which covers the top margin too.
    if (first <= 0) first--;
    int64_t last = (clientHeight - kTextMargin + v) / cellHeight;
    uint32_t n = 0;
    for (uint64_t i = 0; i < dirty.count; i++) {
        // Clipping comes before the multiplication below, which would overflow on the kSmallest
        // and kLargest of a whole-view range.
        int64_t s = std::max(dirty.starts[i], first);
        int64_t e = std::min(dirty.ends[i], last + 1);
        if (s >= e) continue;
        bands[n++] = {s * cellHeight - v + kTextMargin, (e - s) * cellHeight};
    }
    return n;
}

// ---- Cursor and selection ----

namespace {

struct Ends {
    TextPos low, high;
};

// The comparison treats a line selection as a column block over column 0 and a stream
// selection with equal ends as no selection.
Selection ForComparison(Selection s) {
    if (s.kind == kSelectLines) {
        s.kind = kSelectColumn;
        // With both columns zeroed, a cursor move along the same line compares as no change.
        s.cursor.column = 0;
        s.anchor.column = 0;
    } else if (s.kind == kSelectStream && s.cursor == s.anchor) {
        s.kind = kSelectNone;
    }
    return s;
}

Ends Ordered(const Selection& s) {
    if (s.anchor < s.cursor) return {s.anchor, s.cursor};
    return {s.cursor, s.anchor};
}

} // namespace

bool MarkSelectionChange(DirtyLines& dirty, const Selection& before, const Selection& after) {
    Selection o = ForComparison(before);
    Selection n = ForComparison(after);
    if (o.kind != n.kind) {
        // Kind 0 before the change left nothing to erase, while the new ends are marked whatever
        // the new kind is.
        if (o.kind != 0) dirty.MarkLines(o.cursor.line, o.anchor.line);
        dirty.MarkLines(n.cursor.line, n.anchor.line);
        return true;
    }
    if (n.kind == 0 || (o.cursor == n.cursor && o.anchor == n.anchor)) return false;
    Ends x = Ordered(o), y = Ordered(n);
    const Ends& a = y.low.line < x.low.line ? y : x;
    // a and b refer to x and y themselves, so the address tells which one a took. From here a
    // starts no lower in the document than b.
    const Ends& b = &a == &x ? y : x;
    // Without a shared row both selections are marked in full, and the rows between them stay
    // unmarked.
    if (a.high.line < b.low.line) {
        dirty.MarkLines(a.low.line, a.high.line);
        dirty.MarkLines(b.low.line, b.high.line);
        return true;
    }
    if (n.kind == 4) {
        if (a.low.column == b.low.column && a.high.column == b.high.column) {
            if (a.low.line < b.low.line) dirty.MarkLines(a.low.line, b.low.line - 1);
            if (a.high.line != b.high.line) {
                uint64_t lo = std::min(a.high.line, b.high.line);
                uint64_t hi = std::max(a.high.line, b.high.line);
                dirty.MarkLines(lo + 1, hi);
            }
        } else {
            // Different columns move an edge in the shared rows as well, so everything from the
            // first to the last row is marked.
            dirty.MarkLines(a.low.line, std::max(a.high.line, b.high.line));
        }
    } else {
        if (!(a.low == b.low)) dirty.MarkLines(a.low.line, b.low.line);
        if (!(a.high == b.high)) dirty.MarkLines(a.high.line, b.high.line);
    }
    return true;
}

ScrollPositions KeepCursorVisible(const ViewGeometry& g, ScrollPositions now, TextPos cursor,
                                  uint64_t previousLine, bool follow) {
    int64_t h = g.clientHeight - g.DialogMargin();
    int64_t v = now.vertical;
    if (follow) {
        // The smaller line is subtracted from the larger because the unsigned difference would
        // otherwise wrap.
        int64_t moved = cursor.line >= previousLine
                            ? CellsToPixels(cursor.line - previousLine, g.cellHeight)
                            : -CellsToPixels(previousLine - cursor.line, g.cellHeight);
        v = ScrollBar::SaturatedAdd(v, moved);
    }
    int64_t top = CellsToPixels(cursor.line, g.cellHeight);
    v = std::min(v, top);
    int64_t bottom = top + g.cellHeight + 2 * kTextMargin;
    if (bottom > h + v) v = bottom - h;
    // Matters only when h is too small for a row and its margins: the step above then pushes v
    // past top, and this brings the row's top back.
    if (g.bottomMargin != 0 && top < v) v = top;

    int64_t u = now.horizontal;
    int64_t left = CellsToPixels(cursor.column, g.cellWidth);
    u = std::min(u, left);
    int64_t right = left + g.cellWidth + 2 * kTextMargin;
    if (right > g.clientWidth + u) u = right - g.clientWidth;
    return {u, v};
}

int64_t ScrollLineTarget(const ViewGeometry& g, int64_t vertical, int64_t lines,
                         uint64_t cursorLine) {
    int64_t top = CellsToPixels(cursorLine, g.cellHeight);
    // How far below the view's top the cursor's row sits when it is the last whole row. For client
    // height 206, cell height 20 and no dialog, that is 180; a cursor row at 600 then gives 420 to
    // show it at the bottom and 510 in the middle.
    int64_t below = int64_t{g.clientHeight} - g.DialogMargin() - g.cellHeight - 2 * kTextMargin;
    switch (lines) {
    case 0:
        return vertical;
    case kLargest:
        return kLargest;
    case kSmallest:
        return 0;
    case kLargest - 1:
        return top;
    case kSmallest + 1:
        return top - below;
    case kSmallest + 2:
        return top - static_cast<int32_t>(below) / 2;
    default:
        break;
    }
    // The special values have already returned, so this is a plain row count. Negating it as an
    // unsigned number and saturating the product keep both signs free of overflow.
    int64_t step = lines >= 0 ? CellsToPixels(static_cast<uint64_t>(lines), g.cellHeight)
                              : -CellsToPixels(0 - static_cast<uint64_t>(lines), g.cellHeight);
    return ScrollBar::SaturatedAdd(vertical, step);
}

VisibleCells ComputeVisibleArea(const ViewGeometry& g, ScrollPositions p) {
    int64_t ch = g.cellHeight > 0 ? g.cellHeight : 1;
    int64_t cw = g.cellWidth > 0 ? g.cellWidth : 1;
    VisibleCells a;
    // Only wholly visible cells count, so the first rounds up and the last, which is inclusive,
    // rounds down. Cell height 20, client height 206 and vertical position 30 give rows 2 to 10.
    // In a tiny window the last can fall below the first.
    a.firstLine = CeilDiv(p.vertical, ch);
    a.firstColumn = CeilDiv(p.horizontal, cw);
    a.lastLine =
        FloorDiv(int64_t{g.clientHeight} - g.DialogMargin() - 2 * kTextMargin + p.vertical, ch) - 1;
    a.lastColumn = FloorDiv(int64_t{g.clientWidth} - 2 * kTextMargin + p.horizontal, cw) - 1;
    return a;
}

int32_t ComputePageLines(int32_t clientHeight, int32_t cellHeight) {
    if (cellHeight <= 0) return 1;
    // Adding half a cell before dividing does the rounding: height 190 with cell height 20 gives
    // 197 / 20 = 9, less one is 8.
    int64_t rows = (int64_t{clientHeight} - kTextMargin + cellHeight / 2) / cellHeight - 1;
    return rows < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

DialogMargins FindDialogMargins(int32_t x, int32_t y, int32_t width, int32_t height, int32_t w,
                                int32_t h) {
    DialogMargins m;
    int64_t bottom = int64_t{y} + height;
    bool overlaps = x < w && int64_t{x} + width > 0;
    if (!overlaps) return m;
    // A dialog takes a margin only where it reaches an edge: y = -10 with height 60 gives a top
    // margin of 50. One lying wholly inside, or spanning the full height, takes none.
    if (y <= 0 && bottom >= 1 && bottom < h)
        m.top = static_cast<int32_t>(bottom);
    else if (y > 0 && y < h && bottom >= h)
        m.bottom = h - y;
    return m;
}

// ---- Title ----

namespace {

// Where a cut of text at most `at` bytes in may fall without splitting a UTF-8 sequence.
size_t CharacterStart(const char* text, size_t at) {
    // Bytes of the form 10xxxxxx continue a character, so the cut steps back to the byte that
    // starts it.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Appends name whole when it has room bytes, otherwise its start and its end around "...", so
// that the end of a long path (the file's own name) and whatever follows it stay in view.
void AppendElided(char* buffer, size_t size, const char* name, size_t room) {
    const size_t length = std::strlen(name);
    if (length <= room) {
        AppendText(buffer, size, name);
        return;
    }
    constexpr char kGap[] = "...";
    if (room < sizeof kGap - 1 + 2) return;
    const size_t keep = room - (sizeof kGap - 1);
    const size_t head = CharacterStart(name, keep / 4);
    // The head gets a quarter of the kept bytes and the tail the rest: length 100 and room 43 keep
    // 40, the first 10 and those from 70 on. Character alignment moves the head's end back and the
    // tail's start forward, so the result can only get shorter.
    const size_t tailStart = length - (keep - keep / 4);
    size_t from = tailStart;
    while (from < length && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        ++from;
    size_t end = std::strlen(buffer);
    if (end + head >= size) return;
    std::memcpy(buffer + end, name, head);
    buffer[end + head] = '\0';
    AppendText(buffer, size, kGap);
    AppendText(buffer, size, name + from);
}

} // namespace

void FormatTitle(const TitleInfo& info, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    AppendText(buffer, size, info.appTitle ? info.appTitle : "");
    if (!info.hasDocument) return;
    AppendText(buffer, size, "  ");
    AppendNumber(buffer, size, info.cursor.line + 1);
    AppendText(buffer, size, ",");
    AppendNumber(buffer, size, info.cursor.column + 1);
    if (info.lineFeedName && info.lineFeedName[0]) {
        AppendText(buffer, size, " ");
        AppendText(buffer, size, info.lineFeedName);
    }
    if (info.encodingName && info.encodingName[0]) {
        AppendText(buffer, size, " ");
        AppendText(buffer, size, info.encodingName);
    }
    if (info.recording) AppendText(buffer, size, " REC");
    if (info.fileName && info.fileName[0]) {
        const char* tail = "\"";
        const char* marks =
            info.modified ? (info.readOnly ? "* (ro)" : "*") : (info.readOnly ? " (ro)" : "");
        AppendText(buffer, size, " \"");
        // The closing quote and the marks are counted before the name is added, so a long name is
        // shortened rather than pushing them out. With size 300 and 30 bytes used, the name gets
        // 269, one byte being left for the terminator.
        const size_t used = std::strlen(buffer) + std::strlen(tail) + std::strlen(marks);
        AppendElided(buffer, size, info.fileName, used < size ? size - 1 - used : 0);
        AppendText(buffer, size, tail);
        AppendText(buffer, size, marks);
    } else {
        AppendText(buffer, size, " (unnamed)");
    }
}

int32_t WindowShowState(int64_t stored) {
    // The range is tested in 64 bits, before narrowing could turn a large stored value into a
    // valid state.
    return stored >= 1 && stored <= 3 ? static_cast<int32_t>(stored) : 1;
}

} // namespace varn
