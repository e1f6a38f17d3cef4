// The single-byte code pages the cells are drawn in and typed characters map back through:
// 437 for the OEM character set, Windows-1252 for the ANSI set, ISO-8859-1 for any other.
// Pure tables, no window system: painting, key translation and the clipboard's UTF-8 text
// all use them, and so may the editor's own code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

enum class CodePage : uint8_t {
    Oem437,   // character set 255
    Ansi1252, // character set 0
    Latin1,   // any other character set
};

// The code page of a font's character set.
constexpr CodePage CodePageForCharSet(uint8_t charSet) {
    return charSet == 255 ? CodePage::Oem437 : charSet == 0 ? CodePage::Ansi1252 : CodePage::Latin1;
}

// The character a byte stands for in text (clipboard, dialogs): bytes below 32 and 127 are the
// control characters themselves, so line ends and tabs survive; every byte has a distinct
// character (the positions 1252 leaves undefined give the C1 control of the same number), so
// text converts back to the same bytes.
char32_t TextChar(CodePage codePage, uint8_t byte);

// The character a cell shows for a byte: as TextChar, except that the control bytes (0 to 31,
// 127, and 128 to 159 where the code page has no character) show a visible picture - the OEM
// glyphs (smileys, arrows, the house for 127) for 1 to 31 and 127, a blank for 0, and U+FFFD for
// the C1 positions.
char32_t DisplayChar(CodePage codePage, uint8_t byte);

// The byte for a character (the inverse of TextChar), or -1 when the code page has none.
int UnicodeToByte(CodePage codePage, char32_t ch);

// Converts bytes to UTF-8 through TextChar. Writes at most outSize - 1 bytes and a terminator
// (when outSize > 0) and answers the length the whole text needs (without terminator), so a
// first call with outSize 0 measures.
size_t BytesToUtf8(CodePage codePage, const uint8_t* bytes, size_t count, char* out,
                   size_t outSize);

// Converts UTF-8 to bytes through UnicodeToByte. A character the code page cannot represent,
// and each byte of a malformed sequence, becomes replacement (give -1 to drop them). Writes at
// most outSize bytes (no terminator) and answers the count the whole text needs.
size_t Utf8ToBytes(CodePage codePage, const char* utf8, size_t length, uint8_t* out, size_t outSize,
                   int replacement);

} // namespace varn
