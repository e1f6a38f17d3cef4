// The fatal-fault and ending-signal handlers over POSIX: handlers on an alternate signal stack,
// and a salvage thread that writes the salvage files under the global lock when the signal did
// not come on the lock's holder. Installed by the process entry (startup.cpp).
#include "process/startup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "base/blockstore.h"
#include "base/threads.h"

namespace varn {

// ---- Fatal faults and ending signals ----
//
// A signal handler may only do what is async-signal-safe, but writing the salvage files needs
// the global lock, which a handler cannot wait for: the thread it interrupted may be inside the
// lock's own code. So the work is done by a salvage thread of its own, in plain thread context:
// it sleeps in read() on a pipe, and a handler only writes a byte (the signal's number) into it.
// The thread blocks every signal, so a signal sent to the process is never delivered to it and
// cannot wait on itself. A dedicated thread rather than the user-interface thread's descriptor
// watch: that thread may be the one that faulted, or busy, or absent (no display), and the lock
// can be had from any thread at the points where its holder hands it on.
//
// Three cases: a fault on the thread that holds the lock salvages in the handler, as the
// documents are that thread's (nobody else is inside them); a fault on any other thread, or a
// fatal signal sent from outside, asks the salvage thread to take the lock within a short wait
// and salvage while the handler waits for its answer; an ending signal (SIGTERM, SIGHUP, SIGINT)
// asks the same and the salvage thread then ends the process with that signal.

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// How long a fault off the lock waits for the lock's holder to hand it on: a holder that keeps
// it longer is inside a change, and its documents are not to be written.
constexpr uint32_t kFaultLockWaitMs = 2000;
// An ending signal waits longer: a long command yields the lock only between its steps.
constexpr uint32_t kEndingLockWaitMs = 5000;
// The request of a process that ends through exit() (as Qt ends it when the display's
// connection breaks): salvage and answer, as for a fault.
constexpr int kExitRequest = 0;
// Above every priority the program uses, so the salvage gets the lock at the next hand-over.
constexpr int32_t kSalvagePriority = 1 << 30;

constexpr const char* kEndedBySignalText =
    "Ended by a signal: any unsaved changes were written to *.chk files beside their documents.\n";

std::atomic<FaultTextProvider> faultTextProvider{nullptr};
bool faultHandlerInstalled = false;
bool endingHandlersInstalled = false;

// Only the first fault or ending signal acts; later ones just end the process.
std::atomic<bool> salvageClaimed{false};

// The salvage thread's request pipe and its answer pipe to a waiting fault handler.
int requestPipe[2] = {-1, -1};
int answerPipe[2] = {-1, -1};
std::atomic<bool> salvageThreadRunning{false};
// The provider's text, left by the salvage thread for the fault handler waiting for it.
std::atomic<const char*> salvagedText{nullptr};

// Big enough for the provider's salvage writing, which runs on this stack after a stack
// overflow.
constexpr size_t kAltStackSize = size_t{256} * 1024;
alignas(16) char altStack[kAltStackSize];

bool IsFaultSignal(int signal) {
    for (int s : kFaultSignals)
        if (s == signal) return true;
    return false;
}

void WriteAll(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

void RestoreDefault(int signal) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
}

// Takes the global lock within the wait and keeps it (the faulted flag stops every hand-over)
// while the provider writes the salvage files; answers the provider's text, or none when the
// lock could not be had or there is no provider.
const char* SalvageUnderLock(ThreadRecord* record, uint32_t waitMs) {
    FaultTextProvider provider = faultTextProvider.load();
    if (!provider || !record || !EnterWithin(record, waitMs)) return nullptr;
    MarkFaulted();
    return provider();
}

void* SalvageThreadMain(void*) {
    ThreadRecord* record = CreateThreadRecord(kSalvagePriority);
    for (;;) {
        unsigned char request = 0;
        ssize_t n = read(requestPipe[0], &request, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        int signal = request;
        if (signal == kExitRequest || IsFaultSignal(signal)) {
            salvagedText.store(SalvageUnderLock(record, kFaultLockWaitMs));
            unsigned char done = 1;
            while (write(answerPipe[1], &done, 1) < 0 && errno == EINTR) {
            }
            continue;
        }
        if (SalvageUnderLock(record, kEndingLockWaitMs))
            WriteAll(STDERR_FILENO, kEndedBySignalText);
        // Ended as the signal would have ended it: the parent sees the signal in the status.
        // This thread blocks it, so it goes to another thread.
        RestoreDefault(signal);
        kill(getpid(), signal);
        sleep(5);
        _exit(128 + signal);
    }
}

// A child made by fork has no salvage thread (only the forking thread goes on): it starts one
// of its own when it installs the fault handler.
void ForgetSalvageThreadInChild() {
    salvageThreadRunning.store(false);
}

// Starts the salvage thread once per process; without it faults off the lock and ending
// signals salvage nothing. The lock is made real first, so the thread can queue for it.
void StartSalvageThread() {
    static bool forkWatched = false;
    if (!forkWatched)
        forkWatched = pthread_atfork(nullptr, nullptr, ForgetSalvageThreadInChild) == 0;
    if (salvageThreadRunning.load() || !MakeLockReal()) return;
    for (int* p : {requestPipe, answerPipe}) {
        if (p[0] >= 0) close(p[0]);
        if (p[1] >= 0) close(p[1]);
        p[0] = p[1] = -1;
    }
    if (pipe2(requestPipe, O_CLOEXEC) != 0) return;
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        close(requestPipe[0]);
        close(requestPipe[1]);
        requestPipe[0] = requestPipe[1] = -1;
        return;
    }
    // The thread starts with every signal blocked (a new thread inherits the mask).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, SalvageThreadMain, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    salvageThreadRunning.store(started);
}

// In a handler: hands the salvage to the salvage thread and waits for its answer; none when
// there is no such thread or it could not have the lock.
const char* SalvageOnSalvageThread(int signal) {
    if (!salvageThreadRunning.load()) return nullptr;
    unsigned char request = static_cast<unsigned char>(signal);
    if (write(requestPipe[1], &request, 1) != 1) return nullptr;
    unsigned char done = 0;
    for (;;) {
        ssize_t n = read(answerPipe[0], &done, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return nullptr;
        return salvagedText.load();
    }
}

void FaultHandler(int signal) {
    if (!salvageClaimed.exchange(true)) {
        const char* text = nullptr;
        if (CurrentThread()) {
            // The faulted flag keeps the global lock with this thread while it writes.
            MarkFaulted();
            FaultTextProvider provider = faultTextProvider.load();
            if (provider) text = provider();
        } else {
            text = SalvageOnSalvageThread(signal);
        }
        // From here no hand-over, and the reporter makes no window-system call.
        MarkFaulted();
        if (text && faultReporter) faultReporter(text);
    }
    // Let the process end with the fault: the default action, then the signal again (it is
    // delivered when this handler returns; a faulting instruction would also fault again).
    RestoreDefault(signal);
    raise(signal);
}

// Runs when the process ends through exit(). The program itself ends so only after every
// document was closed (each asked about first), with nothing left to write; a library that
// calls exit() while documents are open - Qt does when the connection to the display breaks,
// as it does when the session ends - would lose them.
void SalvageAtExit() {
    if (salvageClaimed.exchange(true)) return;
    if (CurrentThread()) {
        MarkFaulted();
        FaultTextProvider provider = faultTextProvider.load();
        if (provider) provider();
        return;
    }
    SalvageOnSalvageThread(kExitRequest);
}

void EndingHandler(int signal) {
    if (!salvageClaimed.exchange(true) && salvageThreadRunning.load()) {
        unsigned char request = static_cast<unsigned char>(signal);
        if (write(requestPipe[1], &request, 1) == 1) return;
    } else if (salvageThreadRunning.load()) {
        // A salvage is under way; it ends the process when it is done.
        return;
    }
    RestoreDefault(signal);
    raise(signal);
}

bool Ignored(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool FromTerminal() {
    return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
}

} // namespace

void InstallFaultHandler(FaultTextProvider provider) {
    faultTextProvider.store(provider);
    StartSalvageThread();
    if (faultHandlerInstalled) return;
    faultHandlerInstalled = true;
    // Keep an alternate stack the thread already has (the sanitizers set their own).
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack;
        std::memset(&stack, 0, sizeof stack);
        stack.ss_sp = altStack;
        stack.ss_size = sizeof altStack;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = FaultHandler;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i)
        sigaction(kFaultSignals[i], &action, nullptr);
}

void InstallEndingHandlers() {
    if (endingHandlersInstalled) return;
    endingHandlersInstalled = true;
    StartSalvageThread();
    if (!salvageThreadRunning.load()) return;
    std::atexit(SalvageAtExit);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = EndingHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // Started with nohup (or in the background by a shell without job control), the program
    // was asked to outlive the terminal or to ignore its interrupt key: those stay ignored.
    if (!Ignored(SIGHUP)) sigaction(SIGHUP, &action, nullptr);
    if (FromTerminal() && !Ignored(SIGINT)) sigaction(SIGINT, &action, nullptr);
}

} // namespace varn
