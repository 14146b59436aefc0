#include "lighting/probes/ProbeVolumeRegistry.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {
ProbeVolumeRegistry* gVolumes = nullptr;
}  // namespace

ProbeVolumeRegistry* getProbeVolumeRegistry() { return gVolumes; }

void createProbeVolumeRegistry() {
    if (gVolumes != nullptr) return;
    void* block = memAllocateSimple(sizeof(ProbeVolumeRegistry), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gVolumes = new (block) ProbeVolumeRegistry();
}

void destroyProbeVolumeRegistry() {
    if (gVolumes == nullptr) return;
    gVolumes->~ProbeVolumeRegistry();
    memFree(gVolumes, kMemBookkeeping);
    gVolumes = nullptr;
}

}  // namespace engine
