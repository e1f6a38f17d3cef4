// The program's image resources and dialog templates as the program registered them with the
// window-system layer (RegisterImageResources, RegisterDialogTemplates in ui.h): one registry,
// looked up by the Qt and the Win32 layer alike.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace varn::ui {

// The registered image or template of that id, or none.
const ImageResource* FindImageResource(uint32_t id);
const DialogTemplate* FindDialogTemplate(uint32_t id);

} // namespace varn::ui
