/*
 * Keeps a two-dimensional texture's pixels in a reference-counted store and turns them into one or
 * two GPU textures that the device can take. A request is checked by create and carried out by
 * initialize, which records the data sides and the device-rounded sides and allocates the store.
 * Later uploadToGpu gets the stores to send from prepareUploadImages and passes them to
 * uploadStore. Stores can be shared, so a holder gives back its own reference and
 * getWritableMipImage unshares before handing out pixels. The flags uploaded_ and
 * hasSecondTexture_ record which GPU textures exist, and releaseGpuTextures depends on them.
 */
#include "gfx/textures/FlatTexture.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/TextureUpload.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/LevelExtraction.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gFlatTextureDescriptor{};

void emptyClassHook() {}


// Clearing the lowest set bit leaves zero just for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
// Zero and negative values are turned away first.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// The decrement lets an exact power map to itself: 8 becomes 7, stays 7 and returns 8, while 5
// becomes 4, is smeared to 7 and also returns 8. Zero gives 1.
uint32_t nextPowerOfTwo(uint32_t x) {
    if (x <= 1) return 1;
    --x;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

// ceil(log2 x): 0 for 1.
int32_t ceilLog2(int32_t x) {
    int32_t exponent = 0;
    // For 5 the loop passes 1, 2 and 4 and stops at 8, giving 3.
    while ((1 << exponent) < x && exponent < 31)
        ++exponent;
    return exponent;
}

// The shorter side stays at 1 while the longer one still shrinks: level 2 of an 8x2 image is 2x1.
int32_t mipSide(int32_t side, int32_t mip) { return std::max(1, side >> mip); }

void notifyUploaded(GraphicsDevice* device, TextureImageData* store) {
    if (device != nullptr) device->textureUpdateStep(reinterpret_cast<intptr_t>(store));
}

}  // namespace

// Bytes of one level in 64 bits: the level goes in bands of block rows whose
// 32-bit size cannot overflow (1200 rows is a multiple of every block height).
uint64_t textureLevelSize64(int32_t width, int32_t height, int32_t format) {
    constexpr int32_t kBand = 1200;
    // The product is formed in 64 bits, so the test itself cannot overflow. Up to 2^24 pixels the
    // direct size fits easily: at 16 bytes per pixel it is 2^28.
    if (static_cast<int64_t>(width) * height <= (int64_t{1} << 24)) return static_cast<uint32_t>(mipLevelSize(width, height, format));
    // A height of 16384 gives 13 bands, or 15600 rows, and the remaining 784 rows are added
    // separately.
    const uint64_t bands = static_cast<uint64_t>(height / kBand);
    uint64_t total = bands * static_cast<uint32_t>(mipLevelSize(width, kBand, format));
    if (height % kBand != 0) total += static_cast<uint32_t>(mipLevelSize(width, height % kBand, format));
    return total;
}

uint64_t textureChainSize64(int32_t width, int32_t height, int32_t format, int32_t count) {
    uint64_t total = 0;
    // The bound of 31 keeps the shifts valid. Levels past the end of the chain count as 1x1, which
    // create needs when it stores more levels than the data sides have.
    for (int32_t level = 0; level < count && level < 31; ++level) {
        total += textureLevelSize64(std::max(1, width >> level), std::max(1, height >> level), format);
    }
    return total;
}

bool deviceSupportsNpot(bool mipmapped) {
    const int32_t support = getGpuCaps()->npotSupport;
    // Support is graded: 0 takes no such sides, 1 takes them without mipmaps, 2 takes them with
    // mipmaps as well.
    return mipmapped ? support == 2 : support > 0;
}

int32_t roundTextureSizeForDevice(int32_t size, bool mipmapped, int32_t format) {
    const int32_t block = formatBlockSize(format);
    // Rounds up to whole blocks: 5 with a block of 4 becomes 8, and 0 stays 0 at this step.
    int32_t rounded = (size + block - 1) / block * block;
    const GpuCaps& caps = *getGpuCaps();
    // With support 1 and no mipmaps the next test would return the block-rounded side, so
    // compressed formats are raised to a power of two first: 12 becomes 16 here. isNpotAllowed
    // makes the same exception, and the two must agree.
    if (isCompressedTextureFormat(format) && caps.npotSupport <= 1 && caps.compressedNeedsPowerOfTwo)
        rounded = static_cast<int32_t>(nextPowerOfTwo(static_cast<uint32_t>(rounded)));
    if (deviceSupportsNpot(mipmapped)) return rounded;
    return static_cast<int32_t>(nextPowerOfTwo(static_cast<uint32_t>(rounded)));
}

int32_t mipLevelsBetween(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth,
                         int32_t destinationHeight) {
    // The axis that shrinks more decides: 256x64 against 64x64 gives max(0, 2, 0) = 2. A source
    // smaller than the destination gives 0, not a negative level.
    return std::max({0, ceilLog2(sourceWidth) - ceilLog2(destinationWidth),
                     ceilLog2(sourceHeight) - ceilLog2(destinationHeight)});
}

FlatTexture::FlatTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {
    // The second id is reserved up front, even if no second texture is ever uploaded;
    // destroyGpuIds gives it back. Without a real device it stays 0.
    if (GraphicsDevice* device = getRealGraphicsDevice()) {
        int32_t id = 0;
        secondGpuTextureId_ = *device->createTextureId(&id);
    }
}

FlatTexture::~FlatTexture() {
    if (TextureImageData* store = imageData()) store->releaseStore();
    imageData_ = nullptr;
    destroyGpuIds();
}

ClassDescriptor* FlatTexture::staticDescriptor() { return &gFlatTextureDescriptor; }
const ClassDescriptor* FlatTexture::classDescriptor() const { return &gFlatTextureDescriptor; }

ReflectedObject* createFlatTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<FlatTexture>(label, mode);
}

void FlatTexture::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gFlatTextureDescriptor, TextureBase::staticDescriptor(), &createFlatTexture,
                              kClassNameFlatTexture, kClassIdFlatTexture, sizeof(FlatTexture), false);
    record.extraFlag = 1;
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
}

void registerFlatTextureClass() { FlatTexture::registerClass(); }

int32_t FlatTexture::getFormat() const {
    if (const TextureImageData* store = imageData()) return store->format;
    // Also answers after uploadToGpu has dropped the store of a texture that is not readable.
    return requestedFormat_ == -1 ? kTexFormatARGB32 : requestedFormat_;
}

MemoryLabel FlatTexture::storeLabel() const {
    return getMemoryLabel() == kMemTextureData ? kMemTextureData : kMemTexture;
}

// The old store is released before the new one is taken, so passing the store already held needs
// an extra reference on it.
void FlatTexture::setImageData(TextureImageData* store) {
    if (TextureImageData* old = imageData()) old->releaseStore();
    imageData_ = store;
}

bool FlatTexture::isNpotAllowed() const {
    const GpuCaps& caps = *getGpuCaps();
    if (caps.npotSupport == 0) return false;
    // Must match the compressed case in roundTextureSizeForDevice: prepareUploadImages sends the
    // source unchanged when this method agrees, while the device sides come from that function.
    if (isCompressedTextureFormat(getFormat()) && caps.npotSupport == 1 && caps.compressedNeedsPowerOfTwo)
        return false;
    return deviceSupportsNpot(hasMipmaps());
}

bool FlatTexture::canReupload() const {
    if (pixelsDiscarded_) return false;
    if (imageData() != nullptr || readable_) return true;
    return hasStoredSource();
}

void FlatTexture::releaseGpuTexture(bool force) {
    // With its pixels discarded the texture could not be restored, since reupload returns at once
    // in that state. The GPU copy is therefore kept unless the caller forces the release.
    if (pixelsDiscarded_ && !force) return;
    releaseGpuTextures();
}

void FlatTexture::reupload() {
    if (pixelsDiscarded_) return;
    // Reloading from the object file is tried first; the pixels in memory are uploaded when that
    // returns false.
    if (!reloadFromObjectFile(imageData(), readable_)) uploadToGpu();
}

// The refusals all come before initialize, so a rejected request leaves the present store and GPU
// textures untouched.
bool FlatTexture::create(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                         int32_t mipCount, void* nativeTexture) {
    if (width > kMaxTextureSide || height > kMaxTextureSide) {
        reportError(formatString("Texture is too large: %dx%d (the largest side is %d)", width, height,
                                 kMaxTextureSide)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (!isKnownTextureFormat(format)) {
        reportError(formatString("Invalid texture format %d", format).c_str(), 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return false;
    }
    // The format must have passed the known-format check before it indexes the capability table.
    // Formats outside this span are not tested against the device.
    if (format >= kTexFormatRHalf && format <= kTexFormatPacked16 && !getGpuCaps()->textureFormatSupported[format]) {
        reportError(formatString("Texture format %d is not supported on this device", format).c_str(), 0, __FILE__,
                    __LINE__, kReportError, getInstanceId());
        return false;
    }
    // Negative values are refused without a report; zero sides and a zero image count go on.
    if (width < 0 || height < 0 || imageCount < 0) return false;
    const bool mips = (flags & kFlatTextureMips) != 0;
    if (mipCount == -1) {
        mipCount = mips ? mipLevelCount(roundTextureSizeForDevice(width, true, format),
                                        roundTextureSizeForDevice(height, true, format), 1)
                        : 1;
    }
    // The mip count follows the device-rounded sides and may name more levels
    // than the sides' own chain (a 5-wide block texture: 4 against 3); the
    // store holds every level it names, the extra ones 1x1.
    const int32_t deviceChain = mipLevelCount(roundTextureSizeForDevice(width, mips, format),
                                              roundTextureSizeForDevice(height, mips, format), 1);
    // initialize applies the same rule to mipCount_. The two must stay alike, because the bytes
    // computed here are for the store allocated there.
    const int32_t storedMips = mipCount >= 1 && mipCount <= deviceChain ? mipCount : 1;
    uint64_t imageSize = 0;
    // The length of a crunched stream does not follow from its sides, so its image size stays 0
    // here.
    if (!isCrunchedFormat(format)) {
        // With mipmaps the whole chain is reserved even when fewer levels were asked for: 256x256
        // with 3 levels still gets room for 9.
        imageSize = mips ? textureChainSize64(width, height, format, mipLevelCount(width, height, 1))
                         : textureLevelSize64(width, height, format);
        imageSize = std::max(imageSize, textureChainSize64(width, height, format, storedMips));
    }
    const uint64_t total = imageSize * static_cast<uint64_t>(imageCount) + static_cast<uint64_t>(pixelStorePadding(format));
    // The image size is tested by itself as well, because it is narrowed to 32 bits below and an
    // image count of 0 would hide it from the total.
    if (imageSize > 0x7FFFFFFFu || total > 0x7FFFFFFFu) return false;

    // Must be set before initialize, which then allocates no store.
    if (nativeTexture != nullptr) flags |= kFlatTextureNative;
    initialize(width, height, format, static_cast<int32_t>(imageSize), flags, imageCount, mipCount);
    if (nativeTexture != nullptr)
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice())
            device->attachNativeTexture(gpuTextureId_, nativeTexture, kTextureDimension2D);
    return true;
}

// The result says whether both data sides are powers of two, not whether the call succeeded;
// create ignores it.
bool FlatTexture::initialize(int32_t width, int32_t height, int32_t format, int32_t imageSize, int32_t flags,
                             int32_t imageCount, int32_t mipCount) {
    setImageData(nullptr);
    // Runs before creationFlags_ is replaced: releaseGpuTextures reads the old flags to learn
    // whether the present GPU texture wraps a native one.
    if ((flags & kFlatTextureKeepGpu) == 0) releaseGpuTextures();
    dimensionKind_ = kTextureDimension2D;
    creationFlags_ = flags;
    dataWidth_ = width;
    dataHeight_ = height;
    requestedFormat_ = format;
    const bool mips = (flags & kFlatTextureMips) != 0;
    deviceWidth_ = roundTextureSizeForDevice(width, mips, format);
    deviceHeight_ = roundTextureSizeForDevice(height, mips, format);
    const int32_t fullChain = mipLevelCount(deviceWidth_, deviceHeight_, 1);
    mipCount_ = mipCount >= 1 && mipCount <= fullChain ? mipCount : 1;
    if ((flags & kFlatTextureNative) == 0)
        imageData_ = TextureImageData::create(storeLabel(), width, height, format, imageSize, imageCount, mipCount_,
                                              (flags & kFlatTextureNoFill) == 0, true);
    // Texel size follows the device sides, so data 100 wide on a 128-wide texture gets 1/128. A
    // zero side gives 1 instead of a division by zero.
    setTexelSize(deviceWidth_ > 0 ? 1.0f / static_cast<float>(deviceWidth_) : 1.0f,
                 deviceHeight_ > 0 ? 1.0f / static_cast<float>(deviceHeight_) : 1.0f);
    // Judged on the data sides, so 100 gives false even where the device side is 128.
    isPowerOfTwo_ = isPowerOfTwo(getDataWidth()) && isPowerOfTwo(getDataHeight());
    return isPowerOfTwo_;
}

// A count of 1 means nobody else holds the store, and nothing is copied. Otherwise the texture
// moves to a new store, so pointers fetched earlier still lead to the shared one and must be
// fetched again.
void FlatTexture::unshareImageData() {
    TextureImageData* store = imageData();
    if (store == nullptr || store->referenceCount() == 1) return;
    TextureImageData* copy = TextureImageData::copy(*store, kMemTexture);
    store->releaseStore();
    imageData_ = copy;
}

bool FlatTexture::getWritableMipImage(int32_t imageIndex, int32_t mip, ImageRef* out) {
    *out = ImageRef{};
    if (imageData() == nullptr) return false;
    unshareImageData();
    return imageData()->getMipImage(imageIndex, mip, out);
}

// Counts from the data sides, whereas mipCount_ is bounded by the device sides, so the two can
// differ.
int32_t FlatTexture::computeMipCount() const { return hasMipmaps() ? mipLevelCount(dataWidth_, dataHeight_, 1) : 1; }

void FlatTexture::releaseAll() {
    setImageData(nullptr);
    releaseGpuTextures();
}

// Deletes the textures but keeps their ids for a later upload. Clearing the flags makes a repeated
// call harmless; without a device the flags stay as they are.
void FlatTexture::releaseGpuTextures() {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    if ((creationFlags_ & kFlatTextureNative) != 0 && gpuTextureId_ != 0) device->releaseTextureUpload(gpuTextureId_);
    if (uploaded_) {
        device->deleteTexture(gpuTextureId_);
        uploaded_ = false;
    }
    if (hasSecondTexture_) {
        // getSamplingGpuId returns the second id only while hasSecondTexture_ is set, so the flag
        // has to be cleared after the delete.
        device->deleteTexture(getSamplingGpuId());
        hasSecondTexture_ = false;
    }
}

void FlatTexture::destroyGpuIds() {
    // The textures go first, because deleting them still needs the ids that are given back below.
    releaseGpuTextures();
    unregisterTextureGpuId(secondGpuTextureId_);
    if (GraphicsDevice* device = getRealGraphicsDevice()) device->freeTextureId(secondGpuTextureId_);
    secondGpuTextureId_ = 0;
    releaseGpuTextureId();
}

void FlatTexture::applySamplerSettings() {
    // Done before the settings are applied, so that the main and second textures both get the
    // restricted ones.
    restrictSamplerForFloatFormat(samplerSettings_, getFormat());
    const bool colorFlag = effectiveColorSpaceFlag() != 0;
    applySamplerSettingsToCurrentDevice(samplerSettings_, gpuTextureId_, getDimensionKind(), hasMipmaps(), colorFlag,
                                        getUsageValue(), !isPowerOfTwo_);
    if (hasSecondTexture_)
        applySamplerSettingsToCurrentDevice(samplerSettings_, getSamplingGpuId(), getDimensionKind(), hasMipmaps(),
                                            colorFlag, getUsageValue(), !isPowerOfTwo_);
}

namespace {

// A level of an upload store from the source by blit `mode`; a level the source
// cannot give is 0xCD, as a fresh store would be.
void fillLevelUnlessExtracted(const TextureLevelsView& view, TextureImageData& store, int32_t image, int32_t mip,
                              int32_t mode) {
    ImageRef destination;
    if (!store.getMipImage(image, mip, &destination)) return;
    if (extractTextureLevel(view, destination, mode, true, image)) return;
    // The scaled store is allocated without a fill, so a level skipped here would send
    // uninitialised bytes to the device.
    std::memset(store.mipData(image, mip), 0xCD, mipLevelSize(mipSide(store.width, mip), mipSide(store.height, mip),
                                                              store.format));
}

}  // namespace

// Sides are rounded by the source's format and bytes counted in the requested one, so the padded
// and scaled copies get equal sides even when their formats differ. With mipmaps on a device
// limited to powers of two, 100x60 becomes 128x64 with 8 levels. The texture must have a store.
TextureImageData* FlatTexture::allocateDeviceSizedStore(int32_t format, bool fill) const {
    const TextureImageData& source = *imageData();
    const bool mips = hasMipmaps();
    const int32_t width = roundTextureSizeForDevice(source.width, mips, source.format);
    const int32_t height = roundTextureSizeForDevice(source.height, mips, source.format);
    const int32_t mipCount = mips ? mipLevelCount(width, height, 1) : 1;
    const int32_t imageSize = mips ? fullMipChainSize(width, height, format) : mipLevelSize(width, height, format);
    return TextureImageData::create(kMemTexture, width, height, format, imageSize, source.imageCount, mipCount, fill,
                                    true);
}

// Whichever path is taken, the caller receives two references and must release both, even when
// both pointers name the same store.
void FlatTexture::prepareUploadImages(TextureImageData** main, TextureImageData** second) {
    TextureImageData* source = imageData();
    if (dimensionKind_ == kTextureDimensionAny) dimensionKind_ = kTextureDimension2D;
    const int32_t block = formatBlockSize(source->format);
    // A 6x6 image in 4x4 blocks fails this test even on a device that takes sides of any length.
    const bool blockAligned = source->width % block == 0 && source->height % block == 0;
    if (blockAligned && (isPowerOfTwo_ || isNpotAllowed())) {
        // Each upload store holds its own reference, dropped after its upload.
        source->retain();
        source->retain();
        *main = source;
        *second = source;
        setTexelSize(1.0f / static_cast<float>(source->width), 1.0f / static_cast<float>(source->height));
        return;
    }
    const bool compressed = isCompressedTextureFormat(source->format);
    TextureLevelsView view = source->levelsView();
    // A crunched stream is no grid of blocks: both copies start from its
    // decoded levels. A stream that does not decode (reported) goes to the
    // device upload as it is, which refuses it in turn and uploads nothing.
    DecodedTextureLevels decoded;
    if (isCrunchedFormat(source->format)) {
        if (!decodeCrunchedImageData(decoded, view)) {
            source->retain();
            source->retain();
            *main = source;
            *second = source;
            return;
        }
        view = decoded.view;
    }

    // The padded copy: every level into the top-left corner of a device-sized level.
    TextureImageData* padded = allocateDeviceSizedStore(view.format, compressed);
    for (int32_t image = 0; image < padded->imageCount; ++image) {
        for (int32_t mip = 0; mip < padded->mipCount; ++mip) {
            const int32_t width = mipSide(padded->width, mip);
            const int32_t height = mipSide(padded->height, mip);
            if (compressed) {
                // Picks the source level of matching magnitude: for 100 wide padded to 128, the
                // 64-wide level 1 takes source level 1, 50 wide. The clamp reuses the last level
                // when the source has fewer.
                const int32_t sourceMip =
                    std::min(mipLevelsBetween(source->width, source->height, width, height), source->mipCount - 1);
                // Decoded pixels lie image after image: the stride skips whole images, and the
                // chain size skips the levels before the chosen one.
                const uint8_t* from =
                    decoded.view.pixels != nullptr
                        ? decoded.view.pixels + static_cast<int64_t>(image) * decoded.view.imageStride +
                              mipChainSize(view.width, view.height, view.format, sourceMip)
                        : source->mipData(image, sourceMip);
                if (from != nullptr)
                    copyBlockImageRows(view.format, from, mipSide(source->width, sourceMip),
                                       mipSide(source->height, sourceMip), padded->mipData(image, mip), width, height,
                                       false);
            } else {
                fillLevelUnlessExtracted(view, *padded, image, mip, 0);
            }
        }
    }
    // The source is handed back just to keep the two-reference rule; uploadToGpu releases it
    // without uploading it in this mode.
    if (usageMode_ == kUsageModePadded) {
        source->retain();
        *main = padded;
        *second = source;
        return;
    }
    // The main copy: each level scaled from the best-matching source level,
    // which writes every texel.
    TextureImageData* scaled = allocateDeviceSizedStore(compressed ? kTexFormatRGBA32 : source->format, false);
    for (int32_t image = 0; image < scaled->imageCount; ++image) {
        for (int32_t mip = 0; mip < scaled->mipCount; ++mip) {
            fillLevelUnlessExtracted(view, *scaled, image, mip, 2);
        }
    }
    *main = scaled;
    *second = padded;
}

void FlatTexture::uploadStore(TextureImageData* store, TextureId id, uint32_t flags) {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    // The smaller of this count and the store's own is uploaded, so deviceWidth_ and deviceHeight_
    // must be final before the call.
    const int32_t mipCount = hasMipmaps() ? mipLevelCount(deviceWidth_, deviceHeight_, 1) : 1;
    TextureUploadParams params(id, store->bytes(), store->dataSize(), store->width, store->height,
                               std::min(mipCount, store->mipCount), store->format, flags, usageMode_,
                               effectiveColorSpaceFlag(), getGlobalMipLimit(), device);
    uploadTexture2D(params);
    registerTextureGpuId(id, this);
    // Mipmaps and power-of-two sides are judged on the uploaded store, not on the texture's data:
    // 100-wide data scaled to 128 counts as a power of two here.
    applySamplerSettingsToCurrentDevice(samplerSettings_, id, getDimensionKind(), store->mipCount > 1,
                                        effectiveColorSpaceFlag() != 0, getUsageValue(),
                                        !isPowerOfTwo(store->width) || !isPowerOfTwo(store->height));
    // The store's address is passed on, so this happens before the caller releases its reference.
    notifyUploaded(device, store);
}

void FlatTexture::uploadToGpu() {
    TextureImageData* store = imageData();
    if (store == nullptr) {
        reportError("The texture has no pixel data to upload", 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return;
    }
    if (store->width == 0 || store->height == 0) return;
    TextureImageData* main = nullptr;
    TextureImageData* second = nullptr;
    prepareUploadImages(&main, &second);
    // The device sides take the padded store's before uploadStore derives its level count from
    // them.
    if (usageMode_ == kUsageModePadded) {
        deviceWidth_ = main->width;
        deviceHeight_ = main->height;
        setTexelSize(1.0f / static_cast<float>(deviceWidth_), 1.0f / static_cast<float>(deviceHeight_));
    }
    uploadStore(main, gpuTextureId_, readable_ ? 17u : 1u);
    uploaded_ = true;
    main->releaseStore();

    // When the data sides already equal the device sides, one texture is enough and the second
    // reference is simply dropped. Data of 100x60 on a 128x64 texture goes on to the second
    // upload. Reading store after main's release is fine, as the texture still holds its own
    // reference.
    if ((store->width == deviceWidth_ && store->height == deviceHeight_) || usageMode_ == kUsageModePadded) {
        second->releaseStore();
    } else {
        // Must precede the upload: until the flag is set, getSamplingGpuId returns the main id and
        // the second image would replace the main one.
        hasSecondTexture_ = true;
        uploadStore(second, getSamplingGpuId(), 1u);
        second->releaseStore();
    }
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->setTextureDebugName(gpuTextureId_, getName());
    // Comes last because store is read until the second upload is decided; for a texture that is
    // not readable the pointer may dangle after this.
    if (!readable_) setImageData(nullptr);
}

bool FlatTexture::copyToImage(const ImageRef& destination, int32_t blitMode, bool pickNearestMip,
                              int32_t imageIndex) {
    const TextureImageData* store = imageData();
    // A store can exist without bytes, since streamed textures keep its sizes and drop the pixels,
    // so both conditions are tested.
    if (store == nullptr || !store->hasBytes()) {
        reportError("The texture has no pixel data to copy", 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    return extractTextureLevel(store->levelsView(), destination, blitMode, pickNearestMip, imageIndex);
}

}  // namespace engine
