// The thread library: one global lock that a thread must hold to run program code, handed
// over by priority only at known points (blocking calls, Wait, Yield, thread end), plus
// wake counts, locked threads, thread-local slots, the faulted flag and instanceCount.
// Everything that runs program code on more than one thread goes through it. Also the work
// queue of the user-interface bridge (RunOnUIThread); the window side of the bridge (the master
// window and its loop, the dialog registry) is in uibridge.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace varn {

// The four characters "THRD" as a little-endian 32-bit tag.
inline constexpr uint32_t kThreadTag = 'T' | ('H' << 8) | ('R' << 16) | (uint32_t('D') << 24);

// The per-thread mutex, wake event and hand-over condition; defined in threads.cpp.
struct ThreadSync;

// One per thread that takes part in the lock. The main thread's is static; a locked
// thread's lives on its own stack while it runs.
struct ThreadRecord {
    uint32_t tag;       // kThreadTag while the thread lives, 0 after it ended
    int32_t wakeCount;  // incremented by Wait, decremented by Wake; guarded by sync
    int32_t priority;   // lock priority; 0 for new threads
    uint32_t threadId;  // the kernel's thread id
    ThreadSync* sync;   // guards the wake count, carries wake-ups and hand-overs
    ThreadRecord* next; // the next record in the lock's waiting queue
};

// The main thread's record: the holder of the lock at start.
ThreadRecord* MainThreadRecord();

// Takes the lock for the record; may block. Waiters queue behind every waiter of equal
// or higher priority.
void Enter(ThreadRecord* record);

// Hands the lock to the next waiter in the queue (or to nobody).
void Leave();

// The calling thread's record when it holds the lock, else none. Until the first locked
// thread is created, the holder's record is answered without checking the thread.
ThreadRecord* CurrentThread();

// Around blocking calls: hands the lock on and answers the caller's record (none when the
// caller does not hold the lock, or once the faulted flag is set, in which case the lock
// stays where it is). ReenterAfterBlocking takes the lock back when given a record.
ThreadRecord* LeaveForBlocking();
void ReenterAfterBlocking(ThreadRecord* record);

// Sleeps with the lock released until woken, then takes the lock back. The timed form
// answers whether it was woken; a wait that times out undoes its count.
void Wait();
bool Wait(uint32_t timeoutMs);

// Wakes the thread of the record, or makes its next Wait return at once.
void Wake(ThreadRecord* record);

// Sets the calling thread's lock priority, then yields; answers the old priority.
int32_t SetPriority(int32_t priority);

// Hands the lock to the next waiter if, and only if, its priority is strictly higher,
// then queues for it again. Answers whether it handed the lock over. Does nothing before
// the first locked thread exists or after the faulted flag is set.
bool Yield();

// Starts a thread that runs function(argument) while holding the lock, and answers its
// record (valid while that thread runs), or none when it could not be started. The caller
// must hold the lock; it gets it back after the new thread has taken the lock once and
// then given it up.
ThreadRecord* CreateLockedThread(void (*function)(void*), void* argument);

// Makes the lock real before any locked thread exists, so that a thread of another kind (the
// one that writes salvage files on a signal) can queue for it. Called by the holder; answers
// false when nobody holds the lock. CreateLockedThread does it on its first call.
bool MakeLockReal();

// A record for a thread that CreateLockedThread did not start (it has a sync of its own and
// the calling thread's id); none when no memory can be had.
ThreadRecord* CreateThreadRecord(int32_t priority);
// Frees such a record; its thread must neither hold nor wait for the lock.
void DestroyThreadRecord(ThreadRecord* record);

// Enter with a limit: queues the record (its sync must be its own) and answers whether the lock
// was had within timeoutMs; on false the record is out of the queue again. Answers false at once
// while the lock is not real.
bool EnterWithin(ThreadRecord* record, uint32_t timeoutMs);

// Number of threads taking part in the lock (1 at start).
int32_t LockedThreadCount();

// Number of threads queued for the lock behind its holder; for diagnostics and tests.
uint32_t LockWaiterCount();

// Thread-local slots. TlsAllocIndex answers a process-wide index, never 0; 0 means that
// none could be had. A slot's value starts as none on every thread.
uint32_t TlsAllocIndex();
void* TlsGetValue(uint32_t index);
bool TlsSetValue(uint32_t index, void* value);

// The faulted flag, set by the fatal-fault handler. From then on the lock is no longer
// handed over by LeaveForBlocking or Yield, so the faulting thread keeps it while it writes
// salvage files. MarkFaulted answers whether the flag was already set.
bool MarkFaulted();
bool IsFaulted();

// Things that keep the master process alive: each running command line, each view, each
// modeless dialog, each slave-dialog thread. Raise/Lower answer the new count.
extern std::atomic<int32_t> instanceCount;
int32_t RaiseInstanceCount();
int32_t LowerInstanceCount();

// ---- The work queue of the user-interface thread ----

// The user-interface thread's record: set once by the start-up (the main thread's record);
// none before.
ThreadRecord* UIThread();
void SetUIThread(ThreadRecord* record);

// Runs function(argument) on the user-interface thread. Called there (or before a
// user-interface thread exists), it runs at once and answers true; from another thread it
// queues a work item and answers true, or false when no work item can be had. A caller that
// must see the work done then calls Wait(), and the function ends with Wake on the caller's
// record (which the caller put in argument). The caller must hold the global lock.
bool RunOnUIThread(void (*function)(void* argument), void* argument);
// Runs the queued work items in order (a function may queue more); user-interface thread only.
// Answers whether any ran.
bool RunPendingWork();
bool HasPendingWork();

// Set by the user-interface thread while it waits for messages; a work item queued into an
// empty queue meanwhile calls the wake-up hook (which posts the master window's wake message).
void SetUIWaiting(bool waiting);
void SetUIWakeHook(void (*wake)());

// Set once the master has begun to end: hand-offs are refused from then on.
bool IsShuttingDown();
void MarkShuttingDown();

} // namespace varn
