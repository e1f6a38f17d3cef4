// The widgets of the Qt layer's windows: the frame of a top-level window (menu bar, client area,
// scroll bars) and the client widget, which turns Qt's paint, size, key, mouse, wheel, focus and
// drop events into calls and queued messages for the window procedure. Used by qtwindow.cpp.
#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include "platform/qt/qtkeys.h"
#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// One translator serves the client widgets of all windows, so the keys it holds as pressed must be
// released when the focus leaves (focusOutEvent), or they would carry over to the next window.
KeyTranslator translator;

QPoint GlobalPos(const QPointF& p) {
    return p.toPoint();
}

// Packs buttons and modifiers into one set of flags: the left button held with Control gives
// kMkLButton | kMkControl. Other buttons and modifiers, such as Alt, leave no trace.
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
    void closeEvent(QCloseEvent* event) override {
        // Accepting the event would let Qt hide the window by itself. Ignoring it leaves the
        // decision to the procedure, which may refuse; DefaultWindowProc answers kMsgClose by
        // destroying the window.
        event->ignore();
        if (WindowRec* rec = FindWindow(window_)) CallProcedure(rec, kMsgClose, 0, 0);
    }
    void moveEvent(QMoveEvent*) override {
        WindowRec* rec = FindWindow(window_);
        if (!rec || !rec->client) return;
        // The position reported is the screen position of the client area's top left corner, not
        // that of the frame.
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
        if (event->type() != QEvent::WindowStateChange) return;
        WindowRec* rec = FindWindow(window_);
        if (!rec || !rec->client) return;
        uint32_t kind = isMinimized()   ? kSizeMinimized
                        : isMaximized() ? kSizeMaximized
                                        : kSizeRestored;
        // A state change need not resize the client widget, minimizing for one, so resizeEvent
        // alone could miss it. The size is therefore sent from here too, and a procedure may see
        // the same size twice.
        QSize s = rec->client->size();
        CallProcedure(rec, kMsgSize, kind, MakeLParam(s.width(), s.height()));
    }

  private:
    // The handle is kept rather than a record pointer: the widget outlives its record until
    // deleteLater takes effect, and an event arriving in between then finds no record and does
    // nothing.
    Window window_;
};

} // namespace

// The frame starts without a parent; CreateWindow gives it one when the window has an owner.
QWidget* MakeFrameWidget(Window window) {
    return new FrameWidget(window);
}

// ---- The client widget ----

ClientWidget::ClientWidget(QWidget* parent, Window window) : QWidget(parent), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves just while a button is held; kMsgMouseMove is wanted for
    // plain moves too.
    setMouseTracking(true);
    // Qt does not clear the background of an opaque widget, so the procedure must cover the whole
    // invalid area when it paints. In return ScrollWindow can move existing pixels instead of
    // repainting them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAutoFillBackground(false);
}

bool ClientWidget::event(QEvent* event) {
    // Every shortcut is the editor's: keys reach the window before Qt's shortcut system.
    if (event->type() == QEvent::ShortcutOverride) {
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
    // The painter is published just for the length of kMsgPaint. A non-null value also tells
    // ScrollWindow that a paint is running, so it must not move pixels.
    painter = &p;
    paintArea = event->rect();
    paintRegion = event->region();
    if (rec) CallProcedure(rec, kMsgPaint, 0, 0);
    // The procedure may have destroyed the window, but DestroyWindow merely schedules the widget's
    // deletion, so its members can still be used here; rec cannot.
    painter = nullptr;
    if (caretHidden == 0 && caretBlinkOn && !caret.isEmpty()) {
        p.setClipRect(event->rect());
        // Difference against white inverts each colour channel, so 30 becomes 225 and 255 becomes
        // 0. The caret is drawn after the procedure's output so that there is something to invert.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(caret, Qt::white);
    }
    if (!preedit.isEmpty()) {
        p.setClipRect(event->rect());
        // The caret above may have left the painter in Difference mode, which would invert the
        // composed text instead of drawing it.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawPreedit(p);
    }
}

// The text being composed hangs at the caret, so its rectangle is invalidated both before the
// move, to erase it, and after, to draw it in the new place. The input method is told as well,
// since its window follows the caret.
void ClientWidget::MoveCaret(QPoint to) {
    if (!preedit.isEmpty()) update(PreeditRect());
    caret.moveTo(to);
    if (!preedit.isEmpty()) update(PreeditRect());
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

// The width is rounded up to whole cells: 19 pixels of text in cells of 8 give (19 + 7) / 8 = 3
// cells, 24 pixels. The bottom is aligned with the caret's, so a caret 2 high at y 46 ends at 48,
// and text 16 high starts at 32.
QRect ClientWidget::PreeditRect() const {
    if (preedit.isEmpty()) return QRect();
    const FontRec* f = FindFont(textFont);
    const QFontMetrics metrics(f ? f->font : font());
    const int height = f ? f->cellHeight : metrics.height();
    const int cell = f ? f->cellWidth : std::max(1, metrics.averageCharWidth());
    const int width = metrics.horizontalAdvance(preedit);
    // Whole cells, so that the grid around it stays as it is.
    const int cells = std::max(1, (width + cell - 1) / cell);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge below
    // it.
    const int bottom = caret.isEmpty() ? height : caret.bottom() + 1;
    return QRect(caret.left(), std::max(0, bottom - height), cells * cell, height);
}

// In the desktop's own text colours, underlined, as input methods show what is not yet text.
void ClientWidget::DrawPreedit(QPainter& p) const {
    const FontRec* f = FindFont(textFont);
    QFont shown = f ? f->font : font();
    shown.setUnderline(true);
    const QRect r = PreeditRect();
    p.fillRect(r, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Text));
    p.setFont(shown);
    const int ascent = f ? f->ascent : QFontMetrics(shown).ascent();
    // Drawing at a point takes the baseline, not the top of the text, hence the ascent.
    p.drawText(QPointF(r.left(), r.top() + ascent), preedit);
}

void ClientWidget::resizeEvent(QResizeEvent*) {
    WindowRec* rec = FindWindow(window_);
    if (!rec) return;
    // The minimized test comes last and so wins, since a window can be minimized and maximized at
    // once. A child window has no frame and reports kSizeRestored.
    uint32_t kind = kSizeRestored;
    if (rec->top && rec->top->isMaximized()) kind = kSizeMaximized;
    if (rec->top && rec->top->isMinimized()) kind = kSizeMinimized;
    CallProcedure(rec, kMsgSize, kind, MakeLParam(width(), height()));
}

namespace {

void QueueKeyEvent(Window window, QKeyEvent* event) {
    KeyEventData data;
    data.press = event->type() == QEvent::KeyPress;
    data.key = event->key();
    data.modifiers = event->modifiers();
    data.text = event->text();
    data.autoRepeat = event->isAutoRepeat();
    data.scanCode = event->nativeScanCode();
    WindowRec* rec = FindWindow(window);
    // A release marked as auto-repeat comes from a key still held down, so it must not end an Alt
    // tap.
    if (rec && !(data.autoRepeat && !data.press)) {
        // A clean tap of Alt: pressed and released with nothing else in between.
        bool alt = data.key == Qt::Key_Alt;
        if (data.press && alt && !data.autoRepeat) {
            rec->altClean = true;
            rec->altTapPending = false;
        } else if (data.press && !alt)
            rec->altClean = false;
        else if (!data.press && alt) {
            // Alt down, Alt up leaves altClean set and makes the tap pending; Alt down, F down,
            // Alt up does not, because F cleared it. DefaultWindowProc uses up the pending tap
            // when it handles the key-up message.
            rec->altTapPending = rec->altClean;
            rec->altClean = false;
        }
    }
    Message out[4];
    uint32_t time = TickCount();
    int n = translator.Translate(data, window, time, out);
    QPoint pos = QCursor::pos();
    const LockState locks = data.press ? LockStateOfKey(event) : LockState{};
    for (int i = 0; i < n; ++i) {
        out[i].point = Point{pos.x(), pos.y()};
        if (out[i].message == kMsgKeyDown || out[i].message == kMsgSysKeyDown)
            out[i].locks = uint8_t((locks.known << 4) | locks.on);
        Enqueue(out[i]);
    }
}

void QueueMouse(Window window, uint32_t message, QMouseEvent* event) {
    WindowRec* rec = FindWindow(window);
    // Mouse activity, even a plain move, spoils an Alt tap in progress, so Alt used together with
    // the mouse does not open the menu bar on release.
    if (rec) rec->altClean = false;
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = MouseKeys(event->buttons(), event->modifiers());
    QPoint p = event->position().toPoint();
    // lParam holds the position within the client area, while point below holds the same spot in
    // screen coordinates.
    m.lParam = MakeLParam(p.x(), p.y());
    m.time = TickCount();
    QPoint g = GlobalPos(event->globalPosition());
    m.point = Point{g.x(), g.y()};
    Enqueue(m);
}

uint32_t ButtonMessage(Qt::MouseButton button, uint32_t left, uint32_t right, uint32_t middle) {
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    // Zero means that the button has no message; the callers then queue nothing.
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

// Text the desktop's input method committed (a composed or converted character) arrives as the
// character messages a typed key would make; what it is still composing shows at the caret.
void ClientWidget::inputMethodEvent(QInputMethodEvent* event) {
    // The rectangle depends on the text, so the old one is invalidated before the change and the
    // new one after it. Otherwise a shorter text would leave the tail of the longer one on screen.
    if (event->preeditString() != preedit) {
        update(PreeditRect());
        preedit = event->preeditString();
        update(PreeditRect());
    }
    WindowRec* rec = FindWindow(window_);
    const QString text = event->commitString();
    // Committed text reaches just those windows that take Unicode characters; for others it is
    // dropped here, though the composing text above has been updated.
    if (!rec || !rec->unicodeChars || text.isEmpty()) {
        event->accept();
        return;
    }
    const uint32_t time = TickCount();
    const QPoint pos = QCursor::pos();
    // Going through UCS-4 sends a character outside the basic plane as one message instead of two
    // surrogate halves.
    for (char32_t c : text.toUcs4()) {
        if (c < 32 || c == 127) continue;
        Message m;
        m.window = window_;
        m.message = kMsgChar;
        m.wParam = WParam(c);
        m.lParam = LParam(1);
        m.time = time;
        m.point = Point{pos.x(), pos.y()};
        Enqueue(m);
    }
    event->accept();
}

QVariant ClientWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method's window opens at the caret.
    if (query == Qt::ImCursorRectangle) return caret;
    if (query == Qt::ImEnabled) return true;
    return QWidget::inputMethodQuery(query);
}

void ClientWidget::mousePressEvent(QMouseEvent* event) {
    uint32_t m = ButtonMessage(event->button(), kMsgLButtonDown, kMsgRButtonDown, kMsgMButtonDown);
    if (m) QueueMouse(window_, m, event);
}

void ClientWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    WindowRec* rec = FindWindow(window_);
    // Qt reports the second press of a double click as this event alone. A class that did not ask
    // for double clicks gets an ordinary button-down instead, so the press is not lost.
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

namespace {

void QueueWheel(Window window, uint32_t message, int delta, QWheelEvent* event) {
    // The delta must fit the signed 16 bits it gets in the high half of wParam: -120 is stored as
    // 0xFF88, with the key flags in the low half. The cast through uint16_t keeps the sign from
    // spreading further up.
    delta = std::max(-32768, std::min(32767, delta));
    Message m;
    m.window = window;
    m.message = message;
    m.wParam =
        (WParam(uint16_t(int16_t(delta))) << 16) | MouseKeys(event->buttons(), event->modifiers());
    QPoint g = GlobalPos(event->globalPosition());
    // Unlike the button and move messages, wheel messages carry screen coordinates in lParam.
    m.lParam = MakeLParam(g.x(), g.y());
    m.point = Point{g.x(), g.y()};
    m.time = TickCount();
    Enqueue(m);
}

void QueuePixelScroll(Window window, int dx, int dy, LParam phase, QWheelEvent* event) {
    Message m;
    m.window = window;
    m.message = kMsgPixelScroll;
    // The pair is cut to 32 bits before widening, so a negative component does not set the upper
    // bits of a wider WParam.
    m.wParam =
        WParam(uint32_t(MakeLParam(std::clamp(dx, -32768, 32767), std::clamp(dy, -32768, 32767))));
    m.lParam = phase;
    QPoint g = GlobalPos(event->globalPosition());
    m.point = Point{g.x(), g.y()};
    m.time = TickCount();
    Enqueue(m);
}

} // namespace

// Qt's deltas point the way the content moves (positive y: towards the top of the document,
// positive x: towards the left); the editor's wheel messages count a sideways turn to the right
// as positive, and its pixel scrolling counts the view's own move.
void ClientWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    const QPoint pixels = event->pixelDelta();
    const LParam phase = event->phase() == Qt::ScrollEnd ? kPixelScrollEnd : 0;
    // The end of a gesture is passed on even with no movement, so the receiver learns that it is
    // over. An event handled as pixel scrolling sends no wheel message besides, which would scroll
    // twice.
    if (!pixels.isNull() || phase) {
        QueuePixelScroll(window_, -pixels.x(), -pixels.y(), phase, event);
        return;
    }
    const QPoint angle = event->angleDelta();
    // A diagonal turn becomes two messages. An angle of x = 120 points left in Qt's terms and is
    // sent as -120.
    if (angle.y() != 0) QueueWheel(window_, kMsgMouseWheel, angle.y(), event);
    if (angle.x() != 0) QueueWheel(window_, kMsgMouseHWheel, -angle.x(), event);
}

void ClientWidget::focusInEvent(QFocusEvent*) {
    // The lock keys may have been switched while another program had the keyboard.
    ApplyLockState(DesktopLockState());
    if (WindowRec* rec = FindWindow(window_)) CallProcedure(rec, kMsgSetFocus, 0, 0);
}

void ClientWidget::focusOutEvent(QFocusEvent*) {
    // Keys released elsewhere never come back here, and the mouse goes with the focus.
    translator.ReleaseAll();
    ClearKeyState();
    if (GetCapture() == window_) ReleaseCapture();
    if (WindowRec* rec = FindWindow(window_)) {
        // With Alt+Tab the release of Alt goes to another program; forgetting the tap keeps a
        // later lone release from counting as one.
        rec->altClean = false;
        CallProcedure(rec, kMsgKillFocus, 0, 0);
    }
}

void ClientWidget::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted on entry never leads to dropEvent, so this decides which drags
    // can be dropped at all.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    // URLs that are not local files are skipped; when none is left the drop is not accepted and no
    // message is sent.
    if (names.empty()) return;
    QPoint p = event->position().toPoint();
    // A message has no room for the list of names, so it carries the handle that AddDrop returns
    // for them.
    Drop drop = AddDrop(std::move(names), Point{p.x(), p.y()});
    event->acceptProposedAction();
    Message m;
    m.window = window_;
    m.message = kMsgDropFiles;
    m.wParam = WParam(drop);
    m.time = TickCount();
    Enqueue(m);
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

// Falls back to 3 lines before the layer is initialized and when the desktop reports zero or less,
// so a caller gets at least one line.
uint32_t GetWheelScrollLines() {
    if (!initialized) return 3;
    int lines = QApplication::wheelScrollLines();
    return lines > 0 ? uint32_t(lines) : 3;
}

} // namespace varn::ui
