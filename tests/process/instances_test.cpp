// One master per program file: the instance name, the private folder, the lock, the socket with
// its stale leftovers, the hand-off record's checks, the peer's user, and whole hand-offs from
// child processes to a master in this process.
#include "process/instances.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process/startup.h"
#include "support/common.h"

namespace {

using varn_test::TempDir;

std::string Name(const char* path) {
    char out[varn::kInstanceNameSize];
    varn::MakeInstanceName(path, out, sizeof out);
    return out;
}

TEST(InstanceName, LowersAndReplacesSeparators) {
    EXPECT_EQ(Name("C:\\Tools\\Edit.exe"), "c~~tools~edit.exe");
    EXPECT_EQ(Name("/usr/Local/bin/VARN"), "~usr~local~bin~varn");
    EXPECT_EQ(Name(""), "");
    EXPECT_EQ(Name(nullptr), "");
    // Only the last 99 characters count.
    std::string longPath = "/" + std::string(150, 'a') + "/Tail";
    std::string name = Name(longPath.c_str());
    EXPECT_EQ(name.size(), 99u);
    EXPECT_EQ(name.substr(name.size() - 5), "~tail");
}

// ---- The private folder ----

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::string Folder(const char* runtimeDir, const std::string& root, uid_t uid) {
    char out[varn::kMaxPath];
    return varn::GetPrivateFolder(runtimeDir, root.c_str(), uid, out, sizeof out) ? out : "(none)";
}

TEST(PrivateFolder, FallbackIsCreatedClosedToOthers) {
    TempDir root;
    std::string expected = root / ("varn-" + std::to_string(::getuid()));
    EXPECT_EQ(Folder(nullptr, root.path(), ::getuid()), expected);
    EXPECT_TRUE(S_ISDIR(ModeOf(expected)));
    EXPECT_EQ(ModeOf(expected) & 0777, 0700u);
    // Found again; left open to others, it is closed again.
    ASSERT_EQ(::chmod(expected.c_str(), 0755), 0);
    EXPECT_EQ(Folder("", root.path(), ::getuid()), expected);
    EXPECT_EQ(ModeOf(expected) & 0777, 0700u);
}

TEST(PrivateFolder, RuntimeFolderIsUsedOnlyWhenPrivate) {
    TempDir runtime, root;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    EXPECT_EQ(Folder(runtime.path().c_str(), root.path(), ::getuid()), runtime.path());
    // Open to others, or relative: the fallback is used, and the runtime folder is left alone.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    std::string fallback = root / ("varn-" + std::to_string(::getuid()));
    EXPECT_EQ(Folder(runtime.path().c_str(), root.path(), ::getuid()), fallback);
    EXPECT_EQ(ModeOf(runtime.path()) & 0777, 0755u);
    EXPECT_EQ(Folder("relative/dir", root.path(), ::getuid()), fallback);
}

TEST(PrivateFolder, AnotherUsersFolderOrANonFolderIsRefused) {
    TempDir root, other;
    uid_t me = ::getuid();
    std::string fallback = root / ("varn-" + std::to_string(me));
    // A link to a folder of ours is not taken either: the name must be the folder itself.
    ASSERT_EQ(::symlink(other.path().c_str(), fallback.c_str()), 0);
    EXPECT_EQ(Folder(nullptr, root.path(), me), "(none)");
    ASSERT_EQ(::unlink(fallback.c_str()), 0);
    ASSERT_TRUE(varn_test::WriteWholeFile(fallback, "x"));
    EXPECT_EQ(Folder(nullptr, root.path(), me), "(none)");
    ASSERT_EQ(::unlink(fallback.c_str()), 0);
    // Owned by somebody else: asking as another uid sees a folder it does not own.
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    EXPECT_EQ(Folder(nullptr, root.path(), me + 1), "(none)") << "folder of uid " << me;
    EXPECT_EQ(Folder(fallback.c_str(), "/nonexistent-root", me + 1), "(none)");
}

// ---- Paths ----

TEST(InstancePaths, SocketNamedAfterTheInstanceOrItsCrc) {
    char out[varn::kMaxPath];
    ASSERT_TRUE(varn::InstanceSocketPath("/run/user/5", "~opt~varn", out, sizeof out));
    EXPECT_STREQ(out, "/run/user/5/~opt~varn");
    ASSERT_TRUE(varn::InstanceLockPath("/run/user/5", "~opt~varn", out, sizeof out));
    EXPECT_STREQ(out, "/run/user/5/~opt~varn.lock");
    // Too long for a socket address: "varn-" and the CRC-32 of the name, for both files.
    std::string name(99, 'n');
    ASSERT_TRUE(varn::InstanceSocketPath("/run/user/5", name.c_str(), out, sizeof out));
    std::string socketPath = out;
    EXPECT_EQ(socketPath.rfind("/run/user/5/varn-", 0), 0u) << socketPath;
    EXPECT_EQ(socketPath.size(), std::string("/run/user/5/varn-").size() + 8);
    ASSERT_TRUE(varn::InstanceLockPath("/run/user/5", name.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), socketPath + ".lock");
    // Two names give two sockets.
    std::string other(99, 'm');
    ASSERT_TRUE(varn::InstanceSocketPath("/run/user/5", other.c_str(), out, sizeof out));
    EXPECT_NE(std::string(out), socketPath);
    // A folder too long even for the short form.
    std::string deep = "/" + std::string(120, 'd');
    EXPECT_FALSE(varn::InstanceSocketPath(deep.c_str(), "~x", out, sizeof out));
    EXPECT_STREQ(out, "");
}

// ---- The lock ----

TEST(InstanceLock, SecondHolderWaitsUntilTheFirstLetsGo) {
    TempDir dir;
    std::string path = dir / "lock";
    int first = varn::OpenLockFile(path.c_str());
    int second = varn::OpenLockFile(path.c_str());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(ModeOf(path) & 0777, 0600u);
    EXPECT_TRUE(varn::LockFile(first, 0));
    EXPECT_FALSE(varn::LockFile(second, 20));
    varn::UnlockFile(first);
    EXPECT_TRUE(varn::LockFile(second, 0));
    ::close(first);
    ::close(second);
}

// ---- The record ----

std::vector<uint8_t> Record(const char* folder, const char* commandLine) {
    std::vector<uint8_t> r(varn::kHandOffRecordSize);
    EXPECT_TRUE(varn::BuildHandOffRecord(folder, commandLine, r.data()));
    return r;
}

TEST(HandOffRecord, RoundTrip) {
    std::vector<uint8_t> r = Record("/home/ann/notes", "-s \"two words.txt\" b.txt");
    EXPECT_EQ(std::memcmp(r.data(), "VARN\x01\0\0\0\xb0\x04\0\0", 12), 0);
    varn::HandOff h;
    ASSERT_TRUE(varn::ParseHandOffRecord(r.data(), r.size(), &h));
    EXPECT_STREQ(h.folder, "/home/ann/notes");
    EXPECT_STREQ(h.commandLine, "-s \"two words.txt\" b.txt");
    // An empty folder (the sender could not tell its own) and an empty command line are fine.
    r = Record("", "");
    ASSERT_TRUE(varn::ParseHandOffRecord(r.data(), r.size(), &h));
    EXPECT_STREQ(h.folder, "");
}

TEST(HandOffRecord, BuildRefusesWhatWouldBeCut) {
    std::vector<uint8_t> r(varn::kHandOffRecordSize, 0xEE);
    std::string folder = "/" + std::string(varn::kHandOffFolderSize - 2, 'f'); // 299 bytes
    EXPECT_TRUE(varn::BuildHandOffRecord(folder.c_str(), "a", r.data()));
    folder += "g"; // 300: no room for the terminator
    EXPECT_FALSE(varn::BuildHandOffRecord(folder.c_str(), "a", r.data()));
    EXPECT_EQ(r, std::vector<uint8_t>(varn::kHandOffRecordSize, 0));
    std::string line(varn::kHandOffCommandLineSize, 'c');
    EXPECT_FALSE(varn::BuildHandOffRecord("/", line.c_str(), r.data()));
    line.pop_back();
    EXPECT_TRUE(varn::BuildHandOffRecord("/", line.c_str(), r.data()));
    EXPECT_FALSE(varn::BuildHandOffRecord("relative", "a", r.data()));
}

struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& r);
};

const Corruption kCorruptions[] = {
    {"empty", [](std::vector<uint8_t>& r) { r.clear(); }},
    {"one byte short", [](std::vector<uint8_t>& r) { r.pop_back(); }},
    {"one byte over", [](std::vector<uint8_t>& r) { r.push_back(0); }},
    {"header only", [](std::vector<uint8_t>& r) { r.resize(varn::kHandOffHeaderSize); }},
    {"magic", [](std::vector<uint8_t>& r) { r[0] = 'W'; }},
    {"kind 2", [](std::vector<uint8_t>& r) { r[4] = 2; }},
    {"kind high byte", [](std::vector<uint8_t>& r) { r[7] = 1; }},
    {"payload size", [](std::vector<uint8_t>& r) { r[8] = 0xb1; }},
    {"folder unterminated",
     [](std::vector<uint8_t>& r) {
         std::memset(&r[varn::kHandOffHeaderSize], 'f', varn::kHandOffFolderSize);
         r[varn::kHandOffHeaderSize] = '/';
     }},
    {"bytes behind the folder",
     [](std::vector<uint8_t>& r) { r[varn::kHandOffHeaderSize + 200] = 'x'; }},
    {"relative folder", [](std::vector<uint8_t>& r) { r[varn::kHandOffHeaderSize] = 't'; }},
    {"command line unterminated",
     [](std::vector<uint8_t>& r) { r[varn::kHandOffRecordSize - 1] = 'z'; }},
    {"bytes behind the command line",
     [](std::vector<uint8_t>& r) {
         r[varn::kHandOffHeaderSize + varn::kHandOffFolderSize + 500] = 'y';
     }},
};

TEST(HandOffRecord, EveryFieldIsChecked) {
    for (const Corruption& c : kCorruptions) {
        std::vector<uint8_t> r = Record("/tmp", "b.txt");
        c.apply(r);
        varn::HandOff h;
        std::memset(&h, 'q', sizeof h);
        EXPECT_FALSE(varn::ParseHandOffRecord(r.data(), r.size(), &h)) << c.name;
        EXPECT_EQ(h.folder[0], 0) << c.name;
        EXPECT_EQ(h.commandLine[0], 0) << c.name;
    }
}

// ---- The socket ----

class SocketTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir / "sock"; }
    TempDir dir;
};

TEST_F(SocketTest, StaleSocketIsReplacedAndOthersAreLeftAlone) {
    bool stale = true;
    EXPECT_EQ(varn::ConnectToMaster(Path().c_str(), &stale), -1);
    EXPECT_FALSE(stale) << "nothing at the path";
    // A master that crashed: bound, never unlinked.
    int dead = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(dead, 0);
    ::close(dead);
    EXPECT_TRUE(S_ISSOCK(ModeOf(Path())));
    EXPECT_EQ(varn::ConnectToMaster(Path().c_str(), &stale), -1);
    EXPECT_TRUE(stale);
    int master = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(master, 0);
    int client = varn::ConnectToMaster(Path().c_str(), &stale);
    EXPECT_GE(client, 0);
    EXPECT_FALSE(stale);
    // A live master is not replaced.
    EXPECT_EQ(varn::ListenAsMaster(Path().c_str()), -1);
    ::close(client);
    ::close(master);
    // Something that is not a socket stays where it is.
    ASSERT_EQ(::unlink(Path().c_str()), 0);
    ASSERT_TRUE(varn_test::WriteWholeFile(Path(), "keep"));
    EXPECT_EQ(varn::ListenAsMaster(Path().c_str()), -1);
    EXPECT_EQ(varn_test::ReadWholeFile(Path()), "keep");
}

// Accepts the one connection waiting on listener (waiting for it first).
int AcceptOne(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

TEST_F(SocketTest, RecordTravelsAndIsAnswered) {
    int master = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(master, 0);
    for (bool accept : {true, false}) {
        int client = varn::ConnectToMaster(Path().c_str(), nullptr);
        ASSERT_GE(client, 0);
        std::vector<uint8_t> r = Record("/srv/data", "b.txt");
        ASSERT_TRUE(varn::WriteHandOff(client, r.data(), 1000));
        int connection = AcceptOne(master);
        ASSERT_GE(connection, 0);
        varn::HandOff h;
        EXPECT_EQ(varn::ReceiveHandOff(connection, ::getuid(), 1000, &h),
                  varn::HandOffReject::None);
        EXPECT_STREQ(h.folder, "/srv/data");
        EXPECT_STREQ(h.commandLine, "b.txt");
        varn::AnswerHandOff(connection, accept);
        ::close(connection);
        EXPECT_EQ(varn::AwaitHandOffAnswer(client, 1000), accept);
        ::close(client);
    }
    ::close(master);
}

// Sends bytes as a raw client (shutting the writing side unless keepOpen) and lets the master
// side receive them.
varn::HandOffReject SendRaw(int master, const std::string& path, const std::vector<uint8_t>& bytes,
                            bool keepOpen) {
    int client = varn::ConnectToMaster(path.c_str(), nullptr);
    EXPECT_GE(client, 0);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    if (!keepOpen) ::shutdown(client, SHUT_WR);
    int connection = AcceptOne(master);
    EXPECT_GE(connection, 0);
    varn::HandOff h;
    varn::HandOffReject reject = varn::ReceiveHandOff(connection, ::getuid(), 200, &h);
    ::close(connection);
    ::close(client);
    return reject;
}

TEST_F(SocketTest, MalformedOversizedOrUnfinishedRecordsAreDropped) {
    int master = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(master, 0);
    std::vector<uint8_t> r = Record("/srv", "b.txt");
    std::vector<uint8_t> over = r;
    over.resize(3 * varn::kHandOffRecordSize, 'x');
    std::vector<uint8_t> bad = r;
    bad[varn::kHandOffRecordSize - 1] = 'z';
    EXPECT_EQ(SendRaw(master, Path(), over, false), varn::HandOffReject::Malformed);
    EXPECT_EQ(SendRaw(master, Path(), bad, false), varn::HandOffReject::Malformed);
    EXPECT_EQ(SendRaw(master, Path(), {}, false), varn::HandOffReject::Malformed);
    // A record that never ends (the writing side stays open) is given up after the wait.
    EXPECT_EQ(SendRaw(master, Path(), r, true), varn::HandOffReject::Timeout);
    EXPECT_EQ(SendRaw(master, Path(), r, false), varn::HandOffReject::None);
    ::close(master);
}

TEST_F(SocketTest, PeerOfAnotherUserIsRefused) {
    int master = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(master, 0);
    int client = varn::ConnectToMaster(Path().c_str(), nullptr);
    ASSERT_GE(client, 0);
    std::vector<uint8_t> r = Record("/srv", "b.txt");
    ASSERT_TRUE(varn::WriteHandOff(client, r.data(), 1000));
    int connection = AcceptOne(master);
    varn::HandOff h;
    EXPECT_EQ(varn::ReceiveHandOff(connection, ::getuid() + 1, 1000, &h),
              varn::HandOffReject::OtherUser);
    EXPECT_STREQ(h.commandLine, "");
    ::close(connection);
    ::close(client);
    ::close(master);
}

// As root: a child that becomes nobody reaches a socket in a folder open to it; the master sees
// its real user and refuses it.
TEST_F(SocketTest, ProcessOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    int master = varn::ListenAsMaster(Path().c_str());
    ASSERT_GE(master, 0);
    ASSERT_EQ(::chmod(Path().c_str(), 0777), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int c = varn::ConnectToMaster(Path().c_str(), nullptr);
        std::vector<uint8_t> rec(varn::kHandOffRecordSize);
        varn::BuildHandOffRecord("/tmp", "evil.txt", rec.data());
        if (c < 0) ::_exit(4);
        // The master may refuse before the record is even written.
        bool accepted =
            varn::WriteHandOff(c, rec.data(), 5000) && varn::AwaitHandOffAnswer(c, 5000);
        ::_exit(accepted ? 0 : 1);
    }
    int connection = AcceptOne(master);
    ASSERT_GE(connection, 0);
    varn::HandOff h;
    EXPECT_EQ(varn::ReceiveHandOff(connection, ::getuid(), 5000, &h),
              varn::HandOffReject::OtherUser);
    varn::AnswerHandOff(connection, false);
    ::close(connection);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the child was refused";
    ::close(master);
}

// ---- Whole hand-offs: this process is the master, child processes are later starts ----

struct Opened {
    std::vector<std::string> names; // as the view would resolve them
    std::string masterFolder;       // the master's real current folder meanwhile
};
Opened opened;

bool RecordingView(varn::CONFIG_SWITCH*, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char full[varn::kMaxPath];
        opened.names.push_back(varn::GetFullPath(nullptr, names[i], full, sizeof full)
                                   ? full
                                   : std::string("(refused) ") + names[i]);
    }
    char real[4096];
    opened.masterFolder = ::getcwd(real, sizeof real) ? real : "";
    return true;
}

class HandOffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("USERPROFILE");
        std::strcpy(savedModulePath, varn::modulePath);
        std::snprintf(varn::modulePath, sizeof varn::modulePath, "%s/bin/Varn",
                      home.path().c_str());
        savedHooks = varn::displayHooks;
        varn::displayHooks = varn::DisplayHooks();
        varn::displayHooks.openFilesInView = RecordingView;
        opened = Opened();
        ASSERT_EQ(::mkdir(sender.c_str(), 0700), 0);
    }
    void TearDown() override {
        varn::EndInstance();
        varn::displayHooks = savedHooks;
        std::strcpy(varn::modulePath, savedModulePath);
        unsetenv("XDG_RUNTIME_DIR");
    }
    // A later start in a child process, from the sender folder: answers its instance result.
    pid_t StartChild(const char* commandLine) {
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(sender.c_str()) != 0) ::_exit(9);
            varn::InstanceStart s = varn::BeginInstance(commandLine);
            ::_exit(s == varn::InstanceStart::HandedOff ? 0 : 1 + int(s));
        }
        return child;
    }
    static int ExitStatus(pid_t child) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    TempDir runtime, home, work;
    std::string sender = work / "sender";
    char savedModulePath[varn::kMaxPath];
    varn::DisplayHooks savedHooks;
};

TEST_F(HandOffTest, LaterStartHandsItsNamesToTheMaster) {
    ASSERT_EQ(varn::BeginInstance("first.txt"), varn::InstanceStart::Master);
    ASSERT_GE(varn::ListenerDescriptor(), 0);
    varn::ReleaseInstanceLock(); // the master waits for messages
    pid_t child = StartChild("b.txt \"c d.txt\" /abs/e.txt ../up.txt");
    pollfd p{varn::ListenerDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(varn::ServeHandOffs(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    char real[4096];
    EXPECT_EQ(opened.masterFolder, ::getcwd(real, sizeof real)) << "the master stays where it is";
    EXPECT_EQ(opened.names, (std::vector<std::string>{sender + "/b.txt", sender + "/c d.txt",
                                                      "/abs/e.txt", work.path() + "/up.txt"}));
    // Outside a hand-off, names are the master's own again.
    char full[varn::kMaxPath];
    ASSERT_TRUE(varn::GetFullPath(nullptr, "x", full, sizeof full));
    EXPECT_EQ(std::string(full), std::string(real) + "/x");
}

TEST_F(HandOffTest, MasterThatTakesTheLockToEndStillServesWhatWasSent) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    // The child goes through the sender's steps itself, telling the master when it holds the
    // lock, so the master's RetakeInstanceLock surely comes while the record is on its way.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        char folder[varn::kMaxPath], name[varn::kInstanceNameSize], lock[varn::kMaxPath],
            sock[varn::kMaxPath];
        varn::GetProcessPrivateFolder(folder, sizeof folder);
        varn::MakeInstanceName(varn::modulePath, name, sizeof name);
        varn::InstanceLockPath(folder, name, lock, sizeof lock);
        varn::InstanceSocketPath(folder, name, sock, sizeof sock);
        int fd = varn::OpenLockFile(lock);
        if (!varn::LockFile(fd, 5000)) ::_exit(5);
        (void)!::write(ready[1], "x", 1);
        ::usleep(100 * 1000); // the master is now blocked on the lock
        int c = varn::ConnectToMaster(sock, nullptr);
        std::vector<uint8_t> rec(varn::kHandOffRecordSize);
        varn::BuildHandOffRecord("/late", "late.txt", rec.data());
        if (c < 0 || !varn::WriteHandOff(c, rec.data(), 5000)) ::_exit(6);
        varn::UnlockFile(fd);
        ::_exit(varn::AwaitHandOffAnswer(c, 5000) ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    varn::RetakeInstanceLock();
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, std::vector<std::string>{"/late/late.txt"});
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(HandOffTest, SenderWithoutAKnownFolderGetsRelativeNamesRefused) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::HandOff h{};
    std::strcpy(h.commandLine, "rel.txt /abs.txt");
    EXPECT_TRUE(varn::RunHandedOffCommandLine(h));
    EXPECT_EQ(opened.names, (std::vector<std::string>{"(refused) rel.txt", "/abs.txt"}));
}

TEST_F(HandOffTest, StaleSocketOfACrashedMasterIsReplaced) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t crashed = ::fork();
    if (crashed == 0) {
        bool master = varn::BeginInstance("") == varn::InstanceStart::Master &&
                      varn::ListenerDescriptor() >= 0;
        (void)!::write(ready[1], master ? "m" : "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'm');
    ::kill(crashed, SIGKILL);
    ::waitpid(crashed, nullptr, 0);
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    EXPECT_GE(varn::ListenerDescriptor(), 0);
    // And it is a working master: a later start hands off to it.
    varn::ReleaseInstanceLock();
    pid_t child = StartChild("n.txt");
    pollfd p{varn::ListenerDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(varn::ServeHandOffs(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, std::vector<std::string>{sender + "/n.txt"});
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(HandOffTest, EndedMasterLeavesNothingAndTheNextStartBecomesMaster) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::EndInstance();
    pid_t child = StartChild("z.txt");
    // The child becomes a master of its own (status 1 + Master).
    EXPECT_EQ(ExitStatus(child), 1 + int(varn::InstanceStart::Master));
    EXPECT_TRUE(opened.names.empty());
}

TEST(SlaveMarker, OnlyTheMarkerAtTheStartOfTheFirstArgument) {
    char program[] = "varn";
    std::string marked = std::string(varn::kSlaveMarker) + "12345";
    std::string cut = std::string(varn::kSlaveMarker).substr(0, 19);
    char* withMarker[] = {program, marked.data(), nullptr};
    char* withCut[] = {program, cut.data(), nullptr};
    char* alone[] = {program, nullptr};
    EXPECT_EQ(std::strlen(varn::kSlaveMarker), 20u);
    EXPECT_TRUE(varn::IsSlaveMarker(2, withMarker));
    EXPECT_FALSE(varn::IsSlaveMarker(2, withCut));
    EXPECT_FALSE(varn::IsSlaveMarker(1, alone));
}

} // namespace
