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
#include <signal.h>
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
        "r = b'VARN' + struct.pack('<II', 1, 1200) + b'/tmp'.ljust(300, b'\\0') + "
        "b'evil.txt'.ljust(900, b'\\0')\n"
        "try:\n"
        "    s.sendall(r)\n"
        "    s.shutdown(socket.SHUT_WR)\n"
        "    a = s.recv(1)\n"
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
        ASSERT_TRUE(varn::SetThreadReporter(&reporter));
    }
    void TearDown() override { varn::SetThreadReporter(nullptr); }

    // A view over the configuration of a program in the home folder (its user file there).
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
    std::string saved = varn_test::ReadWholeFile(home / "varn.cfg");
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
    std::string before = varn_test::ReadWholeFile(home / "varn.cfg");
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
    EXPECT_EQ(varn_test::ReadWholeFile(home / "varn.cfg"), before);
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
    for (int i = 0; i < 40; ++i)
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
