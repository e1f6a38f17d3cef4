// What the POSIX and the Win32 file layers share (files_posix.cpp, files_win32.cpp): the
// tests' fault hook, a thread's own current folder, and small bounded-text helpers. Private to
// editor/files/; defined in files_shared.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "files/files.h"

namespace varn {

// Whether the fault hook the tests set fails this operation (the caller sets the system's
// error code).
bool InjectedFault(FileOperation operation, const char* path);

// The folder SetThreadCurrentDir gave this thread, or none.
const char* ThreadCurrentDir();

// Open directory listings by handle: a handle is a slot's index + 1 (0 is none), and a slot
// given back is used again. Listings may be opened and closed by several threads while the
// lock is handed on, so the table has a mutex of its own. T is the system's listing object.
template <class T> class SearchTable {
  public:
    // The listing's handle; 0 when no slot can be had.
    FileHandle Add(T* search) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i]) {
                slots_[i] = search;
                return static_cast<FileHandle>(i + 1);
            }
        }
        if (slots_.size() >= UINT32_MAX - 1) return 0;
        try {
            slots_.push_back(search);
        } catch (...) {
            return 0;
        }
        return static_cast<FileHandle>(slots_.size());
    }
    // The listing of the handle, or none.
    T* Get(FileHandle handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        return handle == 0 || handle > slots_.size() ? nullptr : slots_[handle - 1];
    }
    // The listing of the handle, whose slot is free from then on; none for no listing.
    T* Take(FileHandle handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (handle == 0 || handle > slots_.size()) return nullptr;
        T* search = slots_[handle - 1];
        slots_[handle - 1] = nullptr;
        return search;
    }

  private:
    std::mutex mutex_;
    std::vector<T*> slots_;
};

// A path that names nothing (none or empty).
bool Empty(const char* path);
// Copies n bytes of text into out, cut to fit and terminated.
void CopyOut(char* out, size_t size, const char* text, size_t n);
// Makes out an empty text (nothing for a buffer of no size).
void ClearText(char* out, size_t size);

} // namespace varn
