// The menu tables: the menu bar's four menus and the context menu as static item lists that
// name commands. The view builds its platform menus from them; the command control hands them
// out.
#pragma once

#include <cstdint>

#include "commands/commands.h"

namespace varn {

class CONFIG_SWITCH;

enum MenuItemKind : uint32_t {
    kMenuEnd = 0,
    kMenuSpecial = 1,
    kMenuSubmenu = 2,
    kMenuCommand = 3,
    kMenuSeparator = 4,
};

// Specials the view gives its own identifiers.
enum MenuSpecial : uint32_t {
    kMenuAbout = 1,
    kMenuFont = 2,
    kMenuGettingStarted = 3,
    kMenuEncoding = 4, // shows the current document as UTF-8 or in its code page
};

struct MenuItem {
    const char* text; // "&" before the access letter; none for separators and the end
    uint32_t kind;
    const MenuItem* submenu;      // kMenuSubmenu: the items, or none for the full menu
    const CommandRecord* command; // kMenuCommand
    uint32_t special;             // kMenuSpecial
};

// The menu bar; the first call settles the Settings menu from the configuration (without a
// separate defaults file it offers no item for one).
const MenuItem* GetMenuBar(CONFIG_SWITCH* config);

// The menu bar with the full Settings menu, or with the one that offers no defaults file.
const MenuItem* GetMenuBarFor(bool withDefaults);

// The context menu.
const MenuItem* GetContextMenu();

} // namespace varn
