// Tests of the wildcard matchers and of the directory walker: yield order, flags, depths and
// options over a real temporary tree, and the callbacks, cancel and limits over an in-memory
// file store.
#include "files/iterate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/reporter.h"
#include "support/common.h"

namespace varn {
namespace {

// ----- matchers
// -----------------------------------------------------------------------------------

struct MatchCase {
    // Either side may hold wildcards. Both tables try every row in both orders, so a pair needs
    // listing only once and the answer must not depend on which side is the pattern.
    const char* a;
    const char* b;
    bool expected;
};

TEST(MatchWildcard, Table) {
    // Two patterns match when some text fits both: "a?c" and "*b*" share "abc", while "*.c" and
    // "*.h" share nothing. The rows also fix that letter case is ignored, that "/" equals "\", and
    // that a star here crosses separators ("a*" takes "a/b").
    const MatchCase cases[] = {
        {"*.TXT", "readme.txt", true},
        {"readme.txt", "*.TXT", true},
        {"*", "", true},
        {"", "", true},
        {"?", "", false},
        {"", "a", false},
        {"a*b", "axxb", true},
        {"a*b", "axxc", false},
        {"a*b*c", "abc", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.c", "*.h", false},
        {"*.c", "x.*", true},
        {"a?c", "*b*", true},
        {"abc*.chk", "ABC.chk", true},
        {"a*", "a/b", true},
        {"A/B", "a\\b", true},
        {"***", "anything", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
    };
    for (const MatchCase& c : cases) {
        // The checks in the loop share the same source lines, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(MatchWildcard(c.a, c.b), c.expected);
        EXPECT_EQ(MatchWildcard(c.b, c.a), c.expected);
    }
    // A null on either side is an ordinary "no match". These two stay out of the table because the
    // trace builds a std::string from the row, which must not be given null.
    EXPECT_FALSE(MatchWildcard(nullptr, "a"));
    EXPECT_FALSE(MatchWildcard("a", nullptr));
}

TEST(MatchPathPattern, Table) {
    const MatchCase cases[] = {
        {"a\\*\\c", "a\\b\\c", true},
        {"a\\*\\c", "a\\b\\d\\c", false},
        {"a\\**\\c", "a\\c", true},
        {"a\\**\\c", "a\\b\\d\\c", true},
        {"a\\**\\b", "a\\x\\b", true},
        {"a/**/b", "a\\x\\y\\b", true},
        {"/src/**/*.c", "/src/x.c", true},
        {"/src/**/*.c", "/src/a/b/x.C", true},
        {"/src/**/*.c", "/src/a/b/x.h", false},
        {"/src/*.c", "/src/a/x.c", false},
        {"/src/sub/**", "/src/**/*.c", true},
        {"/src/sub/**", "/src/*.c", false},
        {"/src/sub/**", "/src/s*/x.c", true},
        {"/src/sub/**", "/src/t*/x.c", false},
        {"a***b", "a/x/b", true},
        {"a\\**", "a\\", true},
        {"a\\**", "a", false},
        {"a**", "ab/c", true},
        {"**", "a/b", true},
        {"*", "a/b", false},
        {"*", "", true},
        {"a?c", "abc", true},
        {"*/b", "*/*", true},
        {"*", "**", true},
        // "**" + separator stands for nothing only as a whole, never after taking characters.
        {"a\\**\\c", "a\\b\\dxc", false},
        {"a\\**\\c", "a\\bc", false},
        {"/src/**/x.c", "/src/foo/barx.c", false},
        {"a/**/**/c", "a/c", true},
        {"a/**/**/c", "a/b/c", true},
        {"a/**/c", "a/**/c", true},
        {"a/**/c", "a/*c", true},
        {"a/**/c", "a/x*", false},
        {"a/**/c", "a/*", true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(MatchPathPattern(c.a, c.b), c.expected);
        EXPECT_EQ(MatchPathPattern(c.b, c.a), c.expected);
    }
}

// Patterns that make a naive backtracking matcher take exponential time. They must answer
// at once (a regression here shows up as a test that never ends).
TEST(Matchers, AdversarialPatternsAnswerQuickly) {
    // Forty "*a" and a final "*b" against 250 letters a: only the "b" fails, and a plain
    // backtracker would try every way of dividing the letters among the stars before giving up.
    std::string many;
    for (int k = 0; k < 40; ++k)
        many += "*a";
    many += "*b";
    std::string text(250, 'a');
    EXPECT_FALSE(MatchWildcard(many.c_str(), text.c_str()));
    EXPECT_FALSE(MatchPathPattern(many.c_str(), text.c_str()));
    // One "b" at the end turns the same input into a match, so the quick "no" above cannot come
    // from merely giving up on large patterns.
    EXPECT_TRUE(MatchWildcard(many.c_str(), (text + "b").c_str()));

    // The same trap for "**": the path has a hundred places for the sixty "a" parts, but no "b" to
    // satisfy the end.
    std::string globs;
    for (int k = 0; k < 60; ++k)
        globs += "**/a";
    globs += "/b";
    std::string path;
    for (int k = 0; k < 100; ++k)
        path += "a/";
    EXPECT_FALSE(MatchPathPattern(globs.c_str(), path.c_str()));

    // Wildcards on both sides.
    std::string both;
    for (int k = 0; k < 100; ++k)
        both += "*?";
    // A hundred "*?" need at least a hundred characters. A text of 101 that ends in "x" fits both
    // sides, so the answer is yes.
    EXPECT_TRUE(MatchWildcard(both.c_str(), (both + "x").c_str()));
    // The pattern ends in a separator and "abc" has none, so no division among the stars can help.
    EXPECT_FALSE(MatchPathPattern((both + "/").c_str(), "abc"));

    // Long inputs are bounded too.
    std::string longText(2000, 'a');
    // This needs at least 1001 characters ending in "b". The 2000 letters a are long enough but
    // lack the "b"; the second check adds it.
    std::string longPattern = "*" + std::string(1000, '?') + "*b";
    EXPECT_FALSE(MatchWildcard(longPattern.c_str(), longText.c_str()));
    EXPECT_TRUE(MatchWildcard(longPattern.c_str(), (longText + "b").c_str()));
}

// ----- walks over a real tree
// ---------------------------------------------------------------------

struct Yielded {
    std::string path; // relative to the tree's root
    // The return value of FileIterateNext, a set of kIterate flags. It is nonzero for each stored
    // entry, since zero ends the loop in Run.
    uint32_t bits;
    // Counted from the folder where the wildcards begin: 0 for entries directly in it, so
    // "/sub/deep/y.txt" is at 2 when the walk starts at the root of the tree.
    uint32_t depth;
};

class Walk : public ::testing::Test {
  protected:
    void SetUp() override {
        char real[PATH_MAX];
        // Links in the temporary folder's path are resolved first, because Run strips root_ as a
        // plain text prefix and a path built from the current directory may come back in resolved
        // form.
        ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
        root_ = real;
        // Mixed case is deliberate: "c.TXT" must fit "*.txt", and "Zed" must sort after "sub",
        // where plain byte order would put it first.
        for (const char* f : {"b.txt", "A.txt", "ab.txt", "c.TXT", "d.dat", "sub/x.txt",
                              "sub/deep/y.txt", "sub/deep/w.dat", "Zed/z.txt"}) {
            std::string p = root_ + "/" + f;
            // Makes each parent in turn, for "sub/deep/y.txt" first "sub" and then "sub/deep". The
            // search starts behind the root's own separator. The result of mkdir is ignored
            // because later files find their folders already made; a real failure shows when the
            // file is written.
            for (size_t k = root_.size() + 1; k < p.size(); ++k)
                if (p[k] == '/') mkdir(p.substr(0, k).c_str(), 0755);
            ASSERT_TRUE(varn_test::WriteWholeFile(p, f));
        }
        mkdir((root_ + "/empty").c_str(), 0755);
    }

    // Runs one walk to its end and returns what was yielded. If creation fails the list is empty,
    // and the creation flags go out through created, which is set before the early return so that
    // a failure is seen as 0.
    std::vector<Yielded> Run(const std::string& pattern, uint32_t options,
                             uint32_t* created = nullptr) {
        std::vector<Yielded> out;
        FILEITERATE* it = nullptr;
        uint32_t r =
            CreateFileIterate(nullptr, options, pattern.c_str(), nullptr, 0, nullptr, nullptr, &it);
        if (created) *created = r;
        if (!r) return out;
        char path[kMaxPath];
        uint32_t depth = 0;
        uint64_t size = 0;
        // The bound turns an endless walk, for instance through links, into a failed comparison
        // instead of a test that hangs.
        for (int guard = 0; guard < 1000; ++guard) {
            uint32_t bits =
                FileIterateNext(it, &depth, path, sizeof path, &size, nullptr, nullptr, 0);
            if (!bits) break;
            std::string p = path;
            // The separator after the root is kept, giving "/sub/x.txt". A path that does not
            // start with root_ stays whole and so fails the comparison.
            if (p.compare(0, root_.size(), root_) == 0) p = p.substr(root_.size());
            out.push_back({p, bits, depth});
        }
        DestroyFileIterate(it);
        return out;
    }

    static std::vector<std::string> Paths(const std::vector<Yielded>& ys) {
        std::vector<std::string> paths;
        for (const Yielded& y : ys)
            paths.push_back(y.path);
        return paths;
    }

    varn_test::TempDir dir_;
    std::string root_;
};

using Names = std::vector<std::string>;

TEST_F(Walk, StarYieldsOneDirectoryInNameOrder) {
    uint32_t created = 0;
    auto ys = Run(root_ + "/*.txt", 0, &created);
    // Compared for equality, so it also shows that the pattern was not reported as widened.
    EXPECT_EQ(created, kIterateCreated | kIterateHasWildcard);
    EXPECT_EQ(Paths(ys), (Names{"/A.txt", "/ab.txt", "/b.txt", "/c.TXT"}));
    for (const Yielded& y : ys) {
        EXPECT_EQ(y.depth, 0u);
        EXPECT_TRUE(y.bits & kIterateMatches);
        EXPECT_FALSE(y.bits & kIterateDirectory);
    }
    // The mask leaves just the one flag. "/c.TXT" carries it although other entries of the folder
    // sort later, so it marks the last entry yielded and not the last on disk.
    EXPECT_EQ(ys.back().bits & kIterateLastOfDirectory, kIterateLastOfDirectory);
    EXPECT_FALSE(ys.front().bits & kIterateLastOfDirectory);
}

TEST_F(Walk, QuestionMark) {
    // The mark stands for exactly one character, which leaves out "/ab.txt".
    EXPECT_EQ(Paths(Run(root_ + "/?.txt", 0)), (Names{"/A.txt", "/b.txt", "/c.TXT"}));
}

TEST_F(Walk, GlobStarGoesDepthFirstFilesBeforeDirectories) {
    // A folder's own files come first, then each subfolder with its whole contents before the next
    // one. So "/sub/deep/y.txt" precedes "/Zed/z.txt" although it lies deeper.
    EXPECT_EQ(Paths(Run(root_ + "/**/*.txt", kIterateFilesOnly)),
              (Names{"/A.txt", "/ab.txt", "/b.txt", "/c.TXT", "/sub/x.txt", "/sub/deep/y.txt",
                     "/Zed/z.txt"}));

    // Without option 2 the directories on the way are yielded too, before their contents.
    auto ys = Run(root_ + "/**/*.txt", 0);
    // "/empty" is listed although nothing below it matches: a folder is yielded because the
    // pattern could match inside it, not because it does.
    EXPECT_EQ(Paths(ys),
              (Names{"/A.txt", "/ab.txt", "/b.txt", "/c.TXT", "/empty", "/sub", "/sub/x.txt",
                     "/sub/deep", "/sub/deep/y.txt", "/Zed", "/Zed/z.txt"}));
    // Lookup by path keeps the flag checks independent of position. A path that was not yielded
    // gives a zeroed entry, whose flags then fail the comparison.
    std::map<std::string, Yielded> by;
    for (const Yielded& y : ys)
        by[y.path] = y;
    // No kIterateMatches, since "sub" does not fit "*.txt", and no last flag, since "/Zed" follows
    // in the same folder.
    EXPECT_EQ(by["/sub"].bits, kIterateYielded | kIterateDirectory | kIterateToList);
    EXPECT_EQ(by["/Zed"].bits,
              kIterateYielded | kIterateDirectory | kIterateToList | kIterateLastOfDirectory);
    EXPECT_EQ(by["/sub/deep"].bits,
              kIterateYielded | kIterateDirectory | kIterateToList | kIterateLastOfDirectory);
    EXPECT_EQ(by["/sub/deep/y.txt"].bits,
              kIterateYielded | kIterateMatches | kIterateLastOfDirectory);
    // The last file of "/sub" but not its last entry: "/sub/deep" comes after it and carries the
    // flag.
    EXPECT_EQ(by["/sub/x.txt"].bits, kIterateYielded | kIterateMatches);
    EXPECT_EQ(by["/sub"].depth, 0u);
    EXPECT_EQ(by["/sub/x.txt"].depth, 1u);
    EXPECT_EQ(by["/sub/deep"].depth, 1u);
    EXPECT_EQ(by["/sub/deep/y.txt"].depth, 2u);

    // The two options agree here only because no folder name fits "*.txt".
    EXPECT_EQ(Paths(Run(root_ + "/**/*.txt", kIterateMatchesOnly)),
              Paths(Run(root_ + "/**/*.txt", kIterateFilesOnly)));
}

// Links back up the tree (two to the parent, one to the folder itself) would make the walk
// revisit its own ancestors without end: each is yielded but not descended into.
TEST_F(Walk, GlobStarDoesNotDescendIntoItsOwnAncestors) {
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/sub/up1").c_str()), 0);
    // A relative link is resolved from the folder that holds it, so ".." in "/sub" is the root
    // again, and "." below is "/sub/deep" itself.
    ASSERT_EQ(symlink("..", (root_ + "/sub/up2").c_str()), 0);
    ASSERT_EQ(symlink(".", (root_ + "/sub/deep/self").c_str()), 0);
    EXPECT_EQ(Paths(Run(root_ + "/**/*.txt", kIterateFilesOnly)),
              (Names{"/A.txt", "/ab.txt", "/b.txt", "/c.TXT", "/sub/x.txt", "/sub/deep/y.txt",
                     "/Zed/z.txt"}));
    // Option 0 shows the links themselves: "self", "up1" and "up2" appear as folders, with nothing
    // listed under them.
    EXPECT_EQ(Paths(Run(root_ + "/**/*.dat", 0)),
              (Names{"/d.dat", "/empty", "/sub", "/sub/deep", "/sub/deep/w.dat", "/sub/deep/self",
                     "/sub/up1", "/sub/up2", "/Zed"}));

    // A link to a folder outside the walk is walked once; the walk's own start is not entered
    // again below it.
    EXPECT_EQ(Paths(Run(root_ + "/sub/**/*.dat", kIterateFilesOnly)),
              (Names{"/sub/deep/w.dat", "/sub/up1/d.dat", "/sub/up2/d.dat"}));
}

TEST_F(Walk, WildcardInADirectoryComponent) {
    // A wildcard in a folder part selects which folders are entered: "/sub" fits "s*", while
    // "/empty" and "/Zed" are neither yielded nor entered.
    EXPECT_EQ(Paths(Run(root_ + "/s*/x.txt", 0)), (Names{"/sub", "/sub/x.txt"}));
    EXPECT_EQ(Paths(Run(root_ + "/s*/x.txt", kIterateFilesOnly)), (Names{"/sub/x.txt"}));
    // Each single star takes exactly one level, so "/d.dat" is too shallow and only the file two
    // folders down remains.
    EXPECT_EQ(Paths(Run(root_ + "/*/*/*.dat", kIterateFilesOnly)), (Names{"/sub/deep/w.dat"}));
}

TEST_F(Walk, ADirectoryWithAndWithoutExpansion) {
    uint32_t created = 0;
    auto ys = Run(root_ + "/sub", kIterateExpandDirectory, &created);
    // The pattern had no wildcard of its own. Widening makes the walk list the folder's contents,
    // and the flags report both facts.
    EXPECT_EQ(created, kIterateCreated | kIterateHasWildcard | kIterateWidened);
    // Expansion goes one level deep: "/sub/deep" is yielded but its files are not.
    EXPECT_EQ(Paths(ys), (Names{"/sub/x.txt", "/sub/deep"}));
    EXPECT_EQ(Paths(Run(root_ + "/sub", kIterateExpandDirectory | kIterateFilesOnly)),
              (Names{"/sub/x.txt"}));

    ys = Run(root_ + "/sub", 0, &created);
    EXPECT_EQ(created, kIterateCreated);
    ASSERT_EQ(Paths(ys), (Names{"/sub"}));
    // Without expansion the folder is itself the single result, and the absent kIterateToList says
    // that it will not be listed.
    EXPECT_EQ(ys[0].bits,
              kIterateYielded | kIterateMatches | kIterateDirectory | kIterateLastOfDirectory);
}

TEST_F(Walk, ANameWithoutWildcards) {
    uint32_t created = 0;
    // SetUp makes no "new.txt", yet the name is yielded as a match: a name without wildcards need
    // not exist, only its folder is there.
    auto ys = Run(root_ + "/new.txt", kIterateFilesOnly, &created);
    EXPECT_EQ(created, kIterateCreated);
    ASSERT_EQ(Paths(ys), (Names{"/new.txt"}));
    EXPECT_EQ(ys[0].bits, kIterateYielded | kIterateMatches | kIterateLastOfDirectory);

    ys = Run(root_ + "/sub/x.txt", 0);
    ASSERT_EQ(Paths(ys), (Names{"/sub/x.txt"}));

    // Reporting directories lists the folder for the one name.
    ys = Run(root_ + "/sub/x.txt", kIterateReportDirectories);
    // The folder "/sub" is now really read: its subfolder is reported beside the one name asked
    // for.
    EXPECT_EQ(Paths(ys), (Names{"/sub/x.txt", "/sub/deep"}));
}

TEST_F(Walk, ReportDirectoriesOnAStar) {
    EXPECT_EQ(Paths(Run(root_ + "/*.dat", kIterateReportDirectories)),
              (Names{"/d.dat", "/empty", "/sub", "/Zed"}));
    // kIterateMatchesOnly prevails over kIterateReportDirectories, as none of the folder names
    // fits "*.dat".
    EXPECT_EQ(Paths(Run(root_ + "/*.dat", kIterateReportDirectories | kIterateMatchesOnly)),
              (Names{"/d.dat"}));
}

TEST_F(Walk, CreationOutputsAndFailures) {
    FILEITERATE* it = nullptr;
    char out[kMaxPath];
    size_t rootLength = 0, fixedLength = 0;
    // The ".." must be folded away before the lengths are measured, since both refer to the
    // cleaned pattern returned in out.
    std::string pattern = root_ + "/sub/../*.txt";
    ASSERT_EQ(CreateFileIterate(nullptr, 0, pattern.c_str(), out, sizeof out, &rootLength,
                                &fixedLength, &it),
              kIterateCreated | kIterateHasWildcard);
    EXPECT_EQ(std::string(out), root_ + "/*.txt");
    EXPECT_EQ(rootLength, 1u);
    EXPECT_EQ(fixedLength, root_.size());
    DestroyFileIterate(it);

    EXPECT_EQ(CreateFileIterate(nullptr, 0, (root_ + "/none/*.txt").c_str(), out, sizeof out,
                                nullptr, nullptr, &it),
              0u);
    // The variable still held the destroyed iterator from above, so the null must have been
    // written by the failed call.
    EXPECT_EQ(it, nullptr);
    // "b.txt" exists but is a file, so it cannot serve as the folder to list.
    EXPECT_EQ(CreateFileIterate(nullptr, 0, (root_ + "/b.txt/*").c_str(), nullptr, 0, nullptr,
                                nullptr, &it),
              0u);
    EXPECT_EQ(CreateFileIterate(nullptr, 0, "", nullptr, 0, nullptr, nullptr, &it), 0u);
    EXPECT_EQ(CreateFileIterate(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &it), 0u);
    // A pattern beyond kMaxPath is refused rather than cut, which would make it a different
    // pattern.
    std::string tooLong = root_ + "/" + std::string(kMaxPath, 'x') + "*";
    EXPECT_EQ(CreateFileIterate(nullptr, 0, tooLong.c_str(), nullptr, 0, nullptr, nullptr, &it),
              0u);
    DestroyFileIterate(nullptr);
    EXPECT_EQ(FileIterateNext(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0u);
}

TEST_F(Walk, RelativePatternAgainstTheCurrentDirectory) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The current directory belongs to the whole process, so the walk finishes inside Run and the
    // old directory is restored before the result is checked.
    ASSERT_EQ(chdir((root_ + "/sub").c_str()), 0);
    auto ys = Run("../*.dat", 0);
    ASSERT_EQ(chdir(saved), 0);
    // Run strips only a leading root_, so this result also proves that a relative pattern yields
    // absolute paths.
    EXPECT_EQ(Paths(ys), (Names{"/d.dat"}));
}

TEST_F(Walk, RootFolder) {
    // The root's own separator is not doubled.
    FILEITERATE* it = nullptr;
    size_t fixedLength = 99;
    ASSERT_NE(CreateFileIterate(nullptr, kIterateMatchesOnly, "/*", nullptr, 0, nullptr,
                                &fixedLength, &it),
              0u);
    EXPECT_EQ(fixedLength, 0u);
    char path[kMaxPath];
    ASSERT_NE(FileIterateNext(it, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(path[1], '/');
    DestroyFileIterate(it);
}

// ----- an in-memory file store through the callbacks
// ----------------------------------------------

struct FakeEntry {
    std::string name;
    bool isDirectory;
    std::string attributes;
};

// Serves listings from memory and counts the calls. It has a single cursor, so starting a second
// listing abandons the first; the walker has to read a folder to its end before it opens another.
class FakeStore final : public FILEITERATE_FUNCS {
  public:
    // Keyed by full path without a trailing separator. A subfolder needs both an entry in its
    // parent and a key of its own to be listed.
    std::map<std::string, std::vector<FakeEntry>> folders;
    int releases = 0;
    int listings = 0;

    // Counts instead of deleting, because the tests keep the store on the stack and read the
    // counters afterwards.
    void Release() override { ++releases; }
    bool FullPath(const char* name, char* out, size_t size) override {
        // Resolves against "/" so that the result does not depend on the directory the tests run
        // in.
        return GetFullPath("/", name, out, size);
    }
    bool FindFirst(const char* directory, char* nameOut, size_t nameSize, bool* isDirectory,
                   uint64_t* size, uint64_t* modifiedTime, char* attributeText,
                   size_t attributeTextSize) override {
        ++listings;
        auto f = folders.find(directory);
        if (f == folders.end()) return false;
        listing_ = &f->second;
        next_ = 0;
        // The first entry comes through FindNext, so an empty folder answers false just as an
        // unknown one does.
        return FindNext(nameOut, nameSize, isDirectory, size, modifiedTime, attributeText,
                        attributeTextSize);
    }
    // Hands entries out in stored order, which leaves all sorting to the walker. The folder flag,
    // size and time are written without a null check, so the caller must pass real variables for
    // them.
    bool FindNext(char* nameOut, size_t nameSize, bool* isDirectory, uint64_t* size,
                  uint64_t* modifiedTime, char* attributeText, size_t attributeTextSize) override {
        if (!listing_ || next_ >= listing_->size()) return false;
        const FakeEntry& e = (*listing_)[next_++];
        snprintf(nameOut, nameSize, "%s", e.name.c_str());
        *isDirectory = e.isDirectory;
        *size = e.name.size();
        *modifiedTime = 7;
        snprintf(attributeText, attributeTextSize, "%s", e.attributes.c_str());
        return true;
    }
    bool GetFileInfo(const char* path, char*, size_t, bool* isDirectory, uint64_t*, uint64_t*,
                     char*, size_t) override {
        // Knows folders only and answers false for a file's path. That suffices here because the
        // patterns start at "/d", which is a key.
        if (!folders.count(path)) return false;
        if (isDirectory) *isDirectory = true;
        return true;
    }

  private:
    // Points into folders and is not owned. It is null until a listing has been found, which
    // FindNext checks.
    std::vector<FakeEntry>* listing_ = nullptr;
    size_t next_ = 0;
};

class FakeFactory final : public FILEITERATE_FACTORY {
  public:
    explicit FakeFactory(FakeStore* store) : store_(store) {}
    // Returns the same store on each call and keeps no ownership, so the store must outlive the
    // iterator.
    FILEITERATE_FUNCS* CreateFuncs() override { return store_; }

  private:
    FakeStore* store_;
};

TEST(WalkCallbacks, OrderAttributesAndRelease) {
    FakeStore store;
    // Stored out of order on purpose. Byte order would put "Gamma.C" before "alpha.c" and "B"
    // before "a", so the expected list holds only if case is ignored.
    store.folders["/d"] = {{"zeta.c", false, "rw"}, {"B", true, ""},        {"alpha.c", false, ""},
                           {"a", true, "hidden"},   {"Gamma.C", false, ""}, {"x.h", false, ""}};
    store.folders["/d/a"] = {{"one.c", false, ""}};
    store.folders["/d/B"] = {};
    FakeFactory factory(&store);
    FILEITERATE* it = nullptr;
    ASSERT_NE(CreateFileIterate(&factory, 0, "/d/**/*.c", nullptr, 0, nullptr, nullptr, &it), 0u);
    std::vector<std::string> got;
    char path[kMaxPath], attributes[16];
    uint64_t size = 0, time = 0;
    while (FileIterateNext(it, nullptr, path, sizeof path, &size, &time, attributes,
                           sizeof attributes)) {
        got.push_back(std::string(path) + "|" + attributes);
        EXPECT_EQ(time, 7u);
    }
    EXPECT_EQ(got, (Names{"/d/alpha.c|", "/d/Gamma.C|", "/d/zeta.c|rw", "/d/a|hidden",
                          "/d/a/one.c|", "/d/B|"}));
    // One listing each for "/d", "/d/a" and the empty "/d/B"; no folder is read twice.
    EXPECT_EQ(store.listings, 3);
    // Reaching the end of the walk does not release the callbacks; destroying the iterator does,
    // exactly once.
    EXPECT_EQ(store.releases, 0);
    DestroyFileIterate(it);
    EXPECT_EQ(store.releases, 1);
}

TEST(WalkCallbacks, NamesThatWouldOverflowAPathAreLeftOut) {
    FakeStore store;
    // "/d/" takes three characters. A name of kMaxPath - 3 fills the buffer and leaves no room for
    // the end mark, while kMaxPath - 4 gives a path of kMaxPath - 1, the longest that fits.
    // "/d/short" has 8.
    store.folders["/d"] = {{std::string(kMaxPath - 3, 'n'), false, ""},
                           {std::string(kMaxPath - 4, 'm'), false, ""},
                           {"short", false, ""}};
    FakeFactory factory(&store);
    FILEITERATE* it = nullptr;
    ASSERT_NE(CreateFileIterate(&factory, 0, "/d/*", nullptr, 0, nullptr, nullptr, &it), 0u);
    std::vector<size_t> lengths;
    char path[kMaxPath];
    while (FileIterateNext(it, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0))
        lengths.push_back(std::strlen(path));
    DestroyFileIterate(it);
    EXPECT_EQ(lengths, (std::vector<size_t>{kMaxPath - 1, 8}));
}

TEST(WalkCallbacks, ManyEntriesSpillBeyondTheRegions) {
    FakeStore store;
    std::vector<FakeEntry>& d = store.folders["/d"];
    // Added from 999 down to 0, so the walker has to reorder the whole list.
    for (int k = 999; k >= 0; --k)
        d.push_back({"file" + std::to_string(k) + ".c", false, ""});
    FakeFactory factory(&store);
    FILEITERATE* it = nullptr;
    ASSERT_NE(CreateFileIterate(&factory, 0, "/d/*.c", nullptr, 0, nullptr, nullptr, &it), 0u);
    std::vector<std::string> got;
    char path[kMaxPath];
    while (FileIterateNext(it, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0))
        got.push_back(path);
    DestroyFileIterate(it);
    ASSERT_EQ(got.size(), 1000u);
    // Byte order may be used for the check because the names differ only in their digits. The
    // numbers sort as text, with "file10.c" before "file2.c".
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.front(), "/d/file0.c");
}

// A reporter that answers cancel once asked a given number of times.
class CancelAfter final : public REPORTER {
  public:
    explicit CancelAfter(int n) : left_(n) {}
    void Cancel() override { left_ = 0; }
    void ResetCancel() override {}
    // With 10, nine calls count down and answer false, and the tenth reaches zero and answers
    // true. The first test then keeps every later answer true and stops the count from going below
    // zero.
    bool IsCancelled() override { return left_ <= 0 || --left_ == 0; }
    void ReportError(const char*, const char*) override {}
    void ReportLowMemory(const char*) override {}
    uint32_t BeginProgress(uint64_t) override { return 0; }
    void SetProgress(uint32_t, uint64_t) override {}
    void EndProgress(uint32_t) override {}
    void SuspendProgress() override {}
    void ResumeProgress() override {}

  private:
    int left_;
};

TEST(WalkCallbacks, CancelEndsTheWalk) {
    FakeStore store;
    std::vector<FakeEntry>& d = store.folders["/d"];
    for (int k = 0; k < 50; ++k)
        d.push_back({"f" + std::to_string(k), false, ""});
    FakeFactory factory(&store);
    FILEITERATE* it = nullptr;
    // Created before the reporter is set, so questions asked during creation cannot use up the
    // count.
    ASSERT_NE(CreateFileIterate(&factory, 0, "/d/*", nullptr, 0, nullptr, nullptr, &it), 0u);
    CancelAfter reporter(10); // the listing stops at its tenth entry
    ASSERT_TRUE(SetThreadReporter(&reporter));
    char path[kMaxPath];
    // Ten entries were read but none is yielded: entries come out sorted, so a listing that was
    // cut short has nothing to give yet.
    uint32_t first = FileIterateNext(it, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0);
    // A second call checks that the cancelled walk stays ended and does not resume the listing.
    uint32_t second = FileIterateNext(it, nullptr, path, sizeof path, nullptr, nullptr, nullptr, 0);
    // The reporter is a local variable, so the thread must drop its pointer before the test
    // returns.
    SetThreadReporter(nullptr);
    DestroyFileIterate(it);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
}

} // namespace
} // namespace varn
