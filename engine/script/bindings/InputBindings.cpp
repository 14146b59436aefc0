// Scripts' reads of the input manager: keys and mouse buttons by code and by
// name, the named axes and buttons, the pointer, the scroll and the frame's
// text, the second input text with its cursor and mode, a few flags, the
// joystick names, and the sensor queries, which this desktop platform answers
// with fixed values. The input manager fills its state once per frame; these
// calls only read it, apart from the stored text cursor, mode and flags.
// Before the settings are loaded (no input manager) every read is false, 0 or
// empty and every write does nothing.

#include <cstring>

#include "app/input/DeviceReadings.h"
#include "app/input/InputAxisManager.h"
#include "app/input/InputFeed.h"
#include "app/input/KeyNames.h"
#include "app/input/NameRegistry.h"
#include "core/log/Report.h"
#include "platform/InputSource.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptManager.h"

namespace engine {

namespace {

using Manager = InputAxisManager;

// Picks which of the manager's three key states a call reads. It is a template argument of the
// calls below, so each state gets a function with its own address and no extra parameter, as the
// call table needs. Those functions check their argument, fetch the manager and end in readKey.
enum class KeySet { kHeld, kPressed, kReleased };

// Expects a code that the caller has already checked or looked up.
bool readKey(const Manager& manager, KeySet set, int32_t code) {
    switch (set) {
        case KeySet::kHeld: return manager.isKeyHeld(code);
        case KeySet::kPressed: return manager.isKeyDown(code);
        case KeySet::kReleased: return manager.isKeyUp(code);
    }
    // Reached only by a value outside the enumeration; without it such a value would run off the
    // end of the function.
    return false;
}

// Code 0 is no key (false); codes outside 1..569 raise.
template <KeySet Set>
uint8_t keyByCode(int32_t code) {
    return callStatic([code]() -> uint8_t {
        // One unsigned comparison covers both ends: 569 gives 568, the limit, and passes, while
        // 570 gives 569 and fails. Code 0 wraps to 4294967295 and fails as well, which is why it
        // is singled out below.
        if (static_cast<uint32_t>(code - 1) > static_cast<uint32_t>(kKeyCodeCount - 2)) {
            if (code != 0) raiseScriptInvalidArgumentError("Invalid key code: %d", code);
            return 0;
        }
        // Fetched after the range check, so a bad code raises even before the settings are loaded.
        const Manager* manager = getInputAxisManager();
        return scriptBoolResult(manager != nullptr && readKey(*manager, Set, code));
    });
}

template <KeySet Set>
uint8_t keyByName(ScriptString* name) {
    const ScriptStringArg text(name);
    return callStatic([&text]() -> uint8_t {
        const EngineString utf8 = text.asStdString();
        const int32_t code = keyCodeForName(utf8.c_str());
        // Here 0 means the name was not found, and it raises; in keyByCode a 0 from the script is
        // quietly false.
        if (code == 0) {
            raiseScriptInvalidArgumentError("Input key named '%s' is unknown", utf8.c_str());
            return 0;
        }
        const Manager* manager = getInputAxisManager();
        return scriptBoolResult(manager != nullptr && readKey(*manager, Set, code));
    });
}

template <KeySet Set>
uint8_t mouseButton(int32_t button) {
    return callStatic([button]() -> uint8_t {
        if (button < 0 || button >= kMouseButtonCodeCount) {
            raiseScriptInvalidArgumentError("Invalid mouse button: %d (0 to %d)", button, kMouseButtonCodeCount - 1);
            return 0;
        }
        const Manager* manager = getInputAxisManager();
        // Mouse buttons occupy a run of the key codes, so button 2 is read as
        // kFirstMouseButtonCode + 2 by the same readKey as the keyboard.
        return scriptBoolResult(manager != nullptr && readKey(*manager, Set, kFirstMouseButtonCode + button));
    });
}

// Shared guard of the reading calls. Without a manager it gives a value-initialised result of the
// type read returns: 0, false or null. Readers that fill an out parameter return a dummy 0 so that
// there is such a type.
template <typename Read>
auto readManager(Read&& read) {
    return callStatic([&read] {
        const Manager* manager = getInputAxisManager();
        return manager != nullptr ? read(*manager) : decltype(read(*manager)){};
    });
}
// Counterpart for writes: without a manager the value is dropped, not kept for later.
template <typename Write>
void writeManager(Write&& write) {
    callStatic([&write] {
        if (Manager* manager = getInputAxisManager()) write(*manager);
    });
}

uint8_t anyKeyHeld() {
    return readManager([](const Manager& m) { return scriptBoolResult(m.anyKeyHeld()); });
}
uint8_t anyKeyPressed() {
    return readManager([](const Manager& m) { return scriptBoolResult(m.anyKeyDown()); });
}

// ---- Axes and buttons by name ----

template <typename Value, Value (Manager::*Query)(const char*) const>
Value byAxisName(ScriptString* name) {
    // Query is fixed at compile time, so one body serves each by-name query and every instance
    // still has an address of its own for the table.
    const ScriptStringArg text(name);
    return readManager([&text](const Manager& m) {
        // Held in a local because the query reads its characters through a bare pointer.
        const EngineString utf8 = text.asStdString();
        return (m.*Query)(utf8.c_str());
    });
}
template <bool (Manager::*Query)(const char*) const>
uint8_t buttonByName(ScriptString* name) {
    // The query gives a C++ bool; scripts get it as the one-byte result the other flag calls use.
    return scriptBoolResult(byAxisName<bool, Query>(name));
}

// ---- Pointer and text ----

void getPointerPosition(float* out) {
    readManager([out](const Manager& m) {
        out[0] = m.pointerPosition()[0];
        out[1] = m.pointerPosition()[1];
        return 0;
    });
    out[2] = 0.0f;
}
void getScrollDelta(float* out) {
    // Cleared first because readManager skips the reader when there is no manager.
    out[0] = out[1] = 0.0f;
    readManager([out](const Manager& m) {
        // The scroll sits in elements 2 and 3 of pointerDelta; the first two are not read here.
        out[0] = m.pointerDelta()[2];
        out[1] = m.pointerDelta()[3];
        return 0;
    });
}
ScriptString* getTypedText() {
    return callStatic([] {
        const Manager* m = getInputAxisManager();
        if (m == nullptr) return newScriptStringUtf8("");
        // The length is passed along, so the text is not cut at a zero character.
        return newScriptStringWithLength(m->frameText().c_str(), uint32_t(m->frameText().size()));
    });
}
ScriptString* getSecondInputText() {
    return callStatic([] {
        const Manager* m = getInputAxisManager();
        if (m == nullptr) return newScriptStringUtf8("");
        return newScriptStringWithLength(m->extraText().c_str(), uint32_t(m->extraText().size()));
    });
}
void getTextCursorPosition(float* out) {
    // Zeroed up front for the case without a manager, as in getScrollDelta.
    out[0] = out[1] = 0.0f;
    readManager([out](const Manager& m) {
        out[0] = m.auxPoint[0];
        out[1] = m.auxPoint[1];
        return 0;
    });
}
void setTextCursorPosition(const float* value) {
    writeManager([value](Manager& m) {
        m.auxPoint[0] = value[0];
        m.auxPoint[1] = value[1];
    });
}
int32_t getTextInputMode() {
    return readManager([](const Manager& m) { return m.optionValue(); });
}
void setTextInputMode(int32_t mode) {
    // Stored without a range check here; getTextInputMode reads it back through optionValue.
    writeManager([mode](Manager& m) { m.setOptionValue(mode); });
}
uint8_t getTextInputFlag() {
    return readManager([](const Manager& m) { return scriptBoolResult(m.statusFlag()); });
}
uint8_t getSecondaryInputFlag() {
    return readManager([](const Manager& m) { return scriptBoolResult(m.getOptionFlagA()); });
}
void setSecondaryInputFlag(int32_t value) {
    writeManager([value](Manager& m) { m.setOptionFlagA(scriptBoolArg(value)); });
}
uint8_t getFurtherInputFlag() {
    return readManager([](const Manager& m) { return scriptBoolResult(m.getOptionFlagB()); });
}
void setFurtherInputFlag(int32_t value) {
    writeManager([value](Manager& m) { m.setOptionFlagB(scriptBoolArg(value)); });
}

// ---- Joysticks ----

// The platform's open joysticks, then the names scripts registered.
ScriptArray* getJoystickNames() {
    return callStatic([]() -> ScriptArray* {
        StringList names;
        // The order sets the indices scripts see: with two platform joysticks and one registered
        // name, the registered one is element 2. Opening another joystick therefore shifts the
        // registered names.
        getPlatformNameList(names);
        if (const NameRegistry* registry = getNameRegistry()) {
            StringList registered;
            registry->listNames(registered);
            for (const StdString& name : registered) names.push_back(name);
        }
        ScriptManager* manager = getScriptManager();
        ScriptClass* stringClass = manager != nullptr ? manager->commonClasses().stringClass : nullptr;
        // Without the string class no array can be made, so the script gets null here, while
        // having no joysticks gives an empty array.
        if (stringClass == nullptr) return nullptr;
        ScriptArray* array = newScriptArray(stringClass, int32_t(kScriptArrayRefSize), int32_t(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            scriptArraySetRef(array, int32_t(i), reinterpret_cast<ScriptObject*>(newScriptStringUtf8(names[i].c_str())));
        }
        return array;
    });
}

// ---- Sensors ----

constexpr int32_t kSensorSampleCount = 0;
constexpr int32_t kSensorSampleSize = 16;

void getAcceleration(float* out) {
    // -1 is passed where getAccelerationSample passes the script's index.
    callStatic([out] { platform::readAcceleration(-1, out); });
}
void getAccelerationSample(int32_t index, float* out) {
    callStatic([index, out] { platform::readAcceleration(index, out); });
}
int32_t getSampleCount() {
    return callStatic([] { return kSensorSampleCount; });
}
void getSampleAt(int32_t index, uint8_t* out) {
    callStatic([index, out] {
        // With a count of 0 even index 0 is out of range, so every call raises, in keeping with
        // getSampleCount.
        if (index < 0 || index >= kSensorSampleCount) {
            raiseScriptInvalidArgumentError("Sample index %d out of range (%d samples)", index, kSensorSampleCount);
            return;
        }
        std::memset(out, 0, kSensorSampleSize);
    });
}
int32_t getDeviceRecordCount() {
    return callStatic([] { return platform::sensorDeviceRecordCount(); });
}
void getDeviceRecord(int32_t index, uint8_t* out) {
    callStatic([index, out] {
        // Read once, so the test and the message use the same number.
        const int32_t count = platform::sensorDeviceRecordCount();
        if (index < 0 || index >= count) {
            raiseScriptInvalidArgumentError("Device record index %d out of range (%d records)", index, count);
            return;
        }
        // A valid index does not guarantee a readable record, so a failed read raises an error of
        // its own.
        if (!platform::readSensorDeviceRecord(index, out)) {
            raiseEngineScriptError("The input device record could not be read.");
        }
    });
}
void getLastLocation(uint8_t* out) {
    callStatic([out] {
        logMessagef("The location service is not running; the last location reads zeros");
        // The size comes from the source record, so the script's structure must be at least that
        // large.
        std::memcpy(out, zeroDeviceRecord, sizeof zeroDeviceRecord);
    });
}
void getAttitude(float* out) {
    callStatic([out] { std::memcpy(out, identityRotation, sizeof identityRotation); });
}
// Field is a compile-time index into the record, which gives each heading value its own
// parameterless function for the table.
template <int32_t Field>
float headingValue() {
    return callStatic([] { return getStaticDeviceRecord().fields[Field]; });
}
void getHeadingVector(float* out) {
    // Copies fields 3, 4 and 5 as one vector, which relies on the fields lying next to each other
    // as floats.
    callStatic([out] { std::memcpy(out, &getStaticDeviceRecord().fields[3], 3 * sizeof(float)); });
}

uint8_t isSourceRunning() {
    return callStatic([] { return scriptBoolResult(platform::isInputSourceRunning()); });
}
uint8_t areJoysticksRunning() {
    return callStatic([] { return scriptBoolResult(platform::areInputSourceJoysticksRunning()); });
}
int32_t openJoystickCount() {
    return callStatic([] { return platform::openJoystickCount(); });
}
int32_t touchDeviceCount() {
    return callStatic([] { return platform::touchDeviceCount(); });
}
uint8_t hasMouse() {
    return callStatic([] { return scriptBoolResult(platform::hasPointerDevice()); });
}
uint8_t hasAccelerometer() {
    return callStatic([] { return scriptBoolResult(platform::hasAccelerometer()); });
}
uint8_t setAccelerometerEnabled(int32_t enabled) {
    return callStatic([enabled] { return scriptBoolResult(platform::setAccelerometerEnabled(scriptBoolArg(enabled))); });
}

// The sensor switches of other platforms: no effect here.
void ignoreValueAndFlag(float, int32_t) {}
// One empty function per parameter list, so that each ignored call still matches the arguments its
// script declaration passes.
void ignoreTwoValues(float, float) {}
void ignoreThreeValues(float, float, float) {}
void ignoreObjectAndFlag(ScriptObject*, int32_t) {}
void ignoreFlag(int32_t) {}

// The list of calls is included twice with this macro defined differently: first it yields the
// names, then the functions. Both arrays so come from one list and entry i of one always belongs
// to entry i of the other.
#define ENGINE_INPUT_CALL(name, function) "Engine.Input::" name,
constexpr const char* kNames[] = {
#include "script/bindings/InputCalls.inc"
    nullptr,
};
#undef ENGINE_INPUT_CALL
#define ENGINE_INPUT_CALL(name, function) reinterpret_cast<const void*>(&function),
// Must be built from the same list as kNames and end with the same null entry; adding to one array
// by hand would pair names with the wrong functions.
const void* const kFunctions[] = {
#include "script/bindings/InputCalls.inc"
    nullptr,
};
#undef ENGINE_INPUT_CALL

}  // namespace

// Hands over two parallel arrays without a count; the null at the end of each marks where they
// stop.
void registerInputBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
