// The memory reserve over POSIX: an anonymous private mapping that is never touched, so it
// counts against an address-space limit without taking memory. Called by salvage.cpp.
#include "base/salvage_platform.h"

#include <sys/mman.h>

namespace varn {

void* MapReserve(size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void UnmapReserve(void* memory, size_t bytes) {
    ::munmap(memory, bytes);
}

} // namespace varn
