// The window-system layer as a test program starts it: the layer itself (offscreen under
// CTest), the program's dialog templates and the master window, made once for the program and
// shut down after its last test, so that what the layer made is freed.
#pragma once

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "resources/templates.h"
#include "uibridge.h"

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
