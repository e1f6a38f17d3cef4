// A window-less VIEW for the command-layer tests and the commands fuzz target:
// CommandTestView really keeps a ring of documents with cursor, anchor, selection kind and
// scroll position per document, records what it is told and answers its dialogs from a
// script; TestProgressUI records what the reporter shows.
//
// Threads: the thread that makes the view is its user-interface thread and holds the global
// lock. Dialog operations called from another thread (the command thread) are handed to it as
// work items while the caller waits, as with the real window; the user-interface thread runs
// them in PumpWork, WaitIdle and (through the control's UI work pump) while a control stops
// its thread. Once the view is closing nothing more is handed over and the dialogs answer
// cancel.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "document/textfile.h"
#include "files/files.h"
#include "support/views.h"

namespace varn_test {

// The progress dialog as the reporter drives it.
class TestProgressUI final : public varn::PROGRESSUI {
  public:
    struct Shown {
        bool hide;
        uint64_t pending, total, position;
    };
    struct Report {
        std::string title, text;
    };
    void ShowProgress(bool hide, uint64_t pending, uint64_t total, uint64_t position) override {
        shown.push_back({hide, pending, total, position});
        if (onProgress) onProgress(shown.back());
    }
    void ShowReport(const char* title, const char* text) override {
        reports.push_back({title ? title : "", text ? text : ""});
    }
    std::vector<Shown> shown;
    std::vector<Report> reports;
    // Called after every ShowProgress (on the thread that reported), for example to cancel.
    std::function<void(const Shown&)> onProgress;
};

class CommandTestView final : public varn::InertView {
  public:
    struct Entry {
        varn::SOURCE* source = nullptr;
        uint64_t line = 0, column = 0, anchorLine = 0, anchorColumn = 0;
        uint32_t kind = varn::kSelectNone;
        int64_t topLine = 0, leftColumn = 0; // the scroll position, in lines and columns
    };
    struct Question {
        std::string title, text;
        uint32_t buttons;
    };
    // One scripted answer of the Save As dialog: 2 with the name, 1 cancelled, 0 not shown.
    struct SaveAsAnswer {
        int32_t result;
        std::string name;
    };

    explicit CommandTestView(varn::CONFIG_SWITCH* config) : config_(config) {
        uiThread_ = varn::CurrentThread();
        active_ = this;
    }
    ~CommandTestView() {
        for (Entry& e : ring)
            e.source->Release();
        for (Work* w : work_)
            if (!w->waiter) delete w;
        if (active_ == this) active_ = nullptr;
    }
    CommandTestView(const CommandTestView&) = delete;
    CommandTestView& operator=(const CommandTestView&) = delete;

    // ---- What the test sets ----
    int32_t rows = 25;    // visible rows
    int32_t columns = 80; // visible columns
    int32_t pageLines = 24;
    bool hasMenuBar = true;
    std::deque<int32_t> answers;            // AskQuestion; none left answers cancel
    std::deque<SaveAsAnswer> saveAsAnswers; // QuerySaveAsFile; none left answers cancelled
    // Called on the user-interface thread by Close (after closing is set); the fixture
    // releases the control there, as the window's teardown does.
    std::function<void()> teardown;
    // Close tears down at once on the calling thread, even the command thread (a view that
    // has no window to destroy).
    bool closeAtOnce = false;
    // Hand work over through the program's bridge (RunOnUIThread, run by RunPendingWork)
    // instead of the view's own queue; the test makes its thread the UIThread() first.
    bool useBridge = false;

    // ---- What the view keeps and records ----
    std::vector<Entry> ring;
    size_t current = 0; // meaningful while the ring is not empty
    int32_t caretShape = varn::kCaretInsert;
    uint32_t references = 1;
    int refreshes = 0;
    bool closing = false;
    bool tornDown = false;
    std::vector<Question> questions;
    std::vector<std::string> saveAsOffered; // the names the Save As dialog was opened with
    std::vector<std::string> notifications;
    std::vector<std::string> messages; // "title: text"
    std::vector<std::string> calls;    // the other dialogs and menus, with their arguments
    std::vector<uint64_t> pendingCounts;
    struct Scrolled {
        int64_t lines, columns;
    };
    std::vector<Scrolled> scrolls;
    varn::PROGRESSCONTROL reporter;
    varn::COMMANDCONTROL* control = nullptr; // not owned

    Entry* Current() { return ring.empty() ? nullptr : &ring[current]; }
    varn::SOURCE* CurrentSource() { return ring.empty() ? nullptr : ring[current].source; }
    bool OnUIThread() const { return varn::CurrentThread() == uiThread_; }

    // ---- The user-interface side of the hand-over ----

    // Runs the work handed over so far (on the user-interface thread).
    void PumpWork() {
        if (useBridge && OnUIThread()) varn::RunPendingWork();
        while (!work_.empty()) {
            Work* w = work_.front();
            work_.pop_front();
            w->run();
            if (!w->waiter) {
                delete w;
                continue;
            }
            w->done = true;
            varn::Wake(w->waiter);
        }
    }
    // Work items handed over and not yet run.
    size_t PendingWork() const {
        return work_.size() + (useBridge && varn::HasPendingWork() ? 1 : 0);
    }
    // The pump the control calls while it stops its thread.
    static void PumpActive() {
        if (active_ && active_->OnUIThread()) active_->PumpWork();
    }
    // Serves handed-over work until the control has nothing queued and nothing running;
    // false when that did not happen within a generous number of rounds (a hang).
    bool WaitIdle() {
        for (int round = 0; round < 20000; ++round) {
            PumpWork();
            // Read again each round: the work may have torn the control down.
            auto* c = static_cast<varn::_COMMANDCONTROL*>(control);
            if (!c || (c->PendingCount() == 0 && !c->IsRunning() && c->Queue()->GetLength() == 0))
                return true;
            uiWaiting_ = true;
            varn::Wait(5);
            uiWaiting_ = false;
        }
        return false;
    }

    // ---- VIEW ----
    void Retain() override { ++references; }
    void Release() override { --references; }
    void Close() override {
        if (closing) return;
        closing = true;
        // Questions still waiting are answered (cancel) before anything is torn down.
        PumpWorkIfUI();
        if (OnUIThread() || closeAtOnce) {
            TearDown();
        } else {
            // From the command thread: the teardown waits for that thread, so it must not
            // be waited for here.
            Post([this] { TearDown(); }, /*wait=*/false);
        }
    }
    void* QueryInterface(const char* name) override {
        varn::SOURCE* s = CurrentSource();
        if (!s || !name) return nullptr;
        if (strcmp(name, "SOURCE") == 0) {
            s->Retain();
            return s;
        }
        return s->QueryInterface(name);
    }
    void OpenFiles(const char* const* names, uint32_t count) override {
        if (closing || count == 0 || !control) return;
        control->OpenFiles(names, count);
    }
    bool AddSource(varn::SOURCE* source) override {
        if (!source) return false;
        source->Retain();
        Entry e;
        e.source = source;
        size_t at = ring.empty() ? 0 : current + 1;
        ring.insert(ring.begin() + long(at), e);
        current = at;
        return true;
    }
    void CloseSource() override {
        if (ring.empty()) return;
        ring[current].source->Release();
        ring.erase(ring.begin() + long(current));
        if (current >= ring.size()) current = 0;
    }
    void SelectPreviousSource() override {
        if (!ring.empty()) current = (current + ring.size() - 1) % ring.size();
    }
    void SelectNextSource() override {
        if (!ring.empty()) current = (current + 1) % ring.size();
    }
    bool SelectSourceByName(const char* name) override {
        char full[varn::kMaxPath] = "";
        if (name && *name && !varn::GetFullPath(nullptr, name, full, sizeof full)) return false;
        for (size_t k = 0; k < ring.size(); ++k) {
            size_t i = (current + k) % ring.size();
            if (strcasecmp(ring[i].source->FileName(), full) == 0) {
                current = i;
                return true;
            }
        }
        return false;
    }
    void Refresh() override { ++refreshes; }
    varn::SOURCE* SourceAfter(varn::SOURCE* source) override {
        for (size_t i = 0; i < ring.size(); ++i)
            if (ring[i].source == source) return ring[(i + 1) % ring.size()].source;
        return nullptr;
    }
    int32_t PageLines() override { return pageLines; }
    void SetCaretShape(int32_t shape) override {
        if (!closing) caretShape = shape;
    }
    int32_t GetCaretShape() override { return caretShape; }
    void SetCursor(const varn::Selection& selection, bool follow) override {
        Entry* e = Current();
        if (closing || !e) return;
        uint64_t oldLine = e->line;
        if (selection.cursor.line != varn::kKeepPosition) e->line = selection.cursor.line;
        if (selection.cursor.column != varn::kKeepPosition) e->column = selection.cursor.column;
        if (selection.anchor.line != varn::kKeepPosition) e->anchorLine = selection.anchor.line;
        if (selection.anchor.column != varn::kKeepPosition)
            e->anchorColumn = selection.anchor.column;
        if (selection.kind != varn::kKeepKind) e->kind = selection.kind;
        if (follow) e->topLine = ClampTop(e->topLine + int64_t(e->line) - int64_t(oldLine));
        KeepCursorVisible(*e);
    }
    varn::Selection GetCursor() override {
        Entry empty;
        Entry* e = Current() ? Current() : &empty;
        return {{e->anchorLine, e->anchorColumn}, {e->line, e->column}, e->kind};
    }
    void GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                        int64_t* lastColumn) override {
        Entry empty;
        Entry* e = Current() ? Current() : &empty;
        if (firstLine) *firstLine = e->topLine;
        if (firstColumn) *firstColumn = e->leftColumn;
        if (lastLine) *lastLine = e->topLine + rows - 1;
        if (lastColumn) *lastColumn = e->leftColumn + columns - 1;
    }
    void Scroll(int64_t lines, int64_t cols) override {
        Entry* e = Current();
        if (!e) return;
        scrolls.push_back({lines, cols});
        const int64_t cursor = int64_t(e->line);
        if (lines == INT64_MAX)
            e->topLine = MaxTop();
        else if (lines == INT64_MIN)
            e->topLine = 0;
        else if (lines == INT64_MAX - 1)
            e->topLine = ClampTop(cursor);
        else if (lines == INT64_MIN + 1)
            e->topLine = ClampTop(cursor - rows + 1);
        else if (lines == INT64_MIN + 2)
            e->topLine = ClampTop(cursor - rows / 2);
        else if (lines != 0)
            e->topLine = ClampTop(e->topLine + lines);
        if (cols == INT64_MIN)
            e->leftColumn = 0;
        else if (cols == INT64_MAX)
            e->leftColumn = 0; // the widest line is not tracked here: its end is column 0
        else if (cols != 0)
            e->leftColumn = e->leftColumn + cols < 0 ? 0 : e->leftColumn + cols;
    }
    void ScrollCursorTop() override { Scroll(INT64_MAX - 1, 0); }
    void ScrollCursorCenter() override { Scroll(INT64_MIN + 2, 0); }
    void ScrollCursorBottom() override { Scroll(INT64_MIN + 1, 0); }
    void ShowMessage(const char* title, const char* text) override {
        std::string m = std::string(title ? title : "") + ": " + (text ? text : "");
        Handed([this, m] { messages.push_back(m); });
    }
    void ShowMessageAgain(const char* title, const char* text) override {
        ShowMessage(title, text);
    }
    int32_t AskQuestion(const char* title, const char* text, uint32_t buttons) override {
        int32_t answer = varn::kAnswerCancel;
        Question q{title ? title : "", text ? text : "", buttons};
        Handed([this, q, &answer] {
            questions.push_back(q);
            if (closing || answers.empty()) return;
            answer = answers.front();
            answers.pop_front();
        });
        return answer;
    }
    void QueryOpenFile() override {
        Handed([this] { calls.push_back("QueryOpenFile"); });
    }
    int32_t QuerySaveAsFile(char* name, size_t size) override {
        int32_t result = 1;
        std::string offered = name ? name : "";
        Handed([this, offered, name, size, &result] {
            saveAsOffered.push_back(offered);
            if (closing || saveAsAnswers.empty()) return;
            SaveAsAnswer a = saveAsAnswers.front();
            saveAsAnswers.pop_front();
            result = a.result;
            if (a.result == 2 && name && size) {
                size_t n = a.name.size() < size - 1 ? a.name.size() : size - 1;
                memcpy(name, a.name.data(), n);
                name[n] = '\0';
            }
        });
        return result;
    }
    bool QuerySearch(const char* searchText, const char* replaceText, uint32_t flags) override {
        std::string c = std::string("QuerySearch ") + (searchText ? searchText : "") + "|" +
                        (replaceText ? replaceText : "") + "|" + std::to_string(flags);
        return Handed([this, c] { calls.push_back(c); });
    }
    bool QueryGoto(uint64_t line) override {
        std::string c = "QueryGoto " + std::to_string(line);
        return Handed([this, c] { calls.push_back(c); });
    }
    void ShowNotification(const char* text) override {
        if (!closing) notifications.push_back(text ? text : "");
    }
    void Abort() override { reporter.Cancel(); }
    void SetPendingCount(uint64_t count) override {
        pendingCounts.push_back(count);
        reporter.SetPendingForProgress(count);
        if (uiWaiting_) {
            uiWaiting_ = false;
            varn::Wake(uiThread_);
        }
    }
    varn::CONFIG_SWITCH* GetConfig() override { return config_; }
    void QueryMainMenu() override {
        Handed([this] { calls.push_back("QueryMainMenu"); });
    }
    bool HasMenuBar() override { return hasMenuBar; }
    void QueryAbout() override {
        Handed([this] { calls.push_back("QueryAbout"); });
    }

  private:
    struct Work {
        std::function<void()> run;
        varn::ThreadRecord* waiter = nullptr; // none: nobody waits, the item is deleted
        bool done = false;
    };

    // Runs a window operation on the user-interface thread: at once there, else handed over
    // while the caller waits. Nothing is handed over once the view is closing (answers false).
    bool Handed(std::function<void()> run) {
        if (closing) return false;
        if (OnUIThread()) {
            run();
            return true;
        }
        return Post(std::move(run), /*wait=*/true);
    }
    bool Post(std::function<void()> run, bool wait) {
        if (useBridge) return PostThroughBridge(std::move(run), wait);
        if (!wait) {
            work_.push_back(new Work{std::move(run), nullptr, false});
            WakeUI();
            return true;
        }
        Work w{std::move(run), varn::CurrentThread(), false};
        work_.push_back(&w);
        WakeUI();
        while (!w.done)
            varn::Wait();
        return true;
    }
    static void RunBridged(void* argument) {
        auto* w = static_cast<Work*>(argument);
        w->run();
        if (!w->waiter) {
            delete w;
            return;
        }
        w->done = true;
        varn::Wake(w->waiter);
    }
    bool PostThroughBridge(std::function<void()> run, bool wait) {
        if (!wait) {
            auto* w = new Work{std::move(run), nullptr, false};
            if (varn::RunOnUIThread(&RunBridged, w)) return true;
            delete w;
            return false;
        }
        Work w{std::move(run), varn::CurrentThread(), false};
        if (!varn::RunOnUIThread(&RunBridged, &w)) return false;
        while (!w.done)
            varn::Wait();
        return true;
    }
    void WakeUI() {
        if (uiWaiting_) {
            uiWaiting_ = false;
            varn::Wake(uiThread_);
        }
    }
    void PumpWorkIfUI() {
        if (OnUIThread()) PumpWork();
    }
    void TearDown() {
        if (tornDown) return;
        tornDown = true;
        PumpWorkIfUI();
        if (teardown) teardown();
    }
    int64_t LineCount() {
        varn::SOURCE* s = CurrentSource();
        return s ? int64_t(s->LineCount()) : 0;
    }
    int64_t MaxTop() {
        int64_t m = LineCount() - rows;
        return m > 0 ? m : 0;
    }
    int64_t ClampTop(int64_t top) {
        if (top < 0) return 0;
        int64_t m = MaxTop();
        return top > m ? m : top;
    }
    void KeepCursorVisible(Entry& e) {
        int64_t line = int64_t(e.line), column = int64_t(e.column);
        if (line < e.topLine) e.topLine = line;
        if (line > e.topLine + rows - 1) e.topLine = line - rows + 1;
        if (column < e.leftColumn) e.leftColumn = column;
        if (column > e.leftColumn + columns - 1) e.leftColumn = column - columns + 1;
    }

    varn::CONFIG_SWITCH* config_;
    varn::ThreadRecord* uiThread_ = nullptr;
    bool uiWaiting_ = false;
    std::deque<Work*> work_;
    static inline CommandTestView* active_ = nullptr;
};

} // namespace varn_test
