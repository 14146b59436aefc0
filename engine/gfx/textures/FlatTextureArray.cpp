/*
 * Keeps the pixels of a stack of equally sized slices in one memory buffer, uploads them as one
 * array texture, and writes and reads their stored form. The buffer comes either from create or
 * from adoptStored, which the binary readers and the converting reader share. Both set data_,
 * dataSize_, sliceSize_ and the mip count together, and mipData computes addresses from them, so
 * these fields must agree. Pixel changes stay in memory until apply or uploadToGpu hands the whole
 * buffer to the device. The binary readers must take the fields in exactly the order in which
 * transferWrite puts them.
 */
#include "gfx/textures/FlatTextureArray.h"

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

ClassDescriptor gFlatTextureArrayDescriptor{};

// Fills both hook slots of the class record, so that they hold a callable function that does
// nothing.
void emptyClassHook() {}

// A power of two has a single set bit, which value - 1 clears: 64 & 63 is 0, while 96 & 95 leaves
// 64. The test for value > 0 comes first because 0 would otherwise pass.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// An array must stay strictly below this size. Slices of 4096x4096 RGBA32 without mips take 64 MiB
// each, so 31 of them pass and 32 reach exactly 2^31 bytes and are refused.
constexpr uint64_t kLargestArrayBytes = uint64_t{1} << 31;

ReflectedObject* createFlatTextureArray(MemoryLabel label, int32_t mode) {
    return createObjectFactory<FlatTextureArray>(label, mode);
}

}  // namespace

FlatTextureArray::FlatTextureArray(MemoryLabel label, int32_t mode) : RawPixelTexture(label, mode) {}

FlatTextureArray::~FlatTextureArray() = default;

ClassDescriptor* FlatTextureArray::staticDescriptor() { return &gFlatTextureArrayDescriptor; }
const ClassDescriptor* FlatTextureArray::classDescriptor() const { return &gFlatTextureArrayDescriptor; }

void FlatTextureArray::registerClass() {
    // The descriptor handed over as the second argument is that of TextureBase, not of
    // RawPixelTexture, the direct C++ base.
    ClassRegistration record =
        makeClassRegistration(&gFlatTextureArrayDescriptor, TextureBase::staticDescriptor(), &createFlatTextureArray,
                              kClassNameFlatTextureArray, kClassIdFlatTextureArray, sizeof(FlatTextureArray), false);
    record.extraFlag = 1;
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
}

void registerFlatTextureArrayClass() { FlatTextureArray::registerClass(); }

// With sliceSize_ at 0, uploadToGpu returns early until create or adoptStored sets a new size.
void FlatTextureArray::releaseData() {
    RawPixelTexture::releaseData();
    sliceSize_ = 0;
}

void FlatTextureArray::resetToDefaults() {
    TextureBase::resetToDefaults();
    resetUsageAndColorSpace();
    resetSamplerSettings(samplerSettings_);
}

// All checks and the allocation come before the first change to a member, so a false answer leaves
// the old texture usable. The format is checked before any size is computed from it.
bool FlatTextureArray::create(int32_t width, int32_t height, int32_t slices, int32_t format, bool mipmaps) {
    const auto fail = [this](const StdString& text) { return reportFailure(text); };
    const GpuCaps& caps = *getGpuCaps();
    if (!caps.supportsTextureArrays) return fail("Texture arrays are not supported on this device");
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height))
        return fail(formatString("A texture array needs power-of-two sides, not %dx%d", width, height));
    if (!isKnownTextureFormat(format)) return fail(formatString("Invalid texture array format %d", format));
    if (width < 1 || width > caps.maxTextureSize)
        return fail(formatString("Texture array width %d is outside 1..%d", width, caps.maxTextureSize));
    if (height < 1 || height > caps.maxTextureSize)
        return fail(formatString("Texture array height %d is outside 1..%d", height, caps.maxTextureSize));
    if (slices < 1 || slices > caps.maxTextureArraySlices)
        return fail(formatString("Texture array slice count %d is outside 1..%d", slices,
                                 caps.maxTextureArraySlices));
    const int32_t mipCount = mipmaps ? mipLevelCount(width, height, 1) : 1;
    // The sizes are computed in 64 bits because 32 would overflow before the limit is tested: one
    // 32768x32768 RGBA32 slice alone takes 4 GiB.
    const uint64_t sliceSize = textureChainSize64(width, height, format, mipCount);
    const uint64_t total = sliceSize * static_cast<uint64_t>(slices);
    if (total >= kLargestArrayBytes)
        return fail(formatString("A texture array of %dx%d with %d slices of format %d needs %llu bytes, too many",
                                 width, height, slices, format, static_cast<unsigned long long>(total)));
    // The old buffer is still held at this point, so replacing a large array briefly needs memory
    // for both.
    uint8_t* buffer = allocatePixels(total);
    if (buffer == nullptr) return false;
    std::memset(buffer, 0xFF, total);
    // This has to precede the assignments below, since it also zeroes sliceSize_ and would undo
    // them.
    releaseData();
    width_ = width;
    height_ = height;
    sliceCount_ = slices;
    format_ = format;
    setMipCountField(mipCount);
    data_ = buffer;
    dataSize_ = static_cast<uint32_t>(total);
    sliceSize_ = static_cast<uint32_t>(sliceSize);
    updateTexelSize();
    return true;
}

// The chain size of the first `mip` levels is the offset of that level within its slice. For 4x4
// RGBA32 with 3 tightly packed mips a slice takes 64 + 16 + 4 = 84 bytes, so slice 1, mip 1 starts
// at 84 + 64 = 148.
uint8_t* FlatTextureArray::mipData(int32_t slice, int32_t mip) const {
    if (data_ == nullptr || slice < 0 || slice >= sliceCount_ || mip < 0 || mip >= mipCount_) return nullptr;
    return data_ + static_cast<size_t>(slice) * sliceSize_ +
           static_cast<size_t>(textureChainSize64(width_, height_, format_, mip));
}

// The shared gate of the four pixel accessors. They use the result of mipData without a null
// check, which holds because this has already tested the data, the slice and the mip.
bool FlatTextureArray::validatePixelAccess(int32_t count, const void* buffer, int32_t slice, int32_t mip) const {
    if (count == 0 || buffer == nullptr) return false;
    if (data_ == nullptr) return reportFailure("The texture array has no pixel data");
    if (slice < 0 || slice >= getDepthOrSliceCount())
        return reportFailure(formatString("Texture array slice %d is outside its %d slices", slice, getDepthOrSliceCount()));
    if (mip < 0 || mip >= getMipCount())
        return reportFailure(formatString("Texture array mip %d is outside its %d mip levels", mip, getMipCount()));
    return true;
}

bool FlatTextureArray::setPixels(int32_t count, const ColorF* colors, int32_t slice, int32_t mip) {
    if (!validatePixelAccess(count, colors, slice, mip)) return false;
    // The rectangle is the whole mip, starting at 0, 0; `count` goes along so that setImagePixels
    // knows how many colours there are.
    return setImagePixels(mipData(slice, mip), mipWidth(mip), mipHeight(mip), format_, 0, 0, mipWidth(mip),
                          mipHeight(mip), count, colors);
}

bool FlatTextureArray::setPixels32(int32_t count, const Color32* pixels, int32_t slice, int32_t mip) {
    if (!validatePixelAccess(count, pixels, slice, mip)) return false;
    const int32_t width = mipWidth(mip);
    const int32_t height = mipHeight(mip);
    // The count must match exactly, because the blit below takes the source to be a full image of
    // the mip's size. The product is formed in 64 bits so that large sides cannot overflow it.
    if (static_cast<int64_t>(count) != static_cast<int64_t>(width) * height)
        return reportFailure(formatString("Texture array pixel count %d does not match the %dx%d mip", count, width,
                                          height));
    const ImageRef source(width, height, rowBytes(width, kTexFormatRGBA32), kTexFormatRGBA32,
                          const_cast<Color32*>(pixels));
    const ImageRef destination(width, height, rowBytes(width, format_), format_, mipData(slice, mip));
    blitImage(destination, source, kBlitCopy);
    return true;
}

// A larger buffer is accepted here, unlike in setPixels32. Mip 2 of a 64x32 array is 16x8, so any
// count from 128 up will do.
bool FlatTextureArray::checkReadCount(int32_t count, int32_t mip) const {
    if (static_cast<int64_t>(count) >= static_cast<int64_t>(mipWidth(mip)) * mipHeight(mip)) return true;
    return reportFailure(formatString("Texture array buffer of %d pixels is too small for the %dx%d mip", count,
                                      mipWidth(mip), mipHeight(mip)));
}

bool FlatTextureArray::getPixels(int32_t count, ColorF* out, int32_t slice, int32_t mip) const {
    if (!validatePixelAccess(count, out, slice, mip) || !checkReadCount(count, mip)) return false;
    const int32_t width = mipWidth(mip);
    const int32_t height = mipHeight(mip);
    return getImagePixels(mipData(slice, mip), width, height, format_, 0, 0, width, height, out);
}

bool FlatTextureArray::getPixels32(int32_t count, Color32* out, int32_t slice, int32_t mip) const {
    if (!validatePixelAccess(count, out, slice, mip) || !checkReadCount(count, mip)) return false;
    const int32_t width = mipWidth(mip);
    const int32_t height = mipHeight(mip);
    // Block-compressed data has no rows of single pixels to copy, so it takes the route through
    // getImagePixels32.
    if (isCompressedTextureFormat(format_))
        return getImagePixels32(mipData(slice, mip), width, height, format_, 0, 0, width, height, out);
    // Whole rows at once: a copy for RGBA32, the row converter otherwise.
    const ImageRef source(width, height, rowBytes(width, format_), format_, mipData(slice, mip));
    return blitImage(ImageRef(width, height, rowBytes(width, kTexFormatRGBA32), kTexFormatRGBA32, out), source,
                     kBlitCopy) != 0;
}

// The mips are rebuilt first so that the upload carries the new levels. If the rebuild is refused
// for a compressed format, the upload still takes place with the levels as they are.
void FlatTextureArray::apply(bool updateMipmaps) {
    if (updateMipmaps) rebuildMipmaps();
    uploadToGpu();
}

void FlatTextureArray::rebuildMipmaps() {
    if (mipCount_ == 1 || data_ == nullptr) return;
    if (isCompressedTextureFormat(format_)) {
        reportFailure("Mip levels of a block-compressed texture array cannot be rebuilt");
        return;
    }
    // Each slice owns a complete chain, so each is rebuilt separately from its own mip 0. Mips
    // written by hand through setPixels are overwritten.
    for (int32_t slice = 0; slice < sliceCount_; ++slice)
        generateMipChain(mipData(slice, 0), width_, height_, 1, format_);
}

void FlatTextureArray::uploadToGpu() {
    if (!getGpuCaps()->supportsTextureArrays || data_ == nullptr || sliceSize_ == 0) return;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    // The device receives the whole buffer in one call and needs the slice size to find each
    // slice's chain in it.
    device->uploadTextureArray(gpuTextureId_, data_, static_cast<int32_t>(sliceSize_), width_, height_, sliceCount_,
                               format_, mipCount_, 0, effectiveColorSpaceFlag());
    finishUpload(*device);
}

// ---- The stored form ----------------------------------------------------------

struct FlatTextureArray::Stored {
    int32_t width = 0;
    int32_t height = 0;
    int32_t slices = 0;
    int32_t format = 0;
    int32_t mipCount = 1;
    uint32_t dataSize = 0;
};

// Replaces the old contents and takes over the stored fields first, so even refused pixel data
// leaves the texture with its stored sides, format and mip count. On true, data_ is allocated but
// not filled; the caller must copy exactly `count` bytes into it.
bool FlatTextureArray::adoptStored(const Stored& stored, uint32_t count, uint32_t bytesLeft) {
    releaseData();
    width_ = stored.width;
    height_ = stored.height;
    sliceCount_ = stored.slices;
    format_ = stored.format;
    setMipCountField(stored.mipCount);
    updateTexelSize();
    // A texture stored without pixels is a valid case, so it gets no report.
    if (count == 0) return false;
    const auto fault = [this](const StdString& text) { return reportFailure(text); };
    // These bounds are settled first because mipLevelCount and the size computation below are
    // meant to see only sensible sides and a known format.
    const bool sidesFit = stored.width >= 1 && stored.height >= 1 && stored.width <= kMaxTextureSide &&
                          stored.height <= kMaxTextureSide && stored.slices >= 1 && isKnownTextureFormat(stored.format);
    if (!sidesFit || stored.mipCount < 1 || stored.mipCount > mipLevelCount(stored.width, stored.height, 1))
        return fault(formatString("Stored texture array of %dx%d, %d slices, format %d and %d mips cannot hold "
                                  "pixel data; it is read without pixels",
                                  stored.width, stored.height, stored.slices, stored.format, stored.mipCount));
    // The size is derived from the fields and compared with the count, as mipData later relies on
    // the fields alone. Six slices of 8x8 RGBA32 with one mip need 6 x 256 = 1536 bytes; any other
    // count is refused.
    const uint64_t sliceSize = textureChainSize64(stored.width, stored.height, stored.format, stored.mipCount);
    const uint64_t needed = sliceSize * static_cast<uint64_t>(stored.slices);
    if (needed != count)
        return fault(formatString("Stored texture array data holds %u bytes, but %d slices of %dx%d format %d with "
                                  "%d mips need %llu; it is read without pixels",
                                  count, stored.slices, stored.width, stored.height, stored.format, stored.mipCount,
                                  static_cast<unsigned long long>(needed)));
    // Testing this before the allocation keeps a truncated stream from claiming a large buffer
    // that could never be filled.
    if (count > bytesLeft)
        return fault(formatString("Stored texture array data claims %u bytes, but only %u are left to read", count,
                                  bytesLeft));
    data_ = allocatePixels(count);
    if (data_ == nullptr) return false;
    dataSize_ = count;
    // Divides without remainder, since count equals the slice size times the slices by now.
    sliceSize_ = count / static_cast<uint32_t>(stored.slices);
    return true;
}

// One body serves both byte orders, with Swapped fixed at compile time. The reads must mirror
// transferWrite field by field, because the stream carries no names to find a field by.
template <bool Swapped>
void FlatTextureArray::readStored(ArchiveReader& transfer) {
    Stored stored;
    readField<Swapped>(transfer, stored.width);
    readField<Swapped>(transfer, stored.height);
    readField<Swapped>(transfer, stored.slices);
    readField<Swapped>(transfer, stored.format);
    readField<Swapped>(transfer, stored.mipCount);
    // Read to keep the stream in step. The pixel data is judged by the separate count that stands
    // directly before the bytes.
    readField<Swapped>(transfer, stored.dataSize);
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
    readField<Swapped>(transfer, colorSpaceFlag_);
    readField<Swapped>(transfer, readable_);
    transfer.align4();
    uint32_t count = 0;
    readField<Swapped>(transfer, count);
    // adoptStored runs while the arguments are evaluated, so data_ is allocated before
    // readStoredBytes starts. The count is passed even when the pixels are refused, as those bytes
    // are still in the stream.
    readStoredBytes(transfer, count, adoptStored(stored, count, transfer.bytesLeft()));
}

void FlatTextureArray::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

void FlatTextureArray::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

// Changing the order, the width of a value or an alignment here means changing readStored and
// transferSchema as well.
void FlatTextureArray::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    transfer.writeValue(width_);
    transfer.writeValue(height_);
    transfer.writeValue(sliceCount_);
    transfer.writeValue(format_);
    transfer.writeValue(mipCount_);
    transfer.writeValue(dataSize_);
    writeSamplerSettings(samplerSettings_, transfer);
    transfer.writeValue(colorSpaceFlag_);
    transfer.writeValue(static_cast<uint8_t>(readable_ ? 1 : 0));
    transfer.align4();
    // The size goes out a second time as the length of the byte array. For a texture without data
    // it is 0 and no bytes follow, which adoptStored accepts quietly.
    transfer.writeValue(dataSize_);
    if (dataSize_ != 0) transfer.writeBytes(dataSize_, data_);
    transfer.align4();
}

void FlatTextureArray::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    // A default instance supplies the field types for the description; the slice count goes under
    // the depth field.
    const Stored shape;
    schemaField(transfer, kTextureWidthField, shape.width, 16);
    schemaField(transfer, kTextureHeightField, shape.height, 16);
    schemaField(transfer, kTextureDepthField, shape.slices, 16);
    schemaField(transfer, kTextureFormatField, shape.format, 0);
    schemaField(transfer, kTextureMipCountField, shape.mipCount, 16);
    schemaField(transfer, kTextureDataSizeField, shape.dataSize, 16);
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kTextureSamplerField, sampler, 0);
    schemaField(transfer, kTextureColorSpaceField, colorSpaceFlag_, 0);
    schemaField(transfer, kTextureReadableField, readable_, 0);
    transfer.align();
    // An empty array is enough to describe the image data as an array of bytes.
    const DynamicArray<uint8_t> bytes(kMemScratch);
    schemaField(transfer, kTextureImageDataField, bytes, 0);
}

void FlatTextureArray::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    // Starts from the current values, so a field that the conversion leaves untouched keeps what
    // the texture had. The copy is taken before adoptStored releases the old data.
    Stored stored{width_, height_, sliceCount_, format_, mipCount_, dataSize_};
    convertField(transfer, kTextureWidthField, stored.width);
    convertField(transfer, kTextureHeightField, stored.height);
    convertField(transfer, kTextureDepthField, stored.slices);
    convertField(transfer, kTextureFormatField, stored.format);
    convertField(transfer, kTextureMipCountField, stored.mipCount);
    convertField(transfer, kTextureDataSizeField, stored.dataSize);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kTextureSamplerField, sampler);
    convertField(transfer, kTextureColorSpaceField, colorSpaceFlag_);
    convertField(transfer, kTextureReadableField, readable_);
    DynamicArray<uint8_t> bytes(kMemScratch);
    convertField(transfer, kTextureImageDataField, bytes);
    const uint32_t count = static_cast<uint32_t>(bytes.size());
    // The bytes are already in memory, so the count also serves as the number of bytes left. The
    // copy depends on true because only then does data_ have room for them.
    if (adoptStored(stored, count, count)) std::memcpy(data_, bytes.data(), count);
}

}  // namespace engine
