// A facilitator's punch-through answer handed to the punch-through client.
//
// Input: the packet's bytes.
//
// Checks: an answer the client lets through has become a shorter packet that
// starts with one of the four outcome ids; the client never grows a packet.
//
// Seeds: answers of every outcome from the client's own writer.

#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/NatPunchthroughClient.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

void writeFuzzSeeds() {
    net::SystemAddress target;
    target.setBinaryAddress("127.0.0.1");
    target.port = 4000;
    const uint8_t guid[8] = {0, 0, 0, 0, 0, 0, 1, 2};
    const uint8_t yes[1] = {1};
    const uint8_t bit[1] = {0x80};
    struct Seed {
        const char* name;
        uint8_t outcome;
        const uint8_t* body;
        uint32_t length;
    };
    const Seed seeds[] = {
        {"succeeded", net::kIdNatPunchthroughSucceeded, yes, 1},
        {"not-connected", net::kIdNatTargetNotConnected, guid, 8},
        {"unresponsive", net::kIdNatTargetUnresponsive, guid, 8},
        {"lost", net::kIdNatConnectionToTargetLost, bit, 1},
    };
    for (const Seed& seed : seeds) {
        net::BitStream out;
        net::NatPunchthroughClient::writeAnswer(out, seed.outcome, target, seed.body, seed.length);
        fuzz::addSeed(seed.name, out.GetData(), out.GetNumberOfBytesUsed());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65535) return 0;
    // An exact-size copy, so a read past the packet is caught.
    std::vector<uint8_t> bytes(data, data + size);
    net::Packet packet;
    packet.data = bytes.data();
    packet.length = static_cast<uint32_t>(size);
    packet.bitSize = packet.length * 8;
    net::NatPunchthroughClient client;
    const bool answer = bytes[0] == net::kIdNatPunchthroughAnswer;
    const bool taken = client.onReceive(packet);
    FUZZ_CHECK(packet.length <= size);
    if (!answer) FUZZ_CHECK(!taken && packet.length == size);
    if (answer && !taken) {
        const uint8_t id = packet.data[0];
        FUZZ_CHECK(id == net::kIdNatTargetNotConnected || id == net::kIdNatTargetUnresponsive ||
                   id == net::kIdNatConnectionToTargetLost || id == net::kIdNatPunchthroughSucceeded);
        FUZZ_CHECK(packet.length < size);
    }
    return 0;
}
