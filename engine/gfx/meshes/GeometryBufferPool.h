#pragma once
// Per-frame geometry memory (the device's DynamicGeometryBuffer). A caller asks the device's pool for room for n
// vertices of a stride and m 16-bit indices, writes through the handle's
// pointers, commits what it wrote and draws it. A handle is valid only in the
// frame it was made (of the pool's pair of frame counters). The device-backed
// pool hands out pieces of a growing list of device buffers (chunks): mode 2
// packs allocations into a chunk, modes 1 and 4 give each its own; quads
// become triangle lists on devices that cannot draw them.
//
// Threads: handles (their ids) may be made from any thread; a pool is
// otherwise used by the thread that owns its device.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

class GraphicsDevice;

struct GeometryAllocationRecord {
    bool hasIndices = false;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    int32_t topology = -1;
    DeviceBuffer* vertexBuffer = nullptr;
    DeviceBuffer* indexBuffer = nullptr;
    uint32_t vertexByteOffset = 0;
    uint32_t indexByteOffset = 0;
};

class GeometryBufferPool : public DynamicGeometryBuffer {
public:
    GeometryBufferPool();
    ~GeometryBufferPool() override;

    bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                    GeometryChunk& handle) override;
    void endChunk(GeometryChunk& handle, uint32_t verticesWritten, uint32_t indicesWritten) override;
    void drawChunk(GeometryChunk& handle, const uint32_t* requestedMask, uint32_t presentMask,
                   DeviceVertexDeclaration* declaration, const GeometrySubRange* ranges, int32_t count) override;
    bool isChunkCurrent(const GeometryChunk& handle) const override;
    bool currentFrameTag(uint32_t& tag) const override;
    // Null for an unknown id unless create is set.
    virtual GeometryAllocationRecord* getRecord(const GeometryChunk& handle, bool create);

    GeometryChunk newAllocationHandle();
    bool usesRenderThreadCounters() const { return renderThread_; }
    bool lastAllocationSucceeded() const { return lastSucceeded_; }

protected:
    virtual uint8_t* allocateVertexMemory(uint32_t bytes, GeometryChunk& handle) = 0;
    virtual uint8_t* allocateIndexMemory(uint32_t bytes, GeometryChunk& handle) = 0;
    virtual void submitRanges(GeometryChunk& handle, const uint32_t* requestedMask, uint32_t presentMask,
                              DeviceVertexDeclaration* declaration, DrawRange* ranges, int32_t count,
                              uint32_t stride) = 0;
    virtual void finishWrite(GeometryChunk& handle, uint32_t vertices, uint32_t indices) = 0;
    virtual bool supportsQuads() const;

    void convertQuadsToTriangles(GeometryChunk& handle);

    DynamicArray<uint16_t> quadScratch_;
    bool lastSucceeded_ = false;
    bool renderThread_ = false;
};

bool isGeometryAllocationCurrent(const GeometryBufferPool& pool, const GeometryChunk& handle);

class DeviceGeometryBufferPool final : public GeometryBufferPool {
public:
    DeviceGeometryBufferPool(GraphicsDevice* device, int32_t mode, uint32_t minimumVertexBytes,
                             uint32_t minimumIndexBytes);
    ~DeviceGeometryBufferPool() override;

    // Frame start on the device: the render-thread frame becomes n + 1, the
    // records of parity n and the render thread's are emptied, the chunks are
    // taken from the start again.
    virtual void beginFrame(int32_t n);
    // beginFrame with the frame number of the pool's counters.
    void beginDeviceFrame() override;

    int32_t mode() const { return mode_; }
    int32_t vertexChunkCount() const { return vertices_.chunks.size(); }
    DeviceBuffer* vertexChunk(int32_t k) const { return vertices_.chunks[uint32_t(k)]; }

protected:
    uint8_t* allocateVertexMemory(uint32_t bytes, GeometryChunk& handle) override;
    uint8_t* allocateIndexMemory(uint32_t bytes, GeometryChunk& handle) override;
    void submitRanges(GeometryChunk& handle, const uint32_t* requestedMask, uint32_t presentMask,
                      DeviceVertexDeclaration* declaration, DrawRange* ranges, int32_t count,
                      uint32_t stride) override;
    void finishWrite(GeometryChunk& handle, uint32_t vertices, uint32_t indices) override;
    bool supportsQuads() const override;

private:
    struct ChunkList {
        explicit ChunkList(uint32_t minimum);
        DynamicArray<DeviceBuffer*> chunks;
        uint32_t writeOffset = 0;
        int32_t current = -1;
        uint32_t minimumBytes;
    };
    // Steps 1-4 of a piece of memory from the list; alignment is the unit the
    // write offset is rounded up to in mode 2.
    uint8_t* allocateFrom(ChunkList& list, uint32_t bytes, uint32_t alignment, DeviceBuffer*& recordBuffer);
    bool ensureChunkCapacity(DeviceBuffer* chunk, uint32_t size);

    GraphicsDevice* device_;
    int32_t mode_;
    ChunkList vertices_;
    ChunkList indices_;
};

// The device's factory of its pool and its vertex-declaration resolver; installed at start-up.
void installGeometryBufferPoolFactory();

}  // namespace engine
