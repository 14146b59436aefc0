/*
 * Exercises the node storage behind transform trees at two levels. Some tests create a bare block,
 * read its arrays and links directly and destroy it themselves; others build a small tree of
 * TransformComponents and reach the block through root->hierarchy(). Free nodes and the tree's
 * pre-order are chained through the same next and prev arrays, so a node belongs to one of the two
 * lists at a time. Change marks are filtered by an interest mask per node and gathered in one
 * combined mask. Resizing can replace the block, so its pointer is fetched again afterwards.
 */
#include "objects/transform/TransformHierarchy.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "core/memory/BatchAllocation.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TransformHierarchyTest : public TransformFixture {};

TEST_F(TransformHierarchyTest, ANewHierarchyIsOneBlockWithEveryNodeFree) {
    // Three 16-byte lanes make up the 48 bytes, with the rotation in the second and the scale in
    // the third. A different layout stops the build rather than a test run.
    static_assert(sizeof(TransformTrs) == 48 && alignof(TransformTrs) == 16);
    static_assert(offsetof(TransformTrs, rotation) == 16 && offsetof(TransformTrs, scale) == 32);
    TransformHierarchy* h = TransformHierarchy::create(5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->capacity, 5u);
    EXPECT_EQ(h->freeHead, 0);
    EXPECT_EQ(h->dispatchSlot, -1);
    EXPECT_EQ(h->combinedChangeMask, 0u);
    for (int32_t i = 0; i < 5; ++i) {
        // With five nodes, next reads 1, 2, 3, 4, -1 and prev reads -1, 0, 1, 2, 3: one free list
        // from node 0 to node 4, with -1 ending it on both sides.
        EXPECT_EQ(h->next[i], i == 4 ? -1 : i + 1);
        EXPECT_EQ(h->prev[i], i - 1);
    }
    // The arrays follow the header inside the one block, in their order.
    const auto* base = reinterpret_cast<const unsigned char*>(h);
    // TransformTrs is declared with 16-byte alignment, so its array has to start on such an
    // address wherever the header ends.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->trs) % 16, 0u);
    EXPECT_GT(reinterpret_cast<const unsigned char*>(h->trs), base);
    EXPECT_LT(reinterpret_cast<const unsigned char*>(h->trs), reinterpret_cast<const unsigned char*>(h->parentIndex));
    EXPECT_LT(reinterpret_cast<const void*>(h->listenerBits), reinterpret_cast<const void*>(h->components));
    EXPECT_LT(reinterpret_cast<const void*>(h->pendingFlags), reinterpret_cast<const void*>(h->localType));
    EXPECT_LT(reinterpret_cast<const void*>(h->nodeInterestMask), reinterpret_cast<const void*>(h->next));
    EXPECT_LT(reinterpret_cast<const void*>(h->next), reinterpret_cast<const void*>(h->prev));
    EXPECT_EQ(h->positionGroupMask, 1u << hasChangedSystemBit()) << "the has-changed bit is in the position group";
    TransformHierarchy::destroy(h);
    // Null is an accepted argument, so callers need no check of their own.
    TransformHierarchy::destroy(nullptr);
}

// The block is laid out as a batch allocation of the header and its arrays
// lays it out, for lone roots, word edges of the listener bits and larger trees.
TEST_F(TransformHierarchyTest, TheBlockHoldsEachArrayWhereABatchAllocationPutsIt) {
    // The listener bits take (capacity + 31) / 32 words: none for 0, one for 1, 31 and 32, two for
    // 33 and four for 100.
    for (uint32_t capacity : {0u, 1u, 31u, 32u, 33u, 100u}) {
        SCOPED_TRACE(capacity);
        // The batch is asked only for its layout here: offsets and alignment. The header goes in
        // first, so the entry offsets can be compared with distances from h.
        BatchAllocation batch;
        TransformHierarchy* unused = nullptr;
        batch.add(&unused, -1, sizeof(TransformHierarchy), 1, alignof(TransformHierarchy));
        // The order of these calls is part of the check, because each offset depends on the sizes
        // and alignments before it. With capacity 1, the single pending byte needs three bytes of
        // padding before the 4-byte types can start.
        const int32_t trs = batch.add(nullptr, 0, sizeof(TransformTrs), capacity, 16);
        const int32_t parents = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t sizes = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t listeners = batch.add(nullptr, 0, 4, (capacity + 31) / 32, 4);
        const int32_t components = batch.add(nullptr, 0, sizeof(void*), capacity, alignof(void*));
        const int32_t pending = batch.add(nullptr, 0, 1, capacity, 1);
        const int32_t types = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t changes = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t interests = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t next = batch.add(nullptr, 0, 4, capacity, 4);
        const int32_t prev = batch.add(nullptr, 0, 4, capacity, 4);

        TransformHierarchy* h = TransformHierarchy::create(capacity);
        ASSERT_NE(h, nullptr);
        // The strictest alignment among the pieces has to hold for the block itself, or right
        // offsets would still give misaligned arrays.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % batch.alignment(), 0u);
        const auto offsetOf = [h](const void* piece) {
            return uint32_t(static_cast<const unsigned char*>(piece) - reinterpret_cast<const unsigned char*>(h));
        };
        EXPECT_EQ(offsetOf(h->trs), batch.entryOffset(trs));
        EXPECT_EQ(offsetOf(h->parentIndex), batch.entryOffset(parents));
        EXPECT_EQ(offsetOf(h->subtreeSize), batch.entryOffset(sizes));
        EXPECT_EQ(offsetOf(h->listenerBits), batch.entryOffset(listeners));
        EXPECT_EQ(offsetOf(h->components), batch.entryOffset(components));
        EXPECT_EQ(offsetOf(h->pendingFlags), batch.entryOffset(pending));
        EXPECT_EQ(offsetOf(h->localType), batch.entryOffset(types));
        EXPECT_EQ(offsetOf(h->changeMask), batch.entryOffset(changes));
        EXPECT_EQ(offsetOf(h->nodeInterestMask), batch.entryOffset(interests));
        EXPECT_EQ(offsetOf(h->next), batch.entryOffset(next));
        EXPECT_EQ(offsetOf(h->prev), batch.entryOffset(prev));
        // Every listener word starts clear, the last one included.
        for (uint32_t word = 0; word < (capacity + 31) / 32; ++word) {
            EXPECT_EQ(h->listenerBits[word], 0u);
        }
        TransformHierarchy::destroy(h);
    }
}

TEST_F(TransformHierarchyTest, AHierarchyPastFourGigabytesIsReportedAndNotMade) {
    ReportCapture capture;
    // At 48 bytes per node the trs array alone would take about 96 GB, far more than a 32-bit size
    // can hold. The request has to fail with null rather than wrap around to a small block.
    EXPECT_EQ(TransformHierarchy::create(0x7FFFFFFFu), nullptr);
    EXPECT_TRUE(capture.contains("passes 4 GB"));
}

TEST_F(TransformHierarchyTest, RunsMoveBetweenTheFreeAndTheOrderList) {
    TransformHierarchy* h = TransformHierarchy::create(6);
    // The argument is the last node to take, not a count: nodes 0, 1 and 2 leave the free list.
    // They stay chained to each other and are cut off from node 3, which becomes the new head.
    h->claimFreeThrough(2);
    EXPECT_EQ(h->freeHead, 3);
    EXPECT_EQ(h->prev[3], -1);
    EXPECT_EQ(h->next[2], -1);
    // A run is given by its first and last node, so (1, 1) is node 1 alone. Its neighbours 0 and 2
    // are joined around it.
    h->unlinkRun(1, 1);
    EXPECT_EQ(h->next[0], 2);
    EXPECT_EQ(h->prev[2], 0);
    // The released run goes to the front, so the free list now reads 1, 3, 4, 5 and is no longer
    // in index order.
    h->releaseRun(1, 1);
    EXPECT_EQ(h->freeHead, 1);
    EXPECT_EQ(h->next[1], 3);
    EXPECT_EQ(h->prev[3], 1);
    // Node 1 is the head again, so claiming through it takes just that node. Put after node 2, it
    // makes the order list 0, 2, 1.
    h->claimFreeThrough(1);
    h->insertRunAfter(2, 1, 1);
    EXPECT_EQ(h->next[2], 1);
    EXPECT_EQ(h->prev[1], 2);
    EXPECT_EQ(h->next[1], -1);
    TransformHierarchy::destroy(h);
}

TEST_F(TransformHierarchyTest, ScalesClassifyByTolerance) {
    struct Case {
        Vector3 scale;
        int32_t type;
    };
    // The type is a set of bits: 0 for unit scale, 1 for uniform, 2 for non-uniform, and 4 on top
    // for an odd number of negative axes. Two mirrored axes cancel, so {-1, -1, 1} is 2, while
    // three give 6 although the axes are equal. Negative zero counts as negative, and 1.000001 is
    // still within the tolerance of 1.
    const Case cases[] = {{{1, 1, -1}, 6}, {{2, 2, 2}, 1}, {{1, 1, 1}, 0}, {{1, 2, 1}, 2},
                          {{-1, -1, 1}, 2}, {{-1, -1, -1}, 6}, {{1, 1, -0.0f}, 6}, {{1.000001f, 1, 1}, 0}};
    TransformHierarchy* h = TransformHierarchy::create(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.scale.y << " " << c.scale.z);
        h->storeTrs(0, Vector3::zero(), Quaternion::identity(), c.scale);
        EXPECT_EQ(h->localType[0], c.type);
    }
    TransformHierarchy::destroy(h);
}

TEST_F(TransformHierarchyTest, TwoMirrorsCancelInTheWorldType) {
    TransformComponent* root = node("root");
    TransformComponent* child = node("child", root);
    // Both local types are 6, that is 2 and 4. The non-uniform bit stays set and the two mirror
    // bits cancel, which leaves 2 for the child. The scales are stored before the build because
    // the build reads them.
    root->storedScale = {1, 1, -1};
    child->storedScale = {-1, 2, 1};
    build(root);
    EXPECT_EQ(root->getWorldTransformType(), 6);
    EXPECT_EQ(child->getWorldTransformType(), 2) << "bit 4 toggles off, bit 1 never with bit 2";
}

TEST_F(TransformHierarchyTest, SettersCompareExactlyAndMarkOnlyOnChange) {
    TransformComponent* root = node("root", nullptr, true);
    build(root);
    TransformHierarchy* h = root->hierarchy();
    // Building leaves change marks behind, so the mask is cleared to let the next check see only
    // what the setter adds.
    h->combinedChangeMask = 0;
    EXPECT_FALSE(h->setLocalScale(0, TrsVector{1, 1, 1, 7.0f})) << "the fourth lane is no part of the scale";
    EXPECT_EQ(h->combinedChangeMask, 0u);
    EXPECT_TRUE(h->setLocalScale(0, TrsVector{1, 1, 2, 0}));
    EXPECT_EQ(h->localType[0], 2);

    EXPECT_TRUE(h->setLocalRotation(0, Quaternion{0, 0, 0, 0}) == false) << "zero length is the identity, unchanged";
    EXPECT_EQ(h->trs[0].rotation, Quaternion::identity());
    // Rotations are normalized on storing: {0, 0, 2, 0} has length 2 and becomes {0, 0, 1, 0}.
    // Passing that unit value again in the next call therefore counts as no change.
    EXPECT_TRUE(h->setLocalRotation(0, Quaternion{0, 0, 2, 0}));
    EXPECT_EQ(h->trs[0].rotation, (Quaternion{0, 0, 1, 0}));
    EXPECT_FALSE(h->setLocalPositionRotation(0, Vector3::zero(), Quaternion{0, 0, 1, 0}));
    // One differing half is enough: the rotation is the stored one, but the new position makes the
    // call report a change.
    EXPECT_TRUE(h->setLocalPositionRotation(0, {0, 0, 1}, Quaternion{0, 0, 1, 0}));
    EXPECT_TRUE(takeEvents().empty()) << "the storage setters send nothing";
}

TEST_F(TransformHierarchyTest, MarkingReachesTheSubtreeOrTheAncestorsWithinInterest) {
    TransformComponent* root = node("root");
    TransformComponent* a = node("a", root);
    TransformComponent* b = node("b", a);
    TransformComponent* c = node("c", root);
    build(root);
    TransformHierarchy* h = root->hierarchy();
    for (int32_t i = 0; i < 4; ++i) {
        h->changeMask[i] = 0;
        h->nodeInterestMask[i] = 0x6;
    }
    h->combinedChangeMask = 0;
    // b takes a narrower interest than its parent, so marking a with 0xf leaves 0xf & 0x6 = 0x6 on
    // a and 0xf & 0x2 = 0x2 on b. The sibling c lies outside the subtree and gets nothing.
    h->nodeInterestMask[b->getNodeRef().index] = 0x2;
    h->markSubtreeChanged(a->getNodeRef().index, 0xf);
    EXPECT_EQ(h->changeMask[a->getNodeRef().index], 0x6u);
    EXPECT_EQ(h->changeMask[b->getNodeRef().index], 0x2u);
    EXPECT_EQ(h->changeMask[c->getNodeRef().index], 0u);
    EXPECT_EQ(h->combinedChangeMask, 0x6u);
    // Walking up from b reaches the root but not c, which hangs beside that path.
    h->markAncestorsChanged(b->getNodeRef().index, 0x4);
    EXPECT_EQ(h->changeMask[0], 0x4u);
    EXPECT_EQ(h->changeMask[c->getNodeRef().index], 0u);
    h->setChangeBits(0, 0x4, false);
    EXPECT_EQ(h->changeMask[0], 0u);
    EXPECT_EQ(h->combinedChangeMask, 0x6u) << "clearing keeps the combined bits";
}

TEST_F(TransformHierarchyTest, RebuildingPutsTheTreeInPreOrderFromItsStoredValues) {
    TransformComponent* root = node("root");
    TransformComponent* a = node("a", root);
    node("a1", a);
    node("a2", a);
    TransformComponent* b = node("b", root);
    b->storedPosition = {1, 2, 3};
    b->storedScale = {2, 2, 2};
    // Pre-order gives root 0, a 1, a1 2, a2 3 and b 4. The subtree of a is thus the run 1 to 3,
    // which is why its last descendant is node 3.
    root->rebuildHierarchy();
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_EQ(root->hierarchyCapacity(), 5u);
    EXPECT_EQ(root->hierarchyCount(), 5);
    EXPECT_EQ(b->getNodeRef().index, 4);
    EXPECT_EQ(b->getLocalPosition(), (Vector3{1, 2, 3}));
    EXPECT_EQ(b->hierarchy()->localType[4], 1);
    EXPECT_EQ(b->hierarchy()->changeMask[4], TransformComponent::hasChangedMask());
    EXPECT_EQ(a->lastDescendantIndex(), 3);

    // A second rebuild keeps the node values.
    b->setLocalPosition({4, 5, 6});
    // Called on a child, yet the tree is then checked from its root. The stored position of b is
    // still {1, 2, 3}, so the result shows that values in existing nodes win over stored ones.
    b->rebuildHierarchy();
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_EQ(b->getLocalPosition(), (Vector3{4, 5, 6}));
}

TEST_F(TransformHierarchyTest, ResizingKeepsTheTreeAndQueuesOnlyForNonSilentBits) {
    TransformComponent* root = node("root");
    TransformComponent* a = node("a", root);
    node("b", a);
    build(root);
    TransformHierarchy* before = root->hierarchy();
    root->resizeHierarchy(3);
    EXPECT_EQ(root->hierarchy(), before) << "the same capacity: nothing happens";
    root->reserveNodes(0);
    EXPECT_EQ(root->hierarchy(), before);
    // Three members plus two reserved need five nodes, and doubling that gives 10.
    root->reserveNodes(2);
    EXPECT_EQ(root->hierarchyCapacity(), 10u) << "twice the needed size";
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_EQ(root->hierarchy()->dispatchSlot, -1) << "no system takes storage changes: nothing to queue";

    const int32_t storageBit = getTransformChangeDispatcher()->registerSystem(kTransformGroupStorage);
    // A negative bit would make the shifts below undefined, so the test stops here if registration
    // fails.
    ASSERT_GE(storageBit, 0);
    root->rebuildHierarchy();  // new nodes take their interest from the has-changed bit only
    TransformHierarchy* h = root->hierarchy();
    // The interest is set by hand on nodes 0 to 2, since the resize marks the storage bit only
    // where a node asks for it.
    for (int32_t i = 0; i < 3; ++i) h->nodeInterestMask[i] |= 1u << storageBit;
    root->resizeHierarchy(8);
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_NE(root->hierarchy()->changeMask[2] & (1u << storageBit), 0u);
    EXPECT_NE(root->hierarchy()->dispatchSlot, -1);
}

// A capacity the members do not fit in (or a negative one) is refused with one
// report; the tree keeps its record and placement. Larger and exact ones move it.
TEST_F(TransformHierarchyTest, ACapacityBelowTheMemberCountIsRefused) {
    TransformComponent* root = node("root");
    TransformComponent* a = node("a", root);
    TransformComponent* b = node("b", a);
    a->storedPosition = {1, 2, 3};
    b->storedPosition = {0, 0, 4};
    build(root);
    const uint32_t capacity = root->hierarchyCapacity();
    struct Case {
        int32_t capacity;
        uint32_t reports;
        uint32_t after;
    };
    // The cases run in order on one tree. Refusals come first, so the starting capacity is still
    // in place after each; then it grows to 12 and shrinks to exactly the three members.
    const Case cases[] = {{2, 1, capacity}, {0, 1, capacity}, {-1, 1, capacity}, {12, 0, 12}, {3, 0, 3}};
    for (const Case& c : cases) {
        // A new capture per case keeps the report counts separate.
        ReportCapture capture;
        b->setHierarchyCapacity(c.capacity);
        EXPECT_EQ(capture.count(), c.reports) << c.capacity;
        EXPECT_EQ(root->hierarchyCapacity(), c.after) << c.capacity;
        EXPECT_EQ(b->hierarchyCount(), 3);
        EXPECT_TRUE(hierarchyIsConsistent(root));
        // The parent offset {1, 2, 3} plus the local {0, 0, 4} gives {1, 2, 7}, which shows that
        // the values came along with each move of the storage.
        EXPECT_EQ(b->getWorldPosition(), (Vector3{1, 2, 7})) << c.capacity;
    }
}

}  // namespace
}  // namespace engine::test
