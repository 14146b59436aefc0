// The winding flip of mirrored geometry and the built-in mesh look-up.

#include <gtest/gtest.h>

#include <vector>

#include "gfx/meshes/MeshAsset.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/RenderPassHelpers.h"
#include "renderers/RendererClasses.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Records each winding call and does not forward it to the base device, so the list holds exactly
// what the flip asked for, in order.
class WindingDevice : public RecordingDevice {
public:
    void setMirroredWorld(bool mirrored) override { mirroredCalls.push_back(mirrored); }
    std::vector<bool> mirroredCalls;
};

TEST(WindingFlip, SetsTheDeviceWindingAndAnswersTheDeviceWhenMirrored) {
    WindingDevice device;
    struct Case {
        bool mirrored;
        GraphicsDevice* answer;
    };
    // The flip must reach the device for false as well as true, since each case adds one recorded
    // call; only the mirrored cases get the device back.
    const Case cases[] = {{true, &device}, {false, nullptr}, {true, &device}};
    std::vector<bool> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirrored);
        EXPECT_EQ(setDeviceWindingFlip(&device, c.mirrored), c.answer);
        expected.push_back(c.mirrored);
        EXPECT_EQ(device.mirroredCalls, expected);
    }
    // A null device is answered with null even for mirrored geometry, where a call on it would
    // crash.
    EXPECT_EQ(setDeviceWindingFlip(nullptr, true), nullptr);
}

// A ready built-in table naming one mesh, and a second mesh under another
// class and another name.
class BuiltinMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs once per test and again in restart(), all in one process, while the renderer
        // classes are to be added to the registrations only once.
        static bool added = false;
        if (!added) addRendererClassRegistrations();
        added = true;
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        createBuiltinResourceTable();
        BuiltinResourceTable* table = getBuiltinResourceTable();
        table->beginRegistration("builtin");
        // The meshes are made before their entries because an entry refers to its object by
        // instance id, not by pointer.
        mesh = makeMesh();
        MeshAsset* other = makeMesh();
        table->addEntry({kBuiltinPrimitiveMeshNames[0], MeshAsset::staticDescriptor(), 2, mesh->getInstanceId(), 0});
        table->addEntry(
            {kBuiltinPrimitiveMeshNames[1], ReflectedObject::staticDescriptor(), 3, other->getInstanceId(), 0});
        table->sortEntries();
    }
    // One test has already destroyed the table when this runs, so destroying it a second time has
    // to be harmless.
    void TearDown() override {
        destroyBuiltinResourceTable();
        DynamicArray<ReflectedObject*> live(kMemDefault);
        // The live objects are gathered into a list first, so that the loop does not walk the
        // registry while objects leave it. They have to go before the registry itself is shut
        // down.
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }
    static MeshAsset* makeMesh() {
        return static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    // Registers the three light volumes and the unit cube under their built-in names.
    std::vector<MeshAsset*> addLightVolumeMeshes() {
        BuiltinResourceTable* table = getBuiltinResourceTable();
        // The order matters: the restart test compares meshes[slot] with lightVolumeMesh(slot), so
        // each name must stand at the index of its slot constant.
        const char* names[] = {kBuiltinLightVolumeMeshNames[0], kBuiltinLightVolumeMeshNames[1],
                               kBuiltinLightVolumeMeshNames[2], kBuiltinPrimitiveMeshNames[3]};
        std::vector<MeshAsset*> meshes;
        for (int32_t i = 0; i < 4; ++i) {
            meshes.push_back(makeMesh());
            // Numbers 10 to 13 stay clear of the 2 and 3 that SetUp uses.
            table->addEntry({names[i], MeshAsset::staticDescriptor(), 10 + i, meshes.back()->getInstanceId(), 0});
        }
        // Sorted again because the new entries were appended after SetUp's sort.
        table->sortEntries();
        return meshes;
    }
    // The engine shut down and started again in this process.
    void restart() {
        // Every mesh of the first run is destroyed here, so pointers kept from before dangle. The
        // new table holds only SetUp's two entries and no light volumes.
        TearDown();
        SetUp();
    }

    // Destroyed by TearDown with the other live objects and made anew by each SetUp, so it must
    // not be kept across restart().
    MeshAsset* mesh = nullptr;
};

TEST_F(BuiltinMeshTest, FindsTheEntryOfClassMeshWithThatNameOnly) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {kBuiltinPrimitiveMeshNames[0], true},
        {kBuiltinPrimitiveMeshNames[1], false},  // a mesh, but not registered as one
        {kBuiltinPrimitiveMeshNames[2], false},
        {"no-such-mesh", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        ReportCapture capture;
        EXPECT_EQ(findBuiltinMesh(c.name), c.found ? mesh : nullptr);
        // Each failed look-up leaves exactly one report, the null name included, and a hit leaves
        // none.
        EXPECT_EQ(capture.count(), c.found ? 0u : 1u);
    }
}

TEST_F(BuiltinMeshTest, WithoutATableNothingIsFound) {
    destroyBuiltinResourceTable();
    EXPECT_EQ(findBuiltinMesh(kBuiltinPrimitiveMeshNames[0]), nullptr);
}

// The deferred paths keep their light volumes across frames; an engine
// started again in the same process destroyed them, and the paths must not
// draw through the old pointers.
TEST_F(BuiltinMeshTest, LightVolumeMeshesAreFoundAgainAfterTheEngineRestarts) {
    const int32_t slots[] = {kLightMeshSmallSphere, kLightMeshLargeSphere, kLightMeshCone, kReflectionMeshBox};
    {
        SCOPED_TRACE("first engine");
        const std::vector<MeshAsset*> meshes = addLightVolumeMeshes();
        loadLightVolumeMeshes();
        for (int32_t slot : slots) EXPECT_EQ(lightVolumeMesh(slot), meshes[slot]);
    }
    {
        SCOPED_TRACE("started again without the volumes: none found, each reported once");
        restart();
        ReportCapture capture;
        loadLightVolumeMeshes();
        for (int32_t slot : slots) EXPECT_EQ(lightVolumeMesh(slot), nullptr);
        loadLightVolumeMeshes();
        // Two loads and one look-up touch each of the four slots three times, yet only four
        // reports may come, so a miss has to be remembered and not reported again.
        EXPECT_EQ(capture.count(), 4u);
    }
    {
        SCOPED_TRACE("started again with them: the new meshes");
        restart();
        const std::vector<MeshAsset*> meshes = addLightVolumeMeshes();
        ReportCapture capture;
        // No load call comes first: the look-up itself has to notice the restart and drop both the
        // old pointers and the misses remembered in the block before.
        for (int32_t slot : slots) {
            // Stops the test on a mismatch, because the next line calls through the pointer.
            ASSERT_EQ(lightVolumeMesh(slot), meshes[slot]);
            EXPECT_EQ(lightVolumeMesh(slot)->getInstanceId(), meshes[slot]->getInstanceId());
        }
        EXPECT_EQ(capture.count(), 0u);
    }
    {
        SCOPED_TRACE("one volume destroyed while running: found again once it is back");
        MeshAsset* cone = lightVolumeMesh(kLightMeshCone);
        // Only the object goes; its table entry stays and still carries the instance id. The
        // look-up therefore has to find out that the mesh is gone and may not return its kept
        // pointer.
        destroyObjectIgnoringFiles(cone);
        ReportCapture capture;
        EXPECT_EQ(lightVolumeMesh(kLightMeshCone), nullptr);
        EXPECT_EQ(capture.count(), 1u) << "the look-up names the missing mesh";
        EXPECT_NE(lightVolumeMesh(kLightMeshSmallSphere), nullptr) << "the others stay";
    }
}

}  // namespace
}  // namespace engine::test
