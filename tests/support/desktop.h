// End-to-end test helpers: a private X server (Xvfb, see xvfb.h) and the built
// program started on it, driven with xdotool as a person would drive it: keys typed into the
// focused window, the window title read back, other windows (dialogs) found by name.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/common.h"
#include "support/xvfb.h"

extern char** environ;

namespace varn_test {

// Runs a shell command and answers its standard output without the line ends at its end (the
// exit status in *status).
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out = Capture(command, status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool HaveTool(const char* name) {
    return HaveProgram(name);
}

// Polls until the check answers true; false when it still does not after the limit. Waiting
// for the program is not timing it: the limit only keeps a broken run from hanging.
inline bool WaitUntil(const std::function<bool()>& check, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The environment of the test process without the variables named.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool drop = false;
        for (const std::string& n : names)
            if (entry.compare(0, n.size() + 1, n + "=") == 0) drop = true;
        if (!drop) env.push_back(entry);
    }
    return env;
}

// The environment the program runs with on display: the test's own without the variables
// that would lead it to another desktop, home or runtime folder (the XDG folders among them:
// without them the program's settings and salvage live under its own home), then those three.
inline std::vector<std::string> ProgramEnvironment(const std::string& display,
                                                   const std::string& home,
                                                   const std::string& runtime) {
    std::vector<std::string> env = EnvironmentWithout(
        {"DISPLAY", "HOME", "USERPROFILE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
         "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"});
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    // The sanitizers' leak report is about the test, not what a person sees.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

// The built program's path and the arguments after it.
inline std::vector<std::string> ProgramArguments(const std::vector<std::string>& args) {
    const char* dir = std::getenv("VARN_TEST_BINARY_DIR");
    std::vector<std::string> argv{std::string(dir ? dir : ".") + "/varn"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A private X server for the length of a test (Xvfb on a display number it picks itself).
class Desktop {
  public:
    bool ok() const { return server_.ok(); }
    const std::string& display() const { return server_.display(); }

    // A command run with this display.
    std::string Run(const std::string& command, int* status = nullptr) const {
        return Shell("DISPLAY=" + display() + " " + command + " 2>/dev/null", status);
    }
    // The server goes away under its programs, as at the end of a session.
    void StopServer() { server_.Stop(); }

  private:
    PrivateXServer server_;
};

// The built program on a desktop, with its own home folder (so its user settings are its
// own) and its own runtime folder (so it is a master of its own, never a hand-off). extraEnv:
// more "NAME=value" entries, each replacing one of the same name.
class Program {
  public:
    Program(const Desktop& desktop, const std::string& home, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {})
        : desktop_(desktop), log_(home + "/varn.log") {
        std::string runtime = home + "/run";
        mkdir(runtime.c_str(), 0700);
        std::vector<std::string> argv = ProgramArguments(args);
        std::vector<std::string> env = ProgramEnvironment(desktop.display(), home, runtime);
        for (const std::string& extra : extraEnv) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(
                env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
            env.push_back(extra);
        }
        std::string cwd = Shell("pwd");
        if (chdir(home.c_str()) == 0) {
            pid_ = Spawn(argv, env, log_);
            (void)!chdir(cwd.c_str());
        }
    }
    ~Program() {
        if (pid_ > 0 && !Exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the program's window (a visible window whose title starts with "Varn") and
    // gives it the keyboard focus.
    bool FindWindow() {
        WaitUntil(
            [&] {
                window_ = FirstLine(desktop_.Run("xdotool search --onlyvisible --name '^Varn'"));
                return !window_.empty() || Exited();
            },
            120);
        if (window_.empty()) return false;
        Focus();
        return true;
    }
    void Focus() const { desktop_.Run("xdotool windowfocus " + window_); }

    std::string Title() const { return desktop_.Run("xdotool getwindowname " + window_); }
    // Waits until the title holds the text; answers the title seen last.
    std::string WaitForTitle(const std::string& part, double seconds = 60) const {
        std::string title;
        WaitUntil(
            [&] {
                title = Title();
                return title.find(part) != std::string::npos;
            },
            seconds);
        return title;
    }
    // Waits until the title no longer holds the text; answers the title seen last.
    std::string WaitForTitleWithout(const std::string& part, double seconds = 60) const {
        std::string title;
        WaitUntil(
            [&] {
                title = Title();
                return !title.empty() && title.find(part) == std::string::npos;
            },
            seconds);
        return title;
    }
    // Keys in xdotool's names ("ctrl+s", "Right"), typed into the focused window.
    void Keys(const std::string& keys) const {
        desktop_.Run("xdotool key --clearmodifiers --delay 40 " + keys);
    }
    void Type(const std::string& text) const {
        desktop_.Run("xdotool type --clearmodifiers --delay 40 '" + text + "'");
    }
    // A visible window of the program other than the main one whose name holds part.
    std::string OtherWindow(const std::string& part) const {
        std::string all = desktop_.Run("xdotool search --onlyvisible --name '" + part + "'");
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            std::string id = all.substr(start, end - start);
            if (!id.empty() && id != window_) return id;
            start = end + 1;
        }
        return "";
    }
    // Waits for such a window; answers its id, or "" when none came.
    std::string WaitForOtherWindow(const std::string& part, double seconds = 30) const {
        std::string id;
        WaitUntil([&] { return !(id = OtherWindow(part)).empty(); }, seconds);
        return id;
    }
    // Waits until no such window is left.
    void WaitForNoOtherWindow(const std::string& part, double seconds = 30) const {
        WaitUntil([&] { return OtherWindow(part).empty(); }, seconds);
    }

    bool Exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
            return true;
        }
        return false;
    }
    bool WaitForExit(double seconds = 60) {
        return WaitUntil([&] { return Exited(); }, seconds);
    }
    int status() const { return status_; }
    // The program's process id while it runs (for signals sent from outside), else -1.
    pid_t pid() const { return pid_; }
    const std::string& window() const { return window_; }
    std::string Log() const { return Shell("cat '" + log_ + "'"); }

  private:
    static std::string FirstLine(const std::string& text) {
        return text.substr(0, text.find('\n'));
    }

    const Desktop& desktop_;
    std::string log_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string window_;
};

// A test with a private X server; skipped where Xvfb or xdotool is missing.
class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_TRUE(desktop_.ok()) << "no private X server could be started";
    }

    Desktop desktop_;
};

// A test of the program on a private X server, started in a home folder of its own.
class ProgramTest : public DesktopTest {
  protected:
    // Starts the program with the arguments in the home folder and waits for its window.
    Program* Start(const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
        program_ = std::make_unique<Program>(desktop_, home_.path(), args, extraEnv);
        EXPECT_TRUE(program_->FindWindow()) << program_->Log();
        return program_.get();
    }
    std::string File(const std::string& name) { return ReadWholeFile(home_ / name); }

    TempDir home_;
    std::unique_ptr<Program> program_;
};

} // namespace varn_test
