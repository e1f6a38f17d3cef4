// The editor's own modifier bits: the one set a window layer fills in for keys and mouse clicks
// and the key bindings, the key input and the mouse input read. Owns no state; ui/window sets
// the bits it can see, commands/keys adds the ones only the key input knows.
#pragma once

#include <cstdint>

namespace varn {

// Modifier bits of a key as the bindings see it. The view sets Shift, Ctrl, Alt, the release
// bit, the lock-key states and AltGr; the key input adds the rest.
enum KeyModifier : uint32_t {
    kKeyShift = 0x0001,
    kKeyControl = 0x0002,
    kKeyAlt = 0x0004,
    kKeyReleased = 0x0008,
    kKeyRepeated = 0x0010, // the same key as the previous press (the view's auto-repeat bit)
    kKeyScrollLock = 0x0020,
    kKeyCapsLock = 0x0040,
    kKeyNumLock = 0x0080,
    kKeyColumnArmed = 0x0100, // Shift tapped twice
    kKeySelecting = 0x0400,   // Shift down or the sticky selection mode on
    kKeyStickyControlHeld = 0x1000,
    kKeyThirdPress = 0x2000, // always with kKeyRepeated
    kKeyAltGr = 0x4000,      // Ctrl and Alt together; the view clears Ctrl and Alt then
};

// The bits a mouse click carries besides Shift, Ctrl, Alt and the lock keys above. A click
// never goes through the key bindings, so the double click may share its bit with
// kKeyColumnArmed, which only the key input sets.
enum MouseModifier : uint32_t {
    kMouseDoubleClick = 0x0100, // the second press of a double click
    kMouseDragging = 0x0200,    // the pointer moved with the button held: extend the selection
};

} // namespace varn
