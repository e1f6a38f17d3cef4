// The global lock, wake counts and locked threads over std::thread, std::mutex and
// std::condition_variable. Owns the lock state (holder, waiting queue, queue mutex), the
// thread-local slots, the faulted flag and instanceCount, and the user-interface thread's work
// queue.
#include "base/threads.h"

#include "base/blockstore.h"
#include "base/threads_platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace varn {

// The record's own mutex guards its wake count and the wake event (a manual-reset flag
// with its condition). The hand-over condition is waited on with the queue mutex: a
// thread waiting in Enter sleeps until it is the holder, so a stray wake-up of the event
// can never be mistaken for a hand-over.
struct ThreadSync {
    std::mutex mutex;
    std::condition_variable wakeCondition;
    bool eventSet = true;
    std::condition_variable handOver;
};

std::atomic<int32_t> instanceCount{0};

namespace {

ThreadSync mainSync;
ThreadRecord mainRecord{kThreadTag, 0, 0, 0, &mainSync, nullptr};

// The holder heads the waiting queue; the chain of next links runs from it. Written under
// the queue mutex once that exists; read without it only by CurrentThread, which compares
// the pointer and never follows it.
std::atomic<ThreadRecord*> holder{&mainRecord};

// Set by the first CreateLockedThread, from then on the lock is real. Only the thread that
// holds the lock creates threads, so every thread that reads it was started after it was
// set (thread start orders the accesses).
std::mutex queueMutexStorage;
std::mutex* queueMutex = nullptr;

std::atomic<int32_t> lockedThreads{1};
std::atomic<bool> faulted{false};

// The record the calling thread last entered the lock with.
thread_local ThreadRecord* self = nullptr;

// The calling thread's own record: before the lock is real the holder is the only thread.
ThreadRecord* Self() {
    return queueMutex ? self : holder.load(std::memory_order_relaxed);
}

constexpr uint32_t kTlsSlots = 64;
std::atomic<uint32_t> nextTlsIndex{1};
thread_local void* tlsValues[kTlsSlots];

struct StartBlock {
    void (*function)(void*);
    void* argument;
    ThreadRecord* creator;
    ThreadSync* sync;
    ThreadRecord* record;
};

void ThreadMain(StartBlock* block) {
    FaultStack faultStack;
    ThreadRecord record{kThreadTag, 0, 0, KernelThreadId(), block->sync, nullptr};
    Enter(&record);
    lockedThreads.fetch_add(1, std::memory_order_relaxed);
    // The block lives on the creator's stack and is gone once the creator runs again.
    void (*function)(void*) = block->function;
    void* argument = block->argument;
    ThreadRecord* creator = block->creator;
    block->record = &record;
    Wake(creator);
    function(argument);
    lockedThreads.fetch_sub(1, std::memory_order_relaxed);
    // The sync goes while the lock is still held: nobody can wake this record then, and
    // Leave signals only the successor's sync. Freed after Leave, it could outlive the
    // return of a creator that joins this thread and counts its memory.
    record.tag = 0;
    delete record.sync;
    record.sync = nullptr;
    Leave();
}

} // namespace

ThreadRecord* MainThreadRecord() {
    return &mainRecord;
}

namespace {

// Links record into the waiting queue behind the last waiter of equal or higher priority
// (higher priority goes first, equal priorities keep their order of arrival; the holder
// stays at the head) and sleeps until it is the holder. Called with the queue mutex held
// while another thread holds the lock.
void QueueAndWait(std::unique_lock<std::mutex>& lock, ThreadRecord* record) {
    ThreadRecord* p = holder.load(std::memory_order_relaxed);
    while (p->next && p->next->priority >= record->priority)
        p = p->next;
    record->next = p->next;
    p->next = record;
    record->sync->handOver.wait(
        lock, [record] { return holder.load(std::memory_order_relaxed) == record; });
}

} // namespace

void Enter(ThreadRecord* record) {
    if (!queueMutex) {
        holder.store(record, std::memory_order_relaxed);
        self = record;
        return;
    }
    std::unique_lock<std::mutex> lock(*queueMutex);
    if (holder.load(std::memory_order_relaxed))
        QueueAndWait(lock, record);
    else
        holder.store(record, std::memory_order_relaxed);
    self = record;
}

void Leave() {
    if (!queueMutex) {
        holder.store(nullptr, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(*queueMutex);
    ThreadRecord* old = holder.load(std::memory_order_relaxed);
    if (!old) return;
    ThreadRecord* successor = old->next;
    old->next = nullptr;
    holder.store(successor, std::memory_order_relaxed);
    // Signalled under the queue mutex: once it is released the successor may run to its
    // end and free its sync.
    if (successor) successor->sync->handOver.notify_one();
}

ThreadRecord* CurrentThread() {
    ThreadRecord* head = holder.load(std::memory_order_relaxed);
    if (!queueMutex) return head;
    return head && head == self ? head : nullptr;
}

ThreadRecord* LeaveForBlocking() {
    if (faulted.load(std::memory_order_relaxed)) return nullptr;
    ThreadRecord* record = CurrentThread();
    if (record) Leave();
    return record;
}

void ReenterAfterBlocking(ThreadRecord* record) {
    if (record) Enter(record);
}

namespace {

// Answers whether the wait ended by a wake (always true without a time-out).
bool WaitImpl(bool timed, uint32_t timeoutMs) {
    ThreadRecord* record = Self();
    if (!record) return false;
    ThreadSync* sync = record->sync;
    {
        std::lock_guard<std::mutex> lock(sync->mutex);
        if (++record->wakeCount == 1) sync->eventSet = false;
    }
    // Only the holder hands the lock on; a caller that does not hold it just sleeps.
    bool held = CurrentThread() == record;
    if (held) Leave();
    bool woken;
    {
        std::unique_lock<std::mutex> lock(sync->mutex);
        auto isSet = [sync] { return sync->eventSet; };
        if (timed) {
            woken = sync->wakeCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet);
        } else {
            sync->wakeCondition.wait(lock, isSet);
            woken = true;
        }
    }
    if (held) Enter(record);
    if (!woken) Wake(record);
    return woken;
}

} // namespace

void Wait() {
    WaitImpl(false, 0);
}

bool Wait(uint32_t timeoutMs) {
    return WaitImpl(true, timeoutMs);
}

void Wake(ThreadRecord* record) {
    if (!record) return;
    ThreadSync* sync = record->sync;
    std::lock_guard<std::mutex> lock(sync->mutex);
    if (record->wakeCount-- == 1) {
        sync->eventSet = true;
        sync->wakeCondition.notify_all();
    }
}

int32_t SetPriority(int32_t priority) {
    ThreadRecord* record = Self();
    if (!record) return 0;
    int32_t old = record->priority;
    record->priority = priority;
    Yield();
    return old;
}

bool Yield() {
    if (faulted.load(std::memory_order_relaxed) || !queueMutex) return false;
    ThreadRecord* record = self;
    bool handed = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(*queueMutex);
        if (!record || holder.load(std::memory_order_relaxed) != record) return handed;
        ThreadRecord* successor = record->next;
        if (!successor || successor->priority <= record->priority) return handed;
        record->next = nullptr;
        holder.store(successor, std::memory_order_relaxed);
        successor->sync->handOver.notify_one();
        // Queued again before the queue mutex is let go: were it released first, the
        // successor could finish and hand the lock to a waiter of lower priority before
        // this thread had its place in the queue.
        QueueAndWait(lock, record);
        handed = true;
    }
}

bool MakeLockReal() {
    if (queueMutex) return true;
    // Platform thread priorities are left alone: an unprivileged Linux process may not raise
    // them.
    ThreadRecord* first = holder.load(std::memory_order_relaxed);
    if (!first) return false;
    Leave();
    first->threadId = KernelThreadId();
    queueMutex = &queueMutexStorage;
    Enter(first);
    return true;
}

ThreadRecord* CreateThreadRecord(int32_t priority) {
    ThreadSync* sync = new (std::nothrow) ThreadSync;
    if (!sync) return nullptr;
    ThreadRecord* record =
        new (std::nothrow) ThreadRecord{kThreadTag, 0, priority, KernelThreadId(), sync, nullptr};
    if (!record) delete sync;
    return record;
}

void DestroyThreadRecord(ThreadRecord* record) {
    if (!record) return;
    delete record->sync;
    delete record;
}

bool EnterWithin(ThreadRecord* record, uint32_t timeoutMs) {
    if (!record || !queueMutex) return false;
    std::unique_lock<std::mutex> lock(*queueMutex, std::defer_lock);
    // The queue mutex is held only for a few instructions; one that stays taken belongs to a
    // thread that stopped inside Enter or Leave (a fault there), and waiting on would not end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!holder.load(std::memory_order_relaxed)) {
        holder.store(record, std::memory_order_relaxed);
        self = record;
        return true;
    }
    ThreadRecord* p = holder.load(std::memory_order_relaxed);
    while (p->next && p->next->priority >= record->priority)
        p = p->next;
    record->next = p->next;
    p->next = record;
    bool got = record->sync->handOver.wait_until(
        lock, end, [record] { return holder.load(std::memory_order_relaxed) == record; });
    if (!got) {
        // Out of the queue again: the holder must never hand the lock to a thread that left.
        for (ThreadRecord* q = holder.load(std::memory_order_relaxed); q; q = q->next) {
            if (q->next == record) {
                q->next = record->next;
                break;
            }
        }
        record->next = nullptr;
        return false;
    }
    self = record;
    return true;
}

ThreadRecord* CreateLockedThread(void (*function)(void*), void* argument) {
    // The first locked thread makes the lock real.
    if (!queueMutex && !MakeLockReal()) return nullptr;
    ThreadRecord* creator = CurrentThread();
    if (!creator) return nullptr;
    ThreadSync* sync = new (std::nothrow) ThreadSync;
    if (!sync) return nullptr;
    StartBlock block{function, argument, creator, sync, nullptr};
    try {
        std::thread(ThreadMain, &block).detach();
    } catch (const std::system_error&) {
        delete sync;
        return nullptr;
    }
    // The new thread wakes us once it holds the lock. A wake-up the caller had pending
    // from before would end the first Wait early, while the start block on this stack
    // is still in use: keep waiting, then give the early wake-ups back.
    int32_t early = 0;
    for (;;) {
        Wait();
        if (block.record) break;
        ++early;
    }
    while (early-- > 0)
        Wake(creator);
    return block.record;
}

int32_t LockedThreadCount() {
    return lockedThreads.load(std::memory_order_relaxed);
}

uint32_t LockWaiterCount() {
    if (!queueMutex) return 0;
    std::lock_guard<std::mutex> lock(*queueMutex);
    uint32_t count = 0;
    ThreadRecord* head = holder.load(std::memory_order_relaxed);
    for (ThreadRecord* p = head ? head->next : nullptr; p; p = p->next)
        ++count;
    return count;
}

uint32_t TlsAllocIndex() {
    uint32_t index = nextTlsIndex.load(std::memory_order_relaxed);
    do {
        if (index >= kTlsSlots) return 0;
    } while (!nextTlsIndex.compare_exchange_weak(index, index + 1, std::memory_order_relaxed));
    return index;
}

void* TlsGetValue(uint32_t index) {
    if (index == 0 || index >= kTlsSlots) return nullptr;
    return tlsValues[index];
}

bool TlsSetValue(uint32_t index, void* value) {
    if (index == 0 || index >= kTlsSlots) return false;
    tlsValues[index] = value;
    return true;
}

bool MarkFaulted() {
    return faulted.exchange(true);
}

bool IsFaulted() {
    return faulted.load(std::memory_order_relaxed);
}

int32_t RaiseInstanceCount() {
    return instanceCount.fetch_add(1) + 1;
}

namespace {
void (*uiWake)() = nullptr;
}

int32_t LowerInstanceCount() {
    int32_t count = instanceCount.fetch_sub(1) - 1;
    // The master loop waits for messages while anything lives: it must look again now.
    if (count == 0 && uiWake) uiWake();
    return count;
}

// ---- The work queue of the user-interface thread ----
// Everything here is touched only by threads that hold the global lock, which orders it.

namespace {

struct QueuedCall {
    QueuedCall* next;
    void (*function)(void*);
    void* argument;
};

ThreadRecord* uiThread = nullptr;
MEMPOOL* callPool = nullptr;
QueuedCall* workHead = nullptr;
QueuedCall* workTail = nullptr;
bool uiWaiting = false;
bool shuttingDown = false;

} // namespace

ThreadRecord* UIThread() {
    return uiThread;
}

void SetUIThread(ThreadRecord* record) {
    uiThread = record;
}

bool RunOnUIThread(void (*function)(void* argument), void* argument) {
    if (!function) return false;
    if (!uiThread || CurrentThread() == uiThread) {
        function(argument);
        return true;
    }
    if (!callPool) callPool = CreateMemPool(sizeof(QueuedCall), 10);
    QueuedCall* call = callPool ? static_cast<QueuedCall*>(callPool->Allocate()) : nullptr;
    if (!call) return false;
    call->next = nullptr;
    call->function = function;
    call->argument = argument;
    // Only the first item needs a wake-up: the loop runs the whole queue when it wakes.
    if (!workHead && uiWaiting && uiWake) uiWake();
    if (workTail)
        workTail->next = call;
    else
        workHead = call;
    workTail = call;
    return true;
}

bool RunPendingWork() {
    bool ran = false;
    while (workHead) {
        QueuedCall* call = workHead;
        workHead = call->next;
        if (!workHead) workTail = nullptr;
        void (*function)(void*) = call->function;
        void* argument = call->argument;
        callPool->Free(call);
        function(argument);
        ran = true;
    }
    return ran;
}

bool HasPendingWork() {
    return workHead != nullptr;
}

void SetUIWaiting(bool waiting) {
    uiWaiting = waiting;
}

void SetUIWakeHook(void (*wake)()) {
    uiWake = wake;
}

bool IsShuttingDown() {
    return shuttingDown;
}

void MarkShuttingDown() {
    shuttingDown = true;
}

} // namespace varn
