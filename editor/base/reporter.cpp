// The thread's reporter: one process-wide thread-local slot holds each thread's REPORTER.
// Owns the slot index; the free functions are called by every long operation.
#include "base/reporter.h"

#include <atomic>

#include "base/threads.h"

namespace varn {

namespace {

// 0 until the first SetThreadReporter allocates it; allocated once and never freed.
std::atomic<uint32_t> reporterSlot{0};

REPORTER* Bound() {
    uint32_t slot = reporterSlot.load(std::memory_order_acquire);
    if (slot == 0) return nullptr;
    return static_cast<REPORTER*>(TlsGetValue(slot));
}

} // namespace

bool SetThreadReporter(REPORTER* reporter) {
    uint32_t slot = reporterSlot.load(std::memory_order_acquire);
    if (slot == 0) {
        uint32_t fresh = TlsAllocIndex();
        if (fresh == 0) return false;
        // Two threads may race for the first binding; the loser's index stays unused.
        if (reporterSlot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel))
            slot = fresh;
    }
    return TlsSetValue(slot, reporter);
}

REPORTER* GetThreadReporter() {
    return Bound();
}

void Cancel() {
    if (REPORTER* r = Bound()) r->Cancel();
}

void ResetCancel() {
    if (REPORTER* r = Bound()) r->ResetCancel();
}

bool IsCancelled() {
    REPORTER* r = Bound();
    return r ? r->IsCancelled() : false;
}

void ReportError(const char* subject, const char* message) {
    if (REPORTER* r = Bound()) r->ReportError(subject, message);
}

void ReportLowMemory(const char* subject) {
    if (REPORTER* r = Bound()) r->ReportLowMemory(subject);
}

uint32_t BeginProgress(uint64_t total) {
    REPORTER* r = Bound();
    return r ? r->BeginProgress(total) : 0;
}

void SetProgress(uint32_t level, uint64_t done) {
    if (level == 0) return;
    if (REPORTER* r = Bound()) r->SetProgress(level, done);
}

void EndProgress(uint32_t level) {
    if (level == 0) return;
    if (REPORTER* r = Bound()) r->EndProgress(level);
}

void SuspendProgress() {
    if (REPORTER* r = Bound()) r->SuspendProgress();
}

void ResumeProgress() {
    if (REPORTER* r = Bound()) r->ResumeProgress();
}

} // namespace varn
