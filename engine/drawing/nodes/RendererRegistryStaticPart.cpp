// The registry's static part: the static renderers of the active scene's
// occlusion data, first and in the data's order, so that an index in the data
// is an entry index. Renderers the data names that are not loaded keep empty
// entries; so does a slot whose table index the id table does not hold (data
// that does not match the loaded scenes), so the static part always holds the
// service's count and the dynamic accessors start right behind it.

#include <algorithm>
#include <utility>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "drawing/nodes/RendererRegistry.h"
#include "objects/entities/EntityComponent.h"

namespace engine {

namespace {

OcclusionStaticTableSource gStaticTableSource = nullptr;

struct OwnerEntry {
    InstanceId owner;
    int32_t index;
};

}  // namespace

void setOcclusionStaticTableSource(OcclusionStaticTableSource source) { gStaticTableSource = source; }

void RendererRegistry::clearStaticPart() {
    if (gateRuntime_ != nullptr) memFree(gateRuntime_, kMemOcclusion);
    gateRuntime_ = nullptr;
    occlusionHandle_ = 0;
    staticCount_ = 0;
    for (int32_t i = 0; i < rendererCount(); ++i) entry(i).staticSlot = -1;
    // A removal may move the last entry here: look at the same index again.
    for (int32_t i = 0; i < rendererCount();) {
        if (entry(i).drawInfo == nullptr && !isIterating()) {
            const int32_t before = rendererCount();
            remove(i);
            if (rendererCount() < before) continue;
        }
        ++i;
    }
}

void RendererRegistry::requestRebuild() {
    clearStaticPart();
    rebuildPending_ = 1;
}

void RendererRegistry::rebuildIfRequested() {
    if (rebuildPending_ == 0 || isIterating()) return;
    rebuildPending_ = 0;
    rebuildFromOcclusionData();
}

void RendererRegistry::rebuildFromOcclusionData() {
    // Deferred removals name indices that the permutation below would move.
    if (!pendingRemovals_.empty()) processPendingRemovals();
    updateDirtyBounds();
    clearStaticPart();
    OcclusionServiceInterface* service = getOcclusionService();
    OcclusionStaticTable table;
    if (service == nullptr || gStaticTableSource == nullptr || !gStaticTableSource(table) || table.handle == 0) {
        return;
    }
    occlusionHandle_ = table.handle;
    const int32_t slotCount = std::max(service->getStaticRendererCount(occlusionHandle_), 0);

    // Entry of each registered renderer by its owner's id: one sort, then look-ups.
    DynamicArray<OwnerEntry> owners(kMemScratch);
    owners.reserve(static_cast<uint32_t>(rendererCount()));
    for (int32_t i = 0; i < rendererCount(); ++i) {
        const RendererDrawInfo* drawInfo = entry(i).drawInfo;
        const EntityComponent* owner = drawInfo != nullptr ? drawInfo->ownerComponent() : nullptr;
        if (owner != nullptr && owner->getInstanceId() != 0) owners.push_back(OwnerEntry{owner->getInstanceId(), i});
    }
    std::sort(owners.begin(), owners.end(), [](const OwnerEntry& a, const OwnerEntry& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.index < b.index;
    });
    auto findEntry = [&owners](InstanceId id) {
        const OwnerEntry* found = std::lower_bound(owners.begin(), owners.end(), id,
                                                   [](const OwnerEntry& a, InstanceId b) { return a.owner < b; });
        return found != owners.end() && found->owner == id ? found->index : -1;
    };

    const AABB empty{Vector3{0, 0, 0}, Vector3{0, 0, 0}};
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        const int32_t tableIndex = service->getStaticRendererTableIndex(occlusionHandle_, slot);
        int32_t found = -1;
        if (tableIndex >= 0 && tableIndex < table.rendererIds.size() && table.rendererIds[tableIndex] != 0) {
            found = findEntry(table.rendererIds[tableIndex]);
        }
        // A renderer the table names twice keeps its first slot; the later one stays empty.
        if (found >= 0 && entry(found).staticSlot == -1) {
            entry(found).staticSlot = slot;
            continue;
        }
        const int32_t added = appendNode(nullptr, 0, empty);
        entry(added).staticSlot = slot;
    }

    // Every slot has exactly one entry: move each to its slot.
    for (int32_t j = 0; j < rendererCount(); ++j) {
        for (int32_t s = entry(j).staticSlot; s != -1 && s != j; s = entry(j).staticSlot) {
            std::swap(entry(j), entry(s));
            std::swap(bounds(j), bounds(s));
            std::swap(states_[j], states_[s]);
            if (entry(j).drawInfo != nullptr) entry(j).drawInfo->setRegistryIndex(j);
            if (entry(s).drawInfo != nullptr) entry(s).drawInfo->setRegistryIndex(s);
        }
    }
    staticCount_ = slotCount;
    gateRuntime_ = service->buildGateStateBits(occlusionHandle_);
}

void RendererRegistry::setGateState(int32_t gateIndex, bool open) {
    OcclusionServiceInterface* service = getOcclusionService();
    if (service == nullptr || occlusionHandle_ == 0) return;
    service->setGateState(occlusionHandle_, gateRuntime_, gateIndex, open);
}

}  // namespace engine
