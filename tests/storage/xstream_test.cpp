// Tests of the block stream: block layout after inserts, splits, deletes and merges, the
// line-feed index with stale bytes in gaps, change notices, the shared chunked insertions
// with progress and cancel, and a seeded random run against a plain string.
#include "storage/xstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/blockstore.h"
#include "base/ref.h"
#include "support/streams.h"

namespace varn {
namespace {

using varn_test::BoundReporter;
using varn_test::Contents;
using varn_test::Insert;
using varn_test::RandomText;
using varn_test::RecordingReporter;

constexpr uint64_t B = kBlockSize;

using StreamPtr = Ref<XSTREAM>;

// The stream's line feed index (a reference of its own), none when it cannot be turned on.
Ref<STREAMLINEFEEDINDEX> LineFeedIndex(XSTREAM* s) {
    return Adopt(static_cast<STREAMLINEFEEDINDEX*>(s->GetInterface("STREAMLINEFEEDINDEX")));
}

StreamPtr NewStream(bool index) {
    StreamPtr s(CreateBlockStream());
    if (s && index) LineFeedIndex(s.get()); // turns the index on; the stream keeps it
    return s;
}

std::vector<uint64_t> BlockSizes(XSTREAM* s) {
    std::vector<uint64_t> sizes;
    SUMTREE* t = s->GetBlocks();
    for (uint64_t i = 0; i < t->GetCount(); ++i)
        sizes.push_back(t->GetValue(i, 0));
    return sizes;
}

// Every block holds 1 to 32768 bytes, its front is within them, and its line-feed column is the
// number of line feeds among its bytes in the model.
void ExpectBlocksConsistent(XSTREAM* s, const std::string& model) {
    SUMTREE* t = s->GetBlocks();
    std::string problem;
    ASSERT_TRUE(t->CheckInvariants(&problem)) << problem;
    uint64_t start = 0;
    for (uint64_t i = 0; i < t->GetCount(); ++i) {
        uint64_t n = t->GetValue(i, 0);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, B);
        ASSERT_LE(t->GetElementData(i), n == B ? B : n);
        if (s->IsLineFeedIndexOn()) {
            ASSERT_EQ(t->GetValue(i, 1),
                      uint64_t(std::count(model.begin() + start, model.begin() + start + n, '\n')))
                << "block " << i;
            // Each piece counts the line feeds among the logical bytes at its physical places:
            // [0, front) as they are, the rest at the block's end.
            const uint64_t front = n == B ? B : t->GetElementData(i), shift = B - n;
            for (uint64_t piece = 0; piece < B / kLineFeedPieceBytes; ++piece) {
                uint64_t expected = 0;
                for (uint64_t x = piece * kLineFeedPieceBytes;
                     x < (piece + 1) * kLineFeedPieceBytes; ++x) {
                    if (x < front)
                        expected += model[start + x] == '\n';
                    else if (x >= front + shift)
                        expected += model[start + x - shift] == '\n';
                }
                ASSERT_EQ(s->GetPieceLineFeeds(i, piece), expected)
                    << "block " << i << " piece " << piece;
            }
        }
        start += n;
    }
    ASSERT_EQ(start, model.size());
}

TEST(XStreamLayout, InsertIntoEmptyStreamFillsWholeBlocks) {
    struct Case {
        uint64_t n;
        std::vector<uint64_t> sizes;
    };
    const Case cases[] = {
        {10, {10}}, {B, {B}}, {B + 10, {B, 10}}, {3 * B, {B, B, B}}, {3 * B + 1, {B, B, B, 1}},
    };
    std::mt19937_64 rng(1);
    for (const Case& c : cases) {
        auto s = NewStream(true);
        std::string text = RandomText(rng, c.n);
        ASSERT_TRUE(Insert(s.get(), 0, text));
        EXPECT_EQ(BlockSizes(s.get()), c.sizes) << c.n;
        EXPECT_EQ(Contents(s.get()), text);
        ExpectBlocksConsistent(s.get(), text);
    }
}

TEST(XStreamLayout, InsertIntoFullBlockSplitsCopyingTheSmallerPart) {
    // At offset 100 the front part is smaller: it moves to a new block, the old block keeps the
    // back part and moves behind. At offset 32000 the back part is copied instead.
    for (uint64_t at : {uint64_t(100), uint64_t(32000)}) {
        auto s = NewStream(true);
        std::mt19937_64 rng(at);
        std::string text = RandomText(rng, B);
        ASSERT_TRUE(Insert(s.get(), 0, text));
        uint64_t original = s->GetBlocks()->GetElement(0);
        ASSERT_TRUE(Insert(s.get(), at, "12345"));
        text.insert(at, "12345");
        EXPECT_EQ(BlockSizes(s.get()), (std::vector<uint64_t>{at + 5, B - at}));
        EXPECT_EQ(Contents(s.get()), text);
        uint64_t keeper = at < B / 2 ? 1 : 0;
        EXPECT_EQ(s->GetBlocks()->GetElement(keeper), original) << at;
        EXPECT_EQ(s->GetBlocks()->GetElementData(0), at + 5);
        EXPECT_EQ(s->GetBlocks()->GetElementData(1), 0u);
        EXPECT_EQ(s->GetLastEdited(), 1u);
        ExpectBlocksConsistent(s.get(), text);
    }
}

TEST(XStreamLayout, LargeInsertInsideBlockWritesWholeBlocksAndKeepsTail) {
    struct Case {
        uint64_t before, at, n;
    };
    // The remainder fits beside the back part, does not fit, or there is none.
    const Case cases[] = {
        {1000, 400, 3 * B + 50}, {B, 100, 2 * B + B - 10}, {B, 200, 2 * B - 200},
        {500, 500, 2 * B},       {10, 0, B + 5},
    };
    std::mt19937_64 rng(7);
    for (const Case& c : cases) {
        auto s = NewStream(true);
        std::string text = RandomText(rng, c.before);
        ASSERT_TRUE(Insert(s.get(), 0, text));
        std::string data = RandomText(rng, c.n);
        ASSERT_TRUE(Insert(s.get(), c.at, data));
        text.insert(c.at, data);
        EXPECT_EQ(Contents(s.get()), text);
        uint64_t blocks = s->GetBlocks()->GetCount();
        EXPECT_EQ(blocks, (text.size() + B - 1) / B) << c.before << " " << c.at << " " << c.n;
        EXPECT_EQ(s->GetLastEdited(), blocks - 1);
        ExpectBlocksConsistent(s.get(), text);
    }
}

TEST(XStreamLayout, DeleteRemovesWholeBlocks) {
    std::mt19937_64 rng(3);
    auto s = NewStream(true);
    std::string text = RandomText(rng, 3 * B);
    ASSERT_TRUE(Insert(s.get(), 0, text));
    // The second block's bytes exactly.
    ASSERT_TRUE(s->Delete(B, B));
    text.erase(B, B);
    EXPECT_EQ(BlockSizes(s.get()), (std::vector<uint64_t>{B, B}));
    EXPECT_EQ(Contents(s.get()), text);

    // A range over three blocks removes the middle one whole.
    s.reset();
    s = NewStream(true);
    text = RandomText(rng, 3 * B);
    ASSERT_TRUE(Insert(s.get(), 0, text));
    ASSERT_TRUE(s->Delete(B - 10, B + 20));
    text.erase(B - 10, B + 20);
    EXPECT_EQ(BlockSizes(s.get()), (std::vector<uint64_t>{B - 10, B - 10}));
    EXPECT_EQ(Contents(s.get()), text);
    ExpectBlocksConsistent(s.get(), text);

    // Everything.
    ASSERT_TRUE(s->Delete(0, s->GetLength()));
    EXPECT_EQ(s->GetBlocks()->GetCount(), 0u);
    EXPECT_EQ(s->GetLength(), 0u);
}

// Lays out blocks of the given sizes (each made by deleting from a full block) with no block
// marked as edited.
StreamPtr StreamWithBlocks(const std::vector<uint64_t>& sizes, std::string* model) {
    auto s = NewStream(true);
    std::mt19937_64 rng(11);
    *model = RandomText(rng, sizes.size() * B);
    Insert(s.get(), 0, *model);
    for (size_t i = sizes.size(); i-- > 0;) {
        s->SetLastEdited(XSTREAM::kNone);
        uint64_t cut = B - sizes[i];
        if (cut) {
            s->Delete(i * B + sizes[i], cut);
            model->erase(i * B + sizes[i], cut);
        }
    }
    s->SetLastEdited(XSTREAM::kNone);
    return s;
}

TEST(XStreamMerge, NeighboursOfTheLastEditedBlockMergeInOrder) {
    // Blocks 1 to 4 hold 10000 bytes each, the others are full: every pair among 1 to 4 fits.
    const std::vector<uint64_t> sizes = {B, 10000, 10000, 10000, 10000, B, B, B, B, B, B, B};
    struct Case {
        uint64_t lastEdited;
        uint64_t editBlock;
        std::vector<uint64_t> after;
    };
    const Case cases[] = {
        // Edit far away: (3, 4) merges, then (2, 3) takes the merged block; (1, 2) would
        // overflow.
        {3, 10, {B, 10000, 30000, B, B, B, B, B, B - 1, B}},
        // Edit in block 4: (3, 4) is left alone; (2, 3) and then (1, 2) merge.
        {3, 4, {B, 30000, 10000 - 1, B, B, B, B, B, B, B}},
        // A second edit in block 3: only (1, 2).
        {3, 3, {B, 20000, 10000 - 1, 10000, B, B, B, B, B, B, B}},
    };
    for (const Case& c : cases) {
        std::string model;
        auto s = StreamWithBlocks(sizes, &model);
        ASSERT_EQ(BlockSizes(s.get()), sizes);
        s->SetLastEdited(c.lastEdited);
        uint64_t at = s->GetBlocks()->GetSumBefore(c.editBlock, 0) + 5;
        ASSERT_TRUE(s->Delete(at, 1));
        model.erase(at, 1);
        EXPECT_EQ(BlockSizes(s.get()), c.after) << "edit in block " << c.editBlock;
        EXPECT_EQ(Contents(s.get()), model);
        ExpectBlocksConsistent(s.get(), model);
    }
}

TEST(XStreamMerge, MergeKeepsTheGapOfTheLowerBlock) {
    std::string model;
    auto s = StreamWithBlocks({B, 1000, 2000, B}, &model);
    // Put block 1's gap in its middle, then edit elsewhere so (1, 2) merges.
    ASSERT_TRUE(Insert(s.get(), B + 500, "xy"));
    model.insert(B + 500, "xy");
    EXPECT_EQ(s->GetBlocks()->GetElementData(1), 502u);
    ASSERT_TRUE(Insert(s.get(), model.size(), "z"));
    model += "z";
    EXPECT_EQ(BlockSizes(s.get()), (std::vector<uint64_t>{B, 3002, B, 1}));
    EXPECT_EQ(s->GetBlocks()->GetElementData(1), 502u);
    EXPECT_EQ(Contents(s.get()), model);
    ExpectBlocksConsistent(s.get(), model);
}

TEST(XStreamLineFeeds, SmallTextAnswers) {
    auto s = NewStream(false);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    ASSERT_NE(lf, nullptr);
    ASSERT_TRUE(Insert(s.get(), 0, "a\nb\nc"));
    EXPECT_EQ(lf->GetLineFeedCount(), 2u);
    EXPECT_EQ(lf->GetLineFeedOffset(0), 1u);
    EXPECT_EQ(lf->GetLineFeedOffset(1), 3u);
    EXPECT_EQ(lf->GetLineFeedOffset(2), 5u);
    struct Case {
        uint64_t offset, line, end;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{2, 1, 3}, Case{4, 2, 5}, Case{5, 2, 5},
                          Case{9, 2, 5}}) {
        uint64_t end = 0;
        EXPECT_EQ(lf->GetLineOfOffset(c.offset, &end), c.line) << c.offset;
        EXPECT_EQ(end, c.end) << c.offset;
    }
    EXPECT_EQ(lf->GetLineOfOffset(2, nullptr), 1u);
}

TEST(XStreamLineFeeds, IndexOnlyForEmptyStreamOrWhenAlreadyOn) {
    auto s = NewStream(false);
    ASSERT_TRUE(Insert(s.get(), 0, "abc"));
    EXPECT_EQ(s->GetInterface("STREAMLINEFEEDINDEX"), nullptr);
    EXPECT_FALSE(s->IsLineFeedIndexOn());
    EXPECT_EQ(s->GetInterface("TEXTSTREAM"), nullptr);

    auto t = NewStream(true);
    ASSERT_TRUE(Insert(t.get(), 0, "a\nb"));
    void* again = t->GetInterface("STREAMLINEFEEDINDEX");
    ASSERT_NE(again, nullptr);
    // The second reference keeps the stream alive after the first is dropped.
    XSTREAM* raw = t.release();
    raw->Release();
    Ref<STREAMLINEFEEDINDEX> lf = Adopt(static_cast<STREAMLINEFEEDINDEX*>(again));
    EXPECT_EQ(lf->GetLineFeedCount(), 1u);
}

TEST(XStreamLineFeeds, LineFeedsInTheGapNeverCount) {
    // Line feeds every 10 bytes over a whole block, so counts go through whole chunks.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "abcdefghi\n";
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    ASSERT_TRUE(Insert(s.get(), 0, text));
    // A question before the edits, so that they change a block already asked about.
    EXPECT_EQ(lf->GetLineFeedOffset(1000), 10009u);
    // Delete the line feed at 10009 and a run of 100 bytes later on: their bytes stay in the
    // block's gap.
    ASSERT_TRUE(s->Delete(10009, 1));
    text.erase(10009, 1);
    ASSERT_TRUE(s->Delete(20000, 100));
    text.erase(20000, 100);
    EXPECT_EQ(lf->GetLineFeedCount(), uint64_t(std::count(text.begin(), text.end(), '\n')));
    for (uint64_t n : {uint64_t(0), uint64_t(999), uint64_t(1000), uint64_t(1990), uint64_t(2500),
                       uint64_t(2988)}) {
        uint64_t seen = 0, at = 0;
        for (; at < text.size(); ++at)
            if (text[at] == '\n' && seen++ == n) break;
        EXPECT_EQ(lf->GetLineFeedOffset(n), at) << n;
    }
    for (uint64_t off :
         {uint64_t(10000), uint64_t(10009), uint64_t(19999), uint64_t(20000), uint64_t(29000)}) {
        uint64_t end = 0;
        uint64_t line = lf->GetLineOfOffset(off, &end);
        EXPECT_EQ(line, uint64_t(std::count(text.begin(), text.begin() + off, '\n'))) << off;
        EXPECT_EQ(end, text.find('\n', off)) << off;
    }
    ExpectBlocksConsistent(s.get(), text);
}

TEST(XStreamLineFeeds, LongLinesAndBlocksWithoutALineFeed) {
    // Lines of up to 3000 bytes, so blocks end in runs without a line feed much longer than a
    // chunk, and a run of 40000 bytes leaves a block with none at all.
    std::mt19937_64 rng(12);
    std::string text;
    while (text.size() < 4 * B) {
        text += std::string(rng() % 3000, char('a' + rng() % 26));
        text += '\n';
    }
    text.insert(B + 100, std::string(40000, 'z'));
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    ASSERT_TRUE(Insert(s.get(), 0, text));
    // Gaps in two blocks, one of them holding a stale line feed.
    uint64_t cut = text.find('\n', 3 * B);
    ASSERT_TRUE(s->Delete(cut, 1));
    text.erase(cut, 1);
    ASSERT_TRUE(Insert(s.get(), 2 * B + 7, "q\nq"));
    text.insert(2 * B + 7, "q\nq");
    std::vector<uint64_t> feeds;
    for (uint64_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') feeds.push_back(i);
    ASSERT_EQ(lf->GetLineFeedCount(), feeds.size());
    for (uint64_t n = 0; n <= feeds.size(); ++n)
        ASSERT_EQ(lf->GetLineFeedOffset(n), n < feeds.size() ? feeds[n] : text.size()) << n;
    for (uint64_t off = 0; off < text.size(); off += 61) {
        auto it = std::lower_bound(feeds.begin(), feeds.end(), off);
        uint64_t end = 0;
        ASSERT_EQ(lf->GetLineOfOffset(off, &end), uint64_t(it - feeds.begin())) << off;
        ASSERT_EQ(end, it == feeds.end() ? text.size() : *it) << off;
    }
    ExpectBlocksConsistent(s.get(), text);
}

// Every line-feed answer of the stream against the model: the offset of each line feed and the
// line of every offset (with its end).
void ExpectLineAnswers(STREAMLINEFEEDINDEX* lf, const std::string& model) {
    std::vector<uint64_t> feeds;
    for (uint64_t i = 0; i < model.size(); ++i)
        if (model[i] == '\n') feeds.push_back(i);
    ASSERT_EQ(lf->GetLineFeedCount(), feeds.size());
    for (uint64_t n = 0; n <= feeds.size(); ++n)
        ASSERT_EQ(lf->GetLineFeedOffset(n), n < feeds.size() ? feeds[n] : model.size()) << n;
    for (uint64_t off = 0; off <= model.size(); ++off) {
        auto it = std::lower_bound(feeds.begin(), feeds.end(), off);
        uint64_t end = 0;
        ASSERT_EQ(lf->GetLineOfOffset(off, &end), uint64_t(it - feeds.begin())) << off;
        ASSERT_EQ(end, it == feeds.end() ? model.size() : *it) << off;
    }
}

// Blocks freed by a stream of line feeds come back full of them, with notes that count 2048 in
// every piece: a piece count that took over such bytes or notes would show in the answers.
void LeaveLineFeedJunkInFreeBlocks() {
    auto junk = NewStream(true);
    ASSERT_TRUE(Insert(junk.get(), 0, std::string(4 * B, '\n')));
}

TEST(XStreamLineFeeds, AnswersAtPieceBoundariesWithTheGapAnywhere) {
    LeaveLineFeedJunkInFreeBlocks();
    constexpr uint64_t P = kLineFeedPieceBytes;
    // Pieces without a line feed, pieces full of them, and line feeds on either side of piece
    // boundaries; the block keeps a gap of 3000 bytes.
    std::mt19937_64 rng(33);
    std::string model = RandomText(rng, B - 3000);
    std::fill(model.begin() + 2 * P, model.begin() + 4 * P, 'z');
    std::fill(model.begin() + 5 * P, model.begin() + 6 * P, '\n');
    for (uint64_t at : {P - 1, P, 7 * P - 1, 7 * P, 7 * P + 1, 9 * P - 2})
        model[at] = '\n';
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    ASSERT_TRUE(Insert(s.get(), 0, model));
    // The gap goes to each place by an insertion there and a deletion of what came: it starts
    // and ends on piece boundaries, inside pieces, and covers whole pieces.
    for (uint64_t at : {uint64_t(0), uint64_t(1), P - 1, P, P + 1, 2 * P, 4 * P + 100, 5 * P,
                        5 * P + 7, 6 * P - 1, 7 * P, 9 * P - 1, B - 3001, B - 3000, uint64_t(10)}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(Insert(s.get(), at, "\n\n"));
        model.insert(at, "\n\n");
        ExpectBlocksConsistent(s.get(), model);
        ASSERT_TRUE(s->Delete(at, 2));
        model.erase(at, 2);
        ASSERT_EQ(s->GetBlocks()->GetCount(), 1u);
        ASSERT_EQ(s->GetBlocks()->GetElementData(0), at);
        ExpectBlocksConsistent(s.get(), model);
        ExpectLineAnswers(lf.get(), model);
        if (::testing::Test::HasFatalFailure()) break;
    }
}

TEST(XStreamLineFeeds, SplitBlocksKeepExactPieceCounts) {
    { LeaveLineFeedJunkInFreeBlocks(); }
    // Split points: front copied (aligned and not to a chunk), about half, back copied, and a
    // back part of one byte.
    for (uint64_t at : {uint64_t(64), uint64_t(100), uint64_t(B / 2 - 3), uint64_t(B / 2 + 17),
                        uint64_t(32000), B - 1}) {
        auto s = NewStream(true);
        Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
        std::string text;
        while (text.size() < B)
            text += "line of text " + std::to_string(text.size()) + "\n";
        text.resize(B);
        ASSERT_TRUE(Insert(s.get(), 0, text));
        ASSERT_TRUE(Insert(s.get(), at, "x"));
        text.insert(at, "x");
        ASSERT_EQ(s->GetBlocks()->GetCount(), 2u);
        ExpectBlocksConsistent(s.get(), text);
        ExpectLineAnswers(lf.get(), text);
        // Typing on at the place and deleting again keeps both blocks' counts true.
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(Insert(s.get(), at + 1 + i, i % 7 ? "y" : "\n"));
            text.insert(at + 1 + i, i % 7 ? "y" : "\n");
        }
        ASSERT_TRUE(s->Delete(at / 2, 30));
        text.erase(at / 2, 30);
        ExpectLineAnswers(lf.get(), text);
        ExpectBlocksConsistent(s.get(), text);
    }
}

class RecordingMonitor : public STREAMMONITOR {
  public:
    void Inserted(uint64_t offset, uint64_t length, uint64_t firstLine,
                  uint64_t lineFeedCount) override {
        log.push_back({'I', offset, length, firstLine, lineFeedCount});
    }
    void Deleted(uint64_t offset, uint64_t length, uint64_t firstLine,
                 uint64_t lineFeedCount) override {
        log.push_back({'D', offset, length, firstLine, lineFeedCount});
    }
    struct Notice {
        char kind;
        uint64_t offset, length, firstLine, lineFeeds;
        bool operator==(const Notice&) const = default;
    };
    std::vector<Notice> log;
};

TEST(XStreamMonitor, NoticesCarryFirstLineAndLineFeedCount) {
    auto s = NewStream(false);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    RecordingMonitor m;
    lf->SetMonitor(&m);
    std::string big;
    for (int i = 0; i < 8000; ++i)
        big += "abcdefg\n"; // 64000 bytes, two blocks
    ASSERT_TRUE(Insert(s.get(), 0, "a\nb\nc"));
    ASSERT_TRUE(Insert(s.get(), 2, "x\ny\n")); // a\nx\ny\nb\nc
    ASSERT_TRUE(s->Delete(1, 4));              // a y\nb\nc -> "ay\nb\nc"
    ASSERT_TRUE(Insert(s.get(), 3, big));      // across blocks
    ASSERT_TRUE(s->Delete(2, 64000));          // across blocks again
    ASSERT_TRUE(Insert(s.get(), s->GetLength(), "\n"));
    s->Clear();
    using N = RecordingMonitor::Notice;
    std::vector<N> want = {
        {'I', 0, 5, 0, 2},        {'I', 2, 4, 1, 2},        {'D', 1, 4, 0, 2},
        {'I', 3, 64000, 1, 8000}, {'D', 2, 64000, 1, 7999}, {'I', 5, 1, 3, 1},
    };
    EXPECT_EQ(m.log, want);
    // Without the index both numbers are 0.
    auto t = NewStream(false);
    RecordingMonitor m2;
    t->SetMonitor(&m2);
    ASSERT_TRUE(Insert(t.get(), 0, "a\nb"));
    ASSERT_TRUE(t->Delete(0, 2));
    EXPECT_EQ(m2.log, (std::vector<N>{{'I', 0, 3, 0, 0}, {'D', 0, 2, 0, 0}}));
    lf->SetMonitor(nullptr);
}

TEST(StreamDefaults, InsertRepeatedWorksInChunksWithProgress) {
    auto s = NewStream(true);
    RecordingReporter r;
    BoundReporter bind(&r);
    ASSERT_TRUE(s->InsertRepeated(0, 'x', 3 * 65000, false));
    EXPECT_EQ(s->GetLength(), 3u * 65000);
    EXPECT_EQ(r.totals, (std::vector<uint64_t>{3 * 65000}));
    EXPECT_EQ(r.progress, (std::vector<uint64_t>{65000, 130000, 195000}));
    EXPECT_EQ(r.ends, 1);
    std::string all = Contents(s.get());
    EXPECT_EQ(all, std::string(3 * 65000, 'x'));
}

TEST(StreamDefaults, CancelledInsertIsUndoneOnRequest) {
    for (bool undo : {true, false}) {
        auto s = NewStream(true);
        ASSERT_TRUE(Insert(s.get(), 0, "head-tail"));
        RecordingReporter r;
        r.cancelAfter = 1;
        BoundReporter bind(&r);
        EXPECT_FALSE(s->InsertRepeated(5, 'x', 3 * 65000, undo));
        EXPECT_EQ(r.progress, (std::vector<uint64_t>{65000}));
        EXPECT_EQ(r.ends, 1);
        if (undo) {
            EXPECT_EQ(Contents(s.get()), "head-tail");
        } else {
            EXPECT_EQ(Contents(s.get()), "head-" + std::string(65000, 'x') + "tail");
        }
    }
}

TEST(StreamDefaults, InsertFromStreamCopiesInChunksAndFromItself) {
    std::mt19937_64 rng(5);
    auto src = NewStream(false);
    std::string text = RandomText(rng, 200000);
    ASSERT_TRUE(Insert(src.get(), 0, text));
    auto dst = NewStream(true);
    ASSERT_TRUE(Insert(dst.get(), 0, "<>"));
    {
        RecordingReporter r;
        BoundReporter bind(&r);
        ASSERT_TRUE(dst->InsertFromStream(1, src.get(), 1000, 150000, true));
        EXPECT_EQ(r.progress, (std::vector<uint64_t>{65000, 130000, 150000}));
    }
    std::string want = "<" + text.substr(1000, 150000) + ">";
    EXPECT_EQ(Contents(dst.get()), want);
    // Small copies go in one insertion, without progress.
    {
        RecordingReporter r;
        BoundReporter bind(&r);
        ASSERT_TRUE(dst->InsertFromStream(0, src.get(), 5, 300, true));
        EXPECT_TRUE(r.totals.empty());
    }
    want = text.substr(5, 300) + want;
    EXPECT_EQ(Contents(dst.get()), want);
    // Copies of a stream's own bytes, from before, across and after the insertion point.
    struct Case {
        uint64_t at, from, n;
    };
    for (const Case& c :
         {Case{100000, 1000, 140000}, Case{50000, 10000, 90000}, Case{1000, 30000, 70000}}) {
        std::string before = Contents(dst.get());
        ASSERT_TRUE(dst->InsertFromStream(c.at, dst.get(), c.from, c.n, true));
        std::string expect = before;
        expect.insert(c.at, before.substr(c.from, c.n));
        ASSERT_EQ(Contents(dst.get()), expect) << c.at << " " << c.from;
    }
    ExpectBlocksConsistent(dst.get(), Contents(dst.get()));
}

TEST(StreamDefaults, LabelAndReadByte) {
    auto s = NewStream(false);
    ASSERT_TRUE(Insert(s.get(), 0, "xyz"));
    char label[8] = "junk";
    s->GetLabel(label, sizeof label);
    EXPECT_STREQ(label, "");
    s->GetLabel(nullptr, 0);
    EXPECT_EQ(s->ReadByte(1), 'y');
}

TEST(XStreamFailure, InsertWithoutMemoryReportsAndLeavesBytes) {
    // With no region live and region allocations refused, no block can be had.
    ASSERT_EQ(BlockStoreRegionCount(), 0u);
    auto s = NewStream(true);
    RecordingReporter r;
    BoundReporter bind(&r);
    SetBlockStoreAllocationLimit(1);
    EXPECT_FALSE(Insert(s.get(), 0, "abc"));
    SetBlockStoreAllocationLimit(0);
    EXPECT_EQ(s->GetLength(), 0u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], std::string("editor\\xstream 1072: ") + kLowMemoryMessage);
    EXPECT_TRUE(Insert(s.get(), 0, "abc"));
}

// Fills appends from a text, in pieces of the sizes given (each cut to the room offered),
// and records what it was offered and what it wrote.
struct PieceSource {
    std::string text;
    std::vector<uint64_t> sizes; // wanted sizes, in turn; the last one repeats
    uint64_t done = 0;
    size_t next = 0;
    std::vector<uint64_t> offered{}, wrote{};

    static uint64_t Fill(void* context, char* room, uint64_t size) {
        auto* p = static_cast<PieceSource*>(context);
        p->offered.push_back(size);
        uint64_t want = p->sizes[std::min(p->next++, p->sizes.size() - 1)];
        uint64_t n = std::min({want, size, uint64_t(p->text.size() - p->done)});
        std::memcpy(room, p->text.data() + p->done, n);
        p->done += n;
        if (n) p->wrote.push_back(n);
        return n;
    }
};

std::vector<uint64_t> BlockFronts(XSTREAM* s) {
    std::vector<uint64_t> fronts;
    SUMTREE* t = s->GetBlocks();
    for (uint64_t i = 0; i < t->GetCount(); ++i)
        fronts.push_back(t->GetElementData(i));
    return fronts;
}

TEST(XStreamLineFeeds, CountersStayTrueWhenLongRunsCrossTheGap) {
    // One block; edits far apart move long runs of bytes across the gap, over many pieces.
    std::mt19937_64 rng(5);
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    std::string model = RandomText(rng, B - 4000);
    for (size_t i = 0; i < 3000; ++i) // a dense stretch: pieces with many line feeds
        model[10000 + i] = '\n';
    ASSERT_TRUE(Insert(s.get(), 0, model));
    const uint64_t moves[] = {0, B - 5000, 31, 20000, 20001, 7000, 16384, 1, 26000, 12345};
    for (uint64_t at : moves) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(Insert(s.get(), at, "\n"));
        model.insert(at, "\n");
        ASSERT_TRUE(s->Delete(at + 1, 1));
        model.erase(at + 1, 1);
        ASSERT_EQ(s->GetBlocks()->GetCount(), 1u);
        uint64_t n = 0;
        for (uint64_t i = 0; i < model.size(); ++i) {
            if (model[i] != '\n') continue;
            ASSERT_EQ(lf->GetLineFeedOffset(n), i) << n;
            ++n;
        }
        ASSERT_EQ(lf->GetLineFeedCount(), n);
        for (uint64_t off = 0; off < model.size(); off += 97) {
            uint64_t end = 0;
            ASSERT_EQ(lf->GetLineOfOffset(off, &end),
                      uint64_t(std::count(model.begin(), model.begin() + off, '\n')));
        }
    }
}

TEST(XStreamBulk, AppendInPlaceLaysOutBlocksAsInsertsAtTheEnd) {
    std::mt19937_64 rng(7);
    struct Case {
        const char* what;
        uint64_t prefix; // bytes inserted first
        uint64_t editAt; // then one byte inserted here (moves a gap), if below prefix
        uint64_t chunk;  // the most AppendInPlace offers at a time
        std::vector<uint64_t> sizes;
        uint64_t total; // bytes appended
    } cases[] = {
        {"file read in 16 KB pieces", 0, ~0ull, 16384, {16384}, 5 * 16384 + 100},
        {"uneven pieces into an empty stream", 0, ~0ull, 16384, {100, 16000, 7, 9000}, 90000},
        {"whole blocks", 0, ~0ull, B, {B}, 3 * B},
        {"after a partly filled block", 1000, ~0ull, 16384, {16384}, 70000},
        {"after a block whose gap lies inside", 40000, 39000, 16384, {5000}, 60000},
        {"after a full block", B, ~0ull, 16384, {16384}, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string prefix = RandomText(rng, c.prefix);
        PieceSource source{RandomText(rng, c.total), c.sizes};
        auto a = NewStream(true);
        auto b = NewStream(true);
        Ref<STREAMLINEFEEDINDEX> lfa = LineFeedIndex(a.get());
        Ref<STREAMLINEFEEDINDEX> lfb = LineFeedIndex(b.get());
        RecordingMonitor ma, mb;
        std::string model = prefix;
        for (XSTREAM* s : {a.get(), b.get()}) {
            ASSERT_TRUE(Insert(s, 0, prefix));
            if (c.editAt < c.prefix) {
                ASSERT_TRUE(Insert(s, c.editAt, "\n"));
            }
        }
        if (c.editAt < c.prefix) model.insert(c.editAt, "\n");
        lfa->SetMonitor(&ma);
        lfb->SetMonitor(&mb);

        ASSERT_TRUE(a->AppendInPlace(c.chunk, PieceSource::Fill, &source));
        EXPECT_EQ(source.done, c.total);
        // Every piece was offered room within one block and within the chunk.
        uint64_t length = model.size();
        for (size_t i = 0; i < source.wrote.size(); ++i) {
            EXPECT_LE(source.offered[i], c.chunk);
            EXPECT_LE(length % B + source.offered[i], B);
            length += source.wrote[i];
        }
        // The same pieces inserted at the end one by one make the same blocks and notices.
        uint64_t at = 0;
        for (uint64_t n : source.wrote) {
            ASSERT_TRUE(b->Insert(b->GetLength(), source.text.data() + at, n));
            at += n;
        }
        model += source.text;
        EXPECT_EQ(Contents(a.get()), model);
        EXPECT_EQ(BlockSizes(a.get()), BlockSizes(b.get()));
        EXPECT_EQ(BlockFronts(a.get()), BlockFronts(b.get()));
        EXPECT_EQ(ma.log, mb.log);
        EXPECT_EQ(a->GetLastEdited(), b->GetLastEdited());
        ExpectBlocksConsistent(a.get(), model);
        // Line questions see the appended line feeds.
        EXPECT_EQ(lfa->GetLineFeedCount(), uint64_t(std::count(model.begin(), model.end(), '\n')));
        lfa->SetMonitor(nullptr);
        lfb->SetMonitor(nullptr);
    }
}

TEST(XStreamBulk, AppendInPlaceWithoutMemoryReportsAndAppendsNothing) {
    ASSERT_EQ(BlockStoreRegionCount(), 0u);
    auto s = NewStream(true);
    RecordingReporter r;
    BoundReporter bind(&r);
    PieceSource source{"abc", {3}};
    PieceSource empty{"", {1}};
    SetBlockStoreAllocationLimit(1);
    // Nothing to append needs no block, so the shortage goes unreported.
    EXPECT_TRUE(s->AppendInPlace(16384, PieceSource::Fill, &empty));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_FALSE(s->AppendInPlace(16384, PieceSource::Fill, &source));
    SetBlockStoreAllocationLimit(0);
    EXPECT_EQ(s->GetLength(), 0u);
    EXPECT_EQ(source.wrote, (std::vector<uint64_t>{3})); // read, but could not be kept
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], std::string("editor\\xstream 1072: ") + kLowMemoryMessage);
    // Everything is given back: no region stays live for the spare block.
    source.done = 0;
    EXPECT_TRUE(s->AppendInPlace(16384, PieceSource::Fill, &source));
    EXPECT_EQ(Contents(s.get()), "abc");
    s.reset();
    EXPECT_EQ(BlockStoreRegionCount(), 0u);
}

// A block filled outside the stream joins it whole: the bytes, their line feeds and the notice
// are those of an Insert at the end, and an unfilled block of the store comes back for it.
TEST(XStreamBulk, AppendBlockTakesAFilledBlockAndGivesAnotherBack) {
    std::mt19937_64 rng(5);
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    RecordingMonitor m;
    lf->SetMonitor(&m);
    std::string model = "head\nline";
    ASSERT_TRUE(Insert(s.get(), 0, model));
    m.log.clear();
    using N = RecordingMonitor::Notice;
    std::vector<N> want;
    // The last two blocks come with their line feeds counted elsewhere and junk in their
    // notes: the stream counts them itself.
    const uint64_t sizes[] = {B, uint64_t(1), B - 1, B, B - 7, uint64_t(300)};
    for (size_t c = 0; c < std::size(sizes); ++c) {
        const uint64_t n = sizes[c];
        SCOPED_TRACE(n);
        std::string bytes = RandomText(rng, n);
        uint64_t handle = AllocateBlock();
        ASSERT_NE(handle, 0u);
        std::memcpy(MapBlock(handle), bytes.data(), n);
        UnmapBlock(handle);
        const uint64_t given = handle;
        const uint64_t feeds = uint64_t(std::count(bytes.begin(), bytes.end(), '\n'));
        if (c < 4)
            ASSERT_EQ(CountBlockLineFeeds(handle, n), feeds);
        else
            std::memset(BlockNotes(handle), 0x5a, kBlockNoteBytes);
        want.push_back(
            {'I', model.size(), n, uint64_t(std::count(model.begin(), model.end(), '\n')), feeds});
        ASSERT_TRUE(s->AppendBlock(&handle, n, feeds));
        EXPECT_NE(handle, 0u);
        EXPECT_NE(handle, given);
        SUMTREE* t = s->GetBlocks();
        EXPECT_EQ(t->GetElement(t->GetCount() - 1), given);
        FreeBlock(handle);
        model += bytes;
        EXPECT_EQ(Contents(s.get()), model);
        ExpectBlocksConsistent(s.get(), model);
    }
    EXPECT_EQ(m.log, want);
    EXPECT_EQ(lf->GetLineFeedCount(), uint64_t(std::count(model.begin(), model.end(), '\n')));
    // A size out of range leaves the block with the caller and the stream as it was.
    uint64_t handle = AllocateBlock();
    ASSERT_NE(handle, 0u);
    for (uint64_t n : {uint64_t(0), B + 1}) {
        const uint64_t before = handle;
        EXPECT_FALSE(s->AppendBlock(&handle, n, 0));
        EXPECT_EQ(handle, before);
    }
    FreeBlock(handle);
    EXPECT_EQ(Contents(s.get()), model);
    lf->SetMonitor(nullptr);
}

TEST(XStreamBulk, AppendBlockWithoutTreeMemoryReportsAndKeepsTheBlockWithTheCaller) {
    ASSERT_EQ(BlockStoreRegionCount(), 0u);
    auto s = NewStream(true);
    RecordingReporter r;
    BoundReporter bind(&r);
    uint64_t handle = AllocateBlock();
    ASSERT_NE(handle, 0u);
    std::memcpy(MapBlock(handle), "a\nb", 3);
    // No region can be made and the free blocks of the live ones are taken: the tree cannot
    // make a block for the new element.
    SetBlockStoreAllocationLimit(1);
    std::vector<uint64_t> rest;
    while (uint64_t h = AllocateBlock())
        rest.push_back(h);
    const uint64_t before = handle;
    bool appended = s->AppendBlock(&handle, 3, 1);
    SetBlockStoreAllocationLimit(0);
    for (uint64_t h : rest)
        FreeBlock(h);
    EXPECT_FALSE(appended);
    EXPECT_EQ(handle, before);
    EXPECT_EQ(s->GetLength(), 0u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], std::string("editor\\xstream 1072: ") + kLowMemoryMessage);
    FreeBlock(handle);
    s.reset();
    EXPECT_EQ(BlockStoreRegionCount(), 0u);
}

TEST(XStreamBulk, MapPiecesCoverTheBytesInOrder) {
    std::mt19937_64 rng(11);
    auto s = NewStream(true);
    std::string model = RandomText(rng, 5 * B + 123);
    ASSERT_TRUE(Insert(s.get(), 0, model));
    // Gaps inside blocks: edits in several places.
    for (uint64_t at : {uint64_t(10), B + 5000, 3 * B - 1, 4 * B + 77}) {
        ASSERT_TRUE(Insert(s.get(), at, "xyz"));
        model.insert(at, "xyz");
        ASSERT_TRUE(s->Delete(at + 1000, 10));
        model.erase(at + 1000, 10);
    }
    StreamPiece pieces[8];
    for (int q = 0; q < 200; ++q) {
        uint64_t position = rng() % (model.size() + 1);
        uint64_t n = rng() % (model.size() - position + 2);
        size_t maxPieces = 1 + rng() % 8;
        std::string got;
        // Asking again from where the pieces ended yields the rest.
        for (uint64_t at = position; at < std::min<uint64_t>(position + n, model.size());) {
            size_t count = s->MapPieces(at, position + n - at, pieces, maxPieces);
            ASSERT_GT(count, 0u);
            ASSERT_LE(count, maxPieces);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_GT(pieces[i].length, 0u);
                got.append(pieces[i].data, pieces[i].length);
                at += pieces[i].length;
            }
        }
        ASSERT_EQ(got, model.substr(position, n)) << position << " " << n;
    }
    EXPECT_EQ(s->MapPieces(model.size(), 10, pieces, 8), 0u);
    EXPECT_EQ(s->MapPieces(0, 10, pieces, 0), 0u);
}

TEST(XStreamFailure, PositionsBeyondTheEndAreRefused) {
    const uint64_t kAll = ~uint64_t(0);
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    std::mt19937_64 rng(13);
    const std::string text = RandomText(rng, B + 100);
    ASSERT_TRUE(Insert(s.get(), 0, text));
    const uint64_t len = text.size();
    struct Edit {
        bool insert;
        uint64_t position, n;
    };
    for (const Edit& e :
         {Edit{true, len + 1, 1}, Edit{true, kAll, 1}, Edit{false, len, 1}, Edit{false, 0, len + 1},
          Edit{false, 1, kAll}, Edit{false, kAll, kAll}, Edit{false, kAll, 1}}) {
        if (e.insert) {
            EXPECT_FALSE(s->Insert(e.position, "x", e.n)) << e.position;
        } else {
            EXPECT_FALSE(s->Delete(e.position, e.n)) << e.position << " " << e.n;
        }
        ASSERT_EQ(Contents(s.get()), text) << e.position << " " << e.n;
    }
    // Reads stop at the end; zero-length edits succeed anywhere within the stream.
    std::string tail(8, '#');
    s->Read(len - 3, tail.data(), 8);
    EXPECT_EQ(tail, text.substr(len - 3) + "#####");
    s->Read(kAll, tail.data(), kAll);
    EXPECT_EQ(tail, text.substr(len - 3) + "#####");
    EXPECT_TRUE(s->Insert(len, "x", 0));
    EXPECT_TRUE(s->Delete(len, 0));
    uint64_t total = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(lf->GetLineFeedOffset(kAll), len);
    uint64_t end = 0;
    EXPECT_EQ(lf->GetLineOfOffset(kAll, &end), total);
    EXPECT_EQ(end, len);
    ExpectBlocksConsistent(s.get(), text);
}

TEST(XStreamRandom, MatchesAPlainStringThroughManyEdits) {
    std::mt19937_64 rng(20261218);
    auto s = NewStream(true);
    Ref<STREAMLINEFEEDINDEX> lf = LineFeedIndex(s.get());
    RecordingMonitor m;
    lf->SetMonitor(&m);
    std::string model;
    auto size = [&]() -> uint64_t {
        switch (rng() % 8) {
        case 0:
            return 1 + rng() % (3 * B); // several blocks
        case 1:
        case 2:
            return 1 + rng() % 2000;
        default:
            return 1 + rng() % 20;
        }
    };
    for (int step = 0; step < 3000; ++step) {
        bool insert = model.size() < 20000 || (model.size() < 150000 && rng() % 2);
        // Runs of edits near one place, as typing does, then a jump.
        uint64_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
        if (insert) {
            std::string data = RandomText(rng, size());
            uint64_t firstLine = std::count(model.begin(), model.begin() + pos, '\n');
            ASSERT_TRUE(s->Insert(pos, data.data(), data.size()));
            model.insert(pos, data);
            ASSERT_EQ(m.log.back(), (RecordingMonitor::Notice{
                                        'I', pos, data.size(), firstLine,
                                        uint64_t(std::count(data.begin(), data.end(), '\n'))}));
        } else {
            if (pos == model.size()) --pos;
            uint64_t n = std::min<uint64_t>(size(), model.size() - pos);
            uint64_t firstLine = std::count(model.begin(), model.begin() + pos, '\n');
            uint64_t lines = std::count(model.begin() + pos, model.begin() + pos + n, '\n');
            ASSERT_TRUE(s->Delete(pos, n));
            model.erase(pos, n);
            ASSERT_EQ(m.log.back(), (RecordingMonitor::Notice{'D', pos, n, firstLine, lines}));
        }
        ASSERT_EQ(s->GetLength(), model.size()) << step;
        ASSERT_EQ(Contents(s.get()), model) << step;
        std::vector<uint64_t> feeds;
        for (const char* p = model.data();
             (p = static_cast<const char*>(std::memchr(p, '\n', model.data() + model.size() - p)));
             ++p)
            feeds.push_back(uint64_t(p - model.data()));
        ASSERT_EQ(lf->GetLineFeedCount(), feeds.size()) << step;
        for (int q = 0; q < 8; ++q) {
            uint64_t n = rng() % (feeds.size() + 2);
            ASSERT_EQ(lf->GetLineFeedOffset(n), n < feeds.size() ? feeds[n] : model.size()) << step;
            uint64_t off = rng() % (model.size() + 2);
            uint64_t end = 0;
            uint64_t line = lf->GetLineOfOffset(off, &end);
            auto it = std::lower_bound(feeds.begin(), feeds.end(), off);
            ASSERT_EQ(line, uint64_t(it - feeds.begin())) << step << " " << off;
            ASSERT_EQ(end,
                      off >= model.size() ? model.size() : (it == feeds.end() ? model.size() : *it))
                << step << " " << off;
        }
        if (step % 10 == 0) ExpectBlocksConsistent(s.get(), model);
        if (::testing::Test::HasFatalFailure()) return;
        // A small edit right after a large one exercises the gap moves of one block.
        if (step % 3 == 0 && !model.empty()) {
            uint64_t near = std::min<uint64_t>(pos + rng() % 50, model.size());
            ASSERT_TRUE(s->Insert(near, "q\n", 2));
            model.insert(near, "q\n");
        }
    }
    ExpectBlocksConsistent(s.get(), model);
    lf->SetMonitor(nullptr);
}

} // namespace
} // namespace varn
