#pragma once
// The session manager's index of its views by id: for each id, the first view
// that has it in the order the index was filled, so a lookup answers as a walk
// of the lists from their start would. Rebuilt whenever the lists or a listed
// view's id change (rare beside the lookups every received state makes).
//
// Ids are small numbers handed out in runs (scene ids from 1 up, allocated ids
// in batches), so each of the two kinds gets a table indexed by number over
// the run its views use: a lookup is one slot, and a burst of states for
// neighbouring ids walks neighbouring slots. What falls outside those runs
// (other kinds, far-off numbers, a number that views of several level
// prefixes share) goes to an open-addressing table of (id, view).
//
// Threads: one thread at a time.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/state/NetworkViewId.h"

namespace engine::net {

class NetView;

class ViewIndex {
public:
    // Refills the index. `forEach(add)` calls `add(id, view)` for every view
    // in order; it is called twice.
    template <class ForEach>
    void rebuild(ForEach forEach) {
        // The tables keep their storage from one filling to the next.
        for (Numbered& table : numbered_) {
            table.first = 0;
            table.span = 0;
            table.slots.clear();
        }
        hashed_.clear();
        hashedCount_ = 0;
        mask_ = 0;
        // First the run of numbers of each kind, then the views themselves.
        uint32_t count[2] = {0, 0};
        int64_t lowest[2] = {0, 0}, highest[2] = {0, 0};
        forEach([&](const NetworkViewId& id, NetView*) {
            if (!isNumbered(id)) return;
            const uint32_t kind = static_cast<uint32_t>(id.kind);
            if (count[kind] == 0 || id.number < lowest[kind]) lowest[kind] = id.number;
            if (count[kind] == 0 || id.number > highest[kind]) highest[kind] = id.number;
            ++count[kind];
        });
        for (uint32_t kind = 0; kind < 2; ++kind) {
            if (count[kind] == 0) continue;
            // A run up to about half gaps (removed views, other peers' ids) is one
            // table; numbers beyond it are hashed.
            const int64_t room = 2 * int64_t{count[kind]} + kSpanSlack;
            Numbered& table = numbered_[kind];
            table.first = static_cast<int32_t>(lowest[kind]);
            table.span = static_cast<uint32_t>(std::min(highest[kind] - lowest[kind] + 1, room));
            table.slots.assign(table.span, NumberSlot{});
        }
        forEach([this](const NetworkViewId& id, NetView* view) { add(id, view); });
    }
    NetView* find(const NetworkViewId& id) const {
        if (isNumbered(id)) {
            const Numbered& table = numbered_[id.kind];
            const uint32_t at = static_cast<uint32_t>(id.number) - static_cast<uint32_t>(table.first);
            if (at < table.span) {
                const NumberSlot& slot = table.slots[at];
                if (!slot.shared) return slot.levelPrefix == id.levelPrefix ? slot.view : nullptr;
            }
        }
        return findHashed(id);
    }
    // Empties the index and gives its storage back.
    void clear() {
        for (Numbered& table : numbered_)
            table = Numbered{};
        hashed_.clear();
        hashedCount_ = 0;
        mask_ = 0;
    }

private:
    static constexpr int64_t kSpanSlack = 64;
    // One slot per number of a kind's run: empty (no view), one id's first
    // view, or shared by ids of several prefixes (all of them in the hashed table).
    struct NumberSlot {
        int32_t levelPrefix = 0;
        bool shared = false;
        NetView* view = nullptr;
    };
    struct Numbered {
        int32_t first = 0;
        uint32_t span = 0;
        std::vector<NumberSlot> slots;
    };
    struct Slot {
        NetworkViewId id;
        NetView* view = nullptr;  // null: empty
    };

    static bool isNumbered(const NetworkViewId& id) { return id.kind == 0 || id.kind == 1; }

    // Keeps the first view added for an id.
    void add(const NetworkViewId& id, NetView* view) {
        if (isNumbered(id)) {
            Numbered& table = numbered_[id.kind];
            const uint32_t at = static_cast<uint32_t>(id.number) - static_cast<uint32_t>(table.first);
            if (at < table.span) {
                NumberSlot& slot = table.slots[at];
                if (slot.view == nullptr) {
                    slot.levelPrefix = id.levelPrefix;
                    slot.view = view;
                    return;
                }
                if (!slot.shared) {
                    if (slot.levelPrefix == id.levelPrefix) return;
                    // A second prefix for the number: both ids go to the hashed table, the earlier first.
                    NetworkViewId earlier = id;
                    earlier.levelPrefix = slot.levelPrefix;
                    addHashed(earlier, slot.view);
                    slot.shared = true;
                }
            }
        }
        addHashed(id, view);
    }
    void addHashed(const NetworkViewId& id, NetView* view) {
        if (2 * (hashedCount_ + 1) > hashed_.size()) growHashed();
        for (uint32_t at = hashOf(id) & mask_;; at = (at + 1) & mask_) {
            Slot& slot = hashed_[at];
            if (slot.view == nullptr) {
                slot = Slot{id, view};
                ++hashedCount_;
                return;
            }
            if (slot.id == id) return;
        }
    }
    void growHashed() {
        const size_t capacity = std::max<size_t>(16, 2 * hashed_.size());
        mask_ = static_cast<uint32_t>(capacity - 1);
        if (hashedCount_ == 0) {
            hashed_.assign(capacity, Slot{});
            return;
        }
        std::vector<Slot> old(capacity, Slot{});
        old.swap(hashed_);
        hashedCount_ = 0;
        for (const Slot& slot : old)
            if (slot.view != nullptr) addHashed(slot.id, slot.view);
    }
    NetView* findHashed(const NetworkViewId& id) const {
        if (hashed_.empty()) return nullptr;
        for (uint32_t at = hashOf(id) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = hashed_[at];
            if (slot.view == nullptr) return nullptr;
            if (slot.id == id) return slot.view;
        }
    }
    static uint32_t hashOf(const NetworkViewId& id) {
        uint64_t key = uint64_t{static_cast<uint32_t>(id.number)} << 32 | static_cast<uint32_t>(id.levelPrefix);
        key ^= uint64_t{static_cast<uint32_t>(id.kind)} * 0xC2B2AE3D27D4EB4Full;
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(key >> 32);
    }

    Numbered numbered_[2];
    std::vector<Slot> hashed_;
    uint32_t hashedCount_ = 0;
    uint32_t mask_ = 0;
};

}  // namespace engine::net
