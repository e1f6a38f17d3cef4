// Checks the generated benchmark text: exact sizes, the same bytes however it is pulled,
// line lengths, how often the frequent word appears, and the unique last line.
#include "textgen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn_bench {
namespace {

// Pulls a whole text through Next in calls of piece bytes, until a call hands out nothing. The
// piece must be at least 1, since with no room Next answers 0 at once. The check of Remaining
// catches a generator that stops before its planned size.
std::string Generate(TextForm form, uint64_t size, size_t piece, uint64_t seed = 1) {
    TextGenerator gen(form, size, seed);
    std::string text;
    std::vector<char> buffer(piece);
    size_t n;
    while ((n = gen.Next(buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), n);
    EXPECT_EQ(gen.Remaining(), 0u);
    return text;
}

size_t Count(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Splits at LF, dropping a CR before it; the piece after the last LF is the last element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        size_t end = at;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(TextGenerator, ExactSizeAndSameBytesWhateverThePieceSize) {
    const TextForm forms[] = {TextForm::kLf, TextForm::kCrLf, TextForm::kOneLine};
    // The small sizes straddle the generator's branches: with CR LF, 64 bytes still hold just the
    // last line (60 characters, two full stops, the line end), while 65 need a filler line of one
    // character before it.
    const uint64_t sizes[] = {0, 1, 7, 63, 64, 65, 150, 199, 200, 201, 333, 1000, 250000};
    for (TextForm form : forms) {
        for (uint64_t size : sizes) {
            SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " size " +
                         std::to_string(size));
            const std::string whole = Generate(form, size, 1 << 16);
            ASSERT_EQ(whole.size(), size);
            EXPECT_EQ(Generate(form, size, 1), whole);
            // Lines differ in length, so pieces of 97 bytes cut them at shifting places and Next
            // must resume mid-line.
            EXPECT_EQ(Generate(form, size, 97), whole);
        }
    }
}

TEST(TextGenerator, LfLinesOfWordsWithFrequentWordAndUniqueLastLine) {
    for (TextForm form : {TextForm::kLf, TextForm::kCrLf}) {
        const std::string text = Generate(form, 1000000, 4096);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_GT(lines.size(), 10000u);
        EXPECT_EQ(lines.back(), "") << "the text ends with a line end";
        // Lines adds an empty element after the final LF, so the real lines are one fewer.
        const size_t count = lines.size() - 1;
        // The last three lines may be filler or the last line itself; all others are full lines.
        for (size_t i = 0; i + 3 < count; ++i) {
            ASSERT_GE(lines[i].size(), 40u) << "line " << i;
            // The longest full line has 99 characters: at 85, still under the largest target of
            // 86, a space and a 13-letter word are added.
            ASSERT_LE(lines[i].size(), 100u) << "line " << i;
            ASSERT_NE(lines[i][0], ' ');
            ASSERT_NE(lines[i].back(), ' ');
        }
        for (size_t i = 0; i < count; ++i)
            ASSERT_LE(lines[i].size(), 100u);
        EXPECT_NE(lines[count - 1].find(kRareWord), std::string::npos);
        EXPECT_EQ(Count(text, kRareWord), 1u);
        EXPECT_EQ(Count(text, kReplacementWord), 0u);

        size_t linesWithWord = 0;
        // A line with the word twice adds 0 here but 2 to the total below, so the two agree only
        // if no line repeats it.
        for (const std::string& line : lines)
            linesWithWord += Count(line, kFrequentWord) == 1;
        EXPECT_EQ(Count(text, kFrequentWord), linesWithWord) << "at most once per line";
        // The generator picks one line in ten; the seed is fixed, so the share is the same on
        // every run.
        EXPECT_GT(linesWithWord, count * 8 / 100);
        EXPECT_LT(linesWithWord, count * 12 / 100);

        const size_t lf = Count(text, "\n"), cr = Count(text, "\r");
        EXPECT_EQ(cr, form == TextForm::kCrLf ? lf : 0u);
        if (form == TextForm::kCrLf) {
            // With equal counts of CR and LF, this proves that each CR stands directly before an
            // LF.
            EXPECT_EQ(Count(text, "\r\n"), lf);
        }
    }
}

TEST(TextGenerator, OneLineFormHasNoLineEndAndEndsWithTheLastLine) {
    const std::string text = Generate(TextForm::kOneLine, 1000000, 4096);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::string last = "with zyzzogeton in it";
    ASSERT_GT(text.size(), last.size());
    // Nothing may follow the last word, neither the separating space nor a padding full stop.
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(Count(text, kRareWord), 1u);
    // The bound works out as 1000000 / 70 = 14285 lines, and 14285 / 13 = 1098 words.
    EXPECT_GT(Count(text, kFrequentWord), 1000000u / 70 / 13);
}

TEST(TextGenerator, SeedChangesTheText) {
    EXPECT_NE(Generate(TextForm::kLf, 5000, 512, 1), Generate(TextForm::kLf, 5000, 512, 2));
}

TEST(TextGenerator, FormNames) {
    TextForm form;
    // Asserted, because form holds no value until a parse succeeds.
    ASSERT_TRUE(ParseTextForm("crlf", &form));
    EXPECT_EQ(form, TextForm::kCrLf);
    ASSERT_TRUE(ParseTextForm("line", &form));
    EXPECT_EQ(form, TextForm::kOneLine);
    ASSERT_TRUE(ParseTextForm("lf", &form));
    EXPECT_EQ(form, TextForm::kLf);
    EXPECT_FALSE(ParseTextForm("LF", &form));
    EXPECT_FALSE(ParseTextForm("", &form));
}

} // namespace
} // namespace varn_bench
