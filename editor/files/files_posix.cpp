// The file, directory and process services of the file-system layer over POSIX and Linux.
// Owns the table of open directory listings and the test-only fault hook; every module that
// touches files calls these functions (a Windows layer would sit beside this file).
#include "files/files.h"
#include "files/files_shared.h"

#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace varn {

namespace {

// ----- the program-wide lock around blocking calls ---------------------------------------------
// Every system call that may block is bracketed by one BlockingCall, so that the program-wide
// lock is handed on while the call waits and taken back before the service returns. This is
// the one place where the services meet the lock.
ThreadRecord* BeginBlockingCall() {
    return LeaveForBlocking();
}
void EndBlockingCall(ThreadRecord* record) {
    ReenterAfterBlocking(record);
}

// Hands the program-wide lock on when constructed and takes it back when destroyed, so its scope
// marks exactly the stretch that runs without the lock. Keep that scope down to the system call
// and the use of its results: the calls into g_searches, for example, are all made outside one.
class BlockingCall {
  public:
    BlockingCall() : record_(BeginBlockingCall()) {}
    ~BlockingCall() {
        // Taking the lock back must not disturb the errno the call left.
        int saved = errno;
        EndBlockingCall(record_);
        errno = saved;
    }
    // A copy would hand the same record to ReenterAfterBlocking a second time, so copying is ruled
    // out.
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

  private:
    ThreadRecord* record_;
};

// ----- fault injection (tests only) -------------------------------------------------------------
// A fault the tests inject, with the system's own error code for it set.
bool Faulted(FileOperation operation, const char* path) {
    // Callers test their arguments first in the same condition, so a null path or a bad handle is
    // refused without the hook being asked. The write services replace the EIO set here with
    // ENOSPC.
    if (!InjectedFault(operation, path)) return false;
    errno = EIO;
    return true;
}

// ----- small helpers ----------------------------------------------------------------------------
int ToFd(FileHandle handle) {
    // Handles are descriptors shifted up by one, because descriptor 0 is valid while handle 0
    // means none: handle 1 is descriptor 0, handle 4 is descriptor 3. Anything above INT_MAX is
    // turned away before the narrowing cast; -1 is the answer callers test for.
    if (handle == 0 || handle > static_cast<FileHandle>(INT_MAX)) return -1;
    return static_cast<int>(handle - 1);
}

FileHandle ToHandle(int fd) {
    // The inverse of ToFd: a failed open (-1) becomes handle 0, descriptor 3 becomes handle 4.
    return fd < 0 ? 0 : static_cast<FileHandle>(fd) + 1;
}

uint64_t TimeOf(const struct timespec& ts) {
    return FileTimeFromUnix(static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec));
}

// The last component of a path (trailing separators ignored); empty for the root.
void LastComponent(const char* path, const char** start, size_t* length) {
    // Works from the end of the text: for "/a/b//" end stops at 4 and begin at 3, giving "b" with
    // length 1. For "/" both reach 0 and the length is 0. The result points into path and is not
    // terminated there, so it is usable only together with its length and while path lives.
    size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] == '/')
        --end;
    size_t begin = end;
    while (begin > 0 && path[begin - 1] != '/')
        --begin;
    *start = path + begin;
    *length = end - begin;
}

bool IsHiddenName(const char* name, size_t n) {
    // "." and ".." name directories rather than hidden entries; ".x" and even "..." count as
    // hidden.
    if (n == 0 || name[0] != '.') return false;
    return !(n == 1 || (n == 2 && name[1] == '.'));
}

int Close(int fd) {
    int r;
    {
        BlockingCall blocking;
        r = ::close(fd);
    }
    // On Linux the descriptor is gone even when close is interrupted.
    if (r != 0 && errno == EINTR) r = 0;
    return r;
}

// Opens an existing file that is not a directory. O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer; it is cleared again at once.
int OpenExisting(const char* path, int access) {
    // The order matters: open first, then inspect the descriptor. Checking the path beforehand
    // would leave a moment in which another file could take its place.
    int fd;
    {
        BlockingCall blocking;
        // O_CLOEXEC keeps the descriptor out of child programs from the moment it exists, and
        // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal.
        fd = ::open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0) return -1;
    struct stat st;
    bool statted = ::fstat(fd, &st) == 0;
    // Opening a directory with O_RDONLY succeeds on Linux, so the refusal has to be made here.
    if (!statted || S_ISDIR(st.st_mode)) {
        // Saved because Close makes a system call of its own that may change errno; the caller
        // should see why the open was refused.
        int err = statted ? EISDIR : errno;
        Close(fd);
        errno = err;
        return -1;
    }
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
    // O_NONBLOCK is taken out.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Close(fd);
        return -1;
    }
    return fd;
}

// ----- directory listings -----------------------------------------------------------------------
SearchTable<DIR> g_searches;

// Reads the next entry other than "." and "..", with what it refers to (a symbolic link is
// described by its target, or by itself when the target is missing).
bool ReadEntry(DIR* dir, char* nameOut, size_t nameSize, char* shortNameOut, size_t shortNameSize,
               bool* isDirectory, uint64_t* size, uint64_t* modifiedTime, char* attributeText,
               size_t attributeTextSize) {
    // Goes round again for "." and ".." and for entries that vanished, so one call may consume
    // several directory entries. Each continue inside the inner block also ends its BlockingCall,
    // and the next round begins a new one.
    for (;;) {
        struct dirent* entry;
        struct stat st;
        bool described;
        {
            BlockingCall blocking;
            // readdir answers null both at the end and on an error and leaves errno alone at the
            // end, so clearing it first keeps a stale code from passing for an error. This
            // function answers false in both cases.
            errno = 0;
            entry = ::readdir(dir);
            if (!entry) return false;
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            // The name is looked up relative to the open directory, so the result does not depend
            // on the current directory or on the directory being renamed meanwhile. The second
            // call covers a link whose target is missing.
            described = ::fstatat(::dirfd(dir), n, &st, 0) == 0 ||
                        ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        if (!described) continue; // removed while we listed
        bool isDir = S_ISDIR(st.st_mode);
        // d_name belongs to the directory stream and may be overwritten by the next readdir on it,
        // so the name is copied out before returning.
        CopyOut(nameOut, nameSize, entry->d_name, std::strlen(entry->d_name));
        ClearText(shortNameOut, shortNameSize);
        if (isDirectory) *isDirectory = isDir;
        if (size) *size = isDir ? 0 : static_cast<uint64_t>(st.st_size);
        if (modifiedTime) *modifiedTime = TimeOf(st.st_mtim);
        ClearText(attributeText, attributeTextSize);
        return true;
    }
}

} // namespace

// ----- directory and path queries ---------------------------------------------------------------

bool GetCurrentDir(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (Faulted(FileOperation::CurrentDir, nullptr)) return false;
    // The calling thread's override comes before the process's directory. An empty override fails
    // here, and so does one that leaves no room for the terminator: a folder of 10 characters
    // needs a size of at least 11.
    if (ThreadCurrentDir()) {
        size_t n = std::strlen(ThreadCurrentDir());
        if (n == 0 || n >= size) return false;
        std::memcpy(out, ThreadCurrentDir(), n + 1);
        return true;
    }
    BlockingCall blocking;
    if (!::getcwd(out, size)) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Changes the directory of the whole process, for all of its threads. A thread with an override
// set by SetThreadCurrentDir still gets that override from GetCurrentDir.
bool SetCurrentDir(const char* path) {
    if (Empty(path) || Faulted(FileOperation::CurrentDir, path)) return false;
    BlockingCall blocking;
    return ::chdir(path) == 0;
}

bool GetProgramPath(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    ssize_t n;
    {
        BlockingCall blocking;
        // readlink writes no terminator and cuts a long target without an error. A count equal to
        // size may therefore be a cut path and is refused below; a count of size - 1 just leaves
        // room for the terminator.
        n = ::readlink("/proc/self/exe", out, size);
    }
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = 0;
        return false;
    }
    out[n] = 0;
    return true;
}

bool GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                 uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                 size_t attributeTextSize) {
    // The two text outputs are cleared before anything can fail. The other outputs are written
    // only on success, so after a false answer they still hold what the caller put there.
    ClearText(nameOut, nameSize);
    ClearText(attributeText, attributeTextSize);
    if (Empty(path) || Faulted(FileOperation::Info, path)) return false;
    struct stat st;
    {
        BlockingCall blocking;
        if (::stat(path, &st) != 0) return false;
    }
    const char* name;
    size_t nameLength;
    // The name comes from the text of path, not from what a link points to, while type, size and
    // time describe the target. For "/" the name is empty.
    LastComponent(path, &name, &nameLength);
    CopyOut(nameOut, nameSize, name, nameLength);
    bool isDir = S_ISDIR(st.st_mode);
    if (isDirectory) *isDirectory = isDir;
    if (size) *size = isDir ? 0 : static_cast<uint64_t>(st.st_size);
    if (modifiedTime) *modifiedTime = TimeOf(st.st_mtim);
    return true;
}

bool GetFileIdentity(const char* path, FileIdentity* identity) {
    // A failure leaves the zero identity. Two failed calls would thus compare equal, so look at
    // the answer before comparing identities.
    if (identity) *identity = FileIdentity{};
    if (Empty(path) || Faulted(FileOperation::Info, path)) return false;
    struct stat st;
    {
        BlockingCall blocking;
        if (::stat(path, &st) != 0) return false;
    }
    if (identity) {
        identity->device = static_cast<uint64_t>(st.st_dev);
        identity->inode = static_cast<uint64_t>(st.st_ino);
    }
    return true;
}

bool FileAttributes(const char* path, uint32_t* attributes) {
    if (attributes) *attributes = 0;
    if (Empty(path) || Faulted(FileOperation::Attributes, path)) return false;
    struct stat st;
    {
        BlockingCall blocking;
        if (::stat(path, &st) != 0) return false;
    }
    // Built from the mode and the name; for example a hidden directory without owner-write
    // permission gives 1 + 2 + 16 = 19. The system and archive bits are never set here.
    uint32_t bits = 0;
    if (!(st.st_mode & S_IWUSR)) bits |= kFileAttributeReadOnly;
    // Hidden is judged by the name as given, even where path is a link and the other bits come
    // from its target.
    const char* name;
    size_t nameLength;
    LastComponent(path, &name, &nameLength);
    if (IsHiddenName(name, nameLength)) bits |= kFileAttributeHidden;
    if (S_ISDIR(st.st_mode)) bits |= kFileAttributeDirectory;
    if (attributes) *attributes = bits & kFileAttributeMask;
    return true;
}

bool IsRegularFile(const char* path) {
    if (Empty(path) || Faulted(FileOperation::Info, path)) return false;
    struct stat st;
    BlockingCall blocking;
    // stat follows links, so a link to a regular file counts as one. A path that cannot be
    // inspected gives the same false as a device or a directory.
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// ----- directory listing ------------------------------------------------------------------------

FileHandle FindFirst(const char* directory, char* nameOut, size_t nameSize, char* shortNameOut,
                     size_t shortNameSize, bool* isDirectory, uint64_t* size,
                     uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize) {
    ClearText(nameOut, nameSize);
    ClearText(shortNameOut, shortNameSize);
    ClearText(attributeText, attributeTextSize);
    if (Empty(directory) || Faulted(FileOperation::List, directory)) return 0;
    DIR* dir;
    {
        BlockingCall blocking;
        dir = ::opendir(directory);
    }
    if (!dir) return 0;
    // The first entry is read before a handle is given out, so an empty directory is closed at
    // once and the caller has nothing to end. A failure while reading ends the same way.
    if (!ReadEntry(dir, nameOut, nameSize, shortNameOut, shortNameSize, isDirectory, size,
                   modifiedTime, attributeText, attributeTextSize)) {
        BlockingCall blocking;
        ::closedir(dir);
        return 0;
    }
    // From here the table holds the open directory, and the caller must end the search with
    // EndFind. With no handle to give, the directory is closed again; the outputs then already
    // hold the first entry, so only the answer 0 tells of the failure.
    FileHandle handle = g_searches.Add(dir);
    if (handle == 0) {
        BlockingCall blocking;
        ::closedir(dir);
    }
    return handle;
}

bool FindNext(FileHandle search, char* nameOut, size_t nameSize, char* shortNameOut,
              size_t shortNameSize, bool* isDirectory, uint64_t* size, uint64_t* modifiedTime,
              char* attributeText, size_t attributeTextSize) {
    ClearText(nameOut, nameSize);
    ClearText(shortNameOut, shortNameSize);
    ClearText(attributeText, attributeTextSize);
    DIR* dir = g_searches.Get(search);
    // A false answer, whether for the end of the listing or for a failure, leaves the search open;
    // EndFind is still needed.
    if (!dir || Faulted(FileOperation::List, nullptr)) return false;
    return ReadEntry(dir, nameOut, nameSize, shortNameOut, shortNameSize, isDirectory, size,
                     modifiedTime, attributeText, attributeTextSize);
}

void EndFind(FileHandle search) {
    // Take hands the directory over for closing, and the table is consulted before the lock is
    // handed on. When it yields null, nothing is closed.
    DIR* dir = g_searches.Take(search);
    if (!dir) return;
    BlockingCall blocking;
    ::closedir(dir);
}

// ----- file handles -----------------------------------------------------------------------------

FileHandle FileOpenRead(const char* path) {
    if (Empty(path) || Faulted(FileOperation::OpenRead, path)) return 0;
    // Failures inside OpenExisting arrive as -1 and leave as handle 0, with directories among
    // them.
    return ToHandle(OpenExisting(path, O_RDONLY));
}

FileHandle FileOpenReadWrite(const char* path) {
    if (Empty(path) || Faulted(FileOperation::OpenReadWrite, path)) return 0;
    return ToHandle(OpenExisting(path, O_RDWR));
}

FileHandle FileCreateNew(const char* path, const char* templatePath) {
    if (Empty(path) || Faulted(FileOperation::CreateNew, path)) return 0;
    // The template's permissions are what a Linux file carries of its attributes (read-only
    // is a missing write permission); a template that cannot be inspected is ignored.
    struct stat templateStat;
    // templateStat holds meaningful data only when this is true, so the later use must stay behind
    // the same test.
    bool haveTemplate = false;
    if (!Empty(templatePath)) {
        BlockingCall blocking;
        haveTemplate = ::stat(templatePath, &templateStat) == 0;
    }
    int fd;
    {
        BlockingCall blocking;
        // O_CREAT with O_EXCL makes the test for an existing name and the creation one step, and
        // refuses even a link whose target is missing. The mode 0666 is still reduced by the
        // process's umask.
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd < 0) return 0;
    // fchmod is not subject to the umask, so the new file gets exactly the template's bits; 0777
    // leaves out set-user-ID, set-group-ID and sticky. A read-only template does not hinder the
    // caller, since the descriptor is already open for writing. A failed change is ignored and the
    // file keeps its creation mode.
    if (haveTemplate) {
        BlockingCall blocking;
        (void)::fchmod(fd, templateStat.st_mode & 0777);
    }
    return ToHandle(fd);
}

namespace {

// Reads until size bytes or the end of the file with readOnce(destination, count, done) (one
// system call's answer), retrying interrupted calls; false for a failed call.
template <typename ReadOnce>
bool ReadFully(void* buffer, uint64_t size, uint64_t* bytesRead, ReadOnce readOnce) {
    // Each round asks for what is left, at most 1 GiB, at buffer + done. With size 100 and 60
    // bytes left in the file, the first call gives 60 and the second 0, so the answer is true with
    // *bytesRead 60: a short count is not a failure. With size 0 no call is made.
    uint64_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < size) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        ssize_t n = readOnce(p + done, chunk, done);
        // errno still belongs to the read here even where readOnce used a BlockingCall, because
        // that class restores it. On failure *bytesRead is not written; the callers have set it to
        // 0 beforehand.
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    if (bytesRead) *bytesRead = done;
    return true;
}

} // namespace

bool FileRead(FileHandle handle, void* buffer, uint64_t size, uint64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    int fd = ToFd(handle);
    if (fd < 0 || (size > 0 && !buffer) || Faulted(FileOperation::Read, nullptr)) return false;
    // The BlockingCall sits inside the lambda, so the lock is taken back between two chunks of a
    // long read. A read that fails after some chunks has still moved the file's position.
    return ReadFully(buffer, size, bytesRead, [fd](char* p, size_t chunk, uint64_t) {
        BlockingCall blocking;
        return ::read(fd, p, chunk);
    });
}

bool FileReadAt(FileHandle handle, uint64_t offset, void* buffer, uint64_t size,
                uint64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    int fd = ToFd(handle);
    // pread takes a signed offset, so anything above INT64_MAX would turn negative in the cast.
    if (fd < 0 || (size > 0 && !buffer) || offset > uint64_t(INT64_MAX) ||
        Faulted(FileOperation::Read, nullptr))
        return false;
    // No BlockingCall: the callers read on threads outside the global lock (before the first
    // locked thread exists, the lock would take any thread for its holder).
    return ReadFully(buffer, size, bytesRead, [fd, offset](char* p, size_t chunk, uint64_t done) {
        // done is added to the offset because pread does not move the file's position; without it
        // each chunk would read the same bytes again.
        return ::pread(fd, p, chunk, static_cast<off_t>(offset + done));
    });
}

bool FileWrite(FileHandle handle, const void* buffer, uint64_t size, uint64_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    int fd = ToFd(handle);
    if (fd < 0 || (size > 0 && !buffer)) return false;
    uint64_t limit = size;
    // An injected fault does not return at once: with size 100 the loop really writes 50 bytes and
    // only then does the call fail. With size 0 or 1 nothing is written and it still fails.
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2; // like a disk that fills part-way through
    const char* p = static_cast<const char*>(buffer);
    uint64_t done = 0;
    while (done < limit) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(limit - done, 1u << 30));
        ssize_t n;
        {
            BlockingCall blocking;
            n = ::write(fd, p + done, chunk);
        }
        // Bytes from earlier rounds stay in the file and the position stays after them, although
        // *bytesWritten is 0. A caller that needs the old state must cut the file back itself.
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of no bytes would make the loop spin for ever, so it is treated as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    if (injected) {
        errno = ENOSPC;
        return false;
    }
    if (bytesWritten) *bytesWritten = done;
    return true;
}

bool FileWritePieces(FileHandle handle, const FilePiece* pieces, size_t count,
                     uint64_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    int fd = ToFd(handle);
    if (fd < 0 || (count > 0 && !pieces)) return false;
    // All pieces are checked and added up before the first write, so a null piece with a size is
    // refused with the file untouched. The total is needed for the half-way limit of an injected
    // fault, which must fall where FileWrite's would.
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size > 0 && !pieces[i].data) return false;
        size += pieces[i].size;
    }
    uint64_t limit = size;
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2; // like a disk that fills part-way through
    constexpr size_t kVectors = 64;
    uint64_t done = 0;
    size_t piece = 0;
    uint64_t inPiece = 0; // bytes of pieces[piece] already written
    // piece and inPiece mark the first unwritten byte and done counts the bytes before it; the
    // three must move together. Each round gathers up to 64 vectors and 1 GiB from there, writes
    // them, and advances by what the system took.
    while (done < limit) {
        struct iovec vectors[kVectors];
        int used = 0;
        uint64_t batch = 0;
        for (size_t i = piece; i < count && used < int(kVectors) && done + batch < limit; ++i) {
            // Only the first piece of a batch can be partly written, so only it has bytes to skip.
            uint64_t skip = i == piece ? inPiece : 0;
            uint64_t take = std::min<uint64_t>(pieces[i].size - skip, limit - done - batch);
            take = std::min<uint64_t>(take, (1u << 30) - batch);
            // take is 0 either because the batch is full, which ends it, or because the piece is
            // empty, which is passed over without using up a vector.
            if (take == 0) {
                if (batch >= (1u << 30)) break;
                continue;
            }
            vectors[used].iov_base =
                const_cast<char*>(static_cast<const char*>(pieces[i].data) + skip);
            vectors[used].iov_len = static_cast<size_t>(take);
            ++used;
            batch += take;
        }
        ssize_t n;
        {
            BlockingCall blocking;
            n = ::writev(fd, vectors, used);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<uint64_t>(n);
        // writev may stop in the middle of any piece. With pieces of 3, 0 and 5 bytes and n = 4,
        // the first takes 3 and leaves 1, the empty one takes nothing, and the third ends with
        // inPiece = 1. The next batch then starts at its second byte with 4 bytes to go.
        for (uint64_t left = static_cast<uint64_t>(n); left > 0;) {
            uint64_t rest = pieces[piece].size - inPiece;
            if (left < rest) {
                inPiece += left;
                break;
            }
            left -= rest;
            ++piece;
            inPiece = 0;
        }
        // Moves past empty pieces, so that piece rests on one with bytes left or on count.
        while (piece < count && pieces[piece].size == inPiece) {
            ++piece;
            inPiece = 0;
        }
    }
    if (injected) {
        errno = ENOSPC;
        return false;
    }
    if (bytesWritten) *bytesWritten = done;
    return true;
}

bool FileCopyBytes(FileHandle from, FileHandle to, uint64_t size, uint64_t* bytesCopied) {
    if (bytesCopied) *bytesCopied = 0;
    int in = ToFd(from), out = ToFd(to);
    if (in < 0 || out < 0 || Faulted(FileOperation::Read, nullptr)) return false;
    uint64_t limit = size;
    // Both faults are asked for, the read first, as a FileRead followed by a FileWrite would ask.
    // An injected write fault copies half of the bytes before failing.
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2;
    uint64_t done = 0;
    // Starts with copying inside the system and drops to the buffer at most once. Both ways use
    // and advance the files' own positions, so the change can come after part of the bytes is done
    // and the loop goes on from there.
    bool inKernel = true;
    char buffer[16384];
    while (done < limit) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(limit - done, 1u << 30));
        if (inKernel) {
            ssize_t n;
            {
                BlockingCall blocking;
                // The null offsets make the system use and move both files' positions, which the
                // caller expects and the fallback relies on.
                n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            }
            if (n > 0) {
                done += static_cast<uint64_t>(n);
                continue;
            }
            if (n == 0) return false; // the source ended early
            if (errno == EINTR) continue;
            // These codes say that this pair of files cannot be copied this way, not that the data
            // is bad. EBADF is among them because an append-only target gives it; a descriptor
            // that is really unusable fails again in the read or write below.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF)
                return false;
            inKernel = false; // these files cannot be copied inside the system: by hand
        }
        ssize_t got;
        {
            BlockingCall blocking;
            // At most 16384 bytes a round, and never more than is left, so the source's position
            // does not pass the requested end.
            got = ::read(in, buffer, std::min(chunk, sizeof buffer));
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;
        // All bytes read must be written before the next read, since a short write would otherwise
        // lose the rest of the buffer. done grows only once the whole buffer is out.
        for (ssize_t put = 0; put < got;) {
            ssize_t n;
            {
                BlockingCall blocking;
                n = ::write(out, buffer + put, static_cast<size_t>(got - put));
            }
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            put += n;
        }
        done += static_cast<uint64_t>(got);
    }
    if (injected) {
        errno = ENOSPC;
        return false;
    }
    if (bytesCopied) *bytesCopied = done;
    return true;
}

bool SeekFile(FileHandle handle, int64_t offset, int method, uint64_t* newPosition) {
    int fd = ToFd(handle);
    // Any method other than 0, 1 or 2 becomes -1 and is refused before lseek and the fault hook.
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
    if (fd < 0 || whence < 0 || Faulted(FileOperation::Seek, nullptr)) return false;
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (r < 0) return false;
    if (newPosition) *newPosition = static_cast<uint64_t>(r);
    return true;
}

bool FileIsRegular(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0 || Faulted(FileOperation::Info, nullptr)) return false;
    struct stat st;
    BlockingCall blocking;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool GetFileState(FileHandle handle, FileState* state) {
    int fd = ToFd(handle);
    if (fd < 0 || !state || Faulted(FileOperation::Info, nullptr)) return false;
    struct stat st;
    BlockingCall blocking;
    // state is written only after fstat succeeds; on failure it keeps its earlier contents and
    // must not be compared.
    if (::fstat(fd, &st) != 0) return false;
    state->device = uint64_t(st.st_dev);
    state->inode = uint64_t(st.st_ino);
    state->length = uint64_t(st.st_size);
    state->writeSeconds = int64_t(st.st_mtim.tv_sec);
    state->writeNanoseconds = uint32_t(st.st_mtim.tv_nsec);
    return true;
}

bool FileReserve(FileHandle handle, uint64_t length) {
    int fd = ToFd(handle);
    if (fd < 0 || length > static_cast<uint64_t>(INT64_MAX) ||
        Faulted(FileOperation::Reserve, nullptr))
        return false;
    // The system calls below reject a length of 0 as invalid, while reserving nothing is a success
    // here.
    if (length == 0) return true;
    BlockingCall blocking;
    // The size before any change, needed by both failure paths to tell what lies beyond the
    // original end.
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
#if defined(FALLOC_FL_KEEP_SIZE)
    int r;
    do {
        r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return true;
    // Only "not supported" goes on to the second method. Any other error, a full disk among them,
    // is final, since growing the file would meet it again.
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        // A reservation that ran out of room may hold part of it beyond the end: give that
        // back rather than leave a full disk fuller.
        int err = errno;
        // Only the range past the old end is given back: with a size of 4096 and a length of 10000
        // that is 5904 bytes from 4096 on, so no byte of the file is touched.
        if (length > static_cast<uint64_t>(st.st_size))
            (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size,
                              static_cast<off_t>(length) - st.st_size);
        errno = err;
        return false;
    }
#endif
    // The file system cannot allocate beyond the end without growing the file.
    // posix_fallocate grows it (writing a zero byte into each block where the system has no
    // call for it, never over a byte that is not zero already); a failure may have grown it
    // part of the way, which is cut off again.
    int err;
    do {
        // posix_fallocate returns its error code instead of setting errno, hence the comparison
        // with err here and the assignment to errno before the failing return.
        err = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
    } while (err == EINTR);
    if (err == 0) return true;
    struct stat now;
    // Cuts only when the file has grown; errno is set afterwards because these calls may change
    // it.
    if (::fstat(fd, &now) == 0 && now.st_size > st.st_size) (void)::ftruncate(fd, st.st_size);
    errno = err;
    return false;
}

bool FileCopyOwner(FileHandle from, FileHandle to) {
    int in = ToFd(from), out = ToFd(to);
    if (in < 0 || out < 0 || Faulted(FileOperation::Owner, nullptr)) return false;
    struct stat source, target;
    BlockingCall blocking;
    if (::fstat(in, &source) != 0 || ::fstat(out, &target) != 0) return false;
    // Equal owners need no change, so an unprivileged user gets true without a fchown that might
    // be refused.
    if (source.st_uid == target.st_uid && source.st_gid == target.st_gid) return true;
    // Only what differs is changed: an owner may give a file to one of its own groups.
    uid_t uid = source.st_uid == target.st_uid ? static_cast<uid_t>(-1) : source.st_uid;
    // An id of -1 tells fchown to leave that one alone. With the same user but groups 100 and 200,
    // only the group is passed.
    gid_t gid = source.st_gid == target.st_gid ? static_cast<gid_t>(-1) : source.st_gid;
    return ::fchown(out, uid, gid) == 0;
}

bool FileTruncate(FileHandle handle, uint64_t length) {
    int fd = ToFd(handle);
    if (fd < 0 || length > static_cast<uint64_t>(INT64_MAX) ||
        Faulted(FileOperation::Truncate, nullptr))
        return false;
    int r;
    {
        BlockingCall blocking;
        do {
            r = ::ftruncate(fd, static_cast<off_t>(length));
        } while (r != 0 && errno == EINTR);
    }
    // ftruncate does not move the position, so the seek follows, after the lock is back. If the
    // seek fails the answer is false although the length has already changed.
    return r == 0 && SeekFileTo(handle, length);
}

uint64_t FileModifiedTime(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0 || Faulted(FileOperation::ModifiedTime, nullptr)) return 0;
    struct stat st;
    BlockingCall blocking;
    // A failure gives 0, the value that stands for "no time", so callers cannot tell the two
    // apart.
    if (::fstat(fd, &st) != 0) return 0;
    return TimeOf(st.st_mtim);
}

bool FileSetTimeAndClose(FileHandle handle, uint64_t time) {
    int fd = ToFd(handle);
    if (fd < 0) return false;
    bool ok = true;
    if (time != 0) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        // futimens sets access and write time together; UTIME_OMIT leaves the access time as it
        // is, and its tv_sec is then ignored.
        times[0].tv_nsec = UTIME_OMIT;
        int64_t seconds = 0;
        uint32_t nanoseconds = 0;
        FileTimeToUnix(time, &seconds, &nanoseconds);
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = static_cast<long>(nanoseconds);
        if (Faulted(FileOperation::SetTime, nullptr)) {
            ok = false;
        } else {
            BlockingCall blocking;
            ok = ::futimens(fd, times) == 0;
        }
    }
    // FileClose stands first so that it runs even when setting the time failed; with the operands
    // swapped, a failure would leave the descriptor open. The time must be set before this, while
    // the handle is still valid.
    return FileClose(handle) && ok;
}

bool FileFlush(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0 || Faulted(FileOperation::Flush, nullptr)) return false;
    int r;
    {
        BlockingCall blocking;
        do {
            r = ::fsync(fd);
        } while (r != 0 && errno == EINTR);
    }
    // The three codes mean that the file or file system has no flush and count as success. The
    // test relies on BlockingCall having kept errno from fsync.
    return r == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
}

bool FileStartWriteBack(FileHandle handle, uint64_t offset, uint64_t length) {
    int fd = ToFd(handle);
    // The second test subtracts instead of adding offset and length, because the sum could wrap
    // round and pass.
    if (fd < 0 || offset > static_cast<uint64_t>(INT64_MAX) ||
        length > static_cast<uint64_t>(INT64_MAX) - offset)
        return false;
#if defined(__linux__)
    BlockingCall blocking;
    return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE) == 0;
#else
    return false;
#endif
}

// The handle is spent after this call whatever the answer. Descriptor numbers are reused, so using
// it again could reach a file opened later.
bool FileClose(FileHandle handle) {
    int fd = ToFd(handle);
    if (fd < 0) return false;
    // An injected failure still closes the descriptor: a caller cannot retry a close.
    bool injected = Faulted(FileOperation::Close, nullptr);
    // Close stands before the test of injected, so the descriptor is closed in both cases.
    return Close(fd) == 0 && !injected;
}

bool FileDelete(const char* path) {
    if (Empty(path) || Faulted(FileOperation::Delete, path)) return false;
    BlockingCall blocking;
    // For a symbolic link this removes the link, not its target.
    return ::unlink(path) == 0;
}

bool FileMove(const char* from, const char* to) {
    if (Empty(from) || Empty(to) || Faulted(FileOperation::Move, from)) return false;
    BlockingCall blocking;
    // The system tests for an existing target and renames in one step. Only the codes that say the
    // flag or call is not supported lead to the fallbacks; an existing target ends here.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing. A hard link refuses an existing target
    // atomically; where links are not possible either, look before renaming.
    struct stat st;
    if (::lstat(from, &st) != 0) return false;
    // Directories cannot be hard-linked, so they go straight to the check below.
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from, to) == 0) {
            // Between link and unlink the file has both names. If the old one cannot be removed,
            // the new one is taken away again, so a failed move leaves the file only at from.
            if (::unlink(from) == 0) return true;
            int err = errno;
            ::unlink(to);
            errno = err;
            return false;
        }
        // These codes would defeat a rename too, or mean that to is taken. Others, such as EPERM
        // from a file system without hard links, go on to the check and rename.
        if (errno == EEXIST || errno == ENOENT || errno == EXDEV || errno == EACCES) return false;
    }
    struct stat target;
    // lstat rather than stat, so that a link with a missing target still counts as something at
    // to.
    if (::lstat(to, &target) == 0) {
        errno = EEXIST;
        return false;
    }
    // Only ENOENT shows that the name is free; after any other error the target's state is unknown
    // and rename might overwrite it.
    if (errno != ENOENT) return false;
    return ::rename(from, to) == 0;
}

bool FileMoveReplacing(const char* from, const char* to) {
    if (Empty(from) || Empty(to) || Faulted(FileOperation::Move, from)) return false;
    BlockingCall blocking;
    struct stat source;
    // Only the source is checked here: rename itself refuses to put a file over a directory. lstat
    // looks at a link itself, so a link to a directory may be moved.
    if (::lstat(from, &source) != 0 || S_ISDIR(source.st_mode)) return false;
    return ::rename(from, to) == 0;
}

// ----- other -------------------------------------------------------------------------------------

bool WriteConsoleText(const char* text) {
    if (!text) return false;
    size_t size = std::strlen(text);
    size_t done = 0;
    // The lock is handed on anew for each write, so when the system takes only part of the text,
    // another thread's output can come in between. An empty text succeeds without a write.
    while (done < size) {
        ssize_t n;
        {
            BlockingCall blocking;
            n = ::write(STDOUT_FILENO, text + done, size - done);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t TickCount() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    // Whole milliseconds, rounded down: 5 s and 250900000 ns give 5250. The monotonic clock does
    // not jump when the system's date is set, so differences measure elapsed time.
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// ----- the desktop's folders ------------------------------------------------------------------

namespace {

// Makes the folder (mode 0700, as the desktop's folders are) unless it is there already.
bool MakeFolder(const char* path) {
    // EEXIST says only that the name is taken, so stat then checks that it is a directory or a
    // link to one. Parents are not made: the caller must go from the outermost folder inwards.
    if (::mkdir(path, 0700) == 0 || errno == EEXIST) {
        struct stat info;
        return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

} // namespace

bool GetUserFolder(UserFolderKind kind, const char* program, bool make, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = 0;
    const bool config = kind == UserFolderKind::Config;
    const char* variable = std::getenv(config ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME");
    char base[kMaxPath];
    // Only an absolute value counts; an unset, empty or relative one falls back to the home
    // directory.
    if (variable && variable[0] == '/') {
        if (!NormalizePath(variable, base, sizeof base)) return false;
        // Makes at most the last folder of the variable's path; the folders above it must exist.
        if (make && !MakeFolder(base)) return false;
    } else {
        char home[kMaxPath], local[kMaxPath];
        if (!GetHomeDirectory(home, sizeof home)) return false;
        // With the home /home/u and the program app, the results are /home/u/.config/app and
        // /home/u/.local/state/app. The second has one more level, so .local is made before state.
        if (config) {
            if (!PathJoin(home, ".config", base, sizeof base)) return false;
        } else {
            if (!PathJoin(home, ".local", local, sizeof local) ||
                !PathJoin(local, "state", base, sizeof base))
                return false;
            if (make && !MakeFolder(local)) return false;
        }
        if (make && !MakeFolder(base)) return false;
    }
    // With make set, the program's own folder comes last, once base exists. A failure here empties
    // out, but folders made on the way stay.
    if (!PathJoin(base, program, out, outSize) || (make && !MakeFolder(out))) {
        out[0] = 0;
        return false;
    }
    return true;
}

} // namespace varn
