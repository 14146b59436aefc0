#pragma once
// The records of one camera cull: the culling parameters (the camera's planes,
// masks, layer distances and the five input lists), the five visible lists the
// culling jobs write, the camera's render-state snapshot for the shadow and
// lighting passes, and the culling results that hold them all with the job
// fences and the notification lists.
//
// Input lists, in order: 0 the registry's static part (empty without
// occlusion data), 1 its dynamic part, 2 the registry's transient group,
// 3 the camera's own transient group, 4 the render extension's group.
//
// Threads: filled on the main thread; the culling, bucketing and occlusion
// jobs read the parameters and write only their own parts of the visible
// lists. Memory: every array of a cull uses kMemFrame.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "lighting/lights/ActiveLightSet.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "objects/model/InstanceId.h"

namespace engine {

class CameraComponent;

class RendererDrawInfo;
class RenderNodeData;

constexpr int32_t kCullingListCount = kRenderListCount;
constexpr int32_t kCullingStaticList = 0;
constexpr int32_t kCullingDynamicList = 1;
constexpr int32_t kCullingTransientList = 2;
constexpr int32_t kCullingCameraTransientList = 3;
constexpr int32_t kCullingExtensionList = 4;

constexpr int32_t kCullingMaxPlanes = 10;
constexpr int32_t kCullingPlaneBlocks = 3;
constexpr int32_t kCullingLayerCount = 32;
// Index of the far plane in the order left, right, bottom, top, near, far.
constexpr int32_t kCullingFarPlane = 5;
constexpr int32_t kCullingMinimumChunk = 256;
constexpr int32_t kCullingMaxChunks = 16;
// Up to this many input drawables in all lists, the culling runs on the calling
// thread: below it a job costs more than the tests it would take over. The
// same for the bucketing, by visible entries known before it starts.
constexpr int32_t kCullingInlineLimit = 4096;
constexpr int32_t kBucketInlineLimit = 4096;
// Renderer kinds that have a will-render list on the callback hub.
constexpr int32_t kCullingRendererKinds = 10;

// Layer distance modes.
constexpr int32_t kLayerDistanceNone = 0;
constexpr int32_t kLayerDistancePlanes = 1;
constexpr int32_t kLayerDistanceRadial = 2;

// The registry entry flag of drawables whose entity takes the will-render
// message (bits 0-2 are the registry's own).
constexpr uint8_t kRegistryEntryWantsWillRender = 1u << 3;

using CullingInputList = RenderInputList;

// Indices into the matching input list. The index array is owned (kMemFrame).
struct VisibleList {
    int32_t* indices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Frees what was held; capacity entries, count 0.
    void allocate(int32_t newCapacity) {
        free();
        if (newCapacity > 0) allocateIndices(newCapacity);
    }
    void free() {
        if (indices != nullptr) freeIndices();
        count = 0;
        capacity = 0;
    }
    RenderVisibleList asRenderList() const { return RenderVisibleList{indices, count, capacity}; }

private:
    void allocateIndices(int32_t newCapacity);
    void freeIndices();
};

// A list that culling tests filter in place, keeping the survivors' order.
struct IndexList {
    int32_t* indices = nullptr;
    int32_t count = 0;
};

struct CullingCameraInfo {
    uint8_t orthographic = 0;
    Vector3 position;
    float fieldOfView = 0.0f;
    float orthographicSize = 0.0f;
    int32_t pixelHeight = 0;
};

// Called by each culling chunk after the built-in tests with its surviving
// indices, which it may shorten (in place, keeping count up to date).
using CustomCullCallback = void (*)(const RegistryEntry* nodes, const AABB* bounds, IndexList& visible,
                                    void* userData);

struct CullingParameters {
    CullingCameraInfo camera;
    Plane planes[kCullingMaxPlanes] = {};
    int32_t planeCount = 0;
    uint32_t cullingMask = 0;
    float layerCullDistances[kCullingLayerCount] = {};
    int32_t layerDistanceMode = kLayerDistanceNone;
    // The negated light direction; set only in copies made for directional lights.
    Vector3 lightDirection;
    // The planes regrouped four at a time for the four-lane box test (setCullingPlanes).
    PlaneBlock planeBlocks[kCullingPlaneBlocks] = {};
    Matrix4x4 cullingMatrix;
    Vector3 viewerPosition;
    Matrix4x4 matrices[2];
    CullingInputList inputs[kCullingListCount];
    // Per detail-level data set, the byte of levels shown per group.
    const DetailLevelData* detailLevels = nullptr;
    uint8_t casterFlag = 0;
    uint8_t shadowsWanted = 0;
    uint8_t stereo = 0;
    int32_t renderingPath = 0;
    int32_t cameraKind = 0;
    VisibleList* visibleLists = nullptr;
    uintptr_t occlusionHandle = 0;
    const uint32_t* gateRuntime = nullptr;
    int32_t singleOcclusionJob = 0;
    int32_t occlusionArgument = 0;
    CustomCullCallback customCullCallback = nullptr;
    void* userData = nullptr;

    // Everything before the input lists.
    static void copyCameraPart(CullingParameters& destination, const CullingParameters& source);
    static void copy(CullingParameters& destination, const CullingParameters& source);
    // Empties the five input lists and drops the custom callback and its data.
    void clearInputs();
    // Up to kCullingMaxPlanes planes (more are reported and cut) and their blocks.
    void setCullingPlanes(const Plane* source, int32_t count);
};

// The camera's snapshot for the shadow and lighting passes.
struct CameraRenderState {
    Matrix4x4 cameraToWorld;
    Matrix4x4 inverseCullingViewProjection;
    // The world-to-clip matrix, or one rebuilt from near, far, field of view and
    // aspect when that matrix is no regular perspective frustum.
    Matrix4x4 cullingViewProjection;
    Matrix4x4 viewProjection;
    Matrix4x4 eyeViewProjection[2];
    Matrix4x4 projection;
    Matrix4x4 cullingMatrix;
    uint32_t cullingMask = 0;
    Vector3 position;
    Vector3 viewDirection;
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    uint8_t stereo = 0;
    uint8_t orthographic = 0;
    float orthographicSize = 0.0f;
    // Of the unclamped pixel rectangle, truncated.
    float wholePixelHeight = 0.0f;
    // The camera position's offset along its forward axis.
    float shadowBaseDistance = 0.0f;
    // The far plane at the far clip plane, then at the shadow distance.
    Plane farClipPlanes[6] = {};
    Plane shadowPlanes[6] = {};
    Vector3 shadowSphereCenter;
    float shadowSphereRadius = 0.0f;
    float shadowSphereRadiusSquared = 0.0f;
    uint8_t shadowSphereValid = 0;
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    float shadowDistanceOverFar = 0.0f;
    float layerFarDistances[kCullingLayerCount] = {};
    uint8_t layerFarDistancesRadial = 0;
    InstanceId replacementShader = 0;
    int32_t replacementTagIndex = -1;
    const CullingParameters* cullingParameters = nullptr;
    // The camera the snapshot was taken of, and whether its shadow-caster part
    // (the unclamped pixel height, the culling view-projection and its
    // inverse, the projection, the base distance and both plane sets) is
    // filled: a cull fills it only when a shadow-casting light asks for it.
    CameraComponent* camera = nullptr;
    uint8_t casterPartFilled = 0;
};

// The shader that replaces the materials' shaders and the tag it selects by.
struct ReplacementPair {
    InstanceId shader = 0;
    int32_t tagIndex = -1;
};

// Light types, as the light data numbers them.
constexpr int32_t kCasterLightSpot = 0;
constexpr int32_t kCasterLightSun = 1;
constexpr int32_t kCasterLightPoint = 2;
constexpr int32_t kCasterLightArea = 3;

// What caster culling reads of a light.
struct CasterLight {
    int32_t type = kCasterLightPoint;
    uint32_t cullingMask = ~0u;
    // The area range for area lights.
    float range = 10.0f;
    float spotCotangent = 1.0f;
    Matrix4x4 worldToLight = Matrix4x4::identity();
    Vector3 position;
    // The direction the light shines (directional lights).
    Vector3 direction{0.0f, 0.0f, 1.0f};
    // Spot and point lights: the sphere the light reaches.
    Sphere boundingSphere{};
    // 0 not baked, 1 fully baked, 2 mixed.
    int32_t bakeState = 0;
};

// The shadow casters of one light of the camera's light set: its index in
// the set, what caster culling reads of the light, the five visible lists it
// fills, its occlusion context, the fence of its culling job and the light's
// copy of the culling parameters.
// A directional light's caster queue, filled by jobs from the moment the
// camera's own node queue is made, while the main thread draws the depth
// texture and builds the camera's queues; its light's first shadow map takes
// it instead of filling a queue of its own.
struct EarlyCasterFill {
    RenderItemQueue queue{kMemFrame};
    RenderJob* job = nullptr;
};

struct LightCasterRecord {
    int32_t lightIndex = -1;
    CasterLight light;
    VisibleList visible[kCullingListCount];
    void* occlusionContext = nullptr;
    JobFence fence;
    CullingParameters parameters;
    // The occlusion service's caster test of a directional light; its chunk
    // jobs wait for it.
    JobFence casterTestFence;
    // Taken (set to null) by the light's first shadow map, which holds the
    // records read-only; otherwise released with the record.
    mutable EarlyCasterFill* earlyFill = nullptr;
};

// Detail-level providers whose states a cull keeps in the results' own room.
constexpr int32_t kCullingInlineDetailLevelSets = 4;

struct CullingResults {
    CullingResults() = default;
    // The render state and the detail-level sets may live in the record itself.
    CullingResults(const CullingResults&) = delete;
    CullingResults& operator=(const CullingResults&) = delete;

    JobFence occlusionFence;
    JobFence cullingFence;
    VisibleList visible[kCullingListCount];
    // Set when the parameters carry an occlusion handle; the occlusion query
    // clears it when a part fails. Read only after the occlusion fence.
    uint8_t useOcclusion = 0;
    // Set on the main thread when the occlusion query was scheduled.
    uint8_t occlusionQueried = 0;
    void* occlusionContext = nullptr;
    JobFence bucketingFence;
    DynamicArray<RendererDrawInfo*> willRender = DynamicArray<RendererDrawInfo*>(kMemFrame);
    DynamicArray<RendererDrawInfo*> perKind[kCullingRendererKinds] = {
        DynamicArray<RendererDrawInfo*>(kMemFrame), DynamicArray<RendererDrawInfo*>(kMemFrame),
        DynamicArray<RendererDrawInfo*>(kMemFrame), DynamicArray<RendererDrawInfo*>(kMemFrame),
        DynamicArray<RendererDrawInfo*>(kMemFrame), DynamicArray<RendererDrawInfo*>(kMemFrame),
        DynamicArray<RendererDrawInfo*>(kMemFrame), DynamicArray<RendererDrawInfo*>(kMemFrame),
        DynamicArray<RendererDrawInfo*>(kMemFrame), DynamicArray<RendererDrawInfo*>(kMemFrame)};
    CullingParameters parameters;
    // Made by the camera's cull when shadows are wanted, in renderStateRoom;
    // release destroys it (and frees one that points elsewhere, kMemFrame).
    CameraRenderState* renderState = nullptr;
    JobFence casterGatherFence;
    // With occlusion, the directional lights' caster candidates: the global
    // indices of the visible entries of lists 1-4 and every entry's corners,
    // written once by the gather job and only read afterwards.
    DynamicArray<int32_t> casterCandidates = DynamicArray<int32_t>(kMemFrame);
    DynamicArray<CornerBox> casterCandidateBoxes = DynamicArray<CornerBox>(kMemFrame);
    int32_t casterCandidateCount = 0;
    // The camera's lights (prepareCameraLights) and their shadow-caster records.
    ActiveLightSet lights{kMemFrame};
    DynamicArray<LightCasterRecord> casterRecords = DynamicArray<LightCasterRecord>(kMemFrame);
    RenderNodeData* renderNodeData = nullptr;
    int32_t casterTarget = -1;
    // One detail-level state per provider (the group manager's first), filled
    // by the camera's cull; parameters.detailLevels points at detailLevelData.
    // Up to kCullingInlineDetailLevelSets providers the sets borrow inlineDetailLevelSets.
    DynamicArray<DetailLevelDataSet> detailLevelSets = DynamicArray<DetailLevelDataSet>(kMemFrame);
    DetailLevelData detailLevelData;
    DetailLevelDataSet inlineDetailLevelSets[kCullingInlineDetailLevelSets];
    // The cull's copies of the registry's transient group and of the camera's
    // queued draws: input lists 2 and 3 point here, so a one-frame draw
    // requested while this camera renders cannot move them under the jobs.
    DynamicArray<RegistryEntry> transientEntries = DynamicArray<RegistryEntry>(kMemFrame);
    DynamicArray<AABB> transientBounds = DynamicArray<AABB>(kMemFrame);
    DynamicArray<RegistryEntry> queuedEntries = DynamicArray<RegistryEntry>(kMemFrame);
    DynamicArray<AABB> queuedBounds = DynamicArray<AABB>(kMemFrame);
    // Set by the camera entry once the cull has run.
    uint8_t culled = 0;
    // Set by the camera entry when nothing on the main thread may touch a
    // drawable between the render-node data and the shadow maps (no command
    // lists of the camera or its lights, the forward path): the directional
    // lights' caster queues then start filling with the render-node data,
    // and the camera's queues start building while the depth texture draws.
    uint8_t earlyStartsAllowed = 0;
    // The room of the cull's render state: constructed only when a cull makes one.
    alignas(CameraRenderState) unsigned char renderStateRoom[sizeof(CameraRenderState)];

    // Every array empty, no render state, no render-node data, caster target -1.
    void init();
    // Waits for the jobs, then frees everything the cull made.
    void release();
    // A fresh render state in renderStateRoom (the one held before destroyed, or freed when it was elsewhere).
    CameraRenderState* makeRenderState();
    void destroyRenderState();
};

}  // namespace engine
