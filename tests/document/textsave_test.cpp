// Saving documents: round trips byte for byte, backups with their times, hard links with and
// without PreserveFileLinks, the owner of a file saved through a new one, the repairs after
// every kind of failed save, saves on a small real disk that runs out of room and inodes,
// unique names with ~n numbers, file copies and the salvage files.
#include "support/documents.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include "process/startup.h"
#include "support/smalldisk.h"

namespace {

using namespace std::string_literals;
using varn::TEXTFILE;
using varn::TEXTSTREAM;
using varn_test::DocumentTest;
using varn_test::Inode;
using varn_test::ListFolder;
using varn_test::ReadWholeFile;
using varn_test::WriteWholeFile;

// Compared word for word with what the save reports, so a change to that text has to be made here
// too. It is the answer for a missing folder, a folder in the file's place, the injected faults
// below and a backup that does not fit.
constexpr const char* kGenericFailure =
    "Save Failed.\nMake sure directory exists and check file permissions.";
// Expected where no spare copy of the old contents can be made and the room for the new text
// cannot be reserved either. Its last sentence is a promise, so the tests that expect it also read
// the old text back.
constexpr const char* kNoRoomMessage = "Save Failed.\nNot enough free disk space to save the file "
                                       "safely.\nThe file was left unchanged.";

using Names = std::vector<std::string>;

// Sets a file's last-write time to a fixed moment in the past; answers it in seconds.
time_t SetOldTime(const std::string& path) {
    const time_t when = 1000000000; // 2001-09-09
    // Access and modification time are both set, with no microseconds, so that a comparison in
    // whole seconds is exact.
    struct timeval times[2] = {{when, 0}, {when, 0}};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that answers one.
    EXPECT_EQ(utimes(path.c_str(), times), 0);
    return when;
}

// A file that cannot be looked at answers 0, which differs from the moment SetOldTime sets. A
// comparison for equality with that moment therefore fails on a missing file, but one for
// inequality passes, so the contents have to be checked as well.
time_t ModifiedSeconds(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

class SaveTest : public DocumentTest {};

TEST_F(SaveTest, RoundTripsEveryKindOfContentWithAndWithoutLinkPreservation) {
    // The length is given because the text begins with a NUL: built from the bare literal, the
    // string would be empty. The 12 bytes hold lone CRs, a CR pair, NULs inside the text and two
    // bytes that are not valid UTF-8.
    std::string binary("\0\0a\rb\r\r\0c\xfe\xff\r", 12);
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"lf.txt", "one\ntwo\n"},
        {"crlf.txt", "one\r\ntwo\r\n"},
        {"mixed.txt", "a\r\nb\nc\rd"},
        {"binary.bin", binary},
        {"big.txt", big},
        {"empty.txt", ""},
    };
    // Both ways of saving have to give the same bytes: with "1" the text goes into the existing
    // file, with "0" into a new file that then takes the name.
    for (const char* links : {"1", "0"}) {
        Set(nullptr, "PreserveFileLinks", links);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " links " + links);
            std::string path = dir / c.name;
            ASSERT_TRUE(WriteWholeFile(path, c.bytes));
            TEXTFILE* document = Open(path);
            ASSERT_NE(document, nullptr);
            // Nothing was edited yet, so any difference in the bytes comes from loading and
            // writing alone. A null name saves under the document's own name.
            ASSERT_TRUE(document->Save(view, nullptr));
            EXPECT_EQ(ReadWholeFile(path), c.bytes);
            // And after an edit at the end: exactly the old bytes and the new ones.
            Edit(document, document->stream->GetLength(), "\rZ\0"s);
            EXPECT_TRUE(Modified(document));
            ASSERT_TRUE(document->Save(view, nullptr));
            // The edit adds three bytes, CR, Z and NUL. A save that turned line ends into one kind
            // or stopped at a NUL would show here.
            EXPECT_EQ(ReadWholeFile(path), c.bytes + "\rZ\0"s);
            EXPECT_FALSE(Modified(document));
            // The view's entry goes before the document is released, so that its list does not
            // name a released document in the next round.
            view->sources.pop_back();
            document->Release();
        }
        // No temporary or spare file is left behind.
        EXPECT_EQ(ListFolder(dir.path()).size(), std::size(cases));
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(SaveTest, LargeEditedDocumentIsWrittenByteForByte) {
    // Several megabytes, so that the text goes out in more than one write, with edits that
    // leave gaps inside blocks and blocks of every fill.
    std::string bytes;
    for (int i = 0; bytes.size() < 5 * 1024 * 1024 + 321; ++i)
        bytes += "line " + std::to_string(i) + (i % 5 ? "\n" : "\r\n");
    std::string path = dir / "large.txt";
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    // The string bytes is the model of the document: each edit is made in both, in the same order.
    // The later offsets therefore count the text with the earlier insertions in it, and the two
    // stay equal only as long as every edit has its twin.
    for (uint64_t at : {uint64_t(5), uint64_t(40000), uint64_t(2097151), uint64_t(4000000)}) {
        Edit(document, at, "<edit>");
        bytes.insert(at, "<edit>");
    }
    // The start and the length are the same as in the erase below. The cut falls between the
    // second and the third insertion, so those two move down by 70000 bytes.
    ASSERT_TRUE(document->stream->Delete(100000, 70000));
    bytes.erase(100000, 70000);
    // The document takes the new name with this save, so the save without a name further down goes
    // to copy.txt and not to large.txt.
    ASSERT_TRUE(document->Save(view, (dir / "copy.txt").c_str()));
    EXPECT_EQ(ReadWholeFile(dir / "copy.txt"), bytes);
    Edit(document, 3000000, "again");
    bytes.insert(3000000, "again");
    ASSERT_TRUE(document->Save(view, nullptr)); // in place over the longer old file
    EXPECT_EQ(ReadWholeFile(dir / "copy.txt"), bytes);
    EXPECT_TRUE(reporter.errors.empty());
}

// A save keeps the history and marks the saved text in it: undo and redo across the save
// set and clear the modified state, the file keeps the saved bytes, and a failed save moves
// no mark.
TEST_F(SaveTest, SuccessMarksTheSavedTextInTheKeptHistoryAndRefreshesTheView) {
    const std::string path = dir / "h.txt";
    ASSERT_TRUE(WriteWholeFile(path, "abc"));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    TEXTSTREAM* s = document->stream;
    // Answers whether a change was reported, so that a step that does nothing fails at the call
    // and not at some later comparison of texts.
    auto undo = [&] {
        uint8_t changed = 0;
        s->MarkStep(0, 0, 0, 0, 0);
        s->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        return changed != 0;
    };
    auto redo = [&] {
        uint8_t changed = 0;
        s->MarkStep(0, 0, 0, 0, 0);
        s->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        return changed != 0;
    };
    // The history now has three texts: "abc", then "xyzabc", then "xyzabc!". Offset 6 is the end
    // of the text after the first insertion. The undo and redo calls below walk along these three.
    Edit(document, 0, "xyz");
    Edit(document, 6, "!");
    ASSERT_TRUE(Modified(document));
    int before = view->refreshes;
    ASSERT_TRUE(document->Save(view, nullptr));
    // Exactly one refresh for each save. A failed save of an unnamed document is held to the same
    // count further down.
    EXPECT_EQ(view->refreshes, before + 1);
    EXPECT_FALSE(Modified(document));

    ASSERT_TRUE(undo());
    EXPECT_EQ(Text(document), "xyzabc");
    EXPECT_TRUE(Modified(document));
    ASSERT_TRUE(undo());
    EXPECT_EQ(Text(document), "abc");
    EXPECT_TRUE(Modified(document)); // the file's first text is no longer the saved one
    EXPECT_EQ(ReadWholeFile(path), "xyzabc!");
    // One redo reaches only "xyzabc", which was not saved, so the document still counts as
    // modified. The second one arrives at the saved text.
    ASSERT_TRUE(redo());
    EXPECT_TRUE(Modified(document));
    ASSERT_TRUE(redo());
    EXPECT_EQ(Text(document), "xyzabc!");
    EXPECT_FALSE(Modified(document));

    // Saving again in the middle of the history moves the mark there.
    ASSERT_TRUE(undo());
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "xyzabc");
    EXPECT_FALSE(Modified(document));
    // The redo still has the "!" to bring back, so saving in the middle of the history did not
    // throw away the steps after it.
    ASSERT_TRUE(redo());
    EXPECT_TRUE(Modified(document));
    ASSERT_TRUE(undo());
    EXPECT_FALSE(Modified(document));

    // A failed save leaves the mark where the last good one put it.
    Edit(document, 0, "#");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(document->Save(view, nullptr));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(reporter.errors.size(), 1u);
    reporter.ResetCancel(); // as the command loop does before the next command
    EXPECT_TRUE(Modified(document));
    // Takes back the "#" and so returns to "xyzabc", the text of the last good save. Had the
    // failed save moved or dropped the mark, this text would count as modified.
    ASSERT_TRUE(undo());
    EXPECT_FALSE(Modified(document));
}

TEST_F(SaveTest, ShorterTextLeavesNoOldTail) {
    for (const char* links : {"1", "0"}) {
        SCOPED_TRACE(links);
        Set(nullptr, "PreserveFileLinks", links);
        // The new text has 5 bytes against 50000 old ones, so a file that is written from its
        // start but not cut to length would still hold 49995 times L.
        ASSERT_TRUE(WriteWholeFile(dir / "s.txt", std::string(50000, 'L')));
        TEXTFILE* document = Open(dir / "s.txt");
        ASSERT_NE(document, nullptr);
        Replace(document, "short");
        ASSERT_TRUE(document->Save(view, nullptr));
        EXPECT_EQ(ReadWholeFile(dir / "s.txt"), "short");
        view->sources.pop_back();
        document->Release();
    }
}

TEST_F(SaveTest, NewFileAndNewName) {
    // Opening a name that does not exist gives an empty document with that name and no error. The
    // file is made by the first save.
    TEXTFILE* document = Open(dir / "fresh.txt");
    ASSERT_NE(document, nullptr);
    Edit(document, 0, "new text");
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(dir / "fresh.txt"), "new text");

    Edit(document, 0, ">");
    ASSERT_TRUE(document->Save(view, (dir / "other.txt").c_str()));
    // After a save under a new name the document belongs to that name. The old file keeps the text
    // of its own last save, here without the ">".
    EXPECT_EQ(document->FileName(), dir / "other.txt");
    EXPECT_EQ(ReadWholeFile(dir / "other.txt"), ">new text");
    EXPECT_EQ(ReadWholeFile(dir / "fresh.txt"), "new text");
}

TEST_F(SaveTest, BackupHoldsThePreviousContentsAndTime) {
    Set(nullptr, "SaveBackups", "1");
    for (const char* links : {"1", "0"}) {
        SCOPED_TRACE(links);
        Set(nullptr, "PreserveFileLinks", links);
        std::string path = dir / "x.txt";
        ASSERT_TRUE(WriteWholeFile(path, "version 1"));
        // Set after the file is written, because writing sets the time anew.
        time_t old = SetOldTime(path);
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, "version 2");
        ASSERT_TRUE(document->Save(view, nullptr));
        EXPECT_EQ(ReadWholeFile(path), "version 2");
        EXPECT_EQ(ReadWholeFile(dir / "x.bak"), "version 1");
        // The backup has the time of the version it holds, not the time of the save. The saved
        // file itself gets a new time.
        EXPECT_EQ(ModifiedSeconds(dir / "x.bak"), old);
        EXPECT_NE(ModifiedSeconds(path), old);
        // The next save makes the backup of the version just saved.
        Replace(document, "version 3");
        // x.bak exists by now, so this save also has to replace a backup, where the first one only
        // had to make it.
        ASSERT_TRUE(document->Save(view, nullptr));
        EXPECT_EQ(ReadWholeFile(dir / "x.bak"), "version 2");
        // Names are compared as vectors, so the order counts: the lists expected here are written
        // in the sorted order in which ListFolder answers.
        EXPECT_EQ(ListFolder(dir.path()), (Names{"x.bak", "x.txt"}));
        view->sources.pop_back();
        document->Release();
        // The second round starts without a backup, so that its first save is again the one that
        // makes it.
        ASSERT_EQ(unlink((dir / "x.bak").c_str()), 0);
    }
}

TEST_F(SaveTest, NoBackupOfABackupFileOrOfANewFile) {
    Set(nullptr, "SaveBackups", "1");
    // The capitals show that the extension is compared without regard to case. A backup y.bak
    // would be a second file on Linux and would show in the list at the end.
    ASSERT_TRUE(WriteWholeFile(dir / "y.BAK", "old"));
    TEXTFILE* document = Open(dir / "y.BAK");
    ASSERT_NE(document, nullptr);
    Replace(document, "new");
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(dir / "y.BAK"), "new");

    // A file that does not exist yet has no previous contents, so a save with backups on must not
    // leave an empty z.bak.
    TEXTFILE* fresh = Open(dir / "z.txt");
    ASSERT_NE(fresh, nullptr);
    Edit(fresh, 0, "z");
    ASSERT_TRUE(fresh->Save(view, nullptr));
    EXPECT_EQ(ListFolder(dir.path()), (Names{"y.BAK", "z.txt"}));
}

TEST_F(SaveTest, HardLinkStaysLinkedWhenLinksArePreserved) {
    std::string path = dir / "a.txt", link = dir / "link.txt";
    ASSERT_TRUE(WriteWholeFile(path, "shared old text"));
    // The leading :: is needed because the local string named link hides the system call of the
    // same name.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    Replace(document, "new");
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(ReadWholeFile(link), "new");
    // The same inode shows that the text was written into the file itself. Equal contents alone
    // could also come from two separate files. The setting is not touched in this test, so this is
    // what happens without one.
    EXPECT_EQ(Inode(path), Inode(link));
    EXPECT_EQ(ListFolder(dir.path()), (Names{"a.txt", "link.txt"}));
}

TEST_F(SaveTest, HardLinkKeepsTheOldTextWhenLinksAreNotPreserved) {
    Set(nullptr, "PreserveFileLinks", "0");
    std::string path = dir / "a.txt", link = dir / "link.txt";
    ASSERT_TRUE(WriteWholeFile(path, "shared old text"));
    // Permissions unlike the usual 0644, so that a new file made with default ones would be
    // noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    Replace(document, "new");
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(ReadWholeFile(link), "shared old text");
    // link.txt still holds the old inode, so its number cannot have been given to the new file,
    // and different numbers do mean different files.
    EXPECT_NE(Inode(path), Inode(link));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the new file has the old one's permissions
    EXPECT_EQ(ListFolder(dir.path()), (Names{"a.txt", "link.txt"}));
}

TEST_F(SaveTest, ReadOnlyFileIsNotWritten) {
    std::string path = dir / "ro.txt";
    ASSERT_TRUE(WriteWholeFile(path, "keep"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    Replace(document, "changed");
    document->readOnly = 0; // the flag follows the attempt, not the load
    EXPECT_FALSE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "keep");
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].subject, path);
    EXPECT_EQ(reporter.errors[0].message, "Save Failed.\nFile is read only.");
    EXPECT_TRUE(Modified(document));
    bool readOnly = false;
    document->GetState(nullptr, &readOnly);
    // The flag was cleared by hand before the save, so a value of true can only come from the
    // failed attempt.
    EXPECT_TRUE(readOnly);
}

TEST_F(SaveTest, ReadOnlyFlagFollowsTheLastAttempt) {
    std::string path = dir / "ro.txt";
    ASSERT_TRUE(WriteWholeFile(path, "keep"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    // Loading a file without write permission sets the flag. It is checked here because the 0
    // expected at the end would otherwise prove nothing.
    ASSERT_EQ(document->readOnly, 1);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0); // made writable meanwhile
    Replace(document, "saved");
    EXPECT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "saved");
    EXPECT_EQ(document->readOnly, 0);
}

// A document loaded from a read-only file, saved under a new name: the flag is about the file
// the save goes to. A new file that cannot be made is no read-only file (the message says to
// check the folder, the title loses "(ro)"); one that is made leaves the document writable.
TEST_F(SaveTest, SaveAsFromAReadOnlyFileJudgesTheNewName) {
    struct Case {
        std::string name;
        bool saved;
    };
    const Case cases[] = {
        {dir / "missing/new.txt", false},
        {dir / "new.txt", true},
    };
    for (const Case& c : cases) {
        reporter.ResetCancel(); // the failed save's report cancelled
        // Each case has a source file of its own. The one from the case before is read-only by
        // now, and an ordinary user could not write it again.
        std::string path = dir / (c.saved ? "ro-saved.txt" : "ro-failed.txt");
        ASSERT_TRUE(WriteWholeFile(path, "keep"));
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->readOnly, 1);
        Replace(document, "changed");
        // The failed case expects exactly one report and the other one none, so whatever opening
        // the file or the case before reported is dropped first.
        reporter.errors.clear();
        reporter.ResetCancel();
        EXPECT_EQ(document->Save(view, c.name.c_str()), c.saved) << c.name;
        EXPECT_EQ(document->readOnly, 0) << c.name;
        if (c.saved) {
            EXPECT_TRUE(reporter.errors.empty()) << c.name;
            EXPECT_EQ(ReadWholeFile(c.name), "changed");
        } else {
            ASSERT_EQ(reporter.errors.size(), 1u) << c.name;
            EXPECT_EQ(reporter.errors[0].subject, c.name);
            EXPECT_EQ(reporter.errors[0].message, kGenericFailure);
        }
        // The read-only file the text came from is not written in either case.
        EXPECT_EQ(ReadWholeFile(path), "keep");
    }
}

TEST_F(SaveTest, FolderThatDisappearedBeforeTheSave) {
    std::string sub = dir / "sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(sub + "/x.txt", "text"));
    TEXTFILE* document = Open(sub + "/x.txt");
    ASSERT_NE(document, nullptr);
    Edit(document, 0, "more ");
    // The folder goes only after the document is loaded and edited, so the save is the first to
    // find it missing.
    ASSERT_EQ(std::system(("rm -rf '" + sub + "'").c_str()), 0);
    EXPECT_FALSE(document->Save(view, nullptr));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, kGenericFailure);
    EXPECT_TRUE(Modified(document));
    // The save does not make the missing folder again to get its file written.
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST_F(SaveTest, FolderInThePlaceOfTheFile) {
    TEXTFILE* document = Open(dir / "f");
    ASSERT_NE(document, nullptr);
    Edit(document, 0, "text");
    // The folder has to come after the call to Open, which expects a file or nothing under this
    // name.
    ASSERT_EQ(mkdir((dir / "f").c_str(), 0755), 0);
    EXPECT_FALSE(document->Save(view, nullptr));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, kGenericFailure);
}

TEST_F(SaveTest, UnnamedDocumentHasNoFileName) {
    TEXTFILE* document = Open("");
    ASSERT_NE(document, nullptr);
    Edit(document, 0, "text");
    int before = view->refreshes;
    EXPECT_FALSE(document->Save(view, nullptr));
    // A save that fails before it touches a file still refreshes the view once.
    EXPECT_EQ(view->refreshes, before + 1);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, "Save Failed.\nNo file name.");
    EXPECT_EQ(reporter.errors[0].subject, "");
}

TEST_F(SaveTest, NewNameThatCannotResolveKeepsTheOldName) {
    TEXTFILE* document = Open(dir / "keep.txt");
    ASSERT_NE(document, nullptr);
    Edit(document, 0, "text");
    // The name part alone is kMaxPath characters long, so the full path is too long for any path
    // buffer, whatever the folder is.
    std::string tooLong = dir / std::string(varn::kMaxPath, 'n');
    EXPECT_FALSE(document->Save(view, tooLong.c_str()));
    EXPECT_EQ(document->FileName(), dir / "keep.txt");
    ASSERT_EQ(reporter.errors.size(), 1u);
    // The message lacks the words "Save Failed.", because the name is refused before there is
    // anything to save to.
    EXPECT_EQ(reporter.errors[0].message, "Invalid file name.");
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

TEST_F(SaveTest, NameAtThePathLimit) {
    Set(nullptr, "SaveBackups", "1");
    std::string folder = dir.path();
    const size_t kLimit = varn::kMaxPath - 1; // the longest name a path buffer holds
    // Each level takes 201 characters, a slash and 200 letters. The loop stops with at most 250
    // characters left, and with at least 50 if it ran at all, since it goes on only while more
    // than 250 remain. That keeps both the folder names and the file name below the 255 bytes
    // Linux allows for one name.
    while (kLimit - folder.size() > 250) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    // One character is taken off for the slash: with 50 left the name has 49 letters. It has no
    // dot, so an extension would come on top of a path that is already at its full length.
    std::string path = folder + "/" + std::string(kLimit - folder.size() - 1, 'f');
    ASSERT_EQ(path.size(), kLimit);
    for (const char* links : {"1", "0"}) {
        SCOPED_TRACE(links);
        Set(nullptr, "PreserveFileLinks", links);
        ASSERT_TRUE(WriteWholeFile(path, "old"));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        // The text is the setting itself, "1" or "0", so the two rounds write different contents.
        Replace(document, links);
        ASSERT_TRUE(document->Save(view, nullptr));
        EXPECT_EQ(ReadWholeFile(path), links);
        // The backup's name would not fit: no backup, and no other file touched.
        EXPECT_EQ(ListFolder(folder).size(), 1u);
        view->sources.pop_back();
        document->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// Repairs after a failed save, with faults injected into the file-system layer.

struct Fault {
    // With the defaults the first matching call fails and the later ones pass. The constructor is
    // not explicit, so that a table row can give a fault as {Op::Write}.
    Fault(varn::FileOperation operation, std::string pathEnd = "", int skip = 0, int fail = 1)
        : operation(operation), pathEnd(std::move(pathEnd)), skip(skip), fail(fail) {}
    varn::FileOperation operation;
    std::string pathEnd; // only operations on a path ending like this; empty: any
    int skip;            // matching calls that pass first
    int fail;            // then this many fail; -1: all further ones
    // Goes on counting after the faults are spent. Tests check it to prove that the save reached
    // the operation at all.
    int seen = 0;
};

// Answers true for a call that is to fail. Calls of another operation or on another path return
// before the count, so skip and fail number only the matching ones.
bool InjectFault(varn::FileOperation operation, const char* path, void* context) {
    Fault& f = *static_cast<Fault*>(context);
    if (operation != f.operation) return false;
    if (!f.pathEnd.empty()) {
        // A call without a path cannot match an ending, so it passes and is not counted.
        if (!path) return false;
        std::string p = path;
        if (p.size() < f.pathEnd.size() ||
            p.compare(p.size() - f.pathEnd.size(), f.pathEnd.size(), f.pathEnd) != 0)
            return false;
    }
    int n = f.seen++;
    // With skip 1 and fail 1 call 0 passes, call 1 fails and call 2 passes again. With skip 1 and
    // fail -1 everything from call 1 on fails. With fail 0 nothing fails, which the cancelled case
    // uses.
    return n >= f.skip && (f.fail < 0 || n < f.skip + f.fail);
}

TEST_F(SaveTest, EveryFailedSaveIsRepaired) {
    using Op = varn::FileOperation;
    const std::string oldText = "the old text\n", newText = std::string(777, 'n');
    // The skip counts rest on the order in which a save makes its calls, for example that the
    // first write of an in-place save is the one for the spare copy. If a save makes one more
    // write or close than before, these rows hit another step and have to be counted again.
    struct Case {
        const char* what;
        bool exists, backups, links;
        Fault fault;
        Names left;            // the folder afterwards
        const char* pathHolds; // what x.txt holds afterwards (nullptr: it does not exist)
        bool cancel = false;   // cancel when the text has been written instead of a fault
    } cases[] = {
        {"new file, write fails", false, false, true, {Op::Write}, {}, nullptr},
        {"new file, close reports an error", false, false, true, {Op::Close}, {}, nullptr},
        // The first write copies the old contents aside; the second is the save's.
        {"in place, write fails", true, false, true, {Op::Write, "", 1, 1}, {"x.txt"}, "old"},
        {"in place, write and restore fail",
         true,
         false,
         true,
         {Op::Write, "", 1, -1},
         {"x.txt"},
         "old"},
        // Not even the spare copy can be written: nothing is written in place either.
        {"in place, the disk is full", true, false, true, {Op::Write, "", 0, -1}, {"x.txt"}, "old"},
        {"in place with backup, write fails",
         true,
         true,
         true,
         {Op::Write, "", 1, 1},
         {"x.bak", "x.txt"},
         "old"},
        {"in place with backup, cancelled",
         true,
         true,
         true,
         {Op::Write, "", 0, 0},
         {"x.bak", "x.txt"},
         "old",
         true},
        // The backup is copied under a temporary name first.
        {"backup copy cannot be made",
         true,
         true,
         true,
         {Op::CreateNew, ".sav", 0, -1},
         {"x.txt"},
         "old"},
        {"backup copy cannot take the backup's name",
         true,
         true,
         true,
         {Op::Move, ".sav", 0, -1},
         {"x.txt"},
         "old"},

        {"temporary file, write fails", true, false, false, {Op::Write}, {"x.txt"}, "old"},
        {"in place, the text cannot be flushed to the disk",
         true,
         false,
         true,
         {Op::Flush},
         {"x.txt"},
         "old"},
        {"temporary file, the text cannot be flushed to the disk",
         true,
         false,
         false,
         {Op::Flush},
         {"x.txt"},
         "old"},
        {"temporary file, close reports an error",
         true,
         false,
         false,
         {Op::Close, "", 1, 1},
         {"x.txt"},
         "old"},
        // The old file moves aside, the temporary file cannot take its name, the old one
        // comes back; the new text stays in the temporary file.
        {"temporary file cannot take the name",
         true,
         false,
         false,
         {Op::Move, ".sav", 0, 1},
         {"x.sav", "x.txt"},
         "old"},
    };
    // Not const, because the hook counts in the fault of the case.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.ResetCancel();
        std::string path = dir / "x.txt";
        Set(nullptr, "SaveBackups", c.backups ? "1" : "0");
        Set(nullptr, "PreserveFileLinks", c.links ? "1" : "0");
        if (c.exists) {
            ASSERT_TRUE(WriteWholeFile(path, oldText));
        }
        // Set before the document is opened and compared after the failed save: a repair brings
        // back the old time along with the old contents.
        time_t old = c.exists ? SetOldTime(path) : 0;
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, newText);
        // The reporter cancels once the progress reaches this number of bytes, here all 777 of the
        // new text. The largest 64-bit number is out of reach and so means no cancel.
        reporter.cancelAtDone = c.cancel ? newText.size() : ~uint64_t(0);
        // Set only now, so that opening the file and the edit neither meet the fault nor use up
        // its count.
        varn::SetFileFaultHook(InjectFault, &c.fault);

        // EXPECT rather than ASSERT: a failed ASSERT would leave the test with the hook still
        // pointing at a local fault.
        EXPECT_FALSE(document->Save(view, nullptr));

        varn::SetFileFaultHook(nullptr, nullptr);
        reporter.cancelAtDone = ~uint64_t(0);
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].message, kGenericFailure);
        EXPECT_TRUE(Modified(document));
        // The text stays in the document as well, so the user can save it again elsewhere.
        EXPECT_EQ(Text(document), newText);
        EXPECT_EQ(ListFolder(dir.path()), c.left);
        std::string holds;
        // Only whether pathHolds is null matters here. The contents are compared with oldText and
        // not with the word in the table.
        if (c.pathHolds) {
            ASSERT_TRUE(ReadWholeFile(path, &holds));
            EXPECT_EQ(holds, oldText);
            // Where the old contents could not be written back in the normal way, only the
            // contents are promised and not their time.
            if (std::string(c.what).find("restore fail") == std::string::npos) {
                EXPECT_EQ(ModifiedSeconds(path), old);
            }
        } else {
            EXPECT_FALSE(ReadWholeFile(path, &holds));
        }
        // Two names left mean that the backup was finished before the fault. It is then whole and
        // stays, although the save failed.
        if (c.backups && c.left.size() == 2) {
            EXPECT_EQ(ReadWholeFile(dir / "x.bak"), oldText);
        }
        // The new text must be complete in the file that is left over, since the save stopped only
        // at the renaming.
        if (c.left.size() == 2 && c.left[0] == "x.sav") {
            EXPECT_EQ(ReadWholeFile(dir / "x.sav"), newText);
        }

        view->sources.pop_back();
        document->Release();
        ASSERT_EQ(std::system(("rm -f '" + dir.path() + "'/*").c_str()), 0);
    }
}

// A folder that takes no new files (so no spare copy of the old contents can be made), where
// the room for the new text can be reserved or not.
struct NoNewFiles {
    bool noRoom = false;
    // Counted whether the reservation succeeds or not. The tests expect exactly one for each save.
    int reservations = 0;
};

bool RefuseNewFiles(varn::FileOperation operation, const char*, void* context) {
    NoNewFiles& f = *static_cast<NoNewFiles*>(context);
    // True makes the call fail. No path is looked at, so a spare copy, a temporary file and a
    // backup are all refused.
    if (operation == varn::FileOperation::CreateNew) return true;
    if (operation != varn::FileOperation::Reserve) return false;
    ++f.reservations;
    return f.noRoom;
}

TEST_F(SaveTest, InPlaceSaveWithoutASpareCopyNeedsTheRoomForTheNewText) {
    const std::string oldText = "the old text\n";
    // More than one batch of writes, so that a cancel comes while the file is half written.
    const std::string newText = std::string(3 << 20, 'n') + "\n";
    struct Case {
        const char* what;
        const char* links;
        bool noRoom, cancel, saved;
    } cases[] = {
        {"room reserved", "1", false, false, true},
        {"room reserved, links not preserved", "0", false, false, true},
        // Nothing could undo a half-written file: the write goes on to the end.
        {"room reserved, cancelled during the write", "1", false, true, true},
        {"no room", "1", true, false, false},
        {"no room, links not preserved", "0", true, false, false},
    };
    std::string path = dir / "x.txt", link = dir / "link.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.ResetCancel();
        Set(nullptr, "PreserveFileLinks", c.links);
        ASSERT_TRUE(WriteWholeFile(path, oldText));
        time_t old = SetOldTime(path);
        // The second name costs nothing and lets the test see afterwards whether the text went
        // into the same file.
        ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, newText);
        // The cancel comes at 2 MiB of a text of just over 3 MiB, with part of the old file
        // already overwritten.
        reporter.cancelAtDone = c.cancel ? uint64_t(2) << 20 : ~uint64_t(0);
        NoNewFiles fault;
        fault.noRoom = c.noRoom;
        varn::SetFileFaultHook(RefuseNewFiles, &fault);
        // The answer is kept and compared only after the hook is off, so that no check can leave
        // the test with the hook in place.
        bool saved = document->Save(view, nullptr);
        varn::SetFileFaultHook(nullptr, nullptr);
        reporter.cancelAtDone = ~uint64_t(0);

        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(fault.reservations, 1);
        if (c.saved) {
            // Compared inside EXPECT_TRUE so that a failure does not print two texts of several
            // megabytes.
            EXPECT_TRUE(ReadWholeFile(path) == newText);
            // This holds with links not preserved too: a save that can make no new file falls back
            // to writing in place.
            EXPECT_EQ(Inode(path), Inode(link)); // written in place
            EXPECT_FALSE(Modified(document));
        } else {
            ASSERT_EQ(reporter.errors.size(), 1u);
            EXPECT_EQ(reporter.errors[0].message, kNoRoomMessage);
            EXPECT_EQ(ReadWholeFile(path), oldText);
            // A refused save does not even change the file's time, so nothing was written and then
            // put back.
            EXPECT_EQ(ModifiedSeconds(path), old);
            EXPECT_TRUE(Modified(document));
            EXPECT_TRUE(Text(document) == newText);
        }
        EXPECT_EQ(ListFolder(dir.path()), (Names{"link.txt", "x.txt"}));
        view->sources.pop_back();
        document->Release();
        ASSERT_EQ(std::system(("rm -f '" + dir.path() + "'/*").c_str()), 0);
    }
}

// Counts every call into the file-system layer and fails the call numbered failAt (from 1); with
// diskFull every write and every reservation of space after it fails too.
struct StepFault {
    int calls = 0;
    int failAt = 0;
    bool diskFull = false;
    std::string failedPath; // of the call that failed, for the messages
};

bool FailStep(varn::FileOperation operation, const char* path, void* context) {
    StepFault& f = *static_cast<StepFault*>(context);
    // Counted before anything else, so that a run with failAt 0 fails nothing but still tells how
    // many calls a save makes.
    int n = ++f.calls;
    if (f.failAt == 0) return false;
    if (n == f.failAt) {
        f.failedPath = path ? path : "(a handle)";
        return true;
    }
    // After the failed call only writing and reserving go on failing. Moves, removals and opening
    // existing files still work, as they can on a full disk, and the repair has those to work
    // with.
    return f.diskFull && n > f.failAt &&
           (operation == varn::FileOperation::Write || operation == varn::FileOperation::Reserve);
}

TEST_F(SaveTest, AFailureAtAnyStepLeavesTheOldOrTheNewText) {
    const std::string someText = "the old text\nof several lines\n";
    const std::string newText = std::string(20000, 'n') + "\r\n";
    struct Config {
        const char* what;
        bool exists, backups, links;
        bool empty = false; // the existing file is empty
    } configs[] = {
        {"new file", false, false, true},
        {"new file, backups", false, true, true},
        {"in place", true, false, true},
        {"in place, backup", true, true, true},
        {"temporary", true, false, false},
        {"temporary, backup", true, true, false},
        {"in place, empty file", true, false, true, true},
    };
    std::string path = dir / "x.txt", backupPath = dir / "x.bak";
    for (const Config& c : configs) {
        const std::string oldText = c.empty ? "" : someText;
        Set(nullptr, "SaveBackups", c.backups ? "1" : "0");
        Set(nullptr, "PreserveFileLinks", c.links ? "1" : "0");
        int steps = 0; // calls of a save without faults
        // The first round, with failAt 0, has no fault and sets steps. Each step from 1 to steps
        // then fails once by itself and once with a full disk after it. A save of 12 calls is thus
        // run 25 times.
        for (int failAt = 0; failAt == 0 || failAt <= steps; ++failAt) {
            for (bool diskFull : {false, true}) {
                // Without a failed call there is no point from which the disk could be full, so
                // this would be the same run again.
                if (failAt == 0 && diskFull) continue;
                SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(failAt) +
                             (diskFull ? ", then the disk is full" : ""));
                // Emptied before each save, so that a backup or a temporary file of the last round
                // cannot pass for one of this round.
                ASSERT_EQ(std::system(("rm -f '" + dir.path() + "'/*").c_str()), 0);
                if (c.exists) {
                    ASSERT_TRUE(WriteWholeFile(path, oldText));
                }
                reporter.ResetCancel();
                TEXTFILE* document = Open(path);
                ASSERT_NE(document, nullptr);
                Replace(document, newText);
                StepFault fault;
                fault.failAt = failAt;
                fault.diskFull = diskFull;
                varn::SetFileFaultHook(FailStep, &fault);
                bool saved = document->Save(view, nullptr);
                varn::SetFileFaultHook(nullptr, nullptr);
                if (failAt == 0) {
                    // If the save fails even without a fault, its number of calls means nothing
                    // and the loop must not go on.
                    ASSERT_TRUE(saved);
                    steps = fault.calls;
                }

                std::string holds;
                bool present = ReadWholeFile(path, &holds);
                // A fault need not make the save fail, since it can hit a step the save can do
                // without. Whatever it answers has to agree with the file: true means the new text
                // is there, whole.
                if (saved) {
                    EXPECT_TRUE(present);
                    EXPECT_TRUE(holds == newText) << holds.size() << " bytes";
                    EXPECT_FALSE(Modified(document));
                    if (c.exists && c.backups) {
                        EXPECT_TRUE(ReadWholeFile(backupPath) == oldText);
                    }
                } else {
                    EXPECT_TRUE(Modified(document));
                    EXPECT_TRUE(Text(document) == newText);
                    // Even where no spare copy can be created and the disk is full.
                    if (c.exists) {
                        EXPECT_TRUE(present);
                        // Either text is allowed after a failure, because a late step can fail
                        // when the new text is already in place. A mix, a part or an empty file is
                        // not, and the size in the message helps to tell which it was.
                        EXPECT_TRUE(holds == oldText || holds == newText)
                            << holds.size() << " bytes after a fault on " << fault.failedPath;
                    } else if (present) {
                        // A new file that could not be finished may be missing, but if it is there
                        // it must be whole.
                        EXPECT_TRUE(holds == newText) << holds.size() << " bytes";
                    }
                }
                view->sources.pop_back();
                document->Release();
            }
        }
        // Guards the loop itself: if the hook were no longer called, steps would stay 0 and no
        // fault would have been tried.
        EXPECT_GT(steps, 3);
    }
}

// ---------------------------------------------------------------------------------------------
// The owner of a file saved through a new one.

uid_t Owner(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : 0;
}

// Like Owner, answers 0 where the file is missing. That is root's number and not the one the test
// uses, so a missing file fails the comparison.
gid_t Group(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_gid : 0;
}

TEST_F(SaveTest, SavingThroughANewFileKeepsTheOwnerOrGoesInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const uid_t uid = 4321;
    const gid_t gid = 4322;
    Set(nullptr, "PreserveFileLinks", "0");
    Set(nullptr, "SaveBackups", "1");
    std::string path = dir / "x.txt", link = dir / "link.txt";
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Keeps the old file alive under a second name, so that its inode number cannot be given out
    // again and the comparison after the save means something.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);

    Replace(document, "new");
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_NE(Inode(path), Inode(link)); // a new file took the name
    EXPECT_EQ(Owner(path), uid);
    EXPECT_EQ(Group(path), gid);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadWholeFile(dir / "x.bak"), "old");
    // The backup belongs to the same user as the file, although root made the save.
    EXPECT_EQ(Owner(dir / "x.bak"), uid);

    // Where the system does not let the new file have the owner, the text goes in place.
    ino_t before = Inode(path);
    Replace(document, "newer");
    // Every attempt to set an owner fails from here on, for any path.
    Fault fault(varn::FileOperation::Owner, "", 0, -1);
    varn::SetFileFaultHook(InjectFault, &fault);
    ASSERT_TRUE(document->Save(view, nullptr));
    varn::SetFileFaultHook(nullptr, nullptr);
    // Without this the test would also pass if the save had gone in place for another reason and
    // never asked for the owner.
    EXPECT_GT(fault.seen, 0);
    EXPECT_EQ(ReadWholeFile(path), "newer");
    EXPECT_EQ(Inode(path), before);
    EXPECT_EQ(Owner(path), uid);
    EXPECT_EQ(Group(path), gid);
    // The backup is of the text from the save before, so falling back to writing in place does not
    // skip it.
    EXPECT_EQ(ReadWholeFile(dir / "x.bak"), "new");
    EXPECT_EQ(ListFolder(dir.path()), (Names{"link.txt", "x.bak", "x.txt"}));
    EXPECT_TRUE(reporter.errors.empty());
}

// ---------------------------------------------------------------------------------------------
// Saves on a small real disk that runs out of room and of inodes.

// size bytes of numbered lines beginning with word, so that a mix of two texts shows.
std::string Lines(const std::string& word, size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i)
        s += word + " " + std::to_string(i) + "\n";
    // Cuts the last line so that the length is exact. Lines("old", 10) collects two lines of 6
    // bytes and keeps the first 10, "old 0" with its line end and then "old ".
    s.resize(size);
    return s;
}

class SmallDiskSaveTest : public DocumentTest {
  protected:
    // The disk is mounted under the test's folder, so it has to go before the fixture clears up.
    // This also runs after a skipped test, where nothing was mounted.
    void TearDown() override {
        disk.Unmount();
        DocumentTest::TearDown();
    }
    varn_test::SmallDisk disk;
};

TEST_F(SmallDiskSaveTest, WithoutInodesOrRoomTheSaveIsRefusedAndTheFileKept) {
    std::string why = disk.Mount(dir.path(), "size=4m,nr_inodes=16");
    // The answer is empty on success and otherwise says why the disk could not be mounted.
    // Mounting needs rights that a test run may not have, so the test is skipped and does not
    // fail.
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string oldText = Lines("old", 256 * 1024);
    struct Case {
        const char* what;
        const char* links;
        size_t newSize;
        bool saved; // on the full disk
    } cases[] = {
        {"a longer text", "1", 1 << 20, false},
        {"a longer text, links not preserved", "0", 1 << 20, false},
        // Its room is the old text's: nothing more is needed.
        {"a shorter text", "1", 64 * 1024, true},
    };
    std::string path = disk / "doc.txt", filler = disk / "filler";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.ResetCancel();
        Set(nullptr, "PreserveFileLinks", c.links);
        const std::string newText = Lines("new", c.newSize);
        ASSERT_TRUE(WriteWholeFile(path, oldText));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, newText);
        // The filler is made first, since creating it takes an inode. It then grows after the
        // inodes are gone, which needs only space.
        ASSERT_TRUE(WriteWholeFile(filler, ""));
        ASSERT_GT(disk.UseUpInodes(), 0);
        ASSERT_TRUE(disk.UseUpSpace(filler));

        EXPECT_EQ(document->Save(view, nullptr), c.saved);
        std::string holds;
        ASSERT_TRUE(ReadWholeFile(path, &holds));
        if (c.saved) {
            // Lines numbered and marked with a word make a half-written file differ from both
            // texts, even where the length is right.
            EXPECT_TRUE(holds == newText) << holds.size() << " bytes";
        } else {
            EXPECT_TRUE(holds == oldText) << holds.size() << " bytes";
            ASSERT_EQ(reporter.errors.size(), 1u);
            EXPECT_EQ(reporter.errors[0].subject, path);
            EXPECT_EQ(reporter.errors[0].message, kNoRoomMessage);
            EXPECT_TRUE(Modified(document));

            // With room again but still no inodes (so no spare copy), the room is reserved
            // and the save goes through.
            ASSERT_EQ(truncate(filler.c_str(), 0), 0);
            reporter.ResetCancel();
            EXPECT_TRUE(document->Save(view, nullptr));
            // The file grows from 256 KiB to 1 MiB without a new file being made, which needs only
            // the space the filler gave back.
            EXPECT_TRUE(ReadWholeFile(path) == newText);
            EXPECT_TRUE(reporter.errors.empty());
        }
        EXPECT_FALSE(Modified(document));
        view->sources.pop_back();
        document->Release();
        ASSERT_EQ(std::system(("rm -f '" + disk.path() + "'/*").c_str()), 0);
    }
}

// Sets or clears the immutable flag of a folder: an immutable folder takes no new files, not
// even from root, while the files in it stay writable.
bool SetImmutable(const std::string& folder, bool on) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first so that only the one bit changes and the others are written back as
    // they were. If reading fails nothing is written, because flags would then hold no true value.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    // Reached whether the calls worked or not, so the descriptor is not lost on a file system
    // without these flags.
    close(fd);
    return ok;
}

TEST_F(SmallDiskSaveTest, InAFolderThatTakesNoNewFilesTheRoomIsReservedOrTheSaveRefused) {
    std::string why = disk.Mount(dir.path(), "size=4m");
    if (!why.empty()) GTEST_SKIP() << why;
    // The filler lies beside the folder and not in it, so it can still be made and removed while
    // the folder is immutable.
    std::string folder = disk / "folder", path = folder + "/doc.txt", filler = disk / "filler";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string oldText = Lines("old", 256 * 1024), newText = Lines("new", 1 << 20);
    for (const char* links : {"1", "0"}) {
        SCOPED_TRACE(links);
        reporter.ResetCancel();
        Set(nullptr, "PreserveFileLinks", links);
        ASSERT_TRUE(WriteWholeFile(path, oldText));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, newText);
        // Only after the document's file is written, since an immutable folder would not let that
        // file be made in the first round.
        if (!SetImmutable(folder, true)) GTEST_SKIP() << "no immutable folders on this tmpfs";
        // Makes sure that the flag has its effect, for root as well. Otherwise the save could make
        // its spare copy and the test would prove nothing.
        ASSERT_LT(open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
        ASSERT_TRUE(WriteWholeFile(filler, ""));
        ASSERT_TRUE(disk.UseUpSpace(filler));

        EXPECT_FALSE(document->Save(view, nullptr));
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].message, kNoRoomMessage);
        EXPECT_TRUE(ReadWholeFile(path) == oldText);

        // Removing the filler gives the space back while the folder stays immutable, so the second
        // save succeeds by reserving room and not by making a copy.
        ASSERT_EQ(unlink(filler.c_str()), 0);
        reporter.ResetCancel();
        EXPECT_TRUE(document->Save(view, nullptr));
        EXPECT_TRUE(ReadWholeFile(path) == newText);
        EXPECT_TRUE(SetImmutable(folder, false));
        EXPECT_EQ(ListFolder(folder), (Names{"doc.txt"}));
        view->sources.pop_back();
        document->Release();
    }
}

TEST_F(SmallDiskSaveTest, WhereRoomIsReservedByGrowingTheFileTheSaveStillEndsExact) {
    // A file system without space reservation: the file grows with zeros to the new length
    // before it is written.
    std::string why = disk.Mount(dir.path(), "mode=755", "ramfs");
    if (!why.empty()) GTEST_SKIP() << why;
    std::string path = disk / "doc.txt";
    // One text is longer than the old 100000 bytes and one shorter. The first makes the file grow
    // by 200000 zeros that must all be overwritten, the second must lose 99000 old bytes at the
    // end.
    for (size_t newSize : {size_t(300000), size_t(1000)}) {
        SCOPED_TRACE(newSize);
        const std::string oldText = Lines("old", 100000), newText = Lines("new", newSize);
        ASSERT_TRUE(WriteWholeFile(path, oldText));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, newText);
        NoNewFiles fault; // and so no spare copy
        varn::SetFileFaultHook(RefuseNewFiles, &fault);
        EXPECT_TRUE(document->Save(view, nullptr));
        varn::SetFileFaultHook(nullptr, nullptr);
        // The shorter text goes through the reservation too, although it needs no more room.
        EXPECT_EQ(fault.reservations, 1);
        EXPECT_TRUE(ReadWholeFile(path) == newText);
        EXPECT_EQ(ListFolder(disk.path()), (Names{"doc.txt"}));
        view->sources.pop_back();
        document->Release();
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(SmallDiskSaveTest, BackupThatDoesNotFitKeepsThePreviousBackup) {
    std::string why = disk.Mount(dir.path(), "size=4m");
    if (!why.empty()) GTEST_SKIP() << why;
    Set(nullptr, "SaveBackups", "1");
    const std::string oldText = Lines("old", 1 << 20);
    std::string path = disk / "x.txt", backup = disk / "x.bak", filler = disk / "filler";
    for (const char* links : {"1", "0"}) {
        SCOPED_TRACE(links);
        reporter.ResetCancel();
        Set(nullptr, "PreserveFileLinks", links);
        ASSERT_TRUE(WriteWholeFile(path, oldText));
        ASSERT_TRUE(WriteWholeFile(backup, "the previous backup"));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, "new text");
        // Less room than the old file needs for its copy.
        ASSERT_TRUE(WriteWholeFile(filler, ""));
        ASSERT_TRUE(disk.UseUpSpace(filler));
        struct stat st;
        ASSERT_EQ(stat(filler.c_str(), &st), 0);
        // Gives back 512 KiB, half of what the copy of the 1 MiB file needs, though far more than
        // the 8 bytes of new text. The copy thus begins and is cut short, and the save fails for
        // the backup's sake alone.
        ASSERT_EQ(truncate(filler.c_str(), st.st_size - 512 * 1024), 0);

        EXPECT_FALSE(document->Save(view, nullptr));
        ASSERT_EQ(reporter.errors.size(), 1u);
        // The general message and not the one about disk space: that one belongs to the
        // reservation for the new text, which is not reached here.
        EXPECT_EQ(reporter.errors[0].message, kGenericFailure);
        EXPECT_EQ(ReadWholeFile(backup), "the previous backup");
        EXPECT_TRUE(ReadWholeFile(path) == oldText);
        // The part of the copy that did fit is removed again.
        EXPECT_EQ(ListFolder(disk.path()), (Names{"filler", "x.bak", "x.txt"}));

        ASSERT_EQ(truncate(filler.c_str(), 0), 0);
        reporter.ResetCancel();
        EXPECT_TRUE(document->Save(view, nullptr));
        EXPECT_EQ(ReadWholeFile(path), "new text");
        EXPECT_TRUE(ReadWholeFile(backup) == oldText);
        EXPECT_EQ(ListFolder(disk.path()), (Names{"filler", "x.bak", "x.txt"}));
        view->sources.pop_back();
        document->Release();
        ASSERT_EQ(std::system(("rm -f '" + disk.path() + "'/*").c_str()), 0);
    }
}

TEST_F(SaveTest, FailedBackupCopyKeepsThePreviousBackup) {
    // The same as on a full disk, for the steps a small disk cannot pick out: the copy cannot
    // be created, is cut short, or cannot take the backup's name.
    using Op = varn::FileOperation;
    Set(nullptr, "SaveBackups", "1");
    struct Case {
        const char* what;
        const char* links;
        Fault fault;
    } cases[] = {
        {"copy cannot be created", "1", {Op::CreateNew, ".sav", 0, -1}},
        {"copy is cut short", "1", {Op::Write}},
        {"copy cannot take the name", "1", {Op::Move, ".sav"}},
        {"copy is cut short, links not preserved", "0", {Op::Write}},
    };
    std::string path = dir / "x.txt", backup = dir / "x.bak";
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.ResetCancel();
        Set(nullptr, "PreserveFileLinks", c.links);
        ASSERT_TRUE(WriteWholeFile(path, "the old text"));
        ASSERT_TRUE(WriteWholeFile(backup, "the previous backup"));
        TEXTFILE* document = Open(path);
        ASSERT_NE(document, nullptr);
        Replace(document, "new text");
        varn::SetFileFaultHook(InjectFault, &c.fault);
        // With backups on, a save that cannot make its backup gives up and leaves the file alone.
        // It does not go on without one.
        EXPECT_FALSE(document->Save(view, nullptr));
        varn::SetFileFaultHook(nullptr, nullptr);
        // Shows that the save failed at the chosen operation and not before it.
        EXPECT_GT(c.fault.seen, 0);
        EXPECT_EQ(ReadWholeFile(backup), "the previous backup");
        EXPECT_EQ(ReadWholeFile(path), "the old text");
        EXPECT_EQ(ListFolder(dir.path()), (Names{"x.bak", "x.txt"}));
        view->sources.pop_back();
        document->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// Unique names, copies, salvage.

class UniqueFileTest : public DocumentTest {};

TEST_F(UniqueFileTest, NumbersBeforeTheExtensionKeepShortNamesShort) {
    // The lowest free number is taken. The stem with its number may have 8 characters, or as many
    // as the wanted stem if that is longer, and letters are cut from its end to fit: abcdefg
    // becomes abcdef~1, abcdef with ~10 becomes abcde~10, and longername, with 10 letters, becomes
    // longerna~1. A stem as short as ab is not cut, so ab~10 keeps both letters.
    struct Case {
        Names existing;
        const char* wanted;
        const char* made;
    } cases[] = {
        {{}, "x.chk", "x.chk"},
        {{"x.chk"}, "x.chk", "x~1.chk"},
        {{"x.chk", "x~1.chk"}, "x.chk", "x~2.chk"},
        {{"x.chk", "x~2.chk"}, "x.chk", "x~1.chk"},
        {{"X.CHK"}, "x.chk", "x.chk"}, // a free name is taken as it is
        {{"abcdefg.chk"}, "abcdefg.chk", "abcdef~1.chk"},
        {{"abcdefg.chk", "abcdef~1.chk"}, "abcdefg.chk", "abcdef~2.chk"},
        {{"longername.chk"}, "longername.chk", "longerna~1.chk"},
        {{"ab.c", "ab~1.c", "ab~2.c", "ab~3.c", "ab~4.c", "ab~5.c", "ab~6.c", "ab~7.c", "ab~8.c",
          "ab~9.c"},
         "ab.c",
         "ab~10.c"},
        {{"abcdef.x", "abcdef~1.x", "abcdef~2.x", "abcdef~3.x", "abcdef~4.x", "abcdef~5.x",
          "abcdef~6.x", "abcdef~7.x", "abcdef~8.x", "abcdef~9.x"},
         "abcdef.x",
         "abcde~10.x"},
        {{"noext"}, "noext", "noext~1"},
        {{"y~01.chk", "y.chk"}, "y.chk", "y~1.chk"}, // ~01 is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        // A folder for each case, since names left by another case would take up numbers.
        varn_test::TempDir folder;
        for (const std::string& name : c.existing)
            ASSERT_TRUE(WriteWholeFile(folder / name, "e"));
        char made[varn::kMaxPath];
        varn::FileHandle file =
            varn::CreateUniqueFile((folder / c.wanted).c_str(), made, sizeof made, nullptr);
        // The handle 0 stands for failure. On success the file exists already and is open, so the
        // caller has to close it.
        ASSERT_NE(file, 0u);
        EXPECT_TRUE(varn::FileClose(file));
        EXPECT_EQ(made, folder / c.made);
        // One file more than before: no name that was tried on the way is left behind.
        EXPECT_EQ(ListFolder(folder.path()).size(), c.existing.size() + 1);
    }
}

TEST_F(UniqueFileTest, ManyNumberedNamesStillGiveAFreshName) {
    // More separate ranges of used numbers than the set keeps.
    for (int n = 1; n < 60; n += 2)
        ASSERT_TRUE(WriteWholeFile(dir / ("t~" + std::to_string(n) + ".c"), ""));
    // With t.c taken a number is needed. The 30 files have the odd numbers from 1 to 59, so no two
    // of them are neighbours and each is a range by itself.
    ASSERT_TRUE(WriteWholeFile(dir / "t.c", ""));
    Names before = ListFolder(dir.path());
    char made[varn::kMaxPath];
    varn::FileHandle file =
        varn::CreateUniqueFile((dir / "t.c").c_str(), made, sizeof made, nullptr);
    ASSERT_NE(file, 0u);
    varn::FileClose(file);
    std::string name = std::string(made).substr(dir.path().size() + 1);
    // Only a name that was not there before is asked for. Which number it has is left open, as the
    // gaps may be forgotten when there are this many.
    EXPECT_EQ(std::find(before.begin(), before.end(), name), before.end());
    EXPECT_EQ(ListFolder(dir.path()).size(), before.size() + 1);
}

TEST_F(UniqueFileTest, FailsWithoutAFolderAndCarriesTheTemplatesPermissions) {
    // Filled beforehand to show that a failed call empties the buffer, so a caller cannot take an
    // old name for the new file's.
    char made[varn::kMaxPath] = "unchanged";
    EXPECT_EQ(varn::CreateUniqueFile((dir / "no/x.chk").c_str(), made, sizeof made, nullptr), 0u);
    EXPECT_STREQ(made, "");

    ASSERT_TRUE(WriteWholeFile(dir / "t.txt", "t"));
    ASSERT_EQ(chmod((dir / "t.txt").c_str(), 0600), 0);
    // The last argument names the file whose permissions the new one gets. The 0600 of t.txt is
    // stricter than the usual default, so it must have been carried over.
    varn::FileHandle file =
        varn::CreateUniqueFile((dir / "t.chk").c_str(), made, sizeof made, (dir / "t.txt").c_str());
    ASSERT_NE(file, 0u);
    varn::FileClose(file);
    struct stat st;
    ASSERT_EQ(stat(made, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UniqueFileTest, EmptyNameMeansTempTmpInTheCurrentFolder) {
    char saved[varn::kMaxPath];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char made[varn::kMaxPath];
    varn::FileHandle file = varn::CreateUniqueFile("", made, sizeof made, nullptr);
    // Back in the old folder before any check can end the test, because the current folder belongs
    // to the whole process and the later tests would run in the wrong one.
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(file, 0u);
    varn::FileClose(file);
    // The answer is a full path although the name was empty, so it stays valid after the change of
    // folder.
    EXPECT_EQ(made, dir / "temp.tmp");
}

TEST_F(UniqueFileTest, CopyFileContentsCopiesBytesAndTime) {
    std::string bytes(300000, 'c');
    // A NUL inside the bytes shows that the copy goes by length and not by the end of a string.
    bytes[12345] = '\0';
    ASSERT_TRUE(WriteWholeFile(dir / "from", bytes));
    time_t old = SetOldTime(dir / "from");
    ASSERT_TRUE(varn::CopyFileContents((dir / "from").c_str(), (dir / "to").c_str()));
    EXPECT_EQ(ReadWholeFile(dir / "to"), bytes);
    EXPECT_EQ(ModifiedSeconds(dir / "to"), old);
    // Never over an existing file, never from a missing one.
    EXPECT_FALSE(varn::CopyFileContents((dir / "from").c_str(), (dir / "to").c_str()));
    EXPECT_FALSE(varn::CopyFileContents((dir / "none").c_str(), (dir / "to2").c_str()));
    // The failed copies left nothing either: there is no to2.
    EXPECT_EQ(ListFolder(dir.path()), (Names{"from", "to"}));
}

TEST_F(UniqueFileTest, CopyThatFailsLeavesNoTarget) {
    ASSERT_TRUE(WriteWholeFile(dir / "from", std::string(10000, 'c')));
    // The first write fails after the target has been created, so the copy has to remove what it
    // made itself.
    Fault fault{varn::FileOperation::Write};
    varn::SetFileFaultHook(InjectFault, &fault);
    EXPECT_FALSE(varn::CopyFileContents((dir / "from").c_str(), (dir / "to").c_str()));
    varn::SetFileFaultHook(nullptr, nullptr);
    EXPECT_EQ(ListFolder(dir.path()), (Names{"from"}));
}

class SalvageTest : public DocumentTest {};

TEST_F(SalvageTest, EveryModifiedDocumentGetsAUniqueChkFile) {
    ASSERT_TRUE(WriteWholeFile(dir / "x.txt", "x on disk"));
    ASSERT_TRUE(WriteWholeFile(dir / "x.chk", "older salvage"));
    ASSERT_TRUE(WriteWholeFile(dir / "abcdefg.txt", "a"));
    ASSERT_TRUE(WriteWholeFile(dir / "abcdefg.chk", "older salvage"));
    ASSERT_TRUE(WriteWholeFile(dir / "clean.txt", "clean"));
    TEXTFILE* x = Open(dir / "x.txt");
    TEXTFILE* abc = Open(dir / "abcdefg.txt");
    TEXTFILE* clean = Open(dir / "clean.txt");
    TEXTFILE* unnamed = Open("");
    ASSERT_TRUE(x && abc && clean && unnamed);
    // Five bytes with a NUL, a lone CR and a CR LF. They have to reach the salvage file unchanged.
    std::string binary("x\0\r\r\n", 5);
    Edit(x, 0, binary);
    Edit(abc, 1, "bc");
    Edit(unnamed, 0, "no name");
    // A cancel or an error reported before the fault does not keep the files from being
    // written.
    reporter.cancelled = true;

    char saved[varn::kMaxPath];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // An unnamed document is salvaged into the current folder, so this has to be the test's own.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    varn::SalvageAll();
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_EQ(ReadWholeFile(dir / "x~1.chk"), binary + "x on disk");
    EXPECT_EQ(ReadWholeFile(dir / "abcdef~1.chk"), "abc");
    EXPECT_EQ(ReadWholeFile(dir / "unnamed.chk"), "no name");
    // A salvage file from an earlier fault is not overwritten, since it may be the only copy of
    // that text. The new one gets a number.
    EXPECT_EQ(ReadWholeFile(dir / "x.chk"), "older salvage");
    Names expected{"abcdef~1.chk", "abcdefg.chk", "abcdefg.txt", "clean.txt",
                   "unnamed.chk",  "x.chk",       "x.txt",       "x~1.chk"};
    // Sorted here because "~" comes after the letters in byte order, so abcdef~1.chk belongs
    // behind abcdefg.chk and not where the list has it.
    std::sort(expected.begin(), expected.end());
    // The list also shows that clean.txt, which was not modified, got no salvage file.
    EXPECT_EQ(ListFolder(dir.path()), expected);
    // The documents themselves are untouched.
    EXPECT_TRUE(Modified(x));
    EXPECT_EQ(ReadWholeFile(dir / "x.txt"), "x on disk");

    // A second salvage numbers on.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    varn::SalvageAll();
    ASSERT_EQ(chdir(saved), 0);
    // Salvaging does not count as saving: the documents are still modified and are written out
    // again under the next free number.
    EXPECT_EQ(ReadWholeFile(dir / "x~2.chk"), binary + "x on disk");
    EXPECT_EQ(ReadWholeFile(dir / "abcdef~2.chk"), "abc");
    EXPECT_EQ(ReadWholeFile(dir / "unname~1.chk"), "no name"); // 8 characters before the dot
}

// Sets USERPROFILE, HOME and XDG_STATE_HOME for the length of a test (each unset when given
// empty) and puts the old values back.
class HomeFolder {
  public:
    HomeFolder(const std::string& userProfile, const std::string& home,
               const std::string& stateHome = "") {
        // All three are read before the first one is changed, and each value is copied, because
        // the pointer from getenv may not outlive a later setenv or unsetenv.
        for (const char* name : {"USERPROFILE", "HOME", "XDG_STATE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value != nullptr, value ? value : ""});
        }
        Put("USERPROFILE", userProfile);
        Put("HOME", home);
        Put("XDG_STATE_HOME", stateHome);
    }
    ~HomeFolder() {
        for (const Saved& s : saved_)
            Put(s.name, s.was ? s.value : "");
    }

  private:
    struct Saved {
        const char* name;
        bool was;
        std::string value;
    };
    static void Put(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    std::vector<Saved> saved_;
};

// Where nothing can be made beside the document, the salvage goes where Linux keeps a
// program's state: $XDG_STATE_HOME/varn (stateHome, when absolute), else
// ~/.local/state/varn, made where missing (folder: where the files are expected).
class SalvageFolderTest : public SalvageTest {
  protected:
    void SalvageWithTheFoldersGone(const std::string& stateHome, const std::string& folder) {
        std::string sub = dir / "sub", home = dir / "home";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_TRUE(WriteWholeFile(sub + "/x.txt", "on disk"));
        TEXTFILE* gone = Open(sub + "/x.txt");
        // y.txt does not exist, but its folder does. Its salvage file must land beside it, which
        // shows that the state folder is used only for documents that need it.
        TEXTFILE* kept = Open(dir / "y.txt");
        TEXTFILE* unnamed = Open("");
        ASSERT_TRUE(gone && kept && unnamed);
        Edit(gone, 0, "unsaved ");
        Edit(kept, 0, "beside its file");
        Edit(unnamed, 0, "no name");
        ASSERT_EQ(std::system(("rm -rf '" + sub + "'").c_str()), 0);
        // An unnamed document belongs in the current folder, which is gone as well.
        char saved[varn::kMaxPath];
        // Asked for while the current folder still exists. After it is removed getcwd has no path
        // to give.
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        std::string current = dir / "current";
        ASSERT_EQ(mkdir(current.c_str(), 0755), 0);
        ASSERT_EQ(chdir(current.c_str()), 0);
        // Linux lets a process remove the folder it is in. It stays there, but no file can be made
        // in it any more.
        ASSERT_EQ(rmdir(current.c_str()), 0);
        {
            // The braces end the changed environment right after the two salvages, before the
            // checks begin.
            HomeFolder homeFolder("", home, stateHome);
            varn::SalvageAll();
            // A second fault finds the first one's file: the same name rules as beside the
            // document give x~1.chk.
            Edit(gone, 0, "again ");
            varn::SalvageAll();
        }
        ASSERT_EQ(chdir(saved), 0);
        // The second salvage did not replace the first one's file, so both states of the text are
        // kept.
        EXPECT_EQ(ReadWholeFile(folder + "/x.chk"), "unsaved on disk");
        EXPECT_EQ(ReadWholeFile(folder + "/x~1.chk"), "again unsaved on disk");
        EXPECT_EQ(ReadWholeFile(folder + "/unnamed.chk"), "no name");
        EXPECT_EQ(ReadWholeFile(dir / "y.chk"), "beside its file");
        // Nothing lands in the home folder itself.
        const Names inHome = ListFolder(home);
        // The home folder stays empty when XDG_STATE_HOME leads elsewhere. Otherwise .local is the
        // only thing made in it, with the state folder inside.
        EXPECT_TRUE(inHome.empty() || inHome == Names{".local"}) << inHome.size();
    }
};

TEST_F(SalvageFolderTest, DocumentWhoseFolderIsGoneIsSalvagedUnderLocalState) {
    // No part of this path exists beforehand except home, so .local, state and varn are all made
    // by the salvage.
    SalvageWithTheFoldersGone("", dir / "home/.local/state/varn");
}

TEST_F(SalvageFolderTest, XdgStateHomeNamesTheStateFolderWhenItIsAbsolute) {
    SalvageWithTheFoldersGone(dir / "state", dir / "state/varn");
}

TEST_F(SalvageFolderTest, ARelativeXdgStateHomeIsIgnored) {
    // Expects the same folder as without the variable. A relative path would depend on the current
    // folder, which this test has removed.
    SalvageWithTheFoldersGone("relative/state", dir / "home/.local/state/varn");
}

TEST_F(SalvageTest, ReadOnlyDocumentIsStillSalvaged) {
    ASSERT_TRUE(WriteWholeFile(dir / "r.txt", "r"));
    ASSERT_EQ(chmod((dir / "r.txt").c_str(), 0444), 0);
    TEXTFILE* document = Open(dir / "r.txt");
    ASSERT_NE(document, nullptr);
    Edit(document, 1, "+");
    // The salvage file is a new one beside r.txt, so the missing write permission of r.txt does
    // not matter.
    varn::SalvageAll();
    EXPECT_EQ(ReadWholeFile(dir / "r.chk"), "r+");
}

using SalvageDeathTest = DocumentTest;

TEST_F(SalvageDeathTest, FaultLeavesTheUnsavedTextInAChkFile) {
    // In this style the child is a plain fork and has the open document in its memory. The
    // "threadsafe" style would run the test again from the start in a new process.
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this test's folder
    // The module wires itself into the fatal-fault handler.
    ASSERT_EQ(varn::salvageWriter, &varn::SalvageAll);
    std::string path = dir / "doc.txt";
    ASSERT_TRUE(WriteWholeFile(path, "on disk\n"));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    // Eleven bytes: "unsaved" with its space makes 8, then NUL, CR and LF. The length has to be
    // given because of the NUL.
    std::string added("unsaved \0\r\n", 11);
    Edit(document, 0, added);
    // The child alone writes at the bad address, and its fault handler writes the salvage file
    // before the process ends. The signal must still be what kills it, so the handler may not turn
    // the fault into a normal exit. The death test reads the child's standard error, hence the
    // redirection of standard output.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the fault text goes to standard output
            varn::InstallFaultHandler(varn::FatalFaultText);
            // Read from a volatile, the address is unknown to the optimiser, which would
            // otherwise warn about the deliberate bad access.
            volatile uintptr_t address = 16;
            volatile int* bad = reinterpret_cast<volatile int*>(address); // NOLINT
            *bad = 1;
        },
        ::testing::KilledBySignal(SIGSEGV),
        "A fatal program fault has occurred\\.\nIt may be possible to salvage file data from "
        "\\*\\.chk files\\.");
    // The document in this process was never salvaged, so the file can only come from the child.
    EXPECT_EQ(ReadWholeFile(dir / "doc.chk"), added + "on disk\n");
    EXPECT_EQ(ReadWholeFile(path), "on disk\n");
    EXPECT_EQ(ListFolder(dir.path()), (Names{"doc.chk", "doc.txt"}));
}

} // namespace
