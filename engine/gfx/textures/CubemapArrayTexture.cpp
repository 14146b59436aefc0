/*
 * Keeps an array of cube maps as one block of memory and copies it to the graphics device. The
 * block runs cube by cube, six faces to a cube, each face followed by its own mip levels, and
 * levelData turns a face, cube and level into a place in it. create only prepares the memory;
 * pixels are then written, and apply or finishSetup sends them to the device. The uploaded_ flag
 * records whether a device texture exists, so that deleting twice is harmless and the block can
 * outlive the device copy.
 */
#include "gfx/textures/CubemapArrayTexture.h"

#include <algorithm>
#include <cstring>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// The one descriptor that registerClass fills in and both descriptor getters return, so its
// address identifies the class.
ClassDescriptor gCubemapArrayTextureDescriptor{};

constexpr int32_t kFacesPerCube = 6;
constexpr size_t kBlockAlignment = 32;

// A power of two has a single bit set, so 8 & 7 is 0 while 6 & 5 is 4. The first test keeps out
// zero, which would pass the second.
bool isPowerOfTwoSide(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

CubemapArrayTexture::CubemapArrayTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}

// The device texture is deleted while its id is still held; the id is given back last.
CubemapArrayTexture::~CubemapArrayTexture() {
    if (pixels_ != nullptr) memFree(pixels_, kMemTexture);
    pixels_ = nullptr;
    deleteGpuTexture();
    if (gpuTextureId_ != 0) releaseGpuTextureId();
}

ClassDescriptor* CubemapArrayTexture::staticDescriptor() { return &gCubemapArrayTextureDescriptor; }
const ClassDescriptor* CubemapArrayTexture::classDescriptor() const { return &gCubemapArrayTextureDescriptor; }

ReflectedObject* createCubemapArrayTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<CubemapArrayTexture>(label, mode);
}

void CubemapArrayTexture::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gCubemapArrayTextureDescriptor, TextureBase::staticDescriptor(), &createCubemapArrayTexture,
        kClassNameCubemapArrayTexture, kClassIdCubemapArrayTexture, sizeof(CubemapArrayTexture), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerCubemapArrayTextureClass() { CubemapArrayTexture::registerClass(); }

// The file and line are those of this helper for every message, so the text and the instance id
// are what tell reports apart.
void CubemapArrayTexture::reportFault(const char* text) const {
    reportError(text, 0, __FILE__, __LINE__, kReportError, getInstanceId());
}

// Deletes the device texture but keeps its id, so a later upload uses the same id. The flag is
// cleared even when there is no device left to ask.
void CubemapArrayTexture::deleteGpuTexture() {
    if (!uploaded_) return;
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->deleteTexture(gpuTextureId_);
    uploaded_ = false;
}

// Checks everything and allocates before it touches the current contents, so a failed call leaves
// the texture as it was. On success the old device texture is gone and the new one does not exist
// until the next upload.
bool CubemapArrayTexture::create(int32_t faceSize, int32_t faceHeight, int32_t cubeCount, int32_t format,
                                 bool mipChain) {
    const GpuCaps& caps = *getGpuCaps();
    if (!caps.supportsCubemapArrays) {
        reportFault("Cube-map arrays are not supported on this device");
        return false;
    }
    if (!isPowerOfTwoSide(faceSize) || !isPowerOfTwoSide(faceHeight)) {
        reportFault(formatString("A cube-map array's faces must have power-of-two sides, not %dx%d", faceSize,
                                 faceHeight)
                        .c_str());
        return false;
    }
    if (!isValidTextureFormat(format)) {
        reportFault(formatString("Invalid texture format %d for a cube-map array", format).c_str());
        return false;
    }
    if (faceSize < 1 || faceSize > caps.maxTextureSize) {
        reportFault(formatString("Cube-map array face size %d is outside 1..%d", faceSize, caps.maxTextureSize)
                        .c_str());
        return false;
    }
    if (faceHeight < 1 || faceHeight > caps.maxTextureSize) {
        reportFault(formatString("Cube-map array face height %d is outside 1..%d", faceHeight, caps.maxTextureSize)
                        .c_str());
        return false;
    }
    // Each cube takes six array slices and a remainder is of no use: with 2048 slices, 341 cubes
    // need 2046 and fit, while 342 need 2052. The product is taken in 64 bits so that a huge cube
    // count cannot wrap past the test.
    const int32_t maxCubes = caps.maxTextureArraySlices / kFacesPerCube;
    if (cubeCount < 1 || static_cast<int64_t>(cubeCount) * kFacesPerCube > caps.maxTextureArraySlices) {
        reportFault(formatString("A cube-map array of %d cubes is outside 1..%d", cubeCount, maxCubes).c_str());
        return false;
    }
    const int32_t mipCount = mipChain ? mipLevelCount(faceSize, faceSize, 1) : 1;
    const uint64_t faceBytes = textureChainSize64(faceSize, faceSize, format, mipCount);
    const uint64_t total = faceBytes * static_cast<uint64_t>(cubeCount) * kFacesPerCube;
    // The size must fit a signed 32-bit integer because upload passes it to the device as one. A
    // one-level 1024-texel face at four bytes a texel takes 4194304 bytes, so 85 cubes come to
    // 2139095040 bytes and fit, while 86 do not.
    if (total > 0x7FFFFFFFu) {
        reportFault(formatString("A cube-map array of %d cubes of %d-texel faces in format %d needs %llu bytes, too "
                                 "many for one texture",
                                 cubeCount, faceSize, format, static_cast<unsigned long long>(total))
                        .c_str());
        return false;
    }
    auto* block = static_cast<uint8_t*>(memAllocate(total, kBlockAlignment, kMemTexture, 0, __FILE__, __LINE__));
    if (block == nullptr) return false;
    // Every byte starts at 0xFF, so texels that are never written read as opaque white in an 8-bit
    // RGBA format.
    std::memset(block, 0xFF, total);

    // The old block is freed only now that the new one is in hand. This also zeroes the size
    // fields, so it must come before they are set.
    unloadData();
    faceSize_ = faceSize;
    cubeCount_ = cubeCount;
    format_ = format;
    mipCount_ = mipCount;
    faceBytes_ = faceBytes;
    dataSize_ = static_cast<uint32_t>(total);
    pixels_ = block;
    setTexelSize(1.0f / static_cast<float>(faceSize), 1.0f / static_cast<float>(faceSize));
    return true;
}

// Drops both the memory and the device copy. Face size, cube count, format and level count keep
// their values, so the null pixel pointer is what marks the texture as empty.
void CubemapArrayTexture::unloadData() {
    if (pixels_ != nullptr) memFree(pixels_, kMemTexture);
    pixels_ = nullptr;
    dataSize_ = 0;
    faceBytes_ = 0;
    deleteGpuTexture();
}

// Recomputes the smaller levels of every face from its largest one, in memory only; the device
// sees them after the next upload. With a single level or no block there is nothing to do, and
// that is not reported.
void CubemapArrayTexture::rebuildMipChains() {
    if (mipCount_ <= 1 || pixels_ == nullptr) return;
    if (isCompressedTextureFormat(format_)) {
        reportFault(formatString("Cannot rebuild the mip levels of a cube-map array in compressed format %d", format_)
                        .c_str());
        return;
    }
    // The rebuild writes every level down to 1x1: a block read with fewer levels has no room for them.
    const uint64_t fullChain = textureChainSize64(faceSize_, faceSize_, format_, mipLevelCount(faceSize_, faceSize_, 1));
    const int64_t faces = static_cast<int64_t>(cubeCount_) * kFacesPerCube;
    // The first test makes sure one face's stride holds a full chain, the second that all faces
    // fit the block. For 8-texel faces a full chain is 64 + 16 + 4 + 1 = 85 texels; a stride for
    // two levels holds only 80, and writing the rest would run into the next face.
    if (faceBytes_ < fullChain || static_cast<uint64_t>(faces) * fullChain > dataSize_) {
        reportFault(formatString("Cannot rebuild %d of the %d mip levels of %d-texel cube-map array faces",
                                 mipCount_, mipLevelCount(faceSize_, faceSize_, 1), faceSize_)
                        .c_str());
        return;
    }
    for (int64_t face = 0; face < faces; ++face)
        generateMipChain(pixels_ + face * faceBytes_, faceSize_, faceSize_, 1, format_);
}

// Returns silently when the device lacks cube-map arrays, when there is no block or when there is
// no device, leaving uploaded_ unchanged.
void CubemapArrayTexture::upload() {
    if (!getGpuCaps()->supportsCubemapArrays || pixels_ == nullptr || faceBytes_ == 0) return;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    // The texture's colour space flag counts only while the active colour space is 1; otherwise
    // the data is passed on as not sRGB.
    const int32_t srgb = getActiveColorSpace() == 1 ? colorSpaceFlag_ : 0;
    device->uploadCubemapArray(gpuTextureId_, pixels_, static_cast<int32_t>(dataSize_), faceSize_, cubeCount_,
                               format_, mipCount_, 0, srgb);
    // The id is registered and the sampler settings applied after the upload, once the device has
    // a texture under that id.
    registerTextureGpuId(gpuTextureId_, this);
    applySamplerSettings();
    device->setTextureDebugName(gpuTextureId_, getName());
    uploaded_ = true;
}

// The mip rebuild must come first, or the device would receive the old smaller levels. If the
// rebuild is refused, the upload still happens with the levels as they are.
void CubemapArrayTexture::apply(bool rebuildMips) {
    if (rebuildMips) rebuildMipChains();
    upload();
}

// Sends the kept block again unless noReupload_ is set; apply does not look at that flag.
void CubemapArrayTexture::reupload() {
    if (noReupload_) return;
    upload();
}

// Only the device copy goes. The block stays, so reupload can bring the texture back.
void CubemapArrayTexture::releaseGpuTexture(bool) { deleteGpuTexture(); }

// Modes 0 and 4 upload only if a block is present. The other modes always call upload, which
// itself returns when there is none.
void CubemapArrayTexture::finishSetup(int32_t mode) {
    if ((mode != 0 && mode != 4) || pixels_ != nullptr) upload();
}

// The device texture goes before the base class does its part; the destructor's own delete then
// finds uploaded_ false and does nothing.
void CubemapArrayTexture::prepareForDestruction() {
    deleteGpuTexture();
    TextureBase::prepareForDestruction();
}

// Finds one level of one face and writes its side length to `side`. Every failure is reported and
// returns null with `side` untouched, so callers must test the pointer before using either.
uint8_t* CubemapArrayTexture::levelData(int32_t face, int32_t cube, int32_t mip, int32_t* side) const {
    if (pixels_ == nullptr) {
        reportFault("The cube-map array has no pixel data");
        return nullptr;
    }
    if (face < 0 || face >= kFacesPerCube) {
        reportFault(formatString("Cube-map array face %d is outside 0..5", face).c_str());
        return nullptr;
    }
    if (cube < 0 || cube >= cubeCount_) {
        reportFault(formatString("Cube index %d is outside the array's %d cubes", cube, cubeCount_).c_str());
        return nullptr;
    }
    if (mip < 0 || mip >= mipCount_) {
        reportFault(formatString("Mip level %d is outside the array's %d levels", mip, mipCount_).c_str());
        return nullptr;
    }
    // Whole faces before this one, plus the levels before this one: cube 2, face 3 is face 15 of
    // the block, and a chain of `mip` levels is exactly what precedes level `mip`. The 64-bit
    // arithmetic keeps large arrays from wrapping.
    const uint64_t start = (static_cast<uint64_t>(cube) * kFacesPerCube + static_cast<uint64_t>(face)) * faceBytes_ +
                           textureChainSize64(faceSize_, faceSize_, format_, mip);
    // Each level halves the side and stops at 1: a 64-texel face has side 8 at level 3.
    const int32_t levelSide = std::max(1, faceSize_ >> mip);
    // A block read from a file may hold less than the levels its fields describe.
    if (start + textureLevelSize64(levelSide, levelSide, format_) > dataSize_) {
        reportFault(formatString("Level %d of face %d of cube %d lies past the array's %u bytes", mip, face, cube,
                                 dataSize_)
                        .c_str());
        return nullptr;
    }
    *side = levelSide;
    return pixels_ + start;
}

// Changes the block only, as setPixels32 does; apply has to follow for the device to see it. The
// colour count is handed on to setImagePixels rather than checked here.
bool CubemapArrayTexture::setPixels(int32_t count, const ColorF* colors, int32_t face, int32_t cube, int32_t mip) {
    if (count == 0 || colors == nullptr) return false;
    int32_t side = 0;
    uint8_t* data = levelData(face, cube, mip, &side);
    if (data == nullptr) return false;
    return setImagePixels(data, side, side, format_, 0, 0, side, side, count, colors);
}

bool CubemapArrayTexture::setPixels32(int32_t count, const Color32* colors, int32_t face, int32_t cube,
                                      int32_t mip) {
    if (count == 0 || colors == nullptr) return false;
    int32_t side = 0;
    uint8_t* data = levelData(face, cube, mip, &side);
    if (data == nullptr) return false;
    // The blit reads a full side x side image from the colours, so the count must match exactly: a
    // level of side 8 takes 64.
    if (static_cast<int64_t>(count) != static_cast<int64_t>(side) * side) {
        reportFault(formatString("%d colours given for a %dx%d cube-map array level", count, side, side).c_str());
        return false;
    }
    // The colours are wrapped as a tightly packed RGBA32 image, four bytes a texel, and the blit
    // converts them to the texture's format. ImageRef takes a writable pointer, hence the cast.
    const ImageRef source(side, side, side * 4, kTexFormatRGBA32, const_cast<Color32*>(colors));
    const ImageRef destination(side, side, rowBytes(side, format_), format_, data);
    blitImage(destination, source, 0);
    return true;
}

bool CubemapArrayTexture::getPixels(int32_t count, ColorF* colors, int32_t face, int32_t cube, int32_t mip) const {
    if (count == 0 || colors == nullptr) return false;
    int32_t side = 0;
    const uint8_t* data = levelData(face, cube, mip, &side);
    if (data == nullptr) return false;
    // A larger buffer is accepted and its tail left alone; a smaller one would be overrun, as the
    // whole level is written.
    if (static_cast<int64_t>(count) < static_cast<int64_t>(side) * side) {
        reportFault(formatString("%d colours cannot hold a %dx%d cube-map array level", count, side, side).c_str());
        return false;
    }
    getImagePixels(data, side, side, format_, 0, 0, side, side, colors);
    return true;
}

bool CubemapArrayTexture::getPixels32(int32_t count, Color32* colors, int32_t face, int32_t cube,
                                      int32_t mip) const {
    if (count == 0 || colors == nullptr) return false;
    int32_t side = 0;
    const uint8_t* data = levelData(face, cube, mip, &side);
    if (data == nullptr) return false;
    if (static_cast<int64_t>(count) < static_cast<int64_t>(side) * side) {
        reportFault(formatString("%d colours cannot hold a %dx%d cube-map array level", count, side, side).c_str());
        return false;
    }
    getImagePixels32(data, side, side, format_, 0, 0, side, side, colors);
    return true;
}

// The block begins with level 0 of face 0 of cube 0, so its start serves directly as the source
// image. Returns false without a block and reports nothing.
bool CubemapArrayTexture::copyFirstFace(const ImageRef& destination, int32_t blitMode) const {
    if (pixels_ == nullptr) return false;
    const ImageRef source(faceSize_, faceSize_, bytesPerPixel(format_) * faceSize_, format_, pixels_);
    blitImage(destination, source, blitMode);
    return true;
}

}  // namespace engine
