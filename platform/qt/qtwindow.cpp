// Windows of the Qt layer: the window classes, the table of window records behind the handles
// (records of destroyed windows kept until no call into the editor runs), creation and teardown,
// the procedures and their default handling, placement, titles, invalidation and the capture.
#include <QApplication>
#include <QGridLayout>
#include <QScreen>

#include <cstring>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// The table owns its records until DestroyWindow moves them to the graveyard. A handle not found
// here counts as no window throughout the layer.
std::map<uintptr_t, WindowRec*> windows;
// Handles grow by 4, the first being 0x104, and are not given out again, so a stale handle finds
// no record rather than a newer window.
uintptr_t nextHandle = 0x100;
std::vector<ClassRec*> classes;
// Records of destroyed windows, freed once no call into the editor is running.
std::vector<WindowRec*> graveyard;

Window captureWindow = Window::None;

// RegisterWindowClass stores names in lower case and the wanted name is lowered here too, so
// "Editor" and "EDITOR" name the same class.
ClassRec* FindClass(const char* name) {
    if (!name) return nullptr;
    QString wanted = QString::fromUtf8(name).toLower();
    for (ClassRec* c : classes)
        if (QString::fromStdString(c->name) == wanted) return c;
    return nullptr;
}

Window NewHandle() {
    nextHandle += 4;
    return Window(nextHandle);
}

} // namespace

void FreeDestroyedWindows() {
    // A procedure further up the call stack may still be working for a destroyed window, so its
    // record has to wait until the outermost call has returned.
    if (InsideCallback()) return;
    for (WindowRec* rec : graveyard)
        delete rec;
    graveyard.clear();
}

// Window records hold plain pointers to their class, so this must not run while windows are still
// in use.
void ShutdownClasses() {
    for (ClassRec* c : classes)
        delete c;
    classes.clear();
}

// A copy of the list lets a caller create or destroy windows while walking it, which would upset
// an iteration over the table itself.
std::vector<WindowRec*> AllWindows() {
    std::vector<WindowRec*> all;
    all.reserve(windows.size());
    for (auto& [handle, rec] : windows)
        all.push_back(rec);
    return all;
}

// ---- Records ----

WindowRec* FindWindow(Window window) {
    auto it = windows.find(uintptr_t(window));
    return it == windows.end() ? nullptr : it->second;
}

// Climbs from the widget through its parents until one is the client or frame of a window, so a
// scroll bar or menu bar resolves to the window around it. A null widget gives null, which
// GetFocus relies on.
WindowRec* WindowOfWidget(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        for (auto& [handle, rec] : windows)
            if (rec->client == widget || rec->top == widget) return rec;
    }
    return nullptr;
}

// The widget that stands for the window as a whole: the frame of a top-level window, the client
// widget of a child, and null for a message-only window, which has neither.
QWidget* ScreenWidget(WindowRec* rec) {
    if (!rec) return nullptr;
    if (rec->top) return rec->top;
    return rec->client;
}

// The procedure may destroy the window, and the record may then be freed before this returns.
// Callers must not touch rec afterwards without looking the handle up again, unless they are
// DestroyWindow, which still holds the record itself.
LResult CallProcedure(WindowRec* rec, uint32_t message, WParam wParam, LParam lParam) {
    if (!rec) return 0;
    Window handle = rec->handle;
    WindowProc proc = rec->proc;
    DialogProc dialogProc = rec->dialogProc;
    LResult result = 0;
    {
        CallbackGuard guard;
        if (proc)
            result = proc(handle, message, wParam, lParam);
        else if (dialogProc)
            result = dialogProc(handle, message, wParam, lParam);
    }
    // This has to follow the guard's block: while the guard lives the call counts as running, and
    // nothing would be freed.
    FreeDestroyedWindows();
    return result;
}

Window NewWindowHandle() {
    return NewHandle();
}

// Lets a record built outside CreateWindow into the same table. Its handle must be set beforehand,
// and it must come from new, because FreeDestroyedWindows deletes it in the end.
void AddWindowRecord(WindowRec* rec) {
    windows[uintptr_t(rec->handle)] = rec;
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

// ---- Classes and windows ----

bool RegisterWindowClass(const WindowClass& windowClass) {
    if (!windowClass.name || !*windowClass.name || !windowClass.procedure) return false;
    // Names are limited to 63 bytes, not characters, and a name that differs from a registered one
    // just in case counts as taken.
    if (std::strlen(windowClass.name) > 63 || FindClass(windowClass.name)) return false;
    auto* c = new (std::nothrow) ClassRec;
    if (!c) return false;
    // Lookups use this copy, so finding the class does not depend on the caller's string staying
    // alive.
    c->name = QString::fromUtf8(windowClass.name).toLower().toStdString();
    c->cls = windowClass;
    classes.push_back(c);
    return true;
}

Window CreateWindow(const WindowDescription& desc) {
    if (!initialized) return Window::None;
    ClassRec* cls = FindClass(desc.className);
    if (!cls) return Window::None;
    auto* rec = new (std::nothrow) WindowRec;
    if (!rec) return Window::None;
    rec->handle = NewHandle();
    rec->cls = cls;
    rec->proc = cls->cls.procedure;
    rec->style = desc.style;
    rec->exStyle = desc.exStyle;
    rec->parent = desc.parent;
    // The handle is kept apart from the record, which may be gone once kMsgCreate has been sent.
    Window handle = rec->handle;
    if (desc.style & kStyleMessageOnly) {
        // No pixels: only messages.
    } else if (desc.style & kStyleChild) {
        WindowRec* parent = FindWindow(desc.parent);
        QWidget* parentWidget =
            parent ? (parent->client ? parent->client.data() : parent->top.data()) : nullptr;
        // A child needs a widget to live in, so creation fails for an unknown parent and for a
        // message-only one.
        if (!parentWidget) {
            delete rec;
            return Window::None;
        }
        rec->client = new ClientWidget(parentWidget, handle);
        // Overrides the policy set in the constructor, so clicking a child window does not take
        // the focus from the window around it.
        rec->client->setFocusPolicy(Qt::NoFocus);
        rec->client->setGeometry(desc.x == kDefaultPosition ? 0 : desc.x,
                                 desc.y == kDefaultPosition ? 0 : desc.y, desc.width, desc.height);
    } else {
        QWidget* frame = MakeFrameWidget(handle);
        rec->top = frame;
        // An owned window stays above its owner.
        if (WindowRec* owner = FindWindow(desc.parent); owner && ScreenWidget(owner))
            frame->setParent(ScreenWidget(owner)->window(), Qt::Window);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        rec->menuBar = new QMenuBar(frame);
        // Keeps the menu bar inside the frame even on desktops that would show it in a bar of
        // their own.
        rec->menuBar->setNativeMenuBar(false);
        rec->menuBar->setFocusPolicy(Qt::NoFocus);
        rec->menuBar->hide();
        grid->setMenuBar(rec->menuBar);
        // With the menu bar as context the connection ends with it, and the lambda holds the
        // handle rather than the record, so it cannot reach a freed one.
        QObject::connect(rec->menuBar, &QMenuBar::triggered, rec->menuBar,
                         [handle](QAction* action) { PostMenuChoice(action, handle); });
        rec->client = new ClientWidget(frame, handle);
        grid->addWidget(rec->client, 0, 0);
        // The client sits in cell (0, 0), the vertical bar to its right in (0, 1) and the
        // horizontal one below in (1, 0). Bars the style does not ask for are not created.
        if (desc.style & kStyleVScroll) {
            rec->bars[kBarVertical].bar = MakeScrollBar(frame, handle, kBarVertical);
            grid->addWidget(rec->bars[kBarVertical].bar, 0, 1);
        }
        if (desc.style & kStyleHScroll) {
            rec->bars[kBarHorizontal].bar = MakeScrollBar(frame, handle, kBarHorizontal);
            grid->addWidget(rec->bars[kBarHorizontal].bar, 1, 0);
        }
        if (desc.exStyle & kExStyleAcceptFiles) rec->client->setAcceptDrops(true);
        frame->setWindowTitle(FromText(desc.title));
        if (cls->cls.icon) {
            QPixmap icon = ImagePixmap(cls->cls.icon);
            if (!icon.isNull()) frame->setWindowIcon(QIcon(icon));
        }
        frame->resize(std::max(1, desc.width), std::max(1, desc.height));
        // Both coordinates must be given; if either is kDefaultPosition the desktop chooses the
        // place.
        if (desc.x != kDefaultPosition && desc.y != kDefaultPosition) frame->move(desc.x, desc.y);
    }
    if (rec->client) rec->client->setCursor(CursorFor(cls->cls.cursor));
    // The record must be in the table before SetMenu and kMsgCreate, which work with the handle.
    // Widget events arriving earlier find no record and are dropped.
    windows[uintptr_t(handle)] = rec;
    if (rec->top) rec->systemMenu = MakeSystemMenu(handle);
    if (desc.menuBar != Menu::None) SetMenu(handle, desc.menuBar);
    // A result of -1 refuses the window. It is then torn down in the usual way, so the procedure
    // still receives kMsgDestroy.
    if (CallProcedure(rec, kMsgCreate, 0, LParam(desc.createParam)) == -1) {
        DestroyWindow(handle);
        return Window::None;
    }
    // The procedure may have destroyed its own window during kMsgCreate without returning -1.
    if (!FindWindow(handle)) return Window::None;
    if (desc.style & kStyleVisible) ShowWindow(handle, kShow);
    return handle;
}

bool DestroyWindow(Window window) {
    WindowRec* rec = FindWindow(window);
    if (!rec || rec->destroying) return false;
    // Stops a second teardown when a procedure calls DestroyWindow again while handling
    // kMsgDestroy; that call returns false.
    rec->destroying = true;
    // Children and owned windows go first.
    std::vector<Window> children;
    // The handles are collected first because each nested DestroyWindow erases from the table. One
    // that disappears in the meantime is simply not found.
    for (auto& [h, other] : windows)
        if (other->parent == window) children.push_back(other->handle);
    for (Window child : children)
        DestroyWindow(child);
    if (captureWindow == window) ReleaseCapture();
    if (CaretOwner() == window) DestroyCaret();
    for (auto& [id, timer] : rec->timers)
        delete timer.timer;
    rec->timers.clear();
    PauseWatches(window);
    // The window is still in the table here, so the procedure can use its handle, data and title
    // one last time. The erase must come after.
    CallProcedure(rec, kMsgDestroy, 0, 0);
    windows.erase(uintptr_t(window));
    // Queued messages go last, so that those posted during kMsgDestroy are removed as well.
    DropQueued(window);
    if (rec->systemMenu != Menu::None) DestroyMenu(rec->systemMenu);
    // The system menu was made for this window and goes with it, but the menu bar's menu is just
    // detached and stays valid.
    if (MenuRec* bar = FindMenu(rec->menu)) bar->window = Window::None;
    QWidget* widget = rec->top ? rec->top.data() : rec->client.data();
    if (widget) {
        widget->hide();
        // Teardown can run inside an event handler of this very widget, as when closeEvent leads
        // to DestroyWindow, so it must not be deleted at once.
        widget->deleteLater();
    }
    graveyard.push_back(rec);
    FreeDestroyedWindows();
    return true;
}

bool IsWindow(Window window) {
    return FindWindow(window) != nullptr;
}

LResult DefaultWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return 0;
    switch (message) {
    case kMsgClose:
        DestroyWindow(window);
        return 0;
    case kMsgSysCommand:
        // The low four bits are masked off, so 0x1235 is treated like 0x1230.
        switch (uint32_t(wParam) & 0xFFF0) {
        case kScClose:
            // Posting kMsgClose rather than destroying the window gives its procedure the chance
            // to refuse.
            PostMessage(window, kMsgClose, 0, 0);
            return 0;
        case kScMinimize:
            ShowWindow(window, kShowMinimized);
            return 0;
        case kScMaximize:
            ShowWindow(window, kShowMaximized);
            return 0;
        case kScRestore:
            ShowWindow(window, kShowRestore);
            return 0;
        case kScKeyMenu:
            OpenMenuBarFromKeyboard(rec);
            return 0;
        default:
            return 0;
        }
    case kMsgSysKeyUp:
    case kMsgKeyUp:
        // QueueKeyEvent marked the tap. It is cleared before the menu opens, so one tap opens the
        // menu bar once, and a procedure that keeps the key-up to itself suppresses it.
        if ((uint32_t(wParam) == kVkMenu) && rec->altTapPending) {
            rec->altTapPending = false;
            OpenMenuBarFromKeyboard(rec);
        }
        return 0;
    case kMsgSysKeyDown:
        if (uint32_t(wParam) == kVkSpace) OpenSystemMenu(rec);
        // The codes of the function keys follow one another, so kVkF1 + 3 is F4. The bit 0x8000
        // means that the key is down; with Control held the window stays open.
        if (uint32_t(wParam) == kVkF1 + 3 && !(GetKeyState(kVkControl) & 0x8000))
            PostMessage(window, kMsgClose, 0, 0); // Alt+F4
        return 0;
    case kMsgSysChar:
        OpenMenuByMnemonic(rec, uint32_t(wParam));
        return 0;
    default:
        return 0;
    }
}

void SetWindowData(Window window, void* data) {
    if (WindowRec* rec = FindWindow(window)) rec->data = data;
}

void* GetWindowData(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec ? rec->data : nullptr;
}

// Returns whether the window was visible before, not whether the command worked. Minimizing,
// maximizing and restoring apply to top-level windows; a child is just shown.
bool ShowWindow(Window window, int32_t command) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = ScreenWidget(rec);
    if (!w) return false;
    bool wasVisible = w->isVisible();
    bool topLevel = w->isWindow();
    switch (command) {
    case kShowHide:
        w->hide();
        break;
    case kShowMinimized:
        if (topLevel)
            w->showMinimized();
        else
            w->show();
        break;
    case kShowMaximized:
        if (topLevel)
            w->showMaximized();
        else
            w->show();
        break;
    case kShowNoActivate:
        // The attribute is set for this one call and cleared again, or later shows would not
        // activate the window either.
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    case kShowNormal:
    case kShowRestore:
        if (topLevel)
            w->showNormal();
        else
            w->show();
        break;
    default:
        w->show();
        break;
    }
    return wasVisible;
}

bool IsWindowVisible(Window window) {
    QWidget* w = ScreenWidget(FindWindow(window));
    return w && w->isVisible();
}

bool IsIconic(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec && rec->top && rec->top->isMinimized();
}

bool IsZoomed(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec && rec->top && rec->top->isMaximized();
}

void UpdateWindow(Window window) {
    WindowRec* rec = FindWindow(window);
    // repaint() runs paintEvent before it returns, whereas update() would wait for the event loop.
    if (rec && rec->client) rec->client->repaint();
}

bool SetForegroundWindow(Window window) {
    QWidget* w = ScreenWidget(FindWindow(window));
    if (!w) return false;
    // A child cannot be activated by itself, so the top-level window around it is raised.
    w = w->window();
    w->raise();
    w->activateWindow();
    return true;
}

Window SetFocus(Window window) {
    // Read before the change, since the focus has moved by the time it is returned. An unknown
    // window leaves the focus alone.
    Window old = GetFocus();
    WindowRec* rec = FindWindow(window);
    if (!rec) return old;
    if (rec->client)
        rec->client->setFocus(Qt::OtherFocusReason);
    else if (rec->top)
        rec->top->setFocus(Qt::OtherFocusReason);
    return old;
}

Window GetFocus() {
    QWidget* f = QApplication::focusWidget();
    WindowRec* rec = WindowOfWidget(f);
    return rec ? rec->handle : Window::None;
}

bool MoveWindow(Window window, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = ScreenWidget(rec);
    if (!w) return false;
    if (w->isWindow()) {
        // The frame the desktop adds is known once the window is shown.
        QSize deco = w->frameGeometry().size() - w->geometry().size();
        // The size asked for includes the frame. With a decoration of 16 by 39, a request for 640
        // by 480 makes the inside 624 by 441; before the window is shown the decoration may still
        // count as zero.
        w->resize(std::max(1, width - deco.width()), std::max(1, height - deco.height()));
        // Wayland does not let a program place its own top-level windows; GetWindowRect
        // accordingly reports the position there as (0, 0).
        if (QGuiApplication::platformName() != "wayland") w->move(x, y);
    } else {
        w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    return true;
}

Rect GetWindowRect(Window window) {
    QWidget* w = ScreenWidget(FindWindow(window));
    if (!w) return Rect{};
    QRect r = w->isWindow() ? w->frameGeometry() : w->geometry();
    if (w->isWindow() && QGuiApplication::platformName() == "wayland") r.moveTopLeft(QPoint(0, 0));
    // The right and bottom edges lie just outside the rectangle: left 10 and width 100 give 110,
    // where QRect::right() would give 109. For a child the position is relative to its parent
    // widget.
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Rect GetClientRect(Window window) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return Rect{};
    // Carries out a pending layout first; otherwise the client could still have its old size after
    // a bar or menu was added or the frame resized.
    if (rec->top && rec->top->layout()) rec->top->layout()->activate();
    QWidget* w = rec->client ? rec->client.data() : rec->top.data();
    if (!w) return Rect{};
    return Rect{0, 0, w->width(), w->height()};
}

Point ClientToScreen(Window window, Point point) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = rec ? (rec->client ? rec->client.data() : rec->top.data()) : nullptr;
    // Without a widget the point comes back unchanged, so the caller cannot tell failure from a
    // window at the origin. ScreenToClient does the same.
    if (!w) return point;
    QPoint p = w->mapToGlobal(QPoint(point.x, point.y));
    return Point{p.x(), p.y()};
}

Point ScreenToClient(Window window, Point point) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = rec ? (rec->client ? rec->client.data() : rec->top.data()) : nullptr;
    if (!w) return point;
    QPoint p = w->mapFromGlobal(QPoint(point.x, point.y));
    return Point{p.x(), p.y()};
}

Rect GetWorkArea() {
    if (!initialized) return Rect{};
    QScreen* screen = QGuiApplication::primaryScreen();
    // A fixed size stands in when no screen is connected, so that callers still have an area to
    // place windows in.
    if (!screen) return Rect{0, 0, 800, 600};
    QRect r = screen->availableGeometry();
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Window GetParent(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec ? rec->parent : Window::None;
}

bool SetWindowText(Window window, const char* text) {
    QWidget* w = ScreenWidget(FindWindow(window));
    if (!w) return false;
    w->setWindowTitle(FromText(text));
    return true;
}

size_t GetWindowText(Window window, char* buffer, size_t size) {
    QWidget* w = ScreenWidget(FindWindow(window));
    if (!w) {
        // An unknown window leaves an empty string, so the buffer can be read without checking the
        // result; a buffer of size zero is not touched.
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
    return CopyText(w->windowTitle(), buffer, size);
}

// The title must match exactly, including case. Of several matches the lowest handle wins, which
// is the window whose handle was given out first.
Window FindWindowByTitle(const char* title) {
    QString wanted = FromText(title);
    for (auto& [h, rec] : windows)
        if (rec->top && rec->top->windowTitle() == wanted) return rec->handle;
    return Window::None;
}

void InvalidateRect(Window window, const Rect* rect) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = rec ? (rec->client ? rec->client.data() : rec->top.data()) : nullptr;
    if (!w) return;
    // A null rectangle means the whole widget. Nothing is painted here: Qt gathers the areas and
    // sends one paint event later.
    if (rect)
        w->update(QRect(rect->left, rect->top, rect->Width(), rect->Height()));
    else
        w->update();
}

void ScrollWindow(Window window, int32_t dx, int32_t dy) {
    WindowRec* rec = FindWindow(window);
    ClientWidget* w = rec ? rec->client.data() : nullptr;
    if (!w || (dx == 0 && dy == 0)) return;
    const QRect all = w->rect();
    // Qt must not move pixels of a widget that paints or is not shown.
    if (w->painter || !w->isVisible() || std::abs(int64_t(dx)) >= all.width() ||
        std::abs(int64_t(dy)) >= all.height()) {
        // A shift by the full width or height leaves no old pixel to keep. The test widens to 64
        // bits because the absolute value of the smallest int32_t does not fit in 32.
        w->update();
        return;
    }
    // The backing store's pixels move (the widget is opaque, so Qt copies them instead of
    // repainting), its pending invalid area with them, and Qt invalidates the uncovered strip.
    w->scroll(dx, dy, all);
    // The caret was drawn into those pixels: where its picture landed and where it stands are
    // painted again.
    if (!w->caret.isEmpty()) {
        // With the caret at y 96 and dy = -16, its picture has moved to y 80 and is erased there,
        // while y 96 is painted again to show it.
        w->update(w->caret.translated(dx, dy));
        w->update(w->caret);
    }
}

Window SetCapture(Window window) {
    Window old = captureWindow;
    WindowRec* rec = FindWindow(window);
    if (!rec || !rec->client) return old;
    // A window that already has the capture does not grab the mouse again. A previous holder lets
    // go before the new one grabs.
    if (old != window) {
        if (WindowRec* o = FindWindow(old); o && o->client) o->client->releaseMouse();
        rec->client->grabMouse();
    }
    captureWindow = window;
    return old;
}

// Returns whether a capture was held. DestroyWindow calls this while the window is still in the
// table, so its widget can be found to release the mouse.
bool ReleaseCapture() {
    WindowRec* rec = FindWindow(captureWindow);
    if (rec && rec->client) rec->client->releaseMouse();
    bool had = captureWindow != Window::None;
    captureWindow = Window::None;
    return had;
}

Window GetCapture() {
    return captureWindow;
}

} // namespace varn::ui
