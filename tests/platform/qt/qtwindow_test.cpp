// Windows of the real Qt layer (offscreen): scroll bars with 64-bit ranges and their actions,
// timers, the caret drawn over the painting, menus with shared submenus and check marks, a
// popup tracked to a choice, dialogs built from the program's templates (texts, check boxes,
// Enter, Esc, digits only, a custom control), the system Open and Font dialogs reporting
// through their callbacks, and the descriptor watch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "resources/templates.h"
#include "support/common.h"
#include "support/uilayer.h"

namespace {

using namespace varn;
using namespace varn::ui;

struct Got {
    uint32_t message;
    WParam wParam;
    LParam lParam;
};
std::vector<Got> got;
int64_t trackedTo = -1; // the trackPos of the last kScrollThumbTrack

LResult RecordProc(Window w, uint32_t m, WParam wp, LParam lp) {
    if ((m == kMsgHScroll || m == kMsgVScroll) && LowWord(wp) == kScrollThumbTrack) {
        ScrollInfo info;
        info.mask = kScrollInfoTrackPos;
        if (GetScrollInfo(w, m == kMsgHScroll ? kBarHorizontal : kBarVertical, &info))
            trackedTo = info.trackPos;
    }
    if (m == kMsgHScroll || m == kMsgVScroll || m == kMsgTimer || m == kMsgCommand ||
        m == kMsgSysCommand || m == kMsgCreate || m == kMsgDestroy || m >= kMsgUser ||
        (m >= kMsgMouseMove && m <= kMsgPixelScroll) || m == kMsgDropFiles || m == kMsgChar)
        got.push_back(Got{m, wp, lp});
    if (m == kMsgPaint) {
        PaintInfo info;
        PaintContext* dc = BeginPaint(w, &info);
        FillRect(dc, info.area, 0x000000);
        EndPaint(w, dc);
        return 0;
    }
    return DefaultWindowProc(w, m, wp, lp);
}

class Windows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(varn_test::StartBareUiLayer("qtwindow_test", "RecordWindow", RecordProc));
        size_t count = 0;
        const DialogTemplate* t = ProgramDialogTemplates(&count);
        RegisterDialogTemplates(t, count);
    }
    static void TearDownTestSuite() { Shutdown(); }
    void SetUp() override {
        got.clear();
        WindowDescription desc;
        desc.className = "RecordWindow";
        desc.style = kStyleOverlappedWindow | kStyleVScroll | kStyleHScroll;
        window = CreateWindow(desc);
        ASSERT_NE(window, Window::None);
        ShowWindow(window, kShowNormal);
    }
    void TearDown() override { DestroyWindow(window); }
    static void Drain() {
        Message m;
        while (PeekMessage(&m, Window::None, 0, 0, true)) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
    }
    // Serves the window system until the predicate holds (for at most about a minute).
    template <class F> static bool Until(F done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            WaitMessage(20);
            Drain();
        }
        return done();
    }
    static int Count(uint32_t message) {
        int n = 0;
        for (const Got& g : got)
            if (g.message == message) ++n;
        return n;
    }
    Window window = Window::None;
};

TEST_F(Windows, CreateAndDestroyReachTheProcedureOnce) {
    got.clear();
    WindowDescription desc;
    desc.className = "RecordWindow";
    static int param;
    desc.createParam = &param;
    Window w = CreateWindow(desc);
    ASSERT_EQ(Count(kMsgCreate), 1);
    EXPECT_EQ(got.back().lParam, LParam(&param));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_EQ(Count(kMsgDestroy), 1);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessage(w, kMsgUser, 0, 0));
    desc.className = "NoSuchClass";
    EXPECT_EQ(CreateWindow(desc), Window::None);
}

TEST_F(Windows, ScrollBarsKeep64BitRangesAndReportActions) {
    ScrollInfo info;
    info.min = 0;
    info.max = (int64_t(1) << 40) - 1; // far beyond the display's int range
    info.page = 1000;
    info.pos = int64_t(1) << 39;
    EXPECT_EQ(SetScrollInfo(window, kBarVertical, info, true), int64_t(1) << 39);
    ScrollInfo back;
    ASSERT_TRUE(GetScrollInfo(window, kBarVertical, &back));
    EXPECT_EQ(back.max, info.max);
    EXPECT_EQ(back.page, 1000u);
    EXPECT_EQ(back.pos, int64_t(1) << 39);
    // A position past the end is clamped to the last one the page allows.
    info.mask = kScrollInfoPos;
    info.pos = int64_t(1) << 41;
    EXPECT_EQ(SetScrollInfo(window, kBarVertical, info, true), (int64_t(1) << 40) - 1000);

    QScrollBar* bar = qt::FindWindow(window)->bars[kBarVertical].bar;
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->maximum(), 0x3FFFFFFF);
    int before = bar->value();
    got.clear();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, kMsgVScroll);
    EXPECT_EQ(LowWord(got[0].wParam), kScrollPageDown);
    EXPECT_EQ(LowWord(got[1].wParam), kScrollLineUp);
    EXPECT_EQ(LowWord(got[2].wParam), kScrollTop);
    EXPECT_EQ(bar->value(), before) << "the editor moves the bar, not the action";
    // Dragging the thumb: the tracking position in the editor's units.
    got.clear();
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum() / 2);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(LowWord(got.back().wParam), kScrollThumbTrack);
    ASSERT_TRUE(GetScrollInfo(window, kBarVertical, &back));
    double share = double(back.trackPos) / double((int64_t(1) << 40) - 1000);
    EXPECT_NEAR(share, 0.5, 0.01);
    EXPECT_EQ(back.pos, (int64_t(1) << 40) - 1000);
    bar->setSliderDown(false);
    EXPECT_EQ(LowWord(got.back().wParam), kScrollEnd);
    // The horizontal bar is its own.
    ASSERT_TRUE(GetScrollInfo(window, kBarHorizontal, &back));
    EXPECT_EQ(back.max, 0);
}

// The view empties a bar with an empty range and no page; such a bar has nothing to scroll,
// whatever the previous range, and shows no thumb to drag.
// A bar with nothing to scroll is hidden and the client area takes its room.
TEST_F(Windows, AnEmptiedScrollBarIsHiddenAndTheClientTakesItsRoom) {
    QScrollBar* vertical = qt::FindWindow(window)->bars[kBarVertical].bar;
    QScrollBar* bar = qt::FindWindow(window)->bars[kBarHorizontal].bar;
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(bar->isHidden()) << "a new window's bars have nothing to scroll";
    const Rect bare = GetClientRect(window);
    ScrollInfo info;
    info.max = 5000;
    info.page = 100;
    info.pos = 300;
    EXPECT_EQ(SetScrollInfo(window, kBarHorizontal, info, true), 300);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(GetClientRect(window).Height(), bare.Height() - bar->sizeHint().height());
    ScrollInfo empty;
    EXPECT_EQ(SetScrollInfo(window, kBarHorizontal, empty, true), 0);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(GetClientRect(window).Height(), bare.Height());
    // A page that covers its range is the same.
    SetScrollInfo(window, kBarHorizontal, info, true);
    info.max = 99;
    info.pos = 0;
    SetScrollInfo(window, kBarHorizontal, info, true);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_TRUE(bar->isHidden());
    // The vertical bar likewise gives its width back.
    info.max = 5000;
    SetScrollInfo(window, kBarVertical, info, true);
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_EQ(GetClientRect(window).Width(), bare.Width() - vertical->sizeHint().width());
    SetScrollInfo(window, kBarVertical, empty, true);
    EXPECT_TRUE(vertical->isHidden());
    EXPECT_EQ(GetClientRect(window).Width(), bare.Width());
}

// A bar moved by the wheel, or by its own context menu, reports a thumb move that is over at
// once; afterwards the thumb follows the editor's positions again (it stayed where the wheel
// left it, while the text followed the editor).
TEST_F(Windows, AThumbMovedWithoutADragFollowsTheEditorAfterwards) {
    ScrollInfo info;
    info.max = 4999;
    info.page = 500;
    info.pos = 0;
    SetScrollInfo(window, kBarHorizontal, info, true);
    QScrollBar* bar = qt::FindWindow(window)->bars[kBarHorizontal].bar;
    ASSERT_NE(bar, nullptr);
    const QPointF middle(bar->width() / 2.0, bar->height() / 2.0);

    got.clear();
    trackedTo = -1;
    QWheelEvent wheel(middle, bar->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(LowWord(got.front().wParam), kScrollThumbTrack);
    EXPECT_EQ(LowWord(got.back().wParam), kScrollEnd);
    EXPECT_GT(trackedTo, 0) << "the wheel moved the thumb forward";
    // The editor did not take the move: the thumb is back at the editor's position.
    EXPECT_EQ(bar->value(), 0);
    ScrollInfo back;
    ASSERT_TRUE(GetScrollInfo(window, kBarHorizontal, &back));
    EXPECT_EQ(back.trackPos, back.pos);

    // Keyboard scrolling in the editor afterwards moves the thumb.
    info.mask = kScrollInfoPos;
    for (int64_t pos : {900, 1800, 1200}) {
        info.pos = pos;
        SetScrollInfo(window, kBarHorizontal, info, true);
        EXPECT_EQ(bar->value(), pos);
        EXPECT_EQ(bar->sliderPosition(), pos);
    }

    // "Scroll here" of the bar's menu sets the bar's value directly.
    got.clear();
    trackedTo = -1;
    bar->setValue(3000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(LowWord(got[0].wParam), kScrollThumbTrack);
    EXPECT_EQ(trackedTo, 3000);
    EXPECT_EQ(LowWord(got[1].wParam), kScrollEnd);
    EXPECT_EQ(bar->value(), 1200);
    info.pos = 2500;
    SetScrollInfo(window, kBarHorizontal, info, true);
    EXPECT_EQ(bar->value(), 2500);

    // A real drag keeps tracking until the thumb is let go.
    got.clear();
    bar->setSliderDown(true);
    bar->setSliderPosition(4000);
    EXPECT_EQ(LowWord(got.back().wParam), kScrollThumbTrack);
    info.pos = 4000;
    SetScrollInfo(window, kBarHorizontal, info, true);
    bar->setSliderDown(false);
    EXPECT_EQ(LowWord(got.back().wParam), kScrollEnd);
    EXPECT_EQ(bar->value(), 4000);
    info.pos = 100;
    SetScrollInfo(window, kBarHorizontal, info, true);
    EXPECT_EQ(bar->value(), 100);
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// A bar repaints when its thumb moves, and not for a change too small to move it by a pixel;
// what it shows is what a fresh paint of it shows.
TEST_F(Windows, ABarRepaintsOnlyWhenItsPictureChanges) {
    ScrollInfo info;
    info.max = 1000000000;
    info.page = 700;
    info.pos = 90;
    SetScrollInfo(window, kBarHorizontal, info, true);
    qt::WindowRec* rec = qt::FindWindow(window);
    QScrollBar* bar = rec->bars[kBarHorizontal].bar;
    ASSERT_NE(bar, nullptr);
    auto settle = [] {
        for (int i = 0; i < 5; i++) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            Drain();
        }
    };
    settle();
    PaintCounter counter;
    bar->installEventFilter(&counter);
    auto shownEqualsFresh = [&] {
        const QPoint at = bar->mapTo(rec->top, QPoint(0, 0));
        const QImage shown =
            rec->top->screen()
                ->grabWindow(rec->top->winId(), at.x(), at.y(), bar->width(), bar->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return !shown.isNull() && shown == fresh;
    };
    const struct {
        int64_t pos;
        int64_t max;
        bool repaints;
    } steps[] = {
        {99, 1000000000, false},        // a cell further on a long row
        {108, 1000000009, false},       // ... and the row a cell longer
        {500000000, 1000000009, true},  // half way
        {500000009, 1000000009, false}, // a cell on from there
        {0, 1000000009, true},          // back at the start
        {0, 2000, true},                // a short row: the thumb grows
        {9, 2000, true},                // ... and moves with every cell
    };
    info.mask = kScrollInfoRange | kScrollInfoPage | kScrollInfoPos;
    for (const auto& step : steps) {
        counter.paints = 0;
        info.pos = step.pos;
        info.max = step.max;
        SetScrollInfo(window, kBarHorizontal, info, true);
        settle();
        EXPECT_EQ(counter.paints > 0, step.repaints) << step.pos << " of " << step.max;
        EXPECT_TRUE(shownEqualsFresh()) << step.pos << " of " << step.max;
    }
    bar->removeEventFilter(&counter);
}

TEST_F(Windows, TimersArriveAndAreCoalesced) {
    ASSERT_TRUE(SetTimer(window, 1, 5));
    ASSERT_TRUE(Until([] { return Count(kMsgTimer) > 0; }));
    EXPECT_EQ(got.back().wParam, 1u);
    // Without anyone taking messages, at most one waits per timer.
    QTest::qWait(60);
    int queued = 0;
    Message m;
    while (PeekMessage(&m, window, kMsgTimer, kMsgTimer, true))
        ++queued;
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 1));
}

TEST_F(Windows, TheCaretInvertsWhatIsUnderIt) {
    QWidget* client = qt::FindWindow(window)->client;
    ASSERT_TRUE(CreateCaret(window, 2, 12));
    ASSERT_TRUE(SetCaretPos(10, 5));
    auto at = [client](int x, int y) { return client->grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(at(10, 5), QColor(Qt::black)); // created hidden
    ASSERT_TRUE(ShowCaret(window));
    EXPECT_EQ(at(10, 5), QColor(Qt::white));
    EXPECT_EQ(at(11, 16), QColor(Qt::white));
    EXPECT_EQ(at(12, 5), QColor(Qt::black));
    EXPECT_EQ(at(10, 17), QColor(Qt::black));
    ASSERT_TRUE(HideCaret(window));
    EXPECT_EQ(at(10, 5), QColor(Qt::black));
    EXPECT_TRUE(DestroyCaret());
    EXPECT_FALSE(ShowCaret(window));
}

// An input method's text shows at the caret while it is composed, in the desktop's text
// colours, and arrives as character messages once committed; nothing of it stays on screen.
TEST_F(Windows, TheInputMethodsTextShowsAtTheCaretUntilCommitted) {
    QWidget* client = qt::FindWindow(window)->client;
    SetWindowUnicodeChars(window, true);
    ASSERT_TRUE(CreateCaret(window, 2, 12));
    ASSERT_TRUE(SetCaretPos(40, 30));
    const QColor base = client->palette().color(QPalette::Base);
    ASSERT_NE(base, QColor(Qt::black));
    // Pixels of the desktop's base colour around the caret (the procedure paints black).
    auto shown = [&] {
        const QImage image = client->grab().toImage();
        int n = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 30; x < 120; ++x)
                n += image.pixelColor(x, y) == base;
        return n;
    };
    EXPECT_EQ(shown(), 0);
    QInputMethodEvent composing("ni", {});
    QApplication::sendEvent(client, &composing);
    Drain();
    EXPECT_GT(shown(), 20) << "the text being composed shows";
    EXPECT_EQ(Count(kMsgChar), 0) << "nothing is typed while it is composed";
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("\xE4\xBD\xA0")); // 你
    QApplication::sendEvent(client, &committed);
    Drain();
    ASSERT_EQ(Count(kMsgChar), 1);
    for (const Got& g : got) {
        if (g.message == kMsgChar) {
            EXPECT_EQ(g.wParam, WParam(0x4F60));
        }
    }
    EXPECT_EQ(shown(), 0) << "the committed text is the editor's to draw";
    EXPECT_TRUE(DestroyCaret());
}

TEST_F(Windows, MenusWithSharedSubmenusAndCheckMarks) {
    Menu bar = CreateMenu();
    Menu file = CreatePopupMenu();
    Menu all = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(file, kMenuString, 201, "&Open\tCtrl+O"));
    ASSERT_TRUE(AppendMenu(file, kMenuSeparator, 0, nullptr));
    ASSERT_TRUE(AppendMenu(file, kMenuString | kMenuChecked, 202, "&Wrap"));
    ASSERT_TRUE(InsertMenu(file, 0, kMenuByPosition, 200, "&New"));
    ASSERT_TRUE(AppendMenu(bar, kMenuPopup, uintptr_t(file), "&File"));
    ASSERT_TRUE(AppendMenu(all, kMenuPopup, uintptr_t(file), "&File")); // shared
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuItemID(file, 0), 200u);
    EXPECT_EQ(GetMenuItemID(file, 2), 0u);         // separator
    EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu); // submenu
    ASSERT_TRUE(SetMenu(window, bar));
    EXPECT_EQ(GetMenu(window), bar);
    QMenuBar* qbar = qt::FindWindow(window)->menuBar;
    ASSERT_EQ(qbar->actions().size(), 1);
    EXPECT_EQ(qbar->actions()[0]->text(), QStringLiteral("&File"));
    QMenu* qfile = qt::FindMenu(file)->popup;
    ASSERT_EQ(qfile->actions().size(), 4);
    EXPECT_TRUE(qfile->actions()[3]->isChecked());
    EXPECT_TRUE(CheckMenuItem(file, 202, kMenuString, false));
    EXPECT_FALSE(qfile->actions()[3]->isChecked());
    EXPECT_TRUE(CheckMenuItem(file, 0, kMenuByPosition, true));
    EXPECT_TRUE(qfile->actions()[0]->isChecked());
    EXPECT_FALSE(CheckMenuItem(file, 999, kMenuString, true));
    EXPECT_TRUE(DeleteMenu(file, 201, kMenuString));
    EXPECT_EQ(GetMenuItemCount(file), 3);
    // The shared submenu outlives the first menu that held it and goes with the last.
    EXPECT_TRUE(SetMenu(window, Menu::None));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_TRUE(DestroyMenu(all));
    EXPECT_EQ(GetMenuItemCount(file), -1);
    EXPECT_FALSE(DestroyMenu(file));
}

TEST_F(Windows, APopupTrackedToAChoicePostsItsCommand) {
    Menu popup = CreatePopupMenu();
    AppendMenu(popup, kMenuString, 301, "One");
    AppendMenu(popup, kMenuString, 302, "Two");
    QTimer::singleShot(0, [] {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) return;
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    EXPECT_TRUE(TrackPopupMenu(popup, kTrackRightButton, 50, 50, window));
    got.clear();
    Drain();
    ASSERT_EQ(Count(kMsgCommand), 1);
    EXPECT_EQ(got.back().wParam, 302u);
    // The window menu's items come as system commands.
    Menu system = GetSystemMenu(window);
    ASSERT_NE(system, Menu::None);
    EXPECT_EQ(GetMenuItemID(system, 3), kScClose);
    ASSERT_TRUE(InsertMenu(system, 4, kMenuByPosition, 103, "Show Menu &Bar"));
    QTimer::singleShot(0, [] {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) return;
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    Rect r = GetWindowRect(window);
    EXPECT_TRUE(TrackPopupMenu(system, 0, r.left, r.top, window));
    got.clear();
    Drain();
    ASSERT_EQ(Count(kMsgSysCommand), 1);
    EXPECT_EQ(got.back().wParam, 103u);
    DestroyMenu(popup);
}

// Dialogs from the templates.
std::vector<Got> dialogGot;
intptr_t DialogRecorder(Window d, uint32_t m, WParam wp, LParam lp) {
    if (m == kMsgInitDialog || m == kMsgCommand || m == kMsgClose) dialogGot.push_back({m, wp, lp});
    return m == kMsgInitDialog ? 1 : 0;
}

TEST_F(Windows, DialogsFromTemplates) {
    dialogGot.clear();
    static int param;
    Window find = CreateDialog(window, kTemplateFind, DialogRecorder, &param);
    ASSERT_NE(find, Window::None);
    ASSERT_EQ(dialogGot.size(), 1u);
    EXPECT_EQ(dialogGot[0].message, kMsgInitDialog);
    EXPECT_EQ(dialogGot[0].lParam, LParam(&param));
    char text[64];
    GetWindowText(find, text, sizeof text);
    EXPECT_STREQ(text, "Find");
    ASSERT_TRUE(SetDlgItemText(find, kIdFindText, "caf\xC3\xA9"));
    EXPECT_EQ(GetDlgItemText(find, kIdFindText, text, sizeof text), 5u);
    EXPECT_STREQ(text, "caf\xC3\xA9");
    EXPECT_EQ(GetDlgItemText(find, kIdFindText, text, 4), 3u); // bounded, terminated
    EXPECT_STREQ(text, "caf");
    EXPECT_FALSE(IsDlgButtonChecked(find, kIdIgnoreCase));
    ASSERT_TRUE(CheckDlgButton(find, kIdIgnoreCase, true));
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdIgnoreCase));
    EXPECT_FALSE(CheckDlgButton(find, kIdFindNext, true)); // not a check box
    ShowWindow(find, kShowNormal);
    QWidget* dialog = qt::FindWindow(find)->top;
    // Enter presses the default button (OK), Esc is Cancel, a button its id.
    dialogGot.clear();
    QWidget* field = qt::FindWindow(GetDlgItem(find, kIdFindText))->top;
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(SetDefaultButton(find, kIdReplaceAll));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::mouseClick(qt::FindWindow(GetDlgItem(find, kIdFindNext))->top, Qt::LeftButton);
    QTest::mouseClick(qt::FindWindow(GetDlgItem(find, kIdReverse))->top, Qt::LeftButton);
    dialog->close();
    ASSERT_EQ(dialogGot.size(), 6u);
    EXPECT_EQ(dialogGot[0].wParam, WParam(kIdOk));
    EXPECT_EQ(dialogGot[1].wParam, WParam(kIdReplaceAll));
    EXPECT_EQ(dialogGot[2].wParam, WParam(kIdCancel));
    EXPECT_EQ(dialogGot[3].wParam, WParam(kIdFindNext));
    EXPECT_EQ(dialogGot[4].wParam, WParam(kIdReverse));
    EXPECT_TRUE(IsDlgButtonChecked(find, kIdReverse));
    EXPECT_EQ(dialogGot[5].message, kMsgClose);
    EXPECT_TRUE(IsWindow(find)) << "closing is the procedure's decision";
    // Owned dialogs go with their owner's window... here destroyed directly.
    EXPECT_TRUE(DestroyWindow(find));
    EXPECT_FALSE(IsWindow(find));

    // Goto Line takes digits only.
    Window go = CreateDialog(window, kTemplateGotoLine, DialogRecorder, nullptr);
    ASSERT_NE(go, Window::None);
    ShowWindow(go, kShowNormal);
    QTest::keyClicks(qt::FindWindow(GetDlgItem(go, kIdGotoLine))->top, "4x2");
    GetDlgItemText(go, kIdGotoLine, text, sizeof text);
    EXPECT_STREQ(text, "42");
    DestroyWindow(go);
    EXPECT_EQ(CreateDialog(window, 999, DialogRecorder, nullptr), Window::None);
}

// A custom control inside a dialog: a child window of a registered class.
std::vector<uint32_t> customGot;
LResult CustomProc(Window w, uint32_t m, WParam wp, LParam lp) {
    if (m == kMsgCreate || m == kMsgPaint || m == kMsgDestroy || m == kMsgUser + 100)
        customGot.push_back(m);
    if (m == kMsgPaint) {
        PaintInfo info;
        PaintContext* dc = BeginPaint(w, &info);
        FillRect(dc, info.area, 0x800000);
        EndPaint(w, dc);
        return 0;
    }
    return DefaultWindowProc(w, m, wp, lp);
}

TEST_F(Windows, CustomControlsAreChildWindowsOfTheirClass) {
    WindowClass cls;
    cls.name = kProgressBarClass;
    cls.procedure = CustomProc;
    RegisterWindowClass(cls);
    customGot.clear();
    Window progress = CreateDialog(window, kTemplateProgress, DialogRecorder, nullptr);
    ASSERT_NE(progress, Window::None);
    Window bar = GetDlgItem(progress, kIdProgressBar);
    ASSERT_NE(bar, Window::None);
    EXPECT_EQ(GetParent(bar), progress);
    ASSERT_FALSE(customGot.empty());
    EXPECT_EQ(customGot[0], kMsgCreate);
    SendMessage(bar, kMsgUser + 100, 0, 0);
    EXPECT_EQ(customGot.back(), kMsgUser + 100);
    Rect r = GetClientRect(bar);
    EXPECT_GT(r.Width(), 0);
    QImage image = qt::FindWindow(bar)->client->grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 0x80)); // 0x800000 is navy blue
    DestroyWindow(window); // the owner takes its dialog and the dialog its control along
    window = Window::None;
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(customGot.back(), kMsgDestroy);
}

// The system dialogs.
struct FileResult {
    int calls = 0;
    int32_t result = -1;
    std::vector<std::string> names;
    bool lastMore = true;
};

void FileDone(void* context, SystemDialog, int32_t result, const char* name, bool more) {
    auto* r = static_cast<FileResult*>(context);
    ++r->calls;
    r->result = result;
    if (*name) r->names.push_back(name);
    r->lastMore = more;
}

QFileDialog* OpenFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

TEST_F(Windows, TheOpenDialogReportsEachChosenFileAndCancel) {
    varn_test::TempDir dir;
    varn_test::WriteWholeFile(dir / "a.txt", "a");
    varn_test::WriteWholeFile(dir / "b.txt", "b");
    FileResult r;
    FileDialogRequest request;
    request.owner = window;
    request.multiple = true;
    request.initialFolder = dir.path().c_str();
    request.filters = "All Files\0*\0";
    SystemDialog d = RequestFileDialog(request, FileDone, &r);
    ASSERT_NE(d, SystemDialog::None);
    QFileDialog* dialog = OpenFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(r.calls, 0) << "the request returns at once";
    EXPECT_TRUE(ActivateSystemDialog(d));
    dialog->selectFile("\"a.txt\" \"b.txt\"");
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.result, kDialogConfirmed);
    EXPECT_FALSE(r.lastMore);
    EXPECT_EQ(r.names, (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
    EXPECT_FALSE(ActivateSystemDialog(d));

    FileResult cancelled;
    request.save = true;
    d = RequestFileDialog(request, FileDone, &cancelled);
    ASSERT_NE(d, SystemDialog::None);
    CloseSystemDialog(d, false);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.result, kDialogCancelled);
    FileResult silent;
    d = RequestFileDialog(request, FileDone, &silent);
    CloseSystemDialog(d, true);
    EXPECT_EQ(silent.calls, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct FontResult {
    int calls = 0;
    int32_t result = -1;
    FontDescription desc;
};

void FontDone(void* context, SystemDialog, int32_t result, const FontDescription& desc) {
    auto* r = static_cast<FontResult*>(context);
    ++r->calls;
    r->result = result;
    r->desc = desc;
}

// A DejaVu Sans Mono cell of the given size, as the program asks the font dialog to open on.
FontDescription DejaVuCell(int32_t height, int32_t width) {
    FontDescription desc;
    desc.height = height;
    desc.width = width;
    desc.charSet = kCharSetAnsi;
    std::strcpy(desc.face, "DejaVu Sans Mono");
    return desc;
}

// The font dialog on the screen, nullptr when none shows.
QFontDialog* ShownFontDialog() {
    QFontDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<QFontDialog*>(w); f && f->isVisible()) dialog = f;
    return dialog;
}

TEST_F(Windows, TheFontDialogAnswersTheCellSizeOfTheChosenFace) {
    FontResult r;
    SystemDialog d = RequestFontDialog(window, DejaVuCell(16, 8), FontDone, &r);
    ASSERT_NE(d, SystemDialog::None);
    QFontDialog* dialog = ShownFontDialog();
    ASSERT_NE(dialog, nullptr);
    QFont chosen("DejaVu Sans Mono");
    chosen.setPixelSize(20);
    dialog->setCurrentFont(chosen);
    dialog->accept();
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.result, kDialogConfirmed);
    EXPECT_STREQ(r.desc.face, "DejaVu Sans Mono");
    EXPECT_EQ(r.desc.charSet, kCharSetAnsi);
    EXPECT_EQ(r.desc.pitchAndFamily, kFixedPitch);
    EXPECT_GE(r.desc.height, 20);
    EXPECT_GT(r.desc.width, 8);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The dialog opens on the font in use: fixed-pitch faces only, the upright style, and OK on
// the unchanged dialog answers the very cell asked for (the point size it shows is only near).
TEST_F(Windows, TheFontDialogOpensOnTheFontInUseAndOkKeepsIt) {
    FontResult r;
    SystemDialog d = RequestFontDialog(window, DejaVuCell(15, 9), FontDone, &r);
    ASSERT_NE(d, SystemDialog::None);
    QFontDialog* dialog = ShownFontDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentFont().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(dialog->currentFont().style(), QFont::StyleNormal);
    EXPECT_FALSE(dialog->currentFont().bold());
    // The first list holds the faces: fixed-pitch ones only, the one in use among them.
    const QList<QListView*> lists = dialog->findChildren<QListView*>();
    ASSERT_FALSE(lists.isEmpty());
    QStringList faces;
    for (QListView* list : lists) {
        faces.clear();
        for (int row = 0; list->model() && row < list->model()->rowCount(); ++row)
            faces << list->model()->index(row, 0).data().toString();
        if (faces.contains(QStringLiteral("DejaVu Sans Mono"))) break;
    }
    ASSERT_TRUE(faces.contains(QStringLiteral("DejaVu Sans Mono")));
    for (const QString& face : faces)
        EXPECT_TRUE(QFontDatabase::isFixedPitch(face)) << face.toStdString();
    dialog->accept();
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.result, kDialogConfirmed);
    EXPECT_STREQ(r.desc.face, "DejaVu Sans Mono");
    EXPECT_EQ(r.desc.height, 15);
    EXPECT_EQ(r.desc.width, 9);
    EXPECT_EQ(r.desc.charSet, kCharSetAnsi);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Windows, AWatchedDescriptorPostsOneMessageUntilItIsHandled) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(WatchDescriptor(fds[0], window, kMsgUser + 120));
    ASSERT_EQ(write(fds[1], "xy", 2), 2);
    // Takes one watch message (serving the window system meanwhile) and dispatches it.
    auto next = [this](Message* m) {
        for (int i = 0; i < 3000; ++i) {
            if (PeekMessage(m, window, kMsgUser + 120, kMsgUser + 120, true)) return true;
            WaitMessage(20);
        }
        return false;
    };
    Message m;
    ASSERT_TRUE(next(&m));
    EXPECT_EQ(m.wParam, WParam(fds[0]));
    // Paused until handled: however long the window system runs, nothing more is queued.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Message more;
    EXPECT_FALSE(PeekMessage(&more, window, kMsgUser + 120, kMsgUser + 120, false));
    DispatchMessage(m);
    // Handled without reading: the data is still there and the watch posts again.
    ASSERT_TRUE(next(&m));
    DispatchMessage(m);
    char buf[2];
    ASSERT_EQ(read(fds[0], buf, 2), 2);
    UnwatchDescriptor(fds[0]);
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(PeekMessage(&more, window, kMsgUser + 120, kMsgUser + 120, false));
    EXPECT_FALSE(WatchDescriptor(-1, window, kMsgUser + 120));
    close(fds[0]);
    close(fds[1]);
}

// Mouse input: buttons, double clicks (the class asks for them), moves coalesced, the wheel.
TEST_F(Windows, MouseMessagesCarryClientPointsAndButtonState) {
    QWidget* client = qt::FindWindow(window)->client;
    got.clear();
    QTest::mousePress(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
    QTest::mouseMove(client, QPoint(30, 40));
    QTest::mouseMove(client, QPoint(31, 41));
    QTest::mousePress(client, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
    Drain();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0].message, kMsgLButtonDown);
    EXPECT_EQ(got[0].wParam, WParam(kMkLButton | kMkShift));
    EXPECT_EQ(PointX(got[0].lParam), 10);
    EXPECT_EQ(PointY(got[0].lParam), 20);
    EXPECT_EQ(got[1].message, kMsgLButtonUp);
    EXPECT_EQ(got[1].wParam, WParam(kMkShift));
    // The two moves waited in the queue together: only the last arrives.
    EXPECT_EQ(Count(kMsgMouseMove), 1);
    for (const Got& g : got)
        if (g.message == kMsgMouseMove) {
            EXPECT_EQ(PointX(g.lParam), 31);
        }
    EXPECT_EQ(got.back().message, kMsgRButtonDown);
    QTest::mouseRelease(client, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));

    // Without kClassDoubleClicks a double click is two presses.
    got.clear();
    QTest::mouseDClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    Drain();
    EXPECT_EQ(Count(kMsgLButtonDblClk), 0);
    int presses = Count(kMsgLButtonDown);
    EXPECT_GE(presses, 1);
    WindowClass cls;
    cls.name = "DoubleClickWindow";
    cls.style = kClassDoubleClicks;
    cls.procedure = RecordProc;
    RegisterWindowClass(cls);
    WindowDescription desc;
    desc.className = "DoubleClickWindow";
    Window w = CreateWindow(desc);
    ShowWindow(w, kShowNormal);
    got.clear();
    QTest::mouseDClick(qt::FindWindow(w)->client, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    Drain();
    // The same clicks: the second press of the pair comes as the double click.
    EXPECT_EQ(Count(kMsgLButtonDblClk), 1);
    EXPECT_EQ(Count(kMsgLButtonDown) + 1, presses);

    // The wheel: the delta in the high word, the point in screen pixels.
    got.clear();
    QPoint global = client->mapToGlobal(QPoint(7, 8));
    QWheelEvent wheel(QPointF(7, 8), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(client, &wheel);
    Drain();
    ASSERT_EQ(Count(kMsgMouseWheel), 1);
    EXPECT_EQ(WheelDelta(got.back().wParam), -120);
    EXPECT_EQ(LowWord(got.back().wParam), kMkControl);
    EXPECT_EQ(PointX(got.back().lParam), global.x());

    // Sideways: Qt counts a move to the right as negative, the message as positive; a
    // touchpad's pixels become the view's own move (fingers up: the view moves down).
    struct WheelCase {
        const char* name;
        QPoint pixels, angle;
        Qt::ScrollPhase phase;
        uint32_t message;
        WParam wParam;
        LParam lParam;
    };
    const WheelCase cases[] = {
        {"tilted right", {}, {-120, 0}, Qt::NoScrollPhase, kMsgMouseHWheel, WParam(120) << 16, 0},
        {"tilted left",
         {},
         {120, 0},
         Qt::NoScrollPhase,
         kMsgMouseHWheel,
         WParam(uint16_t(-120)) << 16,
         0},
        {"touchpad",
         {4, -7},
         {32, -56},
         Qt::ScrollUpdate,
         kMsgPixelScroll,
         WParam(uint32_t(MakeLParam(-4, 7))),
         0},
        {"touchpad lifted", {}, {}, Qt::ScrollEnd, kMsgPixelScroll, 0, kPixelScrollEnd},
    };
    for (const WheelCase& c : cases) {
        got.clear();
        QWheelEvent event(QPointF(7, 8), QPointF(global), c.pixels, c.angle, Qt::NoButton,
                          Qt::NoModifier, c.phase, false);
        QCoreApplication::sendEvent(client, &event);
        Drain();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].message, c.message) << c.name;
        EXPECT_EQ(got[0].wParam, c.wParam) << c.name;
        if (c.message == kMsgPixelScroll) {
            EXPECT_EQ(got[0].lParam, c.lParam) << c.name;
        }
    }
    DestroyWindow(w);
}

TEST_F(Windows, DroppedFilesArriveByName) {
    WindowDescription desc;
    desc.className = "RecordWindow";
    desc.exStyle = kExStyleAcceptFiles;
    Window w = CreateWindow(desc);
    QWidget* client = qt::FindWindow(w)->client;
    EXPECT_TRUE(client->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/two words.txt"),
                  QUrl("https://example.org/not-a-file")});
    QDropEvent drop(QPointF(12, 13), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    got.clear();
    QDragEnterEvent enter(QPoint(12, 13), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QCoreApplication::sendEvent(client, &drop);
    Drain();
    ASSERT_EQ(Count(kMsgDropFiles), 1);
    Drop d = Drop(got.back().wParam);
    ASSERT_EQ(DropFileCount(d), 2u);
    char name[300];
    EXPECT_EQ(DropFileName(d, 0, name, sizeof name), 12u);
    EXPECT_STREQ(name, "/tmp/one.txt");
    EXPECT_EQ(DropFileName(d, 1, name, 8), 18u); // bounded, terminated
    EXPECT_STREQ(name, "/tmp/tw");
    EXPECT_EQ(DropFileName(d, 2, name, sizeof name), 0u);
    EXPECT_EQ(DropPoint(d).x, 12);
    FinishDrop(d);
    EXPECT_EQ(DropFileCount(d), 0u);
    DestroyWindow(w);
}

// The keyboard ways into the menus: a clean Alt tap opens the bar, an Alt chord or a click with
// Alt held does not, and Alt with a menu's letter opens that menu.
TEST_F(Windows, AltTapsAndMnemonicsOpenTheMenuBar) {
    Menu bar = CreateMenu();
    Menu file = CreatePopupMenu();
    AppendMenu(file, kMenuString, 201, "&Open");
    AppendMenu(bar, kMenuPopup, uintptr_t(file), "&File");
    ASSERT_TRUE(SetMenu(window, bar));
    qt::WindowRec* rec = qt::FindWindow(window);
    QWidget* client = rec->client;
    auto send = [client](bool press, int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(client, &e);
    };
    // A chord: Alt+X, then Alt released. The menu bar stays closed.
    send(true, Qt::Key_Alt, Qt::AltModifier, {});
    send(true, Qt::Key_X, Qt::AltModifier, "x");
    send(false, Qt::Key_X, Qt::AltModifier, "x");
    send(false, Qt::Key_Alt, Qt::NoModifier, {});
    Drain();
    EXPECT_EQ(rec->menuBar->activeAction(), nullptr);
    // A click while Alt is held (Alt+click selects a column) leaves the tap unclean too.
    send(true, Qt::Key_Alt, Qt::AltModifier, {});
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(5, 5), client->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::AltModifier);
        QCoreApplication::sendEvent(client, &e);
    }
    send(false, Qt::Key_Alt, Qt::NoModifier, {});
    Drain();
    EXPECT_EQ(rec->menuBar->activeAction(), nullptr);
    // A clean tap opens it.
    send(true, Qt::Key_Alt, Qt::AltModifier, {});
    send(false, Qt::Key_Alt, Qt::NoModifier, {});
    Drain();
    EXPECT_NE(rec->menuBar->activeAction(), nullptr);
    rec->menuBar->setActiveAction(nullptr);
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
    // Alt+F and F1 (the keyboard's entry to the bar) open the File menu through the bar: its
    // title highlighted, its first item active, Right walks on to the next menu; Enter on the
    // first item posts its command.
    got.clear();
    Menu edit = CreatePopupMenu();
    AppendMenu(edit, kMenuString, 301, "&Undo");
    AppendMenu(bar, kMenuPopup, uintptr_t(edit), "&Edit");
    QMenu* fileMenu = qt::FindMenu(file)->popup;
    QMenu* editMenu = qt::FindMenu(edit)->popup;
    for (const char* how : {"Alt+F", "F1"}) {
        if (how[0] == 'A')
            EXPECT_EQ(DefaultWindowProc(window, kMsgSysChar, 'f', 0), 0);
        else
            DefaultWindowProc(window, kMsgSysCommand, kScKeyMenu, 0);
        ASSERT_TRUE(Until([&] { return fileMenu->isVisible(); })) << how;
        EXPECT_EQ(rec->menuBar->activeAction(), fileMenu->menuAction()) << how;
        ASSERT_NE(fileMenu->activeAction(), nullptr) << how;
        EXPECT_EQ(fileMenu->activeAction()->text(), "&Open") << how;
        QTest::keyClick(fileMenu, Qt::Key_Right);
        ASSERT_TRUE(Until([&] { return editMenu->isVisible(); })) << how;
        EXPECT_EQ(rec->menuBar->activeAction(), editMenu->menuAction()) << how;
        QTest::keyClick(editMenu, Qt::Key_Left);
        ASSERT_TRUE(Until([&] { return fileMenu->isVisible(); })) << how;
        QTest::keyClick(fileMenu, Qt::Key_Return);
        ASSERT_TRUE(Until([&] { return Count(kMsgCommand) == 1; })) << how;
        EXPECT_EQ(got.back().wParam, 201u) << how;
        got.clear();
    }
    SetMenu(window, Menu::None);
    DestroyMenu(bar);
}

} // namespace
