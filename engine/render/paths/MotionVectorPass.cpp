/*
 * Turns the opaque render queue into motion draws on top of the camera's full-screen motion. The
 * entry function checks the request and the material, has the target taken and the camera motion
 * drawn, then collects one record per entry that needs motion, sorts the records and splits them
 * into chunks for the job runner. Records refer back to the unsorted queue by index, so the queue
 * and the node array must stay unchanged until the chunks are drawn. Each chunk works with its own
 * context copy and batcher. Publishing the target comes last, and happens even if no object needed
 * a draw.
 */
#include "render/paths/MotionVectorPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "render/paths/ObjectDrawState.h"

namespace engine {
namespace {

// The tolerance is absolute, not relative. A change of 0.0000005 in an element is ignored, while
// near a coordinate of 1000 neighbouring floats lie about 0.00006 apart, so any change there
// counts as movement.
bool matricesDiffer(const Matrix4x4& a, const Matrix4x4& b) {
    for (int32_t i = 0; i < 16; ++i) {
        if (std::fabs(a.m[i] - b.m[i]) > kMotionMatrixEpsilon) return true;
    }
    return false;
}

// Read by all chunks of one pass and owned by none of them: the pointers lead to locals and
// arguments of renderMotionPass.
struct MotionJobPass {
    const MotionPassInputs* inputs = nullptr;
    const MotionPassServices* services = nullptr;
    const DynamicArray<MotionRecord>* records = nullptr;
    const RenderQueueEntry* entries = nullptr;
};

// A half-open range of positions in the sorted records, not in the render queue.
struct MotionChunk {
    int32_t first = 0;
    int32_t end = 0;
};

void drawMotionChunkJob(void* state, void* passPointer) {
    const MotionChunk& chunk = *static_cast<MotionChunk*>(state);
    const MotionJobPass& job = *static_cast<MotionJobPass*>(passPointer);
    const MotionPassInputs& in = *job.inputs;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // The fade bits are written into the context for each record, so every chunk needs its own
    // copy; chunks on different threads would otherwise overwrite each other's bits.
    ShaderPassContext context;
    if (in.passContext != nullptr) context.copyFrom(*in.passContext);
    NodeDrawBatcher batcher(job.services->batcher);
    batcher.init(&context, in.collect.nodes, false, false);
    FadeValueCache fadeCache;
    fadeCache.init(DrawStateTarget{device, &batcher});
    BuiltinValueBlock& builtins = device->builtinValues();
    static const PropertyNameId previousWorldId = propertyIdOf(kPreviousWorldMatrixName);
    for (int32_t i = chunk.first; i < chunk.end; ++i) {
        const MotionRecord& record = (*job.records)[i];
        const RenderQueueEntry& entry = job.entries[record.entryIndex];
        const RenderNode& node = in.collect.nodes[entry.nodeIndex];
        // Anything the batcher still holds must go out before the fade and the built-in values
        // change, or it would be drawn with this record's values.
        batcher.flush();
        const int32_t sign = fadeSignOf(node.lodFade);
        fadeCache.setFadeValue(static_cast<float>(sign), false);
        setFadeBits(context, sign);
        const float deformed = (node.renderData.renderFlags & kRenderFlagPreviousDeformation) != 0 ? 1.0f : 0.0f;
        const float forced = motionModeOf(node) == kMotionModeForced ? 1.0f : 0.0f;
        // The vector holds the deformation flag, the forced flag and the depth bias. A deformed
        // node in mode 1 gives 1, 0, 0, 0.
        float* motion = builtins.vectors[kBuiltinVectorMotionVectorParams];
        motion[0] = deformed;
        motion[1] = forced;
        motion[2] = kMotionDepthBias;
        motion[3] = 0.0f;
        std::memcpy(builtins.matrices[kBuiltinMatrixPreviousViewProjection], record.previousViewProjection.m,
                    sizeof(float) * 16);
        // The previous world matrix differs from node to node, so it travels as a pending property
        // of the draw, while the two view-projection matrices go into the device's built-in
        // values. It must be set before drawNow.
        batcher.pendingProperties().setMatrix(previousWorldId, record.previousWorld.m, 0);
        std::memcpy(builtins.matrices[kBuiltinMatrixNonJitteredViewProjection], record.currentViewProjection.m,
                    sizeof(float) * 16);
        // The material is null if the entry's slot lies beyond the node's materials, and such a
        // record draws nothing.
        if (record.material != nullptr)
            batcher.drawNow(context, record.material, record.shader, record.pass, record.passIndex, BatchPassInfo{},
                            nullptr, static_cast<int32_t>(entry.nodeIndex), entry.subMesh, deformed != 0.0f);
    }
    // Sends out what is left of the last record while the batcher and its context still exist.
    batcher.flush();
}

}  // namespace

// The first matching pass wins. A missing shader, runtime, active sub-shader or match gives a null
// pass with index 0, and 0 is also a valid index, so callers must test the pass.
MotionPassChoice findMotionPassOf(ShaderAsset* shader) {
    MotionPassChoice choice;
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    const SubShaderRuntime* sub = runtime != nullptr ? runtime->activeSubShaderRuntime() : nullptr;
    if (sub == nullptr) return choice;
    for (int32_t i = 0; i < sub->passes.size(); ++i) {
        if (sub->passes[i]->mode == kPassModeMotion) {
            choice.pass = sub->passes[i];
            choice.passIndex = i;
            return choice;
        }
    }
    return choice;
}

// Masks the two mode bits and shifts them down: flags of 0x800 give mode 2, and 0x400 gives mode
// 1.
int32_t motionModeOf(const RenderNode& node) {
    return static_cast<int32_t>((node.renderData.renderFlags & kRenderFlagMotionVectorMask) >>
                                kRenderFlagMotionVectorShift);
}

// The flag tests come before the comparison of matrices, which costs more. A mode 1 node that
// stands still, is not deformed and has no motion pass of its own gives false; the same node in
// mode 2 gives true.
bool entryNeedsMotion(const RenderNode& node, bool shaderHasMotionPass) {
    const int32_t mode = motionModeOf(node);
    if (mode == kMotionModeNone) return false;
    if ((node.renderData.renderFlags & kRenderFlagPreviousDeformation) != 0) return true;
    if (shaderHasMotionPass) return true;
    if (matricesDiffer(node.renderData.localToWorld, node.renderData.previousLocalToWorld)) return true;
    return mode == kMotionModeForced;
}

void collectMotionRecords(const MotionCollectInputs& in, const RenderQueueEntry* entries, int32_t count,
                          DynamicArray<MotionRecord>& out) {
    out.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        const RenderQueueEntry& entry = entries[i];
        // This range check has to precede the node lookup. It drops the entry without a record, so
        // the output can be shorter than the queue.
        if (static_cast<int32_t>(entry.nodeIndex) >= in.nodeCount) continue;
        const RenderNode& node = in.nodes[entry.nodeIndex];
        // entryNeedsMotion tests this too, but testing it here saves the search through the
        // shader's passes.
        if (motionModeOf(node) == kMotionModeNone) continue;
        // Without a finder no entry has a pass of its own, and all records fall back to the motion
        // material.
        const MotionPassChoice own = in.findPass != nullptr ? in.findPass(entry.shader) : MotionPassChoice{};
        if (!entryNeedsMotion(node, own.pass != nullptr)) continue;
        MotionRecord record;
        if (own.pass != nullptr) {
            record.material = entry.materialSlot < node.materialCount ? node.materials[entry.materialSlot].shared : nullptr;
            record.shader = entry.shader;
            record.pass = own.pass;
            record.passIndex = own.passIndex;
        } else {
            record.material = in.material;
            record.shader = in.materialShader;
            record.pass = in.materialPass.pass;
            record.passIndex = in.materialPass.passIndex;
        }
        // The position in the queue, not in the output. It survives the sort, leads the chunk job
        // back to the entry, and settles ties in compareMotionRecords.
        record.entryIndex = i;
        record.previousViewProjection = in.previousViewProjection;
        record.previousWorld = node.renderData.previousLocalToWorld;
        record.currentViewProjection = in.currentViewProjection;
        out.push_back(record);
    }
}

// The first key that differs decides. Sort key, render queue and distance bucket run upwards;
// batch key, distance key and subOrder run downwards.
bool compareMotionRecords(const MotionRecordOrder& order, const MotionRecord& a, const MotionRecord& b) {
    const RenderQueueEntry& ea = order.entries[a.entryIndex];
    const RenderQueueEntry& eb = order.entries[b.entryIndex];
    const RenderNode& na = order.nodes[ea.nodeIndex];
    const RenderNode& nb = order.nodes[eb.nodeIndex];
    if (na.renderData.sortKey != nb.renderData.sortKey) return na.renderData.sortKey < nb.renderData.sortKey;
    const int16_t qa = static_cast<int16_t>(ea.renderQueue);
    const int16_t qb = static_cast<int16_t>(eb.renderQueue);
    if (qa != qb) return qa < qb;
    // The coarse bucket is compared before the batch key and the exact distance after it, so
    // entries with equal batch keys stay together within a bucket even at slightly different
    // distances.
    const uint32_t bucketA = distanceBucket(ea.distanceKey);
    const uint32_t bucketB = distanceBucket(eb.distanceKey);
    if (bucketA != bucketB) return bucketA < bucketB;
    if (ea.batchKey != eb.batchKey) return ea.batchKey > eb.batchKey;
    if (ea.distanceKey != eb.distanceKey) return ea.distanceKey > eb.distanceKey;
    // Compared as unsigned: a subOrder of -1 becomes 65535 and so goes ahead of 5.
    const uint16_t sa = static_cast<uint16_t>(na.subOrder);
    const uint16_t sb = static_cast<uint16_t>(nb.subOrder);
    if (sa != sb) return sa > sb;
    return a.entryIndex < b.entryIndex;
}

void sortMotionRecords(DynamicArray<MotionRecord>& records, const MotionRecordOrder& order) {
    std::stable_sort(records.begin(), records.end(),
                     [&order](const MotionRecord& a, const MotionRecord& b) { return compareMotionRecords(order, a, b); });
}

int32_t motionJobCount(int32_t workerCount) { return workerCount > 1 ? workerCount : 1; }

bool renderMotionPass(const MotionPassInputs& in, const RenderQueueEntry* opaqueQueue, int32_t count,
                      const MotionPassServices& services) {
    // Both bits are required: a request of 5 (1 + 4) runs the pass, while 4 alone does not.
    if ((in.depthTextureRequest & kMotionRequestDepth) == 0 || (in.depthTextureRequest & kMotionRequestMotion) == 0)
        return false;
    if (!in.motionVectorsSupported || in.collect.material == nullptr || in.collect.materialPass.pass == nullptr)
        return false;
    // This comes after the checks above, so a pass that cannot run never takes a target. A service
    // left null is skipped and does not count as a failure.
    if (services.takeTarget != nullptr && !services.takeTarget(services.user, in.ownDepth)) return false;
    // The camera's motion covers the whole screen, so it must be drawn before the objects, whose
    // own motion then replaces it where they are visible.
    if (services.drawCameraMotion != nullptr) services.drawCameraMotion(services.user, in.ownDepth);

    DynamicArray<MotionRecord> records(kMemFrame);
    collectMotionRecords(in.collect, opaqueQueue, count, records);
    sortMotionRecords(records, MotionRecordOrder{opaqueQueue, in.collect.nodes});

    const int32_t total = records.size();
    if (total > 0) {
        const int32_t jobs = motionJobCount(in.workerCount);
        const int32_t chunkSize = forwardChunkSize(total, jobs);
        // Rounds up so that a remainder gets its own chunk. With 10 records and a chunk size of 4
        // this gives 3 chunks: 0 to 4, 4 to 8 and 8 to 10, the last cut off by the min below.
        const int32_t chunks = (total + chunkSize - 1) / chunkSize;
        DynamicArray<MotionChunk> states(kMemFrame);
        // Sized in full before any address is taken, because growing the array later could move
        // the chunks and leave the pointers dangling.
        states.resize(chunks);
        DynamicArray<void*> pointers(kMemFrame);
        pointers.resize(chunks);
        for (int32_t c = 0; c < chunks; ++c) {
            states[c].first = c * chunkSize;
            states[c].end = std::min(total, (c + 1) * chunkSize);
            pointers[c] = &states[c];
        }
        // The chunks reach this struct, their ranges and the records through plain pointers to
        // locals, so none of them may still be running when this block ends.
        MotionJobPass pass{&in, &services, &records, opaqueQueue};
        JobFence fence;
        const ForwardJobRunner runner = services.runJobs != nullptr ? services.runJobs : runForwardJobsInline;
        runner(services.user, fence, drawMotionChunkJob, pointers.data(), chunks, &pass);
    }
    // Must follow the object draws, since it ends rendering into the motion target. It also runs
    // with no records, because the target then still holds the camera's motion.
    if (services.bindTargetGlobally != nullptr) services.bindTargetGlobally(services.user);
    return true;
}

}  // namespace engine
