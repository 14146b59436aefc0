/*
 * Checks how the GI manager turns a system's texels into debug textures, and how the debug view
 * chooses which system to show. The first fixture fills a scene description, loads it, writes
 * texels and reads the result back through buildDebugTexture. The second runs the view over the
 * module's own manager, where the description's records become the candidates that step, select
 * and the timer move through. Loaded data depends on order: systems and split links go into the
 * description before loadSceneData. The manager's two update counters link the halves, because the
 * content hash that follows them decides when the view rebuilds its texture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/GIManagerFixture.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/debug/GIDebugDrawing.h"
#include "gi/debug/GIDebugView.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/outputs/GIOutputs.h"
#include "gi/workers/GICommands.h"
#include "core/services/ServiceSlots.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::gi {
namespace {

using test::dataHash;
using test::GIManagerTest;
using test::systemHash;

constexpr int32_t kAlbedo = static_cast<int32_t>(GIOutputKind::Albedo);
constexpr int32_t kEmission = static_cast<int32_t>(GIOutputKind::Emission);
constexpr int32_t kOutput0 = static_cast<int32_t>(GIOutputKind::Output0);
constexpr int32_t kOutput1 = static_cast<int32_t>(GIOutputKind::Output1);
constexpr int32_t kClusters = static_cast<int32_t>(GIOutputKind::Clusters);

// Systems first .. first + cells - 1 as one split object of columns x rows,
// known by object `key`, which has a record in each of the first
// `recordedCells` cells' systems.
void addSplitObject(SceneGIDescription& description, int32_t key, int32_t firstSystem, int32_t columns, int32_t rows,
                    int32_t recordedCells) {
    // The systems must already be in the description: they are indexed here, and their
    // firstPlacement and placementCount are overwritten so that system and record point at each
    // other.
    for (int32_t system = firstSystem; system < firstSystem + recordedCells; ++system) {
        RendererPlacement record;
        record.renderer.instanceId = key;
        record.systemIndex = system;
        description.rendererPlacements.push_back(record);
        // The record was just appended, so its index is the new size minus one.
        description.systems[system].firstPlacement = description.rendererPlacements.size() - 1;
        description.systems[system].placementCount = 1;
    }
    // One link covers the whole grid. It names the first system and the columns and rows, and the
    // other cells are the systems that follow it: 2 x 1 from system 0 spans systems 0 and 1, even
    // where system 1 has no record.
    RealtimeGISystemLink link;
    link.systemIndex = firstSystem;
    link.value0 = columns;
    link.value1 = rows;
    description.systemLinks.push_back(link);
}

// Systems of 8 x 4 texels; the helpers give a system albedo texels of one
// value each and hand the encoded albedo to the library's system.
class GIDebugOutputTest : public GIManagerTest {
protected:
    // Gives the live input buffer and not a copy, so tests can write texels in place. It is null
    // when the system's data is not found.
    uint32_t* albedoOf(uint8_t n) {
        GISystemData* data = manager->dataRegistry.findSystemData(dataHash(n));
        return data ? static_cast<uint32_t*>(data->albedoInputBuffer()) : nullptr;
    }
    // Takes the texels the whole way: written to the input buffer, encoded into the system's
    // runtime object, then handed over by a setInput command posted to the update thread. Encoding
    // comes before the post, so the command carries finished input.
    void giveAlbedo(uint8_t n, uint32_t texel) {
        GISystemData* data = manager->dataRegistry.findSystemData(dataHash(n));
        ASSERT_NE(data, nullptr);
        uint32_t* albedo = albedoOf(n);
        ASSERT_NE(albedo, nullptr);
        for (int32_t i = 0; i < 32; ++i) albedo[i] = texel;
        const GIInputImage image{albedo, 8, 4, 32};
        ASSERT_TRUE(giLibraryEncodeAlbedo(data->runtimeObject0(), data->recordV12, image, 1, data->runtimeObject1()));
        GISetSystemInputCommand input(systemHash(n), &GISystem::setInput, data->runtimeObject1(), data->runtimeObject2());
        GIManager::postToUpdateThread(manager->updateManager->updateThread(), input);
    }
    // Systems `first` .. first + cells - 1 as one split object of columns x rows, known by renderer 500.
    void splitObject(int32_t firstSystem, int32_t columns, int32_t rows) {
        // The first cell alone gets a record, so a view of the object has to find its other cells
        // through the link.
        addSplitObject(description(), 500, firstSystem, columns, rows, 1);
    }
    // Copies mip 0, so the texels outlive the texture. Rows are taken as tightly packed 4-byte
    // texels: texel (x, y) sits at y * width + x.
    std::vector<uint32_t> texelsOf(FlatTexture* texture) {
        const TextureImageData* image = texture->imageData();
        const auto* pixels = reinterpret_cast<const uint32_t*>(image->mipData(0, 0));
        return std::vector<uint32_t>(pixels, pixels + image->width * image->height);
    }
};

TEST_F(GIDebugOutputTest, ViewSizesPerKind) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8, .blockSize = 256});  // 16 clusters
    addSystem({.n = 3, .cellY = 4, .blockSize = 160});  // 10 clusters
    manager->loadSceneData(root.c_str());
    struct Case {
        uint8_t system;
        int32_t kind;
        bool known;
        int32_t width, height;
    };
    // The cluster count is blockSize / 16, so 160 gives 10. In these cases the view is
    // floor(sqrt(count)) wide and count / width + 1 high: 16 gives 4 x 5, 10 gives 3 x 4, 1 gives
    // 1 x 2. Kinds 5 and 6 and system 9, which was not added, have no size.
    const Case cases[] = {
        {1, kAlbedo, true, 8, 4},   {1, kEmission, true, 8, 4}, {1, kOutput0, true, 8, 4},
        {1, kOutput1, true, 8, 4},  {1, 0, true, 8, 4},          {2, kClusters, true, 4, 5},
        {3, kClusters, true, 3, 4}, {1, kClusters, true, 1, 2},  // 24 / 16: one cluster
        {1, 5, false, 0, 0},        {1, 6, false, 0, 0},         {9, kOutput0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "system " << int(c.system) << " kind " << c.kind);
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_EQ(manager->getOutputSize(systemHash(c.system), c.kind, &width, &height), c.known);
        if (!c.known) continue;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    EXPECT_EQ(manager->getClusterCount(systemHash(2)), 16);
    // -1 tells an unknown system from one that has zero clusters.
    EXPECT_EQ(manager->getClusterCount(systemHash(9)), -1);
}

TEST_F(GIDebugOutputTest, SixteenClustersGiveAFourByFiveViewWhoseLastRowStaysBlack) {
    // 256 / 16 = 16 clusters, more than the texels can fill, so one view shows filled clusters,
    // empty ones and the surplus row.
    addSystem({.n = 1, .blockSize = 256});
    manager->loadSceneData(root.c_str());
    // Each cluster is the mean of 16 albedo texels: the system's 32 texels give two clusters.
    giveAlbedo(1, 0xFF336699u);
    FlatTexture* view = manager->buildDebugTexture(systemHash(1), kClusters);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getWidth(), 4);
    EXPECT_EQ(view->getHeight(), 5);
    const std::vector<uint32_t> texels = texelsOf(view);
    // The albedo is uniform, so the mean of each 16 texels is that same value and can be compared
    // exactly.
    EXPECT_EQ(texels[0], 0xFF336699u);
    EXPECT_EQ(texels[1], 0xFF336699u);
    for (int32_t i = 2; i < 20; ++i) EXPECT_EQ(texels[i], 0u) << i;  // clusters past the texels, and the last row
    destroyObject(view);
}

TEST_F(GIDebugOutputTest, ASplitObjectsInputViewIsAssembledFromAllItsCells) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8});
    splitObject(0, 2, 1);
    manager->loadSceneData(root.c_str());
    // The top byte names the cell and the low bytes the texel's index in it, so a value found in
    // the view tells where it was copied from.
    for (int32_t i = 0; i < 32; ++i) {
        albedoOf(1)[i] = 0x11000000u + i;
        albedoOf(2)[i] = 0x22000000u + i;
    }
    FlatTexture* view = manager->buildDebugTexture(systemHash(1), kAlbedo);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getWidth(), 16);
    EXPECT_EQ(view->getHeight(), 4);
    const std::vector<uint32_t> texels = texelsOf(view);
    struct Texel {
        int32_t x, y;
        uint32_t value;
    };
    // View column x comes from cell x / 8, local column x % 8. So (15, 3) is texel 3 * 8 + 7 = 31
    // = 0x1F of the second cell, and (9, 2) is 2 * 8 + 1 = 17 = 0x11.
    const Texel expected[] = {{0, 0, 0x11000000u}, {7, 0, 0x11000007u}, {8, 0, 0x22000000u},
                              {15, 3, 0x2200001Fu}, {0, 3, 0x11000018u}, {9, 2, 0x22000011u}};
    for (const Texel& t : expected) EXPECT_EQ(texels[t.y * 16 + t.x], t.value) << t.x << "," << t.y;
    destroyObject(view);

    // A single system is its own view.
    FlatTexture* single = manager->buildDebugTexture(systemHash(2), kAlbedo);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getWidth(), 8);
    destroyObject(single);
    // Kind 0 sizes like an output and gives no texture; the split's output view spans the cells.
    EXPECT_EQ(manager->buildDebugTexture(systemHash(1), 0), nullptr);
    FlatTexture* output = manager->buildDebugTexture(systemHash(1), kOutput0);
    ASSERT_NE(output, nullptr);
    // Neighbouring output cells share one column, unlike the input cells above, which lie side by
    // side and give 16.
    EXPECT_EQ(output->getWidth(), 15);  // (8 - 1) x 2 + 1
    EXPECT_EQ(output->getHeight(), 4);
    destroyObject(output);
}

TEST_F(GIDebugOutputTest, OneMissingCellFailsTheWholeView) {
    addSystem({.n = 1});
    addSystem({.n = 2, .cellX = 8, .files = false});
    splitObject(0, 2, 1);
    manager->loadSceneData(root.c_str());
    // The first cell does have its albedo, so the null below is down to the second cell, which the
    // description lists but which has no files.
    ASSERT_NE(albedoOf(1), nullptr);
    EXPECT_EQ(manager->buildDebugTexture(systemHash(1), kAlbedo), nullptr);
}

TEST_F(GIDebugOutputTest, TheContentHashFollowsTheCountsBehindEachKind) {
    addSystem({.n = 1});
    manager->loadSceneData(root.c_str());
    struct Case {
        int32_t kind;
        bool followsInputs;
        bool followsOutputs;
    };
    const Case cases[] = {{kAlbedo, true, false},  {kEmission, true, false},  {kOutput0, false, true},
                          {kOutput1, false, true}, {kClusters, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Hash128 before = manager->debugContentHash(systemHash(1), c.kind);
        // The system's hash is part of the result for each kind, 0 included. System 2 need not be
        // in the scene for this.
        EXPECT_NE(before, manager->debugContentHash(systemHash(2), c.kind));
        // One counter moves at a time and is put back afterwards, so each comparison with `before`
        // sees a single change.
        ++manager->inputUpdateCount;
        EXPECT_EQ(manager->debugContentHash(systemHash(1), c.kind) != before, c.followsInputs);
        --manager->inputUpdateCount;
        ++manager->outputUpdateCount;
        EXPECT_EQ(manager->debugContentHash(systemHash(1), c.kind) != before, c.followsOutputs);
        --manager->outputUpdateCount;
    }
}

// The view over the module's manager: renderers 601 and 602 of system 1 and
// 603 of system 2 (live objects: their textures serve as the renderers).
class GIDebugViewTest : public GIManagerTest {
protected:
    void SetUp() override {
        GIManagerTest::SetUp();
        // The base fixture's manager is dropped before the module starts its own, which is the one
        // getGIManager() returns from here on.
        manager.reset();
        initGIModule();
        setGlobalModeFlag(1);
        addSystem({.n = 1});
        addSystem({.n = 2, .cellX = 8});
        // Indices into the description's systems, in record order: positions 0 and 1 belong to
        // system 1, position 2 to system 2. The expected indices in the tests below rest on this
        // order.
        const int32_t owners[] = {0, 0, 1};
        for (int32_t i = 0; i < 3; ++i) {
            stand[i] = createGITexture(4, 4, GIOutputKind::Output0, "renderer");
            RendererPlacement record;
            record.renderer.instanceId = stand[i]->getInstanceId();
            record.systemIndex = owners[i];
            description().rendererPlacements.push_back(record);
        }
        getGIManager()->loadSceneData(root.c_str());
        view = getGIDebugView();
    }
    void TearDown() override {
        // The view goes first, while the manager it reads still exists.
        destroyGIDebugView();
        shutdownGIModule();
        setGlobalModeFlag(0);
        GIManagerTest::TearDown();
    }
    int32_t id(int32_t i) const { return stand[i]->getInstanceId(); }

    FlatTexture* stand[3] = {};
    GIDebugView* view = nullptr;
};

TEST_F(GIDebugViewTest, StepsSkipRenderersOfTheSameSystem) {
    view->setEnabledAt(true, 100.0);
    // Enabling selects position 0 at once, before any update runs.
    EXPECT_EQ(view->renderer, id(0));
    EXPECT_EQ(view->system, systemHash(1));
    struct Step {
        int32_t count;
        int32_t index;
        uint8_t system;
    };
    // Each step continues from the one before. From 0, +1 passes position 1 (same system) and
    // lands on 2; the next +1 wraps to 0. Going back, -1 wraps to 2 and then stops at 1, the first
    // position of system 1 met from that side. +2 crosses two system changes, 1 to 2 to 0, and 0
    // stays put.
    const Step steps[] = {{1, 2, 2}, {1, 0, 1}, {-1, 2, 2}, {-1, 1, 1}, {2, 0, 1}, {0, 0, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        view->step(s.count);
        EXPECT_EQ(view->index, s.index);
        EXPECT_EQ(view->renderer, id(s.index));
        EXPECT_EQ(view->system, systemHash(s.system));
    }
    // A huge count lands where its remainder on the two-system cycle does.
    view->step(2147483647);
    // 2147483647 is odd, so on a cycle of two it acts as a single step, from 0 to 2.
    EXPECT_EQ(view->index, 2);
    // The smallest int32_t, written as a subtraction because 2147483648 does not fit an int. It is
    // even, so the selection stays at 2, and it has no positive counterpart, so the step count
    // cannot simply be negated.
    view->step(-2147483647 - 1);
    EXPECT_EQ(view->index, 2);
    view->step(1);
    EXPECT_EQ(view->index, 0);
    // select moves by position, whatever the system.
    view->select(1);
    EXPECT_EQ(view->index, 1);
    EXPECT_EQ(view->renderer, id(1));
    // The argument is an offset from the current position: 1 - 2 = -1, which wraps to 2.
    view->select(-2);
    EXPECT_EQ(view->index, 2);
    view->select(7);  // 7 mod 3 = 1, wrapped
    // 2 + 7 = 9, and 9 mod 3 = 0.
    EXPECT_EQ(view->index, 0);
}

// Knows the listed instance ids as its objects.
struct ListedExtension final : RenderExtensionInterface {
    // Listing candidates depends on isGIObject alone, so the two shift notices stay empty.
    void onRendererIndicesShifted(int32_t, int32_t, int32_t, int32_t) override {}
    void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t, int32_t) override {}
    bool isGIObject(int32_t instanceId) override {
        for (int32_t id : ids) {
            if (id == instanceId) return true;
        }
        return false;
    }
    std::vector<int32_t> ids;
};

TEST_F(GIDebugViewTest, AnExtensionObjectSplitOverSystemsIsListedOnceByItsFirstRecord) {
    // Object 700 has a record in each of systems 3 and 4, one split object of 2 x 1.
    addSystem({.n = 3});
    addSystem({.n = 4});
    // The new systems are indices 2 and 3 in the description, after the fixture's two, so the
    // split starts at 2.
    addSplitObject(description(), 700, 2, 2, 1, 2);

    struct Case {
        const char* name;
        std::vector<int32_t> extensionIds;
        std::vector<uint8_t> systems;  // of the candidates, in order
    };
    // The five records give 1, 1, 2 from the fixture, then 3 and 4. With 700 as an extension
    // object its second record is left out. Object 700 keeps both when it is not one, and id(2)
    // shows that an extension object without a split is listed as usual.
    const Case cases[] = {
        {"no extension objects", {}, {1, 1, 2, 3, 4}},
        {"a split extension object", {700}, {1, 1, 2, 3}},
        {"an extension object outside any split", {id(2)}, {1, 1, 2, 3, 4}},
    };
    ListedExtension extension;
    setRenderExtensionInterface(&extension);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        extension.ids = c.extensionIds;
        DynamicArray<GIDebugCandidate> candidates(kMemScratch);
        collectDebugCandidates(candidates);
        ASSERT_EQ(candidates.size(), static_cast<int32_t>(c.systems.size()));
        for (int32_t i = 0; i < candidates.size(); ++i) EXPECT_EQ(candidates[i].system, systemHash(c.systems[i])) << i;
    }
    // The extension is a local, so it is unregistered before it goes out of scope.
    setRenderExtensionInterface(nullptr);
}

TEST_F(GIDebugViewTest, TheTimerStepsUnlessPausedAndDisablingClearsTheSelection) {
    view->setEnabledAt(true, 100.0);
    EXPECT_DOUBLE_EQ(view->nextStepTime, 100.0 + kGIDebugViewInterval);
    view->updateAt(101.0);
    EXPECT_EQ(view->index, 0);
    // The first step is due at 102.0, so 101.0 does nothing and 102.5 steps. The timer moves by
    // position: it lands on 1, which shares system 1, where step(1) would have gone on to 2.
    view->updateAt(102.5);
    EXPECT_EQ(view->index, 1);
    // The next step is counted from the update that stepped, 102.5 + 2, and not from the due time
    // 102.0.
    EXPECT_DOUBLE_EQ(view->nextStepTime, 104.5);
    view->paused = 1;
    // Far past 104.5, so it is the pause that holds the index.
    view->updateAt(200.0);
    EXPECT_EQ(view->index, 1);
    view->setEnabledAt(false, 201.0);
    EXPECT_EQ(view->index, 0);
    EXPECT_EQ(view->renderer, 0);
    EXPECT_EQ(view->system, Hash128());
    EXPECT_EQ(view->texture, nullptr);
}

TEST_F(GIDebugViewTest, TheTextureIsRebuiltOnlyAfterTheDataBehindItChanged) {
    view->setEnabledAt(true, 100.0);
    // The updates in this test all stay below 102.0, when the first step is due, so a new texture
    // cannot come from a changed selection.
    view->updateAt(100.5);
    ASSERT_NE(view->texture, nullptr);
    EXPECT_EQ(view->texture->getWidth(), 8);
    const int32_t first = view->texture->getInstanceId();
    view->updateAt(100.6);
    EXPECT_EQ(view->texture->getInstanceId(), first);

    // The view starts on an output kind, so this counter is the one its content hash follows.
    ++getGIManager()->outputUpdateCount;
    view->updateAt(100.7);
    ASSERT_NE(view->texture, nullptr);
    EXPECT_NE(view->texture->getInstanceId(), first);
    EXPECT_EQ(findLiveObject(first), nullptr);  // the old one was destroyed

    // An input view does not follow the outputs.
    view->kind = kAlbedo;
    view->updateAt(100.8);
    ASSERT_NE(view->texture, nullptr);
    const int32_t input = view->texture->getInstanceId();
    ++getGIManager()->outputUpdateCount;
    view->updateAt(100.9);
    EXPECT_EQ(view->texture->getInstanceId(), input);
    ++getGIManager()->inputUpdateCount;
    view->updateAt(101.0);
    EXPECT_NE(view->texture->getInstanceId(), input);

    // Without the engine's global mode flag nothing happens.
    setGlobalModeFlag(0);
    // The old texture is dropped first; otherwise it would still be there and the check could not
    // tell whether the update built one.
    view->clearTexture();
    view->updateAt(101.1);
    EXPECT_EQ(view->texture, nullptr);
}

}  // namespace
}  // namespace engine::gi
