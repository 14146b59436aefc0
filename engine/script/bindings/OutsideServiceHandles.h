#pragma once
// The table of handles through which scripts name the outside service's
// objects. A handle is {slot index + 1 in the low 16 bits, the slot's
// generation above}; 0 is never a handle. A freed slot's generation moves on,
// so an old handle of it is stale and never names the slot's next object.
//
// Threads: main thread.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace engine {

class OutsideServiceHandles {
public:
    static constexpr uint32_t kMaxSlots = 0xffff;

    // 0 when the table is full.
    uint32_t add(void* object);
    // Null for 0, an unknown or a stale handle.
    void* find(uint32_t handle) const {
        const uint32_t index = (handle & 0xffffu) - 1u;
        if (index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[index];
        return slot.generation == (handle >> 16) ? slot.object : nullptr;
    }
    // The object's handle goes stale; an object without one is ignored.
    void forget(void* object);
    void clear();
    uint32_t liveCount() const { return live_; }

private:
    struct Slot {
        void* object = nullptr;
        uint32_t generation = 1;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::unordered_map<void*, uint32_t> indexOf_;
    uint32_t live_ = 0;
};

}  // namespace engine
