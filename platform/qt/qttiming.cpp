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

#include <new>

#include "base/timinglog.h"

namespace {

// Each record goes to the log as one line (TimingWrite), so that a reader never sees half a
// record even while the program runs.
class TimingFilter final : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!object->isWidgetType()) return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // A key goes to the focus widget first and then, when ignored, up through its
            // parents: log it at the first.
            if (object != QApplication::focusWidget()) return false;
            auto* key = static_cast<QKeyEvent*>(event);
            varn::TimingWrite(
                "%s %llu %d %d\n", event->type() == QEvent::KeyPress ? "key" : "keyup",
                (unsigned long long)varn::TimingNow(), key->key(), key->isAutoRepeat() ? 1 : 0);
            return false;
        }
        case QEvent::Paint: {
            if (painting_) return false;
            // The paint runs here, inside the filter, so that its end can be logged.
            painting_ = true;
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            const uint64_t start = varn::TimingNow();
            object->event(event);
            const uint64_t end = varn::TimingNow();
            painting_ = false;
            auto* widget = static_cast<QWidget*>(object);
            // The class tells the text area from the scroll bars (a Qt class name).
            varn::TimingWrite("paint %llu %llu %d %d %d %d %d %s\n", (unsigned long long)end,
                              (unsigned long long)(end - start), r.x(), r.y(), r.width(),
                              r.height(), widget->isWindow() ? 1 : 0,
                              widget->metaObject()->className());
            return true;
        }
        case QEvent::WindowTitleChange: {
            auto* widget = static_cast<QWidget*>(object);
            if (!widget->isWindow()) return false;
            const QByteArray title = widget->windowTitle().toUtf8();
            varn::TimingWrite("title %llu %s\n", (unsigned long long)varn::TimingNow(),
                              title.constData());
            return false;
        }
        default:
            return false;
        }
    }

  private:
    bool painting_ = false;
};

void InstallTimingLog() {
    // The log may already be open: the start-up marks its first steps before Qt starts.
    if (varn::TimingLogFile() < 0) return;
    auto* filter = new (std::nothrow) TimingFilter;
    if (!filter) return;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    varn::TimingWrite("start %llu\n", (unsigned long long)varn::TimingNow());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTimingLog)
