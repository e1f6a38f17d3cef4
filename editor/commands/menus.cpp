// The menu tables: the menu bar with File, Edit, Settings and Help, and the context menu, as
// item lists that name commands. Owns the lists (built once per process, when the command
// records can be named); the command control hands them to the view, which builds its
// platform menus from them.
#include "commands/menus.h"

#include "config/switches.h"

namespace varn {

namespace {

MenuItem Command(const char* text, const char* command) {
    return {text, kMenuCommand, nullptr, FindCommand(command), 0};
}
MenuItem Special(const char* text, uint32_t special) {
    return {text, kMenuSpecial, nullptr, nullptr, special};
}
MenuItem Submenu(const char* text, const MenuItem* items) {
    return {text, kMenuSubmenu, items, nullptr, 0};
}
constexpr MenuItem kSeparator = {nullptr, kMenuSeparator, nullptr, nullptr, 0};
constexpr MenuItem kEnd = {nullptr, kMenuEnd, nullptr, nullptr, 0};

struct Menus {
    MenuItem file[11] = {
        Command("&New", "OpenFile"),
        Command("&Open", "QueryOpenFile"),
        Command("&Close", "QueryCloseFile"),
        Command("&Save", "QuerySaveFile"),
        Command("Save &As", "QuerySaveAsFile"),
        kSeparator,
        Command("N&ext", "NextFile"),
        Command("&Previous", "PreviousFile"),
        kSeparator,
        Command("E&xit", "QueryClose"),
        kEnd,
    };
    MenuItem edit[19] = {
        Command("&Undo", "Undo"),
        Command("&Redo", "Redo"),
        kSeparator,
        Command("Cu&t", "Cut"),
        Command("Cut App&end", "CutAppend"),
        Command("&Copy", "Copy"),
        Command("Cop&y Append", "CopyAppend"),
        Command("&Paste", "Paste"),
        Command("&Delete", "Delete"),
        kSeparator,
        Command("Select &All", "SelectAll"),
        Command("Select C&olumn", "SelectColumnSticky"),
        Command("Un&select", "Unselect"),
        kSeparator,
        Command("&Find/Replace", "QuerySearch"),
        Command("Find &Next", "Search"),
        Command("Replace Ne&xt", "ReplaceSearch"),
        Command("&Go To", "QueryGoto"),
        kEnd,
    };
    MenuItem settings[5] = {
        Special("&Font", kMenuFont),
        Special("&UTF-8 or Code Page", kMenuEncoding),
        Command("&Open User Config File", "OpenUserConfig"),
        Command("Open &Defaults Config File", "OpenDefaultConfig"),
        kEnd,
    };
    // Without a separate defaults file there is only the one file to open.
    MenuItem settingsWithoutDefaults[4] = {
        Special("&Font", kMenuFont),
        Special("&UTF-8 or Code Page", kMenuEncoding),
        Command("&Open Config File", "OpenUserConfig"),
        kEnd,
    };
    MenuItem help[3] = {
        Special("&Getting Started", kMenuGettingStarted),
        Special("&About", kMenuAbout),
        kEnd,
    };
    MenuItem bar[5] = {
        Submenu("&File", file),
        Submenu("&Edit", edit),
        Submenu("&Settings", settings),
        Submenu("&Help", help),
        kEnd,
    };
    MenuItem barWithoutDefaults[5] = {
        Submenu("&File", file),
        Submenu("&Edit", edit),
        Submenu("&Settings", settingsWithoutDefaults),
        Submenu("&Help", help),
        kEnd,
    };
    MenuItem context[9] = {
        Submenu("&Full Menu", nullptr), // the view puts its whole menu here
        kSeparator,
        Command("&Undo", "Undo"),
        Command("&Redo", "Redo"),
        Command("Cu&t", "Cut"),
        Command("&Copy", "Copy"),
        Command("&Paste", "Paste"),
        Command("&Delete", "Delete"),
        kEnd,
    };
};

const Menus& AllMenus() {
    static const Menus menus;
    return menus;
}

bool HasDefaultsFile(CONFIG_SWITCH* config) {
    if (!config) return false;
    const char* path = config->GetDefaultConfigPath();
    return path && path[0] != '\0';
}

} // namespace

const MenuItem* GetMenuBarFor(bool withDefaults) {
    return withDefaults ? AllMenus().bar : AllMenus().barWithoutDefaults;
}

const MenuItem* GetMenuBar(CONFIG_SWITCH* config) {
    // The layers are fixed for the life of the process, so the first answer stands.
    static const bool withDefaults = HasDefaultsFile(config);
    return GetMenuBarFor(withDefaults);
}

const MenuItem* GetContextMenu() {
    return AllMenus().context;
}

} // namespace varn
