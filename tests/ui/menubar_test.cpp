// The view's menus over the real Qt layer (offscreen): what the bar, the full-menu popup and
// the context popup hold, the key hints in both key modes, the Alt letters, shared submenus
// destroyed once; and end to end the real program under a private X server, driven with
// xdotool: Find with Replace All, Goto Line, the full menu, the context menu, the bar hidden
// across a restart, and the exit status after a question was answered.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/menus.h"
#include "config/config.h"
#include "config/switches.h"
#include "resources/templates.h"
#include "support/common.h"
#include "support/desktop.h"
#include "support/uilayer.h"
#include "support/viewwindow.h"
#include "ui/menubar.h"
#include "ui/uibridge.h"
#include "ui/window.h"
#include "ui/winview3.h"

using namespace varn;

namespace {

constexpr uint32_t kSubmenu = 0xFFFFFFFF;

using varn_test::QuietReporter;

class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(varn_test::StartUiLayer("menubar_test"))
            << "no display platform (QT_QPA_PLATFORM=offscreen)";
        SetPriority(100);
        InstallViewHooks();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// A view with its window and command control; BriefKeys as asked.
class MenuView {
  public:
    explicit MenuView(bool briefKeys) {
        const char* argv[] = {"varn", briefKeys ? "-dBriefKeys=1" : "-dBriefKeys=0", nullptr};
        config = CreateConfigSwitch(2, argv, kConfigSwitchReadOnly | kConfigSwitchNoUserFile,
                                    nullptr, 0, nullptr);
        if (config) view = CreateView(config);
    }
    ~MenuView() {
        if (view) {
            view->Close();
            for (int i = 0; i < 20 && !view->destroyed; i++)
                PumpMessages(true);
            view->Release();
        }
        if (config) config->Release();
    }
    MenuView(const MenuView&) = delete;
    MenuView& operator=(const MenuView&) = delete;

    CONFIG_SWITCH* config = nullptr;
    WINVIEW* view = nullptr;
};

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SetThreadReporter(&reporter)); }
    void TearDown() override { SetThreadReporter(nullptr); }
    QuietReporter reporter;
};

std::vector<uint32_t> Ids(ui::Menu menu) {
    std::vector<uint32_t> ids;
    const int32_t count = ui::GetMenuItemCount(menu);
    for (int32_t i = 0; i < count; i++)
        ids.push_back(ui::GetMenuItemID(menu, i));
    return ids;
}

uint32_t Id(const char* command) {
    const CommandRecord* record = FindCommand(command);
    return record ? kMenuCommandBase + record->id : 0;
}

// The ids a built item list should have: commands 200 + id, separators 0, submenus all ones,
// specials their own.
std::vector<uint32_t> ExpectedIds(const MenuItem* items) {
    std::vector<uint32_t> ids;
    for (; items->kind != kMenuEnd; items++) {
        switch (items->kind) {
        case kMenuCommand:
            ids.push_back(kMenuCommandBase + items->command->id);
            break;
        case kMenuSeparator:
            ids.push_back(0);
            break;
        case kMenuSubmenu:
            ids.push_back(kSubmenu);
            break;
        case kMenuSpecial:
            ids.push_back(103 + items->special);
            break;
        default:
            break;
        }
    }
    return ids;
}

TEST_F(MenuTest, TheViewShowsItsBarAndTheContextMenuOffersTheWholeMenu) {
    MenuView made(false);
    WINVIEW* view = made.view;
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->commandControl, nullptr);
    EXPECT_EQ(ui::GetMenu(view->window), view->menuBar);
    EXPECT_TRUE(view->HasMenuBar());
    const std::vector<uint32_t> four(4, kSubmenu);
    EXPECT_EQ(Ids(view->menuBar), four);
    EXPECT_EQ(Ids(view->fullMenu), four);
    const std::vector<uint32_t> context = {kSubmenu,  0,          Id("Undo"),  Id("Redo"),
                                           Id("Cut"), Id("Copy"), Id("Paste"), Id("Delete")};
    EXPECT_EQ(Ids(view->contextMenu), context);
    // A second build (the window shown again) adds nothing.
    BuildViewMenus(view);
    EXPECT_EQ(Ids(view->menuBar), four);
    EXPECT_EQ(Ids(view->contextMenu), context);
}

TEST_F(MenuTest, EverySubmenuOfTheBarIsBuiltFromItsTableAndSharedWithTheFullMenu) {
    MenuView made(false);
    ASSERT_NE(made.view, nullptr);
    COMMANDCONTROL* control = made.view->commandControl;
    MenuTargets targets;
    targets.bar = ui::CreateMenu();
    targets.fullMenu = ui::CreatePopupMenu();
    targets.control = control;
    ui::Menu subs[kMaxBarMenus] = {};
    const MenuItem* bar = control->GetMenuBar();
    ASSERT_EQ(BuildMenu(targets, targets.bar, bar, subs, kMaxBarMenus), 4u);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(bar[i].text);
        EXPECT_EQ(Ids(subs[i]), ExpectedIds(bar[i].submenu));
    }
    // The Help menu: Getting Started (106), then About (104).
    EXPECT_EQ(Ids(subs[3]), (std::vector<uint32_t>{106, 104}));
    EXPECT_EQ(Ids(targets.fullMenu), std::vector<uint32_t>(4, kSubmenu));
    // The full menu holds the same submenus: once the bar is gone they still live.
    ui::DestroyMenu(targets.bar);
    for (int i = 0; i < 4; i++)
        EXPECT_GT(ui::GetMenuItemCount(subs[i]), 0);
    ui::DestroyMenu(targets.fullMenu);
    for (ui::Menu sub : subs)
        EXPECT_EQ(ui::GetMenuItemCount(sub), -1);
}

TEST_F(MenuTest, CommandsTakingArgumentsStayOutAndDeepListsEnd) {
    const CommandRecord* withArguments = nullptr;
    for (uint32_t id = 1; id <= kCommandCount && !withArguments; id++) {
        const CommandRecord* record = CommandById(id);
        if (record && (record->flags & kTakesArguments)) withArguments = record;
    }
    ASSERT_NE(withArguments, nullptr);
    const CommandRecord* undo = FindCommand("Undo");
    const MenuItem inner[] = {{"&Undo", kMenuCommand, nullptr, undo, 0},
                              {"&Args", kMenuCommand, nullptr, withArguments, 0},
                              {"&Font", kMenuSpecial, nullptr, nullptr, kMenuFont},
                              {"&Odd", kMenuSpecial, nullptr, nullptr, 9},
                              {nullptr, kMenuEnd, nullptr, nullptr, 0}};
    const MenuItem outer[] = {{"&Inner", kMenuSubmenu, inner, nullptr, 0},
                              {nullptr, kMenuSeparator, nullptr, nullptr, 0},
                              {"&Whole", kMenuSubmenu, nullptr, nullptr, 0},
                              {"&Args", kMenuCommand, nullptr, withArguments, 0},
                              {nullptr, kMenuEnd, nullptr, nullptr, 0}};
    MenuTargets targets;
    targets.fullMenu = ui::CreatePopupMenu();
    const ui::Menu popup = ui::CreatePopupMenu();
    EXPECT_EQ(BuildMenu(targets, popup, outer), 0u); // not the bar: nothing is recorded
    EXPECT_EQ(Ids(popup), (std::vector<uint32_t>{kSubmenu, 0, kSubmenu}));
    EXPECT_EQ(Ids(targets.fullMenu).size(), 0u); // only the bar's submenus go there
    ui::DestroyMenu(popup);
    ui::DestroyMenu(targets.fullMenu);
    EXPECT_EQ(BuildMenu(targets, ui::Menu::None, outer), 0u);
}

struct TextCase {
    const char* label;
    const char* command;
    bool onBar;
    bool brief;
    const char* text;
};

TEST_F(MenuTest, PopupItemsShowTheirKeysInBothKeyModesAndTheBarShowsPlainLabels) {
    const TextCase cases[] = {
        {"&Undo", "Undo", false, false, "&Undo\tCtrl+Z"},
        {"&Undo", "Undo", false, true, "&Undo\tAlt+U|Ctrl+Z"},
        {"&Copy", "Copy", false, false, "&Copy\tCtrl+C"},
        {"&Copy", "Copy", false, true, "&Copy\tAdd"},
        {"&Copy", "Copy", true, false, "&Copy"},
        {"&Copy", "Copy", true, true, "&Copy"},
        {"&New", "OpenFile", false, false, "&New"},
    };
    MenuView plain(false);
    MenuView brief(true);
    ASSERT_NE(plain.view, nullptr);
    ASSERT_NE(brief.view, nullptr);
    for (const TextCase& c : cases) {
        const MenuItem item = {c.label, kMenuCommand, nullptr, FindCommand(c.command), 0};
        WINVIEW* view = c.brief ? brief.view : plain.view;
        char text[60];
        MenuItemText(view->commandControl, item, c.onBar, text, sizeof text);
        EXPECT_STREQ(text, c.text)
            << c.command << (c.brief ? " brief" : "") << (c.onBar ? " on the bar" : "");
    }
    // A label longer than the buffer is cut and terminated.
    const MenuItem item = {"&Undo", kMenuCommand, nullptr, FindCommand("Undo"), 0};
    char small[5];
    MenuItemText(plain.view->commandControl, item, false, small, sizeof small);
    EXPECT_STREQ(small, "&Und");
}

TEST_F(MenuTest, AltLettersFindTheMenuByItsAccessLetter) {
    const MenuItem* bar = GetMenuBarFor(true);
    const struct {
        uint8_t character;
        int32_t index;
    } cases[] = {{'f', 0}, {'F', 0}, {'e', 1}, {'s', 2}, {'H', 3}, {'x', -1}, {'&', -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindMenuLetter(bar, c.character), c.index) << c.character;
    const MenuItem odd[] = {{"Salt && &Pepper", kMenuSubmenu, nullptr, nullptr, 0},
                            {"Trailing&", kMenuSubmenu, nullptr, nullptr, 0},
                            {nullptr, kMenuSeparator, nullptr, nullptr, 0},
                            {"&Zeta", kMenuSubmenu, nullptr, nullptr, 0},
                            {nullptr, kMenuEnd, nullptr, nullptr, 0}};
    EXPECT_EQ(FindMenuLetter(odd, 'p'), 0);
    EXPECT_EQ(FindMenuLetter(odd, ' '), -1);
    EXPECT_EQ(FindMenuLetter(odd, 'z'), 3);
    EXPECT_EQ(FindMenuLetter(nullptr, 'f'), -1);
}

// The window's teardown takes the bar's items off, then destroys the bar, the full menu and
// the context menu, which all share submenus: each is destroyed exactly once (the sanitizer
// would see a second time), whichever of the holders goes first.
TEST_F(MenuTest, SharedSubmenusAreDestroyedOnceWhicheverHolderGoesFirst) {
    MenuView made(false);
    ASSERT_NE(made.view, nullptr);
    COMMANDCONTROL* control = made.view->commandControl;
    for (int order = 0; order < 3; order++) {
        SCOPED_TRACE(order);
        MenuTargets targets;
        targets.bar = ui::CreateMenu();
        targets.fullMenu = ui::CreatePopupMenu();
        targets.control = control;
        const ui::Menu context = ui::CreatePopupMenu();
        ui::Menu subs[kMaxBarMenus] = {};
        ASSERT_EQ(BuildMenu(targets, targets.bar, control->GetMenuBar(), subs, kMaxBarMenus), 4u);
        BuildMenu(targets, context, control->GetContextMenu());
        if (order == 0) {
            while (ui::GetMenuItemCount(targets.bar) > 0)
                ui::DeleteMenu(targets.bar, 0, ui::kMenuByPosition);
            EXPECT_TRUE(ui::DestroyMenu(targets.bar));
            EXPECT_TRUE(ui::DestroyMenu(targets.fullMenu));
            EXPECT_TRUE(ui::DestroyMenu(context));
        } else if (order == 1) {
            // The full menu, held by nothing else, goes with the context menu; the bar keeps
            // its submenus alive until it goes too.
            EXPECT_TRUE(ui::DestroyMenu(context));
            EXPECT_EQ(ui::GetMenuItemCount(targets.fullMenu), -1);
            for (int i = 0; i < 4; i++)
                EXPECT_GT(ui::GetMenuItemCount(subs[i]), 0);
            EXPECT_TRUE(ui::DestroyMenu(targets.bar));
        } else {
            EXPECT_TRUE(ui::DestroyMenu(targets.fullMenu));
            EXPECT_EQ(Ids(context).size(), 7u); // the full-menu item went with its menu
            EXPECT_TRUE(ui::DestroyMenu(targets.bar));
            EXPECT_TRUE(ui::DestroyMenu(context));
        }
        for (ui::Menu sub : subs)
            EXPECT_EQ(ui::GetMenuItemCount(sub), -1);
        EXPECT_FALSE(ui::DestroyMenu(targets.fullMenu)); // gone: a second destroy is refused
    }
}

TEST_F(MenuTest, ShowMenuBarTwiceReturnsToTheFirstState) {
    MenuView made(false);
    WINVIEW* view = made.view;
    ASSERT_NE(view, nullptr);
    ui::SendMessage(view->window, ui::kMsgSysCommand, kIdToggleMenuBar, 0);
    EXPECT_EQ(ui::GetMenu(view->window), ui::Menu::None);
    EXPECT_FALSE(view->HasMenuBar());
    ui::SendMessage(view->window, ui::kMsgSysCommand, kIdToggleMenuBar, 0);
    EXPECT_EQ(ui::GetMenu(view->window), view->menuBar);
    EXPECT_TRUE(view->HasMenuBar());
    EXPECT_EQ(Ids(view->menuBar), std::vector<uint32_t>(4, kSubmenu));
}

TEST_F(MenuTest, MenuIdsTheMenusDoNotKnowAreLeftToTheWindow) {
    MenuView made(false);
    ASSERT_NE(made.view, nullptr);
    for (uint32_t id : {uint32_t(kIdMainMenu), uint32_t(kIdNothing), uint32_t(kIdToggleMenuBar),
                        uint32_t(kIdAbout), uint32_t(kIdFont), Id("Undo")})
        EXPECT_FALSE(MenuBarCommand(made.view, id)) << id;
    // With the bar shown an Alt letter is the bar's own.
    EXPECT_FALSE(MenuBarSysChar(made.view, 'f', 0));
}

// ---- End to end ----

using varn_test::Desktop;
using varn_test::Program;
using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;

class MenuEndToEnd : public varn_test::ProgramTest {
  protected:
    // Waits for a visible window of the program (not the main one) whose name holds part.
    std::string WaitForWindow(const std::string& part, double seconds = 30) {
        return program_->WaitForOtherWindow(part, seconds);
    }
    // Types the keys into the main window, waits for the dialog they open and focuses it;
    // answers its id, or "" when it did not come.
    std::string OpenDialog(const std::string& keys, const std::string& title) {
        program_->Keys(keys);
        const std::string id = WaitForWindow(title);
        if (!id.empty()) desktop_.Run("xdotool windowfocus " + id);
        return id;
    }
    // Back in the main window, saves the changed document and waits for the file to hold text.
    void SaveAndWaitFor(const std::string& name, const std::string& text) {
        program_->Focus();
        program_->WaitForTitle("*");
        program_->Keys("ctrl+s");
        program_->WaitForTitleWithout("*");
        varn_test::WaitUntil([&] { return File(name) == text; }, 30);
    }
    // Waits for a visible popup menu of the program: a window of its class without a name
    // (X11's WM_NAME stays empty for Qt's menus, while every other window has a title).
    std::string WaitForPopup(double seconds = 30) {
        std::string id;
        varn_test::WaitUntil(
            [&] {
                const std::string ours =
                    desktop_.Run("xdotool search --onlyvisible --classname '^varn$'");
                const std::string named = "\n" + desktop_.Run("xdotool search --name '.'") + "\n";
                id.clear();
                size_t start = 0;
                while (start < ours.size() && id.empty()) {
                    size_t end = ours.find('\n', start);
                    if (end == std::string::npos) end = ours.size();
                    const std::string one = ours.substr(start, end - start);
                    if (!one.empty() && named.find("\n" + one + "\n") == std::string::npos)
                        id = one;
                    start = end + 1;
                }
                return !id.empty();
            },
            seconds);
        return id;
    }
    // Ends the program with Alt+X (answering No when asked) and answers its exit status.
    int Quit(bool expectQuestion) {
        program_->Focus();
        if (expectQuestion) {
            EXPECT_FALSE(OpenDialog("alt+x", "Save Changes").empty()) << "no question was asked";
            program_->Keys("alt+n");
        } else {
            program_->Keys("alt+x");
        }
        EXPECT_TRUE(program_->WaitForExit(60)) << program_->Log();
        return program_->status();
    }
    static bool ExitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

TEST_F(MenuEndToEnd, ReplaceAllFromTheFindDialogReplacesEveryMatchAndKeepsTheTexts) {
    ASSERT_TRUE(WriteWholeFile(home_ / "words.txt", "one two one\nthree one\nfour\n"));
    Program* p = Start({"words.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    const std::string find = OpenDialog("ctrl+f", "^Find$");
    ASSERT_FALSE(find.empty()) << "no Find dialog";
    p->Type("one");
    p->Keys("Tab");
    p->Type("1");
    p->Keys("alt+a");
    EXPECT_FALSE(WaitForWindow("^3 change\\(s\\) made$").empty()) << "no notification of the count";
    p->WaitForNoOtherWindow("^Find$");
    EXPECT_TRUE(p->OtherWindow("^Find$").empty()) << "Replace All leaves the dialog open";
    SaveAndWaitFor("words.txt", "1 two 1\nthree 1\nfour\n");
    EXPECT_EQ(File("words.txt"), "1 two 1\nthree 1\nfour\n");
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
    // The texts are kept in the user file, and the next Find starts with them: OK finds "1".
    const std::string settings = File(".config/varn/varn.cfg");
    EXPECT_NE(settings.find("SearchString=one"), std::string::npos) << settings;
    EXPECT_NE(settings.find("ReplaceString=1"), std::string::npos) << settings;
    ASSERT_TRUE(WriteWholeFile(home_ / "again.txt", "xx one\n"));
    p = Start({"again.txt"});
    p->WaitForTitle("1,1 ");
    const std::string again = OpenDialog("ctrl+f", "^Find$");
    ASSERT_FALSE(again.empty());
    p->Keys("Return");
    EXPECT_NE(p->WaitForTitle("1,4 "), "") << p->Title();
    EXPECT_NE(p->Title().find("1,4 "), std::string::npos) << p->Title();
    // Enter is OK, which closes the dialog; Escape closes it without searching.
    p->WaitForNoOtherWindow("^Find$");
    EXPECT_TRUE(p->OtherWindow("^Find$").empty()) << "Enter left the dialog open";
    p->Focus();
    const std::string third = OpenDialog("ctrl+Home ctrl+f", "^Find$");
    ASSERT_FALSE(third.empty());
    p->Keys("Escape");
    p->WaitForNoOtherWindow("^Find$");
    EXPECT_TRUE(p->OtherWindow("^Find$").empty()) << "Escape left the dialog open";
    EXPECT_NE(p->Title().find("1,1 "), std::string::npos) << p->Title();
}

TEST_F(MenuEndToEnd, FindNextKeepsTheDialogAndWholeWordsLimitsReplaceAll) {
    ASSERT_TRUE(WriteWholeFile(home_ / "bones.txt", "bone one\none bones\n"));
    Program* p = Start({"bones.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    const std::string find = OpenDialog("ctrl+f", "^Find$");
    ASSERT_FALSE(find.empty()) << "no Find dialog";
    p->Type("one");
    p->Keys("alt+w alt+f"); // Whole words on, then Find Next: the "one" after "bone"
    EXPECT_NE(p->WaitForTitle("1,6 ").find("1,6 "), std::string::npos) << p->Title();
    EXPECT_FALSE(p->OtherWindow("^Find$").empty()) << "Find Next closed the dialog";
    desktop_.Run("xdotool windowfocus " + find);
    p->Keys("alt+e");
    p->Type("1");
    p->Keys("alt+a");
    EXPECT_FALSE(WaitForWindow("^2 change\\(s\\) made$").empty()) << "no notification of the count";
    SaveAndWaitFor("bones.txt", "bone 1\n1 bones\n");
    EXPECT_EQ(File("bones.txt"), "bone 1\n1 bones\n");
}

TEST_F(MenuEndToEnd, GotoLineTakesDigitsOnlyAndMovesTheCursorThere) {
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteWholeFile(home_ / "lines.txt", text));
    Program* p = Start({"lines.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    std::string go = OpenDialog("ctrl+g", "^Goto Line$");
    ASSERT_FALSE(go.empty()) << "no Goto Line dialog";
    // Without an earlier line the field starts empty: what is typed after its end is the
    // whole number. The letter is refused.
    p->Keys("End");
    p->Type("2x5");
    p->Keys("Return");
    EXPECT_NE(p->WaitForTitle("25,1 ").find("25,1 "), std::string::npos) << p->Title();
    EXPECT_TRUE(p->OtherWindow("^Goto Line$").empty());
    // Escape closes it without moving.
    p->Focus();
    go = OpenDialog("ctrl+g", "^Goto Line$");
    ASSERT_FALSE(go.empty());
    p->Type("3");
    p->Keys("Escape");
    p->WaitForNoOtherWindow("^Goto Line$");
    EXPECT_TRUE(p->OtherWindow("^Goto Line$").empty());
    EXPECT_NE(p->Title().find("25,1 "), std::string::npos) << p->Title();
}

TEST_F(MenuEndToEnd, TheFullMenuOnF1UndoesAndTheContextMenuOpensAtThePointer) {
    // The bar starts hidden, so F1 shows the full-menu popup. The setting is in the home
    // folder's own varn.cfg, where the settings were kept before: it is still read.
    ASSERT_TRUE(WriteWholeFile(home_ / "varn.cfg", "[Window.1]\nWindowMenu=0\n"));
    ASSERT_TRUE(WriteWholeFile(home_ / "draft.txt", "keep\n"));
    Program* p = Start({"draft.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Type("abc");
    EXPECT_NE(p->WaitForTitle("1,4 ").find("*"), std::string::npos) << p->Title();
    p->Keys("F1");
    EXPECT_FALSE(WaitForPopup().empty()) << "no full menu";
    p->Keys("e u"); // Edit > Undo
    const std::string undone = p->WaitForTitleWithout("*");
    EXPECT_NE(undone.find("1,1 "), std::string::npos) << undone;
    // The Help menu's texts: each opens a window of its own that Enter closes.
    for (const char* which : {"g", "a"}) {
        const std::string title = which[0] == 'g' ? "^Getting Started$" : "^About$";
        p->Focus();
        p->Keys("F1");
        EXPECT_FALSE(WaitForPopup().empty()) << "no full menu";
        ASSERT_FALSE(OpenDialog(std::string("h ") + which, title).empty()) << title;
        p->Keys("Return");
        p->WaitForNoOtherWindow(title);
        EXPECT_TRUE(p->OtherWindow(title).empty()) << title;
    }
    // A right click opens the context menu with its corner at the pointer.
    p->Focus();
    desktop_.Run("xdotool mousemove 300 200 click 3");
    const std::string menu = WaitForPopup();
    ASSERT_FALSE(menu.empty()) << "no context menu";
    const std::string where = desktop_.Run("xdotool getwindowgeometry " + menu);
    EXPECT_NE(where.find("Position: 300,200 "), std::string::npos) << where;
    p->Keys("Escape");
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
}

TEST_F(MenuEndToEnd, AHiddenMenuBarStaysHiddenAfterARestart) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "text\n"));
    Program* p = Start({"a.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    // The window menu on Alt+Space, then its "Show Menu &Bar".
    p->Keys("alt+space");
    EXPECT_FALSE(WaitForPopup().empty()) << "no window menu";
    p->Keys("b");
    // With the bar hidden, Escape with nothing to do tells how to open the menu.
    p->Focus();
    p->Keys("Escape");
    EXPECT_FALSE(WaitForWindow("to display menu").empty()) << "no menu hint";
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
    EXPECT_NE(File(".config/varn/varn.cfg").find("WindowMenu=0"), std::string::npos)
        << File(".config/varn/varn.cfg");
    p = Start({"a.txt"});
    p->WaitForTitle("1,1 ");
    p->Keys("Escape");
    EXPECT_FALSE(WaitForWindow("to display menu").empty()) << "the bar came back";
    // Alt and a menu's letter opens that menu by itself: Edit, then its Undo.
    p->Focus();
    p->Type("z");
    p->WaitForTitle("*");
    p->Keys("alt+e");
    EXPECT_FALSE(WaitForPopup().empty()) << "Alt+E opened no menu";
    p->Keys("u");
    EXPECT_EQ(p->WaitForTitleWithout("*").find("*"), std::string::npos) << p->Title();
    // Shown again, the hint stays away and the setting follows.
    p->Keys("alt+space");
    EXPECT_FALSE(WaitForPopup().empty()) << "no window menu";
    p->Keys("b");
    // With the bar shown F1 opens the bar itself, at its first menu.
    p->Focus();
    p->Type("q");
    p->WaitForTitle("*");
    p->Keys("F1");
    EXPECT_FALSE(WaitForPopup().empty()) << "F1 opened no menu";
    p->Keys("Right u");
    EXPECT_EQ(p->WaitForTitleWithout("*").find("*"), std::string::npos) << p->Title();
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
    EXPECT_NE(File(".config/varn/varn.cfg").find("WindowMenu=1"), std::string::npos)
        << File(".config/varn/varn.cfg");
}

TEST_F(MenuEndToEnd, ClosingTheLastWindowEndsWithStatusZeroAfterQuestions) {
    ASSERT_TRUE(WriteWholeFile(home_ / "q.txt", "keep\n"));
    Program* p = Start({"q.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Type("x");
    p->WaitForTitle("*");
    // A question answered Cancel first, then the window closed without saving.
    ASSERT_FALSE(OpenDialog("alt+x", "Save Changes").empty());
    p->Keys("Escape");
    p->WaitForNoOtherWindow("Save Changes");
    EXPECT_FALSE(p->Exited());
    // The Find and Goto Line dialogs belong to the view and close with it.
    p->Focus();
    p->Keys("ctrl+f");
    ASSERT_FALSE(WaitForWindow("^Find$").empty());
    p->Focus();
    p->Keys("ctrl+g");
    ASSERT_FALSE(WaitForWindow("^Goto Line$").empty());
    EXPECT_TRUE(ExitedWithZero(Quit(true))) << p->Log();
    EXPECT_EQ(File("q.txt"), "keep\n");
}

// The desktop's input method (IBus, with two of its m17n engines) types through the real
// window: Vietnamese composed from Telex keys and a Chinese character chosen by its pinyin
// arrive as their characters, stored as UTF-8, and the title counts their cells. The daemon and
// its session bus are the test's own.
TEST_F(MenuEndToEnd, TextAnInputMethodComposesIsTypedAsItsCharacters) {
    if (!varn_test::HaveTool("ibus-daemon") || !varn_test::HaveTool("dbus-daemon"))
        GTEST_SKIP() << "IBus is not installed (tools/setup.sh installs it)";
    const std::string home = home_.path();
    const std::string runtime = home + "/run";
    mkdir(runtime.c_str(), 0700);
    int status = 0;
    const std::string bus = varn_test::Shell(
        "HOME=" + home + " dbus-daemon --session --fork --print-address=1 --print-pid=1", &status);
    ASSERT_EQ(status, 0) << bus;
    const std::string address = bus.substr(0, bus.find('\n'));
    const std::string busPid = bus.substr(bus.find('\n') + 1);
    // The folders the program sees (it runs without the test's XDG folders): the daemon's
    // address is looked up under the configuration folder.
    const std::string env = "HOME=" + home + " XDG_RUNTIME_DIR=" + runtime +
                            " XDG_CONFIG_HOME=" + home + "/.config DBUS_SESSION_BUS_ADDRESS='" +
                            address + "' ";
    desktop_.Run(env + "ibus-daemon --daemonize --replace --panel=disable");
    auto engine = [&](const std::string& name) {
        return varn_test::WaitUntil([&] {
            desktop_.Run(env + "ibus engine " + name);
            return desktop_.Run(env + "ibus engine") == name;
        });
    };
    // The program finds the daemon as it starts: it must be answering by then.
    ASSERT_TRUE(engine("xkb:us::eng")) << "the input-method daemon did not start";
    ASSERT_TRUE(WriteWholeFile(home_ / "v.txt", "x\n"));
    Program* p = Start({"v.txt"}, {"QT_IM_MODULE=ibus", "DBUS_SESSION_BUS_ADDRESS=" + address});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Keys("End");
    p->WaitForTitle("1,2 ");
    ASSERT_TRUE(engine("m17n:vi:telex"));
    p->Keys("t i e e n g s space"); // tiếng
    EXPECT_NE(p->WaitForTitle("1,8 ").find("1,8 "), std::string::npos) << p->Title();
    ASSERT_TRUE(engine("m17n:zh:tonepy"));
    p->Keys("n i 3 space"); // 你, two cells
    EXPECT_NE(p->WaitForTitle("1,10 ").find("1,10 "), std::string::npos) << p->Title();
    ASSERT_TRUE(engine("xkb:us::eng"));
    const std::string typed = "xti\xE1\xBA\xBFng \xE4\xBD\xA0\n";
    SaveAndWaitFor("v.txt", typed);
    EXPECT_EQ(File("v.txt"), typed);
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
    desktop_.Run(env + "ibus exit");
    if (!busPid.empty()) kill(pid_t(std::stol(busPid)), SIGTERM);
}

// Typed through the real window, accented, euro and CJK characters (and those a dead key or
// the compose key makes) are stored as UTF-8 in a UTF-8 document, and the title counts cells;
// in a Latin-1 file the title names the code page, the Find dialog's UTF-8 text finds the
// byte, and a typed character goes in as its byte.
TEST_F(MenuEndToEnd, CharactersTypedAndFoundAreTheDocumentsBytes) {
    ASSERT_TRUE(WriteWholeFile(home_ / "u.txt", "ab\n"));
    Program* p = Start({"u.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    EXPECT_EQ(p->Title().find("CP"), std::string::npos) << "UTF-8 is not named: " << p->Title();
    p->Keys("End");
    p->WaitForTitle("1,3 ");
    p->Type("\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5");
    // a, b, one cell each for the accent and the euro sign, two for the CJK character.
    EXPECT_NE(p->WaitForTitle("1,7 ").find("1,7 "), std::string::npos) << p->Title();
    // A dead key and a compose sequence, as the desktop composes them: one character each.
    p->Keys("dead_acute e Multi_key o c");
    EXPECT_NE(p->WaitForTitle("1,9 ").find("1,9 "), std::string::npos) << p->Title();
    const std::string typed = "ab\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xC3\xA9\xC2\xA9\n";
    SaveAndWaitFor("u.txt", typed);
    EXPECT_EQ(File("u.txt"), typed);
    EXPECT_TRUE(ExitedWithZero(Quit(false)));

    ASSERT_TRUE(WriteWholeFile(home_ / "l.txt", "x caf\xE9 y\n"));
    p = Start({"l.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string title = p->WaitForTitle("1,1 ");
    EXPECT_TRUE(title.find("CP1252") != std::string::npos ||
                title.find("Latin-1") != std::string::npos ||
                title.find("CP437") != std::string::npos)
        << "a code page is named: " << title;
    ASSERT_FALSE(OpenDialog("ctrl+f", "^Find$").empty());
    p->Type("caf\xC3\xA9");
    p->Keys("Return");
    EXPECT_NE(p->WaitForTitle("1,3 ").find("1,3 "), std::string::npos) << p->Title();
    p->WaitForNoOtherWindow("^Find$");
    p->Focus();
    // The match is selected: the typed character replaces it, as one byte of the code page.
    p->Type("\xC3\xBC");
    SaveAndWaitFor("l.txt", "x \xFC y\n");
    EXPECT_EQ(File("l.txt"), "x \xFC y\n");
    EXPECT_TRUE(ExitedWithZero(Quit(false)));
}

} // namespace
