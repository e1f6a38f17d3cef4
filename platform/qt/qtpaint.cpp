// Painting and fonts of the Qt layer: fixed-pitch fonts sized so the cell height asked for is
// the cell height used, runs of cells drawn glyph by glyph at their cell positions through the
// font's code page, rectangle fills, icons and the desktop's colours.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstring>

#include "platform/qt/qtstate.h"

namespace varn::ui {

// Draws text, fills and icons on the painter that a client widget holds while it paints.
// BeginPaint wraps that painter in a context, the calls that follow select a font and colours in
// it and draw, and EndPaint must close it to restore the painter and free the context. Fonts live
// in a table by handle: CreateFont measures the face once and prepares a glyph for each byte,
// which TextOut then only places, while TextOutCells looks its characters up as it draws. Contexts
// keep the handle, not the record, so each text call looks the font up again.
struct PaintContext {
    // Borrowed from the client widget: EndPaint restores its state but does not delete it.
    QPainter* painter = nullptr;
    qt::ClientWidget* widget = nullptr;
    Font font = Font::None;
    Color text = 0;
    Color background = 0xFFFFFF;
};

} // namespace varn::ui

namespace varn::ui::qt {

namespace {

std::map<uintptr_t, FontRec*> fonts;
// Counts up by 4 before each use, so handles start at 0x14 and a deleted font's number is not
// reused.
uintptr_t nextFont = 0x10;

QColor ToQColor(Color c) {
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

Color FromQColor(const QColor& c) {
    return MakeColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// Asked before a QFont is made, because Qt silently replaces a family it does not know, and the
// substitute need not be fixed-pitch.
bool FaceExists(const QString& face) {
    if (face.isEmpty()) return false;
    for (const QString& family : QFontDatabase::families())
        if (family.compare(face, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The largest pixel size whose line height fits the cell height.
int PixelSizeFor(QFont font, int cellHeight) {
    // Counts down from the cell height. With a cell of 16 and a face whose line height is 19 at 16
    // pixels, 17 at 14 and 16 at 13, the result is 13. The font is a private copy, so the caller's
    // keeps its size.
    for (int px = cellHeight; px > 1; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= cellHeight) return px;
    }
    return 1;
}

} // namespace

void ShutdownFonts() {
    for (auto& [h, rec] : fonts)
        delete rec;
    fonts.clear();
}

FontRec* FindFont(Font font) {
    auto it = fonts.find(uintptr_t(font));
    return it == fonts.end() ? nullptr : it->second;
}

QFont FontForDescription(const FontDescription& desc) {
    char face[kFaceNameSize];
    std::memcpy(face, desc.face, sizeof face);
    // The name may fill the whole array without a terminator, so the copy is cut off at its last
    // byte.
    face[sizeof face - 1] = '\0';
    QFont font;
    QString wanted = FromText(face);
    if (FaceExists(wanted)) {
        font = QFont(wanted);
        font.setStyleHint(QFont::TypeWriter);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setFixedPitch(true);
    // Kerning would shift a glyph according to its neighbour, while every cell has to stand at a
    // fixed place.
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias));
    // Set last, since the measuring depends on the face and options chosen above. The clamp covers
    // callers that, unlike CreateFont, have not checked the height.
    font.setPixelSize(PixelSizeFor(font, std::clamp(desc.height, 1, 400)));
    return font;
}

// Fills the font's table of how each byte is drawn: a glyph of the face that fits the cell goes
// into the run, centred; a character the face lacks (Qt's fallback draws it) or one wider than
// the cell is drawn alone, clipped to its cell, so it never paints over a neighbour.
static void PrepareGlyphs(FontRec* rec, const QFontMetrics& metrics) {
    const int cw = rec->cellWidth;
    for (int byte = 0; byte < 256; ++byte) {
        FontRec::CellGlyph& g = rec->glyphs[byte];
        const char32_t c = DisplayChar(rec->codePage, uint8_t(byte));
        // Left as it is in the table: the background fill is all a space needs.
        if (c == U' ') continue;
        const QString s = QString::fromUcs4(&c, 1);
        QVector<quint32> glyph =
            rec->raw.isValid() ? rec->raw.glyphIndexesForString(s) : QVector<quint32>();
        // Starts out too wide on purpose, so a character without a glyph in the face (index 0)
        // fails the test below and is drawn alone.
        qreal width = cw + 1;
        if (glyph.size() == 1 && glyph[0] != 0) {
            QVector<QPointF> advance = rec->raw.advancesForGlyphIndexes(glyph);
            width = advance.isEmpty() ? cw : advance[0].x();
        }
        // Half a pixel of excess is let through: in a cell of 8 an advance of 8.4 joins the run
        // with an offset of -0.2, while 8.6 is drawn alone. A glyph 6 wide gets an offset of 1.
        if (width <= cw + 0.5) {
            g.ink = FontRec::Ink::Glyph;
            g.index = glyph[0];
            g.offset = (cw - width) / 2;
        } else {
            g.ink = FontRec::Ink::Alone;
            // Negative for a character wider than the cell, so the clip cuts both sides alike: 12
            // in a cell of 8 starts 2 pixels to the left.
            g.offset = (cw - metrics.horizontalAdvance(s)) / 2.0;
        }
    }
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

// Returns Font::None without a display, or when the height lies outside 1 to 400 or the width
// outside 0 to 400. A width of 0 asks for the face's own, taken from the letter M.
Font CreateFont(const FontDescription& desc) {
    if (!HasDisplay()) return Font::None;
    if (desc.height < 1 || desc.height > 400 || desc.width < 0 || desc.width > 400)
        return Font::None;
    QFont font = FontForDescription(desc);
    QFontMetrics metrics(font);
    auto* rec = new (std::nothrow) FontRec;
    if (!rec) return Font::None;
    rec->font = font;
    rec->raw = QRawFont::fromFont(font);
    rec->desc = desc;
    rec->cellHeight = desc.height;
    int advance = metrics.horizontalAdvance(QLatin1Char('M'));
    rec->cellWidth = desc.width > 0 ? desc.width : std::max(1, advance);
    // The glyphs sit in the middle of the cell's height.
    rec->ascent = metrics.ascent() + (desc.height - metrics.height()) / 2;
    // Some faces draw the underscore below their descent: lift the baseline so it stays in the
    // cell.
    int underscore = metrics.boundingRect(QLatin1Char('_')).bottom();
    // In a cell of 16 with an ascent of 13 and the underscore reaching 3 below the baseline, 13 +
    // 3 falls outside, so the ascent becomes 12 and the underscore ends in row 15, the last one.
    if (rec->ascent + underscore >= desc.height)
        rec->ascent = std::max(1, desc.height - 1 - underscore);
    rec->codePage = CodePageForCharSet(desc.charSet);
    rec->face = QFontInfo(font).family();
    // Needs the raw font, the cell width and the code page, so it runs after they are set.
    PrepareGlyphs(rec, metrics);
    nextFont += 4;
    fonts[nextFont] = rec;
    return Font(nextFont);
}

// A context that still has this font selected does no harm: its next text call finds no record and
// paints the background alone.
void DeleteFont(Font font) {
    auto it = fonts.find(uintptr_t(font));
    if (it == fonts.end()) return;
    delete it->second;
    fonts.erase(it);
}

// Reports the cell that TextOut draws in rather than Qt's own measures. The character set is the
// one asked for, but the face is the family Qt really uses.
bool GetFontMetrics(Font font, FontMetrics* metrics) {
    FontRec* rec = FindFont(font);
    if (!rec || !metrics) return false;
    *metrics = FontMetrics{};
    metrics->averageCharWidth = rec->cellWidth;
    metrics->height = rec->cellHeight;
    metrics->externalLeading = 0;
    metrics->ascent = rec->ascent;
    metrics->charSet = rec->desc.charSet;
    metrics->pitchAndFamily = rec->desc.pitchAndFamily;
    CopyText(rec->face, metrics->face, sizeof metrics->face);
    return true;
}

// Also decides how OpenMenuByMnemonic reads the letter typed for a menu.
void SetWindowCodePage(Window window, CodePage codePage) {
    if (WindowRec* rec = FindWindow(window)) rec->codePage = codePage;
}

void SetWindowUnicodeChars(Window window, bool unicode) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return;
    rec->unicodeChars = unicode;
    if (rec->client) rec->client->setAttribute(Qt::WA_InputMethodEnabled, unicode);
}

// Gives null when the window has no client or its client holds no painter, so nothing can be drawn
// outside a paint. The saved painter state is what EndPaint restores.
PaintContext* BeginPaint(Window window, PaintInfo* info) {
    WindowRec* rec = FindWindow(window);
    if (!rec || !rec->client || !rec->client->painter) return nullptr;
    auto* context = new (std::nothrow) PaintContext;
    if (!context) return nullptr;
    context->painter = rec->client->painter;
    context->widget = rec->client;
    context->painter->save();
    context->painter->setClipRect(rec->client->paintArea);
    if (info) {
        auto toRect = [](const QRect& a) {
            // Right and bottom lie one past the last pixel, which QRect's own right() does not: a
            // left of 10 and a width of 5 give 15, not 14.
            return Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        };
        info->area = toRect(rec->client->paintArea);
        const QRegion& region = rec->client->paintRegion;
        info->rectCount = 1;
        info->rects[0] = info->area;
        // A region of more pieces than the array holds is reported as the one bounding rectangle
        // set above: more is repainted, but nothing is missed.
        if (region.rectCount() > 1 && size_t(region.rectCount()) <= PaintInfo::kMaxRects) {
            info->rectCount = 0;
            for (const QRect& r : region)
                info->rects[info->rectCount++] = toRect(r);
        }
    }
    return context;
}

void EndPaint(Window, PaintContext* context) {
    if (!context) return;
    // Also undoes the clip, pen and font set since BeginPaint.
    context->painter->restore();
    delete context;
}

Font SelectFont(PaintContext* context, Font font) {
    if (!context) return Font::None;
    Font old = context->font;
    context->font = font;
    return old;
}

Color SetTextColor(PaintContext* context, Color color) {
    if (!context) return 0;
    Color old = context->text;
    context->text = color & 0xFFFFFF;
    return old;
}

Color SetBackgroundColor(PaintContext* context, Color color) {
    if (!context) return 0;
    Color old = context->background;
    context->background = color & 0xFFFFFF;
    return old;
}

Color GetNearestColor(PaintContext*, Color color) {
    return color & 0xFFFFFF;
}

bool TextOut(PaintContext* context, int32_t x, int32_t y, const uint8_t* bytes, size_t count) {
    if (!context || (!bytes && count)) return false;
    FontRec* font = FindFont(context->font);
    if (context->widget) context->widget->textFont = context->font;
    QPainter& p = *context->painter;
    // Without a font the cells count as 8 by 12, so the background is still filled.
    int cw = font ? font->cellWidth : 8;
    int ch = font ? font->cellHeight : 12;
    // Backgrounds first, as one rectangle: every cell of a run has the same colours.
    p.fillRect(QRect(x, y, int(cw * int64_t(count)), ch), ToQColor(context->background));
    if (!font || count == 0) return true;
    // Ink that overhangs a cell stays within the run (a neighbouring run paints its own cells).
    p.save();
    // Intersected, not replaced, so the paint area set by BeginPaint still holds.
    p.setClipRect(QRect(x, y, int(cw * int64_t(count)), ch), Qt::IntersectClip);
    // Glyphs at their cells' places; a character the face lacks is drawn by Qt's fallback.
    QVector<quint32> indexes;
    QVector<QPointF> positions;
    indexes.reserve(qsizetype(count));
    positions.reserve(qsizetype(count));
    p.setPen(ToQColor(context->text));
    p.setFont(font->font);
    const qreal baseline = y + font->ascent;
    for (size_t i = 0; i < count; ++i) {
        const FontRec::CellGlyph& g = font->glyphs[bytes[i]];
        const int cellX = x + int(i) * cw;
        if (g.ink == FontRec::Ink::Glyph) {
            indexes.push_back(g.index);
            // Each glyph gets its own position, so rounding in the face's advances cannot add up
            // along the run.
            positions.push_back(QPointF(cellX + g.offset, baseline));
        } else if (g.ink == FontRec::Ink::Alone) {
            const char32_t c = DisplayChar(font->codePage, bytes[i]);
            p.save();
            p.setClipRect(QRect(cellX, y, cw, ch), Qt::IntersectClip);
            p.drawText(QPointF(cellX + g.offset, baseline), QString::fromUcs4(&c, 1));
            p.restore();
        }
    }
    if (!indexes.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(font->raw);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        // The positions are already in the painter's coordinates, hence the origin of 0, 0.
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    p.restore();
    return true;
}

// Works like TextOut, but for cells that hold a Unicode character with up to two marks and their
// own width, so glyphs are looked up here and not in the font's table of bytes.
bool TextOutCells(PaintContext* context, int32_t x, int32_t y, const Cell* cells, size_t count) {
    if (!context || (!cells && count)) return false;
    FontRec* font = FindFont(context->font);
    if (context->widget) context->widget->textFont = context->font;
    QPainter& p = *context->painter;
    const int cw = font ? font->cellWidth : 8;
    const int ch = font ? font->cellHeight : 12;
    p.fillRect(QRect(x, y, int(cw * int64_t(count)), ch), ToQColor(context->background));
    if (!font || count == 0) return true;
    p.save();
    p.setClipRect(QRect(x, y, int(cw * int64_t(count)), ch), Qt::IntersectClip);
    p.setPen(ToQColor(context->text));
    p.setFont(font->font);
    const qreal baseline = y + font->ascent;
    QVector<quint32> indexes;
    QVector<QPointF> positions;
    const QFontMetricsF metrics(font->font);
    for (size_t i = 0; i < count; ++i) {
        const Cell& cell = cells[i];
        // Cells of width 0 and blanks draw nothing, but a space carrying a mark does.
        if (cell.width == 0 || ((cell.ch == U' ' || cell.ch == 0) && !cell.marks[0])) continue;
        const int cellX = x + int(i) * cw;
        // A character can cover several cells: with a cell width of 8 and x at 0, the one at index
        // 3 with width 2 takes pixels 24 to 39. Places follow the index, so the entry after it
        // still counts.
        const int span = cw * cell.width;
        char32_t text[3] = {cell.ch, cell.marks[0], cell.marks[1]};
        // The second mark counts only when there is a first.
        const int length = cell.marks[0] ? (cell.marks[1] ? 3 : 2) : 1;
        const QString s = QString::fromUcs4(text, length);
        // The face's own glyph when it has one that fits: drawn with the run, as TextOut does.
        if (length == 1 && font->raw.isValid()) {
            QVector<quint32> glyph = font->raw.glyphIndexesForString(s);
            if (glyph.size() == 1 && glyph[0] != 0) {
                QVector<QPointF> advance = font->raw.advancesForGlyphIndexes(glyph);
                const qreal width = advance.isEmpty() ? cw : advance[0].x();
                if (width <= span + 0.5) {
                    indexes.push_back(glyph[0]);
                    positions.push_back(QPointF(cellX + (span - width) / 2, baseline));
                    continue;
                }
            }
        }
        // Else Qt's fallback fonts draw it, squeezed into its cells when it is wider.
        const qreal width = metrics.horizontalAdvance(s);
        p.save();
        p.setClipRect(QRect(cellX, y, span, ch), Qt::IntersectClip);
        if (width > span && width > 0) {
            // The origin moves to the cell's left edge on the baseline before scaling, so the text
            // shrinks towards that point. Text 20 wide over a span of 16 is scaled by 0.8, in
            // width only.
            p.translate(cellX, baseline);
            p.scale(span / width, 1.0);
            p.drawText(QPointF(0, 0), s);
        } else {
            p.drawText(QPointF(cellX + (span - width) / 2, baseline), s);
        }
        p.restore();
    }
    if (!indexes.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(font->raw);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    p.restore();
    return true;
}

bool FillRect(PaintContext* context, const Rect& rect, Color color) {
    if (!context) return false;
    context->painter->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                               ToQColor(color));
    return true;
}

// Returns false when the icon yields no pixmap, and draws nothing then.
bool DrawIcon(PaintContext* context, int32_t x, int32_t y, uint32_t icon) {
    if (!context) return false;
    QPixmap pixmap = ImagePixmap(icon);
    if (pixmap.isNull()) return false;
    context->painter->drawPixmap(x, y, pixmap);
    return true;
}

// Reads the application's palette at each call, so nothing is kept that a change of theme could
// make stale. An unknown role gives 0, which is also black.
Color GetSysColor(uint32_t role) {
    QPalette palette = HasDisplay() ? QApplication::palette() : QPalette();
    switch (role) {
    case kSysColorWindow:
        return FromQColor(palette.color(QPalette::Base));
    case kSysColorWindowText:
        return FromQColor(palette.color(QPalette::Text));
    case kSysColor3DFace:
        return FromQColor(palette.color(QPalette::Button));
    case kSysColor3DShadow:
        return FromQColor(palette.color(QPalette::Dark));
    case kSysColor3DHighlight:
        return FromQColor(palette.color(QPalette::Light));
    case kSysColorHighlight:
        return FromQColor(palette.color(QPalette::Highlight));
    case kSysColorHighlightText:
        return FromQColor(palette.color(QPalette::HighlightedText));
    default:
        return 0;
    }
}

} // namespace varn::ui
