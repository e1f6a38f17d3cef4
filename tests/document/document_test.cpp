// Whole-document sessions, driven the way the command layer drives them: settings from the
// layered configuration and file types, edits as user steps with undo and redo, display rows,
// saving and reopening, the clipboard between documents, and the salvage of modified documents.
#include "support/documents.h"

#include "base/ref.h"
#include "platform/clipboard.h"
#include "text/clipbrdw.h"

#include <unistd.h>

namespace {

using varn::TEXTFILE;
using varn::TEXTSTREAM;
using varn_test::Contents;
using varn_test::DocumentTest;
using varn_test::ReadWholeFile;
using varn_test::TempDir;
using varn_test::TestReporter;
using varn_test::TestView;
using varn_test::WriteWholeFile;

// A display row as text, and its attributes as '.' (normal) and '#' (selected).
struct Row {
    std::string text, marks;
    uint8_t rest = 0;
};

Row ReadRow(TEXTFILE* document, uint64_t line, uint64_t firstLine = 0, uint64_t firstColumn = 0,
            uint64_t lastLine = 0, uint64_t lastColumn = 0, uint32_t kind = 0,
            const char* showChars = ">-~") {
    char text[80];
    uint8_t attributes[80];
    Row row;
    uint64_t n =
        document->ReadDisplayLine({{line, 0},
                                   sizeof text,
                                   {{firstLine, firstColumn}, {lastLine, lastColumn}, kind},
                                   showChars},
                                  text, attributes, &row.rest);
    row.text.assign(text, n);
    for (uint64_t i = 0; i < n; ++i)
        row.marks += attributes[i] == varn::kAttributeSelected ? '#'
                     : attributes[i] == varn::kAttributeNormal ? '.'
                                                               : '?';
    return row;
}

// A view's side of the change notifications: keeps a copy of the document's bytes up to date
// from them alone (reading inserted bytes from the document) and checks their line numbers.
class ShadowMonitor final : public varn::SOURCEMONITOR {
  public:
    ShadowMonitor(TEXTFILE* document, std::string bytes)
        : document_(document), bytes_(std::move(bytes)) {}
    void TextChanged(varn::SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                     uint64_t firstLine, uint64_t lastLine) override {
        ++calls;
        EXPECT_EQ(source, document_);
        ASSERT_LE(offset, bytes_.size());
        EXPECT_EQ(firstLine, LineOf(offset));
        std::string piece;
        if (inserted) {
            piece.assign(length, '\0');
            document_->stream->Read(offset, piece.data(), length);
            bytes_.insert(offset, piece);
        } else {
            ASSERT_LE(offset + length, bytes_.size());
            piece = bytes_.substr(offset, length);
            bytes_.erase(offset, length);
        }
        EXPECT_EQ(lastLine - firstLine, uint64_t(std::count(piece.begin(), piece.end(), '\n')));
    }
    const std::string& bytes() const { return bytes_; }
    int calls = 0;

  private:
    // Counts from the offset asked for last (the bytes before it have not changed since).
    uint64_t LineOf(uint64_t offset) {
        auto at = [&](uint64_t o) { return bytes_.begin() + static_cast<ptrdiff_t>(o); };
        if (offset >= cacheOffset_)
            cacheLine_ += std::count(at(cacheOffset_), at(offset), '\n');
        else
            cacheLine_ -= std::count(at(offset), at(cacheOffset_), '\n');
        cacheOffset_ = offset;
        return cacheLine_;
    }

    TEXTFILE* document_;
    std::string bytes_;
    uint64_t cacheOffset_ = 0, cacheLine_ = 0;
};

// The text of the platform clipboard with its kind and width.
struct ClipText {
    std::string bytes;
    uint32_t kind = 0, width = 0;
};

ClipText ReadClipboard() {
    ClipText result;
    varn::Ref<varn::CLIP> clip = varn::Adopt(varn::OpenClip());
    if (!clip) return result;
    result.bytes.assign(clip->GetSize(), '\0');
    clip->Read(0, result.bytes.data(), result.bytes.size());
    result.kind = clip->GetKind();
    result.width = clip->GetWidth();
    return result;
}

class SavedHome {
  public:
    SavedHome() {
        if (const char* v = getenv("HOME")) had_ = true, home_ = v;
        if (const char* v = getenv("USERPROFILE")) hadProfile_ = true, profile_ = v;
    }
    ~SavedHome() {
        if (had_)
            setenv("HOME", home_.c_str(), 1);
        else
            unsetenv("HOME");
        if (hadProfile_)
            setenv("USERPROFILE", profile_.c_str(), 1);
        else
            unsetenv("USERPROFILE");
    }

  private:
    bool had_ = false, hadProfile_ = false;
    std::string home_, profile_;
};

// File types from the configuration beside the program, the user's file and a -d switch, as
// the start-up builds them; each document's text stream must edit by its own type's settings.
TEST(DocumentSettingsTest, FileTypesFromAllLayersReachTheTextStream) {
    SavedHome savedHome;
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("USERPROFILE");
    ASSERT_TRUE(WriteWholeFile(dir / "bin/varn.cfg", "[FileTypes]\n"
                                                     "*.c=C\n"
                                                     "*.txt=Text\n"
                                                     "\n"
                                                     "[C]\n"
                                                     "TabSize=2\n"
                                                     "UseHardTabs=1\n"
                                                     "StripTrailingSpace=0\n"
                                                     "ShowVirtualSpace=1\n"
                                                     "AutoLineFeed=0\n"
                                                     "LineFeed=dos\n"
                                                     "\n"
                                                     "[Text]\n"
                                                     "TabSize=4\n"
                                                     "UseHardTabs=0\n"
                                                     "LineFeed=unix\n"));
    // The user's file overrides the C tab size and sets a global one for untyped files.
    ASSERT_TRUE(WriteWholeFile(dir / "home/varn.cfg", "TabSize=6\n"
                                                      "[C]\n"
                                                      "TabSize=8\n"));
    std::string program = dir / "bin/varn";
    const char* argv[] = {program.c_str(), "-dText:TabSize=3", "/dFileTypes:*.h=C", nullptr};
    const char* files[4];
    size_t fileCount = 0;
    varn::CONFIG_SWITCH* config = varn::CreateConfigSwitch(3, argv, 0, files, 4, &fileCount);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(fileCount, 0u);
    TestReporter reporter;
    ASSERT_TRUE(varn::SetThreadReporter(&reporter));
    {
        TestView view(config);
        auto open = [&](const std::string& name, const std::string& bytes) -> TEXTFILE* {
            EXPECT_TRUE(WriteWholeFile(dir / name, bytes));
            size_t before = view.sources.size();
            varn::OpenTextFile(&view, (dir / name).c_str());
            if (view.sources.size() == before) return nullptr;
            return static_cast<TEXTFILE*>(view.sources.back());
        };

        // C: tab size 8 (user file over defaults), hard tabs, trailing blanks kept, and CR LF
        // for new lines although the file uses LF (AutoLineFeed off).
        TEXTFILE* c = open("prog.c", "int\tx;\n");
        ASSERT_NE(c, nullptr);
        TEXTSTREAM* s = c->stream;
        EXPECT_EQ(s->GetTabSize(), 8u);
        EXPECT_TRUE(s->UsesHardTabs());
        EXPECT_FALSE(s->StripsTrailingSpace());
        EXPECT_STREQ(s->GetLineFeed(), "\r\n");
        EXPECT_EQ(ReadRow(c, 0).text, "int>----x;");
        uint64_t column = 0;
        s->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(s->InsertTab(0, 0, &column));
        EXPECT_EQ(column, 8u);
        ASSERT_TRUE(s->InsertText(0, 18, "  "));
        EXPECT_EQ(s->LineLength(0), 20u);
        ASSERT_TRUE(s->SplitLine(0, 10, &column));
        EXPECT_EQ(column, 8u);
        EXPECT_EQ(Contents(s), "\tin\r\n\tt\tx;  \n");
        // The C type shows the view's markers for tabs and trailing blanks.
        EXPECT_EQ(ReadRow(c, 1).text, ">-------t>------x;~~");

        // Text: tab size 3 from the switch, spaces for tabs, trailing blanks stripped, and the
        // file's own CR LF although the type asks for LF.
        TEXTFILE* t = open("notes.txt", "a\tb  \r\nc\r\n");
        ASSERT_NE(t, nullptr);
        s = t->stream;
        EXPECT_EQ(s->GetTabSize(), 3u);
        EXPECT_FALSE(s->UsesHardTabs());
        EXPECT_TRUE(s->StripsTrailingSpace());
        EXPECT_STREQ(s->GetLineFeed(), "\r\n");
        EXPECT_EQ(ReadRow(t, 0).text, "a  b");
        EXPECT_EQ(s->LineLength(0), 4u);
        s->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(s->InsertTab(1, 0, &column));
        EXPECT_EQ(column, 3u);
        ASSERT_TRUE(s->InsertText(1, 7, "  "));
        ASSERT_TRUE(s->SplitLine(0, 3, &column));
        EXPECT_EQ(column, 0u);
        // The soft tab before the split and the blanks after it are trailing blanks now.
        EXPECT_EQ(Contents(s), "a\r\nb\r\n   c\r\n");

        // Saved under a C name, the document takes the C settings; its rows show them.
        ASSERT_TRUE(t->Save(&view, (dir / "notes.c").c_str()));
        EXPECT_EQ(ReadWholeFile(dir / "notes.c"), "a\r\nb\r\n   c\r\n");
        EXPECT_EQ(s->GetTabSize(), 8u);
        EXPECT_TRUE(s->UsesHardTabs());
        EXPECT_FALSE(s->StripsTrailingSpace());
        EXPECT_STREQ(s->GetLineFeed(), "\r\n");
        ASSERT_TRUE(s->InsertTab(2, 0, &column));
        EXPECT_EQ(column, 8u);
        EXPECT_EQ(ReadRow(t, 2).text, ">-------   c");

        // A file type added by a switch.
        TEXTFILE* header = open("prog.h", "\tx\n");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->stream->GetTabSize(), 8u);
        EXPECT_FALSE(header->stream->StripsTrailingSpace());

        // A one-line Text file has no line feed to follow: the type's LF is used.
        TEXTFILE* one = open("one.txt", "word");
        ASSERT_NE(one, nullptr);
        EXPECT_STREQ(one->stream->GetLineFeed(), "\n");
        ASSERT_TRUE(one->stream->SplitLine(0, 2, &column));
        EXPECT_EQ(Contents(one->stream), "wo\nrd");

        // No type matches: the global tab size of the user file and the built-in defaults
        // (hard tabs, stripping, CR LF for a file without line feeds).
        TEXTFILE* other = open("list.md", "\tx");
        ASSERT_NE(other, nullptr);
        s = other->stream;
        EXPECT_EQ(s->GetTabSize(), 6u);
        EXPECT_TRUE(s->UsesHardTabs());
        EXPECT_EQ(ReadRow(other, 0).text, "      x");
        ASSERT_TRUE(s->InsertText(1, 12, "y"));
        EXPECT_EQ(Contents(s), "\tx\r\n\t\ty");
        EXPECT_TRUE(reporter.errors.empty());
    }
    varn::SetThreadReporter(nullptr);
    config->Release();
}

using DocumentSessionTest = DocumentTest;

// Replacing the text that ends an indented line keeps the indent's bytes: with hard tabs the
// spaces before the match must not come back as a tab.
TEST_F(DocumentSessionTest, ReplaceAllKeepsTheBlanksBeforeTheMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        uint32_t options;
        const char* expected;
    } cases[] = {
        {"    return\n", "return", "pass", 0, "    pass\n"},
        {"    return\n", "return", "pass", varn::kSearchReverse, "    pass\n"},
        {"    return  \n", "return", "pass  ", 0, "    pass\n"},
        {"    old new\n", "new", "", 0, "    old\n"},
        {"  a  b\n", "b", "c\n", 0, "  a  c\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.replacement);
        ASSERT_TRUE(WriteWholeFile(dir / "r.txt", c.text));
        TEXTFILE* document = Open(dir / "r.txt");
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(document->stream->UsesHardTabs());
        uint64_t column = 0, count = 0;
        bool reverse = (c.options & varn::kSearchReverse) != 0;
        ASSERT_TRUE(document->stream->ReplaceAll(reverse ? 9 : 0, 0, c.pattern, c.replacement,
                                                 c.options, &column, &count));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(Text(document), c.expected);
        view->sources.pop_back();
        document->Release();
    }
}

// One editing session on a CR LF file: each user step is a step record and a few operations,
// checked on the display rows and the bytes; then undone back to the file, redone, saved and
// reopened.
TEST_F(DocumentSessionTest, EditUndoRedoSaveAndReopen) {
    ASSERT_TRUE(varn::GetMemoryClipboard()->Reset());
    const std::string original = "alpha beta\r\n\tgamma\r\n    delta\r\nomega\r\n";
    const std::string path = dir / "session.txt";
    ASSERT_TRUE(WriteWholeFile(path, original));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    TEXTSTREAM* s = document->stream;
    EXPECT_FALSE(Modified(document));
    EXPECT_EQ(document->LineCount(), 5u);

    ShadowMonitor monitor(document, original);
    document->AddMonitor(&monitor);
    std::vector<std::string> states = {original};
    // The cursor each user step was recorded with; undoing the step answers it.
    std::vector<std::pair<uint64_t, uint64_t>> cursors;
    auto step = [&](uint64_t line, uint64_t column) {
        s->MarkStep(0, line, column, line, column);
        cursors.push_back({line, column});
    };
    auto done = [&](const std::string& expected) {
        EXPECT_EQ(Text(document), expected);
        EXPECT_EQ(monitor.bytes(), expected);
        states.push_back(Text(document));
    };

    // Typing in virtual space pads with spaces (not at column 0, so no tabs).
    step(0, 14);
    ASSERT_TRUE(s->InsertText(0, 14, "X"));
    done("alpha beta    X\r\n\tgamma\r\n    delta\r\nomega\r\n");
    EXPECT_EQ(ReadRow(document, 0, 0, 11, 0, 15, 1).marks, "...........####");

    // A split in the middle of an indented word: the new line gets the indent as one tab.
    step(1, 6);
    uint64_t column = 0;
    ASSERT_TRUE(s->SplitLine(1, 6, &column));
    EXPECT_EQ(column, 4u);
    done("alpha beta    X\r\n\tga\r\n\tmma\r\n    delta\r\nomega\r\n");
    EXPECT_EQ(ReadRow(document, 2).text, "    mma");

    // Column copy of "delta" / "omega" columns 4 to 9, pasted in the virtual space of the
    // split lines; the blanks the block ends in are not stored.
    step(3, 4);
    ASSERT_TRUE(s->CopyColumn(false, 3, 4, 4, 9));
    ClipText clip = ReadClipboard();
    EXPECT_EQ(clip.bytes, "delta\r\na    \r\n");
    EXPECT_EQ(clip.kind, varn::kClipColumn);
    EXPECT_EQ(clip.width, 5u);
    uint64_t endLine = 0, endColumn = 0;
    uint32_t kind = 0;
    ASSERT_TRUE(s->Paste(1, 8, &endLine, &endColumn, &kind));
    EXPECT_EQ(endLine, 2u);
    EXPECT_EQ(endColumn, 13u);
    EXPECT_EQ(kind, varn::kClipColumn);
    done("alpha beta    X\r\n\tga  delta\r\n\tmma a\r\n    delta\r\nomega\r\n");
    Row row = ReadRow(document, 2, 1, 8, 2, 13, 4);
    EXPECT_EQ(row.text, "    mma a    ");
    EXPECT_EQ(row.marks, "........#####");
    EXPECT_EQ(row.rest, varn::kAttributeNormal);

    // A line cut and its paste below the last text line (the column is ignored).
    step(0, 3);
    ASSERT_TRUE(s->CutLines(false, 0, 0));
    EXPECT_EQ(ReadClipboard().bytes, "alpha beta    X\r\n");
    ASSERT_TRUE(s->Paste(4, 3, &endLine, &endColumn, &kind));
    EXPECT_EQ(endLine, 4u);
    EXPECT_EQ(kind, varn::kClipLines);
    done("\tga  delta\r\n\tmma a\r\n    delta\r\nomega\r\nalpha beta    X\r\n");
    row = ReadRow(document, 4, 4, 0, 4, 0, 3);
    EXPECT_EQ(row.marks, "###############");
    EXPECT_EQ(row.rest, varn::kAttributeSelected);
    EXPECT_EQ(ReadRow(document, 3, 4, 0, 4, 0, 3).marks, ".....");

    // Search, then replace every "delta" from the match on.
    step(0, 0);
    uint64_t foundLine = 0, foundColumn = 0;
    ASSERT_TRUE(
        s->Search(0, 0, "DELTA", varn::kSearchIgnoreCase, &foundLine, &foundColumn, &endColumn));
    EXPECT_EQ(foundLine, 0u);
    EXPECT_EQ(foundColumn, 8u);
    EXPECT_EQ(endColumn, 13u);
    uint64_t count = 0;
    ASSERT_TRUE(s->ReplaceAll(foundLine, foundColumn, "delta", "d\te", 0, &column, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(column, 8u);
    done("\tga  d\te\r\n\tmma a\r\n    d\te\r\nomega\r\nalpha beta    X\r\n");
    EXPECT_EQ(ReadRow(document, 0).text, "    ga  d   e");
    EXPECT_EQ(ReadRow(document, 2).text, "    d   e");

    // Join at a column in virtual space, taking two columns of the next line's indent.
    step(1, 12);
    ASSERT_TRUE(s->JoinLines(1, 12, 2));
    done("\tga  d\te\r\n\tmma a     d\te\r\nomega\r\nalpha beta    X\r\n");
    EXPECT_EQ(ReadRow(document, 1).text, "    mma a     d e");
    EXPECT_TRUE(Modified(document));

    // Undo step by step, then redo everything.
    for (size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE("undo to state " + std::to_string(i - 1));
        uint8_t changed = 0;
        uint64_t line = 0, column = 0;
        s->MarkStep(0, 99, 99, 99, 99);
        ASSERT_TRUE(s->Undo(nullptr, &changed, nullptr, &line, &column, nullptr, nullptr));
        EXPECT_TRUE(changed);
        EXPECT_EQ(line, cursors[i - 1].first);
        EXPECT_EQ(column, cursors[i - 1].second);
        EXPECT_EQ(Text(document), states[i - 1]);
        EXPECT_EQ(monitor.bytes(), states[i - 1]);
    }
    EXPECT_FALSE(Modified(document));
    for (size_t i = 1; i < states.size(); ++i) {
        SCOPED_TRACE("redo to state " + std::to_string(i));
        uint64_t line = 0;
        s->MarkStep(0, 77, 7, 77, 7);
        ASSERT_TRUE(s->Redo(nullptr, nullptr, nullptr, &line, nullptr, nullptr, nullptr));
        // The cursor of the Undo command that this Redo takes back.
        EXPECT_EQ(line, 99u);
        EXPECT_EQ(Text(document), states[i]);
        EXPECT_EQ(monitor.bytes(), states[i]);
    }
    EXPECT_TRUE(Modified(document));

    // Save, and the file reopened in another view holds exactly the same bytes.
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_FALSE(Modified(document));
    EXPECT_EQ(varn_test::ReadWholeFile(path), states.back());
    // The history survives the save: undoing goes behind the saved text (modified again, and
    // the file keeps the saved bytes), redoing comes back to it (not modified).
    uint8_t changed = 0;
    step(0, 0);
    ASSERT_TRUE(s->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(changed);
    EXPECT_EQ(Text(document), states[states.size() - 2]);
    EXPECT_TRUE(Modified(document));
    EXPECT_EQ(varn_test::ReadWholeFile(path), states.back());
    step(0, 0);
    ASSERT_TRUE(s->Redo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Text(document), states.back());
    EXPECT_FALSE(Modified(document));
    // An edit after the save undoes back to the saved text.
    step(0, 0);
    ASSERT_TRUE(s->InsertText(0, 0, "#"));
    EXPECT_TRUE(Modified(document));
    step(0, 1);
    ASSERT_TRUE(s->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Text(document), states.back());
    EXPECT_FALSE(Modified(document));
    {
        varn_test::TestView other(config);
        varn::OpenTextFile(&other, path.c_str());
        ASSERT_EQ(other.sources.size(), 1u);
        auto* reopened = static_cast<TEXTFILE*>(other.sources[0]);
        EXPECT_EQ(Text(reopened), states.back());
        EXPECT_FALSE(Modified(reopened));
        EXPECT_STREQ(reopened->LineFeedName(0), "rn");
    }
    document->RemoveMonitor(&monitor);
    EXPECT_TRUE(reporter.errors.empty());
}

// A cancel (the user's, or the one every reported error makes) stops a replace-all between
// replacements: at every point it can come, the text is the file with the first k matches
// replaced, never a match deleted without its replacement, and undo gives the file back.
TEST_F(DocumentSessionTest, CancelledReplaceAllLeavesWholeReplacements) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
    } cases[] = {
        {"abc abc\r\nabc abc abc\r\n", "abc", "xyz12"},
        {"    abc\n\tabc x\n", "abc", "a\tb"},
        {"one two\r\none two\r\n", "one", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> allowed = {c.text};
        for (std::string t = c.text;;) {
            size_t at = t.find(c.pattern);
            if (at == std::string::npos) break;
            t.replace(at, std::strlen(c.pattern), c.replacement);
            allowed.push_back(t);
            if (std::string(c.replacement).find(c.pattern) != std::string::npos) break;
        }
        for (uint32_t cancelAt = 1; cancelAt < 60; ++cancelAt) {
            SCOPED_TRACE(std::string(c.text) + " cancel at " + std::to_string(cancelAt));
            ASSERT_TRUE(WriteWholeFile(dir / "c.txt", c.text));
            reporter.ResetCancel();
            TEXTFILE* document = Open(dir / "c.txt");
            ASSERT_NE(document, nullptr);
            TEXTSTREAM* s = document->stream;
            s->MarkStep(0, 0, 0, 0, 0);
            reporter.progressCalls = 0;
            reporter.cancelAtProgress = cancelAt;
            uint64_t column = 0, count = 0;
            bool ok = s->ReplaceAll(0, 0, c.pattern, c.replacement, 0, &column, &count);
            reporter.cancelAtProgress = 0;
            bool cancelled = reporter.cancelled;
            std::string text = Text(document);
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), text), allowed.end())
                << "text after the cancel: " << text;
            if (ok) {
                EXPECT_EQ(text, allowed[std::min<size_t>(count, allowed.size() - 1)]);
            }
            reporter.ResetCancel();
            s->MarkStep(0, 0, 0, 0, 0);
            s->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(Text(document), c.text);
            view->sources.pop_back();
            document->Release();
            if (!cancelled) break; // the whole replace ran before the cancel point
        }
    }
}

// A paste of a clip of several pieces cancelled at each of its progress points: what is in
// the document is a prefix of the clip at the paste position, and undo takes it out again.
TEST_F(DocumentSessionTest, CancelledPasteLeavesAPrefixThatUndoRemoves) {
    ASSERT_TRUE(varn::GetMemoryClipboard()->Reset());
    std::string clipText;
    for (int i = 0; clipText.size() < 3 * varn::kClipPiece; ++i)
        clipText += "pasted line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(varn::PutTextOnClipboard(clipText.data(), clipText.size()));
    const std::string original = "first\r\nsecond\r\n";
    for (uint32_t cancelAt = 1; cancelAt < 12; ++cancelAt) {
        SCOPED_TRACE("cancel at " + std::to_string(cancelAt));
        ASSERT_TRUE(WriteWholeFile(dir / "p.txt", original));
        reporter.ResetCancel();
        TEXTFILE* document = Open(dir / "p.txt");
        ASSERT_NE(document, nullptr);
        TEXTSTREAM* s = document->stream;
        s->MarkStep(0, 0, 0, 0, 0);
        reporter.progressCalls = 0;
        reporter.cancelAtProgress = cancelAt;
        bool ok = s->Paste(1, 2, nullptr, nullptr, nullptr);
        reporter.cancelAtProgress = 0;
        bool cancelled = reporter.cancelled;
        std::string text = Text(document);
        ASSERT_GE(text.size(), original.size());
        uint64_t pasted = text.size() - original.size();
        EXPECT_TRUE(text == "first\r\nse" + clipText.substr(0, pasted) + "cond\r\n");
        if (ok) {
            EXPECT_EQ(pasted, clipText.size());
        }
        reporter.ResetCancel();
        s->MarkStep(0, 0, 0, 0, 0);
        s->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(Text(document), original);
        EXPECT_FALSE(Modified(document));
        view->sources.pop_back();
        document->Release();
        if (!cancelled) break;
    }
}

// A save of a document of many blocks cancelled at each of its progress points, for each way
// of saving: the file keeps its old bytes and the document stays modified; the next save then
// writes the new text.
TEST_F(DocumentSessionTest, CancelledSaveKeepsTheOldFile) {
    std::string original;
    for (int i = 0; original.size() < 100000; ++i)
        original += "old line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* backups;
        const char* links;
    } cases[] = {{"0", "1"}, {"1", "1"}, {"0", "0"}, {"1", "0"}};
    for (const Case& c : cases) {
        Set("Save", "SaveBackups", c.backups);
        Set("Save", "PreserveFileLinks", c.links);
        Set("FileTypes", "*.sv", "Save");
        for (uint32_t cancelAt = 1; cancelAt < 40; ++cancelAt) {
            SCOPED_TRACE(std::string("backups ") + c.backups + " links " + c.links + " cancel at " +
                         std::to_string(cancelAt));
            const std::string path = dir / "doc.sv";
            ASSERT_TRUE(WriteWholeFile(path, original));
            std::remove((dir / "doc.bak").c_str());
            reporter.ResetCancel();
            TEXTFILE* document = Open(path);
            ASSERT_NE(document, nullptr);
            TEXTSTREAM* s = document->stream;
            s->MarkStep(0, 0, 0, 0, 0);
            ASSERT_TRUE(s->InsertText(1, 0, "new "));
            ASSERT_TRUE(s->InsertText(3000, 0, "new "));
            std::string edited = Text(document);
            reporter.progressCalls = 0;
            reporter.cancelAtProgress = cancelAt;
            bool saved = document->Save(view, nullptr);
            reporter.cancelAtProgress = 0;
            std::string onDisk = ReadWholeFile(path);
            if (saved) {
                EXPECT_TRUE(onDisk == edited);
                EXPECT_FALSE(Modified(document));
            } else {
                EXPECT_TRUE(onDisk == original);
                EXPECT_TRUE(Modified(document));
                EXPECT_TRUE(Text(document) == edited);
                reporter.ResetCancel();
                ASSERT_TRUE(document->Save(view, nullptr));
                EXPECT_TRUE(ReadWholeFile(path) == edited);
            }
            if (*c.backups == '1') {
                EXPECT_TRUE(ReadWholeFile(dir / "doc.bak") == original);
            }
            std::vector<std::string> names = varn_test::ListFolder(dir.path());
            EXPECT_EQ(std::count_if(
                          names.begin(), names.end(),
                          [](const std::string& n) { return n.find(".sav") != std::string::npos; }),
                      0);
            view->sources.pop_back();
            document->Release();
            if (saved) break;
        }
    }
}

// A document of many blocks: edits at block boundaries, a replace-all with many matches, a
// lines clip larger than one clipboard piece pasted into another document, undo to the file,
// redo, a save with a backup and a reopen, each checked against a plain model of the bytes.
TEST_F(DocumentSessionTest, LargeDocumentSession) {
    ASSERT_TRUE(varn::GetMemoryClipboard()->Reset());
    Set("FileTypes", "*.log", "Log");
    Set("Log", "SaveBackups", "1");
    std::string original;
    for (int i = 0; original.size() < 300000; ++i)
        original += "entry " + std::to_string(i) + (i % 10 == 3 ? " beta" : " gamma") +
                    "\tvalue=" + std::to_string(i * 7) + (i % 5 == 4 ? "\n" : "\r\n");
    // The first line ends in CR LF: the document's line feed.
    const std::string path = dir / "big.log";
    ASSERT_TRUE(WriteWholeFile(path, original));
    TEXTFILE* document = Open(path);
    ASSERT_NE(document, nullptr);
    TEXTSTREAM* s = document->stream;
    ASSERT_EQ(Text(document), original);
    ASSERT_STREQ(s->GetLineFeed(), "\r\n");
    ShadowMonitor monitor(document, original);
    document->AddMonitor(&monitor);
    std::string model = original;
    uint64_t lines = document->LineCount();
    EXPECT_EQ(lines, uint64_t(std::count(original.begin(), original.end(), '\n')) + 1);

    // Typing across the 32768-byte block boundaries, at line starts found from the model.
    int steps = 0;
    for (uint64_t offset : {uint64_t(32768), uint64_t(65536), uint64_t(200000)}) {
        uint64_t start = model.rfind('\n', offset - 1) + 1;
        uint64_t line = std::count(model.begin(), model.begin() + start, '\n');
        s->MarkStep(0, line, 0, line, 0);
        ++steps;
        ASSERT_TRUE(s->InsertText(line, 3, "<>"));
        model.insert(start + 3, "<>");
        uint64_t column = 0;
        ASSERT_TRUE(s->SplitLine(line, 1, &column));
        model.insert(start + 1, "\r\n");
    }
    EXPECT_EQ(Text(document), model);

    // Every "beta" (one line in ten; any case, whole words) becomes a longer text.
    s->MarkStep(0, 0, 0, 0, 0);
    ++steps;
    uint64_t count = 0, column = 0;
    ASSERT_TRUE(s->ReplaceAll(0, 0, "BETA", "Beta-X",
                              varn::kSearchIgnoreCase | varn::kSearchWholeWords, &column, &count));
    uint64_t expected = 0;
    for (size_t at = model.find("beta"); at != std::string::npos; at = model.find("beta", at)) {
        model.replace(at, 4, "Beta-X");
        ++expected;
    }
    EXPECT_EQ(count, expected);
    EXPECT_EQ(Text(document), model);
    EXPECT_EQ(monitor.bytes(), model);

    // A lines clip of about 200 KB (two clipboard pieces and more) into a new document.
    ASSERT_TRUE(s->CopyLines(false, 10, 10 + 9000));
    uint64_t first = 0;
    for (int i = 0; i < 10; ++i)
        first = model.find('\n', first) + 1;
    uint64_t last = first;
    for (int i = 0; i < 9001; ++i)
        last = model.find('\n', last) + 1;
    ClipText clip = ReadClipboard();
    EXPECT_EQ(clip.kind, varn::kClipLines);
    ASSERT_EQ(clip.bytes.size(), last - first);
    EXPECT_TRUE(clip.bytes == model.substr(first, last - first));
    ASSERT_TRUE(WriteWholeFile(dir / "copy.txt", "head\r\ntail"));
    TEXTFILE* other = Open(dir / "copy.txt");
    ASSERT_NE(other, nullptr);
    other->stream->MarkStep(0, 0, 0, 0, 0);
    uint64_t endLine = 0;
    ASSERT_TRUE(other->stream->Paste(1, 2, &endLine, nullptr, nullptr));
    EXPECT_EQ(endLine, 9001u);
    EXPECT_TRUE(Text(other) == "head\r\n" + model.substr(first, last - first) + "tail");

    // Undo to the file, redo to the model.
    for (int i = 0; i < steps; ++i) {
        s->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(s->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(Text(document) == original);
    EXPECT_FALSE(Modified(document));
    for (int i = 0; i < steps; ++i) {
        s->MarkStep(0, 0, 0, 0, 0);
        ASSERT_TRUE(s->Redo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    EXPECT_TRUE(Text(document) == model);
    EXPECT_TRUE(monitor.bytes() == model);
    document->RemoveMonitor(&monitor);

    // Saved with a backup of the file as it was; the reopened file is the model.
    ASSERT_TRUE(document->Save(view, nullptr));
    EXPECT_TRUE(ReadWholeFile(path) == model);
    EXPECT_TRUE(ReadWholeFile(dir / "big.bak") == original);
    {
        TestView again(config);
        varn::OpenTextFile(&again, path.c_str());
        ASSERT_EQ(again.sources.size(), 1u);
        EXPECT_TRUE(Text(static_cast<TEXTFILE*>(again.sources[0])) == model);
    }
    EXPECT_TRUE(reporter.errors.empty());
}

// The clipboard between documents with other tab sizes and line feeds: a column block keeps its
// columns, and a lines copy appended to it turns the clip into lines.
TEST_F(DocumentSessionTest, ClipboardBetweenDocuments) {
    ASSERT_TRUE(varn::GetMemoryClipboard()->Reset());
    Set("FileTypes", "*.four", "Four");
    Set("FileTypes", "*.eight", "Eight");
    Set("Four", "TabSize", "4");
    Set("Eight", "TabSize", "8");
    ASSERT_TRUE(WriteWholeFile(dir / "a.four", "\tab\r\nx\ty\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "b.eight", "\tz\nq\n"));
    TEXTFILE* a = Open(dir / "a.four");
    TEXTFILE* b = Open(dir / "b.eight");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->stream->GetTabSize(), 4u);
    ASSERT_EQ(b->stream->GetTabSize(), 8u);

    // Columns 2 to 6 of "    ab" and "x   y": tabs become the spaces they show.
    a->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(a->stream->CopyColumn(false, 0, 2, 1, 6));
    ClipText clip = ReadClipboard();
    EXPECT_EQ(clip.bytes, "  ab\r\n  y \r\n");
    EXPECT_EQ(clip.kind, varn::kClipColumn);
    EXPECT_EQ(clip.width, 4u);

    // Pasted at column 3 of b: inside the tab of line 0 (the tab becomes spaces around the
    // block, z keeps its column) and in the virtual space of line 1.
    b->stream->MarkStep(0, 0, 0, 0, 0);
    uint64_t endLine = 0, endColumn = 0;
    ASSERT_TRUE(b->stream->Paste(0, 3, &endLine, &endColumn, nullptr));
    EXPECT_EQ(endLine, 1u);
    EXPECT_EQ(endColumn, 7u);
    EXPECT_EQ(Text(b), "     ab     z\nq    y\n");
    EXPECT_EQ(ReadRow(b, 0, 0, 3, 1, 7, 4).marks, "...####......");
    EXPECT_EQ(ReadRow(b, 1, 0, 3, 1, 7, 4).marks, "...####");

    // Rows past the end of a CR LF document extend it with CR LF.
    ASSERT_TRUE(WriteWholeFile(dir / "c.four", "z\r\n"));
    TEXTFILE* c = Open(dir / "c.four");
    ASSERT_NE(c, nullptr);
    c->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(c->stream->Paste(1, 1, &endLine, &endColumn, nullptr));
    EXPECT_EQ(endLine, 2u);
    EXPECT_EQ(Text(c), "z\r\n   ab\r\n   y");

    // A lines copy from b appended to the column clip: the clip becomes lines; pasting it into
    // a puts both rows and b's line before a's first line.
    ASSERT_TRUE(b->stream->CopyLines(true, 1, 1));
    clip = ReadClipboard();
    EXPECT_EQ(clip.bytes, "  ab\r\n  y \r\nq    y\n");
    EXPECT_EQ(clip.kind, varn::kClipLines);
    EXPECT_EQ(clip.width, 0u);
    uint32_t kind = 0;
    ASSERT_TRUE(a->stream->Paste(0, 5, &endLine, &endColumn, &kind));
    EXPECT_EQ(kind, varn::kClipLines);
    EXPECT_EQ(endLine, 2u);
    EXPECT_EQ(a->LineCount(), 6u);
    EXPECT_EQ(ReadRow(a, 2).text, "q    y");
    EXPECT_EQ(ReadRow(a, 3).text, "    ab");

    // A lines copy appended to a lines clip stays lines; the last line of a document gets
    // the document's own line feed.
    ASSERT_TRUE(a->stream->CopyLines(false, 3, 3));
    ASSERT_TRUE(b->stream->CopyLines(true, 2, 2));
    clip = ReadClipboard();
    EXPECT_EQ(clip.bytes, "\tab\r\n\n");
    EXPECT_EQ(clip.kind, varn::kClipLines);
    EXPECT_TRUE(reporter.errors.empty());
}

// After a fatal fault every modified document is written beside its file; an unmodified one
// is not, and an existing salvage file is not overwritten. Modified means differing from the
// last save, wherever undo has taken the text since.
TEST_F(DocumentSessionTest, SalvageWritesEveryModifiedDocument) {
    ASSERT_TRUE(WriteWholeFile(dir / "one.txt", "first\r\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "two.txt", "second\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "three.txt", "third\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "four.txt", "fourth\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "five.txt", "fifth\n"));
    ASSERT_TRUE(WriteWholeFile(dir / "two.chk", "older salvage"));
    TEXTFILE* one = Open(dir / "one.txt");
    TEXTFILE* two = Open(dir / "two.txt");
    TEXTFILE* three = Open(dir / "three.txt");
    TEXTFILE* four = Open(dir / "four.txt");
    TEXTFILE* five = Open(dir / "five.txt");
    ASSERT_TRUE(one && two && three && four && five);
    one->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(one->stream->SplitLine(0, 2, nullptr));
    two->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(two->stream->InsertText(1, 4, "tail"));
    // Changed and undone: not modified, so not salvaged.
    three->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(three->stream->InsertText(0, 0, "x"));
    ASSERT_TRUE(three->stream->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(Modified(three));
    // Saved, then undone behind the save: the text differs from the file, so it is salvaged.
    Edit(four, 0, "4");
    ASSERT_TRUE(four->Save(view, nullptr));
    four->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(four->stream->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(Modified(four));
    // Saved, changed, and undone back to the save: not modified.
    Edit(five, 0, "5");
    ASSERT_TRUE(five->Save(view, nullptr));
    Edit(five, 0, "x");
    five->stream->MarkStep(0, 0, 0, 0, 0);
    ASSERT_TRUE(five->stream->Undo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(Modified(five));

    // The fault may come right after an error was reported: the salvage must not care.
    reporter.ReportError("x", "an earlier error");
    varn::SalvageAll();
    EXPECT_EQ(varn_test::ListFolder(dir.path()),
              (std::vector<std::string>{"five.txt", "four.chk", "four.txt", "one.chk", "one.txt",
                                        "three.txt", "two.chk", "two.txt", "two~1.chk"}));
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "four.chk"), "fourth\n");
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "four.txt"), "4fourth\n");
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "one.chk"), "fi\r\nrst\r\n");
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "two~1.chk"), "second\n\ttail");
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "two.chk"), "older salvage");
    // The documents themselves are untouched.
    EXPECT_EQ(varn_test::ReadWholeFile(dir / "one.txt"), "first\r\n");
    EXPECT_TRUE(Modified(one));
}

} // namespace
