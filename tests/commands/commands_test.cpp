// The command table and its handlers: ids and flags, every motion family and selection kind
// as tables of (from, command, expected cursor and selection), the editing, clipboard, search
// and file commands, scrolling, the sticky modifiers and the dialogs. Handlers are called
// directly on the test thread (with the view's reporter bound) unless the queue is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "base/reporter.h"
#include "commands/commandcontrol.h"
#include "commands/commands.h"
#include "document/textfile.h"
#include "support/commands.h"
#include "text/clipbrdw.h"
#include "ui/winview3.h"

namespace varn_test {
namespace {

using varn::CommandRecord;

// ---- The table ------------------------------------------------------------------------------

TEST(CommandTable, IdsFollowTheCaseInsensitiveNameOrder) {
    varn::AssignCommandIds();
    ASSERT_NE(varn::FindCommand("Abort"), nullptr);
    EXPECT_EQ(varn::FindCommand("Abort")->id, 1);
    EXPECT_EQ(varn::FindCommand("Unselect")->id, 158);

    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < varn::kCommandCount; ++i)
        ids.insert(varn::CommandTable()[i].id);
    EXPECT_EQ(ids.size(), varn::kCommandCount);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), varn::kCommandCount);

    for (uint32_t id = 1; id <= varn::kCommandCount; ++id) {
        const CommandRecord* r = varn::CommandById(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->id, id);
        if (id > 1) {
            EXPECT_LT(strcasecmp(varn::CommandById(id - 1)->name, r->name), 0)
                << varn::CommandById(id - 1)->name << " before " << r->name;
        }
    }
    EXPECT_EQ(varn::CommandById(0), nullptr);
    EXPECT_EQ(varn::CommandById(159), nullptr);
}

TEST(CommandTable, LookupByNameIgnoresCase) {
    const CommandRecord* r = varn::FindCommand("movewordleft");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "MoveWordLeft");
    EXPECT_EQ(varn::FindCommand("MOVEWORDLEFT"), r);
    EXPECT_EQ(varn::FindCommand("MoveWordLef"), nullptr);
    EXPECT_EQ(varn::FindCommand(""), nullptr);
    EXPECT_EQ(varn::FindCommand(nullptr), nullptr);
    for (uint32_t i = 0; i < varn::kCommandCount; ++i) {
        const CommandRecord& c = varn::CommandTable()[i];
        EXPECT_EQ(varn::FindCommand(c.name), &c) << c.name;
        EXPECT_NE(c.handler, nullptr) << c.name;
    }
}

TEST(CommandTable, OrderStartsAndEndsAsListed) {
    const CommandRecord* t = varn::CommandTable();
    const char* firsts[] = {"QueryClose",    "QueryOpenFile",   "QueryCloseFile",
                            "QuerySaveFile", "QuerySaveAsFile", "QuerySaveAndCloseFile",
                            "OpenFile",      "OpenFileInternal"};
    for (size_t i = 0; i < std::size(firsts); ++i)
        EXPECT_STREQ(t[i].name, firsts[i]);
    EXPECT_STREQ(t[29].name, "MoveRel");
    EXPECT_STREQ(t[55].name, "SelectStream");
    EXPECT_STREQ(t[73].name, "MoveSelectUp");
    EXPECT_STREQ(t[95].name, "MoveAltSelectUp");
    EXPECT_STREQ(t[117].name, "QuerySearch");
    EXPECT_STREQ(t[155].name, "Abort");
    EXPECT_STREQ(t[157].name, "OpenUserConfig");
}

// Every record's flags, by value.
TEST(CommandTable, Flags) {
    using List = std::vector<std::string>;
    std::vector<std::pair<uint8_t, List>> groups = {
        {0x08,
         {"QueryClose",
          "QueryCloseFile",
          "QuerySaveFile",
          "QuerySaveAsFile",
          "QuerySaveAndCloseFile",
          "OpenFile",
          "SaveFile",
          "CloseFile",
          "DiscardFile",
          "NextFile",
          "PreviousFile",
          "SelectFile",
          "Delete",
          "Backspace",
          "DeleteLine",
          "DeleteWord",
          "BackspaceWord",
          "DeleteStartOfLine",
          "DeleteEndOfLine",
          "NewLine",
          "SplitLine",
          "Indent",
          "Unindent",
          "Undo",
          "Redo",
          "MoveUp",
          "MoveDown",
          "MoveLeft",
          "MoveRight",
          "MoveHome",
          "MoveEnd",
          "MovePageUp",
          "MovePageDown",
          "MoveTop",
          "MoveBottom",
          "MoveWordLeft",
          "MoveWordRight",
          "MoveColumnUp",
          "MoveColumnDown",
          "MovePageLeft",
          "MovePageRight",
          "MovePageTop",
          "MovePageBottom",
          "MovePageHome",
          "MovePageEnd",
          "MoveTopHome",
          "MoveBottomEnd",
          "SelectStream",
          "SelectColumn",
          "SelectLine",
          "SelectWord",
          "SelectAll",
          "Unselect",
          "Search",
          "SearchReverse",
          "Replace",
          "ReplaceSearch",
          "ReplaceSearchReverse",
          "ReplaceAll",
          "ToggleSearchIgnoreCase",
          "Cut",
          "CutAppend",
          "Copy",
          "CopyAppend",
          "Paste",
          "OpenDefaultConfig",
          "OpenUserConfig"}},
        {0x01,
         {"QueryOpenFile",
          "QuerySearch",
          "ToggleInsert",
          "StickyControl",
          "StickyControlAlt",
          "StickyControlShift",
          "StickyControlAltShift",
          "StickyAlt",
          "StickyAltShift",
          "StickyShift",
          "ScrollUp",
          "ScrollDown",
          "ScrollLeft",
          "ScrollRight",
          "ScrollHome",
          "ScrollEnd",
          "ScrollPageUp",
          "ScrollPageDown",
          "ScrollCursorTop",
          "ScrollCursorCenter",
          "ScrollCursorBottom",
          "QueryGoto",
          "QueryAbout",
          "QueryMainMenu",
          "QuickMacroPlay",
          "Abort"}},
        {0x04,
         {"SelectStreamSticky", "SelectColumnSticky", "SelectLineSticky", "SelectWordSticky"}},
        {0x0A, {"QuickMacroRecord"}},
        {0x12, {"OpenFileInternal"}},
        {0x18,
         {"Insert", "Overwrite", "MoveRel", "MoveRelLock", "MoveAbs", "MoveAbsLock",
          "MoveSelectRel", "MoveSelectRelLock", "MoveSelectAbs", "MoveSelectAbsLock",
          "MoveAltSelectRel", "MoveAltSelectRelLock", "MoveAltSelectAbs", "MoveAltSelectAbsLock",
          "Clip"}},
    };
    // The selecting moves carry no flag at all: they extend the selection, sticky or not.
    List plain;
    for (const char* suffix :
         {"Up",       "Down",       "Left",     "Right",     "Home",     "End",
          "PageUp",   "PageDown",   "Top",      "Bottom",    "WordLeft", "WordRight",
          "ColumnUp", "ColumnDown", "PageLeft", "PageRight", "PageTop",  "PageBottom",
          "PageHome", "PageEnd",    "TopHome",  "BottomEnd"}) {
        plain.push_back(std::string("MoveSelect") + suffix);
        plain.push_back(std::string("MoveAltSelect") + suffix);
    }
    groups.push_back({0x00, plain});

    std::set<std::string> seen;
    for (const auto& [flags, names] : groups) {
        for (const std::string& name : names) {
            const CommandRecord* r = varn::FindCommand(name.c_str());
            ASSERT_NE(r, nullptr) << name;
            EXPECT_STREQ(r->name, name.c_str()); // the exact spelling
            EXPECT_EQ(r->flags, flags) << name;
            EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
        }
    }
    EXPECT_EQ(seen.size(), varn::kCommandCount);
}

// ---- The fixture ----------------------------------------------------------------------------

struct Pos {
    uint64_t line, column, anchorLine, anchorColumn;
    uint32_t kind;
    bool operator==(const Pos&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "(" << p.line << "," << p.column << " anchor " << p.anchorLine << ","
              << p.anchorColumn << " kind " << p.kind << ")";
}

// A cursor with nothing selected.
Pos At(uint64_t line, uint64_t column) {
    return {line, column, line, column, 0};
}

class CommandsTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_TRUE(varn::SetThreadReporter(&view->reporter));
    }
    void TearDown() override {
        varn::SetThreadReporter(nullptr);
        CommandTest::TearDown();
    }

    // Runs a handler on this thread the way the command loop does: a step record first,
    // the typing mark carried over, the current document's stream held while it runs.
    void Call(const char* name, const std::vector<std::string>& args = {}) {
        const CommandRecord* c = Command(name);
        ASSERT_NE(c, nullptr);
        std::vector<const char*> v{c->name};
        for (const std::string& a : args)
            v.push_back(a.c_str());
        v.push_back(nullptr);
        varn::TEXTSTREAM* s = nullptr;
        if (!(c->flags & varn::kImmediate))
            s = static_cast<varn::TEXTSTREAM*>(view->QueryInterface("TEXTSTREAM"));
        if (s) {
            Pos p = Cursor();
            s->MarkStep(p.kind, p.line, p.column, p.anchorLine, p.anchorColumn);
        }
        varn::_COMMANDCONTROL* before = control;
        control->typing = false;
        control->vertical = false;
        c->handler(control, s, v.data());
        if (control == before) {
            control->lastWasTyping = control->TypingGoesOn(s);
            control->lastWasVertical = control->vertical;
        }
        if (s) s->Release();
    }

    Pos Cursor() {
        varn::Selection c = view->GetCursor();
        return {c.cursor.line, c.cursor.column, c.anchor.line, c.anchor.column, c.kind};
    }
    void Place(const Pos& p) { SetCursor(p.line, p.column, p.anchorLine, p.anchorColumn, p.kind); }

    bool Cancelled() { return view->reporter.IsCancelled(); }
    void ResetCancel() { view->reporter.ResetCancel(); }

    // A new document with the text, current in the view.
    void Load(const std::string& text, const std::string& name = "doc.txt") {
        AddDocument(name, text);
        ASSERT_NE(Stream(), nullptr);
    }

    static std::string ClipText(uint32_t* kind = nullptr) {
        varn::CLIP* clip = varn::OpenClip();
        if (!clip) return "<none>";
        std::string text(clip->GetSize(), '\0');
        clip->Read(0, text.data(), text.size());
        if (kind) *kind = clip->GetKind();
        clip->Release();
        return text;
    }
};

// One move: the cursor and selection before, the command with its arguments, after.
struct MoveCase {
    Pos from;
    const char* command;
    std::vector<std::string> args;
    Pos expected;
};

// Lines: 0 "alpha beta gamma" (16), 1 a tab then "indented" (12 columns, indent 4), 2 "x",
// 3 empty, 4 "last line" (9). Tabs are 4 columns wide.
const char* const kMoveText = "alpha beta gamma\n\tindented\nx\n\nlast line";

class MoveTest : public CommandsTest {
  public:
    void RunCases(const std::vector<MoveCase>& cases) {
        for (const MoveCase& c : cases) {
            Place(c.from);
            Call(c.command, c.args);
            std::string args;
            for (const std::string& a : c.args)
                args += " " + a;
            EXPECT_EQ(Cursor(), c.expected) << c.command << args << " from " << c.from;
            EXPECT_FALSE(Cancelled()) << c.command;
        }
    }
};

// A move never leaves the cursor on the second cell of a wide character: vertical, absolute and
// page moves land on its start, steps to the right go past it. Tabs, virtual space and the
// column of a column block stay as they are.
TEST_F(MoveTest, MovesStepOffTheSecondCellOfWideCharacters) {
    // 0 "abcdefgh", 1 日本語 (6 columns), 2 a tab then "x", 3 日本.
    Load("abcdefgh\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n\tx\n\xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_EQ(Stream()->GetEncoding(), varn::TextEncoding::Utf8);
    RunCases({
        {At(0, 3), "MoveDown", {}, At(1, 2)},
        {At(0, 5), "MoveDown", {}, At(1, 4)},
        {At(2, 3), "MoveUp", {}, At(1, 2)},
        {At(2, 1), "MoveUp", {}, At(1, 0)},
        {At(1, 2), "MoveDown", {}, At(2, 2)}, // inside the tab
        {At(0, 9), "MoveDown", {}, At(1, 9)}, // virtual space
        {At(0, 3), "MoveBottom", {}, At(3, 2)},
        {At(1, 2), "MoveRight", {}, At(1, 4)},
        {At(1, 4), "MoveLeft", {}, At(1, 2)},
        {At(1, 0), "MoveRel", {"0", "1"}, At(1, 2)},
        {At(1, 0), "MoveRel", {"0", "3"}, At(1, 4)},
        {At(1, 6), "MoveRel", {"0", "-3"}, At(1, 2)},
        {At(0, 1), "MoveRel", {"1", "0"}, At(1, 0)},
        {At(0, 0), "MoveAbs", {"1", "3"}, At(1, 2)},
        {At(0, 0), "MoveAbs", {"3", "1"}, At(3, 0)},
        {At(0, 3), "MoveSelectDown", {}, {1, 2, 0, 3, varn::kSelectStream}},
        {At(0, 3), "MoveAltSelectDown", {}, {1, 3, 0, 3, varn::kSelectColumn}},
        {At(0, 3), "MoveAltSelectAbs", {"3", "3"}, {3, 3, 0, 3, varn::kSelectColumn}},
    });
}

// A run of vertical moves keeps the column it began in: a line where the cursor had to land
// on a wide character's start does not pull it left on the lines after. Any other command,
// or a cursor put elsewhere, begins a new run.
TEST_F(MoveTest, VerticalMovesKeepTheirColumnAcrossWideCharacters) {
    // 0 "abcdefgh", 1 日本語, 2 "abcdefgh", 3 日本語, 4 "ab".
    Load("abcdefgh\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nabcdefgh\n"
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nab");
    struct Step {
        const char* command;
        Pos expected;
    };
    auto walk = [&](Pos from, const std::vector<Step>& steps) {
        Place(from);
        for (const Step& s : steps) {
            Call(s.command);
            EXPECT_EQ(Cursor(), s.expected) << s.command << " from " << from;
        }
    };
    walk(At(0, 3), {{"MoveDown", At(1, 2)},
                    {"MoveDown", At(2, 3)},
                    {"MoveDown", At(3, 2)},
                    {"MoveDown", At(4, 3)}, // virtual space keeps the column
                    {"MoveUp", At(3, 2)},
                    {"MoveUp", At(2, 3)}});
    walk(At(2, 5), {{"MovePageUp", At(0, 5)},
                    {"MoveBottom", At(4, 5)},
                    {"MoveUp", At(3, 4)},
                    {"MoveUp", At(2, 5)}});
    // Another command ends the run: the next vertical move starts from where it stands.
    walk(At(0, 3), {{"MoveDown", At(1, 2)}, {"MoveRight", At(1, 4)}, {"MoveDown", At(2, 4)}});
    Place(At(0, 3));
    Call("MoveDown");
    Place(At(1, 4));
    Call("MoveDown");
    EXPECT_EQ(Cursor(), At(2, 4)) << "a cursor put elsewhere begins a new run";
}

// Typing where a move landed keeps every character whole; a column block edge through a wide
// character turns its cells into blanks, as it does a tab's, and undo brings the bytes back.
TEST_F(MoveTest, TypingAfterMovesKeepsWideCharactersWhole) {
    const std::string text = "abcdefgh\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    Load(text);
    Place(At(0, 3));
    Call("MoveDown");
    Call("Insert", {"x"});
    EXPECT_EQ(Text(), "abcdefgh\n\xE6\x97\xA5x\xE6\x9C\xAC\xE8\xAA\x9E");
    Call("Undo");
    EXPECT_EQ(Text(), text);
    Place(At(0, 3));
    Call("MoveDown");
    Call("Delete");
    EXPECT_EQ(Text(), "abcdefgh\n\xE6\x97\xA5\xE8\xAA\x9E");
    Call("Undo");
    Place(At(0, 5));
    Call("MoveDown");
    Call("Backspace");
    EXPECT_EQ(Text(), "abcdefgh\n\xE6\x97\xA5\xE8\xAA\x9E");
    Call("Undo");
    ASSERT_EQ(Text(), text);

    Place({1, 3, 0, 3, varn::kSelectColumn});
    Call("Insert", {"|"});
    EXPECT_EQ(Text(), "abc|defgh\n\xE6\x97\xA5 | \xE8\xAA\x9E");
    Call("Undo");
    EXPECT_EQ(Text(), text);
}

// A cursor put straight on a wide character's second cell (as a column block's edge leaves it)
// edits beside the character, never through it.
TEST_F(MoveTest, EditsFromTheSecondCellOfAWideCharacter) {
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"; // 日本語
    struct Case {
        const char* command;
        std::vector<std::string> args;
        std::string after;
        Pos cursor;
    } cases[] = {
        {"Insert", {"x"}, "\xE6\x97\xA5x\xE6\x9C\xAC\xE8\xAA\x9E", At(0, 3)},
        {"Delete", {}, "\xE6\x97\xA5\xE8\xAA\x9E", At(0, 2)},
        {"Backspace", {}, "\xE6\x97\xA5\xE8\xAA\x9E", At(0, 2)},
        {"Unselect", {}, text, At(0, 2)},
    };
    for (const Case& c : cases) {
        Load(text, std::string(c.command) + ".txt");
        if (std::string(c.command) == "Unselect")
            Place({0, 3, 0, 1, varn::kSelectColumn});
        else
            Place(At(0, 3));
        Call(c.command, c.args);
        EXPECT_EQ(Text(), c.after) << c.command;
        EXPECT_EQ(Cursor(), c.cursor) << c.command;
    }
}

TEST_F(MoveTest, PlainMovesAtTheEndsTabsAndVirtualSpace) {
    Load(kMoveText);
    RunCases({
        {At(2, 0), "MoveLeft", {}, At(2, 0)}, // no wrap to the line above
        {At(0, 5), "MoveLeft", {}, At(0, 4)},
        {At(2, 1), "MoveRight", {}, At(2, 2)}, // into virtual space
        {At(2, 50), "MoveRight", {}, At(2, 51)},
        {At(0, 3), "MoveUp", {}, At(0, 3)},
        {At(4, 7), "MoveUp", {}, At(3, 7)}, // the column stays, beyond the empty line's end
        {At(4, 2), "MoveDown", {}, At(4, 2)},
        {At(0, 3), "MoveDown", {}, At(1, 3)},
        {At(1, 10), "MoveHome", {}, At(1, 0)},
        {At(1, 0), "MoveEnd", {}, At(1, 12)}, // the tab counts four columns
        {At(3, 6), "MoveEnd", {}, At(3, 0)},
        {At(3, 2), "MoveTop", {}, At(0, 2)},
        {At(0, 5), "MoveBottom", {}, At(4, 5)},
        {At(3, 2), "MoveTopHome", {}, At(0, 0)},
        {At(0, 0), "MoveBottomEnd", {}, At(4, 9)},
        {At(0, 0), "MoveWordRight", {}, At(0, 5)},
        {At(0, 5), "MoveWordRight", {}, At(0, 6)},
        {At(0, 8), "MoveWordLeft", {}, At(0, 6)},
        {At(1, 2), "MoveWordLeft", {}, At(1, 0)}, // inside the tab's blanks
        {At(1, 2), "MoveWordRight", {}, At(1, 4)},
        {At(2, 5), "MoveWordRight", {}, At(2, 5)}, // beyond the end it stays
        {At(2, 9), "MoveWordLeft", {}, At(2, 1)},  // from the end of the text
    });
}

TEST_F(MoveTest, SelectionsStartExtendAndDrop) {
    Load(kMoveText);
    Pos stream01{0, 1, 0, 0, varn::kSelectStream};
    Pos column01{0, 1, 0, 0, varn::kSelectColumn};
    RunCases({
        // With nothing selected the selecting moves start at the old cursor.
        {At(0, 0), "MoveSelectRight", {}, stream01},
        {At(0, 0), "MoveAltSelectRight", {}, column01},
        {At(2, 0), "MoveSelectLeft", {}, {2, 0, 2, 0, varn::kSelectStream}},
        // A following plain move drops the selection, going to its end.
        {stream01, "MoveRight", {}, At(0, 1)},
        {column01, "MoveRight", {}, At(0, 1)},
        // Extending keeps the anchor and the kind, whatever the family.
        {stream01, "MoveSelectDown", {}, {1, 1, 0, 0, varn::kSelectStream}},
        {stream01, "MoveAltSelectDown", {}, {1, 1, 0, 0, varn::kSelectStream}},
        {column01, "MoveSelectEnd", {}, {0, 16, 0, 0, varn::kSelectColumn}},
        {{0, 5, 0, 0, varn::kSelectLines}, "MoveSelectBottom", {}, {4, 5, 0, 0, 3}},
        // The other plain moves drop it where they go.
        {stream01, "MoveEnd", {}, At(0, 16)},
        {stream01, "MoveBottom", {}, At(4, 1)},
        // The plain moves' shortcuts over a selection.
        {{0, 5, 0, 2, varn::kSelectStream}, "MoveLeft", {}, At(0, 2)},
        {{0, 2, 0, 5, varn::kSelectStream}, "MoveRight", {}, At(0, 5)},
        {{2, 5, 0, 2, varn::kSelectColumn}, "MoveLeft", {}, At(2, 2)},
        {{2, 2, 0, 7, varn::kSelectColumn}, "MoveRight", {}, At(2, 7)},
        {{3, 1, 1, 4, varn::kSelectStream}, "MoveUp", {}, At(1, 1)},
        {{1, 2, 3, 0, varn::kSelectStream}, "MoveDown", {}, At(3, 2)},
        {{1, 2, 1, 0, varn::kSelectStream}, "MoveDown", {}, At(2, 2)},
        // A lines selection is neither: one column left of the cursor.
        {{2, 3, 0, 0, varn::kSelectLines}, "MoveLeft", {}, At(2, 2)},
        // An empty stream selection counts as none.
        {{2, 3, 2, 3, varn::kSelectStream}, "MoveLeft", {}, At(2, 2)},
    });
}

TEST_F(MoveTest, MovesWithArguments) {
    Load(kMoveText);
    RunCases({
        {At(0, 0), "MoveAbs", {"1"}, At(1, 4)},  // only a line: its indentation
        {At(0, 0), "MoveAbs", {"99"}, At(4, 0)}, // beyond the end: the last line
        {At(0, 0), "MoveAbs", {"2", "7"}, At(2, 7)},
        {At(3, 3), "MoveAbs", {"-3", "-1"}, At(0, 0)},
        {At(0, 0), "MoveAbs", {}, At(0, 0)},
        {At(0, 1), "MoveRel", {"2", "3"}, At(2, 4)},
        {At(2, 3), "MoveRel", {"-5"}, At(0, 3)},
        {At(2, 3), "MoveRel", {"100", "-100"}, At(4, 0)},
        {At(2, 3), "MoveRel", {}, At(2, 3)},
        {At(2, 3), "MoveRel", {"0x1", "1"}, At(3, 4)},
        {At(0, 0), "MoveSelectAbs", {"2", "1"}, {2, 1, 0, 0, varn::kSelectStream}},
        {At(0, 0), "MoveAltSelectRel", {"1", "2"}, {1, 2, 0, 0, varn::kSelectColumn}},
        {{1, 1, 0, 0, varn::kSelectStream}, "MoveAbs", {"4", "2"}, At(4, 2)},
        {{1, 1, 0, 0, varn::kSelectStream}, "MoveSelectRelLock", {"1"}, {2, 1, 0, 0, 1}},
        {{1, 1, 0, 0, varn::kSelectColumn}, "MoveAltSelectAbsLock", {"0", "9"}, {0, 9, 0, 0, 4}},
    });
}

// Fifteen lines: x in column 0 of lines 0 to 12, then y and z.
std::string ColumnText() {
    std::string text;
    for (int i = 0; i < 13; ++i)
        text += "x" + std::to_string(i) + "\n";
    return text + "y\nz";
}

TEST_F(MoveTest, ColumnMovesFollowRunsOfTheSameCharacter) {
    Load(ColumnText());
    RunCases({
        {At(0, 0), "MoveColumnDown", {}, At(10, 0)},  // at most ten lines
        {At(10, 0), "MoveColumnDown", {}, At(12, 0)}, // the last line of the run
        {At(12, 0), "MoveColumnDown", {}, At(13, 0)}, // the neighbour differs: one line
        {At(14, 0), "MoveColumnDown", {}, At(14, 0)}, // never past the last line
        {At(12, 0), "MoveColumnUp", {}, At(2, 0)},
        {At(2, 0), "MoveColumnUp", {}, At(0, 0)},
        {At(0, 0), "MoveColumnUp", {}, At(0, 0)},
        {At(14, 0), "MoveColumnUp", {}, At(13, 0)},
        {At(3, 1), "MoveColumnDown", {}, At(4, 1)},  // the digits differ
        {At(0, 5), "MoveColumnDown", {}, At(10, 5)}, // a run of virtual space
        {At(0, 0), "MoveSelectColumnDown", {}, {10, 0, 0, 0, varn::kSelectStream}},
        {At(12, 0), "MoveAltSelectColumnUp", {}, {2, 0, 12, 0, varn::kSelectColumn}},
    });
}

TEST_F(MoveTest, PagesScrollWithTheCursorAndWindowTargets) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::string(size_t(i % 7), 'a') + "\n";
    Load(text);
    view->pageLines = 3;
    view->rows = 5;
    view->columns = 10;

    // A page keeps the cursor's row on screen; a line down does not scroll.
    Place(At(1, 0));
    view->Current()->topLine = 0;
    Call("MovePageDown");
    EXPECT_EQ(Cursor(), At(4, 0));
    EXPECT_EQ(view->Current()->topLine, 3);
    Call("MoveDown");
    EXPECT_EQ(Cursor(), At(5, 0));
    EXPECT_EQ(view->Current()->topLine, 3);
    Call("MovePageUp");
    EXPECT_EQ(Cursor(), At(2, 0));
    EXPECT_EQ(view->Current()->topLine, 0);
    Call("MovePageUp");
    EXPECT_EQ(Cursor(), At(0, 0));
    Call("MoveSelectPageDown");
    EXPECT_EQ(Cursor(), (Pos{3, 0, 0, 0, varn::kSelectStream}));

    // The window targets: lines 10 to 14 and columns 2 to 11 are visible.
    auto window = [&](const Pos& from, const char* command, const Pos& expected) {
        Place(from);
        view->Current()->topLine = 10;
        view->Current()->leftColumn = 2;
        Call(command);
        EXPECT_EQ(Cursor(), expected) << command;
    };
    window(At(12, 3), "MovePageTop", At(10, 3));
    window(At(12, 3), "MovePageBottom", At(14, 3));
    window(At(12, 3), "MovePageLeft", At(12, 2));
    window(At(12, 3), "MovePageRight", At(12, 11));
    window(At(12, 3), "MovePageHome", At(10, 0));
    window(At(12, 3), "MovePageEnd", At(14, 0)); // line 14 is empty
    window(At(12, 3), "MoveSelectPageEnd", {14, 0, 12, 3, varn::kSelectStream});
    window(At(12, 3), "MoveAltSelectPageHome", {10, 0, 12, 3, varn::kSelectColumn});
}

TEST_F(MoveTest, NothingWithoutADocument) {
    Call("MoveDown");
    Call("MoveAbs", {"3"});
    Call("SelectAll");
    EXPECT_EQ(Cursor(), At(0, 0));
    EXPECT_FALSE(Cancelled());
}

// ---- Selections -----------------------------------------------------------------------------

TEST_F(MoveTest, SelectionCommands) {
    Load(kMoveText);
    Pos streamSel{1, 5, 0, 2, varn::kSelectStream};
    RunCases({
        {At(1, 5), "SelectStream", {}, {1, 5, 1, 5, varn::kSelectStream}},
        {At(1, 5), "SelectColumn", {}, {1, 5, 1, 5, varn::kSelectColumn}},
        {At(1, 5), "SelectLine", {}, {1, 5, 1, 5, varn::kSelectLines}},
        {At(1, 5), "SelectWord", {}, {1, 5, 1, 5, varn::kSelectWord}},
        {At(1, 5), "SelectStreamSticky", {}, {1, 5, 1, 5, varn::kSelectStream}},
        {At(1, 5), "SelectColumnSticky", {}, {1, 5, 1, 5, varn::kSelectColumn}},
        {At(1, 5), "SelectLineSticky", {}, {1, 5, 1, 5, varn::kSelectLines}},
        {At(1, 5), "SelectWordSticky", {}, {1, 5, 1, 5, varn::kSelectWord}},
        {streamSel, "SelectLine", {}, {1, 5, 1, 5, varn::kSelectLines}},
        {At(2, 1), "SelectAll", {}, {0, 0, 4, 9, varn::kSelectStream}},
        {streamSel, "Unselect", {}, At(1, 5)},
        {At(1, 5), "Unselect", {}, At(1, 5)},
    });
}

// ---- Editing --------------------------------------------------------------------------------

struct EditCase {
    const char* text;
    Pos from;
    const char* command;
    std::vector<std::string> args;
    const char* expectedText;
    Pos expected;
};

class EditTest : public CommandsTest {
  public:
    void RunCases(const std::vector<EditCase>& cases, int32_t caret = varn::kCaretInsert) {
        int n = 0;
        for (const EditCase& c : cases) {
            Load(c.text, "edit" + std::to_string(n++) + ".txt");
            view->caretShape = caret;
            Place(c.from);
            Call(c.command, c.args);
            std::string args;
            for (const std::string& a : c.args)
                args += " " + a;
            SCOPED_TRACE(std::string(c.command) + args + " on \"" + c.text + "\"");
            EXPECT_EQ(Text(), c.expectedText) << "from " << c.from;
            EXPECT_EQ(Cursor(), c.expected) << "from " << c.from;
            EXPECT_FALSE(Cancelled());
            // Undo of the one step gives the bytes back.
            Call("Undo");
            EXPECT_EQ(Text(), c.text);
            if (std::string(c.text) != c.expectedText) {
                EXPECT_EQ(Cursor(), c.from) << "the cursor the command started from";
            }
        }
    }
};

const char* const kEditText = "one two\nthree\nfour";

TEST_F(EditTest, InsertAndOverwriteBySelectionKind) {
    Pos stream{0, 3, 0, 0, varn::kSelectStream};
    Pos column{1, 2, 0, 1, varn::kSelectColumn};
    Pos lines{1, 2, 0, 0, varn::kSelectLines};
    RunCases({
        {kEditText, At(0, 3), "Insert", {"X"}, "oneX two\nthree\nfour", At(0, 4)},
        {kEditText, At(2, 6), "Insert", {"X"}, "one two\nthree\nfour  X", At(2, 7)},
        {kEditText, At(0, 7), "Insert", {"ab\ncd"}, "one twoab\ncd\nthree\nfour", At(1, 2)},
        {kEditText, stream, "Insert", {"X"}, "X two\nthree\nfour", At(0, 1)},
        {kEditText,
         column,
         "Insert",
         {"XY"},
         "oXYne two\ntXYhree\nfour",
         {1, 4, 0, 3, varn::kSelectColumn}},
        {kEditText,
         lines,
         "Insert",
         {"X"},
         "onXe two\nthXree\nfour",
         {1, 3, 0, 0, varn::kSelectLines}},
        {kEditText, At(0, 1), "Overwrite", {"Z"}, "oZe two\nthree\nfour", At(0, 2)},
        {kEditText, stream, "Overwrite", {"Z"}, "Ztwo\nthree\nfour", At(0, 1)},
        // The block's start moves right; when it reaches the end, the end moves too.
        {kEditText,
         {1, 3, 0, 1, varn::kSelectColumn},
         "Overwrite",
         {"Z"},
         "oZe two\ntZree\nfour",
         {1, 3, 0, 2, varn::kSelectColumn}},
        {kEditText,
         column,
         "Overwrite",
         {"Z"},
         "oZe two\ntZree\nfour",
         {1, 3, 0, 2, varn::kSelectColumn}},
    });
}

TEST_F(EditTest, DeleteAndBackspaceBySelectionKind) {
    RunCases({
        {kEditText, At(0, 1), "Delete", {}, "oe two\nthree\nfour", At(0, 1)},
        {kEditText, At(0, 7), "Delete", {}, "one twothree\nfour", At(0, 7)},
        {kEditText, At(0, 9), "Delete", {}, "one two  three\nfour", At(0, 9)},
        {kEditText, At(2, 4), "Delete", {}, kEditText, At(2, 4)}, // the end of the text
        {kEditText, {1, 2, 0, 4, varn::kSelectStream}, "Delete", {}, "one ree\nfour", At(0, 4)},
        {kEditText, {1, 3, 0, 0, varn::kSelectLines}, "Delete", {}, "four", At(0, 3)},
        {kEditText, {1, 2, 0, 0, varn::kSelectColumn}, "Delete", {}, "e two\nree\nfour", At(1, 0)},
        {kEditText, At(0, 3), "Backspace", {}, "on two\nthree\nfour", At(0, 2)},
        {kEditText, At(1, 0), "Backspace", {}, "one twothree\nfour", At(0, 7)},
        {kEditText, At(1, 9), "Backspace", {}, kEditText, At(1, 8)}, // virtual space
        {kEditText,
         {0, 2, 0, 4, varn::kSelectStream},
         "Backspace",
         {},
         "ontwo\nthree\nfour",
         At(0, 2)},
        // Insert mode over a block: the column left of it goes, the block follows.
        {kEditText,
         {1, 3, 0, 2, varn::kSelectColumn},
         "Backspace",
         {},
         "oe two\ntree\nfour",
         {1, 2, 0, 1, varn::kSelectColumn}},
        {kEditText,
         {1, 2, 0, 0, varn::kSelectColumn},
         "Backspace",
         {},
         "ne two\nhree\nfour",
         {1, 0, 0, 0, varn::kSelectColumn}},
        {kEditText,
         {1, 2, 0, 0, varn::kSelectLines},
         "Backspace",
         {},
         "oe two\ntree\nfour",
         {1, 1, 0, 0, varn::kSelectLines}},
    });
}

TEST_F(EditTest, OverwriteModeBackspaceBlanks) {
    RunCases(
        {
            {kEditText, At(0, 3), "Backspace", {}, "on  two\nthree\nfour", At(0, 2)},
            {kEditText, At(0, 7), "Backspace", {}, "one tw\nthree\nfour", At(0, 6)},
            // Over a block: the column left of it becomes blank, only the start moves.
            {kEditText,
             {1, 3, 0, 2, varn::kSelectColumn},
             "Backspace",
             {},
             "o e two\nt ree\nfour",
             {1, 3, 0, 1, varn::kSelectColumn}},
            {kEditText,
             {1, 2, 0, 2, varn::kSelectColumn},
             "Backspace",
             {},
             "o e two\nt ree\nfour",
             {1, 1, 0, 1, varn::kSelectColumn}},
        },
        varn::kCaretOverwrite);

    // At column 0 a block is left alone in overwrite mode.
    Load(kEditText, "left.txt");
    view->caretShape = varn::kCaretOverwrite;
    Place({1, 2, 0, 0, varn::kSelectColumn});
    Call("Backspace");
    EXPECT_EQ(Text(), kEditText);
    EXPECT_EQ(Cursor(), (Pos{1, 2, 0, 0, varn::kSelectColumn}));
    // Nothing at the very start.
    Place(At(0, 0));
    view->caretShape = varn::kCaretInsert;
    Call("Backspace");
    EXPECT_EQ(Text(), kEditText);
}

TEST_F(EditTest, LineAndWordCommands) {
    RunCases({
        {kEditText, {1, 2, 0, 0, varn::kSelectStream}, "DeleteLine", {}, "one two\nfour", At(1, 2)},
        {kEditText, At(0, 0), "DeleteWord", {}, " two\nthree\nfour", At(0, 0)},
        {kEditText, At(0, 3), "DeleteWord", {}, "onetwo\nthree\nfour", At(0, 3)},
        {kEditText, At(0, 7), "BackspaceWord", {}, "one\nthree\nfour", At(0, 4)},
        {kEditText, At(1, 3), "DeleteStartOfLine", {}, "one two\nee\nfour", At(1, 0)},
        {kEditText, At(1, 2), "DeleteEndOfLine", {}, "one two\nth\nfour", At(1, 2)},
        {kEditText, At(0, 2), "NewLine", {}, "one two\n\nthree\nfour", At(1, 0)},
        {"  ab\ncd", At(0, 1), "NewLine", {}, "  ab\n\ncd", At(1, 2)},
        {kEditText, At(0, 3), "SplitLine", {}, "one\n two\nthree\nfour", At(1, 0)},
        {"  ab\ncd", At(0, 3), "SplitLine", {}, "  a\n  b\ncd", At(1, 2)},
        {kEditText,
         {0, 4, 0, 3, varn::kSelectStream},
         "SplitLine",
         {},
         "one\ntwo\nthree\nfour",
         At(1, 0)},
    });
}

TEST_F(EditTest, IndentAndUnindentBySelectionKind) {
    RunCases({
        {kEditText, At(0, 0), "Indent", {}, "\tone two\nthree\nfour", At(0, 4)},
        {kEditText, At(0, 8), "Indent", {}, "one two \t\nthree\nfour", At(0, 12)},
        {kEditText,
         {1, 2, 0, 0, varn::kSelectLines},
         "Indent",
         {},
         "\tone two\n\tthree\nfour",
         {1, 2, 0, 0, varn::kSelectLines}},
        // A stream selection ending at column 0 leaves that line out and becomes lines.
        {kEditText,
         {2, 0, 0, 1, varn::kSelectStream},
         "Indent",
         {},
         "\tone two\n\tthree\nfour",
         {1, 0, 0, 0, varn::kSelectLines}},
        {kEditText,
         {1, 2, 0, 1, varn::kSelectColumn},
         "Indent",
         {},
         "o\tne two\nt\three\nfour",
         {1, 5, 0, 4, varn::kSelectColumn}},
        {"\tab\n\tcd\nef",
         {1, 1, 0, 0, varn::kSelectLines},
         "Unindent",
         {},
         "ab\ncd\nef",
         {1, 1, 0, 0, varn::kSelectLines}},
        {"\tab\n\tcd\nef", At(0, 4), "Unindent", {}, "ab\n\tcd\nef", At(0, 0)},
        {"ab    cd\nab    cd",
         {1, 7, 0, 6, varn::kSelectColumn},
         "Unindent",
         {},
         "ab  cd\nab  cd",
         {1, 5, 0, 4, varn::kSelectColumn}},
    });
}

// Through the queue, since the command loop carries the typing mark from one command to the
// next.
TEST_F(EditTest, ATypingRunIsUndoneInOneStep) {
    Load(kEditText);
    Place(At(0, 0));
    Execute("Insert", {"a"});
    Execute("Insert", {"b"});
    Execute("Overwrite", {"c"});
    Execute("Delete");
    Execute("Backspace");
    Execute("MoveDown"); // not typing: the next insert starts a new step
    Execute("Insert", {"z"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "abe two\nthzree\nfour");
    Run("Undo");
    EXPECT_EQ(Text(), "abe two\nthree\nfour");
    EXPECT_EQ(Cursor(), At(1, 2));
    Run("Undo");
    EXPECT_EQ(Text(), kEditText);
    EXPECT_EQ(Cursor(), At(0, 0));
    Run("Redo");
    EXPECT_EQ(Text(), "abe two\nthree\nfour");

    // A delete that joins lines removes more than a character: it is a step of its own.
    Place(At(0, 7));
    Execute("Insert", {"x"});
    Execute("Delete");
    Execute("Insert", {"y"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "abe twoxythree\nfour");
    Run("Undo");
    EXPECT_EQ(Text(), "abe twoxthree\nfour");
    Run("Undo");
    EXPECT_EQ(Text(), "abe twox\nthree\nfour");
    Run("Undo");
    EXPECT_EQ(Text(), "abe two\nthree\nfour");
}

// ---- Clipboard ------------------------------------------------------------------------------

TEST_F(EditTest, CutCopyAndPasteBySelectionKind) {
    Load(kEditText);
    // Copy with nothing selected selects the cursor line and copies it.
    Place(At(1, 2));
    Call("Copy");
    uint32_t kind = 0;
    EXPECT_EQ(ClipText(&kind), "three\n");
    EXPECT_EQ(kind, varn::kClipLines);
    EXPECT_EQ(Cursor(), (Pos{1, 2, 1, 2, varn::kSelectLines}));
    EXPECT_EQ(Text(), kEditText);

    Place({0, 7, 0, 4, varn::kSelectStream});
    Call("Copy");
    EXPECT_EQ(ClipText(&kind), "two");
    EXPECT_EQ(kind, varn::kClipStream);
    Place({1, 3, 0, 1, varn::kSelectColumn});
    Call("CopyAppend"); // a column block appended to a stream text gives a stream
    EXPECT_EQ(ClipText(&kind), "twone\r\nhr\r\n");

    // Cut with nothing selected takes the cursor line.
    Place(At(1, 2));
    Call("Cut");
    EXPECT_EQ(Text(), "one two\nfour");
    EXPECT_EQ(ClipText(&kind), "three\n");
    EXPECT_EQ(Cursor(), At(1, 2));
    // Paste of a lines text goes in at column 0 and is selected.
    Call("Paste");
    EXPECT_EQ(Text(), kEditText);
    EXPECT_EQ(Cursor(), (Pos{1, 2, 1, 0, varn::kSelectLines}));

    Place({0, 7, 0, 4, varn::kSelectStream});
    Call("Cut");
    EXPECT_EQ(Text(), "one\nthree\nfour"); // the blank left at the end is stripped
    EXPECT_EQ(Cursor(), At(0, 4));
    Place({2, 2, 2, 0, varn::kSelectStream}); // replaces "fo"
    Call("Paste");
    EXPECT_EQ(Text(), "one\nthree\ntwour");
    EXPECT_EQ(Cursor(), (Pos{2, 0, 2, 3, varn::kSelectStream}));

    Place({1, 3, 0, 1, varn::kSelectColumn});
    Call("CutAppend");
    EXPECT_EQ(Text(), "o\ntee\ntwour");
    EXPECT_EQ(Cursor(), At(1, 1));

    Place({2, 5, 1, 0, varn::kSelectLines});
    Call("Cut");
    EXPECT_EQ(Text(), "o\n");
    EXPECT_EQ(ClipText(&kind), "tee\ntwour\n");
    EXPECT_EQ(Cursor(), At(1, 5));
    EXPECT_FALSE(Cancelled());
}

TEST_F(EditTest, PasteIntoABlockAndClip) {
    Load(kEditText);
    Call("Clip", {"ZZ\tq\r\nrest"});
    uint32_t kind = 0;
    EXPECT_EQ(ClipText(&kind), "ZZ\tq\r\nrest");
    EXPECT_EQ(kind, varn::kClipStream);
    // Into a block only the first line goes, tabs as spaces, on every line of the block.
    Place({1, 3, 0, 1, varn::kSelectColumn});
    Call("Paste");
    EXPECT_EQ(Text(), "oZZ qne two\ntZZ qhree\nfour");
    EXPECT_EQ(Cursor(), (Pos{1, 7, 0, 5, varn::kSelectColumn}));
    // At a plain cursor the whole text is pasted and selected.
    Place(At(2, 4));
    Call("Paste");
    EXPECT_EQ(Text(), "oZZ qne two\ntZZ qhree\nfourZZ\tq\r\nrest");
    Pos p = Cursor();
    EXPECT_EQ(p.line, 2u);
    EXPECT_EQ(p.column, 4u);
    EXPECT_EQ(p.anchorLine, 3u);
    EXPECT_EQ(p.anchorColumn, 4u);
    EXPECT_EQ(p.kind, varn::kSelectStream);
}

TEST_F(EditTest, ToggleInsert) {
    Load(kEditText);
    view->caretShape = varn::kCaretInsert;
    Call("ToggleInsert");
    EXPECT_EQ(view->caretShape, varn::kCaretOverwrite);
    Call("ToggleInsert");
    EXPECT_EQ(view->caretShape, varn::kCaretInsert);
}

// ---- Search and replace ---------------------------------------------------------------------

const char* const kSearchText = "cat dog cat\nconcat cat.";

TEST_F(CommandsTest, SearchRepeatsForwardAndBackwardWithoutFindingTheSameMatch) {
    Load(kSearchText);
    Place(At(0, 0));
    // The match is selected with the cursor at its start going forward.
    Call("Search", {"cat", ""});
    EXPECT_EQ(Cursor(), (Pos{0, 0, 0, 3, varn::kSelectStream}));
    Call("Search");
    EXPECT_EQ(Cursor(), (Pos{0, 8, 0, 11, varn::kSelectStream}));
    Call("Search");
    EXPECT_EQ(Cursor(), (Pos{1, 3, 1, 6, varn::kSelectStream}));
    // Going back the cursor ends at the match's end.
    Call("SearchReverse");
    EXPECT_EQ(Cursor(), (Pos{0, 11, 0, 8, varn::kSelectStream}));
    Call("SearchReverse");
    EXPECT_EQ(Cursor(), (Pos{0, 3, 0, 0, varn::kSelectStream}));
    EXPECT_FALSE(Cancelled());
    // SearchReverse leaves the stored options as they were.
    EXPECT_STREQ(control->OptionsText(), "");
    EXPECT_EQ(control->SearchOptions(), 0u);
    Call("SearchReverse");
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(view->notifications.back(), "search failed");
    EXPECT_EQ(Cursor(), At(0, 0)) << "where the last match ended going back";
}

// After the last match a repeated search keeps failing, the cursor where the last match
// ended in the search's direction; it never finds that match again.
TEST_F(CommandsTest, ARepeatedSearchAfterTheLastMatchKeepsFailing) {
    struct Case {
        const char* command;
        Pos from;
        Pos last;    // the last match as it is selected
        Pos stopped; // where each failed search leaves the cursor
    };
    const Case cases[] = {
        {"Search", At(1, 0), {1, 7, 1, 10, varn::kSelectStream}, At(1, 10)},
        {"SearchReverse", At(0, 6), {0, 3, 0, 0, varn::kSelectStream}, At(0, 0)},
    };
    for (const Case& c : cases) {
        Load(kSearchText, std::string("doc-") + c.command + ".txt");
        control->SetSearchText("cat");
        control->SetSearchOptions(varn::kSearchWholeWords);
        Place(c.from);
        Call(c.command);
        EXPECT_EQ(Cursor(), c.last) << c.command;
        for (int i = 0; i < 3; ++i) {
            view->notifications.clear();
            Call(c.command);
            EXPECT_TRUE(Cancelled()) << c.command << " try " << i;
            EXPECT_EQ(view->notifications, std::vector<std::string>{"search failed"});
            EXPECT_EQ(Cursor(), c.stopped) << c.command << " try " << i;
            ResetCancel();
        }
    }
    // A selection of other text is no match: a miss leaves the cursor where it began.
    Place({1, 7, 1, 11, varn::kSelectStream});
    Call("Search");
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(Cursor(), At(1, 7));
}

// A match is shown by placing the cursor at its far end first, then at its near end, both
// times scrolling with the cursor.
TEST_F(CommandsTest, AMatchIsBroughtIntoViewFarEndFirst) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += i == 50 ? std::string(100, '.') + "needle\n" : "line\n";
    Load(text);
    view->rows = 5;
    view->columns = 10;
    Place(At(0, 0));
    Call("Search", {"needle", ""});
    EXPECT_EQ(Cursor(), (Pos{50, 100, 50, 106, varn::kSelectStream}));
    EXPECT_EQ(view->Current()->topLine, 50) << "scrolled by as many lines as the cursor moved";
    EXPECT_EQ(view->Current()->leftColumn, 97) << "the match's end was brought into view";
    // Backwards the cursor ends at the match's end; the window moved up with it.
    Place(At(99, 0));
    ASSERT_EQ(view->Current()->topLine, 95);
    Call("SearchReverse");
    EXPECT_EQ(Cursor(), (Pos{50, 106, 50, 100, varn::kSelectStream}));
    EXPECT_EQ(view->Current()->topLine, 46);
}

TEST_F(CommandsTest, SearchOptionsAndFailure) {
    Load(kSearchText);
    Place(At(0, 1));
    Call("Search", {"CAT", ""});
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(view->notifications, std::vector<std::string>{"search failed"});
    EXPECT_EQ(Cursor(), At(0, 1)); // where the search began, nothing selected
    ResetCancel();

    Call("Search", {"CAT", "I"});
    EXPECT_EQ(Cursor(), (Pos{0, 8, 0, 11, varn::kSelectStream}));
    EXPECT_STREQ(control->OptionsText(), "i");
    Call("Search", {"cat", "w"});
    EXPECT_EQ(Cursor(), (Pos{1, 7, 1, 10, varn::kSelectStream})); // not inside "concat"
    Call("Search", {"cat", "wr"});
    EXPECT_EQ(Cursor(), (Pos{0, 11, 0, 8, varn::kSelectStream}));
    EXPECT_STREQ(control->SearchText(), "cat");
    EXPECT_STREQ(control->OptionsText(), "wr");

    // SearchReverse keeps the options it is given and searches against them.
    Place(At(1, 11));
    Call("SearchReverse", {"CAT", "i"});
    EXPECT_EQ(Cursor(), (Pos{1, 10, 1, 7, varn::kSelectStream}));
    EXPECT_STREQ(control->OptionsText(), "i");
    EXPECT_EQ(control->SearchOptions(), varn::kSearchIgnoreCase);

    // An empty search text finds nothing and says nothing.
    view->notifications.clear();
    Call("Search", {"", ""});
    EXPECT_FALSE(Cancelled());
    EXPECT_TRUE(view->notifications.empty());
    EXPECT_EQ(Cursor(), (Pos{1, 10, 1, 7, varn::kSelectStream}));
}

TEST_F(CommandsTest, ToggleSearchIgnoreCaseFromTheDefault) {
    Load(kSearchText);
    ASSERT_STREQ(control->OptionsText(), "i");
    Call("ToggleSearchIgnoreCase");
    EXPECT_EQ(control->SearchOptions() & varn::kSearchIgnoreCase, 0u);
    EXPECT_STREQ(control->OptionsText(), "");
    EXPECT_EQ(view->notifications.back(), "search/replace case sensitive");
    Call("ToggleSearchIgnoreCase");
    EXPECT_STREQ(control->OptionsText(), "i");
    EXPECT_EQ(view->notifications.back(), "search/replace case insensitive");
}

TEST_F(CommandsTest, ReplaceTheSelectedMatch) {
    Load(kSearchText);
    Place(At(0, 0));
    Call("Search", {"cat", ""});
    Call("Replace", {"bird", ""});
    EXPECT_EQ(Text(), "bird dog cat\nconcat cat.");
    EXPECT_EQ(Cursor(), (Pos{0, 4, 0, 0, varn::kSelectStream}));
    EXPECT_STREQ(control->ReplaceText(), "bird");
    // ReplaceSearch replaces and goes on to the next match.
    Call("Search");
    Call("ReplaceSearch");
    EXPECT_EQ(Text(), "bird dog bird\nconcat cat.");
    EXPECT_EQ(Cursor(), (Pos{1, 3, 1, 6, varn::kSelectStream}));
    // Backwards: the replacement is passed over, the previous match is selected.
    Call("Search");
    Call("ReplaceSearchReverse");
    EXPECT_EQ(Text(), "bird dog bird\nconcat bird.");
    EXPECT_EQ(Cursor(), (Pos{1, 6, 1, 3, varn::kSelectStream}));
    EXPECT_FALSE(Cancelled());
    // With reverse on the replacement is selected with the cursor at its start; an empty one
    // deletes the match.
    Call("Replace", {"", "r"});
    EXPECT_EQ(Text(), "bird dog bird\ncon bird.");
    EXPECT_EQ(Cursor(), (Pos{1, 3, 1, 3, varn::kSelectStream}));
    Place(At(1, 5));
    Call("Search", {"CON", "ir"});
    EXPECT_EQ(Cursor(), (Pos{1, 3, 1, 0, varn::kSelectStream}));
    Call("Replace", {"tab\tx", "i"});
    EXPECT_EQ(Text(), "bird dog bird\ntab\tx bird.");
    EXPECT_EQ(Cursor(), (Pos{1, 5, 1, 0, varn::kSelectStream})) << "the tab counts its columns";
    EXPECT_FALSE(Cancelled());
}

// Replacing and searching on never finds the search string inside its own replacement, in
// either direction, by the Replace...Search commands or by the Find dialog's Replace (which
// queues a Replace and a Search with the stored options).
TEST_F(CommandsTest, ReplaceAndSearchOnPassesOverTheReplacement) {
    struct Case {
        const char* name;
        const char* replacement;
        const char* options;
        Pos from;
        const char* first; // the command that selects the first match
        const char* step;  // run four times; none: the Find dialog's Replace instead
        const char* expected;
    };
    const Case cases[] = {
        {"back", "counter", "", At(0, 17), "SearchReverse", "ReplaceSearchReverse",
         "counter counter counter"},
        {"forward", "recount", "r", At(0, 0), "SearchReverse", "ReplaceSearchReverse",
         "recount recount recount"},
        {"back stored", "counter", "r", At(0, 17), "Search", "ReplaceSearch",
         "counter counter counter"},
        {"forward stored", "recount", "", At(0, 0), "Search", "ReplaceSearch",
         "recount recount recount"},
        {"dialog back", "counter", "r", At(0, 17), "Search", nullptr, "counter counter counter"},
        {"dialog forward", "recount", "", At(0, 0), "Search", nullptr, "recount recount recount"},
    };
    for (const Case& c : cases) {
        Load("count count count", std::string("doc-") + c.name + ".txt");
        Place(c.from);
        Call(c.first, {"count", c.options});
        ASSERT_EQ(Cursor().kind, varn::kSelectStream) << c.name;
        control->SetReplaceText(c.replacement);
        for (int i = 0; i < 4; ++i) {
            if (c.step) {
                Call(c.step);
            } else {
                control->Find("count", c.replacement,
                              control->SearchOptions() | varn::kSearchReplace);
                ASSERT_TRUE(view->WaitIdle());
            }
            ResetCancel();
        }
        EXPECT_EQ(Text(), c.expected) << c.name;
    }
}

// A replacement with line feeds replaces the match: the old text, which then follows the
// replacement on its last line, is what is deleted.
TEST_F(CommandsTest, AReplacementWithLineFeedsReplacesTheMatch) {
    Load("one count two\nnext");
    Place(At(0, 0));
    Call("Search", {"count", ""});
    Call("Replace", {"a\nbc", ""});
    EXPECT_EQ(Text(), "one a\nbc two\nnext");
    EXPECT_EQ(Cursor(), (Pos{1, 2, 0, 4, varn::kSelectStream}));
    Call("Undo");
    EXPECT_EQ(Text(), "one count two\nnext");
}

TEST_F(CommandsTest, ReplaceLeavesTextThatIsNotTheSearchString) {
    Load(kSearchText);
    Place(At(0, 0));
    Call("Search", {"cat", ""});
    // The user selects other text; a replace must not overwrite it.
    Place({0, 7, 0, 4, varn::kSelectStream});
    Call("Replace", {"bird", ""});
    EXPECT_EQ(Text(), kSearchText);
    EXPECT_EQ(Cursor(), (Pos{0, 7, 0, 4, varn::kSelectStream}));
    EXPECT_FALSE(Cancelled());
    // ReplaceSearch then only finds the next match, and replaces it when asked again.
    Call("ReplaceSearch");
    EXPECT_EQ(Text(), kSearchText);
    EXPECT_EQ(Cursor(), (Pos{0, 8, 0, 11, varn::kSelectStream}));
    Call("ReplaceSearch");
    EXPECT_EQ(Text(), "cat dog bird\nconcat cat.");
    EXPECT_EQ(Cursor(), (Pos{1, 3, 1, 6, varn::kSelectStream}));
    // Ignoring case, a selection in other letter case holds the search string.
    Call("Search", {"CONCAT", "i"});
    EXPECT_TRUE(Cancelled()) << "the cursor stood after its start";
    ResetCancel();
    Place({1, 0, 1, 6, varn::kSelectStream});
    Call("Replace", {"x", "i"});
    EXPECT_EQ(Text(), "cat dog bird\nx cat.");
}

// Through the queue: the miss at the end of a chain of ReplaceSearch cancels, and the cancel
// drops everything queued behind it.
TEST_F(CommandsTest, AMissedSearchEndsAQueuedReplaceChain) {
    Load(kSearchText);
    Place(At(0, 0));
    control->SetReplaceText("x");
    Execute("Search", {"cat", ""});
    for (int i = 0; i < 6; ++i)
        Execute("ReplaceSearch");
    Execute("Insert", {"END"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "x dog x\nconx x.");
    EXPECT_EQ(view->notifications.back(), "search failed");
    EXPECT_EQ(Cursor(), At(1, 6)) << "after the last replacement, where the miss began";
    // The cancel is over: the next command runs.
    Execute("Insert", {"!"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), "x dog x\nconx x!.");
}

TEST_F(CommandsTest, ReplaceWithoutAOneLineSelectionCancels) {
    Load(kSearchText);
    control->SetSearchOptions(0);
    Call("Search", {"cat", ""});
    for (const Pos& p :
         {At(0, 0), Pos{1, 2, 0, 0, varn::kSelectStream}, Pos{1, 3, 1, 0, varn::kSelectColumn}}) {
        Place(p);
        Call("ReplaceSearch");
        EXPECT_TRUE(Cancelled()) << p;
        EXPECT_EQ(Text(), kSearchText);
        EXPECT_EQ(Cursor(), p) << "the search after it did not run";
        ResetCancel();
    }
}

TEST_F(CommandsTest, ReplaceAllCountsTheChanges) {
    Load(kSearchText);
    Place(At(0, 4));
    Call("ReplaceAll", {"cat", "x", ""});
    EXPECT_EQ(Text(), "cat dog x\nconx x.");
    EXPECT_EQ(view->notifications.back(), "3 change(s) made");
    EXPECT_EQ(Cursor(), At(0, 4));
    Call("Undo");
    EXPECT_EQ(Text(), kSearchText);

    // Backwards from the end of a selection, whole words only.
    Place({1, 11, 1, 7, varn::kSelectStream});
    Call("ReplaceAll", {"cat", "tiger", "wr"});
    EXPECT_EQ(Text(), "tiger dog tiger\nconcat tiger.");
    EXPECT_EQ(view->notifications.back(), "3 change(s) made");
    EXPECT_EQ(Cursor(), At(1, 13));
    EXPECT_STREQ(control->ReplaceText(), "tiger");

    Call("ReplaceAll", {"zebra", "x", ""});
    EXPECT_EQ(view->notifications.back(), "0 change(s) made");
    EXPECT_FALSE(Cancelled());
}

// The texts of the commands are UTF-8: a document of a code page is searched and changed with
// their characters in its own bytes (never with the UTF-8 bytes), a character the code page
// lacks is refused, and a UTF-8 document is searched by characters.
TEST_F(CommandsTest, SearchAndReplaceTextsTakeTheDocumentsEncoding) {
    Load("caf\xE9 x caf\xE9", "latin.txt");
    Stream()->SetEncoding(varn::TextEncoding::Latin1);
    Place(At(0, 0));
    Call("Search", {"caf\xC3\xA9", ""});
    EXPECT_EQ(Cursor(), (Pos{0, 0, 0, 4, varn::kSelectStream}));
    Place(At(0, 0));
    Call("ReplaceAll", {"\xC3\xA9", "\xC3\xA8", ""});
    EXPECT_EQ(Text(), "caf\xE8 x caf\xE8");
    EXPECT_EQ(view->notifications.back(), "2 change(s) made");
    Call("ReplaceAll", {"x", "\xE2\x82\xAC", ""});
    EXPECT_EQ(Text(), "caf\xE8 x caf\xE8") << "no other bytes for a missing character";
    EXPECT_EQ(view->notifications.back(), "This document's code page has no such character.");
    // Typed, the same: the euro sign has no place in Latin-1.
    Place(At(0, 0));
    Call("Insert", {"\xE2\x82\xAC"});
    EXPECT_EQ(Text(), "caf\xE8 x caf\xE8");
    Call("Insert", {"\xC3\xBC"});
    EXPECT_EQ(Text(), "\xFC"
                      "caf\xE8 x caf\xE8");

    Load("na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5", "utf8.txt");
    ASSERT_EQ(Stream()->GetEncoding(), varn::TextEncoding::Utf8);
    Place(At(0, 0));
    Call("Search", {"CAF\xC3\x89", "i"});
    EXPECT_EQ(Cursor(), (Pos{0, 6, 0, 10, varn::kSelectStream}));
    Place(At(0, 0));
    Call("ReplaceAll", {"\xC3\xA9", "\xE2\x82\xAC", ""});
    EXPECT_EQ(Text(), "na\xC3\xAFve caf\xE2\x82\xAC \xE6\x97\xA5");
    Place(At(0, 13));
    Call("Insert", {"\xE6\x9C\xAC"});
    EXPECT_EQ(Text(), "na\xC3\xAFve caf\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(Cursor(), At(0, 15)) << "a wide character takes two columns";
}

// Backwards the cursor stays at the same text when replacements before it add lines or widen
// its line (a tab counts its columns).
TEST_F(CommandsTest, ReplaceAllBackwardsKeepsTheCursorAtItsText) {
    struct Case {
        const char* replacement;
        const char* expected;
        Pos cursor;
    };
    const Case cases[] = {
        {"x\ny", "a x\ny b x\ny!\nz", At(2, 1)},
        {"\t", "a \t b \t!\nz", At(0, 8)},
        {"tiger", "a tiger b tiger!\nz", At(0, 15)},
    };
    for (const Case& c : cases) {
        Load("a cat b cat!\nz", std::string("doc-") + std::to_string(c.cursor.column) + ".txt");
        Place(At(0, 11));
        Call("ReplaceAll", {"cat", c.replacement, "r"});
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(view->notifications.back(), "2 change(s) made");
        EXPECT_EQ(Cursor(), c.cursor) << c.replacement;
        EXPECT_EQ(view->GetCursor().cursor.line, c.cursor.line);
    }
}

// ---- Files ----------------------------------------------------------------------------------

TEST_F(CommandsTest, CloseFileOfAModifiedDocumentIsRefused) {
    std::string path = AddDocument("a.txt", "abc");
    uint32_t references = view->references;
    Call("Insert", {"x"});
    Call("CloseFile");
    EXPECT_TRUE(Cancelled());
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].title, path);
    EXPECT_EQ(progress.reports[0].text, "File has not been saved.");
    EXPECT_EQ(view->ring.size(), 1u);
    EXPECT_FALSE(view->closing);
    EXPECT_EQ(view->references, references) << "the view's reference is given back";
    ResetCancel();

    // Saved, it closes, and the view with it once no document is left.
    Call("SaveFile");
    EXPECT_EQ(view->notifications.back(), "file saved");
    EXPECT_EQ(ReadWholeFile(path), "xabc");
    Call("CloseFile");
    EXPECT_TRUE(view->ring.empty());
    EXPECT_TRUE(view->closing);
}

TEST_F(CommandsTest, DiscardFileClosesWithoutAsking) {
    AddDocument("a.txt", "abc");
    AddDocument("b.txt", "def");
    Call("Insert", {"x"});
    Call("DiscardFile");
    EXPECT_EQ(view->ring.size(), 1u);
    EXPECT_TRUE(view->questions.empty());
    EXPECT_FALSE(view->closing);
    Call("DiscardFile");
    EXPECT_TRUE(view->closing);
}

TEST_F(CommandsTest, QuerySaveAsAnsweredNoAsksForANameAgain) {
    std::string taken = dir / "taken.txt";
    ASSERT_TRUE(WriteWholeFile(taken, "old"));
    std::string fresh = dir / "fresh.txt";
    Call("OpenFile"); // a new unnamed document
    ASSERT_EQ(view->ring.size(), 1u);
    Call("Insert", {"new text"});

    view->saveAsAnswers = {{2, taken}, {2, fresh}};
    view->answers = {varn::kAnswerNo};
    Call("QuerySaveAsFile");
    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_EQ(view->questions[0].title, "File Already Exists");
    EXPECT_EQ(view->questions[0].text,
              "\"" + taken + "\" already exists.\nOverwrite existing file?");
    EXPECT_EQ(view->questions[0].buttons, varn::kDefaultNo);
    ASSERT_EQ(view->saveAsOffered.size(), 2u);
    EXPECT_EQ(view->saveAsOffered[0], "");
    EXPECT_EQ(view->saveAsOffered[1], "") << "the refused name is not offered again";
    EXPECT_EQ(ReadWholeFile(taken), "old");
    EXPECT_EQ(ReadWholeFile(fresh), "new text");
    EXPECT_EQ(view->CurrentSource()->FileName(), fresh);
    EXPECT_EQ(view->notifications.back(), "file saved");
    EXPECT_FALSE(Cancelled());

    // Yes overwrites; the dialog starts from the document's name.
    Place(At(0, 0));
    Call("Insert", {"more "});
    view->saveAsAnswers = {{2, taken}};
    view->answers = {varn::kAnswerYes};
    Call("QuerySaveAsFile");
    EXPECT_EQ(view->saveAsOffered.back(), fresh);
    EXPECT_EQ(ReadWholeFile(taken), "more new text");

    // A dialog cancelled, or a question cancelled, saves nothing and cancels.
    Call("Insert", {"x"});
    view->saveAsAnswers = {{1, ""}};
    Call("QuerySaveAsFile");
    EXPECT_TRUE(Cancelled());
    ResetCancel();
    view->saveAsAnswers = {{2, fresh}};
    view->answers = {varn::kAnswerCancel};
    Call("QuerySaveAsFile");
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(ReadWholeFile(fresh), "new text");
    EXPECT_EQ(ReadWholeFile(taken), "more new text");
}

TEST_F(CommandsTest, QuerySaveFileOfANamedDocumentSavesAtOnce) {
    std::string path = AddDocument("a.txt", "abc");
    Call("Insert", {"x"});
    Call("QuerySaveFile");
    EXPECT_EQ(ReadWholeFile(path), "xabc");
    EXPECT_TRUE(view->saveAsOffered.empty());
    Call("SaveFile", {dir / "b.txt"});
    EXPECT_EQ(ReadWholeFile(dir / "b.txt"), "xabc");
    EXPECT_EQ(view->CurrentSource()->FileName(), dir / "b.txt");
}

TEST_F(CommandsTest, QuerySaveAndCloseFile) {
    Call("OpenFile"); // a new unnamed document
    Call("Insert", {"text"});
    // Without a name it asks for one; cancelled, nothing is saved or closed.
    view->saveAsAnswers = {{1, ""}};
    Call("QuerySaveAndCloseFile");
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(view->ring.size(), 1u);
    ResetCancel();
    std::string path = dir / "saved.txt";
    view->saveAsAnswers = {{2, path}};
    Call("QuerySaveAndCloseFile");
    EXPECT_FALSE(Cancelled());
    EXPECT_EQ(ReadWholeFile(path), "text");
    EXPECT_TRUE(view->ring.empty());
    EXPECT_TRUE(view->closing);
}

TEST_F(CommandsTest, QueryCloseFileAsksAboutUnsavedChanges) {
    std::string path = AddDocument("a.txt", "abc");
    Call("OpenFile"); // a new unnamed document
    Call("Insert", {"x"});
    view->answers = {varn::kAnswerCancel};
    Call("QueryCloseFile");
    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_EQ(view->questions[0].title, "Save Changes?");
    EXPECT_EQ(view->questions[0].text, "Save contents of (unnamed) before exit?");
    EXPECT_EQ(view->questions[0].buttons, varn::kDefaultYes);
    EXPECT_TRUE(Cancelled());
    EXPECT_EQ(view->ring.size(), 2u);
    ResetCancel();

    view->answers = {varn::kAnswerNo};
    Call("QueryCloseFile");
    EXPECT_EQ(view->ring.size(), 1u);
    EXPECT_EQ(view->CurrentSource()->FileName(), path);

    Call("Insert", {"y"});
    view->answers = {varn::kAnswerYes};
    Call("QueryCloseFile");
    EXPECT_EQ(view->questions.back().text, "Save contents of \"" + path + "\" before exit?");
    EXPECT_EQ(ReadWholeFile(path), "yabc");
    EXPECT_TRUE(view->ring.empty());
    EXPECT_TRUE(view->closing);
}

TEST_F(CommandsTest, QueryCloseGoesThroughEveryDocument) {
    std::string a = AddDocument("a.txt", "abc");
    Call("Insert", {"1"});
    Call("OpenFile"); // a new unnamed document
    Call("Insert", {"2"});
    EXPECT_EQ(Text(), "2");
    AddDocument("c.txt", "unchanged");
    uint32_t references = view->references;

    // The unchanged document closes without a question; a is saved and closed; cancel at
    // the unnamed one stops there.
    view->answers = {varn::kAnswerYes, varn::kAnswerCancel};
    Call("QueryClose");
    EXPECT_TRUE(Cancelled());
    EXPECT_FALSE(view->closing);
    ASSERT_EQ(view->questions.size(), 2u);
    EXPECT_EQ(view->questions[0].text, "Save contents of \"" + a + "\" before exit?");
    EXPECT_EQ(view->questions[1].text, "Save contents of \"(unnamed)\" before exit?");
    EXPECT_EQ(ReadWholeFile(a), "1abc");
    ASSERT_EQ(view->ring.size(), 1u);
    EXPECT_STREQ(view->CurrentSource()->FileName(), "");
    EXPECT_EQ(view->references, references);
    ResetCancel();

    view->answers = {varn::kAnswerNo};
    Call("QueryClose");
    EXPECT_FALSE(Cancelled());
    EXPECT_TRUE(view->ring.empty());
    EXPECT_TRUE(view->closing);
}

TEST_F(CommandsTest, OpenFileQueuesEachMatchAheadOfWhatWasQueued) {
    AddDocument("first.txt", "first");
    ASSERT_TRUE(WriteWholeFile(dir / "m2.log", "two"));
    ASSERT_TRUE(WriteWholeFile(dir / "M1.log", "one"));
    ASSERT_TRUE(WriteWholeFile(dir / "m3.log", "three"));
    ASSERT_TRUE(WriteWholeFile(dir / "other.txt", "other"));
    std::string pattern = dir / "m*.log";
    // The Insert is queued before the open runs: it must reach the last file opened.
    Execute("OpenFile", {pattern});
    Execute("Insert", {"Z"});
    ASSERT_TRUE(view->WaitIdle());
    ASSERT_EQ(view->ring.size(), 4u);
    EXPECT_EQ(view->ring[1].source->FileName(), dir / "M1.log");
    EXPECT_EQ(view->ring[2].source->FileName(), dir / "m2.log");
    EXPECT_EQ(view->ring[3].source->FileName(), dir / "m3.log");
    EXPECT_EQ(view->current, 3u);
    EXPECT_EQ(Text(), "Zthree");
    view->current = 0;
    EXPECT_EQ(Text(), "first");

    // A pattern that matches nothing opens nothing.
    Execute("OpenFile", {dir / "*.none"});
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(view->ring.size(), 4u);
}

TEST_F(CommandsTest, OpenFileWithoutWildcardsOrName) {
    // A name that does not exist yet becomes a new document of that full name.
    Call("OpenFile", {dir / "new.txt"});
    ASSERT_TRUE(view->WaitIdle());
    ASSERT_EQ(view->ring.size(), 1u);
    EXPECT_EQ(view->CurrentSource()->FileName(), dir / "new.txt");
    Call("OpenFile");
    ASSERT_EQ(view->ring.size(), 2u);
    EXPECT_STREQ(view->CurrentSource()->FileName(), "");
    Call("OpenFileInternal", {dir / "new.txt"});
    EXPECT_EQ(view->ring.size(), 2u) << "an open document is selected, not opened again";
    EXPECT_EQ(view->CurrentSource()->FileName(), dir / "new.txt");
}

TEST_F(CommandsTest, SwitchingDocuments) {
    std::string a = AddDocument("a.txt", "a");
    std::string b = AddDocument("b.txt", "b");
    std::string c = AddDocument("c.txt", "c");
    Call("NextFile");
    EXPECT_EQ(view->CurrentSource()->FileName(), a);
    Call("PreviousFile");
    EXPECT_EQ(view->CurrentSource()->FileName(), c);
    Call("SelectFile", {dir / "B.TXT"});
    EXPECT_EQ(view->CurrentSource()->FileName(), b);
}

TEST_F(CommandsTest, OpenTheConfigurationFiles) {
    // Without a user file the writable layer has no file: a new unnamed document.
    Call("OpenUserConfig");
    ASSERT_EQ(view->ring.size(), 1u);
    EXPECT_STREQ(view->CurrentSource()->FileName(), "");
    Call("OpenDefaultConfig");
    ASSERT_EQ(view->ring.size(), 2u);
    EXPECT_STREQ(view->CurrentSource()->FileName(), config->GetDefaultConfigPath());
}

// ---- Scrolling, dialogs, modifiers ----------------------------------------------------------

TEST_F(CommandsTest, ScrollCommands) {
    Load(kMoveText);
    view->pageLines = 7;
    const std::vector<std::pair<const char*, std::pair<int64_t, int64_t>>> cases = {
        {"ScrollUp", {-1, 0}},
        {"ScrollDown", {1, 0}},
        {"ScrollLeft", {0, -10}},
        {"ScrollRight", {0, 10}},
        {"ScrollHome", {varn::kMoveToStart, 0}},
        {"ScrollEnd", {varn::kMoveToEnd, 0}},
        {"ScrollPageUp", {-7, 0}},
        {"ScrollPageDown", {7, 0}},
        {"ScrollCursorTop", {INT64_MAX - 1, 0}},
        {"ScrollCursorCenter", {INT64_MIN + 2, 0}},
        {"ScrollCursorBottom", {INT64_MIN + 1, 0}},
    };
    for (const auto& [command, expected] : cases) {
        view->scrolls.clear();
        Call(command);
        ASSERT_EQ(view->scrolls.size(), 1u) << command;
        EXPECT_EQ(view->scrolls[0].lines, expected.first) << command;
        EXPECT_EQ(view->scrolls[0].columns, expected.second) << command;
    }
}

TEST_F(CommandsTest, StickyModifiers) {
    struct Case {
        const char* command;
        bool shift, controlKey, alt;
    };
    for (const Case& c : std::vector<Case>{{"StickyShift", true, false, false},
                                           {"StickyControl", false, true, false},
                                           {"StickyAlt", false, false, true},
                                           {"StickyControlShift", true, true, false},
                                           {"StickyControlAlt", false, true, true},
                                           {"StickyAltShift", true, false, true},
                                           {"StickyControlAltShift", true, true, true}}) {
        control->Keys().stickyShift = control->Keys().stickyControl = control->Keys().stickyAlt =
            false;
        Call(c.command);
        EXPECT_EQ(control->Keys().stickyShift, c.shift) << c.command;
        EXPECT_EQ(control->Keys().stickyControl, c.controlKey) << c.command;
        EXPECT_EQ(control->Keys().stickyAlt, c.alt) << c.command;
    }
}

TEST_F(CommandsTest, DialogsAbortAndTheMacro) {
    Load(kSearchText);
    control->lastGotoLine = 41;
    Call("QueryGoto");
    Call("QueryAbout");
    Call("QueryMainMenu");
    Call("QueryOpenFile");
    Call("Search", {"dog", "iw"});
    Call("Replace", {"cow"});
    Call("QuerySearch");
    EXPECT_EQ(view->calls, (std::vector<std::string>{"QueryGoto 41", "QueryAbout", "QueryMainMenu",
                                                     "QueryOpenFile", "QuerySearch dog|cow|3"}));
    EXPECT_FALSE(Cancelled());
    // With nothing running the Abort is for what is queued: dropped, and the cancel is over.
    const std::string before = Text();
    Execute("Insert", {"q"});
    ASSERT_EQ(control->PendingCount(), 1u);
    Call("Abort");
    EXPECT_EQ(control->PendingCount(), 0u);
    EXPECT_FALSE(Cancelled());
    ASSERT_TRUE(view->WaitIdle());
    EXPECT_EQ(Text(), before);

    EXPECT_FALSE(control->IsRecording());
    Call("QuickMacroRecord");
    EXPECT_TRUE(control->IsRecording());
    Call("QuickMacroRecord");
    EXPECT_FALSE(control->IsRecording());
    EXPECT_NE(control->QuickMacro(), nullptr);
}

} // namespace
} // namespace varn_test
