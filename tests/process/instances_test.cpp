// One master per program file: the instance name, the private folder, the lock, the socket with
// its stale leftovers, the hand-off record's checks, the peer's user, and whole hand-offs from
// child processes to a master in this process.
#include "process/instances.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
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

// The display key under an environment; the variables are put back afterwards.
std::string DisplayKey(const char* platform, const char* wayland, const char* x11) {
    const char* names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    const char* values[] = {platform, wayland, x11};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        if (values[i])
            setenv(names[i], values[i], 1);
        else
            unsetenv(names[i]);
    }
    char key[128];
    varn::DisplayInstanceKey(key, sizeof key);
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
    return key;
}

TEST(InstanceName, EachDisplayHasItsOwnMaster) {
    struct Case {
        const char *platform, *wayland, *x11, *key;
    } cases[] = {
        {nullptr, nullptr, ":99", "x11-:99"},
        {nullptr, nullptr, ":99.0", "x11-:99"}, // a screen of the same display
        {nullptr, nullptr, ":73", "x11-:73"},
        {nullptr, nullptr, "host/unix:5.1", "x11-host~unix:5"},
        {nullptr, "wayland-1", ":99", "wayland-wayland-1"}, // Qt prefers Wayland
        {"xcb", "wayland-1", ":99", "x11-:99"},
        {"wayland", nullptr, ":99", "wayland-wayland-0"},
        {"wayland", "/run/user/5/w-2", nullptr, "wayland-~run~user~5~w-2"},
        {"offscreen", nullptr, ":99", "offscreen"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayKey(c.platform, c.wayland, c.x11), c.key)
            << (c.platform ? c.platform : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.x11 ? c.x11 : "-");
    char name[varn::kDisplayInstanceNameSize];
    varn::MakeDisplayInstanceName("/usr/bin/Varn", "x11-:99", name, sizeof name);
    EXPECT_STREQ(name, "~usr~bin~varn@x11-:99");
    varn::MakeDisplayInstanceName("/usr/bin/Varn", "", name, sizeof name);
    EXPECT_STREQ(name, "~usr~bin~varn");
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
    std::vector<uint8_t> r(varn::HandOffRecordSize(folder, commandLine));
    EXPECT_EQ(varn::BuildHandOffRecord(folder, commandLine, r.data(), r.size()), r.size());
    return r;
}

TEST(HandOffRecord, RoundTrip) {
    std::vector<uint8_t> r = Record("/home/ann/notes", "-s \"two words.txt\" b.txt");
    EXPECT_EQ(r.size(), 16u + 15 + 1 + 24 + 1);
    EXPECT_EQ(std::memcmp(r.data(), "VARN\x02\0\0\0\x0f\0\0\0\x18\0\0\0", 16), 0);
    varn::HandOff h;
    ASSERT_TRUE(varn::ParseHandOffRecord(r.data(), r.size(), &h));
    EXPECT_STREQ(h.folder, "/home/ann/notes");
    EXPECT_STREQ(h.commandLine, "-s \"two words.txt\" b.txt");
    // An empty folder (the sender could not tell its own) and an empty command line are fine.
    r = Record("", "");
    ASSERT_TRUE(varn::ParseHandOffRecord(r.data(), r.size(), &h));
    EXPECT_STREQ(h.folder, "");
    // The longest folder the system allows, and a command line of many long names.
    std::string folder = "/" + std::string(varn::kHandOffFolderLimit - 2, 'f');
    std::string line(varn::kHandOffCommandLineLimit - 1, 'c');
    r = Record(folder.c_str(), line.c_str());
    ASSERT_TRUE(varn::ParseHandOffRecord(r.data(), r.size(), &h));
    EXPECT_EQ(h.folder, folder);
    EXPECT_EQ(h.commandLine, line);
}

TEST(HandOffRecord, BuildRefusesWhatWouldBeCut) {
    std::vector<uint8_t> r(varn::kHandOffMaxRecordSize, 0xEE);
    std::string folder = "/" + std::string(varn::kHandOffFolderLimit - 1, 'f');
    EXPECT_EQ(varn::BuildHandOffRecord(folder.c_str(), "a", r.data(), r.size()), 0u);
    EXPECT_EQ(r, std::vector<uint8_t>(varn::kHandOffMaxRecordSize, 0));
    std::string line(varn::kHandOffCommandLineLimit, 'c');
    EXPECT_EQ(varn::BuildHandOffRecord("/", line.c_str(), r.data(), r.size()), 0u);
    EXPECT_EQ(varn::BuildHandOffRecord("relative", "a", r.data(), r.size()), 0u);
    // A buffer too small for the record.
    EXPECT_EQ(varn::BuildHandOffRecord("/srv", "a.txt", r.data(), 16 + 5 + 6 - 1), 0u);
    EXPECT_EQ(varn::BuildHandOffRecord("/srv", "a.txt", r.data(), 16 + 5 + 6), 16u + 5 + 6);
}

TEST(HandOffRecord, LengthIsKnownOnceTheHeaderIsIn) {
    std::vector<uint8_t> r = Record("/srv", "a.txt");
    bool more = false;
    EXPECT_EQ(varn::HandOffRecordLength(r.data(), 15, &more), 0u);
    EXPECT_TRUE(more);
    EXPECT_EQ(varn::HandOffRecordLength(r.data(), 16, &more), r.size());
    EXPECT_FALSE(more);
    r[9] = 0x10; // a folder longer than any path
    EXPECT_EQ(varn::HandOffRecordLength(r.data(), 16, &more), 0u);
    EXPECT_FALSE(more);
}

struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& r);
};

// The record of "/tmp" and "b.txt": the folder at 16..20, the command line at 21..26.
const Corruption kCorruptions[] = {
    {"empty", [](std::vector<uint8_t>& r) { r.clear(); }},
    {"one byte short", [](std::vector<uint8_t>& r) { r.pop_back(); }},
    {"one byte over", [](std::vector<uint8_t>& r) { r.push_back(0); }},
    {"header only", [](std::vector<uint8_t>& r) { r.resize(varn::kHandOffHeaderSize); }},
    {"magic", [](std::vector<uint8_t>& r) { r[0] = 'W'; }},
    {"the old kind 1", [](std::vector<uint8_t>& r) { r[4] = 1; }},
    {"kind high byte", [](std::vector<uint8_t>& r) { r[7] = 1; }},
    {"folder length", [](std::vector<uint8_t>& r) { r[8] = 5; }},
    {"zero inside the folder", [](std::vector<uint8_t>& r) { r[18] = 0; }},
    {"folder unterminated", [](std::vector<uint8_t>& r) { r[20] = 'x'; }},
    {"relative folder", [](std::vector<uint8_t>& r) { r[16] = 't'; }},
    {"zero inside the command line", [](std::vector<uint8_t>& r) { r[22] = 0; }},
    {"command line unterminated", [](std::vector<uint8_t>& r) { r.back() = 'z'; }},
};

TEST(HandOffRecord, EveryFieldIsChecked) {
    for (const Corruption& c : kCorruptions) {
        std::vector<uint8_t> r = Record("/tmp", "b.txt");
        ASSERT_EQ(r.size(), 27u);
        c.apply(r);
        auto h = std::make_unique<varn::HandOff>();
        std::memset(h.get(), 'q', sizeof *h);
        EXPECT_FALSE(varn::ParseHandOffRecord(r.data(), r.size(), h.get())) << c.name;
        EXPECT_EQ(h->folder[0], 0) << c.name;
        EXPECT_EQ(h->commandLine[0], 0) << c.name;
    }
}

// ---- The later start's command line ----

std::string HandOffLine(std::vector<const char*> args, const char* folder) {
    std::vector<char> out(varn::kHandOffCommandLineLimit);
    EXPECT_TRUE(varn::MakeHandOffCommandLine(int(args.size()), args.data(), folder, out.data(),
                                             out.size()));
    return out.data();
}

TEST(HandOffCommandLine, FileNamesAreMadeAbsoluteAndSwitchesAreLeftAlone) {
    std::vector<const char*> args = {"varn", "a.txt",         "-s", "/abs/b.txt", "../c.txt",
                                     "*.md", "two words.txt", "-c", "my.cfg",     "-i4"};
    EXPECT_EQ(HandOffLine(args, "/srv/f"),
              "/srv/f/a.txt -s /abs/b.txt /srv/f/../c.txt /srv/f/*.md \"/srv/f/two words.txt\" "
              "-c my.cfg -i4");
    // Without a folder the names stay as they are: the master then refuses them.
    EXPECT_EQ(HandOffLine(args, ""),
              "a.txt -s /abs/b.txt ../c.txt *.md \"two words.txt\" -c my.cfg -i4");
    // A folder longer than the editor's own names still makes whole names.
    std::string longFolder = "/" + std::string(400, 'd');
    EXPECT_EQ(HandOffLine({"varn", "a.txt"}, longFolder.c_str()), longFolder + "/a.txt");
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

// ---- Whole hand-offs: this process is the master, child processes are later starts ----

struct Opened {
    std::vector<std::string> names; // full names as given, relative ones as the view resolves them
    std::string masterFolder;       // the master's real current folder meanwhile
};
Opened opened;

bool RecordingView(varn::CONFIG_SWITCH*, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char full[varn::kMaxPath];
        if (names[i][0] == '/')
            opened.names.push_back(names[i]);
        else
            opened.names.push_back(varn::GetFullPath(nullptr, names[i], full, sizeof full)
                                       ? full
                                       : std::string("(refused) ") + names[i]);
    }
    char real[4096];
    opened.masterFolder = ::getcwd(real, sizeof real) ? real : "";
    return true;
}

// Reads what a child wrote to the pipe until it closes it.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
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
    // A later start in a child process, from folder (the sender folder when empty), making its
    // command line as the program does; with removeFolder its folder is gone before it starts.
    // The child's standard output goes to *output when given. Answers the child.
    pid_t StartChild(std::vector<const char*> args, const std::string& folder = "",
                     bool removeFolder = false, int* output = nullptr) {
        int pipeFds[2] = {-1, -1};
        if (output && ::pipe(pipeFds) != 0) return -1;
        args.insert(args.begin(), "varn");
        pid_t child = ::fork();
        if (child == 0) {
            if (output) {
                ::dup2(pipeFds[1], 1);
                ::close(pipeFds[0]);
            }
            std::string where = folder.empty() ? sender : folder;
            if (::chdir(where.c_str()) != 0) ::_exit(9);
            if (removeFolder && ::rmdir(where.c_str()) != 0) ::_exit(8);
            char real[4096];
            if (!::realpath(".", real)) real[0] = '\0';
            std::vector<char> line(varn::kHandOffCommandLineLimit);
            varn::MakeHandOffCommandLine(int(args.size()), args.data(), real, line.data(),
                                         line.size());
            varn::InstanceStart s = varn::BeginInstance(line.data());
            std::fflush(stdout);
            ::_exit(s == varn::InstanceStart::HandedOff ? 0 : 1 + int(s));
        }
        if (output) {
            ::close(pipeFds[1]);
            *output = pipeFds[0];
        }
        return child;
    }
    static int ExitStatus(pid_t child) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    // Waits until a later start knocks, then serves until every connection is done.
    uint32_t ServeWhenKnocked() {
        pollfd p{varn::ListenerDescriptor(), POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return 0;
        return varn::ServeHandOffs(varn::kOfferWaitMs);
    }
    std::string SocketPath() const {
        char folder[varn::kMaxPath], key[128], name[varn::kDisplayInstanceNameSize],
            sock[varn::kMaxPath];
        varn::GetProcessPrivateFolder(folder, sizeof folder);
        varn::DisplayInstanceKey(key, sizeof key);
        varn::MakeDisplayInstanceName(varn::modulePath, key, name, sizeof name);
        varn::InstanceSocketPath(folder, name, sock, sizeof sock);
        return sock;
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
    pid_t child = StartChild({"b.txt", "c d.txt", "/abs/e.txt", "../up.txt"});
    EXPECT_EQ(ServeWhenKnocked(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    char real[4096];
    EXPECT_EQ(opened.masterFolder, ::getcwd(real, sizeof real)) << "the master stays where it is";
    EXPECT_EQ(opened.names, (std::vector<std::string>{sender + "/b.txt", sender + "/c d.txt",
                                                      "/abs/e.txt", sender + "/../up.txt"}));
    // Outside a hand-off, names are the master's own again.
    char full[varn::kMaxPath];
    ASSERT_TRUE(varn::GetFullPath(nullptr, "x", full, sizeof full));
    EXPECT_EQ(std::string(full), std::string(real) + "/x");
    EXPECT_EQ(varn::OpenHandOffConnections(), 0u);
}

TEST_F(HandOffTest, MasterThatTakesTheLockToEndStillServesWhatWasSent) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    // The child goes through the sender's steps itself, telling the master when it holds the
    // lock, so the master's RetakeInstanceLock surely comes while the record is on its way.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::string sock = SocketPath();
    pid_t child = ::fork();
    if (child == 0) {
        std::string lock = sock + ".lock";
        int fd = varn::OpenLockFile(lock.c_str());
        if (!varn::LockFile(fd, 5000)) ::_exit(5);
        (void)!::write(ready[1], "x", 1);
        ::usleep(100 * 1000); // the master is now blocked on the lock
        int c = varn::ConnectToMaster(sock.c_str(), nullptr);
        std::vector<uint8_t> rec = Record(sender.c_str(), "late.txt");
        if (c < 0 || !varn::WriteHandOff(c, rec.data(), rec.size(), 5000)) ::_exit(6);
        varn::UnlockFile(fd);
        char message[varn::kHandOffMessageSize];
        ::_exit(varn::AwaitHandOffAnswer(c, 5000, message, sizeof message) ==
                        varn::HandOffAnswer::Accepted
                    ? 0
                    : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    varn::RetakeInstanceLock();
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, std::vector<std::string>{sender + "/late.txt"});
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(HandOffTest, SenderWithoutAKnownFolderGetsRelativeNamesRefused) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::HandOff h{};
    std::strcpy(h.commandLine, "rel.txt /abs.txt");
    EXPECT_TRUE(varn::RunHandedOffCommandLine(h));
    EXPECT_EQ(opened.names, (std::vector<std::string>{"(refused) rel.txt", "/abs.txt"}));
    char message[varn::kHandOffMessageSize];
    EXPECT_TRUE(varn::FindUnresolvableName(h, message, sizeof message));
    EXPECT_NE(std::string(message).find("rel.txt was not opened"), std::string::npos) << message;
    // A folder that is not there, or too long for the editor's names, is no folder either.
    std::strcpy(h.folder, (work / "gone").c_str());
    EXPECT_TRUE(varn::FindUnresolvableName(h, message, sizeof message));
    std::strcpy(h.folder, ("/" + std::string(varn::kMaxPath, 'x')).c_str());
    EXPECT_TRUE(varn::FindUnresolvableName(h, message, sizeof message));
    // Switches and their values are no names; absolute names need no folder.
    std::strcpy(h.commandLine, "-s -c my.cfg /abs.txt");
    EXPECT_FALSE(varn::FindUnresolvableName(h, message, sizeof message));
    std::strcpy(h.folder, sender.c_str());
    std::strcpy(h.commandLine, "rel.txt");
    EXPECT_FALSE(varn::FindUnresolvableName(h, message, sizeof message));
    EXPECT_STREQ(message, "");
}

// A start from a folder that was removed cannot name its relative files: the master refuses
// them and the start shows why, instead of a same-named file of the master's folder opening.
TEST_F(HandOffTest, StartFromARemovedFolderIsRefusedWithTheReason) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string gone = work / "gone";
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    int output = -1;
    pid_t child = StartChild({"a.txt"}, gone, true, &output);
    EXPECT_EQ(ServeWhenKnocked(), 0u);
    EXPECT_EQ(ExitStatus(child), 1 + int(varn::InstanceStart::HandOffFailed));
    std::string said = ReadAll(output);
    ::close(output);
    EXPECT_NE(said.find("a.txt was not opened"), std::string::npos) << said;
    EXPECT_TRUE(opened.names.empty());
}

// A folder longer than the old record's field: the names arrive whole and absolute.
TEST_F(HandOffTest, StartFromALongFolderSendsWholeAbsoluteNames) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string deep = work.path();
    while (deep.size() < 1200) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    pid_t child = StartChild({"a.txt", "b.txt"}, deep);
    EXPECT_EQ(ServeWhenKnocked(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, (std::vector<std::string>{deep + "/a.txt", deep + "/b.txt"}));
}

// What a later start does instead of waiting for its answer and confirming it.
struct Abandon {
    const char* name;
    bool readOffer; // the start saw the offer, then left without confirming
    uint8_t reply;  // sent instead of the confirmation (0: nothing)
};

// A start that reported failure must not get its files opened later: the master runs only what
// a still-waiting start confirmed.
TEST_F(HandOffTest, StartThatGaveUpIsNeverServedLater) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string sock = SocketPath();
    const Abandon cases[] = {
        {"gave up before the master answered", false, 0},
        {"left after the offer", true, 0},
        {"answered the offer wrongly", true, 7},
    };
    for (const Abandon& a : cases) {
        int c = varn::ConnectToMaster(sock.c_str(), nullptr);
        ASSERT_GE(c, 0);
        std::vector<uint8_t> rec = Record(sender.c_str(), "late.txt");
        ASSERT_TRUE(varn::WriteHandOff(c, rec.data(), rec.size(), 1000));
        if (!a.readOffer) {
            // The master is busy (or stopped): the start's wait runs out.
            char message[varn::kHandOffMessageSize];
            EXPECT_EQ(varn::AwaitHandOffAnswer(c, 100, message, sizeof message),
                      varn::HandOffAnswer::NoAnswer)
                << a.name;
            ::close(c);
            EXPECT_EQ(varn::ServeHandOffs(varn::kOfferWaitMs), 0u) << a.name;
        } else {
            EXPECT_EQ(varn::ServeHandOffs(), 0u) << a.name;
            uint8_t offer = 0;
            pollfd p{c, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 5000), 1);
            ASSERT_EQ(::recv(c, &offer, 1, 0), 1);
            EXPECT_EQ(offer, varn::kHandOffAccepted);
            if (a.reply) (void)!::send(c, &a.reply, 1, MSG_NOSIGNAL);
            ::close(c);
            EXPECT_EQ(varn::ServeHandOffs(varn::kOfferWaitMs), 0u) << a.name;
        }
        EXPECT_TRUE(opened.names.empty()) << a.name;
        EXPECT_EQ(varn::OpenHandOffConnections(), 0u) << a.name;
    }
}

// Bytes a connection sends in place of a proper record.
struct BadRecord {
    const char* name;
    std::vector<uint8_t> bytes;
    bool keepOpen; // the writing side stays open afterwards
};

TEST_F(HandOffTest, SilentBrokenOrOversizedConnectionsNeitherBlockNorRun) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string sock = SocketPath();
    std::vector<uint8_t> good = Record(sender.c_str(), "x.txt");
    std::vector<uint8_t> oversized = good;
    oversized[10] = 0x10; // a folder longer than any path
    std::vector<uint8_t> beyond = good;
    beyond.push_back('!');
    std::vector<uint8_t> half(good.begin(), good.begin() + 20);
    const BadRecord cases[] = {
        {"silent", {}, true},
        {"oversized header", oversized, true},
        {"bytes beyond the record", beyond, true},
        {"ended half way", half, false},
        {"half, then silent", half, true},
        {"not a record", std::vector<uint8_t>(64, 'x'), true},
    };
    for (const BadRecord& b : cases) {
        int c = varn::ConnectToMaster(sock.c_str(), nullptr);
        ASSERT_GE(c, 0);
        if (!b.bytes.empty()) {
            ASSERT_EQ(::send(c, b.bytes.data(), b.bytes.size(), MSG_NOSIGNAL),
                      ssize_t(b.bytes.size()));
        }
        if (!b.keepOpen) ::shutdown(c, SHUT_WR);
        // Serving never waits for a connection's bytes: the call returns with whatever is
        // unfinished still open.
        EXPECT_EQ(varn::ServeHandOffs(), 0u) << b.name;
        // A proper start right behind it is served as usual.
        pid_t child = StartChild({"ok.txt"});
        EXPECT_EQ(ServeWhenKnocked(), 1u) << b.name;
        EXPECT_EQ(ExitStatus(child), 0) << b.name;
        EXPECT_EQ(opened.names, std::vector<std::string>{sender + "/ok.txt"}) << b.name;
        // Finishing drops the bad one within its time limit, without an offer.
        EXPECT_EQ(varn::OpenHandOffConnections(), 0u) << b.name;
        uint8_t answer = 0xEE;
        ssize_t n = ::recv(c, &answer, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n == 0 || (n == 1 && answer == varn::kHandOffRefused)) << b.name;
        ::close(c);
        opened = Opened();
    }
}

TEST_F(HandOffTest, ManySilentConnectionsKeepNoMoreThanTheLimitOpen) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string sock = SocketPath();
    std::vector<int> silent;
    for (size_t i = 0; i < varn::kMaxHandOffConnections + 4; ++i) {
        int c = varn::ConnectToMaster(sock.c_str(), nullptr);
        ASSERT_GE(c, 0);
        silent.push_back(c);
        varn::ServeHandOffs();
    }
    EXPECT_EQ(varn::OpenHandOffConnections(), varn::kMaxHandOffConnections);
    pid_t child = StartChild({"ok.txt"});
    EXPECT_EQ(ServeWhenKnocked(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, std::vector<std::string>{sender + "/ok.txt"});
    for (int c : silent)
        ::close(c);
}

// The descriptors the window side would watch, as the watch hooks hear of them.
std::vector<int> watched;

TEST_F(HandOffTest, SilentConnectionIsDroppedWhenItsTimeIsUpThroughTheWatchedTimer) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    watched.clear();
    varn::HandOffWatch watch;
    watch.watch = [](int fd) {
        watched.push_back(fd);
        return true;
    };
    watch.unwatch = [](int fd) { watched.erase(std::find(watched.begin(), watched.end(), fd)); };
    varn::SetHandOffWatch(watch);
    ASSERT_EQ(watched.size(), 1u) << "the timer";
    const int timer = watched[0];
    int c = varn::ConnectToMaster(SocketPath().c_str(), nullptr);
    ASSERT_GE(c, 0);
    EXPECT_EQ(varn::ServeHandOffs(), 0u);
    EXPECT_EQ(watched.size(), 2u) << "the timer and the connection";
    // Nothing else happens; the timer says when the connection's time is up.
    pollfd p{timer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, int(varn::kReceiveWaitMs) * 3), 1);
    EXPECT_EQ(varn::ServeHandOffConnection(timer), 0u);
    EXPECT_EQ(varn::OpenHandOffConnections(), 0u);
    EXPECT_EQ(watched, std::vector<int>{timer}) << "the connection is no longer watched";
    char byte;
    EXPECT_LE(::recv(c, &byte, 1, MSG_DONTWAIT), 0) << "closed without an offer";
    ::close(c);
    varn::SetHandOffWatch(varn::HandOffWatch());
    EXPECT_TRUE(watched.empty());
}

// As root: a child that becomes nobody reaches the socket in a folder open to it; the master sees
// its real user and closes the connection without a word.
TEST_F(HandOffTest, ProcessOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::ReleaseInstanceLock();
    std::string sock = SocketPath();
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sock.c_str(), 0777), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int c = varn::ConnectToMaster(sock.c_str(), nullptr);
        if (c < 0) ::_exit(4);
        std::vector<uint8_t> rec = Record("/tmp", "evil.txt");
        char message[varn::kHandOffMessageSize];
        // The master may close before the record is even written.
        bool accepted = varn::WriteHandOff(c, rec.data(), rec.size(), 5000) &&
                        varn::AwaitHandOffAnswer(c, 5000, message, sizeof message) ==
                            varn::HandOffAnswer::Accepted;
        ::_exit(accepted ? 0 : 1);
    }
    EXPECT_EQ(ServeWhenKnocked(), 0u);
    EXPECT_EQ(ExitStatus(child), 1) << "the child was refused";
    EXPECT_TRUE(opened.names.empty());
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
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
    pid_t child = StartChild({"n.txt"});
    EXPECT_EQ(ServeWhenKnocked(), 1u);
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(opened.names, std::vector<std::string>{sender + "/n.txt"});
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(HandOffTest, EndedMasterLeavesNothingAndTheNextStartBecomesMaster) {
    ASSERT_EQ(varn::BeginInstance(""), varn::InstanceStart::Master);
    varn::EndInstance();
    pid_t child = StartChild({"z.txt"});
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
