// WINVIEW, the only VIEW (view/view.h): one top-level window showing one document at a time
// out of a ring of open documents. Its concerns have types of their own that it owns (the ring,
// the viewport, mouse tracking, the dialogs, the placement); defined in winview3.cpp, used by
// the window shell (window.cpp), painting (paint.cpp), the menu bar and the dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/commandcontrol.h"
#include "files/files.h"
#include "platform/ui.h"
#include "ui/documentring.h"
#include "ui/mousetrack.h"
#include "ui/placement.h"
#include "ui/viewdialogs.h"
#include "ui/viewport.h"
#include "view/view.h"
#include "view/viewmodel.h"

namespace varn {

class SOURCE;
class CONFIG_SWITCH;
class CONFIG_SECTION;
class COMMANDCONTROL;

// ---- WINVIEW ----

class WINVIEWDIALOG; // the view's dialogs (dialogs.cpp)

// Sends a view's scroll-bar changes to its window. While held, the changes wait (the latest
// values per bar) until Release sends them: a command's bars then repaint in the same paint as
// its rows, instead of in a paint of their own a moment earlier.
class WINDOWSCROLLBARS final : public SCROLLBAROUTPUT {
  public:
    void SetBar(int32_t bar, int64_t max, int64_t page, int64_t position) override;
    void SetBarPosition(int32_t bar, int64_t position) override;
    void HideBar(int32_t bar) override;
    void Hold() { held = 1; }
    void Release();
    ui::Window window = ui::Window::None;

  private:
    void Send(int32_t bar, const ui::ScrollInfo& info);
    uint8_t held = 0;
    ui::ScrollInfo pending[2] = {{0}, {0}}; // mask 0: nothing waits
};

// The view: one top-level window showing one document of its ring at a time. Every field is
// read and written on the user-interface thread with the global lock held; the command thread
// reaches the view through the VIEW operations, which hand themselves over to that thread and
// wait. The window shell, painting and the dialogs use the public members and the concerns'
// own operations.
class WINVIEW final : public VIEW, public SOURCEMONITOR {
  public:
    // ---- VIEW, in slot order ----
    void Retain() override;
    void Release() override;
    void Close() override;
    void* QueryInterface(const char* name) override;
    void OpenFiles(const char* const* names, uint32_t count) override;
    bool AddSource(SOURCE* source) override;
    void CloseSource() override;
    void SelectPreviousSource() override;
    void SelectNextSource() override;
    bool SelectSourceByName(const char* name) override;
    void Refresh() override;
    SOURCE* SourceAfter(SOURCE* source) override;
    int32_t PageLines() override;
    void SetCaretShape(int32_t shape) override;
    int32_t GetCaretShape() override;
    void SetCursor(const Selection& selection, bool follow) override;
    Selection GetCursor() override;
    void GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                        int64_t* lastColumn) override;
    void Scroll(int64_t lines, int64_t columns) override;
    void ScrollCursorTop() override;
    void ScrollCursorCenter() override;
    void ScrollCursorBottom() override;
    void ShowMessage(const char* title, const char* text) override;
    void ShowMessageAgain(const char* title, const char* text) override;
    int32_t AskQuestion(const char* title, const char* text, uint32_t buttons) override;
    void QueryOpenFile() override;
    int32_t QuerySaveAsFile(char* name, size_t size) override;
    bool QuerySearch(const char* searchText, const char* replaceText, uint32_t flags) override;
    bool QueryGoto(uint64_t line) override;
    void ShowNotification(const char* text) override;
    void Abort() override;
    void SetPendingCount(uint64_t count) override;
    CONFIG_SWITCH* GetConfig() override;
    void QueryMainMenu() override;
    bool HasMenuBar() override;
    void QueryAbout() override;

    // ---- SOURCEMONITOR ----
    void TextChanged(SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                     uint64_t firstLine, uint64_t lastLine) override;

    // ---- For the window shell, painting and the dialogs (user-interface thread) ----

    // Makes entry current (none allowed), keeping the old entry's scroll positions.
    void ShowEntry(DocumentEntry* entry);
    // Re-reads the client size and the Find dialog's margins and sets both bars' ranges;
    // answers whether a scroll position changed (which calls for InvalidateAll).
    bool UpdateScrollRanges();
    // Scrolls, onto whole cells, as far as it takes to show the cursor; answers whether a
    // position changed (the caller repaints).
    bool KeepCursorInView();
    // Scrolls from now to want, each bar onto whole cells; answers whether a position changed.
    bool ScrollToCells(const ScrollPositions& now, const ScrollPositions& want);
    // Marks the whole view, places the caret and repaints.
    void InvalidateAll();
    // After the scroll positions changed: moves the pixels that stay visible, places the caret
    // and repaints what the move uncovered and the marked rows.
    void RepaintScrolled();
    // Turns the rows marked since the last time into invalidated bands of the client area,
    // after moving the window's pixels by as far as the view scrolled since the last flush (a
    // move too large, or one while panning, repaints the whole view instead).
    void FlushDirtyLines();
    void MarkLines(uint64_t p, uint64_t q) { viewport.MarkLines(p, q); }
    // Rebuilds the caption; sets it only when its text changed.
    void UpdateTitle();
    // The caret at the cursor (off the window without a document); only while hasFocus.
    void PlaceCaret();
    // Makes the caret anew for the shape and cell size (on focus and after a font change).
    void CreateViewCaret();
    int32_t CaretWidth() const;
    // After a resize to the normal or maximized state.
    void RecomputePageLines();
    // Connects both ScrollBar records to the window (at kMsgCreate).
    void AttachScrollBars();
    // The client size, or 0 by 0 without a window.
    ui::Rect ClientRect() const;
    ViewGeometry Geometry() const;

    // One row for painting: the cells of document line `line` from `column` on, at most
    // `count` (capped at 1000), as cell values (kCellByte and the rest, text/textstream.h: the
    // characters of every encoding) and attributes, with the view's selection; *rest receives
    // the attribute of the part of the row after the last cell. Answers the cells written (0
    // without a document or beyond its end).
    uint64_t RenderCells(uint64_t line, uint64_t column, uint64_t count, uint64_t* cells,
                         uint8_t* attributes, uint8_t* rest);

    // The view's stored cursor state of the current entry (zeros without one).
    Selection CurrentCursor() const;

    // ---- Fields ----
    uint32_t referenceCount = 2;     // one for the creator, one for the window
    uint8_t closing = 0;             // Close ran: input and most operations do nothing
    uint8_t destroyed = 0;           // the window's teardown ran
    PROGRESSCONTROL reporter;        // the command thread's reporter; drives the progress dialog
    WINVIEW* nextView = nullptr;     // the process-wide list, in order of creation
    uint32_t windowNumber = 0;       // smallest positive number no other live view has
    CONFIG_SWITCH* config = nullptr; // retained
    ui::Window window = ui::Window::None;
    char title[kTitleSize] = {}; // last caption set
    char markerChars[4] = "^~~"; // tab first cell, tab further cells, trailing blank
    ui::Font font = ui::Font::None;
    ui::Menu systemMenu = ui::Menu::None;
    ui::Menu menuBar = ui::Menu::None;
    ui::Menu fullMenu = ui::Menu::None;
    ui::Menu contextMenu = ui::Menu::None;
    WINDOWSCROLLBARS barOutput;
    ScrollBar horizontalBar;
    ScrollBar verticalBar;
    int32_t caretShape = kCaretInsert;
    uint8_t hasFocus = 0;
    size_t colorScheme = 0; // its index in the scheme table (painting)
    // Paint state (painting).
    ui::Color textColor = 0, selectedTextColor = 0, backgroundColor = 0,
              selectedBackgroundColor = 0;
    ui::PaintContext* paintContext = nullptr;
    uint32_t currentAttribute = ~uint32_t{0};
    ui::Color currentFill = 0;
    uint64_t lineCount = 0;                   // of the current document, as last asked
    uint8_t scrollLock = 0;                   // Scroll Lock was on at the last key message
    COMMANDCONTROL* commandControl = nullptr; // owned
    uint8_t showLineFeed = 0;
    uint8_t disableAltMenuBarToggle = 1;
    // The desktop tells where top-level windows stand (Wayland does not): only then can the
    // Find dialog be known to cover part of the text.
    uint8_t positionsKnown = 1;
    // The concerns of the view, each with its own state.
    DocumentRing ring;         // the open documents and the current one
    Viewport viewport;         // cells, margins, page length, rows to repaint
    MouseTrack mouse;          // capture, automatic scrolling, panning, the wheel
    ViewDialogs dialogs;       // dialog slots, system dialogs, the folder offered
    WindowPlacement placement; // state, normal rectangle and "Window.<n>" settings

    // Sets the fields, joins the process-wide list and raises instanceCount; the window is
    // made by CreateView.
    explicit WINVIEW(CONFIG_SWITCH* config);

  private:
    ~WINVIEW();
    void SetCursorHere(Selection wanted, bool follow, bool fromCommand);
    void ScrollHere(int64_t lines, int64_t columns);
    // Moves the window's pixels by as far as the text's origin moved since they were last
    // brought up to date, or marks the whole view when they cannot be moved.
    void MoveShownPixels();
    bool SelectByNameHere(const char* fullName);
};

// A view for the configuration: with "SingleWindow" set, the first live view of the process
// (retained, brought to the front); otherwise a new view with its window, dialogs and command
// control. None when it cannot be made.
WINVIEW* CreateView(CONFIG_SWITCH* config);

// The first view of the process-wide list (oldest first), or none.
WINVIEW* FirstView();

// A close request of the window: the command "QueryClose" through the command control (it
// asks about unsaved documents and then closes), or Close at once without one.
void RequestViewClose(WINVIEW* view);

// Handles every view of the process as a close request (the master window's close).
void CloseAllViews();

// The menu identifier that opens the full menu (QueryMainMenu).
inline constexpr uint32_t kMenuQueryMainMenu = 101;

// Installs the view as the start-up's way to open files (displayHooks.openFilesInView) and
// as the master window's close-all.
void InstallViewHooks();

// ---- Provided by the window shell (window.cpp) ----
// Makes the menus, registers the class once and creates the window (kMsgCreate loads the
// font, attaches the scroll bars and sizes the window); false when any of it failed.
bool CreateViewWindow(WINVIEW* view);
// Fills the menus from the command control's tables and shows the window in the stored
// "WindowState" (through WindowShowState), in front.
void ShowViewWindow(WINVIEW* view);
// The teardown of the window (kMsgDestroy), also run at once by Close without a window.
void TeardownView(WINVIEW* view);

// ---- Provided by the dialogs (dialogs.cpp) ----
// The progress, message and notify dialogs, centred over the client area; false unless all
// three exist.
bool CreateStandingDialogs(WINVIEW* view);
// The dialog's window (None when it has none).
ui::Window DialogWindow(WINVIEWDIALOG* dialog);
// The message dialog: a message (question false) or a question with the default button
// (kDefaultYes ...); from another thread it waits for the answer. Answers kAnswer...
int32_t ShowMessageRequest(WINVIEW* view, const char* title, const char* text, bool question,
                           uint32_t defaultChoice);
// The notification window (any thread).
void ShowNotificationText(WINVIEW* view, const char* text);
// Opens the Find or Goto Line dialog, or brings it forward (user-interface thread).
bool OpenFindDialog(WINVIEW* view, const char* searchText, const char* replaceText, uint32_t flags);
bool OpenGotoDialog(WINVIEW* view, uint64_t line);
// The About text window (user-interface thread).
void ShowAboutBox();

} // namespace varn
