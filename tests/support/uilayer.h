// The window-system layer as a test program starts it: the layer itself (offscreen under
// CTest), the program's dialog templates and the master window, made once for the program and
// shut down after its last test, so that what the layer made is freed; or, for the layer's own
// tests, the bare layer with one window class, started and shut down by each suite.
#pragma once

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "resources/templates.h"
#include "ui/uibridge.h"

namespace varn_test {

// Starts the layer on the first call; answers whether it could (every later call answers the
// same). The program's name is what Qt is given as its first argument.
inline bool StartUiLayer(const char* program) {
    static char name[64];
    static char* argv[] = {name, nullptr};
    static const bool ready = [program] {
        std::snprintf(name, sizeof name, "%s", program);
        if (!varn::ui::Initialize(1, argv)) return false;
        size_t count = 0;
        const varn::ui::DialogTemplate* templates = varn::ProgramDialogTemplates(&count);
        varn::ui::RegisterDialogTemplates(templates, count);
        return varn::CreateMasterWindow();
    }();
    return ready;
}

// Starts the layer alone, for a suite of the layer's own tests: no templates and no master
// window, only the suite's window class. The suite shuts the layer down after its last test
// (ui::Shutdown), so every suite of such a program starts it afresh.
inline bool StartBareUiLayer(const char* program, const char* className,
                             varn::ui::WindowProc procedure) {
    static char name[64];
    static char* argv[] = {name, nullptr};
    std::snprintf(name, sizeof name, "%s", program);
    if (!varn::ui::Initialize(1, argv)) return false;
    varn::ui::WindowClass cls;
    cls.name = className;
    cls.procedure = procedure;
    varn::ui::RegisterWindowClass(cls);
    return true;
}

// Whatever the program started is shut down after its last test (a no-op once a suite has
// shut the layer down itself).
class UiLayerEnd final : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!varn::ui::HasDisplay()) return;
        varn::DestroyMasterWindow();
        varn::ui::Shutdown();
    }
};
inline ::testing::Environment* const uiLayerEnd =
    ::testing::AddGlobalTestEnvironment(new UiLayerEnd);

} // namespace varn_test
