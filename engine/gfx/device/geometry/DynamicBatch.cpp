/*
 * Gathers many small pieces of geometry into one chunk of the dynamic geometry buffer and draws
 * them with a single call. beginDynamicBatch reserves the chunk and resets the state kept in
 * dynamicBatch_, addDynamicBatchChunk appends vertices and rebased indices at the write pointers
 * held there, and endDynamicBatch closes the chunk, draws it and updates the statistics. Adding or
 * ending without a successful begin does nothing.
 */
#include "gfx/device/geometry/DynamicBatch.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/ImmediateGeometry.h"

namespace engine {

namespace {

BatchVertexCopyFunction gCopyFunction = nullptr;

// Indices a strip chunk adds to a batch that already holds `existing` indices:
// the last old and the first new index join the strips, and one more keeps an
// odd strip's winding.
uint32_t stripJoinIndices(uint32_t existing) { return existing == 0 ? 0 : (existing % 2 == 0 ? 2 : 3); }

}  // namespace

void setBatchVertexCopyFunction(BatchVertexCopyFunction function) { gCopyFunction = function; }
BatchVertexCopyFunction getBatchVertexCopyFunction() { return gCopyFunction; }

bool GraphicsDevice::beginDynamicBatch(uint32_t requestedMask, uint32_t presentMask, uint32_t vertexStride,
                                       DeviceVertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices,
                                       int32_t kind) {
    DynamicBatchState& batch = dynamicBatch_;
    // Drops whatever an earlier batch left behind. As started is false again, a failed reservation
    // below leaves a state that the add and end calls reject.
    batch = DynamicBatchState();
    batch.startTicks = getHighResolutionTicks();
    batch.requestedMask = requestedMask;
    batch.presentMask = presentMask;
    batch.declaration = declaration;
    batch.vertexStride = vertexStride;
    batch.vertexLimit = maxVertices;
    batch.kind = kind;
    // Each quad of 4 indices becomes two triangles with 6, and an incomplete quad is dropped: a
    // limit of 10 gives 10 / 4 * 6 = 12. The chunk is therefore requested as triangles, while
    // batch.kind still says quads for the conversion.
    batch.indexLimit = kind == kPrimitiveQuads ? maxIndices / 4 * 6 : maxIndices;
    const int32_t chunkKind = kind == kPrimitiveQuads ? kPrimitiveTriangles : kind;
    DynamicGeometryBuffer* buffer = getDynamicGeometryBuffer();
    if (buffer == nullptr || !buffer->beginChunk(vertexStride, maxVertices, batch.indexLimit, chunkKind, batch.chunk)) {
        return false;
    }
    batch.started = true;
    batch.vertexWrite = batch.chunk.vertexPointer;
    batch.indexWrite = batch.chunk.indexPointer;
    return true;
}

bool GraphicsDevice::addDynamicBatchChunk(uint32_t vertexCount, const uint8_t* source, uint32_t firstVertex,
                                          uint32_t copyFlags, const uint16_t* indices, uint32_t indexCount,
                                          const Matrix4x4* transform) {
    DynamicBatchState& batch = dynamicBatch_;
    if (!batch.started) return false;
    const bool quads = batch.kind == kPrimitiveQuads;
    const bool strip = batch.kind == kPrimitiveTriangleStrip;
    const uint32_t written = quads ? indexCount / 4 * 6 : indexCount;
    // With 5 indices held, 3 joining ones make the new strip start at index 8, with 4 held, 2 make
    // it start at 6. An even start keeps the new strip's winding as its source had it.
    const uint32_t joint = strip && indexCount != 0 ? stripJoinIndices(batch.indices) : 0;
    // Everything is checked before the first write, so a refused chunk leaves the batch as it was
    // and later, smaller ones can still be added. The 0x10000 bound keeps every rebased index
    // within 16 bits.
    if (batch.vertices + vertexCount > batch.vertexLimit || batch.indices + joint + written > batch.indexLimit ||
        batch.vertices + vertexCount > 0x10000u) {
        reportOnce("A dynamic batch chunk does not fit the batch's vertex or index limit; it is left out", kReportError,
                   0);
        return false;
    }
    // The chunk's indices count from its own first vertex; adding the vertices already in the
    // batch moves them to their place in the shared buffer.
    const uint16_t base = uint16_t(batch.vertices);
    uint16_t* out = batch.indexWrite;
    if (joint != 0) {
        // Reading back out[-1] is valid because joint is nonzero only when the batch already holds
        // indices.
        const uint16_t last = out[-1];
        const uint16_t first = uint16_t(indices[0] + base);
        *out++ = last;
        if (joint == 3) *out++ = last;
        *out++ = first;
    }
    if (quads) {
        for (uint32_t q = 0; q + 4 <= indexCount; q += 4) {
            // With base 8, the quad 0, 1, 2, 3 is written as 8, 9, 10, 8, 10, 11.
            const uint16_t a = uint16_t(indices[q] + base), b = uint16_t(indices[q + 1] + base);
            const uint16_t c = uint16_t(indices[q + 2] + base), d = uint16_t(indices[q + 3] + base);
            out[0] = a;
            out[1] = b;
            out[2] = c;
            out[3] = a;
            out[4] = c;
            out[5] = d;
            out += 6;
        }
    } else {
        for (uint32_t i = 0; i < indexCount; ++i)
            *out++ = uint16_t(indices[i] + base);
    }
    // firstVertex only selects where copying starts in the source. It is not subtracted from the
    // indices, which must already be relative to that vertex.
    const uint8_t* from = source + size_t(firstVertex) * batch.vertexStride;
    // The copy function returns the position after its output, and the next chunk continues there.
    if (transform != nullptr && gCopyFunction != nullptr) {
        batch.vertexWrite =
            gCopyFunction(batch.vertexWrite, from, vertexCount, batch.vertexStride, copyFlags, *transform);
    } else {
        const size_t bytes = size_t(vertexCount) * batch.vertexStride;
        if (bytes != 0) std::memcpy(batch.vertexWrite, from, bytes);
        batch.vertexWrite += bytes;
    }
    batch.indexWrite = out;
    batch.vertices += vertexCount;
    // Joining indices count towards the index limit and the draw, but givenIndices leaves them
    // out.
    batch.indices += joint + written;
    batch.givenIndices += indexCount;
    ++batch.chunks;
    return true;
}

int32_t GraphicsDevice::endDynamicBatch(uint32_t worldFlags) {
    DynamicBatchState& batch = dynamicBatch_;
    if (!batch.started) return 0;
    DynamicGeometryBuffer* buffer = getDynamicGeometryBuffer();
    buffer->endChunk(batch.chunk, batch.vertices, batch.indices);
    // Chunk transforms are applied while the vertices are copied, so the draw itself uses an
    // identity world matrix; another matrix here would move every chunk again.
    Matrix4x4 identity;
    identity.setIdentity();
    setWorldMatrixWithMode(&identity, worldFlags);
    buffer->drawChunk(batch.chunk, &batch.requestedMask, batch.presentMask, batch.declaration, nullptr, 0);
    batch.chunk = GeometryChunk();
    // Counted from the indices as given: two quads count as 8 indices here although 12 were
    // written.
    const int32_t primitives = batchPrimitiveCount(batch.kind, int32_t(batch.givenIndices));
    if (statistics_.timingActive()) {
        FrameCounters& counters = statistics_.counters;
        // The whole batch is one draw call, while batches grows by the number of chunks merged
        // into it. The ticks run from beginDynamicBatch, so they include the caller's time between
        // chunks.
        counters.drawCalls += 1;
        counters.batches += batch.chunks;
        counters.primitives += primitives;
        counters.vertices += int32_t(batch.vertices);
        counters.batchTicks += getHighResolutionTicks() - batch.startTicks;
    }
    batch.started = false;
    return primitives;
}

}  // namespace engine
