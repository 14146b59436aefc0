#pragma once
// The per-render context of one camera: a counted snapshot of what culling
// prepared (the render state and the culling parameters), the camera's
// matrices and pixel rectangle, one reference to the culling results'
// render-node data and the opaque and transparent queues built from it.
// Every job that reads it holds its own reference; the camera's holder holds
// one until RenderPathData::releaseFrameData.
//
// Threads: made and filled on the thread that renders the camera before any
// job starts; jobs only read it. Counts are atomic; the last release may run
// on any thread. Memory: kMemFrame.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "objects/model/RefCountedData.h"
#include "objects/serialize/ValueRecords.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class CameraComponent;
class IntermediateTargetCache;
class RenderNodeData;
struct ObjectLightLists;
struct RenderNode;
struct RenderPathData;

class CameraRenderContext final : public RefCountedData {
public:
    // Takes one reference on `nodes` (which may be null).
    CameraRenderContext(CameraComponent* camera, RenderNodeData* nodes, RenderPathData* pathData);
    // Releases the render-node data and frees both queues.
    ~CameraRenderContext() override;

    // Jobs take their reference with retain() and give it back with
    // release(kMemFrame); the last one destroys the context.

    CameraComponent* camera = nullptr;
    // Every field of the culling results' state but its parameters pointer,
    // which stays null; the replacement pair starts as {none, -1}.
    CameraRenderState renderState;
    // A copy of the parameters the state points to, taken at the same time.
    CullingParameters cullingParameters;
    IntermediateTargetCache* intermediateTargetCache = nullptr;
    Matrix4x4 worldToCamera;
    FloatRect pixelRect;
    Vector3 cameraPosition;
    uint8_t orthographicSort = 0;
    // The forward draw jobs skip the trailing callback nodes.
    uint8_t suppressCallbackNodes = 0;
    // The culling results carry a replacement shader.
    uint8_t hasReplacement = 0;
    RenderNodeData* renderNodeData = nullptr;
    RenderNode* nodes = nullptr;
    ObjectLightLists* lightLists = nullptr;
    DynamicArray<RenderQueueEntry> opaqueQueue{kMemFrame};
    DynamicArray<RenderQueueEntry> transparentQueue{kMemFrame};
    // Handed to depth passes that draw with the objects' own shaders.
    ReplacementPair emptyReplacement;
    RenderPathData* pathData = nullptr;
};

// Makes the context (kMemFrame) and stores it as the holder's current
// context, releasing one left from an earlier render. Null when the holder is
// null or the allocation fails.
CameraRenderContext* createCameraRenderContext(CameraComponent* camera, RenderNodeData* nodes,
                                               RenderPathData* pathData);
// Gives a context made without render-node data its reference on `nodes`
// (nothing when it has some or `nodes` is null).
void attachRenderNodeData(CameraRenderContext& context, RenderNodeData* nodes);
// Fills the world-to-camera matrix, the camera position, the pixel rectangle
// and the three flags from the holder's context and camera, then hands the
// sixteen built-in target slots back to the pool and clears them.
void prepareCameraRenderContext(RenderPathData* pathData, bool suppressCallbackNodes, bool hasReplacement);

}  // namespace engine
