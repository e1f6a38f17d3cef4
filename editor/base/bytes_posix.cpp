// The byte search of the shared helpers over the C library's memmem (a two-way search that
// never goes quadratic). Called by the text search.
#include "base/blockstore.h"

#include <cstring>

namespace varn {

const void* FindBytes(const void* haystack, size_t haystackLength, const void* needle,
                      size_t needleLength) {
    return memmem(haystack, haystackLength, needle, needleLength);
}

} // namespace varn
