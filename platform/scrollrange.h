// The positions a scroll bar's range and page allow, the same in every window-system layer.
#pragma once

#include <cstdint>

namespace varn::ui {

// The number of positions past min: positions run from min to max - page + 1, a page of 0
// counting as 1 (one position a thumb), and none when the page covers the range or the range
// is empty (max not above min, as the view sends it to empty a bar).
inline uint64_t LastScrollOffset(int64_t min, int64_t max, uint64_t page) {
    if (max <= min) return 0;
    const uint64_t span = uint64_t(max - min) + 1;
    if (page == 0) page = 1;
    return span > page ? span - page : 0;
}

// pos moved into [min, min + LastScrollOffset].
inline int64_t ClampScrollPosition(int64_t min, int64_t max, uint64_t page, int64_t pos) {
    const int64_t last = min + int64_t(LastScrollOffset(min, max, page));
    return pos > last ? last : pos < min ? min : pos;
}

} // namespace varn::ui
