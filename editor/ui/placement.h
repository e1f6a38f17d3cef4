// Where a view's window stands: its state (normal, minimized, maximized), its last normal
// rectangle and the "Window.<n>" settings they are read from and written back to. Owned by
// WINVIEW; the window shell (window.cpp) records moves and sizes, painting keeps the font there.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace varn {

class CONFIG_SWITCH;
class CONFIG_SECTION;

class WindowPlacement {
  public:
    WindowPlacement() = default;
    WindowPlacement(const WindowPlacement&) = delete;
    WindowPlacement& operator=(const WindowPlacement&) = delete;
    ~WindowPlacement();

    // Makes the settings of window number n: "Window.<n>" over the unnamed section (none
    // when config is none or the sections cannot be made).
    void OpenSettings(CONFIG_SWITCH* config, uint32_t number);
    CONFIG_SECTION* Settings() const { return settings; }
    // Releases the settings (before the configuration they come from goes).
    void CloseSettings();
    // A number or flag of the settings, or fallback when absent.
    int32_t ReadNumber(const char* key, int32_t fallback) const;
    bool ReadFlag(const char* key, bool fallback) const;

    int32_t State() const { return state; }
    void SetState(int32_t shown) { state = shown; }
    // Takes the window's outer rectangle as the normal one.
    void Record(const ui::Rect& outer);
    // Replaces the recorded rectangle by the stored one where stored (the position only
    // where the platform lets programs place windows).
    void ApplyStored(bool placesWindows);
    // Writes the state and the normal rectangle back (the position as for ApplyStored).
    void Store(bool placesWindows) const;
    int32_t X() const { return x; }
    int32_t Y() const { return y; }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }

  private:
    CONFIG_SECTION* settings = nullptr; // retained
    int32_t state = 1;                  // 1 normal, 2 minimized, 3 maximized
    int32_t x = 0, y = 0, width = 0, height = 0;
};

} // namespace varn
