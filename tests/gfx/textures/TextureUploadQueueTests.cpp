/*
 * Checks how the upload queue passes its async limits to the device and how it hands requests
 * between threads. The fixture installs a quality manager and a recording device as globals,
 * because applyAsyncUploadSettings is given only the queue; tests swap or clear those globals to
 * change what it finds. The threaded test builds a queue of its own and runs without the fixture,
 * so neither global is set up for it.
 */
#include "gfx/textures/TextureUploadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/settings/QualitySettings.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

struct UploadLimits {
    int32_t timeSlice;
    int32_t bufferSize;
    int32_t reserved;
    // Lets EXPECT_EQ compare whole vectors of calls, which checks their number, order and values
    // in one step.
    bool operator==(const UploadLimits&) const = default;
};

class UploadRecordingDevice final : public NullDevice {
public:
    UploadRecordingDevice() : NullDevice(0) {}
    void setAsyncUploadLimits(int32_t timeSlice, int32_t bufferSize, int32_t reserved) override {
        calls.push_back({timeSlice, bufferSize, reserved});
    }
    std::vector<UploadLimits> calls;
};

class TextureUploadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        initGlobalManagerTable();
        quality.resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, &quality);
        setCurrentGraphicsDevice(&device);
        createTextureUploadQueue();
    }
    // Both globals point at members of the fixture, so they are cleared here, before those members
    // are destroyed. The queue goes first, while both are still installed.
    void TearDown() override {
        destroyTextureUploadQueue();
        setCurrentGraphicsDevice(nullptr);
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        getGpuCaps()->resetToDefaults();
    }

    QualityLevelManager quality{kMemManagers, 0};
    UploadRecordingDevice device;
};

TEST_F(TextureUploadQueueTest, TheCurrentLevelsLimitsReachTheDevice) {
    TextureUploadQueue* queue = getTextureUploadQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->appliedTimeSlice(), -1);
    // Read from the manager instead of written as numbers, so the test does not depend on what the
    // defaults are.
    const UploadLimits defaults{quality.uploadTimeSlice(), quality.uploadBufferSize(), 0};
    applyAsyncUploadSettings(queue);
    quality.setUploadTimeSlice(7);
    quality.setUploadBufferSize(64);
    applyAsyncUploadSettings(queue);
    const std::vector<UploadLimits> expected = {defaults, {7, 64, 0}};
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(queue->appliedTimeSlice(), 7);
    EXPECT_EQ(queue->appliedBufferSize(), 64);
}

TEST_F(TextureUploadQueueTest, NothingReachesADeviceWithoutQualityLevelsOrDevice) {
    setGlobalManager(kQualityLevelManagerSlot, nullptr);
    applyAsyncUploadSettings(getTextureUploadQueue());
    setGlobalManager(kQualityLevelManagerSlot, &quality);
    setCurrentGraphicsDevice(nullptr);
    applyAsyncUploadSettings(getTextureUploadQueue());
    setCurrentGraphicsDevice(&device);
    // Unlike the fixture's manager, this one gets no resetToDefaults: a manager is present but has
    // no levels to read limits from.
    QualityLevelManager empty(kMemManagers, 0);
    setGlobalManager(kQualityLevelManagerSlot, &empty);
    applyAsyncUploadSettings(getTextureUploadQueue());
    // One check is enough for all three attempts, since the recorder keeps each call it receives.
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextureUploadQueueTest, ANullQueueIsReported) {
    ReportCapture capture;
    applyAsyncUploadSettings(nullptr);
    EXPECT_TRUE(capture.contains("without a texture upload queue"));
    EXPECT_TRUE(device.calls.empty());
}

// Loader threads take requests and enqueue them while the consumer takes and
// retires them, so requests go round the pool under contention: each one is
// taken exactly once, in each thread's order, and every fence passes.
TEST(TextureUploadRequestTest, ThreadsEnqueueWhileTheConsumerRetires) {
    TextureUploadQueue queue;
    // The total is checked as a difference, so the queue's count need not start at 0.
    const int32_t enqueuedBefore = queue.enqueuedCount();
    constexpr int32_t kThreads = 4;
    constexpr int32_t kPerThread = 500;
    std::vector<std::vector<UploadFence>> fences(kThreads);
    std::atomic<int32_t> running{kThreads};
    std::vector<std::thread> loaders;
    for (int32_t t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The outer fences vector
        // already has its full size, so each loader appends only to its own element and needs no
        // lock.
        loaders.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                TextureUploadRequest* request = queue.acquireRequest();
                EXPECT_EQ(request->textureId, 0);  // cleared when it came back from the pool
                // Ids run from 1 to 2000, thread 2 starting at 1001. 0 is left free to mean a
                // cleared request.
                request->textureId = t * kPerThread + i + 1;
                fences[t].push_back(queue.enqueue(request));
            }
            running.fetch_sub(1);
        });
    }
    std::vector<int32_t> lastSeen(kThreads, 0);
    std::vector<int32_t> seen(kThreads * kPerThread + 1, 0);
    int32_t taken = 0;
    while (taken < kThreads * kPerThread) {
        // Must be read before the take. Read afterwards, a loader could enqueue its last request
        // and finish between an empty take and the load, and the test would report a loss that did
        // not happen.
        const bool producersDone = running.load() == 0;
        TextureUploadRequest* request = queue.takeIncoming();
        if (request == nullptr) {
            if (producersDone) {
                ADD_FAILURE() << "requests lost after " << taken;
                break;
            }
            std::this_thread::yield();
            continue;
        }
        while (request != nullptr) {
            // Read the link before retiring: a retired request goes back to the pool, where a
            // loader may already be reusing it.
            auto* following = TextureUploadQueue::followingRequest(request);
            const int32_t id = request->textureId;
            // Ids 1 to 500 give thread 0 and 501 gives thread 1. The result is used as an index
            // only after the range check below.
            const int32_t thread = (id - 1) / kPerThread;
            if (id >= 1 && id <= kThreads * kPerThread) {
                EXPECT_GT(id, lastSeen[thread]);
                lastSeen[thread] = id;
                ++seen[id];
            } else {
                ADD_FAILURE() << "a request of no loader: " << id;
            }
            queue.retireRequest(request);
            request = following;
            ++taken;
        }
    }
    // Reached after the failure break as well, since destroying a joinable thread ends the
    // program. The joins also make the loaders' fences readable here.
    for (std::thread& loader : loaders)
        loader.join();
    EXPECT_EQ(queue.takeIncoming(), nullptr);
    EXPECT_EQ(queue.enqueuedCount() - enqueuedBefore, kThreads * kPerThread);
    for (int32_t id = 1; id <= kThreads * kPerThread; ++id)
        ASSERT_EQ(seen[id], 1) << id;
    for (const std::vector<UploadFence>& perThread : fences)
        for (const UploadFence& fence : perThread)
            ASSERT_TRUE(queue.isFencePassed(fence));
}

}  // namespace
}  // namespace engine::test
