// The multiplayer, sync-stream, host-directory and ping calls through
// fixture scripts against recording networking services, and every call
// without services.

#include <gtest/gtest.h>

#include <string>

#include "GameplayTestSupport.h"
#include "NetcallTestSupport.h"
#include "core/log/Report.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ConsoleCapture.h"
#include "support/RecordingNetworking.h"

namespace engine::test {
namespace {

class NetworkingBindingsTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        if (IsSkipped()) return;
        // The services are registered by address, so net has to stay alive until TearDown takes
        // the pointer back.
        setNetworkingServices(&net);
    }
    void TearDown() override {
        setNetworkingServices(nullptr);
        GameplayTest::TearDown();
    }

    // A script sync stream whose engine object is the record (null: none).
    ScriptObject* streamWrapper(RecordingNetworking::RecordedStream* record) {
        // A null record gives a wrapper without an engine object, which is the state of a stream
        // used outside its callback.
        return engineWrapperOver("Engine.Networking", "SyncStream", record);
    }

    RecordingNetworking net;
};

// With three players connected, -1 becomes a limit of 3, while 12 passes through unchanged. Value
// arguments are handed to the fixture by address, so the variable can be reused for the second
// call.
TEST_F(NetworkingBindingsTest, AConnectionLimitOfMinusOneSetsTheCurrentCount) {
    net.players = {1, 2, 3};
    int32_t limit = -1;
    EXPECT_EQ(callFixture("Net", "Limit", {&limit}), "3");
    limit = 12;
    EXPECT_EQ(callFixture("Net", "Limit", {&limit}), "12");
}

// The answer is the array's length followed by the players, so "2 4 9" means two entries, 4 and 9.
TEST_F(NetworkingBindingsTest, ConnectionsGiveOnePlayerEachAndNoneAnEmptyArray) {
    EXPECT_EQ(callFixture("Net", "Connections"), "0");
    net.players = {4, 9};
    EXPECT_EQ(callFixture("Net", "Connections"), "2 4 9");
}

TEST_F(NetworkingBindingsTest, TheFacilitatorIsResolvedOnlyWhileUnsetAndTheSettersNeverConsultTheDefault) {
    EXPECT_EQ(callFixture("Net", "Facilitator"), "default.facilitator:50005");
    EXPECT_EQ(net.calls, std::vector<std::string>({"resolveDefault"})) << "the first read resolves the unset record";
    net.calls.clear();
    // Back to the unset state, where a default lookup could be triggered; the recorded calls are
    // cleared too, so the checks below see only what the setters and the second read do.
    net.facilitator.clear();
    int32_t port = 6000;
    callFixture("Net", "SetFacilitator", {text("my.facilitator"), &port});
    EXPECT_TRUE(net.calls.empty()) << "the setters never consult the default";
    EXPECT_EQ(callFixture("Net", "Facilitator"), "my.facilitator:6000");
    EXPECT_TRUE(net.calls.empty()) << "a set address is kept";
}

TEST_F(NetworkingBindingsTest, TestConnectionPassesTheKindAndForceAndACachedResultComesBack) {
    EXPECT_EQ(callFixture("Net", "Tests"), "1 1 2 3");
    // Entries hold the kind and then the force flag. The repeated "test 0 0" answers 1 both times,
    // the forced one gives 2 and the other kind 3. All four calls reach the services, so the
    // cached result is theirs and not kept on the script side.
    EXPECT_EQ(net.calls, std::vector<std::string>({"test 0 0", "test 0 0", "test 0 1", "test 1 0"}));
}

// The fixture's answer has two halves around " | ", and the 3 skips that separator. The first half
// is the finished ping, the second what is seen after the releases. A count of exactly 0 shows
// that the second release dropped nothing; otherwise it would be -1.
TEST_F(NetworkingBindingsTest, APingReleasedTwiceDropsOneReferenceAndThenReadsAsNotDone) {
    const std::string seen = callFixture("Net", "PingTwice", {text("example.host")});
    EXPECT_EQ(seen.substr(0, seen.find(" | ")), "True 12 example.host");
    const std::string after = seen.substr(seen.find(" | ") + 3);
    EXPECT_EQ(after.rfind("False NullReferenceException: The ping has been released", 0), 0u) << after;
    ASSERT_EQ(net.pings.size(), 1u);
    EXPECT_EQ(net.pings[0]->references, 0);
}

// Both identities carry the number 7, so only the kind can make them differ.
TEST_F(NetworkingBindingsTest, ViewIdentitiesDifferingOnlyInKindAreUnequal) {
    EXPECT_EQ(callFixture("Net", "ViewIds"), "False True True 000 SceneID: 7 AllocatedID: 7");
}

TEST_F(NetworkingBindingsTest, ABoolOfTwoOnAWritingStreamWritesTrueAndLeavesOne) {
    RecordingNetworking::RecordedStream writing;
    // A script bool is one byte, and this one holds 2, which counts as true without being equal to
    // 1. The stream must receive 1, and the variable must read 1 afterwards.
    int32_t raw = 2;
    EXPECT_EQ(callFixture("Net", "StreamBool", {streamWrapper(&writing), &raw}), "False True 1");
    EXPECT_EQ(writing.written, std::vector<std::string>({"bool 1"}));
    RecordingNetworking::RecordedStream reading;
    reading.reading = true;
    // Reading goes the other way: the stream's 0 replaces the 1 the script passed in.
    reading.toRead = {"0"};
    raw = 1;
    EXPECT_EQ(callFixture("Net", "StreamBool", {streamWrapper(&reading), &raw}), "True False 0");
}

TEST_F(NetworkingBindingsTest, TextOnAReadingStreamReplacesTheStringAndOnAWritingOneSendsIt) {
    RecordingNetworking::RecordedStream reading;
    reading.reading = true;
    reading.toRead = {"from the wire"};
    EXPECT_EQ(callFixture("Net", "StreamText", {streamWrapper(&reading), text("old")}), "from the wire False");
    RecordingNetworking::RecordedStream writing;
    EXPECT_EQ(callFixture("Net", "StreamText", {streamWrapper(&writing), text("outgoing")}), "outgoing True");
    EXPECT_EQ(writing.written, std::vector<std::string>({"text outgoing"}));
    EXPECT_EQ(callFixture("Net", "StreamWithoutNative", {streamWrapper(nullptr)}),
              "NullReferenceException: The sync stream is only valid inside its serialise callback");
}

TEST_F(NetworkingBindingsTest, TheHostListIsEmptyWithoutHostsAndCopiesEveryField) {
    EXPECT_EQ(callFixture("Net", "Hosts"), "0");
    // The fields get values that differ from each other, so two swapped fields would change the
    // text. The players appear as 3/8, connected before limit.
    NetHostRecord host;
    host.firstValue = 1;
    host.gameType = "race";
    host.gameName = "Fast";
    host.connectedPlayers = 3;
    host.playerLimit = 8;
    host.addresses = {"10.0.0.1", "81.2.3.4"};
    host.port = 25000;
    host.secondValue = 9;
    host.comment = "come";
    host.guid = "g1";
    net.hosts = {host};
    EXPECT_EQ(callFixture("Net", "Hosts"), "1 [1 race Fast 3/8 10.0.0.1,81.2.3.4 25000 9 come g1]");
}

// The passwords reach the session and read back, but never the log or a report.
TEST_F(NetworkingBindingsTest, PasswordsAreNeverLoggedNorReported) {
    std::string console;
    LogRecorder log;
    {
        // The inner scope ends the console capture before the checks run, so their own failure
        // texts cannot be mistaken for output of the calls.
        ConsoleCapture printed;
        callFixture("Net", "Passwords", {text("proxy-secret-1"), text("incoming-secret-2")});
        // The second round runs without services to cover the path that reports. The once-only
        // memory is cleared so that an earlier report cannot suppress it.
        setNetworkingServices(nullptr);
        clearReportOnce();
        callFixture("Net", "Passwords", {text("proxy-secret-1"), text("incoming-secret-2")});
        // Put back for ReadPasswords below, which needs the session that stored the passwords in
        // the first round.
        setNetworkingServices(&net);
        console = printed.joined();
    }
    EXPECT_EQ(net.proxySecret, "proxy-secret-1");
    EXPECT_EQ(net.lastPassword, "incoming-secret-2");
    EXPECT_EQ(callFixture("Net", "ReadPasswords"), "proxy-secret-1 incoming-secret-2");
    // Both passwords contain the word "secret", so one search covers either of them, whole or in
    // part.
    for (const LoggedEntry& entry : log.entries())
        EXPECT_EQ(entry.text.find("secret"), std::string::npos) << entry.text;
    EXPECT_EQ(console.find("secret"), std::string::npos) << console;
}

TEST_F(NetworkingBindingsTest, WithoutServicesEachCallReportsOnceAndAnswersItsNoneValue) {
    setNetworkingServices(nullptr);
    // Forgets which reports were already made, so the first round starts from none.
    clearReportOnce();
    LogRecorder log;
    const std::string first = callFixture("Net", "Everything");
    EXPECT_EQ(first, "0 0 0 [] 0 0 0 [] 0 |0");
    const size_t reports = log.matching("Networking is not available").size();
    // A lower bound only, so adding calls to the fixture method does not break the test. The exact
    // rule is checked below: a second round gives the same answers and adds no report.
    EXPECT_GE(reports, 10u);
    EXPECT_EQ(callFixture("Net", "Everything"), first);
    EXPECT_EQ(log.matching("Networking is not available").size(), reports) << "once per call";
}

}  // namespace
}  // namespace engine::test
