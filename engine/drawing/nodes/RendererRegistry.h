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
//
// Visibility: culling marks what each camera sees (notifyVisible); a drawable
// hears becameVisible once when it turns visible and becameInvisible once at
// the end of the first frame it is no longer seen.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "math/Bounds.h"
#include "objects/model/InstanceId.h"

namespace engine {

// Entry flags.
constexpr uint8_t kRegistryEntryStatic = 1u << 0;
constexpr uint8_t kRegistryEntryDirty = 1u << 1;
constexpr uint8_t kRegistryEntryRemovalPending = 1u << 2;
// The drawable had preparesEachFrame set when it was appended.
constexpr uint8_t kRegistryEntryPreparesEachFrame = 1u << 3;

// Visibility state bytes, one per entry.
constexpr uint8_t kVisibleThisFrame = 1u << 0;
constexpr uint8_t kVisibleLastFrame = 1u << 1;
constexpr uint8_t kVisibilityNotified = 1u << 2;

// What culling found visible: indices into the static part and into the
// dynamic part (offset by the static count).
struct VisibleEntryLists {
    const int32_t* staticIndices = nullptr;
    int32_t staticCount = 0;
    const int32_t* dynamicIndices = nullptr;
    int32_t dynamicCount = 0;
    // Jobs that read the drawables may still run: a handler calls this (when
    // set) before it first changes a drawable or sends it a message.
    void (*waitForReaders)(void* user) = nullptr;
    void* readersUser = nullptr;
};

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
    // Position in the occlusion data's static renderer list; -1 for dynamic entries.
    int32_t staticSlot = -1;
};

class RendererRegistry {
public:
    // Listens on the hub's culling list (onCullingFinished) while it lives.
    RendererRegistry();
    ~RendererRegistry();
    RendererRegistry(const RendererRegistry&) = delete;
    RendererRegistry& operator=(const RendererRegistry&) = delete;

    // The entry index, or -1 (reported, naming the drawable's entity) while
    // the registry is being iterated. Calls the drawable's prepareForCulling first.
    int32_t add(RendererDrawInfo* drawInfo);
    // Appends an entry {drawable, layer, no static slot, no detail levels,
    // flags clear} with its bounds and a zero state byte; its index.
    int32_t appendNode(RendererDrawInfo* drawInfo, int32_t layer, const AABB& bounds) {
        if (count_ == capacity_) growStorage();
        const int32_t index = count_++;
        RegistryEntry& entry = entries_[index];
        entry = RegistryEntry{};
        entry.drawInfo = drawInfo;
        if (drawInfo != nullptr && drawInfo->preparesEachFrame != 0) {
            entry.flags = kRegistryEntryPreparesEachFrame;
            ++preparingEntries_;
        }
        entry.layer = layer;
        bounds_[index] = bounds;
        states_[index] = 0;
        return index;
    }
    // The removed entry's drawable. Moves the last entry into the hole and
    // tells its drawable (setRegistryIndex); an empty last entry is dropped
    // instead. An index out of range is reported and gives null. While the
    // registry is iterated the entry is only flagged and listed for
    // processPendingRemovals. Inline for the common case (an index in range,
    // nothing iterating, no dirty entry listed): one move of the last entry.
    RendererDrawInfo* remove(int32_t index) {
        if (index < staticCount_ || index >= count_ || iterationDepth_ != 0 || dirty_.size() != 0) {
            return removeListed(index);
        }
        RendererDrawInfo* removed = entries_[index].drawInfo;
        forgetPreparing(entries_[index]);
        const int32_t last = --count_;
        if (index != last && entries_[last].drawInfo != nullptr) moveLastInto(index, last);
        return removed;
    }
    // The deferred removals, from the highest index down.
    void processPendingRemovals();
    int32_t pendingRemovalCount() const { return pendingRemovals_.size(); }
    // Appends the index to the dirty list once (flag bit 1).
    void markEntryDirty(int32_t index);

    int32_t rendererCount() const { return count_; }
    RegistryEntry& entry(int32_t index) { return entries_[index]; }
    const RegistryEntry& entry(int32_t index) const { return entries_[index]; }
    AABB& bounds(int32_t index) { return bounds_[index]; }
    const RegistryEntry* entries() const { return entries_; }
    RegistryEntry* entries() { return entries_; }
    const AABB* boundsArray() const { return bounds_; }
    const DynamicArray<int32_t>& dirtyList() const { return dirty_; }
    uint8_t visibilityState(int32_t index) const { return states_[index]; }
    const uint8_t* visibilityStates() const { return states_; }

    // Entries 0 .. static count - 1 are the occlusion data's static renderers
    // in the data's order (empty entries for those not loaded); 0 without data.
    int32_t getStaticCount() const { return staticCount_; }
    int32_t getDynamicCount() const { return count_ - getStaticCount(); }
    RegistryEntry* getDynamicNodes() { return entries_ + getStaticCount(); }
    const AABB* getDynamicBounds() const { return bounds_ + getStaticCount(); }

    // Culling and node building walk the arrays inside begin/end; add refuses meanwhile.
    void beginIteration() { ++iterationDepth_; }
    void endIteration() { --iterationDepth_; }
    bool isIterating() const { return iterationDepth_ > 0; }
    void setIterating(bool iterating) { iterating ? beginIteration() : endIteration(); }

    // Refreshes the bounds of each listed entry still below the count whose
    // dirty bit is set, from its drawable's world bounds; empties the list.
    void updateDirtyBounds();
    // Marks the visible entries and tells each drawable that was not visible
    // last frame, once per frame however many cameras see it.
    void notifyVisible(const VisibleEntryLists& visible);
    // Tells the drawables seen last frame and not this one; the frame's
    // visibility becomes the previous frame's.
    void endFrameVisibility();
    // prepareForCulling on every drawable while one that sets
    // preparesEachFrame is registered; nothing otherwise.
    void prepareAllForCulling();

    // Standalone drawables of the current frame only; the group destroys each
    // with its destroy function when cleared.
    using TransientDestroy = void (*)(RendererDrawInfo* drawInfo);
    struct TransientRequestKind;
    // One entry of the group: a draw info (kind null) or a request of the kind.
    struct TransientEntry {
        void* object;
        const TransientRequestKind* kind;
    };
    // An entry whose draw info is made when it is first read: `drawInfo`
    // gives it (null: nothing to draw), `worldBounds` the box the group culls
    // it by (asked for when the group's boxes are first read), `destroy` ends
    // the object. `destroyRun`, when given, ends the objects of the entries
    // from the first on while they are of this kind, and returns how many it
    // ended (at least one); it must not append to the group.
    struct TransientRequestKind {
        RendererDrawInfo* (*drawInfo)(void* object);
        void (*worldBounds)(const void* object, AABB& out);
        void (*destroy)(void* object);
        int32_t (*destroyRun)(const TransientEntry* entries, int32_t count) = nullptr;
    };
    // Inline: one-frame requests append their world box from registers.
    int32_t appendTransient(RendererDrawInfo* drawInfo, const AABB& bounds, TransientDestroy destroy) {
        const int32_t index = pushTransientEntry(TransientEntry{drawInfo, nullptr});
        transientPlainBounds_.push_back(bounds);
        transientDestroys_.push_back(destroy);
        return index;
    }
    int32_t appendTransientRequest(void* object, const TransientRequestKind& kind) {
        return pushTransientEntry(TransientEntry{object, &kind});
    }
    int32_t transientCount() const { return transientCount_; }
    // A request entry's draw info is made here when it has none yet.
    RendererDrawInfo* transientNode(int32_t index) const {
        const TransientEntry& entry = transientEntries_[index];
        return entry.kind != nullptr ? entry.kind->drawInfo(entry.object)
                                     : static_cast<RendererDrawInfo*>(entry.object);
    }
    // One box per entry; the request entries' boxes are asked for here when
    // missing (on the main thread: the cull's jobs read the copy in its results).
    const AABB* transientBounds() const {
        if (transientBounds_.size() != transientCount_) fillTransientBounds();
        return transientBounds_.data();
    }
    // Destroys every standalone drawable of the group and empties it; what a
    // destruction appends meanwhile is destroyed too. The group is taken out
    // while its drawables go (the count reads what was appended since).
    void clearTransientGroup();

    // Refreshes every dirty entry through its drawable (refreshRegistryEntry)
    // and empties the dirty list.
    void flushChangedEntries();
    // Frame pacing's pass before a frame with motion vectors: every listed
    // drawable keeps its world matrix as the previous frame's.
    void preFramePass();
    // After the frame's rendering: prepareAllForCulling.
    void runDeferredUpdates();

    // The static part (RendererRegistryStaticPart.cpp). clearStaticPart frees
    // the gate bits, forgets the data and drops every empty entry;
    // requestRebuild clears and asks for a rebuild, which rebuildIfRequested
    // runs (never while the registry is iterated). The rebuild orders the
    // static renderers of the active scene's occlusion data first, entry i
    // holding static slot i, and takes the gate bits from the service.
    void clearStaticPart();
    void requestRebuild();
    void rebuildIfRequested();
    void rebuildFromOcclusionData();
    // Forwards a gate's state to the occlusion service; nothing without data.
    void setGateState(int32_t gateIndex, bool open);
    uintptr_t occlusionHandle() const { return occlusionHandle_; }
    const uint32_t* gateRuntime() const { return gateRuntime_; }
    bool isRebuildPending() const { return rebuildPending_ != 0; }

    int32_t flushCount() const { return flushes_; }
    int32_t preFramePassCount() const { return preFramePasses_; }
    int32_t deferredUpdateCount() const { return deferredUpdateRuns_; }

private:
    // remove with its reports, deferral and dirty-list upkeep.
    RendererDrawInfo* removeListed(int32_t index);
    // The entry leaves the count of those the per-frame pass must visit.
    void forgetPreparing(RegistryEntry& entry) {
        if ((entry.flags & kRegistryEntryPreparesEachFrame) == 0) return;
        entry.flags &= static_cast<uint8_t>(~kRegistryEntryPreparesEachFrame);
        --preparingEntries_;
    }
    // The last entry, its bounds and state into the hole; its drawable learns the index.
    void moveLastInto(int32_t index, int32_t last) {
        // The drawable is told through the pointer read from the last entry,
        // not read back from the hole, whose page is likely cold.
        RendererDrawInfo* moved = entries_[last].drawInfo;
        entries_[index] = entries_[last];
        bounds_[index] = bounds_[last];
        states_[index] = states_[last];
        moved->setRegistryIndex(index);
    }
    // Doubles the capacity of the three arrays (at least kMinimumCapacity).
    void growStorage();
    // Drops the removed entry's index from the dirty list and renames the
    // moved one's (from `last` to `index`); only called when either is dirty.
    void followDirtyEntries(int32_t index, int32_t last, bool moveLast);

    // The entries, bounds and state bytes share one block of `capacity_`
    // elements each, entries first, each array on a cache line: a removal or
    // an append touches one allocation, and the count and capacity are kept once.
    RegistryEntry* entries_ = nullptr;
    AABB* bounds_ = nullptr;
    uint8_t* states_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    // Entries flagged kRegistryEntryPreparesEachFrame.
    int32_t preparingEntries_ = 0;
    DynamicArray<int32_t> dirty_ = DynamicArray<int32_t>(kMemSmallArray);
    DynamicArray<int32_t> pendingRemovals_ = DynamicArray<int32_t>(kMemSmallArray);
    // The boxes of the entries past the filled ones.
    void fillTransientBounds() const;
    // A plain array push; its growth (doubling) out of line.
    int32_t pushTransientEntry(const TransientEntry& entry) {
        const int32_t index = transientCount_;
        if (index == transientCapacity_) growTransientEntries();
        transientEntries_[index] = entry;
        transientCount_ = index + 1;
        return index;
    }
    void growTransientEntries();
    // Destroys the entries of a group taken out of the registry; `destroys`
    // are its draw-info entries' functions, in order.
    static void destroyTransientEntries(const TransientEntry* entries, int32_t count, const TransientDestroy* destroys);
    // The group: each entry's object (a draw info, or a request of the
    // entry's kind), in kMemSmallArray storage of transientCapacity_ entries;
    // the world boxes, filled up to the entries' count when read (of them,
    // the draw-info entries' boxes the first transientPlainFilled_ of
    // transientPlainBounds_); and in order the boxes and destroy functions
    // the draw-info entries came with.
    TransientEntry* transientEntries_ = nullptr;
    int32_t transientCount_ = 0;
    int32_t transientCapacity_ = 0;
    mutable DynamicArray<AABB> transientBounds_ = DynamicArray<AABB>(kMemSmallArray);
    mutable int32_t transientPlainFilled_ = 0;
    DynamicArray<AABB> transientPlainBounds_ = DynamicArray<AABB>(kMemSmallArray);
    DynamicArray<TransientDestroy> transientDestroys_ = DynamicArray<TransientDestroy>(kMemSmallArray);
    int32_t iterationDepth_ = 0;
    uint32_t* gateRuntime_ = nullptr;
    uintptr_t occlusionHandle_ = 0;
    int32_t staticCount_ = 0;
    uint8_t rebuildPending_ = 0;
    int32_t flushes_ = 0;
    int32_t preFramePasses_ = 0;
    int32_t deferredUpdateRuns_ = 0;
};

// The hub's culling-finished entry: the registry (user data) marks and tells
// what the camera's culling found visible.
void onCullingFinished(void* registry, const void* cullingParameters, const VisibleEntryLists* results);

// What a rebuild needs of the occlusion module: the active scene's data
// handle and the renderer id table (one instance id per entry of the data's
// renderer table, 0 where no loaded scene names one). The module installs the
// source when it starts; false (or no source) means no occlusion data.
struct OcclusionStaticTable {
    uintptr_t handle = 0;
    DynamicArray<InstanceId> rendererIds = DynamicArray<InstanceId>(kMemScratch);
};
using OcclusionStaticTableSource = bool (*)(OcclusionStaticTable& out);
void setOcclusionStaticTableSource(OcclusionStaticTableSource source);

// The process's registry, made on first use; in line while it exists.
extern RendererRegistry* gProcessRendererRegistry;
RendererRegistry* makeRendererRegistry();
inline RendererRegistry* getRendererRegistry() {
    RendererRegistry* registry = gProcessRendererRegistry;
    return registry != nullptr ? registry : makeRendererRegistry();
}
// The registry when one was made, else null (for callers that must not make one).
RendererRegistry* findRendererRegistry();
void releaseRendererRegistry();

}  // namespace engine
