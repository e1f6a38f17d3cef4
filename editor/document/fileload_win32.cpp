// The memory a load may use, over Win32: the physical memory available, less what the process's
// own address space and its job's limit leave. Called by fileload.cpp.
#include "document/fileload_platform.h"

#include <algorithm>

#include <windows.h>

namespace varn {

uint64_t SystemAvailableMemory() {
    uint64_t available = ~uint64_t(0);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        available = std::min<uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
    // A job (a container's, or a launcher's) may allow the process less.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                  nullptr) &&
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)) {
        uint64_t used = job.PeakProcessMemoryUsed; // what the job has seen this process take
        uint64_t limit = job.ProcessMemoryLimit;
        available = std::min<uint64_t>(available, limit > used ? limit - used : 0);
    }
    return available;
}

} // namespace varn
