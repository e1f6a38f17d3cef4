// The window placement of a view: its settings section and the normal rectangle and state
// kept in it. Called by WINVIEW's construction and by the window shell.
#include "ui/placement.h"

#include "base/blockstore.h"
#include "config/config.h"
#include "config/switches.h"

namespace varn {

WindowPlacement::~WindowPlacement() {
    CloseSettings();
}

void WindowPlacement::CloseSettings() {
    if (settings) settings->Release();
    settings = nullptr;
}

void WindowPlacement::OpenSettings(CONFIG_SWITCH* config, uint32_t number) {
    if (!config) return;
    char name[32] = "Window.";
    AppendNumber(name, sizeof name, number);
    CONFIG_SECTION* own = CreateConfigSection(config, name);
    CONFIG_SECTION* shared = CreateConfigSection(config, nullptr);
    settings = own && shared ? CreateConfigSectionStack(nullptr, own, shared) : nullptr;
    if (own) own->Release();
    if (shared) shared->Release();
}

int32_t WindowPlacement::ReadNumber(const char* key, int32_t fallback) const {
    int32_t value = fallback;
    if (!settings || !settings->GetNumber(key, -32, &value)) return fallback;
    return value;
}

bool WindowPlacement::ReadFlag(const char* key, bool fallback) const {
    uint8_t value = fallback ? 1 : 0;
    if (!settings || !settings->GetNumber(key, 1, &value)) return fallback;
    return value != 0;
}

void WindowPlacement::Record(const ui::Rect& outer) {
    x = outer.left;
    y = outer.top;
    width = outer.Width();
    height = outer.Height();
}

void WindowPlacement::ApplyStored(bool placesWindows) {
    if (placesWindows) {
        x = ReadNumber("WindowX", x);
        y = ReadNumber("WindowY", y);
    }
    width = ReadNumber("WindowWidth", width);
    height = ReadNumber("WindowHeight", height);
}

void WindowPlacement::Store(bool placesWindows) const {
    if (!settings) return;
    settings->SetNumber("WindowState", -32, state);
    // Where positions are unknown, the ones stored from another desktop are kept.
    if (placesWindows) {
        settings->SetNumber("WindowX", -32, x);
        settings->SetNumber("WindowY", -32, y);
    }
    settings->SetNumber("WindowWidth", -32, width);
    settings->SetNumber("WindowHeight", -32, height);
}

} // namespace varn
