// The byte search of the shared helpers where the C library has no memmem: the standard
// library's Boyer-Moore-Horspool searcher, which skips ahead by the needle's length on most
// mismatches. Called by the text search.
#include "base/blockstore.h"

#include <algorithm>
#include <functional>

namespace varn {

const void* FindBytes(const void* haystack, size_t haystackLength, const void* needle,
                      size_t needleLength) {
    const char* first = static_cast<const char*>(haystack);
    const char* last = first + haystackLength;
    if (needleLength == 0) return haystack;
    if (needleLength > haystackLength) return nullptr;
    const char* n = static_cast<const char*>(needle);
    const char* hit =
        std::search(first, last, std::boyer_moore_horspool_searcher(n, n + needleLength));
    return hit == last ? nullptr : hit;
}

} // namespace varn
