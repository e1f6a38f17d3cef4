// Shared state of the Qt layer: the records behind the handles of platform/ui.h (windows,
// menus, fonts), the message queue of the user-interface thread, the guard that takes the
// global lock around calls into the editor, and what the layer's files ask of each other.
// Internal to platform/qt.
#pragma once

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRawFont>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace varn::ui::qt {

struct WindowRec;
class ClientWidget;

// ---- Texts (qttext.cpp) ----

// UTF-8 when valid, else byte by byte as ISO-8859-1.
QString FromText(const char* text);
// Copies the text as UTF-8 into buffer (bounded, terminated); answers the whole length.
size_t CopyText(const QString& text, char* buffer, size_t size);

// ---- Whether a platform can start (qtplatform.cpp) ----

// Whether the platform Qt would pick (QT_QPA_PLATFORM's list, or Wayland or X11 by the
// environment) has a display that answers: Qt ends the process when none does.
bool DisplayReachable();

// Around the QApplication's construction: a fatal message from Qt meanwhile (no platform
// plugin could start) starts the program again, its environment marked so that it finds no
// display, instead of the abort Qt would end in. Release once the application stands.
class PlatformStartGuard {
  public:
    PlatformStartGuard(int argc, char** argv);
    ~PlatformStartGuard() { Release(); }
    void Release();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

  private:
    bool active_ = false;
};

// ---- Session management (qtsession.cpp) ----

// Connects the application's commit-data request to the hook of SetSessionEndQuery.
void ConnectSessionManagement(QGuiApplication* application);

// ---- The lock guard (qtapp.cpp) ----

// Takes the global lock for the length of a call into the editor when this thread does not
// hold it.
class CallbackGuard {
  public:
    CallbackGuard();
    ~CallbackGuard();
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;

  private:
    void* token_;
};

// Gives the lock up around a blocking stretch (a nested loop, a wait for events).
class BlockingGuard {
  public:
    BlockingGuard();
    ~BlockingGuard();
    BlockingGuard(const BlockingGuard&) = delete;
    BlockingGuard& operator=(const BlockingGuard&) = delete;

  private:
    void* token_;
};

// Whether a call into the editor is running (records of destroyed windows wait until none is).
bool InsideCallback();

// ---- Windows (qtwindow.cpp, widgets in qtwidget.cpp) ----

struct ClassRec {
    std::string name; // lower case
    WindowClass cls;
};

struct ControlRec {
    int32_t id = 0;
    ControlKind kind = ControlKind::Label;
    QPointer<QWidget> widget;
    Window child = Window::None; // Custom controls: their window
};

struct ScrollRec {
    QScrollBar* bar = nullptr;
    int64_t min = 0, max = 0, pos = 0, trackPos = 0;
    uint64_t page = 0;
    int shift = 0;         // editor units >> shift = the bar's units
    bool tracking = false; // a thumb drag is going on
};

struct TimerRec {
    QTimer* timer = nullptr;
    bool queued = false; // a kMsgTimer of it waits in the queue
};

struct WindowRec {
    Window handle = Window::None;
    const ClassRec* cls = nullptr; // none for dialogs
    WindowProc proc = nullptr;
    DialogProc dialogProc = nullptr;
    void* data = nullptr;
    uint32_t style = 0, exStyle = 0;
    Window parent = Window::None;
    bool destroying = false;

    QPointer<QWidget> top;         // the top-level widget (frame or dialog); none for children
    QPointer<ClientWidget> client; // the area the procedure paints (none for dialogs)
    QMenuBar* menuBar = nullptr;
    Menu menu = Menu::None;
    Menu systemMenu = Menu::None;
    ScrollRec bars[2];
    CodePage codePage = CodePage::Latin1;
    bool unicodeChars = false; // character messages carry code points (SetWindowUnicodeChars)
    std::map<uint32_t, TimerRec> timers;
    bool mouseMoveQueued = false;

    // Dialogs.
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<ControlRec> controls;
    int32_t defaultButton = 0;

    // Alt taps: pressed with nothing else since (as the layer saw the keys).
    bool altClean = false;
    bool altTapPending = false;
};

WindowRec* FindWindow(Window window);
// A fresh handle, and entering a record into the window table.
Window NewWindowHandle();
void AddWindowRecord(WindowRec* rec);
// The window whose client or top-level widget this is (walking up the parents).
WindowRec* WindowOfWidget(const QWidget* widget);
// The widget that stands for the window on screen: the top-level widget, else the client.
QWidget* ScreenWidget(WindowRec* rec);

// Every living window record, as a copy the caller may walk while windows come and go.
std::vector<WindowRec*> AllWindows();
// Frees the records of destroyed windows unless a call into the editor is running.
void FreeDestroyedWindows();

// Calls the window or dialog procedure under the guard.
LResult CallProcedure(WindowRec* rec, uint32_t message, WParam wParam, LParam lParam);

// The frame of a top-level window (qtwidget.cpp): its close, move, activation and state
// changes reach the procedure.
QWidget* MakeFrameWidget(Window window);
// A scroll bar of the frame (qtscroll.cpp): which is kBarVertical or kBarHorizontal.
QScrollBar* MakeScrollBar(QWidget* parent, Window window, int which);

// The widget a window procedure paints and takes input in.
class ClientWidget : public QWidget {
  public:
    explicit ClientWidget(QWidget* parent, Window window);
    Window window() const { return window_; }

    // Painting state for BeginPaint: valid only inside paintEvent.
    QPainter* painter = nullptr;
    QRect paintArea;
    QRegion paintRegion;

    // The caret (drawn over the painting by inverting).
    QRect caret;
    int caretHidden = 1; // show/hide count: visible at 0
    bool caretBlinkOn = true;

    // The text the input method is composing, drawn over the painting at the caret until it
    // is committed or dropped, in the font the window's text was last drawn in.
    QString preedit;
    Font textFont = Font::None;
    // Moves the caret, with the text being composed, and tells the input method, whose
    // window opens at the caret.
    void MoveCaret(QPoint to);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // Where the text being composed shows: from the caret on, one cell row high.
    QRect PreeditRect() const;
    void DrawPreedit(QPainter& p) const;

    Window window_;
};

// ---- The queue (qtapp.cpp; key state in qtkeystate.cpp) ----

// Appends (any thread); coalesces timer and mouse-move messages.
bool Enqueue(const Message& message);
// Queues directly behind the messages of the current key press (TranslateMessage).
void EnqueueFront(const Message& message);
// The current key and button state, updated when a message is taken from the queue.
void ApplyKeyState(const Message& message);
// Drops every queued message of the window.
void DropQueued(Window window);
// Wakes a waiting GetMessage (any thread).
void WakeLoop();

// ---- Menus ----

struct MenuItem {
    uint32_t flags = 0;
    uintptr_t id = 0;
    QString text;
    QAction* action = nullptr; // in the popup's QMenu (popups only)
};

struct MenuRec {
    Menu handle = Menu::None;
    bool bar = false;
    bool system = false; // the window menu: its items arrive as kMsgSysCommand
    std::vector<MenuItem> items;
    QMenu* popup = nullptr;       // popups: the menu Qt shows
    Window window = Window::None; // bars: the window showing it
    int parents = 0;              // how many living menus hold it as a submenu
};

MenuRec* FindMenu(Menu menu);
// Rebuilds the QMenuBar of the window from its bar's items.
void RefreshMenuBar(WindowRec* rec);
// Runs a popup as a nested loop at the screen point; answers the chosen item or nullptr.
QAction* ExecPopup(MenuRec* menu, QPoint screen);
// Posts the chosen action's id to the window (kMsgSysCommand for window-menu items).
void PostMenuChoice(QAction* action, Window window);
// Default handling's keyboard entries to the menus.
void OpenMenuBarFromKeyboard(WindowRec* rec);
bool OpenMenuByMnemonic(WindowRec* rec, uint32_t character);
void OpenSystemMenu(WindowRec* rec);
// Makes the window menu of a new top-level window.
Menu MakeSystemMenu(Window window);

// ---- Fonts and painting ----

struct FontRec {
    QFont font;
    QRawFont raw;
    FontDescription desc;
    int cellWidth = 8, cellHeight = 12, ascent = 10;
    CodePage codePage = CodePage::Oem437;
    QString face;
    // How each byte is drawn, worked out once when the font is made: painting a screen runs
    // through thousands of cells, and asking the face about every one of them cost more than
    // drawing them.
    enum class Ink : uint8_t { None, Glyph, Alone };
    struct CellGlyph {
        Ink ink = Ink::None; // None: a blank; Glyph: in the run; Alone: drawn by itself
        quint32 index = 0;   // the glyph of the raw font, for Ink::Glyph
        qreal offset = 0;    // from the cell's left edge to the glyph's origin
    };
    CellGlyph glyphs[256];
};
FontRec* FindFont(Font font);
// The font CreateFont draws a description in: its face (or the desktop's fixed-pitch font when the
// face is not installed) at the largest pixel size whose line height fits the cell height.
QFont FontForDescription(const FontDescription& desc);

// ---- Dialogs ----

// Builds the dialog widget and its controls (qtdialog.cpp).
bool BuildDialog(WindowRec* rec, Window owner);

// ---- Images ----

QPixmap ImagePixmap(uint32_t id);
QCursor CursorFor(uint32_t id);

// ---- Key state (qtkeystate.cpp) ----
// Forgets the keys and buttons held, keeping the lock keys' toggles.
void ClearKeyState();

// ---- The lock keys as the desktop has them (qtlocks.cpp) ----
constexpr uint8_t kLockCaps = 1, kLockNum = 2, kLockScroll = 4;
struct LockState {
    uint8_t known = 0; // the kLock... bits the desktop told
    uint8_t on = 0;    // of those, the ones on
};
// Asked of the window system now (X11); nothing known elsewhere.
LockState DesktopLockState();
// As the modifiers of a key event tell them (nothing for the lock keys' own events).
LockState LockStateOfKey(const QKeyEvent* event);
// Sets the toggles the state knows (qtkeystate.cpp).
void ApplyLockState(LockState state);

// ---- The caret (qtcaret.cpp) ----
// The window whose client widget shows the caret, or none.
Window CaretOwner();

// ---- Dropped files (qtdrop.cpp) ----
// Keeps the names and point of a drop until FinishDrop.
Drop AddDrop(std::vector<std::string> names, Point point);

// ---- The descriptor watch (qtwatch.cpp) ----
// A watch pauses from its post until the message has been dispatched: this starts it again.
void RearmWatch(const Message& message);
// Pauses the watches that post to a window being destroyed.
void PauseWatches(Window window);

// ---- Clipboard (qtclipboard.cpp) ----
void InstallClipboard();

// ---- What Shutdown frees ----
void ShutdownWatches();
void ShutdownClasses();
void ShutdownCaret();
void ShutdownSystemDialogs();
void ShutdownMenus();
void ShutdownFonts();

// Set once Initialize succeeded.
extern bool initialized;
extern bool shuttingDown;

} // namespace varn::ui::qt
