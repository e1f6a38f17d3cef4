// The desktop clipboard between processes under a private Xvfb: a column clip put on the
// clipboard by one Varn process keeps its kind, width and exact bytes (bytes >= 128 included)
// when another Varn process opens it; another program (xclip) reads the same text as UTF-8
// through the code page; text another program offers reaches Varn through the code page.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui.h"
#include "support/xvfb.h"
#include "text/clipbrdw.h"
#include "text/textstream.h"

namespace {

using namespace varn;

// Three rows of a five-column block, each ended by CR LF.
const std::string kColumnClip =
    std::string("a\x82\xC4\xDBz\r\n") + "01234\r\n" + "\xE1\x80\xFA \xFF\r\n";
// The same through code page 437, as UTF-8.
const std::string kColumnUtf8 = "a\xC3\xA9\xE2\x94\x80\xE2\x96\x88z\r\n"
                                "01234\r\n"
                                "\xC3\x9F\xC3\x87\xC2\xB7 \xC2\xA0\r\n";

// A block of a UTF-8 document, five cells wide: rows of different byte counts.
const std::string kUtf8ColumnClip = "a\xC3\xA9\xE6\x97\xA5z\r\n"
                                    "01234\r\n"
                                    "x\xE2\x82\xAC   \r\n";

bool StartLayer() {
    static char name[] = "qtclipboard_test";
    static char* argv[] = {name, nullptr};
    return ui::Initialize(1, argv);
}

// The child's part: put the clip on the clipboard and serve it until standard input closes.
TEST(ClipboardChild, Serve) {
    if (!std::getenv("VARN_CLIP_CHILD")) GTEST_SKIP() << "runs as the owning process only";
    ASSERT_TRUE(StartLayer());
    const bool utf8 = std::getenv("VARN_CLIP_UTF8") != nullptr;
    const std::string& bytes = utf8 ? kUtf8ColumnClip : kColumnClip;
    CLIP* clip = CreateClip(bytes.size(), kClipColumn, 5);
    ASSERT_NE(clip, nullptr);
    if (utf8) clip->SetEncoding(TextEncoding::Utf8);
    ASSERT_TRUE(clip->Write(0, bytes.data(), bytes.size()));
    ASSERT_TRUE(clip->Commit());
    clip->Release();
    std::printf("ready\n");
    std::fflush(stdout);
    // The parent stops reading here: the test framework's own report goes nowhere.
    if (!std::freopen("/dev/null", "w", stdout)) return;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) break;
        }
    }
    ui::Shutdown();
}

class Clipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("VARN_CLIP_CHILD")) GTEST_SKIP() << "the owning process";
        if (!varn_test::HaveProgram("Xvfb") || !varn_test::HaveProgram("xclip"))
            GTEST_SKIP() << "Xvfb and xclip are needed (tools/setup.sh installs them)";
        server = std::make_unique<varn_test::PrivateXServer>();
        ASSERT_TRUE(server->ok()) << "Xvfb did not start";
        setenv("DISPLAY", server->display().c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("WAYLAND_DISPLAY");
    }
    std::unique_ptr<varn_test::PrivateXServer> server;
};

// Starts the owning Varn process; answers its pid, with its standard input in *toChild.
pid_t StartOwner(int* toChild, bool utf8 = false) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("VARN_CLIP_CHILD", "1", 1);
        if (utf8) setenv("VARN_CLIP_UTF8", "1", 1);
        execl("/proc/self/exe", "qtclipboard_test", "--gtest_filter=ClipboardChild.Serve",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    *toChild = in[1];
    // The test framework writes its own lines first.
    std::string line;
    bool ready = false;
    char c;
    while (!ready && read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        ready = line == "ready";
        line.clear();
    }
    close(out[0]);
    return ready ? pid : -pid;
}

TEST_F(Clipboard, AColumnClipKeepsItsShapeAndBytesBetweenProcessesAndOthersGetUtf8) {
    int toChild = -1;
    pid_t owner = StartOwner(&toChild);
    ASSERT_GT(owner, 0) << "the owning process did not put its clip up";
    ASSERT_TRUE(StartLayer());

    CLIP* clip = OpenClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetKind(), kClipColumn);
    EXPECT_EQ(clip->GetWidth(), 5u);
    ASSERT_EQ(clip->GetSize(), kColumnClip.size());
    std::string bytes(kColumnClip.size(), '\0');
    clip->Read(0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, kColumnClip);
    clip->Release();

    std::string utf8 = varn_test::Capture("xclip -o -selection clipboard -target UTF8_STRING");
    EXPECT_EQ(utf8, kColumnUtf8);

    close(toChild);
    int status = 0;
    waitpid(owner, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Text from another program comes in as UTF-8, as a stream; a document of a code page
    // converts it when it is pasted.
    int st = 0;
    // xclip serves the selection until it loses it or the private server goes away: with a
    // count of requests it could leave after the first one (the layer asks for the targets
    // before the text) and the text would be gone before it was read.
    varn_test::Capture("printf 'h\\303\\251llo \\342\\226\\210' | xclip -i -selection clipboard "
                       ">/dev/null 2>&1 &",
                       &st);
    CLIP* other = nullptr;
    // xclip takes the selection in the background: look until it has.
    for (int tries = 0; tries < 200; ++tries) {
        other = OpenClip();
        if (other && other->GetSize() == 10) break;
        if (other) other->Release();
        other = nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20000);
    }
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetKind(), 0u);
    EXPECT_EQ(other->GetWidth(), 0u);
    EXPECT_EQ(other->GetEncoding(), TextEncoding::Utf8);
    std::string text(10, '\0');
    other->Read(0, text.data(), text.size());
    EXPECT_EQ(text, "h\xC3\xA9llo \xE2\x96\x88");
    other->Release();
    char converted[16];
    uint64_t needed = 0;
    ASSERT_TRUE(ConvertEncoding(TextEncoding::Utf8, TextEncoding::Cp437, text.data(), text.size(),
                                converted, sizeof converted, &needed));
    EXPECT_EQ(std::string(converted, needed), "h\x82llo \xDB");

    // A UTF-8 document's block reaches another Varn process with its bytes, its shape, its
    // width in cells and its encoding, and other programs take the bytes as they are.
    owner = StartOwner(&toChild, true);
    ASSERT_GT(owner, 0) << "the owning process did not put its UTF-8 clip up";
    for (int tries = 0; tries < 200; ++tries) {
        clip = OpenClip();
        if (clip && clip->GetKind() == kClipColumn) break;
        if (clip) clip->Release();
        clip = nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20000);
    }
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetEncoding(), TextEncoding::Utf8);
    EXPECT_EQ(clip->GetWidth(), 5u);
    ASSERT_EQ(clip->GetSize(), kUtf8ColumnClip.size());
    bytes.assign(kUtf8ColumnClip.size(), '\0');
    clip->Read(0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, kUtf8ColumnClip);
    clip->Release();
    EXPECT_EQ(varn_test::Capture("xclip -o -selection clipboard -target UTF8_STRING"),
              kUtf8ColumnClip);
    close(toChild);
    waitpid(owner, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ui::Shutdown();
}

} // namespace
