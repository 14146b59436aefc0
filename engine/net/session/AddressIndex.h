#pragma once
// The player table's index by address: for each address, the position of the
// first record that has it, so a lookup answers as a walk of the table from
// its start would. An open-addressing table of (address, position) rebuilt
// whenever the player table changes (joins and departures, rare beside the
// lookups every message makes).
//
// Threads: one thread at a time.

#include <cstdint>
#include <vector>

#include "net/peer/Peer.h"

namespace engine::net {

class AddressIndex {
public:
    // `addressAt(i)` gives the address of record i, for i below `count`.
    template <class AddressAt>
    void rebuild(uint32_t count, AddressAt addressAt) {
        uint32_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t key = keyOf(addressAt(i));
            uint32_t at = hashOf(key) & mask_;
            while (slots_[at].key != 0 && slots_[at].key != key) at = (at + 1) & mask_;
            if (slots_[at].key == 0) slots_[at] = Slot{key, i};  // the first record with the address stays
        }
    }
    // The position of the first record with the address, or -1.
    int32_t find(const SystemAddress& address) const {
        if (slots_.empty()) return -1;
        const uint64_t key = keyOf(address);
        for (uint32_t at = hashOf(key) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.key == key) return static_cast<int32_t>(slot.position);
            if (slot.key == 0) return -1;
        }
    }
    void clear() { slots_.clear(); }

private:
    struct Slot {
        uint64_t key = 0;  // 0: empty
        uint32_t position = 0;
    };
    // Address and port in one word, never 0 (bit 48 is always set).
    static uint64_t keyOf(const SystemAddress& address) {
        return uint64_t{1} << 48 | uint64_t{address.binaryAddress} << 16 | address.port;
    }
    static uint32_t hashOf(uint64_t key) {
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(key >> 32);
    }

    std::vector<Slot> slots_;
    uint32_t mask_ = 0;
};

}  // namespace engine::net
