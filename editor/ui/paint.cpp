// Painting of a view: colour schemes, the font and its fallbacks, the caret and the paint
// procedure over the rows asked for. Owns the scheme table; the view owns its scheme, font and
// paint state. Called by the view's constructor, the window procedure and the view.
#include "ui/paint.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/blockstore.h"
#include "commands/commandcontrol.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "process/instances.h"
#include "resources/images.h"
#include "ui/dialogs.h"
#include "ui/window.h"
#include "ui/winview3.h"
#include "view/viewmodel.h"

namespace varn {

namespace {

struct SchemePair {
    uint32_t role; // 0 ends a scheme
    ui::Color color;
};

// Colours are written as the platform stores them: red in the low byte.
constexpr SchemePair kBaseScheme[] = {
    {kRoleBackground, 0x000000},
    {kRoleText, 0x96D2DC},
    {kRoleSelectedBackground, 0x821E1E},
    {kRoleSelectedText, 0xD7FFFF},
    {0, 0},
};
SchemePair systemScheme[] = {{kRoleBackground, 0xFFFFFF}, {kRoleText, 0x000000}, {0, 0}};
constexpr SchemePair kNone[] = {{0, 0}};
constexpr SchemePair kWhite[] = {{kRoleBackground, 0xFFFFFF}, {kRoleText, 0x000000}, {0, 0}};
constexpr SchemePair kPale[] = {{kRoleBackground, 0x96D2DC}, {kRoleText, 0x000000}, {0, 0}};
constexpr SchemePair kRed[] = {{kRoleBackground, 0x3C3CB4}, {kRoleText, 0x000000}, {0, 0}};
constexpr SchemePair kGreen[] = {{kRoleBackground, 0x1E641E}, {0, 0}};
constexpr SchemePair kBlue[] = {
    {kRoleBackground, 0x821E1E}, {kRoleSelectedBackground, 0x1E641E}, {0, 0}};
constexpr SchemePair kCyan[] = {{kRoleBackground, 0x78781E}, {kRoleText, 0x000000}, {0, 0}};

struct NamedScheme {
    const char* name;
    const SchemePair* pairs;
};
const NamedScheme kSchemes[] = {
    {"system", systemScheme}, {"black", kNone}, {"white", kWhite},  {"gray", kPale},
    {"amber", kPale},         {"red", kRed},    {"green", kGreen},  {"blue", kBlue},
    {"cyan", kCyan},          {"mono", kNone},  {"inverse", kPale},
};
constexpr size_t kSchemeCount = sizeof kSchemes / sizeof kSchemes[0];

const SchemePair* FindRole(const SchemePair* pairs, uint32_t role) {
    for (; pairs->role != 0; pairs++)
        if (pairs->role == role) return pairs;
    return nullptr;
}

constexpr size_t kFontNameSize = 51; // "FontName": up to 50 bytes

int32_t ReadNumber(CONFIG_SECTION* settings, const char* key, int32_t fallback) {
    int32_t value = fallback;
    if (!settings || !settings->GetNumber(key, -32, &value)) return fallback;
    return value;
}

// The font of a description, measured. Answers None when it cannot be made.
ui::Font MakeFont(const ui::FontDescription& desc, ui::FontMetrics* metrics) {
    ui::Font font = ui::CreateFont(desc);
    if (font == ui::Font::None) return font;
    if (!ui::GetFontMetrics(font, metrics)) {
        ui::DeleteFont(font);
        return ui::Font::None;
    }
    return font;
}

ui::FontDescription DescriptionOf(const char* face, int32_t height, int32_t width, int32_t charSet,
                                  int32_t pitch) {
    ui::FontDescription desc;
    desc.height = height;
    desc.width = width;
    desc.charSet = uint8_t(charSet);
    desc.pitchAndFamily = uint8_t(pitch);
    // Face names longer than the platform's 31 characters are cut, as the font record does.
    const size_t length = std::min(std::strlen(face), sizeof desc.face - 1);
    std::memcpy(desc.face, face, length);
    desc.face[length] = 0;
    return desc;
}

// Keeps the new font and measures the cell from it.
void TakeFont(WINVIEW* view, ui::Font font, const ui::FontMetrics& metrics) {
    if (view->font != ui::Font::None) ui::DeleteFont(view->font);
    view->font = font;
    view->viewport.SetCellSize(std::max(1, metrics.averageCharWidth),
                               std::max(1, metrics.height + metrics.externalLeading));
}

void WriteBackFont(CONFIG_SECTION* settings, const ui::FontMetrics& metrics, int32_t width,
                   int32_t height) {
    if (!settings) return;
    settings->SetNumber("FontWidth", -32, width);
    settings->SetNumber("FontHeight", -32, height);
    settings->SetNumber("FontCharSet", -32, metrics.charSet);
    settings->SetNumber("FontType", -32, 1);
    settings->SetString("FontName", nullptr, metrics.face);
    settings->Save();
}

// ---- Painting ----

constexpr uint32_t kNoAttribute = ~uint32_t{0};
constexpr uint64_t kMaxCells = 1000;

void SetAttribute(WINVIEW* view, uint32_t attribute) {
    const bool first = view->currentAttribute == kNoAttribute;
    if (first || (attribute & 0x0F) != (view->currentAttribute & 0x0F)) {
        ui::SetTextColor(view->paintContext,
                         (attribute & 0x0F) == 2 ? view->selectedTextColor : view->textColor);
    }
    if (first || (attribute & 0xF0) != (view->currentAttribute & 0xF0)) {
        view->currentFill =
            (attribute & 0xF0) == 0x20 ? view->selectedBackgroundColor : view->backgroundColor;
        ui::SetBackgroundColor(view->paintContext, view->currentFill);
    }
    view->currentAttribute = attribute;
}

// The rows and columns an area of the client covers at positions u and v (v less topMargin).
struct CellRange {
    int64_t firstRow, endRow; // rows [firstRow, endRow)
    int64_t firstColumn;
    int64_t columnCount;
};

CellRange CellsOf(const WINVIEW* view, const ui::Rect& area, int64_t u, int64_t v) {
    const int64_t ch = view->viewport.CellHeight();
    const int64_t cw = view->viewport.CellWidth();
    CellRange r;
    r.firstRow = (area.top - 3 + v) / ch;
    if (r.firstRow <= 0) r.firstRow -= 1;
    r.endRow = (area.bottom - 4 + ch + v) / ch;
    r.firstColumn = (u - 3 + area.left) / cw;
    r.columnCount = (u - 4 + area.right + cw) / cw - r.firstColumn;
    return r;
}

// What cell i of a row shows: a byte through the font's code page, a character as it is, the
// second cell of a wide character nothing (its first cell spans both), unless the row begins
// there, where it is a blank.
ui::Cell ShownCell(const uint64_t* cells, uint64_t i, uint64_t count, CodePage codePage) {
    ui::Cell out;
    const uint64_t cell = cells[i];
    const uint32_t ch = CellChar(cell);
    if (cell & kCellWideTail) {
        out.width = 0;
        if (i == 0) out.width = 1;
        return out;
    }
    out.ch = ch >= kCellByte ? DisplayChar(codePage, uint8_t(ch - kCellByte)) : char32_t(ch);
    out.marks[0] = CellMark(cell, 0);
    out.marks[1] = CellMark(cell, 1);
    out.width = i + 1 < count && (cells[i + 1] & kCellWideTail) ? 2 : 1;
    return out;
}

// One row: its cells in runs of equal attributes, then the rest of the row in the trailing
// attribute. Answers whether the row widened the entry's maxWidth.
bool PaintRow(WINVIEW* view, DocumentEntry* entry, int64_t row, const CellRange& range, int64_t u,
              int64_t v) {
    uint64_t cells[kMaxCells];
    uint8_t attributes[kMaxCells];
    const int32_t cw = view->viewport.CellWidth();
    int64_t x = cw * range.firstColumn - u + 3;
    const int64_t y = int64_t(view->viewport.CellHeight()) * row - v + 3;
    uint8_t trailing = kAttributeNormal;
    uint64_t written = 0;
    bool widened = false;
    if (row >= 0 && uint64_t(row) < view->lineCount) {
        const int64_t width = CellsToPixels(entry->source->LineLength(uint64_t(row)), cw);
        if (width > entry->maxWidth) {
            entry->maxWidth = width;
            widened = true;
        }
        const uint64_t count = std::min<uint64_t>(uint64_t(range.columnCount), kMaxCells);
        const uint64_t column = uint64_t(std::max<int64_t>(0, range.firstColumn));
        written = std::min(
            view->RenderCells(uint64_t(row), column, count, cells, attributes, &trailing), count);
        // Runs of equal attributes; a byte that is no character (of a UTF-8 document) is a run
        // of its own drawn in reverse, so that it cannot be taken for text.
        ui::Cell shown[kMaxCells];
        const CodePage codePage = FontCodePage();
        for (uint64_t i = 0; i < written; ++i)
            shown[i] = ShownCell(cells, i, written, codePage);
        for (uint64_t i = 0; i < written;) {
            const bool stray = (cells[i] & kCellInvalid) != 0;
            uint64_t j = i + 1;
            while (j < written && attributes[j] == attributes[i] &&
                   ((cells[j] & kCellInvalid) != 0) == stray)
                j++;
            SetAttribute(view, attributes[i]);
            if (stray) {
                ui::Color text = ui::SetTextColor(view->paintContext, view->currentFill);
                ui::Color back = ui::SetBackgroundColor(view->paintContext, text);
                ui::TextOutCells(view->paintContext, int32_t(x), int32_t(y), shown + i,
                                 size_t(j - i));
                ui::SetTextColor(view->paintContext, text);
                ui::SetBackgroundColor(view->paintContext, back);
            } else {
                ui::TextOutCells(view->paintContext, int32_t(x), int32_t(y), shown + i,
                                 size_t(j - i));
            }
            x += int64_t(j - i) * cw;
            i = j;
        }
    }
    if (written < uint64_t(range.columnCount)) {
        SetAttribute(view, trailing);
        const int64_t right = x + (range.columnCount - int64_t(written)) * cw;
        const ui::Rect fill{int32_t(x), int32_t(y), int32_t(std::min<int64_t>(right, 0x3FFFFFFF)),
                            int32_t(y + view->viewport.CellHeight())};
        ui::FillRect(view->paintContext, fill, view->currentFill);
    }
    return widened;
}

// One rectangle of the area to paint: the left margin and the rows it crosses. Answers whether
// a row widened the entry's maxWidth.
bool PaintDocument(WINVIEW* view, DocumentEntry* entry, ui::Rect area) {
    const int64_t u = view->horizontalBar.position;
    const int64_t v = view->verticalBar.position - view->viewport.TopMargin();
    // The margin has the normal background, whatever the rectangle before it ended with.
    SetAttribute(view, kAttributeNormal);
    if (area.left < 3 - u) {
        const ui::Rect margin{area.left, area.top, int32_t(3 - u), area.bottom};
        ui::FillRect(view->paintContext, margin, view->currentFill);
        area.left = int32_t(3 - u);
    }
    const CellRange range = CellsOf(view, area, u, v);
    bool widened = false;
    if (range.columnCount > 0) {
        for (int64_t row = range.firstRow; row < range.endRow; row++)
            widened |= PaintRow(view, entry, row, range, u, v);
    }
    return widened;
}

// The panning origin stands at a place of the window, not of the text.
void PaintPanningOrigin(WINVIEW* view) {
    ui::Point hot{kImageSize / 2, kImageSize / 2};
    ui::Point size;
    ui::GetCursorSize(kCursorPanFirst, &hot, &size);
    ui::DrawIcon(view->paintContext, view->mouse.PressX() - hot.x + 1,
                 view->mouse.PressY() - hot.y + 1, kIconPanOrigin);
}

} // namespace

size_t SelectColorScheme(CONFIG_SWITCH* config, ui::Color windowColor, ui::Color windowTextColor) {
    systemScheme[0].color = windowColor;
    systemScheme[1].color = windowTextColor;
    char name[21] = "";
    if (config) config->GetString(nullptr, "ColorScheme", nullptr, name, sizeof name);
    size_t chosen = 0;
    for (size_t i = 0; i < kSchemeCount; i++) {
        if (name[0] != 0 && strcasecmp(name, kSchemes[i].name) == 0) chosen = i;
    }
    return chosen;
}

ui::Color SchemeColor(size_t scheme, uint32_t role) {
    if (scheme >= kSchemeCount) scheme = 0;
    if (const SchemePair* p = FindRole(kSchemes[scheme].pairs, role)) return p->color;
    if (const SchemePair* p = FindRole(kBaseScheme, role)) return p->color;
    return (role & 0x0F) != 0 ? 0x96D2DC : 0x000000;
}

size_t ColorSchemeCount() {
    return kSchemeCount;
}
const char* ColorSchemeName(size_t index) {
    return index < kSchemeCount ? kSchemes[index].name : nullptr;
}

void ChooseMarkerChars(uint8_t charSet, char* markers) {
    const char* chosen = charSet == ui::kCharSetAnsi  ? "\xBA\xB7\xB7"
                         : charSet == ui::kCharSetOem ? "\x1A\xFA\xF9"
                                                      : "^~~";
    std::memcpy(markers, chosen, 4);
}

void LoadFont(WINVIEW* view) {
    CONFIG_SECTION* settings = view->placement.Settings();
    ui::FontMetrics metrics;
    char face[kFontNameSize] = "";
    if (settings && settings->GetString("FontName", nullptr, face, sizeof face)) {
        const int32_t height = ReadNumber(settings, "FontHeight", 12);
        const int32_t width = ReadNumber(settings, "FontWidth", 8);
        const ui::FontDescription desc =
            DescriptionOf(face, height, width, ReadNumber(settings, "FontCharSet", 255),
                          ReadNumber(settings, "FontType", 1));
        ui::Font font = MakeFont(desc, &metrics);
        if (font != ui::Font::None) {
            TakeFont(view, font, metrics);
            // A face that is not installed here falls back; what is really used is kept.
            if (strcasecmp(metrics.face, desc.face) != 0 || view->viewport.CellWidth() != width ||
                view->viewport.CellHeight() != height) {
                WriteBackFont(settings, metrics, view->viewport.CellWidth(),
                              view->viewport.CellHeight());
            }
        }
    }
    if (view->font == ui::Font::None) {
        ui::Font font =
            MakeFont(DescriptionOf("Lucida Console", 15, 9, ui::kCharSetAnsi, 1), &metrics);
        if (font == ui::Font::None)
            font = MakeFont(DescriptionOf("Terminal", 12, 8, ui::kCharSetOem, 1), &metrics);
        if (font == ui::Font::None) return; // the view has no font; its cells stay 1 or more
        TakeFont(view, font, metrics);
        WriteBackFont(settings, metrics, view->viewport.CellWidth(), view->viewport.CellHeight());
    }
    ChooseMarkerChars(metrics.charSet, view->markerChars);
    if (view->window != ui::Window::None)
        ui::SetWindowCodePage(view->window, CodePageForCharSet(metrics.charSet));
    // Other programs read and offer the clipboard as Unicode: it is converted through the code
    // page the text is shown and typed in, so that a copied character stays the same character.
    ui::SetClipboardCodePage(CodePageForCharSet(metrics.charSet));
    SetFontCodePage(CodePageForCharSet(metrics.charSet));
    view->lineCount = 0;
    const int32_t shape = view->caretShape;
    view->caretShape = 0;
    view->SetCaretShape(shape);
    view->InvalidateAll();
}

namespace {

constexpr const char* kNoSlaveMessage = "Unable to create slave process for system dialog.";
constexpr const char* kNoDialogMessage = "Unable to display system dialog.";

// The Font dialog's end, on the user-interface thread: the request's reference on the view
// is dropped here whatever the result.
void FontDialogDone(ui::SystemDialog dialog, void* context, bool shown, int32_t result,
                    const ui::FontDescription& desc) {
    auto* view = static_cast<WINVIEW*>(context);
    if (view->dialogs.FontRequest() == dialog) view->dialogs.SetFontRequest(ui::SystemDialog::None);
    if (!view->closing) {
        if (!shown || result == ui::kDialogFailed) {
            ShowMessageRequest(view, "", kNoDialogMessage, false, kDefaultYes);
        } else if (result == ui::kDialogConfirmed && view->placement.Settings()) {
            CONFIG_SECTION* settings = view->placement.Settings();
            settings->SetNumber("FontWidth", -32, desc.width);
            settings->SetNumber("FontHeight", -32, desc.height);
            settings->SetNumber("FontCharSet", -32, desc.charSet);
            settings->SetNumber("FontType", -32, desc.pitchAndFamily);
            settings->SetString("FontName", nullptr, desc.face);
            LoadFont(view);
            settings->SetNumber("FontWidth", -32, view->viewport.CellWidth());
            settings->SetNumber("FontHeight", -32, view->viewport.CellHeight());
            settings->Save();
        }
    }
    view->Release();
}

} // namespace

void QueryFont(WINVIEW* view) {
    if (view->closing) return;
    if (view->dialogs.FontRequest() != ui::SystemDialog::None) {
        ActivateSystemDialogRequest(view->dialogs.FontRequest());
        return;
    }
    CONFIG_SECTION* settings = view->placement.Settings();
    char face[101] = "";
    if (settings) settings->GetString("FontName", nullptr, face, sizeof face);
    const ui::FontDescription desc = DescriptionOf(
        face, ReadNumber(settings, "FontHeight", 12), ReadNumber(settings, "FontWidth", 8),
        ReadNumber(settings, "FontCharSet", 255), ReadNumber(settings, "FontType", 1));
    view->Retain();
    view->dialogs.SetFontRequest(RequestFontDialog(view->window, FontDialogDone, view, desc));
    if (view->dialogs.FontRequest() == ui::SystemDialog::None) {
        ShowMessageRequest(view, "", kNoSlaveMessage, false, kDefaultYes);
        view->Release();
    }
}

void PaintView(WINVIEW* view) {
    view->FlushDirtyLines();
    ui::PaintInfo info;
    ui::PaintContext* context = ui::BeginPaint(view->window, &info);
    if (!context) return;
    view->paintContext = context;
    ui::SelectFont(context, view->font);
    const ui::Color oldText = ui::SetTextColor(context, 0);
    const ui::Color oldBackground = ui::SetBackgroundColor(context, 0);
    view->textColor = ui::GetNearestColor(context, SchemeColor(view->colorScheme, kRoleText));
    view->selectedTextColor =
        ui::GetNearestColor(context, SchemeColor(view->colorScheme, kRoleSelectedText));
    view->backgroundColor =
        ui::GetNearestColor(context, SchemeColor(view->colorScheme, kRoleBackground));
    view->selectedBackgroundColor =
        ui::GetNearestColor(context, SchemeColor(view->colorScheme, kRoleSelectedBackground));
    view->currentAttribute = kNoAttribute;
    SetAttribute(view, kAttributeNormal);
    bool widened = false;
    if (!info.area.Empty()) {
        const bool panning = view->mouse.Panning();
        if (DocumentEntry* entry = view->ring.Current()) {
            entry->Retain();
            // Each rectangle alone: after a scroll the area is a strip at one edge and the
            // changed rows, and the cells between them are still right on the screen.
            const uint32_t n = std::min(info.rectCount, ui::PaintInfo::kMaxRects);
            if (n == 0) widened = PaintDocument(view, entry, info.area);
            for (uint32_t i = 0; i < n; i++)
                widened |= PaintDocument(view, entry, info.rects[i]);
            if (panning) PaintPanningOrigin(view);
            entry->Release();
        } else {
            ui::FillRect(context, info.area, view->backgroundColor);
        }
    }
    ui::SetTextColor(context, oldText);
    ui::SetBackgroundColor(context, oldBackground);
    ui::EndPaint(view->window, context);
    view->paintContext = nullptr;
    if (widened && view->UpdateScrollRanges()) view->InvalidateAll();
    view->UpdateTitle();
    UpdateMouseCursor(view);
}

} // namespace varn
