#pragma once
// The cube-map array texture asset (class 188): cubes of one square face size
// and format, uploaded as one device texture. The pixels are one plain block:
// face f of cube c (faces +X, -X, +Y, -Y, +Z, -Z) at (c x 6 + f) x the face
// bytes, each face followed by its mip levels. The block stays in memory
// after upload; only unloadData drops it.
//
// Main thread only. Pixel writes do not upload; callers apply afterwards.
// Failures are reported with the instance id and leave the old data, except
// that a successful allocation in create replaces the old block.

#include <cstdint>

#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/PixelAccess.h"

namespace engine {

class CubemapArrayTexture : public TextureBase {
public:
    CubemapArrayTexture(MemoryLabel label, int32_t mode);
    ~CubemapArrayTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase.
    int32_t getWidth() const override { return faceSize_; }
    int32_t getHeight() const override { return faceSize_; }
    bool hasMipmaps() const override { return mipCount_ > 1; }
    bool canReupload() const override { return isReadable(); }
    int32_t getDimensionKind() const override { return kTextureDimensionCubeArray; }
    int32_t getDepthOrSliceCount() const override { return cubeCount_ * 6; }
    void releaseGpuTexture(bool force) override;
    void reupload() override;
    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;

    // Checks the device, sizes, format and slice limit; the face height is
    // only checked, never kept. Every byte of the new block is 0xFF.
    bool create(int32_t faceSize, int32_t faceHeight, int32_t cubeCount, int32_t format, bool mipChain);
    void rebuildMipChains();
    void upload();
    void apply(bool rebuildMips);
    // Frees the block and deletes the GPU texture.
    void unloadData();

    // One mip level of one face of one cube. A zero count or null colours is
    // false without a report.
    bool setPixels(int32_t count, const ColorF* colors, int32_t face, int32_t cube, int32_t mip);
    bool setPixels32(int32_t count, const Color32* colors, int32_t face, int32_t cube, int32_t mip);
    bool getPixels(int32_t count, ColorF* colors, int32_t face, int32_t cube, int32_t mip) const;
    bool getPixels32(int32_t count, Color32* colors, int32_t face, int32_t cube, int32_t mip) const;
    // Level 0 of face 0 of cube 0 into the caller's image.
    bool copyFirstFace(const ImageRef& destination, int32_t blitMode) const;

    int32_t faceSize() const { return faceSize_; }
    int32_t cubeCount() const { return cubeCount_; }
    int32_t format() const { return format_; }
    const uint8_t* pixels() const { return pixels_; }
    uint32_t dataSize() const { return dataSize_; }
    uint64_t faceBytes() const { return faceBytes_; }
    bool isUploaded() const { return uploaded_; }
    // Pixels in memory, or a persistent object whose file still holds it.
    bool isReadable() const { return pixels_ != nullptr || hasStoredSource(); }
    bool keepsPixelsReadable() const { return readable_; }
    // An apply that makes the texture unreadable: the readable flag cleared,
    // the texture marked as made unreadable. Script pixel calls then refuse it.
    void markNoLongerReadable() {
        readable_ = false;
        madeUnreadable_ = true;
    }
    bool madeUnreadable() const { return madeUnreadable_; }
    void setNoReupload(bool value) { noReupload_ = value; }

    // The stored form (CubemapArrayTextureTransfer.cpp). A block that the
    // stored face size, count, format and mips do not fit is reported and
    // dropped.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    struct StoredFields;
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // After the fields of a read: the new block for `count` bytes, or none
    // (reported) when the fields cannot describe it.
    uint8_t* replaceBlockFromStored(const StoredFields& fields, uint32_t count, uint32_t bytesLeft);
    // The level's data and side, or null after reporting a bad face, cube or mip.
    uint8_t* levelData(int32_t face, int32_t cube, int32_t mip, int32_t* side) const;
    void deleteGpuTexture();
    void reportFault(const char* text) const;

    int32_t faceSize_ = 0;
    int32_t cubeCount_ = 0;
    int32_t format_ = 5;
    uint8_t* pixels_ = nullptr;
    uint32_t dataSize_ = 0;
    // 64 bits: one 16384-square float face with its chain does not fit in 32.
    uint64_t faceBytes_ = 0;
    bool uploaded_ = false;
    bool readable_ = true;
    bool madeUnreadable_ = false;
    bool noReupload_ = false;
};

void registerCubemapArrayTextureClass();
ReflectedObject* createCubemapArrayTexture(MemoryLabel label, int32_t mode);

}  // namespace engine
