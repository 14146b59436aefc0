#pragma once
// The one list of everything drawable: an entry per registered drawable with
// its layer and detail-level fields, a parallel array of world bounds and the
// list of entries whose bounds must be refreshed before culling. Removal moves
// the last entry into the hole and tells its drawable its new index. The frame
// flushes the dirty entries, runs the pre-frame pass and the deferred updates;
// the registry counts those passes.
//
// Threads: the main thread; culling and render jobs read the arrays while no
// entry is added or removed (add refuses while the registry is iterated).
// Memory: the registry uses kMemManagers, its arrays kMemSmallArray; one per
// process, made on first use and freed by releaseRendererRegistry.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"

namespace engine {

class RendererDrawInfo;

// Entry flags.
constexpr uint8_t kRegistryEntryStatic = 1u << 0;
constexpr uint8_t kRegistryEntryDirty = 1u << 1;

struct RegistryEntry {
    RendererDrawInfo* drawInfo = nullptr;
    int32_t layer = 0;
    int32_t word = 0;
    uint16_t slot = 0;
    uint16_t lodManagerIndex = 0;
    // 0 = not subject to detail levels.
    uint16_t lodGroupIndex = 0;
    uint32_t lodMask = 0;
    uint8_t flags = 0;
};

class RendererRegistry {
public:
    // The entry index, or -1 (reported, naming the drawable's entity) while
    // the registry is being iterated. Calls the drawable's prepareForCulling first.
    int32_t add(RendererDrawInfo* drawInfo);
    // Moves the last entry into the hole and tells its drawable (setRegistryIndex).
    void remove(int32_t index);
    // Appends the index to the dirty list once (flag bit 1).
    void markEntryDirty(int32_t index);

    int32_t rendererCount() const { return entries_.size(); }
    RegistryEntry& entry(int32_t index) { return entries_[index]; }
    const RegistryEntry& entry(int32_t index) const { return entries_[index]; }
    AABB& bounds(int32_t index) { return bounds_[index]; }
    const RegistryEntry* entries() const { return entries_.data(); }
    const AABB* boundsArray() const { return bounds_.data(); }
    const DynamicArray<int32_t>& dirtyList() const { return dirty_; }

    // Culling and node building walk the arrays inside begin/end; add refuses meanwhile.
    void beginIteration() { ++iterationDepth_; }
    void endIteration() { --iterationDepth_; }
    bool isIterating() const { return iterationDepth_ > 0; }

    // Refreshes every dirty entry through its drawable (refreshRegistryEntry)
    // and empties the dirty list.
    void flushChangedEntries();
    void preFramePass() { ++preFramePasses_; }
    void runDeferredUpdates() { ++deferredUpdateRuns_; }

    int32_t flushCount() const { return flushes_; }
    int32_t preFramePassCount() const { return preFramePasses_; }
    int32_t deferredUpdateCount() const { return deferredUpdateRuns_; }

private:
    DynamicArray<RegistryEntry> entries_ = DynamicArray<RegistryEntry>(kMemSmallArray);
    DynamicArray<AABB> bounds_ = DynamicArray<AABB>(kMemSmallArray);
    DynamicArray<int32_t> dirty_ = DynamicArray<int32_t>(kMemSmallArray);
    int32_t iterationDepth_ = 0;
    int32_t flushes_ = 0;
    int32_t preFramePasses_ = 0;
    int32_t deferredUpdateRuns_ = 0;
};

RendererRegistry* getRendererRegistry();
void releaseRendererRegistry();

}  // namespace engine
