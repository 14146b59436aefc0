/*
 * Exercises the GI manager from loading a scene's GI data to shutting the module down. Most tests
 * fill the scene description through the fixture, call loadSceneData() to activate it, and then
 * call update() for a frame, checking the manager's maps against what the library holds.
 * Activation adds and removes systems, probe sets and texture references, while the frame uploads
 * outputs, sends changed scene values and frees sets without references. The description is edited
 * in place, so a change to it has no effect until the next loadSceneData().
 */
#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <string>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "app/frame/FrameHookTable.h"
#include "core/log/CallbackHub.h"
#include "gi/GIManagerFixture.h"
#include "gi/GITestFolder.h"
#include "gidata/GIDataWriter.h"
#include "gi/library/GILibrary.h"
#include "gi/inputs/GIInputs.h"
#include "gi/manager/GIManager.h"
#include "lighting/probes/BakedProbeSet.h"
#include "math/ColorSpace.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

using namespace engine::gi::test;

// Follows one shared set through its whole life: created by two systems, kept by one, released by
// both and freed a frame later.
TEST_F(GIManagerTest, TwoSystemsOfOneAtlasShareOneSetUntilBothAreGone) {
    addSystem({.n = 1, .cellX = 0});
    addSystem({.n = 2, .cellX = 8, .cellY = 4});
    addProbeSet(1, true);
    manager->loadSceneData(root.c_str());

    ASSERT_NE(manager->updateManager, nullptr);
    EXPECT_EQ(manager->systemsById.size(), 2u);
    EXPECT_EQ(library().systems().size(), 2);
    ASSERT_EQ(manager->outputSetsByAtlas.size(), 1u);
    GIOutputTextureSet* set = manager->outputSetsByAtlas.begin()->second;
    // Each system holds two references to its set, so two systems make 4. When one leaves, the
    // count drops to 2.
    EXPECT_EQ(set->referenceCount.load(), 4);
    for (int32_t slot = 0; slot < 3; ++slot) EXPECT_NE(liveGITexture(set->textureIds[slot]), nullptr) << slot;

    // Each system's destination is its cell of the shared atlas image.
    FlatTexture* output0 = manager->findOutputTexture(dataHash(2), 0);
    ASSERT_NE(output0, nullptr);
    EXPECT_EQ(output0, manager->findOutputTexture(dataHash(1), 0));
    EXPECT_EQ(output0->getDataWidth(), 16);
    GISystem* second = library().findSystem(systemHash(2));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->outputSet, nullptr);
    const uint8_t* pixels = output0->imageData()->mipData(0, 0);
    // The destination is a byte address inside the atlas image. Cell (8, 4) of a 16 texel wide
    // atlas with 4 bytes per texel lies 4 * 16 * 4 + 8 * 4 = 288 bytes in.
    EXPECT_EQ(second->outputSet->holders[0]->descriptorBase()->outputHandle_, pixels + 4 * 16 * 4 + 8 * 4);
    // For this memory destination the field carries the length of one atlas row, 16 * 4 = 64
    // bytes, so that the next output row lands below and not beside the first.
    EXPECT_EQ(second->outputSet->holders[0]->descriptorBase()->gpuTextureId_, 16 * 4);

    // The probe set writes from the group's first probe on.
    ASSERT_EQ(manager->probeSetsById.size(), 1u);
    ASSERT_EQ(manager->probeResults.size(), 5);
    // The group starts at probe 2 of the scene's 5, so its 3 probes fill results 2 to 4.
    EXPECT_EQ(manager->probeSetsById.begin()->second->results, manager->probeResults[2].coefficients);
    EXPECT_EQ(probes->realtimeCoefficients(), &manager->probeResults);

    // The same folder again: nothing changes in the library.
    const int32_t invalidations = manager->updateManager->invalidateCount();
    const int32_t handles = manager->updateManager->liveHandleCount();
    // A system or probe set that is already active must be recognised and kept. Removing and
    // adding it again would raise the counts and replace the object behind second.
    manager->loadSceneData(root.c_str());
    EXPECT_EQ(manager->updateManager->invalidateCount(), invalidations);
    EXPECT_EQ(manager->updateManager->liveHandleCount(), handles);
    EXPECT_EQ(library().findSystem(systemHash(2)), second);
    EXPECT_EQ(manager->probeSetsById.size(), 1u);

    // One system leaves: the set keeps the other's two references.
    description().systems.pop_back();
    // The second system has just been taken off the description, and this load compares the
    // shorter list with the live systems.
    manager->loadSceneData(root.c_str());
    EXPECT_EQ(library().systems().size(), 1);
    EXPECT_EQ(set->referenceCount.load(), 2);
    manager->update();
    EXPECT_EQ(manager->outputSetsByAtlas.size(), 1u);

    // An empty path removes everything; the set goes in the next update, textures included.
    const int32_t textureId = set->textureIds[0];
    // The texture id was copied out beforehand because the set itself is freed by the update
    // below. Until then the set may still be read, as the reference count check does.
    manager->loadSceneData("");
    EXPECT_TRUE(manager->systemsById.empty());
    EXPECT_TRUE(manager->probeSetsById.empty());
    EXPECT_EQ(library().systems().size(), 0);
    EXPECT_EQ(library().probeSets().size(), 0);
    EXPECT_EQ(set->referenceCount.load(), 0);
    EXPECT_NE(liveGITexture(textureId), nullptr);
    manager->update();
    EXPECT_TRUE(manager->outputSetsByAtlas.empty());
    EXPECT_EQ(liveGITexture(textureId), nullptr);

    // The light-probe set lets go of the results before the manager frees them.
    EXPECT_EQ(probes->realtimeCoefficients(), &manager->probeResults);
    manager.reset();
    EXPECT_EQ(probes->realtimeCoefficients(), nullptr);
}

// A system without files must not stop its neighbour from loading, and it is tried again only on
// an activation.
TEST_F(GIManagerTest, ASystemWhoseFilesAreMissingIsReportedOncePerActivation) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8, .files = false});
    engine::test::ReportCapture capture;
    manager->loadSceneData(root.c_str());
    // The loaders name each file that is missing; the manager names the system once.
    const std::string key = hash128ToHexString(dataHash(2)).c_str();
    // Several files can be missing for one system, so the number of messages with its hash is
    // measured here and not fixed.
    const size_t perActivation = countContaining(capture, key);
    EXPECT_EQ(countContaining(capture, "data files of system " + key), 1u);
    EXPECT_EQ(library().systems().size(), 1);
    EXPECT_EQ(library().findSystem(systemHash(2)), nullptr);
    manager->loadSceneData(root.c_str());
    // The capture keeps the records of both loads, so the totals double: one manager message per
    // activation makes 2.
    EXPECT_EQ(countContaining(capture, "data files of system " + key), 2u);
    EXPECT_EQ(countContaining(capture, key), 2 * perActivation);
    EXPECT_EQ(library().systems().size(), 1);
    manager->update();
    EXPECT_EQ(countContaining(capture, key), 2 * perActivation);  // frames do not try it again
}

TEST_F(GIManagerTest, AProbeSetJoinsOnlyWhenTheLightProbeSetHasItsGroup) {
    addProbeSet(1, false);
    addProbeSet(2, true);
    engine::test::ReportCapture capture;
    manager->loadSceneData(root.c_str());
    ASSERT_EQ(manager->probeSetsById.size(), 1u);
    EXPECT_EQ(manager->probeSetsById.begin()->first, probeSetKey(2));
    // A probe set whose group is absent is passed over silently. It is not an error, unlike a
    // group whose range does not fit the scene.
    EXPECT_EQ(countContaining(capture, hash128ToHexString(probeSetKey(1)).c_str()), 0u);

    // More probes: the results move, and the live probe set writes at the new place.
    probes->positions().push_back(Vector3(9, 0, 0));
    // One more probe makes 6 results, which may move the array in memory. The live probe set holds
    // a raw pointer into it, so the pointer has to be set again or the library would write into
    // freed storage.
    manager->loadSceneData(root.c_str());
    ASSERT_EQ(manager->probeResults.size(), 6);
    ASSERT_EQ(library().probeSets().size(), 1);
    EXPECT_EQ(library().probeSets()[0]->results, manager->probeResults[2].coefficients);
    EXPECT_EQ(probes->realtimeCoefficients(), &manager->probeResults);
}

TEST_F(GIManagerTest, AProbeSetWhoseProbesRunPastTheScenesIsRefused) {
    addProbeSet(1, true);  // 3 probes from probe 2
    // The set needs probes 2, 3 and 4. With 4 probes left the last valid index is 3, so writing
    // the results would run one entry past the end.
    probes->positions().pop_back();  // of 4
    engine::test::ReportCapture capture;
    manager->loadSceneData(root.c_str());
    EXPECT_TRUE(manager->probeSetsById.empty());
    EXPECT_EQ(library().probeSets().size(), 0);
    EXPECT_EQ(countContaining(capture, hash128ToHexString(probeSetKey(1)).c_str()), 1u);
}

TEST_F(GIManagerTest, AtlasesTheDeviceCannotHoldOrThatMissTheOutputsAreRefused) {
    struct Case {
        const char* name;
        int32_t atlasSize;
        int32_t cellX;
        int32_t cellY;
    };
    // Each row must be refused before a texture is made. For 46341 the size is 46341 * 46341 * 4 =
    // 8589953124 bytes, which wraps to 18532 in 32 bits and would pass as a tiny allocation. In a
    // 16 texel atlas, cell column 12 leaves 4 columns and cell row 13 leaves 3 rows, too few for
    // the outputs.
    const Case cases[] = {
        {"above the largest texture", 20000, 0, 0},
        {"byte count past 32 bits", 46341, 0, 0},
        {"zero", 0, 0, 0},
        {"negative", -16, 0, 0},
        {"outputs past the right edge", 16, 12, 0},
        {"outputs past the bottom edge", 16, 0, 13},
        {"negative cell", 16, -1, 0},
    };
    uint8_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The description starts empty and n gives a new data hash in each case, so neither a
        // system nor a message of an earlier case can satisfy the checks.
        description() = SceneGIDescription();
        addSystem({.n = n, .atlasSize = c.atlasSize, .cellX = c.cellX, .cellY = c.cellY});
        engine::test::ReportCapture capture;
        manager->loadSceneData(root.c_str());
        EXPECT_GE(countContaining(capture, hash128ToHexString(dataHash(n)).c_str()), 1u);
        EXPECT_TRUE(manager->systemsById.empty());
        EXPECT_TRUE(manager->outputSetsByAtlas.empty());
        ++n;
    }
}

TEST_F(GIManagerTest, ASystemMissingFromTheDescriptionGetsNoSetAndANullDestination) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    // This object never enters the manager's systems, so the test owns it and has to destroy it
    // itself.
    auto* system = static_cast<GISystemObject*>(GISystemObject::create());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(manager->acquireOutputTextures(systemHash(9), system, 0), nullptr);
    EXPECT_EQ(system->outputTextures, nullptr);
    // Still the two references of system 1: the failed request took none, so there is none to give
    // back.
    EXPECT_EQ(manager->outputSetsByAtlas.begin()->second->referenceCount.load(), 2);
    destroyLibraryObject(system);
}

TEST_F(GIManagerTest, RenderersOfASystemWithoutOutputsGetNullIdsWithOneWarningEach) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8, .files = false});
    // Each added system brings one renderer entry of its own. This third one also belongs to
    // system index 1, the system without files.
    RealtimeTextureEntry extra;
    extra.systemIndex = 1;
    description().realtimeTextureEntries.push_back(extra);
    engine::test::ReportCapture capture;
    manager->loadSceneData(root.c_str());
    size_t warnings = 0;
    for (const auto& record : capture.records()) {
        warnings += record.message.find("no output textures") != std::string::npos;
    }
    // Warnings are counted per renderer, not per system: entries 1 and 2 both point at the system
    // that has no outputs.
    EXPECT_EQ(warnings, 2u);
    const auto& ids = settings->resolvedTexturesBlock()->realtimeTextureIds;
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0].ids[0], manager->findOutputTexture(dataHash(1), 0)->gpuTextureId());
    EXPECT_EQ(ids[0].ids[2], manager->findOutputTexture(dataHash(1), 2)->gpuTextureId());
    // Null ids are written for these entries rather than leaving them out, so the id list keeps
    // the same indices as the description's entries.
    for (int32_t entry : {1, 2}) {
        for (uint32_t id : ids[entry].ids) EXPECT_EQ(id, 0u) << entry;
    }
}

TEST_F(GIManagerTest, TheWorkerCountFollowsTheScenesShare) {
    struct Case {
        int32_t percentage;
        int32_t processors;
        int32_t expected;
    };
    // The share is clamped to 0..100 and the result is at least 1. For example 25 % of 8 is 2, 150
    // counts as 100 and gives 8, and 99 % of one processor still gives 1 worker.
    const Case cases[] = {{25, 8, 2}, {0, 8, 1}, {-30, 8, 1}, {150, 8, 8}, {100, 8, 8}, {50, 8, 4}, {99, 1, 1}};
    for (const Case& c : cases) {
        settings->setGIWorkPercentage(c.percentage);
        EXPECT_EQ(workerThreadCountForGI(c.processors), c.expected) << c.percentage;
    }
    // The slot is global, so the settings are put back as soon as the default has been checked.
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
    EXPECT_EQ(workerThreadCountForGI(8), 2);  // 25 % without settings
    setGlobalManager(kSceneTextureSettingsSlot, settings);
}

TEST_F(GIManagerTest, AShareChangeRebuildsTheUpdateManagerAndReaddsTheContent) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8});
    addProbeSet(1, true);
    manager->loadSceneData(root.c_str());
    EXPECT_EQ(manager->workerThreadCount, 2);
    manager->update();
    EXPECT_EQ(manager->updateManager->pool()->threadCount(), 2);
    EXPECT_EQ(manager->updateManager->stepCount(), 1);

    // 50 % of the 8 processors is 4 workers. The next update() notices the different count and
    // replaces the update manager before it steps.
    settings->setGIWorkPercentage(50);
    manager->update();
    EXPECT_EQ(manager->workerThreadCount, 4);
    EXPECT_EQ(manager->updateManager->pool()->threadCount(), 4);
    EXPECT_EQ(manager->updateManager->stepCount(), 1);  // a new manager, stepped once
    // The new library starts empty, so both systems and the probe set must be added to it again.
    EXPECT_EQ(library().systems().size(), 2);
    EXPECT_NE(library().findSystem(systemHash(1)), nullptr);
    EXPECT_EQ(library().probeSets().size(), 1);
    EXPECT_EQ(manager->systemsById.size(), 2u);
    EXPECT_EQ(manager->outputSetsByAtlas.size(), 1u);
    // Still 4 and not 8: adding the systems again must not leave the old references behind, or the
    // set could never be freed.
    EXPECT_EQ(manager->outputSetsByAtlas.begin()->second->referenceCount.load(), 4);
}

TEST_F(GIManagerTest, WithRealtimeGIOffTheUpdateChangesNothing) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    settings->giSettings().realtimeGIEnabled = false;
    // With real-time GI on, this share would force a rebuild. The unchanged pointer, step count
    // and worker count show that the switch is looked at first.
    settings->setGIWorkPercentage(100);
    GIUpdateManager* before = manager->updateManager;
    manager->update();
    EXPECT_EQ(manager->updateManager, before);
    EXPECT_EQ(manager->updateManager->stepCount(), 0);
    EXPECT_EQ(manager->workerThreadCount, 2);
}

TEST_F(GIManagerTest, EqualSceneValuesAreNotResentAndARebuildSendsThem) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    EXPECT_EQ(manager->updateManager->sceneParams().mode, 2);
    // Each scene value that is really sent invalidates the library's state, so this counter shows
    // whether update() sent something.
    const int32_t invalidations = manager->updateManager->invalidateCount();
    manager->update();
    EXPECT_EQ(manager->updateManager->invalidateCount(), invalidations);
    // One changed value costs exactly one more invalidation.
    settings->giSettings().giFactor1 = 3.5f;
    manager->update();
    EXPECT_EQ(manager->updateManager->invalidateCount(), invalidations + 1);
    EXPECT_FLOAT_EQ(manager->updateManager->sceneParams().secondValue, 3.5f);
    // The new update manager knows none of the values sent before. They must be sent although they
    // equal the last ones, or it would run with its defaults.
    manager->recreateUpdateManager();
    EXPECT_FLOAT_EQ(manager->updateManager->sceneParams().secondValue, 3.5f);
}

// A blocking update steps until nothing is pending, so it needs a limit for work that never
// completes.
TEST_F(GIManagerTest, ABlockingUpdateOnALibraryThatNeverFinishesStopsAtItsBound) {
    // Without inputs the stand-in never finishes a system's pending work.
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    manager->blockingUpdate = true;
    manager->blockingLimits.maxSteps = 25;
    engine::test::ReportCapture capture;
    manager->update();
    // All 25 permitted steps are used, then the update gives up and reports it instead of hanging.
    EXPECT_EQ(manager->updateManager->stepCount(), 25);
    EXPECT_TRUE(capture.contains("blocking update"));

    // Without systems there is nothing pending: one step, no report.
    manager->loadSceneData("");
    // A second capture, so that the report from the first half cannot be mistaken for a new one.
    engine::test::ReportCapture quiet;
    const int64_t before = manager->updateManager->stepCount();
    manager->update();
    EXPECT_EQ(manager->updateManager->stepCount(), before + 1);
    EXPECT_FALSE(quiet.contains("blocking update"));
}

TEST_F(GIManagerTest, SystemsAreNotReadyWhileAnOutputWaitsForItsUpload) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    GISystemObject* system = manager->systemsById.begin()->second;
    // Set by hand to make the pending upload the only thing that can still hold readiness back.
    system->readiness.ready = true;
    EXPECT_FALSE(manager->areSystemsReady());  // the new textures wait for their first upload
    // This update uploads the outputs and clears their flags, which makes the systems ready.
    manager->update();
    EXPECT_EQ(manager->outputUpdateCount, 1);
    EXPECT_TRUE(manager->areSystemsReady());
    // One flagged output out of the set's three is enough to make the systems not ready again.
    system->outputTextures->refreshFlags[1] = 1;
    EXPECT_FALSE(manager->areSystemsReady());
    manager->update();
    EXPECT_EQ(manager->outputUpdateCount, 2);
    EXPECT_TRUE(manager->areSystemsReady());
    // The reverse case: the uploads are done but the system itself is not ready. Both conditions
    // must hold.
    system->readiness.ready = false;
    EXPECT_FALSE(manager->areSystemsReady());
}

// A system has two hashes, its own and that of its data. This question takes the data hash, and
// passing the system's own answers false.
TEST_F(GIManagerTest, IsSystemInUseAnswersByDataHash) {
    addSystem({.n = 1});
    EXPECT_FALSE(manager->isSystemInUse(dataHash(1)));
    manager->loadSceneData(root.c_str());
    EXPECT_TRUE(manager->isSystemInUse(dataHash(1)));
    EXPECT_FALSE(manager->isSystemInUse(systemHash(1)));
    EXPECT_EQ(manager->lookupDataHash(systemHash(1)), dataHash(1));
    // The lookup goes from system to data only. An unknown key gives the default hash and not an
    // error.
    EXPECT_EQ(manager->lookupDataHash(dataHash(1)), Hash128());
}

TEST_F(GIManagerTest, ABusyLibrarySkipsTheFrameUnlessTheUpdateBlocks) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    manager->updateManager->holdBusy(true);
    const Hash128 environment = manager->environmentHash;  // reset by the activation
    const int32_t invalidations = manager->updateManager->invalidateCount();
    // Leaves a value waiting to be sent, so the unchanged invalidation count below shows that the
    // busy frame was skipped before the scene values were sent.
    settings->giSettings().giFactor1 = 2.5f;
    manager->update();
    EXPECT_EQ(manager->updateManager->stepCount(), 0);
    EXPECT_EQ(manager->environmentHash, environment);  // not even the inputs ran
    EXPECT_EQ(manager->updateManager->invalidateCount(), invalidations);

    // A blocking update goes ahead although the library is busy, and it is still bound by its
    // limit, here 3 steps.
    manager->blockingUpdate = true;
    manager->blockingLimits.maxSteps = 3;
    engine::test::ReportCapture capture;
    manager->update();
    EXPECT_EQ(manager->updateManager->stepCount(), 3);
    // Released so that the manager is not torn down while its library still counts as busy.
    manager->updateManager->holdBusy(false);
}

TEST(GIInsertSortedUnique, KeepsEachKeyOnceInOrder) {
    struct Step {
        uint8_t key;
        // The index where the key ends up, or where the equal key already is when nothing is
        // inserted.
        int32_t position;
        bool inserted;
    };
    // Keys ordered by their first byte (the rest is equal).
    const Step steps[] = {{5, 0, true}, {2, 0, true}, {9, 2, true}, {5, 1, false},
                          {7, 2, true}, {2, 0, false}, {1, 0, true}, {9, 4, false}};
    // The list runs [5], [2 5], [2 5 9]; the second 5 is found at 1; then [2 5 7 9]; the second 2
    // is found at 0; then [1 2 5 7 9], where 9 is found at 4.
    DynamicArray<Hash128> keys(kMemScratch);
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.key));
        const GISortedInsert result = insertSortedUnique(keys, hashFromByte(step.key));
        EXPECT_EQ(result.position, step.position);
        EXPECT_EQ(result.inserted, step.inserted);
    }
    const uint8_t order[] = {1, 2, 5, 7, 9};
    ASSERT_EQ(keys.size(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(keys[i], hashFromByte(order[i])) << i;

    // Storage grows by half its capacity.
    DynamicArray<Hash128> grown(kMemScratch);
    grown.reserve(8);
    // Eight keys fill the reserved storage exactly. The ninth makes it grow by 8 / 2, to 12.
    for (uint8_t i = 0; i < 8; ++i) insertSortedUnique(grown, hashFromByte(i));
    EXPECT_EQ(grown.capacity(), 8u);
    insertSortedUnique(grown, hashFromByte(100));
    EXPECT_EQ(grown.capacity(), 12u);
}

TEST_F(GIManagerTest, TheAuxiliaryTextureHoldsEachSystemsPrecomputedImageAtItsCell) {
    addSystem({.n = 1, .cellX = 0, .cellY = 0});
    addSystem({.n = 2, .cellX = 8, .cellY = 4});
    manager->loadSceneData(root.c_str());
    FlatTexture* auxiliary = manager->findOutputTexture(dataHash(1), 2);
    ASSERT_NE(auxiliary, nullptr);
    EXPECT_EQ(auxiliary, manager->findOutputTexture(dataHash(2), 2));
    const TextureImageData* image = auxiliary->imageData();
    ASSERT_NE(image, nullptr);
    // Texel (x, y) starts at byte (y * 16 + x) * 4, so (8, 4) is at 288.
    const uint8_t* pixels = image->mipData(0, 0);
    // The stand-in's image of the written objects: one row of 5 texels 0xC0DE0000 + i.
    struct Texel {
        int32_t x, y;
        uint32_t value;
    };
    // The upper row checks the system at (0, 0), the lower one the system at (8, 4). Each has its
    // first and last image texel, then the texel just right of the image and the one below its
    // start, which must stay 0 so that one system does not spill into its surroundings.
    const Texel texels[] = {{0, 0, 0xC0DE0000u}, {4, 0, 0xC0DE0004u}, {5, 0, 0u},         {0, 1, 0u},
                            {8, 4, 0xC0DE0000u}, {12, 4, 0xC0DE0004u}, {13, 4, 0u}, {8, 5, 0u}};
    for (const Texel& t : texels) {
        uint32_t value = 0;
        std::memcpy(&value, pixels + (t.y * 16 + t.x) * 4, 4);
        EXPECT_EQ(value, t.value) << t.x << "," << t.y;
    }
    // Writing the image only changes memory. The flag marks the texture for the next upload.
    EXPECT_EQ(manager->outputSetsByAtlas.begin()->second->refreshFlags[2], 1);
}

// Object records for the renderers 1001 (system 0) and 1002, 1003 (system 1),
// with the engine's own input services (the emission path is theirs).
class GIObjectInputsTest : public GIManagerTest {
protected:
    void SetUp() override {
        GIManagerTest::SetUp();
        // The services are global, so the previous ones are kept and put back in TearDown().
        saved = getGIInputServices();
        installGIInputServices();
        addSystem({.n = 1});
        addSystem({.n = 2, .cellX = 8});
        const int32_t owners[] = {0, 1, 1};
        for (int32_t i = 0; i < 3; ++i) {
            RendererPlacement record;
            record.renderer.instanceId = 1001 + i;
            record.systemIndex = owners[i];
            // Gives each renderer a key that can be recognised: 0x70, 0x71 and 0x72 for 1001, 1002
            // and 1003.
            record.placementHash.bytes[0] = static_cast<uint8_t>(0x70 + i);
            description().rendererPlacements.push_back(record);
        }
        // A system names its renderers as a run of the placement list, so the records of one
        // system have to be adjacent: entry 0 for the first, entries 1 and 2 for the second.
        description().systems[0].firstPlacement = 0;
        description().systems[0].placementCount = 1;
        description().systems[1].firstPlacement = 1;
        description().systems[1].placementCount = 2;
        manager->loadSceneData(root.c_str());
        // Drops what the activation queued, so that the tests count only their own requests.
        manager->pendingInputSystems.clear();
    }
    void TearDown() override {
        setGIInputServices(saved);
        GIManagerTest::TearDown();
    }

    GIInputServices saved;
};

TEST_F(GIObjectInputsTest, ObjectsQueueTheirSystemOnceAndAllInputsQueueEverySystem) {
    struct Case {
        int32_t id;
        bool queued;
    };
    // The answer tells whether the renderer has a system, not whether the queue grew: 1003 gets
    // true although 1002 has just queued the same system. Id 0 and an unknown id queue nothing.
    const Case cases[] = {{1002, true}, {1003, true}, {1001, true}, {0, false}, {4242, false}};
    for (const Case& c : cases) EXPECT_EQ(manager->refreshObjectInputs(c.id), c.queued) << c.id;
    ASSERT_EQ(manager->pendingInputSystems.size(), 2);  // 1002 and 1003 share system 2
    // The queue is kept in hash order and not in order of arrival, as a sorted insert that drops
    // duplicates needs.
    EXPECT_TRUE(hash128Less(manager->pendingInputSystems[0], manager->pendingInputSystems[1]));

    manager->pendingInputSystems.clear();
    // Calls go through the interface, the way code that knows only the notification slot makes
    // them.
    GINotificationInterface& slot = *manager;
    slot.refreshObjectInputs(1003);
    slot.refreshObjectInputs(1003);
    ASSERT_EQ(manager->pendingInputSystems.size(), 1);
    EXPECT_EQ(manager->pendingInputSystems[0], systemHash(2));
    slot.refreshAllInputs();
    // The system that 1003 queued is not added a second time, so two systems give 2 entries.
    EXPECT_EQ(manager->pendingInputSystems.size(), 2);
    EXPECT_TRUE(manager->uploadSystems.empty());
}

TEST_F(GIObjectInputsTest, EmissionGoesIntoTheInputStateAndQueuesAnUploadWithoutDrawing) {
    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    // Ids without a placement are refused before anything is written or queued.
    EXPECT_FALSE(manager->setRendererEmissionById(4242, colour));
    EXPECT_FALSE(manager->setRendererEmissionById(0, colour));
    EXPECT_TRUE(manager->uploadSystems.empty());

    ASSERT_TRUE(manager->setRendererEmissionById(1003, colour));
    ASSERT_EQ(manager->uploadSystems.size(), 1);
    EXPECT_EQ(manager->uploadSystems[0], systemHash(2));
    // A new emission colour needs only an upload. The system's inputs do not have to be drawn
    // again.
    EXPECT_TRUE(manager->pendingInputSystems.empty());

    GISystemData* data = manager->dataRegistry.findSystemData(dataHash(2));
    ASSERT_NE(data, nullptr);
    // Read as 32-bit words: word 3 is the key of the renderer, and words 4 to 7 are its colour as
    // floats.
    const uint32_t* state = static_cast<const uint32_t*>(data->runtimeObject0());
    EXPECT_EQ(state[3], 0x72u);  // the renderer key: the first word of its placement hash
    float linear[4];
    std::memcpy(linear, state + 4, sizeof(linear));
    // Only the colour channels are converted to linear. Blue 1.0 is the same in both spaces, and
    // the fourth value, 0.75, is stored as given.
    EXPECT_FLOAT_EQ(linear[0], gammaToLinear(0.5f));
    EXPECT_FLOAT_EQ(linear[1], gammaToLinear(0.25f));
    EXPECT_FLOAT_EQ(linear[2], 1.0f);
    EXPECT_FLOAT_EQ(linear[3], 0.75f);

    // The encoded emission now points at the system's emission buffer, 8 x 4 texels.
    const uint8_t* encoded = static_cast<const uint8_t*>(data->runtimeObject2());
    int32_t size[3];
    std::memcpy(size, encoded + 8, sizeof(size));
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 4);
    EXPECT_EQ(size[2], 32);

    // Through the slot, by the renderer object: the same system, still queued once.
    GINotificationInterface& slot = *manager;
    slot.setRendererEmission(nullptr, colour);
    EXPECT_EQ(manager->uploadSystems.size(), 1);
}

// Runs without the fixture, because the module installs its own manager and none may exist
// beforehand.
TEST(GIModule, StartsIntoTheSlotsAndStopsWithTheSceneObjects) {
    ASSERT_FALSE(hasGIManager());
    initGIModule();
    ASSERT_TRUE(hasGIManager());
    EXPECT_EQ(getGINotificationInterface(), getGIManager());
    EXPECT_NE(getFrameHookTable().getSlot(FrameHookTable::kSlotGlobalIllumination), nullptr);
    EXPECT_NE(giLibraryInstalledPlatform(), nullptr);
    // Shutdown is driven by the scene objects' destruction callback, not by a direct call. It has
    // to empty each slot filled at the start, or later callers would reach a destroyed manager.
    getCallbackHub().destroyingSceneObjects().invokeAllWithoutArgs();
    EXPECT_FALSE(hasGIManager());
    EXPECT_EQ(getGINotificationInterface(), nullptr);
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotGlobalIllumination), nullptr);
    EXPECT_EQ(giLibraryInstalledPlatform(), nullptr);
}

TEST(GISceneDataFolder, IsTheScenesFolderThenTheFixedNameThenItsName) {
    EXPECT_STREQ(giSceneDataFolder("Assets/Levels/first.scene").c_str(), "Assets/Levels/GIData/first");
    EXPECT_STREQ(giSceneDataFolder("first.scene").c_str(), "GIData/first");
    // A dot counts as the start of an extension only in the last path part. The one in the folder
    // a.b must not cut the path short.
    EXPECT_STREQ(giSceneDataFolder("a.b/first").c_str(), "a.b/GIData/first");
}

}  // namespace
}  // namespace engine::gi
