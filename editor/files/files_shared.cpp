// The parts of the file layer that are the same on every system: the fault hook of the tests,
// the count of writes to fail, the thread's own current folder, the conversions between file
// times and Unix times, small bounded-text helpers (files_shared.h), and the calls built only
// on other calls of the layer (existence, seeking to an offset, a file's length).
#include "files/files_shared.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace varn {

namespace {

std::atomic<FileFaultHook> g_faultHook{nullptr};
std::atomic<void*> g_faultContext{nullptr};
std::atomic<uint32_t> g_writeFailures{0};
thread_local const char* threadCurrentDir = nullptr;

constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600; // 1601-01-01 to 1970-01-01

bool FailWritesHook(FileOperation operation, const char*, void*) {
    if (operation != FileOperation::Write) return false;
    uint32_t n = g_writeFailures.load();
    while (n > 0 && !g_writeFailures.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

} // namespace

bool InjectedFault(FileOperation operation, const char* path) {
    FileFaultHook hook = g_faultHook.load(std::memory_order_acquire);
    return hook && hook(operation, path, g_faultContext.load(std::memory_order_acquire));
}

void SetFileFaultHook(FileFaultHook hook, void* context) {
    g_faultHook.store(nullptr, std::memory_order_release);
    g_faultContext.store(context, std::memory_order_release);
    g_faultHook.store(hook, std::memory_order_release);
}

void FailNextFileWrites(uint32_t count) {
    g_writeFailures.store(count);
    SetFileFaultHook(count ? FailWritesHook : nullptr, nullptr);
}

void SetThreadCurrentDir(const char* folder) {
    threadCurrentDir = folder;
}

const char* ThreadCurrentDir() {
    return threadCurrentDir;
}

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    if (nanoseconds >= 1000000000u) return 0;
    if (seconds < -kUnixEpochInFileTimeSeconds) return 0;
    uint64_t s = static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds);
    if (s > (UINT64_MAX - kFileTimeUnitsPerSecond) / kFileTimeUnitsPerSecond) return 0;
    return s * kFileTimeUnitsPerSecond + nanoseconds / 100;
}

bool FileTimeToUnix(uint64_t time, int64_t* seconds, uint32_t* nanoseconds) {
    if (time == 0) return false;
    if (seconds)
        *seconds =
            static_cast<int64_t>(time / kFileTimeUnitsPerSecond) - kUnixEpochInFileTimeSeconds;
    if (nanoseconds) *nanoseconds = static_cast<uint32_t>(time % kFileTimeUnitsPerSecond) * 100;
    return true;
}

bool Empty(const char* path) {
    return !path || !*path;
}

void CopyOut(char* out, size_t size, const char* text, size_t n) {
    if (!out || size == 0) return;
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

void ClearText(char* out, size_t size) {
    if (out && size > 0) out[0] = 0;
}

// Built on the system's own calls, so the same on every system.
bool FileExists(const char* path, bool* isDirectory) {
    return GetFileInfo(path, nullptr, 0, isDirectory, nullptr, nullptr, nullptr, 0);
}

bool SeekFileTo(FileHandle handle, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return SeekFile(handle, static_cast<int64_t>(offset), 0, nullptr);
}

uint64_t FileLength(FileHandle handle) {
    uint64_t end = 0;
    return SeekFile(handle, 0, 2, &end) ? end : 0;
}

} // namespace varn
