#pragma once
// The thirteen animatable properties of a light, handed to the mesh module
// interface under the light's class id when that module is installed. A write
// goes through the light's setters (or, for the shadow values, a write after
// making the record unique), so animation never edits a shared record.
//
// Threads: the main thread. Memory: the binder uses kMemPropertyBinding; the
// light class creates it at its initialisation and frees it at its teardown.

#include <cstdint>

#include "objects/model/PropertyBinder.h"

namespace engine {

// Property indices.
constexpr int32_t kLightPropertyColorRed = 0;
constexpr int32_t kLightPropertyCookieSize = 4;
constexpr int32_t kLightPropertyGlow = 5;
constexpr int32_t kLightPropertyIntensity = 6;
constexpr int32_t kLightPropertyRange = 7;
constexpr int32_t kLightPropertyShadowStrength = 8;
constexpr int32_t kLightPropertySpotAngle = 12;
constexpr int32_t kLightPropertyCount = 13;

// The property names, by index.
extern const char* const kLightPropertyNames[kLightPropertyCount];

class LightAnimationBinding final : public PropertyBinder {
public:
    bool bind(const char* path, bool flag, PropertyBinding* binding) override;
    int32_t valueType(PropertyBinding* binding) override;
    float getFloat(const PropertyBinding* binding) override;
    void setFloat(const PropertyBinding* binding, float value) override;
};

// The index of the property with that name key, -1 for none.
int32_t lightPropertyIndexOf(int32_t nameId);

// Nothing without the mesh module interface or when the binder exists.
void createLightAnimationBinding();
void destroyLightAnimationBinding();
LightAnimationBinding* getLightAnimationBinding();

}  // namespace engine
