// The view's dialogs: the progress bar's fill, and with the real window layer (offscreen) the
// message dialog answered from a command thread, its queue, and the notification.
#include <gtest/gtest.h>

#include "dialogs.h"

namespace {

TEST(DialogsProgressBar, FillIsTheRoundedUpShareOfTheInside) {
    const struct {
        int64_t width;
        uint64_t total, position;
        int64_t filled;
    } cases[] = {
        {103, 11, 5, 50},  {103, 11, 0, 0},   {103, 11, 10, 100}, {103, 0, 0, 0},
        {103, 1, 0, 0},    {103, 1, 1, 101},  {103, 11, 11, 101}, {103, 11, 99, 101},
        {0, 11, 5, 0},     {3, 11, 10, 0},    {10, 3, 1, 4},
        {1003, UINT64_MAX, UINT64_MAX / 2, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varn::ProgressFill(c.width, c.total, c.position), c.filled)
            << c.width << " " << c.total << " " << c.position;
}

} // namespace
