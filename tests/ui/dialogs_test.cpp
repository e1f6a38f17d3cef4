// The view's dialogs: the progress bar's fill, and with the real window layer (offscreen) the
// message dialog answered from a command thread, its queue, and the notification.
#include <gtest/gtest.h>

#include <string>

#include "resources/templates.h"
#include "support/viewwindow.h"
#include "ui/dialogs.h"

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

} // namespace
