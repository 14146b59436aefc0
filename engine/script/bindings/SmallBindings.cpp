// The small binding modules: the running flag of a toggleable component, the
// main and current cameras, a fixed constant and an empty name list; memory
// statistics and the per-thread scratch allocator; the settings setters of
// the wind source; the calls that report an unsupported feature and the
// ignored-string stubs; and four modules that only register further names
// for calls of the others.

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/TypeRegistry.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "script/bindings/BindingCallTable.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/SettingsReceiverSlot.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

// Shared by the settings setters and null until one is installed. Just the pointer is kept, so the
// installed struct must stay alive until it is replaced or removed.
const ScriptSettingsReceiver* gSettingsReceiver = nullptr;

constexpr int32_t kFixedConstant = 31;
constexpr const char kUnsupportedFeatureMessage[] = "This feature is not supported by this build of the engine";

// ---- Component and cameras ----

uint8_t isRunningThunk(ScriptObject* component) {
    return callOnReceiver<ToggleableComponent>(
        component, [](ToggleableComponent& toggle) { return scriptBoolResult(toggle.isRunning()); });
}

ScriptObject* mainCameraThunk() {
    return callStatic([]() -> ScriptObject* {
        // The main camera is found as an entity and its camera component is then looked up; the
        // script gets null if either is missing.
        GameEntity* entity = findMainCamera();
        if (entity == nullptr) return nullptr;
        EntityComponent* camera = entity->queryComponent(*CameraComponent::staticDescriptor());
        return camera != nullptr ? getOrCreateScriptWrapper(camera) : nullptr;
    });
}

ScriptObject* currentCameraThunk() {
    return callStatic([]() -> ScriptObject* {
        // Here the manager holds the camera component itself, so no lookup on an entity is needed.
        // No manager or no current camera gives null.
        CameraManager* cameras = getCameraManager();
        CameraComponent* camera = cameras != nullptr ? cameras->getCurrentCamera() : nullptr;
        return camera != nullptr ? getOrCreateScriptWrapper(camera) : nullptr;
    });
}

int32_t fixedConstantThunk() {
    return callStatic([] { return kFixedConstant; });
}

ScriptArray* emptyNameListThunk() {
    return callStatic([]() -> ScriptArray* {
        // An array needs an element class even at length 0, so without a script manager or string
        // class the answer is null instead of an empty array. Its elements are references, hence
        // the reference size.
        ScriptManager* manager = getScriptManager();
        ScriptClass* stringClass = manager != nullptr ? manager->commonClasses().stringClass : nullptr;
        return stringClass != nullptr ? newScriptArray(stringClass, int32_t(kScriptArrayRefSize), 0) : nullptr;
    });
}

// ---- Memory ----

uint8_t setScratchSizeThunk(int32_t bytes) {
    return callStatic([=] {
        // The sign is tested before the cast, because -1 as uint32_t would ask for 4294967295
        // bytes. The && skips the resize for 0 and below, and the script reads false.
        return scriptBoolResult(bytes > 0 && GlobalAllocator::instance().resizeCurrentThreadScratch(uint32_t(bytes)));
    });
}

int32_t scratchSizeThunk() {
    // Answers for the calling thread, the same one whose scratch memory setScratchSizeThunk
    // resizes.
    return callStatic([] { return int32_t(GlobalAllocator::instance().currentThreadScratchCapacity()); });
}

int32_t usedMemoryThunk() {
    return callStatic([] { return int32_t(GlobalAllocator::instance().totalUsedBytes()); });
}

int32_t reservedMemoryThunk() {
    return callStatic([] { return int32_t(GlobalAllocator::instance().totalReservedBytes()); });
}

int32_t freeReservedMemoryThunk() {
    return callStatic([] { return int32_t(GlobalAllocator::instance().totalUnusedReservedBytes()); });
}

// ---- Settings of the wind source ----

// The receiver's object, or null after raising: a null wrapper or engine
// object raises the null-reference error, an object of another class the
// invalid-argument error (the setters write fields only that class has).
ReflectedObject* settingsObject(ScriptObject* wrapper) {
    ReflectedObject* object = scriptWrapperEngineObject(wrapper);
    if (object == nullptr) {
        raiseNullReferenceError();
        return nullptr;
    }
    // Without an installed receiver accepted is null and every object is refused. So an object
    // that comes back from here implies a receiver, and the setters use gSettingsReceiver without
    // testing it again.
    const ClassDescriptor* accepted = gSettingsReceiver != nullptr ? gSettingsReceiver->receiverClass() : nullptr;
    if (accepted == nullptr || !object->isDerivedFrom(*accepted)) {
        raiseScriptInvalidArgumentError("The settings can only be set on a %s, not on a %s",
                                        accepted != nullptr ? accepted->name : "(no settings receiver is installed)",
                                        object->classDescriptor()->name);
        return nullptr;
    }
    return object;
}

void setIntegerSettingThunk(ScriptObject* wrapper, int32_t value) {
    callStatic([&] {
        ReflectedObject* object = settingsObject(wrapper);
        // settingsObject has already raised the matching error, so the setter just leaves.
        if (object == nullptr) return;
        // The value is written when it differs, so setting the same value again does not reach the
        // engine's setter.
        if (gSettingsReceiver->integerSetting(*object) != value) gSettingsReceiver->setIntegerSetting(*object, value);
    });
}

// Index is a template argument because the script passes an object and a float but no index. Each
// of the five registered names gets its own function this way.
template <int32_t Index>
void setFloatSettingThunk(ScriptObject* wrapper, float value) {
    callStatic([&] {
        ReflectedObject* object = settingsObject(wrapper);
        if (object == nullptr) return;
        // A NaN compares unequal to everything, itself included, so it passes this test and is
        // written each time.
        if (gSettingsReceiver->floatSetting(*object, Index) != value)
            gSettingsReceiver->setFloatSetting(*object, Index, value);
    });
}

// ---- Unsupported features and stubs ----

void reportUnsupported() { reportError(kUnsupportedFeatureMessage, 0, __FILE__, __LINE__, kReportError, 0); }

// Reports the message and returns, with no script exception, so the script goes on. The string
// variant takes its argument just to match the script's signature.
void unsupportedThunk() { callStatic(&reportUnsupported); }
void unsupportedWithStringThunk(ScriptString*) { callStatic(&reportUnsupported); }
void ignoredStringThunk(ScriptString*) {}
int32_t ignoredStringQueryThunk(ScriptString*) {
    return callStatic([] { return int32_t(0); });
}

// Erases the function's type, so the compiler cannot compare it with the script's declaration; a
// changed parameter list has to be changed on both sides.
#define CALL(name, function) \
    { name, reinterpret_cast<const void*>(&function) }

const BindingCall kComponentAndCameraCalls[] = {
    CALL("Engine.ToggleableComponent::GetIsRunning", isRunningThunk),
    CALL("Engine.Rendering.CameraComponent::GetMainCamera", mainCameraThunk),
    CALL("Engine.Rendering.CameraComponent::GetCurrentCamera", currentCameraThunk),
};

const BindingCall kFactCalls[] = {
    CALL("Engine.EngineFacts::GetFixedConstant", fixedConstantThunk),
    CALL("Engine.EngineFacts::GetEmptyNameList", emptyNameListThunk),
};

const BindingCall kMemoryCalls[] = {
    CALL("Engine.MemoryStatistics::SetScratchAllocatorSize", setScratchSizeThunk),
    CALL("Engine.MemoryStatistics::GetScratchAllocatorSize", scratchSizeThunk),
    CALL("Engine.MemoryStatistics::GetUsedMemory", usedMemoryThunk),
    CALL("Engine.MemoryStatistics::GetReservedMemory", reservedMemoryThunk),
    CALL("Engine.MemoryStatistics::GetFreeReservedMemory", freeReservedMemoryThunk),
};

// The numbers are the receiver's float indices: 0 radius, 1 strength, 2 turbulence, 3 pulse
// magnitude, 4 pulse frequency. An installed receiver must use the same order, or a script sets
// the wrong value.
const BindingCall kSettingsCalls[] = {
    CALL("Engine.WindSource::SetModeSetting", setIntegerSettingThunk),
    CALL("Engine.WindSource::SetRadiusSetting", setFloatSettingThunk<0>),
    CALL("Engine.WindSource::SetStrengthSetting", setFloatSettingThunk<1>),
    CALL("Engine.WindSource::SetTurbulenceSetting", setFloatSettingThunk<2>),
    CALL("Engine.WindSource::SetPulseMagnitudeSetting", setFloatSettingThunk<3>),
    CALL("Engine.WindSource::SetPulseFrequencySetting", setFloatSettingThunk<4>),
};

// Two of the names share unsupportedThunk, so they print the same message.
const BindingCall kStubCalls[] = {
    CALL("Engine.EngineFacts::ReportUnsupportedFeature", unsupportedThunk),
    CALL("Engine.EngineFacts::ReportUnsupportedFeatureFor", unsupportedWithStringThunk),
    CALL("Engine.EngineFacts::ReportUnsupportedPlatformFeature", unsupportedThunk),
    CALL("Engine.EngineFacts::IgnoreString", ignoredStringThunk),
    CALL("Engine.EngineFacts::QueryIgnoredString", ignoredStringQueryThunk),
};

// The name-only modules: further names of calls served above.
const BindingCall kRunningFlagNames[] = {
    CALL("Engine.EngineFacts::IsComponentRunning", isRunningThunk),
};
// The same function pointers as in kComponentAndCameraCalls, so both names of a call behave alike.
const BindingCall kCameraNames[] = {
    CALL("Engine.EngineFacts::GetMainCamera", mainCameraThunk),
    CALL("Engine.EngineFacts::GetCurrentCamera", currentCameraThunk),
};
const BindingCall kMemoryNames[] = {
    CALL("Engine.EngineFacts::GetUsedMemory", usedMemoryThunk),
    CALL("Engine.EngineFacts::GetReservedMemory", reservedMemoryThunk),
};
const BindingCall kStubNames[] = {
    CALL("Engine.EngineFacts::IgnoreStringToo", ignoredStringThunk),
};
#undef CALL

}  // namespace

// Takes effect from the next setter call, as settingsObject reads the pointer each time.
void setScriptSettingsReceiver(const ScriptSettingsReceiver* receiver) { gSettingsReceiver = receiver; }
const ScriptSettingsReceiver* getScriptSettingsReceiver() { return gSettingsReceiver; }

// Each module has its own function, so a module can be registered without the others. The
// name-only modules do not depend on the tables that hold the first names, because they point to
// the functions directly.
void registerComponentAndCameraBindings() { registerBindingCalls(kComponentAndCameraCalls); }
void registerMemoryBindings() { registerBindingCalls(kMemoryCalls); }
void registerFactBindings() { registerBindingCalls(kFactCalls); }
void registerSettingsBindings() { registerBindingCalls(kSettingsCalls); }
void registerStubBindings() { registerBindingCalls(kStubCalls); }
void registerRunningFlagNames() { registerBindingCalls(kRunningFlagNames); }
void registerCameraNames() { registerBindingCalls(kCameraNames); }
void registerMemoryNames() { registerBindingCalls(kMemoryNames); }
void registerStubNames() { registerBindingCalls(kStubNames); }

}  // namespace engine
