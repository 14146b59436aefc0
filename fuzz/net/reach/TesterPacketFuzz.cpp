// Packets of the connection tester's peer handed to the tester, from the
// tester server or from a stranger.
//
// Input: packets, each a byte for the sender (odd: the tester server, even: a
// stranger), a 16-bit length and that many bytes, until the input ends (at
// most 16).
//
// Checks: nothing crashes or reads outside a packet; the status is always a
// test code; a stranger never changes it.
//
// Seeds: the fake tester server's answers (254, the NAT-type answers 0..5)
// and library ids.

#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/NatTypeDetectionClient.h"
#include "net/reach/ConnectionTester.h"
#include "net/session/NetSessionManager.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

net::SystemAddress loopback(uint16_t port) {
    net::SystemAddress address;
    address.setBinaryAddress("127.0.0.1");
    address.port = port;
    return address;
}

struct Seed {
    fuzz::SeedBytes bytes;
    Seed& packet(uint8_t sender, const std::string& data) {
        bytes.u8(sender).u16(static_cast<uint16_t>(data.size())).bytes(data);
        return *this;
    }
};

bool isTestCode(int32_t code) { return code == -2 || code == -1 || (code >= 2 && code <= 8); }

}  // namespace

void writeFuzzSeeds() {
    Seed answers;
    for (uint8_t natType = 0; natType <= 5; ++natType) {
        net::BitStream s;
        net::NatTypeDetectionClient::writeAnswer(s, natType);
        answers.packet(1, std::string(reinterpret_cast<const char*>(s.GetData()), s.GetNumberOfBytesUsed()));
    }
    fuzz::addSeed("nat-type-answers", answers.bytes.str());
    fuzz::addSeed("answer-254", Seed().packet(0, {char(net::kIdTesterAnswer)}).packet(1, {char(net::kIdTesterAnswer)}).bytes.str());
    fuzz::addSeed("library-ids", Seed()
                                     .packet(1, {char(net::kIdConnectionAccepted)})
                                     .packet(1, {char(net::kIdAlreadyConnected)})
                                     .packet(1, {char(net::kIdConnectionLost)})
                                     .bytes.str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    net::NetSessionManager::Settings settings;
    settings.connectAttempts = 1;
    settings.attemptIntervalMs = 1;
    net::NetSessionManager session(settings);
    const net::SystemAddress server = loopback(40301), stranger = loopback(40302);
    session.setTesterAddress(server);
    net::ConnectionTester tester(session, net::ConnectionTester::Settings{1, 1});
    for (int i = 0; i < 16 && !input.empty(); ++i) {
        const bool fromServer = (input.takeU8() & 1) != 0;
        const uint16_t length = input.takeU16();
        const std::string_view body = input.takeBytes(length);
        std::vector<uint8_t> bytes(body.begin(), body.end());
        net::Packet packet;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.bitSize = packet.length * 8;
        packet.systemAddress = fromServer ? server : stranger;
        const int32_t before = tester.status();
        tester.handlePacket(packet);
        FUZZ_CHECK(isTestCode(tester.status()));
        if (!fromServer) FUZZ_CHECK(tester.status() == before);
    }
    return 0;
}
