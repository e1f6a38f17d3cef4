// Plain text windows: a modeless dialog from template 107 showing a read-only text under a
// title, with an OK button; used for the command-line help and by the About and Getting
// Started texts. Each window counts in instanceCount until it is closed.
#pragma once

namespace varn {

// Opens a new text window centred on the screen, as large as its text needs up to the screen's
// size; false when it could not be shown (no display,
// no memory).
bool ShowTextWindow(const char* title, const char* text);

} // namespace varn
