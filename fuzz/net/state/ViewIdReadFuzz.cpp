// View ids read from a message, one after another until a read fails.
//
// Checks: a failed read leaves the zero id; an id read writes back and reads
// again as the same id.
//
// Seeds: ids of every form the writer makes.

#include "net/peer/BitStream.h"
#include "net/state/NetworkViewId.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

void writeFuzzSeeds() {
    net::BitStream stream;
    net::NetworkViewId sceneShort = net::NetworkViewId::makeScene(1023);
    sceneShort.setLevelPrefix(15);
    net::NetworkViewId sceneLong = net::NetworkViewId::makeScene(16383);
    sceneLong.setLevelPrefix(32767);
    const net::NetworkViewId ids[] = {net::NetworkViewId::makeAllocated(291), net::NetworkViewId::makeAllocated(16384),
                                      sceneShort, sceneLong};
    for (const net::NetworkViewId& id : ids) id.write(stream);
    engine::fuzz::addSeed("every-form", stream.GetData(), stream.GetNumberOfBytesUsed());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    net::BitStream stream(data, static_cast<uint32_t>(size), false);
    for (;;) {
        net::NetworkViewId id = net::NetworkViewId::makeScene(5);
        if (!id.read(stream)) {
            FUZZ_CHECK(id.isZero());
            return 0;
        }
        net::BitStream again;
        FUZZ_CHECK(id.write(again));
        net::NetworkViewId back;
        FUZZ_CHECK(back.read(again));
        FUZZ_CHECK(back == id);
    }
}
