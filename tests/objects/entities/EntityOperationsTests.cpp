/*
 * Exercises the operations on whole entities: checked and delayed destruction, hierarchy and tag
 * queries, broadcasts, and creation with components. Destruction gets the closest look: a request
 * is either refused with one report and no change, or it deactivates the object, tells it that it
 * is about to go and then destroys it. The tests follow this through the shared event log, the
 * captured reports and instance ids, since a pointer says nothing once its object is gone. Hooks,
 * restriction flags and manager slots are global, so each test or the fixture puts them back.
 */
#include "objects/entities/EntityOperations.h"

#include "core/log/Log.h"
#include "objects/entities/AuxiliaryEntity.h"
#include "objects/entities/ComponentAddition.h"
#include "objects/entities/ComponentRuleTables.h"
#include "objects/entities/LifecycleTestHelpers.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ObjectDestruction.h"

namespace engine::test {
namespace {

// The instance id of every report, beside the capture that keeps the console quiet.
std::vector<InstanceId>& reportedIds() {
    // The report hook is a plain function without an object to write to, so the ids are kept in a
    // static that SetUp() and the tests clear.
    static std::vector<InstanceId> ids;
    return ids;
}
// Keeps the sixth argument alone; the message text and severity are checked through the capture.
void recordReportId(const char*, int32_t, const char*, int32_t, uint32_t, int32_t instanceId, int32_t, int32_t) {
    reportedIds().push_back(instanceId);
}

// Adds a report hook and a fake script runtime to the lifecycle fixture. The capture lives as long
// as the test, so a test can require that nothing at all was reported.
class EntityOperationsTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        reportedIds().clear();
        // The old hook is kept so that TearDown() can put it back; otherwise reports from later
        // tests would still land in this list.
        previousHook = setReportCompleteHook(&recordReportId);
        installScriptRuntimeServices(&script);
    }
    void TearDown() override {
        setReportCompleteHook(previousHook);
        // Clears the restrictions before the base class tears down, even if a test stopped early
        // at a failed ASSERT.
        setObjectRestrictionFlags(0);
        LifecycleFixture::TearDown();
    }

    EntityComponent* addTo(GameEntity* entity, ClassId classId) {
        return addComponentByClassId(*entity, classId, nullptr, nullptr);
    }
    // A root with two children; the first child has a child of its own. Each has a transform and a recorder.
    GameEntity* makeTree() {
        GameEntity* root = makeEntity("root");
        GameEntity* a = makeEntity("a");
        GameEntity* b = makeEntity("b");
        GameEntity* a1 = makeEntity("a1");
        attach(a, root);
        attach(b, root);
        attach(a1, a);
        // The transform is already at index 0, so each recorder lands at index 1, where the tests
        // below look for it.
        for (GameEntity* e : {root, a, b, a1}) e->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
        // One call on the root, once the tree is complete, makes the children active too.
        root->activate();
        return root;
    }

    FakeScriptRuntime script;
    ReportCompleteHook previousHook = nullptr;
    ReportCapture capture;
};

TEST_F(EntityOperationsTest, RefusalsAreReportedWithTheObjectConcernedAndChangeNothing) {
    GameEntity* entity = bareEntity("e");
    EntityComponent* transform = addTo(entity, kClassIdTransformComponent);
    EntityComponent* renderer = addTo(entity, kTestRigidRendererId);
    // This component is what makes the renderer a required one: removing the renderer alone would
    // leave it without its partner.
    addTo(entity, kTestNeedsRendererId);
    entity->activate();
    GameEntity* dying = makeEntity("dying");
    EntityComponent* dyingPart = make<TestRecorder>(gTestRecorderDescriptor);
    dying->addComponentRaw(dyingPart);
    // Leaves the entity alive but marked as being destroyed, which the rows for dying and its part
    // depend on.
    dying->beginDestruction();
    TestHolder* guarded = makeHolder();
    // The constant is given at its place in the full flag word, while the setter takes the
    // auxiliary bits shifted down to zero.
    guarded->setAuxFlags(kObjectNotDestroyableBit >> kObjectAuxFlagsShift);
    ReflectedObject* collection = make<TestAssetCollection>(gTestAssetCollectionDescriptor);
    GameEntity* scripted = makeEntity("scripted");
    auto* busyScript = make<TestScriptComponent>(gTestScriptComponentDescriptor);
    scripted->addComponentRaw(busyScript);
    // The fake runtime will refuse this one id, so the refusal comes from the script side and not
    // from the engine's own rules.
    script.notDestroyable.push_back(busyScript->getInstanceId());
    EntityComponent* loose = make<TestRecorder>(gTestRecorderDescriptor);
    GameEntity* restricted = makeEntity("restricted");
    EntityComponent* restrictedPart = make<TestRecorder>(gTestRecorderDescriptor);
    restricted->addComponentRaw(restrictedPart);

    // One refused request: the object, the arguments and flags in force, a piece of the expected
    // message, and the id the report must carry, with 0 for a report tied to no object.
    struct Case {
        ReflectedObject* object;
        bool allowRequired;
        uint32_t restriction;
        const char* expected;
        InstanceId reportedId;
    };
    // The rows share objects, renderer and transform both belonging to 'e', so each refusal must
    // leave everything in place for the next. The transform is refused even with allowRequired;
    // only the message differs.
    const Case cases[] = {
        {guarded, false, 0, "is not allowed", guarded->getInstanceId()},
        {renderer, false, 0, "cannot be removed from entity 'e'", renderer->getInstanceId()},
        {transform, false, 0, "transform of entity 'e'", transform->getInstanceId()},
        {transform, true, 0, "destroy the entity instead", transform->getInstanceId()},
        {dyingPart, false, 0, "is being destroyed", 0},
        {dying, false, 0, "is being destroyed already", 0},
        {collection, false, 0, "asset collection", collection->getInstanceId()},
        {busyScript, false, 0, "cannot be destroyed now", 0},
        {restrictedPart, false, kRestrictImmediateDestruction, "destroy it delayed", restrictedPart->getInstanceId()},
        {restricted, false, kRestrictImmediateDestruction, "destroy it delayed", restricted->getInstanceId()},
    };
    for (const Case& c : cases) {
        // Taken before the call, because the object could not be asked for its id if it were
        // destroyed after all.
        const InstanceId id = c.object->getInstanceId();
        reportedIds().clear();
        const size_t before = capture.count();
        // Set just around the call, so that a restriction from one row does not cause the refusal
        // in the next.
        setObjectRestrictionFlags(c.restriction);
        destroyObjectChecked(c.object, c.allowRequired);
        setObjectRestrictionFlags(0);
        EXPECT_TRUE(alive(id)) << c.expected;
        EXPECT_EQ(capture.count(), before + 1) << c.expected;
        EXPECT_TRUE(capture.contains(c.expected)) << c.expected;
        EXPECT_EQ(reportedIds(), (std::vector<InstanceId>{c.reportedId})) << c.expected;
    }
    // Allowed: a required component with allowRequired, a component without entity, a plain object.
    const InstanceId rendererId = renderer->getInstanceId(), looseId = loose->getInstanceId();
    // The same renderer was refused above without allowRequired; the flag alone makes the
    // difference.
    destroyObjectChecked(renderer, true);
    destroyObjectChecked(loose, false);
    // A null object is accepted without a report or an effect.
    destroyObjectChecked(nullptr, false);
    EXPECT_FALSE(alive(rendererId));
    EXPECT_FALSE(alive(looseId));
    EXPECT_EQ(entity->indexOfComponent(renderer), -1);
}

TEST_F(EntityOperationsTest, AComponentIsDeactivatedOnlyOnAnActiveEntityAndToldBeforeItGoes) {
    GameEntity* active = makeEntity("on");
    auto* first = make<TestRecorder>(gTestRecorderDescriptor);
    active->addComponentRaw(first);
    active->activate();
    GameEntity* inactive = makeEntity("off", false);
    auto* second = make<TestRecorder>(gTestRecorderDescriptor);
    inactive->addComponentRaw(second);
    // Drops what setting up and activating logged, leaving the events of the two destructions.
    eventLog().clear();
    destroyObjectChecked(first, false);
    destroyObjectChecked(second, false);
    // The active component is first deactivated with mode 1 and then told. The one on the inactive
    // entity was never switched on, so it is only told.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"deactivate on 1", "about to be destroyed on",
                                                    "about to be destroyed off"}));
    // The transform stays on each entity.
    EXPECT_EQ(active->componentCount(), 1);
    EXPECT_EQ(inactive->componentCount(), 1);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(EntityOperationsTest, AComponentThatDiesInItsDeactivationIsNotTouchedAgain) {
    GameEntity* entity = makeEntity("e");
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    entity->addComponentRaw(recorder);
    entity->activate();
    // The component takes itself off the entity and destroys itself while destroyObjectChecked()
    // is still working on it. After the callback that function must notice the loss and stop, so
    // no "about to be destroyed" event may follow.
    recorder->onDeactivate = [recorder, entity] {
        // Taken off the list before it is destroyed, so the entity keeps no entry for a dead
        // component.
        entity->removeComponentAt(entity->indexOfComponent(recorder));
        destroyObject(recorder);
    };
    eventLog().clear();
    destroyObjectChecked(recorder, false);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"deactivate e 1"}));
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(EntityOperationsTest, DestructionDuringAnActivityChangeIsRefused) {
    GameEntity* root = makeTree();
    GameEntity* a = entityOfTransform(*childTransformAt(*root->getTransform(), 0));
    GameEntity* b = entityOfTransform(*childTransformAt(*root->getTransform(), 1));
    auto* aRecorder = static_cast<TestRecorder*>(a->componentAt(1));
    const InstanceId bId = b->getInstanceId();
    // Called while root->deactivate() is on its way down the tree, so all four requests arrive in
    // the middle of an activity change.
    aRecorder->onDeactivate = [&] {
        destroyObjectChecked(a, false);                 // a is deactivating its components
        destroyObjectChecked(a->componentAt(1), true);  // so is the component's entity
        destroyObjectChecked(b, false);                 // the parent propagates
        destroyObjectChecked(root, false);
    };
    root->deactivate(0);
    // The callback holds references to locals of this test and must not run again after they are
    // gone.
    aRecorder->onDeactivate = nullptr;
    // The second request was for the component, but its report carries the id of the entity that
    // stands in the way, so a's id appears twice.
    EXPECT_EQ(reportedIds(), (std::vector<InstanceId>{a->getInstanceId(), a->getInstanceId(), bId,
                                                      root->getInstanceId()}));
    EXPECT_TRUE(alive(bId));
}

TEST_F(EntityOperationsTest, AHierarchyGoesInOneBatchWithDestructorsOnTheDestructionThread) {
    ASSERT_TRUE(startObjectDestructionThread());
    GameEntity* parent = makeEntity("parent");
    GameEntity* root = makeTree();
    // Root gets a parent that is not destroyed, to show that the batch also takes root out of a
    // surviving entity's child list.
    attach(root, parent);
    std::vector<InstanceId> ids;
    DynamicArray<EntityComponent*> components(kMemSmallArray);
    collectComponentsInChildren(*root, kClassIdEntityComponent, components);
    // The ids must be gathered now, as the pointers in components lead nowhere after the
    // destruction.
    for (EntityComponent* c : components) ids.push_back(c->getInstanceId());
    ids.push_back(root->getInstanceId());
    // Adds the entities directly under root. The list then holds 8 components, root and these two,
    // 11 ids in all; a1 itself is followed through its events.
    for (GameEntity* e : {entityOfTransform(*childTransformAt(*root->getTransform(), 0)),
                          entityOfTransform(*childTransformAt(*root->getTransform(), 1))}) {
        ids.push_back(e->getInstanceId());
    }
    // Four entities with a transform and a recorder each.
    ASSERT_EQ(components.size(), 8);
    // Writes into the same log as the components, so the order of hook and callbacks can be
    // compared.
    setEntityWillBeDestroyedHook([](GameEntity* entity) { eventLog().push_back(std::string("hook ") + entity->getName()); });
    eventLog().clear();

    destroyObjectChecked(root, false);
    setEntityWillBeDestroyedHook(nullptr);
    for (InstanceId id : ids) EXPECT_FALSE(alive(id)) << id;
    EXPECT_EQ(childTransformCount(*parent->getTransform()), 0);
    const std::vector<std::string> events = eventLog();
    // Deactivation (mode 2) first, children before parents, then the hook from the root down.
    ASSERT_GE(events.size(), 5u);
    // There are four recorders, so the first four events are deactivations, and their last two
    // characters give the mode, as in "deactivate root 2".
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].substr(events[i].size() - 2), " 2") << events[i];
    EXPECT_EQ(events[3], "deactivate root 2");
    EXPECT_EQ(events[4], "hook root");
    EXPECT_NE(std::find(events.begin(), events.end(), "hook a1"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "about to be destroyed a1"), events.end());
    // Stopped before the final check, so that a report from the destruction thread would be
    // counted too.
    stopObjectDestructionThread();
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(EntityOperationsTest, ObjectsAddedByCallbacksSendTheFullBatchAndContinueInANewOne) {
    ASSERT_TRUE(startObjectDestructionThread());
    GameEntity* entity = makeEntity("grows");
    auto* recorder = make<TestRefComponent>(gTestRefComponentDescriptor);
    entity->addComponentRaw(recorder);
    // Lets the entity grow while it is being taken apart: 300 more components appear after its
    // destruction has begun, more than one batch takes.
    setEntityWillBeDestroyedHook([](GameEntity* target) {
        for (int i = 0; i < 300; ++i) {
            target->addComponentRaw(static_cast<EntityComponent*>(createObjectOfClass(
                &gTestRefComponentDescriptor, 0, kTestObjectLabel, kCreateRegisterLocked)));
        }
    });
    destroyEntityHierarchy(entity);
    setEntityWillBeDestroyedHook(nullptr);
    // The destructors are counted only after the thread has stopped, when none is still waiting to
    // run.
    stopObjectDestructionThread();
    // One component from the start and 300 from the hook; the entity and its transform are not
    // part of this count.
    EXPECT_EQ(destructors().count.load(), 301);
    // No counted destructor may have run on the calling thread.
    EXPECT_EQ(destructors().threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(EntityOperationsTest, QueriesFollowTheHierarchyAndTheActiveLists) {
    GameEntity* root = makeTree();
    GameEntity* a = entityOfTransform(*childTransformAt(*root->getTransform(), 0));
    GameEntity* a1 = entityOfTransform(*childTransformAt(*a->getTransform(), 0));
    // Switches off a1 as well, although its own setting is untouched.
    a->setActive(false);
    DynamicArray<EntityComponent*> out(kMemSmallArray);
    collectComponentsInHierarchy(*root, false, gTestRecorderDescriptor, out);
    EXPECT_EQ(out.size(), 2);  // root and b: a and a1 are inactive, but descended into
    out.clear();
    collectComponentsInHierarchy(*root, true, gTestRecorderDescriptor, out);
    // With inactive entities included, all four recorders are found.
    EXPECT_EQ(out.size(), 4);
    out.clear();
    collectComponentsOfClass(*a1, kClassIdEntityComponent, out);
    // Asking for the base class matches derived ones, so the transform and the recorder both
    // count.
    EXPECT_EQ(out.size(), 2);
    // The search begins at the entity itself, so a1's own transform is found before any parent's.
    EXPECT_EQ(getComponentInParents(*a1, kClassIdTransformComponent), a1->componentAt(0));
    // The transforms here are of a derived class, so an exact match on the base class finds
    // nothing all the way up.
    EXPECT_EQ(getComponentInParentsExact(*a1, kClassIdTransformComponent), nullptr);
    EXPECT_EQ(getComponentInParentsExact(*a1, kTestRecorderId), a1->componentAt(1));
    EXPECT_EQ(getTransformOfObject(a1->componentAt(1)), a1->getTransform());
    EXPECT_EQ(getTransformOfObject(a1), a1->getTransform());
    // A holder is neither an entity nor a component and so has no transform.
    EXPECT_EQ(getTransformOfObject(makeHolder()), nullptr);
    // A component is described by the path of its entity.
    EXPECT_EQ(getHierarchyPath(a1->componentAt(1)), StdString("root/a/a1"));
    EXPECT_EQ(describeHierarchyPath(a1), StdString(" in entity hierarchy 'root/a/a1'"));
    EXPECT_TRUE(describeHierarchyPath(nullptr).empty());
    EXPECT_EQ(describeObjectForMessages(nullptr), StdString("null"));
    EXPECT_EQ(describeObjectForMessages(a1), StdString("'a1' (a GameEntity)"));

    GameEntity* cameraOff = makeEntity("camera off");
    cameraOff->addComponentRaw(make<TestCamera>(gTestCameraDescriptor));
    GameEntity* cameraOn = makeEntity("camera on");
    auto* running = make<TestCamera>(gTestCameraDescriptor);
    cameraOn->addComponentRaw(running);
    for (GameEntity* e : {cameraOn, cameraOff}) {
        e->setTag(kMainCameraTag);
        e->activate();
    }
    // The expected result follows the camera's own state: cameraOn is found if its camera runs,
    // and nothing otherwise.
    EXPECT_EQ(findMainCamera(), running->isRunning() ? cameraOn : nullptr);
    EXPECT_NE(findEntityWithTag(kMainCameraTag), nullptr);
    DynamicArray<GameEntity*> tagged(kMemSmallArray);
    collectEntitiesWithTag(kMainCameraTag, tagged);
    EXPECT_EQ(tagged.size(), 2);
    // Tag 0 finds nothing, although active entities that were never given a tag are around.
    EXPECT_EQ(findEntityWithTag(0), nullptr);
}

TEST_F(EntityOperationsTest, ScriptComponentsAreFoundByTheirAssetsClass) {
    FakeScriptClass base, derived;
    base.name = "Base";
    derived.name = "Derived";
    derived.base = &base;
    // Only the base class has an asset, so a match has to come from walking up from Derived to
    // Base.
    base.asset = make<TestLabel>(gTestLabelDescriptor);
    script.classes = {&base, &derived};
    GameEntity* entity = makeEntity("e");
    auto* component = make<TestScriptComponent>(gTestScriptComponentDescriptor);
    component->scriptClass = asScriptClass(&derived);
    entity->addComponentRaw(component);
    EXPECT_EQ(findComponentByClassId(*entity, 114, base.asset), component);
    // For 114 the asset is part of the question: without one nothing matches, even though the
    // component is there. Other class ids, as in the next check, need no asset.
    EXPECT_EQ(findComponentByClassId(*entity, 114, nullptr), nullptr);
    EXPECT_EQ(findComponentByClassId(*entity, kClassIdToggleableComponent, nullptr), component);
    EXPECT_EQ(describeComponent(*component), StdString("Derived (Script)"));
}

// Logs the receiver, then destroys the entity named in the argument unless that is the receiver's
// own. Setting the value to 0 makes later receivers read a null object, so the victim is destroyed
// once and not looked up after its end.
void destroyOtherOnMessage(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    eventLog().push_back(std::string("got ") + static_cast<EntityComponent*>(receiver)->getEntity()->getName());
    if (auto* victim = argument.object<GameEntity>(); victim != nullptr && victim != static_cast<EntityComponent*>(receiver)->getEntity()) {
        destroyObjectChecked(victim, false);
        argument.value = 0;
    }
}

TEST_F(EntityOperationsTest, ABroadcastSkipsEntitiesDestroyedMeanwhileAndInactiveOnes) {
    getMessageDispatchTable().addHandler(gTestHandlerDescriptor, messages::LayerTagChangedMessage,
                                         &destroyOtherOnMessage, nullptr);
    // The bits are built from the handlers registered so far, so this follows addHandler() and
    // precedes refreshInterestBits() on the entities.
    buildMessageHandlerBits();
    std::vector<GameEntity*> entities;
    for (const char* name : {"one", "two", "three"}) {
        GameEntity* e = makeEntity(name);
        e->addComponentRaw(make<TestHandler>(gTestHandlerDescriptor));
        e->refreshInterestBits();
        e->activate();
        entities.push_back(e);
    }
    // Has the same handler but is never activated, so the broadcast must pass it by.
    GameEntity* off = makeEntity("off", false);
    off->addComponentRaw(make<TestHandler>(gTestHandlerDescriptor));
    eventLog().clear();
    // Whichever entity hears it first destroys the others' victim: the entity named in the argument.
    MessageArgument argument = MessageArgument::ofObject(GameEntity::staticDescriptor(), entities[2]);
    broadcastMessageToActiveEntities(messages::LayerTagChangedMessage, argument);
    std::vector<std::string> heard;
    for (const std::string& event : eventLog()) {
        // Keeps the handler's lines; activity and destruction events share the log.
        if (event.rfind("got ", 0) == 0) heard.push_back(event);
    }
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "got off"), 0);
    EXPECT_LE(heard.size(), 3u);
    // Both orders are valid. If "three" hears it first, it spares itself, the next receiver
    // destroys it and the last one still hears: three in all. If another is first, "three" is gone
    // before its turn and two have heard.
    const bool threeHeardFirst = !heard.empty() && heard.front() == "got three";
    EXPECT_EQ(heard.size(), threeHeardFirst ? 3u : 2u);
}

TEST_F(EntityOperationsTest, CreatedEntitiesAreNamedActiveAndGetTheirComponents) {
    // The class names end with a null pointer. "Nothing" names no class: it costs one report, and
    // the names after it are still handled.
    GameEntity* entity = createEntityWithComponents("made", "TestRecorder", "Nothing", "TestHandler", nullptr);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->getName(), "made");
    EXPECT_TRUE(entity->isActiveWithParents());
    EXPECT_EQ(componentClassIds(*entity), (std::vector<ClassId>{kTestRecorderId, kTestHandlerId}));
    EXPECT_EQ(capture.count(), 1u);
    // The flags go to the entity and also to the components created with it.
    GameEntity* quiet = createEntityWithFlags("quiet", false, 0x2, "TestRecorder", nullptr);
    EXPECT_FALSE(quiet->isActive());
    EXPECT_EQ(quiet->getAuxFlags(), 0x2u);
    EXPECT_EQ(quiet->componentAt(0)->getAuxFlags(), 0x2u);
}

TEST_F(EntityOperationsTest, DelayedDestructionRunsThroughTheScheduledCallsWithFlags0x43) {
    auto* manager = static_cast<ScheduledCallManager*>(
        createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0, kTestObjectLabel, kCreateRegisterLocked));
    // The delayed call is handed to the manager in slot 8, so it must be in place before the
    // request.
    setGlobalManager(8, manager);
    TestHolder* holder = makeHolder();
    const InstanceId id = holder->getInstanceId();
    destroyObjectDelayed(holder, 0.0f);
    // Even a delay of zero only queues the call; the holder lives until the due calls are run.
    ASSERT_EQ(manager->calls().size(), 1u);
    EXPECT_EQ(manager->calls().begin()->second.flags, 0x43u);
    manager->runDueCalls(0x43);
    EXPECT_FALSE(alive(id));
    // The slot is global and is emptied again before the fixture tears down.
    setGlobalManager(8, nullptr);
}

TEST_F(EntityOperationsTest, TheAuxiliaryEntityIsMadeOnceAndGoesWithTheFlag) {
    EntityComponent* component = getAuxiliaryComponent(true);
    ASSERT_NE(component, nullptr);
    GameEntity* entity = component->getEntity();
    EXPECT_STREQ(entity->getName(), "");
    EXPECT_TRUE(entity->isActiveWithParents());
    EXPECT_FALSE(entity->getTransform()->sceneLink().isLinked()) << "hidden: in no scene's roots";
    EXPECT_EQ(getAuxiliaryComponent(true), component);
    const InstanceId id = entity->getInstanceId();
    // Passing false destroys the entity and always returns null here, also when the destruction is
    // refused further down.
    EXPECT_EQ(getAuxiliaryComponent(false), nullptr);
    EXPECT_FALSE(alive(id));
    EntityComponent* again = getAuxiliaryComponent(true);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getEntity()->getInstanceId(), id);

    // A refused destruction keeps the entity, and it stays the one that is given.
    GameEntity* kept = again->getEntity();
    kept->setAuxFlags(kept->getAuxFlags() | (kObjectNotDestroyableBit >> kObjectAuxFlagsShift));
    {
        // Hides the fixture's capture within this block, so the count covers just the refused
        // destruction.
        ReportCapture capture;
        EXPECT_EQ(getAuxiliaryComponent(false), nullptr);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
    EXPECT_TRUE(alive(kept->getInstanceId()));
    EXPECT_EQ(getAuxiliaryComponent(true), again);
    // With the bit gone the next request succeeds, and the entity does not outlive the test.
    kept->setAuxFlags(kept->getAuxFlags() & ~(kObjectNotDestroyableBit >> kObjectAuxFlagsShift));
    const InstanceId keptId = kept->getInstanceId();
    getAuxiliaryComponent(false);
    EXPECT_FALSE(alive(keptId));
}

}  // namespace
}  // namespace engine::test
