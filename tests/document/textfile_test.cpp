// Documents: loading byte for byte, name resolution, read-only detection, the errors of loading,
// file types chosen by name and by path pattern, observers, and display rows with selections.
#include "support/documents.h"

#include <unistd.h>

namespace {

using varn::TEXTFILE;
using varn_test::DocumentTest;
using varn_test::ReadWholeFile;
using varn_test::WriteWholeFile;

using TextFileTest = DocumentTest;

// Adds numbered CR LF lines until the text holds at least 100000 bytes. The lines grow with the
// digits of i: the first 1000 take 9890 bytes, and 8192 more of 11 bytes each bring the total to
// 100002. The progress, failed-read and cancel tests below need a text of this size, because it
// takes several reads.
std::string BigText() {
    std::string s;
    for (int i = 0; s.size() < 100000; ++i)
        s += "line " + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(TextFileTest, LoadsEveryKindOfContentByteForByte) {
    // The length is passed because the text holds zero bytes, and without it the string would end
    // after the first letter. With no line feed among the 12 bytes the expected count is 1: a
    // carriage return alone does not begin a new line.
    std::string binary("a\0b\rc\r\rd\0\0\xff\r", 12);
    struct Case {
        const char* name;
        std::string bytes;
        // One more than the number of line feeds, so a text that ends in one has an empty last
        // line: "one\r\ntwo\r\n" gives 3. A 0 means that the count is not checked for this case.
        uint64_t lines;
    } cases[] = {
        {"lf.txt", "one\ntwo\nthree", 3},
        {"crlf.txt", "one\r\ntwo\r\n", 3},
        {"mixed.txt", "a\r\nb\nc\rd\n", 4},
        {"binary.bin", binary, 1},
        {"empty.txt", "", 1},
        {"big.txt", BigText(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(dir / c.name, c.bytes));
        TEXTFILE* document = Open(dir / c.name);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(Text(document), c.bytes);
        EXPECT_EQ(document->FileName(), dir / c.name);
        if (c.lines) {
            EXPECT_EQ(document->LineCount(), c.lines);
        }
        // Both flags start as true, so the checks below pass only if GetState really writes false
        // to each.
        bool modified = true, readOnly = true;
        document->GetState(&modified, &readOnly);
        EXPECT_FALSE(modified);
        EXPECT_FALSE(readOnly);
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TextFileTest, LoadReportsProgressIn256ByteUnitsAndCanBeUndoneByNothing) {
    std::string big = BigText();
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", big));
    TEXTFILE* document = Open(dir / "big.txt");
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(reporter.begun.empty());
    // The division drops the remainder: 100002 bytes are announced as 390 units. The load must
    // also report at least 100002 / 32768 = 3 steps.
    EXPECT_EQ(reporter.begun.front(), big.size() / 256);
    // More than one piece of up to one block (32 KB) was read; in a file this small each one
    // is reported.
    EXPECT_GE(reporter.progressCalls, big.size() / 32768);
    // The loaded text is not undoable.
    uint8_t changed = 1;
    // With nothing to undo, the call must write 0 over the 1 set above, and the text must stay
    // whole. If loading were recorded as an insertion, this undo would empty the document.
    document->stream->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Text(document), big);
}

TEST_F(TextFileTest, NameIsResolvedToTheFullNormalisedPath) {
    ASSERT_TRUE(WriteWholeFile(dir / "Readme.TXT", "x"));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // The folder sub has to exist, since the system resolves "sub/.." only through a real folder.
    // The expected name has lost the "..", the "." and the doubled slash but keeps the case of its
    // letters.
    TEXTFILE* document = Open(dir / "sub/.././/Readme.TXT");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->FileName(), dir / "Readme.TXT");
    EXPECT_EQ(Text(document), "x");
}

TEST_F(TextFileTest, MissingFileGivesAnEmptyDocumentUnderItsNameAndNoReport) {
    TEXTFILE* document = Open(dir / "new.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->FileName(), dir / "new.txt");
    EXPECT_EQ(document->stream->GetLength(), 0u);
    EXPECT_FALSE(Modified(document));
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TextFileTest, EmptyNameGivesAnUnnamedDocument) {
    TEXTFILE* document = Open("");
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->FileName(), "");
    EXPECT_EQ(document->LineCount(), 1u);
    EXPECT_TRUE(reporter.errors.empty());
}

// The second document only gives the view another entry; b.txt was never written and opens empty
// under its name. Opening a.txt again must leave two sources and make index 0, the first one
// opened, the current one.
TEST_F(TextFileTest, AnOpenDocumentIsSelectedInsteadOfLoadedAgain) {
    ASSERT_TRUE(WriteWholeFile(dir / "a.txt", "a"));
    ASSERT_NE(Open(dir / "a.txt"), nullptr);
    ASSERT_NE(Open(dir / "b.txt"), nullptr);
    EXPECT_TRUE(varn::OpenTextFile(view, (dir / "a.txt").c_str()));
    EXPECT_EQ(view->sources.size(), 2u);
    EXPECT_EQ(view->current, 0u);
}

TEST_F(TextFileTest, ReadOnlyFileOpensReadOnly) {
    ASSERT_TRUE(WriteWholeFile(dir / "ro.txt", "locked"));
    ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
    TEXTFILE* document = Open(dir / "ro.txt");
    ASSERT_NE(document, nullptr);
    bool readOnly = false;
    // GetState takes null for an answer the caller does not want. The flag starts as false, so
    // that true has to come from the call.
    document->GetState(nullptr, &readOnly);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(Text(document), "locked");
}

// Refuses opening one path, for reading and for writing, as an unreadable file would.
bool RefuseOpen(varn::FileOperation operation, const char* path, void* context) {
    // A hook that answers true makes the operation fail. The path is tested for null before the
    // comparison because comparing a std::string with a null pointer is undefined. The context
    // must point to a std::string that lives as long as the hook is set.
    return (operation == varn::FileOperation::OpenRead ||
            operation == varn::FileOperation::OpenReadWrite) &&
           path && *static_cast<std::string*>(context) == path;
}

TEST_F(TextFileTest, UnreadableFileIsReportedAndNotShown) {
    std::string path = dir / "secret.txt";
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
    } else {
        varn::SetFileFaultHook(RefuseOpen, &path); // permissions do not bind root
    }
    // Two things are expected together: no document, and exactly one message under the full path.
    // An empty document shown in place of the unreadable file could be saved over it.
    EXPECT_EQ(Open(path), nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].subject, path);
    EXPECT_EQ(reporter.errors[0].message, "Cannot read file.");
}

// The same refusal that yields no document in the test above yields an empty one here. The
// reporter has to be taken away before the file is opened, as its absence is what changes the
// outcome.
TEST_F(TextFileTest, WithoutAReporterAnUnreadableFileStartsEmptyUnderItsName) {
    varn::SetThreadReporter(nullptr);
    std::string path = dir / "secret.txt";
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    varn::SetFileFaultHook(RefuseOpen, &path);
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->FileName(), path);
    EXPECT_EQ(document->stream->GetLength(), 0u);
}

// POSIX systems let a folder be opened for reading, so a successful open does not prove that there
// is a file to load. The message expected is the one for unreadable files, not the one for a read
// that failed midway.
TEST_F(TextFileTest, DirectoryIsReportedAsUnreadable) {
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    EXPECT_EQ(Open(dir / "folder"), nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, "Cannot read file.");
}

TEST_F(TextFileTest, PipeIsReportedAsUnreadableInsteadOfReadForever) {
    // Opened for reading and writing, a named pipe has a writer that never ends it.
    std::string path = dir / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // Nothing is ever written to this pipe, so a load that tried to read it would hang here
    // instead of failing an expectation.
    EXPECT_EQ(Open(path), nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, "Cannot read file.");
}

// Fails every read after the first few, so that a load that reads on and on ends.
bool FailReadsAfterAFew(varn::FileOperation operation, const char*, void* context) {
    // The operation is tested first so that only reads are counted: the first 16 pass and the 17th
    // and later ones fail. The counter is a plain int, so this hook suits only loads that read on
    // one thread; the parallel load tests count with an atomic.
    return operation == varn::FileOperation::Read && ++*static_cast<int*>(context) > 16;
}

TEST_F(TextFileTest, DevicesAreReportedAsUnreadableInsteadOfReadForever) {
    // A character device answers a length of 0 and may never end.
    for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
        SCOPED_TRACE(device);
        // Every device starts from a cleared reporter, since the check below expects exactly one
        // error for each pass and not a running total.
        reporter.ResetCancel();
        struct stat st;
        if (stat(device, &st) != 0) continue; // not on this system
        int reads = 0;
        varn::SetFileFaultHook(FailReadsAfterAFew, &reads);
        TEXTFILE* document = Open(device);
        // The hook holds the address of reads, which ends with this pass of the loop, so it is
        // removed before anything else can call it.
        varn::SetFileFaultHook(nullptr, nullptr);
        EXPECT_EQ(document, nullptr);
        // No read at all may happen: the device has to be refused for the kind of file it is. Were
        // it read, the hook would end the load after 16 reads and this check would fail, where
        // /dev/zero would otherwise go on forever.
        EXPECT_EQ(reads, 0);
        ASSERT_EQ(reporter.errors.size(), 1u);
        EXPECT_EQ(reporter.errors[0].subject, device);
        EXPECT_EQ(reporter.errors[0].message, "Cannot read file.");
    }
    // A symbolic link to a regular file is that file.
    reporter.ResetCancel();
    ASSERT_TRUE(WriteWholeFile(dir / "target.txt", "linked"));
    ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
    TEXTFILE* document = Open(dir / "link.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Text(document), "linked");
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(TextFileTest, NameThatCannotResolveIsReported) {
    // The file name alone is kMaxPath bytes long, so the full path is over the limit whatever the
    // length of the test folder's path. The error carries the name as it was given.
    std::string tooLong = dir / std::string(varn::kMaxPath, 'n');
    EXPECT_EQ(Open(tooLong), nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].subject, tooLong);
    EXPECT_EQ(reporter.errors[0].message, "Invalid file name.");
}

TEST_F(TextFileTest, NameAtThePathLimitLoads) {
    // A folder chain that brings the full name to 299 bytes, the most a path buffer holds.
    std::string path = dir.path();
    // Each pass adds 201 bytes, a slash and 200 letters, and the loop ends when at most 250 are
    // left, which keeps the last name under the 255 bytes common file systems allow. From a
    // 20-byte folder path: 279 are left, one folder makes the path 221, and 78 remain.
    while (299 - path.size() > 250) {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    // One byte of what is left goes to the slash: from 221 bytes, 77 letters and the slash make
    // 299. At least 50 bytes are left after a pass of the loop, so the unsigned subtraction cannot
    // wrap there; the starting folder's path must itself be shorter than 298 bytes.
    path += "/" + std::string(299 - path.size() - 1, 'f');
    ASSERT_EQ(path.size(), 299u);
    ASSERT_TRUE(WriteWholeFile(path, "limit"));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->FileName(), path);
    EXPECT_EQ(Text(document), "limit");
}

// Fails the second read of the file, as a device error in the middle of the file would.
bool FailSecondRead(varn::FileOperation operation, const char*, void* context) {
    // Only the second read fails, and only reads are counted. The file must therefore need two
    // reads or more: 100002 bytes in pieces of at most 32768 take at least four.
    return operation == varn::FileOperation::Read && ++*static_cast<int*>(context) == 2;
}

TEST_F(TextFileTest, ShortReadIsReported) {
    std::string big = BigText();
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", big));
    int reads = 0;
    varn::SetFileFaultHook(FailSecondRead, &reads);
    EXPECT_EQ(Open(dir / "big.txt"), nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].subject, dir / "big.txt");
    EXPECT_EQ(reporter.errors[0].message, "Error reading file.");
}

TEST_F(TextFileTest, CancelDuringLoadOpensNothingAndReportsNothing) {
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", BigText()));
    // The cancel comes at the second progress call. A text of this size produces at least three,
    // so the load is stopped while it still has bytes to read. A cancel is not an error, hence the
    // empty error list below.
    reporter.cancelAtProgress = 2;
    EXPECT_EQ(Open(dir / "big.txt"), nullptr);
    EXPECT_TRUE(reporter.errors.empty());
    // Nothing of it is left in the program's list of documents.
    for (TEXTFILE* d = varn::FirstDocument(); d; d = d->nextDocument)
        EXPECT_NE(d->FileName(), dir / "big.txt");
}

TEST_F(TextFileTest, ReleaseTakesTheDocumentOutOfTheProgramList) {
    TEXTFILE* document = Open(dir / "a.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(varn::FirstDocument(), document);
    // The view holds plain pointers, and taking one out releases nothing, so the reference is
    // given back by hand on the next line. The entry goes first so that the view is not left with
    // a pointer to a released document.
    view->sources.pop_back();
    document->Release();
    // Only addresses are compared from here on; the released document itself must not be touched.
    for (TEXTFILE* d = varn::FirstDocument(); d; d = d->nextDocument)
        EXPECT_NE(d, document);
}

// The name is matched with its case, and only the stream is offered: "SOURCE" gets null even
// though the document is one. A successful answer carries a reference of its own, which the caller
// has to release.
TEST_F(TextFileTest, QueryInterfaceAnswersOnlyTheExactName) {
    TEXTFILE* document = Open(dir / "a.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->QueryInterface("textstream"), nullptr);
    EXPECT_EQ(document->QueryInterface("SOURCE"), nullptr);
    void* stream = document->QueryInterface("TEXTSTREAM");
    ASSERT_EQ(stream, static_cast<void*>(document->stream));
    // The reference handed out outlives the document.
    view->sources.clear();
    document->Release();
    // A void pointer may only be cast back to the type it was made from; the comparison above has
    // shown that this is the address of the TEXTSTREAM.
    auto* held = static_cast<varn::TEXTSTREAM*>(stream);
    // Edits of a stream reach the monitors of its document, as the monitor test below shows, so
    // the document must have cut that tie when it went. An insert that still called into it would
    // use freed memory.
    EXPECT_TRUE(held->Insert(0, "x", 1));
    held->Release();
}

// One recorded call of TextChanged, with the id of the monitor that received it.
struct Change {
    varn::SOURCE* source;
    int monitor;
    bool inserted;
    uint64_t offset, length, firstLine, lastLine;
};

// Several monitors write to one log, so the order of its entries is the order in which they were
// called. The log is borrowed and must outlive every monitor that uses it.
class RecordingMonitor : public varn::SOURCEMONITOR {
  public:
    RecordingMonitor(int id, std::vector<Change>* log) : id_(id), log_(log) {}
    void TextChanged(varn::SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                     uint64_t firstLine, uint64_t lastLine) override {
        // The values follow the order of the fields in Change. The last four are all of the same
        // type, so swapping two of them would compile without a word.
        log_->push_back({source, id_, inserted, offset, length, firstLine, lastLine});
    }

  private:
    int id_;
    std::vector<Change>* log_;
};

TEST_F(TextFileTest, ChangesReachEveryMonitorNewestFirst) {
    ASSERT_TRUE(WriteWholeFile(dir / "m.txt", "ab\ncd\n"));
    TEXTFILE* document = Open(dir / "m.txt");
    ASSERT_NE(document, nullptr);
    std::vector<Change> log;
    RecordingMonitor first(1, &log), second(2, &log);
    // AddMonitor puts the new monitor at the head of the list and returns the one that was there
    // before: null at first, then the first monitor. That is why the second one is called first
    // below.
    EXPECT_EQ(document->AddMonitor(&first), nullptr);
    EXPECT_EQ(document->AddMonitor(&second), &first);

    Edit(document, 4, "x\ny\n");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].monitor, 2);
    EXPECT_EQ(log[1].monitor, 1);
    for (const Change& c : log) {
        EXPECT_EQ(c.source, static_cast<varn::SOURCE*>(document));
        EXPECT_TRUE(c.inserted);
        EXPECT_EQ(c.offset, 4u);
        EXPECT_EQ(c.length, 4u);
        EXPECT_EQ(c.firstLine, 1u);
        EXPECT_EQ(c.lastLine, 3u);
    }

    document->RemoveMonitor(&second);
    EXPECT_EQ(second.nextMonitor, nullptr);
    document->RemoveMonitor(&second); // not in the list: nothing happens
    log.clear();
    // The deletion goes straight to the stream, not through the document, and must still reach the
    // one monitor left.
    ASSERT_TRUE(document->stream->Delete(0, 1));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].monitor, 1);
    EXPECT_FALSE(log[0].inserted);
    // The monitors live on the stack while the document outlives this test's body, so each has to
    // leave the list before the function returns.
    document->RemoveMonitor(&first);
}

// ---------------------------------------------------------------------------------------------
// File types.

class FileTypeTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // The order of the patterns matters, as the first match wins: "*.*" would also take x.c
        // and src/a.h and therefore comes last. The value names the section with the settings of
        // that type.
        Set("FileTypes", "**/src/*.h", "Sources");
        Set("FileTypes", "*.c", "C");
        Set("FileTypes", "*.*", "Any");
        Set("C", "SaveBackups", "1");
        Set("Any", "PreserveFileLinks", "0");
        Set("Sources", "ShowVirtualSpace", "1");
        Set("Sources", "TabSize", "8");
        // A null section is the global one. Its values hold where the chosen type has none of its
        // own: type C gets its tab size of 2 from here but keeps its own SaveBackups of 1.
        Set(nullptr, "TabSize", "2");
        Set(nullptr, "SaveBackups", "0");
    }
};

TEST_F(FileTypeTest, TypeIsChosenByTheFirstMatchingPattern) {
    ASSERT_EQ(mkdir((dir / "src").c_str(), 0755), 0);
    struct Case {
        std::string path;
        uint8_t saveBackups, preserveFileLinks, showVirtualSpace;
        // The letter adds one cell to the tab: 2 + 1 = 3 with the global tab size, 8 + 1 = 9 for
        // Sources. PreserveFileLinks is set only for Any, so the 1 in the other rows is its
        // default.
        uint64_t tabLineLength; // display length of a tab followed by one letter
    } cases[] = {
        {dir / "x.c", 1, 1, 0, 3},       // *.c before *.*
        {dir / "Y.C", 1, 1, 0, 3},       // patterns ignore case
        {dir / "notes.txt", 0, 0, 0, 3}, // *.*
        {dir / "src/a.h", 0, 1, 1, 9},   // path pattern with ** over the whole name
        {dir / "Makefile", 0, 1, 0, 3},  // nothing matches: the global section alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(WriteWholeFile(c.path, "\tx"));
        TEXTFILE* document = Open(c.path);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->saveBackups, c.saveBackups);
        EXPECT_EQ(document->preserveFileLinks, c.preserveFileLinks);
        EXPECT_EQ(document->showVirtualSpace, c.showVirtualSpace);
        EXPECT_EQ(document->LineLength(0), c.tabLineLength);
    }
}

// The move from Any to C must also undo what Any had set: C says nothing about PreserveFileLinks,
// so it has to return to its default of 1 instead of keeping the 0.
TEST_F(FileTypeTest, SavingUnderANewNameChoosesTheTypeAgain) {
    TEXTFILE* document = Open(dir / "a.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->preserveFileLinks, 0);
    Edit(document, 0, "text");
    ASSERT_TRUE(document->Save(view, (dir / "a.c").c_str()));
    EXPECT_EQ(document->FileName(), dir / "a.c");
    EXPECT_EQ(document->saveBackups, 1);
    EXPECT_EQ(document->preserveFileLinks, 1);
}

// ---------------------------------------------------------------------------------------------
// Display rows.

class DisplayLineTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        ASSERT_TRUE(WriteWholeFile(dir / "d.txt", "line0\nline1\nab\nlonger line\nx\nline5\n"));
        document = Open(dir / "d.txt");
        ASSERT_NE(document, nullptr);
    }

    struct Row {
        std::string text;
        std::string attributes; // 'n' normal, 's' selected
        // The attribute for the cells of the row after the text: the tests expect 0x11 when these
        // are normal and 0x22 when they are selected.
        uint8_t rest;
    };
    // Reads one row from the given column on, with a selection from l0, c0 to l1, c1. The kinds
    // used here are 1 for a stream, 3 for whole lines and 4 for a column block. At most 64 may be
    // asked for as count, the size of both buffers.
    Row Read(uint64_t line, uint64_t column, uint64_t count, uint64_t l0, uint64_t c0, uint64_t l1,
             uint64_t c1, uint32_t kind) {
        char text[64];
        uint8_t attributes[64];
        uint8_t rest = 0;
        uint64_t n = document->ReadDisplayLine(
            {{line, column}, count, {{l0, c0}, {l1, c1}, kind}, "^~~"}, text, attributes, &rest);
        // The text is taken by the returned length, which may be less than count. Any attribute
        // other than the two known ones becomes a question mark and so fails every comparison.
        Row row{std::string(text, n), "", rest};
        for (uint64_t i = 0; i < n; ++i)
            row.attributes += attributes[i] == varn::kAttributeSelected ? 's'
                              : attributes[i] == varn::kAttributeNormal ? 'n'
                                                                        : '?';
        return row;
    }

    TEXTFILE* document = nullptr;
};

TEST_F(DisplayLineTest, LineSelectionMarksWholeLines) {
    for (uint64_t line = 1; line <= 5; ++line) {
        SCOPED_TRACE(line);
        Row row = Read(line, 0, 20, 2, 7, 4, 1, 3);
        bool inside = line >= 2 && line <= 4;
        EXPECT_EQ(row.attributes, std::string(row.text.size(), inside ? 's' : 'n'));
        EXPECT_EQ(row.rest, inside ? 0x22 : 0x11);
    }
}

TEST_F(DisplayLineTest, ColumnBlockMarksItsColumnsAndPadsShortLines) {
    Row longer = Read(3, 0, 20, 2, 3, 4, 6, 4);
    EXPECT_EQ(longer.text, "longer line");
    EXPECT_EQ(longer.attributes, "nnnsssnnnnn");
    EXPECT_EQ(longer.rest, 0x11);
    Row shortLine = Read(2, 0, 20, 2, 3, 4, 6, 4);
    EXPECT_EQ(shortLine.text, "ab    ");
    EXPECT_EQ(shortLine.attributes, "nnnsss");
    Row outside = Read(5, 0, 20, 2, 3, 4, 6, 4);
    EXPECT_EQ(outside.attributes, "nnnnn");
}

TEST_F(DisplayLineTest, StreamSelectionRunsFromItsStartToItsEnd) {
    struct Case {
        uint64_t line, column;
        const char* text;
        const char* attributes;
        uint8_t rest;
    } cases[] = {
        {0, 0, "line0", "nnnnn", 0x11},             // before the selection
        {1, 0, "line1", "nnsss", 0x22},             // first line: from column 2 on
        {2, 0, "ab", "ss", 0x22},                   // inside: all, and the rest of the row
        {3, 0, "longer line", "ssssnnnnnnn", 0x11}, // last line: up to column 4
        {3, 2, "nger line", "ssnnnnnnn", 0x11},     // the same, scrolled by two columns
        {4, 0, "x", "n", 0x11},                     // after
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Row row = Read(c.line, c.column, 20, 1, 2, 3, 4, 1);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.attributes, c.attributes);
        EXPECT_EQ(row.rest, c.rest);
    }
}

TEST_F(DisplayLineTest, SelectionInVirtualSpaceIsPadded) {
    // A stream selection that starts beyond the end of a short line keeps the blanks before
    // it normal and colours the rest of the row.
    Row row = Read(2, 0, 20, 2, 5, 3, 0, 1);
    // Three blanks fill the row up to column 5, where the selection starts. From there on only the
    // attribute for the rest of the row tells that it is selected.
    EXPECT_EQ(row.text, "ab   ");
    EXPECT_EQ(row.attributes, "nnnnn");
    EXPECT_EQ(row.rest, 0x22);
    // An empty stream selection selects nothing.
    Row empty = Read(2, 0, 20, 2, 1, 2, 1, 1);
    EXPECT_EQ(empty.attributes, "nn");
    EXPECT_EQ(empty.rest, 0x11);
}

TEST_F(DisplayLineTest, LineBeyondTheEndWritesNothing) {
    // The return value is 0 and the rest of the row is normal, so a caller can draw rows below the
    // end of the text without a check of its own.
    Row row = Read(99, 0, 20, 0, 0, 0, 0, 0);
    EXPECT_EQ(row.text, "");
    EXPECT_EQ(row.rest, 0x11);
    // count limits what is written, selection padding included.
    Row limited = Read(3, 0, 4, 0, 0, 9, 0, 3);
    EXPECT_EQ(limited.text, "long");
    EXPECT_EQ(limited.attributes, "ssss");
}

TEST_F(DisplayLineTest, MarkersAreShownOnlyWithShowVirtualSpace) {
    ASSERT_TRUE(WriteWholeFile(dir / "tab.txt", "\tx  \n"));
    TEXTFILE* tabs = Open(dir / "tab.txt");
    ASSERT_NE(tabs, nullptr);
    char text[32];
    // The last member holds the marker characters, and the empty braces stand for no selection.
    // The attributes and the rest may be null when only the text is wanted.
    const varn::DisplayLineRequest row{{0, 0}, 32, {}, "^~~"};
    uint64_t n = tabs->ReadDisplayLine(row, text, nullptr, nullptr);
    // The tab takes four cells here. The two blanks at the end of the line are not written at all,
    // so the row is five long.
    EXPECT_EQ(std::string(text, n), "    x");
    tabs->showVirtualSpace = 1;
    n = tabs->ReadDisplayLine(row, text, nullptr, nullptr);
    // Now the tab shows as one "^" and three "~", and the two trailing blanks appear as "~", which
    // makes the row seven long.
    EXPECT_EQ(std::string(text, n), "^~~~x~~");
}

} // namespace

namespace {

// The Encoding setting: auto decides by the bytes, a named encoding holds whatever they are,
// per file type like the other settings; the bytes are never changed.
TEST_F(FileTypeTest, EncodingFollowsTheSettingAndTheBytes) {
    ASSERT_EQ(mkdir((dir / "src").c_str(), 0755), 0);
    Set("Any", "Encoding", "cp437");
    Set("Sources", "Encoding", "utf-8");
    struct Case {
        const char* name;
        std::string bytes;
        varn::TextEncoding encoding;
        // Display cells, not bytes: in the first case the accented letter takes two bytes but one
        // cell, and the last character three bytes but two cells, so 9 bytes give 7. Under cp437
        // each byte is a cell, so the same accented letter makes 5. A stray byte under a forced
        // utf-8 counts as one.
        uint64_t length;
    } cases[] = {
        {"a", "caf\xC3\xA9 \xE6\x97\xA5", varn::TextEncoding::Utf8, 7},
        {"b", "caf\xE9", varn::TextEncoding::FontCodePage, 4},
        {"c", "", varn::TextEncoding::Utf8, 0},
        {"d.dos", "caf\xC3\xA9", varn::TextEncoding::Cp437, 5},
        {"src/e.h", "caf\xE9", varn::TextEncoding::Utf8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(dir / c.name, c.bytes));
        TEXTFILE* document = Open(dir / c.name);
        ASSERT_NE(document, nullptr);
        // The names without a dot match no pattern and are decided by their bytes. The other two
        // hold the encoding of their type against the bytes: d.dos is valid UTF-8 but stays cp437,
        // and src/e.h is not valid but stays utf-8.
        EXPECT_EQ(document->stream->GetEncoding(), c.encoding);
        EXPECT_EQ(document->LineLength(0), c.length);
        EXPECT_EQ(DocumentTest::Text(document), c.bytes);
    }
    TEXTFILE* unnamed = Open("");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->stream->GetEncoding(), varn::TextEncoding::Utf8);
}

} // namespace
