/*
 * Builds, copies and frees the pixel stores behind textures and finds single mip levels inside
 * them. Creation records the sizes first and derives the byte count from them; later lookups
 * compute addresses from the same fields, so changing a size while bytes are held would point them
 * at the wrong place. Level access goes through one range check that turns missing bytes or a bad
 * index into null.
 */
#include "gfx/textures/TextureImageData.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

int32_t pixelStorePadding(int32_t format) { return isCompressedTextureFormat(format) ? 0 : bytesPerPixel(format); }

TextureImageData* TextureImageData::create(MemoryLabel label, int32_t width, int32_t height, int32_t format,
                                           int32_t imageSize, int32_t imageCount, int32_t mipCount, bool fill,
                                           bool allocate) {
    void* memory = memAllocate(sizeof(TextureImageData), alignof(TextureImageData), label, 0, ENGINE_MEM_SITE);
    auto* store = new (memory) TextureImageData(label);
    store->width = width;
    store->height = height;
    store->format = format;
    store->imageSize = imageSize;
    store->imageCount = imageCount;
    store->mipCount = mipCount;
    if (allocate) {
        // dataSize() reads the fields assigned above, so they must be set first. One 4 x 4 image
        // of 64 bytes with 4-byte pixels gives 64 + 4 = 68 bytes.
        store->byteSize_ = store->dataSize() + static_cast<uint32_t>(pixelStorePadding(format));
        // A size of zero still asks for one byte, so hasBytes() does not depend on the size being
        // positive.
        store->bytes_ = static_cast<uint8_t*>(memAllocate(store->byteSize_ == 0 ? 1 : store->byteSize_, 32, label,
                                                          0, ENGINE_MEM_SITE));
        if (fill) std::memset(store->bytes_, 0xCD, store->byteSize_);
    }
    return store;
}

TextureImageData* TextureImageData::copy(const TextureImageData& source, MemoryLabel label) {
    TextureImageData* store = create(label, source.width, source.height, source.format, source.imageSize,
                                     source.imageCount, source.mipCount, false, false);
    // A source that holds sizes only yields a copy that holds sizes only.
    if (source.bytes_ != nullptr) {
        store->byteSize_ = source.byteSize_;
        store->bytes_ = static_cast<uint8_t*>(memAllocate(source.byteSize_ == 0 ? 1 : source.byteSize_, 32, label,
                                                          0, ENGINE_MEM_SITE));
        std::memcpy(store->bytes_, source.bytes_, source.byteSize_);
    }
    return store;
}

TextureImageData::~TextureImageData() {
    if (bytes_ != nullptr) memFree(bytes_, label_);
}

uint8_t* TextureImageData::mipData(int32_t imageIndex, int32_t mip) const {
    // `mip` is checked against the stored count because mipChainSize alone would give an offset
    // past this image's levels.
    if (bytes_ == nullptr || imageIndex < 0 || imageIndex >= imageCount || mip < 0 || mip >= mipCount)
        return nullptr;
    return bytes_ + static_cast<size_t>(imageIndex) * static_cast<size_t>(imageSize) +
           mipChainSize(width, height, format, mip);
}

TextureLevelsView TextureImageData::levelsView() const {
    TextureLevelsView view;
    view.pixels = bytes_;
    view.imageStride = imageSize;
    view.width = width;
    view.height = height;
    view.imageCount = imageCount;
    view.format = format;
    view.mipCount = mipCount;
    return view;
}

bool TextureImageData::getMipImage(int32_t imageIndex, int32_t mip, ImageRef* out) const {
    *out = ImageRef{};
    uint8_t* data = mipData(imageIndex, mip);
    if (data == nullptr || isCompressedTextureFormat(format)) return false;
    // A side stops at 1 when the shift empties it: an 8 x 2 store has a 2 x 1 image at mip 2.
    const int32_t mipWidth = width >> mip > 0 ? width >> mip : 1;
    const int32_t mipHeight = height >> mip > 0 ? height >> mip : 1;
    *out = ImageRef(mipWidth, mipHeight, rowBytes(mipWidth, format), format, data);
    return out->pixels != nullptr;
}

}  // namespace engine
