// UTF-8 decoding and validation, and the lookups in the generated Unicode tables
// (unicode_tables.inc, made by tools/unicode_tables.py from the Unicode Character Database).
#include "base/unicode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
size_t ScanChunks(const unsigned char* p, size_t n, size_t i) {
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

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Cp437:
        return "CP437";
    case TextEncoding::Cp1252:
        return "CP1252";
    case TextEncoding::Latin1:
        return "Latin-1";
    case TextEncoding::FontCodePage:
        break;
    }
    return "code page";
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
#if defined(__SSE2__)
    i = ScanChunks(p, n, i);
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
    return edges;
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
