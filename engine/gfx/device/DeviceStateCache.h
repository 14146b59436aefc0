#pragma once
// The device's state objects by description: equal descriptions (byte for
// byte) give the same state object. An open-addressing table of {hash, state}
// over a power-of-two capacity; states are allocated one by one, so their
// addresses stay put while the table grows, and live until the cache goes.
// Memory under kMemDeviceObjects.
//
// Threads: one at a time (the thread that owns the device).

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/hash/MurmurHash.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceTypes.h"

namespace engine {

template <typename Descriptor>
class DeviceStateCache {
    static_assert(std::is_trivially_copyable_v<Descriptor>, "descriptions are compared as bytes");

public:
    using State = DeviceState<Descriptor>;

    DeviceStateCache() = default;
    ~DeviceStateCache() { clear(); }
    DeviceStateCache(const DeviceStateCache&) = delete;
    DeviceStateCache& operator=(const DeviceStateCache&) = delete;

    // The state of the description; a new one (backendObject null) sets *inserted.
    State* findOrInsert(const Descriptor& description, bool* inserted) {
        const uint32_t hash = murmurHash2A(&description, sizeof(Descriptor), kMurmurSeedPropertyName);
        if (capacity_ != 0) {
            for (uint32_t i = hash & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
                Slot& slot = slots_[i];
                if (slot.state == nullptr) break;
                if (slot.hash == hash && std::memcmp(&slot.state->description, &description, sizeof(Descriptor)) == 0) {
                    if (inserted != nullptr) *inserted = false;
                    return slot.state;
                }
            }
        }
        if ((size_ + 1) * 4 > capacity_ * 3) grow();
        void* memory = memAllocate(sizeof(State), alignof(State), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
        State* state = new (memory) State{description, nullptr};
        place(hash, state);
        ++size_;
        if (inserted != nullptr) *inserted = true;
        return state;
    }

    int32_t size() const { return static_cast<int32_t>(size_); }

    // Calls visit(state) for every state, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (uint32_t i = 0; i < capacity_; ++i) {
            if (slots_[i].state != nullptr) visit(slots_[i].state);
        }
    }

    void clear() {
        for (uint32_t i = 0; i < capacity_; ++i) memFree(slots_[i].state, kMemDeviceObjects);
        memFree(slots_, kMemDeviceObjects);
        slots_ = nullptr;
        capacity_ = 0;
        size_ = 0;
    }

private:
    struct Slot {
        uint32_t hash;
        State* state;
    };

    void place(uint32_t hash, State* state) {
        uint32_t i = hash & (capacity_ - 1);
        while (slots_[i].state != nullptr) i = (i + 1) & (capacity_ - 1);
        slots_[i] = {hash, state};
    }

    void grow() {
        Slot* old = slots_;
        const uint32_t oldCapacity = capacity_;
        capacity_ = capacity_ == 0 ? 16 : capacity_ * 2;
        slots_ = static_cast<Slot*>(memAllocate(sizeof(Slot) * capacity_, 16, kMemDeviceObjects, 0, ENGINE_MEM_SITE));
        std::memset(static_cast<void*>(slots_), 0, sizeof(Slot) * capacity_);
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].state != nullptr) place(old[i].hash, old[i].state);
        }
        memFree(old, kMemDeviceObjects);
    }

    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
};

}  // namespace engine
