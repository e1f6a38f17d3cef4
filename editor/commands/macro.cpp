// The quick macro: records the queue entries the command loop takes while a recording runs
// into a block stream, keeps the last finished recording, and plays it by copying its entries
// back to the end of the queue. The command control owns the streams; the QuickMacroRecord
// and QuickMacroPlay handlers and the command loop call these.
#include "commands/macro.h"

#include "base/threads.h"
#include "commands/commandcontrol.h"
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
    control->EndStickySelect();
    if (!control->QuickMacro()) return;
    if (control->Recording()) {
        control->view->ShowNotification(kPlayRefused);
        return;
    }
    control->DropStaleCancel();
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
