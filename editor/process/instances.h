// One master process per program file: the instance name, the private per-user folder, the
// flock'ed instance lock, the Unix-domain socket a later start hands its command line through,
// and the hand-off record with its parser. Owns the process's lock and listener descriptors;
// called by the process entry (startup), by the master loop's hooks and by the tests.
// The window side (the listener in the message loop, the system dialogs) is in instances_ui.cpp,
// which joins the program with the window layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/files.h"
#include "platform/ui.h"

namespace varn {

struct ThreadRecord;

// ---- The instance name ----

constexpr size_t kInstanceNameSize = 100; // 99 characters and the terminator

// The last 99 characters of programPath (all of it when shorter), lowered, with every ':', '\'
// and '/' replaced by '~'. Always terminated; an empty or null path gives "".
void MakeInstanceName(const char* programPath, char* out, size_t outSize);

// ---- The private per-user folder ----

// The folder the lock file and the socket live in: runtimeDir (normally $XDG_RUNTIME_DIR) when
// it is set, absolute, a directory (not a link) owned by uid and closed to everybody else;
// else <fallbackRoot>/varn-<uid>, created with mode 0700 when missing, refused when it is not a
// directory or another user owns it (and closed to others again when it was left open). Answers
// false when no folder can be had or its path does not fit.
bool GetPrivateFolder(const char* runtimeDir, const char* fallbackRoot, uint32_t uid, char* out,
                      size_t outSize);

// The same for this process: $XDG_RUNTIME_DIR, /tmp, getuid().
bool GetProcessPrivateFolder(char* out, size_t outSize);

// Where the socket and the lock file of an instance lie in folder. The socket is named after
// the instance when the path fits a socket address, else "varn-" and the CRC-32 of the name in
// hex; the lock file is that name with ".lock" added. Answer false when even the short form
// does not fit.
bool InstanceSocketPath(const char* folder, const char* instanceName, char* out, size_t outSize);
bool InstanceLockPath(const char* folder, const char* instanceName, char* out, size_t outSize);

// ---- The instance lock ----

// Opens (creating it with mode 0600) the lock file; -1 on failure. The descriptor is not
// inherited by child processes.
int OpenLockFile(const char* path);
// Takes the exclusive lock, waiting at most timeoutMs milliseconds (the program-wide lock is
// handed on meanwhile); answers whether it was taken. UnlockFile gives it up.
bool LockFile(int fd, uint32_t timeoutMs);
void UnlockFile(int fd);

// ---- The hand-off record ----
// A later start sends one record through the socket and then waits. The master reads it
// without blocking; when it would run the command line it offers kHandOffAccepted, and runs it
// only once the sender has answered the offer with kHandOffConfirmed while it still waited. A
// sender that gave up has closed its end and sends nothing, so both sides agree on the outcome.
// A refusal is kHandOffRefused followed by a message for the sender to show (possibly empty),
// then the master closes the connection.
//
//   offset  size  content
//        0     4  "VARN"
//        4     4  record kind 2, little-endian
//        8     4  F, the folder's length, little-endian (below kHandOffFolderLimit)
//       12     4  C, the command line's length, little-endian (below kHandOffCommandLineLimit)
//       16   F+1  the sender's current folder: absolute, or empty when it is not known; no zero
//                 inside, zero-terminated
//     17+F   C+1  the sender's command line, no zero inside, zero-terminated
// The whole record is 18 + F + C bytes; nothing else comes before the master's answer.

constexpr size_t kHandOffFolderLimit = 4096;       // the longest path the system allows
constexpr size_t kHandOffCommandLineLimit = 65536; // terminator included
constexpr size_t kHandOffHeaderSize = 16;
constexpr size_t kHandOffMaxRecordSize =
    kHandOffHeaderSize + kHandOffFolderLimit + kHandOffCommandLineLimit;
constexpr size_t kHandOffMessageSize = 1024; // a refusal's message, terminator included
constexpr uint32_t kHandOffKind = 2;
constexpr uint8_t kHandOffAccepted = 1;
constexpr uint8_t kHandOffRefused = 0;
constexpr uint8_t kHandOffConfirmed = 2;

struct HandOff {
    char folder[kHandOffFolderLimit];           // empty: the sender's folder is not known
    char commandLine[kHandOffCommandLineLimit]; // terminated
};

// The size of the record for these texts, 0 when either is too long.
size_t HandOffRecordSize(const char* folder, const char* commandLine);

// Fills record (recordSize bytes, at least HandOffRecordSize) and answers the record's size.
// folder must be empty or absolute; both texts must fit their limits. Answers 0 otherwise: a
// cut folder or command line would name other files.
size_t BuildHandOffRecord(const char* folder, const char* commandLine, uint8_t* record,
                          size_t recordSize);

// Once the header is in (have >= kHandOffHeaderSize): the whole record's size, or 0 when the
// header is no record's. Before that: 0 with *more set.
size_t HandOffRecordLength(const uint8_t* data, size_t have, bool* more);

// Checks every field of a received record before anything is used: the exact size, the magic,
// kind and lengths, both texts free of zeros and terminated where the lengths say, the folder
// empty or absolute. Answers false for anything else (out is then zero-filled).
bool ParseHandOffRecord(const uint8_t* data, size_t size, HandOff* out);

// Makes the later start's command line for a hand-off from its arguments: every argument the
// command line would take as a file name, when relative, is joined to folder (the sender's own
// current folder, made real), so the master never has to find it elsewhere. A relative name
// stays relative when folder is empty. Answers false when not every argument fits (those that
// do are in out, whole).
bool MakeHandOffCommandLine(int argc, const char* const* argv, const char* folder, char* out,
                            size_t outSize);

// ---- The socket ----

// Connects to the master's socket. Answers the descriptor, or -1 with *stale set when a socket
// file is there but nobody listens (a master that ended without removing it), clear when there
// is no socket at all or it could not be reached for another reason.
int ConnectToMaster(const char* socketPath, bool* stale);

// Binds and listens on socketPath (the caller holds the instance lock). A stale socket left by
// a master that crashed is removed and bound again; anything at the path that is not a socket,
// or a socket somebody listens on, is left alone (-1). The listener is non-blocking and not
// inherited.
int ListenAsMaster(const char* socketPath);

// The sender's two steps: writes the whole record (waiting at most timeoutMs); then, once the
// instance lock is given up, waits at most timeoutMs for the master's answer and confirms an
// offer at once. AwaitHandOffAnswer answers Accepted only when the confirmation went out; a
// refusal's message (possibly empty) is put in message. On NoAnswer the caller closes fd, which
// tells the master the sender is no longer waiting.
enum class HandOffAnswer : uint8_t { Accepted, Refused, NoAnswer };
bool WriteHandOff(int fd, const uint8_t* record, size_t size, uint32_t timeoutMs);
HandOffAnswer AwaitHandOffAnswer(int fd, uint32_t timeoutMs, char* message, size_t messageSize);

// Writes the master's answer (best effort; the peer may have gone): kHandOffAccepted as an
// offer, or kHandOffRefused with message.
void OfferHandOff(int fd);
void RefuseHandOff(int fd, const char* message);

// The message a refused hand-off gets when it names a relative file and its folder cannot be
// used (deleted, or too long for the editor's names): the first such name is given.
// Answers false (and leaves message empty) when every name can be found.
bool FindUnresolvableName(const HandOff& handOff, char* message, size_t messageSize);

// ---- The process's instance ----

// "--\.slave><master.\=": a process started with it as the start of its first argument was
// meant to show a system dialog for a master; here the dialogs run inside the master, so such a
// process ends at once with status 1.
inline constexpr const char kSlaveMarker[] = "--\\.slave><master.\\=";
bool IsSlaveMarker(int argc, char** argv);

enum class InstanceStart : uint8_t {
    Master,        // this process is the master: the lock is held, the socket listens (or no
                   // private folder could be had, and the process runs on its own)
    HandedOff,     // a running master took the command line: end with status 0
    HandOffFailed, // a master was found but did not take it: the error has been shown
};

// The display this process shows its windows on, as a name fit for a file name: the Wayland
// socket when Qt would choose Wayland, else the X display without its screen number (":1.0"
// and ":1" are one display), "offscreen" or "minimal" for those platforms, "" when there is
// none. Each display has its own master, so a start opens its files where its user looks.
void DisplayInstanceKey(char* out, size_t outSize);

// The instance name for a program file on a display: MakeInstanceName, then "@" and the
// display key when there is one ('/' in it replaced by '~').
void MakeDisplayInstanceName(const char* programPath, const char* displayKey, char* out,
                             size_t outSize);
constexpr size_t kDisplayInstanceNameSize = kInstanceNameSize + 128;

// Takes the instance lock (lock file and socket named after modulePath and the display in the
// private folder), and hands handOffLine (MakeHandOffCommandLine) with the current folder to a
// running master when there is one, holding the lock until the record is sent. Otherwise this
// process becomes the master and keeps the lock until ReleaseInstanceLock.
InstanceStart BeginInstance(const char* handOffLine);

// The master's listening socket (-1 when there is none).
int ListenerDescriptor();

// Around the master loop's waits: the lock is free while the master waits for messages, so a
// later start can hand off meanwhile, and taken while the master works, so a start never finds
// a master that is ending. RetakeInstanceLock also finishes every connection already waiting.
void ReleaseInstanceLock();
void RetakeInstanceLock();

// The master's connections never block the thread that serves them: each is read as its bytes
// come, into a buffer of its own no bigger than a record, and dropped when it does not finish
// within its time limit (kReceiveWaitMs for the record, kOfferWaitMs for the confirmation).
// At most kMaxHandOffConnections are open; a further one drops the oldest.
constexpr size_t kMaxHandOffConnections = 16;

// How the window side watches the connections: watch is called for each new connection (false:
// it cannot be watched, and it is dropped), unwatch before one is closed; a timer descriptor
// that becomes readable when the nearest time limit is up is watched the same way. Each
// readable descriptor goes to ServeHandOffConnection. None: not watched.
struct HandOffWatch {
    bool (*watch)(int fd) = nullptr;
    void (*unwatch)(int fd) = nullptr;
};
void SetHandOffWatch(const HandOffWatch& watch);

// Accepts every connection waiting on the listener and moves every open one on as far as its
// bytes allow, without blocking; drops those past their limit. With finishMs, waits up to that
// long for the open ones to finish (the master about to end answers what is already waiting).
// Each confirmed record's command line is run (RunHandedOffCommandLine); each refused or
// abandoned one is closed with no effect. Answers the number of command lines run.
uint32_t ServeHandOffs(uint32_t finishMs = 0);
// Moves the one connection fd on (its descriptor became readable); the same answer.
uint32_t ServeHandOffConnection(int fd);
// The connections open now.
size_t OpenHandOffConnections();

// Runs a handed-off command line as SplitCommandLine does, with relative names resolved against
// the sender's folder (the master's own current directory is never changed). Answers whether
// the command line started.
bool RunHandedOffCommandLine(const HandOff& handOff);

// After the master loop: closes the listener, removes the socket (while the lock is still held,
// so the next start finds either this master or none) and releases the lock.
void EndInstance();

// ---- The window side (instances_ui.cpp) ----

// Watches the listener in the master's message loop (after the master window exists): each
// connection is served as it comes. Answers false when there is no listener or no master window.
bool ListenForHandOffs();
void StopListeningForHandOffs();

// The system dialogs. A request is made on any thread holding the lock: the dialog is put up on
// the user-interface thread (the requesting thread waits until it is up, never until it ends),
// and answers the dialog, or None when it could not be put up (no callback then follows). The
// results arrive later on the user-interface thread through the callback: shown is false when
// the dialog could not be shown, result is ui::kDialogFailed, kDialogCancelled or
// kDialogConfirmed. An Open dialog gives one call per chosen file, all but the last with
// moreFollow set (a cancel gives one call with an empty name). Names are whole full paths,
// never cut: a requester whose buffer is too small must refuse the name.
constexpr int32_t kSystemDialogOpen = 1;
constexpr int32_t kSystemDialogSave = 2;
constexpr int32_t kSystemDialogFont = 3;
using OpenDialogCallback = void (*)(ui::SystemDialog dialog, void* context, bool shown,
                                    int32_t result, const char* fileName, bool moreFollow);
using SaveDialogCallback = void (*)(ui::SystemDialog dialog, void* context, bool shown,
                                    int32_t result, const char* fileName);
using FontDialogCallback = void (*)(ui::SystemDialog dialog, void* context, bool shown,
                                    int32_t result, const ui::FontDescription& font);

// One request as it travels to the user-interface thread.
struct SystemDialogRequest {
    ThreadRecord* requester;    // the waiting thread while it waits; else none
    ui::SystemDialog dialog;    // the dialog once up; None: the request failed
    bool registered;            // recorded as outstanding
    int32_t kind;               // kSystemDialogOpen, Save or Font
    ui::Window owner;           // None: the dialog stands on its own
    void* callback;             // the callback of the kind
    void* context;              // passed to the callback
    char fileName[kMaxPath];    // open and save: the initial folder
    char initialName[kMaxPath]; // save: the name offered; empty: none
    char filters[kMaxPath];     // pairs of texts ended by an empty text
    ui::FontDescription font;   // font: the initial face and cell size
};

// Puts the request's dialog up on the user-interface thread, waiting there from another thread.
ui::SystemDialog RunSystemDialog(SystemDialogRequest* request);

// filters: pairs of zero-terminated texts ended by an empty one (none: all files); a folder or
// filter list that does not fit the request fails it rather than being cut.
ui::SystemDialog RequestOpenDialog(ui::Window owner, OpenDialogCallback callback, void* context,
                                   const char* initialFolder, const char* filters);
// initialName: the name Save As offers (a full path or a name in the folder); nullptr: none.
ui::SystemDialog RequestSaveDialog(ui::Window owner, SaveDialogCallback callback, void* context,
                                   const char* initialFolder, const char* filters,
                                   const char* initialName = nullptr);
// Fixed-pitch faces only; the result carries the face and the cell size it gives.
ui::SystemDialog RequestFontDialog(ui::Window owner, FontDialogCallback callback, void* context,
                                   const ui::FontDescription& initial);

// Brings an outstanding dialog to the front; false when it is not outstanding.
bool ActivateSystemDialogRequest(ui::SystemDialog dialog);
// Closes an outstanding dialog without calling its callback (for a requester going away).
void DropSystemDialogRequest(ui::SystemDialog dialog);
// Closes it as if cancelled: the callback hears kDialogCancelled.
void CancelSystemDialogRequest(ui::SystemDialog dialog);
uint32_t OutstandingSystemDialogCount();

// For the hand-off's answer and the lock: how long a start waits, in milliseconds.
constexpr uint32_t kLockWaitMs = 20000;
constexpr uint32_t kAnswerWaitMs = 10000;
constexpr uint32_t kReceiveWaitMs = 2000;
// The master waits longer for a confirmation than any sender waits for its answer.
constexpr uint32_t kOfferWaitMs = 2 * kAnswerWaitMs;

} // namespace varn
