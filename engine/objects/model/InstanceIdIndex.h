#pragma once
// A second index of the live objects beside the instance-id map: the same ids
// and objects, kept exact by the object registry, for look-ups only. The map's
// bucket order is what listing callers see, and its hash fixes that order;
// this index is free to be fast. Open addressing with linear probing over a
// power-of-two slot array at most half full, a multiplicative hash, id 0 as
// the empty slot, entries kept in Robin Hood order: an insert that meets an
// entry nearer its home than itself takes that slot and moves the other
// entry on, so along a run the ids of one home lie together. Each slot keeps
// its entry's distance from home in the four bytes between the id and the
// object pointer that padding would fill otherwise, so one slot read both
// tests the id and tells whether the probe may stop: a look-up stops at the
// first entry that lies nearer its home than the looked-up id would, and a
// miss seldom reads past the slot after the home one. Erasing shifts the
// following entries back, so there are no deleted slots.
//
// Threads: as the map. The registry changes it under its lock; find runs
// without one where no other thread can change it.

#include <cstddef>
#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

class InstanceIdIndex {
public:
    struct alignas(16) Slot {
        InstanceId id;   // 0 when empty
        uint32_t probe;  // 0 when empty, else 1 + the entry's distance from its home slot
        ReflectedObject* object;
    };

    constexpr InstanceIdIndex() = default;
    InstanceIdIndex(const InstanceIdIndex&) = delete;
    InstanceIdIndex& operator=(const InstanceIdIndex&) = delete;

    // The object under `id`, or null. Id 0 is never held (an empty slot's
    // null object is what it finds).
    // The home slot and the one after it settle nearly every look-up: a hit
    // sits at home, and a miss finds the next slot empty or holding an entry
    // at its own home (when the home slot is empty, so is the next one, or it
    // holds an entry at home), so that neither waits on the home slot's state.
    ReflectedObject* find(InstanceId id) const {
        const size_t at = offsetOf(id);
        const Slot& home = slotAt(at);
        if (home.id == id) return home.object;
        const size_t after = (at + sizeof(Slot)) & byteMask_;
        const Slot& next = slotAt(after);
        // An entry at its own home is not the id's, and the id is not held.
        if (next.probe <= 1) return nullptr;
        if (next.id == id) return next.object;
        return findFrom((after + sizeof(Slot)) & byteMask_, 2, id);
    }

    // Adds or replaces the entry of an id; id 0 is ignored.
    void insert(InstanceId id, ReflectedObject* object);
    // Removes the entry of `id` when there is one.
    void erase(InstanceId id);
    // Empties the index and gives its slots back.
    void clear();

    uint32_t size() const { return size_; }
    uint32_t slotCount() const { return mask_ + 1; }
    // The longest distance of an entry from its home slot (a look-up reads at
    // most this many slots past the home one).
    uint32_t longestProbe() const;
    // Calls visit(id, object) for every entry, in no particular order.
    template <typename Visit>
    void forEachEntry(Visit&& visit) const {
        if (size_ == 0) return;
        for (uint32_t i = 0; i <= mask_; ++i) {
            if (slots_[i].id != 0) visit(slots_[i].id, slots_[i].object);
        }
    }

private:
    // The slot takes the top bits of the id times 2^64 over the golden ratio;
    // look-ups work in byte offsets into the slot array.
    size_t offsetOf(InstanceId id) const {
        return static_cast<size_t>((uint64_t(static_cast<uint32_t>(id)) * 0x9e3779b97f4a7c15ull) >> shift_) & byteMask_;
    }
    uint32_t slotOf(InstanceId id) const { return static_cast<uint32_t>(offsetOf(id) / sizeof(Slot)); }
    const Slot& slotAt(size_t offset) const {
        return *reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(slots_) + offset);
    }
    void grow();
    // Places an entry known to be absent, from its home slot on.
    void place(Slot entry);
    // The rest of the run from the slot at byte offset `at`, `distance` slots
    // past the id's home.
    ReflectedObject* findFrom(size_t at, uint32_t distance, InstanceId id) const;

    // Before the first insert: one empty slot that no one writes, read for
    // both the home slot and the next.
    static const Slot kNoSlots[1];

    Slot* slots_ = const_cast<Slot*>(kNoSlots);
    size_t byteMask_ = 0;  // (slot count - 1) * the slot's size
    uint32_t mask_ = 0;
    uint32_t shift_ = 63;
    uint32_t size_ = 0;
};

// The registry's index; empty before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdIndex gInstanceIdIndex;

}  // namespace engine
