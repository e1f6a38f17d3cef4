// varn_bench: Google Benchmark micro-benchmarks of the storage, editing and file layers on
// generated documents (bench/textgen.h) of 1 MB, 100 MB and 1 GB. Choose the sizes with
// --varn_sizes_mb=1,100,1000 (default: all three); the test suite runs 1 MB only.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/blockstore.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "storage/xstream.h"
#include "support/views.h"
#include "text/textstream.h"
#include "text/textstream_impl.h"
#include "textgen.h"

namespace {

using varn_bench::TextForm;
using varn_bench::TextGenerator;

constexpr uint64_t kMb = 1000000;

// ---- Text -----------------------------------------------------------------------------

// How fast the benchmarks' own documents are made: the floor under every "load" figure.
void BM_GenerateText(benchmark::State& state, uint64_t sizeMb) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        TextGenerator gen(TextForm::kLf, sizeMb * kMb);
        size_t n;
        while ((n = gen.Next(buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// ---- Documents ------------------------------------------------------------------------

// Fixed seeds: every run asks about the same places.
std::vector<uint64_t> RandomValues(uint64_t limit, size_t count, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> values(count);
    for (uint64_t& v : values)
        v = limit ? random() % limit : 0;
    return values;
}

// Appends the generated text to a stream in pieces of 64 KB.
bool FillStream(varn::STREAM* stream, TextForm form, uint64_t size) {
    TextGenerator gen(form, size);
    std::vector<char> buffer(1 << 16);
    size_t n;
    while ((n = gen.Next(buffer.data(), buffer.size())) > 0)
        if (!stream->Insert(stream->GetLength(), buffer.data(), n)) return false;
    return true;
}

// One block stream with its line-feed index, kept between the benchmarks of one size (the
// benchmarks run in registration order, all of one size together) and replaced when the size
// changes, so that only one large document lives at a time.
struct BlockDocument {
    uint64_t sizeMb = 0;
    varn::XSTREAM* stream = nullptr;
    varn::STREAMLINEFEEDINDEX* index = nullptr;

    void Drop() {
        if (index) index->Release();
        if (stream) stream->Release();
        *this = BlockDocument();
    }
};
BlockDocument g_block;

// The block-stream document of that size, or nullptr (the benchmark then reports an error).
BlockDocument* GetBlockDocument(uint64_t sizeMb) {
    if (g_block.stream && g_block.sizeMb == sizeMb) return &g_block;
    g_block.Drop();
    g_block.stream = varn::CreateBlockStream();
    if (!g_block.stream) return nullptr;
    g_block.index = static_cast<varn::STREAMLINEFEEDINDEX*>(
        g_block.stream->GetInterface("STREAMLINEFEEDINDEX"));
    if (!g_block.index || !FillStream(g_block.stream, TextForm::kLf, sizeMb * kMb)) {
        g_block.Drop();
        return nullptr;
    }
    g_block.sizeMb = sizeMb;
    return &g_block;
}

// Bytes of block memory per byte of text, less one, in percent.
double BlockOverheadPercent(varn::XSTREAM* stream) {
    const uint64_t length = stream->GetLength();
    if (length == 0) return 0;
    const double blocks = static_cast<double>(stream->GetBlocks()->GetCount());
    return (blocks * varn::kBlockSize / static_cast<double>(length) - 1) * 100;
}

// ---- Block stream ---------------------------------------------------------------------

// Offset to line: the number of line feeds before a random offset, and the line's end.
void BM_LineOfOffset(benchmark::State& state, uint64_t sizeMb) {
    BlockDocument* doc = GetBlockDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> offsets = RandomValues(doc->stream->GetLength(), 4096, 11);
    size_t i = 0;
    for (auto _ : state) {
        uint64_t end;
        benchmark::DoNotOptimize(doc->index->GetLineOfOffset(offsets[i++ & 4095], &end));
        benchmark::DoNotOptimize(end);
    }
}

// Line to offset: where a random line feed lies.
void BM_LineFeedOffset(benchmark::State& state, uint64_t sizeMb) {
    BlockDocument* doc = GetBlockDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> lines = RandomValues(doc->index->GetLineFeedCount(), 4096, 12);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc->index->GetLineFeedOffset(lines[i++ & 4095]));
}

// Offset to bytes: one display row's worth (100 bytes) read at a random offset.
void BM_ReadAtOffset(benchmark::State& state, uint64_t sizeMb) {
    BlockDocument* doc = GetBlockDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> offsets = RandomValues(doc->stream->GetLength() - 100, 4096, 13);
    char row[100];
    size_t i = 0;
    for (auto _ : state) {
        doc->stream->Read(offsets[i++ & 4095], row, sizeof row);
        benchmark::DoNotOptimize(row);
    }
}

// One typed byte at a random place, straight into the block stream (no undo, no geometry),
// with the line-feed index and the merging of neighbours that every edit does. Every 4096
// bytes the timing pauses and they are taken out again, newest first, so the document keeps
// its size and its bytes.
void BM_BlockInsertByte(benchmark::State& state, uint64_t sizeMb) {
    BlockDocument* doc = GetBlockDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> offsets = RandomValues(doc->stream->GetLength(), 4096, 14);
    auto takeOut = [&](size_t count) {
        while (count > 0)
            doc->stream->Delete(offsets[--count], 1);
    };
    size_t i = 0;
    double overhead = 0;
    for (auto _ : state) {
        if (!doc->stream->Insert(offsets[i++], "x", 1)) return state.SkipWithError("insert failed");
        if (i == offsets.size()) {
            state.PauseTiming();
            overhead = BlockOverheadPercent(doc->stream);
            takeOut(i);
            i = 0;
            state.ResumeTiming();
        }
    }
    if (i > 0) overhead = BlockOverheadPercent(doc->stream);
    takeOut(i);
    state.counters["block_overhead_pct"] = overhead;
}

// Loading into an empty stream: the whole text in one insertion, against one memcpy of it
// (the target is about one copy of the data). The block-memory overhead is reported too.
std::vector<char>& WholeText(uint64_t sizeMb) {
    static std::vector<char> text;
    static uint64_t textMb = 0;
    if (textMb != sizeMb) {
        text.assign(sizeMb * kMb, 0);
        TextGenerator gen(TextForm::kLf, text.size());
        gen.Next(text.data(), text.size());
        textMb = sizeMb;
    }
    return text;
}

void BM_BlockInsertWhole(benchmark::State& state, uint64_t sizeMb) {
    g_block.Drop(); // only one big document at a time
    const std::vector<char>& text = WholeText(sizeMb);
    double overhead = 0;
    for (auto _ : state) {
        varn::XSTREAM* stream = varn::CreateBlockStream();
        if (!stream) return state.SkipWithError("cannot create a stream");
        auto* index =
            static_cast<varn::STREAMLINEFEEDINDEX*>(stream->GetInterface("STREAMLINEFEEDINDEX"));
        const bool ok = stream->Insert(0, text.data(), text.size());
        state.PauseTiming();
        overhead = BlockOverheadPercent(stream);
        if (index) index->Release();
        stream->Release();
        state.ResumeTiming();
        if (!ok) return state.SkipWithError("insert failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["block_overhead_pct"] = overhead;
}

void BM_MemcpyWhole(benchmark::State& state, uint64_t sizeMb) {
    const std::vector<char>& text = WholeText(sizeMb);
    std::vector<char> copy(text.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// ---- Text stream ----------------------------------------------------------------------

// The text-stream document of one size, kept like the block-stream one. Loaded the way a
// document loads its file: recording off while filling, then on, then the default settings.
struct TextDocument {
    uint64_t sizeMb = 0;
    TextForm form = TextForm::kLf;
    varn::_TEXTSTREAM* text = nullptr;
    uint64_t lines = 0;

    void Drop() {
        if (text) text->Release();
        *this = TextDocument();
    }
};
TextDocument g_text;

TextDocument* GetTextDocument(uint64_t sizeMb, TextForm form = TextForm::kLf) {
    if (g_text.text && g_text.sizeMb == sizeMb && g_text.form == form) return &g_text;
    g_text.Drop();
    g_block.Drop(); // only one big document at a time
    g_text.text = static_cast<varn::_TEXTSTREAM*>(varn::CreateTextStream());
    if (!g_text.text) return nullptr;
    g_text.text->SuspendRecording();
    const bool ok = FillStream(g_text.text, form, sizeMb * kMb);
    g_text.text->ResumeRecording();
    g_text.text->LoadSettings(nullptr);
    if (!ok) {
        g_text.Drop();
        return nullptr;
    }
    g_text.lines = g_text.text->LineCount();
    g_text.sizeMb = sizeMb;
    g_text.form = form;
    return &g_text;
}

// Undoes everything recorded since the history was cleared, then clears it again.
bool UndoAll(varn::_TEXTSTREAM* text) {
    uint8_t changed = 1;
    while (changed) {
        if (!text->Undo(text, &changed, nullptr, nullptr, nullptr, nullptr, nullptr)) break;
    }
    text->ClearHistory();
    return true;
}

// The line geometry of a random line (the cache is missed every time): line start, length,
// tab expansion of its prefix, trailing blanks and indent.
void BM_LoadLine(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> lines = RandomValues(doc->lines, 4096, 21);
    size_t i = 0;
    for (auto _ : state) {
        if (!doc->text->LoadLine(lines[i++ & 4095], false))
            return state.SkipWithError("LoadLine failed");
    }
}

// A random position to its byte offset and back (the conversions every command makes).
void BM_PositionToOffset(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> lines = RandomValues(doc->lines, 4096, 22);
    const std::vector<uint64_t> columns = RandomValues(60, 4096, 23);
    size_t i = 0;
    for (auto _ : state) {
        uint64_t offset = 0, line = 0, column = 0;
        doc->text->PositionToOffset(lines[i & 4095], columns[i & 4095], &offset);
        ++i;
        doc->text->EmptyCache();
        doc->text->OffsetToPosition(offset, &line, &column);
        benchmark::DoNotOptimize(line + column);
    }
}

// One display row: 80 columns of a random line, as painting asks for them.
void BM_ReadRow(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> lines = RandomValues(doc->lines, 4096, 24);
    char row[80];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc->text->ReadColumns(lines[i++ & 4095], 0, row, 80, ""));
    }
}

// One typed character as the command loop and the Insert command do it: the step record,
// joining the run of typing, the insertion, at a random place. Every 4096 characters the
// timing pauses and they are undone (one step), so the document stays as it was.
void BM_TypeChar(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    const std::vector<uint64_t> lines = RandomValues(doc->lines, 4096, 25);
    const std::vector<uint64_t> columns = RandomValues(40, 4096, 26);
    varn::_TEXTSTREAM* text = doc->text;
    text->ClearHistory();
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t line = lines[i], column = columns[i];
        text->MarkStep(0, line, column, line, column);
        if (i > 0) text->JoinStep();
        if (!text->InsertText(line, column, "x")) return state.SkipWithError("insert failed");
        if (++i == lines.size()) {
            state.PauseTiming();
            UndoAll(text);
            i = 0;
            state.ResumeTiming();
        }
    }
    UndoAll(text);
}

// Typing at the end of a line: of random lines of the normal document, or of the one line of
// the one-line document, where the line's end lies far beyond its prefix.
void TypeAtLineEnd(benchmark::State& state, TextDocument* doc) {
    if (!doc) return state.SkipWithError("cannot build the document");
    varn::_TEXTSTREAM* text = doc->text;
    const std::vector<uint64_t> lines = RandomValues(doc->lines - 1, 4096, 28);
    text->ClearHistory();
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t line = lines[i];
        const uint64_t column = text->LineLength(line);
        text->MarkStep(0, line, column, line, column);
        if (i > 0) text->JoinStep();
        if (!text->InsertText(line, column, "x")) return state.SkipWithError("insert failed");
        if (++i == lines.size()) {
            state.PauseTiming();
            UndoAll(text);
            i = 0;
            state.ResumeTiming();
        }
    }
    UndoAll(text);
}

void BM_TypeAtLineEnd(benchmark::State& state, uint64_t sizeMb) {
    TypeAtLineEnd(state, GetTextDocument(sizeMb));
}

void BM_OneLineTypeAtEnd(benchmark::State& state, uint64_t sizeMb) {
    TypeAtLineEnd(state, GetTextDocument(sizeMb, TextForm::kOneLine));
}

// The search for the rare word at the end of the one line.
void BM_OneLineSearchRare(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb, TextForm::kOneLine);
    if (!doc) return state.SkipWithError("cannot build the document");
    for (auto _ : state) {
        uint64_t line = 1, column = 0, end = 0;
        if (!doc->text->Search(0, 0, varn_bench::kRareWord, 0, &line, &column, &end) || line != 0)
            return state.SkipWithError("the rare word was not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// 10 000 typed characters on one line (typed outside the timing) undone in one step.
void BM_UndoTyping(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    varn::_TEXTSTREAM* text = doc->text;
    const std::vector<uint64_t> lines = RandomValues(doc->lines, 64, 27);
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text->ClearHistory();
        const uint64_t line = lines[round++ & 63];
        for (uint64_t column = 0; column < 10000; ++column) {
            text->MarkStep(0, line, column, line, column);
            if (column > 0) text->JoinStep();
            if (!text->InsertText(line, column, "t")) return state.SkipWithError("insert failed");
        }
        text->MarkStep(0, line, 10000, line, 10000); // the Undo command's own step record
        state.ResumeTiming();
        uint8_t changed = 0;
        if (!text->Undo(text, &changed, nullptr, nullptr, nullptr, nullptr, nullptr) || !changed)
            return state.SkipWithError("undo failed");
    }
    text->ClearHistory();
    if (text->GetLength() != sizeMb * kMb) state.SkipWithError("undo did not restore the text");
}

// A search for the word that appears only in the last line: reads the whole document.
void BM_SearchRare(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    for (auto _ : state) {
        uint64_t line = 0, column = 0, end = 0;
        if (!doc->text->Search(0, 0, varn_bench::kRareWord, 0, &line, &column, &end) ||
            line + 2 != doc->lines)
            return state.SkipWithError("the rare word was not found in the last line");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// Replace-all of the frequent word, with undo recording on as in the editor. The next
// iteration turns the replacements back (the replacement word does not occur otherwise), so
// every iteration makes the same number of replacements; the history is cleared untimed.
void BM_ReplaceAll(benchmark::State& state, uint64_t sizeMb) {
    TextDocument* doc = GetTextDocument(sizeMb);
    if (!doc) return state.SkipWithError("cannot build the document");
    varn::_TEXTSTREAM* text = doc->text;
    text->ClearHistory();
    bool forward = true;
    uint64_t count = 0;
    for (auto _ : state) {
        uint64_t newColumn = 0;
        const char* from = forward ? varn_bench::kFrequentWord : varn_bench::kReplacementWord;
        const char* to = forward ? varn_bench::kReplacementWord : varn_bench::kFrequentWord;
        if (!text->ReplaceAll(0, 0, from, to, 0, &newColumn, &count) || count == 0)
            return state.SkipWithError("replace-all failed");
        forward = !forward;
        state.PauseTiming();
        text->ClearHistory();
        state.ResumeTiming();
    }
    if (!forward) {
        uint64_t newColumn = 0, back = 0;
        text->ReplaceAll(0, 0, varn_bench::kReplacementWord, varn_bench::kFrequentWord, 0,
                         &newColumn, &back);
        text->ClearHistory();
    }
    state.counters["replacements"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// The same copy into memory that is new each time, as the block stream's blocks are: the
// page faults of fresh memory are part of any loading.
void BM_MemcpyWholeFresh(benchmark::State& state, uint64_t sizeMb) {
    const std::vector<char>& text = WholeText(sizeMb);
    for (auto _ : state) {
        char* copy = static_cast<char*>(std::malloc(text.size()));
        if (!copy) return state.SkipWithError("out of memory");
        std::memcpy(copy, text.data(), text.size());
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        std::free(copy);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// ---- Documents on disk ----------------------------------------------------------------

// The least of a view that documents need: it keeps the documents it is given.
class BenchView final : public varn::InertView {
  public:
    explicit BenchView(varn::CONFIG_SWITCH* config) : config_(config) {}
    void Retain() override {}
    void Release() override {}
    bool AddSource(varn::SOURCE* s) override {
        s->Retain();
        sources.push_back(s);
        return true;
    }
    bool SelectSourceByName(const char*) override { return false; }
    void Refresh() override {}
    varn::CONFIG_SWITCH* GetConfig() override { return config_; }
    // Releases the documents it was given.
    void DropAll() {
        for (varn::SOURCE* s : sources)
            s->Release();
        sources.clear();
    }

    std::vector<varn::SOURCE*> sources;

  private:
    varn::CONFIG_SWITCH* config_;
};

// A fresh folder with the generated file of one size, a configuration with built-in settings
// only, and a view; all removed at the end of the benchmark.
class FileFixture {
  public:
    explicit FileFixture(uint64_t sizeMb) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/varn-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        path = dir_ + "/text.txt";
        out = dir_ + "/out.txt";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        TextGenerator gen(TextForm::kLf, sizeMb * kMb);
        std::vector<char> buffer(1 << 20);
        size_t n;
        bool ok = true;
        while (ok && (n = gen.Next(buffer.data(), buffer.size())) > 0)
            ok = std::fwrite(buffer.data(), 1, n, f) == n;
        if (std::fclose(f) != 0 || !ok) return;
        const char* args[] = {"varn_bench", nullptr};
        config = varn::CreateConfigSwitch(
            1, args, varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile, nullptr, 0,
            nullptr);
        if (config) view = new BenchView(config);
    }
    ~FileFixture() {
        if (view) {
            view->DropAll();
            delete view;
        }
        if (config) config->Release();
        if (!dir_.empty()) {
            unlink(path.c_str());
            unlink(out.c_str());
            rmdir(dir_.c_str());
        }
    }
    bool Ok() const { return view != nullptr; }

    // Opens the file into a new document; nullptr when that failed.
    varn::TEXTFILE* Open() {
        const size_t before = view->sources.size();
        if (!varn::OpenTextFile(view, path.c_str()) || view->sources.size() != before + 1)
            return nullptr;
        return static_cast<varn::TEXTFILE*>(view->sources.back());
    }

    std::string path, out;
    varn::CONFIG_SWITCH* config = nullptr;
    BenchView* view = nullptr;

  private:
    std::string dir_;
};

// Opening a document: the file read in 16 KB pieces straight into a new text stream.
void BM_LoadFile(benchmark::State& state, uint64_t sizeMb) {
    g_block.Drop();
    g_text.Drop();
    FileFixture files(sizeMb);
    if (!files.Ok()) return state.SkipWithError("cannot make the file");
    for (auto _ : state) {
        varn::TEXTFILE* doc = files.Open();
        if (!doc || !doc->stream || doc->stream->GetLength() != sizeMb * kMb)
            return state.SkipWithError("the file did not load");
        state.PauseTiming();
        files.view->DropAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// Saving a document to a new file (as "save as" does; the in-place path of an existing file
// differs only in how it opens the file).
void BM_SaveFile(benchmark::State& state, uint64_t sizeMb) {
    g_block.Drop();
    g_text.Drop();
    FileFixture files(sizeMb);
    if (!files.Ok()) return state.SkipWithError("cannot make the file");
    varn::TEXTFILE* doc = files.Open();
    if (!doc || !doc->stream) return state.SkipWithError("the file did not load");
    for (auto _ : state) {
        if (!varn::SaveTo(doc, files.out.c_str(), false))
            return state.SkipWithError("the save failed");
        state.PauseTiming();
        unlink(files.out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sizeMb * kMb));
}

// ---- Registration ---------------------------------------------------------------------

// Parses "1,100,1000"; answers false on anything else.
bool ParseSizes(const char* text, std::vector<uint64_t>* sizes) {
    sizes->clear();
    const char* p = text;
    while (*p) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 10);
        if (errno != 0 || end == p || v == 0 || v > 100000) return false;
        sizes->push_back(v);
        p = end;
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return !sizes->empty();
}

void RegisterAll(const std::vector<uint64_t>& sizes) {
    for (uint64_t mb : sizes) {
        const std::string suffix = "/" + std::to_string(mb) + "MB";
        auto add = [&](const char* name, void (*fn)(benchmark::State&, uint64_t)) {
            return benchmark::RegisterBenchmark((name + suffix).c_str(), fn, mb);
        };
        add("GenerateText", BM_GenerateText)->Unit(benchmark::kMillisecond);
        add("BlockStream/LineOfOffset", BM_LineOfOffset);
        add("BlockStream/LineFeedOffset", BM_LineFeedOffset);
        add("BlockStream/ReadAtOffset", BM_ReadAtOffset);
        add("BlockStream/InsertByte", BM_BlockInsertByte);
        add("BlockStream/InsertWhole", BM_BlockInsertWhole)->Unit(benchmark::kMillisecond);
        add("Memcpy/Whole", BM_MemcpyWhole)->Unit(benchmark::kMillisecond);
        add("Memcpy/WholeFresh", BM_MemcpyWholeFresh)->Unit(benchmark::kMillisecond);
        add("Text/LoadLine", BM_LoadLine);
        add("Text/PositionToOffset", BM_PositionToOffset);
        add("Text/ReadRow", BM_ReadRow);
        add("Text/TypeChar", BM_TypeChar);
        add("Text/Undo10000Typed", BM_UndoTyping)->Unit(benchmark::kMillisecond);
        add("Text/SearchRare", BM_SearchRare)->Unit(benchmark::kMillisecond);
        add("Text/ReplaceAll", BM_ReplaceAll)->Unit(benchmark::kMillisecond);
        add("Text/TypeAtLineEnd", BM_TypeAtLineEnd);
        if (mb <= 100) { // one line of 1 GB is more than the promise covers
            add("OneLine/TypeAtEnd", BM_OneLineTypeAtEnd);
            add("OneLine/SearchRare", BM_OneLineSearchRare)->Unit(benchmark::kMillisecond);
        }
        add("File/Load", BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
        add("File/Save", BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes = {1, 100, 1000};
    // Take our own flag out before Google Benchmark sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* flag = "--varn_sizes_mb=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            if (!ParseSizes(argv[i] + std::strlen(flag), &sizes)) {
                std::fprintf(stderr, "varn_bench: bad %s (want sizes in MB, e.g. 1,100,1000)\n",
                             argv[i]);
                return 2;
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    RegisterAll(sizes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
