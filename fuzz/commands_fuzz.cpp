// Fuzz target for the command layer: a small document made from the input, a window-less view
// and a real command control with its command thread, then a decoded sequence of commands with
// random argument texts (editing, motion, selection, clipboard, search and replace, undo and
// redo, the quick macro, cancel, scrolling and the dialogs, which the view answers), plus the
// control's own entry points (Find, GotoLine, mouse clicks). Each command runs through the real
// queue. After each: the queue is empty and nothing is cancelled, the line count is the number
// of line feeds plus one, the selection's corners are in order. At the end, undoing everything
// gives back the starting bytes, and the command thread is joined.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "fuzz_input.h"
#include "support/commandview.h"
#include "text/clipbrdw.h"

using varn_fuzz::Input;

namespace {

// How a command's arguments are made from the input.
enum ArgKind {
    kNoArgs,
    kNumbers,        // a line and, mostly, a column: small signed decimal texts
    kText,           // one short text of any bytes
    kChar,           // one byte
    kManyTexts,      // up to ten texts, some long: the queue's limits
    kSearchArgs,     // pattern, options letters
    kReplaceArgs,    // replacement, options letters
    kReplaceAllArgs, // pattern, short replacement, options letters
};

struct Op {
    const char* name;
    ArgKind args;
};

// Every command that a user can run against one document without files and without closing
// it: saving, opening and closing are left out (they would reach the disk by random names, or
// end the session).
const Op kOps[] = {
    {"Insert", kText},
    {"Overwrite", kChar},
    {"Delete", kNoArgs},
    {"Backspace", kNoArgs},
    {"DeleteLine", kNoArgs},
    {"DeleteWord", kNoArgs},
    {"BackspaceWord", kNoArgs},
    {"DeleteStartOfLine", kNoArgs},
    {"DeleteEndOfLine", kNoArgs},
    {"NewLine", kNoArgs},
    {"SplitLine", kNoArgs},
    {"Indent", kNoArgs},
    {"Unindent", kNoArgs},
    {"Undo", kNoArgs},
    {"Redo", kNoArgs},
    {"MoveRel", kNumbers},
    {"MoveAbs", kNumbers},
    {"MoveAbsLock", kNumbers},
    {"MoveSelectRel", kNumbers},
    {"MoveAltSelectAbs", kNumbers},
    {"MoveUp", kNoArgs},
    {"MoveDown", kNoArgs},
    {"MoveLeft", kNoArgs},
    {"MoveRight", kNoArgs},
    {"MoveHome", kNoArgs},
    {"MoveEnd", kNoArgs},
    {"MovePageUp", kNoArgs},
    {"MovePageDown", kNoArgs},
    {"MoveTop", kNoArgs},
    {"MoveBottom", kNoArgs},
    {"MoveWordLeft", kNoArgs},
    {"MoveWordRight", kNoArgs},
    {"MoveColumnUp", kNoArgs},
    {"MoveColumnDown", kNoArgs},
    {"MovePageLeft", kNoArgs},
    {"MovePageRight", kNoArgs},
    {"MovePageTop", kNoArgs},
    {"MovePageBottom", kNoArgs},
    {"MoveTopHome", kNoArgs},
    {"MoveBottomEnd", kNoArgs},
    {"MoveSelectUp", kNoArgs},
    {"MoveSelectDown", kNoArgs},
    {"MoveSelectLeft", kNoArgs},
    {"MoveSelectRight", kNoArgs},
    {"MoveSelectWordRight", kNoArgs},
    {"MoveSelectEnd", kNoArgs},
    {"MoveAltSelectDown", kNoArgs},
    {"MoveAltSelectRight", kNoArgs},
    {"MoveAltSelectLeft", kNoArgs},
    {"MoveAltSelectBottomEnd", kNoArgs},
    {"SelectStream", kNoArgs},
    {"SelectColumn", kNoArgs},
    {"SelectLine", kNoArgs},
    {"SelectWord", kNoArgs},
    {"SelectStreamSticky", kNoArgs},
    {"SelectColumnSticky", kNoArgs},
    {"SelectLineSticky", kNoArgs},
    {"SelectWordSticky", kNoArgs},
    {"SelectAll", kNoArgs},
    {"Unselect", kNoArgs},
    {"Search", kSearchArgs},
    {"SearchReverse", kSearchArgs},
    {"Replace", kReplaceArgs},
    {"ReplaceSearch", kNoArgs},
    {"ReplaceSearchReverse", kNoArgs},
    {"ReplaceAll", kReplaceAllArgs},
    {"ToggleSearchIgnoreCase", kNoArgs},
    {"Cut", kNoArgs},
    {"CutAppend", kNoArgs},
    {"Copy", kNoArgs},
    {"CopyAppend", kNoArgs},
    {"Clip", kManyTexts},
    {"Paste", kNoArgs},
    {"ToggleInsert", kNoArgs},
    {"StickyControl", kNoArgs},
    {"StickyShift", kNoArgs},
    {"StickyAltShift", kNoArgs},
    {"ScrollUp", kNoArgs},
    {"ScrollDown", kNoArgs},
    {"ScrollRight", kNoArgs},
    {"ScrollPageDown", kNoArgs},
    {"ScrollEnd", kNoArgs},
    {"ScrollCursorCenter", kNoArgs},
    {"QuerySearch", kNoArgs},
    {"QueryGoto", kNoArgs},
    {"QueryAbout", kNoArgs},
    {"QueryMainMenu", kNoArgs},
    {"QuickMacroRecord", kNoArgs},
    {"QuickMacroPlay", kNoArgs},
    {"Abort", kNoArgs},
    {"NextFile", kNoArgs},
    {"PreviousFile", kNoArgs},
};
constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];
// Op numbers beyond the table: the control's own entry points.
constexpr size_t kFindOp = kOpCount, kGotoOp = kOpCount + 1, kMouseOp = kOpCount + 2;
constexpr size_t kAllOps = kOpCount + 3;

// A run stops once the document or the clipboard has grown beyond these (replacements,
// pastes and appending cuts multiply them), so one input never takes long.
constexpr uint64_t kLargestDocument = 64 * 1024;
constexpr uint64_t kLargestClip = 64 * 1024;
constexpr int kMaxSteps = 64;
// A played macro runs all its commands in one step: it is played only while it is short,
// and only a few times a run.
constexpr uint64_t kLongestPlayedMacro = 8;
constexpr int kMaxPlays = 4;
constexpr int kMaxPiled = 3;

std::string Number(Input& in) {
    return std::to_string(int(int8_t(in.U8())) / 4);
}

std::string Options(Input& in) {
    static const char* const kLetters[] = {"", "i", "w", "r", "iw", "ir", "wr", "IWR", "x"};
    return kLetters[in.U8() % 9];
}

std::vector<std::string> MakeArgs(Input& in, ArgKind kind) {
    switch (kind) {
    case kNoArgs:
        return {};
    case kNumbers:
        if (in.U8() % 4 == 0) return {Number(in)};
        return {Number(in), Number(in)};
    case kText: {
        std::string t = in.Text(12);
        if (t.empty()) t = "x";
        return {t};
    }
    case kChar:
        return {std::string(1, char(in.U8()))};
    case kManyTexts: {
        std::vector<std::string> texts;
        size_t n = in.U8() % 11;
        for (size_t i = 0; i < n; ++i) {
            uint8_t shape = in.U8();
            texts.push_back(shape % 8 == 0 ? std::string(200 + shape, 'L') : in.Text(16));
        }
        return texts;
    }
    case kSearchArgs:
        return {in.Text(6), Options(in)};
    case kReplaceArgs:
        return {in.Text(8), Options(in)};
    case kReplaceAllArgs:
        return {in.Text(6), in.Text(4), Options(in)};
    }
    return {};
}

std::string Describe(const char* name, const std::vector<std::string>& args) {
    std::string s = name;
    for (const std::string& a : args)
        s += " " + varn_fuzz::Quote(a);
    return s;
}

// The folder for the run's document, made once.
const std::string& Folder() {
    static std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/varn-fuzz-XXXXXX";
        return std::string(mkdtemp(tmpl.data()) ? tmpl.c_str() : "");
    }();
    return folder;
}

std::string Bytes(varn::TEXTSTREAM* t) {
    std::string s(t->GetLength(), '\0');
    if (!s.empty()) t->Read(0, s.data(), s.size());
    return s;
}

void CheckInvariants(varn_test::CommandTestView& view, varn::_COMMANDCONTROL* control) {
    FUZZ_CHECK(control->PendingCount() == 0);
    FUZZ_CHECK(!control->IsRunning());
    FUZZ_CHECK(control->Queue()->GetLength() == 0);
    FUZZ_CHECK(!view.reporter.IsCancelled());
    FUZZ_CHECK(view.reporter.levelCount == 0);
    FUZZ_CHECK(view.ring.size() == 1);
    auto* stream = static_cast<varn::TEXTSTREAM*>(view.QueryInterface("TEXTSTREAM"));
    FUZZ_CHECK(stream);
    std::string text = Bytes(stream);
    uint64_t lineFeeds = 0;
    for (char c : text)
        lineFeeds += c == '\n';
    FUZZ_CHECK(stream->LineCount() == lineFeeds + 1);
    stream->Release();
    const varn::OrderedSelection s = control->GetSelection();
    const uint32_t kind = s.kind;
    const uint64_t l0 = s.start.line, c0 = s.start.column, l1 = s.end.line, c1 = s.end.column;
    FUZZ_CHECK(kind == varn::kSelectNone || kind == varn::kSelectStream ||
               kind == varn::kSelectLines || kind == varn::kSelectColumn);
    FUZZ_CHECK(l0 <= l1);
    if (kind == varn::kSelectStream) FUZZ_CHECK(l0 < l1 || c0 < c1);
    if (kind == varn::kSelectColumn) FUZZ_CHECK(c0 < c1);
}

uint64_t ClipLength() {
    varn::CLIP* clip = varn::OpenClip();
    if (!clip) return 0;
    uint64_t n = clip->GetSize();
    clip->Release();
    return n;
}

uint64_t DocumentLength(varn_test::CommandTestView& view) {
    auto* stream = static_cast<varn::TEXTSTREAM*>(view.QueryInterface("TEXTSTREAM"));
    if (!stream) return 0;
    uint64_t n = stream->GetLength();
    stream->Release();
    return n;
}

void RunOne(Input& in, varn::CONFIG_SWITCH* config) {
    // The document: a few lines built from the input, written as a real file.
    std::string original = in.Text(48);
    std::string path = Folder() + "/doc.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(std::fwrite(original.data(), 1, original.size(), f) == original.size());
    std::fclose(f);
    varn::PutTextOnClipboard("", 0);
    // The previous run's control wrote its search settings back: every run starts without.
    for (const char* key : {"SearchOptions", "SearchString", "ReplaceString"})
        config->DeleteValue(nullptr, key, nullptr);

    varn_test::CommandTestView view(config);
    varn_test::TestProgressUI ui;
    view.reporter.SetProgressUI(&ui);
    varn::OpenTextFile(&view, path.c_str());
    FUZZ_CHECK(view.ring.size() == 1);
    auto* control =
        static_cast<varn::_COMMANDCONTROL*>(varn::CreateCommandControl(&view, &view.reporter));
    FUZZ_CHECK(control);
    view.control = control;
    view.teardown = [&view, &control] {
        if (!control) return;
        varn::_COMMANDCONTROL* c = control;
        control = nullptr;
        view.control = nullptr;
        c->Release();
    };

    int plays = 0;
    int piled = 0;
    for (int step = 0; step < kMaxSteps && !in.Empty(); ++step) {
        if (DocumentLength(view) > kLargestDocument || ClipLength() > kLargestClip) break;
        size_t op = in.U8() % kAllOps;
        if (op < kOpCount && strcmp(kOps[op].name, "QuickMacroPlay") == 0 &&
            (++plays > kMaxPlays || control->MacroCount() > kLongestPlayedMacro))
            continue;
        if (op == kFindOp) {
            std::string search = in.Text(6), replace = in.Text(4);
            uint32_t flags = in.U8() & 31;
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "Find %s %s %u\n", varn_fuzz::Quote(search).c_str(),
                             varn_fuzz::Quote(replace).c_str(), flags);
            control->Find(search.c_str(), replace.c_str(), flags);
        } else if (op == kGotoOp) {
            uint64_t line = in.U8();
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "GotoLine %llu\n", (unsigned long long)line);
            control->GotoLine(line);
        } else if (op == kMouseOp) {
            uint64_t line = in.U8() % 16, column = in.U8() % 40;
            uint32_t modifiers = in.U8();
            modifiers = (modifiers & 7) | ((modifiers & 0x30) << 4);
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "MouseInput %llu %llu %x\n", (unsigned long long)line,
                             (unsigned long long)column, modifiers);
            control->MouseInput(line, column, modifiers);
        } else {
            const varn::CommandRecord* command = varn::FindCommand(kOps[op].name);
            FUZZ_CHECK(command);
            std::vector<std::string> args = MakeArgs(in, kOps[op].args);
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "%s\n", Describe(kOps[op].name, args).c_str());
            std::vector<const char*> argv{command->name};
            for (const std::string& a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            control->ExecuteCommand(command, args.empty() ? nullptr : argv.data());
        }
        // A few commands may pile up before the thread runs them, as typed keys do; only a
        // few, since the sizes are checked between runs of the queue.
        if (in.U8() % 4 != 0 || ++piled >= kMaxPiled) {
            piled = 0;
            FUZZ_CHECK(view.WaitIdle());
            // An Abort while nothing ran stays set until the next input clears it.
            view.reporter.ResetCancel();
            CheckInvariants(view, control);
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "  (%llu bytes)\n",
                             static_cast<unsigned long long>(DocumentLength(view)));
        }
    }
    FUZZ_CHECK(view.WaitIdle());
    view.reporter.ResetCancel();
    CheckInvariants(view, control);

    // Undo everything: the starting bytes come back.
    auto* stream = static_cast<varn::TEXTSTREAM*>(view.QueryInterface("TEXTSTREAM"));
    FUZZ_CHECK(stream);
    for (int i = 0;
         i < 100000 && stream->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++i) {
    }
    if (Bytes(stream) != original) {
        std::fprintf(stderr, "after undo: %s\noriginal:   %s\n",
                     varn_fuzz::Quote(Bytes(stream)).c_str(), varn_fuzz::Quote(original).c_str());
        FUZZ_CHECK(!"undo of everything gives the original bytes");
    }
    stream->Release();

    view.teardown();
    FUZZ_CHECK(varn::LockedThreadCount() == 1);
    FUZZ_CHECK(view.references == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static varn::CONFIG_SWITCH* config = [] {
        const char* argv[] = {"varn", nullptr};
        varn::SetPriority(100);
        varn::SetUIWorkPump(&varn_test::CommandTestView::PumpActive);
        return varn::CreateConfigSwitch(1, argv,
                                        varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                        nullptr, 0, nullptr);
    }();
    FUZZ_CHECK(config);
    FUZZ_CHECK(!Folder().empty());
    Input in(data, size);
    RunOne(in, config);
    return 0;
}
