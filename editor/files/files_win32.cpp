// The file, directory and process services of the file-system layer over Win32. Names are
// UTF-8 inside the program and UTF-16 at the system's boundary; long names travel with the
// "\\?\" prefix. Owns the table of open directory listings and the test-only fault hook; every
// module that touches files calls these functions (files_posix.cpp is the Linux twin).
#include "files/files.h"
#include "files/files_shared.h"

#include "base/threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>
#undef Yield // winbase.h's empty macro would hide the lock's Yield

namespace varn {

namespace {

// ----- the program-wide lock around blocking calls ---------------------------------------------
class BlockingCall {
  public:
    BlockingCall() : record_(LeaveForBlocking()) {}
    ~BlockingCall() {
        // Taking the lock back must not disturb the error the call left.
        DWORD saved = GetLastError();
        ReenterAfterBlocking(record_);
        SetLastError(saved);
    }
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

  private:
    ThreadRecord* record_;
};

// ----- fault injection (tests only) -------------------------------------------------------------
// A fault the tests inject, with the system's own error code for it set.
bool Faulted(FileOperation operation, const char* path) {
    if (!InjectedFault(operation, path)) return false;
    SetLastError(ERROR_IO_DEVICE);
    return true;
}

// A missing removable disk is a failure code, never a system dialog; set once, before the
// first call that touches a path.
void SetErrorModeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); });
}

// ----- handles ----------------------------------------------------------------------------------
// A file handle is the system's handle narrowed to 32 bits (kernel handles are defined to keep
// their meaning when truncated and sign-extended again); the invalid handle becomes 0.
FileHandle ToHandle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return 0;
    return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(h));
}

HANDLE ToNative(FileHandle handle) {
    if (handle == 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(handle)));
}

// ----- names at the boundary --------------------------------------------------------------------
// UTF-8 to UTF-16; bytes that are not UTF-8 fail rather than name another file.
bool Widen(const char* text, std::wstring* out) {
    out->clear();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return false;
    out->resize(size_t(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out->data(), n) != n)
        return false;
    out->resize(size_t(n - 1));
    return true;
}

// UTF-16 (n characters, or up to the terminator when n is -1) to UTF-8 into a bounded buffer;
// a name that does not fit is cut at a character boundary and terminated (as a listing cuts).
void Narrow(const wchar_t* text, int n, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    int need = WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return;
    std::string whole(size_t(need), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, n, whole.data(), need, nullptr, nullptr);
    if (n < 0) whole.resize(std::strlen(whole.c_str()));
    size_t length = std::min(whole.size(), size - 1);
    while (length > 0 && length < whole.size() && (uint8_t(whole[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(out, whole.data(), length);
    out[length] = 0;
}

// Whether the whole UTF-16 text fits size bytes of UTF-8 with its terminator.
bool NarrowWhole(const wchar_t* text, char* out, size_t size) {
    int need = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0 || size_t(need) > size) return false;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, need, nullptr, nullptr);
    return true;
}

// The name to hand to the system: UTF-16, a bare drive ("C:") as "C:.", and a name too long for
// the classic limit made full and given the "\\?\" prefix (which turns off the system's own
// parsing, so it must be full and use backslashes only).
bool SystemName(const char* path, std::wstring* out) {
    SetErrorModeOnce();
    if (!Widen(path, out)) return false;
    if (out->size() == 2 && (*out)[1] == L':') out->push_back(L'.');
    if (out->size() < MAX_PATH - 12 || out->rfind(L"\\\\?\\", 0) == 0) return true;
    DWORD need = GetFullPathNameW(out->c_str(), 0, nullptr, nullptr);
    if (need == 0) return false;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(out->c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return false;
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0)
        *out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        *out = L"\\\\?\\" + full;
    return true;
}

// The text a system name stands for, without the long-name prefix: \\?\C:\x is C:\x, and
// \\?\UNC\server\share is \\server\share (rewritten in place, the name's "C" becoming the
// second backslash).
const wchar_t* WithoutLongPrefix(wchar_t* name) {
    if (std::wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
        name[6] = L'\\';
        return name + 6;
    }
    if (std::wcsncmp(name, L"\\\\?\\", 4) == 0) return name + 4;
    return name;
}

uint64_t TimeOf(const FILETIME& t) {
    return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t time) {
    FILETIME t;
    t.dwLowDateTime = DWORD(time);
    t.dwHighDateTime = DWORD(time >> 32);
    return t;
}

// The last component of a path (trailing separators ignored); empty for a root.
void LastComponent(const char* path, const char** start, size_t* length) {
    size_t end = std::strlen(path);
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    size_t begin = end;
    while (begin > 0 && path[begin - 1] != '/' && path[begin - 1] != '\\' && path[begin - 1] != ':')
        --begin;
    *start = path + begin;
    *length = end - begin;
}

// Opens path for its metadata only (links followed; directories too).
HANDLE OpenForQuery(const wchar_t* name) {
    return CreateFileW(name, FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// ----- directory listings -----------------------------------------------------------------------
// A search handle of FindFirstFileExW is not a kernel handle, so listings are kept in the
// table of search handles.
struct Search {
    HANDLE find;
    WIN32_FIND_DATAW data; // the entry to answer next
    bool pending;          // data holds an entry not answered yet
};
SearchTable<Search> g_searches;

bool IsDots(const wchar_t* n) {
    return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

// Answers the next entry other than "." and ".." (the pending one first).
bool ReadEntry(Search* search, char* nameOut, size_t nameSize, char* shortNameOut,
               size_t shortNameSize, bool* isDirectory, uint64_t* size, uint64_t* modifiedTime) {
    for (;;) {
        if (!search->pending) {
            BlockingCall blocking;
            if (!FindNextFileW(search->find, &search->data)) return false;
        }
        search->pending = false;
        const WIN32_FIND_DATAW& d = search->data;
        if (IsDots(d.cFileName)) continue;
        bool isDir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        Narrow(d.cFileName, -1, nameOut, nameSize);
        // The short name only where it differs from the name.
        if (d.cAlternateFileName[0] && _wcsicmp(d.cAlternateFileName, d.cFileName) != 0)
            Narrow(d.cAlternateFileName, -1, shortNameOut, shortNameSize);
        else
            ClearText(shortNameOut, shortNameSize);
        if (isDirectory) *isDirectory = isDir;
        if (size) *size = isDir ? 0 : (uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
        if (modifiedTime) *modifiedTime = TimeOf(d.ftLastWriteTime);
        return true;
    }
}

// Reads or writes in pieces the system's 32-bit counts can carry.
constexpr uint64_t kMaxTransfer = uint64_t(1) << 30;

bool WriteAll(HANDLE h, const char* p, uint64_t size, uint64_t* done) {
    *done = 0;
    while (*done < size) {
        DWORD chunk = DWORD(std::min(size - *done, kMaxTransfer));
        DWORD n = 0;
        BOOL ok;
        {
            BlockingCall blocking;
            ok = WriteFile(h, p + *done, chunk, &n, nullptr);
        }
        if (!ok) return false;
        if (n == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        *done += n;
    }
    return true;
}

} // namespace

// ----- directory and path queries ---------------------------------------------------------------

bool GetCurrentDir(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (Faulted(FileOperation::CurrentDir, nullptr)) return false;
    if (ThreadCurrentDir()) {
        size_t n = std::strlen(ThreadCurrentDir());
        if (n == 0 || n >= size) return false;
        std::memcpy(out, ThreadCurrentDir(), n + 1);
        return true;
    }
    wchar_t buffer[32768];
    DWORD n;
    {
        BlockingCall blocking;
        n = GetCurrentDirectoryW(DWORD(std::size(buffer)), buffer);
    }
    if (n == 0 || n >= std::size(buffer)) return false;
    return NarrowWhole(WithoutLongPrefix(buffer), out, size);
}

bool SetCurrentDir(const char* path) {
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::CurrentDir, path) || !Widen(path, &name))
        return false;
    BlockingCall blocking;
    return SetCurrentDirectoryW(name.c_str()) != 0;
}

bool GetProgramPath(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer)) return false;
    return NarrowWhole(WithoutLongPrefix(buffer), out, size);
}

bool GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                 uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                 size_t attributeTextSize) {
    ClearText(nameOut, nameSize);
    ClearText(attributeText, attributeTextSize);
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::Info, path) || !SystemName(path, &name)) return false;
    // Wildcards would make the query a search: such a name names nothing.
    if (name.find_first_of(L"*?", name.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0) != std::wstring::npos)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    {
        BlockingCall blocking;
        if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return false;
    }
    const char* last;
    size_t lastLength;
    LastComponent(path, &last, &lastLength);
    CopyOut(nameOut, nameSize, last, lastLength);
    bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDirectory) *isDirectory = isDir;
    if (size) *size = isDir ? 0 : (uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    if (modifiedTime) *modifiedTime = isDir && lastLength == 0 ? 0 : TimeOf(data.ftLastWriteTime);
    return true;
}

bool GetFileIdentity(const char* path, FileIdentity* identity) {
    if (identity) *identity = FileIdentity{};
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::Info, path) || !SystemName(path, &name)) return false;
    BlockingCall blocking;
    HANDLE h = OpenForQuery(name.c_str());
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    // The volume's serial number and the file's index are what the device and inode are on
    // Linux: equal for every name of one file (hard links included), different otherwise.
    if (identity) {
        identity->device = info.dwVolumeSerialNumber;
        identity->inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
    return true;
}

bool FileAttributes(const char* path, uint32_t* attributes) {
    if (attributes) *attributes = 0;
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::Attributes, path) || !SystemName(path, &name))
        return false;
    DWORD bits;
    {
        BlockingCall blocking;
        bits = GetFileAttributesW(name.c_str());
    }
    if (bits == INVALID_FILE_ATTRIBUTES) {
        bool isDir = false;
        if (!FileExists(path, &isDir)) return false;
        bits = isDir ? FILE_ATTRIBUTE_DIRECTORY : 0;
    }
    if (attributes) *attributes = uint32_t(bits) & kFileAttributeMask;
    return true;
}

bool IsRegularFile(const char* path) {
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::Info, path) || !SystemName(path, &name)) return false;
    BlockingCall blocking;
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false; // directories need backup semantics: refused
    bool regular = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    return regular;
}

// ----- directory listing ------------------------------------------------------------------------

FileHandle FindFirst(const char* directory, char* nameOut, size_t nameSize, char* shortNameOut,
                     size_t shortNameSize, bool* isDirectory, uint64_t* size,
                     uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize) {
    ClearText(nameOut, nameSize);
    ClearText(shortNameOut, shortNameSize);
    ClearText(attributeText, attributeTextSize);
    if (Empty(directory) || Faulted(FileOperation::List, directory)) return 0;
    std::string pattern = directory;
    char last = pattern.back();
    if (last != '\\' && last != '/' && last != ':') pattern += '\\';
    pattern += '*';
    std::wstring name;
    if (!SystemName(pattern.c_str(), &name)) return 0;
    Search* search = new (std::nothrow) Search{};
    if (!search) return 0;
    {
        BlockingCall blocking;
        search->find = FindFirstFileExW(name.c_str(), FindExInfoStandard, &search->data,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    }
    if (search->find == INVALID_HANDLE_VALUE) {
        delete search;
        return 0;
    }
    search->pending = true;
    FileHandle handle = 0;
    if (ReadEntry(search, nameOut, nameSize, shortNameOut, shortNameSize, isDirectory, size,
                  modifiedTime))
        handle = g_searches.Add(search);
    if (handle == 0) {
        FindClose(search->find);
        delete search;
    }
    return handle;
}

bool FindNext(FileHandle handle, char* nameOut, size_t nameSize, char* shortNameOut,
              size_t shortNameSize, bool* isDirectory, uint64_t* size, uint64_t* modifiedTime,
              char* attributeText, size_t attributeTextSize) {
    ClearText(nameOut, nameSize);
    ClearText(shortNameOut, shortNameSize);
    ClearText(attributeText, attributeTextSize);
    Search* search = g_searches.Get(handle);
    if (!search || Faulted(FileOperation::List, nullptr)) return false;
    return ReadEntry(search, nameOut, nameSize, shortNameOut, shortNameSize, isDirectory, size,
                     modifiedTime);
}

void EndFind(FileHandle handle) {
    Search* search = g_searches.Take(handle);
    if (!search) return;
    {
        BlockingCall blocking;
        FindClose(search->find);
    }
    delete search;
}

// ----- file handles -----------------------------------------------------------------------------

namespace {

// Others may read, write, and rename or delete the file while it is open, as on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle OpenExisting(const char* path, DWORD access) {
    std::wstring name;
    if (!SystemName(path, &name)) return 0;
    BlockingCall blocking;
    // Without backup semantics a directory cannot be opened: refused as the interface asks.
    return ToHandle(CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

FileHandle FileOpenRead(const char* path) {
    if (Empty(path) || Faulted(FileOperation::OpenRead, path)) return 0;
    return OpenExisting(path, GENERIC_READ);
}

FileHandle FileOpenReadWrite(const char* path) {
    if (Empty(path) || Faulted(FileOperation::OpenReadWrite, path)) return 0;
    return OpenExisting(path, GENERIC_READ | GENERIC_WRITE);
}

FileHandle FileCreateNew(const char* path, const char* templatePath) {
    if (Empty(path) || Faulted(FileOperation::CreateNew, path)) return 0;
    std::wstring name;
    if (!SystemName(path, &name)) return 0;
    // The template's hidden and system bits go to the new file; read-only would refuse the
    // writes to come, and the save puts the old file's attributes back when it replaces it.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    uint32_t templateBits = 0;
    if (!Empty(templatePath) && FileAttributes(templatePath, &templateBits)) {
        DWORD carried = templateBits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (carried) attributes = carried;
    }
    BlockingCall blocking;
    return ToHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_NEW, attributes, nullptr));
}

bool FileRead(FileHandle handle, void* buffer, uint64_t size, uint64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    HANDLE h = ToNative(handle);
    if (handle == 0 || (size > 0 && !buffer) || Faulted(FileOperation::Read, nullptr)) return false;
    char* p = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        DWORD chunk = DWORD(std::min(size - done, kMaxTransfer));
        DWORD n = 0;
        BOOL ok;
        {
            BlockingCall blocking;
            ok = ReadFile(h, p + done, chunk, &n, nullptr);
        }
        if (!ok) return false;
        if (n == 0) break;
        done += n;
    }
    if (bytesRead) *bytesRead = done;
    return true;
}

bool FileReadAt(FileHandle handle, uint64_t offset, void* buffer, uint64_t size,
                uint64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    HANDLE h = ToNative(handle);
    if (handle == 0 || (size > 0 && !buffer) || offset > uint64_t(INT64_MAX) ||
        Faulted(FileOperation::Read, nullptr))
        return false;
    // No BlockingCall: the callers read on threads outside the global lock. A read at an
    // offset through a handle opened without overlapped I/O also moves its position; the
    // callers keep their own positions and seek before any plain read.
    char* p = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        DWORD chunk = DWORD(std::min(size - done, kMaxTransfer));
        OVERLAPPED at{};
        uint64_t where = offset + done;
        at.Offset = DWORD(where);
        at.OffsetHigh = DWORD(where >> 32);
        DWORD n = 0;
        if (!ReadFile(h, p + done, chunk, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return false;
        }
        if (n == 0) break;
        done += n;
    }
    if (bytesRead) *bytesRead = done;
    return true;
}

bool FileWrite(FileHandle handle, const void* buffer, uint64_t size, uint64_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    if (handle == 0 || (size > 0 && !buffer)) return false;
    uint64_t limit = size;
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2; // like a disk that fills part-way through
    uint64_t done = 0;
    if (!WriteAll(ToNative(handle), static_cast<const char*>(buffer), limit, &done)) return false;
    if (injected) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    if (bytesWritten) *bytesWritten = done;
    return true;
}

bool FileWritePieces(FileHandle handle, const FilePiece* pieces, size_t count,
                     uint64_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    if (handle == 0 || (count > 0 && !pieces)) return false;
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size > 0 && !pieces[i].data) return false;
        size += pieces[i].size;
    }
    uint64_t limit = size;
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2;
    // Win32 has no gathering write for ordinary handles: small pieces are gathered into one
    // buffer so that a save of many short runs still makes few system calls.
    HANDLE h = ToNative(handle);
    constexpr size_t kGather = 256 * 1024;
    std::string gather;
    uint64_t done = 0;
    auto flush = [&]() {
        uint64_t n = 0;
        bool ok = WriteAll(h, gather.data(), gather.size(), &n);
        done += n;
        gather.clear();
        return ok;
    };
    for (size_t i = 0; i < count && done + gather.size() < limit; ++i) {
        const char* data = static_cast<const char*>(pieces[i].data);
        uint64_t take = std::min<uint64_t>(pieces[i].size, limit - done - gather.size());
        if (take >= kGather) {
            if (!gather.empty() && !flush()) return false;
            uint64_t n = 0;
            bool ok = WriteAll(h, data, take, &n);
            done += n;
            if (!ok) return false;
            continue;
        }
        if (gather.size() + take > kGather && !flush()) return false;
        try {
            gather.append(data, size_t(take));
        } catch (...) {
            return false;
        }
    }
    if (!gather.empty() && !flush()) return false;
    if (injected) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    if (bytesWritten) *bytesWritten = done;
    return true;
}

bool FileCopyBytes(FileHandle from, FileHandle to, uint64_t size, uint64_t* bytesCopied) {
    if (bytesCopied) *bytesCopied = 0;
    if (from == 0 || to == 0 || Faulted(FileOperation::Read, nullptr)) return false;
    uint64_t limit = size;
    bool injected = Faulted(FileOperation::Write, nullptr);
    if (injected) limit = size / 2;
    std::vector<char> buffer;
    try {
        buffer.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(limit, 1), 1 << 20)));
    } catch (...) {
        return false;
    }
    uint64_t done = 0;
    while (done < limit) {
        DWORD want = DWORD(std::min<uint64_t>(limit - done, buffer.size()));
        DWORD got = 0;
        BOOL ok;
        {
            BlockingCall blocking;
            ok = ReadFile(ToNative(from), buffer.data(), want, &got, nullptr);
        }
        if (!ok || got == 0) return false; // a failure, or the source ended early
        uint64_t put = 0;
        if (!WriteAll(ToNative(to), buffer.data(), got, &put)) return false;
        done += got;
    }
    if (injected) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    if (bytesCopied) *bytesCopied = done;
    return true;
}

bool SeekFile(FileHandle handle, int64_t offset, int method, uint64_t* newPosition) {
    DWORD how = method == 0 ? FILE_BEGIN : method == 1 ? FILE_CURRENT : method == 2 ? FILE_END : 99;
    if (handle == 0 || how == 99 || Faulted(FileOperation::Seek, nullptr)) return false;
    LARGE_INTEGER distance, moved;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(ToNative(handle), distance, &moved, how)) return false;
    if (newPosition) *newPosition = uint64_t(moved.QuadPart);
    return true;
}

bool FileIsRegular(FileHandle handle) {
    if (handle == 0 || Faulted(FileOperation::Info, nullptr)) return false;
    return GetFileType(ToNative(handle)) == FILE_TYPE_DISK;
}

bool GetFileState(FileHandle handle, FileState* state) {
    if (handle == 0 || !state || Faulted(FileOperation::Info, nullptr)) return false;
    BY_HANDLE_FILE_INFORMATION info;
    {
        BlockingCall blocking;
        if (!GetFileInformationByHandle(ToNative(handle), &info)) return false;
    }
    state->device = info.dwVolumeSerialNumber;
    state->inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    state->length = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    uint64_t time = TimeOf(info.ftLastWriteTime);
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    FileTimeToUnix(time, &seconds, &nanoseconds);
    state->writeSeconds = seconds;
    state->writeNanoseconds = nanoseconds;
    return true;
}

bool FileReserve(FileHandle handle, uint64_t length) {
    if (handle == 0 || length > static_cast<uint64_t>(INT64_MAX) ||
        Faulted(FileOperation::Reserve, nullptr))
        return false;
    if (length == 0) return true;
    // The allocation size reserves clusters without changing the file's size or bytes.
    HANDLE h = ToNative(handle);
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = int64_t(length);
    BlockingCall blocking;
    if (SetFileInformationByHandle(h, FileAllocationInfo, &info, sizeof info)) return true;
    // A file system (or a layer) that cannot allocate beyond the end: the file grows to length
    // with zero bytes instead, and a failure cuts it back to its size.
    LARGE_INTEGER size, position, zero{};
    if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, zero, &position, FILE_CURRENT))
        return false;
    if (uint64_t(size.QuadPart) >= length) return true;
    LARGE_INTEGER end;
    end.QuadPart = int64_t(length);
    bool grown = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    if (!grown && SetFilePointerEx(h, size, nullptr, FILE_BEGIN)) SetEndOfFile(h);
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    return grown;
}

bool FileCopyOwner(FileHandle from, FileHandle to) {
    // A new file belongs to its creator; only a privileged user could give it away, which the
    // program never asks for. The two answer "same" when that is what they are.
    if (from == 0 || to == 0 || Faulted(FileOperation::Owner, nullptr)) return false;
    return true;
}

bool FileTruncate(FileHandle handle, uint64_t length) {
    if (handle == 0 || length > static_cast<uint64_t>(INT64_MAX) ||
        Faulted(FileOperation::Truncate, nullptr))
        return false;
    if (!SeekFileTo(handle, length)) return false;
    BlockingCall blocking;
    return SetEndOfFile(ToNative(handle)) != 0;
}

uint64_t FileModifiedTime(FileHandle handle) {
    if (handle == 0 || Faulted(FileOperation::ModifiedTime, nullptr)) return 0;
    FILETIME written;
    BlockingCall blocking;
    if (!GetFileTime(ToNative(handle), nullptr, nullptr, &written)) return 0;
    return TimeOf(written);
}

bool FileSetTimeAndClose(FileHandle handle, uint64_t time) {
    if (handle == 0) return false;
    bool ok = true;
    if (time != 0) {
        if (Faulted(FileOperation::SetTime, nullptr)) {
            ok = false;
        } else {
            FILETIME written = ToFileTime(time);
            BlockingCall blocking;
            ok = SetFileTime(ToNative(handle), nullptr, nullptr, &written) != 0;
        }
    }
    return FileClose(handle) && ok;
}

bool FileFlush(FileHandle handle) {
    if (handle == 0 || Faulted(FileOperation::Flush, nullptr)) return false;
    BlockingCall blocking;
    if (FlushFileBuffers(ToNative(handle))) return true;
    DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

bool FileStartWriteBack(FileHandle, uint64_t, uint64_t) {
    // Win32 has no call that starts the write-back of a range without waiting for it.
    return false;
}

bool FileClose(FileHandle handle) {
    if (handle == 0) return false;
    // An injected failure still closes the handle: a caller cannot retry a close.
    bool injected = Faulted(FileOperation::Close, nullptr);
    BOOL ok;
    {
        BlockingCall blocking;
        ok = CloseHandle(ToNative(handle));
    }
    return ok && !injected;
}

bool FileDelete(const char* path) {
    std::wstring name;
    if (Empty(path) || Faulted(FileOperation::Delete, path) || !SystemName(path, &name))
        return false;
    BlockingCall blocking;
    return DeleteFileW(name.c_str()) != 0;
}

bool FileMove(const char* from, const char* to) {
    std::wstring a, b;
    if (Empty(from) || Empty(to) || Faulted(FileOperation::Move, from) || !SystemName(from, &a) ||
        !SystemName(to, &b))
        return false;
    BlockingCall blocking;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists; without
    // MOVEFILE_COPY_ALLOWED it fails across volumes, as a rename does.
    return MoveFileExW(a.c_str(), b.c_str(), 0) != 0;
}

bool FileMoveReplacing(const char* from, const char* to) {
    std::wstring a, b;
    if (Empty(from) || Empty(to) || Faulted(FileOperation::Move, from) || !SystemName(from, &a) ||
        !SystemName(to, &b))
        return false;
    BlockingCall blocking;
    DWORD source = GetFileAttributesW(a.c_str());
    if (source == INVALID_FILE_ATTRIBUTES || (source & FILE_ATTRIBUTE_DIRECTORY)) return false;
    DWORD target = GetFileAttributesW(b.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (target == INVALID_FILE_ATTRIBUTES)
        return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    // ReplaceFileW swaps the new file in at the old one's name in one step and gives it the old
    // file's security and streams; a file system without it still takes a rename that
    // replaces, which is one step too. Either way the name keeps the old file's hidden, system
    // and archive bits (put back when the replacement did not carry them over).
    if (!ReplaceFileW(b.c_str(), a.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                      nullptr) &&
        !MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    DWORD now = GetFileAttributesW(b.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKept) != (target & kKept))
        SetFileAttributesW(b.c_str(), (now & ~kKept) | (target & kKept));
    return true;
}

// ----- other -------------------------------------------------------------------------------------

bool WriteConsoleText(const char* text) {
    if (!text) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
    // A console shows UTF-16 through WriteConsoleW; a file or pipe gets the bytes, each line
    // feed written as carriage return and line feed.
    DWORD mode;
    bool console = GetConsoleMode(out, &mode) != 0;
    std::string bytes;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    BlockingCall blocking;
    if (console) {
        std::wstring wide;
        if (!Widen(bytes.c_str(), &wide)) return false;
        DWORD n = 0;
        return WriteConsoleW(out, wide.data(), DWORD(wide.size()), &n, nullptr) != 0;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(out, bytes.data() + done, DWORD(bytes.size() - done), &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

uint64_t TickCount() {
    return GetTickCount64();
}

// ----- the desktop's folders ------------------------------------------------------------------

// Windows keeps the program's settings and salvage files in the home folder itself.
bool GetUserFolder(UserFolderKind, const char*, bool, char* out, size_t outSize) {
    if (out && outSize) out[0] = 0;
    return false;
}

} // namespace varn
