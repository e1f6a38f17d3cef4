// The region stream: the region buffer in front, a block stream for what does not fit. Owns
// both. Bytes spill to the block stream once the region is full and never come back.
#include "storage/rstream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/ref.h"
#include "storage/xstream.h"

namespace varn {

RSTREAM* CreateRegionStream(uint64_t regionSize) {
    Ref<RSTREAM> s = Adopt(new (std::nothrow) RSTREAM());
    if (!s) return nullptr;
    s->regionSize = regionSize;
    s->region = new (std::nothrow) uint8_t[regionSize ? regionSize : 1];
    s->rest = CreateBlockStream();
    if (!s->region || !s->rest) return nullptr;
    return s.release();
}

RSTREAM::~RSTREAM() {
    delete[] region;
    if (rest) rest->Release();
}

void RSTREAM::Retain() {
    ++refCount;
}

void RSTREAM::Release() {
    if (--refCount == 0) delete this;
}

void RSTREAM::Clear() {
    regionLength = 0;
    rest->Clear();
}

void* RSTREAM::GetInterface(const char*) {
    return nullptr;
}

uint64_t RSTREAM::GetLength() {
    return regionLength + rest->GetLength();
}

void RSTREAM::Read(uint64_t position, void* buffer, uint64_t n) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (position < regionLength) {
        uint64_t c = std::min(n, regionLength - position);
        std::memcpy(out, region + position, c);
        out += c;
        n -= c;
        position = regionLength;
    }
    if (n > 0) rest->Read(position - regionLength, out, n);
}

bool RSTREAM::Insert(uint64_t position, const void* data, uint64_t n) {
    if (n == 0) return true;
    if (position > regionLength) return rest->Insert(position - regionLength, data, n);
    if (regionSize - regionLength >= n) {
        std::memmove(region + position + n, region + position, regionLength - position);
        std::memcpy(region + position, data, n);
        regionLength += n;
        return true;
    }
    // Too little room: the region's bytes from position on spill to the front of rest, and
    // the new bytes go in before them.
    if (position < regionLength) {
        if (!rest->Insert(0, region + position, regionLength - position)) return false;
        regionLength = position;
    }
    return rest->Insert(0, data, n);
}

bool RSTREAM::Delete(uint64_t position, uint64_t n) {
    if (n == 0) return true;
    if (position < regionLength) {
        uint64_t c = std::min(n, regionLength - position);
        std::memmove(region + position, region + position + c, regionLength - position - c);
        regionLength -= c;
        n -= c;
        if (n > 0) rest->Delete(0, n);
        return true;
    }
    rest->Delete(position - regionLength, n);
    return true;
}

} // namespace varn
