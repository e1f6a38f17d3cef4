// The quick macro: one recorded run of queued commands per view, kept as queue entries in a
// block stream and copied back into the queue to play. The command control holds the streams;
// the QuickMacroRecord and QuickMacroPlay handlers and the command loop call these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

class _COMMANDCONTROL;

// Starts a recording, or ends the running one and keeps it as the macro; refreshes the view.
void QuickMacroRecord(_COMMANDCONTROL* control);

// Ends the sticky selection mode and appends the macro's entries to the queue.
void QuickMacroPlay(_COMMANDCONTROL* control);

// Appends one queue entry's bytes to the recording and counts it; answers false when the
// bytes could not be written.
bool RecordEntry(_COMMANDCONTROL* control, const void* bytes, size_t size);

// Drops the recording without keeping it (the macro stays as it was).
void DropRecording(_COMMANDCONTROL* control);

} // namespace varn
