#pragma once
// The light matrices of a shadow-map job: one orthographic matrix per cascade
// of a directional light, fitted to a slice of the camera frustum and snapped
// to whole texels; the spot light's perspective; the point light's six faces.
//
// Threads: runs in the job's background job, writing only that job.

#include <cstdint>

#include "shadows/ShadowMapJob.h"

namespace engine {
class GraphicsDevice;
struct EarlyCasterFill;
struct GpuCaps;
struct ShaderPassContext;
}  // namespace engine

namespace engine {

// The fit with no casters or no slice: this orthographic box.
constexpr float kEmptyFitNear = 0.1f;
constexpr float kEmptyFitFar = 10.0f;
constexpr float kFitEpsilon = 1e-6f;
// The eye stands this many half-depths before the box it looks at.
constexpr float kFitEyeBack = 2.0f;
// Border texels around each cascade's box, and the extra depth.
constexpr float kFitBorderTexels = 4.0f;
constexpr float kFitBorderDepth = 2.0f;
// Near and far planes in half-depths from the eye.
constexpr float kFitNearFactor = 0.1f;
constexpr float kFitFarFactor = 3.0f;
constexpr float kFitNearOffsetFactor = 1.0f;
constexpr float kFitNearOffsetMinimum = 0.0f;
constexpr float kFitInitialRadius = -1.0f;
// The cube faces' field of view (degrees): a hair over 90 hides the seams.
constexpr float kCubeFaceFieldOfView = 90.5f;

// Clip space to texture space; with flipped rows clip +y reads the map's
// first row (v = 0.5 - 0.5 y), as the map was drawn.
Matrix4x4 shadowBiasMatrix(bool flipsRows);
// The device's depth and row conventions for the job's matrices: depth flips
// with reversed z; rows flip wherever a render target is drawn with its
// projection inverted (a bottom-origin device), as the shadow map is.
void setShadowDeviceConventions(ShadowMapJob& job, const GpuCaps& caps);
// Columns and rows of the cascade tiles: 2 -> 2 x 1, 4 -> 2 x 2, else 1 x 1.
void cascadeTileLayout(int32_t cascadeCount, int32_t& columns, int32_t& rows);
// The matrix placing cascade tile (column, row) into the texture.
Matrix4x4 cascadeTileMatrix(int32_t column, int32_t row, int32_t columns, int32_t rows);
// Axis rows of cube face k: right, up, forward.
void cubeFaceAxes(int32_t face, Vector3& right, Vector3& up, Vector3& forward);
// The point light's six face views (out from job.lightPosition) and
// projections, laid out as the cube lookup reads them under the job's row
// convention (mirrored views where job.flipsRows is set).
void computeCubeFaceMatrices(ShadowMapJob& job, float nearPlane, float farPlane);

// The sub-mesh material slot `slot` draws: first + min(slot, count - 1), or
// first + slot when the mesh has no sub-meshes.
int32_t shadowCasterSubMesh(int32_t firstSubMesh, int32_t subMeshCount, int32_t slot);
// The caster records and items of the job's caster queue, and its caster
// bounds (casters inside the camera's shadow range for a directional light,
// or all casters when none is).
void buildShadowCasterList(ShadowMapJob& job);

// Fits cascade `index`; false when it has nothing to draw.
bool computeCascadeShadowMatrix(const ShadowMapJob& job, int32_t index, int32_t tileWidth, int32_t tileHeight,
                                const CornerBox& casterBounds, ShadowCascadeRecord& record);
// The light matrices of the job, from its caster list and caster bounds
// (filled first). With no casters nothing is fitted.
void computeShadowMatrices(ShadowMapJob& job);

// What the render loop hands over for one light of a camera.
struct ShadowJobRequest {
    const CameraRenderState* camera = nullptr;
    ShadowLightParameters light;
    ShadowQualityValues quality;
    // The light's culled casters: the input lists and their visible lists.
    const RenderInputList* inputs = nullptr;
    const VisibleList* visible = nullptr;
    const DetailLevelData* detailLevels = nullptr;
    // The box the camera sees and the light reaches.
    const CornerBox* receiverBounds = nullptr;
    float coverageX = 0.0f;
    float coverageY = 0.0f;
    Matrix4x4 standardProjection = Matrix4x4::identity();
    Matrix4x4 cameraToWorld = Matrix4x4::identity();
    // The light's job of the previous camera, waited for first; may be null.
    JobFence* pendingFence = nullptr;
    // The record's slot of a caster queue filled ahead for the same lists;
    // the job takes the fill and empties the slot. May be null.
    EarlyCasterFill** earlyFill = nullptr;
};

// A scheduled job computing the light's matrices (release it with
// releaseShadowMapJob), or null when the light gets no map this frame: no
// receivers, no casters, or no map format on this device.
ShadowMapJob* prepareShadowMapJob(const ShadowJobRequest& request, const GpuCaps& caps);
// The shadow-caster passes' light vectors of the job: the bias into the
// device's built-in values, the light vectors into the context's table.
void setShadowCasterLightParameters(const ShadowMapJob& job, bool doubledBias, GraphicsDevice& device,
                                    ShaderPassContext& context);
// Waits for the job's matrices, then drops the reference.
void releaseShadowMapJob(ShadowMapJob* job);

}  // namespace engine
