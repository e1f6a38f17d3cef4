// The fatal-fault handler over POSIX signals: handlers for the faults on an alternate signal
// stack write the salvage files through the provider, report the text and let the process end
// with the fault. Installed by the process entry (startup.cpp).
#include "process/startup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <signal.h>

#include "base/threads.h"

namespace varn {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<FaultTextProvider> faultTextProvider{nullptr};
bool faultHandlerInstalled = false;
// The actions that were in place before; kept, never put back.
struct sigaction previousActions[sizeof kFaultSignals / sizeof kFaultSignals[0]];

// Big enough for the provider's salvage writing, which runs on this stack after a stack
// overflow.
constexpr size_t kAltStackSize = size_t{256} * 1024;
alignas(16) char altStack[kAltStackSize];

void FaultHandler(int signal) {
    // Only the first fault is handled: the faulted flag also keeps the global lock with
    // this thread while it writes salvage files.
    if (!MarkFaulted()) {
        FaultTextProvider provider = faultTextProvider.load();
        if (provider && CurrentThread()) {
            const char* text = provider();
            if (text && faultReporter) faultReporter(text);
        }
    }
    // Let the process end with the fault: the default action, then the signal again (it is
    // delivered when this handler returns; a faulting instruction would also fault again).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

} // namespace

void InstallFaultHandler(FaultTextProvider provider) {
    faultTextProvider.store(provider);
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
        sigaction(kFaultSignals[i], &action, &previousActions[i]);
}

} // namespace varn
