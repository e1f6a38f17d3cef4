// Pictures and cursors of the Qt layer: the program's image resources as registered (icons and
// cursors as ARGB pixels with hot spots), made into pixmaps and cursors, and the pointer's shape.
#include <QApplication>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

const ImageResource* images = nullptr;
size_t imageCount = 0;

} // namespace

QPixmap ImagePixmap(uint32_t id) {
    for (size_t i = 0; i < imageCount; ++i) {
        const ImageResource& r = images[i];
        if (r.id != id || !r.pixels || !r.width || !r.height) continue;
        QImage image(reinterpret_cast<const uchar*>(r.pixels), r.width, r.height, int(r.width) * 4,
                     QImage::Format_ARGB32);
        return QPixmap::fromImage(image.copy());
    }
    return QPixmap();
}

QCursor CursorFor(uint32_t id) {
    if (id == kArrowCursor) return QCursor(Qt::ArrowCursor);
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].id != id) continue;
        QPixmap p = ImagePixmap(id);
        if (!p.isNull()) return QCursor(p, images[i].hotX, images[i].hotY);
    }
    return QCursor(Qt::ArrowCursor);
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

bool GetCursorSize(uint32_t cursor, Point* hotSpot, Point* size) {
    for (size_t i = 0; i < imageCount; ++i) {
        if (images[i].id != cursor) continue;
        if (hotSpot) *hotSpot = Point{images[i].hotX, images[i].hotY};
        if (size) *size = Point{images[i].width, images[i].height};
        return true;
    }
    return false;
}

void RegisterImageResources(const ImageResource* list, size_t count) {
    images = list;
    imageCount = list ? count : 0;
}

} // namespace varn::ui
