// The timing log's records, formatted the same on every system and handed to the system's own
// writing (timinglog_platform.h).
#include "base/timinglog.h"

#include <cstdarg>
#include <cstdio>

#include "base/timinglog_platform.h"

namespace varn {

void TimingWrite(const char* format, ...) {
    if (TimingLogFile() < 0) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    if (size_t(n) >= sizeof line) {
        n = int(sizeof line - 1);
        line[n - 1] = '\n';
    }
    TimingLogPut(line, size_t(n));
}

void TimingMark(const char* what) {
    if (TimingLogFile() < 0) return;
    TimingWrite("mark %llu %s\n", (unsigned long long)TimingNow(), what ? what : "");
}

} // namespace varn
