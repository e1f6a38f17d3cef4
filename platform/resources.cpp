// The registry of the program's image resources and dialog templates (resources.h), shared by
// the window-system layers.
#include "platform/resources.h"

namespace varn::ui {

namespace {

// Both tables borrow the caller's array instead of copying it; until something is registered the
// counts are 0 and lookups find nothing.
const ImageResource* images = nullptr;
size_t imageCount = 0;
const DialogTemplate* templates = nullptr;
size_t templateCount = 0;

} // namespace

void RegisterImageResources(const ImageResource* list, size_t count) {
    images = list;
    // A null list forces the count to 0, so the lookup loop never indexes a null pointer.
    imageCount = list ? count : 0;
}

// Scans in array order, so the first of two equal ids wins.
const ImageResource* FindImageResource(uint32_t id) {
    for (size_t i = 0; i < imageCount; ++i)
        if (images[i].id == id) return &images[i];
    return nullptr;
}

// Either output may be null; an unknown id leaves both untouched.
bool GetCursorSize(uint32_t cursor, Point* hotSpot, Point* size) {
    const ImageResource* image = FindImageResource(cursor);
    if (!image) return false;
    if (hotSpot) *hotSpot = Point{image->hotX, image->hotY};
    if (size) *size = Point{image->width, image->height};
    return true;
}

// A later call replaces the earlier list, not extends it.
void RegisterDialogTemplates(const DialogTemplate* list, size_t count) {
    templates = list;
    templateCount = list ? count : 0;
}

const DialogTemplate* FindDialogTemplate(uint32_t id) {
    for (size_t i = 0; i < templateCount; ++i)
        if (templates[i].id == id) return &templates[i];
    return nullptr;
}

} // namespace varn::ui
