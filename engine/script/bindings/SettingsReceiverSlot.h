#pragma once
// The receiver of the small settings module's setters: one engine class
// with a signed 32-bit setting followed by five float settings (the wind
// source). The class lives above the bindings, so its library installs the
// receiver at start-up; without one every setter refuses its object.
//
// Threads: install on the main thread before scripts run.

#include <cstdint>

namespace engine {

struct ClassDescriptor;
class ReflectedObject;

struct ScriptSettingsReceiver {
    // The one class whose objects the setters accept (derived classes too).
    const ClassDescriptor* (*receiverClass)();
    int32_t (*integerSetting)(ReflectedObject& object);
    void (*setIntegerSetting)(ReflectedObject& object, int32_t value);
    // index 0..4
    float (*floatSetting)(ReflectedObject& object, int32_t index);
    void (*setFloatSetting)(ReflectedObject& object, int32_t index, float value);
};

// Null removes it.
void setScriptSettingsReceiver(const ScriptSettingsReceiver* receiver);
const ScriptSettingsReceiver* getScriptSettingsReceiver();

}  // namespace engine
