/*
 * Tests how the scene's ambient settings become the environment light of real-time GI. Some tests
 * call the conversion and hash functions directly and compare texels or hashes. Others load the GI
 * data folder, run the manager's update and read back the mean colour that arrived. The settings
 * objects are shared through global manager slots, so a test changes them in place and the code
 * under test sees the change. The manager keeps a hash of what it last sent and sends again only
 * when that hash differs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/TextureFixture.h"
#include "gi/GITestFolder.h"
#include "gidata/GIDataWriter.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIEnvironment.h"
#include "gi/manager/GIManager.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/probes/BakedProbeSet.h"
#include "math/ColorSpace.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/RecordingDevice.h"

namespace engine::gi {
namespace {

// SetUp passes this to startTextureClasses ahead of the first make(), because make() creates
// objects through their class descriptors.
void registerEnvironmentTestClasses() {
    registerBakedProbeSetClass();
    registerSceneEnvironmentSettingsClass();
    registerMaterialAssetClass();
}

// The cast is unchecked, so T::staticDescriptor() has to describe T itself. A type that merely
// inherited the function would get an object of its base class.
template <typename T>
T* make() {
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
}

// The expected texel value: clamp to 0..1, round to the nearest of 256 steps, then linearise. For
// example 0.5 becomes 127.5 + 0.5 = 128, so 128 / 255 is linearised. Inputs of -0.5 and 2.0 end as
// 0 and 1.
float quantisedLinear(float value) {
    const float clamped = std::fmin(std::fmax(value, 0.0f), 1.0f);
    return gammaToLinear(static_cast<float>(static_cast<int32_t>(clamped * 255.0f + 0.5f)) * (1.0f / 255.0f));
}

// The scene's environment settings and per-scene GI settings over the
// recording device, a GI data folder with one system, and a manager whose
// update manager exists once the folder is activated.
class GIEnvironmentTest : public test::GIFolderTest {
protected:
    // The order matters: the classes are started before the settings objects are made, and both
    // settings sit in their global slots before the manager exists. The library's update thread is
    // switched off because the tests read the mean straight after update().
    void SetUp() override {
        GIFolderTest::SetUp();
        engine::test::applyCapsPreset(engine::test::CapsPreset::Full);
        device = std::make_unique<engine::test::RecordingDevice>();
        engine::test::startTextureClasses(&registerEnvironmentTestClasses);
        createPropertyNameRegistry();
        giLibraryUseAsynchronousUpdateThread(false);
        settings = make<SceneTextureSettings>();
        setGlobalManager(kSceneTextureSettingsSlot, settings);
        environment = make<SceneEnvironmentSettings>();
        setGlobalManager(kSceneEnvironmentSettingsSlot, environment);
        manager = std::make_unique<GIManager>(8);
    }
    // The manager goes first, while the settings, the classes and the device it works with are
    // still there. The slots are emptied before the classes stop, so that the global table keeps
    // no pointer to a settings object. The thread switch is global to the library and is turned on
    // again for other tests.
    void TearDown() override {
        manager.reset();
        setGlobalManager(kSceneTextureSettingsSlot, nullptr);
        setGlobalManager(kSceneEnvironmentSettingsSlot, nullptr);
        engine::test::stopTextureClasses();
        destroyPropertyNameRegistry();
        device.reset();
        giLibraryUseAsynchronousUpdateThread(true);
        GIFolderTest::TearDown();
    }

    // Needed before mean(), which follows updateManager without a check. The tests set their
    // colours first, so that the first update already sees them.
    void activate() {
        manager->loadSceneData(root.c_str());
        ASSERT_NE(manager->updateManager, nullptr);
    }
    const float* mean() const { return manager->updateManager->environmentMean(); }

    std::unique_ptr<engine::test::RecordingDevice> device;
    SceneTextureSettings* settings = nullptr;
    SceneEnvironmentSettings* environment = nullptr;
    std::unique_ptr<GIManager> manager;
};

TEST_F(GIEnvironmentTest, ThreeColoursGiveSkyUpGroundDownAndEquatorAroundQuantisedTo8Bits) {
    environment->setAmbientMode(1);
    environment->setAmbientSkyColour(ColorRGBAf(0.5f, 0.2f, 1.0f, 0.3f));
    environment->setAmbientEquatorColour(ColorRGBAf(0.1f, 0.3f, 0.7f, 1.0f));
    environment->setAmbientGroundColour(ColorRGBAf(-0.5f, 2.0f, 0.25f, 1.0f));
    const int32_t size = 2;
    // Six faces of 2 x 2 texels with four floats each, 96 in all. The -1 is outside the valid
    // range, so a texel left unwritten fails the comparison.
    std::vector<float> texels(6 * size * size * 4, -1.0f);
    ASSERT_TRUE(buildEnvironmentCube(size, texels.data()));
    // The expected colour by face index: 2 is the sky, 3 the ground, and the other four the
    // equator.
    const ColorRGBAf* faces[6] = {&environment->ambientEquatorColour(), &environment->ambientEquatorColour(),
                                  &environment->getAmbientSkyColour(),  &environment->ambientGroundColour(),
                                  &environment->ambientEquatorColour(), &environment->ambientEquatorColour()};
    for (int32_t face = 0; face < 6; ++face) {
        for (int32_t texel = 0; texel < size * size; ++texel) {
            const float* t = &texels[static_cast<size_t>((face * size * size + texel) * 4)];
            SCOPED_TRACE(testing::Message() << "face " << face << " texel " << texel);
            EXPECT_FLOAT_EQ(t[0], quantisedLinear(faces[face]->r));
            EXPECT_FLOAT_EQ(t[1], quantisedLinear(faces[face]->g));
            EXPECT_FLOAT_EQ(t[2], quantisedLinear(faces[face]->b));
            // The sky colour has alpha 0.3, yet the texel gets 1: this mode drops the alpha of the
            // setting.
            EXPECT_FLOAT_EQ(t[3], 1.0f);
        }
    }
    // 8 bits first: 0.5 is 128 / 255 before it is linearised.
    EXPECT_NE(texels[2 * size * size * 4], gammaToLinear(0.5f));
}

// No sky material is assigned here, which is what leads mode 0 to the flat fill.
TEST_F(GIEnvironmentTest, ModeZeroWithoutASkyMaterialFallsBackToTheFlatColour) {
    environment->setAmbientMode(0);
    environment->setAmbientSkyColour(ColorRGBAf(0.25f, 0.5f, 0.75f, 0.5f));
    std::vector<float> texels(6 * 4 * 4, -1.0f);
    ASSERT_TRUE(buildEnvironmentCube(2, texels.data()));
    for (size_t i = 0; i < texels.size(); i += 4) {
        // The flat fill skips the 8-bit step: 0.25 is linearised as it is, where the three-colour
        // mode would use 64 / 255.
        EXPECT_FLOAT_EQ(texels[i + 0], gammaToLinear(0.25f));
        EXPECT_FLOAT_EQ(texels[i + 1], gammaToLinear(0.5f));
        EXPECT_FLOAT_EQ(texels[i + 2], gammaToLinear(0.75f));
        EXPECT_FLOAT_EQ(texels[i + 3], 0.5f);  // the flat fill keeps alpha
    }
    EXPECT_FALSE(buildEnvironmentCube(2, nullptr));
}

// Follows a colour all the way from the setting to the library. Only 0 and 1 are used, which the
// gamma curve leaves as they are, so the mean can be compared without a conversion.
TEST_F(GIEnvironmentTest, AFlatRedAmbientGivesARedEnvironment) {
    environment->setAmbientMode(3);
    environment->setAmbientSkyColour(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    activate();
    manager->update();
    EXPECT_FLOAT_EQ(mean()[0], 1.0f);
    EXPECT_FLOAT_EQ(mean()[1], 0.0f);
    EXPECT_FLOAT_EQ(mean()[2], 0.0f);
}

TEST_F(GIEnvironmentTest, ByteGridsReadChannelsTwoToFourAsRedGreenBlue) {
    const uint8_t argb[4] = {7, 255, 0, 51};
    float texels[4] = {-1, -1, -1, -1};
    // The first byte, 7, is skipped: 255 goes to red, 0 to green and 51 to blue, and alpha is set
    // to 1. The last argument marks the input as gamma encoded, so the scaled value is linearised
    // directly.
    convertColorGridBytes(argb, 1, 4, 0, texels, 1.0f / 255.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(texels[0], 1.0f);
    EXPECT_FLOAT_EQ(texels[1], 0.0f);
    EXPECT_FLOAT_EQ(texels[2], gammaToLinear(51.0f / 255.0f));
    EXPECT_FLOAT_EQ(texels[3], 1.0f);
    // Linear input: the factor applies in gamma space.
    const float floats[4] = {9.0f, 0.25f, 0.5f, 1.0f};
    // With false the input is already linear. Red comes from the second float: 0.25 is taken to
    // gamma space, doubled there and taken back. The 9 in the first channel must not show up
    // anywhere.
    convertColorGrid(floats, 1, 4, 0, texels, 1.0f, 2.0f, false);
    EXPECT_FLOAT_EQ(texels[0], gammaToLinear(linearToGamma(0.25f) * 2.0f));
    EXPECT_FLOAT_EQ(texels[2], gammaToLinear(linearToGamma(1.0f) * 2.0f));
    // Linear bytes become colours before the curve, not raw byte values.
    const uint8_t linearBytes[4] = {0, 255, 64, 0};
    convertColorGridBytes(linearBytes, 1, 4, 0, texels, 1.0f / 255.0f, 2.0f, false);
    EXPECT_FLOAT_EQ(texels[0], gammaToLinear(linearToGamma(1.0f) * 2.0f));
    EXPECT_FLOAT_EQ(texels[1], gammaToLinear(linearToGamma(64.0f / 255.0f) * 2.0f));
    EXPECT_FLOAT_EQ(texels[2], 0.0f);
}

TEST_F(GIEnvironmentTest, EqualSettingsAreNotResentAndAResetForcesOneRebuild) {
    environment->setAmbientMode(3);
    environment->setAmbientSkyColour(ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
    activate();
    manager->update();
    ASSERT_FLOAT_EQ(mean()[1], 1.0f);
    // The call goes straight to the update manager, so the hash held by the GIManager stays as it
    // was. The next update therefore sees equal settings, and the mean of 0 proves that it sent
    // nothing.
    manager->updateManager->clearEnvironment(manager->environmentId);  // the library forgets it
    manager->update();
    EXPECT_FLOAT_EQ(mean()[1], 0.0f);  // nothing changed, nothing sent
    manager->resetEnvironmentHash();
    manager->update();
    EXPECT_FLOAT_EQ(mean()[1], 1.0f);
}

TEST_F(GIEnvironmentTest, AnEnvironmentThatDoesNotFeedRealtimeGIIsCleared) {
    environment->setAmbientMode(3);
    environment->setAmbientSkyColour(ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    activate();
    manager->update();
    ASSERT_FLOAT_EQ(mean()[2], 1.0f);
    settings->giSettings().environmentSource = 1;  // baked GI supplies it
    manager->update();
    EXPECT_FLOAT_EQ(mean()[2], 0.0f);
    // The stored hash is emptied along with the environment. If the old one stayed, going back to
    // the earlier source with the same colours could pass for no change.
    EXPECT_EQ(manager->environmentHash, Hash128());
}

TEST_F(GIEnvironmentTest, AmbientHashesFollowTheirInputs) {
    environment->setAmbientSkyColour(ColorRGBAf(0.3f, 0.4f, 0.5f, 1.0f));
    // Mode 0 without a sky: the flat hash, then mode 0 and the constant.
    environment->setAmbientMode(0);
    // Rebuilds the expected hash by hand. giChainHash changes it in place, so the order of the
    // steps is part of the result: flat colour first, then the mode, then the constant.
    Hash128 expected = hashFlatAmbient(*environment);
    const int32_t zero = 0;
    giChainHash(expected, &zero, 4);
    const uint32_t constant = kGIEnvironmentHashConstant;
    giChainHash(expected, &constant, 4);
    const Hash128 modeZero = hashEnvironmentLighting();
    EXPECT_EQ(modeZero, expected);
    environment->setAmbientMode(2);
    EXPECT_NE(hashEnvironmentLighting(), modeZero);

    // A black colour: the flat part is zero, the whole is not.
    environment->setAmbientSkyColour(ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(hashFlatAmbient(*environment), Hash128());
    // A black environment must not hash to the empty value, because that is what the manager holds
    // after clearing.
    EXPECT_NE(hashEnvironmentLighting(), Hash128());

    // Quantisation: values within one step hash alike.
    const float a[3] = {1.0f, 2.0f, 3.0f};
    // A fifth of a step away from 1.0 in b and two steps away in c, whatever the scale is.
    const float b[3] = {1.0f + 0.2f / static_cast<float>(kGIQuantizeScale), 2.0f, 3.0f};
    const float c[3] = {1.0f + 2.0f / static_cast<float>(kGIQuantizeScale), 2.0f, 3.0f};
    EXPECT_EQ(hashQuantizedVector3(a), hashQuantizedVector3(b));
    EXPECT_NE(hashQuantizedVector3(a), hashQuantizedVector3(c));
}

TEST_F(GIEnvironmentTest, SkyMaterialHashesSeeScaleAndOffsetButNotTheTextureOrTheOrder) {
    const PropertyNameId mainTex = propertyIdOf("_MainTex");
    const PropertyNameId tint = propertyIdOf("_Tint");
    const PropertyNameId exposure = propertyIdOf("_Exposure");
    // Writes the same three properties in one of two insertion orders. Only the texture id and the
    // scale differ between the materials, so a differing hash can be traced to one of them.
    auto fill = [&](MaterialAsset* material, bool reversed, InstanceId texture, float scale) {
        SavedMaterialProperties& saved = material->savedProperties();
        SavedTextureProperty entry;
        entry.scale = Vector2(scale, 1.0f);
        entry.texture.instanceId = texture;
        if (reversed) {
            saved.colors[tint] = Vector4(1, 0.5f, 0.25f, 1);
            saved.floats[exposure] = 1.5f;
            saved.textures[mainTex] = entry;
        } else {
            saved.textures[mainTex] = entry;
            saved.floats[exposure] = 1.5f;
            saved.colors[tint] = Vector4(1, 0.5f, 0.25f, 1);
        }
    };
    MaterialAsset* first = make<MaterialAsset>();
    MaterialAsset* reordered = make<MaterialAsset>();
    MaterialAsset* otherTexture = make<MaterialAsset>();
    MaterialAsset* scaled = make<MaterialAsset>();
    fill(first, false, 11, 1.0f);
    fill(reordered, true, 11, 1.0f);
    fill(otherTexture, false, 12, 1.0f);
    fill(scaled, false, 11, 2.0f);
    EXPECT_EQ(hashMaterialProperties(nullptr), Hash128());
    EXPECT_EQ(hashMaterialProperties(reordered), hashMaterialProperties(first));
    // A swapped texture leaves the hash equal, so the hash alone does not reveal such a change.
    EXPECT_EQ(hashMaterialProperties(otherTexture), hashMaterialProperties(first));
    EXPECT_NE(hashMaterialProperties(scaled), hashMaterialProperties(first));
    EXPECT_NE(hashSkyAmbient(*environment, scaled), hashSkyAmbient(*environment, first));
}

}  // namespace
}  // namespace engine::gi
