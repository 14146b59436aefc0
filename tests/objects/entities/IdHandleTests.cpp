#include "objects/entities/IdHandle.h"

#include "objects/entities/LifecycleTestHelpers.h"

namespace engine::test {
namespace {

class IdHandleTest : public LifecycleFixture {
protected:
    void TearDown() override {
        releaseIdHandleCounts();
        LifecycleFixture::TearDown();
    }
};

TEST_F(IdHandleTest, CountsEachHandleOnAnIdUntilAllAreReleased) {
    {
        IdHandle first(-40);
        IdHandle second(-40);
        IdHandle none(0);
        EXPECT_EQ(idHandleCount(-40), 2);
        EXPECT_EQ(idHandleTargetCount(), 1);
        first.release();
        EXPECT_EQ(idHandleCount(-40), 1);
    }
    EXPECT_EQ(idHandleCount(-40), 0);
    EXPECT_EQ(idHandleTargetCount(), 0);
}

TEST_F(IdHandleTest, AssigningChangesCountsOnlyForAnotherId) {
    IdHandle a(-40);
    IdHandle same(-40);
    a.assign(a);
    a.assign(same);
    EXPECT_EQ(idHandleCount(-40), 2);
    IdHandle b(-42);
    a = b;
    EXPECT_EQ(idHandleCount(-40), 1);
    EXPECT_EQ(idHandleCount(-42), 2);
    IdHandle copy(b);
    EXPECT_EQ(idHandleCount(-42), 3);
}

TEST_F(IdHandleTest, SubscribesItsMarkingToTheCollectionListOnceAndLeavesWithTheMap) {
    CallbackList& list = getCallbackHub().unreferencedObjectsCollected();
    const uint32_t before = list.size();
    IdHandle a(-40);
    IdHandle b(-42);
    EXPECT_EQ(list.size(), before + 1);
    EXPECT_TRUE(list.isRegisteredWithoutUserData(&markIdHandleTargets));
    a.release();
    b.release();
    releaseIdHandleCounts();
    EXPECT_EQ(list.size(), before);
}

}  // namespace
}  // namespace engine::test
