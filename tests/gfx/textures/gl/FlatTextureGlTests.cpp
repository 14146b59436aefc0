// Flat textures uploaded through the OpenGL device: the levels the device
// holds, read back from OpenGL, are the texture's chain without the levels the
// global mip limit drops, and stay so when every texture is released and
// uploaded again as after a device reset.

#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/GlTestDevice.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

class FlatTextureGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        startTextureClasses();
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        stopTextureClasses();
        EXPECT_EQ(device_->liveCounts().textures, 0);
        stopGlTestDevice(device_);
    }

    // A readable RGBA texture with its whole chain; every byte of level m is
    // distinct and names its level.
    FlatTexture* makeChain(int32_t width, int32_t height) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(width, height, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
        const TextureImageData* store = texture->imageData();
        for (int32_t mip = 0; mip < store->mipCount; ++mip) {
            uint8_t* level = store->mipData(0, mip);
            const int32_t bytes = mipLevelSize(std::max(1, width >> mip), std::max(1, height >> mip), kTexFormatRGBA32);
            for (int32_t i = 0; i < bytes; ++i)
                level[i] = static_cast<uint8_t>(mip * 40 + i * 3);
        }
        return texture;
    }

    // Every level OpenGL holds for the texture's main id: sides and bytes.
    struct Level {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Level> readLevels(const FlatTexture& texture) {
        std::vector<Level> levels;
        const GLuint name = device_->glTextureName(texture.gpuTextureId());
        if (name == 0) return levels;
        GLint count = 0;
        glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_LEVELS, &count);
        for (GLint mip = 0; mip < count; ++mip) {
            Level level;
            glGetTextureLevelParameteriv(name, mip, GL_TEXTURE_WIDTH, &level.width);
            glGetTextureLevelParameteriv(name, mip, GL_TEXTURE_HEIGHT, &level.height);
            level.bytes.resize(size_t(level.width) * size_t(level.height) * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTextureImage(name, mip, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(level.bytes.size()),
                              level.bytes.data());
            levels.push_back(std::move(level));
        }
        return levels;
    }

    // The texture's own levels from `first` on, as the device should hold them.
    static void expectChainFrom(const FlatTexture& texture, const std::vector<Level>& levels, int32_t first) {
        const TextureImageData* store = texture.imageData();
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(static_cast<int32_t>(levels.size()), store->mipCount - first);
        for (size_t i = 0; i < levels.size(); ++i) {
            const int32_t mip = first + static_cast<int32_t>(i);
            SCOPED_TRACE(mip);
            const int32_t width = std::max(1, store->width >> mip);
            const int32_t height = std::max(1, store->height >> mip);
            EXPECT_EQ(levels[i].width, width);
            EXPECT_EQ(levels[i].height, height);
            ASSERT_EQ(levels[i].bytes.size(), size_t(width) * size_t(height) * 4);
            EXPECT_EQ(std::memcmp(levels[i].bytes.data(), store->mipData(0, mip), levels[i].bytes.size()), 0);
        }
    }

    GlDevice* device_ = nullptr;
};

TEST_F(FlatTextureGlTest, TheDeviceHoldsTheChainWithoutTheDroppedLevelsAlsoAfterAReset) {
    struct Case {
        int32_t width, height, mipLimit;
        int32_t dropped;  // levels are dropped only while both sides stay at 8 or more
    };
    const Case cases[] = {{64, 64, 0, 0}, {64, 64, 2, 2}, {64, 16, 3, 1}, {32, 8, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " limit " << c.mipLimit);
        setGlobalMipLimit(c.mipLimit, false);
        FlatTexture* texture = makeChain(c.width, c.height);
        texture->uploadToGpu();
        expectChainFrom(*texture, readLevels(*texture), c.dropped);

        // A reset: the device loses every texture, then each is uploaded again.
        reuploadAllTextures(true, false, false);
        EXPECT_EQ(device_->glTextureName(texture->gpuTextureId()), 0u);
        EXPECT_TRUE(readLevels(*texture).empty());
        reuploadAllTextures(false, true, false);
        EXPECT_NE(device_->glTextureName(texture->gpuTextureId()), 0u);
        expectChainFrom(*texture, readLevels(*texture), c.dropped);
        destroyObjectIgnoringFiles(texture);
    }
}

}  // namespace
}  // namespace engine::test
