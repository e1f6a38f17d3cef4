// The mouse state of a view's window: which button holds the capture, where it was pressed
// and last seen, the automatic scrolling's speeds and the fractions it carries between steps,
// the wheel's remainder and the pointer shape shown. Owned by WINVIEW; driven by window.cpp.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace varn {

class MouseTrack {
  public:
    // 0, or kMsgLButtonDown / kMsgRButtonDown / kMsgMButtonDown while that button holds the
    // capture.
    int32_t Button() const { return button; }
    bool Panning() const { return button == int32_t(ui::kMsgMButtonDown); }
    bool Selecting() const { return button == int32_t(ui::kMsgLButtonDown); }
    // A button takes the capture at (x, y) at time now; until the pointer moves the press is
    // a click only.
    void Press(int32_t pressed, int32_t x, int32_t y, uint32_t now);
    void ClearButton() { button = 0; }

    void MovedTo(int32_t x, int32_t y) {
        lastX = x;
        lastY = y;
    }
    int32_t LastX() const { return lastX; }
    int32_t LastY() const { return lastY; }
    int32_t PressX() const { return pressX; }
    int32_t PressY() const { return pressY; }
    bool ClickOnly() const { return clickOnly != 0; }
    void EndClickOnly() { clickOnly = 0; }

    // Automatic scrolling, in pixels per second.
    int64_t SpeedX() const { return speedX; }
    int64_t SpeedY() const { return speedY; }
    void SetSpeedX(int64_t speed) { speedX = speed; }
    void SetSpeedY(int64_t speed) { speedY = speed; }
    bool Moving() const { return speedX != 0 || speedY != 0; }
    // One step at time now: false when no time passed since the last step; otherwise the
    // whole pixels to scroll by, the fractions kept for the next step.
    bool Advance(uint32_t now, int64_t* pixelsX, int64_t* pixelsY);
    // Stops the automatic scrolling and drops its fractions.
    void StopScrolling();

    // The wheel turned by delta (in wheel units) at perNotch pixels a notch: the whole pixels
    // to scroll by (positive delta: negative pixels); the rest waits for the next turn. The
    // sideways wheel keeps a remainder of its own.
    int64_t WheelPixels(int64_t perNotch, int32_t delta, bool sideways = false);

    // Whether cursor differs from the pointer shape shown; it counts as shown afterwards.
    bool ShowCursor(uint32_t cursor);
    uint32_t ShownCursor() const { return shownCursor; }

  private:
    int32_t button = 0;
    int32_t lastX = 0, lastY = 0, pressX = 0, pressY = 0;
    uint8_t clickOnly = 0;
    int64_t speedX = 0, speedY = 0;
    uint32_t lastStepTime = 0;
    int64_t remainderX = 0, remainderY = 0; // thousandths of a pixel
    int64_t wheelRemainder[2] = {0, 0};     // up and down, sideways
    uint32_t shownCursor = ui::kArrowCursor;
};

// a / b rounded towards minus infinity.
int64_t FloorDiv(int64_t a, int64_t b);

} // namespace varn
