// Key and button state of the Qt layer as of the message last taken from the queue (what
// GetKeyState answers), the lock keys' toggles kept across a loss of the focus and brought in
// line with the desktop's (qtlocks.cpp).
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// Key and button state as of the message last taken (user-interface thread only).
int16_t keyState[256] = {};

} // namespace

void ClearKeyState() {
    for (int16_t& s : keyState)
        s &= 1; // keep the lock keys' toggles
}

void ApplyLockState(LockState state) {
    const struct {
        uint8_t bit;
        uint32_t vk;
    } locks[] = {{kLockCaps, kVkCapital}, {kLockNum, kVkNumLock}, {kLockScroll, kVkScroll}};
    for (const auto& lock : locks) {
        if (!(state.known & lock.bit)) continue;
        keyState[lock.vk] = int16_t((keyState[lock.vk] & ~1) | ((state.on & lock.bit) ? 1 : 0));
    }
}

void ApplyKeyState(const Message& m) {
    uint32_t vk = uint32_t(m.wParam) & 0xFF;
    switch (m.message) {
    case kMsgKeyDown:
    case kMsgSysKeyDown:
        // The toggles the desktop reported with the key hold from this key on: taken here, in
        // queue order, they never undo a lock key pressed just before and not yet taken.
        ApplyLockState(LockState{uint8_t(m.locks >> 4), uint8_t(m.locks & 0x0F)});
        if ((vk == kVkCapital || vk == kVkNumLock || vk == kVkScroll) &&
            !(uint32_t(m.lParam) & kKeyFlagPreviousDown))
            keyState[vk] ^= 1;
        keyState[vk] = int16_t(keyState[vk] | int16_t(0x8000));
        break;
    case kMsgKeyUp:
    case kMsgSysKeyUp:
        keyState[vk] = int16_t(keyState[vk] & 1);
        break;
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
    case kMsgLButtonUp:
    case kMsgRButtonDown:
    case kMsgRButtonDblClk:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonDblClk:
    case kMsgMButtonUp:
    case kMsgMouseMove: {
        uint32_t mk = uint32_t(m.wParam);
        keyState[kVkLButton] = (mk & kMkLButton) ? int16_t(0x8000) : 0;
        keyState[kVkRButton] = (mk & kMkRButton) ? int16_t(0x8000) : 0;
        keyState[kVkMButton] = (mk & kMkMButton) ? int16_t(0x8000) : 0;
        break;
    }
    default:
        break;
    }
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

int16_t GetKeyState(uint32_t virtualKey) {
    return virtualKey < 256 ? keyState[virtualKey] : 0;
}

} // namespace varn::ui
