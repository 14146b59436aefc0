#pragma once
// A second index of the live objects beside the instance-id map: the same ids
// and objects, kept exact by the object registry, for look-ups only. The map's
// bucket order is what listing callers see, and its hash fixes that order;
// this index is free to be fast. Open addressing with linear probing over a
// power-of-two slot array at most half full, a multiplicative hash, id 0 as
// the empty slot; erasing shifts the following entries back, so there are no
// deleted slots and a miss stops at the first empty one. Beside the slots, one
// tag byte per slot (0 for empty, else seven bits of the id's hash with the top
// bit set): a probe reads the small tag array first, which stays in the
// processor's nearer caches, and touches a slot only where the tag matches, so
// most misses never read the slots at all.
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
    // The tags come first: a hit reads its slot while its tag is still on the
    // way (the tag test is predicted), and a miss is judged on the first two
    // tags of the run together, which arrive long before a slot would, so
    // that its varying run length seldom costs a mispredicted branch.
    ReflectedObject* find(InstanceId id) const {
        const uint64_t hash = hashOf(id);
        const uint32_t at = slotOf(hash);
        const uint32_t next = (at + 1) & mask_;
        const uint8_t tag = tagOf(hash);
        const uint8_t first = tags_[at];
        const uint8_t second = tags_[next];
        if (first == tag && slots_[at].id == id) return slots_[at].object;
        if ((first == 0) | (second == 0)) return nullptr;
        if (second == tag && slots_[next].id == id) return slots_[next].object;
        return findFrom((next + 1) & mask_, id, tag);
    }

    // Starts fetching where a find of `id` looks first, for a loop that finds
    // many scattered ids: the tag and the slot arrive while it works on others.
    // Reads only the index's own fields (a fetch of a stale address is harmless).
    void prefetch(InstanceId id) const {
        const uint32_t at = slotOf(hashOf(id));
        __builtin_prefetch(&tags_[at]);
        __builtin_prefetch(&slots_[at]);
    }

    // Adds or replaces the entry of an id; id 0 is ignored.
    void insert(InstanceId id, ReflectedObject* object);
    // Removes the entry of `id` when there is one.
    void erase(InstanceId id);
    // Empties the index and gives its slots back.
    void clear();

    uint32_t size() const { return size_; }
    uint32_t slotCount() const { return mask_ + 1; }
    // Calls visit(id, object) for every entry, in no particular order.
    template <typename Visit>
    void forEachEntry(Visit&& visit) const {
        if (size_ == 0) return;
        for (uint32_t i = 0; i <= mask_; ++i) {
            if (slots_[i].id != 0) visit(slots_[i].id, slots_[i].object);
        }
    }

private:
    static uint64_t hashOf(InstanceId id) { return uint64_t(static_cast<uint32_t>(id)) * 0x9e3779b97f4a7c15ull; }
    // The slot takes the hash's top bits; the tag bits 25-31, which no slot
    // number uses while the index has fewer than 2^32 slots.
    uint32_t slotOf(uint64_t hash) const { return static_cast<uint32_t>(hash >> shift_) & mask_; }
    uint32_t slotOf(InstanceId id) const { return slotOf(hashOf(id)); }
    static uint8_t tagOf(uint64_t hash) { return static_cast<uint8_t>(((hash >> 25) & 0x7f) | 0x80); }
    static uint8_t tagOf(InstanceId id) { return tagOf(hashOf(id)); }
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
    uint32_t shift_ = 63;
    uint32_t size_ = 0;
};

// The registry's index; empty before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdIndex gInstanceIdIndex;

}  // namespace engine
