/*
 * Rebuilds line strips on worker jobs and queues the render nodes that draw them.
 * prepareLineRenderers has its caller describe each renderer, and prepareLineGeometry picks the
 * strips whose cache no longer matches the camera and schedules one job per strip, all in a single
 * batch and one shared vertex allocation. The cache in each renderer links the two halves:
 * preparation writes the allocation, offset and matrices there, and addLineRenderNode copies them
 * into the node. Preparation therefore has to come before the node is added for the strip to be
 * current.
 */
#include "renderers/LineGeometryJobs.h"

#include <cstring>

#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/meshes/LineParameters.h"
#include "objects/model/RefCountedData.h"
#include "renderers/RenderNodeDrawing.h"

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

// Runs once per job index. The references taken in prepareLineGeometry are dropped here even when
// there is no vertex memory to fill; otherwise the blocks would leak.
void fillLineJob(void* data, uint32_t index) {
    auto* batch = static_cast<LineJobBatch*>(data);
    LineGeometryJob& job = batch->jobs[index];
    const GeometryJobChunk& chunk = batch->list.chunks[index];
    if (chunk.vertexPointer != nullptr) batch->fill(job, reinterpret_cast<LineVertex*>(chunk.vertexPointer));
    job.points->release(job.pointsLabel);
    LineParameters::release(job.parameters);
    job.points = nullptr;
    job.parameters = nullptr;
}

// The data pointer is the batch's chunk list, its first member, and so the start of the one block
// that also holds the chunks and jobs. One free covers them all.
void releaseLineJobBatch(void* data) { memFree(data, kMemFrame); }

// Compares bits, not numbers: 0 and -0 count as different, which costs at most a needless rebuild.
bool sameWords(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

}  // namespace

// Gives the space a strip is generated in and the way back. Mode 0 uses the camera's view; other
// modes use the renderer's matrix with elements 12 to 14 overwritten by elements 8 to 10.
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

// Returns the number of strips scheduled; 0 means that all were current or too short, or that
// memory ran out. The caches are touched only after the allocations succeeded, so a failed call
// leaves them stale and the next one tries again.
uint32_t prepareLineGeometry(GraphicsDevice& device, const LineGeometrySource* sources, uint32_t count,
                             const CameraView& camera, const Matrix4x4& view, LineGeometryFill fill) {
    if (count == 0) return 0;
    const Matrix4x4& clip = camera.getWorldToClipMatrix();
    const uint32_t counter = camera.getChangeCounter();
    const DynamicGeometryBuffer* buffer = device.getDynamicGeometryBuffer();
    // The buffer's frame is asked once when its tag tells a chunk's currency,
    // not once per renderer.
    uint32_t frameTag = 0;
    const bool byFrameTag = buffer != nullptr && buffer->currentFrameTag(frameTag);

    // A strip is current when the camera's counter and both matrices equal
    // what it was built for, word for word, and its allocation is still live.
    auto needsJob = [&](const LineGeometrySource& source) {
        const LineGeometryCache& cache = *source.cache;
        if (cache.cameraCounter == counter && sameWords(cache.viewMatrix, view) && sameWords(cache.clipMatrix, clip) &&
            (byFrameTag ? isChunkOfFrame(cache.allocation, frameTag)
                        : buffer != nullptr && buffer->isChunkCurrent(cache.allocation)))
            return false;
        // A strip needs two points; a shorter one gets no job and its cache stays as it was.
        return source.pointCount >= 2;
    };
    // Most frames find every strip current: nothing is allocated until the
    // first renderer that needs a job.
    uint32_t first = 0;
    while (first < count && !needsJob(sources[first]))
        ++first;
    if (first == count) return 0;

    uint32_t stackList[kStackListBytes / sizeof(uint32_t)];
    uint32_t* rebuilt = stackList;
    const uint32_t candidates = count - first;
    // 499 candidates take 1996 bytes and stay on the stack; 500 take 2000 and go to the heap.
    const bool listOnHeap = candidates * sizeof(uint32_t) >= kStackListBytes;
    if (listOnHeap) {
        rebuilt = static_cast<uint32_t*>(
            memAllocateSimple(candidates * sizeof(uint32_t), kMemScratch, alignof(uint32_t), ENGINE_MEM_SITE));
        if (rebuilt == nullptr) return 0;
    }
    uint32_t jobs = 0;
    // The search above already found this one to need a job, so the scan resumes behind it.
    rebuilt[jobs++] = first;
    for (uint32_t i = first + 1; i < count; ++i) {
        if (needsJob(sources[i])) rebuilt[jobs++] = i;
    }

    LineJobBatch* batch = nullptr;
    BatchAllocation layout;
    // One block holds the batch, its chunks and its jobs. The batch has no address before commit,
    // so the two arrays are given the offsets of the pointer fields that are to receive theirs.
    layout.add(&batch, -1, sizeof(LineJobBatch), 1, alignof(LineJobBatch));
    layout.add(reinterpret_cast<void*>(offsetof(LineJobBatch, list.chunks)), 0, sizeof(GeometryJobChunk), jobs,
               alignof(GeometryJobChunk));
    layout.add(reinterpret_cast<void*>(offsetof(LineJobBatch, jobs)), 0, sizeof(LineGeometryJob), jobs,
               alignof(LineGeometryJob));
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
        // The job outlives the caller's hold on these blocks: if the renderer unshares or dies
        // meanwhile, the job still reads what it was given. fillLineJob releases both.
        source.points->retain();
        source.parameters->retain();
        job.parameters = source.parameters;
        job.points = source.points;
        job.pointsLabel = source.pointsLabel;
        job.pointCount = source.pointCount;
        job.oldestIndex = source.oldestIndex;
        job.currentPosition = source.currentPosition;
        // The view and its inverse are the same for every strip in this mode, so the inverse
        // computed once above is reused.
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
        // Offsets run through the shared allocation in job order: with 24-byte vertices, strips of
        // 10 and 20 vertices start at bytes 0 and 240, and the total is 720.
        cache.vertexByteOffset = vertexBytes;
        vertexBytes += chunk.vertexCount * static_cast<uint32_t>(sizeof(LineVertex));
        // These are the values needsJob compares next time, so they must be exactly what the strip
        // is built from.
        cache.viewMatrix = view;
        cache.clipMatrix = clip;
        cache.cameraCounter = counter;
    }

    batch->list.chunkCount = jobs;
    batch->list.slotId = device.allocateGeometryJobHandle();
    // Copied out before scheduling, because releaseLineJobBatch frees the block that holds slotId.
    const GeometryJobHandle handle = batch->list.slotId;
    GeometryChunk output;
    device.scheduleGeometryJob(&fillLineJob, &releaseLineJobBatch, &batch->list, jobs, kLineGeometryJobMode,
                               &output);
    // Every rebuilt strip gets the same allocation; its byte offset tells it apart from the
    // others.
    for (uint32_t j = 0; j < jobs; ++j)
        sources[rebuilt[j]].cache->allocation = output;
    device.finishGeometryJob(handle);
    if (listOnHeap) memFree(rebuilt, kMemScratch);
    return jobs;
}

// Does nothing without a device, camera or view. Up to 16 sources live on the stack, more go to
// scratch memory.
void prepareLineRenderers(RendererDrawInfo* const* renderers, int32_t count, const CameraView* camera,
                          const Matrix4x4* view, LineSourceDescriber describe, LineGeometryFill fill) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || camera == nullptr || view == nullptr || count <= 0) return;
    constexpr int32_t kStackSources = 16;
    LineGeometrySource stackSources[kStackSources];
    LineGeometrySource* sources = stackSources;
    if (count > kStackSources) {
        sources = static_cast<LineGeometrySource*>(
            memAllocateSimple(sizeof(LineGeometrySource) * static_cast<size_t>(count), kMemScratch,
                              alignof(LineGeometrySource), ENGINE_MEM_SITE));
        if (sources == nullptr) return;
    }
    // Heap memory arrives raw, so each source is constructed in place before the describer sets
    // the fields it needs.
    for (int32_t i = 0; i < count; ++i) describe(renderers[i], *new (&sources[i]) LineGeometrySource());
    prepareLineGeometry(*device, sources, static_cast<uint32_t>(count), *camera, *view, fill);
    // The sources can go now, as each job has its own copy of what it reads from them.
    if (sources != stackSources) memFree(sources, kMemScratch);
}

// Returns the node's index, or -1 when the queue gave no item. The node gets a snapshot of the
// cache, so a later rebuild for another camera does not change what this node refers to.
int32_t addLineRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request,
                          const LineGeometryCache& cache, uint32_t vertexCount, uint32_t nodeFlags) {
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    LineNodeData* data = nullptr;
    if (request.blockBuffer != nullptr) {
        data = static_cast<LineNodeData*>(request.blockBuffer->reserve(sizeof(LineNodeData)));
    }
    if (data != nullptr) {
        new (data) LineNodeData();
        data->geometry.allocation = cache.allocation;
        data->geometry.vertexByteOffset = cache.vertexByteOffset;
        data->geometry.vertexCount = vertexCount;
        data->viewMatrix = cache.viewMatrix;
        data->clipMatrix = cache.clipMatrix;
        data->cameraCounter = cache.cameraCounter;
    }
    // Stays null without a block buffer or when the reservation fails; the node is queued all the
    // same.
    node.drawData = data;
    node.drawCallback = &drawGeometryRenderNode;
    node.batchDrawCallback = &drawGeometryRenderNodeBatch;
    node.nodeFlags = nodeFlags;
    return index;
}

}  // namespace engine
