#pragma once
// A camera's render-path holder: what the render paths keep per camera between
// renders. For now the camera-effect chain (the opaque stage's and the final
// stage's image effects and the targets between them); the built-in targets
// come with the render entry.
//
// Main thread only. Owned by its camera.

#include "lighting/effects/CameraEffectChain.h"

namespace engine {

struct RenderPathData {
    CameraEffectChain effectChain;
};

}  // namespace engine
