// The scene ranges and the real-time GI data of the per-scene texture
// settings: appending another scene's data with its indices moved past ours,
// removing one scene's run with the indices behind it moved back, and the
// renderer lookup.

#include <algorithm>

#include "app/settings/SceneTextureSettings.h"

namespace engine {

namespace {

// Appends `count` items; the capacity grows to the larger of twice itself and what is needed.
template <typename T>
void appendGrowing(DynamicArray<T>& array, const T* items, int32_t count) {
    // A zero or negative count leaves the array untouched, so callers can pass the size of an
    // empty source directly.
    if (count <= 0) return;
    const uint32_t needed = static_cast<uint32_t>(array.size()) + static_cast<uint32_t>(count);
    // With capacity 8, needing 9 reserves 16, while needing 40 reserves 40. The reserve may move
    // the storage, so items must not point into the same array.
    if (needed > array.capacity()) array.reserve(std::max(array.capacity() * 2, needed));
    for (int32_t i = 0; i < count; ++i) array.push_back(items[i]);
}

// Index fields come from stored data: they move with wrapping 32-bit arithmetic.
void addWrapping(int32_t& value, int64_t delta) {
    // The cast keeps the low 32 bits of delta, so negative moves work too: 5 with delta -3 gives
    // 2. Unsigned addition wraps, where signed overflow would be undefined.
    value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

}  // namespace

// Linear search; if a handle occurs twice, the first range wins. Returns -1 when there is none.
int32_t findSceneRange(const SceneRangeTable& table, int32_t sceneHandle) {
    for (int32_t i = 0; i < table.size(); ++i) {
        if (table[i].sceneHandle == sceneHandle) return i;
    }
    return -1;
}

void setSingleSceneRange(SceneRangeTable& table, int32_t sceneHandle, int32_t count) {
    // Returns before the clear, so a count of 0 keeps whatever ranges the table already had.
    if (count == 0) return;
    table.clear();
    table.push_back(SceneRange{sceneHandle, 0, count});
}

// Unlike setSingleSceneRange, this records a range even when count is 0.
void appendSceneRange(SceneRangeTable& table, int32_t sceneHandle, int32_t start, int32_t count) {
    const SceneRange range{sceneHandle, start, count};
    appendGrowing(table, &range, 1);
}

// The sizes are taken before anything is appended, because they are both the start of the new
// elements and the distance their indices move. With 3 systems here, a placement of the other
// scene that names system 1 ends up naming system 4. other must be a different object, as its
// arrays are read while these grow.
void RealtimeGISceneData::append(int32_t sceneHandle, const RealtimeGISceneData& other) {
    const int32_t placements = rendererPlacements.size();
    const int32_t systemCount = systems.size();
    const int32_t entries = realtimeTextureEntries.size();
    const int32_t links = systemLinks.size();
    appendSceneRange(systemRanges, sceneHandle, systemCount, other.systems.size());

    appendGrowing(rendererPlacements, other.rendererPlacements.data(), other.rendererPlacements.size());
    appendGrowing(systems, other.systems.data(), other.systems.size());
    appendGrowing(realtimeTextureEntries, other.realtimeTextureEntries.data(), other.realtimeTextureEntries.size());
    appendGrowing(systemLinks, other.systemLinks.data(), other.systemLinks.size());

    // Starts at the old size, so the indices that were already here keep their values.
    for (int32_t i = placements; i < rendererPlacements.size(); ++i) addWrapping(rendererPlacements[i].systemIndex, systemCount);
    for (int32_t i = systemCount; i < systems.size(); ++i) {
        addWrapping(systems[i].firstPlacement, placements);
        addWrapping(systems[i].realtimeEntryIndex, entries);
    }
    for (int32_t i = entries; i < realtimeTextureEntries.size(); ++i) {
        addWrapping(realtimeTextureEntries[i].systemIndex, systemCount);
    }
    for (int32_t i = links; i < systemLinks.size(); ++i) addWrapping(systemLinks[i].systemIndex, systemCount);
    rebuildLookup();
}

// Returns the first realtime texture entry index that moved and by how much, so that indices held
// elsewhere can follow; {-1, 0} means there is nothing to move.
IndexShift RealtimeGISceneData::removeRange(int32_t rangeIndex) {
    if (rangeIndex < 0 || rangeIndex >= systemRanges.size()) return {-1, 0};
    const int32_t firstSystem = systemRanges[rangeIndex].start;
    const int32_t count = systemRanges[rangeIndex].count;
    const bool wasLast = rangeIndex == systemRanges.size() - 1;
    // A range that names systems the table does not hold (damaged or already
    // changed data) removes only itself.
    if (count <= 0 || firstSystem < 0 || firstSystem + count > systems.size()) {
        systemRanges.erase(systemRanges.begin() + rangeIndex);
        return {-1, 0};
    }

    const RealtimeGISystem& first = systems[firstSystem];
    const RealtimeGISystem& last = systems[firstSystem + count - 1];
    const int64_t firstPlacementIndex = first.firstPlacement;
    // Takes the placements of the range as one run, from the first system's start to the last
    // system's end: starts 10 and 14 with 2 placements in the last give 14 + 2 - 10 = 6.
    const int64_t removedPlacements = int64_t{last.firstPlacement} + last.placementCount - firstPlacementIndex;
    // Entry indices need not follow system order, so the span is found by scanning: 4, 6, 5 give
    // lo 4, hi 6 and 3 removed entries.
    int64_t lo = realtimeTextureEntries.size();
    int64_t hi = 0;
    for (int32_t i = firstSystem; i < firstSystem + count; ++i) {
        lo = std::min<int64_t>(lo, systems[i].realtimeEntryIndex);
        hi = std::max<int64_t>(hi, systems[i].realtimeEntryIndex);
    }
    const int64_t removedEntries = hi - lo + 1;

    // Stored indices may name runs outside the arrays: only what lies inside goes.
    const int32_t placementEnd = static_cast<int32_t>(
        std::clamp<int64_t>(firstPlacementIndex + removedPlacements, 0, rendererPlacements.size()));
    // Clamped against the end found above, so begin never passes end. With 10 placements, a run
    // from 12 to 15 becomes 10 to 10 and erases nothing.
    const int32_t placementBegin = static_cast<int32_t>(std::clamp<int64_t>(firstPlacementIndex, 0, placementEnd));
    rendererPlacements.erase(rendererPlacements.begin() + placementBegin, rendererPlacements.begin() + placementEnd);
    // Ends the use of first and last, which refer into systems; everything needed from them was
    // copied out above.
    systems.erase(systems.begin() + firstSystem, systems.begin() + firstSystem + count);
    systemRanges.erase(systemRanges.begin() + rangeIndex);
    const int32_t entryEnd = static_cast<int32_t>(std::clamp<int64_t>(hi + 1, 0, realtimeTextureEntries.size()));
    const int32_t entryBegin = static_cast<int32_t>(std::clamp<int64_t>(lo, 0, entryEnd));
    realtimeTextureEntries.erase(realtimeTextureEntries.begin() + entryBegin,
                                 realtimeTextureEntries.begin() + entryEnd);

    for (int32_t i = placementBegin; i < rendererPlacements.size(); ++i) addWrapping(rendererPlacements[i].systemIndex, -count);
    for (int32_t i = firstSystem; i < systems.size(); ++i) {
        addWrapping(systems[i].firstPlacement, -removedPlacements);
        addWrapping(systems[i].realtimeEntryIndex, -removedEntries);
    }
    // After the erase, rangeIndex is the range that followed the removed one. This relies on
    // ranges being kept in the order of their systems.
    for (int32_t i = rangeIndex; i < systemRanges.size(); ++i) addWrapping(systemRanges[i].start, -count);
    for (int32_t i = entryBegin; i < realtimeTextureEntries.size(); ++i) {
        addWrapping(realtimeTextureEntries[i].systemIndex, -count);
    }
    const uint32_t begin = static_cast<uint32_t>(firstSystem);
    const uint32_t end = begin + static_cast<uint32_t>(count);
    // Links are not grouped by range, so all are checked. After an erase the next link sits at i,
    // so i advances only for a kept one. Removing systems 3 and 4 turns links 2, 3, 6 into 2, 4.
    for (int32_t i = 0; i < systemLinks.size();) {
        const uint32_t system = static_cast<uint32_t>(systemLinks[i].systemIndex);
        if (system >= begin && system < end) {
            systemLinks.erase(systemLinks.begin() + i);
            continue;
        }
        if (system >= end) addWrapping(systemLinks[i].systemIndex, -count);
        ++i;
    }
    rebuildLookup();
    // With no range behind the removed one, no later scene's entries have moved.
    if (wasLast) return {-1, 0};
    // For lo 4 and hi 6 this is {7, -3}: old entry 7 is now entry 4.
    return {static_cast<int32_t>(hi + 1), static_cast<int32_t>(-removedEntries)};
}

void RealtimeGISceneData::resetRanges(int32_t sceneHandle) {
    // Cleared here because setSingleSceneRange leaves the table alone when there are no systems.
    systemRanges.clear();
    setSingleSceneRange(systemRanges, sceneHandle, systems.size());
}

// Has to run after each change to rendererPlacements, since the lookup stores positions in that
// array. Renderer ids 7, 3, 7 at positions 0, 1, 2 become the pairs (3, 1) and (7, 0).
void RealtimeGISceneData::rebuildLookup() {
    rendererLookup.clear();
    rendererLookup.reserve(static_cast<size_t>(rendererPlacements.size()));
    for (int32_t i = 0; i < rendererPlacements.size(); ++i) {
        rendererLookup.push_back(RendererLookupEntry{rendererPlacements[i].renderer.instanceId, i});
    }
    // Stable, so that among equal ids the lowest placement index comes first and is kept.
    std::stable_sort(rendererLookup.begin(), rendererLookup.end(),
                     [](const RendererLookupEntry& a, const RendererLookupEntry& b) { return a.renderer < b.renderer; });
    // Compacts in place: kept never runs ahead of i, so no unread entry is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < rendererLookup.size(); ++i) {
        if (kept > 0 && rendererLookup[i].renderer <= rendererLookup[kept - 1].renderer) continue;
        rendererLookup[kept++] = rendererLookup[i];
    }
    rendererLookup.resize(kept);
}

// Binary search that depends on the sorted, duplicate-free order left by rebuildLookup. Returns -1
// for a renderer without a placement.
int32_t RealtimeGISceneData::findPlacement(InstanceId renderer) const {
    auto found = std::lower_bound(rendererLookup.begin(), rendererLookup.end(), renderer,
                                  [](const RendererLookupEntry& entry, InstanceId id) { return entry.renderer < id; });
    return found != rendererLookup.end() && found->renderer == renderer ? found->placementIndex : -1;
}

// Replaces the contents of out; the hashes keep system order, so out[i] belongs to systems[i].
void RealtimeGISceneData::collectSystemHashes(DynamicArray<Identifier16>& out) const {
    out.clear();
    for (const RealtimeGISystem& system : systems) out.push_back(system.systemHash);
}

// Copies the stored dataHashes, which append and removeRange do not change.
void RealtimeGISceneData::copyDataHashes(DynamicArray<Identifier16>& out) const { out = dataHashes; }

}  // namespace engine
