// The fault message's process over Win32: the unhandled-exception filter runs on the faulting
// thread, where the window system may be in any state, so a fresh process of the program shows
// the message. Called by the start-up's message box hook (uistartup.cpp).
#include "ui/uistartup.h"

#include <cstring>
#include <string>

#include "process/startup.h"

#include <windows.h>
#undef Yield

namespace varn {

namespace {

std::wstring Wide(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
    w.resize(size_t(n - 1));
    return w;
}

// One argument of a command line as the C runtime splits it: quoted, with the backslashes
// before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

void ShowFaultFromHandler(const char* text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) {
        DWORD n;
        WriteFile(err, text, DWORD(std::strlen(text)), &n, nullptr);
        WriteFile(err, "\r\n", 2, &n, nullptr);
    }
    if (!modulePath[0]) return;
    std::wstring program = Wide(modulePath);
    std::wstring line =
        Quoted(program) + L" " + Quoted(Wide(kFaultMessageArgument)) + L" " + Quoted(Wide(text));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

} // namespace varn
