// Wildcard matchers and the directory walker. The walker keeps the pending entries of the
// directories it has listed in a stack of 32-byte records over two name pools, so memory grows
// with what is pending, not with what has been walked. Called by the open command and friends.
#include "files/iterate.h"

#include <cctype>
#include <cstring>
#include <new>

#include "base/reporter.h"
#include "base/threads.h"
#include "storage/rstream.h"
#include "storage/stream.h"

namespace varn {

// ===== matchers ==================================================================================

namespace {

enum TokenKind : uint8_t { kLiteral, kAnyOne, kStar, kGlobStar };

struct Token {
    TokenKind kind;
    char ch;        // the character of a literal
    bool separator; // a literal separator (either slash)
    bool sepAfter;  // a "**" directly followed by a separator
};

bool IsSlash(char c) {
    return c == '/' || c == '\\';
}

// Folds the things that compare equal: letters of either case, and both slashes.
unsigned char Fold(char c) {
    if (c == '/') return '\\';
    return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

// Splits a pattern into tokens. A run of asterisks is one token: in path mode a single one
// stops at separators and a longer run does not; in name mode every run matches anything.
size_t Tokenize(const char* s, size_t n, bool pathMode, Token* out) {
    size_t count = 0;
    for (size_t i = 0; i < n;) {
        Token t{kLiteral, s[i], false, false};
        if (s[i] == '*') {
            size_t run = 0;
            while (i < n && s[i] == '*')
                ++i, ++run;
            t.kind = (pathMode && run == 1) ? kStar : kGlobStar;
            t.sepAfter = pathMode && run >= 2 && i < n && IsSlash(s[i]);
        } else {
            if (s[i] == '?') t.kind = kAnyOne;
            t.separator = IsSlash(s[i]);
            ++i;
        }
        out[count++] = t;
    }
    return count;
}

bool IsStarKind(const Token& t) {
    return t.kind == kStar || t.kind == kGlobStar;
}

// Whether a star token may take in one token of the other side.
bool Absorbs(const Token& star, const Token& t) {
    return star.kind == kGlobStar || !(t.kind == kLiteral && t.separator);
}

bool SingleMatch(const Token& a, const Token& b) {
    if (a.kind == kAnyOne || b.kind == kAnyOne) return true;
    return Fold(a.ch) == Fold(b.ch);
}

// Matching keeps one bit per pair of positions; pairs of strings beyond this many bits are
// refused rather than taking unbounded memory.
constexpr uint64_t kMaxStateBits = uint64_t(1) << 24;

struct Pair {
    size_t i, j;
};

// The pending alternatives: a small array on the stack that moves to the heap when a search
// needs more. Each pending pair is distinct, so it never holds more than there are pairs.
class PendingStack {
  public:
    ~PendingStack() {
        if (items_ != local_) delete[] items_;
    }
    bool Empty() const { return count_ == 0; }
    Pair Pop() { return items_[--count_]; }
    // Answers false when no memory could be had for more (the alternative is then dropped).
    bool Push(Pair p) {
        if (count_ == capacity_) {
            size_t bigger = capacity_ * 2;
            Pair* grown = new (std::nothrow) Pair[bigger];
            if (!grown) return false;
            std::memcpy(grown, items_, count_ * sizeof(Pair));
            if (items_ != local_) delete[] items_;
            items_ = grown;
            capacity_ = bigger;
        }
        items_[count_++] = p;
        return true;
    }

  private:
    Pair local_[64];
    Pair* items_ = local_;
    size_t count_ = 0;
    size_t capacity_ = 64;
};

// Depth-first search over pairs of positions (one in each token string) with a stack of
// pending alternatives. Every pair is explored at most once, so the time is bounded by the
// product of the lengths however the stars are arranged, and no alternative is left out.
class PairSearch {
  public:
    PairSearch(const Token* ta, size_t na, const Token* tb, size_t nb, uint64_t* visited,
               uint64_t cols)
        : ta_(ta), na_(na), tb_(tb), nb_(nb), visited_(visited), cols_(cols) {}

    bool Run() {
        Enter(0, 0, true, true);
        Pair cur = next_;
        haveNext_ = false;
        for (;;) {
            if (cur.i == na_ && cur.j == nb_) return true;
            Step(cur);
            if (!haveNext_) {
                if (pending_.Empty()) return false;
                cur = pending_.Pop();
                continue;
            }
            cur = next_;
            haveNext_ = false;
        }
    }

  private:
    // The pairs that follow cur: a star takes one token of the other side in or ends, two
    // tokens that match singly are both passed.
    void Step(Pair cur) {
        const Token* A = cur.i < na_ ? &ta_[cur.i] : nullptr;
        const Token* B = cur.j < nb_ ? &tb_[cur.j] : nullptr;
        if (A && IsStarKind(*A)) {
            if (B && Absorbs(*A, *B)) Enter(cur.i, cur.j + 1, false, true);
            Enter(cur.i + 1, cur.j, true, false);
        }
        if (B && IsStarKind(*B)) {
            if (A && Absorbs(*B, *A)) Enter(cur.i + 1, cur.j, true, false);
            Enter(cur.i, cur.j + 1, false, true);
        }
        if (A && B && !IsStarKind(*A) && !IsStarKind(*B) && SingleMatch(*A, *B))
            Enter(cur.i + 1, cur.j + 1, true, true);
    }

    bool Seen(size_t i, size_t j) const {
        uint64_t bit = static_cast<uint64_t>(i) * cols_ + j;
        return (visited_[bit / 64] >> (bit % 64)) & 1;
    }
    void Mark(size_t i, size_t j) {
        uint64_t bit = static_cast<uint64_t>(i) * cols_ + j;
        visited_[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    void Add(size_t i, size_t j) {
        if (i > na_ || j > nb_ || Seen(i, j)) return;
        if (!haveNext_) {
            next_ = Pair{i, j};
            haveNext_ = true;
            Mark(i, j);
        } else if (pending_.Push(Pair{i, j})) {
            Mark(i, j);
        }
    }
    // The position after a "**" + separator that stands for nothing: only a star that is
    // entered afresh may be skipped that way, never one that has already taken characters in
    // (a\**\c must not match a\bxc).
    static size_t SkipEmpty(const Token* t, size_t n, size_t i) {
        return i < n && t[i].kind == kGlobStar && t[i].sepAfter ? i + 2 : i;
    }
    // Adds the pair reached by entering token i of a (when enteredA) and token j of b (when
    // enteredB), with every combination of empty "**" + separator skips.
    void Enter(size_t i, size_t j, bool enteredA, bool enteredB) {
        for (size_t ii = i;;) {
            for (size_t jj = j;;) {
                Add(ii, jj);
                size_t nj = enteredB ? SkipEmpty(tb_, nb_, jj) : jj;
                if (nj == jj) break;
                jj = nj;
            }
            size_t ni = enteredA ? SkipEmpty(ta_, na_, ii) : ii;
            if (ni == ii) break;
            ii = ni;
        }
    }

    const Token* ta_;
    size_t na_;
    const Token* tb_;
    size_t nb_;
    uint64_t* visited_;
    uint64_t cols_;
    PendingStack pending_;
    bool haveNext_ = false;
    Pair next_{0, 0};
};

bool Match(const char* a, const char* b, bool pathMode) {
    if (!a || !b) return false;
    const size_t la = std::strlen(a), lb = std::strlen(b);
    const uint64_t rows = la + 1, cols = lb + 1;
    if (rows * cols > kMaxStateBits) return false;
    const uint64_t bitWords = (rows * cols + 63) / 64;
    const uint64_t tokenBytes = (la + lb) * sizeof(Token);
    const uint64_t total = bitWords * 8 + tokenBytes;

    // Paths and names are short: keep them on the stack; anything longer goes to the heap.
    alignas(uint64_t) unsigned char local[16384];
    unsigned char* memory = local;
    unsigned char* heap = nullptr;
    if (total > sizeof local) {
        heap = new (std::nothrow) unsigned char[total];
        if (!heap) return false;
        memory = heap;
    }
    uint64_t* visited = reinterpret_cast<uint64_t*>(memory);
    std::memset(visited, 0, bitWords * 8);
    Token* ta = reinterpret_cast<Token*>(memory + bitWords * 8);
    const size_t na = Tokenize(a, la, pathMode, ta);
    Token* tb = ta + na;
    const size_t nb = Tokenize(b, lb, pathMode, tb);

    const bool matched = PairSearch(ta, na, tb, nb, visited, cols).Run();
    delete[] heap;
    return matched;
}

} // namespace

bool MatchWildcard(const char* a, const char* b) {
    return Match(a, b, false);
}

bool MatchPathPattern(const char* a, const char* b) {
    return Match(a, b, true);
}

// ===== the directory walker ======================================================================

namespace {

// One pending entry. The layout is fixed at 32 bytes; records live in the stack stream.
struct EntryRecord {
    uint8_t flags;
    uint8_t depth;            // depth of its directory (0 = the first listed one)
    uint16_t nameOffset;      // where its name goes in the current path
    uint16_t nameLength;      //
    uint16_t attributeLength; // attribute text stored after the name in the pool
    uint64_t size;
    uint64_t modifiedTime;
    uint64_t poolOffset; // start of the name in its pool
};
static_assert(sizeof(EntryRecord) == 32, "entry records are 32 bytes");

constexpr uint64_t kRecordSize = sizeof(EntryRecord);
constexpr uint64_t kStreamRegion = 3000;

void CopyOut(char* out, size_t size, const char* text, size_t n) {
    if (!out || size == 0) return;
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Yield order within one directory: files before directories, each by name without regard to
// case (then by bytes, so that names differing only in case keep a fixed order).
int CompareEntries(bool dirA, const char* a, size_t la, bool dirB, const char* b, size_t lb) {
    if (dirA != dirB) return dirA ? 1 : -1;
    size_t n = la < lb ? la : lb;
    for (size_t k = 0; k < n; ++k) {
        int ca = std::tolower(static_cast<unsigned char>(a[k]));
        int cb = std::tolower(static_cast<unsigned char>(b[k]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (la != lb) return la < lb ? -1 : 1;
    int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ReleaseStream(STREAM*& stream) {
    if (stream) stream->Release();
    stream = nullptr;
}

} // namespace

FILEITERATE::~FILEITERATE() {
    if (search) EndFind(search);
    ReleaseStream(stack);
    ReleaseStream(filePool);
    ReleaseStream(directoryPool);
    if (funcs && funcs != this) funcs->Release();
}

void FILEITERATE::Release() {}

bool FILEITERATE::FullPath(const char* name, char* out, size_t size) {
    return GetFullPath(nullptr, name, out, size);
}

bool FILEITERATE::FindFirst(const char* directory, char* nameOut, size_t nameSize,
                            bool* isDirectory, uint64_t* size, uint64_t* modifiedTime,
                            char* attributeText, size_t attributeTextSize) {
    if (search) EndFind(search);
    search = ::varn::FindFirst(directory, nameOut, nameSize, nullptr, 0, isDirectory, size,
                               modifiedTime, attributeText, attributeTextSize);
    return search != 0;
}

bool FILEITERATE::FindNext(char* nameOut, size_t nameSize, bool* isDirectory, uint64_t* size,
                           uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize) {
    if (!search) return false;
    if (::varn::FindNext(search, nameOut, nameSize, nullptr, 0, isDirectory, size, modifiedTime,
                         attributeText, attributeTextSize))
        return true;
    EndFind(search);
    search = 0;
    return false;
}

bool FILEITERATE::GetFileInfo(const char* path, char* nameOut, size_t nameSize, bool* isDirectory,
                              uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                              size_t attributeTextSize) {
    return ::varn::GetFileInfo(path, nameOut, nameSize, isDirectory, size, modifiedTime,
                               attributeText, attributeTextSize);
}

void FILEITERATE::DropEverything() {
    stack->Clear();
    filePool->Clear();
    directoryPool->Clear();
    listingLength = 0;
}

// Puts an entry of the directory being listed into its pool and its record into the stack
// among the records of this directory (those from segmentStart on), so that they leave the
// stack (from its end) in yield order.
bool FILEITERATE::StoreEntry(const char* name, size_t nameOffset, size_t nameLength,
                             const char* attributeText, size_t attributeLength, uint8_t flags,
                             uint64_t size, uint64_t time, uint64_t segmentStart) {
    const bool isDir = flags & kIterateDirectory;
    STREAM* pool = isDir ? directoryPool : filePool;
    const uint64_t poolOffset = pool->GetLength();
    if (!pool->Insert(poolOffset, name, nameLength) ||
        !pool->Insert(poolOffset + nameLength, attributeText, attributeLength)) {
        ReportLowMemory("editor\\iterate 155");
        return false;
    }

    // The segment is in reverse yield order: find the first record that leaves after ours.
    uint64_t lo = 0, hi = (stack->GetLength() - segmentStart) / kRecordSize;
    char other[kMaxPath];
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        EntryRecord r;
        stack->Read(segmentStart + mid * kRecordSize, &r, kRecordSize);
        const bool otherDir = r.flags & kIterateDirectory;
        (otherDir ? directoryPool : filePool)->Read(r.poolOffset, other, r.nameLength);
        if (CompareEntries(otherDir, other, r.nameLength, isDir, name, nameLength) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    EntryRecord record{};
    record.flags = flags;
    record.depth = static_cast<uint8_t>(depth);
    record.nameOffset = static_cast<uint16_t>(nameOffset);
    record.nameLength = static_cast<uint16_t>(nameLength);
    record.attributeLength = static_cast<uint16_t>(attributeLength);
    record.size = size;
    record.modifiedTime = time;
    record.poolOffset = poolOffset;
    if (!stack->Insert(segmentStart + lo * kRecordSize, &record, kRecordSize)) {
        ReportLowMemory("editor\\iterate 150");
        return false;
    }
    return true;
}

// Whether the directory in current is one of those it lies in (reached again through a
// symbolic link or a bind mount); listing it would walk the same tree again and again. Records
// it as the directory of its depth otherwise. Directories are listed depth first, so the
// entries below the current depth are exactly its ancestors.
bool FILEITERATE::IsOwnAncestor() {
    if (funcs != this || depth > kIterateMaxDepth) return false;
    FileIdentity id;
    ancestorKnown[depth] = GetFileIdentity(current, &id);
    if (!ancestorKnown[depth]) return false;
    for (uint32_t k = 0; k < depth; ++k)
        if (ancestorKnown[k] && ancestors[k] == id) return true;
    ancestors[depth] = id;
    return false;
}

bool FILEITERATE::ListDirectory() {
    const size_t dirLength = listingLength;
    listingLength = 0;
    current[dirLength] = 0;
    const bool endsInSeparator = dirLength > 0 && IsPathSeparator(current[dirLength - 1]);
    const size_t offset = endsInSeparator ? dirLength : dirLength + 1;
    if (offset >= kMaxPath) return false; // a directory this long has no room for names
    if (IsOwnAncestor()) return true;

    const uint64_t segmentStart = stack->GetLength();
    char name[kMaxPath];
    char attributes[kMaxPath];
    bool isDir = false;
    uint64_t size = 0, time = 0;
    bool more = funcs->FindFirst(current, name, sizeof name, &isDir, &size, &time, attributes,
                                 sizeof attributes);
    if (!endsInSeparator) current[dirLength] = PreferredSeparator();
    bool stored = true;
    while (more) {
        if (IsCancelled()) break;
        const size_t nameLength = std::strlen(name);
        // An entry whose path would not fit a path buffer cannot be yielded.
        if (nameLength > 0 && offset + nameLength < kMaxPath) {
            std::memcpy(current + offset, name, nameLength + 1);
            uint8_t flags = isDir ? kIterateDirectory : 0;
            if (MatchPathPattern(current, pattern)) flags |= kIterateMatches;
            if (isDir && depth < kIterateMaxDepth) {
                char below[kMaxPath + 4];
                std::memcpy(below, current, offset + nameLength);
                below[offset + nameLength] = PreferredSeparator();
                std::memcpy(below + offset + nameLength + 1, "**", 3);
                if (MatchPathPattern(below, pattern)) flags |= kIterateToList;
            }
            if ((flags & (kIterateMatches | kIterateToList)) ||
                (isDir && (options & kIterateReportDirectories))) {
                if (!StoreEntry(name, offset, nameLength, attributes, std::strlen(attributes),
                                flags, size, time, segmentStart)) {
                    stored = false;
                    break;
                }
            }
        }
        Yield();
        more =
            funcs->FindNext(name, sizeof name, &isDir, &size, &time, attributes, sizeof attributes);
    }
    current[offset] = 0;
    if (!stored) {
        DropEverything();
        return false;
    }
    if (stack->GetLength() > segmentStart) {
        EntryRecord r;
        stack->Read(segmentStart, &r, kRecordSize);
        r.flags |= kIterateLastOfDirectory;
        // Rewriting a record in place: delete and insert at the same spot keeps the length.
        if (!stack->Delete(segmentStart, kRecordSize) ||
            !stack->Insert(segmentStart, &r, kRecordSize)) {
            ReportLowMemory("editor\\iterate 150");
            DropEverything();
            return false;
        }
    }
    return true;
}

uint32_t CreateFileIterate(FILEITERATE_FACTORY* factory, uint32_t options, const char* pattern,
                           char* outPattern, size_t outSize, size_t* rootLength,
                           size_t* fixedLength, FILEITERATE** iterator) {
    if (iterator) *iterator = nullptr;
    if (outPattern && outSize) outPattern[0] = 0;
    if (!pattern || !iterator) return 0;
    FILEITERATE* it = new (std::nothrow) FILEITERATE;
    if (!it) return 0;
    it->options = options;
    it->funcs = it;
    it->stack = CreateRegionStream(kStreamRegion);
    it->filePool = CreateRegionStream(kStreamRegion);
    it->directoryPool = CreateRegionStream(kStreamRegion);
    auto fail = [&]() -> uint32_t {
        delete it;
        return 0;
    };
    if (!it->stack || !it->filePool || !it->directoryPool) return fail();
    if (factory) {
        it->funcs = factory->CreateFuncs();
        if (!it->funcs) return fail();
    }

    char* path = it->current;
    if (!it->funcs->FullPath(pattern, path, kMaxPath)) return fail();
    size_t prefix = 0, dirLength = 0;
    bool rooted = false;
    if (!SplitPath(path, &prefix, &rooted, &dirLength, nullptr) || !rooted) return fail();
    const size_t rootLen = prefix + 1;
    it->rootLength = rootLen;

    // The first wildcard of either kind after the root.
    size_t wildcard = 0;
    const size_t pathLength = std::strlen(path);
    for (size_t k = rootLen; k < pathLength; ++k) {
        if (path[k] == '*' || path[k] == '?') {
            wildcard = k;
            break;
        }
    }
    uint32_t result = kIterateCreated;
    bool list = false;
    size_t fixed = dirLength > prefix ? dirLength - 1 : prefix;
    if (wildcard == 0) {
        bool isDir = false;
        bool exists =
            it->funcs->GetFileInfo(path, nullptr, 0, &isDir, nullptr, nullptr, nullptr, 0);
        if (!exists || !isDir) {
            list = (options & kIterateReportDirectories) && dirLength > prefix;
        } else if (options & kIterateExpandDirectory) {
            if (!PathJoin(path, "*", path, kMaxPath)) return fail();
            if (!SplitPath(path, nullptr, nullptr, &dirLength, nullptr)) return fail();
            fixed = dirLength - 1;
            result |= kIterateHasWildcard | kIterateWidened;
            list = true;
        }
    } else {
        size_t start = wildcard;
        while (start > 0 && !IsPathSeparator(path[start - 1]))
            --start;
        fixed = start - 1;
        result |= kIterateHasWildcard;
        list = true;
    }
    std::memcpy(it->pattern, path, std::strlen(path) + 1);

    if (list) {
        size_t listLength = fixed < rootLen ? rootLen : fixed;
        path[listLength] = 0;
        bool isDir = false;
        if (!it->funcs->GetFileInfo(path, nullptr, 0, &isDir, nullptr, nullptr, nullptr, 0) ||
            !isDir)
            return fail();
        it->listingLength = listLength;
        it->depth = 0;
    } else {
        it->singleEntry = true;
    }
    CopyOut(outPattern, outSize, it->pattern, std::strlen(it->pattern));
    if (rootLength) *rootLength = rootLen;
    if (fixedLength) *fixedLength = fixed;
    *iterator = it;
    return result;
}

uint32_t FileIterateNext(FILEITERATE* it, uint32_t* depth, char* path, size_t pathSize,
                         uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                         size_t attributeTextSize) {
    if (path && pathSize) path[0] = 0;
    if (attributeText && attributeTextSize) attributeText[0] = 0;
    if (!it) return 0;
    if (it->singleEntry) {
        if (it->singleDone) return 0;
        it->singleDone = true;
        bool isDir = false;
        uint64_t entrySize = 0, time = 0;
        if (!it->funcs->GetFileInfo(it->pattern, nullptr, 0, &isDir, &entrySize, &time,
                                    attributeText, attributeTextSize)) {
            // Names nothing yet: still the one entry (the open command makes a new document).
            isDir = false;
            entrySize = 0;
            time = 0;
        }
        if (depth) *depth = 0;
        CopyOut(path, pathSize, it->pattern, std::strlen(it->pattern));
        if (size) *size = entrySize;
        if (modifiedTime) *modifiedTime = time;
        return kIterateYielded | kIterateMatches | kIterateLastOfDirectory |
               (isDir ? kIterateDirectory : 0);
    }
    for (;;) {
        if (it->listingLength) it->ListDirectory();
        const uint64_t length = it->stack->GetLength();
        if (length < kRecordSize) return 0;
        EntryRecord r;
        it->stack->Read(length - kRecordSize, &r, kRecordSize);
        it->stack->Delete(length - kRecordSize, kRecordSize);
        const bool isDir = r.flags & kIterateDirectory;
        // Every file of the directories listed so far has left the stack before a directory.
        if (isDir) it->filePool->Clear();
        STREAM* pool = isDir ? it->directoryPool : it->filePool;
        pool->Read(r.poolOffset, it->current + r.nameOffset, r.nameLength);
        it->current[r.nameOffset + r.nameLength] = 0;
        if (attributeText && attributeTextSize && r.attributeLength) {
            char text[kMaxPath];
            pool->Read(r.poolOffset + r.nameLength, text, r.attributeLength);
            CopyOut(attributeText, attributeTextSize, text, r.attributeLength);
        }
        // The last record of a directory takes its whole listing's names with it: those of
        // the directories still pending lie before it in the pool.
        if (isDir && (r.flags & kIterateLastOfDirectory))
            it->directoryPool->Delete(r.poolOffset, it->directoryPool->GetLength() - r.poolOffset);
        if (r.flags & kIterateToList) {
            it->listingLength = r.nameOffset + r.nameLength;
            it->depth = r.depth + 1u;
        }
        if (IsCancelled()) return 0;
        if ((it->options & kIterateFilesOnly) && isDir) continue;
        if ((it->options & kIterateMatchesOnly) && !(r.flags & kIterateMatches)) continue;
        if (depth) *depth = r.depth;
        CopyOut(path, pathSize, it->current, std::strlen(it->current));
        if (size) *size = r.size;
        if (modifiedTime) *modifiedTime = r.modifiedTime;
        if (attributeText && attributeTextSize && !r.attributeLength) attributeText[0] = 0;
        return r.flags | kIterateYielded;
    }
}

void DestroyFileIterate(FILEITERATE* iterator) {
    delete iterator;
}

} // namespace varn
