// The desktop clipboard between processes under a private Xvfb: a column clip put on the
// clipboard by one Varn process keeps its kind, width and exact bytes (bytes >= 128 included)
// when another Varn process opens it; another program (xclip) reads the same text as UTF-8
// through the code page, made only when it asks, from the one copy of the text the process
// holds; text another program offers reaches Varn through the code page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clipboard.h"
#include "platform/codepage.h"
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

// Some megabytes of a 40-column block of every byte value but zero: more than one piece of
// any transfer between processes.
std::string LargeColumnClip() {
    std::string clip;
    for (size_t row = 0; clip.size() < (3u << 20); ++row) {
        for (size_t col = 0; col < 40; ++col)
            clip += char(1 + (row * 41 + col * 7) % 255);
        clip += "\r\n";
    }
    return clip;
}

bool StartLayer() {
    static char name[] = "qtclipboard_test";
    static char* argv[] = {name, nullptr};
    return ui::Initialize(1, argv);
}

// The child's part: put the clip on the clipboard and serve it until standard input closes.
TEST(ClipboardChild, Serve) {
    if (!std::getenv("VARN_CLIP_CHILD")) GTEST_SKIP() << "runs as the owning process only";
    ASSERT_TRUE(StartLayer());
    const bool large = std::strcmp(std::getenv("VARN_CLIP_CHILD"), "large") == 0;
    const bool utf8 = std::strcmp(std::getenv("VARN_CLIP_CHILD"), "utf8") == 0;
    const std::string text = large ? LargeColumnClip() : utf8 ? kUtf8ColumnClip : kColumnClip;
    CLIP* clip = CreateClip(text.size(), kClipColumn, large ? 40 : 5);
    ASSERT_NE(clip, nullptr);
    if (utf8) clip->SetEncoding(TextEncoding::Utf8);
    ASSERT_TRUE(clip->Write(0, text.data(), text.size()));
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
pid_t StartOwner(int* toChild, const char* which = "1") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("VARN_CLIP_CHILD", which, 1);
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

TEST_F(Clipboard, ColumnClipsKeepTheirShapeAndBytesBetweenProcessesAndOthersGetUtf8) {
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

    // A large clip crosses in pieces with its bytes, kind and width intact.
    owner = StartOwner(&toChild, "large");
    ASSERT_GT(owner, 0) << "the owning process did not put its large clip up";
    const std::string large = LargeColumnClip();
    clip = OpenClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetKind(), kClipColumn);
    EXPECT_EQ(clip->GetWidth(), 40u);
    ASSERT_EQ(clip->GetSize(), large.size());
    std::string largeBytes(large.size(), '\0');
    clip->Read(0, largeBytes.data(), largeBytes.size());
    EXPECT_TRUE(largeBytes == large);
    clip->Release();
    close(toChild);
    waitpid(owner, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A UTF-8 document's block reaches another Varn process with its bytes, its shape, its
    // width in cells and its encoding, and other programs take the bytes as they are.
    owner = StartOwner(&toChild, "utf8");
    ASSERT_GT(owner, 0) << "the owning process did not put its UTF-8 clip up";
    // The layer learns of the new owner's formats from its event loop: look until it has.
    for (int tries = 0; tries < 200; ++tries) {
        clip = OpenClip();
        if (clip && clip->GetSize() == kUtf8ColumnClip.size()) break;
        if (clip) clip->Release();
        clip = nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20000);
    }
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetKind(), kClipColumn);
    EXPECT_EQ(clip->GetWidth(), 5u);
    EXPECT_EQ(clip->GetEncoding(), TextEncoding::Utf8);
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
    ui::Shutdown();
}

// Runs xclip reading the clipboard as target while this process serves its own clipboard
// (the event loop runs meanwhile); answers what xclip wrote, or "<failed>".
std::string PasteInOtherProgram(const std::string& target) {
    char path[] = "/tmp/varn-clip-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "<failed>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        execlp("xclip", "xclip", "-o", "-selection", "clipboard", "-target", target.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd);
    int status = -1;
    for (int tries = 0; pid > 0 && tries < 1000; ++tries) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(10000);
    }
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<failed>";
}

// Puts text on the clipboard through the platform calls; answers the block's address.
const char* PutPlainText(PLATFORMCLIPBOARD* platform, const std::string& text) {
    ClipMemory block = platform->Allocate(text.size() + 1);
    auto* bytes = static_cast<char*>(platform->Lock(block));
    if (!bytes) return nullptr;
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = 0;
    platform->Unlock(block);
    if (!platform->Open()) return nullptr;
    bool ok = platform->Empty() && platform->SetData(kClipFormatOemText, block);
    platform->Close();
    return ok ? bytes : nullptr;
}

// Runs in a process of its own (the layer starts once per process), under the private X
// server of the test below.
TEST(ClipboardInProcess, TheCopiedTextIsHeldOnceAndOthersTextIsMadeOnlyWhenAsked) {
    if (!std::getenv("VARN_CLIP_IN_PROCESS"))
        GTEST_SKIP() << "run by Clipboard.CopiedTextIsHeldOnceAndConvertedOnlyOnRequest";
    ASSERT_TRUE(StartLayer());
    PLATFORMCLIPBOARD* platform = GetPlatformClipboard();
    const QString bytesType = QStringLiteral("application/x-varn-oemtext");
    struct Case {
        std::string text;
        std::string utf8;
        bool sameMemory; // a text that needs no conversion goes out as the held bytes
    };
    // Texts of some megabytes go to other programs in pieces: every byte value, and ASCII.
    std::string large, largeAscii;
    for (size_t i = 0; large.size() < (3u << 20) + 7; ++i) {
        large += i % 80 == 79 ? '\n' : char(32 + (i * 7) % 224);
        largeAscii += i % 80 == 79 ? '\n' : char(32 + (i * 7) % 95);
    }
    std::string largeUtf8(BytesToUtf8(CodePage::Oem437,
                                      reinterpret_cast<const uint8_t*>(large.data()), large.size(),
                                      nullptr, 0),
                          '\0');
    BytesToUtf8(CodePage::Oem437, reinterpret_cast<const uint8_t*>(large.data()), large.size(),
                largeUtf8.data(), largeUtf8.size() + 1);
    const Case cases[] = {
        {kColumnClip, kColumnUtf8, false},
        {"plain ASCII\r\n\tonly", "plain ASCII\r\n\tonly", true},
        {large, largeUtf8, false},
        {largeAscii, largeAscii, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        uint64_t conversions = platform->TextConversions();
        const char* held = PutPlainText(platform, c.text);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(platform->TextConversions(), conversions) << "converted before anybody asked";

        const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
        ASSERT_NE(mime, nullptr);
        // Nothing made ahead and stored in the data object: it answers every type on request.
        EXPECT_TRUE(mime->QMimeData::formats().isEmpty()) << "stored ahead of any request";
        const QStringList offered = mime->formats();
        for (const char* type :
             {"application/x-varn-oemtext", "text/plain", "text/plain;charset=utf-8"})
            EXPECT_TRUE(offered.contains(QString::fromLatin1(type))) << type;
        // The exact bytes for Varn are the block's own memory, not a copy of it.
        QByteArray exact = mime->data(bytesType);
        EXPECT_EQ(exact.constData(), held);
        EXPECT_EQ(exact.toStdString(), c.text);
        EXPECT_EQ(platform->TextConversions(), conversions);

        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8"})
            EXPECT_TRUE(PasteInOtherProgram(target) == c.utf8) << target;
        EXPECT_GE(platform->TextConversions(), conversions + 2);

        QByteArray forOthers = mime->data(QStringLiteral("text/plain"));
        EXPECT_EQ(forOthers.toStdString(), c.utf8);
        EXPECT_EQ(forOthers.constData() == held, c.sameMemory);

        // Opening the clipboard again (a paste in this process) shares the same bytes too.
        ASSERT_TRUE(platform->Open());
        ClipMemory block = platform->GetData(kClipFormatOemText);
        EXPECT_EQ(platform->Size(block), c.text.size() + 1);
        EXPECT_EQ(platform->Lock(block), static_cast<const void*>(held));
        platform->Unlock(block);
        platform->Close();
    }

    // The text for others ends at a zero byte; Varn's exact bytes go on past it.
    const std::string withZero("ab\0cd", 5);
    ASSERT_NE(PutPlainText(platform, withZero), nullptr);
    EXPECT_EQ(PasteInOtherProgram("UTF8_STRING"), "ab");
    CLIP* clip = OpenClip();
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetSize(), 2u) << "without the record the text ends at its zero";
    clip->Release();
    const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(bytesType).toStdString(), withZero);
    ui::Shutdown();
}

TEST_F(Clipboard, CopiedTextIsHeldOnceAndConvertedOnlyOnRequest) {
    int status = -1;
    std::string out =
        varn_test::Capture("VARN_CLIP_IN_PROCESS=1 /proc/" + std::to_string(getpid()) +
                               "/exe --gtest_filter=ClipboardInProcess.* 2>&1",
                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

} // namespace
