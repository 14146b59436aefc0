#include "lighting/probes/CubemapCaptureProbeManager.h"

#include <new>

#include "core/memory/Memory.h"
#include "gfx/textures/TextureBase.h"

namespace engine {

namespace {
CubemapCaptureProbeManager* gProbeManager = nullptr;
}  // namespace

void CubemapCaptureProbeManager::setDefaultReflection(TextureBase* cubemap, float intensity) {
    defaultReflection_ = cubemap != nullptr ? cubemap->getInstanceId() : 0;
    defaultIntensity_ = intensity;
}

CubemapCaptureProbeManager* getCubemapCaptureProbeManager() { return gProbeManager; }

void createCubemapCaptureProbeManager() {
    if (gProbeManager != nullptr) return;
    void* block = memAllocateSimple(sizeof(CubemapCaptureProbeManager), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gProbeManager = new (block) CubemapCaptureProbeManager();
}

void destroyCubemapCaptureProbeManager() {
    if (gProbeManager == nullptr) return;
    gProbeManager->~CubemapCaptureProbeManager();
    memFree(gProbeManager, kMemBookkeeping);
    gProbeManager = nullptr;
}

}  // namespace engine
