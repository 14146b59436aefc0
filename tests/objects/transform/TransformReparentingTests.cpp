/*
 * Moves subtrees between parents, trees and sibling positions, and checks three things after it:
 * the storage invariants, the placement and the messages sent. Trees are linked with node() and
 * turned into storage with build(), which also empties the event log, so later events come from
 * the step under test. The checks start at a root, and a move between trees needs one on each
 * side. The last test repeats such moves at random over a small forest.
 */
#include <gtest/gtest.h>

#include <random>

#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

class TransformReparentingTest : public TransformFixture {};

TEST_F(TransformReparentingTest, EveryStorageCaseKeepsTheInvariants) {
    // Two trees: r1 - a - (a1, a2), r1 - b; r2 - c.
    TransformComponent* r1 = node("r1");
    TransformComponent* a = node("a", r1);
    TransformComponent* a1 = node("a1", a);
    node("a2", a);
    TransformComponent* b = node("b", r1);
    TransformComponent* r2 = node("r2");
    TransformComponent* c = node("c", r2);
    build(r1);
    build(r2);

    // Same hierarchy: node indices stay.
    const int32_t aNode = a->getNodeRef().index;
    const int32_t a1Node = a1->getNodeRef().index;
    // The nodes were numbered r1 0, a 1, a1 2, a2 3, b 4. Inside one hierarchy only the links
    // change, so the order list becomes 0, 4, 1, 2, 3 while the components keep their indices.
    ASSERT_TRUE(a->setParent(b, 0));
    EXPECT_TRUE(hierarchyIsConsistent(r1));
    EXPECT_EQ(a->getNodeRef().index, aNode);
    EXPECT_EQ(a1->getNodeRef().index, a1Node);
    // Different hierarchies: into a full one, which grows to twice (count + moved).
    ASSERT_EQ(r2->hierarchyCapacity(), 2u);
    // r2 is full with two nodes and three arrive, so it grows to 2 * (2 + 3) = 10. r1 keeps itself
    // and b.
    ASSERT_TRUE(a->setParent(c, 0));
    EXPECT_EQ(r2->hierarchyCapacity(), 2u * (2 + 3));
    EXPECT_TRUE(hierarchyIsConsistent(r1));
    EXPECT_TRUE(hierarchyIsConsistent(r2));
    EXPECT_EQ(r1->hierarchyCount(), 2);
    // Old parent, no new one: the subtree becomes its own tree.
    ASSERT_TRUE(a->setParent(nullptr, 0));
    EXPECT_TRUE(hierarchyIsConsistent(a));
    EXPECT_TRUE(hierarchyIsConsistent(r2));
    EXPECT_EQ(a->hierarchyCapacity(), 3u);
    // A root joins another tree: its hierarchy goes.
    ASSERT_TRUE(a->setParent(b, 0));
    EXPECT_TRUE(hierarchyIsConsistent(r1));
    EXPECT_EQ(a->hierarchy(), r1->hierarchy());
    EXPECT_EQ(r1->hierarchyCount(), 5);
    // The freed nodes are reused.
    ASSERT_TRUE(r2->setParent(a1, 0));
    EXPECT_TRUE(hierarchyIsConsistent(r1));
    EXPECT_EQ(r1->hierarchyCount(), 7);
}

TEST_F(TransformReparentingTest, RefusalsChangeNothing) {
    TransformComponent* root = node("root");
    TransformComponent* child = node("child", root);
    TransformComponent* other = node("other");
    build(root);
    build(other);
    test::ReportCapture capture;
    // Making a root the child of its own child would close a cycle, so the call returns false and
    // the links stay.
    EXPECT_FALSE(root->setParent(child, 0)) << "under its own child";
    // Naming the current parent counts as success, so a true result doesn't prove that something
    // moved.
    EXPECT_TRUE(child->setParent(root, 0)) << "the current parent: nothing to do";
    // An entity whose destruction has begun can't take new children.
    other->getEntity()->beginDestruction();
    EXPECT_FALSE(child->setParent(other, 0));
    // Refusals are silent: callers learn of them only from the return value.
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_EQ(child->getParent(), root);
}

TEST_F(TransformReparentingTest, KeepingTheWorldPlacementOrTheLocalValues) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child");
    parent->storedPosition = {1, 2, 3};
    parent->storedRotation = normalizeTransformRotation({0.2f, 0.4f, 0.1f, 0.9f});
    parent->storedScale = {2, 2, 2};
    child->storedPosition = {5, 0, 0};
    child->storedRotation = normalizeTransformRotation({0.0f, 0.3f, 0.0f, 0.9f});
    build(parent);
    build(child);
    // The world placement is read before the move, because the move rewrites the local values it
    // comes from.
    const Vector3 position = child->getWorldPosition();
    const Quaternion rotation = child->getWorldRotation();
    ASSERT_TRUE(child->setParent(parent, kParentKeepWorldPlacement));
    // The new local values come from undoing the parent's rotation and scale, which rounds, so the
    // comparisons need a tolerance. The scale shows the step plainly: world 1 under a parent of 2
    // becomes 0.5.
    EXPECT_TRUE(approximatelyEqual(child->getWorldPosition(), position, 1e-4f));
    EXPECT_LT(Quaternion::angleBetween(child->getWorldRotation(), rotation), 1e-3f);
    EXPECT_TRUE(approximatelyEqual(child->getLocalScale(), {0.5f, 0.5f, 0.5f}, 1e-5f));

    const Vector3 local = child->getLocalPosition();
    ASSERT_TRUE(child->setParent(nullptr, kParentKeepLocalValues));
    // The local values aren't recomputed in this mode, so exact equality holds. Without the parent
    // they now describe a different place in the world.
    EXPECT_EQ(child->getLocalPosition(), local);
    EXPECT_FALSE(approximatelyEqual(child->getWorldPosition(), position, 1e-2f));
}

TEST_F(TransformReparentingTest, TheSubtreeAndBothParentsAreTold) {
    TransformComponent* oldParent = node("old", nullptr, true);
    TransformComponent* moved = node("moved", oldParent, true);
    node("below", moved, true);
    TransformComponent* newParent = node("new", nullptr, true);
    build(oldParent);
    build(newParent);
    ASSERT_TRUE(moved->setParent(newParent, 0));
    // The order matters to listeners: the whole moved subtree hears before-parent first, then
    // changed, then parent-changed, parent before child each time. The old and the new parent are
    // told last, in that order, and get only children-changed.
    EXPECT_EQ(takeEvents(), (Events{"before-parent moved", "before-parent below", "changed moved 75",
                                    "changed below 91", "parent-changed moved", "parent-changed below",
                                    "children-changed old", "children-changed new"}));
    ASSERT_TRUE(moved->setParent(oldParent, kParentRelinkOnly));
    EXPECT_TRUE(takeEvents().empty()) << "relinking only sends nothing";
}

TEST_F(TransformReparentingTest, SiblingOrderMovesTheRunAndTellsTheParent) {
    TransformComponent* parent = node("parent", nullptr, true);
    TransformComponent* a = node("a", parent, true);
    node("a1", a, true);
    TransformComponent* b = node("b", parent, true);
    TransformComponent* c = node("c", parent, true);
    build(parent);
    const int32_t aNode = a->getNodeRef().index;
    // Index -1 means last. The run of a and a1 moves behind c, so the order list goes from 0, 1,
    // 2, 3, 4 to 0, 3, 4, 1, 2 with the node indices unchanged.
    a->setSiblingIndex(-1, true);
    EXPECT_EQ(parent->childAt(2), a);
    EXPECT_TRUE(hierarchyIsConsistent(parent));
    EXPECT_EQ(a->getNodeRef().index, aNode);
    EXPECT_EQ(takeEvents(), (Events{"changed a 256", "changed a1 273", "children-changed parent"}));
    a->setSiblingIndex(2, true);
    EXPECT_TRUE(takeEvents().empty()) << "its current index changes nothing";
    a->setSiblingIndex(0, true);
    EXPECT_EQ(parent->childAt(0), a);
    EXPECT_EQ(parent->childAt(1), b);
    EXPECT_EQ(parent->childAt(2), c);
    EXPECT_TRUE(hierarchyIsConsistent(parent));
    // Moving a middle step forward: a, b, c becomes a, c, b.
    c->setSiblingIndex(1, false);
    EXPECT_EQ(parent->childAt(1), c);
    EXPECT_TRUE(hierarchyIsConsistent(parent));
}

TEST_F(TransformReparentingTest, DetachingReleasesTheNodesForReuse) {
    TransformComponent* parent = node("parent", nullptr, true);
    TransformComponent* a = node("a", parent);
    node("a1", a);
    build(parent);
    // The parent drops a from its children and takes back both nodes of the subtree, leaving one
    // member in a block of three. That gives fresh a free node below.
    a->detachFromParent(true);
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_EQ(parent->hierarchyCount(), 1);
    EXPECT_EQ(a->getParent(), parent) << "the parent pointer stays until the subtree is destroyed";
    EXPECT_EQ(takeEvents(), (Events{"children-changed parent"}));
    TransformComponent* fresh = node("fresh");
    build(fresh);
    ASSERT_TRUE(fresh->setParent(parent, 0));
    EXPECT_TRUE(hierarchyIsConsistent(parent));
    EXPECT_EQ(parent->hierarchyCapacity(), 3u) << "no growth: the released nodes are reused";
}


TEST_F(TransformReparentingTest, RandomRestructuringKeepsEveryTreeConsistent) {
    // The fixed seed gives the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(2024);
    std::vector<TransformComponent*> nodes;
    // Indices 0, 8, 16, 24 and 32 become roots, which makes five trees. Index 0 being a root also
    // keeps the modulo from dividing by an empty size, and picking parents among earlier nodes
    // rules out cycles.
    for (int32_t i = 0; i < 40; ++i) nodes.push_back(node("n", i % 8 == 0 ? nullptr : nodes[random() % nodes.size()]));
    for (TransformComponent* t : nodes) {
        if (t->getParent() == nullptr) t->rebuildHierarchy();
    }
    for (int32_t step = 0; step < 400; ++step) {
        TransformComponent* t = nodes[random() % nodes.size()];
        const uint32_t pick = random() % 4;
        if (pick == 0) {
            // The index runs from -1 to 3, so it can pass the last sibling, and t may also be a
            // root without siblings.
            t->setSiblingIndex(static_cast<int32_t>(random() % 5) - 1, true);
        } else {
            TransformComponent* target = pick == 1 ? nullptr : nodes[random() % nodes.size()];
            const Vector3 world = t->getWorldPosition();
            const bool moved = t->setParent(target, pick == 3 ? kParentKeepWorldPlacement : 0);
            // A move under a node of t's own subtree is the case expected to fail; detaching with
            // a null target is expected to succeed.
            EXPECT_EQ(moved, target == nullptr || !target->isInSubtreeOf(*t) || target == t->getParent());
            if (moved && pick == 3) {
                EXPECT_TRUE(approximatelyEqual(t->getWorldPosition(), world, 1e-3f));
            }
        }
        // A step can change two trees and also which nodes are roots, so the roots are looked up
        // again and each tree is checked. Stopping at the first failure keeps the step that broke
        // it.
        for (TransformComponent* n : nodes) {
            if (n->getParent() == nullptr) {
                ASSERT_TRUE(hierarchyIsConsistent(n)) << "step " << step;
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
