#pragma once
// The cameras' flare pass: the lens flares of the flare manager drawn over a
// camera's render. A camera draws flares only while its entity holds a
// running flare layer; the pass fits the camera's hook (CameraHooks::flarePass).
//
// Main thread only.

#include "lighting/effects/FlareManager.h"
#include "math/Matrix4x4.h"

namespace engine {

class CameraComponent;
struct ShaderPassContext;

// What the flare manager reads of the camera: its position, clip distances,
// stereo state and viewport conversion, with the camera as the fade key.
FlareCameraView makeFlareCameraView(CameraComponent& camera);
// True while the camera's entity holds a running flare layer.
bool cameraDrawsFlares(const CameraComponent& camera);
// Updates the camera's fades and draws its flares for the view matrix;
// nothing for a camera without a running layer or without a flare manager.
void renderCameraFlares(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context);

}  // namespace engine
