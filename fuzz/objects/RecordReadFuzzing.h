#pragma once
// What the record-read targets share: a record (a struct with transferFields)
// read from the fuzzer's bytes streamed natively or byte-swapped, or through the
// converting reader under the record's own stored tree, and its seeds written
// by our own writer.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// record's stream.

#include <cstdint>
#include <string>

#include "objects/StreamedReadFuzzing.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

namespace engine::fuzz {

template <typename R>
DynamicArray<uint8_t> recordStream(R& record) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind write{writer};
    record.transferFields(write);
    writer.stream.finish();
    return bytes;
}

// The tree of R as written today, built once (the converters registered with it).
template <typename R>
SchemaTree& recordTree(const char* typeName) {
    static SchemaTree* tree = [typeName] {
        auto* made = new SchemaTree(kMemSchema);
        R record;
        SchemaTreeBuilder builder(0, made, &record, static_cast<int32_t>(sizeof(record)));
        builder.beginNode(kSchemaRootName, typeName, &record, 0);
        SchemaKind schema{builder};
        record.transferFields(schema);
        builder.endNode();
        registerFieldConverters();
        return made;
    }();
    return *tree;
}

// Reads the input into record as its selector byte says; false for an empty input.
template <typename R>
bool readRecordInput(R& record, const char* typeName, const uint8_t* data, size_t size) {
    if (size == 0) return false;
    const uint8_t selector = data[0];
    const bool swapped = (selector & 1) != 0;
    DynamicArray<uint8_t> bytes = inputBytes(data + 1, size - 1);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    ByteArrayPageSource source(&bytes);
    if (selector & 2) {
        SchemaTree& tree = recordTree<R>(typeName);
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, swapped ? kArchiveSwapped : 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, typeName, nullptr, true) != kFieldAbsent) {
            ConvertingReadKind kind{reader};
            record.transferFields(kind);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (swapped) {
            readField<true>(reader, record);
        } else {
            readField<false>(reader, record);
        }
        reader.stream.detach();
    }
    return true;
}

// Four seeds of the record's stream, one per selector: "<name>-native",
// "-swapped", "-converting", "-converting-swapped".
template <typename R>
void addRecordSeeds(const char* name, R& record) {
    static const char* const kSuffixes[4] = {"-native", "-swapped", "-converting", "-converting-swapped"};
    const DynamicArray<uint8_t> bytes = recordStream(record);
    for (uint8_t selector = 0; selector < 4; ++selector) {
        DynamicArray<uint8_t> seed(kMemDefault);
        seed.push_back(selector);
        for (uint8_t byte : bytes) seed.push_back(byte);
        const std::string seedName = std::string(name) + kSuffixes[selector];
        addSeed(seedName.c_str(), seed.data(), static_cast<size_t>(seed.size()));
    }
}

}  // namespace engine::fuzz
