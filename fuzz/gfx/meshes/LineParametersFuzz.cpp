// Reads arbitrary bytes as a line appearance block: streamed natively and
// byte-swapped, and through the converting reader under the block's own stored
// tree. Whatever the bytes, the read ends without a crash or an allocation the
// window could not pay for; after validation the width scale is not negative
// and the step counts lie in 0..90, the block unshares and writes again.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// block's stream. Seeds: our writer's streams of a default and a changed block.

#include <cstdint>

#include "objects/StreamedReadFuzzing.h"
#include "gfx/meshes/LineParameters.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/CurveTransfers.h"
#include "objects/serialize/FieldConverters.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

struct Holder {
    LineParameters* block = LineParameters::create(kMemDefault);
    Holder() = default;
    Holder(const Holder&) = delete;
    ~Holder() { LineParameters::release(block); }
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("line", *block);
    }
};

constexpr const char* kRecordType = "LineHolder";

DynamicArray<uint8_t> streamOf(Holder& record) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind write{writer};
    record.transferFields(write);
    writer.stream.finish();
    return bytes;
}

SchemaTree& recordTree() {
    static SchemaTree* tree = [] {
        auto* made = new SchemaTree(kMemSchema);
        Holder record;
        SchemaTreeBuilder builder(0, made, &record, static_cast<int32_t>(sizeof(record)));
        builder.beginNode(kSchemaRootName, kRecordType, &record, 0);
        SchemaKind schema{builder};
        record.transferFields(schema);
        builder.endNode();
        registerFieldConverters();
        return made;
    }();
    return *tree;
}

void check(Holder& record) {
    LineParameters& p = *record.block;
    p.validate();
    ENGINE_FUZZ_CHECK(p.widthScale >= 0.0f);
    ENGINE_FUZZ_CHECK(p.cornerSteps >= 0 && p.cornerSteps <= kLineMaxSteps);
    ENGINE_FUZZ_CHECK(p.capSteps >= 0 && p.capSteps <= kLineMaxSteps);
    ENGINE_FUZZ_CHECK(p.colourProfile.colorKeyCount >= 2 && p.colourProfile.alphaKeyCount >= 2);
    p.widthProfile.evaluate(0.5f);
    p.retain();
    LineParameters* copy = LineParameters::unshare(record.block);
    ENGINE_FUZZ_CHECK(copy != record.block && copy->referenceCount() == 1);
    LineParameters::release(copy);
    streamOf(record);
}

}  // namespace

void writeFuzzSeeds() {
    Holder plain, changed;
    changed.block->widthScale = 3.0f;
    changed.block->widthProfile.addKey(Keyframe(1.0f, 0.25f, -1.0f, 0.0f));
    changed.block->cornerSteps = 4;
    changed.block->capSteps = 2;
    changed.block->uMode = kLineUModeDistance;
    const GradientColorKey colors[] = {{{1, 0, 0, 1}, 0.0f}, {{0, 0, 1, 1}, 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    changed.block->colourProfile.setKeys(colors, 2, alphas, 2);
    for (Holder* record : {&plain, &changed}) {
        const DynamicArray<uint8_t> bytes = streamOf(*record);
        for (uint8_t selector = 0; selector < 4; ++selector) {
            DynamicArray<uint8_t> seed(kMemDefault);
            seed.push_back(selector);
            for (uint8_t byte : bytes) seed.push_back(byte);
            const char* names[2][4] = {{"default-native", "default-swapped", "default-converting", "default-converting-swapped"},
                                       {"changed-native", "changed-swapped", "changed-converting", "changed-converting-swapped"}};
            fuzz::addSeed(names[record == &changed][selector], seed.data(), static_cast<size_t>(seed.size()));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const bool swapped = (selector & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    ByteArrayPageSource source(&bytes);
    Holder record;
    if (selector & 2) {
        SchemaTree& tree = recordTree();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, swapped ? kArchiveSwapped : 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, kRecordType, nullptr, true) != kFieldAbsent) {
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
    check(record);
    return 0;
}
