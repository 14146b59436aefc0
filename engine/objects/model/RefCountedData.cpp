#include "objects/model/RefCountedData.h"

#include "core/memory/Memory.h"

namespace engine {

void RefCountedData::release(MemoryLabel label) {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~RefCountedData();
    memFree(this, label);
}

void RefCountedData::releaseDefault() { release(kMemRefCountedData); }

}  // namespace engine
