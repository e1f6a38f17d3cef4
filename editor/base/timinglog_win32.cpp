// The benchmarks' timing log over Win32: opened once from VARN_TIMING for appending, written
// one whole line per WriteFile so that a reader never sees half a record while the program
// runs. Called by the window layer's event log and by the start-up and loading marks.
#include "base/timinglog.h"
#include "base/timinglog_platform.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace varn {

namespace {

HANDLE TimingLogHandle() {
    static const HANDLE handle = [] {
        const char* path = std::getenv("VARN_TIMING");
        if (!path || !*path) return INVALID_HANDLE_VALUE;
        wchar_t wide[MAX_PATH];
        if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH)) return INVALID_HANDLE_VALUE;
        // FILE_APPEND_DATA alone makes every write land at the end, as O_APPEND does.
        HANDLE h = CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            std::fprintf(stderr, "varn: VARN_TIMING: cannot write %s\n", path);
        return h;
    }();
    return handle;
}

} // namespace

int TimingLogFile() {
    return TimingLogHandle() == INVALID_HANDLE_VALUE ? -1 : 1;
}

uint64_t TimingNow() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? uint64_t(f.QuadPart) : 1;
    }();
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return 0;
    uint64_t ticks = uint64_t(now.QuadPart);
    return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

void TimingLogPut(const char* line, size_t n) {
    DWORD put = 0;
    (void)WriteFile(TimingLogHandle(), line, DWORD(n), &put, nullptr);
}

} // namespace varn
