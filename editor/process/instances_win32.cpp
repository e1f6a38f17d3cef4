// One master per program file over Win32: the instance mutex, named after the instance in the
// session's own namespace. Owns the mutex handle; called by the process entry and the master
// loop's hooks. A later start does not yet hand its command line over here: it runs as a
// master of its own and says so (the hand-off through the master window is not built yet).
#include "process/instances.h"

#include <cstdio>
#include <cstring>

#include "base/threads.h"
#include "process/startup.h"

#include <windows.h>
#undef Yield // winbase.h's empty macro would hide the lock's Yield

namespace varn {

namespace {

HANDLE instanceMutex = nullptr;
bool holding = false;

// Waits for the mutex with the program-wide lock handed on; an abandoned mutex (a master that
// ended without letting go) counts as taken.
bool TakeMutex(DWORD timeoutMs) {
    ThreadRecord* record = LeaveForBlocking();
    DWORD r = WaitForSingleObject(instanceMutex, timeoutMs);
    ReenterAfterBlocking(record);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

} // namespace

InstanceStart BeginInstance(const char*) {
    char name[kInstanceNameSize];
    MakeInstanceName(modulePath, name, sizeof name);
    wchar_t wide[kInstanceNameSize + 16] = L"Local\\";
    size_t at = std::wcslen(wide);
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide + at, int(kInstanceNameSize)))
        return InstanceStart::Master;
    instanceMutex = CreateMutexW(nullptr, FALSE, wide);
    if (!instanceMutex) return InstanceStart::Master;
    holding = TakeMutex(kLockWaitMs);
    return InstanceStart::Master;
}

int ListenerDescriptor() {
    return -1;
}

void ReleaseInstanceLock() {
    if (instanceMutex && holding && ReleaseMutex(instanceMutex)) holding = false;
}

void RetakeInstanceLock() {
    if (instanceMutex && !holding) holding = TakeMutex(INFINITE);
}

uint32_t ServeHandOffs() {
    return 0;
}

void EndInstance() {
    ReleaseInstanceLock();
    if (instanceMutex) CloseHandle(instanceMutex);
    instanceMutex = nullptr;
}

} // namespace varn
