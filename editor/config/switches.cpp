// The switch declarations and their parser, the construction of the three configuration layers
// (switches, the user's file, the defaults beside the program), CONFIGSWITCH that reads through
// them, and the switch part of the command-line help.
#include "config/switches.h"

#include "base/blockstore.h"
#include "base/ref.h"
#include "files/files.h"

#include <cstdlib>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace varn {

namespace {

// Zero-initialised before any dynamic initialisation runs, so declarations in any file may
// register themselves.
SwitchDecl* switchList = nullptr;

void CopyPath(char* out, const char* text) {
    out[0] = 0;
    AppendText(out, kMaxPath, text);
}

// An installed program (<prefix>/bin/varn) keeps its read-only data in <prefix>/share/varn/,
// where the usual file-system layout puts it and where no program folder is written to. When
// the defaults path <folder>/<name>.cfg names no file, it becomes
// <folder>/../share/varn/<name>.cfg if that file exists; a file beside the program still wins.
void UseInstalledDefaults(char* path) {
    bool isDirectory = false;
    if (FileExists(path, &isDirectory)) return;
    size_t directoryLength = 0;
    if (!SplitPath(path, nullptr, nullptr, &directoryLength, nullptr) || directoryLength == 0)
        return;
    char directory[kMaxPath];
    std::memcpy(directory, path, directoryLength);
    directory[directoryLength] = 0;
    static const char kShare[] = "../share/varn/";
    if (sizeof kShare + std::strlen(path + directoryLength) > kMaxPath) return;
    char relative[kMaxPath] = "";
    AppendText(relative, kMaxPath, kShare);
    AppendText(relative, kMaxPath, path + directoryLength);
    char installed[kMaxPath];
    if (!GetFullPath(directory, relative, installed, kMaxPath)) return;
    if (FileExists(installed, &isDirectory) && !isDirectory) CopyPath(path, installed);
}

#ifndef _WIN32
// Makes the folder (mode 0700, as the XDG folders are) unless it is there already.
bool MakeFolder(const char* path) {
    if (::mkdir(path, 0700) == 0) return true;
    bool isDirectory = false;
    return FileExists(path, &isDirectory) && isDirectory;
}
#endif

// Where Linux programs keep their settings: <XDG_CONFIG_HOME>/<stem>/<name> for a file name
// <stem>.cfg, with XDG_CONFIG_HOME the variable when it holds an absolute path and
// <home>/.config otherwise. With make, the two folders are made where missing (never the home
// folder itself). False without a home folder, for a path that does not fit, or when the
// folders could not be made; there is no such place on Windows.
bool XdgConfigPath(const char* name, bool make, char* out) {
    out[0] = 0;
#ifdef _WIN32
    (void)name;
    (void)make;
    return false;
#else
    char base[kMaxPath];
    const char* variable = std::getenv("XDG_CONFIG_HOME");
    if (variable && variable[0] == '/') {
        if (!NormalizePath(variable, base, sizeof base)) return false;
    } else {
        char home[kMaxPath];
        if (!GetHomeDirectory(home, sizeof home) || !PathJoin(home, ".config", base, sizeof base))
            return false;
    }
    size_t extensionStart = 0;
    if (!SplitPath(name, nullptr, nullptr, nullptr, &extensionStart) || extensionStart == 0 ||
        extensionStart >= kMaxPath)
        return false;
    char stem[kMaxPath];
    std::memcpy(stem, name, extensionStart);
    stem[extensionStart] = 0;
    char folder[kMaxPath];
    if (!PathJoin(base, stem, folder, sizeof folder) || !PathJoin(folder, name, out, kMaxPath)) {
        out[0] = 0;
        return false;
    }
    if (make && !(MakeFolder(base) && MakeFolder(folder))) {
        out[0] = 0;
        return false;
    }
    return true;
#endif
}

// The key iterator of CONFIGSWITCH: every key of the section in the switch layer, then in the
// user layer, then in the default layer.
class CONFIGSWITCH_KEYITERATOR final : public CONFIG_ITERATOR {
  public:
    CONFIGSWITCH_KEYITERATOR(CONFIG_FILE* const layers[3], const char* section) {
        for (int i = 0; i < 3; i++)
            iterators_[i] = Adopt(layers[i] ? layers[i]->CreateKeyIterator(section) : nullptr);
    }
    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Rewind() override {
        for (Ref<CONFIG_ITERATOR>& it : iterators_)
            if (it) it->Rewind();
        current_ = 0;
    }
    bool Next(char* buffer, size_t bufferSize) override {
        for (; current_ < 3; current_++)
            if (iterators_[current_] && iterators_[current_]->Next(buffer, bufferSize)) return true;
        return false;
    }

  private:
    ~CONFIGSWITCH_KEYITERATOR() = default;
    uint32_t refs_ = 1;
    Ref<CONFIG_ITERATOR> iterators_[3];
    int current_ = 0;
};

class CONFIGSWITCH final : public CONFIG_SWITCH {
  public:
    CONFIGSWITCH() {
        defaultConfigPath_[0] = 0;
        userConfigPath_[0] = 0;
    }
    bool Construct(int argc, const char* const* argv, uint32_t options, const char** fileList,
                   size_t fileListCapacity, size_t* fileCount);

    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Reload() override { GetWritableLayer()->Reload(); }
    bool Save() override { return GetWritableLayer()->Save(); }
    const char* GetFileName() override { return GetWritableLayer()->GetFileName(); }
    bool GetString(const char* section, const char* key, const char* valueFilter, char* buffer,
                   size_t bufferSize) override {
        for (CONFIG_FILE* layer : Layers())
            if (layer && layer->GetString(section, key, valueFilter, buffer, bufferSize))
                return true;
        return false;
    }
    bool SetString(const char* section, const char* key, const char* valueFilter,
                   const char* value) override {
        if (!GetWritableLayer()->SetString(section, key, valueFilter, value)) return false;
        // The stored value is the one seen from now on, not a switch that set it before.
        if (userLayer_) switchLayer_->DeleteValue(section, key, nullptr);
        return true;
    }
    bool DeleteValue(const char* section, const char* key, const char* valueFilter) override {
        bool deleted = switchLayer_->DeleteValue(section, key, valueFilter);
        if (userLayer_ && userLayer_->DeleteValue(section, key, valueFilter)) deleted = true;
        return deleted;
    }
    bool GetNumber(const char* section, const char* key, int32_t typeCode, void* out) override {
        for (CONFIG_FILE* layer : Layers())
            if (layer && layer->GetNumber(section, key, typeCode, out)) return true;
        return false;
    }
    bool SetNumber(const char* section, const char* key, int32_t typeCode,
                   int64_t number) override {
        if (!GetWritableLayer()->SetNumber(section, key, typeCode, number)) return false;
        if (userLayer_) switchLayer_->DeleteValue(section, key, nullptr);
        return true;
    }
    CONFIG_ITERATOR* CreateSectionIterator() override { return nullptr; }
    CONFIG_ITERATOR* CreateKeyIterator(const char* section) override {
        CONFIG_FILE* const layers[3] = {switchLayer_, userLayer_, defaultLayer_};
        return new (std::nothrow) CONFIGSWITCH_KEYITERATOR(layers, section);
    }
    bool Reserved() override { return false; }

    CONFIG_FILE* GetSwitchLayer() override { return switchLayer_; }
    CONFIG_FILE* GetWritableLayer() override { return userLayer_ ? userLayer_ : switchLayer_; }
    CONFIG_FILE* GetDefaultLayer() override {
        return defaultLayer_ ? defaultLayer_ : GetWritableLayer();
    }
    const char* GetUserConfigPath() override { return userConfigPath_; }
    const char* GetDefaultConfigPath() override { return defaultConfigPath_; }

  private:
    ~CONFIGSWITCH() {
        if (switchLayer_) switchLayer_->Release();
        if (userLayer_) userLayer_->Release();
        if (defaultLayer_) defaultLayer_->Release();
    }
    struct LayerList {
        CONFIG_FILE* items[3];
        CONFIG_FILE* const* begin() const { return items; }
        CONFIG_FILE* const* end() const { return items + 3; }
    };
    LayerList Layers() const { return LayerList{{switchLayer_, userLayer_, defaultLayer_}}; }
    void ParseArguments(int argc, const char* const* argv, const char** fileList,
                        size_t fileListCapacity, size_t* fileCount);
    CONFIG_FILE* OpenLayer(const char* path, bool readOnlyUse, bool create) {
        CONFIG_FILE* file = readOnlyUse ? nullptr : OpenConfigFile(path);
        if (!file) file = OpenConfigFileReadOnly(path);
        if (!file && create && !readOnlyUse) file = CreateConfigFile(path);
        return file;
    }

    uint32_t refs_ = 1;
    bool success_ = false;
    CONFIG_FILE* switchLayer_ = nullptr;
    CONFIG_FILE* userLayer_ = nullptr;
    CONFIG_FILE* defaultLayer_ = nullptr;
    char defaultConfigPath_[kMaxPath];
    char userConfigPath_[kMaxPath];
};

bool CONFIGSWITCH::Construct(int argc, const char* const* argv, uint32_t options,
                             const char** fileList, size_t fileListCapacity, size_t* fileCount) {
    if (fileCount) *fileCount = 0;
    if (fileList && fileListCapacity > 0) fileList[0] = nullptr;
    const bool readOnlyUse = (options & kConfigSwitchReadOnly) != 0;

    // 1, 2: the defaults lie beside the program, named after it with the extension ".cfg".
    char program[kMaxPath];
    const char* given = argc > 0 && argv ? argv[0] : nullptr;
    if (given && *given) {
        if (!GetFullPath(nullptr, given, program, sizeof program)) return false;
    } else if (!GetProgramPath(program, sizeof program)) {
        return false;
    }
    size_t extensionStart = 0;
    if (!SplitPath(program, nullptr, nullptr, nullptr, &extensionStart)) return false;
    program[extensionStart] = 0;
    if (extensionStart + 4 >= kMaxPath) return false; // "<program>.cfg" would not fit
    CopyPath(defaultConfigPath_, program);
    AppendText(defaultConfigPath_, kMaxPath, ".cfg");
    UseInstalledDefaults(defaultConfigPath_);

    // 3
    defaultLayer_ = OpenLayer(defaultConfigPath_, readOnlyUse, false);

    // 4
    switchLayer_ = CreateMemoryConfig();
    if (!switchLayer_) return false;

    // 5
    ParseArguments(argc, argv, fileList, fileListCapacity, fileCount);

    // 6
    uint8_t perUser = 1;
    GetNumber(nullptr, "PerUserConfig", 1, &perUser);
    if (options & kConfigSwitchNoUserFile) perUser = 0;

    // 7: read into a larger buffer, so that a name too long for a path fails in GetFullPath
    // instead of being cut to another name.
    char named[4 * kMaxPath];
    if (GetString(nullptr, "ConfigFile", nullptr, named, sizeof named) && named[0]) {
        if (!GetFullPath(nullptr, named, userConfigPath_, kMaxPath)) userConfigPath_[0] = 0;
    }

    // 8: the user's file lies under the XDG configuration folder (~/.config/varn/varn.cfg). A
    // file of the same name in the home folder itself, where it was kept before, is still
    // the user's file while none exists in the new place: nobody loses their settings.
    if (!userConfigPath_[0] && perUser) {
        char home[kMaxPath];
        char inHome[kMaxPath] = "";
        size_t directoryLength = 0;
        if (SplitPath(defaultConfigPath_, nullptr, nullptr, &directoryLength, nullptr)) {
            const char* name = defaultConfigPath_ + directoryLength;
            if (GetHomeDirectory(home, sizeof home) && !GetFullPath(home, name, inHome, kMaxPath))
                inHome[0] = 0;
            char xdg[kMaxPath] = "";
            XdgConfigPath(name, false, xdg);
            bool isDirectory = false;
            if (xdg[0] && FileExists(xdg, &isDirectory)) {
                CopyPath(userConfigPath_, xdg);
            } else if (inHome[0] && FileExists(inHome, &isDirectory) && !isDirectory) {
                CopyPath(userConfigPath_, inHome);
            } else if (xdg[0] && (readOnlyUse || XdgConfigPath(name, true, xdg))) {
                CopyPath(userConfigPath_, xdg);
            } else {
                CopyPath(userConfigPath_, inHome);
            }
        }
    }

    // 9
    if (userConfigPath_[0]) {
        if (std::strcmp(userConfigPath_, defaultConfigPath_) == 0) {
            // The user file is the default file (a home folder beside the program, or -c
            // naming it): one object for the file, so that no second, stale copy of it keeps
            // answering values the program has changed or deleted.
            userLayer_ = defaultLayer_;
            defaultLayer_ = nullptr;
            defaultConfigPath_[0] = 0;
        }
        if (!userLayer_) userLayer_ = OpenLayer(userConfigPath_, readOnlyUse, true);
        if (userLayer_) {
            if (!perUser) {
                // A file named by ConfigFile then replaces the defaults.
                if (defaultLayer_) defaultLayer_->Release();
                defaultLayer_ = nullptr;
                defaultConfigPath_[0] = 0;
            }
            success_ = true;
            return true;
        }
    }

    // 10: the default file takes the user's place.
    CopyPath(userConfigPath_, defaultConfigPath_);
    userLayer_ = defaultLayer_;
    defaultLayer_ = nullptr;
    defaultConfigPath_[0] = 0;
    if (!userLayer_ && !readOnlyUse) userLayer_ = CreateConfigFile(userConfigPath_);
    if (!userLayer_) userConfigPath_[0] = 0;
    success_ = true;
    return true;
}

void CONFIGSWITCH::ParseArguments(int argc, const char* const* argv, const char** fileList,
                                  size_t fileListCapacity, size_t* fileCount) {
    size_t stored = 0;
    for (int i = 1; i < argc && argv; i++) {
        const char* arg = argv[i];
        if (!arg) continue;
        bool accepted = false;
        bool consumedNext = false;
        // Where paths are rooted at '/', an argument with a further '/' is a path the user
        // wants opened (/data/notes.txt), not the switch its first letter would name.
        const bool rootedPath = kNativePathStyle == PathStyle::Posix && arg[0] == '/' &&
                                std::strchr(arg + 1, '/') != nullptr;
        if ((arg[0] == '-' || arg[0] == '/') && arg[1] && !rootedPath) {
            const unsigned char letter = LowerAscii(static_cast<unsigned char>(arg[1]));
            const char* rest = arg + 2;
            for (const SwitchDecl* d = switchList; d && !accepted; d = d->next) {
                if (d->letter != letter) continue;
                switch (d->kind) {
                case kSwitchFlag:
                    if (!*rest && d->handler) accepted = d->handler(this, nullptr);
                    break;
                case kSwitchValue: {
                    const char* value = rest;
                    if (*value == ':' || *value == '=') value++;
                    if (!*value && !consumedNext && i + 1 < argc) {
                        // The next argument is the value, never a file name.
                        value = argv[i + 1] ? argv[i + 1] : "";
                        consumedNext = true;
                    }
                    if (d->handler) accepted = d->handler(this, value);
                    break;
                }
                case kSwitchSetting:
                    if (!*rest) accepted = DefineSetting(switchLayer_, d->setting);
                    break;
                default:
                    break;
                }
            }
        }
        if (consumedNext) i++;
        if (!accepted && fileList && stored + 1 < fileListCapacity) fileList[stored++] = arg;
    }
    if (fileList && fileListCapacity > 0) fileList[stored] = nullptr;
    if (fileCount) *fileCount = stored;
}

bool StoreConfigFile(CONFIG_SWITCH* config, const char* value) {
    return config->GetSwitchLayer()->SetString(nullptr, "ConfigFile", nullptr, value);
}

bool StoreTabSize(CONFIG_SWITCH* config, const char* value) {
    return config->GetSwitchLayer()->SetString(nullptr, "TabSize", nullptr, value);
}

bool StoreDefinition(CONFIG_SWITCH* config, const char* value) {
    return DefineSetting(config->GetSwitchLayer(), value);
}

// The program's switches, in letter order (the list sorts them anyway).
SwitchDecl helpSwitch(kSwitchSetting, '?', "ShowHelp=1", "-? or -h  show this help information",
                      nullptr);
SwitchDecl configFileSwitch(kSwitchValue, 'c', nullptr, "-c<filename>  use alternate config file",
                            StoreConfigFile);
SwitchDecl defineSwitch(kSwitchValue, 'd', nullptr,
                        "-d[<section>:]<key>=<value>  define config setting", StoreDefinition);
SwitchDecl helpAliasSwitch(kSwitchSetting, 'h', "ShowHelp=1", nullptr, nullptr);
SwitchDecl tabWidthSwitch(kSwitchValue, 'i', nullptr, "-i<tab width>  specify tab width",
                          StoreTabSize);
SwitchDecl newWindowSwitch(kSwitchSetting, 'm', "SingleWindow=0", "-m  open files in new window",
                           nullptr);
SwitchDecl spacesSwitch(kSwitchSetting, 's', "UseHardTabs=0", "-s  indent with spaces", nullptr);
SwitchDecl tabsSwitch(kSwitchSetting, 't', "UseHardTabs=1", "-t  indent with tabs", nullptr);
SwitchDecl existingWindowSwitch(kSwitchSetting, 'u', "SingleWindow=1",
                                "-u  open files in existing window", nullptr);
SwitchDecl visibleSwitch(kSwitchSetting, 'v', "ShowVirtualSpace=1",
                         "-v  make tabs and trailing space visible", nullptr);

} // namespace

SwitchDecl::SwitchDecl(uint8_t kind_, char letter_, const char* setting_, const char* help_,
                       SwitchHandler handler_)
    : kind(kind_), letter(LowerAscii(static_cast<unsigned char>(letter_))), setting(setting_),
      help(help_), handler(handler_), next(nullptr) {
    SwitchDecl** link = &switchList;
    while (*link && (*link)->letter < letter)
        link = &(*link)->next;
    next = *link;
    *link = this;
}

const SwitchDecl* FirstSwitchDecl() {
    return switchList;
}

CONFIG_SWITCH* CreateConfigSwitch(int argc, const char* const* argv, uint32_t options,
                                  const char** fileList, size_t fileListCapacity,
                                  size_t* fileCount) {
    Ref<CONFIGSWITCH> config = Adopt(new (std::nothrow) CONFIGSWITCH());
    if (!config) {
        if (fileCount) *fileCount = 0;
        return nullptr;
    }
    if (!config->Construct(argc, argv, options, fileList, fileListCapacity, fileCount)) {
        config.reset();
        if (fileCount) *fileCount = 0;
        if (fileList && fileListCapacity > 0) fileList[0] = nullptr;
        return nullptr;
    }
    return config.release();
}

void PrintSwitchHelp(CONFIG_SWITCH* config, const char* programPath, const char* syntax,
                     char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return;
    if (strnlen(buffer, bufferSize) >= bufferSize) return; // not a terminated text
    if (config) {
        const char* defaults = config->GetDefaultConfigPath();
        if (defaults && defaults[0]) {
            AppendText(buffer, bufferSize, "default configuration from \"");
            AppendText(buffer, bufferSize, defaults);
            AppendText(buffer, bufferSize, "\"\n");
        }
        const char* user = config->GetUserConfigPath();
        if (user && user[0]) {
            AppendText(buffer, bufferSize, "user configuration from \"");
            AppendText(buffer, bufferSize, user);
            AppendText(buffer, bufferSize, "\"\n");
        }
    }
    const char* name = programPath ? programPath : "";
    for (const char* p = name; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    AppendText(buffer, bufferSize, "syntax:  ");
    AppendText(buffer, bufferSize, name);
    AppendText(buffer, bufferSize, " ");
    AppendText(buffer, bufferSize, syntax ? syntax : "");
    AppendText(buffer, bufferSize, "\n");
    AppendText(buffer, bufferSize, "valid switches:\n");
    for (const SwitchDecl* d = switchList; d; d = d->next) {
        if (!d->help) continue;
        AppendText(buffer, bufferSize, d->help);
        AppendText(buffer, bufferSize, "\n");
    }
}

} // namespace varn
