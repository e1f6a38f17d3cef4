// Helpers shared by the test suites: reading a whole stream into a string and inserting a
// string into one, a reporter that records progress and can cancel after a given number of
// progress reports, and a seeded generator of text with many line feeds.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "storage/stream.h"

namespace varn_test {

inline std::string Contents(varn::STREAM* s) {
    std::string out(s->GetLength(), '\0');
    if (!out.empty()) s->Read(0, out.data(), out.size());
    return out;
}

inline bool Insert(varn::STREAM* s, uint64_t position, const std::string& text) {
    return s->Insert(position, text.data(), text.size());
}

// Records what it is told; cancels once cancelAfter progress reports have arrived (0: never).
class RecordingReporter : public varn::REPORTER {
  public:
    void Cancel() override { cancelled = true; }
    void ResetCancel() override { cancelled = false; }
    bool IsCancelled() override { return cancelled; }
    void ReportError(const char* subject, const char* message) override {
        errors.push_back(std::string(subject) + ": " + message);
        cancelled = true;
    }
    void ReportLowMemory(const char* subject) override {
        ReportError(subject, varn::kLowMemoryMessage);
    }
    uint32_t BeginProgress(uint64_t total) override {
        totals.push_back(total);
        return ++depth;
    }
    void SetProgress(uint32_t level, uint64_t done) override {
        progress.push_back(done);
        if (cancelAfter && progress.size() >= cancelAfter) cancelled = true;
    }
    void EndProgress(uint32_t level) override {
        ++ends;
        --depth;
    }
    void SuspendProgress() override {}
    void ResumeProgress() override {}

    bool cancelled = false;
    size_t cancelAfter = 0;
    uint32_t depth = 0;
    int ends = 0;
    std::vector<uint64_t> totals;
    std::vector<uint64_t> progress;
    std::vector<std::string> errors;
};

// Binds a reporter to the calling thread for the length of a scope.
class BoundReporter {
  public:
    explicit BoundReporter(varn::REPORTER* r) { varn::SetThreadReporter(r); }
    ~BoundReporter() { varn::SetThreadReporter(nullptr); }
    BoundReporter(const BoundReporter&) = delete;
    BoundReporter& operator=(const BoundReporter&) = delete;
};

// n bytes of letters with about one line feed in eight.
inline std::string RandomText(std::mt19937_64& rng, size_t n) {
    std::string s(n, 'a');
    for (auto& c : s) {
        uint64_t v = rng();
        c = (v & 7) == 0 ? '\n' : char('a' + (v >> 8) % 26);
    }
    return s;
}

} // namespace varn_test
