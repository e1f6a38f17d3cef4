// Start-up with a display: connects the window layer and installs the start-up's display hooks
// (message boxes, the help window, becoming the master, the master loop). Called by the
// program's entry before the start-up driver runs.
#pragma once

namespace varn {

// Answers false when no display can be reached; the start-up then writes to standard output.
bool InstallUserInterface(int argc, char** argv);

} // namespace varn
