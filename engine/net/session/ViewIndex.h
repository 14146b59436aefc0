#pragma once
// The session manager's index of its views by id: for each id, the first view
// that has it in the order the index was filled, so a lookup answers as a walk
// of the lists from their start would. An open-addressing table of (id, view)
// rebuilt whenever the lists or a listed view's id change (rare beside the
// lookups every received state makes).
//
// Threads: one thread at a time.

#include <cstdint>
#include <vector>

#include "net/state/NetworkViewId.h"

namespace engine::net {

class NetView;

class ViewIndex {
public:
    // Empties the table and sizes it for `count` views.
    void reset(uint32_t count) {
        uint32_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    // Keeps the first view added for an id.
    void add(const NetworkViewId& id, NetView* view) {
        for (uint32_t at = hashOf(id) & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.view == nullptr) {
                slot = Slot{id, view};
                return;
            }
            if (slot.id == id) return;
        }
    }
    NetView* find(const NetworkViewId& id) const {
        if (slots_.empty()) return nullptr;
        for (uint32_t at = hashOf(id) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.view == nullptr) return nullptr;
            if (slot.id == id) return slot.view;
        }
    }
    void clear() { slots_.clear(); }

private:
    struct Slot {
        NetworkViewId id;
        NetView* view = nullptr;  // null: empty
    };
    static uint32_t hashOf(const NetworkViewId& id) {
        uint64_t key = uint64_t{static_cast<uint32_t>(id.number)} << 32 | static_cast<uint32_t>(id.levelPrefix);
        key ^= uint64_t{static_cast<uint32_t>(id.kind)} * 0xC2B2AE3D27D4EB4Full;
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(key >> 32);
    }
    std::vector<Slot> slots_;
    uint32_t mask_ = 0;
};

}  // namespace engine::net
