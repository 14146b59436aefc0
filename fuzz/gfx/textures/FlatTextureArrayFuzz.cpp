// Reads arbitrary bytes as a stored texture array, streamed, byte-swapped or
// converting (TextureStoredFormFuzzing.h) and set up after load, then reads
// every pixel of the last slice's top level and uploads it (the array has no
// set-up of its own): stored sizes that do not describe the bytes must leave
// no data to address.
// Seeds: the writer's records of a mipmapped, a block-compressed and an empty array.

#include <vector>

#include "TextureStoredFormFuzzing.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"

using namespace engine;

void writeFuzzSeeds() {
    {
        FlatTextureArray texture(kMemDefault, 0);
        GpuCaps& caps = *getGpuCaps();
        caps.supportsTextureArrays = true;
        caps.maxTextureSize = 64;
        caps.maxTextureArraySlices = 8;
        texture.create(8, 4, 3, kTexFormatRGBA32, true);
        fuzz::addStoredTextureSeeds("mipmapped", texture);
        texture.create(8, 8, 2, kTexFormatDXT5, false);
        fuzz::addStoredTextureSeeds("blocks", texture);
    }
    FlatTextureArray empty(kMemDefault, 0);
    fuzz::addStoredTextureSeeds("empty", empty);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::readStoredTexture<FlatTextureArray>(input, size, kClassNameFlatTextureArray, [](FlatTextureArray& texture) {
        // Sides are checked only when data was kept.
        if (texture.data() == nullptr) return;
        const int64_t count = int64_t{texture.getWidth()} * texture.getHeight();
        if (count <= 0 || count > (1 << 16)) return;
        std::vector<Color32> pixels(static_cast<size_t>(count));
        texture.getPixels32(static_cast<int32_t>(count), pixels.data(), texture.getDepthOrSliceCount() - 1, 0);
        texture.uploadToGpu();
    });
    return 0;
}
