#include "objects/model/InstanceIdIndex.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint32_t kFirstSlotCount = 1024;

}  // namespace

const InstanceIdIndex::Slot InstanceIdIndex::kNoSlots[1] = {{0, nullptr}};
const uint8_t InstanceIdIndex::kNoTags[1] = {0};

constinit InstanceIdIndex gInstanceIdIndex;

void InstanceIdIndex::grow() {
    // At most 2^31 ids exist, so the count stays within 2^32 slots.
    const uint64_t count = slots_ == kNoSlots ? kFirstSlotCount : uint64_t(mask_ + 1) * 2;
    // As the map's buckets: a failure is the allocator's out-of-memory report.
    const size_t bytes = size_t(count) * (sizeof(Slot) + 1);
    Slot* fresh = static_cast<Slot*>(memAllocate(bytes, alignof(Slot), kMemHashMap, 0, ENGINE_MEM_SITE));
    std::memset(static_cast<void*>(fresh), 0, bytes);
    Slot* old = slots_;
    const uint32_t oldCount = mask_ + 1;
    const bool hadSlots = old != kNoSlots;
    slots_ = fresh;
    tags_ = reinterpret_cast<uint8_t*>(fresh + count);
    mask_ = static_cast<uint32_t>(count - 1);
    shift_ = 64 - static_cast<uint32_t>(__builtin_ctzll(count));
    if (hadSlots) {
        for (uint32_t i = 0; i < oldCount; ++i) {
            if (old[i].id == 0) continue;
            const uint64_t hash = hashOf(old[i].id);
            uint32_t at = slotOf(hash);
            while (slots_[at].id != 0) at = (at + 1) & mask_;
            slots_[at] = old[i];
            tags_[at] = tagOf(hash);
        }
        memFree(old, kMemHashMap);
    }
}

ReflectedObject* InstanceIdIndex::findFrom(uint32_t at, InstanceId id, uint8_t tag) const {
    for (;;) {
        const uint8_t here = tags_[at];
        if (here == 0) return nullptr;
        if (here == tag && slots_[at].id == id) return slots_[at].object;
        at = (at + 1) & mask_;
    }
}

void InstanceIdIndex::insert(InstanceId id, ReflectedObject* object) {
    if (id == 0) return;
    if (slots_ == kNoSlots || uint64_t(size_ + 1) * 2 > uint64_t(mask_) + 1) grow();
    uint32_t at = slotOf(id);
    while (slots_[at].id != 0 && slots_[at].id != id) at = (at + 1) & mask_;
    if (slots_[at].id == 0) ++size_;
    slots_[at] = Slot{id, object};
    tags_[at] = tagOf(id);
}

void InstanceIdIndex::erase(InstanceId id) {
    if (id == 0 || size_ == 0) return;
    uint32_t at = slotOf(id);
    while (slots_[at].id != id) {
        if (slots_[at].id == 0) return;
        at = (at + 1) & mask_;
    }
    // Backward shift: each later entry of the run that may sit in the hole
    // (its home slot is not between the hole and itself, cyclically) moves in.
    uint32_t hole = at;
    uint32_t next = (hole + 1) & mask_;
    while (slots_[next].id != 0) {
        const uint32_t home = slotOf(slots_[next].id);
        if (((next - home) & mask_) >= ((next - hole) & mask_)) {
            slots_[hole] = slots_[next];
            tags_[hole] = tags_[next];
            hole = next;
        }
        next = (next + 1) & mask_;
    }
    slots_[hole] = Slot{0, nullptr};
    tags_[hole] = 0;
    --size_;
}

void InstanceIdIndex::clear() {
    if (slots_ != kNoSlots) memFree(slots_, kMemHashMap);
    slots_ = const_cast<Slot*>(kNoSlots);
    tags_ = const_cast<uint8_t*>(kNoTags);
    mask_ = 0;
    shift_ = 63;
    size_ = 0;
}

}  // namespace engine
