// Tests of the key input: every binding of both key sets through the key-state logic, the
// repeat, double-Shift and sticky-modifier bits, key names, menu texts with their keys and
// the menu hint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "commands/keys.h"
#include "support/commands.h"

namespace varn {
namespace {

// Checks the path from a raw key event to the command it runs, first as pure functions and then
// through a live control. The early tests call DecideKey on a bare KeyState they own, so presses,
// sticky flags and clock values are set by hand and each decision depends on the events fed before
// it. The lookup and text tests check the binding table that those decisions and the menu texts
// draw on. The KeyInputTest cases send the same kinds of events to a real control, wait for its
// queued work, and compare the text, cursor, scrolls and notifications. Two key sets run through
// all of this: the plain one and the Brief one, which shadows plain bindings on the keys it
// claims.
constexpr uint32_t S = kKeyShift;
constexpr uint32_t C = kKeyControl;
constexpr uint32_t A = kKeyAlt;

// The function key Fn.
constexpr uint32_t F(int n) {
    // Counts from 1, so F(1) is kVkF1 itself and F(5) is kVkF1 + 4. This relies on the function
    // key codes being consecutive.
    return kVkF1 + uint32_t(n - 1);
}

// What happened before the key: earlier presses of the same key with the same modifiers,
// and state left by earlier commands (a sticky Ctrl or Alt, a column selection armed by
// tapping Shift twice).
enum Before : uint32_t {
    // The low two bits are a count and not flags: kThird means two earlier presses, and kSecond |
    // kThird would read as kFourth. The remaining values are single bits from 4 upwards, so they
    // combine freely with a count, as in kThird | kArmed (2 + 16 = 18).
    kFirst = 0,
    kSecond = 1, // one earlier press
    kThird = 2,  // two earlier presses
    kFourth = 3,
    // Extracts the press count. It has the same value as kFourth because three is the highest
    // count that two bits can hold.
    kPressMask = 3,
    kStickyCtrl = 4,
    kStickyAlt = 8,
    kArmed = 16,
};

// One expected outcome: the key set, the final key event, and the history that Decide must build
// before that event. The same key may appear with brief true and false, which shows what the Brief
// set changes and what it leaves alone.
struct BindingCase {
    bool brief;
    uint32_t key;
    uint32_t modifiers; // as the view passes them
    uint32_t before;
    const char* command; // "" for none
};

// Every row of both binding tables, written from the table text: families with their three
// commands (Shift selects, Shift tapped twice selects a column), the Brief rows with BriefKeys
// on and what the same key does without them.
const BindingCase kBindingCases[] = {
    // ---- Plain bindings ----
    {false, kVkBack, 0, kFirst, "Backspace"},
    {false, kVkBack, A, kFirst, "Undo"},
    {false, kVkBack, A | S, kFirst, "Redo"},
    {false, kVkTab, 0, kFirst, "Indent"},
    {false, kVkTab, S, kFirst, "Unindent"},
    {false, kVkTab, C, kFirst, "NextFile"},
    {false, kVkTab, C | S, kFirst, "PreviousFile"},
    {false, kVkClear, 0, kFirst, "ScrollCursorCenter"},
    {false, kVkReturn, 0, kFirst, "SplitLine"},
    {false, kVkEscape, 0, kFirst, "Unselect"},
    {false, kVkPrior, 0, kFirst, "MovePageUp"},
    {false, kVkPrior, S, kFirst, "MoveSelectPageUp"},
    {false, kVkPrior, S, kArmed, "MoveAltSelectPageUp"},
    {false, kVkNext, 0, kFirst, "MovePageDown"},
    {false, kVkNext, S, kFirst, "MoveSelectPageDown"},
    {false, kVkNext, S, kArmed, "MoveAltSelectPageDown"},
    {false, kVkEnd, 0, kFirst, "MoveEnd"},
    {false, kVkEnd, S, kFirst, "MoveSelectEnd"},
    {false, kVkEnd, S, kArmed, "MoveAltSelectEnd"},
    {false, kVkHome, 0, kFirst, "MoveHome"},
    {false, kVkHome, S, kFirst, "MoveSelectHome"},
    {false, kVkHome, S, kArmed, "MoveAltSelectHome"},
    {false, kVkLeft, 0, kFirst, "MoveLeft"},
    {false, kVkLeft, S, kFirst, "MoveSelectLeft"},
    {false, kVkLeft, S, kArmed, "MoveAltSelectLeft"},
    {false, kVkUp, 0, kFirst, "MoveUp"},
    {false, kVkUp, S, kFirst, "MoveSelectUp"},
    {false, kVkUp, S, kArmed, "MoveAltSelectUp"},
    {false, kVkRight, 0, kFirst, "MoveRight"},
    {false, kVkRight, S, kFirst, "MoveSelectRight"},
    {false, kVkRight, S, kArmed, "MoveAltSelectRight"},
    {false, kVkDown, 0, kFirst, "MoveDown"},
    {false, kVkDown, S, kFirst, "MoveSelectDown"},
    {false, kVkDown, S, kArmed, "MoveAltSelectDown"},
    {false, kVkPrior, C, kFirst, "MoveTop"},
    {false, kVkPrior, C | S, kFirst, "MoveSelectTop"},
    {false, kVkPrior, C | S, kArmed, "MoveAltSelectTop"},
    {false, kVkNext, C, kFirst, "MoveBottom"},
    {false, kVkNext, C | S, kFirst, "MoveSelectBottom"},
    {false, kVkNext, C | S, kArmed, "MoveAltSelectBottom"},
    {false, kVkEnd, C, kFirst, "MoveBottomEnd"},
    {false, kVkEnd, C | S, kFirst, "MoveSelectBottomEnd"},
    {false, kVkEnd, C | S, kArmed, "MoveAltSelectBottomEnd"},
    {false, kVkHome, C, kFirst, "MoveTopHome"},
    {false, kVkHome, C | S, kFirst, "MoveSelectTopHome"},
    {false, kVkHome, C | S, kArmed, "MoveAltSelectTopHome"},
    {false, kVkLeft, C, kFirst, "MoveWordLeft"},
    {false, kVkLeft, C | S, kFirst, "MoveSelectWordLeft"},
    {false, kVkLeft, C | S, kArmed, "MoveAltSelectWordLeft"},
    {false, kVkUp, C, kFirst, "MoveColumnUp"},
    {false, kVkUp, C | S, kFirst, "MoveSelectColumnUp"},
    {false, kVkUp, C | S, kArmed, "MoveAltSelectColumnUp"},
    {false, kVkRight, C, kFirst, "MoveWordRight"},
    {false, kVkRight, C | S, kFirst, "MoveSelectWordRight"},
    {false, kVkRight, C | S, kArmed, "MoveAltSelectWordRight"},
    {false, kVkDown, C, kFirst, "MoveColumnDown"},
    {false, kVkDown, C | S, kFirst, "MoveSelectColumnDown"},
    {false, kVkDown, C | S, kArmed, "MoveAltSelectColumnDown"},
    {false, kVkPrior, A, kFirst, "ScrollPageUp"},
    {false, kVkNext, A, kFirst, "ScrollPageDown"},
    {false, kVkEnd, A, kFirst, "ScrollEnd"},
    {false, kVkHome, A, kFirst, "ScrollHome"},
    {false, kVkLeft, A, kFirst, "ScrollLeft"},
    {false, kVkUp, A, kFirst, "ScrollUp"},
    {false, kVkRight, A, kFirst, "ScrollRight"},
    {false, kVkDown, A, kFirst, "ScrollDown"},
    {false, kVkHome, A | S, kFirst, ""}, // the Alt scrolls want Shift up
    {false, kVkInsert, 0, kFirst, "ToggleInsert"},
    {false, kVkInsert, S, kFirst, "Paste"},
    {false, kVkInsert, C, kFirst, "Copy"},
    {false, kVkDelete, 0, kFirst, "Delete"},
    {false, kVkDelete, S, kFirst, "Cut"},
    {false, kVkDelete, C, kFirst, "DeleteLine"},
    {false, 'A', C, kFirst, "SelectAll"},
    {false, 'B', C, kFirst, "SelectColumnSticky"},
    {false, 'C', C, kFirst, "Copy"},
    {false, 'C', C | S, kFirst, "CopyAppend"},
    {false, 'D', C, kFirst, "MovePageDown"},
    {false, 'D', C | S, kFirst, "MoveSelectPageDown"},
    {false, 'D', C | S, kArmed, "MoveAltSelectPageDown"},
    {false, 'E', C, kFirst, "MovePageUp"},
    {false, 'E', C | S, kFirst, "MoveSelectPageUp"},
    {false, 'E', C | S, kArmed, "MoveAltSelectPageUp"},
    {false, 'R', C, kFirst, "MoveEnd"},
    {false, 'R', C | S, kFirst, "MoveSelectEnd"},
    {false, 'R', C | S, kArmed, "MoveAltSelectEnd"},
    {false, 'W', C, kFirst, "MoveHome"},
    {false, 'W', C | S, kFirst, "MoveSelectHome"},
    {false, 'W', C | S, kArmed, "MoveAltSelectHome"},
    {false, 'D', C, kStickyCtrl, "MoveBottom"},
    {false, 'D', C | S, kStickyCtrl, "MoveSelectBottom"},
    {false, 'D', C | S, kStickyCtrl | kArmed, "MoveAltSelectBottom"},
    {false, 'E', C, kStickyCtrl, "MoveTop"},
    {false, 'E', C | S, kStickyCtrl, "MoveSelectTop"},
    {false, 'E', C | S, kStickyCtrl | kArmed, "MoveAltSelectTop"},
    {false, 'R', C, kStickyCtrl, "MoveBottomEnd"},
    {false, 'R', C | S, kStickyCtrl, "MoveSelectBottomEnd"},
    {false, 'R', C | S, kStickyCtrl | kArmed, "MoveAltSelectBottomEnd"},
    {false, 'W', C, kStickyCtrl, "MoveTopHome"},
    {false, 'W', C | S, kStickyCtrl, "MoveSelectTopHome"},
    {false, 'W', C | S, kStickyCtrl | kArmed, "MoveAltSelectTopHome"},
    {false, 'D', 0, kStickyCtrl, "MovePageDown"}, // a sticky Ctrl alone is plain Ctrl
    {false, 'D', C | A, kFirst, "ScrollPageDown"},
    {false, 'E', C | A, kFirst, "ScrollPageUp"},
    {false, 'R', C | A, kFirst, "ScrollEnd"},
    {false, 'W', C | A, kFirst, "ScrollHome"},
    {false, 'W', C, kStickyAlt, "ScrollHome"},
    {false, 'D', C | A, kStickyCtrl, ""},
    {false, 'D', C | A | S, kFirst, ""},
    {false, 'F', C, kFirst, "QuerySearch"},
    {false, 'G', C, kFirst, "QueryGoto"},
    {false, 'H', C, kFirst, "ReplaceSearch"},
    {false, 'H', C | S, kFirst, "ReplaceSearchReverse"},
    {false, 'J', C, kFirst, "StickyShift"},
    {false, 'J', C, kStickyCtrl, "StickyControlShift"},
    {false, 'J', C | A, kFirst, "StickyAltShift"},
    {false, 'J', C | A, kStickyCtrl, "StickyControlAltShift"},
    {false, 'K', C, kFirst, "StickyControl"},
    {false, 'K', C | A, kFirst, "StickyControlAlt"},
    {false, 'K', C | S, kFirst, "StickyControlShift"},
    {false, 'K', C | A | S, kFirst, "StickyControlAltShift"},
    {false, 'L', C, kFirst, "StickyAlt"},
    {false, 'L', C, kStickyCtrl, "StickyControlAlt"},
    {false, 'L', C | S, kFirst, "StickyAltShift"},
    {false, 'L', C | S, kStickyCtrl, "StickyControlAltShift"},
    {false, 'M', C, kFirst, "SelectStreamSticky"},
    {false, 'N', C, kFirst, "Search"},
    {false, 'N', C | S, kFirst, "SearchReverse"},
    {false, 'O', C, kFirst, "QueryOpenFile"},
    {false, 'Q', C, kFirst, "QueryCloseFile"},
    {false, 'S', C, kFirst, "QuerySaveFile"},
    {false, 'T', C, kFirst, "SelectStreamSticky"},
    {false, 'U', C, kFirst, "QuickMacroPlay"},
    {false, 'U', C | S, kFirst, "QuickMacroRecord"},
    {false, 'V', C, kFirst, "Paste"},
    {false, 'X', C, kFirst, "Cut"},
    {false, 'X', C | S, kFirst, "CutAppend"},
    {false, 'X', A, kFirst, "QueryClose"},
    {false, 'Y', C, kFirst, "ReplaceSearch"},
    {false, 'Y', C | S, kFirst, "ReplaceSearchReverse"},
    {false, 'Z', C, kFirst, "Undo"},
    {false, 'Z', C | S, kFirst, "Redo"},
    {false, kVkSeparator, 0, kFirst, "SplitLine"},
    {false, kVkF1, 0, kFirst, "QueryMainMenu"},
    {false, F(3), 0, kFirst, "Search"},
    {false, F(3), S, kFirst, "SearchReverse"},
    {false, F(3), A, kFirst, "QuerySearch"},
    {false, F(4), C, kFirst, "QueryCloseFile"},
    {false, F(4), A, kFirst, "QueryClose"},
    {false, F(6), 0, kFirst, "NextFile"},
    {false, F(6), S, kFirst, "PreviousFile"},
    {false, F(7), 0, kFirst, "QuickMacroRecord"},
    {false, F(8), 0, kFirst, "QuickMacroPlay"},
    {false, kVkOemComma, C, kFirst, "PreviousFile"},
    {false, kVkOemComma, A, kFirst, "PreviousFile"},
    {false, kVkOemPeriod, C, kFirst, "NextFile"},
    {false, kVkOemPeriod, A, kFirst, "NextFile"},
    {false, kVkOem5, C, kFirst, "Abort"},
    {false, kVkOem6, C, kFirst, "QueryMainMenu"},
    // Keys and combinations with no binding.
    {false, 'Q', 0, kFirst, ""},
    {false, 'Z', A, kFirst, ""},
    {false, F(2), 0, kFirst, ""},
    {false, kVkHome, 0, kSecond, "MoveHome"},
    {false, kVkHome, 0, kThird, "MoveHome"},

    // ---- Brief bindings, with BriefKeys and without ----
    {true, 'C', C, kFirst, "ScrollCursorCenter"},
    {false, 'C', C, kFirst, "Copy"},
    {true, kVkBack, A, kFirst, "DeleteWord"},
    {false, kVkBack, A, kFirst, "Undo"},
    {true, kVkBack, C, kFirst, "BackspaceWord"},
    {false, kVkBack, C, kFirst, ""},
    {true, 'K', A | S, kFirst, "DeleteStartOfLine"},
    {false, 'K', A | S, kFirst, ""},
    {true, 'K', A, kFirst, "DeleteEndOfLine"},
    {false, 'K', A, kFirst, ""},
    {true, kVkAdd, 0, kFirst, "Copy"},
    {false, kVkAdd, 0, kFirst, ""},
    {true, kVkAdd, C, kFirst, "CopyAppend"},
    {false, kVkAdd, C, kFirst, ""},
    {true, kVkSubtract, 0, kFirst, "Cut"},
    {false, kVkSubtract, 0, kFirst, ""},
    {true, kVkSubtract, C, kFirst, "CutAppend"},
    {false, kVkSubtract, C, kFirst, ""},
    {true, kVkOemMinus, C, kFirst, "QueryCloseFile"},
    {false, kVkOemMinus, C, kFirst, ""},
    {true, 'D', A, kFirst, "DeleteLine"},
    {false, 'D', A, kFirst, ""},
    {true, 'E', A, kFirst, "QueryOpenFile"},
    {false, 'E', A, kFirst, ""},
    {true, 'N', A, kFirst, "NextFile"},
    {false, 'N', A, kFirst, ""},
    {true, kVkOemMinus, A, kFirst, "PreviousFile"},
    {false, kVkOemMinus, A, kFirst, ""},
    {true, 'G', A, kFirst, "QueryGoto"},
    {false, 'G', A, kFirst, ""},
    {true, 'I', A, kFirst, "ToggleInsert"},
    {false, 'I', A, kFirst, ""},
    {true, 'M', A, kFirst, "SelectStreamSticky"},
    {false, 'M', A, kFirst, ""},
    {true, 'C', A, kFirst, "SelectColumnSticky"},
    {false, 'C', A, kFirst, ""},
    {true, 'L', A, kFirst, "SelectLineSticky"},
    {false, 'L', A, kFirst, ""},
    {true, 'A', A, kFirst, "SelectStreamSticky"},
    {false, 'A', A, kFirst, ""},
    {true, kVkReturn, C, kFirst, "NewLine"},
    {false, kVkReturn, C, kFirst, ""},
    {true, 'O', A, kFirst, "QuerySaveAsFile"},
    {false, 'O', A, kFirst, ""},
    {true, kVkInsert, 0, kFirst, "Paste"},
    {false, kVkInsert, 0, kFirst, "ToggleInsert"},
    {true, 'U', C, kFirst, "Redo"},
    {false, 'U', C, kFirst, "QuickMacroPlay"},
    {true, 'D', C, kFirst, "ScrollPageDown"},
    {true, 'D', C, kStickyCtrl, "ScrollPageDown"},
    {true, 'D', C | S, kFirst, "MoveSelectPageDown"}, // only Ctrl alone is Brief's
    {true, 'E', C, kFirst, "ScrollPageUp"},
    {false, 'E', C, kFirst, "MovePageUp"},
    {true, 'B', C, kFirst, "ScrollCursorBottom"},
    {false, 'B', C, kFirst, "SelectColumnSticky"},
    {true, 'T', C, kFirst, "ScrollCursorTop"},
    {false, 'T', C, kFirst, "SelectStreamSticky"},
    {true, 'U', A, kFirst, "Undo"},
    {false, 'U', A, kFirst, ""},
    {true, kVkMultiply, 0, kFirst, "Undo"},
    {false, kVkMultiply, 0, kFirst, ""},
    {true, 'V', A, kFirst, "QueryAbout"},
    {false, 'V', A, kFirst, ""},
    {true, 'W', A, kFirst, "QuerySaveFile"},
    {false, 'W', A, kFirst, ""},
    {true, 'X', C, kFirst, "QuerySaveAndCloseFile"},
    {false, 'X', C, kFirst, "Cut"},
    {true, 'H', A, kFirst, "QueryMainMenu"},
    {false, 'H', A, kFirst, ""},
    {true, F(5), S, kFirst, "Search"},
    {false, F(5), S, kFirst, ""},
    {true, F(5), A, kFirst, "SearchReverse"},
    {false, F(5), A, kFirst, ""},
    {true, F(5), C, kFirst, "ToggleSearchIgnoreCase"},
    {false, F(5), C, kFirst, ""},
    {true, F(5), 0, kFirst, "QuerySearch"},
    {false, F(5), 0, kFirst, ""},
    {true, 'S', A, kFirst, "QuerySearch"},
    {false, 'S', A, kFirst, ""},
    {true, F(6), 0, kFirst, "QuerySearch"},
    {false, F(6), 0, kFirst, "NextFile"},
    {true, 'T', A, kFirst, "QuerySearch"},
    {false, 'T', A, kFirst, ""},
    {true, F(6), S, kFirst, "ReplaceSearch"},
    {false, F(6), S, kFirst, "PreviousFile"},
    {true, F(6), A, kFirst, "ReplaceSearchReverse"},
    {false, F(6), A, kFirst, ""},
    {true, kVkHome, A, kFirst, "MovePageLeft"},
    {true, kVkHome, A | S, kFirst, "MoveSelectPageLeft"},
    {true, kVkHome, A | S, kArmed, "MoveAltSelectPageLeft"},
    {false, kVkHome, A, kFirst, "ScrollHome"},
    {true, kVkHome, C, kFirst, "MovePageTop"},
    {true, kVkHome, C | S, kFirst, "MoveSelectPageTop"},
    {true, kVkHome, C | S, kArmed, "MoveAltSelectPageTop"},
    {true, kVkHome, C, kSecond, "MovePageTop"}, // the repeat rows want Ctrl and Alt up
    {true, kVkHome, 0, kFirst, "MoveHome"},
    {true, kVkHome, 0, kSecond, "MovePageHome"},
    {true, kVkHome, S, kSecond, "MoveSelectPageHome"},
    {true, kVkHome, S, kSecond | kArmed, "MoveAltSelectPageHome"},
    {true, kVkHome, 0, kThird, "MoveTopHome"},
    {true, kVkHome, S, kThird, "MoveSelectTopHome"},
    {true, kVkHome, S, kThird | kArmed, "MoveAltSelectTopHome"},
    {true, kVkHome, 0, kFourth, "MoveTopHome"},
    {true, kVkHome, kKeyRepeated, kFirst, "MoveHome"}, // the view's repeat bit is replaced
    {true, kVkEnd, A, kFirst, "MovePageRight"},
    {true, kVkEnd, A | S, kFirst, "MoveSelectPageRight"},
    {true, kVkEnd, A | S, kArmed, "MoveAltSelectPageRight"},
    {false, kVkEnd, A, kFirst, "ScrollEnd"},
    {true, kVkEnd, C, kFirst, "MovePageBottom"},
    {true, kVkEnd, C | S, kFirst, "MoveSelectPageBottom"},
    {true, kVkEnd, C | S, kArmed, "MoveAltSelectPageBottom"},
    {false, kVkEnd, C, kFirst, "MoveBottomEnd"},
    {true, kVkEnd, 0, kFirst, "MoveEnd"},
    {true, kVkEnd, 0, kSecond, "MovePageEnd"},
    {true, kVkEnd, S, kSecond, "MoveSelectPageEnd"},
    {true, kVkEnd, S, kSecond | kArmed, "MoveAltSelectPageEnd"},
    {false, kVkEnd, 0, kSecond, "MoveEnd"},
    {true, kVkEnd, 0, kThird, "MoveBottomEnd"},
    {true, kVkEnd, S, kThird, "MoveSelectBottomEnd"},
    {true, kVkEnd, S, kThird | kArmed, "MoveAltSelectBottomEnd"},
    {true, kVkPrior, C, kFirst, "MoveTopHome"},
    {true, kVkPrior, C | S, kFirst, "MoveSelectTopHome"},
    {true, kVkPrior, C | S, kArmed, "MoveAltSelectTopHome"},
    {false, kVkPrior, C, kFirst, "MoveTop"},
    {true, kVkNext, C, kFirst, "MoveBottomEnd"},
    {true, kVkNext, C | S, kFirst, "MoveSelectBottomEnd"},
    {true, kVkNext, C | S, kArmed, "MoveAltSelectBottomEnd"},
    {false, kVkNext, C, kFirst, "MoveBottom"},
    // Plain bindings that Brief leaves alone.
    {true, 'Z', C, kFirst, "Undo"},
    {true, kVkLeft, S, kFirst, "MoveSelectLeft"},
    {true, kVkBack, A | S, kFirst, "Redo"},
    {true, kVkF1, 0, kFirst, "QueryMainMenu"},
    {true, kVkInsert, S, kFirst, "Paste"},
};

// Names the failing row in hex, since the table loop would otherwise report only two command
// names. With every number at its full eight hex digits the text is about 60 characters, so 120
// bytes hold it, and the caller gets its own copy.
std::string Describe(const BindingCase& c) {
    char text[120];
    std::snprintf(text, sizeof text, "brief %d key 0x%02X modifiers 0x%X before 0x%X",
                  c.brief ? 1 : 0, c.key, c.modifiers, c.before);
    return text;
}

// Runs the case through the key state from a fresh start: the earlier presses, then the
// pending sticky modifiers and the armed column selection as the commands would leave them.
const CommandRecord* Decide(const BindingCase& c) {
    // A new state for each case keeps one row's presses, sticky flags and arming from leaking into
    // the next.
    KeyState state;
    state.briefKeys = c.brief;
    uint32_t time = 1000;
    // Zero to three complete press and release pairs of the same key. For kThird the pairs fall at
    // 1000/1050 and 1100/1150, and the press under test comes at 1200. The decisions are dropped,
    // since only their effect on the state matters here.
    for (uint32_t i = 0; i < (c.before & kPressMask); ++i) {
        DecideKey(state, c.key, c.modifiers, 0, time);
        DecideKey(state, c.key, c.modifiers | kKeyReleased, 0, time + 50);
        time += 100;
    }
    // Set after the loop on purpose: a sticky modifier is used up by the next key and an armed
    // column selection ends with it, so flags set earlier would be spent on the preparatory
    // presses. Plain assignment also clears whatever those presses left behind.
    state.stickyControl = (c.before & kStickyCtrl) != 0;
    state.stickyAlt = (c.before & kStickyAlt) != 0;
    state.columnArmed = (c.before & kArmed) != 0;
    // The returned pointer is used after the state has gone out of scope, so command records must
    // not live inside a KeyState.
    return DecideKey(state, c.key, c.modifiers, 0, time).command;
}

TEST(KeyBindings, EveryRowOfBothTables) {
    for (const BindingCase& c : kBindingCases) {
        const CommandRecord* found = Decide(c);
        // A missing command becomes "" because EXPECT_STREQ treats a null pointer and an empty
        // string as different, and the table writes "" for a key that does nothing.
        EXPECT_STREQ(found ? found->name : "", c.command) << Describe(c);
    }
}

TEST(KeyBindings, TableHoldsEveryBindingSortedByKeyBriefFirst) {
    uint32_t count = 0;
    // The count comes back through the pointer. The entries are checked in the order given, since
    // the order decides which of two matching bindings wins.
    const KeyBinding* table = SortedKeyBindings(&count);
    // Adding or removing a binding means changing this total, and also the Brief count below if
    // the row is Brief's. The two numbers leave 227 - 73 = 154 plain bindings.
    ASSERT_EQ(count, 227u);
    uint32_t brief = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_NE(table[i].command, nullptr) << "binding " << i;
        if (table[i].flags & kBriefOnly) ++brief;
        // The first entry has no predecessor to compare with. The skip comes after the Brief count
        // so that entry 0 is still counted.
        if (i == 0) continue;
        // Equal neighbours are allowed, since one key has a binding for each modifier combination.
        // Only a step down breaks the order.
        ASSERT_LE(table[i - 1].key, table[i].key) << "binding " << i;
        // Within a key the Brief bindings come first, so they shadow the plain ones.
        if (table[i - 1].key == table[i].key) {
            // Fails just where a plain binding is directly followed by a Brief one of the same
            // key. Checking neighbours is enough: if a Brief row stood anywhere behind a plain row
            // of its key, some adjacent pair in between would make that step.
            EXPECT_FALSE(!(table[i - 1].flags & kBriefOnly) && (table[i].flags & kBriefOnly))
                << "key 0x" << std::hex << int(table[i].key);
        }
    }
    EXPECT_EQ(brief, 73u);
}

TEST(KeyBindings, LookupIgnoresBitsNoBindingTests) {
    // Lock keys and AltGr do not take part; the sticky-Ctrl bit only where a row names it.
    EXPECT_STREQ(LookupBinding(false, 'Z', C | kKeyCapsLock | kKeyNumLock)->name, "Undo");
    // Scroll Lock is set but no real modifier is, so the plain arrow binding must still match.
    EXPECT_STREQ(LookupBinding(false, kVkLeft, kKeyScrollLock)->name, "MoveLeft");
    // The binding for Ctrl+F does not name the sticky-Ctrl bit, so the bit is ignored here. For
    // Ctrl+D it would select a different row, MoveBottom in place of MovePageDown.
    EXPECT_STREQ(LookupBinding(false, 'F', C | kKeyStickyControlHeld)->name, "QuerySearch");
    EXPECT_STREQ(LookupBinding(false, kVkHome, kKeyAltGr)->name, "MoveHome");
    // Key 0 is what a typed-character event carries, so it must find no binding.
    EXPECT_EQ(LookupBinding(false, 0, 0), nullptr);
    // 0x1000 + 'Z' is 0x105A, whose low byte is 0x5A, the code of 'Z'. A lookup that cut the key
    // down to a byte would wrongly answer Undo.
    EXPECT_EQ(LookupBinding(false, 0x1000 + 'Z', C), nullptr);
    // Lookups of neighbouring and far keys in turn find each one (the search restarts from
    // the place found last).
    for (int round = 0; round < 2; ++round) {
        // The order jumps from a high key code to a low one, repeats that key with another
        // modifier, then misses on F2 and goes on to its neighbour F1. The second round begins
        // from the place where F1 was found, so a stale starting point would show up there.
        EXPECT_STREQ(LookupBinding(true, kVkOem6, C)->name, "QueryMainMenu");
        EXPECT_STREQ(LookupBinding(true, kVkBack, 0)->name, "Backspace");
        EXPECT_STREQ(LookupBinding(true, kVkBack, A)->name, "DeleteWord");
        // A miss must leave the search usable, which the F1 lookup straight after it checks.
        EXPECT_EQ(LookupBinding(true, F(2), 0), nullptr);
        EXPECT_STREQ(LookupBinding(true, kVkF1, 0)->name, "QueryMainMenu");
    }
}

// ---- The key state ----

struct Event {
    // A key of 0 together with a character stands for typed text. For a real key the character is
    // 0, and a release is the same key with kKeyReleased among its modifiers.
    uint32_t key;
    uint32_t modifiers;
    uint32_t character;
    // In milliseconds on a 32-bit clock that may wrap. The tests choose the values by hand,
    // because the Shift taps depend on exact gaps.
    uint32_t time;
};

// Feeds the events and answers the decision on the last one.
KeyDecision Feed(KeyState& state, const std::vector<Event>& events) {
    // The state belongs to the caller, so a second Feed on the same state continues the first
    // one's history. An empty list would answer a default decision and leave the state alone.
    KeyDecision last;
    for (const Event& e : events)
        last = DecideKey(state, e.key, e.modifiers, e.character, e.time);
    return last;
}

// Gives "" for a decision without a command, so the result can go straight into EXPECT_STREQ. The
// name comes from the command record and not from the decision, so it may be used after a
// temporary decision is gone.
const char* Name(const KeyDecision& d) {
    return d.command ? d.command->name : "";
}

// Added to whatever modifiers are still reported at the release. The Shift releases below come
// both as S | R and as R alone, and a tap must be recognised from either form.
constexpr uint32_t R = kKeyReleased;

// An armed column selection can end in two ways, and each gets its own state here: a move uses it
// for its selection, or Shift is released with nothing pressed in between and that release becomes
// a command.
TEST(KeyState, ShiftTappedTwiceArmsAColumnSelection) {
    KeyState state;
    // Tapped twice within 300 ms: the moves select a column, releasing it alone starts one.
    KeyDecision d = Feed(state, {{kVkShift, S, 0, 1000},
                                 {kVkShift, S | R, 0, 1050},
                                 {kVkShift, S, 0, 1349},
                                 {kVkRight, S, 0, 1400}});
    // The second press comes 349 ms after the first press but only 299 ms after the release at
    // 1050. It arms the selection, so the gap is measured from release to press.
    EXPECT_STREQ(Name(d), "MoveAltSelectRight");
    // Masking keeps just the two bits of interest and both must be set: the move selects, and it
    // selects as a column.
    EXPECT_EQ(d.modifiers & (kKeySelecting | kKeyColumnArmed), kKeySelecting | kKeyColumnArmed);
    // The next move extends whatever selection there is.
    EXPECT_STREQ(Name(Feed(state, {{kVkRight, S | R, 0, 1450}, {kVkRight, S, 0, 1500}})),
                 "MoveSelectRight");

    KeyState tapped;
    d = Feed(tapped, {{kVkShift, S, 0, 1000},
                      {kVkShift, S | R, 0, 1050},
                      {kVkShift, S, 0, 1100},
                      {kVkShift, R, 0, 1200}});
    // The command comes from a release event here, the one at 1200, because no other key was
    // pressed while Shift was down for the second time.
    EXPECT_STREQ(Name(d), "SelectColumn");
    // The release has to clear the flag as well, or a later move with Shift would start a column
    // selection long after the taps.
    EXPECT_FALSE(tapped.columnArmed);
    // Tapped once more after a pause: nothing is armed any longer.
    EXPECT_EQ(Feed(tapped, {{kVkShift, S, 0, 1600}, {kVkShift, R, 0, 1650}}).command, nullptr);
}

TEST(KeyState, ShiftTappedTwiceTooSlowlyArmsNothing) {
    KeyState state;
    // One millisecond later than the case that arms: 1350 - 1050 = 300, so the gap must be
    // strictly less than 300 ms.
    KeyDecision d = Feed(state, {{kVkShift, S, 0, 1000},
                                 {kVkShift, S | R, 0, 1050},
                                 {kVkShift, S, 0, 1350},
                                 {kVkRight, S, 0, 1400}});
    EXPECT_STREQ(Name(d), "MoveSelectRight");
    // With nothing armed, letting go of Shift is silent and does not start a column selection.
    EXPECT_EQ(Feed(state, {{kVkRight, S | R, 0, 1450}, {kVkShift, R, 0, 1500}}).command, nullptr);
}

TEST(KeyState, ShiftTapWithAnotherKeyInsideIsNotClean) {
    KeyState state;
    // Shift+Right, then Shift again quickly: the first Shift was not a tap.
    Feed(state, {{kVkShift, S, 0, 1000},
                 {kVkRight, S, 0, 1010},
                 {kVkRight, S | R, 0, 1020},
                 {kVkShift, R, 0, 1030},
                 {kVkShift, S, 0, 1040}});
    // The gap from the release at 1030 to the press at 1040 is only 10 ms, so time alone would
    // allow arming. It is the arrow pressed while Shift was down that rules it out.
    EXPECT_FALSE(state.columnArmed);
    // A key released in between is the previous event, not Shift.
    KeyState other;
    Feed(other, {{kVkShift, S, 0, 1000},
                 {kVkShift, R, 0, 1010},
                 {'A', R, 0, 1020},
                 {kVkShift, S, 0, 1040}});
    // Both Shift events are close enough, 1010 to 1040, and the first tap had nothing inside it.
    // The release of 'A' at 1020 is still enough to break the pair.
    EXPECT_FALSE(other.columnArmed);
    // The clock wrapping between the two taps still measures the short gap.
    KeyState wrap;
    // Shift is released 16 ms before the 32-bit clock wraps and pressed again at 20, so the true
    // gap is 36 ms. Unsigned subtraction gives that directly: 20 - 0xFFFFFFF0 is 36 modulo 2^32.
    // Comparing the raw times, or widening them before subtracting, would see a huge or negative
    // gap.
    Feed(wrap,
         {{kVkShift, S, 0, 0xFFFFFF00u}, {kVkShift, R, 0, 0xFFFFFFF0u}, {kVkShift, S, 0, 20}});
    EXPECT_TRUE(wrap.columnArmed);
}

// Pressing Ctrl has to be an exception, because otherwise a word-wise column selection, Shift
// tapped twice and then Ctrl with an arrow, could not be reached from the keyboard.
TEST(KeyState, CtrlKeepsTheArmedStateAnyOtherKeyOrReleaseEndsIt) {
    KeyState state;
    Feed(state, {{kVkShift, S, 0, 1000}, {kVkShift, R, 0, 1050}, {kVkShift, S, 0, 1100}});
    ASSERT_TRUE(state.columnArmed);
    EXPECT_STREQ(Name(Feed(state, {{kVkControl, S | C, 0, 1120}, {kVkRight, S | C, 0, 1130}})),
                 "MoveAltSelectWordRight");
    // The arrow used up the arming, although Shift and Ctrl are both still down.
    EXPECT_FALSE(state.columnArmed);

    KeyState released;
    // The same taps, but now Ctrl goes down and comes up again before any move. Its release ends
    // the arming even though Shift is still held.
    Feed(released, {{kVkShift, S, 0, 1000},
                    {kVkShift, R, 0, 1050},
                    {kVkShift, S, 0, 1100},
                    {kVkControl, S | C, 0, 1120},
                    {kVkControl, S | R, 0, 1130}});
    EXPECT_FALSE(released.columnArmed);
}

TEST(KeyState, RepeatsCountPressesOfOneKeyWithNothingInBetween) {
    KeyState state;
    // The Brief set is used because its Home has a different command for the first, second and
    // third press, so the count shows in the command name.
    state.briefKeys = true;
    EXPECT_STREQ(Name(Feed(state, {{kVkHome, 0, 0, 10}})), "MoveHome");
    // Auto-repeat (no release in between) counts as well.
    KeyDecision d = Feed(state, {{kVkHome, kKeyRepeated, 0, 20}});
    EXPECT_STREQ(Name(d), "MovePageHome");
    // Both bits are masked to show that the second press sets only kKeyRepeated. The third press
    // below keeps that bit and adds kKeyThirdPress, so a binding can tell the second press from
    // the third.
    EXPECT_EQ(d.modifiers & (kKeyRepeated | kKeyThirdPress), kKeyRepeated);
    d = Feed(state, {{kVkHome, 0, 0, 30}});
    EXPECT_EQ(d.modifiers & (kKeyRepeated | kKeyThirdPress), kKeyRepeated | kKeyThirdPress);
    // Another key, a typed character or a Shift press breaks the run.
    for (const Event& breaker :
         {Event{kVkEnd, 0, 0, 40}, Event{0, 0, 'x', 40}, Event{kVkShift, S, 0, 40}}) {
        // Each breaker starts from a fresh state with two presses already counted. If the breaker
        // failed to end the run, the next Home would be the third press and give MoveTopHome.
        KeyState s;
        s.briefKeys = true;
        Feed(s, {{kVkHome, 0, 0, 10}, {kVkHome, 0, 0, 20}});
        EXPECT_STREQ(Name(Feed(s, {breaker, {kVkHome, 0, 0, 50}})), "MoveHome")
            << "breaker key " << breaker.key;
        // The Home just before counts as the first press of a new run, so this one is the second.
        // MoveTopHome here would mean that the old count had only been paused.
        EXPECT_STREQ(Name(Feed(s, {{kVkHome, 0, 0, 60}})), "MovePageHome");
    }
}

TEST(KeyState, StickyModifiersApplyToTheNextKeyOnly) {
    KeyState state;
    state.stickyShift = true;
    // Shift itself ends a pending sticky Shift.
    Feed(state, {{kVkShift, S, 0, 10}, {kVkShift, R, 0, 20}});
    // The flag must be gone once Shift itself is tapped, or the next plain arrow would select
    // although the user had taken the sticky Shift back.
    EXPECT_FALSE(state.stickyShift);

    state.stickyShift = true;
    // No Shift bit comes in with the event. The selection comes from the sticky flag alone, and
    // the same arrow sent right after it moves without selecting.
    KeyDecision d = Feed(state, {{kVkRight, 0, 0, 30}});
    EXPECT_STREQ(Name(d), "MoveSelectRight");
    EXPECT_STREQ(Name(Feed(state, {{kVkRight, 0, 0, 40}})), "MoveRight");

    // A sticky Ctrl drops the typed character; a sticky Alt keeps it but blocks typing.
    state.stickyControl = true;
    d = Feed(state, {{0, 0, 'a', 50}});
    EXPECT_EQ(d.command, nullptr);
    // The character is swallowed instead of reaching the document as plain text, since the pending
    // Ctrl makes this Ctrl+A.
    EXPECT_EQ(d.character, 0u);
    // The flag is spent even though the event led to no command.
    EXPECT_FALSE(state.stickyControl);
    state.stickyAlt = true;
    d = Feed(state, {{0, 0, 'a', 60}});
    EXPECT_EQ(d.character, 0u);
    // The decision reports Alt but not Ctrl, which also shows that the sticky Ctrl of the previous
    // step has not carried over.
    EXPECT_EQ(d.modifiers & (C | A), A);
    // With no sticky flag left the same event types its character again.
    EXPECT_EQ(Feed(state, {{0, 0, 'a', 70}}).character, uint32_t('a'));

    // Ctrl or Alt alone pressed does not use them up.
    state.stickyShift = state.stickyAlt = true;
    Feed(state, {{kVkControl, C, 0, 80}});
    EXPECT_TRUE(state.stickyShift && state.stickyAlt);
    // The held Ctrl and the pending Alt and Shift add up to Ctrl+Alt+Shift+K, so sticky flags take
    // part in the lookup just as held keys do.
    EXPECT_STREQ(Name(Feed(state, {{'K', C, 0, 90}})), "StickyControlAltShift");
    // All three are clear although the command chosen is itself a sticky one: DecideKey only picks
    // the command, and its flags would be set when the command runs, which does not happen here.
    EXPECT_FALSE(state.stickyShift || state.stickyAlt || state.stickyControl);
}

TEST(KeyState, StickySelectionSelectsWithoutShift) {
    KeyState state;
    // Stands for a selection mode that stays on after a command has started it, in contrast to
    // stickyShift, which the next key uses up.
    state.stickySelect = true;
    KeyDecision d = Feed(state, {{kVkDown, 0, 0, 10}});
    EXPECT_STREQ(Name(d), "MoveSelectDown");
    // The flag is reported in the decision although the event carried no Shift bit.
    EXPECT_TRUE(d.modifiers & kKeySelecting);
}

TEST(KeyState, TypedCharactersWithCtrlOrAltAloneAreNotTyped) {
    struct {
        uint32_t modifiers;
        // The character expected to come out, with 0 for input that must be dropped. Ctrl and Alt
        // together still type, because Windows reports AltGr as that pair on many keyboard
        // layouts.
        uint32_t typed;
    } cases[] = {
        {0, 'a'}, {S, 'A'}, {C, 0}, {A, 0}, {C | A, 'a'}, {kKeyAltGr, '@'}, {kKeyAltGr | S, '@'},
    };
    for (const auto& c : cases) {
        KeyState state;
        // For the dropped cases a real 'q' is sent. Sending the expected 0 would prove nothing,
        // since 0 would come out whether or not the modifiers were checked.
        uint32_t ch = c.typed ? c.typed : 'q';
        KeyDecision d = Feed(state, {{0, c.modifiers, ch, 10}});
        EXPECT_EQ(d.command, nullptr);
        EXPECT_EQ(d.character, c.typed) << "modifiers 0x" << std::hex << c.modifiers;
    }
    // A key press without a binding gives no character of its own; its character follows.
    KeyState state;
    // If the press of Q also produced a character, one keystroke would type twice: once for the
    // key and once for the character event after it.
    EXPECT_EQ(Feed(state, {{'Q', 0, 0, 10}}).character, 0u);
}

TEST(KeyState, MenuHintKeys) {
    struct {
        uint32_t key;
        uint32_t modifiers;
        // True only for Escape alone and for Ctrl+backslash. Caps Lock does not disturb the match,
        // but Shift or Ctrl added to Escape, or Shift added to Ctrl+backslash, does.
        bool hint;
    } cases[] = {
        {kVkEscape, 0, true},    {kVkEscape, kKeyCapsLock, true},
        {kVkEscape, S, false},   {kVkEscape, C, false},
        {kVkOem5, C, true},      {kVkOem5, 0, false},
        {kVkOem5, C | S, false}, {kVkF1, 0, false},
    };
    for (const auto& c : cases) {
        KeyState state;
        // The hint is a field separate from the command, since both hint keys also have commands
        // bound to them: Escape unselects and Ctrl+backslash aborts.
        EXPECT_EQ(DecideKey(state, c.key, c.modifiers, 0, 10).menuHint, c.hint)
            << "key 0x" << std::hex << c.key << " modifiers 0x" << c.modifiers;
    }
}

// ---- Key names and menu texts ----

TEST(KeyNames, NamesWithModifiersInOrder) {
    struct {
        // The text already in the buffer, which the key name is appended to. With no tab in it yet
        // a tab goes first, and with one already there the new key follows a bar: "&Undo" becomes
        // "&Undo\tCtrl+Z", while "&Undo\tAlt+U" becomes "&Undo\tAlt+U|Ctrl+Z".
        const char* before;
        uint32_t key;
        // Modifier and state bits, printed in a fixed order whatever order they are combined in:
        // Ctrl, Alt, Shft, Dbl, Sel. The sticky-Ctrl bit adds a second "Ctrl+", and the press bits
        // repeat the key name, "Home,Home" for the second press and three names for the third.
        uint32_t value;
        const char* after;
    } cases[] = {
        {"", 'Z', C, "\tCtrl+Z"},
        {"&Undo", 'Z', C, "&Undo\tCtrl+Z"},
        {"&Undo\tAlt+U", 'Z', C, "&Undo\tAlt+U|Ctrl+Z"},
        {"", '7', 0, "\t7"},
        {"", kVkF1, 0, "\tF1"},
        {"", F(9), S, "\tShft+F9"},
        {"", F(10), 0, "\tF10"},
        {"", F(12), 0, "\tF12"},
        {"", kVkNumpad0, 0, "\tPad0"},
        {"", kVkNumpad0 + 5, 0, "\tPad5"},
        {"", kVkNumpad0 + 9, 0, "\tPad9"},
        {"", kVkClear, 0, "\tCenter(Pad5)"},
        {"", kVkSpace, A, "\tAlt+Spc"},
        {"", kVkEscape, 0, "\tEsc"},
        {"", kVkPause, 0, "\tPause"},
        {"", kVkSeparator, 0, "\tPadEnter"},
        {"", kVkDecimal, 0, "\tDecimal"},
        {"", kVkDivide, 0, "\tDivide"},
        {"", kVkMultiply, 0, "\tMultiply"},
        {"", kVkOem1, 0, "\t;"},
        {"", kVkOemPlus, 0, "\t="},
        {"", kVkOem2, 0, "\t/"},
        {"", kVkOem3, 0, "\t`"},
        {"", kVkOem4, 0, "\t["},
        {"", kVkOem5, C, "\tCtrl+\\"},
        {"", kVkOem7, 0, "\t\""},
        {"", kVkNumLock, 0, "\t?"},
        {"", 0xFF, 0, "\t?"},
        {"", 'D', C | kKeyStickyControlHeld, "\tCtrl+Ctrl+D"},
        {"", kVkLeft, S | C | A | kKeyColumnArmed | kKeySelecting, "\tCtrl+Alt+Shft+Dbl+Sel+Left"},
        {"", kVkHome, kKeyRepeated, "\tHome,Home"},
        {"", kVkHome, kKeyRepeated | kKeyThirdPress, "\tHome,Home,Home"},
        {"", kVkEnd, kKeyThirdPress, "\tEnd,End,End"},
    };
    for (const auto& c : cases) {
        char buffer[80];
        // The buffer must hold a terminated string before the call, because FormatKeyName reads it
        // to find where to append and which separator to use.
        std::snprintf(buffer, sizeof buffer, "%s", c.before);
        FormatKeyName(c.key, c.value, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.after) << "key 0x" << std::hex << c.key;
    }
}

TEST(KeyNames, StaysInsideTheBuffer) {
    char buffer[8] = "ab";
    // The size passed is 6 although the array has 8 bytes. That leaves room for five characters
    // and the terminator: 'a', 'b', the tab, 'C' and 't'.
    FormatKeyName(kVkNext, C | A, buffer, 6);
    EXPECT_STREQ(buffer, "ab\tCt");
    // Beyond the size that was passed, and zero from the initializer, so a nonzero value here
    // would show that the call wrote too far.
    EXPECT_EQ(buffer[7], '\0');
    // A buffer without a terminator is cut at its end rather than read beyond it.
    char full[4] = {'x', 'x', 'x', 'x'};
    FormatKeyName('Z', C, full, sizeof full);
    // All four bytes were 'x', so the terminator can only have come from the call. It takes the
    // last byte, as there was no room to append a name.
    EXPECT_EQ(full[3], '\0');
    // This call and the next pass simply by returning: a null buffer and a size of 0 both leave no
    // place to write even a terminator.
    FormatKeyName('Z', C, nullptr, 10);
    FormatKeyName('Z', C, full, 0);
}

struct MenuTextCase {
    // The menu item as the menu defines it, with & before its access key. The two expected results
    // repeat it and add a tab and the keys, or nothing more when the command has no key in that
    // mode.
    const char* text;
    const char* command;
    const char* plain;
    const char* brief;
};

// Every command item of the menus, with the keys each mode names.
const MenuTextCase kMenuTexts[] = {
    {"&New", "OpenFile", "&New", "&New"},
    {"&Open", "QueryOpenFile", "&Open\tCtrl+O", "&Open\tAlt+E|Ctrl+O"},
    {"&Close", "QueryCloseFile", "&Close\tCtrl+Q", "&Close\tCtrl+Q|Ctrl+-"},
    {"&Save", "QuerySaveFile", "&Save\tCtrl+S", "&Save\tCtrl+S|Alt+W"},
    {"Save &As", "QuerySaveAsFile", "Save &As", "Save &As\tAlt+O"},
    {"N&ext", "NextFile", "N&ext\tAlt+.", "N&ext\tAlt+N|Alt+."},
    {"&Previous", "PreviousFile", "&Previous\tAlt+,", "&Previous\tAlt+,|Alt+-"},
    {"E&xit", "QueryClose", "E&xit\tAlt+X", "E&xit\tAlt+X"},
    {"&Undo", "Undo", "&Undo\tCtrl+Z", "&Undo\tAlt+U|Ctrl+Z"},
    {"&Redo", "Redo", "&Redo\tCtrl+Shft+Z", "&Redo\tCtrl+U|Ctrl+Shft+Z"},
    {"Cu&t", "Cut", "Cu&t\tCtrl+X", "Cu&t\tSubtract"},
    {"Cut App&end", "CutAppend", "Cut App&end\tCtrl+Shft+X",
     "Cut App&end\tCtrl+Shft+X|Ctrl+Subtract"},
    {"&Copy", "Copy", "&Copy\tCtrl+C", "&Copy\tAdd"},
    {"Cop&y Append", "CopyAppend", "Cop&y Append\tCtrl+Shft+C", "Cop&y Append\tCtrl+Add"},
    {"&Paste", "Paste", "&Paste\tCtrl+V", "&Paste\tInsert|Ctrl+V"},
    {"&Delete", "Delete", "&Delete\tDelete", "&Delete\tDelete"},
    {"Select &All", "SelectAll", "Select &All\tCtrl+A", "Select &All\tCtrl+A"},
    {"Select C&olumn", "SelectColumnSticky", "Select C&olumn\tCtrl+B", "Select C&olumn\tAlt+C"},
    {"Un&select", "Unselect", "Un&select\tEsc", "Un&select\tEsc"},
    {"&Find/Replace", "QuerySearch", "&Find/Replace\tCtrl+F", "&Find/Replace\tCtrl+F|F5"},
    {"Find &Next", "Search", "Find &Next\tCtrl+N", "Find &Next\tCtrl+N|Shft+F5"},
    {"Replace Ne&xt", "ReplaceSearch", "Replace Ne&xt\tCtrl+Y", "Replace Ne&xt\tCtrl+Y|Shft+F6"},
    {"&Go To", "QueryGoto", "&Go To\tCtrl+G", "&Go To\tAlt+G|Ctrl+G"},
    {"&Open User Config File", "OpenUserConfig", "&Open User Config File",
     "&Open User Config File"},
    {"&Open Config File", "OpenUserConfig", "&Open Config File", "&Open Config File"},
    {"Open &Defaults Config File", "OpenDefaultConfig", "Open &Defaults Config File",
     "Open &Defaults Config File"},
};

TEST(MenuTexts, EveryMenuCommandWithItsKeysInBothModes) {
    for (const MenuTextCase& c : kMenuTexts) {
        const CommandRecord* command = FindCommand(c.command);
        // Needed because a null command makes FormatMenuItem give back only the text. A misspelt
        // command name would then pass unnoticed on items without keys, such as "&New".
        ASSERT_NE(command, nullptr) << c.command;
        // The longest expected text, the Brief one for "Cut App&end", is 37 characters, so 60
        // bytes keep cutting out of this test.
        char buffer[60];
        FormatMenuItem(false, c.text, command, false, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.plain);
        // The Brief texts drop keys that this set has taken over. Ctrl+X saves and closes there,
        // so Cut names only Subtract, and Ctrl+C centres the cursor line, so Copy names only Add.
        FormatMenuItem(true, c.text, command, false, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.brief);
    }
}

TEST(MenuTexts, ShowAllNamesEveryEffectiveKey) {
    char buffer[100];
    // The fourth argument asks for all keys. With false the same call gives just "&Undo\tCtrl+Z",
    // so Alt+Backspace stays out of the normal menu.
    FormatMenuItem(false, "&Undo", FindCommand("Undo"), true, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "&Undo\tAlt+Backspace|Ctrl+Z");
    // Alt+Backspace deletes a word with Brief keys, so it is not Undo's any more.
    FormatMenuItem(true, "&Undo", FindCommand("Undo"), true, buffer, sizeof buffer);
    // Multiply is the key that the shorter menu text leaves out: that one stops at
    // "&Undo\tAlt+U|Ctrl+Z".
    EXPECT_STREQ(buffer, "&Undo\tAlt+U|Ctrl+Z|Multiply");
    FormatMenuItem(true, nullptr, FindCommand("MovePageHome"), true, buffer, sizeof buffer);
    // A binding that wants the second press is shown by writing the key twice. With no item text
    // given, the command's own name takes its place.
    EXPECT_STREQ(buffer, "MovePageHome\tHome,Home");
    // Without a text the command's name; with a small buffer the text is cut.
    FormatMenuItem(false, nullptr, FindCommand("Undo"), false, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Undo\tCtrl+Z");
    FormatMenuItem(false, "&Undo", FindCommand("Undo"), false, buffer, 8);
    // A size of 8 leaves seven characters before the terminator: five for "&Undo", the tab and the
    // 'C'. The key name is cut in the middle instead of being left out.
    EXPECT_STREQ(buffer, "&Undo\tC");
    // Without a command there are no keys to look up, so the text comes back with no tab added.
    FormatMenuItem(false, "plain", nullptr, false, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "plain");
}

// ---- Through a real command control ----

// The view's cursor, anchor and selection kind.
struct Place {
    // The order matters, because the tests fill this by position: cursor line and column first,
    // then the anchor's. Place{5, 5, 5, 4, kSelectStream} is a cursor at column 5 with its anchor
    // at column 4.
    uint64_t line, column, anchorLine, anchorColumn;
    uint32_t kind;
    // Compares every member, so a test that expects a position also checks the anchor and the
    // selection kind.
    bool operator==(const Place&) const = default;
};

// Lets gtest print both places when a comparison fails. It stands in the same namespace as Place
// so that gtest finds it through its argument type.
std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "cursor " << p.line << ":" << p.column << " anchor " << p.anchorLine << ":"
               << p.anchorColumn << " kind " << p.kind;
}

// Keys pressed at a real control whose view holds one document; queued commands run on the
// control's thread and are waited for.
class KeyInputTest : public varn_test::CommandTest {
  protected:
    void SetUp() override {
        // The base class is set up first, since the document is added through it.
        CommandTest::SetUp();
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "line " + std::to_string(i) + " hello world" + (i < 59 ? "\n" : "");
        AddDocument("keys.txt", text);
    }
    void UseBriefKeys() {
        // The setting changes while no control exists, so the new control is made with it in
        // place. Tests call this before they set the cursor or read any state from the control.
        ReleaseControl();
        Set("BriefKeys", "1");
        MakeControl();
    }
    bool Press(uint32_t key, uint32_t modifiers = 0) {
        // Every event moves the clock on by 10 ms, so two Shift taps made with these helpers would
        // fall well inside the 300 ms limit. Tests that need a certain gap call KeyInput with
        // times of their own. Nothing is waited for here.
        return control->KeyInput(key, modifiers, 0, time += 10);
    }
    void Release(uint32_t key, uint32_t modifiers = 0) {
        control->KeyInput(key, modifiers | kKeyReleased, 0, time += 10);
    }
    // Pressed and released, then whatever it queued has run.
    bool Tap(uint32_t key, uint32_t modifiers = 0) {
        // Only the press decides the answer, which tells whether the control used the key. The
        // result of the release is dropped.
        bool used = Press(key, modifiers);
        Release(key, modifiers);
        // Commands run on another thread, so without this wait a test could read the view before
        // the command has changed it. It also lets a sticky command take effect before the next
        // key is sent.
        EXPECT_TRUE(view->WaitIdle());
        return used;
    }
    bool Type(uint32_t character, uint32_t modifiers = 0) {
        // Sent with key 0 and no release, in the form of the character event that follows a key
        // press.
        bool used = control->KeyInput(0, modifiers, character, time += 10);
        EXPECT_TRUE(view->WaitIdle());
        return used;
    }
    Place Where() {
        varn::Selection c = view->GetCursor();
        return {c.cursor.line, c.cursor.column, c.anchor.line, c.anchor.column, c.kind};
    }
    int64_t FirstVisibleLine() {
        int64_t first = 0;
        // Only the first value is wanted, so the other three outputs are passed as null.
        view->GetVisibleArea(&first, nullptr, nullptr, nullptr);
        return first;
    }

    uint32_t time = 1000;
};

TEST_F(KeyInputTest, BriefHomeGoesToLineThenWindowThenDocumentStart) {
    UseBriefKeys();
    SetCursor(40, 7, 40, 7, kSelectNone);
    // Read before any key is pressed, since it is the line that the second Home must reach.
    const uint64_t top = uint64_t(FirstVisibleLine());
    ASSERT_GT(top, 0u);
    ASSERT_TRUE(Tap(kVkHome));
    EXPECT_EQ(Where(), (Place{40, 0, 40, 0, kSelectNone}));
    Tap(kVkEnd); // breaks the run of Home presses
    SetCursor(40, 7, 40, 7, kSelectNone);
    Tap(kVkHome);
    Tap(kVkHome);
    // The second press goes on to the first visible line, and the anchor moves with the cursor, so
    // nothing is selected.
    EXPECT_EQ(Where(), (Place{top, 0, top, 0, kSelectNone}));
    Tap(kVkEnd);
    SetCursor(40, 7, 40, 7, kSelectNone);
    Tap(kVkHome);
    Tap(kVkHome);
    Tap(kVkHome);
    EXPECT_EQ(Where(), (Place{0, 0, 0, 0, kSelectNone}));
}

TEST_F(KeyInputTest, PlainHomeGoesToTheLineStartEachTime) {
    SetCursor(40, 7, 40, 7, kSelectNone);
    // The second and third press carry the repeat bits here as well, but no plain Home binding
    // asks for them, so all three run the same command.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Tap(kVkHome));
        EXPECT_EQ(Where(), (Place{40, 0, 40, 0, kSelectNone})) << "press " << i + 1;
    }
}

TEST_F(KeyInputTest, CtrlCCopiesWithoutBriefKeys) {
    SetCursor(3, 2, 3, 2, kSelectNone);
    ASSERT_TRUE(Tap('C', C));
    // Copy without a selection selects the cursor line first.
    EXPECT_EQ(Where().kind, kSelectLines);
    // Rules out the Brief meaning of the same key, which scrolls and leaves the selection alone.
    EXPECT_TRUE(view->scrolls.empty());
}

TEST_F(KeyInputTest, CtrlCCentresTheCursorLineWithBriefKeys) {
    UseBriefKeys();
    SetCursor(3, 2, 3, 2, kSelectNone);
    ASSERT_TRUE(Tap('C', C));
    EXPECT_EQ(Where(), (Place{3, 2, 3, 2, kSelectNone}));
    // Must be an assertion that stops the test, because the next line reads element 0, which does
    // not exist if nothing was recorded.
    ASSERT_EQ(view->scrolls.size(), 1u);
    EXPECT_EQ(view->scrolls[0].lines, INT64_MIN + 2);
}

TEST_F(KeyInputTest, AltBackspaceUndoesWithoutBriefKeys) {
    const std::string before = Text();
    SetCursor(0, 0, 0, 0, kSelectNone);
    // Gives Undo something to take back. The check after it makes sure that the later match with
    // the old text is not just a sign that nothing was typed.
    ASSERT_TRUE(Type('x'));
    ASSERT_EQ(Text(), "x" + before);
    ASSERT_TRUE(Tap(kVkBack, A));
    EXPECT_EQ(Text(), before);
}

TEST_F(KeyInputTest, AltBackspaceDeletesTheWordWithBriefKeys) {
    UseBriefKeys();
    SetCursor(0, 0, 0, 0, kSelectNone);
    ASSERT_TRUE(Tap(kVkBack, A));
    // Only the first line is examined, since every other line still contains "line".
    std::string first = Text().substr(0, Text().find('\n'));
    EXPECT_EQ(first.find("line"), std::string::npos) << first;
    // Looks for the rest of the line anywhere in it, so the test does not fix whether the blank
    // after the deleted word goes too.
    EXPECT_NE(first.find("0 hello world"), std::string::npos) << first;
}

TEST_F(KeyInputTest, StickyCtrlThenCtrlOrPlainD) {
    // Ctrl+K, then Ctrl+D with Ctrl held: the sticky Ctrl doubles it, to the last line.
    SetCursor(10, 3, 10, 3, kSelectNone);
    // The Ctrl key's own press is sent as a keyboard would send it, to show that it does not
    // disturb the sticky state that follows.
    Press(kVkControl, C);
    ASSERT_TRUE(Tap('K', C));
    // Reading the flag is meaningful only because Tap has waited: the sticky command itself sets
    // it, after the key was decided.
    ASSERT_TRUE(control->Keys().stickyControl);
    ASSERT_TRUE(Tap('D', C));
    Release(kVkControl);
    EXPECT_EQ(Where(), (Place{59, 3, 59, 3, kSelectNone}));
    EXPECT_FALSE(control->Keys().stickyControl);

    // Ctrl+K, then D alone: Ctrl+D, a page down.
    SetCursor(10, 3, 10, 3, kSelectNone);
    Press(kVkControl, C);
    Tap('K', C);
    // Letting go of Ctrl must not use up the sticky flag, or the D that follows would be plain
    // typing and Tap would answer false.
    Release(kVkControl);
    ASSERT_TRUE(Tap('D'));
    EXPECT_EQ(Where(), (Place{10 + uint64_t(view->pageLines), 3, 10 + uint64_t(view->pageLines), 3,
                              kSelectNone}));
}

TEST_F(KeyInputTest, StickyCtrlThenDScrollsAPageWithBriefKeys) {
    UseBriefKeys();
    // Brief's Ctrl+D does not tell a held Ctrl from a sticky one, so both ways must scroll by one
    // page. In the plain set the same two sequences give different moves.
    for (bool held : {true, false}) {
        SetCursor(10, 3, 10, 3, kSelectNone);
        // The second round would otherwise still see the scroll recorded by the first and fail the
        // check for exactly one.
        view->scrolls.clear();
        Press(kVkControl, C);
        Tap('K', C);
        // Ctrl is released once in each round, either before D or after it, so no round hands a
        // held key on to the next.
        if (!held) Release(kVkControl);
        ASSERT_TRUE(Tap('D', held ? C : 0));
        if (held) Release(kVkControl);
        EXPECT_EQ(Where(), (Place{10, 3, 10, 3, kSelectNone})) << "held " << held;
        ASSERT_EQ(view->scrolls.size(), 1u) << "held " << held;
        EXPECT_EQ(view->scrolls[0].lines, view->pageLines);
    }
}

TEST_F(KeyInputTest, CtrlJThenAnArrowSelects) {
    SetCursor(5, 4, 5, 4, kSelectNone);
    Press(kVkControl, C);
    ASSERT_TRUE(Tap('J', C));
    Release(kVkControl);
    ASSERT_TRUE(Tap(kVkRight));
    // The sticky Shift acts like a held one: the cursor goes from column 4 to 5 and the anchor
    // stays at 4.
    EXPECT_EQ(Where(), (Place{5, 5, 5, 4, kSelectStream}));
    // Only that one key: the next arrow drops the selection (at its end).
    Tap(kVkRight);
    EXPECT_EQ(Where().kind, kSelectNone);
    Tap(kVkRight);
    // Column 6 and not 7: the arrow that dropped the selection left the cursor at column 5, and
    // only this last one moved it.
    EXPECT_EQ(Where(), (Place{5, 6, 5, 6, kSelectNone}));
}

TEST_F(KeyInputTest, ShiftTappedTwiceStartsAColumnSelection) {
    SetCursor(5, 4, 5, 4, kSelectNone);
    control->KeyInput(kVkShift, S, 0, 5000);
    control->KeyInput(kVkShift, S | kKeyReleased, 0, 5040);
    // 260 ms after the release at 5040, inside the limit. The times are given by hand because the
    // Press helper would advance only 10 ms at a time.
    control->KeyInput(kVkShift, S, 0, 5300);
    control->KeyInput(kVkShift, kKeyReleased, 0, 5350);
    // Direct KeyInput calls do not wait as Tap does, and the selection is started by a command
    // queued at the last release.
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Where(), (Place{5, 4, 5, 4, kSelectColumn}));
}

TEST_F(KeyInputTest, ShiftTappedTwiceMoreThan300msApartArmsNothing) {
    SetCursor(5, 4, 5, 4, kSelectNone);
    control->KeyInput(kVkShift, S, 0, 5000);
    control->KeyInput(kVkShift, S | kKeyReleased, 0, 5040);
    // Exactly 300 ms after the release at 5040, which is already too long.
    control->KeyInput(kVkShift, S, 0, 5340);
    EXPECT_FALSE(control->Keys().columnArmed);
    control->KeyInput(kVkShift, kKeyReleased, 0, 5400);
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Where(), (Place{5, 4, 5, 4, kSelectNone}));
    // With Shift held the arrow selects a stream, not a column.
    Press(kVkShift, S);
    Tap(kVkRight, S);
    Release(kVkShift);
    EXPECT_EQ(Where(), (Place{5, 5, 5, 4, kSelectStream}));
}

TEST_F(KeyInputTest, TypedCharactersInsertOrOverwriteByTheCaret) {
    SetCursor(0, 0, 0, 0, kSelectNone);
    const std::string before = Text();
    ASSERT_TRUE(Type('x'));
    EXPECT_EQ(Text(), "x" + before);
    // The caret shape kept by the view decides between inserting and overwriting, so changing it
    // is enough and no key has to be sent.
    view->caretShape = kCaretOverwrite;
    ASSERT_TRUE(Type('y'));
    // The 'y' takes the place of the first letter of the original line, hence substr(1), while the
    // 'x' inserted before it stays.
    EXPECT_EQ(Text(), "xy" + before.substr(1));
    EXPECT_EQ(Where(), (Place{0, 2, 0, 2, kSelectNone}));
}

TEST_F(KeyInputTest, CtrlOrAltAloneNeverTypesAltGrDoes) {
    SetCursor(0, 0, 0, 0, kSelectNone);
    const std::string before = Text();
    // An answer of false means that the control did not use the character. The text is compared as
    // well, after both attempts.
    EXPECT_FALSE(Type('q', A));
    EXPECT_FALSE(Type('q', C));
    EXPECT_EQ(Text(), before);
    EXPECT_TRUE(Type('@', kKeyAltGr));
    // Ctrl and Alt together are accepted like AltGr, so this character lands after the '@'.
    EXPECT_TRUE(Type('#', C | A));
    EXPECT_EQ(Text(), "@#" + before);
    // A key without a binding is not used: its character follows as a typed character.
    EXPECT_FALSE(Tap('Q'));
}

TEST_F(KeyInputTest, EscapeShowsTheMenuHintWhenTheBarIsHidden) {
    // The hint is for a view whose menu bar is hidden. With the bar shown, Escape gives no
    // notification.
    view->hasMenuBar = false;
    ASSERT_TRUE(Tap(kVkEscape));
    ASSERT_EQ(view->notifications.size(), 1u);
    // The keys named are those bound to QueryMainMenu in the plain set, F1 and Ctrl+].
    EXPECT_EQ(view->notifications[0], "Press F1 or Ctrl+] to display menu.");
    // Not with a modifier, and not while there is a selection.
    Tap(kVkEscape, S);
    // With something selected Escape has a selection to clear, so the hint stays away for that
    // press and the count remains at one.
    SetCursor(2, 5, 2, 1, kSelectStream);
    Tap(kVkEscape);
    EXPECT_EQ(view->notifications.size(), 1u);
    // Escape also unselected; now Ctrl+backslash shows it too.
    EXPECT_EQ(Where().kind, kSelectNone);
    Tap(kVkOem5, C);
    EXPECT_EQ(view->notifications.size(), 2u);
}

TEST_F(KeyInputTest, MenuHintWithBriefKeysAndWithTheBarShown) {
    UseBriefKeys();
    view->hasMenuBar = false;
    Tap(kVkEscape);
    ASSERT_EQ(view->notifications.size(), 1u);
    // The Brief set adds Alt+H as a key for the main menu, and it is named before the two plain
    // ones.
    EXPECT_EQ(view->notifications[0], "Press Alt+H or F1 or Ctrl+] to display menu.");
    view->hasMenuBar = true;
    Tap(kVkEscape);
    // The count is still one, so the second Escape, sent with the bar visible, added nothing.
    EXPECT_EQ(view->notifications.size(), 1u);
}

TEST_F(KeyInputTest, MenuTextsThroughTheControl) {
    char buffer[60];
    // No key set is passed here, unlike in the free function: the control applies its own
    // BriefKeys setting.
    control->FormatMenuItem("&Undo", FindCommand("Undo"), false, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "&Undo\tCtrl+Z");
    UseBriefKeys();
    // Runs on the control that UseBriefKeys has just made, and the same item now lists the Brief
    // key first.
    control->FormatMenuItem("&Undo", FindCommand("Undo"), false, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "&Undo\tAlt+U|Ctrl+Z");
}

} // namespace
} // namespace varn
