// UTF-8 decoding and encoding, validation of a file cut into pieces anywhere, and the lookups
// in the generated Unicode tables.
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varn {
namespace {

const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Utf8, DecodesOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        size_t length;
        char32_t ch;
    };
    const std::vector<Case> cases = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\x80", 0, 0},             // a continuation byte alone
        {"\xC3", 0, 0},             // cut short
        {"\xE2\x82", 0, 0},         // cut short
        {"\xC3(", 0, 0},            // lead without continuation
        {"\xC0\xAF", 0, 0},         // overlong '/'
        {"\xC1\xBF", 0, 0},         // overlong
        {"\xE0\x80\xAF", 0, 0},     // overlong
        {"\xF0\x80\x80\xAF", 0, 0}, // overlong
        {"\xED\xA0\x80", 0, 0},     // surrogate D800
        {"\xED\xBF\xBF", 0, 0},     // surrogate DFFF
        {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        char32_t ch = 0;
        EXPECT_EQ(DecodeUtf8(U(c.bytes), c.bytes.size(), &ch), c.length);
        if (c.length) {
            EXPECT_EQ(ch, c.ch);
            char out[4];
            ASSERT_EQ(EncodeUtf8(ch, out), c.length);
            EXPECT_EQ(std::string(out, c.length), c.bytes);
        }
    }
    char out[4];
    EXPECT_EQ(EncodeUtf8(0xD800, out), 0u);
    EXPECT_EQ(EncodeUtf8(0x110000, out), 0u);
}

TEST(Utf8, TablesComeFromTheCharacterDatabase) {
    EXPECT_EQ(CellWidth('a'), 1);
    EXPECT_EQ(CellWidth(0xE9), 1);
    EXPECT_EQ(CellWidth(0x301), 0);   // combining acute
    EXPECT_EQ(CellWidth(0x65E5), 2);  // 日
    EXPECT_EQ(CellWidth(0xFF21), 2);  // fullwidth A
    EXPECT_EQ(CellWidth(0x1F600), 2); // emoji
    EXPECT_EQ(CellWidth(0x2713), 1);  // check mark
    EXPECT_EQ(CellWidth(0x200D), 0);  // zero-width joiner
    EXPECT_TRUE(IsWordCodePoint('_'));
    EXPECT_TRUE(IsWordCodePoint(0xE9));
    EXPECT_TRUE(IsWordCodePoint(0x65E5));
    EXPECT_TRUE(IsWordCodePoint(0x416));   // Ж
    EXPECT_TRUE(IsWordCodePoint(0x661));   // Arabic-Indic digit one
    EXPECT_FALSE(IsWordCodePoint(0x2014)); // em dash
    EXPECT_FALSE(IsWordCodePoint(0x201C)); // quotation mark
    EXPECT_FALSE(IsWordCodePoint(' '));
    EXPECT_EQ(FoldCase('A'), U'a');
    EXPECT_EQ(FoldCase(0xC9), 0xE9u);   // É
    EXPECT_EQ(FoldCase(0x416), 0x436u); // Ж
    EXPECT_EQ(FoldCase(0x3A3), 0x3C3u); // Σ
    EXPECT_EQ(FoldCase(0x3C2), 0x3C3u); // final sigma folds too
    EXPECT_EQ(FoldCase(0x1E9E), 0xDFu); // capital sharp s, simple folding
    EXPECT_EQ(FoldCase(0x65E5), 0x65E5u);
}

// Every file, cut into pieces at every pair of places, is judged as it is whole.
TEST(Utf8, PiecesJoinAcrossEveryCut) {
    const std::vector<std::pair<std::string, bool>> files = {
        {"", true},
        {"plain ascii text", true},
        {"caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!", true},
        {"\xF0\x9F\x98\x80", true},
        {"ab\xE9"
         "cd",
         false},                     // Latin-1 é
        {"ab\xE2\x82", false},       // cut short at the end
        {"\xE2\x82\xAC\x80", false}, // one continuation too many
        {"x\xED\xA0\x80y", false},   // surrogate
        {"\xC0\xAF", false},         // overlong
        {"\xF0\x9F\x98", false},
        {"\x80\x80\x80\x80", false},
    };
    for (const auto& [bytes, valid] : files) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        Utf8Check whole;
        whole.AddBytes(bytes.data(), bytes.size());
        EXPECT_EQ(whole.Valid(), valid);
        for (size_t a = 0; a <= bytes.size(); ++a) {
            for (size_t b = a; b <= bytes.size(); ++b) {
                Utf8Check check;
                check.Add(ScanUtf8(U(bytes), a));
                check.Add(ScanUtf8(U(bytes) + a, b - a));
                check.Add(ScanUtf8(U(bytes) + b, bytes.size() - b));
                EXPECT_EQ(check.Valid(), valid) << "cut at " << a << " and " << b;
            }
        }
    }
}

// Long texts go through the wide checks: every one of many random corruptions of a long valid
// text, cut into pieces anywhere, is judged as a character-by-character decoding judges it,
// by each vector width the processor has.
TEST(Utf8, LongTextsAreJudgedAsCharacterByCharacter) {
    const char* pieces[] = {"a", "word ", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                            "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD",
                            "\n",
                            // Longer than a step of the wide scan, which skips ASCII steps.
                            "a plain stretch of text, long enough that one whole step of the "
                            "scan sees nothing else "};
    auto reference = [](const std::string& s) {
        const unsigned char* p = U(s);
        for (size_t i = 0; i < s.size();) {
            char32_t ch = 0;
            size_t n = DecodeUtf8(p + i, s.size() - i, &ch);
            if (n == 0) return false;
            i += n;
        }
        return true;
    };
    for (const bool wide : {true, false}) {
        if (!UseWideUtf8ScanForTesting(wide)) continue;
        SCOPED_TRACE(wide ? "wide scan" : "narrow scan");
        std::mt19937 rng(28);
        for (int round = 0; round < 3000; ++round) {
            std::string s;
            // Every fifth text is made of ASCII pieces only ("a", "word ", the line feed and
            // the long stretch), before the random changes.
            const size_t asciiPieces[] = {0, 1, 9, 10};
            while (s.size() < 300 + rng() % 400)
                s += pieces[round % 5 == 4 ? asciiPieces[rng() % 4]
                                           : rng() % (sizeof pieces / sizeof pieces[0])];
            const int changes = round % 4;
            for (int c = 0; c < changes; ++c)
                s[rng() % s.size()] = char(rng() % 256);
            const bool valid = reference(s);
            const bool ascii = IsAscii(s.data(), s.size());
            ASSERT_EQ(ascii,
                      std::all_of(s.begin(), s.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                << "round " << round;
            ASSERT_EQ(ScanUtf8(U(s), s.size()).ascii, ascii) << "round " << round;
            Utf8Check whole;
            whole.AddBytes(s.data(), s.size());
            if (whole.Valid() != valid) {
                size_t at = 0;
                for (size_t i = 0; i < s.size();) {
                    char32_t ch = 0;
                    size_t k = DecodeUtf8(U(s) + i, s.size() - i, &ch);
                    if (k == 0) {
                        at = i;
                        break;
                    }
                    i += k;
                }
                ADD_FAILURE() << "round " << round << " at " << at << " of " << s.size() << ": "
                              << testing::PrintToString(s.substr(at > 8 ? at - 8 : 0, 16));
                return;
            }
            const size_t cut = rng() % (s.size() + 1);
            Utf8Check two;
            two.Add(ScanUtf8(U(s), cut));
            two.Add(ScanUtf8(U(s) + cut, s.size() - cut));
            ASSERT_EQ(two.Valid(), valid) << "round " << round << " cut " << cut;
        }
    }
    UseWideUtf8ScanForTesting(true);
}

TEST(Utf8, EncodingSettingNames) {
    struct Case {
        const char* text;
        bool ok;
        EncodingSetting value;
    };
    const Case cases[] = {
        {"auto", true, EncodingSetting::Auto},
        {"UTF-8", true, EncodingSetting::Utf8},
        {"utf8", true, EncodingSetting::Utf8},
        {"cp437", true, EncodingSetting::Cp437},
        {"CP1252", true, EncodingSetting::Cp1252},
        {"latin1", true, EncodingSetting::Latin1},
        {"iso-8859-1", true, EncodingSetting::Latin1},
        {"utf-16", false, EncodingSetting::Auto},
        {"", false, EncodingSetting::Auto},
    };
    for (const Case& c : cases) {
        EncodingSetting value = EncodingSetting::Auto;
        EXPECT_EQ(ParseEncodingSetting(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
} // namespace varn
