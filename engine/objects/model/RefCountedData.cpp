/*
 * Gathers reference count changes per thread, so that retains and releases of one object can
 * cancel out before they touch its atomic count. Changes collect in a fixed slot array; when it is
 * full, an ordinary batch flushes, while a held one moves the slots to a growing list.
 */
#include "objects/model/RefCountedData.h"

#include <utility>

#include "core/memory/Memory.h"

namespace engine {

constinit thread_local RetainBatch* RetainBatch::tCurrent_ = nullptr;

RetainBatch::RetainBatch() {
    // The outer batch stays current; the destructor of a nested one neither flushes nor clears the
    // thread's pointer.
    if (tCurrent_ != nullptr) {
        nested_ = true;
        return;
    }
    tCurrent_ = this;
}

RetainBatch::RetainBatch(Held) : held_(true), spilled_(kMemRefCountedData) {}

RetainBatch::~RetainBatch() {
    if (nested_) return;
    // Flushing comes before the pointer is cleared, so releases made by objects destroyed here can
    // still join this batch.
    flush();
    if (!held_) tCurrent_ = nullptr;
}

void RetainBatch::attach() {
    previous_ = tCurrent_;
    tCurrent_ = this;
}

void RetainBatch::detach() {
    tCurrent_ = previous_;
    previous_ = nullptr;
}

void RetainBatch::adjustSlow(RefCountedData& object, int32_t change, MemoryLabel label) {
    for (int32_t i = 0; i < used_; ++i) {
        Slot& slot = slots_[i];
        if (slot.object != &object) continue;
        // Releases under another label are applied apart.
        if (change < 0 && slot.change < 0 && slot.label != label) break;
        // Opposite changes cancel: +1 then -1 leaves 0, which apply skips. A release sets the
        // label because freeing needs it.
        slot.change += change;
        if (change < 0) slot.label = label;
        return;
    }
    if (used_ == kSlots) {
        if (held_) {
            for (int32_t i = 0; i < used_; ++i) spilled_.push_back(slots_[i]);
            used_ = 0;
        } else {
            flush();
        }
    }
    slots_[used_++] = Slot{&object, change, label};
}

int32_t RetainBatch::heldFor(const RefCountedData& object) const {
    int32_t held = 0;
    for (int32_t i = 0; i < used_; ++i)
        if (slots_[i].object == &object) held += slots_[i].change;
    for (int32_t i = 0; i < spilled_.size(); ++i)
        if (spilled_[i].object == &object) held += spilled_[i].change;
    return held;
}

void RetainBatch::apply(const Slot& slot) {
    if (slot.change > 0) {
        slot.object->count_.fetch_add(slot.change, std::memory_order_relaxed);
    } else if (slot.change < 0) {
        slot.object->releaseMany(-slot.change, slot.label);
    }
}

void RetainBatch::flush() {
    // What spilled first goes first, in the order it was given.
    if (spilled_.size() > 0) {
        const DynamicArray<Slot> spilled(std::move(spilled_));
        spilled_ = DynamicArray<Slot>(kMemRefCountedData);
        for (int32_t i = 0; i < spilled.size(); ++i) apply(spilled[i]);
    }
    // A destroyed object may give up references of its own: they come back
    // to this batch (when it is the thread's) and are applied in the next round.
    while (used_ > 0) {
        Slot taken[kSlots];
        const int32_t count = used_;
        for (int32_t i = 0; i < count; ++i) taken[i] = slots_[i];
        // The slots are copied and the array emptied first, because applying a release may add new
        // slots to it.
        used_ = 0;
        for (int32_t i = 0; i < count; ++i) apply(taken[i]);
    }
}

void RefCountedData::releaseMany(int32_t count, MemoryLabel label) {
    // fetch_sub returns the count before the subtraction: at 3 references, giving up 3 destroys
    // the object, giving up 2 does not.
    if (count_.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    this->~RefCountedData();
    memFree(this, label);
}

void RefCountedData::releaseDefault() { release(kMemRefCountedData); }

}  // namespace engine
