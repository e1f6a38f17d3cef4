// The view's menus: builds the menu bar, the full-menu popup (the bar's submenus again, for a
// window whose bar is hidden) and the context popup from the command control's menu tables;
// handles the menu ids the window leaves to it; opens a menu of a hidden bar from its Alt
// letter. Owns a small table of each live bar's submenus. Called by the window through
// viewMenuHooks.
#include "ui/menubar.h"

#include <cctype>
#include <cstring>

#include "base/blockstore.h"
#include "commands/commandcontrol.h"
#include "ui/textwindow.h"
#include "ui/window.h"
#include "ui/winview3.h"

namespace varn {

const char* const kGettingStartedText =
    "Use F1 or ctrl+] to open the menu. The menu indicates key mappings for most commands. "
    "Many commands have multiple key mappings so try key mappings you are familiar with from "
    "other programs. On platforms where all shift key combinations are not usable use the "
    "\"sticky\" modifier keys, Ctrl+J for shift, Ctrl+K for control, and Ctrl+L for alt. For "
    "example: enter alt+X by pressing ctrl+L then X. Refer to \"readme.txt\" file on "
    "distribution media for more information.";

namespace {

// Nesting of the tables is two levels; the stack allows for more and refuses deeper lists.
constexpr uint32_t kMaxDepth = 8;
constexpr size_t kMenuTextSize = 60;

uint32_t SpecialId(uint32_t special) {
    switch (special) {
    case kMenuAbout:
        return kIdAbout;
    case kMenuFont:
        return kIdFont;
    case kMenuGettingStarted:
        return kIdGettingStarted;
    case kMenuEncoding:
        return kIdEncoding;
    default:
        return 0;
    }
}

// The submenus of each live bar, for its Alt letters. A window whose bar was destroyed frees
// its row the next time a bar is built (menu handles are never reused while the layer runs).
struct BarRecord {
    ui::Menu bar = ui::Menu::None;
    uint32_t count = 0;
    ui::Menu menus[kMaxBarMenus] = {};
};
constexpr uint32_t kMaxBars = 64;
BarRecord bars[kMaxBars];

BarRecord* FindBar(ui::Menu bar) {
    if (bar == ui::Menu::None) return nullptr;
    for (BarRecord& r : bars)
        if (r.bar == bar) return &r;
    return nullptr;
}

BarRecord* NewBar(ui::Menu bar) {
    for (BarRecord& r : bars)
        if (r.bar != ui::Menu::None && ui::GetMenuItemCount(r.bar) < 0) r = BarRecord();
    if (BarRecord* r = FindBar(bar)) return r;
    for (BarRecord& r : bars) {
        if (r.bar == ui::Menu::None) {
            r.bar = bar;
            return &r;
        }
    }
    return nullptr; // more live windows than rows: their Alt letters use the bar itself
}

// The submenu of a hidden bar whose letter the character is: shown as a popup at the client
// area's top-left corner, where the bar would have been.
bool OpenBarMenuAsPopup(WINVIEW* view, int32_t index) {
    BarRecord* record = FindBar(view->menuBar);
    if (!record || index < 0 || uint32_t(index) >= record->count) return false;
    const ui::Menu menu = record->menus[index];
    if (ui::GetMenuItemCount(menu) < 0) return false;
    const ui::Point corner = ui::ClientToScreen(view->window, {0, 0});
    ui::TrackPopupMenu(menu, 0, corner.x, corner.y, view->window);
    return true;
}

} // namespace

void MenuItemText(COMMANDCONTROL* control, const MenuItem& item, bool onBar, char* buffer,
                  size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (item.kind == kMenuCommand && !onBar && control) {
        control->FormatMenuItem(item.text, item.command, false, buffer, size);
        return;
    }
    AppendText(buffer, size, item.text ? item.text : "");
}

uint32_t BuildMenu(const MenuTargets& targets, ui::Menu menu, const MenuItem* items,
                   ui::Menu* barMenus, uint32_t maxBarMenus) {
    struct Level {
        const MenuItem* next;
        ui::Menu menu;
    };
    Level stack[kMaxDepth];
    uint32_t depth = 0;
    uint32_t barCount = 0;
    if (!items || menu == ui::Menu::None) return 0;
    stack[depth++] = {items, menu};
    char text[kMenuTextSize];
    while (depth > 0) {
        Level& level = stack[depth - 1];
        const MenuItem& item = *level.next;
        if (item.kind == kMenuEnd) {
            depth--;
            continue;
        }
        level.next++;
        const ui::Menu current = level.menu;
        const bool onBar = current == targets.bar;
        switch (item.kind) {
        case kMenuSpecial:
            if (const uint32_t id = SpecialId(item.special))
                ui::AppendMenu(current, ui::kMenuString, id, item.text);
            break;
        case kMenuSubmenu: {
            if (!item.submenu) {
                if (targets.fullMenu != ui::Menu::None && targets.fullMenu != current)
                    ui::AppendMenu(current, ui::kMenuPopup, uintptr_t(targets.fullMenu), item.text);
                break;
            }
            if (depth >= kMaxDepth) break;
            const ui::Menu sub = ui::CreatePopupMenu();
            if (sub == ui::Menu::None) break;
            if (!ui::AppendMenu(current, ui::kMenuPopup, uintptr_t(sub), item.text)) {
                ui::DestroyMenu(sub);
                break;
            }
            if (onBar) {
                if (targets.fullMenu != ui::Menu::None)
                    ui::AppendMenu(targets.fullMenu, ui::kMenuPopup, uintptr_t(sub), item.text);
                if (barMenus && barCount < maxBarMenus) barMenus[barCount] = sub;
                barCount++;
            }
            stack[depth++] = {item.submenu, sub};
            break;
        }
        case kMenuCommand:
            if (!item.command || (item.command->flags & kTakesArguments)) break;
            MenuItemText(targets.control, item, onBar, text, sizeof text);
            ui::AppendMenu(current, ui::kMenuString, kMenuCommandBase + item.command->id, text);
            break;
        case kMenuSeparator:
            ui::AppendMenu(current, ui::kMenuSeparator, 0, nullptr);
            break;
        default:
            break;
        }
    }
    return barCount < maxBarMenus ? barCount : maxBarMenus;
}

int32_t FindMenuLetter(const MenuItem* items, uint8_t character) {
    if (!items) return -1;
    const int wanted = std::toupper(character);
    for (int32_t i = 0; items[i].kind != kMenuEnd; i++) {
        const char* text = items[i].text;
        if (!text) continue;
        for (const char* at = std::strchr(text, '&'); at && at[1]; at = std::strchr(at + 2, '&')) {
            if (at[1] == '&') continue;
            if (std::toupper(uint8_t(at[1])) == wanted) return i;
            break;
        }
    }
    return -1;
}

bool ShowGettingStarted() {
    return ShowTextWindow("Getting Started", kGettingStartedText);
}

void BuildViewMenus(WINVIEW* view) {
    COMMANDCONTROL* control = view->commandControl;
    if (!control || view->menuBar == ui::Menu::None) return;
    // Built once: a bar with items already holds this view's menus.
    if (ui::GetMenuItemCount(view->menuBar) > 0) return;
    MenuTargets targets;
    targets.bar = view->menuBar;
    targets.fullMenu = view->fullMenu;
    targets.control = control;
    ui::Menu made[kMaxBarMenus] = {};
    const uint32_t count =
        BuildMenu(targets, view->menuBar, control->GetMenuBar(), made, kMaxBarMenus);
    if (BarRecord* record = NewBar(view->menuBar)) {
        record->count = count;
        for (uint32_t i = 0; i < count; i++)
            record->menus[i] = made[i];
    }
    BuildMenu(targets, view->contextMenu, control->GetContextMenu());
    if (view->window != ui::Window::None) ui::DrawMenuBar(view->window);
}

bool MenuBarCommand(WINVIEW* view, uint32_t id) {
    switch (id) {
    case kIdGettingStarted:
        if (!view->closing) ShowGettingStarted();
        return true;
    default:
        return false;
    }
}

bool MenuBarSysChar(WINVIEW* view, ui::WParam wParam, ui::LParam lParam) {
    if (view->closing || view->window == ui::Window::None || view->menuBar == ui::Menu::None ||
        !view->commandControl)
        return false;
    if (ui::GetMenu(view->window) != ui::Menu::None) return false; // the bar opens its own
    const int32_t index =
        FindMenuLetter(view->commandControl->GetMenuBar(), uint8_t(uint32_t(wParam) & 0xFF));
    if (index < 0) return false;
    // The bar's submenus were recorded in order of the table's submenu items.
    int32_t ordinal = 0;
    for (int32_t i = 0; i < index; i++)
        if (view->commandControl->GetMenuBar()[i].kind == kMenuSubmenu) ordinal++;
    view->Retain();
    bool opened = OpenBarMenuAsPopup(view, ordinal);
    if (!opened && !view->closing && view->window != ui::Window::None) {
        // No record of the bar's submenus: the bar goes on for the length of the menu.
        ui::SetMenu(view->window, view->menuBar);
        ui::DefaultWindowProc(view->window, ui::kMsgSysChar, wParam, lParam);
        if (view->window != ui::Window::None) ui::SetMenu(view->window, ui::Menu::None);
        opened = true;
    }
    view->Release();
    return opened;
}

} // namespace varn
