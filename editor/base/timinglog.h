// The benchmarks' timing log: with VARN_TIMING=path in the environment the program writes
// time-stamped records (the system's monotonic clock, in nanoseconds) to that file, one line
// each; without it nothing is written. Owns the log file; the window layer's event log and the
// marks of the start-up and of loading write through it.
#pragma once

#include <cstdint>

namespace varn {

// The log's file descriptor, opened (and emptied) at the first call; -1 without VARN_TIMING
// or when the file cannot be written (said once on standard error).
int TimingLogFile();

// The system's monotonic clock in nanoseconds, the time every record carries.
uint64_t TimingNow();

// Writes one record, formatted as by printf and ending in a line feed, to the log when there is
// one; a record too long for the line is cut, keeping its line feed.
__attribute__((format(printf, 1, 2))) void TimingWrite(const char* format, ...);

// Writes "mark <time> <what>" to the log, when there is one.
void TimingMark(const char* what);

} // namespace varn
