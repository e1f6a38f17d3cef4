// The lock keys' toggles as the desktop has them: under X11 read from the keyboard extension's
// state (at start and whenever a window gains the focus), and with every key from the modifiers
// the event carries, so Caps, Num and Scroll Lock are right even when they were switched in
// another program. Used by the client widget (qtwidget.cpp) and the key state (qtkeystate.cpp).
#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/qt/qtstate.h"

// Last: Xlib's macros (None, Bool, Status, ...) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace varn::ui::qt {

namespace {

// The X core modifier bits each lock key sets while it is on, as the keyboard map binds them
// (Caps Lock to Lock, Num Lock usually to Mod2, Scroll Lock often to nothing at all: then its
// state is not the desktop's to tell, and the presses seen here are all there is).
struct LockMasks {
    bool read = false;
    unsigned caps = 0, num = 0, scroll = 0;
};

LockMasks x11Masks;

Display* X11Display() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Whether the keyboard extension answers on the display (asked once).
bool XkbReady(Display* display) {
    static int ready = -1;
    if (ready < 0) {
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        ready = XkbQueryExtension(display, &opcode, &event, &error, &major, &minor) ? 1 : 0;
    }
    return ready == 1;
}

const LockMasks& MasksOf(Display* display) {
    if (!x11Masks.read) {
        x11Masks.read = true;
        x11Masks.caps = XkbKeysymToModifiers(display, XK_Caps_Lock);
        x11Masks.num = XkbKeysymToModifiers(display, XK_Num_Lock);
        x11Masks.scroll = XkbKeysymToModifiers(display, XK_Scroll_Lock);
    }
    return x11Masks;
}

LockState FromModifiers(unsigned mods, const LockMasks& masks) {
    LockState state;
    const struct {
        unsigned mask;
        uint8_t bit;
    } locks[] = {{masks.caps, kLockCaps}, {masks.num, kLockNum}, {masks.scroll, kLockScroll}};
    for (const auto& lock : locks) {
        if (lock.mask == 0) continue;
        state.known |= lock.bit;
        if (mods & lock.mask) state.on |= lock.bit;
    }
    return state;
}

} // namespace

LockState DesktopLockState() {
    Display* display = X11Display();
    if (!display || !XkbReady(display)) return {};
    XkbStateRec xkb{};
    if (XkbGetState(display, XkbUseCoreKbd, &xkb) != Success) return {};
    return FromModifiers(xkb.locked_mods, MasksOf(display));
}

LockState LockStateOfKey(const QKeyEvent* event) {
    // A lock key's own event carries the state from before it; its toggle is counted as the
    // key is taken, so the state it brings would be stale.
    const int key = event->key();
    if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) return {};
    const unsigned mods = event->nativeModifiers();
    if (Display* display = X11Display()) {
        if (!XkbReady(display)) return {};
        return FromModifiers(mods, MasksOf(display));
    }
    // Wayland hands over the keyboard map's modifier mask; its standard map puts Caps Lock on
    // Lock and Num Lock on Mod2. Scroll Lock has no modifier there.
    if (QGuiApplication::platformName().startsWith("wayland")) {
        LockMasks standard;
        standard.caps = 1u << 1;
        standard.num = 1u << 4;
        return FromModifiers(mods, standard);
    }
    return {};
}

} // namespace varn::ui::qt
