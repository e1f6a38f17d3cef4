// The dialogs of a view: its dialog slots, outstanding system dialogs and the folder they
// offer. Called by WINVIEW, the dialogs (dialogs.cpp), painting and the window's teardown.
#include "ui/viewdialogs.h"

#include <cstring>

#include "ui/dialogs.h"

namespace varn {

void StoreFolder(const char* name, char* out, size_t size, PathStyle style) {
    size_t prefix = 0, length = 0;
    bool rooted = false;
    if (size == 0 || !SplitPath(name, &prefix, &rooted, &length, nullptr, style) || length == 0)
        return;
    // The separator after the folder goes, but for the root's own.
    if (length > prefix + 1) --length;
    if (length >= size) return; // a folder that does not fit is not offered at all
    std::memcpy(out, name, length);
    out[length] = '\0';
}

WINVIEWDIALOG* ViewDialogs::Get(DialogSlot slot) const {
    switch (slot) {
    case DialogSlot::Progress:
        return progress;
    case DialogSlot::Find:
        return find;
    case DialogSlot::Goto:
        return gotoLine;
    case DialogSlot::Message:
        return message;
    case DialogSlot::Notify:
        return notify;
    case DialogSlot::None:
        break;
    }
    return nullptr;
}

void ViewDialogs::Set(DialogSlot slot, WINVIEWDIALOG* dialog) {
    switch (slot) {
    case DialogSlot::Progress:
        progress = dialog;
        break;
    case DialogSlot::Find:
        find = dialog;
        break;
    case DialogSlot::Goto:
        gotoLine = dialog;
        break;
    case DialogSlot::Message:
        message = dialog;
        break;
    case DialogSlot::Notify:
        notify = dialog;
        break;
    case DialogSlot::None:
        break;
    }
}

void ViewDialogs::CloseQuestionDialogs() {
    for (WINVIEWDIALOG* dialog : {gotoLine, find, message})
        if (dialog) dialog->Close();
}

void ViewDialogs::CloseStandingDialogs() {
    for (WINVIEWDIALOG* dialog : {notify, progress})
        if (dialog) dialog->Close();
}

void ViewDialogs::CloseSaveRequest() {
    if (saveRequest == ui::SystemDialog::None) return;
    const ui::SystemDialog request = saveRequest;
    saveRequest = ui::SystemDialog::None;
    ui::CloseSystemDialog(request, false);
}

void ViewDialogs::CloseOpenAndFontRequests() {
    for (ui::SystemDialog* request : {&openRequest, &fontRequest}) {
        const ui::SystemDialog dialog = *request;
        *request = ui::SystemDialog::None;
        if (dialog != ui::SystemDialog::None) ui::CloseSystemDialog(dialog, false);
    }
}

void ViewDialogs::StartInCurrentDirectory() {
    if (!GetCurrentDir(lastDirectory, sizeof lastDirectory)) lastDirectory[0] = '\0';
}

void ViewDialogs::RememberFolderOf(const char* name) {
    StoreFolder(name, lastDirectory, sizeof lastDirectory);
}

} // namespace varn
