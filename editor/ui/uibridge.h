// The user-interface bridge on the window side: the master window and its messages, the
// user-interface thread's message loop (PumpMessages, DispatchUIMessage, the master loop that
// ends when instanceCount reaches 0), the modeless-dialog registry and destroying windows from
// any thread. The work queue it serves (RunOnUIThread) is in threads.h. Called by the start-up,
// the instances code, the view and the dialogs.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace varn {

// Makes the calling thread the user-interface thread (it must hold the global lock), installs
// the lock hooks of the window layer and the work queue's wake-up, registers the master
// window's class and creates the hidden master window. Answers false when the window cannot be
// made (the layer has no display, or no memory).
bool CreateMasterWindow();
// The master window, or None before CreateMasterWindow and after DestroyMasterWindow.
ui::Window MasterWindow();
// Marks the process as shutting down (IsShuttingDown) and destroys the master window.
void DestroyMasterWindow();

// The master window's handling of kMsgClose and of kMsgEndSession (when the session really
// ends): closes every view of the process. The view module sets it; none: nothing happens.
extern void (*closeAllViews)();

// Messages the master window passes to other modules (the instances code's descriptor watch,
// for example): handler(wParam, lParam) answers the message's result. At most 8 numbers, each at
// or above kMsgUser + 110; answers false when the number is taken, out of range or the table is
// full. A null handler removes the entry.
using MasterMessageHandler = ui::LResult (*)(ui::WParam wParam, ui::LParam lParam);
bool SetMasterMessageHandler(uint32_t message, MasterMessageHandler handler);

// One run of the user-interface thread's loop: runs queued work; then takes a message -
// waiting for one unless drainOnly is set or instanceCount is 0 - dispatches it and runs queued
// work again, and repeats while messages come. The global lock is given up while it waits.
// Answers whether any message or work item was handled.
bool PumpMessages(bool drainOnly);
// Offers the message to each registered modeless dialog, then translates and dispatches it.
void DispatchUIMessage(const ui::Message& message);

// The master's loop: pumps (waiting) until instanceCount is 0 and nothing is queued, then
// drains once more without waiting, and repeats while instanceCount is not 0. beforeWait and
// afterWait (either may be none) run around each waiting stretch: the instances code releases
// and retakes its instance lock there.
void RunMasterLoop(void (*beforeWait)(), void (*afterWait)());

// Modeless dialogs: CreateModelessDialog registers the dialog (raising instanceCount) and
// builds it with ui::CreateDialog; when that fails it unregisters it again and answers None.
// Each dialog procedure calls ForgetDialog on kMsgDestroy (lowering instanceCount).
ui::Window CreateModelessDialog(ui::Window owner, uint32_t templateId, ui::DialogProc procedure,
                                void* param);
void ForgetDialog(ui::Window dialog);
// Registered modeless dialogs, for tests and diagnostics.
uint32_t ModelessDialogCount();

// Destroys the window: at once on the user-interface thread, otherwise through a work item,
// or, when no work item can be had, by posting kMsgDestroyWindow to the master window.
void DestroyWindowFromAnyThread(ui::Window window);
// Posts kMsgClose to the window (any thread).
bool PostCloseRequest(ui::Window window);

} // namespace varn
