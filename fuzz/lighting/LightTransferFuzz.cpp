// Reads arbitrary bytes as a light's stored form: streamed, byte-swapped, or
// through the converting read against the light's schema stamped with an
// older version. Whatever the values, validation, the derived terms and the
// write that follows must end without a crash or an out-of-bounds access.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the object's stream.
// Seeds: the writer's streams of a reset light and of one with every field set.

#include <cstdint>

#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

LightComponent* createLight() {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* light = static_cast<LightComponent*>(
        createObjectOfClass(LightComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    light->resetToDefaults();
    return light;
}

void exercise(LightComponent* light) {
    light->checkConsistency();
    light->refresh();
    const LightSharedData& data = light->sharedData();
    (void)data.getEffectiveRange();
    (void)data.getShadowResolutionLevel();
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(light, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    LightComponent* defaults = createLight();
    fuzz::addStreamSeeds("defaults", 0, defaults);
    destroyObjectIgnoringFiles(defaults);

    LightComponent* full = createLight();
    LightSharedData& d = *full->makeSharedDataUnique();
    d.lightType = kLightSpot;
    d.color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    d.intensity = 2.0f;
    d.spotAngle = 40.0f;
    d.shadowSettings.shadowType = 2;
    d.shadowSettings.resolution = 3;
    d.glowEnabled = 1;
    d.bakeIndex = 4;
    d.renderMode = 1;
    d.cullingMask = 0xff;
    d.bakeMode = 2;
    d.areaSize = Vector2(2.0f, 3.0f);
    full->setScale(2.0f);
    fuzz::addStreamSeeds("every-field", 0, full);
    destroyObjectIgnoringFiles(full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    LightComponent* light = createLight();
    fuzz::readBySelector(light, data, size);
    exercise(light);
    destroyObjectIgnoringFiles(light);
    return 0;
}
