// Clipboard texts over the in-memory platform clipboard: the private record, texts from other
// programs, appending with Reopen, pieces with progress and cancel, and the failure paths.
#include "text/clipbrdw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ref.h"
#include "base/reporter.h"
#include "platform/clipboard.h"
#include "storage/stream.h"
#include "text/textstream.h"

namespace varn {
namespace {

// A reporter that records what it is told and can cancel after a number of progress calls.
class RecordingReporter final : public REPORTER {
  public:
    void Cancel() override { cancelled = true; }
    void ResetCancel() override { cancelled = false; }
    bool IsCancelled() override { return cancelled; }
    void ReportError(const char* subject, const char* message) override {
        // Only the subject is kept, since the failure test compares the places of errors and not
        // their wording. An error also cancels, and that lasts until ResetCancel.
        errors.push_back(subject);
        cancelled = true;
    }
    void ReportLowMemory(const char* subject) override { ReportError(subject, kLowMemoryMessage); }
    uint32_t BeginProgress(uint64_t total) override {
        totals.push_back(total);
        // The level is the number of BeginProgress calls so far, so it starts at 1 and does not
        // fall again at EndProgress.
        return static_cast<uint32_t>(totals.size());
    }
    void SetProgress(uint32_t level, uint64_t done) override {
        progress.push_back(done);
        // The report that reaches the limit is still recorded: with cancelAfter at 2, progress
        // holds two entries when the flag goes up. The count runs over the whole list, so a test
        // that wants a new count clears progress first.
        if (cancelAfter && progress.size() >= cancelAfter) cancelled = true;
    }
    void EndProgress(uint32_t level) override { ++ended; }
    void SuspendProgress() override {}
    void ResumeProgress() override {}

    bool cancelled = false;
    size_t cancelAfter = 0;
    size_t ended = 0;
    std::vector<std::string> errors;
    std::vector<uint64_t> totals;
    std::vector<uint64_t> progress;
};

// A byte stream over a std::string that can refuse a number of insertions.
class StringStream final : public STREAM {
  public:
    // The tests keep these streams as local variables, so counting references would have nothing
    // to free.
    void Retain() override {}
    void Release() override {}
    void Clear() override { bytes.clear(); }
    void* GetInterface(const char*) override { return nullptr; }
    uint64_t GetLength() override { return bytes.size(); }
    void Read(uint64_t position, void* buffer, uint64_t n) override {
        // There is no range check here: position + n must lie within bytes, and the code under
        // test has to check that before it calls.
        std::memcpy(buffer, bytes.data() + position, n);
    }
    bool Insert(uint64_t position, const void* data, uint64_t n) override {
        // The length is noted before the refusal, so inserts also lists attempts that failed.
        inserts.push_back(n);
        if (refuse > 0) {
            --refuse;
            return false;
        }
        bytes.insert(position, static_cast<const char*>(data), n);
        return true;
    }
    bool Delete(uint64_t position, uint64_t n) override {
        bytes.erase(position, n);
        return true;
    }
    uint8_t ReadByte(uint64_t position) override { return static_cast<uint8_t>(bytes[position]); }
    // The two bulk insertions refuse, so a transfer into this stream can succeed only through
    // Insert.
    bool InsertRepeated(uint64_t, uint8_t, uint64_t, bool) override { return false; }
    bool InsertFromStream(uint64_t, STREAM*, uint64_t, uint64_t, bool) override { return false; }
    void GetLabel(char* buffer, size_t size) override {
        if (buffer && size) *buffer = 0;
    }

    std::string bytes;
    std::vector<uint64_t> inserts;
    // How many of the next Insert calls fail; each refusal takes one off.
    int refuse = 0;
};

// Clips in the tests are local Refs, so they are released before TearDown runs. That is why
// TearDown can demand a closed clipboard and the starting number of blocks.
class ClipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mem = GetMemoryClipboard();
        SetPlatformClipboard(nullptr);
        // The memory clipboard is shared between tests, so a hold or a pending allocation failure
        // left by an earlier one is lifted before Reset.
        mem->SetHeldByOther(false);
        mem->FailAllocations(0);
        ASSERT_TRUE(mem->Reset());
        // Counted after Reset, as TearDown also counts after one, so text left on the clipboard
        // does not look like a leak.
        baseBlocks = mem->LiveBlocks();
        SetThreadReporter(&reporter);
    }
    void TearDown() override {
        // The reporter is a member of the fixture and is about to go, so the thread must not keep
        // a pointer to it.
        SetThreadReporter(nullptr);
        EXPECT_FALSE(mem->IsOpen()) << "a clip left the clipboard open";
        mem->Reset();
        EXPECT_EQ(mem->LiveBlocks(), baseBlocks) << "a clip leaked a block";
    }

    // Puts raw data on the clipboard as another program would.
    void PutRaw(uint32_t format, const std::string& bytes) {
        ASSERT_TRUE(mem->Open());
        ClipMemory block = mem->Allocate(bytes.size());
        ASSERT_NE(block, 0u);
        if (!bytes.empty()) std::memcpy(mem->Lock(block), bytes.data(), bytes.size());
        mem->Unlock(block);
        // The block is handed to the clipboard unlocked and is not freed here.
        ASSERT_TRUE(mem->SetData(format, block));
        mem->Close();
    }
    // The bytes of a format on the clipboard, or "<none>".
    std::string GetRaw(uint32_t format) {
        // A clip opened from the clipboard holds it open, so the tests release their clip before
        // they call this.
        if (!mem->Open()) return "<busy>";
        ClipMemory block = mem->GetData(format);
        // Kept apart from an empty block, which gives an empty string.
        std::string out = "<none>";
        if (block) {
            // The whole block is taken, closing zero included, so expected texts carry one more
            // byte than the clip's size.
            out.assign(static_cast<const char*>(mem->Lock(block)), mem->Size(block));
            mem->Unlock(block);
        }
        mem->Close();
        return out;
    }
    // The number is asked for on each call, which relies on the same name giving the same number
    // as the one the clip code uses.
    uint32_t InfoFormat() { return mem->RegisterFormat("dad::textinfo1"); }

    MEMORYCLIPBOARD* mem = nullptr;
    uint64_t baseBlocks = 0;
    RecordingReporter reporter;
};

// Builds the 16 bytes of the private record: three 32-bit numbers, lowest byte first, then four
// bytes left at zero. A size of 1000 is 0x3E8 and becomes E8 03 00 00. Tests compare the whole
// block, so those last four bytes count as well.
std::string Record(uint32_t size, uint32_t kind, uint32_t width) {
    std::string r(16, '\0');
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<char>(size >> (8 * i));
        r[4 + i] = static_cast<char>(kind >> (8 * i));
        r[8 + i] = static_cast<char>(width >> (8 * i));
    }
    return r;
}

TEST_F(ClipTest, CommittedColumnBlockCarriesItsRecord) {
    // Three rows of five characters, each with a carriage return and a line feed: 3 * 7 = 21
    // bytes.
    const std::string rows = "abcde\r\nfghij\r\nklmno\r\n";
    Ref<CLIP> clip = Adopt(CreateClip(rows.size(), kClipColumn, 5));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetSize(), 0u) << "a new text has no size until committed";
    EXPECT_TRUE(clip->Write(0, rows.data(), rows.size()));
    EXPECT_TRUE(clip->Commit());
    EXPECT_EQ(clip->GetSize(), 21u);
    EXPECT_TRUE(mem->IsOpen()) << "the clipboard stays open until the last release";
    // The release closes the clipboard, without which GetRaw could not open it.
    clip.reset();
    EXPECT_EQ(GetRaw(kClipFormatOemText), rows + std::string(1, '\0'));
    EXPECT_EQ(GetRaw(InfoFormat()), Record(21, 4, 5));

    Ref<CLIP> back = Adopt(OpenClip());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSize(), 21u);
    EXPECT_EQ(back->GetKind(), 4u);
    EXPECT_EQ(back->GetWidth(), 5u);
    char buf[32] = {};
    // Offset 7 is the start of the second row. The buffer is zeroed beforehand because Read adds
    // no terminator.
    back->Read(7, buf, 5);
    EXPECT_STREQ(buf, "fghij");
    back.reset();
    EXPECT_TRUE(reporter.errors.empty());
}

// Without a record the size is found from the block: up to the first zero byte, but at most the
// block's size less one. So ten bytes with a zero at offset 5 give 5, and the three bytes of "abc"
// give 2.
TEST_F(ClipTest, TextFromOtherProgramsOpensAsStream) {
    struct Case {
        const char* name;
        std::string oem;
        uint64_t size;
    };
    const Case cases[] = {
        {"terminated", std::string("hello\0junk", 10), 5},
        {"unterminated block", "abc", 2}, // never reaches into the last byte
        {"zero bytes", std::string(1, '\0'), 0},
        {"empty block", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mem->Reset());
        PutRaw(kClipFormatOemText, c.oem);
        // The clip goes at the end of each pass, which closes the clipboard for the next case's
        // PutRaw.
        Ref<CLIP> clip = Adopt(OpenClip());
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetSize(), c.size);
        EXPECT_EQ(clip->GetKind(), 0u);
        EXPECT_EQ(clip->GetWidth(), 0u);
    }
}

TEST_F(ClipTest, RecordLargerThanTextIsCut) {
    PutRaw(kClipFormatOemText, std::string("abcd\0", 5));
    // The record claims 1000 bytes where the text has 4. The smaller number wins, while kind and
    // width are still taken from the record.
    PutRaw(InfoFormat(), Record(1000, 4, 7));
    Ref<CLIP> clip = Adopt(OpenClip());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetSize(), 4u);
    EXPECT_EQ(clip->GetKind(), 4u);
    EXPECT_EQ(clip->GetWidth(), 7u);
    char buf[8] = {};
    // Only the two bytes from offset 2 may be copied; the hundred asked for would overrun the
    // eight-byte buffer.
    clip->Read(2, buf, 100); // cut at the end of the text
    EXPECT_STREQ(buf, "cd");
    clip.reset();

    // A record block too short to hold the three numbers is not read.
    ASSERT_TRUE(mem->Reset());
    PutRaw(kClipFormatOemText, std::string("xy\0", 3));
    // Eight bytes fall short of the twelve that three numbers take. They are not zero, so a kind
    // read from them by mistake would show up as something other than 0.
    PutRaw(InfoFormat(), std::string(8, '\x7f'));
    clip = Adopt(OpenClip());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetSize(), 2u);
    EXPECT_EQ(clip->GetKind(), 0u);
}

// Null is the whole answer in these three cases: nothing to paste is not an error, so the reporter
// must stay silent.
TEST_F(ClipTest, NoClipWithoutTextAndNoMessage) {
    EXPECT_EQ(OpenClip(), nullptr);
    PutRaw(InfoFormat(), Record(3, 1, 0)); // a record without text is no text
    EXPECT_EQ(OpenClip(), nullptr);
    ASSERT_TRUE(mem->Reset());
    PutRaw(kClipFormatOemText, std::string("x\0", 2));
    // The text is there this time, so only the other holder can be the cause of the null.
    mem->SetHeldByOther(true);
    EXPECT_EQ(OpenClip(), nullptr);
    // Given back before the end, since TearDown has to reset the clipboard.
    mem->SetHeldByOther(false);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(ClipTest, ReopenAppendsAfterTheOldText) {
    const std::string old(100, 'o');
    ASSERT_TRUE(PutTextOnClipboard(old.data(), old.size()));
    Ref<CLIP> clip = Adopt(OpenClip());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetSize(), 100u);
    // 130 is the new total, not the number of bytes to add: 100 old ones and room for 30.
    ASSERT_TRUE(clip->Reopen(130, kClipLines, 0));
    EXPECT_FALSE(mem->IsOpen()) << "the old text is given back to the clipboard";
    EXPECT_EQ(clip->GetSize(), 100u) << "appended bytes go at the old end";
    EXPECT_EQ(clip->GetKind(), kClipLines);
    const std::string more(30, 'n');
    EXPECT_TRUE(clip->Write(clip->GetSize(), more.data(), more.size()));
    // 101 + 30 is 131, one past the total. The write is refused as a whole, and the comparison
    // below shows that no byte of the text was disturbed.
    EXPECT_FALSE(clip->Write(101, more.data(), more.size())) << "beyond the text";
    EXPECT_TRUE(clip->Commit());
    EXPECT_EQ(clip->GetSize(), 130u);
    clip.reset();
    EXPECT_EQ(GetRaw(kClipFormatOemText), old + more + std::string(1, '\0'));
    // The size in the record leaves out the closing zero that the text block carries.
    EXPECT_EQ(GetRaw(InfoFormat()), Record(130, 3, 0));
}

// The window system converts the plain text through the font's code page (437 here): text in
// another code page, and an appended piece whose encoding differs from the text before it, go
// on the clipboard as UTF-8, so that other programs get the characters the document shows.
TEST_F(ClipTest, TextOtherProgramsCannotReadAsItIsGoesAsUtf8) {
    // The expected formats below hold only for this code page: byte 82 is then an e with an acute
    // accent, which needs no conversion.
    ASSERT_EQ(FontCodePage(), CodePage::Oem437);
    struct Piece {
        TextEncoding encoding;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces; // the first copied, the others appended
        uint32_t format;
        std::string text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"Latin-1",
         {{TextEncoding::Latin1, "caf\xE9"}},
         kClipFormatUtf8Text,
         "caf\xC3\xA9",
         TextEncoding::Utf8},
        {"Windows-1252",
         {{TextEncoding::Cp1252, "\x80 \x93"}},
         kClipFormatUtf8Text,
         "\xE2\x82\xAC \xE2\x80\x9C",
         TextEncoding::Utf8},
        {"the font's code page, named",
         {{TextEncoding::Cp437, "caf\x82"}},
         kClipFormatOemText,
         "caf\x82",
         TextEncoding::Cp437},
        {"the font's code page",
         {{TextEncoding::FontCodePage, "caf\x82"}},
         kClipFormatOemText,
         "caf\x82",
         TextEncoding::FontCodePage},
        {"Latin-1 after UTF-8",
         {{TextEncoding::Utf8, "\xE6\x97\xA5"}, {TextEncoding::Latin1, "\xE9"}},
         kClipFormatUtf8Text,
         "\xE6\x97\xA5\xC3\xA9",
         TextEncoding::Utf8},
        {"UTF-8 after the font's code page",
         {{TextEncoding::FontCodePage, "\x82"}, {TextEncoding::Utf8, "\xC3\xA9"}},
         kClipFormatUtf8Text,
         "\xC3\xA9\xC3\xA9",
         TextEncoding::Utf8},
        {"the same code page twice",
         {{TextEncoding::FontCodePage, "\x82"}, {TextEncoding::Cp437, "\x82"}},
         kClipFormatOemText,
         "\x82\x82",
         TextEncoding::Cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mem->Reset());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& piece = c.pieces[i];
            // Each later piece opens what the pass before committed, so the stored encoding has to
            // survive the trip over the clipboard. The Ref ends with the pass and closes the
            // clipboard for the next one.
            Ref<CLIP> clip =
                Adopt(i == 0 ? CreateClip(piece.bytes.size(), kClipStream, 0) : OpenClip());
            ASSERT_NE(clip, nullptr);
            // 0 for a new clip and the old length for an opened one, so the same Write serves
            // both.
            const uint64_t at = clip->GetSize();
            if (i != 0) {
                // The room asked for counts bytes before conversion. For UTF-8 after the font's
                // code page that is 1 + 2 = 3, yet the committed text has 4, as the old byte 82
                // grows to C3 A9.
                ASSERT_TRUE(clip->Reopen(at + piece.bytes.size(), kClipStream, 0));
            }
            ASSERT_TRUE(clip->Write(at, piece.bytes.data(), piece.bytes.size()));
            // Must come before Commit, which picks the format and converts by this encoding.
            clip->SetEncoding(piece.encoding);
            ASSERT_TRUE(clip->Commit());
        }
        const uint32_t other =
            c.format == kClipFormatUtf8Text ? kClipFormatOemText : kClipFormatUtf8Text;
        EXPECT_EQ(GetRaw(c.format), c.text + std::string(1, '\0'));
        // Exactly one of the two text formats may be present, or another program could pick the
        // one with wrong characters.
        EXPECT_EQ(GetRaw(other), "<none>");
        Ref<CLIP> back = Adopt(OpenClip());
        ASSERT_NE(back, nullptr);
        // For two names of one code page the appended piece's name stays: FontCodePage followed by
        // Cp437 reads back as Cp437.
        EXPECT_EQ(back->GetEncoding(), c.encoding);
        ASSERT_EQ(back->GetSize(), c.text.size());
        std::string read(c.text.size(), '\0');
        back->Read(0, read.data(), read.size());
        EXPECT_EQ(read, c.text);
    }
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(ClipTest, ReopenCancelledLeavesTheClipAsItWas) {
    // Three pieces long, so that a cancel after the first leaves copying undone.
    const std::string old(3 * kClipPiece, 'q');
    ASSERT_TRUE(PutTextOnClipboard(old.data(), old.size()));
    Ref<CLIP> clip = Adopt(OpenClip());
    ASSERT_NE(clip, nullptr);
    reporter.cancelAfter = 1;
    EXPECT_FALSE(clip->Reopen(old.size() + 10, kClipStream, 0));
    // The list was never cleared, so the count also shows that putting the text on the clipboard
    // and opening it reported no progress.
    EXPECT_EQ(reporter.progress.size(), 1u) << "stops after the current piece";
    // The clipboard's text may be given back only once the copy is complete; a cancelled copy is
    // dropped and the clip goes on using the original.
    EXPECT_TRUE(mem->IsOpen()) << "still the clipboard's own text";
    EXPECT_EQ(clip->GetSize(), old.size());
    clip.reset();
    EXPECT_EQ(GetRaw(kClipFormatOemText).size(), old.size() + 1);
}

TEST_F(ClipTest, PiecesReportProgressAndStopOnCancel) {
    // Two full pieces and a short one, so that the last report must be the exact size and not a
    // multiple of the piece.
    const uint64_t size = 2 * kClipPiece + 5;
    Ref<CLIP> clip = Adopt(CreateClip(size, kClipStream, 0));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->Fill(0, 'z', size));
    EXPECT_EQ(reporter.totals.back(), size);
    EXPECT_EQ(reporter.progress, (std::vector<uint64_t>{kClipPiece, 2 * kClipPiece, size}));
    EXPECT_FALSE(clip->Fill(size, 'z', 1)) << "a range beyond the text is refused";

    // The first Fill left three entries. Without clearing them, the new limit of 2 would already
    // be passed at the first report.
    reporter.progress.clear();
    reporter.cancelAfter = 2;
    EXPECT_FALSE(clip->Fill(0, 'y', size));
    EXPECT_EQ(reporter.progress.size(), 2u);
    char buf[3] = {};
    // Reads across the border: the last byte of the second piece, filled anew, and the first byte
    // of the third, still from the first Fill.
    clip->Read(2 * kClipPiece - 1, buf, 2);
    EXPECT_STREQ(buf, "yz") << "the third piece was not written";
}

TEST_F(ClipTest, StreamTransfersInPieces) {
    StringStream source;
    source.bytes = std::string(kClipPiece + 7, 'a');
    source.bytes[3] = '\t';
    // One tab lies in each piece, so the replacement is checked beyond the first piece too.
    source.bytes[kClipPiece + 2] = '\t';
    Ref<CLIP> clip = Adopt(CreateClip(source.bytes.size() + 2, kClipStream, 0));
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->Write(0, "<", 1));
    ASSERT_TRUE(clip->WriteFromStream(1, &source, 0, source.bytes.size(), true));
    ASSERT_TRUE(clip->Write(source.bytes.size() + 1, ">", 1));
    // From offset 5 the full length would end five bytes past the stream. StringStream::Read does
    // not check, so the refusal must come before any read.
    EXPECT_FALSE(clip->WriteFromStream(0, &source, 5, source.bytes.size(), false))
        << "reading past the stream's end";

    StringStream target;
    target.bytes = "[]";
    ASSERT_TRUE(clip->ReadIntoStream(0, &target, 1, source.bytes.size() + 2));
    // The clip holds kClipPiece + 7 bytes and the two marks, which makes one full piece and a rest
    // of 9.
    EXPECT_EQ(target.inserts, (std::vector<uint64_t>{kClipPiece, 9}));
    std::string expect = "[<" + source.bytes + ">]";
    // The two characters in front shift the tabs by two: offset 3 becomes 5, and kClipPiece + 2
    // becomes kClipPiece + 4.
    expect[5] = ' ';
    expect[kClipPiece + 4] = ' ';
    EXPECT_EQ(target.bytes, expect) << "only the tabs changed";

    // A refused piece is tried once more; refused twice, the transfer fails.
    target.bytes.clear();
    target.inserts.clear();
    target.refuse = 1;
    EXPECT_TRUE(clip->ReadIntoStream(0, &target, 0, 10));
    EXPECT_EQ(target.bytes.size(), 10u);
    // Both the first try and the repeat are refused, so the target keeps the ten bytes of the
    // transfer before.
    target.refuse = 2;
    EXPECT_FALSE(clip->ReadIntoStream(0, &target, 0, 10));
    EXPECT_EQ(target.bytes.size(), 10u);
}

TEST_F(ClipTest, FailuresAreReportedWithTheirPlace) {
    // Makes the next allocation fail. It is set again before each case that needs it.
    mem->FailAllocations(1);
    EXPECT_EQ(CreateClip(10, kClipStream, 0), nullptr);
    // 2^32 is one more than the largest size the record's 32-bit field can hold.
    EXPECT_EQ(CreateClip(uint64_t{1} << 32, kClipStream, 0), nullptr) << "beyond 32 bits";

    ASSERT_TRUE(PutTextOnClipboard("abc", 3));
    Ref<CLIP> clip = Adopt(OpenClip());
    ASSERT_NE(clip, nullptr);
    mem->FailAllocations(1);
    EXPECT_FALSE(clip->Reopen(10, kClipStream, 0));
    EXPECT_FALSE(clip->Reopen(2, kClipStream, 0)) << "smaller than the text";
    // The opened clip still holds the clipboard after both refusals and must let go before another
    // clip can commit.
    clip.reset();

    // Another program holds the clipboard: the commit fails and the old text stays.
    clip = Adopt(CreateClip(3, kClipLines, 0));
    ASSERT_NE(clip, nullptr);
    clip->Write(0, "new", 3);
    mem->SetHeldByOther(true);
    EXPECT_FALSE(clip->Commit());
    mem->SetHeldByOther(false);
    // The record block cannot be had.
    mem->FailAllocations(1);
    EXPECT_FALSE(clip->Commit());
    clip.reset();
    EXPECT_EQ(GetRaw(kClipFormatOemText), std::string("abc\0", 4));
    // Three places, each twice and in call order: the two failed CreateClip calls, the two Reopen
    // calls and the two commits. Changing the place reported by the clip code means changing these
    // texts too.
    EXPECT_EQ(reporter.errors,
              (std::vector<std::string>{"editor\\clipbrdw 357", "editor\\clipbrdw 357",
                                        "editor\\clipbrdw 215", "editor\\clipbrdw 215",
                                        "editor\\clipbrdw 251", "editor\\clipbrdw 251"}));
}

} // namespace
} // namespace varn
