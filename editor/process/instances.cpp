// The platform-neutral part of the instances: the instance name, the hand-off record with its
// parser, the hand-off command line, the slave marker, and running a handed-off command line
// against the sender's folder. Called by the platform's instance code (instances_posix.cpp,
// instances_win32.cpp), the process entry and the tests.
#include "process/instances.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/blockstore.h"
#include "config/config.h"
#include "config/switches.h"
#include "files/files.h"
#include "process/startup.h"

namespace varn {

namespace {

// Packs a later start's arguments into one checked byte record and turns that record back into a
// command line for the master to run. The sender makes the line with MakeHandOffCommandLine, then
// sizes and builds the record; the receiver gets the full length from the header alone, reads the
// rest, parses it and runs the line once confirmed. Builder and parser share one layout and the
// same limits, so a change to either must be made in both. The functions keep no state of their
// own between calls.
constexpr char kMagic[4] = {'V', 'A', 'R', 'N'};

// Shifts fix the byte order whatever the machine's own: 0x0102 is stored as 02 01 00 00.
void PutLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLittle32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A folder or name the master can use whatever its own current directory: rooted, and on
// Windows with its drive or share (C:\x or \\srv\share\x; a bare \x would name the master's
// drive).
bool IsAbsolute(const char* path) {
    size_t prefix = 0;
    bool rooted = false;
    if (!SplitPath(path, &prefix, &rooted, nullptr, nullptr)) return false;
    return rooted && (kNativePathStyle == PathStyle::Posix || prefix > 0);
}

} // namespace

// ---- The instance name ----

void MakeInstanceName(const char* programPath, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    out[0] = '\0';
    if (!programPath) return;
    size_t length = std::strlen(programPath);
    const size_t keep = kInstanceNameSize - 1;
    // Keeps the tail, where the file name is: a 120-character path is read from offset 21. Paths
    // that agree in their last 99 characters therefore get the same name.
    const char* from = length > keep ? programPath + (length - keep) : programPath;
    size_t i = 0;
    for (; from[i] && i + 1 < outSize; ++i) {
        // The cast keeps bytes above 127 from reaching LowerAscii as negative values.
        char c = char(LowerAscii(static_cast<unsigned char>(from[i])));
        out[i] = (c == ':' || c == '\\' || c == '/') ? '~' : c;
    }
    out[i] = '\0';
}

// ---- The record ----

size_t HandOffRecordSize(const char* folder, const char* commandLine) {
    if (!folder || !commandLine) return 0;
    size_t f = std::strlen(folder);
    size_t c = std::strlen(commandLine);
    if (f >= kHandOffFolderLimit || c >= kHandOffCommandLineLimit) return 0;
    // "/tmp" with "a b" gives 16 + 5 + 4 = 25 bytes.
    return kHandOffHeaderSize + f + 1 + c + 1;
}

size_t BuildHandOffRecord(const char* folder, const char* commandLine, uint8_t* record,
                          size_t recordSize) {
    size_t size = HandOffRecordSize(folder, commandLine);
    if (!record) return 0;
    // Clears the whole buffer before the checks, so a failed build leaves zeros; recordSize must
    // be the buffer's real size.
    std::memset(record, 0, recordSize);
    if (size == 0 || size > recordSize) return 0;
    if (folder[0] && !IsAbsolute(folder)) return 0;
    size_t f = std::strlen(folder);
    size_t c = std::strlen(commandLine);
    std::memcpy(record, kMagic, sizeof kMagic);
    PutLittle32(record + 4, kHandOffKind);
    PutLittle32(record + 8, uint32_t(f));
    PutLittle32(record + 12, uint32_t(c));
    std::memcpy(record + kHandOffHeaderSize, folder, f + 1);
    std::memcpy(record + kHandOffHeaderSize + f + 1, commandLine, c + 1);
    return size;
}

size_t HandOffRecordLength(const uint8_t* data, size_t have, bool* more) {
    if (more) *more = false;
    if (!data || have < kHandOffHeaderSize) {
        // Null data counts as a header still to come; a wrong header leaves more clear, which
        // tells the caller that further bytes will not help.
        if (more) *more = true;
        return 0;
    }
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return 0;
    if (GetLittle32(data + 4) != kHandOffKind) return 0;
    uint32_t f = GetLittle32(data + 8);
    uint32_t c = GetLittle32(data + 12);
    // Checked before the sum, because the receiver allocates by this answer: it can't exceed
    // kHandOffMaxRecordSize.
    if (f >= kHandOffFolderLimit || c >= kHandOffCommandLineLimit) return 0;
    return kHandOffHeaderSize + size_t(f) + 1 + size_t(c) + 1;
}

bool ParseHandOffRecord(const uint8_t* data, size_t size, HandOff* out) {
    if (!out) return false;
    std::memset(out, 0, sizeof *out);
    size_t length = HandOffRecordLength(data, size, nullptr);
    // The exact match also keeps the reads below in range: commandLine[c] is the record's last
    // byte.
    if (length == 0 || size != length) return false;
    size_t f = GetLittle32(data + 8);
    size_t c = GetLittle32(data + 12);
    const uint8_t* folder = data + kHandOffHeaderSize;
    const uint8_t* commandLine = folder + f + 1;
    // Each text is exactly as long as its length says: no zero inside, one after.
    if (std::memchr(folder, 0, f) || folder[f] != 0) return false;
    if (std::memchr(commandLine, 0, c) || commandLine[c] != 0) return false;
    if (f && !IsAbsolute(reinterpret_cast<const char*>(folder))) return false;
    std::memcpy(out->folder, folder, f + 1);
    std::memcpy(out->commandLine, commandLine, c + 1);
    return true;
}

bool MakeHandOffCommandLine(int argc, const char* const* argv, const char* folder, char* out,
                            size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (argc < 1 || !argv) return true;
    size_t folderLength = folder ? std::strlen(folder) : 0;
    // Worst case, with every argument joined: "/tmp" and "a.txt" need 4 + 5 + 2 = 11 bytes, the 2
    // being a separator and a terminator.
    size_t room = 0;
    for (int i = 0; i < argc; ++i)
        room += (argv[i] ? std::strlen(argv[i]) : 0) + folderLength + 2;
    char* arena = static_cast<char*>(std::malloc(room ? room : 1));
    auto** joined = static_cast<const char**>(std::malloc(sizeof(char*) * size_t(argc + 1)));
    if (!arena || !joined) {
        std::free(arena);
        std::free(joined);
        return false;
    }
    // The same parser as the master's tells which arguments are file names; it finds the
    // program by its full path, never by a name relative to a folder that may not be usable.
    for (int i = 0; i < argc; ++i)
        joined[i] = argv[i];
    if (modulePath[0]) joined[0] = modulePath;
    joined[argc] = nullptr;
    const char* files[kMaxFileArguments];
    size_t fileCount = 0;
    CONFIG_SWITCH* config =
        CreateConfigSwitch(argc, joined, kConfigSwitchReadOnly | kConfigSwitchNoUserFile, files,
                           kMaxFileArguments, &fileCount);
    if (config) config->Release();
    char* next = arena;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // Puts argv[0] back in place of modulePath, which was there only for the parser.
        joined[i] = arg;
        if (i == 0 || !arg || !*arg || IsAbsolute(arg) || !folderLength) continue;
        bool isFile = false;
        // Matches by address, not text, so it relies on the parser listing the same pointers it
        // was given. An option that happens to read like a file name is left as it is.
        for (size_t k = 0; config && k < fileCount && !isFile; ++k)
            isFile = files[k] == arg;
        if (!isFile) continue;
        std::memcpy(next, folder, folderLength);
        size_t at = folderLength;
        // A folder of "/" already ends in a separator and gives "/a.txt", not "//a.txt".
        if (!IsPathSeparator(folder[folderLength - 1])) next[at++] = PreferredSeparator();
        std::strcpy(next + at, arg);
        joined[i] = next;
        next += at + std::strlen(arg) + 1;
    }
    joined[argc] = nullptr;
    bool whole = JoinArguments(argc, joined, out, outSize);
    std::free(arena);
    std::free(joined);
    return whole;
}

bool IsSlaveMarker(int argc, char** argv) {
    // Leaves out the terminator, so text may follow the marker in the argument.
    constexpr size_t n = sizeof kSlaveMarker - 1;
    return argc > 1 && argv && argv[1] && std::strncmp(argv[1], kSlaveMarker, n) == 0;
}

void MakeDisplayInstanceName(const char* programPath, const char* displayKey, char* out,
                             size_t outSize) {
    MakeInstanceName(programPath, out, outSize);
    if (!out || outSize == 0 || !displayKey || !*displayKey) return;
    size_t n = std::strlen(out);
    int wrote = std::snprintf(out + n, outSize - n, "@%s", displayKey);
    // A result of outSize - n or more means the key was cut; the name then falls back to the
    // program part alone.
    if (wrote < 0 || size_t(wrote) >= outSize - n) out[n] = '\0';
    // Starts at the "@", as MakeInstanceName has already replaced the separators before it:
    // "/opt/varn" with "x11-:1" becomes "~opt~varn@x11-:1".
    for (char* p = out + n; *p; ++p)
        if (*p == '/') *p = '~';
}

bool RunHandedOffCommandLine(const HandOff& handOff) {
    size_t length = strnlen(handOff.commandLine, sizeof handOff.commandLine - 1);
    // SplitCommandLine gets a writable copy, since handOff is const; the copy lives only until
    // that call returns.
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer) return false;
    std::memcpy(buffer, handOff.commandLine, length);
    buffer[length] = '\0';
    char folder[kHandOffFolderLimit];
    std::memcpy(folder, handOff.folder, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    SetThreadCurrentDir(folder);
    bool started = SplitCommandLine(buffer);
    // Must follow the split on success and failure alike, or later relative names on this thread
    // would still be resolved against the sender's folder.
    SetThreadCurrentDir(nullptr);
    std::free(buffer);
    return started;
}

} // namespace varn
