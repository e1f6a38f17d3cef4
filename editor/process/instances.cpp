// The platform-neutral part of the instances: the instance name, the hand-off record with its
// parser, the slave marker, and running a handed-off command line against the sender's folder.
// Called by the platform's instance code (instances_posix.cpp, instances_win32.cpp) and tests.
#include "process/instances.h"

#include <cstring>

#include "base/blockstore.h"
#include "files/files.h"
#include "process/startup.h"

namespace varn {

namespace {

constexpr char kMagic[4] = {'V', 'A', 'R', 'N'};

void PutLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLittle32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A text field: terminated inside the field and zero from the terminator on, so that nothing
// hides behind the text.
bool IsCleanTextField(const uint8_t* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    if (!end) return false;
    for (const uint8_t* p = static_cast<const uint8_t*>(end); p < field + size; ++p)
        if (*p) return false;
    return true;
}

// A folder the master can resolve names against whatever its own current directory: rooted,
// and on Windows with its drive or share (C:\x or \\srv\share\x; a bare \x would name the
// master's drive).
bool IsAbsoluteFolder(const char* folder) {
    size_t prefix = 0;
    bool rooted = false;
    if (!SplitPath(folder, &prefix, &rooted, nullptr, nullptr)) return false;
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
    const char* from = length > keep ? programPath + (length - keep) : programPath;
    size_t i = 0;
    for (; from[i] && i + 1 < outSize; ++i) {
        char c = char(LowerAscii(static_cast<unsigned char>(from[i])));
        out[i] = (c == ':' || c == '\\' || c == '/') ? '~' : c;
    }
    out[i] = '\0';
}

// ---- The record ----

bool BuildHandOffRecord(const char* folder, const char* commandLine, uint8_t* record) {
    if (!record) return false;
    std::memset(record, 0, kHandOffRecordSize);
    if (!folder || !commandLine) return false;
    size_t folderLength = std::strlen(folder);
    size_t commandLength = std::strlen(commandLine);
    if (folderLength >= kHandOffFolderSize || commandLength >= kHandOffCommandLineSize)
        return false;
    if (folderLength && !IsAbsoluteFolder(folder)) return false;
    std::memcpy(record, kMagic, sizeof kMagic);
    PutLittle32(record + 4, kHandOffKind);
    PutLittle32(record + 8, uint32_t(kHandOffFolderSize + kHandOffCommandLineSize));
    std::memcpy(record + kHandOffHeaderSize, folder, folderLength + 1);
    std::memcpy(record + kHandOffHeaderSize + kHandOffFolderSize, commandLine, commandLength + 1);
    return true;
}

bool ParseHandOffRecord(const uint8_t* data, size_t size, HandOff* out) {
    if (!out) return false;
    std::memset(out, 0, sizeof *out);
    if (!data || size != kHandOffRecordSize) return false;
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
    if (GetLittle32(data + 4) != kHandOffKind) return false;
    if (GetLittle32(data + 8) != kHandOffFolderSize + kHandOffCommandLineSize) return false;
    const uint8_t* folder = data + kHandOffHeaderSize;
    const uint8_t* commandLine = folder + kHandOffFolderSize;
    if (!IsCleanTextField(folder, kHandOffFolderSize)) return false;
    if (!IsCleanTextField(commandLine, kHandOffCommandLineSize)) return false;
    if (folder[0] && !IsAbsoluteFolder(reinterpret_cast<const char*>(folder))) return false;
    std::memcpy(out->folder, folder, kHandOffFolderSize);
    std::memcpy(out->commandLine, commandLine, kHandOffCommandLineSize);
    return true;
}

bool IsSlaveMarker(int argc, char** argv) {
    constexpr size_t n = sizeof kSlaveMarker - 1;
    return argc > 1 && argv && argv[1] && std::strncmp(argv[1], kSlaveMarker, n) == 0;
}

bool RunHandedOffCommandLine(const HandOff& handOff) {
    char buffer[kCommandLineSize];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, handOff.commandLine,
                strnlen(handOff.commandLine, sizeof handOff.commandLine - 1));
    char folder[kHandOffFolderSize];
    std::memcpy(folder, handOff.folder, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    SetThreadCurrentDir(folder);
    bool started = SplitCommandLine(buffer);
    SetThreadCurrentDir(nullptr);
    return started;
}

} // namespace varn
