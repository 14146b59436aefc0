// A crunched texture through the upload queue on the OpenGL device: read from
// its file, decoded by a job on a worker thread, uploaded as DXT1 and drawn.
// What OpenGL holds is the decoder's blocks; the drawing is held by a golden.

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "files/AsyncFileRequest.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/FakeFileSystem.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine::test {
namespace {

// Sends one crunched DXT1 texture through the upload queue and checks the result twice. The
// fixture starts the device, the texture classes, the job scheduler and the file thread before it
// fetches the queue. The test enqueues a request for a file held in the fake file system, then
// steps the queue until the returned fence passes. Only after that does it compare the levels
// OpenGL holds with the expected blocks and draw the texture for the golden image.
constexpr int32_t kSize = 64;

class CrunchedTextureGlTest : public ::testing::Test {
protected:
    // A skip ends the set-up with device_ still null. GoogleTest runs TearDown even so, which is
    // why TearDown tests the pointer first.
    void SetUp() override {
        device_ = startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        setMainGraphicsDevice(device_);
        startTextureClasses();
        createJobScheduler(nullptr, "Crunched Upload Test", 2);
        ASSERT_TRUE(startFileRequestThread());
        queue_ = getTextureUploadQueue();
        vertex_ = createDeviceProgramForType(15, kFullScreenVertex, nullptr);
        fragment_ = createDeviceProgramForType(16, kSample2D, nullptr);
        ASSERT_TRUE(vertex_ != nullptr && vertex_->isValid() && fragment_ != nullptr && fragment_->isValid());
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        setFlatDrawState(*device_);
    }

    // The file thread and the workers stop before the texture is deleted, and the pipeline is
    // emptied before its programs are released. The live count is read once the texture classes
    // are down, so a texture that either side left behind shows up.
    void TearDown() override {
        if (device_ == nullptr) return;
        stopFileRequestThread();
        destroyJobScheduler();
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(vertex_);
        device_->releaseProgramSet(fragment_);
        if (texture_ != 0) device_->deleteTexture(texture_);
        stopTextureClasses();
        EXPECT_EQ(device_->liveCounts().textures, 0);
        clearMainGraphicsDevice();
        stopGlTestDevice(device_);
    }

    // Steps the queue on the main thread, as the device's frame step does,
    // until the fence passes (the decode job runs meanwhile on a worker).
    void drain(const UploadFence& fence) {
        // The deadline turns a stuck upload into a failed assertion below instead of an endless
        // loop.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!queue_->isFencePassed(fence) && std::chrono::steady_clock::now() < limit) {
            queue_->process(device_, 1000, 1, 0);
            queue_->waitForCurrentRead();
            std::this_thread::yield();
        }
        ASSERT_TRUE(queue_->isFencePassed(fence)) << "the queue did not drain";
    }

    FakeFileSystem files_;
    GlDevice* device_ = nullptr;
    TextureUploadQueue* queue_ = nullptr;
    DeviceProgram* vertex_ = nullptr;
    DeviceProgram* fragment_ = nullptr;
    TextureId texture_ = 0;
};

TEST_F(CrunchedTextureGlTest, AQueuedCrunchedTextureIsDecodedOnAWorkerAndDrawn) {
    // 64 x 32, DXT1, seven levels: a sine pattern.
    const std::vector<uint8_t> stream = readCrunchFixture("pat64x32_dxt1_q200.crn");
    const std::vector<uint8_t> blocks = readCrunchFixture("pat64x32_dxt1_q200.bin");
    ASSERT_FALSE(stream.empty());
    files_.addFile("pattern.res", stream);
    ASSERT_GT(getWorkerThreadCount(), 0u);
    device_->createTextureId(&texture_);
    TextureUploadRequest* request = queue_->acquireRequest();
    request->textureId = texture_;
    request->filePath = "pattern.res";
    request->name = "pattern";
    request->width = 64;
    request->height = 32;
    request->format = kTexFormatCrunchedDXT1;
    request->imageCount = 1;
    // The stride is the length of the crunched stream in the file, not the size of the decoded
    // blocks.
    request->imageStride = static_cast<int32_t>(stream.size());
    // Seven levels are the full chain of the longer side: 64, 32, 16, 8, 4, 2, 1.
    request->flags = uploadFlagsBits(kUploadMipCount, 7) | uploadFlagsBits(kUploadDimension, kTextureDimension2D) |
                     uploadFlagsBits(kUploadFilter, 0);
    drain(queue_->enqueue(request));

    // Every level OpenGL holds is the stream's, block for block.
    const GLuint name = device_->glTextureName(texture_);
    ASSERT_NE(name, 0u);
    int32_t offset = 0;
    for (int32_t level = 0; level < 7; ++level) {
        SCOPED_TRACE(level);
        // DXT1 takes 8 bytes per 4 x 4 block and at least one block per level. The sizes run 1024,
        // 256, 64, 16, 8, 8, 8, so level 2 starts at 1024 + 256 = 1280 in the expected data.
        const int32_t bytes = mipLevelSizeAt(64, 32, kTexFormatDXT1, level);
        GLint compressed = 0;
        glGetTextureLevelParameteriv(name, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &compressed);
        // Must hold before the read below, as the buffer is made for exactly this many bytes.
        ASSERT_EQ(compressed, bytes);
        std::vector<uint8_t> held(static_cast<size_t>(bytes));
        glGetCompressedTextureImage(name, level, bytes, held.data());
        EXPECT_EQ(held, std::vector<uint8_t>(blocks.begin() + offset, blocks.begin() + offset + bytes));
        offset += bytes;
    }

    drawTriangle(*device_, vertex_, fragment_, texture_);
    golden::expectMatchesGolden(readSquare(*device_, kSize), "gl-crunched-dxt1");
}

}  // namespace
}  // namespace engine::test
