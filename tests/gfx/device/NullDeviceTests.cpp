/*
 * These tests drive the null device through its public calls and compare what it keeps with what
 * was put in. A device takes its capabilities and target size from a process-wide preset when it
 * is built, so a test that edits the preset does so before opening a device and resets it
 * afterwards. NullDeviceScope brings a device up for a block and takes it down at the end. State
 * objects are shared by equal description, while buffers, textures, programs and the like are
 * counted by kind, and the counts still open at destruction become error reports.
 */
#include "gfx/device/null/NullDevice.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/DeviceTestSupport.h"
#include "support/ReportCapture.h"

namespace {

using namespace engine;
using engine::test::NullDeviceScope;

TEST(NullDevice, CapabilitiesComeFromThePreset) {
    // The preset outlives each test, so it is reset first, in case something else left values in
    // it, and again at the end so that 1234 and 320 do not reach later devices.
    resetNullDevicePreset();
    nullDevicePreset().caps.maxTextureSize = 1234;
    nullDevicePreset().backBufferWidth = 320;
    {
        // The inner block ends the device before the preset is reset below.
        NullDeviceScope device;
        EXPECT_EQ(getGpuCaps()->maxTextureSize, 1234);
        EXPECT_EQ(device->rendererKind(), kNullRendererKind);
        EXPECT_EQ(device->getActiveTargetWidth(), 320);
        int32_t viewport[4];
        // Element 2 of the viewport is its width. A fresh device already has a viewport as wide as
        // its back buffer, without any setViewport call.
        EXPECT_EQ(device->getViewport(viewport)[2], 320);
    }
    resetNullDevicePreset();
}

TEST(NullDevice, EqualStateDescriptionsShareAHandle) {
    NullDeviceScope device;
    BlendDescriptor blend;
    BlendStateHandle first = device->createBlendState(&blend);
    EXPECT_EQ(device->createBlendState(&blend), first);
    // One field of one target is enough to make a different description: the lookup has to compare
    // all the targets and not just the first.
    blend.targets[3].writeMask = 7;
    BlendStateHandle other = device->createBlendState(&blend);
    EXPECT_NE(other, first);
    // The handle leads to a stored description, which can be read back through it.
    EXPECT_EQ(other->description.targets[3].writeMask, 7);
    device->setBlendState(other);
    EXPECT_EQ(device->currentBlendState(), other);

    DepthDescriptor depth;
    EXPECT_EQ(device->createDepthState(&depth), device->createDepthState(&depth));
    StencilDescriptor stencil;
    EXPECT_EQ(device->createStencilState(&stencil), device->createStencilState(&stencil));
    RasterDescriptor raster;
    RasterStateHandle cull = device->createRasterState(&raster);
    // The same descriptor object is reused after the edit, so the cache must go by its contents
    // and not by its address.
    raster.cullMode = 0;
    EXPECT_NE(device->createRasterState(&raster), cull);

    // Many distinct descriptions keep their handles while the cache grows.
    std::vector<BlendStateHandle> handles;
    for (uint8_t i = 0; i < 200; ++i) {
        BlendDescriptor d;
        d.targets[0].sourceColor = i;
        handles.push_back(device->createBlendState(&d));
    }
    // Descriptors built afresh with source colours 0 to 199 must find the handles given out in the
    // first loop. This fails if growing the cache moves its entries or loses some of them.
    for (uint8_t i = 0; i < 200; ++i) {
        BlendDescriptor d;
        d.targets[0].sourceColor = i;
        EXPECT_EQ(device->createBlendState(&d), handles[i]);
    }
}

TEST(NullDevice, ObjectsAreCountedAndReleasesBringCountsToZero) {
    NullDeviceScope device;
    DeviceBuffer* buffer = device->createBuffer();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    device->updateBuffer(buffer, 0, 0, 4, bytes, 0);
    // Mapping starts at byte 2 of the uploaded {1, 2, 3, 4}, so the first mapped byte is 3.
    EXPECT_EQ(static_cast<uint8_t*>(device->mapBuffer(buffer, 2, 2))[0], 3);
    DeviceSkinningStore* store = device->createSkinningStore();
    device->uploadTexture(11, 2, bytes, 4, 1, 1, 5, 1, 0, 0, 0);
    device->uploadTexture(11, 2, bytes, 4, 1, 1, 5, 1, 0, 0, 0);  // the same texture again
    // A cubemap shares the id space and the count of the plain textures. Id 11 uploaded twice
    // counts once and id 12 adds one, which gives the 2 expected below.
    device->uploadCubemap(12, bytes, 4, 4, 1, 5, 1, 0, 0);
    ComputeKernelHandle kernel = device->createComputeProgram(bytes, 4);
    ComputeConstantBufferHandle constants[2] = {};
    const int32_t sizes[2] = {16, 32};
    // One call makes two buffers, of 16 and 32 bytes, and the count rises by the number of
    // buffers, not by the number of calls.
    device->createComputeConstantBuffers(2, sizes, constants);
    device->createGpuBuffer(21, 4, 16, 0);
    SurfaceHandle surface = nullptr;
    // The surface is made over texture 11 and counts only as a surface; the texture count stays at
    // 2.
    device->createColorRenderSurface(&surface, 11, 4, 4, 1, 1, kTextureDimension2D, 0, 0);
    ParameterBuilder builder;
    DeviceProgram* program = device->compileGpuProgram(9, bytes, &builder);

    // The counts are copied into a local before the releases, so these checks describe the moment
    // when everything is alive.
    const NullDeviceCounts live = device->liveCounts();
    EXPECT_EQ(live.buffers, 1);
    EXPECT_EQ(live.skinningStores, 1);
    EXPECT_EQ(live.textures, 2);
    EXPECT_EQ(live.computePrograms, 1);
    EXPECT_EQ(live.computeConstantBuffers, 2);
    EXPECT_EQ(live.gpuBuffers, 1);
    EXPECT_EQ(live.surfaces, 1);
    EXPECT_EQ(live.programs, 1);

    device->destroyBuffer(buffer);
    device->releaseSkinningStore(store);
    device->deleteTexture(11);
    // The cubemap goes through the same deleteTexture as the 2D texture.
    device->deleteTexture(12);
    device->releaseComputeProgram(&kernel);
    // The release takes the handle by address and zeroes it, so the caller is not left with a
    // stale one.
    EXPECT_EQ(kernel, 0);
    device->releaseComputeConstantBuffers(2, constants);
    device->destroyGpuBuffer(21);
    device->destroyRenderSurface(&surface);
    device->releaseProgramSet(program);
    const NullDeviceCounts none = device->liveCounts();
    EXPECT_EQ(none.buffers + none.skinningStores + none.textures + none.computePrograms +
                  none.computeConstantBuffers + none.gpuBuffers + none.surfaces + none.programs,
              0);
    // Releasing what is gone or was never given is ignored.
    device->destroyBuffer(nullptr);
    device->releaseSkinningStore(nullptr);
    device->deleteTexture(99);
}

TEST(NullDevice, DestroyingWithLiveObjectsReportsEachKind) {
    // The capture is declared outside the block because the reports come while the device is being
    // destroyed, and it has to be alive then.
    engine::test::ReportCapture capture;
    {
        NullDeviceScope device;
        device->createBuffer();
        device->createBuffer();
        device->createSkinningStore();
        device->uploadTexture(5, 2, nullptr, 0, 1, 1, 5, 1, 0, 0, 0);
        device->getConstantVertexStream(0, 1);  // the device's own buffer: not reported
    }
    // Reports are made per kind and not per object: two buffers, one skinning store and one
    // texture give three errors.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);
    EXPECT_TRUE(capture.contains("2 buffers"));
    EXPECT_TRUE(capture.contains("1 skinning stores"));
    EXPECT_TRUE(capture.contains("1 textures"));
}

TEST(NullDevice, ClearColorIsReadBackInEveryPixel) {
    NullDeviceScope device;
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device->clear(kClearAll, color, kClearDepthFar, 0);
    // The 3 by 2 image needs 24 bytes. They are prefilled with 7, a value that no expected channel
    // has, so a pixel left unwritten shows.
    std::vector<uint8_t> pixels(3 * 2 * 4, 7);
    ASSERT_TRUE(device->readBackForScreenshot(0, 0, 3, 2, pixels.data()));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 255);
        // 0.5 * 255 is 127.5, which is rounded up to 128; truncation would give 127.
        EXPECT_EQ(pixels[i + 1], 128);
        EXPECT_EQ(pixels[i + 2], 0);
        EXPECT_EQ(pixels[i + 3], 255);
    }
    const float other[4] = {0, 0, 0, 0};
    device->clear(kClearDepth, other, kClearDepthFar, 0);  // no colour bit: the colour stays
    EXPECT_EQ(device->clearColor()[0], 1.0f);
    // An area of zero width is refused with false.
    EXPECT_FALSE(device->readBackForScreenshot(0, 0, 0, 2, pixels.data()));
}

TEST(NullDevice, FramesAndSmallStateAreKept) {
    NullDeviceScope device;
    EXPECT_FALSE(device->insideFrame());
    device->beginFrame();
    EXPECT_TRUE(device->insideFrame());
    device->endFrame();
    EXPECT_FALSE(device->insideFrame());
    device->setSrgbWrite(true);
    EXPECT_TRUE(device->getSrgbWrite());
    const int32_t rect[4] = {1, 2, 3, 4};
    device->setScissorRect(rect);
    int32_t out[4];
    // Setting a rectangle also turns the scissor on; there is no separate enabling call.
    EXPECT_TRUE(device->isScissorEnabled());
    EXPECT_EQ(device->getScissorRect(out)[3], 4);
    device->disableScissor();
    EXPECT_FALSE(device->isScissorEnabled());
    // The limit is inclusive and holds for a single side: 16384 by 16384 passes, while 16385 fails
    // even with a height of 1.
    EXPECT_TRUE(device->isRenderTextureSupported(16384, 16384, 0, 0));
    EXPECT_FALSE(device->isRenderTextureSupported(16385, 1, 0, 0));
}

}  // namespace
