// The code pages: every byte has its own character in text and maps back to itself, control
// bytes show pictures in cells, and UTF-8 conversion keeps bytes, cuts whole characters and
// replaces what a code page cannot hold.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/codepage.h"

using varn::CodePage;

namespace {

// The loops over whole code pages run on this list, so a code page left out of it gets no
// exhaustive check.
constexpr CodePage kAll[] = {CodePage::Oem437, CodePage::Ansi1252, CodePage::Latin1};

// Both 1 and 238 give Latin1, so that result is not tied to a single character set number.
TEST(CodePage, FromCharacterSet) {
    EXPECT_EQ(varn::CodePageForCharSet(255), CodePage::Oem437);
    EXPECT_EQ(varn::CodePageForCharSet(0), CodePage::Ansi1252);
    EXPECT_EQ(varn::CodePageForCharSet(1), CodePage::Latin1);
    EXPECT_EQ(varn::CodePageForCharSet(238), CodePage::Latin1);
}

TEST(CodePage, EveryByteRoundTripsThroughItsCharacter) {
    for (CodePage cp : kAll) {
        // A new set for each code page: the pages share characters such as 'A', and uniqueness is
        // required only within one page.
        std::set<char32_t> seen;
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b) {
            char32_t c = varn::TextChar(cp, uint8_t(b));
            // insert reports false in second for a character already seen; two bytes with one
            // character could not both map back to themselves.
            EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " shares its character";
            EXPECT_EQ(varn::UnicodeToByte(cp, c), b) << "byte " << b << " cp " << int(cp);
        }
    }
}

TEST(CodePage, KnownCharacters) {
    struct Case {
        CodePage cp;
        uint8_t byte;
        char32_t ch;
    };
    // The same character can sit at different bytes: U+00E9 is 0x82 in 437 but 0xE9 in 1252 and
    // Latin-1. Byte 0x81 of 1252 maps to U+0081, which lets it round trip. Tab, line feed and 0x7F
    // stay controls here, unlike in cells.
    const Case cases[] = {
        {CodePage::Oem437, 0x82, U'\u00E9'},   {CodePage::Oem437, 0xC4, U'\u2500'},
        {CodePage::Oem437, 0xDB, U'\u2588'},   {CodePage::Oem437, 0xFA, U'\u00B7'},
        {CodePage::Oem437, 0xE1, U'\u00DF'},   {CodePage::Ansi1252, 0x80, U'\u20AC'},
        {CodePage::Ansi1252, 0x9F, U'\u0178'}, {CodePage::Ansi1252, 0x81, U'\u0081'},
        {CodePage::Ansi1252, 0xE9, U'\u00E9'}, {CodePage::Latin1, 0x80, U'\u0080'},
        {CodePage::Latin1, 0xE9, U'\u00E9'},   {CodePage::Oem437, '\t', U'\t'},
        {CodePage::Oem437, '\n', U'\n'},       {CodePage::Oem437, 0x7F, U'\u007F'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varn::TextChar(c.cp, c.byte), c.ch) << int(c.cp) << " " << int(c.byte);
}

TEST(CodePage, CharactersOutsideTheCodePageHaveNoByte) {
    EXPECT_EQ(varn::UnicodeToByte(CodePage::Latin1, U'\u20AC'), -1);
    EXPECT_EQ(varn::UnicodeToByte(CodePage::Oem437, U'\u20AC'), -1);
    // U+0100 is one past the byte range: cut to eight bits it would wrongly come back as byte 0.
    EXPECT_EQ(varn::UnicodeToByte(CodePage::Ansi1252, U'\u0100'), -1);
    // 1252 keeps its own characters where Latin-1 has C1 controls.
    EXPECT_EQ(varn::UnicodeToByte(CodePage::Ansi1252, U'\u0080'), -1);
    // The value 0xFE fits a byte, but in 437 that byte is another character, so the number must
    // not pass straight through.
    EXPECT_EQ(varn::UnicodeToByte(CodePage::Oem437, U'\u00FE'), -1);
}

TEST(CodePage, CellsShowControlBytesAsPictures) {
    for (CodePage cp : kAll) {
        EXPECT_EQ(varn::DisplayChar(cp, 0), U' ');
        EXPECT_EQ(varn::DisplayChar(cp, 1), U'\u263A');
        EXPECT_EQ(varn::DisplayChar(cp, '\t'), U'\u25CB');
        EXPECT_EQ(varn::DisplayChar(cp, 0x7F), U'\u2302');
        EXPECT_EQ(varn::DisplayChar(cp, 'A'), U'A');
        for (int b = 0; b < 256; ++b) {
            char32_t c = varn::DisplayChar(cp, uint8_t(b));
            EXPECT_FALSE(c < 0x20 && b != 0) << b;
            EXPECT_FALSE(c >= 0x7F && c < 0xA0) << "byte " << b << " shows a control";
        }
    }
    // In text this byte is U+0081, a control, so a cell gets the replacement character; 0x80 is
    // the euro sign in 1252 and shows as itself.
    EXPECT_EQ(varn::DisplayChar(CodePage::Ansi1252, 0x81), U'\uFFFD');
    EXPECT_EQ(varn::DisplayChar(CodePage::Ansi1252, 0x80), U'\u20AC');
    EXPECT_EQ(varn::DisplayChar(CodePage::Latin1, 0x85), U'\uFFFD');
    EXPECT_EQ(varn::DisplayChar(CodePage::Oem437, 0x85), U'\u00E0');
}

TEST(CodePage, Utf8BothWays) {
    const uint8_t bytes[] = {'a', 0x82, '\r', '\n', 0xC4, 0xFF};
    char out[64];
    size_t n = varn::BytesToUtf8(CodePage::Oem437, bytes, sizeof bytes, out, sizeof out);
    // Building the string from the bare pointer also relies on the terminator. The six bytes
    // become 1+2+1+1+3+2 = 10, and n leaves the terminator out.
    EXPECT_EQ(std::string(out), "a\xC3\xA9\r\n\xE2\x94\x80\xC2\xA0");
    EXPECT_EQ(n, std::string(out).size());
    uint8_t back[16];
    size_t m = varn::Utf8ToBytes(CodePage::Oem437, out, n, back, sizeof back, '?');
    ASSERT_EQ(m, sizeof bytes);
    EXPECT_EQ(std::string(back, back + m), std::string(bytes, bytes + sizeof bytes));
}

TEST(CodePage, Utf8OutputIsBoundedAndCutAtWholeCharacters) {
    const uint8_t bytes[] = {'a', 0x82, 'b'};
    char out[3]; // room for "a" and the terminator, not for the two bytes of e-acute
    // The result is the full length needed, 1+2+1 = 4, not what was written. Output ends at the
    // first character that does not fit: 'b' alone would have room but must not follow a gap.
    size_t n = varn::BytesToUtf8(CodePage::Oem437, bytes, sizeof bytes, out, sizeof out);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(out), "a");
    // With no buffer the call only measures; a caller adds one for the terminator.
    EXPECT_EQ(varn::BytesToUtf8(CodePage::Oem437, bytes, sizeof bytes, nullptr, 0), 4u);
}

TEST(CodePage, Utf8ReplacesWhatTheCodePageLacksAndMalformedBytes) {
    const std::string text = "x\xE2\x82\xAC" // the euro sign: not in 437
                             "\xC3"          // a cut sequence
                             "y\xC0\xAF";    // an overlong slash
    uint8_t out[16];
    // The three euro bytes give one '?', the cut sequence gives one without swallowing the 'y',
    // and 0xC0 and 0xAF give one each.
    size_t n = varn::Utf8ToBytes(CodePage::Oem437, text.data(), text.size(), out, sizeof out, '?');
    EXPECT_EQ(std::string(out, out + n), "x??y??");
    // A replacement of -1 drops malformed bytes instead of marking them; the euro sign now has a
    // byte, 0x80, so three bytes remain.
    n = varn::Utf8ToBytes(CodePage::Ansi1252, text.data(), text.size(), out, sizeof out, -1);
    EXPECT_EQ(std::string(out, out + n), "x\x80y");
}

} // namespace
