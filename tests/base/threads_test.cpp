// The thread library: the lock's hand-over order by priority, Yield, wake counts,
// CurrentThread on and off the lock, and a stress run with no lost update.
//
// The library's state is process-wide and the first CreateLockedThread switches it from
// the single-threaded start to the real lock for good, so the single-threaded suite must
// stay first in this file. Threads are ordered by Wait/Wake handshakes and by watching the
// lock's queue length, never by sleeping.
#include "base/threads.h"

#include <algorithm>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using varn::ThreadRecord;

// Makes pending wake-ups of the calling thread's record (a negative count) used up, so a
// test starts with a wake count of 0.
void DrainWakeCount() {
    ThreadRecord* me = varn::CurrentThread();
    while (me->wakeCount < 0)
        varn::Wait();
}

// ---- Before any locked thread exists ----

TEST(ThreadsSingle, MainRecordHoldsTheLockFromTheStart) {
    ThreadRecord* main = varn::MainThreadRecord();
    EXPECT_EQ(main->tag, varn::kThreadTag);
    EXPECT_EQ(main->priority, 0);
    EXPECT_EQ(varn::CurrentThread(), main);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_EQ(varn::LockWaiterCount(), 0u);
    // Without a second locked thread the holder is answered without checking the thread.
    ThreadRecord* seen = nullptr;
    std::thread([&] { seen = varn::CurrentThread(); }).join();
    EXPECT_EQ(seen, main);
}

TEST(ThreadsSingle, LeaveForBlockingAndBackWithoutSynchronisation) {
    ThreadRecord* main = varn::MainThreadRecord();
    ThreadRecord* r = varn::LeaveForBlocking();
    EXPECT_EQ(r, main);
    EXPECT_EQ(varn::CurrentThread(), nullptr);
    EXPECT_EQ(varn::LeaveForBlocking(), nullptr); // not holding: nothing to hand on
    varn::ReenterAfterBlocking(nullptr);
    EXPECT_EQ(varn::CurrentThread(), nullptr);
    varn::ReenterAfterBlocking(r);
    EXPECT_EQ(varn::CurrentThread(), main);
}

TEST(ThreadsSingle, YieldAndSetPriorityNeverHandOver) {
    EXPECT_FALSE(varn::Yield());
    EXPECT_EQ(varn::SetPriority(100), 0);
    EXPECT_EQ(varn::MainThreadRecord()->priority, 100);
    EXPECT_EQ(varn::SetPriority(0), 100);
    EXPECT_EQ(varn::CurrentThread(), varn::MainThreadRecord());
}

TEST(ThreadsSingle, WakeCountsWithOneThread) {
    DrainWakeCount();
    ThreadRecord* main = varn::MainThreadRecord();
    varn::Wake(main);
    varn::Wake(main);
    EXPECT_EQ(main->wakeCount, -2);
    varn::Wait();                   // returns at once
    EXPECT_TRUE(varn::Wait(60000)); // returns at once, woken
    EXPECT_FALSE(varn::Wait(1));    // nothing left: times out
    EXPECT_EQ(main->wakeCount, 0);  // and undid its increment
    EXPECT_EQ(varn::CurrentThread(), main);
}

TEST(ThreadsSingle, ThreadLocalSlots) {
    uint32_t a = varn::TlsAllocIndex();
    uint32_t b = varn::TlsAllocIndex();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    int x = 0, y = 0;
    EXPECT_EQ(varn::TlsGetValue(a), nullptr);
    EXPECT_TRUE(varn::TlsSetValue(a, &x));
    EXPECT_TRUE(varn::TlsSetValue(b, &y));
    void* other = &x;
    std::thread([&] {
        other = varn::TlsGetValue(a);
        varn::TlsSetValue(a, &y);
    }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(varn::TlsGetValue(a), &x);
    EXPECT_EQ(varn::TlsGetValue(b), &y);
    EXPECT_EQ(varn::TlsGetValue(0), nullptr);
    EXPECT_FALSE(varn::TlsSetValue(0, &x));
}

// ---- With locked threads ----

// A locked thread running a test body; finished is set and the main thread woken when the
// body returns. Everything here is touched under the lock.
struct Worker {
    std::function<void(Worker&)> body;
    ThreadRecord* record = nullptr;
    bool finished = false;
};

void WorkerMain(void* arg) {
    auto* w = static_cast<Worker*>(arg);
    w->record = varn::CurrentThread();
    w->body(*w);
    w->finished = true;
    varn::Wake(varn::MainThreadRecord());
}

std::unique_ptr<Worker> Start(std::function<void(Worker&)> body) {
    auto w = std::make_unique<Worker>();
    w->body = std::move(body);
    ThreadRecord* r = varn::CreateLockedThread(WorkerMain, w.get());
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(r, w->record);
    return w;
}

void JoinAll(const std::vector<std::unique_ptr<Worker>>& workers) {
    for (;;) {
        bool all = true;
        for (auto& w : workers)
            all = all && w->finished;
        if (all) break;
        varn::Wait();
    }
}

// Spins, holding the lock, until that many threads are queued for it.
void AwaitWaiters(uint32_t n) {
    while (varn::LockWaiterCount() < n)
        std::this_thread::yield();
}

TEST(ThreadsLocked, NewThreadRunsUnderTheLockAndEnds) {
    ThreadRecord* main = varn::CurrentThread();
    ASSERT_EQ(main, varn::MainThreadRecord());
    bool ran = false;
    ThreadRecord* inside = nullptr;
    int32_t countInside = 0;
    uint32_t idInside = 0;
    std::vector<std::unique_ptr<Worker>> ws;
    ws.push_back(Start([&](Worker& w) {
        ran = true;
        inside = varn::CurrentThread();
        countInside = varn::LockedThreadCount();
        idInside = inside->threadId;
        EXPECT_EQ(inside->tag, varn::kThreadTag);
        EXPECT_EQ(inside->priority, 0);
    }));
    JoinAll(ws);
    EXPECT_TRUE(ran);
    EXPECT_EQ(inside, ws[0]->record);
    EXPECT_EQ(countInside, 2);
    EXPECT_NE(idInside, 0u);
    EXPECT_NE(idInside, main->threadId);
    EXPECT_EQ(main->threadId, static_cast<uint32_t>(gettid()));
    EXPECT_EQ(varn::CurrentThread(), main);
    // The finished thread counted itself out before it gave up the lock.
    EXPECT_EQ(varn::LockedThreadCount(), 1);
}

TEST(ThreadsLocked, CurrentThreadIsNoneOffTheLock) {
    ThreadRecord* main = varn::MainThreadRecord();
    ThreadRecord* seen = main;
    std::thread([&] { seen = varn::CurrentThread(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(varn::CurrentThread(), main);
    ThreadRecord* r = varn::LeaveForBlocking();
    EXPECT_EQ(r, main);
    EXPECT_EQ(varn::CurrentThread(), nullptr);
    varn::ReenterAfterBlocking(r);
    EXPECT_EQ(varn::CurrentThread(), main);
}

struct OrderCase {
    const char* name;
    std::vector<int32_t> priorities; // of the waiters, in order of arrival
};

class LockOrder : public ::testing::TestWithParam<OrderCase> {};

// Waiters queue one after the other behind the holder; the holder then lets go, and the
// order in which they get the lock is recorded.
TEST_P(LockOrder, ByPriorityThenArrival) {
    const OrderCase& c = GetParam();
    // Below every waiter, so that no waiter's SetPriority hands the lock back here early.
    int32_t old = varn::SetPriority(-100);
    std::vector<int> order;
    std::vector<std::unique_ptr<Worker>> ws;
    for (size_t i = 0; i < c.priorities.size(); ++i) {
        int32_t p = c.priorities[i];
        ws.push_back(Start([&order, i, p](Worker&) {
            varn::SetPriority(p);
            varn::Wait(); // parked until the main thread queues it
            order.push_back(static_cast<int>(i));
        }));
    }
    for (size_t i = 0; i < ws.size(); ++i) {
        varn::Wake(ws[i]->record);
        AwaitWaiters(static_cast<uint32_t>(i + 1));
    }
    JoinAll(ws);
    std::vector<int> expected(c.priorities.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int>(i);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return c.priorities[a] > c.priorities[b]; });
    EXPECT_EQ(order, expected);
    varn::SetPriority(old);
}

INSTANTIATE_TEST_SUITE_P(Threads, LockOrder,
                         ::testing::Values(OrderCase{"EqualInArrivalOrder", {0, 0, 0, 0}},
                                           OrderCase{"HigherFirst", {0, 5}},
                                           OrderCase{"Mixed", {0, 5, 5, 10, 0, 10, 3}},
                                           OrderCase{"NegativeLast", {-1, 0, -1, 2}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return info.param.name;
                         });

TEST(ThreadsLocked, YieldHandsOverOnlyToStrictlyHigherPriority) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Worker>> ws;
    uint32_t queuedBehindHigher = 0;
    auto park = [&](int32_t priority, const char* name) {
        ws.push_back(Start([&log, &queuedBehindHigher, priority, name](Worker&) {
            varn::SetPriority(priority);
            varn::Wait();
            if (priority == 7) queuedBehindHigher = varn::LockWaiterCount();
            log.push_back(name);
        }));
    };
    park(0, "lower");
    park(3, "equal");
    park(7, "higher");
    int32_t old = varn::SetPriority(3);
    // Neither a lower nor an equal-priority waiter is given the lock.
    varn::Wake(ws[0]->record);
    AwaitWaiters(1);
    EXPECT_FALSE(varn::Yield());
    varn::Wake(ws[1]->record);
    AwaitWaiters(2);
    EXPECT_FALSE(varn::Yield());
    EXPECT_TRUE(log.empty());
    // A higher-priority waiter is, and runs before Yield returns. Queued again, this
    // thread goes behind the equal-priority waiter that came first, but ahead of the lower.
    varn::Wake(ws[2]->record);
    AwaitWaiters(3);
    EXPECT_TRUE(varn::Yield());
    // The yielding thread was queued again as it handed over, before the new holder ran.
    EXPECT_EQ(queuedBehindHigher, 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"higher", "equal"}));
    EXPECT_EQ(varn::CurrentThread(), varn::MainThreadRecord());
    varn::SetPriority(old);
    JoinAll(ws);
    EXPECT_EQ(log, (std::vector<std::string>{"higher", "equal", "lower"}));
}

TEST(ThreadsLocked, SetPriorityYieldsToAWaiterNowHigher) {
    bool ran = false;
    std::vector<std::unique_ptr<Worker>> ws;
    ws.push_back(Start([&](Worker&) {
        varn::SetPriority(1);
        varn::Wait();
        ran = true;
    }));
    varn::Wake(ws[0]->record);
    AwaitWaiters(1);
    EXPECT_EQ(varn::SetPriority(5), 0); // still higher than the waiter: keeps the lock
    EXPECT_FALSE(ran);
    EXPECT_EQ(varn::SetPriority(0), 5); // now lower: the waiter runs first
    EXPECT_TRUE(ran);
    JoinAll(ws);
}

TEST(ThreadsLocked, WakeBeforeWaitAndTimedWaits) {
    DrainWakeCount();
    ThreadRecord* main = varn::MainThreadRecord();
    // Wakes that come first are counted; each makes one Wait return at once.
    varn::Wake(main);
    varn::Wake(main);
    varn::Wait();
    EXPECT_TRUE(varn::Wait(60000));
    // A timed wait with nothing pending times out and undoes its increment, so the next
    // Wake is again held for the next Wait.
    EXPECT_FALSE(varn::Wait(1));
    EXPECT_EQ(main->wakeCount, 0);
    varn::Wake(main);
    EXPECT_TRUE(varn::Wait(60000));
    EXPECT_EQ(main->wakeCount, 0);
    EXPECT_EQ(varn::CurrentThread(), main);
}

TEST(ThreadsLocked, TimedWaitWokenByAnotherThread) {
    DrainWakeCount();
    std::vector<std::unique_ptr<Worker>> ws;
    bool wokeIt = false;
    ws.push_back(Start([&](Worker&) {
        varn::Wait();
        wokeIt = true;
        varn::Wake(varn::MainThreadRecord());
        varn::Wait();
    }));
    varn::Wake(ws[0]->record);
    // The worker can only run while this thread waits; it wakes us well before the limit.
    EXPECT_TRUE(varn::Wait(600000));
    EXPECT_TRUE(wokeIt);
    EXPECT_FALSE(ws[0]->finished);
    varn::Wake(ws[0]->record);
    JoinAll(ws);
}

TEST(ThreadsLocked, LeaveForBlockingLetsOthersRun) {
    std::promise<void> ranWhileBlocked;
    std::future<void> done = ranWhileBlocked.get_future();
    std::vector<std::unique_ptr<Worker>> ws;
    ws.push_back(Start([&](Worker&) {
        varn::Wait();
        ranWhileBlocked.set_value();
    }));
    varn::Wake(ws[0]->record);
    AwaitWaiters(1);
    // A blocking call that can only return once the waiter has had the lock.
    ThreadRecord* r = varn::LeaveForBlocking();
    ASSERT_EQ(r, varn::MainThreadRecord());
    done.wait();
    varn::ReenterAfterBlocking(r);
    EXPECT_EQ(varn::CurrentThread(), r);
    JoinAll(ws);
}

// Several threads update shared data without any lock of their own, handing the global
// lock around in every way it can be handed; no update may be lost.
TEST(ThreadsLocked, StressNoLostUpdate) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 1500;
    uint64_t counter = 0;
    std::vector<int> trail;
    std::vector<std::unique_ptr<Worker>> ws;
    for (int t = 0; t < kThreads; ++t) {
        ws.push_back(Start([&, t](Worker&) {
            for (int i = 0; i < kRounds; ++i) {
                uint64_t v = counter;
                trail.push_back(t);
                counter = v + 1;
                switch ((i + t) % 4) {
                case 0:
                    varn::ReenterAfterBlocking(varn::LeaveForBlocking());
                    break;
                case 1:
                    varn::Yield();
                    break;
                case 2:
                    varn::SetPriority((i / 4 + t) % 3);
                    break;
                default:
                    varn::Wait(0);
                    break;
                }
            }
        }));
    }
    // Let the workers fight for the lock among themselves and with this thread.
    JoinAll(ws);
    EXPECT_EQ(counter, uint64_t(kThreads) * kRounds);
    EXPECT_EQ(trail.size(), size_t(kThreads) * kRounds);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
}

// The faulted flag is permanent, so it is checked in a child process of its own.
// A thread the library did not start may queue for the lock with a limit: it gives up (and
// leaves the queue) while the holder keeps the lock, and has it when the holder hands it on.
TEST(ThreadsLocked, EnterWithinWaitsBoundedAndLeavesTheQueueOnTimeOut) {
    ASSERT_TRUE(varn::MakeLockReal());
    ThreadRecord* me = varn::CurrentThread();
    ASSERT_NE(me, nullptr);
    std::promise<bool> timedOut;
    bool handedOver = false;
    std::thread outsider([&] {
        ThreadRecord* record = varn::CreateThreadRecord(1000);
        if (!record) {
            timedOut.set_value(false);
            return;
        }
        bool got = varn::EnterWithin(record, 50);
        timedOut.set_value(!got && varn::CurrentThread() == nullptr);
        bool gotLater = varn::EnterWithin(record, 60000);
        handedOver = gotLater && varn::CurrentThread() == record;
        if (gotLater) varn::Leave();
        varn::DestroyThreadRecord(record);
    });
    EXPECT_TRUE(timedOut.get_future().get());
    // The second wait is queued behind this thread, the first one is gone from the queue.
    while (varn::LockWaiterCount() == 0)
        std::this_thread::yield();
    EXPECT_EQ(varn::LockWaiterCount(), 1u);
    ThreadRecord* back = varn::LeaveForBlocking();
    EXPECT_EQ(back, me);
    outsider.join();
    varn::ReenterAfterBlocking(back);
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(varn::CurrentThread(), me);
}

TEST(ThreadsFaulted, LockStaysWithTheFaultingThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            bool ran = false;
            auto w = Start([&](Worker&) {
                varn::SetPriority(9);
                varn::Wait();
                ran = true;
            });
            varn::Wake(w->record);
            AwaitWaiters(1);
            if (varn::IsFaulted()) failures |= 1;
            if (varn::MarkFaulted()) failures |= 2;
            if (!varn::MarkFaulted()) failures |= 4;
            if (varn::LeaveForBlocking() != nullptr) failures |= 8;
            if (varn::CurrentThread() != varn::MainThreadRecord()) failures |= 16;
            if (varn::Yield()) failures |= 32;
            if (ran) failures |= 64;
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

// ---- The user-interface thread's work queue ----

namespace {

int wakeCalls = 0;
void CountWake() {
    ++wakeCalls;
}

struct Item {
    std::vector<int>* order;
    int n;
};

void AddItem(void* p) {
    auto* i = static_cast<Item*>(p);
    i->order->push_back(i->n);
}

TEST(ThreadsLocked, WorkQueuedForTheUIThreadWakesItOnlyWhenItWaits) {
    varn::SetUIThread(varn::MainThreadRecord());
    varn::SetUIWakeHook(CountWake);
    wakeCalls = 0;
    std::vector<int> order;
    Item items[4];
    for (int n = 0; n < 4; ++n)
        items[n] = Item{&order, n};
    // While the user-interface thread waits, only the first item of an empty queue wakes it.
    varn::SetUIWaiting(true);
    auto w = Start([&](Worker&) {
        EXPECT_TRUE(varn::RunOnUIThread(AddItem, &items[0]));
        EXPECT_TRUE(varn::RunOnUIThread(AddItem, &items[1]));
        EXPECT_EQ(wakeCalls, 1);
        EXPECT_TRUE(order.empty()) << "queued, not run, off the user-interface thread";
    });
    while (!w->finished)
        varn::Wait();
    varn::SetUIWaiting(false);
    EXPECT_TRUE(varn::HasPendingWork());
    EXPECT_TRUE(varn::RunPendingWork());
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // While it is busy nothing is posted; on the user-interface thread work runs at once.
    auto busy = Start([&](Worker&) { EXPECT_TRUE(varn::RunOnUIThread(AddItem, &items[2])); });
    while (!busy->finished)
        varn::Wait();
    EXPECT_EQ(wakeCalls, 1);
    EXPECT_TRUE(varn::RunOnUIThread(AddItem, &items[3]));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
    EXPECT_TRUE(varn::RunPendingWork());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_FALSE(varn::RunPendingWork());
    varn::SetUIWakeHook(nullptr);
    varn::SetUIThread(nullptr);
}

} // namespace
