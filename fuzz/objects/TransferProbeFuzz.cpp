// Reads arbitrary bytes as a TransferProbe, natively and byte-swapped: every
// member of the container-transfer family behind one stream window. Whatever
// the bytes, the read must end without a crash, an out-of-bounds access or an
// allocation the window could not pay for, and the object must write again.
//
// Seeds: run with ENGINE_FUZZ_WRITE_SEEDS=<folder> set and the target writes
// the probe's own streams (a filled probe and an empty one) into the folder
// and exits.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log/Log.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/TransferTestClasses.h"

namespace {

using namespace engine;

bool silentPrint(int32_t, const char*, va_list) { return false; }

void writeSeeds(const char* folder) {
    test::TransferProbe* filled = test::SerializeRegistry::create<test::TransferProbe>(test::gTransferProbeDescriptor);
    test::TransferProbe* empty = test::SerializeRegistry::create<test::TransferProbe>(test::gTransferProbeDescriptor);
    test::fillProbe(filled);
    int index = 0;
    for (test::TransferProbe* probe : {filled, empty}) {
        DynamicArray<uint8_t> bytes(kMemDefault);
        writeObjectToBuffer(probe, &bytes, 0);
        const std::string path = std::string(folder) + "/probe" + std::to_string(index++) + ".bin";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), file);
            std::fclose(file);
        }
    }
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::SerializeRegistry* registry = [] {
        setPrintHook(&silentPrint);
        auto* made = new test::SerializeRegistry();
        if (const char* folder = std::getenv("ENGINE_FUZZ_WRITE_SEEDS")) writeSeeds(folder);
        return made;
    }();
    (void)registry;
    if (size > 0xffffffu) return 0;

    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size), kMemDefault);
    if (size) std::memcpy(bytes.data(), data, size);
    for (bool swapped : {false, true}) {
        test::TransferProbe* probe =
            test::SerializeRegistry::create<test::TransferProbe>(test::gTransferProbeDescriptor);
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
