// UTF-8 decoding and validation, and the lookups in the generated Unicode tables
// (unicode_tables.inc, made by tools/unicode_tables.py from the Unicode Character Database).
#include "base/unicode.h"

#include <cstring>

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
bool SecondByteFits(unsigned char lead, unsigned char b) {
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

bool IsContinuation(unsigned char b) {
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
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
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
        char32_t ch;
        size_t got = DecodeUtf8(p + i, n - i, &ch);
        if (got == 0) {
            edges.valid = false;
            return edges;
        }
        i += got;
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
