// Whether a window-system platform can start, asked before Qt is: Qt ends the process with an
// abort when no platform plugin can connect to its display. Owns the display checks and the
// guard that turns a fatal message during the start into a fresh start without a display.
// Called by Initialize (qtapp.cpp).
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// Set in the environment of the fresh start: that process finds no display and answers as a
// program without one does (help on standard output, an error and status 1 for files).
constexpr const char* kNoPlatformMarker = "VARN_NO_PLATFORM";

// A local X server named by DISPLAY answers on its socket (abstract or in /tmp/.X11-unix); a
// remote one is left to Qt to try.
bool LocalXServerAnswers(const char* display) {
    const char* colon = std::strrchr(display, ':');
    if (!colon) return false;
    std::string host(display, size_t(colon - display));
    if (!host.empty() && host != "unix") return true;
    int number = std::atoi(colon + 1);
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int abstract = 1; abstract >= 0; --abstract) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path) {
            close(fd);
            return false;
        }
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (ok) return true;
    }
    return false;
}

bool XServerAnswers() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && LocalXServerAnswers(display);
}

// A Wayland compositor's socket: an absolute name, or one in the runtime folder.
bool WaylandAnswers() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = wayland[0] == '/' ? std::string(wayland)
                                         : std::string(runtime ? runtime : "") + "/" + wayland;
    return access(path.c_str(), F_OK) == 0;
}

// One entry of QT_QPA_PLATFORM ("xcb", "wayland", "xcb:option=value"): the two desktop
// platforms need their display; any other was chosen on purpose (offscreen in the tests) and
// is left to Qt, whose start the guard watches.
bool EntryReachable(const std::string& entry) {
    std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") return XServerAnswers();
    if (name.rfind("wayland", 0) == 0) return WaylandAnswers();
    return !name.empty();
}

int savedArgc = 0;
char** savedArgv = nullptr;
QtMessageHandler previousHandler = nullptr;

void StartAgainOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && savedArgv && savedArgc > 0) {
        // Nothing of the program has started yet (no instance lock, no file written), so the
        // fresh start loses nothing; Qt's advice to reinstall it would mislead.
        setenv(kNoPlatformMarker, "1", 1);
        execv("/proc/self/exe", savedArgv);
        // No fresh start: Qt's own end follows.
    }
    if (previousHandler) {
        previousHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

bool DisplayReachable() {
    const char* marker = std::getenv(kNoPlatformMarker);
    if (marker && *marker) return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) {
        // Qt tries the entries of a list in turn.
        std::string list(platform);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            if (EntryReachable(list.substr(start, end - start))) return true;
            start = end + 1;
        }
        return false;
    }
    return WaylandAnswers() || XServerAnswers();
}

PlatformStartGuard::PlatformStartGuard(int argc, char** argv) {
    if (argc <= 0 || !argv || !argv[0]) return;
    savedArgc = argc;
    savedArgv = argv;
    previousHandler = qInstallMessageHandler(StartAgainOnFatal);
    active_ = true;
}

void PlatformStartGuard::Release() {
    if (!active_) return;
    active_ = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    savedArgv = nullptr;
    savedArgc = 0;
}

} // namespace varn::ui::qt
