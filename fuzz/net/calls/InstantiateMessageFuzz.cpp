// Reads arbitrary bytes as an instantiate message (the argument bits of the
// network instantiate call). Whatever the bytes, the read ends without a
// crash, an out-of-bounds access or an id array the bytes could not pay for,
// and a message that reads is written back to the same bits.
//
// Input: the message bytes.
// Seeds: the writer's messages with no, one and several view ids, for the
// entity and for a component, and one whose count exceeds its bytes.

#include <cstdint>
#include <string>

#include "net/calls/NetInstantiate.h"
#include "net/peer/BitStream.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

std::string bytesOf(const net::BitStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
}

std::string written(const net::InstantiateMessage& message) {
    net::BitStream stream;
    net::writeInstantiateMessage(stream, message);
    return bytesOf(stream);
}

}  // namespace

void writeFuzzSeeds() {
    net::InstantiateMessage message;
    message.group = 3;
    message.asset.words[0] = 0x11223344u;
    message.asset.words[3] = 0xCAFEF00Du;
    message.position[0] = 1.5f;
    message.rotation[1] = 0.5f;
    fuzz::addSeed("entity-no-ids", written(message));
    message.ids.push_back(net::NetworkViewId::makeAllocated(7));
    fuzz::addSeed("entity-one-id", written(message));
    message.componentIndex = 2;
    message.ids.push_back(net::NetworkViewId::makeAllocated(70000));
    message.ids.push_back(net::NetworkViewId::makeScene(9));
    fuzz::addSeed("component-three-ids", written(message));
    std::string cut = written(message);
    cut.resize(cut.size() - 3);
    fuzz::addSeed("cut-in-the-ids", cut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    net::BitStream stream(data, static_cast<uint32_t>(size), false);
    net::InstantiateMessage message;
    if (!net::readInstantiateMessage(stream, &message)) return 0;
    FUZZ_CHECK(message.ids.size() * net::kMinimumViewIdBits <= size * 8);
    FUZZ_CHECK(stream.GetReadOffset() <= size * 8);
    // What was read writes a message that reads back as itself: the stored
    // form may say a value in more ways than one (the writer picks one), but
    // a written message is its own fixed point.
    net::BitStream again;
    FUZZ_CHECK(net::writeInstantiateMessage(again, message));
    net::BitStream written(again.GetData(), again.GetNumberOfBytesUsed(), false);
    net::InstantiateMessage reread;
    FUZZ_CHECK(net::readInstantiateMessage(written, &reread));
    FUZZ_CHECK(written.GetReadOffset() == again.GetNumberOfBitsUsed());
    net::BitStream third;
    FUZZ_CHECK(net::writeInstantiateMessage(third, reread));
    FUZZ_CHECK(third.GetNumberOfBitsUsed() == again.GetNumberOfBitsUsed());
    for (uint32_t i = 0; i < again.GetNumberOfBytesUsed(); ++i) FUZZ_CHECK(third.GetData()[i] == again.GetData()[i]);
    return 0;
}
