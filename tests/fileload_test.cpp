// Loading over several threads: the document gets the same bytes and the same lines as the
// ordinary load for files around block and part boundaries, with any number of readers; a
// cancel or a failed read ends it with nothing kept and every block given back.
#include "fileload.h"

#include <atomic>

#include "blockstore.h"
#include "textfile_fixture.h"

namespace {

using varn::TEXTFILE;
using varn_test::DocumentTest;
using varn_test::WriteWholeFile;

// Sizes below are built from the store's own block size, so B - 1, B and B + 1 stay on the
// boundary if that size changes.
constexpr uint64_t B = varn::kBlockSize;
constexpr uint64_t kBlocksPerPart = 2; // small parts, so that small files have many
constexpr uint64_t kPartsAhead = 3;    // and the slots are used again and again
// With two blocks to a part, every even block boundary is also a part boundary. Three parts ahead
// cover six blocks, so a file of 6 * B + 1 bytes is the smallest that needs a fourth part.
constexpr uint64_t kPart = kBlocksPerPart * B;

// The load settings are global to the program, so each test starts from the small geometry set
// here, and TearDown puts the settings back for whatever test runs next. A test that wants the
// default sizes has to ask for them itself.
class ParallelLoadTest : public DocumentTest {
  protected:
    void SetUp() override {
        DocumentTest::SetUp();
        varn::SetParallelLoadGeometry(kBlocksPerPart, kPartsAhead);
        // A minimum of one byte lets even the one-byte sample take the parallel path; small files
        // would otherwise be loaded the ordinary way.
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
        // The largest 64-bit value is a minimum no file reaches, so this load can't go parallel.
        // Afterwards the minimum becomes 1, the fixture's value, and not whatever the test had set
        // before the call.
        varn::SetParallelLoadMinBytes(~uint64_t(0));
        TEXTFILE* document = Open(path);
        varn::SetParallelLoadMinBytes(1);
        return document;
    }
};

// Lines of many lengths and every kind of line end, with line feeds, a carriage return and a
// CR LF pair placed on and across the block boundaries.
std::string Sample(uint64_t size) {
    // The text depends on size alone, so a second call with the same size gives the same bytes.
    // Tests rely on that when they build a changed version of a file.
    std::string s;
    for (int i = 0; s.size() < size; ++i) {
        s += "line " + std::to_string(i) + std::string(i % 37, 'x');
        s += i % 5 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n";
    }
    // The cut comes before the boundary bytes are placed, so s[at] is always inside the string,
    // and it may leave the last line without its end.
    s.resize(size);
    // Boundary 1 gets an LF as the first byte of a block, boundary 2 a CR LF split across it,
    // boundary 3 an LF as the last byte before it, then the pattern repeats. Part boundaries are
    // 2, 4 and 6, which have remainders 2, 1 and 0, so each of the three forms also falls between
    // parts.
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
    // The counts must agree first, because the loop asks both documents for every line that want
    // has. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(got->LineCount(), want->LineCount());
    for (uint64_t line = 0; line < want->LineCount(); ++line) {
        ASSERT_EQ(got->LineLength(line), want->LineLength(line)) << "line " << line;
        // The name may be null, and a std::string can't be made from a null pointer, so "-" stands
        // for it and two nulls compare equal.
        const char* a = got->LineFeedName(line);
        const char* b = want->LineFeedName(line);
        ASSERT_EQ(std::string(a ? a : "-"), std::string(b ? b : "-")) << "line " << line;
    }
}

TEST_F(ParallelLoadTest, BytesAndLinesAreThoseOfTheOrdinaryLoad) {
    // The last three sizes end around the 21st block, which is the first half of the eleventh
    // part: one byte short of full, exactly full, and one byte into the block after it.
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
    // With no readers the thread that opens the file must do all the work itself, and the result
    // has to be the same.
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
            // The same bytes go under a second name, so the two documents compared never share a
            // path.
            ASSERT_TRUE(WriteWholeFile(dir / (name + ".copy"), bytes));
            TEXTFILE* serial = OpenSerially(dir / (name + ".copy"));
            ASSERT_NE(serial, nullptr);
            ExpectSameLines(document, serial);
            // Starting from true means the check passes only if GetState really writes false.
            bool modified = true;
            document->GetState(&modified, nullptr);
            EXPECT_FALSE(modified);
            // Nothing but the documents' own blocks stays taken.
            for (varn::SOURCE* s : view->sources)
                s->Release();
            // The pointers are dropped right after their release, so nothing later walks the list
            // and releases them again.
            view->sources.clear();
            EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
        }
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(ParallelLoadTest, DefaultPartsLoadAFileOfSeveralParts) {
    varn::SetParallelLoadGeometry(0, 0);
    varn::SetParallelLoadReaders(2);
    // This is 9449529 bytes. The cast makes the shift and the sum 64-bit.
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
    // One unit is 256 bytes with the remainder dropped: 9449529 / 256 gives 36912. The first entry
    // is used because the serial load that follows may add its own.
    EXPECT_EQ(reporter.begun.front(), bytes.size() / 256);
    EXPECT_GT(reporter.progressCalls, 1u);
}

TEST_F(ParallelLoadTest, CancelDuringTheLoadLeavesNoDocumentAndNoBlocks) {
    for (int readers : {0, 2}) {
        SCOPED_TRACE(readers);
        // The first turn ends in a cancel, which must be cleared or it would carry over into the
        // second.
        reporter.ResetCancel();
        varn::SetParallelLoadReaders(readers);
        const std::string name = "c" + std::to_string(readers) + ".txt";
        // Twenty parts are far more than the three that may be ahead, so much of the file is still
        // unread when the cancel comes.
        ASSERT_TRUE(WriteWholeFile(dir / name, Sample(20 * kPart)));
        const uint64_t regions = varn::BlockStoreRegionCount();
        reporter.progressCalls = 0;
        reporter.cancelAtProgress = 2;
        EXPECT_EQ(Open(dir / name), nullptr);
        // The readers were started, which shows that the cancel struck the parallel load and not
        // an ordinary one.
        EXPECT_EQ(varn::ParallelLoadReadersStarted(), readers);
        EXPECT_TRUE(reporter.errors.empty());
        EXPECT_EQ(varn::BlockStoreRegionCount(), regions);
        for (TEXTFILE* d = varn::FirstDocument(); d; d = d->nextDocument)
            EXPECT_NE(d->FileName(), dir / name);
    }
}

// Fails every read of the file after the first few, from whichever thread reads.
bool FailReadsAfterThree(varn::FileOperation operation, const char*, void* context) {
    // Only reads are counted, since && skips the count for other operations. fetch_add returns the
    // old value, so reads 0, 1 and 2 pass and the fourth and all later ones fail. The counter is
    // atomic because several readers can call this at once.
    return operation == varn::FileOperation::Read &&
           static_cast<std::atomic<int>*>(context)->fetch_add(1) >= 3;
}

TEST_F(ParallelLoadTest, FailedReadIsReportedAndKeepsNothing) {
    varn::SetParallelLoadReaders(3);
    ASSERT_TRUE(WriteWholeFile(dir / "bad.txt", Sample(20 * kPart)));
    const uint64_t regions = varn::BlockStoreRegionCount();
    std::atomic<int> reads{0};
    varn::SetFileFaultHook(FailReadsAfterThree, &reads);
    // EXPECT and not ASSERT, so that a failure here still reaches the removal of the hook, which
    // holds a pointer to the local counter.
    EXPECT_EQ(Open(dir / "bad.txt"), nullptr);
    varn::SetFileFaultHook(nullptr, nullptr);
    // Several threads may meet the failure, yet the user gets a single error.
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

} // namespace
