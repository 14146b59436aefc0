// The glue between engine objects and their wrappers, and the object services
// scripts reach through it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ScriptManagerTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Exercises the link between an engine object and its script-side wrapper, and the services
// scripts reach through it: finding, adding, creating, destroying and unloading objects. Small
// helpers turn class names into engine objects or script type objects, and results are compared
// either as wrappers or, through scriptWrapperEngineObject, as engine objects. The fixture
// supplies the running script domain. Searches by type see whatever objects are alive, so the
// tests destroy what they make. The global mode flag is shared in the same way and is put back to
// 0 by the test that raises it.
const ClassDescriptor* nativeClass(const char* name) { return getTypeRegistry()->findByName(name, false); }

ReflectedObject* makeObject(const char* className) {
    return createObjectOfClass(nativeClass(className), 0, kMemObjectCreation, kCreateRegisterLocked);
}

ScriptTypeObject* typeOf(ScriptClass* scriptClass) { return getScriptTypeObject(scriptClass); }

ScriptClass* gameClass(const char* name) { return findScriptClassByName("Game.dll", "GameTests", name); }

// The component names form a list closed by a null of type const char*, so a further name has to
// go before it. The transform lets tests parent the entity, and the TestToggle gives them an
// enabled state to watch.
GameEntity* makeEntity(const char* name) {
    return createEntityWithComponents(name, "TransformComponent", "TestToggle", static_cast<const char*>(nullptr));
}

// The cast is sound because the query asks for TestToggle's own descriptor. Callers use the result
// unchecked, so the entity must carry that component.
TestToggle* toggleOf(GameEntity& entity) {
    return static_cast<TestToggle*>(entity.queryComponent(*TestToggle::staticDescriptor()));
}

// A null array gives an empty vector, so callers can't tell it from an array of length 0. Elements
// are mapped back to engine objects, which lets a result be compared with the pointers the test
// made.
std::vector<ReflectedObject*> arrayObjects(ScriptArray* array) {
    std::vector<ReflectedObject*> out;
    if (array == nullptr) return out;
    for (int32_t i = 0; i < getScriptArrayLengthApi(array); ++i) {
        out.push_back(scriptWrapperEngineObject(getScriptArrayRef(array, i)));
    }
    return out;
}

using ScriptGlueTest = ScriptManagerTest;

// First checks on one thread that lookups by pointer and by id give the same wrapper, then lets
// two threads ask for a wrapper that doesn't exist yet.
TEST_F(ScriptGlueTest, AnObjectHasOneWrapperEvenWhenTwoThreadsRaceForIt) {
    ReflectedObject* transform = makeObject("TransformComponent");
    ScriptObject* first = getOrCreateScriptWrapper(transform);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(getOrCreateScriptWrapper(transform), first);
    EXPECT_EQ(getOrCreateScriptWrapperForId(transform->getInstanceId()), first);
    EXPECT_EQ(getInstanceIdFromScriptWrapper(first), transform->getInstanceId());
    EXPECT_GT(transform->getScriptHandle(), 0) << "the object keeps its wrapper alive";

    // One round may pass without the two calls overlapping, so the race is repeated, each time
    // with a new object that has no wrapper.
    for (int round = 0; round < 20; ++round) {
        ReflectedObject* raced = makeObject("GameEntity");
        std::atomic<bool> go{false};
        ScriptObject* seen[2] = {nullptr, nullptr};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            // t is copied because the loop goes on changing it. The rest is captured by reference,
            // which holds since both threads are joined before the round's locals go away.
            threads.emplace_back([&, t] {
                // A thread has to be attached to the domain before it touches script objects, and
                // is detached before it ends.
                ScriptThread* attached = attachScriptThread(manager->scriptDomain());
                while (!go.load()) {
                }
                seen[t] = getOrCreateScriptWrapper(raced);
                detachScriptThread(attached);
            });
        }
        go = true;
        // The joins make the plain seen array readable here: each thread wrote only its own slot,
        // and both have finished.
        for (std::thread& thread : threads) thread.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0], seen[1]) << "round " << round;
        EXPECT_EQ(raced->getScriptObject(), seen[0]);
        destroyObject(raced);
    }
    destroyObject(transform);
}

TEST_F(ScriptGlueTest, WrappersAreMadeOnlyForClassesWithAScriptClassAndNotForScriptComponents) {
    EXPECT_EQ(getOrCreateScriptWrapper(nullptr), nullptr);
    EXPECT_EQ(getOrCreateScriptWrapperForId(0), nullptr);
    // The number only has to be an id that no live object holds; the lookup then gives null rather
    // than creating anything.
    EXPECT_EQ(getOrCreateScriptWrapperForId(123456789), nullptr);
    auto* script = static_cast<ScriptComponent*>(makeObject("ScriptComponent"));
    EXPECT_EQ(getOrCreateScriptWrapper(script), nullptr) << "a script component without instance has none";
    ASSERT_TRUE(script->setScriptClass(gameClass("Player"), nullptr));
    // Once a class is set, the component's wrapper is the script instance itself, not a second
    // object standing for the component.
    EXPECT_EQ(getOrCreateScriptWrapper(script), script->scriptInstance());
    EXPECT_EQ(getScriptObjectClass(script->scriptInstance()), gameClass("Player"));
    destroyObject(script);
}

TEST_F(ScriptGlueTest, ADestroyedObjectsOldWrapperGivesIdZero) {
    ReflectedObject* transform = makeObject("TransformComponent");
    ScriptObject* wrapper = getOrCreateScriptWrapper(transform);
    ASSERT_NE(wrapper, nullptr);
    // Destroying the transform gives up the object's own hold on the wrapper. This handle keeps
    // the wrapper alive, so that it can still be examined afterwards.
    const ScriptHandle keep = newScriptHandle(wrapper);
    destroyObject(transform);
    // The wrapper outlives its object but no longer points to it, and the id lookup then answers
    // 0, just as it does for a null wrapper.
    EXPECT_EQ(scriptWrapperEngineObject(wrapper), nullptr);
    EXPECT_EQ(getInstanceIdFromScriptWrapper(wrapper), 0);
    EXPECT_EQ(getInstanceIdFromScriptWrapper(nullptr), 0);
    freeScriptHandle(keep);
}

TEST_F(ScriptGlueTest, FindObjectsByTypeHonoursTheModesAndTheHiddenBit) {
    GameEntity* active = makeEntity("active");
    GameEntity* inactive = makeEntity("inactive");
    inactive->setActive(false);
    GameEntity* hidden = makeEntity("hidden");
    // 4 is bit 2 of the auxiliary flags; it is OR-ed in so that the entity's other bits stay as
    // they were.
    hidden->setAuxFlags(hidden->getAuxFlags() | 4);  // flags bit 15
    ScriptClass* entityClass = findEngineScriptClass("GameEntity");
    struct Row {
        int32_t mode;
        std::vector<ReflectedObject*> expected;
    };
    // Mode 0 leaves out only the hidden entity, mode 1 leaves out the inactive one as well, and
    // mode 2 returns all three.
    const Row rows[] = {
        {0, {active, inactive}},
        {1, {active}},
        {2, {active, inactive, hidden}},
    };
    for (const Row& row : rows) {
        // In instance-id order.
        std::vector<ReflectedObject*> expected = row.expected;
        // Ids need not follow the order of creation, so the expected list is sorted by id before
        // the exact comparison. That comparison also fails if an entity from elsewhere is still
        // alive.
        std::sort(expected.begin(), expected.end(),
                  [](ReflectedObject* a, ReflectedObject* b) { return a->getInstanceId() < b->getInstanceId(); });
        EXPECT_EQ(arrayObjects(findObjectsOfTypeForScript(typeOf(entityClass), row.mode)), expected)
            << "mode " << row.mode;
    }
    // Toggleable components through their base script class: the test component has no class of its own.
    EXPECT_EQ(arrayObjects(findObjectsOfTypeForScript(typeOf(findEngineScriptClass("ToggleableComponent")), 1)),
              (std::vector<ReflectedObject*>{toggleOf(*active)}));
    // A null type and a class that can't be searched for both give a null array, not an empty one;
    // the second also leaves a report naming the class.
    ReportCapture capture;
    EXPECT_EQ(findObjectsOfTypeForScript(nullptr, 0), nullptr);
    EXPECT_EQ(findObjectsOfTypeForScript(typeOf(gameClass("Outer")), 0), nullptr);
    EXPECT_TRUE(capture.contains("Outer"));
    destroyEntityHierarchy(active);
    destroyEntityHierarchy(inactive);
    destroyEntityHierarchy(hidden);
}

TEST_F(ScriptGlueTest, FindComponentByNativeNameOrScriptName) {
    GameEntity* entity = makeEntity("holder");
    // The script is added inside the condition, so the query runs only after a successful add, and
    // a failed add ends in the assertion below.
    auto* script = static_cast<ScriptComponent*>(
        addComponentByTypeForScript(*entity, typeOf(gameClass("Player"))) != nullptr
            ? entity->queryComponent(*ScriptComponent::staticDescriptor())
            : nullptr);
    ASSERT_NE(script, nullptr);
    // An engine component comes back as a wrapper and is compared through its engine object. For a
    // script, the instance itself comes back and can be compared directly.
    EXPECT_EQ(scriptWrapperEngineObject(findComponentByNameForScript(*entity, "TransformComponent")),
              entity->getTransform());
    EXPECT_EQ(findComponentByNameForScript(*entity, "GameTests.Player"), script->scriptInstance());
    EXPECT_EQ(findComponentByNameForScript(*entity, "Player"), nullptr) << "a script is found by its full name";
    EXPECT_EQ(findComponentByNameForScript(*entity, ""), nullptr);
    EXPECT_EQ(findComponentByNameForScript(*entity, "NoSuchThing"), nullptr);
    destroyEntityHierarchy(entity);
}

TEST_F(ScriptGlueTest, StandaloneScriptsByTypeAndByName) {
    ScriptObject* helper = createStandaloneScriptObject(typeOf(gameClass("Helper")), true);
    ASSERT_NE(helper, nullptr);
    // A standalone script still has a ScriptComponent behind it, one that belongs to no entity.
    // That host is what gets destroyed at the end, not the script object.
    auto* host = static_cast<ScriptComponent*>(scriptWrapperEngineObject(helper));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->getEntity(), nullptr);
    EXPECT_TRUE(host->isStandaloneScript());
    EXPECT_EQ(createStandaloneScriptObject(nullptr, true), nullptr);
    {
        ReportCapture capture;
        EXPECT_EQ(createStandaloneScriptObjectByName("NoSuchScript"), nullptr);
        EXPECT_TRUE(capture.contains("NoSuchScript"));
    }
    // A standalone script made by 'new' gets a host with a warning.
    ScriptObject* orphan = newScriptObject(gameClass("Helper"));
    {
        ReportCapture capture;
        bindOrphanStandaloneScript(orphan);
        EXPECT_TRUE(capture.contains("GameTests.Helper"));
    }
    // After binding, the link must work both ways: the script object leads to the host, and the
    // host's instance is that same object, not a new one.
    ASSERT_NE(scriptWrapperEngineObject(orphan), nullptr);
    EXPECT_EQ(static_cast<ScriptComponent*>(scriptWrapperEngineObject(orphan))->scriptInstance(), orphan);
    destroyObject(scriptWrapperEngineObject(orphan));
    destroyObject(host);
}

// The three entities form a chain, so the grandchild shows that disabling reaches one level down
// and no further.
TEST_F(ScriptGlueTest, AZeroDelayDestroyDisablesTheEntitysAndItsDirectChildrensComponentsOnly) {
    GameEntity* parent = makeEntity("parent");
    GameEntity* child = makeEntity("child");
    GameEntity* grandchild = makeEntity("grandchild");
    ASSERT_TRUE(child->getTransform()->setParent(parent->getTransform(), 0));
    ASSERT_TRUE(grandchild->getTransform()->setParent(child->getTransform(), 0));
    {
        ReportCapture capture;
        // With the flag at 0 the request is refused with a report, and the component stays
        // enabled.
        setGlobalModeFlag(0);
        destroyObjectFromScript({parent->getInstanceId(), 0.0f});
        EXPECT_TRUE(capture.contains("while the game plays"));
        EXPECT_TRUE(toggleOf(*parent)->isEnabled());
    }
    setGlobalModeFlag(1);
    destroyObjectFromScript({parent->getInstanceId(), 0.0f});
    // The entities are still read after the call, so a zero delay disables components at once but
    // leaves the destruction itself for later.
    EXPECT_FALSE(toggleOf(*parent)->isEnabled());
    EXPECT_FALSE(toggleOf(*child)->isEnabled());
    EXPECT_TRUE(toggleOf(*grandchild)->isEnabled());
    // A later destruction leaves the components as they are until it happens.
    GameEntity* later = makeEntity("later");
    destroyObjectFromScript({later->getInstanceId(), 2.0f});
    EXPECT_TRUE(toggleOf(*later)->isEnabled());
    // The flag goes back to 0 so that later tests don't start in play mode. Destroying the parent
    // then takes the child and grandchild with it.
    setGlobalModeFlag(0);
    destroyEntityHierarchy(parent);
    destroyEntityHierarchy(later);
}

TEST_F(ScriptGlueTest, UnloadingFromScriptsTakesOnlyAssets) {
    GameEntity* entity = makeEntity("scene object");
    {
        ReportCapture capture;
        unloadAssetFromScript(entity);
        EXPECT_TRUE(capture.contains("Only assets"));
    }
    // Marking the entity persistent gets it past the first refusal and into the second, which
    // turns it down for what it is. It must survive both calls.
    entity->setPersistent(true);
    {
        ReportCapture capture;
        unloadAssetFromScript(entity);
        EXPECT_TRUE(capture.contains("cannot be unloaded"));
    }
    EXPECT_EQ(resolveInstanceId(entity->getInstanceId()), entity);
    entity->setPersistent(false);
    ReflectedObject* asset = makeObject("StringPairAsset");
    ASSERT_NE(asset, nullptr);
    asset->setPersistent(true);
    // The id is taken beforehand because the asset pointer may not be used once the unload has
    // destroyed the object.
    const InstanceId id = asset->getInstanceId();
    unloadAssetFromScript(asset);
    EXPECT_EQ(resolveInstanceId(id), nullptr);
    unloadAssetFromScript(nullptr);
    destroyEntityHierarchy(entity);
}

TEST_F(ScriptGlueTest, AddingComponentsAndEntitiesForScripts) {
    // A null name selects the default name, and the new entity already has a transform.
    GameEntity* entity = createEntityForScript(nullptr);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getName(), kDefaultScriptEntityName);
    EXPECT_NE(entity->getTransform(), nullptr);
    GameEntity* named = createEntityForScript("named");
    EXPECT_STREQ(named->getName(), "named");

    ScriptObject* toggle = addComponentByNameForScript(*entity, "TestToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(scriptWrapperEngineObject(toggle), toggleOf(*entity));
    ScriptObject* player = addComponentByTypeForScript(*entity, typeOf(gameClass("Player")));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(getScriptObjectClass(player), gameClass("Player"));
    {
        // Four requests that must add nothing and return null: the bare ScriptComponent type
        // without a script class, a class that is no component, a null type and an unknown name.
        ReportCapture capture;
        EXPECT_EQ(addComponentByTypeForScript(*entity, typeOf(findEngineScriptClass("ScriptComponent"))), nullptr);
        EXPECT_EQ(addComponentByTypeForScript(*entity, typeOf(gameClass("Outer"))), nullptr);
        EXPECT_TRUE(capture.contains("Outer"));
        EXPECT_EQ(addComponentByTypeForScript(*entity, nullptr), nullptr);
        EXPECT_EQ(addComponentByNameForScript(*entity, "NoSuchComponent"), nullptr);
    }
    destroyEntityHierarchy(entity);
    destroyEntityHierarchy(named);
}

TEST_F(ScriptGlueTest, PlainRecordWrappersLiveThroughTheRecordsHandle) {
    // The wrapper call receives only the record's address, so it can find the handle only by its
    // position; keep handle as the first member.
    struct Record {
        ScriptHandle handle = 0;
        int32_t value = 5;
    } record;
    ScriptClass* wrapperClass = findEngineScriptClass("ReflectedObject");
    ScriptObject* first = getOrCreatePlainRecordWrapper(&record, wrapperClass);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(record.handle, 0);
    EXPECT_EQ(getOrCreatePlainRecordWrapper(&record, wrapperClass), first);
    // The wrapper's engine pointer is here the address of a plain record. It is compared as void*
    // and must not be used as a ReflectedObject.
    EXPECT_EQ(static_cast<void*>(scriptWrapperEngineObject(first)), static_cast<void*>(&record));
    // No engine object's destruction will release this handle, so the test frees it before the
    // record leaves the stack.
    freeScriptHandle(record.handle);
}

TEST_F(ScriptGlueTest, AConstructorExceptionIsLoggedAndTheObjectStays) {
    ReportCapture capture;
    // The object is returned even though its constructor threw, so a non-null result doesn't mean
    // that construction finished; only the report tells.
    EXPECT_NE(newScriptObjectLogged(gameClass("ThrowsInConstructor")), nullptr);
    EXPECT_TRUE(capture.contains("constructor fails"));
}

}  // namespace
}  // namespace engine::test
