// Menus of the Qt layer: menu bars and popups by handle, their items (commands, submenus,
// separators, check marks), the window menu, popups tracked as nested loops with the lock
// given up, and the keyboard ways into the bar (a clean Alt tap, Alt plus a menu's letter).
#include <QApplication>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// Keeps each menu as a record in one table keyed by handle. A popup's record is mirrored in a
// QMenu, while a bar is a plain list of items that RefreshMenuBar turns into the window's
// QMenuBar. InsertItem, DeleteMenu and CheckMenuItem change the items and the popup's actions
// together and end in Changed, so a bar on show is rebuilt. A submenu is an item whose id is
// another popup's handle, and its count of parents decides whether DestroyMenu takes it along.
// Choices come back as QActions and leave as messages through PostMenuChoice.
std::map<uintptr_t, MenuRec*> menus;
// Raised by 4 before each use, so the first handle is 0x14 and a destroyed menu's number is not
// handed out again.
uintptr_t nextMenu = 0x10;

MenuRec* NewMenu(bool bar) {
    auto* rec = new (std::nothrow) MenuRec;
    if (!rec) return nullptr;
    rec->bar = bar;
    if (!bar) {
        rec->popup = new (std::nothrow) QMenu();
        if (!rec->popup) {
            delete rec;
            return nullptr;
        }
        // Qt would otherwise hide a separator at the end of a popup, such as the one
        // MakeSystemMenu leaves there.
        rec->popup->setSeparatorsCollapsible(false);
    }
    nextMenu += 4;
    rec->handle = Menu(nextMenu);
    menus[nextMenu] = rec;
    return rec;
}

// Makes the QAction of an item in a popup (before: the action to insert in front of).
QAction* MakeAction(MenuRec* menu, const MenuItem& item, QAction* before) {
    QAction* action = nullptr;
    if (item.flags & kMenuSeparator) {
        action = new QAction(menu->popup);
        action->setSeparator(true);
    } else if (item.flags & kMenuPopup) {
        MenuRec* sub = FindMenu(Menu(item.id));
        if (!sub || !sub->popup) return nullptr;
        sub->popup->setTitle(item.text);
        // The action belongs to the submenu's own QMenu, so whoever removes the item must not
        // delete it (see DeleteMenu).
        action = sub->popup->menuAction();
    } else {
        action = new QAction(item.text, menu->popup);
        action->setData(QVariant(qulonglong(item.id)));
        // Copied at creation, so the menu's system flag has to be set before its items are added.
        // PostMenuChoice reads it back.
        action->setProperty("varnSystem", menu->system);
        if (item.flags & kMenuChecked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    // A null action to insert before appends.
    menu->popup->insertAction(before, action);
    return action;
}

// Looks an item up by index or by command id, giving -1 when there is none. The search by id
// passes over separators and submenus, whose id is a menu handle and could equal a command's
// number; the first match wins.
int FindItem(MenuRec* menu, uint32_t position, uint32_t flags) {
    if (flags & kMenuByPosition) return position < menu->items.size() ? int(position) : -1;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& item = menu->items[i];
        if (!(item.flags & (kMenuPopup | kMenuSeparator)) && item.id == position) return int(i);
    }
    return -1;
}

// A popup needs nothing here, since its actions were already changed in place; a bar's widgets are
// copies of its items and have to be built again.
void Changed(MenuRec* menu) {
    if (menu->bar && menu->window != Window::None)
        if (WindowRec* rec = FindWindow(menu->window)) RefreshMenuBar(rec);
}

bool InsertItem(MenuRec* menu, int index, uint32_t flags, uintptr_t id, const char* text) {
    MenuItem item;
    item.flags = flags & (kMenuChecked | kMenuPopup | kMenuSeparator);
    item.id = id;
    item.text = FromText(text);
    if (item.flags & kMenuPopup) {
        MenuRec* sub = FindMenu(Menu(id));
        // A bar cannot hang below another menu, and a menu cannot contain itself.
        if (!sub || sub->bar || sub == menu) return false;
        ++sub->parents;
    }
    // An index of -1 or one past the end appends, which AppendMenu and InsertMenu rely on.
    if (index < 0 || size_t(index) > menu->items.size()) index = int(menu->items.size());
    if (menu->popup) {
        QAction* before =
            size_t(index) < menu->items.size() ? menu->items[size_t(index)].action : nullptr;
        item.action = MakeAction(menu, item, before);
        if (!item.action) {
            // Takes back the parent counted above, or the submenu would outlive its last real
            // parent in DestroyMenu.
            if (item.flags & kMenuPopup) --FindMenu(Menu(id))->parents;
            return false;
        }
    }
    menu->items.insert(menu->items.begin() + index, item);
    Changed(menu);
    return true;
}

} // namespace

MenuRec* FindMenu(Menu menu) {
    auto it = menus.find(uintptr_t(menu));
    return it == menus.end() ? nullptr : it->second;
}

// Builds the bar's widgets anew from its items. Clearing the bar does not harm the submenus' title
// actions, which their popups own. A window without a menu gets its bar hidden.
void RefreshMenuBar(WindowRec* rec) {
    if (!rec || !rec->menuBar) return;
    rec->menuBar->clear();
    MenuRec* bar = FindMenu(rec->menu);
    if (!bar) {
        rec->menuBar->hide();
        return;
    }
    for (const MenuItem& item : bar->items) {
        if (item.flags & kMenuSeparator) {
            rec->menuBar->addSeparator();
        } else if (item.flags & kMenuPopup) {
            MenuRec* sub = FindMenu(Menu(item.id));
            if (!sub || !sub->popup) continue;
            sub->popup->setTitle(item.text);
            rec->menuBar->addMenu(sub->popup);
        } else {
            QAction* a = rec->menuBar->addAction(item.text);
            a->setData(QVariant(qulonglong(item.id)));
            if (item.flags & kMenuChecked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
    }
    rec->menuBar->show();
}

QAction* ExecPopup(MenuRec* menu, QPoint screen) {
    if (!menu || !menu->popup) return nullptr;
    // The menu can be destroyed by a handler while the nested loop runs, so after exec the popup
    // is reached through a guarded pointer and the record is not touched again. If the popup has
    // gone, the choice is dropped.
    QPointer<QMenu> popup = menu->popup;
    QAction* chosen = nullptr;
    {
        BlockingGuard unlocked;
        chosen = popup->exec(screen);
    }
    return popup ? chosen : nullptr;
}

// Turns a chosen action into a queued message for the window. A null action (popup dismissed), a
// separator, a submenu title or an action without an id posts nothing, so callers can pass on what
// ExecPopup returns unchecked.
void PostMenuChoice(QAction* action, Window window) {
    if (!action || action->isSeparator() || action->menu()) return;
    QVariant id = action->data();
    if (!id.isValid()) return;
    bool system = action->property("varnSystem").toBool();
    PostMessage(window, system ? kMsgSysCommand : kMsgCommand, WParam(id.toULongLong()), 0);
}

namespace {

// Opens a menu of the bar as desktop menus open from the keyboard: through the bar, so its
// title is highlighted and Left and Right walk on to the neighbouring menus, with the menu's
// first item active, so that Enter chooses it and letters are the menu's own.
void OpenBarMenu(WindowRec* rec, QAction* title) {
    rec->menuBar->setActiveAction(title);
    // A command placed directly on the bar has no popup: it is highlighted and nothing more.
    QMenu* popup = title->menu();
    if (!popup || !popup->isVisible()) return;
    for (QAction* item : popup->actions()) {
        if (item->isSeparator() || !item->isEnabled() || !item->isVisible()) continue;
        popup->setActiveAction(item);
        return;
    }
}

} // namespace

void OpenMenuBarFromKeyboard(WindowRec* rec) {
    if (!rec || !rec->menuBar || !rec->menuBar->isVisible()) return;
    for (QAction* a : rec->menuBar->actions()) {
        if (a->isSeparator() || !a->isEnabled()) continue;
        OpenBarMenu(rec, a);
        return;
    }
}

// Returns true when a submenu title of the bar carries the letter and was told to open. The byte
// is decoded through the window's code page and both sides are raised to upper case, so case does
// not matter.
bool OpenMenuByMnemonic(WindowRec* rec, uint32_t character) {
    if (!rec || !rec->menuBar || !rec->menuBar->isVisible()) return false;
    MenuRec* bar = FindMenu(rec->menu);
    if (!bar) return false;
    QChar wanted = QChar(char16_t(TextChar(rec->codePage, uint8_t(character)))).toUpper();
    for (const MenuItem& item : bar->items) {
        if (!(item.flags & kMenuPopup)) continue;
        int amp = item.text.indexOf('&');
        // A doubled ampersand is a literal one and marks no letter. In "R&&D &Tools" the search
        // starts at index 1, skips the pair, finds the ampersand at 5 and compares the T.
        while (amp >= 0 && amp + 1 < item.text.size() && item.text[amp + 1] == '&')
            amp = item.text.indexOf('&', amp + 2);
        if (amp < 0 || amp + 1 >= item.text.size() || item.text[amp + 1].toUpper() != wanted)
            continue;
        MenuRec* sub = FindMenu(Menu(item.id));
        if (!sub || !sub->popup) return false;
        OpenBarMenu(rec, sub->popup->menuAction());
        return true;
    }
    return false;
}

void OpenSystemMenu(WindowRec* rec) {
    if (!rec || !rec->client) return;
    MenuRec* menu = FindMenu(rec->systemMenu);
    if (!menu) return;
    // Copied before the popup opens, because the window's record may be gone once the nested loop
    // returns.
    Window window = rec->handle;
    QPoint at = rec->client->mapToGlobal(QPoint(0, 0));
    PostMenuChoice(ExecPopup(menu, at), window);
}

void ShutdownMenus() {
    for (auto& [h, rec] : menus) {
        delete rec->popup;
        delete rec;
    }
    menus.clear();
}

Menu MakeSystemMenu(Window) {
    MenuRec* menu = NewMenu(false);
    if (!menu) return Menu::None;
    // Must come before the items, whose actions take the flag over as they are made; without it
    // the choices would be posted as ordinary commands.
    menu->system = true;
    InsertItem(menu, -1, kMenuString, kScRestore, "&Restore");
    InsertItem(menu, -1, kMenuString, kScMinimize, "Mi&nimize");
    InsertItem(menu, -1, kMenuString, kScMaximize, "Ma&ximize");
    InsertItem(menu, -1, kMenuString, kScClose, "&Close\tAlt+F4");
    InsertItem(menu, -1, kMenuSeparator, 0, "");
    return menu->handle;
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

Menu CreateMenu() {
    if (!HasDisplay()) return Menu::None;
    MenuRec* rec = NewMenu(true);
    return rec ? rec->handle : Menu::None;
}

Menu CreatePopupMenu() {
    if (!HasDisplay()) return Menu::None;
    MenuRec* rec = NewMenu(false);
    return rec ? rec->handle : Menu::None;
}

bool DestroyMenu(Menu menu) {
    MenuRec* rec = FindMenu(menu);
    if (!rec) return false;
    // Out of the table first: the refresh below then finds no bar, and the recursion into submenus
    // cannot reach this record or change the items being walked.
    menus.erase(uintptr_t(menu));
    if (rec->window != Window::None) {
        if (WindowRec* w = FindWindow(rec->window)) {
            w->menu = Menu::None;
            RefreshMenuBar(w);
        }
    }
    for (const MenuItem& item : rec->items) {
        if (!(item.flags & kMenuPopup)) continue;
        MenuRec* sub = FindMenu(Menu(item.id));
        // A submenu goes with its last parent; one that another menu still lists stays.
        if (sub && --sub->parents <= 0) DestroyMenu(sub->handle);
    }
    // Other menus that still list this one lose the item.
    for (auto& [h, other] : menus) {
        auto& items = other->items;
        for (auto it = items.begin(); it != items.end();)
            it = ((it->flags & kMenuPopup) && Menu(it->id) == menu) ? items.erase(it) : it + 1;
    }
    // Deferred, since the popup may be the one whose loop is running in ExecPopup. Its command
    // actions are its children and go with it.
    if (rec->popup) rec->popup->deleteLater();
    delete rec;
    return true;
}

bool AppendMenu(Menu menu, uint32_t flags, uintptr_t id, const char* text) {
    MenuRec* rec = FindMenu(menu);
    return rec && InsertItem(rec, -1, flags, id, text);
}

bool InsertMenu(Menu menu, uint32_t position, uint32_t flags, uintptr_t id, const char* text) {
    MenuRec* rec = FindMenu(menu);
    if (!rec) return false;
    // An id or position that is not found gives -1, and the new item is appended rather than
    // refused.
    int index = FindItem(rec, position, flags);
    return InsertItem(rec, index, flags, id, text);
}

bool DeleteMenu(Menu menu, uint32_t position, uint32_t flags) {
    MenuRec* rec = FindMenu(menu);
    if (!rec) return false;
    int index = FindItem(rec, position, flags);
    if (index < 0) return false;
    // A copy, because erasing the entry would leave a reference dangling while its action and
    // flags are still needed.
    MenuItem item = rec->items[size_t(index)];
    rec->items.erase(rec->items.begin() + index);
    if (rec->popup && item.action) {
        rec->popup->removeAction(item.action);
        if (!(item.flags & kMenuPopup)) delete item.action;
    }
    if (item.flags & kMenuPopup)
        if (MenuRec* sub = FindMenu(Menu(item.id))) --sub->parents;
    Changed(rec);
    return true;
}

int32_t GetMenuItemCount(Menu menu) {
    MenuRec* rec = FindMenu(menu);
    return rec ? int32_t(rec->items.size()) : -1;
}

// Returns 0 for a separator, and 0xFFFFFFFF for a submenu, an unknown menu or an index out of
// range.
uint32_t GetMenuItemID(Menu menu, int32_t index) {
    MenuRec* rec = FindMenu(menu);
    if (!rec || index < 0 || size_t(index) >= rec->items.size()) return 0xFFFFFFFF;
    const MenuItem& item = rec->items[size_t(index)];
    if (item.flags & kMenuSeparator) return 0;
    if (item.flags & kMenuPopup) return 0xFFFFFFFF;
    return uint32_t(item.id);
}

bool CheckMenuItem(Menu menu, uint32_t item, uint32_t flags, bool checked) {
    MenuRec* rec = FindMenu(menu);
    if (!rec) return false;
    int index = FindItem(rec, item, flags);
    if (index < 0) return false;
    MenuItem& it = rec->items[size_t(index)];
    if (it.flags & (kMenuPopup | kMenuSeparator)) return false;
    it.flags = checked ? (it.flags | kMenuChecked) : (it.flags & ~kMenuChecked);
    if (it.action) {
        // A QAction shows a check only while it is checkable, so that comes first; once checkable
        // it stays so when the check is removed.
        it.action->setCheckable(checked || it.action->isCheckable());
        it.action->setChecked(checked);
    }
    Changed(rec);
    return true;
}

bool SetMenu(Window window, Menu menu) {
    WindowRec* rec = FindWindow(window);
    if (!rec || !rec->top) return false;
    MenuRec* bar = FindMenu(menu);
    if (menu != Menu::None && (!bar || !bar->bar)) return false;
    // Unlinked before the new bar is linked, so setting the same bar again ends with its window
    // filled in. Menu::None simply takes the bar away.
    if (MenuRec* old = FindMenu(rec->menu)) old->window = Window::None;
    rec->menu = menu;
    if (bar) bar->window = window;
    RefreshMenuBar(rec);
    return true;
}

Menu GetMenu(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec ? rec->menu : Menu::None;
}

void DrawMenuBar(Window window) {
    RefreshMenuBar(FindWindow(window));
}

Menu GetSystemMenu(Window window) {
    WindowRec* rec = FindWindow(window);
    return rec ? rec->systemMenu : Menu::None;
}

// Shows the popup at screen coordinates and returns once it closes. True means a command was
// chosen and its message posted; false covers a dismissed popup as well as a bad menu or window.
bool TrackPopupMenu(Menu menu, uint32_t, int32_t x, int32_t y, Window window) {
    MenuRec* rec = FindMenu(menu);
    if (!rec || !rec->popup || !FindWindow(window)) return false;
    QAction* chosen = ExecPopup(rec, QPoint(x, y));
    if (!chosen || !chosen->data().isValid()) return false;
    PostMenuChoice(chosen, window);
    return true;
}

} // namespace varn::ui
