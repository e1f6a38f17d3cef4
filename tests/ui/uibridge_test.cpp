// The user-interface bridge over the real window layer (offscreen): work posted from a
// command thread runs on the user-interface thread while the poster waits, work posted on the
// user-interface thread runs at once, the master loop ends when instanceCount reaches 0, a
// message posted while the loop waits wakes it, windows are destroyed from any thread, and
// modeless dialogs count while they live.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/threads.h"
#include "resources/templates.h"
#include "support/uilayer.h"
#include "ui/uibridge.h"

namespace {

using namespace varn;

class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(varn_test::StartUiLayer("uibridge_test"))
            << "no display platform (QT_QPA_PLATFORM=offscreen)";
        // As the start-up does: the user-interface thread goes first when it waits for the lock.
        SetPriority(100);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

std::thread::id UiThreadId() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

TEST(Bridge, WorkPostedOnTheUIThreadRunsAtOnce) {
    UiThreadId();
    struct Item {
        bool ran = false;
        std::thread::id on;
    } item;
    ASSERT_TRUE(RunOnUIThread(
        [](void* p) {
            auto* i = static_cast<Item*>(p);
            i->ran = true;
            i->on = std::this_thread::get_id();
        },
        &item));
    EXPECT_TRUE(item.ran);
    EXPECT_EQ(item.on, std::this_thread::get_id());
    EXPECT_FALSE(HasPendingWork());
}

// A command thread asks the user-interface thread for work and waits for it to be done.
struct Request {
    ThreadRecord* caller = nullptr;
    std::thread::id ranOn;
    bool done = false;
};

struct PosterResult {
    bool queued = false;
    bool doneWhenWoken = false;
    std::thread::id ranOn;
};
PosterResult posterResult;

void DoWork(void* p) {
    auto* r = static_cast<Request*>(p);
    r->ranOn = std::this_thread::get_id();
    r->done = true;
    Wake(r->caller);
}

void Poster(void*) {
    Request request;
    request.caller = CurrentThread();
    posterResult.queued = RunOnUIThread(DoWork, &request);
    if (posterResult.queued) Wait();
    posterResult.doneWhenWoken = request.done;
    posterResult.ranOn = request.ranOn;
    LowerInstanceCount(); // lets the master loop end
}

TEST(Bridge, WorkFromACommandThreadRunsOnTheUIThreadWhileThePosterWaits) {
    RaiseInstanceCount();
    ASSERT_NE(CreateLockedThread(Poster, nullptr), nullptr);
    RunMasterLoop(nullptr, nullptr);
    EXPECT_EQ(instanceCount.load(), 0);
    EXPECT_TRUE(posterResult.queued);
    EXPECT_TRUE(posterResult.doneWhenWoken);
    EXPECT_EQ(posterResult.ranOn, UiThreadId());
}

// A message posted while the loop waits: the poster runs only once the user-interface thread
// has given the lock up to wait (it yields to it first).
constexpr uint32_t kTestMessage = ui::kMsgUser + 110;
std::atomic<int> handledWith{0};

ui::LResult TestMessage(ui::WParam wParam, ui::LParam) {
    handledWith = int(wParam);
    LowerInstanceCount();
    return 0;
}

void LatePoster(void*) {
    Yield(); // the user-interface thread, priority 100, goes on into its wait
    ui::PostMessage(MasterWindow(), kTestMessage, 7, 0);
}

TEST(Bridge, APostedMessageWakesTheWaitingLoopAndItEndsAtZero) {
    ASSERT_TRUE(SetMasterMessageHandler(kTestMessage, TestMessage));
    handledWith = 0;
    RaiseInstanceCount();
    ASSERT_NE(CreateLockedThread(LatePoster, nullptr), nullptr);
    RunMasterLoop(nullptr, nullptr);
    EXPECT_EQ(handledWith.load(), 7);
    EXPECT_EQ(instanceCount.load(), 0);
    EXPECT_TRUE(SetMasterMessageHandler(kTestMessage, nullptr));
}

TEST(Bridge, MessagesFromAPlainThreadReachTheMasterWindow) {
    ASSERT_TRUE(SetMasterMessageHandler(kTestMessage, TestMessage));
    handledWith = 0;
    RaiseInstanceCount();
    std::thread poster([] { ui::PostMessage(MasterWindow(), kTestMessage, 9, 0); });
    RunMasterLoop(nullptr, nullptr);
    poster.join();
    EXPECT_EQ(handledWith.load(), 9);
    EXPECT_TRUE(SetMasterMessageHandler(kTestMessage, nullptr));
}

TEST(Bridge, MasterHandlersRefuseTakenAndLowNumbers) {
    EXPECT_FALSE(SetMasterMessageHandler(ui::kMsgWake, TestMessage));
    ASSERT_TRUE(SetMasterMessageHandler(kTestMessage + 1, TestMessage));
    EXPECT_FALSE(SetMasterMessageHandler(kTestMessage + 1, TestMessage));
    EXPECT_TRUE(SetMasterMessageHandler(kTestMessage + 1, nullptr));
}

// Destroying a window from a command thread.
std::atomic<int> destroyedCount{0};

ui::LResult CountingProc(ui::Window w, uint32_t m, ui::WParam wp, ui::LParam lp) {
    if (m == ui::kMsgDestroy) ++destroyedCount;
    return ui::DefaultWindowProc(w, m, wp, lp);
}

ui::Window toDestroy = ui::Window::None;

void Destroyer(void*) {
    DestroyWindowFromAnyThread(toDestroy);
    LowerInstanceCount();
}

TEST(Bridge, DestroyWindowFromACommandThread) {
    ui::WindowClass cls;
    cls.name = "BridgeTestWindow";
    cls.procedure = CountingProc;
    ui::RegisterWindowClass(cls);
    ui::WindowDescription desc;
    desc.className = "BridgeTestWindow";
    toDestroy = ui::CreateWindow(desc);
    ASSERT_NE(toDestroy, ui::Window::None);
    destroyedCount = 0;
    RaiseInstanceCount();
    ASSERT_NE(CreateLockedThread(Destroyer, nullptr), nullptr);
    RunMasterLoop(nullptr, nullptr);
    EXPECT_EQ(destroyedCount.load(), 1);
    EXPECT_FALSE(ui::IsWindow(toDestroy));
}

intptr_t ForgettingProc(ui::Window dialog, uint32_t message, ui::WParam, ui::LParam lp) {
    if (message == ui::kMsgInitDialog && lp) ui::DestroyWindow(dialog); // fails at once
    if (message == ui::kMsgDestroy) ForgetDialog(dialog);
    return message == ui::kMsgInitDialog ? 1 : 0;
}

TEST(Bridge, ModelessDialogsCountWhileTheyLive) {
    int32_t before = instanceCount.load();
    ui::Window dialog =
        CreateModelessDialog(ui::Window::None, kTemplateTextWindow, ForgettingProc, nullptr);
    ASSERT_NE(dialog, ui::Window::None);
    EXPECT_EQ(instanceCount.load(), before + 1);
    EXPECT_EQ(ModelessDialogCount(), 1u);
    ui::DestroyWindow(dialog);
    EXPECT_EQ(instanceCount.load(), before);
    EXPECT_EQ(ModelessDialogCount(), 0u);
    // One that goes during its own initialisation leaves nothing behind.
    static int marker;
    EXPECT_EQ(CreateModelessDialog(ui::Window::None, kTemplateTextWindow, ForgettingProc, &marker),
              ui::Window::None);
    EXPECT_EQ(instanceCount.load(), before);
    EXPECT_EQ(ModelessDialogCount(), 0u);
    // An unknown template makes no dialog and counts nothing.
    EXPECT_EQ(CreateModelessDialog(ui::Window::None, 999, ForgettingProc, nullptr),
              ui::Window::None);
    EXPECT_EQ(instanceCount.load(), before);
}

} // namespace
