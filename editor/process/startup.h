// The start-up driver: the process entry, command-line splitting, AppMain (configuration,
// help, handing the named files to a view) and the fatal-fault handler. Owns modulePath,
// appTitle, faultReporter and the seams where the window-system layer plugs in; called by
// app/main.cpp, and by the instance hand-off for command lines from later starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/salvage.h" // salvageWriter, which FatalFaultText calls
#include "files/files.h"

namespace varn {

class CONFIG_SWITCH;

constexpr size_t kAppTitleSize = 50;
constexpr size_t kMaxArguments = 50;      // argument vector entries, argument 0 included
constexpr size_t kCommandLineSize = 900;  // RunCommandLine's buffer, terminator included
constexpr size_t kErrorBufferSize = 2000; // AppMain's error and help text
constexpr size_t kMaxFileArguments = 50;  // file list capacity, terminating null included

// The syntax line of the help listing.
inline constexpr const char* kCommandSyntax = "[switches] [<filename> ...]";

// The full path of the program file, filled once at entry; argument 0 of every argument
// vector and the caption of every start-up message box.
extern char modulePath[kMaxPath];

// The first part of every window caption: "Varn" unless the Title setting says otherwise.
extern char appTitle[kAppTitleSize];

// Shows a fatal-fault message. It starts as ConsoleFaultReporter; the process entry replaces
// it with MessageBoxFaultReporter before anything else runs.
using FaultReporter = void (*)(const char* text);
extern FaultReporter faultReporter;
void ConsoleFaultReporter(const char* text);    // the text and a line end on standard output
void MessageBoxFaultReporter(const char* text); // a message box with the stop icon

// ---- Where the window-system layer plugs in ----
// Each is none until that layer installs it, and whenever no display can be reached the
// layer answers false; the start-up then falls back to standard output, so the program
// still answers on a machine without a display.

enum class MessageIcon : uint8_t { None, Stop };

struct DisplayHooks {
    // A message box without owner window; false when it could not be shown.
    bool (*messageBox)(const char* text, const char* caption, MessageIcon icon) = nullptr;
    // The modeless text window of the help listing; false when it could not be shown.
    bool (*showTextWindow)(const char* title, const char* text) = nullptr;
    // Gets a view for the configuration (a new one, or the existing one when SingleWindow is
    // set), passes it the names, then releases it; false when no view can be had.
    bool (*openFilesInView)(CONFIG_SWITCH* config, const char* const* names,
                            size_t count) = nullptr;
    // Makes this process the master of the user interface (the user-interface thread and the
    // hidden master window) before the first command line runs; false when that fails.
    bool (*startMaster)() = nullptr;
    // The master's message loop: runs until nothing keeps the process alive.
    void (*runMasterLoop)() = nullptr;
};
extern DisplayHooks displayHooks;

// A message box through displayHooks, else the text on standard output (with a line end
// when it has none).
void ShowMessage(const char* text, const char* caption, MessageIcon icon);

// ---- Command lines ----

// The file to begin loading at once, before the window system starts: argv[1] when it is the
// only argument and plainly a file name (no switch, no wildcard); else none.
const char* EarlyLoadName(int argc, char** argv);

// Copies at most kCommandLineSize - 1 characters of commandLine into a zero-filled buffer
// and runs it with SplitCommandLine; answers what that answers.
bool RunCommandLine(const char* commandLine);

// Cuts buffer in place into arguments (blanks separate outside quotes, CR and LF always;
// a double quote flips quoting, two in a row give one literal quote), at most
// kMaxArguments entries with modulePath first; runs AppMain and shows its error text.
// Answers AppMain's answer.
bool SplitCommandLine(char* buffer);

// The splitting alone: fills argv (kMaxArguments + 1 entries; argv[0] = modulePath, a null
// after the last) and answers the argument count.
size_t SplitArguments(char* buffer, char** argv);

// Builds the configuration from the arguments and either leaves the help listing or hands
// the named files to a view. Everything it has to say is left in errorBuffer, each text
// ended by a line feed. Answers false when the command line could not start (no
// configuration, no view); the help, shown or left in the buffer, is a start.
bool AppMain(int argc, char** argv, char* errorBuffer, size_t errorBufferSize);

// Turns an argument vector back into one command-line text that SplitCommandLine splits
// into the same arguments (quoting blanks, doubling quotes). An argument that cannot be
// carried (empty, or with a CR or LF) is left out. When the arguments do not all fit, the text
// ends before the first one that does not (never inside an argument, which would name another
// file) and the answer is false.
bool JoinArguments(int argc, const char* const* argv, char* out, size_t outSize);

// The process entry: argc/argv of main. Returns the process's exit status, kExitStartFailed
// when: its own command line could not start; it named files and none of them opened; names
// were left out of a command line too long to carry them; or a running master did not take
// the command line over. Else 0 (a later start: the master took its names).
constexpr int kExitStartFailed = 1;
inline constexpr const char* kCommandLineTooLong =
    "ERROR:  The command line is too long: the names that did not fit are not opened.";
int ProcessEntry(int argc, char** argv);

// ---- Fatal faults ----

using FaultTextProvider = const char* (*)();

// Records the provider (a later call replaces it); the first call starts the salvage thread
// (making the global lock real) and installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGABRT on an alternate signal stack. The handler acts once: on the thread that holds the
// global lock it calls the provider itself; on any other thread (or for a signal sent from
// outside) the salvage thread takes the lock within 2 s and calls it, and when the lock cannot
// be had nothing is written. A text the provider answered is shown through faultReporter; then
// the default action is restored and the signal raised again.
void InstallFaultHandler(FaultTextProvider provider);

// Installs the handlers of the signals that ask the program to end: SIGTERM, SIGHUP (unless it
// was ignored when the program started, as under nohup) and SIGINT (only with a terminal, and
// unless ignored). The first such signal has the salvage thread take the global lock within 5 s
// and call the fault-text provider (which writes the salvage files), then end the process with
// that signal; the handler itself only writes to a pipe. Called by the process entry for the
// master; needs InstallFaultHandler's provider to salvage anything.
void InstallEndingHandlers();

// Writes the salvage files (through salvageWriter) and answers the fatal-fault message.
const char* FatalFaultText();

inline constexpr const char* kFatalFaultMessage =
    "A fatal program fault has occurred.\n"
    "It may be possible to salvage file data from *.chk files.";

} // namespace varn
