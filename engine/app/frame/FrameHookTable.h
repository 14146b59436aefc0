#pragma once
// The per-frame table: 99 slots of optional work, each a function without
// arguments. A slot is named by its index 0..98; the index is the slot's
// identity, not its place in the frame's calling order. Subsystems install their
// work once at start-up and clear it at shut-down.
//
// Threads: slots are set on the main thread while no frame runs and read by the
// frame; the words are atomic, so a read from another thread is not a data race.

#include <atomic>
#include <cstdint>

namespace engine {

using FrameHook = void (*)();

class FrameHookTable {
public:
    static constexpr int32_t kSlotCount = 99;

    // Slots that other subsystems fill.
    static constexpr int32_t kSlotWind = 49;
    static constexpr int32_t kSlotGraphicsDevice = 60;
    static constexpr int32_t kSlotGlobalIllumination = 74;

    constexpr FrameHookTable() = default;
    FrameHookTable(const FrameHookTable&) = delete;
    FrameHookTable& operator=(const FrameHookTable&) = delete;

    // Null empties the slot. An index outside 0..98 is reported and ignored.
    void setSlot(int32_t index, FrameHook hook);
    // Null for an empty slot; an index outside 0..98 is reported and gives null.
    FrameHook getSlot(int32_t index) const;
    // The frame's read: no range check, the caller passes 0..98.
    FrameHook slotAt(int32_t index) const { return slots_[index].load(std::memory_order_acquire); }
    void clearAll();

private:
    std::atomic<FrameHook> slots_[kSlotCount]{};
};

// The process's table; constant-initialised, usable from static initialisers.
FrameHookTable& getFrameHookTable();

}  // namespace engine
