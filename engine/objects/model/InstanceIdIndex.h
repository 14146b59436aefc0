#pragma once
// A second index of the live objects beside the instance-id map: the same ids
// and objects, kept exact by the object registry, for look-ups only. The map's
// bucket order is what listing callers see, and its hash fixes that order;
// this index is free to be fast. Open addressing with linear probing over a
// power-of-two slot array at most half full, id 0 as the empty slot. An id's
// home slot is the id itself within a window of as many ids as there are
// slots, turned by a hash of the window: ids are handed out in steps, so the
// live ones of a window never share a home slot and a hit seldom probes,
// while ids that differ only above the window (and would otherwise pile up)
// are spread apart; erasing shifts the following entries back, so there are no
// deleted slots and a miss stops at the first empty one. Beside the slots, one
// tag byte per slot (0 for empty, else seven bits of the id's hash with the top
// bit set): past the first two slots, a probe walks the small tag array and
// touches a slot only where the tag matches.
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
    // The home slot and the one after it first (mostly one cache line): ids
    // of one window never share a home, so a hit is one read, and a miss is
    // judged on the two slots together, so that its varying run length
    // seldom costs a mispredicted branch. Further on, the run is walked on
    // the tags.
    ReflectedObject* find(InstanceId id) const {
        const uint32_t at = slotOf(id);
        const uint32_t next = (at + 1) & mask_;
        const Slot& home = slots_[at];
        const Slot& after = slots_[next];
        if (home.id == id) return home.object;
        if ((home.id == 0) | (after.id == 0)) return nullptr;
        if (after.id == id) return after.object;
        return findFrom((next + 1) & mask_, id, tagOf(id));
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
    static uint64_t hashOf(uint32_t value) { return uint64_t(value) * 0x9e3779b97f4a7c15ull; }
    // The id turned by the hash's top bits of its window (the id above the
    // slot bits); before the first insert the mask is 0 and every id is slot 0.
    uint32_t slotOf(InstanceId id) const {
        const uint32_t value = static_cast<uint32_t>(id);
        const uint64_t window = uint64_t(value) >> windowShift_;
        return (value + static_cast<uint32_t>(hashOf(static_cast<uint32_t>(window)) >> 32)) & mask_;
    }
    // Seven bits of the id's own hash with the top bit set: ids of one run
    // seldom share a tag.
    static uint8_t tagOf(InstanceId id) {
        return static_cast<uint8_t>(((hashOf(static_cast<uint32_t>(id)) >> 25) & 0x7f) | 0x80);
    }
    void grow();
    // The rest of the run from `at`, whose tag is not yet judged.
    ReflectedObject* findFrom(uint32_t at, InstanceId id, uint8_t tag) const;

    // Before the first insert: one empty slot and tag that no one writes.
    static const Slot kNoSlots[1];
    static const uint8_t kNoTags[1];

    // The slots and, in the same allocation behind them, their tags.
    Slot* slots_ = const_cast<Slot*>(kNoSlots);
    uint8_t* tags_ = const_cast<uint8_t*>(kNoTags);
    uint32_t mask_ = 0;
    // log2 of the slot count.
    uint32_t windowShift_ = 0;
    uint32_t size_ = 0;
};

// The registry's index; empty before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdIndex gInstanceIdIndex;

}  // namespace engine
