/*
 * Drives render textures through script fixture calls and compares the answers with the engine
 * object behind each wrapper. Descriptor values can be set while a texture has no surfaces; asking
 * for a buffer or calling Create makes the surfaces, and from then on the size and anti-aliasing
 * setters are refused. Tests therefore check or change the descriptor first and create afterwards.
 * Temporary textures come from the pool and go back to it through ReleaseTemporary.
 */
#include <gtest/gtest.h>

#include "MaterialsTestSupport.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class RenderTextureBindingsTest : public RenderingBindingTest {
protected:
    // The cast is unchecked, so pass only wrappers of render textures. The result is null once the
    // engine object has been destroyed.
    RenderTargetTexture* target(ScriptObject* wrapper) {
        return static_cast<RenderTargetTexture*>(scriptWrapperEngineObject(wrapper));
    }
};

TEST_F(RenderTextureBindingsTest, ANewRenderTextureHasTheDefaultDescriptorAndNoSurfaces) {
    ScriptObject* rt = call("RenderTextures", "Make", {});
    ASSERT_NE(target(rt), nullptr);
    EXPECT_TRUE(target(rt)->createdByScript());
    // width, height, power of two, anti-aliasing, created, dimension, depth bits
    EXPECT_EQ(ints("RenderTextures", "Descriptor", {rt}), (std::vector<int32_t>{256, 256, 1, 1, 0, 2, 24}));
    // Must come before ColorBuffer, which creates the surfaces; reading the descriptor alone must
    // not.
    EXPECT_FALSE(target(rt)->hasSurfaces());

    // Asking for a buffer creates the surfaces.
    const std::vector<int32_t> color = ints("RenderTextures", "ColorBuffer", {rt});
    // A live buffer reads as the texture's instance id followed by 1, where the empty record is
    // two zeros.
    EXPECT_EQ(color, (std::vector<int32_t>{target(rt)->getInstanceId(), 1}));
    EXPECT_TRUE(boolean("RenderTextures", "IsCreated", {rt}));
    EXPECT_EQ(ints("RenderTextures", "DepthBuffer", {rt}), (std::vector<int32_t>{target(rt)->getInstanceId(), 1}));

    // The first texture was created by the buffer request, so the explicit Create needs a fresh
    // one.
    ScriptObject* other = call("RenderTextures", "Make", {});
    EXPECT_FALSE(boolean("RenderTextures", "IsCreated", {other}));
    EXPECT_TRUE(boolean("RenderTextures", "Create", {other}));
    EXPECT_TRUE(boolean("RenderTextures", "IsCreated", {other}));
}

TEST_F(RenderTextureBindingsTest, DepthBitsStoreTheModeAndReadBackTheTablesBits) {
    struct Case {
        int32_t bits;
        int32_t mode;
        int32_t readBack;
    };
    // For example, 32 bits store mode 2 and read back as 24, and 1 bit stores mode 1 and reads
    // back as 16. Zero and negative requests both end as mode 0 with no depth bits.
    for (const Case& c :
         {Case{24, 2, 24}, Case{32, 2, 24}, Case{16, 1, 16}, Case{1, 1, 16}, Case{0, 0, 0}, Case{-8, 0, 0}}) {
        ScriptObject* rt = call("RenderTextures", "Make", {});
        EXPECT_EQ(integer("RenderTextures", "SetDepth", {rt, c.bits}), c.readBack) << c.bits;
        EXPECT_EQ(target(rt)->depthMode(), c.mode) << c.bits;
        // The bits read back select the same mode again.
        EXPECT_EQ(integer("RenderTextures", "SetDepth", {rt, c.readBack}), c.readBack) << c.bits;
        EXPECT_EQ(target(rt)->depthMode(), c.mode) << c.bits;
    }
}

TEST_F(RenderTextureBindingsTest, TemporaryRenderTexturesAskThePoolForTheDepthModeOfTheirBits) {
    for (const auto& [bits, mode] : {std::pair{24, 2}, std::pair{16, 1}, std::pair{0, 0}}) {
        ScriptObject* rt = call("RenderTextures", "Temporary", {64, 32, bits});
        ASSERT_NE(target(rt), nullptr) << bits;
        EXPECT_EQ(target(rt)->depthMode(), mode) << bits;
        EXPECT_EQ(target(rt)->getWidth(), 64);
        EXPECT_FALSE(target(rt)->hasSurfaces()) << "a script request is made lazily";
        // Released before the next request of the same 64 x 32 size, so a pool that matched on
        // size alone could hand the 24-bit texture to the 16-bit request and fail the mode check.
        call("RenderTextures", "ReleaseTemporary", {rt});
    }
}

// The dimension reads 2 for flat, 3 for volume and 4 for cube. Clearing the cube flag on a volume
// must give 2 rather than leave it at 3.
TEST_F(RenderTextureBindingsTest, SetIsCubeFalseOnAVolumeMakesItFlat) {
    ScriptObject* rt = call("RenderTextures", "Make", {});
    call("RenderTextures", "SetVolume", {rt, 1});
    EXPECT_EQ(integer("RenderTextures", "Dimension", {rt}), 3);
    call("RenderTextures", "SetCube", {rt, 0});
    EXPECT_EQ(integer("RenderTextures", "Dimension", {rt}), 2);
    call("RenderTextures", "SetCube", {rt, 1});
    EXPECT_EQ(integer("RenderTextures", "Dimension", {rt}), 4);
}

TEST_F(RenderTextureBindingsTest, TheBuffersOfARenderTextureWithoutEngineObjectAreTheEmptyRecord) {
    ScriptObject* rt = call("RenderTextures", "Make", {});
    // Destroys only the engine object: the script wrapper lives on with nothing behind it. That
    // case gives zero records, while the NullRaised calls below must report a
    // NullReferenceException.
    destroyObject(target(rt));
    ASSERT_EQ(scriptWrapperEngineObject(rt), nullptr);
    EXPECT_EQ(ints("RenderTextures", "ColorBuffer", {rt}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(ints("RenderTextures", "DepthBuffer", {rt}), (std::vector<int32_t>{0, 0}));
    for (int32_t which : {0, 1})
        EXPECT_NE(text("RenderTextures", "NullRaised", {which}).find("NullReferenceException"), std::string::npos);
}

TEST_F(RenderTextureBindingsTest, DescriptorSettersRefuseOnceTheSurfacesExist) {
    ScriptObject* rt = call("RenderTextures", "Make", {});
    // A width of 100 clears the power-of-two flag, third in the descriptor, and is easy to tell
    // from the 128 refused later.
    call("RenderTextures", "SetSize", {rt, 100, 64});
    EXPECT_EQ(ints("RenderTextures", "Descriptor", {rt})[2], 0) << "100 is not a power of two";
    ASSERT_TRUE(boolean("RenderTextures", "Create", {rt}));
    // Starts after the permitted calls, so it counts only what the refused setters report.
    ReportCapture capture;
    call("RenderTextures", "SetSize", {rt, 128, 128});
    call("RenderTextures", "SetAntiAliasing", {rt, 4});
    EXPECT_GE(capture.countWithSeverity(kSeverityError), 2u);
    // The refused calls must leave the earlier width and the default anti-aliasing in place.
    EXPECT_EQ(target(rt)->getWidth(), 100);
    EXPECT_EQ(target(rt)->antiAliasing(), 1);
}

}  // namespace
}  // namespace engine::test
