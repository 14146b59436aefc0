/*
 * Adds components to entities by class id, by name and by script class, and checks what comes
 * along with them, which requests are refused with what text, and when a component may be removed
 * again. Plain requests by class id go through a helper that turns the outcome into "ok" or the
 * refusal text, so a single comparison covers both. Rules that a test needs are put into the rule
 * tables before the call that depends on them. Script classes are fakes which the fixture owns and
 * lists in a fake runtime, installed before each test body runs.
 */
#include "objects/entities/ComponentAddition.h"

#include <memory>

#include "objects/entities/ComponentRuleTables.h"
#include "objects/entities/LifecycleTestHelpers.h"
#include "objects/transform/RectLayoutTransform.h"

namespace engine::test {
namespace {

class ComponentAdditionTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        installScriptRuntimeServices(&script);
    }

    // Requests a class without a script class. `result` is written on failure too, with null, so a
    // caller does not keep an older pointer.
    std::string add(GameEntity* entity, ClassId classId, EntityComponent** result = nullptr) {
        StdString text;
        EntityComponent* component = addComponentByClassId(*entity, classId, nullptr, &text);
        if (result != nullptr) *result = component;
        return component != nullptr ? "ok" : std::string(text.c_str());
    }

    // The runtime holds plain pointers to the fakes, so each lives in its own allocation that does
    // not move when `owned` grows. Without an asset the class can be named as a requirement but is
    // then passed over.
    FakeScriptClass* scriptClass(const char* name) {
        owned.push_back(std::make_unique<FakeScriptClass>());
        owned.back()->name = name;
        script.classes.push_back(owned.back().get());
        return owned.back().get();
    }
    FakeScriptClass* scriptWithAsset(const char* name) {
        FakeScriptClass* c = scriptClass(name);
        c->asset = make<TestLabel>(gTestLabelDescriptor);
        c->asset->setName(name);
        return c;
    }
    // 114 is the class id under which script components are listed; the script class passed beside
    // it decides which script the new component stands for.
    EntityComponent* addScript(GameEntity* entity, FakeScriptClass* c, StdString* text) {
        return addComponentByClassId(*entity, 114, asScriptClass(c), text);
    }

    FakeScriptRuntime script;
    std::vector<std::unique_ptr<FakeScriptClass>> owned;
};

TEST_F(ComponentAdditionTest, RequirementsArePlannedFirstAndCreatedInThatOrder) {
    GameEntity* entity = bareEntity("bare");
    EntityComponent* layer = nullptr;
    EXPECT_EQ(add(entity, kTestEffectLayerId, &layer), "ok");
    EXPECT_EQ(layer->classDescriptor()->classId, kTestEffectLayerId);
    EXPECT_EQ(componentClassIds(*entity), (std::vector<ClassId>{4, kTestCameraId, kTestEffectLayerId}));

    GameEntity* other = bareEntity("other");
    PlannedComponentList addList(kMemSmallArray), pending(kMemSmallArray);
    // Planning alone fills `addList` in creation order, the requested class last, and leaves the
    // entity untouched, so a refusal found while planning has nothing to undo.
    ASSERT_TRUE(planComponentAddition(*other, kTestNeedsRendererId, nullptr, addList, pending, nullptr));
    std::vector<ClassId> planned;
    for (const PlannedComponent& entry : addList) planned.push_back(entry.classId);
    EXPECT_EQ(planned, (std::vector<ClassId>{4, kTestRigidRendererId, kTestNeedsRendererId}));
    EXPECT_EQ(other->componentCount(), 0);
}

void onComponentAdded(ReflectedObject*, int32_t, MessageArgument& argument) {
    eventLog().push_back(std::string("added ") + argument.argumentClass->name + " " +
                         argument.object<EntityComponent>()->getClassName());
}

TEST_F(ComponentAdditionTest, EachAddedComponentIsAnnouncedThenFinishedWithMode4) {
    getMessageDispatchTable().addHandler(gTestHandlerDescriptor, messages::ComponentAddedMessage, &onComponentAdded,
                                         EntityComponent::staticDescriptor());
    buildMessageHandlerBits();
    GameEntity* entity = bareEntity("e");
    ASSERT_EQ(add(entity, kTestHandlerId), "ok");
    eventLog().clear();
    ASSERT_EQ(add(entity, kTestRecorderId), "ok");
    // The message arrives before the finishing step, so a handler sees a component that is not yet
    // finished. The 4 at the end is the mode.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"aux 0", "added EntityComponent TestRecorder", "finish e 4"}));
}

TEST_F(ComponentAdditionTest, AnAddedRectTransformReplacesThePlainOneWithItsLocalValues) {
    GameEntity* entity = bareEntity("e");
    EntityComponent* added = nullptr;
    ASSERT_EQ(add(entity, kClassIdTransformComponent), "ok");
    entity->getTransform()->setLocalPosition({3, 4, 5});
    ASSERT_EQ(add(entity, kClassIdRectLayoutTransform, &added), "ok");
    // The plain transform is gone rather than kept beside the new one: x and y of {3, 4, 5} move
    // to the anchored position, and z stays in the local position.
    EXPECT_EQ(componentClassIds(*entity), (std::vector<ClassId>{kClassIdRectLayoutTransform}));
    auto* rect = static_cast<RectLayoutTransform*>(added);
    EXPECT_EQ(rect->anchoredPosition, (Vector2{3, 4})) << "the plain transform's x and y";
    EXPECT_EQ(rect->getLocalPosition().z, 5.0f);

    // The rect counts as a transform: a plain one is not added beside it.
    EXPECT_EQ(add(entity, kClassIdTransformComponent),
              "'TransformComponent' cannot be added to entity 'e': an entity holds one at most");
    EXPECT_EQ(entity->getTransform(), rect);
}

TEST_F(ComponentAdditionTest, RefusalsFillTheCallersText) {
    GameEntity* entity = bareEntity("e");
    ASSERT_EQ(add(entity, kTestMeshSlotId), "ok");
    GameEntity* sprite = bareEntity("s");
    ASSERT_EQ(add(sprite, kTestSpriteId), "ok");
    // An abstract class cannot be created to meet a requirement, so the refusal names the concrete
    // classes that would do.
    addRequiredComponentRule(kTestNeedsPartId, kTestAbstractPartId);
    addRequiredComponentRule(kTestHandlerId, kTestMeshSlotId);
    addConflictRule(kTestCatchAllId, kTestMeshSlotId);
    GameEntity* dying = bareEntity("dying");
    dying->beginDestruction();
    GameEntity* stored = bareEntity("stored");
    // The mask is written for the whole flag word, and setAuxFlags takes the part above
    // kObjectAuxFlagsShift, hence the shift.
    stored->setAuxFlags(0x10000 >> kObjectAuxFlagsShift);
    stored->setPersistent(true);

    struct Case {
        GameEntity* entity;
        ClassId classId;
        const char* expected;
    };
    // The first two rows try one conflict from both sides, since whichever component came first
    // has to block the other. The catch-all is accepted on an entity without a mesh slot: its
    // conflict rule counts only where both would meet.
    const Case cases[] = {
        {entity, kTestSpriteId, "conflicts with its 'TestMeshSlot'"},
        {sprite, kTestMeshSlotId, "conflicts with its 'TestSprite'"},
        {entity, kTestMeshSlotId, "holds one at most"},
        {entity, kTestHolderId, "no component class"},
        {entity, kTestAbstractPartId, "'TestAbstractPart' is an abstract class"},
        {entity, kTestNeedsPartId, "add one of 'TestPartA' or 'TestPartB'"},
        {bareEntity("f"), kTestCatchAllId, "ok"},
        {dying, kTestRecorderId, "being destroyed"},
        {stored, kTestRecorderId, "stored asset"},
    };
    for (const Case& c : cases) {
        const std::string result = add(c.entity, c.classId);
        EXPECT_NE(result.find(c.expected), std::string::npos) << c.classId << ": " << result;
    }
    // A class planned as a requirement conflicts with one planned before it.
    GameEntity* planned = bareEntity("planned");
    // The requested class now needs the catch-all as well as the mesh slot, the latter through the
    // rule on kTestHandlerId, and these two conflict. Neither is on the entity yet, so only a
    // check against the plan can find it; the count of 0 shows that nothing planned was created.
    addRequiredComponentRule(kTestDerivedHandlerId, kTestCatchAllId);
    EXPECT_NE(add(planned, kTestDerivedHandlerId).find("which it needs"), std::string::npos);
    EXPECT_EQ(planned->componentCount(), 0);
    // Without a text nothing is built, and the result is the same.
    EXPECT_EQ(addComponentByClassId(*entity, kTestSpriteId, nullptr, nullptr), nullptr);
}

TEST_F(ComponentAdditionTest, ARequirementIsMetByADerivedClassButRemovalLooksForTheExactOne) {
    addRequiredComponentRule(kTestNeedsPartId, kTestAbstractPartId);
    GameEntity* entity = bareEntity("e");
    EntityComponent* part = nullptr;
    ASSERT_EQ(add(entity, kTestPartAId, &part), "ok");
    ASSERT_EQ(add(entity, kTestNeedsPartId), "ok");
    EXPECT_EQ(componentClassIds(*entity), (std::vector<ClassId>{kTestPartAId, kTestNeedsPartId}));
    StdString text("stale");
    // Removal compares exact classes: the rule names TestAbstractPart and the component is a
    // TestPartA, so it may go although TestNeedsPart stays. Success also clears the text, here the
    // earlier "stale".
    EXPECT_TRUE(canRemoveComponent(*part, -1, &text));
    EXPECT_TRUE(text.empty());
}

TEST_F(ComponentAdditionTest, RemovalIsRefusedForTheTransformAndForTheOnlyComponentOthersRequire) {
    GameEntity* entity = bareEntity("e");
    EntityComponent* renderer = nullptr;
    ASSERT_EQ(add(entity, kTestNeedsRendererId), "ok");
    // Index 0 is the transform and 1 the renderer, both brought in by the requested class.
    renderer = entity->componentAt(1);
    ASSERT_EQ(renderer->classDescriptor()->classId, kTestRigidRendererId);
    StdString text;
    EXPECT_FALSE(canRemoveComponent(*entity->componentAt(0), -1, &text));
    EXPECT_NE(std::string(text.c_str()).find("transform of entity 'e'"), std::string::npos);
    EXPECT_FALSE(canRemoveComponent(*renderer, -1, &text));
    EXPECT_NE(std::string(text.c_str()).find("'TestRigidRenderer' cannot be removed from entity 'e': TestNeedsRenderer"),
              std::string::npos);
    // A second one of the exact class lets one go.
    auto* second = make<TestRigidRenderer>(gTestRigidRendererDescriptor);
    entity->addComponentRaw(second);
    EXPECT_TRUE(canRemoveComponent(*renderer, -1, &text));
    // Not listed, or without entity: false without a message.
    auto* loose = make<TestRecorder>(gTestRecorderDescriptor);
    text = "kept";
    EXPECT_FALSE(canRemoveComponent(*loose, -1, &text));
    EXPECT_EQ(std::string(text.c_str()), "kept");
}

TEST_F(ComponentAdditionTest, ByNameDropsThePrefixTriesClassesThenScriptsAndReportsEachFailure) {
    GameEntity* entity = bareEntity("e");
    FakeScriptClass* mover = scriptWithAsset("Mover");
    StdString text;
    // The leading "EngineCore::" is cut off before the lookup. A name that matches no class is
    // then sought among the scripts, which is how "Mover" is found.
    EXPECT_NE(addComponentByName(*entity, "EngineCore::TestRecorder", &text), nullptr);
    EntityComponent* scripted = addComponentByName(*entity, "Mover", &text);
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(static_cast<TestScriptComponent*>(scripted)->scriptClass, asScriptClass(mover));
    EXPECT_EQ(addComponentByName(*entity, "Nothing", &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("no class or script"), std::string::npos);
    EXPECT_EQ(addComponentByName(*entity, "TestHolder", &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("the class is no component"), std::string::npos);
    // A name shorter than the prefix, in a block of its own size (read past
    // its end the address sanitizer stops the test), and no name at all.
    std::unique_ptr<char[]> shortName(new char[3]{'E', 'n', '\0'});
    EXPECT_EQ(addComponentByName(*entity, shortName.get(), &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("no class or script"), std::string::npos);
    EXPECT_EQ(addComponentByName(*entity, nullptr, &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("without a name"), std::string::npos);

    ReportCapture capture;
    GameEntity* several = bareEntity("several");
    // A null ends the names. A failing one is reported and skipped without stopping the rest:
    // "Nothing" is unknown and the second TestRecorder is refused, which makes two reports and two
    // components.
    addComponentsByNames(*several, "Nothing", "TestRecorder", "TestRecorder", "TestHandler", nullptr);
    EXPECT_EQ(componentClassIds(*several), (std::vector<ClassId>{kTestRecorderId, kTestHandlerId}));
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("no class or script"));
    EXPECT_TRUE(capture.contains("holds one at most"));
    addComponentsByNames(*several, nullptr);
}

TEST_F(ComponentAdditionTest, ScriptClassesBringWhatTheyRequireAndMayBeSingle) {
    FakeScriptClass* engineRecorder = scriptClass("TestRecorder");
    engineRecorder->nameSpace = "ENGINECORE";
    // Ties the fake to an engine class, so a script that requires it gets a component with id
    // kTestRecorderId and not a script component.
    script.engineClasses.push_back({kTestRecorderId, engineRecorder});
    FakeScriptClass* helper = scriptWithAsset("Helper");
    FakeScriptClass* orphan = scriptClass("Orphan");  // no asset defines it: skipped
    FakeScriptClass* controller = scriptWithAsset("Controller");
    // The null and the class without an asset are passed over, so of four entries the recorder and
    // the helper remain. They come before the controller, giving {kTestRecorderId, 114, 114} with
    // the helper at index 1.
    controller->required = {engineRecorder, nullptr, helper, orphan};
    FakeScriptClass* derived = scriptWithAsset("SpecialController");
    derived->base = controller;
    // Both classes point at the same single-instance base, so a controller blocks a second
    // controller and a derived one too, and the refusal names the base in each case.
    controller->singleInstanceBase = controller;
    derived->singleInstanceBase = controller;

    GameEntity* entity = bareEntity("e");
    StdString text;
    ASSERT_NE(addScript(entity, controller, &text), nullptr) << text.c_str();
    EXPECT_EQ(componentClassIds(*entity), (std::vector<ClassId>{kTestRecorderId, 114, 114}));
    EXPECT_EQ(static_cast<TestScriptComponent*>(entity->componentAt(1))->scriptClass, asScriptClass(helper));

    EXPECT_EQ(addScript(entity, controller, &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("already holds a 'Controller'"), std::string::npos);
    EXPECT_EQ(addScript(entity, derived, &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("already holds a 'Controller'"), std::string::npos);
    // A second script component of another script is accepted.
    EXPECT_NE(addScript(entity, scriptWithAsset("Other"), &text), nullptr);

    FakeScriptClass* broken = scriptWithAsset("Broken");
    broken->stateCode = -4;
    EXPECT_EQ(addScript(entity, broken, &text), nullptr);
    EXPECT_NE(std::string(text.c_str()).find("'Broken' cannot be added: its class is not derived"), std::string::npos)
        << text.c_str();
    EXPECT_FALSE(describeScriptCheckFailure(nullptr, &text));
    EXPECT_NE(std::string(text.c_str()).find("could not be found"), std::string::npos);

    // The helper is what the controller's script requires: it stays unless replaced.
    EXPECT_FALSE(canRemoveComponent(*entity->componentAt(1), -1, &text));
    EXPECT_NE(std::string(text.c_str()).find("'Helper (Script)' cannot be removed from entity 'e': Controller (Script)"),
              std::string::npos);
    // The recorder is held as well: the controller asks for it as an engine class, and it is the
    // only one on the entity.
    EXPECT_FALSE(canRemoveComponent(*entity->componentAt(0), -1, &text));
}

}  // namespace
}  // namespace engine::test
