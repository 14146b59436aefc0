// The screen blit over real materials: the material is made for the shader the
// name registry lists under the blit shader's name (the fallback shader when
// it lists none), samples the screen texture, applies its pass on the device
// and goes with the blit, once, even when something destroyed it first.

#include <gtest/gtest.h>

#include "gfx/device/DeviceObjectMap.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/ScreenTexture.h"
#include "gfx/textures/TextureClasses.h"

namespace engine::test {
namespace {

// Each test here runs the blit against real MaterialAsset objects. SetUp puts a fresh shader name
// registry in global manager slot 4, installs the material calls and sets a 320 x 200 screen mode,
// so prepareScreenBlit can look the shader up, build the material and apply its pass. The tests
// then judge the result by the material's state and by the "programs" entries in the device's call
// log.
class ScreenBlitMaterialTest : public MaterialTest {
protected:
    void SetUp() override {
        addTextureClassRegistrations();
        MaterialTest::SetUp();
        // No pass-state cache: every application binds the programs again.
        device_->recording = false;
        createDeviceObjectMap();
        registry_ = static_cast<ShaderNameRegistry*>(createObjectOfClass(
            ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(4, registry_);
        installMaterialScreenBlitCalls();
        ASSERT_TRUE(display.setScreenMode(320, 200, false, 0));
    }
    void TearDown() override {
        // The blit is released first because giving up its texture and material still needs the
        // material calls and the device object map, which the next lines take away.
        releaseScreenBlit(display);
        setScreenBlitMaterialCalls(nullptr);
        setGlobalManager(4, nullptr);
        destroyDeviceObjectMap();
        MaterialTest::TearDown();
    }

    // A one-pass shader sampling the screen texture, listed under the blit shader's name.
    ShaderAsset* listBlitShader() {
        auto* shader = static_cast<ShaderAsset*>(
            createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // The parsed form is filled by hand in place of a shader source. It has to be complete
        // before finishSetup runs, and the registry entry is added last, by instance id and not by
        // pointer.
        ParsedShaderForm& form = *shader->parsedForm();
        form.name = kScreenBlitShaderName;
        PropertyDescriptionRecord& texture = form.properties.emplace_back();
        texture.name = kScreenBlitTextureName;
        texture.type = 4;
        texture.defaultTextureDimension = kTextureDimension2D;
        form.subShaders.emplace_back().passes.push_back(normalPassRecord("Blit", "Always"));
        shader->finishSetup(kSetupAfterLoad);
        registry_->setShaderName(shader->getInstanceId(), kScreenBlitShaderName);
        return shader;
    }

    // Asks the object system instead of the display, so a second material that the display had
    // lost track of would still be counted.
    static int32_t liveMaterials() {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(MaterialAsset::staticDescriptor(), live, false);
        return live.size();
    }

    // The log is not cleared between blits, so the count is cumulative: 1 after the first applied
    // pass, 2 after the second.
    int32_t programBinds() const {
        int32_t count = 0;
        for (const std::string& call : device_->calls) count += call == "programs" ? 1 : 0;
        return count;
    }

    HeadlessDisplayManager display;
    ShaderNameRegistry* registry_ = nullptr;
};

TEST_F(ScreenBlitMaterialTest, TheMaterialIsMadeOnceForTheListedShaderAndSamplesTheScreenTexture) {
    ShaderAsset* blit = listBlitShader();
    EXPECT_TRUE(prepareScreenBlit(display));
    auto* material = static_cast<MaterialAsset*>(display.blitMaterial);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shaderOrFallback(), blit);
    EXPECT_EQ(material->getAuxFlags(), kScreenBlitHideFlags);
    EXPECT_EQ(material->getTexture(propertyIdOf(kScreenBlitTextureName)), display.screenTexture);
    EXPECT_EQ(programBinds(), 1);

    // A second blit reuses the material, yet its pass is applied again and the bind count goes
    // from 1 to 2.
    EXPECT_TRUE(prepareScreenBlit(display));
    EXPECT_EQ(display.blitMaterial, material);
    EXPECT_EQ(liveMaterials(), 1);
    EXPECT_EQ(programBinds(), 2);

    // The id is read before the release, since the material pointer must not be followed
    // afterwards.
    const InstanceId id = material->getInstanceId();
    releaseScreenBlit(display);
    EXPECT_EQ(resolveInstanceId(id), nullptr);
    EXPECT_EQ(display.blitMaterial, nullptr);
    EXPECT_EQ(liveMaterials(), 0);
}

// The registry stays empty here, so the lookup by name finds nothing and the material refers to
// the fallback shader from the base fixture.
TEST_F(ScreenBlitMaterialTest, AnUnlistedBlitShaderFallsBackToTheFallbackShader) {
    EXPECT_TRUE(prepareScreenBlit(display));
    auto* material = static_cast<MaterialAsset*>(display.blitMaterial);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getShaderRef().instanceId, fallback_->getInstanceId());
    EXPECT_EQ(programBinds(), 1);
}

TEST_F(ScreenBlitMaterialTest, WithoutAPassContextThePassIsNotApplied) {
    listBlitShader();
    destroyShaderPassContext();
    // Making the material and applying its pass are separate steps: the answer is false and no
    // program is bound, but the material exists and stays with the display.
    EXPECT_FALSE(prepareScreenBlit(display));
    EXPECT_NE(display.blitMaterial, nullptr);
    EXPECT_EQ(programBinds(), 0);
    // Puts back the context this test removed, so that TearDown meets the same state as after the
    // other tests.
    createShaderPassContext();
}

TEST_F(ScreenBlitMaterialTest, AMaterialDestroyedElsewhereIsNotDestroyedAgain) {
    listBlitShader();
    EXPECT_TRUE(prepareScreenBlit(display));
    // The display keeps its old pointer past this call. The release has to clear it without a
    // second destroy, which would act on an object that is already gone.
    destroyObjectIgnoringFiles(static_cast<MaterialAsset*>(display.blitMaterial));
    releaseScreenBlit(display);
    EXPECT_EQ(display.blitMaterial, nullptr);
}

}  // namespace
}  // namespace engine::test
