// Saving documents: the save sequence with backups, temporary files and the repairs after a
// failed write, unique file names with ~n numbers, file copies, and the salvage files written
// after a fatal fault. Part of the textfile module (declared in textfile.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/blockstore.h"
#include "base/reporter.h"
#include "base/salvage.h"
#include "document/textfile.h"
#include "files/iterate.h"
#include "text/textstream.h"

namespace varn {

namespace {

constexpr size_t kStackBufferSize = 512;
// A save refused because the file could be neither copied aside nor given the room for its new
// text first: writing it in place could leave it half old and half new.
constexpr const char* kNoRoomToSaveSafelyMessage =
    "Save Failed.\nNot enough free disk space to save the file safely.\nThe file was left "
    "unchanged.";
// File copies go in pieces of this size: progress and the cancel test come between them.
constexpr uint64_t kCopyPiece = uint64_t(4) << 20;
constexpr uint32_t kNumberLimit = 65534; // ~n numbers stay below this
constexpr size_t kMaxRanges = 20;
// A save writes up to this many bytes per system call, straight from the blocks: large writes
// let the system take the file's pages in large pieces.
constexpr uint64_t kSaveBatch = uint64_t(2) << 20;
// Pieces of block memory per batch: each block gives at most two (before and after its gap).
constexpr size_t kSavePieces = 2 * (kSaveBatch / kBlockSize) + 2;

// A transfer buffer from the heap, shrinking under memory pressure, else on the stack.
class TransferBuffer {
  public:
    // Tries wanted, then smaller sizes from next(size) while they stay at least floor.
    template <typename Next> TransferBuffer(size_t wanted, size_t floor, Next next) {
        for (size_t size = wanted; size >= floor && size > 0; size = next(size)) {
            heap_ = new (std::nothrow) char[size];
            if (heap_) {
                size_ = size;
                return;
            }
        }
        size_ = sizeof stack_;
    }
    ~TransferBuffer() { delete[] heap_; }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    char* data() { return heap_ ? heap_ : stack_; }
    size_t size() const { return size_; }

  private:
    char* heap_ = nullptr;
    size_t size_ = 0;
    char stack_[kStackBufferSize];
};

// path with its extension replaced by extension. Answers false when the result does not fit;
// with truncate set it is then cut to the buffer instead.
bool ReplaceExtension(const char* path, const char* extension, char* out, size_t outSize,
                      bool truncate) {
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (!SplitPath(path, &prefixLength, &rooted, &directoryLength, &extensionStart)) return false;
    size_t need = extensionStart + std::strlen(extension);
    if (need >= outSize && !truncate) return false;
    size_t keep = extensionStart < outSize ? extensionStart : outSize - 1;
    std::memmove(out, path, keep);
    out[keep] = 0;
    AppendText(out, outSize, extension);
    return true;
}

void CopyName(char* out, size_t outSize, const char* name) {
    if (!out || outSize == 0) return;
    out[0] = 0;
    AppendText(out, outSize, name);
}

// The sorted set of used ~n numbers: at most 20 ranges; when a new range would make 21, the
// two neighbouring ranges with the smallest gap between them are joined.
class NumberSet {
  public:
    void Add(uint32_t n) {
        if (n >= kNumberLimit) return;
        size_t i = 0;
        while (i < count_ && ranges_[i].last + 1 < n)
            ++i;
        if (i < count_ && n >= ranges_[i].first && n <= ranges_[i].last) return;
        if (i < count_ && ranges_[i].last + 1 == n) {
            ranges_[i].last = n;
            if (i + 1 < count_ && ranges_[i + 1].first == n + 1) Join(i);
            return;
        }
        if (i < count_ && ranges_[i].first == n + 1) {
            ranges_[i].first = n;
            return;
        }
        if (count_ == kMaxRanges) {
            // Join the closest neighbours to make room, then place n again.
            size_t best = 0;
            for (size_t k = 1; k + 1 < count_; ++k)
                if (ranges_[k + 1].first - ranges_[k].last <
                    ranges_[best + 1].first - ranges_[best].last)
                    best = k;
            Join(best);
            Add(n);
            return;
        }
        std::memmove(&ranges_[i + 1], &ranges_[i], (count_ - i) * sizeof ranges_[0]);
        ranges_[i] = {n, n};
        ++count_;
    }
    uint32_t SmallestUnused() const {
        if (count_ == 0 || ranges_[0].first > 0) return 0;
        return ranges_[0].last + 1;
    }

  private:
    struct Range {
        uint32_t first, last;
    };
    void Join(size_t i) {
        ranges_[i].last = ranges_[i + 1].last;
        std::memmove(&ranges_[i + 1], &ranges_[i + 2], (count_ - i - 2) * sizeof ranges_[0]);
        --count_;
    }
    Range ranges_[kMaxRanges] = {};
    size_t count_ = 0;
};

// For a directory entry such as name~12.ext: writes the pattern name*.ext and answers 12;
// answers 0 when the entry carries no number before its extension.
uint32_t TildeNumber(const char* entry, char* pattern, size_t patternSize) {
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (!SplitPath(entry, &prefixLength, &rooted, &directoryLength, &extensionStart)) return 0;
    size_t digits = 0;
    while (digits < extensionStart && entry[extensionStart - 1 - digits] >= '0' &&
           entry[extensionStart - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits >= extensionStart) return 0;
    size_t tilde = extensionStart - digits - 1;
    if (entry[tilde] != '~' || entry[tilde + 1] == '0' || tilde < directoryLength) return 0;
    if (digits > 5) return 0; // too large ever to be a candidate
    uint32_t n = 0;
    for (size_t k = tilde + 1; k < extensionStart; ++k)
        n = n * 10 + uint32_t(entry[k] - '0');
    if (tilde + 1 + std::strlen(entry + extensionStart) >= patternSize) return 0;
    std::memcpy(pattern, entry, tilde);
    pattern[tilde] = '*';
    std::memcpy(pattern + tilde + 1, entry + extensionStart,
                std::strlen(entry + extensionStart) + 1);
    return n;
}

// Copies length bytes from one open file to another, both from offset 0, in pieces of
// kCopyPiece bytes that travel inside the system where it can (no buffer of ours in between).
bool CopyBetween(FileHandle from, FileHandle to, uint64_t length, bool cancellable) {
    if (!SeekFileTo(from, 0) || !SeekFileTo(to, 0)) return false;
    uint32_t level = cancellable ? BeginProgress(length / 256) : 0;
    bool ok = true;
    uint64_t done = 0;
    while (done < length) {
        if (cancellable && IsCancelled()) {
            ok = false;
            break;
        }
        uint64_t n = std::min(length - done, kCopyPiece);
        uint64_t copied = 0;
        if (!FileCopyBytes(from, to, n, &copied) || copied != n) {
            ok = false;
            break;
        }
        done += n;
        if (level) SetProgress(level, done / 256);
    }
    EndProgress(level);
    return ok;
}

// Writes the document's bytes to an open file from its current position. wroteAny tells
// whether any byte reached the file.
bool WriteText(TEXTSTREAM* stream, FileHandle file, TransferBuffer& buffer, bool cancellable,
               bool* wroteAny) {
    uint64_t size = stream->GetLength();
    uint32_t level = cancellable ? BeginProgress(size) : 0;
    bool ok = true;
    for (uint64_t done = 0; done < size;) {
        size_t n = size - done < buffer.size() ? size_t(size - done) : buffer.size();
        stream->Read(done, buffer.data(), n);
        uint64_t put = 0;
        // A failed write may still have changed the file: count every attempt.
        *wroteAny = true;
        if (!FileWrite(file, buffer.data(), n, &put) || put != n) {
            ok = false;
            break;
        }
        done += n;
        if (level) SetProgress(level, done);
        if (cancellable && IsCancelled()) {
            ok = false;
            break;
        }
    }
    EndProgress(level);
    return ok;
}

// Writes the document's bytes to an open file standing at offset 0, straight from the
// stream's block memory in batches of up to kSaveBatch bytes (each one system call where the
// blocks allow); progress and, when cancellable, the cancel test follow every batch. wroteAny
// tells whether any byte reached the file.
bool WriteTextFromBlocks(TEXTSTREAM* stream, FileHandle file, bool cancellable, bool* wroteAny) {
    uint64_t size = stream->GetLength();
    uint32_t level = BeginProgress(size);
    bool ok = true;
    for (uint64_t done = 0; done < size;) {
        StreamPiece pieces[kSavePieces];
        FilePiece out[kSavePieces];
        size_t count =
            stream->MapPieces(done, std::min(size - done, kSaveBatch), pieces, kSavePieces);
        uint64_t n = 0;
        for (size_t i = 0; i < count; ++i) {
            out[i] = FilePiece{pieces[i].data, pieces[i].length};
            n += pieces[i].length;
        }
        if (n == 0) {
            ok = false; // the stream answered nothing for bytes it holds
            break;
        }
        uint64_t put = 0;
        // A failed write may still have changed the file: count every attempt.
        *wroteAny = true;
        if (!FileWritePieces(file, out, count, &put) || put != n) {
            ok = false;
            break;
        }
        // The disk starts on this batch while the next one is copied, so that the flush at
        // the end of the save has little left to wait for.
        FileStartWriteBack(file, done, n);
        done += n;
        SetProgress(level, done);
        if (cancellable && IsCancelled()) {
            ok = false;
            break;
        }
    }
    EndProgress(level);
    return ok;
}

bool IsReadOnlyFile(const char* path) {
    uint32_t attributes = 0;
    return FileAttributes(path, &attributes) && (attributes & kFileAttributeReadOnly);
}

} // namespace

FileHandle CreateUniqueFile(const char* name, char* outName, size_t outSize,
                            const char* templatePath) {
    if (outName && outSize) outName[0] = 0;
    char full[kMaxPath];
    if (!GetFullPath(nullptr, name && *name ? name : "temp.tmp", full, sizeof full)) return 0;
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (!SplitPath(full, &prefixLength, &rooted, &directoryLength, &extensionStart)) return 0;

    if (FileHandle file = FileCreateNew(full, templatePath)) {
        CopyName(outName, outSize, full);
        return file;
    }
    if (!FileExists(full, nullptr)) return 0; // the folder is missing or not writable

    // The directory to list: without its trailing separator unless it is the root.
    char directory[kMaxPath];
    size_t listLength = directoryLength;
    if (listLength > prefixLength + 1 && IsPathSeparator(full[listLength - 1])) --listLength;
    std::memcpy(directory, full, listLength);
    directory[listLength] = 0;
    const char* wanted = full + directoryLength;
    size_t baseLength = extensionStart - directoryLength;

    uint32_t lastTried = 0;
    for (;;) {
        NumberSet used;
        char entry[kMaxPath];
        char pattern[kMaxPath];
        bool isDirectory = false;
        FileHandle find = FindFirst(directory, entry, sizeof entry, nullptr, 0, &isDirectory,
                                    nullptr, nullptr, nullptr, 0);
        if (find) {
            do {
                if (MatchWildcard(entry, wanted)) {
                    used.Add(0);
                } else if (uint32_t n = TildeNumber(entry, pattern, sizeof pattern)) {
                    if (MatchWildcard(pattern, wanted)) used.Add(n);
                }
            } while (FindNext(find, entry, sizeof entry, nullptr, 0, &isDirectory, nullptr, nullptr,
                              nullptr, 0));
            EndFind(find);
        }
        uint32_t number = used.SmallestUnused();
        if (number >= kNumberLimit || number == lastTried) return 0;
        lastTried = number;

        char marker[8] = "~";
        char digits[8];
        size_t d = 0;
        for (uint32_t v = number; v; v /= 10)
            digits[d++] = char('0' + v % 10);
        for (size_t k = 0; k < d; ++k)
            marker[1 + k] = digits[d - 1 - k];
        marker[1 + d] = 0;
        size_t markerLength = 1 + d;
        // Names that had fewer than 8 characters before the extension keep to 8.
        size_t keep = baseLength;
        if (baseLength + markerLength >= 8)
            keep = baseLength < 8 ? 8 - markerLength : baseLength - markerLength;

        char candidate[kMaxPath];
        size_t extensionLength = std::strlen(full + extensionStart);
        if (directoryLength + keep + markerLength + extensionLength >= sizeof candidate) return 0;
        std::memcpy(candidate, full, directoryLength + keep);
        std::memcpy(candidate + directoryLength + keep, marker, markerLength);
        std::memcpy(candidate + directoryLength + keep + markerLength, full + extensionStart,
                    extensionLength + 1);

        if (FileHandle file = FileCreateNew(candidate, templatePath)) {
            CopyName(outName, outSize, candidate);
            return file;
        }
        if (!FileExists(candidate, nullptr)) return 0;
    }
}

namespace {

// Copies an open file's bytes and last-write time into a new, empty file and closes the
// target; answers whether the copy is complete.
bool CopyInto(FileHandle source, FileHandle target) {
    // FileLength answers 0 on failure, which would pass for an empty file. The end of the copy
    // is set first, reserving the space.
    uint64_t length = 0;
    bool ok = SeekFile(source, 0, 2, &length) && FileTruncate(target, length);
    if (ok) ok = CopyBetween(source, target, length, true);
    if (!FileSetTimeAndClose(target, FileModifiedTime(source))) ok = false;
    return ok;
}

} // namespace

bool CopyFileContents(const char* from, const char* to) {
    FileHandle source = FileOpenRead(from);
    if (!source) return false;
    FileHandle target = FileCreateNew(to, from);
    if (!target) target = FileCreateNew(to, nullptr);
    if (!target) {
        FileClose(source);
        return false;
    }
    bool ok = CopyInto(source, target);
    if (!ok) FileDelete(to);
    FileClose(source);
    return ok;
}

namespace {

enum class Target { kNewFile, kInPlace, kTemporary };

// Puts the old contents back into path after a failed in-place write: in place first (so hard
// links stay linked and the file keeps its identity), else by moving the keeper file back
// under the name. Answers whether path holds its old contents again.
bool RestoreFromKeeper(const char* path, const char* keeper, bool keeperIsSpare, uint64_t oldTime) {
    bool restored = false;
    if (FileHandle file = FileOpenReadWrite(path)) {
        if (FileHandle copy = FileOpenRead(keeper)) {
            uint64_t length = FileLength(copy);
            restored = CopyBetween(copy, file, length, false) && FileTruncate(file, length);
            FileClose(copy);
        }
        if (!FileSetTimeAndClose(file, oldTime)) restored = false;
    }
    if (restored) {
        if (keeperIsSpare) FileDelete(keeper);
        return true;
    }
    FileDelete(path);
    return FileMove(keeper, path);
}

// Reserves a name that does not exist yet, derived from wanted (its file is not kept).
bool ReserveUnusedName(const char* wanted, char* out, size_t outSize) {
    FileHandle file = CreateUniqueFile(wanted, out, outSize, nullptr);
    if (!file) return false;
    FileClose(file);
    return FileDelete(out);
}

// Puts the completed temporary file in the place of path. The old file first moves aside, so
// that at every moment one name holds the old text and one the new; if the temporary file
// cannot take the name, the old file goes back and the new text stays in the temporary file.
bool ReplaceByTemporary(const char* path, const char* temporary, const char* temporaryPattern) {
    char aside[kMaxPath];
    if (!ReserveUnusedName(temporaryPattern, aside, sizeof aside)) return false;
    if (!FileMove(path, aside)) return false;
    if (!FileMove(temporary, path)) {
        FileMove(aside, path);
        return false;
    }
    FileDelete(aside); // other hard links keep the old contents
    return true;
}

// Copies the file at path to a temporary name beside it and moves the copy over the old backup
// only once it is complete, so that a copy that fails (a full disk, say) leaves the previous
// backup as it was.
bool MakeBackup(const char* path, const char* backupName, const char* temporaryPattern) {
    FileHandle source = FileOpenRead(path);
    if (!source) return false;
    char copyName[kMaxPath];
    FileHandle copy = CreateUniqueFile(temporaryPattern, copyName, sizeof copyName, path);
    bool ok = copy != 0;
    if (ok) {
        // The previous version keeps the file's owner where that is permitted; a backup owned
        // by whoever saved is still a backup.
        FileCopyOwner(source, copy);
        ok = CopyInto(source, copy) && FileMoveReplacing(copyName, backupName);
        if (!ok) FileDelete(copyName);
    }
    FileClose(source);
    return ok;
}

// How an in-place write without a backup is guarded.
enum class Guard {
    kSpare,    // a copy of the old contents lies beside the file (spareName)
    kReserved, // no copy could be created, but the space for the new text is reserved
    kNone,     // neither: the file must not be written
    kFailed,   // the copy could be created but not written: writes fail already
};

// Keeps a copy of the old contents beside the file until the new ones are complete, so that a
// failed write can be undone. Where no copy can even be created (no inodes left, a folder that
// takes no new files), the space the new text needs is reserved instead, so that a full disk
// cannot stop the write part of the way through.
Guard GuardInPlaceWrite(FileHandle file, uint64_t oldLength, uint64_t oldTime, uint64_t newLength,
                        const char* temporaryPattern, const char* path, char* spareName,
                        size_t spareSize) {
    if (FileHandle spare = CreateUniqueFile(temporaryPattern, spareName, spareSize, path)) {
        bool copied = CopyBetween(file, spare, oldLength, false);
        if (!FileSetTimeAndClose(spare, oldTime)) copied = false;
        if (copied) return Guard::kSpare;
        FileDelete(spareName);
        spareName[0] = 0;
        return Guard::kFailed;
    }
    spareName[0] = 0;
    return FileReserve(file, newLength) ? Guard::kReserved : Guard::kNone;
}

// Gives a file that was not written after all its old length and time again (a reservation
// may have grown it).
void PutBackLength(const char* path, uint64_t oldLength, uint64_t oldTime) {
    if (FileHandle file = FileOpenReadWrite(path)) {
        if (FileLength(file) != oldLength) FileTruncate(file, oldLength);
        FileSetTimeAndClose(file, oldTime);
    }
}

// How a save ended.
enum class SaveResult : uint8_t {
    kSaved,
    kFailed,    // could not open, create, write or rename; the disk is repaired where it can be
    kNoSafeWay, // refused before anything was written: no spare copy, no reserved space
};

// What one save has found out and set up about its target, from the opening to the end.
struct SaveTarget {
    char temporaryName[kMaxPath] = {};
    char backupName[kMaxPath] = {};
    char temporaryUsed[kMaxPath] = {};
    char spareName[kMaxPath] = {}; // copy of the old contents kept during an in-place write
    bool backup = false;
    Target target = Target::kNewFile;
    FileHandle file = 0;
    bool reserved = false; // an in-place write guarded by reserved space alone
    uint64_t oldLength = 0, oldTime = 0;
    uint64_t size = 0; // of the text to write
};

// Closes the target's file: it is not written after all.
void DropFile(SaveTarget* t) {
    FileClose(t->file);
    t->file = 0;
}

// An existing file opened for writing: the text goes into a temporary file beside it when that
// can have the old file's owner, else in place; then the backup is made or the in-place write
// guarded. Leaves t->file 0 when the file must not be written; answers kNoSafeWay when no
// guard could be set up.
SaveResult PrepareExisting(TEXTFILE* document, const char* path, SaveTarget* t) {
    if (!document->preserveFileLinks) {
        if (FileHandle temporary = CreateUniqueFile(t->temporaryName, t->temporaryUsed,
                                                    sizeof t->temporaryUsed, path)) {
            // A new file belongs to whoever saves. It takes the old one's place only
            // when it can have the old one's owner and group; else the text goes in
            // place, so that the owner never changes behind the user's back.
            if (FileCopyOwner(t->file, temporary)) {
                FileClose(t->file);
                t->file = temporary;
                t->target = Target::kTemporary;
            } else {
                FileClose(temporary);
                FileDelete(t->temporaryUsed);
                t->temporaryUsed[0] = 0;
            }
        }
    }
    if (t->backup) {
        if (!MakeBackup(path, t->backupName, t->temporaryName)) {
            DropFile(t);
            if (t->target == Target::kTemporary) FileDelete(t->temporaryUsed);
        }
    } else if (t->target == Target::kInPlace && t->oldLength > 0) {
        // (A failed write into an empty file is undone by emptying it again.)
        switch (GuardInPlaceWrite(t->file, t->oldLength, t->oldTime, t->size, t->temporaryName,
                                  path, t->spareName, sizeof t->spareName)) {
        case Guard::kSpare:
            break;
        case Guard::kReserved:
            t->reserved = true;
            break;
        case Guard::kNone:
            DropFile(t);
            return SaveResult::kNoSafeWay;
        case Guard::kFailed:
            DropFile(t);
            break;
        }
    }
    return SaveResult::kFailed;
}

// Opens the file the text goes into: a new file at path, or the existing one (see
// PrepareExisting). Notes a file that turns out read-only in the document. Leaves t->file 0
// when nothing may be written.
SaveResult OpenTarget(TEXTFILE* document, const char* path, SaveTarget* t) {
    // The flag is about this file: a name that cannot be written for another reason (a new
    // name in a folder that takes no files) is not a read-only file.
    document->readOnly = 0;
    bool isDirectory = false;
    if (FileExists(path, &isDirectory) && isDirectory) {
        // A folder is neither written nor a read-only file.
    } else if ((t->file = FileCreateNew(path, nullptr))) {
        t->backup = false;
    } else if ((t->file = FileOpenReadWrite(path))) {
        t->target = Target::kInPlace;
        t->oldTime = FileModifiedTime(t->file);
        if (!SeekFile(t->file, 0, 2, &t->oldLength)) {
            // An unknown length would pass for an empty file that needs no spare copy.
            DropFile(t);
        } else if (IsReadOnlyFile(path)) {
            // The write-protect attribute holds even where privileges let the open pass.
            DropFile(t);
            document->readOnly = 1;
        } else {
            document->readOnly = 0;
            return PrepareExisting(document, path, t);
        }
    } else if (FileHandle readable = FileOpenRead(path)) {
        document->readOnly = 1;
        FileClose(readable);
    }
    return SaveResult::kFailed;
}

// Writes the text into the target's file and closes it; answers whether the file holds exactly
// the text. *wroteAny tells whether the file may have changed.
bool WriteTarget(TEXTSTREAM* stream, SaveTarget* t, bool* wroteAny) {
    *wroteAny = false;
    // An in-place target was measured and read through this handle: the text must start at
    // offset 0, or it would land behind the old bytes. Nothing could undo a half-done write
    // guarded by reserved space alone, so a cancel does not stop that one.
    bool written =
        SeekFileTo(t->file, 0) && WriteTextFromBlocks(stream, t->file, !t->reserved, wroteAny);
    if (written && t->target == Target::kInPlace) {
        *wroteAny = true; // the end of the file moves
        written = FileTruncate(t->file, t->size);
    }
    // The file must hold exactly the text, and the system must not report an error on
    // close (data that may not have reached the disk), before the save counts.
    if (written && FileLength(t->file) != t->size) written = false;
    // A write-back error shows only here (close does not report it on local disks), and a
    // temporary file must be on the disk before it takes the name from the old one.
    if (written && !FileFlush(t->file)) written = false;
    if (!FileClose(t->file)) {
        if (written) *wroteAny = true;
        written = false;
    }
    t->file = 0;
    return written;
}

// After a complete write the new text takes the name and the spare copy goes; after a failed
// one the old contents are put back where anything of them was lost. Answers whether the save
// counts.
bool FinishTarget(const char* path, SaveTarget* t, bool written, bool wroteAny) {
    if (written) {
        if (t->target == Target::kInPlace) {
            if (t->spareName[0]) FileDelete(t->spareName);
            return true;
        }
        if (t->target == Target::kTemporary)
            return ReplaceByTemporary(path, t->temporaryUsed, t->temporaryName);
        return true;
    }
    if (t->target == Target::kTemporary) {
        FileDelete(t->temporaryUsed); // the existing file is untouched
    } else if (t->target == Target::kNewFile) {
        FileDelete(path);
    } else if (!wroteAny) {
        if (t->spareName[0]) FileDelete(t->spareName);
        if (t->reserved) PutBackLength(path, t->oldLength, t->oldTime);
    } else if (t->backup) {
        RestoreFromKeeper(path, t->backupName, false, t->oldTime);
    } else if (t->spareName[0]) {
        RestoreFromKeeper(path, t->spareName, true, t->oldTime);
    } else if (t->oldLength == 0) {
        PutBackLength(path, 0, t->oldTime);
    }
    // else: the space was reserved and the write still failed (a failing disk): the file
    // stays as written.
    return false;
}

SaveResult SaveToFile(TEXTFILE* document, const char* path, bool makeBackup) {
    if (!document || !document->stream || !path || !*path) return SaveResult::kFailed;
    TEXTSTREAM* stream = document->stream;

    SaveTarget t;
    ReplaceExtension(path, ".sav", t.temporaryName, sizeof t.temporaryName, true);
    // A backup name that does not fit would name some other file: make no backup then.
    t.backup = makeBackup &&
               ReplaceExtension(path, ".bak", t.backupName, sizeof t.backupName, false) &&
               strcasecmp(t.backupName, path) != 0;
    const uint32_t outer = BeginProgress((t.backup ? 1 : 0) + 1);
    t.size = stream->GetLength();

    SaveResult result = OpenTarget(document, path, &t);
    if (t.file) {
        SetProgress(outer, t.backup ? 1 : 0);
        bool wroteAny = false;
        const bool written = WriteTarget(stream, &t, &wroteAny);
        if (FinishTarget(path, &t, written, wroteAny)) result = SaveResult::kSaved;
    }

    // The history is kept, so edits made before the save can still be undone; the mark tells
    // undo and redo when the text is back to what the file now holds.
    if (result == SaveResult::kSaved) stream->MarkSaved();
    EndProgress(outer);
    return result;
}

} // namespace

bool SaveTo(TEXTFILE* document, const char* path, bool makeBackup) {
    return SaveToFile(document, path, makeBackup) == SaveResult::kSaved;
}

bool TEXTFILE::Save(VIEW* view, const char* newName) {
    if (newName && *newName) {
        char full[kMaxPath];
        if (!GetFullPath(nullptr, newName, full, sizeof full)) {
            // A name cut to fit would name another file.
            ReportError(newName, "Invalid file name.");
            if (view) view->Refresh();
            return false;
        }
        CopyName(fileName, sizeof fileName, full);
        ChooseFileType();
    }
    bool ok = false;
    if (fileName[0]) {
        SaveResult result = SaveToFile(this, fileName, saveBackups != 0);
        ok = result == SaveResult::kSaved;
        if (readOnly && !ok)
            ReportError(fileName, "Save Failed.\nFile is read only.");
        else if (result == SaveResult::kNoSafeWay)
            ReportError(fileName, kNoRoomToSaveSafelyMessage);
        else if (!ok)
            ReportError(fileName,
                        "Save Failed.\nMake sure directory exists and check file permissions.");
    }
    if (view) view->Refresh();
    if (!fileName[0]) ReportError("", "Save Failed.\nNo file name.");
    return ok;
}

namespace {

// The fatal-fault handler writes the salvage files through this hook of the start-up driver.
[[maybe_unused]] const bool salvageWired = (salvageWriter = SalvageAll, true);

// A unique file of the name part of wanted in the folder where Linux keeps a program's state,
// <XDG_STATE_HOME>/varn (the variable when it holds an absolute path, else
// <home>/.local/state/varn; the folders are made where missing, never the home folder itself):
// the salvage's place when nothing can be created beside the document (its folder was
// removed, say). Runs in the fatal-fault handler: no heap, and mkdir is safe there. Windows
// keeps the home folder.
FileHandle CreateInStateFolder(const char* wanted, char* outName, size_t outSize,
                               const char* templatePath) {
    char home[kMaxPath];
    size_t prefixLength = 0, directoryLength = 0, extensionStart = 0;
    bool rooted = false;
    if (!SplitPath(wanted, &prefixLength, &rooted, &directoryLength, &extensionStart)) return 0;
    char folder[kMaxPath];
#ifdef _WIN32
    if (!GetHomeDirectory(home, sizeof home)) return 0;
    std::memcpy(folder, home, sizeof folder);
#else
    const char* variable = std::getenv("XDG_STATE_HOME");
    char base[kMaxPath];
    if (variable && variable[0] == '/') {
        if (!NormalizePath(variable, base, sizeof base)) return 0;
    } else {
        char local[kMaxPath];
        if (!GetHomeDirectory(home, sizeof home) ||
            !PathJoin(home, ".local", local, sizeof local) ||
            !PathJoin(local, "state", base, sizeof base))
            return 0;
        ::mkdir(local, 0700);
    }
    ::mkdir(base, 0700);
    if (!PathJoin(base, "varn", folder, sizeof folder)) return 0;
    ::mkdir(folder, 0700);
#endif
    char inFolder[kMaxPath];
    if (!PathJoin(folder, wanted + directoryLength, inFolder, sizeof inFolder)) return 0;
    return CreateUniqueFile(inFolder, outName, outSize, templatePath);
}

} // namespace

void SalvageAll() {
    // Runs in the fatal-fault handler: no heap, no progress, and no cancel test (a cancel or an
    // error reported before the fault must not stop the salvage).
    for (TEXTFILE* document = FirstDocument(); document; document = document->nextDocument) {
        if (!document->stream || !document->stream->IsModified()) continue;
        char wanted[kMaxPath];
        if (!ReplaceExtension(document->fileName[0] ? document->fileName : "unnamed", ".chk",
                              wanted, sizeof wanted, true))
            continue;
        char used[kMaxPath];
        const char* templatePath = document->fileName[0] ? document->fileName : nullptr;
        FileHandle file = CreateUniqueFile(wanted, used, sizeof used, templatePath);
        if (!file) file = CreateInStateFolder(wanted, used, sizeof used, templatePath);
        if (!file) continue;
        // Written through the handle that created it: a template without write permission
        // must not keep the text out. What could be written stays, even after a failure.
        TransferBuffer buffer(0, 1, [](size_t) { return size_t(0); });
        bool wroteAny = false;
        WriteText(document->stream, file, buffer, false, &wroteAny);
        FileClose(file);
    }
}

} // namespace varn
