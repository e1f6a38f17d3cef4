// Fuzz target for the hand-off record a later start sends to the master: the parser on
// arbitrary bytes (whatever it accepts is exactly a record BuildHandOffRecord makes from the
// parsed texts; whatever it refuses leaves nothing behind), and building from arbitrary texts
// (built exactly when both texts fit whole and the folder is empty or absolute, and parsed back
// to the same texts).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "process/instances.h"

using varn_fuzz::Input;

namespace {

void CheckParse(const uint8_t* data, size_t size) {
    varn::HandOff parsed;
    std::memset(&parsed, 0x5A, sizeof parsed);
    bool ok = varn::ParseHandOffRecord(data, size, &parsed);
    if (!ok) {
        const varn::HandOff zero{};
        FUZZ_CHECK(std::memcmp(&parsed, &zero, sizeof zero) == 0);
        return;
    }
    FUZZ_CHECK(size == varn::kHandOffRecordSize);
    size_t folderLength = strnlen(parsed.folder, sizeof parsed.folder);
    size_t lineLength = strnlen(parsed.commandLine, sizeof parsed.commandLine);
    FUZZ_CHECK(folderLength < sizeof parsed.folder && lineLength < sizeof parsed.commandLine);
    FUZZ_CHECK(folderLength == 0 || parsed.folder[0] == '/');
    std::vector<uint8_t> again(varn::kHandOffRecordSize);
    FUZZ_CHECK(varn::BuildHandOffRecord(parsed.folder, parsed.commandLine, again.data()));
    FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckParse(data, size);
    if (size == 0) return 0;

    // A built record, then the same with the input's bytes written over part of it: the
    // mutations that keep the size reach every field check.
    Input in(data, size);
    uint8_t mode = in.U8();
    std::string folder = in.Bytes(in.U16() % (varn::kHandOffFolderSize + 8));
    std::string line = in.Bytes(in.U16() % (varn::kHandOffCommandLineSize + 8));
    if (mode & 1) folder = std::string("/") + folder;
    folder.resize(strnlen(folder.c_str(), folder.size()));
    line.resize(strnlen(line.c_str(), line.size()));
    std::vector<uint8_t> record(varn::kHandOffRecordSize);
    bool built = varn::BuildHandOffRecord(folder.c_str(), line.c_str(), record.data());
    bool fits = folder.size() < varn::kHandOffFolderSize &&
                line.size() < varn::kHandOffCommandLineSize && (folder.empty() || folder[0] == '/');
    FUZZ_CHECK(built == fits);
    if (!built) return 0;
    varn::HandOff parsed;
    FUZZ_CHECK(varn::ParseHandOffRecord(record.data(), record.size(), &parsed));
    FUZZ_CHECK(folder == parsed.folder && line == parsed.commandLine);

    std::string patch = in.Rest();
    if (!patch.empty()) {
        size_t at = (size_t(mode) * 37 + patch.size()) % record.size();
        size_t n = std::min(patch.size(), record.size() - at);
        std::memcpy(record.data() + at, patch.data(), n);
        CheckParse(record.data(), record.size());
    }
    return 0;
}
