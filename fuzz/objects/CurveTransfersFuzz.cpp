// Reads arbitrary bytes as a record of a keyframe curve, a gradient, a keyframe
// array and two-, three- and four-float arrays: streamed natively and
// byte-swapped, and through the converting reader under the record's own stored
// tree. Whatever the bytes, the reads end without a crash or an allocation the
// window could not pay for; the gradient then holds at least two keys per list,
// both evaluate, and the record writes again.
//
// Input: a selector byte (bit 0: swapped, bit 1: converting read), then the
// record's stream. Seeds: our writer's streams of a filled and an empty record.

#include <cstdint>

#include "StreamedReadFuzzing.h"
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

struct CurveRecord {
    KeyframeCurve curve;
    Gradient gradient;
    DynamicArray<Keyframe> keys{kMemSmallArray};
    DynamicArray<Vector2> uvs{kMemSmallArray};
    DynamicArray<Vector3> points{kMemSmallArray};
    DynamicArray<Vector4> tangents{kMemSmallArray};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("curve", curve);
        kind.field("gradient", gradient);
        kind.field("keys", keys);
        kind.field("uvs", uvs);
        kind.field("points", points);
        kind.field("tangents", tangents);
    }
};

constexpr const char* kRecordType = "CurveRecord";

DynamicArray<uint8_t> streamOf(CurveRecord& record) {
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
        CurveRecord record;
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

void check(CurveRecord& record) {
    ENGINE_FUZZ_CHECK(record.gradient.colorKeyCount >= 2 && record.gradient.alphaKeyCount >= 2);
    const float times[4] = {-1.0f, 0.25f, 0.5f, 2.0f};
    ColorRGBA32 out[4];
    evaluateGradientBlended(record.gradient, out, times);
    evaluateGradientStepped(record.gradient, out, times);
    record.curve.evaluate(0.5f);
    record.curve.evaluateClamped(3.0f);
    streamOf(record);
}

}  // namespace

void writeFuzzSeeds() {
    CurveRecord filled, empty;
    filled.curve.addKey(Keyframe(0.0f, 1.0f, 0.5f, -0.5f));
    filled.curve.addKey(Keyframe(2.0f, 3.0f));
    filled.curve.setPreWrapMode(kWrapPingPong);
    const GradientColorKey colors[] = {{{1, 0, 0, 1}, 0.0f}, {{0, 1, 0, 1}, 0.4f}, {{0, 0, 1, 1}, 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.25f, 0.7f}};
    filled.gradient.setKeys(colors, 3, alphas, 2);
    filled.keys = DynamicArray<Keyframe>({Keyframe(1, 2, 3, 4), Keyframe(5, 6, 7, 8)}, kMemSmallArray);
    filled.uvs = DynamicArray<Vector2>({Vector2(0.5f, 0.25f)}, kMemSmallArray);
    filled.points = DynamicArray<Vector3>({Vector3(1, 2, 3), Vector3(4, 5, 6)}, kMemSmallArray);
    filled.tangents = DynamicArray<Vector4>({Vector4(1, 0, 0, -1)}, kMemSmallArray);
    for (CurveRecord* record : {&filled, &empty}) {
        const DynamicArray<uint8_t> bytes = streamOf(*record);
        for (uint8_t selector = 0; selector < 4; ++selector) {
            DynamicArray<uint8_t> seed(kMemDefault);
            seed.push_back(selector);
            for (uint8_t byte : bytes) seed.push_back(byte);
            const char* names[2][4] = {{"filled-native", "filled-swapped", "filled-converting", "filled-converting-swapped"},
                                       {"empty-native", "empty-swapped", "empty-converting", "empty-converting-swapped"}};
            fuzz::addSeed(names[record == &empty][selector], seed.data(), static_cast<size_t>(seed.size()));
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
    CurveRecord record;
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
