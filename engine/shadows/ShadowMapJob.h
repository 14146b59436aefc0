#pragma once
// The per-light, per-camera shadow-map job: everything a light's shadow map
// needs through the frame, its cascade layout and the light matrices that the
// background job works out.
//
// Threads: made and configured on the main thread; computeShadowMatrices runs
// on one worker and writes only its own job; readers wait on the fence.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "objects/model/RefCountedData.h"
#include "render/culling/CullingTypes.h"
#include "shadows/ShadowSupport.h"

namespace engine {

class CameraEventCommandLists;
class ShaderAsset;

// What the job copies of its light.
struct ShadowLightParameters {
    int32_t type = kShadowLightPoint;
    float range = 10.0f;
    // The area range for area lights, else the range.
    float effectiveRange = 10.0f;
    float spotCotangent = 1.0f;
    int32_t shadowType = 0;
    float bias = 0.05f;
    float normalBias = 0.4f;
    float shadowNearPlane = 0.2f;
    int32_t resolutionLevel = 3;
    int32_t customResolution = -1;
    Matrix4x4 lightToWorld = Matrix4x4::identity();
    Matrix4x4 worldToLight = Matrix4x4::identity();
    // The light's event command lists (events 0 and 1 bracket its map); may be null.
    CameraEventCommandLists* eventCommandLists = nullptr;
};

// The quality level's shadow words the job reads.
struct ShadowQualityValues {
    int32_t shadowMode = 2;
    int32_t projection = 1;
    int32_t cascadeCount = 4;
    float shadowDistance = 100.0f;
    float twoCascadeSplit = 1.0f / 3.0f;
    float fourCascadeSplits[3] = {0.067f, 0.2f, 0.467f};
    float nearPlaneOffset = 2.0f;
    bool buildShadows = true;
    bool buildSoftShadows = true;
};

struct ShadowCasterRecord {
    int32_t reserved = 0;
    const AABB* bounds = nullptr;
    int32_t nodeIndex = 0;
    uint32_t cascadeMask = 1;
    int32_t firstItem = 0;
    int32_t endItem = 0;
};

struct ShadowCasterItem {
    int32_t subMeshIndex = 0;
    int32_t subShaderIndex = 0;
    const void* shader = nullptr;
    const void* material = nullptr;
};

struct ShadowCascadeRecord {
    uint8_t valid = 0;
    Matrix4x4 eye;
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    Matrix4x4 worldToShadow;
    Vector3 sphereCenter;
    float sphereRadius = 0.0f;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float sliceNear = 0.0f;
    float sliceFar = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
};

class ShadowMapJob : public RefCountedData {
public:
    ShadowMapJob(const ShadowLightParameters& light, const CornerBox* receiverBounds,
                 const CameraRenderState& camera, const ShadowQualityValues& quality);

    // Cascades, splits, projection kind and quality values; the standard
    // projection and camera-to-world matrix feed the stable fit.
    void configureForLight(const Matrix4x4& standardProjection, const Matrix4x4& cameraToWorld,
                           bool cascadesSupportedByDevice);
    // The map's size and format for the light's coverage of the view: false
    // when the device can make no map for the light.
    bool chooseTarget(const GpuCaps& caps, float pixelWidth, float pixelHeight, float coverageX, float coverageY);

    ShadowLightParameters light;
    const CornerBox* receiverBounds = nullptr;
    int32_t projectionKind = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t cube = 0;
    int32_t resolutionShift = 0;
    int32_t customResolution = -1;
    float nearPlaneOffset = 0.0f;
    int32_t format = kShadowFormatNone;
    Matrix4x4 standardProjection = Matrix4x4::identity();
    Matrix4x4 cameraToWorld = Matrix4x4::identity();
    CornerBox casterBounds{kLargeVector, -kLargeVector};
    CameraRenderState camera;
    DynamicArray<ShadowCasterRecord> casters;
    DynamicArray<ShadowCasterItem> casterItems;
    // Copied from the light when the matrices are computed.
    int32_t lightType = kShadowLightPoint;
    float effectiveRange = 0.0f;
    int32_t shadowType = 0;
    float bias = 0.0f;
    float normalBias = 0.0f;
    Vector3 lightPosition;
    Vector3 lightDirection;
    // The camera's replacement shader (resolved on the main thread) and its tag key.
    ShaderAsset* replacementShader = nullptr;
    int32_t replacementTagKey = -1;
    // The light's visible renderer nodes.
    RenderItemQueue casterQueue;
    Matrix4x4 cascadeMatrices[kMaxShadowCascades];
    JobFence fence;
    ShadowCascadeRecord cascades[kMaxShadowCascades];
    Vector4 cascadeSpheres[kMaxShadowCascades];
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    int32_t tileColumns = 1;
    int32_t tileRows = 1;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t cascadeCounter = 0;
    int32_t cascadeCount = 1;
    Matrix4x4 faceViews[6];
    Matrix4x4 faceProjections[6];
    Vector3 faceNegatedPositions[6];
    Matrix4x4 spotView;
    Matrix4x4 spotProjection;
    uint8_t cascadesSupported = 0;
    uint8_t buildShadows = 0;
    uint8_t buildSoftShadows = 0;
    uint8_t flipsDepth = 0;
    // The map's rows run from the light's +y down: a target on a bottom-origin
    // device is drawn with its projection's y negated, so its first row holds
    // the top of the light's view (see setShadowDeviceConventions).
    uint8_t flipsRows = 0;
    int32_t qualityShadowMode = 0;
    float shadowDistance = 0.0f;

private:
    ShadowQualityValues quality_;
};

}  // namespace engine
