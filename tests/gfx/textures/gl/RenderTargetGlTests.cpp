// Render-target textures of the texture library on the OpenGL device: a
// pooled target drawn into and sampled, a grab pass inverting what lies
// behind it, a four-sample target resolved when it is left, mip levels only
// for a target with a chain, and the sky's
// ambient probe read back from the GPU beside the harmonics worked out by hand.

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/GrabPasses.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gfx/textures/targets/SkyAmbientProbe.h"
#include "gfx/textures/targets/SkyDrawing.h"
#include "math/Matrix4x4.h"
#include "objects/model/ObjectRegistry.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Drives the texture library's render targets through an OpenGL device and judges them by the
// pixels read back. The usual path is to make a target active, clear or draw into it and leave it
// for the back buffer; leaving is the step that resolves samples and fills mip levels. The result
// is then sampled into a 64 x 64 square or read straight from OpenGL. The last test installs its
// own sky, so that the ambient probe has a known answer.
constexpr int32_t kSize = 64;

using test::kFullScreenVertex;
using test::kSample2D;

// Red and green rising along x and y, blue in the top-left half.
constexpr const char* kGradient =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = vec4(uv, float(uv.y > uv.x), 1.0); }\n";

// Stands in for a camera: the pixel rectangle is the whole 64 x 64 square whatever the flag says,
// and the destruction notices need no work because nothing is kept here.
struct ScreenCamera final : CameraQueries {
    bool currentCameraPixelRect(bool, int32_t out[4]) override {
        const int32_t rect[4] = {0, 0, kSize, kSize};
        std::copy(rect, rect + 4, out);
        return true;
    }
    void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override {}
    void onRenderTextureDestroyed(TextureBase*) override {}
};

class GlRenderTargetTest : public ::testing::Test {
protected:
    // The pool is created before it is fetched. A skip leaves device_ and pool_ null, and TearDown
    // then returns at once, as it would otherwise call through both.
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        setMainGraphicsDevice(device_);
        test::startRenderTextureServices();
        createRenderTargetPool();
        pool_ = getTemporaryRenderTargetPool();
        installCameraQueries(&camera_);
        vertex_ = program(15, kFullScreenVertex);
        fullViewport();
        test::setFlatDrawState(*device_);
    }

    // The grab textures go back while the pool still exists, and the back buffer is made active
    // before destroyAll so that no pooled target is still bound. The pipeline is emptied before
    // its programs are released, and the surfaces are counted last, after the services have
    // stopped.
    void TearDown() override {
        if (device_ == nullptr) return;
        releaseGrabTextures();
        installCameraQueries(nullptr);
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        pool_->destroyAll();
        forgetGrabTextures();
        destroyRenderTargetPool();
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        for (DeviceProgram* p : programs_) device_->releaseProgramSet(p);
        test::stopRenderTextureServices();
        const GlLiveCounts counts = device_->liveCounts();
        EXPECT_EQ(counts.surfaces, 0);
        clearMainGraphicsDevice();
        test::stopGlTestDevice(device_);
    }

    // Compiles a program and records it in programs_, which TearDown releases, so callers do not
    // release one themselves. Type 15 is used for vertex and 16 for fragment sources.
    DeviceProgram* program(int32_t type, const std::string& source) {
        DeviceProgram* made = createDeviceProgramForType(type, source.c_str(), nullptr);
        EXPECT_TRUE(made != nullptr && made->isValid());
        programs_.push_back(made);
        return made;
    }

    void fullViewport() {
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
    }

    // Compiles the fragment source anew on each call. Callers whose shader samples nothing pass 0
    // as the texture.
    void draw(DeviceProgram* vertex, const std::string& fragment, TextureId texture) {
        test::drawTriangle(*device_, vertex, program(16, fragment), texture);
    }

    golden::Image readBack() { return test::readSquare(*device_, kSize); }

    GlDevice* device_ = nullptr;
    TemporaryRenderTargetPool* pool_ = nullptr;
    ScreenCamera camera_;
    DeviceProgram* vertex_ = nullptr;
    std::vector<DeviceProgram*> programs_;
};

TEST_F(GlRenderTargetTest, PooledTargetDrawnIntoThenSampled) {
    RenderTargetTexture* target = pool_->getTemporary(32, 32, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->hasSurfaces());
    ASSERT_TRUE(setActiveRenderTarget(target, 0, -1, 0, 0));
    int32_t viewport[4];
    device_->getViewport(viewport);
    EXPECT_EQ(viewport[2], 32);  // the target's own size
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device_->clear(kClearColor, blue, kClearDepthFar, 0);
    // Where uv.x + uv.y reaches 1 the factor is 0 and takes alpha to zero too: (0.25, 0.25) gives
    // (0.25, 0.25, 0, 1), while (0.75, 0.75) gives all zeros.
    draw(vertex_,
         "#version 450\n"
         "layout(location = 0) in vec2 uv;\n"
         "layout(location = 0) out vec4 result;\n"
         "void main() { result = vec4(uv, 0.0, 1.0) * float(uv.x + uv.y < 1.0); }\n",
         0);
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    fullViewport();
    device_->setTextureSampler(target->getSamplingGpuId(), kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    draw(vertex_, kSample2D, target->getSamplingGpuId());
    // The same pixels as drawing into a device surface by hand.
    golden::expectMatchesGolden(readBack(), "gl-surface-sampled");

    // After a release, a request with the same description has to return that very object, not a
    // new one.
    pool_->release(target);
    EXPECT_EQ(pool_->getTemporary(32, 32, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1), target);
    pool_->release(target);
}

// Automatic mip generation keeps a chain up to date and makes none: a target
// without a chain holds one level, and one with it gets its levels when it is
// left, only while generation is automatic.
TEST_F(GlRenderTargetTest, OnlyATargetWithAChainHoldsLevelsAndOnlyAutomaticOnesAreKeptUpToDate) {
    struct Case {
        const char* name;
        bool chain;
        bool automatic;
        int32_t levels;
        bool smallestLevelCleared;
    };
    // A side of 32 gives six levels: 32, 16, 8, 4, 2, 1. Without a chain the smallest level is
    // level 0 itself, so the clear reaches it directly and the first row expects red.
    const Case cases[] = {
        {"no chain, automatic", false, true, 1, true},
        {"chain, automatic", true, true, 6, true},
        {"chain, by hand", true, false, 6, false},
    };
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* target = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        ASSERT_NE(target, nullptr);
        // All properties are set before ensureCreated, because the texture has immutable storage
        // and its number of levels cannot change afterwards.
        target->resetToDefaults();
        target->setWidth(32);
        target->setHeight(32);
        target->setDepthMode(kDepthNone);
        target->setMipChainEnabled(c.chain);
        target->setAutoMipGeneration(c.automatic);
        target->finishSetup(kSetupEntityByCode);
        ASSERT_TRUE(target->ensureCreated());
        const GLuint name = device_->glTextureName(target->getSamplingGpuId());
        ASSERT_NE(name, 0u);
        // Level 5 (1 x 1) starts out black wherever the chain is not generated.
        if (c.levels > 1) {
            // Black is the marker: the clear below touches level 0 only, so red in level 5 can
            // come only from mip generation.
            const uint8_t black[4] = {0, 0, 0, 255};
            glClearTexImage(name, c.levels - 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
        }
        ASSERT_TRUE(setActiveRenderTarget(target, 0, -1, 0, 0));
        device_->clear(kClearColor, red, kClearDepthFar, 0);
        ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));

        GLint levels = 0;
        glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        EXPECT_EQ(levels, c.levels);
        const int32_t side = std::max(1, 32 >> (levels - 1));
        std::vector<uint8_t> smallest(size_t(side) * size_t(side) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(name, levels - 1, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(smallest.size()), smallest.data());
        const uint8_t* texel = smallest.data();
        EXPECT_EQ(texel[0] == 255 && texel[1] == 0, c.smallestLevelCleared)
            << "smallest level " << int(texel[0]) << " " << int(texel[1]) << " " << int(texel[2]);
        target->release();
        destroyObjectIgnoringFiles(target);
    }
}

TEST_F(GlRenderTargetTest, GrabPassInvertsWhatLiesBehindIt) {
    draw(vertex_, kGradient, 0);
    const golden::Image before = readBack();
    ShaderPassContext context;
    // No name is given, so the grab is filed under the default grab texture name, which is looked
    // up next.
    grabNow(kNoPropertyId, context);
    const int32_t position = context.properties.findEntry(kPropertyTexture, defaultGrabTextureNameId());
    ASSERT_GE(position, 0);
    const TextureId grabbed =
        context.properties.textureEntryAtOffset(int32_t(context.properties.valueOffsetAt(position)))->textureId;
    ASSERT_NE(grabbed, 0);
    // A square over the middle that shows the inverse of what was there.
    DeviceProgram* square = program(15,
        "#version 450\n"
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "layout(location = 0) out vec2 uv;\n"
        "void main() {\n"
        "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
        "    if (gl_VertexID >= 3) corner = vec2(1.0) - vec2(float((gl_VertexID - 3) & 1), float(((gl_VertexID - 3) >> 1) & 1));\n"
        "    uv = corner;\n"
        "    gl_Position = vec4(corner - 0.5, 0.0, 1.0);\n"
        "}\n");
    // texelFetch at the fragment's own pixel reads the grab unfiltered, so each pixel is inverted
    // against exactly what lay under it. This needs a grab of the same size and orientation as the
    // back buffer.
    DeviceProgram* stages[kGlStageCount] = {square, program(16,
        "#version 450\n"
        "layout(location = 0) out vec4 result;\n"
        "layout(binding = 0) uniform sampler2D behind;\n"
        "void main() { result = vec4(1.0 - texelFetch(behind, ivec2(gl_FragCoord.xy), 0).rgb, 1.0); }\n")};
    device_->setProgramPipeline(stages);
    const TextureBinding binding = {0, 0, grabbed};
    device_->setTextureBindings(1, 1, &binding);
    device_->drawProcedural(0, 6, 1);
    const golden::Image after = readBack();
    // Each index is row times 64 plus column, and all three pixels lie within the square's 16 to
    // 47.
    for (const int32_t pixel : {32 * kSize + 32, 20 * kSize + 40, 40 * kSize + 20}) {
        for (int32_t c = 0; c < 3; ++c) {
            // The inverse is exact in 8 bits: a stored v reads as v / 255, and 1 - v / 255 is
            // written as 255 - v.
            EXPECT_EQ(after.rgba[size_t(pixel) * 4 + size_t(c)], 255 - before.rgba[size_t(pixel) * 4 + size_t(c)])
                << "pixel " << pixel << " channel " << c;
        }
    }
    EXPECT_EQ(after.rgba[4], before.rgba[4]);  // outside the square: untouched
    golden::expectMatchesGolden(after, "gl-grab-inverted");
}

TEST_F(GlRenderTargetTest, FourSampleTargetResolvesWhenItIsLeft) {
    // This device samples multisampled textures itself; without that, the
    // texture is sampled through a resolve surface, filled when it is left.
    getGpuCaps()->msaaTexturesSampleable = false;
    RenderTargetTexture* target = pool_->getTemporary(kSize, kSize, kDepthNone, kRenderFormatDefault, 0, 0, 0, 4);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->antiAliasing(), 4);
    ASSERT_NE(target->resolveSurface(), nullptr);
    ASSERT_TRUE(setActiveRenderTarget(target, 0, -1, 0, 0));
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->clear(kClearColor, black, kClearDepthFar, 0);
    // The slanted triangle of the device's own resolve golden.
    DeviceProgram* slanted = program(15,
        "#version 450\n"
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "layout(location = 0) out vec2 uv;\n"
        "const vec2 corners[3] = vec2[](vec2(-0.9, -0.9), vec2(0.9, -0.6), vec2(-0.2, 0.9));\n"
        "void main() { uv = vec2(0.0); gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }\n");
    // White on black: the slanted edges cover some pixels only in part, and those turn grey when
    // their four samples are averaged.
    draw(slanted,
         "#version 450\n"
         "layout(location = 0) out vec4 result;\n"
         "void main() { result = vec4(1.0); }\n",
         0);
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    fullViewport();
    // This id now names a single-sample texture, so a plain sampler2D can read it.
    const TextureId resolved = target->getSamplingGpuId();
    device_->setTextureSampler(resolved, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    draw(vertex_,
         "#version 450\n"
         "layout(location = 0) out vec4 result;\n"
         "layout(binding = 0) uniform sampler2D image;\n"
         "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n",
         resolved);
    // The same pixels as resolving the device's surfaces by hand.
    golden::expectMatchesGolden(readBack(), "gl-resolve-4x");
    pool_->release(target);
}

// Multisampled textures have no sampler state in OpenGL, and setting any on one is an error.
// applySamplerSettings must therefore leave such a target alone, and the error check runs before
// the reports are counted.
TEST_F(GlRenderTargetTest, SampleableMultisampledTargetTakesNoSamplerState) {
    ASSERT_TRUE(getGpuCaps()->msaaTexturesSampleable);
    test::ReportCapture reports;
    RenderTargetTexture* target = pool_->getTemporary(16, 16, kDepthNone, kRenderFormatDefault, 0, 0, 0, 4);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->resolveSurface(), nullptr);  // sampled as it is
    target->applySamplerSettings();
    device_->checkGlErrors("creating a multisampled pooled target");
    EXPECT_EQ(reports.count(), 0u);
    pool_->release(target);
}

// Colour `a` where the direction leans towards n, `b` elsewhere, drawn over
// the whole target through the inverse of the device's view-projection.
constexpr float kSkyA[3] = {1.0f, 0.8f, 0.1f};
// The difference a - b is 1.0, 0.6 and -0.5 for red, green and blue, so the band 1 terms differ in
// size and sign between channels.
constexpr float kSkyB[3] = {0.0f, 0.2f, 0.6f};

// A sky whose colour depends only on the direction. drawSkySphere reads the device's current
// view-projection and bakes the inverse into a new shader, which drawFragment compiles and draws.
// The test sets drawFragment before the sky is drawn, as calling an empty std::function throws.
struct TwoColourSky final : SkyDrawing {
    int32_t skyPassCount(const Material*) override { return 1; }
    void drawSkyFace(Material*, int32_t) override {}
    void drawSkySphere(Material*) override {
        Matrix4x4 inverse;
        // A matrix without an inverse draws nothing and is not counted, so the test would see
        // fewer than six draws.
        if (!Matrix4x4::invert(*getCurrentGraphicsDevice()->getViewProjectionMatrix(), inverse)) return;
        std::string matrix;
        // Nine significant digits carry a float through text unchanged. mat4 fills its columns one
        // after another, so inverse.m has to be stored column by column too.
        for (int32_t i = 0; i < 16; ++i) {
            char value[32];
            std::snprintf(value, sizeof(value), "%s%.9g", i == 0 ? "" : ", ", double(inverse.m[i]));
            matrix += value;
        }
        char colours[160];
        std::snprintf(colours, sizeof(colours), "vec4(%g, %g, %g, 1.0) : vec4(%g, %g, %g, 1.0)", double(kSkyA[0]),
                      double(kSkyA[1]), double(kSkyA[2]), double(kSkyB[0]), double(kSkyB[1]), double(kSkyB[2]));
        // With uv mapped to -1 to 1 and z = 1, each pixel becomes a point on the far plane, and
        // dividing by w gives its world position. The direction is taken from the origin, so the
        // view must sit there. Only the sign of the dot product picks the colour.
        drawFragment("#version 450\n"
                     "layout(location = 0) in vec2 uv;\n"
                     "layout(location = 0) out vec4 result;\n"
                     "const mat4 clipToWorld = mat4(" + matrix + ");\n"
                     "void main() {\n"
                     "    vec4 far = clipToWorld * vec4(uv * 2.0 - 1.0, 1.0, 1.0);\n"
                     "    vec3 direction = normalize(far.xyz / far.w);\n"
                     "    bool towards = dot(direction, normalize(vec3(1.0, 2.0, 3.0))) > 0.0;\n"
                     "    result = towards ? " + std::string(colours) + ";\n"
                     "}\n");
        ++drawn;
    }
    bool mapPointThroughSunLight(const Vector3&, Vector3*) override { return false; }

    std::function<void(const std::string&)> drawFragment;
    int32_t drawn = 0;
};

TEST_F(GlRenderTargetTest, TwoColourSkyProbeMatchesTheHemisphereIntegrals) {
    TwoColourSky sky;
    sky.drawFragment = [this](const std::string& fragment) { draw(vertex_, fragment, 0); };
    installSkyDrawing(&sky);
    SphericalHarmonicsL2 sh;
    bool usedFloat = false;
    const bool rendered = renderAmbientProbe(reinterpret_cast<Material*>(&sky), 32, &sh, &usedFloat);
    // Uninstalled before the first assertion: sky is a local object, and a failed ASSERT_TRUE
    // returns from the test at once.
    installSkyDrawing(nullptr);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(sky.drawn, 6);
    EXPECT_EQ(usedFloat, getGpuCaps()->renderTextureFormatSupported[2]);
    EXPECT_EQ(pool_->inUseCount(), 0);
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr);  // the back buffer again

    // The mean in band 0, pi (a - b) times the basis of n in band 1, nothing in band 2.
    const Vector3 n = normalize(Vector3(1.0f, 2.0f, 3.0f));
    SHBasis basis;
    evaluateSHBasis(Vector4(n.x, n.y, n.z, 0.0f), basis);
    const float pi = 3.14159265f;
    const float tolerance = usedFloat ? 2e-2f : 3e-2f;
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Coefficients lie channel after channel, nine each, so blue starts at 18. Each colour
        // fills half the sphere, which makes the mean (a + b) / 2: 0.5 for red and green, 0.35 for
        // blue.
        EXPECT_NEAR(sh[9 * c], 4.0f * pi * kSHBasis0 * (kSkyA[c] + kSkyB[c]) / 2.0f, tolerance);
        for (int32_t k = 1; k < 4; ++k) {
            // Directions integrated over the hemisphere around n give pi n, and over the opposite
            // one -pi n, which leaves pi (a - b) along n.
            EXPECT_NEAR(sh[9 * c + k], pi * (kSkyA[c] - kSkyB[c]) * basis.values[k], tolerance) << k;
        }
        // Band 2 is equal for opposite directions, so either hemisphere holds half of its integral
        // over the sphere, which is zero whatever the colours.
        for (int32_t k = 4; k < 9; ++k) EXPECT_NEAR(sh[9 * c + k], 0.0f, tolerance) << k;
    }
}

}  // namespace
}  // namespace engine
