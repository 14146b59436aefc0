#include "drawing/nodes/RendererRegistry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/MainThreadSections.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "objects/entities/EntityComponent.h"

namespace engine {

RendererRegistry* gProcessRendererRegistry = nullptr;

RendererRegistry::RendererRegistry() {
    getCallbackHub().cullingSetup().add(nullptr, &onCullingFinished, this);
}

RendererRegistry::~RendererRegistry() {
    getCallbackHub().cullingSetup().remove(&onCullingFinished, this);
    clearStaticPart();
    clearTransientGroup();
    if (transientEntries_ != nullptr) memFree(transientEntries_, kMemSmallArray);
    if (entries_ != nullptr) memFree(entries_, kMemSmallArray);
}

namespace {

constexpr int32_t kMinimumCapacity = 64;

// The visibility walks read the state bytes a word at a time.
constexpr int32_t kStateGroup = 8;

constexpr uint64_t byteWise(uint8_t value) { return uint64_t{value} * 0x0101010101010101ull; }

uint64_t loadStateGroup(const uint8_t* states) {
    uint64_t word;
    std::memcpy(&word, states, sizeof(word));
    return word;
}

// Whether any byte of the word equals the value.
bool anyStateByte(uint64_t word, uint8_t value) {
    const uint64_t x = word ^ byteWise(value);
    return ((x - byteWise(1)) & ~x & byteWise(0x80)) != 0;
}
constexpr size_t kArrayAlignment = 64;

size_t alignedSize(size_t bytes) { return (bytes + kArrayAlignment - 1) & ~(kArrayAlignment - 1); }

}  // namespace

void RendererRegistry::growStorage() {
    const int64_t wanted = capacity_ == 0 ? kMinimumCapacity : int64_t{capacity_} * 2;
    const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX / 64));
    const size_t entryBytes = alignedSize(sizeof(RegistryEntry) * size_t(capacity));
    const size_t boundsBytes = alignedSize(sizeof(AABB) * size_t(capacity));
    auto* block = static_cast<uint8_t*>(memAllocate(entryBytes + boundsBytes + size_t(capacity), kArrayAlignment,
                                                    kMemSmallArray, 0, ENGINE_MEM_SITE));
    auto* entries = reinterpret_cast<RegistryEntry*>(block);
    auto* bounds = reinterpret_cast<AABB*>(block + entryBytes);
    uint8_t* states = block + entryBytes + boundsBytes;
    if (count_ > 0) {
        std::memcpy(static_cast<void*>(entries), entries_, sizeof(RegistryEntry) * size_t(count_));
        std::memcpy(static_cast<void*>(bounds), bounds_, sizeof(AABB) * size_t(count_));
        std::memcpy(states, states_, size_t(count_));
    }
    if (entries_ != nullptr) memFree(entries_, kMemSmallArray);
    entries_ = entries;
    bounds_ = bounds;
    states_ = states;
    capacity_ = capacity;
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

RendererDrawInfo* RendererRegistry::removeListed(int32_t index) {
    if (index < 0 || index >= count_) {
        reportError("A renderer was removed from the scene with an entry index it does not have", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return nullptr;
    }
    RegistryEntry& removedEntry = entries_[index];
    RendererDrawInfo* removed = removedEntry.drawInfo;
    if (isIterating()) {
        if ((removedEntry.flags & kRegistryEntryRemovalPending) == 0) {
            removedEntry.flags |= kRegistryEntryRemovalPending;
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
        forgetPreparing(entries_[index]);
        entries_[index].drawInfo = nullptr;
        return removed;
    }
    forgetPreparing(removedEntry);
    const int32_t last = count_ - 1;
    const RegistryEntry& lastEntry = entries_[last];
    const bool moveLast = index != last && lastEntry.drawInfo != nullptr;
    // Only dirty entries are in the dirty list.
    if (((removedEntry.flags | lastEntry.flags) & kRegistryEntryDirty) != 0) followDirtyEntries(index, last, moveLast);
    if (moveLast) moveLastInto(index, last);
    count_ = last;
    return removed;
}

void RendererRegistry::followDirtyEntries(int32_t index, int32_t last, bool moveLast) {
    // The dirty list forgets the removed entry and follows the moved one.
    for (int32_t i = 0; i < dirty_.size();) {
        if (dirty_[i] == index || (dirty_[i] == last && !moveLast)) {
            dirty_[i] = dirty_.back();
            dirty_.pop_back();
            continue;
        }
        if (dirty_[i] == last) dirty_[i] = index;
        ++i;
    }
}

void RendererRegistry::processPendingRemovals() {
    // Highest index first: an entry moved into a hole is never one still to go.
    std::stable_sort(pendingRemovals_.begin(), pendingRemovals_.end());
    for (int32_t i = pendingRemovals_.size() - 1; i >= 0; --i) {
        const int32_t index = pendingRemovals_[i];
        if (index < count_) entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryRemovalPending);
        remove(index);
    }
    pendingRemovals_ = DynamicArray<int32_t>(kMemSmallArray);
}

void RendererRegistry::updateDirtyBounds() {
    for (int32_t i = 0; i < dirty_.size(); ++i) {
        const int32_t index = dirty_[i];
        if (index < 0 || index >= count_) continue;
        RegistryEntry& entry = entries_[index];
        if ((entry.flags & kRegistryEntryDirty) == 0) continue;
        // The list empties: no entry keeps the bit without its index listed.
        entry.flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
        if (entry.drawInfo != nullptr) bounds_[index] = entry.drawInfo->getWorldBounds();
    }
    dirty_.resize(0);
}

void RendererRegistry::notifyVisible(const VisibleEntryLists& visible) {
    const int32_t count = count_;
    for (int32_t i = 0; i < visible.staticCount; ++i) {
        const int32_t index = visible.staticIndices[i];
        if (index >= 0 && index < count) states_[index] |= kVisibleThisFrame;
    }
    const int32_t staticCount = getStaticCount();
    for (int32_t i = 0; i < visible.dynamicCount; ++i) {
        const int32_t index = visible.dynamicIndices[i] + staticCount;
        if (index >= staticCount && index < count) states_[index] |= kVisibleThisFrame;
    }
    beginIteration();
    bool readersDone = visible.waitForReaders == nullptr;
    // Only drawables that were not visible last frame are told: the state
    // bytes are looked at eight at a time, and most groups hold none of them.
    for (int32_t group = 0; group < count; group += kStateGroup) {
        if (group + kStateGroup <= count && !anyStateByte(loadStateGroup(states_ + group), kVisibleThisFrame))
            continue;
        const int32_t end = std::min(group + kStateGroup, count);
        for (int32_t i = group; i < end; ++i) {
            if (states_[i] != kVisibleThisFrame) continue;
            if (!readersDone) {
                visible.waitForReaders(visible.readersUser);
                readersDone = true;
            }
            states_[i] |= kVisibilityNotified;
            RegistryEntry& entry = entries_[i];
            if (entry.drawInfo != nullptr && (entry.flags & kRegistryEntryRemovalPending) == 0) {
                entry.drawInfo->onBecameVisible();
            }
        }
    }
    endIteration();
}

void RendererRegistry::endFrameVisibility() {
    // A group of eight with no drawable that went out of sight is rolled
    // over in one step (each byte's this-frame bit becomes its last-frame
    // bit); a group with one is walked byte by byte, since the drawable's
    // handler may remove entries. The count is read again after each group.
    for (int32_t group = 0; group < count_; group += kStateGroup) {
        if (group + kStateGroup <= count_) {
            const uint64_t states = loadStateGroup(states_ + group);
            if (!anyStateByte(states, kVisibleLastFrame)) {
                const uint64_t rolled = (states & byteWise(kVisibleThisFrame)) << 1;
                std::memcpy(states_ + group, &rolled, sizeof(rolled));
                continue;
            }
        }
        for (int32_t i = group; i < group + kStateGroup && i < count_; ++i) {
            const uint8_t state = states_[i];
            if (state == kVisibleLastFrame && entries_[i].drawInfo != nullptr &&
                (entries_[i].flags & kRegistryEntryRemovalPending) == 0) {
                entries_[i].drawInfo->onBecameInvisible();
            }
            states_[i] = (state & kVisibleThisFrame) != 0 ? kVisibleLastFrame : 0;
        }
    }
}

void RendererRegistry::prepareAllForCulling() {
    // Every other drawable's operation is the base's, which does nothing:
    // the walk, which would read each drawable's cold first line, is skipped.
    if (preparingEntries_ == 0) return;
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].drawInfo != nullptr) entries_[i].drawInfo->prepareForCulling();
    }
}

void RendererRegistry::preFramePass() {
    ++preFramePasses_;
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].drawInfo != nullptr) entries_[i].drawInfo->savePreviousWorldMatrix();
    }
}

void RendererRegistry::runDeferredUpdates() {
    const MainThreadSectionTimer timer(kSectionRendererDeferredUpdates);
    ++deferredUpdateRuns_;
    prepareAllForCulling();
}

namespace {
// How many drawables ahead the group's destruction fetches.
constexpr int32_t kTransientPrefetchAhead = 8;
}  // namespace

void RendererRegistry::growTransientEntries() {
    const int32_t capacity = transientCapacity_ > 0 ? transientCapacity_ * 2 : 1;
    void* grown = memReallocate(transientEntries_, sizeof(TransientEntry) * size_t(capacity), alignof(TransientEntry),
                                kMemSmallArray, 0, ENGINE_MEM_SITE);
    transientEntries_ = static_cast<TransientEntry*>(grown);
    transientCapacity_ = capacity;
}

void RendererRegistry::destroyTransientEntries(const TransientEntry* entries, int32_t count,
                                               const TransientDestroy* destroys) {
    int32_t plain = 0;
    for (int32_t i = 0; i < count;) {
        const TransientEntry entry = entries[i];
        if (entry.kind != nullptr) {
            if (entry.kind->destroyRun != nullptr) {
                i += entry.kind->destroyRun(entries + i, count - i);
            } else {
                entry.kind->destroy(entry.object);
                ++i;
            }
            continue;
        }
        // The draw infos were set up a whole group ago and have left the
        // nearer caches: the one a few entries ahead, and the fields right
        // after it (the request's own, which its destruction reads), is
        // fetched while this one goes. Request entries are small enough for
        // the hardware's own fetching.
        if (i + kTransientPrefetchAhead < count && entries[i + kTransientPrefetchAhead].kind == nullptr) {
            const auto* bytes = static_cast<const char*>(entries[i + kTransientPrefetchAhead].object);
            __builtin_prefetch(bytes, 1);
            __builtin_prefetch(bytes + sizeof(RendererDrawInfo), 1);
            __builtin_prefetch(bytes + sizeof(RendererDrawInfo) + 64, 1);
        }
        if (TransientDestroy destroy = destroys[plain]) destroy(static_cast<RendererDrawInfo*>(entry.object));
        ++plain;
        ++i;
    }
}

void RendererRegistry::clearTransientGroup() {
    // The group is taken out before its drawables are destroyed: one that
    // appends to the group while it goes appends to a new group, which the
    // next turn destroys. The storage stays for the next frame's group.
    while (transientCount_ > 0) {
        TransientEntry* entries = transientEntries_;
        const int32_t count = transientCount_;
        const int32_t capacity = transientCapacity_;
        transientEntries_ = nullptr;
        transientCount_ = transientCapacity_ = 0;
        DynamicArray<TransientDestroy> destroys(kMemSmallArray);
        destroys.swap(transientDestroys_);
        transientBounds_.resize(0);
        transientPlainFilled_ = 0;
        transientPlainBounds_.resize(0);
        destroyTransientEntries(entries, count, destroys.data());
        if (transientEntries_ == nullptr) {
            transientEntries_ = entries;
            transientCapacity_ = capacity;
        } else {
            memFree(entries, kMemSmallArray);
        }
        if (transientDestroys_.capacity() == 0) {
            destroys.resize(0);
            destroys.swap(transientDestroys_);
        }
    }
    transientBounds_.resize(0);
    transientPlainFilled_ = 0;
    transientPlainBounds_.resize(0);
}

void RendererRegistry::fillTransientBounds() const {
    for (int32_t i = transientBounds_.size(); i < transientCount_; ++i) {
        const TransientEntry& entry = transientEntries_[i];
        if (entry.kind == nullptr) {
            transientBounds_.push_back(transientPlainBounds_[transientPlainFilled_++]);
            continue;
        }
        AABB box;
        entry.kind->worldBounds(entry.object, box);
        transientBounds_.push_back(box);
    }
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
        if (index < 0 || index >= count_) continue;
        if ((entries_[index].flags & kRegistryEntryDirty) == 0) continue;
        entries_[index].flags &= static_cast<uint8_t>(~kRegistryEntryDirty);
        if (entries_[index].drawInfo != nullptr) entries_[index].drawInfo->refreshRegistryEntry();
    }
    if (count >= dirty_.size()) {
        dirty_.resize(0);
    } else {
        dirty_.erase(dirty_.begin(), dirty_.begin() + count);
    }
}

RendererRegistry* makeRendererRegistry() {
    if (gProcessRendererRegistry == nullptr) {
        void* memory =
            memAllocate(sizeof(RendererRegistry), alignof(RendererRegistry), kMemManagers, 0, ENGINE_MEM_SITE);
        gProcessRendererRegistry = new (memory) RendererRegistry();
    }
    return gProcessRendererRegistry;
}

RendererRegistry* findRendererRegistry() { return gProcessRendererRegistry; }

void releaseRendererRegistry() {
    if (gProcessRendererRegistry == nullptr) return;
    gProcessRendererRegistry->~RendererRegistry();
    memFree(gProcessRendererRegistry, kMemManagers);
    gProcessRendererRegistry = nullptr;
}

}  // namespace engine
