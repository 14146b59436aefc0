#include "net/peer/Peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

constexpr uint64_t kWaitMicroseconds = 3000000;

std::unique_ptr<Peer> startPeer(uint16_t incoming, const char* password = nullptr) {
    auto peer = std::make_unique<Peer>(4, 100);
    SocketDescriptor socket;
    std::strcpy(socket.hostAddress, "127.0.0.1");
    EXPECT_TRUE(peer->startup(4, 2, &socket, 1));
    peer->setMaximumIncomingConnections(incoming);
    if (password != nullptr) peer->setIncomingPassword(password, static_cast<int32_t>(std::strlen(password)));
    peer->setTimeoutTime(400);
    return peer;
}

// The next packet with the id, or an empty vector when none comes in time;
// other packets before it are dropped.
std::vector<uint8_t> waitFor(Peer& peer, uint8_t id, SystemAddress* from = nullptr) {
    const uint64_t end = Peer::getTime() + kWaitMicroseconds;
    while (Peer::getTime() < end) {
        Packet* packet = peer.receive();
        if (packet == nullptr) {
            Peer::sleep(1);
            continue;
        }
        std::vector<uint8_t> bytes(packet->data, packet->data + packet->length);
        if (from != nullptr) *from = packet->systemAddress;
        peer.deallocatePacket(packet);
        if (!bytes.empty() && bytes[0] == id) return bytes;
    }
    return {};
}

uint16_t portOf(const Peer& peer) { return peer.getInternalId().port; }

TEST(PeerTest, APasswordedConnectionCarriesOrderedAndSequencedMessages) {
    auto server = startPeer(2, "secret");
    auto client = startPeer(0);
    ASSERT_TRUE(client->connect("127.0.0.1", portOf(*server), "secret", 6));
    SystemAddress serverAddress;
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted, &serverAddress).empty());
    SystemAddress clientAddress;
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &clientAddress).empty());
    EXPECT_EQ(serverAddress.port, portOf(*server));
    EXPECT_EQ(server->numberOfConnections(), 1u);
    EXPECT_EQ(client->getConnectionState(serverAddress), ConnectionState::connected);

    // Reliable ordered: all of them, in order.
    for (uint8_t i = 0; i < 20; ++i) {
        const uint8_t message[2] = {200, i};
        ASSERT_TRUE(client->send(message, 2, kHighPriority, kReliableOrdered, 0, serverAddress, false));
    }
    for (uint8_t i = 0; i < 20; ++i) {
        const std::vector<uint8_t> got = waitFor(*server, 200);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], i);
    }
    // Time-stamped: 27 and the 64-bit time lead the message and arrive with it.
    BitStream stamped;
    stamped.Write(kIdTimestamp);
    const uint64_t now = Peer::getTime();
    stamped.Write(now);
    stamped.Write(static_cast<uint8_t>(201));
    ASSERT_TRUE(server->send(&stamped, kHighPriority, kUnreliableSequenced, 1, clientAddress, false));
    const std::vector<uint8_t> got = waitFor(*client, kIdTimestamp);
    ASSERT_EQ(got.size(), 10u);
    BitStream in(got.data(), static_cast<uint32_t>(got.size()), false);
    uint8_t id = 0, inner = 0;
    uint64_t time = 0;
    ASSERT_TRUE(in.Read(id) && in.Read(time) && in.Read(inner));
    EXPECT_EQ(time, now);
    EXPECT_EQ(inner, 201);
    EXPECT_GE(client->getAveragePing(serverAddress), 0);
}

TEST(PeerTest, RefusalsArriveAsTheirIds) {
    struct Row {
        const char* name;
        const char* password;
        uint16_t incoming;
        int clientsBefore;
        uint8_t expected;
    };
    const Row rows[] = {
        {"wrong password", "nope", 2, 0, kIdInvalidPassword},
        {"no password given", nullptr, 2, 0, kIdInvalidPassword},
        {"full server", "pw", 1, 1, kIdNoFreeIncomingConnections},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = startPeer(row.incoming, "pw");
        std::vector<std::unique_ptr<Peer>> before;
        for (int i = 0; i < row.clientsBefore; ++i) {
            before.push_back(startPeer(0));
            before.back()->connect("127.0.0.1", portOf(*server), "pw", 2);
            ASSERT_FALSE(waitFor(*before.back(), kIdConnectionAccepted).empty());
        }
        auto client = startPeer(0);
        ASSERT_TRUE(client->connect("127.0.0.1", portOf(*server), row.password,
                                    row.password ? static_cast<int32_t>(std::strlen(row.password)) : 0));
        EXPECT_FALSE(waitFor(*client, row.expected).empty());
        EXPECT_EQ(server->numberOfConnections(), row.clientsBefore);
    }
}

TEST(PeerTest, ConnectingTwiceSaysAlreadyConnected) {
    auto server = startPeer(2);
    auto client = startPeer(0);
    client->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted).empty());
    client->connect("127.0.0.1", portOf(*server), nullptr, 0);
    EXPECT_FALSE(waitFor(*client, kIdAlreadyConnected).empty());
}

TEST(PeerTest, NobodyListeningFailsAfterTheAttempts) {
    auto lonely = startPeer(0);
    auto gone = startPeer(0);
    const uint16_t port = portOf(*gone);
    gone->shutdown(0);
    const uint64_t start = Peer::getTime();
    lonely->connect("127.0.0.1", port, nullptr, 0);
    EXPECT_FALSE(waitFor(*lonely, kIdConnectionAttemptFailed).empty());
    EXPECT_LT(Peer::getTime() - start, 2000000u) << "4 attempts 100 ms apart";
}

TEST(PeerTest, AClosedConnectionNotifiesAndALostOneTimesOut) {
    auto server = startPeer(2);
    auto polite = startPeer(0);
    auto vanishing = startPeer(0);
    SystemAddress politeAddress, vanishingAddress;
    polite->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*polite, kIdConnectionAccepted).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &politeAddress).empty());
    vanishing->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*vanishing, kIdConnectionAccepted).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &vanishingAddress).empty());

    SystemAddress serverAddress;
    serverAddress.setBinaryAddress("127.0.0.1");
    serverAddress.port = portOf(*server);
    polite->closeConnection(serverAddress, true);
    SystemAddress from;
    ASSERT_FALSE(waitFor(*server, kIdDisconnectionNotification, &from).empty());
    EXPECT_EQ(from, politeAddress);

    vanishing->shutdown(0);  // no notice
    ASSERT_FALSE(waitFor(*server, kIdConnectionLost, &from).empty());
    EXPECT_EQ(from, vanishingAddress);
    EXPECT_EQ(server->numberOfConnections(), 0u);
}

TEST(PeerTest, AnUnconnectedPingBringsAPongFromTheListener) {
    auto listener = startPeer(0);
    auto pinger = startPeer(0);
    ASSERT_TRUE(pinger->pingUnconnected("127.0.0.1", portOf(*listener)));
    SystemAddress from;
    const std::vector<uint8_t> pong = waitFor(*pinger, kIdPong, &from);
    ASSERT_EQ(pong.size(), 9u);
    EXPECT_EQ(from.port, portOf(*listener));
}

struct CallRecord {
    int calls = 0;
    std::vector<uint8_t> input;
    uint32_t bits = 0;
    SystemAddress sender;
    uint64_t remoteTime = 0;
};
CallRecord gCall;

void recordCall(RemoteCallParameters* parameters) {
    ++gCall.calls;
    gCall.bits = parameters->numberOfBitsOfData;
    gCall.input.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    gCall.sender = parameters->sender;
    gCall.remoteTime = parameters->remoteTimestamp;
}

TEST(PeerTest, ARegisteredCallReachesItsHandler) {
    gCall = CallRecord{};
    auto server = startPeer(2);
    auto client = startPeer(0);
    server->registerRemoteCall("setScore", &recordCall);
    SystemAddress serverAddress, clientAddress;
    client->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted, &serverAddress).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &clientAddress).empty());

    BitStream arguments;
    arguments.Write1();
    arguments.Write(static_cast<uint16_t>(0xBEEF));  // 17 bits in all
    ASSERT_TRUE(client->rpc("setScore", &arguments, kHighPriority, kReliableOrdered, 0, serverAddress, false, 123456));
    SystemAddress from;
    const std::vector<uint8_t> call = waitFor(*server, kIdRemoteCall, &from);
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(server->handleRemoteCallPacket(call.data(), static_cast<uint32_t>(call.size()), from), 0);
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(gCall.bits, 17u);
    EXPECT_EQ(gCall.input, (std::vector<uint8_t>{0xDF, 0x77, 0x80}));
    EXPECT_EQ(gCall.sender, clientAddress);
    EXPECT_EQ(gCall.remoteTime, 123456u);

    ReportCapture capture;
    EXPECT_EQ(server->handleRemoteCallPacket(call.data(), 5, from), 1) << "cut short";
    std::vector<uint8_t> unknown = call;
    unknown[2] = 'X';
    EXPECT_EQ(server->handleRemoteCallPacket(unknown.data(), static_cast<uint32_t>(unknown.size()), from), 2);
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(capture.count(), 2u);
}

TEST(PeerTest, ARelayedCallCarriesTheRelayIdTheAddressAndTheWholeCall) {
    auto relay = startPeer(2);
    auto client = startPeer(0);
    SystemAddress relayAddress;
    client->connect("127.0.0.1", portOf(*relay), nullptr, 0);
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted, &relayAddress).empty());
    SystemAddress finalRecipient;
    finalRecipient.setBinaryAddress("10.1.2.3");
    finalRecipient.port = 0x1234;
    BitStream arguments;
    arguments.Write(static_cast<uint8_t>(7));
    ASSERT_TRUE(client->rpcRelayed("ping", &arguments, kHighPriority, kReliableOrdered, 0, relayAddress, 133,
                                   finalRecipient, 99));
    const std::vector<uint8_t> got = waitFor(*relay, 133);
    BitStream whole;
    Peer::writeRemoteCallPacket(whole, "ping", &arguments, 99);
    std::vector<uint8_t> expected{133, 0xF5, 0xFE, 0xFD, 0xFC, 0x12, 0x34};
    expected.insert(expected.end(), whole.GetData(), whole.GetData() + whole.GetNumberOfBytesUsed());
    EXPECT_EQ(got, expected);
}

TEST(PeerTest, AddressTexts) {
    SystemAddress address;
    EXPECT_TRUE(address.isNone());
    EXPECT_EQ(address.systemIndex, 0xFFFF);
    address.port = 7777;
    ASSERT_TRUE(address.setBinaryAddress("192.168.4.20"));
    EXPECT_EQ(address.toString(), "192.168.4.20:7777");
    EXPECT_EQ(address.toString(false), "192.168.4.20");
    EXPECT_FALSE(address.setBinaryAddress("not an address at all"));
    EXPECT_EQ(address.toString(false), "192.168.4.20");
}

}  // namespace
}  // namespace engine::test
