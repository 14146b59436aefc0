#include "gfx/textures/RenderTargetPoolCreation.h"

#include <gtest/gtest.h>

#include "gfx/textures/TextureTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class RenderTargetPoolTest : public NullDeviceTest {
protected:
    void SetUp() override {
        NullDeviceTest::SetUp();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
    }
    void TearDown() override {
        destroyRenderTargetPool();
        NullDeviceTest::TearDown();
    }

    // A target taken and handed straight back, so it waits in the pool from this frame.
    SurfaceHandle pooledTarget(int32_t width, int32_t height = 64) {
        SurfaceHandle target = pool->acquireTemporary(width, height, 0);
        pool->returnTemporary(target);
        return target;
    }

    TemporaryRenderTargetPool* pool = nullptr;
};

TEST_F(RenderTargetPoolTest, CreationInstallsTheSlotAndDestructionEmptiesIt) {
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(getRenderTargetPool(), pool);
    createRenderTargetPool();
    EXPECT_EQ(getTemporaryRenderTargetPool(), pool);
    destroyRenderTargetPool();
    EXPECT_EQ(getRenderTargetPool(), nullptr);
    EXPECT_EQ(getTemporaryRenderTargetPool(), nullptr);
    destroyRenderTargetPool();
}

TEST_F(RenderTargetPoolTest, AReturnedTargetServesTheNextRequestOfItsSizeAndFormat) {
    SurfaceHandle first = pooledTarget(128);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 128);
    EXPECT_EQ(pool->acquireTemporary(128, 64, 0), first);
    SurfaceHandle otherFormat = pool->acquireTemporary(128, 64, 2);
    EXPECT_NE(otherFormat, first);
    EXPECT_EQ(pool->heldCount(), 2);
    EXPECT_EQ(device->liveCounts().surfaces, 2);
    pool->returnTemporary(first);
    pool->returnTemporary(otherFormat);
    EXPECT_EQ(pool->pooledCount(), 2);
}

TEST_F(RenderTargetPoolTest, ReleaseDestroysTargetsUnusedForMoreThanTheGivenFrames) {
    struct Case {
        int32_t idleFrames;  // releases of a large limit before the tested one
        int32_t frames;
        bool destroyed;
    };
    const Case cases[] = {
        {0, 0, true},   // returned this frame: one frame old after the advance
        {0, 1, false},  // one frame is not more than one
        {1, 1, true},   // two frames are
        {3, 5, false},
        {4, 5, false},
        {5, 5, true},
        {0, -1, true},  // a negative limit keeps nothing
    };
    for (const Case& c : cases) {
        pooledTarget(32);
        for (int32_t i = 0; i < c.idleFrames; ++i) pool->releaseUnused(1000);
        const int32_t before = pool->frameCounter();
        pool->releaseUnused(c.frames);
        EXPECT_EQ(pool->frameCounter(), before + 1);
        EXPECT_EQ(pool->pooledCount(), c.destroyed ? 0 : 1) << c.idleFrames << " idle, limit " << c.frames;
        EXPECT_EQ(device->liveCounts().surfaces, c.destroyed ? 0 : 1);
        pool->releaseAll();
    }
}

TEST_F(RenderTargetPoolTest, ReleaseKeepsTargetsHeldByCallers) {
    SurfaceHandle held = pool->acquireTemporary(16, 16, 0);
    pooledTarget(32);
    for (int32_t i = 0; i < 3; ++i) pool->releaseUnused(0);
    pool->releaseAll();
    EXPECT_EQ(pool->heldCount(), 1);
    EXPECT_EQ(pool->pooledCount(), 0);
    EXPECT_EQ(device->liveCounts().surfaces, 1);
    pool->returnTemporary(held);
    pool->releaseAll();
    EXPECT_EQ(device->liveCounts().surfaces, 0);
}

TEST_F(RenderTargetPoolTest, UsingATargetAgainRenewsItsAge) {
    pooledTarget(32);
    pool->releaseUnused(1000);
    pool->releaseUnused(1000);
    pooledTarget(32);  // the same entry, used again in this frame
    pool->releaseUnused(1);
    EXPECT_EQ(pool->pooledCount(), 1);
}

TEST_F(RenderTargetPoolTest, ReleaseAllDestroysEveryPooledTarget) {
    pooledTarget(8);
    pooledTarget(16);
    pooledTarget(32);
    EXPECT_EQ(device->liveCounts().surfaces, 3);
    pool->releaseAll();
    EXPECT_EQ(pool->pooledCount(), 0);
    EXPECT_EQ(device->liveCounts().surfaces, 0);
}

TEST_F(RenderTargetPoolTest, MisuseIsReportedAndChangesNothing) {
    ReportCapture capture;
    EXPECT_EQ(pool->acquireTemporary(0, 16, 0), nullptr);
    EXPECT_TRUE(capture.contains("positive width and height"));
    SurfaceHandle target = pooledTarget(16);
    pool->returnTemporary(target);
    EXPECT_TRUE(capture.contains("was not held"));
    EXPECT_EQ(pool->pooledCount(), 1);
    SurfaceHandle foreign = nullptr;
    device->createColorRenderSurface(&foreign, 0, 4, 4, 1, 0, 2, 0, 0);
    const size_t before = capture.count();
    pool->returnTemporary(foreign);
    EXPECT_GT(capture.count(), before);
    device->destroyRenderSurface(&foreign);
}

TEST_F(RenderTargetPoolTest, DestroyingThePoolReportsAndFreesHeldTargets) {
    pool->acquireTemporary(16, 16, 0);
    ReportCapture capture;
    destroyRenderTargetPool();
    EXPECT_TRUE(capture.contains("still held"));
    EXPECT_EQ(device->liveCounts().surfaces, 0);
}

TEST(RenderTargetPoolWithoutDeviceTest, ARequestWithoutDeviceIsReported) {
    createRenderTargetPool();
    ReportCapture capture;
    EXPECT_EQ(getTemporaryRenderTargetPool()->acquireTemporary(16, 16, 0), nullptr);
    EXPECT_TRUE(capture.contains("without a graphics device"));
    destroyRenderTargetPool();
}

}  // namespace
}  // namespace engine::test
