// The transform calls of scripts: placement in local and world space, the
// matrices and conversions between the spaces, the tree (parent, root,
// children, sibling order, paths), the change bit, turning, look-at and the
// capacity of the tree's hierarchy; and the two listings of objects by script
// type. Everything forwards to TransformComponent but look-at, detaching all
// children and the capacity clamp, which are computed here.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using Transform = TransformComponent;

// Look-at: a direction at most this long leaves the rotation as it is.
constexpr float kLookAtSmallLength = 1e-5f;
// The axis a transform faces along.
constexpr Vector3 kForwardAxis{0.0f, 0.0f, 1.0f};
// The sibling index that make-last asks for; the engine clamps it to the last place.
constexpr int32_t kLastSiblingIndex = 2147483647;

// The byte count comes from the type of the value, not from the destination, which arrives as an
// untyped pointer. A getter's result type therefore has to match the struct the script passes. The
// copy assumes no alignment of the destination and needs a trivially copyable type.
template <typename Value>
void writeOut(void* out, const Value& value) {
    std::memcpy(out, &value, sizeof value);
}
// The type cannot be deduced from a void pointer, so the caller names it, and that name alone
// decides how many bytes are read.
template <typename Value>
Value readIn(const void* in) {
    Value value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// ---- Placement ----

void getWorldPosition(ScriptObject* self, Vector3* out) {
    // The out value is written inside the body, so the caller's storage keeps its old contents
    // whenever the body does not run. The other getters with an out pointer in this section work
    // the same way.
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getWorldPosition()); });
}
void setWorldPosition(ScriptObject* self, const Vector3* value) {
    // The argument is read inside the body, after the receiver has been resolved; the other
    // placement setters follow the same order.
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setWorldPosition(readIn<Vector3>(value)); });
}
void getLocalPosition(ScriptObject* self, Vector3* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getLocalPosition()); });
}
void setLocalPosition(ScriptObject* self, const Vector3* value) {
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setLocalPosition(readIn<Vector3>(value)); });
}
void getLocalEulerAngles(ScriptObject* self, int32_t order, Vector3* out) {
    // The order of the axes goes through as the script's plain integer. The same order has to be
    // used for reading and writing if the angles are to survive a round trip.
    callOnReceiver<Transform>(self, [order, out](Transform& t) { writeOut(out, t.getLocalEulerAngles(order)); });
}
void setLocalEulerAngles(ScriptObject* self, const Vector3* value, int32_t order) {
    callOnReceiver<Transform>(self,
                              [value, order](Transform& t) { t.setLocalEulerAngles(readIn<Vector3>(value), order); });
}
void setWorldEulerAngles(ScriptObject* self, const Vector3* value, int32_t order) {
    callOnReceiver<Transform>(self,
                              [value, order](Transform& t) { t.setWorldEulerAngles(readIn<Vector3>(value), order); });
}
void getWorldRotation(ScriptObject* self, Quaternion* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getWorldRotation()); });
}
void setWorldRotation(ScriptObject* self, const Quaternion* value) {
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setWorldRotation(readIn<Quaternion>(value)); });
}
void getLocalRotation(ScriptObject* self, Quaternion* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getLocalRotation()); });
}
void setLocalRotation(ScriptObject* self, const Quaternion* value) {
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setLocalRotation(readIn<Quaternion>(value)); });
}
void getLocalScale(ScriptObject* self, Vector3* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getLocalScale()); });
}
void setLocalScale(ScriptObject* self, const Vector3* value) {
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setLocalScale(readIn<Vector3>(value)); });
}
void getApproximateWorldScale(ScriptObject* self, Vector3* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.getApproximateWorldScale()); });
}
// The axis is given in world space and the angle in degrees; neither is normalised or converted
// here.
void rotateAboutAxis(ScriptObject* self, const Vector3* axis, float degrees) {
    callOnReceiver<Transform>(self, [axis, degrees](Transform& t) { t.rotateInWorld(readIn<Vector3>(axis), degrees); });
}

// Works in two stages: first a rotation built from the direction and the up vector, then, if that
// cannot be built, a turn that ignores up. For a transform at the origin with target (0, 5, 0) and
// up (0, 1, 0), the direction is parallel to up; the fallback turns the forward axis (0, 0, 1)
// onto (0, 1, 0), a quarter turn about the X axis.
void lookAt(ScriptObject* self, const Vector3* target, const Vector3* up) {
    callOnReceiver<Transform>(self, [target, up](Transform& t) {
        // Both points are in world space, which is why the result is stored with setWorldRotation
        // and not as a local rotation.
        const Vector3 direction = readIn<Vector3>(target) - t.getWorldPosition();
        Quaternion rotation = Quaternion::identity();
        if (lookRotationQuaternion(direction, readIn<Vector3>(up), rotation)) {
            t.setWorldRotation(rotation);
            return;
        }
        // Along the up vector (or degenerate): the shortest turn from the forward axis.
        const float length = magnitude(direction);
        // A target at the transform's own position gives length 0 and returns here, ahead of the
        // division by length below. The negated comparison also returns for a NaN length, which a
        // plain "less or equal" test would let through.
        if (!(length > kLookAtSmallLength)) return;
        Matrix3x3 turn;
        // Scaling by 1 / length gives a unit vector to match the unit forward axis. The result is
        // a matrix, so it is converted to a quaternion before it can be stored.
        fromToRotation(turn, kForwardAxis, direction * (1.0f / length));
        matrix3x3ToQuaternion(turn, rotation);
        t.setWorldRotation(rotation);
    });
}

// ---- Matrices and conversions ----

void getWorldToLocalMatrix(ScriptObject* self, Matrix4x4* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.computeWorldToLocal()); });
}
void getLocalToWorldMatrix(ScriptObject* self, Matrix4x4* out) {
    callOnReceiver<Transform>(self, [out](Transform& t) { writeOut(out, t.computeLocalToWorld()); });
}

// The member function is a template argument so that each conversion becomes a plain function with
// its own address, as the call table needs. The input is copied and mapped before out is written,
// so both pointers may name the same struct.
template <Vector3 (Transform::*Map)(const Vector3&) const>
void mapVector(ScriptObject* self, const Vector3* value, Vector3* out) {
    callOnReceiver<Transform>(self, [value, out](Transform& t) { writeOut(out, (t.*Map)(readIn<Vector3>(value))); });
}

// ---- Tree ----

ScriptObject* getParent(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return getOrCreateScriptWrapper(t.getParent()); });
}

// A parent that resolves to null is no error here, unlike in isChildOf: it is passed on as
// nullptr, the same argument detachChildren uses to detach a child. The returned flag is 0 when
// the transform refuses the move.
uint8_t setParent(ScriptObject* self, ScriptObject* parent) {
    return callOnReceiver<Transform>(self, [parent](Transform& t) {
        Transform* newParent = scriptReceiver<Transform>(parent);
        return scriptBoolResult(t.setParent(newParent, kParentKeepWorldPlacement));
    });
}

ScriptObject* getRoot(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return getOrCreateScriptWrapper(t.getRoot()); });
}

// Each child present at the call is offered one re-parenting: a child whose
// re-parenting is refused (its entity is being destroyed, or a hierarchy is
// changing its activity) is reported and stays, and the walk goes on.
void detachChildren(ScriptObject* self) {
    callOnReceiver<Transform>(self, [](Transform& t) {
        DynamicArray<InstanceId> children(kMemSmallArray);
        // The ids are gathered before anything moves, since detaching changes the list being
        // walked. With children A, B and C, detaching A inside this loop would shift B to index 0,
        // and the next step, index 1, would take C and miss B.
        for (int32_t i = 0; i < t.childCount(); ++i) {
            if (Transform* child = t.childAt(i)) children.push_back(child->getInstanceId());
        }
        for (int32_t i = 0; i < children.size(); ++i) {
            // A re-parenting may destroy or move other children: find each again by id.
            Transform* child = static_cast<Transform*>(findLiveObject(children[i]));
            // A child that no longer exists is skipped, and so is one that an earlier re-parenting
            // has placed under another parent; without the parent test that new placement would be
            // undone.
            if (child == nullptr || child->getParent() != &t) continue;
            // A refusal ends only this child's turn. The warning carries the child's instance id,
            // so the report is tied to the child and not to the parent.
            if (!child->setParent(nullptr, kParentKeepWorldPlacement)) {
                StdString text = formatString("Transform '%s' could not be detached from '%s' and stays its child",
                                              child->getName(), t.getName());
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, child->getInstanceId());
            }
        }
    });
}

void setAsFirstSibling(ScriptObject* self) {
    callOnReceiver<Transform>(self, [](Transform& t) { t.setSiblingIndex(0, true); });
}
void setAsLastSibling(ScriptObject* self) {
    callOnReceiver<Transform>(self, [](Transform& t) { t.setSiblingIndex(kLastSiblingIndex, true); });
}
// The index is not checked here, in contrast to getChild, which raises a script error for one out
// of range.
void setSiblingIndex(ScriptObject* self, int32_t index) {
    callOnReceiver<Transform>(self, [index](Transform& t) { t.setSiblingIndex(index, true); });
}
int32_t getSiblingIndex(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return t.getSiblingIndex(); });
}

// The string argument is built outside the body and captured by reference, so it outlives the
// lookup. The UTF-8 copy is a named local for a similar reason: c_str() points into it while
// findByPath walks the path.
ScriptObject* find(ScriptObject* self, ScriptString* path) {
    const ScriptStringArg text(path);
    return callOnReceiver<Transform>(self, [&text](Transform& t) {
        const EngineString utf8 = text.asStdString();
        return getOrCreateScriptWrapper(t.findByPath(utf8.c_str(), false));
    });
}

uint8_t isChildOf(ScriptObject* self, ScriptObject* other) {
    // Covers the work done ahead of callOnReceiver: resolving the other transform and raising the
    // null error.
    ScriptInternalCallScope scope;
    Transform* ancestor = scriptReceiver<Transform>(other);
    // The test is needed because isChildOf takes a reference. It comes before self is resolved, so
    // when both are null the error raised is the one for the other transform.
    if (ancestor == nullptr) {
        raiseNullReferenceError();
        return 0;
    }
    return callOnReceiver<Transform>(self, [ancestor](Transform& t) { return scriptBoolResult(t.isChildOf(*ancestor)); });
}

ScriptObject* getChild(ScriptObject* self, int32_t index) {
    // The return type is spelled out because one path returns nullptr and the other a ScriptObject
    // pointer, which deduction would reject as two different types.
    return callOnReceiver<Transform>(self, [index](Transform& t) -> ScriptObject* {
        // With three children, 0 to 2 are accepted while -1 and 3 raise the error. The explicit
        // return after the raise keeps childAt from seeing a bad index.
        if (index < 0 || index >= t.childCount()) {
            raiseEngineScriptError("Transform child index out of bounds.");
            return nullptr;
        }
        return getOrCreateScriptWrapper(t.childAt(index));
    });
}

int32_t getChildCount(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return t.childCount(); });
}

uint8_t getHasChanged(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return scriptBoolResult(t.hasChanged()); });
}
// Booleans come in from scripts as a full int32_t and go back as a uint8_t; scriptBoolArg and
// scriptBoolResult do the converting, and the function signatures have to keep those widths.
void setHasChanged(ScriptObject* self, int32_t value) {
    callOnReceiver<Transform>(self, [value](Transform& t) { t.setHasChanged(scriptBoolArg(value)); });
}

int32_t getHierarchyCapacity(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return int32_t(t.hierarchyCapacity()); });
}
// The capacity never goes below the number of transforms already in the hierarchy. With 10
// transforms, a request for 4, or for a negative number, warns and uses 10; a request for exactly
// 10 or for 64 passes unchanged and without a warning.
void setHierarchyCapacity(ScriptObject* self, int32_t capacity) {
    callOnReceiver<Transform>(self, [capacity](Transform& t) {
        const int32_t count = t.hierarchyCount();
        int32_t chosen = capacity;
        if (capacity < count) {
            StdString text = formatString(
                "The hierarchy capacity %d is below the number of transforms in it (%d); %d is used instead",
                capacity, count, count);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, t.getInstanceId());
            chosen = count;
        }
        t.setHierarchyCapacity(chosen);
    });
}
int32_t getHierarchyCount(ScriptObject* self) {
    return callOnReceiver<Transform>(self, [](Transform& t) { return t.hierarchyCount(); });
}

// ---- Objects by script type ----

ScriptArray* findActiveObjectsOfType(ScriptTypeObject* type) {
    // The two listings differ only in the second argument, 1 here and 0 in
    // findVisibleObjectsOfType.
    return callStatic([type] { return findObjectsOfTypeForScript(type, 1); });
}
ScriptArray* findVisibleObjectsOfType(ScriptTypeObject* type) {
    return callStatic([type] { return findObjectsOfTypeForScript(type, 0); });
}
// The deepest path a find walks.
int32_t getPathDepthLimit() {
    return callStatic([] { return kTransformPathDepthLimit; });
}

// The same list is included twice, and the macro picks the name column first and the function
// column second. Both tables thus come from one list in one order and cannot drift apart. The name
// must be a string literal, since it is joined to the prefix by literal concatenation.
#define ENGINE_TRANSFORM_CALL(name, function) "Engine.TransformComponent::" name,
constexpr const char* kNames[] = {
#include "script/bindings/TransformCalls.inc"
    nullptr,
};
#undef ENGINE_TRANSFORM_CALL
// The functions are named in this pass, so each one listed must be declared above this point. The
// macro takes two arguments, so a function with a comma in its template arguments would be split
// unless wrapped.
#define ENGINE_TRANSFORM_CALL(name, function) reinterpret_cast<const void*>(&function),
const void* const kFunctions[] = {
#include "script/bindings/TransformCalls.inc"
    nullptr,
};
#undef ENGINE_TRANSFORM_CALL

}  // namespace

void registerTransformBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
