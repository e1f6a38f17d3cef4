// The fault message's process over POSIX: only async-signal-safe calls, as it runs inside the
// signal handler. Called by the start-up's message box hook (uistartup.cpp).
#include "ui/uistartup.h"

#include <cstring>
#include <unistd.h>

#include "process/startup.h"

namespace varn {

void ShowFaultFromHandler(const char* text) {
    static const char kNewLine = '\n';
    if (write(2, text, std::strlen(text)) < 0 || write(2, &kNewLine, 1) < 0) {
        // Nothing more can be done about a closed standard error.
    }
    if (!modulePath[0]) return;
    pid_t pid = fork();
    if (pid == 0) {
        char* args[] = {modulePath, const_cast<char*>(kFaultMessageArgument),
                        const_cast<char*>(text), nullptr};
        execv(modulePath, args);
        _exit(1);
    }
}

} // namespace varn
