// The block stream: gap-buffer blocks of the block store kept in order by a sum tree, and the
// process-wide line-feed cache of five blocks' Fenwick counters. Owns both the stream's blocks
// and the cache; created by the text stream, the region stream and the undo logs.
#include "xstream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "blockstore.h"
#include "reporter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varn {

namespace {

constexpr uint64_t kChunkBytes = 32;
constexpr uint64_t kChunks = kBlockSize / kChunkBytes; // 1024
constexpr unsigned kCacheRecords = 5;
// A write touching more chunks than this rebuilds the record instead of recounting chunk by
// chunk (a rebuild is one pass over the block plus a linear Fenwick build).
constexpr uint64_t kRecountLimit = 64;

// Line-feed counters of one block's physical bytes, one per 32-byte chunk, as a zero-based
// Fenwick tree: counters[i] holds the sum over chunks (i & (i + 1)) to i.
struct LineFeedRecord {
    uint64_t handle;
    uint16_t counters[kChunks];
};

struct LineFeedCache {
    LineFeedRecord* records = nullptr;
    LineFeedRecord* order[kCacheRecords] = {}; // most recently used first
    ~LineFeedCache() { delete[] records; }
};

LineFeedCache cache;

bool EnsureCache() {
    if (cache.records) return true;
    cache.records = new (std::nothrow) LineFeedRecord[kCacheRecords];
    if (!cache.records) return false;
    for (unsigned i = 0; i < kCacheRecords; ++i) {
        cache.records[i].handle = 0;
        cache.order[i] = &cache.records[i];
    }
    return true;
}

// Line feeds among 32 bytes; written so that the compiler turns it into vector compares.
inline unsigned CountInChunk(const char* p) {
    unsigned char sum = 0;
    for (unsigned j = 0; j < kChunkBytes; ++j)
        sum = (unsigned char)(sum + (p[j] == '\n'));
    return sum;
}

// Line feeds in data[0, length). Text is dense with line feeds, so comparing whole groups of
// bytes beats a memchr per hit by far. With SSE2, byte-wide tallies gather up to 255 groups of
// 16 bytes before one horizontal sum; loading spends a good part of its time here.
uint64_t Count(const char* data, uint64_t length) {
    uint64_t count = 0;
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (length - i >= 16) {
        uint64_t groups = std::min<uint64_t>((length - i) / 16, 255);
        __m128i tallies = zero;
        for (uint64_t g = 0; g < groups; ++g, i += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            tallies = _mm_sub_epi8(tallies, _mm_cmpeq_epi8(bytes, lineFeed));
        }
        __m128i sums = _mm_sad_epu8(tallies, zero);
        count += uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_extract_epi16(sums, 4));
    }
#else
    for (; i + kChunkBytes <= length; i += kChunkBytes)
        count += CountInChunk(data + i);
#endif
    for (; i < length; ++i)
        count += data[i] == '\n';
    return count;
}

// Sum over chunks 0 to i; i = -1 gives 0.
uint64_t Prefix(const LineFeedRecord* r, int64_t i) {
    uint64_t sum = 0;
    for (; i >= 0; i = (i & (i + 1)) - 1)
        sum += r->counters[i];
    return sum;
}

uint64_t ChunkValue(const LineFeedRecord* r, uint64_t i) {
    return Prefix(r, int64_t(i)) - Prefix(r, int64_t(i) - 1);
}

void AddToChunk(LineFeedRecord* r, uint64_t i, int64_t delta) {
    for (; i < kChunks; i |= i + 1)
        r->counters[i] = uint16_t(int64_t(r->counters[i]) + delta);
}

// The chunk holding the k-th line feed of the block (1 <= k <= total); *rankOut receives k
// less the line feeds of the chunks before it.
uint64_t FindChunk(const LineFeedRecord* r, uint64_t k, uint64_t* rankOut) {
    uint64_t pos = 0;
    for (uint64_t step = kChunks / 2; step; step >>= 1) {
        if (pos + step <= kChunks && r->counters[pos + step - 1] < k) {
            pos += step;
            k -= r->counters[pos - 1];
        }
    }
    *rankOut = k;
    return pos;
}

void Rebuild(LineFeedRecord* r, const char* block) {
    uint16_t* c = r->counters;
    // A block whose record is missing is seldom in the processor's caches (typing somewhere
    // new in a large document): asking for the bytes 2 KB ahead keeps the count from waiting.
    constexpr uint64_t kAhead = 2048 / kChunkBytes;
#if defined(__SSE2__)
    // Two chunks per step: each chunk's 32 compares fold into 16 byte tallies, one sum of
    // absolute differences per chunk gives two partial sums, and one add joins them.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    auto tally = [&](const char* p) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p);
        __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(v), lineFeed);
        __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(v + 1), lineFeed);
        return _mm_sad_epu8(_mm_sub_epi8(_mm_sub_epi8(zero, a), b), zero);
    };
    for (uint64_t i = 0; i < kChunks; i += 2) {
        if (i + kAhead < kChunks) __builtin_prefetch(block + (i + kAhead) * kChunkBytes);
        __m128i s0 = tally(block + i * kChunkBytes);
        __m128i s1 = tally(block + (i + 1) * kChunkBytes);
        __m128i both = _mm_add_epi64(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
        c[i] = uint16_t(_mm_cvtsi128_si32(both));
        c[i + 1] = uint16_t(_mm_extract_epi16(both, 4));
    }
#else
    for (uint64_t i = 0; i < kChunks; ++i) {
        if (i % 2 == 0 && i + kAhead < kChunks)
            __builtin_prefetch(block + (i + kAhead) * kChunkBytes);
        c[i] = uint16_t(CountInChunk(block + i * kChunkBytes));
    }
#endif
    for (uint64_t i = 0; i < kChunks; ++i) {
        uint64_t parent = i | (i + 1);
        if (parent < kChunks) c[parent] = uint16_t(c[parent] + c[i]);
    }
}

// Recounts chunks first to last (a run written at once) and repairs every counter that sums
// over any of them, counting no other chunk's bytes. With P the prefix sums over chunks, the
// counter of node j holds P(j) - P((j & (j + 1)) - 1). Nodes below first keep their sums; the
// nodes from first to last get theirs from the new prefix sums of the run; above last only the
// nodes whose range reaches into the run (those on the path up from last) change.
void RecountRun(LineFeedRecord* r, const char* block, uint64_t first, uint64_t last) {
    uint16_t* c = r->counters;
    // Prefix sums as they were, for the nodes above the run: before anything changes.
    uint64_t above[16];
    unsigned aboveCount = 0;
    const uint64_t oldThroughLast = Prefix(r, int64_t(last));
    for (uint64_t j = last | (last + 1); j < kChunks && aboveCount < 16; j |= j + 1)
        above[aboveCount++] = Prefix(r, int64_t(j));
    // New prefix sums from just before the run through its end: sums[i - first + 1] is the
    // new P(i); sums[0] is P(first - 1), unchanged.
    uint32_t sums[kChunks + 1];
    sums[0] = uint32_t(Prefix(r, int64_t(first) - 1));
    for (uint64_t i = first; i <= last; ++i)
        sums[i - first + 1] = sums[i - first] + CountInChunk(block + i * kChunkBytes);
    // P(x) after the change, for x before the end of the run.
    auto newPrefix = [&](int64_t x) -> uint64_t {
        if (x >= int64_t(first) - 1) return sums[uint64_t(x + 1) - first];
        return Prefix(r, x); // reads only nodes below first, which stay as they are
    };
    for (uint64_t j = first; j <= last; ++j)
        c[j] = uint16_t(sums[j - first + 1] - newPrefix(int64_t(j & (j + 1)) - 1));
    const int64_t delta = int64_t(sums[last - first + 1]) - int64_t(oldThroughLast);
    unsigned k = 0;
    for (uint64_t j = last | (last + 1); j < kChunks && k < aboveCount; j |= j + 1, ++k)
        c[j] = uint16_t(int64_t(above[k]) + delta - int64_t(newPrefix(int64_t(j & (j + 1)) - 1)));
}

LineFeedRecord* FindRecord(uint64_t handle) {
    if (!cache.records || handle == 0) return nullptr;
    for (unsigned i = 0; i < kCacheRecords; ++i)
        if (cache.order[i]->handle == handle) return cache.order[i];
    return nullptr;
}

void MoveToPlace(unsigned from, unsigned to) {
    LineFeedRecord* r = cache.order[from];
    if (from > to) {
        for (unsigned i = from; i > to; --i)
            cache.order[i] = cache.order[i - 1];
    } else {
        for (unsigned i = from; i < to; ++i)
            cache.order[i] = cache.order[i + 1];
    }
    cache.order[to] = r;
}

// The block's record, moved to the front; a block without one takes the least recently used
// record, rebuilt from the block's bytes.
LineFeedRecord* UseRecord(uint64_t handle, const char* block) {
    unsigned place = kCacheRecords - 1;
    for (unsigned i = 0; i < kCacheRecords; ++i) {
        if (cache.order[i]->handle == handle) {
            place = i;
            break;
        }
    }
    LineFeedRecord* r = cache.order[place];
    if (r->handle != handle) {
        r->handle = handle;
        Rebuild(r, block);
    }
    MoveToPlace(place, 0);
    return r;
}

// Keeps a block's record (if any) true after bytes were written at physical [start, start + n).
void Written(uint64_t handle, const char* block, uint64_t start, uint64_t n) {
    if (n == 0) return;
    LineFeedRecord* r = FindRecord(handle);
    if (!r) return;
    uint64_t first = start / kChunkBytes;
    uint64_t last = (start + n - 1) / kChunkBytes;
    if (last - first + 1 > kRecountLimit) {
        RecountRun(r, block, first, last);
        return;
    }
    for (uint64_t i = first; i <= last; ++i) {
        uint64_t now = CountInChunk(block + i * kChunkBytes);
        uint64_t was = ChunkValue(r, i);
        if (now != was) AddToChunk(r, i, int64_t(now) - int64_t(was));
    }
}

// A block split off from another one starts with a copy of the other's record when that has
// one: the bytes copied over keep their physical places, so their chunks count the same. The
// chunks that only ever held gap bytes may then count wrongly, which no answer reads (every
// question covers logical bytes only, and a range sum reads exactly its chunks); a chunk that
// mixes copied bytes with others must be recounted by the caller. Saves a rebuild of the new
// block, whose bytes are cold, at its next line question.
void CarryRecord(uint64_t from, uint64_t to) {
    LineFeedRecord* source = FindRecord(from);
    if (!source || FindRecord(to)) return;
    unsigned place = kCacheRecords - 1;
    if (cache.order[place] == source) --place;
    LineFeedRecord* r = cache.order[place];
    std::memcpy(r->counters, source->counters, sizeof r->counters);
    r->handle = to;
    MoveToPlace(place, 0);
}

void ForgetRecord(uint64_t handle) {
    if (!cache.records) return;
    for (unsigned i = 0; i < kCacheRecords; ++i) {
        if (cache.order[i]->handle == handle) {
            cache.order[i]->handle = 0;
            MoveToPlace(i, kCacheRecords - 1);
            return;
        }
    }
}

void ReleaseBlock(uint64_t handle) {
    ForgetRecord(handle);
    FreeBlock(handle);
}

// Line feeds in physical bytes [a, e) of a block. Whole chunks come from the Fenwick counters,
// partial chunks at either end are counted directly; a range inside one chunk needs no record.
uint64_t PhysicalCount(uint64_t handle, const char* block, uint64_t a, uint64_t e) {
    if (a >= e) return 0;
    uint64_t ca = a / kChunkBytes, ce = (e - 1) / kChunkBytes;
    if (ca == ce) return Count(block + a, e - a);
    uint64_t sum = 0;
    uint64_t firstWhole = ca, lastWhole = ce; // inclusive
    if (a % kChunkBytes) {
        sum += Count(block + a, (ca + 1) * kChunkBytes - a);
        ++firstWhole;
    }
    if (e % kChunkBytes) {
        sum += Count(block + ce * kChunkBytes, e - ce * kChunkBytes);
        --lastWhole;
    }
    if (firstWhole <= lastWhole && lastWhole != ~uint64_t(0)) {
        LineFeedRecord* r = UseRecord(handle, block);
        sum += Prefix(r, int64_t(lastWhole)) - Prefix(r, int64_t(firstWhole) - 1);
    }
    return sum;
}

// The k-th line feed (k >= 1) in physical bytes [a, e): answers how many were passed (at most
// k); *stopOut receives the physical offset just after the k-th, or e.
uint64_t PhysicalFind(uint64_t handle, const char* block, uint64_t a, uint64_t e, uint64_t k,
                      uint64_t* stopOut) {
    *stopOut = e;
    if (a >= e) return 0;
    if (e - a <= kChunkBytes) {
        const char* p = block + a;
        const char* end = block + e;
        uint64_t passed = 0;
        while (p < end) {
            const void* hit = std::memchr(p, '\n', size_t(end - p));
            if (!hit) break;
            p = static_cast<const char*>(hit) + 1;
            if (++passed == k) {
                *stopOut = uint64_t(p - block);
                return passed;
            }
        }
        return passed;
    }
    LineFeedRecord* r = UseRecord(handle, block);
    uint64_t ca = a / kChunkBytes;
    uint64_t before = Prefix(r, int64_t(ca) - 1) + Count(block + ca * kChunkBytes, a % kChunkBytes);
    uint64_t total = Prefix(r, int64_t(kChunks) - 1);
    uint64_t target = before + k;
    if (target > total) return PhysicalCount(handle, block, a, e);
    uint64_t rank = 0;
    uint64_t chunk = FindChunk(r, target, &rank);
    const char* p = block + chunk * kChunkBytes;
    // A chunk that holds only gap bytes may count wrongly (see CarryRecord): a line feed not
    // found there lies beyond e.
    uint64_t at = e;
    for (uint64_t i = 0; i < kChunkBytes; ++i) {
        if (p[i] == '\n' && --rank == 0) {
            at = chunk * kChunkBytes + i;
            break;
        }
    }
    if (at >= e) return PhysicalCount(handle, block, a, e);
    *stopOut = at + 1;
    return k;
}

} // namespace

uint64_t LineFeedCacheHandle(unsigned place) {
    if (!cache.records || place >= kCacheRecords) return 0;
    return cache.order[place]->handle;
}

XSTREAM* CreateBlockStream() {
    if (!EnsureCache()) return nullptr;
    XSTREAM* s = new (std::nothrow) XSTREAM();
    if (!s) return nullptr;
    s->blocks = CreateSumTree(AllocateBlock, ReleaseBlock);
    if (!s->blocks) {
        s->Release();
        return nullptr;
    }
    return s;
}

XSTREAM::~XSTREAM() {
    if (blocks) blocks->Release();
}

void XSTREAM::Retain() {
    ++refCount;
}

void XSTREAM::Release() {
    if (--refCount == 0) delete this;
}

void* XSTREAM::GetInterface(const char* name) {
    if (!name || std::strcmp(name, "STREAMLINEFEEDINDEX") != 0) return nullptr;
    if (!lineFeedIndexOn && GetLength() != 0) return nullptr;
    lineFeedIndexOn = 1;
    Retain();
    return static_cast<STREAMLINEFEEDINDEX*>(this);
}

void XSTREAM::Clear() {
    blocks->RemoveAll();
    lastEdited = kNone;
}

uint64_t XSTREAM::GetLength() {
    return blocks->GetTotal(0);
}

void XSTREAM::Read(uint64_t position, void* buffer, uint64_t n) {
    uint64_t length = GetLength();
    if (position >= length) return;
    n = std::min(n, length - position);
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    char* out = static_cast<char*>(buffer);
    while (n > 0) {
        uint64_t h = blocks->GetElement(b);
        uint64_t nb = blocks->GetValue(b, 0);
        uint64_t take = std::min(n, nb - o);
        if (nb == kBlockSize && o == 0 && take == kBlockSize) {
            ReadBlock(h, out);
        } else {
            uint64_t f = blocks->GetElementData(b);
            const char* p = MapBlock(h);
            uint64_t t1 = o < f ? std::min(take, f - o) : 0;
            if (t1) std::memcpy(out, p + o, t1);
            if (take > t1) std::memcpy(out + t1, p + (o + t1) + (kBlockSize - nb), take - t1);
            UnmapBlock(h);
        }
        out += take;
        n -= take;
        ++b;
        o = 0;
    }
}

// Moves block index's gap to logical offset: the bytes between the old and the new place cross
// the gap. A full block has no gap; only its front changes.
void XSTREAM::MoveGap(uint64_t index, uint64_t offset) {
    uint64_t f = blocks->GetElementData(index);
    if (f == offset) return;
    uint64_t nb = blocks->GetValue(index, 0);
    if (nb < kBlockSize) {
        uint64_t h = blocks->GetElement(index);
        char* p = MapBlock(h);
        uint64_t backStart = kBlockSize - (nb - f);
        if (offset < f) {
            uint64_t len = f - offset;
            std::memmove(p + backStart - len, p + offset, len);
            Written(h, p, backStart - len, len);
        } else {
            uint64_t len = offset - f;
            std::memmove(p + f, p + backStart, len);
            Written(h, p, f, len);
        }
        UnmapBlock(h);
    }
    blocks->SetElementData(index, offset);
}

// Merges block index + 1 into block index when it fits: index keeps its front and its gap, its
// back part moves down and the next block's bytes follow it.
void XSTREAM::MergePair(uint64_t index) {
    uint64_t n1 = blocks->GetValue(index + 1, 0);
    if (n1 >= kBlockSize) return;
    uint64_t n0 = blocks->GetValue(index, 0);
    if (n0 + n1 > kBlockSize) return;
    uint64_t h0 = blocks->GetElement(index), h1 = blocks->GetElement(index + 1);
    uint64_t f0 = blocks->GetElementData(index), f1 = blocks->GetElementData(index + 1);
    uint64_t back0 = n0 - f0;
    char* p0 = MapBlock(h0);
    const char* p1 = MapBlock(h1);
    uint64_t newBack = kBlockSize - back0 - n1;
    std::memmove(p0 + newBack, p0 + kBlockSize - back0, back0);
    std::memcpy(p0 + kBlockSize - n1, p1, f1);
    std::memcpy(p0 + kBlockSize - n1 + f1, p1 + kBlockSize - (n1 - f1), n1 - f1);
    Written(h0, p0, newBack, back0 + n1);
    UnmapBlock(h1);
    UnmapBlock(h0);
    int64_t deltas[2] = {int64_t(n1), int64_t(blocks->GetValue(index + 1, 1))};
    blocks->AddToValues(index, deltas);
    blocks->RemoveElements(index + 1, 1);
}

// Before an edit at position: the block edited last gets merged with its neighbours where they
// fit, now that the editing has moved on; the block about to be edited is left alone.
void XSTREAM::MergeAround(uint64_t position) {
    uint64_t e = lastEdited;
    lastEdited = kNone;
    uint64_t count = blocks->GetCount();
    if (e == kNone || e >= count) return;
    uint64_t c = count - 1;
    if (position < GetLength()) blocks->FindBySum(0, position, &c, nullptr, nullptr);
    auto merge = [&](uint64_t i) {
        if (i + 1 < count) MergePair(i);
    };
    if (c != e) {
        if (c != e + 1) merge(e);
        if (e != 0 && c != e - 1) merge(e - 1);
    }
    if (e > 1 && c != e - 2 && c != e - 1) merge(e - 2);
}

uint64_t XSTREAM::CountBlockLineFeeds(uint64_t index, uint64_t start, uint64_t length) {
    if (length == 0) return 0;
    uint64_t nb = blocks->GetValue(index, 0);
    if (start == 0 && length == nb) return blocks->GetValue(index, 1);
    uint64_t h = blocks->GetElement(index);
    uint64_t f = nb == kBlockSize ? kBlockSize : blocks->GetElementData(index);
    uint64_t end = start + length;
    const char* p = MapBlock(h);
    uint64_t sum = 0;
    if (start < f) sum += PhysicalCount(h, p, start, std::min(end, f));
    if (end > f) {
        uint64_t shift = kBlockSize - nb;
        sum += PhysicalCount(h, p, std::max(start, f) + shift, end + shift);
    }
    UnmapBlock(h);
    return sum;
}

uint64_t XSTREAM::FindBlockLineFeed(uint64_t index, uint64_t start, uint64_t k, uint64_t* stopOut) {
    uint64_t nb = blocks->GetValue(index, 0);
    uint64_t h = blocks->GetElement(index);
    uint64_t f = nb == kBlockSize ? kBlockSize : blocks->GetElementData(index);
    const char* p = MapBlock(h);
    uint64_t passed = 0;
    uint64_t stop = nb;
    if (start < f) {
        uint64_t at = 0;
        passed = PhysicalFind(h, p, start, f, k, &at);
        if (passed == k) stop = at;
    }
    if (passed < k) {
        uint64_t shift = kBlockSize - nb;
        uint64_t at = 0;
        uint64_t more = PhysicalFind(h, p, std::max(start, f) + shift, kBlockSize, k - passed, &at);
        passed += more;
        stop = at - shift;
    }
    UnmapBlock(h);
    *stopOut = stop;
    return passed;
}

uint64_t XSTREAM::LineFeedsBefore(uint64_t position) {
    if (!lineFeedIndexOn) return 0;
    if (position >= GetLength()) return blocks->GetTotal(1);
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    return blocks->GetSumBefore(b, 1) + CountBlockLineFeeds(b, 0, o);
}

void XSTREAM::LinesOfRange(uint64_t position, uint64_t n, uint64_t* firstLine, uint64_t* count) {
    *firstLine = 0;
    *count = 0;
    if (!lineFeedIndexOn) return;
    uint64_t length = GetLength();
    if (position >= length) {
        *firstLine = blocks->GetTotal(1);
        return;
    }
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    *firstLine = blocks->GetSumBefore(b, 1) + CountBlockLineFeeds(b, 0, o);
    if (o + n <= blocks->GetValue(b, 0)) {
        *count = CountBlockLineFeeds(b, o, n);
    } else {
        *count = LineFeedsBefore(position + n) - *firstLine;
    }
}

bool XSTREAM::Insert(uint64_t position, const void* data, uint64_t n) {
    if (n == 0) return true;
    if (position > GetLength()) return false;
    const char* src = static_cast<const char*>(data);
    const bool counting = lineFeedIndexOn != 0;
    // The line feeds before position are the same before and after the insertion; asked now,
    // an insertion at the end (as loading makes) needs only the tree's total.
    const uint64_t firstLine = monitor ? LineFeedsBefore(position) : 0;
    MergeAround(position);

    uint64_t count = blocks->GetCount();
    const bool empty = count == 0;
    uint64_t b = 0, o = kBlockSize, nb = kBlockSize;
    if (!empty) {
        if (!blocks->FindBySum(0, position, &b, &o, nullptr)) {
            b = count - 1;
            o = blocks->GetValue(b, 0);
        }
        nb = blocks->GetValue(b, 0);
        MoveGap(b, o);
        if (nb + n <= kBlockSize) {
            uint64_t h = blocks->GetElement(b);
            char* p = MapBlock(h);
            std::memcpy(p + o, src, n);
            Written(h, p, o, n);
            UnmapBlock(h);
            int64_t deltas[2] = {int64_t(n), counting ? int64_t(Count(src, n)) : 0};
            blocks->AddToValues(b, deltas);
            blocks->SetElementData(b, o + n);
            lastEdited = b;
            if (monitor) monitor->Inserted(position, n, firstLine, uint64_t(deltas[1]));
            return true;
        }
    }

    // The bytes no longer fit into one block: new blocks follow b (or start the stream).
    const uint64_t total = nb + n;
    const uint64_t k = (total - 1) / kBlockSize;
    const uint64_t firstNew = empty ? 0 : b + 1;
    if (!blocks->InsertElements(firstNew, k)) {
        ReportLowMemory(kXStreamLowMemorySubject);
        return false;
    }
    const uint64_t last = firstNew + k - 1;
    uint64_t lineFeeds = 0;

    // Split b: the smaller of its two parts is copied, so b holds the front part and the last
    // new block the back part at its end; then b is filled up from the data.
    uint64_t backLen = 0, lfBack = 0, used = 0;
    if (!empty && o != kBlockSize) {
        backLen = nb - o;
        uint64_t oldLines = blocks->GetValue(b, 1);
        uint64_t hb = blocks->GetElement(b), hl = blocks->GetElement(last);
        uint64_t lfFront = 0;
        // The block that gets the copy takes over the old block's record; the chunk at the
        // end of the copy that also holds other bytes is recounted (for the front part, by the
        // write of the data that follows it at o).
        if (o < backLen) {
            blocks->SetElement(b, hl);
            blocks->SetElement(last, hb);
            const char* from = MapBlock(hb);
            char* to = MapBlock(hl);
            std::memcpy(to, from, o);
            if (counting) lfFront = Count(to, o);
            lfBack = oldLines - lfFront;
            if (o > 0) CarryRecord(hb, hl);
            UnmapBlock(hl);
            UnmapBlock(hb);
        } else {
            const char* from = MapBlock(hb);
            char* to = MapBlock(hl);
            std::memcpy(to + kBlockSize - backLen, from + kBlockSize - backLen, backLen);
            if (counting) lfBack = Count(to + kBlockSize - backLen, backLen);
            lfFront = oldLines - lfBack;
            if (backLen > 0) {
                CarryRecord(hb, hl);
                Written(hl, to, kBlockSize - backLen, 1);
            }
            UnmapBlock(hl);
            UnmapBlock(hb);
        }
        used = std::min(n, kBlockSize - o);
        uint64_t h = blocks->GetElement(b);
        char* p = MapBlock(h);
        std::memcpy(p + o, src, used);
        Written(h, p, o, used);
        UnmapBlock(h);
        uint64_t lfUsed = counting ? Count(src, used) : 0;
        lineFeeds += lfUsed;
        uint64_t values[2] = {o + used, lfFront + lfUsed};
        blocks->SetValues(b, values);
        blocks->SetElementData(b, o + used);
    }

    // The rest of the data: q whole blocks written straight from it, then r bytes that go into
    // the last block's front when they fit beside its back part, else into a block of their own.
    const uint64_t rest = n - used;
    const uint64_t q = rest / kBlockSize;
    const uint64_t r = rest % kBlockSize;
    for (uint64_t i = 0; i < q; ++i) {
        const char* piece = src + used + i * kBlockSize;
        uint64_t idx = firstNew + i;
        WriteBlock(blocks->GetElement(idx), piece);
        uint64_t lf = counting ? Count(piece, kBlockSize) : 0;
        lineFeeds += lf;
        uint64_t values[2] = {kBlockSize, lf};
        blocks->SetValues(idx, values);
        blocks->SetElementData(idx, kBlockSize);
    }
    if (backLen > 0 || r > 0) {
        const char* tail = src + (n - r);
        uint64_t lfTail = counting ? Count(tail, r) : 0;
        lineFeeds += lfTail;
        uint64_t inLast = 0;
        if (r > 0 && r <= kBlockSize - backLen) {
            inLast = r;
        } else if (r > 0) {
            uint64_t idx = last - 1;
            uint64_t h = blocks->GetElement(idx);
            char* p = MapBlock(h);
            std::memcpy(p, tail, r);
            Written(h, p, 0, r);
            UnmapBlock(h);
            uint64_t values[2] = {r, lfTail};
            blocks->SetValues(idx, values);
            blocks->SetElementData(idx, r);
        }
        uint64_t hl = blocks->GetElement(last);
        if (inLast) {
            char* p = MapBlock(hl);
            std::memcpy(p, tail, inLast);
            Written(hl, p, 0, inLast);
            UnmapBlock(hl);
        }
        uint64_t values[2] = {backLen + inLast, lfBack + (inLast ? lfTail : 0)};
        blocks->SetValues(last, values);
        blocks->SetElementData(last, inLast);
    }
    lastEdited = last;
    if (monitor) monitor->Inserted(position, n, firstLine, lineFeeds);
    return true;
}

bool XSTREAM::Delete(uint64_t position, uint64_t n) {
    if (n == 0) return true;
    uint64_t length = GetLength();
    if (position > length || n > length - position) return false;
    uint64_t firstLine = 0, lineFeeds = 0;
    if (monitor) LinesOfRange(position, n, &firstLine, &lineFeeds);
    MergeAround(position);

    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    uint64_t remaining = n;
    uint64_t touched = kNone;
    while (remaining > 0) {
        uint64_t nb = blocks->GetValue(b, 0);
        if (o == 0 && remaining >= nb) {
            // Whole blocks go in one removal, up to the block holding the end of the range.
            uint64_t e = blocks->GetCount(), oe = 0;
            blocks->FindBySum(0, position + remaining, &e, &oe, nullptr);
            blocks->RemoveElements(b, e - b);
            remaining = oe;
            touched = b > 0 ? b - 1 : (b < blocks->GetCount() ? b : kNone);
            continue;
        }
        uint64_t c = std::min(remaining, nb - o);
        uint64_t f = blocks->GetElementData(b);
        if (f < o) {
            MoveGap(b, o);
        } else if (o + c < f) {
            MoveGap(b, o + c);
        }
        int64_t lf = lineFeedIndexOn ? int64_t(CountBlockLineFeeds(b, o, c)) : 0;
        int64_t deltas[2] = {-int64_t(c), -lf};
        blocks->AddToValues(b, deltas);
        blocks->SetElementData(b, o);
        remaining -= c;
        touched = b;
        if (remaining > 0) {
            ++b;
            o = 0;
        }
    }
    lastEdited = touched;
    if (monitor) monitor->Deleted(position, n, firstLine, lineFeeds);
    return true;
}

size_t XSTREAM::MapPieces(uint64_t position, uint64_t n, StreamPiece* pieces, size_t maxPieces) {
    uint64_t length = GetLength();
    if (position >= length || maxPieces == 0) return 0;
    n = std::min(n, length - position);
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    size_t count = 0;
    auto add = [&](const char* data, uint64_t size) {
        if (size == 0) return true;
        if (count > 0 && pieces[count - 1].data + pieces[count - 1].length == data) {
            pieces[count - 1].length += size;
            return true;
        }
        if (count == maxPieces) return false;
        pieces[count++] = StreamPiece{data, size};
        return true;
    };
    while (n > 0) {
        uint64_t h = blocks->GetElement(b);
        uint64_t nb = blocks->GetValue(b, 0);
        uint64_t f = nb == kBlockSize ? kBlockSize : blocks->GetElementData(b);
        uint64_t take = std::min(n, nb - o);
        // Addresses stay valid until the block is freed, so the access can end at once.
        const char* p = MapBlock(h);
        UnmapBlock(h);
        uint64_t t1 = o < f ? std::min(take, f - o) : 0;
        if (!add(p + o, t1)) break;
        if (take > t1 && !add(p + (o + t1) + (kBlockSize - nb), take - t1)) {
            // The front part went in: the caller goes on from the back part next time.
            break;
        }
        n -= take;
        ++b;
        o = 0;
    }
    return count;
}

bool XSTREAM::AppendInPlace(uint64_t chunk, AppendFill fill, void* context) {
    if (chunk == 0) return true;
    const bool counting = lineFeedIndexOn != 0;
    uint64_t spare = 0; // a block that takes a piece before it joins the tree
    bool ok = true;
    for (;;) {
        // Neighbours are merged only once a piece has come, as an Insert of it would; merging
        // never touches the last block, so its room can be filled first.
        const uint64_t position = GetLength();
        uint64_t count = blocks->GetCount();
        const uint64_t lastBytes = count ? blocks->GetValue(count - 1, 0) : kBlockSize;
        uint64_t got = 0, lineFeeds = 0;
        if (lastBytes < kBlockSize) {
            // Into the last block's gap, moved to its end first (and back if nothing came).
            const uint64_t front = blocks->GetElementData(count - 1);
            MoveGap(count - 1, lastBytes);
            uint64_t h = blocks->GetElement(count - 1);
            char* p = MapBlock(h);
            got = fill(context, p + lastBytes, std::min(chunk, kBlockSize - lastBytes));
            if (got > 0) {
                Written(h, p, lastBytes, got);
                if (counting) lineFeeds = Count(p + lastBytes, got);
            }
            UnmapBlock(h);
            if (got == 0) {
                MoveGap(count - 1, front);
                break;
            }
            MergeAround(position);
            const uint64_t last = blocks->GetCount() - 1;
            int64_t deltas[2] = {int64_t(got), int64_t(lineFeeds)};
            blocks->AddToValues(last, deltas);
            blocks->SetElementData(last, lastBytes + got);
            lastEdited = last;
        } else {
            // A new block after the last one, the piece in its front.
            if (!spare) spare = AllocateBlock();
            if (!spare) {
                // No block to read into: a small piece through an ordinary Insert, which
                // reports the shortage only when there are bytes to keep.
                char small[512];
                got = fill(context, small, std::min<uint64_t>(chunk, sizeof small));
                if (got == 0) break;
                if (!Insert(position, small, got)) {
                    ok = false;
                    break;
                }
                continue;
            }
            char* p = MapBlock(spare);
            got = fill(context, p, std::min(chunk, kBlockSize));
            if (got > 0 && counting) lineFeeds = Count(p, got);
            UnmapBlock(spare);
            if (got == 0) break;
            MergeAround(position);
            count = blocks->GetCount();
            if (!blocks->InsertElements(count, 1)) {
                ReportLowMemory(kXStreamLowMemorySubject);
                ok = false;
                break;
            }
            // The tree made a block of its own for the new element: it becomes the spare.
            uint64_t made = blocks->GetElement(count);
            blocks->SetElement(count, spare);
            spare = made;
            uint64_t values[2] = {got, lineFeeds};
            blocks->SetValues(count, values);
            blocks->SetElementData(count, got);
            lastEdited = count;
        }
        if (monitor)
            monitor->Inserted(position, got, counting ? blocks->GetTotal(1) - lineFeeds : 0,
                              lineFeeds);
    }
    if (spare) ReleaseBlock(spare);
    return ok;
}

uint64_t CountLineFeeds(const char* data, uint64_t length) {
    return Count(data, length);
}

bool XSTREAM::AppendBlock(uint64_t* handle, uint64_t bytes, uint64_t lineFeeds) {
    if (bytes == 0 || bytes > kBlockSize) return false;
    const uint64_t position = GetLength();
    const bool counting = lineFeedIndexOn != 0;
    if (!counting) lineFeeds = 0;
    MergeAround(position);
    const uint64_t count = blocks->GetCount();
    if (!blocks->InsertElements(count, 1)) {
        ReportLowMemory(kXStreamLowMemorySubject);
        return false;
    }
    // The tree made a block of its own for the new element: it goes to the caller instead.
    uint64_t made = blocks->GetElement(count);
    blocks->SetElement(count, *handle);
    *handle = made;
    uint64_t values[2] = {bytes, lineFeeds};
    blocks->SetValues(count, values);
    blocks->SetElementData(count, bytes);
    lastEdited = count;
    if (monitor)
        monitor->Inserted(position, bytes, counting ? blocks->GetTotal(1) - lineFeeds : 0,
                          lineFeeds);
    return true;
}

void XSTREAM::SetMonitor(STREAMMONITOR* m) {
    monitor = m;
}

uint64_t XSTREAM::GetLineFeedCount() {
    return blocks->GetTotal(1);
}

uint64_t XSTREAM::GetLineFeedOffset(uint64_t n) {
    uint64_t b = 0, j = 0;
    if (!lineFeedIndexOn || !blocks->FindBySum(1, n, &b, &j, nullptr)) return GetLength();
    uint64_t stop = 0;
    FindBlockLineFeed(b, 0, j + 1, &stop);
    return blocks->GetSumBefore(b, 0) + stop - 1;
}

uint64_t XSTREAM::GetLineOfOffset(uint64_t offset, uint64_t* lineEndOut) {
    uint64_t length = GetLength();
    if (offset >= length || !lineFeedIndexOn) {
        if (lineEndOut) *lineEndOut = length;
        return offset >= length ? blocks->GetTotal(1) : 0;
    }
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, offset, &b, &o, nullptr);
    uint64_t stop = 0;
    if (FindBlockLineFeed(b, o, 1, &stop) == 1) {
        if (lineEndOut) *lineEndOut = blocks->GetSumBefore(b, 0) + stop - 1;
        return blocks->GetSumBefore(b, 1) + CountBlockLineFeeds(b, 0, o);
    }
    uint64_t line = blocks->GetSumThrough(b, 1);
    if (lineEndOut) *lineEndOut = GetLineFeedOffset(line);
    return line;
}

} // namespace varn
