// The file loader's platform part: how much memory the process may still take for a load.
// Implemented in fileload_posix.cpp and fileload_win32.cpp; called by fileload.cpp.
#pragma once

#include <cstdint>

namespace varn {

// The bytes the process may still take; all ones when nothing says.
uint64_t SystemAvailableMemory();

} // namespace varn
