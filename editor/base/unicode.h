// Unicode for the editor's text: UTF-8 decoding and encoding, validation of a file's bytes
// piece by piece while they are read, cell widths, word characters and simple case folding
// from tables generated out of the Unicode Character Database at build time, and the encodings
// a document may have. No window system; the loaders, the text stream, search, the clipboard
// and painting all use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// What a document's bytes mean. FontCodePage: one character per byte through the code page of
// the font the view draws in; the others are named by the "Encoding" setting.
enum class TextEncoding : uint8_t { FontCodePage, Utf8, Cp437, Cp1252, Latin1 };

// The "Encoding" setting's value: auto (decided while the file is read), or a fixed encoding.
enum class EncodingSetting : uint8_t { Auto, Utf8, Cp437, Cp1252, Latin1 };

// "auto", "utf-8" (also "utf8"), "cp437" (also "437", "oem"), "cp1252" (also "1252",
// "windows-1252", "ansi"), "latin1" (also "iso-8859-1"); case is ignored. False for anything else.
bool ParseEncodingSetting(const char* text, EncodingSetting* out);

// The valid UTF-8 sequence at p (n bytes there): its length, 1 to 4, with the character in
// *ch; 0 when the bytes do not begin one (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, or a sequence cut short by the end of the n bytes).
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t* ch);
// The length of the sequence a lead byte announces (1 for ASCII and for bytes that lead none).
inline size_t Utf8LeadLength(unsigned char b) {
    return b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
}
// Writes ch's UTF-8 sequence to out (room for 4) and answers its length; 0 for a surrogate or
// a value past U+10FFFF.
size_t EncodeUtf8(char32_t ch, char* out);

// Cells a character takes: 2 for East Asian wide and fullwidth ones, 0 for marks drawn over
// the character before them (and the zero-width joiners), 1 for the rest.
int CellWidth(char32_t ch);
// Letters and digits of every script, marks and connector punctuation.
bool IsWordCodePoint(char32_t ch);
// The simple case folding of ch (ch itself when it has none).
char32_t FoldCase(char32_t ch);

// What validating one piece of a file found, for joining pieces in file order: the
// continuation bytes the piece opens with (the end of a sequence begun in the piece before),
// the unfinished sequence it ends with, and whether everything between is valid UTF-8.
struct Utf8Edges {
    bool valid = true;
    bool allHead = false; // the piece is nothing but continuation bytes (3 at most)
    bool ascii = false;   // every byte of the piece is below 0x80 (false when not known)
    uint8_t headLength = 0;
    uint8_t tailLength = 0;
    unsigned char head[3] = {};
    unsigned char tail[3] = {};
};
Utf8Edges ScanUtf8(const unsigned char* p, size_t n);
// Whether every one of the n bytes at p is below 0x80.
bool IsAscii(const void* p, size_t n);
// Chooses the 32-byte vector scan (where the processor has it) or the narrower one, so that
// tests judge both; false when the choice is not available here.
bool UseWideUtf8ScanForTesting(bool wide);

// Joins the pieces of a file in order; Valid after the last piece says whether the whole file
// is valid UTF-8 (an empty file is).
class Utf8Check {
  public:
    void Add(const Utf8Edges& edges);
    // Scans and adds in one step, for a reader that has the bytes at hand.
    void AddBytes(const void* p, size_t n) {
        if (valid) Add(ScanUtf8(static_cast<const unsigned char*>(p), n));
    }
    bool Valid() const { return valid && pendingLength == 0; }

  private:
    bool valid = true;
    uint8_t pendingLength = 0;
    unsigned char pending[3] = {};
};

} // namespace varn
