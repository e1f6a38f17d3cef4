// One master per program file over POSIX: the private folder, the flock'ed lock file and the
// Unix-domain socket the hand-off record travels through. Owns the process's lock and listener
// descriptors and the paths they were made from; called by the process entry and the master
// loop's hooks. The name and the record themselves are in instances.cpp.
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
#include <sys/un.h>
#include <unistd.h>

#include "base/blockstore.h"
#include "base/threads.h"
#include "config/config.h"
#include "process/startup.h"

namespace varn {

namespace {

constexpr size_t kSocketPathLimit = sizeof(sockaddr_un{}.sun_path); // terminator included

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Milliseconds left until deadline, for poll (0 once it has passed).
int LeftMs(uint64_t deadline) {
    uint64_t now = NowMs();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left);
}

uint64_t Deadline(uint32_t timeoutMs) {
    return timeoutMs == UINT32_MAX ? UINT64_MAX : NowMs() + timeoutMs;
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
        if (NowMs() >= deadline) return false;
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
        if (error == EAGAIN && NowMs() < deadline) {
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

bool WriteHandOff(int fd, const uint8_t* record, uint32_t timeoutMs) {
    if (fd < 0 || !record) return false;
    uint64_t deadline = Deadline(timeoutMs);
    size_t sent = 0;
    while (sent < kHandOffRecordSize) {
        ssize_t n = ::send(fd, record + sent, kHandOffRecordSize - sent, MSG_NOSIGNAL);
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
    return ::shutdown(fd, SHUT_WR) == 0;
}

bool AwaitHandOffAnswer(int fd, uint32_t timeoutMs) {
    if (fd < 0) return false;
    uint64_t deadline = Deadline(timeoutMs);
    for (;;) {
        uint8_t answer = kHandOffRefused;
        ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n == 1) return answer == kHandOffAccepted;
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (!(WaitFor(fd, POLLIN, deadline) & (POLLIN | POLLHUP))) return false;
    }
}

HandOffReject ReceiveHandOff(int fd, uid_t expectedUid, uint32_t timeoutMs, HandOff* out) {
    if (out) std::memset(out, 0, sizeof *out);
    ucred peer;
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
        peerSize != sizeof peer || peer.uid != expectedUid)
        return HandOffReject::OtherUser;
    // One byte more than a record tells an oversized one from a whole one.
    uint8_t buffer[kHandOffRecordSize + 1];
    size_t have = 0;
    uint64_t deadline = Deadline(timeoutMs);
    for (;;) {
        ssize_t n = ::recv(fd, buffer + have, sizeof buffer - have, 0);
        if (n > 0) {
            have += size_t(n);
            if (have == sizeof buffer) return HandOffReject::Malformed;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return HandOffReject::Malformed;
        short ready = WaitFor(fd, POLLIN, deadline);
        if (!ready) return HandOffReject::Timeout;
        if (!(ready & (POLLIN | POLLHUP))) return HandOffReject::Malformed;
    }
    if (!ParseHandOffRecord(buffer, have, out)) return HandOffReject::Malformed;
    return HandOffReject::None;
}

void AnswerHandOff(int fd, bool accepted) {
    uint8_t answer = accepted ? kHandOffAccepted : kHandOffRefused;
    if (fd >= 0) (void)!::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// ---- The process's instance ----

namespace {

int lockFd = -1;
int listenFd = -1;
bool ending = false;
char socketPath[kSocketPathLimit];

const char* const kHandOffFailed = "ERROR:  Unable to initialize multiple application instances";

// The process runs as a master of its own, without hand-offs; it says so once on standard error.
void RunAlone(const char* why) {
    std::fprintf(stderr, "%s: %s; this start does not share its windows with other starts\n",
                 modulePath[0] ? modulePath : "varn", why);
}

} // namespace

InstanceStart BeginInstance(const char* commandLine) {
    ending = false;
    char folder[kMaxPath];
    if (!GetProcessPrivateFolder(folder, sizeof folder)) {
        RunAlone("no private folder for the instance lock");
        return InstanceStart::Master;
    }
    char name[kInstanceNameSize];
    MakeInstanceName(modulePath, name, sizeof name);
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
        // A folder that cannot be had (or does not fit) goes as empty: the master then refuses
        // relative names instead of finding them in another folder.
        char current[kMaxPath];
        if (!GetCurrentDir(current, sizeof current) || current[0] != '/') current[0] = '\0';
        uint8_t record[kHandOffRecordSize];
        bool sent = BuildHandOffRecord(current, commandLine ? commandLine : "", record) &&
                    WriteHandOff(master, record, kAnswerWaitMs);
        // The record is in the master's socket before the lock goes: a master that takes the
        // lock to end serves it first.
        ::close(lockFd);
        lockFd = -1;
        bool accepted = sent && AwaitHandOffAnswer(master, kAnswerWaitMs);
        ::close(master);
        socketPath[0] = '\0';
        if (accepted) return InstanceStart::HandedOff;
        ShowMessage(kHandOffFailed, modulePath, MessageIcon::Stop);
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
    ServeHandOffs();
}

uint32_t ServeHandOffs() {
    uint32_t ran = 0;
    while (listenFd >= 0 && !ending) {
        int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        HandOff handOff;
        HandOffReject reject = ReceiveHandOff(connection, ::getuid(), kReceiveWaitMs, &handOff);
        // A master that has begun to end takes nothing more in.
        bool accepted = reject == HandOffReject::None && !IsShuttingDown();
        AnswerHandOff(connection, accepted);
        ::close(connection);
        if (!accepted) continue;
        RunHandedOffCommandLine(handOff);
        ++ran;
    }
    return ran;
}

void EndInstance() {
    ending = true;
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
