// The command control of a view: where every input of the view becomes a command. It owns the
// queue of commands with their argument texts, the command thread that runs them one at a time
// against the view's current document, the search settings, the key state and the quick
// macro. PROGRESSCONTROL, the view's reporter, drives the progress dialog. The view makes one
// control and calls it on the user-interface thread; handlers call it on the command thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/reporter.h"
#include "commands/commands.h"
#include "text/textstream.h"
#include "view/textpos.h"

namespace varn {

class VIEW;
class STREAM;
struct ThreadRecord;
struct MenuItem;    // the menu tables (menus.h)
struct KeyDecision; // keys.h

// ---- Progress ----

// The progress dialog as the reporter sees it. Slots in order.
class PROGRESSUI {
  public:
    // Tells the dialog whether to hide, the pending commands to show, and the progress.
    virtual void ShowProgress(bool hide, uint64_t pending, uint64_t total, uint64_t position) = 0;
    // Shows an error report.
    virtual void ShowReport(const char* title, const char* text) = 0;

  protected:
    ~PROGRESSUI() = default;
};

// The view's reporter, embedded in the view (not reference counted). It is the REPORTER of
// the view's command thread.
class PROGRESSCONTROL final : public REPORTER {
  public:
    void Cancel() override;
    void ResetCancel() override;
    bool IsCancelled() override;
    void ReportError(const char* subject, const char* message) override;
    void ReportLowMemory(const char* subject) override;
    uint32_t BeginProgress(uint64_t total) override;
    void SetProgress(uint32_t level, uint64_t done) override;
    void EndProgress(uint32_t level) override;
    void SuspendProgress() override;
    void ResumeProgress() override;

    // The number of commands the view reports as waiting; refreshes when it changed.
    void SetPendingForProgress(uint64_t count);
    // The progress dialog, or none.
    void SetProgressUI(PROGRESSUI* ui);

    static constexpr uint32_t kKeptLevels = 6;
    struct Level {
        uint32_t shift;
        uint64_t total; // scaled
        uint64_t value;
    };

    uint64_t pending = 0;
    Level levels[kKeptLevels] = {};
    uint32_t levelCount = 0;
    bool cancelled = false;
    bool errorReported = false;
    bool quiet = true;
    uint32_t suspendCount = 0;
    PROGRESSUI* progressUI = nullptr;

  private:
    void RefreshUI();
    // When the lock was last handed to a waiting user-interface thread (steady clock, ns).
    int64_t lastYieldNs = -(int64_t(1) << 62);
};

// ---- The command control ----

// The COMMANDCONTROL interface as the view sees it. Slots in order.
class COMMANDCONTROL {
  public:
    virtual void Retain() = 0;  // slot 0
    virtual void Release() = 0; // slot 1: at zero stops and joins the command thread

    // slot 2: the view's selection normalised (Selection::Normalised, a word selection widened
    // over the view's text): the kind and the corners in order.
    virtual OrderedSelection GetSelection() = 0;
    // slot 3: runs the command with one argument text, or with none when argument is none.
    virtual void RunCommand(const CommandRecord* command, const char* argument) = 0;
    // slot 4: a key press or release (character 0), or a typed character (key 0); answers
    // whether it was used.
    virtual bool KeyInput(uint32_t key, uint32_t modifiers, uint32_t character, uint32_t time) = 0;
    // slot 5: a click or drag at a document position (modifiers: kKeyShift, kKeyControl,
    // kKeyAlt and the lock keys, kMouseDoubleClick, kMouseDragging of commands/modifiers.h).
    virtual void MouseInput(uint64_t line, uint64_t column, uint32_t modifiers) = 0;
    // slot 6: a menu choice by command id; an id without a command does nothing.
    virtual void MenuCommand(uint32_t commandId) = 0;
    // slot 7: from the Find dialog (flags 1 ignore case, 2 whole words, 4 reverse, 8 replace,
    // 16 all).
    virtual void Find(const char* searchText, const char* replaceText, uint32_t flags) = 0;
    // slot 8: from the Goto Line dialog.
    virtual void GotoLine(uint64_t line) = 0;
    // slot 9, 10: names to open (made absolute against the current folder).
    virtual void OpenFile(const char* name) = 0;
    virtual void OpenFiles(const char* const* names, uint32_t count) = 0;
    // slot 11: a quick macro is being recorded.
    virtual bool IsRecording() = 0;
    // slots 12, 13: the menu tables.
    virtual const MenuItem* GetMenuBar() = 0;
    virtual const MenuItem* GetContextMenu() = 0;
    // slot 14: the menu text of a command with its keys (text none: the command's name).
    virtual void FormatMenuItem(const char* text, const CommandRecord* command, bool showAll,
                                char* buffer, size_t size) = 0;

  protected:
    ~COMMANDCONTROL() = default;
};

// Search option bits beyond those of the text stream (kSearchIgnoreCase 1, kSearchWholeWords
// 2, kSearchReverse 4, textstream.h): Find only. And the size of the search texts.
inline constexpr uint32_t kSearchReplace = 8;
inline constexpr uint32_t kSearchAll = 16;
inline constexpr size_t kSearchTextSize = 300;
inline constexpr size_t kSearchOptionsTextSize = 20;

// The key state the key input keeps between calls.
struct KeyState {
    uint32_t previousReleasedKey = 0;    // the key of the previous event when it was a release
    uint32_t lastKey = 0;                // the last key pressed
    uint32_t lastReleaseTime = 0;        // milliseconds
    bool releasedWasLastPressed = false; // for Shift: a clean tap
    bool thirdPress = false;
    bool columnArmed = false;
    bool stickySelect = false;
    bool stickyShift = false;
    bool stickyControl = false;
    bool stickyAlt = false;
    bool briefKeys = false;
};

// The limits of one queued command's arguments.
inline constexpr uint32_t kMaxCommandArgs = 8;
inline constexpr size_t kCommandArgsSize = 600;

// A position in the queue that means its end.
inline constexpr uint64_t kQueueEnd = ~uint64_t{0};

class _COMMANDCONTROL final : public COMMANDCONTROL {
  public:
    void Retain() override;
    void Release() override;
    OrderedSelection GetSelection() override;
    void RunCommand(const CommandRecord* command, const char* argument) override;
    bool KeyInput(uint32_t key, uint32_t modifiers, uint32_t character, uint32_t time) override;
    void MouseInput(uint64_t line, uint64_t column, uint32_t modifiers) override;
    void MenuCommand(uint32_t commandId) override;
    void Find(const char* searchText, const char* replaceText, uint32_t flags) override;
    void GotoLine(uint64_t line) override;
    void OpenFile(const char* name) override;
    void OpenFiles(const char* const* names, uint32_t count) override;
    bool IsRecording() override;
    const MenuItem* GetMenuBar() override;
    const MenuItem* GetContextMenu() override;
    void FormatMenuItem(const char* text, const CommandRecord* command, bool showAll, char* buffer,
                        size_t size) override;

    // ---- For the key input, the handlers and the quick macro ----

    // Runs an Immediate command at once, queues any other with its arguments (args as a
    // handler gets them: entry 0 the name, then the texts, a null end; none for no
    // arguments), and keeps the sticky selection mode.
    void ExecuteCommand(const CommandRecord* command, CommandArgs args);
    // Writes an entry at the position (clamped to the queue's length); answers the position
    // just after it, or the position unchanged when it could not be written.
    uint64_t QueueCommand(uint64_t position, const CommandRecord* command, CommandArgs args);
    // Empties the queue and ends a recording without keeping it.
    void ResetQueue();
    // Joins a run of typing into one undo step (see the typing commands).
    void MarkTyping(TEXTSTREAM* stream);
    // After a command on stream: whether the next typing command joins its step. Only when
    // it typed and its step holds changes: a typing command that changed nothing (a blank
    // typed at a line's end stays virtual space) must not hand on the step of the edit
    // before it, which another command made.
    bool TypingGoesOn(TEXTSTREAM* stream) const {
        return typing && stream && !stream->StepIsEmpty();
    }
    // Wakes the command thread when it sleeps idle.
    void WakeCommandThread();
    // New input while no command runs: a cancel still pending then was meant for the
    // commands queued before it; they are dropped and the cancel cleared.
    void DropStaleCancel();

    // The options text from searchOptions (letters i, w, r).
    void WriteOptionsText();
    // searchOptions from a text of option letters.
    static uint32_t ParseOptionsText(const char* text);

    // ---- The queue, as the key input, the quick macro and tests see it ----

    // No command queued and none running.
    bool IsIdle() const { return pendingCount_ == 0 && !running_; }
    uint64_t PendingCount() const { return pendingCount_; }
    bool IsRunning() const { return running_; }
    STREAM* Queue() const { return queue_; }
    // Appends count whole entries (the bytes of entries, in the queue's format) to the end of
    // the queue, tells the view and wakes the command thread; answers false when they could not
    // be written (the queue is then as it was).
    bool AppendEntries(STREAM* entries, uint64_t count);
    // The same at the front of the queue, ahead of everything queued (a play the queue
    // reached runs before the commands queued after it).
    bool InsertEntriesAtFront(STREAM* entries, uint64_t count);
    // The QuickMacroRecord entries queued and not yet taken: each one starts or stops a
    // recording, so whether one is under way when the queue has run is Recording() flipped
    // once per entry.
    uint64_t PendingRecordToggles() const { return pendingRecordToggles_; }
    // Whether the caller is the command thread (a handler taken from the queue).
    bool OnCommandThread() const;

    // ---- The search settings the handlers and the Find dialog share ----

    const char* SearchText() const { return searchString_; }
    const char* ReplaceText() const { return replaceString_; }
    uint32_t SearchOptions() const { return searchOptions_; }
    // The options as letters (i, w, r), kept in step with SearchOptions.
    const char* OptionsText() const { return optionsText_; }
    // Each keeps the stored value when text is none; texts are cut to kSearchTextSize - 1.
    void SetSearchText(const char* text);
    void SetReplaceText(const char* text);
    void SetSearchOptionsText(const char* text);
    void SetSearchOptions(uint32_t options);

    // ---- The key state ----

    // Runs the key decision over the stored key state (keys.h, DecideKey).
    KeyDecision DecideKey(uint32_t key, uint32_t modifiers, uint32_t character, uint32_t time);
    // The next key gets these modifiers added (the Sticky commands).
    void ArmStickyModifiers(bool shift, bool control, bool alt);
    void EndStickySelect() { keys_.stickySelect = false; }
    bool BriefKeys() const { return keys_.briefKeys; }
    // The state itself, for tests that set one up.
    KeyState& Keys() { return keys_; }

    // ---- The quick macro's streams (macro.cpp drives them) ----

    STREAM* Recording() const { return recording_; }
    STREAM* QuickMacro() const { return quickMacro_; }
    uint64_t MacroCount() const { return macroCount_; }
    // Starts a recording into the stream (taken over; none records nothing).
    void StartRecording(STREAM* stream);
    // The running recording becomes the macro, the one before it is released.
    void KeepRecording();
    // Releases the running recording without keeping it.
    void ForgetRecording();
    void CountRecordedEntry() { ++recordedCount_; }

    // ---- The column of a run of vertical moves ----

    // The column a move that keeps the column (Up, Down, the page moves) aims at: the one the
    // run of such moves began in, while the cursor still stands where the last of them put it.
    // So a wide character that one line makes the cursor land left of does not pull the
    // column along on the lines after it.
    uint64_t WantedColumn(const TextPos& cursor) const {
        return lastWasVertical && cursor == verticalLanding_ ? wantedColumn_ : cursor.column;
    }
    // Said by such a move: the column it aimed at and where the cursor went.
    void NoteVerticalMove(uint64_t wanted, const TextPos& landing) {
        vertical = true;
        wantedColumn_ = wanted;
        verticalLanding_ = landing;
    }

    VIEW* view = nullptr;         // one reference held
    REPORTER* reporter = nullptr; // the view's PROGRESSCONTROL
    bool lastWasTyping = false;
    bool typing = false;
    // Whether the last command and the running one were vertical moves (NoteVerticalMove).
    bool lastWasVertical = false;
    bool vertical = false;
    uint64_t lastGotoLine = ~uint64_t{0};

  private:
    friend COMMANDCONTROL* CreateCommandControl(VIEW* view, REPORTER* reporter);
    friend void CommandLoopEntry(void* control);
    _COMMANDCONTROL() = default;
    ~_COMMANDCONTROL();
    void CommandLoop();
    void KeepTypingStream(TEXTSTREAM* stream);
    bool InsertEntries(uint64_t position, STREAM* entries, uint64_t count);

    STREAM* queue_ = nullptr; // a region stream of queued entries
    uint64_t pendingCount_ = 0;
    uint64_t pendingRecordToggles_ = 0;
    bool running_ = false;
    KeyState keys_;
    uint32_t searchOptions_ = kSearchIgnoreCase;
    char optionsText_[kSearchOptionsTextSize] = "i";
    char searchString_[kSearchTextSize] = "";
    char replaceString_[kSearchTextSize] = "";
    STREAM* recording_ = nullptr; // the quick macro being recorded, or none
    uint64_t recordedCount_ = 0;
    STREAM* quickMacro_ = nullptr; // the last recorded macro, or none
    uint64_t macroCount_ = 0;
    uint32_t referenceCount_ = 1;
    ThreadRecord* commandThread_ = nullptr;
    bool idle_ = false;
    ThreadRecord* stopRequest_ = nullptr;
    bool stopping_ = false;
    // The last reference went while the command thread itself ran a handler (a view torn
    // down from its own command): the loop ends after the handler and destroys the control.
    bool destroyOnExit_ = false;
    // The text stream the last typing command ran on (retained): a run of typing joins only
    // on the same document.
    TEXTSTREAM* typingStream_ = nullptr;
    // The run of vertical moves (WantedColumn).
    uint64_t wantedColumn_ = 0;
    TextPos verticalLanding_;
};

// While the user-interface thread waits for a command thread to stop, that thread may still
// hand it work (a command waiting for a question's answer or a window change). The pump runs
// whatever work is queued for the user-interface thread and returns at once; the waiting
// thread calls it between short waits. None (the default): on the user-interface thread the
// bridge's queued work is run (RunPendingWork); elsewhere the wait does not pump.
using UIWorkPump = void (*)();
void SetUIWorkPump(UIWorkPump pump);

// Makes the control of a view (it takes a reference on the view) and starts its command
// thread; none when the queue or the thread cannot be had.
COMMANDCONTROL* CreateCommandControl(VIEW* view, REPORTER* reporter);

} // namespace varn
