/*
 * Hands buffer memory to worker jobs and takes it back when they are done. Scheduling maps device
 * buffers or begins one dynamic chunk, notes in the job's slot what has to be undone, and starts
 * the job on the slot's fence. Finishing waits on that fence before it unmaps or commits anything,
 * then clears the notes so that the slot can serve another job. The dynamic chunk itself is kept
 * in a single device field, not in the slot.
 */
#include "gfx/device/geometry/GeometryJobs.h"

#include <numeric>

#include "core/log/Report.h"
#include "core/threads/MainThreadSections.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

namespace {

// Works for units that are not powers of two, as vertex strides often are not: 100 with unit 24
// gives 123 / 24 * 24 = 120. A unit of 0 returns the value unchanged, which avoids a division by
// zero for chunks without a stride.
uint32_t alignUp(uint32_t value, uint32_t unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; }

}  // namespace

uint32_t geometryJobVertexUnit(const GeometryJobChunk* chunks, uint32_t count) {
    uint32_t unit = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stride = chunks[i].vertexStride;
        if (stride == 0) continue;
        // Strides 12 and 32 give 96, so an offset that is a multiple of the unit is a whole vertex
        // index for both. The result has to fit in 32 bits.
        unit = unit == 0 ? stride : std::lcm(unit, stride);
    }
    return unit;
}

uint32_t geometryJobVertexBytes(const GeometryJobChunk* chunks, uint32_t count) {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Five vertices of stride 12 end at byte 60; two of stride 32 then start at 64 and end at
        // 128. scheduleGeometryJob places the pointers with the same steps, so the two must change
        // together.
        bytes = alignUp(bytes, chunks[i].vertexStride) + chunks[i].vertexCount * chunks[i].vertexStride;
    }
    return bytes;
}

GeometryJobSlot& GraphicsDevice::geometryJobSlot(uint32_t index) {
    if (geometryJobSlots_.capacity() < kReservedGeometryJobSlots) geometryJobSlots_.reserve(kReservedGeometryJobSlots);
    if (index >= uint32_t(geometryJobSlots_.size())) geometryJobSlots_.resize(int32_t(index + 1));
    return geometryJobSlots_[index];
}

GeometryJobHandle GraphicsDevice::allocateGeometryJobHandle() {
    const GeometryJobHandle handle = geometryJobHandles_.allocate();
    // The slot remembers the full handle so that finishGeometryJobs can free it without its
    // caller; 0 means that no handle was to be had.
    if (handle != 0) geometryJobSlot(handleIndex(handle)).handle = handle;
    return handle;
}

void GraphicsDevice::scheduleBufferWriteJob(JobFunction function, const BufferWriteRequest* requests, int32_t count) {
    // The slots are grown first: the batch keeps writing their fences.
    for (int32_t i = 0; i < count; ++i)
        geometryJobSlot(handleIndex(requests[i].slotId));
    JobBatch batch(0, -1);
    for (int32_t i = 0; i < count; ++i) {
        const BufferWriteRequest& request = requests[i];
        GeometryJobSlot& slot = geometryJobSlot(handleIndex(request.slotId));
        BufferWriteTarget* target = request.target;
        if (request.vertexBuffer != nullptr) {
            void* pointer = mapBuffer(request.vertexBuffer, request.vertexOffset, request.vertexBytes);
            if (pointer != nullptr) {
                // Only a mapping that succeeded is noted, so finishing unmaps just what was
                // mapped. The job is added either way and finds a null pointer in its target.
                slot.vertexBuffer = request.vertexBuffer;
                slot.vertexBytes = request.vertexBytes;
            }
            target->vertexPointer = pointer;
            target->vertexBytes = request.vertexBytes;
        }
        if (request.indexBuffer != nullptr) {
            void* pointer = mapBuffer(request.indexBuffer, request.indexOffset, request.indexBytes);
            if (pointer != nullptr) {
                slot.indexBuffer = request.indexBuffer;
                slot.indexBytes = request.indexBytes;
            }
            target->indexPointer = pointer;
            target->indexBytes = request.indexBytes;
        }
        batch.addJob(slot.fence, function, target);
    }
    batch.kick();
}

void GraphicsDevice::scheduleGeometryJob(JobForEachFunction function, JobCompletionFunction completion,
                                         GeometryJobChunkList* chunkList, uint32_t count, int32_t mode,
                                         GeometryChunk* chunk) {
    GeometryJobChunk* chunks = chunkList->chunks;
    const uint32_t unit = geometryJobVertexUnit(chunks, count);
    const uint32_t vertexBytes = geometryJobVertexBytes(chunks, count);
    uint32_t indexTotal = 0;
    for (uint32_t i = 0; i < count; ++i)
        indexTotal += chunks[i].indexCount;
    GeometryJobSlot& slot = geometryJobSlot(handleIndex(chunkList->slotId));

    uint8_t* vertexBase = nullptr;
    uint16_t* indexBase = nullptr;
    if (vertexBytes != 0 || indexTotal != 0) {
        DynamicGeometryBuffer* buffer = getDynamicGeometryBuffer();
        // Rounds up to whole units: 128 bytes with unit 96 become 223 / 96 = 2 units. A unit of 0
        // means that the job has indices only.
        const uint32_t units = unit == 0 ? 0 : (vertexBytes + unit - 1) / unit;
        if (buffer == nullptr || !buffer->beginChunk(unit, units, indexTotal, mode, *chunk)) {
            // The job is still scheduled after this, with null pointers in its chunks, so waiting
            // on its fence works as usual.
            reportOnce("No dynamic geometry for a geometry job; its chunks get no memory", kReportError, 0);
        } else {
            sharedJobChunk_ = *chunk;
            slot.dynamicVertexUnits = units;
            slot.dynamicIndexCount = indexTotal;
            vertexBase = chunk->vertexPointer;
            indexBase = chunk->indexPointer;
        }
    }
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GeometryJobChunk& part = chunks[i];
        // vertexOffset counts bytes, while indexOffset counts 16-bit elements, because the base
        // pointers have those types.
        vertexOffset = alignUp(vertexOffset, part.vertexStride);
        part.vertexPointer = part.vertexCount != 0 && vertexBase != nullptr ? vertexBase + vertexOffset : nullptr;
        part.indexPointer = part.indexCount != 0 && indexBase != nullptr ? indexBase + indexOffset : nullptr;
        vertexOffset += part.vertexCount * part.vertexStride;
        indexOffset += part.indexCount;
    }
    scheduleJobForEachWithDependency(slot.fence, function, chunkList, count, JobFence(), completion);
}

void GraphicsDevice::finishGeometryJobSlot(GeometryJobSlot& slot) {
    // Also a job that got no memory: its caller may free the chunk list once this returns.
    waitForJobAndClear(slot.fence);
    if (slot.vertexBuffer != nullptr || slot.indexBuffer != nullptr) {
        if (slot.vertexBuffer != nullptr) unmapBuffer(slot.vertexBuffer, slot.vertexBytes);
        if (slot.indexBuffer != nullptr) unmapBuffer(slot.indexBuffer, slot.indexBytes);
        slot.vertexBuffer = nullptr;
        slot.indexBuffer = nullptr;
    }
    if (slot.dynamicVertexUnits != 0 || slot.dynamicIndexCount != 0) {
        DynamicGeometryBuffer* buffer = getDynamicGeometryBuffer();
        // The chunk was begun with the unit as its stride, so units are committed, not vertices. A
        // chunk of an earlier frame is left alone because its memory may have been handed out
        // again.
        if (buffer != nullptr && buffer->isChunkCurrent(sharedJobChunk_)) {
            buffer->endChunk(sharedJobChunk_, slot.dynamicVertexUnits, slot.dynamicIndexCount);
            sharedJobChunk_ = GeometryChunk();
        }
    }
    slot.dynamicVertexUnits = 0;
    slot.dynamicIndexCount = 0;
}

void GraphicsDevice::finishGeometryJob(GeometryJobHandle handle) {
    if (!geometryJobHandles_.isValid(handle)) return;
    const MainThreadSectionTimer timer(kSectionGeometryJobWaits);
    const uint32_t index = handleIndex(handle);
    geometryJobHandles_.free(index);
    finishGeometryJobSlot(geometryJobSlots_[index]);
}

void GraphicsDevice::finishGeometryJobs() {
    for (int32_t i = 0; i < geometryJobSlots_.size(); ++i) {
        GeometryJobSlot& slot = geometryJobSlots_[uint32_t(i)];
        finishGeometryJobSlot(slot);
        // finishGeometryJob leaves slot.handle set, so this test keeps a handle from being freed
        // twice. The slot is finished whether or not its handle is valid, since scheduling reaches
        // slots by index alone.
        if (i != 0 && geometryJobHandles_.isValid(slot.handle)) geometryJobHandles_.free(handleIndex(slot.handle));
        slot.handle = 0;
    }
}

}  // namespace engine
