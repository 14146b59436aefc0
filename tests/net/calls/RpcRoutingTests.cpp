// The session manager's routing of remote calls: who a call reaches by role,
// target, buffering and relay (over the list of calls captured instead of
// sent), buffered calls replayed to a player who joins later and removed
// again, view-id batches, network destroys, and the limits a server puts on
// what one player may ask of it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "SyncTestHelpers.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::test::calls;

using namespace engine::net;

// Calls of one name that reached each test manager, by recipient peer.
struct Received {
    const Peer* recipient;
    std::string name;
    uint64_t timestamp;
    SystemAddress sender;
};
// One list serves every manager of a test, because the callback is a plain function without
// context; SetUp empties it, and recipient tells the managers apart.
std::vector<Received> gReceived;

// Records the call; a server routes it as the mode and group at the start of its payload say.
void recordCall(RemoteCallParameters* parameters) {
    gReceived.push_back({parameters->recipient, parameters->name, parameters->remoteTimestamp, parameters->sender});
    NetSessionManager* manager = NetSessionManager::managerOfPeer(parameters->recipient);
    // The bit count is rounded up to whole bytes: 64 bits from routed() give 8 bytes, enough for
    // mode and group, while 32 bits from payload() give 4, so the read of the group fails and the
    // call is recorded but not routed.
    BitStream bits(parameters->input, (parameters->numberOfBitsOfData + 7) / 8, false);
    int32_t mode = 0, group = 0;
    if (manager == nullptr || !manager->isServer() || !bits.Read(mode) || !bits.Read(group)) return;
    // The view id handed on is empty, whatever id the caller named; the sender goes on unchanged,
    // and removal by player depends on it.
    manager->routeReceivedRpc(parameters->name, mode, NetworkViewId{}, group, parameters->remoteTimestamp,
                              parameters->sender, bits);
}

// Mode then group is the order recordCall reads. They must match the values given to sendRpc,
// since the callback sees only the payload's copies.
BitStream& routed(BitStream& stream, int32_t mode, int32_t group) {
    stream.Reset();
    stream.Write(mode);
    stream.Write(group);
    return stream;
}

int32_t receivedBy(NetSessionManager& manager, const char* name) {
    int32_t count = 0;
    for (const Received& call : gReceived)
        if (call.recipient == &manager.peer() && call.name == name) ++count;
    return count;
}

class RpcRoutingTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        gReceived.clear();
        NetSessionManager::registerRpcWithAllManagers("Probe", &recordCall);
    }
};

BitStream& payload(BitStream& stream, int32_t value) {
    stream.Reset();
    stream.Write(value);
    return stream;
}

TEST_F(RpcRoutingTest, TheRoutingTableByRoleTargetBufferingAndRelay) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    // A joins before B, and the expected targets are listed in that order; the vectors are
    // compared element by element, so swapping the joins would break the rows with two targets.
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    const SystemAddress addressA = server.getPlayerAddress(a.getOwnPlayerId());
    const SystemAddress addressB = server.getPlayerAddress(b.getOwnPlayerId());
    const NetworkViewId view = NetworkViewId::makeAllocated(7);

    struct Row {
        const char* name;
        bool serverOriginates;  // else: the server routes a call that A sent
        // The low values pick the target, 0 for the server, 1 for others and 2 for all, and adding
        // 4 asks for buffering: 5 is others and buffered, 6 is all and buffered.
        int32_t mode;
        // Only network sends count here, so the server itself is not listed even for mode 2; nor
        // is A when the call came from A.
        std::vector<SystemAddress> targets;
        bool buffered;
        bool stamped;  // the time stamp is the caller's (the remote time when routed)
    };
    const Row rows[] = {
        {"server, target server: runs here only", true, 0, {}, false, false},
        {"server, others", true, 1, {addressA, addressB}, false, true},
        {"server, all", true, 2, {addressA, addressB}, false, true},
        {"server, server and buffered: nothing for later players either", true, 4, {}, false, false},
        {"server, others and buffered", true, 5, {addressA, addressB}, true, true},
        {"server, all and buffered", true, 6, {addressA, addressB}, true, true},
        {"routed from A, target server", false, 0, {}, false, false},
        {"routed from A, others", false, 1, {addressB}, false, true},
        {"routed from A, all", false, 2, {addressB}, false, true},
        {"routed from A, all and buffered", false, 6, {addressB}, true, true},
    };
    std::vector<RpcSendRecord> sent;
    server.captureRpcSends(&sent);
    BitStream args;
    const uint64_t remoteTime = 123456789;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        server.removeRpcs(-1, NetworkViewId{}, -1);
        if (row.serverOriginates)
            server.sendRpc("Probe", row.mode, payload(args, row.mode), view, 3);
        else
            server.routeReceivedRpc("Probe", row.mode, view, 3, remoteTime, addressA, payload(args, row.mode));
        std::vector<SystemAddress> targets;
        for (const RpcSendRecord& record : sent) {
            targets.push_back(record.target);
            EXPECT_EQ(record.relayId, 0);
            EXPECT_EQ(record.payloadBits, 32u);
            // A routed call must keep the time its caller gave, while one the server starts must
            // carry a different one; comparing the two booleans checks both cases in one line.
            EXPECT_EQ(record.timestamp == remoteTime, !row.serverOriginates);
        }
        EXPECT_EQ(targets, row.targets);
        ASSERT_EQ(server.bufferedRpcs().size(), row.buffered ? 1u : 0u);
        if (row.buffered) {
            // The buffered call belongs to the player who made it, not to the server that stored
            // it: for the routed row that is A.
            EXPECT_EQ(server.bufferedRpcs()[0].senderPlayerId,
                      row.serverOriginates ? server.getOwnPlayerId() : a.getOwnPlayerId());
            EXPECT_EQ(server.bufferedRpcs()[0].viewId, view);
            EXPECT_EQ(server.bufferedRpcs()[0].group, 3);
        }
    }

    // A group B's record does not send reaches A only.
    sent.clear();
    server.setSendingEnabled(b.getOwnPlayerId(), 9, false);
    server.sendRpc("Probe", 2, payload(args, 1), view, 9);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, addressA);
    server.captureRpcSends(nullptr);

    // A client sends everything to the server, directly or through the relay.
    std::vector<RpcSendRecord> fromClient;
    a.captureRpcSends(&fromClient);
    // Even mode 1 or 2 gives a single record: working out the recipients is the server's part, as
    // the routed rows above show.
    for (int32_t mode : {0, 1, 2, 6}) {
        fromClient.clear();
        a.sendRpc("Probe", mode, payload(args, mode), view, 3);
        ASSERT_EQ(fromClient.size(), 1u) << mode;
        EXPECT_EQ(fromClient[0].target, a.getServerAddress());
        EXPECT_EQ(fromClient[0].relayId, 0);
    }
    const SystemAddress server0 = a.getServerAddress();
    a.setRelay("127.0.0.1", 4000, "", true);
    fromClient.clear();
    a.sendRpc("Probe", 2, payload(args, 2), view, 3);
    ASSERT_EQ(fromClient.size(), 1u);
    EXPECT_EQ(fromClient[0].target, a.getRelayAddress());
    EXPECT_EQ(fromClient[0].relayId, kIdRelayToServer);
    EXPECT_EQ(fromClient[0].finalRecipient, server0);
    // The server's record does not send group 4: a relayed client sends nothing.
    a.setSendingEnabled(0, 4, false);
    fromClient.clear();
    a.sendRpc("Probe", 2, payload(args, 2), view, 4);
    EXPECT_TRUE(fromClient.empty());
    a.captureRpcSends(nullptr);
    disconnectAll({&a, &b, &server});
}

TEST_F(RpcRoutingTest, BufferedCallsReachALateJoinerWithTheReplayTimeUntilRemoved) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), c(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    BitStream args;
    const NetworkViewId mine = a.allocateViewId();
    a.sendRpc("Probe", 6, routed(args, 6, 0), mine, 0);
    // Mode 4 sent by a client is buffered for later players, unlike the server's own mode 4 in the
    // routing table, which buffers nothing. Group 1 sets this call apart for the masked removal
    // below.
    a.sendRpc("Probe", 4, routed(args, 4, 1), mine, 1);
    server.sendRpc("Probe", 6, payload(args, 3), NetworkViewId::makeScene(5), 0);
    // C must not join before the three calls are in the buffer, or it could get one live and the
    // test would not show a replay.
    ASSERT_TRUE(pumpUntil({&server, &a}, [&] { return server.bufferedRpcs().size() == 3; }));
    const uint64_t beforeJoin = Peer::getTime();
    // The pause moves the clock past beforeJoin, so the strict comparison below holds for a replay
    // stamped after it and fails for the times of the original calls.
    Peer::sleep(5);
    ASSERT_TRUE(join(server, c, 2));
    ASSERT_TRUE(pumpUntil({&server, &c}, [&] { return receivedBy(c, "Probe") == 3; }));
    for (const Received& call : gReceived) {
        if (call.recipient != &c.peer()) continue;
        EXPECT_GT(call.timestamp, beforeJoin) << "the time of the replay";
    }

    // A client's request removes only its own calls, even when it names another player.
    a.removeRpcs(server.getOwnPlayerId(), NetworkViewId{}, -1);
    // Nothing is expected to change, so there is no condition to wait for; the updates run for a
    // fixed time to let the request arrive, and the count must still be 3.
    settle({&server, &a});
    EXPECT_EQ(server.bufferedRpcs().size(), 3u);
    // The mask has one bit per group: 1 << 1 picks group 1, so the mode 4 call goes and A's group
    // 0 call stays, 3 down to 2.
    a.removeRpcs(a.getOwnPlayerId(), NetworkViewId{}, 1 << 1);
    ASSERT_TRUE(pumpUntil({&server, &a}, [&] { return server.bufferedRpcs().size() == 2; }));
    a.removeRpcs(a.getOwnPlayerId(), NetworkViewId{}, -1);
    ASSERT_TRUE(pumpUntil({&server, &a}, [&] { return server.bufferedRpcs().size() == 1; }));
    EXPECT_EQ(server.bufferedRpcs()[0].senderPlayerId, server.getOwnPlayerId());
    server.removeRpcs(-1, NetworkViewId{}, -1);
    EXPECT_TRUE(server.bufferedRpcs().empty());
    disconnectAll({&a, &c, &server});
}

TEST_F(RpcRoutingTest, RemoveRpcsMatchesPlayerViewAndGroupMask) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    std::vector<RpcSendRecord> sent;
    server.captureRpcSends(&sent);
    const NetworkViewId v1 = NetworkViewId::makeAllocated(1), v2 = NetworkViewId::makeAllocated(2);
    struct Row {
        const char* name;
        int32_t player;
        NetworkViewId view;
        int32_t mask;
        size_t left;
    };
    // Three calls are buffered for each row: player 4 with view 1 in group 0, player 5 with view 2
    // in group 33, and player 5 with view 1 in group 2. The filters combine, so player 5 and view
    // 1 match just the third and leave 2.
    const Row rows[] = {
        {"every player, every view, every group", -1, NetworkViewId{}, -1, 0},
        {"player 4 only", 4, NetworkViewId{}, -1, 2},
        {"view 2 only", -1, v2, -1, 2},
        {"group 1 only, which the group 33 is", -1, NetworkViewId{}, 1 << 1, 2},
        {"player 5 and view 1", 5, v1, -1, 2},
        {"no group", -1, NetworkViewId{}, 0, 3},
    };
    BitStream args;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.removeRpcs(-1, NetworkViewId{}, -1);
        server.bufferRpc("Probe", 4, v1, 0, payload(args, 1));
        // A 32-bit mask has no bit 33, so the group counts modulo 32: 33 leaves 1, which mask 1 <<
        // 1 matches.
        server.bufferRpc("Probe", 5, v2, 33, payload(args, 2));
        server.bufferRpc("Probe", 5, v1, 2, payload(args, 3));
        server.removeRpcs(row.player, row.view, row.mask);
        EXPECT_EQ(server.bufferedRpcs().size(), row.left);
    }
    server.disconnect(0, true);
}

TEST_F(RpcRoutingTest, AServerBuffersAtMostTheCallsAndBytesOfAPlayer) {
    ReportCapture capture;
    NetSessionManager::Settings settings = shortSettings();
    settings.maxBufferedRpcsPerPlayer = 3;
    // Each payload() call takes 4 bytes: two make 8, and a third would make 12, so the byte limit
    // stops player 4 before the limit of three calls does.
    settings.maxBufferedRpcBytesPerPlayer = 10;
    NetSessionManager server(settings);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    BitStream args;
    for (int i = 0; i < 5; ++i) server.bufferRpc("Probe", 4, NetworkViewId{}, 0, payload(args, i));
    EXPECT_EQ(server.bufferedRpcs().size(), 2u) << "the third 4-byte call would pass 10 bytes";
    EXPECT_TRUE(capture.contains("not buffered"));
    // One-byte calls reach the other limit: three take 3 of the 10 bytes, so the fourth and fifth
    // are turned away by count. Together with player 4's two that makes 5.
    for (int i = 0; i < 5; ++i) {
        BitStream small;
        small.Write(uint8_t(i));
        server.bufferRpc("Probe", 6, NetworkViewId{}, 0, small);
    }
    EXPECT_EQ(server.bufferedRpcs().size(), 5u) << "another player has limits of its own: three calls";
    server.removeRpcs(4, NetworkViewId{}, -1);
    server.bufferRpc("Probe", 4, NetworkViewId{}, 0, payload(args, 9));
    EXPECT_EQ(server.bufferedRpcs().size(), 4u) << "removed calls make room again";
    server.disconnect(0, true);
}

TEST_F(RpcRoutingTest, AClientBelowItsMinimumAsksForBatchesAndOnlyTheServersGrantCounts) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings()), a(shortSettings()), b(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    ASSERT_TRUE(join(server, b, 2));
    // The first id taken leaves the client below its minimum: the next asks for one batch.
    ASSERT_FALSE(a.allocateViewId().isZero());
    EXPECT_EQ(a.viewIds().pendingBatchRequests(), 0);
    ASSERT_FALSE(a.allocateViewId().isZero());
    EXPECT_EQ(a.viewIds().pendingBatchRequests(), 1);
    ASSERT_TRUE(pumpUntil({&server, &a}, [&] { return a.viewIds().pendingBatchRequests() == 0; }));
    EXPECT_EQ(server.viewIds().batchCountOf(a.getOwnPlayerId()), 3) << "two at the join, one granted";

    // A grant from anyone but the server is ignored.
    BitStream grant;
    grant.Write(int32_t{40});
    RemoteCallParameters call;
    call.name = kRpcNameViewIdBatchGrant;
    call.input = grant.GetData();
    call.numberOfBitsOfData = grant.GetNumberOfBitsUsed();
    call.recipient = &a.peer();
    call.sender = server.getPlayerAddress(b.getOwnPlayerId());
    const size_t rangesBefore = a.viewIds().freeRanges().size();
    // One request is marked as pending so that acceptance would show: a grant that counts lowers
    // it to 0 and adds one free range.
    a.viewIds().setPendingBatchRequests(1);
    NetSessionManager::onViewIdBatchGranted(&call);
    EXPECT_EQ(a.viewIds().freeRanges().size(), rangesBefore);
    EXPECT_EQ(a.viewIds().pendingBatchRequests(), 1);
    call.sender = a.getServerAddress();
    NetSessionManager::onViewIdBatchGranted(&call);
    EXPECT_EQ(a.viewIds().freeRanges().size(), rangesBefore + 1);
    EXPECT_EQ(a.viewIds().pendingBatchRequests(), 0);
    disconnectAll({&a, &b, &server});
}

TEST_F(RpcRoutingTest, AServerGrantsAPlayerAtMostItsBatchLimit) {
    ReportCapture capture;
    NetSessionManager::Settings settings = shortSettings();
    settings.maxBatchesPerPlayer = 4;
    NetSessionManager server(settings), a(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(join(server, a, 1));
    const int32_t atJoin = server.viewIds().batchCountOf(a.getOwnPlayerId());
    BitStream empty;
    // The requests go straight through the peer, past the client's own count of pending batches,
    // so only the server's limit can hold them back.
    for (int i = 0; i < 10; ++i)
        a.peer().rpc(kRpcNameViewIdBatchRequest, &empty, kHighPriority, kReliableOrdered, 0, a.getServerAddress(),
                     false, 0);
    // A wait until the count reaches 4 would end before a fifth grant could show, so the updates
    // run for a fixed half second.
    settle({&server, &a}, 500000);
    EXPECT_EQ(server.viewIds().batchCountOf(a.getOwnPlayerId()), 4);
    EXPECT_LT(atJoin, 4);
    EXPECT_TRUE(capture.contains("refused"));
    disconnectAll({&a, &server});
}

}  // namespace
}  // namespace engine::test
