// The thread library's Win32 part: thread ids, the stack kept back for the unhandled-exception
// filter after a stack overflow, and the processors of the process's affinity mask. Called by
// threads.cpp and fileload.
#include "base/threads_platform.h"

#include <bit>
#include <windows.h>

namespace varn {

namespace {
// Enough for the filter's salvage writing once the guard page has been hit.
constexpr ULONG kFaultStackGuarantee = 64 * 1024;
} // namespace

uint32_t KernelThreadId() {
    return static_cast<uint32_t>(GetCurrentThreadId());
}

FaultStack::FaultStack() {
    ULONG size = kFaultStackGuarantee;
    (void)SetThreadStackGuarantee(&size); // a hint: without it a small overflow still reports
}

FaultStack::~FaultStack() = default;

int UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
    }
    return std::popcount(static_cast<unsigned long long>(process));
}

} // namespace varn
