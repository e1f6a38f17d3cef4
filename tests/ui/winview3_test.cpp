// The view with its real window over the Qt layer (offscreen): scroll ranges and positions,
// the rows marked for repainting after cursor, selection and text changes, the ring of
// documents, the caption as status line, and the hand-over of view calls from another thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/reporter.h"
#include "base/threads.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "process/startup.h"
#include "resources/templates.h"
#include "support/common.h"
#include "support/uilayer.h"
#include "support/viewwindow.h"
#include "ui/dialogs.h"
#include "ui/uibridge.h"
#include "ui/winview3.h"

using namespace varn;

namespace {

using RangeList = std::vector<std::pair<int64_t, int64_t>>;

RangeList Ranges(const DirtyLines& d) {
    RangeList r;
    for (uint64_t i = 0; i < d.count; i++)
        r.emplace_back(d.starts[i], d.ends[i]);
    return r;
}

std::string Lines(int count, const std::string& prefix = "line ") {
    std::string text;
    for (int i = 0; i < count; i++)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

// What a call made on another thread saw.
struct CrossThreadCall {
    WINVIEW* view;
    bool done = false;
    bool ranOnUIThread = false;
    int32_t answer = -1;
    void (*body)(CrossThreadCall*) = nullptr;
};

// Runs body on a thread of its own and waits until it has returned, serving what it hands
// over to this thread only when serve is set; false when no thread could be started.
bool CallFromAnotherThread(CrossThreadCall* call, void (*body)(CrossThreadCall*), bool serve) {
    call->body = body;
    ThreadRecord* thread = CreateLockedThread(
        [](void* argument) {
            auto* c = static_cast<CrossThreadCall*>(argument);
            c->body(c);
            c->done = true;
        },
        call);
    if (!thread) return false;
    for (int i = 0; i < 2000 && !call->done; i++) {
        if (serve) RunPendingWork();
        Wait(5);
    }
    return true;
}

// The layer, the program's dialog templates and the master window, once for the program, as
// the start-up makes them.
class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(varn_test::StartUiLayer("winview3_test"))
            << "no display platform (QT_QPA_PLATFORM=offscreen)";
        SetPriority(100);
        InstallViewHooks();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        const char* argv[] = {"varn", nullptr};
        config = CreateConfigSwitch(1, argv, kConfigSwitchReadOnly | kConfigSwitchNoUserFile,
                                    nullptr, 0, nullptr);
        ASSERT_NE(config, nullptr);
        ASSERT_TRUE(SetThreadReporter(&reporter));
        view = CreateView(config);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->window, ui::Window::None);
        ASSERT_GE(view->viewport.CellHeight(), 1);
        ASSERT_GE(view->viewport.CellWidth(), 1);
    }

    void TearDown() override {
        if (view) {
            view->Close();
            for (int i = 0; i < 20 && !view->destroyed; i++)
                PumpMessages(true);
            EXPECT_TRUE(view->destroyed);
            view->Release();
        }
        SetThreadReporter(nullptr);
        if (config) config->Release();
    }

    // Opens a file of the temporary folder holding bytes; answers its document.
    SOURCE* Open(const std::string& name, const std::string& bytes) {
        std::string path = dir / name;
        EXPECT_TRUE(varn_test::WriteWholeFile(path, bytes));
        EXPECT_TRUE(OpenTextFile(view, path.c_str()));
        return view->ring.Current() ? view->ring.Current()->source : nullptr;
    }

    // An edit as a command makes it: a step of its own, so the document counts as modified.
    bool Type(SOURCE* source, uint64_t line, uint64_t column, const char* text) {
        TEXTSTREAM* stream = StreamOf(source);
        if (!stream) return false;
        stream->MarkStep(0, line, column, line, column);
        return stream->InsertText(line, column, text);
    }

    TEXTSTREAM* StreamOf(SOURCE* source) {
        TEXTSTREAM* stream = source->QueryInterface("TEXTSTREAM");
        if (stream) stream->Release(); // the document keeps its own reference
        return stream;
    }

    // The caption the window shows.
    std::string Caption() {
        char text[400] = "";
        ui::GetWindowText(view->window, text, sizeof text);
        return text;
    }

    // Marks nothing pending, so that a test sees only what its own step marks.
    void Settle() {
        view->FlushDirtyLines();
        ASSERT_EQ(view->viewport.Dirty().count, 0u);
    }

    varn_test::TempDir dir;
    CONFIG_SWITCH* config = nullptr;
    varn_test::QuietReporter reporter;
    WINVIEW* view = nullptr;
};

} // namespace

TEST_F(ViewTest, ScrollRangesFollowTheDocumentAndTheWidestRow) {
    Open("a.txt", Lines(100));
    int32_t ch = view->viewport.CellHeight(), cw = view->viewport.CellWidth();
    ui::Rect client = ui::GetClientRect(view->window);
    EXPECT_EQ(view->lineCount, 101u); // the line after the last line feed counts
    // The rows and the margins, lengthened to end on a whole row.
    EXPECT_GE(view->verticalBar.total, 101 * ch + 6);
    EXPECT_LT(view->verticalBar.total, 101 * ch + 6 + ch);
    EXPECT_EQ((view->verticalBar.total - client.Height()) % ch, 0);
    EXPECT_EQ(view->verticalBar.page, client.Height());
    ui::ScrollInfo info;
    ASSERT_TRUE(ui::GetScrollInfo(view->window, ui::kBarVertical, &info));
    EXPECT_EQ(info.max, view->verticalBar.total - 1);
    EXPECT_EQ(info.page, static_cast<uint64_t>(view->verticalBar.page));

    // A cursor far right widens the scrollable area to its cell and the margins.
    view->SetCursor({{3, 199}, {3, 199}, kSelectNone}, false);
    EXPECT_EQ(view->ring.Current()->maxWidth, 200 * cw + 6);
    const int64_t width = view->ring.Current()->maxWidth + 6;
    EXPECT_GE(view->horizontalBar.total, width);
    EXPECT_LT(view->horizontalBar.total, width + cw);
    EXPECT_EQ(view->horizontalBar.page, ui::GetClientRect(view->window).Width());
    EXPECT_EQ((view->horizontalBar.total - view->horizontalBar.page) % cw, 0);
    EXPECT_GT(view->horizontalBar.position, 0);
    EXPECT_EQ(view->horizontalBar.position % cw, 0) << "the left column is drawn whole";
}

TEST_F(ViewTest, VisibleAreaAtPositionZeroAndOnePixelDown) {
    Open("a.txt", Lines(200));
    int64_t first = -1, firstColumn = -1, last = -1, lastColumn = -1;
    view->GetVisibleArea(&first, &firstColumn, &last, &lastColumn);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(firstColumn, 0);
    ui::Rect client = ui::GetClientRect(view->window);
    EXPECT_EQ(last, (client.Height() - 6) / view->viewport.CellHeight() - 1);
    EXPECT_EQ(lastColumn, (client.Width() - 6) / view->viewport.CellWidth() - 1);
    ASSERT_TRUE(view->verticalBar.SetPosition(1));
    view->GetVisibleArea(&first, nullptr, nullptr, nullptr);
    EXPECT_EQ(first, 1);
}

TEST_F(ViewTest, CursorOneRowBelowTheLastVisibleRowScrollsExactly) {
    Open("a.txt", Lines(200));
    int64_t last = 0;
    view->GetVisibleArea(nullptr, nullptr, &last, nullptr);
    uint64_t below = static_cast<uint64_t>(last) + 1;
    view->SetCursor({{below, 0}, {below, 0}, kSelectNone}, false);
    int32_t h = ui::GetClientRect(view->window).Height();
    EXPECT_EQ(view->verticalBar.position, (last + 2) * view->viewport.CellHeight() + 6 - h);
    int64_t newLast = 0;
    view->GetVisibleArea(nullptr, nullptr, &newLast, nullptr);
    EXPECT_EQ(newLast, last + 1);
    // A scroll by a row moves the window's pixels at once instead of repainting the whole
    // view: nothing is left marked, and the pixels show the new origin.
    EXPECT_EQ(view->viewport.Dirty().count, 0u);
    EXPECT_EQ(view->viewport.ShownY(), view->verticalBar.position - view->viewport.TopMargin());
    EXPECT_EQ(view->viewport.ShownX(), view->horizontalBar.position);

    // Back above the first visible row: its row goes to the top.
    view->SetCursor({{0, 0}, {0, 0}, kSelectNone}, false);
    EXPECT_EQ(view->verticalBar.position, 0);
}

TEST_F(ViewTest, ScrollLockKeepsTheCursorInItsPlaceOnTheScreen) {
    Open("a.txt", Lines(300));
    view->SetCursor({{100, 0}, {100, 0}, kSelectNone}, false);
    view->Scroll(kLargest - 1, 0); // cursor line at the top
    ASSERT_EQ(view->verticalBar.position, 100 * view->viewport.CellHeight());
    view->scrollLock = 1;
    view->SetCursor({{103, 0}, {103, 0}, kSelectNone}, false);
    EXPECT_EQ(view->verticalBar.position, 103 * view->viewport.CellHeight());
    view->SetCursor({{101, 0}, {101, 0}, kSelectNone}, false);
    EXPECT_EQ(view->verticalBar.position, 101 * view->viewport.CellHeight());
    // Without Scroll Lock the view stays while the cursor is visible.
    view->scrollLock = 0;
    view->SetCursor({{104, 0}, {104, 0}, kSelectNone}, false);
    EXPECT_EQ(view->verticalBar.position, 101 * view->viewport.CellHeight());
}

TEST_F(ViewTest, ScrollSpecialFormsPlaceTheCursorLine) {
    Open("a.txt", Lines(300));
    view->SetCursor({{150, 0}, {150, 0}, kSelectNone}, false);
    int64_t h = ui::GetClientRect(view->window).Height();
    int64_t ch = view->viewport.CellHeight();
    view->ScrollCursorTop();
    EXPECT_EQ(view->verticalBar.position, 150 * ch);
    // The other forms land on whole rows, rounded towards the end so that the cursor's row
    // stays in view.
    const auto onWholeRow = [ch](int64_t v) { return (v + ch - 1) / ch * ch; };
    view->ScrollCursorBottom();
    EXPECT_EQ(view->verticalBar.position, onWholeRow(150 * ch - (h - ch - 6)));
    view->ScrollCursorCenter();
    EXPECT_EQ(view->verticalBar.position,
              onWholeRow(150 * ch - static_cast<int32_t>(h - ch - 6) / 2));
    EXPECT_EQ(view->verticalBar.position % ch, 0);
    view->Scroll(kLargest, 0);
    EXPECT_EQ(view->verticalBar.position, view->verticalBar.total - view->verticalBar.page);
    view->Scroll(kSmallest, 0);
    EXPECT_EQ(view->verticalBar.position, 0);
    view->Scroll(2, 0);
    EXPECT_EQ(view->verticalBar.position, 2 * ch);
    // Scrolling right past every row seen widens the area instead of stopping.
    view->Scroll(0, 500);
    EXPECT_EQ(view->horizontalBar.position, 500 * view->viewport.CellWidth());
}

TEST_F(ViewTest, AFindDialogOverTheTopReservesItsHeightWithoutMovingTheText) {
    Open("a.txt", Lines(300));
    view->SetCursor({{150, 0}, {150, 0}, kSelectNone}, false);
    const int64_t position = view->verticalBar.position;
    const int64_t total = view->verticalBar.total;
    ASSERT_GT(position, 0);
    ASSERT_TRUE(view->QuerySearch("line", "", 0));
    ASSERT_NE(view->dialogs.Find(), nullptr);
    view->UpdateScrollRanges();
    const int32_t covered = view->viewport.TopMargin();
    EXPECT_GT(covered, 0);
    EXPECT_EQ(view->viewport.BottomMargin(), 0);
    EXPECT_EQ(view->viewport.DialogMargin(), covered);
    EXPECT_EQ(view->verticalBar.position, position + covered);
    EXPECT_GE(view->verticalBar.total, total + covered - view->viewport.CellHeight());
    EXPECT_LE(view->verticalBar.total, total + covered + view->viewport.CellHeight());

    // Dragged well below the window, the dialog covers nothing any more.
    ui::Window find = DialogWindow(view->dialogs.Find());
    ui::Rect r = ui::GetWindowRect(find);
    ui::Point far = ui::ClientToScreen(view->window, {0, 5000});
    ui::MoveWindow(find, far.x, far.y, r.Width(), r.Height());
    view->UpdateScrollRanges();
    EXPECT_EQ(view->viewport.TopMargin(), 0);
    EXPECT_EQ(view->viewport.DialogMargin(), 0);
    EXPECT_EQ(view->verticalBar.position, position);
    EXPECT_EQ(view->verticalBar.total, total);
    view->dialogs.Find()->Close();
    for (int i = 0; i < 20 && view->dialogs.Find(); i++)
        PumpMessages(true);
    EXPECT_EQ(view->dialogs.Find(), nullptr);
}

TEST_F(ViewTest, SelectionChangesMarkOnlyTheRowsThatChangeTheirLook) {
    Open("a.txt", Lines(30));
    struct Step {
        const char* name;
        uint64_t line, column, anchorLine, anchorColumn;
        uint32_t kind;
        RangeList expected;
    };
    const Step steps[] = {
        {"cursor move without selection", 5, 3, 5, 3, kSelectNone, {}},
        {"stream with equal ends", 5, 3, 5, 3, kSelectStream, {}},
        {"stream over three lines", 7, 2, 5, 3, kSelectStream, {{5, 8}}},
        {"stream one character further", 7, 3, 5, 3, kSelectStream, {{7, 8}}},
        {"same selection again", 7, 3, 5, 3, kSelectStream, {}},
        {"column block", 9, 6, 4, 2, kSelectColumn, {{4, 10}}},
        {"column widened by one", 9, 7, 4, 2, kSelectColumn, {{4, 10}}},
        {"column one line longer", 10, 7, 4, 2, kSelectColumn, {{10, 11}}},
        {"selection removed", 10, 7, 10, 7, kSelectNone, {{4, 11}}},
    };
    for (const Step& s : steps) {
        Settle();
        view->SetCursor({{s.anchorLine, s.anchorColumn}, {s.line, s.column}, s.kind}, false);
        EXPECT_EQ(Ranges(view->viewport.Dirty()), s.expected) << s.name;
    }
}

TEST_F(ViewTest, SetCursorKeepsWhatIsAskedToBeKept) {
    Open("a.txt", Lines(30));
    view->SetCursor({{2, 1}, {4, 5}, kSelectStream}, false);
    view->SetCursor({{kKeepPosition, kKeepPosition}, {kKeepPosition, 9}, kKeepKind}, false);
    const Selection got = view->GetCursor();
    EXPECT_EQ(got.kind, kSelectStream);
    EXPECT_EQ(got.cursor.line, 4u);
    EXPECT_EQ(got.cursor.column, 9u);
    EXPECT_EQ(got.anchor.line, 2u);
    EXPECT_EQ(got.anchor.column, 1u);
}

TEST_F(ViewTest, TextChangesMarkTheirRowsOnlyInTheDocumentShown) {
    SOURCE* first = Open("a.txt", Lines(40));
    SOURCE* second = Open("b.txt", Lines(40));
    ASSERT_NE(first, second);
    ASSERT_EQ(view->ring.Current()->source, second);

    Settle();
    ASSERT_TRUE(StreamOf(first)->InsertText(12, 0, "x\ny\n"));
    EXPECT_EQ(view->viewport.Dirty().count, 0u) << "a change in a document not shown";

    ASSERT_TRUE(StreamOf(second)->InsertText(10, 0, "one\ntwo\n"));
    EXPECT_EQ(Ranges(view->viewport.Dirty()), (RangeList{{10, kLargest}}));
    Settle();
    ASSERT_TRUE(StreamOf(second)->InsertText(15, 2, "abc"));
    EXPECT_EQ(Ranges(view->viewport.Dirty()), (RangeList{{15, 16}}));
    // The flush notices the lines the insertion added.
    Settle();
    EXPECT_EQ(view->lineCount, 43u);
}

TEST_F(ViewTest, TheRingSwitchesAndEachDocumentKeepsItsPlace) {
    SOURCE* a = Open("a.txt", Lines(300));
    view->SetCursor({{200, 4}, {200, 4}, kSelectNone}, false);
    int64_t aPosition = view->verticalBar.position;
    ASSERT_GT(aPosition, 0);
    SOURCE* b = Open("b.txt", Lines(10));
    EXPECT_EQ(view->verticalBar.position, 0);
    EXPECT_EQ(view->GetCursor().kind, kSelectNone);
    EXPECT_EQ(view->SourceAfter(b), a);
    EXPECT_EQ(view->SourceAfter(a), b);

    view->SelectNextSource();
    EXPECT_EQ(view->ring.Current()->source, a);
    EXPECT_EQ(view->verticalBar.position, aPosition);
    EXPECT_EQ(view->GetCursor().cursor.line, 200u);

    view->SelectPreviousSource();
    EXPECT_EQ(view->ring.Current()->source, b);
    view->CloseSource();
    EXPECT_EQ(view->ring.Current()->source, a);
    view->CloseSource();
    EXPECT_EQ(view->ring.Current(), nullptr);
    EXPECT_EQ(view->QueryInterface("SOURCE"), nullptr);
    EXPECT_EQ(Caption(), std::string(appTitle));
}

TEST_F(ViewTest, SelectSourceByNameIgnoresCaseAndFindsUnnamedDocuments) {
    SOURCE* notes = Open("notes.txt", "hello\n");
    ASSERT_TRUE(OpenTextFile(view, "")); // an unnamed document
    SOURCE* unnamed = view->ring.Current()->source;
    SOURCE* other = Open("other.txt", "x\n");
    ASSERT_NE(unnamed, notes);

    EXPECT_TRUE(view->SelectSourceByName((dir / "NOTES.TXT").c_str()));
    EXPECT_EQ(view->ring.Current()->source, notes);
    EXPECT_TRUE(view->SelectSourceByName(""));
    EXPECT_EQ(view->ring.Current()->source, unnamed);
    EXPECT_FALSE(view->SelectSourceByName((dir / "missing.txt").c_str()));
    EXPECT_EQ(view->ring.Current()->source, unnamed);
    EXPECT_TRUE(view->SelectSourceByName((dir / "other.txt").c_str()));
    EXPECT_EQ(view->ring.Current()->source, other);
}

TEST_F(ViewTest, TheCaptionIsTheStatusLine) {
    SOURCE* named = Open("notes.txt", "hello\nworld\n");
    view->SetCursor({{1, 3}, {1, 3}, kSelectNone}, false);
    std::string full = dir / "notes.txt";
    EXPECT_EQ(Caption(), std::string(appTitle) + "  2,4 \"" + full + "\"");

    ASSERT_TRUE(Type(named, 0, 0, "x"));
    view->UpdateTitle();
    EXPECT_EQ(Caption(), std::string(appTitle) + "  2,4 \"" + full + "\"*");

    static_cast<TEXTFILE*>(named)->readOnly = 1;
    view->UpdateTitle();
    EXPECT_EQ(Caption(), std::string(appTitle) + "  2,4 \"" + full + "\"* (ro)");

    ASSERT_TRUE(OpenTextFile(view, ""));
    ASSERT_TRUE(Type(view->ring.Current()->source, 0, 0, "typed"));
    view->UpdateTitle();
    ASSERT_EQ(Caption(), std::string(appTitle) + "  1,1 (unnamed)") << "modified, yet no mark";
    view->SetCursor({{0, 5}, {0, 5}, kSelectNone}, false);
    EXPECT_EQ(Caption(), std::string(appTitle) + "  1,6 (unnamed)");
}

TEST_F(ViewTest, TheLineFeedNameShowsWhenAskedFor) {
    Open("dos.txt", "one\r\ntwo\r\n");
    view->showLineFeed = 1;
    view->SetCursor({{1, 0}, {1, 0}, kSelectNone}, false);
    std::string caption = Caption();
    EXPECT_NE(caption.find("  2,1 rn \""), std::string::npos) << caption;
}

TEST_F(ViewTest, RowsAreRenderedWithTheSelection) {
    Open("a.txt", "abcdef\nghij\n");
    uint64_t cells[16];
    uint8_t attributes[16];
    uint8_t rest = 0;
    auto shown = [&](uint64_t n) {
        std::string text;
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t ch = CellChar(cells[i]);
            text += char(ch >= kCellByte ? ch - kCellByte : ch);
        }
        return text;
    };
    ASSERT_EQ(view->RenderCells(0, 0, 16, cells, attributes, &rest), 6u);
    EXPECT_EQ(shown(6), "abcdef");
    EXPECT_EQ(attributes[0], kAttributeNormal);
    EXPECT_EQ(rest, kAttributeNormal);
    EXPECT_EQ(view->RenderCells(5, 0, 16, cells, attributes, &rest), 0u) << "beyond the end";

    // A stream selection from 0,2 into the next line: the cells from column 2 on and the rest
    // of the row take the selected attribute.
    view->SetCursor({{0, 2}, {1, 1}, kSelectStream}, false);
    ASSERT_EQ(view->RenderCells(0, 0, 16, cells, attributes, &rest), 6u);
    const uint8_t expected[6] = {kAttributeNormal,   kAttributeNormal,   kAttributeSelected,
                                 kAttributeSelected, kAttributeSelected, kAttributeSelected};
    EXPECT_EQ(std::memcmp(attributes, expected, 6), 0);
    EXPECT_EQ(rest, kAttributeSelected);
    ASSERT_GE(view->RenderCells(1, 0, 16, cells, attributes, &rest), 1u);
    EXPECT_EQ(attributes[0], kAttributeSelected);
    EXPECT_EQ(rest, kAttributeNormal);
}

TEST_F(ViewTest, RefreshFromAnotherThreadDoesNotWait) {
    Open("a.txt", "text\n");
    std::strcpy(view->title, "stale");
    CrossThreadCall call{view};
    // Nothing is served until the call has returned.
    ASSERT_TRUE(CallFromAnotherThread(
        &call, [](CrossThreadCall* c) { c->view->Refresh(); }, false));
    ASSERT_TRUE(call.done);
    EXPECT_STREQ(view->title, "stale");
    EXPECT_TRUE(RunPendingWork());
    EXPECT_EQ(Caption(), view->title);
    EXPECT_NE(std::string(view->title), "stale");
}

TEST_F(ViewTest, CallsFromAnotherThreadRunOnTheUserInterfaceThreadAndWait) {
    Open("a.txt", Lines(300));
    CrossThreadCall call{view};
    ASSERT_TRUE(CallFromAnotherThread(
        &call,
        [](CrossThreadCall* c) {
            c->view->SetCursor({{250, 2}, {250, 2}, kSelectNone}, false);
            c->ranOnUIThread =
                c->view->GetCursor().cursor.line == 250; // the call saw its own effect on return
        },
        true));
    ASSERT_TRUE(call.done);
    EXPECT_TRUE(call.ranOnUIThread);
    EXPECT_GT(view->verticalBar.position, 0) << "the scrolling happened on this thread";
    // A command's caret, scroll bars and moved pixels go with its rows, when the queue runs
    // empty, in the same paint.
    EXPECT_EQ(view->viewport.CaretPending(), 1);
    ui::ScrollInfo shown;
    ASSERT_TRUE(ui::GetScrollInfo(view->window, ui::kBarVertical, &shown));
    EXPECT_EQ(shown.pos, 0) << "the window's bar waits for the flush";
    EXPECT_EQ(view->viewport.ShownY(), 0);
    view->SetPendingCount(0);
    EXPECT_EQ(view->viewport.CaretPending(), 0);
    EXPECT_EQ(view->viewport.Dirty().count, 0u);
    ASSERT_TRUE(ui::GetScrollInfo(view->window, ui::kBarVertical, &shown));
    EXPECT_EQ(shown.pos, view->verticalBar.position);
    EXPECT_EQ(view->viewport.ShownY(), view->verticalBar.position - view->viewport.TopMargin());
    // Bars set on this thread reach the window at once.
    view->Scroll(1, 0);
    ASSERT_TRUE(ui::GetScrollInfo(view->window, ui::kBarVertical, &shown));
    EXPECT_EQ(shown.pos, view->verticalBar.position);
}

TEST_F(ViewTest, ACursorSetOnTheUserInterfaceThreadMovesTheCaretAtOnce) {
    // No flush need follow a call made here, so nothing may wait for one.
    Open("a.txt", Lines(30));
    Settle();
    view->SetCursor({{7, 3}, {7, 3}, kSelectNone}, false);
    EXPECT_EQ(view->viewport.CaretPending(), 0);
}

TEST_F(ViewTest, AClosingViewTakesNoHandOvers) {
    Open("a.txt", Lines(300));
    view->closing = 1;
    CrossThreadCall call{view};
    // Nothing is served here: the calls must return without waiting for this thread.
    ASSERT_TRUE(CallFromAnotherThread(
        &call,
        [](CrossThreadCall* c) {
            c->view->SetCursor({{250, 0}, {250, 0}, kSelectNone}, false);
            c->view->Scroll(5, 0);
            c->answer = c->view->AskQuestion("Save Changes", "Save?", kDefaultYes);
        },
        false));
    ASSERT_TRUE(call.done);
    EXPECT_EQ(call.answer, kAnswerCancel);
    EXPECT_FALSE(HasPendingWork());
    EXPECT_EQ(view->verticalBar.position, 0);
    EXPECT_EQ(view->GetCursor().cursor.line, 0u);
}

TEST_F(ViewTest, SingleWindowHandsBackTheFirstView) {
    ASSERT_TRUE(config->SetString(nullptr, "SingleWindow", nullptr, "1"));
    WINVIEW* again = CreateView(config);
    EXPECT_EQ(again, view);
    if (again) again->Release();
    EXPECT_EQ(view->windowNumber, 1u);
}

TEST_F(ViewTest, EachViewHasTheSmallestFreeWindowNumber) {
    WINVIEW* second = CreateView(config);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->windowNumber, 2u);
    EXPECT_EQ(FirstView(), view);
    EXPECT_EQ(view->nextView, second);
    second->Close();
    for (int i = 0; i < 20 && !second->destroyed; i++)
        PumpMessages(true);
    second->Release();
    EXPECT_EQ(view->nextView, nullptr);
}
