/*
 * Checks that the renderer registry is a single shared object that counts its passes, and that
 * releasing it starts the counts afresh.
 */
#include "render/nodes/RendererRegistry.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

TEST(RendererRegistryTest, OnePerProcessCountingItsPassesUntilReleased) {
    releaseRendererRegistry();
    RendererRegistry* registry = getRendererRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(getRendererRegistry(), registry);
    EXPECT_EQ(registry->rendererCount(), 0);
    registry->flushChangedEntries();
    registry->preFramePass();
    registry->preFramePass();
    registry->runDeferredUpdates();
    EXPECT_EQ(registry->flushCount(), 1);
    EXPECT_EQ(registry->preFramePassCount(), 2);
    EXPECT_EQ(registry->deferredUpdateCount(), 1);
    releaseRendererRegistry();
    // A second release in a row has to be harmless; the next getRendererRegistry() makes a
    // registry counting from 0.
    releaseRendererRegistry();
    EXPECT_EQ(getRendererRegistry()->flushCount(), 0);
    releaseRendererRegistry();
}

}  // namespace
}  // namespace engine::test
