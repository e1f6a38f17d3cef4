// The fatal-fault handler over Win32: the unhandled-exception filter (and the C runtime's
// SIGABRT, which abort raises without an exception) writes the salvage files through the
// provider, reports the text and lets the process end with the fault. Installed by the
// process entry (startup.cpp).
#include "process/startup.h"

#include <atomic>
#include <csignal>

#include "base/threads.h"

#include <windows.h>
#undef Yield // winbase.h's empty macro would hide the lock's Yield

namespace varn {

namespace {

std::atomic<FaultTextProvider> faultTextProvider{nullptr};
bool faultHandlerInstalled = false;

// Enough for the provider's salvage writing once a stack overflow has used the guard page.
constexpr ULONG kFaultStackGuarantee = 64 * 1024;

void ReportFault() {
    // Only the first fault is handled: the faulted flag also keeps the global lock with this
    // thread while it writes salvage files.
    if (MarkFaulted()) return;
    FaultTextProvider provider = faultTextProvider.load();
    if (provider && CurrentThread()) {
        const char* text = provider();
        if (text && faultReporter) faultReporter(text);
    }
}

LONG WINAPI FaultFilter(EXCEPTION_POINTERS*) {
    ReportFault();
    // The system's own ending of a faulted process follows (the fault's exit status).
    return EXCEPTION_CONTINUE_SEARCH;
}

void AbortHandler(int signal) {
    ReportFault();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallFaultHandler(FaultTextProvider provider) {
    faultTextProvider.store(provider);
    if (faultHandlerInstalled) return;
    faultHandlerInstalled = true;
    ULONG guarantee = kFaultStackGuarantee;
    (void)SetThreadStackGuarantee(&guarantee);
    // No error dialog of the system's own: the program shows its message itself.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(FaultFilter);
    std::signal(SIGABRT, AbortHandler);
}

void InstallEndingHandlers() {
    // A program without a console gets no console signals: the desktop session's end reaches it
    // as WM_QUERYENDSESSION and WM_ENDSESSION at its windows (the window layer's session query),
    // and a program ended from outside with TerminateProcess is given no chance to salvage.
}

} // namespace varn
