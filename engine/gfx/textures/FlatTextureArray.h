#pragma once
// A stack of equally sized flat slices (class 187, dimension kind 5), each
// with its own mip chain, all in one buffer: slice s at s x sliceSize, mip m
// of a slice at mipChainSize(width, height, format, m). Created and filled by
// code slice by slice, uploaded as one array texture; the pixels stay in
// memory after the upload.
//
// Failures are reported with the texture's instance id and answer false; the
// contents stay as they were. Main thread only.

#include <cstdint>

#include "gfx/textures/RawPixelTexture.h"
#include "gfx/textures/images/PixelAccess.h"

namespace engine {

class FlatTextureArray : public RawPixelTexture {
public:
    FlatTextureArray(MemoryLabel label, int32_t mode);
    ~FlatTextureArray() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase.
    int32_t getDepthOrSliceCount() const override { return sliceCount_; }
    int32_t getDimensionKind() const override { return kTextureDimension2DArray; }
    void resetToDefaults() override;

    // The device must take arrays; sides powers of two within the device's
    // largest texture, slices within its largest array; a known format; the
    // whole array below 2 GiB. New pixels are 0xFF.
    bool create(int32_t width, int32_t height, int32_t slices, int32_t format, bool mipmaps);

    // Whole-mip access of one slice. Writes: `count` colours over the mip
    // (float), or exactly the mip's pixels (32-bit). Reads: `count` must hold
    // the mip's pixels.
    bool setPixels(int32_t count, const ColorF* colors, int32_t slice, int32_t mip);
    bool setPixels32(int32_t count, const Color32* pixels, int32_t slice, int32_t mip);
    bool getPixels(int32_t count, ColorF* out, int32_t slice, int32_t mip) const;
    bool getPixels32(int32_t count, Color32* out, int32_t slice, int32_t mip) const;
    // False without a report for a count of 0 or a null buffer.
    bool validatePixelAccess(int32_t count, const void* buffer, int32_t slice, int32_t mip) const;

    void apply(bool updateMipmaps);
    void rebuildMipmaps();
    // Nothing without array support, data or slice size.
    void uploadToGpu() override;
    // Frees the data (the slice size too) and deletes the GPU texture.
    void releaseData();

    uint32_t sliceSize() const { return sliceSize_; }
    // The first byte of one mip of one slice; null out of range or without data.
    uint8_t* mipData(int32_t slice, int32_t mip) const;

    // The stored form (no version of its own). A read whose data size is not
    // slices x the mip chain of the stored sides, format and mips is reported
    // and keeps no data.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    struct Stored;
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Takes the stored fields; true when `count` bytes are to be read into data_.
    bool adoptStored(const Stored& stored, uint32_t count, uint32_t bytesLeft);
    // The buffer must hold the mip's pixels.
    bool checkReadCount(int32_t count, int32_t mip) const;
    int32_t mipWidth(int32_t mip) const { return width_ >> mip > 0 ? width_ >> mip : 1; }
    int32_t mipHeight(int32_t mip) const { return height_ >> mip > 0 ? height_ >> mip : 1; }

    int32_t sliceCount_ = 0;
    // 64-bit products fit: create and reads keep the whole array below 2 GiB.
    uint32_t sliceSize_ = 0;
};

void registerFlatTextureArrayClass();

}  // namespace engine
