// The thread's reporter: the free functions reach the calling thread's REPORTER, level 0
// is never passed on, and a thread without a binding gets the quiet answers.
#include "base/reporter.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using varn::REPORTER;

// Records every call as a line of text and keeps a cancel flag like a real reporter.
class RecordingReporter : public REPORTER {
  public:
    std::vector<std::string> calls;
    // Set by Cancel and by both report calls, cleared by ResetCancel. Tests may also set it
    // directly, which leaves no entry in calls.
    bool cancelled = false;
    // BeginProgress returns this same value on each call. It is not zero by default, so
    // SetProgress and EndProgress given that level are passed on.
    uint32_t nextLevel = 7;

    void Cancel() override {
        calls.push_back("Cancel");
        cancelled = true;
    }
    void ResetCancel() override {
        calls.push_back("ResetCancel");
        cancelled = false;
    }
    // Asking is recorded too, so a test must compare calls before it asks again.
    bool IsCancelled() override {
        calls.push_back("IsCancelled");
        return cancelled;
    }
    // Raises the cancel flag as well as recording, so an error leaves the reporter cancelled until
    // ResetCancel.
    void ReportError(const char* subject, const char* message) override {
        calls.push_back(std::string("ReportError ") + subject + "|" + message);
        cancelled = true;
    }
    void ReportLowMemory(const char* subject) override {
        calls.push_back(std::string("ReportLowMemory ") + subject);
        cancelled = true;
    }
    uint32_t BeginProgress(uint64_t total) override {
        calls.push_back("BeginProgress " + std::to_string(total));
        return nextLevel;
    }
    void SetProgress(uint32_t level, uint64_t done) override {
        calls.push_back("SetProgress " + std::to_string(level) + " " + std::to_string(done));
    }
    void EndProgress(uint32_t level) override {
        calls.push_back("EndProgress " + std::to_string(level));
    }
    void SuspendProgress() override { calls.push_back("SuspendProgress"); }
    void ResumeProgress() override { calls.push_back("ResumeProgress"); }
};

// Calls every free function once; answers what the answering ones said.
struct Answers {
    bool cancelled;
    uint32_t level;
};
// The order matters: the question comes after ResetCancel and before the two reports, so the
// answer is false even though a bound RecordingReporter ends up cancelled.
Answers CallEverything() {
    varn::Cancel();
    varn::ResetCancel();
    bool c = varn::IsCancelled();
    varn::ReportError("notes.txt", "Unable to open file");
    varn::ReportLowMemory("editor\\xstream 1072");
    // 2^40 does not fit in 32 bits, so a total narrowed on the way would show up in the recorded
    // text as 0 instead of 1099511627776.
    uint32_t level = varn::BeginProgress(1ull << 40);
    varn::SetProgress(level, 12);
    varn::EndProgress(level);
    varn::SuspendProgress();
    varn::ResumeProgress();
    return {c, level};
}

// Runs first, before any binding exists in the process: no slot index yet.
TEST(ReporterUnbound, QuietBeforeAnySlotExists) {
    EXPECT_EQ(varn::GetThreadReporter(), nullptr);
    Answers a = CallEverything();
    EXPECT_FALSE(a.cancelled);
    EXPECT_EQ(a.level, 0u);
}

TEST(ReporterUnbound, OtherThreadSeesNoneWhileThisOneIsBound) {
    RecordingReporter rep;
    ASSERT_TRUE(varn::SetThreadReporter(&rep));
    rep.cancelled = true;
    Answers other{};
    // Starts as a non-null pointer, so the null check below passes only if the thread really
    // stored its answer.
    REPORTER* seen = &rep;
    std::thread t([&] {
        seen = varn::GetThreadReporter();
        other = CallEverything();
    });
    // The join must come before the checks, because the thread writes seen and other without a
    // lock.
    t.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(other.cancelled);
    EXPECT_EQ(other.level, 0u);
    EXPECT_TRUE(rep.calls.empty());
    // The binding points at a local object, so it is removed before rep goes out of scope; later
    // tests run on this same thread.
    ASSERT_TRUE(varn::SetThreadReporter(nullptr));
}

TEST(ReporterBound, EachFreeFunctionReachesItsOperation) {
    RecordingReporter rep;
    ASSERT_TRUE(varn::SetThreadReporter(&rep));
    EXPECT_EQ(varn::GetThreadReporter(), &rep);
    Answers a = CallEverything();
    EXPECT_FALSE(a.cancelled); // Cancel then ResetCancel came before the question
    EXPECT_EQ(a.level, 7u);
    std::vector<std::string> expected = {"Cancel",
                                         "ResetCancel",
                                         "IsCancelled",
                                         "ReportError notes.txt|Unable to open file",
                                         "ReportLowMemory editor\\xstream 1072",
                                         "BeginProgress 1099511627776",
                                         "SetProgress 7 12",
                                         "EndProgress 7",
                                         "SuspendProgress",
                                         "ResumeProgress"};
    // Comparing the whole list checks arguments, order and the absence of extra calls. It comes
    // before the IsCancelled calls below, which would add entries.
    EXPECT_EQ(rep.calls, expected);
    // The error requested cancel; it stays until ResetCancel.
    EXPECT_TRUE(varn::IsCancelled());
    varn::ResetCancel();
    EXPECT_FALSE(varn::IsCancelled());
    ASSERT_TRUE(varn::SetThreadReporter(nullptr));
}

TEST(ReporterBound, LevelZeroIsNeverPassedOn) {
    RecordingReporter rep;
    rep.nextLevel = 0;
    ASSERT_TRUE(varn::SetThreadReporter(&rep));
    uint32_t level = varn::BeginProgress(10);
    EXPECT_EQ(level, 0u);
    varn::SetProgress(level, 5);
    varn::EndProgress(level);
    varn::SetProgress(0, 1);
    varn::EndProgress(0);
    // The reporter records whatever level it is given, so a single entry shows that the four calls
    // with level 0 were dropped before reaching it.
    EXPECT_EQ(rep.calls, std::vector<std::string>{"BeginProgress 10"});
    ASSERT_TRUE(varn::SetThreadReporter(nullptr));
}

TEST(ReporterBound, UnbindingAndRebindingReplaceTheBinding) {
    RecordingReporter first, second;
    ASSERT_TRUE(varn::SetThreadReporter(&first));
    // Binds over the first reporter without unbinding it.
    ASSERT_TRUE(varn::SetThreadReporter(&second));
    varn::Cancel();
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, std::vector<std::string>{"Cancel"});
    ASSERT_TRUE(varn::SetThreadReporter(nullptr));
    EXPECT_EQ(varn::GetThreadReporter(), nullptr);
    varn::Cancel();
    // The earlier Cancel left second.cancelled true, so false here cannot have come from that
    // reporter.
    EXPECT_FALSE(varn::IsCancelled());
    EXPECT_EQ(second.calls.size(), 1u);
}

TEST(ReporterBound, EachThreadHasItsOwnBinding) {
    RecordingReporter mine, theirs;
    ASSERT_TRUE(varn::SetThreadReporter(&mine));
    std::thread t([&] {
        ASSERT_TRUE(varn::SetThreadReporter(&theirs));
        varn::Cancel();
    });
    // After the join, theirs can be read without a lock, and the thread that was bound to it has
    // ended before it is destroyed.
    t.join();
    // Called after the other thread has bound its own reporter, so a binding shared between
    // threads would put this entry in theirs.
    varn::SuspendProgress();
    EXPECT_EQ(theirs.calls, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(mine.calls, std::vector<std::string>{"SuspendProgress"});
    ASSERT_TRUE(varn::SetThreadReporter(nullptr));
}

} // namespace
