#include "gfx/textures/TextureUploadQueue.h"

#include <gtest/gtest.h>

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
    }
    void TearDown() override {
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
    EXPECT_EQ(getTextureUploadQueue(), queue);
    queue->recordAppliedLimits(-1, -1);  // as the process starts, whatever ran before in this process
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
    QualityLevelManager empty(kMemManagers, 0);
    setGlobalManager(kQualityLevelManagerSlot, &empty);
    applyAsyncUploadSettings(getTextureUploadQueue());
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextureUploadQueueTest, ANullQueueIsReported) {
    ReportCapture capture;
    applyAsyncUploadSettings(nullptr);
    EXPECT_TRUE(capture.contains("without a texture upload queue"));
    EXPECT_TRUE(device.calls.empty());
}

}  // namespace
}  // namespace engine::test
