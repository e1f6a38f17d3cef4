// The window side of the user-interface bridge: the hidden master window and its messages, the
// loop of the user-interface thread over the window layer's queue, the modeless-dialog registry
// (which counts in instanceCount) and destroying windows from any thread.
#include "ui/uibridge.h"

#include "base/blockstore.h"
#include "base/threads.h"

namespace varn {

// PumpMessages empties the work queue, fetches one message and hands it to DispatchUIMessage,
// which tries the registered dialogs before the window's own procedure. CreateMasterWindow has to
// run first, since it names the user-interface thread and installs the lock and wake-up hooks the
// loop relies on. A dialog record stands for one count in instanceCount from its linking to its
// unlinking, and RunMasterLoop goes on until that count is 0.
void (*closeAllViews)() = nullptr;

namespace {

constexpr const char* kMasterClass = "Varn.Master";
constexpr uint32_t kFirstHandlerMessage = ui::kMsgUser + 110;

ui::Window masterWindow = ui::Window::None;

struct MasterHandler {
    uint32_t message;
    MasterMessageHandler handler;
};
MasterHandler masterHandlers[8] = {};

// The registry of modeless dialogs: records from a pool, linked newest first; prev points at
// the field that points at the record, so unlinking needs no search for the predecessor.
struct DialogRecord {
    ui::Window window;
    DialogRecord** prev;
    DialogRecord* next;
};
MEMPOOL* dialogPool = nullptr;
DialogRecord* dialogs = nullptr;

// Because prev points at either dialogs or the previous record's next, one store serves the head
// and the middle alike: unlinking the newer of two makes dialogs point at the older, whose prev
// becomes &dialogs. The record is freed here, so a caller walking the list must not read it
// afterwards.
void Unlink(DialogRecord* record) {
    *record->prev = record->next;
    if (record->next) record->next->prev = record->prev;
    dialogPool->Free(record);
    LowerInstanceCount();
}

void CloseEverything() {
    if (closeAllViews) closeAllViews();
}

ui::LResult MasterProc(ui::Window window, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
    switch (message) {
    case ui::kMsgClose:
        CloseEverything();
        return 0; // the window itself goes when the loop ends
    case ui::kMsgEndSession:
        // A zero wParam means the session goes on after all, so the views stay open.
        if (wParam && !IsShuttingDown()) CloseEverything();
        return 0;
    case ui::kMsgWake:
        return 0;
    case ui::kMsgDestroyWindow:
        ui::DestroyWindow(ui::Window(uintptr_t(lParam)));
        return 0;
    default:
        break;
    }
    for (const MasterHandler& h : masterHandlers)
        if (h.handler && h.message == message) return h.handler(wParam, lParam);
    return ui::DefaultWindowProc(window, message, wParam, lParam);
}

// The lock around the window layer's waits and calls back into the editor.
void* GiveUpLock() {
    return LeaveForBlocking();
}

void TakeLockBack(void* token) {
    ReenterAfterBlocking(static_cast<ThreadRecord*>(token));
}

// Takes the lock only when the calling thread has no current record, by re-entering as the
// user-interface thread. Otherwise the null token tells LeaveCallback that nothing was taken and
// nothing is to be given up.
void* EnterCallback() {
    if (CurrentThread()) return nullptr;
    ThreadRecord* ui = UIThread();
    if (!ui) return nullptr;
    ReenterAfterBlocking(ui);
    return ui;
}

void LeaveCallback(void* token) {
    if (token) LeaveForBlocking();
}

// The message carries nothing: its arrival ends a wait in GetMessage, and PumpMessages then runs
// the queued work.
void WakeMaster() {
    ui::PostMessage(masterWindow, ui::kMsgWake, 0, 0);
}

void DestroyWork(void* window) {
    ui::DestroyWindow(ui::Window(reinterpret_cast<uintptr_t>(window)));
}

} // namespace

bool CreateMasterWindow() {
    if (masterWindow != ui::Window::None) return true;
    if (!ui::HasDisplay()) return false;
    SetUIThread(CurrentThread() ? CurrentThread() : MainThreadRecord());
    ui::LockHooks hooks;
    hooks.giveUp = GiveUpLock;
    hooks.takeBack = TakeLockBack;
    hooks.enterCallback = EnterCallback;
    hooks.leaveCallback = LeaveCallback;
    ui::SetLockHooks(hooks);
    ui::WindowClass cls;
    cls.name = kMasterClass;
    cls.procedure = MasterProc;
    ui::RegisterWindowClass(cls); // registered once; a second master reuses it
    ui::WindowDescription desc;
    desc.className = kMasterClass;
    desc.title = kMasterClass;
    desc.style = ui::kStyleMessageOnly;
    masterWindow = ui::CreateWindow(desc);
    if (masterWindow == ui::Window::None) return false;
    // Set last, as WakeMaster posts to masterWindow.
    SetUIWakeHook(WakeMaster);
    return true;
}

ui::Window MasterWindow() {
    return masterWindow;
}

void DestroyMasterWindow() {
    MarkShuttingDown();
    // Cleared before the window goes, so that no later wake-up is posted to it.
    SetUIWakeHook(nullptr);
    if (masterWindow != ui::Window::None) ui::DestroyWindow(masterWindow);
    masterWindow = ui::Window::None;
}

// One pass looks for the number and remembers the first free entry. It goes on past free entries,
// because removals leave gaps and the number may stand behind one.
bool SetMasterMessageHandler(uint32_t message, MasterMessageHandler handler) {
    if (message < kFirstHandlerMessage) return false;
    MasterHandler* free = nullptr;
    for (MasterHandler& h : masterHandlers) {
        if (h.handler && h.message == message) {
            if (handler) return false; // taken
            h = MasterHandler{};
            return true;
        }
        if (!h.handler && !free) free = &h;
    }
    if (!handler) return false;
    if (!free) return false;
    *free = MasterHandler{message, handler};
    return true;
}

bool PumpMessages(bool drainOnly) {
    bool any = false;
    for (;;) {
        if (RunPendingWork()) {
            any = true;
            continue;
        }
        ui::Message message;
        SetUIWaiting(true);
        // instanceCount is read anew each round, so once it has dropped to 0 the loop only peeks,
        // and ends when the queue is empty.
        bool got = (!drainOnly && instanceCount.load() != 0)
                       ? ui::GetMessage(&message)
                       : ui::PeekMessage(&message, ui::Window::None, 0, 0, true);
        SetUIWaiting(false);
        if (!got) break;
        any = true;
        DispatchUIMessage(message);
        RunPendingWork();
    }
    return any;
}

void DispatchUIMessage(const ui::Message& message) {
    // Returns at once when a dialog takes the message: handling it may have closed the dialog and
    // freed d.
    for (DialogRecord* d = dialogs; d; d = d->next)
        if (d->window != ui::Window::None && ui::IsDialogMessage(d->window, message)) return;
    ui::TranslateMessage(message);
    ui::DispatchMessage(message);
}

void RunMasterLoop(void (*beforeWait)(), void (*afterWait)()) {
    // What runs in afterWait may queue messages or raise the count again; the second pump handles
    // the former, the loop condition the latter.
    do {
        if (beforeWait) beforeWait();
        // Returns once nothing lives and the queue is empty.
        PumpMessages(false);
        if (afterWait) afterWait();
        PumpMessages(true);
    } while (instanceCount.load() != 0);
}

ui::Window CreateModelessDialog(ui::Window owner, uint32_t templateId, ui::DialogProc procedure,
                                void* param) {
    if (!dialogPool) dialogPool = CreateMemPool(sizeof(DialogRecord), 10);
    auto* record = dialogPool ? static_cast<DialogRecord*>(dialogPool->Allocate()) : nullptr;
    if (!record) return ui::Window::None;
    // While the window is None, DispatchUIMessage passes the record over and ForgetDialog cannot
    // match it by handle, so a dialog destroyed during its own creation is unlinked once, by the
    // check below.
    record->window = ui::Window::None;
    record->prev = &dialogs;
    record->next = dialogs;
    if (dialogs) dialogs->prev = &record->next;
    dialogs = record;
    RaiseInstanceCount();
    ui::Window window = ui::CreateDialog(owner, templateId, procedure, param);
    // The dialog may have gone again during its own initialisation.
    if (window == ui::Window::None || !ui::IsWindow(window)) {
        Unlink(record);
        return ui::Window::None;
    }
    record->window = window;
    return window;
}

void ForgetDialog(ui::Window dialog) {
    for (DialogRecord* d = dialogs; d; d = d->next) {
        if (d->window == dialog) {
            Unlink(d);
            return;
        }
    }
}

uint32_t ModelessDialogCount() {
    uint32_t n = 0;
    for (DialogRecord* d = dialogs; d; d = d->next)
        ++n;
    return n;
}

void DestroyWindowFromAnyThread(ui::Window window) {
    ThreadRecord* ui = UIThread();
    // With no user-interface thread set there is nobody to hand the window to, so the caller
    // destroys it itself.
    if (!ui || CurrentThread() == ui) {
        ui::DestroyWindow(window);
        return;
    }
    if (!RunOnUIThread(DestroyWork, reinterpret_cast<void*>(uintptr_t(window))))
        ui::PostMessage(masterWindow, ui::kMsgDestroyWindow, 0, ui::LParam(window));
}

bool PostCloseRequest(ui::Window window) {
    return ui::PostMessage(window, ui::kMsgClose, 0, 0);
}

} // namespace varn
