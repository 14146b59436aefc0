#include "render/RenderClasses.h"

#include "objects/entities/EngineClasses.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/LightCommandLists.h"

namespace engine {

void addRenderClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    installLightCommandLists();
    // One line per class of this library.
    addClassRegistrationFunction(&registerCameraComponentClass);
}

}  // namespace engine
