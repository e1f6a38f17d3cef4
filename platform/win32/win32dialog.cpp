// The dialogs of the window-system interface over Win32: the program's templates built as real
// dialog templates in memory and run modeless by the dialog manager, and the system Open, Save
// As and Font dialogs, each run by a slave thread of its own with a hidden anchor window (a
// common dialog is modal to its thread), its result posted back to the user-interface thread.
// Called by editor/ui's dialogs and the instances' dialog requests.
#include "platform/resources.h"
#include "platform/win32/win32state.h"

#include <commdlg.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace varn::ui {

using namespace win32;

namespace {

constexpr wchar_t kDialogProcProperty[] = L"varn.dialogproc";

struct DialogStart {
    DialogProc procedure;
    void* param;
};

// Appends the words of a dialog template item.
class TemplateWriter {
  public:
    void Word(uint16_t w) { words_.push_back(w); }
    void Dword(uint32_t d) {
        Word(uint16_t(d & 0xFFFF));
        Word(uint16_t(d >> 16));
    }
    void Text(const std::wstring& s) {
        for (wchar_t c : s)
            Word(uint16_t(c));
        Word(0);
    }
    void AlignDword() {
        if (words_.size() % 2) Word(0);
    }
    std::vector<uint16_t>& Words() { return words_; }

  private:
    std::vector<uint16_t> words_;
};

bool ClassExists(const std::wstring& name) {
    WNDCLASSW cls;
    return GetClassInfoW(GetModuleHandleW(nullptr), name.c_str(), &cls) != 0;
}

std::vector<uint16_t> BuildTemplate(const DialogTemplate& t) {
    TemplateWriter w;
    DWORD style = DS_SETFONT | WS_POPUP;
    DWORD exStyle = 0;
    if (t.style & kDialogToolWindow) {
        style |= WS_BORDER;
        exStyle |= WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
    } else {
        style |= DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;
    }
    w.Dword(style);
    w.Dword(exStyle);
    w.Word(uint16_t(t.controlCount));
    w.Word(0); // x, y: placed on the owner before it is shown
    w.Word(0);
    w.Word(uint16_t(t.width));
    w.Word(uint16_t(t.height));
    w.Word(0); // no menu
    w.Word(0); // the dialog class
    w.Text(Wide(t.caption));
    w.Word(8); // points
    w.Text(L"MS Shell Dlg");
    for (size_t i = 0; i < t.controlCount; ++i) {
        const DialogControl& c = t.controls[i];
        w.AlignDword();
        DWORD cs = WS_CHILD | WS_VISIBLE;
        std::wstring cls;
        switch (c.kind) {
        case ControlKind::Label:
            cls = L"STATIC";
            cs |= (c.flags & kControlCentered) ? SS_CENTER : SS_LEFT;
            if (c.flags & kControlBorder) cs |= WS_BORDER;
            break;
        case ControlKind::PushButton:
            cls = L"BUTTON";
            cs |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case ControlKind::DefaultButton:
            cls = L"BUTTON";
            cs |= BS_DEFPUSHBUTTON | WS_TABSTOP;
            break;
        case ControlKind::CheckBox:
            cls = L"BUTTON";
            cs |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case ControlKind::Edit:
        case ControlKind::MultiLineEdit:
            cls = L"EDIT";
            cs |= WS_TABSTOP;
            if (c.flags & kControlBorder) cs |= WS_BORDER;
            if (c.flags & kControlDigitsOnly) cs |= ES_NUMBER;
            if (c.flags & kControlReadOnly) cs |= ES_READONLY;
            if (c.flags & kControlAutoHScroll) cs |= ES_AUTOHSCROLL;
            if (c.kind == ControlKind::MultiLineEdit)
                cs |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
            if (c.flags & kControlVScroll) cs |= WS_VSCROLL;
            break;
        case ControlKind::Custom:
            cls = Wide(c.className);
            // An unknown class would fail the whole dialog: an empty area stands in for it.
            if (cls.empty() || !ClassExists(cls)) cls = L"STATIC";
            break;
        }
        w.Dword(cs);
        w.Dword(0);
        w.Word(uint16_t(c.x));
        w.Word(uint16_t(c.y));
        w.Word(uint16_t(c.width));
        w.Word(uint16_t(c.height));
        w.Word(uint16_t(c.id));
        w.Text(cls);
        w.Text(c.kind == ControlKind::Custom ? L"" : Wide(c.text));
        w.Word(0); // no creation data
    }
    return w.Words();
}

void CentreOn(HWND dialog, HWND owner) {
    RECT d, o;
    GetWindowRect(dialog, &d);
    if (!owner || !::IsWindowVisible(owner) || !::GetWindowRect(owner, &o))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &o, 0);
    int w = d.right - d.left, h = d.bottom - d.top;
    int x = o.left + (o.right - o.left - w) / 2;
    int y = o.top + (o.bottom - o.top - h) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK TemplateDialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    DialogProc procedure = nullptr;
    if (m == WM_INITDIALOG) {
        auto* start = reinterpret_cast<DialogStart*>(lp);
        SetPropW(h, kDialogProcProperty, reinterpret_cast<HANDLE>(start->procedure));
        CentreOn(h, ::GetWindow(h, GW_OWNER));
        procedure = start->procedure;
        lp = LPARAM(start->param);
    } else {
        procedure = reinterpret_cast<DialogProc>(GetPropW(h, kDialogProcProperty));
    }
    if (!procedure) return FALSE;
    if (m == WM_COMMAND) {
        // Buttons (and Enter and Esc) only: an edit field's notifications are not commands.
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        wp = LOWORD(wp);
        lp = 0;
    }
    INT_PTR result;
    {
        CallbackGuard guard;
        result = procedure(W(h), m, wp, lp);
    }
    if (m == WM_NCDESTROY) RemovePropW(h, kDialogProcProperty);
    return result;
}

} // namespace

bool win32::IsTemplateDialog(HWND window) {
    return GetPropW(window, kDialogProcProperty) != nullptr;
}

Window CreateDialog(Window owner, uint32_t templateId, DialogProc procedure, void* param) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t || !procedure) return Window::None;
    std::vector<uint16_t> words = BuildTemplate(*t);
    DialogStart start{procedure, param};
    HWND h = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                        reinterpret_cast<DLGTEMPLATE*>(words.data()), H(owner),
                                        TemplateDialogProc, reinterpret_cast<LPARAM>(&start));
    return W(h);
}

bool IsDialogMessage(Window dialog, const Message& message) {
    if (dialog == Window::None || !::IsWindow(H(dialog))) return false;
    HWND target = H(message.window);
    // Only what goes to the dialog or one of its controls is the dialog manager's.
    if (target != H(dialog) && !IsChild(H(dialog), target)) return false;
    MSG msg = ToNative(message);
    return ::IsDialogMessageW(H(dialog), &msg) != 0;
}

Window GetDlgItem(Window dialog, int32_t id) {
    return dialog == Window::None ? Window::None : W(::GetDlgItem(H(dialog), id));
}

bool SetDlgItemText(Window dialog, int32_t id, const char* text) {
    return dialog != Window::None && SetDlgItemTextW(H(dialog), id, Wide(text).c_str());
}

size_t GetDlgItemText(Window dialog, int32_t id, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    HWND item = dialog == Window::None ? nullptr : ::GetDlgItem(H(dialog), id);
    if (!item) return 0;
    int n = GetWindowTextLengthW(item);
    std::wstring text(size_t(n) + 1, L'\0');
    n = GetWindowTextW(item, text.data(), n + 1);
    std::string utf8 = Narrow(text.c_str(), n);
    CopyOut(utf8, buffer, size);
    return buffer && size ? std::strlen(buffer) : 0;
}

namespace {

struct Moving {
    HWND text;
    RECT textRect; // in the dialog's client pixels
    int dw, dh;
};

BOOL CALLBACK MoveBesideText(HWND control, LPARAM lp) {
    auto* m = reinterpret_cast<Moving*>(lp);
    if (control == m->text || ::GetParent(control) != ::GetParent(m->text)) return TRUE;
    RECT r;
    ::GetWindowRect(control, &r);
    MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    int x = r.left + (r.left >= m->textRect.right ? m->dw : m->dw / 2);
    int y = r.top + (r.top >= m->textRect.bottom ? m->dh : 0);
    SetWindowPos(control, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

} // namespace

bool FitDialogToText(Window dialog, int32_t id) {
    HWND d = H(dialog);
    HWND edit = d ? ::GetDlgItem(d, id) : nullptr;
    if (!edit) return false;
    wchar_t cls[16] = {};
    GetClassNameW(edit, cls, 16);
    if (lstrcmpiW(cls, L"EDIT") != 0 || !(GetWindowLongW(edit, GWL_STYLE) & ES_MULTILINE))
        return false;
    // The lines measured in the control's own font; the frame, the margins and a scroll bar's
    // width around them, and half a line more (the text scrolls when its last line touches).
    int length = GetWindowTextLengthW(edit);
    std::wstring text(size_t(length) + 1, L'\0');
    GetWindowTextW(edit, text.data(), length + 1);
    text.resize(size_t(length));
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int longest = 0, lines = 0;
    for (size_t start = 0; start <= text.size(); ++lines) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        size_t n = end - start;
        if (n && text[start + n - 1] == L'\r') --n;
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.data() + start, int(n), &extent);
        longest = std::max<int>(longest, extent.cx);
        start = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    RECT er;
    ::GetWindowRect(edit, &er);
    const int around = 2 * GetSystemMetrics(SM_CXEDGE) + 8;
    const int wantWidth = longest + around + tm.tmAveCharWidth + GetSystemMetrics(SM_CXVSCROLL);
    const int wantHeight = lines * tm.tmHeight + tm.tmHeight / 2 + around;
    int dw = std::max<int>(0, wantWidth - (er.right - er.left));
    int dh = std::max<int>(0, wantHeight - (er.bottom - er.top));
    // Never past the work area: the rest then scrolls.
    RECT work, dr;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(d, &dr);
    dw = std::min<int>(dw, std::max<int>(0, (work.right - work.left) - (dr.right - dr.left)));
    dh = std::min<int>(dh, std::max<int>(0, (work.bottom - work.top) - (dr.bottom - dr.top)));
    if (dw == 0 && dh == 0) return true;
    Moving m{edit, er, dw, dh};
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&m.textRect), 2);
    EnumChildWindows(d, MoveBesideText, reinterpret_cast<LPARAM>(&m));
    SetWindowPos(edit, nullptr, 0, 0, (er.right - er.left) + dw, (er.bottom - er.top) + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The dialog grows about its centre.
    SetWindowPos(d, nullptr, dr.left - dw / 2, dr.top - dh / 2, (dr.right - dr.left) + dw,
                 (dr.bottom - dr.top) + dh, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool CheckDlgButton(Window dialog, int32_t id, bool checked) {
    return dialog != Window::None &&
           ::CheckDlgButton(H(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsDlgButtonChecked(Window dialog, int32_t id) {
    return dialog != Window::None && ::IsDlgButtonChecked(H(dialog), id) == BST_CHECKED;
}

bool SetDefaultButton(Window dialog, int32_t id) {
    HWND h = H(dialog);
    if (!h) return false;
    // The old default turns into a plain push button, the new one gets the default frame.
    DWORD old = DWORD(SendMessageW(h, DM_GETDEFID, 0, 0));
    if (HIWORD(old) == DC_HASDEFID && LOWORD(old) != id)
        SendDlgItemMessageW(h, LOWORD(old), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendMessageW(h, DM_SETDEFID, WPARAM(id), 0);
    if (id) SendDlgItemMessageW(h, id, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    return true;
}

bool SelectDlgItemText(Window dialog, int32_t id) {
    if (dialog == Window::None || !::GetDlgItem(H(dialog), id)) return false;
    SendDlgItemMessageW(H(dialog), id, EM_SETSEL, 0, -1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The system dialogs

namespace {

enum class Kind { Open, Save, Font };

// One request from its start to its delivery. The slave thread fills the results; the
// user-interface thread delivers them and frees the request. Guarded by requestsMutex.
struct Request {
    uintptr_t id = 0;
    Kind kind = Kind::Open;
    HWND owner = nullptr;
    FileDialogRequest file;
    std::wstring title, folder, name, filters;
    FontDescription font;
    FileDialogDone fileDone = nullptr;
    FontDialogDone fontDone = nullptr;
    void* context = nullptr;
    DWORD thread = 0;
    bool withoutCallback = false;
    // Results.
    int32_t result = kDialogFailed;
    std::vector<std::string> names;
    FontDescription chosen;
};

std::mutex requestsMutex;
std::map<uintptr_t, Request*> requests;
uintptr_t nextRequest = 1;

std::wstring FilterList(const char* filters) {
    std::wstring out;
    if (!filters) return std::wstring(L"All Files\0*.*\0\0", 15);
    for (const char* p = filters; *p;) {
        size_t n = std::strlen(p);
        out += Wide(p, n);
        out += L'\0';
        p += n + 1;
    }
    out += L'\0';
    return out;
}

std::string FullName(const std::wstring& folder, const wchar_t* name) {
    std::wstring joined = folder;
    if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
    joined += name;
    return Narrow(joined.c_str());
}

// An Open dialog that takes patterns: its own window procedure, wrapped so that Open with a
// typed name holding * or ? answers that pattern (joined to the dialog's folder) instead of
// filtering the list with it. One dialog per slave thread, so the state is the thread's.
thread_local WNDPROC dialogProcedure = nullptr;
thread_local std::wstring chosenPattern;

LRESULT CALLBACK PatternDialogProc(HWND dialog, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
        wchar_t typed[MAX_PATH] = {};
        SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, LPARAM(typed));
        if (wcspbrk(typed, L"*?")) {
            wchar_t folder[MAX_PATH] = {};
            SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, LPARAM(folder));
            bool full = (typed[0] && typed[1] == L':') || typed[0] == L'\\' || typed[0] == L'/';
            chosenPattern = full ? std::wstring(typed) : Wide(FullName(folder, typed).c_str());
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); // ends the dialog; the pattern stands
            return 0;
        }
    }
    return CallWindowProcW(dialogProcedure, dialog, m, wp, lp);
}

// The dialogs take the foreground once they are up: they belong to another thread than the
// window they were asked from, and the system does not always hand activation across. The
// dialog may not be shown yet when its hook first hears of it, so a timer tries again until it
// is the foreground window (for two seconds at most).
constexpr UINT_PTR kForegroundTimer = 0x7A31;
constexpr int kForegroundTries = 40; // every 50 ms
thread_local int foregroundTries = 0;

void StartTakingForeground(HWND timerWindow) {
    foregroundTries = kForegroundTries;
    ::SetTimer(timerWindow, kForegroundTimer, 50, nullptr);
}

// On the timer: answers whether it handled it.
bool TakeForeground(HWND timerWindow, HWND dialog, UINT m, WPARAM wp) {
    if (m != WM_TIMER || wp != kForegroundTimer) return false;
    if (::IsWindowVisible(dialog) && ::GetForegroundWindow() != dialog)
        ::SetForegroundWindow(dialog);
    if ((::IsWindowVisible(dialog) && ::GetForegroundWindow() == dialog) || --foregroundTries <= 0)
        ::KillTimer(timerWindow, kForegroundTimer);
    return true;
}

UINT_PTR CALLBACK FileDialogHook(HWND hook, UINT m, WPARAM wp, LPARAM lp) {
    HWND dialog = ::GetParent(hook); // the hook is a child of the dialog
    if (m == WM_INITDIALOG) {
        auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lp);
        SetWindowLongPtrW(hook, GWLP_USERDATA, LONG_PTR(ofn->lCustData));
    }
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == CDN_INITDONE) {
        if (GetWindowLongPtrW(hook, GWLP_USERDATA))
            dialogProcedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(dialog, GWLP_WNDPROC, LONG_PTR(PatternDialogProc)));
        ::SetForegroundWindow(dialog);
        StartTakingForeground(hook);
    }
    if (TakeForeground(hook, dialog, m, wp)) return 1;
    return 0;
}

UINT_PTR CALLBACK FontDialogHook(HWND dialog, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_INITDIALOG) StartTakingForeground(dialog);
    if (TakeForeground(dialog, dialog, m, wp)) return 1;
    return 0;
}

// The file dialogs: the result names go into the request.
void RunFileDialog(Request* r, HWND anchor) {
    std::vector<wchar_t> buffer(32768, L'\0');
    if (!r->name.empty()) lstrcpynW(buffer.data(), r->name.c_str(), int(buffer.size()));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = anchor;
    ofn.lpstrFilter = r->filters.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = DWORD(buffer.size());
    ofn.lpstrInitialDir = r->folder.empty() ? nullptr : r->folder.c_str();
    ofn.lpstrTitle = r->title.empty() ? nullptr : r->title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_NOTESTFILECREATE | OFN_NOCHANGEDIR |
                OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    ofn.lpfnHook = FileDialogHook;
    ofn.lCustData = r->kind == Kind::Open && r->file.acceptPatterns ? 1 : 0;
    chosenPattern.clear();
    r->result = kDialogCancelled;
    if (r->kind == Kind::Save) {
        if (r->file.confirmOverwrite) ofn.Flags |= OFN_OVERWRITEPROMPT;
        if (GetSaveFileNameW(&ofn)) {
            r->result = kDialogConfirmed;
            r->names.push_back(Narrow(buffer.data()));
        }
        return;
    }
    if (r->file.multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
    ofn.Flags |= OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) {
        if (!chosenPattern.empty()) {
            r->result = kDialogConfirmed;
            r->names.push_back(Narrow(chosenPattern.c_str()));
        }
        return;
    }
    r->result = kDialogConfirmed;
    // One name: the full path. Several: the folder, then each name, then an empty text.
    const wchar_t* first = buffer.data();
    const wchar_t* next = first + wcslen(first) + 1;
    if (!r->file.multiple || *next == 0) {
        r->names.push_back(Narrow(first));
        return;
    }
    std::wstring folder = first;
    for (const wchar_t* p = next; *p; p += wcslen(p) + 1)
        r->names.push_back(FullName(folder, p));
}

void RunFontDialog(Request* r, HWND anchor) {
    LOGFONTW lf{};
    lf.lfHeight = r->font.height;
    lf.lfWidth = 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(lf.lfFaceName, Wide(r->font.face).c_str(), LF_FACESIZE);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = anchor;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_FIXEDPITCHONLY | CF_ENABLEHOOK;
    cf.lpfnHook = FontDialogHook;
    cf.nFontType = SCREEN_FONTTYPE;
    r->result = kDialogCancelled;
    if (!ChooseFontW(&cf)) return;
    r->result = kDialogConfirmed;
    // The cell the chosen face and size give: what CreateFont is to be asked for.
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    r->chosen = r->font;
    r->chosen.height = tm.tmHeight + tm.tmExternalLeading;
    r->chosen.width = tm.tmAveCharWidth;
    CopyOut(Narrow(face), r->chosen.face, sizeof r->chosen.face);
}

// The slave: an anchor window owned by the requester's window (so that the dialog, owned by the
// anchor, leaves the requester's window enabled), the dialog's own modal loop, then the result
// posted to the layer window.
void RunSlave(Request* r) {
    RECT o{};
    if (!r->owner || !::GetWindowRect(r->owner, &o))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &o, 0);
    int x = o.left + 16 + (o.right - o.left) / 20, y = o.top + 16 + (o.bottom - o.top) / 20;
    HWND anchor = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, x, y, 8, 8, r->owner,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (anchor) {
        if (r->kind == Kind::Font)
            RunFontDialog(r, anchor);
        else
            RunFileDialog(r, anchor);
        // The requester's window takes the foreground back: the anchor that owned the dialog
        // was never shown, so the system would otherwise leave no window of the program active.
        if (r->owner && ::IsWindow(r->owner)) ::SetForegroundWindow(r->owner);
        ::DestroyWindow(anchor);
    }
    PostMessageW(LayerWindow(), kMsgSystemDialogDone, WPARAM(r->id), 0);
}

SystemDialog Start(Request* r) {
    {
        std::lock_guard<std::mutex> guard(requestsMutex);
        r->id = nextRequest++;
        requests[r->id] = r;
    }
    try {
        std::thread slave([r] {
            {
                std::lock_guard<std::mutex> guard(requestsMutex);
                r->thread = GetCurrentThreadId();
            }
            RunSlave(r);
        });
        slave.detach();
    } catch (...) {
        std::lock_guard<std::mutex> guard(requestsMutex);
        requests.erase(r->id);
        delete r;
        return SystemDialog::None;
    }
    return SystemDialog(r->id);
}

struct ThreadDialogSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FirstVisible(HWND h, LPARAM lp) {
    if (!::IsWindowVisible(h)) return TRUE;
    reinterpret_cast<ThreadDialogSearch*>(lp)->found = h;
    return FALSE;
}

HWND DialogWindowOf(SystemDialog dialog) {
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> guard(requestsMutex);
        auto found = requests.find(uintptr_t(dialog));
        if (found == requests.end()) return nullptr;
        thread = found->second->thread;
    }
    ThreadDialogSearch search;
    if (thread) EnumThreadWindows(thread, FirstVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

void win32::DeliverSystemDialogResult(WPARAM wParam, LPARAM) {
    Request* r = nullptr;
    {
        std::lock_guard<std::mutex> guard(requestsMutex);
        auto found = requests.find(uintptr_t(wParam));
        if (found == requests.end()) return;
        r = found->second;
        requests.erase(found);
    }
    SystemDialog dialog = SystemDialog(r->id);
    if (!r->withoutCallback) {
        if (r->kind == Kind::Font) {
            if (r->fontDone)
                r->fontDone(r->context, dialog, r->result,
                            r->result == kDialogConfirmed ? r->chosen : r->font);
        } else if (r->fileDone) {
            if (r->names.empty()) {
                r->fileDone(r->context, dialog, r->result, "", false);
            } else {
                for (size_t i = 0; i < r->names.size(); ++i)
                    r->fileDone(r->context, dialog, r->result, r->names[i].c_str(),
                                i + 1 < r->names.size());
            }
        }
    }
    delete r;
}

SystemDialog RequestFileDialog(const FileDialogRequest& request, FileDialogDone done,
                               void* context) {
    if (!HasDisplay()) return SystemDialog::None;
    auto* r = new (std::nothrow) Request;
    if (!r) return SystemDialog::None;
    r->kind = request.save ? Kind::Save : Kind::Open;
    r->owner = H(request.owner);
    r->file = request;
    r->title = Wide(request.title);
    r->folder = Wide(request.initialFolder);
    r->name = Wide(request.initialName);
    r->filters = FilterList(request.filters);
    r->fileDone = done;
    r->context = context;
    return Start(r);
}

SystemDialog RequestFontDialog(Window owner, const FontDescription& initial, FontDialogDone done,
                               void* context) {
    if (!HasDisplay()) return SystemDialog::None;
    auto* r = new (std::nothrow) Request;
    if (!r) return SystemDialog::None;
    r->kind = Kind::Font;
    r->owner = H(owner);
    r->font = initial;
    r->fontDone = done;
    r->context = context;
    return Start(r);
}

bool ActivateSystemDialog(SystemDialog dialog) {
    HWND h = DialogWindowOf(dialog);
    return h && ::SetForegroundWindow(h);
}

void CloseSystemDialog(SystemDialog dialog, bool withoutCallback) {
    {
        std::lock_guard<std::mutex> guard(requestsMutex);
        auto found = requests.find(uintptr_t(dialog));
        if (found == requests.end()) return;
        if (withoutCallback) found->second->withoutCallback = true;
    }
    // Cancelling ends the dialog's loop; the slave then posts the (cancelled) result.
    if (HWND h = DialogWindowOf(dialog)) PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
}

} // namespace varn::ui
