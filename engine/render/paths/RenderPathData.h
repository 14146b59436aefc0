#pragma once
// A camera's render-path holder: what the render paths keep per camera between
// renders and during one. The context of the render in progress (one counted
// reference), the built-in targets the paths produce during that render (the
// holder owns them until releaseFrameData hands them back to the pool) and the
// camera-effect chain (the opaque stage's and the final stage's image effects
// and the targets between them).
//
// Main thread only. Owned by its camera.

#include <cstdint>

#include "lighting/effects/CameraEffectChain.h"

namespace engine {

class CameraRenderContext;
struct CameraQueueBuild;
class RenderTargetTexture;

// Kinds of the built-in targets (BuiltinTargetKind). Kind 1 answers the
// device's active target and kind 2 the camera's current target; neither is a
// slot the paths fill.
constexpr int32_t kBuiltinTargetCount = 16;
constexpr int32_t kBuiltinTargetActive = 1;
constexpr int32_t kBuiltinTargetCurrent = 2;
constexpr int32_t kBuiltinTargetDepthNormals = 4;
constexpr int32_t kBuiltinTargetDepthCopy = 5;
constexpr int32_t kBuiltinTargetPrepass = 6;
constexpr int32_t kBuiltinTargetNormalsSpecular = 7;
constexpr int32_t kBuiltinTargetLightBuffer = 8;
constexpr int32_t kBuiltinTargetGBuffer0 = 10;
constexpr int32_t kBuiltinTargetGBuffer1 = 11;
constexpr int32_t kBuiltinTargetGBuffer2 = 12;
constexpr int32_t kBuiltinTargetGBuffer3 = 13;
constexpr int32_t kBuiltinTargetReflections = 14;
constexpr int32_t kBuiltinTargetMotion = 15;

struct RenderPathData {
    RenderPathData() = default;
    RenderPathData(const RenderPathData&) = delete;
    RenderPathData& operator=(const RenderPathData&) = delete;
    // Releases the frame's data (targets and context).
    ~RenderPathData();

    // Kinds outside 0..15 are reported and ignored. The holder owns the
    // texture until releaseFrameData.
    void setBuiltinTarget(int32_t kind, RenderTargetTexture* texture);
    // Kind 1: the device's active render-target texture; kinds outside 0..15: null.
    RenderTargetTexture* getBuiltinTarget(int32_t kind) const;
    // Every filled slot back to the pool and cleared.
    void releaseBuiltinTargets();
    // releaseBuiltinTargets, then the current context released and cleared.
    void releaseFrameData();

    // The render in progress; the holder owns one reference. Null between renders.
    CameraRenderContext* currentContext = nullptr;
    // The camera's queues started ahead of the render (startCameraQueueBuild),
    // taken by its first queue build; discarded with the frame's data.
    CameraQueueBuild* earlyQueues = nullptr;
    RenderTargetTexture* builtinTargets[kBuiltinTargetCount] = {};
    CameraEffectChain effectChain;
};

}  // namespace engine
