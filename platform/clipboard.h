// The platform clipboard as the editor sees it: open and close it, empty it, hand data over
// and take it back by numeric format, register private formats by name, and the movable
// memory blocks that carry the data. The clipboard texts (editor/clipbrdw) are its only caller;
// the window-system layer installs its own implementation, and without one the process-wide
// in-memory clipboard (clipboard_memory.cpp) serves, as in tests and when no display exists.
#pragma once

#include <cstdint>

namespace varn {

// The plain text format: bytes followed by one zero byte, in the code page of the cells.
constexpr uint32_t kClipFormatOemText = 7;
// The same for text in UTF-8 (a UTF-8 document's bytes, and what other programs offer): the
// layer hands it to the desktop as it is and takes the desktop's text as it is.
constexpr uint32_t kClipFormatUtf8Text = 13;

// A movable memory block, 0 for none. A block handed to the clipboard by SetData belongs to
// the clipboard from then on; the caller must not free it.
using ClipMemory = uintptr_t;

class PLATFORMCLIPBOARD {
  public:
    // Takes the clipboard for this process until Close; false when somebody else holds it.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Drops everything on the clipboard (the blocks held are freed); needs the clipboard open.
    virtual bool Empty() = 0;
    // The block stored for format, or 0; the block stays the clipboard's. Needs it open.
    virtual ClipMemory GetData(uint32_t format) = 0;
    // Stores block for format, replacing (and freeing) an earlier one; on success the block
    // belongs to the clipboard. Needs the clipboard open.
    virtual bool SetData(uint32_t format, ClipMemory block) = 0;
    // The format number for a private format name (the same number for the same name,
    // compared without regard to case), or 0 when none can be had.
    virtual uint32_t RegisterFormat(const char* name) = 0;

    // Movable memory blocks: Allocate answers 0 when the memory cannot be had; Lock answers
    // the block's address (nullptr on failure) and nests with Unlock; Size is the size asked
    // for at allocation.
    virtual ClipMemory Allocate(uint64_t size) = 0;
    virtual void* Lock(ClipMemory block) = 0;
    virtual void Unlock(ClipMemory block) = 0;
    virtual void Free(ClipMemory block) = 0;
    virtual uint64_t Size(ClipMemory block) = 0;

    // How many times the text other programs see has been made from the plain text (the
    // window system's clipboard makes it when one asks; the in-memory clipboard never).
    virtual uint64_t TextConversions() { return 0; }

  protected:
    virtual ~PLATFORMCLIPBOARD() = default;
};

// The clipboard of this process: the one installed by SetPlatformClipboard, else the
// in-memory clipboard.
PLATFORMCLIPBOARD* GetPlatformClipboard();
// Installs the window system's clipboard (nullptr goes back to the in-memory one). The
// object is not owned and must outlive its use.
void SetPlatformClipboard(PLATFORMCLIPBOARD* clipboard);

// The in-memory clipboard, for tests and for a program without a display. Its extra
// operations let tests play the other programs on the desktop.
class MEMORYCLIPBOARD : public PLATFORMCLIPBOARD {
  public:
    // Another program holds the clipboard open while this is set: Open fails.
    virtual void SetHeldByOther(bool held) = 0;
    // The next count calls of Allocate fail (0 stops failing).
    virtual void FailAllocations(uint32_t count) = 0;
    // Empties the clipboard as another program would (needs it closed); answers false when
    // it is open.
    virtual bool Reset() = 0;
    // Blocks allocated and not yet freed (those held by the clipboard included).
    virtual uint64_t LiveBlocks() = 0;
    // True while the clipboard is open.
    virtual bool IsOpen() = 0;
};

MEMORYCLIPBOARD* GetMemoryClipboard();

} // namespace varn
