/*
 * Tests how the manager queues systems whose GI inputs are out of date and passes the results on.
 * The refresh calls put system hashes into pendingInputSystems. One update() renders those through
 * the input services, moves the successful ones to uploadSystems and hands them to the library,
 * which leaves both lists empty. Scripted services replace the real rendering, so a test can count
 * the calls and refuse chosen systems.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gi/GIManagerFixture.h"

namespace engine::gi {
namespace {

using namespace engine::gi::test;

// Input services that record what the manager asks of them and answer as scripted.
struct ScriptedInputs {
    // The services are plain function pointers without a context argument, so their records have
    // to be static. They outlive a single test, which is why SetUp clears them.
    static inline std::vector<Hash128> rendered;
    static inline std::vector<Hash128> refused;
    static inline int32_t emissionCalls = 0;
    static bool render(GIManager&, const Hash128& system, bool, bool) {
        // Recorded before the refusal is looked up, so a refused system still counts as rendered.
        rendered.push_back(system);
        for (const Hash128& no : refused) {
            if (no == system) return false;
        }
        return true;
    }
    static bool emission(uint32_t, GISystemData* data, const float*) {
        ++emissionCalls;
        return data != nullptr;
    }
};

class GIInputQueueTest : public GIManagerTest {
protected:
    void SetUp() override {
        GIManagerTest::SetUp();
        ScriptedInputs::rendered.clear();
        ScriptedInputs::refused.clear();
        ScriptedInputs::emissionCalls = 0;
        // The current services are read before they are replaced, so that TearDown can put them
        // back for other tests.
        saved = getGIInputServices();
        setGIInputServices(GIInputServices{&ScriptedInputs::render, &ScriptedInputs::emission});
    }
    void TearDown() override {
        setGIInputServices(saved);
        GIManagerTest::TearDown();
    }

    // System n with the renderers `ids` as its object records.
    void addSystemWithObjects(const SystemRow& row, std::vector<int32_t> ids) {
        // A system owns one unbroken run of placements, given by its first index and a count. The
        // placements take systems.size() as their system index before addSystem runs, which is the
        // index the new system is about to get. With {101, 102} in system 0, the next system
        // starts at placement 2 with index 1.
        const int32_t first = description().rendererPlacements.size();
        for (int32_t id : ids) {
            RendererPlacement placement;
            placement.renderer.instanceId = id;
            placement.systemIndex = description().systems.size();
            description().rendererPlacements.push_back(placement);
        }
        addSystem(row);
        description().systems.back().firstPlacement = first;
        description().systems.back().placementCount = static_cast<int32_t>(ids.size());
    }

    // Renders whatever loading has queued and forgets the calls, so a test counts only what it
    // queues itself.
    void loadAndDrain() {
        manager->loadSceneData(root.c_str());
        manager->update();
        ScriptedInputs::rendered.clear();
    }

    GIInputServices saved;
};

TEST_F(GIInputQueueTest, ASystemQueuedTwiceRendersOnceAndIsHandedOverInTheSameUpdate) {
    addSystemWithObjects({.n = 1}, {101, 102});
    addSystemWithObjects({.n = 2, .cellX = 8}, {201});
    loadAndDrain();
    const int32_t uploadsBefore = manager->inputUpdateCount;

    EXPECT_TRUE(manager->refreshObjectInputs(101));
    EXPECT_TRUE(manager->refreshObjectInputs(102));  // same system
    EXPECT_TRUE(manager->refreshObjectInputs(101));
    // Three calls for two objects of one system leave one entry, since the queue holds systems and
    // not objects.
    EXPECT_EQ(manager->pendingInputSystems.size(), 1);
    manager->update();
    ASSERT_EQ(ScriptedInputs::rendered.size(), 1u);
    EXPECT_EQ(ScriptedInputs::rendered[0], systemHash(1));
    EXPECT_TRUE(manager->pendingInputSystems.empty());
    EXPECT_TRUE(manager->uploadSystems.empty());
    EXPECT_EQ(manager->inputUpdateCount, uploadsBefore + 1);
    // The library's system got the encoded inputs as its input words.
    GISystemData* data = manager->dataRegistry.findSystemData(dataHash(1));
    GISystem* system = library().findSystem(systemHash(1));
    ASSERT_NE(system, nullptr);
    // The words are compared as addresses: the library's system refers to the objects held by the
    // data registry, not to copies of them.
    EXPECT_EQ(system->inputWords[2], reinterpret_cast<uintptr_t>(data->runtimeObject1()));
    EXPECT_EQ(system->inputWords[3], reinterpret_cast<uintptr_t>(data->runtimeObject2()));

    // Nothing queued: nothing rendered, the count stays.
    manager->update();
    EXPECT_EQ(ScriptedInputs::rendered.size(), 1u);
    EXPECT_EQ(manager->inputUpdateCount, uploadsBefore + 1);
}

TEST_F(GIInputQueueTest, ActivationQueuesEverySystemOnce) {
    addSystemWithObjects({.n = 1}, {101});
    addSystemWithObjects({.n = 2, .cellX = 8}, {201});
    manager->loadSceneData(root.c_str());
    // Comes on top of whatever loading has queued, and there is still one entry for each system.
    manager->refreshAllInputs();
    ASSERT_EQ(manager->pendingInputSystems.size(), 2);
    manager->update();
    EXPECT_EQ(ScriptedInputs::rendered.size(), 2u);
}

TEST_F(GIInputQueueTest, ObjectsOutsideTheDescriptionQueueNothing) {
    addSystemWithObjects({.n = 1}, {101});
    loadAndDrain();
    EXPECT_FALSE(manager->refreshObjectInputs(0));
    EXPECT_FALSE(manager->refreshObjectInputs(999));
    // A null renderer is turned down before the emission service is reached, as the call count of
    // 0 confirms.
    EXPECT_FALSE(manager->setRendererEmission(nullptr, std::vector<float>{1, 1, 1, 1}.data()));
    EXPECT_TRUE(manager->pendingInputSystems.empty());
    EXPECT_TRUE(manager->uploadSystems.empty());
    EXPECT_EQ(ScriptedInputs::emissionCalls, 0);
}

TEST_F(GIInputQueueTest, AFailedRenderIsDroppedAndNotRetriedUntilQueuedAgain) {
    addSystemWithObjects({.n = 1}, {101});
    addSystemWithObjects({.n = 2, .cellX = 8}, {201});
    loadAndDrain();
    // Set only after loadAndDrain, so that both systems get through the first round.
    ScriptedInputs::refused = {systemHash(2)};
    manager->refreshAllInputs();
    manager->update();
    EXPECT_EQ(ScriptedInputs::rendered.size(), 2u);
    EXPECT_TRUE(manager->pendingInputSystems.empty());
    EXPECT_TRUE(manager->uploadSystems.empty());
    manager->update();
    EXPECT_EQ(ScriptedInputs::rendered.size(), 2u);
}

TEST_F(GIInputQueueTest, AFailedUploadIsReportedOnceAndDropped) {
    addSystemWithObjects({.n = 1}, {101});
    loadAndDrain();
    const int32_t uploadsBefore = manager->inputUpdateCount;
    // Filled directly to test the upload step without a render. The unknown system must not hold
    // up the other: the count still rises by one for system 1.
    insertSortedUnique(manager->uploadSystems, systemHash(7));  // no such system
    insertSortedUnique(manager->uploadSystems, systemHash(1));
    engine::test::ReportCapture capture;
    manager->update();
    EXPECT_EQ(countContaining(capture, hash128ToHexString(systemHash(7)).c_str()), 1u);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(manager->uploadSystems.empty());
    EXPECT_EQ(manager->inputUpdateCount, uploadsBefore + 1);
    manager->update();
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(GIInputQueueTest, ARegionOfASplitObjectQueuesTheCellsItTouches) {
    // A 2 x 3 split object over systems 1..6 (cell index = row x 2 + column),
    // known by its first system's first object; system 7 is an ordinary object.
    for (uint8_t n = 1; n <= 6; ++n) addSystemWithObjects({.n = n, .files = false}, {n == 1 ? 500 : 500 + n});
    addSystemWithObjects({.n = 7, .files = false}, {700});
    // The link starts at system index 0 with 2 columns and 3 rows. Row 1, column 0 is therefore
    // index 2, which is system 3.
    RealtimeGISystemLink split;
    split.systemIndex = 0;
    split.value0 = 2;
    split.value1 = 3;
    description().systemLinks.push_back(split);

    struct Row {
        const char* name;
        int32_t object;
        float rect[4];
        std::vector<uint8_t> systems;
    };
    const float nan = std::nanf("");
    // Each rect is x, y, width and height as fractions of the whole object. For the left half, x
    // ends at 0.5 x 2 = 1, so only column 0 is touched, and y ends at 0.5 x 3 = 1.5, so rows 0 and
    // 1 are: systems 1 and 3. For the last cell, 0.99 gives column 1 and row 2, index 5, system 6.
    // Values outside 0..1 are limited to the grid.
    const std::vector<Row> rows = {
        {"the whole object", 500, {0, 0, 1, 1}, {1, 2, 3, 4, 5, 6}},
        {"an empty rectangle", 500, {0.5f, 0.5f, 0, 0}, {}},
        {"the left half of the top two rows", 500, {0, 0, 0.5f, 0.5f}, {1, 3}},
        {"one texel of the last cell", 500, {0.99f, 0.99f, 0.001f, 0.001f}, {6}},
        {"far outside on both sides", 500, {-5, -5, 100, 100}, {1, 2, 3, 4, 5, 6}},
        {"not a number", 500, {nan, 0, 1, 1}, {}},
        {"an ordinary object: its system", 700, {0, 0, 0.1f, 0.1f}, {7}},
    };
    for (const Row& row : rows) {
        manager->pendingInputSystems.clear();
        // True means that the object is known, not that something was queued: the empty and the
        // NaN rectangle return it too.
        EXPECT_TRUE(manager->refreshRegionInputs(row.object, row.rect)) << row.name;
        std::vector<Hash128> expected;
        for (uint8_t n : row.systems) expected.push_back(systemHash(n));
        // The queue is ordered by hash and not by system number, so the expected list needs the
        // same order.
        std::sort(expected.begin(), expected.end(), Hash128Less());
        std::vector<Hash128> queued(manager->pendingInputSystems.begin(), manager->pendingInputSystems.end());
        EXPECT_EQ(queued, expected) << row.name;
    }
    EXPECT_FALSE(manager->refreshRegionInputs(999, rows[0].rect));
}

}  // namespace
}  // namespace engine::gi
