// The thread library's platform part: the system's own id of a thread, the stack the
// fatal-fault handler runs on, and the number of processors the process may use. Implemented
// in threads_posix.cpp and threads_win32.cpp; used by threads.cpp and the file loader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// The calling thread's id as the system knows it (what a debugger shows).
uint32_t KernelThreadId();

// Held by every locked thread for its life, so that the fatal-fault handler can still run
// after a stack overflow: on POSIX an alternate signal stack (one the thread already has, as
// the sanitizers set, is kept); on Windows the stack space kept back for the exception filter.
class FaultStack {
  public:
    FaultStack();
    ~FaultStack();
    FaultStack(const FaultStack&) = delete;
    FaultStack& operator=(const FaultStack&) = delete;

  private:
    char* memory_ = nullptr;
};

// The processors this process may run on (at least 1).
int UsableProcessors();

} // namespace varn
