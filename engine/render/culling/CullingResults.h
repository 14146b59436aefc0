#pragma once
// The stages around one camera's scene culling: the results' set-up and
// release, the visible lists, the bucketing of visible drawables for the
// will-render message and the per-kind will-render lists of the callback hub,
// the notifications themselves, and the render-node data: the per-camera
// package of render nodes that the render paths draw from, shared by
// reference count.
//
// Threads: the main thread; the culling and bucketing run as jobs (a small
// scene on the calling thread), the callbacks and messages on the calling
// thread after their waits. The render-node data's count is atomic; it may be
// released on any thread.
// Memory: kMemFrame.

#include "drawing/nodes/RenderItemQueue.h"
#include "lighting/probes/ProbeVolumeRenderRecord.h"
#include "objects/model/RefCountedData.h"
#include "render/culling/CullingTypes.h"
#include "render/culling/ObjectLightLists.h"

namespace engine {

class CameraView;

// Visible entries kept per bucketing chunk at least.
constexpr int32_t kBucketMinimumChunk = 500;

// The culling-finished list's first argument: the five visible lists and the
// five input lists. Its second is the static and dynamic visible entries.
struct CullingFinishedLists {
    const VisibleList* visible = nullptr;
    const CullingInputList* inputs = nullptr;
};

class RenderNodeData final : public RefCountedData {
public:
    RenderNodeData();
    // Waits for the light-list job and empties both queues.
    ~RenderNodeData() override;

    // The camera's visible nodes.
    RenderItemQueue queue{kMemFrame};
    // Filled by the render paths.
    RenderItemQueue secondQueue{kMemFrame};
    // A copy of the camera's lights, holding its own references.
    ActiveLightSet lights{kMemFrame};
    // Per node, the lights that touch it, ranked; wait on its fence first.
    ObjectLightLists lightLists;
    // This frame's probe-lighting volume records, in the volume list's order:
    // a node's probeVolumeIndex picks one.
    DynamicArray<ProbeVolumeRenderRecord> probeVolumes{kMemFrame};
};

// Copies the volume list's records into the package (none without a list).
void copyProbeVolumeRecords(RenderNodeData& data);

// Allocates (capacity entries) after freeing; count 0.
void allocateVisibleLists(VisibleList* lists, const CullingInputList* inputs);
// With a handle and an occlusion service, list 0 takes the service's static
// renderer count and the results the service's query context over it (and
// use occlusion); otherwise no context.
void prepareOcclusionVisibleList(CullingResults& results, uintptr_t occlusionHandle);
// Lists 1 to 4 from the input counts, list 0 too when there is no occlusion context.
void allocateCameraVisibleLists(CullingResults& results, const CullingInputList* inputs);
void initCullingParameters(CullingParameters& parameters, const CullingCameraInfo& camera, uint32_t cullingMask,
                           const Plane* planes, int32_t planeCount);

// The occlusion query, the culling, the bucketing and the caster gather.
void waitForCullingJobs(CullingResults& results);
// Starts the culling and bucketing jobs, then notifies the visible drawables.
void runSceneCulling(CullingParameters& parameters, CameraView* camera, CullingResults& results);
void scheduleVisibleRendererBuckets(CullingResults& results);
// After the culling: the hub's culling-finished list; after the bucketing:
// the will-render message (with the registry's iteration flag raised) and
// each non-empty per-kind list with (drawables, count, camera, world-to-camera).
void notifyVisibleRenderers(CullingResults& results, DynamicArray<RendererDrawInfo*>& willRender,
                            DynamicArray<RendererDrawInfo*>* perKind, CameraView* camera);
// Made on the first call (after the culling jobs) from the five visible lists
// with projectors and probe data, the camera's lights and the probe-lighting
// volume records; later calls give the same object.
RenderNodeData* getRenderNodeData(CullingResults& results);
// The shadow-caster fill of the lists, started on the job workers; null when
// the lists hold nothing. A shadow map of the same lists takes it
// (ShadowJobRequest::earlyFill); otherwise release it. Main thread.
EarlyCasterFill* startEarlyCasterFill(const RenderInputList* inputs, const VisibleList* visible,
                                      const DetailLevelData* detailLevels);
// Waits for an early caster fill nobody took (its deferred entries stay
// unfilled), empties its queue and frees it; null is ignored. Main thread.
void releaseEarlyCasterFill(EarlyCasterFill* fill);

}  // namespace engine
