// The shared default operations of every STREAM: byte reads and the chunked insertions with
// progress, cancel and roll-back. Owns the process-wide 65000-byte scratch buffer that the
// chunked insertions borrow one at a time.
#include "storage/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/reporter.h"

namespace varn {

namespace {

// The scratch buffer lives until program exit; the busy flag lends it to one operation at a
// time (an operation nested inside another, e.g. an undo replay inserting through a text
// stream, falls back to its own small buffer).
struct ScratchBuffer {
    uint8_t* data = nullptr;
    bool busy = false;
    ~ScratchBuffer() { delete[] data; }
};

ScratchBuffer scratch;

// Chooses the buffer for a chunked operation of n bytes: the scratch buffer when n is larger
// than the small buffer and the scratch buffer is free (and can be had), else the small one.
class ChunkBuffer {
  public:
    explicit ChunkBuffer(uint64_t n) {
        if (n > kStreamSmallChunkSize && !scratch.busy) {
            if (!scratch.data) scratch.data = new (std::nothrow) uint8_t[kStreamChunkSize];
            if (scratch.data) {
                scratch.busy = true;
                borrowed_ = true;
                data_ = scratch.data;
                size_ = kStreamChunkSize;
            }
        }
    }
    ~ChunkBuffer() {
        if (borrowed_) scratch.busy = false;
    }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    uint8_t* data() { return data_; }
    uint64_t size() const { return size_; }

  private:
    uint8_t small_[kStreamSmallChunkSize];
    uint8_t* data_ = small_;
    uint64_t size_ = kStreamSmallChunkSize;
    bool borrowed_ = false;
};

// Takes back the n bytes a failed chunked insertion put in at first. It runs with no reporter
// bound: a recording undo stream refuses a deletion while the command is cancelled (or after an
// error was reported), and a roll-back that stopped would leave part of the insertion behind.
void RollBack(STREAM* stream, uint64_t first, uint64_t n) {
    REPORTER* reporter = GetThreadReporter();
    if (reporter) SetThreadReporter(nullptr);
    stream->Delete(first, n);
    if (reporter) SetThreadReporter(reporter);
}

} // namespace

uint8_t STREAM::ReadByte(uint64_t position) {
    uint8_t byte = 0;
    Read(position, &byte, 1);
    return byte;
}

bool STREAM::InsertRepeated(uint64_t position, uint8_t byte, uint64_t n, bool undoOnFailure) {
    if (n == 0) return true;
    auto level = BeginProgress(n);
    ChunkBuffer buffer(n);
    std::memset(buffer.data(), byte, std::min(n, buffer.size()));
    const uint64_t first = position;
    uint64_t remaining = n;
    bool ok = true;
    while (remaining > 0) {
        uint64_t chunk = std::min(remaining, buffer.size());
        if (IsCancelled() || !Insert(position, buffer.data(), chunk)) {
            ok = false;
            break;
        }
        position += chunk;
        remaining -= chunk;
        SetProgress(level, n - remaining);
    }
    if (!ok && undoOnFailure && remaining < n) RollBack(this, first, n - remaining);
    EndProgress(level);
    return ok;
}

bool STREAM::InsertFromStream(uint64_t position, STREAM* source, uint64_t sourcePosition,
                              uint64_t n, bool undoOnFailure) {
    if (n == 0) return true;
    if (n <= kStreamSmallChunkSize) {
        uint8_t local[kStreamSmallChunkSize];
        source->Read(sourcePosition, local, n);
        return Insert(position, local, n);
    }
    auto level = BeginProgress(n);
    ChunkBuffer buffer(n);
    // When the source is this stream, bytes at or after the insertion point move up by what
    // has been inserted so far; source offsets are kept in the original numbering and mapped,
    // and a chunk never straddles the insertion point.
    const bool self = source == this;
    const uint64_t first = position;
    uint64_t remaining = n;
    bool ok = true;
    while (remaining > 0) {
        uint64_t chunk = std::min(remaining, buffer.size());
        uint64_t readAt = sourcePosition;
        if (self) {
            if (sourcePosition < first) {
                chunk = std::min(chunk, first - sourcePosition);
            } else {
                readAt = sourcePosition + (n - remaining);
            }
        }
        source->Read(readAt, buffer.data(), chunk);
        if (IsCancelled() || !Insert(position, buffer.data(), chunk)) {
            ok = false;
            break;
        }
        position += chunk;
        sourcePosition += chunk;
        remaining -= chunk;
        SetProgress(level, n - remaining);
    }
    if (!ok && undoOnFailure && remaining < n) RollBack(this, first, n - remaining);
    EndProgress(level);
    return ok;
}

void STREAM::GetLabel(char* buffer, size_t bufferSize) {
    if (buffer && bufferSize) buffer[0] = 0;
}

} // namespace varn
