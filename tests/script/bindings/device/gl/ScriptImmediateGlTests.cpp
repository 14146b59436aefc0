// A fixture script's immediate-mode triangle and quad, drawn through the
// device bindings on the OpenGL device by fixture stages that place each
// vertex where the script put it (clip space) in the colour it gave, judged
// by a golden image (tolerance kDefaultTolerance per channel).

#include <gtest/gtest.h>

#include "GlDrawing.h"
#include "MaterialsTestSupport.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

constexpr int32_t kSize = 64;

// Positions pass through with w = 1 and no matrix, so what the script gives is already clip space.
// Colour arrives at input location 2 and is interpolated between the vertices.
constexpr const char* kPlacedVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() { shade = colour; gl_Position = vec4(position, 1.0); }\n";
constexpr const char* kShade =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";

// Builds its two stages directly, without a shader asset or material, and leaves binding them to
// the test.
class ScriptImmediateGlTest : public RenderingBindingTest {
protected:
    GraphicsDevice* createDevice() override { return startGlTestDevice(); }
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "DeviceTests";
        VertexDeclarationCache::createIfMissing();
        installGeometryBufferPoolFactory();
        beginGeometryBufferFrame();
        // The unchecked cast relies on the factory installed above, which makes pools of this
        // type.
        auto* pool = static_cast<DeviceGeometryBufferPool*>(gl()->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        pool->beginFrame(geometryBufferFrameNumber());
        // Type 15 goes with the vertex source and 16 with the fragment source; swapping the
        // numbers would hand each stage the wrong text.
        stages_[0] = createDeviceProgramForType(15, kPlacedVertex, nullptr);
        stages_[1] = createDeviceProgramForType(16, kShade, nullptr);
        ASSERT_NE(stages_[0], nullptr);
        ASSERT_NE(stages_[1], nullptr);
    }
    void TearDown() override {
        if (gl() != nullptr) {
            // An array of nulls unbinds every stage, so neither program is in use when it is
            // released. A set-up that stopped early can leave either one null.
            DeviceProgram* none[kGlStageCount] = {};
            gl()->setProgramPipeline(none);
            if (stages_[0] != nullptr) gl()->releaseProgramSet(stages_[0]);
            if (stages_[1] != nullptr) gl()->releaseProgramSet(stages_[1]);
        }
        RenderingBindingTest::TearDown();
    }
    GlDevice* gl() const { return static_cast<GlDevice*>(device()); }

    // Starts as all nulls; slots after the first two stay null, since the whole array is passed as
    // the pipeline.
    DeviceProgram* stages_[kGlStageCount] = {};
};

TEST_F(ScriptImmediateGlTest, AScriptsTriangleAndQuadDrawInTheirColours) {
    GlDevice& device = *gl();
    const int32_t viewport[4] = {0, 0, kSize, kSize};
    device.setViewport(viewport);
    const float clear[4] = {0.05f, 0.05f, 0.1f, 1.0f};
    device.clear(kClearAll, clear, kClearDepthFar, 0);
    // The script brings no material, so stages and states must be bound before it draws.
    device.setProgramPipeline(stages_);
    RasterDescriptor raster;
    raster.cullMode = 0;
    device.setRasterState(device.createRasterState(&raster));
    DepthDescriptor depth;
    // Depth was cleared to the far value, so "less" lets through anything nearer.
    depth.compareFunction = 2;  // less
    device.setDepthState(device.createDepthState(&depth));
    call("Immediate", "TriangleAndQuad", {});
    const golden::Image image = readSquare(device, kSize);
    ASSERT_EQ(image.rgba.size(), size_t(kSize) * kSize * 4);
    // The quad's middle lies between its two colours; the triangle's base is left of the middle.
    const size_t quadMiddle = (size_t(kSize / 2) * kSize + size_t(kSize * 3 / 4)) * 4;
    // Row 32, column 48 gives byte (32 x 64 + 48) x 4 = 8384, that pixel's red. The backdrop's red
    // is only about 13, so passing 150 shows the quad was drawn.
    EXPECT_GT(image.rgba[quadMiddle], 150);
    golden::expectMatchesGolden(image, "gl-script-immediate-triangle-quad");
}

}  // namespace
}  // namespace engine::test
