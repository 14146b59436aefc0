// Render targets chosen the way scripts choose them, on the OpenGL device:
// two render textures as colour targets and the first one's depth, one draw
// of two overlapping triangles writing a colour into each target (the far
// triangle, drawn second, hidden where the near one lies), then both targets
// shown side by side on the back buffer against a golden image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/script/FakeScriptServices.h"
#include "gfx/meshes/script/RenderTargetScriptSelection.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// The side-by-side shader repeats this size as the literals 64 and 32.0, so a change here needs
// the same change there.
constexpr int32_t kSize = 64;

// A near triangle, then a far one across it.
constexpr const char* kTwoTriangles =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) flat out int which;\n"
    "const vec3 corners[6] = vec3[](vec3(-0.8, -0.8, -0.5), vec3(0.5, -0.8, -0.5), vec3(-0.8, 0.6, -0.5),\n"
    "                               vec3(-0.5, -0.4, 0.5), vec3(0.9, -0.2, 0.5), vec3(0.1, 0.9, 0.5));\n"
    "void main() {\n"
    "    which = gl_VertexID / 3;\n"
    "    gl_Position = vec4(corners[gl_VertexID], 1.0);\n"
    "}\n";

// One colour per triangle into the first target, its complement into the second.
constexpr const char* kTwoOutputs =
    "#version 450\n"
    "layout(location = 0) flat in int which;\n"
    "layout(location = 0) out vec4 first;\n"
    "layout(location = 1) out vec4 second;\n"
    "void main() {\n"
    "    first = which == 0 ? vec4(1.0, 0.25, 0.0, 1.0) : vec4(0.0, 0.75, 0.25, 1.0);\n"
    "    second = vec4(1.0 - first.rgb, 1.0);\n"
    "}\n";

// The first target squeezed into the left half, the second into the right.
constexpr const char* kSideBySide =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2D first;\n"
    "layout(binding = 1) uniform sampler2D second;\n"
    "void main() {\n"
    "    ivec2 texel = ivec2((int(gl_FragCoord.x) * 2) % 64, int(gl_FragCoord.y));\n"
    "    result = gl_FragCoord.x < 32.0 ? texelFetch(first, texel, 0) : texelFetch(second, texel, 0);\n"
    "}\n";

// Holds the device, the render texture services and the fake script services for the test.
// Programs are collected as they are made and released together at the end.
class GlScriptRenderTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        // The device becomes the main one before the render texture services start, and TearDown
        // takes the two down in the opposite order.
        setMainGraphicsDevice(device_);
        test::startRenderTextureServices();
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        // Goes back to the back buffer first, so the render textures are no longer the active
        // targets when the services stop.
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        for (DeviceProgram* p : programs_) device_->releaseProgramSet(p);
        test::stopRenderTextureServices();
        // The test never frees its render textures. This count, taken after the services stop and
        // while the device still lives, shows that their surfaces went with the services.
        EXPECT_EQ(device_->liveCounts().surfaces, 0);
        clearMainGraphicsDevice();
        test::stopGlTestDevice(device_);
    }

    // Compiles one stage and records it for release in TearDown, so the caller must not release
    // it.
    DeviceProgram* program(int32_t type, const char* source) {
        DeviceProgram* made = createDeviceProgramForType(type, source, nullptr);
        EXPECT_TRUE(made != nullptr && made->isValid());
        programs_.push_back(made);
        return made;
    }

    // Size comes before setup and creation, since the surfaces are made from it. The returned
    // texture is not the caller's to destroy; stopping the services ends it.
    RenderTargetTexture* makeTarget() {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setWidth(kSize);
        texture->setHeight(kSize);
        texture->finishSetup(kSetupEntityByCode);
        texture->create(nullptr, nullptr);
        EXPECT_TRUE(texture->hasSurfaces());
        return texture;
    }

    GlDevice* device_ = nullptr;
    std::vector<DeviceProgram*> programs_;
    // Installed by its constructor before SetUp runs and removed after TearDown, so a raise at any
    // point of the test is recorded.
    test::FakeScriptServices scripts_;
};

TEST_F(GlScriptRenderTargetsTest, OneDrawReachesBothScriptSelectedTargetsThroughOneDepth) {
    RenderTargetTexture* a = makeTarget();
    RenderTargetTexture* b = makeTarget();
    const RenderBufferRef colors[2] = {{a->getInstanceId(), a->colorSurface()}, {b->getInstanceId(), b->colorSurface()}};
    // The first texture's depth surface serves both colour targets; the second texture's own depth
    // takes no part in the draw.
    const RenderBufferRef depth = {a->getInstanceId(), a->depthSurface()};
    const uint8_t none[2] = {0, 0};
    setRenderTargetsFromScript(2, colors, &depth, 0, -1, 0, none, none, 0, 0);
    // The fake records a raise and returns, so a refused selection would otherwise pass unnoticed
    // until the image differs.
    ASSERT_TRUE(scripts_.raises.empty());
    EXPECT_EQ(getActiveRenderTargetTexture(0), a);
    EXPECT_EQ(getActiveRenderTargetTexture(1), b);
    int32_t viewport[4];
    device_->getViewport(viewport);
    // The test has set no viewport yet; choosing the targets is expected to leave one as wide as
    // they are.
    EXPECT_EQ(viewport[2], kSize);

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    RasterDescriptor raster;
    raster.cullMode = 0;
    device_->setRasterState(device_->createRasterState(&raster));
    DepthDescriptor less;
    // The near triangle lies at z = -0.5 and the far one at 0.5. With a less-than test the far
    // one, drawn second, fails where the near one has written depth, and so is missing from both
    // targets there.
    less.compareFunction = 2;
    device_->setDepthState(device_->createDepthState(&less));
    DeviceProgram* drawStages[kGlStageCount] = {program(15, kTwoTriangles), program(16, kTwoOutputs)};
    device_->setProgramPipeline(drawStages);
    // Six vertices without a vertex buffer: the shader looks corners up by vertex number, and 0 to
    // 2 give triangle 0, 3 to 5 triangle 1.
    device_->drawProcedural(0, 6, 1);

    // The targets must be unbound before they are sampled, because reading a texture that is also
    // being drawn into is undefined in OpenGL.
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    const int32_t full[4] = {0, 0, kSize, kSize};
    device_->setViewport(full);
    DepthDescriptor always;
    // The final pass has to cover each pixel whatever depth the back buffer holds, so its test
    // always passes and it writes no depth.
    always.compareFunction = 0;
    always.writeEnabled = 0;
    device_->setDepthState(device_->createDepthState(&always));
    for (RenderTargetTexture* t : {a, b}) {
        device_->setTextureSampler(t->getSamplingGpuId(), kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    }
    DeviceProgram* showStages[kGlStageCount] = {program(15, test::kFullScreenVertex), program(16, kSideBySide)};
    device_->setProgramPipeline(showStages);
    // Units 0 and 1 match the bindings of the two samplers in the shader, so the first target
    // lands on the left.
    const TextureBinding bindings[2] = {{0, 0, a->getSamplingGpuId()}, {1, 1, b->getSamplingGpuId()}};
    device_->setTextureBindings(1, 2, bindings);
    // Each half shows every second column of its target: pixel 10 reads column 20 of the first,
    // and pixel 42 reads 84 % 64 = 20 of the second.
    device_->drawProcedural(0, 3, 1);
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-script-two-targets-one-depth");
}

}  // namespace
}  // namespace engine
