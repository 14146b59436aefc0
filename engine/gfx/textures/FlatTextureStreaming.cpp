// Flat textures whose pixel data lies in a resource file: the object keeps
// only the sizes (and 0xCD bytes when readable), and the upload queue reads
// the file range and uploads it. The request carries what the upload needs in
// its fields and flags word; the texture keeps the fence and, at its set-up,
// has the device finish the upload if the queue has not got to it yet.

#include <algorithm>

#include "app/settings/QualitySettings.h"
#include "core/io/FileSystemInterface.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// The current quality level's texture limit; 0 without a level.
int32_t currentTextureLimit() {
    const QualityLevelManager* quality = getQualityLevelManager();
    // An index equal to the level count is already out of range, so it gives 0 just as a negative
    // index or a missing manager does.
    if (quality == nullptr || quality->currentLevel() < 0 || quality->currentLevel() >= quality->levelCount())
        return 0;
    return quality->textureMipLimit();
}

// A device-sized set of images in `format`, placed by the queue.
TextureLevelsView deviceSizedSet(int32_t format, int32_t width, int32_t height, int32_t imageCount, bool chain) {
    TextureLevelsView view;
    view.width = width;
    view.height = height;
    view.format = format;
    view.imageCount = imageCount;
    // Level count and stride follow the same switch: without a chain the set has one level and the
    // stride covers that level alone. Changing one without the other would make the stride
    // disagree with the levels.
    view.mipCount = chain ? mipLevelCount(width, height, 1) : 1;
    view.imageStride = chain ? fullMipChainSize(width, height, format) : mipLevelSize(width, height, format);
    return view;
}

}  // namespace

// Returns true only once a request is enqueued. A missing path or a zero side returns false
// silently, while a missing store or queue is reported first. The fence is written only on
// success, which is how finishSetup() can tell later that nothing was queued.
bool FlatTexture::queueStreamedUpload() {
    if (streamedData_.path.empty()) return false;
    const TextureImageData* store = imageData();
    if (store == nullptr) {
        reportError(formatString("The streamed texture '%s' has no pixel sizes to queue its upload with", getName())
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    // Sizes a read refused leave nothing to upload (the read reported them).
    if (store->width == 0 || store->height == 0) return false;
    // Settled before the flags word is packed below, because that word carries the dimension kind.
    // The change stays on the texture even if the queue turns out to be missing.
    if (dimensionKind_ == kTextureDimensionAny) dimensionKind_ = kTextureDimension2D;
    TextureUploadQueue* queue = getTextureUploadQueue();
    if (queue == nullptr) {
        reportError(formatString("The streamed texture '%s' was read before the texture upload queue exists", getName())
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    // All checks that can return early come before this line, so an acquired request is always
    // enqueued.
    TextureUploadRequest* request = queue->acquireRequest();
    // The stored format is the source's and, until a conversion says otherwise, the target's.
    request->format = store->format;
    request->primarySet.format = store->format;
    FileSystemInterface* files = getFileSystem();
    if (files != nullptr) {
        const StdString resolved = files->resolvePath(streamedData_.path.c_str());
        request->filePath.assign(resolved.data(), resolved.size());
    } else {
        request->filePath.assign(streamedData_.path.data(), streamedData_.path.size());
    }
    request->name = getName();
    request->fileOffset = static_cast<int32_t>(streamedData_.offset);
    request->fileSize = static_cast<int32_t>(streamedData_.size);
    // These sides are provisional: fillStreamedUploadRequest() overwrites them with the store's.
    request->width = dataWidth_;
    request->height = dataHeight_;
    request->textureId = gpuTextureId_;
    request->mipBias = samplerSettings_.mipBias;
    request->uploadFlags = readable_ ? 17u : 1u;
    // A plain assignment that starts the word afresh, so it has to come before
    // fillStreamedUploadRequest(), which reads the multi-mip bit back and adds further bits.
    request->flags = uploadFlagsBits(kUploadMipCount, getMipCount()) |
                     uploadFlagsBits(kUploadAniso, samplerSettings_.anisoLevel) |
                     uploadFlagsBits(kUploadDimension, getDimensionKind()) | uploadFlagsBits(kUploadUsage, usageMode_) |
                     uploadFlagsBits(kUploadFilter, samplerSettings_.filterMode) |
                     uploadFlagsBits(kUploadWrap, samplerSettings_.wrapMode) |
                     uploadFlagsBits(kUploadColor, effectiveColorSpaceFlag()) |
                     (store->mipCount > 1 ? kUploadMultiMip : 0u);
    fillStreamedUploadRequest(*request);
    // Set when the request is queued, not when the pixels have arrived; the fence answers that.
    uploaded_ = true;
    uploadFence_ = queue->enqueue(request);
    return true;
}

// Needs a store with non-zero sides, since it dereferences the store and divides by its sides;
// queueStreamedUpload() checks both. It decides between uploading the file's data as it is and
// converting it to device-sized sets.
void FlatTexture::fillStreamedUploadRequest(TextureUploadRequest& request) {
    const TextureImageData& store = *imageData();
    request.imageStride = store.imageSize;
    request.imageCount = store.imageCount;
    request.width = store.width;
    request.height = store.height;
    request.flags = withUploadFlagsField(request.flags, kUploadWrap, samplerSettings_.wrapMode);

    const int32_t block = formatBlockSize(store.format);
    const bool blockAligned = store.width % block == 0 && store.height % block == 0;
    // Either reason is enough. With a block of 4, a width of 258 leaves 2 and converts even where
    // other sizes than powers of two are allowed; 100x60 is aligned and converts only where they
    // are not.
    const bool convert = !blockAligned || !(isPowerOfTwo_ || isNpotAllowed());
    const bool mips = hasMipmaps();
    const int32_t fullChain = mips ? mipLevelCount(deviceWidth_, deviceHeight_, 1) : 1;
    // A converted upload keeps this full chain; the other branch caps it. With a full chain of 9
    // and 4 stored levels, min(9, max(1, 4)) gives 4, and a stored count of 0 still gives 1.
    int32_t uploadMips = fullChain;
    if (convert) {
        request.flags |= kUploadConvert;
        const bool chain = (request.flags & kUploadMultiMip) != 0;
        const int32_t width = roundTextureSizeForDevice(store.width, mips, store.format);
        const int32_t height = roundTextureSizeForDevice(store.height, mips, store.format);
        // Compressed sources are converted to RGBA32; other formats keep their own. The primary
        // set takes this target, while the secondary set stays in the source's format.
        const int32_t target = isCompressedTextureFormat(store.format) ? kTexFormatRGBA32 : store.format;
        request.primarySet = deviceSizedSet(target, width, height, store.imageCount, chain);
        // The padded copy of a crunched stream holds the blocks it decodes to.
        const int32_t padded = store.format == kTexFormatCrunchedDXT1   ? kTexFormatDXT1
                               : store.format == kTexFormatCrunchedDXT5 ? kTexFormatDXT5
                                                                        : store.format;
        request.secondarySet = deviceSizedSet(padded, width, height, store.imageCount, chain);
        // In padded mode the texture takes on the padded sides, and the texel size at the end is
        // computed from them.
        if (usageMode_ == kUsageModePadded) {
            deviceWidth_ = width;
            deviceHeight_ = height;
        }
    } else {
        setTexelSize(1.0f / static_cast<float>(store.width), 1.0f / static_cast<float>(store.height));
        // The read data is the store's chain: never more levels than it holds.
        uploadMips = std::min(fullChain, std::max(1, store.mipCount));
    }
    request.flags = withUploadFlagsField(request.flags, kUploadMipCount, uploadMips);
    // A store 300 wide on a 256 wide device texture takes this branch. finishSetup() repeats the
    // same test to register the second id, so the two conditions must stay alike.
    if (!(store.width == deviceWidth_ && store.height == deviceHeight_) && usageMode_ != kUsageModePadded) {
        request.flags |= kUploadSecondTexture;
        hasSecondTexture_ = true;
        request.secondTextureId = getSamplingGpuId();
    }
    if (usageMode_ == kUsageModePadded)
        setTexelSize(1.0f / static_cast<float>(deviceWidth_), 1.0f / static_cast<float>(deviceHeight_));
}

// Pixels that now come from a file need no copy here, so a store with bytes is replaced by one of
// the same sizes without them. The new store is built from the old one's fields before
// setImageData() is called.
void FlatTexture::setStreamedData(const StreamedDataInfo& where) {
    streamedData_ = where;
    const TextureImageData* store = imageData();
    if (store == nullptr || !store->hasBytes()) return;
    setImageData(TextureImageData::create(store->label(), store->width, store->height, store->format,
                                          store->imageSize, store->imageCount, store->mipCount, false, false));
}

// The result is dropped here; a texture that was never queued shows up in finishSetup() through
// its zero fence.
void FlatTexture::afterRead() {
    if (!streamedData_.path.empty()) queueStreamedUpload();
}

void FlatTexture::finishSetup(int32_t mode) {
    // With this bit set nothing is registered, uploaded or waited for, and the store stays.
    if ((mode & 0x20) != 0) return;
    if (streamedData_.path.empty()) {
        if (imageData() != nullptr) uploadToGpu();
        return;
    }
    registerTextureGpuId(gpuTextureId_, this);
    // The sides are compared while the store still exists; it is dropped at the end.
    const TextureImageData* store = imageData();
    if (store != nullptr && (store->width != deviceWidth_ || store->height != deviceHeight_) &&
        usageMode_ != kUsageModePadded)
        registerTextureGpuId(secondGpuTextureId_, this);
    // A zero fence has nothing to wait for, so it is only reported. Otherwise the device waits
    // only if the queue has not passed the fence.
    if (uploadFence_.isZero()) {
        reportError(formatString("The streamed texture '%s' was never queued for upload", getName()).c_str(), 0,
                    __FILE__, __LINE__, kReportError, getInstanceId());
    } else if (getTextureUploadQueue() != nullptr && !getTextureUploadQueue()->isFencePassed(uploadFence_)) {
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice())
            device->waitForTextureUpload(gpuTextureId_, uploadFence_, currentTextureLimit());
    }
    // Reached on each streamed route, even after the report above. A later queueStreamedUpload()
    // would find no store and return false until one is set again.
    setImageData(nullptr);
}

}  // namespace engine
