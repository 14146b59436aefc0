/*
 * Keeps a sorted, duplicate-free id array under a reader/writer lock, so membership is a binary
 * search.
 */
#include "gfx/device/shaders/PassPropertyIdSet.h"

#include <algorithm>

namespace engine {

// The caller holds the writer side. Inserting at the lower bound keeps the order that contains
// relies on; an id already present changes nothing.
void PassPropertyIdSet::insertLocked(PropertyNameId id) {
    PropertyNameId* at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at != ids.end() && *at == id) return;
    ids.insert(at, id);
}

void PassPropertyIdSet::insert(PropertyNameId id) {
    lock.lockWrite();
    insertLocked(id);
    lock.unlockWrite();
}

void PassPropertyIdSet::insertAll(const PropertyNameId* list, int32_t count) {
    lock.lockWrite();
    for (int32_t i = 0; i < count; ++i) insertLocked(list[i]);
    lock.unlockWrite();
}

bool PassPropertyIdSet::contains(PropertyNameId id) {
    lock.lockRead();
    const bool found = std::binary_search(ids.begin(), ids.end(), id);
    lock.unlockRead();
    return found;
}

}  // namespace engine
