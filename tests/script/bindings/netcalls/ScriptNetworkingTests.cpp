// The multiplayer calls over the networking library's own services: the
// sync stream through a real delta writer (written, then read back), and
// every call while no session manager or host directory is in its slot.

#include <gtest/gtest.h>

#include <string>

#include "GameplayTestSupport.h"
#include "NetcallTestSupport.h"
#include "net/ScriptNetworking.h"
#include "net/peer/BitStream.h"
#include "net/state/DeltaWriter.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::test {
namespace {

// Runs fixture scripts against the networking library's own services, which SetUp installs after
// the base fixture is ready and TearDown removes before the base goes. A delta writer reaches the
// script wrapped as a sync stream, so writing and reading use the same script calls and differ
// only in the writer's mode.
class ScriptNetworkingTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        if (IsSkipped()) return;
        setNetworkingServices(&net::scriptNetworkingServices());
    }
    void TearDown() override {
        setNetworkingServices(nullptr);
        GameplayTest::TearDown();
    }

    ScriptObject* streamOver(net::DeltaWriter* writer) {
        return engineWrapperOver("Engine.Networking", "SyncStream", writer);
    }
};

TEST_F(ScriptNetworkingTest, ABoolOfTwoAndATextGoThroughADeltaWriterAndComeBack) {
    net::BitStream bits;
    net::DeltaWriter writing(&bits, false);
    int32_t raw = 2;
    EXPECT_EQ(callFixture("Net", "StreamBool", {streamOver(&writing), &raw}), "False True 1");
    EXPECT_EQ(callFixture("Net", "StreamText", {streamOver(&writing), text("over the wire")}), "over the wire True");

    // The reader starts from the bytes the writer used. Both read calls share one stream, so they
    // must take the values in the order they were written.
    net::BitStream received(bits.GetData(), bits.GetNumberOfBytesUsed(), true);
    net::DeltaWriter reading(&received, true);
    // Starting from 0 shows that the 1 in the answer came out of the stream.
    raw = 0;
    EXPECT_EQ(callFixture("Net", "StreamBool", {streamOver(&reading), &raw}), "True False 1");
    EXPECT_EQ(callFixture("Net", "StreamText", {streamOver(&reading), text("old")}), "over the wire False");
}

TEST_F(ScriptNetworkingTest, WithoutASessionManagerOrHostDirectoryEveryCallAnswersItsNoneValue) {
    ASSERT_EQ(getGlobalManager(13), nullptr);
    ASSERT_EQ(getGlobalManager(14), nullptr);
    const std::string seen = callFixture("Net", "Everything");
    // Searching from position 0 makes this a prefix check; what follows in the answer is left
    // open.
    EXPECT_EQ(seen.rfind("-2 0 0 [] 0 -2 0 [] 0 ", 0), 0u) << seen;
    EXPECT_EQ(callFixture("Net", "Connections"), "0");
    EXPECT_EQ(callFixture("Net", "Hosts"), "0");
}

}  // namespace
}  // namespace engine::test
