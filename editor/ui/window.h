// The view's window: the window class "LineEditView", construction and teardown of a view's
// window, and the window procedure that turns the platform's messages into calls on the view
// and its command control (keys, characters, mouse capture with automatic scrolling,
// middle-button panning, the wheel, dropped files, scroll bars). Called by CreateView and the
// view (winview3), by painting, and through the window layer's message dispatch.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace varn {

class WINVIEW;

// The name of the view's window class.
inline constexpr const char* kViewClassName = "LineEditView";

// Makes the menus, registers the class (and the program's pictures) once per process and
// creates the window; kMsgCreate loads the font, attaches the scroll bars and sizes the window
// to 80 by 40 cells or to the stored placement. False when any of it failed.
bool CreateViewWindow(WINVIEW* view);
// Fills the menus from the command control's tables (through viewMenuHooks) and shows the
// window in the stored "WindowState", in front.
void ShowViewWindow(WINVIEW* view);
// The teardown of the window (kMsgDestroy), also run at once by Close without a window.
void TeardownView(WINVIEW* view);

// Ends a mouse capture (before every key, menu command and button press, and on losing the
// focus); after a drag selection it scrolls the cursor into view.
void EndCapture(WINVIEW* view);
// Shows the arrow, or while panning or auto-scrolling the direction cursor of the speeds.
void UpdateMouseCursor(WINVIEW* view);

// The direction cursor's index for auto-scroll speeds (x, y), y growing downwards: 0 at rest,
// 1 straight up, 5 right, 9 down, 13 left, the steps between clockwise.
uint32_t DirectionCursorIndex(int64_t x, int64_t y);

// The speed in pixels per second of panning for a pointer d pixels from the press point.
int64_t PanningSpeed(int32_t d);

// Whether the desktop of the named display platform (ui::PlatformName) lets a program read and
// set its windows' positions; Wayland does not, and there the position settings are neither
// applied nor written.
bool PlatformPlacesWindows(const char* platformName);

// The window procedure of the class.
ui::LResult ViewWindowProc(ui::Window window, uint32_t message, ui::WParam wParam,
                           ui::LParam lParam);

// The menu bar and popup menus plug in here; each may be none, and then the window offers
// only what it can do itself (command ids 200 and up, toggling the bar, the About box).
struct ViewMenuHooks {
    // Fills the menu bar, the full-menu popup and the context popup.
    void (*build)(WINVIEW* view) = nullptr;
    // A menu id of kMsgCommand or kMsgSysCommand; false for an id it does not know.
    bool (*command)(WINVIEW* view, uint32_t id) = nullptr;
    // kMsgSysChar (an Alt shortcut); false when it leaves the message to default handling.
    bool (*sysChar)(WINVIEW* view, ui::WParam wParam, ui::LParam lParam) = nullptr;
};
extern ViewMenuHooks viewMenuHooks;

// Menu identifiers the window handles itself.
inline constexpr uint32_t kIdMainMenu = 101;
inline constexpr uint32_t kIdNothing = 102;
inline constexpr uint32_t kIdToggleMenuBar = 103;
inline constexpr uint32_t kIdAbout = 104;
inline constexpr uint32_t kIdFont = 105;
inline constexpr uint32_t kIdGettingStarted = 106;
inline constexpr uint32_t kIdEncoding = 107;
inline constexpr uint32_t kIdFirstCommand = 200;
inline constexpr uint32_t kIdLastCommand = 455;

} // namespace varn
