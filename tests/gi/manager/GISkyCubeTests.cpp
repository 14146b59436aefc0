// The sky drawn into the GI environment cube on the recording device: a
// scripted sky "draws" face k by clearing to its k-th colour, which the null
// device reads back, so every face's texels can be computed.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/targets/SkyDrawing.h"
#include "gi/manager/GIEnvironment.h"
#include "math/ColorSpace.h"

namespace engine::gi {
namespace {

// Face and sphere draws share one counter, so the colour follows the order of the draws and not
// the pass number. The k-th draw after a reset therefore marks cube face k.
struct ScriptedSky final : SkyDrawing {
    int32_t skyPassCount(const Material*) override { return passes; }
    void drawSkyFace(Material*, int32_t pass) override {
        facePasses.push_back(pass);
        fill();
    }
    void drawSkySphere(Material*) override { fill(); }
    bool mapPointThroughSunLight(const Vector3&, Vector3*) override { return false; }
    void fill() {
        const float* colour = faceColours[draws++ % 6];
        getCurrentGraphicsDevice()->clear(kClearColor, colour, 1.0f, 0);
    }
    float faceColours[6][4] = {{0.1f, 0.5f, 0.25f, 1}, {0.2f, 0.4f, 0.0f, 1}, {0.3f, 0.3f, 1.0f, 1},
                               {0.4f, 0.2f, 0.5f, 1},  {0.5f, 0.1f, 0.75f, 1}, {0.6f, 0.0f, 0.125f, 1}};
    int32_t passes = 1;
    int32_t draws = 0;
    std::vector<int32_t> facePasses;
};

class GISkyCubeTest : public engine::test::PooledTargetFixture {
protected:
    void SetUp() override {
        PooledTargetFixture::SetUp();
        installSkyDrawing(&sky);
    }
    void TearDown() override {
        // The hook is taken out before the base teardown, so no pointer to the sky member stays
        // installed after the fixture is gone.
        installSkyDrawing(nullptr);
        PooledTargetFixture::TearDown();
    }
    // Only a non-null address is wanted here: ScriptedSky ignores its Material arguments. It
    // points to no real MaterialAsset and must not be read through.
    MaterialAsset* material() { return reinterpret_cast<MaterialAsset*>(&sky); }

    ScriptedSky sky;
    // Room for six 4 x 4 faces of four floats. The -1 shows which texels were left unwritten.
    std::vector<float> texels = std::vector<float>(6 * 4 * 4 * 4, -1.0f);
};

TEST_F(GISkyCubeTest, EachFaceHoldsItsSkyTimesTheIntensityLinearised) {
    struct Case {
        const char* name;
        bool floatTargets;
    };
    const Case cases[] = {{"float read-back", true}, {"8-bit read-back", false}};
    // Without application settings the colour space is not gamma and the
    // targets are not sRGB: the read-back is linear, the intensity applies in gamma space.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This table entry decides between the float and the 8-bit read-back.
        getGpuCaps()->renderTextureFormatSupported[2] = c.floatTargets;
        // The count would otherwise reach 12 in the second case.
        sky.draws = 0;
        // Starting from the opposite answer makes the check below fail if the call leaves the flag
        // alone.
        bool usedFloat = !c.floatTargets;
        ASSERT_TRUE(renderSkyToCubemap(material(), 4, texels.data(), 2.0f, &usedFloat));
        EXPECT_EQ(usedFloat, c.floatTargets);
        EXPECT_EQ(sky.draws, 6);
        for (int32_t face = 0; face < 6; ++face) {
            // The first corner, an inner texel and the last corner of a 4 x 4 face.
            for (int32_t texel : {0, 5, 15}) {
                const float* out = &texels[(face * 16 + texel) * 4];
                for (int32_t channel = 0; channel < 3; ++channel) {
                    float read = sky.faceColours[face][channel];
                    // An 8-bit target rounds to the nearest step: 0.25 x 255 = 63.75 is stored as
                    // 64 and read back as about 0.251.
                    if (!c.floatTargets) read = std::floor(read * 255.0f + 0.5f) / 255.0f;
                    EXPECT_NEAR(out[channel], gammaToLinear(linearToGamma(read) * 2.0f), 1e-5f)
                        << "face " << face << " channel " << channel;
                }
                EXPECT_EQ(out[3], 1.0f);
            }
        }
        // The targets must be back in the pool and each begun frame ended, or later renders would
        // inherit the imbalance.
        EXPECT_EQ(pool->inUseCount(), 0);
        EXPECT_EQ(device->framesBegun, device->framesEnded);
    }
}

// Cube face f is drawn with pass (f + 2) % 6, so faces 4 and 5 wrap round to passes 0 and 1.
TEST_F(GISkyCubeTest, SixPassSkiesDrawTheirFacePassesInFaceOrder) {
    sky.passes = 6;
    ASSERT_TRUE(renderSkyToCubemap(material(), 2, texels.data(), 1.0f, nullptr));
    EXPECT_EQ(sky.facePasses, (std::vector<int32_t>{2, 3, 4, 5, 0, 1}));
}

TEST_F(GISkyCubeTest, WithoutADeviceFrameOrTargetNothingIsWritten) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; they reach the
        // device through their parameter.
        void (*arrange)(engine::test::RecordingDevice&);
    };
    const Case cases[] = {
        {"device cannot render", [](engine::test::RecordingDevice& d) { d.validState = false; }},
        {"no render target",
         [](engine::test::RecordingDevice& d) {
             d.renderTextureSupported = [](int32_t, int32_t, int32_t, int32_t) { return false; };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*device);
        // Refilled for each case, so the check of the first texel cannot pass or fail on
        // leftovers.
        std::fill(texels.begin(), texels.end(), -1.0f);
        EXPECT_FALSE(renderSkyToCubemap(material(), 3, texels.data(), 1.0f, nullptr));
        EXPECT_EQ(texels[0], -1.0f);
        EXPECT_EQ(device->framesBegun, device->framesEnded);
        EXPECT_EQ(sky.draws, 0);
    }
    EXPECT_FALSE(renderSkyToCubemap(nullptr, 3, texels.data(), 1.0f, nullptr));
}

}  // namespace
}  // namespace engine::gi
