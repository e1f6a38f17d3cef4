// Painting through the real Qt layer (offscreen): a row of cells with normal and selected
// attributes drawn into the window and grabbed as an image; every byte 0-255 through each code
// page, one cell each, ink only inside its own cell; fonts keep the cell size asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/qt/qtstate.h"
#include "platform/ui.h"
#include "support/uilayer.h"

namespace {

using namespace varn;
using namespace varn::ui;

constexpr int kCellW = 8;
constexpr int kCellH = 16;
constexpr Color kUncovered = MakeColor(0x12, 0x34, 0x56);

struct Run {
    int x, y;
    std::string bytes;
    Color text, background;
};

struct Scene {
    Font font = Font::None;
    std::vector<Run> runs;
} scene;

LResult PaintProc(Window w, uint32_t m, WParam wp, LParam lp) {
    if (m != kMsgPaint) return DefaultWindowProc(w, m, wp, lp);
    PaintInfo info;
    PaintContext* dc = BeginPaint(w, &info);
    if (!dc) return 0;
    FillRect(dc, info.area, kUncovered);
    SelectFont(dc, scene.font);
    for (const Run& r : scene.runs) {
        SetTextColor(dc, r.text);
        SetBackgroundColor(dc, r.background);
        TextOut(dc, r.x, r.y, reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size());
    }
    EndPaint(w, dc);
    return 0;
}

QColor Q(Color c) {
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

class Paint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(varn_test::StartBareUiLayer("qtpaint_test", "PaintTestWindow", PaintProc));
    }
    static void TearDownTestSuite() { Shutdown(); }
    void SetUp() override {
        WindowDescription desc;
        desc.className = "PaintTestWindow";
        desc.style = kStyleOverlappedWindow;
        window = CreateWindow(desc);
        ASSERT_NE(window, Window::None);
        FontDescription fs;
        fs.height = kCellH;
        fs.width = kCellW;
        std::strcpy(fs.face, "DejaVu Sans Mono");
        scene.font = CreateFont(fs);
        ASSERT_NE(scene.font, Font::None);
        scene.runs.clear();
    }
    void TearDown() override {
        DeleteFont(scene.font);
        DestroyWindow(window);
    }
    QImage Grab(int width, int height) {
        qt::WindowRec* rec = qt::FindWindow(window);
        rec->top->resize(width, height);
        rec->top->layout()->activate();
        QWidget* client = rec->client;
        return client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Pixels of the cell nearer to the text colour than to the background (antialiased ink).
    static int Nearer(const QImage& img, int x, int y, QColor text, QColor background) {
        auto d = [](QColor a, QColor b) {
            int r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
            return r * r + g * g + bl * bl;
        };
        int n = 0;
        for (int j = y; j < y + kCellH; ++j)
            for (int i = x; i < x + kCellW; ++i)
                if (d(img.pixelColor(i, j), text) < d(img.pixelColor(i, j), background)) ++n;
        return n;
    }
    // Pixels of the cell in the colour; ink: pixels that are not the background.
    static int Count(const QImage& img, int x, int y, int w, int h, QColor c) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (img.pixelColor(i, j) == c) ++n;
        return n;
    }
    static int Ink(const QImage& img, int x, int y, QColor background) {
        return kCellW * kCellH - Count(img, x, y, kCellW, kCellH, background);
    }

    Window window = Window::None;
};

TEST_F(Paint, FontsKeepTheCellSizeAskedForAndFallBackToAFixedFace) {
    FontMetrics m;
    ASSERT_TRUE(GetFontMetrics(scene.font, &m));
    EXPECT_EQ(m.height + m.externalLeading, kCellH);
    EXPECT_EQ(m.averageCharWidth, kCellW);
    EXPECT_STREQ(m.face, "DejaVu Sans Mono");
    FontDescription missing;
    missing.height = 15;
    missing.width = 9;
    missing.charSet = kCharSetAnsi;
    std::strcpy(missing.face, "No Such Face Here");
    Font f = CreateFont(missing);
    ASSERT_NE(f, Font::None);
    ASSERT_TRUE(GetFontMetrics(f, &m));
    EXPECT_EQ(m.height, 15);
    EXPECT_EQ(m.averageCharWidth, 9);
    EXPECT_EQ(m.charSet, kCharSetAnsi);
    EXPECT_STRNE(m.face, "No Such Face Here");
    EXPECT_NE(m.face[0], '\0');
    DeleteFont(f);
    FontDescription bad = missing;
    bad.height = 0;
    EXPECT_EQ(CreateFont(bad), Font::None);
}

TEST_F(Paint, ARowOfNormalAndSelectedCells) {
    const Color text = 0x96D2DC, back = 0x000000, selText = 0xD7FFFF, selBack = 0x821E1E;
    // "ab" normal, "cd" selected, then two blank normal cells: one row at the left margin.
    scene.runs = {{3, 3, "ab", text, back},
                  {3 + 2 * kCellW, 3, "cd", selText, selBack},
                  {3 + 4 * kCellW, 3, "  ", text, back}};
    QImage img = Grab(100, 40);
    struct Cell {
        int column;
        Color text, background;
        bool ink;
    };
    const Cell cells[] = {{0, text, back, true},       {1, text, back, true},
                          {2, selText, selBack, true}, {3, selText, selBack, true},
                          {4, text, back, false},      {5, text, back, false}};
    for (const Cell& c : cells) {
        int x = 3 + c.column * kCellW;
        int background = Count(img, x, 3, kCellW, kCellH, Q(c.background));
        EXPECT_GT(background, kCellW * kCellH / 2) << "column " << c.column;
        if (c.ink) {
            EXPECT_GT(Nearer(img, x, 3, Q(c.text), Q(c.background)), 0) << "column " << c.column;
            EXPECT_EQ(Count(img, x, 3, kCellW, kCellH, kUncovered), 0) << c.column;
        } else {
            EXPECT_EQ(background, kCellW * kCellH) << "column " << c.column;
        }
    }
    // Outside the cells nothing was drawn.
    EXPECT_EQ(img.pixelColor(1, 1), Q(kUncovered));
    EXPECT_EQ(img.pixelColor(3 + 6 * kCellW + 1, 5), Q(kUncovered));
    EXPECT_EQ(img.pixelColor(5, 3 + kCellH + 1), Q(kUncovered));
}

// Each byte alone between two blanks, one row per byte.
void AllBytes(Color text, Color back) {
    scene.runs.clear();
    for (int b = 0; b < 256; ++b) {
        // Three runs: the byte's run is clipped to its own cell.
        scene.runs.push_back({0, b * kCellH, " ", text, back});
        scene.runs.push_back({kCellW, b * kCellH, std::string(1, char(b)), text, back});
        scene.runs.push_back({2 * kCellW, b * kCellH, " ", text, back});
    }
}

TEST_F(Paint, EveryByteThroughEachCodePageStaysInItsCell) {
    const Color text = 0xFFFFFF, back = 0x000000;
    struct Page {
        CodePage cp;
        uint8_t charSet;
    };
    const Page pages[] = {{CodePage::Oem437, kCharSetOem},
                          {CodePage::Ansi1252, kCharSetAnsi},
                          {CodePage::Latin1, 238}};
    std::vector<QImage> images;
    for (const Page& page : pages) {
        FontDescription fs;
        fs.height = kCellH;
        fs.width = kCellW;
        fs.charSet = page.charSet;
        std::strcpy(fs.face, "DejaVu Sans Mono");
        DeleteFont(scene.font);
        scene.font = CreateFont(fs);
        ASSERT_NE(scene.font, Font::None);
        AllBytes(text, back);
        QImage img = Grab(3 * kCellW, 256 * kCellH);
        for (int b = 0; b < 256; ++b) {
            int y = b * kCellH;
            char32_t shown = DisplayChar(page.cp, uint8_t(b));
            bool blank = shown == U' ' || shown == U'\u00A0';
            EXPECT_EQ(Ink(img, 0, y, Q(back)), 0) << "byte " << b << " spills left";
            EXPECT_EQ(Ink(img, 2 * kCellW, y, Q(back)), 0) << "byte " << b << " spills right";
            if (blank)
                EXPECT_EQ(Ink(img, kCellW, y, Q(back)), 0) << "byte " << b;
            else
                EXPECT_GT(Ink(img, kCellW, y, Q(back)), 0)
                    << "byte " << b << " cp " << int(page.cp);
        }
        images.push_back(img);
    }
    auto cell = [&](size_t page, int byte) {
        return images[page].copy(kCellW, byte * kCellH, kCellW, kCellH);
    };
    // The same character looks the same whichever byte names it...
    EXPECT_EQ(cell(0, 0x82), cell(2, 0xE9)); // e-acute: 437 and Latin-1
    EXPECT_EQ(cell(1, 0xE9), cell(2, 0xE9)); // 1252 and Latin-1 agree above 0x9F
    EXPECT_EQ(cell(0, 0x01), cell(2, 0x01)); // the smiley picture for byte 1 everywhere
    // ...and a byte shows what its code page says.
    EXPECT_NE(cell(1, 0x80), cell(2, 0x80)); // the euro sign against the missing picture
    EXPECT_NE(cell(0, 0xC4), cell(2, 0xC4)); // a box line against A-umlaut
    EXPECT_EQ(cell(1, 0x81), cell(2, 0x81)); // both have no character there
}

} // namespace
