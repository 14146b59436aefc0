#pragma once
// A scene's lighting environment (class 104, global manager slot 25): fog,
// ambient light (three colours, an intensity and a stored probe), the skybox
// material, the sun, the strengths of light glows and flares, the glow
// texture and the default reflection. Every scene file holds one; only the
// object in slot 25 is live, and only the live one pushes its values into the
// global shader state, the device's built-in values, the reflection-probe
// manager and the active lights.
//
// Colours are kept as entered (gamma space) and linearised on their way to
// the device when the active colour space is linear.
//
// Threads: the main thread.

#include <cstdint>

#include "math/Color.h"
#include "math/SphericalHarmonics.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class CubemapTexture;
class GraphicsDevice;
class LightComponent;
class MaterialAsset;
class TextureBase;

constexpr int32_t kSceneEnvironmentSettingsSlot = 25;

enum AmbientMode : int32_t {
    kAmbientSkybox = 0,
    kAmbientGradient = 1,
    kAmbientFlat = 3,
    kAmbientCustomProbe = 4,
};

enum FogMode : int32_t {
    kFogOff = 0,
    kFogLinear = 1,
    kFogExponential = 2,
    kFogExponentialSquared = 3,
};

// Fog constants: the parameter vector's two density scales (1 / ln 2 and
// 1 / sqrt(ln 2), for base-2 exponentials in the shaders), the start and end
// the device gets while fog is off, the linear range below which the linear
// factor is 0, and the least distance of the fog end behind the start.
constexpr float kFogDensityScaleExp = 1.4426950408889634f;
constexpr float kFogDensityScaleExpSquared = 1.2011224087864498f;
constexpr float kFogOffStart = 100000.0f;
constexpr float kFogOffEnd = 100001.0f;
constexpr float kFogLinearRangeEpsilon = 1.0e-4f;
constexpr float kFogEndMargin = 0.01f;
// Probe coefficients that differ from the stored ones by at most this are the same probe.
constexpr float kAmbientProbeEpsilon = 1.0e-5f;
constexpr int32_t kMinReflectionResolution = 2;
constexpr int32_t kMinReflectionBounces = 1;
constexpr int32_t kMaxReflectionBounces = 5;

class SceneEnvironmentSettings final : public PerSceneManagerBase {
public:
    SceneEnvironmentSettings(MemoryLabel label, int32_t mode);
    ~SceneEnvironmentSettings() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Clamps (see clampSettings).
    void preparePass() override;
    // Mode 0 on the live object applies everything.
    void finishSetup(int32_t mode) override;

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // Fog: each setter stores and then runs applyFog.
    void setFogEnabled(bool enabled);
    void setFogMode(int32_t mode);
    void setFogColour(const ColorRGBAf& colour);
    void setFogDensity(float density);
    void setFogStart(float start);
    void setFogEnd(float end);
    void applyFog();

    // Ambient: each setter stores and then runs refreshAmbientProbe.
    void setAmbientSkyColour(const ColorRGBAf& colour);
    void setAmbientEquatorColour(const ColorRGBAf& colour);
    void setAmbientGroundColour(const ColorRGBAf& colour);
    void setAmbientMode(int32_t mode);
    void setAmbientIntensity(float intensity);
    // Nothing when every coefficient is within kAmbientProbeEpsilon of the
    // stored one; otherwise stores it, then the fallback colour and the probe in use.
    void setAmbientProbe(const SphericalHarmonicsL2& probe);
    // Skybox mode with a sky: the probe drawn from the sky; else only the refresh.
    void recomputeAmbientProbe();
    void refreshAmbientProbe();

    // Each stores, then refreshes every active light's glow (or flare).
    void setGlowStrength(float strength);
    void setFlareStrength(float strength);
    void setFlareFadeSpeed(float speed);

    void setDefaultReflectionMode(int32_t mode);
    void setCustomReflection(CubemapTexture* cubemap);
    // Nothing when the value is the stored one.
    void setReflectionIntensity(float intensity);
    void setReflectionResolution(int32_t resolution);
    void setReflectionBounces(int32_t bounces);
    void setGeneratedReflection(CubemapTexture* cubemap);
    void setSkyboxMaterial(MaterialAsset* material);
    void setSunLight(LightComponent* light);
    void setGlowTexture(TextureBase* texture);
    void updateReflectionFallbackColour();
    void clampSettings();

    // The stored sun when it is alive, else the brightest directional light (may be null).
    LightComponent* getSunLight() const;
    // Null when the reference does not resolve.
    MaterialAsset* getSkyboxMaterial() const;
    const ColorRGBAf& getAmbientSkyColour() const { return ambientSky_; }
    // The sky colour, linearised in linear colour space, times 0.5.
    ColorRGBAf getDeviceAmbientColour() const;
    // The forward path's ambient values on the device: the ambient colour, the
    // three colours and the reflection fallback colour.
    void pushAmbientToDevice(GraphicsDevice& device) const;
    // Everything, in order: neutral light properties, the default light
    // texture, the probe in use and the fog, the glow texture, the active
    // lights' glows and flares, the default reflection and the fallback colour.
    void applyGlobalState();

    bool fogEnabled() const { return fogEnabled_; }
    int32_t fogMode() const { return fogMode_; }
    const ColorRGBAf& fogColour() const { return fogColour_; }
    float fogDensity() const { return fogDensity_; }
    float fogStart() const { return fogStart_; }
    float fogEnd() const { return fogEnd_; }
    const ColorRGBAf& ambientEquatorColour() const { return ambientEquator_; }
    const ColorRGBAf& ambientGroundColour() const { return ambientGround_; }
    float ambientIntensity() const { return ambientIntensity_; }
    int32_t ambientMode() const { return ambientMode_; }
    const SphericalHarmonicsL2& ambientProbe() const { return ambientProbe_; }
    const SphericalHarmonicsL2& ambientProbeInUse() const { return ambientProbeInUse_; }
    float glowStrength() const { return glowStrength_; }
    float flareStrength() const { return flareStrength_; }
    float flareFadeSpeed() const { return flareFadeSpeed_; }
    float reflectionIntensity() const { return reflectionIntensity_; }
    int32_t defaultReflectionMode() const { return defaultReflectionMode_; }
    int32_t reflectionResolution() const { return reflectionResolution_; }
    int32_t reflectionBounces() const { return reflectionBounces_; }
    InstanceId skyboxMaterialId() const { return skyboxMaterial_.instanceId; }
    InstanceId glowTextureId() const { return glowTexture_.instanceId; }
    InstanceId defaultLightTextureId() const { return defaultLightTexture_.instanceId; }
    InstanceId customReflectionId() const { return customReflection_.instanceId; }
    InstanceId generatedReflectionId() const { return generatedReflection_.instanceId; }
    InstanceId sunLightId() const { return sunLight_.instanceId; }
    const ColorRGBAf& reflectionFallbackColour() const { return reflectionFallbackColour_; }

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void handDefaultReflection();
    void refreshActiveLights(bool glows, bool flares);
    bool isLive() const;

    ColorRGBAf ambientSky_;
    ColorRGBAf ambientEquator_;
    ColorRGBAf ambientGround_;
    SphericalHarmonicsL2 ambientProbe_;
    float ambientIntensity_ = 1.0f;
    int32_t ambientMode_ = kAmbientSkybox;
    SphericalHarmonicsL2 ambientProbeInUse_;
    float glowStrength_ = 0.5f;
    float flareStrength_ = 1.0f;
    float flareFadeSpeed_ = 3.0f;
    bool fogEnabled_ = false;
    int32_t fogMode_ = kFogExponentialSquared;
    ColorRGBAf fogColour_;
    float fogStart_ = 0.0f;
    float fogEnd_ = 300.0f;
    float fogDensity_ = 0.01f;
    ObjectReference defaultLightTexture_;
    ObjectReference glowTexture_;
    ObjectReference skyboxMaterial_;
    float reflectionIntensity_ = 1.0f;
    int32_t defaultReflectionMode_ = 0;
    int32_t reflectionResolution_ = 128;
    int32_t reflectionBounces_ = 1;
    ObjectReference customReflection_;
    ObjectReference generatedReflection_;
    ObjectReference sunLight_;
    ColorRGBAf reflectionFallbackColour_{0.0f, 0.0f, 0.0f, 1.0f};
};

// The live settings (manager slot 25), or null.
SceneEnvironmentSettings* getSceneEnvironmentSettings();

// RGB through linearToGamma, alpha kept.
ColorRGBAf linearColourToGamma(const ColorRGBAf& colour);
// Kept in linear colour space; to gamma (RGB) otherwise.
ColorRGBAf convertLinearColourToActiveSpace(const ColorRGBAf& colour);
// 1 - e^(-(distance x density)^2).
float fogAmountExpSquared(float distance, float density);

// The names of the global shader values that have no built-in slot: the fog
// start, end and density (each replicated into four floats), the reflection
// fallback colour, and the glow texture.
constexpr const char* kFogStartProperty = "engFogStart";
constexpr const char* kFogEndProperty = "engFogEnd";
constexpr const char* kFogDensityProperty = "engFogDensity";
constexpr const char* kReflectionFallbackProperty = "engReflectionFallbackColor";
constexpr const char* kGlowTextureProperty = "engGlowTexture";

void registerSceneEnvironmentSettingsClass();

}  // namespace engine
