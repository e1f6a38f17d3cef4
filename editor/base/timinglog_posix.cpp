// The benchmarks' timing log over POSIX: opened once from VARN_TIMING with O_APPEND, written one
// whole line per write(2) so that a reader never sees half a record while the program runs.
// Called by the window layer's event log and by the start-up and loading marks.
#include "base/timinglog.h"
#include "base/timinglog_platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace varn {

int TimingLogFile() {
    static const int fd = [] {
        const char* path = std::getenv("VARN_TIMING");
        if (!path || !*path) return -1;
        int opened = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (opened < 0) std::fprintf(stderr, "varn: VARN_TIMING: cannot write %s\n", path);
        return opened;
    }();
    return fd;
}

uint64_t TimingNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void TimingLogPut(const char* line, size_t n) {
    ssize_t put = ::write(TimingLogFile(), line, n);
    (void)put;
}

} // namespace varn
