// The thread library's POSIX part: kernel thread ids, the alternate signal stack of each
// locked thread and the processors of the affinity mask. Called by threads.cpp and fileload.
#include "base/threads_platform.h"

#include <new>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varn {

namespace {
constexpr size_t kFaultStackSize = size_t{128} * 1024;
} // namespace

uint32_t KernelThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

FaultStack::FaultStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    memory_ = new (std::nothrow) char[kFaultStackSize];
    if (!memory_) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = kFaultStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        delete[] memory_;
        memory_ = nullptr;
    }
}

FaultStack::~FaultStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    delete[] memory_;
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

} // namespace varn
