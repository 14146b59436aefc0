/*
 * Lets a test run real device code and then inspect the geometry it produced. The scope object
 * creates the device and makes it current; the device builds the recording buffer when its dynamic
 * geometry buffer is first asked for. Chunk pointers handed to the device lead straight into the
 * recorded vectors, so writes show up there without a copy. Tests steer failures and frame changes
 * through the public fields of the buffer and the device.
 */
#pragma once
// Fixtures of the device geometry tests: a dynamic geometry buffer that keeps
// every chunk's bytes and logs begin, end and draw, and a null device (of a
// drawing renderer kind) that uses it and logs its frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/null/NullDevice.h"

namespace engine::test {

class RecordingGeometryBuffer final : public DynamicGeometryBuffer {
public:
    struct Chunk {
        uint32_t stride = 0;
        int32_t topology = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        // Both written counts stay 0 until endChunk, however much was stored through the pointers
        // before that.
        uint32_t verticesWritten = 0;
        uint32_t indicesWritten = 0;
        bool ended = false;
    };
    struct Draw {
        int32_t chunk;
        uint32_t requestedMask;
        uint32_t presentMask;
        std::vector<GeometrySubRange> ranges;
    };

    bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                    GeometryChunk& chunk) override {
        // Logged before the refusal test, so a refused request still leaves its begin line but no
        // chunk.
        log.push_back("begin " + std::to_string(stride) + " " + std::to_string(vertexCount) + " " +
                      std::to_string(indexCount) + " " + std::to_string(topology));
        if (refuse) return false;
        Chunk& made = chunks.emplace_back();
        made.stride = stride;
        made.topology = topology;
        // The nonzero fill makes bytes that nobody wrote recognisable, such as alignment gaps.
        made.vertices.assign(size_t(stride) * vertexCount, 0xCD);
        made.indices.assign(indexCount, 0xCDCD);
        // The id is the chunk's index in the list. Chunks are not removed, so an id stays valid
        // for the buffer's life.
        chunk.id = int32_t(chunks.size() - 1);
        chunk.frameTag = frame;
        // These pointers survive later growth of the chunk list, because moving a vector keeps its
        // heap storage. An empty part yields null, so callers can tell that there is nothing to
        // write.
        chunk.vertexPointer = made.vertices.empty() ? nullptr : made.vertices.data();
        chunk.indexPointer = made.indices.empty() ? nullptr : made.indices.data();
        return true;
    }
    void endChunk(GeometryChunk& chunk, uint32_t vertices, uint32_t indices) override {
        log.push_back("end " + std::to_string(vertices) + " " + std::to_string(indices));
        // A chunk that was never begun may carry a negative id; it is logged but must not be used
        // as an index.
        if (chunk.id < 0) return;
        Chunk& ended = chunks[size_t(chunk.id)];
        ended.verticesWritten = vertices;
        ended.indicesWritten = indices;
        ended.ended = true;
    }
    void drawChunk(GeometryChunk& chunk, const uint32_t* requestedMask, uint32_t presentMask, DeviceVertexDeclaration*,
                   const GeometrySubRange* ranges, int32_t count) override {
        log.push_back("draw " + std::to_string(chunk.id));
        // A null mask is recorded as 0, and null ranges give an empty list whatever the count
        // says.
        draws.push_back({chunk.id, requestedMask != nullptr ? *requestedMask : 0, presentMask,
                         std::vector<GeometrySubRange>(ranges, ranges + (ranges != nullptr ? count : 0))});
    }
    bool isChunkCurrent(const GeometryChunk& chunk) const override { return chunk.id >= 0 && chunk.frameTag == frame; }

    // The i-th vertex of a chunk as a value of type T.
    template <typename T>
    T vertexAt(int32_t chunk, uint32_t index) const {
        T value;
        const Chunk& c = chunks[size_t(chunk)];
        // Copying the bytes avoids alignment and aliasing trouble. There is no bounds check, so
        // the vertex's start plus sizeof(T) has to lie within the chunk.
        std::memcpy(&value, c.vertices.data() + size_t(index) * c.stride, sizeof(T));
        return value;
    }

    std::vector<std::string> log;
    std::vector<Chunk> chunks;
    std::vector<Draw> draws;
    // Changing this makes chunks begun earlier stale, since they keep the tag they were given.
    uint32_t frame = 1;
    bool refuse = false;
};

// A null device that draws (renderer kind 17 by default) into a recording buffer.
class GeometryDevice final : public NullDevice {
public:
    explicit GeometryDevice(int32_t kind = 17) : NullDevice(0, kind) {}
    // Called here and not left to the base destructor, so that the overrides below still apply and
    // the log they write to still exists while resources are released.
    ~GeometryDevice() override { releaseBaseResources(); }

    DynamicGeometryBuffer* createDynamicGeometryBuffer() override {
        // Counts the attempts, including those that return null because withBuffer is off.
        ++bufferCreations;
        return withBuffer ? new RecordingGeometryBuffer() : nullptr;
    }
    void beginFrame() override {
        frames.push_back("begin");
        NullDevice::beginFrame();
    }
    void endFrame() override {
        frames.push_back("end");
        NullDevice::endFrame();
    }
    bool isValidState() override { return valid; }
    void* mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) override {
        frames.push_back("map " + std::to_string(offset) + " " + std::to_string(bytes));
        return NullDevice::mapBuffer(buffer, offset, bytes);
    }
    void unmapBuffer(DeviceBuffer*, int32_t bytes) override { frames.push_back("unmap " + std::to_string(bytes)); }

    // Creates the buffer if there is none yet, so calling it changes bufferCreations. It needs
    // withBuffer to be true, as the pointer is dereferenced unchecked.
    RecordingGeometryBuffer& buffer() { return *static_cast<RecordingGeometryBuffer*>(getDynamicGeometryBuffer()); }

    std::vector<std::string> frames;
    int32_t bufferCreations = 0;
    bool withBuffer = true;
    bool valid = true;
};

class GeometryDeviceScope {
public:
    explicit GeometryDeviceScope(int32_t kind = 17) : device_(new GeometryDevice(kind)) {
        previous_ = getCurrentGraphicsDevice();
        setCurrentGraphicsDevice(device_);
    }
    ~GeometryDeviceScope() {
        // The previous device becomes current before the deletion, so the global pointer does not
        // refer to a destroyed device.
        setCurrentGraphicsDevice(previous_);
        delete device_;
        // Capabilities are global, so they are put back for the next test.
        getGpuCaps()->resetToDefaults();
    }
    GeometryDevice* operator->() { return device_; }
    GeometryDevice& operator*() { return *device_; }

private:
    // Owned by the scope, unlike previous_, which is only remembered and handed back.
    GeometryDevice* device_;
    GraphicsDevice* previous_;
};

}  // namespace engine::test
