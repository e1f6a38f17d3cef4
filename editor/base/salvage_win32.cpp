// The memory reserve over Win32: address space reserved and not committed, so it holds room
// in the process's address space without taking memory or page file. Called by salvage.cpp.
#include "base/salvage_platform.h"

#include <windows.h>

namespace varn {

void* MapReserve(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

void UnmapReserve(void* memory, size_t) {
    VirtualFree(memory, 0, MEM_RELEASE);
}

} // namespace varn
