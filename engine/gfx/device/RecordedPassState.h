#pragma once
// A pass application that a device recorded (its programs, parameter layout
// and render state), replayable with another table's values. Materials keep
// them in their pass caches; the device makes them (findCachedPassState).
//
// Threads: replayed from any drawing thread; the reference count is atomic,
// and the last release destroys the state and frees it with kMemDeviceObjects.

#include <atomic>
#include <cstdint>

#include "core/memory/Memory.h"

namespace engine {

class PropertyTable;

class RecordedPassState {
public:
    RecordedPassState() = default;
    RecordedPassState(const RecordedPassState&) = delete;
    RecordedPassState& operator=(const RecordedPassState&) = delete;

    virtual ~RecordedPassState() = default;
    // Replays the recorded pass with the table's values.
    virtual void apply(const PropertyTable* properties) = 0;

    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        this->~RecordedPassState();
        memFree(this, kMemDeviceObjects);
    }
    int32_t referenceCount() const { return references_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> references_{1};
};

}  // namespace engine
