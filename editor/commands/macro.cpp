// The quick macro: records the queue entries the command loop takes while a recording runs
// into a block stream, keeps the last finished recording, and plays it by copying its entries
// back to the end of the queue. The command control owns the streams; the QuickMacroRecord
// and QuickMacroPlay handlers and the command loop call these.
#include "commands/macro.h"

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "storage/xstream.h"
#include "view/view.h"

namespace varn {

namespace {

#define VARN_MACRO_STRING(x) #x
#define VARN_MACRO_LINE(x) VARN_MACRO_STRING(x)
#define VARN_MACRO_SUBJECT "editor\\macro " VARN_MACRO_LINE(__LINE__)

constexpr const char* kPlayRefused = "quick macro not played while recording";

} // namespace

void QuickMacroRecord(_COMMANDCONTROL* control) {
    if (control->Recording()) {
        control->KeepRecording();
    } else {
        // Without a stream nothing is recorded, and the old macro stays.
        control->StartRecording(CreateBlockStream());
    }
    // The title shows " REC" while recording.
    control->view->Refresh();
}

void QuickMacroPlay(_COMMANDCONTROL* control) {
    if (control->OnCommandThread()) {
        // A play deferred behind a stop: the queue has reached it, the recording has become
        // the macro, and the macro runs ahead of what was queued after the play.
        if (control->Recording()) {
            control->view->ShowNotification(kPlayRefused);
            return;
        }
        if (control->QuickMacro())
            control->InsertEntriesAtFront(control->QuickMacro(), control->MacroCount());
        return;
    }
    control->EndStickySelect();
    control->DropStaleCancel();
    // Play is decided by the state the queue leaves, not by the state of this moment: a
    // queued record key may still stop (or start) a recording ahead of the play.
    const uint64_t toggles = control->PendingRecordToggles();
    const bool recordingThen = (control->Recording() != nullptr) != (toggles % 2 == 1);
    if (recordingThen) {
        control->view->ShowNotification(kPlayRefused);
        return;
    }
    if (toggles > 0) {
        // The macro to play is the one the queued stop keeps, not yet made: the play goes in
        // the queue behind the stop.
        if (const CommandRecord* play = FindCommand("QuickMacroPlay"))
            control->QueueCommand(kQueueEnd, play, nullptr);
        return;
    }
    if (!control->QuickMacro()) return;
    control->AppendEntries(control->QuickMacro(), control->MacroCount());
}

bool RecordQueueEntry(_COMMANDCONTROL* control, STREAM* queue, uint64_t length) {
    STREAM* recording = control->Recording();
    if (!recording) return false;
    // Copied in small pieces of our own: the stream's copy gives up once the command is
    // cancelled, and a command taken after a cancel is still recorded.
    uint8_t piece[256];
    uint64_t start = recording->GetLength();
    uint64_t done = 0;
    while (done < length) {
        uint64_t n = length - done < sizeof piece ? length - done : sizeof piece;
        queue->Read(done, piece, n);
        if (!recording->Insert(start + done, piece, n)) {
            if (done) recording->Delete(start, done);
            DropRecording(control);
            ReportLowMemory(VARN_MACRO_SUBJECT);
            return false;
        }
        done += n;
    }
    control->CountRecordedEntry();
    return true;
}

void DropRecording(_COMMANDCONTROL* control) {
    if (!control->Recording()) return;
    control->ForgetRecording();
    control->view->Refresh();
}

} // namespace varn
