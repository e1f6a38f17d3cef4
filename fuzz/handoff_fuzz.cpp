// Fuzz target for the hand-off record a later start sends to the master: the parser on
// arbitrary bytes (whatever it accepts is exactly a record BuildHandOffRecord makes from the
// parsed texts, of the size its header tells; whatever it refuses leaves nothing behind), and
// building from arbitrary texts up to past the limits (built exactly when both texts fit whole
// and the folder is empty or absolute, and parsed back to the same texts).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "process/instances.h"

using varn_fuzz::Input;

namespace {

void CheckParse(const uint8_t* data, size_t size) {
    auto* parsed = new (std::nothrow) varn::HandOff;
    if (!parsed) return;
    std::memset(parsed, 0x5A, sizeof *parsed);
    bool ok = varn::ParseHandOffRecord(data, size, parsed);
    if (!ok) {
        for (size_t i = 0; i < sizeof *parsed; ++i)
            FUZZ_CHECK(reinterpret_cast<const uint8_t*>(parsed)[i] == 0);
        delete parsed;
        return;
    }
    size_t folderLength = strnlen(parsed->folder, sizeof parsed->folder);
    size_t lineLength = strnlen(parsed->commandLine, sizeof parsed->commandLine);
    FUZZ_CHECK(folderLength < sizeof parsed->folder && lineLength < sizeof parsed->commandLine);
    FUZZ_CHECK(folderLength == 0 || parsed->folder[0] == '/');
    FUZZ_CHECK(size == varn::HandOffRecordSize(parsed->folder, parsed->commandLine));
    bool more = true;
    FUZZ_CHECK(varn::HandOffRecordLength(data, size, &more) == size && !more);
    std::vector<uint8_t> again(size);
    FUZZ_CHECK(varn::BuildHandOffRecord(parsed->folder, parsed->commandLine, again.data(),
                                        again.size()) == size);
    FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);
    delete parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckParse(data, size);
    if (size == 0) return 0;

    // A built record, then the same with the input's bytes written over part of it: the
    // mutations that keep the size reach every field check.
    Input in(data, size);
    uint8_t mode = in.U8();
    // Lengths up to a little past the limits (the longest cases by repeating a byte).
    size_t folderWant = in.U16() % (varn::kHandOffFolderLimit + 8);
    size_t lineWant = (size_t(in.U16()) << 1) % (varn::kHandOffCommandLineLimit + 8);
    std::string folder = in.Bytes(folderWant % 512);
    std::string line = in.Bytes(lineWant % 1024);
    if (mode & 2) folder.resize(folderWant, 'f');
    if (mode & 4) line.resize(lineWant, 'c');
    if (mode & 1) folder = std::string("/") + folder;
    folder.resize(strnlen(folder.c_str(), folder.size()));
    line.resize(strnlen(line.c_str(), line.size()));
    size_t need = varn::HandOffRecordSize(folder.c_str(), line.c_str());
    std::vector<uint8_t> record(need ? need : 1);
    size_t built =
        varn::BuildHandOffRecord(folder.c_str(), line.c_str(), record.data(), record.size());
    bool fits = folder.size() < varn::kHandOffFolderLimit &&
                line.size() < varn::kHandOffCommandLineLimit &&
                (folder.empty() || folder[0] == '/');
    FUZZ_CHECK((built != 0) == fits);
    if (!built) return 0;
    FUZZ_CHECK(built == record.size());
    auto* parsed = new (std::nothrow) varn::HandOff;
    if (!parsed) return 0;
    FUZZ_CHECK(varn::ParseHandOffRecord(record.data(), record.size(), parsed));
    FUZZ_CHECK(folder == parsed->folder && line == parsed->commandLine);
    delete parsed;

    std::string patch = in.Rest();
    if (!patch.empty()) {
        size_t at = (size_t(mode) * 37 + patch.size()) % record.size();
        size_t n = std::min(patch.size(), record.size() - at);
        std::memcpy(record.data() + at, patch.data(), n);
        CheckParse(record.data(), record.size());
    }
    return 0;
}
