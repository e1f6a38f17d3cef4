// Tests of the menu tables: every list item by item, the Settings menu with and without the
// defaults file, and the choice the menu bar makes from the configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "commands/commands.h"
#include "commands/menus.h"
#include "config/switches.h"
#include "support/common.h"

namespace varn {
namespace {

// One expected item: the label, the kind, and the command's name, the special's number or
// the submenu's first label ("" for a submenu without a list).
struct Expected {
    const char* text;
    uint32_t kind;
    const char* target;
    uint32_t special;
};

constexpr uint32_t kCmd = kMenuCommand;
constexpr uint32_t kSep = kMenuSeparator;

const std::vector<Expected> kFile = {
    {"&New", kCmd, "OpenFile", 0},
    {"&Open", kCmd, "QueryOpenFile", 0},
    {"&Close", kCmd, "QueryCloseFile", 0},
    {"&Save", kCmd, "QuerySaveFile", 0},
    {"Save &As", kCmd, "QuerySaveAsFile", 0},
    {nullptr, kSep, nullptr, 0},
    {"N&ext", kCmd, "NextFile", 0},
    {"&Previous", kCmd, "PreviousFile", 0},
    {nullptr, kSep, nullptr, 0},
    {"E&xit", kCmd, "QueryClose", 0},
};

const std::vector<Expected> kEdit = {
    {"&Undo", kCmd, "Undo", 0},
    {"&Redo", kCmd, "Redo", 0},
    {nullptr, kSep, nullptr, 0},
    {"Cu&t", kCmd, "Cut", 0},
    {"Cut App&end", kCmd, "CutAppend", 0},
    {"&Copy", kCmd, "Copy", 0},
    {"Cop&y Append", kCmd, "CopyAppend", 0},
    {"&Paste", kCmd, "Paste", 0},
    {"&Delete", kCmd, "Delete", 0},
    {nullptr, kSep, nullptr, 0},
    {"Select &All", kCmd, "SelectAll", 0},
    {"Select C&olumn", kCmd, "SelectColumnSticky", 0},
    {"Un&select", kCmd, "Unselect", 0},
    {nullptr, kSep, nullptr, 0},
    {"&Find/Replace", kCmd, "QuerySearch", 0},
    {"Find &Next", kCmd, "Search", 0},
    {"Replace Ne&xt", kCmd, "ReplaceSearch", 0},
    {"&Go To", kCmd, "QueryGoto", 0},
};

const std::vector<Expected> kSettings = {
    {"&Font", kMenuSpecial, nullptr, 2},
    {"&UTF-8 or Code Page", kMenuSpecial, nullptr, 4},
    {"&Open User Config File", kCmd, "OpenUserConfig", 0},
    {"Open &Defaults Config File", kCmd, "OpenDefaultConfig", 0},
};

const std::vector<Expected> kSettingsWithoutDefaults = {
    {"&Font", kMenuSpecial, nullptr, 2},
    {"&UTF-8 or Code Page", kMenuSpecial, nullptr, 4},
    {"&Open Config File", kCmd, "OpenUserConfig", 0},
};

const std::vector<Expected> kHelp = {
    {"&Getting Started", kMenuSpecial, nullptr, 3},
    {"&About", kMenuSpecial, nullptr, 1},
};

const std::vector<Expected> kContext = {
    {"&Full Menu", kMenuSubmenu, "", 0}, {nullptr, kSep, nullptr, 0},    {"&Undo", kCmd, "Undo", 0},
    {"&Redo", kCmd, "Redo", 0},          {"Cu&t", kCmd, "Cut", 0},       {"&Copy", kCmd, "Copy", 0},
    {"&Paste", kCmd, "Paste", 0},        {"&Delete", kCmd, "Delete", 0},
};

void ExpectList(const MenuItem* items, const std::vector<Expected>& expected, const char* where) {
    ASSERT_NE(items, nullptr) << where;
    size_t i = 0;
    for (; i < expected.size(); ++i) {
        const MenuItem& item = items[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(std::string(where) + " item " + std::to_string(i));
        ASSERT_EQ(item.kind, e.kind);
        if (e.text)
            EXPECT_STREQ(item.text, e.text);
        else
            EXPECT_EQ(item.text, nullptr);
        if (e.kind == kMenuCommand) {
            ASSERT_NE(item.command, nullptr);
            EXPECT_STREQ(item.command->name, e.target);
            EXPECT_EQ(item.command, FindCommand(e.target));
            // The view leaves out commands that need arguments; no menu holds one.
            EXPECT_FALSE(item.command->flags & kTakesArguments);
        }
        if (e.kind == kMenuSpecial) {
            EXPECT_EQ(item.special, e.special);
        }
        if (e.kind == kMenuSubmenu && e.target[0] == '\0') {
            EXPECT_EQ(item.submenu, nullptr);
        }
    }
    EXPECT_EQ(items[i].kind, kMenuEnd) << where << ": the list goes on";
}

void ExpectBar(const MenuItem* bar, const std::vector<Expected>& settings) {
    ASSERT_NE(bar, nullptr);
    const char* labels[] = {"&File", "&Edit", "&Settings", "&Help"};
    const std::vector<Expected>* lists[] = {&kFile, &kEdit, &settings, &kHelp};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar[i].kind, kMenuSubmenu);
        EXPECT_STREQ(bar[i].text, labels[i]);
        ExpectList(bar[i].submenu, *lists[i], labels[i]);
    }
    EXPECT_EQ(bar[4].kind, kMenuEnd);
}

TEST(Menus, BarWithTheDefaultsItem) {
    ExpectBar(GetMenuBarFor(true), kSettings);
}

TEST(Menus, BarWithoutTheDefaultsItem) {
    ExpectBar(GetMenuBarFor(false), kSettingsWithoutDefaults);
}

TEST(Menus, ContextMenu) {
    ExpectList(GetContextMenu(), kContext, "context");
}

// Sets an environment variable for the length of a test, then puts back what was there.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    std::string old_;
};

// The only test that asks GetMenuBar itself: the first call in the process settles it.
TEST(Menus, TheFirstConfigurationSettlesTheSettingsMenu) {
    varn_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string program = dir / "varn";
    std::string home = dir / "home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_TRUE(varn_test::WriteWholeFile(program + ".cfg", "TabSize=4\n"));
    ASSERT_TRUE(varn_test::WriteWholeFile(home + "/varn.cfg", "TabSize=5\n"));
    CONFIG_SWITCH* config = nullptr;
    {
        ScopedVariable profile("USERPROFILE", nullptr);
        ScopedVariable homeVariable("HOME", home.c_str());
        const char* argv[] = {program.c_str(), nullptr};
        config = CreateConfigSwitch(1, argv, kConfigSwitchReadOnly, nullptr, 0, nullptr);
    }
    ASSERT_NE(config, nullptr);
    // A separate defaults file beside the program: the Settings menu offers it.
    ASSERT_STRNE(config->GetDefaultConfigPath(), "");

    const MenuItem* bar = GetMenuBar(config);
    EXPECT_EQ(bar, GetMenuBarFor(true));
    config->Release();
    // Later calls keep the first answer, whatever they are given.
    EXPECT_EQ(GetMenuBar(nullptr), bar);
}

} // namespace
} // namespace varn
