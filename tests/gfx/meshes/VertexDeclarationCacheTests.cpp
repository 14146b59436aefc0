#include "gfx/meshes/VertexDeclarationCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/VertexLayoutDesc.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class LayoutRecordingDevice final : public NullDevice {
public:
    LayoutRecordingDevice() : NullDevice(0) {}
    DeviceVertexDeclaration* createVertexDeclaration(const VertexLayoutDesc* layout) override {
        layouts.push_back(layout != nullptr ? layout->channelMask : 0u);
        return NullDevice::createVertexDeclaration(layout);
    }
    std::vector<uint32_t> layouts;
};

class VertexDeclarationCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        setCurrentGraphicsDevice(&device);
    }
    void TearDown() override {
        VertexDeclarationCache::releaseBuiltinLayouts();
        setCurrentGraphicsDevice(nullptr);
        getGpuCaps()->resetToDefaults();
    }

    LayoutRecordingDevice device;
};

TEST_F(VertexDeclarationCacheTest, TheBuiltinLayoutsAreMadeOnceThroughTheDevice) {
    EXPECT_EQ(VertexDeclarationCache::builtinLayout(kBuiltinLayoutPosition), nullptr);
    VertexDeclarationCache::createBuiltinLayouts();
    VertexDeclarationCache::createBuiltinLayouts();
    ASSERT_EQ(device.layouts.size(), size_t(kBuiltinVertexLayoutCount));
    EXPECT_EQ(device.layouts[kBuiltinLayoutPosition], kVertexChannelPosition);
    EXPECT_EQ(device.layouts[kBuiltinLayoutPositionColor], kVertexChannelPosition | kVertexChannelColor);
    for (int32_t i = 0; i < kBuiltinVertexLayoutCount; ++i) {
        EXPECT_NE(VertexDeclarationCache::builtinLayout(i), nullptr) << i;
        for (int32_t j = 0; j < i; ++j) {
            EXPECT_NE(VertexDeclarationCache::builtinLayout(i), VertexDeclarationCache::builtinLayout(j));
        }
    }
    VertexDeclarationCache::releaseBuiltinLayouts();
    EXPECT_EQ(VertexDeclarationCache::builtinLayout(kBuiltinLayoutPosition), nullptr);
    VertexDeclarationCache::createBuiltinLayouts();
    EXPECT_EQ(device.layouts.size(), size_t(2 * kBuiltinVertexLayoutCount));
}

TEST_F(VertexDeclarationCacheTest, MisuseIsReported) {
    ReportCapture capture;
    EXPECT_EQ(VertexDeclarationCache::builtinLayout(-1), nullptr);
    EXPECT_EQ(VertexDeclarationCache::builtinLayout(kBuiltinVertexLayoutCount), nullptr);
    EXPECT_EQ(capture.count(), 2u);
    setCurrentGraphicsDevice(nullptr);
    VertexDeclarationCache::createBuiltinLayouts();
    EXPECT_TRUE(capture.contains("need a graphics device"));
    EXPECT_TRUE(device.layouts.empty());
}

}  // namespace
}  // namespace engine::test
