// The positions a scroll bar allows, which both window-system layers clamp to.
#include "platform/scrollrange.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ScrollRange, PositionsRunFromMinToMaxLessThePage) {
    struct Case {
        int64_t min, max;
        uint64_t page;
        uint64_t last; // positions past min
    } cases[] = {
        {0, 100, 10, 91},
        {0, 10, 11, 0}, // the page covers the range exactly
        {0, 10, 20, 0}, // and more than covers it
        {5, 5, 3, 0},   // an empty range, whatever the page
        {7, 3, 0, 0},   // max below min
        {0, 10, 0, 10}, // a page of 0 counts as 1
        {0, 10, 1, 10},
        {-5, 5, 2, 9},
        {0, INT64_MAX / 2, uint64_t(1) << 30, uint64_t(INT64_MAX / 2) + 1 - (uint64_t(1) << 30)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(varn::ui::LastScrollOffset(c.min, c.max, c.page), c.last)
            << c.min << ".." << c.max << " page " << c.page;
        const int64_t last = c.min + int64_t(c.last);
        EXPECT_EQ(varn::ui::ClampScrollPosition(c.min, c.max, c.page, INT64_MAX), last);
        EXPECT_EQ(varn::ui::ClampScrollPosition(c.min, c.max, c.page, c.min - 1), c.min);
        EXPECT_EQ(varn::ui::ClampScrollPosition(c.min, c.max, c.page, last), last);
    }
}

} // namespace
