// What the files of the Win32 window layer share: the lock hooks and their guards, the text
// conversions at the system's boundary, the per-window records of the editor's classes and the
// handle conversions. Only platform/win32/ includes it.
#pragma once

#include <string>

#include "platform/ui.h"

#include <windows.h>
#undef CreateWindow
#undef CreateDialog
#undef CreateFont
#undef DrawIcon
#undef MessageBox
#undef PostMessage
#undef SendMessage
#undef GetMessage
#undef PeekMessage
#undef DispatchMessage
#undef RegisterWindowClass
#undef SetWindowText
#undef GetWindowText
#undef AppendMenu
#undef InsertMenu
#undef TextOut
#undef GetDlgItemText
#undef SetDlgItemText
#undef IsDialogMessage
#undef Yield

namespace varn::ui::win32 {

extern LockHooks lockHooks;

// Held around a call into the editor: takes the lock when the thread does not hold it.
class CallbackGuard {
  public:
    CallbackGuard() : token_(lockHooks.enterCallback ? lockHooks.enterCallback() : nullptr) {}
    ~CallbackGuard() {
        if (lockHooks.leaveCallback) lockHooks.leaveCallback(token_);
    }
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;

  private:
    void* token_;
};

// Held around a wait: gives the lock up, takes it back afterwards.
class BlockingGuard {
  public:
    BlockingGuard() : token_(lockHooks.giveUp ? lockHooks.giveUp() : nullptr) {}
    ~BlockingGuard() {
        if (lockHooks.takeBack) lockHooks.takeBack(token_);
    }
    BlockingGuard(const BlockingGuard&) = delete;
    BlockingGuard& operator=(const BlockingGuard&) = delete;

  private:
    void* token_;
};

// UTF-8 to UTF-16; text that is not UTF-8 is taken byte by byte as ISO-8859-1.
std::wstring Wide(const char* text);
std::wstring Wide(const char* text, size_t length);
// UTF-16 to UTF-8.
std::string Narrow(const wchar_t* text, int length = -1);
// Copies text into a bounded buffer (at most size - 1 bytes, cut at a character boundary,
// terminated); answers the length of the whole text.
size_t CopyOut(const std::string& text, char* buffer, size_t size);

inline HWND H(Window w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}
inline Window W(HWND h) {
    return Window(reinterpret_cast<uintptr_t>(h));
}
inline HMENU HM(Menu m) {
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(m));
}
inline Menu M(HMENU h) {
    return Menu(reinterpret_cast<uintptr_t>(h));
}

// The window of one of the editor's classes: its procedure and the code page of its typed
// characters. Kept as a window property, so dialogs and controls have none.
struct WindowRecord {
    WindowProc procedure = nullptr;
    void* data = nullptr;
    CodePage codePage = CodePage::Latin1;
    bool unicodeChars = false; // typed characters as code points (SetWindowUnicodeChars)
    char16_t pendingHigh = 0;  // the first half of a surrogate pair typed, until its second
    bool destroyed = false;
};
WindowRecord* RecordOf(HWND window);
// The system's message for one of the layer's: the AltGr flag off the key messages, and a
// character for a dialog's own controls as the system made it.
MSG ToNative(const Message& message);

// The layer's hidden window on the user-interface thread that receives the system dialogs'
// results.
HWND LayerWindow();
constexpr UINT kMsgSystemDialogDone = WM_APP + 1;
// Handles kMsgSystemDialogDone (win32dialog.cpp).
void DeliverSystemDialogResult(WPARAM wParam, LPARAM lParam);

// The dialog procedures of templates (win32dialog.cpp), for dialog messages.
bool IsTemplateDialog(HWND window);

// Cursors and icons made from the program's image resources (win32core.cpp).
HICON IconResource(uint32_t id, bool cursor);

// The clipboard (win32clipboard.cpp): installed by Initialize.
void InstallClipboard();

} // namespace varn::ui::win32
