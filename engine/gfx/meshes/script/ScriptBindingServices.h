#pragma once
// What the engine side of script calls (mesh data, shader values, render
// targets) uses of the managed runtime: managed arrays and strings, the
// element classes of the arrays it makes (taken from the script class cache),
// and raising the runtime's index error. The script runtime installs its
// services once a managed runtime is up; until then the slot is null and
// nothing calls the helpers that use it (only the script bindings do).
//
// Declared where it is called (the engine side of script calls, here),
// declarations only with the slot inline; the script runtime above fills it.
//
// Raising: in the managed runtime a raise unwinds into the script and does
// not come back; other implementations (a recording one) may return. Callers
// therefore make a raise their last act: they change nothing before it and
// return straight after it.
//
// Threads: the main thread (the thread that runs scripts). The slot does not
// own the services. Memory: managed arrays and strings belong to the runtime.

#include <atomic>
#include <cstdint>

namespace engine {

// A managed array: a header, then `length` elements of one size. Opaque here.
class ScriptArray;
// A managed string. Opaque here.
class ScriptString;
class ScriptClass;

// A managed list as the runtime lays it out: its backing array, the number of
// elements in use and the version its enumerators check. A writer that needs
// more room replaces the backing array, sets the size and bumps the version.
struct ScriptList {
    ScriptArray* items;
    int32_t size;
    int32_t version;
};

// The element classes of the arrays the engine makes for scripts.
enum ScriptElementClass : int32_t {
    kScriptElementInt = 0,       // 4 bytes
    kScriptElementFloat = 1,     // 4 bytes
    kScriptElementVector2 = 2,   // 8 bytes
    kScriptElementVector3 = 3,   // 12 bytes
    kScriptElementVector4 = 4,   // 16 bytes
    kScriptElementColor = 5,     // four floats, 16 bytes
    kScriptElementColor32 = 6,   // four bytes
    kScriptElementMatrix4x4 = 7, // 64 bytes
    kScriptElementClassCount = 8,
};

class ScriptBindingServices {
public:
    // A new array of `length` zeroed elements of `elementSize` bytes.
    virtual ScriptArray* newScriptArray(ScriptClass* elementClass, int32_t elementSize, int32_t length) = 0;
    // The element count; 0 for null.
    virtual int32_t getScriptArrayLength(const ScriptArray* array) = 0;
    // The address of element `index` (the data start for index 0, also when the array is empty).
    virtual void* getScriptArrayElementPtr(ScriptArray* array, int32_t index) = 0;
    virtual ScriptString* newScriptStringUtf8(const char* text) = 0;
    // Raises the runtime's index (range) error with the message.
    virtual void raiseScriptIndexError(const char* message) = 0;
    // The script class of an element kind, from the script class cache.
    virtual ScriptClass* scriptElementClass(ScriptElementClass kind) = 0;
    // Raises the runtime's invalid-argument error with the message (a count
    // or an array that does not fit the call); the index error where the
    // runtime has no other.
    virtual void raiseScriptArgumentError(const char* message) { raiseScriptIndexError(message); }

protected:
    ~ScriptBindingServices() = default;
};

inline std::atomic<ScriptBindingServices*> gScriptBindingServices{nullptr};

// Null until the script runtime installs its services.
inline ScriptBindingServices* getScriptBindingServices() {
    return gScriptBindingServices.load(std::memory_order_acquire);
}
inline void installScriptBindingServices(ScriptBindingServices* services) {
    gScriptBindingServices.store(services, std::memory_order_release);
}

}  // namespace engine
