// Fuzz target for command lines: SplitArguments on arbitrary text, checked against a plain
// model of the splitting rules and against JoinArguments (joining and splitting again gives
// the same arguments); then the switch parser of CreateConfigSwitch on the result, checked
// against a model of which arguments are switches, which are file names and what settings
// the switches leave in the switch layer; and the help listing into buffers of any size.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "config/switches.h"
#include "fuzz_input.h"
#include "process/startup.h"

using varn_fuzz::Input;

namespace {

// The splitting rules, written out plainly over a string.
std::vector<std::string> ModelSplit(std::string s) {
    std::vector<std::string> args;
    bool quoted = false, open = false;
    std::string current;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            s.erase(i, 1);
            if (i >= s.size() || s[i] != '"') {
                quoted = !quoted;
                continue;
            }
            c = '"';
        } else if (c == '\r' || c == '\n' || (!quoted && (c == ' ' || c == '\t'))) {
            if (c == '\r' || c == '\n') quoted = false;
            if (open) {
                if (args.size() < varn::kMaxArguments - 1) args.push_back(current);
                current.clear();
                open = false;
            }
            ++i;
            continue;
        }
        if (!open) {
            open = true;
            current.clear();
        }
        current += c;
        ++i;
    }
    if (open && args.size() < varn::kMaxArguments - 1) args.push_back(current);
    return args;
}

std::vector<std::string> Split(const std::string& text, bool checkBuffer) {
    char buffer[varn::kCommandLineSize];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer - 1));
    char* argv[varn::kMaxArguments + 1];
    std::memset(argv, 0xff, sizeof argv);
    size_t argc = varn::SplitArguments(buffer, argv);
    FUZZ_CHECK(argc >= 1 && argc <= varn::kMaxArguments);
    FUZZ_CHECK(argv[0] == varn::modulePath && argv[argc] == nullptr);
    std::vector<std::string> args;
    size_t next = 0; // where the next argument may start at the earliest
    for (size_t i = 1; i < argc; ++i) {
        // In the buffer, in order, apart from each other, never empty, never holding a line end.
        FUZZ_CHECK(argv[i] >= buffer + next && argv[i] < buffer + sizeof buffer);
        size_t n = std::strlen(argv[i]);
        FUZZ_CHECK(n > 0 && argv[i] + n < buffer + sizeof buffer);
        FUZZ_CHECK(!std::memchr(argv[i], '\r', n) && !std::memchr(argv[i], '\n', n));
        next = size_t(argv[i] - buffer) + n + 1;
        args.emplace_back(argv[i], n);
    }
    if (checkBuffer) FUZZ_CHECK(buffer[sizeof buffer - 1] == 0);
    return args;
}

std::string g_dir;

void Setup() {
    if (!g_dir.empty()) return;
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/varn-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    g_dir = tmpl;
    // Relative configuration names resolve into the scratch folder; the program path names a
    // defaults file that does not exist.
    if (chdir(g_dir.c_str()) != 0) abort();
    std::strcpy(varn::modulePath, (g_dir + "/varn").c_str());
}

struct Names {
    std::vector<std::string> list;
};

std::vector<std::string> List(varn::CONFIG_ITERATOR* it) {
    std::vector<std::string> names;
    if (!it) return names;
    char buf[1000];
    while (it->Next(buf, sizeof buf))
        names.emplace_back(buf);
    it->Release();
    return names;
}

// Every section, key and first value of a configuration, in file order.
std::vector<std::string> Dump(varn::CONFIG_FILE* file) {
    std::vector<std::string> out;
    std::vector<std::string> sections = List(file->CreateSectionIterator());
    sections.insert(sections.begin(), "");
    for (const std::string& s : sections) {
        out.push_back("[" + s + "]");
        for (const std::string& k : List(file->CreateKeyIterator(s.c_str()))) {
            char value[1000] = "";
            FUZZ_CHECK(file->GetString(s.c_str(), k.c_str(), nullptr, value, sizeof value));
            out.push_back(k + "=" + value);
        }
    }
    return out;
}

// The switch parser's rules over the program's declarations, with a plain configuration in
// memory standing for the switch layer. False when a declaration is of a kind the model does
// not know.
bool ModelSwitches(const std::vector<std::string>& args, varn::CONFIG_FILE* layer,
                   std::vector<std::string>* files, size_t capacity) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool accepted = false;
        // A rooted posix path (a '/' at the start and another later) is a file name.
        bool rootedPath = varn::kNativePathStyle == varn::PathStyle::Posix && a[0] == '/' &&
                          a.find('/', 1) != std::string::npos;
        if (a.size() >= 2 && (a[0] == '-' || a[0] == '/') && !rootedPath) {
            unsigned char letter = a[1];
            if (letter >= 'A' && letter <= 'Z') letter = letter - 'A' + 'a';
            std::string rest = a.substr(2);
            for (const varn::SwitchDecl* d = varn::FirstSwitchDecl(); d && !accepted; d = d->next) {
                if (d->letter != letter) continue;
                if (d->kind == varn::kSwitchSetting) {
                    if (rest.empty()) accepted = varn::DefineSetting(layer, d->setting);
                } else if (d->kind == varn::kSwitchValue) {
                    std::string value = rest;
                    if (!value.empty() && (value[0] == ':' || value[0] == '=')) value.erase(0, 1);
                    bool consumed = false;
                    if (value.empty() && i + 1 < args.size()) {
                        value = args[i + 1];
                        consumed = true;
                    }
                    if (letter == 'c')
                        accepted = layer->SetString(nullptr, "ConfigFile", nullptr, value.c_str());
                    else if (letter == 'i')
                        accepted = layer->SetString(nullptr, "TabSize", nullptr, value.c_str());
                    else if (letter == 'd')
                        accepted = varn::DefineSetting(layer, value.c_str());
                    else
                        return false;
                    if (consumed) ++i;
                } else {
                    return false;
                }
            }
        }
        if (!accepted && files->size() + 1 < capacity) files->push_back(a);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    Input in(data, size);
    uint8_t mode = in.U8();
    size_t capacity = mode & 0x40 ? in.U8() % 8 : varn::kMaxFileArguments;
    size_t helpSize = in.U16() % 1200;
    std::string text = in.Rest();
    if (text.size() > varn::kCommandLineSize - 1) text.resize(varn::kCommandLineSize - 1);
    text.resize(std::strlen(text.c_str()));
    if (varn_fuzz::Tracing()) std::fprintf(stderr, "line %s\n", varn_fuzz::Quote(text).c_str());

    std::vector<std::string> args = Split(text, true);
    FUZZ_CHECK(args == ModelSplit(text));

    // Joined again, the arguments split the same way (when the text holds them all).
    std::vector<const char*> ptrs{varn::modulePath};
    for (const std::string& a : args)
        ptrs.push_back(a.c_str());
    char joined[varn::kCommandLineSize];
    // When they do not all fit, the text holds the first ones whole and nothing of the rest.
    std::vector<const char*> shortPtrs(ptrs.begin(),
                                       ptrs.begin() + std::min<size_t>(ptrs.size(), 4));
    char small[24];
    bool whole = varn::JoinArguments(int(shortPtrs.size()), shortPtrs.data(), small, sizeof small);
    std::vector<std::string> prefix = Split(small, false);
    FUZZ_CHECK(prefix.size() <= shortPtrs.size() - 1);
    FUZZ_CHECK(whole == (prefix.size() == shortPtrs.size() - 1));
    for (size_t i = 0; i < prefix.size(); ++i)
        FUZZ_CHECK(prefix[i] == args[i]);
    if (varn::JoinArguments(int(ptrs.size()), ptrs.data(), joined, sizeof joined))
        FUZZ_CHECK(Split(joined, false) == args);
    FUZZ_CHECK(std::strlen(joined) < sizeof joined);

    // The switch parser. A configuration file named by the line is opened, so only names in
    // the scratch folder are let through.
    varn::CONFIG_FILE* model = varn::CreateMemoryConfig();
    FUZZ_CHECK(model != nullptr);
    std::vector<std::string> modelFiles;
    bool known = ModelSwitches(args, model, &modelFiles, capacity);
    char configName[1000] = "";
    bool namesFile =
        model->GetString(nullptr, "ConfigFile", nullptr, configName, sizeof configName);
    bool safeName =
        !namesFile || (!std::strchr(configName, '/') && std::strcmp(configName, "..") != 0);
    if (known && safeName) {
        std::vector<const char*> argv{varn::modulePath};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        std::vector<const char*> fileList(capacity + 1, reinterpret_cast<const char*>(1));
        size_t fileCount = 12345;
        varn::CONFIG_SWITCH* config =
            varn::CreateConfigSwitch(int(argv.size()), argv.data(),
                                     varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                     capacity ? fileList.data() : nullptr, capacity, &fileCount);
        FUZZ_CHECK(config != nullptr);
        if (varn_fuzz::Tracing()) {
            for (size_t i = 0; i < fileCount && i < capacity; ++i)
                std::fprintf(stderr, "file %s\n", varn_fuzz::Quote(fileList[i]).c_str());
            for (const std::string& f : modelFiles)
                std::fprintf(stderr, "model file %s\n", varn_fuzz::Quote(f).c_str());
            for (const std::string& f : Dump(config->GetSwitchLayer()))
                std::fprintf(stderr, "layer %s\n", varn_fuzz::Quote(f).c_str());
            for (const std::string& f : Dump(model))
                std::fprintf(stderr, "model %s\n", varn_fuzz::Quote(f).c_str());
        }
        if (capacity == 0) {
            FUZZ_CHECK(fileCount == 0);
        } else {
            FUZZ_CHECK(fileCount == modelFiles.size() && fileList[fileCount] == nullptr);
            for (size_t i = 0; i < fileCount; ++i)
                FUZZ_CHECK(fileList[i] == modelFiles[i]);
        }
        FUZZ_CHECK(config->GetSwitchLayer() != nullptr);
        FUZZ_CHECK(Dump(config->GetSwitchLayer()) == Dump(model));

        // The help listing stays inside its buffer and is always terminated.
        char* help = static_cast<char*>(std::malloc(helpSize ? helpSize : 1));
        if (helpSize) help[0] = 0;
        varn::PrintSwitchHelp(config, varn::modulePath, varn::kCommandSyntax, help, helpSize);
        if (helpSize) {
            FUZZ_CHECK(std::memchr(help, 0, helpSize) != nullptr);
            if (helpSize >= 1000) FUZZ_CHECK(std::strstr(help, "valid switches:\n") != nullptr);
        }
        std::free(help);
        config->Release();
    }
    model->Release();
    return 0;
}
