// The view's window: class registration, construction and teardown, and the window procedure
// for keys, characters, the mouse (capture, drag selection with automatic scrolling, panning,
// the wheel), dropped files, scroll bars and menu ids. Owns the process-wide class and nothing
// per view beyond the view's mouse state (MouseTrack). Called through the window layer's dispatch,
// by CreateView and by the view.
#include "ui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "commands/keycodes.h"
#include "commands/modifiers.h"
#include "config/config.h"
#include "document/textfile.h"
#include "files/files.h"
#include "process/startup.h"
#include "resources/images.h"
#include "ui/dialogs.h"
#include "ui/menubar.h"
#include "ui/paint.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"
#include "view/viewmodel.h"

namespace varn {

// The window layer's key codes reach the key input unchanged: both use the virtual-key
// numbering. A layer with codes of its own would map them here instead.
static_assert(kVkBack == ui::kVkBack);
static_assert(kVkTab == ui::kVkTab);
static_assert(kVkClear == ui::kVkClear);
static_assert(kVkReturn == ui::kVkReturn);
static_assert(kVkShift == ui::kVkShift);
static_assert(kVkControl == ui::kVkControl);
static_assert(kVkMenu == ui::kVkMenu);
static_assert(kVkPause == ui::kVkPause);
static_assert(kVkCapital == ui::kVkCapital);
static_assert(kVkEscape == ui::kVkEscape);
static_assert(kVkSpace == ui::kVkSpace);
static_assert(kVkPrior == ui::kVkPrior);
static_assert(kVkNext == ui::kVkNext);
static_assert(kVkEnd == ui::kVkEnd);
static_assert(kVkHome == ui::kVkHome);
static_assert(kVkLeft == ui::kVkLeft);
static_assert(kVkUp == ui::kVkUp);
static_assert(kVkRight == ui::kVkRight);
static_assert(kVkDown == ui::kVkDown);
static_assert(kVkSnapshot == ui::kVkSnapshot);
static_assert(kVkInsert == ui::kVkInsert);
static_assert(kVkDelete == ui::kVkDelete);
static_assert(kVk0 == ui::kVk0);
static_assert(kVkA == ui::kVkA);
static_assert(kVkLWin == ui::kVkLWin);
static_assert(kVkRWin == ui::kVkRWin);
static_assert(kVkApps == ui::kVkApps);
static_assert(kVkNumpad0 == ui::kVkNumpad0);
static_assert(kVkMultiply == ui::kVkMultiply);
static_assert(kVkAdd == ui::kVkAdd);
static_assert(kVkSeparator == ui::kVkSeparator);
static_assert(kVkSubtract == ui::kVkSubtract);
static_assert(kVkDecimal == ui::kVkDecimal);
static_assert(kVkDivide == ui::kVkDivide);
static_assert(kVkF1 == ui::kVkF1);
static_assert(kVkNumLock == ui::kVkNumLock);
static_assert(kVkScroll == ui::kVkScroll);
static_assert(kVkOem1 == ui::kVkOem1);
static_assert(kVkOemPlus == ui::kVkOemPlus);
static_assert(kVkOemComma == ui::kVkOemComma);
static_assert(kVkOemMinus == ui::kVkOemMinus);
static_assert(kVkOemPeriod == ui::kVkOemPeriod);
static_assert(kVkOem2 == ui::kVkOem2);
static_assert(kVkOem3 == ui::kVkOem3);
static_assert(kVkOem4 == ui::kVkOem4);
static_assert(kVkOem5 == ui::kVkOem5);
static_assert(kVkOem6 == ui::kVkOem6);
static_assert(kVkOem7 == ui::kVkOem7);
static_assert(kVkOem102 == ui::kVkOem102);
static_assert(kVkPacket == ui::kVkPacket);

ViewMenuHooks viewMenuHooks{BuildViewMenus, MenuBarCommand, MenuBarSysChar};

namespace {

constexpr uint32_t kScrollTimer = 1;
constexpr uint32_t kScrollTimerMs = 20;
constexpr int32_t kClientColumns = 80;
constexpr int32_t kClientRows = 40;
constexpr uint32_t kWindowStyle =
    ui::kStyleOverlappedWindow | ui::kStyleVScroll | ui::kStyleHScroll;
constexpr uint32_t kWindowExStyle = ui::kExStyleAcceptFiles | ui::kExStyleClientEdge;
constexpr int32_t kLeftButton = int32_t(ui::kMsgLButtonDown);
constexpr int32_t kRightButton = int32_t(ui::kMsgRButtonDown);
constexpr int32_t kMiddleButton = int32_t(ui::kMsgMButtonDown);

bool classRegistered = false;

bool RegisterViewClass() {
    if (classRegistered) return true;
    size_t count = 0;
    const ui::ImageResource* images = ProgramImageResources(&count);
    if (images) ui::RegisterImageResources(images, count);
    ui::WindowClass windowClass;
    windowClass.name = kViewClassName;
    windowClass.style = ui::kClassDoubleClicks;
    windowClass.procedure = ViewWindowProc;
    windowClass.cursor = ui::kArrowCursor;
    windowClass.icon = kIconProgram;
    classRegistered = ui::RegisterWindowClass(windowClass);
    return classRegistered;
}

int32_t ReadSetting(WINVIEW* view, const char* key, int32_t fallback) {
    return view->placement.ReadNumber(key, fallback);
}

bool KeyDown(uint32_t key) {
    return ui::GetKeyState(key) < 0;
}
bool KeyToggled(uint32_t key) {
    return (ui::GetKeyState(key) & 1) != 0;
}

uint32_t LockModifiers() {
    return (KeyToggled(ui::kVkCapital) ? uint32_t{kKeyCapsLock} : 0u) |
           (KeyToggled(ui::kVkNumLock) ? uint32_t{kKeyNumLock} : 0u);
}

void RecordPlacement(WINVIEW* view) {
    view->placement.Record(ui::GetWindowRect(view->window));
}

// ---- Creation ----

// Sizes the client area to 80 by 40 cells, then applies the stored placement.
void SizeNewWindow(WINVIEW* view) {
    const ui::Window w = view->window;
    ui::Rect outer = ui::GetWindowRect(w);
    const ui::Rect client = ui::GetClientRect(w);
    const int32_t wantWidth = kClientColumns * view->viewport.CellWidth() + 6;
    const int32_t wantHeight = kClientRows * view->viewport.CellHeight() + 6;
    ui::MoveWindow(w, outer.left, outer.top, outer.Width() + wantWidth - client.Width(),
                   outer.Height() + wantHeight - client.Height());
    RecordPlacement(view);
    const WindowPlacement& placement = view->placement;
    view->placement.ApplyStored(PlatformPlacesWindows(ui::PlatformName()));
    ui::MoveWindow(w, placement.X(), placement.Y(), placement.Width(), placement.Height());
}

// "Show Menu &Bar" after a separator, in front of the window menu's first separator (or
// after it when it ends the menu, so that no two separators meet).
void AddMenuBarItem(WINVIEW* view) {
    view->systemMenu = ui::GetSystemMenu(view->window);
    if (view->systemMenu == ui::Menu::None) return;
    const int32_t count = ui::GetMenuItemCount(view->systemMenu);
    int32_t at = 0;
    while (at < count && ui::GetMenuItemID(view->systemMenu, at) != 0)
        at++; // 0: a separator
    const uint32_t flags = ui::kMenuByPosition | ui::kMenuString |
                           (ui::GetMenu(view->window) != ui::Menu::None ? ui::kMenuChecked : 0);
    if (at == count - 1) {
        ui::InsertMenu(view->systemMenu, uint32_t(count), flags, kIdToggleMenuBar,
                       "Show Menu &Bar");
        return;
    }
    ui::InsertMenu(view->systemMenu, uint32_t(at), ui::kMenuByPosition | ui::kMenuSeparator, 0,
                   nullptr);
    ui::InsertMenu(view->systemMenu, uint32_t(at + 1), flags, kIdToggleMenuBar, "Show Menu &Bar");
}

ui::LResult OnCreate(WINVIEW* view) {
    LoadFont(view);
    view->AttachScrollBars();
    SizeNewWindow(view);
    const ui::Rect client = view->ClientRect();
    view->horizontalBar.SetRange(6, client.Width(), 0, nullptr);
    view->verticalBar.SetRange(6, client.Height(), 0, nullptr);
    AddMenuBarItem(view);
    return 0;
}

// ---- Keys and characters ----

void RemoveQueuedCharacters(ui::Window window) {
    ui::Message dropped;
    while (ui::PeekMessage(&dropped, window, ui::kMsgChar, ui::kMsgChar, true)) {
    }
    while (ui::PeekMessage(&dropped, window, ui::kMsgSysChar, ui::kMsgSysChar, true)) {
    }
}

ui::LResult OnKey(WINVIEW* view, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    const ui::Window w = view->window;
    if (view->closing) return ui::DefaultWindowProc(w, message, wParam, lParam);
    const uint32_t key = uint32_t(wParam);
    const bool released = message == ui::kMsgKeyUp || message == ui::kMsgSysKeyUp;
    const bool repeated = !released && ui::KeyWasDown(lParam);
    uint32_t repeats = std::max<uint32_t>(1, ui::KeyRepeatCount(lParam));
    if (key == ui::kVkShift || key == ui::kVkControl || key == ui::kVkMenu) {
        if (repeated) return ui::DefaultWindowProc(w, message, 0, lParam);
        repeats = 1;
    }
    EndCapture(view);
    uint32_t modifiers = (KeyDown(ui::kVkShift) ? uint32_t{kKeyShift} : 0u) |
                         (KeyDown(ui::kVkControl) ? uint32_t{kKeyControl} : 0u) |
                         (KeyDown(ui::kVkMenu) ? uint32_t{kKeyAlt} : 0u) | LockModifiers();
    view->scrollLock = KeyToggled(ui::kVkScroll) ? 1 : 0;
    if (view->scrollLock) modifiers |= kKeyScrollLock;
    if (released) modifiers |= kKeyReleased;
    if (repeated) modifiers |= kKeyRepeated;
    // Only the AltGr key gives the AltGr bit: here it can be told from a left Ctrl with Alt,
    // whose bindings (scrolling with Ctrl+Alt+D, E, R, W, the sticky keys) must fire.
    if ((uint32_t(lParam) & ui::kKeyFlagAltGr) != 0 &&
        (modifiers & (kKeyControl | kKeyAlt)) == (kKeyControl | kKeyAlt))
        modifiers = (modifiers & ~(kKeyControl | kKeyAlt)) | kKeyAltGr;
    if (!released) DismissNotification(view);
    bool handled = false;
    const uint32_t time = ui::GetMessageTime();
    for (uint32_t i = 0; i < repeats && view->commandControl && !view->closing; i++)
        handled |= view->commandControl->KeyInput(key, modifiers, 0, time);
    if (handled && !released) RemoveQueuedCharacters(w);
    // Every key goes on to default handling. Whether an Alt key-up ends a clean tap of Alt (and
    // enters the menu bar's keyboard mode) is the window layer's to decide: it tracks the tap
    // from the keys, clicks and focus changes it sees, so the view keeps no state of it.
    if (ui::IsWindow(w)) ui::DefaultWindowProc(w, message, wParam, lParam);
    return 0;
}

ui::LResult OnChar(WINVIEW* view, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    if (view->closing || !view->commandControl)
        return ui::DefaultWindowProc(view->window, message, wParam, lParam);
    // A code point (the window asks for them): the typing command gives it the document's bytes.
    uint32_t character = uint32_t(wParam);
    if (character < 32 || character == 127 || character > 0x10FFFF) character = 0;
    const uint32_t repeats = std::max<uint32_t>(1, ui::KeyRepeatCount(lParam));
    const uint32_t time = ui::GetMessageTime();
    bool handled = false;
    for (uint32_t i = 0; i < repeats && view->commandControl; i++)
        handled |= view->commandControl->KeyInput(0, 0, character, time);
    if (handled) return 0;
    return ui::DefaultWindowProc(view->window, message, wParam, lParam);
}

// ---- Mouse ----

// The pointer at client (x, y) as a document cell for the command control. Near the edges the
// point is held inside the text and, while the left button selects, the edge sets the speed
// of the automatic scrolling.
void PointToCell(WINVIEW* view, uint32_t modifiers, const uint32_t* buttonState, int32_t x,
                 int32_t y) {
    if (view->closing || !view->commandControl) return;
    if (buttonState) {
        modifiers |= ((*buttonState & ui::kMkControl) ? uint32_t{kKeyControl} : 0u) |
                     ((*buttonState & ui::kMkShift) ? uint32_t{kKeyShift} : 0u);
    } else {
        modifiers |= (KeyDown(ui::kVkControl) ? uint32_t{kKeyControl} : 0u) |
                     (KeyDown(ui::kVkShift) ? uint32_t{kKeyShift} : 0u);
    }
    modifiers |= (KeyDown(ui::kVkMenu) ? uint32_t{kKeyAlt} : 0u) | LockModifiers();
    const ui::Rect client = view->ClientRect();
    const int32_t w = client.Width();
    const int32_t h = client.Height();
    const int32_t halfCell = view->viewport.CellWidth() / 2;
    MouseTrack& mouse = view->mouse;
    const bool selecting = mouse.Selecting();
    if (selecting) {
        mouse.SetSpeedX(0);
        mouse.SetSpeedY(0);
    }
    if (x < 3) {
        x = 3;
        if (selecting) mouse.SetSpeedX(-1000);
    } else if (x >= w - halfCell - 3) {
        x = w - halfCell - 4;
        if (selecting) mouse.SetSpeedX(1000);
    }
    if (y < view->viewport.TopMargin() + 3) {
        y = view->viewport.TopMargin() + 3;
        if (selecting) mouse.SetSpeedY(-1000);
    } else if (y >= h - view->viewport.BottomMargin() - 3) {
        y = h - view->viewport.BottomMargin() - 4;
        if (selecting) mouse.SetSpeedY(1000);
    }
    const int64_t line = (view->verticalBar.position - 3 + y - view->viewport.TopMargin()) /
                         int64_t(view->viewport.CellHeight());
    const int64_t column =
        (halfCell + x + view->horizontalBar.position - 3) / int64_t(view->viewport.CellWidth());
    view->Retain();
    view->commandControl->MouseInput(uint64_t(std::max<int64_t>(0, line)),
                                     uint64_t(std::max<int64_t>(0, column)), modifiers);
    view->Release();
}

// Moves the view by pixels (the wheel's, the touchpad's and a drag's scrolling); a selection
// being dragged follows the pointer over the text that moved under it.
void ScrollViewBy(WINVIEW* view, int64_t dx, int64_t dy) {
    bool changed = false;
    if (dx != 0) changed |= view->horizontalBar.ScrollBy(dx);
    if (dy != 0) changed |= view->verticalBar.ScrollBy(dy);
    if (!changed) return;
    if (view->mouse.Selecting())
        PointToCell(view, kMouseDragging, nullptr, view->mouse.LastX(), view->mouse.LastY());
    view->RepaintScrolled();
}

// One step of the automatic scrolling (timer 1 every 20 ms while a button holds the capture).
void AutoScrollStep(WINVIEW* view) {
    if (view->closing) return;
    MouseTrack& mouse = view->mouse;
    int64_t pixelsX = 0, pixelsY = 0;
    if (mouse.Button() != 0 && mouse.Advance(ui::TickCount(), &pixelsX, &pixelsY)) {
        ScrollBar& bar = view->horizontalBar;
        DocumentEntry* current = view->ring.Current();
        if (mouse.Selecting() && current) {
            // Dragging past the right edge widens the scrollable area.
            const int64_t overshoot = bar.position + pixelsX + bar.page - bar.total;
            if (overshoot >= 1) {
                current->maxWidth += overshoot;
                view->UpdateScrollRanges();
            }
        }
        ScrollViewBy(view, pixelsX, pixelsY);
    }
    UpdateMouseCursor(view);
}

void OnButtonDown(WINVIEW* view, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    if (view->closing) return;
    const int32_t oldButton = view->mouse.Button();
    EndCapture(view);
    DismissNotification(view);
    const bool doubleClick = message == ui::kMsgLButtonDblClk || message == ui::kMsgRButtonDblClk ||
                             message == ui::kMsgMButtonDblClk;
    const int32_t button = doubleClick ? int32_t(message) - 2 : int32_t(message);
    if (button == oldButton) {
        view->mouse.ClearButton(); // the same button again: a second middle click ends panning
        return;
    }
    const int32_t x = ui::PointX(lParam);
    const int32_t y = ui::PointY(lParam);
    ui::SetCapture(view->window);
    ui::SetTimer(view->window, kScrollTimer, kScrollTimerMs);
    view->mouse.Press(button, x, y, ui::TickCount());
    if (button == kLeftButton) {
        const uint32_t state = uint32_t(wParam);
        PointToCell(view, doubleClick ? uint32_t{kMouseDoubleClick} : 0u, &state, x, y);
    } else if (button == kMiddleButton) {
        view->InvalidateAll(); // draws the panning origin
        AutoScrollStep(view);
    }
}

void OnMouseMove(WINVIEW* view, ui::WParam wParam, ui::LParam lParam) {
    const int32_t x = ui::PointX(lParam);
    const int32_t y = ui::PointY(lParam);
    MouseTrack& mouse = view->mouse;
    mouse.MovedTo(x, y);
    if (view->closing) return;
    if (mouse.Selecting()) {
        const uint32_t state = uint32_t(wParam);
        PointToCell(view, kMouseDragging, &state, x, y);
    } else if (mouse.Panning()) {
        mouse.SetSpeedX(PanningSpeed(x - mouse.PressX()));
        mouse.SetSpeedY(PanningSpeed(y - mouse.PressY()));
        AutoScrollStep(view);
        if (mouse.Moving()) mouse.EndClickOnly();
    }
}

void OnButtonUp(WINVIEW* view, uint32_t message, ui::LParam lParam) {
    const int32_t button = int32_t(message) - 1;
    if (button != view->mouse.Button()) return;
    if (button == kRightButton) {
        EndCapture(view);
        if (view->contextMenu != ui::Menu::None && !view->closing) {
            const ui::Point at =
                ui::ClientToScreen(view->window, {ui::PointX(lParam), ui::PointY(lParam)});
            ui::TrackPopupMenu(view->contextMenu, ui::kTrackRightButton, at.x, at.y, view->window);
        }
    } else if (button == kMiddleButton) {
        if (!view->mouse.ClickOnly()) EndCapture(view); // a click without moving keeps panning
    } else {
        EndCapture(view);
    }
}

// The wheel. Turned with Shift, or tilted sideways, it scrolls sideways, as in other desktop
// programs: a notch moves two columns for every row the desktop's setting names, and Shift
// with the wheel turned away from the user moves towards the left, as it moves up without.
void OnWheel(WINVIEW* view, uint32_t message, ui::WParam wParam) {
    if (view->closing) return;
    view->mouse.EndClickOnly();
    const uint32_t lines = ui::GetWheelScrollLines();
    const int32_t delta = ui::WheelDelta(wParam);
    const bool tilted = message == ui::kMsgMouseHWheel;
    if (tilted || (ui::LowWord(wParam) & ui::kMkShift)) {
        const int64_t clientWidth = view->ClientRect().Width();
        int64_t perNotch = 2 * int64_t(lines) * view->viewport.CellWidth();
        if (lines == ui::kWheelPageScroll || perNotch > clientWidth) perNotch = clientWidth;
        ScrollViewBy(view, view->mouse.WheelPixels(perNotch, tilted ? -delta : delta, true), 0);
        return;
    }
    const int64_t clientHeight = view->ClientRect().Height();
    int64_t perNotch = int64_t(lines) * view->viewport.CellHeight();
    if (lines == ui::kWheelPageScroll || perNotch > clientHeight) perNotch = clientHeight;
    ScrollViewBy(view, 0, view->mouse.WheelPixels(perNotch, delta));
}

// A touchpad's scrolling follows the fingers pixel by pixel; when the gesture ends the view
// settles on whole cells, so that the rows stay a grid.
void OnPixelScroll(WINVIEW* view, ui::WParam wParam, ui::LParam lParam) {
    if (view->closing) return;
    view->mouse.EndClickOnly();
    ScrollViewBy(view, ui::PointX(ui::LParam(wParam)), ui::PointY(ui::LParam(wParam)));
    if (lParam & ui::kPixelScrollEnd) {
        const int64_t x = SnapToCells(view->horizontalBar, view->horizontalBar.position,
                                      view->viewport.CellWidth(), CellRounding::Nearest);
        const int64_t y = SnapToCells(view->verticalBar, view->verticalBar.position,
                                      view->viewport.CellHeight(), CellRounding::Nearest);
        ScrollViewBy(view, x - view->horizontalBar.position, y - view->verticalBar.position);
    }
}

// Dropped files open through the command control, as if typed as OpenFile commands, so they
// get progress, cancel and error reports. A name that does not fit a path buffer is refused
// rather than cut, since a cut name could name another file.
void OnDropFiles(WINVIEW* view, ui::Drop drop) {
    if (!view->closing && view->commandControl) {
        const uint32_t count = ui::DropFileCount(drop);
        char name[kMaxPath];
        for (uint32_t i = 0; i < count && !view->closing; i++) {
            const size_t length = ui::DropFileName(drop, i, name, sizeof name);
            if (length == 0) continue;
            if (length >= sizeof name) {
                ShowMessageRequest(view, "", "A dropped file name is too long to open.", false,
                                   kDefaultYes);
                continue;
            }
            view->commandControl->OpenFile(name);
        }
    }
    ui::FinishDrop(drop);
}

// ---- Scroll bars and menu ids ----

// The bars' actions land on whole cells: a line is a row or a column, a page a whole number
// of them, and a thumb drag rests on the nearest cell.
void OnScroll(WINVIEW* view, int32_t which, uint32_t action) {
    const bool vertical = which == ui::kBarVertical;
    ScrollBar& bar = vertical ? view->verticalBar : view->horizontalBar;
    const int32_t cell = vertical ? view->viewport.CellHeight() : view->viewport.CellWidth();
    const int64_t line = cell;
    const int64_t page =
        vertical
            ? int64_t(view->PageLines()) * cell
            : std::max<int64_t>(cell, std::min<int64_t>(view->ClientRect().Width(),
                                                        10 * int64_t(view->viewport.CellHeight())) /
                                          cell * cell);
    auto moveBy = [&](int64_t d) {
        return bar.SetPosition(SnapToCells(bar, ScrollBar::SaturatedAdd(bar.position, d), cell,
                                           d < 0 ? CellRounding::Down : CellRounding::Up));
    };
    bool changed = false;
    switch (action) {
    case ui::kScrollLineUp:
        changed = moveBy(-line);
        break;
    case ui::kScrollLineDown:
        changed = moveBy(line);
        break;
    case ui::kScrollPageUp:
        changed = moveBy(-page);
        break;
    case ui::kScrollPageDown:
        changed = moveBy(page);
        break;
    case ui::kScrollThumbTrack: {
        ui::ScrollInfo info;
        info.mask = ui::kScrollInfoTrackPos;
        if (ui::GetScrollInfo(view->window, which, &info))
            changed = bar.SetPosition(SnapToCells(bar, info.trackPos, cell, CellRounding::Nearest));
        break;
    }
    case ui::kScrollTop:
        changed = bar.SetPosition(0);
        break;
    case ui::kScrollBottom:
        changed = bar.SetPosition(INT64_MAX);
        break;
    default:
        break;
    }
    if (changed) view->RepaintScrolled();
}

void ToggleMenuBar(WINVIEW* view) {
    const bool shown = ui::GetMenu(view->window) != ui::Menu::None;
    ui::SetMenu(view->window, shown ? ui::Menu::None : view->menuBar);
    ui::CheckMenuItem(view->systemMenu, kIdToggleMenuBar, ui::kMenuString, !shown);
    ui::DrawMenuBar(view->window);
}

// Shows the current document as UTF-8, or in its code page when it is shown as UTF-8: only the
// showing changes, never a byte; every row is painted again and the title names the encoding.
void ToggleEncoding(WINVIEW* view) {
    DocumentEntry* entry = view->ring.Current();
    SOURCE* source = entry ? entry->source : nullptr;
    if (!source) return;
    const bool utf8 = source->GetEncoding() == TextEncoding::Utf8;
    source->SetEncoding(utf8 ? TextEncoding::FontCodePage : TextEncoding::Utf8);
    char text[64] = "shown as ";
    AppendText(text, sizeof text, ShownEncodingName(source->GetEncoding()));
    view->ShowNotification(text);
    view->InvalidateAll();
    view->UpdateTitle();
}

ui::LResult OnMenuCommand(WINVIEW* view, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    EndCapture(view);
    const uint32_t id = uint32_t(wParam) & 0xFFFF;
    if (viewMenuHooks.command && viewMenuHooks.command(view, id)) return 0;
    if (id >= kIdFirstCommand && id <= kIdLastCommand) {
        if (view->commandControl) view->commandControl->MenuCommand(id - kIdFirstCommand);
        return 0;
    }
    switch (id) {
    case kIdMainMenu:
        view->QueryMainMenu();
        return 0;
    case kIdNothing:
        return 0;
    case kIdToggleMenuBar:
        ToggleMenuBar(view);
        return 0;
    case kIdAbout:
        view->QueryAbout();
        return 0;
    case kIdFont:
        QueryFont(view);
        return 0;
    case kIdEncoding:
        ToggleEncoding(view);
        return 0;
    default:
        break;
    }
    return ui::DefaultWindowProc(view->window, message, wParam, lParam);
}

// ---- Size, move, focus ----

void OnMove(WINVIEW* view) {
    if (view->dialogs.Find() && view->UpdateScrollRanges()) view->InvalidateAll();
    view->placement.SetState(ui::IsIconic(view->window)   ? ui::kShowMinimized
                             : ui::IsZoomed(view->window) ? ui::kShowMaximized
                                                          : ui::kShowNormal);
    if (view->placement.State() == ui::kShowNormal) RecordPlacement(view);
}

void OnSize(WINVIEW* view, ui::WParam kind) {
    if (kind == ui::kSizeRestored) {
        view->placement.SetState(ui::kShowNormal);
        RecordPlacement(view);
    } else if (kind == ui::kSizeMinimized) {
        view->placement.SetState(ui::kShowMinimized);
        return;
    } else if (kind == ui::kSizeMaximized) {
        view->placement.SetState(ui::kShowMaximized);
    } else {
        return;
    }
    // A window made smaller must not lose the cursor from view, unless it was out of view
    // already (scrolled away with a bar or the wheel).
    bool keepCursor = false;
    if (DocumentEntry* entry = view->ring.Current()) {
        ViewGeometry seen = view->Geometry();
        seen.clientWidth = view->viewport.SeenWidth();
        seen.clientHeight = view->viewport.SeenHeight();
        const VisibleCells area =
            ComputeVisibleArea(seen, {view->horizontalBar.position, view->verticalBar.position});
        const TextPos cursor = entry->cursor;
        keepCursor = seen.clientHeight == 0 || (int64_t(cursor.line) >= area.firstLine &&
                                                int64_t(cursor.line) <= area.lastLine &&
                                                int64_t(cursor.column) >= area.firstColumn &&
                                                int64_t(cursor.column) <= area.lastColumn);
    }
    bool changed = view->UpdateScrollRanges();
    const ui::Rect client = view->ClientRect();
    view->viewport.SetSeenSize(client.Width(), client.Height());
    view->RecomputePageLines();
    if (keepCursor) changed |= view->KeepCursorInView();
    if (changed) view->InvalidateAll();
}

ui::LResult HandleMessage(WINVIEW* view, ui::Window w, uint32_t message, ui::WParam wParam,
                          ui::LParam lParam) {
    switch (message) {
    case ui::kMsgCreate:
        return OnCreate(view);
    case ui::kMsgDestroy:
        TeardownView(view);
        return 0;
    case ui::kMsgMove:
        OnMove(view);
        return 0;
    case ui::kMsgSize:
        OnSize(view, wParam);
        return 0;
    case ui::kMsgSetFocus:
        view->hasFocus = 1;
        view->CreateViewCaret();
        view->PlaceCaret();
        ui::ShowCaret(w);
        return ui::DefaultWindowProc(w, message, wParam, lParam);
    case ui::kMsgKillFocus:
        ui::HideCaret(w);
        EndCapture(view);
        view->hasFocus = 0;
        return ui::DefaultWindowProc(w, message, wParam, lParam);
    case ui::kMsgPaint:
        PaintView(view);
        return 0;
    case ui::kMsgClose:
        RequestViewClose(view);
        return 0;
    case ui::kMsgKeyDown:
    case ui::kMsgKeyUp:
    case ui::kMsgSysKeyDown:
    case ui::kMsgSysKeyUp:
        return OnKey(view, message, wParam, lParam);
    case ui::kMsgChar:
        return OnChar(view, message, wParam, lParam);
    case ui::kMsgSysChar:
        if (viewMenuHooks.sysChar && viewMenuHooks.sysChar(view, wParam, lParam)) return 0;
        return ui::DefaultWindowProc(w, message, wParam, lParam);
    case ui::kMsgCommand:
    case ui::kMsgSysCommand:
        return OnMenuCommand(view, message, wParam, lParam);
    case ui::kMsgTimer:
        if (wParam == kScrollTimer) AutoScrollStep(view);
        return 0;
    case ui::kMsgHScroll:
        OnScroll(view, ui::kBarHorizontal, ui::LowWord(wParam));
        return 0;
    case ui::kMsgVScroll:
        OnScroll(view, ui::kBarVertical, ui::LowWord(wParam));
        return 0;
    case ui::kMsgMouseMove:
        OnMouseMove(view, wParam, lParam);
        return 0;
    case ui::kMsgLButtonDown:
    case ui::kMsgLButtonDblClk:
    case ui::kMsgRButtonDown:
    case ui::kMsgRButtonDblClk:
    case ui::kMsgMButtonDown:
    case ui::kMsgMButtonDblClk:
        OnButtonDown(view, message, wParam, lParam);
        return 0;
    case ui::kMsgLButtonUp:
    case ui::kMsgRButtonUp:
    case ui::kMsgMButtonUp:
        OnButtonUp(view, message, lParam);
        return 0;
    case ui::kMsgMouseWheel:
    case ui::kMsgMouseHWheel:
        OnWheel(view, message, wParam);
        return 0;
    case ui::kMsgPixelScroll:
        OnPixelScroll(view, wParam, lParam);
        return 0;
    case ui::kMsgDropFiles:
        OnDropFiles(view, ui::Drop(wParam));
        return 0;
    case ui::kMsgMouseHover:
        return 0;
    default:
        return ui::DefaultWindowProc(w, message, wParam, lParam);
    }
}

} // namespace

// ---- Public ----

bool PlatformPlacesWindows(const char* platformName) {
    // Qt's Wayland plugins are "wayland" and variants such as "wayland-egl".
    return !platformName || std::strncmp(platformName, "wayland", 7) != 0;
}

uint32_t DirectionCursorIndex(int64_t x, int64_t y) {
    if (x == 0 && y == 0) return 0;
    const int64_t ax = x < 0 ? -x : x;
    const int64_t ay = y < 0 ? -y : y;
    const int64_t sx = (x > 0) - (x < 0);
    const int64_t sy = (y > 0) - (y < 0);
    if (ax > ay) {
        const int64_t k = 4 * ay > ax ? 2 : 1;
        return uint32_t((k * sy - 4) * sx + 9);
    }
    const int64_t j = 4 * ax > ay ? -2 : -1;
    const int64_t v = (j * sx + 4) * sy + 4;
    return uint32_t(((v % 16) + 16) % 16 + 1);
}

int64_t PanningSpeed(int32_t d) {
    int64_t distance = d;
    if (distance >= -10 && distance <= 10) return 0;
    distance += distance > 0 ? -10 : 10;
    const int64_t magnitude = std::min<int64_t>(distance < 0 ? -distance : distance, 400);
    return distance * (magnitude + 15) / 15;
}

void UpdateMouseCursor(WINVIEW* view) {
    if (view->closing) return;
    const MouseTrack& mouse = view->mouse;
    uint32_t cursor = ui::kArrowCursor;
    if (mouse.Moving() || mouse.Panning())
        cursor = kCursorPanFirst + DirectionCursorIndex(mouse.SpeedX(), mouse.SpeedY());
    if (view->mouse.ShowCursor(cursor)) ui::SetCursor(cursor);
}

void EndCapture(WINVIEW* view) {
    if (view->mouse.Button() == 0) return;
    const int32_t button = view->mouse.Button();
    ui::ReleaseCapture();
    if (view->window != ui::Window::None) ui::KillTimer(view->window, kScrollTimer);
    if (button == kLeftButton && view->ring.Current()) {
        // With no button holding the capture, SetCursor scrolls the cursor into view.
        view->mouse.ClearButton();
        view->SetCursor({{kKeepPosition, kKeepPosition}, {kKeepPosition, kKeepPosition}, kKeepKind},
                        false);
        view->FlushDirtyLines();
    } else if (button == kMiddleButton) {
        view->mouse.ClearButton();
        view->InvalidateAll(); // removes the panning origin
    }
    view->mouse.ClearButton();
    view->mouse.StopScrolling();
    UpdateMouseCursor(view);
}

bool CreateViewWindow(WINVIEW* view) {
    view->menuBar = ui::CreateMenu();
    view->fullMenu = ui::CreatePopupMenu();
    view->contextMenu = ui::CreatePopupMenu();
    if (!RegisterViewClass()) return false;
    if (!view->placement.Settings() || view->menuBar == ui::Menu::None ||
        view->fullMenu == ui::Menu::None || view->contextMenu == ui::Menu::None)
        return false;
    // A placeholder item, so that the window is made with room for its bar.
    ui::AppendMenu(view->menuBar, ui::kMenuString, kIdNothing, "?");
    const bool withBar = view->placement.ReadFlag("WindowMenu", true);
    ui::WindowDescription desc;
    desc.className = kViewClassName;
    desc.title = appTitle;
    desc.style = kWindowStyle;
    desc.exStyle = kWindowExStyle;
    desc.x = 50;
    desc.y = 0;
    desc.width = 320;
    desc.height = 450;
    desc.menuBar = withBar ? view->menuBar : ui::Menu::None;
    desc.createParam = view;
    const ui::Window window = ui::CreateWindow(desc);
    // Typed characters come as code points: the document they go into decides their bytes.
    if (window != ui::Window::None) ui::SetWindowUnicodeChars(window, true);
    ui::DeleteMenu(view->menuBar, 0, ui::kMenuByPosition);
    return window != ui::Window::None && view->window == window;
}

void ShowViewWindow(WINVIEW* view) {
    if (view->window == ui::Window::None) return;
    if (viewMenuHooks.build) viewMenuHooks.build(view);
    ui::ShowWindow(view->window, ui::kShowNormal);
    // A stored state outside 1 to 3 would hide the window, and it would be written back
    // hidden at the end: such a value shows the window normally.
    const int32_t stored = ReadSetting(view, "WindowState", ui::kShowNormal);
    view->placement.SetState(WindowShowState(stored));
    ui::ShowWindow(view->window, view->placement.State());
    ui::SetForegroundWindow(view->window);
    ui::UpdateWindow(view->window);
}

void TeardownView(WINVIEW* view) {
    view->closing = 1; // whatever destroyed the window, the view is going away
    // A question waiting on the command thread is answered (Cancel) before the control is
    // released, which stops and joins that thread.
    view->dialogs.CloseQuestionDialogs();
    // The same for a command thread waiting on the Save As dialog: its callback answers it.
    view->dialogs.CloseSaveRequest();
    if (COMMANDCONTROL* control = view->commandControl) {
        view->commandControl = nullptr;
        control->Release();
    }
    view->dialogs.CloseStandingDialogs();
    if (view->window != ui::Window::None) {
        if (CONFIG_SECTION* settings = view->placement.Settings()) {
            view->placement.Store(PlatformPlacesWindows(ui::PlatformName()));
            settings->SetNumber("WindowMenu", 1, ui::GetMenu(view->window) != ui::Menu::None);
        }
        ui::SetMenu(view->window, ui::Menu::None);
        for (int i = 0; i < 30 && ui::GetMenuItemCount(view->menuBar) > 0; i++)
            ui::DeleteMenu(view->menuBar, 0, ui::kMenuByPosition);
        view->systemMenu = ui::Menu::None;
    }
    if (view->font != ui::Font::None) ui::DeleteFont(view->font);
    view->font = ui::Font::None;
    for (ui::Menu* menu : {&view->menuBar, &view->fullMenu, &view->contextMenu}) {
        if (*menu != ui::Menu::None) ui::DestroyMenu(*menu);
        *menu = ui::Menu::None;
    }
    // Their callbacks see closing, do nothing more and drop the references they hold.
    view->dialogs.CloseOpenAndFontRequests();
    if (!view->destroyed) {
        view->destroyed = 1;
        view->Release();
    }
}

ui::LResult ViewWindowProc(ui::Window window, uint32_t message, ui::WParam wParam,
                           ui::LParam lParam) {
    WINVIEW* view = nullptr;
    if (message == ui::kMsgCreate) {
        view = reinterpret_cast<WINVIEW*>(lParam);
        if (view) {
            ui::SetWindowData(window, view);
            view->window = window;
        }
    } else {
        view = static_cast<WINVIEW*>(ui::GetWindowData(window));
    }
    if (!view) return ui::DefaultWindowProc(window, message, wParam, lParam);
    view->Retain();
    const ui::LResult result = HandleMessage(view, window, message, wParam, lParam);
    if (message == ui::kMsgDestroy) {
        ui::SetWindowData(window, nullptr);
        view->window = ui::Window::None;
    }
    view->Release();
    return result;
}

} // namespace varn
