/*
 * These tests check the numeric helpers behind rendering: barycentric weights, the bounded matrix
 * stack, and the choice of an antialiasing sample count within a memory budget. The antialiasing
 * tests work by changing the process-wide GPU caps and stereo display, so their fixture puts both
 * back after each test.
 */
#include "renderers/RenderingHelpers.h"

#include <gtest/gtest.h>

#include "core/services/ServiceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/MeshTestFixture.h"

namespace engine::test {
namespace {

// A helper that drops one axis to solve in 2D must pick one along which the triangle is not
// edge-on, so the cases cover a normal along each axis, and both windings along x.
TEST(BarycentricCoordinatesTest, CornersAreUnitWeightsForEveryDominantAxis) {
    const Vector3 triangles[][3] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // normal along x
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}},  // xz plane: normal along y
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},  // normal along z
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},  // x, the other winding
    };
    for (const auto& triangle : triangles) {
        for (int32_t corner = 0; corner < 3; ++corner) {
            float weights[3];
            barycentricCoordinates(weights, triangle, triangle[corner]);
            for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(weights[i], i == corner ? 1.0f : 0.0f, 1e-6f);
        }
        float centre[3];
        const Vector3 middle = (triangle[0] + triangle[1] + triangle[2]) * (1.0f / 3.0f);
        barycentricCoordinates(centre, triangle, middle);
        for (float weight : centre) EXPECT_NEAR(weight, 1.0f / 3.0f, 1e-6f);
    }
}

TEST(MatrixStackTest, PushRecordsWhatPopRestoresWithinSixteenLevels) {
    ReportRecorder reports;
    MatrixStack stack;
    EXPECT_EQ(stack.top().m[0], 1.0f);
    Matrix4x4 saved;
    saved.setTranslate(Vector3{4, 5, 6});
    // The pushed matrix is what the level below the new top holds, so the pop brings back the
    // translation, whose x is m[12].
    stack.push(saved);
    stack.pop();
    EXPECT_EQ(stack.top().m[12], 4.0f);
    EXPECT_TRUE(reports.entries.empty());

    stack.init();
    // The count starts at 1, so 15 pushes reach 16; the last two are reported and change nothing
    // in the count.
    for (int32_t i = 0; i < 17; ++i) stack.push(saved);
    EXPECT_EQ(stack.count(), 16);
    EXPECT_EQ(reports.entries.size(), 2u) << "the 16th and 17th push find the stack full";
    stack.init();
    // Popping the bottom level is reported too and leaves it in place. The recorder is not cleared
    // by init, hence three reports in total.
    stack.pop();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(reports.entries.size(), 3u);
}

class AntialiasingTest : public ::testing::Test {
protected:
    void SetUp() override { caps_ = *getGpuCaps(); }
    // Restores just the two caps that these tests change.
    void TearDown() override {
        getGpuCaps()->videoMemorySize = caps_.videoMemorySize;
        getGpuCaps()->supportsAntialiasedTargets = caps_.supportsAntialiasedTargets;
        setStereoDisplayInterface(nullptr);
    }
    GpuCaps caps_;
};

TEST_F(AntialiasingTest, BudgetIsTheSmallestOfMemoryLessSixteenQuarterGigabyteAndHalf) {
    struct Case {
        float megabytes;
        int64_t kilobytes;
    } cases[] = {{512, 256 * 1024}, {256, 128 * 1024}, {20, 4 * 1024}, {4096, 256 * 1024}};
    for (const Case& c : cases) {
        getGpuCaps()->videoMemorySize = c.megabytes;
        EXPECT_EQ(antialiasingBudgetKilobytes(), c.kilobytes) << c.megabytes;
    }
}

TEST_F(AntialiasingTest, SamplesHalveUntilTheTargetFitsAndOneMeansNone) {
    getGpuCaps()->supportsAntialiasedTargets = true;
    getGpuCaps()->videoMemorySize = 256;  // 131072 KB
    // 1024 x 1024 with 8 bytes a sample: 8 samples take 65536 KB.
    EXPECT_EQ(fitAntialiasingSamples(1024, 1024, 4, 0, 4, 8), 8);
    // 4096 x 2048: 2 samples take 131072 KB (not below), 4 take twice that.
    EXPECT_EQ(fitAntialiasingSamples(4096, 2048, 4, 0, 4, 8), 0) << "fits only at 1";
    // 4096 x 1024: 2 samples take 65536 KB, 4 take 131072 KB.
    EXPECT_EQ(fitAntialiasingSamples(4096, 1024, 4, 0, 4, 8), 2) << "fits only at 2";

    struct ClaimingDisplay final : StereoDisplayInterface {
        void onPresentationSettingsChanged() override {}
        bool claimsAntialiasing() override { return true; }
    } display;
    setStereoDisplayInterface(&display);
    // At 16 x 16 even 8 samples take only 16 KB, so the 0 comes from the display's claim and not
    // from the budget.
    EXPECT_EQ(fitAntialiasingSamples(16, 16, 4, 0, 4, 8), 0);
    // The display is a local, so the global pointer is cleared before it goes; this also leaves
    // the missing caps support as the sole reason for the next 0.
    setStereoDisplayInterface(nullptr);
    getGpuCaps()->supportsAntialiasedTargets = false;
    EXPECT_EQ(fitAntialiasingSamples(16, 16, 4, 0, 4, 8), 0);
}

}  // namespace
}  // namespace engine::test
