// Reads arbitrary bytes as a stored cube map (the flat texture's record, then
// its source-texture references): streamed, byte-swapped, or through the
// converting read against the cube map's own schema. Whatever the stored
// sizes, counts and images say, the read must end without a crash, an
// out-of-bounds access or an allocation the input does not describe; the
// store is checked and written and read back (FlatTextureFuzzing.h), a store
// with bytes has its seams smoothed and its mips rebuilt, then the cube map is
// set up after load (uploaded to a null device) and written again.
//
// Input: one selector byte (modulo 3: streamed, swapped, converting), then
// the stream. The harness clears the readable byte (clearStoredReadableByte).
// Seeds: the writer's records of a mipmapped, a block-compressed and an empty
// cube map, and of a flat texture of five images read as one.

#include <cstdint>
#include <string>

#include "FlatTextureFuzzing.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"

using namespace engine;

void writeFuzzSeeds() {
    struct Shape {
        const char* name;
        int32_t size, format, flags;
    };
    const Shape shapes[] = {
        {"mipmapped", 4, kTexFormatRGBA32, kFlatTextureMips},
        {"blocks", 8, kTexFormatDXT1, kFlatTextureMips},
        {"alpha", 2, kTexFormatAlpha8, 0},
    };
    for (const Shape& shape : shapes) {
        CubemapTexture texture(kMemDefault, 0);
        texture.create(shape.size, shape.size, shape.format, shape.flags, 6, -1, nullptr);
        texture.sourceTextures()[2].instanceId = 42;
        fuzz::addStoredTextureSeeds(shape.name, texture);
    }
    // A flat texture's record of five images, with no source references after it.
    FlatTexture five(kMemDefault, 0);
    five.create(4, 4, kTexFormatRGBA32, 0, 5, -1, nullptr);
    DynamicArray<uint8_t> bytes = fuzz::writeStoredTexture(five);
    for (int i = 0; i < 4; ++i) bytes.push_back(0);
    fuzz::addSeed("five-faces", std::string(1, '\0') + std::string(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<size_t>(bytes.size())));
    CubemapTexture empty(kMemDefault, 0);
    fuzz::addStoredTextureSeeds("empty", empty);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    CubemapTexture texture(kMemDefault, 0);
    if (!fuzz::readStoredInput(texture, input, size, kClassNameCubemapTexture, fuzz::clearStoredReadableByte)) {
        return 0;
    }
    fuzz::checkStoredFlatTexture(texture);
    if (const TextureImageData* store = texture.imageData(); store != nullptr && store->hasBytes()) {
        texture.smoothEdges(1);
        texture.rebuildMipChains();
    }
    fuzz::setUpAfterLoad(texture);
    const DynamicArray<uint8_t> again = fuzz::writeStoredTexture(texture);
    (void)again;
    return 0;
}
