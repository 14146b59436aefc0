/*
 * Creates a sparse texture on the device and passes single tiles of it on, keeping only the
 * description (sides, mip count, format, tile size) in the object. create checks the request,
 * records it and learns the tile size from the device; the tile calls depend on that size and on
 * created_, and go through validateTile first. Colours in another format are converted in scratch
 * memory and then take the same path as raw bytes. The transfer methods store the description but
 * neither the tile size nor created_, so a loaded texture refuses tiles until create is called.
 */
#include "gfx/textures/PartiallyResidentTexture.h"

#include <algorithm>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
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

ClassDescriptor gPartiallyResidentDescriptor{};

// Fills the startup and shutdown hooks in registerClass, where this class has nothing to do.
void emptyClassHook() {}

ReflectedObject* createPartiallyResidentTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<PartiallyResidentTexture>(label, mode);
}

// Tiles needed to cover a side, rounded up: a side of 1000 with tiles of 256 gives 1255 / 256 = 4.
// The sum is 64-bit so that it cannot overflow, and `tile` must not be 0.
int32_t tileCount(int32_t side, int32_t tile) {
    return static_cast<int32_t>((static_cast<int64_t>(side) + tile - 1) / tile);
}

}  // namespace

PartiallyResidentTexture::PartiallyResidentTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}

PartiallyResidentTexture::~PartiallyResidentTexture() {
    // The device texture is deleted by its id, so this comes before the id is given back.
    releaseGpuTexture(true);
    releaseGpuTextureId();
}

ClassDescriptor* PartiallyResidentTexture::staticDescriptor() { return &gPartiallyResidentDescriptor; }
const ClassDescriptor* PartiallyResidentTexture::classDescriptor() const { return &gPartiallyResidentDescriptor; }

void PartiallyResidentTexture::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gPartiallyResidentDescriptor, TextureBase::staticDescriptor(), &createPartiallyResidentTexture,
        kClassNamePartiallyResidentTexture, kClassIdPartiallyResidentTexture, sizeof(PartiallyResidentTexture), false);
    record.extraFlag = 1;
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
}

void registerPartiallyResidentTextureClass() { PartiallyResidentTexture::registerClass(); }

// The force argument makes no difference here. created_ is cleared even when there is no device to
// delete from, so a second call does nothing and tile updates are refused until the next create.
void PartiallyResidentTexture::releaseGpuTexture(bool) {
    if (!created_) return;
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->deleteTexture(gpuTextureId_);
    created_ = false;
}

bool PartiallyResidentTexture::create(int32_t width, int32_t height, int32_t format, int32_t mipCount, bool linear) {
    const auto fail = [](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    };
    // Every check comes before the first member is written, so a refused request leaves the object
    // as it was.
    const GpuCaps& caps = *getGpuCaps();
    if (!isKnownTextureFormat(format)) return fail(formatString("Invalid sparse texture format %d", format));
    if (caps.sparseTextureSupport == 0) return fail("Sparse textures are not supported on this device");
    if (width < 1 || width > kMaxSparseTextureSide || height < 1 || height > kMaxSparseTextureSide)
        return fail(formatString("Sparse texture of %dx%d has a side outside 1..%d", width, height,
                                 kMaxSparseTextureSide));
    // The comparison with the table size has to stay first: it keeps a format past the end from
    // being used as an index.
    if (format >= kTextureFormatTableSize || !caps.textureFormatSupported[format])
        return fail(formatString("Sparse texture format %d is not supported on this device", format));
    const int32_t full = mipLevelCount(width, height, 1);
    // With a full chain of 11 levels, a request of -1 gives 11, 0 gives 1, 4 stays 4 and 20 is cut
    // to 11.
    const int32_t mips = mipCount == -1 ? full : (mipCount < 1 ? 1 : std::min(mipCount, full));
    width_ = width;
    height_ = height;
    setMipCountField(mips);
    format_ = format;
    created_ = true;
    // The flag is the opposite of `linear`, and is set before the device call below asks for
    // effectiveColorSpaceFlag().
    setColorSpaceFlagNoApply(linear ? 0 : 1);
    setTexelSize(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    // The 1x1 start value stands when no device fills it in. Together with the lower limit of 1
    // applied below, it keeps tileCount from dividing by 0.
    int32_t tileSize[2] = {1, 1};
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice())
        device->createSparseTexture(tileSize, gpuTextureId_, width, height, format, mips, effectiveColorSpaceFlag());
    registerTextureGpuId(gpuTextureId_, this);
    applySamplerSettings();
    tileWidth_ = std::max(1, tileSize[0]);
    tileHeight_ = std::max(1, tileSize[1]);
    return true;
}

// The tile size, cut to the level where the level is smaller. With a width of 1024 and tiles of
// 256, mip 1 gives 256, mip 3 gives 128 and mip 10 gives 1. The tile's position plays no part, so
// the tiles of one level share one size. `mip` is not checked here: callers run validateTile
// first, and both pointers must be valid.
void PartiallyResidentTexture::tileSizeAtMip(int32_t mip, int32_t* width, int32_t* height) const {
    *width = std::min(tileWidth_, std::max(1, width_ >> mip));
    *height = std::min(tileHeight_, std::max(1, height_ >> mip));
}

bool PartiallyResidentTexture::validateTile(int32_t tileX, int32_t tileY, int32_t mip) const {
    // A device without sparse support is the one refusal that is not reported.
    if (getGpuCaps()->sparseTextureSupport == 0) return false;
    const auto fail = [this](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    };
    if (!created_) return fail("The sparse texture has not been created");
    if (mip < 0 || mip >= mipCount_)
        return fail(formatString("Sparse texture mip %d is outside its %d mip levels", mip, mipCount_));
    // For a width of 1000 and tiles of 256 there are 4 columns, so tileX may be 0 to 3.
    const int32_t columns = tileCount(width_, tileWidth_);
    if (tileX < 0 || tileX >= columns)
        return fail(formatString("Sparse texture tile x %d is outside 0..%d", tileX, columns - 1));
    const int32_t rows = tileCount(height_, tileHeight_);
    if (tileY < 0 || tileY >= rows)
        return fail(formatString("Sparse texture tile y %d is outside 0..%d", tileY, rows - 1));
    return true;
}

void PartiallyResidentTexture::updateTile(int32_t tileX, int32_t tileY, int32_t mip, const void* data, int32_t size) {
    if (!validateTile(tileX, tileY, mip)) return;
    int32_t width = 0;
    int32_t height = 0;
    tileSizeAtMip(mip, &width, &height);
    const int32_t byteSize = mipLevelSize(width, height, format_);
    // Null data skips the length test, since a release carries no bytes. Data longer than the tile
    // is accepted.
    if (data != nullptr && size < byteSize) {
        reportError(formatString("Sparse texture tile data of %d bytes is shorter than the %d bytes of a %dx%d tile",
                                 size, byteSize, width, height)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    // The last argument is the bytes per row of pixels: a 128x128 tile of 65536 bytes gives 512.
    // The height is at least 1 after tileSizeAtMip, so the division is defined.
    device->uploadSparseTextureTile(gpuTextureId_, tileX, tileY, mip, data, data != nullptr ? size : 0,
                                    byteSize / height);
}

void PartiallyResidentTexture::updateTileFromRgba32(int32_t tileX, int32_t tileY, int32_t mip, const Color32* pixels,
                                                    int32_t count) {
    // updateTile validates again, but the mip level has to be known good before tileSizeAtMip
    // shifts by it below.
    if (!validateTile(tileX, tileY, mip)) return;
    const auto fault = [this](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    };
    // This comes before the null test, so tiles of a compressed format are released through
    // updateTile, not through this method.
    if (isCompressedTextureFormat(format_)) {
        fault(formatString("Sparse texture tiles of the block-compressed format %d cannot be set from colours",
                           format_));
        return;
    }
    if (pixels == nullptr) {
        updateTile(tileX, tileY, mip, nullptr, 0);
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    tileSizeAtMip(mip, &width, &height);
    // The product is taken in 64 bits for the comparison. Extra pixels are allowed; the conversion
    // below reads only the first width * height of them.
    if (static_cast<int64_t>(count) < static_cast<int64_t>(width) * height) {
        fault(formatString("Sparse texture tile needs %d pixels, %d were given", width * height, count));
        return;
    }
    // The pixels already have the texture's format, so they are passed on without a copy, at 4
    // bytes each.
    if (format_ == kTexFormatRGBA32) {
        updateTile(tileX, tileY, mip, pixels, count * 4);
        return;
    }
    const int32_t row = rowBytes(width, format_);
    const int32_t size = row * height;
    void* scratch = memAllocate(size == 0 ? 1 : size, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    // The cast is there because ImageRef takes a mutable pointer; the caller's pixels are the
    // source of the blit.
    const ImageRef source(width, height, rowBytes(width, kTexFormatRGBA32), kTexFormatRGBA32,
                          const_cast<Color32*>(pixels));
    blitImage(ImageRef(width, height, row, format_, scratch), source, kBlitCopy);
    // The scratch buffer is freed right after this call, so the converted pixels exist only while
    // updateTile runs.
    updateTile(tileX, tileY, mip, scratch, size);
    memFree(scratch, kMemScratch);
}

// ---- The stored form ----------------------------------------------------------

template <bool Swapped>
void PartiallyResidentTexture::readStored(ArchiveReader& transfer) {
    // These reads follow the order of the writes in transferWrite, with no names to match them by;
    // a field added or moved in one has to change in the other.
    readField<Swapped>(transfer, width_);
    readField<Swapped>(transfer, height_);
    readField<Swapped>(transfer, mipCount_);
    readField<Swapped>(transfer, format_);
    readField<Swapped>(transfer, colorSpaceFlag_);
    readSamplerSettingsStreamed<Swapped>(samplerSettings_, transfer);
}

void PartiallyResidentTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    readStored<false>(transfer);
}

void PartiallyResidentTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void PartiallyResidentTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    // The base class writes first, as it also reads first; the fields then follow in the order
    // readStored expects.
    transfer.writeValue(width_);
    transfer.writeValue(height_);
    transfer.writeValue(mipCount_);
    transfer.writeValue(format_);
    transfer.writeValue(colorSpaceFlag_);
    writeSamplerSettings(samplerSettings_, transfer);
}

void PartiallyResidentTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    // The schema lists the fields in the order transferWrite puts them in the stream, so the two
    // have to change together.
    schemaField(transfer, kTextureWidthField, width_, 0);
    schemaField(transfer, kTextureHeightField, height_, 0);
    schemaField(transfer, kTextureMipCountField, mipCount_, 0);
    schemaField(transfer, kTextureFormatField, format_, 0);
    schemaField(transfer, kTextureColorSpaceField, colorSpaceFlag_, 0);
    SamplerSettingsField sampler{samplerSettings_};
    schemaField(transfer, kTextureSamplerField, sampler, 0);
}

void PartiallyResidentTexture::transferSafeRead(ConvertingReader& transfer) {
    TextureBase::transferSafeRead(transfer);
    // Each field is asked for by the same constant that transferSchema declares it under.
    convertField(transfer, kTextureWidthField, width_);
    convertField(transfer, kTextureHeightField, height_);
    convertField(transfer, kTextureMipCountField, mipCount_);
    convertField(transfer, kTextureFormatField, format_);
    convertField(transfer, kTextureColorSpaceField, colorSpaceFlag_);
    SamplerSettingsField sampler{samplerSettings_};
    convertField(transfer, kTextureSamplerField, sampler);
}

}  // namespace engine
