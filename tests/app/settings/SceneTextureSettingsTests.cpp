/*
 * Exercises the scene texture manager through its own calls: resolving texture pairs to GPU ids,
 * merging and removing additively loaded scenes, shifting the index words renderers carry, and
 * reading and writing the stored form. Pairs and GI systems sit in flat tables with ranges per
 * scene, so removing a scene yields a start and a delta that must be applied to whatever pointed
 * behind it. The resolved ids live in a reference-counted block that jobs may hold while the
 * manager moves on to another. The scene load and unload calls work on the manager in the global
 * slot, so those tests set the slot first and empty it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/SceneTextureSettings.h"
#include "app/settings/SceneTextureTestHelpers.h"
#include "core/services/ServiceSlots.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using SceneTextureSettingsTest = SceneTextureFixture;

// A pair half resolves to the black id in two situations: its reference is 0, or it names an
// object that has since been destroyed. The two pairs put the live texture on opposite sides, so
// mixing up first and second would show.
TEST_F(SceneTextureSettingsTest, PairsResolveToGpuIdsAndMissingTexturesToTheBlackOne) {
    SceneTextureSettings* settings = makeManager();
    auto* texture = create<TestLabel>(gTestLabelDescriptor);
    auto* gone = create<TestLabel>(gTestLabelDescriptor);
    // The id has to be read before the object is destroyed; afterwards it is a non-zero reference
    // that leads to nothing.
    const InstanceId goneId = gone->getInstanceId();
    destroyObjectIgnoringFiles(gone);
    DynamicArray<TexturePair> list = pairs(1, texture->getInstanceId(), 0);
    list.push_back(pairs(1, goneId, texture->getInstanceId())[0]);
    settings->setTexturePairs(list);
    const ResolvedSceneTextures* block = settings->resolvedTexturesBlock();
    ASSERT_EQ(block->pairTextureIds.size(), 2);
    const uint32_t textureId = static_cast<uint32_t>(texture->getInstanceId()) * 10u;
    EXPECT_EQ(block->pairTextureIds[0].first, textureId);
    EXPECT_EQ(block->pairTextureIds[0].second, kBlackTextureId);
    EXPECT_EQ(block->pairTextureIds[1].first, kBlackTextureId);
    EXPECT_EQ(block->pairTextureIds[1].second, textureId);
    // setTexturePairs fills the table without recording a scene range. Ranges come from
    // appendScenePairs or from a scene load.
    EXPECT_TRUE(settings->pairRanges().empty());
}

// The block is copied on write. While someone besides the manager holds a reference, a change goes
// to a new block, and the holder keeps reading the old values until it releases its reference.
TEST_F(SceneTextureSettingsTest, ABlockAJobHoldsIsNeverChangedInPlace) {
    SceneTextureSettings* settings = makeManager();
    settings->setTexturePairs(pairs(2));
    ResolvedSceneTextures* held = settings->acquireResolvedTextures();
    // One reference belongs to the manager and one to the acquire above.
    EXPECT_EQ(held->referenceCount(), 2);
    // The block is shared here, so the mode change lands in a copy. The held block keeps mode 1
    // and falls from two references to one, because the manager has let go of it, while the copy
    // carries both resolved pairs along.
    EXPECT_TRUE(settings->setTextureMode(2));
    EXPECT_NE(settings->resolvedTexturesBlock(), held);
    EXPECT_EQ(held->textureMode, 1);
    EXPECT_EQ(held->referenceCount(), 1);
    EXPECT_EQ(settings->textureMode(), 2);
    EXPECT_EQ(settings->resolvedTexturesBlock()->pairTextureIds.size(), 2);
    // This gives back the last reference to the old block, so held must not be read after this
    // line.
    releaseResolvedSceneTextures(held);
    // An unshared block changes in place; a mode above 2 is refused.
    ResolvedSceneTextures* own = settings->resolvedTexturesBlock();
    EXPECT_TRUE(settings->setTextureMode(0));
    EXPECT_EQ(settings->resolvedTexturesBlock(), own);
    EXPECT_FALSE(settings->setTextureMode(3));
    EXPECT_EQ(settings->textureMode(), 0);
}

TEST_F(SceneTextureSettingsTest, JobThreadsKeepReadingTheBlockTheyTookWhileTheMainThreadChangesIt) {
    SceneTextureSettings* settings = makeManager();
    settings->setTexturePairs(pairs(4));
    std::atomic<bool> stop{false};
    std::atomic<int> wrongReads{0};
    std::vector<ResolvedSceneTextures*> taken;
    // The references are taken on the main thread before any job starts. Each job therefore owns a
    // reference from its first read on, whatever the manager does to its current block meanwhile.
    for (int i = 0; i < 4; ++i) taken.push_back(settings->acquireResolvedTextures());
    std::vector<std::thread> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.emplace_back([&, block = taken[i]] {
            // Four jobs start from the same block, and its mode, pair count and last pair must
            // stay as they were for as long as the job runs. Any difference means that the block
            // was written in place or freed early.
            const int32_t mode = block->textureMode;
            while (!stop.load(std::memory_order_acquire)) {
                if (block->textureMode != mode || block->pairTextureIds.size() != 4 ||
                    block->pairTextureIds[3].first != kBlackTextureId) {
                    wrongReads.fetch_add(1);
                }
            }
            releaseResolvedSceneTextures(block);
        });
    }
    for (int round = 0; round < 200; ++round) {
        // Holding a frame reference across the change makes the manager's block shared in each
        // round, so setTextureMode cannot simply write into it. The mode runs through 0, 1, 2 and
        // starts from 1, so each round really changes it.
        ResolvedSceneTextures* frame = settings->acquireResolvedTextures();
        settings->setTextureMode(round % 3);
        settings->resolveTexturePairs();
        releaseResolvedSceneTextures(frame);
    }
    // The release store pairs with the acquire load in the job loop. The jobs must be joined
    // before the counts below are checked, since each one drops its reference only after leaving
    // its loop.
    stop.store(true, std::memory_order_release);
    for (std::thread& job : jobs) job.join();
    EXPECT_EQ(wrongReads.load(), 0);
    // Every acquire has been matched by a release, which leaves the manager's own reference.
    EXPECT_EQ(settings->resolvedTexturesBlock()->referenceCount(), 1);
}

TEST_F(SceneTextureSettingsTest, AppendingPairsKeepsTheirSceneRangesAndTheLimit) {
    SceneTextureSettings* settings = makeManager();
    // An empty append adds neither pairs nor a range, which is why only two ranges exist after the
    // three appends.
    settings->appendScenePairs(5, pairs(0));
    EXPECT_EQ(settings->texturePairs().size(), 0);
    settings->appendScenePairs(5, pairs(2));
    settings->appendScenePairs(6, pairs(3));
    ASSERT_EQ(settings->pairRanges().size(), 2);
    // The second range starts where the first ends: scene 5 holds pairs 0-1 and scene 6 holds
    // pairs 2-4.
    EXPECT_EQ(settings->pairRanges()[1].start, 2);
    EXPECT_EQ(settings->pairRanges()[1].count, 3);
    EXPECT_EQ(settings->resolvedTexturesBlock()->pairTextureIds.size(), 5);
    {
        ReportCapture capture;
        // The limit is 65533 and five pairs are present, so 65529 more would be one too many. The
        // append is refused as a whole: it reports one error and the table stays at five.
        settings->appendScenePairs(7, pairs(kMaxTexturePairs - 5 + 1));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("65529")) << "names the count added";
        EXPECT_TRUE(capture.contains("65533"));
    }
    EXPECT_EQ(settings->texturePairs().size(), 5);
    // Exactly 65528 more pairs still fit. The highest index is then 65532, which stays below
    // 0xFFFE and 0xFFFF, the values that mean a renderer has no entry.
    settings->appendScenePairs(7, pairs(kMaxTexturePairs - 5));
    EXPECT_EQ(settings->texturePairs().size(), kMaxTexturePairs);
}

// The shift holds the old index of the first pair behind the removed range, then the delta for it
// and all later ones. With ranges 0-1, 2-4 and 5, removing the middle one gives {5, -3}: old index
// 5 becomes 2.
TEST_F(SceneTextureSettingsTest, RemovingPairsGivesTheShiftOfWhatStoodBehind) {
    struct Case {
        const char* name;
        int32_t removedHandle;
        IndexShift shift;
        std::vector<int32_t> starts;  // of the ranges left
    };
    // A shift of {-1, 0} means that no index has to move. It comes back both when the last range
    // goes and when the handle is unknown, so the result alone does not tell whether anything was
    // removed.
    const Case cases[] = {
        {"first of three", 1, {2, -2}, {0, 3}},
        {"middle", 2, {5, -3}, {0, 2}},
        {"last", 3, {-1, 0}, {0, 2}},
        {"unknown handle", 9, {-1, 0}, {0, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneTextureSettings* settings = makeManager();
        settings->appendScenePairs(1, pairs(2));
        settings->appendScenePairs(2, pairs(3));
        settings->appendScenePairs(3, pairs(1));
        EXPECT_EQ(settings->removeScenePairs(c.removedHandle), c.shift);
        std::vector<int32_t> starts;
        for (const SceneRange& range : settings->pairRanges()) starts.push_back(range.start);
        EXPECT_EQ(starts, c.starts);
        // The resolved ids must shrink together with the pairs, since both tables are read with
        // the same indices.
        EXPECT_EQ(settings->resolvedTexturesBlock()->pairTextureIds.size(), settings->texturePairs().size());
        destroyObjectIgnoringFiles(settings);
    }
}

// Indices inside an appended scene are local to it, so append adds the table sizes found before
// the merge. Systems point at placements and entries, while placements, entries and links point
// back at systems; each of these links needs its own offset.
TEST_F(SceneTextureSettingsTest, GIDataAppendsWithItsIndicesMovedAndRemovesWithTheRestMovedBack) {
    RealtimeGISceneData active;
    addSystems(active, 1, 2, 100);  // system 0: placements 0-1, entry 0
    // Records what is already there as the range of scene 1, so that the two appends make three
    // ranges in all.
    active.resetRanges(1);
    RealtimeGISceneData added;
    addSystems(added, 2, 1, 200);  // systems 0-1: one placement and one entry each
    RealtimeGISceneData third;
    addSystems(third, 1, 3, 300);

    active.append(2, added);
    active.append(3, third);
    ASSERT_EQ(active.systems.size(), 4);
    // Scene 1 brought two placements, so the first added system moves from placement 0 to 2 and
    // the second from 1 to 3.
    EXPECT_EQ(active.systems[1].firstPlacement, 2);
    EXPECT_EQ(active.systems[2].firstPlacement, 3);
    // The second added system had local entry 1, and one entry stood before it, which gives 2.
    EXPECT_EQ(active.systems[2].realtimeEntryIndex, 2);
    EXPECT_EQ(active.rendererPlacements[3].systemIndex, 2);
    EXPECT_EQ(active.realtimeTextureEntries[3].systemIndex, 3);
    EXPECT_EQ(active.systemLinks[3].systemIndex, 3);
    ASSERT_EQ(active.systemRanges.size(), 3);
    EXPECT_EQ(active.systemRanges[2].start, 3);
    // Placements 0-1 belong to scene 1 and 2-3 to scene 2, so renderer 300 is found at 4. This
    // also shows that append brings the lookup up to date.
    EXPECT_EQ(active.findPlacement(300), 4);

    // The middle scene goes: the third's system moves from 3 to 1, its
    // placements from 4 to 2 and its entry from 3 to 1.
    EXPECT_EQ(active.removeRange(1), (IndexShift{3, -2}));
    ASSERT_EQ(active.systems.size(), 2);
    EXPECT_EQ(active.systems[1].firstPlacement, 2);
    EXPECT_EQ(active.systems[1].realtimeEntryIndex, 1);
    EXPECT_EQ(active.rendererPlacements.size(), 5);
    EXPECT_EQ(active.rendererPlacements[2].systemIndex, 1);
    EXPECT_EQ(active.realtimeTextureEntries.size(), 2);
    EXPECT_EQ(active.realtimeTextureEntries[1].systemIndex, 1);
    ASSERT_EQ(active.systemLinks.size(), 2);
    EXPECT_EQ(active.systemLinks[1].systemIndex, 1);
    EXPECT_EQ(active.systemRanges[1].start, 1);
    EXPECT_EQ(active.findPlacement(200), -1);
    EXPECT_EQ(active.findPlacement(300), 2);

    // The last range moves nothing.
    EXPECT_EQ(active.removeRange(1), (IndexShift{-1, 0}));
    EXPECT_EQ(active.systems.size(), 1);
    // Only one range is left, so position 5 does not exist; the call changes nothing and gives the
    // same answer as removing the last range.
    EXPECT_EQ(active.removeRange(5), (IndexShift{-1, 0}));
}

// The input holds 40 and -6 twice. The lookup is ordered by signed id, so -6 comes first, and each
// id keeps its first placement: -6 at 1, 12 at 3 and 40 at 0.
TEST_F(SceneTextureSettingsTest, TheLookupKeepsEachRendererOnceAtItsLowestPlacement) {
    RealtimeGISceneData data;
    for (InstanceId renderer : {40, -6, 40, 12, -6}) {
        RendererPlacement placement;
        placement.renderer.instanceId = renderer;
        data.rendererPlacements.push_back(placement);
    }
    data.rebuildLookup();
    ASSERT_EQ(data.rendererLookup.size(), 3u);
    EXPECT_EQ(data.rendererLookup[0].renderer, -6);
    EXPECT_EQ(data.rendererLookup[0].placementIndex, 1);
    EXPECT_EQ(data.findPlacement(40), 0);
    EXPECT_EQ(data.findPlacement(12), 3);
    EXPECT_EQ(data.findPlacement(13), -1);
}

// The word's two halves are shifted independently. A half moves when its index is at or above its
// start, the start is not -1, and the value is neither 0xFFFE nor 0xFFFF.
TEST_F(SceneTextureSettingsTest, ShiftingRendererIndicesFollowsTheStartsAndSparesTheNoEntryValues) {
    struct Case {
        const char* name;
        int32_t lowStart, lowDelta, highStart, highDelta;
        uint16_t low, high;
        bool persistent;
        uint16_t expectedLow, expectedHigh;
    };
    // The first case takes low 2 to 0 and high 1 to 4. In the 16-bit case 1 - 3 gives -2, which is
    // stored as 0xFFFE, and the high half beside it stays 0, so nothing borrows across the word.
    const Case cases[] = {
        {"both halves at their starts", 2, -2, 1, 3, 2, 1, false, 0, 4},
        {"below the start", 5, -2, 5, -2, 4, 3, false, 4, 3},
        {"no entry is never moved", 0, 5, 0, 5, 0xFFFE, 0xFFFF, false, 0xFFFE, 0xFFFF},
        {"a start of -1 moves nothing", -1, 7, -1, 7, 3, 60000, false, 3, 60000},
        {"16-bit arithmetic", 0, -3, 0, 0, 1, 0, false, 0xFFFE, 0},
        {"persistent renderers stay", 0, 1, 0, 1, 1, 1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRenderer* renderer = makeRenderer(c.low, c.high);
        renderer->setPersistent(c.persistent);
        extension.calls.clear();
        shiftRendererTextureIndices(c.lowStart, c.lowDelta, c.highStart, c.highDelta);
        EXPECT_EQ(lowOf(renderer), c.expectedLow);
        EXPECT_EQ(highOf(renderer), c.expectedHigh);
        // The extension is told once per call even when no renderer moved, as with the -1 starts.
        // Only the all-zero deltas below skip the call.
        EXPECT_EQ(extension.calls.size(), 1u);
        renderer->setPersistent(false);
        destroyObjectIgnoringFiles(renderer);
    }
    extension.calls.clear();
    shiftRendererTextureIndices(0, 0, 0, 0);
    EXPECT_TRUE(extension.calls.empty()) << "zero deltas do nothing at all";
}

// Follows one manager through two additive loads and an unload. The added manager's tables go
// behind the active ones, and the loaded renderers are moved by the sizes the active tables had
// before the merge.
TEST_F(SceneTextureSettingsTest, AnAddedSceneMergesItsPairsSystemsAndProbeSetIntoTheActiveManager) {
    SceneTextureSettings* active = makeManager();
    active->appendScenePairs(1, pairs(2));
    addSystems(active->realtimeGIData(), 1, 1, 100);
    active->realtimeGIData().resetRanges(1);
    setGlobalManager(kSceneTextureSettingsSlot, active);

    SceneTextureSettings* added = makeManager();
    added->setTexturePairs(pairs(3));
    added->setTextureMode(2);
    addSystems(added->realtimeGIData(), 2, 1, 200);
    auto* probes = create<TestLabel>(gTestLabelDescriptor);
    // The probe count is what lets this set replace the active one; a set missing from the map
    // counts as having none.
    fakeProbeCounts()[probes] = 4;
    added->setProbeSet(probes);
    // Both renderers carry indices local to their own scene. The second has no pair but does have
    // a real-time entry, so only its high half may change.
    TestRenderer* inScene = makeRenderer(1, 0);
    TestRenderer* noPair = makeRenderer(0xFFFE, 1);

    LoadIntegrationQueue queue;
    queue.initBuckets(kMemDefault);
    queue.add(added);
    queue.add(inScene);
    queue.add(noPair);
    // Both renderers must be in this bucket, otherwise the load would have no words to move and
    // the checks below would say nothing about it.
    ASSERT_EQ(queue.bucket(11).size(), 2);
    {
        ReportCapture capture;
        SceneTextureSettings::onSceneLoaded(2, &queue, 1);
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u) << "the texture modes differ";
        EXPECT_TRUE(capture.contains("Separate"));
        EXPECT_TRUE(capture.contains("Combined"));
    }
    EXPECT_EQ(active->texturePairs().size(), 5);
    EXPECT_EQ(active->realtimeGIData().systems.size(), 3);
    EXPECT_EQ(active->textureMode(), 1);
    // The active manager had two pairs and one real-time entry, so low 1 becomes 3 and high 0
    // becomes 1. For the other renderer 0xFFFE stays and high 1 becomes 2.
    EXPECT_EQ(lowOf(inScene), 3);
    EXPECT_EQ(highOf(inScene), 1);
    EXPECT_EQ(lowOf(noPair), 0xFFFE);
    EXPECT_EQ(highOf(noPair), 2);
    EXPECT_EQ(active->probeSet(), probes->getInstanceId());
    // Newly loaded renderers are announced through the added call alone. The shifted call is for
    // renderers that were already there.
    EXPECT_EQ(extension.calls, (std::vector<std::string>{"added 2 1"}));
    EXPECT_EQ(quality.calls, (std::vector<std::string>{"loaded 2"}));

    // An empty probe set keeps the active one.
    SceneTextureSettings* empty = makeManager();
    auto* noProbes = create<TestLabel>(gTestLabelDescriptor);
    empty->setProbeSet(noProbes);
    empty->setTexturePairs(pairs(1));
    LoadIntegrationQueue second;
    second.initBuckets(kMemDefault);
    second.add(empty);
    SceneTextureSettings::onSceneLoaded(3, &second, 5);
    EXPECT_EQ(active->probeSet(), probes->getInstanceId());
    EXPECT_EQ(active->texturePairs().size(), 6);

    // Unloading the middle scene shifts the renderers behind it back.
    TestRenderer* later = makeRenderer(5, 2);
    extension.calls.clear();
    quality.calls.clear();
    SceneTextureSettings::onSceneUnloaded(2);
    EXPECT_EQ(active->texturePairs().size(), 3);
    EXPECT_EQ(active->realtimeGIData().systems.size(), 1);
    EXPECT_EQ(lowOf(later), 2);
    // Scene 3 brought no systems and so has no system range behind scene 2's.
    EXPECT_EQ(highOf(later), 2) << "the removed systems were the last range: (-1, 0)";
    EXPECT_EQ(extension.calls, (std::vector<std::string>{"shifted 5 -3 -1 0"}));
    EXPECT_EQ(quality.calls, (std::vector<std::string>{"changed ''"}));
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
}

// Two pairs on top of 65532 would pass the limit of 65533. The added renderers cannot keep their
// local indices, which would now name pairs of another scene, so their low half becomes 0xFFFF.
TEST_F(SceneTextureSettingsTest, RefusedPairsLeaveTheAddedRenderersWithoutAPair) {
    SceneTextureSettings* active = makeManager();
    active->appendScenePairs(1, pairs(kMaxTexturePairs - 1));
    setGlobalManager(kSceneTextureSettingsSlot, active);
    SceneTextureSettings* added = makeManager();
    added->setTexturePairs(pairs(2));
    addSystems(added->realtimeGIData(), 1, 1, 500);
    TestRenderer* renderer = makeRenderer(1, 0);
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemDefault);
    queue.add(added);
    queue.add(renderer);
    ReportCapture capture;
    SceneTextureSettings::onSceneLoaded(2, &queue, 1);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(active->texturePairs().size(), kMaxTexturePairs - 1);
    EXPECT_EQ(lowOf(renderer), 0xFFFF);
    EXPECT_EQ(highOf(renderer), 0) << "no entries were loaded before";
    EXPECT_EQ(active->realtimeGIData().systems.size(), 1) << "the GI data still merges";
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
}

TEST_F(SceneTextureSettingsTest, ASceneThatReplacesTheOthersTakesOneRangePerTable) {
    SceneTextureSettings* settings = makeManager();
    settings->setTexturePairs(pairs(3));
    addSystems(settings->realtimeGIData(), 2, 1, 1);
    setGlobalManager(kSceneTextureSettingsSlot, settings);
    // Without a queue there is nothing to merge: the manager in the slot already holds the scene's
    // own tables, and each table is recorded as one range under the new handle.
    SceneTextureSettings::onSceneLoaded(8, nullptr, 0);
    ASSERT_EQ(settings->pairRanges().size(), 1);
    EXPECT_EQ(settings->pairRanges()[0].count, 3);
    ASSERT_EQ(settings->realtimeGIData().systemRanges.size(), 1);
    EXPECT_EQ(settings->realtimeGIData().systemRanges[0].sceneHandle, 8);
    EXPECT_EQ(settings->realtimeGIData().systemRanges[0].count, 2);

    SceneTextureSettings* bare = makeManager();
    setGlobalManager(kSceneTextureSettingsSlot, bare);
    SceneTextureSettings::onSceneLoaded(9, nullptr, 2);
    // An empty table gets no range, so a later lookup by handle finds nothing for this scene.
    EXPECT_TRUE(bare->pairRanges().empty());
    EXPECT_TRUE(bare->realtimeGIData().systemRanges.empty());
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
}

// The test hook returns 1 in the first component when it is given a texture and 1 in the second
// when told the space is linear. The values thus show which arguments the manager passed.
TEST_F(SceneTextureSettingsTest, DecodeVectorsFollowTheColourSpaceAndTheFirstPair) {
    SceneTextureSettings* settings = makeManager();
    float v[4];
    settings->constantDecodeVector(v);
    EXPECT_EQ(v[1], 1.0f) << "no settings installed: not gamma";
    ApplicationSettings* app = makeSettings();
    app->finishSetup(kSetupAfterLoad);
    settings->constantDecodeVector(v);
    EXPECT_NE(v[1], 1.0f) << "gamma space";
    // The hook puts 0.5 here, so a 0 shows that the constant vector is not taken from it.
    EXPECT_EQ(v[2], 0.0f);
    settings->firstPairDecodeVector(v);
    EXPECT_EQ(v[0], 0.0f) << "no pair: the missing texture's vector";
    auto* texture = create<TestLabel>(gTestLabelDescriptor);
    settings->setTexturePairs(pairs(1, texture->getInstanceId()));
    settings->firstPairDecodeVector(v);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
    destroyObjectIgnoringFiles(app);
}

// ---- Stored form ----

constexpr uint8_t kHashByte = 0xA5;

// Each hash is 16 bytes with its own first byte, so a hash read into the wrong field is noticed,
// and the common filler lets the last byte prove that the whole hash was read.
void hash(ByteBuilder& b, uint8_t first) {
    b.u8(first);
    for (int i = 1; i < 16; ++i) b.u8(kHashByte);
}

// One placement, one system, one data hash, one entry, one link, a probe set,
// two pairs; written out field by field.
std::vector<uint8_t> storedSettings(bool big, int32_t textureMode, int32_t environmentSource, bool baked,
                                    bool realtime) {
    ByteBuilder b(big);
    b.u32(1);                                                           // placements
    // A reference takes twelve bytes, a 32-bit id and then a 64-bit zero. The floats are exact in
    // binary, so the tests can compare them for equality.
    b.u32(31).u64(0).f32(0.5f).f32(0.25f).f32(0.125f).f32(2.0f).u32(0);  // renderer, atlasScaleOffset, system
    hash(b, 1);
    b.u32(1).u32(0).u32(1).u32(0).u32(11).u32(12);  // systems: first, count, entry, two more
    hash(b, 2);
    hash(b, 3);
    b.u32(1);  // data hashes
    hash(b, 4);
    b.u32(1).u32(13);  // entries: value, hash, system
    hash(b, 5);
    b.u32(0);
    b.u32(1).u32(0).u32(14).u32(15);                  // links
    b.u32(41).u64(0);                                 // probe set
    // Each pair has a reference on one side only, 51 first and 52 second, so swapped halves would
    // not go unnoticed.
    b.u32(2).u32(51).u64(0).u32(0).u64(0);            // pairs
    b.u32(0).u64(0).u32(52).u64(0);
    b.u32(uint32_t(textureMode)).align();             // textureMode
    b.f32(1.5f).f32(2.5f).f32(3.5f).f32(4.5f);        // GI factors
    // The two flags take one byte each, and the padding after them keeps the next 32-bit value
    // aligned.
    b.u32(uint32_t(environmentSource)).u8(baked).u8(realtime).align();
    b.u32(60);  // giWorkPercentage
    return b.bytes;
}

// Reads the same content in both byte orders and writes it back. The write uses the native order
// in both rounds, so the expected bytes are the native ones even after a swapped read.
TEST_F(SceneTextureSettingsTest, TheStoredLayoutIsByteExactInBothOrders) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        SceneTextureSettings* read = makeManager();
        readStreamed(read, storedSettings(swapped, 2, 1, true, false), 0, swapped);
        const RealtimeGISceneData& gi = read->realtimeGIData();
        ASSERT_EQ(gi.rendererPlacements.size(), 1);
        EXPECT_EQ(gi.rendererPlacements[0].renderer.instanceId, 31);
        EXPECT_EQ(gi.rendererPlacements[0].atlasScaleOffset.w, 2.0f);
        EXPECT_EQ(gi.rendererPlacements[0].placementHash.bytes[0], 1);
        EXPECT_EQ(gi.rendererPlacements[0].placementHash.bytes[15], kHashByte);
        ASSERT_EQ(gi.systems.size(), 1);
        EXPECT_EQ(gi.systems[0].extra1, 12);
        EXPECT_EQ(gi.systems[0].systemHash.bytes[0], 3);
        EXPECT_EQ(gi.dataHashes[0].bytes[0], 4);
        EXPECT_EQ(gi.realtimeTextureEntries[0].value, 13);
        EXPECT_EQ(gi.systemLinks[0].value1, 15);
        EXPECT_EQ(gi.findPlacement(31), 0) << "the lookup is rebuilt after the read";
        EXPECT_EQ(read->probeSet(), 41);
        ASSERT_EQ(read->texturePairs().size(), 2);
        EXPECT_EQ(read->texturePairs()[1].second.instanceId, 52);
        EXPECT_EQ(read->textureMode(), 2);
        EXPECT_EQ(read->giSettings().giFactor3, 4.5f);
        EXPECT_EQ(read->giSettings().environmentSource, 1);
        EXPECT_FALSE(read->giSettings().realtimeGIEnabled);
        EXPECT_EQ(read->giWorkPercentage(), 60);
        EXPECT_EQ(writeStreamed(read, 0), storedSettings(false, 2, 1, true, false));
        destroyObjectIgnoringFiles(read);
    }
}

// With baked GI off, the environment source 1 is written as 0, and no other byte differs. The
// substitution happens on the way out only, so the object still holds 1 afterwards.
TEST_F(SceneTextureSettingsTest, ABakedOffSceneStoresItsBakedEnvironmentSourceAsZero) {
    SceneTextureSettings* settings = makeManager();
    readStreamed(settings, storedSettings(false, 1, 1, false, true), 0, false);
    EXPECT_EQ(writeStreamed(settings, 0), storedSettings(false, 1, 0, false, true));
    EXPECT_EQ(settings->giSettings().environmentSource, 1) << "memory keeps its value";
}

TEST_F(SceneTextureSettingsTest, TheLegacyModeTurnsRealtimeGIOffAfterEveryTransfer) {
    SceneTextureSettings* settings = makeManager();
    settings->resolvedTexturesBlock()->legacyMode = 2;
    // A write counts as a transfer too. It moves legacy mode 2 on to 1 and switches real-time GI
    // off while baked GI is on, so writing may change the object.
    writeStreamed(settings, 0);
    EXPECT_EQ(settings->resolvedTexturesBlock()->legacyMode, 1);
    EXPECT_TRUE(settings->giSettings().bakedGIEnabled);
    EXPECT_FALSE(settings->giSettings().realtimeGIEnabled);
}

TEST_F(SceneTextureSettingsTest, TheSchemaIsVersionSevenWithAFloatRecordAndOneSharedFieldName) {
    SceneTextureSettings* settings = makeManager();
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(settings, &tree, 0);
    EXPECT_EQ(tree.root().node().version, 7);
    std::vector<std::string> fields;
    bool floatRecord = false;
    for (int32_t i = 0; i < tree.nodes.size(); ++i) {
        SchemaTreeIterator node{&tree, i};
        if (std::string(node.typeName()) == "Vector4") floatRecord = (node.node().metaFlags & 0x200000) != 0;
        // Depth 1 picks the direct fields of the root. Their order is the order of the stored
        // bytes, so it has to agree with storedSettings.
        if (node.node().depth == 1) fields.push_back(node.fieldName());
    }
    EXPECT_TRUE(floatRecord);
    EXPECT_EQ(fields, (std::vector<std::string>{"realtimeGIData", "probeSet", "texturePairs", "textureMode",
                                                "giSettings", "giWorkPercentage"}));
}

// The bytes are the same in all cases; only the version in the schema's root node changes. This
// shows that the version, not the data, decides which fields fall back to their defaults.
TEST_F(SceneTextureSettingsTest, OlderStoredVersionsTakeTheirDefaultsThroughTheConvertingRead) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t textureMode;
        bool realtime;
    };
    // The written object has texture mode 2 and real-time GI on. Version 3 reads the mode as the
    // default 1, and version 1 also turns real-time GI off.
    const Case cases[] = {{"version 7", 7, 2, true}, {"version 3: no texture mode", 3, 1, true},
                          {"version 1: the legacy change", 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneTextureSettings* written = makeManager();
        readStreamed(written, storedSettings(false, 2, 0, true, true), 0, false);
        StoredObject stored;
        generateSchemaForObject(written, &stored.tree, 0);
        stored.tree.nodes[0].version = static_cast<uint16_t>(c.version);
        const std::vector<uint8_t> bytes = writeStreamed(written, 0);
        stored.bytes = toByteArray(bytes);
        SceneTextureSettings* read = makeManager();
        // The converting read must consume every byte, even where a stored value is then replaced
        // by a default.
        EXPECT_EQ(convertObject(stored, read), bytes.size());
        EXPECT_EQ(read->textureMode(), c.textureMode);
        EXPECT_EQ(read->giSettings().realtimeGIEnabled, c.realtime);
        EXPECT_TRUE(read->giSettings().bakedGIEnabled);
        EXPECT_EQ(read->texturePairs().size(), 2);
        EXPECT_EQ(read->realtimeGIData().findPlacement(31), 0);
        EXPECT_EQ(read->giWorkPercentage(), 60);
        destroyObjectIgnoringFiles(written);
        destroyObjectIgnoringFiles(read);
    }
}

// The slot's expected class and the class found by id must be the same descriptor. The test also
// pins the defaults of a new manager and checks that resetToDefaults undoes a changed factor.
TEST_F(SceneTextureSettingsTest, TheClassRegistersAsThePerSceneManagerOfSlot26) {
    const ClassDescriptor* type = findClassById(kClassIdSceneTextureSettings);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, SceneTextureSettings::staticDescriptor());
    EXPECT_EQ(getGlobalManagerExpectedClass(kSceneTextureSettingsSlot), type);
    SceneTextureSettings* settings = makeManager();
    EXPECT_EQ(settings->giWorkPercentage(), 25);
    EXPECT_EQ(settings->textureMode(), 1);
    EXPECT_EQ(settings->resolvedTexturesBlock()->referenceCount(), 1);
    settings->giSettings().giFactor1 = 9;
    settings->resetToDefaults();
    EXPECT_EQ(settings->giSettings().giFactor1, 1.0f);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// Keeps the load requests as text in call order; the other calls are accepted and leave no trace.
struct RecordingGINotification final : GINotificationInterface {
    bool setRendererEmission(void*, const float*) override { return false; }
    bool refreshObjectInputs(int32_t) override { return false; }
    void loadSceneData(const char* folderPath) override { calls.push_back(std::string("folder '") + folderPath + "'"); }
    void loadSceneDataByIndex(int32_t sceneIndex) override { calls.push_back("index " + std::to_string(sceneIndex)); }
    void refreshAllInputs() override {}
    std::vector<std::string> calls;
};

// A loaded scene asks the real-time GI for its GI data by its index in the
// scene list; a handle the list does not hold, or no active settings, asks
// nothing.
TEST_F(SceneTextureSettingsTest, ALoadedSceneActivatesItsGIDataByItsIndexInTheSceneList) {
    RecordingGINotification gi;
    setGINotificationInterface(&gi);
    SceneList* list = createSceneList();
    ASSERT_NE(list, nullptr);
    SceneEntry* first = list->createEmptyScene();
    SceneEntry* second = list->createEmptyScene();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const struct {
        const char* what;
        bool active;
        int32_t handle;
        std::vector<std::string> calls;
    } rows[] = {
        {"the second scene", true, second->handle(), {"index 1"}},
        {"the first scene", true, first->handle(), {"index 0"}},
        {"a handle the list does not hold", true, second->handle() + 100, {}},
        {"no active settings", false, first->handle(), {}},
    };
    for (const auto& row : rows) {
        gi.calls.clear();
        // Each row gets a manager of its own or an empty slot, so no row sees ranges recorded by
        // the one before.
        setGlobalManager(kSceneTextureSettingsSlot, row.active ? makeManager() : nullptr);
        SceneTextureSettings::onSceneLoaded(row.handle, nullptr, 0);
        EXPECT_EQ(gi.calls, row.calls) << row.what;
    }
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
    destroySceneList();
    // The interface is a local object, so the global pointer to it must be cleared before the test
    // returns.
    setGINotificationInterface(nullptr);
}

}  // namespace
}  // namespace engine::test
