/*
 * Puts the global state that scene tests rely on in place and turns scene callbacks into text that
 * a test can compare. SetUp empties the event log, creates the scene list, then registers the two
 * recorders and the fake path access. TearDown withdraws the path access and recorders before it
 * destroys the list, so that destruction adds no events through them. The log is one vector for
 * the whole process, shared by recorders and tests.
 */
#pragma once
// Shared fixture of the scene tests: the loading fixture with a scene list,
// entities with real transforms, a recorder of the scene callbacks and a
// build configuration stand-in with a fixed scene list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "files/loading/LoadingTestHelpers.h"
#include "files/loading/SceneList.h"
#include "files/loading/ScenePathAccess.h"
#include "objects/model/EntityOperations.h"
#include "objects/model/GameEntity.h"
#include "objects/transform/TransformComponent.h"

namespace engine::test {

// Being a static inside an inline function, the vector is the same one in each source file that
// includes this header.
inline std::vector<std::string>& sceneEvents() {
    static std::vector<std::string> events;
    return events;
}

// A null scene is written as "-", so going from no scene to one named Menu records "active - ->
// Menu".
inline void recordActiveChanged(SceneEntry* previous, SceneEntry* scene) {
    sceneEvents().push_back(std::string("active ") + (previous ? previous->name().c_str() : "-") + " -> " +
                            (scene ? scene->name().c_str() : "-"));
}
inline void recordUnloaded(int32_t handle) { sceneEvents().push_back("unloaded " + std::to_string(handle)); }

class FakeBuildScenes final : public ScenePathAccess {
public:
    // Returns the name unchanged, so no prefix or extension is added in tests that use this fake.
    StdString completeScenePath(std::string_view name) const override { return StdString(name.data(), name.size()); }
    int32_t sceneCount() const override { return static_cast<int32_t>(paths.size()); }
    // The comparison is exact: "Content/Forest.scene" gives 1, while "Forest" gives -1.
    int32_t sceneIndexForPath(std::string_view text) const override {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == text) return static_cast<int32_t>(i);
        }
        return -1;
    }
    // An index outside the list, negative ones included, makes at() throw.
    StdString scenePathAt(int32_t index) const override { return StdString(paths.at(index).c_str()); }
    // The name is built from the number alone, with no range check: 1 gives "level1" whether or
    // not a path exists there.
    StdString sceneFileNameAt(int32_t index) const override { return StdString(("level" + std::to_string(index)).c_str()); }
    std::vector<std::string> paths{"Content/Menu.scene", "Content/Forest.scene"};
};

class SceneFixture : public LoadingFixture {
protected:
    void SetUp() override {
        LoadingFixture::SetUp();
        initGlobalManagerTable();
        sceneEvents().clear();
        list = createSceneList();
        getCallbackHub().sceneEvents().add(&recordActiveChanged);
        getCallbackHub().sceneSetup().add(&recordUnloaded);
        setScenePathAccess(&build);
    }

    void TearDown() override {
        // The fake is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        setScenePathAccess(nullptr);
        getCallbackHub().sceneEvents().remove(&recordActiveChanged);
        getCallbackHub().sceneSetup().remove(&recordUnloaded);
        destroySceneList();
        // Clearing each slot keeps managers registered by one test from being seen by the next.
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        LoadingFixture::TearDown();
    }

    // A root entity with a transform; it joins the current scene.
    static GameEntity* makeEntity(const char* name) {
        return createEntityWithComponents(name, "TransformComponent", nullptr);
    }

    // Takes an id and not a pointer, so a test can ask about an object that has already been
    // destroyed.
    static bool alive(InstanceId id) { return findLiveObject(id) != nullptr; }

    SceneList* list = nullptr;
    FakeBuildScenes build;
};

}  // namespace engine::test
