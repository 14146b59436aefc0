// The script manager: loading and reloading the assemblies, class lookup and
// the tables between native and script classes.

#include <gtest/gtest.h>

#include <cstring>

#include "ScriptManagerTestSupport.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

const ClassDescriptor* nativeClass(const char* name) { return getTypeRegistry()->findByName(name, false); }

// Null becomes text, so a failed lookup shows up as a readable mismatch. A class without a
// namespace keeps the leading dot, as in ".Inner".
std::string className(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return "(null)";
    return std::string(scriptClassNamespace(scriptClass)) + "." + getScriptClassName(scriptClass);
}

// The two directions are not mirror images. Going to scripts, a native class without a counterpart
// takes its nearest base's, as ScriptManager gives GlobalManagerBase. Going back, several script
// classes share one native class: ScriptComponent, StandaloneScript and the game's Player all give
// ScriptComponent.
TEST_F(ScriptManagerTest, NativeClassesMapToTheirScriptClassesOrTheirNearestBasesAndBack) {
    struct Row {
        const char* nativeName;
        const char* scriptName;
    };
    const Row rows[] = {
        {"TransformComponent", "Engine.TransformComponent"},
        {"GameEntity", "Engine.GameEntity"},
        // No script class of its own: the nearest base's.
        {"TestToggle", "Engine.ToggleableComponent"},
        {"ScriptComponent", "Engine.ScriptComponent"},
        {"ScriptManager", "Engine.GlobalManagerBase"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(className(scriptClassForNativeClass(nativeClass(row.nativeName))), row.scriptName) << row.nativeName;
    }
    EXPECT_EQ(getScriptClassForNativeType(nativeClass("TestToggle")), scriptClassForNativeClass(nativeClass("TestToggle")))
        << "the table holds the inherited entry at the class's own index";
    EXPECT_EQ(nativeClassForScriptClass(findEngineScriptClass("ScriptComponent")), nativeClass("ScriptComponent"));
    EXPECT_EQ(nativeClassForScriptClass(findEngineScriptClass("StandaloneScript")), nativeClass("ScriptComponent"));
    EXPECT_EQ(nativeClassForScriptClass(findScriptClassByName("Game.dll", "GameTests", "Player")),
              nativeClass("ScriptComponent"));
    EXPECT_EQ(nativeClassForScriptClass(findEngineScriptClass("TransformComponent")), nativeClass("TransformComponent"));
    // Not an engine object class at all.
    EXPECT_EQ(nativeClassForScriptClass(findScriptClassByName("Game.dll", "GameTests", "Outer")), nullptr);
    EXPECT_EQ(nativeClassOfScriptClassPair(*manager, findEngineScriptClass("TransformComponent")),
              nativeClass("TransformComponent"));
}

// A slash steps into a nested class, and a name that fails at any step gives null:
// "Outer/Missing/Inner" breaks in the middle, "Outer/Middle/Missing" at the end.
TEST_F(ScriptManagerTest, ClassLookupsByAssemblyNamespaceAndNestedName) {
    EXPECT_NE(findScriptClassByName("Game.dll", "GameTests", "Outer/Middle/Inner"), nullptr);
    // The nested class reports an empty namespace of its own, although the lookup had to name
    // GameTests to reach it.
    EXPECT_EQ(className(findScriptClassByName("Game.dll", "GameTests", "Outer/Middle/Inner")), ".Inner");
    EXPECT_EQ(findScriptClassByName("Game.dll", "GameTests", "Outer/Missing/Inner"), nullptr);
    EXPECT_EQ(findScriptClassByName("Game.dll", "GameTests", "Outer/Middle/Missing"), nullptr);
    // The core library's file name never reaches the name list, even when the list names it.
    manager->assemblyNames().push_back(StdString(kCoreLibraryFileName));
    // This function takes the class name before the namespace, the reverse of
    // findScriptClassByName.
    EXPECT_NE(findScriptClassInAssembly(manager, "Object", "System", kCoreLibraryFileName), nullptr);
    // An assembly outside the list is loaded by its name, the extension dropped.
    EXPECT_NE(findScriptClassByName("System.dll", "System", "Uri"), nullptr);
    EXPECT_EQ(findScriptClassByName("NoSuchAssembly.dll", "System", "Uri"), nullptr);
    // The engine's namespaces, the main one first.
    EXPECT_EQ(className(findEngineScriptClass("EngineException")), "Engine.EngineException");
    EXPECT_EQ(className(findEngineScriptClass("ScriptErrors")), "Engine.Internal.ScriptErrors");
    // Player exists in the game assembly, so null here shows that the engine lookup does not
    // search the game's classes.
    EXPECT_EQ(findEngineScriptClass("Player"), nullptr);
    // The capture starts only now, after the lookups that were expected to fail without this
    // check. The reporting forms still return null or an empty method, and the report has to
    // contain the name that was not found.
    ReportCapture capture;
    EXPECT_EQ(findScriptClassOrReport("Game.dll", "GameTests", "Nowhere"), nullptr);
    EXPECT_TRUE(capture.contains("Nowhere"));
    EXPECT_TRUE(findScriptMethodOrReport("Game.dll", "GameTests", "Version", "Missing").empty());
    EXPECT_TRUE(capture.contains("Missing"));
}

TEST_F(ScriptManagerTest, AReloadRunsTheChangedGameAssemblysNewCode) {
    EXPECT_EQ(callGameInt("Version", "Get"), 1);
    // -1 is callGameInt's answer for a method it cannot find: version 1 has no Added, and version
    // 2 returns 22 from it.
    EXPECT_EQ(callGameInt("Version", "Added"), -1);
    installAssembly(ENGINE_TEST_GAME_V2, "Game.dll");
    EXPECT_EQ(reloadScriptAssemblies(*manager), 0);
    EXPECT_EQ(callGameInt("Version", "Get"), 2);
    EXPECT_EQ(callGameInt("Version", "Added"), 22);
    // The tables and the class-handle cache hold the new domain's classes.
    EXPECT_EQ(scriptClassForNativeClass(nativeClass("TransformComponent")), findEngineScriptClass("TransformComponent"));
    ASSERT_NE(getScriptClassCache(), nullptr);
    EXPECT_EQ(getScriptClassCache()->classAt(kScriptCacheEngineObjectClass), findEngineScriptClass("ReflectedObject"));
    EXPECT_EQ(getScriptClassCache()->classAt(kScriptCacheScriptComponentClass), findEngineScriptClass("ScriptComponent"));
}

// The rows follow one another without a good assembly in between, so each reload starts from the
// state the previous failure left. The result is 1 each time, and only the game's classes are
// gone: the engine's table still answers for TransformComponent.
TEST_F(ScriptManagerTest, AReloadReportsAFailingGameAssemblyAndKeepsTheRestUsable) {
    const std::string good = readFileBytes(ENGINE_TEST_GAME_V1);
    struct Row {
        const char* what;
        std::string bytes;
        bool present;
    };
    const Row rows[] = {
        {"missing", "", false},
        {"truncated", good.substr(0, good.size() / 2), true},
        {"garbage", std::string(4096, '\x5a'), true},
    };
    for (const Row& row : rows) {
        if (row.present) {
            writeAssemblyBytes("Game.dll", row.bytes);
        } else {
            removeAssembly("Game.dll");
        }
        // A capture for each row, so that a report from an earlier row cannot satisfy this one's
        // check.
        ReportCapture capture;
        EXPECT_EQ(reloadScriptAssemblies(*manager), 1) << row.what;
        EXPECT_TRUE(capture.contains("Scripts/Game.dll")) << row.what;
        EXPECT_NE(scriptClassForNativeClass(nativeClass("TransformComponent")), nullptr) << row.what;
        EXPECT_EQ(findScriptClassByName("Game.dll", "GameTests", "Player"), nullptr) << row.what;
    }
    // A failure does not stick: the same manager loads the restored assembly and finds Player
    // again.
    installAssembly(ENGINE_TEST_GAME_V1, "Game.dll");
    EXPECT_EQ(reloadScriptAssemblies(*manager), 0);
    EXPECT_NE(findScriptClassByName("Game.dll", "GameTests", "Player"), nullptr);
}

// Losing the engine assembly gives 2 where a broken game assembly gives 1, because no native class
// can be mapped without it. The table and the common classes must be emptied, not left pointing at
// classes from the previous load. Restoring the file and reloading the same manager fills them
// again.
TEST_F(ScriptManagerTest, AReloadWithoutTheEngineAssemblyReturnsTwoWithEmptyTables) {
    removeAssembly("Engine.dll");
    ReportCapture capture;
    EXPECT_EQ(reloadScriptAssemblies(*manager), 2);
    EXPECT_TRUE(capture.contains("Scripts/Engine.dll"));
    EXPECT_TRUE(manager->nativeToScriptTable().empty());
    EXPECT_EQ(scriptClassForNativeClass(nativeClass("TransformComponent")), nullptr);
    EXPECT_EQ(manager->commonClasses().objectClass, nullptr);
    installAssembly(ENGINE_TEST_ENGINE_ASSEMBLY, "Engine.dll");
    EXPECT_EQ(reloadScriptAssemblies(*manager), 0);
    EXPECT_NE(scriptClassForNativeClass(nativeClass("TransformComponent")), nullptr);
}

// The native object outlives the reload while its script wrapper does not, so the pointer in
// before must not be used after that call. The next request makes a new wrapper, whose class has
// to be the one a lookup finds now.
TEST_F(ScriptManagerTest, AReloadRecreatesWrappersAndEmptiesTheMethodCache) {
    ReflectedObject* transform =
        createObjectOfClass(nativeClass("TransformComponent"), 0, kMemObjectCreation, kCreateRegisterLocked);
    ScriptObject* before = getOrCreateScriptWrapper(transform);
    ASSERT_NE(before, nullptr);
    // Called only to put an entry into the cache. The check that follows keeps the later
    // comparison with zero from passing on a cache that had been empty all along.
    findScriptMethodCached(getScriptObjectClass(before), "ToString");
    EXPECT_GT(scriptMethodLookupCacheSize(), 0u);
    EXPECT_EQ(reloadScriptAssemblies(*manager), 0);
    EXPECT_EQ(scriptMethodLookupCacheSize(), 0u);
    EXPECT_EQ(transform->getScriptObject(), nullptr) << "the reload let the old wrapper go";
    ScriptObject* after = getOrCreateScriptWrapper(transform);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(getScriptObjectClass(after), findEngineScriptClass("TransformComponent"));
    destroyObject(transform);
}

TEST_F(ScriptManagerTest, TheCommonClassesAreCachedAfterEachLoad) {
    const CommonScriptClasses& common = manager->commonClasses();
    // Images follow the order of the assembly names, and the fixture puts Engine.dll first, so
    // index 0 is the engine's image.
    EXPECT_EQ(common.engineImage, manager->images()[0]);
    EXPECT_EQ(className(common.objectClass), "System.Object");
    EXPECT_EQ(className(common.enumeratorInterface), "System.Collections.IEnumerator");
    EXPECT_FALSE(common.moveNextMethod.empty());
    EXPECT_FALSE(common.currentMethod.empty());
    EXPECT_NE(common.byteArrayClass, nullptr);
}

// The count is kept by the script side, so it belongs to the domain. Were the old domain still in
// use after the reload, the second initialisation would make it 2; a new domain gives 1 again.
TEST_F(ScriptManagerTest, TheEngineAssemblyIsInitialisedOnceAndToldTheBaseFolder) {
    EXPECT_EQ(callGameInt("EngineState", "InitializeCount"), 1) << "a fresh domain initialises its engine assembly once";
    // The script method answers 1 for true. A failed call would give -1, so this also shows that
    // the call went through.
    EXPECT_EQ(callGameInt("EngineState", "BaseFolderEndsWithSlash"), 1);
    EXPECT_EQ(reloadScriptAssemblies(*manager), 0);
    EXPECT_EQ(callGameInt("EngineState", "InitializeCount"), 1) << "the reload's new domain starts again";
}

// Zero and null say little by themselves, as Player has nothing special to report. The empty
// capture carries the test: a question that reached its method with a wrong argument would be
// expected to leave a report.
TEST_F(ScriptManagerTest, TheEngineAssemblyAnswersAboutScriptClassesWithoutAnException) {
    ScriptClass* player = findScriptClassByName("Game.dll", "GameTests", "Player");
    ASSERT_NE(player, nullptr);
    ReportCapture capture;
    EXPECT_EQ(scriptClassRuleOf(player), 0);
    EXPECT_EQ(scriptLinkedClassOf(player), nullptr);
    EXPECT_EQ(scriptClassInfoOf(player), 0u);
    EXPECT_TRUE(capture.records().empty()) << "each question reaches its method with the type it expects";
}

}  // namespace
}  // namespace engine::test
