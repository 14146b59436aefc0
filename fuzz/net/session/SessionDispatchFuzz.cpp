// Packets from chosen senders handed to the session manager's dispatcher, on a
// manager that is idle, connecting to a server, a server, or a joined client.
//
// Input: byte 0 picks the role (mod 4); then packets, each a byte for the
// sender (mod 3: the server the manager joins, a stranger, the relay server), a
// 16-bit length and that many bytes, until the input ends (at most 16).
//
// Checks: nothing crashes or reads outside a packet; a server stays a server;
// a client's table holds the server's record only; every player id is unique.
//
// Seeds: the session's own messages from its writers (127 to 136), the join
// handshake in order, and library ids.

#include <set>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/session/NetSessionManager.h"
#include "support/FuzzSeeds.h"

using namespace engine;

// Brings a session manager into one of four roles, then dispatches framed packets to it and checks
// its role and player table after each. The server's side of a join is played by hand-made
// packets: an acceptance for roles 1 and 3, then a join reply for role 3. The manager lives for
// the whole input, so packets build on each other's effects. Seeds start with the role byte and
// then use the framing that the target's loop takes apart.
#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

net::SystemAddress loopback(uint16_t port) {
    net::SystemAddress address;
    address.setBinaryAddress("127.0.0.1");
    address.port = port;
    return address;
}

// The three senders share the loopback address and differ by port. The static objects outlive the
// call, so the returned reference stays valid. A choice of 5 gives 5 % 3 = 2, the relay.
const net::SystemAddress& senderOf(uint8_t choice) {
    static const net::SystemAddress server = loopback(40101), stranger = loopback(40102), relay = loopback(40103);
    switch (choice % 3) {
        case 0: return server;
        case 1: return stranger;
        default: return relay;
    }
}

void ignoreMessage(const MessageDescriptor&, bool, int32_t) {}

std::string bytesOf(const net::BitStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
}

struct Seed {
    uint8_t role = 0;
    fuzz::SeedBytes bytes;
    explicit Seed(uint8_t r) : role(r) { bytes.u8(r); }
    Seed& packet(uint8_t sender, const std::string& data) {
        bytes.u8(sender).u16(static_cast<uint16_t>(data.size())).bytes(data);
        return *this;
    }
};

}  // namespace

void writeFuzzSeeds() {
    net::BitStream s;
    net::writeJoinRequest(s);
    const std::string joinRequest = bytesOf(s);
    s.Reset();
    // The target uses the same arguments to turn role 3 into a joined client, so this reply is one
    // that can complete a join.
    net::writeJoinReply(s, 0, 3, 50, {1, 2});
    const std::string joinReply = bytesOf(s);
    s.Reset();
    net::writeRelayJoinRequest(s, senderOf(0), "secret", true);
    const std::string relayJoin = bytesOf(s);
    s.Reset();
    net::writeRelayRegistrationAnswer(s, 1, 10000);
    const std::string registrationAnswer = bytesOf(s);
    s.Reset();
    net::writeRemoveRpcsRequest(s, 1, net::NetworkViewId::makeAllocated(60), -1);
    const std::string removeRpcs = bytesOf(s);
    s.Reset();
    // Wraps the whole join request together with the stranger's address, so the dispatcher meets
    // one message inside another.
    net::writeRelayedMessage(s, senderOf(1), reinterpret_cast<const uint8_t*>(joinRequest.data()),
                             static_cast<uint32_t>(joinRequest.size()));
    const std::string relayedJoin = bytesOf(s);
    s.Reset();
    s.Write(net::kIdStateUpdateDelta);
    net::NetworkViewId::makeAllocated(60).write(s);
    s.Write(int32_t{5});
    const std::string state = bytesOf(s);
    s.Reset();
    // The timestamp id and a 64-bit time stand in front of the real message id. Nothing follows
    // the view id, so this update has an empty body.
    s.Write(net::kIdTimestamp);
    s.Write(uint64_t{123456});
    s.Write(net::kIdStateUpdateFull);
    net::NetworkViewId::makeAllocated(60).write(s);
    const std::string stampedState = bytesOf(s);

    // For role 1 the target has already dispatched an acceptance before the first packet, so this
    // one arrives as a repeat.
    fuzz::addSeed("connecting-join-reply", Seed(1).packet(0, {char(net::kIdConnectionAccepted)}).packet(0, joinReply).bytes.str());
    fuzz::addSeed("server-join-requests",
                  Seed(2).packet(1, joinRequest).packet(1, joinRequest).packet(0, joinRequest).bytes.str());
    fuzz::addSeed("server-state", Seed(2).packet(1, joinRequest).packet(1, state).packet(1, stampedState).bytes.str());
    fuzz::addSeed("server-remove-rpcs", Seed(2).packet(1, joinRequest).packet(1, removeRpcs).bytes.str());
    fuzz::addSeed("server-relay", Seed(2).packet(2, relayedJoin).packet(2, registrationAnswer).bytes.str());
    fuzz::addSeed("client-state", Seed(3).packet(0, state).packet(1, state).packet(0, joinReply).bytes.str());
    fuzz::addSeed("idle-relay-join", Seed(0).packet(2, relayJoin).packet(1, {char(net::kIdDisconnectionNotification)}).bytes.str());
    fuzz::addSeed("client-loss", Seed(3).packet(0, {char(net::kIdConnectionLost)}).bytes.str());
    // The lengths are given because the first text holds zero bytes, at which a plain literal
    // would end: one leading byte and eight more make 9.
    fuzz::addSeed("nat-results", Seed(1)
                                     .packet(0, std::string("\x45\0\0\0\0\0\0\0\x07", 9))
                                     .packet(0, std::string("\x49\x80", 2))
                                     .packet(0, std::string("\x4a\x01", 2))
                                     .bytes.str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    net::setSessionMessageSink(&ignoreMessage);
    net::NetSessionManager::Settings settings;
    settings.connectAttempts = 1;
    settings.attemptIntervalMs = 1;
    net::NetSessionManager manager(settings);
    const uint8_t role = input.takeU8() % 4;
    const net::SystemAddress& server = senderOf(0);
    if (role == 2) {
        // A server that does not start leaves no role to test, so the input is dropped and not
        // reported as a failure.
        if (manager.initializeServer(4, 0, false) != 0) return 0;
    } else if (role != 0) {
        // Joins the address that senderOf(0) returns, so packets with sender choice 0 come from
        // the server being joined.
        if (manager.connect("127.0.0.1", server.port, 0, "") != 0) return 0;
        std::vector<uint8_t> accepted{net::kIdConnectionAccepted};
        net::Packet packet;
        packet.data = accepted.data();
        packet.length = 1;
        packet.systemAddress = server;
        manager.dispatchPacket(packet);
        // Role 1 stops here, accepted but without a join reply.
        if (role == 3) {
            net::BitStream reply;
            net::writeJoinReply(reply, 0, 3, 50, {1, 2});
            std::vector<uint8_t> bytes(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed());
            // The sender is still the server, set for the packet before. The vector ends with this
            // block, so this packet must not be dispatched after it.
            packet.data = bytes.data();
            packet.length = static_cast<uint32_t>(bytes.size());
            manager.dispatchPacket(packet);
            FUZZ_CHECK(manager.isClient());
        }
    }
    for (int i = 0; i < 16 && !input.empty(); ++i) {
        const uint8_t sender = input.takeU8();
        const uint16_t length = input.takeU16();
        const std::string_view body = input.takeBytes(length);
        // An exact-size copy, so a read past the packet is caught.
        std::vector<uint8_t> bytes(body.begin(), body.end());
        net::Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.bitSize = packet.length * 8;
        packet.systemAddress = senderOf(sender);
        // The guid takes the whole byte but the address only its remainder, so senders 1 and 4
        // share the stranger's address under different guids.
        packet.guid = net::PeerGuid{sender};
        if (packet.length == 0) continue;
        manager.dispatchPacket(packet);
        if (role == 2) FUZZ_CHECK(manager.isServer());
        // Asks the manager and not the role, because a join reply can make a client of role 1 and
        // a lost connection can end the session of role 3.
        if (manager.isClient()) FUZZ_CHECK(manager.getPlayerCount() == 1);
        // Built afresh for each packet. The insert gives false in second when the id is already in
        // the set, which is how a duplicate shows.
        std::set<int32_t> ids;
        for (const net::PlayerRecord& record : manager.copyPlayers()) FUZZ_CHECK(ids.insert(record.playerId).second);
    }
    net::setSessionMessageSink(nullptr);
    return 0;
}
