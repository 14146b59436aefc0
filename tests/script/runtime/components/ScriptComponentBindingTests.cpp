// A script component's binding: through its script asset or straight to a
// class, standalone classes refused on entities, the binding shared by the
// components of one class, the same script set twice.

#include <gtest/gtest.h>

#include <cstring>

#include "ScriptManagerTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/ObjectCloning.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/ScriptWrappers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The lookup result goes to the caller as it is. A name missing from the Fixtures namespace of
// Game.dll would surface in the test that uses it, and the cloning test asserts on that before
// going on.
ScriptClass* fixture(const char* name) { return findScriptClassByName("Game.dll", "Fixtures", name); }

// The component belongs to no entity, so the caller owns it and ends it with destroyObject. The
// cast holds because the object is created from ScriptComponent's own descriptor.
ScriptComponent* entitylessComponent() {
    return static_cast<ScriptComponent*>(
        createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

// The script pointer handed back is borrowed. The entity owns the component, and
// destroyEntityHierarchy on the entity ends both, so a test must not also pass the script to
// destroyObject.
GameEntity* entityWithScript(ScriptComponent** script) {
    GameEntity* entity = createEntityWithComponents("Scripted", "TransformComponent", "ScriptComponent",
                                                    static_cast<const char*>(nullptr));
    *script = static_cast<ScriptComponent*>(entity->queryComponent(*ScriptComponent::staticDescriptor()));
    return entity;
}

class ScriptComponentBindingTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        // The mode flag is global state that outlives a test, so it is raised after the base setup
        // and put back to 0 in TearDown. A test that changes it has to restore it itself.
        setGlobalModeFlag(1);
    }
    void TearDown() override { setGlobalModeFlag(0); }
};

TEST_F(ScriptComponentBindingTest, ClassesOnEntitiesAndWithoutThem) {
    // One row is one call of setScriptClass on a fresh component. The kind is expected even where
    // binding is refused: Helper on an entity gives false and no instance, yet scriptKind still
    // answers kScriptKindStandalone. That refusal is also silent, while Plain and Callback are
    // refused with a warning.
    struct Case {
        const char* className;
        bool onEntity;
        bool bound;  // what binding answers; an instance exactly then
        int32_t kind;
        const char* warning;  // null: none
    } cases[] = {
        {"FrameBase", true, true, kScriptKindEntityBehaviour, nullptr},
        {"FrameBase", false, true, kScriptKindEntityBehaviour, nullptr},
        {"Helper", false, true, kScriptKindStandalone, nullptr},
        // A standalone script never runs on an entity.
        {"Helper", true, false, kScriptKindStandalone, nullptr},
        {"Plain", false, false, kScriptKindNoBehaviourBase, "derives from neither script base class"},
        {"Callback", true, false, kScriptKindRejectedA, "is a delegate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + (c.onEntity ? " on an entity" : " without entity"));
        ScriptComponent* script = nullptr;
        GameEntity* entity = c.onEntity ? entityWithScript(&script) : nullptr;
        if (!c.onEntity) script = entitylessComponent();
        // The capture opens only after the component exists, so reports made while creating the
        // entity or component do not count towards the case.
        ReportCapture capture;
        EXPECT_EQ(script->setScriptClass(fixture(c.className), nullptr), c.bound);
        EXPECT_EQ(script->scriptInstance() != nullptr, c.bound);
        EXPECT_EQ(script->scriptKind(), c.kind);
        if (c.warning != nullptr) {
            EXPECT_TRUE(capture.contains(c.warning));
        } else {
            EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 0u);
        }
        // Exactly one of the two paths owns the script: the entity if there is one, otherwise this
        // test.
        if (entity != nullptr) {
            destroyEntityHierarchy(entity);
        } else {
            destroyObject(script);
        }
    }
}

TEST_F(ScriptComponentBindingTest, ComponentsOfOneClassShareOneBindingFreedWithTheLast) {
    ScriptClass* frame = fixture("FrameBase");
    ScriptComponent* first = entitylessComponent();
    ScriptComponent* second = entitylessComponent();
    ASSERT_TRUE(first->setScriptClass(frame, nullptr));
    ASSERT_TRUE(second->setScriptClass(frame, nullptr));
    // The binding is compared by address, so two equal but separate bindings would fail. The
    // lookup through the manager must give that same address, while each component still has an
    // instance of its own.
    EXPECT_EQ(first->classBinding(), second->classBinding());
    EXPECT_EQ(findScriptClassBinding(*manager, frame), first->classBinding());
    EXPECT_NE(first->scriptInstance(), second->scriptInstance());
    destroyObject(first);
    // The binding has to survive the first component, because the second still uses it. Once the
    // second is gone the manager finds nothing for the class. The old binding pointer is not kept
    // for that check, since it would dangle.
    EXPECT_EQ(findScriptClassBinding(*manager, frame), second->classBinding());
    destroyObject(second);
    EXPECT_EQ(findScriptClassBinding(*manager, frame), nullptr);
}

TEST_F(ScriptComponentBindingTest, TheClassGoesThroughItsAssetAndTheSameScriptTwiceDoesNotRebind) {
    ScriptClass* frame = fixture("FrameBase");
    ScriptAsset* asset = createScriptAssetForClass(frame);
    // The order is set before rebuildBinding, and the component is bound only after that. It then
    // reads -5 from executionOrder without having been given the value itself.
    asset->setExecutionOrder(-5);
    asset->rebuildBinding();
    ScriptComponent* script = entitylessComponent();
    ASSERT_TRUE(script->setScriptClass(frame, nullptr));
    // Only the class was passed to setScriptClass, yet the component now refers to the asset by
    // its instance id. The class was traced back to the asset that names it.
    EXPECT_EQ(script->scriptReference().instanceId, asset->getInstanceId());
    EXPECT_EQ(script->executionOrder(), -5);
    EXPECT_EQ(script->scriptFullName(), "Fixtures.FrameBase");
    ScriptObject* instance = script->scriptInstance();
    ASSERT_NE(instance, nullptr);
    {
        ReportCapture capture;
        // Setting the script that is already bound must leave the instance alone. A rebind would
        // create a new instance and lose the field values of the old one, which the pointer
        // comparison would show.
        script->setScript(ObjectReference{asset->getInstanceId()}, nullptr);
        EXPECT_EQ(script->scriptInstance(), instance) << "not rebound";
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 0u) << "a bound class needs no warning";
    }

    // The asset starts without a class and is then set up with a class name that Game.dll does not
    // hold. After the rebuild it is a live object with a valid id but nothing to bind to.
    ScriptAsset* missing = createScriptAssetForClass(nullptr);
    missing->setup("", "NoSuchClass", "Fixtures", "Game.dll", 0);
    missing->rebuildBinding();
    ScriptComponent* broken = entitylessComponent();
    {
        ReportCapture capture;
        EXPECT_FALSE(broken->setScript(ObjectReference{missing->getInstanceId()}, nullptr));
        EXPECT_TRUE(capture.contains("can not be loaded"));
    }
    {
        // The second attempt has a capture of its own, so the count of 1 covers this attempt
        // alone. Repeating the same broken reference fails again and warns exactly once more; it
        // is not taken for an unchanged script.
        ReportCapture capture;
        EXPECT_FALSE(broken->setScript(ObjectReference{missing->getInstanceId()}, nullptr));
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u) << "the same missing script warns once";
    }
    // Each component goes before the asset it was given, so no component is left holding a
    // reference to a destroyed asset.
    destroyObject(broken);
    destroyObject(missing);
    destroyObject(script);
    destroyObject(asset);
}

TEST_F(ScriptComponentBindingTest, AStandaloneAssetIsNotAcceptedOnAnEntity) {
    ScriptAsset* helper = createScriptAssetForClass(fixture("Helper"));
    ScriptComponent* script = nullptr;
    GameEntity* entity = entityWithScript(&script);
    // The question and the act must agree: acceptsScriptReference answers false, and setScript
    // with the same reference then fails as well.
    EXPECT_FALSE(script->acceptsScriptReference(ObjectReference{helper->getInstanceId()}));
    EXPECT_FALSE(script->setScript(ObjectReference{helper->getInstanceId()}, nullptr));
    // A refused script leaves no trace on the component. The reference stays 0 instead of keeping
    // the id of the asset that was turned down.
    EXPECT_EQ(script->scriptReference().instanceId, 0);
    EXPECT_EQ(script->scriptInstance(), nullptr);
    EXPECT_EQ(helper->binding(), nullptr) << "the refused asset dropped its binding";
    destroyEntityHierarchy(entity);
    destroyObject(helper);
}

// A script given its class alone, without a script asset (as a script adds a
// component by type), stores no script reference: a copy of its entity still
// runs the same class, with the copied field values.
TEST_F(ScriptComponentBindingTest, ACopyOfAnEntityKeepsAScriptBoundByClassAlone) {
    ScriptClass* counter = fixture("Counter");
    ASSERT_NE(counter, nullptr);
    ScriptComponent* script = nullptr;
    GameEntity* entity = entityWithScript(&script);
    ASSERT_TRUE(script->setScriptClass(counter, nullptr));
    // This is the premise of the test. If some asset named Counter, the component would store its
    // id and the copy could find the class through that reference, so the case without a reference
    // would go untested.
    ASSERT_EQ(script->scriptReference().instanceId, 0) << "no script asset names the class";
    ScriptField* count = nullptr;
    ScriptFieldList fields;
    // The field is found by name among all collected fields, so the test does not depend on their
    // order or on the offset of count.
    collectScriptFields(counter, &fields);
    for (ScriptField* field : fields) {
        if (std::strcmp(getScriptFieldName(field), "count") == 0) count = field;
    }
    ASSERT_NE(count, nullptr);
    const int32_t seven = 7;
    // The value is written straight into the instance's memory. The offset is added to the start
    // of the object, with no header size on top, and the 4 bytes match the int32_t on both sides.
    std::memcpy(reinterpret_cast<uint8_t*>(script->scriptInstance()) + getScriptFieldOffset(count), &seven, 4);

    auto* copy = static_cast<GameEntity*>(cloneObject(entity));
    ASSERT_NE(copy, nullptr);
    auto* copied = static_cast<ScriptComponent*>(copy->queryComponent(*ScriptComponent::staticDescriptor()));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->scriptClass(), counter);
    ASSERT_NE(copied->scriptInstance(), nullptr);
    // The copy needs an instance of its own. With a shared one the value 7 would be read back as
    // well, and the check below would prove nothing.
    EXPECT_NE(copied->scriptInstance(), script->scriptInstance());
    int32_t value = 0;
    // The offset found on the original's class fits here too, because the copy was just shown to
    // run the same class.
    std::memcpy(&value, reinterpret_cast<uint8_t*>(copied->scriptInstance()) + getScriptFieldOffset(count), 4);
    EXPECT_EQ(value, 7);
    destroyEntityHierarchy(copy);
    destroyEntityHierarchy(entity);
}

}  // namespace
}  // namespace engine::test
