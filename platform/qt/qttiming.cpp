// The timing log for the window benchmark: with VARN_TIMING=path set, every key event, the end
// of every paint of a window and every title change are written to that file with the time of
// the system's monotonic clock. Owns an event filter on the application that writes to the
// timing log (timinglog.h); installed when the application object is made, so no other module
// calls it.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QWidget>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "timinglog.h"

namespace {

uint64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// One line per write, so that a reader never sees half a record even while the program runs.
class TimingFilter final : public QObject {
  public:
    explicit TimingFilter(int fd) : fd_(fd) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        if (!object->isWidgetType()) return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // A key goes to the focus widget first and then, when ignored, up through its
            // parents: log it at the first.
            if (object != QApplication::focusWidget()) return false;
            auto* key = static_cast<QKeyEvent*>(event);
            Write("%s %llu %d %d\n", event->type() == QEvent::KeyPress ? "key" : "keyup",
                  (unsigned long long)NowNs(), key->key(), key->isAutoRepeat() ? 1 : 0);
            return false;
        }
        case QEvent::Paint: {
            if (painting_) return false;
            // The paint runs here, inside the filter, so that its end can be logged.
            painting_ = true;
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            const uint64_t start = NowNs();
            object->event(event);
            const uint64_t end = NowNs();
            painting_ = false;
            auto* widget = static_cast<QWidget*>(object);
            // The class tells the text area from the scroll bars (a Qt class name).
            Write("paint %llu %llu %d %d %d %d %d %s\n", (unsigned long long)end,
                  (unsigned long long)(end - start), r.x(), r.y(), r.width(), r.height(),
                  widget->isWindow() ? 1 : 0, widget->metaObject()->className());
            return true;
        }
        case QEvent::WindowTitleChange: {
            auto* widget = static_cast<QWidget*>(object);
            if (!widget->isWindow()) return false;
            const QByteArray title = widget->windowTitle().toUtf8();
            Write("title %llu %s\n", (unsigned long long)NowNs(), title.constData());
            return false;
        }
        default:
            return false;
        }
    }

  private:
    __attribute__((format(printf, 2, 3))) void Write(const char* format, ...) {
        char line[1024];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n <= 0) return;
        if (size_t(n) >= sizeof line) {
            n = int(sizeof line - 1);
            line[n - 1] = '\n';
        }
        // A short write loses at most this record; the program goes on either way.
        ssize_t put = ::write(fd_, line, size_t(n));
        (void)put;
    }

    int fd_;
    bool painting_ = false;
};

void InstallTimingLog() {
    // The log may already be open: the start-up marks its first steps before Qt starts.
    int fd = varn::TimingLogFile();
    if (fd < 0) return;
    auto* filter = new (std::nothrow) TimingFilter(fd);
    if (!filter) return;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    char line[64];
    int n = std::snprintf(line, sizeof line, "start %llu\n", (unsigned long long)NowNs());
    if (n > 0 && ::write(fd, line, size_t(n)) < 0) return;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTimingLog)
