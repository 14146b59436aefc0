/*
 * Tests a callback that is tied to an object by its instance id, and the counted release of shared
 * data. The two recorders append to one log, which SetUp clears, so each test can compare the
 * exact sequence of target call and cleanup. Invoking or cancelling spends the callback, and what
 * comes after that must add nothing to the log.
 */
#include "objects/model/ObjectBoundCallback.h"

#include <new>

#include "objects/entities/LifecycleTestHelpers.h"

namespace engine::test {
namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

void recordCall(ReflectedObject* target, uintptr_t value) {
    calls().push_back("call " + std::to_string(target->getInstanceId()) + " " + std::to_string(value));
}
void recordCleanup(uintptr_t value) { calls().push_back("cleanup " + std::to_string(value)); }

class ObjectBoundCallbackTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        calls().clear();
    }
    ObjectBoundCallback callback;
};

TEST_F(ObjectBoundCallbackTest, InvokeCallsTheLiveTargetThenTheCleanupOnce) {
    TestHolder* target = makeHolder();
    callback.bind(&recordCall, target, 7, &recordCleanup);
    EXPECT_EQ(callback.targetId(), target->getInstanceId());
    // The first call runs target and cleanup and spends the callback; the second invoke and the
    // cancel must leave the log at two lines.
    callback.invoke();
    callback.invoke();
    callback.cancel();
    EXPECT_EQ(calls(), (std::vector<std::string>{"call " + std::to_string(target->getInstanceId()) + " 7",
                                                 "cleanup 7"}));
    EXPECT_FALSE(callback.isArmed());
}

TEST_F(ObjectBoundCallbackTest, ADestroyedTargetGetsOnlyTheCleanup) {
    TestHolder* target = makeHolder();
    callback.bind(&recordCall, target, 3, &recordCleanup);
    // The id no longer resolves after this, so the target call drops out, but the cleanup still
    // gets the bound value 3.
    destroyObject(target);
    callback.invoke();
    EXPECT_EQ(calls(), (std::vector<std::string>{"cleanup 3"}));
}

TEST_F(ObjectBoundCallbackTest, CancelWithoutCleanupSpendsTheCallbackWithoutCalling) {
    callback.bind(&recordCall, makeHolder(), 1, nullptr);
    callback.cancel();
    callback.invoke();
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(callback.isArmed());
}

TEST(RefCountedDataTest, TheLastReleaseDestroysAndFreesWithTheGivenLabel) {
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables.
    static int destroyed;
    destroyed = 0;  // the test may run again in the same process
    struct Counted : RefCountedData {
        ~Counted() override { ++destroyed; }
    };
    // Allocated with the label that release is given later, as the last release also frees the
    // block.
    void* block = memAllocate(sizeof(Counted), 16, kMemManagers, 0, ENGINE_MEM_SITE);
    auto* counted = new (block) Counted();
    counted->retain();
    // A new object starts with a count of 1, so one retain makes 2 and two releases are needed to
    // destroy it.
    EXPECT_EQ(counted->referenceCount(), 2);
    counted->release(kMemManagers);
    EXPECT_EQ(destroyed, 0);
    counted->release(kMemManagers);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace engine::test
