// What the POSIX and the Win32 file layers share (files_posix.cpp, files_win32.cpp): the
// tests' fault hook, a thread's own current folder, and small bounded-text helpers. Private to
// editor/files/; defined in files_shared.cpp.
#pragma once

#include <cstddef>

#include "files/files.h"

namespace varn {

// Whether the fault hook the tests set fails this operation (the caller sets the system's
// error code).
bool InjectedFault(FileOperation operation, const char* path);

// The folder SetThreadCurrentDir gave this thread, or none.
const char* ThreadCurrentDir();

// A path that names nothing (none or empty).
bool Empty(const char* path);
// Copies n bytes of text into out, cut to fit and terminated.
void CopyOut(char* out, size_t size, const char* text, size_t n);
// Makes out an empty text (nothing for a buffer of no size).
void ClearText(char* out, size_t size);

} // namespace varn
