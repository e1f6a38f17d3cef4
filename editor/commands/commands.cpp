// The command table: the 158 records with their flags and handlers, the ids assigned by name,
// and the handlers too small for a file of their own (scrolling, dialogs, sticky modifiers, the
// quick macro). The other handlers live in motion, editing, clipboard, search and filecommands.
#include "commands/commands.h"

#include <cstring>
#include <strings.h>

#include "commands/commandcontrol.h"
#include "commands/handlers.h"
#include "commands/macro.h"
#include "view/view.h"

namespace varn {

namespace {

using namespace handlers;

// ---- Scrolling, dialogs, modifiers, macro ---------------------------------------------------
template <int64_t Lines, int64_t Columns>
void ScrollBy(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    // The template arguments go straight to the view, lines first and columns second, negative
    // meaning up or left: ScrollUp is <-1, 0> and ScrollLeft is <0, -10>. ScrollHome and ScrollEnd
    // send kMoveToStart and kMoveToEnd through the same line parameter as ordinary counts, so a
    // line count used here must not equal one of those two codes.
    control->view->Scroll(Lines, Columns);
}

// Moves by one page as the view measures it at the time of the call. PageLines is converted to
// int64_t before the multiplication so that Sign -1 gives a true negative count: with a page of 40
// lines, ScrollPage<-1> scrolls by -40.
template <int Sign> void ScrollPage(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->Scroll(Sign * int64_t(control->view->PageLines()), 0);
}

// This and the handlers like it only adapt a view method to the signature the table needs; the
// stream and the arguments are left unnamed because they are not used.
void DoScrollCursorTop(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorTop();
}
void DoScrollCursorCenter(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorCenter();
}
void DoScrollCursorBottom(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->ScrollCursorBottom();
}

// Hands the view the control's lastGotoLine. That field starts as all ones, so this is the value
// the view receives until something stores a line there.
void DoQueryGoto(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryGoto(control->lastGotoLine);
}
void DoQueryAbout(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryAbout();
}
void DoQueryMainMenu(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryMainMenu();
}

// Bits private to this file, joined with | into the single template argument of Sticky. They are
// not the kKey modifier bits that the key and mouse input use.
enum StickyBits : unsigned { kStickyShift = 1, kStickyControl = 2, kStickyAlt = 4 };

// Unpacks the bits into the three flags of ArmStickyModifiers, in the order shift, control, alt:
// kStickyControl | kStickyAlt is 6 and gives false, true, true. The table marks these commands
// kNow because the modifiers are meant for the very next key; from the queue they could be armed
// after that key was already decided.
template <unsigned Bits> void Sticky(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->ArmStickyModifiers((Bits & kStickyShift) != 0, (Bits & kStickyControl) != 0,
                                (Bits & kStickyAlt) != 0);
}

// The table queues this command, so a recording starts or stops only after the commands queued
// ahead of it have had their turn, and its flags keep the toggle itself out of the macro.
void DoQuickMacroRecord(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    QuickMacroRecord(control);
}
void DoQuickMacroPlay(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    QuickMacroPlay(control);
}
// Marked kNow in the table, since a queued abort would wait behind the very command it is to stop.
// The view's Abort comes first because DropStaleCancel acts on a cancel that is already pending.
// While a command is running the cancel is left in place for that command to notice.
void DoAbort(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->Abort();
    // With no command running the cancel is for what is queued and for a recording: drop
    // them now, so the title loses " REC" at once and the next record key starts afresh
    // instead of stopping a recording that was already lost.
    if (!control->IsRunning()) control->DropStaleCancel();
}

// ---- The table ------------------------------------------------------------------------------

constexpr uint8_t kNone = 0;
// ExecuteCommand runs such a command at once in the caller instead of queueing it. The flag does
// not include kEndsStickySelect, so scrolling or opening a dialog leaves a sticky selection as it
// is.
constexpr uint8_t kNow = kImmediate;
// The usual flags of a queued command without arguments. Records with kNone are queued too but
// leave the sticky mode alone; the selecting moves without arguments use it.
constexpr uint8_t kEnds = kEndsStickySelect;
// Used by the four Select...Sticky records. They share their handlers with the plain Select...
// commands, so this flag alone makes the difference between the two.
constexpr uint8_t kStarts = kStartsStickySelect;
constexpr uint8_t kArgsEnds = kTakesArguments | kEndsStickySelect;
// For OpenFileInternal, which takes its name as an argument, stays out of a recorded macro and
// does not end a sticky selection.
constexpr uint8_t kArgsUnrecorded = kTakesArguments | kNotRecorded;
constexpr uint8_t kUnrecordedEnds = kNotRecorded | kEndsStickySelect;

// Short names for the selection mode of a move, passed as a template argument. kStream and kColumn
// are modes of a move and not the kinds kSelectStream and kSelectColumn that SelectKind takes.
constexpr uint32_t kDrop = kMoveDropSelection;
constexpr uint32_t kStream = kMoveSelectStream;
constexpr uint32_t kColumn = kMoveSelectColumn;
// Added to one of the three modes above with |, as in kDrop | kLock.
constexpr uint32_t kLock = kMoveLock;

// Each record gives name, flags, id and handler; the id stays 0 until AssignCommandIds fills it
// in. The order here is free, but names must differ by more than case, since FindCommand returns
// just one match. kCommandCount must equal the number of records: a larger count would leave
// nameless records at the end for the sort to compare. In EngineMove the line step comes before
// the column step, so <-1, 0, kStream> extends the selection one line up.
CommandRecord gTable[kCommandCount] = {
    {"QueryClose", kEnds, 0, DoQueryClose},
    {"QueryOpenFile", kNow, 0, DoQueryOpenFile},
    {"QueryCloseFile", kEnds, 0, DoQueryCloseFile},
    {"QuerySaveFile", kEnds, 0, DoQuerySaveFile},
    {"QuerySaveAsFile", kEnds, 0, DoQuerySaveAsFile},
    {"QuerySaveAndCloseFile", kEnds, 0, DoQuerySaveAndCloseFile},
    {"OpenFile", kEnds, 0, DoOpenFile},
    {"OpenFileInternal", kArgsUnrecorded, 0, DoOpenFileInternal},
    {"SaveFile", kEnds, 0, DoSaveFile},
    {"CloseFile", kEnds, 0, DoCloseFile},
    {"DiscardFile", kEnds, 0, DoDiscardFile},
    {"NextFile", kEnds, 0, DoNextFile},
    {"PreviousFile", kEnds, 0, DoPreviousFile},
    {"SelectFile", kEnds, 0, DoSelectFile},
    {"Insert", kArgsEnds, 0, DoInsert},
    {"Overwrite", kArgsEnds, 0, DoOverwrite},
    {"Delete", kEnds, 0, DoDelete},
    {"Backspace", kEnds, 0, DoBackspace},
    {"DeleteLine", kEnds, 0, DoDeleteLine},
    {"DeleteWord", kEnds, 0, DoDeleteWord},
    {"BackspaceWord", kEnds, 0, DoBackspaceWord},
    {"DeleteStartOfLine", kEnds, 0, DoDeleteStartOfLine},
    {"DeleteEndOfLine", kEnds, 0, DoDeleteEndOfLine},
    {"NewLine", kEnds, 0, DoNewLine},
    {"SplitLine", kEnds, 0, DoSplitLine},
    {"Indent", kEnds, 0, DoIndent},
    {"Unindent", kEnds, 0, DoUnindent},
    {"Undo", kEnds, 0, UndoRedo<false>},
    {"Redo", kEnds, 0, UndoRedo<true>},
    {"MoveRel", kArgsEnds, 0, RelativeMove<kDrop>},
    {"MoveRelLock", kArgsEnds, 0, RelativeMove<kDrop | kLock>},
    {"MoveAbs", kArgsEnds, 0, AbsoluteMove<kDrop>},
    {"MoveAbsLock", kArgsEnds, 0, AbsoluteMove<kDrop | kLock>},
    {"MoveUp", kEnds, 0, DoMoveUp},
    {"MoveDown", kEnds, 0, DoMoveDown},
    {"MoveLeft", kEnds, 0, DoMoveLeft},
    {"MoveRight", kEnds, 0, DoMoveRight},
    {"MoveHome", kEnds, 0, EngineMove<0, kMoveToStart, kDrop>},
    {"MoveEnd", kEnds, 0, EngineMove<0, kMoveToEnd, kDrop>},
    {"MovePageUp", kEnds, 0, PageMove<-1, kDrop>},
    {"MovePageDown", kEnds, 0, PageMove<+1, kDrop>},
    {"MoveTop", kEnds, 0, EngineMove<kMoveToStart, 0, kDrop>},
    {"MoveBottom", kEnds, 0, EngineMove<kMoveToEnd, 0, kDrop>},
    {"MoveWordLeft", kEnds, 0, EngineMove<0, kMoveColumnBack, kDrop>},
    {"MoveWordRight", kEnds, 0, EngineMove<0, kMoveColumnForward, kDrop>},
    {"MoveColumnUp", kEnds, 0, EngineMove<kMoveColumnBack, 0, kDrop | kLock>},
    {"MoveColumnDown", kEnds, 0, EngineMove<kMoveColumnForward, 0, kDrop | kLock>},
    {"MovePageLeft", kEnds, 0, EngineMove<0, kMoveWindowStart, kDrop>},
    {"MovePageRight", kEnds, 0, EngineMove<0, kMoveWindowEnd, kDrop>},
    {"MovePageTop", kEnds, 0, EngineMove<kMoveWindowStart, 0, kDrop>},
    {"MovePageBottom", kEnds, 0, EngineMove<kMoveWindowEnd, 0, kDrop>},
    {"MovePageHome", kEnds, 0, EngineMove<kMoveWindowStart, kMoveToStart, kDrop>},
    {"MovePageEnd", kEnds, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kDrop>},
    {"MoveTopHome", kEnds, 0, EngineMove<kMoveToStart, kMoveToStart, kDrop>},
    {"MoveBottomEnd", kEnds, 0, EngineMove<kMoveToEnd, kMoveToEnd, kDrop>},
    {"SelectStream", kEnds, 0, SelectKind<kSelectStream>},
    {"SelectColumn", kEnds, 0, SelectKind<kSelectColumn>},
    {"SelectLine", kEnds, 0, SelectKind<kSelectLines>},
    {"SelectWord", kEnds, 0, SelectKind<kSelectWord>},
    {"SelectStreamSticky", kStarts, 0, SelectKind<kSelectStream>},
    {"SelectColumnSticky", kStarts, 0, SelectKind<kSelectColumn>},
    {"SelectLineSticky", kStarts, 0, SelectKind<kSelectLines>},
    {"SelectWordSticky", kStarts, 0, SelectKind<kSelectWord>},
    {"SelectAll", kEnds, 0, DoSelectAll},
    {"Unselect", kEnds, 0, DoUnselect},
    {"MoveSelectRel", kArgsEnds, 0, RelativeMove<kStream>},
    {"MoveSelectRelLock", kArgsEnds, 0, RelativeMove<kStream | kLock>},
    {"MoveSelectAbs", kArgsEnds, 0, AbsoluteMove<kStream>},
    {"MoveSelectAbsLock", kArgsEnds, 0, AbsoluteMove<kStream | kLock>},
    {"MoveAltSelectRel", kArgsEnds, 0, RelativeMove<kColumn>},
    {"MoveAltSelectRelLock", kArgsEnds, 0, RelativeMove<kColumn | kLock>},
    {"MoveAltSelectAbs", kArgsEnds, 0, AbsoluteMove<kColumn>},
    {"MoveAltSelectAbsLock", kArgsEnds, 0, AbsoluteMove<kColumn | kLock>},
    {"MoveSelectUp", kNone, 0, EngineMove<-1, 0, kStream>},
    {"MoveSelectDown", kNone, 0, EngineMove<1, 0, kStream>},
    {"MoveSelectLeft", kNone, 0, EngineMove<0, -1, kStream>},
    {"MoveSelectRight", kNone, 0, EngineMove<0, 1, kStream>},
    {"MoveSelectHome", kNone, 0, EngineMove<0, kMoveToStart, kStream>},
    {"MoveSelectEnd", kNone, 0, EngineMove<0, kMoveToEnd, kStream>},
    {"MoveSelectPageUp", kNone, 0, PageMove<-1, kStream>},
    {"MoveSelectPageDown", kNone, 0, PageMove<+1, kStream>},
    {"MoveSelectTop", kNone, 0, EngineMove<kMoveToStart, 0, kStream>},
    {"MoveSelectBottom", kNone, 0, EngineMove<kMoveToEnd, 0, kStream>},
    {"MoveSelectWordLeft", kNone, 0, EngineMove<0, kMoveColumnBack, kStream>},
    {"MoveSelectWordRight", kNone, 0, EngineMove<0, kMoveColumnForward, kStream>},
    {"MoveSelectColumnUp", kNone, 0, EngineMove<kMoveColumnBack, 0, kStream | kLock>},
    {"MoveSelectColumnDown", kNone, 0, EngineMove<kMoveColumnForward, 0, kStream | kLock>},
    {"MoveSelectPageLeft", kNone, 0, EngineMove<0, kMoveWindowStart, kStream>},
    {"MoveSelectPageRight", kNone, 0, EngineMove<0, kMoveWindowEnd, kStream>},
    {"MoveSelectPageTop", kNone, 0, EngineMove<kMoveWindowStart, 0, kStream>},
    {"MoveSelectPageBottom", kNone, 0, EngineMove<kMoveWindowEnd, 0, kStream>},
    {"MoveSelectPageHome", kNone, 0, EngineMove<kMoveWindowStart, kMoveToStart, kStream>},
    {"MoveSelectPageEnd", kNone, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kStream>},
    {"MoveSelectTopHome", kNone, 0, EngineMove<kMoveToStart, kMoveToStart, kStream>},
    {"MoveSelectBottomEnd", kNone, 0, EngineMove<kMoveToEnd, kMoveToEnd, kStream>},
    {"MoveAltSelectUp", kNone, 0, EngineMove<-1, 0, kColumn>},
    {"MoveAltSelectDown", kNone, 0, EngineMove<1, 0, kColumn>},
    {"MoveAltSelectLeft", kNone, 0, EngineMove<0, -1, kColumn>},
    {"MoveAltSelectRight", kNone, 0, EngineMove<0, 1, kColumn>},
    {"MoveAltSelectHome", kNone, 0, EngineMove<0, kMoveToStart, kColumn>},
    {"MoveAltSelectEnd", kNone, 0, EngineMove<0, kMoveToEnd, kColumn>},
    {"MoveAltSelectPageUp", kNone, 0, PageMove<-1, kColumn>},
    {"MoveAltSelectPageDown", kNone, 0, PageMove<+1, kColumn>},
    {"MoveAltSelectTop", kNone, 0, EngineMove<kMoveToStart, 0, kColumn>},
    {"MoveAltSelectBottom", kNone, 0, EngineMove<kMoveToEnd, 0, kColumn>},
    {"MoveAltSelectWordLeft", kNone, 0, EngineMove<0, kMoveColumnBack, kColumn>},
    {"MoveAltSelectWordRight", kNone, 0, EngineMove<0, kMoveColumnForward, kColumn>},
    {"MoveAltSelectColumnUp", kNone, 0, EngineMove<kMoveColumnBack, 0, kColumn | kLock>},
    {"MoveAltSelectColumnDown", kNone, 0, EngineMove<kMoveColumnForward, 0, kColumn | kLock>},
    {"MoveAltSelectPageLeft", kNone, 0, EngineMove<0, kMoveWindowStart, kColumn>},
    {"MoveAltSelectPageRight", kNone, 0, EngineMove<0, kMoveWindowEnd, kColumn>},
    {"MoveAltSelectPageTop", kNone, 0, EngineMove<kMoveWindowStart, 0, kColumn>},
    {"MoveAltSelectPageBottom", kNone, 0, EngineMove<kMoveWindowEnd, 0, kColumn>},
    {"MoveAltSelectPageHome", kNone, 0, EngineMove<kMoveWindowStart, kMoveToStart, kColumn>},
    {"MoveAltSelectPageEnd", kNone, 0, EngineMove<kMoveWindowEnd, kMoveToEnd, kColumn>},
    {"MoveAltSelectTopHome", kNone, 0, EngineMove<kMoveToStart, kMoveToStart, kColumn>},
    {"MoveAltSelectBottomEnd", kNone, 0, EngineMove<kMoveToEnd, kMoveToEnd, kColumn>},
    {"QuerySearch", kNow, 0, DoQuerySearch},
    {"Search", kEnds, 0, DoSearch},
    {"SearchReverse", kEnds, 0, DoSearchReverse},
    {"Replace", kEnds, 0, DoReplace},
    {"ReplaceSearch", kEnds, 0, DoReplaceSearch},
    {"ReplaceSearchReverse", kEnds, 0, DoReplaceSearchReverse},
    {"ReplaceAll", kEnds, 0, DoReplaceAll},
    {"ToggleSearchIgnoreCase", kEnds, 0, DoToggleSearchIgnoreCase},
    {"Cut", kEnds, 0, CutCommand<false>},
    {"CutAppend", kEnds, 0, CutCommand<true>},
    {"Copy", kEnds, 0, CopyCommand<false>},
    {"CopyAppend", kEnds, 0, CopyCommand<true>},
    {"Clip", kArgsEnds, 0, DoClip},
    {"Paste", kEnds, 0, DoPaste},
    {"ToggleInsert", kNow, 0, DoToggleInsert},
    {"StickyControl", kNow, 0, Sticky<kStickyControl>},
    {"StickyControlAlt", kNow, 0, Sticky<kStickyControl | kStickyAlt>},
    {"StickyControlShift", kNow, 0, Sticky<kStickyControl | kStickyShift>},
    {"StickyControlAltShift", kNow, 0, Sticky<kStickyControl | kStickyAlt | kStickyShift>},
    {"StickyAlt", kNow, 0, Sticky<kStickyAlt>},
    {"StickyAltShift", kNow, 0, Sticky<kStickyAlt | kStickyShift>},
    {"StickyShift", kNow, 0, Sticky<kStickyShift>},
    {"ScrollUp", kNow, 0, ScrollBy<-1, 0>},
    {"ScrollDown", kNow, 0, ScrollBy<1, 0>},
    {"ScrollLeft", kNow, 0, ScrollBy<0, -10>},
    {"ScrollRight", kNow, 0, ScrollBy<0, 10>},
    {"ScrollHome", kNow, 0, ScrollBy<kMoveToStart, 0>},
    {"ScrollEnd", kNow, 0, ScrollBy<kMoveToEnd, 0>},
    {"ScrollPageUp", kNow, 0, ScrollPage<-1>},
    {"ScrollPageDown", kNow, 0, ScrollPage<+1>},
    {"ScrollCursorTop", kNow, 0, DoScrollCursorTop},
    {"ScrollCursorCenter", kNow, 0, DoScrollCursorCenter},
    {"ScrollCursorBottom", kNow, 0, DoScrollCursorBottom},
    {"QueryGoto", kNow, 0, DoQueryGoto},
    {"QueryAbout", kNow, 0, DoQueryAbout},
    {"QueryMainMenu", kNow, 0, DoQueryMainMenu},
    {"QuickMacroRecord", kUnrecordedEnds, 0, DoQuickMacroRecord},
    {"QuickMacroPlay", kNow, 0, DoQuickMacroPlay},
    {"Abort", kNow, 0, DoAbort},
    {"OpenDefaultConfig", kEnds, 0, DoOpenDefaultConfig},
    {"OpenUserConfig", kEnds, 0, DoOpenUserConfig},
};

// The records in case-insensitive name order, once the ids are assigned.
CommandRecord* gByName[kCommandCount];
// Set once gByName is sorted and the ids are written; until then gByName holds nothing to search.
bool gIdsAssigned = false;

} // namespace

// Gives out the records themselves, in table order and writable. Their ids read 0 until
// AssignCommandIds has run, and a name changed after that would break the order FindCommand
// searches by.
CommandRecord* CommandTable() {
    return gTable;
}

// Sorts pointers and not records, so gTable keeps its order and the address of a record stays
// valid. An id is the place of the name in the sorted list, counted from 1: Abort gets 1,
// Backspace 2, BackspaceWord 3, Clip 4. Adding or renaming a command can therefore shift other
// ids; a new Bookmark would take 4 and push Clip to 5. Code that keeps a command beyond one build
// should keep its name.
void AssignCommandIds() {
    // Both lookups below call this function, so they need no set-up beforehand; after the first
    // call it costs one test.
    if (gIdsAssigned) return;
    for (uint32_t i = 0; i < kCommandCount; ++i)
        gByName[i] = &gTable[i];
    // An exchange sort: equal names would keep their table order.
    for (uint32_t i = 0; i + 1 < kCommandCount; ++i)
        for (uint32_t j = i + 1; j < kCommandCount; ++j)
            if (strcasecmp(gByName[j]->name, gByName[i]->name) < 0) {
                // After the inner loop has finished for i, slot i holds the smallest name of those
                // from i on. With 158 records that makes 12403 comparisons, done a single time.
                CommandRecord* t = gByName[i];
                gByName[i] = gByName[j];
                gByName[j] = t;
            }
    // Starting at 1 keeps 0 free to mean no command. The id is eight bits wide, so the table can
    // hold at most 255 records before ids would wrap and repeat.
    for (uint32_t i = 0; i < kCommandCount; ++i)
        gByName[i]->id = uint8_t(i + 1);
    // Set last, after the ids are complete, because a true flag makes later calls return without
    // looking at them.
    gIdsAssigned = true;
}

// Finds a command by its name regardless of case, or answers none for an unknown name. The binary
// search must use the same comparison as the sort, strcasecmp, or it could turn the wrong way and
// miss a name that exists.
const CommandRecord* FindCommand(const char* name) {
    if (!name) return nullptr;
    AssignCommandIds();
    // The match, if there is one, lies in the slots from low up to but not including high.
    uint32_t low = 0, high = kCommandCount;
    while (low < high) {
        // With 158 names the first probe is slot 79, and a lookup takes at most 8 probes: Abort is
        // reached through 79, 39, 19, 9, 4, 2, 1 and 0.
        uint32_t middle = (low + high) / 2;
        int order = strcasecmp(name, gByName[middle]->name);
        if (order == 0) return gByName[middle];
        // Each branch leaves the probed slot out of the range, so the range shrinks on every pass
        // and the loop ends even when the name is not there.
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The reverse of the id assignment, for callers such as the menu that carry only a number.
const CommandRecord* CommandById(uint32_t id) {
    // Rejects 0, which no command gets, and numbers past the table, so the index below stays
    // within gByName.
    if (id == 0 || id > kCommandCount) return nullptr;
    // Needed before the read, since the slots of gByName are null until the first assignment.
    AssignCommandIds();
    return gByName[id - 1];
}

} // namespace varn
