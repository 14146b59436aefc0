#pragma once
// Geometry jobs: jobs that fill mapped device buffers or dynamic-geometry
// space on worker threads. The device keeps one slot per job, indexed by the
// low 24 bits of a handle from its geometry-job handle table; the main thread
// finishes a job (waits for its fence) before the memory is unmapped or
// committed.
//
// Threads: scheduling and finishing run on the device's thread; the job
// functions run on workers and write only the memory handed to them.

#include <cstdint>

#include "core/threads/JobScheduler.h"
#include "gfx/device/DeviceTypes.h"

namespace engine {

// Filled before the job runs; a pointer stays null when its buffer is absent
// or cannot be mapped.
struct BufferWriteTarget {
    void* vertexPointer = nullptr;
    void* indexPointer = nullptr;
    int32_t vertexBytes = 0;
    int32_t indexBytes = 0;
};

// One buffer-write job: the low 24 bits of slotId name its slot.
struct BufferWriteRequest {
    uint32_t slotId = 0;
    BufferWriteTarget* target = nullptr;
    DeviceBuffer* vertexBuffer = nullptr;
    int32_t vertexOffset = 0;
    int32_t vertexBytes = 0;
    DeviceBuffer* indexBuffer = nullptr;
    int32_t indexOffset = 0;
    int32_t indexBytes = 0;
};

// One chunk of a geometry job: the pointers are filled when it is scheduled
// (null when the chunk has no vertices, or no indices).
struct GeometryJobChunk {
    uint8_t* vertexPointer = nullptr;
    uint16_t* indexPointer = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
};

// What a geometry job's function receives as its data.
struct GeometryJobChunkList {
    GeometryJobChunk* chunks = nullptr;
    uint32_t chunkCount = 0;
    // The job's handle (the low 24 bits name its slot).
    uint32_t slotId = 0;
};

// A job's slot in the device.
struct GeometryJobSlot {
    DeviceBuffer* vertexBuffer = nullptr;
    DeviceBuffer* indexBuffer = nullptr;
    int32_t vertexBytes = 0;
    int32_t indexBytes = 0;
    JobFence fence;
    uint32_t dynamicVertexUnits = 0;
    uint32_t dynamicIndexCount = 0;
    GeometryJobHandle handle = 0;
};

constexpr uint32_t kReservedGeometryJobSlots = 128;

// The vertex unit of chunks of these strides (their least common multiple),
// and the bytes they take when each starts at a multiple of its own stride.
// Strides of 0 are left out; no chunk gives 0.
uint32_t geometryJobVertexUnit(const GeometryJobChunk* chunks, uint32_t count);
uint32_t geometryJobVertexBytes(const GeometryJobChunk* chunks, uint32_t count);

}  // namespace engine
