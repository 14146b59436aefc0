// Reads arbitrary bytes as the scene environment settings' stored form:
// streamed, byte-swapped, or through the converting read against the class's
// schema stamped with an older version (which runs the upgrades). Whatever the
// values, the clamps, the derived probe and fallback colour, the fog values
// and the write that follows must end without a crash or an out-of-bounds
// access, and the clamped values must lie in their ranges.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the object's stream.
// Seeds: the writer's streams of reset settings and of settings with every
// field set.

#include <cmath>
#include <cstdint>

#include "gfx/device/DeviceClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

SceneEnvironmentSettings* createSettings() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* settings = static_cast<SceneEnvironmentSettings*>(createObjectOfClass(
        SceneEnvironmentSettings::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    settings->resetToDefaults();
    return settings;
}

void exercise(SceneEnvironmentSettings* settings) {
    settings->preparePass();
    const float density = settings->fogDensity();
    const float glow = settings->glowStrength();
    ENGINE_FUZZ_CHECK(std::isnan(density) || (density >= 0.0f && density <= 1.0f));
    ENGINE_FUZZ_CHECK(std::isnan(glow) || (glow >= 0.0f && glow <= 1.0f));
    ENGINE_FUZZ_CHECK(settings->reflectionResolution() >= kMinReflectionResolution);
    ENGINE_FUZZ_CHECK(settings->reflectionBounces() >= kMinReflectionBounces &&
                      settings->reflectionBounces() <= kMaxReflectionBounces);
    settings->refreshAmbientProbe();
    settings->updateReflectionFallbackColour();
    settings->applyFog();
    (void)settings->getSunLight();
    (void)settings->getSkyboxMaterial();
    (void)settings->getDeviceAmbientColour();
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(settings, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    SceneEnvironmentSettings* defaults = createSettings();
    fuzz::addStreamSeeds("defaults", 0, defaults);
    destroyObjectIgnoringFiles(defaults);

    SceneEnvironmentSettings* full = createSettings();
    full->setFogEnabled(true);
    full->setFogMode(kFogLinear);
    full->setFogStart(10.0f);
    full->setFogEnd(30.0f);
    full->setFogDensity(0.5f);
    full->setAmbientMode(kAmbientGradient);
    full->setAmbientIntensity(1.5f);
    full->setGlowStrength(0.75f);
    full->setFlareStrength(0.5f);
    full->setReflectionBounces(3);
    full->setReflectionResolution(256);
    SphericalHarmonicsL2 probe;
    for (int32_t i = 0; i < 27; ++i) probe[i] = 0.01f * float(i);
    full->setAmbientProbe(probe);
    fuzz::addStreamSeeds("every-field", 0, full);
    destroyObjectIgnoringFiles(full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SceneEnvironmentSettings* settings = createSettings();
    fuzz::readBySelector(settings, data, size);
    exercise(settings);
    destroyObjectIgnoringFiles(settings);
    return 0;
}
