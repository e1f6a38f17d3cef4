// Painting: the colour schemes and how "ColorScheme" picks one, the marker characters of the
// font's character set, and rows drawn by the real window layer (offscreen) into an image,
// whose pixels must show the scheme's colours for normal and selected cells.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "clipbrdw.h"
#include "paint.h"
#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "switches.h"
#include "testutil.h"
#include "viewwindow.h"

namespace {

using varn::SchemeColor;
namespace ui = varn::ui;

// A configuration of the command line alone (no files), with the given -d settings.
varn::CONFIG_SWITCH* MakeConfig(const varn_test::TempDir& dir, std::vector<std::string> defines) {
    std::string program = dir / "varn";
    std::vector<std::string> args;
    for (const std::string& d : defines)
        args.push_back("-d" + d);
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return varn::CreateConfigSwitch(int(argv.size() - 1), argv.data(),
                                    varn::kConfigSwitchReadOnly | varn::kConfigSwitchNoUserFile,
                                    nullptr, 0, nullptr);
}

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
        varn::CONFIG_SWITCH* config = MakeConfig(dir, defines);
        ASSERT_NE(config, nullptr);
        varn::SelectColorScheme(config, kDesktopWindow, kDesktopText);
        config->Release();
        const char* name = c.setting ? c.setting : "(none)";
        EXPECT_STREQ(varn::CurrentColorScheme(), c.chosen) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleBackground), c.background) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleText), c.text) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleSelectedBackground), c.selectedBackground) << name;
        EXPECT_EQ(SchemeColor(varn::kRoleSelectedText), c.selectedText) << name;
    }
}

TEST(PaintSchemes, ARoleNoSchemeListsFallsBackByItsLowBits) {
    varn::SelectColorScheme(nullptr, kDesktopWindow, kDesktopText);
    EXPECT_STREQ(varn::CurrentColorScheme(), "system");
    EXPECT_EQ(SchemeColor(0x04), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(0x41), 0x96D2DCu);
    EXPECT_EQ(SchemeColor(0x40), 0x000000u);
    EXPECT_EQ(SchemeColor(0x00), 0x000000u);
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
        return image.pixel(CellX(column) + view->cellWidth / 2, CellY(line));
    }
    // Pixels of the cell nearer to ink than to paper.
    int Ink(const QImage& image, uint64_t line, uint64_t column, QRgb ink, QRgb paper) {
        int n = 0;
        for (int y = CellY(line); y < CellY(line) + view->cellHeight; y++)
            for (int x = CellX(column); x < CellX(column) + view->cellWidth; x++)
                n += Distance(image.pixel(x, y), ink) < Distance(image.pixel(x, y), paper);
        return n;
    }
};

TEST_F(PaintRows, NormalAndSelectedCellsShowTheSchemeColours) {
    ASSERT_NE(MakeView({"ColorScheme=blue"}), nullptr);
    ASSERT_NE(Open("rows.txt", "abcdef\nghijkl\n"), nullptr);
    // A stream selection from line 0, column 2 to line 1, column 3.
    view->SetCursor(1, 3, 0, 2, varn::kSelectStream, false);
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

TEST_F(PaintRows, AColumnSelectionIsARectangleIntoVirtualSpace) {
    ASSERT_NE(MakeView({"ColorScheme=black"}), nullptr);
    ASSERT_NE(Open("grid.txt", "abcdef\ng\nhijklm\n"), nullptr);
    // Columns 2 to 4 of lines 0 to 2; line 1 is too short and is padded in virtual space.
    view->SetCursor(2, 5, 0, 2, varn::kSelectColumn, false);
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
    ASSERT_TRUE(view->windowSettings->GetString("FontName", nullptr, face, sizeof face));
    EXPECT_NE(face[0], 0);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(view->windowSettings->GetNumber("FontWidth", -32, &width));
    ASSERT_TRUE(view->windowSettings->GetNumber("FontHeight", -32, &height));
    EXPECT_EQ(width, view->cellWidth);
    EXPECT_EQ(height, view->cellHeight);
    // The fallback face asks for 9 by 15 cells, and the layer keeps the size asked for.
    EXPECT_EQ(view->cellWidth, 9);
    EXPECT_EQ(view->cellHeight, 15);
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
        varn::CLIP* clip = varn::OpenClip();
        ASSERT_NE(clip, nullptr) << name;
        ASSERT_EQ(clip->GetSize(), 1u) << name;
        uint8_t byte = 0;
        clip->Read(0, &byte, 1);
        clip->Release();
        EXPECT_EQ(byte, c.fromOthers) << name;
        ASSERT_TRUE(varn::PutTextOnClipboard("\xE9", 1)) << name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied)) << name;
        TearDown();
    }
}

TEST_F(PaintRows, TheFontDialogIsAskedForOnceAndItsEndDropsTheViewsReference) {
    ASSERT_NE(MakeView(), nullptr);
    const uint32_t references = view->referenceCount;
    varn::QueryFont(view);
    const ui::SystemDialog request = view->fontRequest;
    ASSERT_NE(request, ui::SystemDialog::None);
    EXPECT_EQ(view->referenceCount, references + 1);
    varn::QueryFont(view);
    EXPECT_EQ(view->fontRequest, request) << "brought forward, not asked again";
    EXPECT_EQ(view->referenceCount, references + 1);
    ui::CloseSystemDialog(request, false);
    varn::PumpMessages(true);
    EXPECT_EQ(view->fontRequest, ui::SystemDialog::None);
    EXPECT_EQ(view->referenceCount, references);
    EXPECT_EQ(view->cellWidth, 9) << "a cancelled dialog leaves the font";
}

} // namespace
