// Tests of the region stream: what stays in the region, the spill to the block stream behind
// it, deletion across both parts, and a seeded random run against a plain string.
#include "storage/rstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "base/blockstore.h"
#include "base/ref.h"
#include "support/streams.h"

namespace varn {
namespace {

using varn_test::Contents;
using varn_test::Insert;
using varn_test::RandomText;

using RegionPtr = Ref<RSTREAM>;

TEST(RStream, FillsTheRegionThenSpillsTheTailToRest) {
    RegionPtr s(CreateRegionStream(8));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Insert(s.get(), 0, "abc"));
    ASSERT_TRUE(Insert(s.get(), 3, "defgh"));
    EXPECT_EQ(s->GetRegionLength(), 8u);
    EXPECT_EQ(s->GetRest()->GetLength(), 0u);
    ASSERT_TRUE(Insert(s.get(), 3, "x"));
    EXPECT_EQ(Contents(s.get()), "abcxdefgh");
    EXPECT_EQ(s->GetRegionLength(), 3u);
    EXPECT_EQ(Contents(s->GetRest()), "xdefgh");

    // Deleting 2 bytes at 2 takes c from the region and x from rest.
    ASSERT_TRUE(s->Delete(2, 2));
    EXPECT_EQ(Contents(s.get()), "abdefgh");
    EXPECT_EQ(s->GetRegionLength(), 2u);
    EXPECT_EQ(Contents(s->GetRest()), "defgh");

    // Growth that fits into the region's room at or before its end stays in the region.
    ASSERT_TRUE(Insert(s.get(), 1, "123456"));
    EXPECT_EQ(s->GetRegionLength(), 8u);
    EXPECT_EQ(Contents(s.get()), "a123456bdefgh");
    // Beyond the region's end it goes to rest.
    ASSERT_TRUE(Insert(s.get(), 10, "Z"));
    EXPECT_EQ(Contents(s.get()), "a123456bdeZfgh");
    EXPECT_EQ(s->GetRegionLength(), 8u);
    // At the region's end with no room: straight to the front of rest.
    ASSERT_TRUE(Insert(s.get(), 8, "!"));
    EXPECT_EQ(s->GetRegionLength(), 8u);
    EXPECT_EQ(Contents(s->GetRest()), "!deZfgh");

    // Reads across the boundary.
    char buf[6] = {};
    s->Read(6, buf, 5);
    EXPECT_STREQ(buf, "6b!de");
    EXPECT_EQ(s->ReadByte(9), 'd');
}

TEST(RStream, ClearAndInterfaces) {
    RegionPtr s(CreateRegionStream(4));
    ASSERT_TRUE(Insert(s.get(), 0, "abcdefghij"));
    EXPECT_EQ(s->GetLength(), 10u);
    EXPECT_EQ(s->GetInterface("STREAMLINEFEEDINDEX"), nullptr);
    s->Clear();
    EXPECT_EQ(s->GetLength(), 0u);
    EXPECT_EQ(s->GetRegionLength(), 0u);
    EXPECT_EQ(s->GetRest()->GetLength(), 0u);
    ASSERT_TRUE(Insert(s.get(), 0, "xy"));
    EXPECT_EQ(s->GetRegionLength(), 2u);
    EXPECT_EQ(s->GetInterface("STREAMLINEFEEDINDEX"), nullptr);
}

TEST(RStream, DeletesSpanningRegionAndRest) {
    RegionPtr s(CreateRegionStream(100));
    std::mt19937_64 rng(2);
    std::string model = RandomText(rng, 100000);
    ASSERT_TRUE(Insert(s.get(), 0, model.substr(0, 60)));
    ASSERT_TRUE(Insert(s.get(), 60, model.substr(60)));
    EXPECT_EQ(s->GetRegionLength(), 60u);
    ASSERT_TRUE(s->Delete(50, 70000));
    model.erase(50, 70000);
    EXPECT_EQ(s->GetRegionLength(), 50u);
    EXPECT_EQ(Contents(s.get()), model);
    ASSERT_TRUE(s->Delete(0, model.size()));
    EXPECT_EQ(s->GetLength(), 0u);
}

TEST(RStream, FailedSpillLeavesTheStreamUnchanged) {
    // No region is live, so with region allocations refused rest cannot get a block.
    ASSERT_EQ(BlockStoreRegionCount(), 0u);
    RegionPtr s(CreateRegionStream(8));
    ASSERT_TRUE(Insert(s.get(), 0, "abcdefgh"));
    SetBlockStoreAllocationLimit(1);
    EXPECT_FALSE(Insert(s.get(), 3, "x"));
    EXPECT_FALSE(Insert(s.get(), 8, "x"));
    SetBlockStoreAllocationLimit(0);
    EXPECT_EQ(Contents(s.get()), "abcdefgh");
    EXPECT_EQ(s->GetRegionLength(), 8u);
    EXPECT_TRUE(Insert(s.get(), 3, "x"));
    EXPECT_EQ(Contents(s.get()), "abcxdefgh");
}

TEST(RStreamRandom, MatchesAPlainStringThroughManyEdits) {
    std::mt19937_64 rng(77);
    RegionPtr s(CreateRegionStream(4000));
    std::string model;
    for (int step = 0; step < 3000; ++step) {
        uint64_t size = rng() % 4 == 0 ? 1 + rng() % 70000 : 1 + rng() % 300;
        // Mostly appends and cuts at the end, as the logs do; sometimes anywhere.
        bool atEnd = rng() % 3 != 0;
        if (model.size() < 5000 || (model.size() < 150000 && rng() % 2)) {
            uint64_t pos = atEnd ? model.size() : rng() % (model.size() + 1);
            std::string data = RandomText(rng, size);
            ASSERT_TRUE(Insert(s.get(), pos, data));
            model.insert(pos, data);
        } else {
            uint64_t n = std::min<uint64_t>(size, model.size());
            uint64_t pos = atEnd ? model.size() - n : rng() % (model.size() - n + 1);
            ASSERT_TRUE(s->Delete(pos, n));
            model.erase(pos, n);
        }
        ASSERT_LE(s->GetRegionLength(), 4000u);
        ASSERT_EQ(s->GetLength(), model.size()) << step;
        ASSERT_EQ(Contents(s.get()), model) << step;
        if (!model.empty()) {
            uint64_t at = rng() % model.size();
            ASSERT_EQ(char(s->ReadByte(at)), model[at]) << step;
        }
    }
}

} // namespace
} // namespace varn
