#pragma once
// A three-dimensional texture (class 117, dimension kind 3) whose whole mip
// chain lives in one buffer, with one pixel of tail bytes. Sides are powers of
// two of at most 2048; block-compressed formats are refused. Mip m starts at
// volumeMipOffset(format, m, ...) and is addressed as a flat image of its width
// and height x depth. Uploaded when the device takes 3D textures; a texture
// that is not readable drops its pixels after the upload.
//
// Failures are reported with the texture's instance id and answer false. Main
// thread only.

#include <cstdint>

#include "gfx/textures/RawPixelTexture.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/PixelAccess.h"

namespace engine {

constexpr int32_t kMaxVolumeTextureSide = 2048;

// Bytes of the levels below `mip`: the sum of max(1, w >> i) x max(1, h >> i)
// x max(1, d >> i) x bytes per pixel.
uint64_t volumeMipOffset(int32_t format, int32_t mip, int32_t width, int32_t height, int32_t depth);

class VolumeTexture : public RawPixelTexture {
public:
    VolumeTexture(MemoryLabel label, int32_t mode);
    ~VolumeTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase.
    int32_t getDepthOrSliceCount() const override { return depth_; }
    int32_t getDimensionKind() const override { return kTextureDimension3D; }
    // The first depth slice of mip 0 into the destination; false without data.
    bool copyToImage(const ImageRef& destination, int32_t blitMode) const;

    bool create(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmaps);

    // Whole-level access: `count` colours over the level (float), exactly the
    // level's pixels (32-bit); reads fill the caller's buffer with the level.
    bool setPixels(int32_t count, const ColorF* colors, int32_t mip);
    bool setPixels32(int32_t count, const Color32* pixels, int32_t mip);
    bool getPixels(ColorF* out, int32_t mip) const;
    bool getPixels32(Color32* out, int32_t mip) const;
    // False without a report for a count of 0 or a null buffer.
    bool validateWrite(int32_t mip, int32_t count, const void* buffer) const;
    bool validateRead(int32_t mip, const void* buffer) const;

    void apply(bool updateMipmaps);
    void rebuildMipmaps();
    // Nothing without 3D support or data; an unreadable texture then frees its data.
    void uploadToGpu() override;
    // One level as a flat image of its width and height x depth; no pixels out
    // of range or without data.
    ImageRef mipImage(int32_t mip) const;

    // Stored form version 2; version 1 stored a has-mips flag for the count. A
    // data size other than the chain of the stored sides, format and mips is
    // reported and keeps no data.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    struct Stored;
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    bool adoptStored(const Stored& stored, uint32_t count, uint32_t bytesLeft);
    // size + one pixel, 0xCD-filled when asked; null when memory fails.
    static uint8_t* allocateData(uint64_t size, int32_t format, bool fill);
    int32_t levelSide(int32_t side, int32_t mip) const { return side >> mip > 0 ? side >> mip : 1; }

    int32_t depth_ = 0;
};

void registerVolumeTextureClass();

}  // namespace engine
