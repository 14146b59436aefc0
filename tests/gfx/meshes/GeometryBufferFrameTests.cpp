#include "gfx/meshes/GeometryBufferFrame.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

TEST(GeometryBufferFrameTest, EachFrameAdvancesTheNumberAndResetsTheAllocationCount) {
    const int32_t start = geometryBufferFrameNumber();
    countGeometryBufferAllocation();
    countGeometryBufferAllocation();
    EXPECT_EQ(geometryBufferAllocationsThisFrame(), 2);
    EXPECT_EQ(beginGeometryBufferFrame(), start + 1);
    EXPECT_EQ(geometryBufferFrameNumber(), start + 1);
    EXPECT_EQ(geometryBufferAllocationsThisFrame(), 0);
    countGeometryBufferAllocation();
    EXPECT_EQ(beginGeometryBufferFrame(), start + 2);
    EXPECT_EQ(geometryBufferAllocationsThisFrame(), 0);
}

}  // namespace
}  // namespace engine::test
