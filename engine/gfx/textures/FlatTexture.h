#pragma once
// The ordinary two-dimensional texture asset (class 28): pixel data in a
// shared pixel store, created by code or loaded, and uploaded to the device.
// Data the device cannot take as it is (a side that is not a power of two on
// a restricted device, or not a multiple of the format's block) goes up as a
// device-sized scaled main texture and a padded second one, or (usage mode 6)
// as the padded copy alone. Readable textures keep their pixels after upload;
// others drop them.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/PixelAccess.h"
#include "objects/serialize/StreamedDataInfo.h"

namespace engine {

// Creation flags.
constexpr int32_t kFlatTextureMips = 1;
constexpr int32_t kFlatTextureNoFill = 4;
constexpr int32_t kFlatTextureKeepGpu = 8;
constexpr int32_t kFlatTextureNative = 16;

// The largest side a texture may have.
constexpr int32_t kMaxTextureSide = 16384;

// The usage mode that pads instead of scaling.
constexpr int32_t kUsageModePadded = 6;

// Whether the device takes non-power-of-two sides: mipmapped needs full support.
bool deviceSupportsNpot(bool mipmapped);
// The side the device texture gets: rounded to the format's block, then to a
// power of two where the device needs one.
int32_t roundTextureSizeForDevice(int32_t size, bool mipmapped, int32_t format);
// How many mip levels the source exceeds the destination by.
int32_t mipLevelsBetween(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                         int32_t destinationHeight);

// Bytes of one level, and of the first `count` levels of a chain, in 64 bits
// (a 16384-square float level does not fit in 32).
uint64_t textureLevelSize64(int32_t width, int32_t height, int32_t format);
uint64_t textureChainSize64(int32_t width, int32_t height, int32_t format, int32_t count);

// The byte-swapped read's pixel fix-up: formats 2, 7 and 13 swap 16-bit
// units, format 6 32-bit ones; other formats are left alone.
void swapPixelBytesForFormat(int32_t format, void* data, uint32_t byteCount);

// Whether the active colour target may be read back: the device reads every
// target, or the target is not the back buffer.
bool canReadPixelsDirectly();
// Formats 3, 4, 5, 6, 17 and 20; format 1 on target-read kinds 8, 11 and 16.
bool isFormatReadableFromTarget(int32_t format);

class FlatTexture : public TextureBase {
public:
    FlatTexture(MemoryLabel label, int32_t mode);
    ~FlatTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase.
    void applySamplerSettings() override;
    TextureId getSamplingGpuId() const override { return hasSecondTexture_ ? secondGpuTextureId_ : gpuTextureId_; }
    int32_t getWidth() const override { return deviceWidth_; }
    int32_t getHeight() const override { return deviceHeight_; }
    bool hasMipmaps() const override { return mipCount_ > 1; }
    int32_t getDataWidth() const override { return dataWidth_; }
    int32_t getDataHeight() const override { return dataHeight_; }
    int32_t getDimensionKind() const override { return dimensionKind_; }
    bool isNpotAllowed() const override;
    bool canReupload() const override;
    void releaseGpuTexture(bool force) override;
    void reupload() override;

    // Checks the request, then initialize. A mip count of -1 means 1, or the
    // full chain of the device-rounded size with kFlatTextureMips. A native
    // handle is wrapped as the GPU texture and there is no pixel store.
    virtual bool create(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                        int32_t mipCount, void* nativeTexture);
    bool initialize(int32_t width, int32_t height, int32_t format, int32_t imageSize, int32_t flags,
                    int32_t imageCount, int32_t mipCount);
    virtual void uploadToGpu();
    // Mode bit 0x20: nothing. A streamed texture registers its ids, has the
    // device complete its queued upload unless that has finished (a texture
    // never queued is reported) and drops its store; any other texture with a
    // store uploads it.
    void finishSetup(int32_t mode) override;
    // A streamed texture queues its upload as soon as its fields are read.
    void afterRead() override;

    // Describes the streamed pixel data in a request of the upload queue and
    // enqueues it, keeping the fence; false without a streamed-data path, with
    // no sides to upload, or without a store to take the sizes from (reported).
    virtual bool queueStreamedUpload();
    // The store's sizes, the wrap bits, whether (and into what) the data must
    // be converted first, the upload mip count and the second texture.
    virtual void fillStreamedUploadRequest(TextureUploadRequest& request);
    // The fence of the last queued streamed upload; zero until one is queued.
    virtual UploadFence getUploadFence() const { return uploadFence_; }
    // The best-matching level of one image into the caller's image; reported
    // false without a store.
    virtual bool copyToImage(const ImageRef& destination, int32_t blitMode, bool pickNearestMip, int32_t imageIndex);

    void unshareImageData();

    // The stored form (FlatTextureTransfer.cpp). Reads rebuild the pixel store
    // and the device sizes; stored sizes that do not describe a store of the
    // sides, format, levels and images, or not the stored bytes, are reported
    // and leave an empty texture (which writes the sizes of one without a store).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    const StreamedDataInfo& streamedData() const { return streamedData_; }
    // For writers of data: the pixels lie in `where`, a range of a resource
    // file, instead of in the stored object. The store keeps its sizes and
    // drops its bytes.
    void setStreamedData(const StreamedDataInfo& where);
    bool getWritableMipImage(int32_t imageIndex, int32_t mip, ImageRef* out);
    int32_t computeMipCount() const;
    void releaseAll();
    void releaseGpuTextures();

    TextureImageData* imageData() const { return static_cast<TextureImageData*>(imageData_); }
    // The store's format, else the requested one (-1 reads as 5).
    int32_t getFormat() const;
    bool isReadable() const { return readable_; }
    void setReadable(bool readable) { readable_ = readable; }
    bool isPowerOfTwoData() const { return isPowerOfTwo_; }
    bool isUploaded() const { return uploaded_; }
    bool hasSecondTexture() const { return hasSecondTexture_; }
    TextureId secondGpuTextureId() const { return secondGpuTextureId_; }
    int32_t creationFlags() const { return creationFlags_; }
    bool pixelsDiscarded() const { return pixelsDiscarded_; }
    void setPixelsDiscarded(bool discarded) { pixelsDiscarded_ = discarded; }

    // Pixel access, apply and compression (FlatTexturePixels.cpp). Reads and
    // writes need checkReadable; failures report (checkReadable's once per
    // text) and answer false, nothing or white. Writers unshare the store first.
    bool checkReadable() const;
    int32_t imageCount() const { return imageData() != nullptr ? imageData()->imageCount : 0; }
    bool hasMipChain() const { return (creationFlags_ & kFlatTextureMips) != 0 || hasMipmaps(); }
    ColorF getPixel(int32_t image, int32_t x, int32_t y) const;
    ColorF getPixelBilinear(int32_t image, float u, float v) const;
    bool getPixelsBlock(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorF* out,
                        int32_t image) const;
    bool getPixelsBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, Color32* out,
                          int32_t image) const;
    // One mip of image 0 as RGBA32; block data decoded in software.
    bool readPixelsRgba32(int32_t mip, Color32* out, int32_t count) const;
    void setPixel(int32_t image, int32_t x, int32_t y, const ColorF& color);
    void setPixelsBlock(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t colorCount,
                        const ColorF* colors, int32_t mip, int32_t image);
    // Silent: nothing unless the count is the mip's pixels or the rectangle lies inside it.
    void writePixelsRgba32(int32_t mip, const Color32* pixels, int32_t count);
    void writePixelsRgba32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                               const Color32* pixels);
    bool loadRawTextureData(const void* bytes, int32_t size);
    void apply(bool updateMipmaps, bool makeNoLongerReadable);
    void rebuildMipmaps();
    bool resize(int32_t width, int32_t height, int32_t format, bool mipmaps);
    // From the active colour target into mip 0 of the image at (destX, destY).
    void readPixelsFromRenderTarget(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                    int32_t destX, int32_t destY, bool flip, bool rebuildMips);
    // To DXT5 with alpha, else DXT1, when the device takes DXT5.
    void compress(bool highQuality);
    // Mip 0 of image 0; kind 0 PNG, 1 JPEG.
    bool encodeToImageFile(DynamicArray<uint8_t>& out, int32_t kind, int32_t quality);
    bool encodeToPng(DynamicArray<uint8_t>& out) { return encodeToImageFile(out, 0, 0); }
    bool encodeToJpeg(DynamicArray<uint8_t>& out, int32_t quality) { return encodeToImageFile(out, 1, quality); }

protected:
    // Replaces the pixel store (the texture takes over the caller's reference).
    void setImageData(TextureImageData* store);
    MemoryLabel storeLabel() const;

    int32_t dimensionKind_ = 0;
    int32_t dataWidth_ = 0;
    int32_t dataHeight_ = 0;
    int32_t requestedFormat_ = -1;
    int32_t deviceWidth_ = 0;
    int32_t deviceHeight_ = 0;
    int32_t creationFlags_ = 0;
    bool isPowerOfTwo_ = true;
    bool uploaded_ = false;
    bool hasSecondTexture_ = false;
    bool readable_ = true;
    bool pixelsDiscarded_ = false;
    TextureId secondGpuTextureId_ = 0;
    StreamedDataInfo streamedData_;
    UploadFence uploadFence_;

private:
    bool checkImageAndMip(int32_t image, int32_t mip) const;
    bool wrapsByClamping() const { return samplerSettings_.wrapMode != 0; }
    struct StoredSizes;
    enum class StoredRead { refused, sizesOnly, withBytes };
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Steps after the fields: sizes, a new store (with bytes when `allocate`
    // and the sizes hold); the stored bytes are read into it only withBytes.
    StoredRead rebuildFromStored(const StoredSizes& stored, uint32_t dataCount, bool allocate, uint32_t bytesLeft);
    void destroyGpuIds();
    // The main and second upload stores, each holding a reference of its own.
    void prepareUploadImages(TextureImageData** main, TextureImageData** second);
    // `fill`: 0xCD first, for a store whose levels are not written whole.
    TextureImageData* allocateDeviceSizedStore(int32_t format, bool fill) const;
    void uploadStore(TextureImageData* store, TextureId id, uint32_t flags);
};

void registerFlatTextureClass();
ReflectedObject* createFlatTexture(MemoryLabel label, int32_t mode);

}  // namespace engine
