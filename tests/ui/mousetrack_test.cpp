// The mouse state of a view: the automatic scrolling turns speeds into whole pixels and carries
// the fractions between steps (rounding towards minus infinity both ways), the wheel carries
// its rest between turns, and the pointer shape is set only when it changes.
#include <gtest/gtest.h>

#include <vector>

#include "ui/mousetrack.h"

namespace {

using namespace varn;

// The pixels of steps one millisecond apart at the given speeds.
std::vector<int64_t> Steps(int64_t speedX, int64_t speedY, int count, std::vector<int64_t>* ys) {
    MouseTrack mouse;
    mouse.Press(int32_t(ui::kMsgLButtonDown), 5, 6, 1000);
    mouse.SetSpeedX(speedX);
    mouse.SetSpeedY(speedY);
    std::vector<int64_t> xs;
    for (int i = 1; i <= count; i++) {
        int64_t x = 0, y = 0;
        EXPECT_TRUE(mouse.Advance(1000 + uint32_t(i), &x, &y));
        xs.push_back(x);
        if (ys) ys->push_back(y);
    }
    return xs;
}

TEST(MouseTrack, AutoScrollCarriesFractionsOfAPixel) {
    struct Case {
        int64_t speed;
        std::vector<int64_t> pixels;
    } cases[] = {
        {1500, {1, 2, 1, 2}},
        {-1500, {-2, -1, -2, -1}},
        {400, {0, 0, 1, 0, 1}},
        {-400, {-1, 0, -1, 0, 0}},
        {0, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> ys;
        const int count = int(c.pixels.size());
        EXPECT_EQ(Steps(c.speed, -c.speed, count, &ys), c.pixels) << c.speed;
        // The cases run whole pixels in all: nothing is lost or gained on the way.
        int64_t sumX = 0, sumY = 0;
        for (int i = 0; i < count; i++) {
            sumX += c.pixels[size_t(i)];
            sumY += ys[size_t(i)];
        }
        EXPECT_EQ(sumX, c.speed * count / 1000) << c.speed;
        EXPECT_EQ(sumY, -c.speed * count / 1000) << c.speed;
    }
}

TEST(MouseTrack, AStepWithoutElapsedTimeScrollsNothing) {
    MouseTrack mouse;
    mouse.Press(int32_t(ui::kMsgMButtonDown), 0, 0, 0xFFFFFFF0u);
    mouse.SetSpeedX(1000);
    int64_t x = 7, y = 7;
    EXPECT_FALSE(mouse.Advance(0xFFFFFFF0u, &x, &y));
    // The tick count wraps: the time still runs forward.
    ASSERT_TRUE(mouse.Advance(0x10u, &x, &y));
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 0);
    mouse.StopScrolling();
    EXPECT_FALSE(mouse.Moving());
    ASSERT_TRUE(mouse.Advance(0x20u, &x, &y));
    EXPECT_EQ(x, 0) << "stopping drops the speed and the carried fraction";
}

TEST(MouseTrack, TheWheelCarriesItsRestBetweenTurns) {
    MouseTrack mouse;
    // A whole notch away from the user scrolls up by the pixels of a notch.
    EXPECT_EQ(mouse.WheelPixels(45, ui::kWheelDelta), -45);
    EXPECT_EQ(mouse.WheelPixels(45, -ui::kWheelDelta), 45);
    // Small turns of a fine wheel add up to the same pixels as one notch.
    int64_t sum = 0;
    for (int i = 0; i < 12; i++)
        sum += mouse.WheelPixels(45, -ui::kWheelDelta / 12);
    EXPECT_EQ(sum, 45);
    for (int i = 0; i < 12; i++)
        sum += mouse.WheelPixels(45, ui::kWheelDelta / 12);
    EXPECT_EQ(sum, 0);
}

TEST(MouseTrack, PressMoveAndPointerShape) {
    MouseTrack mouse;
    EXPECT_EQ(mouse.Button(), 0);
    mouse.Press(int32_t(ui::kMsgMButtonDown), 10, 20, 5);
    EXPECT_TRUE(mouse.Panning());
    EXPECT_FALSE(mouse.Selecting());
    EXPECT_TRUE(mouse.ClickOnly());
    mouse.MovedTo(30, 40);
    EXPECT_EQ(mouse.PressX(), 10);
    EXPECT_EQ(mouse.PressY(), 20);
    EXPECT_EQ(mouse.LastX(), 30);
    EXPECT_EQ(mouse.LastY(), 40);
    mouse.EndClickOnly();
    EXPECT_FALSE(mouse.ClickOnly());
    mouse.ClearButton();
    EXPECT_EQ(mouse.Button(), 0);

    EXPECT_FALSE(mouse.ShowCursor(ui::kArrowCursor)) << "the arrow shows from the start";
    EXPECT_TRUE(mouse.ShowCursor(ui::kArrowCursor + 1));
    EXPECT_FALSE(mouse.ShowCursor(ui::kArrowCursor + 1));
    EXPECT_EQ(mouse.ShownCursor(), ui::kArrowCursor + 1);
}

} // namespace
