// Start-up with a display: connects the window layer and installs the start-up's display hooks
// (message boxes, the help window, becoming the master, the master loop). Called by the
// program's entry before the start-up driver runs.
#pragma once

namespace varn {

// Answers false when no display can be reached; the start-up then writes to standard output.
bool InstallUserInterface(int argc, char** argv);

// The answer to the desktop session's question whether it may end (installed with the master
// window): true at once when nothing is unsaved or the user may not be asked; else asks
// "Save before the session ends?" - Yes saves every modified document that has a name (asking
// once more when some could not be saved), No lets the session end (the salvage at its end
// keeps the text), Cancel answers false and the session is asked to cancel its end.
bool QuerySessionEnd(bool interactionAllowed);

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
