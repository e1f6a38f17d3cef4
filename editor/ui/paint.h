// Painting of a view: the colour schemes and the one current scheme, the view's font with its
// fallbacks and the marker characters chosen with it, the caret, and the paint procedure that
// draws the dirty rows as runs of cells. The view's constructor picks the scheme; the window
// procedure calls LoadFont, the caret operations and PaintView; the view model places the caret.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui.h"

namespace varn {

class WINVIEW;
class CONFIG_SWITCH;

// Colour roles of a scheme. An attribute byte's low nibble 2 picks the selected text colour,
// its high nibble 0x20 the selected background.
enum ColorRole : uint32_t {
    kRoleText = 0x01,
    kRoleSelectedText = 0x02,
    kRoleBackground = 0x10,
    kRoleSelectedBackground = 0x20,
};

// Writes the desktop's window and window-text colours into the "system" scheme and answers
// the index of the scheme named by "ColorScheme" (unnamed section, case ignored); an unknown
// or empty name answers "system" (0). Each view keeps the scheme its own configuration named,
// so a window opened with another scheme never changes how the others look.
size_t SelectColorScheme(CONFIG_SWITCH* config, ui::Color windowColor, ui::Color windowTextColor);

// The colour of a role in the scheme of that index, else in the base scheme, else 0x96D2DC
// for a role with any of its low four bits set and black otherwise.
ui::Color SchemeColor(size_t scheme, uint32_t role);

// The names the "ColorScheme" setting knows, in table order ("system" first).
size_t ColorSchemeCount();
const char* ColorSchemeName(size_t index);

// Makes the view's font from "FontName", "FontType", "FontCharSet", "FontHeight" and
// "FontWidth" of its window settings, or from the fallback faces, measures the cell size,
// chooses the marker characters and the code page of typed characters, and repaints. The face
// and size really used are written back when they differ from what the settings asked.
void LoadFont(WINVIEW* view);

// The system Font dialog (menu id 105), started with the view's font settings; a chosen font
// is written to the settings and loaded. A second request brings the open dialog forward.
void QueryFont(WINVIEW* view);

// The kMsgPaint handler.
void PaintView(WINVIEW* view);

// Marker characters for a font's character set: tab's first cell, tab's further cells and a
// trailing blank, terminated (4 bytes).
void ChooseMarkerChars(uint8_t charSet, char* markers);

} // namespace varn
