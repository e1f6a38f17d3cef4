// Start-up with and without a display, end to end with the built program: under a private Xvfb
// `varn -?` shows its help in a window titled "Command Line Help" that keeps the process alive
// until Enter closes it, and the process then exits 0; without a display the help goes to
// standard output. Message boxes of the layer answer with the button pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui.h"
#include "support/common.h"
#include "support/documents.h"
#include "support/xvfb.h"
#include "ui/uistartup.h"

namespace {

std::string Program() {
    const char* dir = std::getenv("VARN_TEST_BINARY_DIR");
    return dir ? std::string(dir) + "/varn" : std::string();
}

// Starts the program with the given display (none: without one), its standard output into
// outPath; answers the pid.
pid_t StartVarn(const std::string& display, const std::string& home, const std::string& outPath,
                const char* argument, const char* second = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(126);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("USERPROFILE");
        // Settings and salvage under the home given, not the test's XDG folders.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        // A runtime folder of its own: a master of its own, never a hand-off to another test's.
        std::string runtime = home + "/run";
        if (mkdir(runtime.c_str(), 0700) != 0 && errno != EEXIST) _exit(126);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (chdir(home.c_str()) != 0) _exit(126);
        std::string program = Program();
        execl(program.c_str(), "varn", argument, second, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the process to end, for at most about a minute; answers its wait status or -1.
int WaitFor(pid_t pid) {
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return -1;
}

TEST(StartWithDisplay, HelpWindowKeepsTheProcessUntilEnterClosesIt) {
    if (!varn_test::HaveProgram("Xvfb") || !varn_test::HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (tools/setup.sh installs them)";
    varn_test::PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    varn_test::TempDir home;
    pid_t pid = StartVarn(server.display(), home.path(), home / "out.txt", "-?");
    ASSERT_GT(pid, 0);
    std::string d = "DISPLAY=" + server.display() + " ";
    std::string window = varn_test::Capture(
        d + "timeout 60 xdotool search --sync --name '^Command Line Help$' 2>/dev/null | head -1");
    ASSERT_FALSE(window.empty()) << "no window titled Command Line Help";
    window.erase(window.find_last_not_of("\n") + 1);
    // Still running while the window is open.
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    varn_test::Capture(d + "xdotool windowfocus --sync " + window + " key Return");
    status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out;
    varn_test::ReadWholeFile(home / "out.txt", &out);
    EXPECT_EQ(out.find("valid switches:"), std::string::npos) << "the help went to the window";
}

// With a master running, `varn -?` still shows the help itself and ends when its window is
// closed: handed to the master, the command would end at once and the window belong to
// another process. The master lives on.
TEST(StartWithDisplay, HelpWithAMasterRunningIsShownByTheStartThatAskedForIt) {
    if (!varn_test::HaveProgram("Xvfb") || !varn_test::HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (tools/setup.sh installs them)";
    varn_test::PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    varn_test::TempDir home;
    ASSERT_TRUE(varn_test::WriteWholeFile(home / "a.txt", "text\n"));
    const std::string d = "DISPLAY=" + server.display() + " ";
    pid_t master = StartVarn(server.display(), home.path(), home / "master.txt", "a.txt");
    ASSERT_GT(master, 0);
    ASSERT_FALSE(varn_test::Capture(d + "timeout 60 xdotool search --sync --name '^Varn' "
                                        "2>/dev/null | head -1")
                     .empty())
        << "the master's window";
    pid_t help = StartVarn(server.display(), home.path(), home / "out.txt", "-?");
    ASSERT_GT(help, 0);
    std::string window = varn_test::Capture(
        d + "timeout 60 xdotool search --sync --name '^Command Line Help$' 2>/dev/null | head -1");
    ASSERT_FALSE(window.empty()) << "no window titled Command Line Help";
    window.erase(window.find_last_not_of("\n") + 1);
    int status = 0;
    EXPECT_EQ(waitpid(help, &status, WNOHANG), 0) << "the help's start ended at once";
    std::string owner = varn_test::Capture(d + "xdotool getwindowpid " + window + " 2>/dev/null");
    owner.erase(owner.find_last_not_of("\n") + 1);
    EXPECT_EQ(owner, std::to_string(help)) << "the window is the help start's own";
    varn_test::Capture(d + "xdotool windowfocus --sync " + window + " key Return");
    status = WaitFor(help);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(waitpid(master, &status, WNOHANG), 0) << "the master lives on";
    kill(master, SIGKILL);
    waitpid(master, &status, 0);
}

// The process a fatal fault starts to show its message: a message box until it is answered.
TEST(StartWithDisplay, TheFaultMessageProcessShowsItsTextInAMessageBox) {
    if (!varn_test::HaveProgram("Xvfb") || !varn_test::HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (tools/setup.sh installs them)";
    varn_test::PrivateXServer server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    varn_test::TempDir home;
    pid_t pid = StartVarn(server.display(), home.path(), home / "out.txt", "--varn-fault-message",
                          "A fatal program fault has occurred.");
    ASSERT_GT(pid, 0);
    std::string d = "DISPLAY=" + server.display() + " ";
    std::string window = varn_test::Capture(
        d + "timeout 60 xdotool search --sync --name '^varn$' 2>/dev/null | head -1");
    ASSERT_FALSE(window.empty()) << "no message box";
    window.erase(window.find_last_not_of("\n") + 1);
    varn_test::Capture(d + "xdotool windowfocus --sync " + window + " key Return");
    int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StartWithoutDisplay, HelpGoesToStandardOutput) {
    varn_test::TempDir home;
    pid_t pid = StartVarn("", home.path(), home / "out.txt", "-?");
    ASSERT_GT(pid, 0);
    int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out;
    varn_test::ReadWholeFile(home / "out.txt", &out);
    EXPECT_NE(out.find("syntax:  varn [switches] [<filename> ...]"), std::string::npos) << out;
}

// ---- The end of the desktop session ----

// What the user answers to the question (and to the second one, when some document could not be
// saved), and what the session is told.
struct SessionCase {
    const char* name;
    bool named;       // the modified document has a file name
    bool interaction; // the session lets the program ask
    std::vector<QMessageBox::StandardButton> presses;
    bool mayEnd;
    bool saved; // the file then holds the edit
    int questions;
};

class SessionEnd : public varn_test::DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        static char name[] = "uistartup_test";
        static char* argv[] = {name, nullptr};
        // Left standing for the next tests: the layer starts once per process.
        ASSERT_TRUE(varn::ui::Initialize(1, argv));
    }
    // Answers each message box that comes with the next button; a box beyond them is left
    // open (and the test then hangs, which the counted questions would show).
    void AnswerBoxes(const std::vector<QMessageBox::StandardButton>& presses) {
        questions_ = 0;
        presses_ = presses;
        answerer_.setInterval(10);
        QObject::disconnect(&answerer_, nullptr, nullptr, nullptr);
        QObject::connect(&answerer_, &QTimer::timeout, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || size_t(questions_) >= presses_.size()) return;
            QAbstractButton* b = box->button(presses_[size_t(questions_)]);
            ++questions_;
            if (b) b->click();
        });
        answerer_.start();
    }
    QTimer answerer_;
    std::vector<QMessageBox::StandardButton> presses_;
    int questions_ = 0;
};

// One test over the table: the window layer starts once per process, and a parameterized
// suite would run after the test below that shuts it down.
TEST_F(SessionEnd, AsksAboutUnsavedDocumentsAndMayCancel) {
    using Button = QMessageBox::StandardButton;
    const SessionCase cases[] = {
        {"NotAllowedToAsk", true, false, {}, true, false, 0},
        {"Cancel", true, true, {Button::Cancel}, false, false, 1},
        {"No", true, true, {Button::No}, true, false, 1},
        {"Yes", true, true, {Button::Yes}, true, true, 1},
        {"YesButUnnamedThenStay", false, true, {Button::Yes, Button::No}, false, false, 2},
        {"YesButUnnamedThenEnd", false, true, {Button::Yes, Button::Yes}, true, false, 2},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(varn_test::WriteWholeFile(dir / "a.txt", "hello\n"));
        varn::TEXTFILE* document = Open(c.named ? dir / "a.txt" : "");
        ASSERT_NE(document, nullptr);
        Edit(document, 0, "xyz");
        ASSERT_TRUE(Modified(document));
        AnswerBoxes(c.presses);
        EXPECT_EQ(varn::QuerySessionEnd(c.interaction), c.mayEnd);
        answerer_.stop();
        EXPECT_EQ(questions_, c.questions);
        EXPECT_EQ(varn_test::ReadWholeFile(dir / "a.txt"), c.saved ? "xyzhello\n" : "hello\n");
        EXPECT_EQ(Modified(document), !c.saved);
        // The next case starts with no document: these are the view's to let go.
        for (varn::SOURCE* source : view->sources)
            source->Release();
        view->sources.clear();
    }
}

TEST_F(SessionEnd, NothingUnsavedEndsWithoutAQuestion) {
    AnswerBoxes({QMessageBox::Cancel});
    QCoreApplication::processEvents();
    EXPECT_TRUE(varn::QuerySessionEnd(true));
    EXPECT_EQ(questions_, 0);
}

// The layer's message box, offscreen, answered by pressing one of its buttons.
TEST(MessageBoxes, AnswerWithTheButtonPressed) {
    static char name[] = "uistartup_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(varn::ui::Initialize(1, argv));
    struct Case {
        uint32_t flags;
        QMessageBox::StandardButton press;
        int32_t answer;
    };
    const Case cases[] = {
        {varn::ui::kMbOk | varn::ui::kMbIconStop, QMessageBox::Ok, varn::ui::kIdOk},
        {varn::ui::kMbYesNo, QMessageBox::No, varn::ui::kIdNo},
        {varn::ui::kMbYesNoCancel, QMessageBox::Yes, varn::ui::kIdYes},
        {varn::ui::kMbOkCancel, QMessageBox::Cancel, varn::ui::kIdCancel},
    };
    for (const Case& c : cases) {
        QString seenText;
        QTimer::singleShot(0, [&c, &seenText]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seenText = box->text();
            if (QAbstractButton* b = box->button(c.press)) b->click();
        });
        EXPECT_EQ(
            varn::ui::MessageBox(varn::ui::Window::None, "ERROR:  something", "caption", c.flags),
            c.answer);
        EXPECT_EQ(seenText, QStringLiteral("ERROR:  something"));
    }
    varn::ui::Shutdown();
}

} // namespace
