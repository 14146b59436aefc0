// Reads arbitrary bytes as a stored flat texture: streamed, byte-swapped, or
// through the converting read against the texture's own schema. Whatever the
// stored sizes and counts say, the read must end without a crash, an
// out-of-bounds access or an allocation the input does not describe; then
// every byte of the store is summed and the texture written again.
//
// Input: one selector byte (bits 0-1: streamed, swapped, converting), then
// the stream. A readable record without bytes gets every byte its sizes name
// (up to 2 GB, as it should), so the harness clears the readable byte: stores
// with bytes then come only from stored bytes.
// Seeds: the writer's records of a mipmapped, a block-compressed, a streamed
// and an empty texture.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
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

DynamicArray<uint8_t> written(FlatTexture& texture) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    texture.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

void addSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name.c_str(), seed);
}

}  // namespace

void writeFuzzSeeds() {
    struct Shape {
        const char* name;
        int32_t width, height, format, flags;
        bool readable;
    };
    const Shape shapes[] = {
        {"mipmapped", 8, 4, kTexFormatRGBA32, kFlatTextureMips, true},
        {"blocks", 8, 8, kTexFormatDXT1, kFlatTextureMips, true},
        {"halves", 4, 2, kTexFormatRGBA4444, 0, false},
    };
    for (const Shape& shape : shapes) {
        FlatTexture texture(kMemDefault, 0);
        texture.setReadable(shape.readable);
        texture.create(shape.width, shape.height, shape.format, shape.flags, 1, -1, nullptr);
        const DynamicArray<uint8_t> bytes = written(texture);
        for (uint8_t selector = 0; selector < 3; ++selector)
            addSeed(std::string(shape.name) + "-" + std::to_string(selector), selector, bytes);
    }
    FlatTexture empty(kMemDefault, 0);
    addSeed("empty", 0, written(empty));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = input[0] % 3;
    const uint32_t keep = 0;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    if (bytes.size() >= 4) {
        // The readable byte follows the name (length, characters, alignment) and five words.
        uint32_t nameLength = 0;
        std::memcpy(&nameLength, bytes.data(), 4);
        if (selector == 1) nameLength = __builtin_bswap32(nameLength);
        const uint64_t at = 4 + ((uint64_t{nameLength} + 3) & ~uint64_t{3}) + 20;
        if (at < static_cast<uint64_t>(bytes.size())) bytes[static_cast<int32_t>(at)] = 0;
    }
    FlatTexture texture(kMemDefault, 0);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (selector == 2) {
        FlatTexture shape(kMemDefault, 0);
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(FlatTexture)));
        builder.beginNode(kSchemaRootName, kClassNameFlatTexture, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, keep, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, kClassNameFlatTexture, nullptr, true) != kFieldAbsent) {
            texture.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader((selector == 1 ? kArchiveSwapped : 0) | keep, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (selector == 1) {
            texture.transferReadSwapped(reader);
        } else {
            texture.transferRead(reader);
        }
        reader.stream.detach();
    }
    uint32_t sum = 0;
    if (const TextureImageData* store = texture.imageData(); store != nullptr && store->hasBytes()) {
        for (uint32_t i = 0; i < store->byteSize(); ++i) sum += store->bytes()[i];
    }
    const DynamicArray<uint8_t> again = written(texture);
    (void)sum;
    return 0;
}
