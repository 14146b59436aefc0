#include "render/culling/CullingGroups.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {

CullingGroupRegistry* gCullingGroupRegistry = nullptr;

}  // namespace

CullingGroupRegistry* createCullingGroupRegistry() {
    if (gCullingGroupRegistry == nullptr) {
        void* memory = memAllocate(sizeof(CullingGroupRegistry), alignof(CullingGroupRegistry), kMemManagers, 0,
                                   ENGINE_MEM_SITE);
        gCullingGroupRegistry = new (memory) CullingGroupRegistry();
    }
    return gCullingGroupRegistry;
}

void destroyCullingGroupRegistry() {
    if (gCullingGroupRegistry == nullptr) return;
    gCullingGroupRegistry->~CullingGroupRegistry();
    memFree(gCullingGroupRegistry, kMemManagers);
    gCullingGroupRegistry = nullptr;
}

CullingGroupRegistry* getCullingGroupRegistry() { return gCullingGroupRegistry; }

void processCullingGroups(CullingGroupRegistry* registry, const CullingParameters&, InstanceId, CullingResults&,
                          JobFence) {
    if (registry == nullptr || registry->groups.empty()) return;
    // Registered groups come with the script bindings, which register them.
}

}  // namespace engine
