/*
 * Draws quads for a camera into a recording device and compares the text lines left in the forward
 * log with the expected calls. The log is reached through a free function rather than owned by the
 * fixture, so it is emptied before and after each test. Both tests depend on line order as well as
 * content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/paths/ForwardTestScene.h"
#include "render/paths/ScreenQuads.h"

namespace engine::test {
namespace {

class ScreenQuadsTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        forwardLog().clear();
        camera = makeCamera();
    }
    void TearDown() override {
        forwardLog().clear();
        CameraFixture::TearDown();
    }
    ForwardRecordingDevice recorder;
    // Set afresh in SetUp for each test; this class never deletes it.
    CameraComponent* camera = nullptr;
};

TEST_F(ScreenQuadsTest, CornersCarryScreenAndCameraSpacePositions) {
    // Read as x, y, width, height: the far corner is (0.25 + 0.5, 0.5 + 0.25) = (0.75, 0.75).
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    const float depth = 3.0f;
    drawScreenRectQuad(recorder, *camera, nullptr, rect, depth, kScreenQuadMono);
    const std::vector<std::string>& log = forwardLog();
    // One begin line, three lines for each of four corners and one end line: 1 + 3 * 4 + 1 = 14. A
    // wrong count stops the test here, before the fixed indices below are used.
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(log.front(), "quad begin 2");
    EXPECT_EQ(log.back(), "quad end");
    // Counter-clockwise as the camera sees them.
    const float corners[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        char uv0[96];
        std::snprintf(uv0, sizeof(uv0), "uv0 %.3g %.3g 0", corners[i][0], corners[i][1]);
        EXPECT_EQ(log[1 + 3 * i], uv0);
        // The same camera supplies the expected point, so this checks which position and depth
        // reach uv1, not the projection itself.
        const Vector3 expected = camera->clipToWorldPoint(Vector3(corners[i][0], corners[i][1], depth));
        char uv1[96];
        std::snprintf(uv1, sizeof(uv1), "uv1 %.3g %.3g %.3g", expected.x, expected.y, expected.z);
        EXPECT_EQ(log[2 + 3 * i], uv1);
        char vertex[96];
        std::snprintf(vertex, sizeof(vertex), "vertex %.3g %.3g 0", corners[i][0], corners[i][1]);
        EXPECT_EQ(log[3 + 3 * i], vertex);
    }
    // The camera-space positions lie at the given depth and differ per corner.
    EXPECT_NE(log[2], log[5]);
}

TEST_F(ScreenQuadsTest, FullScreenQuadOncePerEyeInATwoEyePassElseOnceMono) {
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    drawFullScreenQuad(recorder, *camera, nullptr, unit, 1.0f);
    EXPECT_EQ(linesStartingWith("quad begin").size(), 1u);
    EXPECT_TRUE(linesStartingWith("eyes").empty());

    // Without this, the mono quad's begin line would be counted with the two stereo ones.
    forwardLog().clear();
    recorder.setStereoActive(true);
    recorder.setStereoRenderingMode(1);
    drawFullScreenQuad(recorder, *camera, nullptr, unit, 1.0f);
    EXPECT_EQ(linesStartingWith("quad begin").size(), 2u);
    // Value 3 comes back after each single eye, so the sequence is compared whole, not just
    // counted.
    EXPECT_EQ(linesStartingWith("eyes"), (std::vector<std::string>{"eyes 1", "eyes 3", "eyes 2", "eyes 3"}));
    EXPECT_EQ(recorder.currentStereoEye(), 2);
    recorder.setStereoActive(false);
    recorder.setStereoRenderingMode(0);
}

}  // namespace
}  // namespace engine::test
