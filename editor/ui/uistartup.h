// Start-up with a display: connects the window layer and installs the start-up's display hooks
// (message boxes, the help window, becoming the master, the master loop). Called by the
// program's entry before the start-up driver runs.
#pragma once

namespace varn {

// Answers false when no display can be reached; the start-up then writes to standard output.
bool InstallUserInterface(int argc, char** argv);

// A process started with this as its only argument (and the text after it) shows the text in a
// message box with the stop icon and ends: a fatal fault shows its message that way, because no
// window-system call may run inside the fault handler.
inline constexpr const char* kFaultMessageArgument = "--varn-fault-message";
// Runs that process when argv asks for it; answers whether it did (the caller then ends).
bool RunFaultMessageProcess(int argc, char** argv);

// Inside the fatal-fault handler, where no window-system call may run: writes the text to
// standard error and starts a fresh process of the program that only shows it in a message
// box. The platform's: uistartup_posix.cpp (fork and exec), uistartup_win32.cpp (a new
// process).
void ShowFaultFromHandler(const char* text);

} // namespace varn
