// The dialog templates as data: sizes and positions in dialog units, the texts the dialogs
// start with. The window layer builds each dialog from these; nothing here draws.
#include "resources/templates.h"

namespace varn {

namespace {

using ui::ControlKind;
using ui::DialogControl;
using ui::DialogTemplate;

// OK and Yes share the rectangle at 143, 7 and are both default buttons, so a message can use only
// one of them at a time. The buttons step down by 16 units, 14 of height and 2 of gap: 7, 23, 39.
constexpr DialogControl kMessageControls[] = {
    {kIdMessageText, ControlKind::Label, "", 7, 7, 133, 52, 0, nullptr},
    {ui::kIdOk, ControlKind::DefaultButton, "OK", 143, 7, 50, 14, 0, nullptr},
    {ui::kIdYes, ControlKind::DefaultButton, "&Yes", 143, 7, 50, 14, 0, nullptr},
    {ui::kIdNo, ControlKind::PushButton, "&No", 143, 23, 50, 14, 0, nullptr},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", 143, 39, 50, 14, 0, nullptr},
};

// Auto-scroll lets a search or replacement text grow longer than the 158-unit field shows.
constexpr uint32_t kFieldFlags = ui::kControlBorder | ui::kControlAutoHScroll;
// Each label stands directly before its edit field, because by dialog convention a label's
// mnemonic moves the focus to the next control. The letters after & must stay distinct within the
// dialog: S, E, I, W, V, F, R and A are taken.
constexpr DialogControl kFindControls[] = {
    {ui::kIdStatic, ControlKind::Label, "&Search for", 7, 7, 80, 8, 0, nullptr},
    {kIdFindText, ControlKind::Edit, "", 7, 16, 158, 12, kFieldFlags, nullptr},
    {ui::kIdStatic, ControlKind::Label, "R&eplace with", 7, 31, 80, 8, 0, nullptr},
    {kIdReplaceText, ControlKind::Edit, "", 7, 40, 158, 12, kFieldFlags, nullptr},
    {kIdIgnoreCase, ControlKind::CheckBox, "&Ignore case", 7, 56, 70, 10, 0, nullptr},
    {kIdWholeWords, ControlKind::CheckBox, "&Whole words", 7, 67, 70, 10, 0, nullptr},
    {kIdReverse, ControlKind::CheckBox, "Re&verse", 7, 78, 70, 10, 0, nullptr},
    {ui::kIdOk, ControlKind::DefaultButton, "OK", 173, 7, 50, 14, 0, nullptr},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", 173, 23, 50, 14, 0, nullptr},
    {kIdFindNext, ControlKind::PushButton, "&Find Next", 173, 42, 50, 14, 0, nullptr},
    {kIdReplace, ControlKind::PushButton, "&Replace", 173, 58, 50, 14, 0, nullptr},
    {kIdReplaceAll, ControlKind::PushButton, "Replace &All", 173, 74, 50, 14, 0, nullptr},
};

// Digits-only input keeps out signs and letters, but the field can still be empty or hold a number
// of any size.
constexpr DialogControl kGotoControls[] = {
    {ui::kIdStatic, ControlKind::Label, "&Line:", 7, 9, 16, 8, 0, nullptr},
    {kIdGotoLine, ControlKind::Edit, "", 28, 7, 85, 14,
     ui::kControlBorder | ui::kControlDigitsOnly | ui::kControlAutoHScroll, nullptr},
    {ui::kIdOk, ControlKind::DefaultButton, "OK", 119, 7, 50, 14, 0, nullptr},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", 119, 23, 50, 14, 0, nullptr},
};

// The bar is a Custom control, so it is created by window class name, and that class must be
// registered before the dialog is built. The count label starts empty and is addressed by its id.
constexpr DialogControl kProgressControls[] = {
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", 129, 7, 50, 14, 0, nullptr},
    {ui::kIdStatic, ControlKind::Label,
     "Press ctrl+'\\' to cancel the current command and clear the command queue.", 7, 7, 119, 27, 0,
     nullptr},
    {kIdProgressBar, ControlKind::Custom, "", 7, 35, 172, 14, 0, kProgressBarClass},
    {ui::kIdStatic, ControlKind::Label, "Pending commands:", 7, 54, 70, 8, 0, nullptr},
    {kIdPendingCount, ControlKind::Label, "", 79, 54, 35, 8, 0, nullptr},
};

constexpr DialogControl kNotifyControls[] = {
    {kIdMessageText, ControlKind::Label, "", 7, 7, 156, 19, ui::kControlCentered, nullptr},
};

// The OK button carries the cancel id, so pressing it arrives as the same command as cancelling.
constexpr DialogControl kTextWindowControls[] = {
    {ui::kIdCancel, ControlKind::DefaultButton, "OK", 95, 84, 50, 14, 0, nullptr},
    {kIdMessageText, ControlKind::MultiLineEdit, "", 7, 7, 226, 73,
     ui::kControlBorder | ui::kControlReadOnly | ui::kControlVScroll, nullptr},
};

// Taking the array by reference lets N be deduced, so a count follows its table when rows change;
// a plain pointer would not compile.
template <size_t N> constexpr size_t Count(const DialogControl (&)[N]) {
    return N;
}

// Rows point into the control arrays above, which have static storage and so stay valid. Sizes
// leave a 7-unit margin: in Find, 173 + 50 + 7 = 230.
const DialogTemplate kTemplates[] = {
    {kTemplateMessage, "Message", 200, 66, ui::kDialogCaption, kMessageControls,
     Count(kMessageControls)},
    {kTemplateFind, "Find", 230, 95, ui::kDialogCaption, kFindControls, Count(kFindControls)},
    {kTemplateGotoLine, "Goto Line", 176, 44, ui::kDialogCaption, kGotoControls,
     Count(kGotoControls)},
    {kTemplateProgress, "Command Progress", 186, 70, ui::kDialogCaption, kProgressControls,
     Count(kProgressControls)},
    {kTemplateNotify, "", 170, 33, ui::kDialogToolWindow, kNotifyControls, Count(kNotifyControls)},
    {kTemplateTextWindow, "Help", 240, 105, ui::kDialogCaption, kTextWindowControls,
     Count(kTextWindowControls)},
};

} // namespace

// The caller gets a pointer to the static table and must not free it; count may be null.
const ui::DialogTemplate* ProgramDialogTemplates(size_t* count) {
    if (count) *count = sizeof kTemplates / sizeof kTemplates[0];
    return kTemplates;
}

} // namespace varn
