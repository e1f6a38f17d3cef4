// Wildcard matching and directory walks: MatchWildcard for bare names, MatchPathPattern for
// paths with "*", "?" and "**", and FILEITERATE, which yields every entry that matches a
// pattern in a fixed order. Used by the open command, file types and salvage names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/files.h"

namespace varn {

class STREAM;

// Both strings may hold wildcards: the answer is whether some name could be matched by both.
// Letters compare without regard to case; a backslash and a slash match each other. Both
// answer in time proportional to the product of the lengths, whatever the patterns, and
// explore every alternative; strings whose lengths (plus one) multiply beyond 2^24 do not
// match.
//
// "?" is any one character, "*" any run of characters.
bool MatchWildcard(const char* a, const char* b);
// "?" is any one character, "*" any run without a separator, a run of two or more asterisks
// any run at all; "**" directly followed by a separator may also stand for nothing together
// with that separator (a/**/b matches a/b).
bool MatchPathPattern(const char* a, const char* b);

// How an iterator reaches the file system. FILEITERATE implements it with the file-system
// layer; another implementation may stand for another kind of file store.
class FILEITERATE_FUNCS {
  public:
    // Slot 0: called when the iterator is destroyed (does nothing for the built-in one).
    virtual void Release() = 0;
    // Slot 1: name as a full path against the current directory.
    virtual bool FullPath(const char* name, char* out, size_t size) = 0;
    // Slot 2: starts a listing of directory (closing any listing still open) and yields its
    // first entry.
    virtual bool FindFirst(const char* directory, char* nameOut, size_t nameSize, bool* isDirectory,
                           uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                           size_t attributeTextSize) = 0;
    // Slot 3: the next entry of that listing.
    virtual bool FindNext(char* nameOut, size_t nameSize, bool* isDirectory, uint64_t* size,
                          uint64_t* modifiedTime, char* attributeText,
                          size_t attributeTextSize) = 0;
    // Slot 4: what path names.
    virtual bool GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                             uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                             size_t attributeTextSize) = 0;

  protected:
    virtual ~FILEITERATE_FUNCS() = default;
};

// Supplies an iterator with another implementation of its callbacks.
class FILEITERATE_FACTORY {
  public:
    // The callbacks for a new iterator, or nullptr (the iterator then fails to be made).
    virtual FILEITERATE_FUNCS* CreateFuncs() = 0;

  protected:
    virtual ~FILEITERATE_FACTORY() = default;
};

// Options of CreateFileIterate.
constexpr uint32_t kIterateReportDirectories = 1; // yield every directory met, too
constexpr uint32_t kIterateFilesOnly = 2;         // directories are listed but never yielded
constexpr uint32_t kIterateExpandDirectory = 4;   // an existing directory means all its entries
constexpr uint32_t kIterateMatchesOnly = 8;       // yield only entries that match

// Result bits of CreateFileIterate.
constexpr uint32_t kIterateCreated = 1;
constexpr uint32_t kIterateHasWildcard = 2;
constexpr uint32_t kIterateWidened = 4;

// Result bits of FileIterateNext (also the flags of the entry records).
constexpr uint32_t kIterateYielded = 1;
constexpr uint32_t kIterateMatches = 2;
constexpr uint32_t kIterateDirectory = 4;
constexpr uint32_t kIterateToList = 8; // a directory below which the pattern may match
constexpr uint32_t kIterateLastOfDirectory = 16;

// Directories this many levels below the first one are not descended into.
constexpr uint32_t kIterateMaxDepth = 254;

class FILEITERATE final : public FILEITERATE_FUNCS {
  public:
    void Release() override;
    bool FullPath(const char* name, char* out, size_t size) override;
    bool FindFirst(const char* directory, char* nameOut, size_t nameSize, bool* isDirectory,
                   uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                   size_t attributeTextSize) override;
    bool FindNext(char* nameOut, size_t nameSize, bool* isDirectory, uint64_t* size,
                  uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize) override;
    bool GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                     uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                     size_t attributeTextSize) override;

  private:
    friend uint32_t CreateFileIterate(FILEITERATE_FACTORY*, uint32_t, const char*, char*, size_t,
                                      size_t*, size_t*, FILEITERATE**);
    friend uint32_t FileIterateNext(FILEITERATE*, uint32_t*, char*, size_t, uint64_t*, uint64_t*,
                                    char*, size_t);
    friend void DestroyFileIterate(FILEITERATE*);

    FILEITERATE() = default;
    ~FILEITERATE() override;
    bool ListDirectory();
    bool IsOwnAncestor();
    bool StoreEntry(const char* name, size_t nameOffset, size_t nameLength,
                    const char* attributeText, size_t attributeLength, uint8_t flags, uint64_t size,
                    uint64_t time, uint64_t segmentStart);
    void DropEverything();

    FILEITERATE_FUNCS* funcs = nullptr;
    uint32_t options = 0;
    FileHandle search = 0;
    STREAM* stack = nullptr;
    STREAM* filePool = nullptr;
    STREAM* directoryPool = nullptr;
    char pattern[kMaxPath] = {};
    char current[kMaxPath] = {};
    size_t rootLength = 0;
    // Length of the directory in current that waits to be listed; 0 when none waits.
    size_t listingLength = 0;
    uint32_t depth = 0;
    // The directories being walked, by depth: the one listed at each depth up to the current
    // one (only for the built-in callbacks, which reach real directories).
    FileIdentity ancestors[kIterateMaxDepth + 1] = {};
    bool ancestorKnown[kIterateMaxDepth + 1] = {};
    bool singleEntry = false;
    bool singleDone = false;
};

// Makes an iterator over pattern. Answers kIterateCreated (with kIterateHasWildcard and
// kIterateWidened as they apply) and stores the iterator, or 0. outPattern receives the
// pattern's full path; rootLength and fixedLength the lengths of its root and of the directory
// part before the first wildcard (without its trailing separator). factory may be null; any
// output may be null.
uint32_t CreateFileIterate(FILEITERATE_FACTORY* factory, uint32_t options, const char* pattern,
                           char* outPattern, size_t outSize, size_t* rootLength,
                           size_t* fixedLength, FILEITERATE** iterator);
// The next entry: its full path, depth, size, last-write time and attribute text (any output
// may be null). Answers kIterateYielded with the entry's flags, or 0 when there are no more
// entries or the command was cancelled.
uint32_t FileIterateNext(FILEITERATE* iterator, uint32_t* depth, char* path, size_t pathSize,
                         uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                         size_t attributeTextSize);
void DestroyFileIterate(FILEITERATE* iterator);

} // namespace varn
