/*
 * Keeps a 3D texture's complete mip chain in one CPU buffer, gives callers access to it level by
 * level, uploads it to the GPU and stores it in archives. Two routes fill the buffer: create sizes
 * it from arguments, and adoptStored checks sizes that came from an archive before the bytes are
 * copied in. Both measure the chain with volumeMipOffset, which mipImage also uses to find a
 * level, so the three must agree on the layout. Pixel access validates first and then works on the
 * flat image from mipImage. Edits stay in CPU memory until apply or uploadToGpu runs, and the
 * upload may free that memory.
 */
#include "gfx/textures/VolumeTexture.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureTransferFields.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

// One descriptor for the whole class: registration fills in a record around its address, and both
// descriptor getters return that same address.
ClassDescriptor gVolumeTextureDescriptor{};

// Shared by transferSchema and transferSafeRead, so the described layout and the converting reader
// name the same version.
constexpr int32_t kStoredVersion = 2;
// Exclusive limit of 2^31 bytes. A size that create accepts therefore fits both the 32-bit
// dataSize_ and the signed 32-bit size passed to the device.
constexpr uint64_t kLargestVolumeBytes = uint64_t{1} << 31;

// Does nothing; it gives the startup and shutdown hooks of the class record a function to point
// at.
void emptyClassHook() {}

// 0 passes: a side of 0 makes an empty texture.
bool isPowerOfTwoOrZero(int32_t value) { return value >= 0 && (value & (value - 1)) == 0; }

// Wraps the factory template in a plain function, whose address goes into the class record.
ReflectedObject* createVolumeTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<VolumeTexture>(label, mode);
}

}  // namespace

// Passing the full mip count as mip gives the size of the whole chain, which is how create and
// adoptStored use it. For 4x4x4 at 4 bytes per pixel, mip 1 starts at 256, mip 2 at 256 + 32 =
// 288, and mip 3 gives the total of 292.
uint64_t volumeMipOffset(int32_t format, int32_t mip, int32_t width, int32_t height, int32_t depth) {
    // Widened to 64 bits before any product: 2048x2048x2048 is already 2^33 pixels, past what 32
    // bits can hold.
    const uint64_t pixelBytes = static_cast<uint32_t>(bytesPerPixel(format));
    uint64_t total = 0;
    // The bound of 32 keeps the shifts below within the width of an int32_t, whatever mip is
    // passed.
    for (int32_t level = 0; level < mip && level < 32; ++level) {
        // Each side stops at 1 on its own, so an 8x2x1 texture goes on as 4x1x1, 2x1x1 and 1x1x1.
        // A side of 0 also counts as 1 here.
        const uint64_t w = static_cast<uint32_t>(width >> level > 0 ? width >> level : 1);
        const uint64_t h = static_cast<uint32_t>(height >> level > 0 ? height >> level : 1);
        const uint64_t d = static_cast<uint32_t>(depth >> level > 0 ? depth >> level : 1);
        total += w * h * d * pixelBytes;
    }
    return total;
}

VolumeTexture::VolumeTexture(MemoryLabel label, int32_t mode) : RawPixelTexture(label, mode) {}

VolumeTexture::~VolumeTexture() = default;

ClassDescriptor* VolumeTexture::staticDescriptor() { return &gVolumeTextureDescriptor; }
const ClassDescriptor* VolumeTexture::classDescriptor() const { return &gVolumeTextureDescriptor; }

// Names TextureBase as the parent and hands over the factory and the object size, so that the type
// registry can create instances by class.
void VolumeTexture::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gVolumeTextureDescriptor, TextureBase::staticDescriptor(), &createVolumeTexture,
                              kClassNameVolumeTexture, kClassIdVolumeTexture, sizeof(VolumeTexture), false);
    record.extraFlag = 1;
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
}

void registerVolumeTextureClass() { VolumeTexture::registerClass(); }

// The extra pixel at the end is not part of size, and dataSize_ leaves it out too. Code that walks
// the chain must stop at dataSize_, not at the end of the allocation.
uint8_t* VolumeTexture::allocateData(uint64_t size, int32_t format, bool fill) {
    const uint64_t bytes = size + static_cast<uint32_t>(bytesPerPixel(format));
    uint8_t* data = allocatePixels(bytes);
    if (data != nullptr && fill) std::memset(data, 0xCD, bytes);
    return data;
}

bool VolumeTexture::copyToImage(const ImageRef& destination, int32_t blitMode) const {
    if (data_ == nullptr) return false;
    // Uses height_ without the depth factor that mipImage applies, which limits the blit to the
    // slice at the start of the buffer.
    const ImageRef source(width_, height_, width_ * bytesPerPixel(format_), format_, data_);
    blitImage(destination, source, blitMode);
    return true;
}

// All checks and the allocation come before the first change to a member, so a failed call leaves
// the previous texture and its pixels as they were.
bool VolumeTexture::create(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmaps) {
    const auto fail = [this](const StdString& text) { return reportFailure(text); };
    // The test clears the lowest set bit: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. Negative
    // sides fail as well.
    if (!isPowerOfTwoOrZero(width) || !isPowerOfTwoOrZero(height) || !isPowerOfTwoOrZero(depth))
        return fail(formatString("A volume texture needs power-of-two sides, not %dx%dx%d", width, height, depth));
    if (!isKnownTextureFormat(format)) return fail(formatString("Invalid volume texture format %d", format));
    if (isCompressedTextureFormat(format))
        return fail(formatString("Volume textures cannot use the block-compressed format %d", format));
    if (width > kMaxVolumeTextureSide || height > kMaxVolumeTextureSide || depth > kMaxVolumeTextureSide)
        return fail(formatString("Volume texture of %dx%dx%d has a side above %d", width, height, depth,
                                 kMaxVolumeTextureSide));
    const int32_t mipCount = mipmaps ? mipLevelCount(width, height, depth) : 1;
    // Needs the side limit checked above: with sides of at most 2048 the 64-bit sum cannot
    // overflow, and the size test below sees the true value.
    const uint64_t size = volumeMipOffset(format, mipCount, width, height, depth);
    if (size >= kLargestVolumeBytes)
        return fail(formatString("A volume texture of %dx%dx%d needs %llu bytes, too many", width, height, depth,
                                 static_cast<unsigned long long>(size)));
    uint8_t* data = allocateData(size, format, true);
    if (data == nullptr) return false;
    // The old pixels go only once the new buffer exists; releasing them earlier would lose them
    // when the allocation fails.
    releaseData();
    width_ = width;
    height_ = height;
    depth_ = depth;
    format_ = format;
    setMipCountField(mipCount);
    data_ = data;
    dataSize_ = static_cast<uint32_t>(size);
    updateTexelSize();
    return true;
}

// Slices of a level lie one after another, so they can be treated as one tall image. Mip 1 of an
// 8x8x4 texture is 4 wide and 4 * 2 = 8 high, and row y of slice z is row z * 4 + y.
ImageRef VolumeTexture::mipImage(int32_t mip) const {
    if (data_ == nullptr || mip < 0 || mip >= mipCount_) return ImageRef{};
    const int32_t width = levelSide(width_, mip);
    const int32_t height = levelSide(height_, mip) * levelSide(depth_, mip);
    return ImageRef(width, height, rowBytes(width, format_), format_,
                    data_ + volumeMipOffset(format_, mip, width_, height_, depth_));
}

// Guards every pixel read and, through validateWrite, every pixel write. Once it has passed,
// mipImage has data and a valid level, so callers use its result without another test.
bool VolumeTexture::validateRead(int32_t mip, const void* buffer) const {
    if (buffer == nullptr) return false;
    if (data_ == nullptr) return reportFailure("The volume texture has no pixel data");
    if (mip < 0 || mip >= getMipCount())
        return reportFailure(formatString("Volume texture mip %d is outside its %d mip levels", mip, getMipCount()));
    return true;
}

// The count is tested first, so an empty write ends quietly even on a texture without pixels,
// where validateRead would report a failure.
bool VolumeTexture::validateWrite(int32_t mip, int32_t count, const void* buffer) const {
    if (count == 0) return false;
    return validateRead(mip, buffer);
}

bool VolumeTexture::setPixels(int32_t count, const ColorF* colors, int32_t mip) {
    if (!validateWrite(mip, count, colors)) return false;
    const ImageRef level = mipImage(mip);
    return setImagePixels(level.pixels, level.width, level.height, format_, 0, 0, level.width, level.height, count,
                          colors);
}

// Unlike setPixels, it insists on an exact count, because the blit below reads a whole level from
// the caller's array and a shorter one would be overrun. Mip 1 of an 8x8x4 texture takes 4 * 4 * 2
// = 32 pixels.
bool VolumeTexture::setPixels32(int32_t count, const Color32* pixels, int32_t mip) {
    if (!validateWrite(mip, count, pixels)) return false;
    const int64_t needed = static_cast<int64_t>(levelSide(width_, mip)) * levelSide(height_, mip) *
                           levelSide(depth_, mip);
    if (count != needed)
        return reportFailure(formatString("Volume texture pixel count %d does not match the %lld pixels of mip %d",
                                          count, static_cast<long long>(needed), mip));
    const ImageRef level = mipImage(mip);
    // The const_cast only satisfies ImageRef, which takes a pointer to mutable pixels; this image
    // is the source of the blit.
    const ImageRef source(level.width, level.height, rowBytes(level.width, kTexFormatRGBA32), kTexFormatRGBA32,
                          const_cast<Color32*>(pixels));
    blitImage(level, source, kBlitCopy);
    return true;
}

bool VolumeTexture::getPixels(ColorF* out, int32_t mip) const {
    if (!validateRead(mip, out)) return false;
    const ImageRef level = mipImage(mip);
    return getImagePixels(level.pixels, level.width, level.height, format_, 0, 0, level.width, level.height, out);
}

bool VolumeTexture::getPixels32(Color32* out, int32_t mip) const {
    if (!validateRead(mip, out)) return false;
    const ImageRef level = mipImage(mip);
    // Whole rows at once: a copy for RGBA32, the row converter otherwise.
    return blitImage(ImageRef(level.width, level.height, rowBytes(level.width, kTexFormatRGBA32), kTexFormatRGBA32, out),
                     level, kBlitCopy) != 0;
}

// The rebuild has to come first: the upload sends the chain as it stands and, for an unreadable
// texture, then frees the pixels the rebuild works from.
void VolumeTexture::apply(bool updateMipmaps) {
    if (updateMipmaps) rebuildMipmaps();
    uploadToGpu();
}

// Derives the lower levels from mip 0 in place, so anything written to them by hand is replaced.
// With a single level there is nothing to derive.
void VolumeTexture::rebuildMipmaps() {
    if (mipCount_ == 1 || data_ == nullptr) return;
    if (isCompressedTextureFormat(format_)) {
        reportFailure("Mip levels of a block-compressed volume texture cannot be rebuilt");
        return;
    }
    generateMipChain(data_, width_, height_, depth_, format_);
}

void VolumeTexture::uploadToGpu() {
    // Leaving here also skips freeData, so an unreadable texture keeps its pixels when no upload
    // took place.
    if (!getGpuCaps()->supportsVolumeTextures || data_ == nullptr) return;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    device->uploadVolumeTexture(gpuTextureId_, data_, static_cast<int32_t>(dataSize_), width_, height_, depth_,
                                format_, getMipCount());
    finishUpload(*device);
    // Must stay after the upload call, which reads data_. From then on transferWrite stores a byte
    // count of 0 for this texture.
    if (!readable_) freeData();
}

// ---- The stored form ----------------------------------------------------------

struct VolumeTexture::Stored {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t format = 0;
    int32_t mipCount = 1;
    uint32_t dataSize = 0;
};

// Takes over the stored sides, format and mip count even when the pixels are refused, so the
// texture keeps its shape without data. True means data_ has been allocated for exactly count
// bytes, which the caller still has to fill.
bool VolumeTexture::adoptStored(const Stored& stored, uint32_t count, uint32_t bytesLeft) {
    releaseData();
    width_ = stored.width;
    height_ = stored.height;
    depth_ = stored.depth;
    format_ = stored.format;
    setMipCountField(stored.mipCount);
    updateTexelSize();
    // A texture stored without pixels is a normal case, so it ends here without a report.
    if (count == 0) return false;
    const auto fault = [this](const StdString& text) { return reportFailure(text); };
    // A side of 0 counts as 1 in the level sizes, as create makes it.
    const bool sidesFit = stored.width >= 0 && stored.height >= 0 && stored.depth >= 0 &&
                          stored.width <= kMaxVolumeTextureSide && stored.height <= kMaxVolumeTextureSide &&
                          stored.depth <= kMaxVolumeTextureSide && isKnownTextureFormat(stored.format) &&
                          !isCompressedTextureFormat(stored.format);
    // The order matters: mipLevelCount runs only on sides that passed, and volumeMipOffset below
    // only on a checked format and mip count.
    if (!sidesFit || stored.mipCount < 1 ||
        stored.mipCount > mipLevelCount(stored.width, stored.height, stored.depth))
        return fault(formatString("Stored volume texture of %dx%dx%d, format %d and %d mips cannot hold pixel "
                                  "data; it is read without pixels",
                                  stored.width, stored.height, stored.depth, stored.format, stored.mipCount));
    const uint64_t needed = volumeMipOffset(stored.format, stored.mipCount, stored.width, stored.height, stored.depth);
    // Compared in 64 bits, so a large chain cannot wrap around to match a small count. A 2x2x2
    // texture at 4 bytes per pixel with 2 mips needs 32 + 4 = 36 bytes, and any other count is
    // refused.
    if (needed != count)
        return fault(formatString("Stored volume texture data holds %u bytes, but %dx%dx%d format %d with %d mips "
                                  "needs %llu; it is read without pixels",
                                  count, stored.width, stored.height, stored.depth, stored.format, stored.mipCount,
                                  static_cast<unsigned long long>(needed)));
    // Tested before the allocation, so a damaged count does not request memory for bytes the
    // archive does not have.
    if (count > bytesLeft)
        return fault(formatString("Stored volume texture data claims %u bytes, but only %u are left to read", count,
                                  bytesLeft));
    // No fill is needed, as the caller overwrites all count bytes.
    data_ = allocateData(count, stored.format, false);
    if (data_ == nullptr) return false;
    dataSize_ = count;
    return true;
}

// Reads fields by position, so the order and the align4 calls must mirror transferWrite. Swapped
// selects byte swapping for the single fields.
template <bool Swapped>
void VolumeTexture::readStored(ArchiveReader& transfer) {
    Stored stored;
    readField<Swapped>(transfer, stored.width);
    readField<Swapped>(transfer, stored.height);
    readField<Swapped>(transfer, stored.depth);
    readField<Swapped>(transfer, stored.format);
    readField<Swapped>(transfer, stored.mipCount);
    transfer.align4();
    // Read to keep the position in the stream; the size that adoptStored checks is the count in
    // front of the bytes.
    readField<Swapped>(transfer, stored.dataSize);
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
    readField<Swapped>(transfer, readable_);
    transfer.align4();
    uint32_t count = 0;
    readField<Swapped>(transfer, count);
    // adoptStored runs while the arguments are evaluated, so data_ is allocated, or refused,
    // before readStoredBytes starts. bytesLeft is taken after count was read and covers only what
    // follows it.
    readStoredBytes(transfer, count, adoptStored(stored, count, transfer.bytesLeft()));
}

void VolumeTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

void VolumeTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void VolumeTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    transfer.writeValue(width_);
    transfer.writeValue(height_);
    transfer.writeValue(depth_);
    transfer.writeValue(format_);
    transfer.writeValue(mipCount_);
    transfer.align4();
    // Written twice, as the data size field and as the length of the byte array, so both are 0
    // once the pixels have been freed.
    const uint32_t count = data_ != nullptr ? dataSize_ : 0;
    transfer.writeValue(count);
    writeSamplerSettings(samplerSettings_, transfer);
    transfer.writeValue(static_cast<uint8_t>(readable_ ? 1 : 0));
    transfer.align4();
    transfer.writeValue(count);
    if (count != 0) transfer.writeBytes(count, data_);
    transfer.align4();
}

// Describes the same fields in the same order as transferWrite, with align at the same places
// before the data size and the image bytes. Sides, format and sizes come from a default Stored, so
// the schema does not depend on this texture's dimensions.
void VolumeTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    transfer.setVersion(kStoredVersion);
    const Stored shape;
    schemaField(transfer, kTextureWidthField, shape.width, 16);
    schemaField(transfer, kTextureHeightField, shape.height, 16);
    schemaField(transfer, kTextureDepthField, shape.depth, 16);
    schemaField(transfer, kTextureFormatField, shape.format, 0);
    schemaField(transfer, kTextureMipCountField, shape.mipCount, 16);
    transfer.align();
    schemaField(transfer, kTextureDataSizeField, shape.dataSize, 16);
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kTextureSamplerField, sampler, 0);
    schemaField(transfer, kTextureReadableField, readable_, 0);
    transfer.align();
    const DynamicArray<uint8_t> bytes(kMemScratch);
    schemaField(transfer, kTextureImageDataField, bytes, 0);
}

void VolumeTexture::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    transfer.setVersion(kStoredVersion);
    // Starts from the current members, so a value that a conversion leaves untouched stays what it
    // was.
    Stored stored{width_, height_, depth_, format_, mipCount_, dataSize_};
    convertField(transfer, kTextureWidthField, stored.width);
    convertField(transfer, kTextureHeightField, stored.height);
    convertField(transfer, kTextureDepthField, stored.depth);
    convertField(transfer, kTextureFormatField, stored.format);
    if (transfer.versionAtLeast(1)) {
        bool hasMips = stored.mipCount > 1;
        convertField(transfer, kTextureHasMipsField, hasMips);
        stored.mipCount = hasMips ? mipLevelCount(stored.width, stored.height, stored.depth) : 1;
    } else {
        convertField(transfer, kTextureMipCountField, stored.mipCount);
    }
    convertField(transfer, kTextureDataSizeField, stored.dataSize);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kTextureSamplerField, sampler);
    convertField(transfer, kTextureReadableField, readable_);
    DynamicArray<uint8_t> bytes(kMemScratch);
    convertField(transfer, kTextureImageDataField, bytes);
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    // The bytes are already in memory, so count serves both as the claimed size and as what is
    // left. The copy depends on the true answer, since only then does data_ have room for count
    // bytes.
    if (adoptStored(stored, count, count)) std::memcpy(data_, bytes.data(), count);
}

}  // namespace engine
