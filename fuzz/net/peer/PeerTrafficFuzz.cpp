// What a peer reads from the wire besides the caller's own messages: connect
// requests and acceptances on its control channel, unconnected ping and pong
// datagrams, remote-call packets and the addresses of relayed calls.
//
// Input: byte 0 picks the reader (0 control, 1 datagram, 2 remote call, 3
// relayed address, 4 key record, 5 a sealed record of an encrypted
// connection); the rest is the record.
//
// Checks: a record read writes back to the same bytes; a remote call either
// reaches its handler with no more bits than the packet holds or is refused; a
// sealed record that opens gives its length less the overhead and never opens
// twice.
//
// Seeds: the records the peer's writers make. Keys are made afresh in every
// process, so the sealed seed has the right shape but opens only where it was
// sealed; the fuzzer reaches the length, counter and tag checks.

#include <string>
#include <vector>

#include "net/peer/Peer.h"
#include "net/peer/PeerWire.h"
#include "net/peer/SecureSession.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

uint32_t gBits = 0;
uint32_t gLength = 0;

void countCall(net::RemoteCallParameters* parameters) { gBits = parameters->numberOfBitsOfData; }

void addRecordSeed(const char* name, uint8_t reader, const std::vector<uint8_t>& record) {
    std::string seed(1, static_cast<char>(reader));
    seed.append(record.begin(), record.end());
    engine::fuzz::addSeed(name, seed);
}

net::Peer& peer() {
    static net::Peer instance;
    static bool registered = false;
    if (!registered) {
        instance.registerRemoteCall("call", &countCall);
        registered = true;
    }
    return instance;
}

// Both ends of one encrypted connection, keyed once per process.
struct SessionPair {
    net::SecureSession initiator;
    net::SecureSession acceptor;
    SessionPair() {
        initiator.begin();
        acceptor.begin();
        acceptor.finish(initiator.publicKey(), false);
        initiator.finish(acceptor.publicKey(), true);
    }
};

SessionPair& sessions() {
    static SessionPair pair;
    return pair;
}

}  // namespace

void writeFuzzSeeds() {
    addRecordSeed("request", 0, net::writeConnectRequest(0x1122334455667788ull, "password"));
    addRecordSeed("request-empty", 0, net::writeConnectRequest(1, ""));
    addRecordSeed("accept", 0, net::writeConnectAccept(42));
    addRecordSeed("ping", 1, net::writeUnconnectedDatagram(net::kDatagramPing, 123456789));
    addRecordSeed("pong", 1, net::writeUnconnectedDatagram(net::kDatagramPong, 1));
    net::BitStream arguments;
    arguments.Write(static_cast<uint32_t>(0xCAFEF00D));
    arguments.Write1();
    net::BitStream call;
    net::Peer::writeRemoteCallPacket(call, "call", &arguments, 77);
    addRecordSeed("remote-call", 2, std::vector<uint8_t>(call.GetData(), call.GetData() + call.GetNumberOfBytesUsed()));
    net::BitStream address;
    net::SystemAddress target;
    target.setBinaryAddress("192.168.1.2");
    target.port = 25000;
    net::writeSystemAddress(address, target);
    uint8_t key[net::kKeyRecordKeySize];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(9 * i + 1);
    addRecordSeed("key", 4, net::writeKeyRecord(key));
    const std::vector<uint8_t> request = net::writeConnectRequest(7, "password");
    std::vector<uint8_t> sealed;
    sessions().initiator.seal(32, request.data(), request.size(), &sealed);
    addRecordSeed("sealed-request", 5, sealed);
    addRecordSeed("address", 3, std::vector<uint8_t>(address.GetData(), address.GetData() + address.GetNumberOfBytesUsed()));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* record = data + 1;
    const size_t length = size - 1;
    const std::vector<uint8_t> bytes(record, record + length);
    switch (data[0] % 6) {
        case 0: {
            uint64_t guid = 0;
            std::string password;
            if (net::readConnectRequest(bytes.data(), bytes.size(), &guid, &password)) {
                FUZZ_CHECK(net::writeConnectRequest(guid, password) == bytes);
            }
            if (net::readConnectAccept(bytes.data(), bytes.size(), &guid)) FUZZ_CHECK(net::writeConnectAccept(guid) == bytes);
            break;
        }
        case 1: {
            uint8_t kind = 0;
            uint64_t time = 0;
            if (net::readUnconnectedDatagram(bytes.data(), bytes.size(), &kind, &time)) {
                FUZZ_CHECK(net::writeUnconnectedDatagram(kind, time) == bytes);
            }
            break;
        }
        case 2: {
            gBits = 0xFFFFFFFFu;
            gLength = static_cast<uint32_t>(bytes.size());
            const int32_t result = peer().handleRemoteCallPacket(bytes.empty() ? nullptr : bytes.data(),
                                                                 static_cast<uint32_t>(bytes.size()), net::SystemAddress{});
            FUZZ_CHECK(result == 0 || result == 1 || result == 2);
            if (result == 0) FUZZ_CHECK(gBits <= gLength * 8u);
            break;
        }
        case 4: {
            uint8_t key[net::kKeyRecordKeySize];
            if (net::readKeyRecord(bytes.data(), bytes.size(), key)) FUZZ_CHECK(net::writeKeyRecord(key) == bytes);
            break;
        }
        case 5: {
            std::vector<uint8_t> plain;
            if (sessions().acceptor.open(32, bytes.data(), bytes.size(), &plain)) {
                FUZZ_CHECK(plain.size() + net::SecureSession::kOverhead == bytes.size());
                FUZZ_CHECK(!sessions().acceptor.open(32, bytes.data(), bytes.size(), &plain));
                uint64_t guid = 0;
                std::string password;
                net::readConnectRequest(plain.data(), plain.size(), &guid, &password);
            }
            break;
        }
        default: {
            net::BitStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
            net::SystemAddress address;
            if (net::readSystemAddress(stream, &address)) {
                net::BitStream again;
                net::writeSystemAddress(again, address);
                FUZZ_CHECK(std::vector<uint8_t>(again.GetData(), again.GetData() + 6) ==
                           std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6));
            }
            break;
        }
    }
    return 0;
}
