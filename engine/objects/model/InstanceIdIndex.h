#pragma once
// A second index of the live objects beside the instance-id map: the same ids
// and objects, kept exact by the object registry, for look-ups only. The map's
// bucket order is what listing callers see, and its hash fixes that order;
// this index is free to be fast. The slots come in lines of four, one cache
// line each: the ids, the line's spill and count of entries away from home,
// then the objects. An id's home slot
// takes the top bits of the id times 2^64 over the golden ratio; an entry goes
// into its home slot when that is free, else into the first free slot of its
// home line or of the lines after it, and the home line keeps how many lines
// past it the farthest entry of its slots lies (its spill) and how many entries
// of its slots sit anywhere but their home slot. The index is at most half
// full, so nearly every entry sits in its home slot and spills are rare: a hit
// or a miss reads the home line only, and on a line with no entry away from
// home a miss reads only its home slot and that count. Ids that pile up on a few
// home lines are still found, four ids a line. Free slots hold id 0 and a
// null object, and nothing marks an erased slot.
//
// Threads: as the map. The registry changes it under its lock; find runs
// without one where no other thread can change it.

#include <cstddef>
#include <cstdint>

#include "objects/model/InstanceId.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ENGINE_ID_INDEX_SSE 1
#else
#define ENGINE_ID_INDEX_SSE 0
#endif

namespace engine {

class ReflectedObject;

class InstanceIdIndex {
public:
    static constexpr uint32_t kSlotsPerLine = 4;
    struct alignas(64) Line {
        InstanceId ids[kSlotsPerLine];  // 0 when the slot is free
        uint32_t spill;                  // lines past this one to the farthest entry of this home
        uint32_t displaced;              // entries of this home that are not in their home slot
        ReflectedObject* objects[kSlotsPerLine];  // null when the slot is free
    };

    constexpr InstanceIdIndex() = default;
    InstanceIdIndex(const InstanceIdIndex&) = delete;
    InstanceIdIndex& operator=(const InstanceIdIndex&) = delete;

    // The object under `id`, or null. Id 0 is never held (a free slot's null
    // object is what it finds).
    // The home slot is tested first, so that a hit there waits on no mask;
    // when every entry of the home line's slots is in its home slot, that
    // settles a miss too; else the line's four ids at once and its spill do.
    ReflectedObject* find(InstanceId id) const {
        const uint64_t slot = homeSlotOf(id);
        const size_t at = lineOffsetOf(slot);
        const Line& home = lineAt(at);
        const uint32_t k = static_cast<uint32_t>(slot) % kSlotsPerLine;
        if (home.ids[k] == id) return home.objects[k];
        if (home.displaced == 0) return nullptr;
        const uint32_t match = matchesIn(home, id);
        if (match != 0) return home.objects[__builtin_ctz(match)];
        if (home.spill == 0) return nullptr;
        return findSpilled(at, home.spill, id);
    }

    // Starts fetching where a find of `id` looks first, for a loop that finds
    // many scattered ids: the home line arrives while it works on others.
    // Reads only the index's own fields (a fetch of a stale address is harmless).
    void prefetch(InstanceId id) const { __builtin_prefetch(&lineAt(lineOffsetOf(homeSlotOf(id)))); }

    // Adds or replaces the entry of an id; id 0 is ignored.
    void insert(InstanceId id, ReflectedObject* object);
    // Removes the entry of `id` when there is one.
    void erase(InstanceId id);
    // Empties the index and gives its lines back.
    void clear();

    uint32_t size() const { return size_; }
    uint32_t slotCount() const { return (lineMask_ + 1) * kSlotsPerLine; }
    // The longest spill: a look-up reads at most this many lines past the home one.
    uint32_t longestProbe() const;
    // Calls visit(id, object) for every entry, in no particular order.
    template <typename Visit>
    void forEachEntry(Visit&& visit) const {
        if (size_ == 0) return;
        for (uint32_t i = 0; i <= lineMask_; ++i) {
            for (uint32_t k = 0; k < kSlotsPerLine; ++k) {
                if (lines_[i].ids[k] != 0) visit(lines_[i].ids[k], lines_[i].objects[k]);
            }
        }
    }

private:
    // The home slot takes the top bits of the id times 2^64 over the golden
    // ratio; look-ups work in byte offsets into the line array.
    uint64_t homeSlotOf(InstanceId id) const { return (uint64_t(static_cast<uint32_t>(id)) * 0x9e3779b97f4a7c15ull) >> shift_; }
    size_t lineOffsetOf(uint64_t slot) const { return static_cast<size_t>(slot * (sizeof(Line) / kSlotsPerLine)) & byteMask_; }
    uint32_t lineOf(InstanceId id) const { return static_cast<uint32_t>(homeSlotOf(id) / kSlotsPerLine); }
    const Line& lineAt(size_t offset) const {
        return *reinterpret_cast<const Line*>(reinterpret_cast<const char*>(lines_) + offset);
    }
    // Bit k set where the line's slot k holds `id`.
    static uint32_t matchesIn(const Line& line, InstanceId id) {
#if ENGINE_ID_INDEX_SSE
        const __m128i ids = _mm_load_si128(reinterpret_cast<const __m128i*>(line.ids));
        const __m128i equal = _mm_cmpeq_epi32(ids, _mm_set1_epi32(id));
        return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
#else
        uint32_t match = 0;
        for (uint32_t k = 0; k < kSlotsPerLine; ++k) match |= uint32_t(line.ids[k] == id) << k;
        return match;
#endif
    }
    void grow();
    // Puts an entry known to be absent into its home slot, else into the first
    // free slot of its home line or of the lines after it.
    void place(InstanceId id, ReflectedObject* object);
    // The lines after the home one at byte offset `at`, up to its spill.
    ReflectedObject* findSpilled(size_t at, uint32_t spill, InstanceId id) const;

    // Before the first insert: one free line that no one writes.
    static const Line kNoLines[1];

    Line* lines_ = const_cast<Line*>(kNoLines);
    size_t byteMask_ = 0;  // (line count - 1) * the line's size
    uint32_t lineMask_ = 0;
    uint32_t shift_ = 62;  // 64 - log2 of the slot count
    uint32_t size_ = 0;
};

// The registry's index; empty before initObjectRegistry and after shutdownObjectRegistry.
extern InstanceIdIndex gInstanceIdIndex;

}  // namespace engine
