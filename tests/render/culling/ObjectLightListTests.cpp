// Per-node light lists: the chunked job against a serial reference with 0, 1,
// 3 and 7 workers, the offset words, the ranking and the lightmap, layer and
// path rules.

#include "render/culling/ObjectLightLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightRanking.h"
#include "lighting/lights/LightSharedData.h"

namespace engine::test {
namespace {

// A camera's light set built by hand: directional lights, then on-screen and
// off-screen local lights, in the set's order.
struct LightScene {
    // add only appends records and leaves the set's counts alone. A test must fill in the
    // directional, on-screen and off-screen counts itself, in agreement with the order of its add
    // calls, because those counts decide which index belongs to which group.
    ActiveLightSet set{kMemDefault};
    RenderItemQueue queue{kMemDefault};

    // Builds the shared light data first, then fills a record from it, since brightness and the
    // spot's box are computed from that data. The returned record lets a test change one more
    // field, such as renderMode. Callers use it at once, before the next add appends another
    // record.
    ActiveLight& add(int32_t type, Vector3 at, float range, uint32_t mask = ~0u, int32_t bakeState = 0) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->lightType = type;
        d->range = range;
        d->spotAngle = 60.0f;
        d->localToWorld.setIdentity();
        d->localToWorld.m[12] = at.x;
        d->localToWorld.m[13] = at.y;
        d->localToWorld.m[14] = at.z;
        // The transform is a pure translation, so its inverse is the identity with the negated
        // position. A light at x = 3 has 3 in localToWorld.m[12] and -3 here. The two must agree,
        // or tests in light space and in world space would describe different lights.
        d->worldToLocal.setIdentity();
        d->worldToLocal.m[12] = -at.x;
        d->worldToLocal.m[13] = -at.y;
        d->worldToLocal.m[14] = -at.z;
        // Runs after type, range and angle are set, because the spot branch below reads
        // spotCotangent, which is not assigned here by hand.
        d->updateDerived();
        ActiveLight& r = set.appendRecord();
        // Resets the whole record, so that fields not assigned below, renderMode among them, start
        // from their defaults.
        r = ActiveLight{};
        r.light = d;  // the set's reference
        r.lightType = type;
        r.cullingMask = mask;
        r.bakeState = bakeState;
        r.brightness = computeLightBrightness(*d);
        r.positionAndRange = Vector4(at, range);
        if (type == kLightSpot) {
            // The spot looks along +z: its cone fits this box.
            const float half = range / d->spotCotangent;
            // The box starts at the light and ends at its range: with range 10 the centre lies 5
            // ahead and the z extent is 5, which covers z from 0 to 10. Nothing behind the spot is
            // inside it.
            r.boundsCenter = at + Vector3(0, 0, range * 0.5f);
            r.boundsExtents = Vector3(half, half, range * 0.5f);
        } else {
            r.boundsCenter = at;
            r.boundsExtents = Vector3(range, range, range);
        }
        return r;
    }

    // Grows the queue by one node and returns it for further changes. A later call resizes the
    // queue again, so a reference should not be kept across calls. Local and world bounds share
    // one extent because the node's transform only translates.
    RenderNode& node(Vector3 at, float extent, int32_t layer = 0) {
        const int32_t index = queue.nodeCount();
        queue.resize(index + 1);
        RenderNode& n = queue.node(index);
        n.layer = layer;
        n.renderData.localToWorld.setIdentity();
        n.renderData.localToWorld.m[12] = at.x;
        n.renderData.localToWorld.m[13] = at.y;
        n.renderData.localToWorld.m[14] = at.z;
        n.renderData.localBounds = AABB{{0, 0, 0}, {extent, extent, extent}};
        n.renderData.worldBounds = AABB{at, {extent, extent, extent}};
        return n;
    }

    // Copies the half-open range from listStart to listEnd. Going through these accessors matters,
    // as a raw offset word may also carry the off-screen bit.
    std::vector<ObjectLightEntry> listOf(const ObjectLightLists& lists, int32_t n) const {
        return {lists.entries.begin() + lists.listStart(n), lists.entries.begin() + lists.listEnd(n)};
    }
};

std::vector<uint32_t> indicesOf(const std::vector<ObjectLightEntry>& list) {
    std::vector<uint32_t> out;
    for (const ObjectLightEntry& e : list) out.push_back(e.lightIndex);
    return out;
}

// The rules written out plainly: eligibility, the geometric tests and the
// importance, one node at a time.
struct Reference {
    std::vector<std::vector<ObjectLightEntry>> lists;
    std::vector<bool> offScreen;
};

// Walks the lights in index order for one node after another, so a list comes out in light order
// and not ranked. The comparison sorts both sides later. A node that no light reaches still gets
// an empty list, which keeps ref.lists indexed by node.
Reference referenceLists(const LightScene& scene) {
    Reference ref;
    const ActiveLightSet& set = scene.set;
    // Lights from this index on are the off-screen ones. In the random scene below that is 2 + 4 +
    // 5 = 11, so indices 11 to 14 are off screen.
    const int32_t onScreenEnd = set.directionalCount + set.onScreenSpotCount + set.onScreenPointCount;
    for (int32_t n = 0; n < scene.queue.nodeCount(); ++n) {
        const RenderNode& node = scene.queue.nodes()[n];
        const bool skipBaked = node.renderData.lightmapIndex() < kNoLightmapBound;
        const Vector3 p = node.renderData.worldBounds.center;
        std::vector<ObjectLightEntry> list;
        bool off = false;
        for (int32_t i = 0; i < set.lights.size(); ++i) {
            const ActiveLight& l = set.lights[i];
            // Only bakeState 1 is dropped on lightmapped nodes; state 2 still contributes. Both
            // conditions apply to directional lights too, so they come before the split by type.
            if ((l.cullingMask & (1u << node.layer)) == 0 || (skipBaked && l.bakeState == 1)) continue;
            float importance = l.brightness;
            if (l.lightType != kLightDirectional) {
                const Vector3 lp(l.positionAndRange.x, l.positionAndRange.y, l.positionAndRange.z);
                const float r = l.positionAndRange.w;
                const AABB& w = node.renderData.worldBounds;
                if (l.lightType == kLightSpot) {
                    const Vector3 gap = w.center - l.boundsCenter;
                    // A gap on a single axis is enough to separate the two boxes. This rejects
                    // nodes that the cone test below need not see, such as those behind the spot.
                    if (std::abs(gap.x) > w.extent.x + l.boundsExtents.x ||
                        std::abs(gap.y) > w.extent.y + l.boundsExtents.y ||
                        std::abs(gap.z) > w.extent.z + l.boundsExtents.z) {
                        continue;
                    }
                    // The cone test is the engine's own function and is not written out again
                    // here. Cases with answers worked out by hand are in SpotAndPointShapes.
                    if (isBoxOutsideSpotLight(l, node.renderData.localBounds, node)) continue;
                } else if (sqrDistancePointAABB(w, lp) > r * r) {
                    continue;
                }
                const Vector3 o = lp - p;
                // Distance is measured to the node's centre, although the reach test above uses
                // the nearest point of its box. At range 10 and distance 3 the divisor is factor /
                // 100 * 9 + 1. At distance 0 it is 1 and the full brightness remains.
                importance = l.brightness / (kLightAttenuationFactor / (r * r) * dot(o, o) + 1.0f);
                // Reached only after the shape tests have passed, so an off-screen light that
                // misses the node does not mark it.
                if (i >= onScreenEnd) off = true;
            } else if (l.light->shadowSettings.shadowType != 0) {
                importance *= kShadowedDirectionalImportanceFactor;
            }
            // The render mode's bias is added after the attenuation, so distance does not weaken
            // it and a far light can still outrank a near one.
            list.push_back({static_cast<uint32_t>(i), importance + getRenderModeScoreBias(l.renderMode)});
        }
        ref.lists.push_back(list);
        ref.offScreen.push_back(off);
    }
    return ref;
}

// Ties between equal importances come in no defined order.
void sortForComparison(std::vector<ObjectLightEntry>& list) {
    // Falling back to the light index gives equal importances one fixed order, so the index
    // vectors of both sides can be compared directly.
    std::sort(list.begin(), list.end(), [](const ObjectLightEntry& a, const ObjectLightEntry& b) {
        return a.importance != b.importance ? a.importance > b.importance : a.lightIndex < b.lightIndex;
    });
}

// The job's lists against the reference: offsets, off-screen bits, order
// and contents of every node's list.
void expectListsMatchReference(const LightScene& scene, const ObjectLightLists& lists) {
    // Not const, because its lists are sorted in place below.
    Reference ref = referenceLists(scene);
    const int32_t nodeCount = scene.queue.nodeCount();
    // One word per node plus a closing one, which gives the last node its end. The assertion is
    // fatal because the lines below index offsets up to nodeCount.
    ASSERT_EQ(lists.offsets.size(), nodeCount + 1);
    EXPECT_EQ(lists.offsets[nodeCount], static_cast<uint32_t>(lists.entries.size()));
    int32_t start = 0;
    for (int32_t n = 0; n < nodeCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(lists.listStart(n), start);
        EXPECT_EQ(lists.hasOffScreenLights(n), ref.offScreen[n]);
        std::vector<ObjectLightEntry> got = scene.listOf(lists, n);
        // The job's own order is checked before the sort, which would hide a list that was not
        // ranked from high to low.
        for (size_t k = 1; k < got.size(); ++k) EXPECT_GE(got[k - 1].importance, got[k].importance);
        sortForComparison(got);
        sortForComparison(ref.lists[n]);
        EXPECT_EQ(indicesOf(got), indicesOf(ref.lists[n]));
        // Bounded by both sizes, because a failed index comparison above does not stop the test
        // and the lists may then differ in length.
        for (size_t k = 0; k < got.size() && k < ref.lists[n].size(); ++k) {
            EXPECT_FLOAT_EQ(got[k].importance, ref.lists[n][k].importance);
        }
        // The expected start adds up the reference's list sizes and not the job's, so one wrong
        // length shows up at the next node's start as well.
        start += static_cast<int32_t>(ref.lists[n].size());
    }
}

// The parameter is the number of workers. With 0 no scheduler is created, so the same tests also
// cover running without one, and TearDown must skip destroying it.
struct LightListJobTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Light List Test", GetParam());
    }
    void TearDown() override {
        if (GetParam() > 0) destroyJobScheduler();
    }
};

TEST_P(LightListJobTest, ListsAgreeWithTheSerialReference) {
    // The fixed seed gives the same scenes for each worker count, so a failure with one count can
    // be compared with the others.
    std::mt19937 random(29);
    std::uniform_real_distribution<float> where(-30.0f, 30.0f);
    std::uniform_real_distribution<float> size(0.2f, 3.0f);
    for (const int32_t nodeCount : {1, 37, 1500}) {
        LightScene scene;
        scene.add(kLightDirectional, {0, 0, 0}, 1).light->shadowSettings.shadowType = 1;
        // Mask 0x5 holds layers 0 and 2, while the nodes below cycle through layers 0, 1 and 2. A
        // third of them must therefore miss this light.
        scene.add(kLightDirectional, {0, 0, 0}, 1, 0x5u).renderMode = kLightRenderImportant;
        scene.set.directionalCount = 2;
        for (int32_t i = 0; i < 4; ++i) scene.add(kLightSpot, {where(random), where(random), where(random)}, 15);
        for (int32_t i = 0; i < 5; ++i) {
            // The third point light lights layer 1 only, and the second and fourth are baked. With
            // the two directional lights and four spots ahead of them, the baked ones have indices
            // 7 and 9.
            scene.add(kLightPoint, {where(random), where(random), where(random)}, 10, i == 2 ? 0x2u : ~0u, i % 2);
        }
        scene.add(kLightSpot, {where(random), 0, 0}, 12, ~0u, 1);
        for (int32_t i = 0; i < 3; ++i) scene.add(kLightPoint, {where(random), where(random), 0}, 9);
        // These counts must follow the order of the add calls above: 2 directional lights, 4 spots
        // and 5 points on screen, then 1 spot and 3 points off screen, 15 in total.
        scene.set.onScreenSpotCount = 4;
        scene.set.onScreenPointCount = 5;
        scene.set.offScreenSpotCount = 1;
        scene.set.offScreenPointCount = 3;
        scene.set.lights[7].renderMode = kLightRenderNotImportant;
        for (int32_t n = 0; n < nodeCount; ++n) {
            RenderNode& node = scene.node({where(random), where(random), where(random)}, size(random), n % 3);
            // Each fifth node gets a lightmap index and so loses the baked lights 7, 9 and 11,
            // while its neighbours keep those that reach them.
            if (n % 5 == 0) node.renderData.setLightmapIndexHalf(0, 3);
        }

        ObjectLightLists lists;
        startObjectLightListJob(0, scene.queue, scene.set, lists);
        waitForJobAndClear(lists.fence);
        expectListsMatchReference(scene, lists);
        scene.queue.clear();
    }
}

// An early exit leaves offsets empty instead of filling it with zero words: the scene with one
// node and no light gives size 0, not 2. A caller must therefore check for this before asking for
// a node's list.
TEST_P(LightListJobTest, NoNodesOrNoLightsStartNoJob) {
    LightScene lit;
    lit.add(kLightDirectional, {0, 0, 0}, 1);
    lit.set.directionalCount = 1;
    ObjectLightLists lists;
    startObjectLightListJob(0, lit.queue, lit.set, lists);
    EXPECT_EQ(lists.offsets.size(), 0);

    LightScene dark;
    dark.node({0, 0, 0}, 1);
    startObjectLightListJob(0, dark.queue, dark.set, lists);
    waitForJobAndClear(lists.fence);
    EXPECT_EQ(lists.offsets.size(), 0);
    dark.queue.clear();
}

// Every node inside a dozen lights: each list is longer than the share of
// entries set aside per node, so the chunks grow storage of their own. The
// same lists restarted for another scene before the first job was waited for
// hold the second scene's lists.
TEST_P(LightListJobTest, CrowdedListsAndARestartBeforeTheWait) {
    std::mt19937 random(41);
    // Positions differ by at most 4 on an axis, so a node's centre is less than 7 from a light
    // with range 40. That makes the expected total exactly 900 * 12 = 10800 entries.
    std::uniform_real_distribution<float> near(-2.0f, 2.0f);
    LightScene crowded;
    for (int32_t i = 0; i < 12; ++i) crowded.add(kLightPoint, {near(random), near(random), near(random)}, 40);
    crowded.set.onScreenPointCount = 12;
    for (int32_t n = 0; n < 900; ++n) crowded.node({near(random), near(random), near(random)}, 0.5f, n % 2);
    LightScene sparse;
    sparse.add(kLightPoint, {0, 0, 0}, 5);
    sparse.add(kLightPoint, {20, 0, 0}, 5);
    sparse.set.onScreenPointCount = 2;
    // The nodes run along x from 0.031 to about 38.9, with half-width 0.5. The lights at 0 and 20
    // reach 5, so nodes near x = 10 or beyond 26 have empty lists between or after filled ones.
    for (int32_t n = 0; n < 300; ++n) sparse.node({0.13f * static_cast<float>(n) + 0.031f, 0.2f, 0}, 0.5f);

    ObjectLightLists lists;
    startObjectLightListJob(0, crowded.queue, crowded.set, lists);
    waitForJobAndClear(lists.fence);
    EXPECT_EQ(lists.entries.size(), 900 * 12);
    expectListsMatchReference(crowded, lists);

    startObjectLightListJob(0, crowded.queue, crowded.set, lists);
    // The lists still carry the first job's unwaited fence here. Both scenes live until the end of
    // the test, so the first job may go on reading the crowded one while the second is started.
    startObjectLightListJob(0, sparse.queue, sparse.set, lists);
    waitForJobAndClear(lists.fence);
    expectListsMatchReference(sparse, lists);
    crowded.queue.clear();
    sparse.queue.clear();
}

INSTANTIATE_TEST_SUITE_P(Workers, LightListJobTest, ::testing::Values(0, 1, 3, 7));

// One node's list, built alone.
std::vector<ObjectLightEntry> collectFor(const LightScene& scene, int32_t n, bool skipBaked, bool* offScreen = nullptr) {
    DynamicArray<ObjectLightEntry> entries(kMemDefault);
    const RenderNode& node = scene.queue.nodes()[n];
    const bool off = collectObjectLights(entries, scene.set, node, 1u << node.layer, skipBaked);
    if (offScreen != nullptr) *offScreen = off;
    return {entries.begin(), entries.end()};
}

TEST(ObjectLightListTest, OffScreenLightsMarkTheOffsetWordAndLeaveTheNextStartIntact) {
    LightScene scene;
    scene.add(kLightDirectional, {0, 0, 0}, 1);
    scene.add(kLightPoint, {0, 0, 0}, 5);     // on screen
    scene.add(kLightPoint, {100, 0, 0}, 5);   // off screen
    scene.set.directionalCount = 1;
    scene.set.onScreenPointCount = 1;
    scene.set.offScreenPointCount = 1;
    scene.node({100, 0, 0}, 1);  // the directional and the off-screen point
    scene.node({0, 0, 0}, 1);    // the directional and the on-screen point
    ObjectLightLists lists;
    startObjectLightListJob(0, scene.queue, scene.set, lists);
    waitForJobAndClear(lists.fence);
    ASSERT_EQ(lists.offsets.size(), 3);
    // Node 0 starts at entry 0 and has an off-screen light, so its word is the bare bit. Node 1
    // starts at 2 with the bit clear, since its point light is on screen, and the closing word 4
    // is the total.
    EXPECT_EQ(lists.offsets[0], kLightListOffScreenBit | 0u);
    EXPECT_EQ(lists.offsets[1], 2u);
    EXPECT_EQ(lists.offsets[2], 4u);
    EXPECT_EQ(indicesOf(scene.listOf(lists, 0)), (std::vector<uint32_t>{0, 2}));
    scene.queue.clear();
}

TEST(ObjectLightListTest, ImportanceRanksHighestFirst) {
    LightScene scene;
    scene.add(kLightDirectional, {0, 0, 0}, 1);                                  // brightness b
    scene.add(kLightDirectional, {0, 0, 0}, 1).light->shadowSettings.shadowType = 2;  // b x factor
    scene.add(kLightPoint, {3, 0, 0}, 10);
    scene.add(kLightPoint, {1, 0, 0}, 10);                                       // nearer: ranks above
    scene.add(kLightPoint, {6, 0, 0}, 10).renderMode = kLightRenderImportant;   // bias lifts it to the top
    scene.set.directionalCount = 2;
    scene.set.onScreenPointCount = 3;
    scene.node({0, 0, 0}, 0.5f);
    const std::vector<ObjectLightEntry> list = collectFor(scene, 0, false);
    // Squared distances for lights 2, 3 and 4 are 9, 1 and 36. Without its bias light 4 would come
    // last. The shadowed directional light stands above the plain one, and both stand above the
    // unbiased points, whose brightness is divided by more than 1.
    EXPECT_EQ(indicesOf(list), (std::vector<uint32_t>{4, 1, 0, 3, 2}));
    // Light 0's brightness also serves for the point lights, since add sets up their colour and
    // intensity in the same way.
    const float b = scene.set.lights[0].brightness;
    EXPECT_FLOAT_EQ(list[1].importance, b * kShadowedDirectionalImportanceFactor);
    EXPECT_FLOAT_EQ(list[3].importance, b / (kLightAttenuationFactor / 100.0f * 1.0f + 1.0f));
    EXPECT_FLOAT_EQ(list[0].importance, b / (kLightAttenuationFactor / 100.0f * 36.0f + 1.0f) +
                                            getRenderModeScoreBias(kLightRenderImportant));
    scene.queue.clear();
}

TEST(ObjectLightListTest, EligibilityRules) {
    struct Case {
        const char* name;
        uint32_t mask;
        int32_t bakeState;
        int32_t layer;
        bool lightmapped;
        bool listed;
    };
    const Case cases[] = {
        {"mask has the layer", 0x4u, 0, 2, false, true},
        {"mask lacks the layer", 0x3u, 0, 2, false, false},
        {"baked light on a lightmapped node", ~0u, 1, 0, true, false},
        {"baked light on an unlightmapped node", ~0u, 1, 0, false, true},
        {"mixed light on a lightmapped node", ~0u, 2, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t type : {kLightDirectional, kLightPoint, kLightSpot}) {
            LightScene scene;
            // The light sits 3 behind the node, looking at it along +z with range 10. The node is
            // thus within reach for all three types, and only the mask and the bake state can keep
            // the light out.
            scene.add(type, {0, 0, -2}, 10, c.mask, c.bakeState);
            // The single light must be counted in the group of its own type, so exactly one of the
            // three counts is 1.
            scene.set.directionalCount = type == kLightDirectional ? 1 : 0;
            scene.set.onScreenPointCount = type == kLightPoint ? 1 : 0;
            scene.set.onScreenSpotCount = type == kLightSpot ? 1 : 0;
            RenderNode& node = scene.node({0, 0, 1}, 0.5f, c.layer);
            // Index 0 is a real lightmap and lies below kNoLightmapBound. A node that is not given
            // an index keeps its default and counts as not lightmapped.
            if (c.lightmapped) node.renderData.setLightmapIndexHalf(0, 0);
            ObjectLightLists lists;
            startObjectLightListJob(0, scene.queue, scene.set, lists);
            waitForJobAndClear(lists.fence);
            EXPECT_EQ(lists.listEnd(0) - lists.listStart(0), c.listed ? 1 : 0) << type;
            scene.queue.clear();
        }
    }
}

TEST(ObjectLightListTest, SpotAndPointShapes) {
    LightScene scene;
    scene.add(kLightSpot, {0, 0, 0}, 10);   // looks along +z, 60 degrees
    scene.add(kLightPoint, {20, 0, 0}, 3);
    scene.set.onScreenSpotCount = 1;
    scene.set.onScreenPointCount = 1;
    scene.node({0, 0, 5}, 0.5f);    // in the cone
    scene.node({0, 0, -5}, 0.5f);   // behind the spot, inside its range
    // The node spans x from 4 to 5 and z from 1.5 to 2.5. At z = 2.5 a cone 60 degrees across is
    // only about 1.4 wide to either side, so the box test passes and the cone test has to reject
    // it.
    scene.node({4.5f, 0, 2}, 0.5f); // in the spot's box, outside the cone
    // The box's nearest face is at x = 22.1, which is 2.1 from the light and within its range of
    // 3. For the next node that face is at 23.5, so the gap is 3.5.
    scene.node({22.5f, 0, 0}, 0.4f);  // inside the point's range
    scene.node({24, 0, 0}, 0.5f);     // just beyond it
    const std::vector<std::vector<uint32_t>> expected = {{0}, {}, {}, {1}, {}};
    for (int32_t n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(indicesOf(collectFor(scene, n, false)), expected[static_cast<size_t>(n)]);
    }
    scene.queue.clear();
}

TEST(ObjectLightListTest, DeferredPathsListOnlyForwardLitNodes) {
    LightScene scene;
    scene.add(kLightDirectional, {0, 0, 0}, 1);
    scene.set.directionalCount = 1;
    // The two queue values straddle a limit: 2501 needs forward lighting by its queue alone, while
    // for 2500 the material's shader has to be looked at.
    RenderMaterialEntry transparent{nullptr, 2501};
    RenderMaterialEntry opaqueQueue{nullptr, 2500};
    scene.node({0, 0, 0}, 1).materialCount = 0;  // nothing to draw forward
    RenderNode& high = scene.node({0, 0, 0}, 1);
    high.materials = &transparent;
    high.materialCount = 1;
    for (int32_t path : {0, 1, 2, 3}) {
        SCOPED_TRACE(path);
        ObjectLightLists lists;
        startObjectLightListJob(path, scene.queue, scene.set, lists);
        waitForJobAndClear(lists.fence);
        // Paths 0 and 1 list both nodes, paths 2 and 3 only those that need forward lighting. A
        // node left out keeps its offset word, so its start and end are equal and it can still be
        // asked for its list.
        EXPECT_EQ(lists.listEnd(0) - lists.listStart(0), path < 2 ? 1 : 0);
        EXPECT_EQ(lists.listEnd(1) - lists.listStart(1), 1);
    }
    EXPECT_TRUE(nodeNeedsForwardLighting(high, 3));
    high.materials = &opaqueQueue;  // no shader: no deferred sub-shader either
    EXPECT_TRUE(nodeNeedsForwardLighting(high, 4));
    // The material entries are locals of this test, so the node is detached from them before the
    // queue is cleared.
    high.materials = nullptr;
    high.materialCount = 0;
    scene.queue.clear();
}

TEST(ObjectLightListTest, AttenuationOfFourLights) {
    // The first vector holds squared distances and the second squared ranges, one light per
    // component. For y, 25 / 100 gives the quarter in the expected divisor. At the full range, z,
    // the result is still above zero, so this function does not cut lights off.
    const Vector4 a = computeAttenuation4(Vector4(0, 25, 100, 4), Vector4(100, 100, 100, 0));
    EXPECT_FLOAT_EQ(a.x, 1.0f);
    EXPECT_FLOAT_EQ(a.y, 1.0f / (kLightAttenuationFactor / 4.0f + 1.0f));
    EXPECT_FLOAT_EQ(a.z, 1.0f / (kLightAttenuationFactor + 1.0f));
    // A range of 0 must give exactly 0 and not the outcome of dividing by zero.
    EXPECT_EQ(a.w, 0.0f);
    // A mode outside the known values is ranked like the automatic one.
    EXPECT_EQ(getRenderModeScoreBias(7), getRenderModeScoreBias(kLightRenderAuto));
    EXPECT_GT(getRenderModeScoreBias(kLightRenderImportant), 1.5f);
    EXPECT_LT(getRenderModeScoreBias(kLightRenderNotImportant), 0.0f);
}

}  // namespace
}  // namespace engine::test
