// The region stream: a STREAM for the program's own working data (undo logs, the command
// queue, the file iterator's stacks) whose first bytes live in a small fixed buffer and only
// the overflow in a block stream. Owns both; used by the undo stream and the command control.
#pragma once

#include <cstdint>

#include "storage/stream.h"

namespace varn {

class RSTREAM final : public STREAM {
  public:
    void Retain() override;
    void Release() override;
    void Clear() override;
    // Answers nullptr for every name.
    void* GetInterface(const char* name) override;
    uint64_t GetLength() override;
    void Read(uint64_t position, void* buffer, uint64_t n) override;
    bool Insert(uint64_t position, const void* data, uint64_t n) override;
    bool Delete(uint64_t position, uint64_t n) override;

    // Inspection for tests: bytes held in the region and the overflow stream (not retained).
    uint64_t GetRegionLength() const { return regionLength; }
    STREAM* GetRest() const { return rest; }

  private:
    friend RSTREAM* CreateRegionStream(uint64_t regionSize);

    RSTREAM() = default;
    ~RSTREAM() override;

    uint32_t refCount = 1;
    uint64_t regionLength = 0;
    uint64_t regionSize = 0;
    uint8_t* region = nullptr;
    STREAM* rest = nullptr;
};

// An empty region stream with a region of regionSize bytes and reference count 1; nullptr
// when the region or the block stream behind it cannot be had.
RSTREAM* CreateRegionStream(uint64_t regionSize);

} // namespace varn
