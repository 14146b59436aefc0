#pragma once
// Shadow-caster culling: for every shadow-casting light of a camera, the
// drawables of the camera's five input lists that can throw a shadow into what
// the camera sees. Each light gets a copy of the camera's culling parameters
// with the caster planes of ShadowCasterPlanes.h, then one job per non-empty
// input list whose chunks (at least 4096 entries) run the plane test and the
// light's own caster test, after the camera's culling jobs. Also the
// per-caster cascade masks of a light's cascaded shadow map.
//
// Threads: scheduled on the main thread; chunks and completions run on the
// job workers (at once on the calling thread without a scheduler), each
// writing only its light's visible list ranges. Memory: kMemFrame.

#include <cstdint>

#include "core/threads/JobScheduler.h"
#include "math/Bounds.h"
#include "render/culling/CullingTests.h"
#include "render/culling/CameraLights.h"
#include "render/culling/CullingTypes.h"
#include "render/culling/ShadowCasterPlanes.h"

namespace engine {

constexpr int32_t kCasterCullingMinimumChunk = 4096;
// The spot frustum's near distance in the caster test.
constexpr float kSpotCasterNear = 0.01f;
// Frustum planes the light's caster planes leave out.
constexpr uint32_t kLightCasterSkipMask = 0;


// The light's copy of the camera parameters: the caster planes, the camera
// part from the render state and, for directional lights, the negated direction.
void setupLightCullingParameters(const CasterLight& light, const CameraRenderState& state,
                                 CullingParameters& lightParameters, LightCasterRecord& record);
// Spot and point lights: records [first, end).
void scheduleLocalLightCasterCulling(LightCasterRecord* records, int32_t first, int32_t end,
                                     const CullingParameters& cameraParameters, CullingResults& results);
// Directional lights: records [0, count), when the rendering path draws shadows.
void scheduleDirectionalCasterCulling(LightCasterRecord* records, int32_t count,
                                      const CullingParameters& cameraParameters, CullingResults& results);
// With occlusion: the global indices (index + the sizes of the lists before)
// of the visible entries of input lists 1-4 into outIndices, and every entry's
// box corners of those lists into outBoxes (min, max), both in list order.
// Returns the number of indices written.
int32_t gatherCasterCandidates(const VisibleList* visible, const CullingInputList* inputs, int32_t* outIndices,
                               CornerBox* outBoxes);
// The caster test's flags and masks for a light.
CasterCullParameters casterCullParametersFor(const CasterLight& light, const CullingParameters& lightParameters,
                                             const CameraRenderState& state, bool directional);

constexpr int32_t kMaxCascadeMasks = 4;

// A cascade as the mask test sees it.
struct CascadeCasterRange {
    Vector3 sphereCenter;
    float sphereRadius = 0.0f;
    // Distances from the camera where the cascade starts and ends.
    float startDistance = 0.0f;
    float endDistance = 0.0f;
    bool enabled = true;
};

// Bit n of masks[i] set: caster i may shadow into cascade n. With one cascade
// and a positional light nothing is written.
void computeCascadeCasterMasks(const AABB* const* casterBounds, uint32_t* masks, int32_t casterCount,
                               const CascadeCasterRange* cascades, int32_t cascadeCount,
                               const Matrix4x4& worldToLight, const Vector3& lightDirection,
                               const CameraRenderState& state, bool directional);

}  // namespace engine
