// Key input: turns the view's key presses, releases and typed characters into commands. Owns
// the static table of key bindings (the plain set and the set that BriefKeys adds), adds the
// modifier bits (commands/modifiers.h) only the command control can know (repeated presses,
// Shift tapped twice, sticky modifiers, the selecting bit), key names and the menu texts with their
// keys. The command control's KeyInput and FormatMenuItem call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/commands.h"
#include "commands/keycodes.h"
#include "commands/modifiers.h"

namespace varn {

class _COMMANDCONTROL;
struct KeyState; // commandcontrol.h

// Flag bits of a key binding.
enum KeyBindingFlag : uint8_t {
    kPreferredHint = 0x01, // named in menu items
    kBriefOnly = 0x02,     // effective only with BriefKeys
};

// One binding: the key with (modifiers & mask) == value runs the command.
struct KeyBinding {
    const CommandRecord* command;
    uint8_t flags;
    uint8_t key;
    uint32_t value;
    uint32_t mask;
};

// The whole binding table sorted by key, the bindings of one key in table order (the Brief
// ones of a key before its plain ones); *count receives the number of bindings.
const KeyBinding* SortedKeyBindings(uint32_t* count);

// What one key event comes to, decided from the key state alone; HandleKeyInput carries it
// out on the control.
struct KeyDecision {
    const CommandRecord* command = nullptr; // the command to run, or none
    uint32_t modifiers = 0;                 // the modifiers as the bindings saw them
    uint32_t character = 0;                 // without a command: the character to type, or 0
    bool menuHint = false; // Escape alone or Ctrl+backslash: the menu hint when nothing else
                           // is going on
};

// Updates the key state for one event (the same arguments as HandleKeyInput) and answers
// what it comes to.
KeyDecision DecideKey(KeyState& state, uint32_t key, uint32_t modifiers, uint32_t character,
                      uint32_t time);

// The whole of a key event for the control: answers whether the key was used (the view then
// drops the characters queued for it).
bool HandleKeyInput(_COMMANDCONTROL* control, uint32_t key, uint32_t modifiers, uint32_t character,
                    uint32_t time);

// The command bound to the key with these modifiers (Brief bindings count only when
// briefKeys is set), or none.
const CommandRecord* LookupBinding(bool briefKeys, uint32_t key, uint32_t modifiers);

// Appends the key's name with its modifiers (for example "Ctrl+Z") to the buffer.
void FormatKeyName(uint32_t key, uint32_t modifiers, char* buffer, size_t size);

// The menu text of a command: the text (the command's name when none), a tab and its keys
// ("|" between several, all of them when showAll is set).
void FormatMenuItem(bool briefKeys, const char* text, const CommandRecord* command, bool showAll,
                    char* buffer, size_t size);

// Tells the user in the notification window how to open the menu, when the view shows no
// menu bar.
void ShowMenuHint(_COMMANDCONTROL* control);

} // namespace varn
