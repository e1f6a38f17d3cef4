// A view with its real window over the Qt layer (offscreen) for the tests of the window,
// painting and dialogs: the layer, the master window and the dialog templates made once per
// process, a fresh view per test from -d settings, documents opened from a temporary folder,
// and a way to let the command thread finish what the window queued.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/reporter.h"
#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "resources/templates.h"
#include "support/common.h"
#include "support/uilayer.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"

namespace varn_test {

class QuietReporter final : public varn::REPORTER {
  public:
    void Cancel() override {}
    void ResetCancel() override {}
    bool IsCancelled() override { return false; }
    void ReportError(const char*, const char*) override { errors++; }
    void ReportLowMemory(const char*) override { errors++; }
    uint32_t BeginProgress(uint64_t) override { return 0; }
    void SetProgress(uint32_t, uint64_t) override {}
    void EndProgress(uint32_t) override {}
    void SuspendProgress() override {}
    void ResumeProgress() override {}
    int errors = 0;
};

// A configuration of the command line alone (no files are read or written), with the given -d
// settings; nullptr when it cannot be made.
inline varn::CONFIG_SWITCH* MakeConfig(const TempDir& dir,
                                       const std::vector<std::string>& defines) {
    std::string program = dir / "varn";
    std::vector<std::string> args;
    for (const std::string& d : defines)
        args.push_back("-d" + d);
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return varn::CreateConfigSwitch(int(argv.size() - 1), argv.data(),
                                    varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                    nullptr, 0, nullptr);
}

class ViewWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(varn_test::StartUiLayer("view_window_test")) << "no offscreen display";
    }

    void TearDown() override {
        if (view) {
            view->Close();
            for (int i = 0; i < 200 && !view->destroyed; i++)
                varn::PumpMessages(true);
            EXPECT_TRUE(view->destroyed);
            view->Release();
            view = nullptr;
        }
        varn::SetThreadReporter(nullptr);
        if (config) config->Release();
        config = nullptr;
    }

    // A view from a configuration of -d settings only (no files are read or written).
    varn::WINVIEW* MakeView(const std::vector<std::string>& defines = {}) {
        config = MakeConfig(dir, defines);
        EXPECT_NE(config, nullptr);
        if (!config) return nullptr;
        EXPECT_TRUE(varn::SetThreadReporter(&reporter));
        view = varn::CreateView(config);
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Opens a file of the temporary folder holding bytes; answers its document.
    varn::SOURCE* Open(const std::string& name, const std::string& bytes) {
        std::string path = dir / name;
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        EXPECT_TRUE(varn::OpenTextFile(view, path.c_str()));
        return view->ring.Current() ? view->ring.Current()->source : nullptr;
    }

    // The current document's text.
    std::string Text() {
        std::string text;
        varn::SOURCE* source = view->ring.Current() ? view->ring.Current()->source : nullptr;
        if (!source) return text;
        for (uint64_t line = 0; line < source->LineCount(); line++) {
            char cells[200];
            uint8_t attributes[200];
            uint8_t rest = 0;
            uint64_t n = source->ReadDisplayLine({{line, 0}, sizeof cells, {}, ""}, cells,
                                                 attributes, &rest);
            text.append(cells, n);
            if (line + 1 < source->LineCount()) text += '\n';
        }
        return text;
    }

    // The current document's bytes.
    std::string Bytes() {
        varn::SOURCE* source = view->ring.Current() ? view->ring.Current()->source : nullptr;
        varn::TEXTSTREAM* stream = source ? source->QueryInterface("TEXTSTREAM") : nullptr;
        if (!stream) return std::string();
        std::string bytes(stream->GetLength(), '\0');
        stream->Read(0, bytes.data(), bytes.size());
        stream->Release();
        return bytes;
    }

    // Lets the command thread run everything queued, and the window handle what follows.
    void Settle() {
        auto* control = static_cast<varn::_COMMANDCONTROL*>(view->commandControl);
        for (int i = 0; i < 2000; i++) {
            varn::PumpMessages(true);
            if (!control ||
                (control->PendingCount() == 0 && !control->IsRunning() && !varn::HasPendingWork()))
                break;
            varn::Wait(2);
        }
        varn::PumpMessages(true);
    }

    // The top-left pixel of a cell, in client coordinates.
    int32_t CellX(uint64_t column) const {
        return int32_t(3 + int64_t(column) * view->viewport.CellWidth() -
                       view->horizontalBar.position);
    }
    int32_t CellY(uint64_t line) const {
        return int32_t(3 + int64_t(line) * view->viewport.CellHeight() -
                       view->verticalBar.position + view->viewport.TopMargin());
    }

    TempDir dir;
    varn::CONFIG_SWITCH* config = nullptr;
    QuietReporter reporter;
    varn::WINVIEW* view = nullptr;
};

} // namespace varn_test
