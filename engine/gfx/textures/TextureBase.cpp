/*
 * Keeps the sampler state of each texture in step with the graphics device, and owns the global
 * settings that affect all of them. A setter stores a changed value and sends the whole state
 * again, with wrap and anisotropy adjusted on the way to device support and global limits; the
 * stored values stay as they were set. Changing a global setting walks the live textures to apply
 * or upload them again. A separate map leads from GPU ids back to texture objects, and exists
 * between the class's startup and shutdown hooks.
 */
#include "gfx/textures/TextureBase.h"

#include <map>

#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SettingsAccess.h"
#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/BuiltinTextures.h"
#include "loading/GeneratedMaterialManager.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gTextureBaseDescriptor{};

using GpuIdMap = std::map<TextureId, TextureBase*>;
// Null outside the startup and shutdown hooks, so each function that uses it checks first.
GpuIdMap* gGpuIdMap = nullptr;

int32_t gGlobalMipLimit = 0;
int32_t gAnisotropicMode = 1;
int32_t gForcedAnisoMin = kDefaultForcedAnisoMin;
int32_t gForcedAnisoMax = kDefaultForcedAnisoMax;
// The limits in force, derived from the mode. The forced pair above holds the configured limits
// and survives a change of mode.
int32_t gAnisoMin = 1;
int32_t gAnisoMax = kDefaultForcedAnisoMax;
SpriteRefreshHook gSpriteRefreshHook = nullptr;

void createGpuIdMap() {
    if (gGpuIdMap == nullptr) gGpuIdMap = new GpuIdMap();
}

void destroyGpuIdMap() {
    delete gGpuIdMap;
    gGpuIdMap = nullptr;
}

bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// Every live texture object, in no particular order.
void collectTextures(DynamicArray<ReflectedObject*>& out) {
    collectObjectsOfType(&gTextureBaseDescriptor, out, false);
}

bool isGeneratedTexture(const ReflectedObject* object) {
    return object->classDescriptor()->classId == kClassIdGeneratedTexture;
}

// Release comes before reupload for each texture. Generated textures are skipped in the loop
// because their manager handles them afterwards, and sprites are marked once, when all textures
// are done. With onlyReuploadable, a texture that cannot be uploaded again is not released either,
// so it keeps what it has on the GPU.
void reuploadEveryTexture(bool release, bool reupload, bool force, bool onlyReuploadable) {
    DynamicArray<ReflectedObject*> textures(kMemScratch);
    collectTextures(textures);
    for (ReflectedObject* object : textures) {
        if (isGeneratedTexture(object)) continue;
        auto* texture = static_cast<TextureBase*>(object);
        if (onlyReuploadable && !texture->canReupload()) continue;
        if (release) texture->releaseGpuTexture(force);
        if (reupload) texture->reupload();
    }
    if (GeneratedMaterialManager* manager = getGeneratedMaterialManager())
        manager->reuploadGeneratedTextures(release, reupload);
    markAllSpriteUVsDirty();
}

void applyToEveryTexture() {
    DynamicArray<ReflectedObject*> textures(kMemScratch);
    collectTextures(textures);
    for (ReflectedObject* object : textures)
        static_cast<TextureBase*>(object)->applySamplerSettings();
}

class TextureSettingsListener final : public TextureQualityListener {
public:
    // The engine:: prefix matters: without it the name would find this method and call itself.
    void setAnisotropicMode(int32_t mode) override { engine::setAnisotropicMode(mode); }
    void setGlobalMipLimit(int32_t limit, bool reupload) override { engine::setGlobalMipLimit(limit, reupload); }
};

TextureSettingsListener gQualityListener;

bool textureGpuIdOf(ReflectedObject* object, uint32_t* outId) {
    // The type check must precede the cast. On false, outId is left unwritten.
    if (object == nullptr || !object->isDerivedFrom(gTextureBaseDescriptor)) return false;
    *outId = static_cast<uint32_t>(static_cast<TextureBase*>(object)->gpuTextureId());
    return true;
}

}  // namespace

void resetSamplerSettings(SamplerSettings& settings) { settings = SamplerSettings{}; }

// Filter is held to 0..2 and wrap to 0..1, so a filter of 7 becomes 2. Anisotropy is limited when
// applied instead, and the mip bias is not limited.
void clampSamplerSettings(SamplerSettings& settings) {
    settings.filterMode = settings.filterMode < 0 ? 0 : (settings.filterMode > 2 ? 2 : settings.filterMode);
    settings.wrapMode = settings.wrapMode < 0 ? 0 : (settings.wrapMode > 1 ? 1 : settings.wrapMode);
}

void applySamplerSettingsToDevice(const SamplerSettings& settings, GraphicsDevice* device, TextureId id,
                                  int32_t dimension, bool hasMips, bool colorFlag, int32_t usageValue, bool npot) {
    if (device == nullptr) return;
    int32_t wrap = settings.wrapMode;
    // Changes just the value sent, so the stored wrapMode applies again once the size or device
    // allows it.
    if (npot && getGpuCaps()->npotSupport <= 1 && dimension == kTextureDimension2D) wrap = 1;
    int32_t aniso = 1;
    // Level 0 or filter mode 0 gives 1 even when a higher minimum is forced. Otherwise, with
    // limits 4 and 8, level 2 becomes 4 and level 12 becomes 8.
    if (settings.anisoLevel != 0 && settings.filterMode != 0) {
        aniso = settings.anisoLevel;
        if (aniso > gAnisoMax) aniso = gAnisoMax;
        if (aniso < gAnisoMin) aniso = gAnisoMin;
    }
    device->setTextureSampler(id, dimension, settings.filterMode, wrap, aniso, settings.mipBias, hasMips, colorFlag,
                              usageValue);
}

void applySamplerSettingsToCurrentDevice(const SamplerSettings& settings, TextureId id, int32_t dimension,
                                         bool hasMips, bool colorFlag, int32_t usageValue, bool npot) {
    applySamplerSettingsToDevice(settings, getCurrentOrMainGraphicsDevice(), id, dimension, hasMips, colorFlag,
                                 usageValue, npot);
}

// Changes the caller's settings, not just what is sent: without the matching filtering capability,
// filterMode drops to 0. Formats not listed are left alone.
void restrictSamplerForFloatFormat(SamplerSettings& settings, int32_t textureFormat) {
    const GpuCaps& caps = *getGpuCaps();
    switch (textureFormat) {
        case 15: case 16: case 17:
            if (!caps.supportsHalfFloatFiltering) settings.filterMode = 0;
            break;
        case 6: case 18: case 19: case 20: case 23:
            if (!caps.supportsFloatFiltering) settings.filterMode = 0;
            break;
        default:
            break;
    }
}

// The same rule for render target formats, whose numbers are not interchangeable with those above:
// 1 is listed here but not there.
void restrictSamplerForRenderFormat(SamplerSettings& settings, int32_t renderTargetFormat) {
    const GpuCaps& caps = *getGpuCaps();
    switch (renderTargetFormat) {
        case 1: case 2: case 3: case 13: case 15:
            if (!caps.supportsHalfFloatFiltering) settings.filterMode = 0;
            break;
        case 11: case 12: case 14:
            if (!caps.supportsFloatFiltering) settings.filterMode = 0;
            break;
        default:
            break;
    }
}

TextureBase::TextureBase(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    // Without a real device no id is requested. The id is not entered in the map here;
    // registerTextureGpuId does that.
    if (GraphicsDevice* device = getRealGraphicsDevice()) {
        int32_t id = 0;
        gpuTextureId_ = *device->createTextureId(&id);
    }
}

// Does not give back the GPU id; releaseGpuTextureId must be called for that.
TextureBase::~TextureBase() = default;

ClassDescriptor* TextureBase::staticDescriptor() { return &gTextureBaseDescriptor; }
const ClassDescriptor* TextureBase::classDescriptor() const { return &gTextureBaseDescriptor; }

// Ties the id map's lifetime to the class through the two hooks, and gives scene code and quality
// settings a way in. The listener is a static object, so the pointer handed over stays valid.
void TextureBase::registerClass() {
    ClassRegistration record =
        makeClassRegistration(&gTextureBaseDescriptor, NamedAsset::staticDescriptor(), nullptr,
                              kClassNameTextureBase, kClassIdTextureBase, sizeof(TextureBase), true);
    record.extraFlag = 1;
    record.startupHook = &createGpuIdMap;
    record.shutdownHook = &destroyGpuIdMap;
    registerClassRecord(record);
    sceneTextureHooks().textureGpuId = &textureGpuIdOf;
    sceneTextureHooks().builtinBlackTextureId = [] { return static_cast<uint32_t>(getBuiltinBlackTextureId()); };
    setTextureQualityListener(&gQualityListener);
}

void registerTextureBaseClass() { TextureBase::registerClass(); }

// The stored flag counts in colour space 1 alone; elsewhere the device is told 0.
int32_t TextureBase::effectiveColorSpaceFlag() const { return getActiveColorSpace() == 1 ? colorSpaceFlag_ : 0; }

// Flips the sign only if it differs from the one asked for, so repeated calls change nothing. A
// height of 0 stays 0.
void TextureBase::setTexelSizeSign(TextureBase* texture, bool positive) {
    if (texture == nullptr || getGpuCaps()->textureOriginTop) return;
    const float height = texture->texelSizeY_;
    if ((positive && height < 0.0f) || (!positive && height > 0.0f)) texture->texelSizeY_ = -height;
}

void TextureBase::applySamplerSettings() {
    const bool npot = !isPowerOfTwo(getWidth()) || !isPowerOfTwo(getHeight());
    applySamplerSettingsToCurrentDevice(samplerSettings_, gpuTextureId_, getDimensionKind(), hasMipmaps(),
                                        effectiveColorSpaceFlag() != 0, getUsageValue(), npot);
}

// As in the setters below, an unchanged value returns early and spares the device call. Values are
// stored unclamped.
void TextureBase::setFilterMode(int32_t mode) {
    if (samplerSettings_.filterMode == mode) return;
    samplerSettings_.filterMode = mode;
    applySamplerSettings();
}

void TextureBase::setAnisoLevel(int32_t level) {
    if (samplerSettings_.anisoLevel == level) return;
    samplerSettings_.anisoLevel = level;
    applySamplerSettings();
}

void TextureBase::setSamplerBias(float bias) {
    if (samplerSettings_.mipBias == bias) return;
    samplerSettings_.mipBias = bias;
    applySamplerSettings();
}

void TextureBase::setSamplerField3(int32_t wrapMode) {
    if (samplerSettings_.wrapMode == wrapMode) return;
    samplerSettings_.wrapMode = wrapMode;
    applySamplerSettings();
}

void TextureBase::setUsageMode(int32_t mode) {
    if (usageMode_ == mode) return;
    usageMode_ = mode;
    applySamplerSettings();
}

void TextureBase::setColorSpaceFlag(int32_t flag) {
    if (colorSpaceFlag_ == flag) return;
    colorSpaceFlag_ = flag;
    applySamplerSettings();
}

void TextureBase::clampSamplerSettings() { engine::clampSamplerSettings(samplerSettings_); }

// The map entry goes before the id does: the device may hand a freed id out again, and a lookup
// would then find this texture.
void TextureBase::releaseGpuTextureId() {
    unregisterTextureGpuId(gpuTextureId_);
    if (GraphicsDevice* device = getRealGraphicsDevice()) device->freeTextureId(gpuTextureId_);
    gpuTextureId_ = 0;
}

void* TextureBase::getNativeTextureHandle() const {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    return device != nullptr ? device->getNativeTexturePointer(gpuTextureId_) : nullptr;
}

bool TextureBase::hasStoredSource() const {
    if (!isPersistent()) return false;
    ObjectFileManager* manager = getObjectFileManager();
    return manager != nullptr && manager->hasStoredData(getInstanceId());
}

bool TextureBase::reloadFromObjectFile(const void* pixelStore, bool readable) {
    // Pixels in memory can be uploaded directly, so the file is read for neither case.
    if (pixelStore != nullptr || readable) return false;
    // A texture made at run time has nothing to reload: the caller's upload
    // from memory then reports the missing pixels instead of losing them quietly.
    ObjectFileManager* manager = getObjectFileManager();
    if (!isPersistent() || manager == nullptr) return false;
    // Reloading overwrites the settings with the stored ones, so changes made at run time are
    // saved around it and then sent to the device again.
    const SamplerSettings runTime = samplerSettings_;
    manager->reloadObject(this);
    samplerSettings_ = runTime;
    applySamplerSettings();
    return true;
}

void registerTextureGpuId(TextureId id, TextureBase* texture) {
    if (gGpuIdMap == nullptr) return;
    // emplace keeps an existing entry, so an id must be unregistered before it can lead to another
    // texture.
    gGpuIdMap->emplace(id, texture);
}

void unregisterTextureGpuId(TextureId id) {
    if (gGpuIdMap != nullptr) gGpuIdMap->erase(id);
}

TextureBase* findTextureByGpuId(TextureId id) {
    if (gGpuIdMap == nullptr) return nullptr;
    auto found = gGpuIdMap->find(id);
    return found != gGpuIdMap->end() ? found->second : nullptr;
}

int32_t registeredTextureGpuIdCount() { return gGpuIdMap != nullptr ? static_cast<int32_t>(gGpuIdMap->size()) : 0; }

int32_t getGlobalMipLimit() { return gGlobalMipLimit; }

// Without reupload just the number changes. With it, textures that cannot be uploaded again are
// passed over.
void setGlobalMipLimit(int32_t limit, bool reupload) {
    if (limit == gGlobalMipLimit) return;
    gGlobalMipLimit = limit;
    if (reupload) reuploadEveryTexture(true, true, false, true);
}

int32_t getAnisotropicMode() { return gAnisotropicMode; }

void setAnisotropicMode(int32_t mode) { setAnisotropicModeForced(mode, false); }

// force is for new limits under the same mode, which the early return would otherwise ignore. An
// unknown mode is stored but leaves the limits in force as they were.
void setAnisotropicModeForced(int32_t mode, bool force) {
    if (mode == gAnisotropicMode && !force) return;
    gAnisotropicMode = mode;
    if (mode == 0)
        applyAnisotropicLimits(1, 1);
    else if (mode == 1)
        applyAnisotropicLimits(1, gForcedAnisoMax);
    else if (mode == 2)
        applyAnisotropicLimits(gForcedAnisoMin, gForcedAnisoMax);
    applyToEveryTexture();
}

void setAnisotropicLimits(int32_t minimum, int32_t maximum) {
    // -1 is resolved before the comparison, so asking for defaults already set does nothing.
    if (minimum == -1) minimum = kDefaultForcedAnisoMin;
    if (maximum == -1) maximum = kDefaultForcedAnisoMax;
    if (minimum == gForcedAnisoMin && maximum == gForcedAnisoMax) return;
    gForcedAnisoMin = minimum;
    gForcedAnisoMax = maximum;
    setAnisotropicModeForced(gAnisotropicMode, true);
}

// Reports values outside 1 to 16 but still stores them. Textures are not updated here; the caller
// does that.
void applyAnisotropicLimits(int32_t minimum, int32_t maximum) {
    if (minimum < 1)
        reportError(formatString("The anisotropy minimum %d is below 1", minimum).c_str(), 0, __FILE__, __LINE__,
                    kReportError, 0);
    if (maximum > 16)
        reportError(formatString("The anisotropy maximum %d is above 16", maximum).c_str(), 0, __FILE__, __LINE__,
                    kReportError, 0);
    gAnisoMin = minimum;
    gAnisoMax = maximum;
}

// Gives the limits in force: in mode 0 both are 1, whatever was configured.
void getAnisotropicLimits(int32_t* minimum, int32_t* maximum) {
    *minimum = gAnisoMin;
    *maximum = gAnisoMax;
}

// Resets the variables alone, with no call to the device or to live textures. The limits match
// mode 1.
void resetGlobalTextureSettings() {
    gGlobalMipLimit = 0;
    gAnisotropicMode = 1;
    gForcedAnisoMin = kDefaultForcedAnisoMin;
    gForcedAnisoMax = kDefaultForcedAnisoMax;
    gAnisoMin = 1;
    gAnisoMax = kDefaultForcedAnisoMax;
}

// Unlike a change of mip limit, this includes textures that cannot be uploaded again.
void reuploadAllTextures(bool release, bool reupload, bool force) {
    reuploadEveryTexture(release, reupload, force, false);
}

void setSpriteRefreshHook(SpriteRefreshHook hook) { gSpriteRefreshHook = hook; }

void markAllSpriteUVsDirty() {
    if (gSpriteRefreshHook != nullptr) gSpriteRefreshHook();
}

}  // namespace engine
