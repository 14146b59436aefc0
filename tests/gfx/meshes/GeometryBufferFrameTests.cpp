/*
 * Checks that beginning a frame, on the main or the render thread, advances that thread's frame
 * number and zeroes its allocation counter.
 */
#include "gfx/meshes/GeometryBufferFrame.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

TEST(GeometryBufferFrameTest, BeginningAFrameReturnsTheNumberBeforeTheAdvance) {
    // Other tests advance this shared number too, so the checks are relative to it.
    const int32_t start = geometryBufferFrameNumber();
    mainGeometryFrame().allocations.fetch_add(2);
    EXPECT_EQ(beginGeometryBufferFrame(), start);
    EXPECT_EQ(geometryBufferFrameNumber(), start + 1);
    EXPECT_EQ(mainGeometryFrame().allocations.load(), 0u);
    EXPECT_EQ(beginGeometryBufferFrame(), start + 1);

    renderThreadGeometryFrame().allocations.fetch_add(3);
    beginRenderThreadGeometryFrame(41);
    EXPECT_EQ(renderThreadGeometryFrame().frame.load(), 42u);
    EXPECT_EQ(renderThreadGeometryFrame().allocations.load(), 0u);
}

}  // namespace
}  // namespace engine::test
