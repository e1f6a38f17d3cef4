// The start-up driver: command-line splitting and joining, AppMain's help and view paths,
// the fatal-fault handler in child processes, and the built program answering "-?".
#include "process/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/threads.h"
#include "support/common.h"
#include "support/desktop.h"
#if VARN_TEST_SESSION_MANAGER
#include "support/sessionmanager.h"
#endif

namespace {

std::vector<std::string> Split(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* argv[varn::kMaxArguments + 1];
    size_t argc = varn::SplitArguments(buffer.data(), argv);
    EXPECT_EQ(argv[0], varn::modulePath);
    EXPECT_EQ(argv[argc], nullptr);
    std::vector<std::string> out;
    for (size_t i = 1; i < argc; ++i)
        out.push_back(argv[i]);
    return out;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> args;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, Arguments) {
    EXPECT_EQ(Split(GetParam().text), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, SplitTable,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t  \r\n ", {}},
                      SplitCase{"QuotedStretch", "a \"b c\" d", {"a", "b c", "d"}},
                      SplitCase{"BlanksAndLineEnds", "  a\t\tb\r\nc  ", {"a", "b", "c"}},
                      SplitCase{"TwoQuotesOutside", "a\"\"b", {"a\"b"}},
                      SplitCase{"TwoQuotesInside", "\"x \"\"y\" z", {"x \"y", "z"}},
                      SplitCase{"TwoQuotesAlone", "\"\"", {"\""}},
                      SplitCase{"FourQuotes", "\"\"\"\"", {"\"\""}},
                      SplitCase{"QuoteJoinsWords", "a\" \"b", {"a b"}},
                      SplitCase{"UnclosedQuote", "x \"runs to the end", {"x", "runs to the end"}},
                      SplitCase{"LineBreakEndsQuote", "\"a b\nc d\"", {"a b", "c", "d"}},
                      SplitCase{"CarriageReturnEndsQuote", "\"a b\rc d", {"a b", "c", "d"}},
                      SplitCase{"SwitchesAndNames",
                                "-dTitle=\"My Editor\" /? notes.txt",
                                {"-dTitle=My Editor", "/?", "notes.txt"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

std::string Words(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "w" + std::to_string(i) + " ";
    return s;
}

TEST(StartupSplit, FiftyEntriesAtMost) {
    std::vector<std::string> expected;
    for (int i = 1; i <= 49; ++i)
        expected.push_back("w" + std::to_string(i));
    // Sixty words: argument 0 and the first 49; the rest are ignored.
    EXPECT_EQ(Split(Words(60)), expected);
    EXPECT_EQ(Split(Words(49)), expected);
    expected.pop_back();
    EXPECT_EQ(Split(Words(48)), expected);
}

TEST(StartupSplit, IgnoredWordsStayInTheBuffer) {
    std::string text = Words(50) + "\"last one\"";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* argv[varn::kMaxArguments + 1];
    ASSERT_EQ(varn::SplitArguments(buffer.data(), argv), varn::kMaxArguments);
    EXPECT_STREQ(argv[49], "w49");
    // The 50th word's terminator was never written: it runs on into the unreferenced rest.
    EXPECT_EQ(std::string(argv[49] + 4, 3), "w50");
}

// Joined arguments split back into the same arguments.
TEST(StartupSplit, JoinedArgumentsSplitBack) {
    std::vector<std::vector<std::string>> cases = {
        {"notes.txt"},
        {"-?", "two words.txt", "a\"b", "x \"y\" z", "end\""},
        {"\"", "\"\"", "tab\there", "-d\"Section:Key=a b\""},
    };
    for (const auto& args : cases) {
        std::vector<const char*> argv = {"varn"};
        for (const auto& a : args)
            argv.push_back(a.c_str());
        char line[varn::kCommandLineSize];
        ASSERT_TRUE(
            varn::JoinArguments(static_cast<int>(argv.size()), argv.data(), line, sizeof line));
        EXPECT_EQ(Split(line), args) << line;
    }
}

TEST(StartupSplit, JoinLeavesOutWhatCannotBeCarriedAndReportsCutting) {
    const char* argv[] = {"varn", "", "a\nb", "kept"};
    char line[varn::kCommandLineSize];
    ASSERT_TRUE(varn::JoinArguments(4, argv, line, sizeof line));
    EXPECT_EQ(Split(line), std::vector<std::string>{"kept"});
    // An argument that does not fit is left out whole: a cut one would name another file.
    char small[6];
    const char* longer[] = {"varn", "ab", "abcdefgh", "c"};
    EXPECT_FALSE(varn::JoinArguments(4, longer, small, sizeof small));
    EXPECT_STREQ(small, "ab");
    const char* quoted[] = {"varn", "a b"};
    char six[6];
    ASSERT_TRUE(varn::JoinArguments(2, quoted, six, sizeof six));
    EXPECT_STREQ(six, "\"a b\"");
    char five[5];
    EXPECT_FALSE(varn::JoinArguments(2, quoted, five, sizeof five));
    EXPECT_STREQ(five, "");
}

// ---- AppMain, in this process, with a fresh home folder and display hooks of the test ----

struct HookLog {
    std::string title, text;
    std::vector<std::string> names;
    bool answer = true;
    int messageBoxes = 0;
};
HookLog hookLog;

class AppMainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        const char* old = std::getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("USERPROFILE");
        hookLog = HookLog();
        savedHooks = varn::displayHooks;
        varn::displayHooks = varn::DisplayHooks();
        std::strcpy(varn::appTitle, "Varn");
    }
    void TearDown() override {
        varn::displayHooks = savedHooks;
        setenv("HOME", oldHome.c_str(), 1);
    }
    std::string Run(std::vector<std::string> args) {
        std::vector<char*> argv = {varn::modulePath};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        char errors[varn::kErrorBufferSize];
        std::memset(errors, 0, sizeof errors);
        started =
            varn::AppMain(static_cast<int>(argv.size() - 1), argv.data(), errors, sizeof errors);
        return errors;
    }
    bool started = false; // AppMain's answer in the last Run
    varn_test::TempDir home;
    std::string oldHome;
    varn::DisplayHooks savedHooks;
};

TEST_F(AppMainTest, WithoutDisplayNoViewCanBeHad) {
    EXPECT_EQ(Run({"notes.txt"}), "ERROR:  unable to initialize display\n");
    EXPECT_FALSE(started);
    EXPECT_STREQ(varn::appTitle, "Varn");
}

// The name loaded before the window system starts is the one the command line then opens, and
// nothing but a lone plain name is taken for one.
TEST_F(AppMainTest, EarlyLoadNameIsTheOnlyFileTheCommandLineNames) {
    varn::displayHooks.openFilesInView = [](varn::CONFIG_SWITCH*, const char* const* names,
                                            size_t count) {
        for (size_t i = 0; i < count; ++i)
            hookLog.names.push_back(names[i]);
        return true;
    };
    struct Case {
        const char* argument;
        bool early;
    } cases[] = {
        {"big.txt", true},    {"/data/notes.txt", true}, {"sub/a b.txt", true},
        {"-m", false},        {"-dTabSize=3", false},    {"/m", false},
        {"*.txt", false},     {"a?.txt", false},         {"", false},
        {"say\"hi\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string program = "varn";
        std::string argument = c.argument;
        char* argv[] = {program.data(), argument.data(), nullptr};
        const char* name = varn::EarlyLoadName(2, argv);
        EXPECT_EQ(name != nullptr, c.early);
        if (!name) continue;
        EXPECT_STREQ(name, c.argument);
        hookLog.names.clear();
        Run({c.argument});
        EXPECT_EQ(hookLog.names, std::vector<std::string>{c.argument});
    }
    std::string program = "varn", a = "a.txt", b = "b.txt";
    char* two[] = {program.data(), a.data(), b.data(), nullptr};
    EXPECT_EQ(varn::EarlyLoadName(3, two), nullptr);
    EXPECT_EQ(varn::EarlyLoadName(1, two), nullptr);
}

TEST_F(AppMainTest, NoConfigurationIsAFailedStart) {
    // A program path too long for a path buffer leaves no place for the default file.
    std::string program = "/" + std::string(varn::kMaxPath + 100, 'p');
    char* argv[] = {program.data(), nullptr};
    char errors[varn::kErrorBufferSize];
    std::memset(errors, 0, sizeof errors);
    EXPECT_FALSE(varn::AppMain(1, argv, errors, sizeof errors));
    EXPECT_STREQ(errors, "ERROR:  unable to locate or process config file(s)\n");
}

TEST_F(AppMainTest, TitleSettingReplacesTheTitle) {
    Run({"-dTitle=Plain Notes"});
    EXPECT_STREQ(varn::appTitle, "Plain Notes");
    // Absent from a later run: the title stays as it was.
    Run({});
    EXPECT_STREQ(varn::appTitle, "Plain Notes");
}

TEST_F(AppMainTest, FilesGoToTheView) {
    varn::displayHooks.openFilesInView = [](varn::CONFIG_SWITCH* config, const char* const* names,
                                            size_t count) {
        EXPECT_NE(config, nullptr);
        for (size_t i = 0; i < count; ++i)
            hookLog.names.push_back(names[i]);
        return hookLog.answer;
    };
    EXPECT_EQ(Run({"a.txt", "-v", "b c.txt"}), "");
    EXPECT_TRUE(started);
    EXPECT_EQ(hookLog.names, (std::vector<std::string>{"a.txt", "b c.txt"}));
    // No names at all: the view gets a list of one empty name.
    hookLog.names.clear();
    EXPECT_EQ(Run({}), "");
    EXPECT_EQ(hookLog.names, std::vector<std::string>{""});
    hookLog.answer = false;
    EXPECT_EQ(Run({"a.txt"}), "ERROR:  unable to initialize display\n");
    EXPECT_FALSE(started);
}

TEST_F(AppMainTest, HelpGoesToTheTextWindowWhenItCanBeShown) {
    varn::displayHooks.showTextWindow = [](const char* title, const char* text) {
        hookLog.title = title;
        hookLog.text = text;
        return hookLog.answer;
    };
    varn::displayHooks.openFilesInView = [](varn::CONFIG_SWITCH*, const char* const*, size_t) {
        ADD_FAILURE() << "help must open no window";
        return true;
    };
    for (const char* sw : {"-?", "-h", "/H", "-H"}) {
        hookLog.text.clear();
        EXPECT_EQ(Run({sw}), "") << sw;
        EXPECT_TRUE(started) << sw;
        EXPECT_EQ(hookLog.title, "Command Line Help");
        EXPECT_NE(hookLog.text.find("valid switches:\n-? or -h  show this help information\n"),
                  std::string::npos)
            << sw;
    }
    // The window cannot be shown: the whole text is left for the message box, and the
    // help still counts as a start.
    hookLog.answer = false;
    std::string left = Run({"-?"});
    EXPECT_TRUE(started);
    EXPECT_EQ(left, hookLog.text);
    EXPECT_NE(left.find("syntax:  "), std::string::npos);
}

TEST_F(AppMainTest, ShowHelpInAConfigurationFileDoesNotShowHelp) {
    ASSERT_TRUE(varn_test::WriteWholeFile(home / "startup_test.cfg", "ShowHelp=1\n"));
    EXPECT_EQ(Run({}), "ERROR:  unable to initialize display\n");
}

TEST_F(AppMainTest, CommandLineRunCountsItselfAndShowsItsErrors) {
    static int32_t countDuringRun;
    static std::string boxText, boxCaption;
    countDuringRun = -1;
    boxText.clear();
    varn::displayHooks.openFilesInView = [](varn::CONFIG_SWITCH*, const char* const* names,
                                            size_t count) {
        countDuringRun = varn::instanceCount.load();
        for (size_t i = 0; i < count; ++i)
            hookLog.names.push_back(names[i]);
        return false;
    };
    varn::displayHooks.messageBox = [](const char* text, const char* caption, varn::MessageIcon) {
        boxText = text;
        boxCaption = caption;
        return true;
    };
    int32_t before = varn::instanceCount.load();
    EXPECT_FALSE(varn::RunCommandLine("\"two words.txt\" second.txt"));
    EXPECT_EQ(countDuringRun, before + 1);
    EXPECT_EQ(varn::instanceCount.load(), before);
    EXPECT_EQ(hookLog.names, (std::vector<std::string>{"two words.txt", "second.txt"}));
    EXPECT_EQ(boxText, "ERROR:  unable to initialize display\n");
    EXPECT_EQ(boxCaption, varn::modulePath);
    // Only the first 899 characters of a longer command line are run.
    hookLog.names.clear();
    std::string longLine(898, 'x');
    varn::RunCommandLine((longLine + "yz").c_str());
    EXPECT_EQ(hookLog.names, std::vector<std::string>{longLine + "y"});
}

// ---- Fatal faults, each in a child process ----

int salvageCalls = 0;
void CountingSalvage() {
    ++salvageCalls;
    const char line[] = "salvage written\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
}

TEST(StartupFault, FatalFaultTextWritesSalvageAndAnswersTheMessage) {
    salvageCalls = 0;
    varn::salvageWriter = [] { ++salvageCalls; };
    EXPECT_STREQ(varn::FatalFaultText(),
                 "A fatal program fault has occurred.\n"
                 "It may be possible to salvage file data from *.chk files.");
    EXPECT_EQ(salvageCalls, 1);
    varn::salvageWriter = nullptr;
    EXPECT_STREQ(varn::FatalFaultText(), varn::kFatalFaultMessage);
}

// In the child, standard output goes to standard error, where the death test looks.
void PrepareChild() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    varn::salvageWriter = CountingSalvage;
    varn::InstallFaultHandler(varn::FatalFaultText);
}

const char* const kFaultOutput = "^salvage written\nA fatal program fault has occurred\\.\n"
                                 "It may be possible to salvage file data from \\*\\.chk "
                                 "files\\.\n$";

TEST(StartupFaultDeathTest, BadAccessShowsTheMessageAndDiesBySignal) {
    EXPECT_EXIT(
        {
            PrepareChild();
            // Read from a volatile, the address is unknown to the optimiser, which would
            // otherwise warn about the deliberate bad access.
            volatile uintptr_t address = 16;
            volatile int* bad = reinterpret_cast<volatile int*>(address); // NOLINT
            *bad = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), kFaultOutput);
}

TEST(StartupFaultDeathTest, EachSignalIsHandled) {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        EXPECT_EXIT(
            {
                PrepareChild();
                raise(sig);
            },
            ::testing::KilledBySignal(sig), kFaultOutput)
            << sig;
    }
}

TEST(StartupFaultDeathTest, SecondFaultGivesNoSecondMessage) {
    EXPECT_EXIT(
        {
            PrepareChild();
            // The salvage writer itself faults; that fault ends the process quietly.
            varn::salvageWriter = [] {
                CountingSalvage();
                raise(SIGFPE);
            };
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGFPE), kFaultOutput);
}

// An allocation failure nobody handles ends in abort, also on a thread of a library (Qt's
// own) that never holds the lock: the documents are salvaged before the process ends.
TEST(StartupFaultDeathTest, UncaughtAllocationFailureSalvagesFirst) {
    EXPECT_EXIT(
        {
            PrepareChild();
            varn::InstallMemoryReserve();
            if (!varn::LeaveForBlocking()) _exit(3);
            std::thread([] { throw std::bad_alloc(); }).join();
        },
        // After the runtime's own line about the exception.
        ::testing::KilledBySignal(SIGABRT), kFaultOutput + 1);
}

// Nobody inside the documents: a fault on a thread that waits for the lock (or a signal sent
// from outside) still salvages, the salvage thread taking the free lock.
TEST(StartupFaultDeathTest, FaultOffTheLockSalvagesWhileNobodyHoldsIt) {
    EXPECT_EXIT(
        {
            PrepareChild();
            if (!varn::LeaveForBlocking()) _exit(3);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), kFaultOutput);
}

// A thread that keeps the lock may be in the middle of a change: after the short wait the
// salvage is declined and nothing is written.
TEST(StartupFaultDeathTest, FaultOffTheLockDeclinesWhileAnotherKeepsIt) {
    EXPECT_EXIT(
        {
            PrepareChild();
            varn::ThreadRecord* keeper = varn::CreateLockedThread(
                [](void*) {
                    varn::Wait();
                    // Woken, it holds the lock and never hands it on.
                    for (;;)
                        pause();
                },
                nullptr);
            if (!keeper) _exit(3);
            varn::Wake(keeper);
            // Handed on only once the keeper waits for it.
            while (varn::LockWaiterCount() == 0)
                usleep(1000);
            if (!varn::LeaveForBlocking()) _exit(4);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "^$");
}

// The signals that ask the program to end write the salvage files, then end it by the signal.
TEST(StartupFaultDeathTest, EndingSignalSalvagesAndEndsBySignal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                PrepareChild();
                varn::InstallEndingHandlers();
                // As the user-interface thread waits for messages: without the lock.
                if (!varn::LeaveForBlocking()) _exit(3);
                kill(getpid(), sig);
                for (;;)
                    pause();
            },
            ::testing::KilledBySignal(sig),
            "^salvage written\nEnded by a signal: any unsaved changes were written to \\*\\.chk")
            << sig;
    }
}

// A command that keeps the lock between two steps hands it on to the salvage at the next one.
TEST(StartupFaultDeathTest, EndingSignalWaitsForTheNextHandOver) {
    EXPECT_EXIT(
        {
            PrepareChild();
            varn::InstallEndingHandlers();
            kill(getpid(), SIGTERM);
            // A long command: the lock is held, given up only at a yield.
            for (int i = 0; i < 1000; ++i) {
                usleep(10000);
                varn::Yield();
            }
            _exit(5);
        },
        ::testing::KilledBySignal(SIGTERM), "^salvage written\n");
}

TEST(StartupFaultDeathTest, LaterProviderReplacesTheFirst) {
    EXPECT_EXIT(
        {
            PrepareChild();
            varn::InstallFaultHandler([] { return "replaced text"; });
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "^replaced text\n$");
}

// ---- The built program ----

struct ChildResult {
    std::string output;
    int status = -1;
};

// Runs the built program with HOME at home (and no USERPROFILE), in that folder.
// environment: assignments put before the program, after the variables of the display are
// taken away.
ChildResult RunVarn(const std::string& home, const std::string& args,
                    const std::string& environment = "") {
    const char* dir = std::getenv("VARN_TEST_BINARY_DIR");
    ChildResult r;
    if (!dir) {
        ADD_FAILURE() << "VARN_TEST_BINARY_DIR is not set";
        return r;
    }
    // Without a display, so the program answers on standard output wherever the tests run; with
    // a runtime folder of its own, so it never hands its command line to a master of another test.
    std::string cmd =
        "cd '" + home + "' && mkdir -m 700 -p run && env -u USERPROFILE -u DISPLAY " +
        "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME='" + home +
        "' XDG_RUNTIME_DIR='" + home + "/run' " + environment + " '" + dir + "/varn' " + args +
        " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    r.status = pclose(p);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(StartupProgram, HelpListing) {
    varn_test::TempDir home;
    std::string dir =
        std::getenv("VARN_TEST_BINARY_DIR") ? std::getenv("VARN_TEST_BINARY_DIR") : "";
    ChildResult r = RunVarn(home.path(), "-?");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    std::vector<std::string> lines = Lines(r.output);
    ASSERT_EQ(lines.size(), 4u + 2 + 1 + 1 + 9 + 3) << r.output;
    // The version is the build's one, the same the About box shows.
    EXPECT_EQ(lines[0].rfind("Varn " VARN_VERSION " - ", 0), 0u) << lines[0];
    // The licence the program comes under, and where its text is.
    EXPECT_EQ(lines[1], "Copyright (c) The Varn authors");
    EXPECT_NE(lines[2].find("MIT licence"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("LICENSE"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "default configuration from \"" + dir + "/varn.cfg\"");
    EXPECT_EQ(lines[5], "user configuration from \"" + home.path() + "/.config/varn/varn.cfg\"");
    EXPECT_EQ(lines[6], "syntax:  varn [switches] [<filename> ...]");
    std::vector<std::string> switches(lines.begin() + 7, lines.end() - 3);
    EXPECT_EQ(switches, (std::vector<std::string>{
                            "valid switches:",
                            "-? or -h  show this help information",
                            "-c<filename>  use alternate config file",
                            "-d[<section>:]<key>=<value>  define config setting",
                            "-i<tab width>  specify tab width",
                            "-m  open files in new window",
                            "-s  indent with spaces",
                            "-t  indent with tabs",
                            "-u  open files in existing window",
                            "-v  make tabs and trailing space visible",
                        }));
    // Then the encoding setting, the one a user most often gives on the command line.
    EXPECT_EQ(lines[lines.size() - 3].rfind("-dEncoding=auto|utf-8|cp437|cp1252|latin1", 0), 0u);
    // The user file did not exist and was made, with its folders.
    EXPECT_EQ(access((home / ".config/varn/varn.cfg").c_str(), F_OK), 0);
}

// A start that fails tells a calling script so through the exit status.
TEST(StartupProgram, FileArgumentWithoutDisplayFails) {
    varn_test::TempDir home;
    ChildResult r = RunVarn(home.path(), "notes.txt");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), varn::kExitStartFailed);
    EXPECT_NE(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.output, "ERROR:  unable to initialize display\n");
}

// A platform asked for by name that cannot start (no display to connect to, no such plugin) is
// no display: the help still comes, and a start with a file fails with status 1 - never Qt's
// abort.
struct PlatformCase {
    const char* name;
    const char* environment;
};

void PrintTo(const PlatformCase& c, std::ostream* os) {
    *os << c.environment;
}

class UnreachablePlatform : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(UnreachablePlatform, AnswersAsWithoutDisplay) {
    varn_test::TempDir home;
    ChildResult help = RunVarn(home.path(), "-?", GetParam().environment);
    ASSERT_TRUE(WIFEXITED(help.status)) << help.status << "\n" << help.output;
    EXPECT_EQ(WEXITSTATUS(help.status), 0);
    EXPECT_NE(help.output.find("syntax:  varn [switches] [<filename> ...]\n"), std::string::npos)
        << help.output;
    ChildResult start = RunVarn(home.path(), "notes.txt", GetParam().environment);
    ASSERT_TRUE(WIFEXITED(start.status)) << start.status << "\n" << start.output;
    EXPECT_EQ(WEXITSTATUS(start.status), varn::kExitStartFailed);
    EXPECT_NE(start.output.find("ERROR:  unable to initialize display\n"), std::string::npos)
        << start.output;
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, UnreachablePlatform,
    ::testing::Values(PlatformCase{"XcbWithoutDisplay", "QT_QPA_PLATFORM=xcb"},
                      PlatformCase{"XcbWithDeadDisplay", "QT_QPA_PLATFORM=xcb DISPLAY=:2147"},
                      PlatformCase{"ListOfUnreachable", "'QT_QPA_PLATFORM=wayland;xcb'"},
                      PlatformCase{"WaylandWithoutCompositor",
                                   "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-77"},
                      PlatformCase{"NoSuchPlugin", "QT_QPA_PLATFORM=nosuchplugin"}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

// ---- The built program on a private desktop, ended by a signal from outside ----

// A signal that ends the program (a logout, a closed terminal, a kill from outside, a fault on a
// thread that is only waiting) leaves the unsaved text in the salvage file, and the process
// still ends by that signal.
class SignalSalvage : public varn_test::ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalSalvage, UnsavedTextIsInTheSalvageFile) {
    const int sig = GetParam();
    ASSERT_TRUE(varn_test::WriteWholeFile(home_ / "a.txt", "hello\n"));
    varn_test::Program* program = Start({"a.txt"});
    ASSERT_NE(program, nullptr);
    program->Type("xyz");
    ASSERT_NE(program->WaitForTitle("*").find('*'), std::string::npos) << program->Log();
    ASSERT_FALSE(program->Exited());
    ASSERT_EQ(kill(program->pid(), sig), 0);
    ASSERT_TRUE(program->WaitForExit(60)) << program->Log();
    EXPECT_TRUE(WIFSIGNALED(program->status()) && WTERMSIG(program->status()) == sig)
        << program->status() << "\n"
        << program->Log();
    EXPECT_EQ(File("a.chk"), "xyzhello\n") << program->Log();
    EXPECT_EQ(File("a.txt"), "hello\n");
}

// The session ends under the program: the display's connection breaks and the window system's
// library ends the process. The unsaved text is in the salvage file.
TEST_F(SignalSalvage, LostDisplayLeavesTheUnsavedTextInTheSalvageFile) {
    ASSERT_TRUE(varn_test::WriteWholeFile(home_ / "a.txt", "hello\n"));
    varn_test::Program* program = Start({"a.txt"});
    ASSERT_NE(program, nullptr);
    program->Type("lost");
    ASSERT_NE(program->WaitForTitle("*").find('*'), std::string::npos) << program->Log();
    desktop_.StopServer();
    ASSERT_TRUE(program->WaitForExit(60)) << program->Log();
    EXPECT_EQ(File("a.chk"), "losthello\n") << program->Log();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalSalvage, ::testing::Values(SIGTERM, SIGHUP, SIGSEGV),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

#if VARN_TEST_SESSION_MANAGER
// A logout through the desktop's session manager: the program asks whether to save the unsaved
// document; Cancel cancels the logout and keeps everything as it was, Yes saves and lets the
// session end.
class SessionLogout : public varn_test::ProgramTest {
  protected:
    // Asks for the logout and answers the question with the keys; answers the box seen.
    std::string LogOutAndAnswer(varn_test::Program* program, const std::string& keys) {
        manager_.RequestShutdown();
        std::string box = program->WaitForOtherWindow("Varn");
        if (box.empty()) return box;
        desktop_.Run("xdotool windowfocus " + box);
        program->Keys(keys);
        return box;
    }
    varn_test::SessionManager manager_;
};

TEST_F(SessionLogout, UnsavedDocumentIsAskedAboutAndTheLogoutMayBeCancelled) {
    ASSERT_TRUE(manager_.ok());
    ASSERT_TRUE(varn_test::WriteWholeFile(home_ / "a.txt", "hello\n"));
    setenv("SESSION_MANAGER", manager_.address().c_str(), 1);
    varn_test::Program* program = Start({"a.txt"});
    unsetenv("SESSION_MANAGER");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(varn_test::WaitUntil([&] { return manager_.HasClient(); })) << program->Log();
    program->Type("xyz");
    ASSERT_NE(program->WaitForTitle("*").find('*'), std::string::npos) << program->Log();

    ASSERT_NE(LogOutAndAnswer(program, "Escape"), "") << program->Log();
    EXPECT_TRUE(
        varn_test::WaitUntil([&] { return manager_.HasEvent("interact-done cancel=1"); }, 10))
        << program->Log() << ::testing::PrintToString(manager_.Events());
    EXPECT_FALSE(program->Exited());
    EXPECT_EQ(File("a.txt"), "hello\n");

    ASSERT_NE(LogOutAndAnswer(program, "alt+y"), "") << program->Log();
    EXPECT_TRUE(varn_test::WaitUntil([&] { return manager_.HasEvent("interact-done cancel=0"); }))
        << program->Log();
    EXPECT_TRUE(varn_test::WaitUntil([&] { return File("a.txt") == "xyzhello\n"; }))
        << File("a.txt");
    EXPECT_FALSE(program->Exited());
    // The window shows the document saved.
    EXPECT_EQ(program->WaitForTitleWithout("*", 10).find('*'), std::string::npos);
}
#endif

} // namespace
