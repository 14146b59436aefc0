#pragma once
// The ids of the non-built-in properties the programs of one pass read, sorted
// and without duplicates; the pass's own set, filled while its programs are
// built and created on the device.
//
// Threads: insertions take the writer side of the set's spin lock, readers the reader side.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine {

// Ids a program records in its pass's set: -1 and registered names (below 0x40000000 unsigned).
inline bool isPassRecordedPropertyId(PropertyNameId id) {
    return id == kNoPropertyId || static_cast<uint32_t>(id) < kPropertyIdVectorTag;
}

struct PassPropertyIdSet {
    void insert(PropertyNameId id);
    // Every id of the list, under one hold of the lock.
    void insertAll(const PropertyNameId* ids, int32_t count);
    bool contains(PropertyNameId id);

    ReaderWriterSpinLock lock;
    DynamicArray<PropertyNameId> ids = DynamicArray<PropertyNameId>(kMemShaderRuntime);

private:
    void insertLocked(PropertyNameId id);
};

}  // namespace engine
