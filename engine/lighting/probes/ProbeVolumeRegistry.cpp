/*
 * Owns the single list of running probe-lighting volumes and connects it to the rest of the
 * engine. Creating the registry installs a light-probe callback, which marks automatic volumes for
 * a resample, and a hook through which cameras turn a render node into a volume's list index. Both
 * reach the list through one global pointer, so they are withdrawn before the list is freed.
 */
#include "lighting/probes/ProbeVolumeRegistry.h"

#include <new>

#include "core/log/CallbackHub.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "objects/entities/GameEntity.h"

namespace engine {

namespace {

ProbeLightingVolumeList* gVolumes = nullptr;

// Kinds from 9 up are standalone drawables without an owning entity.
constexpr int32_t kFirstStandaloneRendererKind = 9;

// An index of -1 means the node uses no volume. A volume added since the last frame update also
// answers -1, because only that update hands out indices.
int32_t volumeIndexOfNode(const RenderNode& node) {
    if (gVolumes == nullptr || !gVolumes->enabled() || gVolumes->volumeCount() == 0) return -1;
    const uint32_t mode = (node.renderData.renderFlags & kRenderFlagLightProbeMask) >> kRenderFlagLightProbeShift;
    if (mode != 2 || node.drawInfo == nullptr) return -1;
    if (node.renderData.rendererKind() >= kFirstStandaloneRendererKind) return -1;
    EntityComponent* owner = node.drawInfo->ownerComponent();
    GameEntity* entity = owner != nullptr ? owner->getEntity() : nullptr;
    if (entity == nullptr) return -1;
    auto* volume =
        static_cast<ProbeLightingVolume*>(entity->queryComponent(*ProbeLightingVolume::staticDescriptor()));
    return volume != nullptr ? volume->listIndex() : -1;
}

}  // namespace

void ProbeLightingVolumeList::add(ProbeLightingVolume* volume) { volumes_.push_back(volume); }

void ProbeLightingVolumeList::remove(ProbeLightingVolume* volume) {
    volume->setListIndex(-1);
    for (int32_t i = 0; i < volumes_.size(); ++i) {
        if (volumes_[i] != volume) continue;
        // Fills the gap with the last entry instead of shifting: [A, B, C, D] without B becomes
        // [A, D, C]. Order is not kept, so the next updateProbeLightingVolumes numbers the volumes
        // anew.
        volumes_[i] = volumes_.back();
        volumes_.pop_back();
        return;
    }
}

ProbeLightingVolumeList* getProbeLightingVolumeList() { return gVolumes; }

void markAutomaticProbeVolumesForRefresh() {
    if (gVolumes == nullptr) return;
    for (int32_t i = 0; i < gVolumes->volumeCount(); ++i) {
        ProbeLightingVolume* volume = gVolumes->volumeAt(i);
        if (volume->refreshMode() == kVolumeRefreshAutomatic) volume->requestRefresh();
    }
}

void createProbeVolumeRegistry() {
    if (gVolumes != nullptr) return;
    void* block = memAllocateSimple(sizeof(ProbeLightingVolumeList), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gVolumes = new (block) ProbeLightingVolumeList();
    getCallbackHub().lightProbesChanged().add(&markAutomaticProbeVolumesForRefresh);
    cameraProbeHooks().volumeIndexForNode = &volumeIndexOfNode;
}

void destroyProbeVolumeRegistry() {
    if (gVolumes == nullptr) return;
    cameraProbeHooks().volumeIndexForNode = nullptr;
    getCallbackHub().lightProbesChanged().remove(&markAutomaticProbeVolumesForRefresh);
    // Placement new built the list in a raw block, so the destructor runs by hand and the block
    // goes back under the label it was allocated with.
    gVolumes->~ProbeLightingVolumeList();
    memFree(gVolumes, kMemBookkeeping);
    gVolumes = nullptr;
}

}  // namespace engine
