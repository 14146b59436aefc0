// The sky's ambient probe: the projection of cube faces onto the harmonics
// against values worked out by hand, and the rendering around it on the
// recording device, where a fake sky "draws" by clearing to its colour.

#include "gfx/textures/targets/SkyAmbientProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gfx/textures/targets/SkyDrawing.h"

namespace engine::test {
namespace {

constexpr float kPi = 3.14159265358979f;
// The constant term of a uniform unit sky: 4 pi times the constant basis value.
constexpr float kUniformTerm = 4.0f * kPi * kSHBasis0;

// Fills six float faces from a function of the direction and projects them.
template <typename Sky>
SphericalHarmonicsL2 projectSky(int32_t size, Sky sky, bool asBytes = false) {
    // The projection adds to what the result already holds, so one object collects all six faces
    // and has to start at zero.
    SphericalHarmonicsL2 result;
    ImageBuffer image(size, size, asBytes ? kTexFormatARGB32 : kTexFormatARGBFloat);
    for (int32_t face = 0; face < 6; ++face) {
        const SkyProbeFace& axes = skyProbeFace(face);
        // An axis triple stores the direction pointing back from the face, so its negation is the
        // direction through the face's centre.
        const Vector3 centre = axes.back * -1.0f;
        for (int32_t j = 0; j < size; ++j) {
            for (int32_t i = 0; i < size; ++i) {
                // Maps texel centres to the range -1 to 1. With size 16, column 0 gives 1/16 - 1 =
                // -0.9375 and column 15 gives 31/16 - 1 = 0.9375, so no sample lies on a cube
                // edge.
                const float u = (2.0f * float(i) + 1.0f) / float(size) - 1.0f;
                const float v = (2.0f * float(j) + 1.0f) / float(size) - 1.0f;
                const Vector3 colour = sky(normalize(centre + axes.right * u + axes.up * v));
                if (asBytes) {
                    // ARGB order puts alpha in byte 0 and red, green and blue after it. Adding 0.5
                    // before the cast rounds to nearest: 0.5 becomes 128 and 0.25 becomes 64.
                    uint8_t* texel = image.row(j) + 4 * i;
                    texel[0] = 255;
                    texel[1] = uint8_t(colour.x * 255.0f + 0.5f);
                    texel[2] = uint8_t(colour.y * 255.0f + 0.5f);
                    texel[3] = uint8_t(colour.z * 255.0f + 0.5f);
                } else {
                    float* texel = reinterpret_cast<float*>(image.row(j)) + 4 * i;
                    texel[0] = 1.0f;
                    texel[1] = colour.x;
                    texel[2] = colour.y;
                    texel[3] = colour.z;
                }
            }
        }
        if (asBytes) {
            // The scale of 1/255 brings bytes back to the 0 to 1 range, so both paths should give
            // the same coefficients up to rounding.
            projectFaceToShBytes(image, axes.right, axes.up, centre, 1.0f / 255.0f, false, &result);
        } else {
            projectFaceToShFloat(image, axes.right, axes.up, centre, 1.0f, false, &result);
        }
    }
    return result;
}

// Checks that right x up gives back on each face and that the faces come in the order +X, -X, +Y,
// -Y, +Z, -Z. The components are whole numbers, so exact comparison works, and a -0 still equals
// 0.
TEST(SkyProjection, FacesFormARightHandedCubeInFaceOrder) {
    const Vector3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32_t face = 0; face < 6; ++face) {
        const SkyProbeFace& axes = skyProbeFace(face);
        const Vector3 back = cross(axes.right, axes.up);
        EXPECT_EQ(back.x, axes.back.x) << face;
        EXPECT_EQ(back.y, axes.back.y) << face;
        EXPECT_EQ(back.z, axes.back.z) << face;
        EXPECT_EQ(axes.back.x, -directions[face].x) << face;
        EXPECT_EQ(axes.back.y, -directions[face].y) << face;
        EXPECT_EQ(axes.back.z, -directions[face].z) << face;
    }
}

// A constant colour has no directional part, so the eight higher coefficients of each channel must
// cancel over the six faces. A wrong texel weight or a flipped axis would leave a remainder in
// them.
TEST(SkyProjection, UniformSkyGivesOnlyTheConstantTerm) {
    for (bool bytes : {false, true}) {
        SCOPED_TRACE(bytes ? "bytes" : "floats");
        const SphericalHarmonicsL2 sh = projectSky(16, [](const Vector3&) { return Vector3(1.0f, 0.5f, 0.25f); }, bytes);
        const float channel[3] = {1.0f, 0.5f, 0.25f};
        for (int32_t c = 0; c < 3; ++c) {
            // Coefficients are stored nine to a channel, so 9 * c is the constant term of channel
            // c. The tolerance leaves room for byte rounding: 0.5 is stored as 128/255 = 0.50196,
            // which is off by just under 0.002.
            EXPECT_NEAR(sh[9 * c], kUniformTerm * channel[c], 2e-3f * kUniformTerm);
            for (int32_t k = 1; k < 9; ++k) EXPECT_NEAR(sh[9 * c + k], 0.0f, 1e-4f) << "coefficient " << k;
        }
    }
}

// A step between two hemispheres is its mean plus an odd function. Band 2 is even, so its integral
// vanishes, while band 1 keeps the difference of the colours. In red, a - b is 1 and in blue it is
// -0.5, so both signs are covered.
TEST(SkyProjection, TwoColourSkyMatchesTheHemisphereIntegrals) {
    // Colour a where the direction leans towards n, b elsewhere: the mean in
    // band 0, pi (a - b) times the basis of n in band 1, nothing in band 2.
    const Vector3 n = normalize(Vector3(1.0f, 2.0f, 3.0f));
    const Vector3 a(1.0f, 0.8f, 0.1f), b(0.0f, 0.2f, 0.6f);
    const SphericalHarmonicsL2 sh =
        projectSky(64, [&](const Vector3& d) { return dot(d, n) > 0.0f ? a : b; });
    SHBasis basis;
    evaluateSHBasis(Vector4(n.x, n.y, n.z, 0.0f), basis);
    const float ca[3] = {a.x, a.y, a.z}, cb[3] = {b.x, b.y, b.z};
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(sh[9 * c], kUniformTerm * (ca[c] + cb[c]) / 2.0f, 1e-2f);
        for (int32_t k = 1; k < 4; ++k) EXPECT_NEAR(sh[9 * c + k], kPi * (ca[c] - cb[c]) * basis.values[k], 1e-2f) << k;
        for (int32_t k = 4; k < 9; ++k) EXPECT_NEAR(sh[9 * c + k], 0.0f, 1e-2f) << k;
    }
}

TEST(SkyProjection, GammaDecodingFollowsTheSrgbCurveAndOtherFormatsAddNothing) {
    struct Case {
        float encoded, linear;
    };
    // The cases cover each part of the curve. 0.04 lies on the linear stretch and is divided by
    // 12.92, and 0.5 goes through ((c + 0.055) / 1.055)^2.4 = 0.214041. Above 1 a plain power
    // takes over: 2^2.2 = 4.594794, where the sRGB formula would give about 4.95.
    const Case cases[] = {{0.0f, 0.0f}, {0.04f, 0.04f / 12.92f}, {0.5f, 0.214041f}, {1.0f, 1.0f}, {2.0f, 4.594794f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        ImageBuffer image(4, 4, kTexFormatARGBFloat);
        for (int32_t j = 0; j < 4; ++j) {
            for (int32_t i = 0; i < 4; ++i) {
                float* texel = reinterpret_cast<float*>(image.row(j)) + 4 * i;
                texel[0] = 1.0f;
                texel[1] = texel[2] = texel[3] = c.encoded;
            }
        }
        // A new result for each case, because the projection would otherwise add this case to the
        // one before.
        SphericalHarmonicsL2 decoded;
        for (int32_t face = 0; face < 6; ++face) {
            const SkyProbeFace& axes = skyProbeFace(face);
            projectFaceToShFloat(image, axes.right, axes.up, axes.back * -1.0f, 1.0f, true, &decoded);
        }
        // The allowance grows with the linear value, since the error of a sum of floats scales
        // with its size.
        EXPECT_NEAR(decoded[0], kUniformTerm * c.linear, 1e-4f + 1e-4f * c.linear);
    }
    // Neither reader accepts RGBA32: the float one and the byte one both return without adding
    // anything, so the coefficients keep their initial zeros.
    ImageBuffer other(4, 4, kTexFormatRGBA32);
    SphericalHarmonicsL2 none;
    projectFaceToShFloat(other, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f, false, &none);
    projectFaceToShBytes(other, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f, false, &none);
    for (float value : none.coefficients) EXPECT_EQ(value, 0.0f);
}

// Draws by clearing the target to its colour, which the null device reads back.
struct ClearingSky final : SkyDrawing {
    // The count chooses the drawing path: with 6 the probe asks for a pass per face, with the
    // default of 1 it draws the sphere for each face.
    int32_t skyPassCount(const Material*) override { return passes; }
    void drawSkyFace(Material*, int32_t pass) override {
        facePasses.push_back(pass);
        fill();
    }
    void drawSkySphere(Material*) override {
        ++spheres;
        fill();
    }
    // Without a sun the answer is false and the output is left alone. With one, the scale and
    // offset make a mapped point easy to recognise: (0, 0, -1) becomes (0, 1, -2).
    bool mapPointThroughSunLight(const Vector3& point, Vector3* out) override {
        if (!sun) return false;
        *out = point * 2.0f + Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    // Reads the built-in light values at the moment of drawing, because that is when the sky
    // shader would see them. Each face overwrites the last, so a test sees the values of the final
    // draw.
    void fill() {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        const float* light = device->builtinValues().vectors[kBuiltinVectorMainLightDirection];
        lightSeen = Vector4(light[0], light[1], light[2], light[3]);
        const float* lightColour = device->builtinValues().vectors[kBuiltinVectorMainLightColor];
        lightColourSeen = Vector4(lightColour[0], lightColour[1], lightColour[2], lightColour[3]);
        // One grey value for all three channels, so red, green and blue should give equal
        // coefficients.
        const float colour[4] = {value, value, value, 1.0f};
        device->clear(kClearColor, colour, 1.0f, 0);
    }
    int32_t passes = 1;
    bool sun = false;
    float value = 1.0f;
    std::vector<int32_t> facePasses;
    int32_t spheres = 0;
    Vector4 lightSeen;
    Vector4 lightColourSeen;
};

class SkyProbeTest : public PooledTargetFixture {
protected:
    void SetUp() override {
        PooledTargetFixture::SetUp();
        // The installed pointer refers to a member of this fixture, so TearDown has to take it out
        // before the fixture goes.
        installSkyDrawing(&sky);
        // Index 2 is the float target format. Tests that want the 8-bit path switch it off again.
        getGpuCaps()->renderTextureFormatSupported[2] = true;
    }
    void TearDown() override {
        installSkyDrawing(nullptr);
        PooledTargetFixture::TearDown();
    }

    // ClearingSky ignores the material passed to it, so a non-null address is enough to count as
    // having one.
    Material* material() { return reinterpret_cast<Material*>(&sky); }

    ClearingSky sky;
};

TEST_F(SkyProbeTest, WhiteSkyFillsOnlyTheConstantTermOnBothPaths) {
    for (bool floatSupported : {true, false}) {
        SCOPED_TRACE(floatSupported ? "float target" : "8-bit target");
        getGpuCaps()->renderTextureFormatSupported[2] = floatSupported;
        SphericalHarmonicsL2 sh;
        // Starts at the opposite of the expected answer, so the check below fails if the probe
        // does not write the flag.
        bool usedFloat = !floatSupported;
        ASSERT_TRUE(renderAmbientProbe(material(), 16, &sh, &usedFloat));
        EXPECT_EQ(usedFloat, floatSupported);
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(sh[9 * c], kUniformTerm, 1e-3f);
            for (int32_t k = 1; k < 9; ++k) EXPECT_NEAR(sh[9 * c + k], 0.0f, 1e-5f);
        }
        EXPECT_EQ(pool->inUseCount(), 0);  // the target went back
    }
}

TEST_F(SkyProbeTest, TargetsWithoutSurfacesFallBackToBytesThenGiveUp) {
    // Float targets (format 2) cannot be made: the 8-bit one serves.
    device->renderTextureSupported = [](int32_t, int32_t, int32_t format, int32_t) { return format != 2; };
    SphericalHarmonicsL2 sh;
    bool usedFloat = true;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, &usedFloat));
    EXPECT_FALSE(usedFloat);
    EXPECT_NEAR(sh[0], kUniformTerm, 1e-3f);
    // None can (at a size the pool holds nothing of): false, the frame begun
    // here ended, nothing left in use.
    device->renderTextureSupported = [](int32_t, int32_t, int32_t, int32_t) { return false; };
    // The failing call is also given no flag pointer, which shows that usedFloat is optional.
    SphericalHarmonicsL2 untouched;
    EXPECT_FALSE(renderAmbientProbe(material(), 8, &untouched, nullptr));
    EXPECT_EQ(untouched[0], 0.0f);
    EXPECT_EQ(device->framesBegun, device->framesEnded);
    EXPECT_EQ(pool->inUseCount(), 0);
}

// Follows the device's frame counters through three cases: outside a frame the probe begins and
// ends its own, inside one it leaves the caller's frame open, and with an invalid device it fails
// with the counters balanced.
TEST_F(SkyProbeTest, FramesAreBegunOnlyOutsideOneAndNotForADeviceThatCannotRender) {
    SphericalHarmonicsL2 sh;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    EXPECT_EQ(device->framesBegun, 1);
    EXPECT_EQ(device->framesEnded, 1);

    device->beginFrame();
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    EXPECT_TRUE(device->insideFrame());
    // The second begin is the test's own, made just above; the probe added none and did not close
    // it.
    EXPECT_EQ(device->framesBegun, 2);
    EXPECT_EQ(device->framesEnded, 1);
    device->endFrame();

    device->validState = false;
    SphericalHarmonicsL2 untouched;
    // A marker in a coefficient that a white sky would leave near zero. It survives, which shows
    // that a failed render neither clears nor adds to the caller's result.
    untouched[4] = 7.0f;
    EXPECT_FALSE(renderAmbientProbe(material(), 4, &untouched, nullptr));
    // The invalid device still gets a begin and an end, taking both counters from 2 to 3, even
    // though the call answers false.
    EXPECT_EQ(device->framesBegun, 3);
    EXPECT_EQ(device->framesEnded, 3);
    EXPECT_EQ(untouched[0], 0.0f);
    EXPECT_EQ(untouched[4], 7.0f);
}

TEST_F(SkyProbeTest, SixPassSkiesDrawTheirFacePassesOthersTheSphere) {
    SphericalHarmonicsL2 sh;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    // The sphere is drawn once for each of the six faces, not once for the whole probe.
    EXPECT_EQ(sky.spheres, 6);
    EXPECT_TRUE(sky.facePasses.empty());
    sky.passes = 6;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    // The passes are logged in the order drawn. They start at 2 and wrap round, so passes 0 and 1
    // come last.
    EXPECT_EQ(sky.facePasses, (std::vector<int32_t>{2, 3, 4, 5, 0, 1}));
}

TEST_F(SkyProbeTest, LightVectorsCullingAndTheTargetAroundTheDrawing) {
    // A target is made active beforehand, so the test can tell whether the probe puts the caller's
    // target back.
    RenderTargetTexture* previous = pool->getTemporary(32, 32, kDepth24Stencil, 0, 0, 0, 0, 1);
    ASSERT_TRUE(setActiveRenderTarget(previous, 0, -1, 0, 0));
    device->clearCalls();
    SphericalHarmonicsL2 sh;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    // With no sun to map the point, the light falls back to a direction along negative z and its
    // colour is zero.
    EXPECT_EQ(sky.lightSeen.x, 0.0f);
    EXPECT_EQ(sky.lightSeen.y, 0.0f);
    EXPECT_LT(sky.lightSeen.z, 0.0f);
    EXPECT_EQ(sky.lightColourSeen.x + sky.lightColourSeen.y + sky.lightColourSeen.z + sky.lightColourSeen.w, 0.0f);
    const auto culling = device->callsNamed("setInvertCulling");
    // Two calls in all, on and then off: the inverted culling spans the six faces as a whole and
    // is not switched for each one.
    ASSERT_EQ(culling.size(), 2u);
    EXPECT_EQ(culling[0].arguments[0], 1);
    EXPECT_EQ(culling[1].arguments[0], 0);
    EXPECT_EQ(getActiveRenderTargetTexture(0), static_cast<TextureBase*>(previous));

    sky.sun = true;
    ASSERT_TRUE(renderAmbientProbe(material(), 4, &sh, nullptr));
    // These values are what ClearingSky's mapping makes of a point with y = 0 and z = -1: y is 0 *
    // 2 + 1 and z is -1 * 2.
    EXPECT_EQ(sky.lightSeen.y, 1.0f);
    EXPECT_EQ(sky.lightSeen.z, -2.0f);
    EXPECT_EQ(sky.lightSeen.w, 0.0f);
    // Unbound before it is released, so the pool does not get back a target that is still active.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    pool->release(previous);
}

TEST_F(SkyProbeTest, GammaColourSpaceDecodesTheReadBack) {
    struct GammaSettings final : ApplicationSettingsAccess {
        // Colour space 0 is gamma, in which the values read back count as encoded and have to be
        // decoded before the projection.
        int32_t activeColorSpace() const override { return 0; }
        bool deviceJobFenceFlag() const override { return false; }
        void setDeviceJobFenceFlag(bool) override {}
    } settings;
    setApplicationSettingsAccess(&settings);
    sky.value = 0.5f;
    SphericalHarmonicsL2 sh;
    ASSERT_TRUE(renderAmbientProbe(material(), 8, &sh, nullptr));
    // The sky clears to 0.5, which decodes to 0.214041. Without the decoding the constant term
    // would be more than twice as large.
    EXPECT_NEAR(sh[0], kUniformTerm * 0.214041f, 1e-3f);
    // The settings object is local to this test, so the global pointer to it is withdrawn before
    // it goes out of scope.
    setApplicationSettingsAccess(nullptr);
}

TEST_F(SkyProbeTest, ComputeClearsFirstAndDrawsNothingWithoutAMaterial) {
    SphericalHarmonicsL2 sh;
    // A leftover value from an earlier probe. Unlike renderAmbientProbe, which leaves the result
    // alone when it fails, this entry point clears it even when there is no material to draw.
    sh[3] = 5.0f;
    computeSkyAmbientProbe(nullptr, &sh);
    EXPECT_EQ(sh[3], 0.0f);
    EXPECT_EQ(device->framesBegun, 0);
    computeSkyAmbientProbe(material(), &sh);
    EXPECT_NEAR(sh[0], kUniformTerm, 1e-3f);
    EXPECT_NEAR(sh[3], 0.0f, 1e-5f);  // cleared, then only the constant term
}

}  // namespace
}  // namespace engine::test
