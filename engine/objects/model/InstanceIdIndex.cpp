/*
 * Implements the changing half of a hash index from instance ids to objects; the common look-up is
 * inline in the header and calls findSpilled only when the home line cannot settle it. Insert
 * grows the table when needed, replaces an existing entry or hands a new one to place. Place and
 * erase keep each home line's spill and displaced count exact, because find trusts both to end a
 * search early.
 */
#include "objects/model/InstanceIdIndex.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {

namespace {

// Must be a power of two, since grow derives the masks and the shift from it: 256 lines give 1024
// slots.
constexpr uint32_t kFirstLineCount = 256;

}  // namespace

static_assert(sizeof(InstanceIdIndex::Line) == 64);

// Stands in for an empty table so that find needs no null test: its displaced count of 0 ends
// every miss. It is const storage, so insert grows before writing and erase leaves at size 0.
const InstanceIdIndex::Line InstanceIdIndex::kNoLines[1] = {};

constinit InstanceIdIndex gInstanceIdIndex;

void InstanceIdIndex::grow() {
    // At most 2^31 ids exist, so the count stays within 2^30 lines.
    const uint32_t count = lines_ == kNoLines ? kFirstLineCount : (lineMask_ + 1) * 2;
    // As the map's buckets: a failure is the allocator's out-of-memory report.
    const size_t bytes = size_t(count) * sizeof(Line);
    // Line alignment is required by the aligned SSE load in matchesIn.
    Line* fresh = static_cast<Line*>(memAllocate(bytes, alignof(Line), kMemHashMap, 0, ENGINE_MEM_SITE));
    std::memset(static_cast<void*>(fresh), 0, bytes);
    Line* old = lines_;
    const uint32_t oldCount = lineMask_ + 1;
    const bool hadLines = old != kNoLines;
    // The new array, masks and shift must all be in place before the loop below, because place
    // hashes with them. For 256 lines the shift is 64 - 2 - 8 = 54, which leaves 10 bits for 1024
    // slots.
    lines_ = fresh;
    lineMask_ = count - 1;
    byteMask_ = size_t(lineMask_) * sizeof(Line);
    shift_ = 64 - 2 - static_cast<uint32_t>(__builtin_ctz(count));
    static_assert(kSlotsPerLine == 4);
    if (hadLines) {
        for (uint32_t i = 0; i < oldCount; ++i) {
            for (uint32_t k = 0; k < kSlotsPerLine; ++k) {
                // Uses place, not insert: the ids are known to be distinct, and size_ must not
                // change. Spills and displaced counts are rebuilt from zero on the way.
                if (old[i].ids[k] != 0) place(old[i].ids[k], old[i].objects[k]);
            }
        }
        memFree(old, kMemHashMap);
    }
}

void InstanceIdIndex::place(InstanceId id, ReflectedObject* object) {
    const uint64_t slot = homeSlotOf(id);
    const uint32_t home = static_cast<uint32_t>(slot / kSlotsPerLine);
    Line& homeLine = lines_[home];
    const uint32_t k = static_cast<uint32_t>(slot) % kSlotsPerLine;
    if (homeLine.ids[k] == 0) {
        homeLine.ids[k] = id;
        homeLine.objects[k] = object;
        return;
    }
    // At most half the slots are taken, so a free one turns up.
    for (uint32_t distance = 0;; ++distance) {
        Line& line = lines_[(home + distance) & lineMask_];
        const uint32_t free = matchesIn(line, 0);
        if (free == 0) continue;
        const uint32_t at = static_cast<uint32_t>(__builtin_ctz(free));
        line.ids[at] = id;
        line.objects[at] = object;
        // Both counters belong to the home line, not to the line that received the entry, since a
        // look-up starts from home.
        ++homeLine.displaced;
        if (distance > homeLine.spill) homeLine.spill = distance;
        return;
    }
}

ReflectedObject* InstanceIdIndex::findSpilled(size_t at, uint32_t spill, InstanceId id) const {
    // Starts at 1 because find has already compared the home line.
    for (uint32_t distance = 1; distance <= spill; ++distance) {
        at = (at + sizeof(Line)) & byteMask_;
        const Line& line = lineAt(at);
        const uint32_t match = matchesIn(line, id);
        if (match != 0) return line.objects[__builtin_ctz(match)];
    }
    return nullptr;
}

void InstanceIdIndex::insert(InstanceId id, ReflectedObject* object) {
    if (id == 0) return;
    // Keeps the table at most half full: with 1024 slots the 512th entry still fits, while at size
    // 512 the test is 1026 > 1024 and the table doubles. The home line is computed afterwards, as
    // growing changes it.
    if (lines_ == kNoLines || uint64_t(size_ + 1) * 2 > uint64_t(lineMask_ + 1) * kSlotsPerLine) grow();
    const uint32_t home = lineOf(id);
    // Reads the whole spill even past free slots, since an erase may have left a hole before the
    // entry.
    for (uint32_t distance = 0; distance <= lines_[home].spill; ++distance) {
        Line& line = lines_[(home + distance) & lineMask_];
        const uint32_t match = matchesIn(line, id);
        if (match != 0) {
            line.objects[__builtin_ctz(match)] = object;
            return;
        }
    }
    place(id, object);
    ++size_;
}

void InstanceIdIndex::erase(InstanceId id) {
    if (id == 0 || size_ == 0) return;
    const uint32_t home = lineOf(id);
    const uint32_t spill = lines_[home].spill;
    for (uint32_t distance = 0; distance <= spill; ++distance) {
        Line& line = lines_[(home + distance) & lineMask_];
        const uint32_t match = matchesIn(line, id);
        if (match == 0) continue;
        const uint32_t k = static_cast<uint32_t>(__builtin_ctz(match));
        line.ids[k] = 0;
        line.objects[k] = nullptr;
        --size_;
        if (distance != 0 || k != homeSlotOf(id) % kSlotsPerLine) --lines_[home].displaced;
        if (distance == spill && spill != 0) {
            // An entry in the farthest line of this home went: the spill
            // shrinks to the farthest line that still holds one (this line
            // may), so that look-ups of this home stop reading lines that no
            // longer hold any of its entries.
            uint32_t farthest = spill;
            for (; farthest != 0; --farthest) {
                const Line& other = lines_[(home + farthest) & lineMask_];
                bool holdsHome = false;
                for (uint32_t j = 0; j < kSlotsPerLine; ++j) {
                    // A line also holds entries spilled from other homes, so each id is hashed
                    // again to see whose it is.
                    holdsHome |= other.ids[j] != 0 && lineOf(other.ids[j]) == home;
                }
                if (holdsHome) break;
            }
            lines_[home].spill = farthest;
        }
        return;
    }
}

uint32_t InstanceIdIndex::longestProbe() const {
    uint32_t longest = 0;
    if (size_ == 0) return 0;
    for (uint32_t i = 0; i <= lineMask_; ++i) {
        if (lines_[i].spill > longest) longest = lines_[i].spill;
    }
    return longest;
}

void InstanceIdIndex::clear() {
    if (lines_ != kNoLines) memFree(lines_, kMemHashMap);
    // Restores the header's initial values, so the index can be used again and its next insert
    // allocates the first size.
    lines_ = const_cast<Line*>(kNoLines);
    lineMask_ = 0;
    byteMask_ = 0;
    shift_ = 62;
    size_ = 0;
}

}  // namespace engine
