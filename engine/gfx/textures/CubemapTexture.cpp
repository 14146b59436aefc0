/*
 * Creates, edits and uploads a texture made of six square faces that lie one after another in a
 * single pixel store. The editing steps first unshare the store and then write into it in place;
 * the upload reads the same store and sends all six faces in one device call. A mip rebuild
 * overwrites the levels below the top one, so edge smoothing has to come after it. The upload
 * belongs last, because it drops the store of a texture that is not readable. Crunched pixels are
 * decoded on the way to the device, and the store keeps its packed form.
 */
#include "gfx/textures/CubemapTexture.h"

#include <algorithm>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/CubeEdgeFixup.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureSizes.h"
#include "math/ColorSpace.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// Both descriptor accessors return this one object, and registerClass passes its address to the
// registration record.
ClassDescriptor gCubemapTextureDescriptor{};

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32. Zero
// would pass the bit test, hence the check for a positive value.
bool isPowerOfTwoSide(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// The smoothing mode edge smoothing uses: pull, Hermite falloff.
constexpr int32_t kSmoothEdgesMode = 2;

// Unpacks one level into rows of four floats per texel, whatever its pixel format. With `srgb` the
// colour channels become linear, so that averaging mixes light rather than encoded values; alpha
// is not converted. `out` needs room for width x height x 4 floats.
void readFaceLevel(const ImageRef& level, float* out, bool srgb) {
    for (int32_t y = 0; y < level.height; ++y) {
        for (int32_t x = 0; x < level.width; ++x) {
            ColorF color = getImagePixel(level.pixels, level.width, level.height, level.format, false, x, y);
            if (srgb) {
                color.r = gammaToLinear(color.r);
                color.g = gammaToLinear(color.g);
                color.b = gammaToLinear(color.b);
            }
            // In a level 4 texels wide, the texel at x = 1, y = 2 starts at float (2 x 4 + 1) x 4
            // = 36. The cast makes the multiplication run in size_t.
            float* texel = out + (static_cast<size_t>(y) * level.width + x) * 4;
            texel[0] = color.r;
            texel[1] = color.g;
            texel[2] = color.b;
            texel[3] = color.a;
        }
    }
}

// The inverse of readFaceLevel, with the same float layout. It must get the same `srgb` value, or
// the colours come back brighter or darker than they were.
void writeFaceLevel(const ImageRef& level, const float* in, bool srgb) {
    for (int32_t y = 0; y < level.height; ++y) {
        for (int32_t x = 0; x < level.width; ++x) {
            const float* texel = in + (static_cast<size_t>(y) * level.width + x) * 4;
            ColorF color{texel[0], texel[1], texel[2], texel[3]};
            if (srgb) {
                color.r = linearToGamma(color.r);
                color.g = linearToGamma(color.g);
                color.b = linearToGamma(color.b);
            }
            setImagePixel(level, x, y, false, color);
        }
    }
}

}  // namespace

CubemapTexture::CubemapTexture(MemoryLabel label, int32_t mode) : FlatTexture(label, mode), sourceTextures_(label) {
    // The list starts with one zeroed reference for each face.
    sourceTextures_.resizeZeroed(kCubeFaceCount, label);
}

CubemapTexture::~CubemapTexture() = default;

ClassDescriptor* CubemapTexture::staticDescriptor() { return &gCubemapTextureDescriptor; }
const ClassDescriptor* CubemapTexture::classDescriptor() const { return &gCubemapTextureDescriptor; }

ReflectedObject* createCubemapTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<CubemapTexture>(label, mode);
}

void CubemapTexture::registerClass() {
    // Ties the descriptor to FlatTexture as the base class, and to the factory and object size
    // used for new instances.
    ClassRegistration record =
        makeClassRegistration(&gCubemapTextureDescriptor, FlatTexture::staticDescriptor(), &createCubemapTexture,
                              kClassNameCubemapTexture, kClassIdCubemapTexture, sizeof(CubemapTexture), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerCubemapTextureClass() { CubemapTexture::registerClass(); }

// The fifth parameter, the image count, is unnamed because it is ignored: the base class is given
// six.
bool CubemapTexture::create(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t, int32_t mipCount,
                            void* nativeTexture) {
    // A 48x48 request stops here and a 64x32 one at the square test below. Both leave the texture
    // untouched, since the base create has not run yet.
    if (!isPowerOfTwoSide(width) || !isPowerOfTwoSide(height)) {
        reportError(formatString("A cube map's faces must have power-of-two sides, not %dx%d", width, height).c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (width != height) {
        reportError(formatString("A cube map's faces must be square, not %dx%d", width, height).c_str(), 0, __FILE__,
                    __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (!FlatTexture::create(width, width, format, flags, kCubeFaceCount, mipCount, nativeTexture)) return false;
    // Set only after the base create has succeeded.
    dimensionKind_ = kTextureDimensionCube;
    return true;
}

// Only the top level of each face is read; the others are written anew. A texture with a single
// level returns without a report.
void CubemapTexture::rebuildMipChains() {
    if (!hasMipmaps()) return;
    const TextureImageData* store = imageData();
    if (isCompressedTextureFormat(getFormat())) {
        reportError(formatString("Cannot rebuild the mip levels of a cube map in compressed format %d", getFormat())
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    if (store == nullptr || !store->hasBytes() || store->imageCount != kCubeFaceCount) {
        reportError(formatString("Cannot rebuild the mip levels of a cube map whose pixel store holds %d images "
                                 "instead of 6",
                                 store == nullptr || !store->hasBytes() ? 0 : store->imageCount)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    // The rebuild writes a square face's every level down to 1x1.
    const int32_t fullChain = mipLevelCount(store->width, store->width, 1);
    // The store must have room for the full chain, because the generator does not stop at the
    // stored level count. At four bytes per texel, a 4-texel face needs 64 + 16 + 4 = 84 bytes; a
    // store with 64 per face is refused, as writing would run into the next face.
    if (store->width != store->height ||
        textureChainSize64(store->width, store->width, store->format, fullChain) >
            static_cast<uint64_t>(store->imageSize)) {
        reportError(formatString("Cannot rebuild the mip levels of %dx%d cube-map faces holding %d of %d levels",
                                 store->width, store->height, store->mipCount, fullChain)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    // Other holders of a shared store must not see the new levels. Unsharing can put another store
    // in place, so the pointer is fetched again.
    unshareImageData();
    TextureImageData* unique = imageData();
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
        generateMipChain(unique->mipData(face, 0), unique->width, unique->width, 1, unique->format);
}

// Works on plain arguments and no texture object. A null device gives false without a report, so
// the caller has to report it.
bool uploadCubemapData(TextureId texture, const void* pixels, int32_t byteCount, int32_t bytesPerFace,
                       int32_t faceSize, int32_t faceHeight, int32_t mipCount, int32_t format, uint32_t uploadFlags,
                       int32_t srgb, GraphicsDevice* device) {
    if (device == nullptr) return false;
    uint8_t* decoded = nullptr;
    if (isCrunchedFormat(format)) {
        uint32_t size = static_cast<uint32_t>(byteCount);
        // Size and format are passed by address, and the decoder replaces them with those of the
        // decoded pixels.
        decoded = decodeCrunchedTexture(pixels, &size, &format, mipCount, faceSize, faceHeight, kCubeFaceCount,
                                        kMemScratch);
        if (decoded == nullptr) return false;
        pixels = decoded;
        byteCount = static_cast<int32_t>(size);
        // The packed size says nothing about a face, so the stride is worked out again: 24576
        // decoded bytes give 4096 for each.
        bytesPerFace = byteCount / kCubeFaceCount;
        uploadFlags &= ~1u;
    }
    device->uploadCubemap(texture, pixels, byteCount, bytesPerFace, faceSize, format, mipCount, uploadFlags, srgb);
    // The decoded buffer lives only for the device call; the caller's pixels are not freed here.
    if (decoded != nullptr) memFree(decoded, kMemScratch);
    return true;
}

void CubemapTexture::uploadToGpu() {
    TextureImageData* store = imageData();
    if (store == nullptr || !store->hasBytes()) {
        reportError("The cube map has no pixel data to upload", 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    // This is only a report: the upload goes on with the width as the face size, and the height is
    // used by the crunched decoder alone.
    if (store->width != store->height)
        reportError(formatString("A cube map's faces must be square, not %dx%d", store->width, store->height).c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
    // Six faces are read from the store whatever it holds: fewer would read past it.
    if (store->imageCount != kCubeFaceCount) {
        reportError(formatString("The cube map's pixel store holds %d images instead of 6", store->imageCount).c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        // With more than six images the upload continues and sends the first six.
        if (store->imageCount < kCubeFaceCount) return;
    }
    unshareImageData();
    store = imageData();
    // This extra reference keeps the store alive until the device calls are done. Both ways out
    // from here must release it.
    store->retain();
    const int32_t format = getFormat();
    const int32_t faceBytes = store->imageSize;
    // Crunched data is passed with its packed size alone, since the totals for six faces are known
    // only after decoding.
    const int32_t byteCount = isCrunchedFormat(format) ? faceBytes : faceBytes * kCubeFaceCount;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    // The smaller of the two level counts is used, so the device is not told of levels that the
    // store does not hold.
    const bool sent = uploadCubemapData(gpuTextureId_, store->bytes(), byteCount, faceBytes, store->width,
                                        store->height, std::min(mipCount_, store->mipCount), format, 1u,
                                        effectiveColorSpaceFlag(), device);
    if (!sent) {
        reportError(formatString("The cube map '%s' could not be uploaded", getName()).c_str(), 0, __FILE__, __LINE__,
                    kReportError, getInstanceId());
        store->releaseStore();
        return;
    }
    device->textureUpdateStep(reinterpret_cast<intptr_t>(store));
    store->releaseStore();
    registerTextureGpuId(gpuTextureId_, this);
    // Replaces whatever wrap mode was set, and must come before the settings are applied. A
    // repeating mode would blend opposite borders of a face at its seams.
    samplerSettings_.wrapMode = 1;
    applySamplerSettings();
    uploaded_ = true;
    device->setTextureDebugName(gpuTextureId_, getName());
    // Comes after the last use of the store. A later upload then needs new pixel data first.
    if (!isReadable()) setImageData(nullptr);
}

// The pixel store must be present when this is called. The request's size comes from the data
// dimensions, its strides from the store.
void CubemapTexture::fillStreamedUploadRequest(TextureUploadRequest& request) {
    const TextureImageData& store = *imageData();
    request.faceStride = store.imageSize;
    // With 4096 bytes per face and six faces, the single image spans 24576 bytes.
    request.imageStride = store.imageSize * store.imageCount;
    request.imageCount = 1;
    request.width = dataWidth_;
    request.height = dataHeight_;
    // The texture's own setting is changed together with the request flags, so the two agree once
    // the upload is done.
    samplerSettings_.wrapMode = 1;
    request.flags = withUploadFlagsField(request.flags, kUploadWrap, 1) & ~(kUploadConvert | kUploadSecondTexture);
}

// Each level is unpacked to floats for all six faces, smoothed across the seams and packed back
// into the store. Nothing happens for a zero width, a texture with a single level or one without
// pixels.
void CubemapTexture::smoothEdges(int32_t width) {
    unshareImageData();
    TextureImageData* store = imageData();
    if (!hasMipmaps() || width == 0 || store == nullptr || !store->hasBytes()) return;
    if (store->imageCount < kCubeFaceCount || store->width != store->height) {
        reportError(formatString("Cannot smooth the edges of a cube map whose pixel store holds %d images of %dx%d",
                                 store->imageCount, store->width, store->height)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    const int32_t size = store->width;
    // Sixteen bytes are four floats per texel. The buffers fit the top level, 65536 bytes for a
    // 64-texel face, and the smaller levels reuse them.
    const size_t bufferBytes = static_cast<size_t>(size) * static_cast<size_t>(size) * 16u;
    float* buffers[kCubeFaceCount] = {};
    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
        buffers[face] = static_cast<float*>(memAllocate(bufferBytes, 16, kMemTexture, kAllocQuiet, __FILE__, __LINE__));
        if (buffers[face] == nullptr) {
            reportError(formatString("Out of memory smoothing the edges of a %dx%d cube map", size, size).c_str(), 0,
                        __FILE__, __LINE__, kReportError, getInstanceId());
            // The array starts out null, so this frees just the buffers that were obtained. No
            // pixel has been changed yet.
            for (float* buffer : buffers)
                if (buffer != nullptr) memFree(buffer, kMemTexture);
            return;
        }
    }
    const bool srgb = colorSpaceFlag_ != 0;
    for (int32_t mip = 0; mip < std::min(mipCount_, store->mipCount); ++mip) {
        // Halves the side per level and stops at 1: a 4-texel face gives 4, 2, 1.
        const int32_t side = std::max(1, size >> mip);
        ImageRef levels[kCubeFaceCount];
        bool readable = true;
        for (int32_t face = 0; face < kCubeFaceCount && readable; ++face) {
            if (!store->getMipImage(face, mip, &levels[face])) {
                reportError(formatString("Cannot read level %d of cube map face %d in format %d", mip, face,
                                         store->format)
                                .c_str(),
                            0, __FILE__, __LINE__, kReportError, getInstanceId());
                readable = false;
                break;
            }
            readFaceLevel(levels[face], buffers[face], srgb);
        }
        // Smoothing needs all six faces, as every edge borders another face. One unreadable face
        // therefore skips this level, which stays as it was, and the loop goes on with the next.
        if (!readable) continue;
        FaceImage faces[kCubeFaceCount];
        for (int32_t face = 0; face < kCubeFaceCount; ++face)
            faces[face] = FaceImage{side, side, 4, buffers[face]};
        // The smoothing changes the float buffers in place, and the loop below copies them back.
        // It runs after all six faces are loaded, so no face is blended with values left from an
        // earlier level.
        fixupCubeEdges(faces, kSmoothEdgesMode, width);
        for (int32_t face = 0; face < kCubeFaceCount; ++face)
            writeFaceLevel(levels[face], buffers[face], srgb);
    }
    for (float* buffer : buffers)
        memFree(buffer, kMemTexture);
}

}  // namespace engine
