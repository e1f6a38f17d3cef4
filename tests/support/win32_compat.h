// Included ahead of every test source of the Windows build (-include): the few POSIX helpers
// the suites use to set up their fixtures (environment variables, folders, full paths, thread
// ids), spelled over the C runtime, so that the suites themselves stay as they are. Suites
// that test what only POSIX has (links, FIFOs, permissions, signals) are not built there.
#pragma once

#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <process.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// From kernel32, declared here rather than through windows.h, whose macros (CreateWindow,
// MessageBox, Yield, ...) would rename the program's own functions in the suites.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char*, const char*);

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    // An empty value would remove the variable: keep a set-but-empty one as POSIX does.
    return _putenv_s(name, value) == 0 && SetEnvironmentVariableA(name, value) ? 0 : -1;
}

inline int unsetenv(const char* name) {
    SetEnvironmentVariableA(name, nullptr);
    return _putenv_s(name, "");
}

inline int mkdir(const char* path, int) {
    return _mkdir(path);
}

inline char* realpath(const char* path, char* resolved) {
    return _fullpath(resolved, path, resolved ? 260 : 0);
}

inline int gettid() {
    return int(GetCurrentThreadId());
}

inline unsigned geteuid() {
    return 1000; // never the administrator's 0: the suites' "not as root" branches apply
}
