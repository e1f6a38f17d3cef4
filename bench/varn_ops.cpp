// varn_ops: one whole editor job per process run, for timing Varn as a process against other
// programs (bench/compare.sh). It goes through the same document, text-stream and save code as
// the editor, with built-in settings only, and reports nothing but errors.
//   varn_ops open FILE                          load, then read the display rows of the last screen
//   varn_ops search FILE WORD                   load, then search from the start (fails when
//   absent) varn_ops replace-all FILE WORD REPLACEMENT OUT   load, replace every match, save to OUT
//   varn_ops save FILE OUT                      load, save to OUT
// With VARN_OPS_MEMORY set, replace-all prints the process's resident and peak memory before
// and after its save on stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/reporter.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "support/views.h"
#include "text/textstream.h"

namespace {

// Prints every error on stderr and, like the editor's own reporter, cancels the running job.
class ErrorReporter final : public varn::REPORTER {
  public:
    bool failed = false;

    void Cancel() override { cancelled_ = true; }
    void ResetCancel() override { cancelled_ = false; }
    bool IsCancelled() override { return cancelled_; }
    void ReportError(const char* subject, const char* message) override {
        std::fprintf(stderr, "varn_ops: %s%s%s\n", subject && *subject ? subject : "",
                     subject && *subject ? ": " : "", message ? message : "");
        failed = true;
        cancelled_ = true;
    }
    void ReportLowMemory(const char* subject) override {
        ReportError(subject, varn::kLowMemoryMessage);
    }
    uint32_t BeginProgress(uint64_t) override { return 0; }
    void SetProgress(uint32_t, uint64_t) override {}
    void EndProgress(uint32_t) override {}
    void SuspendProgress() override {}
    void ResumeProgress() override {}

  private:
    bool cancelled_ = false;
};

// The least of a view that documents need: it keeps the one document it is given.
class OpsView final : public varn::InertView {
  public:
    explicit OpsView(varn::CONFIG_SWITCH* config) : config_(config) {}
    ~OpsView() {
        if (source) source->Release();
    }
    void Retain() override {}
    void Release() override {}
    bool AddSource(varn::SOURCE* s) override {
        if (source) return false;
        s->Retain();
        source = s;
        return true;
    }
    bool SelectSourceByName(const char*) override { return false; }
    void Refresh() override {}
    varn::CONFIG_SWITCH* GetConfig() override { return config_; }

    varn::SOURCE* source = nullptr;

  private:
    varn::CONFIG_SWITCH* config_;
};

// The VmRSS and VmHWM lines of /proc/self/status, on one line after what.
void PrintMemory(const char* what) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    std::fprintf(stderr, "varn_ops: %s:", what);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0 || std::strncmp(line, "VmHWM:", 6) == 0) {
            line[std::strcspn(line, "\n")] = '\0';
            std::fprintf(stderr, " %s", line);
        }
    }
    std::fprintf(stderr, "\n");
    std::fclose(f);
}

int Usage() {
    std::fprintf(stderr, "usage: varn_ops open FILE\n"
                         "       varn_ops search FILE WORD\n"
                         "       varn_ops replace-all FILE WORD REPLACEMENT OUT\n"
                         "       varn_ops save FILE OUT\n");
    return 2;
}

// The rows a window of 50 rows and 160 columns shows at the end of the document.
bool ReadLastScreen(varn::SOURCE* document) {
    constexpr uint64_t kRows = 50, kColumns = 160;
    char text[kColumns];
    uint8_t attributes[kColumns];
    const uint64_t lines = document->LineCount();
    const uint64_t first = lines > kRows ? lines - kRows : 0;
    uint64_t cells = 0;
    for (uint64_t line = first; line < lines; ++line) {
        uint8_t rest = 0;
        cells +=
            document->ReadDisplayLine({{line, 0}, kColumns, {}, "^`~"}, text, attributes, &rest);
    }
    // Any real document ends in something visible within its last screen; the generated ones do.
    return cells > 0 || lines <= 1;
}

int Run(int argc, char** argv, ErrorReporter* reporter, OpsView* view) {
    const char* job = argv[1];
    const char* file = argv[2];
    struct stat st;
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "varn_ops: %s: not a readable file\n", file);
        return 1;
    }
    if (!varn::OpenTextFile(view, file) || !view->source || reporter->failed) {
        if (!reporter->failed)
            std::fprintf(stderr, "varn_ops: %s: the document was not opened\n", file);
        return 1;
    }
    varn::SOURCE* document = view->source;
    varn::TEXTSTREAM* text = document->QueryInterface("TEXTSTREAM");
    if (!text) {
        std::fprintf(stderr, "varn_ops: %s: the document has no text\n", file);
        return 1;
    }
    int status = 0;
    if (std::strcmp(job, "open") == 0 && argc == 3) {
        if (!ReadLastScreen(document)) {
            std::fprintf(stderr, "varn_ops: %s: the last screen is empty\n", file);
            status = 1;
        }
    } else if (std::strcmp(job, "search") == 0 && argc == 4) {
        uint64_t line = 0, column = 0, end = 0;
        if (!text->Search(0, 0, argv[3], 0, &line, &column, &end)) {
            std::fprintf(stderr, "varn_ops: %s: %s not found\n", file, argv[3]);
            status = 1;
        }
    } else if (std::strcmp(job, "replace-all") == 0 && argc == 6) {
        uint64_t newColumn = 0, count = 0;
        const bool memory = std::getenv("VARN_OPS_MEMORY") != nullptr;
        text->MarkStep(0, 0, 0, 0, 0); // as the command loop does before every command
        if (!text->ReplaceAll(0, 0, argv[3], argv[4], 0, &newColumn, &count)) {
            if (!reporter->failed) std::fprintf(stderr, "varn_ops: %s: replace-all failed\n", file);
            status = 1;
        } else {
            if (memory) PrintMemory("before save");
            text->MarkStep(0, 0, 0, 0, 0);
            if (!document->Save(view, argv[5])) {
                if (!reporter->failed) std::fprintf(stderr, "varn_ops: %s: save failed\n", argv[5]);
                status = 1;
            }
            if (memory) PrintMemory("after save");
        }
    } else if (std::strcmp(job, "save") == 0 && argc == 4) {
        if (!document->Save(view, argv[3])) {
            if (!reporter->failed) std::fprintf(stderr, "varn_ops: %s: save failed\n", argv[3]);
            status = 1;
        }
    } else {
        status = Usage();
    }
    text->Release();
    return status != 0 ? status : reporter->failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    ErrorReporter reporter;
    if (!varn::SetThreadReporter(&reporter)) {
        std::fprintf(stderr, "varn_ops: cannot bind a reporter\n");
        return 1;
    }
    // Built-in settings only: no configuration file is read beyond one beside this program,
    // and none is written.
    const char* args[] = {argv[0], nullptr};
    varn::CONFIG_SWITCH* config = varn::CreateConfigSwitch(
        1, args, varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile, nullptr, 0, nullptr);
    if (!config) {
        std::fprintf(stderr, "varn_ops: cannot make the configuration\n");
        return 1;
    }
    int status;
    {
        OpsView view(config);
        status = Run(argc, argv, &reporter, &view);
    }
    config->Release();
    varn::SetThreadReporter(nullptr);
    return status;
}
