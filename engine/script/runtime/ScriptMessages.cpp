/*
 * Delivers named calls to the script components of an entity, either at once or after a delay.
 * Immediate messages go to one entity, down its hierarchy or up through its parents, and all three
 * end in one loop over the entity's components. Because a called script can destroy or rearrange
 * objects, that loop and the hierarchy walks keep instance ids and look objects up again between
 * calls. Delayed calls go through the scheduled call manager with a private copy of the method
 * name, and cancelling or querying them matches on component id, callback and name.
 */
#include "script/runtime/ScriptMessages.h"

#include <cstdlib>
#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace engine {
namespace {

// Only warns; the message is still sent afterwards.
void warnWhileIntegrating(const char* methodName) {
    if ((getObjectRestrictionFlags() & kRestrictIntegratingBucket) == 0) return;
    const StdString text = StdString("A message (") + methodName +
                           ") is sent while loaded objects are still being set up; some receivers may not be ready";
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
}

// Null both for an id that no longer resolves and for one that names something other than an
// entity.
GameEntity* entityOfId(InstanceId id) {
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) return nullptr;
    return static_cast<GameEntity*>(object);
}

// The method on each running script of the entity, in component order; stops
// when a call destroyed the entity. Whether a method was called.
bool callOnScripts(GameEntity& entity, const char* methodName, ScriptObject* argument) {
    // Taken before any call, since the entity may not exist afterwards to be asked for its id.
    const InstanceId entityId = entity.getInstanceId();
    const int32_t scriptIndex = ScriptComponent::staticDescriptor()->classIndex;
    bool called = false;
    // Scripts of one class in a row share one lookup.
    ScriptClass* lastClass = nullptr;
    ScriptMethodRef lastMethod;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        const ComponentEntry& entry = entity.componentEntryAt(i);
        if (entry.classIndex != scriptIndex) continue;
        ScriptComponent* script = static_cast<ScriptComponent*>(entry.component);
        if (script->scriptInstance() == nullptr) continue;
        ScriptClass* scriptClass = script->scriptClass();
        // An empty result is remembered too, so a row of scripts whose class lacks the method
        // costs one lookup.
        if (scriptClass != lastClass) {
            lastClass = scriptClass;
            lastMethod = findScriptMethodCached(scriptClass, methodName);
        }
        if (lastMethod.empty()) continue;
        // Read before the call for the same reason as the entity's id: the script may destroy
        // itself.
        const InstanceId scriptId = script->getInstanceId();
        script->invokeAndStartCoroutine(lastMethod, argument);
        called = true;
        // The call may have destroyed the entity (its id resolves no more) or
        // changed its component list.
        if (resolveInstanceId(entityId) == nullptr) break;
        // The usual case, nothing moved. The count is tested first because the list may have
        // shrunk below i.
        if (i < entity.componentCount() && entity.componentAt(i) == script) continue;
        ReflectedObject* stillThere = resolveInstanceId(scriptId);
        // If the script at 2 removed itself, the index is -1, i drops to 1 and the loop's
        // increment visits 2 again, now the next component. If an insertion moved it to 3, the
        // loop goes on at 4.
        const int32_t index =
            stillThere != nullptr ? entity.indexOfComponent(static_cast<EntityComponent*>(stillThere)) : -1;
        // A component that left puts the next one at its place.
        i = index >= 0 ? index : i - 1;
    }
    return called;
}

GameEntity* parentEntityOf(GameEntity& entity) {
    TransformComponent* transform = entity.getTransform();
    TransformComponent* parent = transform != nullptr ? transform->getParent() : nullptr;
    return parent != nullptr ? parent->getEntity() : nullptr;
}

char* copyMethodName(const char* name) {
    const size_t length = std::strlen(name);
    // The extra byte holds the terminating zero. The label must match the one that
    // freeScheduledMethodName frees with.
    char* copy = static_cast<char*>(memAllocate(length + 1, 1, kMemString, 0, ENGINE_MEM_SITE));
    if (copy != nullptr) std::memcpy(copy, name, length + 1);
    return copy;
}

// Takes the place of the name comparison when every scheduled method of a component is meant.
bool anyName(uintptr_t, void*) { return true; }

}  // namespace

// False means that no method was called, whether the entity is inactive or none of its running
// scripts has the method.
bool sendScriptMessage(GameEntity& entity, const char* methodName, ScriptObject* argument) {
    if (!entity.isActiveWithParents()) return false;
    warnWhileIntegrating(methodName);
    return callOnScripts(entity, methodName, argument);
}

bool broadcastScriptMessage(GameEntity& start, const char* methodName, ScriptObject* argument) {
    // Iterative: each level's child ids are taken before any of them is called,
    // so children that a called method adds are not reached.
    bool called = sendScriptMessage(start, methodName, argument);
    DynamicArray<InstanceId> pending(kMemSmallArray);
    // The stack gives a depth-first order. With children A and B, and C below A, it holds B and A;
    // A is popped and called, C is pushed, and the calls run A, C, B.
    auto takeChildren = [&pending](GameEntity& entity) {
        TransformComponent* transform = entity.getTransform();
        if (transform == nullptr) return;
        // Reversed onto the stack, so the first child is visited first.
        for (int32_t i = transform->childCount() - 1; i >= 0; --i) {
            TransformComponent* child = transform->childAt(i);
            // Ids are kept instead of pointers, because a call on one entity may destroy another
            // still waiting here; such an id fails to resolve when popped and is skipped.
            if (child != nullptr && child->getEntity() != nullptr) pending.push_back(child->getEntity()->getInstanceId());
        }
    };
    if (GameEntity* again = entityOfId(start.getInstanceId())) takeChildren(*again);
    while (!pending.empty()) {
        const InstanceId id = pending.back();
        pending.pop_back();
        ReflectedObject* object = resolveInstanceId(id);
        if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) continue;
        GameEntity& entity = static_cast<GameEntity&>(*object);
        if (sendScriptMessage(entity, methodName, argument)) called = true;
        // Looked up again after the call: a destroyed entity contributes no children, and a
        // surviving one contributes those it has now.
        if (GameEntity* again = entityOfId(id)) takeChildren(*again);
    }
    return called;
}

bool sendScriptMessageUpwards(GameEntity& entity, const char* methodName, ScriptObject* argument) {
    bool called = sendScriptMessage(entity, methodName, argument);
    GameEntity* current = entityOfId(entity.getInstanceId());
    GameEntity* ancestor = current != nullptr ? parentEntityOf(*current) : nullptr;
    while (ancestor != nullptr) {
        const InstanceId id = ancestor->getInstanceId();
        // An inactive ancestor is passed over, but the climb goes on above it.
        if (ancestor->isActiveWithParents()) {
            warnWhileIntegrating(methodName);
            if (callOnScripts(*ancestor, methodName, argument)) called = true;
        }
        // The parent is read after the call, so the climb follows a changed parent, and it ends if
        // the call destroyed this ancestor.
        GameEntity* again = entityOfId(id);
        ancestor = again != nullptr ? parentEntityOf(*again) : nullptr;
    }
    return called;
}

// The three text variants unwrap the string and ignore their last argument.
bool sendScriptMessageByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument, int32_t) {
    return sendScriptMessage(entity, methodName.c_str(), argument);
}
bool broadcastScriptMessageByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument,
                                  int32_t) {
    return broadcastScriptMessage(entity, methodName.c_str(), argument);
}
bool sendScriptMessageUpwardsByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument,
                                    int32_t) {
    return sendScriptMessageUpwards(entity, methodName.c_str(), argument);
}

void invokeScriptMethodLater(ScriptComponent& component, const char* methodName, float delaySeconds,
                             float repeatRateSeconds) {
    // Zero passes as no repeat. Writing the test as a negated >= also rejects NaN, for which every
    // ordered comparison is false, along with negative and too small rates.
    if (repeatRateSeconds != 0.0f && !(repeatRateSeconds >= kMinimumScriptRepeatRate)) {
        raiseEngineScriptError("A repeating call of %s needs a repeat rate of at least %g seconds, not %g", methodName,
                               double(kMinimumScriptRepeatRate), double(repeatRateSeconds));
        return;
    }
    ScheduledCallManager* calls = getScheduledCallManager();
    if (calls == nullptr) return;
    // The call runs later, when the caller's text may be gone, so it gets its own copy. The
    // pointer travels as an integer, together with the function that frees it.
    char* name = copyMethodName(methodName);
    if (name == nullptr) return;
    calls->schedule(&invokeScheduledScriptMethod, component.getInstanceId(), delaySeconds,
                    reinterpret_cast<uintptr_t>(name), repeatRateSeconds, &freeScheduledMethodName,
                    kScriptDelayedCallFlags);
}

void cancelScriptMethodInvokes(ScriptComponent& component, const char* methodName) {
    // Pending calls hold their own copies of the name, so they are matched by text, not by
    // pointer. The const_cast only fits the void* parameter; the comparison just reads the name.
    if (ScheduledCallManager* calls = getScheduledCallManager()) {
        calls->cancel(component.getInstanceId(), &invokeScheduledScriptMethod, &scheduledMethodNameEquals,
                      const_cast<char*>(methodName));
    }
}

void cancelAllScriptMethodInvokes(ScriptComponent& component) {
    if (ScheduledCallManager* calls = getScheduledCallManager()) {
        calls->cancel(component.getInstanceId(), &invokeScheduledScriptMethod, &anyName, nullptr);
    }
}

bool isInvokingAnyScriptMethod(const ScriptComponent& component) {
    const ScheduledCallManager* calls = getScheduledCallManager();
    // Matching on the callback leaves out calls that other code scheduled for the same component.
    return calls != nullptr && calls->isPending(component.getInstanceId(), &invokeScheduledScriptMethod, &anyName,
                                                nullptr);
}

bool isInvokingScriptMethod(const ScriptComponent& component, const char* methodName) {
    const ScheduledCallManager* calls = getScheduledCallManager();
    return calls != nullptr && calls->isPending(component.getInstanceId(), &invokeScheduledScriptMethod,
                                                &scheduledMethodNameEquals, const_cast<char*>(methodName));
}

int32_t invokeScheduledScriptMethod(ReflectedObject* component, uintptr_t methodName) {
    // The callback receives a general object, so its type is checked before the cast. Each path
    // returns 1, even when nothing was called.
    if (component == nullptr || !component->isDerivedFrom(*ScriptComponent::staticDescriptor())) return 1;
    ScriptComponent& script = static_cast<ScriptComponent&>(*component);
    // A component may have lost its script instance since scheduling, in which case the call is
    // dropped silently.
    if (script.scriptInstance() != nullptr) script.callMethodByName(reinterpret_cast<const char*>(methodName));
    return 1;
}

void freeScheduledMethodName(uintptr_t methodName) {
    if (methodName != 0) memFree(reinterpret_cast<void*>(methodName), kMemString);
}

bool scheduledMethodNameEquals(uintptr_t methodName, void* wanted) {
    // A null on either side counts as no match, which also keeps strcmp from reading a null
    // pointer.
    return methodName != 0 && wanted != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(methodName), static_cast<const char*>(wanted)) == 0;
}

}  // namespace engine
