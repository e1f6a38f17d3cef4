// Tests of the fatal-fault handler over Win32 (startup_win32.cpp): the unhandled-exception
// filter writes the salvage files and reports the message once, only on the thread that holds
// the lock, and the process still ends with the fault's own status. (Under Wine a debugger may
// add its own report of the fault to standard error; the checks look only for the program's.)
#include "process/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/threads.h"

#include <windows.h>
#undef Yield

namespace {

void CountingSalvage() {
    const char line[] = "salvage written\n";
    DWORD n;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, sizeof line - 1, &n, nullptr);
}

// In the child, standard output goes to standard error, where the death test looks.
void PrepareChild() {
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    varn::salvageWriter = CountingSalvage;
    varn::InstallFaultHandler(varn::FatalFaultText);
}

const char* const kFaultOutput = "salvage written\nA fatal program fault has occurred\\.\r?\n"
                                 "It may be possible to salvage file data from \\*\\.chk "
                                 "files\\.\r?\n";

// The exit status of a process that the system ended for an exception.
int Status(DWORD code) {
    return int(code);
}

TEST(StartupFaultWin32DeathTest, BadAccessShowsTheMessageAndEndsWithTheFault) {
    EXPECT_EXIT(
        {
            PrepareChild();
            volatile uintptr_t address = 16;
            volatile int* bad = reinterpret_cast<volatile int*>(address); // NOLINT
            *bad = 1;
        },
        ::testing::ExitedWithCode(Status(EXCEPTION_ACCESS_VIOLATION)), kFaultOutput);
}

TEST(StartupFaultWin32DeathTest, EveryUnhandledExceptionIsHandled) {
    for (DWORD code : {DWORD(EXCEPTION_ILLEGAL_INSTRUCTION), DWORD(EXCEPTION_INT_DIVIDE_BY_ZERO),
                       DWORD(EXCEPTION_PRIV_INSTRUCTION)}) {
        EXPECT_EXIT(
            {
                PrepareChild();
                RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
            },
            ::testing::ExitedWithCode(Status(code)), kFaultOutput)
            << std::hex << code;
    }
}

TEST(StartupFaultWin32DeathTest, AbortIsHandled) {
    EXPECT_EXIT(
        {
            PrepareChild();
            std::abort();
        },
        ::testing::ExitedWithCode(3), kFaultOutput);
}

TEST(StartupFaultWin32DeathTest, SecondFaultGivesNoSecondMessage) {
    EXPECT_EXIT(
        {
            PrepareChild();
            // The salvage writer itself faults; that fault ends the process quietly.
            varn::salvageWriter = [] {
                CountingSalvage();
                RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_NONCONTINUABLE, 0, nullptr);
            };
            RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        ::testing::ExitedWithCode(Status(EXCEPTION_INT_DIVIDE_BY_ZERO)),
        ::testing::AllOf(::testing::StartsWith("salvage written\n"),
                         ::testing::Not(::testing::HasSubstr("salvage written\nsalvage")),
                         ::testing::Not(::testing::HasSubstr("fatal program fault"))));
}

TEST(StartupFaultWin32DeathTest, NoMessageOffTheLock) {
    EXPECT_EXIT(
        {
            PrepareChild();
            if (!varn::LeaveForBlocking()) ExitProcess(3);
            RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        ::testing::ExitedWithCode(Status(EXCEPTION_ACCESS_VIOLATION)),
        ::testing::AllOf(::testing::Not(::testing::HasSubstr("salvage written")),
                         ::testing::Not(::testing::HasSubstr("fatal program fault"))));
}

// Deep enough to overflow any stack; the frames cannot be folded away.
int Recurse(volatile int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    return Recurse(depth + 1) + frame[0];
}

TEST(StartupFaultWin32DeathTest, StackOverflowStillReports) {
    EXPECT_EXIT(
        {
            PrepareChild();
            Recurse(0);
        },
        ::testing::ExitedWithCode(Status(EXCEPTION_STACK_OVERFLOW)), kFaultOutput);
}

} // namespace
