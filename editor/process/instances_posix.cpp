// One master per program file over POSIX: the private folder, the flock'ed lock file and the
// Unix-domain socket the hand-off record travels through (the name and the record themselves
// are in instances.cpp). Owns the process's lock and listener descriptors and the paths they
// were made from; called by the process entry and the master loop's hooks.
#include "process/instances.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/blockstore.h"
#include "base/threads.h"
#include "config/config.h"
#include "config/switches.h"
#include "process/startup.h"

namespace varn {

namespace {

constexpr size_t kSocketPathLimit = sizeof(sockaddr_un{}.sun_path); // terminator included

// Milliseconds left until deadline, for poll (0 once it has passed).
int LeftMs(uint64_t deadline) {
    uint64_t now = TickCount();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left);
}

uint64_t Deadline(uint32_t timeoutMs) {
    return timeoutMs == UINT32_MAX ? UINT64_MAX : TickCount() + timeoutMs;
}

// Hands the program-wide lock on while a wait blocks.
class Blocking {
  public:
    Blocking() : record_(LeaveForBlocking()) {}
    ~Blocking() {
        int saved = errno;
        ReenterAfterBlocking(record_);
        errno = saved;
    }
    Blocking(const Blocking&) = delete;
    Blocking& operator=(const Blocking&) = delete;

  private:
    ThreadRecord* record_;
};

bool CopyWhole(char* out, size_t outSize, const char* text) {
    size_t n = std::strlen(text);
    if (n >= outSize) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// An existing directory (not a link) owned by uid; with tighten, one left open to others is
// closed to them, otherwise it is refused.
bool IsOwnedPrivateDirectory(const char* path, uid_t uid, bool tighten) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    if (ok && (st.st_mode & 077)) ok = tighten && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

bool MakeSocketAddress(const char* path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    return CopyWhole(address->sun_path, sizeof address->sun_path, path);
}

// Waits until fd is ready for events or the deadline passes; answers the revents, 0 on time-out.
short WaitFor(int fd, short events, uint64_t deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n;
        {
            Blocking blocking;
            n = ::poll(&p, 1, LeftMs(deadline));
        }
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

} // namespace

// ---- The private folder ----

bool GetPrivateFolder(const char* runtimeDir, const char* fallbackRoot, uid_t uid, char* out,
                      size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (runtimeDir && runtimeDir[0] == '/' && IsOwnedPrivateDirectory(runtimeDir, uid, false))
        return CopyWhole(out, outSize, runtimeDir);
    if (!fallbackRoot || fallbackRoot[0] != '/') return false;
    char path[kMaxPath];
    int n = std::snprintf(path, sizeof path, "%s/varn-%lu", fallbackRoot, (unsigned long)uid);
    if (n < 0 || size_t(n) >= sizeof path) return false;
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    if (!IsOwnedPrivateDirectory(path, uid, true)) return false;
    return CopyWhole(out, outSize, path);
}

bool GetProcessPrivateFolder(char* out, size_t outSize) {
    return GetPrivateFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", ::getuid(), out, outSize);
}

bool InstanceSocketPath(const char* folder, const char* instanceName, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (!folder || !*folder || !instanceName || !*instanceName) return false;
    size_t limit = outSize < kSocketPathLimit ? outSize : kSocketPathLimit;
    int n = std::snprintf(out, limit, "%s/%s", folder, instanceName);
    if (n >= 0 && size_t(n) < limit) return true;
    uint32_t crc = Crc32(instanceName, std::strlen(instanceName));
    n = std::snprintf(out, limit, "%s/varn-%08x", folder, unsigned(crc));
    if (n >= 0 && size_t(n) < limit) return true;
    out[0] = '\0';
    return false;
}

bool InstanceLockPath(const char* folder, const char* instanceName, char* out, size_t outSize) {
    char socketPath[kSocketPathLimit];
    if (!InstanceSocketPath(folder, instanceName, socketPath, sizeof socketPath)) return false;
    int n = std::snprintf(out, outSize, "%s.lock", socketPath);
    if (n >= 0 && size_t(n) < outSize) return true;
    if (outSize) out[0] = '\0';
    return false;
}

// ---- The lock ----

int OpenLockFile(const char* path) {
    if (!path || !*path) return -1;
    return ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool LockFile(int fd, uint32_t timeoutMs) {
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    uint64_t deadline = Deadline(timeoutMs);
    Blocking blocking;
    for (;;) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (TickCount() >= deadline) return false;
        // flock has no time limit of its own; a short sleep between tries keeps a start that
        // meets a busy master from waiting longer than a few milliseconds after it is free.
        timespec pause{0, 5000000L};
        ::nanosleep(&pause, nullptr);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    }
}

void UnlockFile(int fd) {
    if (fd >= 0) ::flock(fd, LOCK_UN);
}

// ---- The socket ----

int ConnectToMaster(const char* socketPath, bool* stale) {
    if (stale) *stale = false;
    sockaddr_un address;
    if (!socketPath || !MakeSocketAddress(socketPath, &address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A master whose backlog is full answers EAGAIN: try again for a while.
    uint64_t deadline = Deadline(kAnswerWaitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN && TickCount() < deadline) {
            Blocking blocking;
            timespec pause{0, 10000000L};
            ::nanosleep(&pause, nullptr);
            continue;
        }
        ::close(fd);
        if (stale && error == ECONNREFUSED) *stale = true;
        return -1;
    }
}

int ListenAsMaster(const char* socketPath) {
    sockaddr_un address;
    if (!socketPath || !MakeSocketAddress(socketPath, &address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    auto bindAndListen = [&] {
        return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(fd, 16) == 0;
    };
    if (bindAndListen()) return fd;
    if (errno == EADDRINUSE) {
        // Only a socket of this user that nobody listens on is a leftover to replace.
        struct stat st;
        bool stale = false;
        if (::lstat(socketPath, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
            int probe = ConnectToMaster(socketPath, &stale);
            if (probe >= 0) ::close(probe);
        }
        if (stale && ::unlink(socketPath) == 0 && bindAndListen()) return fd;
    }
    ::close(fd);
    return -1;
}

bool WriteHandOff(int fd, const uint8_t* record, size_t size, uint32_t timeoutMs) {
    if (fd < 0 || !record || size == 0) return false;
    uint64_t deadline = Deadline(timeoutMs);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, record + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            short ready = WaitFor(fd, POLLOUT, deadline);
            if (ready & POLLOUT) continue;
        }
        return false;
    }
    return true;
}

HandOffAnswer AwaitHandOffAnswer(int fd, uint32_t timeoutMs, char* message, size_t messageSize) {
    if (message && messageSize) message[0] = '\0';
    if (fd < 0) return HandOffAnswer::NoAnswer;
    uint64_t deadline = Deadline(timeoutMs);
    uint8_t answer = 0;
    for (;;) {
        ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n == 1) break;
        if (n == 0) return HandOffAnswer::NoAnswer;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return HandOffAnswer::NoAnswer;
        if (!(WaitFor(fd, POLLIN, deadline) & (POLLIN | POLLHUP))) return HandOffAnswer::NoAnswer;
    }
    if (answer == kHandOffAccepted) {
        // Only a confirmation that went out while this start still waited lets the master run
        // the command line; after the deadline the caller closes, and the master drops it.
        if (TickCount() > deadline) return HandOffAnswer::NoAnswer;
        uint8_t confirm = kHandOffConfirmed;
        for (;;) {
            ssize_t n = ::send(fd, &confirm, 1, MSG_NOSIGNAL);
            if (n == 1) return HandOffAnswer::Accepted;
            if (n < 0 && errno == EINTR) continue;
            return HandOffAnswer::NoAnswer;
        }
    }
    if (answer != kHandOffRefused) return HandOffAnswer::NoAnswer;
    // The message runs to the end of the connection.
    size_t have = 0;
    char text[kHandOffMessageSize];
    for (;;) {
        if (have + 1 >= sizeof text) break;
        ssize_t n = ::recv(fd, text + have, sizeof text - 1 - have, 0);
        if (n > 0) {
            have += size_t(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) break;
        if (!(WaitFor(fd, POLLIN, deadline) & (POLLIN | POLLHUP))) break;
    }
    text[have] = '\0';
    // Only what the master meant as text: up to the first zero.
    if (message && messageSize) {
        size_t n = strnlen(text, have);
        if (n >= messageSize) n = messageSize - 1;
        std::memcpy(message, text, n);
        message[n] = '\0';
    }
    return HandOffAnswer::Refused;
}

void OfferHandOff(int fd) {
    uint8_t answer = kHandOffAccepted;
    if (fd >= 0) (void)!::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void RefuseHandOff(int fd, const char* message) {
    if (fd < 0) return;
    uint8_t buffer[kHandOffMessageSize];
    buffer[0] = kHandOffRefused;
    size_t n = message ? strnlen(message, sizeof buffer - 1) : 0;
    if (n) std::memcpy(buffer + 1, message, n);
    (void)!::send(fd, buffer, n + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool FindUnresolvableName(const HandOff& handOff, char* message, size_t messageSize) {
    if (message && messageSize) message[0] = '\0';
    // The folder is usable when the names the master makes from it fit and it still exists.
    size_t folderLength = strnlen(handOff.folder, sizeof handOff.folder);
    struct stat st;
    bool usable = folderLength > 0 && folderLength < kMaxPath && handOff.folder[0] == '/' &&
                  ::stat(handOff.folder, &st) == 0 && S_ISDIR(st.st_mode);
    if (usable) return false;
    size_t length = strnlen(handOff.commandLine, sizeof handOff.commandLine);
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer) return false;
    std::memcpy(buffer, handOff.commandLine, length);
    buffer[length] = '\0';
    char* argv[kMaxArguments + 1];
    size_t argc = SplitArguments(buffer, argv);
    const char* files[kMaxFileArguments];
    size_t fileCount = 0;
    CONFIG_SWITCH* config =
        CreateConfigSwitch(int(argc), argv, kConfigSwitchReadOnly | kConfigSwitchNoUserFile, files,
                           kMaxFileArguments, &fileCount);
    bool found = false;
    if (config) {
        for (size_t i = 0; i < fileCount && !found; ++i) {
            if (!files[i] || !files[i][0] || files[i][0] == '/') continue;
            found = true;
            if (message && messageSize) {
                std::snprintf(message, messageSize,
                              "ERROR:  %s was not opened: the current folder of this start cannot "
                              "be used (it was removed, or its name is too long). Give the "
                              "file's full name.",
                              files[i]);
            }
        }
        config->Release();
    }
    std::free(buffer);
    return found;
}

// ---- The process's instance ----

namespace {

int lockFd = -1;
int listenFd = -1;
bool ending = false;
char socketPath[kSocketPathLimit];
HandOffWatch connectionWatch;

const char* const kHandOffFailed = "ERROR:  Unable to initialize multiple application instances";

// The process runs as a master of its own, without hand-offs; it says so once on standard error.
void RunAlone(const char* why) {
    std::fprintf(stderr, "%s: %s; this start does not share its windows with other starts\n",
                 modulePath[0] ? modulePath : "varn", why);
}

// One connection of a later start, read as its bytes come.
struct Connection {
    int fd = -1;
    bool offered = false;  // the record was complete and the offer sent: waits for the confirmation
    uint64_t opened = 0;   // for dropping the oldest
    uint64_t deadline = 0; // dropped when still open then
    uint8_t header[kHandOffHeaderSize];
    uint8_t* record = nullptr; // the whole record once the header told its size
    size_t need = 0;           // the record's size (0: header not yet in)
    size_t have = 0;
    HandOff* handOff = nullptr; // the record as parsed, once offered
};
Connection connections[kMaxHandOffConnections];
// Wakes the watched loop when the nearest connection's time is up, so a connection that never
// sends is dropped on time even when nothing else happens.
int limitTimer = -1;

void ArmLimitTimer() {
    if (limitTimer < 0) return;
    uint64_t nearest = UINT64_MAX;
    for (const Connection& c : connections)
        if (c.fd >= 0 && c.deadline < nearest) nearest = c.deadline;
    itimerspec when{};
    if (nearest != UINT64_MAX) {
        uint64_t now = TickCount();
        uint64_t left = nearest > now ? nearest - now + 1 : 1;
        when.it_value.tv_sec = time_t(left / 1000);
        when.it_value.tv_nsec = long(left % 1000) * 1000000L;
    }
    ::timerfd_settime(limitTimer, 0, &when, nullptr);
}

void CloseLimitTimer() {
    if (limitTimer < 0) return;
    if (connectionWatch.unwatch) connectionWatch.unwatch(limitTimer);
    ::close(limitTimer);
    limitTimer = -1;
}

void Drop(Connection& c) {
    if (c.fd >= 0) {
        if (connectionWatch.unwatch) connectionWatch.unwatch(c.fd);
        ::close(c.fd);
    }
    std::free(c.record);
    std::free(c.handOff);
    c = Connection();
}

Connection* FindConnection(int fd) {
    for (Connection& c : connections)
        if (c.fd >= 0 && c.fd == fd) return &c;
    return nullptr;
}

// A free place, the oldest connection's when all are taken.
Connection& FreeConnection() {
    Connection* oldest = &connections[0];
    for (Connection& c : connections) {
        if (c.fd < 0) return c;
        if (c.opened < oldest->opened) oldest = &c;
    }
    Drop(*oldest);
    return *oldest;
}

// The record is in: refuses it, or offers to run it and waits for the confirmation.
void Decide(Connection& c) {
    auto* handOff = static_cast<HandOff*>(std::malloc(sizeof(HandOff)));
    if (!handOff || !ParseHandOffRecord(c.record, c.have, handOff)) {
        std::free(handOff);
        RefuseHandOff(c.fd, "");
        Drop(c);
        return;
    }
    char message[kHandOffMessageSize];
    // A master that has begun to end takes nothing more in.
    if (IsShuttingDown() || ending) {
        RefuseHandOff(c.fd, "");
        Drop(c);
    } else if (FindUnresolvableName(*handOff, message, sizeof message)) {
        RefuseHandOff(c.fd, message);
        Drop(c);
    } else {
        OfferHandOff(c.fd);
        c.offered = true;
        c.deadline = TickCount() + kOfferWaitMs;
        c.handOff = handOff; // run as it is once confirmed
        return;
    }
    std::free(handOff);
}

// Reads what has come; answers 1 when a confirmed command line was run. The confirmation is
// read before the time limit is looked at, so one that came in time is never lost.
uint32_t Advance(Connection& c) {
    for (;;) {
        if (c.offered) {
            uint8_t confirm = 0;
            ssize_t n = ::recv(c.fd, &confirm, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                if (TickCount() < c.deadline) return 0;
                // Time is up. Shutting the reading side makes a confirmation sent from now on
                // fail at the sender, so one last look settles the outcome for both sides.
                ::shutdown(c.fd, SHUT_RD);
                n = ::recv(c.fd, &confirm, 1, 0);
            }
            if (n != 1 || confirm != kHandOffConfirmed) {
                // Gone, timed out or wrong: the sender has already reported failure.
                Drop(c);
                return 0;
            }
            HandOff* handOff = c.handOff;
            c.handOff = nullptr;
            Drop(c);
            RunHandedOffCommandLine(*handOff);
            std::free(handOff);
            return 1;
        }
        uint8_t* into = c.need ? c.record + c.have : c.header + c.have;
        // Room for one byte beyond the record: more than a sender may send before the answer.
        size_t room = c.need ? c.need + 1 - c.have : kHandOffHeaderSize - c.have;
        ssize_t n = ::recv(c.fd, into, room, 0);
        if (n > 0) {
            c.have += size_t(n);
            if (c.need && c.have > c.need) {
                Drop(c);
                return 0;
            }
            if (!c.need && c.have == kHandOffHeaderSize) {
                size_t need = HandOffRecordLength(c.header, c.have, nullptr);
                c.record = need ? static_cast<uint8_t*>(std::malloc(need + 1)) : nullptr;
                if (!c.record) {
                    RefuseHandOff(c.fd, "");
                    Drop(c);
                    return 0;
                }
                std::memcpy(c.record, c.header, kHandOffHeaderSize);
                c.need = need;
            }
            if (c.need && c.have == c.need) Decide(c);
            if (c.fd < 0) return 0;
            continue;
        }
        if (n == 0) {
            // The sender stopped before the end of its record, or is no longer waiting.
            Drop(c);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN || TickCount() >= c.deadline) {
            Drop(c);
            return 0;
        }
        return 0;
    }
}

// Takes in every connection waiting on the listener.
void AcceptWaiting() {
    while (listenFd >= 0) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        ucred peer;
        socklen_t peerSize = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
            peerSize != sizeof peer || peer.uid != ::getuid()) {
            // Another user's process learns nothing, not even a refusal.
            ::close(fd);
            continue;
        }
        Connection& c = FreeConnection();
        c.fd = fd;
        c.opened = TickCount();
        c.deadline = c.opened + kReceiveWaitMs;
        if (connectionWatch.watch && !connectionWatch.watch(fd)) Drop(c);
    }
}

} // namespace

void DisplayInstanceKey(char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = '\0';
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    bool wantsX11 = platform && std::strncmp(platform, "xcb", 3) == 0;
    bool wantsWayland = platform && std::strncmp(platform, "wayland", 7) == 0;
    if (platform && !wantsX11 && !wantsWayland && *platform) {
        // offscreen, minimal and the like: one key per platform.
        size_t n = std::strcspn(platform, ":;");
        std::snprintf(out, outSize, "%.*s", int(n), platform);
        return;
    }
    if ((wantsWayland || (!wantsX11 && wayland && *wayland))) {
        std::snprintf(out, outSize, "wayland-%s", wayland && *wayland ? wayland : "wayland-0");
        for (char* p = out; *p; ++p)
            if (*p == '/') *p = '~';
        return;
    }
    if (!x11 || !*x11) return;
    // host:display.screen; the screen does not make another display.
    const char* colon = std::strrchr(x11, ':');
    size_t n = std::strlen(x11);
    if (colon) {
        const char* dot = std::strchr(colon, '.');
        if (dot) n = size_t(dot - x11);
    }
    std::snprintf(out, outSize, "x11-%.*s", int(n), x11);
    for (char* p = out; *p; ++p)
        if (*p == '/') *p = '~';
}

InstanceStart BeginInstance(const char* handOffLine) {
    ending = false;
    char folder[kMaxPath];
    if (!GetProcessPrivateFolder(folder, sizeof folder)) {
        RunAlone("no private folder for the instance lock");
        return InstanceStart::Master;
    }
    char display[128];
    DisplayInstanceKey(display, sizeof display);
    char name[kDisplayInstanceNameSize];
    MakeDisplayInstanceName(modulePath, display, name, sizeof name);
    char lockPath[kMaxPath];
    if (!InstanceSocketPath(folder, name, socketPath, sizeof socketPath) ||
        !InstanceLockPath(folder, name, lockPath, sizeof lockPath)) {
        socketPath[0] = '\0';
        RunAlone("the private folder's name is too long for the instance socket");
        return InstanceStart::Master;
    }
    lockFd = OpenLockFile(lockPath);
    if (lockFd < 0) {
        RunAlone("the instance lock file cannot be opened");
        return InstanceStart::Master;
    }
    if (!LockFile(lockFd, kLockWaitMs)) {
        ::close(lockFd);
        lockFd = -1;
        ShowMessage(kHandOffFailed, modulePath, MessageIcon::Stop);
        return InstanceStart::HandOffFailed;
    }

    int master = ConnectToMaster(socketPath, nullptr);
    if (master >= 0) {
        // A folder that cannot be had (a removed one) goes as empty: the master then refuses
        // relative names instead of finding them in another folder.
        char current[kHandOffFolderLimit];
        if (!::getcwd(current, sizeof current) || current[0] != '/') current[0] = '\0';
        const char* line = handOffLine ? handOffLine : "";
        size_t size = HandOffRecordSize(current, line);
        auto* record = size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
        bool sent = record && BuildHandOffRecord(current, line, record, size) == size &&
                    WriteHandOff(master, record, size, kAnswerWaitMs);
        std::free(record);
        // The record is in the master's socket before the lock goes: a master that takes the
        // lock to end serves it first.
        ::close(lockFd);
        lockFd = -1;
        char message[kHandOffMessageSize];
        HandOffAnswer answer =
            sent ? AwaitHandOffAnswer(master, kAnswerWaitMs, message, sizeof message)
                 : HandOffAnswer::NoAnswer;
        // Closing tells a master that has not yet answered that this start no longer waits.
        ::close(master);
        socketPath[0] = '\0';
        if (answer == HandOffAnswer::Accepted) return InstanceStart::HandedOff;
        ShowMessage(answer == HandOffAnswer::Refused && message[0] ? message : kHandOffFailed,
                    modulePath, MessageIcon::Stop);
        return InstanceStart::HandOffFailed;
    }
    listenFd = ListenAsMaster(socketPath);
    if (listenFd < 0) {
        socketPath[0] = '\0';
        RunAlone("the instance socket cannot be made");
    }
    return InstanceStart::Master;
}

int ListenerDescriptor() {
    return listenFd;
}

void ReleaseInstanceLock() {
    UnlockFile(lockFd);
}

void RetakeInstanceLock() {
    if (lockFd >= 0) LockFile(lockFd, UINT32_MAX);
    ServeHandOffs(kOfferWaitMs);
}

void SetHandOffWatch(const HandOffWatch& watch) {
    // The connections watched so far are no longer watched by the old means.
    CloseLimitTimer();
    if (connectionWatch.unwatch)
        for (const Connection& c : connections)
            if (c.fd >= 0) connectionWatch.unwatch(c.fd);
    connectionWatch = watch;
    if (!connectionWatch.watch) return;
    for (Connection& c : connections)
        if (c.fd >= 0 && !connectionWatch.watch(c.fd)) Drop(c);
    limitTimer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (limitTimer >= 0 && !connectionWatch.watch(limitTimer)) {
        ::close(limitTimer);
        limitTimer = -1;
    }
    ArmLimitTimer();
}

size_t OpenHandOffConnections() {
    size_t n = 0;
    for (const Connection& c : connections)
        if (c.fd >= 0) ++n;
    return n;
}

uint32_t ServeHandOffs(uint32_t finishMs) {
    uint32_t ran = 0;
    uint64_t until = Deadline(finishMs);
    for (;;) {
        if (!ending) AcceptWaiting();
        for (Connection& c : connections)
            if (c.fd >= 0) ran += Advance(c);
        if (finishMs == 0 || OpenHandOffConnections() == 0 || TickCount() >= until) {
            ArmLimitTimer();
            break;
        }
        // Finishing: wait for any open connection to move, no longer than the nearest limit.
        pollfd fds[kMaxHandOffConnections];
        nfds_t count = 0;
        uint64_t nearest = until;
        for (const Connection& c : connections) {
            if (c.fd < 0) continue;
            fds[count++] = pollfd{c.fd, POLLIN, 0};
            if (c.deadline < nearest) nearest = c.deadline;
        }
        Blocking blocking;
        (void)::poll(fds, count, LeftMs(nearest) + 1);
    }
    return ran;
}

uint32_t ServeHandOffConnection(int fd) {
    if (fd >= 0 && fd == limitTimer) {
        uint64_t expirations;
        (void)!::read(limitTimer, &expirations, sizeof expirations);
    }
    Connection* c = FindConnection(fd);
    uint32_t ran = c ? Advance(*c) : 0;
    // Those whose time is up go too.
    uint64_t now = TickCount();
    for (Connection& other : connections)
        if (other.fd >= 0 && now >= other.deadline) ran += Advance(other);
    ArmLimitTimer();
    return ran;
}

void EndInstance() {
    ending = true;
    for (Connection& c : connections)
        if (c.fd >= 0) Drop(c);
    CloseLimitTimer();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        if (socketPath[0]) ::unlink(socketPath);
    }
    socketPath[0] = '\0';
    if (lockFd >= 0) {
        UnlockFile(lockFd);
        ::close(lockFd);
        lockFd = -1;
    }
}

} // namespace varn
