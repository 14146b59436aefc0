/*
 * Checks the helpers that the forward path uses to pick passes, share light set-ups, gather and
 * resolve shadows, and split draws into chunks. Several tests walk a table of cases with the
 * expected result in each row, so a new rule usually means a new row. The shadow tests follow one
 * record type through its life: receivers grow its box, resolving gives it a cached map or
 * computed data, and releasing hands that data back. The job and chunk tests cover the split of a
 * draw list and the state each chunk starts from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/shaders/RenderStates.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ForwardTestScene.h"

namespace engine::test {
namespace {

TEST(ForwardPassHelpersTest, StoredPassModesMapToLightModes) {
    const int32_t table[][2] = {{kPassModeAlways, kPassLightAlways},
                                {kPassModeUnlit, kPassLightVertex},
                                {kPassModeVertexLit, kPassLightVertexLightmapped},
                                {kPassModeVertexLitBaked, kPassLightVertexLightmappedLevel3},
                                {kPassModeLitBase, kPassLightForwardBase},
                                {kPassModeLitAdditive, kPassLightForwardAdd},
                                {kPassModeMotion, kPassLightMotion},
                                {kPassModeShadowCaster, kPassLightNone}};
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the stored mode that failed.
    for (const auto& row : table) EXPECT_EQ(passLightModeOf(row[0]), row[1]) << row[0];
}

// Both conditions are needed: level 30 without the flag fails, and so does level 20 with the flag
// still set.
TEST(ForwardPassHelpersTest, LevelThreeLightmapPassesNeedLevelAndFlag) {
    GpuCaps caps;
    caps.shaderLevel = 30;
    EXPECT_FALSE(isShaderLevelAbove2WithFlag(caps));
    caps.supportsLevel3LightmapPasses = true;
    EXPECT_TRUE(isShaderLevelAbove2WithFlag(caps));
    caps.shaderLevel = 20;
    EXPECT_FALSE(isShaderLevelAbove2WithFlag(caps));
}

// A set-up with its lights in one block, as the light block lays them out.
struct SetupBlock {
    ObjectLightSetup setup;
    // The comparison receives just the set-up, yet must notice a changed entry here, so this array
    // has to stay directly behind it. Pixel lights come first, then vertex lights: with one of
    // each, lights[0] is the pixel light and lights[1] the vertex light.
    const ActiveLight* lights[4] = {};
};

TEST(ForwardPassHelpersTest, LightSetupsCompareLightsCountsAndFadesWithinEpsilon) {
    ActiveLight a, b, c;
    SetupBlock base;
    base.setup.mainLight = &a;
    base.setup.pixelLightCount = 1;
    base.setup.vertexLightCount = 1;
    base.lights[0] = &b;
    base.lights[1] = &c;
    struct Case {
        const char* name;
        void (*change)(SetupBlock&, ActiveLight&);
        bool equal;
    };
    // "counts moved" turns 1 pixel + 1 vertex light into 2 + 0. The total and the listed lights
    // stay the same, so comparing the sum alone would wrongly pass it as equal.
    const Case cases[] = {
        {"same", [](SetupBlock&, ActiveLight&) {}, true},
        {"fade within epsilon", [](SetupBlock& s, ActiveLight&) { s.setup.vertexFade += kLightSetupFadeEpsilon / 2; }, true},
        {"fade beyond epsilon", [](SetupBlock& s, ActiveLight&) { s.setup.pixelFade += 0.01f; }, false},
        {"other vertex light", [](SetupBlock& s, ActiveLight& other) { s.lights[1] = &other; }, false},
        {"other main light", [](SetupBlock& s, ActiveLight& other) { s.setup.mainLight = &other; }, false},
        {"counts moved", [](SetupBlock& s, ActiveLight&) { s.setup.pixelLightCount = 2, s.setup.vertexLightCount = 0; }, false},
        // Harmonics are not part of the comparison: the caches handle them.
        {"harmonics differ", [](SetupBlock& s, ActiveLight&) { s.setup.sh[3] = 1.0f; }, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh copy per case keeps one change from leaking into the next. The other light lives
        // in the same loop pass because the changed block may point at it during the comparison.
        SetupBlock changed = base;
        ActiveLight other;
        item.change(changed, other);
        EXPECT_EQ(lightSetupsEqual(base.setup, changed.setup), item.equal);
    }
}

// Records point into the scene's light list, so all lights are added before the first address is
// taken. The near light starts at 20 - 5 = 15, inside the distance of 50, and gets a record. Its
// second receiver widens that record instead of adding another: x runs from 0 - 1 = -1 to 4 + 1 =
// 5.
TEST(ForwardPassHelpersTest, ShadowReceiversOfOtherLights) {
    ForwardScene scene;
    const int32_t near = scene.addLight(kCasterLightPoint, true, 0.0f, 20.0f, 5.0f);
    const int32_t far = scene.addLight(kCasterLightPoint, true, 0.0f, 80.0f, 5.0f);
    const int32_t sun = scene.addLight(kCasterLightSun, true, 0.0f, 500.0f, 1.0f);
    // The camera looks down -z: a point at world z = 20 is 20 in front.
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    worldToCamera.m[10] = -1.0f;
    DynamicArray<PassLightShadow> records(kMemDefault);
    const AABB first{Vector3(0, 0, 0), Vector3(1, 1, 1)};
    const AABB second{Vector3(4, 0, 0), Vector3(1, 1, 1)};
    addShadowReceiver(scene.lights[near], worldToCamera, 50.0f, records, first);
    addShadowReceiver(scene.lights[near], worldToCamera, 50.0f, records, second);
    // 80 - 5 beyond a distance of 50: no record.
    addShadowReceiver(scene.lights[far], worldToCamera, 50.0f, records, first);
    // Directional lights are never range-tested.
    addShadowReceiver(scene.lights[sun], worldToCamera, 50.0f, records, first);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].light, &scene.lights[near]);
    EXPECT_EQ(records[0].receivers.min.x, -1.0f);
    EXPECT_EQ(records[0].receivers.max.x, 5.0f);
    EXPECT_EQ(records[1].light, &scene.lights[sun]);
}

struct CountingData : RefCountedData {};
// The service callbacks capture nothing, so they count through globals. The checks compare
// absolute totals, which relies on no other test touching these counters.
int32_t gDataMade = 0;
int32_t gDataReleased = 0;

TEST(ForwardPassHelpersTest, ResolveTakesCachedMapsAndComputesDataForTheRest) {
    ForwardScene scene;
    const int32_t cachedLight = scene.addLight(kCasterLightSun, true);
    const int32_t other = scene.addLight(kCasterLightSpot, true);
    IntermediateTargetCache* cache = IntermediateTargetCache::create();
    ShadowMapRecord stored;
    // A made-up address: the test compares the pointer and never reads through it.
    stored.texture = reinterpret_cast<RenderTargetTexture*>(uintptr_t{0x800});
    // The key is the light's owner instance id, which is how resolving later finds this map for
    // the main light.
    IntermediateTargetCache::insert(cache, stored, scene.lights[cachedLight].light->ownerInstanceId);

    ForwardShadowServices services;
    services.computeShadowData = [](void*, const ForwardPathInputs*, const ActiveLight&,
                                    const CornerBox& box) -> RefCountedData* {
        ++gDataMade;
        // The receiver point lies at x = -1, and resolving pads the box by the epsilon before
        // asking for data.
        EXPECT_FLOAT_EQ(box.min.x, -1.0f - kShadowReceiverEpsilon);
        return new CountingData;
    };
    services.releaseShadowData = [](RefCountedData* data) {
        ++gDataReleased;
        // The cast restores the type that the compute callback allocated, so new and delete match.
        delete static_cast<CountingData*>(data);
    };
    PassLightShadow main;
    main.light = &scene.lights[cachedLight];
    encapsulatePoint(main.receivers, Vector3(-1, 0, 0));
    DynamicArray<PassLightShadow> extras(kMemDefault);
    reservePassLightRecords(extras, 4);
    PassLightShadow extra;
    extra.light = &scene.lights[other];
    encapsulatePoint(extra.receivers, Vector3(-1, 0, 0));
    extras.push_back(extra);

    // The main light has a cached map, so no data is computed for it; the extra light misses the
    // cache and accounts for the single call. Releasing then frees that one object and clears its
    // pointer.
    EXPECT_EQ(resolvePassLightShadows(main, extras, cache, services), main.light);
    ASSERT_NE(main.cached, nullptr);
    EXPECT_EQ(main.cached->texture, stored.texture);
    EXPECT_EQ(main.shadowData, nullptr);
    EXPECT_NE(extras[0].shadowData, nullptr);
    EXPECT_EQ(gDataMade, 1);
    releasePassLightShadows(main, extras, services);
    EXPECT_EQ(gDataReleased, 1);
    EXPECT_EQ(extras[0].shadowData, nullptr);

    // A main light with neither a map nor data gives no main shadow.
    PassLightShadow lonely;
    lonely.light = &scene.lights[other];
    ForwardShadowServices none;
    DynamicArray<PassLightShadow> empty(kMemDefault);
    // This light has no map in the cache, and the empty services offer no way to compute data.
    EXPECT_EQ(resolvePassLightShadows(lonely, empty, cache, none), nullptr);
    IntermediateTargetCache::destroy(cache);
}

TEST(ForwardPassHelpersTest, JobCountNeverZeroAndChunkSizes) {
    struct Case {
        bool single, multi;
        int32_t workers, draws, jobs, chunk;
    };
    // The chunk size is draws / jobs + 1, but at least 128. For 1000 draws and 7 jobs that is 142
    // + 1 = 143, and 7 * 143 = 1001 covers them all; without the + 1, 7 * 142 = 994 would leave
    // six draws over. 700 draws give 101, raised to 128. The single flag wins over multi, and zero
    // workers still give one job.
    const Case cases[] = {
        {false, true, 0, 1000, 1, 1001}, {false, true, 1, 1000, 1, 1001}, {false, true, 7, 1000, 7, 143},
        {false, true, 7, 700, 7, 128},   {true, true, 7, 1000, 1, 1001},  {false, false, 7, 1000, 1, 1001},
        {false, true, 7, 0, 7, 128},
    };
    for (const Case& c : cases) {
        const int32_t jobs = forwardJobCount(c.single, c.multi, c.workers);
        EXPECT_EQ(jobs, c.jobs) << c.workers << " workers, " << c.draws << " draws";
        EXPECT_EQ(forwardChunkSize(c.draws, jobs), c.chunk) << c.workers << " workers, " << c.draws << " draws";
    }
    // Zero jobs must not lead to a division by zero; the minimum comes back.
    EXPECT_EQ(forwardChunkSize(10, 0), kMinimumChunkDraws);
}

TEST(ForwardPassHelpersTest, ChunkStartsFollowTheTrailingNodesByQueue) {
    // Both lists ascend by queue. With two draws per chunk, the chunks start at draws 0, 2 and 4,
    // and a start state depends on the last draw before it. Chunk 2 follows a draw at 2000, so the
    // trailing nodes at 1000, 1500 and 2000 are behind it, while the one at 2400 is still ahead.
    const int32_t draws[] = {1000, 1000, 2000, 2000, 2450, 2450};
    const int32_t trailing[] = {1000, 1500, 2000, 2400};
    ForwardChunkStart starts[3];
    computeForwardChunkStarts(draws, 6, 2, trailing, 4, false, starts, 3);
    EXPECT_EQ(starts[0].nextTrailingNode, 0);
    EXPECT_EQ(starts[0].queueReached, kNoQueueReached);
    EXPECT_EQ(starts[1].nextTrailingNode, 1);  // past the node at 1000
    EXPECT_EQ(starts[1].queueReached, 1000);
    EXPECT_EQ(starts[2].nextTrailingNode, 3);  // past 1500 and 2000
    EXPECT_EQ(starts[2].queueReached, 2000);
    // With the flag set, the trailing index stays at 0, but the queue reached still follows the
    // previous draw.
    computeForwardChunkStarts(draws, 6, 2, trailing, 4, true, starts, 3);
    EXPECT_EQ(starts[2].nextTrailingNode, 0);
    EXPECT_EQ(starts[2].queueReached, 2000);
}

}  // namespace
}  // namespace engine::test
