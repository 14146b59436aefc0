#pragma once
// The shared pixel store of a flat texture (and of the cube map built on it):
// every image with its whole mip chain in one byte array, image i at
// i x imageSize, level m of an image at mipChainSize(width, height, format, m),
// plus one pixel of tail bytes for pixel formats so that a read one pixel past
// the end stays inside. Reference counted: the last release frees it with the
// label it was made under.
//
// Threads: a store is written only while its count is 1 (writers unshare it
// first); shared stores are read from any thread.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/LevelExtraction.h"
#include "objects/model/RefCountedData.h"

namespace engine {

// 0 for block-compressed formats, else the format's bytes per pixel.
int32_t pixelStorePadding(int32_t format);

class TextureImageData final : public RefCountedData {
public:
    // Sizes only; with `allocate` the bytes (imageSize x imageCount plus the
    // tail), 0xCD-filled with `fill`.
    static TextureImageData* create(MemoryLabel label, int32_t width, int32_t height, int32_t format,
                                    int32_t imageSize, int32_t imageCount, int32_t mipCount, bool fill,
                                    bool allocate);
    // A copy of the fields and bytes under `label`.
    static TextureImageData* copy(const TextureImageData& source, MemoryLabel label);

    // Drops one reference; the last frees the store under its label.
    void releaseStore() { release(label_); }

    bool hasBytes() const { return bytes_ != nullptr; }
    uint8_t* bytes() const { return bytes_; }
    uint32_t byteSize() const { return byteSize_; }
    // imageSize x imageCount: the bytes without the tail.
    uint32_t dataSize() const { return static_cast<uint32_t>(imageSize) * static_cast<uint32_t>(imageCount); }
    MemoryLabel label() const { return label_; }

    // One mip of one image; false (and a zeroed reference) without bytes, for a
    // block-compressed format or out of range.
    bool getMipImage(int32_t imageIndex, int32_t mip, ImageRef* out) const;
    uint8_t* mipData(int32_t imageIndex, int32_t mip) const;
    // The store's images as the level extraction reads them.
    TextureLevelsView levelsView() const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t imageSize = 0;
    int32_t imageCount = 0;
    int32_t mipCount = 0;

private:
    explicit TextureImageData(MemoryLabel label) : label_(label) {}
    ~TextureImageData() override;

    MemoryLabel label_;
    uint8_t* bytes_ = nullptr;
    uint32_t byteSize_ = 0;
};

}  // namespace engine
