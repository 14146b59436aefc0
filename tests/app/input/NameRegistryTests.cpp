/*
 * Checks how a registry numbers names: platform names come first and registered names follow, so a
 * registered name's index depends on how many platform names there are. The fixture swaps in a
 * fake platform list that counts its calls and a clock the test moves by hand, which makes
 * refreshes countable and their timing exact. The registry is global state, so it is destroyed
 * before and after the test body.
 */
#include "app/input/NameRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/InputFeed.h"
#include "app/time/TimeSource.h"

namespace engine::test {
namespace {

class ManualClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double) override {}
    double now = 50.0;
};

// These are globals because the fake is installed as a plain function and cannot reach the
// fixture's members.
std::vector<std::string> gPlatformNames;
int gPlatformListCalls = 0;

void fakePlatformNames(StringList& out) {
    ++gPlatformListCalls;
    for (const std::string& name : gPlatformNames) out.emplace_back(name.c_str());
}

class NameRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTimeSource(&clock);
        setPlatformNameListFunction(&fakePlatformNames);
        gPlatformNames = {"pad one", "pad two"};
        gPlatformListCalls = 0;
        destroyNameRegistry();
    }
    void TearDown() override {
        destroyNameRegistry();
        setPlatformNameListFunction(nullptr);
        setTimeSource(nullptr);
    }
    ManualClock clock;
};

std::vector<std::string> listed() {
    StringList names;
    copyRegisteredNames(names);
    return std::vector<std::string>(names.begin(), names.end());
}

TEST_F(NameRegistryTest, IndicesFollowThePlatformNamesAndStayStable) {
    EXPECT_EQ(getNameRegistry(), nullptr);
    EXPECT_EQ(findRegisteredName("Wheel"), -1) << "missing without add";
    EXPECT_EQ(gPlatformListCalls, 0) << "a miss without add refreshes nothing";
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(registerName(nullptr), -1);

    EXPECT_EQ(registerName("Wheel"), 2);
    EXPECT_EQ(registerName("Wheel"), 2);
    EXPECT_EQ(registerName("Pedals"), 3);
    EXPECT_EQ(findRegisteredName("Pedals"), 3);
    EXPECT_EQ(findRegisteredName("Pedal"), -1);
    EXPECT_EQ(gPlatformListCalls, 1) << "one refresh within the second";

    setRegisteredNameActive("Wheel", 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"", "Pedals"}));
    EXPECT_EQ(findRegisteredName("Wheel"), 2) << "an inactive entry keeps its index";
    setRegisteredNameActive("Wheel", 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Wheel", "Pedals"}));
}

TEST_F(NameRegistryTest, ThePlatformListIsRefreshedAtMostOnceASecond) {
    EXPECT_EQ(registerName("Wheel"), 2);
    gPlatformNames = {"pad one"};
    clock.now += 1.0;
    EXPECT_EQ(registerName("Wheel"), 2) << "exactly one second is not more than one";
    // The last refresh was at 50.0, so 51.001 is past the limit. One platform name is left, which
    // moves "Wheel" from 2 to 1.
    clock.now += 0.001;
    EXPECT_EQ(registerName("Wheel"), 1);
    EXPECT_EQ(gPlatformListCalls, 2);
    gPlatformNames = {};
    clock.now += 5;
    EXPECT_EQ(findRegisteredName("Missing"), -1);
    EXPECT_EQ(gPlatformListCalls, 2);
    // Finding an existing name does refresh: with no platform names left, "Wheel" moves to 0.
    EXPECT_EQ(findRegisteredName("Wheel"), 0);
}

}  // namespace
}  // namespace engine::test
