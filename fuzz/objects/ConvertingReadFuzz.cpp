// A converting read of a TransferProbe over a fuzzed stored tree and fuzzed
// data: whatever the tree says (its shapes, sizes, counts, flags and names)
// and whatever the bytes, the read stays inside the data, allocates no more
// than the data can hold, ends, and leaves an object that writes again.
//
// Input: byte 0 selects the tree's format version (low 7 bits) and the byte
// order (bit 7: swapped); a u16 blob length L; L bytes of schema blob; the
// object's data. Seeds: the probe's own generated tree in each blob form with
// the streams of a filled and an empty probe.

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/serialize/TransferTestClasses.h"
#include "schema/SchemaBlobWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

constexpr int32_t kVersions[] = {1, 2, 3, 10, 12};

test::TransferProbe* createProbe() {
    static test::SerializeRegistry* registry = [] {
        auto* made = new test::SerializeRegistry();
        registerFieldConverters();
        registerRenamedField("TransferProbe", "oldCount", "count");
        return made;
    }();
    (void)registry;
    return test::SerializeRegistry::create<test::TransferProbe>(test::gTransferProbeDescriptor);
}

}  // namespace

void writeFuzzSeeds() {
    test::TransferProbe* filled = createProbe();
    test::TransferProbe* empty = createProbe();
    test::fillProbe(filled);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(filled, &tree, 0);
    for (size_t v = 0; v < std::size(kVersions); ++v) {
        for (test::TransferProbe* probe : {filled, empty}) {
            DynamicArray<uint8_t> blob(kMemDefault);
            writeSchemaBlob(tree, kVersions[v], false, &blob);
            DynamicArray<uint8_t> data(kMemDefault);
            writeObjectToBuffer(probe, &data, 0);
            fuzz::SeedBytes seed;
            seed.u8(static_cast<uint8_t>(v)).u16(static_cast<uint16_t>(blob.size()));
            seed.bytes(std::string_view(reinterpret_cast<const char*>(blob.data()), static_cast<size_t>(blob.size())));
            seed.bytes(std::string_view(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size())));
            const std::string name = std::string(probe == filled ? "filled" : "empty") + "-v" +
                                     std::to_string(kVersions[v]);
            seed.save(name.c_str());
        }
    }

    // Found and mended: characters stored as 0 bytes each let a name of four
    // billion characters through to the resize.
    SchemaTreeIterator characters = findSchemaNodeByPath(tree.root(), "name.Array.data");
    characters.node().byteSize = 0;
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(tree, 12, false, &blob);
    DynamicArray<uint8_t> data(kMemDefault);
    writeObjectToBuffer(filled, &data, 0);
    const uint32_t hugeLength = 0xfffffff0u;
    std::memcpy(data.data(), &hugeLength, 4);
    fuzz::SeedBytes seed;
    seed.u8(4).u16(static_cast<uint16_t>(blob.size()));
    seed.bytes(std::string_view(reinterpret_cast<const char*>(blob.data()), static_cast<size_t>(blob.size())));
    seed.bytes(std::string_view(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size())));
    seed.save("zero-size-characters");

    destroyObjectIgnoringFiles(filled);
    destroyObjectIgnoringFiles(empty);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t selector = input.takeU8();
    const int32_t version = kVersions[(selector & 0x7f) % std::size(kVersions)];
    const bool swapped = (selector & 0x80) != 0;
    const std::string_view blob = input.takeBytes(input.takeU16());
    const std::string_view stored = input.rest();

    SchemaTree tree(kMemSchema);
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(blob.data());
    // A tree that failed to read part-way is read through all the same: the
    // reader must cope with any tree.
    tree.readSchemaBlob(&cursor, cursor + blob.size(), version, swapped);

    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(stored.size()), kMemDefault);
    if (!stored.empty()) std::memcpy(bytes.data(), stored.data(), stored.size());

    test::TransferProbe* probe = createProbe();
    {
        ConvertingReader reader;
        ByteArrayPageSource source(&bytes);
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        reader.prepare(tree.root(), 0, length, swapped ? kArchiveSwapped : 0, probe->getMemoryLabel())
            .attach(&source, 0, length);
        transferSafeReadAsRoot(probe, reader);
        ENGINE_FUZZ_CHECK(reader.fieldStack.empty() && reader.arrayStack.empty());
        reader.stream.detach();
    }
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(probe, &again, 0);
    destroyObjectIgnoringFiles(probe);
    return 0;
}
