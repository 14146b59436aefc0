#pragma once
// Dynamic batches: chunks of vertices and 16-bit indices copied one after
// another into one dynamic-geometry allocation and drawn with one draw call.
// Quads become indexed triangles (a, b, c, a, c, d) as they are added; strips
// are joined with degenerate triangles.
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "math/Matrix4x4.h"

namespace engine {

// Copies vertexCount vertices of the batch's stride to out, transformed by the
// matrix, and returns the output past them; copyFlags are the caller's. The
// batching code installs it; without one, or without a transform, vertices are
// copied as they are.
using BatchVertexCopyFunction = uint8_t* (*)(uint8_t* out, const uint8_t* source, uint32_t vertexCount, uint32_t stride,
                                             uint32_t copyFlags, const Matrix4x4& transform);
void setBatchVertexCopyFunction(BatchVertexCopyFunction function);
BatchVertexCopyFunction getBatchVertexCopyFunction();

// The device's batch in progress.
struct DynamicBatchState {
    bool started = false;
    int64_t startTicks = 0;
    uint32_t requestedMask = 0;
    uint32_t presentMask = 0;
    DeviceVertexDeclaration* declaration = nullptr;
    uint32_t vertexStride = 0;
    uint32_t vertexLimit = 0;
    uint32_t indexLimit = 0;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    // Indices as the chunks gave them (quads before conversion): primitives count on these.
    uint32_t givenIndices = 0;
    int32_t chunks = 0;
    int32_t kind = kPrimitiveTriangles;
    GeometryChunk chunk;
    uint8_t* vertexWrite = nullptr;
    uint16_t* indexWrite = nullptr;
};

}  // namespace engine
