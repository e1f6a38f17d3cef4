// The memory a load may use, over Linux: what /proc/meminfo calls available, less what the
// address-space limit and the control groups of the process leave. Called by fileload.cpp.
#include "document/fileload_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace varn {

namespace {

// Reads a small file of the system (/proc, /sys) whole into buffer; answers the bytes read.
size_t ReadSystemFile(const char* path, char* buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t used = 0;
    while (used + 1 < size) {
        ssize_t n = read(fd, buffer + used, size - 1 - used);
        if (n <= 0) break;
        used += size_t(n);
    }
    close(fd);
    buffer[used] = '\0';
    return used;
}

// The number after "key:" in a /proc file of "key: value kB" lines, in bytes; false when the
// key is not there.
bool ProcValue(const char* path, const char* key, uint64_t* bytes) {
    char text[8192];
    if (!ReadSystemFile(path, text, sizeof text)) return false;
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; line && *line; line = std::strchr(line, '\n')) {
        if (*line == '\n') ++line;
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            *bytes = std::strtoull(line + keyLength + 1, nullptr, 10) * 1024;
            return true;
        }
    }
    return false;
}

// A control-group file holding one number, or "max"; false for "max" and when unreadable.
bool GroupNumber(const std::string& path, uint64_t* value) {
    char text[64];
    if (!ReadSystemFile(path.c_str(), text, sizeof text) || std::strncmp(text, "max", 3) == 0)
        return false;
    char* end = nullptr;
    *value = std::strtoull(text, &end, 10);
    return end != text;
}

// The least room under the limit of the group in folders below base (its limit and usage in
// the files named) and of each group above it up to base; false when none has a limit.
bool RoomInGroups(const std::string& base, std::string group, const char* limitFile,
                  const char* usageFile, uint64_t* room, bool found) {
    for (;;) {
        std::string folder = base + (group == "/" ? std::string() : group);
        uint64_t limit = 0, usage = 0;
        if (GroupNumber(folder + "/" + limitFile, &limit) &&
            GroupNumber(folder + "/" + usageFile, &usage)) {
            uint64_t here = limit > usage ? limit - usage : 0;
            *room = found ? std::min(*room, here) : here;
            found = true;
        }
        if (group.empty() || group == "/") break;
        size_t slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
    return found;
}

// The least room under the memory limits of the process's control groups: memory.max of the
// unified hierarchy, or the memory controller's limit_in_bytes of the older one. A group's
// folder that this mount does not show (a container sees its own group as the root) is passed
// over on the way up.
bool GroupRoom(uint64_t* room) {
    char text[4096];
    if (!ReadSystemFile("/proc/self/cgroup", text, sizeof text)) return false;
    bool found = false;
    for (const char* line = text; *line;) {
        size_t length = std::strcspn(line, "\n");
        std::string entry(line, length);
        line += length;
        if (*line) ++line;
        size_t first = entry.find(':');
        size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = entry.substr(first + 1, second - first - 1);
        std::string group = entry.substr(second + 1);
        if (controllers.empty()) {
            found =
                RoomInGroups("/sys/fs/cgroup", group, "memory.max", "memory.current", room, found);
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            found = RoomInGroups("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                 "memory.usage_in_bytes", room, found);
        }
    }
    return found;
}

// The address space in use, from /proc/self/statm (its first field, in pages).
bool AddressSpaceInUse(uint64_t* bytes) {
    char text[256];
    if (!ReadSystemFile("/proc/self/statm", text, sizeof text)) return false;
    *bytes = std::strtoull(text, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE));
    return true;
}

} // namespace

uint64_t SystemAvailableMemory() {
    uint64_t available = ~uint64_t(0);
    uint64_t value = 0;
    if (ProcValue("/proc/meminfo", "MemAvailable", &value)) available = std::min(available, value);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        uint64_t used = 0;
        if (AddressSpaceInUse(&used))
            available =
                std::min<uint64_t>(available, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
    }
    if (GroupRoom(&value)) available = std::min(available, value);
    return available;
}

} // namespace varn
