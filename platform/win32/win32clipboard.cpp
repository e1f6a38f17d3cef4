// The desktop's clipboard over Win32 as the PLATFORMCLIPBOARD of platform/clipboard.h: a
// code-page document's exact bytes as CF_OEMTEXT beside the private info record, a UTF-8
// document's under a private format of their own, and CF_UNICODETEXT made from either for
// other programs; other programs' text is read back as UTF-8 (kClipFormatUtf8Text), or through
// the code page. Installed by Initialize; used by editor/text/clipbrdw.
#include "platform/win32/win32state.h"

#include "platform/clipboard.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace varn::ui {

using namespace win32;

namespace {

std::atomic<CodePage> clipboardCodePage{CodePage::Oem437};

class Win32Clipboard final : public PLATFORMCLIPBOARD {
  public:
    bool Open() override {
        // Another program may hold it for a moment: a few short tries before giving up.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (OpenClipboard(LayerWindow())) return true;
            Sleep(10);
        }
        return false;
    }

    void Close() override {
        CloseClipboard();
        std::lock_guard<std::mutex> guard(mutex_);
        for (ClipMemory block : readBack_)
            FreeBlock(block);
        readBack_.clear();
    }

    bool Empty() override { return EmptyClipboard() != 0; }

    ClipMemory GetData(uint32_t format) override {
        if (format == kClipFormatUtf8Text) {
            // The editor's UTF-8 text: a Varn program's exact bytes when it put them there;
            // none when it put a code page's bytes (CF_OEMTEXT holds them); else the text of
            // another program, made UTF-8.
            if (UINT bytes = Utf8BytesFormat(); bytes && IsClipboardFormatAvailable(bytes))
                return ClipMemory(reinterpret_cast<uintptr_t>(GetClipboardData(bytes)));
            if (PrivateRecordPresent()) return 0;
            return IsClipboardFormatAvailable(CF_UNICODETEXT) ? TextFromOtherProgram(true) : 0;
        }
        if (format == CF_OEMTEXT && !PrivateRecordPresent() &&
            IsClipboardFormatAvailable(CF_UNICODETEXT))
            return TextFromOtherProgram(false);
        return ClipMemory(reinterpret_cast<uintptr_t>(GetClipboardData(format)));
    }

    bool SetData(uint32_t format, ClipMemory block) override {
        HGLOBAL h = reinterpret_cast<HGLOBAL>(block);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sizes_.erase(block);
        }
        if (format == kClipFormatUtf8Text) {
            // UTF-8 bytes: kept exactly under their own format for Varn programs, and as UTF-16
            // for other programs (CF_UNICODETEXT, the number the editor's format shares).
            UINT bytes = Utf8BytesFormat();
            if (!bytes) return false;
            if (HGLOBAL unicode = UnicodeOf(h, true)) {
                if (!SetClipboardData(CF_UNICODETEXT, unicode)) GlobalFree(unicode);
            }
            return SetClipboardData(bytes, h) != nullptr;
        }
        if (format == CF_OEMTEXT) {
            // Other programs read UTF-16 made through the code page of the cells.
            if (HGLOBAL unicode = UnicodeOf(h, false)) {
                if (!SetClipboardData(CF_UNICODETEXT, unicode)) GlobalFree(unicode);
            }
        }
        return SetClipboardData(format, h) != nullptr;
    }

    uint32_t RegisterFormat(const char* name) override {
        if (!name || !*name) return 0;
        UINT format = RegisterClipboardFormatW(Wide(name).c_str());
        if (format) {
            std::lock_guard<std::mutex> guard(mutex_);
            privateFormats_.push_back(format);
        }
        return format;
    }

    ClipMemory Allocate(uint64_t size) override {
        if (size > 0x7FFFFFFF) return 0;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(size ? size : 1));
        if (!h) return 0;
        ClipMemory block = ClipMemory(reinterpret_cast<uintptr_t>(h));
        std::lock_guard<std::mutex> guard(mutex_);
        sizes_[block] = size;
        return block;
    }

    void* Lock(ClipMemory block) override {
        return block ? GlobalLock(reinterpret_cast<HGLOBAL>(block)) : nullptr;
    }

    void Unlock(ClipMemory block) override {
        if (block) GlobalUnlock(reinterpret_cast<HGLOBAL>(block));
    }

    void Free(ClipMemory block) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            sizes_.erase(block);
        }
        FreeBlock(block);
    }

    uint64_t Size(ClipMemory block) override {
        if (!block) return 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            auto found = sizes_.find(block);
            if (found != sizes_.end()) return found->second;
        }
        return GlobalSize(reinterpret_cast<HGLOBAL>(block));
    }

  private:
    static void FreeBlock(ClipMemory block) {
        if (block) GlobalFree(reinterpret_cast<HGLOBAL>(block));
    }

    // The private format of a UTF-8 document's exact bytes.
    UINT Utf8BytesFormat() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!utf8Bytes_) utf8Bytes_ = RegisterClipboardFormatW(L"Varn.Utf8Text");
        return utf8Bytes_;
    }

    // A Varn window or process put the text there with its record: its CF_OEMTEXT (or its
    // UTF-8 format) holds the exact bytes.
    bool PrivateRecordPresent() {
        std::lock_guard<std::mutex> guard(mutex_);
        for (UINT f : privateFormats_)
            if (IsClipboardFormatAvailable(f)) return true;
        return false;
    }

    // The text of another program into a block this object owns until Close: its UTF-16 as
    // UTF-8, or through the code page (characters the code page lacks become '?').
    ClipMemory TextFromOtherProgram(bool utf8Wanted) {
        HGLOBAL source = GetClipboardData(CF_UNICODETEXT);
        if (!source) return 0;
        auto* wide = static_cast<const wchar_t*>(GlobalLock(source));
        if (!wide) return 0;
        size_t limit = GlobalSize(source) / sizeof(wchar_t);
        size_t n = 0;
        while (n < limit && wide[n])
            ++n;
        std::string utf8 = Narrow(wide, int(n));
        GlobalUnlock(source);
        std::vector<uint8_t> bytes(utf8.size() + 1);
        size_t length = utf8.size();
        if (utf8Wanted)
            std::memcpy(bytes.data(), utf8.data(), length);
        else
            length = Utf8ToBytes(clipboardCodePage.load(), utf8.data(), utf8.size(), bytes.data(),
                                 bytes.size(), '?');
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, length + 1);
        if (!h) return 0;
        auto* out = static_cast<uint8_t*>(GlobalLock(h));
        std::memcpy(out, bytes.data(), length);
        out[length] = 0;
        GlobalUnlock(h);
        ClipMemory block = ClipMemory(reinterpret_cast<uintptr_t>(h));
        std::lock_guard<std::mutex> guard(mutex_);
        readBack_.push_back(block);
        sizes_[block] = length + 1;
        return block;
    }

    // UTF-16 of the bytes (up to their terminator): UTF-8 as it is, else through the code page.
    static HGLOBAL UnicodeOf(HGLOBAL bytesBlock, bool utf8Bytes) {
        auto* bytes = static_cast<const uint8_t*>(GlobalLock(bytesBlock));
        if (!bytes) return nullptr;
        size_t limit = GlobalSize(bytesBlock);
        size_t n = 0;
        while (n < limit && bytes[n])
            ++n;
        std::vector<char> utf8(n * 4 + 1);
        size_t length = n;
        if (utf8Bytes)
            std::memcpy(utf8.data(), bytes, n);
        else
            length = BytesToUtf8(clipboardCodePage.load(), bytes, n, utf8.data(), utf8.size());
        GlobalUnlock(bytesBlock);
        // A UTF-8 document's stray bytes become U+FFFD for other programs (its exact bytes
        // travel under the private format); a code page's text is valid UTF-8 by then.
        std::wstring wide;
        if (int units =
                length ? MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(length), nullptr, 0) : 0;
            units > 0) {
            wide.resize(size_t(units));
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(length), wide.data(), units);
        }
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
        if (!h) return nullptr;
        auto* out = static_cast<wchar_t*>(GlobalLock(h));
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(h);
        return h;
    }

    std::mutex mutex_;
    std::map<ClipMemory, uint64_t> sizes_; // the sizes asked for (the system may round up)
    std::vector<ClipMemory> readBack_;
    std::vector<UINT> privateFormats_;
    UINT utf8Bytes_ = 0;
};

Win32Clipboard* desktopClipboard = nullptr;

} // namespace

void win32::InstallClipboard() {
    if (!desktopClipboard) desktopClipboard = new (std::nothrow) Win32Clipboard;
    if (desktopClipboard) SetPlatformClipboard(desktopClipboard);
}

void SetClipboardCodePage(CodePage codePage) {
    clipboardCodePage.store(codePage);
}

} // namespace varn::ui
