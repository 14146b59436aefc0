#pragma once
// The decisions of the camera's target set-up and per-camera passes as plain
// functions of their inputs (the camera methods gather the inputs and act on
// the answers), and the constants those passes use.
//
// Threads: any; the functions keep no state.

#include <cstdint>

#include "gfx/device/GraphicsDevice.h"
#include "render/camera/CameraComponent.h"

namespace engine {

class ApplicationSettings;

// Bits of the pass context's first keyword word.
constexpr uint32_t kCameraDepthKeywordBit = 1u << 20;
constexpr uint32_t kCameraHighRangeKeywordBit = 1u << 21;
constexpr uint32_t kCameraInstancedStereoKeywordBit = 1u << 27;

// What the camera writes into the device's per-eye matrix kinds.
constexpr int32_t kEyeMatrixDeviceProjection = kStereoProjection;
constexpr int32_t kEyeMatrixView = kStereoView;
constexpr int32_t kEyeMatrixCamera = kStereoExtraA;
constexpr int32_t kEyeMatrixInverseCamera = kStereoExtraB;
constexpr int32_t kEyeMatrixProjection = kStereoExtraC;
constexpr int32_t kEyeMatrixInverseProjection = kStereoExtraD;

// The device's stereo mode for instanced drawing of both eyes.
constexpr int32_t kInstancedStereoMode = 2;
// Added to an eye viewport's x: the stereo display's rectangles start at the pixel's edge.
constexpr float kEyeViewportOffset = 0.5f;
// The red and green clear of the depth+normals texture: the encoded normal facing the camera at the far plane.
constexpr float kDepthNormalsClearValue = 0.5f;

struct CameraClearDecision {
    // kClearColor | kClearDepth | kClearStencil bits; 0 clears nothing.
    uint32_t mask = 0;
    // The colour is (0, 0, 0, 0) for the sky to draw over, else the camera's.
    bool skyColor = false;
};

// The clear of a camera by its clearMode.
CameraClearDecision decideCameraClear(int32_t clearMode, bool hasSky, bool forceFullClears, bool colorOnly);

struct CameraDepthTextureInputs {
    int32_t requested = 0;
    int32_t renderingPath = 1;
    // The deferred paths provide the depth texture themselves.
    bool nativeDepthTexture = false;
    bool cascadedShadowsAllowed = false;
    // The results' replacement shader carries the flag that excludes it.
    bool flaggedReplacementShader = false;
    // A light of the results casts shadows.
    bool shadowedLight = false;
    // Shadows are on with a positive distance.
    bool shadowsOn = false;
};

// kCameraDepthTexture | kCameraDepthNormalsTexture: the textures a camera renders.
int32_t decideDepthTextureBits(const CameraDepthTextureInputs& inputs);

struct CameraShaderVectors {
    float projection[4];
    float screen[4];
    float depthBuffer[4];
    float orthographic[4];
};

void computeCameraShaderVectors(float nearPlane, float farPlane, float width, float height, bool flipped,
                                bool reversedDepth, float orthoHalfHeight, float aspectValue,
                                bool noPerspectiveRow, CameraShaderVectors& out);

// The depth-buffer mode of the depth+normals texture: the application
// settings' flag (field 66) asks for 24 bits with stencil, else 16 bits; no
// settings: 16 bits.
int32_t depthNormalsDepthMode(const ApplicationSettings* settings);

// High-resolution ticks the cameras' viewport clears took while the device's
// statistics were timing, since the process started.
int64_t getCameraClearTicks();

// The script form of setupCurrent without a camera: no current camera, the back buffer bound.
void clearCurrentCameraTarget();
// The skybox alone with the camera's non-oblique projection at its near plane
// and its view; the depth and stencil cleared first when asked. Nothing for a
// null camera or one without a sky material.
void drawSkyboxForCamera(bool clearDepth, CameraComponent* camera);

// The global texture properties of the camera's depth texture and its
// depth+normals texture (what later passes and out-of-loop renders read).
constexpr const char* kCameraDepthTextureProperty = "engDepthTexture";
constexpr const char* kCameraDepthNormalsTextureProperty = "engDepthNormalsTexture";
constexpr const char* kCameraLastDepthTextureProperty = "engLastDepthTexture";
constexpr const char* kCameraLastDepthNormalsTextureProperty = "engLastDepthNormalsTexture";

}  // namespace engine
