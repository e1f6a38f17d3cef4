// The command control of a view and its reporter: the queue of commands (length-prefixed
// entries in a region stream), the command thread that runs them, the search settings, and
// PROGRESSCONTROL's levels, cancel state and dialog refresh. The view makes one control and
// calls it on the user-interface thread; handlers and key input call it on the command thread.
#include "commands/commandcontrol.h"

#include <chrono>
#include <cstring>
#include <new>

#include "base/threads.h"
#include "commands/keys.h"
#include "commands/macro.h"
#include "commands/menus.h"
#include "config/config.h"
#include "config/switches.h"
#include "files/files.h"
#include "files/iterate.h"
#include "storage/rstream.h"
#include "view/view.h"

namespace varn {

// ---- PROGRESSCONTROL ----

namespace {

// Progress hands the lock to a waiting window at most this often (about three times a frame).
constexpr int64_t kProgressYieldNs = 5000000;

// A right shift that also takes the full width (a level scaled down to a single unit).
uint64_t ShiftRight(uint64_t value, uint32_t shift) {
    return shift >= 64 ? 0 : value >> shift;
}

// Whether a * b fits in 64 bits.
bool ProductFits(uint64_t a, uint64_t b) {
    return a == 0 || b <= ~uint64_t{0} / a;
}

} // namespace

void PROGRESSCONTROL::Cancel() {
    if (cancelled) return;
    cancelled = true;
    RefreshUI();
}

void PROGRESSCONTROL::ResetCancel() {
    if (!cancelled) return;
    cancelled = false;
    errorReported = false;
    RefreshUI();
}

bool PROGRESSCONTROL::IsCancelled() {
    return cancelled;
}

void PROGRESSCONTROL::ReportError(const char* subject, const char* message) {
    // Only the first report after a reset is shown: what follows is usually its consequence.
    if (errorReported) return;
    cancelled = true;
    errorReported = true;
    RefreshUI();
    if (progressUI) progressUI->ShowReport(subject ? subject : "", message ? message : "");
}

void PROGRESSCONTROL::ReportLowMemory(const char* subject) {
    ReportError(subject, kLowMemoryMessage);
}

uint32_t PROGRESSCONTROL::BeginProgress(uint64_t total) {
    if (total == 0) total = 1;
    if (levelCount < kKeptLevels) {
        // The product of all kept totals must stay within 64 bits, so a deep level is kept at
        // a coarser scale: its values are shifted right until the product fits.
        uint64_t product = 1;
        for (uint32_t i = 0; i < levelCount; ++i)
            product *= levels[i].total;
        uint32_t shift = 0;
        while (shift < 64 && !ProductFits(ShiftRight(total - 1, shift) + 1, product))
            ++shift;
        Level& level = levels[levelCount];
        level.shift = shift;
        level.total = ShiftRight(total - 1, shift) + 1;
        level.value = 0;
    }
    ++levelCount;
    RefreshUI();
    return levelCount;
}

void PROGRESSCONTROL::SetProgress(uint32_t level, uint64_t done) {
    if (level == 0) return;
    if (level <= kKeptLevels && level <= levelCount) {
        Level& kept = levels[level - 1];
        uint64_t value = ShiftRight(done, kept.shift);
        kept.value = value < kept.total ? value : kept.total - 1;
    }
    RefreshUI();
    // A waiting user-interface thread (higher priority) gets the lock here, so the window
    // stays painted and Abort can be pressed while a long command runs. A few times per frame
    // is enough: each hand-over costs two thread switches, and a long command such as
    // Replace All reports progress for each of its millions of small edits.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (now - lastYieldNs < kProgressYieldNs) return;
    lastYieldNs = now;
    Yield();
}

void PROGRESSCONTROL::EndProgress(uint32_t level) {
    if (level == 0) return;
    if (levelCount > 0) --levelCount;
    RefreshUI();
}

void PROGRESSCONTROL::SuspendProgress() {
    if (++suspendCount == 1) RefreshUI();
}

void PROGRESSCONTROL::ResumeProgress() {
    if (suspendCount == 0) return;
    if (--suspendCount == 0) RefreshUI();
}

void PROGRESSCONTROL::SetPendingForProgress(uint64_t count) {
    if (count == pending) return;
    pending = count;
    RefreshUI();
}

void PROGRESSCONTROL::SetProgressUI(PROGRESSUI* ui) {
    progressUI = ui;
}

void PROGRESSCONTROL::RefreshUI() {
    if (!progressUI) return;
    uint64_t total = 0;
    uint64_t position = 0;
    uint32_t open = levelCount < kKeptLevels ? levelCount : kKeptLevels;
    if (open > 0) {
        total = 1;
        for (uint32_t i = 0; i < open; ++i) {
            total *= levels[i].total;
            position = position * levels[i].total + levels[i].value;
        }
    }
    if (pending == 0) quiet = total == 0;
    if (pending > 2 || levelCount > 0) quiet = false;
    bool hide = cancelled || suspendCount > 0 || quiet;
    progressUI->ShowProgress(hide, pending > 0 ? pending - 1 : 0, total, position);
}

// ---- The queue's entry format ----

namespace {

constexpr uint64_t kQueueRegionSize = 6000;
constexpr uint16_t kEntryEnd = 0xFFFF;
// A stored argument is shorter than the end mark; longer ones could never be run anyway.
constexpr size_t kLongestStoredArgument = kCommandArgsSize - 1;

UIWorkPump uiWorkPump = nullptr;
// Between two runs of the pump the waiting thread sleeps at most this long; a command thread
// that hands work over is woken by the work's completion, not by this timer.
constexpr uint32_t kStopWaitSliceMs = 10;

// Copies up to size - 1 bytes of text and terminates.
void CopyText(char* buffer, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Whether the command starts or stops a recording when the queue reaches it.
bool IsRecordToggle(const CommandRecord* command) {
    static const CommandRecord* const record = FindCommand("QuickMacroRecord");
    return command && command == record;
}

// Which arguments of args are stored: at most kMaxCommandArgs, and only as long as all of
// them with their terminators fit in the area the command thread copies them into. The first
// one that does not fit ends the list, so no later argument moves into its place.
uint32_t StorableArgumentCount(CommandArgs args) {
    if (!args || !args[0]) return 0;
    uint32_t count = 0;
    size_t used = 0;
    for (CommandArgs p = args + 1; *p && count < kMaxCommandArgs; ++p) {
        size_t n = strlen(*p);
        if (n > kLongestStoredArgument || used + n + 1 > kCommandArgsSize) break;
        used += n + 1;
        ++count;
    }
    return count;
}

} // namespace

void SetUIWorkPump(UIWorkPump pump) {
    uiWorkPump = pump;
}

// ---- Construction and destruction ----

void CommandLoopEntry(void* control) {
    static_cast<_COMMANDCONTROL*>(control)->CommandLoop();
}

COMMANDCONTROL* CreateCommandControl(VIEW* view, REPORTER* reporter) {
    if (!view) return nullptr;
    auto* control = new (std::nothrow) _COMMANDCONTROL;
    if (!control) return nullptr;
    view->Retain();
    control->view = view;
    control->reporter = reporter;
    control->queue_ = CreateRegionStream(kQueueRegionSize);
    AssignCommandIds();

    if (CONFIG_SWITCH* config = view->GetConfig()) {
        char text[kSearchOptionsTextSize] = "";
        if (config->GetString(nullptr, "SearchOptions", nullptr, text, sizeof text)) {
            CopyText(control->optionsText_, sizeof control->optionsText_, text);
            control->searchOptions_ = _COMMANDCONTROL::ParseOptionsText(control->optionsText_);
        }
        char search[kSearchTextSize] = "";
        if (config->GetString(nullptr, "SearchString", nullptr, search, sizeof search))
            CopyText(control->searchString_, sizeof control->searchString_, search);
        char replace[kSearchTextSize] = "";
        if (config->GetString(nullptr, "ReplaceString", nullptr, replace, sizeof replace))
            CopyText(control->replaceString_, sizeof control->replaceString_, replace);
        uint8_t brief = 0;
        if (config->GetNumber(nullptr, "BriefKeys", 1, &brief))
            control->keys_.briefKeys = brief != 0;
    }

    if (!control->queue_) {
        control->Release();
        return nullptr;
    }
    control->commandThread_ = CreateLockedThread(CommandLoopEntry, control);
    if (!control->commandThread_) {
        control->Release();
        return nullptr;
    }
    return control;
}

void _COMMANDCONTROL::Retain() {
    ++referenceCount_;
}

void _COMMANDCONTROL::Release() {
    if (--referenceCount_ != 0) return;
    if (commandThread_ && CurrentThread() == commandThread_) {
        // The command thread cannot wait for itself: it ends its loop after this handler and
        // destroys the control there.
        stopping_ = true;
        destroyOnExit_ = true;
        return;
    }
    delete this;
}

_COMMANDCONTROL::~_COMMANDCONTROL() {
    if (commandThread_) {
        stopRequest_ = CurrentThread();
        stopping_ = true;
        WakeCommandThread();
        // The command being run finishes first. Meanwhile the waiting thread keeps serving
        // the work that command hands to the user-interface thread, else both would wait for
        // each other.
        const bool onUIThread = UIThread() && CurrentThread() == UIThread();
        while (commandThread_) {
            if (uiWorkPump || onUIThread) {
                if (uiWorkPump)
                    uiWorkPump();
                else
                    RunPendingWork();
                if (commandThread_) Wait(kStopWaitSliceMs);
            } else {
                Wait();
            }
        }
    }
    if (CONFIG_SWITCH* config = view ? view->GetConfig() : nullptr) {
        config->SetString(nullptr, "SearchOptions", nullptr, optionsText_);
        config->SetString(nullptr, "SearchString", nullptr, searchString_);
        config->SetString(nullptr, "ReplaceString", nullptr, replaceString_);
    }
    KeepTypingStream(nullptr);
    if (recording_) recording_->Release();
    if (quickMacro_) quickMacro_->Release();
    if (queue_) queue_->Release();
    if (view) view->Release();
}

// ---- Running and queueing commands ----

void _COMMANDCONTROL::ExecuteCommand(const CommandRecord* command, CommandArgs args) {
    if (!command) return;
    if (command->flags & kImmediate) {
        const char* nameOnly[] = {command->name, nullptr};
        if (command->handler) command->handler(this, nullptr, args ? args : nameOnly);
        return;
    }
    if ((command->flags & kStartsStickySelect) && keys_.stickySelect) {
        // A second sticky selection key ends the mode; the Brief keys also drop the selection.
        keys_.stickySelect = false;
        if (keys_.briefKeys) {
            if (const CommandRecord* unselect = FindCommand("Unselect")) {
                const char* unselectArgs[] = {unselect->name, "unselect", nullptr};
                QueueCommand(kQueueEnd, unselect, unselectArgs);
            }
        }
        return;
    }
    QueueCommand(kQueueEnd, command, args);
    if (command->flags & kStartsStickySelect) keys_.stickySelect = true;
    if (command->flags & kEndsStickySelect) keys_.stickySelect = false;
}

uint64_t _COMMANDCONTROL::QueueCommand(uint64_t position, const CommandRecord* command,
                                       CommandArgs args) {
    if (!command || !queue_) return position;
    DropStaleCancel();
    uint64_t length = queue_->GetLength();
    uint64_t at = position < length ? position : length;
    const uint64_t start = at;
    uint32_t count = StorableArgumentCount(args);

    bool ok = true;
    uint64_t id = command->id;
    ok = queue_->Insert(at, &id, sizeof id);
    if (ok) at += sizeof id;
    for (uint32_t i = 0; ok && i < count; ++i) {
        const char* text = args[1 + i];
        uint16_t n = static_cast<uint16_t>(strlen(text));
        ok = queue_->Insert(at, &n, sizeof n);
        if (ok) at += sizeof n;
        if (ok && n) {
            ok = queue_->Insert(at, text, n);
            if (ok) at += n;
        }
    }
    if (ok) {
        uint16_t end = kEntryEnd;
        ok = queue_->Insert(at, &end, sizeof end);
        if (ok) at += sizeof end;
    }
    if (!ok) {
        // A command that cannot be queued is dropped whole; a torn entry would break the queue.
        if (at > start) queue_->Delete(start, at - start);
        return position;
    }
    ++pendingCount_;
    if (IsRecordToggle(command)) ++pendingRecordToggles_;
    view->SetPendingCount(pendingCount_ + (running_ ? 1 : 0));
    WakeCommandThread();
    return at;
}

void _COMMANDCONTROL::DropStaleCancel() {
    // A cancel (Abort, the progress dialog's button) that came while no command ran has
    // nothing left to stop but the commands queued before it. The loop would clear it only
    // after running the next command, dropping that command and everything typed after the
    // cancel with it: clear it now, before new input is queued.
    if (running_ || !reporter || !reporter->IsCancelled()) return;
    reporter->ResetCancel();
    ResetQueue();
}

void _COMMANDCONTROL::WakeCommandThread() {
    if (!idle_ || !commandThread_) return;
    idle_ = false;
    Wake(commandThread_);
}

void _COMMANDCONTROL::ResetQueue() {
    if (queue_) queue_->Clear();
    pendingCount_ = 0;
    pendingRecordToggles_ = 0;
    view->SetPendingCount(running_ ? 1 : 0);
    DropRecording(this);
}

void _COMMANDCONTROL::MarkTyping(TEXTSTREAM* stream) {
    // The loop wrote a step record before this command; joining it to the previous typing
    // command makes a run of typing one undo step.
    // Only on the document the previous typing ran on: the current document can change
    // without a command (a dropped file), and a join there would leave changes without a step
    // record before them.
    if (lastWasTyping && stream && stream == typingStream_) stream->JoinStep();
    typing = true;
    KeepTypingStream(stream);
}

void _COMMANDCONTROL::KeepTypingStream(TEXTSTREAM* stream) {
    if (stream == typingStream_) return;
    if (stream) stream->Retain();
    if (typingStream_) typingStream_->Release();
    typingStream_ = stream;
}

namespace {

// One entry as the command thread takes it from the front of the queue.
struct TakenEntry {
    const CommandRecord* command = nullptr;
    uint64_t length = 0; // bytes of the whole entry
    const char* args[kMaxCommandArgs + 2] = {};
};

// Reads the entry at the front of the queue into entry, its argument texts into area (each
// terminated). Arguments beyond the eighth, or from the first one that does not fit the area
// on, are consumed but not given. Answers false when the queue's bytes do not hold a whole
// entry.
bool ReadEntry(STREAM* queue, TakenEntry& entry, char* area) {
    uint64_t length = queue->GetLength();
    uint64_t at = 0;
    uint64_t id = 0;
    if (length < sizeof id + sizeof(uint16_t)) return false;
    queue->Read(at, &id, sizeof id);
    at += sizeof id;
    entry.command = id <= kCommandCount ? CommandById(static_cast<uint32_t>(id)) : nullptr;
    entry.args[0] = entry.command ? entry.command->name : "";
    uint32_t given = 0;
    size_t used = 0;
    bool full = false;
    for (;;) {
        uint16_t n = 0;
        if (at + sizeof n > length) return false;
        queue->Read(at, &n, sizeof n);
        at += sizeof n;
        if (n == kEntryEnd) break;
        if (at + n > length) return false;
        if (!full && given < kMaxCommandArgs && used + n + 1 <= kCommandArgsSize) {
            queue->Read(at, area + used, n);
            area[used + n] = '\0';
            entry.args[1 + given++] = area + used;
            used += n + 1;
        } else {
            full = true;
        }
        at += n;
    }
    entry.args[1 + given] = nullptr;
    entry.length = at;
    return true;
}

} // namespace

void _COMMANDCONTROL::CommandLoop() {
    SetThreadReporter(reporter);
    commandThread_ = CurrentThread();
    while (!stopping_) {
        if (queue_->GetLength() == 0) {
            idle_ = true;
            Wait();
            continue;
        }
        if (pendingCount_ > 0) --pendingCount_;
        running_ = true;

        TakenEntry entry;
        char area[kCommandArgsSize];
        if (!ReadEntry(queue_, entry, area)) {
            // Cannot happen with entries written by QueueCommand; never run half an entry.
            queue_->Clear();
            pendingCount_ = 0;
            pendingRecordToggles_ = 0;
            running_ = false;
            view->SetPendingCount(0);
            continue;
        }
        if (IsRecordToggle(entry.command) && pendingRecordToggles_ > 0) --pendingRecordToggles_;
        // An Immediate command in the queue is a play deferred behind a stop (macro.cpp):
        // never part of a recording.
        bool recorded =
            recording_ && entry.command && !(entry.command->flags & (kNotRecorded | kImmediate));
        if (recorded) RecordQueueEntry(this, queue_, entry.length);
        queue_->Delete(0, entry.length);

        bool skip = recording_ && reporter && reporter->IsCancelled();
        if (entry.command && entry.command->handler && !skip) {
            auto* stream = static_cast<TEXTSTREAM*>(view->QueryInterface("TEXTSTREAM"));
            if (stream) {
                Selection c = view->GetCursor();
                stream->MarkStep(c.kind, c.cursor.line, c.cursor.column, c.anchor.line,
                                 c.anchor.column);
            }
            typing = false;
            vertical = false;
            entry.command->handler(this, stream, entry.args);
            lastWasTyping = TypingGoesOn(stream);
            lastWasVertical = vertical;
            if (!typing) KeepTypingStream(nullptr);
            if (stream) stream->Release();
            Yield();
        }

        running_ = false;
        view->SetPendingCount(pendingCount_);
        if (reporter && reporter->IsCancelled()) {
            reporter->ResetCancel();
            ResetQueue();
        }
    }
    SetThreadReporter(nullptr);
    ThreadRecord* requester = stopRequest_;
    stopRequest_ = nullptr;
    commandThread_ = nullptr;
    if (destroyOnExit_) {
        delete this;
        return;
    }
    // The requester holds off destroying the control until it holds the lock again, which
    // this thread gives up only when it ends: nothing of the control is touched after this.
    Wake(requester);
}

// ---- Selection ----

OrderedSelection _COMMANDCONTROL::GetSelection() {
    Selection selection = view->GetCursor();
    TEXTSTREAM* words = selection.kind == kSelectWord
                            ? static_cast<TEXTSTREAM*>(view->QueryInterface("TEXTSTREAM"))
                            : nullptr;
    OrderedSelection answer = selection.Normalised(words);
    if (words) words->Release();
    return answer;
}

// ---- Input from the view ----

void _COMMANDCONTROL::RunCommand(const CommandRecord* command, const char* argument) {
    if (!command) return;
    const char* args[] = {command->name, argument, nullptr};
    ExecuteCommand(command, args);
}

bool _COMMANDCONTROL::KeyInput(uint32_t key, uint32_t modifiers, uint32_t character,
                               uint32_t time) {
    return HandleKeyInput(this, key, modifiers, character, time);
}

void _COMMANDCONTROL::MenuCommand(uint32_t commandId) {
    if (const CommandRecord* command = CommandById(commandId)) ExecuteCommand(command, nullptr);
}

void _COMMANDCONTROL::MouseInput(uint64_t line, uint64_t column, uint32_t modifiers) {
    keys_.lastKey = 0;
    keys_.thirdPress = false;

    const char* followUp = nullptr;
    bool extend = false;
    if (modifiers & kMouseDragging) {
        extend = true;
    } else if (keys_.columnArmed) {
        followUp = "SelectColumn";
    } else if (!(modifiers & kKeyShift)) {
        if (modifiers & (uint32_t{kMouseDoubleClick} | kKeyControl))
            followUp = "SelectWord";
        else if (modifiers & kKeyAlt)
            followUp = "SelectColumn";
    } else if (modifiers & kMouseDoubleClick) {
        followUp = "SelectColumn";
    } else if (modifiers & (kKeyControl | kKeyAlt)) {
        followUp = "SelectLine";
    } else {
        extend = true;
    }
    keys_.columnArmed = false;

    char lineText[kFormatValueSize];
    char columnText[kFormatValueSize];
    const char* name;
    if (pendingCount_ == 0 && !running_) {
        // Nothing ahead of the click: a relative move needs no knowledge of the document.
        TextPos cursor = view->GetCursor().cursor;
        FormatValue(lineText, static_cast<int64_t>(line - cursor.line), ValueNegative);
        FormatValue(columnText, static_cast<int64_t>(column - cursor.column), ValueNegative);
        name = extend ? "MoveSelectRel" : "MoveRel";
    } else {
        // Commands ahead may still move the cursor: the click's place is absolute.
        FormatValue(lineText, static_cast<int64_t>(line), ValueNegative);
        FormatValue(columnText, static_cast<int64_t>(column), ValueNegative);
        name = extend ? "MoveSelectAbs" : "MoveAbs";
    }
    if (const CommandRecord* move = FindCommand(name)) {
        const char* args[] = {move->name, lineText, columnText, nullptr};
        ExecuteCommand(move, args);
    }
    if (followUp) RunCommand(FindCommand(followUp), nullptr);
}

void _COMMANDCONTROL::Find(const char* searchText, const char* replaceText, uint32_t flags) {
    CopyText(searchString_, sizeof searchString_, searchText);
    CopyText(replaceString_, sizeof replaceString_, replaceText);
    searchOptions_ = flags;
    WriteOptionsText();
    if (flags & kSearchReplace) {
        if (flags & kSearchAll) {
            const CommandRecord* all = FindCommand("ReplaceAll");
            const char* args[] = {all ? all->name : "", searchString_, replaceString_, optionsText_,
                                  nullptr};
            QueueCommand(kQueueEnd, all, args);
        } else {
            const CommandRecord* one = FindCommand("Replace");
            const char* args[] = {one ? one->name : "", replaceString_, optionsText_, nullptr};
            QueueCommand(kQueueEnd, one, args);
        }
    }
    if (!(flags & kSearchAll)) {
        const CommandRecord* search = FindCommand("Search");
        const char* args[] = {search ? search->name : "", searchString_, optionsText_, nullptr};
        QueueCommand(kQueueEnd, search, args);
    }
}

void _COMMANDCONTROL::GotoLine(uint64_t line) {
    lastGotoLine = line;
    char text[kFormatValueSize];
    FormatValue(text, static_cast<int64_t>(line), 0);
    if (const CommandRecord* move = FindCommand("MoveAbsLock")) {
        const char* args[] = {move->name, text, nullptr};
        QueueCommand(kQueueEnd, move, args);
    }
}

namespace {

// The name as a full path against the current directory, or unchanged when that fails.
const char* AbsoluteName(const char* name, char* buffer, size_t size) {
    if (name && *name && GetFullPath(nullptr, name, buffer, size)) return buffer;
    return name ? name : "";
}

} // namespace

void _COMMANDCONTROL::OpenFile(const char* name) {
    char full[kMaxPath];
    const CommandRecord* open = FindCommand("OpenFile");
    if (!open) return;
    const char* args[] = {open->name, AbsoluteName(name, full, sizeof full), nullptr};
    QueueCommand(kQueueEnd, open, args);
}

void _COMMANDCONTROL::OpenFiles(const char* const* names, uint32_t count) {
    const CommandRecord* open = FindCommand("OpenFile");
    if (!open || !names) return;
    auto queueOpen = [this, open](const char* name) {
        const char* args[] = {open->name, name, nullptr};
        QueueCommand(kQueueEnd, open, args);
    };

    // The first name that names an existing file (or a pattern that matches one) is the one
    // shown when all are open.
    char select[kMaxPath] = "";
    uint32_t i = 0;
    for (; i < count && !select[0]; ++i) {
        const char* name = names[i] ? names[i] : "";
        if (!*name) {
            queueOpen("");
            continue;
        }
        char full[kMaxPath] = "";
        FILEITERATE* iterator = nullptr;
        uint32_t made = CreateFileIterate(nullptr, kIterateFilesOnly, name, full, sizeof full,
                                          nullptr, nullptr, &iterator);
        if (!(made & kIterateCreated)) {
            queueOpen(name);
            continue;
        }
        if (!(made & kIterateHasWildcard)) {
            CopyText(select, sizeof select, full);
        } else {
            char path[kMaxPath] = "";
            if (FileIterateNext(iterator, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0))
                CopyText(select, sizeof select, path);
        }
        DestroyFileIterate(iterator);
        if (select[0]) queueOpen(full);
    }
    for (; i < count; ++i) {
        char full[kMaxPath];
        queueOpen(AbsoluteName(names[i], full, sizeof full));
    }
    if (select[0]) {
        if (const CommandRecord* choose = FindCommand("SelectFile")) {
            const char* args[] = {choose->name, select, nullptr};
            QueueCommand(kQueueEnd, choose, args);
        }
    }
}

bool _COMMANDCONTROL::IsRecording() {
    return recording_ != nullptr;
}

const MenuItem* _COMMANDCONTROL::GetMenuBar() {
    return varn::GetMenuBar(view->GetConfig());
}

const MenuItem* _COMMANDCONTROL::GetContextMenu() {
    return varn::GetContextMenu();
}

void _COMMANDCONTROL::FormatMenuItem(const char* text, const CommandRecord* command, bool showAll,
                                     char* buffer, size_t size) {
    varn::FormatMenuItem(keys_.briefKeys, text, command, showAll, buffer, size);
}

// ---- Key state and the quick macro's streams ----

KeyDecision _COMMANDCONTROL::DecideKey(uint32_t key, uint32_t modifiers, uint32_t character,
                                       uint32_t time) {
    return varn::DecideKey(keys_, key, modifiers, character, time);
}

void _COMMANDCONTROL::ArmStickyModifiers(bool shift, bool control, bool alt) {
    if (shift) keys_.stickyShift = true;
    if (control) keys_.stickyControl = true;
    if (alt) keys_.stickyAlt = true;
}

void _COMMANDCONTROL::StartRecording(STREAM* stream) {
    recording_ = stream;
    recordedCount_ = 0;
}

void _COMMANDCONTROL::KeepRecording() {
    if (quickMacro_) quickMacro_->Release();
    quickMacro_ = recording_;
    macroCount_ = recordedCount_;
    recording_ = nullptr;
    recordedCount_ = 0;
}

void _COMMANDCONTROL::ForgetRecording() {
    if (recording_) recording_->Release();
    recording_ = nullptr;
    recordedCount_ = 0;
}

bool _COMMANDCONTROL::AppendEntries(STREAM* entries, uint64_t count) {
    return InsertEntries(kQueueEnd, entries, count);
}

bool _COMMANDCONTROL::InsertEntriesAtFront(STREAM* entries, uint64_t count) {
    return InsertEntries(0, entries, count);
}

bool _COMMANDCONTROL::OnCommandThread() const {
    return commandThread_ && CurrentThread() == commandThread_;
}

bool _COMMANDCONTROL::InsertEntries(uint64_t position, STREAM* entries, uint64_t count) {
    uint64_t length = entries ? entries->GetLength() : 0;
    if (!queue_ || length == 0) return false;
    uint64_t at = position < queue_->GetLength() ? position : queue_->GetLength();
    if (!queue_->InsertFromStream(at, entries, 0, length, true)) return false;
    pendingCount_ += count;
    view->SetPendingCount(pendingCount_ + (running_ ? 1 : 0));
    WakeCommandThread();
    return true;
}

// ---- Search options ----

void _COMMANDCONTROL::SetSearchText(const char* text) {
    if (text) CopyText(searchString_, sizeof searchString_, text);
}

void _COMMANDCONTROL::SetReplaceText(const char* text) {
    if (text) CopyText(replaceString_, sizeof replaceString_, text);
}

void _COMMANDCONTROL::SetSearchOptionsText(const char* text) {
    if (text) SetSearchOptions(ParseOptionsText(text));
}

void _COMMANDCONTROL::SetSearchOptions(uint32_t options) {
    searchOptions_ = options;
    WriteOptionsText();
}

void _COMMANDCONTROL::WriteOptionsText() {
    size_t n = 0;
    if (searchOptions_ & kSearchIgnoreCase) optionsText_[n++] = 'i';
    if (searchOptions_ & kSearchWholeWords) optionsText_[n++] = 'w';
    if (searchOptions_ & kSearchReverse) optionsText_[n++] = 'r';
    optionsText_[n] = '\0';
}

uint32_t _COMMANDCONTROL::ParseOptionsText(const char* text) {
    return ParseSearchOptions(text);
}

} // namespace varn
