/*
 * Drives NetSessionManager from the outside, through real loopback connections, fake relay and
 * facilitator servers, and packets handed straight to its dispatcher. SessionTest installs a sink
 * that appends each broadcast engine message to one process-wide list, and tests read that list
 * and the captured log to see what a manager did. Nothing runs in the background for the managers:
 * they move forward only while pumpUntil calls their update, and the fakes only while the waiting
 * condition services them. DispatchTest skips the network, so a delivered packet has taken effect
 * when the call returns. The list must be cleared before each scenario, since counts are compared
 * exactly.
 */
#include "net/session/NetSessionManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/sockets/AddressHelpers.h"
#include "net/sockets/PingRequest.h"
#include "net/support/FakeFacilitator.h"
#include "net/support/FakeRelay.h"
#include "platform/NetworkHelpers.h"
#include "objects/entities/MessageDescriptor.h"
#include "platform/Process.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

// Five seconds, an upper bound and not a delay: pumpUntil returns as soon as its condition holds,
// so only a failing test waits this long.
constexpr uint64_t kWaitMicroseconds = 5000000;

// Every engine message the managers of the test broadcast, in order.
struct Event {
    std::string name;
    int32_t argument;  // INT32_MIN: none
    bool operator==(const Event& other) const { return name == other.name && argument == other.argument; }
};
// Marks a message that came without an argument. It lies far from the codes the tests expect, so
// "no argument" cannot be mistaken for an argument of 0, which is a real value for
// ServerInitializedMessage.
constexpr int32_t kNone = INT32_MIN;

// One list for the whole process, because the sink is a plain function without a context pointer.
// It does not say which manager sent a message, so with several managers in a test the name and
// argument must tell them apart.
std::vector<Event>& events() {
    static std::vector<Event> list;
    return list;
}
// Turns the sink's flag and value into one comparable field. The argument is ignored when
// hasArgument is false.
void recordEvent(const MessageDescriptor& message, bool hasArgument, int32_t argument) {
    events().push_back({message.name, hasArgument ? argument : kNone});
}
// Counts exact matches of name and argument. Tests compare the result with 1 and not with "at
// least 1", so a message that is broadcast twice fails them too.
int countEvents(const Event& wanted) {
    int count = 0;
    for (const Event& e : events()) count += e == wanted ? 1 : 0;
    return count;
}

class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test left behind before the sink can add anything new.
        events().clear();
        setSessionMessageSink(&recordEvent);
    }
    // The sink outlives the fixture object unless it is removed here, and would go on recording
    // for tests that do not use this fixture.
    void TearDown() override { setSessionMessageSink(nullptr); }

    // Small values that keep failures quick: four attempts 100 ms apart are over in about 0.4 s,
    // and a silent peer is given up after 0.6 s. Both must stay well below kWaitMicroseconds, or
    // the waits for a failed connect or a time-out would run out first.
    static NetSessionManager::Settings shortSettings() {
        NetSessionManager::Settings settings;
        settings.connectAttempts = 4;
        settings.attemptIntervalMs = 100;
        settings.timeoutMs = 600;
        settings.firstResponderWaitSeconds = 1;
        return settings;
    }
    // Runs every manager's update until `done` holds or the wait runs out.
    static bool pumpUntil(const std::vector<NetSessionManager*>& managers, const std::function<bool()>& done,
                          uint64_t waitMicroseconds = kWaitMicroseconds) {
        const uint64_t end = Peer::getTime() + waitMicroseconds;
        while (Peer::getTime() < end) {
            // The peer's clock counts microseconds and update takes seconds, so 2500000 becomes
            // 2.5. All managers run on this one thread, in the order given.
            for (NetSessionManager* m : managers) m->update(static_cast<float>(Peer::getTime() / 1000000.0));
            // Tested once after every round of updates, so a condition may also do work, such as
            // servicing a fake server or reading a bare peer's packets.
            if (done()) return true;
            Peer::sleep(1);
        }
        // A last look after the deadline, which also gives the right answer if the loop body did
        // not run at all.
        return done();
    }
};

TEST_F(SessionTest, TwoClientsJoinGetIdsAndLeave) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), first(shortSettings()), second(shortSettings());
    // Port 0 leaves the choice of a free port to the system, so tests can run side by side. The
    // port really in use has to be read back with getListenPort.
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    EXPECT_TRUE(server.isServer());
    EXPECT_EQ(countEvents({"ServerInitializedMessage", 0}), 1);
    const uint16_t port = server.getListenPort();
    ASSERT_NE(port, 0);

    ASSERT_EQ(first.connect("127.0.0.1", port, 0, ""), 0);
    // The first client is fully joined before the second one starts, which is what makes the ids 1
    // and 2 below predictable.
    ASSERT_TRUE(pumpUntil({&server, &first}, [&] { return first.isClient(); }));
    ASSERT_EQ(second.connect("127.0.0.1", port, 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &second}, [&] { return second.isClient(); }));
    ASSERT_TRUE(pumpUntil({&server}, [&] { return countEvents({"PlayerConnectedMessage", 2}) == 1; }));

    EXPECT_EQ(first.getOwnPlayerId(), 1);
    EXPECT_EQ(second.getOwnPlayerId(), 2);
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 1}), 1);
    EXPECT_EQ(countEvents({"ConnectedToServerMessage", kNone}), 2);
    EXPECT_EQ(server.getPlayerCount(), 2);
    EXPECT_EQ(first.getPlayerCount(), 1) << "a client holds the server's record";
    EXPECT_EQ(first.copyPlayers()[0].playerId, 0);
    EXPECT_EQ(first.viewIds().batchSize(), 50);
    EXPECT_EQ(first.viewIds().freeRanges().size(), 2u) << "n = (100 - 1) / 50 + 1 batches";
    // View ids are handed out in batches of 50 and the batch number is id / 50. Player 1 got
    // batches 1 and 2, ids 50 to 149; player 2 got batches 3 and 4, ids 150 to 249. So 50 is the
    // first id of player 1, and 200 / 50 = 4 belongs to player 2.
    EXPECT_EQ(server.viewIdOwner(NetworkViewId::makeAllocated(50)), 1);
    EXPECT_EQ(server.viewIdOwner(NetworkViewId::makeAllocated(200)), 2);

    // The client broadcasts its own disconnect message and drops its role inside this call, so the
    // next two checks need no pumping. The server learns of it over the network and has to be
    // waited for.
    first.disconnect(200, true);
    EXPECT_EQ(countEvents({"DisconnectedFromServerMessage", kIdDisconnectionNotification}), 1);
    EXPECT_EQ(first.getRole(), SessionRole::none);
    ASSERT_TRUE(pumpUntil({&server}, [&] { return countEvents({"PlayerDisconnectedMessage", 1}) == 1; }));
    EXPECT_EQ(server.getPlayerCount(), 1);

    // Killed: the peer goes without a notice; the server finds out by the time-out.
    second.peer().shutdown(0);
    // Only the server is pumped. The 600 ms time-out of shortSettings must pass first, which fits
    // easily into the five seconds of the wait.
    ASSERT_TRUE(pumpUntil({&server}, [&] { return countEvents({"PlayerDisconnectedMessage", 2}) == 1; }));
    EXPECT_EQ(server.getPlayerCount(), 0);
}

// The server and one client in processes of the tests' network driver
// (support/SessionDriver.cpp), one client here; the killed client is the
// driver's, ended by a signal without a word to the server.
TEST_F(SessionTest, ProcessesJoinLeaveAndDie) {
    ReportCapture quiet;
    // The argument list ends with a null pointer, as the program starter gets no count.
    const char* const serverArguments[] = {ENGINE_SESSION_DRIVER_PATH, "server", nullptr};
    platform::StartedProgram serverProgram;
    ASSERT_TRUE(platform::startProgram(serverArguments, &serverProgram));
    // The same buffer and running length go to every read of the server's output, and the checks
    // at the end search that one text.
    static char serverOutput[8192];
    size_t serverLength = 0;
    unsigned port = 0;
    int exitCode = -1;
    // The word "listening" may arrive before all the digits behind it, so a second read waits for
    // a line end before the port is parsed. The order matters for strstr too: it is reached only
    // when the word is known to be in the buffer.
    if (!platform::readOutputUntil(&serverProgram, "listening", serverOutput, sizeof serverOutput, &serverLength) ||
        !platform::readOutputUntil(&serverProgram, "\n", serverOutput, sizeof serverOutput, &serverLength) ||
        std::sscanf(std::strstr(serverOutput, "listening"), "listening %u", &port) != 1) {
        // The started server must be finished before the test fails, or it would be left running.
        // Its output becomes the failure text.
        platform::finishProgram(&serverProgram, serverOutput, sizeof serverOutput, &serverLength, &exitCode);
        FAIL() << serverOutput;
    }

    NetSessionManager here(shortSettings());
    ASSERT_EQ(here.connect("127.0.0.1", static_cast<int32_t>(port), 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&here}, [&] { return here.isClient(); }));
    // Id 1 is certain because the driver's client is started only after this join. That client
    // therefore becomes player 2.
    EXPECT_EQ(here.getOwnPlayerId(), 1);

    // Keeps the text of the port alive: the argument array holds only a pointer into this string.
    const std::string portText = std::to_string(port);
    const char* const clientArguments[] = {ENGINE_SESSION_DRIVER_PATH, "client", portText.c_str(), nullptr};
    platform::StartedProgram clientProgram;
    ASSERT_TRUE(platform::startProgram(clientArguments, &clientProgram));
    static char clientOutput[4096];
    size_t clientLength = 0;
    // The "-" stands where an argument would be. Waiting for this line makes sure the client has
    // joined before it is killed; otherwise the server would have no second player to lose.
    EXPECT_TRUE(platform::readOutputUntil(&clientProgram, "event ConnectedToServerMessage -", clientOutput,
                                          sizeof clientOutput, &clientLength))
        << clientOutput;

    // Leaving politely before the other client is killed fixes the order of the two departures
    // that the last check compares.
    here.disconnect(200, true);
    EXPECT_EQ(countEvents({"DisconnectedFromServerMessage", kIdDisconnectionNotification}), 1);
    platform::sendQuitSignal(clientProgram, platform::QuitSignal::terminate);
    int clientExit = -1;
    platform::finishProgram(&clientProgram, clientOutput, sizeof clientOutput, &clientLength, &clientExit);
    // A process ended by signal n is reported by the usual Unix convention as 128 + n, for example
    // 143 for signal 15. An ordinary exit of the client would give a smaller number and fail here.
    EXPECT_GT(clientExit, 128) << "ended by the signal";

    // The server program ends by itself once both players are gone, so this also waits for its
    // time-out of the killed client.
    ASSERT_TRUE(platform::finishProgram(&serverProgram, serverOutput, sizeof serverOutput, &serverLength, &exitCode));
    EXPECT_EQ(exitCode, 0) << "the server saw both players go; its output: " << serverOutput;
    const std::string output = serverOutput;
    for (const char* line : {"event ServerInitializedMessage 0", "event PlayerConnectedMessage 1",
                             "event PlayerConnectedMessage 2", "event PlayerDisconnectedMessage 1",
                             "event PlayerDisconnectedMessage 2"})
        EXPECT_NE(output.find(line), std::string::npos) << line << " in " << output;
    EXPECT_LT(output.find("event PlayerDisconnectedMessage 1"), output.find("event PlayerDisconnectedMessage 2"));
}

// The join reply's bytes as a bare peer receives them.
TEST_F(SessionTest, TheJoinReplyCarriesIdsAndBatches) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    // A peer without a manager on top, so the reply can be seen as raw bytes instead of being
    // consumed by a client's dispatcher.
    Peer bare(4, 100);
    SocketDescriptor socket;
    std::strcpy(socket.hostAddress, "127.0.0.1");
    ASSERT_TRUE(bare.startup(2, 1, &socket, 1));
    ASSERT_TRUE(bare.connect("127.0.0.1", server.getListenPort(), nullptr, 0));
    std::vector<uint8_t> reply;
    SystemAddress serverAddress;
    // The condition plays the client's side, since pumpUntil updates managers only. Each round
    // takes at most one packet: an accepted connection is answered with a join request, and the
    // join reply is kept and ends the wait.
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        Packet* packet = bare.receive();
        if (packet == nullptr) return false;
        const uint8_t id = packet->data[0];
        serverAddress = packet->systemAddress;
        if (id == kIdConnectionAccepted) {
            // The message id followed by the 32-bit number 1, most significant byte first.
            // DispatchTest::joinRequest builds the same five bytes.
            const uint8_t request[] = {kIdJoinRequest, 0, 0, 0, 1};
            bare.send(request, sizeof request, kHighPriority, kReliableOrdered, 0, serverAddress, false);
        } else if (id == kIdJoinReply) {
            reply.assign(packet->data, packet->data + packet->length);
        }
        // The packet goes back to the peer that allocated it, on every path that received one. The
        // reply's bytes were copied out before this, so they stay valid.
        bare.deallocatePacket(packet);
        return !reply.empty();
    }));
    // One id byte and seven 32-bit numbers, most significant byte first: 1 + 7 * 4 = 29 bytes. The
    // batch count comes just before the batch numbers, so a reader knows how many follow.
    const std::vector<uint8_t> expected{kIdJoinReply, 0, 0, 0, 1,  0, 0, 0, 0,  0, 0, 0, 1, 0, 0, 0, 50,
                                        0,            0, 0, 2, 0,  0, 0, 1, 0,  0, 0, 2};
    EXPECT_EQ(reply, expected) << "1, server 0, player 1, batch size 50, 2 batches: 1 and 2";
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 1}), 1);
    bare.shutdown(0);
}

TEST_F(SessionTest, RefusedJoinsReachFailedToConnect) {
    struct Row {
        const char* name;
        int32_t capacity;
        const char* password;
        int32_t expected;
    };
    // Each row leaves only one cause of refusal. The first server has room but wants another
    // password; the second has no room, and neither side uses a password.
    const Row rows[] = {
        {"wrong password", 4, "wrong", kIdInvalidPassword},
        {"full server", 0, "", kIdNoFreeIncomingConnections},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture quiet;
        // SetUp runs once for the test and not once per row, so the events of the row before must
        // be dropped here.
        events().clear();
        NetSessionManager server(shortSettings()), client(shortSettings());
        ASSERT_EQ(server.initializeServer(row.capacity, 0, false), 0);
        server.setIncomingPassword(row.capacity > 0 ? "right" : "");
        ASSERT_EQ(client.connect("127.0.0.1", server.getListenPort(), 0, row.password), 0);
        ASSERT_TRUE(pumpUntil({&server, &client}, [&] { return countEvents({"FailedToConnectMessage", row.expected}) == 1; }));
        EXPECT_FALSE(client.isClient());
        // A refused client must not leave a player record on the server, not even for a short time
        // after its failure was reported.
        EXPECT_EQ(server.getPlayerCount(), 0);
    }
}

// Names that cannot resolve stand both before and after the answering host, so a result cannot
// depend on the server being first or last in the list.
TEST_F(SessionTest, TheFirstResponderIsJoined) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), client(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    const uint16_t port = server.getListenPort();
    // Hosts under the reserved domain never resolve: only the server answers.
    ASSERT_EQ(client.connectToFirstResponder({"nobody.invalid", "127.0.0.1", "nobody-else.invalid"}, port, 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &client}, [&] { return client.isClient(); }));
    EXPECT_EQ(client.getServerAddress().port, port);
}

TEST_F(SessionTest, FirstResponderEdges) {
    ReportCapture capture;
    NetSessionManager server(shortSettings()), client(shortSettings());
    // An empty host list is refused by the return value at once, without a broadcast message.
    EXPECT_EQ(client.connectToFirstResponder({}, 1000, 0, ""), -4);
    EXPECT_TRUE(capture.contains("no host"));

    // Here the call itself succeeds with 0, because the hosts are tried later during the updates.
    // The failure arrives as a message with code -5. The four-second limit leaves room for the
    // one-second wait for a first responder.
    ASSERT_EQ(client.connectToFirstResponder({"a.invalid", "b.invalid"}, 1000, 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&client}, [&] { return countEvents({"FailedToConnectMessage", -5}) == 1; }, 4000000));

    // One host is a plain connect.
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    // The client that just failed is used again, so a search without an answer must leave it ready
    // for a new connect.
    ASSERT_EQ(client.connectToFirstResponder({"127.0.0.1"}, server.getListenPort(), 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &client}, [&] { return client.isClient(); }));
}

TEST_F(SessionTest, AServerAndAClientMeetThroughTheRelay) {
    ReportCapture capture;
    FakeRelay relay(27015, "relay-pw");
    ASSERT_TRUE(relay.started());
    NetSessionManager server(shortSettings()), client(shortSettings());
    // The relay has to be set before initializeServer, because that call then holds back its
    // success message until the relay has answered.
    server.setRelay("127.0.0.1", relay.port(), "relay-pw", true);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    EXPECT_EQ(countEvents({"ServerInitializedMessage", 0}), 0) << "the relay's answer decides";
    // The fake relay has no thread of its own; without service() in the condition it would not
    // answer and the wait would run out. An argument of -2 reports a start through the relay,
    // against 0 for a direct start.
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        relay.service();
        return countEvents({"ServerInitializedMessage", -2}) == 1;
    }));
    EXPECT_EQ(server.getRelayPort(), 27015);
    // The id -2 asks for the address under which the server is reached through the relay, not for
    // a player.
    EXPECT_EQ(server.getPlayerPort(-2), 27015);
    EXPECT_EQ(server.getPlayerAddressText(-2), "127.0.0.1");

    client.setRelay("127.0.0.1", relay.port(), "relay-pw", true);
    // The client names the game server's own address and port as usual. The relay set above makes
    // the request travel through it, as the relay's counters show below.
    ASSERT_EQ(client.connect("127.0.0.1", server.getListenPort(), 0, "game-pw"), 0);
    ASSERT_TRUE(pumpUntil({&server, &client}, [&] {
        relay.service();
        return client.isClient();
    }));
    EXPECT_EQ(relay.joinRequestsRelayed(), 1);
    EXPECT_EQ(relay.repliesForwarded(), 1);
    EXPECT_EQ(relay.lastServerPassword(), (std::vector<uint8_t>{'g', 'a', 'm', 'e', '-', 'p', 'w'}));
    EXPECT_TRUE(capture.contains("without connection security")) << "the password went out in clear";
    EXPECT_EQ(client.getServerAddress(), client.getRelayAddress()) << "the client's server is the relay";
    EXPECT_EQ(client.getOwnPlayerId(), 1);
    ASSERT_EQ(server.getPlayerCount(), 1);
    // The record must remember the way this player came in, since its address alone does not show
    // that the relay stands between.
    EXPECT_TRUE(server.copyPlayers()[0].viaRelay);
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 1}), 1);

    // The client leaves: the relay tells the server inside 135.
    client.disconnect(200, true);
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        relay.service();
        return countEvents({"PlayerDisconnectedMessage", 1}) == 1;
    }));
    EXPECT_EQ(server.getPlayerCount(), 0);
}

TEST_F(SessionTest, ARelayThatRefusesAPortSaysSo) {
    ReportCapture quiet;
    // Built with port 0, the fake has no port to give, and the server reports this as
    // ServerInitializedMessage with -1. The relay port must then stay 0.
    FakeRelay relay(0, "relay-pw");
    ASSERT_TRUE(relay.started());
    NetSessionManager server(shortSettings());
    server.setRelay("127.0.0.1", relay.port(), "relay-pw", true);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        relay.service();
        return countEvents({"ServerInitializedMessage", -1}) == 1;
    }));
    EXPECT_EQ(server.getRelayPort(), 0);
}

TEST_F(SessionTest, QueuedPingsRunOneAtATimeInOrder) {
    ReportCapture capture;
    NetSessionManager manager(shortSettings());
    // Hosts that are no address: each ping ends at once with a log line naming its host.
    const char* hosts[] = {"first.invalid", "second.invalid", "third.invalid"};
    std::vector<PingRequest*> requests;
    for (const char* host : hosts) {
        // The test goes on using these requests after the manager has finished with them, and
        // gives each one up with release() at the end instead of deleting it.
        requests.push_back(new PingRequest(host));
        manager.queuePing(requests.back());
    }
    // Lists the host names in the order in which the log mentions them. As each failing ping logs
    // its host, this order is the order in which the pings ran, and a host logged twice would
    // appear twice.
    auto lines = [&] {
        std::vector<std::string> found;
        for (const std::string& message : capture.messages())
            for (const char* host : hosts)
                if (message.find(host) != std::string::npos) found.push_back(host);
        return found;
    };
    ASSERT_TRUE(pumpUntil({&manager}, [&] { return lines().size() == 3; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"first.invalid", "second.invalid", "third.invalid"}));
    for (PingRequest* request : requests) {
        // A ping that ended for lack of an address is not done: no answer came in.
        EXPECT_FALSE(request->isDone());
        request->release();
    }
}

TEST_F(SessionTest, ConnectingByGuidThroughTheFacilitator) {
    struct Row {
        const char* name;
        uint8_t outcome;
        std::vector<uint8_t> body;
        bool joins;
        int32_t failure;  // the failedToConnect code, or 0 for none
    };
    // The body is what follows the message id. For a success it is one byte that tells whether
    // this side asked; for a missing or silent target it is an eight-byte guid, here 9. For a lost
    // target the top bit of the byte is the flag, so 0x80 ends the attempt and 0x00 only reports.
    const Row rows[] = {
        {"succeeded, this side asked", kIdNatPunchthroughSucceeded, {1}, true, 0},
        {"succeeded, the other side asked", kIdNatPunchthroughSucceeded, {0}, false, 0},
        {"target not connected", kIdNatTargetNotConnected, {0, 0, 0, 0, 0, 0, 0, 9}, false, kIdNatTargetNotConnected},
        {"target unresponsive", kIdNatTargetUnresponsive, {0, 0, 0, 0, 0, 0, 0, 9}, false, kIdNatTargetUnresponsive},
        {"connection to the target lost, over", kIdNatConnectionToTargetLost, {0x80}, false, kIdNatConnectionToTargetLost},
        {"connection to the target lost, a report only", kIdNatConnectionToTargetLost, {0x00}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        events().clear();
        FakeFacilitator facilitator;
        ASSERT_TRUE(facilitator.started());
        NetSessionManager server(shortSettings()), client(shortSettings());
        ASSERT_EQ(server.initializeServer(8, 0, false), 0);
        SystemAddress serverAddress;
        serverAddress.setBinaryAddress("127.0.0.1");
        serverAddress.port = server.getListenPort();
        // The answer is given the address of the running server, so a client that acts on it can
        // really join. A row that must not join would therefore be caught connecting.
        facilitator.answerWith(row.outcome, serverAddress, row.body);
        client.setFacilitatorAddress(facilitator.address());
        // Level 1 lets info lines through. Rows that bring neither a join nor a failure can be
        // seen to settle only by their log text.
        client.setLogLevel(1);
        ASSERT_EQ(client.connectByGuid(server.peer().getGuid(), 0, ""), 0);
        EXPECT_TRUE(client.isNatEnabled());
        // Each row settles in its own way: by a join, by one failure message with the row's code,
        // or by a log line when the answer should change nothing.
        const bool settled = pumpUntil({&server, &client}, [&] {
            facilitator.service();
            if (row.joins) return client.isClient();
            if (row.failure != 0) return countEvents({"FailedToConnectMessage", row.failure}) == 1;
            return capture.contains(row.outcome == kIdNatPunchthroughSucceeded ? "punched through to this peer"
                                                                               : "lost its connection");
        });
        ASSERT_TRUE(settled);
        // The facilitator must have been asked for the server's own guid; otherwise its prepared
        // answer would prove nothing about the request.
        EXPECT_EQ(facilitator.lastRequestedGuid(), server.peer().getGuid().value);
        // That something does not happen cannot be waited for, so the false condition lets the
        // full 0.2 s pass. This is twice the attempt interval of 100 ms.
        if (!row.joins) {
            // Give a wrong connect the time to happen.
            pumpUntil({&server, &client}, [] { return false; }, 200000);
            EXPECT_FALSE(client.isClient());
            EXPECT_EQ(server.getPlayerCount(), 0);
        }
    }
}

TEST_F(SessionTest, ThePunchThroughClientIsAttachedOnce) {
    NetSessionManager manager(shortSettings());
    manager.setNatEnabled(true);
    // A repeated call must not attach the plug-in again. With two attached, the single call with
    // false below would not bring the count back to 0.
    manager.setNatEnabled(true);
    EXPECT_EQ(manager.peer().pluginCount(), 1u);
    manager.setNatEnabled(false);
    EXPECT_EQ(manager.peer().pluginCount(), 0u);
}

TEST_F(SessionTest, AServerKeepsItsFacilitatorAndCanSwitchToAnother) {
    ReportCapture capture;
    FakeFacilitator first, second;
    ASSERT_TRUE(first.started() && second.started());
    NetSessionManager server(shortSettings());
    server.setFacilitatorAddress(first.address());
    // The third argument turns punch-through on, and the server then connects to the facilitator
    // set before, as the wait below shows.
    ASSERT_EQ(server.initializeServer(8, 0, true), 0);
    EXPECT_TRUE(server.isNatEnabled());
    auto stateOf = [&](const SystemAddress& a) { return server.peer().getConnectionState(a); };
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        first.service();
        return stateOf(first.address()) == ConnectionState::connected;
    }));

    server.switchFacilitator(second.address());
    EXPECT_EQ(server.getFacilitatorAddress(), second.address());
    // Both facilitators are serviced while the server moves over, since each of them answers only
    // inside service().
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        first.service();
        second.service();
        return stateOf(second.address()) == ConnectionState::connected;
    }));
    // The old facilitator's notice is ignored; the current one's loss brings a reconnect.
    Packet packet;
    // The packet is built by hand and only points to this array, so the array has to live through
    // both dispatchPacket calls.
    uint8_t gone[] = {kIdDisconnectionNotification};
    packet.data = gone;
    packet.length = 1;
    packet.systemAddress = first.address();
    // Emptied so that the count of 0 below speaks only of the old facilitator's notice.
    capture.clear();
    server.dispatchPacket(packet);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(server.getPlayerCount(), 0);
    server.peer().closeConnection(second.address(), false);
    // The connection must be fully gone before the notice is delivered. If it were still open, the
    // later check for "not notConnected" would hold without any reconnect.
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        second.service();
        return stateOf(second.address()) == ConnectionState::notConnected;
    }));
    packet.systemAddress = second.address();
    server.dispatchPacket(packet);
    EXPECT_NE(stateOf(second.address()), ConnectionState::notConnected) << "connecting again";
    EXPECT_FALSE(capture.contains("removePlayer")) << "a facilitator is no player";
}

// The dispatcher over crafted packets from chosen senders.
class DispatchTest : public SessionTest {
protected:
    static SystemAddress address(const char* text, uint16_t port) {
        SystemAddress a;
        a.setBinaryAddress(text);
        a.port = port;
        return a;
    }
    // Takes the bytes by value because the packet points to them and they must last for the whole
    // call. Dispatching is synchronous, so callers check results right away without pumping. The
    // guid is 7 unless a test gives another.
    static void deliver(NetSessionManager& manager, std::vector<uint8_t> bytes, const SystemAddress& from,
                        uint64_t guid = 7) {
        Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        // The length is kept in bits as well and both must agree: a join request of 5 bytes has 40
        // bits.
        packet.bitSize = packet.length * 8;
        packet.systemAddress = from;
        packet.guid = PeerGuid{guid};
        manager.dispatchPacket(packet);
    }
    static std::vector<uint8_t> bytesOf(const BitStream& stream) {
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
    }
    // The number of batches written and the number claimed in countField are separate, so that a
    // test can build a reply whose count does not match its contents. With batches 2 and
    // countField 2 it gives a well-formed message of 29 bytes.
    static std::vector<uint8_t> joinReply(int32_t ownId, int32_t batches, int32_t countField) {
        BitStream s;
        s.Write(kIdJoinReply);
        s.Write(int32_t{1});
        s.Write(int32_t{0});
        s.Write(ownId);
        s.Write(int32_t{50});
        s.Write(countField);
        for (int32_t i = 0; i < batches; ++i) s.Write(int32_t{i + 1});
        return bytesOf(s);
    }
    static std::vector<uint8_t> joinRequest() { return {kIdJoinRequest, 0, 0, 0, 1}; }
    // A manager that asked to connect to `server` and saw the connection accepted.
    void makeConnecting(NetSessionManager& manager, const SystemAddress& server) {
        ASSERT_EQ(manager.connect(server.toString(false).c_str(), server.port, 0, ""), 0);
        deliver(manager, {kIdConnectionAccepted}, server);
        ASSERT_EQ(manager.getServerAddress(), server);
    }
    // The three senders share one address and differ only in the port, so a manager can tell them
    // apart only by comparing both.
    const SystemAddress server_ = address("127.0.0.1", 40001);
    const SystemAddress stranger_ = address("127.0.0.1", 40002);
    const SystemAddress otherStranger_ = address("127.0.0.1", 40003);
};

TEST_F(DispatchTest, JoinRepliesAreTakenOnlyFromTheServerWhileConnecting) {
    struct Row {
        const char* name;
        int role;  // 0 idle, 1 connecting, 2 server
        bool fromServer;
        std::vector<uint8_t> message;
        bool joins;
    };
    const std::vector<uint8_t> whole = joinReply(3, 2, 2);
    // Ten bytes hold the id, two whole numbers and the first byte of the third, 1 + 4 + 4 + 1, so
    // reading the player id runs out of data.
    const std::vector<uint8_t> cutShort(whole.begin(), whole.begin() + 10);
    // The rows change one thing at a time against the first, which is the only one that joins. In
    // the row with a count of 1000000 the message has just two batch numbers, 8 bytes, so the
    // count must be checked against the bytes left.
    const Row rows[] = {
        {"connecting, from the server", 1, true, joinReply(3, 2, 2), true},
        {"connecting, from a stranger", 1, false, joinReply(3, 2, 2), false},
        {"idle", 0, true, joinReply(3, 2, 2), false},
        {"a server", 2, true, joinReply(3, 2, 2), false},
        {"a batch count the message cannot hold", 1, true, joinReply(3, 2, 1000000), false},
        {"a negative batch count", 1, true, joinReply(3, 0, -1), false},
        {"cut short", 1, true, cutShort, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        events().clear();
        NetSessionManager manager(shortSettings());
        if (row.role == 1) makeConnecting(manager, server_);
        if (row.role == 2) {
            ASSERT_EQ(manager.initializeServer(4, 0, false), 0);
        }
        // Read after the role is set up, so that a dropped reply can be shown to leave idle,
        // connecting and serving managers as they were.
        const SessionRole before = manager.getRole();
        deliver(manager, row.message, row.fromServer ? server_ : stranger_);
        if (row.joins) {
            EXPECT_TRUE(manager.isClient());
            EXPECT_EQ(manager.getOwnPlayerId(), 3);
            EXPECT_EQ(manager.viewIds().freeRanges().size(), 2u);
            EXPECT_EQ(countEvents({"ConnectedToServerMessage", kNone}), 1);
        } else {
            EXPECT_EQ(manager.getRole(), before);
            EXPECT_EQ(countEvents({"ConnectedToServerMessage", kNone}), 0);
            EXPECT_TRUE(capture.contains("join reply")) << "dropped with a log line";
        }
    }
}

TEST_F(DispatchTest, JoinRequestsOnAServer) {
    ReportCapture capture;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    deliver(server, joinRequest(), stranger_);
    deliver(server, joinRequest(), stranger_);
    EXPECT_EQ(server.getPlayerCount(), 1) << "a second request from the same address is ignored";
    EXPECT_TRUE(capture.contains("second join request"));
    deliver(server, joinRequest(), otherStranger_);
    ASSERT_EQ(server.getPlayerCount(), 2);
    EXPECT_EQ(server.getPlayerIdForAddress(otherStranger_), 2);
    // Slots count from 0 while player ids start at 1, as 0 is the server: player 2 sits in slot 1.
    EXPECT_EQ(server.findPlayer(2)->slotIndex, 1u);
    EXPECT_EQ(server.getPlayerGuidText(1), PeerGuid{7}.toString());
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 1}), 1);
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 2}), 1);

    // The lowest freed slot is used again.
    deliver(server, {kIdDisconnectionNotification}, stranger_);
    EXPECT_EQ(countEvents({"PlayerDisconnectedMessage", 1}), 1);
    // The same address may join again once its record is gone. It gets the new id 3 but the old
    // slot 0: ids go on counting, only slots are reused.
    deliver(server, joinRequest(), stranger_);
    EXPECT_EQ(server.findPlayer(3)->slotIndex, 0u);

    // Ids by address and their texts.
    EXPECT_EQ(server.getPlayerIdForAddress(address("127.0.0.9", 1)), -1);
    EXPECT_EQ(server.getPlayerAddressText(3), "127.0.0.1");
    EXPECT_EQ(server.getPlayerAddressText(99), "");
    EXPECT_EQ(server.getPlayerPort(3), 40002);
    EXPECT_EQ(server.getPlayerPort(99), 0);
    EXPECT_EQ(server.getPlayerGuidText(99), "-");
}

TEST_F(DispatchTest, AClientIgnoresJoinRequests) {
    ReportCapture capture;
    NetSessionManager client(shortSettings());
    makeConnecting(client, server_);
    deliver(client, joinReply(3, 2, 2), server_);
    ASSERT_TRUE(client.isClient());
    deliver(client, joinRequest(), stranger_);
    // The one record is the server's, which the join reply created. A join request must not add a
    // second one.
    EXPECT_EQ(client.getPlayerCount(), 1);
    EXPECT_TRUE(capture.contains("not a server"));
    EXPECT_EQ(countEvents({"PlayerConnectedMessage", 2}), 0);

    // Losing the server ends the game connection.
    deliver(client, {kIdConnectionLost}, server_);
    EXPECT_EQ(client.getRole(), SessionRole::none);
    EXPECT_EQ(client.getPlayerCount(), 0);
    EXPECT_EQ(countEvents({"DisconnectedFromServerMessage", kIdConnectionLost}), 1);
}

TEST_F(DispatchTest, RelayTrafficIsTakenOnlyFromTheRelay) {
    ReportCapture capture;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    BitStream wrapped;
    // The wrapping is the id, then the address of the peer the message is said to come from, then
    // the inner message, here a join request. If it were accepted, otherStranger_ would become a
    // player without having sent anything itself.
    wrapped.Write(kIdRelayedMessage);
    writeSystemAddress(wrapped, otherStranger_);
    wrapped.Write(kIdJoinRequest);
    wrapped.Write(int32_t{1});
    deliver(server, bytesOf(wrapped), stranger_);
    EXPECT_EQ(server.getPlayerCount(), 0) << "135 from a peer that is not the relay";
    EXPECT_EQ(server.getRelayAddress().binaryAddress, 0u) << "the sender does not become the relay";
    // The last two bytes are 0x2710, or 10000, most significant byte first. The relay port must
    // stay 0 in spite of them, since no relay was set.
    deliver(server, {kIdRelayRegistration, 0, 0, 0, 1, 0x27, 0x10}, stranger_);
    EXPECT_EQ(server.getRelayPort(), 0);
    EXPECT_EQ(countEvents({"ServerInitializedMessage", -2}), 0);
    EXPECT_TRUE(capture.contains("not the relay server"));
}

TEST_F(DispatchTest, StateUpdatesOnAServerComeOnlyFromTheViewsOwner) {
    ReportCapture capture;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    deliver(server, joinRequest(), stranger_);       // player 1, batches 1 and 2: ids 50 to 149
    deliver(server, joinRequest(), otherStranger_);  // player 2: ids 150 to 249
    BitStream update;
    update.Write(kIdStateUpdateDelta);
    // Id 60 is in batch 60 / 50 = 1 and so belongs to player 1, who joined as stranger_. The other
    // player sends the update first, and the very same bytes are then sent by the owner.
    ASSERT_TRUE(NetworkViewId::makeAllocated(60).write(update));
    deliver(server, bytesOf(update), otherStranger_);
    EXPECT_TRUE(capture.contains("does not own"));
    // Without clearing, the report about the wrong sender would still be there and the next check
    // could not tell the two deliveries apart.
    capture.clear();
    deliver(server, bytesOf(update), stranger_);
    EXPECT_FALSE(capture.contains("does not own"));
    EXPECT_TRUE(capture.contains("names no view")) << "the owner's update goes on to find its view";
    EXPECT_EQ(capture.count(), 1u) << "one report of the unknown id";
    capture.clear();
    deliver(server, bytesOf(update), stranger_);
    EXPECT_EQ(capture.count(), 1u) << "one report again, once the index of the views is built";
}

TEST_F(DispatchTest, RemovingCallsOfAnotherPlayerIsRefused) {
    ReportCapture capture;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    deliver(server, joinRequest(), stranger_);
    // Player 1 sends a request that names player 2, so the refusal depends on the sender differing
    // from the player in the message.
    BitStream request;
    request.Write(kIdRemoveRpcs);
    request.Write(int32_t{2});
    ASSERT_TRUE(NetworkViewId::makeAllocated(60).write(request));
    request.Write(int32_t{-1});
    deliver(server, bytesOf(request), stranger_);
    EXPECT_TRUE(capture.contains("refused"));
    // Two bytes after the id cannot hold the 32-bit player id, so the request has to be dropped
    // before anyone's rights are compared.
    deliver(server, {kIdRemoveRpcs, 0, 0}, stranger_);
    EXPECT_TRUE(capture.contains("malformed"));
}

TEST_F(DispatchTest, LibraryIdsAndTheirReports) {
    struct Row {
        const char* name;
        std::vector<uint8_t> message;
        int32_t failure;  // the failedToConnect code, or 0 for none
        const char* logged;
    };
    // A time stamp takes offsets 0 to 8, its id and eight bytes. With only 9 bytes there is
    // nothing at offset 9, so byte 0, which is 27, is taken as the id; with a tenth byte that one
    // counts, here 200. A punch-through result likewise needs 9 bytes, so the row with 2 is logged
    // but brings no failure message.
    const Row rows[] = {
        {"attempt failed", {kIdConnectionAttemptFailed}, kIdConnectionAttemptFailed, "no answer"},
        {"already connected", {kIdAlreadyConnected}, kIdAlreadyConnected, "Already connected"},
        {"no free slot", {kIdNoFreeIncomingConnections}, kIdNoFreeIncomingConnections, "full"},
        {"security failed", {kIdSecurityFailed}, kIdSecurityFailed, "security"},
        {"banned", {kIdConnectionBanned}, kIdConnectionBanned, "banned"},
        {"wrong password", {kIdInvalidPassword}, kIdInvalidPassword, "password"},
        {"other protocol", {kIdOtherProtocol}, 0, "another protocol"},
        {"target not connected", {kIdNatTargetNotConnected, 0, 0, 0, 0, 0, 0, 0, 5}, kIdNatTargetNotConnected,
         "punch-through"},
        {"target unresponsive", {kIdNatTargetUnresponsive, 0, 0, 0, 0, 0, 0, 0, 5}, kIdNatTargetUnresponsive,
         "did not answer"},
        {"short target result", {kIdNatTargetUnresponsive, 0}, 0, "short"},
        {"lost target, fatal", {kIdNatConnectionToTargetLost, 0x80}, kIdNatConnectionToTargetLost, "lost"},
        {"lost target, only a report", {kIdNatConnectionToTargetLost, 0x00}, 0, "lost"},
        {"a time stamp of 9 bytes is itself the id", {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "Unexpected message 27"},
        {"past a time stamp, the id at offset 9", {kIdTimestamp, 0, 0, 0, 0, 0, 0, 0, 1, 200}, 0,
         "Unexpected message 200"},
        {"only the relay sends 132", {kIdRelayJoinRequest}, 0, "Unexpected message 132"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture capture;
        events().clear();
        NetSessionManager manager(shortSettings());
        deliver(manager, row.message, stranger_);
        EXPECT_EQ(countEvents({"FailedToConnectMessage", row.failure}), row.failure != 0 ? 1 : 0);
        // The total is checked as well, so a row fails if it broadcasts a message of another name
        // or another code.
        EXPECT_EQ(events().size(), row.failure != 0 ? 1u : 0u);
        EXPECT_TRUE(capture.contains(row.logged)) << capture.messages().size();
    }
}

TEST_F(DispatchTest, PunchThroughSuccessConnectsOnlyWhenThisPeerStartedIt) {
    ReportCapture capture;
    NetSessionManager manager(shortSettings());
    // Gives the manager a first target on another port, so that the two results below show whether
    // the address was kept or replaced.
    ASSERT_EQ(manager.connect("127.0.0.1", 40009, 0, ""), 0);
    deliver(manager, {kIdNatPunchthroughSucceeded, 0}, server_);
    EXPECT_NE(manager.getServerAddress(), server_) << "the other side started it";
    deliver(manager, {kIdNatPunchthroughSucceeded, 1}, server_);
    EXPECT_EQ(manager.getServerAddress(), server_);
    // Pending shows that a real attempt was begun and not just the address stored. No server is
    // needed, as nothing is pumped.
    EXPECT_EQ(manager.peer().getConnectionState(server_), ConnectionState::pending);
}

TEST_F(DispatchTest, TheTesterAddressIsIgnoredWhileNoTesterExists) {
    ReportCapture capture;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    server.setTesterAddress(stranger_);
    deliver(server, {kIdNewIncomingConnection}, stranger_);
    EXPECT_FALSE(capture.contains("new connection"));
    deliver(server, {kIdNewIncomingConnection}, otherStranger_);
    EXPECT_EQ(capture.count(), 0u) << "info lines stay quiet at log level 0";
    // The log level is the only thing that changes between this delivery and the one before, so
    // the new line is due to it alone.
    server.setLogLevel(1);
    deliver(server, {kIdNewIncomingConnection}, otherStranger_);
    EXPECT_TRUE(capture.contains("new connection"));
}

TEST_F(SessionTest, Accessors) {
    ReportCapture capture;
    NetSessionManager manager(shortSettings());
    EXPECT_EQ(manager.getListenPort(), 0) << "before a start";
    // Group numbers fold onto the 32 bits of the mask: 33 % 32 = 1, which gives the mask 2. Group
    // 1 is the same bit, so switching it off below clears what group 33 set.
    manager.setSendGroupEnabled(33, true);
    EXPECT_EQ(manager.getSendGroupMask(), 2u) << "group 33 is bit 1";
    manager.setSendGroupEnabled(1, false);
    EXPECT_EQ(manager.getSendGroupMask(), 0u);
    EXPECT_FALSE(manager.hasIncomingPassword());
    manager.setIncomingPassword("pw");
    EXPECT_TRUE(manager.hasIncomingPassword());
    EXPECT_TRUE(networkingAvailable());
    EXPECT_DOUBLE_EQ(peerTimeToSeconds(2500000), 2.5);

    manager.disconnect(0, true);
    EXPECT_TRUE(events().empty()) << "disconnect on an idle manager broadcasts nothing";

    ASSERT_EQ(manager.initializeServer(4, 0, false), 0);
    EXPECT_NE(manager.getListenPort(), 0);
    // Starting a server sets every bit of the mask, whatever was chosen before the start.
    EXPECT_EQ(manager.getSendGroupMask(), 0xFFFFFFFFu);
    capture.clear();
    manager.initializeSecurity();
    EXPECT_EQ(capture.count(), 1u) << "during a session it only reports";
    EXPECT_FALSE(manager.peer().isSecurityOn());

    // -1 means "as many as there are now". The server has no players yet, so the limit becomes 0.
    manager.setMaxConnections(-1);
    EXPECT_EQ(manager.getMaxConnections(), 0) << "-1: the number of player records";
    manager.setMaxConnections(3);
    EXPECT_EQ(manager.getMaxConnections(), 3);
    capture.clear();
    // Each of the two calls must report the unknown id exactly once and change nothing else, which
    // makes two reports.
    manager.closeConnection(42, true);
    manager.setReceivingEnabled(42, 1, false);
    EXPECT_EQ(capture.count(), 2u) << "an id that no record has is reported";
}

TEST_F(DispatchTest, TheSendRateAndAnEmptyTableKeepTheLastSendTime) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    // Times are made up and passed in directly, so the test does not depend on the real clock.
    server.update(100.0f);
    EXPECT_EQ(server.getLastSendTime(), NetSessionManager::kSendTimeReset) << "no players: nothing is sent";
    deliver(server, joinRequest(), stranger_);
    server.setSendRate(0.0f);
    server.update(200.0f);
    EXPECT_EQ(server.getLastSendTime(), NetSessionManager::kSendTimeReset) << "rate 0 never sends";
    // Ten sends a second make an interval of 0.1 s. The update at 300 sends and stores that time;
    // the one at 300.05 is only 0.05 s later, so the stored time must stay 300.
    server.setSendRate(10.0f);
    server.update(300.0f);
    EXPECT_EQ(server.getLastSendTime(), 300.0f);
    server.update(300.05f);
    EXPECT_EQ(server.getLastSendTime(), 300.0f) << "inside the interval";
}

// A global counter, because the query hook is a plain function pointer and cannot carry state.
int gQueries = 0;
int32_t countingQuery(const char*, platform::DnsAnswer*) {
    ++gQueries;
    return 1;
}

// The default hosts of the outside services lie under the reserved domain:
// they do not resolve, and no query leaves the machine for them.
TEST(ReservedNamesTest, InvalidNamesAreNotAskedOfTheResolver) {
    struct Row {
        const char* name;
        bool reserved;
    };
    // Only the last label of a name counts, without regard to case and with a closing dot allowed.
    // Names that merely contain the word, end in it without a dot before it, or have it as an
    // earlier label are ordinary names.
    const Row rows[] = {
        {"relay.invalid", true},   {"Facilitator.INVALID.", true}, {"invalid", true},
        {"notinvalid", false},     {"invalid.example", false},     {"x.invalidx", false},
    };
    setAddressRecordQuery(&countingQuery);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isReservedInvalidName(row.name), row.reserved);
        // Ordinary names are checked only by the predicate. Resolving them would rightly call the
        // query and says nothing about this rule.
        if (!row.reserved) continue;
        // Reset for each name, so the 0 below covers both ways of resolving it, setBinaryAddress
        // and resolveHostName.
        gQueries = 0;
        SystemAddress address;
        EXPECT_FALSE(address.setBinaryAddress(row.name));
        EXPECT_EQ(resolveHostName(row.name), "");
        EXPECT_EQ(gQueries, 0);
    }
    // The hook applies to the whole process, so the counting query must be taken out again before
    // other tests resolve names.
    setAddressRecordQuery(nullptr);
}

}  // namespace
}  // namespace engine::test
