// The code-page tables: code page 437's upper half and its pictures for the control bytes,
// Windows-1252's 0x80-0x9F, and the conversions between bytes, characters and UTF-8.
#include "platform/codepage.h"

namespace varn {

namespace {

constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

// The pictures an OEM font shows for the control bytes 0-31 (0 is a blank).
constexpr char16_t kOemControls[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18
};
constexpr char16_t kOemHouse = 0x2302; // byte 127

// Windows-1252 0x80-0x9F; 0 marks the five positions it leaves undefined.
constexpr char16_t kAnsiC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98
};

// Whether the byte has a character of its own in the code page (not a control position).
bool HasGlyph(CodePage codePage, uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte >= 0x80 && byte < 0xA0) {
        if (codePage == CodePage::Latin1) return false;
        if (codePage == CodePage::Ansi1252) return kAnsiC1[byte - 0x80] != 0;
    }
    return true;
}

size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void PutUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
    } else {
        out[0] = char(0xF0 | (c >> 18));
        out[1] = char(0x80 | ((c >> 12) & 0x3F));
        out[2] = char(0x80 | ((c >> 6) & 0x3F));
        out[3] = char(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at text[*at]; answers it and advances, or answers -1 and advances
// by one byte for a malformed sequence (overlong forms and surrogates included).
long DecodeUtf8(const unsigned char* text, size_t length, size_t* at) {
    unsigned char b = text[*at];
    size_t need = b < 0x80             ? 0
                  : (b & 0xE0) == 0xC0 ? 1
                  : (b & 0xF0) == 0xE0 ? 2
                  : (b & 0xF8) == 0xF0 ? 3
                                       : 4;
    if (need == 0) {
        ++*at;
        return b;
    }
    if (need == 4 || *at + need >= length) {
        ++*at;
        return -1;
    }
    char32_t c = b & (0x3F >> need);
    for (size_t i = 1; i <= need; ++i) {
        unsigned char n = text[*at + i];
        if ((n & 0xC0) != 0x80) {
            ++*at;
            return -1;
        }
        c = (c << 6) | (n & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++*at;
        return -1;
    }
    *at += need + 1;
    return long(c);
}

} // namespace

char32_t TextChar(CodePage codePage, uint8_t byte) {
    if (byte < 0x80) return byte;
    if (codePage == CodePage::Oem437) return kOemHigh[byte - 0x80];
    if (codePage == CodePage::Ansi1252 && byte < 0xA0 && kAnsiC1[byte - 0x80])
        return kAnsiC1[byte - 0x80];
    return byte;
}

char32_t DisplayChar(CodePage codePage, uint8_t byte) {
    if (HasGlyph(codePage, byte)) return TextChar(codePage, byte);
    if (byte < 0x20) return kOemControls[byte];
    if (byte == 0x7F) return kOemHouse;
    return 0xFFFD;
}

int UnicodeToByte(CodePage codePage, char32_t ch) {
    if (ch < 0x80) return int(ch);
    if (codePage != CodePage::Oem437 && ch <= 0xFF) {
        // 1252's own characters in 0x80-0x9F stand where Latin-1 has controls; those C1
        // controls map back only to the five undefined positions.
        if (codePage == CodePage::Ansi1252 && ch < 0xA0 && kAnsiC1[ch - 0x80]) return -1;
        return int(ch);
    }
    for (int i = 0; i < 128; ++i) {
        if (codePage == CodePage::Oem437 && kOemHigh[i] == ch) return 0x80 + i;
        if (codePage == CodePage::Ansi1252 && i < 32 && kAnsiC1[i] == ch) return 0x80 + i;
    }
    return -1;
}

size_t BytesToUtf8(CodePage codePage, const uint8_t* bytes, size_t count, char* out,
                   size_t outSize) {
    size_t need = 0;
    size_t written = 0;
    bool full = outSize == 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t c = TextChar(codePage, bytes[i]);
        size_t n = Utf8Length(c);
        // A character that does not fit whole is not begun, so the text stays valid UTF-8.
        if (!full && written + n < outSize) {
            PutUtf8(c, out + written);
            written += n;
        } else {
            full = true;
        }
        need += n;
    }
    if (outSize) out[written] = '\0';
    return need;
}

size_t Utf8ToBytes(CodePage codePage, const char* utf8, size_t length, uint8_t* out, size_t outSize,
                   int replacement) {
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    size_t need = 0;
    size_t at = 0;
    while (at < length) {
        long c = DecodeUtf8(text, length, &at);
        int byte = c < 0 ? -1 : UnicodeToByte(codePage, char32_t(c));
        if (byte < 0) byte = replacement;
        if (byte < 0) continue;
        if (need < outSize) out[need] = uint8_t(byte);
        ++need;
    }
    return need;
}

} // namespace varn
