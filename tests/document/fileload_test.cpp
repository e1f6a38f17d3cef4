// Loading over several threads: the document gets the same bytes and the same lines as the
// ordinary load for files around block and part boundaries, with any number of readers; a
// cancel or a failed read ends it with nothing kept and every block given back. A load begun
// early is taken by the load of the same unchanged file and discarded by any other.
#include "document/fileload.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/blockstore.h"
#include "support/documents.h"

// Under an address-space limit the sanitizer's allocator must answer a failed allocation the way
// the system's does (none), not end the process: the program's own handling is under test.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using varn::TEXTFILE;
using varn_test::DocumentTest;
using varn_test::WriteWholeFile;

constexpr uint64_t B = varn::kBlockSize;
constexpr uint64_t kBlocksPerPart = 2; // small parts, so that small files have many
constexpr uint64_t kPartsAhead = 3;    // and the slots are used again and again
constexpr uint64_t kPart = kBlocksPerPart * B;

class ParallelLoadTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        varn::SetParallelLoadGeometry(kBlocksPerPart, kPartsAhead);
        varn::SetParallelLoadMinBytes(1);
    }
    void TearDown() override {
        varn::SetParallelLoadGeometry(0, 0);
        varn::SetParallelLoadMinBytes(0);
        varn::SetParallelLoadReaders(-1);
        DocumentTest::TearDown();
    }
    // Opens path the ordinary way (one thread, in pieces), for comparison.
    TEXTFILE* OpenSerially(const std::string& path) {
        varn::SetParallelLoadMinBytes(~uint64_t(0));
        TEXTFILE* document = Open(path);
        varn::SetParallelLoadMinBytes(1);
        return document;
    }
};

// Lines of many lengths and every kind of line end, with line feeds, a carriage return and a
// CR LF pair placed on and across the block boundaries.
std::string Sample(uint64_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) {
        s += "line " + std::to_string(i) + std::string(i % 37, 'x');
        s += i % 5 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n";
    }
    s.resize(size);
    for (uint64_t at = B; at < size; at += B) {
        const uint64_t k = at / B;
        if (k % 3 == 0) s[at - 1] = '\n';
        if (k % 3 == 1) s[at] = '\n';
        if (k % 3 == 2) {
            s[at - 1] = '\r';
            s[at] = '\n';
        }
    }
    return s;
}

void ExpectSameLines(TEXTFILE* got, TEXTFILE* want) {
    ASSERT_EQ(got->LineCount(), want->LineCount());
    for (uint64_t line = 0; line < want->LineCount(); ++line) {
        ASSERT_EQ(got->LineLength(line), want->LineLength(line)) << "line " << line;
        const char* a = got->LineFeedName(line);
        const char* b = want->LineFeedName(line);
        ASSERT_EQ(std::string(a ? a : "-"), std::string(b ? b : "-")) << "line " << line;
    }
}

TEST_F(ParallelLoadTest, BytesAndLinesAreThoseOfTheOrdinaryLoad) {
    const uint64_t sizes[] = {1,
                              B - 1,
                              B,
                              B + 1,
                              kPart - 1,
                              kPart,
                              kPart + 1,
                              kPartsAhead * kPart,
                              kPartsAhead * kPart + 1,
                              10 * kPart + B - 1,
                              10 * kPart + B,
                              10 * kPart + B + 1};
    for (int readers : {0, 1, 3}) {
        varn::SetParallelLoadReaders(readers);
        for (uint64_t size : sizes) {
            SCOPED_TRACE("readers " + std::to_string(readers) + ", size " + std::to_string(size));
            const std::string name = "f" + std::to_string(readers) + "_" + std::to_string(size);
            const std::string bytes = Sample(size);
            ASSERT_TRUE(WriteWholeFile(dir / name, bytes));
            const uint64_t regions = varn::BlockStoreRegionCount();
            TEXTFILE* document = Open(dir / name);
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(varn::ParallelLoadReadersStarted(), readers);
            EXPECT_EQ(DocumentTest::Text(document), bytes);
            ASSERT_TRUE(WriteWholeFile(dir / (name + ".copy"), bytes));
            TEXTFILE* serial = OpenSerially(dir / (name + ".copy"));
            ASSERT_NE(serial, nullptr);
            ExpectSameLines(document, serial);
            bool modified = true;
            document->GetState(&modified, nullptr);
            EXPECT_FALSE(modified);
            // Nothing but the documents' own blocks stays taken.
            for (varn::SOURCE* s : view->sources)
                s->Release();
            view->sources.clear();
            EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
        }
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(ParallelLoadTest, DefaultPartsLoadAFileOfSeveralParts) {
    varn::SetParallelLoadGeometry(0, 0);
    varn::SetParallelLoadReaders(2);
    const std::string bytes = Sample((uint64_t(9) << 20) + 12345);
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", bytes));
    TEXTFILE* document = Open(dir / "big.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(varn::ParallelLoadReadersStarted(), 2);
    EXPECT_EQ(DocumentTest::Text(document), bytes);
    EXPECT_EQ(document->LineCount(), document->stream->LineCount());
    ASSERT_TRUE(WriteWholeFile(dir / "big.copy", bytes));
    TEXTFILE* serial = OpenSerially(dir / "big.copy");
    ASSERT_NE(serial, nullptr);
    ExpectSameLines(document, serial);
    // Progress was reported in the load's units and reached the end.
    ASSERT_FALSE(reporter.begun.empty());
    EXPECT_EQ(reporter.begun.front(), bytes.size() / 256);
    EXPECT_GT(reporter.progressCalls, 1u);
}

TEST_F(ParallelLoadTest, CancelDuringTheLoadLeavesNoDocumentAndNoBlocks) {
    for (int readers : {0, 2}) {
        SCOPED_TRACE(readers);
        reporter.ResetCancel();
        varn::SetParallelLoadReaders(readers);
        const std::string name = "c" + std::to_string(readers) + ".txt";
        ASSERT_TRUE(WriteWholeFile(dir / name, Sample(20 * kPart)));
        const uint64_t regions = varn::BlockStoreRegionCount();
        reporter.progressCalls = 0;
        reporter.cancelAtProgress = 2;
        EXPECT_EQ(Open(dir / name), nullptr);
        EXPECT_EQ(varn::ParallelLoadReadersStarted(), readers);
        EXPECT_TRUE(reporter.errors.empty());
        EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
        for (TEXTFILE* d = varn::FirstDocument(); d; d = d->nextDocument)
            EXPECT_NE(d->FileName(), dir / name);
    }
}

// Fails every read of the file after the first few, from whichever thread reads.
bool FailReadsAfterThree(varn::FileOperation operation, const char*, void* context) {
    return operation == varn::FileOperation::Read &&
           static_cast<std::atomic<int>*>(context)->fetch_add(1) >= 3;
}

TEST_F(ParallelLoadTest, FailedReadIsReportedAndKeepsNothing) {
    varn::SetParallelLoadReaders(3);
    ASSERT_TRUE(WriteWholeFile(dir / "bad.txt", Sample(20 * kPart)));
    const uint64_t regions = varn::BlockStoreRegionCount();
    std::atomic<int> reads{0};
    varn::SetFileFaultHook(FailReadsAfterThree, &reads);
    EXPECT_EQ(Open(dir / "bad.txt"), nullptr);
    varn::SetFileFaultHook(nullptr, nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].subject, dir / "bad.txt");
    EXPECT_EQ(reporter.errors[0].message, "Error reading file.");
    EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
}

TEST_F(ParallelLoadTest, SmallFilesLoadTheOrdinaryWay) {
    varn::SetParallelLoadMinBytes(0); // the default: small files are not worth a thread
    varn::SetParallelLoadReaders(2);
    const std::string bytes = Sample(3 * kPart);
    ASSERT_TRUE(WriteWholeFile(dir / "small.txt", bytes));
    TEXTFILE* document = Open(dir / "small.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(varn::ParallelLoadReadersStarted(), 0);
    EXPECT_EQ(DocumentTest::Text(document), bytes);
    // Asked directly, the loader declines and leaves the stream alone.
    varn::ParallelLoadResult r = varn::LoadInParallel(
        document->stream, 0, bytes.size(), [](void*, uint64_t) { return true; }, nullptr);
    EXPECT_FALSE(r.used);
    EXPECT_EQ(DocumentTest::Text(document), bytes);
}

TEST_F(ParallelLoadTest, EarlyLoadIsTakenByTheLoadOfTheSameFile) {
    varn::SetParallelLoadReaders(2);
    const std::string bytes = Sample(20 * kPart + 77);
    ASSERT_TRUE(WriteWholeFile(dir / "early.txt", bytes));
    const uint64_t regions = varn::BlockStoreRegionCount();
    ASSERT_TRUE(varn::StartEarlyLoad((dir / "early.txt").c_str()));
    EXPECT_TRUE(varn::HasEarlyLoad());
    TEXTFILE* document = Open(dir / "early.txt");
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(varn::HasEarlyLoad());
    EXPECT_EQ(varn::ParallelLoadReadersStarted(), 2);
    EXPECT_EQ(DocumentTest::Text(document), bytes);
    ASSERT_TRUE(WriteWholeFile(dir / "early.copy", bytes));
    TEXTFILE* serial = OpenSerially(dir / "early.copy");
    ASSERT_NE(serial, nullptr);
    ExpectSameLines(document, serial);
    EXPECT_TRUE(reporter.errors.empty());
    for (varn::SOURCE* source : view->sources)
        source->Release();
    view->sources.clear();
    EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
}

TEST_F(ParallelLoadTest, EarlyLoadOfAnotherFileOrAnEarlierStateIsDiscarded) {
    varn::SetParallelLoadReaders(2);
    const std::string first = Sample(20 * kPart);
    ASSERT_TRUE(WriteWholeFile(dir / "a.txt", first));
    ASSERT_TRUE(WriteWholeFile(dir / "b.txt", "another file\n"));
    const uint64_t regions = varn::BlockStoreRegionCount();
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        const char* opened;
    } cases[] = {
        {"another file opened", [](const std::string&) {}, "b.txt"},
        {"the file grew",
         [](const std::string& path) {
             std::string more = Sample(20 * kPart) + "more";
             ASSERT_TRUE(WriteWholeFile(path, more));
         },
         "a.txt"},
        {"the file was written, its length kept",
         [](const std::string& path) {
             std::string other = Sample(20 * kPart);
             other[5] = '#';
             ASSERT_TRUE(WriteWholeFile(path, other));
             // A different last-write time, however coarse the clock of the file system.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWholeFile(dir / "a.txt", first));
        ASSERT_TRUE(varn::StartEarlyLoad((dir / "a.txt").c_str()));
        c.change(dir / "a.txt");
        const std::string want = varn_test::ReadWholeFile(dir / c.opened);
        TEXTFILE* document = Open(dir / c.opened);
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(varn::HasEarlyLoad());
        EXPECT_EQ(DocumentTest::Text(document), want);
        for (varn::SOURCE* source : view->sources)
            source->Release();
        view->sources.clear();
        EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(ParallelLoadTest, CancelDuringAnEarlyLoadLeavesNoDocumentAndNoBlocks) {
    varn::SetParallelLoadReaders(1);
    ASSERT_TRUE(WriteWholeFile(dir / "early.txt", Sample(30 * kPart)));
    const uint64_t regions = varn::BlockStoreRegionCount();
    ASSERT_TRUE(varn::StartEarlyLoad((dir / "early.txt").c_str()));
    reporter.cancelAtProgress = 2;
    EXPECT_EQ(Open(dir / "early.txt"), nullptr);
    EXPECT_FALSE(varn::HasEarlyLoad());
    EXPECT_TRUE(reporter.errors.empty());
    EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
    for (TEXTFILE* d = varn::FirstDocument(); d; d = d->nextDocument)
        EXPECT_NE(d->FileName(), dir / "early.txt");
}

TEST_F(ParallelLoadTest, EarlyLoadIsOnlyForLargeRegularFilesWithAProcessorToSpare) {
    varn::SetParallelLoadReaders(2);
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", Sample(4 * kPart)));
    ASSERT_TRUE(WriteWholeFile(dir / "small.txt", "small"));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    for (std::string path :
         {dir / "missing.txt", dir / "folder", std::string("/dev/zero"), std::string("")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(varn::StartEarlyLoad(path.c_str()));
        EXPECT_FALSE(varn::HasEarlyLoad());
    }
    EXPECT_FALSE(varn::StartEarlyLoad(nullptr));
    varn::SetParallelLoadMinBytes(0); // the default: too small to be worth it
    EXPECT_FALSE(varn::StartEarlyLoad((dir / "small.txt").c_str()));
    varn::SetParallelLoadMinBytes(1);
    varn::SetParallelLoadReaders(0); // no thread to read while the window system starts
    EXPECT_FALSE(varn::StartEarlyLoad((dir / "big.txt").c_str()));
    EXPECT_FALSE(varn::HasEarlyLoad());
    // Discarding stops the readers and gives every block back.
    varn::SetParallelLoadReaders(2);
    const uint64_t regions = varn::BlockStoreRegionCount();
    ASSERT_TRUE(varn::StartEarlyLoad((dir / "big.txt").c_str()));
    EXPECT_TRUE(varn::HasEarlyLoad());
    varn::DiscardEarlyLoad();
    EXPECT_FALSE(varn::HasEarlyLoad());
    EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
}

TEST_F(ParallelLoadTest, NoMemoryForTheBlocksIsReportedOnceAndKeepsNothing) {
    varn::SetParallelLoadReaders(2);
    ASSERT_TRUE(WriteWholeFile(dir / "big.txt", Sample(8 * kPart)));
    const uint64_t regions = varn::BlockStoreRegionCount();
    // No region can be made, and the free blocks of the live ones are taken.
    varn::SetBlockStoreAllocationLimit(1);
    std::vector<uint64_t> taken;
    while (uint64_t h = varn::AllocateBlock())
        taken.push_back(h);
    TEXTFILE* document = Open(dir / "big.txt");
    varn::SetBlockStoreAllocationLimit(0);
    for (uint64_t h : taken)
        varn::FreeBlock(h);
    EXPECT_EQ(document, nullptr);
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].message, varn::kLowMemoryMessage);
    EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
}

// ---- Files larger than the memory the process can have ----

struct SizeCase {
    uint64_t length, available;
    const char* message;
};

class NoRoomMessage : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NoRoomMessage, NamesTheFileAndBothSizes) {
    char text[200];
    varn::FormatNoRoomMessage("/some/folder/big.txt", GetParam().length, GetParam().available, text,
                              sizeof text);
    EXPECT_STREQ(text, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NoRoomMessage,
    ::testing::Values(
        SizeCase{3000000000, 2100000000, "big.txt is 3.0 GB; 2.1 GB of memory is available."},
        SizeCase{3221225472, 999960000, "big.txt is 3.2 GB; 1.0 GB of memory is available."},
        SizeCase{52428800, 900, "big.txt is 52.4 MB; 900 bytes of memory is available."},
        SizeCase{uint64_t(5) << 40, 12345, "big.txt is 5.5 TB; 12.3 KB of memory is available."}));

TEST(LoadFits, LeavesRoomBesideTheText) {
    const uint64_t MB = uint64_t(1) << 20;
    EXPECT_TRUE(varn::LoadFits(100 * MB, 1000 * MB));
    EXPECT_FALSE(varn::LoadFits(1000 * MB, 1000 * MB));
    EXPECT_FALSE(varn::LoadFits(990 * MB, 1000 * MB));
    EXPECT_FALSE(varn::LoadFits(~uint64_t(0) - 10, ~uint64_t(1)));
    // Nothing could be measured: no refusal.
    EXPECT_TRUE(varn::LoadFits(uint64_t(1) << 50, ~uint64_t(0)));
}

TEST(AvailableMemory, NeverMoreThanTheSystemHas) {
    uint64_t pages = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t available = varn::AvailableMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, pages);
}

// The address space the process has mapped now.
uint64_t AddressSpace() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (f) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Records how many block regions were still held when the first message came.
class MeasuringReporter : public varn_test::TestReporter {
  public:
    void ReportError(const char* subject, const char* message) override {
        if (errors.empty()) regionsAtMessage = varn::BlockStoreRegionCount();
        TestReporter::ReportError(subject, message);
    }
    uint64_t regionsAtMessage = ~uint64_t(0);
};

// Each case runs in a child whose address space may grow by only 96 MB beyond what it has; the
// file is sparse, 400 MB long. A failed expectation in the child is its exit status.
class AddressSpaceLimit : public DocumentTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        varn::SetThreadReporter(&measuring);
        int fd = open((dir / "big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kLength), 0);
        close(fd);
        varn::SetParallelLoadReaders(GetParam());
    }
    void TearDown() override {
        varn::SetParallelLoadReaders(-1);
        varn::SetAvailableMemoryForTesting(0);
        DocumentTest::TearDown();
    }
    static void LimitAddressSpace() {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = AddressSpace() + (uint64_t(96) << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
    }
    static constexpr off_t kLength = off_t(400) << 20;
    MeasuringReporter measuring;
};

// "big.bin is 419.4 MB; <n>.<d> MB of memory is available."
bool IsRefusalMessage(const std::string& text) {
    const std::string head = "big.bin is 419.4 MB; ", tail = " MB of memory is available.";
    if (text.size() < head.size() + tail.size() + 3 || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
    const size_t point = number.find('.');
    if (point == std::string::npos || point == 0 || point + 2 != number.size()) return false;
    for (size_t i = 0; i < number.size(); ++i)
        if (i != point && (number[i] < '0' || number[i] > '9')) return false;
    return true;
}

TEST_P(AddressSpaceLimit, FileThatCannotFitIsRefusedBeforeReading) {
    EXPECT_EXIT(
        {
            const uint64_t regions = varn::BlockStoreRegionCount();
            LimitAddressSpace();
            TEXTFILE* document = Open(dir / "big.bin");
            if (document) _exit(1);
            if (measuring.errors.size() != 1) _exit(2);
            if (measuring.errors[0].subject != dir / "big.bin") _exit(3);
            if (!IsRefusalMessage(measuring.errors[0].message)) {
                std::fprintf(stderr, "%s\n", measuring.errors[0].message.c_str());
                _exit(4);
            }
            // Nothing was read, not even by the early readers.
            if (measuring.regionsAtMessage != regions) _exit(5);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_P(AddressSpaceLimit, MemoryThatRunsOutMidLoadIsGivenBackBeforeTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer maps a record of its own for every thread started, and ends the process
    // when it cannot: with the address space used up, the readers could not start under it.
    if (GetParam() != 0) GTEST_SKIP() << "readers cannot start under the address sanitizer here";
#endif
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's own allocator runs out of the limited address space first; the
    // debug build runs this test.
    GTEST_SKIP() << "the thread sanitizer needs the address space this test takes away";
#endif
    EXPECT_EXIT(
        {
            const uint64_t regions = varn::BlockStoreRegionCount();
            LimitAddressSpace();
            // The check is passed by, as when memory goes to another program during the load.
            varn::SetAvailableMemoryForTesting(~uint64_t(0) - 1);
            TEXTFILE* document = Open(dir / "big.bin");
            if (document) _exit(1);
            if (measuring.errors.size() != 1) _exit(2);
            // Under the file's name, not the place in the code where memory ran out.
            if (measuring.errors[0].subject != dir / "big.bin") _exit(3);
            if (measuring.errors[0].message != varn::kLowMemoryMessage) _exit(4);
            if (measuring.regionsAtMessage != regions) _exit(5);
            // The room is there again: a file that fits loads.
            varn::SetAvailableMemoryForTesting(0);
            measuring.errors.clear();
            measuring.cancelled = false;
            if (!WriteWholeFile(dir / "small.txt", std::string(1 << 20, 'x'))) _exit(6);
            TEXTFILE* small = Open(dir / "small.txt");
            if (!small || Text(small).size() != size_t(1) << 20) _exit(7);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Readers, AddressSpaceLimit, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? "Parallel" : "Serial";
                         });

} // namespace

namespace {

// The encoding is decided while the readers read: a character cut by every block boundary
// still counts as valid, a single stray byte anywhere does not, in both kinds of load.
TEST_F(ParallelLoadTest, EncodingIsDecidedWhileReading) {
    varn::SetParallelLoadReaders(2);
    // Text with a four-byte sequence across each block boundary, at each of its three cuts.
    std::string utf8;
    const char* units[] = {"caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC\n", "\xF0\x9F\x98\x80 x\n"};
    for (uint64_t k = 1; k < 10; ++k) {
        const uint64_t at = k * B - 1 - (k % 3);
        for (int i = 0; utf8.size() + 16 < at; ++i)
            utf8 += units[i % 3];
        utf8.append(at - utf8.size(), 'x');
        utf8 += "\xF0\x9F\x98\x80";
    }
    varn::Utf8Check whole;
    whole.AddBytes(utf8.data(), utf8.size());
    ASSERT_TRUE(whole.Valid());
    struct Case {
        const char* name;
        std::string bytes;
        varn::TextEncoding encoding;
    };
    std::string stray = utf8;
    stray[5 * B + 100] = '\xE9';
    std::string cutAtEnd = utf8 + "\xE2\x82";
    // ASCII but for one character, on a long line in the fourth block: that block is not
    // ASCII, and its line counts the character as the one cell it takes.
    std::string accent = Sample(5 * B);
    const uint64_t longLineAt = 3 * B + 10;
    accent.replace(longLineAt, 4103,
                   "\n" + std::string(4000, 'a') + "\xC3\xA9" + std::string(100, 'b') + "\n");
    const uint64_t longLine = std::count(accent.begin(), accent.begin() + longLineAt + 1, '\n');
    const Case cases[] = {
        {"valid", utf8, varn::TextEncoding::Utf8},
        {"stray byte", stray, varn::TextEncoding::FontCodePage},
        {"cut short at the end", cutAtEnd, varn::TextEncoding::FontCodePage},
        {"ascii", Sample(5 * B), varn::TextEncoding::Utf8},
        {"ascii but one character", accent, varn::TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(dir / "e.txt", c.bytes));
        TEXTFILE* parallel = Open(dir / "e.txt");
        ASSERT_NE(parallel, nullptr);
        EXPECT_GT(varn::ParallelLoadReadersStarted(), 0);
        EXPECT_EQ(parallel->stream->GetEncoding(), c.encoding);
        ASSERT_TRUE(WriteWholeFile(dir / "e2.txt", c.bytes));
        TEXTFILE* serial = OpenSerially(dir / "e2.txt");
        ASSERT_NE(serial, nullptr);
        EXPECT_EQ(serial->stream->GetEncoding(), c.encoding);
        EXPECT_EQ(DocumentTest::Text(serial), c.bytes);
        ExpectSameLines(parallel, serial);
        if (c.bytes == accent) {
            EXPECT_EQ(parallel->LineLength(longLine), 4101u);
            EXPECT_EQ(serial->LineLength(longLine), 4101u);
        }
        for (varn::SOURCE* source : view->sources)
            source->Release();
        view->sources.clear();
    }
}

} // namespace
