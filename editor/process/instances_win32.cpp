// One master per program file over Win32: the instance mutex and the master's hand-off window,
// both named after the instance, in the session's own namespace. A later start finds the
// window (FindWindowEx among the message-only windows), sends its record as WM_COPYDATA and
// ends; the master accepts it only from a process of its own user in its own session. Owns the
// mutex and the window; called by the process entry and the master loop's hooks.
#include "process/instances.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/threads.h"
#include "process/startup.h"

#include <windows.h>
#undef Yield // winbase.h's empty macro would hide the lock's Yield

namespace varn {

namespace {

HANDLE instanceMutex = nullptr;
bool holding = false;
HWND handOffWindow = nullptr;
std::wstring className;
constexpr ULONG_PTR kCopyDataHandOff = kHandOffKind;
constexpr UINT kMsgRunHandOff = WM_APP + 2;

const char* const kHandOffFailed = "ERROR:  Unable to initialize multiple application instances";

std::wstring Wide(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
    w.resize(size_t(n - 1));
    return w;
}

// Waits for the mutex with the program-wide lock handed on, answering the messages other
// processes send meanwhile (a later start's hand-off must not wait for this wait). An abandoned
// mutex (a master that ended without letting go) counts as taken.
bool TakeMutex(DWORD timeoutMs) {
    ThreadRecord* record = LeaveForBlocking();
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool taken = false;
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            left = DWORD(deadline - now);
        }
        DWORD r = MsgWaitForMultipleObjectsEx(1, &instanceMutex, left, QS_SENDMESSAGE, 0);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) {
            taken = true;
            break;
        }
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    ReenterAfterBlocking(record);
    return taken;
}

// The user a process runs as, as a copy of its SID; empty when it cannot be read.
std::string UserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    std::string sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(user)) sid.assign(static_cast<const char*>(user), GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

// Whether the window that names itself as the sender belongs to a process of this user in
// this session.
bool IsSameUserSession(HWND sender) {
    DWORD pid = 0;
    if (!sender || !GetWindowThreadProcessId(sender, &pid) || pid == 0) return false;
    DWORD ownSession = 0, senderSession = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) ||
        !ProcessIdToSessionId(pid, &senderSession) || ownSession != senderSession)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    std::string theirs = UserOf(process);
    CloseHandle(process);
    std::string ours = UserOf(GetCurrentProcess());
    return !ours.empty() && ours == theirs;
}

// The lock for the length of a call from the window system (the loop waits without it).
class LockedCall {
  public:
    LockedCall() {
        if (CurrentThread()) return;
        record_ = UIThread();
        if (record_) ReenterAfterBlocking(record_);
    }
    ~LockedCall() {
        if (record_) LeaveForBlocking();
    }
    LockedCall(const LockedCall&) = delete;
    LockedCall& operator=(const LockedCall&) = delete;

  private:
    ThreadRecord* record_ = nullptr;
};

LRESULT CALLBACK HandOffProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COPYDATA) {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!data || data->dwData != kCopyDataHandOff || data->cbData < kHandOffHeaderSize ||
            data->cbData > kHandOffMaxRecordSize)
            return 0;
        if (!IsSameUserSession(reinterpret_cast<HWND>(wp))) return 0;
        auto* handOff = new (std::nothrow) HandOff;
        if (!handOff) return 0;
        LockedCall locked;
        // A master that has begun to end takes nothing more in.
        if (!ParseHandOffRecord(static_cast<const uint8_t*>(data->lpData), data->cbData, handOff) ||
            IsShuttingDown() || !PostMessageW(h, kMsgRunHandOff, 0, LPARAM(handOff))) {
            delete handOff;
            return 0;
        }
        // The record is taken in; the sender goes, and the command line runs after.
        return 1;
    }
    if (m == kMsgRunHandOff) {
        auto* handOff = reinterpret_cast<HandOff*>(lp);
        {
            LockedCall locked;
            if (!IsShuttingDown()) RunHandedOffCommandLine(*handOff);
        }
        delete handOff;
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

// Sends the command line to the master's window; answers whether the master took it.
bool HandOffTo(HWND master, const char* commandLine) {
    const char* line = commandLine ? commandLine : "";
    char current[kHandOffFolderLimit];
    if (!GetCurrentDir(current, sizeof current)) current[0] = '\0';
    // A folder that cannot go along goes as empty: the master then refuses relative names
    // instead of finding them in another folder.
    if (!HandOffRecordSize(current, line)) current[0] = '\0';
    std::vector<uint8_t> record;
    try {
        record.resize(HandOffRecordSize(current, line));
    } catch (...) {
        return false;
    }
    if (record.empty() || !BuildHandOffRecord(current, line, record.data(), record.size()))
        return false;
    // The master names itself by this window when it checks who sends.
    HWND self = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!self) return false;
    // The master may bring the window it opens to the front.
    DWORD masterPid = 0;
    if (GetWindowThreadProcessId(master, &masterPid)) AllowSetForegroundWindow(masterPid);
    COPYDATASTRUCT data{kCopyDataHandOff, DWORD(record.size()), record.data()};
    DWORD_PTR answer = 0;
    ThreadRecord* blocking = LeaveForBlocking();
    LRESULT sent = SendMessageTimeoutW(master, WM_COPYDATA, WPARAM(self), LPARAM(&data),
                                       SMTO_ABORTIFHUNG, kAnswerWaitMs, &answer);
    ReenterAfterBlocking(blocking);
    DestroyWindow(self);
    return sent != 0 && answer == 1;
}

bool MakeHandOffWindow() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = HandOffProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = className.c_str();
    if (!RegisterClassW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    handOffWindow = CreateWindowExW(0, className.c_str(), className.c_str(), 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    return handOffWindow != nullptr;
}

} // namespace

InstanceStart BeginInstance(const char* handOffLine) {
    char name[kInstanceNameSize];
    MakeInstanceName(modulePath, name, sizeof name);
    className = Wide(name);
    if (className.empty()) return InstanceStart::Master;
    // Local\: the mutex is the session's own, as the hand-off is.
    instanceMutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + className).c_str());
    if (!instanceMutex) return InstanceStart::Master;
    if (!TakeMutex(kLockWaitMs)) {
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
        ShowMessage(kHandOffFailed, modulePath, MessageIcon::Stop);
        return InstanceStart::HandOffFailed;
    }
    holding = true;
    // The master's window exists exactly while it takes hand-offs (it goes before the mutex
    // when the master ends), so a start that holds the mutex and finds it has a master.
    HWND master = FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), nullptr);
    if (master) {
        bool accepted = HandOffTo(master, handOffLine);
        EndInstance();
        if (accepted) return InstanceStart::HandedOff;
        ShowMessage(kHandOffFailed, modulePath, MessageIcon::Stop);
        return InstanceStart::HandOffFailed;
    }
    // Without its window the process still runs, as a master of its own.
    MakeHandOffWindow();
    return InstanceStart::Master;
}

int ListenerDescriptor() {
    return -1; // the hand-off comes as window messages, served by the loop itself
}

void ReleaseInstanceLock() {
    if (instanceMutex && holding && ReleaseMutex(instanceMutex)) holding = false;
}

void RetakeInstanceLock() {
    if (instanceMutex && !holding) holding = TakeMutex(INFINITE);
}

// Each hand-off is served as its window message arrives: there are no connections to serve.
uint32_t ServeHandOffs(uint32_t) {
    return 0;
}

uint32_t ServeHandOffConnection(int) {
    return 0;
}

size_t OpenHandOffConnections() {
    return 0;
}

void SetHandOffWatch(const HandOffWatch&) {}

void EndInstance() {
    // The window goes while the mutex is still held: the next start finds this master or none.
    RetakeInstanceLock();
    if (handOffWindow) DestroyWindow(handOffWindow);
    handOffWindow = nullptr;
    ReleaseInstanceLock();
    if (instanceMutex) CloseHandle(instanceMutex);
    instanceMutex = nullptr;
    holding = false;
}

} // namespace varn
