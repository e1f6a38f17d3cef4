// Pictures and cursors of the Qt layer: the program's image resources as registered (icons and
// cursors as ARGB pixels with hot spots), made into pixmaps and cursors, and the pointer's shape.
#include <QApplication>

#include "platform/qt/qtstate.h"
#include "platform/resources.h"

namespace varn::ui::qt {

QPixmap ImagePixmap(uint32_t id) {
    const ImageResource* r = FindImageResource(id);
    if (!r || !r->pixels || !r->width || !r->height) return QPixmap();
    QImage image(reinterpret_cast<const uchar*>(r->pixels), r->width, r->height, int(r->width) * 4,
                 QImage::Format_ARGB32);
    return QPixmap::fromImage(image.copy());
}

QCursor CursorFor(uint32_t id) {
    const ImageResource* r = id == kArrowCursor ? nullptr : FindImageResource(id);
    QPixmap p = r ? ImagePixmap(id) : QPixmap();
    if (p.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(p, r->hotX, r->hotY);
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

void SetCursor(uint32_t cursor) {
    if (!initialized) return;
    QWidget* target = nullptr;
    if (WindowRec* rec = FindWindow(GetCapture())) target = rec->client;
    if (!target) {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        WindowRec* rec = WindowOfWidget(under);
        if (rec) target = rec->client;
    }
    if (target) target->setCursor(CursorFor(cursor));
}

} // namespace varn::ui
