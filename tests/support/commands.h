// Shared by the command-layer tests: CommandTest, a fixture with a fresh folder, a
// configuration, the window-less CommandTestView (commandview.h) and a real command control
// with its command thread. The test's own thread is the user-interface thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/threads.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "config/config.h"
#include "config/switches.h"
#include "support/commandview.h"
#include "support/common.h"
#include "support/streams.h"
#include "text/textstream.h"

namespace varn_test {

// A fresh folder, a configuration without files, the view and its command control. The
// test's thread is the user-interface thread, with its lock priority.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        const char* argv[] = {"varn", nullptr};
        config = varn::CreateConfigSwitch(
            1, argv, varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile, nullptr, 0,
            nullptr);
        ASSERT_NE(config, nullptr);
        varn::SetPriority(100);
        view = new CommandTestView(config);
        view->reporter.SetProgressUI(&progress);
        varn::SetUIWorkPump(&CommandTestView::PumpActive);
        MakeControl();
    }
    void TearDown() override {
        ReleaseControl();
        // The command thread has ended: only this thread takes part in the lock.
        EXPECT_EQ(varn::LockedThreadCount(), 1);
        delete view;
        varn::SetUIWorkPump(nullptr);
        if (config) config->Release();
    }

    void MakeControl() {
        control =
            static_cast<varn::_COMMANDCONTROL*>(varn::CreateCommandControl(view, &view->reporter));
        ASSERT_NE(control, nullptr);
        view->control = control;
        view->teardown = [this] { ReleaseControl(); };
    }
    // Stops and joins the command thread (what the window's teardown does). Safe twice.
    void ReleaseControl() {
        if (!control) return;
        varn::_COMMANDCONTROL* c = control;
        control = nullptr;
        view->control = nullptr;
        c->Release();
    }
    // A setting in the switch layer; call MakeControl again (after ReleaseControl) for the
    // control to read it.
    void Set(const char* key, const char* value) {
        ASSERT_TRUE(config->SetString(nullptr, key, nullptr, value));
    }

    static const varn::CommandRecord* Command(const char* name) {
        const varn::CommandRecord* c = varn::FindCommand(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // ExecuteCommand as the key input or a menu would call it (on this thread).
    void Execute(const char* name, const std::vector<std::string>& args = {}) {
        const varn::CommandRecord* c = Command(name);
        if (!c) return;
        std::vector<const char*> v{c->name};
        for (const std::string& a : args)
            v.push_back(a.c_str());
        v.push_back(nullptr);
        control->ExecuteCommand(c, args.empty() ? nullptr : v.data());
    }
    // Executes and waits until the queue is empty and nothing runs.
    void Run(const char* name, const std::vector<std::string>& args = {}) {
        Execute(name, args);
        ASSERT_TRUE(view->WaitIdle()) << name;
    }
    // A file in the test's folder with those bytes; answers its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir / name;
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        return path;
    }
    // A file in the test's folder with those bytes, opened as the current document on this
    // thread (without the open commands).
    std::string AddDocument(const std::string& name, const std::string& bytes) {
        std::string path = WriteFile(name, bytes);
        size_t before = view->ring.size();
        varn::OpenTextFile(view, path.c_str());
        EXPECT_EQ(view->ring.size(), before + 1) << path;
        return path;
    }
    // The current document's text stream (borrowed: the document keeps it), or none.
    varn::TEXTSTREAM* Stream() {
        auto* s = static_cast<varn::TEXTSTREAM*>(view->QueryInterface("TEXTSTREAM"));
        if (s) s->Release();
        return s;
    }
    std::string Text() {
        varn::TEXTSTREAM* s = Stream();
        return s ? Contents(s) : std::string();
    }
    void SetCursor(uint64_t line, uint64_t column, uint64_t anchorLine, uint64_t anchorColumn,
                   uint32_t kind) {
        view->SetCursor({{anchorLine, anchorColumn}, {line, column}, kind}, false);
    }

    TempDir dir;
    varn::CONFIG_SWITCH* config = nullptr;
    CommandTestView* view = nullptr;
    TestProgressUI progress;
    varn::_COMMANDCONTROL* control = nullptr;
};

} // namespace varn_test
