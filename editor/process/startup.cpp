// The start-up driver: from the process entry to a view with the named files, or to the
// command-line help; the fatal-fault handler is the platform's (startup_posix/_win32). Owns the
// process-wide start-up values; called by app/main.cpp and by the instance hand-off.
#include "process/startup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/blockstore.h"
#include "base/threads.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/fileload.h"
#include "document/textfile.h"
#include "files/iterate.h"
#include "process/instances.h"

namespace varn {

char modulePath[kMaxPath];
char appTitle[kAppTitleSize] = "Varn";
FaultReporter faultReporter = ConsoleFaultReporter;
DisplayHooks displayHooks;

namespace {

// Four lines: the product, its version, and the licence it comes under.
constexpr const char* kBanner =
    "Varn " VARN_VERSION " - a keyboard-driven editor for plain text files\n"
    "Copyright (c) The Varn authors\n"
    "Released under the MIT licence, without warranty of any kind\n"
    "(the file LICENSE; /usr/share/doc/varn/copyright when installed).\n";

constexpr const char* kHelpTitle = "Command Line Help";

// The setting users most often need on the command line, after the switches.
constexpr const char* kEncodingHelp =
    "-dEncoding=auto|utf-8|cp437|cp1252|latin1  read the files' bytes as UTF-8 or a code page\n"
    "    (auto, the default: UTF-8 when a file is valid UTF-8, else the font's code page;\n"
    "    the bytes are never converted)\n";

bool IsSeparator(char c, bool quoted) {
    return c == '\r' || c == '\n' || (!quoted && (c == ' ' || c == '\t'));
}

} // namespace

void ConsoleFaultReporter(const char* text) {
    WriteConsoleText(text);
    WriteConsoleText("\n");
}

void MessageBoxFaultReporter(const char* text) {
    ShowMessage(text, modulePath, MessageIcon::Stop);
}

void ShowMessage(const char* text, const char* caption, MessageIcon icon) {
    if (!text) return;
    if (displayHooks.messageBox && displayHooks.messageBox(text, caption, icon)) return;
    WriteConsoleText(text);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') WriteConsoleText("\n");
}

// ---- Command lines ----

size_t SplitArguments(char* buffer, char** argv) {
    size_t argc = 0;
    argv[argc++] = modulePath;
    bool quoted = false;
    bool open = false;
    char* p = buffer;
    while (*p) {
        if (*p == '"') {
            // The quote leaves the text; a second one in its place stays as a character.
            std::memmove(p, p + 1, std::strlen(p + 1) + 1);
            if (*p != '"') {
                quoted = !quoted;
                continue;
            }
        } else if (IsSeparator(*p, quoted)) {
            if (*p == '\r' || *p == '\n') quoted = false;
            if (open) {
                *p = '\0';
                open = false;
            }
            ++p;
            continue;
        }
        if (!open && argc < kMaxArguments) {
            argv[argc++] = p;
            open = true;
        }
        ++p;
    }
    argv[argc] = nullptr;
    return argc;
}

bool SplitCommandLine(char* buffer) {
    RaiseInstanceCount();
    char* argv[kMaxArguments + 1];
    size_t argc = SplitArguments(buffer, argv);
    char errors[kErrorBufferSize];
    std::memset(errors, 0, sizeof errors);
    bool started = AppMain(static_cast<int>(argc), argv, errors, sizeof errors);
    if (errors[0]) ShowMessage(errors, modulePath, MessageIcon::None);
    LowerInstanceCount();
    return started;
}

const char* EarlyLoadName(int argc, char** argv) {
    if (argc != 2 || !argv || !argv[1]) return nullptr;
    const char* name = argv[1];
    // A switch starts with '-', or with '/' unless a further '/' makes it a rooted path (the
    // rule the switch parser applies); quotes and wildcards are read by the command line.
    if (!name[0] || name[0] == '-' || (name[0] == '/' && !std::strchr(name + 1, '/')) ||
        std::strpbrk(name, "*?\"\r\n"))
        return nullptr;
    return name;
}

bool RunCommandLine(const char* commandLine) {
    char buffer[kCommandLineSize];
    std::memset(buffer, 0, sizeof buffer);
    // The zero-filled buffer keeps its last byte as the terminator.
    if (commandLine) std::memcpy(buffer, commandLine, strnlen(commandLine, sizeof buffer - 1));
    return SplitCommandLine(buffer);
}

bool JoinArguments(int argc, const char* const* argv, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || !*arg || std::strpbrk(arg, "\r\n")) continue;
        bool blanks = std::strpbrk(arg, " \t") != nullptr;
        // The argument's room: a blank before it, its quotes, a doubled quote for each quote.
        size_t need = (used ? 1 : 0) + (blanks ? 2 : 0);
        for (const char* c = arg; *c; ++c)
            need += *c == '"' ? 2 : 1;
        // A cut argument would be another name: the ones that do not fit are left out whole.
        if (used + need >= outSize) return false;
        if (used) out[used++] = ' ';
        if (blanks) out[used++] = '"';
        for (const char* c = arg; *c; ++c) {
            if (*c == '"') out[used++] = '"';
            out[used++] = *c;
        }
        if (blanks) out[used++] = '"';
        out[used] = '\0';
    }
    return true;
}

// ---- The process's own files ----

namespace {

// The files the process's own command line named (full names, or patterns as typed made full)
// and whether any of them opened: a start that opened none of them ends with
// kExitStartFailed. Written before the first view exists, read by the command threads that
// open the files.
struct OwnFiles {
    bool recording = false; // the next AppMain runs the process's own command line
    size_t count = 0;
    char names[kMaxFileArguments][kMaxPath];
    std::atomic<bool> opened{false};
};
OwnFiles ownFiles;

void NoteShownDocument(const char* name) {
    if (!name || ownFiles.opened.load()) return;
    for (size_t i = 0; i < ownFiles.count; ++i) {
        if (MatchPathPattern(ownFiles.names[i], name)) {
            ownFiles.opened.store(true);
            return;
        }
    }
}

void RecordOwnFiles(const char* const* files, size_t fileCount) {
    ownFiles.recording = false;
    ownFiles.count = 0;
    for (size_t i = 0; i < fileCount && i < kMaxFileArguments; ++i) {
        if (!files[i] || !files[i][0]) continue;
        char* name = ownFiles.names[ownFiles.count++];
        // A name too long to be made full cannot open either; it stays as given.
        if (!GetFullPath(nullptr, files[i], name, kMaxPath)) {
            name[0] = '\0';
            AppendText(name, kMaxPath, files[i]);
        }
    }
}

} // namespace

// ---- AppMain ----

bool AppMain(int argc, char** argv, char* errorBuffer, size_t errorBufferSize) {
    InstallFaultHandler(FatalFaultText);
    const char* files[kMaxFileArguments];
    size_t fileCount = 0;
    CONFIG_SWITCH* config = CreateConfigSwitch(argc, argv, 0, files, kMaxFileArguments, &fileCount);
    if (!config) {
        AppendText(errorBuffer, errorBufferSize,
                   "ERROR:  unable to locate or process config file(s)\n");
        return false;
    }
    char title[kAppTitleSize];
    if (config->GetString(nullptr, "Title", nullptr, title, sizeof title)) {
        std::memcpy(appTitle, title, sizeof appTitle);
        appTitle[sizeof appTitle - 1] = '\0';
    }
    // Only the command line may ask for help, never a configuration file.
    bool started = true;
    uint8_t showHelp = 0;
    CONFIG_FILE* switchLayer = config->GetSwitchLayer();
    if (switchLayer) switchLayer->GetNumber(nullptr, "ShowHelp", 1, &showHelp);
    if (showHelp) {
        AppendText(errorBuffer, errorBufferSize, kBanner);
        PrintSwitchHelp(config, argv[0], kCommandSyntax, errorBuffer, errorBufferSize);
        AppendText(errorBuffer, errorBufferSize, kEncodingHelp);
        // Shown in its window, the text needs no message box.
        if (displayHooks.showTextWindow && displayHooks.showTextWindow(kHelpTitle, errorBuffer))
            errorBuffer[0] = '\0';
    } else {
        if (ownFiles.recording) RecordOwnFiles(files, fileCount);
        const char* noName[2] = {"", nullptr};
        const char* const* names = fileCount ? files : noName;
        size_t count = fileCount ? fileCount : 1;
        if (!displayHooks.openFilesInView || !displayHooks.openFilesInView(config, names, count)) {
            AppendText(errorBuffer, errorBufferSize, "ERROR:  unable to initialize display\n");
            started = false;
        }
    }
    config->Release();
    return started;
}

// ---- Process entry ----

namespace {

// Whether the command line asks for the help (-? or -h): read from the switches alone, no
// file is read or written.
bool AsksForHelp(int argc, char** argv) {
    CONFIG_SWITCH* config = CreateConfigSwitch(
        argc, argv, kConfigSwitchReadOnly | kConfigSwitchNoUserFile, nullptr, 0, nullptr);
    if (!config) return false;
    uint8_t showHelp = 0;
    if (CONFIG_FILE* switches = config->GetSwitchLayer())
        switches->GetNumber(nullptr, "ShowHelp", 1, &showHelp);
    config->Release();
    return showHelp != 0;
}

} // namespace

int ProcessEntry(int argc, char** argv) {
    if (!modulePath[0] && !GetProgramPath(modulePath, sizeof modulePath)) modulePath[0] = '\0';
    // The system dialogs run inside the master; a process started to show one has nothing to do.
    if (IsSlaveMarker(argc, argv)) return kExitStartFailed;
    faultReporter = MessageBoxFaultReporter;
    // A command line carries at most kMaxArguments arguments, the program's name included.
    int used = argc > int(kMaxArguments) ? int(kMaxArguments) : argc;
    char commandLine[kCommandLineSize];
    bool whole = JoinArguments(used, argv, commandLine, sizeof commandLine) && used == argc;
    // A master may be running: it gets the names made absolute here, against this start's own
    // folder, so it never has to look for them anywhere else.
    char folder[kHandOffFolderLimit];
    if (!GetCurrentDir(folder, sizeof folder)) folder[0] = '\0';
    char* handOffLine = static_cast<char*>(std::malloc(kHandOffCommandLineLimit));
    bool handOffWhole =
        handOffLine &&
        MakeHandOffCommandLine(used, argv, folder, handOffLine, kHandOffCommandLineLimit) &&
        used == argc;
    // The help belongs to the one who asked: this process shows it (or prints it without a
    // display) and ends when its window is closed. Handed to a running master it would show
    // in another process and the command would end at once; as a master itself it would stay
    // alive for the windows of later starts.
    const bool helpOnly = AsksForHelp(argc, argv);
    InstanceStart start =
        helpOnly ? InstanceStart::Master : BeginInstance(handOffLine ? handOffLine : commandLine);
    std::free(handOffLine);
    switch (start) {
    case InstanceStart::HandedOff:
        DiscardEarlyLoad();
        if (handOffWhole) return 0;
        ShowMessage(kCommandLineTooLong, modulePath, MessageIcon::Stop);
        return kExitStartFailed;
    case InstanceStart::HandOffFailed:
        DiscardEarlyLoad();
        return kExitStartFailed;
    case InstanceStart::Master:
        break;
    }
    // The master holds the documents: an ending signal salvages them before the process ends,
    // and an allocation that fails finds room for that first.
    InstallEndingHandlers();
    InstallMemoryReserve();
    if (!whole) ShowMessage(kCommandLineTooLong, modulePath, MessageIcon::Stop);
    if (displayHooks.startMaster && !displayHooks.startMaster()) {
        DiscardEarlyLoad();
        EndInstance();
        ShowMessage("ERROR:  Unable to initialize application", modulePath, MessageIcon::Stop);
        return kExitStartFailed;
    }
    // A start that failed has already shown why; the status lets a calling script see it.
    namedDocumentShown = NoteShownDocument;
    ownFiles.recording = true;
    bool started = RunCommandLine(commandLine);
    ownFiles.recording = false;
    SetPriority(100);
    // With a display, the windows and dialogs the command line opened keep the process
    // alive; without one nothing can, and the process ends here. The loop gives the instance
    // lock up while it waits and serves the hand-offs that come meanwhile.
    if (displayHooks.runMasterLoop) displayHooks.runMasterLoop();
    DiscardEarlyLoad();
    EndInstance();
    // Names were asked for and not one of them opened: the start did not do what it was for.
    bool noneOpened = ownFiles.count > 0 && !ownFiles.opened.load();
    return started && whole && !noneOpened ? 0 : kExitStartFailed;
}

// ---- Fatal faults and ending signals ----

// InstallFaultHandler and InstallEndingHandlers are the platform's: startup_posix.cpp (signals
// and the salvage thread), startup_win32.cpp (the unhandled-exception filter).

const char* FatalFaultText() {
    if (salvageWriter) salvageWriter();
    return kFatalFaultMessage;
}

} // namespace varn
