// Key input: turns the view's key presses, releases and typed characters into commands.
// Owns the static binding table (sorted by key once per process), the modifier bits only the
// command control knows, key names and the menu texts with their keys. The command control's
// KeyInput and FormatMenuItem slots, the menu code and the notification hint call it.
#include "commands/keys.h"

#include <atomic>
#include <cstring>

#include "base/blockstore.h"
#include "base/unicode.h"
#include "commands/commandcontrol.h"
#include "view/view.h"

namespace varn {

namespace {

constexpr uint32_t kS = kKeyShift;
constexpr uint32_t kC = kKeyControl;
constexpr uint32_t kA = kKeyAlt;
constexpr uint32_t kCA = kC | kA;
constexpr uint32_t kSCA = kS | kC | kA;
constexpr uint32_t kHeld = kKeyStickyControlHeld;

// Bits that only this module sets: whatever the view passes in their place is dropped.
constexpr uint32_t kOwnBits =
    kKeyRepeated | kKeyThirdPress | kKeyColumnArmed | kKeySelecting | kKeyStickyControlHeld;

// Shift tapped again within this many milliseconds of its release arms a column selection.
constexpr uint32_t kDoubleShiftMs = 300;

// One row of the binding table as written: a family row stands for its Move, MoveSelect and
// MoveAltSelect commands, with Shift replaced by the selecting bits.
struct Row {
    uint8_t key;
    uint32_t value;
    uint32_t mask;
    const char* command; // a family row names its Move command
    uint8_t flags;
    bool family;
};

constexpr uint8_t Flags(bool preferred, bool brief) {
    return uint8_t((preferred ? kPreferredHint : 0) | (brief ? kBriefOnly : 0));
}

// Shift, Ctrl and Alt are compared; the named ones must be down, the rest up.
constexpr Row Plain(uint32_t key, uint32_t mods, const char* command, bool preferred) {
    return {uint8_t(key), mods, kSCA, command, Flags(preferred, false), false};
}
constexpr Row PlainX(uint32_t key, uint32_t value, uint32_t mask, const char* command,
                     bool preferred) {
    return {uint8_t(key), value, mask, command, Flags(preferred, false), false};
}
// Ctrl and Alt compared; Shift enters through the selecting bits.
constexpr Row Family(uint32_t key, uint32_t mods, const char* command, bool preferred) {
    return {uint8_t(key), mods, kCA, command, Flags(preferred, false), true};
}
constexpr Row FamilyX(uint32_t key, uint32_t value, uint32_t mask, const char* command,
                      bool preferred) {
    return {uint8_t(key), value, mask, command, Flags(preferred, false), true};
}
constexpr Row Brief(Row row) {
    row.flags = uint8_t(row.flags | kBriefOnly);
    return row;
}

// Letter keys are their upper-case characters; F(n) is the function key Fn.
constexpr uint32_t L(char letter) {
    return uint32_t(letter);
}
constexpr uint32_t F(int n) {
    return kVkF1 + uint32_t(n - 1);
}

// Brief bindings come first: a stable sort by key then keeps them ahead of the plain bindings
// of the same key, so they shadow those when BriefKeys is on.
constexpr Row kRows[] = {
    // Brief keys.
    Brief(Plain(L('C'), kC, "ScrollCursorCenter", true)),
    Brief(Plain(kVkBack, kA, "DeleteWord", true)),
    Brief(Plain(kVkBack, kC, "BackspaceWord", true)),
    Brief(Plain(L('K'), kA | kS, "DeleteStartOfLine", true)),
    Brief(Plain(L('K'), kA, "DeleteEndOfLine", true)),
    Brief(Plain(kVkAdd, 0, "Copy", true)),
    Brief(Plain(kVkAdd, kC, "CopyAppend", true)),
    Brief(Plain(kVkSubtract, 0, "Cut", true)),
    Brief(Plain(kVkSubtract, kC, "CutAppend", true)),
    Brief(Plain(kVkOemMinus, kC, "QueryCloseFile", true)),
    Brief(Plain(L('D'), kA, "DeleteLine", true)),
    Brief(Plain(L('E'), kA, "QueryOpenFile", true)),
    Brief(Plain(L('N'), kA, "NextFile", true)),
    Brief(Plain(kVkOemMinus, kA, "PreviousFile", true)),
    Brief(Plain(L('G'), kA, "QueryGoto", true)),
    Brief(Plain(L('I'), kA, "ToggleInsert", true)),
    Brief(Plain(L('M'), kA, "SelectStreamSticky", true)),
    Brief(Plain(L('C'), kA, "SelectColumnSticky", true)),
    Brief(Plain(L('L'), kA, "SelectLineSticky", true)),
    Brief(Plain(L('A'), kA, "SelectStreamSticky", false)),
    Brief(Plain(kVkReturn, kC, "NewLine", true)),
    Brief(Plain(L('O'), kA, "QuerySaveAsFile", true)),
    Brief(Plain(kVkInsert, 0, "Paste", true)),
    Brief(Plain(L('U'), kC, "Redo", true)),
    Brief(Plain(L('D'), kC, "ScrollPageDown", true)),
    Brief(Plain(L('E'), kC, "ScrollPageUp", true)),
    Brief(Plain(L('B'), kC, "ScrollCursorBottom", true)),
    Brief(Plain(L('T'), kC, "ScrollCursorTop", true)),
    Brief(Plain(L('U'), kA, "Undo", true)),
    Brief(Plain(kVkMultiply, 0, "Undo", false)),
    Brief(Plain(L('V'), kA, "QueryAbout", true)),
    Brief(Plain(L('W'), kA, "QuerySaveFile", true)),
    Brief(Plain(L('X'), kC, "QuerySaveAndCloseFile", true)),
    Brief(Plain(L('H'), kA, "QueryMainMenu", true)),
    Brief(Plain(F(5), kS, "Search", true)),
    Brief(Plain(F(5), kA, "SearchReverse", true)),
    Brief(Plain(F(5), kC, "ToggleSearchIgnoreCase", true)),
    Brief(Plain(F(5), 0, "QuerySearch", true)),
    Brief(Plain(L('S'), kA, "QuerySearch", false)),
    Brief(Plain(F(6), 0, "QuerySearch", false)),
    Brief(Plain(L('T'), kA, "QuerySearch", false)),
    Brief(Plain(F(6), kS, "ReplaceSearch", true)),
    Brief(Plain(F(6), kA, "ReplaceSearchReverse", true)),
    Brief(Family(kVkHome, kA, "MovePageLeft", true)),
    Brief(Family(kVkHome, kC, "MovePageTop", true)),
    Brief(
        FamilyX(kVkHome, kKeyRepeated, kCA | kKeyRepeated | kKeyThirdPress, "MovePageHome", false)),
    Brief(FamilyX(kVkHome, kKeyThirdPress, kCA | kKeyThirdPress, "MoveTopHome", false)),
    Brief(Family(kVkEnd, kA, "MovePageRight", true)),
    Brief(Family(kVkEnd, kC, "MovePageBottom", true)),
    Brief(FamilyX(kVkEnd, kKeyRepeated, kCA | kKeyRepeated | kKeyThirdPress, "MovePageEnd", false)),
    Brief(FamilyX(kVkEnd, kKeyThirdPress, kCA | kKeyThirdPress, "MoveBottomEnd", false)),
    Brief(Family(kVkPrior, kC, "MoveTopHome", true)),
    Brief(Family(kVkNext, kC, "MoveBottomEnd", true)),

    // Plain keys, effective in both modes.
    Plain(kVkBack, 0, "Backspace", true),
    Plain(kVkBack, kA, "Undo", false),
    Plain(kVkBack, kA | kS, "Redo", false),
    Plain(kVkTab, 0, "Indent", true),
    Plain(kVkTab, kS, "Unindent", true),
    Plain(kVkTab, kC, "NextFile", false),
    Plain(kVkTab, kC | kS, "PreviousFile", false),
    Plain(kVkClear, 0, "ScrollCursorCenter", true),
    Plain(kVkReturn, 0, "SplitLine", true),
    Plain(kVkEscape, 0, "Unselect", true),
    Family(kVkPrior, 0, "MovePageUp", true),
    Family(kVkNext, 0, "MovePageDown", true),
    Family(kVkEnd, 0, "MoveEnd", true),
    Family(kVkHome, 0, "MoveHome", true),
    Family(kVkLeft, 0, "MoveLeft", true),
    Family(kVkUp, 0, "MoveUp", true),
    Family(kVkRight, 0, "MoveRight", true),
    Family(kVkDown, 0, "MoveDown", true),
    Family(kVkPrior, kC, "MoveTop", true),
    Family(kVkNext, kC, "MoveBottom", true),
    Family(kVkEnd, kC, "MoveBottomEnd", true),
    Family(kVkHome, kC, "MoveTopHome", true),
    Family(kVkLeft, kC, "MoveWordLeft", true),
    Family(kVkUp, kC, "MoveColumnUp", true),
    Family(kVkRight, kC, "MoveWordRight", true),
    Family(kVkDown, kC, "MoveColumnDown", true),
    Plain(kVkPrior, kA, "ScrollPageUp", true),
    Plain(kVkNext, kA, "ScrollPageDown", true),
    Plain(kVkEnd, kA, "ScrollEnd", true),
    Plain(kVkHome, kA, "ScrollHome", true),
    Plain(kVkLeft, kA, "ScrollLeft", true),
    Plain(kVkUp, kA, "ScrollUp", true),
    Plain(kVkRight, kA, "ScrollRight", true),
    Plain(kVkDown, kA, "ScrollDown", true),
    Plain(kVkInsert, 0, "ToggleInsert", true),
    Plain(kVkInsert, kS, "Paste", false),
    Plain(kVkInsert, kC, "Copy", false),
    Plain(kVkDelete, 0, "Delete", true),
    Plain(kVkDelete, kS, "Cut", false),
    Plain(kVkDelete, kC, "DeleteLine", true),
    Plain(L('A'), kC, "SelectAll", true),
    Plain(L('B'), kC, "SelectColumnSticky", true),
    Plain(L('C'), kC, "Copy", true),
    Plain(L('C'), kC | kS, "CopyAppend", false),
    // The WordStar diamond: Ctrl+D, E, R, W move; with a sticky Ctrl pending and Ctrl held
    // they move further; with Alt they scroll.
    FamilyX(L('D'), kC, kCA | kHeld, "MovePageDown", false),
    FamilyX(L('E'), kC, kCA | kHeld, "MovePageUp", false),
    FamilyX(L('R'), kC, kCA | kHeld, "MoveEnd", false),
    FamilyX(L('W'), kC, kCA | kHeld, "MoveHome", false),
    FamilyX(L('D'), kC | kHeld, kCA | kHeld, "MoveBottom", false),
    FamilyX(L('E'), kC | kHeld, kCA | kHeld, "MoveTop", false),
    FamilyX(L('R'), kC | kHeld, kCA | kHeld, "MoveBottomEnd", false),
    FamilyX(L('W'), kC | kHeld, kCA | kHeld, "MoveTopHome", false),
    PlainX(L('D'), kCA, kSCA | kHeld, "ScrollPageDown", false),
    PlainX(L('E'), kCA, kSCA | kHeld, "ScrollPageUp", false),
    PlainX(L('R'), kCA, kSCA | kHeld, "ScrollEnd", false),
    PlainX(L('W'), kCA, kSCA | kHeld, "ScrollHome", false),
    Plain(L('F'), kC, "QuerySearch", true),
    Plain(L('G'), kC, "QueryGoto", true),
    Plain(L('H'), kC, "ReplaceSearch", false),
    Plain(L('H'), kC | kS, "ReplaceSearchReverse", false),
    PlainX(L('J'), kC, kSCA | kHeld, "StickyShift", false),
    PlainX(L('J'), kC | kHeld, kSCA | kHeld, "StickyControlShift", false),
    PlainX(L('J'), kCA, kSCA | kHeld, "StickyAltShift", false),
    PlainX(L('J'), kCA | kHeld, kSCA | kHeld, "StickyControlAltShift", false),
    Plain(L('K'), kC, "StickyControl", false),
    Plain(L('K'), kCA, "StickyControlAlt", false),
    Plain(L('K'), kC | kS, "StickyControlShift", false),
    Plain(L('K'), kCA | kS, "StickyControlAltShift", false),
    PlainX(L('L'), kC, kSCA | kHeld, "StickyAlt", false),
    PlainX(L('L'), kC | kHeld, kSCA | kHeld, "StickyControlAlt", false),
    PlainX(L('L'), kC | kS, kSCA | kHeld, "StickyAltShift", false),
    PlainX(L('L'), kC | kS | kHeld, kSCA | kHeld, "StickyControlAltShift", false),
    Plain(L('M'), kC, "SelectStreamSticky", false),
    Plain(L('N'), kC, "Search", true),
    Plain(L('N'), kC | kS, "SearchReverse", true),
    Plain(L('O'), kC, "QueryOpenFile", true),
    Plain(L('Q'), kC, "QueryCloseFile", true),
    Plain(L('S'), kC, "QuerySaveFile", true),
    Plain(L('T'), kC, "SelectStreamSticky", true),
    Plain(L('U'), kC, "QuickMacroPlay", true),
    Plain(L('U'), kC | kS, "QuickMacroRecord", true),
    Plain(L('V'), kC, "Paste", true),
    Plain(L('X'), kC, "Cut", true),
    Plain(L('X'), kC | kS, "CutAppend", true),
    Plain(L('X'), kA, "QueryClose", true),
    Plain(L('Y'), kC, "ReplaceSearch", true),
    Plain(L('Y'), kC | kS, "ReplaceSearchReverse", true),
    Plain(L('Z'), kC, "Undo", true),
    Plain(L('Z'), kC | kS, "Redo", true),
    Plain(kVkSeparator, 0, "SplitLine", false),
    Plain(kVkF1, 0, "QueryMainMenu", false),
    Plain(F(3), 0, "Search", false),
    Plain(F(3), kS, "SearchReverse", false),
    Plain(F(3), kA, "QuerySearch", false),
    Plain(F(4), kC, "QueryCloseFile", false),
    Plain(F(4), kA, "QueryClose", false),
    Plain(F(6), 0, "NextFile", false),
    Plain(F(6), kS, "PreviousFile", false),
    Plain(F(7), 0, "QuickMacroRecord", true),
    Plain(F(8), 0, "QuickMacroPlay", true),
    Plain(kVkOemComma, kC, "PreviousFile", false),
    Plain(kVkOemComma, kA, "PreviousFile", true),
    Plain(kVkOemPeriod, kC, "NextFile", false),
    Plain(kVkOemPeriod, kA, "NextFile", true),
    Plain(kVkOem5, kC, "Abort", true),
    Plain(kVkOem6, kC, "QueryMainMenu", true),
};

constexpr uint32_t CountBindings() {
    uint32_t n = 0;
    for (const Row& row : kRows)
        n += row.family ? 3 : 1;
    return n;
}
constexpr uint32_t CountBriefBindings() {
    uint32_t n = 0;
    for (const Row& row : kRows)
        if (row.flags & kBriefOnly) n += row.family ? 3 : 1;
    return n;
}
constexpr uint32_t kBindingCount = CountBindings();
static_assert(kBindingCount == 227, "the binding table holds 227 bindings");
static_assert(CountBriefBindings() == 73, "73 of them need BriefKeys");

// The three commands of a family: Move<suffix>, MoveSelect<suffix>, MoveAltSelect<suffix>.
const CommandRecord* FamilyMember(const char* moveName, const char* infix) {
    char name[64] = "Move";
    AppendText(name, sizeof name, infix);
    AppendText(name, sizeof name, moveName + 4);
    return FindCommand(name);
}

struct SortedTable {
    KeyBinding bindings[kBindingCount];
    uint32_t count = 0;

    SortedTable() {
        for (const Row& row : kRows) {
            if (!row.family) {
                Add(FindCommand(row.command), row.flags, row.key, row.value, row.mask);
                continue;
            }
            // Shift is never compared in a family; the selecting bits take its place.
            uint32_t mask = row.mask & ~kS;
            Add(FamilyMember(row.command, ""), row.flags, row.key, row.value, mask | kKeySelecting);
            Add(FamilyMember(row.command, "Select"), row.flags, row.key, row.value | kKeySelecting,
                mask | kKeySelecting | kKeyColumnArmed);
            Add(FamilyMember(row.command, "AltSelect"), row.flags, row.key,
                row.value | kKeySelecting | kKeyColumnArmed,
                mask | kKeySelecting | kKeyColumnArmed);
        }
        // A stable exchange sort: bindings of one key keep their table order.
        for (uint32_t end = count; end > 1; --end)
            for (uint32_t i = 0; i + 1 < end; ++i)
                if (bindings[i].key > bindings[i + 1].key) {
                    KeyBinding t = bindings[i];
                    bindings[i] = bindings[i + 1];
                    bindings[i + 1] = t;
                }
    }

    void Add(const CommandRecord* command, uint8_t flags, uint8_t key, uint32_t value,
             uint32_t mask) {
        bindings[count++] = {command, flags, key, value, mask};
    }
};

const SortedTable& Table() {
    static const SortedTable table;
    return table;
}

// Where the previous lookup found its key; most lookups repeat the key before.
std::atomic<uint32_t> lastPlace{0};

// The first binding of the key, or count when the key has none.
uint32_t FirstOfKey(const SortedTable& table, uint32_t key) {
    uint32_t hint = lastPlace.load(std::memory_order_relaxed);
    if (hint < table.count && table.bindings[hint].key == key &&
        (hint == 0 || table.bindings[hint - 1].key != key))
        return hint;
    uint32_t low = 0, high = table.count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (table.bindings[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < table.count && table.bindings[low].key == key) {
        lastPlace.store(low, std::memory_order_relaxed);
        return low;
    }
    return table.count;
}

// The commands the key input runs itself.
struct OwnCommands {
    const CommandRecord* selectColumn = FindCommand("SelectColumn");
    const CommandRecord* insert = FindCommand("Insert");
    const CommandRecord* overwrite = FindCommand("Overwrite");
    const CommandRecord* queryMainMenu = FindCommand("QueryMainMenu");
};

const OwnCommands& Own() {
    static const OwnCommands own;
    return own;
}

struct KeyNameEntry {
    uint8_t key;
    const char* name;
};

constexpr KeyNameEntry kKeyNames[] = {
    {kVkBack, "Backspace"},
    {kVkTab, "Tab"},
    {kVkClear, "Center(Pad5)"},
    {kVkReturn, "Enter"},
    {kVkPause, "Pause"},
    {kVkEscape, "Esc"},
    {kVkSpace, "Spc"},
    {kVkPrior, "PageUp"},
    {kVkNext, "PageDown"},
    {kVkEnd, "End"},
    {kVkHome, "Home"},
    {kVkLeft, "Left"},
    {kVkUp, "Up"},
    {kVkRight, "Right"},
    {kVkDown, "Down"},
    {kVkInsert, "Insert"},
    {kVkDelete, "Delete"},
    {kVkMultiply, "Multiply"},
    {kVkAdd, "Add"},
    {kVkSeparator, "PadEnter"},
    {kVkSubtract, "Subtract"},
    {kVkDecimal, "Decimal"},
    {kVkDivide, "Divide"},
    {F(10), "F10"},
    {F(11), "F11"},
    {F(12), "F12"},
    {kVkOem1, ";"},
    {kVkOemPlus, "="},
    {kVkOemComma, ","},
    {kVkOemMinus, "-"},
    {kVkOemPeriod, "."},
    {kVkOem2, "/"},
    {kVkOem3, "`"},
    {kVkOem4, "["},
    {kVkOem5, "\\"},
    {kVkOem6, "]"},
    {kVkOem7, "\""},
};

// The key's own name, without modifiers, into name (at least 8 bytes).
void KeyName(uint32_t key, char* name, size_t size) {
    name[0] = '\0';
    if ((key >= kVkA && key < kVkA + 26) || (key >= kVk0 && key < kVk0 + 10)) {
        name[0] = char(key);
        name[1] = '\0';
        return;
    }
    if (key >= kVkF1 && key < kVkF1 + 9) {
        name[0] = 'F';
        name[1] = char('1' + (key - kVkF1));
        name[2] = '\0';
        return;
    }
    if (key >= kVkNumpad0 && key < kVkNumpad0 + 10) {
        AppendText(name, size, "Pad0");
        name[3] = char('0' + (key - kVkNumpad0));
        return;
    }
    for (const KeyNameEntry& entry : kKeyNames)
        if (entry.key == key) {
            AppendText(name, size, entry.name);
            return;
        }
    AppendText(name, size, "?");
}

struct ModifierName {
    uint32_t bit;
    const char* name;
};

// The order in which a key hint names its modifiers.
constexpr ModifierName kModifierNames[] = {
    {kKeyControl, "Ctrl"}, {kKeyStickyControlHeld, "Ctrl"}, {kKeyAlt, "Alt"},
    {kKeyShift, "Shft"},   {kKeyColumnArmed, "Dbl"},        {kKeySelecting, "Sel"},
};

// Makes sure the buffer is terminated inside its size, so appending to it is safe.
bool Terminated(char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    if (memchr(buffer, '\0', size) == nullptr) buffer[size - 1] = '\0';
    return true;
}

} // namespace

const KeyBinding* SortedKeyBindings(uint32_t* count) {
    const SortedTable& table = Table();
    if (count) *count = table.count;
    return table.bindings;
}

const CommandRecord* LookupBinding(bool briefKeys, uint32_t key, uint32_t modifiers) {
    const SortedTable& table = Table();
    if (key > 0xFF) return nullptr;
    for (uint32_t i = FirstOfKey(table, key); i < table.count && table.bindings[i].key == key;
         ++i) {
        const KeyBinding& b = table.bindings[i];
        if ((modifiers & b.mask) != b.value) continue;
        if ((b.flags & kBriefOnly) && !briefKeys) continue;
        if (b.command) return b.command;
    }
    return nullptr;
}

KeyDecision DecideKey(KeyState& state, uint32_t key, uint32_t modifiers, uint32_t character,
                      uint32_t time) {
    KeyDecision decision;
    if (modifiers & kKeyReleased) {
        bool runColumn = key == kVkShift && state.columnArmed;
        state.releasedWasLastPressed = state.lastKey == key;
        state.lastReleaseTime = time;
        state.columnArmed = false;
        state.previousReleasedKey = key;
        decision.modifiers = modifiers;
        if (runColumn) decision.command = Own().selectColumn;
        return decision;
    }
    if (key == kVkShift || key == kVkControl || key == kVkMenu) {
        bool repeat = (modifiers & kKeyRepeated) != 0;
        if (key == kVkShift) {
            // A clean tap of Shift, released a moment ago, and Shift again: the next moves
            // select a column.
            if (!repeat)
                state.columnArmed = state.previousReleasedKey == kVkShift &&
                                    state.releasedWasLastPressed &&
                                    uint32_t(time - state.lastReleaseTime) < kDoubleShiftMs;
            state.stickyShift = false;
        }
        // Ctrl and Alt keep an armed column selection, so Ctrl+arrows can use it too.
        if (!repeat) state.lastKey = key;
        state.previousReleasedKey = 0;
        decision.modifiers = modifiers;
        return decision;
    }

    modifiers &= ~kOwnBits;
    if (key == state.lastKey) {
        modifiers |= kKeyRepeated;
        if (state.thirdPress) modifiers |= kKeyThirdPress;
        state.thirdPress = true;
    } else {
        state.thirdPress = false;
    }

    uint32_t held = modifiers & kSCA;
    decision.menuHint = (key == kVkEscape && held == 0) || (key == kVkOem5 && held == kC);

    if (state.stickyShift) modifiers |= kS;
    if (state.stickyControl) {
        modifiers |= (modifiers & kC) ? kHeld : kC;
        character = 0;
    }
    if (state.stickyAlt) modifiers |= kA;
    state.stickyShift = state.stickyControl = state.stickyAlt = false;

    if (state.stickySelect || (modifiers & kS)) {
        modifiers |= kKeySelecting;
        if (state.columnArmed) modifiers |= kKeyColumnArmed;
    }

    decision.modifiers = modifiers;
    decision.command = LookupBinding(state.briefKeys, key, modifiers);

    state.lastKey = key;
    state.columnArmed = false;
    state.previousReleasedKey = 0;

    // Ctrl alone or Alt alone makes a shortcut, never a character; AltGr types one.
    uint32_t ctrlAlt = modifiers & kCA;
    if (!decision.command && (ctrlAlt == 0 || ctrlAlt == kCA)) decision.character = character;
    return decision;
}

bool HandleKeyInput(_COMMANDCONTROL* control, uint32_t key, uint32_t modifiers, uint32_t character,
                    uint32_t time) {
    if (!control) return false;
    KeyDecision decision = control->DecideKey(key, modifiers, character, time);
    if (decision.menuHint && control->IsIdle() && control->GetSelection().kind == kSelectNone)
        ShowMenuHint(control);
    if (decision.command) {
        control->RunCommand(decision.command, nullptr);
        return true;
    }
    // The character as UTF-8, the text of every command argument; the typing command converts
    // it to the document's encoding.
    if (decision.character == 0 || !control->view) return false;
    const CommandRecord* typing =
        control->view->GetCaretShape() == kCaretOverwrite ? Own().overwrite : Own().insert;
    if (!typing) return false;
    char text[5] = {};
    if (EncodeUtf8(decision.character, text) == 0) return false;
    const char* args[3] = {typing->name, text, nullptr};
    control->ExecuteCommand(typing, args);
    return true;
}

void FormatKeyName(uint32_t key, uint32_t modifiers, char* buffer, size_t size) {
    if (!Terminated(buffer, size)) return;
    char name[16];
    KeyName(key, name, sizeof name);
    AppendText(buffer, size, strchr(buffer, '\t') ? "|" : "\t");
    for (const ModifierName& m : kModifierNames)
        if (modifiers & m.bit) {
            AppendText(buffer, size, m.name);
            AppendText(buffer, size, "+");
        }
    int times = (modifiers & kKeyThirdPress) ? 3 : (modifiers & kKeyRepeated) ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        if (i) AppendText(buffer, size, ",");
        AppendText(buffer, size, name);
    }
}

void FormatMenuItem(bool briefKeys, const char* text, const CommandRecord* command, bool showAll,
                    char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    AppendText(buffer, size, text ? text : command ? command->name : "");
    if (!command) return;
    uint32_t count = 0;
    const KeyBinding* table = SortedKeyBindings(&count);
    const KeyBinding* first = nullptr;
    bool named = false;
    for (uint32_t i = 0; i < count; ++i) {
        const KeyBinding& b = table[i];
        if (b.command != command || ((b.flags & kBriefOnly) && !briefKeys)) continue;
        // A binding shadowed by another of the same key does not count.
        if (LookupBinding(briefKeys, b.key, b.value) != command) continue;
        if (showAll || (b.flags & kPreferredHint)) {
            FormatKeyName(b.key, b.value, buffer, size);
            named = true;
        } else if (!first) {
            first = &b;
        }
    }
    if (!named && first) FormatKeyName(first->key, first->value, buffer, size);
}

void ShowMenuHint(_COMMANDCONTROL* control) {
    if (!control || !control->view || control->view->HasMenuBar()) return;
    constexpr size_t kHintSize = 100;
    char keys[kHintSize];
    FormatMenuItem(control->BriefKeys(), "Press", Own().queryMainMenu, true, keys, sizeof keys);
    char hint[kHintSize] = "";
    bool tabDone = false;
    for (const char* p = keys; *p; ++p) {
        if (*p == '\t' && !tabDone) {
            AppendText(hint, sizeof hint, " ");
            tabDone = true;
        } else if (*p == '|') {
            AppendText(hint, sizeof hint, " or ");
        } else {
            char one[2] = {*p, '\0'};
            AppendText(hint, sizeof hint, one);
        }
    }
    AppendText(hint, sizeof hint, " to display menu.");
    control->view->ShowNotification(hint);
}

} // namespace varn
