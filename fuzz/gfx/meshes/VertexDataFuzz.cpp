// Reads arbitrary bytes as stored vertex data: streamed, byte-swapped (then
// the components swapped), or through the converting read against the
// record's own schema. Whatever the channel table and byte counts say, the
// read must end without a crash, an out-of-bounds access or an allocation the
// input could not pay for; then every channel is read through its iterator
// over every vertex, the data is copied into another layout and written again.
//
// Input: one selector byte (bits 0-1: streamed, swapped, converting), then the stream.
// Seeds: the writer's streams of small layouts, and hand-made older tables.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/meshes/VertexData.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

DynamicArray<uint8_t> written(const VertexData& data) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    data.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

void exercise(VertexData& data) {
    uint32_t sum = 0;
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
        const ChannelIterator at = data.getChannelIterator(channel, 0);
        if (at.pointer == nullptr) continue;
        const uint32_t bytes = vertexFormatSize(data.channel(channel).format) * data.channel(channel).dimension;
        for (uint32_t v = 0; v < data.vertexCount(); ++v) {
            for (uint32_t b = 0; b < bytes; ++b) sum += at.pointer[static_cast<size_t>(v) * at.stride + b];
        }
    }
    if (data.data() != nullptr && data.vertexCount() <= 4096) {
        VertexData copy(data, kAllChannelsMask);
        VertexData wide;
        const uint32_t streams[kVertexStreamCount] = {kAllChannelsMask, 0, 0, 0};
        wide.resize(data.vertexCount(), data.channelMask(), 0, streams, defaultChannelFormats);
        copyVertexChannels(data.vertexCount(), data.channelMask(), data, wide);
    }
    DynamicArray<uint8_t> again = written(data);
    (void)sum;
}

void addSeed(const char* name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name, seed);
}

}  // namespace

void writeFuzzSeeds() {
    VertexData data;
    const uint32_t streams[kVertexStreamCount] = {~channelBit(kChannelNormal), channelBit(kChannelNormal), 0, 0};
    data.resize(3, channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor), 0, streams,
                defaultChannelFormats);
    const DynamicArray<uint8_t> bytes = written(data);
    for (uint8_t selector = 0; selector < 3; ++selector) {
        addSeed(("two-streams-" + std::to_string(selector)).c_str(), selector, bytes);
    }
    // Older tables: no records with a six-bit mask, and six records.
    const uint8_t noRecords[] = {0, 0x3F, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fuzz::addSeed("no-records", noRecords, sizeof(noRecords));
    std::string six(1, '\0');
    const uint32_t header[3] = {0x07, 1, 6};
    six.append(reinterpret_cast<const char*>(header), sizeof(header));
    const uint8_t records[24] = {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    six.append(reinterpret_cast<const char*>(records), sizeof(records));
    const uint32_t byteCount = 28;
    six.append(reinterpret_cast<const char*>(&byteCount), 4);
    six.append(28, '\x01');
    fuzz::addSeed("six-records", six);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = input[0] % 3;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    VertexData data;
    ByteArrayPageSource source(&bytes);
    if (selector == 2) {
        VertexData shape;
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(VertexData)));
        builder.beginNode(kSchemaRootName, "VertexData", &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, "VertexData", nullptr, true) != kFieldAbsent) {
            data.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(selector == 1 ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
        if (selector == 1) {
            data.transferReadSwapped(reader);
            data.swapBytes();
        } else {
            data.transferRead(reader);
        }
        reader.stream.detach();
    }
    exercise(data);
    return 0;
}
