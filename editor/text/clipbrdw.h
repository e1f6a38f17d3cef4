// Clipboard texts: a run of bytes plus its kind (stream, lines, column block) and column
// width, exchanged with the platform clipboard as plain text beside the private record
// "DAD::TEXTINFO1". Owns one text block at a time; the copy, cut and paste operations of the
// text stream and the command handlers create and read these objects.
#pragma once

#include <cstdint>

#include "base/unicode.h"

namespace varn {

class STREAM;

// Clip kinds, the numbers of the selection kinds; 0 (or a text without the private record)
// is read as a stream.
constexpr uint32_t kClipStream = 1;
constexpr uint32_t kClipLines = 3;
constexpr uint32_t kClipColumn = 4;

// Bytes move in pieces of at most this many, with a cancel test and progress between them.
constexpr uint64_t kClipPiece = 131072;
// The private format's name and the size of its block: the size, the kind and the width as
// 32-bit numbers, then one byte for the encoding of the bytes (a TextEncoding; 0, the font's
// code page, for a record without it).
constexpr uint64_t kClipInfoEncodingByte = 12;
inline constexpr const char* kClipInfoFormatName = "DAD::TEXTINFO1";
constexpr uint64_t kClipInfoSize = 16;

class CLIP {
  public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    // size - added: the whole size of an opened clipboard; 0 for a new text until committed;
    // for a reopened text the size it had before (where the appended bytes go).
    virtual uint64_t GetSize() = 0;
    virtual uint32_t GetKind() = 0;
    virtual uint32_t GetWidth() = 0;
    // Copies count text bytes from offset; a range beyond the text is cut at its end.
    virtual void Read(uint64_t offset, void* buffer, uint64_t count) = 0;
    // Inserts count text bytes from offset into stream at position, piece by piece.
    virtual bool ReadIntoStream(uint64_t offset, STREAM* stream, uint64_t position,
                                uint64_t count) = 0;
    // Copies bytes into the text; false (nothing written) for a range beyond the text.
    virtual bool Write(uint64_t offset, const void* bytes, uint64_t count) = 0;
    // Copies count bytes of stream from position into the text at offset, each tab turned
    // into a space when tabsToSpaces is set.
    virtual bool WriteFromStream(uint64_t offset, STREAM* stream, uint64_t position, uint64_t count,
                                 bool tabsToSpaces) = 0;
    virtual bool Fill(uint64_t offset, unsigned char byte, uint64_t count) = 0;
    // Makes room for appending: a block of newSize bytes holding the current text, the new
    // kind and width; the old block stays the clipboard's.
    virtual bool Reopen(uint64_t newSize, uint32_t kind, uint32_t width) = 0;
    // Puts the text and its record on the platform clipboard.
    virtual bool Commit() = 0;
    // Does nothing; answers 0.
    virtual int Close() = 0;
    // The encoding the bytes are in, carried in the record (set before Commit).
    virtual TextEncoding GetEncoding() = 0;
    virtual void SetEncoding(TextEncoding encoding) = 0;

  protected:
    virtual ~CLIP() = default;
};

// The text on the platform clipboard, held open until the last Release; nullptr when the
// clipboard cannot be opened or holds no text.
CLIP* OpenClip();
// A new text of size bytes (at most 4294967295), not yet on the clipboard.
CLIP* CreateClip(uint64_t size, uint32_t kind, uint32_t width);
// Puts length bytes of text on the clipboard as a stream text.
bool PutTextOnClipboard(const char* text, uint64_t length);

} // namespace varn
