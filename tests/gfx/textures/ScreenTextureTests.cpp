// The screen texture and the display's screen blit, with the material calls
// faked: the texture is made once and follows the screen size, the material
// once for the built-in blit shader, and its pass 0 is applied each time.

#include "gfx/textures/ScreenTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/DeviceObjectMap.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/TextureFixture.h"

namespace engine::test {
namespace {

// Stands in for the material library and logs what the blit asks of it. The members are static
// because the call table holds plain function pointers with no context argument, so their values
// outlive a test and SetUp has to reset the log and the texture.
struct FakeMaterials {
    static inline std::vector<std::string> events;
    static inline TextureBase* mainTexture = nullptr;
    static inline bool applyResult = true;
    // Its address serves as the material handle; the value itself is not read.
    static inline int marker = 0;

    static void* create(const char* shader, uint32_t hideFlags, TextureBase* texture) {
        events.push_back(std::string("create ") + shader + " " + std::to_string(hideFlags));
        mainTexture = texture;
        return &marker;
    }
    static bool apply(void* material, int32_t pass) {
        // A handle other than the one create returned adds a suffix to the log entry, which makes
        // the comparison with the expected events fail.
        events.push_back("apply " + std::to_string(pass) + (material == &marker ? "" : " (another material)"));
        return applyResult;
    }
    static void destroy(void*) { events.push_back("destroy"); }
};

constexpr ScreenBlitMaterialCalls kFakeMaterialCalls{&FakeMaterials::create, &FakeMaterials::apply,
                                                      &FakeMaterials::destroy};

class ScreenTextureTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        FakeMaterials::events.clear();
        FakeMaterials::mainTexture = nullptr;
        createDeviceObjectMap();
    }
    void TearDown() override {
        // Released while the fake calls are still installed, so a material made through them is
        // also destroyed through them.
        releaseScreenBlit(display);
        setScreenBlitMaterialCalls(nullptr);
        destroyDeviceObjectMap();
        TextureFixture::TearDown();
    }
    HeadlessDisplayManager display;
};

TEST_F(ScreenTextureTest, TheBlitMakesItsTextureAndMaterialOnceAndAppliesPassZero) {
    setScreenBlitMaterialCalls(&kFakeMaterialCalls);
    ASSERT_TRUE(display.setScreenMode(320, 200, false, 0));
    EXPECT_TRUE(prepareScreenBlit(display));
    auto* texture = static_cast<ScreenTexture*>(display.screenTexture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getAuxFlags(), kScreenBlitHideFlags);
    EXPECT_EQ(texture->getMemoryLabel(), kMemObjectCreation);
    EXPECT_EQ(resolveInstanceId(texture->getInstanceId()), texture);
    EXPECT_EQ(texture->getWidth(), 320);
    EXPECT_EQ(texture->getHeight(), 200);
    float texel[2];
    texture->getTexelSize(texel);
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 320);
    EXPECT_EQ(FakeMaterials::mainTexture, texture);

    // The screen grows between two blits. The same texture object must take on the new size, and a
    // failed pass must come back as a false answer.
    ASSERT_TRUE(display.setScreenMode(640, 400, false, 0));
    FakeMaterials::applyResult = false;
    EXPECT_FALSE(prepareScreenBlit(display));
    // The flag is static and SetUp does not reset it, so it is restored by hand before later tests
    // read it.
    FakeMaterials::applyResult = true;
    EXPECT_EQ(display.screenTexture, texture);
    EXPECT_EQ(texture->getWidth(), 640);
    // One create followed by two applies shows that the material outlived the resize. The 61 is
    // the hide flags in decimal, as the fake's create prints them.
    const std::vector<std::string> expected{"create " + std::string(kScreenBlitShaderName) + " 61", "apply 0",
                                            "apply 0"};
    EXPECT_EQ(FakeMaterials::events, expected);

    // Shut-down forgets the device's entry for the texture and destroys both.
    const TextureId gpuId = texture->gpuTextureId();
    // Gives the device map an entry for this texture, so the lookup after the release can show
    // that the entry was forgotten.
    registerDeviceObject(gpuId, 7);
    const InstanceId id = texture->getInstanceId();
    releaseScreenBlit(display);
    int32_t value = 0;
    EXPECT_FALSE(findDeviceObject(gpuId, &value));
    EXPECT_EQ(resolveInstanceId(id), nullptr);
    EXPECT_EQ(display.screenTexture, nullptr);
    EXPECT_EQ(FakeMaterials::events.back(), "destroy");
}

// With no material calls installed the blit cannot succeed, but the texture comes first and is
// kept. No screen mode is set either, so its width is the headless display's default.
TEST_F(ScreenTextureTest, WithoutTheMaterialLibraryTheTextureIsStillMadeAndTheBlitAnswersFalse) {
    EXPECT_FALSE(prepareScreenBlit(display));
    ASSERT_NE(display.screenTexture, nullptr);
    EXPECT_EQ(display.blitMaterial, nullptr);
    EXPECT_EQ(static_cast<ScreenTexture*>(display.screenTexture)->getWidth(), kHeadlessDisplayWidth);
}

TEST_F(ScreenTextureTest, AScreenTextureDestroyedElsewhereIsNotDestroyedAgain) {
    EXPECT_FALSE(prepareScreenBlit(display));
    // The display is left holding a stale pointer; the release has to notice that the object is
    // gone and just clear the field.
    destroyObjectIgnoringFiles(static_cast<ScreenTexture*>(display.screenTexture));
    releaseScreenBlit(display);
    EXPECT_EQ(display.screenTexture, nullptr);
}

}  // namespace
}  // namespace engine::test
