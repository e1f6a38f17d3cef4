// Painting: the colour schemes and how "ColorScheme" picks one, the marker characters of the
// font's character set, and rows drawn by the real window layer (offscreen) into an image,
// whose pixels must show the scheme's colours for normal and selected cells; after a scroll
// that moved the window's pixels, what the window shows must be what a full paint draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "config/switches.h"
#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "support/common.h"
#include "support/viewwindow.h"
#include "text/clipbrdw.h"
#include "ui/paint.h"

namespace {

using varn::SchemeColor;
namespace ui = varn::ui;

struct SchemeCase {
    const char* setting; // nullptr: no setting
    const char* chosen;
    ui::Color background, text, selectedBackground, selectedText;
};

constexpr ui::Color kDesktopWindow = 0x102030;
constexpr ui::Color kDesktopText = 0x405060;
constexpr ui::Color kBaseText = 0x96D2DC;
constexpr ui::Color kBaseSelBg = 0x821E1E;
constexpr ui::Color kBaseSelText = 0xD7FFFF;

TEST(PaintSchemes, EachNameGivesItsColoursOverTheBaseScheme) {
    const SchemeCase cases[] = {
        {nullptr, "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"nonsense", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"system", "system", kDesktopWindow, kDesktopText, kBaseSelBg, kBaseSelText},
        {"black", "black", 0x000000, kBaseText, kBaseSelBg, kBaseSelText},
        {"mono", "mono", 0x000000, kBaseText, kBaseSelBg, kBaseSelText},
        {"white", "white", 0xFFFFFF, 0x000000, kBaseSelBg, kBaseSelText},
        {"gray", "gray", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
        {"amber", "amber", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
        {"red", "red", 0x3C3CB4, 0x000000, kBaseSelBg, kBaseSelText},
        {"green", "green", 0x1E641E, kBaseText, kBaseSelBg, kBaseSelText},
        {"Blue", "blue", 0x821E1E, kBaseText, 0x1E641E, kBaseSelText},
        {"BLUE", "blue", 0x821E1E, kBaseText, 0x1E641E, kBaseSelText},
        {"cyan", "cyan", 0x78781E, 0x000000, kBaseSelBg, kBaseSelText},
        {"inverse", "inverse", 0x96D2DC, 0x000000, kBaseSelBg, kBaseSelText},
    };
    varn_test::TempDir dir;
    for (const SchemeCase& c : cases) {
        std::vector<std::string> defines;
        if (c.setting) defines.push_back(std::string("ColorScheme=") + c.setting);
        varn::CONFIG_SWITCH* config = varn_test::MakeConfig(dir, defines);
        ASSERT_NE(config, nullptr);
        const size_t scheme = varn::SelectColorScheme(config, kDesktopWindow, kDesktopText);
        config->Release();
        const char* name = c.setting ? c.setting : "(none)";
        EXPECT_STREQ(varn::ColorSchemeName(scheme), c.chosen) << name;
        EXPECT_EQ(SchemeColor(scheme, varn::kRoleBackground), c.background) << name;
        EXPECT_EQ(SchemeColor(scheme, varn::kRoleText), c.text) << name;
        EXPECT_EQ(SchemeColor(scheme, varn::kRoleSelectedBackground), c.selectedBackground) << name;
        EXPECT_EQ(SchemeColor(scheme, varn::kRoleSelectedText), c.selectedText) << name;
    }
}

TEST(PaintSchemes, ARoleNoSchemeListsFallsBackByItsLowBits) {
    const size_t scheme = varn::SelectColorScheme(nullptr, kDesktopWindow, kDesktopText);
    EXPECT_STREQ(varn::ColorSchemeName(scheme), "system");
    EXPECT_EQ(SchemeColor(scheme, 0x04), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(scheme, 0x41), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(scheme, 0x40), 0x000000u);
    EXPECT_EQ(SchemeColor(scheme, 0x00), 0x000000u);
}

TEST(PaintSchemes, TheTableNamesElevenSchemesSystemFirst) {
    ASSERT_EQ(varn::ColorSchemeCount(), 11u);
    EXPECT_STREQ(varn::ColorSchemeName(0), "system");
    EXPECT_EQ(varn::ColorSchemeName(11), nullptr);
}

TEST(PaintMarkers, TheCharacterSetChoosesTabAndBlankMarkers) {
    const struct {
        uint8_t charSet;
        const char* markers;
    } cases[] = {{0, "\xBA\xB7\xB7"}, {255, "\x1A\xFA\xF9"}, {1, "^~~"}, {128, "^~~"}};
    for (const auto& c : cases) {
        char markers[4] = "xxx";
        varn::ChooseMarkerChars(c.charSet, markers);
        EXPECT_STREQ(markers, c.markers) << int(c.charSet);
    }
}

// ---- Rows drawn by the real layer ----

class PaintRows : public varn_test::ViewWindowTest {
  protected:
    // The client area as the paint procedure draws it now.
    QImage Grab() {
        varn::ui::qt::WindowRec* rec = varn::ui::qt::FindWindow(view->window);
        if (!rec || !rec->client) return QImage();
        return rec->client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static QRgb Rgb(ui::Color c) {
        return qRgb(ui::ColorRed(c), ui::ColorGreen(c), ui::ColorBlue(c));
    }
    static int Distance(QRgb a, QRgb b) {
        int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
        return r * r + g * g + bl * bl;
    }
    // The colour at the middle of the cell's top edge: glyphs leave it to the background and
    // the caret, a bar on the cell's left edge, does not reach it.
    QRgb Corner(const QImage& image, uint64_t line, uint64_t column) {
        return image.pixel(CellX(column) + view->viewport.CellWidth() / 2, CellY(line));
    }
    // Pixels of the cell nearer to ink than to paper.
    int Ink(const QImage& image, uint64_t line, uint64_t column, QRgb ink, QRgb paper) {
        int n = 0;
        for (int y = CellY(line); y < CellY(line) + view->viewport.CellHeight(); y++)
            for (int x = CellX(column); x < CellX(column) + view->viewport.CellWidth(); x++)
                n += Distance(image.pixel(x, y), ink) < Distance(image.pixel(x, y), paper);
        return n;
    }
};

TEST_F(PaintRows, NormalAndSelectedCellsShowTheSchemeColours) {
    ASSERT_NE(MakeView({"ColorScheme=blue"}), nullptr);
    ASSERT_NE(Open("rows.txt", "abcdef\nghijkl\n"), nullptr);
    // A stream selection from line 0, column 2 to line 1, column 3.
    view->SetCursor({{0, 2}, {1, 3}, varn::kSelectStream}, false);
    Settle();
    const QImage image = Grab();
    ASSERT_FALSE(image.isNull());
    const QRgb paper = Rgb(0x821E1E), ink = Rgb(0x96D2DC);
    const QRgb selectedPaper = Rgb(0x1E641E), selectedInk = Rgb(0xD7FFFF);
    EXPECT_EQ(image.pixel(1, CellY(0) + 2), paper) << "the left margin";
    // Line 0: "ab" normal, "cdef" selected, and the selection goes on to the row's end.
    EXPECT_EQ(Corner(image, 0, 0), paper);
    EXPECT_GT(Ink(image, 0, 0, ink, paper), 2);
    EXPECT_EQ(Ink(image, 0, 0, selectedInk, ink), 0);
    EXPECT_EQ(Corner(image, 0, 2), selectedPaper);
    EXPECT_GT(Ink(image, 0, 3, selectedInk, selectedPaper), 2);
    EXPECT_EQ(Corner(image, 0, 6), selectedPaper);
    EXPECT_EQ(Corner(image, 0, 40), selectedPaper);
    // Line 1: "ghi" selected, then normal text and a normal rest of the row.
    EXPECT_EQ(Corner(image, 1, 0), selectedPaper);
    EXPECT_GT(Ink(image, 1, 1, selectedInk, selectedPaper), 2);
    EXPECT_EQ(Corner(image, 1, 4), paper);
    EXPECT_GT(Ink(image, 1, 4, ink, paper), 2);
    EXPECT_EQ(Corner(image, 1, 40), paper);
    // Below the text only the background.
    EXPECT_EQ(Corner(image, 3, 0), paper);
    EXPECT_EQ(Ink(image, 3, 0, ink, paper), 0);
}

// Each window keeps the scheme its own settings named: a second window made in another scheme
// leaves the first one's repainted rows, and all its others, in the first one's colours.
TEST_F(PaintRows, ASecondWindowsSchemeLeavesTheFirstWindowAsItWas) {
    ASSERT_NE(MakeView({"ColorScheme=red"}), nullptr);
    ASSERT_NE(Open("first.txt", "abc\ndef\n"), nullptr);
    Settle();
    varn::CONFIG_SWITCH* blueConfig = varn_test::MakeConfig(dir, {"ColorScheme=blue"});
    ASSERT_NE(blueConfig, nullptr);
    varn::WINVIEW* second = varn::CreateView(blueConfig);
    ASSERT_NE(second, nullptr);
    // The first window repaints a row and the whole area after the second one exists.
    view->MarkLines(0, 0);
    view->FlushDirtyLines();
    Settle();
    QImage image = Grab();
    EXPECT_EQ(Corner(image, 0, 10), Rgb(0x3C3CB4)) << "a repainted row";
    EXPECT_EQ(Corner(image, 5, 10), Rgb(0x3C3CB4)) << "a row not repainted";
    view->InvalidateAll();
    Settle();
    image = Grab();
    EXPECT_EQ(Corner(image, 0, 10), Rgb(0x3C3CB4));
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), Rgb(0x3C3CB4));
    // And the second window shows its own.
    varn::ui::qt::WindowRec* rec = varn::ui::qt::FindWindow(second->window);
    ASSERT_TRUE(rec && rec->client);
    const QImage other = rec->client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(other.pixel(other.width() / 2, other.height() / 2), Rgb(0x821E1E));
    second->Close();
    for (int i = 0; i < 200 && !second->destroyed; i++)
        varn::PumpMessages(true);
    second->Release();
    blueConfig->Release();
}

TEST_F(PaintRows, AColumnSelectionIsARectangleIntoVirtualSpace) {
    ASSERT_NE(MakeView({"ColorScheme=black"}), nullptr);
    ASSERT_NE(Open("grid.txt", "abcdef\ng\nhijklm\n"), nullptr);
    // Columns 2 to 4 of lines 0 to 2; line 1 is too short and is padded in virtual space.
    view->SetCursor({{0, 2}, {2, 5}, varn::kSelectColumn}, false);
    Settle();
    const QImage image = Grab();
    ASSERT_FALSE(image.isNull());
    const QRgb paper = Rgb(0x000000), selectedPaper = Rgb(0x821E1E);
    for (uint64_t line = 0; line < 3; line++) {
        EXPECT_EQ(Corner(image, line, 1), paper) << line;
        for (uint64_t column = 2; column < 5; column++)
            EXPECT_EQ(Corner(image, line, column), selectedPaper) << line << "," << column;
        EXPECT_EQ(Corner(image, line, 5), paper) << line;
        EXPECT_EQ(Corner(image, line, 30), paper) << line;
    }
}

TEST_F(PaintRows, WithoutADocumentTheAreaIsBackground) {
    ASSERT_NE(MakeView({"ColorScheme=red"}), nullptr);
    Settle();
    const QImage image = Grab();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), Rgb(0x3C3CB4));
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), Rgb(0x3C3CB4));
}

TEST_F(PaintRows, TheFontSettingsGainWhatWasReallyUsed) {
    ASSERT_NE(MakeView(), nullptr);
    char face[64] = "";
    ASSERT_TRUE(view->placement.Settings()->GetString("FontName", nullptr, face, sizeof face));
    EXPECT_NE(face[0], 0);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(view->placement.Settings()->GetNumber("FontWidth", -32, &width));
    ASSERT_TRUE(view->placement.Settings()->GetNumber("FontHeight", -32, &height));
    EXPECT_EQ(width, view->viewport.CellWidth());
    EXPECT_EQ(height, view->viewport.CellHeight());
    // The fallback face asks for 9 by 15 cells, and the layer keeps the size asked for.
    EXPECT_EQ(view->viewport.CellWidth(), 9);
    EXPECT_EQ(view->viewport.CellHeight(), 15);
    EXPECT_STREQ(view->markerChars, "\xBA\xB7\xB7");
}

// Other programs exchange Unicode text: it crosses the clipboard through the font's code page,
// the one the window shows and types in (1252 for the ANSI set, 437 for the OEM set).
TEST_F(PaintRows, TheClipboardFollowsTheFontsCodePage) {
    const struct {
        std::vector<std::string> settings;
        uint8_t fromOthers; // what "\u00FC" becomes
        const char* copied; // byte E9 as other programs read it
    } cases[] = {
        {{}, 0xFC, "\u00E9"},
        {{"FontName=Terminal", "FontCharSet=255", "FontHeight=12", "FontWidth=8"}, 0x81, "\u0398"},
        {{"FontName=Terminal", "FontCharSet=0", "FontHeight=12", "FontWidth=8"}, 0xFC, "\u00E9"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(MakeView(c.settings), nullptr);
        const std::string name = c.settings.empty() ? "(default)" : c.settings[1];
        QGuiApplication::clipboard()->setText(QString::fromUtf8("\u00FC"));
        // The desktop's text comes as UTF-8; pasted into a document of the font's code page it
        // becomes that code page's byte.
        varn::CLIP* clip = varn::OpenClip();
        ASSERT_NE(clip, nullptr) << name;
        ASSERT_EQ(clip->GetSize(), 2u) << name;
        EXPECT_EQ(clip->GetEncoding(), varn::TextEncoding::Utf8) << name;
        clip->Release();
        char byte = 0;
        uint64_t needed = 0;
        ASSERT_TRUE(varn::ConvertEncoding(varn::TextEncoding::Utf8,
                                          varn::TextEncoding::FontCodePage, "\xC3\xBC", 2, &byte, 1,
                                          &needed))
            << name;
        EXPECT_EQ(uint8_t(byte), c.fromOthers) << name;
        ASSERT_TRUE(varn::PutTextOnClipboard("\xE9", 1)) << name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied)) << name;
        TearDown();
    }
}

TEST_F(PaintRows, TheFontDialogIsAskedForOnceAndItsEndDropsTheViewsReference) {
    ASSERT_NE(MakeView(), nullptr);
    const uint32_t references = view->referenceCount;
    varn::QueryFont(view);
    const ui::SystemDialog request = view->dialogs.FontRequest();
    ASSERT_NE(request, ui::SystemDialog::None);
    EXPECT_EQ(view->referenceCount, references + 1);
    varn::QueryFont(view);
    EXPECT_EQ(view->dialogs.FontRequest(), request) << "brought forward, not asked again";
    EXPECT_EQ(view->referenceCount, references + 1);
    ui::CloseSystemDialog(request, false);
    varn::PumpMessages(true);
    EXPECT_EQ(view->dialogs.FontRequest(), ui::SystemDialog::None);
    EXPECT_EQ(view->referenceCount, references);
    EXPECT_EQ(view->viewport.CellWidth(), 9) << "a cancelled dialog leaves the font";
}

// ---- Scrolling by moving the window's pixels ----

// Adds up the area of every paint the client widget gets.
class PaintSpy final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += int64_t(r.width()) * r.height();
        }
        return false;
    }
    int64_t area = 0;
};

class ScrolledPicture : public PaintRows {
  protected:
    static void SetUpTestSuite() {
        PaintRows::SetUpTestSuite();
        // A caret that does not blink is in every picture, the moved one and the full one.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
    void TearDown() override {
        if (client) client->removeEventFilter(&spy);
        PaintRows::TearDown();
    }

    // A view over text whose rows are wider than the window, with the caret showing.
    void Start(const std::vector<std::string>& settings) {
        ASSERT_NE(MakeView(settings), nullptr);
        std::string text;
        for (int i = 0; i < 300; i++) {
            std::string row = std::to_string(i) + (i % 3 == 0 ? "\tx" : " ");
            for (int k = 0; k < i % 7 + 1; k++)
                row += "The quick brown fox jumps over the lazy dog, ";
            text += row + "\n";
        }
        ASSERT_NE(Open("wide.txt", text), nullptr);
        ui::SetForegroundWindow(view->window);
        ui::SetFocus(view->window);
        ui::qt::WindowRec* rec = ui::qt::FindWindow(view->window);
        ASSERT_TRUE(rec && rec->client && rec->top);
        client = rec->client;
        top = rec->top;
        client->installEventFilter(&spy);
        Paint();
    }

    // Runs what is queued and paints what is invalid.
    void Paint() {
        Settle();
        for (int i = 0; i < 5; i++) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            varn::PumpMessages(true);
        }
    }

    // The client area as the window shows it: the pixels the paints left, moved or not.
    QImage Shown() {
        const QPoint at = client->mapTo(top, QPoint(0, 0));
        QScreen* screen = top->screen();
        if (!screen) return QImage();
        return screen->grabWindow(top->winId(), at.x(), at.y(), client->width(), client->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Does the step, paints, and compares the window with a full paint of the same state.
    // Answers the share of the client area the step repainted.
    double Step(const char* what, const std::function<void()>& step) {
        Paint();
        spy.area = 0;
        step();
        Paint();
        const double share = double(spy.area) / (double(client->width()) * client->height());
        const QImage shown = Shown();
        const QImage full = Grab();
        EXPECT_FALSE(shown.isNull()) << what;
        EXPECT_EQ(shown.size(), full.size()) << what;
        if (shown.isNull() || shown.size() != full.size()) return 1;
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < full.height(); y++) {
            for (int x = 0; x < full.width(); x++) {
                if (shown.pixel(x, y) == full.pixel(x, y)) continue;
                if (differing++ == 0) firstX = x, firstY = y;
            }
        }
        EXPECT_EQ(differing, 0) << what << ": first at " << firstX << "," << firstY;
        return share;
    }

    void Type(const char* text) {
        for (const char* c = text; *c; c++)
            ui::SendMessage(view->window, ui::kMsgChar, uint8_t(*c), 1);
    }
    void Key(uint32_t vk, uint32_t modifiers = 0) {
        // Modifiers as the window reads them from the key state are not needed: the keys used
        // here are bound without them, or the message carries Alt.
        ui::SendMessage(view->window, modifiers ? ui::kMsgSysKeyDown : ui::kMsgKeyDown, vk,
                        modifiers ? ui::LParam(1 | ui::kKeyFlagAltDown) : 1);
    }

    PaintSpy spy;
    QWidget* client = nullptr;
    QWidget* top = nullptr;
};

TEST_F(ScrolledPicture, OneCellScrollsRepaintAStripAndShowWhatAFullPaintShows) {
    ASSERT_NO_FATAL_FAILURE(Start({"ColorScheme=blue"}));
    ASSERT_TRUE(view->hasFocus) << "the caret is part of the picture";

    const int64_t columns = (client->width() - 6) / view->viewport.CellWidth();
    const int64_t rows = (client->height() - 6) / view->viewport.CellHeight();
    // Typing at the right edge: every key scrolls one cell sideways.
    EXPECT_LT(
        Step(
            "cursor to the right edge",
            [&] {
                view->SetCursor({{5, uint64_t(columns - 1)}, {5, uint64_t(columns - 1)}, 0}, false);
            }),
        0.5);
    for (int i = 0; i < 3; i++) {
        const int64_t before = view->horizontalBar.position;
        EXPECT_LT(Step("a typed key at the right edge", [&] { Type("#"); }), 0.3);
        EXPECT_EQ(view->horizontalBar.position, before + view->viewport.CellWidth());
    }
    // The cursor moved right at the edge: the caret keeps its place on the screen while the
    // text moves under it, and its row is not repainted for a change of its own.
    for (int i = 0; i < 2; i++) {
        const varn::TextPos at = view->GetCursor().cursor;
        const uint64_t line = at.line, column = at.column;
        const int64_t before = view->horizontalBar.position;
        EXPECT_LT(Step("the cursor one cell right at the edge",
                       [&] {
                           view->SetCursor({{line, column + 1}, {line, column + 1}, 0}, false);
                       }),
                  0.3);
        EXPECT_EQ(view->horizontalBar.position, before + view->viewport.CellWidth());
    }
    // Sideways by ten columns and back; a scroll by one row both ways.
    const struct {
        const char* what;
        int64_t lines, columns;
    } scrolls[] = {
        {"ten columns right", 0, 10}, {"ten columns left", 0, -10}, {"one column left", 0, -1},
        {"one row down", 1, 0},       {"one row up", -1, 0},        {"three rows down", 3, 0},
    };
    for (const auto& s : scrolls)
        EXPECT_LT(Step(s.what, [&] { view->Scroll(s.lines, s.columns); }), 0.3) << s.what;
    // A position between cells leaves partial cells at both edges, which must join up.
    EXPECT_LT(Step("a few pixels right",
                   [&] {
                       view->horizontalBar.ScrollBy(4);
                       view->RepaintScrolled();
                   }),
              0.3);
    EXPECT_LT(Step("one column right from between cells", [&] { view->Scroll(0, 1); }), 0.3);
    // The cursor one row below the last visible row, and one row above the first.
    EXPECT_LT(
        Step("cursor below the last row",
             [&] {
                 int64_t last = 0;
                 view->GetVisibleArea(nullptr, nullptr, &last, nullptr);
                 view->SetCursor({{uint64_t(last + 1), 3}, {uint64_t(last + 1), 3}, 0}, false);
             }),
        0.3);
    EXPECT_LT(
        Step("cursor above the first row",
             [&] {
                 int64_t first = 0;
                 view->GetVisibleArea(&first, nullptr, nullptr, nullptr);
                 view->SetCursor({{uint64_t(first - 1), 3}, {uint64_t(first - 1), 3}, 0}, false);
             }),
        0.3);
    // A page and a scroll wider than the window repaint (nearly) everything and stay right.
    EXPECT_GT(Step("a page down", [&] { view->Scroll(view->PageLines(), 0); }), 0.8);
    EXPECT_GT(Step("two windows right", [&] { view->Scroll(0, 2 * columns); }), 0.99);
    EXPECT_GT(Step("two windows down", [&] { view->Scroll(2 * rows, 0); }), 0.99);
}

TEST_F(ScrolledPicture, SelectionsAndVirtualSpaceStayRightWhileTheViewScrolls) {
    ASSERT_NO_FATAL_FAILURE(Start({"ColorScheme=black", "ShowVirtualSpace=1"}));
    const int64_t columns = (client->width() - 6) / view->viewport.CellWidth();
    const int64_t rows = (client->height() - 6) / view->viewport.CellHeight();
    // A column block whose cursor end walks past the right edge, into virtual space on the
    // short rows, one column at a time, then back.
    Step("a column block", [&] {
        view->SetCursor(
            {{2, uint64_t(columns - 12)}, {8, uint64_t(columns - 2)}, varn::kSelectColumn}, false);
    });
    for (int i = 0; i < 3; i++) {
        EXPECT_LT(Step("the block one column wider, past the edge",
                       [&] {
                           view->SetCursor({{varn::kKeepPosition, varn::kKeepPosition},
                                            {8, uint64_t(columns + i)},
                                            varn::kSelectColumn},
                                           false);
                       }),
                  0.5);
    }
    EXPECT_LT(Step("the block scrolled back by ten columns", [&] { view->Scroll(0, -10); }), 0.3);
    // A stream selection that grows past the bottom row, a row at a time.
    Step("a stream selection", [&] {
        view->SetCursor({{1, 4}, {uint64_t(rows - 2), 5}, varn::kSelectStream}, false);
    });
    for (int i = 0; i < 3; i++) {
        EXPECT_LT(Step("the stream one row longer, past the bottom",
                       [&] {
                           view->SetCursor({{varn::kKeepPosition, varn::kKeepPosition},
                                            {uint64_t(rows + i), 5},
                                            varn::kSelectStream},
                                           false);
                       }),
                  0.5);
    }
    // Lines selected, scrolled by a row both ways.
    Step("lines selected", [&] {
        view->SetCursor({{uint64_t(rows - 3), 0}, {uint64_t(rows + 4), 0}, varn::kSelectLines},
                        false);
    });
    EXPECT_LT(Step("lines, one row down", [&] { view->Scroll(1, 0); }), 0.3);
    EXPECT_LT(Step("lines, one row up", [&] { view->Scroll(-1, 0); }), 0.3);
    // The cursor far out in virtual space past the end of a short row.
    EXPECT_LT(Step("into virtual space",
                   [&] {
                       view->SetCursor({{uint64_t(rows + 1), uint64_t(columns + 30)},
                                        {uint64_t(rows + 1), uint64_t(columns + 30)},
                                        0},
                                       false);
                   }),
              1.01);
    EXPECT_LT(Step("virtual space, one column further",
                   [&] {
                       view->SetCursor({{uint64_t(rows + 1), uint64_t(columns + 31)},
                                        {uint64_t(rows + 1), uint64_t(columns + 31)},
                                        0},
                                       false);
                   }),
              0.3);
}

} // namespace
