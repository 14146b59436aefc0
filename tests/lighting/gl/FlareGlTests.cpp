// Lens flares drawn on the OpenGL device with a fixture flare shader (GLSL:
// the quads' view-space corners through the projection, the flare texture
// times the vertex colour): three flares over a clear, of two textures in
// the order A, B, A (three draws), the B flare with a rotated element and an
// element mirrored through the view axis, against a golden image.

#include <gtest/gtest.h>

#include "core/threads/JobScheduler.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareManager.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlWorldTest.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;
// The global manager slot of the built-in shader table.
constexpr int32_t kShaderTableSlot = 6;

constexpr const char kFlareVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec2 texcoord;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 tint;
void main() {
    uv = texcoord;
    tint = colour;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

constexpr const char kFlareFragment[] = R"(#version 450
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(binding = 0) uniform sampler2D engFlareTexture;
layout(location = 0) out vec4 result;
void main() { result = vec4(texture(engFlareTexture, uv).rgb * tint.rgb, 1.0); }
)";

// View space looks along +z: x and y over z, then 0.5 + half of that.
Vector3 viewportOf(const void*, const Vector3& p) {
    return Vector3(0.5f + 0.5f * p.x / p.z, 0.5f + 0.5f * p.y / p.z, p.z);
}

class GlFlareTest : public test::GlWorldTest {
protected:
    void SetUp() override {
        test::GlWorldTest::SetUp();
        if (device_ == nullptr) return;
        createJobScheduler(nullptr, "Flare Gl Test", 2);
        table = static_cast<DefaultShaderTable*>(createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0,
                                                                     kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(kShaderTableSlot, table);
        table->entryForKind(kFlareSprites)->shader.instanceId = flareShader()->getInstanceId();
        manager.addCamera(&camera);
        view.camera = &camera;
        view.nearClip = 0.5f;
        view.farClip = 100.0f;
        view.worldToViewportPoint = &viewportOf;
    }
    void TearDown() override {
        if (device_ != nullptr) {
            setGlobalManager(kShaderTableSlot, nullptr);
            destroyJobScheduler();
        }
        test::GlWorldTest::TearDown();
    }

    static ShaderAsset* flareShader() {
        ShaderAsset* shader = blitgl::loadFixtureShader({"Tests/Flares",
                                                         {{kChannelPosition, 0}, {kChannelColor, 2}, {kChannelUV0, 3}},
                                                         "engFlareTexture",
                                                         true,
                                                         kFlareVertex,
                                                         kFlareFragment});
        EXPECT_TRUE(shader->isSupported());
        return shader;
    }

    // 4 x 4 texels, sampled nearest: A a red and yellow checker; B green with
    // a white corner cell at u, v = 0, so that turns and mirrors show.
    FlatTexture* texture(bool checker) {
        auto* made = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(made->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
        ImageRef level;
        EXPECT_TRUE(made->imageData()->getMipImage(0, 0, &level));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                ColorF colour = checker ? ((x + y) % 2 == 0 ? ColorF{1, 0, 0, 1} : ColorF{1, 1, 0, 1})
                                        : (x == 0 && y == 0 ? ColorF{1, 1, 1, 1} : ColorF{0, 0.6f, 0.2f, 1});
                setImagePixel(level, x, y, false, colour);
            }
        made->setFilterMode(0);
        made->uploadToGpu();
        return made;
    }

    FlareAsset* asset(FlatTexture* image, std::initializer_list<FlareElement> elements) {
        auto* made = static_cast<FlareAsset*>(
            createObjectOfClass(FlareAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        made->resetToDefaults();
        made->elements().clear();
        for (const FlareElement& e : elements) made->elements().push_back(e);
        made->setTexture(image);
        made->setTextureLayout(2);  // one image: the whole texture
        made->setUseFog(false);
        return made;
    }

    static FlareElement element(float size, float axisPosition, bool rotate) {
        FlareElement e;
        e.size = size;
        e.axisPosition = axisPosition;
        e.rotate = rotate;
        e.color = ColorRGBAf(1, 1, 1, 1);
        return e;
    }

    void addFlare(FlareAsset* of, const Vector3& at) {
        const int32_t index = manager.allocateEntry();
        // Fade speed 10: one update fades the flare fully in.
        manager.setEntry(index, of->getInstanceId(), at, false, 1.0f, ColorRGBAf(1, 1, 1, 1), 10.0f, 1, 0);
    }

    DefaultShaderTable* table = nullptr;
    FlareManager manager;
    int camera = 0;
    FlareCameraView view;
};

TEST_F(GlFlareTest, FlaresOfTwoTexturesOneRotatedOneMirroredOverAClear) {
    FlatTexture* a = texture(true);
    FlatTexture* b = texture(false);
    addFlare(asset(a, {element(30, 0, false)}), Vector3(-2.0f, 1.5f, 5.0f));
    addFlare(asset(b, {element(30, 0, true), element(20, 2, false)}), Vector3(2.0f, 1.5f, 5.0f));
    addFlare(asset(a, {element(16, 0, false)}), Vector3(2.5f, -2.5f, 5.0f));

    RenderTargetTexture* target =
        getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const float clear[4] = {0.1f, 0.1f, 0.3f, 1};
    device_->clear(kClearAll, clear, kClearDepthFar, 0);
    // A 90-degree perspective looking along +z.
    Matrix4x4 projection;
    projection.setPerspective(90.0f, 1.0f, 0.5f, 100.0f);
    for (int32_t row = 0; row < 4; ++row) projection.m[8 + row] = -projection.m[8 + row];
    device_->setProjectionMatrix(&projection);
    manager.render(Matrix4x4::identity(), &view, *getShaderPassContext());

    golden::Image image;
    image.width = kSize;
    image.height = kSize;
    image.rgba.assign(size_t(kSize) * kSize * 4, 0);
    DeviceImage pixels;
    pixels.pixels = image.rgba.data();
    pixels.width = kSize;
    pixels.height = kSize;
    pixels.rowBytes = kSize * 4;
    pixels.format = kTexFormatRGBA32;
    ASSERT_TRUE(device_->readPixels(pixels, 0, 0, kSize, kSize, 0, 0));
    golden::expectMatchesGolden(image, "gl-flares-two-textures");
    getTemporaryRenderTargetPool()->release(target);
}

}  // namespace
}  // namespace engine
