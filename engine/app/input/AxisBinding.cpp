#include "app/input/AxisBinding.h"

#include <cmath>

#include "app/input/InputAxisManager.h"
#include "core/hash/Hash.h"

namespace engine {

namespace {

// value + rate × dt with the product in double precision, rounded on store.
float advance(float value, float rate, float dt) {
    return static_cast<float>(static_cast<double>(value) + static_cast<double>(rate) * static_cast<double>(dt));
}

float retreat(float value, float rate, float dt) {
    return static_cast<float>(static_cast<double>(value) - static_cast<double>(rate) * static_cast<double>(dt));
}

}  // namespace

void AxisBinding::setName(const char* text) {
    name = text != nullptr ? text : "";
    refreshNameHash();
}

void AxisBinding::refreshNameHash() { nameHash = hashStringFnv1aMixed(name.c_str()); }

void AxisBinding::setButtonAxis(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative) {
    kind = kButtonAxis;
    positiveButton = positive;
    negativeButton = negative;
    altPositiveButton = altPositive;
    altNegativeButton = altNegative;
    sensitivity = kButtonAxisDefault;
    gravity = kButtonAxisDefault;
    snap = 1;
}

void AxisBinding::setSingleButtonAxis(int32_t positive, int32_t altPositive) {
    kind = kButtonAxis;
    positiveButton = positive;
    altPositiveButton = altPositive;
    negativeButton = 0;
    altNegativeButton = 0;
    sensitivity = kSingleButtonAxisDefault;
    gravity = kSingleButtonAxisDefault;
    snap = 0;
}

void AxisBinding::setPointerAxis(int32_t index) {
    kind = kPointerAxis;
    axisIndex = index;
    deadZone = 0;
    sensitivity = kPointerDefaultSensitivity;
}

void AxisBinding::setJoystickAxis(int32_t index) {
    kind = kJoystickAxis;
    axisIndex = index;
    sensitivity = 1;
    deadZone = kJoystickDefaultDeadZone;
    gravity = 0;
    snap = 0;
    invert = 0;
}

[[gnu::always_inline]] inline void AxisBinding::updateButtons(const InputAxisManager& input, float dt) {
    const bool positive = input.isKeyHeld(positiveButton) || input.isKeyHeld(altPositiveButton);
    const bool negative = input.isKeyHeld(negativeButton) || input.isKeyHeld(altNegativeButton);
    rawValue = 0;
    if (positive && negative) return;
    if (positive) {
        if (snap && value < 0) {
            value = 0;
        } else {
            value = advance(value, sensitivity, dt);
        }
        if (value < 0) value = advance(value, gravity, dt);
        if (value > 1) value = 1;
        rawValue = 1;
        return;
    }
    if (negative) {
        if (snap && value > 0) {
            value = 0;
        } else {
            value = retreat(value, sensitivity, dt);
        }
        if (value > 0) value = retreat(value, gravity, dt);
        if (!(value > -1)) value = -1;
        rawValue = -1;
        return;
    }
    if (gravity == 0) return;
    if (value > 0) {
        value = retreat(value, gravity, dt);
        if (value < 0) value = 0;
    } else if (value < 0) {
        value = advance(value, gravity, dt);
        if (value > 0) value = 0;
    }
}

[[gnu::always_inline]] inline void AxisBinding::step(const InputAxisManager& input, float dt) {
    if (invert) value = -value;
    switch (kind) {
        case kButtonAxis:
            updateButtons(input, dt);
            break;
        case kPointerAxis: {
            const float* delta = input.pointerDelta();
            // 0 horizontal, 1 vertical movement, 3 horizontal scroll, else vertical scroll.
            const float component = axisIndex == 0 ? delta[0] : axisIndex == 1 ? delta[1] : axisIndex == 3 ? delta[2] : delta[3];
            rawValue = component;
            value = static_cast<float>(static_cast<double>(sensitivity) * static_cast<double>(component));
            break;
        }
        case kJoystickAxis: {
            const float raw = input.getJoystickAxisValue(joystickNumber, axisIndex);
            rawValue = raw;
            const float v = static_cast<float>(static_cast<double>(sensitivity) * static_cast<double>(raw));
            if (v > 1) {
                value = 1;
            } else if (v < -1) {
                value = -1;
            } else if ((-deadZone < v && v < deadZone) || !(deadZone < 1)) {
                // A dead zone of 1 or more leaves nothing to rescale into.
                value = 0;
            } else {
                const float magnitude = (std::fabs(v) - deadZone) / (1 - deadZone);
                value = v < 0 ? -magnitude : magnitude;
            }
            break;
        }
        default:
            break;
    }
    if (invert) {
        value = -value;
        rawValue = -rawValue;
    }
}

void AxisBinding::update(const InputAxisManager& input, float dt) { step(input, dt); }

void AxisBinding::updateEach(AxisBinding* axes, size_t count, const InputAxisManager& input, float dt) {
    for (size_t i = 0; i < count; ++i) axes[i].step(input, dt);
}

EngineString AxisBinding::describe(bool negative) const {
    if (negative) {
        if (!descriptiveNegativeName.empty()) return descriptiveNegativeName;
        if (!descriptiveName.empty()) return EngineString::concat(descriptiveName, kNegativeDirectionSuffix);
        return EngineString::concat(name, kNegativeDirectionSuffix);
    }
    if (descriptiveName.empty()) return negativeButton != 0 ? EngineString::concat(name, kPositiveDirectionSuffix) : name;
    if (negativeButton != 0 && descriptiveNegativeName.empty())
        return EngineString::concat(descriptiveName, kPositiveDirectionSuffix);
    return descriptiveName;
}

}  // namespace engine
