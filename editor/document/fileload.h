// Loading a large file over several threads: reader threads read parts of the file straight into
// blocks of the store while the loading thread appends the filled blocks to the text stream in
// file order, reports progress and may stop. Called by the document's load (textfile.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/files.h"

namespace varn {

class TEXTSTREAM;
class Utf8Check;

// Called on the loading thread, holding the global lock, after each part was appended, with the
// bytes in the stream so far; false stops the load (a cancel).
using LoadAdvance = bool (*)(void* context, uint64_t appended);

struct ParallelLoadResult {
    bool used = false;     // false: nothing was read, the caller loads the file itself
    uint64_t appended = 0; // bytes now in the stream, from the file's start
    bool stopped = false;  // advance answered false
};

// Loads the first length bytes of file into the empty stream (recording suspended) when the
// file is large enough and a second processor may be used; the file's position is left alone.
// A read that fails or comes short ends the load after the bytes before it, as does a block or
// tree node that cannot be had (after the low-memory report). Answers used = false, with the
// stream untouched, for a small file, a single processor or no memory for the loader itself.
// check (may be nullptr) is given every appended block, in file order, as the readers
// validated it as UTF-8.
ParallelLoadResult LoadInParallel(TEXTSTREAM* stream, FileHandle file, uint64_t length,
                                  LoadAdvance advance, void* context, Utf8Check* check = nullptr);

// ---- The memory a load may use ----

// The memory this process can still have: the least of the system's MemAvailable, the room
// under the address-space limit (RLIMIT_AS less the address space in use) and the room under
// memory.max of the process's control group and each group above it. ~0 when none of them
// can be read.
uint64_t AvailableMemory();

// Whether the text of a file of length bytes fits into available bytes: the bytes themselves,
// the stream's bookkeeping beside them and room left for the program to go on working.
bool LoadFits(uint64_t length, uint64_t available);

// The refusal of a file that does not fit: "big.txt is 3.0 GB; 2.1 GB of memory is available."
// (the name part of path; sizes in decimal units with one decimal).
void FormatNoRoomMessage(const char* path, uint64_t length, uint64_t available, char* out,
                         size_t outSize);

// Test seam: AvailableMemory answers bytes (0 measures again).
void SetAvailableMemoryForTesting(uint64_t bytes);

// The load of a file begun before anybody asks for its document, so that it runs while the
// window system and the window start: readers read the whole file into blocks of their own.
// A later LoadInParallel of the same file, unchanged (same file, length and last-write time),
// takes what they read and appends it as it would its own; any other load discards it. Does
// nothing (answers false) for a file that is small, not a regular file or cannot be opened,
// that does not fit into AvailableMemory, or with a single processor. Holding the global lock, as
// every caller does.
bool StartEarlyLoad(const char* path);
// Stops an early load nobody took and gives its blocks back; nothing when there is none.
void DiscardEarlyLoad();
bool HasEarlyLoad();

// Test seams. Reader threads besides the loading thread (-1, the default, picks from the
// processors the process may use; 0 leaves all reading to the loading thread), the smallest
// file loaded this way (0 restores the default), and the geometry: blocks per part and parts
// handed out ahead of the loading thread (0 restores the defaults).
void SetParallelLoadReaders(int readers);
void SetParallelLoadMinBytes(uint64_t bytes);
void SetParallelLoadGeometry(uint64_t blocksPerPart, uint64_t partsAhead);
// The reader threads the last LoadInParallel started.
int ParallelLoadReadersStarted();

} // namespace varn
