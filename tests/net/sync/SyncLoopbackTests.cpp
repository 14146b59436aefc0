// State sends over loopback peers in one process: a server's view reaching a
// bare peer that joined (128 once, 127 only on change, every interval in
// unreliable mode), scope and slot reuse, and a client's own view travelling
// to the server and on to the other players but not back to its owner.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "net/peer/Peer.h"
#include "net/support/FakeRelay.h"
#include "net/sync/SyncTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

constexpr uint64_t kWaitMicroseconds = 5000000;

NetSessionManager::Settings shortSettings() {
    NetSessionManager::Settings settings;
    settings.connectAttempts = 4;
    settings.attemptIntervalMs = 100;
    settings.timeoutMs = 600;
    return settings;
}

// A peer of the test's own that joins a server with a plain join request and
// keeps the ids of the state messages it receives.
class BarePlayer {
public:
    explicit BarePlayer(uint16_t serverPort) : peer_(4, 100) {
        SocketDescriptor socket;
        std::strcpy(socket.hostAddress, "127.0.0.1");
        EXPECT_TRUE(peer_.startup(2, 1, &socket, 1));
        EXPECT_TRUE(peer_.connect("127.0.0.1", serverPort, nullptr, 0));
    }
    ~BarePlayer() { peer_.shutdown(0); }
    void service() {
        while (Packet* packet = peer_.receive()) {
            const uint8_t id = packet->length > 9 && packet->data[0] == kIdTimestamp ? packet->data[9] : packet->data[0];
            if (id == kIdConnectionAccepted) {
                const uint8_t request[] = {kIdJoinRequest, 0, 0, 0, 1};
                peer_.send(request, sizeof request, kHighPriority, kReliableOrdered, 0, packet->systemAddress, false);
            } else if (id == kIdJoinReply) {
                joined = true;
            } else if (id == kIdStateUpdateDelta || id == kIdStateUpdateFull) {
                states.push_back(id);
                last.assign(packet->data, packet->data + packet->length);
            }
            peer_.deallocatePacket(packet);
        }
    }
    bool joined = false;
    std::vector<uint8_t> states;
    std::vector<uint8_t> last;

private:
    Peer peer_;
};

class SyncLoopbackTest : public SyncFixture {
protected:
    // Runs the managers' updates at the times given by `clock` until done holds.
    bool pumpUntil(const std::vector<NetSessionManager*>& managers, const std::function<bool()>& done,
                   uint64_t waitMicroseconds = kWaitMicroseconds) {
        const uint64_t end = Peer::getTime() + waitMicroseconds;
        while (Peer::getTime() < end) {
            for (NetSessionManager* m : managers) m->update(now);
            if (done()) return true;
            Peer::sleep(1);
        }
        return done();
    }
    // One send interval later; then every packet in flight is delivered.
    void tick(const std::vector<NetSessionManager*>& managers, const std::function<void()>& service) {
        now += 0.1f;
        for (NetSessionManager* m : managers) m->update(now);
        const uint64_t end = Peer::getTime() + 150000;
        while (Peer::getTime() < end) {
            for (NetSessionManager* m : managers) m->update(now);
            service();
            Peer::sleep(1);
        }
    }
    float now = 1.0f;
};

TEST_F(SyncLoopbackTest, AServersViewReachesAPlayerAsOneFullStateThenUpdatesOnlyOnChange) {
    struct Row {
        const char* name;
        int32_t mode;
        // The ids the player gets over three unchanged intervals, a move within the tolerance and a real move.
        std::vector<uint8_t> expected;
    };
    const Row rows[] = {
        {"reliable with deltas", 1, {128, 127}},
        {"unreliable", 2, {128, 127, 127, 127, 127}},

    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportCapture quiet;
        NetSessionManager server(shortSettings());
        ASSERT_EQ(server.initializeServer(8, 0, false), 0);
        server.setSendRate(0.0f);  // nothing goes out until the ticks
        TransformComponent* transform = moving("moving");
        NetSyncComponent* sync = view(transform, transform, row.mode, NetworkViewId::makeScene(3), &server);
        BarePlayer player(server.getListenPort());
        ASSERT_TRUE(pumpUntil({&server}, [&] {
            player.service();
            return player.joined;
        }));
        server.setSendRate(15.0f);
        auto service = [&] { player.service(); };
        tick({&server}, service);
        ASSERT_EQ(player.states, std::vector<uint8_t>{128}) << "the first send is the full state";
        tick({&server}, service);
        tick({&server}, service);
        transform->setLocalPositionRotationScale(Vector3(0.0005f, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        tick({&server}, service);
        transform->setLocalPositionRotationScale(Vector3(0.5f, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        tick({&server}, service);
        EXPECT_EQ(player.states, row.expected);
        EXPECT_TRUE(sync->initialStateBits().test(0));
        server.disconnect(0, true);
    }
}

TEST_F(SyncLoopbackTest, APlayerOutOfScopeGetsNothingAndAReusedSlotStartsWithTheFullState) {
    ReportCapture quiet;
    NetSessionManager server(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    server.setSendRate(0.0f);  // nothing goes out until the ticks
    TransformComponent* transform = moving("moving");
    NetSyncComponent* sync = view(transform, transform, 1, NetworkViewId::makeScene(3), &server);
    auto first = std::make_unique<BarePlayer>(server.getListenPort());
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        first->service();
        return first->joined;
    }));
    EXPECT_TRUE(sync->scopeBits().test(0)) << "a player added by slot growth is in scope";
    sync->setScope(0, false);
    server.setSendRate(15.0f);
    auto service = [&] { first->service(); };
    tick({&server}, service);
    transform->setLocalPositionRotationScale(Vector3(2, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    tick({&server}, service);
    EXPECT_TRUE(first->states.empty()) << "neither the full state nor updates";
    sync->setScope(0, true);
    tick({&server}, service);
    EXPECT_EQ(first->states, std::vector<uint8_t>{128});
    // Updates flow to the player in scope, and stop the tick after it leaves the scope again.
    transform->setLocalPositionRotationScale(Vector3(3, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    tick({&server}, service);
    EXPECT_EQ(first->states, (std::vector<uint8_t>{128, 127}));
    sync->setScope(0, false);
    transform->setLocalPositionRotationScale(Vector3(4, 0, 0), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    tick({&server}, service);
    EXPECT_EQ(first->states, (std::vector<uint8_t>{128, 127})) << "an update after the scope was left";

    // The player leaves; the next one takes slot 0 again and first gets the full state.
    first.reset();
    ASSERT_TRUE(pumpUntil({&server}, [&] { return server.getPlayerCount() == 0; }, 8000000));
    server.setSendRate(0.0f);
    BarePlayer second(server.getListenPort());
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        second.service();
        return second.joined;
    }));
    EXPECT_FALSE(sync->initialStateBits().test(0)) << "the reused slot's bit is clear";
    server.setSendRate(15.0f);
    tick({&server}, [&] { second.service(); });
    EXPECT_EQ(second.states, std::vector<uint8_t>{128});
    server.disconnect(0, true);
}

TEST_F(SyncLoopbackTest, AClientsOwnViewGoesToTheServerAndOnToTheOthersButNotBack) {
    ReportCapture capture;
    NetSessionManager server(shortSettings()), owner(shortSettings()), other(shortSettings());
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_EQ(owner.connect("127.0.0.1", server.getListenPort(), 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &owner}, [&] { return owner.isClient(); }));
    ASSERT_EQ(other.connect("127.0.0.1", server.getListenPort(), 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &other}, [&] { return other.isClient() && server.getPlayerCount() == 2; }));

    // An id from the owner's granted batch names the view on every peer.
    const NetworkViewId id = owner.viewIds().allocate();
    ASSERT_FALSE(id.isZero());
    TransformComponent* mine = moving("mine");
    TransformComponent* onServer = moving("on server");
    TransformComponent* onOther = moving("on other");
    NetSyncComponent* ownerView = view(mine, mine, 1, id, &owner);
    NetSyncComponent* serverView = view(onServer, onServer, 1, id, &server);
    NetSyncComponent* otherView = view(onOther, onOther, 1, id, &other);
    EXPECT_TRUE(ownerView->hasOwner()) << "its own id";
    EXPECT_EQ(serverView->getOwner(), server.getPlayerAddress(owner.getOwnPlayerId()));
    EXPECT_FALSE(otherView->hasOwner());

    mine->setLocalPositionRotationScale(Vector3(4, 5, 6), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    const std::vector<NetSessionManager*> all{&server, &owner, &other};
    capture.clear();
    for (int i = 0; i < 3; ++i) tick(all, [] {});
    EXPECT_EQ(onServer->getLocalPosition(), Vector3(4, 5, 6)) << "the server applies it";
    EXPECT_EQ(onOther->getLocalPosition(), Vector3(4, 5, 6)) << "and forwards it";
    EXPECT_FALSE(capture.contains("own view")) << "nothing came back to the owner";

    // The other client's view of someone else's id sends nothing.
    onOther->setLocalPositionRotationScale(Vector3(9, 9, 9), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    for (int i = 0; i < 2; ++i) tick(all, [] {});
    EXPECT_EQ(onServer->getLocalPosition(), Vector3(4, 5, 6));
    owner.disconnect(0, true);
    other.disconnect(0, true);
    server.disconnect(0, true);
}

// Through the relay: a client's state leaves as 133, the server's address and
// the message (the relay hands the message to the server inside 135); the
// server's state reaches the relayed player inside 134.
TEST_F(SyncLoopbackTest, ThroughTheRelayStatesTravelWrappedBothWays) {
    ReportCapture quiet;
    FakeRelay relay(27015, "relay-pw");
    ASSERT_TRUE(relay.started());
    NetSessionManager server(shortSettings()), client(shortSettings());
    server.setRelay("127.0.0.1", relay.port(), "relay-pw", true);
    ASSERT_EQ(server.initializeServer(8, 0, false), 0);
    ASSERT_TRUE(pumpUntil({&server}, [&] {
        relay.service();
        return server.getRelayPort() != 0;
    }));
    client.setRelay("127.0.0.1", relay.port(), "relay-pw", true);
    ASSERT_EQ(client.connect("127.0.0.1", server.getListenPort(), 0, ""), 0);
    ASSERT_TRUE(pumpUntil({&server, &client}, [&] {
        relay.service();
        return client.isClient() && server.getPlayerCount() == 1;
    }));

    const NetworkViewId id = client.viewIds().allocate();
    TransformComponent* mine = moving("mine");
    TransformComponent* onServer = moving("on server");
    NetSyncComponent* clientView = view(mine, mine, 1, id, &client);
    view(onServer, onServer, 1, id, &server);
    mine->setLocalPositionRotationScale(Vector3(3, 2, 1), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));

    BitStream message;
    StateBaseline baseline;
    ASSERT_TRUE(clientView->buildStateMessage(message, &baseline, nullptr, 0, 128));
    BitStream expectedHead;
    expectedHead.Write(kIdRelayToServer);
    writeSystemAddress(expectedHead, client.getServerAddress());
    expectedHead.Write(kIdTimestamp);
    const std::vector<uint8_t> head(message.GetData(), message.GetData() + 8);
    EXPECT_EQ(head, std::vector<uint8_t>(expectedHead.GetData(), expectedHead.GetData() + 8))
        << "133, the server's address and port, then the message";

    const std::vector<NetSessionManager*> both{&server, &client};
    for (int i = 0; i < 3; ++i) tick(both, [&] { relay.service(); });
    EXPECT_EQ(onServer->getLocalPosition(), Vector3(3, 2, 1)) << "the server applied the relayed state";

    // The server's own view reaches the relayed client inside 134.
    TransformComponent* serverThing = moving("server thing");
    TransformComponent* clientCopy = moving("client copy");
    const NetworkViewId serverId = NetworkViewId::makeScene(40);
    view(serverThing, serverThing, 1, serverId, &server);
    view(clientCopy, clientCopy, 1, serverId, &client);
    serverThing->setLocalPositionRotationScale(Vector3(8, 8, 8), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    for (int i = 0; i < 3; ++i) tick(both, [&] { relay.service(); });
    EXPECT_EQ(clientCopy->getLocalPosition(), Vector3(8, 8, 8));
    client.disconnect(0, true);
    server.disconnect(0, true);
}

}  // namespace
}  // namespace engine::test
