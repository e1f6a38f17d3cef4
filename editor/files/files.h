// The file-system layer: the program's path grammar (pure functions, in the posix style the
// program uses and the windows style kept for a native Windows layer) and thin services for
// files, directories and process paths. Every other module reaches the file system only here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// Size of every path buffer in the program, terminator included.
constexpr size_t kMaxPath = 4096;

// How paths are spelled. Posix: '/' is the only separator, a path is rooted when it starts with
// '/', there are no drive or network prefixes. Windows: '\' and '/' both separate on input,
// "C:" and "\\server\share" prefixes, output uses '\'.
enum class PathStyle : uint8_t { Posix, Windows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The separator written into normalised and joined paths.
constexpr char PreferredSeparator(PathStyle style = kNativePathStyle) {
    return style == PathStyle::Windows ? '\\' : '/';
}

// ---------------------------------------------------------------------------------------------
// Path grammar. No platform calls unless noted. Output buffers are always terminated when their
// size is at least 1; a result that does not fit is a failure.

bool IsPathSeparator(char c, PathStyle style = kNativePathStyle);

// Splits a path into prefix (drive or \\server\share; always empty in posix style), whether it
// is rooted, the length of its directory part (index after the last separator following the
// prefix) and where its extension starts (the last dot of the name with at most 4 characters
// after it and not the name's first character; else the path's length). Every output may be
// null. Fails for a null path and for a network prefix without server or share.
bool SplitPath(const char* path, size_t* prefixLength, bool* rooted, size_t* directoryLength,
               size_t* extensionStart, PathStyle style = kNativePathStyle);

// directory + separator (unless the directory is empty or ends in one) + name (without its
// leading separator when the directory is not empty). Truncated to outSize and terminated;
// answers false when it had to truncate.
bool PathJoin(const char* directory, const char* name, char* out, size_t outSize,
              PathStyle style = kNativePathStyle);

// Collapses separators, "." and ".." (in windows style also k dots = k-1 levels up). A rooted
// path never climbs above its root; a relative one keeps the levels it climbs above its start
// (posix: leading "../" components; windows: one component of n+1 dots). Fails when the path is
// outSize bytes long or longer or cannot be split, or when the result does not fit. out may be
// the input buffer; with out null the path is only examined (against outSize unless it is 0).
bool NormalizePath(const char* path, char* out, size_t outSize, PathStyle style = kNativePathStyle);

// Turns name into a normalised full path against baseDirectory, or against the process's
// current directory when baseDirectory is null. Fails for a null or empty name, an empty base,
// or a result that does not fit. In windows style on a host without drives, the current
// directory of another drive is that drive's root.
bool GetFullPath(const char* baseDirectory, const char* name, char* out, size_t outSize,
                 PathStyle style = kNativePathStyle);

// The environment variable USERPROFILE, else HOME, normalised. Fails when neither is set or
// the value is empty or does not fit.
bool GetHomeDirectory(char* out, size_t outSize, PathStyle style = kNativePathStyle);

// ---------------------------------------------------------------------------------------------
// Values passed by the services.

// A file handle: a small integer, 0 for none. Search handles of FindFirst likewise.
using FileHandle = uint32_t;

// Times are 64-bit counts of 100 ns units since 1601-01-01 UTC (the Windows file time), so a
// native Windows layer passes the same numbers; 0 means that the time is not available.
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
// Answers false for 0 (no time).
bool FileTimeToUnix(uint64_t time, int64_t* seconds, uint32_t* nanoseconds);

// Attribute bits. On Linux: read-only is a missing owner-write permission, hidden is a name
// starting with a dot; there is no system bit and no archive bit.
constexpr uint32_t kFileAttributeReadOnly = 1;
constexpr uint32_t kFileAttributeHidden = 2;
constexpr uint32_t kFileAttributeSystem = 4;
constexpr uint32_t kFileAttributeDirectory = 16;
constexpr uint32_t kFileAttributeArchive = 32;
constexpr uint32_t kFileAttributeMask = 55;

// ---------------------------------------------------------------------------------------------
// Directory and path queries. All of these release the program-wide lock while they block.

bool GetCurrentDir(char* out, size_t size);
bool SetCurrentDir(const char* path);
// Makes GetCurrentDir (and so every relative name resolved with it) answer folder on the
// calling thread instead of the process's current directory, without changing that: the
// master runs a command line handed over by a later start against the sender's folder. An
// empty folder makes GetCurrentDir fail (the sender's folder was not known), so relative names
// are refused rather than found elsewhere. None ends the override. folder must live until then.
void SetThreadCurrentDir(const char* folder);
// The full path of the program's own file (/proc/self/exe). Fails when it fills the buffer.
bool GetProgramPath(char* out, size_t size);

// The directory entry of path: its name (the last component), whether it is a directory, its
// size (0 for a directory), last-write time, and an attribute text (always empty here). Every
// output may be null. Fails for a null or empty path and for a path that names nothing.
bool GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                 uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                 size_t attributeTextSize);
bool FileExists(const char* path, bool* isDirectory);
// What a path refers to (symbolic links followed): two paths name the same file or directory
// exactly when their identities are equal. Fails when the path names nothing.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool GetFileIdentity(const char* path, FileIdentity* identity);

// The attribute bits of path, masked with kFileAttributeMask.
bool FileAttributes(const char* path, uint32_t* attributes);

// Whether path (symbolic links followed) names a regular file: not a directory, a device, a
// pipe or a socket. Devices such as /dev/zero answer a length of 0 and never end, so only
// regular files are loaded.
bool IsRegularFile(const char* path);

// Lists a directory, skipping "." and "..". FindFirst answers a search handle and the first
// entry, or 0 when the directory cannot be listed or has no other entries (nothing stays open
// then). There are no short names on Linux: shortNameOut receives an empty string. Every output
// may be null.
FileHandle FindFirst(const char* directory, char* nameOut, size_t nameSize, char* shortNameOut,
                     size_t shortNameSize, bool* isDirectory, uint64_t* size,
                     uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize);
bool FindNext(FileHandle search, char* nameOut, size_t nameSize, char* shortNameOut,
              size_t shortNameSize, bool* isDirectory, uint64_t* size, uint64_t* modifiedTime,
              char* attributeText, size_t attributeTextSize);
void EndFind(FileHandle search);

// ---------------------------------------------------------------------------------------------
// File handles. Opening refuses directories. Handles are not inherited by child processes.

FileHandle FileOpenRead(const char* path);
FileHandle FileOpenReadWrite(const char* path);
// Creates a new file for reading and writing; fails when anything exists at path (or its
// folder is missing). With templatePath, the new file gets the template's permission bits.
FileHandle FileCreateNew(const char* path, const char* templatePath);

// Reads until size bytes or the end of the file. On failure *bytesRead is 0.
bool FileRead(FileHandle handle, void* buffer, uint64_t size, uint64_t* bytesRead);
// FileRead of the bytes from offset on, leaving the file's position alone; for threads that
// read parts of one file at once. It never touches the global lock: a caller holding the lock
// hands it on around the call itself.
bool FileReadAt(FileHandle handle, uint64_t offset, void* buffer, uint64_t size,
                uint64_t* bytesRead);
// Writes all size bytes (looping over short writes); anything less is a failure, and on
// failure *bytesWritten is 0. bytesRead/bytesWritten may be null.
bool FileWrite(FileHandle handle, const void* buffer, uint64_t size, uint64_t* bytesWritten);
// A run of bytes for FileWritePieces.
struct FilePiece {
    const void* data;
    uint64_t size;
};
// Writes the pieces one after the other, with the results (and the injected faults) of one
// FileWrite of all their bytes, in as few system calls as it can.
bool FileWritePieces(FileHandle handle, const FilePiece* pieces, size_t count,
                     uint64_t* bytesWritten);
// Copies size bytes from from's position to to's position (both move on), with the results
// of a FileRead of them followed by a FileWrite (injected faults included; a short read is a
// failure). The bytes travel inside the system where it can copy between files.
bool FileCopyBytes(FileHandle from, FileHandle to, uint64_t size, uint64_t* bytesCopied);
// The file's size, leaving the position at the end; 0 on failure.
uint64_t FileLength(FileHandle handle);
// Whether the open file is a regular file (see IsRegularFile).
bool FileIsRegular(FileHandle handle);
// What tells one state of an open file from another: the file itself (device and inode), its
// length and its last-write time. Two handles with equal states show the same bytes, unless the
// file was written without its time changing.
struct FileState {
    uint64_t device = 0, inode = 0, length = 0;
    int64_t writeSeconds = 0;
    uint32_t writeNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};
bool GetFileState(FileHandle handle, FileState* state);
// Reserves the disk space for the file's bytes [0, length), so that writing them later cannot
// run out of room (on file systems that write in place; a copy-on-write one may still need
// more). Where the system can, the file's size stays as it is; where it can only reserve by
// extending the file, the file grows to length with zero bytes. On failure the file keeps its
// size and its bytes.
bool FileReserve(FileHandle handle, uint64_t length);
// Gives to the owner and group of from where they differ. Answers whether the two now have the
// same owner and group: false when the system does not permit the change (only a privileged
// user may give a file away).
bool FileCopyOwner(FileHandle from, FileHandle to);
// method: 0 from the start, 1 from the current position, 2 from the end. newPosition may be
// null.
bool SeekFile(FileHandle handle, int64_t offset, int method, uint64_t* newPosition);
bool SeekFileTo(FileHandle handle, uint64_t offset);
// Moves to length and makes it the end of the file (cuts or extends).
bool FileTruncate(FileHandle handle, uint64_t length);
uint64_t FileModifiedTime(FileHandle handle);
// Sets the last-write time (not when time is 0) and closes the handle in any case. Answers
// whether both succeeded.
bool FileSetTimeAndClose(FileHandle handle, uint64_t time);
// Forces the file's data onto the disk before answering; false when the system reports an
// error (a write-back that failed). A file system that cannot flush counts as flushed.
bool FileFlush(FileHandle handle);
// Asks the system to start writing the file's bytes [offset, offset + length) to the disk now,
// without waiting for it, so that a later FileFlush has less left to wait for. Only a hint:
// answers whether the system took it.
bool FileStartWriteBack(FileHandle handle, uint64_t offset, uint64_t length);
// Answers false when the handle was not open or the system reported an error on close (data
// may not have reached the disk).
bool FileClose(FileHandle handle);
// Deletes a file (not a directory).
bool FileDelete(const char* path);
// Renames from to to; fails when to exists (never overwrites) or lies on another file system.
bool FileMove(const char* from, const char* to);
// Renames the file from to to, replacing a file at to in one step (at no moment is there no
// file at to); fails when to is a directory or lies on another file system.
bool FileMoveReplacing(const char* from, const char* to);

// ---------------------------------------------------------------------------------------------
// Other.

// Writes text to standard output as it is (line feeds stay line feeds on Linux).
bool WriteConsoleText(const char* text);
// Milliseconds of a monotonic clock (since system start).
uint64_t TickCount();

// ---------------------------------------------------------------------------------------------
// Fault injection. ONLY TESTS ARM THIS; the program never does. With a hook set, every service
// above that touches the file system first asks the hook; when it answers true the operation
// fails as the system would have failed it (FileWrite writes up to half of its bytes first and
// then fails, like a disk that fills up). path is the path operated on, or null for operations
// on a handle. The hook may also change the file system itself (remove a folder, say) and
// answer false, to make something disappear at an exact moment.

enum class FileOperation : uint8_t {
    OpenRead,
    OpenReadWrite,
    CreateNew,
    Read,
    Write,
    Seek,
    Truncate,
    ModifiedTime,
    SetTime,
    Close,
    Delete,
    Move,
    Info,
    Attributes,
    List,
    CurrentDir,
    Flush,
    Reserve,
    Owner,
};

using FileFaultHook = bool (*)(FileOperation operation, const char* path, void* context);
// Pass a null hook to disarm.
void SetFileFaultHook(FileFaultHook hook, void* context);
// Convenience over the hook: the next count calls of FileWrite fail (after writing part of
// their bytes); 0 disarms. Replaces any hook.
void FailNextFileWrites(uint32_t count);

} // namespace varn
