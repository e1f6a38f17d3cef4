// Key translation: one table from Qt keys to virtual keys (the keypad by Qt's keypad modifier,
// punctuation by its place on the US layout, Backtab as Tab), then the message forms.
#include "platform/qt/qtkeys.h"

namespace varn::ui::qt {

namespace {

struct KeyMap {
    int key;
    uint32_t vk;
    bool extended;
};

// Keys outside the keypad.
constexpr KeyMap kMainKeys[] = {
    {Qt::Key_Backspace, kVkBack, false},
    {Qt::Key_Tab, kVkTab, false},
    {Qt::Key_Backtab, kVkTab, false},
    {Qt::Key_Clear, kVkClear, false},
    {Qt::Key_Return, kVkReturn, false},
    {Qt::Key_Enter, kVkReturn, true},
    {Qt::Key_Shift, kVkShift, false},
    {Qt::Key_Control, kVkControl, false},
    {Qt::Key_Alt, kVkMenu, false},
    {Qt::Key_Pause, kVkPause, false},
    {Qt::Key_CapsLock, kVkCapital, false},
    {Qt::Key_Escape, kVkEscape, false},
    {Qt::Key_Space, kVkSpace, false},
    {Qt::Key_PageUp, kVkPrior, true},
    {Qt::Key_PageDown, kVkNext, true},
    {Qt::Key_End, kVkEnd, true},
    {Qt::Key_Home, kVkHome, true},
    {Qt::Key_Left, kVkLeft, true},
    {Qt::Key_Up, kVkUp, true},
    {Qt::Key_Right, kVkRight, true},
    {Qt::Key_Down, kVkDown, true},
    {Qt::Key_Print, kVkSnapshot, true},
    {Qt::Key_Insert, kVkInsert, true},
    {Qt::Key_Delete, kVkDelete, true},
    {Qt::Key_Super_L, kVkLWin, true},
    {Qt::Key_Super_R, kVkRWin, true},
    {Qt::Key_Meta, kVkLWin, true},
    {Qt::Key_Menu, kVkApps, true},
    {Qt::Key_NumLock, kVkNumLock, true},
    {Qt::Key_ScrollLock, kVkScroll, false},
    // Punctuation and shifted digits by their key on the US layout.
    {Qt::Key_Exclam, kVk0 + 1, false},
    {Qt::Key_At, kVk0 + 2, false},
    {Qt::Key_NumberSign, kVk0 + 3, false},
    {Qt::Key_Dollar, kVk0 + 4, false},
    {Qt::Key_Percent, kVk0 + 5, false},
    {Qt::Key_AsciiCircum, kVk0 + 6, false},
    {Qt::Key_Ampersand, kVk0 + 7, false},
    {Qt::Key_Asterisk, kVk0 + 8, false},
    {Qt::Key_ParenLeft, kVk0 + 9, false},
    {Qt::Key_ParenRight, kVk0, false},
    {Qt::Key_Semicolon, kVkOem1, false},
    {Qt::Key_Colon, kVkOem1, false},
    {Qt::Key_Equal, kVkOemPlus, false},
    {Qt::Key_Plus, kVkOemPlus, false},
    {Qt::Key_Comma, kVkOemComma, false},
    {Qt::Key_Less, kVkOemComma, false},
    {Qt::Key_Minus, kVkOemMinus, false},
    {Qt::Key_Underscore, kVkOemMinus, false},
    {Qt::Key_Period, kVkOemPeriod, false},
    {Qt::Key_Greater, kVkOemPeriod, false},
    {Qt::Key_Slash, kVkOem2, false},
    {Qt::Key_Question, kVkOem2, false},
    {Qt::Key_QuoteLeft, kVkOem3, false},
    {Qt::Key_AsciiTilde, kVkOem3, false},
    {Qt::Key_BracketLeft, kVkOem4, false},
    {Qt::Key_BraceLeft, kVkOem4, false},
    {Qt::Key_Backslash, kVkOem5, false},
    {Qt::Key_Bar, kVkOem5, false},
    {Qt::Key_BracketRight, kVkOem6, false},
    {Qt::Key_BraceRight, kVkOem6, false},
    {Qt::Key_Apostrophe, kVkOem7, false},
    {Qt::Key_QuoteDbl, kVkOem7, false},
};

// Keys with Qt's keypad modifier: Num Lock on gives digits and the decimal point, off the
// cursor keys, which are then not extended.
constexpr KeyMap kKeypadKeys[] = {
    {Qt::Key_Asterisk, kVkMultiply, false},
    {Qt::Key_Plus, kVkAdd, false},
    {Qt::Key_Minus, kVkSubtract, false},
    {Qt::Key_Slash, kVkDivide, true},
    {Qt::Key_Period, kVkDecimal, false},
    {Qt::Key_Comma, kVkDecimal, false},
    {Qt::Key_Enter, kVkReturn, true},
    {Qt::Key_Return, kVkReturn, true},
    {Qt::Key_Home, kVkHome, false},
    {Qt::Key_End, kVkEnd, false},
    {Qt::Key_PageUp, kVkPrior, false},
    {Qt::Key_PageDown, kVkNext, false},
    {Qt::Key_Left, kVkLeft, false},
    {Qt::Key_Right, kVkRight, false},
    {Qt::Key_Up, kVkUp, false},
    {Qt::Key_Down, kVkDown, false},
    {Qt::Key_Insert, kVkInsert, false},
    {Qt::Key_Delete, kVkDelete, false},
    {Qt::Key_Clear, kVkClear, false},
    {Qt::Key_NumLock, kVkNumLock, true},
};

// X11 key codes of the US layout's punctuation keys, for keys of other layouts whose symbol
// the tables do not know (letters with accents and the like).
struct ScanMap {
    uint32_t scanCode;
    uint32_t vk;
};
constexpr ScanMap kScanKeys[] = {
    {20, kVkOemMinus}, {21, kVkOemPlus},   {34, kVkOem4}, {35, kVkOem6},
    {47, kVkOem1},     {48, kVkOem7},      {49, kVkOem3}, {51, kVkOem5},
    {59, kVkOemComma}, {60, kVkOemPeriod}, {61, kVkOem2}, {94, kVkOem102},
};
// The X11 key codes of the letter and digit rows on the US layout.
constexpr char kLetterRows[][14] = {
    {"1234567890"}, // 10 ... 19
    {"QWERTYUIOP"}, // 24 ... 33
    {"ASDFGHJKL"},  // 38 ... 46
    {"ZXCVBNM"},    // 52 ... 58
};
constexpr uint32_t kLetterRowStart[] = {10, 24, 38, 52};

} // namespace

uint32_t ByScanCode(uint32_t scanCode) {
    for (const ScanMap& m : kScanKeys)
        if (m.scanCode == scanCode) return m.vk;
    for (size_t row = 0; row < 4; ++row) {
        uint32_t start = kLetterRowStart[row];
        size_t length = std::char_traits<char>::length(kLetterRows[row]);
        if (scanCode >= start && scanCode < start + length)
            return uint32_t(uint8_t(kLetterRows[row][scanCode - start]));
    }
    return 0;
}

uint32_t VirtualKeyFor(int key, Qt::KeyboardModifiers modifiers, uint32_t scanCode,
                       bool* extended) {
    *extended = false;
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return kVkNumpad0 + uint32_t(key - Qt::Key_0);
        for (const KeyMap& m : kKeypadKeys) {
            if (m.key == key) {
                *extended = m.extended;
                return m.vk;
            }
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return kVkA + uint32_t(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return kVk0 + uint32_t(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + uint32_t(key - Qt::Key_F1);
    for (const KeyMap& m : kMainKeys) {
        if (m.key == key) {
            *extended = m.extended;
            return m.vk;
        }
    }
    return ByScanCode(scanCode);
}

uint32_t KeyCharacter(const KeyEventData& event, bool ctrlDown, bool altDown) {
    switch (event.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Delete:
        return 0;
    default:
        break;
    }
    if (ctrlDown && !altDown) {
        if (event.key >= Qt::Key_A && event.key <= Qt::Key_Z)
            return uint32_t(event.key - Qt::Key_A + 1);
        if (event.key == Qt::Key_BracketLeft) return 27;
        if (event.key == Qt::Key_Backslash) return 28;
        if (event.key == Qt::Key_BracketRight) return 29;
        return 0;
    }
    if (event.text.isEmpty()) return 0;
    char32_t c = event.text.toUcs4().value(0);
    if (c < 32 || c == 127) return 0;
    return uint32_t(c);
}

int KeyTranslator::Make(uint32_t vk, bool press, bool repeat, bool extended, uint32_t unicode,
                        uint32_t scanCode, Window window, uint32_t time, Message* out) {
    bool alt = down_[kVkMenu];
    bool ctrl = down_[kVkControl];
    // The Sys forms: while Alt is held without Ctrl, and for F10 alone.
    bool sys = (alt && !ctrl) || (vk == kVkF1 + 9 && !ctrl);
    uint32_t lp = 1 | ((scanCode & 0xFF) << 16);
    if (extended) lp |= kKeyFlagExtended;
    if (alt) lp |= kKeyFlagAltDown;
    if (!press || repeat) lp |= kKeyFlagPreviousDown;
    if (!press) lp |= kKeyFlagReleased;
    if (altGr_) lp |= kKeyFlagAltGr;
    out->window = window;
    out->message = press ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp);
    out->wParam = vk;
    out->lParam = LParam(lp);
    out->time = time;
    out->unicode = press ? unicode : 0;
    return 1;
}

int KeyTranslator::Translate(const KeyEventData& event, Window window, uint32_t time,
                             Message out[4]) {
    // X11 sends an auto-repeat as a release and a press: the release is no release at all.
    if (!event.press && event.autoRepeat) return 0;
    uint32_t scan = event.scanCode >= 8 ? event.scanCode - 8 : 0;
    int n = 0;
    if (event.key == Qt::Key_AltGr) {
        // AltGr is Ctrl and Alt held together.
        bool repeat = event.press && down_[kVkControl] && down_[kVkMenu];
        altGr_ = event.press;
        if (event.press) {
            n += Make(kVkControl, true, repeat, false, 0, scan, window, time, out + n);
            down_[kVkControl] = true;
            n += Make(kVkMenu, true, repeat, true, 0, scan, window, time, out + n);
            down_[kVkMenu] = true;
        } else {
            n += Make(kVkMenu, false, false, true, 0, scan, window, time, out + n);
            down_[kVkMenu] = false;
            down_[kVkControl] = false;
            n += Make(kVkControl, false, false, false, 0, scan, window, time, out + n);
        }
        return n;
    }
    bool extended = false;
    uint32_t vk = 0;
    // Under AltGr the symbol is the layout's third level: the key's place names it.
    if (altGr_ && !(event.modifiers & Qt::KeypadModifier)) vk = ByScanCode(event.scanCode);
    if (vk == 0) vk = VirtualKeyFor(event.key, event.modifiers, event.scanCode, &extended);
    if (vk == 0 && (event.press ? KeyCharacter(event, false, false) != 0 : down_[kVkPacket]))
        vk = kVkPacket;
    if (vk == 0) return 0;
    bool repeat = event.press && (event.autoRepeat || down_[vk]);
    if (event.press) {
        // Alt counts as held for the message of its own press (the Sys form).
        if (vk == kVkMenu) down_[kVkMenu] = true;
        uint32_t unicode = KeyCharacter(event, down_[kVkControl], down_[kVkMenu]);
        n += Make(vk, true, repeat, extended, unicode, scan, window, time, out + n);
        down_[vk] = true;
    } else {
        // Alt's own release still comes in the Sys form.
        n += Make(vk, false, false, extended, 0, scan, window, time, out + n);
        down_[vk] = false;
    }
    return n;
}

void KeyTranslator::ReleaseAll() {
    for (bool& d : down_)
        d = false;
    altGr_ = false;
}

} // namespace varn::ui::qt
