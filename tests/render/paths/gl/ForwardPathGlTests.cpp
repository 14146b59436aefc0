// The forward path on the OpenGL device against a golden image of the
// forward-lit fixture scene (ForwardLitScene.h).

#include <gtest/gtest.h>

#include "lighting/gl/GlWorldTest.h"
#include "render/paths/gl/ForwardLitScene.h"

namespace engine {
namespace {

using GlForwardPathTest = test::GlWorldTest;

TEST_F(GlForwardPathTest, ALitCubeAndSphereOnAPlaneWithATransparentSphere) {
    golden::Image image;
    golden::Image direct;
    {
        forwardgl::ForwardLitScene scene;
        ASSERT_TRUE(scene.valid());
        scene.beginFrame();
        scene.renderForward();
        image = scene.read();
        // The benchmark's peer draws the same frame.
        scene.beginFrame();
        scene.drawDirect();
        direct = scene.read();
    }
    // Flat-shaded faces and blended edges differ by a unit or two between
    // rasterisers' rounding; a light that went missing moves whole faces by far more.
    golden::expectMatchesGolden(image, "gl-forward-lit-scene", 3);
    golden::expectMatchesGolden(direct, "gl-forward-lit-scene", 3);
}

}  // namespace
}  // namespace engine
