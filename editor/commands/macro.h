// The quick macro: one recorded run of queued commands per view, kept as queue entries in a
// block stream and copied back into the queue to play. The command control holds the streams;
// the QuickMacroRecord and QuickMacroPlay handlers and the command loop call these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

class _COMMANDCONTROL;
class STREAM;

// Starts a recording, or ends the running one and keeps it as the macro; refreshes the view.
void QuickMacroRecord(_COMMANDCONTROL* control);

// Ends the sticky selection mode and appends the macro's entries to the queue. Refused with a
// notification when a recording is under way once the queue has run: the played commands would
// be recorded into the macro being made, so every round of recording and playing would nest the
// old macro in the new one. With a record key still queued the play itself is queued behind it;
// run from the queue (on the command thread) it puts the macro at the queue's front.
void QuickMacroPlay(_COMMANDCONTROL* control);

// Appends the first length bytes of the queue (the entry about to run) to the recording and
// counts it. When they cannot be written the recording is dropped with a low-memory report;
// answers whether they were recorded.
bool RecordQueueEntry(_COMMANDCONTROL* control, STREAM* queue, uint64_t length);

// Drops the recording without keeping it (the macro stays as it was).
void DropRecording(_COMMANDCONTROL* control);

} // namespace varn
