// One master per program file, end to end: the built program under a private X server as the
// master, later starts from other folders handing their names over (a new window, or the same
// one with SingleWindow), a master that crashed leaving its socket behind, a process of another
// user knocking on the socket; the system Open and Save As dialogs driven with xdotool; and the
// Font dialog of a view in this process (offscreen), whose choice the next view starts with.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "base/threads.h"
#include "config/config.h"
#include "config/switches.h"
#include "process/instances.h"
#include "resources/templates.h"
#include "support/common.h"
#include "support/desktop.h"
#include "support/uilayer.h"
#include "support/viewwindow.h"
#include "ui/paint.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"

namespace {

using varn_test::Desktop;
using varn_test::Program;
using varn_test::Shell;
using varn_test::TempDir;
using varn_test::WaitUntil;
using varn_test::WriteWholeFile;

class HandOffEndToEnd : public varn_test::DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(mkdir(other_.c_str(), 0700), 0);
    }
    // The master, started in the home folder with its own runtime folder.
    Program* StartMaster(const std::vector<std::string>& args) {
        masters_.push_back(std::make_unique<Program>(desktop_, home_.path(), args));
        EXPECT_TRUE(masters_.back()->FindWindow()) << masters_.back()->Log();
        return masters_.back().get();
    }
    // A later start from folder, with the master's runtime folder; answers its wait status, or
    // -1 when it did not end.
    int StartLater(const std::string& folder, const std::vector<std::string>& args) {
        std::vector<std::string> argv = varn_test::ProgramArguments(args);
        std::vector<std::string> env =
            varn_test::ProgramEnvironment(desktop_.display(), home_.path(), Runtime());
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(folder.c_str()) != 0) return -1;
        pid_t pid = varn_test::Spawn(argv, env, home_ / "later.log");
        (void)!chdir(cwd);
        if (pid < 0) return -1;
        int status = -1;
        WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
        return status;
    }
    // A later start from folder on display (this test's when empty), left running; with
    // removeFolder the folder is gone before the start runs in it. Answers its pid.
    pid_t SpawnLater(const std::string& folder, const std::vector<std::string>& args,
                     bool removeFolder = false, const std::string& display = "") {
        std::vector<std::string> argv = varn_test::ProgramArguments(args);
        std::vector<std::string> env = varn_test::ProgramEnvironment(
            display.empty() ? desktop_.display() : display, home_.path(), Runtime());
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(folder.c_str()) != 0) return -1;
        if (removeFolder && rmdir(folder.c_str()) != 0) {
            (void)!chdir(cwd);
            return -1;
        }
        pid_t pid = varn_test::Spawn(argv, env, home_ / "later.log");
        (void)!chdir(cwd);
        return pid;
    }
    // Waits for a later start's own message box, closes it with Enter and answers the start's
    // wait status (-1 when no box came or the start did not end).
    int CloseMessageOf(pid_t pid) {
        std::string box;
        WaitUntil(
            [&] {
                box = desktop_.Run("xdotool search --onlyvisible --pid " + std::to_string(pid));
                box = box.substr(0, box.find('\n'));
                return !box.empty();
            },
            60);
        if (box.empty()) return -1;
        desktop_.Run("xdotool windowfocus --sync " + box);
        desktop_.Run("xdotool key --window " + box + " Return");
        int status = -1;
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return status;
    }
    std::string Runtime() const { return home_ / "run"; }
    // The visible windows whose title holds part.
    std::vector<std::string> Windows(const std::string& part) const {
        std::string all = desktop_.Run("xdotool search --onlyvisible --name '" + part + "'");
        std::vector<std::string> ids;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            if (end > start) ids.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return ids;
    }
    bool WaitForWindow(const std::string& part, double seconds = 60) const {
        return WaitUntil([&] { return !Windows(part).empty(); }, seconds);
    }
    // Focuses the first visible window whose title holds part and types the keys into it.
    void KeysInto(const std::string& part, const std::string& keys) const {
        desktop_.Run("xdotool windowfocus --sync " + Windows(part)[0]);
        desktop_.Run("xdotool key --delay 40 " + keys);
    }
    // The program running with this test's runtime folder (the master started last), or -1.
    pid_t MasterPid() const {
        const std::string wanted = std::string(1, '\0') + "XDG_RUNTIME_DIR=" + Runtime() + '\0';
        pid_t found = -1;
        DIR* d = opendir("/proc");
        if (!d) return found;
        while (dirent* e = readdir(d)) {
            const std::string proc = std::string("/proc/") + e->d_name;
            char exe[4096];
            ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
            if (n < 5 || std::string(exe + n - 5, 5) != "/varn") continue;
            std::string env = std::string(1, '\0') + varn_test::ReadWholeFile(proc + "/environ");
            if (env.find(wanted) != std::string::npos) found = std::atoi(e->d_name);
        }
        closedir(d);
        return found;
    }
    // The socket the master listens on (the one socket in the runtime folder).
    std::string SocketPath() const {
        std::string found;
        if (DIR* d = opendir(Runtime().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string path = Runtime() + "/" + e->d_name;
                struct stat st;
                if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) found = path;
            }
            closedir(d);
        }
        return found;
    }

    TempDir home_, work_;
    std::string other_ = work_ / "other";
    std::vector<std::unique_ptr<Program>> masters_;
};

TEST_F(HandOffEndToEnd, LaterStartFromAnotherFolderOpensItsFileInANewWindowOfTheMaster) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "a\n"));
    ASSERT_TRUE(WriteWholeFile(other_ + "/b.txt", "b\n"));
    Program* master = StartMaster({"a.txt"});
    ASSERT_FALSE(master->window().empty());
    master->WaitForTitle("a.txt");
    int status = StartLater(other_, {"b.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string full = "\"" + other_ + "/b.txt\"";
    ASSERT_TRUE(WaitForWindow(full)) << master->Log();
    std::vector<std::string> shown = Windows(full);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0], master->window()) << "a window of its own";
    EXPECT_NE(master->Title().find("a.txt"), std::string::npos);
    EXPECT_FALSE(master->Exited());
}

TEST_F(HandOffEndToEnd, WithSingleWindowTheMastersWindowGetsTheDocument) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "a\n"));
    ASSERT_TRUE(WriteWholeFile(other_ + "/c.txt", "c\n"));
    Program* master = StartMaster({"a.txt"});
    ASSERT_FALSE(master->window().empty());
    master->WaitForTitle("a.txt");
    int status = StartLater(other_, {"-dSingleWindow=1", "c.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string full = "\"" + other_ + "/c.txt\"";
    EXPECT_NE(master->WaitForTitle(full).find(full), std::string::npos) << master->Log();
    EXPECT_EQ(Windows("^Varn").size(), 1u);
}

TEST_F(HandOffEndToEnd, AfterACrashTheStaleSocketIsReplacedByTheNextMaster) {
    Program* first = StartMaster({});
    ASSERT_FALSE(first->window().empty());
    std::string socket = SocketPath();
    ASSERT_FALSE(socket.empty());
    pid_t pid = MasterPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(first->WaitForExit());
    EXPECT_EQ(SocketPath(), socket) << "the crash leaves the socket behind";
    EXPECT_TRUE(WaitUntil([&] { return Windows("^Varn").empty(); }));

    ASSERT_TRUE(WriteWholeFile(home_ / "d.txt", "d\n"));
    Program* second = StartMaster({"d.txt"});
    ASSERT_FALSE(second->window().empty()) << "a new start becomes the master";
    EXPECT_EQ(SocketPath(), socket);
    // And it serves later starts.
    ASSERT_TRUE(WriteWholeFile(other_ + "/e.txt", "e\n"));
    int status = StartLater(other_, {"e.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(WaitForWindow("\"" + other_ + "/e.txt\"")) << second->Log();
}

// A start that gave up waiting (the master was stopped) reports failure; the master, running
// again, must not open its file after all, or a user who tries again gets it twice.
TEST_F(HandOffEndToEnd, StartThatReportedFailureIsNotOpenedWhenTheMasterResumes) {
    Program* master = StartMaster({});
    ASSERT_FALSE(master->window().empty());
    pid_t masterPid = MasterPid();
    ASSERT_GT(masterPid, 0);
    ASSERT_TRUE(WriteWholeFile(other_ + "/late.txt", "late\n"));
    ASSERT_TRUE(WriteWholeFile(other_ + "/after.txt", "after\n"));
    ASSERT_EQ(kill(masterPid, SIGSTOP), 0);
    pid_t later = SpawnLater(other_, {"late.txt"});
    ASSERT_GT(later, 0);
    // The start waits for its answer, then says it could not hand off.
    int status = CloseMessageOf(later);
    ASSERT_EQ(kill(masterPid, SIGCONT), 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A start after it is served; by then the abandoned one has long been read.
    status = StartLater(other_, {"after.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(WaitForWindow("\"" + other_ + "/after.txt\"")) << master->Log();
    EXPECT_TRUE(Windows("late.txt").empty()) << "the abandoned start's file was opened";
}

// A start in a folder that was removed cannot name a.txt: it must not get the master's own
// a.txt; the start shows why and ends with status 1.
TEST_F(HandOffEndToEnd, StartFromARemovedFolderDoesNotOpenTheMastersSameNamedFile) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "the master's\n"));
    ASSERT_TRUE(WriteWholeFile(other_ + "/after.txt", "after\n"));
    Program* master = StartMaster({});
    ASSERT_FALSE(master->window().empty());
    std::string gone = work_ / "gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    pid_t later = SpawnLater(gone, {"a.txt"}, true);
    ASSERT_GT(later, 0);
    int status = CloseMessageOf(later);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    status = StartLater(other_, {"after.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_TRUE(WaitForWindow("\"" + other_ + "/after.txt\"")) << master->Log();
    EXPECT_TRUE(Windows(home_ / "a.txt").empty()) << "the master's own a.txt was opened";
}

// A start in a folder longer than the old hand-off's field: its a.txt is named whole and opens,
// never the master's a.txt.
TEST_F(HandOffEndToEnd, StartFromALongFolderNeverOpensTheMastersSameNamedFile) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "the master's\n"));
    ASSERT_TRUE(WriteWholeFile(other_ + "/after.txt", "after\n"));
    std::string deep = work_.path();
    while (deep.size() < 317) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_TRUE(WriteWholeFile(deep + "/a.txt", "the later start's\n"));
    Program* master = StartMaster({});
    ASSERT_FALSE(master->window().empty());
    int status = StartLater(deep, {"a.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    status = StartLater(other_, {"after.txt"});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_TRUE(WaitForWindow("\"" + other_ + "/after.txt\"")) << master->Log();
    EXPECT_TRUE(Windows(home_ / "a.txt").empty()) << "the master's own a.txt was opened";
    // The title shortens a long name in its middle; its end names the long folder's a.txt.
    EXPECT_TRUE(WaitForWindow(deep.substr(deep.size() - 30) + "/a.txt\""))
        << "the long folder's a.txt opens";
}

// Each display has its own master: a start on another display opens its own window there.
TEST_F(HandOffEndToEnd, StartOnAnotherDisplayGetsAWindowThere) {
    Desktop second;
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(WriteWholeFile(other_ + "/x.txt", "x\n"));
    Program* master = StartMaster({});
    ASSERT_FALSE(master->window().empty());
    pid_t later = SpawnLater(other_, {"x.txt"}, false, second.display());
    ASSERT_GT(later, 0);
    const std::string full = "\"" + other_ + "/x.txt\"";
    bool shownThere = WaitUntil(
        [&] { return !second.Run("xdotool search --onlyvisible --name '" + full + "'").empty(); },
        60);
    int status = 0;
    bool ended = waitpid(later, &status, WNOHANG) == later;
    if (!ended) {
        kill(later, SIGKILL);
        waitpid(later, nullptr, 0);
    }
    EXPECT_TRUE(shownThere) << "the file is shown on the display it was opened from";
    EXPECT_FALSE(ended) << "the start became the master of its display";
    EXPECT_TRUE(Windows(full).empty()) << "nothing reached the other display's master";
}

// Connections that send nothing must not freeze the window: keys are answered meanwhile.
TEST_F(HandOffEndToEnd, SilentConnectionsDoNotFreezeTheWindow) {
    ASSERT_TRUE(WriteWholeFile(home_ / "text.txt", "hello world\n"));
    Program* master = StartMaster({"text.txt"});
    ASSERT_FALSE(master->window().empty());
    master->WaitForTitle("1,1 ");
    std::string socket = SocketPath();
    ASSERT_FALSE(socket.empty());
    // Twelve silent connections would hold a reader that waits 2 s for each for 24 s.
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) {
        int fd = varn::ConnectToMaster(socket.c_str(), nullptr);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    master->Focus();
    master->Keys("End");
    std::string title = master->WaitForTitle("1,12 ", 8);
    EXPECT_NE(title.find("1,12 "), std::string::npos) << "the key waited: " << title;
    // Once their time is up the master lets go of them, without an answer.
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 30000), 1);
        char byte;
        EXPECT_LE(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
        close(fd);
    }
}

// As root: the folder and the socket are opened up to everybody, so only the master's own check
// of the peer's user stands between another user and the master.
TEST_F(HandOffEndToEnd, HandOffFromAnotherUsersProcessIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a process as nobody";
    if (!varn_test::HaveTool("setpriv") || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "setpriv and /usr/bin/python3 are needed";
    Program* master = StartMaster({});
    ASSERT_FALSE(master->window().empty());
    std::string socket = SocketPath();
    ASSERT_FALSE(socket.empty());
    ASSERT_EQ(chmod(home_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(Runtime().c_str(), 0755), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0777), 0);
    const std::string client =
        "import socket, struct, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "f, c = b'/tmp', b'evil.txt'\n"
        "r = b'VARN' + struct.pack('<III', 2, len(f), len(c)) + f + b'\\0' + c + b'\\0'\n"
        "try:\n"
        "    s.sendall(r)\n"
        "    a = s.recv(1)\n"
        "    if a == b'\\x01':\n"
        "        s.sendall(b'\\x02')\n"
        "except OSError:\n"
        "    a = b''\n"
        "print('accepted' if a == b'\\x01' else 'refused')\n";
    ASSERT_TRUE(WriteWholeFile(work_ / "client.py", client));
    ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((work_ / "client.py").c_str(), 0644), 0);
    std::string answer = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups "
                               "/usr/bin/python3 '" +
                               work_ / "client.py" + "' '" + socket + "' 2>&1");
    EXPECT_EQ(answer, "refused");
    // The same record from this user is taken: the refusal was the user, not the record.
    answer = Shell("/usr/bin/python3 '" + work_ / "client.py" + "' '" + socket + "' 2>&1");
    EXPECT_EQ(answer, "accepted");
    EXPECT_TRUE(WaitForWindow("\"/tmp/evil.txt\""));
    EXPECT_EQ(Windows("^Varn").size(), 2u) << "only the accepted record opened a window";
}

// ---- The exit status of a start ----

// What a start was asked to open, the message box it shows (a part of its title; empty: none),
// whether that comes before the window, and the status it ends with once its window is closed.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    const char* box;
    bool boxFirst;
    int status;
};

class ExitStatusEndToEnd : public varn_test::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WriteWholeFile(home_ / "good.txt", "good\n"));
        ASSERT_EQ(mkfifo((home_ / "fifo").c_str(), 0600), 0);
    }
    // The visible window whose title holds part, other than the program's main window.
    std::string Box(const std::string& part) const {
        std::string all = desktop_.Run("xdotool search --onlyvisible --name '" + part + "'");
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            std::string id = all.substr(start, end - start);
            if (!id.empty() && (!program_ || id != program_->window())) return id;
            start = end + 1;
        }
        return "";
    }
    // Waits for the box and closes it with Enter (again should a press come before the box
    // takes keys); false when no box came or it stayed.
    bool CloseBox(const std::string& part) {
        std::string box;
        if (!WaitUntil([&] { return !(box = Box(part)).empty(); }, 60)) return false;
        return WaitUntil(
            [&] {
                desktop_.Run("xdotool windowfocus --sync " + box);
                desktop_.Run("xdotool key Return");
                return WaitUntil([&] { return Box(part).empty(); }, 3);
            },
            30);
    }
};

TEST_F(ExitStatusEndToEnd, AStartThatOpenedNoneOfItsFilesEndsWithOne) {
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i)
        many.push_back("a-rather-long-name-" + std::to_string(100 + i) + ".txt");
    const ExitCase cases[] = {
        {"a FIFO", {"fifo"}, "fifo", false, 1},
        {"a device", {"/dev/zero"}, "/dev/zero", false, 1},
        {"a file and a FIFO", {"good.txt", "fifo"}, "fifo", false, 0},
        {"a file", {"good.txt"}, "", false, 0},
        {"a new file", {"new.txt"}, "", false, 0},
        {"no file", {}, "", false, 0},
        // The message names the program; the names that fit do open.
        {"names left out of a long command line", many, "/varn$", true, 1},
    };
    for (const ExitCase& c : cases) {
        program_ = std::make_unique<Program>(desktop_, home_.path(), c.args);
        Program* p = program_.get();
        const bool boxBefore = c.box[0] && c.boxFirst;
        const bool boxAfter = c.box[0] && !c.boxFirst;
        if (boxBefore) {
            ASSERT_TRUE(CloseBox(c.box)) << c.name << ": no message";
        }
        ASSERT_TRUE(p->FindWindow()) << c.name << "\n" << p->Log();
        if (boxAfter) {
            ASSERT_TRUE(CloseBox(c.box)) << c.name << ": no message";
        }
        p->Focus();
        p->Keys("alt+x");
        ASSERT_TRUE(p->WaitForExit(60)) << c.name << "\n" << p->Log();
        ASSERT_TRUE(WIFEXITED(p->status())) << c.name;
        EXPECT_EQ(WEXITSTATUS(p->status()), c.status) << c.name;
        program_.reset();
    }
}

// ---- The system dialogs in the master's window ----

// Opens the Open dialog of the program's window, goes to folder and types the name field.
void ChooseInOpenDialog(const Desktop& desktop, Program* p, const std::string& folder,
                        const std::string& names) {
    p->Focus();
    p->Keys("ctrl+o");
    ASSERT_TRUE(WaitUntil(
        [&] { return !desktop.Run("xdotool search --onlyvisible --name '^Open$'").empty(); }, 60))
        << p->Log();
    std::string dialog = desktop.Run("xdotool search --onlyvisible --name '^Open$'");
    dialog = dialog.substr(0, dialog.find('\n'));
    desktop.Run("xdotool windowfocus --sync " + dialog);
    // The name field has the focus: the folder first, then the names.
    desktop.Run("xdotool type --delay 20 '" + folder + "/'");
    desktop.Run("xdotool key --delay 40 Return");
    desktop.Run("xdotool type --delay 20 '" + names + "'");
    desktop.Run("xdotool key --delay 40 Return");
    EXPECT_TRUE(WaitUntil(
        [&] { return desktop.Run("xdotool search --onlyvisible --name '^Open$'").empty(); }));
}

// The names among candidates that the window's ring shows while the next-file key walks it.
std::vector<std::string> RingNames(Program* p, const std::string& folder,
                                   const std::vector<std::string>& candidates, int steps) {
    std::vector<std::string> seen;
    p->Focus();
    for (int i = 0; i < steps; ++i) {
        std::string title = p->Title();
        for (const std::string& name : candidates) {
            bool named = title.find(folder + "/" + name + "\"") != std::string::npos;
            if (named && std::find(seen.begin(), seen.end(), name) == seen.end())
                seen.push_back(name);
        }
        p->Keys("F6");
        WaitUntil([&] { return p->Title() != title; }, 10);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

TEST_F(HandOffEndToEnd, OpenWithThreeFilesSelectedOpensThreeDocuments) {
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        ASSERT_TRUE(WriteWholeFile(other_ + "/" + name, std::string(name) + "\n"));
    Program* p = StartMaster({});
    ASSERT_FALSE(p->window().empty());
    ChooseInOpenDialog(desktop_, p, other_, "\"one.txt\" \"two.txt\" \"three.txt\"");
    // Behind the empty document the master began with.
    EXPECT_EQ(RingNames(p, other_, {"one.txt", "two.txt", "three.txt"}, 5),
              (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}))
        << p->Log();
}

TEST_F(HandOffEndToEnd, OpenWithAPatternInTheNameFieldOpensEveryMatch) {
    for (const char* name : {"w1.txt", "w2.txt", "w3.dat"})
        ASSERT_TRUE(WriteWholeFile(other_ + "/" + name, std::string(name) + "\n"));
    Program* p = StartMaster({});
    ASSERT_FALSE(p->window().empty());
    ChooseInOpenDialog(desktop_, p, other_, "w*.txt");
    EXPECT_EQ(RingNames(p, other_, {"w1.txt", "w2.txt", "w3.dat"}, 4),
              (std::vector<std::string>{"w1.txt", "w2.txt"}))
        << p->Log();
}

TEST_F(HandOffEndToEnd, SaveAsOntoAnExistingFileAsksFirst) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "mine\n"));
    ASSERT_TRUE(WriteWholeFile(home_ / "taken.txt", "keep\n"));
    Program* p = StartMaster({"-dBriefKeys=1", "a.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("a.txt");
    p->Keys("alt+o");
    ASSERT_TRUE(WaitForWindow("^Save As$")) << p->Log();
    std::string dialog = Windows("^Save As$")[0];
    desktop_.Run("xdotool windowfocus --sync " + dialog);
    desktop_.Run("xdotool key --delay 40 ctrl+a");
    desktop_.Run("xdotool type --delay 20 '" + (home_ / "taken.txt") + "'");
    desktop_.Run("xdotool key --delay 40 Return");
    // The editor asks itself, in its own message dialog; No leaves the file as it is.
    ASSERT_TRUE(WaitForWindow("^File Already Exists$")) << p->Log();
    // The file dialog took the name without a question of its own.
    EXPECT_TRUE(Windows("^Save As$").empty());
    KeysInto("^File Already Exists$", "Escape");
    EXPECT_TRUE(WaitUntil([&] { return Windows("^File Already Exists$").empty(); }));
    EXPECT_EQ(varn_test::ReadWholeFile(home_ / "taken.txt"), "keep\n");
}

// Save As on a named document offers that name: Return alone names the file itself, which
// exists, so the editor asks before replacing it.
TEST_F(HandOffEndToEnd, SaveAsOffersTheDocumentsOwnName) {
    ASSERT_TRUE(WriteWholeFile(home_ / "a.txt", "mine\n"));
    Program* p = StartMaster({"-dBriefKeys=1", "a.txt"});
    ASSERT_FALSE(p->window().empty());
    p->WaitForTitle("a.txt");
    p->Keys("alt+o");
    ASSERT_TRUE(WaitForWindow("^Save As$")) << p->Log();
    KeysInto("^Save As$", "Return");
    ASSERT_TRUE(WaitForWindow("^File Already Exists$")) << p->Log();
    KeysInto("^File Already Exists$", "Escape");
    EXPECT_TRUE(WaitUntil([&] { return Windows("^File Already Exists$").empty(); }));
    EXPECT_EQ(varn_test::ReadWholeFile(home_ / "a.txt"), "mine\n");
}

// ---- The Font dialog of a view (this process, offscreen) ----

using varn_test::QuietReporter;

class FontDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(varn_test::StartUiLayer("instances_ui_test")) << "no offscreen display";
        varn::InstallViewHooks();
    }

    void SetUp() override {
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("USERPROFILE");
        unsetenv("XDG_CONFIG_HOME"); // the user file then lies under this home
        ASSERT_TRUE(varn::SetThreadReporter(&reporter));
    }
    void TearDown() override { varn::SetThreadReporter(nullptr); }

    // A view over the configuration of a program in the home folder (its user file in the
    // home's .config/varn).
    varn::WINVIEW* MakeView(varn::CONFIG_SWITCH** config) {
        std::string program = home / "varn";
        const char* argv[] = {program.c_str(), nullptr};
        *config = varn::CreateConfigSwitch(1, argv, 0, nullptr, 0, nullptr);
        EXPECT_NE(*config, nullptr);
        return *config ? varn::CreateView(*config) : nullptr;
    }
    void Close(varn::WINVIEW* view, varn::CONFIG_SWITCH* config) {
        view->Close();
        for (int i = 0; i < 50 && !view->destroyed; i++)
            varn::PumpMessages(true);
        EXPECT_TRUE(view->destroyed);
        view->Release();
        config->Release();
    }
    static QFontDialog* ShownFontDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFontDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    varn_test::TempDir home;
    QuietReporter reporter;
};

TEST_F(FontDialogTest, ChosenFaceAndCellSizeAreSavedAndTheNextViewStartsWithThem) {
    varn::CONFIG_SWITCH* config = nullptr;
    varn::WINVIEW* view = MakeView(&config);
    ASSERT_NE(view, nullptr);
    const int32_t firstHeight = view->viewport.CellHeight();

    varn::QueryFont(view);
    ASSERT_NE(view->dialogs.FontRequest(), varn::ui::SystemDialog::None);
    varn::PumpMessages(true);
    QFontDialog* dialog = ShownFontDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFontDialog::MonospacedFonts)) << "fixed-pitch faces only";
    // Asked again while it is open: the same dialog comes forward, no second one.
    varn::QueryFont(view);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 1u);
    QFont chosen(QStringLiteral("DejaVu Sans Mono"));
    chosen.setPixelSize(firstHeight + 9);
    dialog->setCurrentFont(chosen);
    dialog->accept();
    varn::PumpMessages(true);
    EXPECT_EQ(view->dialogs.FontRequest(), varn::ui::SystemDialog::None);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 0u);
    const int32_t height = view->viewport.CellHeight(), width = view->viewport.CellWidth();
    EXPECT_GT(height, firstHeight) << "the chosen size is applied";
    std::string saved = varn_test::ReadWholeFile(home / ".config/varn/varn.cfg");
    EXPECT_NE(saved.find("FontName=DejaVu Sans Mono"), std::string::npos) << saved;
    EXPECT_NE(saved.find("FontHeight=" + std::to_string(height)), std::string::npos) << saved;
    EXPECT_NE(saved.find("FontWidth=" + std::to_string(width)), std::string::npos) << saved;
    Close(view, config);

    // The next start: a new configuration from the same files, a new view.
    view = MakeView(&config);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->viewport.CellHeight(), height);
    EXPECT_EQ(view->viewport.CellWidth(), width);
    Close(view, config);
}

TEST_F(FontDialogTest, CancelledDialogChangesNothing) {
    varn::CONFIG_SWITCH* config = nullptr;
    varn::WINVIEW* view = MakeView(&config);
    ASSERT_NE(view, nullptr);
    const int32_t height = view->viewport.CellHeight();
    std::string before = varn_test::ReadWholeFile(home / ".config/varn/varn.cfg");
    varn::QueryFont(view);
    varn::PumpMessages(true);
    QFontDialog* dialog = ShownFontDialog();
    ASSERT_NE(dialog, nullptr);
    QFont other(QStringLiteral("DejaVu Sans Mono"));
    other.setPixelSize(height + 9);
    dialog->setCurrentFont(other);
    dialog->reject();
    varn::PumpMessages(true);
    EXPECT_EQ(view->dialogs.FontRequest(), varn::ui::SystemDialog::None);
    EXPECT_EQ(view->viewport.CellHeight(), height);
    EXPECT_EQ(varn_test::ReadWholeFile(home / ".config/varn/varn.cfg"), before);
    Close(view, config);
}

// ---- Dialog requests (this process, offscreen) ----

struct Completion {
    int calls = 0;
    bool shown = false;
    int32_t result = -1;
    std::string name;
    bool moreFollow = true;
};

void OpenDone(varn::ui::SystemDialog, void* context, bool shown, int32_t result, const char* name,
              bool moreFollow) {
    auto* c = static_cast<Completion*>(context);
    c->calls++;
    c->shown = shown;
    c->result = result;
    c->name = name;
    c->moreFollow = moreFollow;
}

QFileDialog* ShownFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

using DialogRequestTest = FontDialogTest; // the same offscreen layer and master window

TEST_F(DialogRequestTest, CancelledOpenGivesOneFinalCallbackAndForgetsTheRequest) {
    Completion done;
    varn::ui::SystemDialog dialog = varn::RequestOpenDialog(varn::ui::Window::None, OpenDone, &done,
                                                            home.path().c_str(), "All Files\0*\0");
    ASSERT_NE(dialog, varn::ui::SystemDialog::None);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 1u);
    EXPECT_TRUE(varn::ActivateSystemDialogRequest(dialog));
    QFileDialog* shown = ShownFileDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFiles) << "several files at once";
    shown->reject();
    varn::PumpMessages(true);
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(done.shown);
    EXPECT_EQ(done.result, varn::ui::kDialogCancelled);
    EXPECT_FALSE(done.moreFollow);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 0u);
    EXPECT_FALSE(varn::ActivateSystemDialogRequest(dialog)) << "no longer outstanding";
}

void SaveDone(varn::ui::SystemDialog, void* context, bool shown, int32_t result, const char* name) {
    OpenDone(varn::ui::SystemDialog::None, context, shown, result, name, false);
}

TEST_F(DialogRequestTest, SaveAsOffersTheDocumentsNameAndAnswersTheChosenOne) {
    Completion done;
    const std::string name = home / "letter.txt";
    varn::ui::SystemDialog dialog =
        varn::RequestSaveDialog(varn::ui::Window::None, SaveDone, &done, home.path().c_str(),
                                "All Files\0*\0", name.c_str());
    ASSERT_NE(dialog, varn::ui::SystemDialog::None);
    QFileDialog* shown = ShownFileDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(shown->selectedFiles(), QStringList{QString::fromStdString(name)});
    static_cast<QDialog*>(shown)->accept(); // as its Save button does
    varn::PumpMessages(true);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, varn::ui::kDialogConfirmed);
    EXPECT_EQ(done.name, name);
    // Without a name only the folder is offered; a name that does not fit fails the request.
    Completion unnamed;
    dialog = varn::RequestSaveDialog(varn::ui::Window::None, SaveDone, &unnamed,
                                     home.path().c_str(), nullptr);
    ASSERT_NE(dialog, varn::ui::SystemDialog::None);
    shown = ShownFileDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->directory().absolutePath(), QString::fromStdString(home.path()));
    EXPECT_NE(shown->selectedFiles(), QStringList{QString::fromStdString(name)});
    shown->reject();
    varn::PumpMessages(true);
    EXPECT_EQ(unnamed.result, varn::ui::kDialogCancelled);
    const std::string tooLong = "/" + std::string(varn::kMaxPath, 'n');
    EXPECT_EQ(varn::RequestSaveDialog(varn::ui::Window::None, SaveDone, &unnamed, "/", nullptr,
                                      tooLong.c_str()),
              varn::ui::SystemDialog::None);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 0u);
}

TEST_F(DialogRequestTest, DroppedRequestCallsNothing) {
    Completion done;
    varn::ui::SystemDialog dialog =
        varn::RequestOpenDialog(varn::ui::Window::None, OpenDone, &done, "", nullptr);
    ASSERT_NE(dialog, varn::ui::SystemDialog::None);
    varn::DropSystemDialogRequest(dialog);
    varn::PumpMessages(true);
    EXPECT_EQ(done.calls, 0);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 0u);
    EXPECT_EQ(ShownFileDialog(), nullptr);
}

TEST_F(DialogRequestTest, FolderOrFiltersThatDoNotFitFailTheRequestInsteadOfBeingCut) {
    Completion done;
    std::string folder = "/" + std::string(varn::kMaxPath, 'f');
    EXPECT_EQ(
        varn::RequestOpenDialog(varn::ui::Window::None, OpenDone, &done, folder.c_str(), nullptr),
        varn::ui::SystemDialog::None);
    std::string filters;
    for (size_t i = 0; filters.size() <= varn::kMaxPath; ++i)
        filters += std::string("Kind\0*.k", 8) + std::to_string(i) + '\0';
    filters += '\0';
    EXPECT_EQ(
        varn::RequestOpenDialog(varn::ui::Window::None, OpenDone, &done, "/", filters.c_str()),
        varn::ui::SystemDialog::None);
    varn::PumpMessages(true);
    EXPECT_EQ(done.calls, 0);
    EXPECT_EQ(varn::OutstandingSystemDialogCount(), 0u);
}

} // namespace
