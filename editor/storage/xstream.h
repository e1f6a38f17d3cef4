// The block stream: a STREAM of any size kept in 32 KB gap-buffer blocks of the block store,
// indexed by a sum tree that counts bytes and line feeds, with line-feed counts per 2 KB piece
// of every block for line questions inside blocks. Owns its blocks; used by the undo, region
// and text streams.
#pragma once

#include <cstdint>

#include "storage/stream.h"
#include "storage/sumtree.h"

namespace varn {

// The source location reported when an insertion cannot get blocks or tree nodes.
inline constexpr const char* kXStreamLowMemorySubject = "editor\\xstream 1072";

// While the line-feed index is on, each block's notes (BlockNotes) hold one count per piece of
// this many physical bytes: the line feeds among the block's logical bytes that lie in the
// piece. Gap bytes never count, so a question inside a block reads at most one piece.
inline constexpr uint64_t kLineFeedPieceBytes = 2048;

// A run of a stream's bytes in block memory.
struct StreamPiece {
    const char* data;
    uint64_t length;
};

// Writes the next bytes of an append into room (at most size bytes) and answers how many it
// wrote; 0 ends the append.
using AppendFill = uint64_t (*)(void* context, char* room, uint64_t size);

// Counts the line feeds of the bytes (1 to kBlockSize) at the front of a block of the store
// as AppendBlock wants them: the block's notes get its piece counts, and the answer is their
// total. Safe on any thread for a block that only the caller uses meanwhile.
uint64_t CountBlockLineFeeds(uint64_t handle, uint64_t bytes);

// Every element of the blocks tree is one block: value = block handle, data = front (the
// length of the part before the gap), column 0 = byte count (1 to 32768), column 1 = line
// feeds among them (only while the line-feed index is on, else 0). Inside a block, logical
// bytes [0, front) sit at physical [0, front) and logical [front, n) at the block's end.
// Every write keeps the block's piece counts (see kLineFeedPieceBytes) exact.
class XSTREAM final : public STREAM, public STREAMLINEFEEDINDEX {
  public:
    static constexpr uint64_t kNone = ~uint64_t(0);

    // Shared by both interfaces.
    void Retain() override;
    void Release() override;
    // For "STREAMLINEFEEDINDEX" answers the STREAMLINEFEEDINDEX* (as void*, retained) and turns
    // line-feed counting on, but only while the stream is empty or counting is already on.
    void* GetInterface(const char* name) override;

    void Clear() override;
    uint64_t GetLength() override;
    void Read(uint64_t position, void* buffer, uint64_t n) override;
    bool Insert(uint64_t position, const void* data, uint64_t n) override;
    bool Delete(uint64_t position, uint64_t n) override;

    void SetMonitor(STREAMMONITOR* monitor) override;
    uint64_t GetLineFeedCount() override;
    uint64_t GetLineFeedOffset(uint64_t n) override;
    uint64_t GetLineOfOffset(uint64_t offset, uint64_t* lineEndOut) override;

    // Bulk transfers straight between files and block memory, for loading and saving.
    // Up to maxPieces runs of block memory that hold the bytes [position, position + n) in
    // order (runs that adjoin in memory are joined); answers how many were written. The
    // addresses stay valid until the stream changes.
    size_t MapPieces(uint64_t position, uint64_t n, StreamPiece* pieces, size_t maxPieces);
    // Appends at the end of the stream with fill writing each piece straight into block
    // memory: at most chunk bytes at a time and never across the end of a block. Every piece
    // becomes part of the stream just as an Insert of it at the end would, the monitor's
    // notice included. Answers true when fill ended the append, false when a block could not
    // be had for bytes that came (after the low-memory report; that piece is not appended).
    bool AppendInPlace(uint64_t chunk, AppendFill fill, void* context);
    // Appends a block of the store that the caller filled with bytes (1 to kBlockSize) at its
    // front as the new last block, just as an Insert of those bytes at the end would;
    // lineFeeds is CountBlockLineFeeds of the block (the caller counts where the bytes are
    // still in its cache; a block whose notes do not add up to lineFeeds is counted here). The
    // stream takes the block and gives an unfilled one of the store back in *handle, for the caller
    // to fill next or free. False, the block still the caller's, for a size out of range or when
    // the tree cannot grow (after the low-memory report).
    bool AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds);

    // Inspection for tests and benchmarks: the blocks tree (not retained), the index of the
    // block changed last (kNone for none) and a way to set it, so that tests can lay out
    // blocks and then watch which neighbours get merged.
    SUMTREE* GetBlocks() const { return blocks; }
    uint64_t GetLastEdited() const { return lastEdited; }
    void SetLastEdited(uint64_t index) { lastEdited = index; }
    bool IsLineFeedIndexOn() const { return lineFeedIndexOn != 0; }
    // The line-feed count of a piece of a block (0 while the index is off).
    uint64_t GetPieceLineFeeds(uint64_t index, uint64_t piece) const;

  private:
    friend XSTREAM* CreateBlockStream();

    XSTREAM() = default;
    ~XSTREAM() override;

    void MoveGap(uint64_t index, uint64_t offset);
    void MergeAround(uint64_t position);
    void MergePair(uint64_t index);
    // Puts a filled block (bytes at its front, gap behind) into the element just inserted at
    // index, in place of the block the tree made for it, and answers that block's handle.
    uint64_t PlaceNewBlock(uint64_t index, uint64_t handle, uint64_t bytes, uint64_t lineFeeds);
    uint64_t LineFeedsBefore(uint64_t position);
    void LinesOfRange(uint64_t position, uint64_t n, uint64_t* firstLine, uint64_t* count);

    uint32_t refCount = 1;
    STREAMMONITOR* monitor = nullptr;
    SUMTREE* blocks = nullptr;
    uint8_t lineFeedIndexOn = 0;
    uint64_t lastEdited = kNone;
};

// An empty block stream with reference count 1 and the line-feed index off; nullptr when the
// stream or its blocks tree cannot be had.
XSTREAM* CreateBlockStream();

} // namespace varn
