// The view interface: VIEW, what documents, the command control and the command handlers may
// ask of the window showing a document; SOURCEMONITOR, through which a document reports changes
// of its text to the views showing it; and the selection kinds, caret shapes and question
// answers they share. Holds no window-system code; the window layer (ui/winview3) implements it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "view/textpos.h"

namespace varn {

class SOURCE;
class CONFIG_SWITCH;
class CONFIG_SECTION;
class COMMANDCONTROL;

// Observer of one document. A document's observers form a singly linked list through
// nextMonitor (newest first); the document does not own them.
class SOURCEMONITOR {
  public:
    // slot 0: called after every change of the document's text. inserted is true after an
    // insertion and false after a deletion; lastLine is firstLine plus the line feeds changed.
    virtual void TextChanged(SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                             uint64_t firstLine, uint64_t lastLine) = 0;

    SOURCEMONITOR* nextMonitor = nullptr;

  protected:
    ~SOURCEMONITOR() = default;
};

// "Keep the stored value" in the fields of the selection SetCursor is given.
inline constexpr uint64_t kKeepPosition = ~uint64_t{0};
inline constexpr uint32_t kKeepKind = ~uint32_t{0};

// Caret shapes: a narrow bar while inserting, a block while overwriting.
inline constexpr int32_t kCaretInsert = 1;
inline constexpr int32_t kCaretOverwrite = 2;

// Answers of AskQuestion, and the default button it is asked with.
inline constexpr int32_t kAnswerNone = 0;   // no message dialog
inline constexpr int32_t kAnswerCancel = 1; // Cancel, or the dialog closed
inline constexpr int32_t kAnswerYes = 2;    // Yes (OK for a plain message)
inline constexpr int32_t kAnswerNo = 3;
inline constexpr uint32_t kDefaultCancel = 1;
inline constexpr uint32_t kDefaultYes = 2;
inline constexpr uint32_t kDefaultNo = 3;

// The view as documents, the command control and command handlers see it. The operations are
// declared in slot order. Operations that touch the window run on the user-interface thread;
// called from another thread they hand themselves over and wait for the result.
class VIEW {
  public:
    virtual void Retain() = 0;  // slot 0
    virtual void Release() = 0; // slot 1

    // slot 2: marks the view closing and destroys its window (or tears it down at once when
    // it has none).
    virtual void Close() = 0;

    // slot 3: the current document's interface of that name ("TEXTSTREAM"), or the document
    // itself for "SOURCE"; retained for the caller. None without a current document.
    virtual void* QueryInterface(const char* name) = 0;

    // slot 4: passes the names to the command control, which queues them for opening;
    // nothing while closing or for a count of 0.
    virtual void OpenFiles(const char* const* names, uint32_t count) = 0;

    // slot 5: shows the document in a new ring entry behind the current one and makes it
    // current; the view takes its own reference. Answers true on success.
    virtual bool AddSource(SOURCE* source) = 0;

    // slot 6: drops the current entry; the one after it becomes current (none when alone).
    virtual void CloseSource() = 0;
    // slots 7, 8: the entry before or after the current one becomes current.
    virtual void SelectPreviousSource() = 0;
    virtual void SelectNextSource() = 0;

    // slot 9: makes the open document of that name current (a non-empty name is made a full
    // path first, names compare without regard to case; an empty name finds an unnamed
    // document). Answers false when nothing matches.
    virtual bool SelectSourceByName(const char* name) = 0;

    // slot 10: rebuilds the title and repaints everything; from another thread it does not
    // wait.
    virtual void Refresh() = 0;

    // slot 11: the document after the given one in the ring, none when no entry holds it.
    virtual SOURCE* SourceAfter(SOURCE* source) = 0;

    // slot 12: rows moved by a page (at least 1).
    virtual int32_t PageLines() = 0;

    // slots 13, 14: kCaretInsert or kCaretOverwrite.
    virtual void SetCaretShape(int32_t shape) = 0;
    virtual int32_t GetCaretShape() = 0;

    // slot 15: moves the cursor and the selection's anchor and sets the kind. A line or column
    // of kKeepPosition, or a kind of kKeepKind, keeps the stored value. follow scrolls the
    // window by as many rows as the cursor moved, so the cursor keeps its row on the screen.
    virtual void SetCursor(const Selection& selection, bool follow) = 0;

    // slot 16: the cursor, the anchor and the selection kind; all zero without a current
    // document.
    virtual Selection GetCursor() = 0;

    // slot 17: the first and last fully visible line and column; any pointer may be none.
    virtual void GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                                int64_t* lastColumn) = 0;

    // slot 18: scrolls by rows and columns, or to the special positions (the largest value
    // scrolls to the end, the smallest to the start; on the line axis the largest - 1 puts
    // the cursor line at the top, the smallest + 1 at the bottom, the smallest + 2 centres).
    virtual void Scroll(int64_t lines, int64_t columns) = 0;
    // slots 19 to 21.
    virtual void ScrollCursorTop() = 0;
    virtual void ScrollCursorCenter() = 0;
    virtual void ScrollCursorBottom() = 0;

    // slots 22 and 23 (the same operation): the message dialog with an OK button. From
    // another thread it waits until the message is dismissed.
    virtual void ShowMessage(const char* title, const char* text) = 0;
    virtual void ShowMessageAgain(const char* title, const char* text) = 0;

    // slot 24: asks a question with Yes, No and Cancel, the given button the default one
    // (kDefaultYes, kDefaultNo, kDefaultCancel), and waits for the answer (kAnswerYes,
    // kAnswerNo, kAnswerCancel); kAnswerNone without a message dialog.
    virtual int32_t AskQuestion(const char* title, const char* text, uint32_t buttons) = 0;

    // slot 25: the system Open dialog; the names chosen arrive later as OpenFile commands.
    virtual void QueryOpenFile() = 0;
    // slot 26: the system Save As dialog over the name in the buffer; answers 2 when a name
    // was chosen (it is then in the buffer, terminated), 1 when the dialog was cancelled and
    // 0 when it could not be shown.
    virtual int32_t QuerySaveAsFile(char* name, size_t size) = 0;

    // slot 27: opens the Find dialog (or brings it forward) with these texts and flags.
    virtual bool QuerySearch(const char* searchText, const char* replaceText, uint32_t flags) = 0;
    // slot 28: opens the Goto Line dialog offering that line.
    virtual bool QueryGoto(uint64_t line) = 0;

    // slot 29: the transient notification.
    virtual void ShowNotification(const char* text) = 0;

    // slot 30: asks the running command to stop (Cancel on the view's reporter).
    virtual void Abort() = 0;

    // slot 31: the number of commands queued or running; at 0 the dirty rows are repainted.
    virtual void SetPendingCount(uint64_t count) = 0;

    // slot 32: the configuration the view was made with (not retained for the caller).
    virtual CONFIG_SWITCH* GetConfig() = 0;

    // slot 33: the full menu as a popup; slot 34: whether the menu bar is shown; slot 35: the
    // About box.
    virtual void QueryMainMenu() = 0;
    virtual bool HasMenuBar() = 0;
    virtual void QueryAbout() = 0;

  protected:
    ~VIEW() = default;
};

} // namespace varn
