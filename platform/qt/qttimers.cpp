// Timers of the Qt layer: a QTimer per window and id that queues kMsgTimer, at most one of each
// waiting in the queue at a time (qtapp.cpp clears the mark when it takes the message).
#include "platform/qt/qtstate.h"

namespace varn::ui {

using namespace qt;

bool SetTimer(Window window, uint32_t id, uint32_t intervalMs) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return false;
    TimerRec& t = rec->timers[id];
    if (!t.timer) {
        t.timer = new QTimer();
        QObject::connect(t.timer, &QTimer::timeout, t.timer, [window, id]() {
            WindowRec* r = FindWindow(window);
            if (!r) return;
            auto it = r->timers.find(id);
            if (it == r->timers.end() || it->second.queued) return;
            it->second.queued = true;
            Message m;
            m.window = window;
            m.message = kMsgTimer;
            m.wParam = id;
            m.time = TickCount();
            Enqueue(m);
        });
    }
    t.timer->start(int(std::min<uint32_t>(std::max<uint32_t>(intervalMs, 1), 0x7FFFFFFF)));
    return true;
}

bool KillTimer(Window window, uint32_t id) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return false;
    auto it = rec->timers.find(id);
    if (it == rec->timers.end()) return false;
    delete it->second.timer;
    rec->timers.erase(it);
    return true;
}

} // namespace varn::ui
