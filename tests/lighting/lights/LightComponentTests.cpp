// The light component: copy on write against a held record, the setters'
// refresh, the running lifecycle in the active-light list, and the glow and
// flare entries it keeps.

#include "lighting/lights/LightComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "LightTestHelpers.h"
#include "lighting/lights/LightAnimationBinding.h"
#include "lighting/lights/LightConstants.h"
#include "core/services/ServiceSlots.h"
#include "math/ColorSpace.h"
#include "objects/model/ClassIds.h"

namespace engine::test {
namespace {

using LightComponentTest = LightFixture;

// The list is a ring closed by its head node, which stands for no light. The walk therefore stops
// when next leads back to the head, and an empty list ends it at once.
std::vector<LightComponent*> listed() {
    std::vector<LightComponent*> out;
    const ActiveLightList* list = getActiveLightList();
    for (const ActiveLightNode* n = list->first(); n != list->head(); n = n->next) out.push_back(n->light);
    return out;
}

// Each case holds a second reference to the light's record and then writes through the component.
// A write that skips the copy would change data that someone else, such as a set of active lights,
// is still reading. A new write path to the record needs a row here.
TEST_F(LightComponentTest, EveryWriteLeavesAHeldRecordUnchanged) {
    LightAnimationBinding binder;
    struct Case {
        const char* name;
        std::function<void(LightComponent*)> write;
    };
    const Case cases[] = {
        {"type", [](LightComponent* l) { l->setLightType(kLightSpot); }},
        {"colour", [](LightComponent* l) { l->setColor(ColorRGBAf(0.25f, 0, 0, 1)); }},
        {"intensity", [](LightComponent* l) { l->setIntensity(3.0f); }},
        {"spot angle", [](LightComponent* l) { l->setSpotAngle(50.0f); }},
        {"cookie size", [](LightComponent* l) { l->setCookieSize(4.0f); }},
        {"glow", [](LightComponent* l) { l->setGlowEnabled(true); }},
        {"range", [](LightComponent* l) { l->setRange(3.0f); }},
        {"shadow type", [](LightComponent* l) { l->setShadowType(2); }},
        {"bake index", [](LightComponent* l) { l->setBakeIndex(5); }},
        {"animated shadow strength",
         [&binder](LightComponent* l) {
             // This write goes through the animation binding instead of a setter, yet it must copy
             // in the same way. The binding needs its target set and is asked for its value type
             // before the value is written.
             PropertyBinding b;
             b.target = l;
             binder.bind("shadowStrength", false, &b);
             ASSERT_EQ(binder.valueType(&b), kPrimitiveFloat);
             binder.setFloat(&b, 0.25f);
         }},
        {"reset", [](LightComponent* l) { l->resetToDefaults(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a light of its own, so no earlier write has already split the record.
        LightComponent* light = makeRunningLight(c.name);
        LightSharedData* held = light->sharedDataPointer();
        held->retain();
        // A copy by value is needed for the comparison, because held points at the very record
        // that a wrong write would change.
        LightSharedData before(*held, kMemDefault);
        c.write(light);
        // Three things show a proper copy: the component points elsewhere, it alone holds the new
        // record, and the old one is left with just the reference taken above.
        EXPECT_NE(light->sharedDataPointer(), held);
        EXPECT_EQ(light->sharedData().referenceCount(), 1);
        EXPECT_EQ(held->referenceCount(), 1);
        EXPECT_EQ(held->lightType, before.lightType);
        EXPECT_EQ(held->color.r, before.color.r);
        EXPECT_EQ(held->intensity, before.intensity);
        EXPECT_EQ(held->spotAngle, before.spotAngle);
        EXPECT_EQ(held->cookieSize, before.cookieSize);
        EXPECT_EQ(held->glowEnabled, before.glowEnabled);
        EXPECT_EQ(held->range, before.range);
        EXPECT_EQ(held->shadowSettings.shadowType, before.shadowSettings.shadowType);
        EXPECT_EQ(held->shadowSettings.strength, before.shadowSettings.strength);
        EXPECT_EQ(held->bakeIndex, before.bakeIndex);
        // Gives back the last reference to the old record, so held must not be used after this.
        held->releaseReference();
    }
}

// The other half of copy on write: with a single holder the setter must not allocate, so the
// pointer stays the same.
TEST_F(LightComponentTest, AnUnsharedRecordIsWrittenInPlace) {
    LightComponent* light = makeRunningLight();
    LightSharedData* record = light->sharedDataPointer();
    light->setIntensity(2.0f);
    EXPECT_EQ(light->sharedDataPointer(), record);
}

TEST_F(LightComponentTest, IntensityIsClampedToItsRange) {
    LightComponent* light = makeRunningLight();
    // Each row is the value set and the value stored. Exact comparison works, since a clamp
    // returns either its input or one of the bounds.
    const float cases[][2] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {100.0f, kLightMaxIntensity}};
    for (const auto& c : cases) {
        light->setIntensity(c[0]);
        EXPECT_EQ(light->sharedData().intensity, c[1]) << c[0];
    }
}

TEST_F(LightComponentTest, RunningLightsFormTheListInStartOrder) {
    LightComponent* a = makeRunningLight("a", {1, 0, 0});
    LightComponent* b = makeRunningLight("b");
    LightComponent* c = makeRunningLight("c");
    EXPECT_EQ(listed(), (std::vector<LightComponent*>{a, b, c}));
    // Started again: it moves to the tail.
    a->startRunning();
    // Starting a light that is already listed has to unlink it first. The list still has three
    // entries, with a moved from the front to the end.
    EXPECT_EQ(listed(), (std::vector<LightComponent*>{b, c, a}));
    EXPECT_FLOAT_EQ(a->sharedData().getPosition().x, 1.0f);

    // Disabling stops the light and unlinks it, and enabling starts it anew. It does not get its
    // old place back: {c, a} becomes {c, a, b}.
    b->setEnabled(0);
    EXPECT_FALSE(b->running());
    EXPECT_FALSE(b->isListed());
    EXPECT_EQ(listed(), (std::vector<LightComponent*>{c, a}));
    getActiveLightList()->remove(b);  // unlinked: no effect
    EXPECT_EQ(getActiveLightList()->count(), 2);
    b->setEnabled(1);
    EXPECT_EQ(listed(), (std::vector<LightComponent*>{c, a, b}));
}

TEST_F(LightComponentTest, AMoveRefreshesARunningLightOnly) {
    LightComponent* light = makeRunningLight("moving");
    LightComponent* idle = makeLight("idle");
    // Disabled before finishSetup, so this light never starts running and is not refreshed by the
    // move below.
    idle->setEnabled(0);
    idle->finishSetup(0);
    light->getEntity()->getTransform()->setLocalPosition({4, 5, 6});
    idle->getEntity()->getTransform()->setLocalPosition({4, 5, 6});
    EXPECT_FLOAT_EQ(light->sharedData().getPosition().y, 5.0f);
    // The refresh must reach the derived GPU record as well as the matrix, because the shaders'
    // values are taken from that record.
    EXPECT_FLOAT_EQ(light->sharedData().gpuRecord.position.y, 5.0f);
    EXPECT_FLOAT_EQ(idle->sharedData().getPosition().y, 0.0f);
}

TEST_F(LightComponentTest, GlowEntriesFollowTheFlagTheColourAndTheSize) {
    LightComponent* light = makeRunningLight("glowing", {1, 2, 3});
    // The layer is set before the glow is switched on, so the new entry picks it up as the mask 1
    // << 4 = 16.
    light->getEntity()->setLayer(4);
    EXPECT_EQ(light->glowId(), 0);
    light->setColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    light->setIntensity(1.5f);
    light->setGlowEnabled(true);
    ASSERT_EQ(light->glowId(), 1);
    const GlowEntry* entry = getGlowManager()->findEntry(1);
    ASSERT_NE(entry, nullptr);
    // The strength is converted to gamma before it scales the colour, while the size further down
    // uses it unconverted. The channels are packed from the lowest byte up as red, green, blue and
    // alpha, and alpha is scaled by the same factor.
    const float k = 1.5f * linearToGamma(kDefaultGlowStrength);
    const uint32_t want = uint32_t(floatToByteRounded(0.5f * k)) | uint32_t(floatToByteRounded(0.25f * k)) << 8 |
                          uint32_t(floatToByteRounded(1.0f * k)) << 16 | uint32_t(floatToByteRounded(1.0f * k)) << 24;
    EXPECT_EQ(entry->color, want);
    EXPECT_FLOAT_EQ(entry->size, kLightDefaultRange * kDefaultGlowStrength);
    EXPECT_FLOAT_EQ(entry->position.z, 3.0f);
    EXPECT_EQ(entry->layerMask, 1u << 4);

    // An area light's glow follows the larger side of its area.
    light->makeSharedDataUnique()->areaSize = Vector2(3.0f, 7.0f);
    // The area size was written straight into the record, which by itself refreshes nothing. The
    // refresh inside setLightType is what carries it to the glow entry, so the two steps must stay
    // in this order.
    light->setLightType(kLightArea);
    EXPECT_FLOAT_EQ(getGlowManager()->findEntry(1)->size, 7.0f * kDefaultGlowStrength);

    light->setGlowEnabled(false);
    // An id of 0 means that the light has no glow entry, so real ids begin at 1.
    EXPECT_EQ(light->glowId(), 0);
    EXPECT_EQ(getGlowManager()->entries().size(), 0);
}

// A new id is the last entry's id plus one, or 1 when there are no entries. Removing 3 from {1, 2,
// 3} makes 3 available again, whereas removing 1 from {1, 2, 3} leaves 3 at the end and the next
// id is 4. An id can thus be reused once its entry is gone, so a holder must forget it on removal.
TEST_F(LightComponentTest, GlowIdsAreTheLastPlusOne) {
    GlowManager& glows = *getGlowManager();
    EXPECT_EQ(glows.addEntry(), 1);
    EXPECT_EQ(glows.addEntry(), 2);
    EXPECT_EQ(glows.addEntry(), 3);
    glows.removeEntry(3);
    EXPECT_EQ(glows.addEntry(), 3);
    glows.removeEntry(1);
    // Removal closes the gap and keeps the order. Moving the last entry into the hole would break
    // the ascending ids on which the next id rests.
    EXPECT_EQ(glows.entries()[0].id, 2);
    EXPECT_EQ(glows.addEntry(), 4);
    glows.updateEntry(99, {1, 1, 1}, 7, 2, 1);  // no such id: nothing
    glows.removeEntry(99);
    EXPECT_EQ(glows.entries().size(), 3);
    // The values of an entry before its first update: black with full alpha in the top byte, size
    // 1 and the lowest layer bit.
    const GlowEntry& fresh = glows.entries()[2];
    EXPECT_EQ(fresh.color, 0xff000000u);
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layerMask, 1u);
}

TEST_F(LightComponentTest, GlowUpdatesFindEveryIdLeftAfterRemovals) {
    GlowManager& glows = *getGlowManager();
    for (int32_t i = 1; i <= 9; ++i) EXPECT_EQ(glows.addEntry(), i);
    // The removals leave gaps at the front, in the middle and at the end, so an id no longer gives
    // its index: id 6 now sits at index 2.
    for (int32_t id : {1, 4, 5, 9}) glows.removeEntry(id);
    // Each size is the id times ten, which shows whose update reached an entry. The loop also runs
    // over removed ids and over 0 and 10, which must not touch a neighbour.
    for (int32_t id = 0; id <= 10; ++id) glows.updateEntry(id, {0, 0, 0}, 0, float(id) * 10.0f, 1);
    ASSERT_EQ(glows.entries().size(), 5);
    const int32_t kept[] = {2, 3, 6, 7, 8};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(kept[i]);
        EXPECT_EQ(glows.entries()[i].id, kept[i]);
        EXPECT_EQ(glows.entries()[i].size, float(kept[i]) * 10.0f) << "each update lands on its own entry";
        ASSERT_NE(glows.findEntry(kept[i]), nullptr);
        EXPECT_EQ(glows.findEntry(kept[i])->id, kept[i]);
    }
    for (int32_t id : {0, 1, 4, 5, 9, 10}) EXPECT_EQ(glows.findEntry(id), nullptr) << id;
}

TEST_F(LightComponentTest, StoppingDropsTheGlowAndTheFlare) {
    LightComponent* light = makeRunningLight("flare", {0, 1, 0});
    InstanceId asset = makeTexture<FlatTexture>(4, 4)->getInstanceId();
    light->setGlowEnabled(true);
    light->setFlareAssetId(asset);
    // Handle 0 is a valid flare and -1 means none, unlike the glow id, where 0 means none.
    ASSERT_EQ(light->flareHandle(), 0);
    EXPECT_TRUE(flares.entries[0].used);
    EXPECT_EQ(flares.entries[0].asset, asset);
    EXPECT_FALSE(flares.entries[0].directional);
    EXPECT_FLOAT_EQ(flares.entries[0].where.y, 1.0f);
    EXPECT_EQ(flares.entries[0].ignoreMask, 6u);

    // For a directional light the flare's vector holds a direction in place of a position, so it
    // changes from (0, 1, 0) to (0, 0, 1).
    light->setLightType(kLightDirectional);
    EXPECT_TRUE(flares.entries[0].directional);
    EXPECT_FLOAT_EQ(flares.entries[0].where.z, 1.0f);  // the forward direction

    light->setEnabled(0);
    EXPECT_EQ(light->glowId(), 0);
    EXPECT_EQ(light->flareHandle(), -1);
    EXPECT_FALSE(flares.entries[0].used);
    EXPECT_EQ(getGlowManager()->entries().size(), 0);

    // A flare set while stopped waits for the light to run.
    light->setFlareAssetId(0);
    light->setFlareAssetId(asset);
    // The asset is stored but no flare is made, because the light is not running.
    EXPECT_EQ(light->flareHandle(), -1);
    light->setEnabled(1);
    // The released entry 0 is not handed out again here, so the new flare has handle 1. The glow
    // comes back as well, because stopping removed its entry but left the flag in the record.
    EXPECT_EQ(light->flareHandle(), 1);
    EXPECT_NE(light->glowId(), 0);
}

TEST_F(LightComponentTest, TheAnimationBindingKnowsThirteenProperties) {
    LightComponent* light = makeRunningLight();
    LightAnimationBinding binder;
    for (int32_t i = 0; i < kLightPropertyCount; ++i) {
        PropertyBinding b;
        b.target = light;
        ASSERT_TRUE(binder.bind(kLightPropertyNames[i], false, &b));
        // Glow is the one property reported as a bool; the others are floats. The index in the
        // binding equals the position in kLightPropertyNames, so the names and the property
        // constants must keep the same order.
        EXPECT_EQ(binder.valueType(&b), i == kLightPropertyGlow ? kPrimitiveBool : kPrimitiveFloat) << i;
        EXPECT_EQ(b.index, i);
    }
    PropertyBinding unknown;
    binder.bind("nothing", false, &unknown);
    // An unknown name shows as a value type of -1.
    EXPECT_EQ(binder.valueType(&unknown), -1);
    PropertyBinding unusable;
    binder.bind("intensity", false, &unusable);
    // The flag outweighs a name that is known: intensity would otherwise report a float.
    unusable.unusable = 1;
    EXPECT_EQ(binder.valueType(&unusable), -1);

    PropertyBinding b;
    b.target = light;
    binder.bind("glowEnabled", false, &b);
    binder.valueType(&b);
    // A float turns into a bool by comparison with zero. NaN is not equal to zero, so it switches
    // the glow on, and only 0 switches it off.
    binder.setFloat(&b, NAN);
    EXPECT_EQ(light->sharedData().glowEnabled, 1);
    binder.setFloat(&b, 0.0f);
    EXPECT_EQ(light->sharedData().glowEnabled, 0);
    binder.bind("range", false, &b);
    binder.valueType(&b);
    // A range below the floor becomes exactly 0 and is not raised to the floor.
    binder.setFloat(&b, kLightAnimatedRangeFloor * 0.5f);
    EXPECT_EQ(light->sharedData().range, 0.0f);
    // The same binding is bound again to another property; its target stays as set. A colour
    // channel is written on its own and reads back unchanged through the binder.
    binder.bind("color.g", false, &b);
    binder.valueType(&b);
    binder.setFloat(&b, 0.5f);
    EXPECT_EQ(light->sharedData().color.g, 0.5f);
    EXPECT_EQ(binder.getFloat(&b), 0.5f);
}

// Keeps the arguments of the latest registration. The binder pointer is only borrowed and is dead
// once the binding is destroyed.
struct RecordingMeshModule final : MeshModuleInterface {
    void registerPropertyBinder(int32_t id, int32_t kind, PropertyBinder* registered) override {
        classId = id;
        bindingKind = kind;
        binder = registered;
    }
    int32_t classId = 0;
    int32_t bindingKind = 0;
    PropertyBinder* binder = nullptr;
};

TEST_F(LightComponentTest, TheBindingIsHandedToAnInstalledMeshModuleOnly) {
    // Any binding that already exists has to go first, or the null check below would see it
    // instead of the result of creating one without a module.
    destroyLightAnimationBinding();
    createLightAnimationBinding();
    EXPECT_EQ(getLightAnimationBinding(), nullptr);
    RecordingMeshModule module;
    setMeshModuleInterface(&module);
    createLightAnimationBinding();
    // The module lives on this function's stack, so it must be taken out of the slot before the
    // test ends. The binding itself outlives the module's stay in the slot.
    setMeshModuleInterface(nullptr);
    ASSERT_NE(getLightAnimationBinding(), nullptr);
    EXPECT_EQ(module.classId, kClassIdLightComponent);
    EXPECT_EQ(module.bindingKind, 25);
    EXPECT_EQ(module.binder, getLightAnimationBinding());
    destroyLightAnimationBinding();
    EXPECT_EQ(getLightAnimationBinding(), nullptr);
}

}  // namespace
}  // namespace engine::test
