// The command control through its real queue and command thread: a user's editing session
// with the quick macro ending in a save, cancel of long commands, closing the view while a
// command runs or waits, the queue's argument limits, the reporter's levels and reports, the
// Find dialog's commands, the sticky selection rule, mouse clicks, the search settings, the
// selection corners and typing runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "commands/macro.h"
#include "support/commands.h"
#include "text/clipbrdw.h"

namespace varn_test {
namespace {

using varn::_COMMANDCONTROL;
using varn::CommandArgs;
using varn::TEXTSTREAM;

// Puts a recorder in place of some commands' handlers for the length of a test, so a test
// sees exactly which commands ran with which argument texts, in order.
class Probe {
  public:
    explicit Probe(std::initializer_list<const char*> names) {
        calls().clear();
        args().clear();
        for (const char* name : names) {
            auto* record = const_cast<varn::CommandRecord*>(varn::FindCommand(name));
            EXPECT_NE(record, nullptr) << name;
            if (!record) continue;
            saved_.push_back({record, record->handler});
            record->handler = &Record;
        }
    }
    ~Probe() {
        for (auto& s : saved_)
            s.record->handler = s.handler;
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // "Name arg1|arg2|..." per call.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }
    // The argument texts of each call.
    static std::vector<std::vector<std::string>>& args() {
        static std::vector<std::vector<std::string>> a;
        return a;
    }

  private:
    static void Record(_COMMANDCONTROL*, TEXTSTREAM*, CommandArgs a) {
        std::string call = a[0];
        std::vector<std::string> texts;
        for (CommandArgs p = a + 1; *p; ++p) {
            call += (p == a + 1 ? " " : "|");
            call += *p;
            texts.emplace_back(*p);
        }
        calls().push_back(call);
        args().push_back(texts);
    }
    struct Saved {
        varn::CommandRecord* record;
        varn::CommandHandler handler;
    };
    std::vector<Saved> saved_;
};

class CommandControlTest : public CommandTest {
  protected:
    // Lets the command thread run until it has started the command (the test thread gets
    // the lock back when the command reports progress or hands work over).
    bool WaitUntilRunning() {
        for (int round = 0; round < 20000; ++round) {
            if (control && control->IsRunning()) return true;
            varn::Wait(1);
        }
        return false;
    }
    static std::string Lines(const std::string& line, int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += line;
        return s;
    }
    bool Modified() {
        bool modified = false;
        if (varn::SOURCE* s = view->CurrentSource()) s->GetState(&modified, nullptr);
        return modified;
    }
};

// ---- A whole editing session ----

TEST_F(CommandControlTest, EditingSessionWithQuickMacroSavesWhatTheUserSees) {
    std::string path = AddDocument("notes.txt", "alpha\nbeta\ngamma\n");

    Run("MoveAbs", {"0", "0"});
    Run("SelectLine");
    Run("Cut");
    EXPECT_EQ(Text(), "beta\ngamma\n");
    Run("MoveBottom");
    Run("Paste");
    EXPECT_EQ(Text(), "beta\ngamma\nalpha\n");

    Run("QuickMacroRecord");
    EXPECT_TRUE(control->IsRecording());
    Run("MoveTopHome");
    Run("QuickMacroRecord"); // an empty recording replaces nothing of value: record again
    Run("QuickMacroRecord");
    ASSERT_TRUE(control->IsRecording());
    Run("Insert", {"> "});
    Run("MoveHome");
    Run("MoveDown");
    Run("QuickMacroRecord");
    EXPECT_FALSE(control->IsRecording());
    EXPECT_EQ(control->MacroCount(), 3u);
    EXPECT_EQ(Text(), "> beta\ngamma\nalpha\n");

    Run("QuickMacroPlay");
    Run("QuickMacroPlay");
    EXPECT_EQ(Text(), "> beta\n> gamma\n> alpha\n");
    varn::TextPos cursor = view->GetCursor().cursor;
    EXPECT_EQ(cursor.line, 3u);
    EXPECT_EQ(cursor.column, 0u);

    Run("QuerySaveFile");
    EXPECT_EQ(ReadWholeFile(path), "> beta\n> gamma\n> alpha\n");
    EXPECT_FALSE(Modified());
    ASSERT_FALSE(view->notifications.empty());
    EXPECT_EQ(view->notifications.back(), "file saved");
    EXPECT_TRUE(view->questions.empty());
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(CommandControlTest, KeysTypedAheadOfALongCommandRunInOrderAfterIt) {
    AddDocument("long.txt", Lines("abc abc\n", 20000));
    Execute("ReplaceAll", {"abc", "x", "i"});
    Execute("MoveTopHome");
    for (const char* key : {"1", "2", "3"})
        Execute("Insert", {key});
    EXPECT_EQ(control->PendingCount(), 5u);
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "123" + Lines("x x\n", 20000));
    // While the replace ran with four commands behind it, the dialog was asked to show
    // itself with the five in hand less one.
    bool shownWithPending = false;
    for (const TestProgressUI::Shown& s : progress.shown)
        shownWithPending = shownWithPending || (!s.hide && s.pending == 4 && s.total > 0);
    EXPECT_TRUE(shownWithPending);
    // The view was told the count in hand after each queueing and 0 at the end.
    ASSERT_FALSE(view->pendingCounts.empty());
    EXPECT_EQ(view->pendingCounts.back(), 0u);
    // Typing after the replace is one undo step; the replace another.
    Run("Undo");
    EXPECT_EQ(Text(), Lines("x x\n", 20000));
    Run("Undo");
    EXPECT_EQ(Text(), Lines("abc abc\n", 20000));
}

// ---- Cancel ----

TEST_F(CommandControlTest, CancelDuringReplaceAllClearsTheQueueAndUndoRestores) {
    const std::string original = Lines("abc abc\n", 50000);
    AddDocument("big.txt", original);
    progress.onProgress = [this](const TestProgressUI::Shown& s) {
        if (s.position > 0) view->Abort();
    };
    Execute("ReplaceAll", {"abc", "xyzw", ""});
    Execute("Insert", {"typed after"});
    ASSERT_TRUE(view->WaitIdle());
    progress.onProgress = nullptr;

    EXPECT_EQ(control->PendingCount(), 0u);
    EXPECT_EQ(control->Queue()->GetLength(), 0u);
    EXPECT_FALSE(view->reporter.IsCancelled());
    std::string text = Text();
    EXPECT_EQ(text.find("typed after"), std::string::npos);
    EXPECT_NE(text, Lines("xyzw xyzw\n", 50000)); // stopped part way
    // The notification says so, with the changes that were made.
    size_t made = 0;
    for (size_t at = text.find("xyzw"); at != std::string::npos; at = text.find("xyzw", at + 1))
        ++made;
    ASSERT_FALSE(view->notifications.empty());
    EXPECT_EQ(view->notifications.back(),
              "Replace All cancelled: " + std::to_string(made) + " change(s) made");
    // Whole: every line is either replaced or not.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(at, end - at);
        ASSERT_TRUE(line == "abc abc" || line == "xyzw xyzw" || line == "xyzw abc") << line;
        at = end + 1;
    }
    Run("Undo");
    EXPECT_EQ(Text(), original);
    // The next command runs normally.
    Run("Insert", {"ok"});
    EXPECT_EQ(Text().substr(0, 2), "ok");
}

TEST_F(CommandControlTest, CancelDuringPasteClearsTheQueueAndUndoRestores) {
    const std::string original = "first\nsecond\n";
    AddDocument("small.txt", original);
    const std::string clip = Lines("0123456789abcdef0123456789abcdef\n", 100000);
    ASSERT_TRUE(varn::PutTextOnClipboard(clip.data(), clip.size()));
    progress.onProgress = [this](const TestProgressUI::Shown& s) {
        if (s.position > 0) view->Abort();
    };
    Execute("MoveTopHome");
    Execute("Paste");
    Execute("Insert", {"typed after"});
    Execute("MoveBottom");
    ASSERT_TRUE(view->WaitIdle());
    progress.onProgress = nullptr;

    EXPECT_EQ(control->PendingCount(), 0u);
    EXPECT_EQ(control->Queue()->GetLength(), 0u);
    std::string text = Text();
    EXPECT_EQ(text.find("typed after"), std::string::npos);
    EXPECT_LT(text.size(), original.size() + clip.size());
    // Whatever was pasted is a run of whole clip bytes before the original text.
    ASSERT_GE(text.size(), original.size());
    EXPECT_EQ(text.substr(text.size() - original.size()), original);
    EXPECT_EQ(text.substr(0, text.size() - original.size()),
              clip.substr(0, text.size() - original.size()));
    EXPECT_EQ(view->GetCursor().cursor.line, 0u)
        << "MoveBottom was queued after the cancel point and must not run";
    Run("Undo");
    EXPECT_EQ(Text(), original);
}

TEST_F(CommandControlTest, AnErrorReportCancelsAndShowsOnlyTheFirstMessage) {
    AddDocument("a.txt", "text\n");
    AddDocument("b.txt", "more\n");
    Run("Insert", {"y"});
    Execute("CloseFile"); // modified: "File has not been saved."
    Execute("CloseFile"); // dropped with the rest of the queue
    Execute("Insert", {"lost"});
    ASSERT_TRUE(view->WaitIdle());
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].text, "File has not been saved.");
    EXPECT_EQ(Text(), "ymore\n");
    EXPECT_EQ(view->ring.size(), 2u);
    EXPECT_FALSE(view->reporter.IsCancelled());
    Run("Insert", {"z"});
    EXPECT_EQ(Text(), "yzmore\n");
}

TEST_F(CommandControlTest, AnAbortWhileNothingRunsDropsOnlyWhatWasQueuedBeforeIt) {
    AddDocument("a.txt", "text\n");
    Run("Abort");
    EXPECT_FALSE(view->reporter.IsCancelled()) << "nothing left for it to stop";
    Run("Insert", {"a"}); // typed after the Abort: kept
    EXPECT_EQ(Text(), "atext\n");
    EXPECT_FALSE(view->reporter.IsCancelled());
    // Keys that arrive together, before the command thread wakes.
    Execute("Insert", {"b"});
    Execute("Abort");
    Execute("Insert", {"c"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "actext\n");
    EXPECT_FALSE(view->reporter.IsCancelled());
}

// ---- Closing the view ----

TEST_F(CommandControlTest, ClosingTheViewWhileALongCommandRunsWaitsForItAndJoins) {
    const std::string original = Lines("abc abc\n", 50000);
    AddDocument("big.txt", original);
    Execute("ReplaceAll", {"abc", "q", ""});
    Execute("Insert", {"never"});
    ASSERT_TRUE(WaitUntilRunning());
    EXPECT_EQ(varn::LockedThreadCount(), 2);
    view->Close(); // the teardown releases the control: it waits for the command
    EXPECT_TRUE(view->tornDown);
    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_EQ(view->references, 1u);
    // The running command finished; what was queued behind it did not run.
    EXPECT_EQ(Text(), Lines("q q\n", 50000));
}

TEST_F(CommandControlTest, ClosingWhileACommandWaitsForAQuestionAnswersItFirst) {
    AddDocument("a.txt", "text\n");
    Run("Insert", {"x"});
    view->answers = {varn::kAnswerYes}; // never used: closing answers cancel
    Execute("QueryCloseFile");
    // Let the command reach its question, which is handed to this thread.
    for (int round = 0; round < 20000 && view->PendingWork() == 0; ++round)
        varn::Wait(1);
    ASSERT_EQ(view->PendingWork(), 1u);
    view->Close();
    EXPECT_TRUE(view->tornDown);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_EQ(view->questions[0].title, "Save Changes?");
    EXPECT_EQ(view->answers.size(), 1u);
    EXPECT_EQ(Text(), "xtext\n"); // neither saved nor discarded
}

TEST_F(CommandControlTest, StoppingTheThreadKeepsServingWorkItHandsOver) {
    std::string target = dir / "chosen.txt";
    view->saveAsAnswers = {{2, target}};
    varn::OpenTextFile(view, "");
    Run("Insert", {"saved while closing"});
    Execute("QuerySaveAsFile");
    for (int round = 0; round < 20000 && view->PendingWork() == 0; ++round)
        varn::Wait(1);
    ASSERT_EQ(view->PendingWork(), 1u);
    // Not closing: the control's stop waits for the command, which waits for this thread.
    ReleaseControl();
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_EQ(ReadWholeFile(target), "saved while closing");
}

TEST_F(CommandControlTest, StoppingTheThreadRunsTheBridgesWorkWithoutAPump) {
    // The program's own bridge, and no pump set: the control runs the queued work itself.
    varn::SetUIWorkPump(nullptr);
    varn::SetUIThread(varn::CurrentThread());
    view->useBridge = true;
    std::string target = dir / "bridged.txt";
    view->saveAsAnswers = {{2, target}};
    varn::OpenTextFile(view, "");
    Run("Insert", {"through the bridge"});
    Execute("QuerySaveAsFile");
    for (int round = 0; round < 20000 && view->PendingWork() == 0; ++round)
        varn::Wait(1);
    ASSERT_EQ(view->PendingWork(), 1u);
    ReleaseControl();
    varn::SetUIThread(nullptr);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_EQ(ReadWholeFile(target), "through the bridge");
}

TEST_F(CommandControlTest, QueryCloseOfAnUnmodifiedDocumentClosesTheViewFromTheCommandThread) {
    AddDocument("a.txt", "text\n");
    Run("QueryClose");
    EXPECT_TRUE(view->closing);
    EXPECT_TRUE(view->tornDown);
    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_TRUE(view->ring.empty());
}

TEST_F(CommandControlTest, AViewTornDownOnItsOwnCommandThreadEndsTheLoopThere) {
    AddDocument("a.txt", "text\n");
    view->closeAtOnce = true; // like a view without a window: Close tears down at once
    Execute("QueryClose");
    for (int round = 0; round < 20000 && varn::LockedThreadCount() > 1; ++round)
        varn::Wait(1);
    EXPECT_EQ(varn::LockedThreadCount(), 1);
    EXPECT_TRUE(view->tornDown);
    EXPECT_EQ(view->references, 1u);
}

// ---- The queue ----

TEST_F(CommandControlTest, ArgumentsBeyondTheLimitsAreDroppedWithoutMovingOthers) {
    Probe probe({"Clip"});
    const std::string s299(299, 's'), s300(300, 't'), s600(600, 'u');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> given;
    };
    const std::vector<Case> cases = {
        {"eight",
         {"a", "b", "c", "d", "e", "f", "g", "h"},
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"ten",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"600 bytes with terminators", {s299, s299}, {s299, s299}},
        {"one byte over", {s299, s300}, {s299}},
        {"the third does not fit", {s299, s299, "x"}, {s299, s299}},
        {"too long first", {s600, "x"}, {}},
        {"empty texts", {"", "b", ""}, {"", "b", ""}},
    };
    for (const Case& c : cases) {
        Probe::args().clear();
        Run("Clip", c.args);
        ASSERT_EQ(Probe::args().size(), 1u) << c.what;
        EXPECT_EQ(Probe::args()[0], c.given) << c.what;
    }
}

TEST_F(CommandControlTest, EntriesPutAtTheFrontKeepTheirOrder) {
    Probe probe({"Clip", "Unselect"});
    // While this thread holds the lock nothing runs: build the queue, then let it go.
    Execute("Unselect");
    uint64_t at = 0;
    for (const char* text : {"one", "two", "three"}) {
        const char* args[] = {"Clip", text, nullptr};
        at = control->QueueCommand(at, Command("Clip"), args);
    }
    EXPECT_EQ(control->PendingCount(), 4u);
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Probe::calls(),
              (std::vector<std::string>{"Clip one", "Clip two", "Clip three", "Unselect"}));
}

TEST_F(CommandControlTest, MenuChoicesAndRunCommandQueueByRecord) {
    Probe probe({"Unselect", "Clip"});
    control->MenuCommand(0);
    control->MenuCommand(varn::kCommandCount + 1);
    control->MenuCommand(Command("Unselect")->id);
    control->RunCommand(Command("Clip"), "text");
    control->RunCommand(nullptr, "ignored");
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Probe::calls(), (std::vector<std::string>{"Unselect", "Clip text"}));
}

// ---- The reporter ----

TEST(ProgressControl, SevenLevelsDeepAreCountedAndBalanced) {
    varn::PROGRESSCONTROL p;
    TestProgressUI ui;
    p.SetProgressUI(&ui);
    for (uint32_t i = 1; i <= 7; ++i)
        EXPECT_EQ(p.BeginProgress(10), i);
    EXPECT_EQ(p.levelCount, 7u);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().total, 1000000u); // six kept levels of 10
    p.SetProgress(7, 5);                        // counted, not kept: nothing moves
    EXPECT_EQ(ui.shown.back().position, 0u);
    p.SetProgress(1, 3);
    p.SetProgress(6, 9);
    EXPECT_EQ(ui.shown.back().position, 300009u);
    for (int i = 0; i < 7; ++i)
        p.EndProgress(p.levelCount);
    EXPECT_EQ(p.levelCount, 0u);
    EXPECT_EQ(ui.shown.back().total, 0u);
    EXPECT_TRUE(ui.shown.back().hide);
    p.EndProgress(0); // level 0 does nothing
    EXPECT_EQ(p.levelCount, 0u);
}

TEST(ProgressControl, HugeTotalsAreScaledSoTheProductFits) {
    varn::PROGRESSCONTROL p;
    TestProgressUI ui;
    p.SetProgressUI(&ui);
    uint32_t outer = p.BeginProgress(~uint64_t{0});
    uint32_t inner = p.BeginProgress(uint64_t{1} << 40);
    EXPECT_EQ(p.levels[0].shift, 0u);
    EXPECT_GT(p.levels[1].shift, 0u);
    p.SetProgress(outer, ~uint64_t{0}); // capped at total - 1
    p.SetProgress(inner, uint64_t{1} << 40);
    EXPECT_EQ(p.levels[0].value, p.levels[0].total - 1);
    EXPECT_EQ(p.levels[1].value, p.levels[1].total - 1);
    // total = product of the scaled totals, within 64 bits, and the position below it.
    const auto& last = ui.shown.back();
    EXPECT_EQ(last.total, p.levels[0].total * p.levels[1].total);
    EXPECT_EQ(last.total / p.levels[1].total, p.levels[0].total);
    EXPECT_EQ(last.position, last.total - 1);
    EXPECT_EQ(p.BeginProgress(0), 3u); // 0 counts as 1
    EXPECT_EQ(p.levels[2].total, 1u);
}

TEST(ProgressControl, TwoErrorReportsShowOnlyTheFirstUntilReset) {
    varn::PROGRESSCONTROL p;
    TestProgressUI ui;
    p.SetProgressUI(&ui);
    p.ReportError("a.txt", "first");
    p.ReportError("b.txt", "second");
    EXPECT_TRUE(p.IsCancelled());
    ASSERT_EQ(ui.reports.size(), 1u);
    EXPECT_EQ(ui.reports[0].title, "a.txt");
    EXPECT_EQ(ui.reports[0].text, "first");
    p.ResetCancel();
    EXPECT_FALSE(p.IsCancelled());
    p.ReportLowMemory("editor\\xstream 1072");
    ASSERT_EQ(ui.reports.size(), 2u);
    EXPECT_EQ(ui.reports[1].text, "Unable to complete operation due to low memory.");
    EXPECT_TRUE(ui.shown.back().hide); // cancelled hides the progress
}

TEST(ProgressControl, QuietUntilSomethingIsWorthShowing) {
    varn::PROGRESSCONTROL p;
    TestProgressUI ui;
    p.SetProgressUI(&ui);
    struct Step {
        const char* what;
        std::function<void()> action;
        bool hide;
        uint64_t pendingShown;
    };
    const std::vector<Step> steps = {
        {"one command in hand", [&] { p.SetPendingForProgress(1); }, true, 0},
        {"three in hand", [&] { p.SetPendingForProgress(3); }, false, 2},
        {"two in hand keeps the state", [&] { p.SetPendingForProgress(2); }, false, 1},
        {"none in hand", [&] { p.SetPendingForProgress(0); }, true, 0},
        {"a level opens", [&] { p.BeginProgress(5); }, false, 0},
        {"suspended", [&] { p.SuspendProgress(); }, true, 0},
        {"resumed", [&] { p.ResumeProgress(); }, false, 0},
        {"cancelled", [&] { p.Cancel(); }, true, 0},
        {"reset", [&] { p.ResetCancel(); }, false, 0},
    };
    for (const Step& s : steps) {
        s.action();
        ASSERT_FALSE(ui.shown.empty()) << s.what;
        EXPECT_EQ(ui.shown.back().hide, s.hide) << s.what;
        EXPECT_EQ(ui.shown.back().pending, s.pendingShown) << s.what;
    }
}

// ---- Find, GotoLine, OpenFile(s) ----

TEST_F(CommandControlTest, FindQueuesTheCommandsOfTheDialogsButtons) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> queued;
        const char* optionsText;
    };
    const std::vector<Case> cases = {
        {0, {"Search find|"}, ""},
        {1 | 4, {"Search find|ir"}, "ir"},
        {8, {"Replace with|", "Search find|"}, ""},
        {8 | 2, {"Replace with|w", "Search find|w"}, "w"},
        {24, {"ReplaceAll find|with|"}, ""},
        {24 | 1, {"ReplaceAll find|with|i"}, "i"},
        {16, {}, ""},
    };
    Probe probe({"Search", "Replace", "ReplaceAll"});
    for (const Case& c : cases) {
        Probe::calls().clear();
        control->Find("find", "with", c.flags);
        ASSERT_TRUE(view->WaitIdle());
        EXPECT_EQ(Probe::calls(), c.queued) << c.flags;
        EXPECT_STREQ(control->OptionsText(), c.optionsText) << c.flags;
        EXPECT_EQ(control->SearchOptions(), c.flags);
        EXPECT_STREQ(control->SearchText(), "find");
        EXPECT_STREQ(control->ReplaceText(), "with");
    }
    // Texts are kept to 299 characters.
    control->Find(std::string(400, 'f').c_str(), "", 16);
    EXPECT_EQ(strlen(control->SearchText()), 299u);
}

TEST_F(CommandControlTest, GotoLineMovesWithTheWindowAndIsRemembered) {
    AddDocument("a.txt", Lines("  line\n", 100));
    control->GotoLine(42);
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(control->lastGotoLine, 42u);
    EXPECT_EQ(view->Current()->line, 42u);
    EXPECT_EQ(view->Current()->column, 2u); // the line's indentation
}

TEST_F(CommandControlTest, OpenFilesQueuesEachNameAndShowsTheFirstExistingOne) {
    std::string a = WriteFile("a.txt", "A\n");
    std::string b = WriteFile("b.txt", "B\n");
    std::string nothing = dir / "*.none";
    std::string missing = dir / "missing.txt";
    const char* names[] = {nothing.c_str(), "", a.c_str(), b.c_str(), missing.c_str()};
    view->OpenFiles(names, 5);
    ASSERT_TRUE(view->WaitIdle());
    // "" made an unnamed document; a, b and the missing (new) file follow it.
    ASSERT_EQ(view->ring.size(), 4u);
    EXPECT_EQ(std::string(view->CurrentSource()->FileName()), a);
    EXPECT_EQ(Text(), "A\n");
    std::vector<std::string> names2;
    for (auto& e : view->ring)
        names2.push_back(e.source->FileName());
    EXPECT_EQ(names2, (std::vector<std::string>{"", a, b, missing}));
}

TEST_F(CommandControlTest, OpenFilesWithAPatternOpensEveryMatchAndShowsTheFirst) {
    std::string a = WriteFile("a.txt", "A\n");
    std::string b = WriteFile("b.txt", "B\n");
    WriteFile("c.dat", "C\n");
    std::string pattern = dir / "*.txt";
    const char* names[] = {pattern.c_str()};
    view->OpenFiles(names, 1);
    ASSERT_TRUE(view->WaitIdle());
    ASSERT_EQ(view->ring.size(), 2u);
    std::string shown = view->CurrentSource()->FileName();
    EXPECT_TRUE(shown == a || shown == b) << shown;
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(CommandControlTest, OpenFileMakesARelativeNameAbsolute) {
    Probe probe({"OpenFile"});
    char cwd[varn::kMaxPath];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    control->OpenFile("sub/x.txt");
    control->OpenFile("");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(view->WaitIdle());
    char real[varn::kMaxPath];
    ASSERT_TRUE(realpath(dir.path().c_str(), real));
    ASSERT_EQ(Probe::calls().size(), 2u);
    // The name is made absolute against the folder current at the call.
    std::string got = Probe::args()[0][0];
    EXPECT_TRUE(got == dir / "sub/x.txt" || got == std::string(real) + "/sub/x.txt") << got;
    EXPECT_EQ(Probe::args()[1], std::vector<std::string>{""});
}

// ---- Sticky selection and the mouse ----

TEST_F(CommandControlTest, ASecondStickySelectKeyEndsTheModeAndWithBriefKeysUnselects) {
    Probe probe(
        {"SelectStreamSticky", "SelectLineSticky", "Unselect", "MoveRight", "MoveSelectRight"});
    struct Case {
        bool brief;
        std::vector<const char*> executed;
        std::vector<std::string> ran;
        bool sticky;
    };
    const std::vector<Case> cases = {
        {false, {"SelectStreamSticky"}, {"SelectStreamSticky"}, true},
        {false, {"SelectStreamSticky", "SelectLineSticky"}, {"SelectStreamSticky"}, false},
        {true,
         {"SelectStreamSticky", "SelectLineSticky"},
         {"SelectStreamSticky", "Unselect unselect"},
         false},
        {false,
         {"SelectStreamSticky", "MoveSelectRight"},
         {"SelectStreamSticky", "MoveSelectRight"},
         true},
        {false, {"SelectStreamSticky", "MoveRight"}, {"SelectStreamSticky", "MoveRight"}, false},
        {true,
         {"SelectStreamSticky", "MoveRight", "SelectLineSticky"},
         {"SelectStreamSticky", "MoveRight", "SelectLineSticky"},
         true},
    };
    for (const Case& c : cases) {
        ReleaseControl();
        Set("BriefKeys", c.brief ? "yes" : "no");
        MakeControl();
        ASSERT_EQ(control->Keys().briefKeys, c.brief);
        Probe::calls().clear();
        for (const char* name : c.executed)
            Execute(name);
        ASSERT_TRUE(view->WaitIdle());
        EXPECT_EQ(Probe::calls(), c.ran) << c.brief << " " << c.executed.size();
        EXPECT_EQ(control->Keys().stickySelect, c.sticky) << c.brief << " " << c.executed.size();
    }
}

TEST_F(CommandControlTest, MouseInputChoosesTheMoveAndTheSelection) {
    AddDocument("a.txt", Lines("some text here\n", 20));
    Probe probe({"MoveRel", "MoveSelectRel", "MoveAbs", "MoveSelectAbs", "SelectWord",
                 "SelectColumn", "SelectLine", "MoveTop"});
    struct Case {
        uint32_t modifiers;
        bool armed;
        bool busy; // a command is queued ahead of the click
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {0, false, false, {"MoveRel -3|-7"}},
        {0x200, false, false, {"MoveSelectRel -3|-7"}},
        {0x200 | 1, true, false, {"MoveSelectRel -3|-7"}},
        {0, true, false, {"MoveRel -3|-7", "SelectColumn"}},
        {2, false, false, {"MoveRel -3|-7", "SelectWord"}},
        {0x100, false, false, {"MoveRel -3|-7", "SelectWord"}},
        {4, false, false, {"MoveRel -3|-7", "SelectColumn"}},
        {1, false, false, {"MoveSelectRel -3|-7"}},
        {1 | 0x100, false, false, {"MoveRel -3|-7", "SelectColumn"}},
        {1 | 2, false, false, {"MoveRel -3|-7", "SelectLine"}},
        {1 | 4, false, false, {"MoveRel -3|-7", "SelectLine"}},
        {0, false, true, {"MoveTop", "MoveAbs 2|3"}},
        {1, false, true, {"MoveTop", "MoveSelectAbs 2|3"}},
    };
    for (const Case& c : cases) {
        SetCursor(5, 10, 5, 10, varn::kSelectNone);
        Probe::calls().clear();
        control->Keys().columnArmed = c.armed;
        control->Keys().lastKey = 77;
        if (c.busy) Execute("MoveTop");
        control->MouseInput(2, 3, c.modifiers);
        EXPECT_FALSE(control->Keys().columnArmed);
        EXPECT_EQ(control->Keys().lastKey, 0u);
        ASSERT_TRUE(view->WaitIdle());
        EXPECT_EQ(Probe::calls(), c.queued) << c.modifiers << " armed " << c.armed;
    }
}

// ---- Settings ----

TEST_F(CommandControlTest, SearchSettingsAreReadAtStartAndWrittenBackAtTheEnd) {
    ReleaseControl();
    Set("SearchOptions", "WR");
    Set("SearchString", "needle");
    Set("ReplaceString", "thread");
    Set("BriefKeys", "on");
    MakeControl();
    EXPECT_EQ(control->SearchOptions(), varn::kSearchWholeWords | varn::kSearchReverse);
    EXPECT_STREQ(control->SearchText(), "needle");
    EXPECT_STREQ(control->ReplaceText(), "thread");
    EXPECT_TRUE(control->Keys().briefKeys);

    control->Find("new text", "other", varn::kSearchIgnoreCase | 16);
    ASSERT_TRUE(view->WaitIdle());
    ReleaseControl();
    char value[300];
    ASSERT_TRUE(config->GetString(nullptr, "SearchOptions", nullptr, value, sizeof value));
    EXPECT_STREQ(value, "i");
    ASSERT_TRUE(config->GetString(nullptr, "SearchString", nullptr, value, sizeof value));
    EXPECT_STREQ(value, "new text");
    ASSERT_TRUE(config->GetString(nullptr, "ReplaceString", nullptr, value, sizeof value));
    EXPECT_STREQ(value, "other");
    MakeControl();
}

TEST_F(CommandControlTest, DefaultsWithoutSettings) {
    EXPECT_EQ(control->SearchOptions(), varn::kSearchIgnoreCase);
    EXPECT_STREQ(control->OptionsText(), "i");
    EXPECT_STREQ(control->SearchText(), "");
    EXPECT_FALSE(control->Keys().briefKeys);
    EXPECT_FALSE(control->IsRecording());
}

// ---- Selection corners ----

TEST_F(CommandControlTest, GetSelectionAnswersNormalisedCorners) {
    AddDocument("a.txt", "alpha beta gamma\nsecond line\nthird\n");
    struct Case {
        const char* what;
        uint64_t line, column, anchorLine, anchorColumn;
        uint32_t kind;
        uint32_t answer;
        uint64_t l0, c0, l1, c1;
    };
    const std::vector<Case> cases = {
        {"none", 1, 4, 0, 0, 0, 0, 1, 4, 1, 4},
        {"stream forward", 0, 2, 1, 3, 1, 1, 0, 2, 1, 3},
        {"stream backward", 1, 3, 0, 2, 1, 1, 0, 2, 1, 3},
        {"stream on one line, reversed", 0, 9, 0, 1, 1, 1, 0, 1, 0, 9},
        {"empty stream", 2, 2, 2, 2, 1, 0, 2, 2, 2, 2},
        {"lines take the cursor column", 0, 7, 2, 1, 3, 3, 0, 7, 2, 7},
        {"column reversed both ways", 2, 1, 0, 5, 4, 4, 0, 1, 2, 5},
        {"column of width zero is lines", 2, 3, 0, 3, 4, 3, 0, 3, 2, 3},
        {"word widened to whole words", 0, 8, 0, 7, 2, 1, 0, 6, 0, 10},
    };
    for (const Case& c : cases) {
        SetCursor(c.line, c.column, c.anchorLine, c.anchorColumn, c.kind);
        varn::OrderedSelection s = control->GetSelection();
        EXPECT_EQ(s.kind, c.answer) << c.what;
        EXPECT_EQ(s.start.line, c.l0) << c.what;
        EXPECT_EQ(s.start.column, c.c0) << c.what;
        EXPECT_EQ(s.end.line, c.l1) << c.what;
        EXPECT_EQ(s.end.column, c.c1) << c.what;
    }
    EXPECT_EQ(control->GetSelection().kind, varn::kSelectStream);
}

// ---- Typing runs and the quick macro ----

TEST_F(CommandControlTest, ARunOfTypingIsOneUndoStep) {
    AddDocument("a.txt", "text\n");
    for (const char* key : {"a", "b", "c"})
        Execute("Insert", {key});
    Execute("MoveRight");
    Execute("Insert", {"d"});
    Execute("Insert", {"e"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "abctdeext\n");
    Run("Undo");
    EXPECT_EQ(Text(), "abctext\n");
    Run("Undo");
    EXPECT_EQ(Text(), "text\n");
}

// Through the command loop: a run of Down keys keeps its column across a line of wide
// characters, and another command in between starts a new run.
TEST_F(CommandControlTest, VerticalRunsKeepTheirColumnThroughTheLoop) {
    AddDocument("a.txt", "abcdefgh\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nabcdefgh\n"); // 日本語
    view->SetCursor(varn::Selection::At({0, 3}), false);
    Execute("MoveDown");
    Execute("MoveDown");
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(view->GetCursor().cursor, (varn::TextPos{2, 3}));
    Execute("MoveUp");
    Execute("MoveRight");
    Execute("MoveDown");
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(view->GetCursor().cursor, (varn::TextPos{2, 4})) << "MoveRight began a new run";
}

// A typing command that changed nothing (a blank typed at a line's end stays virtual space)
// starts no run: what is typed after it is a step of its own, not part of the edit before it.
TEST_F(CommandControlTest, TypingThatChangesNothingJoinsNoEarlierEdit) {
    AddDocument("a.txt", "one\ntwo\n");
    Execute("DeleteLine");
    Execute("MoveEnd");
    Execute("Insert", {" "});
    Execute("Insert", {"x"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "two x\n");
    Run("Undo");
    EXPECT_EQ(Text(), "two\n") << "the deleted line stays deleted";
    Run("Undo");
    EXPECT_EQ(Text(), "one\ntwo\n");
}

// A save keeps the history: typing after it is a step of its own, undo goes on behind the
// saved text, and the close question asks exactly while the text differs from the file.
TEST_F(CommandControlTest, UndoGoesBehindASaveAndTheCloseQuestionFollows) {
    std::string path = AddDocument("u.txt", "base\n");
    for (const char* key : {"o", "n", "e"})
        Execute("Insert", {key});
    ASSERT_TRUE(view->WaitIdle());
    Run("QuerySaveFile");
    EXPECT_EQ(ReadWholeFile(path), "onebase\n");
    EXPECT_FALSE(Modified());
    Run("Insert", {"!"});
    EXPECT_TRUE(Modified());
    Run("Undo");
    EXPECT_EQ(Text(), "onebase\n");
    EXPECT_FALSE(Modified());
    Run("Undo");
    EXPECT_EQ(Text(), "base\n");
    EXPECT_TRUE(Modified());
    EXPECT_EQ(ReadWholeFile(path), "onebase\n");

    view->answers = {varn::kAnswerCancel};
    Run("QueryCloseFile");
    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_EQ(view->questions[0].title, "Save Changes?");
    EXPECT_EQ(view->ring.size(), 1u);

    Run("Redo");
    EXPECT_EQ(Text(), "onebase\n");
    EXPECT_FALSE(Modified());
    Run("QueryCloseFile");
    EXPECT_EQ(view->questions.size(), 1u); // closed without asking
    EXPECT_TRUE(view->ring.empty());
}

TEST_F(CommandControlTest, TypingRunsDoNotJoinAcrossDocuments) {
    AddDocument("a.txt", "first\n");
    Run("Insert", {"a"});
    // A document shown without a command in between (a file dropped on the window).
    AddDocument("b.txt", "second\n");
    Run("Insert", {"b"});
    EXPECT_EQ(Text(), "bsecond\n");
    EXPECT_TRUE(Modified());
    Run("Undo");
    EXPECT_EQ(Text(), "second\n");
    EXPECT_FALSE(Modified());
    Run("PreviousFile");
    EXPECT_EQ(Text(), "afirst\n");
    EXPECT_TRUE(Modified());
}

TEST_F(CommandControlTest, QuickMacroRecordsOnlyQueuedRecordedCommands) {
    AddDocument("a.txt", Lines("line\n", 50));
    Run("QuickMacroRecord");
    EXPECT_TRUE(control->IsRecording());
    int refreshes = view->refreshes;
    Execute("ScrollDown"); // Immediate: not recorded
    Run("Insert", {"x"});
    Run("QuickMacroRecord");
    EXPECT_FALSE(control->IsRecording());
    EXPECT_GT(view->refreshes, refreshes); // the title loses " REC"
    EXPECT_EQ(control->MacroCount(), 1u);
    ASSERT_NE(control->QuickMacro(), nullptr);
    // The macro holds exactly one queue entry: the id, one argument "x", the end mark.
    std::string bytes = Contents(control->QuickMacro());
    ASSERT_EQ(bytes.size(), 8u + 2u + 1u + 2u);
    uint64_t id = 0;
    memcpy(&id, bytes.data(), 8);
    EXPECT_EQ(id, Command("Insert")->id);
    EXPECT_EQ(bytes.substr(10, 1), "x");
    EXPECT_EQ(bytes.substr(11), std::string("\xff\xff", 2));
}

TEST_F(CommandControlTest, PlayWhileRecordingIsRefusedAndNothingIsQueued) {
    AddDocument("a.txt", "text\n");
    Run("QuickMacroRecord");
    Run("Insert", {"a"});
    Run("QuickMacroRecord");
    Run("QuickMacroRecord");
    control->Keys().stickySelect = true;
    Execute("QuickMacroPlay");
    EXPECT_FALSE(control->Keys().stickySelect);
    EXPECT_EQ(control->PendingCount(), 0u);
    ASSERT_FALSE(view->notifications.empty());
    EXPECT_EQ(view->notifications.back(), "quick macro not played while recording");
    Run("QuickMacroRecord"); // an empty recording replaces the macro
    EXPECT_EQ(control->MacroCount(), 0u);
    Run("QuickMacroPlay");
    EXPECT_EQ(Text(), "atext\n");
}

TEST_F(CommandControlTest, RecordingAgainReplacesTheMacroAndACancelLosesTheRecording) {
    AddDocument("a.txt", "text\n");
    Run("QuickMacroRecord");
    Run("Insert", {"1"});
    Run("QuickMacroRecord");
    Run("QuickMacroRecord");
    Run("Insert", {"2"});
    Run("Insert", {"3"});
    Run("QuickMacroRecord");
    EXPECT_EQ(control->MacroCount(), 2u);
    Run("QuickMacroRecord");
    Run("Insert", {"4"});
    const int refreshes = view->refreshes;
    Run("Abort"); // nothing runs: the recording is lost with the cancel at once
    EXPECT_FALSE(control->IsRecording());
    EXPECT_GT(view->refreshes, refreshes) << "the title loses REC";
    Run("Insert", {"5"});
    EXPECT_EQ(control->MacroCount(), 2u); // the macro before stays
    Run("MoveTopHome");
    Run("QuickMacroPlay");
    EXPECT_EQ(Text(), "2312345text\n");
}

// After an Abort while idle the record key starts a recording (the one before was lost), and
// a second press stops it.
TEST_F(CommandControlTest, TheRecordKeyAfterAnIdleAbortStartsAndStopsAFreshRecording) {
    AddDocument("a.txt", "");
    Run("QuickMacroRecord");
    Run("Insert", {"x"});
    Run("Abort");
    Run("QuickMacroRecord");
    EXPECT_TRUE(control->IsRecording());
    Run("Insert", {"y"});
    Run("QuickMacroRecord");
    EXPECT_FALSE(control->IsRecording());
    EXPECT_EQ(control->MacroCount(), 1u);
    Run("QuickMacroPlay");
    EXPECT_EQ(Text(), "xyy");
}

// Play is decided by the order of the queue: pressed while the stop is still queued, it plays
// the macro that stop keeps, ahead of what is typed after it; pressed while a start is still
// queued, it is refused (it would be recorded into the new macro).
TEST_F(CommandControlTest, PlayRightAfterAQueuedRecordKeyFollowsTheQueuesOrder) {
    AddDocument("a.txt", "");
    Run("QuickMacroRecord");
    Run("Insert", {"ab"});
    // The stop, the play and the next key arrive before the command thread takes any.
    Execute("QuickMacroRecord");
    Execute("QuickMacroPlay");
    Execute("Insert", {"-"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_TRUE(view->notifications.empty()) << view->notifications.back();
    EXPECT_FALSE(control->IsRecording());
    EXPECT_EQ(control->MacroCount(), 1u);
    EXPECT_EQ(Text(), "abab-");

    // The first macro, made and played the same way.
    ReleaseControl();
    MakeControl();
    Run("MoveTopHome");
    Execute("QuickMacroRecord");
    Execute("Insert", {"1"});
    Execute("QuickMacroRecord");
    Execute("QuickMacroPlay");
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "11abab-");
    EXPECT_EQ(control->MacroCount(), 1u) << "the deferred play is not recorded";

    // A start still queued: the play would land in the new recording.
    Execute("QuickMacroRecord");
    Execute("QuickMacroPlay");
    ASSERT_FALSE(view->notifications.empty());
    EXPECT_EQ(view->notifications.back(), "quick macro not played while recording");
    Execute("Insert", {"2"});
    Execute("QuickMacroRecord");
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "112abab-");
    EXPECT_EQ(control->MacroCount(), 1u);
    Run("QuickMacroPlay");
    EXPECT_EQ(Text(), "1122abab-");
}

TEST_F(CommandControlTest, MacroPlayedTwiceFromTheQueueRunsTwice) {
    AddDocument("a.txt", "");
    Run("QuickMacroRecord");
    Run("Insert", {"ab"});
    Run("QuickMacroRecord");
    Execute("QuickMacroPlay");
    Execute("QuickMacroPlay");
    EXPECT_EQ(control->PendingCount(), 2u);
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "ababab");
}

} // namespace
} // namespace varn_test
