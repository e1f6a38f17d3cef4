// UTF-8 decoding and validation, and the lookups in the generated Unicode tables
// (unicode_tables.inc, made by tools/unicode_tables.py from the Unicode Character Database).
#include "base/unicode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VARN_UTF8_AVX2 1
#endif

namespace varn {

namespace {

struct WidthRange {
    char32_t first, last;
    int width;
};
struct CodeRange {
    char32_t first, last;
};
struct FoldPair {
    char32_t from, to;
};

#include "base/unicode_tables.inc"

template <typename Range, size_t N> const Range* FindRange(const Range (&table)[N], char32_t ch) {
    size_t low = 0, high = N;
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (table[mid].last < ch)
            low = mid + 1;
        else if (table[mid].first > ch)
            high = mid;
        else
            return &table[mid];
    }
    return nullptr;
}

// The range the second byte of a sequence must fall in, by its lead byte: narrower than
// 80..BF where the short forms (overlong), the surrogates or values past U+10FFFF would lie.
inline bool SecondByteFits(unsigned char lead, unsigned char b) {
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

inline bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Whether the k bytes at p (fewer than the lead announces) can begin a valid sequence.
bool IsValidPrefix(const unsigned char* p, size_t k) {
    if (k == 0 || p[0] < 0xC2 || p[0] > 0xF4) return false;
    if (k >= 2 && !SecondByteFits(p[0], p[1])) return false;
    for (size_t i = 2; i < k; ++i)
        if (!IsContinuation(p[i])) return false;
    return true;
}

bool IsLower(const char* a, const char* lowered) {
    for (; *a && *lowered; ++a, ++lowered) {
        char c = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        if (c != *lowered) return false;
    }
    return *a == 0 && *lowered == 0;
}

#if defined(__SSE2__)
// Validates 64-byte chunks from i on with bit masks, one bit a byte: the continuation bytes
// must be exactly those the lead bytes announce, and the rare leads that limit their second
// byte or are never valid (C0, C1, E0, ED, F0 to FF) are looked at one by one. A sequence may
// run on into the next chunk (the carried mask). Answers the index where the scalar loop goes
// on: at the start of a sequence the last chunk left unfinished, or at the first chunk that is
// wrong (which the scalar loop then finds and reports). So a text with a character outside
// ASCII every few words is checked at memory speed.
// *sawHigh becomes true when a chunk holds a byte above 0x7F.
size_t ScanChunks(const unsigned char* p, size_t n, size_t i, bool* sawHigh) {
    uint64_t carry = 0;
    size_t chunk = i;
    // Where the scalar loop goes on from chunk: the lead of a sequence the chunk before left
    // open, so that it is judged whole.
    auto resume = [&]() {
        if (carry == 0) return chunk;
        size_t at = chunk;
        while (at > i && IsContinuation(p[at - 1]))
            --at;
        return at > i ? at - 1 : i;
    };
    auto mask = [](__m128i v) { return uint64_t(uint32_t(_mm_movemask_epi8(v))); };
    while (chunk + 64 <= n) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + chunk);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                         _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
        if (carry == 0 && _mm_movemask_epi8(any) == 0) {
            chunk += 64;
            continue;
        }
        *sawHigh = true;
        uint64_t high = 0, bit6 = 0, bit5 = 0, bit4 = 0, rare = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + chunk + 16 * k));
            const uint64_t h = mask(v);
            const int shift = 16 * k;
            high |= h << shift;
            // Shifting each 16-bit lane brings the lower bits of every byte to its top bit.
            bit6 |= mask(_mm_slli_epi16(v, 1)) << shift;
            bit5 |= mask(_mm_slli_epi16(v, 2)) << shift;
            bit4 |= mask(_mm_slli_epi16(v, 3)) << shift;
            const __m128i c0c1 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xFE))),
                                                _mm_set1_epi8(char(0xC0)));
            const __m128i e0ed = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0))),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED))));
            rare |= mask(_mm_or_si128(c0c1, e0ed)) << shift;
        }
        const uint64_t cont = high & ~bit6;
        const uint64_t lead = high & bit6;
        const uint64_t lead2 = lead & ~bit5;
        const uint64_t lead3 = lead & bit5 & ~bit4;
        const uint64_t lead4 = lead & bit5 & bit4; // F0 to FF: rare, and checked below
        const uint64_t expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) |
                                  (lead4 << 2) | (lead4 << 3) | carry;
        if (expected != cont) return resume();
        for (uint64_t r = rare | lead4; r; r &= r - 1) {
            const size_t at = chunk + size_t(__builtin_ctzll(r));
            const unsigned char b = p[at];
            if (b < 0xC2 || b > 0xF4) return resume();
            if (at + 1 < n && !SecondByteFits(b, p[at + 1])) return resume();
        }
        carry = (lead2 >> 63) | (lead3 >> 62) | (lead3 >> 63) | (lead4 >> 61) | (lead4 >> 62) |
                (lead4 >> 63);
        chunk += 64;
    }
    return resume();
}
#endif

#if defined(VARN_UTF8_AVX2)
// Validates 64 bytes a step from i on with 32-byte vectors, by the method of looking up the
// high and low halves of each byte and of the byte before it in 16-entry tables: each entry
// holds the kinds of error a pair of bytes may show, and a pair is wrong where the three
// lookups share a bit. Continuation bytes that the lead two or three bytes back announces are
// counted apart. Text with a character outside ASCII every few words goes twice as fast as
// through the mask scan above. Steps that are all ASCII, after one that
// was, are skipped. Answers where the scalar loop goes on: at the start of a sequence the last
// step left unfinished, or, at the first step with an error, at the start of the sequence that
// runs into it (the scalar loop then finds and reports the error).
// *sawHigh becomes true when a step holds a byte above 0x7F.
constexpr uint8_t kTooShort = 1 << 0;  // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;   // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2; // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;  // F4 90..BF, or F5..FF
constexpr uint8_t kSurrogate = 1 << 4; // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5; // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6; // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;  // a continuation after a continuation (counted apart)
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i
Table16(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint8_t a6,
        uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13,
        uint8_t a14, uint8_t a15) {
    return _mm256_setr_epi8(char(a0), char(a1), char(a2), char(a3), char(a4), char(a5), char(a6),
                            char(a7), char(a8), char(a9), char(a10), char(a11), char(a12),
                            char(a13), char(a14), char(a15), char(a0), char(a1), char(a2), char(a3),
                            char(a4), char(a5), char(a6), char(a7), char(a8), char(a9), char(a10),
                            char(a11), char(a12), char(a13), char(a14), char(a15));
}

struct Avx2Tables {
    __m256i high1, low1, high2;
};

// The errors of the 32 bytes of input against the 32 before them (prev).
__attribute__((target("avx2"))) inline __m256i Avx2Errors(__m256i input, __m256i prev,
                                                          const Avx2Tables& t) {
    const __m256i low = _mm256_set1_epi8(0x0F);
    // The byte before each: prev's high half joined with input, shifted by one to three.
    const __m256i joined = _mm256_permute2x128_si256(prev, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, joined, 13);
    const __m256i b1high =
        _mm256_shuffle_epi8(t.high1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low));
    const __m256i b1low = _mm256_shuffle_epi8(t.low1, _mm256_and_si256(prev1, low));
    const __m256i b2high =
        _mm256_shuffle_epi8(t.high2, _mm256_and_si256(_mm256_srli_epi16(input, 4), low));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(b1high, b1low), b2high);
    // Bytes that must be a third or fourth byte: two after E0..FF, three after F0..FF. Their
    // top bit must match the kTwoConts bit of the pair lookup exactly.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(must23, special);
}

// Where the scalar loop must go on so that it judges the sequence that runs into at whole: the
// last lead in the three bytes before at, when only continuation bytes follow it.
size_t SequenceStart(const unsigned char* p, size_t from, size_t at) {
    for (size_t k = 1; k <= 3 && at >= from + k; ++k) {
        const unsigned char b = p[at - k];
        if (b >= 0xC0) return at - k;
        if (b < 0x80) return at;
    }
    return at;
}

__attribute__((target("avx2"))) size_t ScanChunksAvx2(const unsigned char* p, size_t n, size_t i,
                                                      bool* sawHigh) {
    const Avx2Tables t = {
        Table16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                kTooShort | kOverlong3 | kSurrogate,
                kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
        Table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000,
                kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000),
        Table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                kTooShort,
                kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
                kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
                kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort,
                kTooShort, kTooShort)};
    // p[i] begins a sequence: what comes before it counts as ASCII.
    __m256i prev = _mm256_setzero_si256();
    bool prevAscii = true;
    size_t step = i;
    while (step + 64 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + step));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + step + 32));
        const bool ascii = _mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0;
        if (!ascii) *sawHigh = true;
        if (!(ascii && prevAscii)) {
            const __m256i errors = _mm256_or_si256(Avx2Errors(a, prev, t), Avx2Errors(b, a, t));
            if (!_mm256_testz_si256(errors, errors)) return SequenceStart(p, i, step);
        }
        prevAscii = ascii;
        prev = b;
        step += 64;
    }
    return SequenceStart(p, i, step);
}

// Static initialisers may run before the library's own reading of the processor's features.
bool DetectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool avx2Usable = DetectAvx2();
bool avx2Chosen = avx2Usable;
#endif

} // namespace

bool ParseEncodingSetting(const char* text, EncodingSetting* out) {
    struct Name {
        const char* name;
        EncodingSetting value;
    };
    static const Name kNames[] = {
        {"auto", EncodingSetting::Auto},           {"utf-8", EncodingSetting::Utf8},
        {"utf8", EncodingSetting::Utf8},           {"cp437", EncodingSetting::Cp437},
        {"437", EncodingSetting::Cp437},           {"oem", EncodingSetting::Cp437},
        {"cp1252", EncodingSetting::Cp1252},       {"1252", EncodingSetting::Cp1252},
        {"windows-1252", EncodingSetting::Cp1252}, {"ansi", EncodingSetting::Cp1252},
        {"latin1", EncodingSetting::Latin1},       {"latin-1", EncodingSetting::Latin1},
        {"iso-8859-1", EncodingSetting::Latin1},
    };
    if (!text) return false;
    for (const Name& n : kNames) {
        if (IsLower(text, n.name)) {
            if (out) *out = n.value;
            return true;
        }
    }
    return false;
}

size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t* ch) {
    if (n == 0) return 0;
    unsigned char b = p[0];
    if (b < 0x80) {
        *ch = b;
        return 1;
    }
    size_t length = Utf8LeadLength(b);
    if (length == 1 || n < length || !SecondByteFits(b, p[1])) return 0;
    char32_t c = b & (0x7F >> length);
    c = (c << 6) | (p[1] & 0x3F);
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(p[i])) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    *ch = c;
    return length;
}

size_t EncodeUtf8(char32_t ch, char* out) {
    if (ch < 0x80) {
        out[0] = char(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = char(0xC0 | (ch >> 6));
        out[1] = char(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch >= 0xD800 && ch <= 0xDFFF) return 0;
    if (ch < 0x10000) {
        out[0] = char(0xE0 | (ch >> 12));
        out[1] = char(0x80 | ((ch >> 6) & 0x3F));
        out[2] = char(0x80 | (ch & 0x3F));
        return 3;
    }
    if (ch > 0x10FFFF) return 0;
    out[0] = char(0xF0 | (ch >> 18));
    out[1] = char(0x80 | ((ch >> 12) & 0x3F));
    out[2] = char(0x80 | ((ch >> 6) & 0x3F));
    out[3] = char(0x80 | (ch & 0x3F));
    return 4;
}

int CellWidth(char32_t ch) {
    // Everything below the first combining mark is one cell: the common case costs a compare.
    if (ch < 0x300) return 1;
    const WidthRange* r = FindRange(kWidthRanges, ch);
    return r ? r->width : 1;
}

bool IsWordCodePoint(char32_t ch) {
    if (ch < 0x80)
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_';
    return FindRange(kWordRanges, ch) != nullptr;
}

char32_t FoldCase(char32_t ch) {
    if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
    size_t low = 0, high = sizeof kFoldPairs / sizeof kFoldPairs[0];
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (kFoldPairs[mid].from < ch)
            low = mid + 1;
        else if (kFoldPairs[mid].from > ch)
            high = mid;
        else
            return kFoldPairs[mid].to;
    }
    return ch;
}

Utf8Edges ScanUtf8(const unsigned char* p, size_t n) {
    Utf8Edges edges;
    size_t i = 0;
    while (i < n && IsContinuation(p[i])) {
        if (i == 3) {
            edges.valid = false;
            return edges;
        }
        edges.head[i] = p[i];
        ++i;
    }
    edges.headLength = uint8_t(i);
    edges.allHead = i == n;
    // Whether a byte above 0x7F was seen; the vector scans say so of the steps they judge.
    bool high = i != 0;
#if defined(VARN_UTF8_AVX2)
    if (avx2Chosen)
        i = ScanChunksAvx2(p, n, i, &high);
    else
        i = ScanChunks(p, n, i, &high);
#elif defined(__SSE2__)
    i = ScanChunks(p, n, i, &high);
#endif
    while (i < n) {
        // Eight bytes at a time while they are all ASCII: most text is, and this keeps the
        // check as cheap as the line-feed count beside it.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080u) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        // The common forms checked in place: a text with a character outside ASCII every few
        // words must not cost a call per character.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && IsContinuation(p[i + 1])) {
            i += 2;
            continue;
        }
        if (b >= 0xE0 && b <= 0xEF && i + 2 < n && SecondByteFits(b, p[i + 1]) &&
            IsContinuation(p[i + 2])) {
            i += 3;
            continue;
        }
        if (b >= 0xF0 && b <= 0xF4 && i + 3 < n && SecondByteFits(b, p[i + 1]) &&
            IsContinuation(p[i + 2]) && IsContinuation(p[i + 3])) {
            i += 4;
            continue;
        }
        size_t length = Utf8LeadLength(b);
        if (length > 1 && n - i < length) {
            if (!IsValidPrefix(p + i, n - i)) {
                edges.valid = false;
                return edges;
            }
            edges.tailLength = uint8_t(n - i);
            std::memcpy(edges.tail, p + i, n - i);
            return edges;
        }
        // Anything else here is no character.
        edges.valid = false;
        return edges;
    }
    edges.ascii = !high;
    return edges;
}

bool IsAscii(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t words[4];
        std::memcpy(words, p + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) return false;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

bool UseWideUtf8ScanForTesting(bool wide) {
#if defined(VARN_UTF8_AVX2)
    avx2Chosen = wide && avx2Usable;
    return avx2Chosen == wide;
#else
    return !wide;
#endif
}

void Utf8Check::Add(const Utf8Edges& edges) {
    if (!valid) return;
    if (!edges.valid) {
        valid = false;
        return;
    }
    if (pendingLength == 0) {
        if (edges.headLength != 0) valid = false;
        pendingLength = edges.tailLength;
        std::memcpy(pending, edges.tail, edges.tailLength);
        return;
    }
    unsigned char joined[7];
    std::memcpy(joined, pending, pendingLength);
    std::memcpy(joined + pendingLength, edges.head, edges.headLength);
    size_t have = pendingLength + edges.headLength;
    size_t need = Utf8LeadLength(pending[0]);
    if (have < need && edges.allHead) {
        // A piece of fewer bytes than the sequence still lacks: it goes on in the next one.
        if (!IsValidPrefix(joined, have)) valid = false;
        pendingLength = uint8_t(have);
        std::memcpy(pending, joined, have);
        return;
    }
    char32_t ch;
    if (have != need || DecodeUtf8(joined, have, &ch) != need) {
        valid = false;
        return;
    }
    pendingLength = edges.tailLength;
    std::memcpy(pending, edges.tail, edges.tailLength);
}

} // namespace varn
