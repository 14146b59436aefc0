#pragma once
// How command lists name a render target: a built-in target of the current
// camera (types 1 to 15), a temporary of the list by name, or an object.

#include <cstdint>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/model/InstanceId.h"

namespace engine {

// Type 1: the active render target; 2: the current camera's target texture
// (absent means the back buffer); 3..15: the camera's other built-in targets.
constexpr int32_t kTargetActive = 1;
constexpr int32_t kTargetCameraTarget = 2;
constexpr int32_t kLastBuiltinTarget = 15;
constexpr int32_t kBuiltinTargetSlots = 16;
// What scripts pass when they name an object.
constexpr int32_t kTargetObject = 16;

struct RenderTargetIdentifier {
    int32_t type = kTargetObject;
    PropertyNameId nameId = -1;
    InstanceId instanceId = 0;
};

}  // namespace engine
