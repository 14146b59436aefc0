#include "render/culling/ObjectLightLists.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightRanking.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

namespace {

// Lights cluster, so the work per node is uneven: several chunks per thread
// (the main thread helps) keep every thread busy till the end. With eight the
// last chunk to finish is short beside a thread's share, so a thread that
// started late or ran slower holds the others back by little.
constexpr int32_t kLightListChunksPerThread = 8;
constexpr int32_t kLightListMaxChunks = 64;

bool nodeGetsLightList(int32_t renderingPath, const RenderNode& node) {
    return renderingPath < 2 || nodeNeedsForwardLighting(node, renderingPath == 2 ? 3 : 4);
}

// One chunk's entries, alone on its cache line(s): the chunks grow their
// arrays side by side on different threads.
struct alignas(64) LightListChunkOutput {
    DynamicArray<ObjectLightEntry> entries = DynamicArray<ObjectLightEntry>(kMemFrame);
};

// The chunks decide per node which ones get a list and write their own
// entries, so that nothing but the final concatenation runs alone. Their
// first entries go to slices of one block the starting thread allocates
// (a chunk that needs more grows into storage of its own); they write the
// offsets, relative to their first entry, straight into the output.
struct LightListJob {
    const RenderNode* nodes = nullptr;
    const ActiveLightSet* lights = nullptr;
    int32_t renderingPath = 0;
    bool probeSetHasTetrahedra = false;
    bool probeSetHasProbes = false;
    int32_t nodeCount = 0;
    ObjectLightLists* output = nullptr;
    uint32_t* offsets = nullptr;
    ObjectLightEntry* reserved = nullptr;
    JobChunk chunks[kLightListMaxChunks] = {};
    int32_t chunkCount = 0;
    LightListChunkOutput chunkOutputs[kLightListMaxChunks];

    void release() {
        if (reserved != nullptr) memFree(reserved, kMemFrame);
        this->~LightListJob();
        memFree(this, kMemFrame);
    }
};

// How many nodes ahead a chunk asks for their lines, and how many entries
// past its list's end for theirs.
constexpr int32_t kLightListNodePrefetch = 6;
constexpr int32_t kLightListWritePrefetch = 16;

void buildObjectLightListChunk(void* data, uint32_t chunkIndex) {
    LightListJob& job = *static_cast<LightListJob*>(data);
    const JobChunk& chunk = job.chunks[chunkIndex];
    DynamicArray<ObjectLightEntry>& entries = job.chunkOutputs[chunkIndex].entries;
    const int32_t end = chunk.start + chunk.size;
    for (int32_t n = chunk.start; n < end; ++n) {
        // The nodes were written by the workers that built them, and the
        // chunk's entries lie in frame memory that other threads wrote last:
        // the nodes a few ahead, and the entries past the end, are asked for.
        if (n + kLightListNodePrefetch < end) prefetchNodeWalkLines(job.nodes[n + kLightListNodePrefetch]);
        entries.prefetchPastEndForWrite(kLightListWritePrefetch);
        uint32_t word = static_cast<uint32_t>(entries.size());
        const RenderNode& node = job.nodes[n];
        if (nodeGetsLightList(job.renderingPath, node)) {
            const bool lightmapped = node.renderData.lightmapIndex() < kNoLightmapBound;
            const bool skipBaked =
                lightmapped || (job.renderingPath != 0 &&
                                nodeUsesProbeLighting(node, job.probeSetHasTetrahedra, job.probeSetHasProbes));
            const uint32_t layerBit = 1u << (static_cast<uint32_t>(node.layer) & 31u);
            if (collectObjectLights(entries, *job.lights, node, layerBit, skipBaked)) word |= kLightListOffScreenBit;
        }
        job.offsets[n] = word;
    }
}

void combineObjectLightLists(void* data) {
    LightListJob* job = static_cast<LightListJob*>(data);
    ObjectLightLists& out = *job->output;
    uint32_t total = 0;
    for (int32_t c = 0; c < job->chunkCount; ++c) total += static_cast<uint32_t>(job->chunkOutputs[c].entries.size());
    // One sized copy per chunk and one pass over the offsets: this step runs
    // alone after the chunks, so its cost is not shared among the workers.
    out.entries.clear();
    out.entries.resizeUnfilled(static_cast<int32_t>(total), kMemFrame);
    uint32_t base = 0;
    for (int32_t c = 0; c < job->chunkCount; ++c) {
        const JobChunk& chunk = job->chunks[c];
        if (base != 0) {
            uint32_t* offsets = job->offsets + chunk.start;
            for (int32_t n = 0; n < chunk.size; ++n) offsets[n] += base;
        }
        const DynamicArray<ObjectLightEntry>& entries = job->chunkOutputs[c].entries;
        if (entries.size() > 0) {
            std::memcpy(out.entries.data() + base, entries.data(), sizeof(ObjectLightEntry) * entries.size());
        }
        base += static_cast<uint32_t>(entries.size());
    }
    job->offsets[job->nodeCount] = total;
    job->release();
}

bool acceptsLocalLight(const ActiveLight& light, const RenderNode& node) {
    const AABB& world = node.renderData.worldBounds;
    if (light.lightType == kLightSpot) {
        const AABB bounds{light.boundsCenter, light.boundsExtents};
        return aabbOverlap(world, bounds) && !isBoxOutsideSpotLight(light, node.renderData.localBounds, node);
    }
    const Sphere sphere{Vector3(light.positionAndRange.x, light.positionAndRange.y, light.positionAndRange.z),
                        light.positionAndRange.w};
    if (!sphereIntersectsAABB(world, sphere)) return false;
    const Matrix4x4& toWorld = node.renderData.localToWorld;
    return sphereIntersectsTransformedBox(node.renderData.localBounds, toWorld, toWorld.classifyScale(1e-5f), sphere);
}

}  // namespace

bool nodeNeedsForwardLighting(const RenderNode& node, int32_t subShaderKind) {
    for (int32_t i = 0; i < node.materialCount; ++i) {
        const RenderMaterialEntry& material = node.materials[i];
        const ShaderAsset* shader = material.shared != nullptr ? material.shared->shader : nullptr;
        const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
        int32_t queue = material.renderQueue;
        if (queue < 0 && runtime != nullptr) queue = runtime->renderQueue;
        if (queue > kForwardLitQueueThreshold) return true;
        if (runtime == nullptr || subShaderKind < 0 || subShaderKind >= kPassCategoryCount ||
            runtime->categorySubShader[subShaderKind] == -1) {
            return true;
        }
    }
    return false;
}

void markNodesNeedingLightLists(int32_t renderingPath, DynamicBitset& bits, const RenderNode* nodes, int32_t count) {
    bits.resize(static_cast<uint32_t>(count), false);
    bits.resetAll();
    for (int32_t n = 0; n < count; ++n) {
        if (nodeGetsLightList(renderingPath, nodes[n])) bits.set(static_cast<uint32_t>(n));
    }
}

float lightImportance(const LightSharedData& light, const Vector3& position, float brightness) {
    if (light.lightType == kLightDirectional) {
        return light.shadowSettings.shadowType != 0 ? brightness * kShadowedDirectionalImportanceFactor : brightness;
    }
    const Vector3 offset = light.getPosition() - position;
    const float range = light.getEffectiveRange();
    const Vector4 attenuation = computeAttenuation4(Vector4(dot(offset, offset), 0, 0, 0), Vector4(range * range, 0, 0, 0));
    return brightness * attenuation.x;
}

void appendRankedLight(const ActiveLightSet& lights, const Vector3& nodePosition,
                       DynamicArray<ObjectLightEntry>& entries, uint32_t lightIndex) {
    const ActiveLight& light = lights.lights[static_cast<int32_t>(lightIndex)];
    const float importance =
        lightImportance(*light.light, nodePosition, light.brightness) + getRenderModeScoreBias(light.renderMode);
    if (entries.size() == static_cast<int32_t>(entries.capacity())) {
        entries.reserve(std::max<uint32_t>(1u, entries.capacity() * 2u));
    }
    entries.push_back(ObjectLightEntry{lightIndex, importance});
}

bool isBoxOutsideSpotLight(const ActiveLight& light, const AABB& localBounds, const RenderNode& node) {
    const LightSharedData& data = *light.light;
    const float range = data.getEffectiveRange();
    const float nearPlane = std::max(range * kSpotTestNearFraction, kSpotTestMinimumNear);
    Matrix4x4 m;
    m.setPerspectiveCotangent(data.spotCotangent, nearPlane, range);
    Matrix4x4 scale;
    scale.setScale(Vector3(1.0f, 1.0f, kSpotTestZFactor));
    m.multiplyInPlace(scale);
    m.multiplyInPlace(data.worldToLocal);
    m.multiplyInPlace(node.renderData.localToWorld);
    Plane planes[6];
    extractFrustumPlanes(m, planes);
    return !intersectAABBFrustum(localBounds, planes);
}

bool collectObjectLights(DynamicArray<ObjectLightEntry>& entries, const ActiveLightSet& lights, const RenderNode& node,
                         uint32_t layerBit, bool skipBaked) {
    const int32_t first = entries.size();
    const Vector3 position = node.renderData.worldBounds.center;
    auto eligible = [&](const ActiveLight& light) {
        return (light.cullingMask & layerBit) != 0 && !(skipBaked && light.bakeState == 1);
    };
    int32_t index = 0;
    for (; index < lights.directionalCount; ++index) {
        if (eligible(lights.lights[index])) appendRankedLight(lights, position, entries, static_cast<uint32_t>(index));
    }
    const int32_t onScreenEnd = index + lights.onScreenSpotCount + lights.onScreenPointCount;
    const int32_t end = onScreenEnd + lights.offScreenSpotCount + lights.offScreenPointCount;
    bool offScreen = false;
    for (; index < end && index < lights.lights.size(); ++index) {
        const ActiveLight& light = lights.lights[index];
        if (!eligible(light) || !acceptsLocalLight(light, node)) continue;
        appendRankedLight(lights, position, entries, static_cast<uint32_t>(index));
        if (index >= onScreenEnd) offScreen = true;
    }
    std::sort(entries.begin() + first, entries.end(),
              [](const ObjectLightEntry& a, const ObjectLightEntry& b) { return a.importance > b.importance; });
    return offScreen;
}

void startObjectLightListJob(int32_t renderingPath, const RenderItemQueue& nodes, const ActiveLightSet& lights,
                             ObjectLightLists& output) {
    const int32_t nodeCount = nodes.nodeCount();
    const int32_t lightCount = lights.lights.size();
    if (nodeCount <= 0 || lightCount <= 0) return;
    void* memory = memAllocate(sizeof(LightListJob), alignof(LightListJob), kMemFrame, 0, ENGINE_MEM_SITE);
    LightListJob* job = new (memory) LightListJob();
    job->nodes = nodes.nodes();
    job->lights = &lights;
    job->renderingPath = renderingPath;
    job->nodeCount = nodeCount;
    job->output = &output;
    const int64_t pairs = static_cast<int64_t>(nodeCount) * lightCount;
    const int64_t chunkGoal = (pairs + kLightListPairsPerChunk - 1) / kLightListPairsPerChunk;
    const int64_t threadChunks = jobSchedulerExists()
                                     ? kLightListChunksPerThread * (static_cast<int64_t>(getWorkerThreadCount()) + 1)
                                     : 1;
    const int64_t chunkCount = std::min<int64_t>({chunkGoal, threadChunks, kLightListMaxChunks});
    job->chunkCount = splitRangeIntoChunks(job->chunks, nodeCount, static_cast<int32_t>(chunkCount));
    // The output belongs to this job from here on: a job still filling it finishes first.
    waitForJobAndClear(output.fence);
    output.offsets.clear();
    output.offsets.resizeUnfilled(nodeCount + 1, kMemFrame);
    job->offsets = output.offsets.data();
    const int32_t reservedPerNode = std::min(lightCount, kLightListEntriesReservedPerNode);
    job->reserved = static_cast<ObjectLightEntry*>(
        memAllocate(sizeof(ObjectLightEntry) * static_cast<size_t>(nodeCount) * static_cast<size_t>(reservedPerNode),
                    alignof(ObjectLightEntry), kMemFrame, 0, ENGINE_MEM_SITE));
    // Without the block the chunks' arrays grow on their own.
    for (int32_t c = 0; c < job->chunkCount && job->reserved != nullptr; ++c) {
        const JobChunk& chunk = job->chunks[c];
        job->chunkOutputs[c].entries.assignBorrowed(job->reserved + static_cast<size_t>(chunk.start) * reservedPerNode, 0,
                                                    static_cast<uint32_t>(chunk.size * reservedPerNode));
    }
    if (!jobSchedulerExists()) {
        for (int32_t c = 0; c < job->chunkCount; ++c) buildObjectLightListChunk(job, static_cast<uint32_t>(c));
        combineObjectLightLists(job);
        return;
    }
    scheduleJobForEach(output.fence, &buildObjectLightListChunk, job, static_cast<uint32_t>(job->chunkCount),
                       &combineObjectLightLists);
}

}  // namespace engine
