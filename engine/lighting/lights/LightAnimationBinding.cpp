/*
 * Lets animation read and write light properties as floats, addressed by the hash of their name.
 * bind stores the hash, valueType turns it into an index into kLightPropertyNames, and getFloat
 * and setFloat switch on that index, so valueType has to run before them. One binder object,
 * created once and registered for the light component class, serves all bindings; the light itself
 * comes from the binding's target.
 */
#include "lighting/lights/LightAnimationBinding.h"

#include <new>

#include "core/hash/Hash.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "lighting/lights/LightComponent.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

// The position in this table is the index used by the switches in getFloat and setFloat and by
// kLightPropertyGlow, so reordering or inserting a name means changing those as well.
const char* const kLightPropertyNames[kLightPropertyCount] = {
    "color.r",        "color.g",    "color.b",          "color.a",         "cookieSize",
    "glowEnabled",    "intensity",  "range",            "shadowStrength",  "shadowBias",
    "shadowNormalBias", "shadowNearPlane", "spotAngle",
};

namespace {

LightAnimationBinding* gBinding = nullptr;

float* channelOf(ColorRGBAf& color, int32_t index) {
    switch (index) {
        case 0: return &color.r;
        case 1: return &color.g;
        case 2: return &color.b;
        default: return &color.a;
    }
}

}  // namespace

// Hashes the names again on each call and returns the first match, or -1 when none fits.
int32_t lightPropertyIndexOf(int32_t nameId) {
    for (int32_t i = 0; i < kLightPropertyCount; ++i) {
        if (static_cast<int32_t>(computeNameHash(kLightPropertyNames[i])) == nameId) return i;
    }
    return -1;
}

// Succeeds for any path, treating null as an empty one; an unknown name only shows up later, when
// valueType returns -1.
bool LightAnimationBinding::bind(const char* path, bool, PropertyBinding* binding) {
    binding->nameId = static_cast<int32_t>(computeNameHash(path != nullptr ? path : ""));
    return true;
}

int32_t LightAnimationBinding::valueType(PropertyBinding* binding) {
    if (binding->unusable != 0) {
        // With index -1, getFloat returns 0 and setFloat does nothing.
        binding->index = -1;
        return -1;
    }
    binding->index = lightPropertyIndexOf(binding->nameId);
    if (binding->index < 0) return -1;
    // The glow is declared a bool but still travels through getFloat and setFloat as 0 or 1.
    return binding->index == kLightPropertyGlow ? kPrimitiveBool : kPrimitiveFloat;
}

float LightAnimationBinding::getFloat(const PropertyBinding* binding) {
    const LightComponent* light = static_cast<const LightComponent*>(binding->target);
    const LightSharedData& data = light->sharedData();
    switch (binding->index) {
        case 0: return data.color.r;
        case 1: return data.color.g;
        case 2: return data.color.b;
        case 3: return data.color.a;
        case 4: return data.cookieSize;
        case 5: return data.glowEnabled != 0 ? 1.0f : 0.0f;
        case 6: return data.intensity;
        case 7: return data.getEffectiveRange();
        case 8: return data.shadowSettings.strength;
        case 9: return data.shadowSettings.bias;
        case 10: return data.shadowSettings.normalBias;
        case 11: return data.shadowSettings.nearPlane;
        case 12: return data.spotAngle;
        default: return 0.0f;
    }
}

void LightAnimationBinding::setFloat(const PropertyBinding* binding, float value) {
    LightComponent* light = static_cast<LightComponent*>(binding->target);
    const int32_t index = binding->index;
    if (index >= 0 && index <= 3) {
        // Works on a copy so that setColor receives the whole colour with the other three channels
        // unchanged.
        ColorRGBAf color = light->sharedData().color;
        *channelOf(color, index) = value;
        light->setColor(color);
        return;
    }
    switch (index) {
        case 4: light->setCookieSize(value); break;
        // A NaN differs from 0, so it switches the glow on.
        case 5: light->setGlowEnabled(!(value == 0.0f)); break;
        case 6: light->setIntensity(value); break;
        case 7: light->setRange(value); break;
        // Shared records are reference counted and may have other holders, such as a camera's
        // ActiveLight, so the shadow fields are written to the record makeSharedDataUnique
        // returns.
        case 8: light->makeSharedDataUnique()->shadowSettings.strength = value; break;
        case 9: light->makeSharedDataUnique()->shadowSettings.bias = value; break;
        case 10: light->makeSharedDataUnique()->shadowSettings.normalBias = value; break;
        case 11: light->makeSharedDataUnique()->shadowSettings.nearPlane = value; break;
        case 12: light->setSpotAngle(value); break;
        default: break;
    }
}

void createLightAnimationBinding() {
    MeshModuleInterface* module = getMeshModuleInterface();
    // Without the module there is nothing to register with, and gBinding stays null so a later
    // call can still succeed. A second call after success does not register again.
    if (module == nullptr || gBinding != nullptr) return;
    void* block = memAllocateSimple(sizeof(LightAnimationBinding), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    gBinding = new (block) LightAnimationBinding();
    module->registerPropertyBinder(kClassIdLightComponent, kMemPropertyBinding, gBinding);
}

void destroyLightAnimationBinding() {
    if (gBinding == nullptr) return;
    // The object was built by placement new in a raw block, so it is destroyed by hand and freed
    // under the label it was allocated with.
    gBinding->~LightAnimationBinding();
    memFree(gBinding, kMemPropertyBinding);
    gBinding = nullptr;
}

LightAnimationBinding* getLightAnimationBinding() { return gBinding; }

}  // namespace engine
