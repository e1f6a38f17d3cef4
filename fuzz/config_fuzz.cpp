// Fuzz target for configuration text: arbitrary bytes are loaded as a configuration file, then
// a decoded sequence of reads, writes and deletes runs against it. After every change the file
// is saved and loaded again: what is on disk must read back like the object in memory, a
// change may only touch the one line it addresses (plus the lines it adds), and a clean value
// written must read back unchanged.
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "fuzz_input.h"

using varn_fuzz::Input;

namespace {

std::string g_path; // the one scratch file of this process

void RemoveScratch() {
    if (g_path.empty()) return;
    unlink(g_path.c_str());
    rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
}

const std::string& ScratchPath() {
    if (g_path.empty()) {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/varn-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) abort();
        g_path = tmpl + "/fuzz.cfg";
        atexit(RemoveScratch);
    }
    return g_path;
}

bool ReadFile(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Compares two texts line by line: the old lines between the longest common head and tail
// were removed, the new ones there were inserted. A text that did not end with a line end
// may first have got CR LF appended (the writer does that before adding a line after it).
void LineChange(const std::string& before, const std::string& after, size_t* removed,
                std::vector<std::string>* inserted) {
    std::string old = before;
    if (!old.empty() && old.back() != '\n' && after.compare(0, old.size() + 2, old + "\r\n") == 0)
        old += "\r\n";
    std::vector<std::string> a = Lines(old), b = Lines(after);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    *removed = a.size() - head - tail;
    inserted->assign(b.begin() + long(head), b.end() - long(tail));
}

size_t CountLf(const std::string& s) {
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

bool IsBlank(char c) {
    return c == 9 || c == 10 || c == 11 || c == 13 || c == 32;
}

std::string TrimKey(const std::string& key) {
    size_t b = 0, e = key.size();
    while (b < e && IsBlank(key[b]))
        ++b;
    while (e > b && IsBlank(key[e - 1]))
        --e;
    return key.substr(b, e - b);
}

// A key that the text format can hold as it is: after trimming it is not empty, it holds no
// '=' and no line feed, and it does not start like a comment or a header.
bool CleanKey(const std::string& key) {
    std::string k = TrimKey(key);
    return !k.empty() && k.find('=') == std::string::npos && k.find('\n') == std::string::npos &&
           k[0] != '#' && k[0] != ';' && k[0] != '[';
}

bool CleanSection(const std::string& s) {
    return s.find(']') == std::string::npos && s.find('\n') == std::string::npos;
}

std::vector<std::string> Names(varn::CONFIG_ITERATOR* it) {
    std::vector<std::string> names;
    if (!it) return names;
    std::vector<char> buf(40000);
    while (it->Next(buf.data(), buf.size()))
        names.emplace_back(buf.data());
    it->Release();
    return names;
}

std::string Get(varn::CONFIG_FILE* file, const std::string& section, const std::string& key,
                const char* filter, bool* found) {
    std::vector<char> buf(40000);
    *found = file->GetString(section.c_str(), key.c_str(), filter, buf.data(), buf.size());
    return *found ? std::string(buf.data()) : std::string();
}

// Names offered to the decoder: a few fixed ones and every section and key of the text.
struct NamePool {
    std::vector<std::string> sections{"", "Sec", "tabs", "Window.1", "FileTypes"};
    std::vector<std::string> keys{"k", "TabSize", "Title", "a b", " pad "};
};

std::string Decode(Input& in, const std::vector<std::string>& pool) {
    uint8_t b = in.U8();
    std::string s;
    if (b & 0x80) {
        s = in.Bytes(b & 0x3f);
    } else {
        s = pool[b % pool.size()];
    }
    s.resize(strlen(s.c_str()));
    return s;
}

int64_t Converted(int32_t code, int64_t n) {
    switch (code) {
    case 1:
        return n != 0;
    case 8:
        return int64_t(uint8_t(n));
    case 16:
        return int64_t(uint16_t(n));
    case 32:
        return int64_t(uint32_t(n));
    case -8:
        return int8_t(n);
    case -16:
        return int16_t(n);
    case -32:
        return int32_t(n);
    default:
        return n;
    }
}

const int32_t kCodes[] = {1, 8, 16, 32, 64, -8, -16, -32, -64, 0, 7, -1};

// The saved file, loaded again, must answer every listing and the given lookup like the object.
void CompareWithDisk(varn::CONFIG_FILE* file, const std::string& section, const std::string& key,
                     const char* filter) {
    varn::CONFIG_FILE* disk = varn::OpenConfigFileReadOnly(ScratchPath().c_str());
    FUZZ_CHECK(disk != nullptr);
    std::vector<std::string> sections = Names(file->CreateSectionIterator());
    FUZZ_CHECK(sections == Names(disk->CreateSectionIterator()));
    if (sections.size() > 10) sections.resize(10);
    sections.push_back("");
    sections.push_back(section);
    for (const std::string& s : sections)
        FUZZ_CHECK(Names(file->CreateKeyIterator(s.c_str())) ==
                   Names(disk->CreateKeyIterator(s.c_str())));
    bool f1 = false, f2 = false;
    std::string v1 = Get(file, section, key, filter, &f1);
    std::string v2 = Get(disk, section, key, filter, &f2);
    FUZZ_CHECK(f1 == f2 && v1 == v2);
    disk->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::string& path = ScratchPath();
    std::string text = in.Bytes(in.U16() % 2048);
    unlink(path.c_str());
    if (!WriteFile(path, text)) abort();
    if (varn_fuzz::Tracing()) fprintf(stderr, "text %s\n", varn_fuzz::Quote(text).c_str());
    varn::CONFIG_FILE* file = varn::OpenConfigFile(path.c_str());
    FUZZ_CHECK(file != nullptr);

    NamePool pool;
    for (const std::string& s : Names(file->CreateSectionIterator())) {
        pool.sections.push_back(s);
        for (const std::string& k : Names(file->CreateKeyIterator(s.c_str())))
            pool.keys.push_back(k);
    }
    for (const std::string& k : Names(file->CreateKeyIterator("")))
        pool.keys.push_back(k);

    std::string disk = text;
    for (int step = 0; step < 24 && !in.Empty(); ++step) {
        uint8_t op = in.U8() % 6;
        std::string section = Decode(in, pool.sections);
        std::string key = Decode(in, pool.keys);
        std::string filterText;
        const char* filter = nullptr;
        if (in.U8() & 1) {
            filterText = in.Text(8);
            filterText.resize(strlen(filterText.c_str()));
            filter = filterText.c_str();
        }
        bool changed = false, result = false;
        std::string value;
        size_t lineFeeds = CountLf(section) + CountLf(key);
        int32_t code = 0;
        int64_t number = 0;
        switch (op) {
        case 0: { // read
            bool found;
            Get(file, section, key, filter, &found);
            char one[1] = {'x'};
            bool tiny = file->GetString(section.c_str(), key.c_str(), filter, one, 1);
            FUZZ_CHECK(tiny == found && (!tiny || one[0] == 0));
            break;
        }
        case 1:   // write a text
        case 2: { // write none (the bare key)
            value = op == 1 ? in.Text(64) : std::string();
            value.resize(strlen(value.c_str()));
            lineFeeds += CountLf(value);
            result = file->SetString(section.c_str(), key.c_str(), filter,
                                     op == 1 ? value.c_str() : nullptr);
            changed = true;
            break;
        }
        case 3:
            result = file->DeleteValue(section.c_str(), key.c_str(), filter);
            changed = true;
            break;
        case 4: {
            code = kCodes[in.U8() % (sizeof kCodes / sizeof kCodes[0])];
            number = int64_t(in.U64());
            result = file->SetNumber(section.c_str(), key.c_str(), code, number);
            changed = true;
            break;
        }
        case 5: {
            code = kCodes[in.U8() % (sizeof kCodes / sizeof kCodes[0])];
            int64_t out = 0;
            bool r = file->GetNumber(section.c_str(), key.c_str(), code, &out);
            bool valid = code == 1 || code == 8 || code == 16 || code == 32 || code == 64 ||
                         code == -8 || code == -16 || code == -32 || code == -64;
            if (!valid) FUZZ_CHECK(!r);
            if (r && code == 1) FUZZ_CHECK((out & 0xff) <= 1);
            break;
        }
        }
        if (varn_fuzz::Tracing())
            fprintf(stderr,
                    "op %d section %s key %s filter %s value %s code %d number %lld -> %d\n", op,
                    varn_fuzz::Quote(section).c_str(), varn_fuzz::Quote(key).c_str(),
                    filter ? varn_fuzz::Quote(filterText).c_str() : "none",
                    varn_fuzz::Quote(value).c_str(), code, (long long)number, result);
        if (!changed) continue;

        FUZZ_CHECK(file->Save());
        std::string now;
        FUZZ_CHECK(ReadFile(path, &now));
        size_t removed = 0;
        std::vector<std::string> inserted;
        LineChange(disk, now, &removed, &inserted);
        if (!result) {
            FUZZ_CHECK(now == disk);
        } else if (op == 3) {
            FUZZ_CHECK(removed == 1 && inserted.empty());
        } else {
            FUZZ_CHECK(removed <= 1);
            FUZZ_CHECK(inserted.size() <= 3 + lineFeeds);
            for (const std::string& line : inserted)
                FUZZ_CHECK(line.back() == '\n');
        }
        if (varn_fuzz::Tracing()) fprintf(stderr, "saved %s\n", varn_fuzz::Quote(now).c_str());
        disk = now;
        CompareWithDisk(file, section, TrimKey(key), filter);

        // A clean name written without a filter reads back as written.
        if (result && (op == 1 || op == 2 || op == 4) && !filter && CleanKey(key) &&
            CleanSection(section)) {
            if (op == 4) {
                int64_t out = 0;
                FUZZ_CHECK(file->GetNumber(section.c_str(), TrimKey(key).c_str(), -64, &out));
                FUZZ_CHECK(out == Converted(code, number));
            } else {
                bool found = false;
                std::string back = Get(file, section, TrimKey(key), nullptr, &found);
                FUZZ_CHECK(found && back == value);
            }
        }
    }
    file->Release();
    return 0;
}
