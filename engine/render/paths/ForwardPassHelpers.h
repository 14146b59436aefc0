#pragma once
// The forward path's light and shadow helpers: the per-object light set-up as
// the draws read it, the pass's per-light shadow records (receivers gathered
// while entries are walked, shadow maps resolved before drawing), the device
// globals of a shadow-casting light, the job split and the chunk starts of
// the trailing callback nodes.
//
// Threads: the records are written on the thread that renders the camera
// before the draw jobs start; the jobs read them.

#include <cmath>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "render/culling/CullingTypes.h"

namespace engine {

class GraphicsDevice;
class IntermediateTargetCache;
class RefCountedData;
class RenderTargetTexture;
struct ActiveLight;
struct ForwardPathInputs;
struct GpuCaps;
struct RenderNode;
struct ShaderPassContext;
struct ShadowMapRecord;

// The light mode of a shader pass as the paths read it.
enum PassLightMode : int32_t {
    kPassLightAlways = 0,
    kPassLightVertex = 1,
    kPassLightVertexLightmapped = 2,
    kPassLightVertexLightmappedLevel3 = 3,
    kPassLightForwardBase = 4,
    kPassLightForwardAdd = 5,
    kPassLightDeferredBase = 6,
    kPassLightDeferredFinal = 7,
    kPassLightMotion = 12,
    // A pass the forward and depth paths never draw by light mode.
    kPassLightNone = 255,
};

// The light mode of a pass of the given stored pass mode (PassMode).
int32_t passLightModeOf(int32_t passMode);

// The sign of a detail-level fade: -1, 0 or 1; and as the two key bits (3, 0, 1).
inline int32_t fadeSignOf(float fade) { return fade > 0.0f ? 1 : (fade < 0.0f ? -1 : 0); }
inline uint32_t fadeSignBitsOf(float fade) { return fade > 0.0f ? 1u : (fade < 0.0f ? 3u : 0u); }

class ShaderAsset;
class SubShaderRuntime;
// The shader's sub-shader of that index in its runtime data, or null.
SubShaderRuntime* subShaderOf(ShaderAsset* shader, int32_t index);

// The light block holds one ObjectLightSetup per entry (buildObjectLightSetup
// lays them out), each followed by its lights: the extra pixel lights first,
// then the vertex lights. The last extra pixel light draws with pixelFade.
inline int32_t lightSetupBytes(int32_t lightCount) {
    return static_cast<int32_t>(sizeof(ObjectLightSetup) + sizeof(const ActiveLight*) * lightCount);
}
// The light block is reserved at this many bytes per entry.
constexpr int32_t kLightSetupReserveBytes = 144;
// lightSetupsEqual accepts fades this close.
constexpr float kLightSetupFadeEpsilon = 1e-4f;

// The device may draw the level-3 lightmapped vertex-lit passes: shader level
// above 2 (30 and up) and the capability flag.
bool isShaderLevelAbove2WithFlag(const GpuCaps& caps);
// Inline: the forward draw loop compares every draw's set-up with the last.
inline bool lightSetupsEqual(const ObjectLightSetup& a, const ObjectLightSetup& b) {
    if (a.mainLight != b.mainLight || a.pixelLightCount != b.pixelLightCount ||
        a.vertexLightCount != b.vertexLightCount)
        return false;
    const int32_t count = a.pixelLightCount + a.vertexLightCount;
    const ActiveLight* const* lightsA = a.lights();
    const ActiveLight* const* lightsB = b.lights();
    for (int32_t i = 0; i < count; ++i) {
        if (lightsA[i] != lightsB[i]) return false;
    }
    const float fadesA[3] = {a.pixelFade, a.vertexFade, a.mainLightOcclusion};
    const float fadesB[3] = {b.pixelFade, b.vertexFade, b.mainLightOcclusion};
    for (int32_t i = 0; i < 3; ++i) {
        if (std::fabs(fadesA[i] - fadesB[i]) > kLightSetupFadeEpsilon) return false;
    }
    return true;
}

// A light's shadow in one forward pass.
struct PassLightShadow {
    const ActiveLight* light = nullptr;
    // The map the draws bind (the screen-space mask where one was made).
    TextureId texture = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    // A screen-space mask taken from the pool for this pass only (one eye
    // of a stereo render); handed back when the pass finishes.
    RenderTargetTexture* temporaryTexture = nullptr;
    Matrix4x4 shadowMatrix = Matrix4x4::identity();
    CornerBox receivers{kLargeVector, -kLargeVector};
    // The light's record found in the camera's cache, or null.
    const ShadowMapRecord* cached = nullptr;
    // The shadow module's data for rendering the map (one reference), or null.
    RefCountedData* shadowData = nullptr;
    uint8_t temporary = 0;

    bool hasMap() const;
};

// The shadow module's side of the forward pass. The shadow library installs
// it (it lives above the render loop); without it no light gets shadow data.
struct ForwardShadowServices {
    // The data to render the light's map for these receivers (the camera's
    // render as the pass has it, or null); null for none.
    RefCountedData* (*computeShadowData)(void* user, const ForwardPathInputs* inputs, const ActiveLight& light,
                                         const CornerBox& receivers) = nullptr;
    // Renders the map; null when none could be made. recordOut gets the map
    // and what the later passes bind with it (matrices, splits, cascades).
    RenderTargetTexture* (*renderShadowMap)(void* user, RefCountedData* shadowData, ShadowMapRecord* recordOut) = nullptr;
    // A screen-space mask from a directional light's map for the pass's
    // camera; null for none. shadowData is null for a map from the cache. In
    // mono the map goes back to the pool, whether a mask was made or not.
    RenderTargetTexture* (*collectScreenSpaceShadow)(void* user, const ForwardPathInputs* inputs,
                                                     const ActiveLight& light, RefCountedData* shadowData,
                                                     RenderTargetTexture* map) = nullptr;
    // Releases one reference of the data.
    void (*releaseShadowData)(RefCountedData* shadowData) = nullptr;
    // The map's texture id and size; null: read from the texture itself.
    void (*describeMap)(RenderTargetTexture* map, TextureId* id, int32_t* width, int32_t* height) = nullptr;
    // Shadow keywords off in the context.
    void (*clearShadowKeywords)(ShaderPassContext& context) = nullptr;
    // The keywords of a directional light with hard shadows (the depth passes).
    void (*setCasterKeywords)(ShaderPassContext& context, int32_t shadowProjection) = nullptr;
    // A directional light's cascade values (every cascade's matrix, the
    // splits, the spheres and the count) from its map's record.
    void (*applyCascades)(const ShadowMapRecord& record, ShaderPassContext& context) = nullptr;
    void* user = nullptr;
};
// The installed services; empty ones until the shadow library installs its own.
ForwardShadowServices& forwardShadowServices();
void clearShadowKeywords(ShaderPassContext& context);


// A receiver of a light other than the pass's first shadow light: grows the
// light's record, or appends one unless a local light's view depth (minus the
// view-space z of its position) less its range exceeds the shadow distance.
void addShadowReceiver(const ActiveLight& light, const Matrix4x4& worldToCamera, float shadowDistance,
                       DynamicArray<PassLightShadow>& records, const AABB& bounds);
// The same for receivers given by their corners: the union of several boxes
// added at once grows a record as the boxes would one by one.
void addShadowReceiverBox(const ActiveLight& light, const Matrix4x4& worldToCamera, float shadowDistance,
                          DynamicArray<PassLightShadow>& records, const CornerBox& box);

// Receiver boxes grow by this much on every side before shadow data is computed.
constexpr float kShadowReceiverEpsilon = 0.01f;

// For the main record and each extra record of another light: the cached map
// (by the light's owner id) or, without one, shadow data for the widened
// receivers. Returns the main record's light, or null when it has neither.
const ActiveLight* resolvePassLightShadows(PassLightShadow& main, DynamicArray<PassLightShadow>& extras,
                                           IntermediateTargetCache* cache, const ForwardShadowServices& services,
                                           const ForwardPathInputs* inputs = nullptr);
void releasePassLightShadows(PassLightShadow& main, DynamicArray<PassLightShadow>& extras,
                             const ForwardShadowServices& services);
void reservePassLightRecords(DynamicArray<PassLightShadow>& records, int32_t capacity);

// The texel offsets of the shadow filter: +-k / size.
constexpr float kShadowOffsetTexels = 0.5f;
// Writes the light matrix, the fade parameters and the texel offsets into the
// device's shadow built-ins and binds the map in the context; nothing
// without a map.
void applyForwardLightShadowGlobals(GraphicsDevice& device, const PassLightShadow& record, const float fadeParams[4],
                                    ShaderPassContext& context);

// The draw jobs of one pass: at least one (a command state without workers
// would otherwise split into none), one when a pass reads the screen or the
// commands are recorded on one thread, else one per worker.
int32_t forwardJobCount(bool singleJobFlag, bool multiThreadedCommands, int32_t workerCount);
// Draws per chunk: draws / jobs + 1, or the minimum when that is no more.
constexpr int32_t kMinimumChunkDraws = 128;
int32_t forwardChunkSize(int32_t drawCount, int32_t jobCount);

// The chunk starts of the trailing callback nodes (projectors): for each
// chunk of `chunkSize` sorted draws, the index of the next trailing node and
// the render queue reached before its first draw. drawQueues: the render
// queue of every sorted draw; trailingQueues: the queue of every trailing
// node in order.
// Below every render queue: nothing reached yet.
constexpr int32_t kNoQueueReached = -0x8001;
struct ForwardChunkStart {
    int32_t nextTrailingNode = 0;
    int32_t queueReached = kNoQueueReached;
};
void computeForwardChunkStarts(const int32_t* drawQueues, int32_t drawCount, int32_t chunkSize,
                               const int32_t* trailingQueues, int32_t trailingCount, bool callbacksForbidden,
                               ForwardChunkStart* starts, int32_t chunkCount);

}  // namespace engine
