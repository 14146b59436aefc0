/*
 * Tests how a level of detail is chosen, faded, registered per group and stored. The first tests
 * hand-build records and pass them to the selection functions, with the mask and fraction carried
 * from call to call as fade state. The fixture's tests go through a manager that turns each
 * group's heights into record distances, then compute masks per camera, indexed like the records.
 * Time comes from one scripted clock variable that the fixture resets, so a test must advance it
 * itself for a camera state to refresh or go stale. The last tests compare stored bytes with
 * hand-written streams and convert an older layout.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/meshes/MeshStoredForm.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/DetailLevelGroupManager.h"
#include "renderers/RendererTestFixture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Shared by the whole program because the manager takes a plain function as its clock. SetUp puts
// it back to 100, so time advanced by one test does not leak into the next.
double gNow = 0.0;
double scriptedNow() { return gNow; }

// Keeps the bit pattern, not the numeric value: levelFade holds either a float band width or a
// marker in the same 32-bit word.
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// A record with the given thresholds and fade values (all none when empty).
LodGroupRecord recordOf(std::vector<float> distances, std::vector<uint32_t> fades = {}, float worldSize = 1.0f) {
    // The cull distance becomes the largest threshold, so {2, 4, 8} culls from 8 on. With an
    // infinite last threshold it is infinite too, and no finite metric reaches it. Levels without
    // a given fade get 0, which means an immediate switch.
    LodGroupRecord record;
    record.worldSize = worldSize;
    record.levelCount = static_cast<uint32_t>(distances.size());
    for (size_t i = 0; i < distances.size(); ++i) {
        record.levelDistance[i] = distances[i];
        if (distances[i] > record.cullDistance) record.cullDistance = distances[i];
        record.levelFade[i] = i < fades.size() ? fades[i] : 0u;
    }
    return record;
}

TEST(LodSelectionTest, DistanceForcingBandsAndProgress) {
    struct Case {
        const char* name;
        LodGroupRecord record;
        float metric;
        int32_t start;
        uint8_t mask;
        float fraction;
    };
    // Metric 100 lies far past the cull distance of 8, so a result of 0b100 can only come from the
    // forced bit.
    LodGroupRecord forced = recordOf({2, 4, 8});
    forced.forcedMask = 1u << 2;
    // Mask bit n stands for level n, and 0 means culled. A level covers the metrics below its
    // threshold, so with {2, 4, 8} a metric of 3 picks level 1 and exactly 8 picks nothing. A band
    // of width 2 before threshold 10 runs from 8 to 10: at 9 both levels show and the fraction is
    // (10 - 9) / 2 = 0.5. Progress in level 0 starts at the world size, so with size 2 and
    // threshold 4 a metric of 3 is halfway.
    const Case cases[] = {
        {"forced level wins over culling", forced, 100.0f, 0, 0b100, 0.0f},
        {"first level", recordOf({2, 4, 8}), 1.0f, 0, 0b001, 0.0f},
        {"second level", recordOf({2, 4, 8}), 3.0f, 0, 0b010, 0.0f},
        {"at the cull distance", recordOf({2, 4, 8}), 8.0f, 0, 0, 0.0f},
        {"start at or past the count culls", recordOf({2, 4, 8}), 1.0f, 3, 0, 0.0f},
        {"start skips finer levels", recordOf({2, 4, 8}), 1.0f, 1, 0b010, 0.0f},
        {"inside a band", recordOf({10, 20}, {bitsOf(2.0f)}), 9.0f, 0, 0b011, 0.5f},
        {"before a band", recordOf({10, 20}, {bitsOf(2.0f)}), 7.0f, 0, 0b001, 0.0f},
        {"progress inside level 1", recordOf({4, 8}, {kLodProgressMarker, kLodProgressMarker}), 6.0f, 0, 0b010, 0.5f},
        {"progress of level 0 from the world size",
         recordOf({4, 8}, {kLodProgressMarker}, 2.0f), 3.0f, 0, 0b001, 0.5f},
        {"relative height 0 never ends", recordOf({1, std::numeric_limits<float>::infinity()}), 1e30f, 0, 0b010, 0.0f},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects, so a call that leaves either output unwritten
        // fails the comparison.
        uint8_t mask = 0xff;
        float fraction = -1.0f;
        selectLodLevel(c.record, c.metric, c.start, (1u << c.start) & 0xffu, 0.1f, mask, fraction);
        EXPECT_EQ(mask, c.mask) << c.name;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.name;
    }
}

TEST(LodSelectionTest, TimedFadeToTheCoarserLevelStepsDown) {
    // Metric 15 lies in level 1 (10 to 20) while the mask starts at level 0, so a timed fade has
    // to begin. The mask and fraction are both input and output: each call continues from what the
    // previous one left.
    const LodGroupRecord record = recordOf({10, 20}, {kLodTimedFadeInMarker, kLodTimedFadeMarker});
    uint8_t mask = 0b01;
    float fraction = 0.0f;
    // The first call only starts the fade: it adds the coarser bit and sets the fraction to 1
    // without taking the step off.
    selectLodLevel(record, 15.0f, 0, 1, 0.25f, mask, fraction);
    EXPECT_EQ(mask, 0b11);
    EXPECT_FLOAT_EQ(fraction, 1.0f);
    std::vector<float> seen;
    // Four steps of 0.25 bring the fraction from 1 to 0, and on reaching 0 the finer bit is
    // dropped. These values are exact in binary, so the list can be compared with plain equality.
    for (int i = 0; i < 4; ++i) {
        selectLodLevel(record, 15.0f, 0, 1, 0.25f, mask, fraction);
        seen.push_back(fraction);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(mask, 0b10);
    // Without a step the switch is immediate.
    mask = 0b01;
    selectLodLevel(record, 15.0f, 0, 1, 0.0f, mask, fraction);
    EXPECT_EQ(mask, 0b10);
    // Back to the finer level: 0 up to 1.
    selectLodLevel(record, 5.0f, 0, 1, 0.5f, mask, fraction);
    EXPECT_EQ(mask, 0b11);
    EXPECT_FLOAT_EQ(fraction, 0.0f);
    // The fraction goes 0, 0.5, 1 over the three calls. Reaching 1 ends the fade, and only the
    // finer bit stays.
    selectLodLevel(record, 5.0f, 0, 1, 0.5f, mask, fraction);
    selectLodLevel(record, 5.0f, 0, 1, 0.5f, mask, fraction);
    EXPECT_EQ(mask, 0b01);
}

TEST(LodSelectionTest, TimedFadeOutPassesTheCulledBit) {
    // Metric 50 is past the last threshold of 30. The culled state takes the bit after the last
    // level, here bit 3, so that fading out works like a fade to one more, coarser level.
    const LodGroupRecord record =
        recordOf({10, 20, 30}, {kLodTimedFadeInMarker, kLodTimedFadeMarker, kLodTimedFadeMarker});
    uint8_t mask = 0b100;
    float fraction = 0.0f;
    std::vector<uint8_t> masks;
    for (int i = 0; i < 4; ++i) {
        selectLodLevel(record, 50.0f, 0, 1, 0.5f, mask, fraction);
        masks.push_back(mask);
    }
    // With a step of 0.5 the fraction goes 1, 0.5, 0. The third call therefore drops bit 2, and
    // the fourth shows that the culled state is stable.
    EXPECT_EQ(masks, (std::vector<uint8_t>{0b1100, 0b1100, 0b1000, 0b1000}));
    EXPECT_FLOAT_EQ(fraction, 0.0f);
}

TEST(LodSelectionTest, FadeFactors) {
    struct Case {
        uint32_t renderer;
        uint32_t group;
        float fraction;
        float expected;
    };
    // With two neighbouring group bits set, a renderer in the finer level gets the fraction f and
    // one in the coarser level gets 1 - f: 0.25 gives 0.25 and 0.75. A renderer in both levels
    // gets 0, meaning no fade. With a single group bit that the renderer shares, a positive
    // fraction is progress and comes back negated, as 0.3 to -0.3. A group mask of none or three
    // bits gives 0, as does a negative fraction.
    const Case cases[] = {
        {0b10, 0b11, 0.25f, 0.75f},   {0b01, 0b11, 0.25f, 0.25f}, {0b111, 0b100, 0.3f, -0.3f},
        {0b11, 0b11, 0.6f, 0.0f},     {0b01, 0b00, 0.6f, 0.0f},   {0b01, 0b111, 0.6f, 0.0f},
        {0b1000, 0b1100, 0.4f, 0.6f},  {0b01, 0b01, -0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(lodFadeFactor(c.renderer, c.group, c.fraction), c.expected)
            << c.renderer << " " << c.group << " " << c.fraction;
    }
    // The weights of both sides of a fade stay strictly inside (0, 1) and off the split.
    for (float f : {0.0f, 0.5f, 1.0f}) {
        // The inputs are the values most likely to break this: both ends and the middle. A factor
        // of exactly 0 would read as no fade at all, so the ends have to be nudged inwards.
        const float finer = lodFadeFactor(0b01, 0b11, f);
        EXPECT_GT(finer, 0.0f);
        EXPECT_LT(finer, 1.0f);
        EXPECT_NE(finer, 0.5f);
    }
}

// Gives each test a fresh manager on the scripted clock. Groups come either from groupOn, which
// goes through an entity, or from looseGroup, which the test hands to the manager itself.
class DetailLevelTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        createDetailLevelGroupManager();
        gNow = 100.0;
        manager().setClock(&scriptedNow);
    }
    void TearDown() override {
        // The base teardown runs first, while the manager still exists, so whatever it takes down
        // can still reach the manager.
        RendererTest::TearDown();
        destroyDetailLevelGroupManager();
    }
    // Dereferences without a check, so it may be used only between SetUp and TearDown.
    DetailLevelGroupManager& manager() { return *getDetailLevelGroupManager(); }

    static LodLevel level(float height, std::vector<RendererBase*> renderers = {}, float width = 0.0f) {
        LodLevel result;
        result.relativeHeight = height;
        result.fadeTransitionWidth = width;
        // Levels refer to renderers by instance id, not by pointer. The same renderer may be
        // listed in several levels.
        for (RendererBase* renderer : renderers) result.renderers.push_back(ObjectReference{renderer->getInstanceId()});
        return result;
    }
    static DynamicArray<LodLevel> levels(std::vector<LodLevel> list) {
        DynamicArray<LodLevel> result(kMemSmallArray);
        for (LodLevel& l : list) result.push_back(l);
        return result;
    }
    // A group on its own active entity, with the given levels, registered.
    DetailLevelGroup* groupOn(const char* name, std::vector<LodLevel> list, int32_t fadeMode = 0,
                              bool animate = false) {
        GameEntity* entity = entityNamed(name);
        auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
        group->resetToDefaults();
        group->setFadeMode(fadeMode);
        group->setAnimateCrossFading(animate);
        group->levels() = levels(std::move(list));
        // The component is added last because this registers the group on its active entity.
        // Registration needs the levels to claim renderers and fill the record, so the settings
        // must already be in place.
        entity->addComponent(group);
        return group;
    }
    // A group owned by no entity, for the manager alone.
    DetailLevelGroup* looseGroup(std::vector<LodLevel> list, int32_t fadeMode = 0, bool animate = false) {
        // The caller passes the reference point and size to addGroup, so no transform takes part
        // and the expected distances follow from the numbers in the test.
        auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
        group->resetToDefaults();
        group->setFadeMode(fadeMode);
        group->setAnimateCrossFading(animate);
        group->levels() = levels(std::move(list));
        return group;
    }
    // Looks the index up on each call, so no test keeps a registry index of its own.
    RegistryEntry& entryOf(RendererBase* renderer) { return registry().entry(renderer->registryIndex()); }
};

// The renderer listed in levels 0 and 2 is claimed once, with both bits in one mask: 0b001 | 0b100
// = 0b101.
TEST_F(DetailLevelTest, ClaimsWriteMasksOnceAndSkipOtherGroupsRenderers) {
    RendererBase* shared = registeredRenderer("shared");
    RendererBase* second = registeredRenderer("second");
    DetailLevelGroup* group = groupOn("group", {level(0.6f, {shared}), level(0.3f, {second}), level(0.1f, {shared})});
    // The manager index has three states: -1 when the group is not active, 0 when it is active but
    // has no record, and 1 or more for a slot in the record table.
    ASSERT_GE(group->managerIndex(), 1);
    EXPECT_EQ(group->claimedRenderers().size(), 2);
    EXPECT_EQ(entryOf(shared).lodMask, 0b101u);
    EXPECT_EQ(entryOf(shared).lodGroupIndex, group->managerIndex());
    EXPECT_EQ(entryOf(second).lodMask, 0b010u);
    EXPECT_EQ(shared->detailLevelGroup(), group);
    EXPECT_EQ(group->lodMaskForRenderer(shared), 0b101u);

    ReportCapture capture;
    // A renderer belongs to one group at a time and the first claim wins. The second group reports
    // the conflict and leaves the mask, index and owner as they were.
    DetailLevelGroup* other = groupOn("other", {level(0.5f, {shared})});
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("shared")) << capture.messages()[0];
    EXPECT_TRUE(capture.contains("already belongs to group group"));
    EXPECT_EQ(other->claimedRenderers().size(), 0);
    EXPECT_EQ(shared->detailLevelGroup(), group);
    EXPECT_EQ(entryOf(shared).lodGroupIndex, group->managerIndex());

    // Disabled: released, then claimed again under index 0 (no record).
    const int32_t records = manager().recordCount();
    // Disabling the component differs from deactivating the entity: the record goes, but the
    // renderers stay claimed with their masks and only their group index drops to 0.
    group->setEnabled(false);
    EXPECT_EQ(group->managerIndex(), 0);
    EXPECT_EQ(manager().recordCount(), records - 1);
    EXPECT_EQ(entryOf(shared).lodGroupIndex, 0);
    EXPECT_EQ(entryOf(shared).lodMask, 0b101u);
    EXPECT_EQ(group->claimedRenderers().size(), 2);
    group->setEnabled(true);
    EXPECT_GE(group->managerIndex(), 1);

    // Deactivating the entity releases every claim.
    group->getEntity()->setActive(false);
    EXPECT_EQ(group->managerIndex(), -1);
    EXPECT_EQ(shared->detailLevelGroup(), nullptr);
    EXPECT_EQ(entryOf(shared).lodMask, 0u);
    EXPECT_EQ(group->claimedRenderers().size(), 0);
}

// Records stay packed: the last one fills the freed slot. Slot 0 belongs to no group, so the two
// groups get 1 and 2, and the count of 2 at the end is slot 0 plus one group.
TEST_F(DetailLevelTest, RemovingARecordMovesTheLastAndTellsItsGroup) {
    RendererBase* renderer = registeredRenderer("last");
    DetailLevelGroup* first = groupOn("first", {level(0.5f)});
    DetailLevelGroup* last = groupOn("last group", {level(0.5f, {renderer})});
    EXPECT_EQ(first->managerIndex(), 1);
    EXPECT_EQ(last->managerIndex(), 2);
    first->setEnabled(false);
    // After the move from slot 2 to slot 1, three places must agree: the group's own index, the
    // index in its renderer's registry entry, and the record's pointer back to the group. A stale
    // index would read another group's record.
    EXPECT_EQ(last->managerIndex(), 1);
    EXPECT_EQ(entryOf(renderer).lodGroupIndex, 1);
    EXPECT_EQ(manager().record(1).group, last);
    EXPECT_EQ(manager().recordCount(), 2);
    // An empty group registers and has level count 0.
    DetailLevelGroup* empty = groupOn("empty", {});
    EXPECT_EQ(manager().record(empty->managerIndex()).levelCount, 0u);
}

TEST_F(DetailLevelTest, ForcingAndItsWarnings) {
    DetailLevelGroup* group = groupOn("group", {level(0.6f), level(0.3f), level(0.1f)});
    // Forcing level n stores the mask 1 << n in the record, so 2 gives 0b100, and -1 clears it.
    group->forceLevel(2);
    EXPECT_EQ(manager().record(group->managerIndex()).forcedMask, 0b100u);
    group->forceLevel(-1);
    EXPECT_EQ(manager().record(group->managerIndex()).forcedMask, 0u);
    ReportCapture capture;
    // The group has levels 0 to 2, so 3 is out of range and is reported.
    group->forceLevel(3);
    EXPECT_EQ(capture.count(), 1u);
    group->getEntity()->setActive(false);
    // Level 0 is valid here. The second report comes from the group having no record once its
    // entity is inactive.
    group->forceLevel(0);
    EXPECT_EQ(capture.count(), 2u);
}

TEST_F(DetailLevelTest, AMoveWithoutScaleCopiesOnlyThePoint) {
    DetailLevelGroup* group = groupOn("group", {level(0.5f), level(0.25f)});
    // The reference stays usable because no group is added or removed during this test; either
    // could move records.
    LodGroupRecord& record = manager().record(group->managerIndex());
    // A level ends at world size / relative height, here 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(record.levelDistance[0], 2.0f);
    // A planted value that no calculation would give. It survives the move only if the distances
    // are not rebuilt, and is overwritten once the scale changes.
    record.levelDistance[0] = 123.0f;
    group->getEntity()->getTransform()->setLocalPosition(Vector3{1.0f, 2.0f, 3.0f});
    group->onTransformChanged(kTransformChangedPosition);
    EXPECT_FLOAT_EQ(record.worldReferencePoint.y, 2.0f);
    EXPECT_FLOAT_EQ(record.levelDistance[0], 123.0f);
    group->getEntity()->getTransform()->setLocalScale(Vector3{2.0f, 1.0f, 1.0f});
    group->onTransformChanged(kTransformChangedScale);
    EXPECT_FLOAT_EQ(record.worldSize, 2.0f);
    // Scaling x alone to 2 doubles the world size, so the distance is rebuilt as 2 / 0.5 = 4.
    EXPECT_FLOAT_EQ(record.levelDistance[0], 4.0f);
}

TEST_F(DetailLevelTest, RecordsTableTheFadesOfEachMode) {
    struct Case {
        const char* name;
        int32_t mode;
        bool animate;
        std::vector<uint32_t> fades;
    };
    // For the bands, level 0 has p = 1 and h = 0.5: the fade starts at 1 / 0.75 = 1.333 and ends
    // at 2, a width of 0.667. Level 1 has p = 0.5 and h = 0.25: it runs from 1 / 0.375 = 2.667 to
    // 4, a width of 1.333. The last level has transition width 0, so its band is empty and the
    // entry is 0.
    const Case cases[] = {
        {"none", kLodFadeNone, false, {0, 0, 0}},
        // size 1: heights 0.5 / 0.25, width 0.5: 1 / ((p - h) w + h).
        {"cross-fade bands", kLodFadeCrossFade, false,
         {bitsOf(2.0f - 1.0f / 0.75f), bitsOf(4.0f - 1.0f / 0.375f), 0}},
        {"cross-fade animated", kLodFadeCrossFade, true,
         {kLodTimedFadeInMarker, kLodTimedFadeMarker, kLodTimedFadeMarker}},
        {"progressive", kLodFadeProgressive, false,
         {kLodProgressMarker, kLodProgressMarker, 0}},
        {"progressive animated", kLodFadeProgressive, true,
         {kLodProgressMarker, kLodProgressMarker, kLodTimedFadeInMarker}},
    };
    for (const Case& c : cases) {
        DetailLevelGroup* group =
            looseGroup({level(0.5f, {}, 0.5f), level(0.25f, {}, 0.5f), level(0.125f)}, c.mode, c.animate);
        const int32_t index = manager().addGroup(group, Vector3{0, 0, 0}, 1.0f);
        const LodGroupRecord& record = manager().record(index);
        // The last height is 0.125, so culling starts at 1 / 0.125 = 8 in each mode.
        EXPECT_FLOAT_EQ(record.cullDistance, 8.0f) << c.name;
        for (size_t i = 0; i < c.fades.size(); ++i) {
            // Markers have the top bit set, which in a float is the sign, so they cannot be
            // mistaken for a positive band width. They and 0 must match bit for bit, while band
            // widths are compared with float tolerance.
            if (c.fades[i] == 0 || (c.fades[i] & 0x80000000u) != 0) {
                EXPECT_EQ(record.levelFade[i], c.fades[i]) << c.name << " level " << i;
            } else {
                EXPECT_FLOAT_EQ(std::bit_cast<float>(record.levelFade[i]), std::bit_cast<float>(c.fades[i]))
                    << c.name << " level " << i;
            }
        }
        manager().removeGroup(index);
    }
    // A zero size: no fades, zero distances.
    DetailLevelGroup* zero = looseGroup({level(0.5f, {}, 0.5f)}, kLodFadeCrossFade);
    const int32_t index = manager().addGroup(zero, Vector3{0, 0, 0}, 0.0f);
    EXPECT_EQ(manager().record(index).levelFade[0], 0u);
    EXPECT_EQ(manager().record(index).cullDistance, 0.0f);
}

TEST_F(DetailLevelTest, EightAnimatedLevelsWarnAndBuildWithoutAnimation) {
    std::vector<LodLevel> list;
    // Eight levels use all eight bits of the mask. A timed fade-out would need bit 8 for the
    // culled state, which does not fit, so such a group cannot be animated.
    for (int i = 0; i < 8; ++i) list.push_back(level(0.5f / float(1 << i), {}, 0.5f));
    DetailLevelGroup* group = looseGroup(list, kLodFadeCrossFade, true);
    ReportCapture capture;
    const int32_t index = manager().addGroup(group, Vector3{0, 0, 0}, 1.0f);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("8"));
    // Only the record is built without animation; the group's own setting stays as it was set. The
    // positive float below is a band width, as a marker would have its sign bit set.
    EXPECT_TRUE(group->animateCrossFading());
    EXPECT_GT(std::bit_cast<float>(manager().record(index).levelFade[0]), 0.0f);
}

TEST_F(DetailLevelTest, CameraStatesRefreshOncePerIntervalAndGoStale) {
    DetailLevelGroup* group = looseGroup({level(0.5f), level(0.25f)});
    const int32_t index = manager().addGroup(group, Vector3{0, 0, 10}, 1.0f);
    CameraLodParameters camera;
    camera.orthographic = 1;
    camera.orthographicSize = 0.5f;  // metric 1: level 0 ends at 2
    // Only the address matters: it identifies the camera whose state is kept between calls.
    const int cameraKey = 0;
    CameraLodView view = manager().getCameraState(camera, &cameraKey, 0.016f);
    // Slot 0 and the one group make 2, so masks can be indexed directly by the index from
    // addGroup.
    ASSERT_EQ(view.count, 2);
    EXPECT_EQ(view.masks[index], 0b01);
    camera.orthographicSize = 1.5f;  // metric 3: level 1
    view = manager().getCameraState(camera, &cameraKey, 0.016f);
    EXPECT_EQ(view.masks[index], 0b01) << "a second request within the interval keeps the state";
    // The clock moves past the refresh interval, so the next request computes the masks again.
    gNow += 1.0;
    view = manager().getCameraState(camera, &cameraKey, 0.016f);
    EXPECT_EQ(view.masks[index], 0b10);

    // The bias keeps detailed levels longer; the maximum level starts coarser.
    manager().setLodBias(2.0f);
    // A bias of 2 halves the metric from 3 to 1.5, which is below 2 and so back in level 0.
    gNow += 1.0;
    view = manager().getCameraState(camera, &cameraKey, 0.016f);
    EXPECT_EQ(view.masks[index], 0b01);
    // The group has levels 0 and 1 only, so starting at level 2 is past its count and culls it.
    manager().setMaximumLodLevel(2);
    gNow += 1.0;
    view = manager().getCameraState(camera, &cameraKey, 0.016f);
    EXPECT_EQ(view.masks[index], 0);

    // Perspective: the metric is 2 tan(fov / 2) times the distance.
    manager().setLodBias(1.0f);
    manager().setMaximumLodLevel(0);
    CameraLodParameters perspective;
    perspective.fieldOfViewDegrees = 90.0f;
    perspective.position = Vector3{0, 0, 9.25f};  // 2 * 0.75 = 1.5: level 0
    // A different address, so the next request creates a second state beside the first.
    const int otherKey = 0;
    view = manager().getCameraState(perspective, &otherKey, 0.016f);
    EXPECT_EQ(view.masks[index], 0b01);
    EXPECT_EQ(manager().cameraStateCount(), 2);

    // The first camera is requested at half a duration, then 0.75 more passes. At the purge its
    // state is 0.75 durations old and stays, while the other one is 1.25 old and goes. Removing
    // the first key afterwards brings the count to 0, which shows that the right one was kept.
    gNow += manager().crossFadeDuration() * 0.5;
    manager().getCameraState(camera, &cameraKey, 0.016f);
    gNow += manager().crossFadeDuration() * 0.75;
    manager().purgeStaleCameraStates();
    EXPECT_EQ(manager().cameraStateCount(), 1);
    manager().removeCameraState(&cameraKey);
    EXPECT_EQ(manager().cameraStateCount(), 0);
    // A duration of zero is refused and reported through the return value.
    EXPECT_FALSE(manager().setCrossFadeDuration(0.0f));
}

TEST_F(DetailLevelTest, FarGroupsStillHonourForcingAndTimedFadeOuts) {
    // All three groups cull at 1 / 0.25 = 4 and stand 1000 away. Distance alone would cull them,
    // so forcing and running fades must be looked at before a far group is skipped.
    const int32_t plain = manager().addGroup(looseGroup({level(0.5f), level(0.25f)}), Vector3{0, 0, 1000}, 1.0f);
    const int32_t forced = manager().addGroup(looseGroup({level(0.5f), level(0.25f)}), Vector3{0, 0, 1000}, 1.0f);
    manager().record(forced).forcedMask = 0b10;
    const int32_t timed = manager().addGroup(looseGroup({level(0.5f), level(0.25f)}, kLodFadeCrossFade, true),
                                             Vector3{0, 0, 1000}, 1.0f);
    // Sized by the record count including slot 0, since the manager writes by record index. The
    // contents are the previous frame's state, which a timed fade needs to know what it fades
    // from.
    std::vector<uint8_t> masks(size_t(manager().recordCount()), 0);
    std::vector<float> fractions(masks.size(), 0.0f);
    masks[size_t(plain)] = 0b01;
    masks[size_t(timed)] = 0b10;
    CameraLodParameters camera;
    manager().computeCameraLods(camera, 0.1f, masks.data(), fractions.data());
    EXPECT_EQ(masks[size_t(plain)], 0);
    EXPECT_EQ(masks[size_t(forced)], 0b10);
    // Level 1 was showing, so the culled bit 2 joins it: 0b010 | 0b100 = 0b110, with the fraction
    // starting at 1.
    EXPECT_EQ(masks[size_t(timed)], 0b110) << "the fade-out towards the culled bit starts";
    EXPECT_FLOAT_EQ(fractions[size_t(timed)], 1.0f);
}

TEST_F(DetailLevelTest, GroupsAroundTheCullDistanceAreCulledExactlyWhenTheirMetricReachesIt) {
    // Cull distance 4 (size 1, last level 0.25); groups within a few float
    // steps of it on either side, along a diagonal so every axis counts.
    CameraLodParameters camera;
    // The manager's own expression, at run time (a folded constant may round differently).
    volatile float fieldOfView = camera.fieldOfViewDegrees;
    const float e = 2.0f * std::tan(degreesToRadians(fieldOfView) * 0.5f) / manager().lodBias();
    std::vector<int32_t> indices;
    for (int32_t k = -40; k <= 40; ++k) {
        // Equal coordinates divided by the square root of 3 give a distance of 4 / e, shifted by k
        // times 1e-7. Over k from -40 to 40 that is at most 4 millionths either way, so rounding
        // decides on which side some groups fall.
        const float d = 4.0f / e * (1.0f + float(k) * 1e-7f) / std::sqrt(3.0f);
        indices.push_back(manager().addGroup(looseGroup({level(0.5f), level(0.25f)}), Vector3{d, d, d}, 1.0f));
    }
    // A filler that no group here can end up with, so a record the manager passes over without
    // writing is noticed.
    std::vector<uint8_t> masks(size_t(manager().recordCount()), 0xEE);
    std::vector<float> fractions(masks.size(), 0.0f);
    manager().computeCameraLods(camera, 0.0f, masks.data(), fractions.data());
    int32_t culled = 0;
    for (int32_t index : indices) {
        const LodGroupRecord& record = manager().record(index);
        const Vector3 p = record.worldReferencePoint;
        // Squares, sums and takes the root in this order on purpose. Another form that is equal on
        // paper may round differently and move a group across the limit.
        const float metric = std::sqrt(e * e * (p.x * p.x + p.y * p.y + p.z * p.z));
        uint8_t expected = 0;
        float fraction = 0.0f;
        if (metric < record.cullDistance) selectLodLevel(record, metric, 0, 1, 0.0f, expected, fraction);
        EXPECT_EQ(masks[size_t(index)], expected) << "metric " << metric;
        culled += expected == 0 ? 1 : 0;
    }
    // Both outcomes must occur. If all groups fell on one side, the comparison above would not
    // test the limit.
    EXPECT_GT(culled, 0);
    EXPECT_LT(culled, int32_t(indices.size()));
}

TEST_F(DetailLevelTest, TheManagerIsTheQualityListenerAndCollectedFirst) {
    EXPECT_EQ(getDetailLevelQualityListener(), &manager());
    DynamicArray<DetailLevelGroupManager*> managers(kMemDefault);
    collectDetailLevelGroupManagers(nullptr, managers, false);
    // Stops the test here if the list is empty, before its first element is read.
    ASSERT_EQ(managers.size(), 1);
    EXPECT_EQ(managers[0], &manager());
    EXPECT_EQ(manager().slotIndex(), 0);
}

// ---- Stored form ----

// The stored fields in order: point, size, mode, flag (aligned), levels, enabled (aligned).
StreamBytes storedGroup(bool big, int32_t rendererId) {
    StreamBytes s;
    // Must be set before the first value is appended, as it decides the byte order of what
    // follows.
    s.big = big;
    s.f32(1).f32(2).f32(3).f32(4).word(kLodFadeProgressive).byte(1).align();
    s.word(2);
    // Height, transition width, a renderer count of 1, then one reference of three words: the
    // instance id and two zero words.
    s.f32(0.5f).f32(0.25f).word(1).word(uint32_t(rendererId)).word(0).word(0);
    s.f32(0.125f).f32(0).word(0);
    // The enabled flag comes last, after the variable-length levels, so a reader that loses its
    // place in the levels gets it wrong too.
    s.byte(0).align();
    return s;
}

TEST_F(DetailLevelTest, StoredFieldsInOrderInBothByteOrders) {
    RendererBase* renderer = registeredRenderer("r");
    auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
    group->resetToDefaults();
    // The point and size are stored as 1, 2, 3, 4 in a row, so two swapped fields would show up in
    // the bytes.
    group->setLocalReferencePoint(Vector3{1, 2, 3});
    group->setSize(4.0f);
    group->setFadeMode(kLodFadeProgressive);
    group->setAnimateCrossFading(true);
    group->levels() = levels({level(0.5f, {renderer}, 0.25f), level(0.125f)});
    group->setEnabled(false);

    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(kArchiveMemoryCopy);
    writer.stream.attach(&sink);
    group->transferWrite(writer);
    writer.stream.finish();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), storedGroup(false, renderer->getInstanceId()).bytes);

    // Reads the hand-written bytes instead of the writer's output, so that a mistake made alike in
    // writing and reading cannot cancel out.
    for (bool big : {false, true}) {
        const StreamBytes stored = storedGroup(big, renderer->getInstanceId());
        DynamicArray<uint8_t> copy(kMemDefault);
        for (uint8_t b : stored.bytes) copy.push_back(b);
        auto* read = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
        ByteArrayPageSource source(&copy);
        ArchiveReader reader(kArchiveMemoryCopy | (big ? kArchiveSwapped : 0), kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
        // The archive flag and the read method must agree on the byte order, so both follow from
        // the same variable.
        if (big) {
            read->transferReadSwapped(reader);
        } else {
            read->transferRead(reader);
        }
        // detach returns how far the reader got. Equality with the size shows that everything was
        // consumed, including the padding after the last flag.
        EXPECT_EQ(reader.stream.detach(), static_cast<uint32_t>(copy.size())) << big;
        EXPECT_FLOAT_EQ(read->localReferencePoint().z, 3.0f) << big;
        EXPECT_FLOAT_EQ(read->size(), 4.0f) << big;
        EXPECT_EQ(read->fadeMode(), kLodFadeProgressive) << big;
        EXPECT_TRUE(read->animateCrossFading()) << big;
        EXPECT_FALSE(read->isEnabled()) << big;
        ASSERT_EQ(read->levelCount(), 2) << big;
        EXPECT_FLOAT_EQ(read->getLevel(0).fadeTransitionWidth, 0.25f) << big;
        ASSERT_EQ(read->getLevel(0).renderers.size(), 1) << big;
        EXPECT_EQ(read->getLevel(0).renderers[0].instanceId, renderer->getInstanceId()) << big;
        EXPECT_EQ(read->getLevel(1).renderers.size(), 0) << big;
    }
}

// A version-1 group: the levels carry their own fade mode.
struct LegacyStoredLevel {
    static constexpr const char* kTypeName = "LodLevel";
    float relativeHeight = 0;
    int32_t fadeMode = 0;
    float fadeTransitionWidth = 0;
    DynamicArray<ObjectReference> renderers = DynamicArray<ObjectReference>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The names and order here define the stored layout, with the fade mode between height and
        // width.
        kind.field("relativeHeight", relativeHeight);
        kind.field("fadeMode", fadeMode);
        kind.field("fadeTransitionWidth", fadeTransitionWidth);
        kind.field("renderers", renderers);
    }
};
// A type of its own, so that the two overloads below are chosen for describing and writing the
// list.
struct LegacyLevels {
    std::vector<LegacyStoredLevel> levels;
};
void schemaField(SchemaTreeBuilder& builder, const char* name, const LegacyLevels& levels, uint32_t flags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &levels, flags);
    // One default element describes the element type, so the schema is complete even for the case
    // that stores no levels.
    const LegacyStoredLevel element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}
void writeField(ArchiveWriter& writer, const LegacyLevels& levels) {
    // The count comes first, then the elements. This has to match the container described by
    // schemaField, or the reader would interpret the bytes wrongly.
    writer.writeValue(static_cast<uint32_t>(levels.levels.size()));
    for (const LegacyStoredLevel& level : levels.levels) writeField(writer, level);
}
struct LegacyGroup {
    int32_t fadeMode = 0;
    LegacyLevels levels;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // Marks the record as version 1, which tells the group's reader to take the fade mode from
        // the levels.
        kind.setVersion(1);
        kind.field("fadeMode", fadeMode);
        kind.field("levels", levels);
    }
};

TEST_F(DetailLevelTest, VersionOneLevelsDecideTheFadeModeSwapped) {
    struct Case {
        int32_t legacyMode;
        int32_t storedGroupMode;
        int32_t expected;
        int32_t levelCount;
    };
    // The first level's mode decides: 2 becomes cross-fade and 1 becomes progressive. With 0 in
    // the first level, or with no levels at all, the mode stored on the group is kept.
    const Case cases[] = {{2, 0, kLodFadeCrossFade, 2}, {1, 0, kLodFadeProgressive, 2}, {0, 1, 1, 2}, {2, 2, 2, 0}};
    for (const Case& c : cases) {
        LegacyGroup stored;
        stored.fadeMode = c.storedGroupMode;
        for (int32_t i = 0; i < c.levelCount; ++i) {
            LegacyStoredLevel level;
            level.relativeHeight = 0.5f / float(i + 1);
            // Later levels carry 9, a value that is none of the expected modes, so a result taken
            // from any level but the first would fail.
            level.fadeMode = i == 0 ? c.legacyMode : 9;
            level.fadeTransitionWidth = 0.125f;
            // The ids 40 and 41 only have to survive the conversion; the test creates no renderers
            // for them.
            level.renderers.push_back(ObjectReference{40 + i});
            stored.levels.levels.push_back(std::move(level));
        }
        StoredObject object = storeRecord(stored, kClassNameDetailLevelGroup);
        auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
        group->resetToDefaults();
        readStored(object, kClassNameDetailLevelGroup, 0,
                   [&](ConvertingReader& reader) { group->transferSafeRead(reader); });
        EXPECT_EQ(group->fadeMode(), c.expected) << c.legacyMode;
        ASSERT_EQ(group->levelCount(), c.levelCount) << c.legacyMode;
        if (c.levelCount == 0) continue;
        EXPECT_FLOAT_EQ(group->getLevel(1).relativeHeight, 0.25f);
        EXPECT_FLOAT_EQ(group->getLevel(1).fadeTransitionWidth, 0.125f);
        ASSERT_EQ(group->getLevel(1).renderers.size(), 1);
        EXPECT_EQ(group->getLevel(1).renderers[0].instanceId, 41);
    }
}

TEST_F(DetailLevelTest, TruncatedLevelCountIsRefused) {
    auto* group = make<DetailLevelGroup>(*DetailLevelGroup::staticDescriptor());
    DynamicArray<uint8_t> bytes(kMemDefault);
    StreamBytes s;
    // Valid fields up to the level count, then a count of 0x40000000, over a billion levels, and
    // nothing after it. The reader must refuse the count instead of allocating for it, report it
    // and leave the group without levels.
    s.f32(0).f32(0).f32(0).f32(1).word(0).byte(1).align().word(0x40000000u);
    for (uint8_t b : s.bytes) bytes.push_back(b);
    ByteArrayPageSource source(&bytes);
    ReportCapture capture;
    ArchiveReader reader(kArchiveMemoryCopy, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    group->transferRead(reader);
    reader.stream.detach();
    EXPECT_EQ(group->levelCount(), 0);
    EXPECT_GE(capture.count(), 1u);
}

}  // namespace
}  // namespace engine::test
