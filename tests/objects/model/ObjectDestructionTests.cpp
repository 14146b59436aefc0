/*
 * Tests the destruction of many objects in batches, with and without the background thread.
 * Objects leave the map on the calling thread, while their destructors run on the destruction
 * thread if it has been started, or on the caller if not. The shared destructor record tells the
 * two apart, and is read after the thread was stopped, when pending batches are finished.
 */
#include "objects/model/ObjectDestruction.h"

#include <vector>

#include "objects/entities/LifecycleTestHelpers.h"

namespace engine::test {
namespace {

class ObjectDestructionTest : public LifecycleFixture {
protected:
    // Returns ids and not pointers, because the tests look the objects up after they have been
    // destroyed.
    std::vector<InstanceId> makeHolders(int count) {
        std::vector<InstanceId> ids;
        for (int i = 0; i < count; ++i) ids.push_back(makeHolder()->getInstanceId());
        return ids;
    }
};

TEST_F(ObjectDestructionTest, BatchesHoldAtMost256Slots) {
    ASSERT_TRUE(startObjectDestructionThread());
    for (uint32_t asked : {600u, 256u, 88u, 1u}) {
        DestructionBatch batch = reserveDestructionBatch(asked);
        // The capacity is the smaller of the request and 256, so 600 gives 256 and 88 gives 88.
        EXPECT_EQ(batch.capacity, asked < 256u ? asked : 256u);
        EXPECT_EQ(batch.used, 0u);
        submitDestructionBatch(batch);  // all slots null: travels, nothing is destroyed
    }
    EXPECT_EQ(reserveDestructionBatch(0).slots, nullptr);
    stopObjectDestructionThread();
    EXPECT_FALSE(isObjectDestructionThreadRunning());
}

TEST_F(ObjectDestructionTest, DestructorsRunOnTheDestructionThreadAfterTheObjectsLeftTheMap) {
    ASSERT_TRUE(startObjectDestructionThread());
    std::vector<InstanceId> ids = makeHolders(600);
    // Makes 601 ids, which need at least three batches of up to 256, with the dead id in the
    // middle of the list.
    ids.insert(ids.begin() + 300, -99999);  // no live object: a null slot and no report
    ReportCapture capture;
    destroyObjectsByInstanceId(ids.data(), static_cast<int32_t>(ids.size()));
    // Checked before the thread is stopped: the ids must be gone from the map as soon as the call
    // returns, even if destructors are still pending.
    for (InstanceId id : ids) EXPECT_FALSE(alive(id));
    // Stopping lets the thread finish every pending batch first.
    stopObjectDestructionThread();
    EXPECT_EQ(destructors().count.load(), 600);
    EXPECT_EQ(destructors().threads.size(), 1u);
    EXPECT_EQ(destructors().threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(ObjectDestructionTest, WithoutTheThreadObjectsAreDestroyedWhereTheyAreSubmitted) {
    // More than one batch holds, so the inline path has to go on past the first 256.
    std::vector<InstanceId> ids = makeHolders(300);
    destroyObjectsByInstanceId(ids.data(), static_cast<int32_t>(ids.size()));
    EXPECT_EQ(destructors().count.load(), 300);
    EXPECT_EQ(destructors().threads.count(std::this_thread::get_id()), 1u);
}

TEST_F(ObjectDestructionTest, SubmittedBatchesUnregisterOnlyTheUsedSlots) {
    ASSERT_TRUE(startObjectDestructionThread());
    TestHolder* first = makeHolder();
    TestHolder* kept = makeHolder();
    const InstanceId firstId = first->getInstanceId();
    DestructionBatch batch = reserveDestructionBatch(4);
    // One of four slots is filled. The object in kept is never appended, so it must stay alive and
    // the destructor count must end at 1.
    ASSERT_TRUE(batch.append(first));
    submitDestructionBatch(batch);
    EXPECT_FALSE(alive(firstId));
    EXPECT_TRUE(alive(kept->getInstanceId()));
    stopObjectDestructionThread();
    EXPECT_EQ(destructors().count.load(), 1);
}

}  // namespace
}  // namespace engine::test
