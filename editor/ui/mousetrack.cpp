// The mouse state of a view: the arithmetic of the automatic scrolling and of the wheel, with
// the fractions of a pixel they carry. Called by the window shell (window.cpp).
#include "ui/mousetrack.h"

namespace varn {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

void MouseTrack::Press(int32_t pressed, int32_t x, int32_t y, uint32_t now) {
    button = pressed;
    lastStepTime = now;
    pressX = lastX = x;
    pressY = lastY = y;
    clickOnly = 1;
}

bool MouseTrack::Advance(uint32_t now, int64_t* pixelsX, int64_t* pixelsY) {
    const int64_t elapsed = int32_t(now - lastStepTime);
    lastStepTime = now;
    if (elapsed <= 0) return false;
    remainderY += speedY * elapsed;
    const int64_t sum = remainderX + speedX * elapsed;
    *pixelsX = FloorDiv(sum, 1000);
    remainderX = sum - *pixelsX * 1000;
    *pixelsY = FloorDiv(remainderY, 1000);
    remainderY -= *pixelsY * 1000;
    return true;
}

void MouseTrack::StopScrolling() {
    speedX = speedY = 0;
    remainderX = remainderY = 0;
}

int64_t MouseTrack::WheelPixels(int64_t perNotch, int32_t delta, bool sideways) {
    int64_t& remainder = wheelRemainder[sideways ? 1 : 0];
    remainder -= perNotch * delta;
    const int64_t steps = FloorDiv(remainder, ui::kWheelDelta);
    remainder -= steps * ui::kWheelDelta;
    return steps;
}

bool MouseTrack::ShowCursor(uint32_t cursor) {
    if (cursor == shownCursor) return false;
    shownCursor = cursor;
    return true;
}

} // namespace varn
