// The descriptor watch of the Qt layer: a socket notifier per descriptor that posts the watch's
// message when it turns readable, and pauses until the message has been dispatched.
#include <QSocketNotifier>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

// The notifier is created without a Qt parent, so the record owns it: ShutdownWatches and
// UnwatchDescriptor have to delete it before dropping the record.
struct WatchRec {
    QSocketNotifier* notifier = nullptr;
    Window window = Window::None;
    uint32_t message = 0;
};
std::map<int, WatchRec> watches;

} // namespace

void ShutdownWatches() {
    for (auto& [fd, watch] : watches)
        delete watch.notifier;
    watches.clear();
}

// The descriptor travels in wParam, so window, message number and wParam together pick out the
// watch that posted this message; a message that matches none changes nothing.
void RearmWatch(const Message& message) {
    for (auto& [fd, watch] : watches)
        if (watch.window == message.window && watch.message == message.message &&
            int(message.wParam) == fd && watch.notifier)
            watch.notifier->setEnabled(true);
}

// Switches the notifiers off but keeps their records, which stay until UnwatchDescriptor or
// ShutdownWatches removes them.
void PauseWatches(Window window) {
    for (auto& [fd, watch] : watches)
        if (watch.window == window && watch.notifier) watch.notifier->setEnabled(false);
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

bool WatchDescriptor(int fd, Window window, uint32_t message) {
    if (!initialized || fd < 0 || !FindWindow(window)) return false;
    // Drops an earlier watch of the same descriptor first, since the assignment below would
    // overwrite its notifier pointer without deleting it.
    UnwatchDescriptor(fd);
    auto* notifier = new (std::nothrow) QSocketNotifier(fd, QSocketNotifier::Read);
    if (!notifier) return false;
    watches[fd] = WatchRec{notifier, window, message};
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd]() {
        auto it = watches.find(fd);
        if (it == watches.end()) return;
        // A descriptor stays readable until it is read, so an enabled notifier would fire again
        // and again and flood the queue; it stays off until RearmWatch sees this message.
        it->second.notifier->setEnabled(false);
        Message m;
        m.window = it->second.window;
        m.message = it->second.message;
        m.wParam = WParam(fd);
        m.time = TickCount();
        Enqueue(m);
    });
    return true;
}

void UnwatchDescriptor(int fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    delete it->second.notifier;
    watches.erase(it);
}

} // namespace varn::ui
