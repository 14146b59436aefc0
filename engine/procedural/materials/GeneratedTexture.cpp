/*
 * Keeps the device texture of one generated output, filled from a library image, from stored pixel
 * bytes or from a one-texel placeholder. Setup picks stored pixels or the placeholder, and
 * generated images arrive later through uploadGenerated. The three uploads end in
 * finishDeviceUpload, which sets the flag that releaseDeviceTexture tests and clears, and then
 * write the source into record_.state. Pixels kept in memory serve reading back and uploading
 * again, with currentInfo_ describing them. A replacement texture carries the old device id until
 * its first generated image, when it takes over the matching slots of the owning material.
 */
#include "procedural/materials/GeneratedTexture.h"

#include <cstring>
#include <new>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/textures/TextureTransferFields.h"
#include "gfx/textures/TextureUpload.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

ClassDescriptor gGeneratedTextureDescriptor{};
constexpr MemoryLabel kReplacementLabel = static_cast<MemoryLabel>(50);
// One opaque red RGBA texel.
constexpr uint8_t kPlaceholderPixel[4] = {255, 0, 0, 255};
// Image kinds read from a file outside 0 to this value are reset to 0.
constexpr int32_t kLastImageKind = 3;
// Bounds the sides before any size is computed: 16384 x 16384 x 4 bytes is 1073741824, which still
// fits a signed 32-bit integer.
constexpr int32_t kLargestStoredSide = 16384;
constexpr MemoryLabel kTemporaryImageLabel = static_cast<MemoryLabel>(79);

// value & (value - 1) clears the lowest set bit, so 8 & 7 gives 0 and 6 & 5 gives 4. Zero and
// negative values fail the first test.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }
// uploadGenerated keeps pixels of these formats alone, and readStoredPixels accepts no others.
bool isFourByteFormat(int32_t format) { return format == kTexFormatRGBA32 || format == kTexFormatARGB32; }

// The most levels of the chain that `bytes` holds, 0 when not even the
// first. Sides beyond the largest texture, and counts beyond the full chain,
// come from damaged data: the sides hold nothing, the count is cut.
int32_t levelsHeldIn(uint32_t bytes, const ImageInfo& info) {
    if (info.width <= 0 || info.height <= 0 || info.width > kLargestStoredSide || info.height > kLargestStoredSide)
        return 0;
    const int32_t fullChain = mipLevelCount(info.width, info.height, 1);
    // A count below 1 is taken as one level. For a 256x256 image the full chain is 9, so a stored
    // count of 20 becomes 9.
    int32_t levels = info.mipCount < 1 ? 1 : (info.mipCount > fullChain ? fullChain : info.mipCount);
    // Drops the smallest level until the rest fits. A 4x4 RGBA32 image with 3 levels needs 64 + 16
    // + 4 = 84 bytes, so 80 bytes hold 2 levels and 60 bytes hold none.
    while (levels > 0 &&
           static_cast<uint32_t>(mipChainSize(info.width, info.height, info.format, levels)) > bytes)
        --levels;
    // A chain size of zero passes the comparison above whatever the byte count, so it is turned
    // away here.
    if (levels > 0 && mipChainSize(info.width, info.height, info.format, levels) <= 0) return 0;
    return levels;
}

}  // namespace

// A code without a counterpart gives -1, which leaves it to the caller to report and choose a
// fallback.
int32_t textureFormatOfLibraryCode(int32_t code) {
    switch (code) {
        case 0: return kTexFormatRGBA32;
        case 1: return kTexFormatDXT1;
        case 7: return kTexFormatPvrtc4Rgba;
        case 11: return 34;
        case 17: return kTexFormatDXT5;
        default: return -1;
    }
}

// Turns -1 into a reported error and RGBA32, so uploadGenerated computes its sizes from a real
// format value.
int32_t textureFormatFromLibraryFormat(int32_t code) {
    const int32_t format = textureFormatOfLibraryCode(code);
    if (format >= 0) return format;
    const StdString text = formatString("The generated image has the unknown library format %d; it is read as RGBA", code);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return kTexFormatRGBA32;
}

// Kinds without a case of their own, 3 among them, give RGBA32. refreshFormat may still change the
// DXT1 answer to DXT5.
int32_t textureFormatForImageKind(int32_t kind) {
    switch (kind) {
        case 0: return kTexFormatDXT5;
        case 1: return kTexFormatRGBA32;
        case 2: return kTexFormatDXT1;
        default: return kTexFormatRGBA32;
    }
}

GeneratedTexture* OutputRecord::texture(const OutputRecord& record) {
    if (record.textureId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(record.textureId);
    // The id may by now name no object or one of another class, so the class is checked before the
    // cast.
    if (object == nullptr || !object->isDerivedFrom(gGeneratedTextureDescriptor)) return nullptr;
    return static_cast<GeneratedTexture*>(object);
}

void OutputRecord::captureTexture(const GeneratedTexture* texture) {
    if (texture == nullptr) {
        *this = OutputRecord{};
        return;
    }
    *this = texture->outputRecord();
    // Set after the whole record has been copied, since the copy would overwrite both fields.
    channelMapping = texture->usageMode();
    valid = texture->holdsGeneratedData() ? 1 : 0;
}

GeneratedTexture::GeneratedTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}

GeneratedTexture::~GeneratedTexture() {
    // The device texture goes first, because deleting and unregistering it need gpuTextureId_,
    // which the next call gives up.
    releaseDeviceTexture();
    releaseGpuTextureId();
}

ClassDescriptor* GeneratedTexture::staticDescriptor() { return &gGeneratedTextureDescriptor; }
const ClassDescriptor* GeneratedTexture::classDescriptor() const { return &gGeneratedTextureDescriptor; }

void GeneratedTexture::registerClass() {
    ClassRegistration record = makeClassRegistration(&gGeneratedTextureDescriptor, TextureBase::staticDescriptor(),
                                                     &createObjectFactory<GeneratedTexture>, kClassNameGeneratedTexture,
                                                     kClassIdGeneratedTexture, sizeof(GeneratedTexture), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerGeneratedTextureClass() { GeneratedTexture::registerClass(); }

void GeneratedTexture::resolveOwner() {
    // Cleared first, so an id that no longer resolves to a generated material leaves null and not
    // the earlier pointer.
    ownerMaterial_ = nullptr;
    ReflectedObject* object = resolveInstanceId(owner_.instanceId);
    if (object != nullptr && object->isDerivedFrom(*GeneratedMaterial::staticDescriptor()))
        ownerMaterial_ = static_cast<GeneratedMaterial*>(object);
}

void GeneratedTexture::setOwnerIfUnset(GeneratedMaterial& material) {
    // The first owner stays. The id is tested as well as the pointer, because an owner read from a
    // file can have its id set before resolveOwner has found the object.
    if (ownerMaterial_ != nullptr || owner_.instanceId != 0) return;
    owner_.instanceId = material.getInstanceId();
    ownerMaterial_ = &material;
}

void GeneratedTexture::releaseDeviceTexture() {
    // The flag makes a second call do nothing, as when the destructor follows an explicit release.
    // Without a current device the registration and the flag are still cleared.
    if (!(record_.recordFlags & kOutputHoldsDeviceTexture)) return;
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->deleteTexture(gpuTextureId_);
    unregisterTextureGpuId(gpuTextureId_);
    record_.recordFlags &= ~kOutputHoldsDeviceTexture;
    record_.state = kOutputStateNone;
}

void GeneratedTexture::releaseGpuTexture(bool) { releaseDeviceTexture(); }

// The common end of the three uploads. The flag set here is what lets a later release delete the
// texture. Callers set record_.state afterwards, since a release earlier in the upload resets it.
void GeneratedTexture::finishDeviceUpload(bool hasMips, int32_t colorValue) {
    registerTextureGpuId(gpuTextureId_, this);
    record_.recordFlags |= kOutputHoldsDeviceTexture;
    // True when either side is not a power of two: 256x100 counts, because 100 & 99 is 96.
    const bool npot = !isPowerOfTwo(getWidth()) || !isPowerOfTwo(getHeight());
    applySamplerSettingsToCurrentDevice(samplerSettings_, gpuTextureId_, getDimensionKind(), hasMips, colorValue != 0,
                                        getUsageValue(), npot);
}

void GeneratedTexture::uploadGenerated(const GeneratedImage& image) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    // A count of 0 stands for the full chain, so a 256x128 image gets 9 levels.
    const int32_t mips = image.mipCount != 0 ? image.mipCount : mipLevelCount(width, height, 1);
    const int32_t format = textureFormatFromLibraryFormat(image.format);
    const ImageInfo info{width, height, mips, format};
    // An image of the same size, level count and format goes into the existing device texture. Any
    // difference, or no valid record of the last upload, deletes that texture first.
    if ((record_.recordFlags & kOutputHoldsDeviceTexture) && (!uploadedInfoValid_ || !(info == uploadedInfo_)))
        releaseDeviceTexture();
    // The reciprocal of each side, so a width of 512 gives 0.001953125. A zero side gives 1 in
    // place of a division by zero.
    setTexelSize(width != 0 ? 1.0f / static_cast<float>(width) : 1.0f,
                 height != 0 ? 1.0f / static_cast<float>(height) : 1.0f);
    const int32_t colorValue = effectiveColorSpaceFlag();
    const int32_t chainBytes = mipChainSize(width, height, format, mips);
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device != nullptr && image.pixels != nullptr && chainBytes > 0) {
        uploadTexture2D(TextureUploadParams(gpuTextureId_, image.pixels, static_cast<uint32_t>(chainBytes), width,
                                            height, mips, format, 0, usageMode_, colorValue, getGlobalMipLimit(),
                                            device));
    }
    // Remembered for the comparison at the next call. A zero width marks the record as not valid,
    // which forces a release there.
    uploadedInfo_ = info;
    uploadedInfoValid_ = width != 0 ? 1 : 0;
    setMipCountField(mips);
    if (ownerMaterial_ != nullptr && (ownerMaterial_->flags() & kGenerationReadable) && isFourByteFormat(format) &&
        image.pixels != nullptr) {
        // Only the first level is kept, 131072 bytes for a 256x128 image, though currentInfo_
        // takes the full level count. If these bytes are uploaded again, levelsHeldIn cuts that
        // count to 1.
        const int32_t bytes = width * height * 4;
        storedPixels_.resizeUnfilled(bytes, kMemProcedural);
        if (bytes > 0) std::memcpy(storedPixels_.data(), image.pixels, static_cast<size_t>(bytes));
        currentInfo_ = info;
    }
    // The flag comes from createReplacement, so a replacement takes over the material's slots with
    // its first generated image and not with its placeholder. rebindInMaterial clears it, so this
    // happens once.
    if (record_.recordFlags & kOutputRebindAfterUpload) rebindInMaterial();
    finishDeviceUpload(mips != 1, colorValue);
    record_.state = kOutputStateGenerated;
}

void GeneratedTexture::uploadStoredPixels() {
    releaseDeviceTexture();
    const int32_t colorValue = effectiveColorSpaceFlag();
    // Stored pixels from a file may hold fewer levels than the stored info
    // names: only the levels present go up, and none when the first is missing.
    const int32_t levels = levelsHeldIn(static_cast<uint32_t>(storedPixels_.size()), currentInfo_);
    if (levels == 0) {
        const StdString text = formatString(
            "The stored pixels of generated texture '%s' (%d bytes) do not hold a %dx%d image of format %d; "
            "it shows its placeholder",
            getName(), storedPixels_.size(), currentInfo_.width, currentInfo_.height, currentInfo_.format);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        // Emptied so that the same bytes are not tried again; a later reupload then turns to the
        // object file.
        storedPixels_.clear();
        uploadPlaceholder();
        return;
    }
    // The reduced count is kept, so the info matches the levels that were uploaded.
    currentInfo_.mipCount = levels;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device != nullptr) {
        uploadTexture2D(TextureUploadParams(gpuTextureId_, storedPixels_.data(),
                                            static_cast<uint32_t>(storedPixels_.size()), currentInfo_.width,
                                            currentInfo_.height, levels, currentInfo_.format, 0, usageMode_,
                                            colorValue, getGlobalMipLimit(), device));
    }
    setTexelSize(currentInfo_.width != 0 ? 1.0f / static_cast<float>(currentInfo_.width) : 1.0f,
                 currentInfo_.height != 0 ? 1.0f / static_cast<float>(currentInfo_.height) : 1.0f);
    setMipCountField(levels);
    finishDeviceUpload(levels != 1, colorValue);
    record_.state = kOutputStateStoredPixels;
    // The swap moves the pixel block into a local array that goes away on return, so the bytes do
    // not stay in memory beside the device texture. From then on reupload reads the object file.
    DynamicArray<uint8_t> none(kMemProcedural);
    storedPixels_.swap(none);
}

// Gives the texture id a valid 1x1 image with a single level. The stored pixels and currentInfo_
// are left alone.
void GeneratedTexture::uploadPlaceholder() {
    releaseDeviceTexture();
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) {
        device->uploadTexture(gpuTextureId_, getDimensionKind(), kPlaceholderPixel, sizeof kPlaceholderPixel, 1, 1,
                              kTexFormatRGBA32, 1, 0, usageMode_, 0);
    }
    finishDeviceUpload(false, 0);
    record_.state = kOutputStatePlaceholder;
}

void GeneratedTexture::finishSetup(int32_t mode) {
    TextureBase::finishSetup(mode);
    // The record's texture id is not part of the stored form, so it is filled in here from the
    // object itself.
    record_.textureId = getInstanceId();
    if (!(mode & 0x2)) resolveOwner();
    // Stored pixels take precedence over the placeholder. Both branches look at the state, so a
    // repeated setup does not replace an image that is already up.
    if (currentInfo_.width != 0 && !storedPixels_.empty()) {
        if (record_.state < 2) uploadStoredPixels();
    } else if (record_.state == kOutputStateNone) {
        uploadPlaceholder();
    }
    // textureFormat is not stored either; it is derived once the image kind and usage mode have
    // been read.
    refreshFormat();
}

void GeneratedTexture::reupload() {
    // A zero width means no image has been described yet, so there is nothing to restore.
    if (currentInfo_.width == 0) return;
    if (!storedPixels_.empty()) {
        uploadStoredPixels();
    } else {
        reloadFromObjectFile(nullptr, false);
    }
}

// The destination must have room for width x height x 4 bytes, with rows packed without gaps. It
// is written only when true is returned.
bool GeneratedTexture::readStoredPixels(void* destination) {
    const char* ownerName = ownerMaterial_ != nullptr ? ownerMaterial_->getName() : "";
    if (record_.imageKind != 1) {
        const StdString text = formatString(
            "Only colour outputs keep readable pixels; this output of generated material '%s' is not one", ownerName);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
        return false;
    }
    // A texture without a resolved owner passes this test and is judged by its pixels alone.
    if (ownerMaterial_ != nullptr && !(ownerMaterial_->flags() & kGenerationReadable)) {
        const StdString text =
            formatString("Generated material '%s' is not readable: its textures keep no pixels", ownerName);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
        return false;
    }
    // These refusals are silent here; readPixelsInto reports the failed read.
    if (storedPixels_.empty() || !isFourByteFormat(currentInfo_.format) || destination == nullptr) return false;
    const int32_t width = currentInfo_.width;
    const int32_t height = currentInfo_.height;
    // The product is taken in 64 bits, because in 32 bits sides of 65536 x 65536 x 4 would wrap to
    // 0 and any buffer would seem large enough.
    if (width <= 0 || height <= 0 || uint64_t(static_cast<uint32_t>(storedPixels_.size())) < uint64_t(width) * uint64_t(height) * 4)
        return false;
    const ImageRef source(width, height, rowBytes(width, currentInfo_.format), currentInfo_.format,
                          storedPixels_.data());
    const ImageRef target(width, height, rowBytes(width, kTexFormatRGBA32), kTexFormatRGBA32, destination);
    // Source and target have the same size, so nothing is scaled; the copy only turns ARGB32 into
    // RGBA32 where the stored format differs.
    blitImage(target, source, kBlitCopy);
    return true;
}

bool GeneratedTexture::readPixelsInto(const ImageRef& image, int32_t blitMode) {
    const int32_t width = currentInfo_.width;
    const int32_t height = currentInfo_.height;
    bool read = false;
    // Straight in only when the image has exactly the texture's rows; any
    // other size goes through a temporary, so no read runs past the image.
    if (image.format == kTexFormatRGBA32 && image.width == width && image.height == height &&
        image.rowBytes == rowBytes(width, kTexFormatRGBA32) && image.pixels != nullptr) {
        read = readStoredPixels(image.pixels);
    } else if (width > 0 && height > 0) {
        // The allocation may fail; read then stays false and the error below is reported.
        void* block = memAllocate(sizeof(ImageBuffer), 16, kTemporaryImageLabel, kAllocQuiet, ENGINE_MEM_SITE);
        if (block != nullptr) {
            auto* temporary = new (block) ImageBuffer(width, height, kTexFormatRGBA32);
            // The temporary has the texture's own size, as readStoredPixels requires. The blit
            // then converts to the caller's size and format, and blitMode matters on this path
            // only.
            if (temporary->pixels != nullptr && readStoredPixels(temporary->pixels))
                read = blitImage(image, *temporary, blitMode) != 0;
            // The object was built by placement new, so its destructor is called by hand before
            // the block is freed under the label it was allocated with.
            temporary->~ImageBuffer();
            memFree(block, kTemporaryImageLabel);
        }
    }
    if (!read) {
        const StdString text = formatString("The pixels of generated texture '%s' could not be read", getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    }
    return read;
}

GeneratedTexture* GeneratedTexture::createReplacement(GeneratedTexture& old, GeneratedMaterial& material) {
    auto* texture = static_cast<GeneratedTexture*>(
        createObjectOfClass(&gGeneratedTextureDescriptor, 0, kReplacementLabel, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    texture->resetToDefaults();
    // Setup runs before the old record is copied, so the new object first gets its own placeholder
    // and device texture.
    texture->finishSetup(kSetupEntityByCode);
    texture->owner_.instanceId = material.getInstanceId();
    texture->ownerMaterial_ = &material;
    // The flags and state describe the new object's own device texture, so they are saved across
    // the record copy. The old texture's values would say nothing true about it.
    const uint32_t flags = texture->record_.recordFlags;
    const int32_t state = texture->record_.state;
    texture->record_ = old.record_;
    texture->record_.recordFlags = (flags | kOutputRebindAfterUpload) & ~kOutputReplacementCleared;
    texture->record_.state = state;
    // The copy brought the old texture's id along; left in place, OutputRecord::texture would lead
    // back to the old object.
    texture->record_.textureId = texture->getInstanceId();
    // The device id that rebindInMaterial looks for in the material's properties.
    texture->previousDeviceTexture_ = old.gpuTextureId();
    texture->setName(old.getName());
    texture->setUsageModeField(old.usageMode());
    texture->setColorSpaceFlagNoApply(old.colorSpaceFlag());
    return texture;
}

// Takes over the record except for what belongs to this object's device texture: flags and state
// are kept, and valid is worked out afresh. The texture id is taken as given, so the record must
// be one that names this texture.
void GeneratedTexture::applyOutputRecord(const OutputRecord& record) {
    const uint32_t flags = record_.recordFlags;
    const int32_t state = record_.state;
    record_ = record;
    record_.recordFlags = flags;
    record_.state = state;
    record_.valid = holdsGeneratedData() ? 1 : 0;
}

void GeneratedTexture::refreshFormat() {
    int32_t format = textureFormatForImageKind(record_.imageKind);
    // DXT5 stores a full alpha channel beside the colour. An image kind of 2 with a recorded
    // channel mapping of 3 therefore gives DXT5, while other mappings leave it DXT1.
    if ((record_.channelMapping == 3 || record_.channelMapping == 4) && format == kTexFormatDXT1) format = kTexFormatDXT5;
    record_.textureFormat = format;
    record_.channelMapping = usageMode_;
}

void GeneratedTexture::rebindInMaterial() {
    if (GeneratedMaterial* material = ownerMaterial_) {
        MaterialSharedData* shared = material->sharedData();
        // The property table has to be built before it can be searched.
        if (shared == nullptr || !shared->isBuilt()) material->rebuildProperties();
        // Gives the material data of its own, so materials that shared it keep their bindings. The
        // pointer may change with this, so it is fetched again.
        material->unshareData();
        shared = material->sharedData();
        if (shared != nullptr) {
            // Cached passes may still refer to the old texture.
            shared->clearPassCache();
            // The ids first: each setTexture may rebuild the table.
            std::vector<PropertyNameId> names;
            const PropertyTable& table = shared->properties;
            for (int32_t i = table.kindBegin(kPropertyTexture); i < table.kindEnd(kPropertyTexture); ++i) {
                const auto* entry = static_cast<const TextureEntry*>(table.valueAt(i));
                // Slots are matched by device id and not by property name, so a texture bound to
                // two properties is replaced in both.
                if (entry->textureId == previousDeviceTexture_) names.push_back(table.nameIds[i]);
            }
            for (PropertyNameId name : names) material->setTexture(name, this);
        }
    }
    // Cleared even when there is no owner or no shared data, so the rebinding is tried once.
    record_.recordFlags &= ~kOutputRebindAfterUpload;
}

// ---- Stored form ----

template <GeneratedTexture::TransferKind K, typename Kind>
void GeneratedTexture::transferFields(Kind& kind) {
    // This order is the stored layout, shared by reading, writing and the schema; moving a field
    // changes the format for all of them.
    kind.field("owner", owner_);
    kind.field("uid", record_.uid);
    kind.field("outputId", record_.outputId);
    kind.field("alphaSourceId", record_.alphaSourceId);
    kind.field("alphaUid", record_.alphaUid);
    kind.field("alphaFromChannel0", record_.alphaFromChannel0);
    kind.field("invertedRanges", record_.invertedRanges);
    // The two single-byte fields before this would leave the next 32-bit value off its boundary.
    kind.align();
    kind.field("sourceUid", record_.sourceUid);
    kind.field("imageKind", record_.imageKind);
    SamplerSettingsField sampler{samplerSettings_};
    kind.field(kTextureSamplerField, sampler);
    kind.field(kTextureImageDataField, storedPixels_);
    // The pixel array can have any byte length, so the stream is aligned again after it.
    kind.align();
    kind.field("currentInfo", currentInfo_);
    kind.field("uploadedInfo", uploadedInfo_);
    kind.field("usageMode", usageMode_);
    kind.field(kTextureColorSpaceField, colorSpaceFlag_);
    // Applied when reading and left out when writing or building the schema. A stored kind of 7,
    // for example, becomes 0, which later selects DXT5.
    if constexpr (K != TransferKind::Write && K != TransferKind::Schema) {
        if (record_.imageKind < 0 || record_.imageKind > kLastImageKind) record_.imageKind = 0;
    }
}

void GeneratedTexture::transferSafeRead(ConvertingReader& transfer) {
    // The base class's fields come first here and in the other transfers, so a reader meets them
    // in the order they were written.
    TextureBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields<TransferKind::Converting>(kind);
}

void GeneratedTexture::transferSchema(SchemaTreeBuilder& transfer) {
    TextureBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields<TransferKind::Schema>(kind);
}

void GeneratedTexture::transferReadSwapped(ArchiveReader& transfer) {
    TextureBase::transferReadSwapped(transfer);
    // The true argument selects the reader that swaps byte order; transferRead uses the same field
    // list without swapping.
    StreamReadKind<true> kind{transfer};
    transferFields<TransferKind::Streamed>(kind);
}

void GeneratedTexture::transferRead(ArchiveReader& transfer) {
    TextureBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields<TransferKind::Streamed>(kind);
}

void GeneratedTexture::transferWrite(ArchiveWriter& transfer) {
    TextureBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields<TransferKind::Write>(kind);
}

void GeneratedTexture::transferRemap(ReferenceRemapper& transfer) {
    TextureBase::transferRemap(transfer);
    // Only the owner is a reference.
    RemapKind kind{transfer};
    kind.field("owner", owner_);
    // The same range rule as in transferFields, repeated because this path does not go through it.
    if (record_.imageKind < 0 || record_.imageKind > kLastImageKind) record_.imageKind = 0;
}

}  // namespace engine
