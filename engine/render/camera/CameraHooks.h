#pragma once
// What a camera's cull and render call of code above the renderer or of
// passes that come with their own subsystems: the script side's pre-cull,
// pre-render and post-render callbacks (installed with the script runtime),
// the scene environment's skybox material, and the passes attached to a
// camera (glows, flares, the overlay GUI). An empty entry is skipped: a
// camera then renders without it.
//
// Threads: the main thread. The hooks are installed during start-up.

#include <cstdint>

#include "math/Matrix4x4.h"

namespace engine {

class CameraComponent;
class MaterialAsset;
struct FloatRect;
struct ShaderPassContext;

struct CameraHooks {
    using ScriptCallback = void (*)(CameraComponent* camera);
    ScriptCallback scriptPreCull = nullptr;
    ScriptCallback scriptPreRender = nullptr;
    ScriptCallback scriptPostRender = nullptr;
    // The scene environment's skybox material, or null.
    MaterialAsset* (*sceneSkyboxMaterial)() = nullptr;
    // The glow pass for the camera with the given view matrix.
    void (*glowPass)(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context) = nullptr;
    // The flare pass; it draws only for an entity with a running flare layer.
    void (*flarePass)(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context) = nullptr;
    // The entity's overlay layer over the rectangle; nothing without a running layer.
    void (*overlayGui)(CameraComponent* camera, const FloatRect& rect, uint32_t cullingMask,
                       ShaderPassContext& context) = nullptr;
    // The global-illumination debug view, refreshed after a drawn camera's passes.
    void (*giDebugView)() = nullptr;
};

// Replaces every entry; a default-constructed record removes them all.
void installCameraHooks(const CameraHooks& hooks);
const CameraHooks& getCameraHooks();

}  // namespace engine
