#pragma once
// A mesh's device copy: one vertex buffer per used stream (slots 0.. without
// gaps), one 16-bit index buffer and the declaration-cache entry of the
// uploaded layout. Copy-on-write like the geometry: a copy shares the device
// buffers; every writer makes the holder private first.
//
// Threads: counts change atomically; the rest only on the mesh's thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class GraphicsDevice;
class VertexLayoutEntry;
struct SubMeshRecord;

class MeshGpuBuffers final : public RefCountedData {
public:
    struct Stream {
        DeviceBuffer* buffer = nullptr;
        uint32_t stride = 0;
    };

    static MeshGpuBuffers* create();
    // A holder sharing this one's buffers and entry; count 1.
    MeshGpuBuffers* copy() const;

    void releaseAll(GraphicsDevice* device);
    void releaseIndexBuffer(GraphicsDevice* device);
    void releaseVertexStream(GraphicsDevice* device, int32_t slot);
    void createIndexBuffer(GraphicsDevice* device);

    DeviceBuffer* indexBuffer = nullptr;
    Stream vertexStreams[4];
    VertexLayoutEntry* layoutEntry = nullptr;
};

// One atomic decrement; at zero the holder is destroyed and freed. Null does nothing.
void releaseMeshGpuBuffers(MeshGpuBuffers* holder);

// Appends each quad and strip submesh's triangle-list form to the indices and
// points the submesh's alternative range at it; other submeshes are left alone.
void buildTriangleListAlternatives(SubMeshRecord* subMeshes, uint32_t subMeshCount, DynamicArray<uint16_t>& indices);

}  // namespace engine
