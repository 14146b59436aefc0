#include "objects/model/RefCountedData.h"

#include "core/memory/Memory.h"

namespace engine {

constinit thread_local RetainBatch* RetainBatch::tCurrent_ = nullptr;

RetainBatch::RetainBatch() {
    if (tCurrent_ != nullptr) {
        nested_ = true;
        return;
    }
    tCurrent_ = this;
}

RetainBatch::~RetainBatch() {
    if (nested_) return;
    flush();
    tCurrent_ = nullptr;
}

void RetainBatch::adjust(RefCountedData& object, int32_t change, MemoryLabel label) {
    for (int32_t i = 0; i < used_; ++i) {
        Slot& slot = slots_[i];
        if (slot.object != &object) continue;
        // Releases under another label are applied apart.
        if (change < 0 && slot.change < 0 && slot.label != label) break;
        slot.change += change;
        if (change < 0) slot.label = label;
        return;
    }
    if (used_ == kSlots) flush();
    slots_[used_++] = Slot{&object, change, label};
}

int32_t RetainBatch::heldFor(const RefCountedData& object) const {
    int32_t held = 0;
    for (int32_t i = 0; i < used_; ++i)
        if (slots_[i].object == &object) held += slots_[i].change;
    return held;
}

void RetainBatch::flush() {
    // A destroyed object may give up references of its own: they come back
    // to this batch and are applied in the next round.
    while (used_ > 0) {
        Slot taken[kSlots];
        const int32_t count = used_;
        for (int32_t i = 0; i < count; ++i) taken[i] = slots_[i];
        used_ = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (taken[i].change > 0) {
                taken[i].object->count_.fetch_add(taken[i].change, std::memory_order_relaxed);
            } else if (taken[i].change < 0) {
                taken[i].object->releaseMany(-taken[i].change, taken[i].label);
            }
        }
    }
}

void RefCountedData::releaseMany(int32_t count, MemoryLabel label) {
    if (count_.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    this->~RefCountedData();
    memFree(this, label);
}

void RefCountedData::release(MemoryLabel label) {
    if (RetainBatch* batch = RetainBatch::current()) {
        batch->release(*this, label);
        return;
    }
    releaseMany(1, label);
}

void RefCountedData::releaseDefault() { release(kMemRefCountedData); }

}  // namespace engine
