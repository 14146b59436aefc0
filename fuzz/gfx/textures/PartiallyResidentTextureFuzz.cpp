// Reads arbitrary bytes as a stored partially resident texture, streamed,
// byte-swapped or converting (TextureStoredFormFuzzing.h), and set up after
// load. The record holds only sizes and sampler settings; neither the read nor
// the set-up may create the texture, so that no tile operation reaches a
// device texture the record describes.
// Seeds: the writer's records of a default and a described texture.

#include "TextureStoredFormFuzzing.h"
#include "gfx/textures/PartiallyResidentTexture.h"
#include "objects/model/ClassIds.h"

using namespace engine;

void writeFuzzSeeds() {
    PartiallyResidentTexture texture(kMemDefault, 0);
    fuzz::addStoredTextureSeeds("default", texture);
    texture.setColorSpaceFlagNoApply(1);
    texture.samplerSettings().anisoLevel = 4;
    fuzz::addStoredTextureSeeds("described", texture);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzz::readStoredTexture<PartiallyResidentTexture>(
        input, size, kClassNamePartiallyResidentTexture, [](PartiallyResidentTexture& texture) {
            if (texture.isCreated()) fuzz::failCheck("a stored record created the device texture", __FILE__, __LINE__);
            texture.validateTile(0, 0, 0);
        });
    return 0;
}
