// Painting, fonts, colours and menus of the window-system interface over GDI and USER: cells
// drawn with ExtTextOutW one fixed advance per byte through the font's code page, fonts whose
// cell is exactly the size asked for, and menus whose shared submenus live while any menu holds
// them. Called by editor/ui's painting and menu code.
#include "platform/win32/win32state.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <vector>

namespace varn::ui {

using namespace win32;

namespace {

struct FontObject {
    HFONT font = nullptr;
    FontMetrics metrics;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t glyphOffset = 0; // centres a narrower glyph in its cell
    CodePage codePage = CodePage::Oem437;
};

FontObject* FontOf(Font font) {
    return reinterpret_cast<FontObject*>(static_cast<uintptr_t>(font));
}

} // namespace

struct PaintContext {
    HWND window = nullptr;
    HDC dc = nullptr;
    PAINTSTRUCT ps{};
    FontObject* font = nullptr;
    Font selected = Font::None;
    Color text = 0, background = 0xFFFFFF;
};

PaintContext* BeginPaint(Window window, PaintInfo* info) {
    HWND h = H(window);
    if (!h) return nullptr;
    auto* context = new (std::nothrow) PaintContext;
    if (!context) return nullptr;
    context->window = h;
    // The parts to paint, as the system keeps them, before BeginPaint validates them.
    std::vector<Rect> parts;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (region && GetUpdateRgn(h, region, FALSE) > NULLREGION) {
        DWORD size = GetRegionData(region, 0, nullptr);
        std::vector<char> data(size);
        if (size && GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data()))) {
            auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
            auto* rects = reinterpret_cast<RECT*>(rgn->Buffer);
            for (DWORD i = 0; i < rgn->rdh.nCount; ++i)
                parts.push_back(Rect{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        }
    }
    if (region) DeleteObject(region);
    context->dc = ::BeginPaint(h, &context->ps);
    if (!context->dc) {
        delete context;
        return nullptr;
    }
    ::SetTextColor(context->dc, 0);
    ::SetBkColor(context->dc, 0xFFFFFF);
    SetBkMode(context->dc, OPAQUE);
    SetTextAlign(context->dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    if (info) {
        const RECT& r = context->ps.rcPaint;
        info->area = Rect{r.left, r.top, r.right, r.bottom};
        if (parts.empty() || parts.size() > PaintInfo::kMaxRects) {
            info->rectCount = 1;
            info->rects[0] = info->area;
        } else {
            info->rectCount = uint32_t(parts.size());
            std::copy(parts.begin(), parts.end(), info->rects);
        }
    }
    return context;
}

void EndPaint(Window window, PaintContext* context) {
    if (!context) return;
    ::EndPaint(H(window), &context->ps);
    delete context;
}

Font SelectFont(PaintContext* context, Font font) {
    if (!context) return Font::None;
    Font before = context->selected;
    context->selected = font;
    context->font = FontOf(font);
    if (context->font) SelectObject(context->dc, context->font->font);
    return before;
}

Color SetTextColor(PaintContext* context, Color color) {
    if (!context) return 0;
    Color before = context->text;
    context->text = color;
    // A Color is laid out as a COLORREF: red in the low byte.
    ::SetTextColor(context->dc, color);
    return before;
}

Color SetBackgroundColor(PaintContext* context, Color color) {
    if (!context) return 0;
    Color before = context->background;
    context->background = color;
    ::SetBkColor(context->dc, color);
    return before;
}

Color GetNearestColor(PaintContext* context, Color color) {
    if (!context) return color;
    COLORREF c = ::GetNearestColor(context->dc, color);
    return c == CLR_INVALID ? color : Color(c);
}

bool TextOut(PaintContext* context, int32_t x, int32_t y, const uint8_t* bytes, size_t count) {
    if (!context || (!bytes && count)) return false;
    if (count == 0) return true;
    FontObject* font = context->font;
    if (!font) return true;
    RECT cells{x, y, x + int32_t(count) * font->cellWidth, y + font->cellHeight};
    // One UTF-16 unit per cell: the code pages' characters all lie in the basic plane.
    std::wstring text(count, L' ');
    for (size_t i = 0; i < count; ++i) {
        char32_t ch = DisplayChar(font->codePage, bytes[i]);
        text[i] = ch < 0x10000 ? wchar_t(ch) : L'?';
    }
    std::vector<INT> advances(count, font->cellWidth);
    return ExtTextOutW(context->dc, x + font->glyphOffset, y, ETO_OPAQUE | ETO_CLIPPED, &cells,
                       text.data(), UINT(count), advances.data()) != 0;
}

namespace {

// Appends the character as UTF-16 with its advance: the whole advance on its first unit, none
// on a pair's second half, so the next character starts where its cell does.
void AppendUnit(std::wstring& text, std::vector<INT>& advances, char32_t ch, INT advance) {
    if (ch >= 0x10000 && ch <= 0x10FFFF) {
        ch -= 0x10000;
        text.push_back(wchar_t(0xD800 + (ch >> 10)));
        text.push_back(wchar_t(0xDC00 + (ch & 0x3FF)));
        advances.push_back(advance);
        advances.push_back(0);
    } else {
        text.push_back(ch < 0x10000 && (ch < 0xD800 || ch >= 0xE000) ? wchar_t(ch) : L'?');
        advances.push_back(advance);
    }
}

} // namespace

// Each cell's character advances by the cells it spans; its marks follow with no advance of
// their own, so the font places them over it. A wide cell's second half draws nothing. GDI's
// own font linking supplies characters the cell font lacks (not scaled into the cells).
bool TextOutCells(PaintContext* context, int32_t x, int32_t y, const Cell* cells, size_t count) {
    if (!context || (!cells && count)) return false;
    if (count == 0) return true;
    FontObject* font = context->font;
    if (!font) return true;
    RECT area{x, y, x + int32_t(count) * font->cellWidth, y + font->cellHeight};
    std::wstring text;
    std::vector<INT> advances;
    text.reserve(count);
    advances.reserve(count);
    INT carried = 0; // the advance of cells that draw nothing, given to the unit before them
    for (size_t i = 0; i < count; ++i) {
        const Cell& cell = cells[i];
        if (cell.width == 0) {
            if (!advances.empty())
                advances.back() += font->cellWidth;
            else
                carried += font->cellWidth;
            continue;
        }
        char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
        AppendUnit(text, advances, ch, carried + INT(cell.width) * font->cellWidth);
        carried = 0;
        // The marks, with no advance: the text position already stands after the character,
        // where a font's combining marks expect it.
        for (char32_t mark : cell.marks)
            if (mark) AppendUnit(text, advances, mark, 0);
    }
    const int32_t start = x + carried + font->glyphOffset;
    if (text.empty())
        return ::ExtTextOutW(context->dc, start, y, ETO_OPAQUE, &area, L"", 0, nullptr) != 0;
    return ExtTextOutW(context->dc, start, y, ETO_OPAQUE | ETO_CLIPPED, &area, text.data(),
                       UINT(text.size()), advances.data()) != 0;
}

bool FillRect(PaintContext* context, const Rect& rect, Color color) {
    if (!context) return false;
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush) return false;
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    bool ok = ::FillRect(context->dc, &r, brush) != 0;
    DeleteObject(brush);
    return ok;
}

bool DrawIcon(PaintContext* context, int32_t x, int32_t y, uint32_t icon) {
    if (!context) return false;
    HICON h = IconResource(icon, false);
    return h && DrawIconEx(context->dc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL);
}

Color GetSysColor(uint32_t role) {
    // The kSysColor... roles are the system's COLOR_... numbers.
    return Color(::GetSysColor(int(role)));
}

// ---------------------------------------------------------------------------------------------
// Fonts

namespace {

HFONT MakeFont(const wchar_t* face, int height) {
    LOGFONTW lf{};
    lf.lfHeight = height; // positive: the character cell's height
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET; // the cells go through the code page as Unicode
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

std::wstring FaceOf(HDC dc) {
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    return face;
}

bool SameFace(const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

} // namespace

Font CreateFont(const FontDescription& desc) {
    if (desc.height < 1 || desc.height > 400 || desc.width < 0 || desc.width > 400)
        return Font::None;
    std::wstring wanted = Wide(desc.face);
    HDC dc = GetDC(nullptr);
    if (!dc) return Font::None;
    HFONT font = nullptr;
    TEXTMETRICW tm{};
    std::wstring used;
    // The face asked for, else the desktop's fixed-pitch font (no face: the mapper's choice of
    // a fixed-pitch modern face). The largest size whose line height fits the cell is used.
    for (int attempt = 0; attempt < 2 && !font; ++attempt) {
        const wchar_t* face = attempt == 0 ? wanted.c_str() : L"";
        if (attempt == 0 && wanted.empty()) continue;
        for (int h = desc.height; h >= 1; --h) {
            HFONT f = MakeFont(face, h);
            if (!f) break;
            HGDIOBJ old = SelectObject(dc, f);
            GetTextMetricsW(dc, &tm);
            std::wstring got = FaceOf(dc);
            SelectObject(dc, old);
            // tmPitchAndFamily's TMPF_FIXED_PITCH bit is set for a font that is NOT fixed.
            bool fixed = !(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
            if (attempt == 0 && (!SameFace(got, wanted) || !fixed)) {
                DeleteObject(f);
                break;
            }
            if (tm.tmHeight + tm.tmExternalLeading <= desc.height || h == 1) {
                font = f;
                used = got;
                break;
            }
            DeleteObject(f);
        }
    }
    ReleaseDC(nullptr, dc);
    if (!font) return Font::None;
    auto* object = new (std::nothrow) FontObject;
    if (!object) {
        DeleteObject(font);
        return Font::None;
    }
    object->font = font;
    object->cellHeight = desc.height;
    object->cellWidth = desc.width > 0 ? desc.width : std::max<int32_t>(1, tm.tmAveCharWidth);
    object->glyphOffset = std::max<int32_t>(0, (object->cellWidth - tm.tmAveCharWidth) / 2);
    object->codePage = CodePageForCharSet(desc.charSet);
    FontMetrics& m = object->metrics;
    m.averageCharWidth = object->cellWidth;
    m.height = std::min<int32_t>(tm.tmHeight, desc.height);
    m.externalLeading = desc.height - m.height;
    m.ascent = tm.tmAscent;
    m.charSet = desc.charSet;
    m.pitchAndFamily = desc.pitchAndFamily;
    CopyOut(Narrow(used.c_str()), m.face, sizeof m.face);
    return Font(reinterpret_cast<uintptr_t>(object));
}

void DeleteFont(Font font) {
    FontObject* object = FontOf(font);
    if (!object) return;
    DeleteObject(object->font);
    delete object;
}

bool GetFontMetrics(Font font, FontMetrics* metrics) {
    FontObject* object = FontOf(font);
    if (!object || !metrics) return false;
    *metrics = object->metrics;
    return true;
}

void SetWindowCodePage(Window window, CodePage codePage) {
    if (WindowRecord* record = RecordOf(H(window))) record->codePage = codePage;
}

void SetWindowUnicodeChars(Window window, bool unicode) {
    if (WindowRecord* record = RecordOf(H(window))) {
        record->unicodeChars = unicode;
        record->pendingHigh = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

namespace {

// How many menus hold each submenu: one that is destroyed with its last holder only.
std::map<HMENU, int> holders;

void Hold(uint32_t flags, uintptr_t id) {
    if (flags & kMenuPopup) ++holders[reinterpret_cast<HMENU>(id)];
}

void LetGo(HMENU sub) {
    auto found = holders.find(sub);
    if (found != holders.end() && --found->second <= 0) holders.erase(found);
}

} // namespace

Menu CreateMenu() {
    return M(::CreateMenu());
}

Menu CreatePopupMenu() {
    return M(::CreatePopupMenu());
}

bool DestroyMenu(Menu menu) {
    HMENU h = HM(menu);
    if (!h || !IsMenu(h)) return false;
    // The submenus leave first: the system's DestroyMenu would take shared ones along.
    for (int i = GetMenuItemCount(h) - 1; i >= 0; --i) {
        HMENU sub = GetSubMenu(h, i);
        if (!sub) continue;
        RemoveMenu(h, UINT(i), MF_BYPOSITION);
        LetGo(sub);
        if (!holders.count(sub)) DestroyMenu(M(sub));
    }
    return ::DestroyMenu(h) != 0;
}

bool AppendMenu(Menu menu, uint32_t flags, uintptr_t id, const char* text) {
    // The kMenu... flags are the system's MF_... flags.
    std::wstring wide = Wide(text);
    bool ok = AppendMenuW(HM(menu), flags, id, (flags & kMenuSeparator) ? nullptr : wide.c_str());
    if (ok) Hold(flags, id);
    return ok;
}

bool InsertMenu(Menu menu, uint32_t position, uint32_t flags, uintptr_t id, const char* text) {
    std::wstring wide = Wide(text);
    HMENU h = HM(menu);
    bool ok;
    if ((flags & kMenuByPosition) && int(position) >= GetMenuItemCount(h))
        ok = AppendMenuW(h, flags & ~kMenuByPosition, id,
                         (flags & kMenuSeparator) ? nullptr : wide.c_str());
    else
        ok = InsertMenuW(h, position, flags, id, (flags & kMenuSeparator) ? nullptr : wide.c_str());
    if (ok) Hold(flags, id);
    return ok;
}

bool DeleteMenu(Menu menu, uint32_t position, uint32_t flags) {
    HMENU h = HM(menu);
    HMENU sub = nullptr;
    if (flags & kMenuByPosition) sub = GetSubMenu(h, int(position));
    // RemoveMenu leaves a submenu alive, as the interface asks.
    if (!RemoveMenu(h, position, flags & kMenuByPosition)) return false;
    if (sub) LetGo(sub);
    return true;
}

int32_t GetMenuItemCount(Menu menu) {
    return ::GetMenuItemCount(HM(menu));
}

uint32_t GetMenuItemID(Menu menu, int32_t index) {
    return uint32_t(::GetMenuItemID(HM(menu), index));
}

bool CheckMenuItem(Menu menu, uint32_t item, uint32_t flags, bool checked) {
    DWORD r = ::CheckMenuItem(HM(menu), item,
                              (flags & kMenuByPosition) | (checked ? MF_CHECKED : MF_UNCHECKED));
    return r != DWORD(-1);
}

bool SetMenu(Window window, Menu menu) {
    return window != Window::None && ::SetMenu(H(window), HM(menu));
}

Menu GetMenu(Window window) {
    return window == Window::None ? Menu::None : M(::GetMenu(H(window)));
}

void DrawMenuBar(Window window) {
    if (window != Window::None) ::DrawMenuBar(H(window));
}

Menu GetSystemMenu(Window window) {
    return window == Window::None ? Menu::None : M(::GetSystemMenu(H(window), FALSE));
}

bool TrackPopupMenu(Menu menu, uint32_t flags, int32_t x, int32_t y, Window window) {
    HWND h = H(window);
    if (!h || !HM(menu)) return false;
    // The menu closes when the window loses the foreground only when it has it first.
    ::SetForegroundWindow(h);
    UINT how = TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN |
               ((flags & kTrackRightButton) ? TPM_RIGHTBUTTON : 0);
    int chosen;
    {
        BlockingGuard blocking;
        chosen = TrackPopupMenuEx(HM(menu), how, x, y, h, nullptr);
    }
    if (chosen <= 0) return false;
    bool system = HM(menu) == ::GetSystemMenu(h, FALSE);
    PostMessageW(h, system ? WM_SYSCOMMAND : WM_COMMAND, WPARAM(chosen), 0);
    return true;
}

} // namespace varn::ui
