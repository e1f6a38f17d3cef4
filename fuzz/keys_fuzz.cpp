// Fuzz target for key input: random streams of key presses, releases and typed characters go
// through KeyInput of a real command control (with its command thread) whose window-less view
// shows one small document. Checks: nothing crashes, the queue always drains (no hang), a
// release or any key other than Shift, Ctrl and Alt leaves no column selection armed, Shift
// ends a pending sticky Shift, and at the end one plain key uses up every sticky modifier and
// Escape ends the sticky selection mode.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/keys.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "fuzz_input.h"
#include "platform/clipboard.h"
#include "support/views.h"
#include "text/textstream.h"

using varn_fuzz::Input;

namespace {

// A window-less view of a ring of documents: keeps the cursor, anchor, kind and scroll of
// the current document, answers every dialog with cancel and never hands work to another
// thread (nothing here touches a window).
class FuzzView final : public varn::InertView {
  public:
    struct Entry {
        varn::SOURCE* source;
        uint64_t line, column, anchorLine, anchorColumn;
        uint32_t kind;
        int64_t top, left;
    };

    explicit FuzzView(varn::CONFIG_SWITCH* config) : config_(config) {}
    ~FuzzView() {
        for (Entry& e : ring)
            e.source->Release();
    }

    std::vector<Entry> ring;
    size_t current = 0;
    int32_t caretShape = varn::kCaretInsert;
    bool menuBar = false;
    bool closing = false;
    bool uiWaiting = false;
    varn::ThreadRecord* uiThread = nullptr;
    varn::PROGRESSCONTROL reporter;
    static constexpr int64_t kRows = 6, kColumns = 20;

    Entry* Current() { return ring.empty() ? nullptr : &ring[current]; }

    void* QueryInterface(const char* name) override {
        Entry* e = Current();
        if (!e || !name) return nullptr;
        if (strcmp(name, "SOURCE") == 0) {
            e->source->Retain();
            return e->source;
        }
        return e->source->QueryInterface(name);
    }
    bool AddSource(varn::SOURCE* source) override {
        if (!source) return false;
        source->Retain();
        size_t at = ring.empty() ? 0 : current + 1;
        ring.insert(ring.begin() + long(at), Entry{source, 0, 0, 0, 0, 0, 0, 0});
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
    varn::SOURCE* SourceAfter(varn::SOURCE* source) override {
        for (size_t i = 0; i < ring.size(); ++i)
            if (ring[i].source == source) return ring[(i + 1) % ring.size()].source;
        return nullptr;
    }
    int32_t PageLines() override { return int32_t(kRows - 1); }
    void SetCaretShape(int32_t shape) override { caretShape = shape; }
    int32_t GetCaretShape() override { return caretShape; }
    void SetCursor(const varn::Selection& selection, bool follow) override {
        Entry* e = Current();
        if (!e) return;
        if (selection.cursor.line != varn::kKeepPosition) e->line = selection.cursor.line;
        if (selection.cursor.column != varn::kKeepPosition) e->column = selection.cursor.column;
        if (selection.anchor.line != varn::kKeepPosition) e->anchorLine = selection.anchor.line;
        if (selection.anchor.column != varn::kKeepPosition)
            e->anchorColumn = selection.anchor.column;
        if (selection.kind != varn::kKeepKind) e->kind = selection.kind;
        (void)follow;
        // Keep the cursor on screen, as the window does.
        int64_t l = int64_t(e->line > uint64_t(INT64_MAX) ? INT64_MAX : e->line);
        int64_t c = int64_t(e->column > uint64_t(INT64_MAX) ? INT64_MAX : e->column);
        if (l < e->top) e->top = l;
        if (l > e->top + kRows - 1) e->top = l - kRows + 1;
        if (c < e->left) e->left = c;
        if (c > e->left + kColumns - 1) e->left = c - kColumns + 1;
    }
    varn::Selection GetCursor() override {
        Entry none{nullptr, 0, 0, 0, 0, 0, 0, 0};
        Entry* e = Current() ? Current() : &none;
        return {{e->anchorLine, e->anchorColumn}, {e->line, e->column}, e->kind};
    }
    void GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                        int64_t* lastColumn) override {
        Entry none{nullptr, 0, 0, 0, 0, 0, 0, 0};
        Entry* e = Current() ? Current() : &none;
        if (firstLine) *firstLine = e->top;
        if (firstColumn) *firstColumn = e->left;
        if (lastLine) *lastLine = e->top + kRows - 1;
        if (lastColumn) *lastColumn = e->left + kColumns - 1;
    }
    void Scroll(int64_t lines, int64_t columns) override {
        Entry* e = Current();
        if (!e) return;
        int64_t last = int64_t(e->source->LineCount()) - 1;
        if (lines == INT64_MIN)
            e->top = 0;
        else if (lines == INT64_MAX)
            e->top = last;
        else if (lines > -1000 && lines < 1000)
            e->top += lines;
        if (e->top > last) e->top = last;
        if (e->top < 0) e->top = 0;
        if (columns > -1000 && columns < 1000) e->left += columns;
        if (e->left < 0) e->left = 0;
    }
    int32_t AskQuestion(const char*, const char*, uint32_t) override { return varn::kAnswerCancel; }
    int32_t QuerySaveAsFile(char*, size_t) override { return 1; }
    void Close() override { closing = true; }
    void Abort() override { reporter.Cancel(); }
    void SetPendingCount(uint64_t count) override {
        reporter.SetPendingForProgress(count);
        if (uiWaiting) {
            uiWaiting = false;
            varn::Wake(uiThread);
        }
    }
    varn::CONFIG_SWITCH* GetConfig() override { return config_; }
    bool HasMenuBar() override { return menuBar; }

  private:
    varn::CONFIG_SWITCH* config_;
};

varn::CONFIG_SWITCH* Config() {
    static varn::CONFIG_SWITCH* config = [] {
        const char* argv[] = {"varn", nullptr};
        varn::SetPriority(100); // this thread plays the user-interface thread
        return varn::CreateConfigSwitch(1, argv,
                                        varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                        nullptr, 0, nullptr);
    }();
    return config;
}

// Lets the command thread run until nothing is queued or running; false on a hang: no
// command finished for a long stretch of waits.
bool WaitIdle(FuzzView& view, varn::_COMMANDCONTROL* control) {
    int stalled = 0;
    while (control->PendingCount() != 0 || control->IsRunning() ||
           control->Queue()->GetLength() != 0) {
        view.uiWaiting = true;
        bool woken = varn::Wait(5);
        view.uiWaiting = false;
        if (woken)
            stalled = 0;
        else if (++stalled > 400)
            return false;
    }
    return true;
}

constexpr uint8_t F(int n) {
    return uint8_t(varn::kVkF1 + uint32_t(n - 1));
}

// The keys worth pressing: modifiers, the bound keys, a few unbound ones.
constexpr uint8_t kKeys[] = {
    varn::kVkShift,
    varn::kVkShift,
    varn::kVkControl,
    varn::kVkControl,
    varn::kVkMenu,
    varn::kVkHome,
    varn::kVkHome,
    varn::kVkEnd,
    varn::kVkEnd,
    varn::kVkLeft,
    varn::kVkRight,
    varn::kVkUp,
    varn::kVkDown,
    varn::kVkPrior,
    varn::kVkNext,
    varn::kVkBack,
    varn::kVkTab,
    varn::kVkReturn,
    varn::kVkEscape,
    varn::kVkInsert,
    varn::kVkDelete,
    varn::kVkClear,
    varn::kVkSeparator,
    varn::kVkAdd,
    varn::kVkSubtract,
    varn::kVkMultiply,
    varn::kVkOemMinus,
    varn::kVkOemComma,
    varn::kVkOemPeriod,
    varn::kVkOem5,
    varn::kVkF1,
    F(3),
    F(5),
    F(6),
    F(7),
    F(8),
    'A',
    'B',
    'C',
    'D',
    'E',
    'G',
    'H',
    'I',
    'J',
    'K',
    'L',
    'M',
    'N',
    'R',
    'T',
    'U',
    'V',
    'W',
    'X',
    'Y',
    'Z',
    'Q',
    '1',
    F(2),
    'O',
    'S',
    'F',
};

uint32_t Modifiers(uint8_t bits) {
    uint32_t m = 0;
    if (bits & 1) m |= varn::kKeyShift;
    if (bits & 2) m |= varn::kKeyControl;
    if (bits & 4) m |= varn::kKeyAlt;
    if (bits & 8) m |= varn::kKeyRepeated;
    if (bits & 16) m |= varn::kKeyCapsLock;
    // The view never passes Ctrl and Alt together: they become AltGr.
    if ((m & (varn::kKeyControl | varn::kKeyAlt)) == (varn::kKeyControl | varn::kKeyAlt))
        m = (m & ~uint32_t(varn::kKeyControl | varn::kKeyAlt)) | varn::kKeyAltGr;
    // A few streams carry the bits only the key input sets, which must not confuse it.
    if ((bits & 0xE0) == 0xE0) m |= varn::kKeyColumnArmed | varn::kKeySelecting | 0x3000;
    return m;
}

bool IsModifierKey(uint32_t key) {
    return key == varn::kVkShift || key == varn::kVkControl || key == varn::kVkMenu;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varn;
    CONFIG_SWITCH* config = Config();
    FUZZ_CHECK(config != nullptr);
    Input in(data, size);
    const uint8_t setup = in.U8();
    config->SetString(nullptr, "BriefKeys", nullptr, (setup & 1) ? "1" : "0");
    GetMemoryClipboard()->Reset();

    {
        FuzzView view(config);
        view.uiThread = CurrentThread();
        view.caretShape = (setup & 2) ? kCaretOverwrite : kCaretInsert;
        view.menuBar = (setup & 4) != 0;
        // A small unnamed document: saving it asks for a name, which is answered with cancel.
        FUZZ_CHECK(OpenTextFile(&view, ""));
        FUZZ_CHECK(!view.ring.empty());
        auto* text = static_cast<TEXTSTREAM*>(view.QueryInterface("TEXTSTREAM"));
        FUZZ_CHECK(text != nullptr);
        text->InsertText(0, 0, "alpha beta\n\tgamma  delta\nepsilon\n\nzeta eta theta\niota");
        text->Release();

        auto* control = static_cast<_COMMANDCONTROL*>(CreateCommandControl(&view, &view.reporter));
        FUZZ_CHECK(control != nullptr);
        FUZZ_CHECK(control->Keys().briefKeys == ((setup & 1) != 0));

        uint32_t time = 1000;
        int events = 0;
        while (!in.Empty() && events < 300) {
            ++events;
            const uint8_t op = in.U8();
            time += uint32_t(in.U8()) * 3;
            const uint8_t k = in.U8();
            uint32_t key = (k & 0x80) ? k : kKeys[k % sizeof kKeys];
            const uint32_t modifiers = Modifiers(in.U8());
            bool used = false;
            switch (op % 8) {
            case 0:
            case 1:
            case 2: // a press
                used = control->KeyInput(key, modifiers, 0, time);
                if (!IsModifierKey(key)) {
                    FUZZ_CHECK(!control->Keys().columnArmed);
                    // A pending sticky modifier survives a key only when that key set it.
                    if (control->Keys().stickyShift || control->Keys().stickyControl ||
                        control->Keys().stickyAlt)
                        FUZZ_CHECK(used);
                }
                if (key == varn::kVkShift && !(modifiers & kKeyRepeated))
                    FUZZ_CHECK(!control->Keys().stickyShift);
                break;
            case 3:
            case 4: // a release
                control->KeyInput(key, modifiers | kKeyReleased, 0, time);
                FUZZ_CHECK(!control->Keys().columnArmed);
                break;
            case 5: { // a typed character, now and then one a code page may not hold
                uint32_t character = k == 0xFF ? 0x20AC : k;
                used = control->KeyInput(0, (modifiers & 1) ? modifiers : 0, character, time);
                FUZZ_CHECK(!control->Keys().columnArmed);
                break;
            }
            case 6: // a pause for the command thread
                FUZZ_CHECK(WaitIdle(view, control));
                break;
            case 7: // the caret shape or the menu bar changes
                if (k & 1)
                    view.caretShape =
                        view.caretShape == kCaretOverwrite ? kCaretInsert : kCaretOverwrite;
                else
                    view.menuBar = !view.menuBar;
                break;
            }
        }

        // One plain key uses up every pending sticky modifier and any armed column; Escape
        // (Unselect) then ends the sticky selection mode.
        control->KeyInput(F(2), 0, 0, time + 1000);
        FUZZ_CHECK(!control->Keys().stickyShift);
        FUZZ_CHECK(!control->Keys().stickyControl);
        FUZZ_CHECK(!control->Keys().stickyAlt);
        FUZZ_CHECK(!control->Keys().columnArmed);
        control->KeyInput(varn::kVkEscape, 0, 0, time + 1010);
        FUZZ_CHECK(!control->Keys().stickySelect);
        FUZZ_CHECK(WaitIdle(view, control));

        if (varn_fuzz::Tracing()) std::fprintf(stderr, "%d events\n", events);
        control->Release();
    }
    // The command thread ends a moment after Release returns (it still unwinds its stack and
    // the thread library's own state); give it that moment, or the leak check run between
    // two inputs may catch that memory in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}
