// The outside-service calls through fixture scripts against a recording
// service: objects named by handles, handles that are unknown or stale,
// error texts that become engine errors, and the calls without a service.

#include <gtest/gtest.h>

#include <string>

#include "GameplayTestSupport.h"
#include "core/log/Report.h"
#include "support/RecordingOutsideService.h"

namespace engine::test {
namespace {

class OutsideServiceBindingsTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        if (IsSkipped()) return;
        setOutsideServiceInterface(&service);
    }
    void TearDown() override {
        // The interface is taken back before the recording service, a member of this fixture, goes
        // away.
        setOutsideServiceInterface(nullptr);
        GameplayTest::TearDown();
    }

    // Gives the new handle as decimal text, or the exception's text when creation fails, so
    // std::stoll fits only where success is expected.
    std::string create(int32_t a, int32_t b, int32_t c) { return callFixture("Outside", "Create", {&a, &b, &c}); }
    std::string query(int64_t handle) { return callFixture("Outside", "Query", {&handle}); }

    RecordingOutsideService service;
};

// The recording service derives its answers from the first creation number: 3 gives 30 and 39, 6
// gives 60 and 69, so a query that reached the wrong object shows. The second number 0x1ff, which
// is 511, does not fit a byte and reads back as 255.
TEST_F(OutsideServiceBindingsTest, EachHandleNamesItsOwnObjectForEveryQueryAndSetter) {
    const int64_t first = std::stoll(create(3, 0x1ff, 40));
    const int64_t second = std::stoll(create(6, 2, 50));
    ASSERT_EQ(service.objects.size(), 2u);
    EXPECT_NE(first, second);
    EXPECT_NE(first, int64_t(intptr_t(service.objects[0].get()))) << "scripts never see the object's address";
    EXPECT_EQ(query(first), "30 39 255 40 6 6");
    EXPECT_EQ(query(second), "60 69 2 50 6 6");
    for (void* asked : service.asked)
        EXPECT_TRUE(asked == service.objects[0].get() || asked == service.objects[1].get());
}

// Scripts held raw object pointers and passed them back unchecked; a handle
// that no create call returned, or whose object is gone, is refused.
TEST_F(OutsideServiceBindingsTest, UnknownAndStaleHandlesRaiseInvalidArgumentWithoutReachingTheService) {
    const int64_t live = std::stoll(create(1, 2, 3));
    void* object = service.objects[0].get();
    // Cleared so that the emptiness check below covers the refused handles alone.
    service.asked.clear();
    // Covers zero, a negative number, the neighbour of a live handle, a live handle with one
    // higher bit flipped, the object's raw address, and a value beyond 32 bits.
    const int64_t cases[] = {0, -1, live + 1, live ^ 0x10000, int64_t(intptr_t(object)), int64_t(1) << 40};
    for (int64_t handle : cases) {
        const std::string seen = query(handle);
        EXPECT_EQ(seen.rfind("ArgumentException", 0), 0u) << handle << ": " << seen;
    }
    EXPECT_TRUE(service.asked.empty());
    service.destroyObject(object);
    EXPECT_EQ(query(live).rfind("ArgumentException", 0), 0u) << "a handle whose object is gone is stale";
    // Created after the destruction so that a reused slot would be noticed: the old handle must
    // stay refused and must not lead to the new object, which answers 40 and 49.
    const int64_t next = std::stoll(create(4, 5, 6));
    EXPECT_NE(next, live) << "the slot's next object gets a new handle";
    EXPECT_EQ(query(live).rfind("ArgumentException", 0), 0u);
    EXPECT_EQ(query(next), "40 49 5 6 6 6");
}

// A first argument of -1 makes the recording service fail. The creation then leaves no object
// behind, and both halves of the Calls answer turn from a result of 6 into an exception text.
TEST_F(OutsideServiceBindingsTest, ErrorTextsBecomeEngineErrorsAndTheOutputIsWrittenOnlyOnSuccess) {
    EXPECT_EQ(create(-1, 0, 0), "EngineException: the service refused the object");
    EXPECT_TRUE(service.objects.empty());
    int32_t a = 1;
    EXPECT_EQ(callFixture("Outside", "Calls", {&a}), "6 | 6");
    EXPECT_EQ(service.lastText, "four");
    a = -1;
    EXPECT_EQ(callFixture("Outside", "Calls", {&a}),
              "EngineException: the call failed | EngineException: the text call failed");
    EXPECT_EQ(callFixture("Outside", "Globals"), "True 77 100 101");
}

TEST_F(OutsideServiceBindingsTest, WithoutAServiceQueriesReportOnceAndCreatingRaises) {
    // Made while the service is installed, so the test holds a handle that was once valid.
    const int64_t handle = std::stoll(create(1, 2, 3));
    setOutsideServiceInterface(nullptr);
    clearReportOnce();
    LogRecorder log;
    EXPECT_EQ(callFixture("Outside", "Globals"), "False 0 0 0");
    EXPECT_EQ(query(handle), "0 0 0 0 0 0");
    // Globals and the query share a single report, although both ran without a service.
    EXPECT_EQ(log.matching("not available").size(), 1u);
    EXPECT_EQ(create(1, 2, 3).rfind("EngineException: The outside service is not available", 0), 0u);
    // An installed service that says it is unavailable is treated like none when creating.
    // Reinstalling does not revive the old handle, which is now refused instead of answering
    // zeros.
    service.available = false;
    setOutsideServiceInterface(&service);
    EXPECT_EQ(create(1, 2, 3).rfind("EngineException: The outside service is not available", 0), 0u);
    EXPECT_EQ(query(handle).rfind("ArgumentException", 0), 0u) << "handles of an uninstalled service are forgotten";
}

}  // namespace
}  // namespace engine::test
