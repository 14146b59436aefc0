/*
 * Checks the pool that hands out vertex and index memory for geometry rewritten each frame, using
 * a null device that records draws and can refuse maps. A chunk is begun with a stride and counts,
 * written through its pointers, committed with endChunk, and then drawn or looked up through its
 * record. The frame number ties these together: beginGeometryBufferFrame advances it, the pool is
 * then told the new frame, and handles from earlier frames stop being current. Device,
 * capabilities and pool factory are global settings, so tests restore what they change.
 */
#include "gfx/meshes/GeometryBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Keeps every draw; can refuse to map buffers.
class DrawRecordingDevice final : public NullDevice {
public:
    // One recorded drawBuffers call. Streams and ranges are copied, because the arguments are bare
    // pointers that need not outlive the call.
    struct Draw {
        DeviceBuffer* indexBuffer;
        std::vector<DrawStreamBindings::Stream> streams;
        std::vector<DrawRange> ranges;
    };
    DrawRecordingDevice() : NullDevice(0) {}
    void* mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) override {
        // A null result stands for a device that has no memory to give.
        return refuseMaps ? nullptr : NullDevice::mapBuffer(buffer, offset, bytes);
    }
    void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                     const DrawRange* ranges, int32_t rangeCount, DeviceVertexDeclaration*,
                     const uint32_t*) override {
        draws.push_back({indexBuffer, {streams, streams + streamCount}, {ranges, ranges + rangeCount}});
    }
    std::vector<Draw> draws;
    bool refuseMaps = false;
};

// Small minimums let a few hundred vertices outgrow a chunk.
constexpr uint32_t kMinimumVertexBytes = 4096;
constexpr uint32_t kMinimumIndexBytes = 1024;

class GeometryBufferPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        setCurrentGraphicsDevice(&device);
        // Moves to a new frame number, so no test shares its frame with the one before.
        beginGeometryBufferFrame();
    }
    void TearDown() override {
        setCurrentGraphicsDevice(nullptr);
        // Some tests turn quad support off. TearDown also runs after a failed ASSERT, so the
        // setting cannot leak into the next test.
        getGpuCaps()->resetToDefaults();
    }
    // Allocates, writes vertex words 1, 2, ... and indices 0..n-1, commits everything.
    GeometryChunk fill(DeviceGeometryBufferPool& pool, uint32_t stride, uint32_t vertices, uint32_t indices,
                            int32_t topology = kTopologyTriangles) {
        GeometryChunk handle;
        EXPECT_TRUE(pool.beginChunk(stride, vertices, indices, topology, handle));
        if (handle.vertexPointer != nullptr) std::memset(handle.vertexPointer, 0xAB, size_t(stride) * vertices);
        // The index pointer may be null when no indices were asked for, and then nothing is
        // written.
        for (uint32_t i = 0; i < indices && handle.indexPointer != nullptr; ++i) handle.indexPointer[i] = uint16_t(i);
        pool.endChunk(handle, vertices, indices);
        return handle;
    }
    // Outlives the pools that tests build on it, as those are locals of the test bodies.
    DrawRecordingDevice device;
};

TEST_F(GeometryBufferPoolTest, ModeTwoPacksAllocationsIntoOneChunk) {
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    const GeometryChunk first = fill(pool, 24, 10, 6);
    const GeometryChunk second = fill(pool, 24, 6, 6);
    const GeometryAllocationRecord* a = pool.getRecord(first, false);
    const GeometryAllocationRecord* b = pool.getRecord(second, false);
    EXPECT_EQ(a->vertexByteOffset, 0u);
    // The first allocation took 10 vertices x 24 bytes = 240, and its 6 two-byte indices took 12.
    EXPECT_EQ(b->vertexByteOffset, 240u);
    EXPECT_EQ(b->indexByteOffset, 12u);
    EXPECT_EQ(a->vertexBuffer, pool.vertexChunk(0));
    EXPECT_EQ(b->vertexBuffer, pool.vertexChunk(0));
    EXPECT_EQ(pool.vertexChunkCount(), 1);

    GeometryChunk drawn = second;
    const uint32_t mask = channelBit(kChannelPosition);
    // With no sub-ranges given, the whole allocation is drawn as one range.
    pool.drawChunk(drawn, &mask, mask, nullptr, nullptr, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    const DrawRecordingDevice::Draw& draw = device.draws[0];
    EXPECT_EQ(draw.indexBuffer, b->indexBuffer);
    ASSERT_EQ(draw.streams.size(), 1u);
    EXPECT_EQ(draw.streams[0].buffer, pool.vertexChunk(0));
    EXPECT_EQ(draw.streams[0].stride, 24);
    ASSERT_EQ(draw.ranges.size(), 1u);
    // 240 / 24 = 10. The indices were written from 0, so the shift into the shared buffer goes
    // into the base vertex and the first vertex stays 0.
    EXPECT_EQ(draw.ranges[0].baseVertex, 10) << "indexed: the base vertex is rebased";
    EXPECT_EQ(draw.ranges[0].firstVertex, 0);
    EXPECT_EQ(draw.ranges[0].firstIndexByte, 12);
    EXPECT_EQ(draw.ranges[0].indexCount, 6);
    EXPECT_EQ(draw.ranges[0].vertexCount, 6);

    // Without indices the first vertex is rebased; a sub-range's byte offset adds to the allocation's.
    beginGeometryBufferFrame();
    // Moving the global number on is not enough: the pool has to be told of the new frame before
    // it allocates in it.
    pool.beginFrame(geometryBufferFrameNumber());
    fill(pool, 24, 10, 0);
    GeometryChunk plain = fill(pool, 24, 6, 0);
    // The second part starts 48 bytes into an allocation at 240, so its first vertex is (240 + 48)
    // / 24 = 12; the first part starts at 240 / 24 = 10.
    const GeometrySubRange parts[2] = {{24, 0, 2, 0, 0}, {24, 48, 4, 0, 0}};
    pool.drawChunk(plain, &mask, mask, nullptr, parts, 2);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].indexBuffer, nullptr);
    EXPECT_EQ(device.draws[1].ranges[0].firstVertex, 10);
    EXPECT_EQ(device.draws[1].ranges[1].firstVertex, 12);
    EXPECT_EQ(device.draws[1].ranges[1].baseVertex, 0);
}

TEST_F(GeometryBufferPoolTest, OffsetsRoundUpToTheStrideAndChunksGrowInPowersOfTwo) {
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    fill(pool, 24, 3, 0);
    const GeometryChunk next = fill(pool, 20, 2, 0);
    // Draws address a buffer in whole vertices, so an offset must divide by the stride: 80 / 20 is
    // vertex 4, while 72 would fall inside a vertex.
    EXPECT_EQ(pool.getRecord(next, false)->vertexByteOffset, 80u) << "72 rounded up to a multiple of 20";
    EXPECT_EQ(pool.vertexChunk(0)->capacity, int32_t(kMinimumVertexBytes));

    const GeometryChunk big = fill(pool, 16, 500, 0);  // 8000 bytes: past the chunk
    DeviceBuffer* chunk = pool.getRecord(big, false)->vertexBuffer;
    // 4096 doubled once is the first size that holds 8000 bytes. The allocation starts at 0
    // because it is alone in the new chunk.
    EXPECT_EQ(chunk->capacity, 8192);
    EXPECT_EQ(pool.getRecord(big, false)->vertexByteOffset, 0u);
}

TEST_F(GeometryBufferPoolTest, ModesOneAndFourGiveEveryAllocationItsChunk) {
    for (int32_t mode : {1, 4}) {
        SCOPED_TRACE(mode);
        DeviceGeometryBufferPool pool(&device, mode, kMinimumVertexBytes, kMinimumIndexBytes);
        const GeometryChunk a = fill(pool, 12, 4, 0);
        const GeometryChunk b = fill(pool, 12, 4, 0);
        EXPECT_EQ(pool.getRecord(a, false)->vertexBuffer, pool.vertexChunk(0));
        EXPECT_EQ(pool.getRecord(b, false)->vertexBuffer, pool.vertexChunk(1));
        EXPECT_EQ(pool.getRecord(b, false)->vertexByteOffset, 0u);
        // Four vertices of 12 bytes need 48 bytes, and the chunk has the pool's minimum size.
        EXPECT_EQ(pool.vertexChunk(0)->capacity, int32_t(kMinimumVertexBytes)) << "exactly the size asked";

        beginGeometryBufferFrame();
        pool.beginFrame(geometryBufferFrameNumber());
        const GeometryChunk c = fill(pool, 12, 4, 0);
        EXPECT_EQ(pool.getRecord(c, false)->vertexBuffer, pool.vertexChunk(1))
            << "after the first frame a frame's first allocation takes chunk 1";
    }
}

// Each quad a, b, c, d becomes the triangles a, b, c and a, c, d. Eight vertices are two quads, so
// twelve indices are made although the caller asked for none.
TEST_F(GeometryBufferPoolTest, QuadsBecomeTriangleListsOnDevicesWithoutQuads) {
    getGpuCaps()->supportsQuads = false;
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    GeometryChunk handle = fill(pool, 12, 8, 0, kTopologyQuads);
    const GeometryAllocationRecord* record = pool.getRecord(handle, false);
    EXPECT_EQ(record->topology, kTopologyTriangles);
    EXPECT_TRUE(record->hasIndices);
    ASSERT_EQ(record->indexCount, 12u);
    ASSERT_NE(record->indexBuffer, nullptr);
    std::vector<uint16_t> indices(12);
    // Twelve two-byte indices are 24 bytes, read back from the device's buffer at the allocation's
    // own offset.
    std::memcpy(indices.data(), device.bufferBytes(record->indexBuffer) + record->indexByteOffset, 24);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

    // Indexed quads read their corners from the scratch list.
    GeometryChunk indexed;
    ASSERT_TRUE(pool.beginChunk(12, 4, 4, kTopologyQuads, indexed));
    const uint16_t corners[4] = {3, 2, 1, 0};
    std::memcpy(indexed.indexPointer, corners, sizeof corners);
    pool.endChunk(indexed, 4, 4);
    record = pool.getRecord(indexed, false);
    std::memcpy(indices.data(), device.bufferBytes(record->indexBuffer) + record->indexByteOffset, 12);
    // Corners 3, 2, 1, 0 split the same way into 3, 2, 1 and 3, 1, 0. The vector still holds
    // twelve values from before, so the first six are compared.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{3, 2, 1, 3, 1, 0}));

    // A device with quads keeps them.
    getGpuCaps()->supportsQuads = true;
    GeometryChunk kept = fill(pool, 12, 8, 0, kTopologyQuads);
    EXPECT_EQ(pool.getRecord(kept, false)->topology, kTopologyQuads);
    EXPECT_FALSE(pool.getRecord(kept, false)->hasIndices);
}

TEST_F(GeometryBufferPoolTest, QuadsWithoutIndexMemoryDrawNothing) {
    getGpuCaps()->supportsQuads = false;
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    GeometryChunk handle;
    // Begun while maps still work, so the vertex memory is there. The indices for the split quads
    // are requested in endChunk, which is where the refusal hits.
    ASSERT_TRUE(pool.beginChunk(12, 8, 0, kTopologyQuads, handle));
    // A report that is made once would stay silent if an earlier test had already caused it, and
    // the capture would count 0.
    clearReportOnce();
    ReportCapture capture;
    device.refuseMaps = true;
    pool.endChunk(handle, 8, 0);
    device.refuseMaps = false;
    // Zero indices mark the allocation as empty, and drawChunk then sends nothing to the device.
    EXPECT_EQ(pool.getRecord(handle, false)->indexCount, 0u);
    const uint32_t mask = channelBit(kChannelPosition);
    pool.drawChunk(handle, &mask, mask, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("No index memory"));
}

TEST_F(GeometryBufferPoolTest, HandlesAreCurrentOnlyInTheirFrame) {
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    GeometryChunk handle = fill(pool, 12, 3, 0);
    EXPECT_TRUE(isGeometryAllocationCurrent(pool, handle));
    const int32_t id = handle.id;
    // Reallocating a current handle reuses its record.
    ASSERT_TRUE(pool.beginChunk(12, 3, 0, kTopologyTriangles, handle));
    pool.endChunk(handle, 3, 0);
    EXPECT_EQ(handle.id, id);

    beginGeometryBufferFrame();
    // Advancing the global number is enough to make the handle stale, even before the pool begins
    // its own frame.
    EXPECT_FALSE(isGeometryAllocationCurrent(pool, handle));
    pool.beginFrame(geometryBufferFrameNumber());
    const uint32_t oldTag = handle.frameTag;
    // Beginning on a stale handle gives it a new id and tag, unlike the current handle above that
    // kept its id. Ids count from 0 again in each frame.
    ASSERT_TRUE(pool.beginChunk(12, 3, 0, kTopologyTriangles, handle));
    EXPECT_NE(handle.frameTag, oldTag);
    EXPECT_EQ(handle.id, 0) << "a new id of the new frame";
    EXPECT_TRUE(isGeometryAllocationCurrent(pool, handle));

    GeometryChunk none;
    EXPECT_FALSE(isGeometryAllocationCurrent(pool, none));
}

// isChunkOfFrame needs just the chunk and a tag fetched once, so a caller can test many chunks
// without asking the pool each time. The two answers must agree for each kind of handle below.
TEST_F(GeometryBufferPoolTest, TheFrameTagTellsWhatIsChunkCurrentTells) {
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    GeometryChunk older = fill(pool, 12, 3, 0);
    beginGeometryBufferFrame();
    pool.beginFrame(geometryBufferFrameNumber());
    GeometryChunk current = fill(pool, 12, 3, 0);
    GeometryChunk ofRenderThread = current;
    // The same id and frame with the render thread's bit set, so its tag no longer equals the main
    // thread's.
    ofRenderThread.frameTag |= kGeometryRenderThreadTag;
    GeometryChunk unbegun;
    // The right tag on a chunk that was never begun: the tag alone must not be judged differently
    // from the pool's own test.
    unbegun.frameTag = current.frameTag;
    // Starts with all bits set, so a tag that currentFrameTag failed to write would not match the
    // chunks.
    uint32_t tag = ~0u;
    ASSERT_TRUE(pool.currentFrameTag(tag));
    for (GeometryChunk* chunk : {&older, &current, &ofRenderThread, &unbegun}) {
        EXPECT_EQ(isChunkOfFrame(*chunk, tag), pool.isChunkCurrent(*chunk)) << "chunk " << chunk->id;
    }
    EXPECT_TRUE(isChunkOfFrame(current, tag));
    EXPECT_FALSE(isChunkOfFrame(older, tag));
}

TEST_F(GeometryBufferPoolTest, IdsComeAtomicallyFromEightThreads) {
    DeviceGeometryBufferPool pool(&device, 2, kMinimumVertexBytes, kMinimumIndexBytes);
    constexpr int32_t kThreads = 8;
    constexpr int32_t kPerThread = 1000;
    // Sized before the threads start and one list per thread, so the pushes need no lock.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) ids[t].push_back(pool.newAllocationHandle().id);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<int32_t> seen;
    for (const auto& list : ids) seen.insert(list.begin(), list.end());
    // 8000 different ids with 0 as the smallest and 7999 as the largest leave no room for a
    // duplicate or a gap.
    EXPECT_EQ(seen.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kThreads * kPerThread - 1);
}

TEST_F(GeometryBufferPoolTest, TheDeviceMakesItsPoolAndReleasesItsChunks) {
    installGeometryBufferPoolFactory();
    {
        NullDevice own(0);
        setCurrentGraphicsDevice(&own);
        auto* pool = static_cast<DeviceGeometryBufferPool*>(own.getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        // The pool is made on the first request and the same one is returned afterwards.
        EXPECT_EQ(own.getDynamicGeometryBuffer(), pool);
        EXPECT_EQ(pool->mode(), 2);
        fill(*pool, 16, 4, 6);
        // One vertex chunk and one index chunk.
        EXPECT_EQ(own.liveCounts().buffers, 2);
        own.releaseBaseResources();
        EXPECT_EQ(own.liveCounts().buffers, 0);
    }
    // The factory is global, so it is removed again; otherwise devices made by later tests would
    // get pools too.
    setDynamicGeometryBufferFactory(nullptr);
    // The local device is destroyed by now, and the global pointer must not keep pointing at it.
    setCurrentGraphicsDevice(&device);
}

TEST_F(GeometryBufferPoolTest, EachFrameAdvanceTakesTheDevicePoolFromTheStart) {
    installGeometryBufferPoolFactory();
    {
        NullDevice own(0);
        setCurrentGraphicsDevice(&own);
        auto* pool = static_cast<DeviceGeometryBufferPool*>(own.getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        // Each frame writes half a chunk of the pool's smallest size, as a
        // frame of dynamic batches does; a hundred frames stay in one chunk.
        for (int32_t frame = 0; frame < 100; ++frame) {
            // beginGeometryBufferFrame returns the number of the frame that just ended, and
            // advanceFrame passes the step on to the device's pool.
            own.advanceFrame(beginGeometryBufferFrame());
            // 32 x 1024 is 32768 bytes, half of a 65536-byte chunk. If the pool did not start
            // over, the second frame would begin at 32768 and the third would need another chunk.
            const GeometryChunk first = fill(*pool, 32, 1024, 1536);
            EXPECT_EQ(pool->getRecord(first, false)->vertexByteOffset, 0u) << "frame " << frame;
            EXPECT_EQ(pool->getRecord(first, false)->vertexBuffer, pool->vertexChunk(0)) << "frame " << frame;
        }
        EXPECT_EQ(pool->vertexChunkCount(), 1);
        EXPECT_EQ(pool->vertexChunk(0)->capacity, 64 * 1024);
        // Still one vertex and one index buffer after a hundred frames, so the index side is
        // reused as well.
        EXPECT_EQ(own.liveCounts().buffers, 2);
        own.releaseBaseResources();
    }
    setDynamicGeometryBufferFactory(nullptr);
    setCurrentGraphicsDevice(&device);
}

}  // namespace
}  // namespace engine::test
