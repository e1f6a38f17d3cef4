// Configuration files: the text format, the one scan behind every lookup (FindEntry), the
// in-place write and delete, Save/Reload against the file on disk, sections, section stacks,
// iterators, DefineSetting, and the value text helpers ParseValue/FormatValue/Crc32.
#include "config/config.h"

#include "base/blockstore.h"
#include "base/ref.h"
#include "files/files.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varn {

namespace {

// Holds a configuration file as one block of raw text and answers lookups by scanning it, so
// comments, order and unrelated lines survive an edit. A read goes from FindEntry's offsets to a
// copy or to ParseValue. A write reloads, reserves room, scans again, replaces or inserts one line
// and marks the text modified; Save, which the last Release also calls, brings it to disk. Offsets
// in a FindResult hold just until the text next changes. Sections forward to a file under a fixed
// name, and section stacks ask three layers in turn. Objects start with one reference that belongs
// to their creator.
bool EqualNoCase(const char* a, const char* b, uint64_t n) {
    for (uint64_t i = 0; i < n; i++)
        if (LowerAscii(static_cast<unsigned char>(a[i])) !=
            LowerAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool HasByte(const char* text, uint64_t length, char byte) {
    return std::memchr(text, byte, length) != nullptr;
}

// Copies bytes (no terminator: the configuration text holds none) and moves *out past them.
void PutBytes(char** out, const char* bytes, uint64_t length) {
    std::memcpy(*out, bytes, length);
    *out += length;
}

bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Expects a character that passed IsHexDigit. Digits sort below the letters in ASCII, so the first
// test separates the two groups; 'F' becomes 'f' - 'a' + 10 = 15.
uint32_t HexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    return LowerAscii(c) - 'a' + 10;
}

// Reads a whole file of `size` bytes from an open handle at offset 0.
bool ReadAll(uint32_t handle, char* buffer, uint64_t size) {
    if (!SeekFileTo(handle, 0)) return false;
    uint64_t done = 0;
    // A read may deliver fewer bytes than asked, so the loop goes on from where the last one
    // ended. A read of 0 bytes before size is reached counts as failure, which also keeps the loop
    // from spinning on a file that shrank.
    while (done < size) {
        uint64_t got = 0;
        if (!FileRead(handle, buffer + done, size - done, &got) || got == 0) return false;
        done += got;
    }
    return true;
}

// The counterpart of ReadAll: writes from offset 0 and continues after partial writes. It does not
// shorten the file, so a caller that writes less than the old size has to truncate afterwards.
bool WriteAll(uint32_t handle, const char* buffer, uint64_t size) {
    if (!SeekFileTo(handle, 0)) return false;
    uint64_t done = 0;
    while (done < size) {
        uint64_t put = 0;
        if (!FileWrite(handle, buffer + done, size - done, &put) || put == 0) return false;
        done += put;
    }
    return true;
}

// The copy comes from malloc and its owner must release it with std::free. The result is null when
// memory runs out; text itself must not be null.
char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// A growable list of zero-terminated names, built by FindEntry for the iterators.
struct NameList {
    // The names lie back to back, each with its zero, and length counts those zeros: "a" and "bc"
    // give a length of 5. The list has no destructor; MakeIterator takes over the block or, after
    // a failure, finds it already freed.
    char* data = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;
    bool failed = false;

    void Append(const char* name, uint64_t n) {
        // After one failed allocation the list stays failed and empty. Otherwise later names could
        // still be added and the iterator would present a list with a gap as complete.
        if (failed) return;
        if (length + n + 1 > capacity) {
            // The extra 401 bytes let many short names be added before the next realloc.
            uint64_t want = length + n + 1 + 401;
            char* grown = static_cast<char*>(std::realloc(data, want));
            if (!grown) {
                std::free(data);
                data = nullptr;
                length = capacity = 0;
                failed = true;
                return;
            }
            data = grown;
            capacity = want;
        }
        std::memcpy(data + length, name, n);
        data[length + n] = 0;
        length += n + 1;
    }
};

// Byte offsets into the scanned text. lineStart to lineEnd covers the whole line with its line
// end, so removing that range removes the line; valueStart to valueEnd excludes outer blanks and
// one pair of quotes. For "k = 5\n" the line is 0 to 6 and the value 4 to 5. sectionEnd means
// something only while sectionEndSet is true.
struct FindResult {
    bool found = false;
    uint64_t lineStart = 0, lineEnd = 0;
    uint64_t valueStart = 0, valueEnd = 0;
    bool sectionEndSet = false;
    uint64_t sectionEnd = 0;
};

// The one scan behind every operation. section none lists the section headers, key none
// lists the keys of the section; otherwise looks for the first line of the section whose key
// matches and whose text from '=' on contains the filter.
void FindEntry(const char* text, uint64_t textLength, const char* section, const char* key,
               uint64_t keyLength, const char* filter, FindResult* r, NameList* list) {
    const uint64_t sectionLength = section ? std::strlen(section) : 0;
    const uint64_t filterLength = filter ? std::strlen(filter) : 0;
    // The nameless section, asked for with "", is the text before the first header, so the scan
    // starts inside it.
    bool inside = section && sectionLength == 0;
    *r = FindResult();
    uint64_t pos = 0;
    // A match alone does not stop the scan; it runs on until the end of the section is known too.
    // When listing, found stays false and the whole text is visited.
    while (pos < textLength && !(r->found && r->sectionEndSet)) {
        const uint64_t lineStart = pos;
        const void* lf = std::memchr(text + pos, '\n', textLength - pos);
        const uint64_t lineEnd =
            lf ? static_cast<uint64_t>(static_cast<const char*>(lf) - text) + 1 : textLength;
        // Moved on before the line is examined, so each continue below goes to the next line
        // instead of looping on this one.
        pos = lineEnd;
        uint64_t s = lineStart, e = lineEnd;
        while (s < e && IsSpaceChar(static_cast<unsigned char>(text[s])))
            s++;
        while (e > s && IsSpaceChar(static_cast<unsigned char>(text[e - 1])))
            e--;
        if (s == e) continue;
        const char first = text[s];
        if (first == '#' || first == ';') continue;
        if (first == '[') {
            // A header without ']' is listed with the rest of its line as name. In a lookup it
            // matches no section but still closes the one before it.
            const void* close = std::memchr(text + s + 1, ']', e - s - 1);
            const uint64_t nameEnd =
                close ? static_cast<uint64_t>(static_cast<const char*>(close) - text) : e;
            const uint64_t nameLength = nameEnd - (s + 1);
            if (!section) {
                if (list) list->Append(text + s + 1, nameLength);
                continue;
            }
            // Section names are compared without regard to case but with their blanks, so "[ a]"
            // is not section "a".
            if (close && nameLength == sectionLength &&
                EqualNoCase(text + s + 1, section, sectionLength)) {
                inside = true;
            } else {
                // Keeps the first end it meets. A later header of the same name opens the section
                // again, so keys in a repeated block are still found.
                if (inside && !r->sectionEndSet) {
                    r->sectionEnd = lineStart;
                    r->sectionEndSet = true;
                }
                inside = false;
            }
            continue;
        }
        // With a match in hand, the remaining lines matter just for the header that ends the
        // section, so the first match wins over later duplicates.
        if (!inside || r->found) continue;
        const void* eqp = std::memchr(text + s, '=', e - s);
        const uint64_t eq = eqp ? static_cast<uint64_t>(static_cast<const char*>(eqp) - text) : e;
        uint64_t keyEnd = eq;
        while (keyEnd > s && IsSpaceChar(static_cast<unsigned char>(text[keyEnd - 1])))
            keyEnd--;
        if (keyEnd == s) continue; // an empty key: the line is ignored
        if (!key) {
            if (list) list->Append(text + s, keyEnd - s);
            continue;
        }
        if (keyEnd - s != keyLength || !EqualNoCase(text + s, key, keyLength)) continue;
        // The filter tells apart lines that share a key: with "open=a.txt" and "open=b.txt", the
        // filter "b.txt" selects the second. The comparison starts at the '=' itself, so a filter
        // such as "=b" ties the match to the start of a value written directly after it. A line
        // without '=' never passes a non-empty filter.
        if (filterLength > 0) {
            bool hit = false;
            for (uint64_t p = eq; p + filterLength <= e && !hit; p++)
                hit = EqualNoCase(text + p, filter, filterLength);
            if (!hit) continue;
        }
        r->found = true;
        r->lineStart = lineStart;
        r->lineEnd = lineEnd;
        // A key without '=' counts as found with an empty value, which is also the form in which
        // PutLine stores an empty value.
        uint64_t vs = eqp ? eq + 1 : e;
        while (vs < e && IsSpaceChar(static_cast<unsigned char>(text[vs])))
            vs++;
        uint64_t ve = e;
        // Strips exactly one pair of quotes, the reverse of what PutLine adds, so blanks inside
        // the quotes survive. The length test keeps a lone quote as the value instead of using it
        // as both ends.
        if (ve - vs >= 2 && text[vs] == '"' && text[ve - 1] == '"') {
            vs++;
            ve--;
        }
        r->valueStart = vs;
        r->valueEnd = ve;
    }
    // When the text runs out inside the section, the section ends with the text. For an empty text
    // and the nameless section that is offset 0, which gives Write a place for the first line.
    if (inside) {
        r->sectionEnd = textLength;
        r->sectionEndSet = true;
    }
}

// The size of a code is the width in bits and a negative sign marks a signed type; 1 stands for a
// truth value stored in one byte.
bool ValidTypeCode(int32_t code) {
    switch (code) {
    case 1:
    case 8:
    case 16:
    case 32:
    case 64:
    case -8:
    case -16:
    case -32:
    case -64:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Iterators

class _CONFIG_ITERATOR final : public CONFIG_ITERATOR { // NOLINT(bugprone-reserved-identifier)
  public:
    // Takes ownership of names, a malloc block that the destructor frees. names may be null when
    // length is 0, since Next then returns before it touches the block.
    _CONFIG_ITERATOR(char* names, uint64_t length) : names_(names), length_(length) {}
    // The counters in this code are plain integers, so Retain and Release on one object must not
    // run in two threads at once.
    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Rewind() override { cursor_ = 0; }
    bool Next(char* buffer, size_t bufferSize) override {
        if (cursor_ >= length_) return false;
        const char* name = names_ + cursor_;
        // The bound keeps the length search inside the block. A name too long for the caller's
        // buffer is cut and terminated, yet the cursor moves past the full name, so the next call
        // starts at the next name and not at the cut-off rest.
        uint64_t n = strnlen(name, length_ - cursor_);
        if (buffer && bufferSize > 0) {
            uint64_t copy = n < bufferSize - 1 ? n : bufferSize - 1;
            std::memcpy(buffer, name, copy);
            buffer[copy] = 0;
        }
        cursor_ += n + 1;
        return true;
    }

  private:
    ~_CONFIG_ITERATOR() { std::free(names_); }
    uint32_t refs_ = 1;
    char* names_;
    uint64_t length_;
    uint64_t cursor_ = 0;
};

// Answers an iterator over a finished name list (taking the list), or none when building the
// list failed.
CONFIG_ITERATOR* MakeIterator(NameList* list) {
    // A failed list has already freed its block, so there is nothing to release here. A list
    // without names is no failure and gives an iterator whose first Next answers false.
    if (list->failed) return nullptr;
    char* names = list->data;
    if (names && list->length < list->capacity) {
        // Trim to the exact length; a failed shrink keeps the larger block.
        char* exact = static_cast<char*>(std::realloc(names, list->length ? list->length : 1));
        if (exact) names = exact;
    }
    // On success the iterator owns the block. If it cannot be created the block is freed here, so
    // in both cases the list must forget its pointer.
    auto* it = new (std::nothrow) _CONFIG_ITERATOR(names, list->length);
    if (!it) std::free(names);
    list->data = nullptr;
    return it;
}

// Runs through up to three iterators one after the other, skipping empty places. Names are not
// merged: a key present in two layers is returned twice.
class CONFIG_ITERATORSTACK final : public CONFIG_ITERATOR {
  public:
    CONFIG_ITERATORSTACK(CONFIG_ITERATOR* a, CONFIG_ITERATOR* b, CONFIG_ITERATOR* c)
        : layers_{Ref<CONFIG_ITERATOR>::Share(a), Ref<CONFIG_ITERATOR>::Share(b),
                  Ref<CONFIG_ITERATOR>::Share(c)} {}
    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Rewind() override {
        // Layers after current_ have not been advanced through this stack, so rewinding up to
        // current_ is enough. The upper bound is needed because current_ is 3 once all layers are
        // used up.
        for (int i = 0; i <= current_ && i < 3; i++)
            if (layers_[i]) layers_[i]->Rewind();
        current_ = 0;
    }
    bool Next(char* buffer, size_t bufferSize) override {
        // current_ stays on the layer that delivered a name and moves on when that layer has no
        // more, so finished layers are not asked again before a Rewind.
        for (; current_ < 3; current_++)
            if (layers_[current_] && layers_[current_]->Next(buffer, bufferSize)) return true;
        return false;
    }

  private:
    ~CONFIG_ITERATORSTACK() = default;
    uint32_t refs_ = 1;
    Ref<CONFIG_ITERATOR> layers_[3];
    int current_ = 0;
};

// ---------------------------------------------------------------------------------------
// Files

class _CONFIG_FILE final : public CONFIG_FILE { // NOLINT(bugprone-reserved-identifier)
  public:
    void Retain() override { refs_++; }
    void Release() override;
    void Reload() override;
    bool Save() override;
    const char* GetFileName() override { return fileName_; }
    bool GetString(const char* section, const char* key, const char* valueFilter, char* buffer,
                   size_t bufferSize) override;
    bool SetString(const char* section, const char* key, const char* valueFilter,
                   const char* value) override {
        // A null value is stored as an empty one; the entry remains, as a line that holds just the
        // key. DeleteValue is the way to remove a line.
        return Write(section, key, valueFilter, value ? value : "", false, 0, 0);
    }
    bool DeleteValue(const char* section, const char* key, const char* valueFilter) override;
    bool GetNumber(const char* section, const char* key, int32_t typeCode, void* out) override;
    bool SetNumber(const char* section, const char* key, int32_t typeCode, int64_t number) override;
    CONFIG_ITERATOR* CreateSectionIterator() override;
    CONFIG_ITERATOR* CreateKeyIterator(const char* section) override;
    bool Reserved() override { return false; }

    // Loads the file at path; false when it cannot be opened, is too large or cannot be read.
    bool Load(const char* path, bool readOnly);
    bool InitEmpty(const char* path);

  private:
    ~_CONFIG_FILE() {
        std::free(fileName_);
        std::free(text_);
    }
    bool Write(const char* section, const char* key, const char* filter, const char* value,
               bool isNumber, int64_t number, uint32_t numberFlags);
    bool Reserve(uint64_t needed);
    // Must run after Reload and before the text is touched. While changes are pending it does
    // nothing, so length and checksum keep describing the text before the first unsaved change,
    // which Save compares against.
    void RecordSavedState() {
        if (!modified_) {
            savedLength_ = textLength_;
            savedCrc_ = Crc32(text_, textLength_);
        }
    }
    // Null for section or key is treated as "". This matters for key, because FindEntry takes a
    // null key as a request to list the names. An empty key matches no line.
    void Find(const char* section, const char* key, const char* filter, FindResult* r) {
        if (!key) key = "";
        FindEntry(text_, textLength_, section ? section : "", key, std::strlen(key), filter, r,
                  nullptr);
    }

    uint32_t refs_ = 1;
    char* fileName_ = nullptr;
    // The text has no terminating zero, so string functions that look for one must not be used on
    // text_. Bytes from textLength_ up to capacity_ are spare room.
    uint64_t textLength_ = 0;
    char* text_ = nullptr;
    uint64_t capacity_ = 0;
    bool readOnly_ = false;
    // True while the text holds changes not yet saved. In that state Reload leaves the text alone,
    // so pending changes are not replaced by what is on disk.
    bool modified_ = false;
    uint64_t savedLength_ = 0;
    uint32_t savedCrc_ = 0;
    // Size and modification time of the file when the text was last known to equal it; Reload
    // compares them with the file to decide whether to read again.
    uint64_t diskSize_ = 0;
    uint64_t diskTime_ = 0;
};

// After a failure the object may be partly filled and is fit just for Release. Nothing is marked
// modified at that point, so Release does not write to the file.
bool _CONFIG_FILE::Load(const char* path, bool readOnly) {
    readOnly_ = readOnly;
    fileName_ = CopyText(path);
    if (!fileName_) return false;
    uint32_t handle = readOnly ? FileOpenRead(path) : FileOpenReadWrite(path);
    if (!handle) return false;
    const uint64_t size = FileLength(handle);
    const uint64_t time = FileModifiedTime(handle);
    bool ok = size < kConfigSizeLimit;
    if (ok) {
        // A writable text gets 400 spare bytes so that small edits need no new block; a read-only
        // one never grows. The minimum of 1 matters because malloc(0) may return null, which would
        // look like a lack of memory.
        const uint64_t want = readOnly ? (size ? size : 1) : size + 400;
        text_ = static_cast<char*>(std::malloc(want));
        ok = text_ && ReadAll(handle, text_, size);
        if (ok) {
            capacity_ = want;
            textLength_ = size;
            diskSize_ = size;
            diskTime_ = time;
        }
    }
    FileClose(handle);
    return ok;
}

// Without a path this makes a text that lives in memory: fileName_ stays null, and therefore
// Reload does nothing and Save succeeds without writing. With a path the file is created at once,
// still empty.
bool _CONFIG_FILE::InitEmpty(const char* path) {
    capacity_ = 400;
    text_ = static_cast<char*>(std::malloc(capacity_));
    if (!text_) return false;
    if (!path) return true;
    fileName_ = CopyText(path);
    if (!fileName_) return false;
    uint32_t handle = FileCreateNew(path, nullptr);
    if (!handle) return false;
    diskSize_ = 0;
    diskTime_ = FileModifiedTime(handle);
    FileClose(handle);
    return true;
}

// The last reference saves pending changes before the object goes away. The result of that Save is
// dropped here, so a caller who needs to know about a failure must call Save first.
void _CONFIG_FILE::Release() {
    if (--refs_ != 0) return;
    Save();
    delete this;
}

// Reads the file again when its size or time differs from the recorded state. Any failure leaves
// the current text in place without a report. On success text_ points to a new block, so offsets
// found earlier are void; this is why Write and DeleteValue reload before they search.
void _CONFIG_FILE::Reload() {
    if (!fileName_ || readOnly_ || modified_) return;
    uint32_t handle = FileOpenRead(fileName_);
    if (!handle) return;
    const uint64_t size = FileLength(handle);
    const uint64_t time = FileModifiedTime(handle);
    if (size < kConfigSizeLimit && (size != diskSize_ || time != diskTime_)) {
        char* fresh = static_cast<char*>(std::malloc(size + 400));
        if (fresh && ReadAll(handle, fresh, size)) {
            std::free(text_);
            text_ = fresh;
            textLength_ = size;
            capacity_ = size + 400;
            // Recorded only after a complete read, so a failed read is retried next time.
            diskSize_ = size;
            diskTime_ = time;
        } else {
            std::free(fresh);
        }
    }
    FileClose(handle);
}

// Writes the text over the file in place (so links, owner and permissions stay). The file's
// old bytes are kept in memory first: when the write cannot be completed they are put back,
// so a failed save never leaves a damaged file behind.
bool _CONFIG_FILE::Save() {
    // A text without a file has nowhere to go; it counts as saved and the flag is cleared.
    if (!modified_ || !fileName_) {
        modified_ = false;
        return true;
    }
    // Changes that cancel out, such as a value set to something else and back again, leave the
    // same length and checksum. The file is then not written and keeps its modification time.
    if (textLength_ == savedLength_ && Crc32(text_, textLength_) == savedCrc_) {
        modified_ = false;
        return true;
    }
    uint32_t handle = FileOpenReadWrite(fileName_);
    if (!handle) handle = FileCreateNew(fileName_, nullptr);
    if (!handle) return false;
    // A file just created has size 0; one byte is still allocated so that a null pointer always
    // means lack of memory. If the old bytes cannot be read, ok becomes false before the file has
    // been changed.
    const uint64_t oldSize = FileLength(handle);
    char* old = static_cast<char*>(std::malloc(oldSize ? oldSize : 1));
    bool ok = old && ReadAll(handle, old, oldSize);
    bool touched = false;
    if (ok && oldSize <= textLength_) {
        // Reserve the final size first, so that running out of room shows before any byte of
        // the old text is overwritten.
        ok = FileTruncate(handle, textLength_);
        touched = true;
    }
    if (ok) {
        touched = true;
        ok = WriteAll(handle, text_, textLength_);
        // A shorter text leaves the tail of the old one behind, so it is cut off, but not before
        // the new text is completely written. With 100 old and 80 new bytes, the last 20 go here.
        if (ok && oldSize > textLength_) ok = FileTruncate(handle, textLength_);
    }
    // touched tells whether the file may have changed; without it there is nothing to put back.
    // The old bytes are written first and the size set after that, because the file may have grown
    // in the meantime. modified_ stays true, so a later Save tries again.
    if (!ok && touched && old) {
        WriteAll(handle, old, oldSize);
        FileTruncate(handle, oldSize);
    }
    std::free(old);
    FileClose(handle);
    if (!ok) return false;
    // Takes over the new size and time so that the next Reload does not read back what was just
    // written. If the size on disk is not the one written, the old record stays and Reload can
    // notice the difference.
    uint64_t size = 0, time = 0;
    if (GetFileInfo(fileName_, nullptr, 0, nullptr, &size, &time, nullptr, 0) &&
        size == textLength_) {
        diskSize_ = size;
        diskTime_ = time;
    }
    modified_ = false;
    return true;
}

// Searches the text in memory without reloading it; callers that want changes from disk call
// Reload first. A value longer than the buffer is cut and terminated and the answer is still true.
// Without a buffer the call just tests whether the entry exists.
bool _CONFIG_FILE::GetString(const char* section, const char* key, const char* valueFilter,
                             char* buffer, size_t bufferSize) {
    FindResult r;
    Find(section, key, valueFilter, &r);
    if (!r.found) return false;
    if (buffer && bufferSize > 0) {
        uint64_t n = r.valueEnd - r.valueStart;
        if (n > bufferSize - 1) n = bufferSize - 1;
        std::memcpy(buffer, text_ + r.valueStart, n);
        buffer[n] = 0;
    }
    return true;
}

bool _CONFIG_FILE::GetNumber(const char* section, const char* key, int32_t typeCode, void* out) {
    if (!ValidTypeCode(typeCode)) return false;
    FindResult r;
    Find(section, key, nullptr, &r);
    if (!r.found) return false;
    // Without out the call answers whether the entry exists. The type code has been checked by
    // then, so a bad code gives false even for an entry that is there.
    if (!out) return true;
    const uint64_t v =
        static_cast<uint64_t>(ParseValue(text_ + r.valueStart, r.valueEnd - r.valueStart, nullptr));
    // The narrower types keep the low bits: 300 read with code 8 gives 300 - 256 = 44. Code 1
    // tests the whole value instead, so 256 gives 1 and not 0. memcpy lets out point to storage of
    // any alignment; it must have room for the width of the code.
    switch (typeCode) {
    case 1: {
        uint8_t b = v != 0 ? 1 : 0;
        std::memcpy(out, &b, 1);
        break;
    }
    case 8:
    case -8: {
        uint8_t b = static_cast<uint8_t>(v);
        std::memcpy(out, &b, 1);
        break;
    }
    case 16:
    case -16: {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(out, &w, 2);
        break;
    }
    case 32:
    case -32: {
        uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(out, &w, 4);
        break;
    }
    default:
        std::memcpy(out, &v, 8);
        break;
    }
    return true;
}

// Brings the number into the range of its type before it is written: -1 with code 8 becomes 255,
// and 200 with code -8 becomes -56. The negative codes set ValueNegative, which makes FormatValue
// print a minus sign; without it -1 with code 64 is printed as 18446744073709551615.
bool _CONFIG_FILE::SetNumber(const char* section, const char* key, int32_t typeCode,
                             int64_t number) {
    uint32_t flags = 0;
    switch (typeCode) {
    case -8:
        number = static_cast<int8_t>(number); // NOLINT(bugprone-signed-char-misuse)
        flags = ValueNegative;
        break;
    case -16:
        number = static_cast<int16_t>(number);
        flags = ValueNegative;
        break;
    case -32:
        number = static_cast<int32_t>(number);
        flags = ValueNegative;
        break;
    case -64:
        flags = ValueNegative;
        break;
    case 1:
        number = number != 0 ? 1 : 0;
        break;
    case 8:
        number = static_cast<uint8_t>(number);
        break;
    case 16:
        number = static_cast<uint16_t>(number);
        break;
    case 32:
        number = static_cast<uint32_t>(number);
        break;
    default:
        break;
    }
    return Write(section, key, nullptr, nullptr, true, number, flags);
}

// Removes the first matching line together with its line end. The reload comes before the search
// because it may replace the text and so void the offsets.
bool _CONFIG_FILE::DeleteValue(const char* section, const char* key, const char* valueFilter) {
    Reload();
    if (readOnly_) return false;
    FindResult r;
    Find(section, key, valueFilter, &r);
    if (!r.found) return false;
    RecordSavedState();
    std::memmove(text_ + r.lineStart, text_ + r.lineEnd, textLength_ - r.lineEnd);
    textLength_ -= r.lineEnd - r.lineStart;
    modified_ = true;
    return true;
}

// Trims the key of white space and answers whether the key and the section name can be
// written so that they read back as they are: a key that is empty, holds '=' or a line feed,
// or starts like a comment or header cannot, nor a section name with ']' or a line feed.
bool WritableNames(const char* section, const char** key, uint64_t* keyLength) {
    const char* k = *key;
    while (IsSpaceChar(static_cast<unsigned char>(*k)))
        k++;
    uint64_t n = std::strlen(k);
    while (n > 0 && IsSpaceChar(static_cast<unsigned char>(k[n - 1])))
        n--;
    *key = k;
    *keyLength = n;
    // An empty key has to be refused before anything is written, since FindEntry skips lines
    // without one. The section name is checked as given, without trimming, because blanks count in
    // a header.
    if (n == 0 || k[0] == '#' || k[0] == ';' || k[0] == '[' || HasByte(k, n, '=') ||
        HasByte(k, n, '\n'))
        return false;
    return !std::strchr(section, ']') && !std::strchr(section, '\n');
}

// The length of the line key=value with its line end; a value with spaces or quotes at its
// ends is quoted.
inline uint64_t LineLength(uint64_t keyLength, uint64_t valueLength, bool quote) {
    // Must agree byte for byte with PutLine, as Write opens a gap of exactly this size. Key "tab"
    // with value "8" gives 3 + 3 + 1 = 7 for "tab=8\r\n"; with an empty value it is 5, since the
    // '=' is left out.
    return valueLength > 0 ? keyLength + 3 + valueLength + (quote ? 2 : 0) : keyLength + 2;
}

// Where a new line of a section that ends at sectionEnd goes: after its last non-blank line.
// A text without a final line end gets one first (only possible at the end of the text).
uint64_t InsertionPoint(char* text, uint64_t* textLength, uint64_t sectionEnd) {
    // Walks back over blanks and remembers the earliest line start passed. In "[a]\nx=1\n\n[b]"
    // section a ends at 9; the walk sets point to 9, then 8, and stops at the '1'. The new line
    // goes to 8, and the blank line stays in front of [b].
    uint64_t p = sectionEnd;
    uint64_t point = sectionEnd;
    while (p > 0 && IsSpaceChar(static_cast<unsigned char>(text[p - 1]))) {
        if (text[p - 1] == '\n') point = p;
        p--;
    }
    // Nothing but blanks comes before the section's end, so the new line becomes the first of the
    // text.
    if (p == 0) point = 0;
    // Joining onto an unfinished line would merge two entries. For the text "x=1" the line end is
    // added, the length grows from 3 to 5 and the new line starts at 5. The caller must have
    // reserved these two bytes.
    if (point != 0 && text[point - 1] != '\n') {
        std::memcpy(text + *textLength, "\r\n", 2);
        *textLength += 2;
        point = *textLength;
    }
    return point;
}

// Writes the line key=value with its line end at out (room for LineLength bytes).
void PutLine(char* out, const char* key, uint64_t keyLength, const char* value,
             uint64_t valueLength, bool quote) {
    PutBytes(&out, key, keyLength);
    // An empty value is written as the bare key, which reads back as found and empty.
    if (valueLength > 0) {
        *out++ = '=';
        if (quote) *out++ = '"';
        PutBytes(&out, value, valueLength);
        if (quote) *out++ = '"';
    }
    PutBytes(&out, "\r\n", 2);
}

// Grows the text's buffer to hold needed bytes, within the size a configuration file may have.
bool _CONFIG_FILE::Reserve(uint64_t needed) {
    if (needed <= capacity_) return true;
    // The limit applies to the bytes needed, not to the spare 400. If realloc fails the old block
    // stays valid and text_ is untouched, so the final comparison reports both kinds of refusal
    // without losing the text.
    if (needed < kConfigSizeLimit) {
        char* grown = static_cast<char*>(std::realloc(text_, needed + 400));
        if (grown) {
            text_ = grown;
            capacity_ = needed + 400;
        }
    }
    return needed <= capacity_;
}

// The write behind SetString and SetNumber: replaces the first matching line where it
// stands, or inserts a new line after the section's last non-blank line, or appends the
// section. Lines the format could not read back are refused rather than written (see
// WritableNames; a value with a line feed, too): such text would otherwise split into other
// lines or headers of the file.
bool _CONFIG_FILE::Write(const char* section, const char* key, const char* filter,
                         const char* value, bool isNumber, int64_t number, uint32_t numberFlags) {
    // Comes first because it may replace text_ and its capacity; the checks and offsets below
    // refer to the text it leaves behind.
    Reload();
    if (readOnly_) return false;
    if (!section) section = "";
    if (!key) key = "";
    uint64_t keyLength = 0;
    if (!WritableNames(section, &key, &keyLength)) return false;
    const uint64_t sectionLength = std::strlen(section);

    uint64_t valueLength = 0;
    bool quote = false;
    char numberText[kFormatValueSize];
    if (!isNumber) {
        valueLength = std::strlen(value);
        if (std::memchr(value, '\n', valueLength)) return false;
        if (valueLength > 0) {
            // FindEntry trims blanks and removes one pair of quotes, so a value that begins or
            // ends with either would come back changed. The value "a" with its own quotes is
            // stored as ""a"" and reads back with the inner pair intact.
            const unsigned char a = value[0], z = value[valueLength - 1];
            quote = IsSpaceChar(a) || IsSpaceChar(z) || a == '"' || z == '"';
        }
    }
    // The number's text is not known yet, because its format depends on the line it replaces. The
    // longest forms are 20 characters in decimal and 18 in hexadecimal, so 30 covers them.
    const uint64_t lineEstimate =
        isNumber ? keyLength + 3 + 30 : LineLength(keyLength, valueLength, quote);
    // The added 6 are the bytes around a new section name, "\r\n[" and "]\r\n"; they also cover
    // the 2 that InsertionPoint may add. Reserving before the search means that no later step has
    // to move the block, and a refusal leaves the text unchanged.
    if (!Reserve(textLength_ + lineEstimate + sectionLength + 6)) return false;
    RecordSavedState();

    FindResult r;
    FindEntry(text_, textLength_, section, key, keyLength, filter, &r, nullptr);

    uint64_t replaceStart, replaceEnd; // the range the new line takes the place of
    if (r.found) {
        if (isNumber) {
            // Keeps the notation already in the file: 0x1F set to 32 becomes 0x20, and "yes" set
            // to 0 becomes "no". The sign flag is the exception and comes from the new number's
            // type, so a former minus does not decide how an unsigned value is printed.
            uint32_t oldFlags = 0;
            ParseValue(text_ + r.valueStart, r.valueEnd - r.valueStart, &oldFlags);
            FormatValue(numberText, number,
                        (oldFlags & ~ValueNegative) | (numberFlags & ValueNegative));
        }
        replaceStart = r.lineStart;
        replaceEnd = r.lineEnd;
    } else if (r.sectionEndSet) {
        if (isNumber) FormatValue(numberText, number, numberFlags);
        replaceStart = replaceEnd = InsertionPoint(text_, &textLength_, r.sectionEnd);
    } else {
        if (isNumber) FormatValue(numberText, number, numberFlags);
        // Reached just for named sections, since the nameless one always has an end. The leading
        // line end closes an unfinished last line, or else leaves a blank line before the header.
        char* out = text_ + textLength_;
        PutBytes(&out, "\r\n[", 3);
        PutBytes(&out, section, sectionLength);
        PutBytes(&out, "]\r\n", 3);
        textLength_ += sectionLength + 6;
        replaceStart = replaceEnd = textLength_;
    }
    if (isNumber) {
        value = numberText;
        valueLength = std::strlen(numberText);
        quote = false;
    }
    const uint64_t lineLength = LineLength(keyLength, valueLength, quote);
    const uint64_t newLength = textLength_ - (replaceEnd - replaceStart) + lineLength;
    if (newLength > capacity_) return false; // cannot happen: the estimate above covers it
    // Shifts the rest of the text to make the gap exactly one line long. The ranges may overlap,
    // hence memmove, and it must precede PutLine, which could otherwise overwrite text not yet
    // moved. For an insertion replaceStart equals replaceEnd and no old bytes are dropped.
    std::memmove(text_ + replaceStart + lineLength, text_ + replaceEnd, textLength_ - replaceEnd);
    PutLine(text_ + replaceStart, key, keyLength, value, valueLength, quote);
    textLength_ = newLength;
    modified_ = true;
    return true;
}

// The names are copied out of the text, so later writes or reloads neither disturb the iterator
// nor show up in it. A section that occurs twice is listed twice.
CONFIG_ITERATOR* _CONFIG_FILE::CreateSectionIterator() {
    FindResult r;
    NameList list;
    FindEntry(text_, textLength_, nullptr, nullptr, 0, nullptr, &r, &list);
    return MakeIterator(&list);
}

// A null section means the nameless one here; passed on as null it would make FindEntry list
// section headers instead. An unknown section gives an iterator without names.
CONFIG_ITERATOR* _CONFIG_FILE::CreateKeyIterator(const char* section) {
    FindResult r;
    NameList list;
    FindEntry(text_, textLength_, section ? section : "", nullptr, 0, nullptr, &r, &list);
    return MakeIterator(&list);
}

// ---------------------------------------------------------------------------------------
// Sections

class _CONFIG_SECTION final : public CONFIG_SECTION { // NOLINT(bugprone-reserved-identifier)
  public:
    // Takes ownership of name, which is null for the nameless section; the file's methods accept
    // that null. The Ref keeps the file alive as long as the section exists.
    _CONFIG_SECTION(CONFIG_FILE* file, char* name)
        : file_(Ref<CONFIG_FILE>::Share(file)), name_(name) {}
    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Reload() override { file_->Reload(); }
    // Saves the whole file, including changes made through other sections of it.
    bool Save() override { return file_->Save(); }
    const char* GetFileName() override { return file_->GetFileName(); }
    const char* GetSectionName() override { return name_; }
    bool GetString(const char* key, const char* valueFilter, char* buffer,
                   size_t bufferSize) override {
        return file_->GetString(name_, key, valueFilter, buffer, bufferSize);
    }
    bool SetString(const char* key, const char* valueFilter, const char* value) override {
        return file_->SetString(name_, key, valueFilter, value);
    }
    bool DeleteValue(const char* key, const char* valueFilter) override {
        return file_->DeleteValue(name_, key, valueFilter);
    }
    bool GetNumber(const char* key, int32_t typeCode, void* out) override {
        return file_->GetNumber(name_, key, typeCode, out);
    }
    bool SetNumber(const char* key, int32_t typeCode, int64_t number) override {
        return file_->SetNumber(name_, key, typeCode, number);
    }
    CONFIG_ITERATOR* CreateKeyIterator() override { return file_->CreateKeyIterator(name_); }

  private:
    ~_CONFIG_SECTION() { std::free(name_); }
    uint32_t refs_ = 1;
    Ref<CONFIG_FILE> file_;
    char* name_;
};

// Three sections seen as one, with the lower index taking precedence. Reads take the first layer
// that has the key, while new values go to layer 1. Layer 2 supplies values that the others lack
// and is not changed by the set and delete calls. Each layer may be null.
class CONFIG_SECTIONSTACK final : public CONFIG_SECTION {
  public:
    CONFIG_SECTIONSTACK(CONFIG_SECTION* a, CONFIG_SECTION* b, CONFIG_SECTION* c)
        : layers_{a, b, c} {
        for (CONFIG_SECTION* s : layers_)
            if (s) s->Retain();
    }
    void Retain() override { refs_++; }
    void Release() override {
        if (--refs_ == 0) delete this;
    }
    void Reload() override {
        for (CONFIG_SECTION* s : layers_)
            if (s) s->Reload();
    }
    // Goes on after a failure so that one file that cannot be written does not keep the others
    // from being saved.
    bool Save() override {
        bool ok = true;
        for (CONFIG_SECTION* s : layers_)
            if (s && !s->Save()) ok = false;
        return ok;
    }
    const char* GetFileName() override { return nullptr; }
    const char* GetSectionName() override { return nullptr; }
    bool GetString(const char* key, const char* valueFilter, char* buffer,
                   size_t bufferSize) override {
        for (CONFIG_SECTION* s : layers_)
            if (s && s->GetString(key, valueFilter, buffer, bufferSize)) return true;
        return false;
    }
    bool GetNumber(const char* key, int32_t typeCode, void* out) override {
        for (CONFIG_SECTION* s : layers_)
            if (s && s->GetNumber(key, typeCode, out)) return true;
        return false;
    }
    // An entry in layer 0 would hide the new value from GetString, so it is deleted before layer 1
    // is written. That deletion stands even when layer 1 is absent or refuses the value and the
    // answer is false.
    bool SetString(const char* key, const char* valueFilter, const char* value) override {
        if (layers_[0]) layers_[0]->DeleteValue(key, valueFilter);
        return layers_[1] && layers_[1]->SetString(key, valueFilter, value);
    }
    bool SetNumber(const char* key, int32_t typeCode, int64_t number) override {
        if (layers_[0]) layers_[0]->DeleteValue(key, nullptr);
        return layers_[1] && layers_[1]->SetNumber(key, typeCode, number);
    }
    // The answer tells about layer 1 alone: it is false if the entry existed just in layer 0,
    // although it was removed there. A value in layer 2 becomes visible again afterwards.
    bool DeleteValue(const char* key, const char* valueFilter) override {
        if (layers_[0]) layers_[0]->DeleteValue(key, valueFilter);
        return layers_[1] && layers_[1]->DeleteValue(key, valueFilter);
    }
    // The local references are dropped at the end of the call, while the iterator stack holds its
    // own. A layer whose iterator could not be created is left out of the listing.
    CONFIG_ITERATOR* CreateKeyIterator() override {
        Ref<CONFIG_ITERATOR> its[3];
        for (int i = 0; i < 3; i++)
            if (layers_[i]) its[i] = Adopt(layers_[i]->CreateKeyIterator());
        return CreateConfigIteratorStack(its[0].get(), its[1].get(), its[2].get());
    }

  private:
    ~CONFIG_SECTIONSTACK() {
        for (CONFIG_SECTION* s : layers_)
            if (s) s->Release();
    }
    uint32_t refs_ = 1;
    CONFIG_SECTION* layers_[3];
};

CONFIG_FILE* MakeLoaded(const char* path, bool readOnly) {
    if (!path) return nullptr;
    Ref<_CONFIG_FILE> file = Adopt(new (std::nothrow) _CONFIG_FILE());
    if (!file) return nullptr;
    if (!file->Load(path, readOnly)) return nullptr; // clean: Release does not write
    return file.release();
}

// On failure the Ref releases the half-built object; nothing in it is marked modified, so that
// release writes nothing.
CONFIG_FILE* MakeEmpty(const char* path) {
    Ref<_CONFIG_FILE> file = Adopt(new (std::nothrow) _CONFIG_FILE());
    if (!file) return nullptr;
    if (!file->InitEmpty(path)) return nullptr;
    return file.release();
}

} // namespace

CONFIG_FILE* OpenConfigFile(const char* path) {
    return MakeLoaded(path, false);
}
CONFIG_FILE* OpenConfigFileReadOnly(const char* path) {
    return MakeLoaded(path, true);
}
CONFIG_FILE* CreateConfigFile(const char* path) {
    return path ? MakeEmpty(path) : nullptr;
}
CONFIG_FILE* CreateMemoryConfig() {
    return MakeEmpty(nullptr);
}

// A null or empty name selects the nameless section, for which GetSectionName answers null. The
// name is copied, so the caller's string need not outlive the call.
CONFIG_SECTION* CreateConfigSection(CONFIG_FILE* file, const char* sectionName) {
    if (!file) return nullptr;
    char* name = nullptr;
    if (sectionName && *sectionName) {
        name = CopyText(sectionName);
        if (!name) return nullptr;
    }
    auto* section = new (std::nothrow) _CONFIG_SECTION(file, name);
    if (!section) std::free(name);
    return section;
}

CONFIG_SECTION* CreateConfigSectionStack(CONFIG_SECTION* layer0, CONFIG_SECTION* layer1,
                                         CONFIG_SECTION* layer2) {
    return new (std::nothrow) CONFIG_SECTIONSTACK(layer0, layer1, layer2);
}

CONFIG_ITERATOR* CreateConfigIteratorStack(CONFIG_ITERATOR* it0, CONFIG_ITERATOR* it1,
                                           CONFIG_ITERATOR* it2) {
    return new (std::nothrow) CONFIG_ITERATORSTACK(it0, it1, it2);
}

// Reads text of the form section:key=value. The colon is looked for just before the first '=', so
// "a:b=c:d" sets key b of section a to "c:d". Without a colon the key goes to the nameless
// section, and without '=' the value is empty.
bool DefineSetting(CONFIG_FILE* file, const char* text) {
    if (!file || !text || !*text) return false;
    const char* eq = std::strchr(text, '=');
    size_t nameLength = eq ? static_cast<size_t>(eq - text) : std::strlen(text);
    // Section, colon and key together fit in 99 bytes plus the zero; what goes beyond is cut. The
    // value is not copied here and has no such limit.
    if (nameLength > 99) nameLength = 99;
    char name[100];
    std::memcpy(name, text, nameLength);
    name[nameLength] = 0;
    const char* value = eq ? eq + 1 : "";
    const char* section = nullptr;
    const char* key = name;
    if (char* colon = std::strchr(name, ':')) {
        *colon = 0;
        section = name;
        key = colon + 1;
    }
    if (!*key) return false;
    return file->SetString(section, key, nullptr, value);
}

// Understands words, decimal and hexadecimal numbers, and reports through flagsOut how the value
// was written so that FormatValue can repeat the notation. Text that is null, blank or not a
// number gives 0.
int64_t ParseValue(const char* text, uint64_t length, uint32_t* flagsOut) {
    uint32_t flags = 0;
    if (flagsOut) *flagsOut = 0;
    if (!text) return 0;
    if (length == kZeroTerminated) length = std::strlen(text);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    uint64_t s = 0, e = length;
    while (s < e && IsSpaceChar(t[s]))
        s++;
    while (e > s && IsSpaceChar(t[e - 1]))
        e--;
    if (s == e) return 0;
    const uint64_t n = e - s;
    // Words are compared as prefixes and what follows is ignored, so "yes # note" gives 1. Single
    // letters count just when they are the whole text.
    auto begins = [&](const char* word) {
        uint64_t w = std::strlen(word);
        return n >= w && EqualNoCase(text + s, word, w);
    };
    const unsigned char c = LowerAscii(t[s]);
    int64_t word = -1;
    if ((n == 1 && c == 'f') || begins("false")) {
        word = 0, flags = ValueTrueFalse;
    } else if ((n == 1 && c == 'n') || begins("no")) {
        word = 0, flags = ValueYesNo;
    } else if (begins("on")) {
        word = 1, flags = ValueOnOff;
    } else if (begins("off")) {
        word = 0, flags = ValueOnOff;
    } else if ((n == 1 && c == 't') || begins("true")) {
        word = 1, flags = ValueTrueFalse;
    } else if ((n == 1 && c == 'y') || begins("yes")) {
        word = 1, flags = ValueYesNo;
    }
    if (word >= 0) {
        if (flagsOut) *flagsOut = flags;
        return word;
    }
    uint64_t i = s;
    if (t[i] == '-') {
        flags |= ValueNegative;
        i++;
    } else if (t[i] == '+') {
        i++;
    }
    bool hex = false;
    // Hexadecimal is either 0x followed by a hex digit, or a run that starts with a decimal digit
    // and ends in h. So "1Fh" is 31, while "1F" is read as decimal and stops at 1. The first digit
    // must be known to be hexadecimal before the loop below chooses its base.
    if (e - i >= 3 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && IsHexDigit(t[i + 2])) {
        hex = true;
        i += 2;
    } else if (e - i >= 2 && IsDigit(t[i])) {
        uint64_t j = i + 1;
        while (j < e && IsHexDigit(t[j]))
            j++;
        hex = j < e && (t[j] == 'h' || t[j] == 'H');
    }
    if (hex) flags |= ValueHex;
    uint64_t acc = 0;
    // Stops at the first character that is no digit, so "12px" gives 12. The arithmetic is
    // unsigned and wraps at 64 bits instead of failing on long input.
    for (; i < e; i++) {
        if (hex ? !IsHexDigit(t[i]) : !IsDigit(t[i])) break;
        acc = hex ? acc * 16 + HexValue(t[i]) : acc * 10 + (t[i] - '0');
    }
    // Negating the unsigned value avoids signed overflow, so -9223372036854775808 is read
    // correctly.
    if (flags & ValueNegative) acc = 0 - acc;
    if (flagsOut) *flagsOut = flags;
    return static_cast<int64_t>(acc);
}

// Writes at most one sign or prefix, the digits and a zero; buffer must have room for
// kFormatValueSize bytes. Words apply to 0 and 1 alone, so 5 with ValueYesNo is written as "5".
char* FormatValue(char* buffer, int64_t number, uint32_t flags) {
    const char* word = nullptr;
    if (number == 0 || number == 1) {
        const bool one = number == 1;
        if (flags & ValueYesNo)
            word = one ? "yes" : "no";
        else if (flags & ValueTrueFalse)
            word = one ? "true" : "false";
        else if (flags & ValueOnOff)
            word = one ? "on" : "off";
        else if (flags & ValueHex)
            word = one ? "0x1" : "0x0";
        else
            word = one ? "1" : "0";
        std::strcpy(buffer, word);
        return buffer;
    }
    char digits[kFormatValueSize];
    size_t n = 0;
    char* out = buffer;
    uint64_t v = static_cast<uint64_t>(number);
    // Hexadecimal ignores the sign flag and prints the 64 bits as they are: -1 becomes
    // 0xFFFFFFFFFFFFFFFF, which ParseValue turns back into -1. For 31 the loop collects F and then
    // 1, and the copy at the end reverses them to 0x1F.
    if (flags & ValueHex) {
        *out++ = '0';
        *out++ = 'x';
        do {
            digits[n++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v);
    } else {
        if ((flags & ValueNegative) && number < 0) {
            *out++ = '-';
            // Subtracting in unsigned arithmetic also gives the right magnitude for the smallest
            // 64-bit number, which has no positive counterpart.
            v = 0 - v;
        }
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
    }
    while (n > 0)
        *out++ = digits[--n];
    *out = 0;
    return buffer;
}

// The common reflected CRC-32; the text "123456789" gives 0xCBF43926. For length 0 the result is 0
// and data is not read. Save uses it to notice that a text is back in its saved state.
uint32_t Crc32(const void* data, uint64_t length) {
    // Built on the first call and shared afterwards. Entry i is what eight single-bit steps make
    // of the byte i, so the loop below handles a whole byte per lookup.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

} // namespace varn
