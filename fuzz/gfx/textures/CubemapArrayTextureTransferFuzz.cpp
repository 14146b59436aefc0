// Reads arbitrary bytes as a stored cube-map array: streamed, byte-swapped,
// or through the converting read against the texture's own schema. Whatever
// the stored face size, count, format and mips say, the read must end without
// a crash or an out-of-bounds access; then every level of every face is read
// back, the mips are rebuilt and the texture is written again.
//
// Input: one selector byte (streamed, swapped, converting), then the stream.
// Seeds: the writer's records of a mipmapped, a block-compressed and an empty
// array, and a block shorter than its fields describe.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/CubemapArrayTexture.h"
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

DynamicArray<uint8_t> written(CubemapArrayTexture& texture) {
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
        int32_t size, cubes, format;
        bool mips;
    };
    const Shape shapes[] = {
        {"mipmapped", 4, 2, kTexFormatRGBA32, true},
        {"blocks", 8, 1, kTexFormatDXT1, false},
        {"alpha", 2, 1, kTexFormatAlpha8, false},
    };
    // The writer makes arrays only on a device that takes them.
    GpuCaps& caps = *getGpuCaps();
    caps.supportsCubemapArrays = true;
    caps.maxTextureSize = 1024;
    caps.maxTextureArraySlices = 64;
    for (const Shape& shape : shapes) {
        CubemapArrayTexture texture(kMemDefault, 0);
        texture.create(shape.size, shape.size, shape.cubes, shape.format, shape.mips);
        DynamicArray<uint8_t> bytes = written(texture);
        for (uint8_t selector = 0; selector < 3; ++selector)
            addSeed(std::string(shape.name) + "-" + std::to_string(selector), selector, bytes);
        if (shape.mips) {
            // The cube count word (after the empty name and the face size) doubled: the block is too short.
            bytes[8] = static_cast<uint8_t>(shape.cubes * 2);
            addSeed("short-block", 0, bytes);
        }
    }
    CubemapArrayTexture empty(kMemDefault, 0);
    addSeed("empty", 0, written(empty));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = input[0] % 3;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    CubemapArrayTexture texture(kMemDefault, 0);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (selector == 2) {
        CubemapArrayTexture shape(kMemDefault, 0);
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(CubemapArrayTexture)));
        builder.beginNode(kSchemaRootName, kClassNameCubemapArrayTexture, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, kClassNameCubemapArrayTexture, nullptr, true) != kFieldAbsent) {
            texture.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(selector == 1 ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (selector == 1) {
            texture.transferReadSwapped(reader);
        } else {
            texture.transferRead(reader);
        }
        reader.stream.detach();
    }
    // Stored sides are bounded by the stored bytes only for uncompressed
    // formats: the harness reads back at most a few million texels.
    uint64_t texels = 0;
    for (int32_t mip = 0; texture.pixels() != nullptr && mip < texture.getMipCount(); ++mip) {
        const uint64_t side = mip < 31 ? static_cast<uint64_t>(std::max(1, texture.faceSize() >> mip)) : 1;
        texels += side * side * 6 * static_cast<uint64_t>(std::max(0, texture.cubeCount()));
    }
    if (texture.pixels() != nullptr && texels <= (uint64_t{1} << 22)) {
        std::vector<Color32> colors;
        for (int32_t cube = 0; cube < texture.cubeCount(); ++cube) {
            for (int32_t face = 0; face < 6; ++face) {
                for (int32_t mip = 0; mip < texture.getMipCount(); ++mip) {
                    const int32_t side = std::max(1, texture.faceSize() >> mip);
                    colors.resize(static_cast<size_t>(side) * side);
                    texture.getPixels32(static_cast<int32_t>(colors.size()), colors.data(), face, cube, mip);
                }
            }
        }
        texture.rebuildMipChains();
    }
    const DynamicArray<uint8_t> again = written(texture);
    return 0;
}
