// WINCLIP: one clipboard text over a movable block of the platform clipboard, with its kind
// and width carried in the private record "DAD::TEXTINFO1". Moves bytes in pieces with
// progress and cancel; made and used by the text stream's copy, cut and paste operations.
#include "text/clipbrdw.h"

#include <cstring>
#include <new>

#include "base/ref.h"
#include "base/reporter.h"
#include "platform/clipboard.h"
#include "storage/stream.h"
#include "text/textstream.h"

namespace varn {

namespace {

constexpr uint64_t kMaxClipSize = 0xFFFFFFFFu;

uint32_t infoFormat = 0;
PLATFORMCLIPBOARD* infoFormatPlatform = nullptr;

// The private format's number, registered once per process (again only when the window system
// installs its own clipboard); 0 when it cannot be had.
uint32_t InfoFormat(PLATFORMCLIPBOARD* platform) {
    if (infoFormat == 0 || infoFormatPlatform != platform) {
        infoFormat = platform->RegisterFormat(kClipInfoFormatName);
        infoFormatPlatform = platform;
    }
    return infoFormat;
}

void PutUint32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetUint32(const unsigned char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// Runs step (offset within the range, piece length) over count bytes in pieces, testing for
// cancel before each piece and reporting progress after it.
template <typename Step> bool ForEachPiece(uint64_t count, Step step) {
    auto level = BeginProgress(count);
    uint64_t done = 0;
    bool ok = true;
    while (done < count) {
        if (IsCancelled()) {
            ok = false;
            break;
        }
        uint64_t piece = count - done < kClipPiece ? count - done : kClipPiece;
        if (!step(done, piece)) {
            ok = false;
            break;
        }
        done += piece;
        SetProgress(level, done);
    }
    EndProgress(level);
    return ok;
}

class WINCLIP final : public CLIP {
  public:
    WINCLIP() : platform_(GetPlatformClipboard()) {}

    void Retain() override { ++refCount_; }
    void Release() override {
        if (--refCount_ == 0) delete this;
    }
    uint64_t GetSize() override { return size_ - added_; }
    uint32_t GetKind() override { return kind_; }
    uint32_t GetWidth() override { return width_; }
    TextEncoding GetEncoding() override { return encoding_; }
    void SetEncoding(TextEncoding encoding) override { encoding_ = encoding; }

    void Read(uint64_t offset, void* buffer, uint64_t count) override {
        if (!InText(offset, &count)) return;
        std::memcpy(buffer, text_ + offset, count);
    }

    bool ReadIntoStream(uint64_t offset, STREAM* stream, uint64_t position,
                        uint64_t count) override {
        if (!stream || !InTextExactly(offset, count)) return false;
        return ForEachPiece(count, [&](uint64_t done, uint64_t piece) {
            if (stream->Insert(position + done, text_ + offset + done, piece)) return true;
            // A failed insertion has been reported as low memory, which normally cancels the
            // command; one more try, and then the transfer fails rather than spinning.
            if (IsCancelled()) return false;
            return stream->Insert(position + done, text_ + offset + done, piece);
        });
    }

    bool Write(uint64_t offset, const void* bytes, uint64_t count) override {
        if (!InTextExactly(offset, count)) return false;
        if (count) std::memcpy(text_ + offset, bytes, count);
        return true;
    }

    bool WriteFromStream(uint64_t offset, STREAM* stream, uint64_t position, uint64_t count,
                         bool tabsToSpaces) override {
        if (!stream || !InTextExactly(offset, count)) return false;
        uint64_t length = stream->GetLength();
        if (position > length || count > length - position) return false;
        return ForEachPiece(count, [&](uint64_t done, uint64_t piece) {
            char* at = text_ + offset + done;
            stream->Read(position + done, at, piece);
            if (tabsToSpaces)
                for (uint64_t i = 0; i < piece; ++i)
                    if (at[i] == '\t') at[i] = ' ';
            return true;
        });
    }

    bool Fill(uint64_t offset, unsigned char byte, uint64_t count) override {
        if (!InTextExactly(offset, count)) return false;
        return ForEachPiece(count, [&](uint64_t done, uint64_t piece) {
            std::memset(text_ + offset + done, byte, piece);
            return true;
        });
    }

    bool Reopen(uint64_t newSize, uint32_t kind, uint32_t width) override {
        keptSize_ = size_ - added_;
        keptEncoding_ = encoding_;
        // The new block must hold the text there is; a clipboard text has a 32-bit size.
        if (newSize < size_ || newSize > kMaxClipSize) {
            ReportLowMemory("editor\\clipbrdw 215");
            return false;
        }
        ClipMemory block = platform_->Allocate(newSize + 1);
        if (!block) {
            ReportLowMemory("editor\\clipbrdw 215");
            return false;
        }
        auto* bytes = static_cast<char*>(platform_->Lock(block));
        if (!bytes) {
            platform_->Free(block);
            ReportLowMemory("editor\\clipbrdw 208");
            return false;
        }
        bool copied = ForEachPiece(size_, [&](uint64_t done, uint64_t piece) {
            std::memcpy(bytes + done, text_ + done, piece);
            return true;
        });
        if (!copied) {
            platform_->Unlock(block);
            platform_->Free(block);
            return false;
        }
        if (block_) {
            if (text_) platform_->Unlock(block_);
            if (clipboardOpen_) {
                // The old block is the clipboard's; it stays there.
                platform_->Close();
                clipboardOpen_ = false;
            } else {
                platform_->Free(block_);
            }
        }
        block_ = block;
        text_ = bytes;
        added_ = newSize - size_;
        size_ = static_cast<uint32_t>(newSize);
        kind_ = kind;
        width_ = width;
        return true;
    }

    bool Commit() override {
        if (!text_) return false;
        // A text this object holds open is the clipboard's already (and terminated there).
        if (clipboardOpen_) return true;
        // The window system converts the plain text through the font's code page: a text in
        // another code page, or an appended piece in another encoding than the text before it,
        // goes on the clipboard as UTF-8 instead, which holds every character of either.
        const bool mixed = keptSize_ != 0 && !SameEncoding(keptEncoding_, encoding_);
        const bool otherCodePage = encoding_ != TextEncoding::Utf8 &&
                                   encoding_ != TextEncoding::FontCodePage &&
                                   CodePageOf(encoding_) != FontCodePage();
        if ((mixed || otherCodePage) &&
            !ConvertToUtf8(mixed ? keptSize_ : 0, mixed ? keptEncoding_ : encoding_)) {
            ReportLowMemory("editor\\clipbrdw 251");
            return false;
        }
        text_[size_] = 0;
        bool opened = false;
        ClipMemory info = 0;
        bool infoTaken = false;
        bool ok = false;
        // The record is made before the clipboard is emptied, so that running out of memory
        // leaves the text that was there.
        do {
            uint32_t format = InfoFormat(platform_);
            if (format == 0) break;
            info = platform_->Allocate(kClipInfoSize);
            if (!info) break;
            auto* record = static_cast<unsigned char*>(platform_->Lock(info));
            if (!record) break;
            std::memset(record, 0, kClipInfoSize);
            PutUint32(record, size_);
            PutUint32(record + 4, kind_);
            PutUint32(record + 8, width_);
            record[kClipInfoEncodingByte] = static_cast<unsigned char>(encoding_);
            platform_->Unlock(info);
            if (!platform_->Open()) break;
            opened = true;
            if (!platform_->Empty()) break;
            if (!platform_->SetData(format, info)) break;
            infoTaken = true;
            const uint32_t textFormat =
                encoding_ == TextEncoding::Utf8 ? kClipFormatUtf8Text : kClipFormatOemText;
            if (!platform_->SetData(textFormat, block_)) break;
            ok = true;
        } while (false);
        if (ok) {
            added_ = 0;
            clipboardOpen_ = true;
            return true;
        }
        if (info && !infoTaken) platform_->Free(info);
        if (opened) platform_->Close();
        ReportLowMemory("editor\\clipbrdw 251");
        return false;
    }

    int Close() override { return 0; }

    // The object over the text on the platform clipboard; false when there is none.
    bool OpenCurrent() {
        clipboardOpen_ = platform_->Open();
        if (!clipboardOpen_) return false;
        uint32_t format = InfoFormat(platform_);
        if (format == 0) return false;
        // UTF-8 text when there is any (the desktop's text comes so), else the code page's.
        bool utf8 = true;
        ClipMemory block = platform_->GetData(kClipFormatUtf8Text);
        if (!block) {
            utf8 = false;
            block = platform_->GetData(kClipFormatOemText);
        }
        if (!block) return false;
        block_ = block;
        auto* bytes = static_cast<char*>(platform_->Lock(block));
        if (!bytes) {
            ReportLowMemory("editor\\clipbrdw 308");
            return false;
        }
        text_ = bytes;
        uint64_t blockSize = platform_->Size(block);
        // The text never reaches into the block's terminating byte.
        uint64_t room = blockSize ? blockSize - 1 : 0;
        if (room > kMaxClipSize) room = kMaxClipSize;
        uint64_t size = 0;
        ClipMemory info = platform_->GetData(format);
        const unsigned char* record = info && platform_->Size(info) >= 12
                                          ? static_cast<const unsigned char*>(platform_->Lock(info))
                                          : nullptr;
        if (record) {
            size = GetUint32(record);
            kind_ = GetUint32(record + 4);
            width_ = GetUint32(record + 8);
            encoding_ = utf8 ? TextEncoding::Utf8 : TextEncoding::FontCodePage;
            if (platform_->Size(info) > kClipInfoEncodingByte &&
                record[kClipInfoEncodingByte] <= static_cast<unsigned char>(TextEncoding::Latin1))
                encoding_ = static_cast<TextEncoding>(record[kClipInfoEncodingByte]);
            platform_->Unlock(info);
        } else {
            const void* zero = std::memchr(bytes, 0, room);
            size = zero ? static_cast<uint64_t>(static_cast<const char*>(zero) - bytes) : room;
            kind_ = 0;
            width_ = 0;
            encoding_ = utf8 ? TextEncoding::Utf8 : TextEncoding::FontCodePage;
        }
        size_ = static_cast<uint32_t>(size < room ? size : room);
        added_ = 0;
        return true;
    }

    // A new text of size bytes, not on the clipboard; false when its block cannot be had.
    bool CreateNew(uint64_t size, uint32_t kind, uint32_t width) {
        if (size > kMaxClipSize || InfoFormat(platform_) == 0) return false;
        block_ = platform_->Allocate(size + 1);
        if (!block_) return false;
        text_ = static_cast<char*>(platform_->Lock(block_));
        if (!text_) return false;
        size_ = static_cast<uint32_t>(size);
        kind_ = kind;
        width_ = width;
        added_ = size;
        return true;
    }

  private:
    ~WINCLIP() override {
        if (block_) {
            if (text_) platform_->Unlock(block_);
            if (clipboardOpen_)
                platform_->Close();
            else
                platform_->Free(block_);
        } else if (clipboardOpen_) {
            platform_->Close();
        }
    }

    // Puts the text into a new block as UTF-8: its first split bytes from the encoding before,
    // the rest from the clip's encoding. False when the block cannot be had (nothing changed).
    bool ConvertToUtf8(uint64_t split, TextEncoding before) {
        uint64_t head = 0, tail = 0;
        ConvertEncoding(before, TextEncoding::Utf8, text_, split, nullptr, 0, &head);
        ConvertEncoding(encoding_, TextEncoding::Utf8, text_ + split, size_ - split, nullptr, 0,
                        &tail);
        if (head + tail > kMaxClipSize) return false;
        ClipMemory block = platform_->Allocate(head + tail + 1);
        if (!block) return false;
        auto* bytes = static_cast<char*>(platform_->Lock(block));
        if (!bytes) {
            platform_->Free(block);
            return false;
        }
        ConvertEncoding(before, TextEncoding::Utf8, text_, split, bytes, head, &head);
        ConvertEncoding(encoding_, TextEncoding::Utf8, text_ + split, size_ - split, bytes + head,
                        tail, &tail);
        platform_->Unlock(block_);
        platform_->Free(block_);
        block_ = block;
        text_ = bytes;
        size_ = static_cast<uint32_t>(head + tail);
        encoding_ = TextEncoding::Utf8;
        keptSize_ = 0;
        return true;
    }

    // Cuts [offset, offset + count) to the text; false when it starts beyond it.
    bool InText(uint64_t offset, uint64_t* count) const {
        if (!text_ || offset > size_) return false;
        if (*count > size_ - offset) *count = size_ - offset;
        return true;
    }
    bool InTextExactly(uint64_t offset, uint64_t count) const {
        return text_ && offset <= size_ && count <= size_ - offset;
    }

    uint32_t refCount_ = 1;
    bool clipboardOpen_ = false;
    ClipMemory block_ = 0;
    char* text_ = nullptr;
    uint64_t added_ = 0;
    uint32_t size_ = 0;
    uint32_t kind_ = 0;
    uint32_t width_ = 0;
    TextEncoding encoding_ = TextEncoding::FontCodePage;
    // After Reopen: the bytes the text had, and their encoding (an appended piece may differ).
    uint64_t keptSize_ = 0;
    TextEncoding keptEncoding_ = TextEncoding::FontCodePage;
    PLATFORMCLIPBOARD* platform_;
};

} // namespace

CLIP* OpenClip() {
    Ref<WINCLIP> clip = Adopt(new (std::nothrow) WINCLIP());
    if (!clip) {
        ReportLowMemory("editor\\clipbrdw 372");
        return nullptr;
    }
    if (!clip->OpenCurrent()) return nullptr;
    return clip.release();
}

CLIP* CreateClip(uint64_t size, uint32_t kind, uint32_t width) {
    Ref<WINCLIP> clip = Adopt(new (std::nothrow) WINCLIP());
    if (!clip || !clip->CreateNew(size, kind, width)) {
        clip.reset();
        ReportLowMemory("editor\\clipbrdw 357");
        return nullptr;
    }
    return clip.release();
}

bool PutTextOnClipboard(const char* text, uint64_t length) {
    Ref<CLIP> clip = Adopt(CreateClip(length, kClipStream, 0));
    return clip && clip->Write(0, text, length) && clip->Commit();
}

} // namespace varn
