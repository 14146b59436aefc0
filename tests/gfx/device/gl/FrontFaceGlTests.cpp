// The front-face winding on OpenGL where a render target turns the projection
// rows over: a triangle facing the camera, its back faces culled, is drawn in
// the back buffer and in a render texture alike; turning the culling over
// hides it in both.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/Matrix4x4.h"
#include "support/GlTestDevice.h"
#include "support/SoftwareGl.h"
#include "support/SquareCameraQueries.h"

namespace engine {
namespace {

// Side of the square target in pixels; 32 by 32 gives 1024 pixels to count.
constexpr int32_t kSize = 32;

// Counter-clockwise seen from the camera at the origin looking along -z.
const std::string kFacingTriangle = std::string("#version 450\n") + kGlBuiltinBlockSource +
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "const vec3 corners[3] = vec3[](vec3(-1.0, -1.0, -2.0), vec3(1.0, -1.0, -2.0), vec3(0.0, 1.0, -2.0));\n"
    "void main() { gl_Position = engine_ViewProjection * vec4(corners[gl_VertexID], 1.0); }\n";

constexpr const char* kRed =
    "#version 450\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Sets up a device with back faces culled, a render target pool and the two programs, and measures
// the triangle by counting red pixels over a blue clear.
class GlFrontFaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // A skip in SetUp leaves out the test body, but TearDown still runs; its own null check
        // handles that case.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        setMainGraphicsDevice(device_);
        test::startRenderTextureServices();
        createRenderTargetPool();
        pool_ = getTemporaryRenderTargetPool();
        // The installed pointer refers to a member of this fixture, so TearDown has to take it out
        // before the fixture is destroyed.
        installCameraQueries(&camera_);
        vertex_ = program(15, kFacingTriangle);
        fragment_ = program(16, kRed);
        test::setFlatDrawState(*device_);
        RasterDescriptor backFacesCulled;
        backFacesCulled.cullMode = 2;
        device_->setRasterState(device_->createRasterState(&backFacesCulled));
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        // Culling inversion is device state that the test's cases change, so it goes back to off
        // here even if an assertion ended the test early.
        device_->setInvertCulling(false);
        installCameraQueries(nullptr);
        // The back buffer is bound before the pool destroys its textures, so that none of them is
        // still the active target.
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        pool_->destroyAll();
        destroyRenderTargetPool();
        // An array of null stages unbinds both programs before they are released below.
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        for (DeviceProgram* p : programs_) device_->releaseProgramSet(p);
        test::stopRenderTextureServices();
        clearMainGraphicsDevice();
        test::stopGlTestDevice(device_);
    }

    DeviceProgram* program(int32_t type, const std::string& source) {
        DeviceProgram* made = createDeviceProgramForType(type, source.c_str(), nullptr);
        EXPECT_TRUE(made != nullptr && made->isValid());
        // Remembered so that TearDown can release it; tests do not release programs themselves.
        programs_.push_back(made);
        return made;
    }

    // The triangle drawn into the bound target cleared to blue; the pixels it covered.
    int32_t drawnPixels() {
        // Viewport, view and projection are set on each call, after the caller has bound its
        // target, so the projection is set while that target's row inversion is in force.
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        const Matrix4x4 view = Matrix4x4::identity();
        device_->setViewMatrix(&view);
        Matrix4x4 projection;
        // At distance 2 a 60 degree view reaches 2 * tan(30) = 1.155 from the axis, so corners at
        // 1 land at 0.866 of the half size. The triangle is then about 27.7 pixels wide and high
        // and covers some 384 pixels.
        projection.setPerspective(60.0f, 1.0f, 0.5f, 10.0f);
        device_->setProjectionMatrix(&projection);
        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        device_->clear(kClearAll, blue, kClearDepthFar, 0);
        DeviceProgram* stages[kGlStageCount] = {vertex_, fragment_};
        device_->setProgramPipeline(stages);
        // No vertex buffer is involved: the three vertices take their corners from the shader's
        // constant array through gl_VertexID.
        device_->drawProcedural(0, 3, 1);
        const golden::Image image = test::readSquare(*device_, kSize);
        int32_t red = 0;
        // Four bytes make a pixel, and each comparison adds 0 or 1. The blue clear fails both
        // tests, so only triangle pixels count.
        for (size_t p = 0; p < image.rgba.size(); p += 4) red += image.rgba[p] > 128 && image.rgba[p + 2] < 128;
        return red;
    }

    GlDevice* device_ = nullptr;
    TemporaryRenderTargetPool* pool_ = nullptr;
    test::SquareCameraQueries camera_{kSize};
    DeviceProgram* vertex_ = nullptr;
    DeviceProgram* fragment_ = nullptr;
    std::vector<DeviceProgram*> programs_;
};

TEST_F(GlFrontFaceTest, BackFaceCullingKeepsTheFacingTriangleInTheBackBufferAndInARenderTexture) {
    RenderTargetTexture* texture = pool_->getTemporary(kSize, kSize, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->hasSurfaces());
    // Without inverted rows the render texture would behave like the back buffer and the winding
    // change would go untested.
    ASSERT_TRUE(texture->needsInvertedProjection()) << "the fixture needs a target drawn upside down";

    // A null target means the back buffer.
    struct Case {
        const char* name;
        RenderTargetTexture* target;
        bool invertCulling;
        bool drawn;
    };
    // The render texture comes first and last: leaving it must give the back
    // buffer its own winding back, and a culling inversion holds across both.
    const Case cases[] = {
        {"render texture", texture, false, true},
        {"back buffer", nullptr, false, true},
        {"render texture, culling inverted", texture, true, false},
        {"back buffer, culling inverted", nullptr, true, false},
        {"render texture again", texture, false, true},
    };
    // Negative until a case has drawn the triangle; later drawn cases are compared with that
    // count.
    int32_t covered = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the target is bound, so binding has to combine its own winding with the
        // inversion instead of overwriting it.
        device_->setInvertCulling(c.invertCulling);
        ASSERT_TRUE(setActiveRenderTarget(c.target, 0, -1, 0, 0));
        EXPECT_EQ(device_->invertProjection(), c.target != nullptr);
        const int32_t pixels = drawnPixels();
        if (!c.drawn) {
            EXPECT_EQ(pixels, 0) << "the triangle's back face is culled";
            // Leaves the reference count alone, so the last case is still compared with a drawn
            // triangle and not with 0.
            continue;
        }
        // The limit is 1024 / 8 = 128 pixels, well under the roughly 384 expected, so
        // rasterisation differences at the edges do not matter.
        EXPECT_GT(pixels, kSize * kSize / 8) << "the triangle's front face is drawn";
        if (covered >= 0) {
            EXPECT_EQ(pixels, covered) << "the same triangle, mirrored or not";
        }
        covered = pixels;
    }
    // The texture must stop being the active target before it goes back to the pool.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    pool_->release(texture);
}

}  // namespace
}  // namespace engine
