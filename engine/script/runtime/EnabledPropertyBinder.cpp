/*
 * Maps a component's on/off state to a float and back, doing nothing for a binding without a
 * component.
 */
#include "script/runtime/EnabledPropertyBinder.h"

#include <cstring>

#include "objects/entities/ToggleableComponent.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

int32_t EnabledPropertyBinder::matchesProperty(const EngineString& name, int32_t subIndex, uintptr_t) {
    // The array's size counts its terminating zero, so 7 characters are compared.
    const uint32_t length = uint32_t(sizeof kPropertyName - 1);
    return subIndex == 0 && name.size() == length && std::memcmp(name.c_str(), kPropertyName, length) == 0 ? 1 : 0;
}

int32_t EnabledPropertyBinder::valueTypeId(uintptr_t, uintptr_t, uintptr_t) { return kPrimitiveBool; }

float EnabledPropertyBinder::getValue(const EnabledPropertyBinding& binding) {
    return binding.component != nullptr && binding.component->isRunning() ? 1.0f : 0.0f;
}

void EnabledPropertyBinder::setValue(const EnabledPropertyBinding& binding, float value) {
    if (binding.component == nullptr) return;
    // A value of exactly 0.001 disables, -0.5 enables, and NaN fails both comparisons and
    // disables.
    const bool enabled = value > kEnabledThreshold || value < -kEnabledThreshold;
    binding.component->setEnabled(enabled ? 1 : 0);
}

}  // namespace engine
