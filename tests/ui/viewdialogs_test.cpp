// The dialogs of a view: each slot keeps its own dialog, and the folder offered by the Open and
// Save As dialogs is the folder of the last name chosen, never a folder cut short.
#include <gtest/gtest.h>

#include <string>

#include "ui/viewdialogs.h"

namespace {

using namespace varn;

TEST(ViewDialogs, EachSlotKeepsItsOwnDialog) {
    ViewDialogs dialogs;
    const DialogSlot slots[] = {DialogSlot::Progress, DialogSlot::Find, DialogSlot::Goto,
                                DialogSlot::Message, DialogSlot::Notify};
    int markers[5] = {};
    for (int i = 0; i < 5; i++)
        dialogs.Set(slots[i], reinterpret_cast<WINVIEWDIALOG*>(&markers[i]));
    dialogs.Set(DialogSlot::None, reinterpret_cast<WINVIEWDIALOG*>(&markers[0]));
    EXPECT_EQ(dialogs.Get(DialogSlot::None), nullptr);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(dialogs.Get(slots[i]), reinterpret_cast<WINVIEWDIALOG*>(&markers[i])) << i;
    EXPECT_EQ(dialogs.Progress(), dialogs.Get(DialogSlot::Progress));
    EXPECT_EQ(dialogs.Find(), dialogs.Get(DialogSlot::Find));
    EXPECT_EQ(dialogs.Goto(), dialogs.Get(DialogSlot::Goto));
    EXPECT_EQ(dialogs.Message(), dialogs.Get(DialogSlot::Message));
    EXPECT_EQ(dialogs.Notify(), dialogs.Get(DialogSlot::Notify));
    dialogs.Set(DialogSlot::Find, nullptr);
    EXPECT_EQ(dialogs.Find(), nullptr);
    EXPECT_NE(dialogs.Goto(), nullptr) << "clearing one slot leaves the others";
}

TEST(ViewDialogs, TheFolderOfferedIsTheLastNamesFolder) {
    struct Case {
        const char* name;
        const char* folder; // what is offered afterwards, from "/start"
    } cases[] = {
        {"/home/user/notes.txt", "/home/user"},
        {"/notes.txt", "/"},
        {"notes.txt", "/start"}, // no folder: the old one stays
        {"/a/b/", "/a/b"},
    };
    for (const Case& c : cases) {
        ViewDialogs dialogs;
        dialogs.RememberFolderOf("/start/x");
        ASSERT_STREQ(dialogs.LastDirectory(), "/start");
        dialogs.RememberFolderOf(c.name);
        EXPECT_STREQ(dialogs.LastDirectory(), c.folder) << c.name;
    }
    // The Windows program's names, with their drives and network shares.
    const Case windowsCases[] = {
        {"C:\\Users\\me\\notes.txt", "C:\\Users\\me"},
        {"C:\\notes.txt", "C:\\"},
        {"\\\\server\\share\\notes.txt", "\\\\server\\share\\"},
        {"D:/mixed/notes.txt", "D:/mixed"},
        {"notes.txt", "kept"},
    };
    for (const Case& c : windowsCases) {
        char folder[64] = "kept";
        StoreFolder(c.name, folder, sizeof folder, PathStyle::Windows);
        EXPECT_STREQ(folder, c.folder) << c.name;
    }
    ViewDialogs dialogs;
    dialogs.RememberFolderOf("/start/x");
    const std::string tooLong = "/" + std::string(kMaxPath, 'd') + "/file";
    dialogs.RememberFolderOf(tooLong.c_str());
    EXPECT_STREQ(dialogs.LastDirectory(), "/start") << "a folder that does not fit is not offered";
}

} // namespace
