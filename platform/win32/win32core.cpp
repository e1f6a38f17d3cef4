// The window-system interface over Win32: the start and end of the layer, the message queue
// (the thread's own Win32 queue, with typed characters turned into code-page bytes for the
// editor's windows), window classes and windows behind one window procedure that takes the
// lock for the editor's, timers, the caret, scroll bars scaled onto 32-bit controls, key
// state, dropped files, message boxes and the program's cursors and icons. Called by editor/ui.
#include "platform/resources.h"
#include "platform/scrollrange.h"
#include "platform/win32/win32state.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <shellapi.h>
#include <vector>

namespace varn::ui {

namespace win32 {

LockHooks lockHooks;

namespace {

// One start per process: Initialize sets this before it tries anything and Shutdown leaves it set,
// so each later Initialize only answers hasDisplay. After a failed start or a Shutdown that answer
// is false.
bool initialized = false;
bool hasDisplay = false;
// The thread that ran Initialize. It owns the layer window, and FindWindowByTitle looks through
// this thread's windows alone.
DWORD uiThread = 0;
HINSTANCE instance = nullptr;
HWND layerWindow = nullptr;
constexpr wchar_t kRecordProperty[] = L"varn.record";
constexpr wchar_t kDataProperty[] = L"varn.data";
constexpr wchar_t kLayerClass[] = L"varn.layer";

// The editor's classes by name (lowered), with their procedures.
std::map<std::wstring, WindowProc> classes;

// Handles built by IconResource, by resource number. Icons and cursors are kept apart because the
// same image makes a different handle for each. The handles are shared by everyone who asks, so a
// caller must not destroy one.
std::map<uint32_t, HICON> madeIcons, madeCursors;
bool (*sessionEndQuery)(bool interactionAllowed) = nullptr;
bool sessionAsked = false; // the query was put for the end now going on
bool sessionAnswer = true; // and this was its answer
// The cursor last asked for through SetCursor. It counts only once cursorSet is true; until then
// WM_SETCURSOR goes on to the window's own procedure.
uint32_t currentCursor = kArrowCursor;
bool cursorSet = false;

// What CreateWindow hands its window procedure through WM_NCCREATE.
struct CreateContext {
    // Owned by CreateWindow until WM_NCCREATE attaches it to the window, and from then on by the
    // window, which deletes it on WM_NCDESTROY.
    WindowRecord* record;
    void* createParam;
    bool attached; // the window took the record (and frees it when it goes)
};

// The system compares class names without regard to case, but the classes map compares exactly.
// Registration and creation both pass names through here, so "Editor" and "editor" find the same
// entry.
std::wstring Lowered(std::wstring s) {
    for (wchar_t& c : s)
        c = wchar_t(towlower(c));
    return s;
}

// The layer window is message-only and serves as a mailbox: a dialog's slave thread posts
// kMsgSystemDialogDone to it, and the user-interface thread picks that up in its ordinary message
// loop. The editor's callback therefore runs on the user-interface thread, under the guard, and
// not on the slave's.
LRESULT CALLBACK LayerProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kMsgSystemDialogDone) {
        CallbackGuard guard;
        DeliverSystemDialogResult(wp, lp);
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

// The AltGr bit: Windows reports AltGr as the right Alt with a left Ctrl of its own making.
LPARAM WithAltGr(LPARAM lp) {
    // GetKeyState gives the keys as of the message last taken from the queue, not as they are at
    // this instant, so the bit fits the key message being handled. A negative value means the key
    // is down.
    if (GetKeyState(VK_RMENU) < 0 && GetKeyState(VK_LCONTROL) < 0)
        lp = LPARAM(uintptr_t(lp) | kKeyFlagAltGr);
    return lp;
}

// The range takes in WM_CHAR and WM_SYSCHAR as well as the key-down and key-up messages, so typed
// characters carry the AltGr bit too.
bool IsKeyMessage(UINT m) {
    return m >= WM_KEYFIRST && m <= WM_KEYLAST;
}

// Scroll bars: the editor's 64-bit values and the shift that brings them into the control's
// 32-bit range.
struct Bar {
    // Kept in the editor's own units at full precision. The control only holds a scaled copy, so
    // these are what GetScrollInfo answers from.
    int64_t min = 0, max = 0, pos = 0;
    uint64_t page = 0;
    // The control's value is (value - min) >> shift, and the way back is min + (control value <<
    // shift).
    int shift = 0;
};
// Keyed by window and SB_HORZ or SB_VERT. An entry appears at the first SetScrollInfo for that
// bar; before that GetScrollInfo answers false.
std::map<std::pair<HWND, int>, Bar> bars;

LRESULT CALLBACK EditorProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // Looked up afresh for each message, because the record is a property of the window. It is
    // null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO.
    WindowRecord* record = RecordOf(h);
    if (m == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* context = static_cast<CreateContext*>(cs->lpCreateParams);
        if (context) {
            // WM_NCCREATE is the earliest place to tie the record to the handle: CreateWindowExW
            // has not returned yet, but WM_CREATE, which follows, must already reach the editor's
            // procedure. Setting attached tells CreateWindow that it may no longer delete the
            // record.
            SetPropW(h, kRecordProperty, context->record);
            context->attached = true;
        }
        return DefWindowProcW(h, m, wp, lp);
    }
    if (m == WM_NCDESTROY) {
        // The last message a window gets. The properties go before the record is deleted, so that
        // RecordOf cannot hand out a freed pointer during the default handling below.
        RemovePropW(h, kRecordProperty);
        RemovePropW(h, kDataProperty);
        // A later window may get the same handle: it starts with bars of its own.
        bars.erase({h, SB_HORZ});
        bars.erase({h, SB_VERT});
        delete record;
        return DefWindowProcW(h, m, wp, lp);
    }
    // Once the procedure has returned from WM_DESTROY it is not called again for this window; what
    // still arrives gets the system's default handling until WM_NCDESTROY frees the record.
    if (!record || !record->procedure || record->destroyed) return DefWindowProcW(h, m, wp, lp);
    switch (m) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* context = static_cast<CreateContext*>(cs->lpCreateParams);
        // The procedure gets the caller's createParam itself in lParam, not a CREATESTRUCT.
        // DefaultWindowProc depends on knowing this and keeps WM_CREATE away from the system.
        lp = LPARAM(context ? context->createParam : nullptr);
        break;
    }
    case WM_ERASEBKGND:
        return 1; // the procedure covers every pixel it paints
    case WM_SETCURSOR:
        // Only over the client area: borders, captions and scroll bars keep the system's cursors.
        // Returning TRUE stops the default handling, which would put the class cursor back at each
        // mouse move and undo SetCursor.
        if (LOWORD(lp) == HTCLIENT && cursorSet) {
            ::SetCursor(currentCursor == kArrowCursor ? LoadCursorW(nullptr, IDC_ARROW)
                                                      : IconResource(currentCursor, true));
            return TRUE;
        }
        break;
    case WM_SYSCOMMAND:
        // For example 0xF012 becomes 0xF010, so the procedure can compare with the plain SC_
        // values. Numbers below 0xF000 are left whole, since the low bits of a program's own menu
        // command belong to its number.
        if (wp >= 0xF000) wp &= 0xFFF0; // the low bits are the system's own
        break;
    case WM_QUERYENDSESSION:
        // Every top-level window is asked; the editor's query is put once per session end.
        if (sessionEndQuery) {
            if (!sessionAsked) {
                // Set before the query runs: should the query pump messages and another window be
                // asked meanwhile, the query is not put a second time.
                sessionAsked = true;
                CallbackGuard guard;
                sessionAnswer = sessionEndQuery(true);
            }
            return sessionAnswer ? TRUE : FALSE;
        }
        break;
    case WM_ENDSESSION:
        // The system sends WM_ENDSESSION whether the session really ends or the end was called
        // off, so this opens the way for a fresh query at the next attempt.
        sessionAsked = false;
        if (sessionEndQuery) return 0;
        break;
    default:
        // Needed here although ToEditor has already added the bit: ToNative strips it before the
        // message is dispatched, so the procedure would otherwise never see it.
        if (IsKeyMessage(m)) lp = WithAltGr(lp);
        break;
    }
    LRESULT result;
    {
        // The guard covers the procedure call alone; the default handling in the other branches
        // runs without it.
        CallbackGuard guard;
        result = record->procedure(W(h), m, wp, lp);
    }
    // Any other message may have made the procedure destroy its own window, which frees the
    // record. After the call it is touched only for WM_DESTROY, when WM_NCDESTROY has yet to come.
    if (m == WM_DESTROY) record->destroyed = true;
    return result;
}

// The message as the editor sees it; false when it makes no message (a typed character the
// window's code page cannot show).
bool ToEditor(const MSG& msg, Message* out) {
    // Everything is copied as it stands first; key messages and typed characters are then
    // adjusted. Messages for windows without a record, such as a dialog's controls, keep the
    // system's UTF-16 unit in wParam and have unicode 0.
    out->window = W(msg.hwnd);
    out->message = msg.message;
    out->wParam = msg.wParam;
    out->lParam = msg.lParam;
    out->time = msg.time;
    out->point = Point{msg.pt.x, msg.pt.y};
    out->unicode = 0;
    if (IsKeyMessage(msg.message)) out->lParam = WithAltGr(msg.lParam);
    if ((msg.message == WM_CHAR || msg.message == WM_SYSCHAR) && msg.hwnd) {
        WindowRecord* record = RecordOf(msg.hwnd);
        if (record) {
            // UTF-16 from the system; the editor's windows take the byte of their code page, or
            // the code point when they asked for code points (a pair's halves joined).
            char32_t ch = char32_t(msg.wParam);
            if (record->unicodeChars) {
                if (ch >= 0xD800 && ch < 0xDC00) {
                    // The first half of a pair makes no message by itself. It waits in the record
                    // until the next character message for the same window brings the other half.
                    record->pendingHigh = char16_t(ch);
                    return false;
                }
                if (ch >= 0xDC00 && ch < 0xE000) {
                    if (!record->pendingHigh) return false;
                    // For U+1F600 the halves are D83D and DE00: 0x3D << 10 is 0xF400, plus 0x200
                    // is 0xF600, plus 0x10000 gives 0x1F600. A second half with no first one
                    // waiting is dropped above.
                    ch = 0x10000 + ((char32_t(record->pendingHigh) - 0xD800) << 10) + (ch - 0xDC00);
                }
                // Cleared after an ordinary character too, so a first half whose partner never
                // came cannot join with a later one.
                record->pendingHigh = 0;
                out->unicode = uint32_t(ch);
                out->wParam = WParam(ch);
                return true;
            }
            if (ch >= 0xD800 && ch < 0xE000) return false; // no single byte for a pair
            int byte = UnicodeToByte(record->codePage, ch);
            // Zero or less counts as having no byte, and the character is dropped. Otherwise
            // wParam carries the byte and unicode keeps the full code point beside it.
            if (byte <= 0) return false;
            out->unicode = uint32_t(ch);
            out->wParam = WParam(byte);
        }
    }
    return true;
}

} // namespace

MSG ToNative(const Message& message) {
    MSG msg{};
    // The way back from ToEditor, for the calls that hand a message to the system again:
    // TranslateMessage, DispatchMessage and IsDialogMessage.
    msg.hwnd = H(message.window);
    msg.message = message.message;
    msg.wParam = message.wParam;
    msg.lParam = message.lParam;
    msg.time = message.time;
    msg.pt.x = message.point.x;
    msg.pt.y = message.point.y;
    // The AltGr bit is the editor's addition to lParam, so the system gets the value without it.
    if (IsKeyMessage(msg.message))
        msg.lParam = LPARAM(uintptr_t(msg.lParam) & ~uintptr_t(kKeyFlagAltGr));
    // A dialog's own controls get the character as the system made it.
    if ((msg.message == WM_CHAR || msg.message == WM_SYSCHAR) && message.unicode &&
        !RecordOf(msg.hwnd))
        msg.wParam = message.unicode;
    return msg;
}

WindowRecord* RecordOf(HWND window) {
    if (!window) return nullptr;
    // Null also marks a window that is not one of the editor's, such as a dialog or its controls,
    // and several functions here choose their path by that.
    return static_cast<WindowRecord*>(GetPropW(window, kRecordProperty));
}

HWND LayerWindow() {
    return layerWindow;
}

std::wstring Wide(const char* text, size_t length) {
    std::wstring out;
    if (!text || length == 0) return out;
    // Strict decoding: one bad sequence makes the call answer 0, and the whole text then takes the
    // fallback loop. There each byte becomes the character of the same number, so a lone 0xE9
    // gives U+00E9. Text that is not UTF-8 thus still shows something instead of coming out empty.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(length), nullptr, 0);
    if (n > 0) {
        out.resize(size_t(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(length), out.data(), n);
        return out;
    }
    for (size_t i = 0; i < length; ++i)
        out += wchar_t(uint8_t(text[i]));
    return out;
}

std::wstring Wide(const char* text) {
    return Wide(text, text ? std::strlen(text) : 0);
}

std::string Narrow(const wchar_t* text, int length) {
    std::string out;
    if (!text) return out;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(size_t(n));
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // A length of -1 means "up to the terminator", and the system then counts the terminator in n.
    // This cuts it off again; with an explicit length nothing is cut.
    if (length < 0) out.resize(std::strlen(out.c_str()));
    return out;
}

size_t CopyOut(const std::string& text, char* buffer, size_t size) {
    if (buffer && size > 0) {
        // Cuts only between whole UTF-8 characters. "aé" is the bytes 61 C3 A9; with size 3, n
        // starts at 2, text[2] is the continuation byte A9, so n drops to 1 and only "a" is
        // copied.
        size_t n = std::min(text.size(), size - 1);
        while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    // The full length, even when the copy was cut short or there was no buffer, so a caller can
    // tell a cut by a result of size or more.
    return text.size();
}

HICON IconResource(uint32_t id, bool cursor) {
    auto& made = cursor ? madeCursors : madeIcons;
    auto found = made.find(id);
    // Only successes are remembered; a number that failed is tried again at the next call.
    if (found != made.end()) return found->second;
    const ImageResource* image = FindImageResource(id);
    if (!image || !image->pixels || image->width == 0 || image->height == 0) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image->width;
    // Negative for rows that run from the top down, the order in which the memcpy below lays them
    // out. The masks make each pixel a 32-bit value with alpha in the top byte, then red, green
    // and blue.
    header.bV5Height = -int(image->height); // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return nullptr;
    std::memcpy(bits, image->pixels, size_t(image->width) * image->height * 4);
    HBITMAP mask = CreateBitmap(image->width, image->height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = cursor ? FALSE : TRUE;
    info.xHotspot = DWORD(std::max<int>(0, image->hotX));
    info.yHotspot = DWORD(std::max<int>(0, image->hotY));
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copies of both bitmaps, so these are deleted whether or not
    // it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    if (icon) made[id] = icon;
    return icon;
}

} // namespace win32

using namespace win32;

// ---------------------------------------------------------------------------------------------
// Start and end

void SetLockHooks(const LockHooks& hooks) {
    lockHooks = hooks;
}

bool Initialize(int, char**) {
    if (initialized) return hasDisplay;
    // Set before the steps that can fail, so a failed start is not tried again.
    initialized = true;
    instance = GetModuleHandleW(nullptr);
    uiThread = GetCurrentThreadId();
    WNDCLASSW layer{};
    layer.lpfnWndProc = LayerProc;
    layer.hInstance = instance;
    layer.lpszClassName = kLayerClass;
    if (!RegisterClassW(&layer)) return false;
    // Created under HWND_MESSAGE, so it is never shown and gets no broadcasts. It must exist
    // before hasDisplay turns true, since dialog requests check that flag and their results are
    // posted to this window.
    layerWindow = CreateWindowExW(0, kLayerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (!layerWindow) return false;
    hasDisplay = true;
    InstallClipboard();
    return true;
}

bool HasDisplay() {
    return hasDisplay;
}

void Shutdown() {
    if (layerWindow) ::DestroyWindow(layerWindow);
    layerWindow = nullptr;
    hasDisplay = false;
}

const char* PlatformName() {
    return hasDisplay ? "windows" : "";
}

uint32_t TickCount() {
    return GetTickCount();
}

// ---------------------------------------------------------------------------------------------
// Messages

bool PostMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (window == Window::None) return false;
    return PostMessageW(H(window), message, wParam, lParam) != 0;
}

LResult SendMessage(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (window == Window::None || !::IsWindow(H(window))) return 0;
    return SendMessageW(H(window), message, wParam, lParam);
}

bool GetMessage(Message* message) {
    if (!hasDisplay || !message) return false;
    for (;;) {
        MSG msg;
        BOOL got;
        // Looks without waiting first, so the blocking guard is built only when the queue is empty
        // and the thread is really about to sleep.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            got = msg.message == WM_QUIT ? 0 : 1;
        } else {
            BlockingGuard blocking;
            got = GetMessageW(&msg, nullptr, 0, 0);
        }
        // Both WM_QUIT (0) and an error (-1) end the caller's loop.
        if (got <= 0) return false;
        // A character that makes no message sends the loop round for the next one, so the caller
        // never gets a half-converted message.
        if (ToEditor(msg, message)) return true;
    }
}

bool PeekMessage(Message* message, Window window, uint32_t first, uint32_t last, bool remove) {
    if (!hasDisplay) return false;
    for (;;) {
        MSG msg;
        if (!PeekMessageW(&msg, H(window), first, last, remove ? PM_REMOVE : PM_NOREMOVE))
            return false;
        // Converted into a local first: the caller may pass null just to ask whether something is
        // there, and a dropped character must not overwrite the caller's message.
        Message converted;
        if (ToEditor(msg, &converted)) {
            if (message) *message = converted;
            return true;
        }
        // A character that makes no message goes; the next one is looked at.
        if (!remove) PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
    }
}

bool WaitMessage(uint32_t waitMs) {
    if (!hasDisplay) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return true;
    {
        // MWMO_INPUTAVAILABLE makes the wait return for input that an earlier peek saw but left in
        // the queue; without it the thread could sleep on with a message waiting.
        BlockingGuard blocking;
        MsgWaitForMultipleObjectsEx(0, nullptr, waitMs == kWaitForever ? INFINITE : waitMs,
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    // The wait also ends at the timeout, or for messages sent from another thread, which this peek
    // delivers without returning them. Hence the second look: true means that a message is really
    // there.
    return PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

bool TranslateMessage(const Message& message) {
    MSG msg = ToNative(message);
    return ::TranslateMessage(&msg) != 0;
}

LResult DispatchMessage(const Message& message) {
    MSG msg = ToNative(message);
    return DispatchMessageW(&msg);
}

uint32_t GetMessageTime() {
    return uint32_t(::GetMessageTime());
}

Point GetMessagePoint() {
    DWORD p = GetMessagePos();
    // The halves are signed: on a monitor left of the primary one x may be 0xFFF6, which must read
    // as -10 and not 65526.
    return Point{int16_t(LOWORD(p)), int16_t(HIWORD(p))};
}

// ---------------------------------------------------------------------------------------------
// Window classes and windows

bool RegisterWindowClass(const WindowClass& windowClass) {
    if (!windowClass.name || !*windowClass.name || !windowClass.procedure) return false;
    std::wstring name = Lowered(Wide(windowClass.name));
    // A second registration under the same name, in whatever case, is refused and the first
    // procedure stays in place.
    if (classes.count(name)) return false;
    WNDCLASSW cls{};
    cls.style = (windowClass.style & kClassDoubleClicks) ? CS_DBLCLKS : 0;
    // Every class gets the same system procedure. The editor's own is stored in the map once the
    // system has accepted the class, and CreateWindow copies it into the window's record.
    cls.lpfnWndProc = EditorProc;
    cls.hInstance = instance;
    cls.hCursor = windowClass.cursor == kArrowCursor ? LoadCursorW(nullptr, IDC_ARROW)
                                                     : IconResource(windowClass.cursor, true);
    cls.hIcon = windowClass.icon ? IconResource(windowClass.icon, false) : nullptr;
    cls.lpszClassName = name.c_str();
    if (!RegisterClassW(&cls)) return false;
    classes[name] = windowClass.procedure;
    return true;
}

Window CreateWindow(const WindowDescription& desc) {
    if (!hasDisplay || !desc.className) return Window::None;
    std::wstring name = Lowered(Wide(desc.className));
    auto cls = classes.find(name);
    if (cls == classes.end()) return Window::None;
    auto* record = new (std::nothrow) WindowRecord;
    if (!record) return Window::None;
    record->procedure = cls->second;
    // May live on the stack: WM_NCCREATE and WM_CREATE, which read it, are sent before
    // CreateWindowExW returns.
    CreateContext context{record, desc.createParam, false};
    bool messageOnly = (desc.style & kStyleMessageOnly) != 0;
    // kStyleMessageOnly is the interface's own bit and is taken out, so that the system does not
    // read it as one of its styles.
    DWORD style = messageOnly ? 0 : DWORD(desc.style & ~kStyleMessageOnly);
    HWND parent = messageOnly ? HWND_MESSAGE : H(desc.parent);
    HWND h =
        CreateWindowExW(desc.exStyle, name.c_str(), Wide(desc.title).c_str(), style, desc.x, desc.y,
                        desc.width, desc.height, parent, HM(desc.menuBar), instance, &context);
    // A window whose creation failed after it took the record was given WM_NCDESTROY, which
    // freed it; one that never got that far leaves the record here.
    if (!h) {
        if (!context.attached) delete record;
        return Window::None;
    }
    return W(h);
}

bool DestroyWindow(Window window) {
    if (window == Window::None || !::IsWindow(H(window))) return false;
    return ::DestroyWindow(H(window)) != 0;
}

bool IsWindow(Window window) {
    if (window == Window::None || !::IsWindow(H(window))) return false;
    WindowRecord* record = RecordOf(H(window));
    // Answers false as soon as the procedure is done with WM_DESTROY, although the handle lives on
    // until WM_NCDESTROY. Windows without a record get the system's answer.
    return !record || !record->destroyed;
}

LResult DefaultWindowProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    // EditorProc has replaced lParam with the createParam, so the system must not read it as a
    // CREATESTRUCT. Zero lets the creation go on.
    if (message == WM_CREATE) return 0;
    return DefWindowProcW(H(window), message, wParam, lParam);
}

void SetWindowData(Window window, void* data) {
    // The editor's windows keep the pointer in their record; other windows, such as dialogs, keep
    // it as a window property. GetWindowData makes the same choice.
    if (WindowRecord* record = RecordOf(H(window)))
        record->data = data;
    else if (::IsWindow(H(window)))
        SetPropW(H(window), kDataProperty, data);
}

void* GetWindowData(Window window) {
    if (WindowRecord* record = RecordOf(H(window))) return record->data;
    return window == Window::None ? nullptr : GetPropW(H(window), kDataProperty);
}

bool ShowWindow(Window window, int32_t command) {
    if (window == Window::None) return false;
    // The kShow... numbers are the system's SW_... numbers.
    return ::ShowWindow(H(window), command) != 0;
}

bool IsWindowVisible(Window window) {
    return window != Window::None && ::IsWindowVisible(H(window));
}

bool IsIconic(Window window) {
    return window != Window::None && ::IsIconic(H(window));
}

bool IsZoomed(Window window) {
    return window != Window::None && ::IsZoomed(H(window));
}

void UpdateWindow(Window window) {
    if (window != Window::None) ::UpdateWindow(H(window));
}

bool SetForegroundWindow(Window window) {
    return window != Window::None && ::SetForegroundWindow(H(window));
}

Window SetFocus(Window window) {
    return W(::SetFocus(H(window)));
}

Window GetFocus() {
    return W(::GetFocus());
}

bool MoveWindow(Window window, int32_t x, int32_t y, int32_t width, int32_t height) {
    return window != Window::None && ::MoveWindow(H(window), x, y, width, height, TRUE);
}

Rect GetWindowRect(Window window) {
    RECT r{};
    if (window == Window::None || !::GetWindowRect(H(window), &r)) return Rect{};
    // A child's rectangle is turned into its parent's client coordinates, the same ones MoveWindow
    // takes for a child. Other windows stay in screen coordinates.
    if (GetWindowLongW(H(window), GWL_STYLE) & WS_CHILD)
        MapWindowPoints(nullptr, ::GetParent(H(window)), reinterpret_cast<POINT*>(&r), 2);
    return Rect{r.left, r.top, r.right, r.bottom};
}

Rect GetClientRect(Window window) {
    RECT r{};
    if (window == Window::None || !::GetClientRect(H(window), &r)) return Rect{};
    return Rect{r.left, r.top, r.right, r.bottom};
}

Point ClientToScreen(Window window, Point point) {
    POINT p{point.x, point.y};
    ::ClientToScreen(H(window), &p);
    return Point{p.x, p.y};
}

Point ScreenToClient(Window window, Point point) {
    POINT p{point.x, point.y};
    ::ScreenToClient(H(window), &p);
    return Point{p.x, p.y};
}

Rect GetWorkArea() {
    RECT r{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) {
        // Falls back on the whole primary screen; left and top are still 0 from the initialiser.
        r.right = GetSystemMetrics(SM_CXSCREEN);
        r.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    return Rect{r.left, r.top, r.right, r.bottom};
}

Window GetParent(Window window) {
    return window == Window::None ? Window::None : W(::GetParent(H(window)));
}

bool SetWindowText(Window window, const char* text) {
    return window != Window::None && SetWindowTextW(H(window), Wide(text).c_str());
}

size_t GetWindowText(Window window, char* buffer, size_t size) {
    // Emptied first, so that the buffer holds a valid text on the early return as well.
    if (buffer && size) buffer[0] = 0;
    if (window == Window::None) return 0;
    int n = GetWindowTextLengthW(H(window));
    std::wstring text(size_t(n) + 1, L'\0');
    n = GetWindowTextW(H(window), text.data(), n + 1);
    return CopyOut(Narrow(text.c_str(), n), buffer, size);
}

namespace {
struct TitleSearch {
    std::wstring title;
    HWND found;
};
BOOL CALLBACK MatchTitle(HWND h, LPARAM lp) {
    auto* search = reinterpret_cast<TitleSearch*>(lp);
    wchar_t text[1024];
    GetWindowTextW(h, text, 1024);
    if (search->title == text) {
        search->found = h;
        // Ends the enumeration at the first window whose whole title matches, case included.
        return FALSE;
    }
    return TRUE;
}
} // namespace

Window FindWindowByTitle(const char* title) {
    TitleSearch search{Wide(title), nullptr};
    EnumThreadWindows(uiThread, MatchTitle, reinterpret_cast<LPARAM>(&search));
    return W(search.found);
}

void InvalidateRect(Window window, const Rect* rect) {
    if (window == Window::None) return;
    if (!rect) {
        ::InvalidateRect(H(window), nullptr, FALSE);
        return;
    }
    RECT r{rect->left, rect->top, rect->right, rect->bottom};
    ::InvalidateRect(H(window), &r, FALSE);
}

void ScrollWindow(Window window, int32_t dx, int32_t dy) {
    if (window == Window::None) return;
    RECT client;
    ::GetClientRect(H(window), &client);
    // A hidden window, or a move by the full width or height or more, leaves no pixels worth
    // keeping, so the whole client area is repainted. In a client area 800 wide, a dx of -800
    // already takes this path.
    if (!::IsWindowVisible(H(window)) || std::abs(dx) >= client.right ||
        std::abs(dy) >= client.bottom) {
        ::InvalidateRect(H(window), nullptr, FALSE);
        return;
    }
    // The system moves the pixels and what was invalid with them, invalidates the strip the
    // move uncovers, and hides the caret during the move.
    ScrollWindowEx(H(window), dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
}

Window SetCapture(Window window) {
    return W(::SetCapture(H(window)));
}

bool ReleaseCapture() {
    return ::ReleaseCapture() != 0;
}

Window GetCapture() {
    return W(::GetCapture());
}

void SetCursor(uint32_t cursor) {
    currentCursor = cursor;
    cursorSet = true;
    HCURSOR h =
        cursor == kArrowCursor ? LoadCursorW(nullptr, IDC_ARROW) : IconResource(cursor, true);
    ::SetCursor(h ? h : LoadCursorW(nullptr, IDC_ARROW));
}

// ---------------------------------------------------------------------------------------------
// Timers and the caret

bool SetTimer(Window window, uint32_t id, uint32_t intervalMs) {
    // With no timer procedure given, the timer arrives as WM_TIMER through the queue and so
    // reaches the window's own procedure.
    return window != Window::None && ::SetTimer(H(window), id, intervalMs, nullptr) != 0;
}

bool KillTimer(Window window, uint32_t id) {
    return window != Window::None && ::KillTimer(H(window), id) != 0;
}

bool CreateCaret(Window window, int32_t width, int32_t height) {
    return ::CreateCaret(H(window), nullptr, width, height) != 0;
}

bool DestroyCaret() {
    return ::DestroyCaret() != 0;
}

bool SetCaretPos(int32_t x, int32_t y) {
    return ::SetCaretPos(x, y) != 0;
}

bool ShowCaret(Window window) {
    return ::ShowCaret(H(window)) != 0;
}

bool HideCaret(Window window) {
    return ::HideCaret(H(window)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Scroll bars

int64_t SetScrollInfo(Window window, int32_t bar, const ScrollInfo& info, bool redraw) {
    if (window == Window::None) return 0;
    int which = bar == kBarVertical ? SB_VERT : SB_HORZ;
    Bar& b = bars[{H(window), which}];
    // Only the parts named in the mask change; the rest stays from earlier calls. The position is
    // clamped afterwards in any case, because a new range or page can put the old one out of
    // bounds.
    if (info.mask & kScrollInfoRange) {
        b.min = info.min;
        b.max = std::max(info.min, info.max);
    }
    if (info.mask & kScrollInfoPage) b.page = info.page;
    if (info.mask & kScrollInfoPos) b.pos = info.pos;
    b.pos = ClampScrollPosition(b.min, b.max, b.page, b.pos);
    uint64_t range = uint64_t(b.max - b.min);
    // The smallest shift that fits the range into the control's int. A range of 10,000,000,000
    // needs 3, giving 1,250,000,000; with 2 it would still be 2,500,000,000. Smaller ranges keep
    // shift 0 and lose nothing.
    b.shift = 0;
    while ((range >> b.shift) > 0x7FFF0000u)
        ++b.shift;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // SIF_DISABLENOSCROLL greys the bar out when everything fits instead of hiding it, so the
    // client area does not change its width or height.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = int(range >> b.shift);
    uint64_t page = b.page >> b.shift;
    // A small page must not vanish in the scaling: with shift 3 a page of 5 gives 0, which the
    // control would take as no page size at all.
    if (b.page > 0 && page == 0) page = 1;
    si.nPage = UINT(std::min<uint64_t>(page, uint64_t(si.nMax) + 1));
    si.nPos = int(uint64_t(b.pos - b.min) >> b.shift);
    ::SetScrollInfo(H(window), which, &si, redraw);
    // The clamped position, which may differ from the one asked for.
    return b.pos;
}

bool GetScrollInfo(Window window, int32_t bar, ScrollInfo* info) {
    if (window == Window::None || !info) return false;
    int which = bar == kBarVertical ? SB_VERT : SB_HORZ;
    auto found = bars.find({H(window), which});
    if (found == bars.end()) return false;
    const Bar& b = found->second;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // Only the thumb's position during a drag is asked of the control, since the rest is in the
    // Bar. It is read here as a full int, where the scroll message itself carries just 16 bits.
    si.fMask = SIF_TRACKPOS;
    ::GetScrollInfo(H(window), which, &si);
    info->min = b.min;
    info->max = b.max;
    info->page = b.page;
    info->pos = b.pos;
    // Scaled back up, so a drag moves in steps of 1 << shift: with shift 3, a control value of 100
    // gives min + 800.
    info->trackPos = b.min + int64_t(uint64_t(si.nTrackPos) << b.shift);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Keys, wheel, dropped files, message boxes

int16_t GetKeyState(uint32_t virtualKey) {
    return ::GetKeyState(int(virtualKey));
}

uint32_t GetWheelScrollLines() {
    UINT lines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) return 3;
    // The "one page per notch" setting is a special number and not a line count, so it is turned
    // into the interface's own constant.
    return lines == WHEEL_PAGESCROLL ? kWheelPageScroll : lines;
}

uint32_t DropFileCount(Drop drop) {
    if (drop == Drop::None) return 0;
    return DragQueryFileW(reinterpret_cast<HDROP>(uintptr_t(drop)), 0xFFFFFFFF, nullptr, 0);
}

size_t DropFileName(Drop drop, uint32_t index, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    if (drop == Drop::None) return 0;
    HDROP h = reinterpret_cast<HDROP>(uintptr_t(drop));
    // With no buffer the call answers the length without the terminator, hence the extra character
    // in the text below.
    UINT n = DragQueryFileW(h, index, nullptr, 0);
    if (n == 0) return 0;
    std::wstring name(size_t(n) + 1, L'\0');
    DragQueryFileW(h, index, name.data(), n + 1);
    return CopyOut(Narrow(name.c_str(), int(n)), buffer, size);
}

Point DropPoint(Drop drop) {
    POINT p{};
    if (drop != Drop::None) DragQueryPoint(reinterpret_cast<HDROP>(uintptr_t(drop)), &p);
    return Point{p.x, p.y};
}

void FinishDrop(Drop drop) {
    // Frees the memory behind the drop, so names, count and point must be read before this.
    if (drop != Drop::None) DragFinish(reinterpret_cast<HDROP>(uintptr_t(drop)));
}

int32_t MessageBox(Window owner, const char* text, const char* caption, uint32_t flags) {
    if (!hasDisplay) return 0;
    // The kMb... numbers are the system's MB_... numbers; the answers its ID... numbers.
    BlockingGuard blocking;
    // The box runs a message loop of its own. The editor's windows go on getting messages through
    // EditorProc meanwhile, which takes its own guard for each call, while the blocking guard
    // lasts until the box is answered.
    return MessageBoxW(H(owner), Wide(text).c_str(), Wide(caption).c_str(),
                       flags | MB_SETFOREGROUND);
}

void SetSessionEndQuery(bool (*query)(bool interactionAllowed)) {
    sessionEndQuery = query;
}

// ---------------------------------------------------------------------------------------------
// Descriptor watches: the Windows program hands off through window messages, not sockets.

bool WatchDescriptor(int, Window, uint32_t) {
    return false;
}

void UnwatchDescriptor(int) {}

} // namespace varn::ui
