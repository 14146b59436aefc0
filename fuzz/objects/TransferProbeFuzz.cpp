// Reads arbitrary bytes as a TransferProbe, natively and byte-swapped: every
// member of the container-transfer family behind one stream window. Whatever
// the bytes, the read must end without a crash, an out-of-bounds access or an
// allocation the window could not pay for, and the object must write again.
//
// Input: the object's stream. Seeds: the streams of a filled and an empty probe.

#include <cstdint>
#include <cstring>

#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/TransferTestClasses.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

test::SerializeRegistry& registry() {
    static test::SerializeRegistry* made = new test::SerializeRegistry();
    return *made;
}

test::TransferProbe* createProbe() {
    registry();
    return test::SerializeRegistry::create<test::TransferProbe>(test::gTransferProbeDescriptor);
}

}  // namespace

void writeFuzzSeeds() {
    test::TransferProbe* filled = createProbe();
    test::TransferProbe* empty = createProbe();
    test::fillProbe(filled);
    for (test::TransferProbe* probe : {filled, empty}) {
        DynamicArray<uint8_t> bytes(kMemDefault);
        writeObjectToBuffer(probe, &bytes, 0);
        fuzz::addSeed(probe == filled ? "filled-probe" : "empty-probe", bytes.data(),
                      static_cast<size_t>(bytes.size()));
        destroyObjectIgnoringFiles(probe);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    registry();
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size), kMemDefault);
    if (size) std::memcpy(bytes.data(), data, size);
    for (bool swapped : {false, true}) {
        test::TransferProbe* probe = createProbe();
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, probe->getMemoryLabel());
        reader.stream.attach(&source, 0, static_cast<uint32_t>(size));
        if (swapped) {
            probe->transferReadSwapped(reader);
        } else {
            probe->transferRead(reader);
        }
        reader.stream.detach();
        DynamicArray<uint8_t> again(kMemDefault);
        writeObjectToBuffer(probe, &again, 0);
        destroyObjectIgnoringFiles(probe);
    }
    return 0;
}
