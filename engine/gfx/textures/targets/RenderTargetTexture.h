#pragma once
// The texture the GPU renders into (class 84): a colour surface, a depth
// surface and, for a multisampled texture on a device that cannot sample one,
// a single-sample resolve surface. Its descriptor (size, samples, formats,
// dimension, flags) may change freely until the surfaces exist; creating them
// checks the descriptor against the device, and once they exist the setters
// refuse. Beside the class: the memory estimate, the sample-count rule and the
// list of every render texture, which releaseAllRenderTargets walks.
//
// Threads: the thread that owns the current graphics device (the main thread).

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/textures/TextureBase.h"

namespace engine {

struct ShaderPassContext;

// Render-texture formats: 1 and 3 are depth-only (3 the shadow-map format);
// 7 and 9 stand for the device's default and default high-range formats.
constexpr int32_t kRenderFormatDepth = 1;
constexpr int32_t kRenderFormatShadowMap = 3;
constexpr int32_t kRenderFormatDefault = 7;
constexpr int32_t kRenderFormatDefaultHdr = 9;
constexpr int32_t kRenderFormatLast = 22;

// Depth modes.
constexpr int32_t kDepthNone = 0;
constexpr int32_t kDepth16 = 1;
constexpr int32_t kDepth24Stencil = 2;

// Render-texture dimensions.
constexpr int32_t kRenderDimensionFlat = 2;
constexpr int32_t kRenderDimensionVolume = 3;
constexpr int32_t kRenderDimensionCube = 4;
constexpr int32_t kRenderDimensionArray = 5;
constexpr int32_t kRenderDimensionCubeArray = 6;

class RenderTargetTexture : public TextureBase {
public:
    RenderTargetTexture(MemoryLabel label, int32_t mode);
    ~RenderTargetTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;
    // The surfaces' estimated bytes (the estimate times the sample count),
    // clamped to the int32 range.
    int32_t getRuntimeMemorySize() const;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void applySamplerSettings() override;

    // TextureBase.
    int32_t getWidth() const override { return width_; }
    int32_t getHeight() const override { return height_; }
    bool hasMipmaps() const override { return mipChain_; }
    bool canReupload() const override { return false; }
    int32_t getDimensionKind() const override { return dimension_; }
    int32_t getDepthOrSliceCount() const override { return getSliceCount(); }
    void releaseGpuTexture(bool) override { release(); }
    void reupload() override {}
    bool isDepthFormat() const { return isDepthRenderFormat(colorFormat_); }
    int32_t getStereoUsage() const { return stereoUsage_; }
    int32_t getSliceCount() const;

    // Makes the surfaces (or aliases the supplied ones; either pointer may be
    // null or point to null). True when they exist afterwards.
    bool create(const SurfaceHandle* suppliedColor, const SurfaceHandle* suppliedDepth);
    bool ensureCreated() { return create(nullptr, nullptr); }
    // Null for null; else the texture once created, or null when that fails.
    static RenderTargetTexture* createdOrNull(RenderTargetTexture* texture);
    bool hasSurfaces() const { return colorSurface_ != nullptr || depthSurface_ != nullptr; }
    bool isPowerOfTwo() const;

    void destroySurfaces();
    // Releases the surfaces; the active target is reported and the back buffer bound first.
    void release();
    void discardContents();
    void discardContentsSelective(bool color, bool depth);
    void markContentsIgnored();
    void generateMips();
    // Copies from the active target's (x, y) into this texture's origin.
    void copyFromActiveTarget(int32_t x, int32_t y, int32_t width, int32_t height);
    void clampRectToSize(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
    void* getNativeDepthPointer() const;
    void setGlobalTexture(int32_t propertyNameId, ShaderPassContext& context);
    void setShadowSamplingMode(int32_t mode);

    // Descriptor setters: reported and ignored once the surfaces exist.
    void setWidth(int32_t width);
    void setHeight(int32_t height);
    void setAntiAliasing(int32_t samples);
    void setVolumeDepth(int32_t depth);
    void setColorFormat(int32_t format);
    void setDepthMode(int32_t mode);
    void setDimension(int32_t dimension);
    void setMipChainEnabled(bool enabled);
    void setAutoMipGeneration(bool enabled);
    void setSrgbConversion(bool enabled);
    void setStereoUsage(int32_t usage);
    void setUseCameraViewport(bool enabled);
    void setRandomWrite(bool enabled);
    void setCreatedByScript(bool value) { createdByScript_ = value; }
    void setDepthSurfaceHint(bool value) { depthSurfaceHint_ = value; }
    void setInvertWhenRendering(bool value) { invertWhenRendering_ = value; }

    // The mip flag creation uses for a requested one.
    bool effectiveMipChain(bool requested) const;
    // Rendering into it turns the projection upside down.
    bool needsInvertedProjection() const;

    int32_t antiAliasing() const { return antiAliasing_; }
    int32_t volumeDepth() const { return volumeDepth_; }
    int32_t colorFormat() const { return colorFormat_; }
    int32_t depthMode() const { return depthMode_; }
    int32_t dimension() const { return dimension_; }
    int32_t shadowSamplingMode() const { return shadowSamplingMode_; }
    bool mipChain() const { return mipChain_; }
    bool autoGenerateMips() const { return autoGenerateMips_; }
    bool srgbConversion() const { return srgbConversion_; }
    bool useCameraViewport() const { return useCameraViewport_; }
    bool randomWrite() const { return randomWrite_; }
    bool createdByScript() const { return createdByScript_; }
    bool depthSurfaceHint() const { return depthSurfaceHint_; }
    bool depthSampledSeparately() const { return depthSampledSeparately_; }
    TextureId depthTextureId() const { return depthTextureId_; }
    SurfaceHandle colorSurface() const { return colorSurface_; }
    SurfaceHandle resolveSurface() const { return resolveSurface_; }
    SurfaceHandle depthSurface() const { return depthSurface_; }
    int32_t surfaceMemory() const { return surfaceMemory_; }

    static bool isDepthRenderFormat(int32_t format) {
        return format == kRenderFormatDepth || format == kRenderFormatShadowMap;
    }

    // The list of every set-up render texture, newest first.
    static RenderTargetTexture* firstInList();
    RenderTargetTexture* nextInList() const { return next_; }

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    void updateTexelSizeAndMips(bool mips);
    bool refuseWhenCreated(const char* what, bool differs);
    void reportFault(const char* text, bool withInstance = true) const;
    void link();
    void unlink();

    int32_t width_ = 256;
    int32_t height_ = 256;
    int32_t antiAliasing_ = 1;
    int32_t volumeDepth_ = 1;
    int32_t colorFormat_ = 0;
    int32_t depthMode_ = kDepth24Stencil;
    int32_t dimension_ = kRenderDimensionFlat;
    int32_t shadowSamplingMode_ = 2;
    int32_t stereoUsage_ = 0;
    bool mipChain_ = false;
    bool autoGenerateMips_ = true;
    bool srgbConversion_ = false;
    bool useCameraViewport_ = false;
    bool randomWrite_ = false;
    bool createdByScript_ = false;
    bool depthSurfaceHint_ = false;
    bool invertWhenRendering_ = true;
    TextureId depthTextureId_ = 0;
    SurfaceHandle colorSurface_ = nullptr;
    SurfaceHandle resolveSurface_ = nullptr;
    SurfaceHandle depthSurface_ = nullptr;
    int32_t surfaceMemory_ = 0;
    RenderTargetTexture* next_ = nullptr;
    RenderTargetTexture** previousLink_ = nullptr;
    bool depthSampledSeparately_ = false;
};

ReflectedObject* createRenderTargetTexture(MemoryLabel label, int32_t mode);
void registerRenderTargetTextureClass();

// Bytes of the surfaces of such a descriptor at one sample, computed in 64
// bits and clamped to the int32 range.
int32_t estimateRenderTextureMemory(int32_t width, int32_t height, int32_t volumeDepth, int32_t colorFormat,
                                    int32_t depthMode, int32_t dimension, bool mips);
// The device's formats for 7 and 9; other values unchanged.
int32_t resolveRenderTextureFormat(int32_t format);
// Halves the count while the format's (sRGB: the alternative) or the depth
// mode's sample mask lacks it; 1 without multisampling.
void adjustRenderTextureSampleCount(int32_t deviceFormat, int32_t* samples, bool srgb, int32_t depthMode);
// Copies the region of the active target into the surfaces and counts the copy.
void copyActiveTargetRegion(SurfaceHandle color, SurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// Destroys every render texture's surfaces after binding the back buffer.
void releaseAllRenderTargets();
// Depth mode 2 or more; for null, the back buffer's.
bool hasStencilBuffer(const RenderTargetTexture* texture);
// Discards the texture's (or, for null, the back buffer's) contents.
void discardRenderSurfaces(RenderTargetTexture* texture, bool color, bool depth);

}  // namespace engine
