// The Qt layer's core: start-up, the handles and records of windows, the message queue of the
// user-interface thread and the waits on it, the window and frame widgets that turn Qt events
// into messages, timers, the caret, scroll bars, key state, dropped files and the descriptor
// watch. Painting, menus, dialogs and the clipboard are in the sibling files.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clipboard.h"
#include "platform/qt/qtkeys.h"
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

// Turns Qt events into the editor's messages and offers windows as handles. Key, mouse, wheel,
// drop, timer and descriptor events go through Enqueue; GetMessage or PeekMessage takes them out
// and updates the key state, and DispatchMessage hands them to the window's procedure. Paint,
// size, focus, scroll and close events skip the queue and reach the procedure at once through
// CallProcedure. Callbacks hold a handle and look the record up again, because a procedure may
// have destroyed the window. Initialize must come first; the queue has a mutex, while the window
// table belongs to the user-interface thread.
bool initialized = false;
bool shuttingDown = false;

namespace {

// Stays set after a failure and after Shutdown, so the process gets one attempt at starting Qt.
bool initializeTried = false;
QApplication* application = nullptr;
QAbstractEventDispatcher* dispatcher = nullptr;
LockHooks lockHooks;

// QApplication keeps a reference to the count and uses the vector, so these three must outlive the
// application object.
int appArgc = 0;
std::vector<std::string> appArgStorage;
std::vector<char*> appArgv;

// Live windows by handle. An entry is erased before its record is freed, so an old handle is
// simply not found.
std::map<uintptr_t, WindowRec*> windows;
uintptr_t nextHandle = 0x100;
std::vector<ClassRec*> classes;
// Records of destroyed windows, freed once no call into the editor is running.
std::vector<WindowRec*> graveyard;
// Counts the CallbackGuards alive, nested ones included. While it is above zero, records stay in
// the graveyard.
int callDepth = 0;

// The queue; posts come from any thread.
std::mutex queueMutex;
std::deque<Message> queue;

// Key and button state as of the message last taken (user-interface thread only).
int16_t keyState[256] = {};
uint32_t lastMessageTime = 0;
Point lastMessagePoint;
KeyTranslator translator;

// The window that grabbed the mouse through SetCapture, or None. Losing the focus or being
// destroyed ends the capture.
Window captureWindow = Window::None;

struct CaretState {
    Window owner = Window::None;
    QTimer* blink = nullptr;
} caretState;

// Borrowed from RegisterImageResources, not copied; the list must stay alive while cursors and
// icons are made from it.
const ImageResource* images = nullptr;
size_t imageCount = 0;

// Holds a drop from dropEvent until FinishDrop, since the queued message carries just the number
// it is filed under.
struct DropRec {
    std::vector<std::string> names;
    Point point;
};
std::map<uintptr_t, DropRec> drops;
uintptr_t nextDrop = 1;

// Ties a descriptor to the window and message that report it. The notifier is owned here and
// deleted by UnwatchDescriptor or ShutdownWatches.
struct WatchRec {
    QSocketNotifier* notifier = nullptr;
    Window window = Window::None;
    uint32_t message = 0;
};
std::map<int, WatchRec> watches;

const auto clockStart = std::chrono::steady_clock::now();

// ---- The display ----

// A local X server named by DISPLAY answers on its socket; Qt would abort the process when it
// cannot connect, so the connection is tried first.
bool LocalXServerAnswers(const char* display) {
    // Splits at the last colon: ":0.1" has an empty host and display number 0, because atoi stops
    // at the point. An empty host or "unix" means a local server, the one case that is probed.
    const char* colon = std::strrchr(display, ':');
    if (!colon) return false;
    std::string host(display, size_t(colon - display));
    if (!host.empty() && host != "unix") return true; // a remote display: let Qt try
    int number = std::atoi(colon + 1);
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // Tries the abstract socket first, then the file. An abstract name begins with a zero byte and
    // its length must be exact, so no terminator is counted; the file form counts one. For display
    // 0 the path has 17 characters, and both forms come to 18 bytes after the offset.
    for (int abstract = 1; abstract >= 0; --abstract) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path) {
            close(fd);
            return false;
        }
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (ok) return true;
    }
    return false;
}

// Decides whether Qt may be started at all. The Wayland test checks that the socket exists without
// connecting to it, while a local X display must accept a connection.
bool DisplayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true; // chosen on purpose (offscreen in the tests)
    // A Wayland compositor answers on its socket (an absolute name, or one in the runtime
    // folder); without it Qt would abort, so an X server is looked for instead.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string path = wayland[0] == '/' ? std::string(wayland)
                                             : std::string(runtime ? runtime : "") + "/" + wayland;
        if (access(path.c_str(), F_OK) == 0) return true;
    }
    const char* display = std::getenv("DISPLAY");
    return display && *display && LocalXServerAnswers(display);
}

// Names match in any letter case: RegisterWindowClass stores them in lower case and the wanted
// name is lowered the same way.
ClassRec* FindClass(const char* name) {
    if (!name) return nullptr;
    QString wanted = QString::fromUtf8(name).toLower();
    for (ClassRec* c : classes)
        if (QString::fromStdString(c->name) == wanted) return c;
    return nullptr;
}

// The first handle is 0x104 and each later one is 4 higher. Numbers are not handed out twice, so a
// kept handle does not come to mean a newer window.
Window NewHandle() {
    nextHandle += 4;
    return Window(nextHandle);
}

// A procedure further up the stack may still be using its record, so nothing is freed until the
// outermost call has returned.
void FreeGraveyard() {
    if (callDepth > 0) return;
    for (WindowRec* rec : graveyard)
        delete rec;
    graveyard.clear();
}

QPoint GlobalPos(const QPointF& p) {
    return p.toPoint();
}

uint32_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    uint32_t mk = 0;
    if (buttons & Qt::LeftButton) mk |= kMkLButton;
    if (buttons & Qt::RightButton) mk |= kMkRButton;
    if (buttons & Qt::MiddleButton) mk |= kMkMButton;
    if (modifiers & Qt::ShiftModifier) mk |= kMkShift;
    if (modifiers & Qt::ControlModifier) mk |= kMkControl;
    return mk;
}

// The frame of a top-level window: the menu bar, the client area and the scroll bars.
class FrameWidget : public QWidget {
  public:
    explicit FrameWidget(Window window) : QWidget(nullptr), window_(window) {}

  protected:
    // The event is refused so that Qt does not close the window itself; the procedure decides.
    // DefaultWindowProc answers kMsgClose by destroying the window.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (WindowRec* rec = FindWindow(window_)) CallProcedure(rec, kMsgClose, 0, 0);
    }
    void moveEvent(QMoveEvent*) override {
        WindowRec* rec = FindWindow(window_);
        if (!rec || !rec->client) return;
        // The message reports the screen position of the client area's corner, not that of the
        // frame.
        QPoint p = rec->client->mapToGlobal(QPoint(0, 0));
        CallProcedure(rec, kMsgMove, 0, MakeLParam(p.x(), p.y()));
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange) {
            if (WindowRec* rec = FindWindow(window_))
                CallProcedure(rec, kMsgActivate, isActiveWindow() ? 1 : 0, 0);
            return;
        }
        // Minimizing, maximizing and restoring are reported with the client's present size. A
        // resize event reports its own size change separately, so the editor may hear of one
        // change twice.
        if (event->type() != QEvent::WindowStateChange) return;
        WindowRec* rec = FindWindow(window_);
        if (!rec || !rec->client) return;
        uint32_t kind = isMinimized()   ? kSizeMinimized
                        : isMaximized() ? kSizeMaximized
                                        : kSizeRestored;
        QSize s = rec->client->size();
        CallProcedure(rec, kMsgSize, kind, MakeLParam(s.width(), s.height()));
    }

  private:
    Window window_;
};

void ScrollAction(Window window, int bar, int action);
void BarValueChanged(Window window, int which, int value);
void ApplyScroll(ScrollRec& s);

// The end of a thumb move: the bar shows the editor's position again and the editor hears
// kScrollEnd.
void EndTrack(WindowRec* rec, int which) {
    ScrollRec& s = rec->bars[which];
    // Must be cleared before ApplyScroll, which leaves the bar's value alone while a track is
    // running.
    s.tracking = false;
    s.trackPos = s.pos;
    ApplyScroll(s);
    CallProcedure(rec, which == kBarVertical ? kMsgVScroll : kMsgHScroll, kScrollEnd, 0);
}

// A scroll bar that repaints only when its picture changes. A change of position or range too
// small to move the thumb by a pixel (a row of millions of cells growing by one) leaves its
// pixels as they are, instead of costing a paint of the whole bar for every typed key.
class ScrollBarWidget final : public QScrollBar {
  public:
    ScrollBarWidget(Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent) {}

  protected:
    void sliderChange(SliderChange change) override {
        // Before the first paint there is no recorded picture to compare with, so the base class
        // handles the change.
        if (change == SliderOrientationChange || !painted_) {
            QScrollBar::sliderChange(change);
            return;
        }
        const BarLook look = Look();
        // Compares pictures, not values: on a bar of 500 pixels standing for a million rows, one
        // more row rarely moves the thumb by a pixel, and then no paint is asked for.
        if (look == paintedLook_) return;
        // Only the thumb moved: the groove it left and the groove it covers now are all that
        // changed (with a margin for the thumb's outline).
        if (look.atStart == paintedLook_.atStart && look.atEnd == paintedLook_.atEnd &&
            !look.thumb.isEmpty() && !paintedLook_.thumb.isEmpty()) {
            update(look.thumb.united(paintedLook_.thumb).adjusted(-3, -3, 3, 3));
            return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        // Recorded when painting and not when a value changes, so that several changes between two
        // paints are all compared with what was last drawn.
        paintedLook_ = Look();
        painted_ = true;
        QScrollBar::paintEvent(event);
    }

  private:
    // What the picture depends on that the slider's values change: where the thumb is, and
    // whether the arrows at the ends can still move it.
    struct BarLook {
        QRect thumb;
        bool atStart = false, atEnd = false;
        bool operator==(const BarLook&) const = default;
    };
    // Asks the style for the thumb's rectangle with the bar's current option, so it follows the
    // same geometry the style uses for this bar. Each arrow counts as usable until the slider
    // reaches that end.
    BarLook Look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        BarLook look;
        look.thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                             QStyle::SC_ScrollBarSlider, this);
        look.atStart = sliderPosition() <= minimum();
        look.atEnd = sliderPosition() >= maximum();
        return look;
    }

    bool painted_ = false;
    BarLook paintedLook_;
};

QScrollBar* MakeScrollBar(QWidget* parent, Window window, int which) {
    auto* bar = new ScrollBarWidget(which == kBarVertical ? Qt::Vertical : Qt::Horizontal, parent);
    // The bar must not take the keyboard focus from the client area when it is clicked.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setRange(0, 0);
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                     [window, which](int action) { ScrollAction(window, which, action); });
    // Releasing the thumb is what ends a drag. The window is looked up again because it may be
    // gone by then.
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [window, which]() {
        if (WindowRec* rec = FindWindow(window)) EndTrack(rec, which);
    });
    // The layer's own changes are made with the bar's signals blocked, so this hears only the
    // moves the bar makes by itself.
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar,
                     [window, which](int value) { BarValueChanged(window, which, value); });
    return bar;
}

// The inverse of the scaling in ApplyScroll. With min 10 and shift 2, bar value 5 means position
// 10 + 20 = 30. The shift is made in 64 bits because the result may exceed an int.
int64_t FromBarUnits(const ScrollRec& s, int value) {
    return s.min + (int64_t(value) << s.shift);
}

// A scroll bar action: the bar itself never moves (the editor sets the position), except the
// thumb during a drag.
void ScrollAction(Window window, int which, int action) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return;
    ScrollRec& s = rec->bars[which];
    uint32_t code = kScrollEnd;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = kScrollLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = kScrollLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = kScrollPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = kScrollPageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = kScrollTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = kScrollBottom;
        break;
    case QAbstractSlider::SliderMove:
        code = kScrollThumbTrack;
        break;
    default:
        return;
    }
    const uint32_t message = which == kBarVertical ? kMsgVScroll : kMsgHScroll;
    if (code != kScrollThumbTrack) {
        // Qt has already moved the slider position when this signal arrives but has not yet made
        // it the value. Putting it back cancels the bar's own step, so the thumb moves just when
        // the editor calls SetScrollInfo.
        s.bar->setSliderPosition(s.bar->value());
        CallProcedure(rec, message, code, 0);
        return;
    }
    // Set before the call, because the message carries no position: the procedure asks
    // GetScrollInfo, which answers trackPos while tracking is on.
    s.tracking = true;
    s.trackPos = FromBarUnits(s, s.bar->sliderPosition());
    CallProcedure(rec, message, code, 0);
    // A move with no drag behind it (the wheel over the bar) is over at once: nothing would
    // end it later, and while a track lasts the bar keeps its thumb where the track put it
    // instead of following the editor's positions.
    if (!s.tracking || s.bar->isSliderDown()) return;
    EndTrack(rec, which);
}

// The bar moved itself without an action (the bar's own context menu sets its value): the
// editor hears of it as a finished thumb move, so the text follows the thumb.
void BarValueChanged(Window window, int which, int value) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return;
    ScrollRec& s = rec->bars[which];
    // During a track or a held thumb, ScrollAction already reports the movement; without this test
    // the same move would be sent twice.
    if (s.tracking || s.bar->isSliderDown()) return;
    s.tracking = true;
    s.trackPos = FromBarUnits(s, value);
    CallProcedure(rec, which == kBarVertical ? kMsgVScroll : kMsgHScroll, kScrollThumbTrack, 0);
    EndTrack(rec, which);
}

// The number of positions past the first. An empty range (max not above min, as the view
// sends it to empty a bar) has none, whatever the page: such a bar has nothing to scroll.
uint64_t LastScrollOffset(const ScrollRec& s) {
    if (s.max <= s.min) return 0;
    uint64_t span = uint64_t(s.max - s.min) + 1;
    // With min 0, max 99 and page 20 the span is 100, so the last offset is 80 and the page then
    // shows 80 to 99. A page as large as the span gives 0.
    return span > s.page ? span - s.page : 0;
}

// Copies the record's range, page and position to the Qt bar. SetScrollInfo clamps the position
// first, so pos - min is not negative here.
void ApplyScroll(ScrollRec& s) {
    if (!s.bar) return;
    // Positions run from min to max - page + 1; the bar counts them in units of 2^shift.
    uint64_t last = LastScrollOffset(s);
    // Qt's bar counts in int, while positions are 64 bits. The smallest shift that brings both
    // last and page to 0x3FFFFFFF or below is used: last = 2^31 needs shift 2, giving 0x20000000
    // units of 4 positions each. Small ranges keep shift 0 and stay exact.
    int shift = 0;
    while ((last >> shift) > uint64_t(0x3FFFFFFF) || (s.page >> shift) > uint64_t(0x3FFFFFFF))
        ++shift;
    s.shift = shift;
    // Without this, setRange and setValue would come back through BarValueChanged as if the user
    // had moved the thumb.
    QSignalBlocker block(s.bar);
    s.bar->setRange(0, int(last >> shift));
    int page = int(s.page >> shift);
    s.bar->setPageStep(page > 0 ? page : 1);
    s.bar->setSingleStep(1);
    if (!s.tracking) s.bar->setValue(int(uint64_t(s.pos - s.min) >> shift));
    s.bar->setEnabled(last > 0);
}

} // namespace

// ---- Texts ----

QString FromText(const char* text) {
    if (!text) return QString();
    QByteArray bytes(text);
    // Malformed UTF-8 shows up as a failed round trip. A lone byte 0xE9 decodes to U+FFFD, which
    // encodes as three other bytes, so the text is read as Latin-1 instead and becomes "é".
    QString s = QString::fromUtf8(bytes);
    if (s.toUtf8() == bytes) return s;
    return QString::fromLatin1(bytes);
}

// Answers the full length without terminator, so a null buffer measures. A short buffer is cut at
// a character's start: "é" is C3 A9, and a size of 2 leaves room for C3 alone, so n drops to 0 and
// the result is empty.
size_t CopyText(const QString& text, char* buffer, size_t size) {
    QByteArray bytes = text.toUtf8();
    if (buffer && size) {
        size_t n = std::min(size - 1, size_t(bytes.size()));
        // Do not cut a character in two.
        while (n > 0 && n < size_t(bytes.size()) && (uint8_t(bytes[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
        std::memcpy(buffer, bytes.constData(), n);
        buffer[n] = '\0';
    }
    return size_t(bytes.size());
}

// ---- The lock ----

CallbackGuard::CallbackGuard()
    : token_(lockHooks.enterCallback ? lockHooks.enterCallback() : nullptr) {
    // The entering hook has run by now. The destructor lowers the count before it calls the
    // leaving hook, so the count changes between the two hooks.
    ++callDepth;
}

CallbackGuard::~CallbackGuard() {
    --callDepth;
    if (lockHooks.leaveCallback) lockHooks.leaveCallback(token_);
}

// Gives the lock up for the life of the object. The token from giveUp goes back to takeBack;
// without hooks it is null and nothing happens.
BlockingGuard::BlockingGuard() : token_(lockHooks.giveUp ? lockHooks.giveUp() : nullptr) {}

BlockingGuard::~BlockingGuard() {
    if (lockHooks.takeBack) lockHooks.takeBack(token_);
}

// ---- Records ----

WindowRec* FindWindow(Window window) {
    auto it = windows.find(uintptr_t(window));
    return it == windows.end() ? nullptr : it->second;
}

// Walks up the parents, so a scroll bar or menu bar inside a frame is found as its window. Null
// gives null.
WindowRec* WindowOfWidget(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        for (auto& [handle, rec] : windows)
            if (rec->client == widget || rec->top == widget) return rec;
    }
    return nullptr;
}

// The widget that stands for the window on screen: the frame of a top-level window, the client of
// a child, and null for a message-only window.
QWidget* ScreenWidget(WindowRec* rec) {
    if (!rec) return nullptr;
    if (rec->top) return rec->top;
    return rec->client;
}

// Runs the window's procedure, or its dialog procedure when it has none, and answers 0 for a null
// record. Handle and procedures are copied before the call. A nested call can leave the record in
// the graveyard and this one may free it on return, so callers must look the window up again
// before using it.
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
    FreeGraveyard();
    return result;
}

// ---- The client widget ----

ClientWidget::ClientWidget(QWidget* parent, Window window) : QWidget(parent), window_(window) {
    // The focus policy here suits a top-level client; CreateWindow turns it off for child windows,
    // so clicking a child leaves the focus where it was.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Promises Qt that each paint covers its whole area. ScrollWindow relies on it too, as Qt can
    // then move the old pixels instead of repainting them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAutoFillBackground(false);
}

bool ClientWidget::event(QEvent* event) {
    // Every shortcut is the editor's: keys reach the window before Qt's shortcut system.
    if (event->type() == QEvent::ShortcutOverride) {
        // An accepted override makes Qt deliver the key as an ordinary key press and not as a
        // shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool ClientWidget::focusNextPrevChild(bool) {
    return false; // Tab is a key like any other here
}

void ClientWidget::paintEvent(QPaintEvent* event) {
    WindowRec* rec = FindWindow(window_);
    QPainter p(this);
    // Set just while the procedure runs. The painter lives on this stack frame, and ScrollWindow
    // reads the pointer as the sign that a paint is under way.
    painter = &p;
    paintArea = event->rect();
    paintRegion = event->region();
    if (rec) CallProcedure(rec, kMsgPaint, 0, 0);
    painter = nullptr;
    // Drawn after the editor's cells, because the difference with white inverts what lies beneath:
    // black turns white, and (0, 0, 128) turns (255, 255, 127). Painting the area again without
    // the caret removes it.
    if (caretHidden == 0 && caretBlinkOn && !caret.isEmpty()) {
        p.setClipRect(event->rect());
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(caret, Qt::white);
    }
}

// Reaches the procedure directly, not through the queue, so the editor knows the new size before
// the paint that follows.
void ClientWidget::resizeEvent(QResizeEvent*) {
    WindowRec* rec = FindWindow(window_);
    // The widget is resized while CreateWindow is still building the window; the handle is not in
    // the table yet, and those events are dropped here.
    if (!rec) return;
    uint32_t kind = kSizeRestored;
    if (rec->top && rec->top->isMaximized()) kind = kSizeMaximized;
    if (rec->top && rec->top->isMinimized()) kind = kSizeMinimized;
    CallProcedure(rec, kMsgSize, kind, MakeLParam(width(), height()));
}

namespace {

// Records the Alt state, then lets the translator turn one key event into up to four messages,
// which are queued in order with the same time and pointer position.
void QueueKeyEvent(Window window, QKeyEvent* event) {
    KeyEventData data;
    data.press = event->type() == QEvent::KeyPress;
    data.key = event->key();
    data.modifiers = event->modifiers();
    data.text = event->text();
    data.autoRepeat = event->isAutoRepeat();
    data.scanCode = event->nativeScanCode();
    WindowRec* rec = FindWindow(window);
    // Releases that belong to auto-repeat are skipped, so holding a key does not count as letting
    // go.
    if (rec && !(data.autoRepeat && !data.press)) {
        // A clean tap of Alt: pressed and released with nothing else in between.
        bool alt = data.key == Qt::Key_Alt;
        // Alt down then up leaves altTapPending set, and DefaultWindowProc opens the menu bar for
        // it. Alt down, F down, F up, Alt up does not: F clears altClean, and the release of Alt
        // copies that false value.
        if (data.press && alt && !data.autoRepeat) {
            rec->altClean = true;
            rec->altTapPending = false;
        } else if (data.press && !alt)
            rec->altClean = false;
        else if (!data.press && alt) {
            rec->altTapPending = rec->altClean;
            rec->altClean = false;
        }
    }
    Message out[4];
    uint32_t time = TickCount();
    int n = translator.Translate(data, window, time, out);
    QPoint pos = QCursor::pos();
    for (int i = 0; i < n; ++i) {
        out[i].point = Point{pos.x(), pos.y()};
        Enqueue(out[i]);
    }
}

void QueueMouse(Window window, uint32_t message, QMouseEvent* event) {
    WindowRec* rec = FindWindow(window);
    // A mouse event while Alt is held means it is no longer a plain tap, so its release does not
    // open the menu bar.
    if (rec) rec->altClean = false;
    Message m;
    m.window = window;
    m.message = message;
    // Button state as it stands after the event: a left press has kMkLButton set, a left release
    // has it clear. ApplyKeyState relies on this.
    m.wParam = MouseKeys(event->buttons(), event->modifiers());
    QPoint p = event->position().toPoint();
    m.lParam = MakeLParam(p.x(), p.y());
    m.time = TickCount();
    QPoint g = GlobalPos(event->globalPosition());
    m.point = Point{g.x(), g.y()};
    Enqueue(m);
}

// Answers 0 for other buttons, and the callers then queue nothing.
uint32_t ButtonMessage(Qt::MouseButton button, uint32_t left, uint32_t right, uint32_t middle) {
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    default:
        return 0;
    }
}

} // namespace

void ClientWidget::keyPressEvent(QKeyEvent* event) {
    QueueKeyEvent(window_, event);
}

void ClientWidget::keyReleaseEvent(QKeyEvent* event) {
    QueueKeyEvent(window_, event);
}

void ClientWidget::mousePressEvent(QMouseEvent* event) {
    uint32_t m = ButtonMessage(event->button(), kMsgLButtonDown, kMsgRButtonDown, kMsgMButtonDown);
    if (m) QueueMouse(window_, m, event);
}

void ClientWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    WindowRec* rec = FindWindow(window_);
    // A class that did not ask for double clicks gets a second ordinary press instead, so fast
    // clicking loses none.
    bool doubles = rec && rec->cls && (rec->cls->cls.style & kClassDoubleClicks);
    uint32_t m =
        doubles ? ButtonMessage(event->button(), kMsgLButtonDblClk, kMsgRButtonDblClk,
                                kMsgMButtonDblClk)
                : ButtonMessage(event->button(), kMsgLButtonDown, kMsgRButtonDown, kMsgMButtonDown);
    if (m) QueueMouse(window_, m, event);
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* event) {
    uint32_t m = ButtonMessage(event->button(), kMsgLButtonUp, kMsgRButtonUp, kMsgMButtonUp);
    if (m) QueueMouse(window_, m, event);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) {
    QueueMouse(window_, kMsgMouseMove, event);
}

void ClientWidget::wheelEvent(QWheelEvent* event) {
    // Falls back to the horizontal angle because a sideways wheel, or a wheel turned with Alt held
    // on some platforms, reports there. With no angle at all there is nothing to send.
    int delta = event->angleDelta().y();
    if (delta == 0) delta = event->angleDelta().x();
    if (delta == 0) return;
    // The delta must fit the signed upper half of wParam. A step of -120 is stored as 0xFF88 above
    // the button and modifier bits.
    delta = std::max(-32768, std::min(32767, delta));
    Message m;
    m.window = window_;
    m.message = kMsgMouseWheel;
    m.wParam =
        (WParam(uint16_t(int16_t(delta))) << 16) | MouseKeys(event->buttons(), event->modifiers());
    QPoint g = GlobalPos(event->globalPosition());
    // Wheel messages carry screen coordinates, unlike the other mouse messages, which carry client
    // ones.
    m.lParam = MakeLParam(g.x(), g.y());
    m.point = Point{g.x(), g.y()};
    m.time = TickCount();
    Enqueue(m);
    event->accept();
}

void ClientWidget::focusInEvent(QFocusEvent*) {
    if (WindowRec* rec = FindWindow(window_)) CallProcedure(rec, kMsgSetFocus, 0, 0);
}

void ClientWidget::focusOutEvent(QFocusEvent*) {
    // Keys released elsewhere never come back here, and the mouse goes with the focus.
    translator.ReleaseAll();
    ClearKeyState();
    if (captureWindow == window_) ReleaseCapture();
    if (WindowRec* rec = FindWindow(window_)) {
        rec->altClean = false;
        CallProcedure(rec, kMsgKillFocus, 0, 0);
    }
}

void ClientWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Local files are filed under a new number and announced with kMsgDropFiles. A drop with none,
// such as a web address, is left unaccepted. The receiver must end with FinishDrop, or the names
// stay in the table.
void ClientWidget::dropEvent(QDropEvent* event) {
    DropRec drop;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) drop.names.push_back(url.toLocalFile().toStdString());
    if (drop.names.empty()) return;
    QPoint p = event->position().toPoint();
    drop.point = Point{p.x(), p.y()};
    uintptr_t id = nextDrop++;
    drops[id] = drop;
    event->acceptProposedAction();
    Message m;
    m.window = window_;
    m.message = kMsgDropFiles;
    m.wParam = id;
    m.time = TickCount();
    Enqueue(m);
}

// ---- The queue ----

bool Enqueue(const Message& message) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // A move replaces a move of the same window at the end of the queue, so a slow procedure
        // sees the latest place and not a backlog. Other messages in between stop the merging,
        // which keeps moves in order with clicks. The earlier move has already woken the loop.
        if (message.message == kMsgMouseMove && !queue.empty()) {
            Message& last = queue.back();
            if (last.message == kMsgMouseMove && last.window == message.window) {
                last = message;
                return true;
            }
        }
        queue.push_back(message);
    }
    WakeLoop();
    return true;
}

// For a message that must be the very next one taken, such as the character made from a key. It
// does not wake the loop.
void EnqueueFront(const Message& message) {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.push_front(message);
}

// Removes what is still waiting for a window being destroyed, whatever the message.
void DropQueued(Window window) {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto it = queue.begin(); it != queue.end();)
        it = it->window == window ? queue.erase(it) : it + 1;
}

void WakeLoop() {
    // May be called from any thread: it ends a processEvents call that waits for more events, so
    // the waiting loop looks at the queue again.
    if (dispatcher) dispatcher->wakeUp();
}

void ClearKeyState() {
    for (int16_t& s : keyState)
        s &= 1; // keep the lock keys' toggles
}

// Runs when a message is taken, not when it arrives, so GetKeyState matches the message being
// handled. Bit 0x8000 means down and bit 1 is the toggle. Caps Lock goes 0, 0x8001 on the press, 1
// on the release, then 0x8000 and 0 the next time.
void ApplyKeyState(const Message& m) {
    uint32_t vk = uint32_t(m.wParam) & 0xFF;
    switch (m.message) {
    case kMsgKeyDown:
    case kMsgSysKeyDown:
        // Auto-repeat sends further key-down messages with kKeyPreviousDown set; without this test
        // a held lock key would keep flipping.
        if ((vk == kVkCapital || vk == kVkNumLock || vk == kVkScroll) &&
            !(uint32_t(m.lParam) & kKeyPreviousDown))
            keyState[vk] ^= 1;
        keyState[vk] = int16_t(keyState[vk] | int16_t(0x8000));
        break;
    case kMsgKeyUp:
    case kMsgSysKeyUp:
        keyState[vk] = int16_t(keyState[vk] & 1);
        break;
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
    case kMsgLButtonUp:
    case kMsgRButtonDown:
    case kMsgRButtonDblClk:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonDblClk:
    case kMsgMButtonUp:
    case kMsgMouseMove: {
        // All three buttons are set from the mask, so a release that went to another window is put
        // right by the next mouse message here.
        uint32_t mk = uint32_t(m.wParam);
        keyState[kVkLButton] = (mk & kMkLButton) ? int16_t(0x8000) : 0;
        keyState[kVkRButton] = (mk & kMkRButton) ? int16_t(0x8000) : 0;
        keyState[kVkMButton] = (mk & kMkMButton) ? int16_t(0x8000) : 0;
        break;
    }
    default:
        break;
    }
}

namespace {

bool Matches(const Message& m, Window window, uint32_t first, uint32_t last) {
    // None matches every window, and first and last both 0 match every message; otherwise the
    // range includes both ends.
    if (window != Window::None && m.window != window) return false;
    if ((first || last) && (m.message < first || m.message > last)) return false;
    return true;
}

// Takes the oldest match, which need not be the front of the queue. With remove false the message
// stays queued and neither the key state nor the last time and point change.
bool TakeFromQueue(Message* out, Window window, uint32_t first, uint32_t last, bool remove) {
    Message m;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        auto it = queue.begin();
        for (; it != queue.end(); ++it)
            if (Matches(*it, window, first, last)) break;
        if (it == queue.end()) return false;
        m = *it;
        if (remove) queue.erase(it);
    }
    if (remove) {
        // Allows the timer to queue its next message. The timer may have been killed since this
        // one was posted, hence the lookups.
        if (m.message == kMsgTimer) {
            if (WindowRec* rec = FindWindow(m.window)) {
                auto t = rec->timers.find(uint32_t(m.wParam));
                if (t != rec->timers.end()) t->second.queued = false;
            }
        }
        ApplyKeyState(m);
        lastMessageTime = m.time;
        lastMessagePoint = m.point;
    }
    if (out) *out = m;
    return true;
}

bool QueueEmpty() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.empty();
}

} // namespace

Window NewWindowHandle() {
    return NewHandle();
}

void AddWindowRecord(WindowRec* rec) {
    // Puts a finished record into the table; from here on events and messages for its handle find
    // it.
    windows[uintptr_t(rec->handle)] = rec;
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

void SetLockHooks(const LockHooks& hooks) {
    lockHooks = hooks;
}

// Starts Qt once; later calls repeat the present state. The display is tested before QApplication
// is made, as Qt would otherwise end the process. False means the program has to go on without
// windows.
bool Initialize(int argc, char** argv) {
    if (initializeTried) return initialized;
    initializeTried = true;
    if (!DisplayReachable()) return false;
    // Qt reads options of its own from the vector it is given (-style, -reverse, -display and
    // more): the program's command line is the program's, so Qt sees the program name alone.
    appArgStorage.emplace_back(argc > 0 && argv && argv[0] ? argv[0] : "varn");
    for (std::string& s : appArgStorage)
        appArgv.push_back(s.data());
    appArgv.push_back(nullptr);
    appArgc = int(appArgStorage.size());
    QApplication::setDesktopSettingsAware(true);
    application = new (std::nothrow) QApplication(appArgc, appArgv.data());
    if (!application) return false;
    // Hiding or closing the last window must not end the program; the editor's own message loop
    // decides when to stop.
    application->setQuitOnLastWindowClosed(false);
    application->setApplicationName("varn");
    QObject::connect(application, &QGuiApplication::commitDataRequest, application,
                     [](QSessionManager&) {
                         // The targets are collected first because a procedure may create or
                         // destroy windows, which would upset a walk over the table. The
                         // message-only windows hear of the end of the session.
                         std::vector<WindowRec*> targets;
                         for (auto& [h, rec] : windows)
                             if (rec->style & kStyleMessageOnly) targets.push_back(rec);
                         for (WindowRec* rec : targets)
                             CallProcedure(rec, kMsgEndSession, 1, 0);
                     });
    dispatcher = QAbstractEventDispatcher::instance(application->thread());
    initialized = true;
    InstallClipboard();
    return true;
}

bool HasDisplay() {
    return initialized;
}

// Takes everything down in order: windows while the application still exists, then watches, menus
// and fonts, and QApplication last. The shuttingDown flag makes GetMessage answer false and ends
// WaitMessage.
void Shutdown() {
    if (!initialized) return;
    shuttingDown = true;
    ShutdownSystemDialogs();
    std::vector<Window> all;
    // Windows without a parent are enough, since DestroyWindow takes children and owned windows
    // along.
    for (auto& [h, rec] : windows)
        if (rec->parent == Window::None) all.push_back(rec->handle);
    for (Window w : all)
        DestroyWindow(w);
    ShutdownWatches();
    ShutdownMenus();
    ShutdownFonts();
    // DestroyWindow leaves its widgets to deleteLater. No event loop will run again, so those
    // deletions are carried out here, before the application goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FreeGraveyard();
    for (ClassRec* c : classes)
        delete c;
    classes.clear();
    delete caretState.blink;
    caretState.blink = nullptr;
    SetPlatformClipboard(nullptr);
    delete application;
    application = nullptr;
    dispatcher = nullptr;
    initialized = false;
}

const char* PlatformName() {
    // Static so that the returned pointer stays valid after the call; the next call overwrites the
    // text.
    static std::string name;
    if (!initialized) return "";
    name = QGuiApplication::platformName().toStdString();
    return name.c_str();
}

// Milliseconds since start-up, cut to 32 bits, so it wraps to 0 after about 49.7 days. Compare
// times by unsigned subtraction, not by size.
uint32_t TickCount() {
    auto d = std::chrono::steady_clock::now() - clockStart;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// ---- Messages ----

bool PostMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (!initialized || window == Window::None) return false;
    // The window table is the user-interface thread's: other threads post blindly and the
    // dispatch drops messages of windows that are gone.
    if (QThread::currentThread() == application->thread() && !FindWindow(window)) return false;
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickCount();
    return Enqueue(m);
}

// Calls the procedure directly and answers its result, ahead of anything queued. An unknown window
// gives 0.
LResult SendMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    return CallProcedure(FindWindow(window), message, wParam, lParam);
}

// Takes the oldest message, waiting in Qt's event loop while there is none. The global lock is
// given up for each wait and is back before the queue is looked at again. False means the layer is
// shut down or not started.
bool GetMessage(Message* message) {
    while (initialized && !shuttingDown) {
        if (TakeFromQueue(message, Window::None, 0, 0, true)) return true;
        BlockingGuard unlocked;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return false;
}

bool PeekMessage(Message* message, Window window, uint32_t first, uint32_t last, bool remove) {
    if (!initialized) return false;
    // Only a general look serves the window system first; a filtered one (taking a key's
    // characters out again) only looks at what is queued.
    if (window == Window::None && first == 0 && last == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return TakeFromQueue(message, window, first, last, remove);
}

// Waits until a message is queued, without taking it. False means that the time ran out or the
// layer is shutting down.
bool WaitMessage(uint32_t waitMs) {
    if (!initialized) return false;
    if (!QueueEmpty()) return true;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    if (waitMs != kWaitForever) {
        // The timer's event also wakes processEvents, so the loop below sees timedOut without
        // polling.
        QObject::connect(&timer, &QTimer::timeout, [&timedOut]() { timedOut = true; });
        timer.start(int(std::min<uint32_t>(waitMs, 0x7FFFFFFF)));
    }
    BlockingGuard unlocked;
    while (QueueEmpty() && !timedOut && !shuttingDown)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !QueueEmpty();
}

// Puts the character of a key press at the front of the queue, so it is read straight after its
// key and before keys typed later.
bool TranslateMessage(const Message& message) {
    if (message.message != kMsgKeyDown && message.message != kMsgSysKeyDown) return false;
    if (!message.unicode) return false;
    WindowRec* rec = FindWindow(message.window);
    CodePage cp = rec ? rec->codePage : CodePage::Latin1;
    // ASCII is the same in each code page and needs no lookup. A character the window's code page
    // lacks gives -1 and produces no message; 0 is refused too.
    int byte = message.unicode < 128 ? int(message.unicode) : UnicodeToByte(cp, message.unicode);
    if (byte <= 0) return false;
    Message c = message;
    c.message = message.message == kMsgSysKeyDown ? kMsgSysChar : kMsgChar;
    c.wParam = WParam(byte);
    c.unicode = 0;
    EnqueueFront(c);
    return true;
}

// Messages of windows destroyed since the post are dropped here.
LResult DispatchMessage(const Message& message) {
    WindowRec* rec = FindWindow(message.window);
    if (!rec) return 0;
    LResult result = CallProcedure(rec, message.message, message.wParam, message.lParam);
    // A descriptor watch pauses from its post until the message is handled.
    for (auto& [fd, watch] : watches)
        if (watch.window == message.window && watch.message == message.message &&
            int(message.wParam) == fd && watch.notifier)
            watch.notifier->setEnabled(true);
    return result;
}

uint32_t GetMessageTime() {
    return lastMessageTime;
}

Point GetMessagePoint() {
    return lastMessagePoint;
}

// ---- Classes and windows ----

bool RegisterWindowClass(const WindowClass& windowClass) {
    // A name must be non-empty, at most 63 bytes long and not yet registered, in any letter case.
    if (!windowClass.name || !*windowClass.name || !windowClass.procedure) return false;
    if (std::strlen(windowClass.name) > 63 || FindClass(windowClass.name)) return false;
    auto* c = new (std::nothrow) ClassRec;
    if (!c) return false;
    c->name = QString::fromUtf8(windowClass.name).toLower().toStdString();
    c->cls = windowClass;
    classes.push_back(c);
    return true;
}

// Builds one of three kinds: a message-only record without widgets, a child client inside its
// parent, or a framed window with menu bar and optional scroll bars. Failure gives None.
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
    Window handle = rec->handle;
    if (desc.style & kStyleMessageOnly) {
        // No pixels: only messages.
    } else if (desc.style & kStyleChild) {
        WindowRec* parent = FindWindow(desc.parent);
        QWidget* parentWidget =
            parent ? (parent->client ? parent->client.data() : parent->top.data()) : nullptr;
        // A child needs a live parent with a widget. The record is not in the table yet, so it can
        // be deleted directly.
        if (!parentWidget) {
            delete rec;
            return Window::None;
        }
        rec->client = new ClientWidget(parentWidget, handle);
        rec->client->setFocusPolicy(Qt::NoFocus);
        rec->client->setGeometry(desc.x == kDefaultPosition ? 0 : desc.x,
                                 desc.y == kDefaultPosition ? 0 : desc.y, desc.width, desc.height);
    } else {
        auto* frame = new FrameWidget(handle);
        rec->top = frame;
        // An owned window stays above its owner.
        if (WindowRec* owner = FindWindow(desc.parent); owner && ScreenWidget(owner))
            frame->setParent(ScreenWidget(owner)->window(), Qt::Window);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        rec->menuBar = new QMenuBar(frame);
        // Keeps the menu bar inside the frame on desktops that would move it into a global bar.
        rec->menuBar->setNativeMenuBar(false);
        rec->menuBar->setFocusPolicy(Qt::NoFocus);
        rec->menuBar->hide();
        grid->setMenuBar(rec->menuBar);
        QObject::connect(rec->menuBar, &QMenuBar::triggered, rec->menuBar,
                         [handle](QAction* action) { PostMenuChoice(action, handle); });
        rec->client = new ClientWidget(frame, handle);
        grid->addWidget(rec->client, 0, 0);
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
        if (desc.x != kDefaultPosition && desc.y != kDefaultPosition) frame->move(desc.x, desc.y);
    }
    if (rec->client) rec->client->setCursor(CursorFor(cls->cls.cursor));
    // Registered before kMsgCreate, so the procedure can already use the handle in calls such as
    // SetWindowData.
    windows[uintptr_t(handle)] = rec;
    if (rec->top) rec->systemMenu = MakeSystemMenu(handle);
    if (desc.menuBar != Menu::None) SetMenu(handle, desc.menuBar);
    // An answer of -1 refuses the window, which is then destroyed in the usual way, kMsgDestroy
    // included.
    if (CallProcedure(rec, kMsgCreate, 0, LParam(desc.createParam)) == -1) {
        DestroyWindow(handle);
        return Window::None;
    }
    // The procedure may have destroyed its own window while handling kMsgCreate, so the handle is
    // checked before it is given out.
    if (!FindWindow(handle)) return Window::None;
    if (desc.style & kStyleVisible) ShowWindow(handle, kShow);
    return handle;
}

// Ends a window in a fixed order: children, capture, caret, timers, the kMsgDestroy call, then the
// table entry and the widget. The procedure can still use the handle during kMsgDestroy. The
// destroying flag makes a second call from inside that procedure answer false.
bool DestroyWindow(Window window) {
    WindowRec* rec = FindWindow(window);
    if (!rec || rec->destroying) return false;
    rec->destroying = true;
    // Children and owned windows go first.
    std::vector<Window> children;
    // Handles are collected first, because each recursive call erases entries from the table being
    // walked.
    for (auto& [h, other] : windows)
        if (other->parent == window) children.push_back(other->handle);
    for (Window child : children)
        DestroyWindow(child);
    if (captureWindow == window) ReleaseCapture();
    if (caretState.owner == window) DestroyCaret();
    for (auto& [id, timer] : rec->timers)
        delete timer.timer;
    rec->timers.clear();
    for (auto& [fd, watch] : watches)
        if (watch.window == window && watch.notifier) watch.notifier->setEnabled(false);
    CallProcedure(rec, kMsgDestroy, 0, 0);
    windows.erase(uintptr_t(window));
    // After kMsgDestroy, so that messages the procedure posted to its own window go as well.
    DropQueued(window);
    if (rec->systemMenu != Menu::None) DestroyMenu(rec->systemMenu);
    // The menu itself is not destroyed with the window; it is just detached, and its owner can use
    // it again.
    if (MenuRec* bar = FindMenu(rec->menu)) bar->window = Window::None;
    QWidget* widget = rec->top ? rec->top.data() : rec->client.data();
    if (widget) {
        widget->hide();
        // Deletion is deferred because this may run inside one of the widget's own event handlers.
        widget->deleteLater();
    }
    graveyard.push_back(rec);
    FreeGraveyard();
    return true;
}

bool IsWindow(Window window) {
    return FindWindow(window) != nullptr;
}

// What a procedure calls for messages it does not handle itself: closing, system commands, and the
// Alt keys that reach the menus. Unknown messages give 0.
LResult DefaultWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return 0;
    switch (message) {
    case kMsgClose:
        DestroyWindow(window);
        return 0;
    case kMsgSysCommand:
        // The low four bits are masked off before the command is compared, so they do not affect
        // which case is chosen.
        switch (uint32_t(wParam) & 0xFFF0) {
        case kScClose:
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
        // The flag was set when Alt was released cleanly, and it is cleared here so that one tap
        // opens the menu bar once.
        if ((uint32_t(wParam) == kVkMenu) && rec->altTapPending) {
            rec->altTapPending = false;
            OpenMenuBarFromKeyboard(rec);
        }
        return 0;
    case kMsgSysKeyDown:
        // Alt+Space opens the system menu. The close for Alt+F4 is posted, not sent, so the
        // procedure now running finishes first.
        if (uint32_t(wParam) == kVkSpace) OpenSystemMenu(rec);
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

// Answers whether the window was visible before the call, not whether the call worked. Minimized
// and maximized have a meaning for top-level windows; a child is simply shown.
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
        // The attribute is set for this one show and taken back, so later shows activate the
        // window again.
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
    // Paints at once, before returning, whereas InvalidateRect leaves the paint to the event loop.
    if (rec && rec->client) rec->client->repaint();
}

bool SetForegroundWindow(Window window) {
    QWidget* w = ScreenWidget(FindWindow(window));
    if (!w) return false;
    // A child cannot be raised above other programs' windows by itself, so its top-level window is
    // used.
    w = w->window();
    w->raise();
    w->activateWindow();
    return true;
}

// Answers the window that had the focus before. An unknown handle changes nothing.
Window SetFocus(Window window) {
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
        // The given size includes the desktop's frame, while Qt's resize does not. If the frame is
        // 810 by 640 around 800 by 600, asking for 1010 by 740 resizes the inside to 1000 by 700.
        w->resize(std::max(1, width - deco.width()), std::max(1, height - deco.height()));
        // Wayland does not let a program place its own top-level windows, so only the size is
        // applied there.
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
    // Right and bottom lie one past the last pixel. QRect::right() would be one less, so the edges
    // are computed from the width and height.
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

Rect GetClientRect(Window window) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return Rect{};
    // Applies a pending layout, so a size asked for just after a menu bar or scroll bar changed is
    // already the new one.
    if (rec->top && rec->top->layout()) rec->top->layout()->activate();
    QWidget* w = rec->client ? rec->client.data() : rec->top.data();
    if (!w) return Rect{};
    return Rect{0, 0, w->width(), w->height()};
}

Point ClientToScreen(Window window, Point point) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = rec ? (rec->client ? rec->client.data() : rec->top.data()) : nullptr;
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
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
    return CopyText(w->windowTitle(), buffer, size);
}

Window FindWindowByTitle(const char* title) {
    QString wanted = FromText(title);
    // Finds top-level windows only; titles must match exactly, and of several equal ones the
    // lowest handle is given.
    for (auto& [h, rec] : windows)
        if (rec->top && rec->top->windowTitle() == wanted) return rec->handle;
    return Window::None;
}

void InvalidateRect(Window window, const Rect* rect) {
    WindowRec* rec = FindWindow(window);
    QWidget* w = rec ? (rec->client ? rec->client.data() : rec->top.data()) : nullptr;
    if (!w) return;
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
        w->update();
        return;
    }
    // The backing store's pixels move (the widget is opaque, so Qt copies them instead of
    // repainting), its pending invalid area with them, and Qt invalidates the uncovered strip.
    w->scroll(dx, dy, all);
    // The caret was drawn into those pixels: where its picture landed and where it stands are
    // painted again.
    if (!w->caret.isEmpty()) {
        w->update(w->caret.translated(dx, dy));
        w->update(w->caret);
    }
}

// Moves the mouse grab from the old window to this one and answers the old one. A window without a
// client is refused and the capture stays as it was.
Window SetCapture(Window window) {
    Window old = captureWindow;
    WindowRec* rec = FindWindow(window);
    if (!rec || !rec->client) return old;
    if (old != window) {
        if (WindowRec* o = FindWindow(old); o && o->client) o->client->releaseMouse();
        rec->client->grabMouse();
    }
    captureWindow = window;
    return old;
}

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

// Applies to the capturing window if there is one, otherwise to the window under the pointer.
void SetCursor(uint32_t cursor) {
    if (!initialized) return;
    QWidget* target = nullptr;
    if (WindowRec* rec = FindWindow(captureWindow)) target = rec->client;
    if (!target) {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        WindowRec* rec = WindowOfWidget(under);
        if (rec) target = rec->client;
    }
    if (target) target->setCursor(CursorFor(cursor));
}

bool GetCursorSize(uint32_t cursor, Point* hotSpot, Point* size) {
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].id != cursor) continue;
        if (hotSpot) *hotSpot = Point{images[i].hotX, images[i].hotY};
        if (size) *size = Point{images[i].width, images[i].height};
        return true;
    }
    return false;
}

// The list is kept by address. A null list counts as empty, whatever count says.
void RegisterImageResources(const ImageResource* list, size_t count) {
    images = list;
    imageCount = list ? count : 0;
}

} // namespace varn::ui

namespace varn::ui::qt {

QPixmap ImagePixmap(uint32_t id) {
    for (size_t i = 0; i < imageCount; ++i) {
        const ImageResource& r = images[i];
        if (r.id != id || !r.pixels || !r.width || !r.height) continue;
        // Rows are taken as width times 4 bytes with no padding. This QImage just points at the
        // resource, so a copy is made before the pixmap is built from it.
        QImage image(reinterpret_cast<const uchar*>(r.pixels), r.width, r.height, int(r.width) * 4,
                     QImage::Format_ARGB32);
        return QPixmap::fromImage(image.copy());
    }
    return QPixmap();
}

// An unknown number or an image without pixels falls back to the arrow.
QCursor CursorFor(uint32_t id) {
    if (id == kArrowCursor) return QCursor(Qt::ArrowCursor);
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].id != id) continue;
        QPixmap p = ImagePixmap(id);
        if (!p.isNull()) return QCursor(p, images[i].hotX, images[i].hotY);
    }
    return QCursor(Qt::ArrowCursor);
}

void ShutdownWatches() {
    for (auto& [fd, watch] : watches)
        delete watch.notifier;
    watches.clear();
}

} // namespace varn::ui::qt

namespace varn::ui {

// ---- Timers ----

bool SetTimer(Window window, uint32_t id, uint32_t intervalMs) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return false;
    TimerRec& t = rec->timers[id];
    if (!t.timer) {
        t.timer = new QTimer();
        QObject::connect(t.timer, &QTimer::timeout, t.timer, [window, id]() {
            WindowRec* r = FindWindow(window);
            if (!r) return;
            auto it = r->timers.find(id);
            if (it == r->timers.end() || it->second.queued) return;
            it->second.queued = true;
            Message m;
            m.window = window;
            m.message = kMsgTimer;
            m.wParam = id;
            m.time = TickCount();
            Enqueue(m);
        });
    }
    t.timer->start(int(std::min<uint32_t>(std::max<uint32_t>(intervalMs, 1), 0x7FFFFFFF)));
    return true;
}

bool KillTimer(Window window, uint32_t id) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return false;
    auto it = rec->timers.find(id);
    if (it == rec->timers.end()) return false;
    delete it->second.timer;
    rec->timers.erase(it);
    return true;
}

// ---- The caret ----

namespace {

ClientWidget* CaretWidget() {
    WindowRec* rec = FindWindow(caretState.owner);
    return rec ? rec->client.data() : nullptr;
}

void UpdateCaretArea(ClientWidget* w) {
    if (w && !w->caret.isEmpty()) w->update(w->caret);
}

} // namespace

bool CreateCaret(Window window, int32_t width, int32_t height) {
    WindowRec* rec = FindWindow(window);
    if (!rec || !rec->client || width <= 0 || height <= 0) return false;
    DestroyCaret();
    caretState.owner = window;
    ClientWidget* w = rec->client;
    w->caret = QRect(0, 0, width, height);
    w->caretHidden = 1;
    w->caretBlinkOn = true;
    if (!caretState.blink) {
        caretState.blink = new QTimer();
        QObject::connect(caretState.blink, &QTimer::timeout, caretState.blink, []() {
            ClientWidget* cw = CaretWidget();
            if (!cw) return;
            cw->caretBlinkOn = !cw->caretBlinkOn;
            UpdateCaretArea(cw);
        });
    }
    int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0)
        caretState.blink->start(flash / 2);
    else
        caretState.blink->stop();
    return true;
}

bool DestroyCaret() {
    ClientWidget* w = CaretWidget();
    if (w) {
        UpdateCaretArea(w);
        w->caret = QRect();
        w->caretHidden = 1;
    }
    if (caretState.blink) caretState.blink->stop();
    bool had = caretState.owner != Window::None;
    caretState.owner = Window::None;
    return had;
}

bool SetCaretPos(int32_t x, int32_t y) {
    ClientWidget* w = CaretWidget();
    if (!w) return false;
    UpdateCaretArea(w);
    w->caret.moveTo(x, y);
    w->caretBlinkOn = true; // a moved caret shows at once
    UpdateCaretArea(w);
    return true;
}

bool ShowCaret(Window window) {
    ClientWidget* w = CaretWidget();
    if (!w || caretState.owner != window) return false;
    if (w->caretHidden > 0) --w->caretHidden;
    w->caretBlinkOn = true;
    UpdateCaretArea(w);
    return true;
}

bool HideCaret(Window window) {
    ClientWidget* w = CaretWidget();
    if (!w || caretState.owner != window) return false;
    ++w->caretHidden;
    UpdateCaretArea(w);
    return true;
}

// ---- Scroll bars ----

int64_t SetScrollInfo(Window window, int32_t bar, const ScrollInfo& info, bool redraw) {
    WindowRec* rec = FindWindow(window);
    if (!rec || (bar != kBarHorizontal && bar != kBarVertical)) return 0;
    ScrollRec& s = rec->bars[bar];
    if (info.mask & kScrollInfoRange) {
        s.min = info.min;
        s.max = info.max < info.min ? info.min : info.max;
    }
    if (info.mask & kScrollInfoPage) s.page = info.page;
    if (info.mask & kScrollInfoPos) s.pos = info.pos;
    // Clamp to the positions the range and page allow.
    int64_t last = s.min + int64_t(LastScrollOffset(s));
    if (s.pos > last) s.pos = last;
    if (s.pos < s.min) s.pos = s.min;
    if (!s.tracking) s.trackPos = s.pos;
    ApplyScroll(s);
    (void)redraw;
    return s.pos;
}

bool GetScrollInfo(Window window, int32_t bar, ScrollInfo* info) {
    WindowRec* rec = FindWindow(window);
    if (!rec || !info || (bar != kBarHorizontal && bar != kBarVertical)) return false;
    const ScrollRec& s = rec->bars[bar];
    info->min = s.min;
    info->max = s.max;
    info->page = s.page;
    info->pos = s.pos;
    info->trackPos = s.tracking ? s.trackPos : s.pos;
    return true;
}

// ---- Keys ----

int16_t GetKeyState(uint32_t virtualKey) {
    return virtualKey < 256 ? keyState[virtualKey] : 0;
}

uint32_t GetWheelScrollLines() {
    if (!initialized) return 3;
    int lines = QApplication::wheelScrollLines();
    return lines > 0 ? uint32_t(lines) : 3;
}

// ---- Dropped files ----

uint32_t DropFileCount(Drop drop) {
    auto it = drops.find(uintptr_t(drop));
    return it == drops.end() ? 0 : uint32_t(it->second.names.size());
}

size_t DropFileName(Drop drop, uint32_t index, char* buffer, size_t size) {
    auto it = drops.find(uintptr_t(drop));
    if (buffer && size) buffer[0] = '\0';
    if (it == drops.end() || index >= it->second.names.size()) return 0;
    const std::string& name = it->second.names[index];
    if (buffer && size) {
        size_t n = std::min(size - 1, name.size());
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
    }
    return name.size();
}

Point DropPoint(Drop drop) {
    auto it = drops.find(uintptr_t(drop));
    return it == drops.end() ? Point{} : it->second.point;
}

void FinishDrop(Drop drop) {
    drops.erase(uintptr_t(drop));
}

// ---- Descriptor watch ----

bool WatchDescriptor(int fd, Window window, uint32_t message) {
    if (!initialized || fd < 0 || !FindWindow(window)) return false;
    UnwatchDescriptor(fd);
    auto* notifier = new (std::nothrow) QSocketNotifier(fd, QSocketNotifier::Read);
    if (!notifier) return false;
    watches[fd] = WatchRec{notifier, window, message};
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd]() {
        auto it = watches.find(fd);
        if (it == watches.end()) return;
        it->second.notifier->setEnabled(false);
        Message m;
        m.window = it->second.window;
        m.message = it->second.message;
        m.wParam = WParam(fd);
        m.time = TickCount();
        Enqueue(m);
    });
    return true;
}

void UnwatchDescriptor(int fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    delete it->second.notifier;
    watches.erase(it);
}

} // namespace varn::ui
