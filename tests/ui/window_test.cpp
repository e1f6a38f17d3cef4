// The view's window: the direction cursors and panning speeds, and end to end the real
// program under a private X server, driven with xdotool like a person at the keyboard, with
// the results checked in the files on disk and in the window title (the status line).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/qt/qtstate.h"
#include "resources/images.h"
#include "support/common.h"
#include "support/desktop.h"
#include "support/viewwindow.h"
#include "ui/dialogs.h"
#include "ui/window.h"

namespace {

// Binds Scroll Lock to a modifier of the X server's keyboard map (Mod3), as a desktop that
// tracks Scroll Lock does, so that the server knows whether it is on; false when it could not.
bool BindScrollLock(const std::string& display);
// The modifiers locked on the X server's keyboard now, or -1.
int LockedModifiers(const std::string& display);
constexpr int kMod3 = 1 << 5;

using varn_test::Desktop;
using varn_test::Program;
using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;

// ---- Direction cursors and panning speed ----

struct DirectionCase {
    int64_t x, y;
    uint32_t index;
};

TEST(WindowDirection, SpeedsPickTheCompassCursorClockwiseFromUp) {
    const DirectionCase cases[] = {
        {0, 0, 0},       {0, -100, 1},  {10, -100, 2},   {60, -100, 3},   {100, -60, 3},
        {100, -10, 4},   {100, 0, 5},   {100, 10, 6},    {100, 60, 7},    {60, 100, 7},
        {10, 100, 8},    {0, 100, 9},   {-10, 100, 10},  {-60, 100, 11},  {-100, 60, 11},
        {-100, 10, 12},  {-100, 0, 13}, {-100, -10, 14}, {-100, -60, 15}, {-60, -100, 15},
        {-10, -100, 16}, {1000, 0, 5},  {0, -1000, 1},
    };
    for (const DirectionCase& c : cases)
        EXPECT_EQ(varn::DirectionCursorIndex(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST(WindowDirection, PanningIgnoresTenPixelsThenGrowsFasterThanTheDistance) {
    const struct {
        int32_t d;
        int64_t speed;
    } cases[] = {
        {0, 0},   {10, 0},    {-10, 0},     {11, 1},       {-11, -1},
        {30, 46}, {-30, -46}, {410, 11066}, {1010, 27666}, {-1010, -27666},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varn::PanningSpeed(c.d), c.speed) << c.d;
}

// Wayland neither tells nor takes window positions; every other platform does.
TEST(WindowPlacement, OnlyWaylandLeavesThePositionSettingsAlone) {
    const struct {
        const char* platform;
        bool places;
    } cases[] = {
        {"xcb", true},   {"offscreen", true}, {"minimal", true},      {"", true},
        {nullptr, true}, {"wayland", false},  {"wayland-egl", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varn::PlatformPlacesWindows(c.platform), c.places)
            << (c.platform ? c.platform : "(none)");
}

// ---- The window procedure through the real layer (offscreen) ----

namespace ui = varn::ui;

class WindowInput : public varn_test::ViewWindowTest {
  protected:
    ui::LResult Send(uint32_t message, ui::WParam wParam, ui::LParam lParam) {
        return ui::SendMessage(view->window, message, wParam, lParam);
    }
    // A press or release of the left button at a point of the client area.
    void Click(uint32_t message, int32_t x, int32_t y) {
        Send(message, message == ui::kMsgLButtonUp ? 0 : ui::kMkLButton, ui::MakeLParam(x, y));
    }
    varn::TextPos Cursor() { return view->GetCursor().cursor; }
    // The widest row counts once it has been painted; these tests do not wait for a paint.
    void WidenToLongestRow(int64_t columns) {
        view->ring.Current()->maxWidth = columns * view->viewport.CellWidth() + 6;
        view->UpdateScrollRanges();
    }
    std::string Lines(int count) {
        std::string text;
        for (int i = 0; i < count; i++)
            text += "line " + std::to_string(i) + "\n";
        return text;
    }
};

// A stored state outside 1 to 3 would hide the window, and be stored again when it closes.
TEST_F(WindowInput, AStoredWindowStateOutsideOneToThreeShowsTheWindowNormally) {
    for (const char* stored : {"0", "7", "-1"}) {
        ASSERT_NE(MakeView({std::string("WindowState=") + stored}), nullptr) << stored;
        EXPECT_TRUE(ui::IsWindowVisible(view->window)) << stored;
        EXPECT_EQ(view->placement.State(), ui::kShowNormal) << stored;
        varn::CONFIG_SECTION* settings = view->placement.Settings();
        settings->Retain();
        TearDown();
        int32_t written = -5;
        EXPECT_TRUE(settings->GetNumber("WindowState", -32, &written));
        EXPECT_EQ(written, ui::kShowNormal) << stored;
        settings->Release();
    }
}

TEST_F(WindowInput, TheClientAreaStartsAtEightyColumnsByFortyRows) {
    ASSERT_NE(MakeView({"WindowMenu=0"}), nullptr);
    const ui::Rect client = ui::GetClientRect(view->window);
    EXPECT_EQ(client.Width(), 80 * view->viewport.CellWidth() + 6);
    EXPECT_EQ(client.Height(), 40 * view->viewport.CellHeight() + 6);
}

TEST_F(WindowInput, TypedCharactersGoToTheDocument) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("typed.txt", "abc\n"), nullptr);
    Send(ui::kMsgChar, 'x', 1);
    Send(ui::kMsgChar, 'y', 1);
    Settle();
    EXPECT_EQ(Text(), "xyabc\n");
}

// The characters a handled key made are dropped, so a key never both moves and types.
TEST_F(WindowInput, AHandledKeyDropsTheCharactersQueuedForIt) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("keys.txt", "abc\n"), nullptr);
    ui::PostMessage(view->window, ui::kMsgChar, 'q', 1);
    Send(ui::kMsgKeyDown, ui::kVkRight, 1);
    Settle();
    EXPECT_EQ(Text(), "abc\n");
    EXPECT_EQ(Cursor(), (varn::TextPos{0, 1}));
    // A character with no key before it is typed.
    ui::PostMessage(view->window, ui::kMsgChar, 'q', 1);
    Settle();
    EXPECT_EQ(Text(), "aqbc\n");
}

TEST_F(WindowInput, AClickPutsTheCursorOnTheNearestCellBoundary) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("click.txt", "abcdef\nghijkl\n"), nullptr);
    Click(ui::kMsgLButtonDown, CellX(3) + 1, CellY(1) + 1);
    Click(ui::kMsgLButtonUp, CellX(3) + 1, CellY(1) + 1);
    Settle();
    EXPECT_EQ(Cursor(), (varn::TextPos{1, 3}));
    // The right half of a cell lands on the boundary after it.
    Click(ui::kMsgLButtonDown, CellX(2) + view->viewport.CellWidth() - 2, CellY(0) + 1);
    Click(ui::kMsgLButtonUp, CellX(2) + view->viewport.CellWidth() - 2, CellY(0) + 1);
    Settle();
    EXPECT_EQ(Cursor(), (varn::TextPos{0, 3}));
    EXPECT_EQ(view->mouse.Button(), 0);
}

TEST_F(WindowInput, ADoubleClickSelectsTheWord) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("words.txt", "one two three\n"), nullptr);
    Click(ui::kMsgLButtonDown, CellX(5) + 1, CellY(0) + 1);
    Click(ui::kMsgLButtonUp, CellX(5) + 1, CellY(0) + 1);
    Click(ui::kMsgLButtonDblClk, CellX(5) + 1, CellY(0) + 1);
    Click(ui::kMsgLButtonUp, CellX(5) + 1, CellY(0) + 1);
    Settle();
    const varn::OrderedSelection s = view->commandControl->GetSelection();
    EXPECT_EQ(s.kind, varn::kSelectStream);
    EXPECT_EQ(s.start.column, 4u);
    EXPECT_EQ(s.end.column, 7u);
}

TEST_F(WindowInput, DraggingPastAnEdgeStartsAutomaticScrollingThatTheReleaseEnds) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("drag.txt", Lines(200)), nullptr);
    const ui::Rect client = ui::GetClientRect(view->window);
    Click(ui::kMsgLButtonDown, CellX(2), CellY(5));
    EXPECT_EQ(view->mouse.Button(), int32_t(ui::kMsgLButtonDown));
    Send(ui::kMsgMouseMove, ui::kMkLButton, ui::MakeLParam(1, CellY(5)));
    EXPECT_EQ(view->mouse.SpeedX(), -1000);
    EXPECT_EQ(view->mouse.SpeedY(), 0);
    Send(ui::kMsgMouseMove, ui::kMkLButton, ui::MakeLParam(CellX(2), client.Height() + 20));
    EXPECT_EQ(view->mouse.SpeedX(), 0);
    EXPECT_EQ(view->mouse.SpeedY(), 1000);
    Click(ui::kMsgLButtonUp, CellX(2), client.Height() + 20);
    EXPECT_EQ(view->mouse.Button(), 0);
    EXPECT_EQ(view->mouse.SpeedY(), 0);
    Settle();
    const varn::OrderedSelection s = view->commandControl->GetSelection();
    EXPECT_EQ(s.kind, varn::kSelectStream);
    EXPECT_EQ(s.start.line, 5u);
    EXPECT_GE(s.end.line, 39u);
}

TEST_F(WindowInput, OneWheelNotchScrollsThreeRows) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("wheel.txt", Lines(200)), nullptr);
    const auto notch = [](int16_t delta) { return ui::WParam(uint16_t(delta)) << 16; };
    Send(ui::kMsgMouseWheel, notch(-120), 0);
    EXPECT_EQ(view->verticalBar.position, 3 * view->viewport.CellHeight());
    Send(ui::kMsgMouseWheel, notch(-240), 0);
    EXPECT_EQ(view->verticalBar.position, 9 * view->viewport.CellHeight());
    Send(ui::kMsgMouseWheel, notch(120), 0);
    EXPECT_EQ(view->verticalBar.position, 6 * view->viewport.CellHeight());
    // Half notches add up.
    Send(ui::kMsgMouseWheel, notch(60), 0);
    Send(ui::kMsgMouseWheel, notch(60), 0);
    EXPECT_EQ(view->verticalBar.position, 3 * view->viewport.CellHeight());
}

// The sideways wheel, Shift with the wheel, and a touchpad's pixels. A turn to the right
// (positive) moves the view right; Shift with the wheel turned away from the user (positive)
// moves it left, as it moves up without Shift. One notch is two columns per row of the
// desktop's setting (3 rows here).
TEST_F(WindowInput, TheWheelScrollsSidewaysTiltedOrWithShift) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("wide.txt", std::string(2000, 'x') + "\n" + Lines(200)), nullptr);
    const int64_t column = view->viewport.CellWidth();
    WidenToLongestRow(2000);
    const auto notch = [](int16_t delta, uint32_t keys = 0) {
        return (ui::WParam(uint16_t(delta)) << 16) | keys;
    };
    struct Step {
        const char* name;
        uint32_t message;
        ui::WParam wParam;
        int64_t columns; // where the view stands afterwards
    };
    const Step steps[] = {
        {"tilted right", ui::kMsgMouseHWheel, notch(120), 6},
        {"tilted right twice", ui::kMsgMouseHWheel, notch(240), 18},
        {"tilted left", ui::kMsgMouseHWheel, notch(-120), 12},
        {"Shift, turned towards the user", ui::kMsgMouseWheel, notch(-120, ui::kMkShift), 18},
        {"Shift, turned away", ui::kMsgMouseWheel, notch(120, ui::kMkShift), 12},
        {"half a notch, half the way", ui::kMsgMouseHWheel, notch(60), 15},
        {"and the other half", ui::kMsgMouseHWheel, notch(60), 18},
    };
    for (const Step& step : steps) {
        Send(step.message, step.wParam, 0);
        EXPECT_EQ(view->horizontalBar.position, step.columns * column) << step.name;
        EXPECT_EQ(view->verticalBar.position, 0) << step.name << ": never up or down";
    }

    // A touchpad scrolls by its pixels, both ways at once; at the end of the gesture the view
    // settles on the nearest whole cells.
    const int64_t row = view->viewport.CellHeight();
    const int64_t x0 = view->horizontalBar.position;
    Send(ui::kMsgPixelScroll, ui::WParam(uint32_t(ui::MakeLParam(3, 5))), 0);
    EXPECT_EQ(view->horizontalBar.position, x0 + 3);
    EXPECT_EQ(view->verticalBar.position, 5);
    Send(ui::kMsgPixelScroll, ui::WParam(uint32_t(ui::MakeLParam(-1, 2 * row))), 0);
    EXPECT_EQ(view->horizontalBar.position, x0 + 2);
    EXPECT_EQ(view->verticalBar.position, 2 * row + 5);
    Send(ui::kMsgPixelScroll, 0, ui::kPixelScrollEnd);
    const auto nearest = [](int64_t p, int64_t cell) { return (p + cell / 2) / cell * cell; };
    EXPECT_EQ(view->horizontalBar.position, nearest(x0 + 2, column));
    EXPECT_EQ(view->verticalBar.position, nearest(2 * row + 5, row));
}

// A document that fits the window needs neither bar: both are hidden and the client area
// takes their room; a long document brings the vertical one back.
TEST_F(WindowInput, ADocumentThatFitsHidesBothBars) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("short.txt", "one\ntwo\n"), nullptr);
    ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
    ASSERT_TRUE(rec && rec->bars[ui::kBarVertical].bar && rec->bars[ui::kBarHorizontal].bar);
    EXPECT_TRUE(rec->bars[ui::kBarVertical].bar->isHidden());
    EXPECT_TRUE(rec->bars[ui::kBarHorizontal].bar->isHidden());
    EXPECT_EQ(rec->client->size(),
              rec->top->size() - QSize(0, rec->menuBar->isVisible() ? rec->menuBar->height() : 0));
    ASSERT_NE(Open("long.txt", Lines(200)), nullptr);
    EXPECT_FALSE(rec->bars[ui::kBarVertical].bar->isHidden());
    EXPECT_TRUE(rec->bars[ui::kBarHorizontal].bar->isHidden());
}

// A dragged thumb rests on whole rows and columns; so does a centred cursor line.
TEST_F(WindowInput, AThumbDragRestsOnWholeCells) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("thumb.txt", std::string(2000, 'x') + "\n" + Lines(500)), nullptr);
    const int64_t row = view->viewport.CellHeight(), column = view->viewport.CellWidth();
    WidenToLongestRow(2000);
    ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
    ASSERT_NE(rec, nullptr);
    for (int64_t dragged : {int64_t{1}, row / 2 + 1, 7 * row + row - 1, 40 * row + 2}) {
        rec->bars[ui::kBarVertical].tracking = true;
        rec->bars[ui::kBarVertical].trackPos = dragged;
        Send(ui::kMsgVScroll, ui::kScrollThumbTrack, 0);
        rec->bars[ui::kBarVertical].tracking = false;
        EXPECT_EQ(view->verticalBar.position, (dragged + row / 2) / row * row) << dragged;
    }
    rec->bars[ui::kBarHorizontal].tracking = true;
    rec->bars[ui::kBarHorizontal].trackPos = 10 * column + 1;
    Send(ui::kMsgHScroll, ui::kScrollThumbTrack, 0);
    rec->bars[ui::kBarHorizontal].tracking = false;
    EXPECT_EQ(view->horizontalBar.position, 10 * column);
    // A line's move from there keeps to the grid.
    Send(ui::kMsgVScroll, ui::kScrollLineDown, 0);
    EXPECT_EQ(view->verticalBar.position % row, 0);
}

// Shrinking the window keeps the cursor in view, unless it was out of view already.
TEST_F(WindowInput, AResizeKeepsTheCursorInView) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("resize.txt", Lines(300)), nullptr);
    const int64_t row = view->viewport.CellHeight();
    view->SetCursor({{35, 0}, {35, 0}, varn::kSelectNone}, false);
    ASSERT_EQ(view->verticalBar.position, 0);
    ui::Rect outer = ui::GetWindowRect(view->window);
    ui::MoveWindow(view->window, outer.left, outer.top, outer.Width(), outer.Height() / 2);
    for (int i = 0; i < 50; i++)
        varn::PumpMessages(true);
    int64_t first = 0, last = 0;
    view->GetVisibleArea(&first, nullptr, &last, nullptr);
    EXPECT_LE(first, 35);
    EXPECT_GE(last, 35);
    EXPECT_EQ(view->verticalBar.position % row, 0);

    // Scrolled away with the bar, the cursor stays where it is.
    Send(ui::kMsgVScroll, ui::kScrollBottom, 0);
    const int64_t away = view->verticalBar.position;
    outer = ui::GetWindowRect(view->window);
    ui::MoveWindow(view->window, outer.left, outer.top, outer.Width(), outer.Height() - 3 * row);
    for (int i = 0; i < 50; i++)
        varn::PumpMessages(true);
    view->GetVisibleArea(&first, nullptr, &last, nullptr);
    EXPECT_GT(first, 35);
    EXPECT_GE(view->verticalBar.position, away - 3 * row);
}

// Under Wayland every top-level window reads as standing at the screen's corner: the Find
// dialog is then never taken to cover the text.
TEST_F(WindowInput, WithoutWindowPositionsTheFindDialogReservesNoMargin) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("find.txt", Lines(300)), nullptr);
    view->positionsKnown = 0;
    ASSERT_TRUE(view->QuerySearch("line", "", 0));
    ASSERT_NE(view->dialogs.Find(), nullptr);
    // Over the top of the text, where a known position would cost the dialog's height.
    ui::Window find = varn::DialogWindow(view->dialogs.Find());
    const ui::Rect r = ui::GetWindowRect(find);
    const ui::Point corner = ui::ClientToScreen(view->window, {0, -r.Height() / 2});
    ui::MoveWindow(find, corner.x, corner.y, r.Width(), r.Height());
    view->UpdateScrollRanges();
    EXPECT_EQ(view->viewport.DialogMargin(), 0);
    view->positionsKnown = 1;
    view->UpdateScrollRanges();
    EXPECT_GT(view->viewport.TopMargin(), 0) << "the same place with positions known";
    view->dialogs.Find()->Close();
    for (int i = 0; i < 20 && view->dialogs.Find(); i++)
        varn::PumpMessages(true);
}

TEST_F(WindowInput, AMiddleClickPansUntilTheNextMiddlePress) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("pan.txt", Lines(200)), nullptr);
    Send(ui::kMsgMButtonDown, ui::kMkMButton, ui::MakeLParam(100, 100));
    Send(ui::kMsgMButtonUp, 0, ui::MakeLParam(100, 100));
    EXPECT_EQ(view->mouse.Button(), int32_t(ui::kMsgMButtonDown)) << "a click keeps panning";
    Send(ui::kMsgMouseMove, 0, ui::MakeLParam(130, 100));
    EXPECT_EQ(view->mouse.SpeedX(), 46);
    EXPECT_EQ(view->mouse.SpeedY(), 0);
    EXPECT_EQ(view->mouse.ShownCursor(), varn::kCursorPanFirst + 5) << "the cursor pointing right";
    Send(ui::kMsgMouseMove, 0, ui::MakeLParam(100, 160));
    EXPECT_EQ(view->mouse.SpeedX(), 0);
    EXPECT_EQ(view->mouse.SpeedY(), 50 * 65 / 15);
    EXPECT_EQ(view->mouse.ShownCursor(), varn::kCursorPanFirst + 9);
    Send(ui::kMsgMButtonDown, ui::kMkMButton, ui::MakeLParam(100, 160));
    EXPECT_EQ(view->mouse.Button(), 0);
    EXPECT_EQ(view->mouse.SpeedY(), 0);
    EXPECT_EQ(view->mouse.ShownCursor(), ui::kArrowCursor);
}

TEST_F(WindowInput, ScrollBarActionsMoveByRowsPagesAndToTheEnds) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("bars.txt", Lines(200)), nullptr);
    const int64_t row = view->viewport.CellHeight();
    Send(ui::kMsgVScroll, ui::kScrollLineDown, 0);
    EXPECT_EQ(view->verticalBar.position, row);
    Send(ui::kMsgVScroll, ui::kScrollPageDown, 0);
    EXPECT_EQ(view->verticalBar.position, row + view->PageLines() * row);
    Send(ui::kMsgVScroll, ui::kScrollBottom, 0);
    EXPECT_EQ(view->verticalBar.position, view->verticalBar.total - view->verticalBar.page);
    Send(ui::kMsgVScroll, ui::kScrollTop, 0);
    EXPECT_EQ(view->verticalBar.position, 0);
    Send(ui::kMsgVScroll, ui::kScrollLineUp, 0);
    EXPECT_EQ(view->verticalBar.position, 0);
}

// Key events as the desktop delivers them to the window's client widget.
class WindowKeys : public WindowInput {
  protected:
    void Key(bool press, int key, Qt::KeyboardModifiers mods, const QString& text = {},
             uint32_t scan = 0) {
        ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
        ASSERT_TRUE(rec && rec->client);
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, scan, 0, 0, text);
        QCoreApplication::sendEvent(rec->client, &event);
    }
};

// A left Ctrl with Alt is not AltGr: Ctrl+Alt+D runs its binding (a page of scrolling).
TEST_F(WindowKeys, CtrlWithAltReachesItsBinding) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("scroll.txt", Lines(300)), nullptr);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
    Key(true, Qt::Key_Control, Qt::ControlModifier);
    Key(true, Qt::Key_Alt, both);
    Key(true, Qt::Key_D, both, QString(QChar(4)), 40);
    Key(false, Qt::Key_D, both, QString(QChar(4)), 40);
    Key(false, Qt::Key_Alt, Qt::ControlModifier);
    Key(false, Qt::Key_Control, Qt::NoModifier);
    Settle();
    EXPECT_EQ(view->verticalBar.position, int64_t(view->PageLines()) * view->viewport.CellHeight());
    EXPECT_EQ(Text().substr(0, 7), "line 0\n");
}

// The AltGr key types the layout's character (AltGr+E: the euro sign, as UTF-8 in a UTF-8
// document) and runs nothing bound to Ctrl+Alt+E.
TEST_F(WindowKeys, AltGrTypesTheLayoutsCharacter) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("euro.txt", Lines(300)), nullptr);
    Key(true, Qt::Key_AltGr, Qt::GroupSwitchModifier);
    Key(true, 0x20AC, Qt::GroupSwitchModifier, QString(QChar(0x20AC)), 26);
    Key(false, 0x20AC, Qt::GroupSwitchModifier, QString(QChar(0x20AC)), 26);
    Key(false, Qt::Key_AltGr, Qt::NoModifier);
    Settle();
    EXPECT_EQ(Bytes().substr(0, 9), "\xE2\x82\xACline 0");
    EXPECT_EQ(view->verticalBar.position, 0);
}

// The view passes every key on to default handling, and the window layer alone tells a clean
// tap of Alt (which enters the menu bar) from Alt used with another key.
TEST_F(WindowKeys, OnlyACleanAltTapEntersTheMenuBar) {
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_NE(Open("menu.txt", Lines(10)), nullptr);
    ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
    ASSERT_TRUE(rec && rec->menuBar);
    ASSERT_TRUE(rec->menuBar->isVisible());
    Key(true, Qt::Key_Alt, Qt::AltModifier);
    Key(true, Qt::Key_Right, Qt::AltModifier);
    Key(false, Qt::Key_Right, Qt::AltModifier);
    Key(false, Qt::Key_Alt, Qt::NoModifier);
    Settle();
    EXPECT_EQ(rec->menuBar->activeAction(), nullptr);
    Key(true, Qt::Key_Alt, Qt::AltModifier);
    Key(false, Qt::Key_Alt, Qt::NoModifier);
    Settle();
    EXPECT_NE(rec->menuBar->activeAction(), nullptr);
    rec->menuBar->setActiveAction(nullptr);
}

// Dropped files open through the command control; a name too long for a path is refused
// rather than cut, since the cut name may be another file's.
TEST_F(WindowInput, DroppedFilesOpenAndANameTooLongIsRefusedNotCut) {
    ASSERT_NE(MakeView(), nullptr);
    // Folders of 200 characters each until a name in the last one cannot fit a path buffer.
    std::string folder = dir.path();
    while (folder.size() + 200 < varn::kMaxPath) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string longName = folder + "/" + std::string(220, 'n');
    ASSERT_GE(longName.size(), varn::kMaxPath);
    const std::string cut = longName.substr(0, varn::kMaxPath - 1);
    // The long name is longer than the system takes too, so only the cut name's file exists.
    ASSERT_TRUE(varn_test::WriteWholeFile(cut, "another file\n"));
    const std::string shortName = dir / "short.txt";
    ASSERT_TRUE(varn_test::WriteWholeFile(shortName, "short\n"));

    ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
    ASSERT_TRUE(rec && rec->client);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(longName)),
                  QUrl::fromLocalFile(QString::fromStdString(shortName))});
    // As a file manager's drag would: the drag enters the window, then drops.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rec->client, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rec->client, &drop);
    Settle();
    ASSERT_NE(view->ring.Current(), nullptr);
    EXPECT_STREQ(view->ring.Current()->source->FileName(), shortName.c_str());
    for (varn::SOURCE* s = view->ring.Current()->source;;) {
        EXPECT_STRNE(s->FileName(), cut.c_str());
        s = view->SourceAfter(s);
        if (!s || s == view->ring.Current()->source) break;
    }
    // The refusal was said.
    ui::Window message = varn::DialogWindow(view->dialogs.Message());
    ASSERT_NE(message, ui::Window::None);
    EXPECT_TRUE(ui::IsWindowVisible(message));
    char text[400] = "";
    ui::GetDlgItemText(message, 1000, text, sizeof text);
    EXPECT_NE(std::string(text).find("too long"), std::string::npos) << text;
}

// ---- End to end ----

using WindowEndToEnd = varn_test::ProgramTest;

TEST_F(WindowEndToEnd, TypedTextIsSavedExactly) {
    ASSERT_TRUE(WriteWholeFile(home_ / "notes.txt", "hello\nworld\n"));
    Program* p = Start({"notes.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string path = home_ / "notes.txt";
    EXPECT_EQ(p->WaitForTitle("1,1 \"" + path + "\""), "Varn  1,1 \"" + path + "\"");
    p->Keys("Down End");
    p->Type(" again");
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  2,12 \"" + path + "\"*");
    p->Keys("ctrl+s");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  2,12 \"" + path + "\"");
    varn_test::WaitUntil([&] { return File("notes.txt") == "hello\nworld again\n"; }, 30);
    EXPECT_EQ(File("notes.txt"), "hello\nworld again\n");
}

// The built program reads the defaults shipped beside it: a new file gets a lone line feed
// (LineFeed=unix there; the built-in default is carriage return and line feed).
TEST_F(WindowEndToEnd, TheBuiltProgramSavesNewFilesWithTheShippedDefaults) {
    Program* p = Start({"new.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string path = home_ / "new.txt";
    p->WaitForTitle("1,1 \"" + path + "\"");
    p->Type("one");
    p->Keys("Return");
    p->Type("two");
    p->WaitForTitle("*");
    p->Keys("ctrl+s");
    p->WaitForTitleWithout("*");
    varn_test::WaitUntil([&] { return File("new.txt") == "one\ntwo"; }, 30);
    EXPECT_EQ(File("new.txt"), "one\ntwo");
}

// The paste is undone before one save and made again before the other; after the second save
// the history still holds it, behind the saved text.
TEST_F(WindowEndToEnd, ColumnBlockPastedIntoVirtualSpaceAndUndone) {
    const std::string original = "abcd\nefgh\nijkl\n";
    ASSERT_TRUE(WriteWholeFile(home_ / "grid.txt", original));
    Program* p = Start({"grid.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string name = "\"" + (home_ / "grid.txt") + "\"";
    p->WaitForTitle("1,1 ");
    // Ctrl+B starts a column selection that the arrows extend: columns 1-2 of lines 1-2.
    p->Keys("ctrl+b Right Right Down");
    EXPECT_EQ(p->WaitForTitle("2,3 "), "Varn  2,3 " + name);
    // Copy, drop the selection and go three columns past the end of line 1.
    p->Keys("ctrl+c Escape Up End Right Right Right");
    EXPECT_EQ(p->WaitForTitle("1,8 "), "Varn  1,8 " + name);
    p->Keys("ctrl+v");
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  1,8 " + name + "*");
    p->Keys("ctrl+z");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  1,8 " + name);
    p->Keys("ctrl+s");
    EXPECT_EQ(File("grid.txt"), original);
    p->Keys("ctrl+v");
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  1,8 " + name + "*");
    p->Keys("ctrl+s");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  1,8 " + name);
    const std::string pasted = "abcd   ab\nefgh   ef\nijkl\n";
    varn_test::WaitUntil([&] { return File("grid.txt") == pasted; }, 30);
    EXPECT_EQ(File("grid.txt"), pasted);
    // After the save a new change is undone back to the saved text (not modified); one more
    // undo takes the paste back, behind the save (modified again), and a redo returns to the
    // saved text.
    p->Type("#");
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  1,9 " + name + "*");
    p->Keys("ctrl+z");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  1,8 " + name);
    p->Keys("ctrl+z");
    EXPECT_EQ(p->WaitForTitle("*"), "Varn  1,8 " + name + "*");
    p->Keys("ctrl+shift+z");
    EXPECT_EQ(p->WaitForTitleWithout("*"), "Varn  1,8 " + name);
    p->Keys("ctrl+s");
    p->Keys("ctrl+End");
    p->WaitForTitle("4,1 ");
    EXPECT_EQ(File("grid.txt"), pasted);
}

// Undo goes on behind a save: the text before it comes back and reads as modified, a redo to
// the saved text clears the mark, and the close question follows the same state.
TEST_F(WindowEndToEnd, UndoBehindASaveAndRedoBackToIt) {
    ASSERT_TRUE(WriteWholeFile(home_ / "u.txt", "base\n"));
    Program* p = Start({"u.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string name = "\"" + (home_ / "u.txt") + "\"";
    auto waitTitle = [&](const std::string& title) {
        varn_test::WaitUntil([&] { return p->Title() == title; }, 60);
        return p->Title();
    };
    p->WaitForTitle("1,1 ");
    p->Type("one");
    EXPECT_EQ(waitTitle("Varn  1,4 " + name + "*"), "Varn  1,4 " + name + "*");
    p->Keys("ctrl+s");
    EXPECT_EQ(waitTitle("Varn  1,4 " + name), "Varn  1,4 " + name);
    varn_test::WaitUntil([&] { return File("u.txt") == "onebase\n"; }, 30);
    EXPECT_EQ(File("u.txt"), "onebase\n");

    // Behind the save and back, twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p->Keys("ctrl+z");
        EXPECT_EQ(waitTitle("Varn  1,1 " + name + "*"), "Varn  1,1 " + name + "*");
        p->Keys("ctrl+shift+z");
        EXPECT_EQ(waitTitle("Varn  1,4 " + name), "Varn  1,4 " + name);
    }
    EXPECT_EQ(File("u.txt"), "onebase\n");

    // What the undo brought back is the text before the typing, byte for byte: saved, it is
    // the new saved text, and the redo that follows reads as a change.
    p->Keys("ctrl+z");
    EXPECT_EQ(waitTitle("Varn  1,1 " + name + "*"), "Varn  1,1 " + name + "*");
    p->Keys("ctrl+s");
    EXPECT_EQ(waitTitle("Varn  1,1 " + name), "Varn  1,1 " + name);
    varn_test::WaitUntil([&] { return File("u.txt") == "base\n"; }, 30);
    EXPECT_EQ(File("u.txt"), "base\n");
    p->Keys("ctrl+shift+z");
    EXPECT_EQ(waitTitle("Varn  1,4 " + name + "*"), "Varn  1,4 " + name + "*");

    // Modified: closing asks first; cancelled, the window stays.
    p->Keys("alt+x");
    std::string question = p->WaitForOtherWindow("Save Changes");
    ASSERT_FALSE(question.empty()) << "no question was asked";
    p->Keys("Escape");
    p->WaitForNoOtherWindow("Save Changes");
    EXPECT_FALSE(p->Exited());
    // Undone back to the saved text: closing asks nothing.
    p->Focus();
    p->Keys("ctrl+z");
    EXPECT_EQ(waitTitle("Varn  1,1 " + name), "Varn  1,1 " + name);
    p->Keys("alt+x");
    EXPECT_TRUE(p->WaitForExit(60)) << p->Log();
    EXPECT_TRUE(p->OtherWindow("Save Changes").empty());
    EXPECT_EQ(File("u.txt"), "base\n");
}

TEST_F(WindowEndToEnd, TwoFilesAndSwitchingBetweenThem) {
    ASSERT_TRUE(WriteWholeFile(home_ / "one.txt", "first\n"));
    ASSERT_TRUE(WriteWholeFile(home_ / "two.txt", "second\n"));
    Program* p = Start({"one.txt", "two.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string one = "Varn  1,1 \"" + (home_ / "one.txt") + "\"";
    const std::string two = "Varn  1,1 \"" + (home_ / "two.txt") + "\"";
    const std::string first = p->WaitForTitle(".txt");
    ASSERT_TRUE(first == one || first == two) << first;
    const std::string other = first == one ? two : one;
    p->Keys("ctrl+Tab");
    EXPECT_EQ(p->WaitForTitle(other.substr(10)), other);
    p->Keys("F6");
    EXPECT_EQ(p->WaitForTitle(first.substr(10)), first);
    p->Keys("ctrl+shift+Tab");
    EXPECT_EQ(p->WaitForTitle(other.substr(10)), other);
}

TEST_F(WindowEndToEnd, AltXWithUnsavedChangesAsksFirst) {
    ASSERT_TRUE(WriteWholeFile(home_ / "draft.txt", "keep\n"));
    Program* p = Start({"draft.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Type("x");
    p->WaitForTitle("*");
    p->Keys("alt+x");
    std::string question = p->WaitForOtherWindow("Save Changes");
    ASSERT_FALSE(question.empty()) << "no question was asked";
    EXPECT_FALSE(p->Exited());
    // Cancel keeps the window and the change.
    p->Keys("Escape");
    p->WaitForNoOtherWindow("Save Changes");
    EXPECT_FALSE(p->Exited());
    EXPECT_NE(p->Title().find("*"), std::string::npos);
    // No closes without saving.
    p->Focus();
    p->Keys("alt+x");
    question = p->WaitForOtherWindow("Save Changes");
    ASSERT_FALSE(question.empty());
    desktop_.Run("xdotool windowfocus " + question);
    p->Keys("alt+n");
    EXPECT_TRUE(p->WaitForExit(60)) << p->Log();
    EXPECT_EQ(File("draft.txt"), "keep\n");
}

// A file this large is read while the window starts; what the document then holds is the file
// to the byte, line ends of every kind included, as a save after one typed character shows.
TEST_F(WindowEndToEnd, LargeFileReadWhileTheWindowStartsIsSavedExactly) {
    std::string text;
    uint64_t lines = 1;
    for (int i = 0; text.size() < (uint64_t(20) << 20); ++i) {
        text += "row " + std::to_string(i) + std::string(i % 53, '.');
        text += i % 7 == 0 ? "\r\n" : "\n";
        ++lines;
    }
    ASSERT_TRUE(WriteWholeFile(home_ / "large.txt", text));
    Program* p = Start({"large.txt"});
    ASSERT_FALSE(p->window().empty());
    const std::string path = home_ / "large.txt";
    p->WaitForTitle("1,1 ", 180);
    p->Keys("ctrl+End");
    EXPECT_EQ(p->WaitForTitle(std::to_string(lines) + ",1 ", 120),
              "Varn  " + std::to_string(lines) + ",1 \"" + path + "\"");
    p->Type("!");
    p->WaitForTitle("*", 60);
    p->Keys("ctrl+s");
    p->WaitForTitleWithout("*", 120);
    varn_test::WaitUntil([&] { return File("large.txt").size() == text.size() + 1; }, 60);
    EXPECT_TRUE(File("large.txt") == text + "!") << "the saved file differs";
}

TEST_F(WindowEndToEnd, HundredMegabyteFileShowsItsLastLine) {
    // 105 000 005 bytes (more than 100 MiB): 10 500 000 lines of ten bytes and one of five.
    const std::string path = home_ / "big.txt";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block;
        for (int i = 0; i < 100000; i++)
            block += "123456789\n";
        for (int i = 0; i < 105; i++)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fputs("last!", f);
        std::fclose(f);
    }
    Program* p = Start({"big.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ", 180);
    p->Keys("ctrl+End");
    EXPECT_EQ(p->WaitForTitle("10500001,6 ", 120), "Varn  10500001,6 \"" + path + "\"");
}

// Scroll Lock switched on before the program starts, or while another window has the
// keyboard, counts as on: the view then moves with the cursor. The first text row is clicked
// to see where the view stands.
TEST_F(WindowEndToEnd, ScrollLockSwitchedOutsideTheWindowCounts) {
    ASSERT_TRUE(BindScrollLock(desktop_.display()));
    desktop_.Run("xdotool key Scroll_Lock");
    ASSERT_EQ(LockedModifiers(desktop_.display()) & kMod3, kMod3) << "Scroll Lock is on";
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteWholeFile(home_ / "lock.txt", text));
    Program* p = Start({"-dWindowMenu=0", "lock.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    // A click on the first row, a few columns in: the title then names the row the view
    // starts with.
    const auto firstRowShown = [&] {
        const std::string before = p->Title();
        desktop_.Run("xdotool mousemove --window " + p->window() + " 45 8 click 1");
        const std::string after = p->WaitForTitleWithout(before.substr(0, before.find(' ', 6)));
        return after.substr(0, after.find(','));
    };
    p->Keys("Down Down Down");
    p->WaitForTitle("4,1 ");
    EXPECT_EQ(firstRowShown(), "Varn  4") << "the view followed the cursor down three rows";

    // Switched off while the keyboard is elsewhere (here: the root window).
    const std::string root = desktop_.Run("xdotool search --maxdepth 0 --name ''");
    desktop_.Run("xdotool windowfocus " + (root.empty() ? std::string("0") : root));
    desktop_.Run("xdotool key Scroll_Lock");
    ASSERT_EQ(LockedModifiers(desktop_.display()) & kMod3, 0) << "Scroll Lock is off";
    p->Focus();
    p->Keys("Down Down Down");
    p->WaitForTitle("Varn  7,");
    EXPECT_EQ(firstRowShown(), "Varn  4") << "the view stayed while the cursor moved";
}

} // namespace

// Xlib comes last: its macros (None, Bool, Status, ...) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

Display* OpenXkbDisplay(const std::string& display) {
    int event = 0, error = 0, reason = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    return XkbOpenDisplay(const_cast<char*>(display.c_str()), &event, &error, &major, &minor,
                          &reason);
}

bool BindScrollLock(const std::string& display) {
    Display* d = OpenXkbDisplay(display);
    if (!d) return false;
    const KeyCode key = XKeysymToKeycode(d, XK_Scroll_Lock);
    XModifierKeymap* map = key ? XGetModifierMapping(d) : nullptr;
    bool bound = false;
    if (map) {
        map = XInsertModifiermapEntry(map, key, Mod3MapIndex);
        bound = XSetModifierMapping(d, map) == MappingSuccess;
        XFreeModifiermap(map);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return bound;
}

int LockedModifiers(const std::string& display) {
    Display* d = OpenXkbDisplay(display);
    if (!d) return -1;
    XkbStateRec state{};
    const int locked = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.locked_mods : -1;
    XCloseDisplay(d);
    return locked;
}

} // namespace
