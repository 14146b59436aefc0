#include "render/RenderClasses.h"

#include "app/callbacks/EngineCallbackLists.h"
#include "objects/entities/EngineClasses.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/LightCommandLists.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/culling/occlusion/OcclusionService.h"
#include "render/culling/occlusion/VisibilityComponents.h"

namespace engine {

void addRenderClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    installLightCommandLists();
    installForwardRenderPasses();
    // One line per class of this library.
    addClassRegistrationFunction(&registerCameraComponentClass);
    addClassRegistrationFunction(&registerOcclusionRegionClass);
    addClassRegistrationFunction(&registerVisibilityGateClass);
    addClassRegistrationFunction(&registerVisibilityDataAssetClass);
    // The scene visibility settings join through the occlusion module's start-up routine.
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, &registerOcclusionCallbacks);
}

}  // namespace engine
