#include "render/RenderClasses.h"

#include "objects/entities/EngineClasses.h"
#include "render/camera/CameraComponent.h"

namespace engine {

void addRenderClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerCameraComponentClass);
}

}  // namespace engine
