#pragma once
// Drawing a camera's sky: the sky sphere or the six-face cube around the
// camera, with an infinitely deep projection so that the sky never clips, and
// the sun's direction and colour in the device's built-in values.
//
// The lighting library sits below the cameras, so a camera describes itself
// through SkyCameraView. The sun is the live scene environment's (no sun:
// direction (0, 0, -1, 0) and colour 0).
//
// Threads: the main thread (the thread that renders).

#include <cstdint>

#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class GraphicsDevice;
class MaterialAsset;

// What the sky needs of the camera it is drawn for.
struct SkyCameraView {
    Vector3 position;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    bool orthographic = false;
    // The camera draws both eyes of a stereo device.
    bool stereo = false;
    // In stereo, the stereo display draws the sky with its own transforms:
    // only the world matrix is set.
    bool stereoDisplayOwnsSky = false;
    // The camera's projection with the given near plane, for eye 0 or 1, or
    // -1 without stereo; null gives an infinite perspective of 60 degrees.
    void (*projectionWithNear)(const void* camera, int32_t eye, float nearPlane, Matrix4x4* out) = nullptr;
    // The eye's view matrix (eye 0 or 1); null gives the device's view.
    void (*eyeView)(const void* camera, int32_t eye, Matrix4x4* out) = nullptr;
    const void* camera = nullptr;
};

// The scene's sun: its forward axis in world space and its GPU colour; false
// without live environment settings or without a sun.
bool getSkySun(Vector3* forward, float colour[4]);

// Cube-map probes raise the depth while they draw their faces: the sun is
// then drawn without colour.
void beginSkyProbeCapture();
void endSkyProbeCapture();
int32_t skyProbeCaptureDepth();

// Sky transform constants: the sky's radius is the far clip times the scale
// factor; near' = near clip x kSkyNearFactor; the infinite projection has
// element 10 = kSkyInfiniteDepth and element 14 = near' x kSkyInfiniteOffset.
constexpr float kSkyFarScale = 10.0f;
constexpr float kSkyNearFactor = 1.0f;
constexpr float kSkyInfiniteEpsilon = 1.0e-6f;
constexpr float kSkyInfiniteDepth = -1.0f + kSkyInfiniteEpsilon;
constexpr float kSkyInfiniteOffset = -2.0f + kSkyInfiniteEpsilon;
// The world scale under a stereo display: far clip x the factor / sqrt(constant).
constexpr float kSkyStereoScaleRoot = 3.0f;

// The projection made infinitely deep in place.
void makeSkyProjectionInfinite(Matrix4x4& projection, float nearPlane);

// Draws the sky for the camera; nothing for a null material (the device's
// matrices are then left alone).
void drawSkybox(MaterialAsset* material, const SkyCameraView& camera);
// Pass `face` of the active subshader on cube face `face`.
void drawSkyFace(MaterialAsset* material, int32_t face);
// Every drawable pass of the active subshader on the sphere.
void drawSkySphere(MaterialAsset* material);
// A six-pass material draws on the cube unless its shader asks for the sphere.
bool drawsOnSkyCube(MaterialAsset* material);

void setSkyViewMatrices(GraphicsDevice& device, const SkyCameraView& camera);
void setSkyWorldMatrixForStereoService(GraphicsDevice& device, const SkyCameraView& camera);
void setSkyLightingValues(GraphicsDevice& device);

// Installs the sky drawing that the texture library's probes call through.
void installSkyRendering();

}  // namespace engine
