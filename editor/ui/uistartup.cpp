// The start-up's display hooks over the window layer: message boxes (never from inside a fault
// handler), the help in a text window, the master window and the master loop, the answer to the
// desktop session's end, and the program's resources registered with the layer.
#include "ui/uistartup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/threads.h"
#include "document/textfile.h"
#include "process/instances.h"
#include "process/startup.h"
#include "resources/templates.h"
#include "ui/textwindow.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"

namespace varn {

namespace {

bool MessageBoxHook(const char* text, const char* caption, MessageIcon icon) {
    // A fault handler may not call into the window system.
    if (IsFaulted()) {
        ShowFaultFromHandler(text);
        return true;
    }
    uint32_t flags = ui::kMbOk | (icon == MessageIcon::Stop ? ui::kMbIconStop : 0);
    return ui::MessageBox(ui::Window::None, text, caption, flags) != 0;
}

// The documents with unsaved changes, newest first.
std::vector<TEXTFILE*> ModifiedDocuments() {
    std::vector<TEXTFILE*> modified;
    for (TEXTFILE* document = FirstDocument(); document; document = document->nextDocument)
        if (document->stream && document->stream->IsModified()) modified.push_back(document);
    return modified;
}

} // namespace

bool QuerySessionEnd(bool interactionAllowed) {
    std::vector<TEXTFILE*> modified = ModifiedDocuments();
    // Not allowed to ask, the session may end: the salvage at the end keeps the unsaved text.
    if (modified.empty() || !interactionAllowed) return true;
    char text[300];
    std::snprintf(text, sizeof text,
                  "%zu document%s unsaved changes.\nSave before the session ends?", modified.size(),
                  modified.size() == 1 ? " has" : "s have");
    int32_t answer =
        ui::MessageBox(ui::Window::None, text, appTitle, ui::kMbYesNoCancel | ui::kMbIconQuestion);
    if (answer == ui::kIdCancel) return false;
    if (answer != ui::kIdYes) return true; // No, or no box: the salvage at the end keeps them
    size_t unsaved = 0;
    for (TEXTFILE* document : ModifiedDocuments()) {
        if (!document->fileName[0] || document->readOnly ||
            !SaveTo(document, document->fileName, document->saveBackups != 0))
            ++unsaved;
    }
    if (unsaved == 0) return true;
    std::snprintf(text, sizeof text,
                  "%zu document%s could not be saved (no name, read only, or the save failed).\n"
                  "End the session anyway? Unsaved text is then kept in *.chk files.",
                  unsaved, unsaved == 1 ? "" : "s");
    return ui::MessageBox(ui::Window::None, text, appTitle, ui::kMbYesNo | ui::kMbIconWarning) ==
           ui::kIdYes;
}

namespace {

bool StartMaster() {
    size_t count = 0;
    const ui::DialogTemplate* templates = ProgramDialogTemplates(&count);
    ui::RegisterDialogTemplates(templates, count);
    if (!CreateMasterWindow()) return false;
    // Command lines get their views from the window modules.
    InstallViewHooks();
    // Later starts hand their command lines over through the instance socket, served in the loop.
    ListenForHandOffs();
    // A logout asks first whether to save what is unsaved, and may be cancelled.
    ui::SetSessionEndQuery(QuerySessionEnd);
    return true;
}

void MasterLoop() {
    // The instance lock is free while the loop waits, so a later start can hand off then; taken
    // back after the wait, every connection already waiting is served before the loop may end.
    RunMasterLoop(ReleaseInstanceLock, RetakeInstanceLock);
    StopListeningForHandOffs();
    DestroyMasterWindow();
    ui::Shutdown();
}

} // namespace

bool RunFaultMessageProcess(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], kFaultMessageArgument) != 0) return false;
    if (ui::Initialize(1, argv))
        ui::MessageBox(ui::Window::None, argv[2], argv[0], ui::kMbOk | ui::kMbIconStop);
    ui::Shutdown();
    return true;
}

bool InstallUserInterface(int argc, char** argv) {
    // Windows nobody can see would keep the process alive for good: a platform without a
    // screen counts as no display for the program (the layer's own tests still use it).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform &&
        (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return false;
    if (!ui::Initialize(argc, argv)) return false;
    displayHooks.messageBox = MessageBoxHook;
    displayHooks.showTextWindow = ShowTextWindow;
    displayHooks.startMaster = StartMaster;
    displayHooks.runMasterLoop = MasterLoop;
    return true;
}

} // namespace varn
