/*
 * Keeps the process's drawables in three parallel arrays, entries, bounds and visibility states,
 * that share one index. Removing an entry below staticCount_ leaves the indices alone, while
 * removing a later one can move the last entry. Changed entries wait in a dirty list for a flush
 * or a bounds update, and removals requested during a walk wait for processPendingRemovals.
 * Culling results arrive through the callback hub and become visibility notices;
 * endFrameVisibility then ages the states for the next frame.
 */
#include "render/nodes/RendererRegistry.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/EntityComponent.h"
#include "render/nodes/RendererDrawInfo.h"

namespace engine {

namespace {

RendererRegistry* processRegistry = nullptr;

}  // namespace

// The hub is given this object's address, so the destructor removes the same function and pointer
// pair before anything else.
RendererRegistry::RendererRegistry() {
    getCallbackHub().cullingSetup().add(nullptr, &onCullingFinished, this);
}

RendererRegistry::~RendererRegistry() {
    getCallbackHub().cullingSetup().remove(&onCullingFinished, this);
    clearStaticPart();
    clearTransientGroup();
}

void onCullingFinished(void* registry, const void*, const VisibleEntryLists* results) {
    if (registry != nullptr && results != nullptr) static_cast<RendererRegistry*>(registry)->notifyVisible(*results);
}

int32_t RendererRegistry::add(RendererDrawInfo* drawInfo) {
    if (isIterating()) {
        EntityComponent* owner = drawInfo->ownerComponent();
        std::string text = "A renderer cannot join the scene while the renderers are being walked";
        text += owner != nullptr ? std::string(" (entity '") + owner->getName() + "')" : std::string(" (no entity)");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError,
                    owner != nullptr ? owner->getInstanceId() : 0);
        return -1;
    }
    const AABB bounds = drawInfo->getWorldBounds();
    drawInfo->prepareForCulling();
    return appendNode(drawInfo, drawInfo->getLayer(), bounds);
}

int32_t RendererRegistry::appendNode(RendererDrawInfo* drawInfo, int32_t layer, const AABB& bounds) {
    RegistryEntry entry;
    entry.drawInfo = drawInfo;
    entry.layer = layer;
    entries_.push_back(entry);
    bounds_.push_back(bounds);
    states_.push_back(0);
    return entries_.size() - 1;
}

// During a walk the entry is only flagged and queued; otherwise a static slot is emptied and a
// dynamic one is filled by the last entry. The drawable is handed back, not destroyed.
RendererDrawInfo* RendererRegistry::remove(int32_t index) {
    if (index < 0 || index >= entries_.size()) {
        reportError("A renderer was removed from the scene with an entry index it does not have", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return nullptr;
    }
    RendererDrawInfo* removed = entries_[index].drawInfo;
    if (isIterating()) {
        // The flag stops a second request from queueing the index twice, which could later remove
        // whichever entry had moved into the hole.
        if ((entries_[index].flags & kRegistryEntryRemovalPending) == 0) {
            entries_[index].flags |= kRegistryEntryRemovalPending;
            pendingRemovals_.push_back(index);
        }
        return removed;
    }
    if (index < staticCount_) {
        // Static entries never move: the slot stays, empty, so the data's indices hold.
        for (int32_t i = 0; i < dirty_.size(); ++i) {
            if (dirty_[i] != index) continue;
            dirty_[i] = dirty_.back();
            dirty_.pop_back();
            break;
        }
        states_[index] = 0;
        entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
        entries_[index].drawInfo = nullptr;
        return removed;
    }
    const int32_t last = entries_.size() - 1;
    const bool moveLast = index != last && entries_[last].drawInfo != nullptr;
    // The dirty list forgets the removed entry and follows the moved one.
    for (int32_t i = 0; i < dirty_.size();) {
        // The value swapped in from the back is checked again, as i does not advance. Removing
        // entry 2 of 6 with dirty list {2, 5} first gives {5}, then {2}, which now names the moved
        // entry.
        if (dirty_[i] == index || (dirty_[i] == last && !moveLast)) {
            dirty_[i] = dirty_.back();
            dirty_.pop_back();
            continue;
        }
        if (dirty_[i] == last) dirty_[i] = index;
        ++i;
    }
    if (moveLast) {
        entries_[index] = entries_[last];
        bounds_[index] = bounds_[last];
        states_[index] = states_[last];
        entries_[index].drawInfo->setRegistryIndex(index);
    }
    entries_.pop_back();
    bounds_.pop_back();
    states_.pop_back();
    return removed;
}

// Call it once the walk is over: during one, remove would only queue the index again and the reset
// at the end would drop it. Order matters too: with 6 entries and {1, 5} pending, removing 1 first
// would move entry 5 into its place and leave index 5 out of range.
void RendererRegistry::processPendingRemovals() {
    // Highest index first: an entry moved into a hole is never one still to go.
    std::stable_sort(pendingRemovals_.begin(), pendingRemovals_.end());
    for (int32_t i = pendingRemovals_.size() - 1; i >= 0; --i) {
        const int32_t index = pendingRemovals_[i];
        if (index < entries_.size()) entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryRemovalPending);
        remove(index);
    }
    pendingRemovals_ = DynamicArray<int32_t>(kMemSmallArray);
}

// Refreshes only the bounds, but uses up the same list and bits as flushChangedEntries, so entries
// handled here are not refreshed by a later flush unless marked again.
void RendererRegistry::updateDirtyBounds() {
    for (int32_t i = 0; i < dirty_.size(); ++i) {
        const int32_t index = dirty_[i];
        if (index < 0 || index >= entries_.size()) continue;
        RegistryEntry& entry = entries_[index];
        if ((entry.flags & kRegistryEntryDirty) == 0 || entry.drawInfo == nullptr) continue;
        bounds_[index] = entry.drawInfo->getWorldBounds();
        entry.flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
    }
    dirty_.resize(0);
}

void RendererRegistry::notifyVisible(const VisibleEntryLists& visible) {
    const int32_t count = entries_.size();
    for (int32_t i = 0; i < visible.staticCount; ++i) {
        const int32_t index = visible.staticIndices[i];
        if (index >= 0 && index < count) states_[index] |= kVisibleThisFrame;
    }
    const int32_t staticCount = getStaticCount();
    for (int32_t i = 0; i < visible.dynamicCount; ++i) {
        // Dynamic results count from the first dynamic entry: with 100 static entries, a result of
        // 3 means entry 103.
        const int32_t index = visible.dynamicIndices[i] + staticCount;
        if (index >= staticCount && index < count) states_[index] |= kVisibleThisFrame;
    }
    // The callbacks may ask for removals; counting as a walk queues these, so indices and count
    // hold until the loop ends.
    beginIteration();
    for (int32_t i = 0; i < count; ++i) {
        // Equality, not a bit test: an entry also seen last frame, or already notified by an
        // earlier culling this frame, carries further bits and gets no second notice.
        if (states_[i] != kVisibleThisFrame) continue;
        states_[i] |= kVisibilityNotified;
        RegistryEntry& entry = entries_[i];
        if (entry.drawInfo != nullptr && (entry.flags & kRegistryEntryRemovalPending) == 0) {
            entry.drawInfo->onBecameVisible();
        }
    }
    endIteration();
}

void RendererRegistry::endFrameVisibility() {
    for (int32_t i = 0; i < entries_.size(); ++i) {
        const uint8_t state = states_[i];
        // Seen last frame but not in this one. An entry seen in frame 1 ends it as
        // kVisibleLastFrame; if frame 2 misses it, it is notified here and drops to 0.
        if (state == kVisibleLastFrame && entries_[i].drawInfo != nullptr &&
            (entries_[i].flags & kRegistryEntryRemovalPending) == 0) {
            entries_[i].drawInfo->onBecameInvisible();
        }
        states_[i] = (state & kVisibleThisFrame) != 0 ? kVisibleLastFrame : 0;
    }
}

void RendererRegistry::prepareAllForCulling() {
    for (int32_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].drawInfo != nullptr) entries_[i].drawInfo->prepareForCulling();
    }
}

// The result is an index within the transient group, not an entry index. A null destroy function
// means clearTransientGroup merely forgets the drawable.
int32_t RendererRegistry::appendTransient(RendererDrawInfo* drawInfo, const AABB& bounds, TransientDestroy destroy) {
    transientNodes_.push_back(drawInfo);
    transientBounds_.push_back(bounds);
    transientDestroys_.push_back(destroy);
    return transientNodes_.size() - 1;
}

void RendererRegistry::clearTransientGroup() {
    for (int32_t i = 0; i < transientNodes_.size(); ++i) {
        if (transientDestroys_[i] != nullptr) transientDestroys_[i](transientNodes_[i]);
    }
    transientNodes_.resize(0);
    transientBounds_.resize(0);
    transientDestroys_.resize(0);
}

void RendererRegistry::markEntryDirty(int32_t index) {
    RegistryEntry& entry = entries_[index];
    if ((entry.flags & kRegistryEntryDirty) != 0) return;
    if (dirty_.capacity() == static_cast<uint32_t>(dirty_.size())) {
        dirty_.reserve(dirty_.capacity() == 0 ? 1u : dirty_.capacity() * 2u);
    }
    dirty_.push_back(index);
    entry.flags |= kRegistryEntryDirty;
}

void RendererRegistry::flushChangedEntries() {
    ++flushes_;
    // A refresh clears the entry's dirty bit; one that marks itself again
    // lands behind the walk and waits for the next flush.
    const int32_t count = dirty_.size();
    for (int32_t i = 0; i < count && i < dirty_.size(); ++i) {
        const int32_t index = dirty_[i];
        if (index < 0 || index >= entries_.size()) continue;
        if ((entries_[index].flags & kRegistryEntryDirty) == 0 || entries_[index].drawInfo == nullptr) continue;
        entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
        entries_[index].drawInfo->refreshRegistryEntry();
    }
    if (count >= dirty_.size()) {
        dirty_.resize(0);
    } else {
        // Keeps the marks made during the walk: if refreshing 4 in {4, 7} marks it again, the list
        // becomes {4, 7, 4} and {4} remains.
        dirty_.erase(dirty_.begin(), dirty_.begin() + count);
    }
}

RendererRegistry* getRendererRegistry() {
    if (processRegistry == nullptr) {
        void* memory =
            memAllocate(sizeof(RendererRegistry), alignof(RendererRegistry), kMemManagers, 0, ENGINE_MEM_SITE);
        processRegistry = new (memory) RendererRegistry();
    }
    return processRegistry;
}

RendererRegistry* findRendererRegistry() { return processRegistry; }

// Placement new calls for an explicit destructor call and a free under the same label. A later
// getRendererRegistry builds a new registry.
void releaseRendererRegistry() {
    if (processRegistry == nullptr) return;
    processRegistry->~RendererRegistry();
    memFree(processRegistry, kMemManagers);
    processRegistry = nullptr;
}

}  // namespace engine
