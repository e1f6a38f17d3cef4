// Virtual-key codes: the 8-bit key numbers that key messages carry from the window-system
// layer to the editor. They are the codes of the Windows platform, so a native layer passes
// its keys through unchanged and the Qt layer maps Qt's keys onto the same numbers. The key
// bindings (editor/keys) and every window-system layer share this one list.
#pragma once

#include <cstdint>

namespace varn {

inline constexpr uint32_t kVkBackspace = 0x08;
inline constexpr uint32_t kVkTab = 0x09;
inline constexpr uint32_t kVkClear = 0x0C; // the centre key of the numeric pad (5 without Num Lock)
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkAlt = 0x12; // VK_MENU
inline constexpr uint32_t kVkPause = 0x13;
inline constexpr uint32_t kVkCapsLock = 0x14;
inline constexpr uint32_t kVkEscape = 0x1B;
inline constexpr uint32_t kVkSpace = 0x20;
inline constexpr uint32_t kVkPageUp = 0x21; // VK_PRIOR
inline constexpr uint32_t kVkPageDown = 0x22; // VK_NEXT
inline constexpr uint32_t kVkEnd = 0x23;
inline constexpr uint32_t kVkHome = 0x24;
inline constexpr uint32_t kVkLeft = 0x25;
inline constexpr uint32_t kVkUp = 0x26;
inline constexpr uint32_t kVkRight = 0x27;
inline constexpr uint32_t kVkDown = 0x28;
inline constexpr uint32_t kVkInsert = 0x2D;
inline constexpr uint32_t kVkDelete = 0x2E;
// '0' to '9' are 0x30 to 0x39 and 'A' to 'Z' are 0x41 to 0x5A: the characters themselves.
inline constexpr uint32_t kVk0 = 0x30;
inline constexpr uint32_t kVkA = 0x41;
inline constexpr uint32_t kVkNumpad0 = 0x60; // to kVkNumpad0 + 9
inline constexpr uint32_t kVkMultiply = 0x6A;
inline constexpr uint32_t kVkAdd = 0x6B;
// VK_SEPARATOR; the window-system layers deliver the Enter key of the numeric pad as this code.
inline constexpr uint32_t kVkPadEnter = 0x6C;
inline constexpr uint32_t kVkSubtract = 0x6D;
inline constexpr uint32_t kVkDecimal = 0x6E;
inline constexpr uint32_t kVkDivide = 0x6F;
inline constexpr uint32_t kVkF1 = 0x70; // to kVkF1 + 11 for F12
inline constexpr uint32_t kVkF2 = 0x71;
inline constexpr uint32_t kVkF3 = 0x72;
inline constexpr uint32_t kVkF4 = 0x73;
inline constexpr uint32_t kVkF5 = 0x74;
inline constexpr uint32_t kVkF6 = 0x75;
inline constexpr uint32_t kVkF7 = 0x76;
inline constexpr uint32_t kVkF8 = 0x77;
inline constexpr uint32_t kVkF9 = 0x78;
inline constexpr uint32_t kVkF10 = 0x79;
inline constexpr uint32_t kVkF11 = 0x7A;
inline constexpr uint32_t kVkF12 = 0x7B;
inline constexpr uint32_t kVkNumLock = 0x90;
inline constexpr uint32_t kVkScrollLock = 0x91;
// Punctuation keys, named by what they carry on the US layout.
inline constexpr uint32_t kVkSemicolon = 0xBA;    // VK_OEM_1 ";"
inline constexpr uint32_t kVkEquals = 0xBB;       // VK_OEM_PLUS "="
inline constexpr uint32_t kVkComma = 0xBC;        // VK_OEM_COMMA ","
inline constexpr uint32_t kVkMinus = 0xBD;        // VK_OEM_MINUS "-"
inline constexpr uint32_t kVkPeriod = 0xBE;       // VK_OEM_PERIOD "."
inline constexpr uint32_t kVkSlash = 0xBF;        // VK_OEM_2 "/"
inline constexpr uint32_t kVkBackquote = 0xC0;    // VK_OEM_3 "`"
inline constexpr uint32_t kVkLeftBracket = 0xDB;  // VK_OEM_4 "["
inline constexpr uint32_t kVkBackslash = 0xDC;    // VK_OEM_5 "\"
inline constexpr uint32_t kVkRightBracket = 0xDD; // VK_OEM_6 "]"
inline constexpr uint32_t kVkQuote = 0xDE;        // VK_OEM_7 "'"

// The letter and digit keys.
constexpr uint32_t KeyOfLetter(char letter) {
    return kVkA + uint32_t(letter - 'A');
}
constexpr uint32_t KeyOfDigit(int digit) {
    return kVk0 + uint32_t(digit);
}

} // namespace varn
