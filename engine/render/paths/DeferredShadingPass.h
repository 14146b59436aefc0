#pragma once
// The G-buffer half of the deferred shading path: the pass record its jobs
// share, the classification of the opaque entries (what goes to the G-buffer,
// what the forward path draws afterwards, which shadow receivers lie within
// the shadow distance), the stencil bits each G-buffer object writes, and the
// split of the G-buffer draws into render jobs.
//
// Threads: the pass is filled on the thread that renders the camera; the
// classification runs as one job after the sort; the chunk jobs run after the
// classification, each reading the pass and writing only through its own
// batcher and device. Memory: the pass and its arrays kMemFrame; the pass is
// released through the device when the path ends.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/LightmapBinding.h"
#include "math/Matrix4x4.h"
#include "objects/model/RefCountedData.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/RenderPassHelpers.h"
#include "render/paths/RenderQueueEntry.h"
#include "render/paths/SceneLightmaps.h"

namespace engine {

class CameraRenderContext;
class MaterialAsset;
class ShaderAsset;
struct ProbeSampleSource;
struct RenderNode;
struct ShaderPassContext;

// The light mode of a shader pass that writes the G-buffer.
constexpr int32_t kPassLightDeferredShading = 10;

// entryFlags bits.
constexpr uint8_t kDeferredEntryInShadowRange = 1u << 0;
constexpr uint8_t kDeferredEntryDrawnForward = 1u << 1;

// Stencil bits a G-buffer object writes (beside 1 << its layer's channel);
// bit 4 is left to the light-volume marks.
constexpr uint32_t kGBufferStencilCovered = 0x80;
constexpr uint32_t kGBufferStencilDynamicallyLit = 0x40;
constexpr uint32_t kGBufferStencilBeyondShadows = 0x20;
constexpr uint8_t kGBufferStencilWriteMask = 0xEF;

// pass flags bits.
constexpr uint8_t kDeferredPassReflections = 1u << 0;
constexpr uint8_t kDeferredPassBatching = 1u << 1;

// What the pass asks of shaders beside the forward queries (pass lists).
struct DeferredShadingServices {
    // The shader's deferred sub-shader, or -1 when it has none.
    int32_t (*deferredSubShader)(ShaderAsset* shader) = nullptr;
    ForwardShaderQueries shaders = defaultForwardShaderQueries();
    NodeDrawBatcher::Services batcher = NodeDrawBatcher::defaultServices();
};
const DeferredShadingServices& defaultDeferredShadingServices();

// The box of the shadow receivers within the shadow distance: empty (minimum
// at the largest float) until grown.
struct DeferredReceiverBox {
    float min[3];
    float max[3];
    DeferredReceiverBox();
    bool grown() const { return min[0] <= max[0]; }
    void grow(const AABB& bounds);
    // By epsilon on every side, when grown.
    void widen(float epsilon);
};

class DeferredShadingPass : public RefCountedData {
public:
    explicit DeferredShadingPass(MemoryLabel label);
    ~DeferredShadingPass() override;
    DeferredShadingPass(const DeferredShadingPass&) = delete;
    DeferredShadingPass& operator=(const DeferredShadingPass&) = delete;

    CameraRenderContext* cameraContext = nullptr;
    const DeferredShadingServices* services = nullptr;
    const RenderNode* nodes = nullptr;
    DynamicArray<RenderQueueEntry> entries;
    DynamicArray<uint8_t> entryFlags;
    DeferredReceiverBox receiverBounds;
    uint8_t forwardReceiverInRange = 0;
    DynamicArray<RenderQueueEntry>* forwardEntries = nullptr;
    DynamicArray<uint32_t> drawOrder;
    LayerChannelMap channelMap;
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    float shadowDistance = 0.0f;
    // The two lighting-mode bits of the camera parameters (light probes, probe volumes).
    bool lightProbeLighting = false;
    bool probeVolumeLighting = false;
    // The main light is baked with bake mode 1 (not an area light).
    bool bakedMainLight = false;
    uint8_t flags = kDeferredPassBatching;
    // The lights material (pass 0 lights, pass 1 the resolve) and the
    // reflections material, or null; the camera's target is high range.
    MaterialAsset* lightsMaterial = nullptr;
    MaterialAsset* reflectionsMaterial = nullptr;
    bool highRange = false;
    // The ambient harmonics of objects not lit by probes, and the probe data
    // the others are lit from (null: none; every object takes the defaults).
    float defaultAmbient[27] = {};
    // The scene's lightmaps for the G-buffer (released with the pass): the
    // textures each baked object binds and the two decode vectors every chunk
    // hands its shaders.
    SceneLightmaps lightmaps;
    // A stereo camera's eyes as the starting device holds them: every chunk's
    // device draws with them.
    bool stereoEyesSet = false;
    GraphicsDevice::StereoEyeState stereoEyes{};
    const ProbeSampleSource* probes = nullptr;
    // What `probes` points at when the path fills it: the camera's lighting
    // block and the source over it, kept here for the jobs' lifetime.
    CameraRenderParams lightingParams;
    ProbeSampleSource probeSource;
    // While the chunks run: one table per chunk already holding the per-draw
    // values every chunk writes before its first object (the probe-volume
    // default, the cleared reflection record), made by the starting thread so
    // that a chunk's start allocates nothing; chunk c is the one starting at
    // c * chunkSize. Null outside runGBufferJobs: a chunk writes its own.
    DrawPropertyTable* chunkStartTables = nullptr;
    int32_t chunkStartCount = 0;
    int32_t chunkSize = 0;
};

// Draws entries' passes of one light mode through its own batcher, flushing
// and preparing the pass again only when the material, shader, pass, stencil
// value or the caller's state key changes. One per job or pass walk.
class DeferredPassDrawer {
public:
    DeferredPassDrawer(const ForwardShaderQueries& shaders, const NodeDrawBatcher::Services& batcherServices,
                       ShaderPassContext* passContext, const RenderNode* nodes, bool batching,
                       StencilStateHandle stencil);
    // With setStencil the device's stencil state becomes `stencil` with
    // reference stencilValue | the device's reserved bits at each change.
    void draw(GraphicsDevice& device, const RenderQueueEntry& entry, int32_t subShader, int32_t lightMode,
              bool setStencil, uint32_t stencilValue, uint64_t stateKey);
    void flush() { batcher_.flush(); }
    // For the per-object caches, which flush it before they write.
    NodeDrawBatcher& batcher() { return batcher_; }

private:
    // The passes of one light mode of the last (shader, sub-shader) asked:
    // neighbouring entries mostly share their shader.
    static constexpr int32_t kCachedPasses = 8;
    struct PassList {
        ShaderAsset* shader = nullptr;
        int32_t subShader = -1;
        int32_t lightMode = -1;
        int32_t count = -1;  // -1: not asked yet, or more passes than fit
        int32_t indices[kCachedPasses] = {};
        ForwardPassInfo infos[kCachedPasses];
    };
    const PassList& passesOf(ShaderAsset* shader, int32_t subShader, int32_t lightMode);
    void drawPass(GraphicsDevice& device, const RenderQueueEntry& entry, const RenderNode& node,
                  MaterialSharedData* material, int32_t passIndex, const ForwardPassInfo& info, bool setStencil,
                  uint32_t stencilValue, uint64_t stateKey);

    const ForwardShaderQueries& shaders_;
    PassList passes_;
    ShaderPassContext* passContext_;
    const RenderNode* nodes_;
    StencilStateHandle stencil_;
    NodeDrawBatcher batcher_;
    // What the applied pass was prepared for; another stencil value alone
    // keeps it applied.
    struct AppliedPass {
        MaterialSharedData* material = nullptr;
        ShaderAsset* shader = nullptr;
        ShaderPass* pass = nullptr;
        int32_t passIndex = -1;
        uint64_t stateKey = 0;
        int32_t fadeSign = 0;
        bool operator==(const AppliedPass&) const = default;
    };
    bool haveState_ = false;
    AppliedPass applied_;
    uint32_t lastStencil_ = 0;
};

// Copies the queue and fills drawOrder with 0 .. count-1.
void setDeferredEntries(DeferredShadingPass& pass, const RenderQueueEntry* queue, int32_t count);

// The node is lit by probes rather than a lightmap: light probes with the
// first bit or a probe volume with the second, and no lightmap at all.
inline bool isLitByDynamicProbes(const RenderNode& node, bool lightProbes, bool probeVolumes) {
    // Without either kind of probe lighting the node's data is not read.
    return (lightProbes || probeVolumes) && nodeUsesProbeLighting(node, lightProbes, probeVolumes);
}
bool hasBakedLightmap(const RenderNode& node);
// The depth of the box's nearest point along the view axis is within the distance.
bool isWithinShadowDistance(const RenderQueueEntry& entry, const RenderNode& node, const Matrix4x4& worldToCamera,
                            float shadowDistance);
// The sub-shader the G-buffer draws: the entry's, else the shader's deferred one.
int32_t deferredSubShaderOf(const DeferredShadingPass& pass, const RenderQueueEntry& entry);
// The shader has a shadow-caster pass.
bool shaderHasShadowCasterPass(ShaderAsset* shader);

// The classification job body (after the sort): entryFlags, receiver bounds,
// the forward entries and the forward-receiver flag. job(data = pass).
void classifyDeferredEntries(DeferredShadingPass& pass);
void classifyDeferredEntriesJob(void* pass);

// The stencil bits (reference, before the device's base bits) of an entry the G-buffer draws.
uint32_t gbufferStencilBits(const DeferredShadingPass& pass, int32_t entryIndex);

// The G-buffer draws split into jobs: one per worker with multi-threaded
// commands, and never fewer than one; chunks of the forward path's size.
struct GBufferJobSplit {
    int32_t jobs = 1;
    int32_t chunkSize = 0;
    int32_t chunks = 0;
};
GBufferJobSplit computeGBufferJobSplit(int32_t entryCount, bool multiThreadedCommands, int32_t workerCount);

// One chunk [firstIndex, endIndex) of drawOrder drawn into the G-buffer: a
// RenderJobPassData with the pass as second argument. Entries without a
// deferred sub-shader or drawn forward are skipped.
void drawGBufferChunkJob(void* jobState, void* pass);

// Waits for the classification, then draws every chunk through `runner`
// (inline when null). Returns the split used.
GBufferJobSplit runGBufferJobs(DeferredShadingPass& pass, const ShaderPassContext& passContext,
                               StencilStateHandle stencil, bool multiThreadedCommands, int32_t workerCount,
                               JobFence& classification, ForwardJobRunner runner, void* runnerUser);

}  // namespace engine
