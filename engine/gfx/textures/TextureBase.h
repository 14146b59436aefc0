#pragma once
// The abstract asset under every texture class (class 27): the sampler
// settings and the device sampler state made of them, the GPU texture id, the
// texel size, mip count, usage mode and colour-space flag. Beside it the three
// engine-wide texture settings (global mip limit, anisotropic mode and limits)
// and the map from GPU texture id to texture object.
//
// Main thread only: the map and the global settings take no lock. The GPU id
// comes from the real device, so textures made while another thread's device
// is current share one id space.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/BindableTexture.h"
#include "gfx/textures/SamplerSettings.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

class GraphicsDevice;

// Dimension kinds are DeviceTypes.h's (0 none, 1 unset, 2 flat, ...).

// The anisotropy limits of the forced mode until set otherwise.
constexpr int32_t kDefaultForcedAnisoMin = 9;
constexpr int32_t kDefaultForcedAnisoMax = 16;

// Filter defaults, anisotropy 1, bias 0, repeat.
void resetSamplerSettings(SamplerSettings& settings);
// Filter mode into 0..2 and wrap mode into 0..1.
void clampSamplerSettings(SamplerSettings& settings);

// Pushes the settings as device sampler state: clamp instead of the wrap mode
// for a flat texture that is not a power of two on a device without full
// non-power-of-two support; anisotropy 1 when off or point-filtered, else the
// level brought into the global limits (the minimum wins over the maximum).
void applySamplerSettingsToDevice(const SamplerSettings& settings, GraphicsDevice* device, TextureId id,
                                  int32_t dimension, bool hasMips, bool colorFlag, int32_t usageValue, bool npot);
// The same on the calling thread's device, or the main one.
void applySamplerSettingsToCurrentDevice(const SamplerSettings& settings, TextureId id, int32_t dimension,
                                         bool hasMips, bool colorFlag, int32_t usageValue, bool npot);
// Point filtering for float and half formats the device cannot filter.
void restrictSamplerForFloatFormat(SamplerSettings& settings, int32_t textureFormat);
// The same for render-target formats (their own numbering).
void restrictSamplerForRenderFormat(SamplerSettings& settings, int32_t renderTargetFormat);

class TextureBase : public NamedAsset, public BindableTexture {
public:
    TextureBase(MemoryLabel label, int32_t mode);
    ~TextureBase() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // The texture's own operations.
    virtual void applySamplerSettings();
    virtual TextureId getSamplingGpuId() const { return gpuTextureId_; }
    int32_t getWidth() const override = 0;
    int32_t getHeight() const override = 0;
    virtual void getTexelSize(float out[2]) const {
        out[0] = texelSizeX_;
        out[1] = texelSizeY_;
    }
    virtual bool hasMipmaps() const = 0;
    virtual int32_t getMipCount() const { return mipCount_; }
    virtual int32_t getUsageValue() const { return 0; }
    virtual bool isNpotAllowed() const { return true; }
    virtual bool canReupload() const = 0;
    virtual int32_t getDataWidth() const { return getWidth(); }
    virtual int32_t getDataHeight() const { return getHeight(); }
    virtual int32_t getDepthOrSliceCount() const { return 1; }
    int32_t getDimensionKind() const override = 0;
    virtual void releaseGpuTexture(bool force) = 0;
    virtual void reupload() = 0;

    // Sampler setters: only a changed value is stored and applied.
    void setFilterMode(int32_t mode);
    void setAnisoLevel(int32_t level);
    void setSamplerBias(float bias);
    void setSamplerField3(int32_t wrapMode);
    void setUsageMode(int32_t mode);
    void setColorSpaceFlag(int32_t flag);
    void setColorSpaceFlagNoApply(int32_t flag) { colorSpaceFlag_ = flag; }
    void clampSamplerSettings();
    void resetUsageAndColorSpace() {
        usageMode_ = 0;
        colorSpaceFlag_ = 0;
    }

    const SamplerSettings& samplerSettings() const { return samplerSettings_; }
    SamplerSettings& samplerSettings() { return samplerSettings_; }
    TextureId gpuTextureId() const { return gpuTextureId_; }
    int32_t usageMode() const { return usageMode_; }
    int32_t colorSpaceFlag() const { return colorSpaceFlag_; }
    // The colour-space flag when the engine renders in linear space, else 0.
    int32_t effectiveColorSpaceFlag() const;

    // Removes the id from the map, gives it back to the real device and sets it to 0.
    void releaseGpuTextureId();
    // The current device's native handle of the GPU texture.
    void* getNativeTextureHandle() const;

    // Makes the texel height positive (true) or negative (false), a zero height
    // staying; nothing on a device whose textures start at the top.
    static void setTexelSizeSign(TextureBase* texture, bool positive);

    // The object is persistent and its object file still holds it.
    bool hasStoredSource() const;
    // For a texture that keeps no pixels (no store given, not readable) and was
    // loaded from an object file: reads it again from there, keeping the
    // sampler settings changed since, and applies them. False, and nothing
    // done, for a texture with pixels in memory or no object file to read.
    bool reloadFromObjectFile(const void* pixelStore, bool readable);

    // BindableTexture.
    TextureId getTextureId() const override { return gpuTextureId_; }
    TextureId getAlternateTextureId() const override { return getSamplingGpuId(); }
    int32_t getAuxiliaryWord() const override { return getUsageValue(); }
    int32_t getAlternateWidth() const override { return getWidth(); }
    int32_t getAlternateHeight() const override { return getHeight(); }
    float getTexelWidth() const override { return texelSizeX_; }
    float getTexelHeight() const override { return texelSizeY_; }
    int32_t getUsageMode() const override { return usageMode_; }
    int32_t getColorSpaceFlag() const override { return colorSpaceFlag_; }

protected:
    void setTexelSize(float x, float y) {
        texelSizeX_ = x;
        texelSizeY_ = y;
    }
    void setMipCountField(int32_t count) { mipCount_ = count; }
    void setUsageModeField(int32_t mode) { usageMode_ = mode; }

    SamplerSettings samplerSettings_{};
    TextureId gpuTextureId_ = 0;
    void* imageData_ = nullptr;  // the flat texture's shared pixel store
    int32_t usageMode_ = 0;
    int32_t colorSpaceFlag_ = 0;
    int32_t reservedWord_ = 0;
    float texelSizeX_ = 1.0f;
    float texelSizeY_ = 1.0f;
    int32_t mipCount_ = 1;
};

void registerTextureBaseClass();

// The map from GPU texture id to texture object (made when the class registers).
// An id already present keeps its entry.
void registerTextureGpuId(TextureId id, TextureBase* texture);
void unregisterTextureGpuId(TextureId id);
TextureBase* findTextureByGpuId(TextureId id);
int32_t registeredTextureGpuIdCount();

// The engine-wide settings.
int32_t getGlobalMipLimit();
void setGlobalMipLimit(int32_t limit, bool reupload);
int32_t getAnisotropicMode();
void setAnisotropicMode(int32_t mode);
void setAnisotropicModeForced(int32_t mode, bool force);
void setAnisotropicLimits(int32_t minimum, int32_t maximum);
void applyAnisotropicLimits(int32_t minimum, int32_t maximum);
void getAnisotropicLimits(int32_t* minimum, int32_t* maximum);
// Back to the start values: limit 0, mode 1, forced limits (9, 16), limits (1, 16).
void resetGlobalTextureSettings();

// After a device reset: every texture but the generated ones is released (with
// `force`) and re-uploaded as asked, then the generated ones, then the sprites
// refresh their texture-derived data.
void reuploadAllTextures(bool release, bool reupload, bool force);

// Installed by the meshes library: marks every sprite asset for a refresh of
// its texture-derived data. Null: nothing to mark.
using SpriteRefreshHook = void (*)();
void setSpriteRefreshHook(SpriteRefreshHook hook);
void markAllSpriteUVsDirty();

}  // namespace engine
