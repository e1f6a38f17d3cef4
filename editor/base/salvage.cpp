// The salvage hook's one definition (see salvage.h) and the memory reserve with its
// new-handler. The reserve is mapped, not touched: it holds address space (what an
// address-space limit counts) without taking memory.
#include "base/salvage.h"

#include <cstddef>
#include <new>

#include "base/salvage_platform.h"

namespace varn {

void (*salvageWriter)() = nullptr;

namespace {

constexpr size_t kReserveBytes = size_t{32} << 20;

void* reserve = nullptr;
bool reserveInstalled = false;

void GiveReserveBack() {
    if (reserve) {
        UnmapReserve(reserve, kReserveBytes);
        reserve = nullptr;
        return; // the allocation is tried again, with the room
    }
    // Nothing left to give: the allocation fails.
    std::set_new_handler(nullptr);
}

} // namespace

void InstallMemoryReserve() {
    if (reserveInstalled) return;
    reserveInstalled = true;
    RestoreMemoryReserve();
}

void RestoreMemoryReserve() {
    if (!reserveInstalled || reserve) return;
    void* memory = MapReserve(kReserveBytes);
    if (!memory) return;
    reserve = memory;
    std::set_new_handler(GiveReserveBack);
}

bool MemoryReserveStands() {
    return reserve != nullptr;
}

} // namespace varn
