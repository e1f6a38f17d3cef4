// The view's dialogs: the progress bar's fill, and with the real window layer (offscreen) the
// message dialog answered from a command thread, its queue, the notification, and the Save As
// dialog refusing a name too long; with the real program on a private X server, the Find
// dialog's letters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>

#include <string>

#include "platform/qt/qtstate.h"
#include "resources/templates.h"
#include "support/desktop.h"
#include "support/viewwindow.h"
#include "ui/dialogs.h"
#include "ui/textwindow.h"

namespace {

TEST(DialogsProgressBar, FillIsTheRoundedUpShareOfTheInside) {
    const struct {
        int64_t width;
        uint64_t total, position;
        int64_t filled;
    } cases[] = {
        {103, 11, 5, 50},   {103, 11, 0, 0},    {103, 11, 10, 100},
        {103, 0, 0, 0},     {103, 1, 0, 0},     {103, 1, 1, 101},
        {103, 11, 11, 101}, {103, 11, 99, 101}, {0, 11, 5, 0},
        {3, 11, 10, 0},     {10, 3, 1, 4},      {1003, UINT64_MAX, UINT64_MAX / 2, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varn::ProgressFill(c.width, c.total, c.position), c.filled)
            << c.width << " " << c.total << " " << c.position;
}

// ---- With the real layer (offscreen) ----

namespace ui = varn::ui;

// A question asked on a command thread of its own, as a handler would ask it.
struct Asker {
    varn::WINVIEW* view = nullptr;
    std::string title, text;
    uint32_t buttons = varn::kDefaultYes;
    bool done = false;
    int32_t answer = -1;

    static void Run(void* self) {
        auto* a = static_cast<Asker*>(self);
        a->answer =
            varn::ShowMessageRequest(a->view, a->title.c_str(), a->text.c_str(), true, a->buttons);
        a->done = true;
    }
};

class Dialogs : public varn_test::ViewWindowTest {
  protected:
    void SetUp() override { ASSERT_NE(MakeView(), nullptr); }

    ui::Window MessageWindow() { return varn::DialogWindow(view->dialogs.Message()); }
    std::string Caption(ui::Window w) {
        char text[200] = "";
        ui::GetWindowText(w, text, sizeof text);
        return text;
    }
    std::string Item(ui::Window w, int32_t id) {
        char text[400] = "";
        ui::GetDlgItemText(w, id, text, sizeof text);
        return text;
    }
    bool Shown(ui::Window w, int32_t id) { return ui::IsWindowVisible(ui::GetDlgItem(w, id)); }
    // Gives the lock away until the condition holds (or a generous limit passes).
    template <typename Check> bool Until(Check check) {
        for (int i = 0; i < 2000 && !check(); i++) {
            varn::PumpMessages(true);
            varn::Wait(2);
        }
        return check();
    }
    void Ask(Asker& asker, const char* title, const char* text, uint32_t buttons) {
        asker.view = view;
        asker.title = title;
        asker.text = text;
        asker.buttons = buttons;
        ASSERT_NE(varn::CreateLockedThread(Asker::Run, &asker), nullptr);
    }
    void Press(int32_t id) { ui::SendMessage(MessageWindow(), ui::kMsgCommand, ui::WParam(id), 0); }
};

// The Save As dialog asked for by a command thread, as the save commands ask for it, into a
// buffer of a size a real folder can outgrow.
struct SaveAsker {
    varn::WINVIEW* view = nullptr;
    char name[300] = "";
    bool done = false;
    int32_t result = -1;

    static void Run(void* self) {
        auto* a = static_cast<SaveAsker*>(self);
        a->result = a->view->QuerySaveAsFile(a->name, sizeof a->name);
        a->done = true;
    }
};

QFileDialog* ShownFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

// A name chosen in the Save As dialog that is longer than a name may be is refused with a
// message that says so (the dialog itself was shown), and nothing is saved.
TEST_F(Dialogs, ASaveAsNameTooLongIsRefusedWithAMessageThatSaysSo) {
    const std::string folder = dir / std::string(120, 'f');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string chosen = folder + "/" + std::string(200, 'n') + ".txt";
    ASSERT_GE(chosen.size(), sizeof SaveAsker::name);
    SaveAsker asker;
    asker.view = view;
    ASSERT_NE(varn::CreateLockedThread(SaveAsker::Run, &asker), nullptr);
    QFileDialog* shown = nullptr;
    ASSERT_TRUE(Until([&] { return (shown = ShownFileDialog()) != nullptr; }));
    shown->setDirectory(QString::fromStdString(folder));
    auto* edit = shown->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(chosen.substr(folder.size() + 1)));
    static_cast<QDialog*>(shown)->accept(); // the dialog's own accept checks the name
    ui::Window message = MessageWindow();
    ASSERT_TRUE(Until([&] { return ui::IsWindowVisible(message); }));
    EXPECT_EQ(Item(message, varn::kIdMessageText),
              "Save Failed.\nThe file name is too long: a name has at most " +
                  std::to_string(sizeof SaveAsker::name - 1) + " characters.");
    Press(ui::kIdOk);
    ASSERT_TRUE(Until([&] { return asker.done; }));
    EXPECT_EQ(asker.result, ui::kDialogFailed);
    EXPECT_STREQ(asker.name, "") << "never a name cut short";
}

// The About box names the build's version, the one the command line's help shows.
TEST_F(Dialogs, TheAboutBoxShowsTheProgramsVersion) {
    varn::ShowAboutBox();
    ui::Window about = ui::FindWindowByTitle("About");
    ASSERT_NE(about, ui::Window::None);
    const std::string text = Item(about, varn::kIdMessageText);
    EXPECT_NE(text.find("\nVersion " VARN_VERSION ".\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Copyright (c) The Varn authors."), std::string::npos) << text;
    EXPECT_NE(text.find("MIT licence"), std::string::npos) << text;
    ui::SendMessage(about, ui::kMsgCommand, ui::WParam(ui::kIdOk), 0);
    varn::PumpMessages(true);
    EXPECT_EQ(ui::FindWindowByTitle("About"), ui::Window::None);
}

// A text window is as large as its text: sixteen lines, the longest as wide as the help's,
// show without scrolling or wrapping; a text longer than the screen is cut to the screen and
// scrolls.
TEST_F(Dialogs, ATextWindowIsSizedToItsText) {
    std::string help;
    for (int i = 0; i < 16; i++)
        help += "line " + std::to_string(i) + (i == 3 ? std::string(70, '=') : "") + "\n";
    struct Case {
        const char* title;
        int lines;
        bool scrolls;
    };
    for (const Case& c : {Case{"Sixteen Lines", 16, false}, Case{"Too Many Lines", 400, true}}) {
        std::string text = help;
        for (int i = 16; i < c.lines; i++)
            text += "more " + std::to_string(i) + "\n";
        ASSERT_TRUE(varn::ShowTextWindow(c.title, text.c_str())) << c.title;
        ui::Window w = ui::FindWindowByTitle(c.title);
        ASSERT_NE(w, ui::Window::None) << c.title;
        QWidget* widget = nullptr;
        for (const ui::qt::ControlRec& control : ui::qt::FindWindow(w)->controls)
            if (control.id == varn::kIdMessageText) widget = control.widget;
        auto* edit = qobject_cast<QPlainTextEdit*>(widget);
        ASSERT_NE(edit, nullptr) << c.title;
        Until([&] { return edit->isVisible(); });
        for (int i = 0; i < 5; i++)
            varn::PumpMessages(true);
        EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << c.title;
        EXPECT_EQ(edit->verticalScrollBar()->maximum() > 0, c.scrolls) << c.title;
        EXPECT_EQ(edit->document()->lineCount(), edit->document()->blockCount())
            << c.title << ": no line wraps";
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QWidget* top = ui::qt::FindWindow(w)->top;
        EXPECT_LE(top->height(), screen.height()) << c.title;
        // The OK button stays below the text.
        const QWidget* ok = nullptr;
        for (const ui::qt::ControlRec& control : ui::qt::FindWindow(w)->controls)
            if (control.id == ui::kIdCancel) ok = control.widget;
        ASSERT_NE(ok, nullptr);
        EXPECT_GE(ok->y(), edit->geometry().bottom()) << c.title;
        EXPECT_LE(ok->geometry().bottom(), top->height()) << c.title;
        ui::SendMessage(w, ui::kMsgCommand, ui::WParam(ui::kIdOk), 0);
        varn::PumpMessages(true);
    }
}

TEST_F(Dialogs, AQuestionFromACommandThreadWaitsForItsAnswer) {
    Asker asker;
    Ask(asker, "Save Changes?", "Save contents of \"a\" before exit?", varn::kDefaultNo);
    ui::Window dialog = MessageWindow();
    ASSERT_TRUE(Until([&] { return ui::IsWindowVisible(dialog); }));
    EXPECT_EQ(Caption(dialog), "Save Changes?");
    EXPECT_EQ(Item(dialog, varn::kIdMessageText), "Save contents of \"a\" before exit?");
    EXPECT_TRUE(Shown(dialog, ui::kIdYes));
    EXPECT_TRUE(Shown(dialog, ui::kIdNo));
    EXPECT_TRUE(Shown(dialog, ui::kIdCancel));
    EXPECT_FALSE(Shown(dialog, ui::kIdOk));
    EXPECT_FALSE(asker.done);
    Press(ui::kIdNo);
    ASSERT_TRUE(Until([&] { return asker.done; }));
    EXPECT_EQ(asker.answer, varn::kAnswerNo);
    EXPECT_FALSE(ui::IsWindowVisible(dialog));
}

TEST_F(Dialogs, ClosingTheMessageDialogAnswersCancel) {
    Asker asker;
    Ask(asker, "", "Go on?", varn::kDefaultYes);
    ui::Window dialog = MessageWindow();
    ASSERT_TRUE(Until([&] { return ui::IsWindowVisible(dialog); }));
    EXPECT_EQ(Caption(dialog), "Varn") << "an empty title is the program's";
    ui::SendMessage(dialog, ui::kMsgClose, 0, 0);
    ASSERT_TRUE(Until([&] { return asker.done; }));
    EXPECT_EQ(asker.answer, varn::kAnswerCancel);
}

TEST_F(Dialogs, QuestionsQueueBehindAMessageAndAreShownInTurn) {
    EXPECT_EQ(varn::ShowMessageRequest(view, "First", "a message", false, varn::kDefaultYes),
              varn::kAnswerYes);
    ui::Window dialog = MessageWindow();
    EXPECT_TRUE(ui::IsWindowVisible(dialog));
    EXPECT_TRUE(Shown(dialog, ui::kIdOk));
    EXPECT_FALSE(Shown(dialog, ui::kIdYes));
    auto* messages = static_cast<varn::WINVIEW_MESSAGEDIALOG*>(view->dialogs.Message());
    const auto queued = [&] {
        int n = 0;
        for (varn::MessageRequest* r = messages->queue; r; r = r->next)
            n++;
        return n;
    };
    Asker one, two;
    Ask(one, "One", "first question", varn::kDefaultYes);
    ASSERT_TRUE(Until([&] { return queued() == 2; }));
    Ask(two, "Two", "second question", varn::kDefaultYes);
    ASSERT_TRUE(Until([&] { return queued() == 3 && !varn::HasPendingWork(); }));
    EXPECT_EQ(Caption(dialog), "First");
    Press(ui::kIdOk);
    EXPECT_EQ(Caption(dialog), "One");
    Press(ui::kIdYes);
    ASSERT_TRUE(Until([&] { return one.done; }));
    EXPECT_EQ(one.answer, varn::kAnswerYes);
    EXPECT_FALSE(two.done);
    EXPECT_EQ(Caption(dialog), "Two");
    Press(ui::kIdNo);
    ASSERT_TRUE(Until([&] { return two.done; }));
    EXPECT_EQ(two.answer, varn::kAnswerNo);
    EXPECT_FALSE(ui::IsWindowVisible(dialog));
}

// No command thread stays blocked on a question of a view that closes.
TEST_F(Dialogs, ClosingTheViewAnswersAWaitingQuestionWithCancel) {
    Asker asker;
    Ask(asker, "Q", "still there?", varn::kDefaultYes);
    ASSERT_TRUE(Until([&] { return ui::IsWindowVisible(MessageWindow()); }));
    view->Close();
    ASSERT_TRUE(Until([&] { return asker.done && view->destroyed; }));
    EXPECT_EQ(asker.answer, varn::kAnswerCancel);
    EXPECT_EQ(view->dialogs.Message(), nullptr);
}

TEST_F(Dialogs, TheNotificationShowsAndHidesAfterItsTimes) {
    auto* notify = static_cast<varn::WINVIEW_NOTIFYDIALOG*>(view->dialogs.Notify());
    ASSERT_NE(notify, nullptr);
    varn::ShowNotificationText(view, "Press F1 for the menu");
    ASSERT_TRUE(ui::IsWindowVisible(notify->window));
    EXPECT_EQ(Item(notify->window, varn::kIdMessageText), "Press F1 for the menu");
    // A key before the dismissal time leaves it; after it, hides it.
    notify->dismissTime = ui::TickCount() + 100000;
    varn::DismissNotification(view);
    EXPECT_TRUE(ui::IsWindowVisible(notify->window));
    notify->dismissTime = ui::TickCount() - 1;
    varn::DismissNotification(view);
    EXPECT_FALSE(ui::IsWindowVisible(notify->window));
    // Shown again, it hides by itself once its time has passed.
    varn::ShowNotificationText(view, "again");
    EXPECT_TRUE(ui::IsWindowVisible(notify->window));
    notify->OnTimer();
    EXPECT_TRUE(ui::IsWindowVisible(notify->window));
    notify->hideTime = ui::TickCount() - 1;
    notify->OnTimer();
    EXPECT_FALSE(ui::IsWindowVisible(notify->window));
}

TEST_F(Dialogs, TheProgressDialogAppearsLateShowsThePendingCountAndCancels) {
    auto* progress = static_cast<varn::PROGRESSDIALOG*>(view->dialogs.Progress());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(view->reporter.progressUI, progress);
    progress->ShowProgress(false, 3, 10, 5);
    EXPECT_FALSE(ui::IsWindowVisible(progress->window)) << "not before its delay";
    progress->appearTime = ui::TickCount() - 1;
    progress->Refresh();
    EXPECT_TRUE(ui::IsWindowVisible(progress->window));
    EXPECT_EQ(Item(progress->window, varn::kIdPendingCount), "3");
    progress->ShowProgress(false, 0, 10, 9);
    EXPECT_EQ(Item(progress->window, varn::kIdPendingCount), "0");
    ui::SendMessage(progress->window, ui::kMsgCommand, ui::kIdCancel, 0);
    EXPECT_TRUE(view->reporter.IsCancelled());
    progress->ShowProgress(true, 0, 0, 0);
    EXPECT_FALSE(ui::IsWindowVisible(progress->window));
}

// ---- The real program (a private X server, xdotool) ----

class FindDialogEndToEnd : public varn_test::ProgramTest {};

// After Alt+W ticks Whole words the next word typed goes into the field where the focus was;
// none of its letters presses a button ("a" is Replace All's letter), Alt+P types nothing, and
// Replace All runs when asked, with what was typed.
TEST_F(FindDialogEndToEnd, AWordTypedAfterAnAltLetterIsTextAndPressesNoButton) {
    ASSERT_TRUE(varn_test::WriteWholeFile(home_ / "doc.txt", "bar bar rebar bar\n"));
    varn_test::Program* p = Start({"doc.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("1,1 ");
    p->Keys("ctrl+f");
    ASSERT_FALSE(p->WaitForOtherWindow("Find").empty()) << p->Log();
    p->Type("bar");
    p->Keys("Tab");
    p->Type("x");
    p->Keys("alt+w");
    p->Type("bar");
    p->Keys("alt+p");
    // Nothing ran: the document is as it was and the dialog is still open.
    ASSERT_TRUE(varn_test::WaitUntil([&] { return !p->OtherWindow("Find").empty(); }, 5));
    EXPECT_EQ(p->Title().find('*'), std::string::npos) << p->Title();
    p->Keys("alt+a");
    p->WaitForNoOtherWindow("Find");
    EXPECT_NE(p->WaitForTitle("*").find('*'), std::string::npos);
    p->Focus();
    p->Keys("ctrl+s");
    p->WaitForTitleWithout("*");
    varn_test::WaitUntil([&] { return File("doc.txt") != "bar bar rebar bar\n"; }, 30);
    EXPECT_EQ(File("doc.txt"), "xbar xbar rebar xbar\n") << "whole words, the typed replacement";
}

} // namespace
