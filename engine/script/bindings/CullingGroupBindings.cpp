// The culling group calls of scripts, and the display manager's cursor state.
// A culling group is a plain engine record owned by its script object (the
// object's first field); the record holds a strong handle on the object, so
// the engine can send it the spheres' changes after each cull of its target
// camera, and a pinned handle on the sphere array the culling jobs read in
// place. A script object whose record is gone raises the null-reference
// exception with one fixed message.

#include <new>

#include "app/display/DisplayManager.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "math/Vector3.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingGroup.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// Lets scripts drive culling groups and the cursor by turning each script call into a call on an
// engine object. A script call enters a thin function here, which finds the CullingGroup behind
// the script object, converts the arguments and forwards them. Create must run first, as the other
// group calls work on the record it stores in the script object; dispose or finalize takes that
// record away again. Events travel the other way: the engine reaches sendGroupEvents through a
// hook installed at registration. The cursor calls share only the binding table and go to the
// display manager.
constexpr const char* kMissingGroupMessage = "The culling group has been disposed";

// The group's handles: 0 for none.
int32_t groupHandle(ScriptObject* object) {
    const ScriptHandle handle = newScriptHandle(object);
    // Callers test for 0 alone, whatever value kNoScriptHandle has, so the runtime's own "no
    // handle" value must not leak past this line.
    return handle == kNoScriptHandle ? 0 : handle;
}

// Has the plain signature the freeHandle hook takes, so the engine side can give back handles made
// by groupHandle.
void freeGroupHandle(int32_t handle) { freeScriptHandle(handle); }

// The script object's state-changed method with the events of one pass.
void sendGroupEvents(int32_t scriptHandle, const CullingSphereEvent* events, int32_t count) {
    ScriptObject* target = getScriptHandleTarget(scriptHandle);
    ScriptClassCache* cache = getScriptClassCache();
    // Events are dropped silently when the script object is gone or the class cache does not
    // exist; the same holds below when the cache has no such method.
    if (target == nullptr || cache == nullptr) return;
    const ScriptMethodRef method = cache->methodAt(kScriptCacheCullingGroupEventsMethod);
    if (method.method == nullptr) return;
    ScriptCall call;
    call.initWithTarget(target, method);
    // The script method receives the bare address of the events, and the count that follows is its
    // only bound. The two arguments must stay in this order to match the script method's
    // parameters.
    call.addNativeIntArg(reinterpret_cast<intptr_t>(events));
    call.addIntArg(count);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

// The return type is that of body itself, so one helper serves setters, which return nothing, and
// getters. A lambda whose returns differ in type, such as nullptr and a wrapper, must name its
// result type.
template <typename Body>
auto callOnGroup(ScriptObject* self, Body&& body) -> decltype(body(std::declval<CullingGroup&>())) {
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<CullingGroup>(self, kMissingGroupMessage, std::forward<Body>(body));
}

void destroyGroup(ScriptObject* self) {
    CullingGroup* group = scriptReceiver<CullingGroup>(self);
    if (group == nullptr) return;
    // The field is cleared before the record is destroyed, so the script object never points at a
    // dead record, and a second dispose or a later finalize finds null and does nothing.
    setScriptWrapperEngineObject(self, nullptr);
    group->~CullingGroup();
    // Create builds the record with placement new in memory from memAllocate, so it is torn down
    // in two steps, destructor then memFree, under the same kMemManagers label.
    memFree(group, kMemManagers);
}

void create(ScriptObject* self) {
    ScriptInternalCallScope scope;
    if (self == nullptr) return;
    void* memory = memAllocate(sizeof(CullingGroup), alignof(CullingGroup), kMemManagers, 0, ENGINE_MEM_SITE);
    auto* group = new (memory) CullingGroup();
    setScriptWrapperEngineObject(self, group);
    // The handle can only be made from the script object, so it is handed over after construction;
    // sendGroupEvents later turns it back into that object.
    group->setScriptHandle(groupHandle(self));
}

void dispose(ScriptObject* self) {
    ScriptInternalCallScope scope;
    destroyGroup(self);
}

void finalize(ScriptObject* self) {
    ScriptInternalCallScope scope;
    // A disposed group has a null record and leaves here without a report, so the error below
    // appears only for groups whose dispose was never called.
    if (scriptReceiver<CullingGroup>(self) == nullptr) return;
    reportError("A culling group was not disposed; its record is freed by the collector", 0, __FILE__, __LINE__,
                kReportError, 0);
    destroyGroup(self);
}

uint8_t getEnabled(ScriptObject* self) {
    return callOnGroup(self, [](CullingGroup& group) { return scriptBoolResult(group.isEnabled()); });
}
void setEnabled(ScriptObject* self, int32_t enabled) {
    callOnGroup(self, [enabled](CullingGroup& group) { group.setEnabled(scriptBoolArg(enabled)); });
}

ScriptObject* getTargetCamera(ScriptObject* self) {
    return callOnGroup(self, [](CullingGroup& group) -> ScriptObject* {
        // The group keeps an instance id, not a pointer, with 0 for no camera. The id is resolved
        // afresh on each call, and an object that is not found or is not a camera reads as null.
        ReflectedObject* camera = group.targetCamera() != 0 ? resolveInstanceId(group.targetCamera()) : nullptr;
        if (camera == nullptr || !camera->isDerivedFrom(*CameraComponent::staticDescriptor())) return nullptr;
        return getOrCreateScriptWrapper(camera);
    });
}
void setTargetCamera(ScriptObject* self, ScriptObject* camera) {
    callOnGroup(self, [camera](CullingGroup& group) { group.setTargetCamera(getInstanceIdFromScriptWrapper(camera)); });
}

void setBoundingSpheres(ScriptObject* self, ScriptArray* spheres) {
    callOnGroup(self, [spheres](CullingGroup& group) {
        const int32_t length = spheres != nullptr ? getScriptArrayLengthApi(spheres) : 0;
        // Null and empty arrays both give a null pointer, as there is no element 0 whose address
        // could be taken.
        Sphere* data = spheres != nullptr && length > 0
                           ? static_cast<Sphere*>(getScriptArrayElementAddress(spheres, 0, int32_t(sizeof(Sphere))))
                           : nullptr;
        // A new handle is made only when the elements lie at another address than the group's
        // current spheres. Setting the same array again passes 0, so handles do not pile up on it;
        // a null or empty array passes 0 as well.
        const int32_t handle = data != nullptr && data != group.spheres() ? groupHandle(reinterpret_cast<ScriptObject*>(spheres)) : 0;
        group.setBoundingSpheres(data, length, handle);
    });
}
void setBoundingSphereCount(ScriptObject* self, int32_t count) {
    callOnGroup(self, [count](CullingGroup& group) { group.setBoundingSphereCount(count); });
}
void eraseSwapBack(ScriptObject* self, int32_t index) {
    callOnGroup(self, [index](CullingGroup& group) { group.eraseSwapBack(index); });
}

int32_t queryIndices(ScriptObject* self, int32_t visible, int32_t band, int32_t flags, ScriptArray* result,
                     int32_t first) {
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<CullingGroup>(self, kMissingGroupMessage, [&](CullingGroup& group) -> int32_t {
        // Checked before the result array is looked at, so a negative start raises even when the
        // array is null or empty.
        if (first < 0) {
            raiseScriptIndexOutOfRangeError("The first sphere index of a query must not be negative (%d)", first);
            return 0;
        }
        const int32_t length = result != nullptr ? getScriptArrayLengthApi(result) : 0;
        int32_t* out = result != nullptr && length > 0
                           ? static_cast<int32_t*>(getScriptArrayElementAddress(result, 0, int32_t(sizeof(int32_t))))
                           : nullptr;
        // An empty result array scans nothing; only a missing one counts alone.
        if (result != nullptr && out == nullptr) return 0;
        // The length passed is the room in the result array: an array of 8 elements offers 8
        // slots, while a missing array passes null and 0.
        return group.queryIndices(scriptBoolArg(visible), band, flags, out, length, first);
    });
}

// The index must lie in the spheres in use.
bool checkSphereIndex(const CullingGroup& group, int32_t index) {
    // The bound is the count in use, which setBoundingSphereCount can change, and not the array's
    // length. With 3 spheres in use, indices 0 to 2 pass and 3 raises.
    if (index >= 0 && index < group.sphereCount()) return true;
    raiseScriptIndexOutOfRangeError("Sphere index %d is outside the %d spheres in use", index, group.sphereCount());
    return false;
}
uint8_t isVisible(ScriptObject* self, int32_t index) {
    return callOnGroup(self, [index](CullingGroup& group) -> uint8_t {
        // The 0 after a failed check merely fills the return value; the raised exception is the
        // real answer. getDistanceBand does the same.
        return checkSphereIndex(group, index) ? scriptBoolResult(group.isVisible(index)) : 0;
    });
}
int32_t getDistanceBand(ScriptObject* self, int32_t index) {
    return callOnGroup(self, [index](CullingGroup& group) -> int32_t {
        return checkSphereIndex(group, index) ? group.getDistanceBand(index) : 0;
    });
}

void setDistanceBands(ScriptObject* self, ScriptArray* values) {
    callOnGroup(self, [values](CullingGroup& group) {
        const int32_t count = values != nullptr ? getScriptArrayLengthApi(values) : 0;
        const float* data = count > 0 ? static_cast<const float*>(
                                            getScriptArrayElementAddress(values, 0, int32_t(sizeof(float))))
                                      : nullptr;
        // Null and empty arrays both arrive as a null pointer with count 0.
        group.setDistanceBands(data, data != nullptr ? count : 0);
    });
}
void setReferencePoint(ScriptObject* self, const Vector3* point) {
    // The point is copied out of script memory before the group is looked up, and the lambda
    // captures that copy.
    const Vector3 value = readScriptValue<Vector3>(point);
    callOnGroup(self, [value](CullingGroup& group) { group.setReferencePoint(value); });
}
void setReferenceTransform(ScriptObject* self, ScriptObject* transform) {
    callOnGroup(self, [transform](CullingGroup& group) {
        TransformComponent* native = scriptArgumentOfClass<TransformComponent>(transform);
        // As with the camera, the group is given an instance id, and 0 stands for no transform.
        group.setReferenceTransform(native != nullptr ? native->getInstanceId() : 0);
    });
}

// ---- Cursor ----

uint8_t getCursorVisible() {
    return callStatic([] {
        DisplayManager* display = getDisplayManager();
        // Without a display manager the cursor reads as hidden and its lock mode as 0, and the
        // setters do nothing.
        return scriptBoolResult(display != nullptr && display->isCursorVisible());
    });
}
void setCursorVisible(int32_t visible) {
    callStatic([visible] {
        if (DisplayManager* display = getDisplayManager()) display->setCursorVisible(scriptBoolArg(visible));
    });
}
int32_t getCursorLockMode() {
    return callStatic([] {
        DisplayManager* display = getDisplayManager();
        return display != nullptr ? display->getCursorLockMode() : 0;
    });
}
void setCursorLockMode(int32_t mode) {
    callStatic([mode] {
        if (DisplayManager* display = getDisplayManager()) display->setCursorLockMode(mode);
    });
}

// Adjacent string literals join, so "GetEnabled" becomes
// "Engine.Rendering.CullingGroup::GetEnabled". The cast drops the function's signature, so the
// compiler cannot notice when its parameters stop matching the script declaration; change both
// together.
#define ENGINE_GROUP_CALL(name, function) \
    { "Engine.Rendering.CullingGroup::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_CURSOR_CALL(name, function) \
    { "Engine.Cursor::" name, reinterpret_cast<const void*>(&function) }

// Name and function sit in one entry, so entries may be reordered freely, but each name must match
// the script side's spelling exactly.
const BindingCall kCalls[] = {
    ENGINE_GROUP_CALL("CreateNative", create),
    ENGINE_GROUP_CALL("DisposeNative", dispose),
    ENGINE_GROUP_CALL("FinalizeNative", finalize),
    ENGINE_GROUP_CALL("GetEnabled", getEnabled),
    ENGINE_GROUP_CALL("SetEnabled", setEnabled),
    ENGINE_GROUP_CALL("GetTargetCamera", getTargetCamera),
    ENGINE_GROUP_CALL("SetTargetCamera", setTargetCamera),
    ENGINE_GROUP_CALL("SetBoundingSpheres", setBoundingSpheres),
    ENGINE_GROUP_CALL("SetBoundingSphereCount", setBoundingSphereCount),
    ENGINE_GROUP_CALL("EraseSwapBack", eraseSwapBack),
    ENGINE_GROUP_CALL("QueryIndicesNative", queryIndices),
    ENGINE_GROUP_CALL("IsVisible", isVisible),
    ENGINE_GROUP_CALL("GetDistance", getDistanceBand),
    ENGINE_GROUP_CALL("SetBoundingDistances", setDistanceBands),
    ENGINE_GROUP_CALL("SetDistanceReferencePointNative", setReferencePoint),
    ENGINE_GROUP_CALL("SetDistanceReferenceTransform", setReferenceTransform),
    ENGINE_CURSOR_CALL("GetVisible", getCursorVisible),
    ENGINE_CURSOR_CALL("SetVisible", setCursorVisible),
    ENGINE_CURSOR_CALL("GetLockMode", getCursorLockMode),
    ENGINE_CURSOR_CALL("SetLockMode", setCursorLockMode),
};
#undef ENGINE_GROUP_CALL
#undef ENGINE_CURSOR_CALL

}  // namespace

void registerCullingGroupBindings() {
    registerBindingCalls(kCalls);
    // The engine's culling code reaches the script runtime through these two hooks, so they must
    // be set before a group has handles to free or events to send.
    cullingGroupScriptHooks().freeHandle = freeGroupHandle;
    cullingGroupScriptHooks().sendEvents = sendGroupEvents;
}

}  // namespace engine
