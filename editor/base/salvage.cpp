// The salvage hook's one definition (see salvage.h).
#include "base/salvage.h"

namespace varn {

void (*salvageWriter)() = nullptr;

} // namespace varn
