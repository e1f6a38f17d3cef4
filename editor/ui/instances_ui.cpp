// The window side of the instances: the master's hand-off listener in the message loop, and the
// system Open, Save As and Font dialogs reached through dialog requests (the requesting thread
// waits until its dialog is up; each result reaches the requester's callback on the
// user-interface thread). Owns the table of outstanding requests; called by the start-up's
// master hooks, the view (Open, Save As) and the painting code (Font).
#include <cstring>

#include "base/threads.h"
#include "process/instances.h"
#include "ui/uibridge.h"

namespace varn {

// ---- The hand-off listener ----

namespace {

// The listener says a later start is knocking; a connection says its sender's bytes came (or it
// ended). Neither handler ever waits: each reads what is there and returns to the loop.
constexpr uint32_t kMsgHandOff = ui::kMsgUser + 110;
constexpr uint32_t kMsgHandOffConnection = ui::kMsgUser + 111;

ui::LResult OnHandOffReady(ui::WParam, ui::LParam) {
    ServeHandOffs();
    return 0;
}

ui::LResult OnConnectionReady(ui::WParam wParam, ui::LParam) {
    ServeHandOffConnection(int(wParam));
    return 0;
}

bool WatchConnection(int fd) {
    return ui::WatchDescriptor(fd, MasterWindow(), kMsgHandOffConnection);
}

void UnwatchConnection(int fd) {
    ui::UnwatchDescriptor(fd);
}

} // namespace

bool ListenForHandOffs() {
    int fd = ListenerDescriptor();
    if (fd < 0 || MasterWindow() == ui::Window::None) return false;
    if (!SetMasterMessageHandler(kMsgHandOff, OnHandOffReady)) return false;
    if (!SetMasterMessageHandler(kMsgHandOffConnection, OnConnectionReady)) {
        SetMasterMessageHandler(kMsgHandOff, nullptr);
        return false;
    }
    HandOffWatch watch;
    watch.watch = WatchConnection;
    watch.unwatch = UnwatchConnection;
    SetHandOffWatch(watch);
    if (ui::WatchDescriptor(fd, MasterWindow(), kMsgHandOff)) return true;
    SetHandOffWatch(HandOffWatch());
    SetMasterMessageHandler(kMsgHandOff, nullptr);
    SetMasterMessageHandler(kMsgHandOffConnection, nullptr);
    return false;
}

void StopListeningForHandOffs() {
    int fd = ListenerDescriptor();
    if (fd >= 0) ui::UnwatchDescriptor(fd);
    SetHandOffWatch(HandOffWatch());
    SetMasterMessageHandler(kMsgHandOff, nullptr);
    SetMasterMessageHandler(kMsgHandOffConnection, nullptr);
}

// ---- System dialog requests ----

namespace {

// A request whose dialog is up and whose final result has not come yet.
struct Outstanding {
    ui::SystemDialog dialog;
    int32_t kind;
    void* callback;
    void* context;
};
constexpr size_t kMaxOutstanding = 32;
Outstanding outstanding[kMaxOutstanding];

Outstanding* FindOutstanding(ui::SystemDialog dialog) {
    if (dialog == ui::SystemDialog::None) return nullptr;
    for (Outstanding& o : outstanding)
        if (o.dialog == dialog) return &o;
    return nullptr;
}

Outstanding* FreeSlot() {
    for (Outstanding& o : outstanding)
        if (o.dialog == ui::SystemDialog::None) return &o;
    return nullptr;
}

// The context the layer hands back with a file dialog's result: a tag per kind.
int32_t kindTags[] = {kSystemDialogOpen, kSystemDialogSave};
void* KindTag(int32_t kind) {
    return kind == kSystemDialogOpen ? &kindTags[0] : &kindTags[1];
}

void DeliverFile(void* context, ui::SystemDialog dialog, int32_t result, const char* name,
                 bool moreFollow) {
    Outstanding* o = FindOutstanding(dialog);
    // The result names its kind as the request did; one of another kind is not this request's.
    if (!o || context != KindTag(o->kind)) return;
    // Copied first: the callback may make a new request, which may take this slot.
    Outstanding entry = *o;
    bool final = !(entry.kind == kSystemDialogOpen && moreFollow);
    if (final) o->dialog = ui::SystemDialog::None;
    const bool shown = result != ui::kDialogFailed;
    if (!name) name = "";
    if (entry.kind == kSystemDialogOpen)
        reinterpret_cast<OpenDialogCallback>(entry.callback)(dialog, entry.context, shown, result,
                                                             name, !final);
    else
        reinterpret_cast<SaveDialogCallback>(entry.callback)(dialog, entry.context, shown, result,
                                                             name);
}

void DeliverFont(void*, ui::SystemDialog dialog, int32_t result, const ui::FontDescription& desc) {
    Outstanding* o = FindOutstanding(dialog);
    if (!o || o->kind != kSystemDialogFont) return;
    Outstanding entry = *o;
    o->dialog = ui::SystemDialog::None;
    ui::FontDescription font = desc;
    font.face[sizeof font.face - 1] = '\0';
    reinterpret_cast<FontDialogCallback>(entry.callback)(dialog, entry.context,
                                                         result != ui::kDialogFailed, result, font);
}

// On the user-interface thread: puts the dialog up and records the request as outstanding.
void PutUpDialog(SystemDialogRequest* request) {
    Outstanding* slot = FreeSlot();
    ui::SystemDialog dialog = ui::SystemDialog::None;
    if (slot && request->kind == kSystemDialogFont) {
        dialog = ui::RequestFontDialog(request->owner, request->font, DeliverFont, nullptr);
    } else if (slot) {
        ui::FileDialogRequest file;
        file.owner = request->owner;
        file.save = request->kind == kSystemDialogSave;
        file.multiple = request->kind == kSystemDialogOpen;
        // A typed pattern opens every file it matches.
        file.acceptPatterns = request->kind == kSystemDialogOpen;
        // The Save As command asks about an existing file itself.
        file.confirmOverwrite = false;
        file.initialFolder = request->fileName;
        file.initialName = request->initialName;
        file.filters = request->filters[0] ? request->filters : nullptr;
        dialog = ui::RequestFileDialog(file, DeliverFile, KindTag(request->kind));
    }
    if (dialog != ui::SystemDialog::None) {
        *slot = Outstanding{dialog, request->kind, request->callback, request->context};
        request->registered = true;
    }
    request->dialog = dialog;
}

void PutUpAndWake(void* argument) {
    auto* request = static_cast<SystemDialogRequest*>(argument);
    PutUpDialog(request);
    ThreadRecord* requester = request->requester;
    request->requester = nullptr;
    if (requester) Wake(requester);
}

// A filter list of pairs ended by an empty text, copied whole or not at all.
bool CopyFilters(const char* filters, char* out, size_t outSize) {
    std::memset(out, 0, outSize);
    if (!filters) return true;
    size_t length = 0;
    while (filters[length]) {
        length += std::strlen(filters + length) + 1;
        if (length + 1 > outSize) return false;
    }
    std::memcpy(out, filters, length);
    return true;
}

bool CopyFolder(const char* folder, char* out, size_t outSize) {
    std::memset(out, 0, outSize);
    if (!folder) return true;
    size_t n = std::strlen(folder);
    if (n >= outSize) return false; // a cut folder is another folder
    std::memcpy(out, folder, n + 1);
    return true;
}

ui::SystemDialog RequestFileKind(int32_t kind, ui::Window owner, void* callback, void* context,
                                 const char* initialFolder, const char* filters,
                                 const char* initialName) {
    SystemDialogRequest request{};
    request.kind = kind;
    request.owner = owner;
    request.callback = callback;
    request.context = context;
    if (!callback || !CopyFolder(initialFolder, request.fileName, sizeof request.fileName) ||
        !CopyFolder(initialName, request.initialName, sizeof request.initialName) ||
        !CopyFilters(filters, request.filters, sizeof request.filters))
        return ui::SystemDialog::None;
    return RunSystemDialog(&request);
}

} // namespace

ui::SystemDialog RunSystemDialog(SystemDialogRequest* request) {
    if (!request) return ui::SystemDialog::None;
    request->dialog = ui::SystemDialog::None;
    ThreadRecord* ui = UIThread();
    if (!ui || CurrentThread() == ui) {
        PutUpDialog(request);
        return request->dialog;
    }
    request->requester = CurrentThread();
    if (!RunOnUIThread(PutUpAndWake, request)) {
        request->requester = nullptr;
        return ui::SystemDialog::None;
    }
    Wait();
    return request->dialog;
}

ui::SystemDialog RequestOpenDialog(ui::Window owner, OpenDialogCallback callback, void* context,
                                   const char* initialFolder, const char* filters) {
    return RequestFileKind(kSystemDialogOpen, owner, reinterpret_cast<void*>(callback), context,
                           initialFolder, filters, nullptr);
}

ui::SystemDialog RequestSaveDialog(ui::Window owner, SaveDialogCallback callback, void* context,
                                   const char* initialFolder, const char* filters,
                                   const char* initialName) {
    return RequestFileKind(kSystemDialogSave, owner, reinterpret_cast<void*>(callback), context,
                           initialFolder, filters, initialName);
}

ui::SystemDialog RequestFontDialog(ui::Window owner, FontDialogCallback callback, void* context,
                                   const ui::FontDescription& initial) {
    if (!callback) return ui::SystemDialog::None;
    SystemDialogRequest request{};
    request.kind = kSystemDialogFont;
    request.owner = owner;
    request.callback = reinterpret_cast<void*>(callback);
    request.context = context;
    request.font = initial;
    request.font.face[sizeof request.font.face - 1] = '\0';
    return RunSystemDialog(&request);
}

bool ActivateSystemDialogRequest(ui::SystemDialog dialog) {
    return FindOutstanding(dialog) && ui::ActivateSystemDialog(dialog);
}

void DropSystemDialogRequest(ui::SystemDialog dialog) {
    Outstanding* o = FindOutstanding(dialog);
    if (!o) return;
    o->dialog = ui::SystemDialog::None;
    ui::CloseSystemDialog(dialog, true);
}

void CancelSystemDialogRequest(ui::SystemDialog dialog) {
    if (FindOutstanding(dialog)) ui::CloseSystemDialog(dialog, false);
}

uint32_t OutstandingSystemDialogCount() {
    uint32_t n = 0;
    for (const Outstanding& o : outstanding)
        if (o.dialog != ui::SystemDialog::None) ++n;
    return n;
}

} // namespace varn
