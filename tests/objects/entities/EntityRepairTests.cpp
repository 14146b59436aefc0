/*
 * Feeds entities with damaged component lists to the repair code and checks what is left. The
 * damage is written straight into the entries and transform links, as stored data could contain
 * it, and then repaired by checkConsistency(), by ensureSingleTransform() or by a load queue that
 * integrates a whole batch. Merging two transforms into one takes up most of the tests: the
 * survivor must end at index 0 and take over the other's parent, children and local values. The
 * last test creates components by class id alone.
 */
#include <gtest/gtest.h>

#include "objects/entities/ComponentRules.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/transform/RectLayoutTransform.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class EntityRepairTest : public TransformFixture {
protected:
    // Fills the entries directly, so no rule keeps out duplicates, nulls or a second transform.
    // Each component gets this entity as its owner; a test that wants a wrong owner changes it
    // afterwards.
    GameEntity* entityWith(std::initializer_list<EntityComponent*> components) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName("loaded");
        for (EntityComponent* c : components) {
            entity->componentEntries().push_back(
                ComponentEntry{c != nullptr ? static_cast<int32_t>(c->getClassIndex()) : 0, c});
            if (c != nullptr) c->setEntity(entity);
        }
        return entity;
    }
    // Belongs to no entity until entityWith() takes it, whereas node() supplies a transform that
    // already has one.
    TransformComponent* transform() { return make<TransformComponent>(*TransformComponent::staticDescriptor()); }
    EntityComponent* listener() { return make<TestTransformListener>(gTestTransformListenerDescriptor); }
    // Repaired and set up as a load integrates a freshly read batch.
    static void integrateAsALoad(std::vector<ReflectedObject*>& batch) {
        // The buckets must exist before objects are added and are freed after the run. Repair and
        // set-up of the whole batch happen inside processSorted().
        LoadIntegrationQueue queue;
        queue.initBuckets(kMemObjectCreation);
        queue.addAll(batch.data(), static_cast<int32_t>(batch.size()));
        queue.processSorted();
        queue.freeBuckets();
    }
};

TEST_F(EntityRepairTest, DuplicatesAndNullEntriesLeaveWithAReportEach) {
    TransformComponent* t = transform();
    EntityComponent* l = listener();
    // Two of the four entries are wrong, the second l and the null, which accounts for the two
    // errors below.
    GameEntity* entity = entityWith({t, l, l, nullptr});
    test::ReportCapture capture;
    entity->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    ASSERT_EQ(entity->componentCount(), 2);
    EXPECT_EQ(entity->componentAt(0), t);
    EXPECT_EQ(entity->componentAt(1), l);
}

TEST_F(EntityRepairTest, AForeignComponentIsRemovedAndMarked) {
    TransformComponent* t = transform();
    EntityComponent* foreign = listener();
    GameEntity* entity = entityWith({t, foreign});
    GameEntity* owner = make<GameEntity>(*GameEntity::staticDescriptor());
    // The entity still lists the component, but the component now names another owner; that
    // contradiction is what gets it removed.
    foreign->setEntity(owner);
    EntityComponent* unowned = listener();
    // Has no owner, and its entry carries class index 0 instead of the real one.
    entity->componentEntries().push_back(ComponentEntry{0, unowned});
    test::ReportCapture capture;
    entity->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_EQ(foreign->getAuxFlags(), 61u);
    EXPECT_EQ(entity->indexOfComponent(foreign), -1);
    EXPECT_EQ(unowned->getEntity(), entity) << "an unowned component is taken";
    // With the foreign entry gone, this one moves up to index 1, and its stored class index has
    // been corrected.
    EXPECT_EQ(entity->componentEntryAt(1).classIndex, static_cast<int32_t>(unowned->getClassIndex()));
}

TEST_F(EntityRepairTest, AMissingTransformIsCreatedAtIndexZero) {
    EntityComponent* l = listener();
    GameEntity* entity = entityWith({l});
    test::ReportCapture capture;
    entity->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    // The listener is kept and moves behind the new transform.
    ASSERT_EQ(entity->componentCount(), 2);
    TransformComponent* created = entity->getTransform();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(entity->componentAt(0), created);
    EXPECT_EQ(created->getEntity(), entity);
    EXPECT_NE(created->hierarchy(), nullptr) << "set up with mode 4";
}

TEST_F(EntityRepairTest, TwoTransformsMergeIntoOneAtIndexZero) {
    EntityComponent* l = listener();
    TransformComponent* first = transform();
    TransformComponent* second = transform();
    TransformComponent* child = node("child");
    TransformComponent* parent = node("parent");
    // These calls write one direction of a link each, so parent and child have to be set
    // separately to form a sound pair.
    child->setParentForTransfer(second);
    second->childrenForTransfer().push_back(child);
    second->setParentForTransfer(parent);
    parent->childrenForTransfer().push_back(second);
    // The listener comes first, so the surviving transform also has to move to the front.
    GameEntity* entity = entityWith({l, first, second});
    // Kept because second is destroyed in the merge and can be asked only by id afterwards.
    const InstanceId secondId = second->getInstanceId();
    test::ReportCapture capture;
    EXPECT_FALSE(entity->ensureSingleTransform(false, false));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_FALSE(isObjectAvailable(secondId)) << "the later one of the same class is destroyed";
    ASSERT_EQ(entity->componentCount(), 2);
    EXPECT_EQ(entity->componentAt(0), first);
    EXPECT_EQ(child->getParent(), first);
    EXPECT_EQ(first->getParent(), parent);
    // The survivor takes the merged transform's place in the parent's child list, so no entry for
    // the destroyed one remains.
    EXPECT_EQ(parent->childAt(0), first);
    EXPECT_TRUE(hierarchyIsConsistent(parent));
}

TEST_F(EntityRepairTest, ARectTransformWinsUnlessTheLaterOneIsPreferred) {
    // One pairing of a plain and a rect transform: the order in the list, whether the later is
    // preferred, and which kind must remain.
    struct Case {
        const char* name;
        bool rectFirst;
        bool preferLater;
        bool rectSurvives;
    };
    const Case cases[] = {
        {"plain, then rect", false, false, true},
        {"rect, then plain", true, false, true},
        {"rect, then plain, the later preferred", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransformComponent* plain = transform();
        auto* rect = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        rect->resetToDefaults();
        // The transform that must remain; the other is the donor, which is merged into it and
        // destroyed.
        TransformComponent* survivor = c.rectSurvives ? static_cast<TransformComponent*>(rect) : plain;
        TransformComponent* donor = c.rectSurvives ? plain : static_cast<TransformComponent*>(rect);
        // Only the donor gets these values, so finding them on the survivor proves that they were
        // carried over.
        donor->storedPosition = {4, 5, 6};
        donor->storedScale = {2, 2, 2};
        TransformComponent* child = node("child");
        child->setParentForTransfer(donor);
        donor->childrenForTransfer().push_back(child);
        GameEntity* entity = c.rectFirst ? entityWith({listener(), rect, plain}) : entityWith({listener(), plain, rect});
        const InstanceId donorId = donor->getInstanceId();
        EXPECT_FALSE(entity->ensureSingleTransform(c.preferLater, false));
        EXPECT_FALSE(isObjectAvailable(donorId));
        ASSERT_EQ(entity->componentCount(), 2);
        EXPECT_EQ(entity->componentAt(0), survivor);
        EXPECT_EQ(survivor->getLocalPosition(), (Vector3{4, 5, 6})) << "the donor's local values";
        EXPECT_EQ(survivor->getLocalScale(), (Vector3{2, 2, 2}));
        EXPECT_EQ(child->getParent(), survivor);
        EXPECT_TRUE(hierarchyIsConsistent(survivor));
        if (c.rectSurvives) {
            // Of the position 4, 5, 6 the first two numbers become the anchored position; z has no
            // part in it.
            EXPECT_EQ(rect->anchoredPosition, (Vector2{4, 5})) << "x and y become the anchored position";
        }
    }
}

// Stored data can put one of an entity's two transforms under the other: the
// merge must not hang a transform under itself.
TEST_F(EntityRepairTest, TwoTransformsOneUnderTheOtherMergeWithoutALoop) {
    for (bool childListedFirst : {false, true}) {
        SCOPED_TRACE(childListedFirst ? "the child listed first" : "the parent listed first");
        TransformComponent* above = node("above");
        TransformComponent* upper = transform();
        TransformComponent* lower = transform();
        TransformComponent* below = node("below");
        // Builds the chain above, upper, lower, below with both directions of each link. The two
        // in the middle belong to the same entity.
        upper->setParentForTransfer(above);
        above->childrenForTransfer().push_back(upper);
        lower->setParentForTransfer(upper);
        upper->childrenForTransfer().push_back(lower);
        below->setParentForTransfer(lower);
        lower->childrenForTransfer().push_back(below);
        // With two transforms of the same class the one listed first stays, so both directions of
        // the merge are covered.
        GameEntity* entity = childListedFirst ? entityWith({lower, upper}) : entityWith({upper, lower});
        TransformComponent* survivor = childListedFirst ? lower : upper;
        const InstanceId mergedId = (childListedFirst ? upper : lower)->getInstanceId();
        EXPECT_FALSE(entity->ensureSingleTransform(false, false));
        EXPECT_FALSE(isObjectAvailable(mergedId));
        ASSERT_EQ(entity->componentCount(), 1);
        EXPECT_EQ(entity->componentAt(0), survivor);
        // If lower stays, its stored parent is the very transform merged into it, and taking that
        // link over as it is would make it its own parent. It has to end under above instead.
        EXPECT_EQ(survivor->getParent(), above);
        EXPECT_EQ(below->getParent(), survivor);
        // Exactly one entry: the survivor may be neither missing from the list nor in it twice.
        ASSERT_EQ(above->childCount(), 1);
        EXPECT_EQ(above->childAt(0), survivor);
        EXPECT_TRUE(hierarchyIsConsistent(above));
    }
}

// In a loaded batch the entity's repair merges a transform away before the
// transforms' own repairs run; their stored links may still name it (a child
// that its list lacks, another transform's list). It outlives those repairs,
// and what they hang under it goes to the transform it was merged into.
TEST_F(EntityRepairTest, ATransformMergedAwayDuringALoadOutlivesTheBatchsRepairs) {
    TransformComponent* kept = transform();
    TransformComponent* merged = transform();
    GameEntity* entity = entityWith({kept, merged});
    TransformComponent* orphan = node("orphan");
    // Only the orphan knows of this link; the merged transform does not list it as a child.
    orphan->setParentForTransfer(merged);
    TransformComponent* lister = node("lister");
    // The opposite half: lister names merged as a child, while merged has no such parent.
    lister->childrenForTransfer().push_back(merged);
    const InstanceId mergedId = merged->getInstanceId();
    std::vector<ReflectedObject*> batch{entity, kept, merged, orphan, lister};
    // The nodes' entities are loaded objects too and have to go through the same integration.
    for (TransformComponent* t : {orphan, lister}) batch.push_back(t->getEntity());
    // Keeps the expected reports away from the console; their number is not checked here.
    test::ReportCapture capture;
    integrateAsALoad(batch);
    EXPECT_FALSE(isObjectAvailable(mergedId)) << "destroyed once the repairs are over";
    ASSERT_EQ(entity->componentCount(), 1);
    EXPECT_EQ(entity->componentAt(0), kept);
    EXPECT_EQ(orphan->getParent(), kept);
    EXPECT_EQ(kept->childCount(), 1);
    // The stale entry is dropped and not redirected: kept does not become a child of lister.
    EXPECT_EQ(lister->childCount(), 0);
    EXPECT_TRUE(hierarchyIsConsistent(kept));
}

// A second entity lists the transform the first one's repair merges away.
// Whichever entity is repaired first, the second does not keep it: to it the
// merged transform is gone, and it gets a transform of its own.
TEST_F(EntityRepairTest, AnEntityListingATransformMergedAwayByAnotherGetsItsOwn) {
    for (bool listerCreatedFirst : {false, true}) {
        SCOPED_TRACE(listerCreatedFirst ? "the lister created first" : "the lister created last");
        // The batch below is in the same order in both rounds, so what differs is when the lister
        // was created, and with that its place in the sorted run.
        GameEntity* lister = listerCreatedFirst ? entityWith({}) : nullptr;
        TransformComponent* kept = transform();
        TransformComponent* merged = transform();
        GameEntity* owner = entityWith({kept, merged});
        if (lister == nullptr) lister = entityWith({});
        // Added as an entry only, so the merged transform still names owner as its entity while
        // two entities list it.
        lister->componentEntries().push_back(ComponentEntry{static_cast<int32_t>(merged->getClassIndex()), merged});
        const InstanceId mergedId = merged->getInstanceId();
        std::vector<ReflectedObject*> batch{owner, lister, kept, merged};
        test::ReportCapture capture;
        integrateAsALoad(batch);
        EXPECT_FALSE(isObjectAvailable(mergedId));
        ASSERT_EQ(owner->componentCount(), 1);
        EXPECT_EQ(owner->componentAt(0), kept);
        ASSERT_EQ(lister->componentCount(), 1);
        EntityComponent* own = lister->componentAt(0);
        ASSERT_NE(own, merged) << "the lister still lists the destroyed transform";
        // Being different from merged is not enough: the new transform must also have survived the
        // end of the batch.
        EXPECT_TRUE(isObjectAvailable(own->getInstanceId()));
        EXPECT_TRUE(own->isDerivedFrom(*TransformComponent::staticDescriptor()));
        EXPECT_EQ(own->getEntity(), lister);
        // A lower bound, so further reports from the repairs do not fail the test.
        EXPECT_GE(capture.countWithSeverity(kSeverityError), 2u) << "the merge and the lister's repairs";
    }
}

TEST_F(EntityRepairTest, APersistentEntityWithTwoTransformsIsLeftAlone) {
    TransformComponent* first = transform();
    TransformComponent* second = transform();
    GameEntity* entity = entityWith({first, second});
    // Persistence turns the merge off: the fault is reported once, and both transforms stay on the
    // entity.
    entity->setPersistent(true);
    test::ReportCapture capture;
    entity->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(entity->componentCount(), 2);
    EXPECT_TRUE(isObjectAvailable(second->getInstanceId()));
}

TEST_F(EntityRepairTest, ComponentsAreCreatedByClassWithoutRules) {
    StdString error;
    EXPECT_EQ(createComponentOfClass(ToggleableComponent::staticDescriptor()->classId, &error), nullptr) << "abstract";
    EXPECT_FALSE(error.empty());
    // The error text is optional; a null pointer is accepted when creation fails.
    EXPECT_EQ(createComponentOfClass(kClassIdGameEntity, nullptr), nullptr) << "no component";
    EXPECT_EQ(createComponentOfClass(9999, nullptr), nullptr) << "unknown";
    EntityComponent* created = createComponentOfClass(kClassIdTransformComponent, nullptr);
    ASSERT_NE(created, nullptr);
    // A scale of one shows that the component comes back with its defaults set, not just
    // allocated.
    EXPECT_EQ(static_cast<TransformComponent*>(created)->storedScale, Vector3::one());
    EXPECT_EQ(created->getMemoryLabel(), kMemObjectCreation);
}

}  // namespace
}  // namespace engine::test
