// Dropped files of the Qt layer: the names and point of each drop on a client widget, kept under a
// Drop handle from its kMsgDropFiles until the procedure finishes it.
#include <cstring>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

struct DropRec {
    std::vector<std::string> names;
    Point point;
};
std::map<uintptr_t, DropRec> drops;
uintptr_t nextDrop = 1;

} // namespace

Drop AddDrop(std::vector<std::string> names, Point point) {
    uintptr_t id = nextDrop++;
    drops[id] = DropRec{std::move(names), point};
    return Drop(id);
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

uint32_t DropFileCount(Drop drop) {
    auto it = drops.find(uintptr_t(drop));
    return it == drops.end() ? 0 : uint32_t(it->second.names.size());
}

size_t DropFileName(Drop drop, uint32_t index, char* buffer, size_t size) {
    auto it = drops.find(uintptr_t(drop));
    if (buffer && size) buffer[0] = '\0';
    if (it == drops.end() || index >= it->second.names.size()) return 0;
    const std::string& name = it->second.names[index];
    if (buffer && size) {
        size_t n = std::min(size - 1, name.size());
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
    }
    return name.size();
}

Point DropPoint(Drop drop) {
    auto it = drops.find(uintptr_t(drop));
    return it == drops.end() ? Point{} : it->second.point;
}

void FinishDrop(Drop drop) {
    drops.erase(uintptr_t(drop));
}

} // namespace varn::ui
