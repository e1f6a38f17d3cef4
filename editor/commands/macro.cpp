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
    if (control->recording) {
        if (control->quickMacro) control->quickMacro->Release();
        control->quickMacro = control->recording;
        control->macroCount = control->recordedCount;
        control->recording = nullptr;
        control->recordedCount = 0;
    } else {
        // Without a stream nothing is recorded, and the old macro stays.
        control->recording = CreateBlockStream();
        control->recordedCount = 0;
    }
    // The title shows " REC" while recording.
    control->view->Refresh();
}

void QuickMacroPlay(_COMMANDCONTROL* control) {
    control->keys.stickySelect = false;
    if (!control->quickMacro) return;
    if (control->recording) {
        control->view->ShowNotification(kPlayRefused);
        return;
    }
    control->DropStaleCancel();
    STREAM* queue = control->queue;
    uint64_t length = control->quickMacro->GetLength();
    if (!queue || length == 0) return;
    if (!queue->InsertFromStream(queue->GetLength(), control->quickMacro, 0, length, true)) return;
    control->pendingCount += control->macroCount;
    control->view->SetPendingCount(control->pendingCount + (control->running ? 1 : 0));
    control->WakeCommandThread();
}

bool RecordQueueEntry(_COMMANDCONTROL* control, STREAM* queue, uint64_t length) {
    STREAM* recording = control->recording;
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
    ++control->recordedCount;
    return true;
}

void DropRecording(_COMMANDCONTROL* control) {
    if (!control->recording) return;
    control->recording->Release();
    control->recording = nullptr;
    control->recordedCount = 0;
    control->view->Refresh();
}

} // namespace varn
