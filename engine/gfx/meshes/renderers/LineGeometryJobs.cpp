/*
 * Rebuilds the vertices of line renderers whose cached geometry no longer matches the camera, as
 * one device job with one index per renderer. prepareLineGeometry picks the stale sources, lays
 * out a single frame-memory block for the chunk and job records, stamps the caches and schedules
 * the work. fillLineJob then writes one renderer's vertices and drops the references its job held.
 * The block has to live until releaseLineJobBatch runs, because the workers read both record
 * arrays from it.
 */
#include "gfx/meshes/renderers/LineGeometryJobs.h"

#include <cstring>

#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/meshes/LineParameters.h"
#include "objects/model/RefCountedData.h"
#include "render/nodes/CameraView.h"

namespace engine {
namespace {

// Renderer lists below this many bytes live on the stack.
constexpr uint32_t kStackListBytes = 2000;
// The device's mode for a batch that takes its own chunk.
constexpr int32_t kLineGeometryJobMode = 1;

// The block the device hands to the workers: the chunk list first, so the
// job function finds the job records from its data pointer.
struct LineJobBatch {
    GeometryJobChunkList list;
    LineGeometryJob* jobs;
    LineGeometryFill fill;
};

void fillLineJob(void* data, uint32_t index) {
    auto* batch = static_cast<LineJobBatch*>(data);
    LineGeometryJob& job = batch->jobs[index];
    const GeometryJobChunk& chunk = batch->list.chunks[index];
    // A null vertex pointer skips only the fill: the references taken in prepareLineGeometry are
    // still given back below, or points and parameters would leak.
    if (chunk.vertexPointer != nullptr) batch->fill(job, reinterpret_cast<LineVertex*>(chunk.vertexPointer));
    job.points->release(job.pointsLabel);
    LineParameters::release(job.parameters);
    job.points = nullptr;
    job.parameters = nullptr;
}

// The data pointer is the list, the first member and so the start of the block; chunks and jobs
// share that allocation, so one free covers them.
void releaseLineJobBatch(void* data) { memFree(data, kMemFrame); }

// Compares bits, not float values: 0.0 against -0.0 costs a rebuild, while a NaN with unchanged
// bits counts as equal and does not force one.
bool sameWords(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

}  // namespace

void lineGenerationMatrices(int32_t facingMode, const Matrix4x4& view, const Matrix4x4& localToWorld,
                            Matrix4x4& to, Matrix4x4& from) {
    if (facingMode == 0) {
        to = view;
    } else {
        to = localToWorld;
        to.m[12] = localToWorld.m[8];
        to.m[13] = localToWorld.m[9];
        to.m[14] = localToWorld.m[10];
    }
    Matrix4x4::invertAffine(to, from);
}

uint32_t prepareLineGeometry(GraphicsDevice& device, const LineGeometrySource* sources, uint32_t count,
                             const CameraView& camera, const Matrix4x4& view, LineGeometryFill fill) {
    if (count == 0) return 0;
    const Matrix4x4& clip = camera.getWorldToClipMatrix();
    const uint32_t counter = camera.getChangeCounter();
    const DynamicGeometryBuffer* buffer = device.getDynamicGeometryBuffer();

    // The renderers that get a job; most frames find none, and then nothing
    // else is allocated.
    uint32_t stackList[kStackListBytes / sizeof(uint32_t)];
    uint32_t* rebuilt = stackList;
    // 499 sources take 1996 bytes and stay on the stack, 500 take 2000 and go to the heap; the
    // exits after this free the list only then.
    const bool listOnHeap = count * sizeof(uint32_t) >= kStackListBytes;
    if (listOnHeap) {
        rebuilt = static_cast<uint32_t*>(
            memAllocateSimple(count * sizeof(uint32_t), kMemScratch, alignof(uint32_t), ENGINE_MEM_SITE));
        if (rebuilt == nullptr) return 0;
    }
    uint32_t jobs = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LineGeometrySource& source = sources[i];
        const LineGeometryCache& cache = *source.cache;
        // Geometry is reused only while its chunk is current and the counter and both matrices
        // equal those stamped at the last rebuild; with no device buffer, every source counts as
        // stale.
        if (buffer != nullptr && buffer->isChunkCurrent(cache.allocation) && cache.cameraCounter == counter &&
            sameWords(cache.viewMatrix, view) && sameWords(cache.clipMatrix, clip))
            continue;
        if (source.pointCount < 2) continue;
        rebuilt[jobs++] = i;
    }
    if (jobs == 0) {
        if (listOnHeap) memFree(rebuilt, kMemScratch);
        return 0;
    }

    LineJobBatch* batch = nullptr;
    BatchAllocation layout;
    layout.add(&batch, -1, sizeof(LineJobBatch), 1, alignof(LineJobBatch));
    layout.add(reinterpret_cast<void*>(offsetof(LineJobBatch, list.chunks)), 0, sizeof(GeometryJobChunk), jobs,
               alignof(GeometryJobChunk));
    layout.add(reinterpret_cast<void*>(offsetof(LineJobBatch, jobs)), 0, sizeof(LineGeometryJob), jobs,
               alignof(LineGeometryJob));
    // No cache is stamped and no reference taken yet, so a failed allocation needs no undoing and
    // a later call can pick the same sources again.
    if (layout.commit(kMemFrame) == nullptr) {
        if (listOnHeap) memFree(rebuilt, kMemScratch);
        return 0;
    }
    batch->fill = fill;
    Matrix4x4 cameraToWorld;
    Matrix4x4::invertAffine(view, cameraToWorld);

    uint32_t vertexBytes = 0;
    for (uint32_t j = 0; j < jobs; ++j) {
        const LineGeometrySource& source = sources[rebuilt[j]];
        LineGeometryCache& cache = *source.cache;
        const LineParameters& parameters = *source.parameters;
        LineGeometryJob& job = *new (&batch->jobs[j]) LineGeometryJob();
        // The job holds its own references, so the workers can read both objects even if the
        // renderer lets go of them meanwhile.
        source.points->retain();
        source.parameters->retain();
        job.parameters = source.parameters;
        job.points = source.points;
        job.pointsLabel = source.pointsLabel;
        job.pointCount = source.pointCount;
        job.oldestIndex = source.oldestIndex;
        job.currentPosition = source.currentPosition;
        if (parameters.facingMode == 0) {
            job.toGeneration = view;
            job.fromGeneration = cameraToWorld;
        } else {
            lineGenerationMatrices(parameters.facingMode, view, *source.localToWorld, job.toGeneration,
                                   job.fromGeneration);
        }
        // Local points go to world space first; the way back stays.
        if (source.localPoints) multiplyMatrix4x4(job.toGeneration, *source.localToWorld, job.toGeneration);

        GeometryJobChunk& chunk = *new (&batch->list.chunks[j]) GeometryJobChunk();
        chunk.vertexCount = lineStripVertexCount(source.pointCount, parameters.cornerSteps, parameters.capSteps);
        chunk.vertexStride = sizeof(LineVertex);
        // The rebuilt renderers share one output chunk, laid end to end in job order: with 10 and
        // 6 vertices, the second starts at 10 * sizeof(LineVertex) and the running total ends at
        // 16 times that size.
        cache.vertexByteOffset = vertexBytes;
        vertexBytes += chunk.vertexCount * static_cast<uint32_t>(sizeof(LineVertex));
        cache.viewMatrix = view;
        cache.clipMatrix = clip;
        cache.cameraCounter = counter;
    }

    batch->list.chunkCount = jobs;
    batch->list.slotId = device.allocateGeometryJobHandle();
    // Copied out before scheduling, because the release callback may free the block before the
    // handle is needed again below.
    const GeometryJobHandle handle = batch->list.slotId;
    GeometryChunk output;
    device.scheduleGeometryJob(&fillLineJob, &releaseLineJobBatch, &batch->list, jobs, kLineGeometryJobMode,
                               &output);
    for (uint32_t j = 0; j < jobs; ++j)
        sources[rebuilt[j]].cache->allocation = output;
    device.finishGeometryJob(handle);
    if (listOnHeap) memFree(rebuilt, kMemScratch);
    return jobs;
}

}  // namespace engine
