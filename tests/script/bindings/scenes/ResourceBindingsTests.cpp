// Resources by path and type through fixture scripts, on a resource index of
// live entities: slashes and backslashes, folders by whole names, an entity's
// component of the type, and the first entry of a path that is of the type.

#include <gtest/gtest.h>

#include <string>

#include "SceneTestSupport.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "loading/AsyncOperation.h"
#include "loading/PreloadQueue.h"
#include "loading/ResourceFolderIndex.h"
#include "objects/entities/GameEntity.h"

namespace engine::test {
namespace {

// Adds a resource index to the scene list fixture. The index comes from getResourceFolderIndex and
// is shared by the tests, so it is emptied both before it is filled and at the end of the test.
class ResourceBindingsTest : public SceneListTest {
protected:
    void SetUp() override {
        SceneListTest::SetUp();
        // The base class can skip the test. index then stays null, which is the case TearDown
        // checks for.
        if (IsSkipped()) return;
        index = getResourceFolderIndex();
        index->clear();
        // The resource index: path -> entity (a name of its own for each).
        const struct {
            const char* path;
            const char* entity;
            bool toggle;
        } entries[] = {
            {"Props/Crate", "Crate", false}, {"a/one", "One", false},   {"a/two", "Two", false},
            {"ab/three", "Three", false},    {"A", "Folder", false},    {"Dup", "Plain", false},
            {"DUP", "Switched", true},       {"a/sub/four", "Four", false},
        };
        // Every entity is named differently from its path, so a result text tells which entry was
        // chosen. Dup and DUP differ only in case and therefore stand for one path, with Plain
        // entered first and only Switched carrying a toggleable component.
        for (const auto& e : entries) {
            GameEntity* made = entity(e.entity);
            if (e.toggle) addToggle(made);
            index->addEntry(e.path, made->getInstanceId());
        }
    }
    void TearDown() override {
        // The entries hold instance ids of this test's entities, so they go before the base class
        // takes the scenes down.
        if (index != nullptr) index->clear();
        SceneListTest::TearDown();
    }
    ResourceFolderIndex* index = nullptr;
};

// Gives the outcome as text: the object's type and name, "null" when nothing fits, or the
// exception's type and message.
std::string load(const char* path, const char* type) { return callFixture("Res", "Load", {text(path), text(type)}); }

TEST_F(ResourceBindingsTest, APathFindsTheSameEntryWithSlashesBackslashesOrAnyCase) {
    for (const char* path : {"Props/Crate", "Props\\Crate", "props/CRATE", "PROPS\\crate"}) {
        EXPECT_EQ(load(path, "entity"), "GameEntity Crate") << path;
    }
    // Near misses: a folder that is no entry itself, a trailing or doubled slash, a path missing
    // its first letter, an empty path and an accented letter in place of the plain one.
    for (const char* path : {"Props", "Props/Crate/", "Props//Crate", "rops/Crate", "", "Props/Cr\xc3\xa2te"}) {
        EXPECT_EQ(load(path, "entity"), "null") << path;
    }
    EXPECT_EQ(callFixture("Res", "LoadCut", {text("Props\\Crate")}), "GameEntity Crate") << "cut at the NUL";
    // The entry's path has 302 characters. It is asked for with a backslash and a small y, so both
    // foldings must also hold for long paths.
    const std::string longPath(300, 'x');
    index->addEntry(longPath + "/Y", entity("Long")->getInstanceId());
    EXPECT_EQ(load((longPath + "\\y").c_str(), "entity"), "GameEntity Long") << "a path past the short form";
}

TEST_F(ResourceBindingsTest, AnEntitysPathWithAComponentTypeGivesItsComponent) {
    EXPECT_EQ(load("Props/Crate", "transform"), "TransformComponent of Crate");
    EXPECT_EQ(load("Props/Crate", "toggle"), "null") << "the crate has no toggleable component";
}

TEST_F(ResourceBindingsTest, OfTwoEntriesOfOnePathTheFirstOfTheTypeIsTaken) {
    // Both entries are entities, so the order of entry decides and Plain wins.
    EXPECT_EQ(load("dup", "entity"), "GameEntity Plain");
    // Plain has no toggleable component, so the search has to go on to the second entry instead of
    // giving up at the first.
    EXPECT_EQ(load("dup", "toggle"), "ToggleableComponent of Switched");
}

TEST_F(ResourceBindingsTest, LoadingAllOfAFolderTakesWholeFolderNamesAndTheEmptyFolderTakesEveryEntry) {
    const struct {
        const char* folder;
        const char* found;
    } cases[] = {
        {"a", "GameEntity Folder,GameEntity One,GameEntity Four,GameEntity Two"},
        {"A\\", "GameEntity One,GameEntity Four,GameEntity Two"},
        {"a/sub", "GameEntity Four"},
        {"ab", "GameEntity Three"},
        {"b", ""},
        {"", "GameEntity Folder,GameEntity One,GameEntity Four,GameEntity Two,GameEntity Three,GameEntity Plain,"
             "GameEntity Switched,GameEntity Crate"},
    };
    // Folder "a" takes the entry A itself and what lies below a/, but not ab/three; with a
    // trailing separator the entry A drops out. Results come in path order, not in the order of
    // entry: a/sub/four stands between a/one and a/two.
    for (const auto& c : cases) {
        EXPECT_EQ(callFixture("Res", "LoadAll", {text(c.folder), text("entity")}), c.found) << c.folder;
    }
    EXPECT_EQ(callFixture("Res", "LoadAll", {text(""), text("toggle")}), "ToggleableComponent of Switched");
}

TEST_F(ResourceBindingsTest, ANullTypeOrFolderRaises) {
    EXPECT_EQ(load("Props/Crate", "null"), "NullReferenceException: The type of the resource to load is null");
    EXPECT_EQ(callFixture("Res", "LoadAll", {nullptr, text("entity")}),
              "ArgumentException: The folder of the resources to load is null");
    EXPECT_EQ(callFixture("Res", "LoadAll", {text("a"), text("null")}),
              "NullReferenceException: The type of the resource to load is null");
}

TEST_F(ResourceBindingsTest, ABackgroundLoadCompletesAtOnceWithoutEntriesAndThroughTheQueueWithThem) {
    const struct {
        const char* path;
        bool doneAtOnce;
        const char* asset;
    } cases[] = {{"Nowhere/At/All", true, "null"}, {"Props\\Crate", false, "GameEntity Crate"}};
    // The unknown path is done before the queue runs and has no asset; the known one stays pending
    // until the queue completes it.
    for (const auto& c : cases) {
        EXPECT_EQ(callFixture("Res", "StartLoad", {text(c.path)}), "request");
        // Started is invoked directly because the test needs the request object itself, to reach
        // its native operation, and callFixture gives only text.
        ScriptMethodRef method = findScriptMethodSilent("Game.dll", "Fixtures", "Res", "Started");
        ScriptObject* exception = nullptr;
        ScriptObject* request = scriptApi().invoke(method.method, nullptr, nullptr, &exception);
        ASSERT_NE(request, nullptr);
        auto* operation = static_cast<AsyncOperation*>(scriptWrapperNativePointer(request));
        ASSERT_NE(operation, nullptr);
        // Must be read before completeAll, after which both cases are done and could not be told
        // apart.
        EXPECT_EQ(operation->isDone(), c.doneAtOnce) << c.path;
        getPreloadQueue()->completeAll();
        EXPECT_TRUE(operation->isDone()) << c.path;
        EXPECT_EQ(callFixture("Res", "StartedAsset"), c.asset) << c.path;
    }
}

}  // namespace
}  // namespace engine::test
