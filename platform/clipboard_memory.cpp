// The in-process clipboard: formats and their blocks kept in this process's memory. It
// serves the tests and a program that runs without a display; the window-system layer
// replaces it through SetPlatformClipboard.
#include "platform/clipboard.h"

#include <map>
#include <new>
#include <string>

namespace varn {

namespace {

// Keeps clipboard data as heap blocks, each with a header whose address serves as the numeric
// handle, and a map from format number to handle. A caller allocates a block, locks it to fill it,
// unlocks it, then opens the clipboard and stores it, which passes ownership to the map.
// Replacing, emptying, resetting and destruction free stored blocks through the same Free that
// callers use for blocks they kept. Closing leaves the stored data in place for the next opener.
struct MemoryBlock {
    uint64_t size;
    uint32_t locks;
    char* bytes;
};

// Handles are the blocks' addresses.
MemoryBlock* BlockOf(ClipMemory handle) {
    return reinterpret_cast<MemoryBlock*>(handle); // NOLINT(performance-no-int-to-ptr)
}

// Folds only ASCII A-Z, so the result does not depend on the locale; null becomes an empty string.
std::string Lowered(const char* name) {
    std::string s(name ? name : "");
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

class _MEMORYCLIPBOARD final : public MEMORYCLIPBOARD { // NOLINT(bugprone-reserved-identifier)
  public:
    // What is still on the clipboard at process exit is given back.
    ~_MEMORYCLIPBOARD() override { DropAll(); }

    bool Open() override {
        // Opens do not nest: a second Open fails until Close, even from the same caller.
        if (open_ || heldByOther_) return false;
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    bool Empty() override {
        if (!open_) return false;
        DropAll();
        return true;
    }
    ClipMemory GetData(uint32_t format) override {
        if (!open_) return 0;
        auto it = data_.find(format);
        return it == data_.end() ? 0 : it->second;
    }
    bool SetData(uint32_t format, ClipMemory block) override {
        // On false the block was not taken, so the caller still has to free it.
        if (!open_ || block == 0 || format == 0) return false;
        auto it = data_.find(format);
        if (it != data_.end()) {
            // Storing the same block again must not free it, or the map would keep a dead handle.
            if (it->second != block) Free(it->second);
            it->second = block;
        } else {
            data_[format] = block;
        }
        return true;
    }
    uint32_t RegisterFormat(const char* name) override {
        if (!name || !*name) return 0;
        std::string key = Lowered(name);
        auto it = formats_.find(key);
        if (it != formats_.end()) return it->second;
        // Entries are never removed, so the map's size gives an unused number: the first name gets
        // 0xC000, the second 0xC001.
        uint32_t number = 0xC000 + static_cast<uint32_t>(formats_.size());
        formats_[key] = number;
        return number;
    }
    ClipMemory Allocate(uint64_t size) override {
        // After FailAllocations(2), two calls answer 0 and the third allocates.
        if (failAllocations_ > 0) {
            --failAllocations_;
            return 0;
        }
        auto* block = new (std::nothrow) MemoryBlock{size, 0, nullptr};
        if (!block) return 0;
        // A zero size still gets one byte, while Size goes on answering 0.
        block->bytes = new (std::nothrow) char[size ? size : 1];
        if (!block->bytes) {
            delete block;
            return 0;
        }
        ++liveBlocks_;
        return reinterpret_cast<ClipMemory>(block);
    }
    void* Lock(ClipMemory handle) override {
        if (!handle) return nullptr;
        MemoryBlock* block = BlockOf(handle);
        // Blocks never move here, so the count only tracks nesting and the address stays the same
        // until Free.
        ++block->locks;
        return block->bytes;
    }
    void Unlock(ClipMemory handle) override {
        if (handle && BlockOf(handle)->locks > 0) --BlockOf(handle)->locks;
    }
    void Free(ClipMemory handle) override {
        if (!handle) return;
        MemoryBlock* block = BlockOf(handle);
        delete[] block->bytes;
        delete block;
        --liveBlocks_;
    }
    uint64_t Size(ClipMemory handle) override { return handle ? BlockOf(handle)->size : 0; }

    void SetHeldByOther(bool held) override { heldByOther_ = held; }
    void FailAllocations(uint32_t count) override { failAllocations_ = count; }
    bool Reset() override {
        if (open_) return false;
        DropAll();
        return true;
    }
    uint64_t LiveBlocks() override { return liveBlocks_; }
    bool IsOpen() override { return open_; }

  private:
    // Clearing must follow the loop, because Free does not remove handles from the map.
    void DropAll() {
        for (auto& entry : data_)
            Free(entry.second);
        data_.clear();
    }

    bool open_ = false;
    bool heldByOther_ = false;
    uint32_t failAllocations_ = 0;
    uint64_t liveBlocks_ = 0;
    std::map<uint32_t, ClipMemory> data_;
    std::map<std::string, uint32_t> formats_;
};

_MEMORYCLIPBOARD memoryClipboard;
PLATFORMCLIPBOARD* installedClipboard = nullptr;

} // namespace

PLATFORMCLIPBOARD* GetPlatformClipboard() {
    // Chosen anew on each call, so a pointer fetched earlier does not follow a later installation.
    return installedClipboard ? installedClipboard : &memoryClipboard;
}

void SetPlatformClipboard(PLATFORMCLIPBOARD* clipboard) {
    installedClipboard = clipboard;
}

MEMORYCLIPBOARD* GetMemoryClipboard() {
    return &memoryClipboard;
}

} // namespace varn
