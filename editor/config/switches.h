// The layered configuration every part of the program reads its settings through: command-line
// switches over the user's file over the defaults beside the program, behind one CONFIG_FILE.
// Owns the switch declarations and the command-line parsing; built by AppMain at start-up.
#pragma once

#include "config/config.h"

#include <cstddef>
#include <cstdint>

namespace varn {

// A CONFIG_FILE over three layers: reads ask the switch layer, then the user layer, then the
// default layer; writes go to the writable layer (the user layer, else the switch layer).
class CONFIG_SWITCH : public CONFIG_FILE {
  public:
    // The layer getters answer borrowed references (not retained); the layers live as long
    // as the CONFIG_SWITCH.
    virtual CONFIG_FILE* GetSwitchLayer() = 0;
    // The user layer, else the switch layer.
    virtual CONFIG_FILE* GetWritableLayer() = 0;
    // The default layer, else the writable layer.
    virtual CONFIG_FILE* GetDefaultLayer() = 0;
    // Empty texts when there is no such file.
    virtual const char* GetUserConfigPath() = 0;
    virtual const char* GetDefaultConfigPath() = 0;

  protected:
    ~CONFIG_SWITCH() = default;
};

// Options of CreateConfigSwitch.
constexpr uint32_t kConfigSwitchReadOnly = 1;   // files are only read, never created or written
constexpr uint32_t kConfigSwitchNoUserFile = 2; // no per-user file

// Kinds of switch declarations.
constexpr uint8_t kSwitchFlag = 1;    // handler called without a value
constexpr uint8_t kSwitchValue = 2;   // handler called with the value
constexpr uint8_t kSwitchSetting = 3; // defines a fixed setting

// Called with the configuration under construction and the value (none for a flag);
// answers whether it accepted the switch.
using SwitchHandler = bool (*)(CONFIG_SWITCH* config, const char* value);

// One switch. A declaration with static storage links itself into the list, which is kept
// sorted by letter, when the program's static data is initialised.
struct SwitchDecl {
    SwitchDecl(uint8_t kind, char letter, const char* setting, const char* help,
               SwitchHandler handler);
    SwitchDecl(const SwitchDecl&) = delete;
    SwitchDecl& operator=(const SwitchDecl&) = delete;

    uint8_t kind;
    uint8_t letter;      // stored lowered
    const char* setting; // kSwitchSetting: "key=value", as in "ShowHelp=1"
    const char* help;    // the line of the help listing, or none
    SwitchHandler handler;
    SwitchDecl* next;
};

// The first declaration of the list (in letter order).
const SwitchDecl* FirstSwitchDecl();

// Builds the configuration and parses the command line. argv[0] is the program's own path (the
// start-up puts modulePath there); when it is none or empty the platform is asked. Arguments
// that are not accepted switches go into fileList (at most fileListCapacity - 1 of them,
// followed by a null); *fileCount receives their number. fileList and fileCount may be none.
// Answers none when the program's path cannot be had or no memory is left.
CONFIG_SWITCH* CreateConfigSwitch(int argc, const char* const* argv, uint32_t options,
                                  const char** fileList, size_t fileListCapacity,
                                  size_t* fileCount);

// Appends the configuration file lines, the syntax line (the file name part of programPath,
// then syntax) and the help line of every listed switch to buffer, never beyond bufferSize.
void PrintSwitchHelp(CONFIG_SWITCH* config, const char* programPath, const char* syntax,
                     char* buffer, size_t bufferSize);

} // namespace varn
