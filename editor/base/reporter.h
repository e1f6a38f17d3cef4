// The reporter: how code deep below a command reports progress, notices a cancel and
// reports errors without being handed anything. Owns the interface and the per-thread
// binding; every long operation calls the free functions, the command thread binds its
// view's PROGRESSCONTROL with SetThreadReporter.
#pragma once

#include <cstdint>

namespace varn {

// Not reference counted: the owner (the view) keeps it alive longer than any thread that
// has it bound. The operations stand in slot order; slot 10 has no name and no caller.
class REPORTER {
  public:
    // Requests that the running command stop.
    virtual void Cancel() = 0;
    // Clears the cancel request and the record that an error was reported.
    virtual void ResetCancel() = 0;
    // Whether a cancel was requested; also true after an error was reported.
    virtual bool IsCancelled() = 0;
    // Reports a failure once. It also requests cancel, so the caller stops. The subject
    // is a file name, or for internal failures a source location like "editor\xstream 1072".
    virtual void ReportError(const char* subject, const char* message) = 0;
    // ReportError with "Unable to complete operation due to low memory."
    virtual void ReportLowMemory(const char* subject) = 0;
    // Opens a nesting level of progress; levels count from 1, 0 means none.
    virtual uint32_t BeginProgress(uint64_t total) = 0;
    // May hand the global lock to a waiting user-interface thread.
    virtual void SetProgress(uint32_t level, uint64_t done) = 0;
    virtual void EndProgress(uint32_t level) = 0;
    // Keeps the progress display quiet; nests.
    virtual void SuspendProgress() = 0;
    // Undoes one SuspendProgress.
    virtual void ResumeProgress() = 0;
    // Slot 10: answers false.
    virtual bool Reserved() { return false; }

  protected:
    // Never destroyed through this interface: the owner destroys its own object.
    ~REPORTER() = default;
};

// The text ReportLowMemory reports.
inline constexpr const char* kLowMemoryMessage = "Unable to complete operation due to low memory.";

// Each applies to the calling thread's reporter. Without one bound, IsCancelled answers
// false, BeginProgress answers 0 and the others do nothing. SetProgress and EndProgress
// do nothing for level 0 even when a reporter is bound.
void Cancel();
void ResetCancel();
bool IsCancelled();
void ReportError(const char* subject, const char* message);
void ReportLowMemory(const char* subject);
uint32_t BeginProgress(uint64_t total);
void SetProgress(uint32_t level, uint64_t done);
void EndProgress(uint32_t level);
void SuspendProgress();
void ResumeProgress();

// Binds the reporter (or none) to the calling thread; the binding lasts until the same
// thread replaces it. Allocates the process's thread-local slot on first use and answers
// false when none can be had.
bool SetThreadReporter(REPORTER* reporter);

// The calling thread's reporter, or none.
REPORTER* GetThreadReporter();

// A reporter that stands in for the thread's own while it lives: bound on construction, the
// one before bound again on destruction, and everything handed on to that one (or dropped
// when there is none). A stand-in overrides only what it changes.
class ForwardingReporter : public REPORTER {
  public:
    ForwardingReporter() : outer_(GetThreadReporter()) { SetThreadReporter(this); }
    ~ForwardingReporter() { SetThreadReporter(outer_); }
    ForwardingReporter(const ForwardingReporter&) = delete;
    ForwardingReporter& operator=(const ForwardingReporter&) = delete;

    void Cancel() override {
        if (outer_) outer_->Cancel();
    }
    void ResetCancel() override {
        if (outer_) outer_->ResetCancel();
    }
    bool IsCancelled() override { return outer_ && outer_->IsCancelled(); }
    void ReportError(const char* subject, const char* message) override {
        if (outer_) outer_->ReportError(subject, message);
    }
    void ReportLowMemory(const char* subject) override {
        if (outer_) outer_->ReportLowMemory(subject);
    }
    uint32_t BeginProgress(uint64_t total) override {
        return outer_ ? outer_->BeginProgress(total) : 0;
    }
    void SetProgress(uint32_t level, uint64_t done) override {
        if (outer_) outer_->SetProgress(level, done);
    }
    void EndProgress(uint32_t level) override {
        if (outer_) outer_->EndProgress(level);
    }
    void SuspendProgress() override {
        if (outer_) outer_->SuspendProgress();
    }
    void ResumeProgress() override {
        if (outer_) outer_->ResumeProgress();
    }

  private:
    REPORTER* outer_;
};

} // namespace varn
