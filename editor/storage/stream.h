// The byte-sequence interfaces of the text storage: STREAM (read, insert and delete bytes at
// 64-bit offsets), STREAMLINEFEEDINDEX (line-feed questions) and STREAMMONITOR (change
// notices). Implemented by the block, region, undo and text streams; used by everything above.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// Size of the process-wide scratch buffer lent to chunked insertions, and of the buffer an
// operation uses on its own stack when the scratch buffer is busy.
constexpr uint64_t kStreamChunkSize = 65000;
constexpr uint64_t kStreamSmallChunkSize = 300;

// A sequence of bytes. Positions and lengths are byte offsets from the start of the stream.
// Slots 8 to 11 have shared default implementations that go through the object's own Insert,
// Delete and Read, so a stream that records its changes (the undo stream) records them too.
class STREAM {
  public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    // Removes all bytes.
    virtual void Clear() = 0;
    // Another interface of the same object, asked for by name ("STREAMLINEFEEDINDEX",
    // "TEXTSTREAM"), retained for the caller; nullptr when the object has none by that name.
    virtual void* GetInterface(const char* name) = 0;
    virtual uint64_t GetLength() = 0;
    // Copies n bytes from position; position + n must not exceed the length.
    virtual void Read(uint64_t position, void* buffer, uint64_t n) = 0;
    // Inserts n bytes before position (position <= length).
    virtual bool Insert(uint64_t position, const void* data, uint64_t n) = 0;
    // Deletes n bytes from position on (position + n <= length).
    virtual bool Delete(uint64_t position, uint64_t n) = 0;

    // Default: Read of one byte.
    virtual uint8_t ReadByte(uint64_t position);
    // Default: inserts n copies of byte in chunks, with progress and cancel through the calling
    // thread's reporter; with undoOnFailure, a failed or cancelled call deletes what it inserted.
    virtual bool InsertRepeated(uint64_t position, uint8_t byte, uint64_t n, bool undoOnFailure);
    // Default: inserts n bytes read from source at sourcePosition, in chunks as InsertRepeated.
    // The source may be this stream itself.
    virtual bool InsertFromStream(uint64_t position, STREAM* source, uint64_t sourcePosition,
                                  uint64_t n, bool undoOnFailure);
    // Default: stores an empty text (when buffer and bufferSize are not zero).
    virtual void GetLabel(char* buffer, size_t bufferSize);

  protected:
    virtual ~STREAM() = default;
};

// Told of every change of a stream that has line feeds counted. firstLine is the number of
// line feeds before offset, lineFeedCount the number of line feeds in the inserted or deleted
// bytes (for a deletion both measured before the bytes go; both 0 while the stream does not
// count line feeds). Not reference counted.
class STREAMMONITOR {
  public:
    virtual void Inserted(uint64_t offset, uint64_t length, uint64_t firstLine,
                          uint64_t lineFeedCount) = 0;
    virtual void Deleted(uint64_t offset, uint64_t length, uint64_t firstLine,
                         uint64_t lineFeedCount) = 0;

  protected:
    virtual ~STREAMMONITOR() = default;
};

// Line-feed (byte 10) questions of a stream. Slots 0 to 2 belong to the same object as its
// STREAM interface; obtained with GetInterface("STREAMLINEFEEDINDEX").
class STREAMLINEFEEDINDEX {
  public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual void* GetInterface(const char* name) = 0;
    // The monitor told of every change, or nullptr; not owned.
    virtual void SetMonitor(STREAMMONITOR* monitor) = 0;
    virtual uint64_t GetLineFeedCount() = 0;
    // Offset of line feed number n (from 0); the stream length when there are n or fewer.
    virtual uint64_t GetLineFeedOffset(uint64_t n) = 0;
    // Number of line feeds before offset; lineEndOut (may be nullptr) receives the offset of the
    // first line feed at or after offset, or the length when there is none. For an offset at
    // or beyond the end: the total line-feed count and the length.
    virtual uint64_t GetLineOfOffset(uint64_t offset, uint64_t* lineEndOut) = 0;

  protected:
    virtual ~STREAMLINEFEEDINDEX() = default;
};

} // namespace varn
