// The block store, the object pools and the shared byte and text helpers. The store keeps
// 32 KB blocks in regions of up to 1024 blocks, with their notes beside each region, and hands
// them out by handle; the pools carve fixed-size objects from chunks. Called by the streams,
// the sum tree and the thread layer.
#include "base/blockstore.h"

#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varn {

namespace {

constexpr uint64_t kRegionSlots = 1023;
constexpr uint64_t kBlocksPerRegion = 1024;
constexpr uint64_t kSmallRegionBlocks = 4;
// Regions stay small while fewer than this many are live, so small documents stay small.
constexpr uint64_t kSmallRegionLimit = 8;
constexpr uint64_t kSlotWords = (kRegionSlots + 63) / 64;

struct Region {
    uint64_t freeCount;
    uint64_t blockCount;
    char* memory;
    uint16_t* notes; // kBlockNoteBytes per block, apart from the blocks' memory
    uint64_t freeBlocks[kBlocksPerRegion / 64]; // bit b set = block b free
};

struct BlockStore {
    bool initialised = false;
    Region* regions[kRegionSlots] = {};
    uint64_t regionCount = 0;
    uint64_t regionsWithFree[kSlotWords] = {};
    uint64_t freeRegionSlots[kSlotWords] = {};
    uint64_t allocationLimit = 0;
};

BlockStore& Store() {
    static BlockStore store;
    return store;
}

// Index of the lowest set bit in words[0, count), or -1 when none is set.
int64_t LowestSetBit(const uint64_t* words, uint64_t count) {
    for (uint64_t w = 0; w < count; w++) {
        if (words[w]) return int64_t(w * 64 + uint64_t(__builtin_ctzll(words[w])));
    }
    return -1;
}

void SetBit(uint64_t* words, uint64_t i) {
    words[i / 64] |= uint64_t(1) << (i % 64);
}
void ClearBit(uint64_t* words, uint64_t i) {
    words[i / 64] &= ~(uint64_t(1) << (i % 64));
}

Region* RegionOf(uint64_t handle) {
    uint64_t index = handle / kBlocksPerRegion - 1;
    return index < kRegionSlots ? Store().regions[index] : nullptr;
}

#if defined(__linux__)
// Large regions are mapped on their own, aligned to 2 MB and marked for transparent huge
// pages: filling a 32 MB region then costs 16 page faults instead of 8192, which is most of
// what loading a large file costs. Untouched parts of a region take no memory either way.
constexpr uint64_t kHugePage = uint64_t(2) << 20;

bool IsMappedRegion(uint64_t bytes) {
    return bytes >= kHugePage && bytes % kHugePage == 0;
}

char* MapRegion(uint64_t bytes) {
    // Map one huge page more than needed and cut the unaligned ends off.
    uint64_t span = bytes + kHugePage;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(raw);
    uint64_t lead = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
    if (lead > 0) ::munmap(start, lead);
    char* memory = start + lead;
    uint64_t tail = span - lead - bytes;
    if (tail > 0) ::munmap(memory + bytes, tail);
    (void)::madvise(memory, bytes, MADV_HUGEPAGE); // a hint: without it the region still works
    return memory;
}
#endif

char* AllocateRegionMemory(uint64_t bytes) {
    BlockStore& s = Store();
    if (s.allocationLimit && bytes > s.allocationLimit) return nullptr;
#if defined(__linux__)
    if (IsMappedRegion(bytes)) return MapRegion(bytes);
#endif
    return static_cast<char*>(std::malloc(bytes));
}

void FreeRegionMemory(char* memory, uint64_t bytes) {
#if defined(__linux__)
    if (IsMappedRegion(bytes)) {
        ::munmap(memory, bytes);
        return;
    }
#endif
    std::free(memory);
}

// Creates a region in the lowest free slot; answers its index, or -1 when no slot is free or
// no memory can be had even for a single block.
int64_t CreateRegion() {
    BlockStore& s = Store();
    int64_t slot = LowestSetBit(s.freeRegionSlots, kSlotWords);
    if (slot < 0) return -1;
    uint64_t blockCount = s.regionCount < kSmallRegionLimit ? kSmallRegionBlocks : kBlocksPerRegion;
    char* memory = nullptr;
    for (;;) {
        memory = AllocateRegionMemory(blockCount * kBlockSize);
        if (memory || blockCount == 1) break;
        blockCount /= 2;
    }
    if (!memory) return -1;
    Region* region = new (std::nothrow) Region{};
    uint16_t* notes = static_cast<uint16_t*>(std::malloc(blockCount * kBlockNoteBytes));
    if (!region || !notes) {
        delete region;
        std::free(notes);
        FreeRegionMemory(memory, blockCount * kBlockSize);
        return -1;
    }
    region->notes = notes;
    region->freeCount = blockCount;
    region->blockCount = blockCount;
    region->memory = memory;
    for (uint64_t b = 0; b < blockCount; b++)
        SetBit(region->freeBlocks, b);
    s.regionCount++;
    s.regions[slot] = region;
    SetBit(s.regionsWithFree, uint64_t(slot));
    ClearBit(s.freeRegionSlots, uint64_t(slot));
    return slot;
}

} // namespace

uint64_t AllocateBlock() {
    BlockStore& s = Store();
    if (!s.initialised) {
        for (uint64_t i = 0; i < kRegionSlots; i++)
            SetBit(s.freeRegionSlots, i);
        s.initialised = true;
    }
    int64_t slot = LowestSetBit(s.regionsWithFree, kSlotWords);
    if (slot < 0) slot = CreateRegion();
    if (slot < 0) return 0;
    Region* region = s.regions[slot];
    int64_t block = LowestSetBit(region->freeBlocks, kBlocksPerRegion / 64);
    ClearBit(region->freeBlocks, uint64_t(block));
    if (--region->freeCount == 0) ClearBit(s.regionsWithFree, uint64_t(slot));
    return (uint64_t(slot) + 1) * kBlocksPerRegion + uint64_t(block);
}

void FreeBlock(uint64_t handle) {
    if (handle == 0) return;
    BlockStore& s = Store();
    uint64_t slot = handle / kBlocksPerRegion - 1;
    uint64_t block = handle % kBlocksPerRegion;
    Region* region = RegionOf(handle);
    // A handle that names no live block, or a block already free, must not disturb the counts.
    if (!region || block >= region->blockCount) return;
    if (region->freeBlocks[block / 64] >> (block % 64) & 1) return;
    SetBit(region->freeBlocks, block);
    if (region->freeCount == 0) SetBit(s.regionsWithFree, slot);
    region->freeCount++;
    if (region->freeCount == region->blockCount) {
        FreeRegionMemory(region->memory, region->blockCount * kBlockSize);
        std::free(region->notes);
        delete region;
        s.regions[slot] = nullptr;
        s.regionCount--;
        ClearBit(s.regionsWithFree, slot);
        SetBit(s.freeRegionSlots, slot);
    }
}

char* MapBlock(uint64_t handle) {
    Region* region = RegionOf(handle);
    if (!region) return nullptr;
    return region->memory + (handle % kBlocksPerRegion) * kBlockSize;
}

uint16_t* BlockNotes(uint64_t handle) {
    Region* region = RegionOf(handle);
    uint64_t block = handle % kBlocksPerRegion;
    if (!region || block >= region->blockCount) return nullptr;
    return region->notes + block * (kBlockNoteBytes / sizeof(uint16_t));
}

// All blocks live in memory, so ending an access has nothing to do.
void UnmapBlock(uint64_t handle) {}

void ReadBlock(uint64_t handle, void* destination) {
    char* block = MapBlock(handle);
    if (block) std::memcpy(destination, block, kBlockSize);
    UnmapBlock(handle);
}

void WriteBlock(uint64_t handle, const void* source) {
    char* block = MapBlock(handle);
    if (block) std::memcpy(block, source, kBlockSize);
    UnmapBlock(handle);
}

uint64_t BlockStoreRegionCount() {
    return Store().regionCount;
}

uint64_t BlockStoreRegionBlocks(uint64_t regionIndex) {
    if (regionIndex >= kRegionSlots) return 0;
    Region* region = Store().regions[regionIndex];
    return region ? region->blockCount : 0;
}

void SetBlockStoreAllocationLimit(uint64_t maxBytes) {
    Store().allocationLimit = maxBytes;
}

// ---- Object pools -----------------------------------------------------------------------

namespace {

constexpr char kFreeTag[4] = {'f', 'r', 'e', 'e'};
// A free object holds the tag, then (from byte 8) the link to the next free object, zeros
// elsewhere. Objects need not be 8-byte aligned (any size from 16 up), so the link is copied
// in and out rather than accessed in place.
constexpr uint64_t kLinkOffset = 8;

char* NextFree(const char* object) {
    char* next;
    std::memcpy(&next, object + kLinkOffset, sizeof next);
    return next;
}
void SetNextFree(char* object, char* next) {
    std::memcpy(object + kLinkOffset, &next, sizeof next);
}

// A chunk: the link to the next older chunk, followed by perChunk objects.
struct Chunk {
    Chunk* next;
};
constexpr uint64_t kChunkHeader = 16; // keeps objects of suitable sizes 16-byte aligned

// The implementation keeps the pool's own class name.
class _MEMPOOL final : public MEMPOOL { // NOLINT(bugprone-reserved-identifier)
  public:
    _MEMPOOL(uint64_t objectSize, uint64_t perChunk) : objectSize(objectSize), perChunk(perChunk) {}

    void Retain() override { refCount++; }
    void Release() override {
        if (--refCount == 0) delete this;
    }
    void* Allocate() override;
    void Free(void* object) override;
    void Compact(RelocateFunction relocate) override;

  private:
    ~_MEMPOOL() override;
    char* ObjectAt(Chunk* chunk, uint64_t i) const {
        return reinterpret_cast<char*>(chunk) + kChunkHeader + i * objectSize;
    }
    void PushFree(char* object) {
        std::memcpy(object, kFreeTag, sizeof kFreeTag);
        SetNextFree(object, freeList);
        freeList = object;
    }
    // Takes the first free object and clears its tag and link: it is all zeros then.
    char* PopFree() {
        char* object = freeList;
        freeList = NextFree(object);
        std::memset(object, 0, kLinkOffset + sizeof(char*));
        return object;
    }

    uint32_t refCount = 1;
    Chunk* chunks = nullptr;
    char* freeList = nullptr;
    uint64_t freeCount = 0;
    uint64_t objectSize;
    uint64_t perChunk;
};

_MEMPOOL::~_MEMPOOL() {
    while (chunks) {
        Chunk* next = chunks->next;
        std::free(chunks);
        chunks = next;
    }
}

void* _MEMPOOL::Allocate() {
    if (!freeList) {
        uint64_t bytes = kChunkHeader + perChunk * objectSize;
        Chunk* chunk = static_cast<Chunk*>(std::calloc(1, bytes));
        if (!chunk) return nullptr;
        for (uint64_t i = 0; i < perChunk; i++)
            PushFree(ObjectAt(chunk, i));
        chunk->next = chunks;
        chunks = chunk;
        freeCount += perChunk;
    }
    freeCount--;
    return PopFree();
}

void _MEMPOOL::Free(void* object) {
    if (!object) return;
    std::memset(object, 0, objectSize);
    PushFree(static_cast<char*>(object));
    freeCount++;
}

void _MEMPOOL::Compact(RelocateFunction relocate) {
    while (chunks && freeCount >= 2 * perChunk) {
        Chunk* chunk = chunks;
        uintptr_t first = reinterpret_cast<uintptr_t>(ObjectAt(chunk, 0));
        uintptr_t end = reinterpret_cast<uintptr_t>(ObjectAt(chunk, perChunk));
        uint64_t words = (perChunk + 63) / 64;
        uint64_t* inUse = static_cast<uint64_t*>(std::malloc(words * sizeof(uint64_t)));
        if (!inUse) return; // compaction only saves memory; the next call tries again
        std::memset(inUse, 0xff, words * sizeof(uint64_t));
        char* kept = nullptr; // rebuild the free list without this chunk's objects, in order
        char* keptTail = nullptr;
        for (char* object = freeList; object;) {
            char* next = NextFree(object);
            uintptr_t at = reinterpret_cast<uintptr_t>(object);
            if (at >= first && at < end) {
                ClearBit(inUse, (at - first) / objectSize);
            } else {
                if (keptTail)
                    SetNextFree(keptTail, object);
                else
                    kept = object;
                keptTail = object;
            }
            object = next;
        }
        if (keptTail) SetNextFree(keptTail, nullptr);
        freeList = kept;
        for (uint64_t i = 0; i < perChunk; i++) {
            if (!(inUse[i / 64] >> (i % 64) & 1)) continue;
            // At least perChunk free objects lie outside this chunk, so the list cannot run dry.
            relocate(ObjectAt(chunk, i), PopFree());
        }
        std::free(inUse);
        chunks = chunk->next;
        std::free(chunk);
        freeCount -= perChunk;
    }
}

} // namespace

MEMPOOL* CreateMemPool(uint64_t objectSize, uint64_t perChunk) {
    if (objectSize < 16) objectSize = 16;
    if (perChunk == 0) perChunk = 2000 / objectSize + 1;
    if (perChunk > 2147483647 / objectSize) perChunk = 2147483647 / objectSize;
    if (perChunk == 0) return nullptr; // an object larger than the cap allows
    return new (std::nothrow) _MEMPOOL(objectSize, perChunk);
}

// ---- Byte and text helpers -----------------------------------------------------------

bool IsSpaceChar(unsigned char byte) {
    return byte == 9 || byte == 10 || byte == 11 || byte == 13 || byte == 32;
}

bool StartsWithWord(const char* text, const char* word) {
    for (; *word; text++, word++) {
        if (LowerAscii(static_cast<unsigned char>(*text)) !=
            LowerAscii(static_cast<unsigned char>(*word)))
            return false;
    }
    return true;
}

void AppendText(char* buffer, size_t bufferSize, const char* text) {
    if (bufferSize == 0) return;
    size_t used = strnlen(buffer, bufferSize);
    if (used >= bufferSize) { // not terminated inside the buffer: terminate, append nothing
        buffer[bufferSize - 1] = 0;
        return;
    }
    size_t room = bufferSize - 1 - used;
    size_t n = strnlen(text, room);
    std::memcpy(buffer + used, text, n);
    std::memset(buffer + used + n, 0, bufferSize - used - n);
}

void AppendNumber(char* buffer, size_t bufferSize, uint64_t number) {
    char digits[21];
    char* p = digits + sizeof digits;
    *--p = 0;
    do {
        *--p = char('0' + number % 10);
        number /= 10;
    } while (number);
    AppendText(buffer, bufferSize, p);
}

uint64_t CountByte(const void* data, uint64_t length, unsigned char byte) {
    const char* p = static_cast<const char*>(data);
    const char* end = p + length;
    uint64_t count = 0;
    while (p < end) {
        const void* hit = std::memchr(p, byte, size_t(end - p));
        if (!hit) break;
        count++;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

uint64_t SkipBytes(const void* data, uint64_t length, unsigned char byte, uint64_t n,
                   uint64_t* restOut) {
    const char* p = static_cast<const char*>(data);
    const char* end = p + length;
    uint64_t passed = 0;
    while (passed < n && p < end) {
        const void* hit = std::memchr(p, byte, size_t(end - p));
        if (!hit) {
            p = end;
            break;
        }
        passed++;
        p = static_cast<const char*>(hit) + 1;
    }
    if (restOut) *restOut = uint64_t(end - p);
    return passed;
}

namespace {
bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        if (LowerAscii(static_cast<unsigned char>(*a)) !=
            LowerAscii(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}
} // namespace

uint64_t LookupName(const NameValue* table, const char* name) {
    const NameValue* p = table;
    while (p->name && !EqualNoCase(p->name, name))
        p++;
    while (p->name && p->value == 0)
        p++;
    return p->value;
}

} // namespace varn
