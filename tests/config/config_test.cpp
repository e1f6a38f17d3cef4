// Tests of the configuration files: the text format, in-place rewriting, Save/Reload against
// the file on disk, the size limit, sections, stacks, iterators, DefineSetting and the value
// text helpers.
#include "config/config.h"
#include "files/files.h"
#include "support/common.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace varn {
namespace {

using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::WriteWholeFile;

// Holds a file object over a text written into a fresh folder.
class ConfigFileTest : public ::testing::Test {
  protected:
    // Runs before the members are destroyed, so the folder still exists if this last Release has a
    // change to save. A test that gives up the file itself must set it to null, or it would be
    // released twice here.
    void TearDown() override {
        if (file) file->Release();
    }
    // May be called many times in one test, as the table tests do for each row. The old object has
    // to go first: its final Release saves an unsaved change to the same path and would overwrite
    // the new text if that were written earlier.
    CONFIG_FILE* Open(const std::string& text) {
        if (file) file->Release();
        path = dir / "test.cfg";
        EXPECT_TRUE(WriteWholeFile(path, text));
        file = OpenConfigFile(path.c_str());
        EXPECT_NE(file, nullptr);
        return file;
    }
    // The text as it stands in memory, by way of Save.
    std::string Saved() {
        // Saving is a side effect the caller must expect: afterwards the file counts as
        // unmodified. If nothing was changed, Save writes nothing and the result is simply what is
        // on disk.
        EXPECT_TRUE(file->Save());
        return ReadWholeFile(path);
    }
    std::string Get(const char* section, const char* key, const char* filter = nullptr) {
        char buffer[200];
        if (!file->GetString(section, key, filter, buffer, sizeof buffer)) return "<none>";
        return buffer;
    }

    TempDir dir;
    std::string path;
    // Holds one reference that belongs to the fixture. Null means there is nothing to release.
    CONFIG_FILE* file = nullptr;
};

TEST(Crc32Test, StandardCheckValues) {
    // 0xCBF43926 is the published check value of the common CRC-32 for these nine digits. An empty
    // input gives 0.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

struct ParseCase {
    const char* text;
    int64_t value;
    // Compared as a whole, so a row fails for a style bit too many as well as for one missing.
    uint32_t flags;
};

TEST(ParseValueTest, WordsNumbersAndStyles) {
    // The sign is read before the 0x prefix, which is why "-0x10" gives -16 with both flags.
    // Numbers are gathered in 64 unsigned bits: 18446744073709551615 is 2^64 - 1 and comes back as
    // -1, and one more wraps to 0. Text after the digits is ignored, so "12abc" is 12.
    const ParseCase cases[] = {
        {"Yes", 1, ValueYesNo},
        {"y", 1, ValueYesNo},
        {"no", 0, ValueYesNo},
        {"N", 0, ValueYesNo},
        {"nothing", 0, ValueYesNo}, // a word matches as a prefix
        {"OFF", 0, ValueOnOff},
        {"on", 1, ValueOnOff},
        {"o", 0, 0}, // the single letter o is no word
        {"true", 1, ValueTrueFalse},
        {"T", 1, ValueTrueFalse},
        {"False", 0, ValueTrueFalse},
        {"f", 0, ValueTrueFalse},
        {"-0x10", -16, ValueHex | ValueNegative},
        {"0xff", 255, ValueHex},
        {"0XaB", 171, ValueHex},
        {"1Fh", 31, ValueHex},
        {"1h", 1, ValueHex},
        {"ffh", 0, 0}, // hex with suffix must start with a decimal digit
        {"0x", 0, 0},  // no hex digit after 0x: decimal 0
        {"  42  ", 42, 0},
        {"\t+7\r\n", 7, 0},
        {"-5", -5, ValueNegative},
        {"", 0, 0},
        {"   ", 0, 0},
        {"12abc", 12, 0},
        {"abc", 0, 0},
        {"18446744073709551615", -1, 0},
        {"18446744073709551616", 0, 0}, // wraps around silently
    };
    for (const ParseCase& c : cases) {
        // Starts with a value other than 0, so that rows expecting no flags fail if ParseValue
        // leaves the variable unwritten.
        uint32_t flags = 99;
        EXPECT_EQ(ParseValue(c.text, kZeroTerminated, &flags), c.value) << c.text;
        EXPECT_EQ(flags, c.flags) << c.text;
    }
    // Only "12" is seen of "123". The flags pointer may be null when the caller has no use for the
    // style.
    EXPECT_EQ(ParseValue("123", 2, nullptr), 12); // length bounds the text
    EXPECT_EQ(ParseValue(nullptr, kZeroTerminated, nullptr), 0);
}

struct FormatCase {
    int64_t number;
    uint32_t flags;
    const char* text;
};

TEST(FormatValueTest, StylesAndNumbers) {
    // A word style applies only to 0 and 1, so 2 with ValueYesNo comes out as digits. Without
    // ValueNegative the number is taken as unsigned, and the same -1 becomes 18446744073709551615.
    const FormatCase cases[] = {
        {0, ValueYesNo, "no"},
        {1, ValueYesNo, "yes"},
        {0, ValueTrueFalse, "false"},
        {1, ValueTrueFalse, "true"},
        {0, ValueOnOff, "off"},
        {1, ValueOnOff, "on"},
        {0, ValueHex, "0x0"},
        {1, ValueHex, "0x1"},
        {0, 0, "0"},
        {1, 0, "1"},
        {0, ValueYesNo | ValueTrueFalse | ValueOnOff, "no"}, // yes/no is tried first
        {1, ValueTrueFalse | ValueOnOff, "true"},
        {2, ValueYesNo, "2"},
        {255, ValueHex, "0xFF"},
        {-1, ValueHex, "0xFFFFFFFFFFFFFFFF"},
        {-1, ValueNegative, "-1"},
        {-1, 0, "18446744073709551615"},
        {std::numeric_limits<int64_t>::min(), ValueNegative, "-9223372036854775808"},
        {1234567890, 0, "1234567890"},
    };
    for (const FormatCase& c : cases) {
        // The longest texts in the table, the smallest int64_t and 2^64 - 1, have 20 characters
        // each, so the buffer must hold at least 21 bytes.
        char buffer[kFormatValueSize];
        EXPECT_STREQ(FormatValue(buffer, c.number, c.flags), c.text) << c.number;
    }
}

// The style may change how a number looks but not what it reads back as. With style 0, for
// example, -2 is written as 18446744073709551614, and parsing wraps that back to -2. With
// ValueYesNo, 1 is written as "yes" and 2 as "2".
TEST(FormatValueTest, ParseReadsBackWhatFormatWrote) {
    const int64_t numbers[] = {0,
                               1,
                               2,
                               -2,
                               255,
                               65536,
                               std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
    const uint32_t styles[] = {0, ValueHex, ValueNegative, ValueYesNo, ValueOnOff};
    for (int64_t n : numbers)
        for (uint32_t style : styles) {
            char buffer[kFormatValueSize];
            FormatValue(buffer, n, style);
            EXPECT_EQ(ParseValue(buffer, kZeroTerminated, nullptr), n) << buffer;
        }
}

struct LookupCase {
    const char* text;
    // Null and "" both mean the unnamed section.
    const char* section;
    const char* key;
    // Null means no filter. Otherwise the line must also contain this text somewhere from its '='
    // on.
    const char* filter;
    const char* value; // "<none>" when nothing matches
};

TEST_F(ConfigFileTest, LookupFollowsTheTextFormat) {
    // Two rules meet in several rows. A lone quote stays, because one character cannot be both the
    // opening and the closing one. The filter "TX" is found inside "=txt", while "=c" includes the
    // sign and so ties the match to the start of the value. With "[sec" the key is found under
    // neither "sec" nor "", as the broken header has already ended the unnamed section.
    const LookupCase cases[] = {
        // first match in file order, names compared without regard to case
        {"[Tabs]\nTabSize = 4\n[TABS]\ntabsize=8\n", "tabs", "TABSIZE", nullptr, "4"},
        {"[Tabs]\nx=1\n[TABS]\ntabsize=8\n", "tabs", "TabSize", nullptr, "8"},
        // quoting: outer blanks trimmed, then one quote removed from each end
        {"k=  \"  x  \"  \n", "", "k", nullptr, "  x  "},
        {"k=\"x\n", "", "k", nullptr, "\"x"},
        {"k=\"\"\n", "", "k", nullptr, ""},
        {"k=\"\n", "", "k", nullptr, "\""},
        {"k=\"a\"b\"\n", "", "k", nullptr, "a\"b"},
        // comments only at the start of a line
        {"#k=1\n;k=2\n  # k=3\nk=4\n", "", "k", nullptr, "4"},
        {"k=a ; b # c\n", "", "k", nullptr, "a ; b # c"},
        {"k=a=b\n", "", "k", nullptr, "a=b"},
        // blanks around key and value
        {"  \tk \t=  v w \t\r\n", nullptr, "k", nullptr, "v w"},
        // a key with no '=' has an empty value; a line starting with '=' is ignored
        {"flag\n", "", "flag", nullptr, ""},
        {"=x\n", "", "", nullptr, "<none>"},
        // whole names only
        {"TabSize=4\n", "", "Tab", nullptr, "<none>"},
        {"Tab=4\n", "", "TabSize", nullptr, "<none>"},
        // a lone CR does not end a line
        {"a=1\r\nb=2\rc=3\n", "", "b", nullptr, "2\rc=3"},
        {"a=1\r\nb=2\rc=3\n", "", "c", nullptr, "<none>"},
        // no line end at all
        {"k=v", "", "k", nullptr, "v"},
        // sections: unnamed before the first header and under [], blanks inside brackets,
        // text after ']' ignored, a header without ']' matches nothing and ends a section
        {"k=0\n[x]\nk=1\n[]\nk=2\n", "", "k", nullptr, "0"},
        {"[x]\nk=1\n[]\nk=2\n", "", "k", nullptr, "2"},
        {"[x]\nk=1\n[]\nk=2\n", "X", "k", nullptr, "1"},
        {"[ a ]\nk=1\n", " a ", "k", nullptr, "1"},
        {"[ a ]\nk=1\n", "a", "k", nullptr, "<none>"},
        {"[a] junk\nk=1\n", "a", "k", nullptr, "1"},
        {"[sec\nk=1\n", "sec", "k", nullptr, "<none>"},
        {"[sec\nk=1\n", "", "k", nullptr, "<none>"},
        {"[a]\nk=1\n", "", "k", nullptr, "<none>"},
        // value filters: from the '=' on, without regard to case
        {"ext=c\next=txt\n", "", "ext", "TX", "txt"},
        {"ext=c\next=txt\n", "", "ext", "=c", "c"},
        {"ext=c\next=txt\n", "", "ext", "", "c"},
        {"ext=c\next=txt\n", "", "ext", "zz", "<none>"},
        // form feed is not blank; bytes of a binary file are just bytes
        {"\fk=1\n", "", "k", nullptr, "<none>"},
        {"a=\x01\x02\xff\n\x7f\x80=y\nk=v\n", "", "k", nullptr, "v"},
    };
    for (const LookupCase& c : cases) {
        Open(c.text);
        // The section is replaced in the message when null, since a null char pointer must not be
        // sent to a stream.
        EXPECT_EQ(Get(c.section, c.key, c.filter), c.value)
            << "text: " << c.text << " section: " << (c.section ? c.section : "(none)")
            << " key: " << c.key;
    }
}

TEST_F(ConfigFileTest, BinaryTextWithZeroBytesIsScannedWhole) {
    // The length is given because the text holds zero bytes, at which the constructor would
    // otherwise stop. The 17 bytes are 7 for the first line, 5 for the header, 4 for k=v and the
    // final zero.
    Open(std::string("a=1\0\0x\n[s\0]\nk=v\n\0", 17));
    EXPECT_EQ(Get("", "a"), "1"); // the value holds a zero byte: read as "1"
    // The header's name is the two bytes s and zero, which is not the whole name "s".
    EXPECT_EQ(Get("s", "k"), "<none>");
    EXPECT_TRUE(file->SetString("", "b", nullptr, "2"));
    // The new line b=2 with CR LF adds 5 bytes to the 17. It goes after the last non-blank line of
    // the unnamed section, and the zero bytes around it stay where they were.
    EXPECT_EQ(Saved(), std::string("a=1\0\0x\nb=2\r\n[s\0]\nk=v\n\0", 22));
}

TEST_F(ConfigFileTest, GetStringBufferSizes) {
    Open("k=hello\n");
    char buffer[8];
    // Fills the buffer with a known byte, so that a write beyond the given size shows.
    std::memset(buffer, 'x', sizeof buffer);
    // Size 1 leaves room for the terminator alone. A cut value still counts as found.
    EXPECT_TRUE(file->GetString("", "k", nullptr, buffer, 1));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    // Three characters and the terminator fit in 4 bytes, so "hello" is cut to "hel".
    EXPECT_TRUE(file->GetString("", "k", nullptr, buffer, 4));
    EXPECT_STREQ(buffer, "hel");
    // With size 0 nothing is stored and the call becomes a test of whether the key exists.
    EXPECT_TRUE(file->GetString("", "k", nullptr, nullptr, 0));
    EXPECT_TRUE(file->GetString(nullptr, "k", nullptr, buffer, 0));
    EXPECT_FALSE(file->GetString("", "missing", nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(file->GetString("", nullptr, nullptr, buffer, sizeof buffer));
}

// The type code gives the width in bits, negative for signed targets. Code 1 is a flag kept in one
// byte. The target must be as wide as the code says, as the call cannot check it.
TEST_F(ConfigFileTest, GetNumberStoresInTheWidthOfTheTypeCode) {
    Open("big=300\nneg=-1\nzero=0\nword=yes\nhex=0x1234\n");
    uint8_t b = 7;
    EXPECT_TRUE(file->GetNumber("", "big", 8, &b));
    // 300 is 256 + 44, and only the low 8 bits fit.
    EXPECT_EQ(b, 44);
    // As a flag, a number other than 0 is stored as 1, not as its lowest bit, which would be 0 for
    // 300.
    EXPECT_TRUE(file->GetNumber("", "big", 1, &b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(file->GetNumber("", "zero", 1, &b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(file->GetNumber("", "word", 1, &b));
    EXPECT_EQ(b, 1);
    int8_t sb = 0;
    EXPECT_TRUE(file->GetNumber("", "neg", -8, &sb));
    EXPECT_EQ(sb, -1);
    // The second element is a marker next to the target.
    uint16_t w[2] = {0, 0xAAAA};
    EXPECT_TRUE(file->GetNumber("", "hex", 16, &w[0]));
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[1], 0xAAAA); // nothing written beyond the width
    uint32_t u = 0;
    EXPECT_TRUE(file->GetNumber("", "neg", 32, &u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    int64_t q = 0;
    EXPECT_TRUE(file->GetNumber("", "neg", -64, &q));
    EXPECT_EQ(q, -1);
    // A null target asks only whether the key exists, but the type code is still checked, as the
    // call with code 0 below shows.
    EXPECT_TRUE(file->GetNumber("", "big", 64, nullptr));
    // 7 is not one of the accepted widths, so the call fails although the key exists.
    EXPECT_FALSE(file->GetNumber("", "big", 7, &q));
    EXPECT_FALSE(file->GetNumber("", "big", 0, nullptr));
    EXPECT_FALSE(file->GetNumber("", "missing", 64, &q));
}

// A write applied to a text, and the exact text that must result.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* filter;
    const char* value;
    const char* after;
};

TEST_F(ConfigFileTest, SetStringRewritesInPlace) {
    // New lines end in CR LF even in a text that uses LF alone, and a last line without an end
    // gets one first. A new section is set off by an empty line, also in an empty text. Values
    // that begin or end with a blank, or are quoted at both ends, get an extra pair of quotes,
    // because reading trims blanks and removes one pair: "q" is stored as ""q"" and comes back as
    // "q".
    const WriteCase cases[] = {
        {"new section, quoted value", "x=1\r\n", "Sec", "k", nullptr, " a",
         "x=1\r\n\r\n[Sec]\r\nk=\" a\"\r\n"},
        {"new section in an empty text", "", "s", "k", nullptr, "v", "\r\n[s]\r\nk=v\r\n"},
        {"existing key keeps its place", "[s]\r\nk = old\r\n# note\r\n\r\nj=2\r\n", "s", "k",
         nullptr, "new", "[s]\r\nk=new\r\n# note\r\n\r\nj=2\r\n"},
        {"old quoting and blanks are not kept", "k =  \"v\"  \n", "", "k", nullptr, "w", "k=w\r\n"},
        {"the caller's letter case replaces the key's", "[s]\r\nKEY=1\r\n", "S", "key", nullptr,
         "2", "[s]\r\nkey=2\r\n"},
        {"key blanks trimmed", "", "", "  k \t", nullptr, "v", "k=v\r\n"},
        {"trimmed key replaces its line", "k=1\r\nj=2\r\n", "", " k ", nullptr, "v",
         "k=v\r\nj=2\r\n"},
        {"after the section's last non-blank line", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "z",
         nullptr, "3", "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
        {"LF-only text", "[a]\nx=1\n\n\n[b]\n", "a", "z", nullptr, "3",
         "[a]\nx=1\nz=3\r\n\n\n[b]\n"},
        {"last section without a line end", "[a]\r\nx=1", "a", "z", nullptr, "3",
         "[a]\r\nx=1\r\nz=3\r\n"},
        {"header alone without a line end", "[a]", "a", "z", nullptr, "3", "[a]\r\nz=3\r\n"},
        {"header directly followed by a header", "[a]\r\n[b]\r\n", "a", "z", nullptr, "3",
         "[a]\r\nz=3\r\n[b]\r\n"},
        {"text ends inside the second occurrence", "[a]\r\nx=1\r\n[b]\r\n[a]\r\ny=2\r\n", "a", "z",
         nullptr, "3", "[a]\r\nx=1\r\n[b]\r\n[a]\r\ny=2\r\nz=3\r\n"},
        {"text ends outside: after the first occurrence",
         "[a]\r\nx=1\r\n\r\n[b]\r\n[a]\r\ny=2\r\n[c]\r\n", "a", "z", nullptr, "3",
         "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\n[a]\r\ny=2\r\n[c]\r\n"},
        {"unnamed section in an empty text", "", nullptr, "k", nullptr, "v", "k=v\r\n"},
        {"unnamed section above the first header", "# top\r\n\r\n[a]\r\n", "", "k", nullptr, "v",
         "# top\r\nk=v\r\n\r\n[a]\r\n"},
        {"only blanks before the first header", "\r\n\t\r\n[a]\r\n", "", "k", nullptr, "v",
         "k=v\r\n\r\n\t\r\n[a]\r\n"},
        {"empty value writes the bare key", "k=1\r\n", "", "k", nullptr, "", "k\r\n"},
        {"quotes at the ends are protected", "", "", "k", nullptr, "\"q\"", "k=\"\"q\"\"\r\n"},
        {"trailing blank is protected", "", "", "k", nullptr, "a\t", "k=\"a\t\"\r\n"},
        {"inner quotes and '=' stay bare", "", "", "k", nullptr, "a=\"b;c", "k=a=\"b;c\r\n"},
        {"a filter picks the line to replace", "ext=c\r\next=txt\r\n", "", "ext", "TXT", "md",
         "ext=c\r\next=md\r\n"},
        {"a filter that matches nothing adds a line", "ext=c\r\n", "", "ext", "h", "h",
         "ext=c\r\next=h\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.before);
        ASSERT_TRUE(file->SetString(c.section, c.key, c.filter, c.value));
        // Saving here also puts the new text on disk, which the reopening below depends on.
        EXPECT_EQ(Saved(), c.after);
        // What was written reads back unchanged, also after reopening.
        file->Release();
        file = OpenConfigFile(path.c_str());
        // On failure the pointer is null, so TearDown has nothing to release.
        ASSERT_NE(file, nullptr);
        // The line holds the trimmed key, so the lookup uses that: a key given as "  k \t" is now
        // "k".
        std::string key = c.key;
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        // Where a filter chose the line, an earlier line with the same key still exists and would
        // be found first. The new value then serves as the filter, so that "md" is found behind
        // "ext=c".
        EXPECT_EQ(Get(c.section, key.c_str(), c.filter ? c.value : nullptr), c.value);
    }
}

TEST_F(ConfigFileTest, SetStringWithNoValueWritesTheBareKey) {
    Open("[s]\r\nk=1\r\n");
    // A null value gives the same line as the empty one.
    EXPECT_TRUE(file->SetString("s", "k", nullptr, nullptr));
    EXPECT_EQ(Saved(), "[s]\r\nk\r\n");
    EXPECT_EQ(Get("s", "k"), "");
}

// Each of these names or values would turn into something else when the text is parsed again. Key
// "a=b" with value "v" would give the line a=b=v, read as key "a" with value "b=v". A line end in
// the value "x\n[t]" would start a section.
TEST_F(ConfigFileTest, WritesThatCouldNotReadBackAreRefused) {
    const std::string text = "[s]\r\nk=1\r\n";
    Open(text);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"s", "", "v"},    {"s", "  ", "v"},   {"s", "a=b", "v"},  {"s", "#k", "v"},
        {"s", ";k", "v"},  {"s", "[k", "v"},   {"s", "a\nb", "v"}, {"s", "k", "x\n[t]"},
        {"a]b", "k", "v"}, {"a\nb", "k", "v"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(file->SetString(r.section, r.key, nullptr, r.value)) << r.key << r.value;
    // Compares the whole text, so a refused write that had added even a section header would show.
    EXPECT_EQ(Saved(), text);
}

TEST_F(ConfigFileTest, UntouchedLinesKeepTheirBytes) {
    // Mixes line ends, blanks, comments, text after a header and bytes outside ASCII, because a
    // write may touch no more than the one line it is meant for.
    const std::string before = "; a comment\n"
                               "\tindented = 1   \r\n"
                               "\n"
                               "[Window.1]   trailing text\r\n"
                               "  FontName =  \"Courier  \"\r\n"
                               "WindowX=10\n"
                               "# another\r\n"
                               "   \r\n"
                               "[FileTypes]\n"
                               "x=\x01\x7f\xfe\n"
                               "last line without end";
    Open(before);
    ASSERT_TRUE(file->SetString("window.1", "WindowX", nullptr, "250"));
    std::string expected = before;
    // The old line is 11 bytes with its LF. Only the rewritten line changes to CR LF, while its
    // neighbours keep their own ends.
    expected.replace(expected.find("WindowX=10\n"), 11, "WindowX=250\r\n");
    EXPECT_EQ(Saved(), expected);

    ASSERT_TRUE(file->DeleteValue("Window.1", "fontname", nullptr));
    const size_t font = expected.find("  FontName");
    // Removes the whole line with its leading blanks and its line end, as DeleteValue must do.
    expected.erase(font, expected.find("WindowX") - font);
    EXPECT_EQ(Saved(), expected);

    // Save and reopen give back exactly the text that was in memory.
    file->Release();
    file = OpenConfigFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(Get("", "indented"), "1");
    EXPECT_EQ(Get("FileTypes", "x"), "\x01\x7f\xfe");
}

TEST_F(ConfigFileTest, DeleteValueRemovesOnlyTheFirstMatch) {
    // The same key stands twice in [s] and once in [t], so a deletion that runs on past the first
    // match or past the section would be seen.
    Open("[s]\r\na=1\r\nb=2\r\na=3\r\n[t]\r\na=4\r\n");
    EXPECT_TRUE(file->DeleteValue("S", "A", nullptr));
    EXPECT_EQ(Saved(), "[s]\r\nb=2\r\na=3\r\n[t]\r\na=4\r\n");
    // The filter now picks the remaining a=3. After it [s] has no such key, and the next call
    // fails without going on to a=4 in [t].
    EXPECT_TRUE(file->DeleteValue("s", "a", "3"));
    EXPECT_FALSE(file->DeleteValue("s", "a", nullptr));
    EXPECT_FALSE(file->DeleteValue("u", "a", nullptr));
    EXPECT_EQ(Saved(), "[s]\r\nb=2\r\n[t]\r\na=4\r\n");
    // Here the line to delete runs to the end of the text rather than to an LF.
    Open("k=v"); // the last line without a line end
    EXPECT_TRUE(file->DeleteValue(nullptr, "k", nullptr));
    EXPECT_EQ(Saved(), "");
}

struct NumberCase {
    const char* name;
    const char* before;
    // As in GetNumber: the width in bits, negative for signed, 1 for a flag.
    int32_t typeCode;
    // Passed in full 64 bits. SetNumber reduces it to the width of the type code before it is
    // formatted.
    int64_t number;
    const char* after;
};

TEST_F(ConfigFileTest, SetNumberKeepsTheStyleOfTheOldValue) {
    // The number is first cut to its type and then written in the old value's style. For code -16,
    // 0x18000 keeps its low bits 0x8000, which is -32768. For code 1, 42 becomes 1 and over "off"
    // is written as "on". The sign comes from the type code and not from the old text, so -1 as
    // unsigned over k=-5 is written as 2^64 - 1. A new key has no style and gets digits. Unlike
    // GetNumber, code 3 is accepted.
    const NumberCase cases[] = {
        {"yes becomes no", "k=yes\r\n", 1, 0, "k=no\r\n"},
        {"yes stays yes", "k=Yes\r\n", 1, 1, "k=yes\r\n"},
        {"flag from any non-zero", "k=off\r\n", 1, 42, "k=on\r\n"},
        {"new flag key", "", 1, 0, "k=0\r\n"},
        {"new flag key one", "", 1, 5, "k=1\r\n"},
        {"hex stays hex", "k=0x10\r\n", 32, 255, "k=0xFF\r\n"},
        {"suffix hex is written with 0x", "k=10h\r\n", 32, 16, "k=0x10\r\n"},
        {"signed byte", "", -8, 255, "k=-1\r\n"},
        {"signed 16 bits", "k=1\r\n", -16, 0x18000, "k=-32768\r\n"},
        {"unsigned byte", "", 8, -1, "k=255\r\n"},
        {"unsigned 32 bits", "", 32, -1, "k=4294967295\r\n"},
        {"unsigned over an old negative", "k=-5\r\n", 64, -1, "k=18446744073709551615\r\n"},
        {"signed over an old negative", "k=-5\r\n", -32, 7, "k=7\r\n"},
        {"other code: unchanged, unsigned", "", 3, -2, "k=18446744073709551614\r\n"},
        {"true/false word on 2 falls back to digits", "k=true\r\n", 32, 2, "k=2\r\n"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.before);
        ASSERT_TRUE(file->SetNumber(nullptr, "k", c.typeCode, c.number));
        EXPECT_EQ(Saved(), c.after);
    }
}

// Whether a file is modified depends on its text, not on the number of writes made. If Save wrote
// here because a change had once taken place, it would wipe out the other program's line.
TEST_F(ConfigFileTest, UndoneChangeLeavesSaveNothingToWrite) {
    Open("k=1\r\n");
    ASSERT_TRUE(file->SetString("", "k", nullptr, "2"));
    // Another program changes the file while ours has an unsaved change.
    ASSERT_TRUE(WriteWholeFile(path, "k=1\r\nexternal=1\r\n"));
    ASSERT_TRUE(file->SetString("", "k", nullptr, "1")); // back to the text first read
    // Having nothing to write counts as success.
    EXPECT_TRUE(file->Save());
    EXPECT_EQ(ReadWholeFile(path), "k=1\r\nexternal=1\r\n"); // nothing was written
}

// The four steps build on each other: the object is unmodified up to the SetString of "c", and its
// unsaved change is what the last step needs.
TEST_F(ConfigFileTest, ReloadPicksUpDiskChangesOnlyWhenClean) {
    Open("a=1\r\n");
    ASSERT_TRUE(WriteWholeFile(path, "a=2\r\nb=3\r\n"));
    EXPECT_EQ(Get("", "a"), "1"); // reads never reload
    file->Reload();
    EXPECT_EQ(Get("", "a"), "2");

    // Same size, other time: still re-read.
    ASSERT_TRUE(WriteWholeFile(path, "a=4\r\nb=3\r\n"));
    // Both texts are 10 bytes long, and two writes close together may get the same time stamp.
    // Setting a fixed time far in the past makes sure the time differs from the one seen before.
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    file->Reload();
    EXPECT_EQ(Get("", "a"), "4");

    // A write reloads first, so the disk change is kept and the new line added.
    ASSERT_TRUE(WriteWholeFile(path, "a=5\r\n"));
    // The object is still unmodified here, so the write starts from the text on disk and the
    // result in memory is a=5 followed by c=6.
    ASSERT_TRUE(file->SetString("", "c", nullptr, "6"));
    EXPECT_EQ(Get("", "a"), "5");

    // With an unsaved change, nothing on disk replaces the text.
    ASSERT_TRUE(WriteWholeFile(path, "a=7\r\nzz=1\r\n"));
    file->Reload();
    EXPECT_EQ(Get("", "a"), "5");
    EXPECT_EQ(Get("", "zz"), "<none>");
    // Saving replaces the file as a whole, so the outside change a=7 and the key zz are gone.
    EXPECT_EQ(Saved(), "a=5\r\nc=6\r\n");
}

TEST_F(ConfigFileTest, ReloadIgnoresAFileThatGrewTooLarge) {
    Open("a=1\r\n");
    // 30005 bytes in all. The object keeps its former text and stays usable instead of becoming
    // empty.
    ASSERT_TRUE(WriteWholeFile(path, "a=2\r\n" + std::string(30000, '#')));
    file->Reload();
    EXPECT_EQ(Get("", "a"), "1");
}

TEST_F(ConfigFileTest, SizeLimitOnOpeningAndGrowing) {
    // Sets the path directly, because Open expects the opening to succeed.
    path = dir / "big.cfg";
    // 30000 bytes is the first size that is refused, and the 29999 bytes used further down are the
    // largest that is accepted.
    ASSERT_TRUE(WriteWholeFile(path, std::string(30000, '#')));
    EXPECT_EQ(OpenConfigFile(path.c_str()), nullptr);
    EXPECT_EQ(OpenConfigFileReadOnly(path.c_str()), nullptr);

    // The first line takes 5 bytes and the filler brings the text to 29999. As it begins with '#',
    // the filler is one long comment and adds no key.
    const std::string text = "k=1\r\n" + std::string(29999 - 5, '#');
    ASSERT_TRUE(WriteWholeFile(path, text));
    file = OpenConfigFile(path.c_str());
    ASSERT_NE(file, nullptr);
    // The slack of the buffer still takes a small change...
    EXPECT_TRUE(file->SetString("", "k", nullptr, "2"));
    // ...but growing beyond it to 30000 bytes or more is refused, the text unchanged.
    EXPECT_FALSE(file->SetString("", "long", nullptr, std::string(500, 'x').c_str()));
    // A number is short, but here it needs a new section with a 400-byte name. The limit therefore
    // has to cover the header as well as the line.
    EXPECT_FALSE(file->SetNumber(std::string(400, 's').c_str(), "n", 64, 1));
    EXPECT_EQ(Get("", "long"), "<none>");
    // Replacing 1 by 2 keeps the size, so the text is still 29999 bytes long and saves normally.
    EXPECT_EQ(Saved(), "k=2\r\n" + std::string(29999 - 5, '#'));
}

// Works on a file object without a path, so no fixture is needed and the test releases the object
// itself.
TEST(ConfigMemoryTest, GrowsUntilTheLimitAndStaysConsistent) {
    CONFIG_FILE* file = CreateMemoryConfig();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileName(), nullptr);
    const std::string value(100, 'v');
    int written = 0;
    for (int i = 0; i < 1000; i++) {
        std::string key = "key" + std::to_string(i);
        // Stops at the first refused write, so written is both the number of stored keys and the
        // number in the name of the refused one.
        if (!file->SetString("s", key.c_str(), nullptr, value.c_str())) break;
        written++;
    }
    EXPECT_GT(written, 200);
    // A line takes 107 bytes for key0 and 109 for key100: the key, '=', 100 bytes of value and CR
    // LF. That makes about 275 lines below the limit.
    EXPECT_LT(written, 300); // roughly 30000 / 107 bytes a line
    char buffer[200];
    EXPECT_TRUE(file->GetString("s", ("key" + std::to_string(written - 1)).c_str(), nullptr, buffer,
                                sizeof buffer));
    // The last write that succeeded is stored whole, although the buffer was nearly full.
    EXPECT_EQ(buffer, value);
    EXPECT_FALSE(
        file->GetString("s", ("key" + std::to_string(written)).c_str(), nullptr, nullptr, 0));
    // With no file behind the object there is nothing to write, which counts as success.
    EXPECT_TRUE(file->Save());
    file->Release();
}

TEST_F(ConfigFileTest, FailedSaveKeepsTheFileAndTheChange) {
    const std::string original = "a=1\r\nb=2\r\nc=3\r\n";
    // Covers both directions, because the new text can be longer or shorter than the file it
    // replaces. Leftover bytes or a cut file would show in the comparison with the original.
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "text grows" : "text shrinks");
        Open(original);
        if (grow)
            ASSERT_TRUE(file->SetString("", "d", nullptr, std::string(100, 'd').c_str()));
        else
            ASSERT_TRUE(file->DeleteValue("", "b", nullptr));
        // Makes the next file write fail, so the failure comes at a known point in Save.
        FailNextFileWrites(1);
        EXPECT_FALSE(file->Save());
        // Ends the simulated failure before anything else is written, as the second Save must
        // succeed.
        FailNextFileWrites(0);
        EXPECT_EQ(ReadWholeFile(path), original);
        // Still modified: the next Save writes, and so would the final Release.
        EXPECT_TRUE(file->Save());
        // The second Save had no new change to write, so this text proves that the failed one kept
        // the object marked as modified.
        EXPECT_EQ(ReadWholeFile(path),
                  grow ? original + "d=" + std::string(100, 'd') + "\r\n" : "a=1\r\nc=3\r\n");
    }
}

TEST_F(ConfigFileTest, SaveThatCannotOpenTheFileTriesAgainLater) {
    Open("a=1\r\n");
    ASSERT_TRUE(file->SetString("", "a", nullptr, "2"));
    // A folder in the file's place makes opening fail for every user. Taking away write permission
    // would not stop root.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0); // a folder where the file was
    EXPECT_FALSE(file->Save());
    // The path must be free again before the release, or that save would fail too and the change
    // would be lost.
    ASSERT_EQ(rmdir(path.c_str()), 0);
    file->Release(); // still modified: the final release saves (and creates the file)
    // The object is gone after its last release, and TearDown would otherwise release it again.
    file = nullptr;
    EXPECT_EQ(ReadWholeFile(path), "a=2\r\n");
}

TEST_F(ConfigFileTest, ReleaseSavesAModifiedFile) {
    Open("a=1\r\n");
    ASSERT_TRUE(file->SetNumber("", "a", 32, 9));
    // Two references are held now, so the first Release gives up one and the second is the final
    // one that saves.
    file->Retain();
    file->Release();
    EXPECT_EQ(ReadWholeFile(path), "a=1\r\n"); // still held: nothing written yet
    file->Release();
    file = nullptr;
    EXPECT_EQ(ReadWholeFile(path), "a=9\r\n");
}

TEST_F(ConfigFileTest, ReadOnlyFileIsNeverChanged) {
    path = dir / "ro.cfg";
    ASSERT_TRUE(WriteWholeFile(path, "[s]\r\na=1\r\n"));
    // A separate way to open, so Open of the fixture cannot be used and the path is set by hand.
    file = OpenConfigFileReadOnly(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Get("s", "a"), "1");
    EXPECT_FALSE(file->SetString("s", "a", nullptr, "2"));
    EXPECT_FALSE(file->SetNumber("s", "b", 32, 2));
    EXPECT_FALSE(file->DeleteValue("s", "a", nullptr));
    // Refused writes leave nothing to save, so this succeeds even for a read-only file.
    EXPECT_TRUE(file->Save());
    // Releasing before the comparison also covers the save that a final release may do.
    file->Release();
    file = nullptr;
    EXPECT_EQ(ReadWholeFile(path), "[s]\r\na=1\r\n");

    // An empty file opened read-only still works.
    ASSERT_TRUE(WriteWholeFile(path, ""));
    file = OpenConfigFileReadOnly(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Get("", "a"), "<none>");
}

TEST_F(ConfigFileTest, OpeningAndCreating) {
    path = dir / "new.cfg";
    // A missing file is not created by opening it, or the creation further down would fail.
    EXPECT_EQ(OpenConfigFile(path.c_str()), nullptr);
    EXPECT_EQ(OpenConfigFile(nullptr), nullptr);
    EXPECT_EQ(OpenConfigFile(dir.path().c_str()), nullptr); // a folder
    file = CreateConfigFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetFileName(), path.c_str());
    // The file exists on disk, empty, as soon as it is created and before the first Save.
    EXPECT_EQ(ReadWholeFile(path), "");
    // Creating refuses an existing file, so its contents cannot be lost. Missing folders are not
    // created either, as the next call shows.
    EXPECT_EQ(CreateConfigFile(path.c_str()), nullptr); // exists now
    EXPECT_EQ(CreateConfigFile((dir / "missing/x.cfg").c_str()), nullptr);
    EXPECT_TRUE(file->SetString("", "k", nullptr, "v"));
    EXPECT_EQ(Saved(), "k=v\r\n");
    EXPECT_FALSE(file->Reserved());
}

// Reads on from where the iterator stands and leaves it at the end, so a caller must rewind it to
// list the names again. The caller keeps the iterator and has to release it. Names longer than 99
// bytes are cut.
std::vector<std::string> Names(CONFIG_ITERATOR* it) {
    std::vector<std::string> names;
    char buffer[100];
    while (it->Next(buffer, sizeof buffer))
        names.push_back(buffer);
    return names;
}

using Strings = std::vector<std::string>;

TEST_F(ConfigFileTest, IteratorsListNamesInFileOrder) {
    Open("top=0\n[a]\nk1=1\n# c=2\n=x\nk2\n[b\nq=1\n[ A ]\n[a]\nk1=3\n[]\nu=1\n");
    CONFIG_ITERATOR* sections = file->CreateSectionIterator();
    ASSERT_NE(sections, nullptr);
    // One entry per header, repeated ones included. The lines before the first header add no
    // entry, so the "" comes from []. The broken header is listed as "b" although no lookup finds
    // keys under it.
    EXPECT_EQ(Names(sections), (Strings{"a", "b", " A ", "a", ""}));
    // At the end Next keeps failing until Rewind is called.
    EXPECT_FALSE(sections->Next(nullptr, 0));
    sections->Rewind();
    EXPECT_TRUE(sections->Next(nullptr, 0)); // only advances
    char small[2];
    // The call before has passed over "a". Two bytes are just enough for "b" and its terminator.
    EXPECT_TRUE(sections->Next(small, sizeof small));
    EXPECT_STREQ(small, "b");
    sections->Release();

    // Matches both [a] sections without regard to case, but not [ A ], whose blanks belong to the
    // name.
    CONFIG_ITERATOR* keys = file->CreateKeyIterator("A");
    ASSERT_NE(keys, nullptr);
    // The snapshot does not see later changes.
    ASSERT_TRUE(file->SetString("a", "k9", nullptr, "9"));
    // Keys of both occurrences come in one list and repeated ones are kept. The comment and the
    // line starting with '=' are left out, while k2 counts without a value.
    EXPECT_EQ(Names(keys), (Strings{"k1", "k2", "k1"}));
    keys->Release();

    CONFIG_ITERATOR* unnamed = file->CreateKeyIterator(nullptr);
    ASSERT_NE(unnamed, nullptr);
    // The unnamed section is made of the lines before the first header and those under [].
    EXPECT_EQ(Names(unnamed), (Strings{"top", "u"}));
    unnamed->Release();

    CONFIG_ITERATOR* none = file->CreateKeyIterator("nowhere");
    // An unknown section gives an iterator with no names, not null, so null can be told apart as a
    // failure.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Names(none), Strings{});
    none->Release();
}

TEST_F(ConfigFileTest, SectionsPassTheirNameInFront) {
    Open("[Window.1]\r\nWindowX=5\r\n");
    EXPECT_EQ(CreateConfigSection(nullptr, "x"), nullptr);
    // The name is kept as the caller spelled it, although the file says Window.1. Lookups match it
    // without regard to case.
    CONFIG_SECTION* section = CreateConfigSection(file, "window.1");
    CONFIG_SECTION* unnamed = CreateConfigSection(file, "");
    ASSERT_NE(section, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(section->GetSectionName(), "window.1");
    // The empty name is reported as null, so a caller must be ready for that.
    EXPECT_EQ(unnamed->GetSectionName(), nullptr);
    EXPECT_STREQ(section->GetFileName(), path.c_str());
    int32_t x = 0;
    EXPECT_TRUE(section->GetNumber("windowx", -32, &x));
    EXPECT_EQ(x, 5);
    EXPECT_TRUE(section->SetNumber("WindowY", -32, -3));
    EXPECT_TRUE(unnamed->SetString("Title", nullptr, "T"));
    EXPECT_TRUE(section->DeleteValue("WindowX", nullptr));
    CONFIG_ITERATOR* keys = section->CreateKeyIterator();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(Names(keys), Strings{"WindowY"});
    keys->Release();
    EXPECT_TRUE(section->Save());
    // Title belongs to the unnamed section and therefore goes above the first header, even though
    // it was written after WindowY.
    EXPECT_EQ(ReadWholeFile(path), "Title=T\r\n[Window.1]\r\nWindowY=-3\r\n");
    // The section keeps the file alive after the creator lets go.
    file->Release();
    file = nullptr;
    char buffer[10];
    EXPECT_TRUE(section->GetString("windowy", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "-3");
    // Each section holds its own reference to the file, so both have to be released.
    section->Release();
    unnamed->Release();
}

// Layer 0 is read first and can only lose values through the stack, layer 1 takes the writes, and
// layer 2 is the fallback. The tests below follow the key Tab, which starts out in each layer with
// a different value.
TEST(ConfigSectionStackTest, LayersReadInOrderAndWriteTheMiddleOne) {
    CONFIG_FILE* files[3];
    CONFIG_SECTION* layers[3];
    for (int i = 0; i < 3; i++) {
        files[i] = CreateMemoryConfig();
        ASSERT_NE(files[i], nullptr);
        layers[i] = CreateConfigSection(files[i], "Type");
        files[i]->Release(); // the sections hold the files
    }
    ASSERT_TRUE(layers[0]->SetString("Tab", nullptr, "override"));
    ASSERT_TRUE(layers[1]->SetString("Tab", nullptr, "written"));
    ASSERT_TRUE(layers[1]->SetString("Mid", nullptr, "m"));
    ASSERT_TRUE(layers[2]->SetString("Tab", nullptr, "fallback"));
    ASSERT_TRUE(layers[2]->SetString("Low", nullptr, "7"));
    // The order of the arguments is the order of reading.
    CONFIG_SECTION* stack = CreateConfigSectionStack(layers[0], layers[1], layers[2]);
    ASSERT_NE(stack, nullptr);
    for (CONFIG_SECTION* s : layers)
        s->Release(); // the stack holds them

    // A stack stands for several sections, so there is no single name or file to report.
    EXPECT_EQ(stack->GetSectionName(), nullptr);
    EXPECT_EQ(stack->GetFileName(), nullptr);
    char buffer[20];
    ASSERT_TRUE(stack->GetString("tab", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "override");
    uint32_t low = 0;
    // Low exists in the last layer alone, so the search has to go through the two above it.
    EXPECT_TRUE(stack->GetNumber("Low", 32, &low));
    EXPECT_EQ(low, 7u);
    EXPECT_FALSE(stack->GetString("none", nullptr, buffer, sizeof buffer));

    CONFIG_ITERATOR* keys = stack->CreateKeyIterator();
    ASSERT_NE(keys, nullptr);
    // The lists of the layers are joined without removing repeats: Tab, then Tab and Mid, then Tab
    // and Low. A caller that wants each key once must filter them itself.
    EXPECT_EQ(Names(keys), (Strings{"Tab", "Tab", "Mid", "Tab", "Low"}));
    keys->Rewind();
    EXPECT_EQ(Names(keys), (Strings{"Tab", "Tab", "Mid", "Tab", "Low"}));
    keys->Release();

    // A write removes the override so the new value is the one seen.
    EXPECT_TRUE(stack->SetString("Tab", nullptr, "new"));
    // Without the removal from layer 0, "override" would still be found first and hide the value
    // just written to layer 1.
    ASSERT_TRUE(stack->GetString("tab", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "new");
    EXPECT_TRUE(stack->SetNumber("Low", 32, 8)); // goes to layer 1, above the fallback
    EXPECT_TRUE(stack->GetNumber("Low", 32, &low));
    EXPECT_EQ(low, 8u);
    // Deleting from the stack leaves the fallback, which is never written.
    EXPECT_TRUE(stack->DeleteValue("Tab", nullptr));
    // The delete took "new" out of layer 1, so the search now reaches layer 2.
    ASSERT_TRUE(stack->GetString("tab", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "fallback");
    // Only the fallback has the key now. It does not count for deleting, so the call reports that
    // nothing was removed.
    EXPECT_FALSE(stack->DeleteValue("Tab", nullptr));
    EXPECT_TRUE(stack->Save());
    stack->Release();
}

TEST(ConfigSectionStackTest, AbsentLayersAreSkipped) {
    CONFIG_FILE* file = CreateMemoryConfig();
    CONFIG_SECTION* bottom = CreateConfigSection(file, nullptr);
    ASSERT_TRUE(bottom->SetString("k", nullptr, "v"));
    // Just the fallback layer is given. Such a stack can be read and listed but has nowhere to
    // write.
    CONFIG_SECTION* readOnlyStack = CreateConfigSectionStack(nullptr, nullptr, bottom);
    char buffer[4];
    EXPECT_TRUE(readOnlyStack->GetString("k", nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(readOnlyStack->SetString("k", nullptr, "w")); // no layer 1
    EXPECT_FALSE(readOnlyStack->DeleteValue("k", nullptr));
    // Reads again after the refused write and delete, to show that neither reached the bottom
    // layer.
    EXPECT_TRUE(readOnlyStack->GetString("k", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "v");
    CONFIG_ITERATOR* keys = readOnlyStack->CreateKeyIterator();
    EXPECT_EQ(Names(keys), Strings{"k"});
    keys->Release();
    readOnlyStack->Release();
    bottom->Release();
    file->Release();
}

TEST(ConfigIteratorStackTest, RewindStartsAgainAtTheFirstLayer) {
    CONFIG_FILE* file = CreateMemoryConfig();
    ASSERT_TRUE(file->SetString("a", "x", nullptr, "1"));
    ASSERT_TRUE(file->SetString("b", "y", nullptr, "1"));
    CONFIG_ITERATOR* a = file->CreateKeyIterator("a");
    CONFIG_ITERATOR* b = file->CreateKeyIterator("b");
    // The null in the middle is skipped. The stack holds its own references, so the two iterators
    // can be released at once.
    CONFIG_ITERATOR* stack = CreateConfigIteratorStack(a, nullptr, b);
    a->Release();
    b->Release();
    char buffer[8];
    ASSERT_TRUE(stack->Next(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "x");
    // The first iterator has already given its only key. Rewind has to reset it too, or the list
    // would start at "y".
    stack->Rewind();
    EXPECT_EQ(Names(stack), (Strings{"x", "y"}));
    stack->Release();
    file->Release();
}

struct DefineCase {
    const char* text;
    bool accepted;
    const char* section;
    const char* key;
    const char* value;
};

TEST(DefineSettingTest, CommandLineDefinitions) {
    // The first '=' ends the name, and within the name the first ':' ends the section. So
    // "s:k=a=b:c" has the value "a=b:c", and "a:b:c=1" has the key "b:c". A text without '=' sets
    // an empty value. An empty key is refused, with or without a section.
    const DefineCase cases[] = {
        {"Window:Title=abc", true, "Window", "Title", "abc"},
        {"TabSize=4", true, "", "TabSize", "4"},
        {"Flag", true, "", "Flag", ""},
        {"s:k=a=b:c", true, "s", "k", "a=b:c"},
        {"a:b:c=1", true, "a", "b:c", "1"},
        {":k=1", true, "", "k", "1"},
        {"=x", false, nullptr, nullptr, nullptr},
        {":=x", false, nullptr, nullptr, nullptr},
        {"sec:", false, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr},
    };
    for (const DefineCase& c : cases) {
        // A new object per row keeps the settings of one row from being found in the next.
        CONFIG_FILE* file = CreateMemoryConfig();
        EXPECT_EQ(DefineSetting(file, c.text), c.accepted) << c.text;
        if (c.accepted) {
            char buffer[50];
            ASSERT_TRUE(file->GetString(c.section, c.key, nullptr, buffer, sizeof buffer))
                << c.text;
            EXPECT_STREQ(buffer, c.value) << c.text;
        } else {
            // A refused definition must not have left a key behind in the unnamed section.
            CONFIG_ITERATOR* keys = file->CreateKeyIterator(nullptr);
            EXPECT_EQ(Names(keys), Strings{}) << c.text;
            keys->Release();
        }
        file->Release();
    }
    EXPECT_FALSE(DefineSetting(nullptr, "a=1"));
    CONFIG_FILE* file = CreateMemoryConfig();
    EXPECT_FALSE(DefineSetting(file, nullptr));
    // The name part is cut to 99 bytes.
    std::string longName(120, 'n');
    ASSERT_TRUE(DefineSetting(file, (longName + "=v").c_str()));
    // Names match only as a whole, so finding exactly 99 letters shows where the 120 were cut. The
    // null buffer asks just whether the key exists.
    EXPECT_TRUE(file->GetString("", std::string(99, 'n').c_str(), nullptr, nullptr, 0));
    file->Release();
}

} // namespace
} // namespace varn
