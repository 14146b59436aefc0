/*
 * Schedules jobs that fill geometry memory and checks when the device hands that memory over and
 * takes it back. A handle is allocated first, scheduling reserves or maps the memory and passes
 * pointers to the job, and finishing by handle waits for the job before committing or unmapping.
 * The recording buffer's log and the device's frames list show the order of these steps.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/geometry/GeometryTestSupport.h"

namespace engine::test {
namespace {

// The scheduler outlives the device in each test: a device scope is a local of the test body, so
// it is destroyed before TearDown runs. That order matters because destroying a device may still
// have to finish a job.
class GeometryJobsTest : public ::testing::Test {
protected:
    void SetUp() override { createJobScheduler(nullptr, "geometry-jobs", 2); }
    void TearDown() override { destroyJobScheduler(); }
};

TEST(GeometryJobUnits, StridesShareTheirLeastCommonMultipleAndAlignEachChunk) {
    GeometryJobChunk chunks[3];
    chunks[0].vertexStride = 12;
    chunks[0].vertexCount = 3;  // 36 bytes
    chunks[1].vertexStride = 16;
    chunks[1].vertexCount = 2;  // starts at 48
    chunks[2].vertexStride = 0;
    // The unit is the least common multiple of 12 and 16; the chunk with stride 0 is skipped. The
    // second chunk starts at the first multiple of its stride's shared unit past 36, which is 48,
    // and 48 + 2 x 16 gives 80 bytes.
    EXPECT_EQ(geometryJobVertexUnit(chunks, 3), 48u);
    EXPECT_EQ(geometryJobVertexBytes(chunks, 3), 80u);
}

// Each chunk's job writes its index into its vertices and indices.
void fillChunk(void* data, uint32_t index) {
    auto* list = static_cast<GeometryJobChunkList*>(data);
    GeometryJobChunk& chunk = list->chunks[index];
    if (chunk.vertexPointer != nullptr) {
        // Index + 1 keeps the first chunk's bytes different from zero, so written bytes can be
        // told from zeroed ones and from the buffer's fill value.
        for (uint32_t b = 0; b < chunk.vertexCount * chunk.vertexStride; ++b)
            chunk.vertexPointer[b] = uint8_t(index + 1);
    }
    for (uint32_t i = 0; i < chunk.indexCount; ++i)
        chunk.indexPointer[i] = uint16_t(10 * index + i);
}

TEST_F(GeometryJobsTest, AJobFillsOneChunkOfDynamicGeometryCommittedWhenFinished) {
    GeometryDeviceScope device;
    GeometryJobChunk chunks[2];
    chunks[0].vertexStride = 12;
    chunks[0].vertexCount = 3;
    chunks[0].indexCount = 3;
    chunks[1].vertexStride = 16;
    chunks[1].vertexCount = 2;
    chunks[1].indexCount = 2;
    GeometryJobChunkList list{chunks, 2, device->allocateGeometryJobHandle()};
    // Zero stands for no handle, so the rest of the test needs a nonzero one.
    ASSERT_NE(list.slotId, 0u);
    GeometryChunk chunk;
    device->scheduleGeometryJob(&fillChunk, nullptr, &list, 2, 2, &chunk);
    RecordingGeometryBuffer& buffer = device->buffer();
    // The chunks share one reservation: 80 bytes round up to 2 units of 48, and the indices add up
    // to 3 + 2 = 5.
    EXPECT_EQ(buffer.log[0], "begin 48 2 5 2");
    EXPECT_EQ(chunks[1].vertexPointer - chunks[0].vertexPointer, 48);
    EXPECT_EQ(chunks[1].indexPointer - chunks[0].indexPointer, 3);
    device->finishGeometryJob(list.slotId);
    EXPECT_EQ(buffer.log.back(), "end 2 5");
    // Byte 35 is the last of the first chunk's 36. Bytes 36 to 47 belong to no chunk and keep the
    // fill value, and the second chunk begins at 48.
    EXPECT_EQ(buffer.chunks[0].vertices[35], 1);
    EXPECT_EQ(buffer.chunks[0].vertices[36], 0xCD);  // the alignment gap
    EXPECT_EQ(buffer.chunks[0].vertices[48], 2);
    EXPECT_EQ(buffer.chunks[0].indices[3], 10);
    device->finishGeometryJob(list.slotId);  // finished already: nothing
    // The log holds just the begin and one end; the repeated finish added no second commit.
    EXPECT_EQ(buffer.log.size(), 2u);
}

TEST_F(GeometryJobsTest, AChunkOfAnotherFrameIsNotCommitted) {
    GeometryDeviceScope device;
    GeometryJobChunk chunks[1];
    chunks[0].vertexStride = 4;
    chunks[0].vertexCount = 4;
    GeometryJobChunkList list{chunks, 1, device->allocateGeometryJobHandle()};
    GeometryChunk chunk;
    device->scheduleGeometryJob(&fillChunk, nullptr, &list, 1, 2, &chunk);
    // Moving the buffer to another frame makes the chunk's stored frame tag stale. The job is
    // still finished, but the log stays at its single begin entry.
    device->buffer().frame = 2;
    device->finishGeometryJobs();
    EXPECT_EQ(device->buffer().log.size(), 1u);
    device->finishGeometryJob(list.slotId);  // freed by finishGeometryJobs
    EXPECT_EQ(device->buffer().log.size(), 1u);
}

TEST_F(GeometryJobsTest, BufferWriteJobsMapBeforeAndUnmapAfterTheJob) {
    GeometryDeviceScope device;
    DeviceBuffer* vertices = device->createBuffer();
    BufferWriteTarget target;
    BufferWriteRequest request;
    request.slotId = device->allocateGeometryJobHandle();
    request.target = &target;
    request.vertexBuffer = vertices;
    request.vertexOffset = 8;
    request.vertexBytes = 16;
    // Static so that the captureless job function can reach it, and atomic because the job may run
    // on another thread. It is set back to 0 in case the test runs more than once in a process.
    static std::atomic<int> ran{0};
    ran = 0;
    device->scheduleBufferWriteJob(
        [](void* data) {
            auto* written = static_cast<BufferWriteTarget*>(data);
            if (written->vertexPointer != nullptr && written->indexPointer == nullptr) ran = written->vertexBytes;
        },
        &request, 1);
    device->finishGeometryJob(request.slotId);
    EXPECT_EQ(ran.load(), 16);
    // The mapping covers the requested offset and size, and the unmap reports the same 16 bytes.
    // With no index buffer in the request, the job sees a null index pointer.
    EXPECT_EQ(device->frames, (std::vector<std::string>{"map 8 16", "unmap 16"}));
    device->destroyBuffer(vertices);
}

TEST_F(GeometryJobsTest, ADeviceDestroyedWithAnOpenWriteJobFinishesItFirst) {
    static std::atomic<int> ran{0};
    ran = 0;
    {
        GeometryDeviceScope device;
        DeviceBuffer* vertices = device->createBuffer();
        // The target and request are static because they are declared after the device: as plain
        // locals they would be gone before the device's destructor finishes the job that uses
        // them.
        static BufferWriteTarget target;
        static BufferWriteRequest request;
        request = BufferWriteRequest{};
        request.slotId = device->allocateGeometryJobHandle();
        request.target = &target;
        request.vertexBuffer = vertices;
        request.vertexBytes = 16;
        device->scheduleBufferWriteJob([](void*) { ran = 1; }, &request, 1);
    }
    // Nothing in the block finishes the job explicitly, so the value 1 shows that leaving the
    // scope waited for it.
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace engine::test
