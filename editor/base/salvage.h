// The hook between the layer that can write salvage copies of unsaved documents (document/,
// which sets it when the program starts) and the code that must have them written before the
// process ends on a fatal fault (process/startup). Neither includes the other.
#pragma once

namespace varn {

// Writes a salvage copy of every open document with unsaved changes; none until the document
// layer is linked in.
extern void (*salvageWriter)();

} // namespace varn
