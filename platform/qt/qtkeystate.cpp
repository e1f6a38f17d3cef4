// Key and button state of the Qt layer as of the message last taken from the queue (what
// GetKeyState answers), the lock keys' toggles kept across a loss of the focus.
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

void ApplyKeyState(const Message& m) {
    uint32_t vk = uint32_t(m.wParam) & 0xFF;
    switch (m.message) {
    case kMsgKeyDown:
    case kMsgSysKeyDown:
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
