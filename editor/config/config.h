// Configuration text files held whole in memory and rewritten in place, so comments, blank
// lines, order and untouched lines survive; sections, three-layer section stacks, name
// iterators, and the value text of numbers and flags. Every reader of settings uses these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// Value-style flags: produced by ParseValue, consumed by FormatValue.
constexpr uint32_t ValueHex = 1;
constexpr uint32_t ValueNegative = 2; // parsed a '-' / format as a signed number
constexpr uint32_t ValueYesNo = 4;
constexpr uint32_t ValueTrueFalse = 8;
constexpr uint32_t ValueOnOff = 16;

// A configuration file of this many bytes or more is not loaded, and a write that would need
// a buffer of this size or more (beyond the present capacity) is refused.
constexpr uint64_t kConfigSizeLimit = 30000;

// ParseValue's length argument meaning "the text is zero-terminated".
constexpr uint64_t kZeroTerminated = ~uint64_t(0);

// FormatValue needs a buffer of at least this many bytes.
constexpr size_t kFormatValueSize = 24;

// A snapshot list of names (sections or keys), in file order, repeats kept.
class CONFIG_ITERATOR {
  public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual void Rewind() = 0;
    // False when no name is left. Otherwise copies the next name (cut to bufferSize - 1 bytes,
    // zero-terminated) and advances; with no buffer or a size of 0 it only advances.
    virtual bool Next(char* buffer, size_t bufferSize) = 0;

  protected:
    ~CONFIG_ITERATOR() = default;
};

// One configuration text. Section, key and value-filter arguments given as none are taken as
// the empty text (the unnamed section); a filter that is none or empty matches every line.
//
// Number type codes for GetNumber/SetNumber give the caller's variable: 1 = flag (one byte,
// 0 or 1); 8, 16, 32, 64 = unsigned of that many bits; -8, -16, -32, -64 = signed.
class CONFIG_FILE {
  public:
    virtual void Retain() = 0;
    // At a count of 0 a modified file is saved, then the object is destroyed.
    virtual void Release() = 0;
    // Re-reads the file when it changed on disk; never while unsaved changes exist.
    virtual void Reload() = 0;
    // Writes the text back when modified. False leaves the file and the modified state as
    // they were.
    virtual bool Save() = 0;
    // The path given at creation, or none for an in-memory configuration.
    virtual const char* GetFileName() = 0;
    // Copies the value of the first matching line. True on a match even when buffer is none or
    // bufferSize is 0 (a presence test).
    virtual bool GetString(const char* section, const char* key, const char* valueFilter,
                           char* buffer, size_t bufferSize) = 0;
    // Replaces the first matching key line, or adds one at the end of the section (adding the
    // section at the end of the text when it does not exist). A value of none writes the bare
    // key.
    virtual bool SetString(const char* section, const char* key, const char* valueFilter,
                           const char* value) = 0;
    // Removes the first matching key line, line end included.
    virtual bool DeleteValue(const char* section, const char* key, const char* valueFilter) = 0;
    // Reads the value through ParseValue into *out in the width of typeCode. When out is none,
    // answers whether the key is there.
    virtual bool GetNumber(const char* section, const char* key, int32_t typeCode, void* out) = 0;
    // Writes a number, keeping the style (yes/no, hex, ...) of the value it replaces.
    virtual bool SetNumber(const char* section, const char* key, int32_t typeCode,
                           int64_t number) = 0;
    virtual CONFIG_ITERATOR* CreateSectionIterator() = 0;
    virtual CONFIG_ITERATOR* CreateKeyIterator(const char* section) = 0;
    // Answers false in every implementation; nothing calls it.
    virtual bool Reserved() = 0;

  protected:
    ~CONFIG_FILE() = default;
};

// One named section of a configuration (or several layered sections, see
// CreateConfigSectionStack). The section name given at creation is put in front of every call.
class CONFIG_SECTION {
  public:
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual void Reload() = 0;
    virtual bool Save() = 0;
    virtual const char* GetFileName() = 0;
    // None for the unnamed section (and for a stack).
    virtual const char* GetSectionName() = 0;
    virtual bool GetString(const char* key, const char* valueFilter, char* buffer,
                           size_t bufferSize) = 0;
    virtual bool SetString(const char* key, const char* valueFilter, const char* value) = 0;
    virtual bool DeleteValue(const char* key, const char* valueFilter) = 0;
    virtual bool GetNumber(const char* key, int32_t typeCode, void* out) = 0;
    virtual bool SetNumber(const char* key, int32_t typeCode, int64_t number) = 0;
    virtual CONFIG_ITERATOR* CreateKeyIterator() = 0;

  protected:
    ~CONFIG_SECTION() = default;
};

// Factories: each answers a new object with a reference count of 1, or none.

// Opens an existing file for reading and writing and loads it; none when it cannot be opened,
// is kConfigSizeLimit bytes or larger, or cannot be read whole. No file stays open.
CONFIG_FILE* OpenConfigFile(const char* path);
// The same, opened for reading only; the object never changes or writes the file.
CONFIG_FILE* OpenConfigFileReadOnly(const char* path);
// Creates the file (none when it already exists) and answers an empty, writable object.
CONFIG_FILE* CreateConfigFile(const char* path);
// An empty, writable configuration with no file; Save does nothing.
CONFIG_FILE* CreateMemoryConfig();

// None when file is none. The section retains the file. A sectionName of none or empty is the
// unnamed section.
CONFIG_SECTION* CreateConfigSection(CONFIG_FILE* file, const char* sectionName);
// A section seen through three layers (each may be none; each is retained): layer 0 overrides,
// layer 1 receives writes, layer 2 is a read-only fallback.
CONFIG_SECTION* CreateConfigSectionStack(CONFIG_SECTION* layer0, CONFIG_SECTION* layer1,
                                         CONFIG_SECTION* layer2);
// Yields every name of iterator 0, then of 1, then of 2 (each may be none; each is retained).
CONFIG_ITERATOR* CreateConfigIteratorStack(CONFIG_ITERATOR* it0, CONFIG_ITERATOR* it1,
                                           CONFIG_ITERATOR* it2);

// Stores one definition written as "[<section>:]<key>=<value>" into file (no filter). False
// for none or empty text, an empty key, or when the write is refused.
bool DefineSetting(CONFIG_FILE* file, const char* text);

// Reads yes/no, true/false, on/off, decimal and hexadecimal (0x1F, 1Fh) numbers, with an
// optional sign; *flagsOut (may be none) receives the style. A length of kZeroTerminated means
// the text is zero-terminated.
int64_t ParseValue(const char* text, uint64_t length, uint32_t* flagsOut);
// Writes number in the style of flags into buffer (at least kFormatValueSize bytes) and
// answers buffer.
char* FormatValue(char* buffer, int64_t number, uint32_t flags);

// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF).
uint32_t Crc32(const void* data, uint64_t length);

} // namespace varn
