// The dialogs of a view: the five dialog slots (each dialog stores itself in its slot while
// it exists), the outstanding Open, Font and Save As system dialogs, and the folder the Open
// and Save As dialogs offer. Owned by WINVIEW; used by dialogs.cpp, painting and window.cpp.
#pragma once

#include <cstddef>

#include "files/files.h"
#include "platform/ui.h"

namespace varn {

class WINVIEWDIALOG;

enum class DialogSlot { None, Progress, Find, Goto, Message, Notify };

class ViewDialogs {
  public:
    WINVIEWDIALOG* Get(DialogSlot slot) const;
    void Set(DialogSlot slot, WINVIEWDIALOG* dialog);
    WINVIEWDIALOG* Progress() const { return progress; }
    WINVIEWDIALOG* Find() const { return find; }
    WINVIEWDIALOG* Goto() const { return gotoLine; }
    WINVIEWDIALOG* Message() const { return message; }
    WINVIEWDIALOG* Notify() const { return notify; }
    // Closes the dialogs a command thread may wait on (Goto Line, Find, message), so that a
    // waiting question is answered before the command thread is stopped.
    void CloseQuestionDialogs();
    // Closes the notify and progress dialogs.
    void CloseStandingDialogs();

    ui::SystemDialog OpenRequest() const { return openRequest; }
    ui::SystemDialog FontRequest() const { return fontRequest; }
    ui::SystemDialog SaveRequest() const { return saveRequest; }
    void SetOpenRequest(ui::SystemDialog request) { openRequest = request; }
    void SetFontRequest(ui::SystemDialog request) { fontRequest = request; }
    void SetSaveRequest(ui::SystemDialog request) { saveRequest = request; }
    // Closes an outstanding Save As dialog with its callback, which answers the command thread
    // that waits for it.
    void CloseSaveRequest();
    // Closes outstanding Open and Font dialogs; their callbacks see the view closing.
    void CloseOpenAndFontRequests();

    const char* LastDirectory() const { return lastDirectory; }
    // Starts at the current directory (empty when it cannot be had).
    void StartInCurrentDirectory();
    // The folder of the full name becomes the one offered (not when it does not fit).
    void RememberFolderOf(const char* name);

  private:
    WINVIEWDIALOG* progress = nullptr;
    WINVIEWDIALOG* find = nullptr;
    WINVIEWDIALOG* gotoLine = nullptr;
    WINVIEWDIALOG* message = nullptr;
    WINVIEWDIALOG* notify = nullptr;
    ui::SystemDialog openRequest = ui::SystemDialog::None;
    ui::SystemDialog fontRequest = ui::SystemDialog::None;
    // The Save As dialog a command thread waits for.
    ui::SystemDialog saveRequest = ui::SystemDialog::None;
    char lastDirectory[kMaxPath] = {};
};

// The folder part of a full name (the root keeps its separator), bounded by size; out is left
// as it was when the name has no folder or the folder does not fit.
void StoreFolder(const char* name, char* out, size_t size, PathStyle style = kNativePathStyle);

} // namespace varn
