// Tests of the file-system layer's Win32 services against a fresh temporary folder: UTF-8 names
// at the UTF-16 boundary, names beyond the classic length limit, file identity, attributes,
// listings, moves that never overwrite and replacements that keep the old file's attributes.
// The path grammar is tested in both styles by files_test (on every platform's build host).
#include "files/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/common.h"

#include <windows.h>
#undef Yield

namespace varn {
namespace {

using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;

// Converts in two passes: the first call only reports the needed count, the second fills the
// buffer. Since the length is passed as -1, the count includes the closing zero, so "f" gives n =
// 2 and the final resize drops that zero. Without the drop, text appended to the result would
// follow an embedded zero.
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(size_t(n - 1));
    return w;
}

// The name as the system spells it for any length.
std::wstring Long(const std::string& utf8) {
    return L"\\\\?\\" + Wide(utf8);
}

// Succeeds only for a name that does not exist yet, because it opens through FileCreateNew.
// FileClose stands before ok in the return so that the handle is closed even after a failed write.
bool WriteThrough(const std::string& path, const std::string& bytes) {
    FileHandle f = FileCreateNew(path.c_str(), nullptr);
    if (!f) return false;
    bool ok = FileWrite(f, bytes.data(), bytes.size(), nullptr);
    return FileClose(f) && ok;
}

// Sizes the buffer by the file's length, then cuts it to the count really read, so a short read
// shows up as a shorter string. A file that cannot be opened yields a marker text, which makes a
// failed comparison explain itself.
std::string ReadThrough(const std::string& path) {
    FileHandle f = FileOpenRead(path.c_str());
    if (!f) return "<cannot open>";
    std::string bytes(size_t(FileLength(f)), '\0');
    uint64_t got = 0;
    SeekFileTo(f, 0);
    FileRead(f, bytes.data(), bytes.size(), &got);
    FileClose(f);
    bytes.resize(size_t(got));
    return bytes;
}

// A set makes the comparisons independent of the order in which the system lists entries. Folders
// get a "/" at the end, so one string carries both name and kind. The loop tests at its end
// because FindFirst has already delivered the first entry. A zero handle gives an empty set,
// whether the folder is missing or has nothing to list.
std::set<std::string> List(const std::string& dir) {
    std::set<std::string> names;
    char name[kMaxPath];
    bool isDir = false;
    FileHandle s =
        FindFirst(dir.c_str(), name, sizeof name, nullptr, 0, &isDir, nullptr, nullptr, nullptr, 0);
    if (!s) return names;
    do
        names.insert(std::string(name) + (isDir ? "/" : ""));
    while (FindNext(s, name, sizeof name, nullptr, 0, &isDir, nullptr, nullptr, nullptr, 0));
    EndFind(s);
    return names;
}

TEST(Win32Files, Utf8NamesReachTheSystemAsTheirCharacters) {
    TempDir dir;
    // ASSERT leaves the test at once, so no later line builds names on an empty folder path.
    ASSERT_FALSE(dir.path().empty());
    // The first literal is split because a hex escape takes in every hex digit that follows:
    // without the break, the "e" would become part of \x9F. The other names continue with a
    // character that is no hex digit.
    const char* names[] = {"gr\xC3\xBC\xC3\x9F"
                           "e.txt",
                           "\xE2\x82\xAC-euro.txt", "\xE6\xBC\xA2\xE5\xAD\x97.txt", "plain.txt"};
    for (const char* n : names) {
        std::string path = dir / n;
        // Each file holds its own name as its content, so reading it back also shows that the
        // names did not lead to one another's files.
        ASSERT_TRUE(WriteThrough(path, n)) << n;
        // The system knows the file by the same characters: UTF-16 of the UTF-8 name.
        EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << n;
        EXPECT_EQ(ReadThrough(path), n);
        char leaf[kMaxPath];
        uint64_t size = 0;
        ASSERT_TRUE(
            GetFileInfo(path.c_str(), leaf, sizeof leaf, nullptr, &size, nullptr, nullptr, 0));
        EXPECT_STREQ(leaf, n);
        EXPECT_EQ(size, std::strlen(n));
    }
    EXPECT_EQ(List(dir.path()), std::set<std::string>(std::begin(names), std::end(names)));
    // Bytes that are not UTF-8 name no file rather than another one.
    EXPECT_EQ(FileCreateNew((dir / "bad\xFF.txt").c_str(), nullptr), 0u);
}

TEST(Win32Files, NamesLongerThanTheClassicLimitWork) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Three folders of 80 characters make the file's full name longer than 260.
    std::string deep = dir.path();
    // Each round adds a separator and 80 letters, 81 characters in all, so three rounds add 243
    // and "\file.txt" another 9. The folders are made one by one because CreateDirectoryW creates
    // only the last part of a path.
    for (int i = 0; i < 3; ++i) {
        deep = deep + "\\" + std::string(80, char('a' + i));
        ASSERT_TRUE(CreateDirectoryW(Long(deep).c_str(), nullptr));
    }
    std::string path = deep + "\\file.txt";
    // These two bounds keep the test meaningful: the path must exceed the classic limit, yet still
    // fit the kMaxPath buffers.
    ASSERT_GT(path.size(), size_t(MAX_PATH));
    ASSERT_LT(path.size(), kMaxPath);
    ASSERT_TRUE(WriteThrough(path, "long"));
    EXPECT_EQ(ReadThrough(path), "long");
    // Starts as true so that the check below proves FileExists wrote the answer.
    bool isDir = true;
    EXPECT_TRUE(FileExists(path.c_str(), &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_EQ(List(deep), std::set<std::string>{"file.txt"});
    std::string moved = deep + "\\moved.txt";
    EXPECT_TRUE(FileMove(path.c_str(), moved.c_str()));
    EXPECT_TRUE(FileDelete(moved.c_str()));
    EXPECT_FALSE(FileExists(moved.c_str(), nullptr));
}

TEST(Win32Files, IdentityIsTheVolumeAndTheFileIndex) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The link is a second name for the same file, while the copy is another file with equal
    // bytes. Identity must therefore follow neither the name nor the content.
    std::string a = dir / "a.txt", link = dir / "link.txt", copy = dir / "copy.txt";
    ASSERT_TRUE(WriteWholeFile(a, "same"));
    ASSERT_TRUE(WriteWholeFile(copy, "same"));
    ASSERT_TRUE(CreateHardLinkW(Wide(link).c_str(), Wide(a).c_str(), nullptr));
    FileIdentity ia, il, ic;
    ASSERT_TRUE(GetFileIdentity(a.c_str(), &ia));
    ASSERT_TRUE(GetFileIdentity(link.c_str(), &il));
    ASSERT_TRUE(GetFileIdentity(copy.c_str(), &ic));
    EXPECT_EQ(ia, il);
    EXPECT_NE(ia, ic);
    FileIdentity folder;
    EXPECT_TRUE(GetFileIdentity(dir.path().c_str(), &folder));
    EXPECT_NE(folder, ia);
    EXPECT_FALSE(GetFileIdentity((dir / "missing").c_str(), &folder));
    // The open file's state names the same file.
    FileHandle f = FileOpenRead(link.c_str());
    ASSERT_NE(f, 0u);
    FileState state;
    ASSERT_TRUE(GetFileState(f, &state));
    EXPECT_EQ(state.device, ia.device);
    EXPECT_EQ(state.inode, ia.inode);
    EXPECT_EQ(state.length, 4u);
    FileClose(f);
}

TEST(Win32Files, AttributesAreTheSystemsBits) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        DWORD set;
        uint32_t expected;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 0},
        {FILE_ATTRIBUTE_READONLY, kFileAttributeReadOnly},
        {FILE_ATTRIBUTE_HIDDEN, kFileAttributeHidden},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         kFileAttributeHidden | kFileAttributeSystem},
        {FILE_ATTRIBUTE_ARCHIVE, kFileAttributeArchive},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = dir / ("f" + std::to_string(i++));
        ASSERT_TRUE(WriteWholeFile(path, "x"));
        ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), c.set));
        // A nonzero start value exposes a call that succeeds without writing its result: in the
        // first row no bits are expected, so leftovers of 99 would fail the second check.
        uint32_t bits = 99;
        ASSERT_TRUE(FileAttributes(path.c_str(), &bits));
        // This check demands each expected bit; the next one forbids the others except archive.
        // For the first row this one holds trivially, 0 == 0, and the next does the work.
        EXPECT_EQ(bits & c.expected, c.expected) << path;
        // (Wine reports the archive bit on every file; Windows only where it was set.)
        EXPECT_EQ(bits & ~(c.expected | kFileAttributeArchive), 0u) << path;
        // Windows does not delete a read-only file, so the attribute is cleared to let the folder
        // be emptied.
        SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    uint32_t bits = 0;
    ASSERT_TRUE(FileAttributes(dir.path().c_str(), &bits));
    EXPECT_TRUE(bits & kFileAttributeDirectory);
    EXPECT_FALSE(FileAttributes((dir / "missing").c_str(), &bits));
}

TEST(Win32Files, OpeningRefusesFoldersAndMissingFiles) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    EXPECT_EQ(FileOpenRead(dir.path().c_str()), 0u);
    EXPECT_EQ(FileOpenReadWrite(dir.path().c_str()), 0u);
    EXPECT_EQ(FileOpenRead((dir / "missing").c_str()), 0u);
    EXPECT_FALSE(IsRegularFile(dir.path().c_str()));
    ASSERT_TRUE(WriteWholeFile(dir / "f", "x"));
    EXPECT_TRUE(IsRegularFile((dir / "f").c_str()));
    EXPECT_EQ(FileCreateNew((dir / "f").c_str(), nullptr), 0u); // never over what exists
}

TEST(Win32Files, AnOpenFileCanBeMovedAsideAndReplaced) {
    // The save moves the old file aside and the new one in while the document holds it open.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "doc.txt", aside = dir / "doc.old", fresh = dir / "doc.new";
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // Windows renames an open file only if its handle shares delete access, so the moves below
    // also test the sharing mode FileOpenReadWrite uses.
    FileHandle held = FileOpenReadWrite(path.c_str());
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(WriteWholeFile(fresh, "new"));
    EXPECT_FALSE(FileMove(fresh.c_str(), path.c_str())); // never overwrites
    ASSERT_TRUE(FileMove(path.c_str(), aside.c_str()));
    ASSERT_TRUE(FileMove(fresh.c_str(), path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), "new");
    // Four zeroed bytes for a read of three: the last stays zero and ends the string for
    // EXPECT_STREQ.
    char old[4] = {};
    uint64_t got = 0;
    // The handle follows the file and not its name, so it still reads "old" although the path now
    // leads to "new".
    ASSERT_TRUE(SeekFileTo(held, 0));
    ASSERT_TRUE(FileRead(held, old, 3, &got));
    EXPECT_STREQ(old, "old");
    EXPECT_TRUE(FileClose(held));
    EXPECT_TRUE(FileDelete(aside.c_str()));
}

TEST(Win32Files, MoveReplacingKeepsTheReplacedFilesAttributes) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "doc.txt", fresh = dir / "doc.tmp";
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // Only the old file is made hidden, so the bit found after the move must come from the
    // replaced file and not from the new one.
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WriteWholeFile(fresh, "new"));
    ASSERT_TRUE(FileMoveReplacing(fresh.c_str(), path.c_str()));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_FALSE(FileExists(fresh.c_str(), nullptr));
    uint32_t bits = 0;
    ASSERT_TRUE(FileAttributes(path.c_str(), &bits));
    EXPECT_TRUE(bits & kFileAttributeHidden);
    // A folder is never replaced, nor moved in.
    EXPECT_FALSE(FileMoveReplacing(dir.path().c_str(), path.c_str()));
    // The successful replacement used up this name, so the file is made again for the opposite
    // case, a file moved onto a folder.
    ASSERT_TRUE(WriteWholeFile(fresh, "x"));
    EXPECT_FALSE(FileMoveReplacing(fresh.c_str(), dir.path().c_str()));
}

TEST(Win32Files, CreateNewCarriesTheTemplatesHiddenAndSystemBits) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string templ = dir / "t", made = dir / "m";
    ASSERT_TRUE(WriteWholeFile(templ, "t"));
    ASSERT_TRUE(
        SetFileAttributesW(Wide(templ).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // The second argument names the file whose attributes are taken over; the other tests pass
    // null there.
    FileHandle f = FileCreateNew(made.c_str(), templ.c_str());
    ASSERT_NE(f, 0u);
    EXPECT_TRUE(FileWrite(f, "abc", 3, nullptr)); // still writable
    EXPECT_TRUE(FileClose(f));
    uint32_t bits = 0;
    ASSERT_TRUE(FileAttributes(made.c_str(), &bits));
    EXPECT_EQ(bits & (kFileAttributeHidden | kFileAttributeSystem),
              kFileAttributeHidden | kFileAttributeSystem);
    SetFileAttributesW(Wide(templ).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(Wide(made).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Files, ListingsSkipDotEntriesAndMarkFolders) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(WriteWholeFile(dir / "b.txt", "bb"));
    ASSERT_TRUE(WriteWholeFile(dir / "a.c", "a"));
    ASSERT_TRUE(CreateDirectoryW(Wide(dir / "sub").c_str(), nullptr));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(List(dir.path()), (std::set<std::string>{"a.c", "b.txt", "sub/"}));
    // With a separator at the end, and with forward slashes, the same folder.
    EXPECT_EQ(List(dir.path() + "\\"), List(dir.path()));
    std::string forward = dir.path();
    for (char& c : forward)
        if (c == '\\') c = '/';
    EXPECT_EQ(List(forward), List(dir.path()));
    EXPECT_TRUE(List(dir / "sub").empty()); // only dot entries: no listing stays open
    EXPECT_EQ(FindFirst((dir / "missing").c_str(), nullptr, 0, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr, 0),
              0u);
    // A number that came from no FindFirst call must be refused like a finished listing.
    EXPECT_FALSE(FindNext(12345, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
}

TEST(Win32Files, TimesAreTheSystemsFileTimes) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "t.txt";
    ASSERT_TRUE(WriteWholeFile(path, "t"));
    FileHandle f = FileOpenReadWrite(path.c_str());
    ASSERT_NE(f, 0u);
    // File times count steps of 100 nanoseconds from the start of 1601, so this Unix second
    // corresponds to 133444736000000000.
    const uint64_t when = FileTimeFromUnix(1700000000, 0);
    // This call also closes the handle, so f must not be used or closed again.
    ASSERT_TRUE(FileSetTimeAndClose(f, when));
    uint64_t listed = 0;
    ASSERT_TRUE(GetFileInfo(path.c_str(), nullptr, 0, nullptr, nullptr, &listed, nullptr, 0));
    EXPECT_EQ(listed, when);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data));
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    EXPECT_EQ(uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 |
                  data.ftLastWriteTime.dwLowDateTime,
              when);
}

TEST(Win32Files, ReadAtReadsTheBytesAtTheOffset) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "r.txt";
    ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
    FileHandle f = FileOpenRead(path.c_str());
    ASSERT_NE(f, 0u);
    char buffer[8] = {};
    uint64_t got = 0;
    // The file has ten bytes. Offset 3 gives four of them, offset 8 only the last two, and offset
    // 20, beyond the end, succeeds with a count of zero.
    ASSERT_TRUE(FileReadAt(f, 3, buffer, 4, &got));
    EXPECT_EQ(std::string(buffer, size_t(got)), "3456");
    ASSERT_TRUE(FileReadAt(f, 8, buffer, 4, &got));
    EXPECT_EQ(std::string(buffer, size_t(got)), "89"); // the end stops the read, no failure
    ASSERT_TRUE(FileReadAt(f, 20, buffer, 4, &got));
    EXPECT_EQ(got, 0u);
    FileClose(f);
}

TEST(Win32Files, TruncateReserveAndFlush) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir / "z.txt";
    ASSERT_TRUE(WriteWholeFile(path, "abcdef"));
    FileHandle f = FileOpenReadWrite(path.c_str());
    ASSERT_NE(f, 0u);
    ASSERT_TRUE(FileReserve(f, 1 << 20));
    // Reserving keeps the size where the system can allocate beyond the end; elsewhere the file
    // grows with zero bytes. Its bytes stay in either case.
    uint64_t length = FileLength(f);
    EXPECT_TRUE(length == 6u || length == 1u << 20) << length;
    std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.substr(0, 6), "abcdef");
    // Whatever follows the first six bytes must be zero. If the size did not change, the search
    // starts at the end and finds nothing, which passes as well.
    EXPECT_EQ(bytes.find_first_not_of('\0', 6), std::string::npos);
    // Cuts into the original text, not just the reserved part, so the final "abc" shows that
    // neither "def" nor padding survives.
    EXPECT_TRUE(FileTruncate(f, 3));
    EXPECT_EQ(FileLength(f), 3u);
    EXPECT_TRUE(FileFlush(f));
    EXPECT_TRUE(FileClose(f));
    EXPECT_EQ(ReadWholeFile(path), "abc");
}

TEST(Win32Files, ProgramAndCurrentFolder) {
    char program[kMaxPath];
    ASSERT_TRUE(GetProgramPath(program, sizeof program));
    // Ties the test to the name of its executable: renaming the build target breaks this line.
    EXPECT_NE(std::strstr(program, "files_win32_test.exe"), nullptr);
    // The current folder belongs to the whole process, so it is saved here and restored at the
    // end. The restore also has to come before the temporary folder is removed, as Windows does
    // not remove a folder that is a process's current one.
    char current[kMaxPath];
    ASSERT_TRUE(GetCurrentDir(current, sizeof current));
    TempDir dir;
    ASSERT_TRUE(SetCurrentDir(dir.path().c_str()));
    char now[kMaxPath];
    ASSERT_TRUE(GetCurrentDir(now, sizeof now));
    // Compared without regard to case, since Windows file names normally ignore it and the two
    // spellings may differ.
    EXPECT_EQ(_stricmp(now, dir.path().c_str()), 0) << now;
    EXPECT_TRUE(SetCurrentDir(current));
}

} // namespace
} // namespace varn
