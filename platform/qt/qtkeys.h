// Key translation of the Qt layer: Qt key events to the virtual-key messages of platform/ui.h
// (with repeat, previous-state, extended and Alt flags), the lock keys followed from their
// presses, AltGr as Ctrl with Alt, X11 auto-repeat pairs as repeats, and the character a
// key-down carries for TranslateMessage. Used by the client widget; its own tests feed it
// events directly.
#pragma once

#include <QList>
#include <QString>
#include <Qt>

#include "platform/ui.h"

namespace varn::ui::qt {

// What the layer needs of a QKeyEvent.
struct KeyEventData {
    bool press = true;
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool autoRepeat = false;
    uint32_t scanCode = 0; // the X11 key code (evdev code + 8), 0 when unknown
};

// The virtual key of a key's place on the US layout by its X11 key code (0 when unknown).
uint32_t ByScanCode(uint32_t scanCode);

// The virtual key for a Qt key (0 when it has none); *extended tells the extended flag.
uint32_t VirtualKeyFor(int key, Qt::KeyboardModifiers modifiers, uint32_t scanCode, bool* extended);

// Follows the keys as the events arrive (which keys are down, the lock keys) and turns each
// event into up to four messages for window; answers how many were written to out.
class KeyTranslator {
  public:
    int Translate(const KeyEventData& event, Window window, uint32_t time, Message out[4]);
    // Forgets the keys held (the window lost the focus: their releases go elsewhere).
    void ReleaseAll();
    bool IsDown(uint32_t vk) const { return vk < 256 && down_[vk]; }

  private:
    int Make(uint32_t vk, bool press, bool repeat, bool extended, uint32_t unicode,
             uint32_t scanCode, Window window, uint32_t time, Message* out);
    bool down_[256] = {};
    bool altGr_ = false;
};

// The character a key-down carries (0 for none) before the code page: Ctrl with a letter gives
// its control code, Enter 13, Tab 9, Backspace 8, Esc 27; Delete and keys without text none.
uint32_t KeyCharacter(const KeyEventData& event, bool ctrlDown, bool altDown);

} // namespace varn::ui::qt
