/*
 * Checks how transforms link to parents, children, scenes and paths, on small trees built by the
 * fixtures. Links are made in two ways. setParent updates both ends of a link and may refuse,
 * while setParentForTransfer and childrenForTransfer write one end alone, which lets the repair
 * tests build broken trees for checkConsistency to mend. In those tests the ReportCapture opens
 * after the damage is done, so its counts cover the repair alone. The scene tests choose which
 * scene a new root joins by setting scenes.current and scenes.lastLoaded before finishSetup.
 */
#include "objects/transform/TransformComponent.h"

#include <gtest/gtest.h>

#include "objects/entities/EntityOperations.h"
#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/TransformLinks.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TransformComponentTest : public EntityFixture {};

TEST_F(TransformComponentTest, ReparentingRelinksTheTreeLinks) {
    GameEntity* a = makeEntity("a");
    GameEntity* b = makeEntity("b");
    GameEntity* c = makeEntity("c");
    TransformComponent* ta = a->getTransform();
    TransformComponent* tb = b->getTransform();
    TransformComponent* tc = c->getTransform();
    // Children are appended in call order, so b gets index 0 and c index 1. The checks below read
    // the links from both ends, through the members and through the free functions.
    EXPECT_TRUE(tb->setParent(ta, kParentRelinkOnly));
    EXPECT_TRUE(tc->setParent(ta, kParentRelinkOnly));
    ASSERT_EQ(ta->childCount(), 2);
    EXPECT_EQ(ta->childAt(0), tb);
    EXPECT_EQ(childTransformAt(*ta, 1), tc);
    EXPECT_EQ(parentTransformOf(*tc), ta);
    EXPECT_EQ(entityOfTransform(*tc), c);

    // Moving b under c must also take it out of a's list and close the gap: a goes from [b, c] to
    // [c], so c moves from index 1 to index 0.
    EXPECT_TRUE(tb->setParent(tc, kParentRelinkOnly));
    EXPECT_EQ(ta->childCount(), 1);
    EXPECT_EQ(ta->childAt(0), tc);
    EXPECT_EQ(tc->childAt(0), tb);
    // Repeating the current parent returns true, so false stays reserved for a refusal. The count
    // of 1 shows that no second entry was appended.
    EXPECT_TRUE(tb->setParent(tc, kParentRelinkOnly)) << "the same parent: nothing to do";
    EXPECT_EQ(tc->childCount(), 1);

    EXPECT_TRUE(tc->setParent(nullptr, kParentRelinkOnly));
    EXPECT_EQ(ta->childCount(), 0);
    EXPECT_EQ(tc->getParent(), nullptr);
}

// With root above child above grandchild, either call would close a loop, and a walk up the
// parents would then never reach an end. The false result is the caller's one signal, as no report
// is raised. The last two checks show that a refusal leaves both ends of the link as they were.
TEST_F(TransformComponentTest, AParentInsideTheOwnSubtreeIsRefusedSilently) {
    GameEntity* root = makeEntity("root");
    GameEntity* child = makeEntity("child");
    GameEntity* grandchild = makeEntity("grandchild");
    attach(child, root);
    attach(grandchild, child);
    test::ReportCapture capture;
    EXPECT_FALSE(root->getTransform()->setParent(grandchild->getTransform(), kParentRelinkOnly));
    EXPECT_FALSE(root->getTransform()->setParent(root->getTransform(), kParentRelinkOnly));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(root->getTransform()->getParent(), nullptr);
    EXPECT_EQ(grandchild->getTransform()->childCount(), 0);
}

TEST_F(TransformComponentTest, DestructionAndPropagationRefuseTheChange) {
    GameEntity* parent = makeEntity("parent");
    GameEntity* child = makeEntity("child");
    GameEntity* other = makeEntity("other");
    attach(child, parent);
    // The transform being destroyed is the new parent here; the child and its old parent are both
    // alive. It must not gain children once its destruction has begun.
    other->beginDestruction();
    test::ReportCapture capture;
    EXPECT_FALSE(child->getTransform()->setParent(other->getTransform(), kParentRelinkOnly));
    EXPECT_EQ(capture.count(), 0u) << "destruction refuses silently";

    // An old parent that is propagating its activity: reported.
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    parent->addComponentRaw(recorder);
    // One full cycle runs while onDeactivate is still unset, so the parent is active again when
    // the later deactivate reaches the callback.
    parent->deactivate(0);
    parent->activate();
    GameEntity* target = makeEntity("target");
    bool refused = false;
    // The callback runs in the middle of the parent's deactivation, when moving a child away would
    // change the tree being propagated. Because refused starts as false, the test also fails if
    // the callback never runs.
    recorder->onDeactivate = [&] { refused = !child->getTransform()->setParent(target->getTransform(), 0); };
    parent->deactivate(0);
    EXPECT_TRUE(refused);
    // The capture has been open since the silent refusal above, so one error in total belongs to
    // the propagation case alone.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(child->getTransform()->getParent(), parent->getTransform());
}

// The lookup by id, the static descriptor and transformComponentClass must all yield the same
// pointer, because descriptors are compared here by address and not by content.
TEST_F(TransformComponentTest, TheClassIsRegisteredUnderItsId) {
    const ClassDescriptor* type = findClassById(kClassIdTransformComponent);
    EXPECT_EQ(type, TransformComponent::staticDescriptor());
    EXPECT_EQ(type, transformComponentClass());
    EXPECT_EQ(type->base, EntityComponent::staticDescriptor());
    EXPECT_STREQ(findClassById(kClassIdEntityComponent)->secondName, "Component");
}


class TransformComponentRepairTest : public TransformFixture {};

TEST_F(TransformComponentRepairTest, StoredValuesAreMadeFiniteAndTheRotationUnit) {
    TransformComponent* t = node("t");
    // The NaN becomes 0 before the rotation is normalised: (0, 0, 3, NaN) turns into (0, 0, 3, 0),
    // and dividing by its length 3 gives (0, 0, 1, 0). In the other order the NaN would enter the
    // length and spread to all four components. In position and scale a value that is not finite
    // becomes 0 as well, so a broken scale axis ends at 0 and not at 1.
    t->storedRotation = {0, 0, 3, std::nanf("")};
    t->storedPosition = {INFINITY, 1, -INFINITY};
    t->storedScale = {2, std::nanf(""), 1};
    test::ReportCapture capture;
    t->checkConsistency();
    EXPECT_EQ(t->storedRotation, (Quaternion{0, 0, 1, 0}));
    EXPECT_EQ(t->storedPosition, (Vector3{0, 1, 0}));
    EXPECT_EQ(t->storedScale, (Vector3{2, 0, 1}));
    // A rotation of length zero cannot be divided by its length, so the repair falls back to
    // identity. Like the repairs above, this raises no report.
    t->storedRotation = {0, 0, 0, 0};
    t->checkConsistency();
    EXPECT_EQ(t->storedRotation, Quaternion::identity());
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(TransformComponentRepairTest, ABrokenChildrenListIsCleanedWithOneReportPerRepair) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    TransformComponent* stranger = node("stranger");
    DynamicArray<TransformComponent*>& list = parent->childrenForTransfer();
    // The list already holds child from its creation, so it ends up as child, null, stranger,
    // child, child. The stranger does not name this parent, and two of the child entries are
    // surplus. Four entries have to go, yet three errors are expected, so reports are not counted
    // per removed entry.
    list.push_back(nullptr);
    list.push_back(stranger);
    list.push_back(child);
    list.push_back(child);
    TransformComponent* orphan = node("orphan");
    // This sets the child's end of the link alone: orphan names the parent, but the parent does
    // not list it.
    orphan->setParentForTransfer(parent);
    test::ReportCapture capture;
    parent->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);
    ASSERT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->childAt(0), child);
    // The parent's own repair left orphan out, as the count of 1 above shows. A missing entry is
    // added when the child is repaired, and it goes to the end of the list.
    orphan->checkConsistency();
    EXPECT_EQ(parent->childCount(), 2) << "a parent that does not list its child gets it appended";
    EXPECT_EQ(parent->childAt(1), orphan);
}

// A scene whose entity lost its reference to its transform: the entity's
// repair gave it a new one, and the stored transform, which still names the
// entity, comes to its own repair after that. The entity must end with one
// transform where the stored one was: with two it would be reached, and
// destroyed, once as a root and once as its parent's child.
TEST_F(TransformComponentRepairTest, AStoredTransformItsEntityNoLongerListsHandsOverToTheListedOne) {
    TransformComponent* parent = node("parent");
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    entity->setName("lost");
    // The null entry stands for the lost reference, so the entity has a slot but no transform in
    // it.
    entity->componentEntries().push_back(ComponentEntry{0, nullptr});
    auto* stored = make<TransformComponent>(*TransformComponent::staticDescriptor());
    stored->resetToDefaults();
    stored->setEntity(entity);
    stored->storedPosition = {4, 5, 6};
    stored->storedScale = {2, 2, 2};
    // Both ends of the links to parent and child are written by hand. The stored transform
    // therefore sits correctly in the tree, and the one thing wrong is that its entity does not
    // list it.
    stored->setParentForTransfer(parent);
    parent->childrenForTransfer().push_back(stored);
    TransformComponent* child = node("child");
    child->setParentForTransfer(stored);
    stored->childrenForTransfer().push_back(child);
    const InstanceId storedId = stored->getInstanceId();
    test::ReportCapture capture;
    // The order matters: the entity is repaired first and makes a fresh transform, so the stored
    // one finds itself replaced when its own repair runs.
    entity->checkConsistency();
    TransformComponent* listed = entity->getTransform();
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(listed, stored);
    // This call destroys the stored transform, so from here on it is looked up by the id saved
    // earlier and its pointer is not followed again.
    stored->checkConsistency();
    EXPECT_TRUE(capture.contains("which lists another transform")) << capture.count();
    ASSERT_EQ(entity->componentCount(), 1) << "one transform";
    EXPECT_EQ(entity->getTransform(), listed);
    EXPECT_FALSE(isObjectAvailable(storedId)) << "the stored one is destroyed";
    EXPECT_EQ(listed->getParent(), parent);
    // The listed transform takes over the stored one's place in the parent. Had it been appended
    // beside the old entry, the count would be 2 and one entry would point at a destroyed object.
    ASSERT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->childAt(0), listed);
    EXPECT_EQ(child->getParent(), listed);
    EXPECT_EQ(listed->getLocalPosition(), (Vector3{4, 5, 6})) << "the stored local values";
    EXPECT_EQ(listed->getLocalScale(), (Vector3{2, 2, 2}));
    EXPECT_TRUE(hierarchyIsConsistent(parent));
    // Both ids are read before the destruction, since the objects cannot be asked for them
    // afterwards.
    const InstanceId entityId = entity->getInstanceId();
    const InstanceId childEntityId = child->getEntity()->getInstanceId();
    destroyObjectChecked(parent->getEntity(), true);
    EXPECT_FALSE(isObjectAvailable(entityId)) << "destroyed with its parent";
    EXPECT_FALSE(isObjectAvailable(childEntityId));
}

TEST_F(TransformComponentRepairTest, AParentLoopIsBrokenWithOneReport) {
    TransformComponent* a = node("a");
    TransformComponent* b = node("b");
    a->setParentForTransfer(b);
    b->setParentForTransfer(a);
    a->childrenForTransfer().push_back(b);
    b->childrenForTransfer().push_back(a);
    test::ReportCapture capture;
    // Each of the two names the other as parent and lists it as child. The one repaired first, a,
    // loses its parent and becomes the root, and b stays below it. The repair of b then finds no
    // loop, and dropping a from b's list adds no second error.
    a->checkConsistency();
    b->checkConsistency();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(b->childCount(), 0);
    // The rebuild is started from the child b but checked from the root a, so it has to leave the
    // whole tree consistent.
    b->rebuildHierarchy();
    EXPECT_TRUE(hierarchyIsConsistent(a));
}

class TransformPathTest : public TransformFixture {};

TEST_F(TransformPathTest, RelativePathsWalkChildrenAndParents) {
    TransformComponent* root = node("root");
    TransformComponent* child = node("child", root);
    TransformComponent* grandchild = node("grandchild", child);
    TransformComponent* sleeping = node("twin", root);
    TransformComponent* twin = node("twin", root);
    // Two children of root share a name and the first one is inactive. A lookup without the
    // activity check takes the first in list order, and one with the check goes on to the second.
    sleeping->getEntity()->setActiveFlag(false);
    EXPECT_EQ(root->findByPath("", false), root);
    // Climbing above the root gives null, and the rest of the path cannot bring the search back,
    // as the next line shows.
    EXPECT_EQ(root->findByPath("..", false), nullptr);
    EXPECT_EQ(root->findByPath("../child", false), nullptr);
    EXPECT_EQ(root->findByPath("child/grandchild", false), grandchild);
    EXPECT_EQ(grandchild->findByPath("../..", false), root);
    EXPECT_EQ(grandchild->findByPath("../../twin", false), sleeping);
    EXPECT_EQ(root->findByPath("twin", true), twin) << "the inactive twin is skipped";
    EXPECT_EQ(root->findByPath("child/nothing", false), nullptr);
    EXPECT_EQ(root->findDescendantByName("grandchild"), grandchild);
    EXPECT_EQ(root->findDescendantByName("none"), nullptr);
    EXPECT_EQ(grandchild->buildPath(nullptr), "root/child/grandchild");
    // A given ancestor is left out of the path, so the result can be passed back to findByPath on
    // that same ancestor. With null the path starts with the root's own name.
    EXPECT_EQ(grandchild->buildPath(root), "child/grandchild");
    EXPECT_EQ(root->buildPath(nullptr), "root");
    EXPECT_EQ(grandchild->getDepth(), 2);
    // Inactive siblings count too: child is 0, the inactive twin 1 and this one 2.
    EXPECT_EQ(twin->getSiblingIndex(), 2);
    EXPECT_EQ(grandchild->getRoot(), root);
}

TEST_F(TransformPathTest, AbsolutePathsStartAtActiveRootsByWholeName) {
    // The root names are prefixes of one another and each root has a child c. A lookup that
    // compared only part of a name could enter abc or a and still return a c, but the wrong one.
    TransformComponent* abc = node("abc");
    node("c", abc);
    TransformComponent* a = node("a");
    node("c", a);
    TransformComponent* ab = node("ab");
    TransformComponent* c = node("c", ab);
    for (TransformComponent* root : {abc, a, ab}) root->getEntity()->finishSetup(kSetupAfterCreation);
    // The leading slash makes the start node irrelevant: called on abc, the path still resolves
    // from the root ab.
    EXPECT_EQ(abc->findByPath("/ab/c", false), c);
    EXPECT_EQ(findTransformByAbsolutePath("/ab"), ab);
    EXPECT_EQ(findTransformByAbsolutePath("/"), nullptr);
    EXPECT_EQ(findTransformByAbsolutePath("/c"), nullptr) << "c is no root";
    // Every part of the path is an active entity, the last one too.
    TransformComponent* d = node("d", c);
    TransformComponent* e = node("e", c);
    d->getEntity()->setActiveFlag(false);
    EXPECT_EQ(findTransformByAbsolutePath("/ab/c/d"), nullptr);
    // findTransformByAbsolutePath takes the first part as a root name with or without the leading
    // slash.
    EXPECT_EQ(findTransformByAbsolutePath("ab/c/d"), nullptr);
    EXPECT_EQ(findTransformByAbsolutePath("/ab/c/e"), e);
    EXPECT_EQ(findTransformByAbsolutePath("ab/c/e"), e);
    EXPECT_EQ(ab->findByPath("c/d", false), d) << "without the activity check the inactive one is found";
}

TEST_F(TransformPathTest, DeepSearchesStopAtTheDepthLimit) {
    TransformComponent* root = node("root");
    TransformComponent* at = root;
    std::string path;
    for (int32_t i = 0; i < kTransformPathDepthLimit + 1; ++i) {
        at = node("n", at);
        path += i == 0 ? "n" : "/n";
    }
    // The chain is one node longer than the limit, so the full path fails. Cutting the last two
    // characters, "/n", leaves exactly as many parts as the limit allows, and that path still
    // resolves.
    EXPECT_EQ(root->findByPath(path.c_str(), false), nullptr);
    EXPECT_EQ(root->findByPath(path.substr(0, path.size() - 2).c_str(), false), at->getParent());
}

class TransformSceneTest : public TransformFixture {};

TEST_F(TransformSceneTest, RootsJoinTheLastLoadedOrTheCurrentScene) {
    FakeScene current("current");
    FakeScene loaded("loaded");
    TransformComponent* lonely = node("lonely");
    lonely->finishSetup(kSetupAfterCreation);
    EXPECT_FALSE(lonely->sceneLink().isLinked()) << "without scenes roots join no list";

    scenes.current = &current;
    TransformComponent* first = node("first");
    first->finishSetup(kSetupAfterCreation);
    EXPECT_TRUE(current.holds(first));
    EXPECT_EQ(first->getOwnerScene(), &current);
    // With both scenes set, the last loaded one wins over the current one.
    scenes.lastLoaded = &loaded;
    TransformComponent* second = node("second");
    TransformComponent* child = node("child", second);
    second->finishSetup(kSetupAfterCreation);
    child->finishSetup(kSetupAfterCreation);
    EXPECT_TRUE(loaded.holds(second));
    EXPECT_EQ(loaded.roots.size(), 1u) << "children join no list";
    // A child is in no scene's list, yet it reports the scene of the root it hangs under.
    EXPECT_EQ(child->getOwnerScene(), &loaded);

    TransformComponent* stored = node("stored");
    // A persistent root that finishes its setup after a load stays out of the list of the scene
    // loaded last.
    stored->setPersistent(true);
    stored->finishSetup(kSetupAfterLoad);
    EXPECT_FALSE(loaded.holds(stored));

    EXPECT_TRUE(second->setParent(first, 0));
    EXPECT_FALSE(loaded.holds(second)) << "a root that gains a parent leaves its list";
    // Since second now hangs under first, the root of child's old tree is first, which belongs to
    // current. The child therefore joins current, although lastLoaded still points at the other
    // scene.
    EXPECT_TRUE(child->setParent(nullptr, 0));
    EXPECT_TRUE(current.holds(child)) << "a transform that loses its parent joins its old tree's scene";
    // Destroying a root must also take it off its scene's list, or the list would keep a pointer
    // to a dead object.
    destroyObject(child);
    EXPECT_FALSE(current.holds(child));
}

}  // namespace
}  // namespace engine::test
