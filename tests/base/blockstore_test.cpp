// Tests of the block store (handles, region life cycle, region sizes), the object pools
// (sizes, zeroed objects, compaction with relocation) and the byte and text helpers.
#include "base/blockstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/ref.h"

namespace varn {
namespace {

// Every block-store test starts and ends with an empty store, so the handles it sees are
// the ones a fresh process would see.
class BlockStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(BlockStoreRegionCount(), 0u); }
    void TearDown() override {
        for (uint64_t h : handles)
            FreeBlock(h);
        handles.clear();
        SetBlockStoreAllocationLimit(0);
        EXPECT_EQ(BlockStoreRegionCount(), 0u);
    }
    uint64_t Allocate() {
        uint64_t h = AllocateBlock();
        if (h) handles.push_back(h);
        return h;
    }
    void Free(uint64_t h) {
        FreeBlock(h);
        handles.erase(std::find(handles.begin(), handles.end(), h));
    }
    std::vector<uint64_t> handles;
};

TEST_F(BlockStoreTest, HandlesCountRegionsFromOneAndBlocksFromZero) {
    const uint64_t expected[] = {1024, 1025, 1026, 1027, 2048, 2049};
    for (uint64_t want : expected)
        EXPECT_EQ(Allocate(), want);
    EXPECT_EQ(BlockStoreRegionCount(), 2u);
    EXPECT_EQ(BlockStoreRegionBlocks(0), 4u);
    EXPECT_EQ(BlockStoreRegionBlocks(1), 4u);
    EXPECT_EQ(BlockStoreRegionBlocks(2), 0u);
    // A freed block is handed out again before a higher one.
    Free(1025);
    EXPECT_EQ(Allocate(), 1025u);
}

TEST_F(BlockStoreTest, EveryBlockHasNotesOfItsOwn) {
    // Small regions and one large one: each block's notes are aligned, apart from every other
    // block's, and keep what was written while other blocks come and go.
    for (int i = 0; i < 8 * 4 + 40; i++)
        ASSERT_NE(Allocate(), 0u);
    auto fill = [](uint64_t h) {
        unsigned char* notes = reinterpret_cast<unsigned char*>(BlockNotes(h));
        for (uint64_t j = 0; j < kBlockNoteBytes; j++)
            notes[j] = static_cast<unsigned char>(h * 7 + j);
    };
    auto holds = [](uint64_t h) {
        const unsigned char* notes = reinterpret_cast<const unsigned char*>(BlockNotes(h));
        for (uint64_t j = 0; j < kBlockNoteBytes; j++)
            if (notes[j] != static_cast<unsigned char>(h * 7 + j)) return false;
        return true;
    };
    for (uint64_t h : handles) {
        ASSERT_NE(BlockNotes(h), nullptr) << h;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(BlockNotes(h)) % 16, 0u) << h;
        fill(h);
    }
    const uint64_t gone = handles[5];
    Free(gone);
    fill(Allocate()); // the freed block again
    for (uint64_t h : handles)
        EXPECT_TRUE(holds(h)) << h;
    EXPECT_EQ(BlockNotes(0), nullptr);
    // A slot with no region, and a block beyond the end of a small region.
    EXPECT_EQ(BlockNotes(1000 * 1024), nullptr);
    EXPECT_EQ(BlockNotes(1024 + 4), nullptr);
}

TEST_F(BlockStoreTest, RegionIsReleasedWhenItsLastBlockIsFreed) {
    for (int i = 0; i < 5; i++)
        Allocate(); // region 0 full, region 1 holds one block
    for (uint64_t h : {1024, 1025, 1026})
        Free(h);
    EXPECT_EQ(BlockStoreRegionCount(), 2u);
    Free(1027);
    EXPECT_EQ(BlockStoreRegionCount(), 1u);
    EXPECT_EQ(BlockStoreRegionBlocks(0), 0u);
    // Region 1 still has free blocks, so it serves before slot 0 is refilled.
    EXPECT_EQ(Allocate(), 2049u);
    Free(2048);
    Free(2049);
    EXPECT_EQ(BlockStoreRegionCount(), 0u);
    // With nothing live, the next allocation creates a new region in slot 0.
    EXPECT_EQ(Allocate(), 1024u);
    EXPECT_EQ(BlockStoreRegionCount(), 1u);
}

TEST_F(BlockStoreTest, FreeingZeroOrAFreeBlockChangesNothing) {
    Allocate();
    uint64_t h = Allocate();
    FreeBlock(0);
    Free(h);
    FreeBlock(h);            // again: must not count the block twice and release the live region
    FreeBlock(5 * 1024 + 3); // a region that does not exist
    EXPECT_EQ(BlockStoreRegionCount(), 1u);
    EXPECT_EQ(Allocate(), h);
}

TEST_F(BlockStoreTest, RegionsGrowToAThousandBlocksOnceEightAreLive) {
    for (int i = 0; i < 32; i++)
        Allocate();
    EXPECT_EQ(BlockStoreRegionCount(), 8u);
    for (uint64_t r = 0; r < 8; r++)
        EXPECT_EQ(BlockStoreRegionBlocks(r), 4u);
    EXPECT_EQ(Allocate(), 9u * 1024);
    EXPECT_EQ(BlockStoreRegionBlocks(8), 1024u);
    EXPECT_EQ(Allocate(), 9u * 1024 + 1);
    // Once fewer than eight are live again, a new region is small.
    Free(1024);
    Free(1025);
    Free(1026);
    Free(1027);
    EXPECT_EQ(BlockStoreRegionCount(), 8u);
    Free(2048);
    Free(2049);
    Free(2050);
    Free(2051);
    EXPECT_EQ(BlockStoreRegionCount(), 7u);
    // Region 8 still has free blocks and serves first; fill it to force a new region.
    while (handles.size() < 24 + 1024)
        Allocate();
    EXPECT_EQ(BlockStoreRegionCount(), 7u);
    EXPECT_EQ(Allocate(), 1024u);
    EXPECT_EQ(BlockStoreRegionBlocks(0), 4u);
}

TEST_F(BlockStoreTest, RegionSizeHalvesUntilTheAllocationSucceeds) {
    struct Case {
        uint64_t liveSmallRegions; // regions filled before the limit applies
        uint64_t limitBlocks;
        uint64_t expectBlocks; // 0: the allocation fails
    };
    const Case cases[] = {
        {0, 4, 4}, {0, 3, 2}, {0, 1, 1}, {8, 1024, 1024}, {8, 100, 64}, {8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.liveSmallRegions << " regions, limit " << c.limitBlocks);
        for (uint64_t i = 0; i < c.liveSmallRegions * 4; i++)
            ASSERT_NE(Allocate(), 0u);
        SetBlockStoreAllocationLimit(c.limitBlocks * kBlockSize);
        uint64_t h = Allocate();
        EXPECT_EQ(h, (c.liveSmallRegions + 1) * 1024);
        EXPECT_EQ(BlockStoreRegionBlocks(c.liveSmallRegions), c.expectBlocks);
        SetBlockStoreAllocationLimit(0);
        TearDown();
    }
}

TEST_F(BlockStoreTest, NoMemoryEvenForOneBlockGivesZero) {
    SetBlockStoreAllocationLimit(kBlockSize - 1);
    EXPECT_EQ(Allocate(), 0u);
    EXPECT_EQ(BlockStoreRegionCount(), 0u);
}

TEST_F(BlockStoreTest, AllRegionSlotsFullGivesZero) {
    // With room for single-block regions only, 1023 blocks fill every slot.
    SetBlockStoreAllocationLimit(kBlockSize);
    for (uint64_t r = 0; r < 1023; r++)
        ASSERT_EQ(Allocate(), (r + 1) * 1024);
    EXPECT_EQ(BlockStoreRegionCount(), 1023u);
    EXPECT_EQ(Allocate(), 0u);
    Free(uint64_t(500) * 1024);
    EXPECT_EQ(Allocate(), 500u * 1024);
}

TEST_F(BlockStoreTest, BlocksKeepTheirBytesApart) {
    uint64_t a = Allocate(), b = Allocate();
    std::vector<unsigned char> in(kBlockSize), out(kBlockSize, 0);
    for (uint64_t i = 0; i < kBlockSize; i++)
        in[i] = (unsigned char)(i * 7 + 1);
    WriteBlock(a, in.data());
    char* pb = MapBlock(b);
    std::memset(pb, 0x5a, kBlockSize);
    UnmapBlock(b);
    ReadBlock(a, out.data());
    EXPECT_EQ(in, out);
    char* pa = MapBlock(a);
    EXPECT_EQ(pb - pa, (ptrdiff_t)kBlockSize);
    EXPECT_EQ((unsigned char)pa[kBlockSize - 1], in[kBlockSize - 1]);
    UnmapBlock(a);
    ReadBlock(b, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x5a), (ptrdiff_t)kBlockSize);
}

// ---- Object pools -----------------------------------------------------------------------

using PoolPtr = Ref<MEMPOOL>;

TEST(MemPool, ObjectSizeAndChunkSizeFollowTheRequest) {
    struct Case {
        uint64_t objectSize, perChunk, expectSize, expectPerChunk;
    };
    const Case cases[] = {{8, 0, 16, 126}, {100, 0, 100, 21}, {24, 10, 24, 10}, {16, 1, 16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "CreateMemPool(" << c.objectSize << ", " << c.perChunk << ")");
        PoolPtr pool(CreateMemPool(c.objectSize, c.perChunk));
        ASSERT_TRUE(pool);
        // A fresh chunk hands out its objects from the last to the first, one object apart;
        // the object after them comes from a new chunk.
        std::vector<char*> objs;
        for (uint64_t i = 0; i < c.expectPerChunk + 1; i++)
            objs.push_back(static_cast<char*>(pool->Allocate()));
        for (uint64_t i = 1; i < c.expectPerChunk; i++)
            EXPECT_EQ(objs[i - 1] - objs[i], (ptrdiff_t)c.expectSize);
        char* low = objs[c.expectPerChunk - 1];
        char* next = objs[c.expectPerChunk];
        EXPECT_TRUE(next < low || next >= low + c.expectPerChunk * c.expectSize);
        for (char* o : objs) {
            EXPECT_EQ(std::count(o, o + c.expectSize, 0), (ptrdiff_t)c.expectSize);
            std::memset(o, 0xee, c.expectSize); // the whole object is usable
        }
    }
}

TEST(MemPool, ObjectsTooLargeForAChunkAreRefused) {
    EXPECT_EQ(CreateMemPool(uint64_t(1) << 32, 0), nullptr);
}

TEST(MemPool, FreedObjectIsTaggedAndComesBackAllZeros) {
    PoolPtr pool(CreateMemPool(40, 5));
    char* a = static_cast<char*>(pool->Allocate());
    std::memset(a, 0xab, 40);
    pool->Free(a);
    EXPECT_EQ(std::memcmp(a, "free", 4), 0);
    EXPECT_EQ(std::count(a + 16, a + 40, 0), 24); // past the tag and the link: zeros
    char* b = static_cast<char*>(pool->Allocate());
    EXPECT_EQ(b, a);
    EXPECT_EQ(std::count(b, b + 40, 0), 40);
    pool->Free(nullptr);
}

// Objects that know who points at them, so relocation can repair the pointer.
struct Tracked {
    uint64_t id;
    Tracked** home;
};
std::vector<std::pair<void*, void*>> relocations;
void RelocateTracked(void* from, void* to) {
    relocations.emplace_back(from, to);
    std::memcpy(to, from, sizeof(Tracked));
    Tracked* t = static_cast<Tracked*>(to);
    *t->home = t;
}

class MemPoolCompactTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kPerChunk = 4;
    void SetUp() override {
        relocations.clear();
        pool.reset(CreateMemPool(sizeof(Tracked), kPerChunk));
        ASSERT_TRUE(pool);
    }
    // Allocates n objects; slot k of homes points at the object with id k.
    void Fill(uint64_t n) {
        homes.assign(n, nullptr);
        for (uint64_t k = 0; k < n; k++) {
            homes[k] = static_cast<Tracked*>(pool->Allocate());
            homes[k]->id = k + 1;
            homes[k]->home = &homes[k];
        }
    }
    void Drop(uint64_t k) {
        pool->Free(homes[k]);
        homes[k] = nullptr;
    }
    void ExpectLiveIntact() {
        for (uint64_t k = 0; k < homes.size(); k++) {
            if (!homes[k]) continue;
            EXPECT_EQ(homes[k]->id, k + 1);
            EXPECT_EQ(homes[k]->home, &homes[k]);
        }
    }
    PoolPtr pool;
    std::vector<Tracked*> homes;
};

TEST_F(MemPoolCompactTest, FewerThanTwoChunksFreeDoesNothing) {
    Fill(12); // three chunks
    for (uint64_t k = 0; k < 7; k++)
        Drop(k);
    std::vector<Tracked*> before = homes;
    pool->Compact(RelocateTracked);
    EXPECT_TRUE(relocations.empty());
    EXPECT_EQ(homes, before);
    ExpectLiveIntact();
}

TEST_F(MemPoolCompactTest, NewestChunkIsEmptiedThroughRelocation) {
    Fill(12); // objects 0-3 in the oldest chunk, 8-11 in the newest
    for (uint64_t k = 0; k < 8; k++)
        Drop(k);
    std::set<void*> newest(homes.begin() + 8, homes.end());
    pool->Compact(RelocateTracked);
    ASSERT_EQ(relocations.size(), 4u);
    for (size_t i = 0; i < relocations.size(); i++) {
        EXPECT_TRUE(newest.count(relocations[i].first));
        EXPECT_FALSE(newest.count(relocations[i].second));
        if (i > 0) {
            EXPECT_LT(relocations[i - 1].first, relocations[i].first);
        }
    }
    ExpectLiveIntact(); // reads through the repaired pointers: the old chunk is gone
    // Only one chunk's worth is free now, so a second call does nothing.
    pool->Compact(RelocateTracked);
    EXPECT_EQ(relocations.size(), 4u);
    // The pool goes on working.
    Tracked* extra = static_cast<Tracked*>(pool->Allocate());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->id, 0u);
    pool->Free(extra);
}

TEST_F(MemPoolCompactTest, CompactionRepeatsWhileTwoChunksAreFree) {
    Fill(20); // five chunks
    for (uint64_t k = 0; k < 18; k++)
        Drop(k); // two objects live in the newest chunk
    pool->Compact(RelocateTracked);
    // The two survivors move down one chunk per round: 18 free, then 14, then 10, then 6,
    // which is below two chunks' worth.
    EXPECT_EQ(relocations.size(), 6u);
    ExpectLiveIntact();
    pool->Compact(RelocateTracked);
    EXPECT_EQ(relocations.size(), 6u);
    std::vector<void*> fresh;
    fresh.reserve(7);
    for (int i = 0; i < 7; i++)
        fresh.push_back(pool->Allocate());
    for (void* p : fresh)
        EXPECT_NE(p, nullptr);
    for (void* p : fresh)
        pool->Free(p);
    ExpectLiveIntact();
}

// ---- Byte and text helpers -----------------------------------------------------------

TEST(ByteHelpers, IsSpaceCharIsExactlyTheFiveBlanks) {
    for (int b = 0; b < 256; b++) {
        bool blank = b == 9 || b == 10 || b == 11 || b == 13 || b == 32;
        EXPECT_EQ(IsSpaceChar((unsigned char)b), blank) << b;
    }
}

TEST(ByteHelpers, StartsWithWord) {
    struct Case {
        const char* text;
        const char* word;
        bool expect;
    };
    const Case cases[] = {
        {"false", "false", true}, {"FALSEhood", "false", true},
        {"fals", "false", false}, {"no", "NO", true},
        {"n", "no", false},       {"anything", "", true},
        {"", "", true},           {"", "a", false},
        {"yes!", "yes", true},    {"ye s", "yes", false},
        {"[x", "[X", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWithWord(c.text, c.word), c.expect) << c.text << " / " << c.word;
}

// A buffer of `size` bytes followed by guard bytes that must stay untouched.
std::string Append(const char* start, size_t size, const char* text, bool number = false,
                   uint64_t value = 0) {
    std::vector<char> buf(size + 8, '#');
    std::memset(buf.data(), 'x', size);
    std::memcpy(buf.data(), start, std::strlen(start) + 1);
    if (number)
        AppendNumber(buf.data(), size, value);
    else
        AppendText(buf.data(), size, text);
    EXPECT_EQ(std::string(buf.data() + size, 8), std::string(8, '#')) << "wrote past the buffer";
    EXPECT_EQ(buf[size - 1], 0) << "last byte not zero";
    std::string content(buf.data());
    // Everything after the content up to the end of the buffer is zero.
    for (size_t i = content.size(); i < size; i++)
        EXPECT_EQ(buf[i], 0) << "byte " << i;
    return content;
}

TEST(TextHelpers, AppendTextStaysInsideTheBuffer) {
    struct Case {
        const char* start;
        size_t size;
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"abc", 8, "defghijk", "abcdefg"},
        {"abc", 8, "de", "abcde"},
        {"abc", 8, "defg", "abcdefg"},
        {"abcdefg", 8, "h", "abcdefg"},
        {"", 1, "abc", ""},
        {"", 4, "", ""},
        {"", 300, "/home/user", "/home/user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.text << " in " << c.size);
        EXPECT_EQ(Append(c.start, c.size, c.text), c.expect);
    }
}

TEST(TextHelpers, AppendNumberWritesUnsignedDecimal) {
    struct Case {
        const char* start;
        size_t size;
        uint64_t value;
        const char* expect;
    };
    const Case cases[] = {
        {"", 32, 0, "0"},
        {"", 32, 1, "1"},
        {"line ", 32, 1234567890, "line 1234567890"},
        {"", 32, 18446744073709551615ull, "18446744073709551615"},
        {"x", 4, 12345, "x12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Append(c.start, c.size, nullptr, true, c.value), c.expect);
    }
}

TEST(ByteHelpers, CountByte) {
    const std::string data = "a\nbb\n\n c\n";
    EXPECT_EQ(CountByte(data.data(), data.size(), '\n'), 4u);
    EXPECT_EQ(CountByte(data.data(), 2, '\n'), 1u);
    EXPECT_EQ(CountByte(data.data(), 0, 'a'), 0u);
    EXPECT_EQ(CountByte(data.data(), data.size(), 'z'), 0u);
    const unsigned char high[] = {0xff, 0, 0xff, 0xfe};
    EXPECT_EQ(CountByte(high, 4, 0xff), 2u);
    EXPECT_EQ(CountByte(high, 4, 0), 1u);
}

TEST(ByteHelpers, SkipBytesStopsJustAfterTheNthOccurrence) {
    struct Case {
        const char* data;
        uint64_t n;
        uint64_t expectPassed, expectRest;
    };
    const Case cases[] = {
        {"a\nb\nc", 1, 1, 3}, {"a\nb\nc", 2, 2, 1}, {"a\nb\nc", 5, 2, 0}, {"a\nb\nc", 0, 0, 5},
        {"\n\n", 2, 2, 0},    {"", 1, 0, 0},        {"abc", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "n = " << c.n << " over " << std::strlen(c.data) << " bytes");
        uint64_t rest = 99;
        EXPECT_EQ(SkipBytes(c.data, std::strlen(c.data), '\n', c.n, &rest), c.expectPassed);
        EXPECT_EQ(rest, c.expectRest);
        EXPECT_EQ(SkipBytes(c.data, std::strlen(c.data), '\n', c.n, nullptr), c.expectPassed);
    }
}

TEST(TextHelpers, LookupNameFollowsAliasesToTheirValue) {
    const NameValue table[] = {
        {"dos", 0}, {"crlf", 0},  {"windows", 1}, {"unix", 2},
        {"lf", 0},  {"posix", 2}, {"mac", 0},     {nullptr, 7},
    };
    struct Case {
        const char* name;
        uint64_t expect;
    };
    const Case cases[] = {{"dos", 1}, {"CRLF", 1},  {"Windows", 1}, {"unix", 2},
                          {"LF", 2},  {"posix", 2}, {"mac", 7},     {"nothing", 7},
                          {"", 7},    {"do", 7},    {"doss", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(LookupName(table, c.name), c.expect) << c.name;
    const NameValue empty[] = {{nullptr, 3}};
    EXPECT_EQ(LookupName(empty, "dos"), 3u);
}

} // namespace
} // namespace varn
