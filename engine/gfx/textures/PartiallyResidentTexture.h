#pragma once
// A flat texture whose memory the device commits tile by tile (class 171,
// dimension kind 2): created on the device with its full size and mip chain
// but no pixels; code uploads or releases single tiles of single levels. It
// keeps no pixels in memory and needs the device's sparse-texture support.
//
// Tile reports carry the texture's instance id, create's do not; failures
// answer false or do nothing. Main thread only.

#include <cstdint>

#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/PixelAccess.h"

namespace engine {

constexpr int32_t kMaxSparseTextureSide = 16384;

class PartiallyResidentTexture : public TextureBase {
public:
    PartiallyResidentTexture(MemoryLabel label, int32_t mode);
    ~PartiallyResidentTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase.
    int32_t getWidth() const override { return width_; }
    int32_t getHeight() const override { return height_; }
    int32_t getDataWidth() const override { return width_; }
    int32_t getDataHeight() const override { return height_; }
    bool hasMipmaps() const override { return mipCount_ > 1; }
    int32_t getDimensionKind() const override { return kTextureDimension2D; }
    // The device texture is not made again after a load or a reset.
    bool canReupload() const override { return false; }
    void releaseGpuTexture(bool force) override;
    void reupload() override {}

    // A mip request of -1 is the full chain, below 1 one level, else cut to the chain.
    bool create(int32_t width, int32_t height, int32_t format, int32_t mipCount, bool linear);
    // `size` bytes of one tile; null data releases the tile.
    void updateTile(int32_t tileX, int32_t tileY, int32_t mip, const void* data, int32_t size);
    // RGBA32 pixels, converted to the texture's format through scratch memory.
    void updateTileFromRgba32(int32_t tileX, int32_t tileY, int32_t mip, const Color32* pixels, int32_t count);
    // Tile indexes are checked against the tile counts of mip 0 at every mip;
    // the device refuses tiles that lie outside their level.
    bool validateTile(int32_t tileX, int32_t tileY, int32_t mip) const;
    void tileSizeAtMip(int32_t mip, int32_t* width, int32_t* height) const;

    int32_t getFormat() const { return format_; }
    bool isCreated() const { return created_; }
    int32_t tileWidth() const { return tileWidth_; }
    int32_t tileHeight() const { return tileHeight_; }

    // Width, height, mip count, format, colour space, sampler settings.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t tileWidth_ = 1;
    int32_t tileHeight_ = 1;
    int32_t format_ = 5;
    bool created_ = false;
};

void registerPartiallyResidentTextureClass();

}  // namespace engine
