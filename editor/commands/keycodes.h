// The editor's own key codes: the keys the bindings, the key names and the quick macro speak of.
// They use the virtual-key numbering, so a window layer whose keys come in that numbering (both
// of ours do: platform/ui.h) hands them on unchanged; ui/window checks that the two agree.
#pragma once

#include <cstdint>

namespace varn {

// Key codes: letters and digits are their upper-case ASCII codes; punctuation keys by
// their place on the US layout (kVkOem...); keypad keys by the keypad (Num Lock on: kVkNumpad0
// ... kVkDecimal; off: the cursor keys they stand for, not extended). With AltGr held, a key is
// named by its place on the US layout (AltGr+Q gives 'Q' with the character '@').
constexpr uint32_t kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04;
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12; // kVkMenu is Alt
constexpr uint32_t kVkPause = 0x13, kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20;
constexpr uint32_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr uint32_t kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr uint32_t kVk0 = 0x30, kVkA = 0x41; // '0'...'9', 'A'...'Z'
constexpr uint32_t kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D;
constexpr uint32_t kVkNumpad0 = 0x60; // ... kVkNumpad0 + 9
constexpr uint32_t kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C;
constexpr uint32_t kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F;
constexpr uint32_t kVkF1 = 0x70; // ... kVkF1 + 23 (F24)
constexpr uint32_t kVkNumLock = 0x90, kVkScroll = 0x91;
constexpr uint32_t kVkOem1 = 0xBA;      // ;:
constexpr uint32_t kVkOemPlus = 0xBB;   // =+
constexpr uint32_t kVkOemComma = 0xBC;  // ,<
constexpr uint32_t kVkOemMinus = 0xBD;  // -_
constexpr uint32_t kVkOemPeriod = 0xBE; // .>
constexpr uint32_t kVkOem2 = 0xBF;      // /?
constexpr uint32_t kVkOem3 = 0xC0;      // `~
constexpr uint32_t kVkOem4 = 0xDB;      // [{
constexpr uint32_t kVkOem5 = 0xDC;      // \|
constexpr uint32_t kVkOem6 = 0xDD;      // ]}
constexpr uint32_t kVkOem7 = 0xDE;      // '"
constexpr uint32_t kVkOem102 = 0xE2;    // the extra key of 102-key layouts
// A key that types a character but has no key of its own here (a letter of another alphabet,
// a dead-key composition): the character message carries what was typed.
constexpr uint32_t kVkPacket = 0xE7;

} // namespace varn
