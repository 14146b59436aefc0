/*
 * Draws a light's shadow map from its job. renderShadowMap takes a target from the pool, waits for
 * the job's matrices and shares the casters out among render contexts. Each context has its own
 * pass context and caster records but points to the same job, which must outlive it.
 * renderShadowCastersInContext draws a context's part as cube faces, cascade tiles or one spot
 * view, and for each view drawShadowCasters sorts the casters and sends them out in batches.
 */
#include "shadows/ShadowMapRendering.h"

#include <algorithm>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/MainThreadSections.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/ObjectDrawState.h"
#include "shadows/ShadowCasterLightScope.h"
#include "shadows/ShadowMatrices.h"

namespace engine {

namespace {

constexpr const char* kShadowMapName = "ShadowMap";
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Heap memory only when the array would not fit the stack budget.
template <typename T>
class FrameArray {
public:
    // The stack array has one element more than the budget holds, so a count that passes the test
    // always fits. Heap memory is not constructed and no destructors run on it, so T must be a
    // plain type such as a sort key or a pointer. If the allocation fails, data() is null and
    // valid() is false.
    explicit FrameArray(int32_t count) : count_(count) {
        if (static_cast<size_t>(count) * sizeof(T) < static_cast<size_t>(kShadowStackArrayBytes)) {
            data_ = stack_;
        } else {
            heap_ = static_cast<T*>(memAllocate(sizeof(T) * static_cast<size_t>(count), alignof(T), kMemFrame, 0,
                                                ENGINE_MEM_SITE));
            data_ = heap_;
        }
    }
    ~FrameArray() {
        if (heap_ != nullptr) memFree(heap_, kMemFrame);
    }
    // data_ may point into the object's own stack_, and a copy would go on pointing into the array
    // it was copied from.
    FrameArray(const FrameArray&) = delete;
    FrameArray& operator=(const FrameArray&) = delete;
    T* data() { return data_; }
    bool valid() const { return data_ != nullptr || count_ == 0; }

private:
    T stack_[kShadowStackArrayBytes / sizeof(T) + 1];
    T* heap_ = nullptr;
    T* data_ = nullptr;
    int32_t count_ = 0;
};

// Reads bits 6 and 7 as one field and asks for the value 2: flags of 0x80 match, 0xC0 and 0x40 do
// not.
bool nodeCastsTwoSided(const RenderNode& node) { return (node.renderData.renderFlags & 0xC0u) == 0x80u; }

// Lines, trails and generated geometry have no trustworthy normals.
bool nodeSkipsNormalOffset(const RenderNode& node) {
    const int32_t kind = node.renderData.rendererKind();
    return kind >= 4 && kind <= 7;
}

bool sameVector(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

int32_t fadeSign(float fade) { return fade < 0.0f ? -1 : (fade > 0.0f ? 1 : 0); }

// Nodes join one batch while they share their lightmap; anything else starts
// a new batch so that per-object lighting values are written between them.
bool canContinueBatch(const RenderNode& previous, const RenderNode& node) {
    return previous.renderData.lightmapIndexWord == node.renderData.lightmapIndexWord &&
           sameVector(previous.renderData.lightmapScaleOffset, node.renderData.lightmapScaleOffset);
}

// Goes straight into the built-in values, outside the batcher's knowledge. Draws still waiting in
// a batch would take on the new bias, so they must be flushed first.
void writeBias(GraphicsDevice& device, const Vector4& bias) {
    float* vector = device.builtinValues().vectors[kBuiltinVectorLightShadowBias];
    vector[0] = bias.x;
    vector[1] = bias.y;
    vector[2] = bias.z;
    vector[3] = bias.w;
}

// Copies the half-open range from first to end. The contexts need copies because drawPointFaces
// rewrites the cascade masks of its records while other contexts may be drawing.
void copyRecords(DynamicArray<ShadowCasterRecord>& out, const DynamicArray<ShadowCasterRecord>& in, int32_t first,
                 int32_t end) {
    out.reserve(static_cast<uint32_t>(end - first));
    for (int32_t i = first; i < end; ++i) out.push_back(in[i]);
}

// Keys built in ascending second-word order need only a stable sort by their
// first word: a byte-wise radix sort that skips the bytes all keys share.
void sortCasterKeys(ShadowCasterSortKey* keys, int32_t count, bool inSecondOrder) {
    constexpr int32_t kRadixMinimum = 256;
    // The radix sort never looks at the second word, so keys with equal first words keep the order
    // they came in. If that order was not ascending, the full comparison is needed.
    if (!inSecondOrder || count < kRadixMinimum) {
        std::sort(keys, keys + count);
        return;
    }
    auto* spare = static_cast<ShadowCasterSortKey*>(memAllocate(
        sizeof(ShadowCasterSortKey) * static_cast<size_t>(count), alignof(ShadowCasterSortKey), kMemFrame, 0,
        ENGINE_MEM_SITE));
    // Running out of memory costs speed only: the comparison sort works in place.
    if (spare == nullptr) {
        std::sort(keys, keys + count);
        return;
    }
    uint32_t histogram[8][256] = {};
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t word = keys[i].first;
        // All eight histograms are counted in one walk. They stay valid through the passes below,
        // because moving keys about does not change how often a byte value occurs.
        for (int32_t b = 0; b < 8; ++b) ++histogram[b][(word >> (8 * b)) & 0xFFu];
    }
    ShadowCasterSortKey* source = keys;
    ShadowCasterSortKey* target = spare;
    for (int32_t b = 0; b < 8; ++b) {
        uint32_t* buckets = histogram[b];
        const uint64_t shared = (source[0].first >> (8 * b)) & 0xFFu;
        // If the bucket of the first key's byte holds every key, the byte is the same in all of
        // them and a pass would change nothing.
        if (buckets[shared] == static_cast<uint32_t>(count)) continue;
        uint32_t offset = 0;
        // Turns counts into start positions: counts of 3, 0 and 5 become 0, 3 and 3.
        for (int32_t v = 0; v < 256; ++v) {
            const uint32_t n = buckets[v];
            buckets[v] = offset;
            offset += n;
        }
        // Walking from front to back and advancing the bucket's position keeps equal bytes in
        // order. The later passes depend on this, as they must not undo the sorting by lower
        // bytes.
        for (int32_t i = 0; i < count; ++i) target[buckets[(source[i].first >> (8 * b)) & 0xFFu]++] = source[i];
        std::swap(source, target);
    }
    // The buffers change places after each pass that was not skipped, so an odd number of passes
    // leaves the result in the spare memory.
    if (source != keys) std::copy(source, source + count, keys);
    memFree(spare, kMemFrame);
}

// Null when memory runs out; the callers step over such a context. renderShadowMap releases the
// others with the same memory label.
ShadowRenderContext* createShadowRenderContext(ShadowMapJob& job) {
    void* memory =
        memAllocate(sizeof(ShadowRenderContext), alignof(ShadowRenderContext), kMemFrame, 0, ENGINE_MEM_SITE);
    return memory != nullptr ? new (memory) ShadowRenderContext(job) : nullptr;
}

// Draws the context's own range of cube faces. Each face is set as target, cleared, and given only
// the casters that its frustum touches. Contexts have separate ranges, so none clears a face that
// another has drawn.
void drawPointFaces(ShadowRenderContext& context, GraphicsDevice& device) {
    ShadowMapJob& job = *context.job;
    ShadowCasterLightScope scope(device, context.passContext, job.lightPosition, Matrix4x4::identity());
    // Faces whose rows flip have mirrored views (computeCubeFaceMatrices).
    const bool mirrored = job.flipsRows != 0;
    if (mirrored) device.setInvertCulling(true);
    for (int32_t face = context.firstFace; face <= context.lastFace; ++face) {
        setActiveRenderTarget(context.target, 0, face, 0, 0);
        device.clear(kClearAll, kWhite, kClearDepthFar, 0);
        device.setProjectionMatrix(&job.faceProjections[face]);
        device.setViewMatrix(&job.faceViews[face]);
        updateDeviceFrustumPlanes(device);
        Matrix4x4 faceViewProjection;
        multiplyMatrix4x4(job.faceProjections[face], job.faceViews[face], faceViewProjection);
        Plane planes[6];
        extractFrustumPlanes(faceViewProjection, planes);
        for (ShadowCasterRecord& record : context.casters) {
            // Tests the first four of the six planes only. A record without bounds counts as
            // outside and is not drawn.
            const bool inside = record.bounds != nullptr && intersectAABBPlanes(*record.bounds, planes, 4);
            // Bit 0 is used afresh for each face, which is why drawShadowCasters gets index 0
            // every time. The other bits stay: a mask of binary 0110 becomes 0111 when the caster
            // is inside.
            record.cascadeMask = (record.cascadeMask & ~1u) | (inside ? 1u : 0u);
        }
        // Point lights take the bias found in the built-in values, where the cascade and spot
        // paths work out their own.
        const float* current = device.builtinValues().vectors[kBuiltinVectorLightShadowBias];
        const Vector4 bias{current[0], current[1], current[2], current[3]};
        drawShadowCasters(0, context.passContext, context.casters, job.casterItems, &job.casterQueue.node(0),
                          context.batching != 0, bias);
    }
    if (mirrored) device.setInvertCulling(false);
}

// Draws the cascades into tiles of one target. The target is not cleared here, since other
// contexts may be drawing their share of the casters into it.
void drawCascades(ShadowRenderContext& context, GraphicsDevice& device, const GpuCaps& caps) {
    ShadowMapJob& job = *context.job;
    setActiveRenderTarget(context.target, 0, 0, 0, 0);
    const bool soft = job.shadowType == 2 && caps.shaderLevel > 29 && job.cascadesSupported != 0 &&
                      softShadowsAvailable(job.buildShadows != 0, job.buildSoftShadows != 0, job.qualityShadowMode,
                                           job.shadowDistance);
    // Soft shadows scale the offset along the normal; the depth bias below is the same for both
    // kinds.
    const float normalBias = soft ? job.normalBias * kSoftNormalBiasFactor : job.normalBias;
    ShadowCasterLightScope scope(device, context.passContext, job.lightPosition, Matrix4x4::identity());
    for (int32_t row = 0; row < job.tileRows; ++row) {
        for (int32_t column = 0; column < job.tileColumns; ++column) {
            // Tiles count row by row: with two columns, row 1 and column 0 is cascade 2, drawn at
            // x 0 and y tileHeight. The grid can have more tiles than there are cascades, and the
            // surplus is passed over.
            const int32_t index = row * job.tileColumns + column;
            if (index >= job.cascadeCount) continue;
            const ShadowCascadeRecord& cascade = job.cascades[index];
            // The tile of an invalid cascade keeps its cleared contents.
            if (cascade.valid == 0) continue;
            device.setProjectionMatrix(&cascade.projection);
            device.setViewMatrix(&cascade.view);
            updateDeviceFrustumPlanes(device);
            scope.set(job.lightPosition, cascade.view);
            // The projection's depth scale turns the light's bias into depth units: a scale of
            // -0.02 and a bias of 0.05 give 0.001. The third value grows with the larger texel
            // side, so coarser cascades get more offset: a texel of 0.1 and a normal bias of 0.4
            // give 0.04.
            const Vector4 bias{cascade.projection.m[10] * -job.bias, 1.0f,
                               std::max(cascade.texelSizeX, cascade.texelSizeY) * normalBias, 0.0f};
            const int32_t viewport[4] = {column * job.tileWidth, row * job.tileHeight, job.tileWidth, job.tileHeight};
            device.setViewport(viewport);
            const bool single = job.cascadeCount == 1;
            // Only a map with a single cascade is drawn with the scissor, which keeps casters off
            // its outermost texels; several cascades rely on the viewport alone.
            if (single) {
                int32_t scissor[4];
                shadowTileScissor(column, row, job.tileWidth, job.tileHeight, scissor);
                device.setScissorRect(scissor);
            }
            drawShadowCasters(index, context.passContext, context.casters, job.casterItems, &job.casterQueue.node(0),
                              context.batching != 0, bias);
            if (single) device.disableScissor();
        }
    }
}

void drawSpot(ShadowRenderContext& context, GraphicsDevice& device, const GpuCaps& caps) {
    ShadowMapJob& job = *context.job;
    setActiveRenderTarget(context.target, 0, 0, 0, 0);
    device.setProjectionMatrix(&job.spotProjection);
    device.setViewMatrix(&job.spotView);
    updateDeviceFrustumPlanes(device);
    ShadowCasterLightScope scope(device, context.passContext, job.lightPosition, job.spotView);
    // Doubling and flipping combine: a bias of 0.05 becomes -0.1 where both apply. Spot lights get
    // no normal offset, so the third value stays 0.
    const float doubled = caps.doublesShadowBias ? 2.0f : 1.0f;
    const float flip = job.flipsDepth != 0 ? -1.0f : 1.0f;
    const Vector4 bias{job.bias * doubled * flip, 0.0f, 0.0f, 0.0f};
    drawShadowCasters(0, context.passContext, context.casters, job.casterItems, &job.casterQueue.node(0),
                      context.batching != 0, bias);
}

}  // namespace

// Keeps a pointer to the job, not a copy, and starts with no casters;
// splitShadowCastersAmongContexts fills in the rest.
ShadowRenderContext::ShadowRenderContext(ShadowMapJob& shadowJob) : job(&shadowJob), casters(kMemFrame) {
    passContext.memoryLabel = kMemFrame;
}

ShadowRenderContext::~ShadowRenderContext() = default;

// For point lights the answer is 1, 2, 3 or 6, the divisors of six, so that the faces divide
// evenly among the contexts. More casters and more workers move it up a step. Other lights get one
// context more than the number of full kShadowCastersPerContext groups, but no more than there are
// workers: exactly one full group and 4 workers give 2, and no casters give 1.
int32_t computeShadowRenderContextCount(int32_t lightType, int32_t casterCount, int32_t workers) {
    // A context always draws: with no workers the casters are drawn on the
    // calling thread rather than split among zero contexts.
    const int32_t w = std::max(workers, 1);
    const int32_t c = std::max(casterCount, 0);
    if (lightType == kShadowLightPoint) {
        if (c > kCubeContextStepSix && w > 5) return 6;
        if (c > kCubeContextStepThree && w > 2) return 3;
        if (c <= kCubeContextStepTwo || w < 2) return 1;
        return 2;
    }
    return std::min(w, c / kShadowCastersPerContext + 1);
}

// Without parallel recording one worker is assumed, which leads to one context for every light
// type. A missing scheduler counts as 0 workers, and the callee raises that to 1.
int32_t getShadowRenderContextCount(const ShadowMapJob& job, const ShaderPassContext& passContext) {
    int32_t workers = 1;
    if (passContext.parallelRecording != 0) {
        const JobScheduler* scheduler = jobSchedulerExists() ? getJobScheduler() : nullptr;
        workers = scheduler != nullptr ? static_cast<int32_t>(scheduler->workerCount()) : 0;
    }
    return computeShadowRenderContextCount(job.light.type, job.casters.size(), workers);
}

// Fills contexts with count entries. An entry is null when its context could not be made, so the
// caller has to check before use.
void splitShadowCastersAmongContexts(ShadowRenderContext** contexts, int32_t count, ShadowMapJob& job,
                                     const ShaderPassContext& passContext, RenderTargetTexture* target) {
    const int32_t casterCount = job.casters.size();
    const int32_t share = count > 0 ? casterCount / count : 0;
    const bool cube = job.light.type == kShadowLightPoint;
    for (int32_t i = 0; i < count; ++i) {
        ShadowRenderContext* context = createShadowRenderContext(job);
        contexts[i] = context;
        if (context == nullptr) continue;
        context->passContext.copyFrom(passContext);
        // The copy may come from a context with a command list active; the caster draws start with
        // that flag down.
        context->passContext.commandListActive = 0;
        // Batching is switched on only when recording is not parallel.
        context->batching = passContext.parallelRecording == 0 ? 1 : 0;
        context->target = target;
        if (cube) {
            // Every cube context gets all casters, because which of them matter is decided face by
            // face in drawPointFaces.
            copyRecords(context->casters, job.casters, 0, casterCount);
            // With 3 contexts each takes two faces, so context 1 draws faces 2 and 3. The division
            // is exact because count divides six.
            context->firstFace = 6 / count * i;
            context->lastFace = 6 / count * (i + 1) - 1;
        } else {
            const int32_t first = share * i;
            // The last context also takes the remainder: 10 casters among 3 contexts are split as
            // 0-3, 3-6 and 6-10, the end not included.
            const int32_t end = i == count - 1 ? casterCount : first + share;
            copyRecords(context->casters, job.casters, first, end);
        }
    }
}

// Entry point of a render job; data is one ShadowRenderContext. It sets the device state that all
// light types need, hands over to the drawing for the light's type and puts the state back
// afterwards.
void renderShadowCastersInContext(void* data) {
    const MainThreadSectionTimer timer(kSectionShadowCasterDraws);
    ShadowRenderContext& context = *static_cast<ShadowRenderContext*>(data);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const GpuCaps* caps = getGpuCaps();
    // The empty queue has to be caught here, because the drawing methods take the address of node
    // 0 without a check.
    if (device == nullptr || caps == nullptr || context.job == nullptr || context.job->casterQueue.nodeCount() == 0) {
        return;
    }
    ShadowMapJob& job = *context.job;
    const bool stereo = device->stereoActive();
    // A shadow map is seen from the light, not from two eyes, so stereo is off in both the device
    // and the keywords while it is drawn.
    if (stereo) {
        device->setStereoActive(false);
        context.passContext.keywords.disable(kKeywordStereo);
    }
    const bool cubeBefore = device->cubeRendering();
    device->setCubeRendering(job.light.type == kShadowLightPoint);
    if (job.light.type == kShadowLightPoint) {
        drawPointFaces(context, *device);
    } else if (job.light.type == kShadowLightDirectional) {
        drawCascades(context, *device, *caps);
    } else {
        drawSpot(context, *device, *caps);
    }
    device->setCubeRendering(cubeBefore);
    if (stereo) {
        device->setStereoActive(true);
        context.passContext.keywords.enable(kKeywordStereo);
    }
}

// Writes one key for each item of the records whose mask has the bit of index, sorts them and
// returns their number. keys must have room for all those items; drawShadowCasters counts them
// with the same mask test beforehand.
int32_t buildShadowCasterSortKeys(const Matrix4x4& viewProjection, int32_t index,
                                  const DynamicArray<ShadowCasterRecord>& casters,
                                  const DynamicArray<ShadowCasterItem>& items, const RenderNode* nodes,
                                  ShadowCasterSortKey* keys) {
    const uint32_t bit = 1u << index;
    int32_t count = 0;
    bool inSecondOrder = true;
    const int32_t recordCount = casters.size();
    for (int32_t r = 0; r < recordCount; ++r) {
        const ShadowCasterRecord& record = casters[r];
        if ((record.cascadeMask & bit) == 0) continue;
        const RenderNode& node = nodes[record.nodeIndex];
        const Vector3& center = node.renderData.worldBounds.center;
        const float* m = viewProjection.m;
        const float z = m[2] * center.x + m[6] * center.y + m[10] * center.z + m[14];
        const float w = m[3] * center.x + m[7] * center.y + m[11] * center.z + m[15];
        // Depth is taken at the centre of the bounds, which is enough for ordering. A w of 0
        // counts as depth 0, and centres outside the range are moved to its ends.
        float depth = w != 0.0f ? z / w : 0.0f;
        depth = std::clamp(depth, 0.0f, 1.0f);
        const uint64_t depthKey = static_cast<uint64_t>(depth * kShadowDepthKeyScale) & 0xFFFFu;
        // Cut to 16 bits, so two meshes can share a value. That affects the order of draws, not
        // which mesh is drawn, since the mesh is found through the node.
        const uint64_t nodeKey = static_cast<uint64_t>(node.meshHandle & 0xFFFFu) << 24;
        const uint64_t twoSided = nodeCastsTwoSided(node) ? kCasterKeyTwoSidedBit : 0;
        for (int32_t i = record.firstItem; i < record.endItem; ++i) {
            const ShadowCasterItem& item = items[i];
            const MaterialSharedData* material = static_cast<const MaterialSharedData*>(item.material);
            const uint64_t materialKey =
                static_cast<uint64_t>(material != nullptr ? material->shadowCasterHash & 0x7FFFFFu : 0u) << 40;
            const uint64_t itemByte = static_cast<uint64_t>(item.subMeshIndex & 0xFF) << 16;
            ShadowCasterSortKey& key = keys[count];
            // The material hash lies above mesh, submesh and depth, so casters of one material
            // come together and depth only orders draws that agree in the rest. Mesh 5, submesh 1
            // and depth 0x8000 with material hash 0 and no two-sided bit give 0x05018000.
            key.first = depthKey | itemByte | nodeKey | materialKey | twoSided;
            // Item index in the upper half, record index in the lower: item 7 of record 3 gives
            // 0x0000000700000003. This makes keys unique and lets drawShadowCasters find both
            // again.
            key.second = static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(r);
            // A single step backwards rules out the radix sort for this list.
            if (count > 0 && key.second < keys[count - 1].second) inSecondOrder = false;
            ++count;
        }
    }
    sortCasterKeys(keys, count, inSecondOrder);
    return count;
}

// Draws the casters whose mask has the bit of index into the current target. The device must
// already hold the view and projection of the face, cascade or spot light, since the sort depths
// are taken from them. World and view matrix are restored at the end.
void drawShadowCasters(int32_t index, ShaderPassContext& passContext, const DynamicArray<ShadowCasterRecord>& casters,
                       const DynamicArray<ShadowCasterItem>& items, const RenderNode* nodes, bool batching,
                       const Vector4& bias) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || nodes == nullptr) return;
    // Copied by value, because the matrices behind these pointers change while the casters are
    // drawn.
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    const Matrix4x4 savedView = *device->getViewMatrix();

    int32_t candidates = 0;
    const uint32_t bit = 1u << index;
    for (const ShadowCasterRecord& record : casters) {
        if ((record.cascadeMask & bit) != 0) candidates += record.endItem - record.firstItem;
    }
    FrameArray<ShadowCasterSortKey> keys(candidates);
    if (!keys.valid()) {
        reportError("The shadow casters' sort keys could not be allocated; the map is drawn without them", 0,
                    __FILE__, __LINE__, kReportError, 0);
        return;
    }
    const int32_t keyCount =
        buildShadowCasterSortKeys(*device->getViewProjectionMatrix(), index, casters, items, nodes, keys.data());

    device->setTwoStateValues(1, 1);
    NodeDrawBatcher batcher;
    batcher.init(nullptr, nodes, batching, false);
    DrawStateTarget target{device, &batcher};
    FadeValueCache fade;
    fade.init(target);
    setFadeBits(passContext, 0);

    // For nodes whose normals cannot be used; the depth part of the bias stays as it is.
    const Vector4 withoutNormalOffset{bias.x, bias.y, 0.0f, bias.w};
    const Vector4* currentBias = nullptr;
    uint64_t previousMaterialBits = 0;
    int32_t previousSign = 0;
    const RenderNode* previousNode = nullptr;
    ShaderPass* pass = nullptr;
    int32_t passIndex = -1;
    for (int32_t k = 0; k < keyCount; ++k) {
        // The keys are in depth order, their nodes anywhere: those of the
        // keys a few ahead are fetched meanwhile.
        if (k + kDrawWalkNodePrefetch < keyCount) {
            // The cast keeps the lower half of the second word, the record index.
            const uint32_t aheadRecord = static_cast<uint32_t>(keys.data()[k + kDrawWalkNodePrefetch].second);
            prefetchNodeForDraw(nodes[casters[static_cast<int32_t>(aheadRecord)].nodeIndex]);
        }
        const ShadowCasterSortKey& key = keys.data()[k];
        const int32_t itemIndex = static_cast<int32_t>(key.second >> 32);
        const int32_t recordIndex = static_cast<int32_t>(key.second & 0xFFFFFFFFu);
        const ShadowCasterItem& item = items[itemIndex];
        const RenderNode& node = nodes[casters[recordIndex].nodeIndex];
        const Vector4* wanted = nodeSkipsNormalOffset(node) ? &withoutNormalOffset : &bias;
        // Pointers are compared first and values second. For spot lights the two vectors are
        // equal, so switching between them does not break a batch.
        if (wanted != currentBias && (currentBias == nullptr || !sameVector(*wanted, *currentBias))) {
            batcher.flush();
            writeBias(*device, *wanted);
        }
        currentBias = wanted;
        const int32_t sign = fadeSign(node.lodFade);
        fade.setFadeValue(node.lodFade, false);
        const uint64_t materialBits = key.first & kCasterKeyMaterialMask;
        // The first key has to count as a change of its own, because its material bits may be 0,
        // the same as the starting value.
        const bool materialChanged = k == 0 || materialBits != previousMaterialBits;
        // A new batch starts when material, two-sidedness, fade direction or lightmap changes.
        // Waiting draws go out first, since they belong to the state prepared for them.
        if (materialChanged || sign != previousSign || previousNode == nullptr || !canContinueBatch(*previousNode, node)) {
            batcher.flush();
            setFadeBits(passContext, sign);
            const int32_t cullState = nodeCastsTwoSided(node) ? kCasterCullStateTwoSided : kCasterCullStateDefault;
            if (device->targetStateValue() != cullState) device->setTargetStateValue(cullState);
            ShaderAsset* shader = const_cast<ShaderAsset*>(static_cast<const ShaderAsset*>(item.shader));
            // The pass is looked up again only for a new material key. When just the fade or the
            // lightmap changed, the one found before still applies and is prepared again.
            if (materialChanged) {
                passIndex = -1;
                pass = shader != nullptr ? shader->findShadowCasterPass(item.subShaderIndex, &passIndex) : nullptr;
            }
            MaterialSharedData* material =
                const_cast<MaterialSharedData*>(static_cast<const MaterialSharedData*>(item.material));
            batcher.preparePass(passContext, material, shader, pass, passIndex, BatchPassInfo{}, 0, 0, nullptr);
        }
        previousMaterialBits = materialBits;
        previousSign = sign;
        previousNode = &node;
        batcher.addDraw(NodeDrawRef{casters[recordIndex].nodeIndex, item.subMeshIndex});
    }
    // Sends the last batch while the view, states and keywords it was prepared with still hold;
    // everything below resets them.
    batcher.flush();
    device->setViewMatrix(&savedView);
    device->setWorldMatrix(&savedWorld);
    device->setTwoStateValues(0, 0);
    device->setTargetStateValue(kCasterCullStateUnset);
    passContext.keywords.disable(kKeywordCasterCleared);
    setFadeBits(passContext, 0);
}

// Writes x, y, width and height of the tile without a border one texel wide. A 1024 tile in column
// 1, row 0 gives 1025, 1, 1022, 1022. Tiles under two texels give a size of 0 rather than a
// negative one.
void shadowTileScissor(int32_t column, int32_t row, int32_t tileWidth, int32_t tileHeight, int32_t rect[4]) {
    rect[0] = column * tileWidth + 1;
    rect[1] = row * tileHeight + 1;
    rect[2] = std::max(tileWidth - 2, 0);
    rect[3] = std::max(tileHeight - 2, 0);
}

// Returns a target from the pool, which the caller has to give back, or null when the pool,
// device, caps or target is missing. Waits for the job's matrices, so it can block the calling
// thread.
RenderTargetTexture* renderShadowMap(ShadowMapJob& job, ShaderPassContext& passContext) {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const GpuCaps* caps = getGpuCaps();
    if (pool == nullptr || device == nullptr || caps == nullptr) return nullptr;
    const uint32_t flags = job.cube != 0 ? kPoolCube : 0u;
    RenderTargetTexture* target =
        pool->getTemporary(job.width, job.height, kDepth16, job.format, flags, 0, 0, 1);
    if (target == nullptr) return nullptr;
    if (job.format == kShadowFormatComparison) {
        // Comparison sampling is kept if the device asks for it, if its shader level is high
        // enough or if the light is soft; otherwise it is turned off on the target.
        const bool keepComparison = caps->keepsShadowComparison || caps->shaderLevel >= kCascadeShaderLevel ||
                                    job.light.shadowType == 2;
        if (!keepComparison) target->setShadowSamplingMode(0);
    }
    target->setName(kShadowMapName);
    // Drawn with the render-target projection the job's matrices read it by.
    target->setInvertWhenRendering(true);
    if (!target->hasSurfaces() && !target->ensureCreated()) {
        pool->release(target);
        return nullptr;
    }
    CameraEventCommandLists* events = job.light.eventCommandLists;
    if (events != nullptr) {
        events->prepareEvent(kLightEventBeforeShadowMap, passContext, job.casterQueue);
        events->prepareEvent(kLightEventAfterShadowMap, passContext, job.casterQueue);
    }
    // The worker writes the matrices, cascades and light values of the job, so nothing may read
    // them before this wait.
    waitForJobAndClear(job.fence);
    // Has to come before the contexts are made, as each copies passContext together with the
    // keywords set up to then.
    setShadowCasterLightParameters(job, caps->doublesShadowBias, *device, passContext);
    // Cleared once, before any context draws: contexts share this target, and a clear in each
    // would wipe out the casters of the others. Point lights clear face by face instead.
    if (job.light.type != kShadowLightPoint) {
        setActiveRenderTarget(target, 0, 0, 0, 0);
        device->clear(kClearAll, kWhite, kClearDepthFar, 0);
    }
    if (events != nullptr) events->executeEvent(kLightEventBeforeShadowMap, passContext, job.casterQueue);

    const int32_t count = job.casters.size() > 0 ? getShadowRenderContextCount(job, passContext) : 0;
    FrameArray<ShadowRenderContext*> contexts(count);
    // Without the array the map is still returned and the light's second event still runs; only
    // the casters are left out.
    if (!contexts.valid()) {
        reportError("The shadow map's render contexts could not be allocated; its casters are not drawn", 0, __FILE__,
                    __LINE__, kReportError, 0);
    } else if (count > 0) {
        splitShadowCastersAmongContexts(contexts.data(), count, job, passContext, target);
        int32_t made = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Closes the gaps left by contexts that could not be made. made never runs ahead of i,
            // so no entry is overwritten before it has been read.
            if (contexts.data()[i] != nullptr) contexts.data()[made++] = contexts.data()[i];
        }
        device->executeRenderJobs(made, &renderShadowCastersInContext, reinterpret_cast<void* const*>(contexts.data()));
        for (int32_t i = 0; i < made; ++i) contexts.data()[i]->release(kMemFrame);
    }
    if (events != nullptr) events->executeEvent(kLightEventAfterShadowMap, passContext, job.casterQueue);
    return target;
}

}  // namespace engine
