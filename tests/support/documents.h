// Shared by the document tests: a small view that keeps the documents handed to it, a reporter
// that records what it is told (and cancels like the real one after an error), and a fixture
// with a fresh folder, both bound for the test thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "base/reporter.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "files/files.h"
#include "support/common.h"
#include "support/streams.h"
#include "support/views.h"
#include "text/textstream.h"

namespace varn_test {

class TestReporter : public varn::REPORTER {
  public:
    struct Error {
        std::string subject, message;
    };
    std::vector<Error> errors;
    bool cancelled = false;
    // When not 0, a cancel is requested at that SetProgress call (counted from 1).
    uint32_t cancelAtProgress = 0;
    // A cancel is also requested when some level reports exactly this much done.
    uint64_t cancelAtDone = ~uint64_t(0);
    uint32_t progressCalls = 0;
    std::vector<uint64_t> begun; // totals of BeginProgress, in order
    uint32_t openLevels = 0;

    void Cancel() override { cancelled = true; }
    void ResetCancel() override {
        cancelled = false;
        errors.clear();
    }
    bool IsCancelled() override { return cancelled; }
    void ReportError(const char* subject, const char* message) override {
        errors.push_back({subject ? subject : "", message ? message : ""});
        cancelled = true;
    }
    void ReportLowMemory(const char* subject) override {
        ReportError(subject, varn::kLowMemoryMessage);
    }
    uint32_t BeginProgress(uint64_t total) override {
        begun.push_back(total);
        return ++openLevels;
    }
    void SetProgress(uint32_t, uint64_t done) override {
        if (++progressCalls == cancelAtProgress || done == cancelAtDone) cancelled = true;
    }
    void EndProgress(uint32_t level) override {
        if (level == openLevels) --openLevels;
    }
    void SuspendProgress() override {}
    void ResumeProgress() override {}
};

// The start of a view: keeps every document it is given, answers the configuration, counts
// refreshes, and selects by full name without regard to case.
class TestView final : public varn::InertView {
  public:
    explicit TestView(varn::CONFIG_SWITCH* config) : config_(config) {}
    ~TestView() {
        for (varn::SOURCE* s : sources)
            s->Release();
    }
    void Retain() override {}
    void Release() override {}
    bool AddSource(varn::SOURCE* source) override {
        source->Retain();
        sources.push_back(source);
        current = sources.size() - 1;
        return true;
    }
    bool SelectSourceByName(const char* name) override {
        char full[varn::kMaxPath] = "";
        if (name && *name && !varn::GetFullPath(nullptr, name, full, sizeof full)) return false;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (strcasecmp(sources[i]->FileName(), full) == 0) {
                current = i;
                return true;
            }
        }
        return false;
    }
    void Refresh() override { ++refreshes; }
    varn::CONFIG_SWITCH* GetConfig() override { return config_; }

    std::vector<varn::SOURCE*> sources;
    size_t current = 0;
    int refreshes = 0;

  private:
    varn::CONFIG_SWITCH* config_;
};

class DocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        const char* argv[] = {"varn", nullptr};
        // Read-only use and no per-user file: the settings are those the test writes.
        config = varn::CreateConfigSwitch(
            1, argv, varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile, nullptr, 0,
            nullptr);
        ASSERT_NE(config, nullptr);
        view = new TestView(config);
        ASSERT_TRUE(varn::SetThreadReporter(&reporter));
    }
    void TearDown() override {
        varn::SetFileFaultHook(nullptr, nullptr);
        varn::SetThreadReporter(nullptr);
        delete view;
        if (config) config->Release();
    }

    void Set(const char* section, const char* key, const char* value) {
        ASSERT_TRUE(config->SetString(section, key, nullptr, value));
    }

    // Opens path; answers the document the view was given, or nullptr.
    varn::TEXTFILE* Open(const std::string& path) {
        size_t before = view->sources.size();
        varn::OpenTextFile(view, path.c_str());
        if (view->sources.size() == before) return nullptr;
        return static_cast<varn::TEXTFILE*>(view->sources.back());
    }

    static std::string Text(varn::TEXTFILE* document) { return Contents(document->stream); }

    // An edit as the command loop makes it: a step record, then the change.
    static void Edit(varn::TEXTFILE* document, uint64_t position, const std::string& text) {
        document->stream->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(document->stream->Insert(position, text.data(), text.size()));
    }
    static void Replace(varn::TEXTFILE* document, const std::string& text) {
        document->stream->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(document->stream->Delete(0, document->stream->GetLength()));
        ASSERT_TRUE(document->stream->Insert(0, text.data(), text.size()));
    }
    static bool Modified(varn::TEXTFILE* document) {
        bool modified = false;
        document->GetState(&modified, nullptr);
        return modified;
    }

    TempDir dir;
    TestReporter reporter;
    varn::CONFIG_SWITCH* config = nullptr;
    TestView* view = nullptr;
};

inline ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Names in a folder, sorted.
inline std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace varn_test
