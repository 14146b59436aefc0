#include "objects/model/InstanceIdIndex.h"

#include <cstring>
#include <utility>

#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint32_t kFirstSlotCount = 1024;

}  // namespace

const InstanceIdIndex::Slot InstanceIdIndex::kNoSlots[1] = {{0, 0, nullptr}};

constinit InstanceIdIndex gInstanceIdIndex;

void InstanceIdIndex::grow() {
    // At most 2^31 ids exist, so the count stays within 2^32 slots.
    const uint64_t count = slots_ == kNoSlots ? kFirstSlotCount : uint64_t(mask_ + 1) * 2;
    // As the map's buckets: a failure is the allocator's out-of-memory report.
    const size_t bytes = size_t(count) * sizeof(Slot);
    Slot* fresh = static_cast<Slot*>(memAllocate(bytes, alignof(Slot), kMemHashMap, 0, ENGINE_MEM_SITE));
    std::memset(static_cast<void*>(fresh), 0, bytes);
    Slot* old = slots_;
    const uint32_t oldCount = mask_ + 1;
    const bool hadSlots = old != kNoSlots;
    slots_ = fresh;
    mask_ = static_cast<uint32_t>(count - 1);
    byteMask_ = size_t(mask_) * sizeof(Slot);
    // The hash's top bits give the slot; four bits more, masked off, scale it to bytes.
    static_assert(sizeof(Slot) == 16);
    shift_ = 64 - 4 - static_cast<uint32_t>(__builtin_ctzll(count));
    if (hadSlots) {
        for (uint32_t i = 0; i < oldCount; ++i) {
            if (old[i].id != 0) place(Slot{old[i].id, 1, old[i].object});
        }
        memFree(old, kMemHashMap);
    }
}

void InstanceIdIndex::place(Slot entry) {
    uint32_t at = (slotOf(entry.id) + entry.probe - 1) & mask_;
    for (;;) {
        Slot& here = slots_[at];
        if (here.probe == 0) {
            here = entry;
            return;
        }
        // The entry further from home takes the slot; the other one moves on.
        if (here.probe < entry.probe) std::swap(here, entry);
        at = (at + 1) & mask_;
        ++entry.probe;
    }
}

ReflectedObject* InstanceIdIndex::findFrom(size_t at, uint32_t distance, InstanceId id) const {
    for (;; ++distance) {
        const Slot& here = slotAt(at);
        if (here.id == id) return here.object;
        // An entry nearer its home than the id would be: the id is not held.
        if (here.probe <= distance) return nullptr;
        at = (at + sizeof(Slot)) & byteMask_;
    }
}

void InstanceIdIndex::insert(InstanceId id, ReflectedObject* object) {
    if (id == 0) return;
    if (slots_ == kNoSlots || uint64_t(size_ + 1) * 2 > uint64_t(mask_) + 1) grow();
    uint32_t at = slotOf(id);
    uint32_t probe = 1;
    for (; slots_[at].probe >= probe; at = (at + 1) & mask_, ++probe) {
        if (slots_[at].id == id) {
            slots_[at].object = object;
            return;
        }
    }
    place(Slot{id, probe, object});
    ++size_;
}

void InstanceIdIndex::erase(InstanceId id) {
    if (id == 0 || size_ == 0) return;
    uint32_t at = slotOf(id);
    for (uint32_t probe = 1; slots_[at].id != id; at = (at + 1) & mask_, ++probe) {
        if (slots_[at].probe < probe) return;
    }
    // Backward shift: the entries after the hole that are not at home move
    // one slot nearer to it.
    uint32_t hole = at;
    for (uint32_t next = (hole + 1) & mask_; slots_[next].probe > 1; next = (next + 1) & mask_) {
        slots_[hole] = slots_[next];
        --slots_[hole].probe;
        hole = next;
    }
    slots_[hole] = Slot{0, 0, nullptr};
    --size_;
}

uint32_t InstanceIdIndex::longestProbe() const {
    uint32_t longest = 0;
    if (size_ == 0) return 0;
    for (uint32_t i = 0; i <= mask_; ++i) {
        if (slots_[i].probe > longest + 1) longest = slots_[i].probe - 1;
    }
    return longest;
}

void InstanceIdIndex::clear() {
    if (slots_ != kNoSlots) memFree(slots_, kMemHashMap);
    slots_ = const_cast<Slot*>(kNoSlots);
    mask_ = 0;
    byteMask_ = 0;
    shift_ = 63;
    size_ = 0;
}

}  // namespace engine
