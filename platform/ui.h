// The window-system interface the editor's window code calls: windows with window procedures
// and numbered messages, timers, the caret, painting cells in a fixed-pitch font, fonts,
// menus, scroll bars, dialogs built from the program's templates, key state, dropped files,
// message boxes, the system Open/Save/Font dialogs and a descriptor watch for the instance
// channel. platform/qt implements it over Qt 6 Widgets; nothing above this header sees Qt.
//
// Threads. Every call here is made on the user-interface thread (the thread that called
// Initialize) unless its comment says "any thread". Windows, menus, fonts and dialogs belong
// to that thread. The layer calls back into the editor (window procedures, dialog procedures,
// system-dialog callbacks) only on that thread, and always with the global lock held: it
// takes the lock for the length of a callback when the thread does not hold it, and gives it
// up while it waits for events (see LockHooks).
//
// Texts. Texts given to the layer and read back from it (captions, menu items, control texts,
// message boxes, file names) are UTF-8; a text that is not valid UTF-8 is taken byte by byte
// as ISO-8859-1. Cell bytes (TextOut, character messages, the clipboard's text) are the
// document's own bytes and go through the code page of platform/codepage.h instead.
//
// Handles. Window, Menu, Font, Drop and SystemDialog are opaque numbers, 0 for none. A handle
// of something already destroyed is harmless: calls with it do nothing and answer the value
// for failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codepage.h"

namespace varn::ui {

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

enum class Window : uintptr_t { None = 0 };
enum class Menu : uintptr_t { None = 0 };
enum class Font : uintptr_t { None = 0 };
enum class Drop : uintptr_t { None = 0 };
enum class SystemDialog : uintptr_t { None = 0 };

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// A colour: red in the low byte, then green, then blue (the top byte is 0).
using Color = uint32_t;
constexpr Color MakeColor(uint8_t r, uint8_t g, uint8_t b) {
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr uint8_t ColorRed(Color c) {
    return uint8_t(c);
}
constexpr uint8_t ColorGreen(Color c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t ColorBlue(Color c) {
    return uint8_t(c >> 16);
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Left and top inside, right and bottom outside.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

// Packing of two 16-bit halves into a parameter, as the messages below use it.
constexpr uint32_t LowWord(uintptr_t v) {
    return uint32_t(v & 0xFFFF);
}
constexpr uint32_t HighWord(uintptr_t v) {
    return uint32_t((v >> 16) & 0xFFFF);
}
constexpr LParam MakeLParam(int32_t low, int32_t high) {
    return LParam((uint32_t(low) & 0xFFFF) | ((uint32_t(high) & 0xFFFF) << 16));
}
// The signed client (or screen) coordinates of a mouse message's second parameter.
constexpr int32_t PointX(LParam lp) {
    return int16_t(uint16_t(uintptr_t(lp) & 0xFFFF));
}
constexpr int32_t PointY(LParam lp) {
    return int16_t(uint16_t((uintptr_t(lp) >> 16) & 0xFFFF));
}

// ---------------------------------------------------------------------------------------------
// Start and end of the layer
// ---------------------------------------------------------------------------------------------

// How the layer gives up and takes back the global lock (the editor's thread library installs
// these; without them the layer does no locking, as in the layer's own tests).
struct LockHooks {
    // Before the thread blocks waiting for events: give the lock up and answer a token for
    // takeBack (none when the thread did not hold the lock).
    void* (*giveUp)() = nullptr;
    // After the wait: take the lock back when given a token.
    void (*takeBack)(void* token) = nullptr;
    // Before a callback into the editor: take the lock when the thread does not hold it, and
    // answer a token for release (none when it was already held).
    void* (*enterCallback)() = nullptr;
    // After the callback: give the lock up again when given a token.
    void (*leaveCallback)(void* token) = nullptr;
};
void SetLockHooks(const LockHooks& hooks);

// Connects to the display and makes the calling thread the user-interface thread. argc and
// argv are the process's; only the program name is used (the window system's own command-line
// options are not taken from the program's command line). Answers false when no display can be
// reached; the program then runs without
// windows (every other call of this header then fails or does nothing). Calling it again
// answers the first answer.
bool Initialize(int argc, char** argv);
// Whether Initialize succeeded (any thread).
bool HasDisplay();
// Destroys every window that is left and disconnects. Called once at the end of the process.
void Shutdown();

// The desktop session's question whether it may end (a logout, a shutdown): query is called on
// the user-interface thread, holding the global lock, with whether the user may be asked now;
// answering false asks the session to cancel its end. Without a query the hidden windows get
// kMsgEndSession instead. Whether the session then really ends is not told: a program still
// running when it does is ended by a signal or by the loss of its display.
void SetSessionEndQuery(bool (*query)(bool interactionAllowed));

// The name of the display platform in use ("xcb", "wayland", "offscreen", ...), or "" without
// a display. Window positions cannot be read or set under "wayland".
const char* PlatformName();

// Milliseconds since an arbitrary start, wrapping at 32 bits (any thread). The message times
// below use the same clock.
uint32_t TickCount();

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------
// The numbers are the editor's own; the window procedures see the same numbers whichever layer
// runs underneath. Parameters are given per message.

constexpr uint32_t kMsgNull = 0;
// wParam 0, lParam = the createParam given to CreateWindow. Sent during CreateWindow, before
// it returns; answering -1 makes CreateWindow fail.
constexpr uint32_t kMsgCreate = 1;
// Sent once while the window is destroyed (children first); the handle stays valid for the
// length of the call, and nothing more reaches the procedure afterwards.
constexpr uint32_t kMsgDestroy = 2;
// The window moved. lParam = MakeLParam(client left, client top) in screen pixels.
constexpr uint32_t kMsgMove = 3;
// The size or state changed. wParam = kSizeRestored / kSizeMinimized / kSizeMaximized,
// lParam = MakeLParam(client width, client height).
constexpr uint32_t kMsgSize = 5;
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;
constexpr uint32_t kSizeMaximized = 2;
// Activation: wParam 0 inactive, 1 active.
constexpr uint32_t kMsgActivate = 6;
// Keyboard focus gained / lost by this window (sent).
constexpr uint32_t kMsgSetFocus = 7;
constexpr uint32_t kMsgKillFocus = 8;
// Sent inside the layer's paint handling; the procedure calls BeginPaint ... EndPaint. A
// procedure that does not paint must still pass it to DefaultWindowProc.
constexpr uint32_t kMsgPaint = 15;
// A request to close (the title bar's close button, Alt+F4, the window menu's Close, or a post
// from the editor). DefaultWindowProc destroys the window.
constexpr uint32_t kMsgClose = 16;
// The desktop session ends: wParam 1 when it really ends.
constexpr uint32_t kMsgEndSession = 22;

// Keys. wParam = the virtual-key code (kVk...). lParam: bits 0-15 the repeat count (1 from this
// layer: auto-repeats arrive as separate messages), bits 16-23 a scan code (0 when unknown),
// bit 24 an extended key (the cursor block, keypad Enter and '/', right Ctrl and Alt), bit 29
// Alt held (always set for the Sys forms), bit 30 the key was down before (set on an
// auto-repeat, and always on a key-up), bit 31 set on a key-up. The Sys forms are used while
// Alt is held (and for F10); the window code treats both forms alike.
constexpr uint32_t kMsgKeyDown = 256;
constexpr uint32_t kMsgKeyUp = 257;
// wParam = the character as a byte of the window's code page (1 to 255), lParam as the key-down
// it came from. Made by TranslateMessage when a key-down is dispatched, queued directly behind
// it; a typed character the code page cannot represent makes no message. Ctrl+letter gives the
// control code (Ctrl+A = 1), Enter 13, Backspace 8, Tab 9, Esc 27.
constexpr uint32_t kMsgChar = 258;
constexpr uint32_t kMsgSysKeyDown = 260;
constexpr uint32_t kMsgSysKeyUp = 261;
// As kMsgChar for a character typed with Alt held (the character without Alt's effect).
constexpr uint32_t kMsgSysChar = 262;
// The lParam bits of the key messages. They are flags of the message format, not modifiers:
// the editor's modifier set (Shift, Ctrl, Alt, AltGr, released, ...) is its own
// (editor/commands/modifiers.h), and the window code builds it from these flags and
// GetKeyState.
constexpr uint32_t kKeyRepeatMask = 0xFFFF;
constexpr uint32_t kKeyFlagExtended = 1u << 24;
constexpr uint32_t kKeyFlagAltDown = 1u << 29;
constexpr uint32_t kKeyFlagPreviousDown = 1u << 30;
constexpr uint32_t kKeyFlagReleased = 1u << 31;
// Bit 25: the key came while the AltGr key itself was held (it also shows Ctrl and Alt as
// down); a left Ctrl with Alt never sets it, so Ctrl+Alt bindings and AltGr characters can be
// told apart.
constexpr uint32_t kKeyFlagAltGr = 1u << 25;
constexpr uint32_t KeyRepeatCount(LParam lp) {
    return uint32_t(uintptr_t(lp)) & kKeyRepeatMask;
}
constexpr bool KeyWasDown(LParam lp) {
    return (uint32_t(uintptr_t(lp)) & kKeyFlagPreviousDown) != 0;
}

// Dialogs: sent to the dialog procedure once its controls exist, before it is shown;
// lParam = the param given to CreateDialog. Answer nonzero.
constexpr uint32_t kMsgInitDialog = 272;
// A menu item chosen (wParam = its id, lParam 0), or in a dialog a push button pressed
// (wParam = the control id; Enter gives the default button's id, Esc gives kIdCancel).
constexpr uint32_t kMsgCommand = 273;
// An item of the window menu chosen (wParam = its id; kSc... for the layer's own items), or
// kScKeyMenu posted by the editor to open the menu bar from the keyboard.
constexpr uint32_t kMsgSysCommand = 274;
// A timer ran out: wParam = the timer id. Coalesced: at most one per timer waits in the queue.
constexpr uint32_t kMsgTimer = 275;
// A scroll bar of the window was used: LowWord(wParam) = kScroll... action; lParam 0. The
// position of a thumb drag is read with GetScrollInfo (trackPos), never from wParam.
constexpr uint32_t kMsgHScroll = 276;
constexpr uint32_t kMsgVScroll = 277;
constexpr uint32_t kScrollLineUp = 0;
constexpr uint32_t kScrollLineDown = 1;
constexpr uint32_t kScrollPageUp = 2;
constexpr uint32_t kScrollPageDown = 3;
constexpr uint32_t kScrollThumbPosition = 4;
constexpr uint32_t kScrollThumbTrack = 5;
constexpr uint32_t kScrollTop = 6;
constexpr uint32_t kScrollBottom = 7;
constexpr uint32_t kScrollEnd = 8;

// Mouse. wParam = the button and key state (kMk...); lParam = MakeLParam(x, y) in client
// pixels (outside the client area while the window holds the capture, possibly negative).
// Moves are coalesced: at most one kMsgMouseMove per window waits in the queue. A second press
// of the same button within the desktop's double-click time and distance arrives as the
// DblClk form (the window class needs kClassDoubleClicks).
constexpr uint32_t kMsgMouseMove = 512;
constexpr uint32_t kMsgLButtonDown = 513;
constexpr uint32_t kMsgLButtonUp = 514;
constexpr uint32_t kMsgLButtonDblClk = 515;
constexpr uint32_t kMsgRButtonDown = 516;
constexpr uint32_t kMsgRButtonUp = 517;
constexpr uint32_t kMsgRButtonDblClk = 518;
constexpr uint32_t kMsgMButtonDown = 519;
constexpr uint32_t kMsgMButtonUp = 520;
constexpr uint32_t kMsgMButtonDblClk = 521;
// The wheel: HighWord(wParam) = the signed delta (120 per notch, positive away from the user),
// LowWord(wParam) = the kMk... state; lParam = MakeLParam(x, y) in screen pixels.
constexpr uint32_t kMsgMouseWheel = 522;
constexpr int32_t kWheelDelta = 120;
constexpr int32_t WheelDelta(WParam wp) {
    return int16_t(uint16_t((wp >> 16) & 0xFFFF));
}
// The sideways wheel (a tilted wheel, a touchpad swiped sideways): as kMsgMouseWheel, the delta
// positive to the right.
constexpr uint32_t kMsgMouseHWheel = 526;
// A touchpad's scrolling in pixels, where the desktop reports it so (the layer's own message):
// wParam = MakeLParam(dx, dy), how far the view is to move towards the right and towards the
// end of the document; lParam = kPixelScrollEnd with the last move of a gesture (its deltas
// are often 0), else 0.
constexpr uint32_t kMsgPixelScroll = 527;
constexpr LParam kPixelScrollEnd = 1;
constexpr uint32_t kMkLButton = 0x1;
constexpr uint32_t kMkRButton = 0x2;
constexpr uint32_t kMkShift = 0x4;
constexpr uint32_t kMkControl = 0x8;
constexpr uint32_t kMkMButton = 0x10;

// Files dropped on a window created with kExStyleAcceptFiles: wParam = a Drop handle for
// DropFileCount / DropFileName; the procedure ends it with FinishDrop.
constexpr uint32_t kMsgDropFiles = 563;
constexpr uint32_t kMsgMouseHover = 673;

// The first number of the editor's own messages; the layer never sends numbers at or above it
// except those the editor asked for (PostMessage, WatchDescriptor).
constexpr uint32_t kMsgUser = 1024;
// The bridge's messages to the master window: a wake-up that does nothing but end the wait,
// and "destroy the window in lParam".
constexpr uint32_t kMsgWake = kMsgUser + 100;          // 1124
constexpr uint32_t kMsgDestroyWindow = kMsgUser + 101; // 1125

// Items of the layer's window menu (see GetSystemMenu), as kMsgSysCommand's wParam.
constexpr uint32_t kScMinimize = 0xF020;
constexpr uint32_t kScMaximize = 0xF030;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScKeyMenu = 0xF100; // lParam 0: open the menu bar from the keyboard
constexpr uint32_t kScRestore = 0xF120;

// A message as the queue holds it.
struct Message {
    Window window = Window::None;
    uint32_t message = kMsgNull;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t time = 0;    // TickCount when the event happened (posted: when it was posted)
    Point point;          // the pointer in screen pixels at that time
    uint32_t unicode = 0; // key-downs: the character Qt gave with the key; read by TranslateMessage
    // Key-downs, for the layer itself: bits 4-6 which of Caps, Num and Scroll Lock the desktop
    // reported with the key, bits 0-2 which of those were on.
    uint8_t locks = 0;
};

using WindowProc = LResult (*)(Window window, uint32_t message, WParam wParam, LParam lParam);

// Adds a message at the tail of the queue of the user-interface thread (any thread). Answers
// false when the window does not exist or no memory is left. Posting from another thread wakes
// a waiting GetMessage / WaitMessage.
bool PostMessage(Window window, uint32_t message, WParam wParam, LParam lParam);
// Calls the window's procedure at once and answers its result (user-interface thread only;
// 0 for a window that does not exist).
LResult SendMessage(Window window, uint32_t message, WParam wParam, LParam lParam);

// Takes the next message off the queue, waiting while there is none and serving the window
// system meanwhile (painting, resizing and the system dialogs go on during the wait). The
// global lock is given up for the wait (LockHooks). Answers false only when the layer has no
// display or is shutting down.
bool GetMessage(Message* message);
// Takes (remove true) or looks at (remove false) the first queued message for window (None:
// any) whose number lies in [first, last] (both 0: any). An unfiltered look (None, 0, 0) first
// serves the window system's pending events without waiting; a filtered one (taking a key's
// characters back out) only looks at what is queued. Answers false when there is none.
bool PeekMessage(Message* message, Window window, uint32_t first, uint32_t last, bool remove);
// Waits until a message is queued or waitMs milliseconds passed (kWaitForever: no limit),
// serving the window system meanwhile; the global lock is given up for the wait. Answers
// whether a message is queued.
constexpr uint32_t kWaitForever = 0xFFFFFFFF;
bool WaitMessage(uint32_t waitMs);
// Makes the character message of a key-down (kMsgChar or kMsgSysChar) and queues it directly
// behind the messages already queued for this key press, so a procedure that takes the
// key-down can remove it again with PeekMessage. Answers whether a message was made.
bool TranslateMessage(const Message& message);
// Hands the message to its window's procedure and answers the result.
LResult DispatchMessage(const Message& message);
// The time and pointer position of the message last taken with GetMessage / PeekMessage.
uint32_t GetMessageTime();
Point GetMessagePoint();

// ---------------------------------------------------------------------------------------------
// Window classes and windows
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kClassDoubleClicks = 0x8; // mouse double-clicks arrive as DblClk messages

// Cursors and icons are the program's image resources by number (see ImageResource); 0 is the
// desktop's standard arrow.
constexpr uint32_t kArrowCursor = 0;

struct WindowClass {
    const char* name = nullptr; // up to 63 characters, compared without regard to case
    uint32_t style = 0;         // kClass...
    WindowProc procedure = nullptr;
    uint32_t cursor = kArrowCursor; // the cursor over the client area until SetCursor
    uint32_t icon = 0;              // the window icon's resource number, 0 for none
};
// Registers a class for CreateWindow; answers false when the name is taken or missing.
bool RegisterWindowClass(const WindowClass& windowClass);

// Window styles (the numbers a native layer would understand).
constexpr uint32_t kStyleChild = 0x40000000;       // a child control inside parent
constexpr uint32_t kStyleVisible = 0x10000000;     // shown at once
constexpr uint32_t kStyleCaption = 0x00C00000;     // a title bar
constexpr uint32_t kStyleSysMenu = 0x00080000;     // the window menu (Alt+Space)
constexpr uint32_t kStyleSizeBorder = 0x00040000;  // resizable
constexpr uint32_t kStyleMinimizeBox = 0x00020000; // minimize button
constexpr uint32_t kStyleMaximizeBox = 0x00010000; // maximize button
constexpr uint32_t kStyleVScroll = 0x00200000;     // a vertical scroll bar beside the client area
constexpr uint32_t kStyleHScroll = 0x00100000;     // a horizontal scroll bar below it
constexpr uint32_t kStyleOverlappedWindow = 0x00CF0000; // caption, menu, sizing, both boxes
// A window that is never shown and has no pixels: it only receives messages (the master
// window).
constexpr uint32_t kStyleMessageOnly = 0x00000001;
constexpr uint32_t kExStyleAcceptFiles = 0x00000010;      // kMsgDropFiles
constexpr uint32_t kExStyleClientEdge = 0x00000200;       // a sunken edge around the client area
constexpr int32_t kDefaultPosition = int32_t(0x80000000); // x or y: the desktop chooses

struct WindowDescription {
    const char* className = nullptr;
    const char* title = "";
    uint32_t style = kStyleOverlappedWindow;
    uint32_t exStyle = 0;
    int32_t x = kDefaultPosition, y = kDefaultPosition; // outer frame, screen pixels
    int32_t width = 320, height = 450;                  // outer frame
    Window parent = Window::None; // kStyleChild: the parent; else the owner (kept above it)
    Menu menuBar = Menu::None;    // shown above the client area
    void* createParam = nullptr;  // kMsgCreate's lParam
};
// Creates the window hidden (unless kStyleVisible); its procedure gets kMsgCreate before this
// returns. Answers None when the class is unknown, kMsgCreate answered -1 or no memory is left.
Window CreateWindow(const WindowDescription& desc);
// Sends kMsgDestroy (children and owned dialogs first) and removes the window; its queued
// messages are dropped. Answers false for a window that does not exist.
bool DestroyWindow(Window window);
bool IsWindow(Window window);
// Default handling: kMsgClose destroys the window; kMsgSysCommand carries out the kSc...
// items and kScKeyMenu; the Alt key-up (kMsgSysKeyUp with kVkMenu) of a clean tap of Alt enters
// the menu bar's keyboard mode - clean as the layer saw the keys themselves (Alt pressed and
// released with no other key between), whatever other key messages the procedure passes on, and
// at most once per real release; a key-down of Space with Alt opens the window menu; kMsgSysChar
// opens the shown menu bar's menu whose "&" letter matches; everything else answers 0.
LResult DefaultWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam);

// The pointer the editor keeps with the window (none at creation).
void SetWindowData(Window window, void* data);
void* GetWindowData(Window window);

// kShow... commands (the numbers the "WindowState" setting stores: 1 normal, 2 minimized,
// 3 maximized). Answers whether the window was visible before.
constexpr int32_t kShowHide = 0;
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 2;
constexpr int32_t kShowMaximized = 3;
constexpr int32_t kShowNoActivate = 4; // shown in its present state without taking focus
constexpr int32_t kShow = 5;
constexpr int32_t kShowRestore = 9;
bool ShowWindow(Window window, int32_t command);
bool IsWindowVisible(Window window);
bool IsIconic(Window window); // minimized
bool IsZoomed(Window window); // maximized
// Paints what is invalid now instead of at the next wait.
void UpdateWindow(Window window);
// Brings the window to the front and gives it the keyboard focus (as far as the desktop lets a
// program do that).
bool SetForegroundWindow(Window window);
// The keyboard focus within the program: a window, or a dialog control (GetDlgItem).
Window SetFocus(Window window);
Window GetFocus();

// Moves and sizes the outer frame (screen pixels). Under Wayland the position is ignored.
bool MoveWindow(Window window, int32_t x, int32_t y, int32_t width, int32_t height);
// The outer frame in screen pixels (a child: in its parent's client pixels). Under Wayland the
// position part is 0, 0.
Rect GetWindowRect(Window window);
// The client area: (0, 0, width, height), the scroll bars and menu bar excluded.
Rect GetClientRect(Window window);
Point ClientToScreen(Window window, Point point);
Point ScreenToClient(Window window, Point point);
// The desktop's work area (the screen less panels), screen pixels.
Rect GetWorkArea();
Window GetParent(Window window);
bool SetWindowText(Window window, const char* text);
// Copies at most size - 1 bytes and terminates; answers the length of the whole text.
size_t GetWindowText(Window window, char* buffer, size_t size);
// A window of the program with that title (the first found), for tests and diagnostics.
Window FindWindowByTitle(const char* title);

// Marks the rectangle (client pixels; nullptr: the whole client area) for painting at the next
// wait. Painting always erases nothing: the procedure covers every pixel it is asked to paint.
void InvalidateRect(Window window, const Rect* rect);
// Moves the pixels of the client area dx pixels right and dy down and invalidates what the move
// uncovers, so that the next paint covers only that strip (and whatever else is invalid); a
// part that was invalid moves along with its pixels. The caret keeps its place: the layer
// repaints its cells where they were moved to and where it stands, and the editor places it
// anew. A move by the whole width or height or more, one asked for while the window paints,
// and one of a window not shown invalidate the whole client area instead.
void ScrollWindow(Window window, int32_t dx, int32_t dy);

// Mouse capture: moves and button releases go to the window wherever the pointer is, until
// ReleaseCapture or the window loses the focus.
Window SetCapture(Window window);
bool ReleaseCapture();
Window GetCapture();
// Shows the cursor resource (kArrowCursor or a program cursor) over the window that holds the
// capture or is under the pointer.
void SetCursor(uint32_t cursor);
// The hot spot and size of a cursor resource (false when unknown).
bool GetCursorSize(uint32_t cursor, Point* hotSpot, Point* size);

// ---------------------------------------------------------------------------------------------
// Image resources (window icon, cursors, the panning origin)
// ---------------------------------------------------------------------------------------------

// A picture of the program, numbered as the window code uses it (icon 1, 120; cursors 121 to
// 137). Pixels are 0xAARRGGBB, row by row from the top. A resource that was never registered
// is shown as the standard arrow (cursors) or nothing (icons).
struct ImageResource {
    uint32_t id = 0;
    uint16_t width = 0, height = 0;
    int16_t hotX = 0, hotY = 0; // cursors: the point that the pointer position names
    const uint32_t* pixels = nullptr;
};
// Makes the images known to the layer (the array must live as long as the process). Called by
// the program before it creates its first window.
void RegisterImageResources(const ImageResource* images, size_t count);

// ---------------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------------

// Starts (or restarts) timer id of the window: kMsgTimer every intervalMs milliseconds until
// KillTimer or the window is destroyed. Answers false for a window that does not exist.
bool SetTimer(Window window, uint32_t id, uint32_t intervalMs);
bool KillTimer(Window window, uint32_t id);

// ---------------------------------------------------------------------------------------------
// The caret (one per user-interface thread, owned by the window with the focus)
// ---------------------------------------------------------------------------------------------

// A rectangle of width x height pixels drawn by the layer over the window's painting by
// inverting what is under it, blinking at the desktop's cursor flash time. Created hidden; a
// new caret replaces the old one. Only the window that has the focus should make one.
bool CreateCaret(Window window, int32_t width, int32_t height);
bool DestroyCaret();
// Client pixels of the caret's top-left corner.
bool SetCaretPos(int32_t x, int32_t y);
// Show and hide nest: a caret hidden twice needs two ShowCaret calls to reappear.
bool ShowCaret(Window window);
bool HideCaret(Window window);

// ---------------------------------------------------------------------------------------------
// Painting and colours
// ---------------------------------------------------------------------------------------------

// A painting in progress: valid between BeginPaint and EndPaint, inside kMsgPaint only.
struct PaintContext;

struct PaintInfo {
    Rect area; // the part of the client area to paint (client pixels): the rectangle around it
    // The same part as disjoint rectangles (a strip a scroll uncovered and a row, say), so that
    // a procedure can paint each instead of all that lies between them. A part made of more
    // than kMaxRects rectangles is given as the one rectangle area.
    static constexpr uint32_t kMaxRects = 16;
    uint32_t rectCount = 0;
    Rect rects[kMaxRects];
};
// Inside kMsgPaint: answers the context (nullptr when called outside it) and the area to paint;
// drawing is clipped to that area. Text colour starts black on white, no font selected.
PaintContext* BeginPaint(Window window, PaintInfo* info);
void EndPaint(Window window, PaintContext* context);

// Answers the font selected before (None at first).
Font SelectFont(PaintContext* context, Font font);
// Answer the colour set before.
Color SetTextColor(PaintContext* context, Color color);
Color SetBackgroundColor(PaintContext* context, Color color);
// The colour the display really shows for color (the layer's displays show every colour).
Color GetNearestColor(PaintContext* context, Color color);

// Draws count cells at (x, y) (the top-left corner of the first cell, client pixels): cell i
// covers [x + i * cell width, x + (i + 1) * cell width) by one cell height, is filled with the
// background colour and shows byte i through the selected font's code page (DisplayChar of
// platform/codepage.h) in the text colour. Every byte is one cell; nothing is drawn outside the
// cells. Without a font selected it only fills.
bool TextOut(PaintContext* context, int32_t x, int32_t y, const uint8_t* bytes, size_t count);
// One cell for TextOutCells: the character it shows (U+0000 and U+0020 show nothing) with up to
// two marks drawn over it (0: none), and how many cells it spans: 1, 2 for a wide character,
// 0 for a cell that draws nothing of its own (the second cell of a wide character).
struct Cell {
    char32_t ch = U' ';
    char32_t marks[2] = {0, 0};
    uint8_t width = 1;
};
// Draws count cells at (x, y) as TextOut does, each showing its character: a character of the
// selected font drawn in it, one the font lacks taken from the desktop's fallback fonts and
// scaled so that it fits the cells it spans. Nothing is drawn outside the cells.
bool TextOutCells(PaintContext* context, int32_t x, int32_t y, const Cell* cells, size_t count);
// Fills the rectangle (client pixels) with the colour.
bool FillRect(PaintContext* context, const Rect& rect, Color color);
// Draws an image resource (icon) with its top-left corner at (x, y).
bool DrawIcon(PaintContext* context, int32_t x, int32_t y, uint32_t icon);

// The desktop's colours by role (from the current palette).
constexpr uint32_t kSysColorWindow = 5;     // background of text fields
constexpr uint32_t kSysColorWindowText = 8; // text in text fields
constexpr uint32_t kSysColor3DFace = 15;    // face of buttons and dialogs
constexpr uint32_t kSysColor3DShadow = 16;  // shadow edge
constexpr uint32_t kSysColorHighlight = 13; // selection background
constexpr uint32_t kSysColorHighlightText = 14;
constexpr uint32_t kSysColor3DHighlight = 20; // light edge
Color GetSysColor(uint32_t role);

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------

constexpr size_t kFaceNameSize = 32; // 31 characters and the terminator
constexpr uint8_t kCharSetAnsi = 0;  // code page 1252
constexpr uint8_t kCharSetOem = 255; // code page 437
constexpr uint8_t kFixedPitch = 1;   // pitch-and-family: fixed pitch

// What the editor asks for: a cell height in pixels (the line height the text is drawn in), a
// cell width in pixels (0: the face's own advance), a character set (which picks the code page,
// CodePageForCharSet), a pitch-and-family byte and a face name.
struct FontDescription {
    int32_t height = 12;
    int32_t width = 8;
    uint8_t charSet = kCharSetOem;
    uint8_t pitchAndFamily = kFixedPitch;
    char face[kFaceNameSize] = {};
};
// Makes the font. The cell height asked for is the cell height used (the largest pixel size
// whose line height fits); the width asked for is the cell width used (glyphs centred in their
// cells); a face that does not exist here falls back to the desktop's fixed-pitch font.
// Answers None only for a height or width outside 1 ... 400 or when no fixed-pitch font exists.
Font CreateFont(const FontDescription& desc);
void DeleteFont(Font font);

struct FontMetrics {
    int32_t averageCharWidth = 0; // the cell width
    int32_t height = 0;           // with externalLeading, the cell height
    int32_t externalLeading = 0;
    int32_t ascent = 0;
    uint8_t charSet = 0; // as asked (it decides the code page)
    uint8_t pitchAndFamily = 0;
    char face[kFaceNameSize] = {}; // the face really used (what should be written back)
};
bool GetFontMetrics(Font font, FontMetrics* metrics);

// The code page of a window's typed characters (kMsgChar): set by the paint code whenever it
// loads the window's font. ISO-8859-1 until set.
void SetWindowCodePage(Window window, CodePage codePage);
// Makes the window's character messages (kMsgChar, kMsgSysChar) carry the character's code
// point in wParam instead of a byte of its code page, every character included; the desktop's
// input method (composed and committed text) then types into it too.
void SetWindowUnicodeChars(Window window, bool unicode);

// ---------------------------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------------------------

// Texts may hold "&" before the letter that opens the item from the keyboard ("&&" for an "&")
// and a tab before a key hint drawn right-aligned (the hint is only shown, never bound).
constexpr uint32_t kMenuString = 0x0;
constexpr uint32_t kMenuChecked = 0x8;
constexpr uint32_t kMenuPopup = 0x10;       // id is a Menu: a submenu
constexpr uint32_t kMenuSeparator = 0x800;  // id and text are ignored
constexpr uint32_t kMenuByPosition = 0x400; // InsertMenu/DeleteMenu/CheckMenuItem: item by index

// A menu bar for a window / a popup menu. A menu may be a submenu of several menus.
Menu CreateMenu();
Menu CreatePopupMenu();
// Destroys the menu and its submenus that no other living menu holds; false for None.
bool DestroyMenu(Menu menu);
// Appends an item: a command with id (flags kMenuString, with kMenuChecked for a tick), a
// submenu (kMenuPopup, id = the Menu's number) or a separator.
bool AppendMenu(Menu menu, uint32_t flags, uintptr_t id, const char* text);
// Inserts before the item at index position (kMenuByPosition) or before the item with id
// position; past the end appends.
bool InsertMenu(Menu menu, uint32_t position, uint32_t flags, uintptr_t id, const char* text);
// Removes an item (a removed submenu is not destroyed).
bool DeleteMenu(Menu menu, uint32_t position, uint32_t flags);
// -1 for a menu that does not exist.
int32_t GetMenuItemCount(Menu menu);
// The id of the item at index: 0 for a separator, 0xFFFFFFFF for a submenu or no such item.
uint32_t GetMenuItemID(Menu menu, int32_t index);
// Puts on or takes off the check mark; answers false when there is no such item.
bool CheckMenuItem(Menu menu, uint32_t item, uint32_t flags, bool checked);
// Shows the bar above the window's client area (None takes it off; the bar is not destroyed).
bool SetMenu(Window window, Menu menu);
Menu GetMenu(Window window);
// Redraws the bar after its items changed.
void DrawMenuBar(Window window);
// The window menu the layer keeps for a top-level window: Restore, Minimize, Maximize, Close
// (the kSc... ids) and a separator; Alt+Space opens it below the window's top-left corner and
// its items arrive as kMsgSysCommand. The editor may insert items of its own.
Menu GetSystemMenu(Window window);
// Shows a popup menu with its top-left corner at (x, y) in screen pixels and waits until it is
// closed (the global lock is given up while it waits; other windows keep painting). The chosen
// item's id is posted to window as kMsgCommand (kMsgSysCommand for the window menu). Answers
// whether an item was chosen. kTrackRightButton lets the right button choose items too.
constexpr uint32_t kTrackRightButton = 0x2;
bool TrackPopupMenu(Menu menu, uint32_t flags, int32_t x, int32_t y, Window window);

// ---------------------------------------------------------------------------------------------
// Scroll bars (of windows made with kStyleVScroll / kStyleHScroll)
// ---------------------------------------------------------------------------------------------

constexpr int32_t kBarHorizontal = 0;
constexpr int32_t kBarVertical = 1;
constexpr uint32_t kScrollInfoRange = 0x1;
constexpr uint32_t kScrollInfoPage = 0x2;
constexpr uint32_t kScrollInfoPos = 0x4;
constexpr uint32_t kScrollInfoTrackPos = 0x10;
constexpr uint32_t kScrollInfoAll = 0x17;
// Positions run from min to max - page + 1 (the thumb's length is page; a page of 0 counts as
// 1), and none past min when the page covers the range (platform/scrollrange.h). The layer
// scales the 64-bit values into the display's range; what GetScrollInfo answers is in the
// editor's units (trackPos: the position the thumb is dragged to, while a drag goes on).
struct ScrollInfo {
    uint32_t mask = kScrollInfoAll;
    int64_t min = 0;
    int64_t max = 0;
    uint64_t page = 0;
    int64_t pos = 0;
    int64_t trackPos = 0;
};
// Sets the parts named in mask; a bar whose page covers the range is shown disabled. Answers
// the position after clamping.
int64_t SetScrollInfo(Window window, int32_t bar, const ScrollInfo& info, bool redraw);
bool GetScrollInfo(Window window, int32_t bar, ScrollInfo* info);

// ---------------------------------------------------------------------------------------------
// Keyboard state and virtual keys
// ---------------------------------------------------------------------------------------------

// Virtual-key codes: letters and digits are their upper-case ASCII codes; punctuation keys by
// their place on the US layout (kVkOem...); keypad keys by the keypad (Num Lock on: kVkNumpad0
// ... kVkDecimal; off: the cursor keys they stand for, not extended). With AltGr held, a key is
// named by its place on the US layout (AltGr+Q gives 'Q' with the character '@').
constexpr uint32_t kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04;
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12; // kVkMenu is Alt
constexpr uint32_t kVkPause = 0x13, kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20;
constexpr uint32_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr uint32_t kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr uint32_t kVk0 = 0x30, kVkA = 0x41; // '0'...'9', 'A'...'Z'
constexpr uint32_t kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D;
constexpr uint32_t kVkNumpad0 = 0x60; // ... kVkNumpad0 + 9
constexpr uint32_t kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C;
constexpr uint32_t kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F;
constexpr uint32_t kVkF1 = 0x70; // ... kVkF1 + 23 (F24)
constexpr uint32_t kVkNumLock = 0x90, kVkScroll = 0x91;
constexpr uint32_t kVkOem1 = 0xBA;      // ;:
constexpr uint32_t kVkOemPlus = 0xBB;   // =+
constexpr uint32_t kVkOemComma = 0xBC;  // ,<
constexpr uint32_t kVkOemMinus = 0xBD;  // -_
constexpr uint32_t kVkOemPeriod = 0xBE; // .>
constexpr uint32_t kVkOem2 = 0xBF;      // /?
constexpr uint32_t kVkOem3 = 0xC0;      // `~
constexpr uint32_t kVkOem4 = 0xDB;      // [{
constexpr uint32_t kVkOem5 = 0xDC;      // \|
constexpr uint32_t kVkOem6 = 0xDD;      // ]}
constexpr uint32_t kVkOem7 = 0xDE;      // '"
constexpr uint32_t kVkOem102 = 0xE2;    // the extra key of 102-key layouts
// A key that types a character but has no key of its own here (a letter of another alphabet,
// a dead-key composition): the character message carries what was typed.
constexpr uint32_t kVkPacket = 0xE7;

// The state of a key as of the message last taken from the queue: bit 15 (the value is
// negative) while it is down, bit 0 while a lock key (kVkCapital, kVkNumLock, kVkScroll) is
// toggled on. The layer follows the lock keys from their presses. Ctrl and Alt held together
// (AltGr) show as both down.
int16_t GetKeyState(uint32_t virtualKey);

// The desktop's number of lines one wheel notch scrolls (3 when unknown), or kWheelPageScroll
// when a notch scrolls a page.
constexpr uint32_t kWheelPageScroll = 0xFFFFFFFF;
uint32_t GetWheelScrollLines();

// ---------------------------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------------------------

uint32_t DropFileCount(Drop drop);
// Copies the local path of file index (at most size - 1 bytes, terminated); answers the length
// of the whole name, 0 for no such file.
size_t DropFileName(Drop drop, uint32_t index, char* buffer, size_t size);
Point DropPoint(Drop drop); // client pixels
void FinishDrop(Drop drop);

// ---------------------------------------------------------------------------------------------
// Dialogs built from the program's templates (resources/)
// ---------------------------------------------------------------------------------------------

// Control ids with a meaning of their own.
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;
constexpr int32_t kIdStatic = -1; // a label nobody addresses

enum class ControlKind : uint8_t {
    Label,         // static text
    PushButton,    // kMsgCommand with its id when pressed
    DefaultButton, // the same, and the button Enter presses
    CheckBox,      // ticks itself when pressed, and sends kMsgCommand with its id
    Edit,          // a one-line text field
    MultiLineEdit, // a text field of several lines
    Custom,        // a child window of the registered class named by className (an empty
                   // area when no such class is registered)
};
constexpr uint32_t kControlCentered = 0x1;     // labels: text centred
constexpr uint32_t kControlBorder = 0x2;       // edits and labels: a frame
constexpr uint32_t kControlDigitsOnly = 0x4;   // edits: only 0-9 can be typed
constexpr uint32_t kControlReadOnly = 0x8;     // edits: text can be selected, not changed
constexpr uint32_t kControlVScroll = 0x10;     // multi-line edits: a vertical scroll bar
constexpr uint32_t kControlAutoHScroll = 0x20; // edits: the text scrolls sideways

// Positions and sizes are in dialog units: a quarter of the dialog font's average character
// width horizontally, an eighth of its height vertically.
struct DialogControl {
    int32_t id = kIdStatic;
    ControlKind kind = ControlKind::Label;
    const char* text = "";
    int16_t x = 0, y = 0, width = 0, height = 0;
    uint32_t flags = 0;
    const char* className = nullptr; // ControlKind::Custom only
};

constexpr uint32_t kDialogCaption = 0x1;    // a title bar with a close button
constexpr uint32_t kDialogToolWindow = 0x2; // no frame, no caption, never takes the focus when
                                            // shown with kShowNoActivate, not in the task bar
struct DialogTemplate {
    uint32_t id = 0;
    const char* caption = "";
    int16_t width = 0, height = 0; // dialog units
    uint32_t style = kDialogCaption;
    const DialogControl* controls = nullptr;
    size_t controlCount = 0;
};

// The templates of the program, registered by the program at start (resources/); the array must
// live as long as the process.
void RegisterDialogTemplates(const DialogTemplate* templates, size_t count);

// Answers nonzero for a message it handled; kMsgInitDialog answers nonzero to keep the default
// focus. The dialog's window procedure passes everything else on.
using DialogProc = intptr_t (*)(Window dialog, uint32_t message, WParam wParam, LParam lParam);

// Builds a modeless dialog from template templateId, owned by owner (kept above it; None: a
// dialog of its own on the desktop), hidden, centred on its owner (or the screen). The
// procedure gets kMsgInitDialog with param before this returns; then kMsgCommand for buttons
// (Enter: the default button, or kIdOk when there is none; Esc: kIdCancel), kMsgClose for the
// title bar's close button (the dialog is not closed by the layer: the procedure destroys it
// with DestroyWindow), kMsgTimer, kMsgMove, kMsgSize, kMsgDestroy. Window functions (show,
// move, caption, timers, destroy) apply to dialogs too. Answers None for an unknown template or
// when the procedure's kMsgInitDialog cannot be delivered.
Window CreateDialog(Window owner, uint32_t templateId, DialogProc procedure, void* param);
// Whether the message belongs to the dialog (or one of its controls) and was handled by it.
// Keyboard navigation inside a dialog is the layer's own, so only messages posted to a dialog
// reach the queue; DispatchUIMessage still offers every message to each dialog first.
bool IsDialogMessage(Window dialog, const Message& message);

// Controls by id: GetDlgItem answers a Window usable with ShowWindow, SetFocus, IsWindowVisible,
// GetWindowRect, InvalidateRect and (Custom controls) everything else.
Window GetDlgItem(Window dialog, int32_t id);
bool SetDlgItemText(Window dialog, int32_t id, const char* text);
// Copies at most size - 1 bytes and terminates; answers the copied length.
size_t GetDlgItemText(Window dialog, int32_t id, char* buffer, size_t size);
// Grows the dialog until its multi-line text control id shows all of its text, every line
// unwrapped, without scrolling, but never past the work area (the rest then scrolls); the
// controls below and beside the text move with its edges, and the dialog stays centred
// where it was. False when id is no multi-line text control.
bool FitDialogToText(Window dialog, int32_t id);
bool CheckDlgButton(Window dialog, int32_t id, bool checked);
bool IsDlgButtonChecked(Window dialog, int32_t id);
// Makes the button the one Enter presses (and the others plain push buttons); 0: none.
bool SetDefaultButton(Window dialog, int32_t id);
// Selects all text of an edit control (after SetFocus, so typing replaces it).
bool SelectDlgItemText(Window dialog, int32_t id);

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbIconStop = 0x10;
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
// Shows a message box over owner (None: on its own) and waits until it is answered; the global
// lock is given up while it waits and the other windows keep painting. Answers kIdOk,
// kIdCancel, kIdYes or kIdNo; 0 when no box could be shown.
int32_t MessageBox(Window owner, const char* text, const char* caption, uint32_t flags);

// ---------------------------------------------------------------------------------------------
// The system Open, Save As and Font dialogs
// ---------------------------------------------------------------------------------------------
// They run without a modal loop of their own: the request returns at once, the user-interface
// thread keeps serving every window, and the result arrives later through the callback (on the
// user-interface thread, with the lock held). Each request answers a SystemDialog handle, or
// None when no dialog could be made (no callback then follows).

// Results: 0 nothing could be shown, 1 cancelled, 2 confirmed.
constexpr int32_t kDialogFailed = 0;
constexpr int32_t kDialogCancelled = 1;
constexpr int32_t kDialogConfirmed = 2;

struct FileDialogRequest {
    Window owner = Window::None;
    bool save = false;            // Save As (one name) instead of Open
    bool multiple = false;        // Open: several files may be chosen
    bool confirmOverwrite = true; // Save As: the dialog asks before naming an existing file
    // Open: a name typed with * or ? is answered as that pattern (joined to the dialog's folder,
    // one result) instead of filtering the list, so the requester can open every match.
    bool acceptPatterns = false;
    const char* title = nullptr; // nullptr: the desktop's wording
    const char* initialFolder = "";
    // Save As: the name the dialog offers (a full path, or a name in initialFolder); nullptr or
    // empty: none.
    const char* initialName = nullptr;
    // Pairs of zero-terminated texts (a description, then ";"-separated wildcards, e.g.
    // "All Files\0*\0"), ended by an empty text; nullptr: all files.
    const char* filters = nullptr;
};
// Called once per chosen file (moreFollow set on all but the last), or once with the result
// and an empty name when cancelled or failed. name is a full path.
using FileDialogDone = void (*)(void* context, SystemDialog dialog, int32_t result,
                                const char* name, bool moreFollow);
SystemDialog RequestFileDialog(const FileDialogRequest& request, FileDialogDone done,
                               void* context);

// Fixed-pitch faces only. The result's height and width are the cell height and width the
// chosen face and size give (what CreateFont should be asked for).
using FontDialogDone = void (*)(void* context, SystemDialog dialog, int32_t result,
                                const FontDescription& desc);
SystemDialog RequestFontDialog(Window owner, const FontDescription& initial, FontDialogDone done,
                               void* context);

// Brings the dialog to the front (false when it is gone).
bool ActivateSystemDialog(SystemDialog dialog);
// Closes the dialog as if cancelled; its callback is called with kDialogCancelled unless
// withoutCallback is set (for a requester that is going away).
void CloseSystemDialog(SystemDialog dialog, bool withoutCallback);

// ---------------------------------------------------------------------------------------------
// The local channel between processes: watching descriptors
// ---------------------------------------------------------------------------------------------
// The instance code keeps its Unix-socket listener in plain POSIX; the loop tells it when a
// descriptor has something to read.

// While the descriptor is readable (or has reached its end or an error), message is posted to
// window with wParam = fd, at most one at a time: the watch pauses from the post until the
// message has been dispatched, so the handler reads (or accepts) before the next one comes.
// Answers false for a bad descriptor or window. A second watch of the same fd replaces the
// first.
bool WatchDescriptor(int fd, Window window, uint32_t message);
// Stops the watch (before the descriptor is closed); a message already queued stays.
void UnwatchDescriptor(int fd);

// ---------------------------------------------------------------------------------------------
// The clipboard
// ---------------------------------------------------------------------------------------------
// Initialize installs the desktop's clipboard as the PLATFORMCLIPBOARD of platform/clipboard.h.
// The desktop's clipboard is only touched on the user-interface thread: called from another
// thread (holding the global lock), Open takes a snapshot there and the data set is handed over
// there on Close, the calling thread giving the lock up while it waits (LockHooks). Other
// programs get text/plain (UTF-8) converted through this code page; Varn windows and processes
// also get the exact bytes and the private record under private types.
void SetClipboardCodePage(CodePage codePage);

} // namespace varn::ui
