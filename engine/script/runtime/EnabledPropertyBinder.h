#pragma once
// The enabled flag of a toggleable component as an animatable float
// property: systems that drive named float properties find it by name and
// read and write it through these four callbacks. The binding record belongs
// to the caller; its third word is the bound component.
//
// Main thread only (writing the flag starts or stops the component).

#include <cstdint>

#include "core/containers/EngineString.h"

namespace engine {

class ToggleableComponent;

struct EnabledPropertyBinding {
    uintptr_t first = 0;
    uintptr_t second = 0;
    ToggleableComponent* component = nullptr;
};

class EnabledPropertyBinder {
public:
    // The property's name; matched exactly, case included.
    static constexpr const char kPropertyName[] = "enabled";
    // Values within this distance of 0 disable.
    static constexpr float kEnabledThreshold = 0.001f;

    // 1 for the enabled property's name with sub-index 0, else 0.
    static int32_t matchesProperty(const EngineString& name, int32_t subIndex, uintptr_t unused);
    // The bool type's id.
    static int32_t valueTypeId(uintptr_t, uintptr_t, uintptr_t);
    // 1.0 while the component runs, else 0.0.
    static float getValue(const EnabledPropertyBinding& binding);
    static void setValue(const EnabledPropertyBinding& binding, float value);
};

}  // namespace engine
