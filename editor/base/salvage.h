// The hook between the layer that can write salvage copies of unsaved documents (document/,
// which sets it when the program starts) and the code that must have them written before the
// process ends on a fatal fault (process/startup); and the memory reserve that keeps room for
// that writing when an allocation fails. Neither side includes the other.
#pragma once

namespace varn {

// Writes a salvage copy of every open document with unsaved changes; none until the document
// layer is linked in.
extern void (*salvageWriter)();

// Sets aside a reserve of address space and installs a new-handler that gives it back on the
// first allocation that fails, so that the allocation is tried again and, should the program
// end after all (an uncaught std::bad_alloc ends in abort, whose fault handler salvages), the
// salvage files still have room to be written. Without reserve the handler lets the
// allocation fail (the nothrow forms answer none). Called once by the process entry.
void InstallMemoryReserve();

// Sets the reserve aside again once memory was given back (after a load that ran out); does
// nothing while it stands or before InstallMemoryReserve.
void RestoreMemoryReserve();

// Whether the reserve stands; for tests.
bool MemoryReserveStands();

} // namespace varn
