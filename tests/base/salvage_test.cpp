// The memory reserve: it stands once installed, the new-handler gives it back on the first
// failed allocation (so the allocation is tried again with that room) and lets the next one
// fail, and it can be set aside again.
#include "base/salvage.h"

#include <gtest/gtest.h>
#include <new>

namespace {

TEST(MemoryReserve, GivenBackOnceThenAllocationsFailUntilRestored) {
    varn::InstallMemoryReserve();
    ASSERT_TRUE(varn::MemoryReserveStands());
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    // As operator new calls it on a failure: the first call makes room and keeps the handler.
    handler();
    EXPECT_FALSE(varn::MemoryReserveStands());
    EXPECT_EQ(std::get_new_handler(), handler);
    // With nothing left the handler steps aside, and the allocation fails.
    handler();
    EXPECT_EQ(std::get_new_handler(), nullptr);
    // Memory came back: the reserve and its handler stand again.
    varn::RestoreMemoryReserve();
    EXPECT_TRUE(varn::MemoryReserveStands());
    EXPECT_EQ(std::get_new_handler(), handler);
    varn::RestoreMemoryReserve();
    EXPECT_TRUE(varn::MemoryReserveStands());
}

} // namespace
