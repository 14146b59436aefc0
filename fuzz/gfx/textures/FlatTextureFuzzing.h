#pragma once
// The checks the stored flat texture and cube-map targets share, on what a
// read left before it is set up: the store's bytes are exactly what its sizes
// name (every one is touched), it holds at most a cube map's six images, and
// the texture writes a record that reads back to the same store.

#include <cstdint>
#include <cstring>

#include "TextureStoredFormFuzzing.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageData.h"

namespace engine::fuzz {

template <typename Texture>
void checkStoredFlatTexture(Texture& texture) {
    const TextureImageData* store = texture.imageData();
    ENGINE_FUZZ_CHECK(store != nullptr);
    ENGINE_FUZZ_CHECK(store->imageCount >= 0 && store->imageCount <= kCubeFaceCount);
    if (store->hasBytes()) {
        ENGINE_FUZZ_CHECK(store->byteSize() == store->dataSize() + static_cast<uint32_t>(pixelStorePadding(store->format)));
        uint32_t sum = 0;
        for (uint32_t i = 0; i < store->byteSize(); ++i) sum += store->bytes()[i];
        volatile uint32_t touched = sum;
        (void)touched;
    }
    // A readable texture without bytes would read its sizes' worth of bytes back.
    if (texture.isReadable()) return;
    DynamicArray<uint8_t> written = writeStoredTexture(texture);
    Texture back(kMemDefault, 0);
    ByteArrayPageSource source(&written);
    ArchiveReader reader(0, kMemDefault);
    reader.stream.attach(&source, 0, static_cast<uint32_t>(written.size()));
    back.transferRead(reader);
    reader.stream.detach();
    const TextureImageData* again = back.imageData();
    ENGINE_FUZZ_CHECK(again != nullptr);
    ENGINE_FUZZ_CHECK(again->width == store->width && again->height == store->height &&
                      again->format == store->format && again->imageSize == store->imageSize &&
                      again->imageCount == store->imageCount && again->mipCount == store->mipCount);
    ENGINE_FUZZ_CHECK(again->hasBytes() == store->hasBytes());
    if (store->hasBytes()) ENGINE_FUZZ_CHECK(std::memcmp(again->bytes(), store->bytes(), store->dataSize()) == 0);
}

}  // namespace engine::fuzz
