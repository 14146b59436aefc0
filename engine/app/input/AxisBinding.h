#pragma once
// One named virtual axis: a value in [-1, 1] built from keys (with
// acceleration, return to zero and snapping), from a component of this
// frame's pointer movement, or from a joystick axis (with a dead zone).
// Several axes may share a name; queries by name combine them
// (InputAxisManager).
//
// Stored form (class version 3): name, descriptiveName,
// descriptiveNegativeName; the keys as key names in the order negative,
// positive, alternative negative, alternative positive; gravity, deadZone,
// sensitivity; snap and invert (bytes, then alignment); kind, axisIndex,
// joystickNumber. Each string is aligned after. nameHash is not stored: every
// reader of the manager recomputes it.

#include <cstddef>
#include <cstdint>

#include "core/containers/EngineString.h"

namespace engine {

class InputAxisManager;

enum AxisKind : int32_t {
    kButtonAxis = 0,
    kPointerAxis = 1,
    kJoystickAxis = 2,
};

// Sensitivity and gravity of two-direction button axes.
constexpr float kButtonAxisDefault = 3.0f;
// Sensitivity and gravity of one-direction button axes.
constexpr float kSingleButtonAxisDefault = 1000.0f;
constexpr float kPointerDefaultSensitivity = 0.1f;
constexpr float kJoystickDefaultDeadZone = 0.2f;
constexpr float kNewAxisDeadZone = 0.001f;

class AxisBinding {
public:
    static constexpr const char* kTypeName = "AxisBinding";
    static constexpr int32_t kVersion = 3;

    AxisBinding() = default;
    AxisBinding(const AxisBinding&) = default;
    AxisBinding& operator=(const AxisBinding&) = default;
    virtual ~AxisBinding() = default;

    // One frame of the axis from the manager's key, pointer and joystick state;
    // dt is the frame's scaled time.
    virtual void update(const InputAxisManager& input, float dt);
    // update on each of `count` axes held by value, in order: their type is
    // known, so the calls need no table.
    static void updateEach(AxisBinding* axes, size_t count, const InputAxisManager& input, float dt);

    void setName(const char* text);
    void refreshNameHash();

    // kind 0, the four codes, sensitivity = gravity = kButtonAxisDefault, snap on.
    void setButtonAxis(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative);
    // kind 0, the two codes, no negative keys, kSingleButtonAxisDefault, snap off.
    void setSingleButtonAxis(int32_t positive, int32_t altPositive);
    // kind 1, no dead zone, kPointerDefaultSensitivity.
    void setPointerAxis(int32_t index);
    // kind 2, sensitivity 1, kJoystickDefaultDeadZone, no gravity, snap and invert off.
    void setJoystickAxis(int32_t index);

    // rawValue for button axes, value for the others.
    float queryRawValue() const { return kind == kButtonAxis ? rawValue : value; }
    // The text for one direction, for configuration displays.
    EngineString describe(bool negative) const;

    // Every archive kind; the key codes go through their names.
    template <typename Kind>
    void transferFields(Kind& kind);

    EngineString name;
    uint32_t nameHash = 0;
    EngineString descriptiveName;
    EngineString descriptiveNegativeName;
    int32_t positiveButton = 0;
    int32_t negativeButton = 0;
    int32_t altPositiveButton = 0;
    int32_t altNegativeButton = 0;
    int32_t joystickNumber = 0;
    int32_t kind = kButtonAxis;
    float value = 0;
    float rawValue = 0;
    int32_t axisIndex = 0;
    float gravity = 0;
    float deadZone = kNewAxisDeadZone;
    float sensitivity = kPointerDefaultSensitivity;
    uint8_t snap = 0;
    uint8_t invert = 0;

private:
    void step(const InputAxisManager& input, float dt);
    void updateButtons(const InputAxisManager& input, float dt);
};

// The suffixes describe() adds for a direction without its own text.
constexpr const char* kPositiveDirectionSuffix = " (positive)";
constexpr const char* kNegativeDirectionSuffix = " (negative)";

}  // namespace engine
