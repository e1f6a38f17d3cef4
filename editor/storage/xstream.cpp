// The block stream: gap-buffer blocks of the block store kept in order by a sum tree, with
// line-feed counts per piece of each block in the block's notes. Owns the stream's blocks;
// created by the text stream, the region stream and the undo logs.
#include "storage/xstream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/blockstore.h"
#include "base/ref.h"
#include "base/reporter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varn {

namespace {

constexpr uint64_t kPieces = kBlockSize / kLineFeedPieceBytes;
static_assert(kBlockSize % kLineFeedPieceBytes == 0 && kLineFeedPieceBytes % 64 == 0);
static_assert(kPieces * sizeof(uint16_t) <= kBlockNoteBytes);
static_assert(kLineFeedPieceBytes <= 0xffff);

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
#endif
    for (; i < length; ++i)
        count += data[i] == '\n';
    return count;
}

// One bit per line feed among the 64 bytes at p (bit j for p[j]).
inline uint64_t LineFeedBits(const char* p) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i* v = reinterpret_cast<const __m128i*>(p);
    auto bits = [&](int i) {
        return uint64_t(
            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + i), lineFeed))));
    };
    return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
    uint64_t m = 0;
    for (unsigned j = 0; j < 64; ++j)
        m |= uint64_t(p[j] == '\n') << j;
    return m;
#endif
}

// Bits set in x (the build may not assume a population-count instruction).
inline uint64_t BitCount(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The line-feed bits of block bytes [a, e) in the 64-byte group starting at g (a multiple of
// 64): groups never reach past the block, whose size is a multiple of 64.
inline uint64_t GroupBits(const char* block, uint64_t g, uint64_t a, uint64_t e) {
    uint64_t bits = LineFeedBits(block + g);
    if (a > g) bits &= ~uint64_t(0) << (a - g);
    if (e - g < 64) bits &= (uint64_t(1) << (e - g)) - 1;
    return bits;
}

// The k-th line feed (k >= 1) of block bytes [a, e), counted from a: answers the offset just
// after it, or e when there are fewer, with *passed the number found (k when found).
uint64_t FindForward(const char* block, uint64_t a, uint64_t e, uint64_t k, uint64_t* passed) {
    uint64_t seen = 0;
    for (uint64_t g = a & ~uint64_t(63); g < e; g += 64) {
        uint64_t bits = GroupBits(block, g, a, e);
        uint64_t c = BitCount(bits);
        if (seen + c >= k) {
            for (uint64_t r = k - seen; r > 1; --r)
                bits &= bits - 1;
            *passed = k;
            return g + uint64_t(__builtin_ctzll(bits)) + 1;
        }
        seen += c;
    }
    *passed = seen;
    return e;
}

// As FindForward, counting from e backwards: the offset just after the k-th line feed from the
// end of [a, e), or a when there are fewer.
uint64_t FindBackward(const char* block, uint64_t a, uint64_t e, uint64_t k, uint64_t* passed) {
    uint64_t seen = 0;
    if (a < e) {
        const uint64_t first = a & ~uint64_t(63);
        for (uint64_t g = (e - 1) & ~uint64_t(63);; g -= 64) {
            uint64_t bits = GroupBits(block, g, a, e);
            uint64_t c = BitCount(bits);
            if (seen + c >= k) {
                for (uint64_t r = k - seen; r > 1; --r)
                    bits &= ~(uint64_t(1) << (63 - __builtin_clzll(bits)));
                *passed = k;
                return g + uint64_t(63 - __builtin_clzll(bits)) + 1;
            }
            seen += c;
            if (g == first) break;
        }
    }
    *passed = seen;
    return a;
}

// A block as the line-feed questions see it: logical bytes [0, front) at the same physical
// places, the rest from backStart to the block's end; pieces[i] counts the line feeds among the
// logical bytes in physical bytes [i, i + 1) * kLineFeedPieceBytes, so gap bytes never count.
struct BlockView {
    uint64_t handle;
    char* bytes;
    uint16_t* pieces;
    uint64_t front;
    uint64_t backStart;
    uint64_t length;

    uint64_t Physical(uint64_t offset) const {
        return offset < front ? offset : offset + (backStart - front);
    }
    uint64_t Logical(uint64_t physical) const {
        return physical <= front ? physical : physical - (backStart - front);
    }
};

// Line feeds among the logical bytes in physical [a, e).
uint64_t CountLogical(const BlockView& v, uint64_t a, uint64_t e) {
    uint64_t sum = 0;
    if (a < v.front) sum += Count(v.bytes + a, std::min(e, v.front) - a);
    uint64_t b = std::max(a, v.backStart);
    if (e > b) sum += Count(v.bytes + b, e - b);
    return sum;
}

// Adds (sign 1) or takes away (sign -1) the line feeds of physical bytes [a, e) to or from
// their pieces: for bytes that just became logical, or are about to leave the logical bytes.
// Answers the line feeds among them.
uint64_t AddToPieces(uint16_t* pieces, const char* block, uint64_t a, uint64_t e, int sign) {
    uint64_t total = 0;
    while (a < e) {
        const uint64_t i = a / kLineFeedPieceBytes;
        const uint64_t end = std::min(e, (i + 1) * kLineFeedPieceBytes);
        const uint64_t c = Count(block + a, end - a);
        pieces[i] = uint16_t(int64_t(pieces[i]) + sign * int64_t(c));
        total += c;
        a = end;
    }
    return total;
}

// AddToPieces over the physical places of logical bytes [start, start + n).
uint64_t AddLogicalToPieces(const BlockView& v, uint64_t start, uint64_t n, int sign) {
    uint64_t total = 0;
    const uint64_t end = start + n;
    if (start < v.front)
        total += AddToPieces(v.pieces, v.bytes, start, std::min(end, v.front), sign);
    if (end > v.front) {
        total += AddToPieces(v.pieces, v.bytes, v.Physical(std::max(start, v.front)),
                             end + (v.backStart - v.front), sign);
    }
    return total;
}

// Moves the line feeds of physical [a, e) of a block (logical bytes there) from its pieces to
// the same pieces of another block that holds a copy of those bytes at the same places. Whole
// pieces move their counts; a piece cut by a or e is counted on whichever side is shorter.
// Answers the line feeds moved.
uint64_t MovePieceCounts(const BlockView& from, uint16_t* to, uint64_t a, uint64_t e) {
    uint64_t total = 0;
    for (uint64_t i = a / kLineFeedPieceBytes; i * kLineFeedPieceBytes < e; ++i) {
        const uint64_t s = i * kLineFeedPieceBytes, t = s + kLineFeedPieceBytes;
        const uint64_t lo = std::max(a, s), hi = std::min(e, t);
        uint64_t c = from.pieces[i];
        if (lo > s || hi < t) {
            // The rest of the piece: [s, lo) and [hi, t), of which only logical bytes count.
            if (hi - lo <= (lo - s) + (t - hi))
                c = CountLogical(from, lo, hi);
            else
                c -= CountLogical(from, s, lo) + CountLogical(from, hi, t);
        }
        from.pieces[i] = uint16_t(from.pieces[i] - c);
        to[i] = uint16_t(to[i] + c);
        total += c;
    }
    return total;
}

// Line feeds among logical bytes [0, offset): whole pieces from their counts, the piece
// holding the offset counted from whichever of its ends is nearer.
uint64_t LineFeedsBeforeOffset(const BlockView& v, uint64_t offset) {
    const uint64_t x = v.Physical(offset);
    const uint64_t i = x / kLineFeedPieceBytes;
    uint64_t sum = 0;
    for (uint64_t j = 0; j < i && j < kPieces; ++j)
        sum += v.pieces[j];
    if (i >= kPieces) return sum;
    const uint64_t a = i * kLineFeedPieceBytes, e = a + kLineFeedPieceBytes;
    if (x - a <= e - x) return sum + CountLogical(v, a, x);
    return sum + v.pieces[i] - CountLogical(v, x, e);
}

constexpr uint64_t kNoneFound = ~uint64_t(0);

// The logical offset just after the k-th line feed among the logical bytes of piece i that lie
// at or after physical from (k >= 1); kNoneFound, with *passed the number found, when there
// are fewer.
uint64_t FindInPiece(const BlockView& v, uint64_t i, uint64_t from, uint64_t k, uint64_t* passed) {
    const uint64_t e = (i + 1) * kLineFeedPieceBytes;
    uint64_t seen = 0;
    if (from < v.front) {
        uint64_t at = FindForward(v.bytes, from, std::min(e, v.front), k, &seen);
        if (seen == k) {
            *passed = k;
            return at;
        }
    }
    uint64_t more = 0;
    uint64_t at = FindForward(v.bytes, std::max(from, v.backStart), e, k - seen, &more);
    *passed = seen + more;
    return *passed == k ? v.Logical(at) : kNoneFound;
}

// The logical offset just after the k-th line feed of the block (1 <= k <= its line feeds).
// The counts lead to the piece; inside it the search starts from the end nearer the answer.
uint64_t SelectLineFeed(const BlockView& v, uint64_t k) {
    uint64_t i = 0;
    while (i + 1 < kPieces && v.pieces[i] < k)
        k -= v.pieces[i++];
    const uint64_t a = i * kLineFeedPieceBytes, e = a + kLineFeedPieceBytes;
    const uint64_t c = v.pieces[i];
    uint64_t passed = 0;
    if (2 * k <= c + 1) return FindInPiece(v, i, a, k, &passed);
    // The (c - k + 1)-th from the piece's end: its back part first, then its front part.
    k = c - k + 1;
    if (e > v.backStart) {
        uint64_t at = FindBackward(v.bytes, std::max(a, v.backStart), e, k, &passed);
        if (passed == k) return v.Logical(at);
        k -= passed;
    }
    uint64_t at = FindBackward(v.bytes, a, std::min(e, v.front), k, &passed);
    return passed == k ? at : v.length;
}

// The logical offset just after the first line feed at or after logical offset, or kNoneFound
// when the block has none there.
uint64_t NextLineFeed(const BlockView& v, uint64_t offset) {
    const uint64_t x = v.Physical(offset);
    uint64_t i = x / kLineFeedPieceBytes;
    if (i >= kPieces) return kNoneFound;
    uint64_t passed = 0;
    uint64_t at = FindInPiece(v, i, x, 1, &passed);
    if (passed == 1) return at;
    while (++i < kPieces) {
        if (v.pieces[i]) return FindInPiece(v, i, i * kLineFeedPieceBytes, 1, &passed);
    }
    return kNoneFound;
}

void ClearPieces(uint64_t handle) {
    std::memset(BlockNotes(handle), 0, kPieces * sizeof(uint16_t));
}

} // namespace

XSTREAM* CreateBlockStream() {
    Ref<XSTREAM> s = Adopt(new (std::nothrow) XSTREAM());
    if (!s) return nullptr;
    s->blocks = CreateSumTree(AllocateBlock, FreeBlock);
    if (!s->blocks) return nullptr;
    return s.release();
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

uint64_t XSTREAM::GetPieceLineFeeds(uint64_t index, uint64_t piece) const {
    if (!lineFeedIndexOn || index >= blocks->GetCount() || piece >= kPieces) return 0;
    return BlockNotes(blocks->GetElement(index))[piece];
}

namespace {

BlockView ViewBlock(SUMTREE* blocks, uint64_t index) {
    const uint64_t h = blocks->GetElement(index);
    const uint64_t nb = blocks->GetValue(index, 0);
    const uint64_t f = nb == kBlockSize ? kBlockSize : blocks->GetElementData(index);
    return BlockView{h, MapBlock(h), BlockNotes(h), f, f + (kBlockSize - nb), nb};
}

} // namespace

// Moves block index's gap to logical offset: the bytes between the old and the new place cross
// the gap, and their line feeds move to the pieces they land in (unless they stay in one
// piece). A full block has no gap; only its front changes.
void XSTREAM::MoveGap(uint64_t index, uint64_t offset) {
    uint64_t f = blocks->GetElementData(index);
    if (f == offset) return;
    uint64_t nb = blocks->GetValue(index, 0);
    if (nb < kBlockSize) {
        uint64_t h = blocks->GetElement(index);
        char* p = MapBlock(h);
        uint64_t backStart = kBlockSize - (nb - f);
        uint64_t from = backStart, to = f, len = offset - f;
        if (offset < f) {
            len = f - offset;
            from = offset;
            to = backStart - len;
        }
        const uint64_t piece = from / kLineFeedPieceBytes;
        const bool recount = lineFeedIndexOn && ((from + len - 1) / kLineFeedPieceBytes != piece ||
                                                 to / kLineFeedPieceBytes != piece ||
                                                 (to + len - 1) / kLineFeedPieceBytes != piece);
        uint16_t* pieces = BlockNotes(h);
        if (recount) AddToPieces(pieces, p, from, from + len, -1);
        std::memmove(p + to, p + from, len);
        if (recount) AddToPieces(pieces, p, to, to + len, 1);
        UnmapBlock(h);
    }
    blocks->SetElementData(index, offset);
}

// Merges block index + 1 into block index when it fits: index keeps its front and its gap, its
// back part moves down and the next block's bytes follow it; the pieces from the new back part
// on are counted again.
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
    if (lineFeedIndexOn) {
        const BlockView v{h0, p0, BlockNotes(h0), f0, newBack, n0 + n1};
        for (uint64_t i = newBack / kLineFeedPieceBytes; i < kPieces; ++i)
            v.pieces[i] =
                uint16_t(CountLogical(v, i * kLineFeedPieceBytes, (i + 1) * kLineFeedPieceBytes));
    }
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

uint64_t XSTREAM::LineFeedsBefore(uint64_t position) {
    if (!lineFeedIndexOn) return 0;
    if (position >= GetLength()) return blocks->GetTotal(1);
    uint64_t b = 0, o = 0;
    blocks->FindBySum(0, position, &b, &o, nullptr);
    const BlockView v = ViewBlock(blocks, b);
    const uint64_t before = LineFeedsBeforeOffset(v, o);
    UnmapBlock(v.handle);
    return blocks->GetSumBefore(b, 1) + before;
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
    const BlockView v = ViewBlock(blocks, b);
    const uint64_t before = LineFeedsBeforeOffset(v, o);
    *firstLine = blocks->GetSumBefore(b, 1) + before;
    if (o + n <= v.length) {
        *count =
            (o + n == v.length ? blocks->GetValue(b, 1) : LineFeedsBeforeOffset(v, o + n)) - before;
    } else {
        *count = LineFeedsBefore(position + n) - *firstLine;
    }
    UnmapBlock(v.handle);
}

namespace {

// Copies n bytes to offset at of block h and answers the line feeds among them (counted into
// the block's pieces when counting).
inline uint64_t CopyIntoBlock(uint64_t h, uint64_t at, const char* src, uint64_t n, bool counting) {
    char* p = MapBlock(h);
    std::memcpy(p + at, src, n);
    const uint64_t lf = counting ? AddToPieces(BlockNotes(h), p, at, at + n, 1) : 0;
    UnmapBlock(h);
    return lf;
}

// Split b at o: the smaller of its two parts is copied, so b holds the front part and the
// last new block the back part at its end. The copy keeps its physical places, so its line
// feeds leave the old block's pieces for the same pieces of the new one. Answers the back
// part's length; *lfFront and *lfBack get the line feeds of the two parts.
uint64_t SplitBlock(SUMTREE* blocks, uint64_t b, uint64_t last, uint64_t o, uint64_t nb,
                    bool counting, uint64_t* lfFront, uint64_t* lfBack) {
    const uint64_t backLen = nb - o;
    const uint64_t oldLines = blocks->GetValue(b, 1);
    const uint64_t hb = blocks->GetElement(b), hl = blocks->GetElement(last);
    const uint64_t copyStart = o < backLen ? 0 : kBlockSize - backLen;
    const uint64_t copyEnd = o < backLen ? o : kBlockSize;
    if (o < backLen) {
        // The block that gets the copy takes the front part's place.
        blocks->SetElement(b, hl);
        blocks->SetElement(last, hb);
    }
    char* from = MapBlock(hb);
    char* to = MapBlock(hl);
    std::memcpy(to + copyStart, from + copyStart, copyEnd - copyStart);
    *lfBack = 0;
    if (counting) {
        const BlockView kept{hb, from, BlockNotes(hb), o, kBlockSize - backLen, nb};
        const uint64_t lf = MovePieceCounts(kept, BlockNotes(hl), copyStart, copyEnd);
        *lfBack = o < backLen ? oldLines - lf : lf;
    }
    *lfFront = oldLines - *lfBack;
    UnmapBlock(hl);
    UnmapBlock(hb);
    return backLen;
}

// q whole blocks from firstNew on, written straight from src; answers their line feeds.
uint64_t WriteWholeBlocks(SUMTREE* blocks, uint64_t firstNew, const char* src, uint64_t q,
                          bool counting) {
    uint64_t lineFeeds = 0;
    for (uint64_t i = 0; i < q; ++i) {
        const char* piece = src + i * kBlockSize;
        uint64_t idx = firstNew + i;
        uint64_t h = blocks->GetElement(idx);
        WriteBlock(h, piece);
        uint64_t lf = 0;
        if (counting) {
            lf = AddToPieces(BlockNotes(h), MapBlock(h), 0, kBlockSize, 1);
            UnmapBlock(h);
        }
        lineFeeds += lf;
        uint64_t values[2] = {kBlockSize, lf};
        blocks->SetValues(idx, values);
        blocks->SetElementData(idx, kBlockSize);
    }
    return lineFeeds;
}

// The last r bytes of the data go into the last block's front when they fit beside its back
// part (backLen bytes, lfBack line feeds), else into the block before it; answers the line
// feeds written.
uint64_t WriteTail(SUMTREE* blocks, uint64_t last, const char* tail, uint64_t r, uint64_t backLen,
                   uint64_t lfBack, bool counting) {
    uint64_t lineFeeds = 0;
    uint64_t inLast = 0, lfInLast = 0;
    if (r > 0 && r <= kBlockSize - backLen) {
        inLast = r;
    } else if (r > 0) {
        const uint64_t idx = last - 1;
        const uint64_t lfTail = CopyIntoBlock(blocks->GetElement(idx), 0, tail, r, counting);
        lineFeeds += lfTail;
        uint64_t values[2] = {r, lfTail};
        blocks->SetValues(idx, values);
        blocks->SetElementData(idx, r);
    }
    if (inLast) {
        lfInLast = CopyIntoBlock(blocks->GetElement(last), 0, tail, inLast, counting);
        lineFeeds += lfInLast;
    }
    uint64_t values[2] = {backLen + inLast, lfBack + lfInLast};
    blocks->SetValues(last, values);
    blocks->SetElementData(last, inLast);
    return lineFeeds;
}

} // namespace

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
            const uint64_t lf = CopyIntoBlock(blocks->GetElement(b), o, src, n, counting);
            int64_t deltas[2] = {int64_t(n), int64_t(lf)};
            blocks->AddToValues(b, deltas);
            blocks->SetElementData(b, o + n);
            lastEdited = b;
            if (monitor) monitor->Inserted(position, n, firstLine, lf);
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
    if (counting) {
        for (uint64_t i = firstNew; i <= last; ++i)
            ClearPieces(blocks->GetElement(i));
    }
    uint64_t lineFeeds = 0;

    // Split b, then fill b up from the data.
    uint64_t backLen = 0, lfBack = 0, used = 0;
    if (!empty && o != kBlockSize) {
        uint64_t lfFront = 0;
        backLen = SplitBlock(blocks, b, last, o, nb, counting, &lfFront, &lfBack);
        used = std::min(n, kBlockSize - o);
        const uint64_t lfUsed = CopyIntoBlock(blocks->GetElement(b), o, src, used, counting);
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
    lineFeeds += WriteWholeBlocks(blocks, firstNew, src + used, q, counting);
    if (backLen > 0 || r > 0)
        lineFeeds += WriteTail(blocks, last, src + (n - r), r, backLen, lfBack, counting);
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
        // The deleted bytes join the gap: their line feeds leave their pieces.
        uint64_t lf = 0;
        if (lineFeedIndexOn) {
            const BlockView v = ViewBlock(blocks, b);
            lf = AddLogicalToPieces(v, o, c, -1);
            UnmapBlock(v.handle);
        }
        int64_t deltas[2] = {-int64_t(c), -int64_t(lf)};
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
            if (got > 0 && counting)
                lineFeeds = AddToPieces(BlockNotes(h), p, lastBytes, lastBytes + got, 1);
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
            if (got > 0 && counting) {
                ClearPieces(spare);
                lineFeeds = AddToPieces(BlockNotes(spare), p, 0, got, 1);
            }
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
            spare = PlaceNewBlock(count, spare, got, lineFeeds);
        }
        if (monitor)
            monitor->Inserted(position, got, counting ? blocks->GetTotal(1) - lineFeeds : 0,
                              lineFeeds);
    }
    if (spare) FreeBlock(spare);
    return ok;
}

uint64_t XSTREAM::PlaceNewBlock(uint64_t index, uint64_t handle, uint64_t bytes,
                                uint64_t lineFeeds) {
    const uint64_t made = blocks->GetElement(index);
    blocks->SetElement(index, handle);
    uint64_t values[2] = {bytes, lineFeeds};
    blocks->SetValues(index, values);
    blocks->SetElementData(index, bytes);
    lastEdited = index;
    return made;
}

uint64_t CountBlockLineFeeds(uint64_t handle, uint64_t bytes) {
    char* p = MapBlock(handle);
    uint16_t* pieces = BlockNotes(handle);
    if (!p || !pieces) return 0;
    std::memset(pieces, 0, kPieces * sizeof(uint16_t));
    const uint64_t total = AddToPieces(pieces, p, 0, std::min(bytes, kBlockSize), 1);
    UnmapBlock(handle);
    return total;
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
    if (counting) {
        const uint16_t* pieces = BlockNotes(*handle);
        uint64_t sum = 0;
        for (uint64_t i = 0; i < kPieces; ++i)
            sum += pieces[i];
        if (sum != lineFeeds) lineFeeds = CountBlockLineFeeds(*handle, bytes);
    }
    // The tree made a block of its own for the new element: it goes to the caller instead.
    *handle = PlaceNewBlock(count, *handle, bytes, lineFeeds);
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
    const BlockView v = ViewBlock(blocks, b);
    const uint64_t stop = SelectLineFeed(v, j + 1);
    UnmapBlock(v.handle);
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
    const BlockView v = ViewBlock(blocks, b);
    const uint64_t line = blocks->GetSumBefore(b, 1) + LineFeedsBeforeOffset(v, o);
    const uint64_t stop = lineEndOut ? NextLineFeed(v, o) : 0;
    UnmapBlock(v.handle);
    if (lineEndOut) {
        *lineEndOut =
            stop != kNoneFound ? blocks->GetSumBefore(b, 0) + stop - 1 : GetLineFeedOffset(line);
    }
    return line;
}

} // namespace varn
