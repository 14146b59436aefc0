/*
 * Implements render textures: their settings, the device surfaces behind them, and the helpers
 * that estimate memory, pick sample counts and copy or discard contents. Setters change plain
 * fields while no surfaces exist; create() then checks those fields against the device, creates
 * colour, depth and sometimes resolve surfaces, and registers them. From then on most setters
 * refuse changes until release() or destroySurfaces() drops the surfaces, after which create() can
 * run again with the same texture ids. Textures that went through finishSetup() form a
 * process-wide linked list, which releaseAllRenderTargets() walks.
 */
#include "gfx/textures/targets/RenderTargetTexture.h"

#include <algorithm>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

// Its address stands for the class: staticDescriptor() and classDescriptor() both return it, and
// registerClass() passes it to the class registry.
ClassDescriptor gRenderTargetTextureDescriptor{};

// Every set-up render texture, newest first.
RenderTargetTexture* gFirstTexture = nullptr;

// Colour bytes per texel of each render-texture format (0 for the depth formats).
constexpr int32_t kColorBytesPerTexel[kRenderFormatLast + 1] = {4, 0, 8, 0, 2, 2, 2, 4,  4, 8, 8, 16,
                                                                8, 4, 4, 2, 1, 16, 8, 4, 4, 2, 4};
// Depth bytes per texel of each depth mode.
constexpr int32_t kDepthBytesPerTexel[3] = {0, 2, 4};
// Memory figures are int32; estimates stop there.
constexpr int64_t kLimit = 0x7FFFFFFF;

// A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64. Zero
// passes as well, so callers check for empty sizes separately.
bool isPowerOfTwoSide(int32_t value) { return value >= 0 && (value & (value - 1)) == 0; }

bool linearColorSpace() { return getActiveColorSpace() == 1; }

GraphicsDevice* currentDevice() { return getCurrentOrMainGraphicsDevice(); }

GpuCaps& caps() { return *getGpuCaps(); }

// A depth-only texture on this device: format 1 with depth textures, or 3 with native shadow maps.
bool depthOnlyOnDevice(int32_t format) {
    // The answer depends on the device as well as the format. Where the capability is missing, the
    // same format is treated as an ordinary colour format.
    const GpuCaps& c = caps();
    return (format == kRenderFormatDepth && c.supportsDepthRenderTextures) ||
           (format == kRenderFormatShadowMap && c.supportsNativeShadowMaps);
}

// Limits the range without rounding: 3 stays 3 here, and adjustRenderTextureSampleCount later
// halves it to 1 if the device does not take it.
int32_t clampSamples(int32_t samples) { return std::clamp(samples, 1, 8); }

}  // namespace

// Reserves a second texture id for the depth buffer at once. create() uses it only when the depth
// can be sampled separately from the colour. Without a device the id is not assigned here.
RenderTargetTexture::RenderTargetTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {
    samplerSettings_.wrapMode = 1;
    if (GraphicsDevice* device = getRealGraphicsDevice()) {
        int32_t id = 0;
        depthTextureId_ = *device->createTextureId(&id);
    }
}

// Frees the list link and the texture ids but no surfaces; those go in prepareForDestruction(),
// which has to run first. Unlinking again after it is harmless because unlink() returns when the
// texture is not linked.
RenderTargetTexture::~RenderTargetTexture() {
    unlink();
    if (gpuTextureId_ != 0) releaseGpuTextureId();
    if (depthTextureId_ != 0) {
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->freeTextureId(depthTextureId_);
    }
}

ClassDescriptor* RenderTargetTexture::staticDescriptor() { return &gRenderTargetTextureDescriptor; }
const ClassDescriptor* RenderTargetTexture::classDescriptor() const { return &gRenderTargetTextureDescriptor; }

ReflectedObject* createRenderTargetTexture(MemoryLabel label, int32_t mode) {
    return createObjectFactory<RenderTargetTexture>(label, mode);
}

void RenderTargetTexture::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gRenderTargetTextureDescriptor, TextureBase::staticDescriptor(),
                              &createRenderTargetTexture, kClassNameRenderTargetTexture,
                              kClassIdRenderTargetTexture, sizeof(RenderTargetTexture), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

void registerRenderTargetTextureClass() { RenderTargetTexture::registerClass(); }

RenderTargetTexture* RenderTargetTexture::firstInList() { return gFirstTexture; }

// Puts the texture at the front of the list. Unlinking first makes a repeated call move it to the
// front instead of corrupting the chain.
void RenderTargetTexture::link() {
    unlink();
    next_ = gFirstTexture;
    if (next_ != nullptr) next_->previousLink_ = &next_;
    // previousLink_ is the address of whichever pointer leads to this texture, either
    // gFirstTexture or the next_ of the texture before it. That lets unlink() work without a
    // search and without a special case for the first element.
    previousLink_ = &gFirstTexture;
    gFirstTexture = this;
}

void RenderTargetTexture::unlink() {
    if (previousLink_ == nullptr) return;
    *previousLink_ = next_;
    if (next_ != nullptr) next_->previousLink_ = previousLink_;
    next_ = nullptr;
    previousLink_ = nullptr;
}

void RenderTargetTexture::reportFault(const char* text, bool withInstance) const {
    reportError(text, 0, __FILE__, __LINE__, kReportError, withInstance ? getInstanceId() : 0);
}

// The stored volume depth counts only for volumes and arrays. A cube has 6 faces whatever
// volumeDepth_ says, and a flat texture has one slice.
int32_t RenderTargetTexture::getSliceCount() const {
    switch (dimension_) {
        case kRenderDimensionVolume:
        case kRenderDimensionArray:
        case kRenderDimensionCubeArray: return volumeDepth_;
        case kRenderDimensionCube: return 6;
        default: return 1;
    }
}

bool RenderTargetTexture::isPowerOfTwo() const { return isPowerOfTwoSide(width_) && isPowerOfTwoSide(height_); }

// Tells whether a requested mip chain can be had on this device for the current dimension.
// create() additionally requires power-of-two sides and a single sample.
bool RenderTargetTexture::effectiveMipChain(bool requested) const {
    const GpuCaps& c = caps();
    if (!requested || !c.supportsRenderTextureMips) return false;
    if (dimension_ == kRenderDimensionVolume && c.noVolumeRenderTextureMips) return false;
    return true;
}

bool RenderTargetTexture::needsInvertedProjection() const {
    return invertWhenRendering_ && !caps().textureOriginTop;
}

// Scales the whole estimate, depth included, by the sample count. A 256x256 texture with 4 colour
// and 4 depth bytes per texel is 524288 bytes, and 2097152 with 4 samples. The multiplication is
// done in 64 bits, so the cap is applied before anything can overflow.
int32_t RenderTargetTexture::getRuntimeMemorySize() const {
    const int64_t bytes = static_cast<int64_t>(estimateRenderTextureMemory(width_, height_, volumeDepth_, colorFormat_,
                                                                           depthMode_, dimension_, mipChain_)) *
                          std::clamp(antiAliasing_, 0, 8);
    return static_cast<int32_t>(std::min(bytes, kLimit));
}

// The mip count is reset before the size check, so a texture with a zero side reports one level
// and keeps its previous texel size instead of dividing by zero.
void RenderTargetTexture::updateTexelSizeAndMips(bool mips) {
    mipCount_ = 1;
    if (width_ == 0 || height_ == 0) return;
    setTexelSize(static_cast<float>(1.0 / width_), static_cast<float>(1.0 / height_));
    if (mips) mipCount_ = mipLevelCount(width_, height_, 1);
}

// Creates the surfaces if there are none, and returns true at once if there are, so callers may
// use it freely before needing them. It may lower width_ and height_ and raise depthMode_ to what
// the device takes. A supplied surface is aliased instead of created; a null pointer and a pointer
// to a null handle both mean none was supplied. On failure it reports the reason, returns false
// and leaves no surfaces behind.
bool RenderTargetTexture::create(const SurfaceHandle* suppliedColor, const SurfaceHandle* suppliedDepth) {
    if (hasSurfaces()) return true;
    GraphicsDevice* device = currentDevice();
    if (device == nullptr) {
        reportFault("A render texture cannot be created without a graphics device");
        return false;
    }
    const GpuCaps& c = caps();
    if (width_ < 1 || height_ < 1) {
        reportFault(formatString("A render texture of %dx%d cannot be created: both sides must be at least 1", width_,
                                 height_)
                        .c_str());
        return false;
    }
    // Checked before the halving loop, which treats both sides alike, so a cube stays square when
    // it shrinks.
    if (dimension_ == kRenderDimensionCube && (!isPowerOfTwo() || width_ != height_)) {
        reportFault(formatString("A cube render texture must be square with a power-of-two side, not %dx%d", width_,
                                 height_)
                        .c_str());
        return false;
    }
    // Halves both sides until the device accepts the size, and only for power-of-two textures,
    // which stay powers of two. With a limit of 4096, 8192x2048 becomes 4096x1024. Neither side
    // ends below 4, so a 2x64 texture becomes 4x32. The reduced size stays in the fields.
    while (!device->isRenderTextureSupported(width_, height_, colorFormat_, depthMode_)) {
        if (!isPowerOfTwo()) {
            reportFault(formatString("The device cannot render into a texture of %dx%d", width_, height_).c_str());
            return false;
        }
        if (c.maxRenderTextureSize < 4) {
            reportFault(formatString("The device renders into textures of at most %d texels per side, too small "
                                     "for any render texture",
                                     c.maxRenderTextureSize)
                            .c_str());
            return false;
        }
        if (width_ <= 4 && height_ <= 4) {
            // Halving stops at 4 per side; refused there, nothing smaller is tried.
            reportFault(formatString("The device cannot render into a texture of %dx%d, nor into a smaller one",
                                     width_, height_)
                            .c_str());
            return false;
        }
        width_ = std::max(width_ / 2, 4);
        height_ = std::max(height_ / 2, 4);
    }
    // Must come before the look-up of random-write support below, which indexes with the same
    // format and has no range check of its own.
    const bool knownFormat = colorFormat_ >= 0 && colorFormat_ < kRenderTextureFormatTableSize;
    if (!knownFormat || !c.renderTextureFormatSupported[colorFormat_]) {
        reportFault(formatString("The device cannot render into render-texture format %d", colorFormat_).c_str());
        return false;
    }
    if (randomWrite_ && !c.renderTextureFormatRandomWrite[colorFormat_]) {
        reportFault(formatString("The device cannot write render-texture format %d at random", colorFormat_).c_str());
        return false;
    }
    if (!isPowerOfTwo() && c.renderTextureSupport == 0) {
        reportFault(formatString("The device renders only into power-of-two textures, not %dx%d", width_, height_)
                        .c_str());
        return false;
    }
    const bool depthOnly = depthOnlyOnDevice(colorFormat_);
    if (dimension_ == kRenderDimensionCube && (!c.supportsCubeRenderTextures || isDepthFormat())) {
        reportFault("The device cannot render into this cube texture (cube render textures unsupported, or a depth "
                    "format)");
        return false;
    }
    // Random write is enough for a volume texture on a device that has volume textures but cannot
    // render into them.
    if (dimension_ == kRenderDimensionVolume &&
        (!c.supportsVolumeTextures || (!c.supportsVolumeRenderTextures && !randomWrite_))) {
        reportFault("The device cannot render into volume textures");
        return false;
    }
    if (dimension_ == kRenderDimensionArray && !c.supportsTextureArrays) {
        reportFault("The device has no texture arrays to render into");
        return false;
    }
    if (dimension_ == kRenderDimensionCubeArray && !c.supportsCubemapArrays) {
        reportFault("The device has no cube-map arrays to render into");
        return false;
    }
    // The depth surface is the texture itself here, so a mode without depth would leave nothing to
    // create.
    if (depthOnly && depthMode_ == kDepthNone) {
        reportError("A depth render texture needs a depth buffer; it gets a 16-bit one", 0, __FILE__, __LINE__,
                    kReportWarning, getInstanceId());
        depthMode_ = kDepth16;
    }
    // Decided from the size after any halving. Mips are dropped again below when more than one
    // sample remains.
    bool mips = effectiveMipChain(mipChain_) && isPowerOfTwo();
    // The default formats are turned into concrete ones for the device calls; colorFormat_ keeps
    // the value that was set.
    const int32_t format = resolveRenderTextureFormat(colorFormat_);
    int32_t samples = clampSamples(antiAliasing_);
    adjustRenderTextureSampleCount(format, &samples, srgbConversion_, depthMode_);
    // Only flat textures are multisampled. This comes before the mip decision, so a cube with 4
    // requested samples can still have mips.
    if (dimension_ != kRenderDimensionFlat) samples = 1;
    if (samples > 1) mips = false;

    // These decide which surface shaders read through gpuTextureId_. It goes to the depth surface
    // of a single-sampled depth-only texture, to the resolve surface when the device cannot sample
    // multisampled textures, and to the colour surface otherwise. An id left at 0 means that the
    // surface has no texture id.
    TextureId colorId = 0;
    TextureId resolveId = 0;
    TextureId depthId = 0;
    const bool separateResolve = samples > 1 && !c.msaaTexturesSampleable;
    depthSampledSeparately_ = false;
    if (depthOnly) {
        if (samples == 1) depthId = gpuTextureId_;
    } else {
        if (separateResolve) {
            resolveId = gpuTextureId_;
        } else {
            colorId = gpuTextureId_;
        }
        // The depth buffer gets its own id only for flat, single-sampled textures.
        // depthSampledSeparately_ records this for the sampler settings, the id registration and
        // getNativeDepthPointer().
        if (dimension_ == kRenderDimensionFlat && depthMode_ != kDepthNone && samples == 1 && c.canSampleDepthBuffer) {
            depthId = depthTextureId_;
            depthSampledSeparately_ = true;
        }
    }

    // Each property contributes its own bit: a texture with mips that are generated automatically
    // and sRGB conversion gets 0x2 | 0x80 | 0x4 = 0x86.
    uint32_t colorFlags = 0;
    if (mips) colorFlags |= 0x2;
    if (autoGenerateMips_) colorFlags |= 0x80;
    if (srgbConversion_) colorFlags |= 0x4;
    if (randomWrite_) colorFlags |= 0x10;
    if ((colorId == 0 && samples == 1) || depthOnly) colorFlags |= 0x40;
    if (stereoUsage_ != 0) colorFlags |= 0x400;

    if (suppliedColor != nullptr && *suppliedColor != nullptr) {
        colorSurface_ = device->aliasSurface(colorId, *suppliedColor);
    } else {
        device->createColorRenderSurface(&colorSurface_, colorId, width_, height_, samples, volumeDepth_, dimension_,
                                         format, colorFlags);
    }
    // The resolve surface has the colour surface's size, format and flags but a single sample, so
    // it can be sampled where the multisampled one cannot.
    if (separateResolve) {
        device->createColorRenderSurface(&resolveSurface_, resolveId, width_, height_, 1, volumeDepth_, dimension_,
                                         format, colorFlags);
    }
    uint32_t depthFlags = 0;
    if (colorFormat_ == kRenderFormatShadowMap) {
        depthFlags |= 0x8;
        // Creation resets the shadow sampling mode, so a mode set earlier does not survive it.
        shadowSamplingMode_ = 0;
    }
    if (depthSurfaceHint_) depthFlags |= 0x20;
    if (depthId == 0 && depthMode_ == kDepthNone) depthFlags |= 0x40;
    if (depthMode_ == kDepthNone) depthFlags |= 0x1000;
    if (suppliedDepth != nullptr && *suppliedDepth != nullptr) {
        depthSurface_ = device->aliasSurface(depthId, *suppliedDepth);
    } else {
        device->createDepthRenderSurface(&depthSurface_, depthId, width_, height_, samples, dimension_, depthMode_,
                                         depthFlags);
    }
    // All surfaces are judged together, after every creation call, so one clean-up covers each
    // combination of failures.
    if (colorSurface_ == nullptr || depthSurface_ == nullptr || (separateResolve && resolveSurface_ == nullptr)) {
        reportFault(formatString("The device could not create the surfaces of a %dx%d render texture", width_, height_)
                        .c_str());
        // Returns early when colour and depth are both null, which is why the resolve surface is
        // checked separately afterwards.
        destroySurfaces();
        // Surfaces that never joined the table or the total.
        if (resolveSurface_ != nullptr) device->destroyRenderSurface(&resolveSurface_);
        return false;
    }

    // The amount is stored so that destroySurfaces() takes exactly this figure off the total, even
    // if a new estimate would differ by then.
    surfaceMemory_ = getRuntimeMemorySize();
    device->statistics().renderTextureBytes += surfaceMemory_;
    registerTextureGpuId(gpuTextureId_, this);
    if (depthSampledSeparately_) registerTextureGpuId(depthTextureId_, this);
    if (createdByScript_) {
        device->adjustSurfaceFlags(colorSurface_, 2, -4);
        device->adjustSurfaceFlags(depthSurface_, 2, -4);
    }
    device->setRenderSurfaceName(colorSurface_, getName());
    device->setRenderSurfaceName(depthSurface_, getName());
    // Lets a surface handle be traced back to its texture. destroySurfaces() removes the same two
    // entries; the resolve surface is not entered.
    if (TextureIdTable* table = getTextureIdTable()) {
        table->registerSurface(colorSurface_, this);
        table->registerSurface(depthSurface_, this);
    }
    // Set without applying, because applySamplerSettings() below reads the flag and sends
    // everything to the device in one go.
    setColorSpaceFlagNoApply(srgbConversion_ ? 1 : 0);
    // Uses the final size and the mips really obtained, which may both differ from what was asked
    // for.
    updateTexelSizeAndMips(mips);
    applySamplerSettings();
    return true;
}

// Judges by the surfaces and ignores create()'s result. Null in gives null out.
RenderTargetTexture* RenderTargetTexture::createdOrNull(RenderTargetTexture* texture) {
    if (texture == nullptr) return nullptr;
    texture->create(nullptr, nullptr);
    return texture->hasSurfaces() ? texture : nullptr;
}

// Drops the surfaces but keeps the settings and the texture ids, so create() can build them again.
// Does nothing when colour and depth are both missing. Without a device the handles are still
// cleared.
void RenderTargetTexture::destroySurfaces() {
    if (colorSurface_ == nullptr && depthSurface_ == nullptr) return;
    GraphicsDevice* device = currentDevice();
    // Has to happen while the handles still have their values, since the loop below sets them to
    // null.
    if (TextureIdTable* table = getTextureIdTable()) {
        table->unregisterSurface(colorSurface_);
        table->unregisterSurface(depthSurface_);
    }
    if (device != nullptr) device->statistics().renderTextureBytes -= surfaceMemory_;
    surfaceMemory_ = 0;
    CameraQueries* cameras = getCameraQueries();
    for (SurfaceHandle* surface : {&colorSurface_, &resolveSurface_, &depthSurface_}) {
        if (*surface == nullptr) continue;
        // The camera side is told before the surface is destroyed, so it can let go of a handle
        // that is still valid.
        if (cameras != nullptr) cameras->onRenderSurfaceDestroyed(*surface, this);
        if (device != nullptr) device->destroyRenderSurface(surface);
        *surface = nullptr;
    }
}

void RenderTargetTexture::release() {
    // The back buffer is bound first, so the surfaces are never destroyed while this texture is
    // the active target.
    if (getActiveRenderTargetTexture(0) == this) {
        reportFault("A render texture was released while it was the active render target; the back buffer is bound");
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    }
    destroySurfaces();
}

// Tears down in order: surfaces first, then the notice to the cameras, the list, the depth id's
// registration and the base class. The main texture id is released last, after the base class has
// finished.
void RenderTargetTexture::prepareForDestruction() {
    release();
    if (CameraQueries* cameras = getCameraQueries()) cameras->onRenderTextureDestroyed(this);
    unlink();
    if (depthTextureId_ != 0) unregisterTextureGpuId(depthTextureId_);
    TextureBase::prepareForDestruction();
    if (gpuTextureId_ != 0) releaseGpuTextureId();
}

// Brings loaded or freshly set fields into a usable state and enters the texture in the list. No
// surfaces are made here; that waits for create().
void RenderTargetTexture::finishSetup(int32_t mode) {
    (void)mode;
    width_ = std::max(width_, 1);
    height_ = std::max(height_, 1);
    volumeDepth_ = std::max(volumeDepth_, 1);
    antiAliasing_ = clampSamples(antiAliasing_);
    if (isDepthFormat()) mipChain_ = false;
    // Has to precede the wrap-mode test, which looks at both sides: a cube set to 256x100 becomes
    // 256x256 and then counts as power-of-two.
    if (dimension_ == kRenderDimensionCube) height_ = width_;
    if (isDepthFormat() || (samplerSettings_.wrapMode == 0 && !isPowerOfTwo())) samplerSettings_.wrapMode = 1;
    link();
    updateTexelSizeAndMips(mipChain_);
}

// Adjusts the stored sampler settings themselves, not a copy, so an anisotropy level cleared here
// stays 0 afterwards.
void RenderTargetTexture::applySamplerSettings() {
    if (isDepthFormat() || depthSampledSeparately_ || useCameraViewport_) samplerSettings_.anisoLevel = 0;
    restrictSamplerForRenderFormat(samplerSettings_, colorFormat_);
    // sRGB reads need both the linear colour space and the texture's own flag; create() sets the
    // flag from srgbConversion_.
    const bool srgbRead = linearColorSpace() && colorSpaceFlag() != 0;
    const bool npot = !isPowerOfTwo();
    applySamplerSettingsToCurrentDevice(samplerSettings_, gpuTextureId_, dimension_, hasMipmaps(), srgbRead, 0, npot);
    // The depth buffer is a second texture to the device, so it needs the same settings sent under
    // its own id.
    if (depthSampledSeparately_) {
        applySamplerSettingsToCurrentDevice(samplerSettings_, depthTextureId_, dimension_, hasMipmaps(), srgbRead, 0,
                                            npot);
    }
}

// The guard the setters share: true means the change was reported and the caller must return
// without storing. Width, height, mip chain and format are refused on a created texture even when
// the value is the same; the other setters return before this call if nothing changes.
bool RenderTargetTexture::refuseWhenCreated(const char* what, bool differs) {
    if (!hasSurfaces() || !differs) return false;
    reportFault(formatString("The %s of a render texture cannot change once it is created", what).c_str());
    return true;
}

void RenderTargetTexture::setWidth(int32_t width) {
    if (refuseWhenCreated("width", true)) return;
    width_ = width;
    updateTexelSizeAndMips(mipChain_);
}

void RenderTargetTexture::setHeight(int32_t height) {
    if (refuseWhenCreated("height", true)) return;
    height_ = height;
    updateTexelSizeAndMips(mipChain_);
}

// Stores what the device can provide, not what was asked, so mipChain_ stays false where mips are
// unsupported. The dimension counts too, so set it first.
void RenderTargetTexture::setMipChainEnabled(bool enabled) {
    if (refuseWhenCreated("mip chain", true)) return;
    mipChain_ = effectiveMipChain(enabled);
    updateTexelSizeAndMips(mipChain_);
}

void RenderTargetTexture::setAntiAliasing(int32_t samples) {
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8) {
        reportFault(formatString("Render textures take 1, 2, 4 or 8 samples, not %d", samples).c_str());
        return;
    }
    if (samples == antiAliasing_) return;
    if (refuseWhenCreated("sample count", true)) return;
    antiAliasing_ = samples;
}

void RenderTargetTexture::setVolumeDepth(int32_t depth) {
    if (depth == volumeDepth_) return;
    if (refuseWhenCreated("volume depth", true)) return;
    volumeDepth_ = depth;
}

void RenderTargetTexture::setColorFormat(int32_t format) {
    // The default is replaced by the device's concrete format before it is stored. Without a
    // device it is kept as it is, and create() resolves it later.
    if (format == kRenderFormatDefault) {
        if (GraphicsDevice* device = currentDevice()) format = device->getDefaultRenderTargetFormat();
    }
    // As an unsigned number a negative format becomes very large, so one comparison refuses both
    // ends of the range.
    if (static_cast<uint32_t>(format) > static_cast<uint32_t>(kRenderFormatLast)) {
        reportFault(formatString("Render-texture format %d does not exist", format).c_str(), false);
        return;
    }
    if (refuseWhenCreated("format", true)) return;
    colorFormat_ = format;
    if (isDepthFormat() || useCameraViewport_) samplerSettings_.anisoLevel = 0;
}

void RenderTargetTexture::setDepthMode(int32_t mode) {
    if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(kDepth24Stencil)) {
        reportFault(formatString("Render-texture depth mode %d does not exist", mode).c_str(), false);
        return;
    }
    if (mode == depthMode_) return;
    if (refuseWhenCreated("depth mode", true)) return;
    depthMode_ = mode;
}

void RenderTargetTexture::setDimension(int32_t dimension) {
    if (dimension < kRenderDimensionFlat || dimension > kRenderDimensionCubeArray) {
        reportFault(formatString("Render textures have dimension 2 to 6, not %d", dimension).c_str());
        return;
    }
    if (dimension == dimension_) return;
    if (refuseWhenCreated("dimension", true)) return;
    dimension_ = dimension;
}

void RenderTargetTexture::setAutoMipGeneration(bool enabled) {
    if (enabled == autoGenerateMips_) return;
    if (refuseWhenCreated("automatic mip generation", true)) return;
    autoGenerateMips_ = enabled;
}

// Stores the effective value: on only in the linear colour space and not for the device's default
// HDR format. An unavailable request therefore counts as off and is not reported. The format is
// read at this moment, so it should be set before.
void RenderTargetTexture::setSrgbConversion(bool enabled) {
    GraphicsDevice* device = currentDevice();
    const bool effective = enabled && linearColorSpace() &&
                           (device == nullptr || colorFormat_ != device->getDefaultHdrRenderTargetFormat());
    if (effective == srgbConversion_) return;
    if (refuseWhenCreated("sRGB conversion", true)) return;
    srgbConversion_ = effective;
}

void RenderTargetTexture::setStereoUsage(int32_t usage) {
    if (usage == stereoUsage_) return;
    if (refuseWhenCreated("stereo usage", true)) return;
    stereoUsage_ = usage;
}

void RenderTargetTexture::setUseCameraViewport(bool enabled) {
    if (enabled == useCameraViewport_) return;
    if (refuseWhenCreated("camera-viewport use", true)) return;
    useCameraViewport_ = enabled;
}

void RenderTargetTexture::setRandomWrite(bool enabled) {
    if (enabled == randomWrite_) return;
    if (refuseWhenCreated("random-write use", true)) return;
    randomWrite_ = enabled;
}

// Can be changed on a created texture, unlike most settings. It is ignored for formats other than
// the shadow map, and since create() resets the mode to 0, it has to be set after creation.
void RenderTargetTexture::setShadowSamplingMode(int32_t mode) {
    if (mode == shadowSamplingMode_ || colorFormat_ != kRenderFormatShadowMap) return;
    shadowSamplingMode_ = mode;
    applySamplerSettings();
}

// Works only by hand on a created texture with a mip chain. With automatic generation on, the call
// is refused, as are textures without surfaces.
void RenderTargetTexture::generateMips() {
    if (colorSurface_ == nullptr) {
        reportFault("Mips of a render texture without surfaces cannot be generated");
        return;
    }
    if (!mipChain_) {
        reportFault("Mips of a render texture without a mip chain cannot be generated");
        return;
    }
    if (autoGenerateMips_) {
        reportFault("The mips of this render texture are generated automatically; they cannot be generated by hand");
        return;
    }
    if (GraphicsDevice* device = currentDevice()) device->generateSurfaceMips(colorSurface_);
}

// Moves a negative origin to 0 and takes the part cut off from the size: x = -10 with width 100
// becomes x = 0 with width 90. Width and height are then capped at the texture's own sides.
void RenderTargetTexture::clampRectToSize(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    if (*x < 0) {
        *width += *x;
        *x = 0;
    }
    if (*y < 0) {
        *height += *y;
        *y = 0;
    }
    *width = std::min(*width, width_);
    *height = std::min(*height, height_);
}

void RenderTargetTexture::copyFromActiveTarget(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Creation comes before the clamp because it may halve the texture, and the rectangle must fit
    // the final size.
    create(nullptr, nullptr);
    SurfaceHandle destination = antiAliasing_ > 1 ? resolveSurface_ : colorSurface_;
    if (destination == nullptr) return;
    clampRectToSize(&x, &y, &width, &height);
    copyActiveTargetRegion(destination, depthSurface_, x, y, width, height);
}

void RenderTargetTexture::discardContents() {
    if (hasSurfaces()) discardRenderSurfaces(this, true, true);
}

void RenderTargetTexture::discardContentsSelective(bool color, bool depth) {
    if (hasSurfaces()) discardRenderSurfaces(this, color, depth);
}

void RenderTargetTexture::markContentsIgnored() {
    GraphicsDevice* device = currentDevice();
    if (device == nullptr) return;
    device->ignoreSurfaceContents(colorSurface_);
    device->ignoreSurfaceContents(depthSurface_);
    device->ignoreSurfaceContents(resolveSurface_);
}

// Returns the handle of the separately sampled depth buffer if there is one, otherwise the
// texture's main handle, which for a depth-only texture is the depth itself.
void* RenderTargetTexture::getNativeDepthPointer() const {
    if (depthSampledSeparately_) {
        GraphicsDevice* device = currentDevice();
        return device != nullptr ? device->getNativeTexturePointer(depthTextureId_) : nullptr;
    }
    return getNativeTextureHandle();
}

void RenderTargetTexture::setGlobalTexture(int32_t propertyNameId, ShaderPassContext& context) {
    context.properties.setTextureWithScaleOffset(propertyNameId, this, 1.0f, 1.0f, 0.0f, 0.0f);
}

// Estimates the bytes of one sample per texel. A 1024x1024 texture with 4 colour bytes, mips and 2
// depth bytes gives 4194304 + 1398101 + 2097152 = 7689557. Slices and faces multiply the colour
// part only. Negative sides count as 0, and an unknown format adds no colour bytes.
int32_t estimateRenderTextureMemory(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat,
                                    int32_t depthMode, int32_t dimension, bool mips) {
    // Products saturate at the int32 result's limit, so no stored size overflows them.
    const auto product = [](int64_t a, int64_t b) { return a != 0 && b > kLimit / a ? kLimit : std::min(a * b, kLimit); };
    const int64_t texels = product(std::max(width, 0), std::max(height, 0));
    const bool knownFormat = colorFormat >= 0 && colorFormat <= kRenderFormatLast;
    const int64_t bytesPerTexel = depthOnlyOnDevice(colorFormat) || !knownFormat ? 0 : kColorBytesPerTexel[colorFormat];
    int64_t color = product(bytesPerTexel, texels);
    if (dimension == kRenderDimensionVolume || dimension == kRenderDimensionArray ||
        dimension == kRenderDimensionCubeArray) {
        color = product(color, std::max(volumeDepth, 0));
    } else if (dimension == kRenderDimensionCube) {
        color = product(color, 6);
    }
    // Each mip level has a quarter of the texels of the one above, and 1/4 + 1/16 + ... approaches
    // 1/3. The sum may pass the limit here, but it is held in 64 bits and capped at the end.
    if (mips && caps().supportsRenderTextureMips) color += color / 3;
    const int64_t depth = depthMode >= 0 && depthMode <= 2 ? product(kDepthBytesPerTexel[depthMode], texels) : 0;
    return static_cast<int32_t>(std::min(color + depth, kLimit));
}

// Only the two default formats are replaced. Others pass through, as do all formats when there is
// no device.
int32_t resolveRenderTextureFormat(int32_t format) {
    GraphicsDevice* device = currentDevice();
    if (device == nullptr) return format;
    if (format == kRenderFormatDefault) return device->getDefaultRenderTargetFormat();
    if (format == kRenderFormatDefaultHdr) return device->getDefaultHdrRenderTargetFormat();
    return format;
}

// Lowers *samples to the highest count, by halving, that both the colour format and the depth mode
// support. Bit n of a mask stands for n samples. With 8 requested, a colour mask of 0x14 (2 and 4)
// and a depth mask of 0x4 (2), 8 and 4 fail and 2 is kept. An unknown format or depth mode has an
// empty mask and ends at 1, which is accepted without a test.
void adjustRenderTextureSampleCount(int32_t deviceFormat, int32_t* samples, bool srgb, int32_t depthMode) {
    const GpuCaps& c = caps();
    if (!c.supportsMultisampling) {
        *samples = 1;
        return;
    }
    const bool knownFormat = deviceFormat >= 0 && deviceFormat < kRenderTextureFormatTableSize;
    const int32_t colorMask =
        knownFormat ? (srgb ? c.renderTextureSampleMasksAlt[deviceFormat] : c.renderTextureSampleMasks[deviceFormat]) : 0;
    const int32_t depthMask = depthMode >= 0 && depthMode < kDepthBufferFormatCount ? c.depthBufferSampleMasks[depthMode] : 0;
    int32_t n = *samples;
    while (n > 1 && !((colorMask & (1 << n)) != 0 && (depthMask & (1 << n)) != 0)) n /= 2;
    *samples = n;
}

void copyActiveTargetRegion(SurfaceHandle color, SurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    GraphicsDevice* device = currentDevice();
    if (device == nullptr) return;
    device->copyRenderSurfaceRegion(color, depth, x, y, width, height);
    if (device->statistics().timingActive()) ++device->statistics().counters.surfaceCopies;
}

// Binding the back buffer first keeps release() from reporting an active texture. Released
// textures stay linked, so following the list during the loop is valid, and each can be created
// again later.
void releaseAllRenderTargets() {
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    for (RenderTargetTexture* texture = RenderTargetTexture::firstInList(); texture != nullptr;
         texture = texture->nextInList()) {
        texture->release();
    }
}

// A null texture stands for the back buffer; without a device the answer is then false.
bool hasStencilBuffer(const RenderTargetTexture* texture) {
    if (texture != nullptr) return texture->depthMode() >= kDepth24Stencil;
    GraphicsDevice* device = currentDevice();
    return device != nullptr && device->backBufferDepthMode() >= kDepth24Stencil;
}

// Tells the device that the chosen contents are no longer needed; a null texture means the back
// buffer. The device calls take the address of a handle, and they get local copies, so the
// texture's own handles stay as they are.
void discardRenderSurfaces(RenderTargetTexture* texture, bool color, bool depth) {
    GraphicsDevice* device = currentDevice();
    if (device == nullptr) return;
    SurfaceHandle colorSurface = nullptr;
    SurfaceHandle resolveSurface = nullptr;
    SurfaceHandle depthSurface = nullptr;
    if (texture != nullptr) {
        colorSurface = texture->colorSurface();
        resolveSurface = texture->resolveSurface();
        depthSurface = texture->depthSurface();
    } else {
        device->getBackBufferColorSurface(&colorSurface);
        device->getBackBufferDepthSurface(&depthSurface);
    }
    if (color) {
        device->discardSurfaceContents(&colorSurface);
        if (resolveSurface != nullptr) device->discardSurfaceContents(&resolveSurface);
    }
    if (depth && depthSurface != nullptr) device->discardSurfaceContents(&depthSurface);
}

}  // namespace engine
