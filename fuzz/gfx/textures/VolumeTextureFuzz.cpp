// Reads arbitrary bytes as a stored volume texture, streamed, byte-swapped or
// converting (TextureStoredFormFuzzing.h; the converting read takes version 1
// records too) and set up after load, then reads the smallest level's pixels
// and uploads the volume (it has no set-up of its own): stored sizes that do
// not describe the bytes must leave no data to address.
// Seeds: the writer's records of a mipmapped, a flat and an empty volume.

#include <vector>

#include "TextureStoredFormFuzzing.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"

using namespace engine;

void writeFuzzSeeds() {
    VolumeTexture texture(kMemDefault, 0);
    texture.create(8, 4, 2, kTexFormatRGBA32, true);
    fuzz::addStoredTextureSeeds("mipmapped", texture);
    texture.create(4, 4, 4, kTexFormatAlpha8, false);
    fuzz::addStoredTextureSeeds("alpha", texture);
    VolumeTexture empty(kMemDefault, 0);
    fuzz::addStoredTextureSeeds("empty", empty);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::readStoredTexture<VolumeTexture>(input, size, kClassNameVolumeTexture, [](VolumeTexture& texture) {
        // The mip count is checked only when data was kept.
        if (texture.data() == nullptr) return;
        const ImageRef level = texture.mipImage(texture.getMipCount() - 1);
        if (level.pixels == nullptr || int64_t{level.width} * level.height > (1 << 16)) return;
        std::vector<Color32> pixels(static_cast<size_t>(level.width) * static_cast<size_t>(level.height));
        texture.getPixels32(pixels.data(), texture.getMipCount() - 1);
        texture.uploadToGpu();
    });
    return 0;
}
