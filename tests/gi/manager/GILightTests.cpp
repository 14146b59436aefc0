/*
 * Checks which running lights the GI manager tracks and in what form they reach the library. Tests
 * edit a light, call manager->update() and then compare two views: liveLights, the manager's own
 * record, and library().lights(), what was really sent. Both are looked up by the light's hash,
 * which is computed from the light's current state, so the old hash has to be taken before an edit
 * to find the old record. The views may differ: area lights and lights with bounce 0 can be live
 * without being sent.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/settings/SceneTextureSettings.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GILights.h"
#include "gi/manager/GIManager.h"
#include "lighting/lights/LightTestHelpers.h"
#include "math/ColorSpace.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::gi {
namespace {

constexpr int32_t kSpot = kGILightSpot;
constexpr int32_t kDirectional = kGILightDirectional;
constexpr int32_t kPoint = kGILightPoint;
constexpr int32_t kArea = kGILightArea;

// Running lights on active entities, an active per-scene settings record with
// real-time GI on, and a manager whose update manager (synchronous update
// thread) exists.
class GILightTest : public test::LightFixture {
protected:
    // The synchronous mode and the settings record are in place before the manager is built and
    // loaded. The 4 passed to the manager bounds its workers: a work share of 100 percent gives 4
    // threads in the rebuild test.
    void SetUp() override {
        LightFixture::SetUp();
        giLibraryUseAsynchronousUpdateThread(false);
        settings = make<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
        setGlobalManager(kSceneTextureSettingsSlot, settings);
        manager = std::make_unique<GIManager>(4);
        manager->loadSceneData("");
        ASSERT_NE(manager->updateManager, nullptr);
    }
    // The manager goes first, while the settings are still registered. The slot and the thread
    // mode outlive a test, so both are put back for whatever runs next.
    void TearDown() override {
        manager.reset();
        setGlobalManager(kSceneTextureSettingsSlot, nullptr);
        giLibraryUseAsynchronousUpdateThread(true);
        LightFixture::TearDown();
    }

    // The three colour channels differ, so a swapped channel or a missed conversion shows up in
    // the descriptor checks.
    LightComponent* light(int32_t type, Vector3 position = {0, 0, 0}) {
        LightComponent* made = makeRunningLight("gi light", position);
        made->setLightType(type);
        made->setRange(10.0f);
        made->setColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
        made->refresh();
        return made;
    }
    // Fetched through the manager on each call, so it stays valid after an update that replaces
    // the update manager. Don't keep the reference across such an update.
    GIUpdateThread& library() { return manager->updateManager->updateThread(); }

    SceneTextureSettings* settings = nullptr;
    std::unique_ptr<GIManager> manager;
};

TEST_F(GILightTest, HashesChangeWithWhatTheGILightingSees) {
    struct Case {
        const char* name;
        int32_t type;
        void (*edit)(LightComponent*);
        // True when the edit must leave the hash as it was, false when it must change it.
        bool same;
    };
    // A directional light has no meaningful position, so only its rotation counts; the quaternion
    // is a quarter turn about Y. An area light is hashed by the areaRange in its shared data, not
    // by the range the other types use.
    const Case cases[] = {
        {"directional moved", kDirectional,
         [](LightComponent* l) { l->getEntity()->getTransform()->setLocalPosition({5, 6, 7}); }, true},
        {"directional turned", kDirectional,
         [](LightComponent* l) { l->getEntity()->getTransform()->setLocalRotation({0, 0.7071068f, 0, 0.7071068f}); },
         false},
        {"point moved", kPoint, [](LightComponent* l) { l->getEntity()->getTransform()->setLocalPosition({5, 6, 7}); },
         false},
        {"point moved within one quantisation step", kPoint,
         [](LightComponent* l) { l->getEntity()->getTransform()->setLocalPosition({0.0001f, 0, 0}); }, true},
        {"colour", kPoint, [](LightComponent* l) { l->setColor(ColorRGBAf(0, 1, 0, 1)); }, false},
        {"range", kSpot, [](LightComponent* l) { l->setRange(3.0f); }, false},
        {"spot angle", kSpot, [](LightComponent* l) { l->setSpotAngle(12.0f); }, false},
        {"area range field", kArea, [](LightComponent* l) { l->makeSharedDataUnique()->areaRange = 4.0f; }, false},
        {"area's own range is not hashed", kArea, [](LightComponent* l) { l->setRange(3.0f); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightComponent* l = light(c.type);
        const Hash128 before = hashGILight(*l);
        c.edit(l);
        EXPECT_EQ(hashGILight(*l) == before, c.same);
    }
}

TEST_F(GILightTest, AnEditedLightIsOneRemovalAndOneAdditionAndAreaLightsAreNeverSent) {
    LightComponent* point = light(kPoint, {1, 2, 3});
    LightComponent* spot = light(kSpot);
    LightComponent* area = light(kArea);
    manager->update();
    EXPECT_EQ(manager->liveLights.size(), 2);  // an area light's mode value 2 is outside mask 4
    ASSERT_EQ(library().lights().size(), 2);
    EXPECT_EQ(library().findLight(hashGILight(*area)), nullptr);
    // Saved now because setColor below changes the hash, and the old record could not be found
    // afterwards.
    const Hash128 oldHash = hashGILight(*point);
    ASSERT_NE(library().findLight(oldHash), nullptr);

    // The point light's descriptor: kind 1, its position, its linear colour, its range, the falloff table.
    GIPointLightDesc sent;
    // Copied as bytes, so neither the alignment nor the declared type of the stored descriptor
    // matters.
    std::memcpy(&sent, library().findLight(oldHash)->descriptor, sizeof(sent));
    EXPECT_EQ(sent.kind, 1);
    EXPECT_FLOAT_EQ(sent.position[2], 3.0f);
    EXPECT_FLOAT_EQ(sent.colour[1], gammaToLinear(0.5f));
    EXPECT_FLOAT_EQ(sent.range, 10.0f);
    EXPECT_EQ(sent.falloff.table, manager->getFalloffTable());

    // The new colour gives a new hash, so update() sees one key gone and one added. Both sizes
    // stay at 2, and the untouched spot light keeps its record.
    point->setColor(ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
    manager->update();
    EXPECT_EQ(library().findLight(oldHash), nullptr);
    EXPECT_NE(library().findLight(hashGILight(*point)), nullptr);
    EXPECT_EQ(library().lights().size(), 2);
    EXPECT_EQ(manager->liveLights.size(), 2);
    EXPECT_NE(library().findLight(hashGILight(*spot)), nullptr);

    // Nothing changed: the live set's hash matches and nothing is sent.
    manager->update();
    EXPECT_EQ(library().lights().size(), 2);

    // An area light that reaches the live set is tracked there and never sent.
    EXPECT_FALSE(manager->sendLight(hashGILight(*area), *area));
    // Feeds the change step by hand, past the mask that kept the area light out of update(). The
    // live set grows from 2 to 3 while the library stays at 2.
    DynamicArray<GILightKeyRecord> added(kMemScratch);
    DynamicArray<GILightKeyRecord> none(kMemScratch);
    added.push_back(GILightKeyRecord{hashGILight(*area), area->getInstanceId()});
    manager->applyLightChanges(added, none);
    EXPECT_EQ(manager->liveLights.size(), 3);
    EXPECT_EQ(library().lights().size(), 2);
}

TEST_F(GILightTest, ARebuiltUpdateManagerGetsEveryLightAgain) {
    light(kPoint);
    light(kDirectional);
    manager->update();
    ASSERT_EQ(library().lights().size(), 2);
    // The new share forces a new update manager, whose library starts without lights. Neither
    // light has changed, so comparing hashes alone would send nothing and leave the library empty.
    settings->setGIWorkPercentage(100);
    manager->update();
    EXPECT_EQ(manager->workerThreadCount, 4);
    EXPECT_EQ(library().lights().size(), 2);
    EXPECT_EQ(manager->liveLights.size(), 2);
}

TEST_F(GILightTest, OnlyLightsOfTheRealtimeModeWhoseEntitiesAreActiveTakePart) {
    LightComponent* realtime = light(kPoint);
    LightComponent* baked = light(kPoint, {1, 0, 0});
    // The mask test is bitwise: 2 & 4 is 0, so this light is left out, although its entity is
    // active.
    baked->makeSharedDataUnique()->bakeMode = 2;
    LightComponent* hidden = light(kPoint, {2, 0, 0});
    hidden->getEntity()->setActive(false);
    DynamicArray<LightComponent*> lights(kMemScratch);
    EXPECT_EQ(collectGILightsForMask(lights, 4), 1);
    ASSERT_EQ(lights.size(), 1);
    EXPECT_EQ(lights[0], realtime);
    DynamicArray<LightComponent*> all(kMemScratch);
    EXPECT_EQ(collectGILights(all, 4, true), 2);  // the inactive entity's light is not running
    EXPECT_EQ(findLightById(realtime->getInstanceId()), realtime);
    // An entity's id is a valid object id but not a light's, and the lookup answers null instead
    // of returning the wrong type.
    EXPECT_EQ(findLightById(realtime->getEntity()->getInstanceId()), nullptr);
}

TEST_F(GILightTest, DirectionsAndSpotAnglesForTheLibrary) {
    LightComponent* directional = light(kDirectional);
    directional->getEntity()->getTransform()->setLocalRotation({0, 0.7071068f, 0, 0.7071068f});  // +Z to +X
    float direction[4];
    giLightDirection(*directional, direction);
    EXPECT_NEAR(direction[0], 1.0f, 1e-5f);
    EXPECT_NEAR(direction[2], 0.0f, 1e-5f);
    LightComponent* point = light(kPoint);
    // The buffer still holds about (1, 0, 0) from the directional light, so the zeros below prove
    // that the call overwrites it for a point light.
    giLightDirection(*point, direction);
    EXPECT_EQ(direction[0], 0.0f);
    EXPECT_EQ(direction[2], 0.0f);
    EXPECT_EQ(giSpotInnerAngle(*point), 0.0f);
    LightComponent* spot = light(kSpot);
    spot->setSpotAngle(90.0f);
    // Half of 90 degrees is 45, whose tangent is 1, so the scaled tangent is just the factor and
    // the full inner angle is twice its arctangent.
    EXPECT_FLOAT_EQ(giSpotInnerAngle(*spot), 2.0f * std::atan(kGISpotInnerFactor));
}

TEST_F(GILightTest, TheBounceFactorScalesTheColourAndZeroKeepsTheRecordUnsent) {
    LightComponent* point = light(kPoint);
    point->setScale(0.5f);
    manager->update();
    const Hash128 halfHash = hashGILight(*point);
    ASSERT_NE(library().findLight(halfHash), nullptr);
    GIPointLightDesc sent;
    std::memcpy(&sent, library().findLight(halfHash)->descriptor, sizeof(sent));
    // The scale is applied before the conversion to linear: red 1.0 * 0.5 = 0.5 and green 0.5 *
    // 0.5 = 0.25 are then converted. Alpha is scaled as well but not converted, so it stays 0.5.
    EXPECT_FLOAT_EQ(sent.colour[0], gammaToLinear(0.5f));
    EXPECT_FLOAT_EQ(sent.colour[1], gammaToLinear(0.25f));
    EXPECT_FLOAT_EQ(sent.colour[3], 0.5f);

    // Bounce 0: the old hash leaves the library, the new record stays live and unsent.
    point->setScale(0.0f);
    // The record must stay live although nothing is sent. Dropping it would make the light look
    // newly added in each later update.
    manager->update();
    EXPECT_EQ(library().findLight(halfHash), nullptr);
    EXPECT_EQ(library().lights().size(), 0);
    ASSERT_EQ(manager->liveLights.size(), 1);
    EXPECT_NE(manager->liveLights.find(hashGILight(*point)), manager->liveLights.end());
    EXPECT_FALSE(manager->sendLight(hashGILight(*point), *point));

    // Back to 1: sent again.
    point->setScale(1.0f);
    manager->update();
    EXPECT_NE(library().findLight(hashGILight(*point)), nullptr);
    EXPECT_EQ(manager->liveLights.size(), 1);
}

}  // namespace
}  // namespace engine::gi
