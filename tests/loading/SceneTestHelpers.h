/*
 * Sets up a world in which scene code can run under test. SceneFixture creates the scene list,
 * records its callbacks as text in sceneEvents and answers build configuration queries from a
 * fixed list of paths. SceneFileFixture adds the real object-file manager and file request thread
 * over an in-memory disk, with helpers that write object files to it. The manager classes here
 * give scene files something to hold besides entities, and they have to be registered before
 * objects of them can be made.
 */
#pragma once
// Shared fixture of the scene tests: the loading fixture with a scene list,
// entities with real transforms, a recorder of the scene callbacks and a
// build configuration stand-in with a fixed scene list.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "files/AsyncFileRequest.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/LoadingTestHelpers.h"
#include "loading/SceneList.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ManagerBase.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/transform/TransformComponent.h"
#include "support/FakeFileSystem.h"

namespace engine::test {

// A static inside an inline function is one object for the whole program, so the callbacks and the
// tests see the same list. SceneFixture empties it before each test.
inline std::vector<std::string>& sceneEvents() {
    static std::vector<std::string> events;
    return events;
}

// A missing scene is written as "-", so the first activation of a scene named A reads "active - ->
// A".
inline void recordActiveChanged(SceneEntry* previous, SceneEntry* scene) {
    sceneEvents().push_back(std::string("active ") + (previous ? previous->name().c_str() : "-") + " -> " +
                            (scene ? scene->name().c_str() : "-"));
}
inline void recordUnloaded(int32_t handle) { sceneEvents().push_back("unloaded " + std::to_string(handle)); }

class FakeBuildScenes final : public BuildConfigurationQueries {
public:
    StdString completeScenePath(std::string_view name) const override { return StdString(name.data(), name.size()); }
    Identifier16 lookupClassTypeHash(const ClassDescriptor*) const override { return Identifier16{}; }
    Identifier16 lookupScriptTypeHash(const Identifier16&) const override { return Identifier16{}; }
    int32_t sceneCount() const override { return static_cast<int32_t>(paths.size()); }
    // The text must match a path exactly; "Content/Forest.scene" gives 1 and an unknown path gives
    // -1.
    int32_t sceneIndexForPath(std::string_view text) const override {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == text) return static_cast<int32_t>(i);
        }
        return -1;
    }
    // An index outside the list throws std::out_of_range. A negative one does too, since it turns
    // into a huge unsigned value.
    StdString scenePathAt(int32_t index) const override { return StdString(paths.at(index).c_str()); }
    StdString sceneFileNameAt(int32_t index) const override { return StdString(("level" + std::to_string(index)).c_str()); }
    // Public, so a test can change the list; the count, the index lookup and the path lookup
    // follow it.
    std::vector<std::string> paths{"Content/Menu.scene", "Content/Forest.scene"};
};

class SceneFixture : public LoadingFixture {
protected:
    void SetUp() override {
        LoadingFixture::SetUp();
        initGlobalManagerTable();
        sceneEvents().clear();
        // Created before the recorders are added, so events from its creation do not end up in
        // sceneEvents.
        list = createSceneList();
        getCallbackHub().sceneEvents().add(&recordActiveChanged);
        getCallbackHub().sceneSetup().add(&recordUnloaded);
        setBuildConfigurationQueries(&build);
    }

    void TearDown() override {
        // The configuration is a member of this fixture, so the global pointer to it must go
        // before the fixture does.
        setBuildConfigurationQueries(nullptr);
        // The recorders leave before the list is destroyed here, so the scenes it drops are not
        // recorded.
        getCallbackHub().sceneEvents().remove(&recordActiveChanged);
        getCallbackHub().sceneSetup().remove(&recordUnloaded);
        destroySceneList();
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        LoadingFixture::TearDown();
    }

    // A root entity with a transform; it joins the current scene.
    static GameEntity* makeEntity(const char* name) {
        return createEntityWithComponents(name, "TransformComponent", nullptr);
    }

    // Takes an id and not a pointer, so it can be asked about an object that has already been
    // destroyed.
    static bool alive(InstanceId id) { return findLiveObject(id) != nullptr; }

    SceneList* list = nullptr;
    FakeBuildScenes build;
};

// A project-wide manager class that scene files may hold by mistake.
inline ClassDescriptor gTestGlobalManagerDescriptor;
class TestGlobalManager : public GlobalManagerBase {
public:
    using GlobalManagerBase::GlobalManagerBase;
    const ClassDescriptor* classDescriptor() const override { return &gTestGlobalManagerDescriptor; }
};
// Stand-ins for two per-scene manager classes (global manager slots 24 and 25).
inline ClassDescriptor gTestVisibilityDescriptor;
inline ClassDescriptor gTestEnvironmentDescriptor;
template <ClassDescriptor* Descriptor>
class TestSceneManager : public PerSceneManagerBase {
public:
    using PerSceneManagerBase::PerSceneManagerBase;
    // The descriptor is a template argument, so each instantiation reports a class of its own
    // while sharing this code.
    const ClassDescriptor* classDescriptor() const override { return Descriptor; }
    // Logs the id and the mode, so a test can check which managers were set up and in what order.
    void finishSetup(int32_t mode) override {
        setupLog().add("manager " + std::to_string(getInstanceId()) + " mode " + std::to_string(mode));
    }
};
using TestVisibility = TestSceneManager<&gTestVisibilityDescriptor>;
using TestEnvironment = TestSceneManager<&gTestEnvironmentDescriptor>;

inline void registerSceneTestClasses() {
    registerLoadingTestClass(&gTestVisibilityDescriptor, PerSceneManagerBase::staticDescriptor(),
                             &createObjectFactory<TestVisibility>, kClassNameSceneVisibilitySettings,
                             kClassIdSceneVisibilitySettings, sizeof(TestVisibility), false);
    registerLoadingTestClass(&gTestEnvironmentDescriptor, PerSceneManagerBase::staticDescriptor(),
                             &createObjectFactory<TestEnvironment>, kClassNameSceneEnvironmentSettings,
                             kClassIdSceneEnvironmentSettings, sizeof(TestEnvironment), false);
    registerLoadingTestClass(&gTestGlobalManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                             &createObjectFactory<TestGlobalManager>, "TestGlobalManager", 357,
                             sizeof(TestGlobalManager), false);
}

// The scene fixture over the real object-file manager and an in-memory file
// system: scene files are written by the test-only writer.
class SceneFileFixture : public SceneFixture {
protected:
    void SetUp() override {
        // The function is added once for the whole process, however many tests use the fixture,
        // and before the base set-up runs.
        static bool added = false;
        if (!added) addClassRegistrationFunction(&registerSceneTestClasses);
        added = true;
        SceneFixture::SetUp();
        initGlobalManagerTable();
        ASSERT_TRUE(startFileRequestThread());
        files = createObjectFileManager();
        ASSERT_NE(files, nullptr);
    }

    // The queue goes first, while the scene list and the files its operations may use still exist.
    // The base then calls destroySceneList again, so that function must accept a call when the
    // list is already gone.
    void TearDown() override {
        destroyPreloadQueue();
        destroySceneList();
        destroyObjectFileManager();
        SceneFixture::TearDown();
    }

    // One object per class, at local ids 1, 2, ... in the order given.
    void writeFile(const std::string& path, std::initializer_list<const ClassDescriptor*> types) {
        tools::ObjectFileWriter writer;
        int64_t localId = 1;
        for (const ClassDescriptor* type : types) {
            // The object exists just long enough to be turned into bytes. It is destroyed at once,
            // so it cannot be counted among the objects that a later load creates.
            ReflectedObject* object = createObjectOfClass(type, 0, kMemDefault, kCreateRegisterLocked);
            writer.addObject(localId++, writer.addType(type->classId), tools::writeObjectBytes(object));
            destroyObjectIgnoringFiles(object);
        }
        writer.sortObjectsByPathId();
        const tools::Bytes bytes = writer.build();
        disk.addFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    // Root entities, each with its transform: entity i at local id 2i + 1, its
    // transform at 2i + 2.
    void writeEntityFile(const std::string& path, int32_t entities) {
        tools::ObjectFileWriter writer;
        tools::addRootEntities(writer, entities);
        const tools::Bytes bytes = writer.build();
        disk.addFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    // The live objects of exactly this class, ascending; a scene's objects take ids
    // of a range of their own in local-id order.
    static std::vector<InstanceId> liveIdsOf(const ClassDescriptor* type) {
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(type, live, false);
        std::vector<InstanceId> ids;
        for (ReflectedObject* object : live) {
            // Compares descriptors by address, which leaves out objects of derived classes.
            if (object->classDescriptor() == type) ids.push_back(object->getInstanceId());
        }
        // After sorting, position i belongs to the object with the i-th lowest local id of a
        // loaded scene.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    FakeFileSystem disk;
    // Set by createObjectFileManager and released through destroyObjectFileManager, not by
    // deleting this pointer.
    ObjectFileRegistry* files = nullptr;
};

}  // namespace engine::test
