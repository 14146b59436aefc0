/*
 * Runs real peers against each other over loopback and checks what each one receives. Most tests
 * start a server and a client with startPeer, connect them, and use waitFor to poll for the packet
 * ids that mark each stage, since results such as acceptance, refusal or loss arrive as packets
 * and not as return values. Packets belong to the peer that returned them and go back to it once
 * read. Other tests put a recording relay between the peers, connect a bare UDP host in place of a
 * client, or run the server in a second process.
 */
#include "net/peer/Peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/UdpHost.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

// This bounds every wait at 3 s. Connection attempts and the timeout set in startPeer have to
// finish well within it, or tests for failure and loss would give up before the packet comes.
constexpr uint64_t kWaitMicroseconds = 3000000;

// Pass 0 for incoming to get a peer that only connects outwards. No port is set in the descriptor,
// so callers must ask portOf for the one in use. Security must be set the same way on both ends,
// or the connection is refused.
std::unique_ptr<Peer> startPeer(uint16_t incoming, const char* password = nullptr, bool secure = false) {
    auto peer = std::make_unique<Peer>(4, 100);
    SocketDescriptor socket;
    std::strcpy(socket.hostAddress, "127.0.0.1");
    // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failure here the test goes on with the peer as it is.
    EXPECT_TRUE(peer->startup(4, 2, &socket, 1));
    EXPECT_TRUE(peer->initializeSecurity(secure));
    peer->setMaximumIncomingConnections(incoming);
    if (password != nullptr) peer->setIncomingPassword(password, static_cast<int32_t>(std::strlen(password)));
    // Shortens the time after which a silent connection counts as lost; the test of a vanished
    // client depends on this happening within the 3 s wait.
    peer->setTimeoutTime(400);
    return peer;
}

// The next packet with the id, or an empty vector when none comes in time;
// other packets before it are dropped.
std::vector<uint8_t> waitFor(Peer& peer, uint8_t id, SystemAddress* from = nullptr) {
    // Since packets with other ids are thrown away, tests must wait for ids in the order in which
    // they arrive. Waiting for a later one first would consume the earlier one, and the second
    // wait would then run out.
    const uint64_t end = Peer::getTime() + kWaitMicroseconds;
    while (Peer::getTime() < end) {
        Packet* packet = peer.receive();
        if (packet == nullptr) {
            Peer::sleep(1);
            continue;
        }
        // The bytes and the address are copied out before the packet is given back, because its
        // memory may be reused for the next one after that.
        std::vector<uint8_t> bytes(packet->data, packet->data + packet->length);
        if (from != nullptr) *from = packet->systemAddress;
        peer.deallocatePacket(packet);
        // A match has at least its id byte, so an empty result can only mean that the time ran
        // out.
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
        // The wait skips other ids but not other messages with id 200, so a lost, repeated or
        // swapped message shows up as a wrong second byte.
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
    // One id byte, eight bytes of time and the inner id make 10. The time must come back exactly
    // as sent, without being shifted to the receiver's clock.
    ASSERT_EQ(got.size(), 10u);
    BitStream in(got.data(), static_cast<uint32_t>(got.size()), false);
    uint8_t id = 0, inner = 0;
    uint64_t time = 0;
    ASSERT_TRUE(in.Read(id) && in.Read(time) && in.Read(inner));
    EXPECT_EQ(time, now);
    EXPECT_EQ(inner, 201);
    EXPECT_GE(client->getAveragePing(serverAddress), 0);
}

// Packets are reused once freed and a burst of sends shares one store: every
// message of a burst, of sizes on both sides of each packet class, arrives
// whole while the earlier ones are still held, and again in the opposite order
// of sizes once they have been freed.
TEST(PeerTest, BurstsOfMixedSizesArriveIntactWhilePacketsAreHeldAndReused) {
    auto server = startPeer(2);
    auto client = startPeer(0);
    ASSERT_TRUE(client->connect("127.0.0.1", portOf(*server), nullptr, 0));
    SystemAddress serverAddress;
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted, &serverAddress).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection).empty());

    // The list steps across 64, 128 and 4096 by one byte on each side, then goes well past the
    // last of them. Every size must be at least 1, because the first byte holds the id.
    const std::vector<uint32_t> sizes = {1, 2, 63, 64, 65, 127, 128, 129, 1000, 4095, 4096, 4097, 9000};
    auto contents = [](uint32_t size, int round) {
        std::vector<uint8_t> bytes(size);
        bytes[0] = 200;
        // Mixes position, size and round, so bytes left from another message or an earlier round
        // do not pass as correct. Byte 1 of the 63-byte message in round 1 is 7 + 63 + 31 = 101;
        // larger sums wrap at 256.
        for (uint32_t i = 1; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7u + size + uint32_t(round) * 31u);
        return bytes;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint32_t> order = sizes;
        if (round % 2 == 1) std::reverse(order.begin(), order.end());
        for (uint32_t size : order) {
            const std::vector<uint8_t> bytes = contents(size, round);
            ASSERT_TRUE(client->send(bytes.data(), size, kHighPriority, kReliableOrdered, 0, serverAddress, false));
        }
        std::vector<Packet*> held;
        const uint64_t end = Peer::getTime() + kWaitMicroseconds;
        // Packets are kept here and not freed one at a time, so all 13 messages of a round are in
        // memory together and a shared or overwritten buffer would be noticed. Packets with other
        // ids are freed at once and do not count.
        while (held.size() < order.size() && Peer::getTime() < end) {
            Packet* packet = server->receive();
            if (packet == nullptr) {
                Peer::sleep(1);
            } else if (packet->length > 0 && packet->data[0] == 200) {
                held.push_back(packet);
            } else {
                server->deallocatePacket(packet);
            }
        }
        ASSERT_EQ(held.size(), order.size());
        for (size_t i = 0; i < held.size(); ++i) {
            // Matching by index works because the sends are reliable and ordered on one channel;
            // held[i] must be the message sent as order[i].
            const std::vector<uint8_t> expected = contents(order[i], round);
            ASSERT_EQ(held[i]->length, order[i]);
            EXPECT_EQ(held[i]->bitSize, order[i] * 8u);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), held[i]->data)) << "size " << order[i];
        }
        // Freeing the whole round here lets the next one run on reused packets, with the sizes in
        // the opposite order.
        for (Packet* packet : held) server->deallocatePacket(packet);
    }
}

// A refused client learns the reason from the id of the packet it receives. The full server row
// gives the correct password, so that only the lack of a free place can cause the refusal.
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
        // Keeps the earlier clients alive until the row ends; if they were destroyed sooner, the
        // single place on the server could become free again.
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
        // The refused client must not remain in the server's count, which stays at the number of
        // clients that were accepted before it.
        EXPECT_EQ(server->numberOfConnections(), row.clientsBefore);
    }
}

TEST(PeerTest, ConnectingTwiceSaysAlreadyConnected) {
    auto server = startPeer(2);
    auto client = startPeer(0);
    client->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted).empty());
    // The first connection is complete by now, so this request meets an existing one. The answer
    // comes to the caller as a packet, like other results of connecting.
    client->connect("127.0.0.1", portOf(*server), nullptr, 0);
    EXPECT_FALSE(waitFor(*client, kIdAlreadyConnected).empty());
}

TEST(PeerTest, NobodyListeningFailsAfterTheAttempts) {
    auto lonely = startPeer(0);
    auto gone = startPeer(0);
    // The port is read while the second peer still runs. Shutting that peer down then leaves a
    // port that was just in use and has no listener.
    const uint16_t port = portOf(*gone);
    gone->shutdown(0);
    const uint64_t start = Peer::getTime();
    lonely->connect("127.0.0.1", port, nullptr, 0);
    EXPECT_FALSE(waitFor(*lonely, kIdConnectionAttemptFailed).empty());
    // Four attempts at 100 ms take about 0.4 s, so the limit of 2 s leaves room for a slow machine
    // and still catches a retry loop that runs on too long.
    EXPECT_LT(Peer::getTime() - start, 2000000u) << "4 attempts 100 ms apart";
}

TEST(PeerTest, AClosedConnectionNotifiesAndALostOneTimesOut) {
    auto server = startPeer(2);
    auto polite = startPeer(0);
    auto vanishing = startPeer(0);
    SystemAddress politeAddress, vanishingAddress;
    // The two clients connect one after the other, each seen by the server before the next starts,
    // so each saved address surely belongs to its client.
    polite->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*polite, kIdConnectionAccepted).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &politeAddress).empty());
    vanishing->connect("127.0.0.1", portOf(*server), nullptr, 0);
    ASSERT_FALSE(waitFor(*vanishing, kIdConnectionAccepted).empty());
    ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &vanishingAddress).empty());

    // Built by hand from text and port, with the system index left at its default. Closing has to
    // find the connection by address and port alone.
    SystemAddress serverAddress;
    serverAddress.setBinaryAddress("127.0.0.1");
    serverAddress.port = portOf(*server);
    // Passing true sends the notice, and the server sees a disconnection. The other client stops
    // without one, so the server can notice only through its timeout and reports a lost connection
    // instead.
    polite->closeConnection(serverAddress, true);
    SystemAddress from;
    ASSERT_FALSE(waitFor(*server, kIdDisconnectionNotification, &from).empty());
    EXPECT_EQ(from, politeAddress);

    vanishing->shutdown(0);  // no notice
    ASSERT_FALSE(waitFor(*server, kIdConnectionLost, &from).empty());
    EXPECT_EQ(from, vanishingAddress);
    EXPECT_EQ(server->numberOfConnections(), 0u);
}

// The listener accepts no incoming connections, yet it must answer, because a ping needs no
// connection. The pong is the id byte and eight more.
TEST(PeerTest, AnUnconnectedPingBringsAPongFromTheListener) {
    auto listener = startPeer(0);
    auto pinger = startPeer(0);
    ASSERT_TRUE(pinger->pingUnconnected("127.0.0.1", portOf(*listener)));
    SystemAddress from;
    const std::vector<uint8_t> pong = waitFor(*pinger, kIdPong, &from);
    ASSERT_EQ(pong.size(), 9u);
    EXPECT_EQ(from.port, portOf(*listener));
}

// What the handler saw in its latest call, along with the number of calls, so that a test can also
// prove that a bad packet did not reach the handler.
struct CallRecord {
    int calls = 0;
    std::vector<uint8_t> input;
    uint32_t bits = 0;
    SystemAddress sender;
    uint64_t remoteTime = 0;
};
// Global because the handler is a plain function and gets nothing of the test's own. A test that
// uses it must reset it first, or counts from an earlier run would remain.
CallRecord gCall;

void recordCall(RemoteCallParameters* parameters) {
    ++gCall.calls;
    gCall.bits = parameters->numberOfBitsOfData;
    // Rounds the bit count up to whole bytes: 17 bits become (17 + 7) / 8 = 3. The input is copied
    // so that it can be examined after the call has returned.
    gCall.input.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    gCall.sender = parameters->sender;
    gCall.remoteTime = parameters->remoteTimestamp;
}

// Receiving a call and running it are separate steps: the packet comes out of receive like any
// other, and the handler runs only when the test passes the bytes to handleRemoteCallPacket. That
// returns 0 when the handler ran, 1 for a packet cut short and 2 for a name that is not
// registered.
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
    // The argument bits are 1 followed by 1011 1110 1110 1111. Regrouped from the top they read
    // 1101 1111, 0111 0111 and a single 1, so the bytes are 0xDF, 0x77 and 0x80 with zero padding.
    EXPECT_EQ(gCall.input, (std::vector<uint8_t>{0xDF, 0x77, 0x80}));
    EXPECT_EQ(gCall.sender, clientAddress);
    EXPECT_EQ(gCall.remoteTime, 123456u);

    // Opened after the good call, so the count of 2 belongs to the two rejected packets alone, one
    // report each.
    ReportCapture capture;
    EXPECT_EQ(server->handleRemoteCallPacket(call.data(), 5, from), 1) << "cut short";
    std::vector<uint8_t> unknown = call;
    unknown[2] = 'X';
    EXPECT_EQ(server->handleRemoteCallPacket(unknown.data(), static_cast<uint32_t>(unknown.size()), from), 2);
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(capture.count(), 2u);
}

// The relay receives the packet under the id chosen by the caller, 133, and finds behind it where
// the call should go and the call itself, complete with its own id, ready to be passed on.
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

// A relay on loopback between a client and a server that keeps a copy of every
// datagram either side sends, taken through its host's intercept hook.
class WireTap {
public:
    // The server address must be resolved before the hook and the thread start, because the hook
    // reads it to tell the two sides apart. The thread starts last, when everything it uses is in
    // place. Port 0 lets the system choose, and port() tells the client where to connect.
    explicit WireTap(uint16_t serverPort) {
        platform::startUdpLibrary();
        host_ = platform::createUdpHost("127.0.0.1", 0, 1, 1);
        platform::resolveUdpAddress("127.0.0.1", serverPort, &server_);
        platform::setUdpIntercept(host_, &WireTap::take, this);
        thread_ = std::thread([this] {
            platform::UdpEvent event;
            while (!stop_.load()) platform::serviceUdpHost(host_, &event, 2);
        });
    }
    // The thread must have ended before the host is destroyed, since its loop keeps using the
    // host. Each pass waits only briefly, so the stop flag is noticed soon.
    ~WireTap() {
        stop_.store(true);
        thread_.join();
        platform::destroyUdpHost(host_);
        platform::stopUdpLibrary();
    }
    uint16_t port() const { return platform::udpHostPort(host_); }
    // Looks at each datagram on its own, so a text split over two of them is not found. Callers
    // should use texts short enough to travel in one piece.
    bool sawText(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::vector<uint8_t>& datagram : seen_) {
            if (std::search(datagram.begin(), datagram.end(), text.begin(), text.end()) != datagram.end()) return true;
        }
        return false;
    }
    size_t datagrams() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

private:
    // Records a datagram and passes it on to the other side. It is a static function because the
    // hook takes a plain function, and the tap comes back through the self pointer.
    static bool take(void* self, const platform::UdpAddress& from, const uint8_t* bytes, size_t size) {
        WireTap* tap = static_cast<WireTap*>(self);
        platform::UdpAddress to;
        {
            // The lock covers the list, which the test thread reads through sawText and datagrams.
            // The target address is copied out, so that sending happens after the lock is
            // released.
            std::lock_guard<std::mutex> lock(tap->mutex_);
            tap->seen_.emplace_back(bytes, bytes + size);
            const bool fromServer = from.ipv4 == tap->server_.ipv4 && from.port == tap->server_.port;
            // Anything that does not come from the server's address and port is taken as the
            // client, so one tap serves one client. The client has to speak first, which it does
            // by connecting, before there is an address for the server's answers.
            if (!fromServer) tap->client_ = from;
            to = fromServer ? tap->client_ : tap->server_;
        }
        platform::sendUdpDatagram(tap->host_, to, bytes, size);
        return true;
    }

    platform::UdpHost* host_ = nullptr;
    platform::UdpAddress server_;
    platform::UdpAddress client_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PeerTest, SecuredConnectionsCarryMessagesAndHideThePassword) {
    const char* const password = "swordfish-7";
    const char* const message = "meet at the north gate";
    // The pass without security is the control: the same search must find both texts there, which
    // proves that the tap would have seen them in the secured pass if they had been readable.
    for (bool secure : {true, false}) {
        SCOPED_TRACE(secure ? "security on" : "security off");
        auto server = startPeer(2, password, secure);
        auto client = startPeer(0, nullptr, secure);
        WireTap tap(portOf(*server));
        // The client connects to the tap's port, not the server's, so the address it reports for
        // the server is that of the tap. Later sends use this address and pass through the tap as
        // well.
        ASSERT_TRUE(client->connect("127.0.0.1", tap.port(), password, static_cast<int32_t>(std::strlen(password))));
        SystemAddress serverAddress, clientAddress;
        ASSERT_FALSE(waitFor(*client, kIdConnectionAccepted, &serverAddress).empty());
        ASSERT_FALSE(waitFor(*server, kIdNewIncomingConnection, &clientAddress).empty());

        for (uint8_t i = 0; i < 10; ++i) {
            std::vector<uint8_t> bytes{200, i};
            bytes.insert(bytes.end(), message, message + std::strlen(message));
            ASSERT_TRUE(client->send(bytes.data(), static_cast<uint32_t>(bytes.size()), kHighPriority,
                                     kReliableOrdered, 0, serverAddress, false));
        }
        for (uint8_t i = 0; i < 10; ++i) {
            const std::vector<uint8_t> got = waitFor(*server, 200);
            ASSERT_EQ(got.size(), 2 + std::strlen(message));
            EXPECT_EQ(got[1], i);
        }
        const uint8_t answer[3] = {201, 'o', 'k'};
        ASSERT_TRUE(server->send(answer, 3, kHighPriority, kUnreliableSequenced, 1, clientAddress, false));
        EXPECT_EQ(waitFor(*client, 201), std::vector<uint8_t>(answer, answer + 3));

        // Without traffic through the tap, finding no text would prove nothing.
        EXPECT_GT(tap.datagrams(), 0u);
        EXPECT_EQ(tap.sawText(password), !secure);
        EXPECT_EQ(tap.sawText(message), !secure);
    }
}

TEST(PeerTest, SecurityMismatchesAndWrongPasswordsAreRefused) {
    struct Row {
        const char* name;
        bool clientSecure;
        bool serverSecure;
        const char* password;
        uint8_t expected;
    };
    // The first two rows give the correct password, so the mismatch in security alone must cause
    // the refusal. In the last row both sides agree, and the password is what fails.
    const Row rows[] = {
        {"client on, server off", true, false, "pw", kIdSecurityFailed},
        {"client off, server on", false, true, "pw", kIdSecurityFailed},
        {"both on, wrong password", true, true, "nope", kIdInvalidPassword},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = startPeer(2, "pw", row.serverSecure);
        auto client = startPeer(0, nullptr, row.clientSecure);
        ASSERT_TRUE(client->connect("127.0.0.1", portOf(*server), row.password,
                                    static_cast<int32_t>(std::strlen(row.password))));
        EXPECT_FALSE(waitFor(*client, row.expected).empty());
        EXPECT_EQ(server->numberOfConnections(), 0u);
    }
}

// A host of another program: a connect whose protocol word is not ours, or
// one that speaks ours but sends a record that is not a connect request.
TEST(PeerTest, AnotherProtocolIsRefused) {
    struct Row {
        const char* name;
        uint32_t word;
        std::vector<uint8_t> record;  // sent on the control channel once connected; empty: none
    };
    const Row rows[] = {
        {"another protocol word", 0x12345678u, {}},
        {"our word, a foreign record", 0x45504E31u, {9, 9, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = startPeer(2);
        ASSERT_TRUE(platform::startUdpLibrary());
        // A bare host stands in for the client, because a Peer would send the right word and a
        // proper request by itself. It opens 33 channels, numbered 0 to 32, so that the record can
        // go out on the last one.
        platform::UdpHost* stranger = platform::createUdpHost("127.0.0.1", 0, 1, 33);
        ASSERT_NE(stranger, nullptr);
        platform::UdpAddress to;
        ASSERT_TRUE(platform::resolveUdpAddress("127.0.0.1", portOf(*server), &to));
        platform::UdpConnection* link = platform::connectUdp(stranger, to, 33, row.word);
        uint32_t reason = 0;
        bool disconnected = false;
        const uint64_t end = Peer::getTime() + kWaitMicroseconds;
        platform::UdpEvent event;
        while (!disconnected && Peer::getTime() < end) {
            if (platform::serviceUdpHost(stranger, &event, 5) <= 0) continue;
            // The row with a foreign word sends nothing and just waits to be disconnected. The
            // other one gets as far as a connection and is turned away because of its record.
            if (event.type == platform::UdpEventType::connected && !row.record.empty()) {
                platform::sendUdp(link, 32, row.record.data(), row.record.size(), platform::kUdpReliable);
            } else if (event.type == platform::UdpEventType::disconnected) {
                disconnected = true;
                // The reason travels in the data of the disconnect event; both rows must end with
                // the same id, whichever check refused them.
                reason = event.data;
            }
            // Each event's packet is released here, whatever its type, before the next event is
            // fetched into the same variable.
            platform::releaseUdpPacket(event.packet);
        }
        platform::destroyUdpHost(stranger);
        platform::stopUdpLibrary();
        EXPECT_TRUE(disconnected);
        EXPECT_EQ(reason, kIdOtherProtocol);
        EXPECT_EQ(server->numberOfConnections(), 0u);
    }
}

// The server in a process of its own (support/PeerEchoProgram.cpp), which
// ends itself after 8 s whatever happens.
TEST(PeerTest, PeersInTwoProcessesConnectAndEcho) {
    for (const char* security : {"off", "on"}) {
        SCOPED_TRACE(security);
        // The program gets the password and the security setting as arguments, and the list ends
        // with a null pointer. The client below must use the same two values, or it would be
        // refused.
        const char* const arguments[] = {ENGINE_PEER_ECHO_PATH, "tandem", security, nullptr};
        platform::StartedProgram program;
        ASSERT_TRUE(platform::startProgram(arguments, &program));
        static char output[4096];
        size_t length = 0;
        output[0] = '\0';
        unsigned port = 0;
        // The server prints its port once it is ready, as a line such as "listening 50123".
        // Waiting for the end of that line keeps the client from connecting too early or reading
        // half a number.
        const bool listening = platform::readOutputUntil(&program, "\n", output, sizeof output, &length) &&
                               std::sscanf(output, "listening %u", &port) == 1;
        int exitCode = -1;
        if (!listening) {
            // FAIL leaves the test at once, so the child process is finished first; this also
            // collects the rest of its output for the message.
            platform::finishProgram(&program, output, sizeof output, &length, &exitCode);
            FAIL() << output;
        }
        auto client = startPeer(0, nullptr, std::strcmp(security, "on") == 0);
        SystemAddress serverAddress;
        ASSERT_TRUE(client->connect("127.0.0.1", static_cast<uint16_t>(port), "tandem", 6));
        EXPECT_FALSE(waitFor(*client, kIdConnectionAccepted, &serverAddress).empty());
        for (uint8_t i = 0; i < 5; ++i) {
            const uint8_t message[3] = {200, i, static_cast<uint8_t>(255 - i)};
            EXPECT_TRUE(client->send(message, 3, kHighPriority, kReliableOrdered, 0, serverAddress, false));
            // Each echo is awaited before the next message is sent, so the loop tests five
            // separate round trips. The last byte, 255 - i, changes along with the counter and
            // would expose an old reply.
            EXPECT_EQ(waitFor(*client, 200), std::vector<uint8_t>(message, message + 3));
        }
        client->closeConnection(serverAddress, true);
        // The order matters: the notice sent by closing lets the server end by itself, and only
        // then is its exit code meaningful. A code of 0 is how the other process reports that it
        // saw the disconnection.
        ASSERT_TRUE(platform::finishProgram(&program, output, sizeof output, &length, &exitCode));
        EXPECT_EQ(exitCode, 0) << "the server saw the notice; its output: " << output;
    }
}

// A new address counts as none and has the index 0xFFFF. Setting the address from text leaves the
// port alone, and a text that cannot be parsed leaves the earlier address in place.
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
