// What the timing log needs of the system (timinglog_posix.cpp, timinglog_win32.cpp): the
// log's own writing of one record; the formatting is the same everywhere (timinglog.cpp).
#pragma once

#include <cstddef>

namespace varn {

// Appends the n bytes of one record to the open log in one write (a reader never sees half of
// it); a short write loses at most this record.
void TimingLogPut(const char* line, size_t n);

} // namespace varn
