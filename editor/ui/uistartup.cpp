// The start-up's display hooks over the window layer: message boxes (never from inside a fault
// handler), the help in a text window, the master window and the master loop, and the program's
// resources registered with the layer.
#include "ui/uistartup.h"

#include <cstdlib>
#include <cstring>

#include "base/threads.h"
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

bool StartMaster() {
    size_t count = 0;
    const ui::DialogTemplate* templates = ProgramDialogTemplates(&count);
    ui::RegisterDialogTemplates(templates, count);
    if (!CreateMasterWindow()) return false;
    // Command lines get their views from the window modules.
    InstallViewHooks();
    // Later starts hand their command lines over through the instance socket, served in the loop.
    ListenForHandOffs();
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
