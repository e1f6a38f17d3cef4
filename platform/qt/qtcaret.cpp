// The caret of the Qt layer: one per process, owned by one window's client widget, which draws
// it by inverting over its painting; blinks at the desktop's cursor flash time.
#include <QApplication>
#include <QStyleHints>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// The owner is kept as a handle and looked up at each use. The timer is made by the first
// CreateCaret and reused by later carets until ShutdownCaret deletes it.
struct CaretState {
    Window owner = Window::None;
    QTimer* blink = nullptr;
} caretState;

// Null when the handle finds no window or the window has no client widget; callers must check.
ClientWidget* CaretWidget() {
    WindowRec* rec = FindWindow(caretState.owner);
    return rec ? rec->client.data() : nullptr;
}

void UpdateCaretArea(ClientWidget* w) {
    if (w && !w->caret.isEmpty()) w->update(w->caret);
}

} // namespace

Window CaretOwner() {
    return caretState.owner;
}

void ShutdownCaret() {
    delete caretState.blink;
    caretState.blink = nullptr;
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

bool CreateCaret(Window window, int32_t width, int32_t height) {
    WindowRec* rec = FindWindow(window);
    // Checked before DestroyCaret, so a refused call leaves the present caret as it was.
    if (!rec || !rec->client || width <= 0 || height <= 0) return false;
    DestroyCaret();
    caretState.owner = window;
    ClientWidget* w = rec->client;
    w->caret = QRect(0, 0, width, height);
    // A new caret starts hidden once: one ShowCaret brings the count to 0.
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
    // The flash time covers a whole on-and-off cycle, so the timer toggles at half of it: 1000 ms
    // gives 500. At zero or below the caret stays steady.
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
        // Must come before the rectangle is cleared, since an empty one requests no repaint.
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
    // Repaints the place being left; the second call below covers the new one.
    UpdateCaretArea(w);
    w->MoveCaret(QPoint(x, y));
    w->caretBlinkOn = true; // a moved caret shows at once
    UpdateCaretArea(w);
    return true;
}

bool ShowCaret(Window window) {
    ClientWidget* w = CaretWidget();
    if (!w || caretState.owner != window) return false;
    // Stops at 0, so surplus shows are not saved up against a later HideCaret.
    if (w->caretHidden > 0) --w->caretHidden;
    w->caretBlinkOn = true;
    UpdateCaretArea(w);
    return true;
}

bool HideCaret(Window window) {
    ClientWidget* w = CaretWidget();
    if (!w || caretState.owner != window) return false;
    // Hides nest: after two, it takes two ShowCaret calls to reach 0 again.
    ++w->caretHidden;
    UpdateCaretArea(w);
    return true;
}

} // namespace varn::ui
