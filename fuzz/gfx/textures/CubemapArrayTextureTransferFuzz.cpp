// Reads arbitrary bytes as a stored cube-map array: streamed, byte-swapped,
// or through the converting read against the texture's own schema. Whatever
// the stored face size, count, format and mips say, the read must end without
// a crash or an out-of-bounds access; then the texture is set up after load
// (uploaded when it kept pixels), every level of every face is read back, the
// mips are rebuilt and the texture is written again.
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
#include "TextureStoredFormFuzzing.h"

using namespace engine;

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
        fuzz::addStoredTextureSeeds(shape.name, texture);
        if (shape.mips) {
            // The cube count word (after the empty name and the face size) doubled: the block is too short.
            DynamicArray<uint8_t> bytes = fuzz::writeStoredTexture(texture);
            bytes[8] = static_cast<uint8_t>(shape.cubes * 2);
            std::string seed(1, '\0');
            seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
            fuzz::addSeed("short-block", seed);
        }
    }
    CubemapArrayTexture empty(kMemDefault, 0);
    const DynamicArray<uint8_t> emptyBytes = fuzz::writeStoredTexture(empty);
    fuzz::addSeed("empty", std::string(1, '\0') + std::string(reinterpret_cast<const char*>(emptyBytes.data()),
                                                               static_cast<size_t>(emptyBytes.size())));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::readStoredTexture<CubemapArrayTexture>(input, size, kClassNameCubemapArrayTexture,
                                                 [](CubemapArrayTexture& texture) {
        // Stored sides are bounded by the stored bytes only for uncompressed
        // formats: the harness reads back at most a few million texels, in at
        // most a few thousand levels (a level the format cannot be read from
        // reports each time it is asked, so many tiny levels are slow too).
        uint64_t texels = 0;
        for (int32_t mip = 0; texture.pixels() != nullptr && mip < texture.getMipCount(); ++mip) {
            const uint64_t side = mip < 31 ? static_cast<uint64_t>(std::max(1, texture.faceSize() >> mip)) : 1;
            texels += side * side * 6 * static_cast<uint64_t>(std::max(0, texture.cubeCount()));
        }
        const uint64_t levels = static_cast<uint64_t>(std::max(0, texture.cubeCount())) * 6 *
                                static_cast<uint64_t>(std::max(0, texture.getMipCount()));
        if (texture.pixels() != nullptr && texels <= (uint64_t{1} << 22) && levels <= (uint64_t{1} << 12)) {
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
    });
    return 0;
}
