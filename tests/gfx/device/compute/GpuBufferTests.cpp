/*
 * Checks the GPU buffer handle by comparing the exact strings a recording device logs with the
 * calls expected of it. Each test makes its device current through a scope object, creates
 * handles, clears the log so that creation calls drop out, and then exercises one kind of call.
 * Handles also join a global list, so the lifetime test watches the live count next to the log.
 */
#include "gfx/device/compute/GpuBuffer.h"

#include <gtest/gtest.h>

#include "gfx/device/compute/ComputeTestSupport.h"

namespace engine::test {
namespace {

using Calls = std::vector<std::string>;

TEST(GpuBufferTest, CreationAndReleaseRunInTheirFixedOrder) {
    ComputeDeviceScope device;
    // Counts are compared with this starting value, not with zero, so handles that are already
    // live do not disturb the test.
    const int32_t before = liveGpuBufferCount();
    GpuBuffer* first = new GpuBuffer(4, 16, 2);
    GpuBuffer* second = new GpuBuffer(1, 4, 0);
    EXPECT_EQ(device->calls, (Calls{"allocate 1", "create 1 4 16 2", "allocate 2", "create 2 1 4 0"}));
    EXPECT_EQ(liveGpuBufferCount(), before + 2);
    // New handles go in front.
    EXPECT_EQ(gpuBufferList().next->owner, second);

    device->calls.clear();
    first->release();
    EXPECT_EQ(device->calls, (Calls{"destroy 1", "release 1"}));
    EXPECT_EQ(first->bufferId, 0u);
    EXPECT_FALSE(first->isLinked());
    EXPECT_EQ(liveGpuBufferCount(), before + 1);

    // A released handle does nothing.
    device->calls.clear();
    // Release has set bufferId to 0, and from then on transfers and counter calls on the handle
    // stop before the device.
    uint8_t bytes[16] = {};
    first->setData(bytes, 16);
    first->getData(bytes, 16);
    first->setCounterValue(3);
    GpuBuffer::copyCounter(first, second, 0);
    EXPECT_TRUE(device->calls.empty());
    second->release();
    EXPECT_EQ(liveGpuBufferCount(), before);
    delete first;
    delete second;
}

TEST(GpuBufferTest, TransfersMoveWholeElementsUpToTheBuffersSize) {
    ComputeDeviceScope device;
    struct Case {
        int32_t count;
        int32_t stride;
        uint32_t requested;
        int32_t bytes;  // -1: no call
    };
    // The byte count is the request rounded down to whole strides and capped at count x stride.
    // With stride 4, 10 becomes 8 and 100 is capped at 12. A request of 3 still reaches the device
    // with 0 bytes, while a request of 0 makes no call.
    const Case cases[] = {
        {3, 4, 10, 8}, {3, 4, 100, 12}, {3, 4, 12, 12}, {3, 0, 10, 0}, {3, 4, 0, -1}, {3, 4, 3, 0},
        {0x40000000, 8, 0xFFFFFFFFu, 0},  // count x stride wraps to 0 in 32 bits
    };
    uint8_t data[128] = {};
    for (const Case& c : cases) {
        GpuBuffer buffer(c.count, c.stride, 0);
        device->calls.clear();
        buffer.setData(data, c.requested);
        buffer.getData(data, c.requested);
        const std::string id = std::to_string(buffer.bufferId);
        if (c.bytes < 0) {
            EXPECT_TRUE(device->calls.empty()) << c.requested;
        } else {
            EXPECT_EQ(device->calls, (Calls{"set " + id + " " + std::to_string(c.bytes),
                                            "get " + id + " " + std::to_string(c.bytes)}))
                << c.count << " " << c.stride << " " << c.requested;
        }
        device->calls.clear();
        buffer.setData(nullptr, 8);
        EXPECT_TRUE(device->calls.empty());
        buffer.release();
    }
}

TEST(GpuBufferTest, CountersReachTheDeviceOnlyForCounterKinds) {
    ComputeDeviceScope device;
    for (uint32_t flags : {1u, 8u, 2u, 4u, 0x13u}) {
        GpuBuffer buffer(1, 4, flags);
        device->calls.clear();
        buffer.setCounterValue(9);
        // Bits 2 and 4 mark the counter kinds, so 0x13 passes through its bit 2 while 1 and 8 do
        // not.
        const bool reaches = (flags & 6) != 0;
        EXPECT_EQ(device->calls.size(), reaches ? 1u : 0u) << flags;
        buffer.release();
    }
    GpuBuffer plain(1, 4, 1);
    GpuBuffer counted(1, 4, 2);
    device->calls.clear();
    GpuBuffer::copyCounter(&plain, &counted, 4);  // only the source's flags count
    GpuBuffer::copyCounter(nullptr, &counted, 4);
    EXPECT_TRUE(device->calls.empty());
    GpuBuffer::copyCounter(&counted, &plain, 4);
    EXPECT_EQ(device->calls, (Calls{"copy " + std::to_string(counted.bufferId) + " " + std::to_string(plain.bufferId) +
                                    " 4"}));
    plain.release();
    counted.release();
}

}  // namespace
}  // namespace engine::test
