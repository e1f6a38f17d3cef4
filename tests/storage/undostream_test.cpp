// Tests of the undo stream: the exact bytes of every record type, short and long step records,
// step replacement and joining, undo and redo with their cursor answers, the failed state,
// failures and cancels between chunks, and a seeded random run of edits, undos and redos
// checked against a history of plain strings.
#include "storage/undostream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/blockstore.h"
#include "base/ref.h"
#include "storage/xstream.h"
#include "support/streams.h"

namespace varn {
namespace {

using varn_test::BoundReporter;
using varn_test::Contents;
using varn_test::RandomText;
using varn_test::RecordingReporter;

// A stream over a std::string that can be told to refuse an insertion.
class StringStream final : public STREAM {
  public:
    void Retain() override { ++refs; }
    void Release() override {
        if (--refs == 0) delete this;
    }
    void Clear() override { text.clear(); }
    void* GetInterface(const char*) override { return nullptr; }
    uint64_t GetLength() override { return text.size(); }
    void Read(uint64_t position, void* buffer, uint64_t n) override {
        text.copy(static_cast<char*>(buffer), n, position);
    }
    bool Insert(uint64_t position, const void* data, uint64_t n) override {
        if (failInsertsAfter == 0) return false;
        if (failInsertsAfter > 0) --failInsertsAfter;
        text.insert(position, static_cast<const char*>(data), n);
        return true;
    }
    bool Delete(uint64_t position, uint64_t n) override {
        text.erase(position, n);
        return true;
    }

    uint32_t refs = 1;
    std::string text;
    int failInsertsAfter = -1; // insertions still allowed; -1 for no limit
};

// An undo stream over a block stream that only the undo stream holds.
Ref<_UNDOSTREAM> NewUndoStream() {
    Ref<XSTREAM> below = Adopt(CreateBlockStream());
    return Adopt(CreateUndoStream(below.get()));
}

// An undo stream over a string stream, recording on.
struct Fixture {
    Fixture() {
        below = new StringStream();
        undo = Adopt(CreateUndoStream(below));
        below->Release(); // the undo stream holds it now
        undo->ResumeRecording();
    }
    std::string UndoBytes() const { return Contents(undo->UndoLog().stream); }
    std::string RedoBytes() const { return Contents(undo->RedoLog().stream); }
    bool Insert(uint64_t p, const std::string& s) { return undo->Insert(p, s.data(), s.size()); }

    StringStream* below;
    Ref<_UNDOSTREAM> undo;
};

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(uint8_t(b));
    return s;
}

TEST(UndoRecords, SingleByteEditsUseTheShortRecords) {
    Fixture f;
    ASSERT_TRUE(f.Insert(0, "hello"));
    std::string log = f.UndoBytes();
    ASSERT_TRUE(f.Insert(5, "x"));
    EXPECT_EQ(f.UndoBytes(), log + Bytes({5, 0, 0, 3}));
    ASSERT_TRUE(f.undo->Delete(5, 1));
    EXPECT_EQ(f.UndoBytes(), log + Bytes({5, 0, 0, 3}) + "x" + Bytes({5, 0, 0, 5}));
    EXPECT_EQ(f.below->text, "hello");
}

TEST(UndoRecords, ChunkRecordsCarryPositionAndLength) {
    Fixture f;
    ASSERT_TRUE(f.Insert(0, "abc"));
    EXPECT_EQ(f.UndoBytes(), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4}));
    ASSERT_TRUE(f.undo->Delete(1, 2));
    EXPECT_EQ(f.UndoBytes(), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4}) + "bc" +
                                 Bytes({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 6}));
    // A single byte beyond 24-bit positions takes the chunk forms.
    f.undo->ClearHistory();
    f.below->text.assign(0x1000000, 'a');
    ASSERT_TRUE(f.Insert(0x1000000, "z"));
    EXPECT_EQ(f.UndoBytes(), Bytes({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4}));
    ASSERT_TRUE(f.undo->Delete(0x1000000, 1));
    EXPECT_EQ(f.UndoBytes().substr(11), "z" + Bytes({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6}));
}

TEST(UndoRecords, LargeDeletionIsLoggedFromTheEndBackwards) {
    Fixture f;
    std::mt19937_64 rng(9);
    std::string text = RandomText(rng, 65010 + 5);
    f.undo->SuspendRecording();
    ASSERT_TRUE(f.Insert(0, text));
    f.undo->ResumeRecording();
    ASSERT_TRUE(f.undo->Delete(0, 65010));
    std::string log = f.UndoBytes();
    ASSERT_EQ(log.size(), 65000u + 11 + 10 + 11);
    EXPECT_EQ(log.substr(0, 65000), text.substr(10, 65000));
    EXPECT_EQ(log.substr(65000, 11), Bytes({10, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0xfd, 6}));
    EXPECT_EQ(log.substr(65011, 10), text.substr(0, 10));
    EXPECT_EQ(log.substr(65021, 11), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 6}));

    // Undoing re-inserts the 10 bytes at 0 first, then the 65000 bytes at 10; each insertion
    // is recorded into the redo log in that order.
    uint8_t changed = 0;
    f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.below->text, text);
    EXPECT_EQ(f.RedoBytes(), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 4}) +
                                 Bytes({10, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0xfd, 4}));
}

TEST(UndoSteps, ShortAndLongStepRecords) {
    struct Case {
        uint64_t line, column, anchorLine, anchorColumn;
        uint32_t kind;
        std::string bytes;
    };
    const Case cases[] = {
        {3, 10, 3, 4, 0, Bytes({3, 0, 10, 0, 0xfa, 8, 0, 1})},
        {3, 4, 3, 131, 1, Bytes({3, 0, 4, 0, 127, 8, 1, 1})},
        {65536, 10, 65536, 4, 2,
         Bytes({0, 0, 1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                0, 0, 0, 4, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2})},
        // Anchor on another line, or a column difference beyond a signed byte: long form.
        {3, 4, 5, 4, 4, ""},
        {3, 4, 3, 132, 4, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.undo->MarkStep(c.kind, c.line, c.column, c.anchorLine, c.anchorColumn);
        std::string log = f.UndoBytes();
        if (!c.bytes.empty()) {
            EXPECT_EQ(log, c.bytes) << c.line;
        } else {
            EXPECT_EQ(log.size(), kUndoLongStepSize);
            EXPECT_EQ(log.back(), 2);
        }
        EXPECT_EQ(f.undo->UndoLog().mark, log.size());
        // Reading it back (Undo with nothing to undo answers the record) gives the numbers.
        uint32_t kind = 99;
        uint64_t l = 0, col = 0, al = 0, ac = 0;
        uint8_t changed = 1;
        EXPECT_TRUE(f.undo->Undo(nullptr, &changed, &kind, &l, &col, &al, &ac));
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(l, c.line);
        EXPECT_EQ(col, c.column);
        EXPECT_EQ(al, c.anchorLine);
        EXPECT_EQ(ac, c.anchorColumn);
    }
}

TEST(UndoSteps, StepLengthDecidesTheFormAndRestoresTheMark) {
    Fixture f;
    f.undo->MarkStep(0, 1, 1, 1, 1);
    ASSERT_TRUE(f.Insert(0, std::string(240, 'a'))); // 11 bytes of log
    f.undo->MarkStep(0, 2, 2, 2, 2);                 // short: 8 + 11 + 8 - 8 = 19
    EXPECT_EQ(f.UndoBytes().size(), 8u + 11 + 8);
    EXPECT_EQ(uint8_t(f.UndoBytes()[8 + 11 + 5]), 19);
    ASSERT_TRUE(f.undo->Delete(0, 240)); // 240 + 11 bytes of log
    f.undo->MarkStep(0, 3, 3, 3, 3);     // step length 259: long form
    std::string log = f.UndoBytes();
    EXPECT_EQ(log.size(), 27u + 251 + 42);
    EXPECT_EQ(log.back(), 2);
    EXPECT_EQ(f.undo->UndoLog().mark, log.size());
    // JoinStep removes the long record and restores the mark of the short one.
    EXPECT_TRUE(f.undo->JoinStep());
    EXPECT_EQ(f.undo->UndoLog().mark, 27u);
    EXPECT_FALSE(f.undo->JoinStep());
    EXPECT_EQ(f.UndoBytes().size(), 27u + 251);
}

TEST(UndoSteps, MarkStepReplacesAStepThatEndsTheLog) {
    Fixture f;
    f.undo->MarkStep(0, 1, 2, 1, 2);
    f.undo->MarkStep(1, 7, 8, 7, 9);
    EXPECT_EQ(f.UndoBytes(), Bytes({7, 0, 8, 0, 1, 8, 1, 1}));
    EXPECT_EQ(f.undo->UndoLog().mark, 8u);
    // JoinStep drops it; the log is empty again.
    EXPECT_TRUE(f.undo->JoinStep());
    EXPECT_EQ(f.UndoBytes(), "");
    EXPECT_EQ(f.undo->UndoLog().mark, 0u);
}

TEST(UndoFlow, UndoAndRedoRestoreTextAndCursors) {
    Fixture f;
    f.undo->MarkStep(1, 0, 0, 0, 0); // before the command that types
    ASSERT_TRUE(f.Insert(0, "abc"));
    EXPECT_TRUE(f.undo->IsModified());
    f.undo->MarkStep(2, 0, 3, 0, 3); // the Undo command's own record

    uint8_t changed = 0;
    uint32_t kind = 0;
    uint64_t line = 9, column = 9, al = 9, ac = 9;
    EXPECT_TRUE(f.undo->Undo(nullptr, &changed, &kind, &line, &column, &al, &ac));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.below->text, "");
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(column, 0u);
    EXPECT_FALSE(f.undo->IsModified());

    f.undo->MarkStep(3, 0, 0, 0, 0); // the Redo command's own record
    EXPECT_TRUE(f.undo->Redo(nullptr, &changed, &kind, &line, &column, &al, &ac));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.below->text, "abc");
    EXPECT_EQ(kind, 2u); // the cursor state when Undo was issued
    EXPECT_EQ(column, 3u);
    EXPECT_TRUE(f.undo->IsModified());

    // Nothing left to redo.
    f.undo->MarkStep(4, 0, 3, 0, 3);
    EXPECT_FALSE(f.undo->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(f.below->text, "abc");
}

TEST(UndoFlow, OnlyAChangeAfterTheFirstStepRecordCountsAsModified) {
    struct Case {
        uint64_t line; // 70000 takes the long step record
        bool change;
        bool modified;
    };
    for (const Case& c : {Case{1, false, false}, Case{70000, false, false}, Case{1, true, true},
                          Case{70000, true, true}}) {
        Fixture f;
        EXPECT_FALSE(f.undo->IsModified());
        f.undo->MarkStep(0, c.line, 0, c.line, 0);
        if (c.change) {
            ASSERT_TRUE(f.Insert(0, "x"));
        }
        f.undo->MarkStep(0, c.line, 1, c.line, 1); // the next command's record
        EXPECT_EQ(f.undo->IsModified(), c.modified) << c.line << " " << c.change;
    }
}

TEST(UndoFlow, UndosWithNothingLeftKeepRedoOneStepAway) {
    Fixture f;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, "abc"));
    f.undo->MarkStep(1, 0, 3, 0, 3);
    uint8_t changed = 0;
    ASSERT_TRUE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(changed, 1);
    // Two more Undo commands find nothing; only the first of their records joins the redo log.
    for (uint32_t kind : {2u, 3u}) {
        f.undo->MarkStep(kind, 0, 0, 0, 0);
        f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(changed, 0);
    }
    // The step record, the saved "abc" with its record, and the record of kind 2.
    ASSERT_EQ(f.RedoBytes().size(), 8u + 3 + 11 + 8);
    EXPECT_EQ(f.RedoBytes()[8 + 3 + 11 + 6], 2);
    f.undo->MarkStep(4, 0, 0, 0, 0);
    uint32_t kind = 0;
    uint64_t column = 0;
    EXPECT_TRUE(f.undo->Redo(nullptr, &changed, &kind, nullptr, &column, nullptr, nullptr));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.below->text, "abc");
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(column, 3u);
}

TEST(UndoFlow, NewChangeAfterUndoForgetsRedo) {
    Fixture f;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, "abc"));
    f.undo->MarkStep(0, 0, 3, 0, 3);
    uint8_t changed = 0;
    f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(changed, 1);
    EXPECT_NE(f.RedoBytes(), "");
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, "z"));
    EXPECT_EQ(f.RedoBytes(), "");
    f.undo->MarkStep(0, 0, 1, 0, 1);
    f.undo->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(f.below->text, "z");
}

// The saved state's mark follows undo and redo across the save.
struct SaveFixture : Fixture {
    // A command: its step record (cursor at column), then the change.
    void Command(uint64_t column, const std::string& typed) {
        undo->MarkStep(0, 0, column, 0, column);
        ASSERT_TRUE(Insert(below->text.size(), typed));
    }
    bool Undo() {
        uint8_t changed = 0;
        undo->MarkStep(0, 0, 0, 0, 0);
        undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        return changed != 0;
    }
    bool Redo() {
        uint8_t changed = 0;
        undo->MarkStep(0, 0, 0, 0, 0);
        undo->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        return changed != 0;
    }
};

TEST(UndoSaved, UndoPastTheSaveAndRedoBack) {
    SaveFixture f;
    f.Command(0, "a");
    f.Command(1, "bc");
    f.undo->MarkStep(0, 0, 3, 0, 3); // the save command's own record
    f.undo->MarkSaved();
    EXPECT_FALSE(f.undo->IsModified());
    // Moving about writes step records only: still the saved text.
    f.undo->MarkStep(0, 70000, 3, 70000, 3); // long form, replacing the short one
    EXPECT_FALSE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.below->text, "a");
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.below->text, "");
    EXPECT_TRUE(f.undo->IsModified()); // the empty start is not what was saved
    ASSERT_TRUE(f.Redo());
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_EQ(f.below->text, "abc");
    EXPECT_FALSE(f.undo->IsModified());
    // And across again, both ways.
    ASSERT_TRUE(f.Undo());
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_FALSE(f.undo->IsModified());
    EXPECT_FALSE(f.Redo());
    EXPECT_FALSE(f.undo->IsModified());
}

TEST(UndoSaved, EditsAfterTheSaveUndoBackToIt) {
    SaveFixture f;
    f.Command(0, "a");
    f.undo->MarkSaved(); // with no step record after the change yet
    f.Command(1, "b");
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.below->text, "a");
    EXPECT_FALSE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    EXPECT_FALSE(f.undo->IsModified());
}

TEST(UndoSaved, AStepThatSpansTheSaveCrossesItWhole) {
    SaveFixture f;
    f.Command(0, "a");
    f.undo->MarkSaved();
    ASSERT_TRUE(f.Insert(1, "b")); // the same command goes on after the save
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.below->text, "");
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_EQ(f.below->text, "ab");
    EXPECT_TRUE(f.undo->IsModified());
    // A cancel that stops the undo between the two records lands on the saved text.
    RecordingReporter r;
    r.cancelAfter = 1; // at the progress report before the first record
    BoundReporter bind(&r);
    uint8_t changed = 0;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    EXPECT_FALSE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(f.below->text, "a");
    EXPECT_FALSE(f.undo->IsModified());
}

TEST(UndoSaved, ANewEditBehindTheSaveLosesItUntilTheNextSave) {
    SaveFixture f;
    f.Command(0, "a");
    f.Command(1, "b");
    f.undo->MarkSaved();
    ASSERT_TRUE(f.Undo());
    EXPECT_TRUE(f.undo->IsModified());
    f.Command(1, "b"); // the same text again, but not by way of the history
    EXPECT_EQ(f.below->text, "ab");
    EXPECT_TRUE(f.undo->IsModified());
    EXPECT_FALSE(f.Redo());
    ASSERT_TRUE(f.Undo());
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_TRUE(f.undo->IsModified());
    ASSERT_TRUE(f.Undo());
    ASSERT_TRUE(f.Undo());
    EXPECT_EQ(f.below->text, "");
    EXPECT_TRUE(f.undo->IsModified());
    f.undo->MarkSaved();
    EXPECT_FALSE(f.undo->IsModified());
    ASSERT_TRUE(f.Redo());
    EXPECT_TRUE(f.undo->IsModified());
    // ClearHistory makes the text as it is the saved one.
    f.undo->ClearHistory();
    EXPECT_FALSE(f.undo->IsModified());
    EXPECT_FALSE(f.Undo());
}

TEST(UndoFlow, RecordingOffLeavesTheLogsAlone) {
    Fixture f;
    f.undo->SuspendRecording();
    EXPECT_FALSE(f.undo->IsRecording());
    ASSERT_TRUE(f.Insert(0, "abc"));
    ASSERT_TRUE(f.undo->Delete(1, 1));
    EXPECT_EQ(f.UndoBytes(), "");
    EXPECT_EQ(f.RedoBytes(), "");
    uint8_t changed = 1;
    f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(f.below->text, "ac");
    EXPECT_FALSE(f.undo->IsModified());
}

TEST(UndoFlow, ClearEmptiesTextAndHistory) {
    Fixture f;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, "abc"));
    f.undo->Clear();
    EXPECT_EQ(f.below->text, "");
    EXPECT_EQ(f.UndoBytes(), "");
    EXPECT_EQ(f.undo->UndoLog().mark, 0u);
    EXPECT_FALSE(f.undo->IsModified());
}

TEST(UndoFlow, PassesQuestionsToTheStreamBelow) {
    Ref<XSTREAM> x = Adopt(CreateBlockStream());
    Ref<_UNDOSTREAM> u = Adopt(CreateUndoStream(x.get()));
    Ref<STREAMLINEFEEDINDEX> lf =
        Adopt(static_cast<STREAMLINEFEEDINDEX*>(u->GetInterface("STREAMLINEFEEDINDEX")));
    ASSERT_NE(lf, nullptr);
    u->ResumeRecording();
    ASSERT_TRUE(u->Insert(0, "a\nb", 3));
    EXPECT_EQ(lf->GetLineFeedCount(), 1u);
    EXPECT_EQ(u->GetLength(), 3u);
    EXPECT_EQ(u->ReadByte(2), 'b');
}

TEST(UndoFailure, FailedChangeBelowCutsItsRecord) {
    Fixture f;
    std::mt19937_64 rng(4);
    std::string data = RandomText(rng, 140000);
    f.below->failInsertsAfter = 1; // the second chunk is refused
    EXPECT_FALSE(f.Insert(0, data));
    EXPECT_EQ(f.below->text, data.substr(0, 65000));
    EXPECT_EQ(f.UndoBytes(), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0xfd, 4}));
    f.below->failInsertsAfter = 0;
    EXPECT_FALSE(f.Insert(0, "x"));
    EXPECT_EQ(f.UndoBytes().size(), 11u);
}

TEST(UndoFailure, CancelStopsBetweenChunksAndWhatWasDoneStays) {
    Fixture f;
    std::mt19937_64 rng(6);
    std::string data = RandomText(rng, 140000);
    RecordingReporter r;
    r.cancelAfter = 1;
    BoundReporter bind(&r);
    f.undo->MarkStep(0, 0, 0, 0, 0);
    EXPECT_FALSE(f.Insert(0, data));
    EXPECT_EQ(f.below->text, data.substr(0, 65000));
    EXPECT_EQ(r.ends, 1);
    // What was done is recorded and can be undone.
    r.ResetCancel();
    r.cancelAfter = 0;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    uint8_t changed = 0;
    EXPECT_TRUE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(f.below->text, "");
}

TEST(UndoFailure, ReversingDeletionRefusedByCancelKeepsItsRecord) {
    Fixture f;
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, "hello"));
    f.undo->MarkStep(0, 0, 5, 0, 5);
    ASSERT_TRUE(f.Insert(2, "abc"));
    f.undo->MarkStep(0, 0, 5, 0, 5); // the Undo command's own record
    RecordingReporter r;
    r.cancelAfter = 1; // the user cancels while the replay reports progress
    BoundReporter bind(&r);
    uint8_t changed = 1;
    EXPECT_FALSE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(f.below->text, "heabcllo");
    // The insertion that was not taken back is still undoable, and so is the one before it.
    r.ResetCancel();
    r.cancelAfter = 0;
    f.undo->MarkStep(0, 0, 5, 0, 5);
    EXPECT_TRUE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.below->text, "hello");
    f.undo->MarkStep(0, 0, 2, 0, 2);
    EXPECT_TRUE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.below->text, "");
}

// A stream whose first insertion runs a function. Whatever runs inside a chunked insertion
// into it finds the shared chunk buffer lent out, as when that buffer cannot be had, and
// works in chunks of 300 bytes.
class HookStream final : public STREAM {
  public:
    void Retain() override {}
    void Release() override {}
    void Clear() override {}
    void* GetInterface(const char*) override { return nullptr; }
    uint64_t GetLength() override { return 0; }
    void Read(uint64_t, void*, uint64_t) override {}
    bool Insert(uint64_t, const void*, uint64_t) override {
        if (hook) std::exchange(hook, nullptr)();
        return true;
    }
    bool Delete(uint64_t, uint64_t) override { return true; }

    std::function<void()> hook;
};

TEST(UndoFailure, ReinsertionCancelledPartWayIsTakenBackWhole) {
    Fixture f;
    std::mt19937_64 rng(8);
    std::string data = RandomText(rng, 1000);
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.Insert(0, data));
    f.undo->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(f.undo->Delete(0, 1000));
    f.undo->MarkStep(0, 0, 0, 0, 0); // the Undo command's own record
    RecordingReporter r;
    BoundReporter bind(&r);
    HookStream outer;
    outer.hook = [&] {
        // Cancelled after the first 300 bytes are back: they are deleted again.
        r.cancelAfter = 3;
        uint8_t changed = 1;
        EXPECT_FALSE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(f.below->text, "");
        r.ResetCancel();
        r.cancelAfter = 0;
    };
    ASSERT_TRUE(outer.InsertRepeated(0, 'x', 1000, false));
    // A second Undo brings the 1000 bytes back exactly once, and then the insertion goes.
    f.undo->MarkStep(0, 0, 0, 0, 0);
    EXPECT_TRUE(f.undo->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.below->text, data);
    f.undo->MarkStep(0, 0, 0, 0, 0);
    EXPECT_TRUE(f.undo->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.below->text, "");
}

TEST(UndoFailure, LogThatCannotGrowRefusesTheChangeAndStepFailureSetsFailed) {
    // The text lives in a string and no block region is live, so with region allocations
    // refused a log can only use its 4000-byte region.
    ASSERT_EQ(BlockStoreRegionCount(), 0u);
    Fixture f;
    f.below->text = std::string(5000, 'a');
    f.undo->MarkStep(0, 0, 0, 0, 0);
    SetBlockStoreAllocationLimit(1);
    // Saving 5000 deleted bytes does not fit: nothing changes.
    EXPECT_FALSE(f.undo->Delete(0, 5000));
    EXPECT_EQ(f.below->text.size(), 5000u);
    EXPECT_EQ(f.UndoBytes().size(), 8u);
    // Fill the region to 3997 bytes; the next step record (long, 42 bytes) cannot be written.
    ASSERT_TRUE(f.undo->Delete(0, 3978));
    EXPECT_EQ(f.UndoBytes().size(), 3997u);
    f.undo->MarkStep(0, 1, 1, 1, 1);
    EXPECT_TRUE(f.undo->IsFailed());
    EXPECT_FALSE(f.Insert(0, "x"));
    EXPECT_FALSE(f.undo->Delete(0, 1));
    uint8_t changed = 1;
    EXPECT_FALSE(f.undo->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(f.undo->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.below->text.size(), 5000u - 3978);
    SetBlockStoreAllocationLimit(0);
    // Refused for the failed state itself, now that the log could grow again.
    EXPECT_FALSE(f.Insert(0, "x"));
    EXPECT_FALSE(f.undo->Delete(0, 1));
    EXPECT_EQ(f.below->text.size(), 5000u - 3978);
    f.undo->ClearHistory();
    EXPECT_FALSE(f.undo->IsFailed());
    EXPECT_TRUE(f.Insert(0, "x"));
}

// A history of plain strings: each undoable step keeps the text before it and the step
// record Undo answers; each redoable step the text before the Undo and the Undo's own record.
struct StepRecord {
    uint32_t kind;
    uint64_t line, column, anchorLine, anchorColumn;
    bool operator==(const StepRecord&) const = default;
};

StepRecord RandomStep(std::mt19937_64& rng) {
    StepRecord s{uint32_t(rng() % 5), rng() % 100, rng() % 300, 0, 0};
    s.anchorLine = rng() % 4 == 0 ? rng() % 100 : s.line;
    s.anchorColumn = rng() % 2 ? s.column : rng() % 400;
    if (rng() % 10 == 0) s.line = s.anchorLine = 70000 + rng() % 10;
    return s;
}

TEST(UndoRandom, EditsUndosAndRedosMatchAHistoryOfStrings) {
    std::mt19937_64 rng(424242);
    Ref<_UNDOSTREAM> u = NewUndoStream();
    u->ResumeRecording();
    std::string text;
    // Every text state gets a number of its own; the document is modified exactly when the
    // current state is not the one last saved (a state given up with the redo steps never
    // comes back, even when an edit makes the same text again).
    uint64_t state = 0, savedState = 0, states = 0;
    std::string savedText;
    struct Entry {
        std::string before;
        uint64_t beforeState;
        std::optional<StepRecord> step;
    };
    std::vector<Entry> undos, redos;
    auto mark = [&](const StepRecord& s) {
        u->MarkStep(s.kind, s.line, s.column, s.anchorLine, s.anchorColumn);
    };
    for (int command = 0; command < 1500; ++command) {
        StepRecord step = RandomStep(rng);
        mark(step);
        unsigned what = rng() % 20;
        if (what == 19) {
            u->MarkSaved();
            savedState = state;
            savedText = text;
        } else if (what < 3) {
            uint8_t changed = 0;
            StepRecord got{};
            bool ok = u->Undo(nullptr, &changed, &got.kind, &got.line, &got.column, &got.anchorLine,
                              &got.anchorColumn);
            if (undos.empty()) {
                ASSERT_EQ(changed, 0) << command;
            } else {
                ASSERT_EQ(changed, 1) << command;
                Entry e = undos.back();
                undos.pop_back();
                redos.push_back({text, state, step});
                text = e.before;
                state = e.beforeState;
                ASSERT_EQ(ok, e.step.has_value()) << command;
                if (e.step) {
                    ASSERT_EQ(got, *e.step) << command;
                }
            }
        } else if (what < 6) {
            uint8_t changed = 0;
            StepRecord got{};
            bool ok = u->Redo(nullptr, &changed, &got.kind, &got.line, &got.column, &got.anchorLine,
                              &got.anchorColumn);
            if (redos.empty()) {
                ASSERT_EQ(changed, 0) << command;
            } else {
                ASSERT_EQ(changed, 1) << command;
                ASSERT_TRUE(ok) << command;
                Entry e = redos.back();
                redos.pop_back();
                undos.push_back({text, state, step});
                text = e.before;
                state = e.beforeState;
                ASSERT_EQ(got, *e.step) << command;
            }
        } else {
            // An editing command: sometimes joined to the step before, as typing is.
            bool join = rng() % 4 == 0 && u->JoinStep();
            std::string before = text;
            const uint64_t beforeState = state;
            int edits = 1 + rng() % 3;
            bool changedAny = false;
            for (int i = 0; i < edits; ++i) {
                uint64_t n =
                    rng() % 12 == 0 ? 1 + rng() % 150000 : (rng() % 3 == 0 ? 1 : 1 + rng() % 100);
                if (text.size() < 1000 || (text.size() < 200000 && rng() % 2)) {
                    uint64_t p = rng() % (text.size() + 1);
                    std::string data = RandomText(rng, n);
                    ASSERT_TRUE(u->Insert(p, data.data(), n));
                    text.insert(p, data);
                } else {
                    uint64_t p = rng() % text.size();
                    n = std::min<uint64_t>(n, text.size() - p);
                    ASSERT_TRUE(u->Delete(p, n));
                    text.erase(p, n);
                }
                changedAny = true;
            }
            if (changedAny) {
                redos.clear();
                state = ++states;
                if (join && !undos.empty()) {
                    // Joined to the step before: its text-before stays.
                } else if (join) {
                    undos.push_back({before, beforeState, std::nullopt});
                } else {
                    undos.push_back({before, beforeState, step});
                }
            }
        }
        ASSERT_EQ(u->GetLength(), text.size()) << command;
        ASSERT_EQ(Contents(u.get()), text) << command;
        ASSERT_EQ(u->IsModified(), state != savedState) << command;
        if (!u->IsModified()) {
            ASSERT_EQ(text, savedText) << command;
        }
    }
    // Undo everything: the text goes back to empty, modified unless that was the last save.
    while (!undos.empty()) {
        mark(StepRecord{0, 0, 0, 0, 0});
        uint8_t changed = 0;
        u->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(changed, 1);
        text = undos.back().before;
        state = undos.back().beforeState;
        undos.pop_back();
        ASSERT_EQ(Contents(u.get()), text);
        ASSERT_EQ(u->IsModified(), state != savedState);
    }
    EXPECT_EQ(text, "");
}

// Commands cancelled at random points (between chunks of an edit, of a roll-back, of an undo or
// redo replay) leave text and history in step: undoing everything empties the text, and
// redoing everything brings back exactly the text before. Saves come in between, and a text
// that reads as not modified is always the saved one.
TEST(UndoRandom, CancelsAnywhereLeaveEveryChangeUndoable) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 rng(seed);
        Ref<_UNDOSTREAM> u = NewUndoStream();
        u->ResumeRecording();
        RecordingReporter r;
        BoundReporter bind(&r);
        std::string savedText;
        auto size = [&] { return rng() % 4 == 0 ? 1 + rng() % 200000 : 1 + rng() % 400; };
        for (int command = 0; command < 150; ++command) {
            r.ResetCancel();
            r.progress.clear();
            r.cancelAfter = rng() % 3 == 0 ? 1 + rng() % 6 : 0;
            u->MarkStep(0, command, 0, command, 0);
            unsigned what = rng() % 11;
            uint64_t length = u->GetLength();
            if (what == 10) {
                u->MarkSaved();
                savedText = Contents(u.get());
            } else if (what < 2) {
                u->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            } else if (what < 4) {
                u->Redo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            } else if (what < 7 || length < 1000) {
                uint64_t n = size(), p = rng() % (length + 1);
                if (rng() % 2) {
                    std::string data = RandomText(rng, n);
                    u->Insert(p, data.data(), n);
                } else {
                    u->InsertRepeated(p, 'r', n, rng() % 2 != 0);
                }
            } else {
                uint64_t p = rng() % length;
                u->Delete(p, std::min<uint64_t>(length - p, size()));
            }
            ASSERT_FALSE(u->IsFailed()) << seed << " " << command;
            // Wherever a cancel left the text, it never reads as saved when it is not.
            if (!u->IsModified()) {
                ASSERT_TRUE(Contents(u.get()) == savedText) << seed << " " << command;
            }
        }
        r.ResetCancel();
        r.cancelAfter = 0;
        u->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(u->Insert(0, "end", 3)); // forgets what is left to redo
        const std::string last = Contents(u.get());
        auto run = [&](bool undo) {
            for (uint8_t changed = 1; changed;) {
                u->MarkStep(0, 0, 0, 0, 0);
                if (undo)
                    u->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
                else
                    u->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
        };
        run(true);
        ASSERT_EQ(u->GetLength(), 0u) << seed;
        run(false);
        ASSERT_TRUE(Contents(u.get()) == last) << seed;
    }
}

} // namespace
} // namespace varn
