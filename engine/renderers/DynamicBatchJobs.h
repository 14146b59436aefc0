#pragma once
// The dynamic batches' geometry jobs, the half of the batch code that runs on
// the job workers: where a job reads a mesh's vertices, the blocks the
// collecting thread fills for the jobs, the job itself, and the default
// channels a batch fills in for meshes that lack them. Used by the batch
// code (DrawBatching.cpp) alone.
//
// Threads: each job writes only its own chunk of the batch and reads the
// nodes and meshes its block names, which stay unchanged until the batch is
// drawn.

#include <cstdint>

#include "gfx/device/geometry/GeometryJobs.h"
#include "renderers/DrawBatching.h"

namespace engine {

class MeshSharedData;
class VertexData;
struct SubMeshRecord;

// Where the kernels read one mesh: position, normal and tangent in one
// stream, the copied channels back to back in one stream.
struct BatchSource {
    const uint8_t* vertices = nullptr;
    uint32_t stride = 0;
    int32_t normalOffset = -1;
    int32_t tangentOffset = -1;
    const uint8_t* copySource = nullptr;
    uint32_t copyStride = 0;
    uint32_t copyBytes = 0;
};

// Where the kernels read the mask's channels of `vertices` from `firstVertex`
// on; false when the channels do not lie as the kernels take them.
bool batchSourceOf(const VertexData& vertices, uint32_t mask, uint32_t firstVertex, BatchSource& out);

// What the collecting thread records of one mesh; the job reads the rest
// (matrix, sources, index pointer) from the node and the mesh itself, which
// stay unchanged until the batch is drawn.
struct BatchJobMesh {
    const RenderNode* node;
    const MeshSharedData* shared;
    const SubMeshRecord* submesh;
};

struct BatchJobBlock {
    BatchJobMesh meshes[kBatchJobMaxMeshes];
    int32_t topology;
    uint32_t baseVertex;
    uint32_t channelMask;
    uint32_t meshCount;
    uint32_t vertexStride;
    // The default fills every mesh gets, and whether a non-uniform scale
    // needs the inverse transpose for the normals.
    uint32_t fillFlags;
    bool normalsWanted;
    // The index written just before this job's first mesh (strips that follow
    // other vertices begin with it); derived from the inputs, so no job reads
    // another's output.
    uint16_t previousIndex;
};

// One allocation per batch: the header (the chunk list the device hands the
// job comes first), the chunk records, the job blocks.
struct BatchJobHeader {
    GeometryJobChunkList list;
    BatchJobBlock* blocks;
    uint32_t capacity;
};

// Transforms block `index` of the batch `data` (a BatchJobHeader) into its chunk.
void batchGeometryJob(void* data, uint32_t index);

// The default fills (kBatchDefault* flags) of a batch of the batch channels
// for a pass requesting `requested`, and the channels those fills add.
uint32_t batchFillFlags(uint32_t requested, uint32_t batchMask);
uint32_t batchFillChannels(uint32_t flags);

}  // namespace engine
