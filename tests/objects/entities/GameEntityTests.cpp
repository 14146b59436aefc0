/*
 * Checks GameEntity through its calls and through what its components log: the component list,
 * activation along the hierarchy, the active entity lists, settings and message delivery. Many
 * tests build entities with makeEntity(), discard the setup events with takeEvents(), take one
 * step and compare the exact log, so the order of entries counts as much as their content. Refused
 * operations run under a ReportCapture, where the number of error reports is checked together with
 * the state that must stay unchanged.
 */
#include "objects/entities/GameEntity.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

class GameEntityTest : public EntityFixture {};

TEST_F(GameEntityTest, AddingAComponentAppendsAndFinishesItByTheEntitysActivity) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        // Built inactive in both passes, so that activate() alone makes the difference between
        // them.
        GameEntity* entity = makeEntity("e", false);
        if (active) entity->activate();
        // Set before the log is emptied, so the "aux 5" seen later can only come from
        // addComponent() handing the entity's flags to the new component.
        entity->setAuxFlags(5);
        takeEvents();
        auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
        recorder->wanted = 0x40;
        entity->addComponent(recorder);
        EXPECT_EQ(recorder->getEntity(), entity);
        ASSERT_EQ(entity->componentCount(), 2);
        EXPECT_EQ(entity->componentEntryAt(1).classIndex, gTestRecorderDescriptor.classIndex);
        EXPECT_EQ(entity->getInterestBits(), 0x40u);
        // The order is part of the check: aux flags, interest mask, then finishSetup. The mask
        // 0x40 is logged in decimal as 64, and the finish mode is 8 for an active entity and 0 for
        // an inactive one.
        EXPECT_EQ(takeEvents(), (Events{"aux 5", "interest 64", active ? "finish e 8" : "finish e 0"}));
    }
}

TEST_F(GameEntityTest, RawAddingOnlyAppendsAndSetsTheEntity) {
    GameEntity* entity = makeEntity("e");
    // The entity is active and the recorder wants a bit, so addComponent() would log and set
    // interest bits here. The empty log and the zero bits show that the raw path does neither.
    entity->activate();
    takeEvents();
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    recorder->wanted = 1;
    entity->addComponentRaw(recorder);
    EXPECT_EQ(recorder->getEntity(), entity);
    EXPECT_EQ(entity->getInterestBits(), 0u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(GameEntityTest, ArraysGrowByDoublingFromOne) {
    // Made directly, because makeEntity() would already have put a transform into the array and
    // shifted the counts.
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        entity->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
        capacities.push_back(entity->componentEntries().capacity());
    }
    // With one to five entries: the first allocates 1, the second doubles to 2, the third to 4,
    // the fourth still fits, and the fifth doubles to 8.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(entity->componentEntries().label(), entity->getMemoryLabel());
}

TEST_F(GameEntityTest, RemovingTheSecondOfThreeKeepsOrderAndTellsTheOthers) {
    // Has no transform, so the three components sit at indices 0 to 2.
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    auto* first = make<TestHandler>(gTestHandlerDescriptor);
    auto* second = make<TestRecorder>(gTestRecorderDescriptor);
    auto* third = make<TestDerivedHandler>(gTestDerivedHandlerDescriptor);
    first->tag = "first";
    third->tag = "third";
    for (EntityComponent* c : {static_cast<EntityComponent*>(first), static_cast<EntityComponent*>(second),
                               static_cast<EntityComponent*>(third)}) {
        entity->addComponentRaw(c);
    }
    takeEvents();
    // Removal detaches the component without destroying it: the recorder is still read below and
    // no longer has an entity.
    entity->removeComponentAt(1);
    ASSERT_EQ(entity->componentCount(), 2);
    EXPECT_EQ(entity->componentAt(0), first);
    EXPECT_EQ(entity->componentAt(1), third);
    EXPECT_EQ(second->getEntity(), nullptr);
    // The third component logs through the handler inherited from TestHandler, as its class has
    // none of its own for this message. The order follows the component list.
    EXPECT_EQ(takeEvents(), (Events{"removed seen by first: class EntityComponent, TestRecorder, extra 0",
                                    "removed seen by third: class EntityComponent, TestRecorder, extra 0"}));
    test::ReportCapture capture;
    // Two components are left, so index 2 is one past the end: one error report, and the list
    // stays as it was.
    entity->removeComponentAt(2);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(entity->componentCount(), 2);
}

TEST_F(GameEntityTest, TypeQueriesReadTheEntryNotTheComponent) {
    GameEntity* entity = makeEntity("e");
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    auto* handler = make<TestDerivedHandler>(gTestDerivedHandlerDescriptor);
    entity->addComponentRaw(toggle);
    entity->addComponentRaw(handler);
    // All three entries match the base class, and the query returns the first in list order, the
    // transform.
    EXPECT_EQ(entity->queryComponent(*EntityComponent::staticDescriptor()), entity->componentAt(0));
    EXPECT_EQ(entity->queryComponent(gTestHandlerDescriptor), handler);
    // The exact search does not accept the derived handler for its base class, whereas
    // queryComponent() above does.
    EXPECT_EQ(entity->findComponentExactClass(gTestHandlerDescriptor), nullptr);
    EXPECT_EQ(entity->findComponentExactClass(gTestDerivedHandlerDescriptor), handler);
    EXPECT_EQ(entity->getTransform(), entity->componentAt(0));
    // Transform, toggle and derived handler all count as EntityComponent; only the toggle is a
    // ToggleableComponent.
    EXPECT_EQ(entity->countComponentsOfClassId(kClassIdEntityComponent), 3);
    EXPECT_EQ(entity->countComponentsOfClassId(kClassIdToggleableComponent), 1);
    EXPECT_EQ(entity->countComponentsOfClassId(kClassIdCameraComponent), 0) << "not registered";
    EXPECT_EQ(entity->indexOfComponent(handler), 2);
    EXPECT_EQ(entity->indexOfComponent(nullptr), -1);

    // A query answers from the entry's class index: an entry whose component is
    // gone still answers by its class.
    entity->componentEntries()[1].component = nullptr;
    EXPECT_EQ(entity->queryComponent(*ToggleableComponent::staticDescriptor()), nullptr);
    EXPECT_EQ(entity->countComponentsOfClassId(kClassIdToggleableComponent), 1);
    // Puts the pointer back so that the entry is whole again when TearDown() destroys the objects.
    entity->componentEntries()[1].component = toggle;
}

TEST_F(GameEntityTest, ComponentsAnswerWithTheirEntitysName) {
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    EXPECT_STREQ(recorder->getName(), "TestRecorder");
    // Without an entity there is no name to change: the text never turns up, and the entity added
    // next keeps "owner".
    recorder->setName("ignored");
    GameEntity* entity = makeEntity("owner");
    entity->addComponentRaw(recorder);
    EXPECT_STREQ(recorder->getName(), "owner");
    recorder->setName("renamed");
    EXPECT_STREQ(entity->getName(), "renamed");
}

TEST_F(GameEntityTest, APersistentEntityIsNeverActive) {
    GameEntity* entity = makeEntity("asset");
    entity->setPersistent(true);
    entity->activate();
    // isActive() reads the entity's own flag, which activate() has set; being persistent only
    // affects the answer that takes the hierarchy into account.
    EXPECT_TRUE(entity->isActive());
    EXPECT_FALSE(entity->isActiveWithParents());
}

TEST_F(GameEntityTest, ActivatingAParentFinishesBothByClassBucketNotDepth) {
    GameEntity* parent = makeEntity("parent", false);
    GameEntity* child = makeEntity("child", true);
    parent->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
    child->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
    attach(child, parent);
    EXPECT_FALSE(child->isActiveWithParents()) << "its own flag is set, its parent is inactive";
    takeEvents();

    parent->activate();
    EXPECT_TRUE(parent->isActiveWithParents());
    EXPECT_TRUE(child->isActiveWithParents());
    // Transforms (bucket 2) before other components (bucket 11); children are queued first.
    EXPECT_EQ(takeEvents(), (Events{"finish transform child 8", "finish transform parent 8", "finish child 8",
                                    "finish parent 8"}));
    // The state must return to zero after a propagation, since a state left behind would make the
    // next one look like reentry.
    EXPECT_EQ(parent->getActivationState(), 0u);
    EXPECT_EQ(child->getActivationState(), 0u);
}

TEST_F(GameEntityTest, DeactivationReachesTheDeepestComponentsFirst) {
    GameEntity* root = makeEntity("root");
    GameEntity* middle = makeEntity("middle");
    GameEntity* leaf = makeEntity("leaf");
    for (GameEntity* e : {root, middle, leaf}) e->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
    attach(middle, root);
    attach(leaf, middle);
    root->activate();
    takeEvents();
    // The mode is handed unchanged to each component, hence the 3 in all entries. TestTransform
    // does not log deactivation, so there is one entry per entity.
    root->deactivate(3);
    EXPECT_EQ(takeEvents(), (Events{"deactivate leaf 3", "deactivate middle 3", "deactivate root 3"}));
    EXPECT_FALSE(leaf->isActiveWithParents());
    EXPECT_TRUE(leaf->isActive()) << "only the root's own flag changes";

    // Deactivating an entity that is not active in the hierarchy changes only its flag.
    leaf->deactivate(0);
    EXPECT_FALSE(leaf->isActive());
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(GameEntityTest, ReentryIntoAPropagatingEntityIsReportedAndSkipped) {
    GameEntity* entity = makeEntity("e");
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    entity->addComponentRaw(recorder);
    entity->activate();
    // Starts at zero, so the comparison with the deactivating state also proves that the callback
    // ran.
    uint32_t stateSeen = 0;
    // Told to deactivate while its entity is in state 8, it asks for another propagation.
    recorder->onDeactivate = [&] {
        stateSeen = entity->getActivationState();
        LoadIntegrationQueue inner;
        inner.initBuckets(kMemScratch);
        propagateActivation(*entity, 0, inner);
    };
    test::ReportCapture capture;
    entity->deactivate(0);
    EXPECT_EQ(stateSeen, kActivationDeactivatingComponents);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // The inner call is refused with one report, yet the outer deactivation runs to its end: state
    // cleared, entity inactive and off its list.
    EXPECT_EQ(entity->getActivationState(), 0u);
    EXPECT_FALSE(entity->isActiveWithParents());
    EXPECT_FALSE(entity->activeLink().isLinked());
}

TEST_F(GameEntityTest, DestructionRefusesActivation) {
    GameEntity* entity = makeEntity("e", false);
    entity->addComponentRaw(make<TestRecorder>(gTestRecorderDescriptor));
    takeEvents();
    // The components are told at once, while they still have their entity, as the logged name
    // shows.
    entity->beginDestruction();
    EXPECT_EQ(takeEvents(), (Events{"about to be destroyed e"}));
    test::ReportCapture capture;
    entity->activate();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // The refusal comes before the own flag is set, so the entity does not look active later on.
    EXPECT_FALSE(entity->isActive());
    EXPECT_FALSE(entity->isActiveWithParents());
    EXPECT_EQ(entity->getInterestBits(), 0u);
}

TEST_F(GameEntityTest, ActiveEntitiesGoToTheFrontOfTheirList) {
    ActiveEntityLists* lists = getActiveEntityLists();
    ASSERT_NE(lists, nullptr);
    GameEntity* a = makeEntity("a", false);
    GameEntity* b = makeEntity("b", false);
    b->setTag(5);
    GameEntity* c = makeEntity("c", false);
    // Activated in the order a, b, c, and each goes to the front, so the untagged list reads c, a.
    // Entity b has a tag and goes to the other list.
    for (GameEntity* e : {a, b, c}) e->activate();
    EXPECT_EQ(lists->untagged.next->owner, c);
    EXPECT_EQ(lists->untagged.next->next->owner, a);
    // The lists are circular with the list head as an end marker: after the last entity, next
    // leads back to the head, and in an empty list the head points to itself.
    EXPECT_EQ(lists->untagged.next->next->next, &lists->untagged);
    EXPECT_EQ(lists->tagged.next->owner, b);
    // Setting a tag on an active entity moves it to the front of the tagged list, ahead of b, and
    // leaves c alone in the untagged one.
    a->setTag(7);
    EXPECT_EQ(lists->tagged.next->owner, a);
    EXPECT_EQ(lists->untagged.next->owner, c);
    c->deactivate(0);
    EXPECT_FALSE(c->activeLink().isLinked());
    EXPECT_EQ(lists->untagged.next, &lists->untagged);
}

TEST_F(GameEntityTest, SetActiveRecursiveSetsEveryFlagThenPropagatesOnce) {
    GameEntity* root = makeEntity("root", false);
    GameEntity* child = makeEntity("child", false);
    attach(child, root);
    root->setActiveRecursive(true);
    EXPECT_TRUE(child->isActive());
    EXPECT_TRUE(child->isActiveWithParents());
    // One entry per transform shows a single propagation over both entities, child first. Nothing
    // had to be discarded beforehand, as building inactive entities logs nothing.
    EXPECT_EQ(takeEvents(), (Events{"finish transform child 8", "finish transform root 8"}));
}

TEST_F(GameEntityTest, LayersAboveThirtyOneAreRefused) {
    GameEntity* entity = makeEntity("e");
    auto* handler = make<TestHandler>(gTestHandlerDescriptor);
    entity->addComponentRaw(handler);
    // Gives the entity a known layer, so that the refused calls can be seen to leave it at 4.
    entity->setLayer(4);
    takeEvents();
    {
        test::ReportCapture capture;
        // The valid range is 0 to 31: 32 and -1 fall just outside at either end, and each gives
        // one report and no LayerTagChanged message.
        entity->setLayer(32);
        entity->setLayer(-1);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    }
    EXPECT_EQ(entity->getLayer(), 4);
    EXPECT_TRUE(takeEvents().empty());
    entity->setLayer(31);
    EXPECT_EQ(entity->getLayer(), 31);
    EXPECT_EQ(takeEvents(), (Events{"layer-tag h"}));
}

TEST_F(GameEntityTest, CopiedSettingsForgetTheCachedActivity) {
    GameEntity* source = makeEntity("source");
    source->setLayer(9);
    source->setTag(3);
    GameEntity* destination = makeEntity("destination", false);
    // Also fills the cache with "inactive". Without this query the cache might be unknown anyway,
    // and the check after the copy would prove nothing.
    EXPECT_FALSE(destination->isActiveWithParents());
    source->copySettingsTo(*destination);
    EXPECT_STREQ(destination->getName(), "source");
    EXPECT_EQ(destination->getLayer(), 9);
    EXPECT_EQ(destination->getTag(), 3);
    // Has to be read before isActiveWithParents(), which works the activity out again, now from
    // the active flag copied from the source.
    EXPECT_EQ(destination->getActiveCache(), kActiveCacheUnknown);
    EXPECT_TRUE(destination->isActiveWithParents());
}

TEST_F(GameEntityTest, AComponentItsEntityDoesNotListIsReportedAndAdded) {
    GameEntity* entity = makeEntity("e");
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    // Sets only the component's pointer to the entity; the entity's own list does not know the
    // component yet.
    recorder->setEntity(entity);
    test::ReportCapture capture;
    recorder->ensureListedByEntity();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("TestRecorder"));
    EXPECT_EQ(entity->indexOfComponent(recorder), 1);
    // The component is listed by now, so the second call adds no report.
    recorder->ensureListedByEntity();
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(GameEntityTest, MessagesReachHandlingClassesThroughTheirBits) {
    GameEntity* entity = makeEntity("e");
    auto* base = make<TestHandler>(gTestHandlerDescriptor);
    auto* derived = make<TestDerivedHandler>(gTestDerivedHandlerDescriptor);
    auto* catchAll = make<TestCatchAll>(gTestCatchAllDescriptor);
    base->tag = "base";
    derived->tag = "derived";
    for (EntityComponent* c : {static_cast<EntityComponent*>(base), static_cast<EntityComponent*>(derived),
                               static_cast<EntityComponent*>(catchAll)}) {
        entity->addComponentRaw(c);
    }
    MessageArgument none = MessageArgument::none();
    // LayerTagChanged lacks flag bit 0: the catch-all component does not get it.
    sendMessageToComponents(*entity, messages::LayerTagChangedMessage, none);
    // Delivery follows the component order, and the derived class's own handler replaces the
    // inherited one instead of running in addition to it.
    EXPECT_EQ(takeEvents(), (Events{"layer-tag base", "derived layer-tag derived"}));
    // ParentChanged has flag bit 0 and no own handler anywhere.
    sendMessageToComponents(*entity, messages::ParentChangedMessage, none);
    EXPECT_EQ(takeEvents(), (Events{"catch-all ParentChangedMessage"}));

    // Sending to a single component keeps the same rule: the catch-all still gets nothing for a
    // message without flag bit 0.
    dispatchMessageToComponent(*derived, messages::LayerTagChangedMessage, none);
    dispatchMessageToComponent(*catchAll, messages::LayerTagChangedMessage, none);
    EXPECT_EQ(takeEvents(), (Events{"derived layer-tag derived"}));

    // The sender has no handler for this message; it goes to the sender's whole entity, where the
    // catch-all component takes it.
    base->sendMessageToEntity(messages::ChildrenChangedMessage, none);
    EXPECT_EQ(takeEvents(), (Events{"catch-all ChildrenChangedMessage"}));
    make<TestHandler>(gTestHandlerDescriptor)->sendMessageToEntity(messages::LayerTagChangedMessage, none);
    EXPECT_TRUE(takeEvents().empty()) << "a component without entity sends nothing";
}

TEST_F(GameEntityTest, AnEntityHandlesAMessageThroughAnOwnHandlerOrAWillingCatchAll) {
    GameEntity* entity = makeEntity("e");
    // The entity has only its transform so far, which handles nothing here.
    EXPECT_FALSE(entityHandlesMessage(*entity, messages::ParentChangedMessage));
    auto* catchAll = make<TestCatchAll>(gTestCatchAllDescriptor);
    entity->addComponentRaw(catchAll);
    EXPECT_TRUE(entityHandlesMessage(*entity, messages::ParentChangedMessage));
    EXPECT_FALSE(entityHandlesMessage(*entity, messages::LayerTagChangedMessage)) << "no flag bit 0";
    catchAll->wants = false;
    EXPECT_FALSE(entityHandlesMessage(*entity, messages::ParentChangedMessage)) << "the filter declines";
    entity->addComponentRaw(make<TestHandler>(gTestHandlerDescriptor));
    // One component with its own handler is enough, although the catch-all still declines.
    EXPECT_TRUE(entityHandlesMessage(*entity, messages::LayerTagChangedMessage));
    GameEntity* empty = make<GameEntity>(*GameEntity::staticDescriptor());
    EXPECT_FALSE(entityHandlesMessage(*empty, messages::LayerTagChangedMessage));
}

TEST_F(GameEntityTest, FinishSetupAfterLoadForgetsTheCacheAndRelinks) {
    GameEntity* entity = makeEntity("e");
    entity->activate();
    entity->setPersistent(true);
    // The cached answer from activate() survives setPersistent(), so the entity still counts as
    // active until finishSetup() drops the cache.
    EXPECT_TRUE(entity->isActiveWithParents()) << "cached";
    int hookCalls = 0;
    // The hook lambda captures nothing, so it reaches the local counter through a static pointer.
    static int* calls = nullptr;
    calls = &hookCalls;
    setEntityChangedHook([](GameEntity*) { ++*calls; });
    entity->finishSetup(kSetupAfterLoad);
    // The hook must be gone before hookCalls leaves scope, or a later entity change would write
    // through a stale pointer.
    setEntityChangedHook(nullptr);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_FALSE(entity->isActiveWithParents());
    // With the cache dropped, the persistent entity counts as inactive, so relinking leaves it off
    // the active lists.
    EXPECT_FALSE(entity->activeLink().isLinked());
}

}  // namespace
}  // namespace engine::test
