// Tests of the file-system layer: the path grammar in both path styles and the POSIX services
// against a fresh temporary folder.
#include "files/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/threads.h"
#include "support/common.h"
#include "support/smalldisk.h"

namespace varn {
namespace {

// The style is passed explicitly, so the Windows path grammar is exercised on a POSIX host too. In
// the tables below, a row's first column chooses the grammar and the other columns are judged by
// it alone.
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// ----- SplitPath
// ----------------------------------------------------------------------------------

struct SplitCase {
    PathStyle style;
    const char* path;
    // When this is false the path is refused and the remaining columns are fillers that are not
    // compared.
    bool ok;
    // Length in bytes of the drive or share at the front. "\\srv\sh\x.txt" gives 8: two
    // separators, "srv", one separator, "sh". A path without such a part has 0.
    size_t prefix;
    // True when the path starts from a root after its prefix. "C:\x" is rooted and "C:x" is not. A
    // share counts as rooted even with nothing behind it, while "ab:\x", whose prefix is longer
    // than a drive, does not.
    bool rooted;
    // Offset at which the last name begins, which is also the length of everything up to and
    // including the last separator. "C:\x\a.html" gives 5. Without a name it equals the path
    // length.
    size_t directory;
    // Offset of the dot that starts the extension, or the path length when there is none. "x/y.c"
    // gives 3. "a.config" gives 8, its full length, so a dot with six characters behind it does
    // not count as an extension here.
    size_t extension;
};

TEST(SplitPath, Table) {
    const SplitCase cases[] = {
        {W, "\\\\srv", false, 0, false, 0, 0},
        {W, "\\\\srv\\", false, 0, false, 0, 0},
        {W, "\\\\\\sh", false, 0, false, 0, 0},
        {W, "\\\\srv\\sh\\x.txt", true, 8, true, 9, 10},
        {W, "//srv/sh", true, 8, true, 8, 8},
        {W, "C:\\x\\a.html", true, 2, true, 5, 6},
        {W, "C:x", true, 2, false, 2, 3},
        {W, "C:", true, 2, false, 2, 2},
        {W, "x\\y", true, 0, false, 2, 3},
        {W, "x/y.c", true, 0, false, 2, 3},
        {W, "\\x", true, 0, true, 1, 2},
        {W, "a.config", true, 0, false, 0, 8},
        {W, ".profile", true, 0, false, 0, 8},
        {W, "d\\.profile", true, 0, false, 2, 10},
        {W, "a b:c", true, 0, false, 0, 5},
        {W, "ab:\\x", true, 3, false, 4, 5},
        {W, "a.b\\c", true, 0, false, 4, 5},
        {W, "", true, 0, false, 0, 0},
        {P, "/a/b.txt", true, 0, true, 3, 4},
        {P, "a\\b.txt", true, 0, false, 0, 3},
        {P, "C:x", true, 0, false, 0, 3},
        {P, "//srv/sh", true, 0, true, 6, 8},
        {P, "/home/u/.profile", true, 0, true, 8, 16},
        {P, "dir/a.html", true, 0, false, 4, 5},
        {P, "", true, 0, false, 0, 0},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The outputs start with values that no row expects, and rooted starts as the opposite of
        // the expected answer, so an output that was left unwritten fails the row instead of
        // passing by chance.
        size_t prefix = 99, directory = 99, extension = 99;
        bool rooted = !c.rooted;
        ASSERT_EQ(SplitPath(c.path, &prefix, &rooted, &directory, &extension, c.style), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(prefix, c.prefix);
        EXPECT_EQ(rooted, c.rooted);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(extension, c.extension);
    }
    // A null path is refused, but null outputs in the next call are allowed: a caller may ask only
    // whether the path is well formed.
    EXPECT_FALSE(SplitPath(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(SplitPath("/a", nullptr, nullptr, nullptr, nullptr));
}

TEST(IsPathSeparator, ByStyle) {
    EXPECT_TRUE(IsPathSeparator('/', W));
    EXPECT_TRUE(IsPathSeparator('\\', W));
    EXPECT_TRUE(IsPathSeparator('/', P));
    // A backslash is an ordinary file name character under POSIX, which is why "a\b.txt" in the
    // table above is one name with its directory part at 0. The colon below ends a drive prefix
    // but separates nothing.
    EXPECT_FALSE(IsPathSeparator('\\', P));
    EXPECT_FALSE(IsPathSeparator(':', W));
}

// ----- PathJoin
// -----------------------------------------------------------------------------------

struct JoinCase {
    PathStyle style;
    const char* directory;
    const char* name;
    const char* expected;
};

// Exactly one separator ends up between the parts. One that is already there is kept as written,
// so "C:\a/" and "b" give "C:\a/b", and one on each side is merged. An empty directory returns the
// name untouched, and an empty name still leaves a separator at the end of "a\". Nothing is
// normalised.
TEST(PathJoin, Table) {
    const JoinCase cases[] = {
        {W, "C:\\a", "b", "C:\\a\\b"}, {W, "C:\\a\\", "\\b", "C:\\a\\b"},
        {W, "C:\\a/", "b", "C:\\a/b"}, {W, "", "\\b", "\\b"},
        {W, "a", "", "a\\"},           {W, "C:", "\\x", "C:\\x"},
        {P, "/a", "b", "/a/b"},        {P, "/a/", "/b", "/a/b"},
        {P, "/a", "\\b", "/a/\\b"},    {P, "", "/b", "/b"},
        {P, "a\\", "b", "a\\/b"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
        char out[kMaxPath];
        EXPECT_TRUE(PathJoin(c.directory, c.name, out, sizeof out, c.style));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(PathJoin, TruncatesAndTerminates) {
    char out[8];
    // With the buffer full of 'x', the terminator that strlen finds next must have been written by
    // PathJoin.
    std::memset(out, 'x', sizeof out);
    // The full result "/abc/defgh" has 10 characters. The 8-byte buffer takes 7 of them and the
    // terminator, so the name is cut after "de" and the call returns false.
    EXPECT_FALSE(PathJoin("/abc", "defgh", out, sizeof out, P));
    EXPECT_EQ(std::strlen(out), 7u);
    EXPECT_STREQ(out, "/abc/de");
    // Here the directory alone is too long. It is cut in the same way and the name is not reached.
    EXPECT_FALSE(PathJoin("/abcdefghij", "x", out, sizeof out, P));
    EXPECT_STREQ(out, "/abcdef");
}

TEST(PathJoin, IntoTheDirectoryBuffer) {
    char buf[kMaxPath] = "/home/u";
    // Input and output are the same buffer, so the directory must be extended where it stands;
    // clearing or terminating the output first would destroy it.
    EXPECT_TRUE(PathJoin(buf, "notes.txt", buf, sizeof buf, P));
    EXPECT_STREQ(buf, "/home/u/notes.txt");
}

// ----- NormalizePath
// ------------------------------------------------------------------------------

struct NormalizeCase {
    PathStyle style;
    const char* path;
    bool ok;
    // Compared only for rows with ok set; what a refusal leaves in the buffer is the subject of
    // the length test below.
    const char* expected;
};

// In Windows style a run of n dots climbs n-1 levels. In "a\...\b" the first level removes "a" and
// the second is left over, giving "..\b". Leftover climbs are merged, so "..\..\x" becomes
// "...\x". A rooted path drops climbs above its root. In POSIX style "..." is a plain name and
// leftover ".." parts stay separate.
TEST(NormalizePath, Table) {
    const NormalizeCase cases[] = {
        {W, "c:/a//b/./c/../d", true, "c:\\a\\b\\d"},
        {W, "a\\...\\b", true, "..\\b"},
        {W, "..\\..\\x", true, "...\\x"},
        {W, "...\\x", true, "...\\x"},
        {W, "\\..\\x", true, "\\x"},
        {W, "C:\\..\\..\\x", true, "C:\\x"},
        {W, "C:..\\x", true, "C:..\\x"},
        {W, "//srv/sh/x/../y", true, "\\\\srv\\sh\\y"},
        {W, "\\\\srv\\sh", true, "\\\\srv\\sh\\"},
        {W, "\\\\srv\\sh\\..\\..", true, "\\\\srv\\sh\\"},
        {W, "a\\b\\", true, "a\\b"},
        {W, "a\\..", true, ""},
        {W, ".", true, ""},
        {W, "", true, ""},
        {W, "a\\b\\c\\....\\d", true, "d"},
        {W, "\\\\srv", false, ""},
        // A relative path must not come out as one with a drive or other prefix.
        {W, "x\\..\\c:\\y", false, ""},
        {W, ".\\ab:/a", false, ""},
        {W, "C:x\\..\\d:y", true, "C:d:y"},
        {W, "..\\c:x", true, "..\\c:x"},
        {P, "/a//b/./c/../d", true, "/a/b/d"},
        {P, "a/.../b", true, "a/.../b"},
        {P, "../../x", true, "../../x"},
        {P, "a/../../x", true, "../x"},
        {P, "/../x", true, "/x"},
        {P, "/", true, "/"},
        {P, "//x//", true, "/x"},
        {P, "a\\b/../c", true, "c"},
        {P, "C:/x", true, "C:/x"},
        {P, "..", true, ".."},
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.path);
        char out[kMaxPath];
        ASSERT_EQ(NormalizePath(c.path, out, sizeof out, c.style), c.ok);
        if (c.ok) {
            EXPECT_STREQ(out, c.expected);
            // Normalised output is a fixed point.
            char again[kMaxPath];
            // Feeding the result back in catches output that would be read differently the second
            // time, such as a merged run of dots that climbs further or a name that now looks like
            // a drive.
            ASSERT_TRUE(NormalizePath(out, again, sizeof again, c.style));
            EXPECT_STREQ(again, out);
        }
    }
}

TEST(NormalizePath, InPlaceAndExamineOnly) {
    char buf[kMaxPath] = "/a/./b/../c";
    // Source and destination may be the same buffer.
    EXPECT_TRUE(NormalizePath(buf, buf, sizeof buf, P));
    EXPECT_STREQ(buf, "/a/c");
    // A null output only examines the path, and size 0 then sets no limit. With a size, the input
    // and its terminator must fit as well: "/x/../y" needs 8 bytes, so 8 passes and 7 fails
    // although the result "/y" would need only 3.
    EXPECT_TRUE(NormalizePath("/x/../y", nullptr, 0, P));
    EXPECT_TRUE(NormalizePath("/x/../y", nullptr, 8, P));
    EXPECT_FALSE(NormalizePath("/x/../y", nullptr, 7, P));
    // The input with its terminator fills exactly 9 bytes, but a bare share gains a root
    // separator, and "\\srv\sh\" needs 10.
    EXPECT_FALSE(NormalizePath("\\\\srv\\sh", nullptr, 9, W));
    // The missing share name makes the path invalid by itself, whatever the limit.
    EXPECT_FALSE(NormalizePath("\\\\srv", nullptr, 0, W));
    EXPECT_FALSE(NormalizePath(nullptr, buf, sizeof buf, P));
}

TEST(NormalizePath, LengthLimit) {
    std::string fits = "/" + std::string(kMaxPath - 2, 'a'); // 299 bytes
    std::string tooLong = fits + "b";                        // 300 bytes
    char out[kMaxPath];
    // 299 bytes and the terminator fill the buffer of kMaxPath bytes exactly; the next call adds
    // one byte and must fail.
    EXPECT_TRUE(NormalizePath(fits.c_str(), out, sizeof out, P));
    EXPECT_EQ(std::string(out), fits);
    // A failure still leaves the buffer terminated, also when the path was refused at once.
    std::memset(out, 'Z', sizeof out);
    EXPECT_FALSE(NormalizePath(tooLong.c_str(), out, sizeof out, P));
    EXPECT_STREQ(out, "");
    std::memset(out, 'Z', sizeof out);
    EXPECT_FALSE(NormalizePath("\\\\srv", out, sizeof out, W));
    EXPECT_STREQ(out, "");
    // The input is short enough, but the root separator it gains does not fit.
    char small[9];
    EXPECT_FALSE(NormalizePath("\\\\srv\\sh", small, sizeof small, W));
    EXPECT_STREQ(small, "");
}

// ----- GetFullPath
// --------------------------------------------------------------------------------

struct FullPathCase {
    PathStyle style;
    // Takes the place of the current directory. It may be empty when the name is absolute by
    // itself, as in the row with "/x".
    const char* base;
    const char* name;
    bool ok;
    // Unlike in the NormalizePath table this is compared for refused rows too, so a failure has to
    // leave an empty string.
    const char* expected;
};

// A name takes from the base whatever it lacks. "sub\f.txt" is appended to it, "\x" keeps only its
// drive or share, and "C:f" continues in the base's folder because the drive is the same. The
// joined path is then normalised, so too many ".." parts stop at the root.
TEST(GetFullPath, Table) {
    const FullPathCase cases[] = {
        // The current directory of another drive is its root on this host.
        {W, "C:\\work", "D:x", true, "D:\\x"},
        {W, "C:\\work", "\\x", true, "C:\\x"},
        {W, "C:\\work", "sub\\f.txt", true, "C:\\work\\sub\\f.txt"},
        {W, "C:\\work", "C:f", true, "C:\\work\\f"},
        {W, "C:\\work", "..\\..\\..\\x", true, "C:\\x"},
        {W, "C:\\work", "E:\\a\\..\\b", true, "E:\\b"},
        {W, "C:\\work", "\\\\srv\\sh\\a\\..\\b", true, "\\\\srv\\sh\\b"},
        {W, "\\\\srv\\sh\\d", "\\x", true, "\\\\srv\\sh\\x"},
        // A prefix longer than a drive is never rooted.
        {W, "C:\\work", "ab:x", true, "ab:x"},
        {W, "C:", "x", true, "C:\\x"},
        {W, "C:\\work", "", false, ""},
        {W, "", "x", false, ""},
        {W, "C:\\work", "\\\\srv", false, ""},
        {P, "/work", "x", true, "/work/x"},
        {P, "/work", "/x", true, "/x"},
        {P, "/work", "../../..", true, "/"},
        {P, "/work/", "a/./b/", true, "/work/a/b"},
        {P, "/work", "C:x", true, "/work/C:x"},
        {P, "", "/x", true, "/x"},
        {P, "/work", "", false, ""},
        {P, "", "x", false, ""},
    };
    for (const FullPathCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.name);
        char out[kMaxPath];
        ASSERT_EQ(GetFullPath(c.base, c.name, out, sizeof out, c.style), c.ok);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(GetFullPath, ResultMustFit) {
    // The base has 291 bytes. A separator and the 16-letter name would bring it to 308, more than
    // the 299 that fit.
    std::string base = "/" + std::string(kMaxPath - 10, 'd');
    char out[kMaxPath];
    EXPECT_FALSE(GetFullPath(base.c_str(), "abcdefghijklmnop", out, sizeof out, P));
    EXPECT_STREQ(out, "");
    // Climbing back out of a long base still fits.
    EXPECT_TRUE(GetFullPath(base.c_str(), "../x", out, sizeof out, P));
    EXPECT_STREQ(out, "/x");
    char small[4];
    EXPECT_FALSE(GetFullPath("/work", "x", small, sizeof small, P));
}

TEST(GetFullPath, AgainstTheCurrentDirectory) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    if (std::strlen(cwd) + 10 >= kMaxPath) GTEST_SKIP() << "working directory too long";
    char out[kMaxPath];
    // A null base means the current directory of the process, unlike an empty one, which the table
    // above shows to be refused for a relative name.
    ASSERT_TRUE(GetFullPath(nullptr, "sub/../f.txt", out, sizeof out, P));
    // When the tests run in "/", that directory already ends in a separator, and adding another
    // would make the expected text "//f.txt".
    std::string expected = std::string(cwd) + (std::strcmp(cwd, "/") ? "/" : "") + "f.txt";
    EXPECT_EQ(std::string(out), expected);
}

// ----- GetHomeDirectory
// ---------------------------------------------------------------------------

class HomeEnvironment : public ::testing::Test {
  protected:
    // The environment belongs to the whole process, so both variables are saved here and put back
    // in TearDown; otherwise tests that run later would see the homes made up below.
    void SetUp() override {
        Save("USERPROFILE", &profile_);
        Save("HOME", &home_);
    }
    void TearDown() override {
        Restore("USERPROFILE", profile_);
        Restore("HOME", home_);
    }

  private:
    struct Saved {
        // Keeps an unset variable apart from one set to the empty string, because the two are
        // restored by different calls.
        bool set = false;
        std::string value;
    };
    static void Save(const char* name, Saved* saved) {
        const char* v = std::getenv(name);
        saved->set = v != nullptr;
        // The text is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (v) saved->value = v;
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved profile_, home_;
};

TEST_F(HomeEnvironment, HomeWhenProfileUnset) {
    unsetenv("USERPROFILE");
    setenv("HOME", "/home/u/", 1);
    char out[kMaxPath];
    ASSERT_TRUE(GetHomeDirectory(out, sizeof out, W));
    // The value is returned normalised in the requested style: "/home/u/" loses its last separator
    // and, for Windows, has its slashes turned.
    EXPECT_STREQ(out, "\\home\\u");
    ASSERT_TRUE(GetHomeDirectory(out, sizeof out, P));
    EXPECT_STREQ(out, "/home/u");
}

// USERPROFILE wins when both variables are set; HOME is the fallback.
TEST_F(HomeEnvironment, ProfileFirst) {
    setenv("USERPROFILE", "C:/Users/u", 1);
    setenv("HOME", "/home/u", 1);
    char out[kMaxPath];
    ASSERT_TRUE(GetHomeDirectory(out, sizeof out, W));
    EXPECT_STREQ(out, "C:\\Users\\u");
}

TEST_F(HomeEnvironment, NeitherSetOrTooLong) {
    unsetenv("USERPROFILE");
    unsetenv("HOME");
    char out[kMaxPath];
    EXPECT_FALSE(GetHomeDirectory(out, sizeof out, P));
    // An overlong value must be a failure and not a shortened path, which could name some other
    // folder.
    setenv("HOME", ("/" + std::string(kMaxPath + 100, 'h')).c_str(), 1);
    EXPECT_FALSE(GetHomeDirectory(out, sizeof out, P));
}

// ----- times
// --------------------------------------------------------------------------------------

TEST(FileTime, UnixConversion) {
    // A file time counts steps of 100 nanoseconds from the start of 1601. The constant is the
    // number of steps up to the start of 1970, where Unix time begins.
    EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000ull);
    // One second is 10,000,000 steps, and 999,999,999 ns hold 9,999,999 whole ones, 19,999,999
    // together. The remaining 99 ns are dropped, not rounded up.
    EXPECT_EQ(FileTimeFromUnix(1, 999999999), 116444736000000000ull + 19999999);
    int64_t s = 0;
    uint32_t ns = 0;
    // 12345678901234567 steps are 1234567890 whole seconds and 1234567 steps over, which make
    // 123456700 ns.
    ASSERT_TRUE(FileTimeToUnix(116444736000000000ull + 12345678901234567ull, &s, &ns));
    EXPECT_EQ(s, 1234567890);
    EXPECT_EQ(ns, 123456700u);
    // Zero stands for "no time" and is not converted to a date in 1601. FileTimeFromUnix below
    // returns the same zero for what it cannot express.
    EXPECT_FALSE(FileTimeToUnix(0, &s, &ns));
    // Before 1601 there is no file time.
    EXPECT_EQ(FileTimeFromUnix(-11644473601, 0), 0u);
    // Times before 1970 still convert both ways.
    uint64_t t = FileTimeFromUnix(-86400, 500);
    // The 500 ns are five whole steps, so nothing is lost. Before 1970 the seconds must be rounded
    // down: rounding towards zero would give -86399 and a negative remainder instead of -86400 and
    // 500.
    ASSERT_TRUE(FileTimeToUnix(t, &s, &ns));
    EXPECT_EQ(s, -86400);
    EXPECT_EQ(ns, 500u);
}

// ----- services
// -----------------------------------------------------------------------------------

class FileServices : public ::testing::Test {
  protected:
    // Runs also when an ASSERT has left a test early. A hook that stayed installed would disturb
    // the tests that follow, and its context may point to a local variable that is gone.
    void TearDown() override { SetFileFaultHook(nullptr, nullptr); }
    std::string Path(const std::string& name) const { return dir_ / name; }
    // Made anew for each test with its fixture, so fixed names such as "a.txt" cannot collide
    // between tests.
    varn_test::TempDir dir_;
};

TEST_F(FileServices, CreateWriteReadSeek) {
    ASSERT_FALSE(dir_.path().empty());
    std::string p = Path("a.txt");
    FileHandle h = FileCreateNew(p.c_str(), nullptr);
    ASSERT_NE(h, 0u);
    uint64_t n = 0;
    ASSERT_TRUE(FileWrite(h, "hello world", 11, &n));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(FileLength(h), 11u);
    uint64_t pos = 0;
    // The third argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end. Five bytes back from the end of 11 is position 6.
    ASSERT_TRUE(SeekFile(h, -5, 2, &pos));
    EXPECT_EQ(pos, 6u);
    char buf[32] = {};
    // Asking for more than is left is a success with a smaller count, so callers must go by n and
    // not by the size they asked for.
    ASSERT_TRUE(FileRead(h, buf, sizeof buf, &n));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(SeekFileTo(h, 0));
    ASSERT_TRUE(SeekFile(h, 2, 1, &pos));
    EXPECT_EQ(pos, 2u);
    ASSERT_TRUE(FileRead(h, buf, 3, &n));
    EXPECT_EQ(std::string(buf, n), "llo");
    // A target before the start of the file and an unknown origin are both refused.
    EXPECT_FALSE(SeekFile(h, -100, 0, &pos));
    EXPECT_FALSE(SeekFile(h, 0, 3, &pos));
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "hello world");
}

TEST_F(FileServices, WritePiecesWritesThemInOrder) {
    // More pieces than one system call takes, empty ones among them.
    std::string expected;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i)
        texts.push_back(i % 7 == 3 ? std::string()
                                   : std::string(size_t(i % 5 + 1), char('a' + i % 26)));
    std::vector<FilePiece> pieces;
    // A FilePiece refers to text that it does not own. The pieces are therefore made only after
    // the list of strings is complete, since growing that list could move the strings and leave
    // the pointers dangling.
    for (const std::string& t : texts) {
        pieces.push_back(FilePiece{t.data(), t.size()});
        expected += t;
    }
    std::string p = Path("pieces");
    FileHandle h = FileCreateNew(p.c_str(), nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(FileWrite(h, ">", 1, nullptr)); // from the current position on
    uint64_t n = 0;
    ASSERT_TRUE(FileWritePieces(h, pieces.data(), pieces.size(), &n));
    EXPECT_EQ(n, expected.size());
    // A null array is accepted when the count is zero, and the count written is still set, to 0.
    ASSERT_TRUE(FileWritePieces(h, nullptr, 0, &n)); // nothing to write
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), ">" + expected);
}

TEST_F(FileServices, InjectedFailureOfWritePiecesStopsPartWay) {
    std::string p = Path("pieces");
    FileHandle h = FileCreateNew(p.c_str(), nullptr);
    ASSERT_NE(h, 0u);
    const FilePiece pieces[] = {{"0123", 4}, {"456", 3}, {"789", 3}};
    FailNextFileWrites(1);
    uint64_t n = 99;
    // The pieces hold 10 bytes, and the injected failure lets half of them through: all of "0123"
    // and the first byte of "456". The count is nevertheless 0, so after a failure it does not
    // tell how much reached the file.
    EXPECT_FALSE(FileWritePieces(h, pieces, 3, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "01234"); // half of the bytes, as FileWrite does
}

TEST_F(FileServices, StartWriteBackIsAHintThatChangesNothing) {
    std::string p = Path("wb");
    FileHandle h = FileCreateNew(p.c_str(), nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(FileWrite(h, "0123456789", 10, nullptr));
    EXPECT_TRUE(FileStartWriteBack(h, 0, 10));
    EXPECT_TRUE(FileStartWriteBack(h, 5, 100)); // beyond the end is no error
    // This offset is the largest uint64_t, and adding the length to it wraps round to 0, so the
    // range has no valid end and is refused.
    EXPECT_FALSE(FileStartWriteBack(h, ~uint64_t(0), 1));
    EXPECT_FALSE(FileStartWriteBack(0, 0, 10));
    EXPECT_EQ(FileLength(h), 10u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "0123456789");
}

TEST_F(FileServices, CopyBytesCopiesFromPositionToPosition) {
    // The odd 17 bytes keep the size from being a multiple of 65536, so a copy made in blocks has
    // to deal with a partial last one. The values set below repeat every 251 bytes, out of step
    // with such blocks, so a swapped or repeated block shows in the comparison.
    std::string bytes(3 * 65536 + 17, 'x');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    std::string from = Path("from"), to = Path("to");
    ASSERT_TRUE(varn_test::WriteWholeFile(from, bytes));
    FileHandle in = FileOpenRead(from.c_str());
    FileHandle out = FileCreateNew(to.c_str(), nullptr);
    ASSERT_TRUE(in && out);
    ASSERT_TRUE(SeekFileTo(in, 5));
    ASSERT_TRUE(FileWrite(out, "head", 4, nullptr));
    uint64_t n = 0;
    // The source stands at 5 and the count is 10 less than its size, so the copy ends 5 bytes
    // before the end. The destination already holds "head", so the copy must begin at its position
    // 4.
    ASSERT_TRUE(FileCopyBytes(in, out, bytes.size() - 10, &n));
    EXPECT_EQ(n, bytes.size() - 10);
    // Both positions moved on: the next write follows the copy, the source ends 5 bytes on.
    ASSERT_TRUE(FileWrite(out, "tail", 4, nullptr));
    char rest[16];
    ASSERT_TRUE(FileRead(in, rest, sizeof rest, &n));
    EXPECT_EQ(n, 5u);
    // A source that ends before the count is a failure.
    ASSERT_TRUE(SeekFileTo(in, bytes.size() - 3));
    // Only 3 of the 10 bytes are left. The count is 0 after the failure, whatever was copied
    // before the source ran out.
    EXPECT_FALSE(FileCopyBytes(in, out, 10, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FileClose(in));
    EXPECT_TRUE(FileClose(out));
    std::string got = varn_test::ReadWholeFile(to);
    // Only the expected front part is compared, because the failed copy may have added a few bytes
    // after "tail". This check comes first so that substr has enough to cut from.
    ASSERT_GE(got.size(), 4 + bytes.size() - 10 + 4);
    EXPECT_EQ(got.substr(0, 4 + bytes.size() - 10 + 4),
              "head" + bytes.substr(5, bytes.size() - 10) + "tail");
}

TEST_F(FileServices, CopyBytesHonoursInjectedFaults) {
    std::string from = Path("from"), to = Path("to");
    ASSERT_TRUE(varn_test::WriteWholeFile(from, "0123456789"));
    FileHandle in = FileOpenRead(from.c_str());
    FileHandle out = FileCreateNew(to.c_str(), nullptr);
    ASSERT_TRUE(in && out);
    // The failure meant for writes also applies to FileCopyBytes, even where no FileWrite is
    // called.
    FailNextFileWrites(1);
    uint64_t n = 99;
    EXPECT_FALSE(FileCopyBytes(in, out, 10, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(varn_test::ReadWholeFile(to), "01234"); // stopped part-way, as a write would
    EXPECT_TRUE(FileClose(in));
    EXPECT_TRUE(FileClose(out));
}

TEST_F(FileServices, CreateNewRefusesWhatExists) {
    std::string p = Path("a.txt");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "keep"));
    // An existing file is neither opened nor emptied; the unchanged "keep" below shows it.
    EXPECT_EQ(FileCreateNew(p.c_str(), nullptr), 0u);
    EXPECT_EQ(FileCreateNew(dir_.path().c_str(), nullptr), 0u);
    EXPECT_EQ(varn_test::ReadWholeFile(p), "keep");
    // A missing parent folder.
    EXPECT_EQ(FileCreateNew(Path("missing/b.txt").c_str(), nullptr), 0u);
}

TEST_F(FileServices, CreateNewCarriesTheTemplatesPermissions) {
    std::string t = Path("template");
    ASSERT_TRUE(varn_test::WriteWholeFile(t, "x"));
    ASSERT_EQ(chmod(t.c_str(), 0640), 0);
    std::string p = Path("new");
    FileHandle h = FileCreateNew(p.c_str(), t.c_str());
    ASSERT_NE(h, 0u);
    // A read-only template gives a read-only file, but the new handle still writes.
    std::string q = Path("new2");
    // The first file's handle is still open here. Its permissions were taken from the template as
    // it was then, so the stat below must still find 0640.
    ASSERT_EQ(chmod(t.c_str(), 0444), 0);
    FileHandle h2 = FileCreateNew(q.c_str(), t.c_str());
    ASSERT_NE(h2, 0u);
    // The system checks permission when a file is opened, not at each write, so a handle that was
    // opened for writing keeps working on a file marked read-only.
    EXPECT_TRUE(FileWrite(h2, "abc", 3, nullptr));
    EXPECT_TRUE(FileClose(h2));
    EXPECT_TRUE(FileClose(h));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(q.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(varn_test::ReadWholeFile(q), "abc");
    uint32_t attributes = 0;
    ASSERT_TRUE(FileAttributes(q.c_str(), &attributes));
    EXPECT_EQ(attributes, kFileAttributeReadOnly);
    // A template that does not exist is ignored.
    FileHandle h3 = FileCreateNew(Path("new3").c_str(), Path("nothing").c_str());
    EXPECT_NE(h3, 0u);
    EXPECT_TRUE(FileClose(h3));
}

TEST_F(FileServices, TruncateCutsAndExtends) {
    std::string p = Path("t");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "0123456789"));
    FileHandle h = FileOpenReadWrite(p.c_str());
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(FileTruncate(h, 4));
    uint64_t pos = 99;
    // The position was 0 after opening and is now at the new end. A bare ftruncate does not move
    // it, so FileTruncate has to do that itself.
    ASSERT_TRUE(SeekFile(h, 0, 1, &pos));
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(varn_test::ReadWholeFile(p), "0123");
    ASSERT_TRUE(FileTruncate(h, 6));
    EXPECT_EQ(FileLength(h), 6u);
    EXPECT_TRUE(FileClose(h));
    // The length is given because the literal contains zero bytes, at which the usual string
    // constructor would stop.
    EXPECT_EQ(varn_test::ReadWholeFile(p), std::string("0123\0\0", 6));
}

TEST_F(FileServices, FlushReportsFailures) {
    FileHandle h = FileCreateNew(Path("f").c_str(), nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(FileWrite(h, "abc", 3, nullptr));
    EXPECT_TRUE(FileFlush(h));
    // A hook that returns true makes the operation it is asked about fail. This one picks out the
    // flush and lets the rest pass.
    SetFileFaultHook([](FileOperation operation, const char*,
                        void*) { return operation == FileOperation::Flush; },
                     nullptr);
    EXPECT_FALSE(FileFlush(h));
    SetFileFaultHook(nullptr, nullptr);
    EXPECT_TRUE(FileClose(h));
    EXPECT_FALSE(FileFlush(h)); // closed
    EXPECT_FALSE(FileFlush(0));
}

TEST_F(FileServices, ModifiedTimeRoundTrips) {
    std::string p = Path("t");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "x"));
    // The nanoseconds are a multiple of 100, so the time survives the conversion exactly and can
    // be compared for equality.
    const uint64_t t = FileTimeFromUnix(1234567890, 123456700);
    FileHandle h = FileOpenReadWrite(p.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_NE(FileModifiedTime(h), 0u);
    // The handle is used up by this call whether or not a time is set, so the caller must not
    // close it again; the FileClose after the call with time 0 fails for that reason.
    ASSERT_TRUE(FileSetTimeAndClose(h, t));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
    h = FileOpenRead(p.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(FileModifiedTime(h), t);
    EXPECT_TRUE(FileClose(h));
    uint64_t info = 0;
    ASSERT_TRUE(GetFileInfo(p.c_str(), nullptr, 0, nullptr, nullptr, &info, nullptr, 0));
    EXPECT_EQ(info, t);
    // Time 0 leaves the time alone and still closes.
    h = FileOpenReadWrite(p.c_str());
    EXPECT_TRUE(FileSetTimeAndClose(h, 0));
    EXPECT_FALSE(FileClose(h));
    ASSERT_TRUE(GetFileInfo(p.c_str(), nullptr, 0, nullptr, nullptr, &info, nullptr, 0));
    EXPECT_EQ(info, t);
}

TEST_F(FileServices, ADirectoryIsNotAFile) {
    // POSIX open accepts a folder for reading, so a refusal needs a check of the file type after
    // or before opening.
    EXPECT_EQ(FileOpenRead(dir_.path().c_str()), 0u);
    EXPECT_EQ(FileOpenReadWrite(dir_.path().c_str()), 0u);
    EXPECT_FALSE(FileDelete(dir_.path().c_str()));
    bool isDir = false;
    EXPECT_TRUE(FileExists(dir_.path().c_str(), &isDir));
    EXPECT_TRUE(isDir);
}

TEST_F(FileServices, BadPathsAndHandles) {
    // The cast gives both list elements one type; a bare nullptr next to a string literal would
    // leave the loop without a common type.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(FileOpenRead(path), 0u);
        EXPECT_EQ(FileOpenReadWrite(path), 0u);
        EXPECT_EQ(FileCreateNew(path, nullptr), 0u);
        EXPECT_FALSE(FileDelete(path));
        EXPECT_FALSE(FileMove(path, "/x"));
        EXPECT_FALSE(FileExists(path, nullptr));
        EXPECT_FALSE(FileAttributes(path, nullptr));
        EXPECT_EQ(FindFirst(path, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0),
                  0u);
        EXPECT_FALSE(SetCurrentDir(path));
    }
    EXPECT_EQ(FileOpenRead(Path("missing").c_str()), 0u);
    EXPECT_EQ(FileOpenRead(Path("missing/deeper").c_str()), 0u);
    uint64_t n = 7;
    char buf[4];
    // Handle 0 is what a failed open returns, so passing it on must fail cleanly. The count is
    // reset from 7 to 0, so a caller that looks only at n does not take old buffer contents for
    // data.
    EXPECT_FALSE(FileRead(0, buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(FileWrite(0, buf, sizeof buf, &n));
    EXPECT_EQ(FileLength(0), 0u);
    EXPECT_EQ(FileModifiedTime(0), 0u);
    EXPECT_FALSE(FileClose(0));
    // Writing through a read-only handle fails and reports nothing written.
    std::string p = Path("r");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "abc"));
    FileHandle h = FileOpenRead(p.c_str());
    ASSERT_NE(h, 0u);
    n = 7;
    EXPECT_FALSE(FileWrite(h, "zz", 2, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "abc");
}

// Answers whether a file with only write permission for its owner can be opened for reading
// (or for reading and writing) by an ordinary user. As root the check runs in a child process
// that gives up root first, because root reads every file.
int OpenAsOrdinaryUser(const std::string& path) {
    // The result is a set of bits: 1 if the file opened for reading, 2 if it opened for reading
    // and writing, so 0 means that both were refused. The enclosing function returns -1 when the
    // check could not be made.
    auto attempt = [&]() {
        int opened = 0;
        FileHandle h = FileOpenRead(path.c_str());
        if (h) opened |= 1, FileClose(h);
        h = FileOpenReadWrite(path.c_str());
        if (h) opened |= 2, FileClose(h);
        return opened;
    };
    if (geteuid() != 0) return attempt();
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group has to be changed first, because after setuid the process no longer has the
        // right to do it. Exit code 100 reports a failure here and cannot be confused with the
        // results 0 to 3.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // _exit ends the child at once. A normal exit would run the test program's exit handlers
        // and flush copied output buffers a second time.
        _exit(attempt());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

TEST_F(FileServices, FileWithoutReadPermission) {
    // The child that has given up root must be able to pass through the folder. Otherwise the
    // opens would fail because of the folder and the test would prove nothing about the file.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    std::string p = Path("secret");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "x"));
    if (geteuid() == 0) {
        // The file is given to the user that the child becomes, so that the owner's permission
        // bits are the ones that apply.
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(p.c_str(), 0200), 0);
    int opened = OpenAsOrdinaryUser(p);
    if (opened < 0) GTEST_SKIP() << "cannot run as an ordinary user";
    // Opening for reading and writing needs both permissions, so the write permission alone does
    // not help there either.
    EXPECT_EQ(opened, 0);
}

// The skipped entries are "." and ".."; a file such as ".hidden" is listed. Links are followed for
// size and time, so "link" shows the 5 bytes of its target, and a link that leads nowhere is still
// listed, but not as a folder.
TEST_F(FileServices, ListingSkipsDotEntries) {
    ASSERT_TRUE(varn_test::WriteWholeFile(Path("a.txt"), "12345"));
    ASSERT_TRUE(varn_test::WriteWholeFile(Path(".hidden"), ""));
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.txt", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    std::set<std::string> names;
    char name[kMaxPath];
    // Filled with junk so that the loop can tell an output that was set to the empty string from
    // one that was left alone.
    char shortName[14] = "junk";
    bool isDir = true;
    uint64_t size = 0, time = 0;
    char attributes[16] = "junk";
    std::set<std::string> dirs;
    FileHandle s = FindFirst(dir_.path().c_str(), name, sizeof name, shortName, sizeof shortName,
                             &isDir, &size, &time, attributes, sizeof attributes);
    ASSERT_NE(s, 0u);
    // FindFirst already delivers an entry, so the body runs before FindNext is asked. Names are
    // gathered in a set because a directory has no fixed order.
    do {
        names.insert(name);
        if (isDir) dirs.insert(name);
        EXPECT_STREQ(shortName, "");
        EXPECT_STREQ(attributes, "");
        if (std::string(name) == "a.txt" || std::string(name) == "link") {
            EXPECT_EQ(size, 5u);
            EXPECT_NE(time, 0u);
        }
    } while (FindNext(s, name, sizeof name, shortName, sizeof shortName, &isDir, &size, &time,
                      attributes, sizeof attributes));
    EndFind(s);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", ".hidden", "sub", "link", "dangling"}));
    EXPECT_EQ(dirs, std::set<std::string>{"sub"});
    // An empty directory, a missing one and a file give no listing.
    EXPECT_EQ(FindFirst(Path("sub").c_str(), name, sizeof name, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr, 0),
              0u);
    EXPECT_EQ(FindFirst(Path("none").c_str(), name, sizeof name, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr, 0),
              0u);
    EXPECT_EQ(FindFirst(Path("a.txt").c_str(), name, sizeof name, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr, 0),
              0u);
    // The listing has been ended, so its handle must be refused rather than continue.
    EXPECT_FALSE(FindNext(s, name, sizeof name, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    EndFind(s); // a second end is harmless
}

TEST_F(FileServices, ListingTruncatesLongNames) {
    ASSERT_TRUE(varn_test::WriteWholeFile(Path("abcdefghij"), ""));
    char name[5];
    FileHandle s = FindFirst(dir_.path().c_str(), name, sizeof name, nullptr, 0, nullptr, nullptr,
                             nullptr, nullptr, 0);
    ASSERT_NE(s, 0u);
    // Five bytes hold four characters and the terminator. A shortened name is still a success, so
    // a caller that needs to open the file must supply a buffer that is large enough.
    EXPECT_STREQ(name, "abcd");
    EndFind(s);
}

TEST_F(FileServices, MoveNeverOverwrites) {
    std::string a = Path("a"), b = Path("b"), c = Path("c");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, "A"));
    ASSERT_TRUE(varn_test::WriteWholeFile(b, "B"));
    // The plain POSIX rename would replace the target silently. FileMove must fail instead and
    // leave both files as they were.
    EXPECT_FALSE(FileMove(a.c_str(), b.c_str()));
    EXPECT_EQ(varn_test::ReadWholeFile(a), "A");
    EXPECT_EQ(varn_test::ReadWholeFile(b), "B");
    ASSERT_TRUE(FileMove(a.c_str(), c.c_str()));
    EXPECT_FALSE(FileExists(a.c_str(), nullptr));
    EXPECT_EQ(varn_test::ReadWholeFile(c), "A");
    EXPECT_FALSE(FileMove(c.c_str(), Path("missing/c").c_str()));
    EXPECT_FALSE(FileMove(Path("none").c_str(), Path("d").c_str()));
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    EXPECT_FALSE(FileMove(c.c_str(), Path("dir").c_str()));
    // FileMove also renames folders, whereas FileMoveReplacing in the next test refuses them.
    EXPECT_TRUE(FileMove(Path("dir").c_str(), Path("dir2").c_str()));
    EXPECT_TRUE(FileExists(Path("dir2").c_str(), nullptr));
}

TEST_F(FileServices, MoveReplacingTakesTheNameInOneStep) {
    std::string a = Path("a"), b = Path("b");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, "A"));
    ASSERT_TRUE(varn_test::WriteWholeFile(b, "B"));
    ASSERT_TRUE(FileMoveReplacing(a.c_str(), b.c_str()));
    EXPECT_FALSE(FileExists(a.c_str(), nullptr));
    EXPECT_EQ(varn_test::ReadWholeFile(b), "A");
    ASSERT_TRUE(FileMoveReplacing(b.c_str(), a.c_str())); // to a free name as well
    EXPECT_EQ(varn_test::ReadWholeFile(a), "A");
    // Never over a folder, never a folder, never from nothing; the source stays.
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    EXPECT_FALSE(FileMoveReplacing(a.c_str(), Path("dir").c_str()));
    EXPECT_FALSE(FileMoveReplacing(Path("dir").c_str(), Path("dir2").c_str()));
    EXPECT_FALSE(FileMoveReplacing(Path("none").c_str(), a.c_str()));
    EXPECT_EQ(varn_test::ReadWholeFile(a), "A");
    EXPECT_TRUE(FileExists(Path("dir").c_str(), nullptr));
}

TEST_F(FileServices, OnlyRegularFilesAreRegular) {
    ASSERT_TRUE(varn_test::WriteWholeFile(Path("file"), "f"));
    ASSERT_EQ(symlink(Path("file").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool regular;
    } cases[] = {
        {Path("file"), true},  {Path("link"), true},  {Path("dir"), false},
        {Path("fifo"), false}, {Path("none"), false}, {"/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRegularFile(c.path.c_str()), c.regular);
        // Nothing writes to the fifo, so this call has to return without waiting for a writer or
        // the test would hang. Whether a special file opens at all is left open; if it does, the
        // handle must give the same answer as the path.
        FileHandle h = FileOpenRead(c.path.c_str());
        if (h) {
            EXPECT_EQ(FileIsRegular(h), c.regular);
            FileClose(h);
        }
    }
    EXPECT_FALSE(IsRegularFile(""));
    EXPECT_FALSE(FileIsRegular(0));
}

TEST_F(FileServices, ReserveKeepsTheSizeAndTheBytes) {
    std::string p = Path("r");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "hello"));
    FileHandle h = FileOpenReadWrite(p.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(FileReserve(h, 0));
    EXPECT_TRUE(FileReserve(h, 3)); // within the file
    // The size is the total counted from the start of the file, not an amount to add.
    EXPECT_TRUE(FileReserve(h, 1 << 20));
    // Where the system reserves only by growing the file, the growth is zeros.
    uint64_t length = FileLength(h);
    EXPECT_TRUE(length == 5 || length == uint64_t(1) << 20) << length;
    EXPECT_TRUE(FileClose(h));
    std::string bytes = varn_test::ReadWholeFile(p);
    EXPECT_EQ(bytes.substr(0, 5), "hello");
    // Passes when the file still ends after "hello", because there is then nothing to search, and
    // when it has grown by zeros only.
    EXPECT_EQ(bytes.find_first_not_of('\0', 5), std::string::npos);
    EXPECT_FALSE(FileReserve(0, 1));
}

TEST_F(FileServices, CopyOwnerKeepsWhatIsThereAndFailsWhenNotPermitted) {
    std::string a = Path("a"), b = Path("b");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, "A"));
    ASSERT_TRUE(varn_test::WriteWholeFile(b, "B"));
    FileHandle from = FileOpenRead(a.c_str()), to = FileOpenReadWrite(b.c_str());
    ASSERT_NE(from, 0u);
    ASSERT_NE(to, 0u);
    EXPECT_TRUE(FileCopyOwner(from, to)); // the same owner already
    SetFileFaultHook([](FileOperation operation, const char*,
                        void*) { return operation == FileOperation::Owner; },
                     nullptr);
    EXPECT_FALSE(FileCopyOwner(from, to));
    SetFileFaultHook(nullptr, nullptr);
    // Only a privileged user may give a file away.
    if (geteuid() == 0) {
        // The owner changes after the handle was opened, so FileCopyOwner must ask for it at the
        // time of the call and not use one remembered from the opening.
        ASSERT_EQ(chown(a.c_str(), 4321, 4322), 0);
        EXPECT_TRUE(FileCopyOwner(from, to));
        struct stat st;
        ASSERT_EQ(stat(b.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    FileClose(from);
    FileClose(to);
    EXPECT_FALSE(FileCopyOwner(0, 0));
}

class SmallDiskServices : public FileServices {
  protected:
    // The disk is mounted inside the temporary folder and has to go first, because a folder with a
    // mount in it cannot be removed.
    void TearDown() override {
        disk_.Unmount();
        FileServices::TearDown();
    }
    varn_test::SmallDisk disk_;
};

TEST_F(SmallDiskServices, ReserveFailsOnAFullDiskAndChangesNothing) {
    std::string why = disk_.Mount(dir_.path(), "size=1m");
    // Mount returns an empty string on success and otherwise the reason. Mounting needs rights
    // that a test run may not have, so the test is then skipped and not failed.
    if (!why.empty()) GTEST_SKIP() << why;
    std::string p = disk_ / "r", filler = disk_ / "filler";
    ASSERT_TRUE(varn_test::WriteWholeFile(p, std::string(64 * 1024, 'r')));
    ASSERT_TRUE(varn_test::WriteWholeFile(filler, ""));
    ASSERT_TRUE(disk_.UseUpSpace(filler));
    FileHandle h = FileOpenReadWrite(p.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(FileReserve(h, 64 * 1024)); // the file's own room
    // The file owns 64 KB, so this would need another 448 KB on a full disk. The size is checked
    // next because a failed attempt must not leave the file longer.
    EXPECT_FALSE(FileReserve(h, 512 * 1024));
    EXPECT_EQ(FileLength(h), 64u * 1024);
    // What was reserved is there to write: with room freed and reserved, a full disk again
    // does not stop the write.
    ASSERT_EQ(truncate(filler.c_str(), 0), 0);
    EXPECT_TRUE(FileReserve(h, 512 * 1024));
    // Filling the disk a second time takes the space that is left but must not touch what was
    // reserved. The write of 512 KB below can therefore succeed only from the reservation.
    ASSERT_TRUE(disk_.UseUpSpace(filler));
    std::string bytes(512 * 1024, 'w');
    uint64_t written = 0;
    ASSERT_TRUE(SeekFileTo(h, 0));
    EXPECT_TRUE(FileWrite(h, bytes.data(), bytes.size(), &written));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(FileClose(h));
    // Compared as a plain truth value, so that a mismatch does not print half a megabyte.
    EXPECT_TRUE(varn_test::ReadWholeFile(p) == bytes);
}

TEST_F(SmallDiskServices, WhereSpaceCannotBeReservedBeyondTheEndReserveGrowsTheFile) {
    // ramfs cannot set space aside beyond the end of a file, which makes FileReserve take its
    // other way and lengthen the file. A caller must therefore not take the length after reserving
    // for the length of the data.
    std::string why = disk_.Mount(dir_.path(), "mode=755", "ramfs");
    if (!why.empty()) GTEST_SKIP() << why;
    std::string p = disk_ / "r";
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "hello"));
    FileHandle h = FileOpenReadWrite(p.c_str());
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(FileReserve(h, 3));
    EXPECT_EQ(FileLength(h), 5u);
    // The file grows from 5 to 100000 bytes, and the 99995 new ones read as zeros.
    EXPECT_TRUE(FileReserve(h, 100000));
    EXPECT_EQ(FileLength(h), 100000u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "hello" + std::string(100000 - 5, '\0'));
}

TEST_F(FileServices, Delete) {
    std::string a = Path("a");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, "A"));
    EXPECT_TRUE(FileDelete(a.c_str()));
    EXPECT_FALSE(FileExists(a.c_str(), nullptr));
    EXPECT_FALSE(FileDelete(a.c_str()));
}

TEST_F(FileServices, InfoAndAttributes) {
    std::string a = Path("data.bin"), hidden = Path(".rc"), sub = Path("sub");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, std::string(1000, 'x')));
    ASSERT_TRUE(varn_test::WriteWholeFile(hidden, ""));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    char name[kMaxPath] = "junk";
    bool isDir = true;
    uint64_t size = 0, time = 0;
    char attributeText[8] = "junk";
    ASSERT_TRUE(GetFileInfo(a.c_str(), name, sizeof name, &isDir, &size, &time, attributeText,
                            sizeof attributeText));
    EXPECT_STREQ(name, "data.bin");
    EXPECT_FALSE(isDir);
    EXPECT_EQ(size, 1000u);
    EXPECT_NE(time, 0u);
    EXPECT_STREQ(attributeText, "");
    ASSERT_TRUE(
        GetFileInfo((sub + "/").c_str(), name, sizeof name, &isDir, &size, nullptr, nullptr, 0));
    EXPECT_STREQ(name, "sub");
    EXPECT_TRUE(isDir);
    // A folder's size is reported as 0, not as the figure the file system keeps for the folder
    // itself. The trailing separator in the path does not spoil the name either.
    EXPECT_EQ(size, 0u);
    char small[3];
    ASSERT_TRUE(GetFileInfo(a.c_str(), small, sizeof small, nullptr, nullptr, nullptr, nullptr, 0));
    // Two characters and the terminator fit. As in a listing, the shortened name is not an error.
    EXPECT_STREQ(small, "da");
    // The root has no last name, so the test only asks that the call succeeds and reports a
    // folder.
    ASSERT_TRUE(GetFileInfo("/", name, sizeof name, &isDir, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(isDir);
    EXPECT_FALSE(
        GetFileInfo(Path("none").c_str(), name, sizeof name, &isDir, nullptr, nullptr, nullptr, 0));
    // A path that leads through a regular file as if it were a folder does not exist.
    EXPECT_FALSE(FileExists((a + "/x").c_str(), nullptr));

    uint32_t bits = 99;
    ASSERT_TRUE(FileAttributes(a.c_str(), &bits));
    EXPECT_EQ(bits, 0u);
    ASSERT_TRUE(FileAttributes(hidden.c_str(), &bits));
    // A leading dot makes a file hidden. Comparing for equality also shows that no other bit is
    // set.
    EXPECT_EQ(bits, kFileAttributeHidden);
    ASSERT_TRUE(FileAttributes(sub.c_str(), &bits));
    EXPECT_EQ(bits, kFileAttributeDirectory);
    ASSERT_EQ(chmod(a.c_str(), 0444), 0);
    ASSERT_TRUE(FileAttributes(a.c_str(), &bits));
    // This has to hold when the tests run as root as well, so the answer must come from the
    // permission bits and not from asking whether the caller may write.
    EXPECT_EQ(bits, kFileAttributeReadOnly);
    EXPECT_FALSE(FileAttributes(Path("none").c_str(), &bits));
    // The failure clears the output, which still held the read-only bit from the call before.
    EXPECT_EQ(bits, 0u);
}

TEST_F(FileServices, IdentityFollowsLinks) {
    std::string a = Path("a"), b = Path("b"), sub = Path("sub");
    ASSERT_TRUE(varn_test::WriteWholeFile(a, "a"));
    ASSERT_TRUE(varn_test::WriteWholeFile(b, "b"));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // The target ".." is taken relative to the folder that holds the link, so "sub/up" leads back
    // to the temporary folder, and the identities top and up must be equal.
    ASSERT_EQ(symlink("..", Path("sub/up").c_str()), 0);
    FileIdentity ia, ib, ia2, top, up;
    ASSERT_TRUE(GetFileIdentity(a.c_str(), &ia));
    ASSERT_TRUE(GetFileIdentity(b.c_str(), &ib));
    ASSERT_TRUE(GetFileIdentity((sub + "/../a").c_str(), &ia2));
    ASSERT_TRUE(GetFileIdentity(dir_.path().c_str(), &top));
    ASSERT_TRUE(GetFileIdentity(Path("sub/up").c_str(), &up));
    EXPECT_EQ(ia, ia2);
    EXPECT_FALSE(ia == ib);
    EXPECT_EQ(top, up);
    FileIdentity none{7, 7};
    // The identity starts with other values, so the comparison below shows that a failure resets
    // it. A stale identity could otherwise match some real file.
    EXPECT_FALSE(GetFileIdentity(Path("none").c_str(), &none));
    EXPECT_EQ(none, FileIdentity{});
    EXPECT_FALSE(GetFileIdentity("", &none));
}

TEST_F(FileServices, CurrentDirectory) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_TRUE(SetCurrentDir(dir_.path().c_str()));
    char out[PATH_MAX];
    // The result is only stored here and checked once the old directory is back, because a failed
    // ASSERT would leave the whole test process in a folder that is about to be removed.
    bool got = GetCurrentDir(out, sizeof out);
    char real[PATH_MAX];
    // The system reports the current directory with its links resolved, and the path of the
    // temporary folder may contain some, so the expected text is resolved as well.
    ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
    char tiny[3];
    bool tinyGot = GetCurrentDir(tiny, sizeof tiny);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(got);
    EXPECT_STREQ(out, real);
    EXPECT_FALSE(tinyGot);
    EXPECT_STREQ(tiny, "");
    EXPECT_FALSE(SetCurrentDir(Path("none").c_str()));
}

TEST(ProcessPaths, ProgramPath) {
    char expected[PATH_MAX];
    // readlink writes no terminator. One byte is held back for it, and the line that sets
    // expected[n] adds it.
    ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    expected[n] = 0;
    char out[PATH_MAX];
    ASSERT_TRUE(GetProgramPath(out, sizeof out));
    EXPECT_STREQ(out, expected);
    // A result that fills the buffer is a failure.
    std::vector<char> exact(static_cast<size_t>(n));
    // The buffer holds the path's n bytes but not the terminator. The call must fail and leave an
    // empty string rather than a path that lacks its last character.
    EXPECT_FALSE(GetProgramPath(exact.data(), exact.size()));
    EXPECT_EQ(exact[0], 0);
}

TEST(Console, WritesLineFeedsAsTheyAre) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text still waiting in the stdout buffer would otherwise be flushed into the pipe and appear
    // in front of the expected lines.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
    bool ok = WriteConsoleText("one\ntwo\n");
    // Standard output is restored before the checks, so that their messages reach the real one and
    // not the pipe.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // With the copy on standard output gone too, this closes the last write end. If nothing had
    // been written, the read below would then report the end instead of waiting forever.
    close(fds[1]);
    char buf[64];
    ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    EXPECT_TRUE(ok);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "one\ntwo\n");
}

// ----- the fault seam
// -----------------------------------------------------------------------------

TEST_F(FileServices, InjectedWriteFailureIsNeverSuccess) {
    std::string p = Path("w");
    FileHandle h = FileCreateNew(p.c_str(), nullptr);
    ASSERT_NE(h, 0u);
    FailNextFileWrites(1);
    uint64_t n = 99;
    EXPECT_FALSE(FileWrite(h, "0123456789", 10, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(varn_test::ReadWholeFile(p), "01234"); // stopped part-way
    // The injected failure is used up after one write. This one continues at the position where
    // the failed one stopped, after five bytes, which gives "01234ab".
    EXPECT_TRUE(FileWrite(h, "ab", 2, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(varn_test::ReadWholeFile(p), "01234ab");
}

// Context for the hook below: the folder to remove and the number of creations seen.
struct VanishingFolder {
    std::string folder;
    int calls = 0;
};

bool RemoveFolderOnCreate(FileOperation operation, const char* path, void* context) {
    auto* v = static_cast<VanishingFolder*>(context);
    // Other operations pass untouched, so the folder goes at the latest possible moment, between
    // the caller's request and the creation itself.
    if (operation != FileOperation::CreateNew) return false;
    ++v->calls;
    std::string cmd = "rm -rf '" + v->folder + "'";
    (void)!std::system(cmd.c_str());
    return false; // the operation itself runs and meets the missing folder
}

TEST_F(FileServices, HookCanMakeAFolderDisappear) {
    std::string folder = Path("docs");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    VanishingFolder v{folder};
    SetFileFaultHook(RemoveFolderOnCreate, &v);
    EXPECT_EQ(FileCreateNew((folder + "/a.sav").c_str(), nullptr), 0u);
    SetFileFaultHook(nullptr, nullptr);
    // Exactly one creation was attempted: FileCreateNew does not try again after the failure.
    EXPECT_EQ(v.calls, 1);
    EXPECT_FALSE(FileExists(folder.c_str(), nullptr));
}

// Refuses opening for reading and moving. Opening for reading and writing is a separate operation
// and still succeeds in the test below, so a hook must name each kind that it wants to stop.
bool RefuseOpens(FileOperation operation, const char*, void*) {
    return operation == FileOperation::OpenRead || operation == FileOperation::Move;
}

TEST_F(FileServices, HookRefusesChosenOperations) {
    std::string p = Path("x");
    ASSERT_TRUE(varn_test::WriteWholeFile(p, "x"));
    SetFileFaultHook(RefuseOpens, nullptr);
    EXPECT_EQ(FileOpenRead(p.c_str()), 0u);
    EXPECT_FALSE(FileMove(p.c_str(), Path("y").c_str()));
    FileHandle h = FileOpenReadWrite(p.c_str());
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(FileClose(h));
    SetFileFaultHook(nullptr, nullptr);
    h = FileOpenRead(p.c_str());
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(FileClose(h));
}

// ----- the program-wide lock
// ---------------------------------------------------------------------- Kept last in this file:
// the first locked thread switches the thread library to the real lock for the rest of the process.

struct BlockedReader {
    std::string fifo;
    // Set by the test before the thread is created, because the new thread wakes this one through
    // it.
    ThreadRecord* waiter = nullptr;
    std::string got;
    // Tells whether the thread had the lock again when the blocking read returned; the thread goes
    // on to use the thread library and needs it for that.
    bool holdsLockAfterRead = false;
};

void ReadFromFifo(void* argument) {
    auto* r = static_cast<BlockedReader*>(argument);
    FileHandle h = FileOpenRead(r->fifo.c_str());
    char buf[16];
    uint64_t n = 0;
    // Blocks until the creator, which needs the lock to get going again, has written.
    if (h && FileRead(h, buf, 5, &n)) r->got.assign(buf, n);
    // A CurrentThread() that is not null is taken as the sign that this thread holds the lock.
    r->holdsLockAfterRead = CurrentThread() != nullptr;
    FileClose(h);
    // Comes last, after the results are stored. The record lives on the stack of the waiting test,
    // which may return once it is woken.
    Wake(r->waiter);
}

TEST_F(FileServices, BlockingCallsHandTheLockOn) {
    BlockedReader r;
    r.fifo = Path("fifo");
    ASSERT_EQ(mkfifo(r.fifo.c_str(), 0600), 0);
    // A writer that exists before the reader opens, so the reader's read really waits.
    int writer = open(r.fifo.c_str(), O_RDWR);
    // On Linux, opening a fifo for both directions does not wait for a partner, so the test can do
    // it before the reader exists.
    ASSERT_GE(writer, 0);
    r.waiter = CurrentThread();
    ASSERT_NE(r.waiter, nullptr);
    // CreateLockedThread only returns once the new thread has given the lock up, which it
    // does inside its blocking read.
    ASSERT_NE(CreateLockedThread(ReadFromFifo, &r), nullptr);
    // Five bytes, exactly what the reader asks for. The plain write goes round the file layer, so
    // it does not hand the lock on and the reader stays blocked until the test waits.
    ASSERT_EQ(write(writer, "hello", 5), 5);
    // The reader needs the lock back before its FileRead can return, so this thread has to let go
    // of it here. The results are read only after the wake-up.
    Wait();
    close(writer);
    EXPECT_EQ(r.got, "hello");
    EXPECT_TRUE(r.holdsLockAfterRead);
}

} // namespace
} // namespace varn
