#pragma once
// A second index of the live objects beside the instance-id map: the same ids
// and objects, kept exact by the object registry, for look-ups only. The map's
// bucket order is what listing callers see, and its hash fixes that order;
// this index is free to be fast. Open addressing with linear probing over a
// power-of-two slot array at most half full, a multiplicative hash, id 0 as
// the empty slot; erasing shifts the following entries back, so there are no
// deleted slots and a miss stops at the first empty one.
//
// Threads: as the map. The registry changes it under its lock; find runs
// without one where no other thread can change it.

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

class InstanceIdIndex {
public:
    struct Slot {
        InstanceId id;
        ReflectedObject* object;
    };

    constexpr InstanceIdIndex() = default;
    InstanceIdIndex(const InstanceIdIndex&) = delete;
    InstanceIdIndex& operator=(const InstanceIdIndex&) = delete;

    // The object under `id`, or null. Id 0 is never held.
    // The first two slots of the run are judged together, so that a miss,
    // whose run length varies, seldom costs a mispredicted branch.
    ReflectedObject* find(InstanceId id) const {
        const uint32_t at = slotOf(id);
        const Slot& first = slots_[at];
        if (first.id == id) return first.object;
        const Slot& second = slots_[(at + 1) & mask_];
        ReflectedObject* found = second.id == id ? second.object : nullptr;
        if ((first.id == 0) | (second.id == 0) | (second.id == id)) return first.id == 0 ? nullptr : found;
        return findFrom((at + 2) & mask_, id);
    }

    // Adds or replaces the entry of an id; id 0 is ignored.
    void insert(InstanceId id, ReflectedObject* object);
    // Removes the entry of `id` when there is one.
    void erase(InstanceId id);
    // Empties the index and gives its slots back.
    void clear();

    uint32_t size() const { return size_; }
    uint32_t slotCount() const { return mask_ + 1; }

private:
    uint32_t slotOf(InstanceId id) const {
        return static_cast<uint32_t>((uint64_t(static_cast<uint32_t>(id)) * 0x9e3779b97f4a7c15ull) >> shift_) & mask_;
    }
    void grow();
    ReflectedObject* findFrom(uint32_t at, InstanceId id) const;

    // Before the first insert: one empty slot that no one writes.
    static const Slot kNoSlots[1];

    Slot* slots_ = const_cast<Slot*>(kNoSlots);
    uint32_t mask_ = 0;
    uint32_t shift_ = 63;
    uint32_t size_ = 0;
};

// The registry's index; empty before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdIndex gInstanceIdIndex;

}  // namespace engine
