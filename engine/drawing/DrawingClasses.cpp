#include "drawing/DrawingClasses.h"

#include "app/callbacks/EngineCallbackLists.h"
#include "drawing/occlusion/OcclusionService.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addDrawingClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerOcclusionRegionClass);
    addClassRegistrationFunction(&registerVisibilityGateClass);
    addClassRegistrationFunction(&registerVisibilityDataAssetClass);
    // The scene visibility settings join through the occlusion module's start-up routine.
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, &registerOcclusionCallbacks);
}

}  // namespace engine
