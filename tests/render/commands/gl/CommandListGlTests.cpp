// A command list replayed on the OpenGL device: it takes a temporary, binds
// it, clears it and blits into it, then clears the camera's target and blits
// the temporary there; the result is checked against a golden image, and the
// targets bound before the list are bound again after it.
//
// The lighting library's blits are not built yet; a stand-in installed in
// their slot draws the source over the middle half of the destination, so
// that each clear stays visible as a border around what was blitted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/TextureBlits.h"
#include "render/commands/CommandListCamera.h"
#include "render/commands/RenderCommandList.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;

constexpr const char* kGradient =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = vec4(uv, float(uv.y > uv.x), 1.0); }\n";

// Two triangles over the middle half of the target, texture coordinates 0..1.
constexpr const char* kMiddleSquareVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec2 uv;\n"
    "void main() {\n"
    "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
    "    if (gl_VertexID >= 3) corner = vec2(1.0) - vec2(float((gl_VertexID - 3) & 1), float(((gl_VertexID - 3) >> 1) & 1));\n"
    "    uv = corner;\n"
    "    gl_Position = vec4(corner - 0.5, 0.0, 1.0);\n"
    "}\n";

class NoCameraTargets final : public CommandListCameraSource {
public:
    bool captureBuiltinTargets(TextureBase* out[16]) override {
        for (int32_t i = 0; i < 16; ++i) out[i] = nullptr;
        return true;
    }
};

class GlCommandListTest : public ::testing::Test, public TextureBlits {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        setMainGraphicsDevice(device_);
        test::startRenderTextureServices();
        createRenderTargetPool();
        pool_ = getTemporaryRenderTargetPool();
        installTextureBlits(this);
        installCommandListCameraSource(&camera_);
        fullScreen_ = program(15, test::kFullScreenVertex);
        middle_ = program(15, kMiddleSquareVertex);
        sample_ = program(16, test::kSample2D);
        test::setFlatDrawState(*device_);
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        installTextureBlits(nullptr);
        installCommandListCameraSource(nullptr);
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        pool_->destroyAll();
        destroyRenderTargetPool();
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        for (DeviceProgram* p : programs_) device_->releaseProgramSet(p);
        test::stopRenderTextureServices();
        clearMainGraphicsDevice();
        test::stopGlTestDevice(device_);
    }

    void blitToRenderTarget(ShaderPassContext&, TextureBase* source, TextureBase* destination) override {
        setActiveRenderTarget(asRenderTargetTexture(destination), 0, -1, 0, 0);
        if (destination == nullptr) {
            // The back buffer's viewport follows a display, which these tests have not.
            const int32_t viewport[4] = {0, 0, kSize, kSize};
            device_->setViewport(viewport);
        }
        const TextureId texture = source != nullptr ? source->getSamplingGpuId() : 0;
        device_->setTextureSampler(texture, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
        DeviceProgram* stages[kGlStageCount] = {middle_, sample_};
        device_->setProgramPipeline(stages);
        const TextureBinding binding = {0, 0, texture};
        device_->setTextureBindings(1, 1, &binding);
        device_->drawProcedural(0, 6, 1);
    }
    void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                          MaterialSharedData*, int32_t, ShaderAsset*, int32_t, int32_t) override {
        blitToRenderTarget(context, source, destination);
    }

    DeviceProgram* program(int32_t type, const std::string& source) {
        DeviceProgram* made = createDeviceProgramForType(type, source.c_str(), nullptr);
        EXPECT_TRUE(made != nullptr && made->isValid());
        programs_.push_back(made);
        return made;
    }

    GlDevice* device_ = nullptr;
    TemporaryRenderTargetPool* pool_ = nullptr;
    NoCameraTargets camera_;
    DeviceProgram* fullScreen_ = nullptr;
    DeviceProgram* middle_ = nullptr;
    DeviceProgram* sample_ = nullptr;
    std::vector<DeviceProgram*> programs_;
};

TEST_F(GlCommandListTest, AListThatTargetsClearsAndBlits) {
    // The source: a gradient drawn into a render texture of its own.
    RenderTargetTexture* gradient = pool_->getTemporary(kSize, kSize, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(gradient, nullptr);
    ASSERT_TRUE(setActiveRenderTarget(gradient, 0, -1, 0, 0));
    test::drawTriangle(*device_, fullScreen_, program(16, kGradient), 0);
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));

    RenderCommandList* list = RenderCommandList::create(kMemScriptCommandLists);
    const PropertyNameId scratch = propertyIdOf("_Scratch");
    const RenderTargetIdentifier scratchTarget{kTargetObject, scratch, 0};
    const RenderTargetIdentifier gradientTarget{kTargetObject, kNoPropertyId, gradient->getInstanceId()};
    const RenderTargetIdentifier cameraTarget{kTargetCameraTarget, kNoPropertyId, 0};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    list->getTemporaryRenderTexture(scratch, kSize, kSize, kRenderFormatDefault, 0, 0, 0, 1);
    list->setRenderTarget(scratchTarget, 0, -1, 0);
    list->clearRenderTarget(kClearColor, blue, kClearDepthFar, 0);
    list->blit(gradientTarget, scratchTarget, nullptr, 0);
    list->setRenderTarget(cameraTarget, 0, -1, 0);
    list->clearRenderTarget(kClearColor, red, kClearDepthFar, 0);
    list->blit(scratchTarget, cameraTarget, nullptr, 0);

    // Bound before the list: the gradient texture, which the list must bind again.
    ASSERT_TRUE(setActiveRenderTarget(gradient, 0, -1, 0, 0));
    ShaderPassContext& context = *getShaderPassContext();
    RenderItemQueue queue(kMemRenderRecords);
    list->prepare(context, queue);
    list->execute(context, queue);
    EXPECT_EQ(getActiveRenderTargetTexture(0), gradient);
    list->releaseTemporaries();
    list->releaseReference();

    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-command-list-targets-clears-blits");
}

}  // namespace
}  // namespace engine
