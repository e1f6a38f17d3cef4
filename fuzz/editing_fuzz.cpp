// Fuzz target for editing: a document made from the input, then a decoded sequence of text
// stream operations (inserts, deletes, column blocks, splits and joins, tabs and back-tabs,
// copies, cuts and pastes of every clip kind, replace-all, undo and redo). After every step:
// the change notifications replayed on a copy give the bytes read back, the line count is the
// number of line feeds plus one, plain inserts and deletes agree with a std::string model, and
// positions convert to the model's offsets. At the end, undoing everything gives back the
// starting bytes and redoing everything gives back the last ones.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/blockstore.h"
#include "config/config.h"
#include "fuzz_input.h"
#include "text/clipbrdw.h"
#include "text/textstream.h"

using varn_fuzz::Input;

namespace {

std::string Bytes(varn::TEXTSTREAM* t) {
    std::string s(t->GetLength(), '\0');
    if (!s.empty()) t->Read(0, s.data(), s.size());
    return s;
}

uint64_t CountLf(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
    return uint64_t(std::count(s.begin() + long(from),
                               to == std::string::npos ? s.end() : s.begin() + long(to), '\n'));
}

// Replays every notified change on a copy of the text, checking the line numbers it carries.
class Shadow : public varn::TEXTSTREAMMONITOR {
  public:
    explicit Shadow(varn::TEXTSTREAM* t) : text(t) {}
    void TextChanged(bool inserted, uint64_t offset, uint64_t length, uint64_t firstLine,
                     uint64_t lastLine) override {
        FUZZ_CHECK(offset <= bytes.size());
        FUZZ_CHECK(firstLine == CountLf(bytes, 0, offset));
        if (inserted) {
            FUZZ_CHECK(offset + length <= text->GetLength());
            std::string added(length, '\0');
            if (length) text->Read(offset, added.data(), length);
            FUZZ_CHECK(lastLine == firstLine + CountLf(added));
            bytes.insert(offset, added);
        } else {
            FUZZ_CHECK(length <= bytes.size() - offset);
            FUZZ_CHECK(lastLine == firstLine + CountLf(bytes, offset, offset + length));
            bytes.erase(offset, length);
        }
    }
    varn::TEXTSTREAM* text;
    std::string bytes;
};

// A line of the model: where its bytes start and end (without its terminator).
struct Line {
    size_t start, end;
};

Line ModelLine(const std::string& s, uint64_t line) {
    size_t start = 0;
    for (uint64_t i = 0; i < line; ++i)
        start = s.find('\n', start) + 1;
    size_t lf = s.find('\n', start);
    size_t end = lf == std::string::npos ? s.size() : lf;
    if (lf != std::string::npos && end > start && s[end - 1] == '\r') --end;
    return {start, end};
}

// Display columns of bytes [start, k) of a line (tabs to the next stop), and the whole width.
uint64_t ColumnOf(const std::string& s, size_t start, size_t k, uint64_t tab) {
    uint64_t col = 0;
    for (size_t i = start; i < k; ++i)
        col = s[i] == '\t' ? col + tab - col % tab : col + 1;
    return col;
}

struct Settings {
    bool hardTabs, strip, autoLf, unix;
    uint64_t tabSize;
    bool Simple() const { return !hardTabs && !strip; }
};

varn::CONFIG_SECTION* MakeSettings(const Settings& s) {
    varn::CONFIG_FILE* file = varn::CreateMemoryConfig();
    FUZZ_CHECK(file != nullptr);
    file->SetNumber(nullptr, "UseHardTabs", 1, s.hardTabs);
    file->SetNumber(nullptr, "StripTrailingSpace", 1, s.strip);
    file->SetNumber(nullptr, "AutoLineFeed", 1, s.autoLf);
    file->SetNumber(nullptr, "TabSize", 32, int64_t(s.tabSize));
    file->SetString(nullptr, "LineFeed", nullptr, s.unix ? "Unix" : "DOS");
    varn::CONFIG_SECTION* section = varn::CreateConfigSection(file, nullptr);
    file->Release();
    FUZZ_CHECK(section != nullptr);
    return section;
}

std::string TextArg(Input& in, size_t max) {
    std::string t = in.Text(max);
    t.resize(std::strlen(t.c_str()));
    return t;
}

// Blocks held in the block store, over every region.
uint64_t LiveBlocks() {
    uint64_t n = 0;
    for (uint64_t r = 0; r < 1023; ++r)
        n += varn::BlockStoreRegionBlocks(r);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    uint8_t flags = in.U8();
    Settings settings{bool(flags & 1), bool(flags & 2), bool(flags & 4), bool(flags & 8),
                      uint64_t(in.U8() % 20)};
    std::string start = in.Bytes(in.U16() % 600);

    // The clipboard outlives a run: start each from an empty one, so runs do not depend on
    // each other (appending copies would otherwise grow it without end).
    FUZZ_CHECK(varn::PutTextOnClipboard("", 0));
    const uint64_t blocksBefore = LiveBlocks();
    varn::TEXTSTREAM* t = varn::CreateTextStream();
    FUZZ_CHECK(t != nullptr);
    Shadow shadow(t);
    t->SetMonitor(&shadow);
    t->SuspendRecording();
    if (!start.empty()) FUZZ_CHECK(t->Insert(0, start.data(), start.size()));
    FUZZ_CHECK(shadow.bytes == start);
    varn::CONFIG_SECTION* section = MakeSettings(settings);
    t->LoadSettings(section);
    section->Release();
    const uint64_t tab = t->GetTabSize();
    FUZZ_CHECK(tab >= 1);
    t->ResumeRecording();

    std::string model = start;
    std::vector<std::string> seen{start}; // every text the document has shown
    bool undoneOnTheWay = false;
    for (int step = 0; step < 40 && !in.Empty(); ++step) {
        t->MarkStep(0, 0, 0, 0, 0);
        const uint64_t lines = t->LineCount();
        uint8_t op = in.U8();
        // Positions: an existing line or one just past the end; a column within the line or a
        // little way into virtual space.
        uint64_t l1 = in.U8() % (lines + 1), l2 = in.U8() % (lines + 1);
        uint64_t c1 = in.U8(), c2 = in.U8();
        if (l1 > l2) std::swap(l1, l2);
        uint64_t nc = 0, count = 0, endLine = 0, endColumn = 0;
        uint32_t kind = 0;
        bool modelled = false;
        if (varn_fuzz::Tracing())
            std::fprintf(stderr, "op %d lines %llu..%llu columns %llu %llu\n", op % 33,
                         (unsigned long long)l1, (unsigned long long)l2, (unsigned long long)c1,
                         (unsigned long long)c2);
        switch (op % 33) {
        case 0:
        case 1: { // insert at a byte of a line (or in virtual space), checked against the model
            std::string text = TextArg(in, 24);
            uint64_t line = std::min(l1, lines - 1);
            Line ml = ModelLine(model, line);
            uint64_t width = ColumnOf(model, ml.start, ml.end, tab);
            size_t k = ml.start + c1 % (ml.end - ml.start + 1);
            uint64_t column = ColumnOf(model, ml.start, k, tab);
            uint64_t virt = op % 33 == 1 ? c2 % 12 : 0;
            if (virt) {
                k = ml.end;
                column = width + virt;
            }
            uint64_t offset = 0;
            if (width < 200) {
                FUZZ_CHECK(t->PositionToOffset(line, column, &offset));
                FUZZ_CHECK(offset == (virt ? ml.end : k));
                uint64_t back = 0, backColumn = 0;
                t->OffsetToPosition(k, &back, &backColumn);
                FUZZ_CHECK(back == line && backColumn == ColumnOf(model, ml.start, k, tab));
                if (!settings.strip) FUZZ_CHECK(t->LineLength(line) == width);
            }
            bool ok = t->InsertText(line, column, text.c_str());
            if (settings.Simple() && width < 200 && !text.empty()) {
                FUZZ_CHECK(ok);
                model.insert(k, std::string(virt, ' ') + text);
                modelled = true;
            }
            break;
        }
        case 2:
        case 3: { // delete a stream range between two bytes, checked against the model
            uint64_t a = std::min(l1, lines - 1), b = std::min(l2, lines - 1);
            Line la = ModelLine(model, a), lb = ModelLine(model, b);
            size_t ka = la.start + c1 % (la.end - la.start + 1);
            size_t kb = lb.start + c2 % (lb.end - lb.start + 1);
            if (a == b && ka > kb) std::swap(ka, kb);
            uint64_t ca = ColumnOf(model, la.start, ka, tab);
            uint64_t cb = ColumnOf(model, lb.start, kb, tab);
            bool ok = t->DeleteRange(a, ca, b, cb);
            if (settings.Simple() && ColumnOf(model, la.start, la.end, tab) < 200 &&
                ColumnOf(model, lb.start, lb.end, tab) < 200) {
                FUZZ_CHECK(ok);
                model.erase(ka, kb - ka);
                modelled = true;
            }
            break;
        }
        case 4:
            t->InsertTextInColumn(l1, c1, l2, TextArg(in, 8).c_str());
            break;
        case 5:
            t->DeleteColumnBlock(l1, std::min(c1, c2), l2, std::max(c1, c2));
            break;
        case 6:
            t->DeleteColumns(l1, std::min(c1, c2), std::max(c1, c2));
            break;
        case 7:
            t->DeleteLines(l1, l2);
            break;
        case 8:
            t->DeleteChar(l1, c1);
            break;
        case 9:
            t->BackspaceChar(l1, c1, &nc);
            break;
        case 10:
            t->SplitLine(l1, c1, &nc);
            break;
        case 11:
            t->JoinLines(l1, c1, c2);
            break;
        case 12:
            t->InsertTab(l1, c1, &nc);
            break;
        case 13:
            t->InsertTabInColumn(l1, c1, l2, &nc);
            break;
        case 14:
            t->BackTab(l1, c1, &nc);
            break;
        case 15:
            t->BackTabInColumn(l1, c1, l2, &nc);
            break;
        case 16:
            t->IndentLines(l1, l2);
            break;
        case 17:
            t->UnindentLines(l1, l2);
            break;
        case 18:
            t->OverwriteChar(l1, c1, char(in.U8() | 1));
            break;
        case 19:
            t->OverwriteCharInColumn(l1, c1, l2, char(in.U8() | 1));
            break;
        case 20:
            t->BlankColumn(l1, c1, l2);
            break;
        case 21:
            t->BlankCharBefore(l1, c1, &nc);
            break;
        case 22:
            t->CopyStream(in.U8() & 1, l1, c1, l2, c2);
            break;
        case 23:
            t->CopyColumn(in.U8() & 1, l1, std::min(c1, c2), l2, std::max(c1, c2));
            break;
        case 24:
            t->CutStream(in.U8() & 1, l1, c1, l2, c2);
            break;
        case 25:
            t->CutColumn(in.U8() & 1, l1, std::min(c1, c2), l2, std::max(c1, c2));
            break;
        case 26:
            t->CutLines(in.U8() & 1, l1, l2);
            break;
        case 27: { // a clip of any kind from the input, then a paste
            uint32_t kinds[] = {varn::kClipStream, varn::kClipLines, varn::kClipColumn, 0};
            std::string text = in.Text(40);
            varn::CLIP* clip = varn::CreateClip(text.size(), kinds[in.U8() % 4], in.U8() % 16);
            if (clip) {
                if (clip->Write(0, text.data(), text.size())) clip->Commit();
                clip->Release();
            }
            t->Paste(l1, c1, &endLine, &endColumn, &kind);
            break;
        }
        case 28:
            t->Paste(l1, c1, &endLine, &endColumn, &kind);
            break;
        case 29: {
            std::string pattern = TextArg(in, 6), replacement = TextArg(in, 6);
            uint32_t options = in.U8() & 7;
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "replace %s by %s options %u in %zu bytes\n",
                             varn_fuzz::Quote(pattern).c_str(),
                             varn_fuzz::Quote(replacement).c_str(), options,
                             size_t(t->GetLength()));
            t->ReplaceAll(l1, c1, pattern.c_str(), replacement.c_str(), options, &nc, &count);
            if (varn_fuzz::Tracing())
                std::fprintf(stderr, "replaced %llu, now %zu bytes\n", (unsigned long long)count,
                             size_t(t->GetLength()));
            break;
        }
        case 32: { // a plain forward search, against the expanded lines of the model
            std::string pattern = TextArg(in, 5);
            bool plain = !pattern.empty() && pattern.back() != ' ' &&
                         pattern.find_first_of("\t\r\n") == std::string::npos && !settings.strip;
            std::vector<std::string> shown;
            for (uint64_t l = 0; l < lines && plain; ++l) {
                Line ml = ModelLine(model, l);
                std::string d;
                for (size_t i = ml.start; i < ml.end; ++i) {
                    if (model[i] == '\t')
                        d.append(tab - d.size() % tab, ' ');
                    else
                        d += model[i];
                }
                if (d.size() >= 200) plain = false;
                shown.push_back(d);
            }
            if (!plain) break;
            uint64_t fl = 0, fc = 0, ec = 0;
            bool found = t->Search(l1, c1, pattern.c_str(), 0, &fl, &fc, &ec);
            bool expect = false;
            uint64_t el = 0, ecol = 0;
            for (uint64_t l = l1; l < lines && !expect; ++l) {
                size_t from = l == l1 ? size_t(c1) : 0;
                size_t at =
                    from <= shown[l].size() ? shown[l].find(pattern, from) : std::string::npos;
                if (at != std::string::npos) {
                    expect = true;
                    el = l;
                    ecol = at;
                }
            }
            FUZZ_CHECK(found == expect);
            if (found) FUZZ_CHECK(fl == el && fc == ecol && ec == fc + pattern.size());
            break;
        }
        case 30:
            undoneOnTheWay = true;
            t->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        case 31:
            t->Redo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        }

        std::string now = Bytes(t);
        FUZZ_CHECK(shadow.bytes == now);
        FUZZ_CHECK(t->LineCount() == CountLf(now) + 1);
        if (modelled) FUZZ_CHECK(now == model);
        model = now;
        if (seen.back() != now) seen.push_back(now);

        // Reading a row never writes beyond what it was given.
        uint64_t want = in.U8() % 64;
        char* row = static_cast<char*>(std::malloc(want ? want : 1));
        uint64_t got = t->ReadColumns(l1, c1, row, want, (in.U8() & 1) ? ">-." : "");
        FUZZ_CHECK(got <= want);
        std::free(row);
        t->CharAt(l2, c2);
        t->WordLeft(l1, c1);
        t->WordRight(l1, c1);
        t->LineIndent(l2);
        t->LineFeedName(l2);
    }

    // Undo everything: the starting bytes. Redo everything: the last bytes.
    const std::string last = Bytes(t);
    t->MarkStep(0, 0, 0, 0, 0);
    for (int guard = 0; t->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++guard)
        FUZZ_CHECK(guard < 1000);
    FUZZ_CHECK(Bytes(t) == start);
    FUZZ_CHECK(shadow.bytes == start);
    for (int guard = 0; t->Redo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         ++guard)
        FUZZ_CHECK(guard < 1000);
    // After an undo on the way, redoing goes on to the furthest text reached before it.
    const std::string redone = Bytes(t);
    if (undoneOnTheWay)
        FUZZ_CHECK(std::find(seen.begin(), seen.end(), redone) != seen.end());
    else
        FUZZ_CHECK(redone == last);
    FUZZ_CHECK(shadow.bytes == redone);
    t->SetMonitor(nullptr);
    t->Release();
    // Every block the document and its history held goes back to the store.
    FUZZ_CHECK(varn::PutTextOnClipboard("", 0));
    FUZZ_CHECK(LiveBlocks() == blocksBefore);
    return 0;
}
