// The memory reserve's platform part: address space held without taking memory, and given
// back. Implemented in salvage_posix.cpp (mmap) and salvage_win32.cpp (VirtualAlloc); called by
// salvage.cpp.
#pragma once

#include <cstddef>

namespace varn {

// bytes of address space, none when they cannot be had.
void* MapReserve(size_t bytes);
void UnmapReserve(void* memory, size_t bytes);

} // namespace varn
