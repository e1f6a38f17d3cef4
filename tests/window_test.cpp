// The view's window: the direction cursors and panning speeds, and end to end the real
// program under a private X server, driven with xdotool like a person at the keyboard, with
// the results checked in the files on disk and in the window title (the status line).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "desktop.h"
#include "testutil.h"
#include "window.h"

namespace {

using varn_test::Desktop;
using varn_test::Program;
using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;

// ---- Direction cursors and panning speed ----

struct DirectionCase {
    // x grows to the right and y downwards, so a negative y points up.
    int64_t x, y;
    uint32_t index;
};

// Index 0 means no movement. The exact axes have their own indices, 1 up, 5 right, 9 down and 13
// left, with three steps between neighbours, so (0, -100) is 1 but (10, -100) is already 2. The
// length plays no part: (1000, 0) gives 5 just as (100, 0) does.
TEST(WindowDirection, SpeedsPickTheCompassCursorClockwiseFromUp) {
    const DirectionCase cases[] = {
        {0, 0, 0},      {0, -100, 1},  {10, -100, 2},  {60, -100, 3},  {100, -60, 3},
        {100, -10, 4},  {100, 0, 5},   {100, 10, 6},   {100, 60, 7},   {60, 100, 7},
        {10, 100, 8},   {0, 100, 9},   {-10, 100, 10}, {-60, 100, 11}, {-100, 60, 11},
        {-100, 10, 12}, {-100, 0, 13}, {-100, -10, 14}, {-100, -60, 15}, {-60, -100, 15},
        {-10, -100, 16}, {1000, 0, 5}, {0, -1000, 1},
    };
    for (const DirectionCase& c : cases)
        EXPECT_EQ(varn::DirectionCursorIndex(c.x, c.y), c.index) << c.x << "," << c.y;
}

// The sign follows the distance, and the dead zone includes 10 itself. At 30, 20 pixels past the
// zone, the speed is 46; at 410, 400 past it, the speed is 10400, or 26 for each pixel instead of
// 2.3.
TEST(WindowDirection, PanningIgnoresTenPixelsThenGrowsFasterThanTheDistance) {
    const struct {
        int32_t d;
        int64_t speed;
    } cases[] = {
        {0, 0},   {10, 0},    {-10, 0},     {11, 1},       {-11, -1},
        {30, 46}, {-30, -46}, {410, 10400}, {1010, 27666}, {-1010, -27666},
    };
    for (const auto& c : cases) EXPECT_EQ(varn::PanningSpeed(c.d), c.speed) << c.d;
}

// ---- End to end ----

class WindowEndToEnd : public ::testing::Test {
  protected:
    // Missing tools skip the test, while a server that fails to start is a failure. Both leave
    // SetUp early, and GoogleTest then does not run the test body. The desktop is a member, so it
    // has been constructed before these checks.
    void SetUp() override {
        if (!varn_test::HaveTool("Xvfb") || !varn_test::HaveTool("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_TRUE(desktop_.ok()) << "no private X server could be started";
    }
    // Starts the program with the arguments in the home folder and waits for its window.
    Program* Start(const std::vector<std::string>& args) {
        program_ = std::make_unique<Program>(desktop_, home_.path(), args);
        // An ASSERT cannot be used in a function that returns a value, so a missing window does
        // not stop the test here. Callers check window() themselves before they send keys.
        EXPECT_TRUE(program_->FindWindow()) << program_->Log();
        // The fixture keeps ownership; the pointer is good until the next Start or the end of the
        // test.
        return program_.get();
    }
    std::string File(const std::string& name) { return ReadWholeFile(home_ / name); }

    // The order matters: members are destroyed in reverse, so the program goes before its home
    // folder and the X server it was started on.
    Desktop desktop_;
    TempDir home_;
    std::unique_ptr<Program> program_;
};

TEST_F(WindowEndToEnd, TypedTextIsSavedExactly) {
    ASSERT_TRUE(WriteWholeFile(home_ / "notes.txt", "hello\nworld\n"));
    Program* p = Start({"notes.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string path = home_ / "notes.txt";
    // Waiting for the title first makes sure the file is loaded before keys are sent.
    EXPECT_EQ(p->WaitForTitle("1,1 \"" + path + "\""), "Varn  1,1 \"" + path + "\"");
    p->Keys("Down End");
    p->Type(" again");
    // End on "world" is column 6, and the six typed characters move the cursor to 12.
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  2,12 \"" + path + "\"*");
    p->Keys("ctrl+s");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  2,12 \"" + path + "\"");
    // The file is polled as well as the title; if the wait runs out, the comparison below prints
    // what was found.
    varn_test::WaitUntil([&] { return File("notes.txt") == "hello\nworld again\n"; }, 30);
    EXPECT_EQ(File("notes.txt"), "hello\nworld again\n");
}

TEST_F(WindowEndToEnd, ColumnBlockPastedIntoVirtualSpaceAndUndone) {
    const std::string original = "abcd\nefgh\nijkl\n";
    ASSERT_TRUE(WriteWholeFile(home_ / "grid.txt", original));
    Program* p = Start({"grid.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    // Ctrl+B starts a column selection that the arrows extend: columns 1-2 of lines 1-2.
    p->Keys("ctrl+b Right Right Down");
    // The cursor stands just past the block, so column 3 means columns 1 and 2 are selected.
    EXPECT_NE(p->WaitForTitle("2,3 "), "");
    // End puts the cursor at column 5 of "abcd", and three more steps take it to column 8, past
    // the end of the line.
    p->Keys("ctrl+c Escape Up End Right Right Right");
    EXPECT_NE(p->WaitForTitle("1,8 ").find("1,8 "), std::string::npos);
    p->Keys("ctrl+v");
    p->WaitForTitle("*");
    p->Keys("ctrl+s");
    // The gap up to column 8 is filled with three spaces on both pasted lines; the third line is
    // not touched.
    const std::string pasted = "abcd   ab\nefgh   ef\nijkl\n";
    varn_test::WaitUntil([&] { return File("grid.txt") == pasted; }, 30);
    EXPECT_EQ(File("grid.txt"), pasted);
    // One undo must take back the block and its padding together, even after a save. The text then
    // differs from the saved file, so the "*" returns.
    p->Keys("ctrl+z");
    p->WaitForTitle("*");
    p->Keys("ctrl+s");
    varn_test::WaitUntil([&] { return File("grid.txt") == original; }, 30);
    EXPECT_EQ(File("grid.txt"), original);
}

TEST_F(WindowEndToEnd, TwoFilesAndSwitchingBetweenThem) {
    ASSERT_TRUE(WriteWholeFile(home_ / "one.txt", "first\n"));
    ASSERT_TRUE(WriteWholeFile(home_ / "two.txt", "second\n"));
    Program* p = Start({"one.txt", "two.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string one = "\"" + (home_ / "one.txt") + "\"";
    const std::string two = "\"" + (home_ / "two.txt") + "\"";
    // The file named last on the command line is the one shown first.
    std::string title = p->WaitForTitle("two.txt");
    EXPECT_NE(title.find(two), std::string::npos) << title;
    p->Keys("ctrl+Tab");
    title = p->WaitForTitle("one.txt");
    EXPECT_NE(title.find(one), std::string::npos) << title;
    p->Keys("F6");
    title = p->WaitForTitle("two.txt");
    EXPECT_NE(title.find(two), std::string::npos) << title;
}

TEST_F(WindowEndToEnd, AltXWithUnsavedChangesAsksFirst) {
    ASSERT_TRUE(WriteWholeFile(home_ / "draft.txt", "keep\n"));
    Program* p = Start({"draft.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Type("x");
    p->WaitForTitle("*");
    p->Keys("alt+x");
    std::string question;
    // The window's id is kept in question, because the keyboard focus is moved to that window by
    // id further down.
    varn_test::WaitUntil([&] { return !(question = p->OtherWindow("Save Changes")).empty(); }, 30);
    ASSERT_FALSE(question.empty()) << "no question was asked";
    EXPECT_FALSE(p->Exited());
    // Cancel keeps the window and the change.
    p->Keys("Escape");
    varn_test::WaitUntil([&] { return p->OtherWindow("Save Changes").empty(); }, 30);
    EXPECT_FALSE(p->Exited());
    EXPECT_NE(p->Title().find("*"), std::string::npos);
    // No closes without saving.
    p->Focus();
    p->Keys("alt+x");
    varn_test::WaitUntil([&] { return !(question = p->OtherWindow("Save Changes")).empty(); }, 30);
    ASSERT_FALSE(question.empty());
    // Without the focus on the question, Alt+N would go to whichever window has it.
    desktop_.Run("xdotool windowfocus " + question);
    p->Keys("alt+n");
    EXPECT_TRUE(p->WaitForExit(60)) << p->Log();
    // The typed "x" must not have reached the disk.
    EXPECT_EQ(File("draft.txt"), "keep\n");
}

TEST_F(WindowEndToEnd, HundredMegabyteFileShowsItsLastLine) {
    // 100 MB and a little more, in 10 000 000 lines of exactly ten bytes and one of five.
    const std::string path = home_ / "big.txt";
    {
        // The block closes the file before the program starts, so buffered data cannot be missing
        // when it is read. It is written in pieces of 1 000 000 bytes, 100 times.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block;
        for (int i = 0; i < 100000; i++) block += "123456789\n";
        for (int i = 0; i < 100; i++) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fputs("last!", f);
        std::fclose(f);
    }
    Program* p = Start({"big.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ", 180);
    p->Keys("ctrl+End");
    EXPECT_EQ(p->WaitForTitle("10000001,6 ", 120), "Varn  10000001,6 \"" + path + "\"");
}

} // namespace
