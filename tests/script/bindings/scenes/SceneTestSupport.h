#pragma once
// The scene binding tests' process: the gameplay bindings' process with a
// scene list made for each test, a build list of two scenes whose files the
// fixture writer put into the data folder, the object-file manager and the
// file-request thread that load them, and the download cache below scratch
// folders of the test's own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "GameplayTestSupport.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"

namespace engine::test {

// Content/Menu.scene (file level0) and Content/Forest.scene (file level1).
class FixtureBuildScenes final : public BuildConfigurationQueries {
public:
    StdString completeScenePath(std::string_view name) const override { return StdString(name.data(), name.size()); }
    Identifier16 lookupClassTypeHash(const ClassDescriptor*) const override { return Identifier16{}; }
    Identifier16 lookupScriptTypeHash(const Identifier16&) const override { return Identifier16{}; }
    int32_t sceneCount() const override { return static_cast<int32_t>(paths.size()); }
    int32_t sceneIndexForPath(std::string_view text) const override;
    StdString scenePathAt(int32_t index) const override;
    StdString sceneFileNameAt(int32_t index) const override;
    std::vector<std::string> paths{"Content/Menu.scene", "Content/Forest.scene"};
};

// A static method of Fixtures.<className> that returns an int; -12345 when it threw.
int32_t intFixture(const char* className, const char* methodName, std::vector<void*> arguments);
bool boolFixture(const char* className, const char* methodName, std::vector<void*> arguments);
// The scratch folder of the process: the cache root's and the user folders' base.
const std::string& scratchFolder();

class SceneListTest : public GameplayTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A root entity of the scene.
    GameEntity* makeRoot(const char* name, SceneEntry* scene);

    SceneList* list = nullptr;
    FixtureBuildScenes build;
};

}  // namespace engine::test
