// The process-wide store of 32 KB text blocks addressed by handle (each with a few bytes of
// notes for its owner), the fixed-size object pools (MEMPOOL) that hand out small records such
// as sum-tree nodes, and the small byte and bounded-text helpers nearly every module shares.
// Used by the streams, the sum tree, the thread layer and, for the text helpers, most other
// modules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

constexpr uint64_t kBlockSize = 32768;

// ---- Block store ----------------------------------------------------------------------
// A handle is (region index + 1) * 1024 + block index; 0 means no block. None of these
// functions lock: callers serialise their use of the store. MapBlock and BlockNotes of a block
// that stays allocated meanwhile read only what was fixed when its region was made, so a
// thread that was handed the block may call them.

// A new block with undefined contents, or 0 when no memory can be had.
uint64_t AllocateBlock();
// Gives the block back; 0 is ignored. A region is released as soon as all its blocks are free.
void FreeBlock(uint64_t handle);
// The address of the block's kBlockSize bytes; valid until the block is freed. Each access is
// bracketed by MapBlock and UnmapBlock.
char* MapBlock(uint64_t handle);
void UnmapBlock(uint64_t handle);
// Every block has kBlockNoteBytes bytes of notes beside it for its owner's bookkeeping about
// the block's bytes (the block stream keeps line-feed counts there). Their contents are
// undefined when the block is handed out. The address is 16-byte aligned and stays valid until
// the block is freed; nullptr for a handle that names no block.
constexpr uint64_t kBlockNoteBytes = 32;
uint16_t* BlockNotes(uint64_t handle);
// Copies the whole block out of (ReadBlock) or into (WriteBlock) the store.
void ReadBlock(uint64_t handle, void* destination);
void WriteBlock(uint64_t handle, const void* source);

// Read-only views of the region table for tests and diagnostics.
uint64_t BlockStoreRegionCount();
// Blocks held by the region in the given slot (0 to 1022); 0 when the slot is empty.
uint64_t BlockStoreRegionBlocks(uint64_t regionIndex);
// Test seam: region allocations larger than maxBytes fail as if the platform refused them
// (0 lifts the limit). Lets tests reach the halving path without exhausting memory.
void SetBlockStoreAllocationLimit(uint64_t maxBytes);

// ---- Object pools -----------------------------------------------------------------------

// Called by Compact for each object still in use in a chunk being freed: copy the object
// from oldObject to newObject and repair every pointer that refers to it.
using RelocateFunction = void (*)(void* oldObject, void* newObject);

class MEMPOOL {
  public:
    virtual void Retain() = 0;
    // At count 0 every chunk is freed, objects still handed out included.
    virtual void Release() = 0;
    // A zeroed object, or nullptr when no chunk can be had.
    virtual void* Allocate() = 0;
    // nullptr is ignored.
    virtual void Free(void* object) = 0;
    // Frees whole chunks while at least two chunks' worth of objects are free, moving the
    // objects still in use out of them through relocate.
    virtual void Compact(RelocateFunction relocate) = 0;

  protected:
    virtual ~MEMPOOL() = default;
};

// objectSize below 16 is raised to 16; perChunk 0 means 2000 / objectSize + 1; perChunk is
// capped at 2147483647 / objectSize. nullptr when the pool cannot be made.
MEMPOOL* CreateMemPool(uint64_t objectSize, uint64_t perChunk);

// ---- Byte and text helpers -----------------------------------------------------------

// The first place where needle's needleLength bytes stand in haystack's haystackLength bytes;
// none when there is none (an empty needle stands at the start). The system's own search where
// it has one (bytes_posix.cpp, bytes_win32.cpp).
const void* FindBytes(const void* haystack, size_t haystackLength, const void* needle,
                      size_t needleLength);

// True exactly for TAB, LF, VT, CR and space.
bool IsSpaceChar(unsigned char byte);
// The byte with A-Z turned into a-z; every other byte as it is (no locale is consulted).
inline unsigned char LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
// The text begins with all of word, letters compared without regard to case; the text may
// go on after it. An empty word always matches.
bool StartsWithWord(const char* text, const char* word);
// Appends text after the zero-terminated content of buffer (bufferSize bytes). The room after
// the old content is filled with the text, then zeros; the last byte is always zero and
// nothing is written beyond the buffer. The old content must be shorter than bufferSize.
void AppendText(char* buffer, size_t bufferSize, const char* text);
// Appends number as unsigned decimal through AppendText.
void AppendNumber(char* buffer, size_t bufferSize, uint64_t number);
// Number of bytes in data[0, length) equal to byte.
uint64_t CountByte(const void* data, uint64_t length, unsigned char byte);
// Walks forward until n occurrences of byte have been passed (stopping just after the n-th)
// or the range ends; answers the number passed. restOut (may be nullptr) receives the
// number of bytes left after the stopping point.
uint64_t SkipBytes(const void* data, uint64_t length, unsigned char byte, uint64_t n,
                   uint64_t* restOut);

// One pair of a name table; a table ends with a pair whose name is nullptr, whose value is
// the default.
struct NameValue {
    const char* name;
    uint64_t value;
};
// The value of the first pair whose name equals name without regard to case; a pair with
// value 0 is an alias that takes the value of the next following pair with a non-zero value.
// No match, or aliases running into the end pair, answer the end pair's value.
uint64_t LookupName(const NameValue* table, const char* name);

} // namespace varn
