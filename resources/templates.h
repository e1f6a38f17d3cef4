// The program's dialog templates (101 Message, 102 Find, 104 Goto Line, 105 Command Progress,
// 106 the notification, 107 the text window) as data for the window layer, which builds the
// dialogs from them. Registered once at start by the user-interface start-up.
#pragma once

#include <cstddef>

#include "platform/ui.h"

namespace varn {

constexpr uint32_t kTemplateMessage = 101;
constexpr uint32_t kTemplateFind = 102;
constexpr uint32_t kTemplateGotoLine = 104;
constexpr uint32_t kTemplateProgress = 105;
constexpr uint32_t kTemplateNotify = 106;
constexpr uint32_t kTemplateTextWindow = 107;

// The control ids the dialogs address.
constexpr int32_t kIdMessageText = 1000; // 101, 106 and 107: the text
constexpr int32_t kIdFindText = 1013;
constexpr int32_t kIdReplaceText = 1014;
constexpr int32_t kIdIgnoreCase = 1015;
constexpr int32_t kIdWholeWords = 1016;
constexpr int32_t kIdReverse = 1017;
constexpr int32_t kIdFindNext = 1010;
constexpr int32_t kIdReplace = 1011;
constexpr int32_t kIdReplaceAll = 1012;
constexpr int32_t kIdGotoLine = 1030;
constexpr int32_t kIdProgressBar = 1040;
constexpr int32_t kIdPendingCount = 1041;

// The window class of the progress bar control in template 105.
inline constexpr const char* kProgressBarClass = "ProgressBarControl";

// All templates; *count receives their number.
const ui::DialogTemplate* ProgramDialogTemplates(size_t* count);

} // namespace varn
