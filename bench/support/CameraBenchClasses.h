#pragma once
// The classes a benchmark with a camera needs, and the camera: the texture,
// mesh, lighting and render classes added to whatever the benchmark added
// before, the class registry built and finalized, the null device made
// current and a camera on an entity of its own. Once per process; the
// camera lives until the process ends.

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"

namespace engine::bench {

inline CameraComponent* startCameraBenchClasses(NullDevice& device) {
    addTextureClassRegistrations();
    addMeshClassRegistrations();
    addLightingClassRegistrations();
    addRenderClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    setCurrentGraphicsDevice(&device);
    GameEntity* entity =
        createEntityWithComponents("camera", "TransformComponent", "CameraComponent", static_cast<const char*>(nullptr));
    return static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
}

}  // namespace engine::bench
