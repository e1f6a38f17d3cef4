// The view's menus: the menu bar, the full-menu popup and the context popup built from the
// command control's menu tables, the menu ids the window leaves to them (the Getting Started
// text), and opening a menu of a hidden bar with Alt and its letter. The window calls these
// through viewMenuHooks; the tests call BuildMenu and the text helpers directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/menus.h"
#include "platform/ui.h"

namespace varn {

class WINVIEW;
class COMMANDCONTROL;

// Where BuildMenu puts what it makes.
struct MenuTargets {
    ui::Menu bar = ui::Menu::None;      // items placed on it keep their plain text
    ui::Menu fullMenu = ui::Menu::None; // receives every submenu placed on the bar, and stands
                                        // for a submenu item without a list
    COMMANDCONTROL* control = nullptr;  // key hints for command items in popups; none: plain
};

// Up to this many submenus of a bar are remembered for its Alt letters.
inline constexpr uint32_t kMaxBarMenus = 16;

// Fills menu from the item list, depth first. Specials 1 to 3 become the ids 104 to 106,
// commands 200 + commandId (those taking arguments are left out), separators stay. A
// submenu that cannot be made is skipped with its items. When menu is targets.bar, the
// submenus made directly on it are written to barMenus (at most maxBarMenus, in order);
// answers how many were.
uint32_t BuildMenu(const MenuTargets& targets, ui::Menu menu, const MenuItem* items,
                   ui::Menu* barMenus = nullptr, uint32_t maxBarMenus = 0);

// The text of a command item: the plain label on the bar, elsewhere the label, a tab and the
// command's keys in the control's key mode (bounded by size, always terminated).
void MenuItemText(COMMANDCONTROL* control, const MenuItem& item, bool onBar, char* buffer,
                  size_t size);

// The index of the first item of the list whose "&" letter is the character (case ignored;
// "&&" is a literal ampersand), or -1.
int32_t FindMenuLetter(const MenuItem* items, uint8_t character);

// The text window under the title "Getting Started" (menu id 106).
bool ShowGettingStarted();
extern const char* const kGettingStartedText;

// viewMenuHooks (window.h): build the view's three menus once its command control exists;
// the menu ids the window does not handle itself; an Alt letter with the bar hidden.
void BuildViewMenus(WINVIEW* view);
bool MenuBarCommand(WINVIEW* view, uint32_t id);
bool MenuBarSysChar(WINVIEW* view, ui::WParam wParam, ui::LParam lParam);

} // namespace varn
