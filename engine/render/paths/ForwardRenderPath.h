#pragma once
// The forward rendering path: one queue of RenderQueueEntry records drawn
// with the objects' own shader passes, each object lit by its light set-up
// (main light, vertex lights and ambient harmonics in the base pass, one
// additive pass per extra pixel light under its scissor), shadow maps
// rendered before the draws and kept in the camera's cache for the later
// passes of the same render. It draws the forward opaque queue, every path's
// transparent queue and what a deferred path leaves over.
//
// The draw list is sorted in a job and drawn in chunks, one render job per
// chunk, each with its own batcher and constant caches.
//
// Threads: renderForwardPath on the thread that renders the camera; the sort
// and the chunk draws on job workers or inline, as the job runner decides.
// Memory: the pass and its arrays with kMemFrame; the pass is released
// through the device once its jobs are done.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "math/Matrix4x4.h"
#include "objects/model/RefCountedData.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderQueueEntry.h"
#include "render/paths/RenderQueueOrder.h"
#include "render/paths/SceneLightmaps.h"

namespace engine {

class ActiveLightSet;
class CameraComponent;
class CameraRenderContext;
class GraphicsDevice;
class GrabCache;
class IntermediateTargetCache;
class MaterialSharedData;
class ShaderAsset;
class ShaderPass;
struct CameraRenderState;
struct CullingResults;
struct ObjectLightLists;
struct RenderNode;
struct ShaderPassContext;

// Pass flags.
constexpr uint32_t kForwardPassShadows = 1u << 0;
constexpr uint32_t kForwardPassBatching = 1u << 1;
constexpr uint32_t kForwardPassDrawing = 1u << 2;
constexpr uint32_t kForwardPassScreenShadows = 1u << 3;
constexpr uint32_t kForwardPassSingleJob = 1u << 4;

// Draw key bits beside kDrawKeyFirstPass and the pass index.
constexpr uint32_t kDrawKeyLightModeShift = 8;
constexpr uint32_t kDrawKeyLightModeMask = 0xFFu << kDrawKeyLightModeShift;
constexpr uint32_t kDrawKeyMultiPass = 1u << 25;
constexpr uint32_t kDrawKeyGrabNow = 1u << 26;
constexpr uint32_t kDrawKeyBakedLighting = 1u << 27;

// Node flags of a draw, handed to the light set-up.
constexpr uint32_t kForwardNodeLightmapped = 1u << 0;
constexpr uint32_t kForwardNodeProbeLit = 1u << 2;
constexpr uint32_t kForwardNodeNoSecondFlag = 1u << 3;
constexpr uint32_t kForwardNodeFirstFlag = 1u << 4;

// Pass key of a draw: the sub-shader in 15 bits, bit 15 mirrored, bits
// 16-17 the fade's sign (0, 1, 3), bit 18 receives shadows.
constexpr uint32_t kPassKeyMirrored = 1u << 15;
constexpr uint32_t kPassKeyFadeShift = 16;
constexpr uint32_t kPassKeyReceivesShadows = 1u << 18;
// Node draw flags bit the draw drops for baked-lit objects.
constexpr uint32_t kNodeDrawFlagDynamicLighting = 1u << 1;

// The render-queue ranges of the two forward lists.
constexpr int32_t kForwardOpaqueQueueFirst = 0;
constexpr int32_t kForwardOpaqueQueueEnd = 2501;
constexpr int32_t kForwardTransparentQueueEnd = 5000;

// renderForwardPath's flags: bit 7 leaves out the stereo display's
// notice before opaque drawing.
constexpr uint32_t kForwardNoStereoNotice = 1u << 7;
// The rendering path that lights by vertices only.
constexpr int32_t kRenderingPathVertexLit = 0;

// One pass of a sub-shader as the forward path reads it.
struct ForwardPassInfo {
    ShaderPass* pass = nullptr;
    int32_t lightMode = kPassLightNone;
    // 2: the pass reads the screen.
    int32_t passType = 0;
    // Drawn only while the quality level's optional-pass switch is on.
    bool optional = false;
    BatchPassInfo batching;
};

// What the path asks of shaders. The defaults read the shader runtime.
struct ForwardShaderQueries {
    // The shader's chosen sub-shader, or -1.
    int32_t (*chosenSubShader)(ShaderAsset* shader) = nullptr;
    // The vertex-lit fallback for lightmapped or other objects, or -1.
    int32_t (*vertexLitFallback)(ShaderAsset* shader, bool lightmapped) = nullptr;
    // The sub-shader's three flag bytes (forward base pass present, extra-light
    // pass absent, extra lights cast shadows).
    void (*subShaderFlags)(ShaderAsset* shader, int32_t subShader, uint8_t out[3]) = nullptr;
    int32_t (*passCount)(ShaderAsset* shader, int32_t subShader) = nullptr;
    ForwardPassInfo (*passInfo)(ShaderAsset* shader, int32_t subShader, int32_t passIndex) = nullptr;
};
const ForwardShaderQueries& defaultForwardShaderQueries();

// Everything the settings give a light set-up. The node flags use the
// bits of the set-up's pass settings (kLightSetupLightmapped and on).
struct ForwardLightSettings {
    uint32_t nodeFlags = 0;
    int32_t pixelLightCount = 0;
    const CameraRenderParams* params = nullptr;
    // The camera's lights and the per-node ranked lists (both may be null).
    const ActiveLightSet* lights = nullptr;
    const ObjectLightLists* lightLists = nullptr;
};

class ForwardRenderPass;

// The render job runner: runs job(state, pass) once per state after the
// fence. The default waits for the fence and runs them in order on the
// calling thread.
using ForwardChunkJob = void (*)(void* jobState, void* pass);
using ForwardJobRunner = void (*)(void* user, JobFence& fence, ForwardChunkJob job, void* const* states, int32_t count,
                                  void* pass);
void runForwardJobsInline(void* user, JobFence& fence, ForwardChunkJob job, void* const* states, int32_t count,
                          void* pass);

// The collaborators of one forward render: lights (the per-object light
// set-up and its device writes), the camera's frame steps and the job runner.
struct ForwardPathServices {
    ForwardShaderQueries shaders = defaultForwardShaderQueries();
    NodeDrawBatcher::Services batcher = NodeDrawBatcher::defaultServices();
    // Appends the set-up of the node's light list to the block (an
    // ObjectLightSetup and its lights, at the block's current size, which the
    // path keeps aligned for it). Without it an object has no lights.
    void (*buildLightSetup)(void* user, const RenderNode& node, int32_t nodeIndex, const ForwardLightSettings& settings,
                            DynamicArray<uint8_t>& block) = nullptr;
    // Device light writes: no lights (mode 0), main and vertex lights (mode
    // 4), vertex lights only (modes 1-3), one extra light with its fade (mode 5).
    // The context is the draw job's own.
    void (*applyNoLights)(void* user, GraphicsDevice& device, ShaderPassContext& context) = nullptr;
    void (*applyBaseLights)(void* user, GraphicsDevice& device, ShaderPassContext& context,
                            const ObjectLightSetup& setup) = nullptr;
    void (*applyVertexLights)(void* user, GraphicsDevice& device, ShaderPassContext& context,
                              const ObjectLightSetup& setup) = nullptr;
    void (*applyExtraLight)(void* user, GraphicsDevice& device, ShaderPassContext& context, const ActiveLight& light,
                            float fade) = nullptr;
    // A grab pass met while the entries are walked: true when the grab is taken now.
    bool (*grabForPass)(void* user, GrabCache& cache, const ShaderPass* pass) = nullptr;
    // The frame steps around the draws.
    void (*clearViewport)(void* user) = nullptr;
    void (*applyEnvironment)(void* user) = nullptr;
    void (*beforeStereoSceneDraw)(void* user) = nullptr;
    void (*runCameraEvent)(void* user, int32_t event) = nullptr;
    ForwardJobRunner runJobs = nullptr;
    // The per-entry half of the entry walk (sub-shader, light set-up, entry
    // draw record) may run in chunks on the job workers: the shader queries
    // and buildLightSetup are then called from several threads at once.
    bool walkOnWorkers = false;
    void* user = nullptr;
};

// What the camera's render context hands the path.
struct ForwardPathInputs {
    // The render context each chunk's job data holds a reference to (may be null).
    CameraRenderContext* context = nullptr;
    CameraComponent* camera = nullptr;
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    const CameraRenderState* renderState = nullptr;
    // The render-node data: nodeCount ordinary nodes, then trailingCount
    // callback nodes (projectors) whose layer holds their render queue.
    const RenderNode* nodes = nullptr;
    int32_t nodeCount = 0;
    int32_t trailingCount = 0;
    bool suppressCallbackNodes = false;
    // The per-object light-list job, the lists and the lights they index.
    JobFence lightListFence;
    const ObjectLightLists* lightLists = nullptr;
    const ActiveLightSet* lights = nullptr;
    // The camera's culling results (the lights' shadow casters); may be null.
    const CullingResults* cullingResults = nullptr;
    ShaderPassContext* passContext = nullptr;
    IntermediateTargetCache* targetCache = nullptr;
    // The scene's lightmaps (their block may be null: none) and decode vectors.
    SceneLightmapSource lightmaps;
    CameraRenderParams params;
    int32_t renderingPath = 1;
    int32_t opaqueSortRule = 0;
    bool multiThreadedCommands = false;
    int32_t workerCount = 0;
    // Quality, build and device settings.
    bool shadowsEnabled = false;
    float shadowDistance = 0.0f;
    bool extraLightShadowsBuilt = false;
    // Extra pixel lights per object (the quality level's count).
    int32_t pixelLightCount = 4;
    int32_t shadowProjection = 0;
    bool optionalPassesOn = false;
    bool batchingBuilt = true;
    bool level3LightmapPasses = false;
    bool distanceSortUnneeded = false;
    // Directional maps become screen-space masks (the GPU tier draws cascades).
    bool directionalShadowMasks = false;
    bool stereoDisplayInstalled = false;
    // The camera renders for a stereo display: shadow maps are fitted and
    // drawn with the camera's mono matrices, and a directional light's mask is
    // made per eye from the map the cache keeps.
    bool stereoActive = false;
    // Probe-lighting volumes: in use when the camera has any; the nodes'
    // probeVolumeIndex picks a record (one past the records: none).
    bool probeVolumesInUse = false;
    const ProbeVolumeRenderRecord* probeVolumes = nullptr;
    int32_t probeVolumeCount = 0;
    // The reflection-probe blend of each node.
    ReflectionProbeContext reflectionProbes;
    Matrix4x4 monoWorldToCamera = Matrix4x4::identity();
    Matrix4x4 monoProjection = Matrix4x4::identity();
};

// What the draw loop reads of an entry and its node, gathered while the
// entries are walked in queue order: the sorted draws visit entries and nodes
// out of memory order, and the loop then touches a node only to draw it (its
// matrix and draw callback) or for the rarer lightmap and probe data.
struct ForwardEntryDraw {
    ShaderAsset* shader = nullptr;
    MaterialSharedData* material = nullptr;
    // The draw's pass key; its receives bit holds for the node (flag and
    // shadow range) and counts only while the pass draws shadows.
    uint32_t passKey = 0;
    uint32_t lightmaps = 0;
    float lodFade = 0.0f;
    int32_t setupOffset = 0;
    uint32_t nodeIndex = 0;
    int16_t renderQueue = 0;
    uint16_t subShader = 0;
    uint16_t subMesh = 0;
    int16_t probeVolumeIndex = -1;
    uint8_t flags = 0;
};
// ForwardEntryDraw flags.
constexpr uint8_t kEntryDrawDefaultLightmapPair = 1u << 0;
constexpr uint8_t kEntryDrawBlendsProbes = 1u << 1;

// Chunks the entry walk splits its entries into at the most.
constexpr int32_t kForwardWalkMostChunks = 16;

class ForwardRenderPass : public RefCountedData {
public:
    explicit ForwardRenderPass(MemoryLabel label);
    ~ForwardRenderPass() override;

    const ObjectLightSetup& lightSetupOf(int32_t entryIndex) const {
        return *reinterpret_cast<const ObjectLightSetup*>(lightBlock.data() + lightOffsets[entryIndex]);
    }
    bool hasLightSetup(int32_t entryIndex) const {
        return lightOffsets[entryIndex] + static_cast<int32_t>(sizeof(ObjectLightSetup)) <=
               static_cast<int32_t>(lightBlock.size());
    }

    ForwardPathInputs inputs;
    const ForwardPathServices* services = nullptr;
    const ActiveLight* mainShadow = nullptr;
    // The scene's lightmaps for the pass, held until it is released.
    SceneLightmaps lightmaps;
    DynamicArray<RenderQueueEntry> entries;
    DynamicArray<int32_t> lightOffsets;
    // One per entry, drawn or not, beside its light offset.
    DynamicArray<ForwardEntryDraw> entryDraws;
    DynamicArray<uint8_t> lightBlock;
    DynamicArray<ForwardDrawRecord> draws;
    // The sort keys of each drawn entry's records that come from the entry
    // and its node (kForwardEntrySortWords per entry), packed while the
    // entries are walked with the distance-bucket flag beside them.
    DynamicArray<uint64_t> entrySortKeys;
    uint8_t entrySortBucketFlag = 0;
    // The runs the walk's chunks left the draw records in, each sorted by its
    // chunk for a merge on the job workers, with the chunks' records and
    // sorted keys; none where the walk's chunks did not sort them. The draws'
    // first sort uses them up.
    DynamicArray<ForwardSortRun> drawRuns;
    DynamicArray<ForwardDrawRecord> drawRunRecords[kForwardWalkMostChunks];
    DynamicArray<uint64_t> drawRunKeys[kForwardWalkMostChunks];
    // The draws are sized but not filled: their records are the runs' until
    // the sort merges them into place (or joins them in order where the
    // merge does not serve, and sorts them then).
    bool drawsInRuns = false;
    // The merge of the runs into the draws while it runs on the job workers
    // (the sort on the rendering thread leaves it so): the draws are written
    // range by range, and the runs are kept until finishForwardSort.
    ForwardRunMerge* sortMerge = nullptr;
    // Draws whose entries' sort keys still lack their shader's id: a walk's
    // chunk of one shader beside chunks of others leaves it to the sort,
    // which adds it where it reads the keys.
    struct DrawRange {
        int32_t first;
        int32_t count;
    };
    DrawRange shaderIdRanges[kForwardWalkMostChunks] = {};
    int32_t shaderIdRangeCount = 0;
    PassLightShadow mainShadowRecord;
    DynamicArray<PassLightShadow> extraShadowRecords;
    float shadowFades[2] = {0.0f, 0.0f};
    GrabCache* grabCache = nullptr;
    uint32_t passFlags = 0;
    bool opaque = false;
};

// The whole pass: entries walked, shadows resolved, the draws sorted and drawn.
void renderForwardPath(const ForwardPathInputs& inputs, const RenderQueueEntry* queue, int32_t queueCount,
                       bool opaque, bool afterDeferred, bool clear, uint32_t flags,
                       const ForwardPathServices& services);

// Lights of the set-up the light block reserves room for per entry (the walk
// reserves the block by it, the draws fetch a set-up ahead by it).
constexpr int32_t kForwardReservedSetupLights = 3;

// The steps, for callers that run them apart and for tests.
// Walks the entries in queue order: sub-shader choice, light set-up,
// shadow receivers, one draw record per accepted pass.
void prepareForwardEntries(ForwardRenderPass& pass);
// The same walk over a copy of the queue's `queueCount` entries as the
// pass's entries, each range copied where it is walked, for the path, which
// sorts the draws next: where the walk's chunks keep their records in
// sorted runs for the sort's merge, the draws hold them once sorted
// (drawsInRuns).
void prepareForwardEntries(ForwardRenderPass& pass, const RenderQueueEntry* queue, int32_t queueCount);
// Opaque distance sorting for the camera's rule and the device.
bool forwardDistanceSortFlag(int32_t opaqueSortRule, bool distanceSortUnneeded);
// Stable sort of the draws by the pass's order.
void sortForwardDraws(ForwardRenderPass& pass, bool distanceFlag);
// The same sort as a job on `fence` while the pass renders its lights'
// shadows; here when it renders none (its draws would wait for the job at
// once) or without a job scheduler, its merge on the job workers then left
// running (sortMerge). Fewer than two draws start nothing.
void scheduleForwardSort(ForwardRenderPass& pass, bool distanceFlag, JobFence& fence);
// Waits for a merge the sort left running (its draws are then all written)
// and lets the runs go; nothing where none runs.
void finishForwardSort(ForwardRenderPass& pass);
// Whether the pass renders a light's shadow map or mask before its draws.
bool forwardPassRendersShadows(const ForwardRenderPass& pass);
// The walk's sorted runs of draw records (drawsInRuns): their records
// copied in order into the draws; the same, then the runs let go.
void joinDrawRuns(ForwardRenderPass& pass);
void releaseDrawRuns(ForwardRenderPass& pass);
// Adds the shaders' ids to the sort keys of the entries of `count` records
// (each entry's records next to each other).
void addShaderIds(ForwardRenderPass& pass, const ForwardDrawRecord* records, int32_t count);
void runForwardPass(ForwardRenderPass& pass, JobFence& sortFence, bool afterDeferred, bool clear, uint32_t flags);
// The chunk split: jobs and chunk states for the pass's draws.
void runForwardDrawJobs(ForwardRenderPass& pass, JobFence& fence);
// A light's shadow map for a camera render: a copy of the camera cache's
// record when there is one, else a map rendered now from the shadow data,
// fitted and drawn with the camera's mono view and projection while the
// camera renders stereo (its eye matrices come back afterwards); the record
// carries the matrices, splits and cascades the receivers sample with. False
// when neither gave a map.
bool obtainLightShadowMap(const ForwardPathInputs& inputs, const ShadowMapRecord* cached, RefCountedData* shadowData,
                          ShadowMapRecord& out);
// A directional light's cascade values (every cascade's matrix, the splits,
// the spheres and the count) from its map's record, through the shadow
// services; a map from the camera's cache so brings the values it was drawn
// with, not those the last mask left. Nothing for other lights.
void applyLightCascades(const ActiveLight& light, const ShadowMapRecord& map, ShaderPassContext* context);
// Returns the stereo-only temporaries and the shadow data; drops the pass.
void finishForwardPass(ForwardRenderPass& pass);

// One chunk of draws: a RenderJobPassData with the chunk's draw range, its
// first trailing node, the render queue reached before its first draw
// (firstRenderQueue) and the highest queue of the list (lastRenderQueue).
void drawForwardChunkJob(void* jobState, void* pass);

// The last forward pass's job split (tests read the job counts).
struct ForwardJobSplit {
    int32_t jobs = 0;
    int32_t chunkSize = 0;
    int32_t chunks = 0;
};
ForwardJobSplit lastForwardJobSplit();

}  // namespace engine
