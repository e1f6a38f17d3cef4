// Loading a large file over several threads. The file is cut into parts of a few blocks; reader
// threads take the parts in order and read each straight into blocks of the store, which costs
// the copy out of the system's cache and the first touch of fresh memory, most of a load, and
// count the line feeds of each block while its bytes are still in their cache. The loading
// thread appends the filled blocks to the stream in file order, reports progress and tests the
// cancel. An early load is the same with a slot for every part, begun before the window
// system starts and taken over by the load of its file. Called by textfile.cpp and the entry.
#include "document/fileload.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>

#include "base/blockstore.h"
#include "base/reporter.h"
#include "base/threads.h"
#include "base/threads_platform.h"
#include "base/timinglog.h"
#include "base/unicode.h"
#include "document/fileload_platform.h"
#include "storage/xstream.h"
#include "text/textstream.h"

namespace varn {

namespace {

// One huge page of blocks per part: a part's memory is faulted in by one thread.
constexpr uint64_t kDefaultBlocksPerPart = 64;
// Parts with blocks handed out ahead of the appending: how far the readers may run ahead. Their
// blocks are untouched until read into, so this costs address space, not memory.
constexpr uint64_t kDefaultPartsAhead = 64;
// Below this a second thread saves less than it costs to start.
constexpr uint64_t kDefaultMinBytes = uint64_t(8) << 20;
// More readers than this gain nothing measurable: copying from the page cache and faulting in
// the blocks share the memory bandwidth. Validating UTF-8 is work for the processor, so a text
// that is not ASCII still gains up to here.
constexpr int kMaxReaders = 8;

int readerSetting = -1;
uint64_t minBytesSetting = 0;
uint64_t blocksPerPartSetting = 0;
uint64_t partsAheadSetting = 0;
int readersStarted = 0;

enum class SlotState : uint8_t { Empty, Ready, Reading, Done };

// One part in flight. The loading thread owns the blocks; a reader writes into their memory
// between taking the part (Ready to Reading) and handing it back (Done).
struct Slot {
    uint64_t part = 0;
    SlotState state = SlotState::Empty;
    uint64_t got = 0;    // bytes read into the part, once Done
    uint64_t* handles;   // blocksPerPart entries, 0 where none
    char** addresses;    // the blocks' memory, for the readers
    uint64_t* lineFeeds; // per block, counted by the reader while the bytes are in its cache
    Utf8Edges* utf8;     // per block, what validating it as UTF-8 found, joined in file order
};

struct Loader {
    FileHandle file;
    FileHandle ownFile = 0; // an early load's own handle, closed with the loader
    FileState state;        // an early load's file as it was opened
    uint64_t length;
    uint64_t blocksPerPart;
    uint64_t partBytes;
    uint64_t partCount;
    uint64_t slotCount;
    Slot* slots = nullptr;
    uint64_t* handleTable = nullptr;
    char** addressTable = nullptr;
    uint64_t* lineFeedTable = nullptr;
    Utf8Edges* utf8Table = nullptr;
    std::mutex mutex;
    std::condition_variable changed; // a part became Ready or Done, or the load stops
    uint64_t nextToRead = 0;         // the next part a reader takes
    bool stop = false;
    pthread_t threads[kMaxReaders] = {};
    int threadCount = 0;

    Slot& SlotOf(uint64_t part) { return slots[part % slotCount]; }
    uint64_t BytesOf(uint64_t part) const { return std::min(partBytes, length - part * partBytes); }
    uint64_t BlocksOf(uint64_t part) const { return (BytesOf(part) + kBlockSize - 1) / kBlockSize; }
};

// Reads the part into its blocks, joining blocks that adjoin in memory into one read; answers
// the bytes read, which stop at the first read that fails or comes short.
uint64_t ReadPart(Loader* loader, Slot& slot, uint64_t part) {
    const uint64_t want = loader->BytesOf(part);
    const uint64_t start = part * loader->partBytes;
    uint64_t got = 0;
    uint64_t b = 0;
    while (got < want) {
        char* at = slot.addresses[b];
        uint64_t run = std::min(kBlockSize, want - got);
        uint64_t e = b + 1;
        while (got + run < want && slot.addresses[e] == at + (e - b) * kBlockSize) {
            run += std::min(kBlockSize, want - got - run);
            e++;
        }
        uint64_t n = 0;
        bool ok = FileReadAt(loader->file, start + got, at, run, &n);
        if (!ok) n = 0;
        for (uint64_t i = b; i < e && (i - b) * kBlockSize < n; i++) {
            const uint64_t bytes = std::min(kBlockSize, n - (i - b) * kBlockSize);
            slot.lineFeeds[i] = CountBlockLineFeeds(slot.handles[i], bytes);
            // Validated while the bytes are still in this thread's cache, like the count.
            slot.utf8[i] =
                ScanUtf8(reinterpret_cast<const unsigned char*>(at + (i - b) * kBlockSize), bytes);
        }
        got += n;
        if (n < run) break;
        b = e;
    }
    return got;
}

// Takes the next part when its blocks are ready, reads it and hands it back; called with the
// loader's mutex held, answers false when there is nothing to take now.
bool TakeAndRead(Loader* loader, std::unique_lock<std::mutex>& lock) {
    if (loader->stop || loader->nextToRead >= loader->partCount) return false;
    const uint64_t part = loader->nextToRead;
    Slot& slot = loader->SlotOf(part);
    if (slot.part != part || slot.state != SlotState::Ready) return false;
    loader->nextToRead++;
    slot.state = SlotState::Reading;
    lock.unlock();
    const uint64_t got = ReadPart(loader, slot, part);
    lock.lock();
    slot.got = got;
    slot.state = SlotState::Done;
    loader->changed.notify_all();
    return true;
}

void* Reader(void* argument) {
    Loader* loader = static_cast<Loader*>(argument);
    std::unique_lock<std::mutex> lock(loader->mutex);
    while (!loader->stop && loader->nextToRead < loader->partCount) {
        if (!TakeAndRead(loader, lock)) loader->changed.wait(lock);
    }
    return nullptr;
}

// Gives the slot the blocks for part, from those it holds and from the store. False when the
// store has none left; the slot then keeps what it has.
bool Assign(Loader* loader, uint64_t part) {
    Slot& slot = loader->SlotOf(part);
    const uint64_t need = loader->BlocksOf(part);
    for (uint64_t b = 0; b < loader->blocksPerPart; b++) {
        uint64_t& h = slot.handles[b];
        if (b >= need) {
            FreeBlock(h);
            h = 0;
            continue;
        }
        if (!h) h = AllocateBlock();
        if (!h) return false;
        slot.addresses[b] = MapBlock(h);
        UnmapBlock(h);
    }
    std::lock_guard<std::mutex> lock(loader->mutex);
    slot.part = part;
    slot.got = 0;
    slot.state = SlotState::Ready;
    loader->changed.notify_all();
    return true;
}

// Waits, with the global lock handed on, until the part is read; reads it on this thread when
// no reader has taken it. Answers the bytes read.
uint64_t AwaitPart(Loader* loader, uint64_t part) {
    ThreadRecord* record = LeaveForBlocking();
    uint64_t got = 0;
    {
        std::unique_lock<std::mutex> lock(loader->mutex);
        Slot& slot = loader->SlotOf(part);
        while (slot.state != SlotState::Done) {
            if (!TakeAndRead(loader, lock)) loader->changed.wait(lock);
        }
        got = slot.got;
    }
    ReenterAfterBlocking(record);
    return got;
}

void StopReaders(Loader* loader) {
    {
        std::lock_guard<std::mutex> lock(loader->mutex);
        loader->stop = true;
        loader->changed.notify_all();
    }
    ThreadRecord* record = LeaveForBlocking();
    for (int i = 0; i < loader->threadCount; i++)
        pthread_join(loader->threads[i], nullptr);
    ReenterAfterBlocking(record);
    loader->threadCount = 0;
}

void DestroyLoader(Loader* loader) {
    if (loader->ownFile) FileClose(loader->ownFile);
    if (loader->handleTable) {
        for (uint64_t i = 0; i < loader->slotCount * loader->blocksPerPart; i++)
            FreeBlock(loader->handleTable[i]);
    }
    delete[] loader->handleTable;
    delete[] loader->addressTable;
    delete[] loader->lineFeedTable;
    delete[] loader->utf8Table;
    delete[] loader->slots;
    delete loader;
}

// With allParts every part has a slot, so that the readers can read the whole file before
// anything is appended; else the slots go round.
Loader* CreateLoader(FileHandle file, uint64_t length, bool allParts) {
    Loader* loader = new (std::nothrow) Loader;
    if (!loader) return nullptr;
    loader->file = file;
    loader->length = length;
    loader->blocksPerPart = blocksPerPartSetting ? blocksPerPartSetting : kDefaultBlocksPerPart;
    loader->partBytes = loader->blocksPerPart * kBlockSize;
    loader->partCount = (length + loader->partBytes - 1) / loader->partBytes;
    loader->slotCount = allParts
                            ? loader->partCount
                            : std::min(partsAheadSetting ? partsAheadSetting : kDefaultPartsAhead,
                                       loader->partCount);
    const uint64_t entries = loader->slotCount * loader->blocksPerPart;
    loader->slots = new (std::nothrow) Slot[loader->slotCount];
    loader->handleTable = new (std::nothrow) uint64_t[entries]();
    loader->addressTable = new (std::nothrow) char*[entries]();
    loader->lineFeedTable = new (std::nothrow) uint64_t[entries]();
    loader->utf8Table = new (std::nothrow) Utf8Edges[entries]();
    if (!loader->slots || !loader->handleTable || !loader->addressTable || !loader->lineFeedTable ||
        !loader->utf8Table) {
        DestroyLoader(loader);
        return nullptr;
    }
    for (uint64_t s = 0; s < loader->slotCount; s++) {
        loader->slots[s].handles = loader->handleTable + s * loader->blocksPerPart;
        loader->slots[s].addresses = loader->addressTable + s * loader->blocksPerPart;
        loader->slots[s].lineFeeds = loader->lineFeedTable + s * loader->blocksPerPart;
        loader->slots[s].utf8 = loader->utf8Table + s * loader->blocksPerPart;
    }
    return loader;
}

// Reader threads to start; 0 where the threads would only take turns.
int ReaderCount() {
    int readers = readerSetting >= 0 ? readerSetting : UsableProcessors() - 1;
    return std::min(readers, kMaxReaders);
}

uint64_t MinBytes() {
    return minBytesSetting ? minBytesSetting : kDefaultMinBytes;
}

// Gives every slot its blocks; false when the store runs out.
bool AssignAll(Loader* loader) {
    for (uint64_t part = 0; part < loader->slotCount; part++) {
        if (!Assign(loader, part)) return false;
    }
    return true;
}

void StartReaders(Loader* loader, int readers) {
    for (int i = 0; i < readers; i++) {
        if (pthread_create(&loader->threads[i], nullptr, Reader, loader) != 0) break;
        loader->threadCount = i + 1;
    }
}

// The load begun before its document was asked for; none once a load took it or it was
// discarded. Guarded by the global lock, as all its blocks are.
Loader* earlyLoad = nullptr;

// The early load when it read the same file in the same state as file shows now; else none,
// and the early load is discarded.
Loader* TakeEarlyLoad(FileHandle file, uint64_t length) {
    if (!earlyLoad) return nullptr;
    FileState now;
    if (GetFileState(file, &now) && now == earlyLoad->state && now.length == length) {
        Loader* loader = earlyLoad;
        earlyLoad = nullptr;
        return loader;
    }
    DiscardEarlyLoad();
    return nullptr;
}

} // namespace

bool StartEarlyLoad(const char* path) {
    DiscardEarlyLoad();
    const int readers = ReaderCount();
    // Devices and the like are never opened (opening one may act on it).
    if (readers < 1 || !IsRegularFile(path)) return false;
    FileHandle file = FileOpenRead(path);
    if (!file) return false;
    FileState state;
    if (!FileIsRegular(file) || !GetFileState(file, &state) || state.length < MinBytes() ||
        !LoadFits(state.length, AvailableMemory())) {
        FileClose(file);
        return false;
    }
    Loader* loader = CreateLoader(file, state.length, true);
    if (!loader) {
        FileClose(file);
        return false;
    }
    loader->ownFile = file;
    loader->state = state;
    if (!AssignAll(loader)) {
        DestroyLoader(loader);
        return false;
    }
    StartReaders(loader, readers);
    if (loader->threadCount == 0) {
        DestroyLoader(loader);
        return false;
    }
    earlyLoad = loader;
    TimingMark("early load begins");
    return true;
}

void DiscardEarlyLoad() {
    if (!earlyLoad) return;
    Loader* loader = earlyLoad;
    earlyLoad = nullptr;
    StopReaders(loader);
    DestroyLoader(loader);
}

bool HasEarlyLoad() {
    return earlyLoad != nullptr;
}

ParallelLoadResult LoadInParallel(TEXTSTREAM* stream, FileHandle file, uint64_t length,
                                  LoadAdvance advance, void* context, Utf8Check* check) {
    ParallelLoadResult result;
    readersStarted = 0;
    if (!stream) return result;
    Loader* loader = TakeEarlyLoad(file, length);
    if (!loader) {
        const int readers = ReaderCount();
        // With one processor the threads would only take turns.
        if (length < MinBytes() || (readerSetting < 0 && readers < 1)) return result;
        loader = CreateLoader(file, length, false);
        if (!loader) return result;
        // The first parts' blocks come before anything is read: without them the ordinary
        // load meets the shortage and reports it.
        if (!AssignAll(loader)) {
            DestroyLoader(loader);
            return result;
        }
        StartReaders(loader, readers);
    }
    result.used = true;
    readersStarted = loader->threadCount;
    // A block given back for a slot that is not used again is freed one append later: the
    // block kept meanwhile keeps its region alive for the next one the tree makes.
    uint64_t spare = 0;

    for (uint64_t part = 0; part < loader->partCount; part++) {
        const uint64_t got = AwaitPart(loader, part);
        Slot& slot = loader->SlotOf(part);
        bool appendedAll = true;
        for (uint64_t b = 0; b * kBlockSize < got; b++) {
            // The stream keeps the filled block and gives an unfilled one back in its place.
            if (!stream->AppendBlock(&slot.handles[b], std::min(kBlockSize, got - b * kBlockSize),
                                     slot.lineFeeds[b], slot.utf8[b].ascii)) {
                appendedAll = false;
                break;
            }
            result.appended += std::min(kBlockSize, got - b * kBlockSize);
            if (check) check->Add(slot.utf8[b]);
            if (part + loader->slotCount >= loader->partCount) {
                FreeBlock(spare);
                spare = slot.handles[b];
                slot.handles[b] = 0;
            }
        }
        if (!appendedAll || got < loader->BytesOf(part)) break;
        if (!advance(context, result.appended)) {
            result.stopped = true;
            break;
        }
        if (part + loader->slotCount < loader->partCount &&
            !Assign(loader, part + loader->slotCount)) {
            // No block for a part to come: the low-memory report, and the load ends here.
            ReportLowMemory(kXStreamLowMemorySubject);
            break;
        }
    }
    FreeBlock(spare);
    StopReaders(loader);
    DestroyLoader(loader);
    return result;
}

void SetParallelLoadReaders(int readers) {
    readerSetting = readers;
}

void SetParallelLoadMinBytes(uint64_t bytes) {
    minBytesSetting = bytes;
}

void SetParallelLoadGeometry(uint64_t blocksPerPart, uint64_t partsAhead) {
    blocksPerPartSetting = blocksPerPart;
    partsAheadSetting = partsAhead;
}

int ParallelLoadReadersStarted() {
    return readersStarted;
}

// ---- The memory a load may use ----

namespace {

uint64_t availableOverride = 0;

// One decimal and a decimal unit: "3.0 GB", "512.0 MB", "12.0 KB", "5 bytes".
void FormatSize(uint64_t bytes, char* out, size_t outSize) {
    if (bytes < 1000) {
        std::snprintf(out, outSize, "%llu bytes", static_cast<unsigned long long>(bytes));
        return;
    }
    const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    size_t unit = 0;
    // Rounded to one decimal, 999.96 would show as 1000.0 of the smaller unit.
    while (value >= 999.95 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1000;
        ++unit;
    }
    std::snprintf(out, outSize, "%.1f %s", value, units[unit]);
}

} // namespace

uint64_t AvailableMemory() {
    if (availableOverride) return availableOverride;
    return SystemAvailableMemory();
}

bool LoadFits(uint64_t length, uint64_t available) {
    // The blocks' notes and the tree above them are about a sixty-fourth of the text; the
    // program's windows, paint buffers and the next command need some room of their own.
    constexpr uint64_t kRoomBeside = uint64_t(64) << 20;
    if (available == ~uint64_t(0)) return true;
    uint64_t need = length + length / 64 + kRoomBeside;
    return need >= length && need <= available;
}

void FormatNoRoomMessage(const char* path, uint64_t length, uint64_t available, char* out,
                         size_t outSize) {
    if (!out || outSize == 0) return;
    const char* name = path ? path : "";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    char size[32], room[32];
    FormatSize(length, size, sizeof size);
    FormatSize(available, room, sizeof room);
    std::snprintf(out, outSize, "%s is %s; %s of memory is available.", name, size, room);
}

void SetAvailableMemoryForTesting(uint64_t bytes) {
    availableOverride = bytes;
}

} // namespace varn
