// The program's pictures: the window icon (1), the panning-origin icon (120) and the seventeen
// panning cursors (121 standing still, 122 to 137 the sixteen directions clockwise from up).
// They are drawn by code on first use into buffers that live as long as the process; the
// view's window class registration hands them to the window layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui.h"

namespace varn {

constexpr uint32_t kIconProgram = 1;
constexpr uint32_t kIconPanOrigin = 120;
constexpr uint32_t kCursorPanFirst = 121; // index 0: panning stands still
constexpr uint32_t kPanCursorCount = 17;
constexpr int32_t kImageSize = 32;

// All pictures; *count receives their number.
const ui::ImageResource* ProgramImageResources(size_t* count);

} // namespace varn
