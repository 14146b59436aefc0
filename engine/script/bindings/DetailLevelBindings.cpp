// The detail-level group calls of scripts: the levels with their screen-height
// thresholds, fade widths and renderers, the reference point and size, the
// fade mode and cross-fading, the forced level and the bounds; and the
// manager's time after which a camera's unused detail-level state is dropped.

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/DetailLevelGroupManager.h"
#include "renderers/RendererBase.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Group = DetailLevelGroup;

// A level as scripts lay it out.
struct ScriptDetailLevel {
    // getLevels and setLevels address script array elements directly as this struct, so the order
    // and size of its fields must match the script-side value type; a field added or moved here
    // needs the same change there.
    float screenRelativeHeight;
    float fadeTransitionWidth;
    // A reference to a managed array, not owned here; getLevels writes it through scriptStoreRef
    // rather than by plain assignment.
    ScriptArray* renderers;
};

// Into 0..1; not-a-number as 0.
float unitClamped(float value) {
    // The comparison is negated so that not-a-number lands here too: a plain value <= 0 test would
    // let it through, and the next line would then turn it into 1. So -2 and not-a-number give 0,
    // 0.25 stays 0.25 and 1.5 gives 1.
    if (!(value > 0.0f)) return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

void setReferencePoint(ScriptObject* self, const Vector3* point) {
    // The lambda captures the pointer, not the vector, so the script's value is read only once the
    // receiver call runs it.
    callOnReceiver<Group>(self, [point](Group& g) { g.setLocalReferencePoint(readScriptValue<Vector3>(point)); });
}
void setSize(ScriptObject* self, float size) {
    callOnReceiver<Group>(self, [size](Group& g) { g.setSize(size); });
}
int32_t getLevelCount(ScriptObject* self) {
    return callOnReceiver<Group>(self, [](Group& g) { return g.levelCount(); });
}
int32_t getFadeMode(ScriptObject* self) {
    return callOnReceiver<Group>(self, [](Group& g) { return g.fadeMode(); });
}
void setFadeMode(ScriptObject* self, int32_t mode) {
    callOnReceiver<Group>(self, [mode](Group& g) { g.setFadeMode(mode); });
}
uint8_t getAnimateCrossFading(ScriptObject* self) {
    return callOnReceiver<Group>(self, [](Group& g) { return scriptBoolResult(g.animateCrossFading()); });
}
void setAnimateCrossFading(ScriptObject* self, int32_t value) {
    // Script booleans arrive as 32-bit integers and go back as single bytes; scriptBoolArg and
    // scriptBoolResult convert at this border so the group sees plain bools.
    callOnReceiver<Group>(self, [value](Group& g) { g.setAnimateCrossFading(scriptBoolArg(value)); });
}
void recalculateBounds(ScriptObject* self) {
    callOnReceiver<Group>(self, [](Group& g) { g.recalculateBounds(); });
}
void forceLevel(ScriptObject* self, int32_t level) {
    // The level goes to the group as given; no range is checked here.
    callOnReceiver<Group>(self, [level](Group& g) { g.forceLevel(level); });
}

// Copies the group's levels into a new script array, each element with its own new array of
// renderer wrappers, so scripts edit a copy and must hand it back through setLevels. Returns null
// when a class is missing or the outer array can not be made.
ScriptArray* getLevels(ScriptObject* self) {
    return callOnReceiver<Group>(self, [](Group& g) -> ScriptArray* {
        ScriptClassCache* cache = getScriptClassCache();
        ScriptClass* levelClass = cache != nullptr ? cache->classAt(kScriptCacheDetailLevelClass) : nullptr;
        ScriptClass* rendererClass = getScriptClassForNativeType(RendererBase::staticDescriptor());
        // Both classes are needed before anything is allocated: one types the outer array, the
        // other each level's renderer array.
        if (levelClass == nullptr || rendererClass == nullptr) return nullptr;
        const int32_t count = g.levelCount();
        ScriptArray* array = newScriptArray(levelClass, int32_t(sizeof(ScriptDetailLevel)), count);
        // The null test sits in the loop condition, so a failed allocation skips the filling and
        // null is returned below.
        for (int32_t i = 0; i < count && array != nullptr; ++i) {
            const LodLevel& level = g.getLevel(i);
            auto* element = static_cast<ScriptDetailLevel*>(
                getScriptArrayElementAddress(array, i, int32_t(sizeof(ScriptDetailLevel))));
            element->screenRelativeHeight = level.relativeHeight;
            element->fadeTransitionWidth = level.fadeTransitionWidth;
            ScriptArray* renderers =
                newScriptArray(rendererClass, int32_t(kScriptArrayRefSize), level.renderers.size());
            // If this inner allocation fails, the loop is skipped and the level gets a null
            // renderer array, while its height and fade width are kept.
            for (int32_t r = 0; r < level.renderers.size() && renderers != nullptr; ++r) {
                const InstanceId id = level.renderers[r].instanceId;
                // An id of 0 is stored as a null entry instead of being left out, so the script
                // array keeps the length and the indices of the native list.
                scriptArraySetRef(renderers, r, id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr);
            }
            scriptStoreRef(&element->renderers, reinterpret_cast<ScriptObject*>(renderers));
        }
        return array;
    });
}

// Replaces the group's levels as a whole or not at all: everything is first converted into local
// records, and the group is touched only after each level has passed its check.
void setLevels(ScriptObject* self, ScriptArray* levels) {
    callOnReceiver<Group>(self, [levels](Group& g) {
        int32_t count = getScriptArrayLengthApi(levels);
        // Too many levels are not an error: the surplus at the end is dropped with a warning, and
        // the rest are still checked and set.
        if (count > Group::kMaxLevels) {
            const StdString text = formatString("Detail-level group '%s' is given %d levels; it keeps the first %d",
                                                g.getName(), count, Group::kMaxLevels);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, g.getInstanceId());
            count = Group::kMaxLevels;
        }
        DynamicArray<LodLevel> records(kMemSmallArray);
        records.resize(count, LodLevel{});
        for (int32_t i = 0; i < count; ++i) {
            const auto* element = static_cast<const ScriptDetailLevel*>(
                getScriptArrayElementAddress(levels, i, int32_t(sizeof(ScriptDetailLevel))));
            LodLevel& record = records[i];
            // Clamping comes before the order check, so heights above 1 can collide: 1.5 and 1.2
            // both become 1, and the second is then refused.
            record.relativeHeight = unitClamped(element->screenRelativeHeight);
            // Heights must fall strictly, so equal neighbours fail as well: 0.6, 0.3, 0.3 is
            // refused at level 2. The first level has nothing before it to compare with.
            if (i > 0 && record.relativeHeight >= records[i - 1].relativeHeight) {
                const StdString text = formatString(
                    "The levels of detail-level group '%s' are not set: level %d's height %g is not below level %d's "
                    "%g (heights must decrease)",
                    g.getName(), i, double(record.relativeHeight), i - 1, double(records[i - 1].relativeHeight));
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, g.getInstanceId());
                // Leaves before setLevels, so the group keeps the levels it had.
                return;
            }
            record.fadeTransitionWidth = unitClamped(element->fadeTransitionWidth);
            const int32_t rendererCount = getScriptArrayLengthApi(element->renderers);
            record.renderers.resize(rendererCount, ObjectReference{});
            for (int32_t r = 0; r < rendererCount; ++r) {
                // The record keeps the renderer's instance id, not the wrapper, which is the
                // reverse of the lookup in getLevels.
                record.renderers[r] =
                    ObjectReference{getInstanceIdFromScriptWrapper(getScriptArrayRef(element->renderers, r))};
            }
        }
        g.setLevels(records);
        // Has to follow setLevels, so that the bounds are worked out from the new renderers and
        // not from the replaced ones.
        g.recalculateBounds();
    });
}

// The expiry time that scripts see is the manager's crossFadeDuration value; without a manager the
// answer is 0, a value the setter never accepts.
float getStateExpiryTime() {
    return callStatic([] {
        DetailLevelGroupManager* manager = getDetailLevelGroupManager();
        return manager != nullptr ? manager->crossFadeDuration() : 0.0f;
    });
}
void setStateExpiryTime(float seconds) {
    callStatic([seconds] {
        // Negated so that not-a-number is refused along with zero and negative values; the script
        // gets an argument error and the stored time is unchanged.
        if (!(seconds > 0.0f)) {
            raiseScriptInvalidArgumentError("The detail-level state expiry time must be above 0, not %g",
                                            double(seconds));
            return;
        }
        // Without a manager a valid value is dropped silently.
        if (DetailLevelGroupManager* manager = getDetailLevelGroupManager()) manager->setCrossFadeDuration(seconds);
    });
}

// Builds one table entry from the call's short name, joined to the class prefix as adjacent string
// literals, and the function's address.
#define ENGINE_GROUP_CALL(name, function) \
    { "Engine.Rendering.DetailLevelGroup::" name, reinterpret_cast<const void*>(&function) }

// Name and function share an entry, so the order of entries carries no meaning. The casts drop the
// signatures, so the compiler can not notice when a function's parameters stop matching the script
// declaration.
const BindingCall kCalls[] = {
    ENGINE_GROUP_CALL("SetReferencePoint", setReferencePoint),
    ENGINE_GROUP_CALL("SetSize", setSize),
    ENGINE_GROUP_CALL("GetLevelCount", getLevelCount),
    ENGINE_GROUP_CALL("GetFadeMode", getFadeMode),
    ENGINE_GROUP_CALL("SetFadeMode", setFadeMode),
    ENGINE_GROUP_CALL("GetAnimateCrossFading", getAnimateCrossFading),
    ENGINE_GROUP_CALL("SetAnimateCrossFading", setAnimateCrossFading),
    ENGINE_GROUP_CALL("RecalculateBounds", recalculateBounds),
    ENGINE_GROUP_CALL("ForceLevel", forceLevel),
    ENGINE_GROUP_CALL("GetLevels", getLevels),
    ENGINE_GROUP_CALL("SetLevels", setLevels),
    ENGINE_GROUP_CALL("GetStateExpiryTime", getStateExpiryTime),
    ENGINE_GROUP_CALL("SetStateExpiryTime", setStateExpiryTime),
};
#undef ENGINE_GROUP_CALL

}  // namespace

// Hands over the array itself; unlike the null-ended name and function tables of other modules, it
// has no end marker.
void registerDetailLevelBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
