// The texture classes over the OpenGL device: a cleared target read back into
// a flat texture, and texture arrays and volumes made on the device.

#include <gtest/gtest.h>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

// SetUp and TearDown mirror each other: the device is registered as current, main and real, and
// each of those slots is emptied again before the device is destroyed.
class TexturesOnGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        installGlBackend();
        GraphicsDevice* device = createGlDevice(0);
        if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        device_ = static_cast<GlDevice*>(device);
        setCurrentGraphicsDevice(device_);
        setMainGraphicsDevice(device_);
        setRealGraphicsDevice(device_);
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when there is no device to take down.
        if (device_ == nullptr) return;
        setCurrentGraphicsDevice(nullptr);
        setRealGraphicsDevice(nullptr);
        clearMainGraphicsDevice();
        // The destructor runs while the memory is still held; memFree then gives that memory back
        // as a separate step.
        device_->deletingDestructor(0);
        memFree(device_, kMemDeviceObjects);
        getGpuCaps()->resetToDefaults();
    }
    GlDevice* device_ = nullptr;
};

TEST_F(TexturesOnGlTest, AClearedTargetReadsBackIntoAFlatTexture) {
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device_->clear(kClearColor, colour, 1.0f, 0);
    {
        FlatTexture texture(kMemDefault, 0);
        ASSERT_TRUE(texture.create(16, 16, kTexFormatRGBA32, 0, 1, -1, nullptr));
        // Columns left of the target are lost: 6 columns land from x 0.
        texture.readPixelsFromRenderTarget(0, -10, 0, 16, 4, 0, 0, false, false);
        Color32 pixels[256];
        ASSERT_TRUE(texture.readPixelsRgba32(0, pixels, 256));
        EXPECT_EQ(pixels[5].g, 255);
        EXPECT_EQ(pixels[5].r, 0);
        // The read starts 10 columns left of the target, so 16 - 10 = 6 columns arrive and x 6 is
        // the first one left alone. Only rows 0-3 are read, so 16 * 4 opens the first untouched
        // row. Both still hold the 0xCD fill.
        EXPECT_EQ(pixels[6].g, 0xCD);
        EXPECT_EQ(pixels[16 * 4].g, 0xCD);
    }
}

TEST_F(TexturesOnGlTest, ArraysAndVolumesAreMadeOnTheDevice) {
    FlatTextureArray array(kMemDefault, 0);
    ASSERT_TRUE(array.create(8, 8, 3, kTexFormatRGBA32, true));
    array.apply(true);
    EXPECT_TRUE(array.isUploaded());
    EXPECT_NE(device_->glTextureName(array.gpuTextureId()), 0u);
    array.releaseData();
    // After releaseData the id no longer leads to a GL texture, and the lookup gives 0.
    EXPECT_EQ(device_->glTextureName(array.gpuTextureId()), 0u);

    VolumeTexture volume(kMemDefault, 0);
    ASSERT_TRUE(volume.create(4, 4, 4, kTexFormatRGBA32, true));
    // Set before apply, so that the upload drops the CPU copy: data() is null while the GL texture
    // exists.
    volume.setReadable(false);
    volume.apply(false);
    EXPECT_NE(device_->glTextureName(volume.gpuTextureId()), 0u);
    EXPECT_EQ(volume.data(), nullptr);
}

}  // namespace
}  // namespace engine
