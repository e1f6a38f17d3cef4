// The text window: built from template 107 through the modeless-dialog registry, so the process
// stays alive while one is open; sized to its text; Enter, Esc, OK and the close button all
// close it.
#include "ui/textwindow.h"

#include "resources/templates.h"
#include "ui/uibridge.h"

namespace varn {

namespace {

intptr_t TextWindowProc(ui::Window dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::kMsgInitDialog:
        return 1;
    case ui::kMsgClose:
        ui::DestroyWindow(dialog);
        return 1;
    case ui::kMsgCommand: {
        uint32_t id = ui::LowWord(wParam);
        if (id == uint32_t(ui::kIdOk) || id == uint32_t(ui::kIdCancel)) ui::DestroyWindow(dialog);
        return 1;
    }
    case ui::kMsgDestroy:
        ForgetDialog(dialog);
        return 1;
    default:
        return 0;
    }
}

} // namespace

bool ShowTextWindow(const char* title, const char* text) {
    if (!ui::HasDisplay()) return false;
    ui::Window window =
        CreateModelessDialog(ui::Window::None, kTemplateTextWindow, TextWindowProc, nullptr);
    if (window == ui::Window::None) return false;
    ui::SetWindowText(window, title ? title : "");
    // The layer takes LF and CR LF alike as line ends.
    ui::SetDlgItemText(window, kIdMessageText, text ? text : "");
    // Sized to its text, so the help's lines show without scrolling where the screen allows.
    ui::FitDialogToText(window, kIdMessageText);
    ui::ShowWindow(window, ui::kShowNormal);
    ui::SetForegroundWindow(window);
    ui::SetFocus(ui::GetDlgItem(window, ui::kIdCancel));
    return true;
}

} // namespace varn
