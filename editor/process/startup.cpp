// The start-up driver: from the process entry to a view with the named files, or to the
// command-line help; and the fatal-fault handler over POSIX signals. Owns the process-wide
// start-up values; called by app/main.cpp and by the instance hand-off.
#include "process/startup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
    if (!::realpath(".", folder)) folder[0] = '\0';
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
//
// A signal handler may only do what is async-signal-safe, but writing the salvage files needs
// the global lock, which a handler cannot wait for: the thread it interrupted may be inside the
// lock's own code. So the work is done by a salvage thread of its own, in plain thread context:
// it sleeps in read() on a pipe, and a handler only writes a byte (the signal's number) into it.
// The thread blocks every signal, so a signal sent to the process is never delivered to it and
// cannot wait on itself. A dedicated thread rather than the user-interface thread's descriptor
// watch: that thread may be the one that faulted, or busy, or absent (no display), and the lock
// can be had from any thread at the points where its holder hands it on.
//
// Three cases: a fault on the thread that holds the lock salvages in the handler, as the
// documents are that thread's (nobody else is inside them); a fault on any other thread, or a
// fatal signal sent from outside, asks the salvage thread to take the lock within a short wait
// and salvage while the handler waits for its answer; an ending signal (SIGTERM, SIGHUP, SIGINT)
// asks the same and the salvage thread then ends the process with that signal.

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// How long a fault off the lock waits for the lock's holder to hand it on: a holder that keeps
// it longer is inside a change, and its documents are not to be written.
constexpr uint32_t kFaultLockWaitMs = 2000;
// An ending signal waits longer: a long command yields the lock only between its steps.
constexpr uint32_t kEndingLockWaitMs = 5000;
// The request of a process that ends through exit() (as Qt ends it when the display's
// connection breaks): salvage and answer, as for a fault.
constexpr int kExitRequest = 0;
// Above every priority the program uses, so the salvage gets the lock at the next hand-over.
constexpr int32_t kSalvagePriority = 1 << 30;

constexpr const char* kEndedBySignalText =
    "Ended by a signal: any unsaved changes were written to *.chk files beside their documents.\n";

std::atomic<FaultTextProvider> faultTextProvider{nullptr};
bool faultHandlerInstalled = false;
bool endingHandlersInstalled = false;
// The actions that were in place before; kept, never put back.
struct sigaction previousActions[sizeof kFaultSignals / sizeof kFaultSignals[0]];

// Only the first fault or ending signal acts; later ones just end the process.
std::atomic<bool> salvageClaimed{false};

// The salvage thread's request pipe and its answer pipe to a waiting fault handler.
int requestPipe[2] = {-1, -1};
int answerPipe[2] = {-1, -1};
std::atomic<bool> salvageThreadRunning{false};
// The provider's text, left by the salvage thread for the fault handler waiting for it.
std::atomic<const char*> salvagedText{nullptr};

// Big enough for the provider's salvage writing, which runs on this stack after a stack
// overflow.
constexpr size_t kAltStackSize = size_t{256} * 1024;
alignas(16) char altStack[kAltStackSize];

bool IsFaultSignal(int signal) {
    for (int s : kFaultSignals)
        if (s == signal) return true;
    return false;
}

void WriteAll(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

void RestoreDefault(int signal) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
}

// Takes the global lock within the wait and keeps it (the faulted flag stops every hand-over)
// while the provider writes the salvage files; answers the provider's text, or none when the
// lock could not be had or there is no provider.
const char* SalvageUnderLock(ThreadRecord* record, uint32_t waitMs) {
    FaultTextProvider provider = faultTextProvider.load();
    if (!provider || !record || !EnterWithin(record, waitMs)) return nullptr;
    MarkFaulted();
    return provider();
}

void* SalvageThreadMain(void*) {
    ThreadRecord* record = CreateThreadRecord(kSalvagePriority);
    for (;;) {
        unsigned char request = 0;
        ssize_t n = read(requestPipe[0], &request, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        int signal = request;
        if (signal == kExitRequest || IsFaultSignal(signal)) {
            salvagedText.store(SalvageUnderLock(record, kFaultLockWaitMs));
            unsigned char done = 1;
            while (write(answerPipe[1], &done, 1) < 0 && errno == EINTR) {
            }
            continue;
        }
        if (SalvageUnderLock(record, kEndingLockWaitMs))
            WriteAll(STDERR_FILENO, kEndedBySignalText);
        // Ended as the signal would have ended it: the parent sees the signal in the status.
        // This thread blocks it, so it goes to another thread.
        RestoreDefault(signal);
        kill(getpid(), signal);
        sleep(5);
        _exit(128 + signal);
    }
}

// A child made by fork has no salvage thread (only the forking thread goes on): it starts one
// of its own when it installs the fault handler.
void ForgetSalvageThreadInChild() {
    salvageThreadRunning.store(false);
}

// Starts the salvage thread once per process; without it faults off the lock and ending
// signals salvage nothing. The lock is made real first, so the thread can queue for it.
void StartSalvageThread() {
    static bool forkWatched = false;
    if (!forkWatched)
        forkWatched = pthread_atfork(nullptr, nullptr, ForgetSalvageThreadInChild) == 0;
    if (salvageThreadRunning.load() || !MakeLockReal()) return;
    for (int* p : {requestPipe, answerPipe}) {
        if (p[0] >= 0) close(p[0]);
        if (p[1] >= 0) close(p[1]);
        p[0] = p[1] = -1;
    }
    if (pipe2(requestPipe, O_CLOEXEC) != 0) return;
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        close(requestPipe[0]);
        close(requestPipe[1]);
        requestPipe[0] = requestPipe[1] = -1;
        return;
    }
    // The thread starts with every signal blocked (a new thread inherits the mask).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, SalvageThreadMain, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    salvageThreadRunning.store(started);
}

// In a handler: hands the salvage to the salvage thread and waits for its answer; none when
// there is no such thread or it could not have the lock.
const char* SalvageOnSalvageThread(int signal) {
    if (!salvageThreadRunning.load()) return nullptr;
    unsigned char request = static_cast<unsigned char>(signal);
    if (write(requestPipe[1], &request, 1) != 1) return nullptr;
    unsigned char done = 0;
    for (;;) {
        ssize_t n = read(answerPipe[0], &done, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return nullptr;
        return salvagedText.load();
    }
}

void FaultHandler(int signal) {
    if (!salvageClaimed.exchange(true)) {
        const char* text = nullptr;
        if (CurrentThread()) {
            // The faulted flag keeps the global lock with this thread while it writes.
            MarkFaulted();
            FaultTextProvider provider = faultTextProvider.load();
            if (provider) text = provider();
        } else {
            text = SalvageOnSalvageThread(signal);
        }
        // From here no hand-over, and the reporter makes no window-system call.
        MarkFaulted();
        if (text && faultReporter) faultReporter(text);
    }
    // Let the process end with the fault: the default action, then the signal again (it is
    // delivered when this handler returns; a faulting instruction would also fault again).
    RestoreDefault(signal);
    raise(signal);
}

// Runs when the process ends through exit(). The program itself ends so only after every
// document was closed (each asked about first), with nothing left to write; a library that
// calls exit() while documents are open - Qt does when the connection to the display breaks,
// as it does when the session ends - would lose them.
void SalvageAtExit() {
    if (salvageClaimed.exchange(true)) return;
    if (CurrentThread()) {
        MarkFaulted();
        FaultTextProvider provider = faultTextProvider.load();
        if (provider) provider();
        return;
    }
    SalvageOnSalvageThread(kExitRequest);
}

void EndingHandler(int signal) {
    if (!salvageClaimed.exchange(true) && salvageThreadRunning.load()) {
        unsigned char request = static_cast<unsigned char>(signal);
        if (write(requestPipe[1], &request, 1) == 1) return;
    } else if (salvageThreadRunning.load()) {
        // A salvage is under way; it ends the process when it is done.
        return;
    }
    RestoreDefault(signal);
    raise(signal);
}

bool Ignored(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool FromTerminal() {
    return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO);
}

} // namespace

void InstallFaultHandler(FaultTextProvider provider) {
    faultTextProvider.store(provider);
    StartSalvageThread();
    if (faultHandlerInstalled) return;
    faultHandlerInstalled = true;
    // Keep an alternate stack the thread already has (the sanitizers set their own).
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack;
        std::memset(&stack, 0, sizeof stack);
        stack.ss_sp = altStack;
        stack.ss_size = sizeof altStack;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = FaultHandler;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i)
        sigaction(kFaultSignals[i], &action, &previousActions[i]);
}

void InstallEndingHandlers() {
    if (endingHandlersInstalled) return;
    endingHandlersInstalled = true;
    StartSalvageThread();
    if (!salvageThreadRunning.load()) return;
    std::atexit(SalvageAtExit);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = EndingHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    // Started with nohup (or in the background by a shell without job control), the program
    // was asked to outlive the terminal or to ignore its interrupt key: those stay ignored.
    if (!Ignored(SIGHUP)) sigaction(SIGHUP, &action, nullptr);
    if (FromTerminal() && !Ignored(SIGINT)) sigaction(SIGINT, &action, nullptr);
}

const char* FatalFaultText() {
    if (salvageWriter) salvageWriter();
    return kFatalFaultMessage;
}

} // namespace varn
