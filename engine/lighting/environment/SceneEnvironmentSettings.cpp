/*
 * Holds one scene's fog, ambient, glow, flare and reflection values and turns them into shader
 * properties, keywords, built-in device vectors and light or probe updates. Most setters store a
 * field and then run the step that depends on it, while applyGlobalState runs those steps together
 * after a load or a scene change. The stored ambient probe is a source: refreshAmbientProbe
 * derives the probe in use from it or from the colours, and updateReflectionFallbackColour reads
 * its constant terms. Textures, materials and the sun are kept as instance ids and resolved at
 * each use, so a reference that no longer resolves falls back or reads as null.
 */
#include "lighting/environment/SceneEnvironmentSettings.h"

#include <cmath>

#include "app/settings/SettingsAccess.h"
#include "core/log/CallbackHub.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/targets/SkyAmbientProbe.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightEffectStrengths.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "math/ColorSpace.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"

namespace engine {

class SceneEntry;

namespace {

// The RGB defaults of the three ambient colours.
constexpr ColorRGBAf kDefaultAmbientSky{0.2f, 0.22f, 0.26f, 1.0f};
constexpr ColorRGBAf kDefaultAmbientEquator{0.11f, 0.12f, 0.13f, 1.0f};
constexpr ColorRGBAf kDefaultAmbientGround{0.05f, 0.045f, 0.04f, 1.0f};
constexpr ColorRGBAf kDefaultFogColour{0.5f, 0.5f, 0.5f, 1.0f};
constexpr float kDefaultFogEnd = 300.0f;
constexpr float kDefaultFogDensity = 0.01f;
// Applies to the single ambient colour of getDeviceAmbientColour; the separate sky, equator and
// ground vectors go out unscaled.
constexpr float kDeviceAmbientScale = 0.5f;
// The directions of the gradient's sky and ground lights.
constexpr Vector4 kAmbientUp{0.0f, 1.0f, 0.0f, 0.0f};
constexpr Vector4 kAmbientDown{0.0f, -1.0f, 0.0f, 0.0f};

// The per-light shader values before any light is drawn: the attenuation,
// cookie and shadow textures, the quad flag, and position, direction,
// colour, shadow and cookie vectors.
constexpr const char* kNeutralLightTextures[3] = {"engLightAttenuationTexture", "engLightCookieTexture",
                                                  "engLightShadowTexture"};
constexpr const char* kNeutralLightFloat = "engLightAsQuad";
constexpr const char* kNeutralLightVectors[5] = {"engLightPositionW", "engLightDirectionW", "engLightColorW",
                                                 "engLightShadowParams", "engLightCookieParams"};
// Entry i belongs to name i of kNeutralLightVectors, so the two arrays must keep the same order
// and length.
const Vector4 kNeutralLightVectorValues[5] = {
    {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
};

// Its address is the class's identity: registration receives it through staticDescriptor, and
// getSceneEnvironmentSettings tests the manager in the slot against it.
ClassDescriptor gSceneEnvironmentDescriptor{};

bool linearSpace() { return getActiveColorSpace() == 1; }

// Alpha passes through unchanged, since only RGB is gamma-encoded.
ColorRGBAf linearised(const ColorRGBAf& c) {
    return ColorRGBAf(gammaToLinear(c.r), gammaToLinear(c.g), gammaToLinear(c.b), c.a);
}

ColorRGBAf forDevice(const ColorRGBAf& c) { return linearSpace() ? linearised(c) : c; }

// Writes straight into the device's value array without a range check, so the index must be one of
// the kBuiltinVector constants. The four floats need not be a colour: applyFog sends its
// parameters this way too.
void setBuiltinVector(GraphicsDevice& device, int32_t index, const ColorRGBAf& value) {
    float* slot = device.builtinValues().vectors[index];
    slot[0] = value.r;
    slot[1] = value.g;
    slot[2] = value.b;
    slot[3] = value.a;
}

void setGlobalReplicated(PropertyTable& table, const char* name, float value) {
    table.setVector(propertyIdOf(name), Vector4(value, value, value, value), 0);
}

// Does nothing while the slot is empty or holds an object of another class.
void applyLiveSettings() {
    if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) settings->applyGlobalState();
}

// Both scene arguments are ignored; what gets applied is whatever the manager slot holds when the
// event arrives.
void onActiveSceneChanged(SceneEntry*, SceneEntry*) { applyLiveSettings(); }

}  // namespace

// ---- Colour helpers ----

ColorRGBAf linearColourToGamma(const ColorRGBAf& colour) {
    return ColorRGBAf(linearToGamma(colour.r), linearToGamma(colour.g), linearToGamma(colour.b), colour.a);
}

ColorRGBAf convertLinearColourToActiveSpace(const ColorRGBAf& colour) {
    return getActiveColorSpace() != 0 ? colour : linearColourToGamma(colour);
}

// At distance 100 and density 0.01, x is 1 and the result is 1 - e^-1, about 0.63. Distance 0
// gives 0, and squaring makes the sign of either argument irrelevant.
float fogAmountExpSquared(float distance, float density) {
    const float x = distance * density;
    return 1.0f - std::exp(-(x * x));
}

LightEffectStrengths getLightEffectStrengths() {
    if (const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
        return {settings->glowStrength(), settings->flareStrength(), settings->flareFadeSpeed()};
    }
    // The same constants that resetToDefaults stores, so callers get the values of a freshly reset
    // object when there are no live settings.
    return {kDefaultGlowStrength, kDefaultFlareStrength, kDefaultFlareFadeSpeed};
}

// The slot is typed as a general ReflectedObject, so the descriptor test has to come before the
// static_cast.
SceneEnvironmentSettings* getSceneEnvironmentSettings() {
    ReflectedObject* manager = getGlobalManager(kSceneEnvironmentSettingsSlot);
    if (manager == nullptr || !manager->isDerivedFrom(gSceneEnvironmentDescriptor)) return nullptr;
    return static_cast<SceneEnvironmentSettings*>(manager);
}

// ---- Life cycle ----

SceneEnvironmentSettings::SceneEnvironmentSettings(MemoryLabel label, int32_t mode)
    : PerSceneManagerBase(label, mode) {
    // Starts from zero so that the comparison in setAmbientProbe has defined coefficients to work
    // against.
    ambientProbe_.clear();
    ambientProbeInUse_.clear();
}

SceneEnvironmentSettings::~SceneEnvironmentSettings() = default;

ClassDescriptor* SceneEnvironmentSettings::staticDescriptor() { return &gSceneEnvironmentDescriptor; }
const ClassDescriptor* SceneEnvironmentSettings::classDescriptor() const { return &gSceneEnvironmentDescriptor; }

// Decided by identity, so a second settings object of the same class is not live while another one
// sits in the slot.
bool SceneEnvironmentSettings::isLive() const { return getGlobalManager(kSceneEnvironmentSettingsSlot) == this; }

// Stores only and pushes nothing. The skybox material, the sun, the generated reflection and the
// stored probe keep their values.
void SceneEnvironmentSettings::resetToDefaults() {
    PerSceneManagerBase::resetToDefaults();
    fogEnabled_ = false;
    fogMode_ = kFogExponentialSquared;
    fogStart_ = 0.0f;
    fogEnd_ = kDefaultFogEnd;
    fogDensity_ = kDefaultFogDensity;
    fogColour_ = kDefaultFogColour;
    ambientSky_ = kDefaultAmbientSky;
    ambientEquator_ = kDefaultAmbientEquator;
    ambientGround_ = kDefaultAmbientGround;
    ambientMode_ = kAmbientSkybox;
    ambientIntensity_ = 1.0f;
    glowStrength_ = kDefaultGlowStrength;
    flareStrength_ = kDefaultFlareStrength;
    flareFadeSpeed_ = kDefaultFlareFadeSpeed;
    reflectionIntensity_ = 1.0f;
    defaultReflectionMode_ = 0;
    reflectionResolution_ = 128;
    reflectionBounces_ = 1;
    reflectionFallbackColour_ = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
    glowTexture_.instanceId = 0;
    customReflection_.instanceId = 0;
    // Only the id is looked up here, and it is 0 without a table; applyGlobalState calls find when
    // the id does not resolve to a texture.
    const BuiltinResourceTable* builtins = getBuiltinResourceTable();
    defaultLightTexture_.instanceId =
        builtins != nullptr ? builtins->findInstanceId(FlatTexture::staticDescriptor(), kBuiltinEnvironmentTextureName)
                            : 0;
}

void SceneEnvironmentSettings::preparePass() {
    PerSceneManagerBase::preparePass();
    clampSettings();
}

void SceneEnvironmentSettings::finishSetup(int32_t mode) {
    PerSceneManagerBase::finishSetup(mode);
    // In other modes, or on an object outside the slot, the values are kept without being pushed;
    // onActiveSceneChanged applies the slot's object later.
    if (mode == 0 && isLive()) applyGlobalState();
}

// Changes fields without pushing them. The fog setters do not call it, so applyFog has to cope
// with values outside these ranges.
void SceneEnvironmentSettings::clampSettings() {
    auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    fogDensity_ = unit(fogDensity_);
    glowStrength_ = unit(glowStrength_);
    if (reflectionResolution_ < kMinReflectionResolution) reflectionResolution_ = kMinReflectionResolution;
    // With start 50 and end 20, the end becomes 50.01. The start is kept and only the end moves,
    // which leaves a linear range well above kFogLinearRangeEpsilon.
    if (fogEnd_ < fogStart_ + kFogEndMargin) fogEnd_ = fogStart_ + kFogEndMargin;
    if (reflectionBounces_ < kMinReflectionBounces) reflectionBounces_ = kMinReflectionBounces;
    if (reflectionBounces_ > kMaxReflectionBounces) reflectionBounces_ = kMaxReflectionBounces;
}

// ---- Fog ----

void SceneEnvironmentSettings::setFogEnabled(bool enabled) {
    fogEnabled_ = enabled;
    applyFog();
}
void SceneEnvironmentSettings::setFogMode(int32_t mode) {
    fogMode_ = mode;
    applyFog();
}
void SceneEnvironmentSettings::setFogColour(const ColorRGBAf& colour) {
    fogColour_ = colour;
    applyFog();
}
void SceneEnvironmentSettings::setFogDensity(float density) {
    fogDensity_ = density;
    applyFog();
}
void SceneEnvironmentSettings::setFogStart(float start) {
    fogStart_ = start;
    applyFog();
}
void SceneEnvironmentSettings::setFogEnd(float end) {
    fogEnd_ = end;
    applyFog();
}

// Works on local copies, so the off values never overwrite the stored ones, and enabling fog again
// brings back the old mode, distances and density.
void SceneEnvironmentSettings::applyFog() {
    const int32_t mode = fogEnabled_ ? fogMode_ : kFogOff;
    float start = fogStart_;
    float end = fogEnd_;
    float density = fogDensity_;
    Vector4 parameters(0.0f, 0.0f, 0.0f, 0.0f);
    if (mode == kFogOff) {
        start = kFogOffStart;
        end = kFogOffEnd;
        density = 0.0f;
    } else {
        const float range = mode == kFogLinear ? end - start : 0.0f;
        // A range near zero yields 0 instead of a division by zero; outside linear mode the range
        // is 0, so the inverse is too. The absolute value lets a reversed range through.
        const float inverse = std::fabs(range) > kFogLinearRangeEpsilon ? 1.0f / range : 0.0f;
        // The scales turn base e into base 2. With density 0.01, x is about 0.0144, and at
        // distance 100 2^-(100x) equals e^-1, about 0.37. The squared form with y gives the same
        // there, matching 1 - fogAmountExpSquared.
        parameters.x = density * kFogDensityScaleExp;
        parameters.y = density * kFogDensityScaleExpSquared;
        if (mode == kFogLinear) {
            // Makes distance * z + w equal to (end - distance) / range. For start 0 and end 300, z
            // is -1/300 and w is 1, which gives 1 at the start, 0.5 at 150 and 0 at the end.
            parameters.z = -inverse;
            parameters.w = end * inverse;
        }
    }
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        setBuiltinVector(*device, kBuiltinVectorFogColor, forDevice(fogColour_));
        // ColorRGBAf only carries the four floats here; they skip forDevice because gamma
        // conversion would distort them.
        setBuiltinVector(*device, kBuiltinVectorFogParams,
                         ColorRGBAf(parameters.x, parameters.y, parameters.z, parameters.w));
    }
    ShaderPassContext* context = getShaderPassContext();
    // The device and the shader context are checked separately, so the built-in vectors are still
    // written when there is no context.
    if (context == nullptr) return;
    setGlobalReplicated(context->properties, kFogStartProperty, start);
    setGlobalReplicated(context->properties, kFogEndProperty, end);
    setGlobalReplicated(context->properties, kFogDensityProperty, density);
    KeywordSet& keywords = context->keywords;
    // Clearing all three first keeps at most one ramp on after a mode change. A mode outside the
    // enum leaves them all off.
    keywords.disable(kKeywordFogRampLinear);
    keywords.disable(kKeywordFogRampExp);
    keywords.disable(kKeywordFogRampExpSquared);
    if (mode == kFogLinear) keywords.enable(kKeywordFogRampLinear);
    if (mode == kFogExponential) keywords.enable(kKeywordFogRampExp);
    if (mode == kFogExponentialSquared) keywords.enable(kKeywordFogRampExpSquared);
}

// ---- Ambient ----

void SceneEnvironmentSettings::setAmbientSkyColour(const ColorRGBAf& colour) {
    ambientSky_ = colour;
    refreshAmbientProbe();
}
void SceneEnvironmentSettings::setAmbientEquatorColour(const ColorRGBAf& colour) {
    ambientEquator_ = colour;
    refreshAmbientProbe();
}
void SceneEnvironmentSettings::setAmbientGroundColour(const ColorRGBAf& colour) {
    ambientGround_ = colour;
    refreshAmbientProbe();
}
void SceneEnvironmentSettings::setAmbientMode(int32_t mode) {
    ambientMode_ = mode;
    refreshAmbientProbe();
}
void SceneEnvironmentSettings::setAmbientIntensity(float intensity) {
    ambientIntensity_ = intensity;
    refreshAmbientProbe();
}

void SceneEnvironmentSettings::setAmbientProbe(const SphericalHarmonicsL2& probe) {
    bool same = true;
    for (int32_t i = 0; i < 27 && same; ++i) {
        // Compares with the stored probe, not with the one last passed in, so a run of tiny steps
        // is ignored until their sum exceeds the epsilon.
        same = std::fabs(probe[i] - ambientProbe_[i]) <= kAmbientProbeEpsilon;
    }
    // Leaves the probe in use as it was last built, since refreshAmbientProbe is skipped as well.
    if (same) return;
    ambientProbe_ = probe;
    // Needs the new probe already stored, because the fallback colour is read from ambientProbe_.
    updateReflectionFallbackColour();
    refreshAmbientProbe();
}

void SceneEnvironmentSettings::recomputeAmbientProbe() {
    MaterialAsset* sky = getSkyboxMaterial();
    if (ambientMode_ == kAmbientSkybox && sky != nullptr) {
        SphericalHarmonicsL2 probe;
        computeSkyAmbientProbe(reinterpret_cast<Material*>(sky), &probe);
        // The refresh happens inside setAmbientProbe, and only if the sky's probe has changed.
        setAmbientProbe(probe);
        return;
    }
    refreshAmbientProbe();
}

void SceneEnvironmentSettings::refreshAmbientProbe() {
    const bool hasSky = getSkyboxMaterial() != nullptr;
    // The add calls below accumulate, so without this each refresh would pile onto the previous
    // result.
    ambientProbeInUse_.clear();
    if (ambientMode_ == kAmbientSkybox && hasSky) {
        // The intensity is kept as a gamma value and linearised to weight the probe; 1 stays 1.
        // The intensity is used in this branch alone: the custom probe and the colours are taken
        // as they are.
        ambientProbeInUse_.addWeighted(ambientProbe_, gammaToLinear(ambientIntensity_));
        return;
    }
    if (ambientMode_ == kAmbientCustomProbe) {
        ambientProbeInUse_ = ambientProbe_;
        return;
    }
    // Linearised in either colour space, unlike forDevice, so the probe in use is built from
    // linear values throughout.
    const ColorRGBAf sky = linearised(ambientSky_);
    // Skybox mode gets here only without a sky material and then behaves as flat light in the sky
    // colour. Other mode values take the gradient path.
    const bool flat = ambientMode_ == kAmbientFlat || ambientMode_ == kAmbientSkybox;
    const ColorRGBAf equator = flat ? sky : linearised(ambientEquator_);
    const ColorRGBAf ground = flat ? sky : linearised(ambientGround_);
    // The equator colour is the base, and the two opposed lights add only the difference towards
    // sky and ground. In the flat case both differences are 0 and the base remains; a sky darker
    // than the equator gives a negative light.
    ambientProbeInUse_.addAmbient(equator);
    ambientProbeInUse_.addDirectionalLight(kAmbientUp, sky - equator);
    ambientProbeInUse_.addDirectionalLight(kAmbientDown, ground - equator);
}

ColorRGBAf SceneEnvironmentSettings::getDeviceAmbientColour() const {
    return forDevice(ambientSky_) * kDeviceAmbientScale;
}

void SceneEnvironmentSettings::pushAmbientToDevice(GraphicsDevice& device) const {
    setBuiltinVector(device, kBuiltinVectorAmbientColor, getDeviceAmbientColour());
    setBuiltinVector(device, kBuiltinVectorAmbientSky, forDevice(ambientSky_));
    setBuiltinVector(device, kBuiltinVectorAmbientEquator, forDevice(ambientEquator_));
    setBuiltinVector(device, kBuiltinVectorAmbientGround, forDevice(ambientGround_));
    if (ShaderPassContext* context = getShaderPassContext()) {
        // Sent without forDevice, because updateReflectionFallbackColour has already converted it
        // to the active colour space.
        const ColorRGBAf& c = reflectionFallbackColour_;
        context->properties.setVector(propertyIdOf(kReflectionFallbackProperty), Vector4(c.r, c.g, c.b, c.a), 0);
    }
}

// ---- Lights ----

void SceneEnvironmentSettings::refreshActiveLights(bool glows, bool flares) {
    ActiveLightList* list = getActiveLightList();
    if (list == nullptr) return;
    // The list is circular with head as its sentinel, so an empty list ends at once. The next
    // pointer is read after the updates, so they must not unlink the node.
    for (const ActiveLightNode* node = list->first(); node != list->head(); node = node->next) {
        if (glows) node->light->updateGlowEntry();
        if (flares) node->light->updateFlareEntry();
    }
}

void SceneEnvironmentSettings::setGlowStrength(float strength) {
    glowStrength_ = strength;
    refreshActiveLights(true, false);
}
void SceneEnvironmentSettings::setFlareStrength(float strength) {
    flareStrength_ = strength;
    refreshActiveLights(false, true);
}
void SceneEnvironmentSettings::setFlareFadeSpeed(float speed) {
    flareFadeSpeed_ = speed;
    refreshActiveLights(false, true);
}

void SceneEnvironmentSettings::setSunLight(LightComponent* light) {
    sunLight_.instanceId = light != nullptr ? light->getInstanceId() : 0;
}

// A sun that was never set, or whose id no longer resolves, leads to the search; the stored id is
// not changed.
LightComponent* SceneEnvironmentSettings::getSunLight() const {
    if (LightComponent* sun = resolveInstanceIdAs<LightComponent>(sunLight_.instanceId)) return sun;
    return findBrightestDirectionalLight(false);
}

void SceneEnvironmentSettings::setGlowTexture(TextureBase* texture) {
    // Only stored: the shader property follows at the next applyGlobalState.
    glowTexture_.instanceId = texture != nullptr ? texture->getInstanceId() : 0;
}

// ---- Reflection and sky ----

void SceneEnvironmentSettings::handDefaultReflection() {
    CubemapCaptureProbeManager* probes = getCubemapCaptureProbeManager();
    if (probes == nullptr) return;
    // Any mode other than 0 selects the custom map. An id that does not resolve hands the manager
    // a null map, still with the intensity.
    const InstanceId id = defaultReflectionMode_ != 0 ? customReflection_.instanceId : generatedReflection_.instanceId;
    probes->setDefaultReflection(resolveInstanceIdAs<CubemapTexture>(id), reflectionIntensity_);
}

void SceneEnvironmentSettings::setDefaultReflectionMode(int32_t mode) {
    defaultReflectionMode_ = mode;
    handDefaultReflection();
}

void SceneEnvironmentSettings::setCustomReflection(CubemapTexture* cubemap) {
    customReflection_.instanceId = cubemap != nullptr ? cubemap->getInstanceId() : 0;
    handDefaultReflection();
}

void SceneEnvironmentSettings::setGeneratedReflection(CubemapTexture* cubemap) {
    generatedReflection_.instanceId = cubemap != nullptr ? cubemap->getInstanceId() : 0;
    handDefaultReflection();
}

void SceneEnvironmentSettings::setReflectionIntensity(float intensity) {
    if (intensity == reflectionIntensity_) return;
    reflectionIntensity_ = intensity;
    // The intensity feeds both the manager's default reflection and the fallback colour, so both
    // are renewed.
    handDefaultReflection();
    updateReflectionFallbackColour();
}

void SceneEnvironmentSettings::setReflectionResolution(int32_t resolution) {
    reflectionResolution_ = resolution;
    // Raises a resolution of 0 or 1 to 2; there is no upper limit. The other clamped fields are
    // corrected in the same call.
    clampSettings();
}

void SceneEnvironmentSettings::setReflectionBounces(int32_t bounces) {
    reflectionBounces_ = bounces;
    // Brings 0 up to 1 and 9 down to 5.
    clampSettings();
}

MaterialAsset* SceneEnvironmentSettings::getSkyboxMaterial() const {
    return resolveInstanceIdAs<MaterialAsset>(skyboxMaterial_.instanceId);
}

void SceneEnvironmentSettings::setSkyboxMaterial(MaterialAsset* material) {
    skyboxMaterial_.instanceId = material != nullptr ? material->getInstanceId() : 0;
    // Losing the sky also drops the generated reflection, and the manager is told only if there
    // was a live one to drop. In mode 1 the custom map is in use, so nothing is cleared. The
    // ambient probe is not rebuilt here; that takes recomputeAmbientProbe or refreshAmbientProbe.
    if (getSkyboxMaterial() == nullptr && defaultReflectionMode_ != 1 &&
        resolveInstanceIdAs<CubemapTexture>(generatedReflection_.instanceId) != nullptr) {
        generatedReflection_.instanceId = 0;
        handDefaultReflection();
    }
    updateReflectionFallbackColour();
}

void SceneEnvironmentSettings::updateReflectionFallbackColour() {
    if (getSkyboxMaterial() == nullptr) {
        reflectionFallbackColour_ = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // Indices 0, 9 and 18 are the first of the nine coefficients of red, green and blue. With a
    // red term of 0.4 and intensity 0.5, linear red is 0.2 and alpha 0.5; alpha carries the
    // intensity unconverted.
    const float i = reflectionIntensity_;
    reflectionFallbackColour_ =
        convertLinearColourToActiveSpace(ColorRGBAf(ambientProbe_[0] * i, ambientProbe_[9] * i, ambientProbe_[18] * i, i));
}

// ---- Everything ----

void SceneEnvironmentSettings::applyGlobalState() {
    if (ShaderPassContext* context = getShaderPassContext()) {
        PropertyTable& table = context->properties;
        // White for cookie and shadow leaves a product unchanged, so neither darkens anything
        // before a light sets its own.
        TextureBase* lightTextures[3] = {getBuiltinAttenuationTexture(), getBuiltinWhiteTexture(),
                                         getBuiltinWhiteTexture()};
        for (int32_t i = 0; i < 3; ++i) table.setTexture(propertyIdOf(kNeutralLightTextures[i]), lightTextures[i]);
        table.setFloat(propertyIdOf(kNeutralLightFloat), 0.0f, 0);
        for (int32_t i = 0; i < 5; ++i) table.setVector(propertyIdOf(kNeutralLightVectors[i]), kNeutralLightVectorValues[i], 0);
    }
    // Covers an id that was 0 or has gone stale since the reset or the load; it stays 0 if the
    // table has no such texture.
    if (resolveInstanceIdAs<TextureBase>(defaultLightTexture_.instanceId) == nullptr) {
        BuiltinResourceTable* builtins = getBuiltinResourceTable();
        ReflectedObject* found =
            builtins != nullptr ? builtins->find(FlatTexture::staticDescriptor(), kBuiltinEnvironmentTextureName)
                                : nullptr;
        defaultLightTexture_.instanceId = found != nullptr ? found->getInstanceId() : 0;
    }
    refreshAmbientProbe();
    applyFog();
    if (ShaderPassContext* context = getShaderPassContext()) {
        TextureBase* glow = resolveInstanceIdAs<TextureBase>(glowTexture_.instanceId);
        // An unset or unloaded glow texture is replaced only in the shader property; glowTexture_
        // keeps its id.
        if (glow == nullptr) glow = getBuiltinFalloffTexture();
        context->properties.setTexture(propertyIdOf(kGlowTextureProperty), glow);
    }
    refreshActiveLights(true, true);
    handDefaultReflection();
    // Only computes the colour; it reaches the shaders through pushAmbientToDevice.
    updateReflectionFallbackColour();
}

// ---- Class ----

void registerSceneEnvironmentCallbacks() { getCallbackHub().sceneEvents().add(&onActiveSceneChanged); }
// Must name the same function that was added. The class's shutdown hook calls it before destroying
// the light list and the probe manager, so a scene change cannot reach them through this callback
// afterwards.
void unregisterSceneEnvironmentCallbacks() { getCallbackHub().sceneEvents().remove(&onActiveSceneChanged); }

}  // namespace engine
