#pragma once
// Methods of an entity's scripts called by name: on the entity's scripts, on
// those of the entity and all its descendants, or of the entity and all its
// ancestors, with one optional argument (converted to the method's parameter
// type; an enumerator result becomes a coroutine). And calls of a script
// component's own method by name after a delay, once or repeatedly, through
// the scheduled-call manager, with their cancelling and queries.
//
// Called methods may add, move or destroy entities: the walks hold instance
// ids across calls and find each entity again afterwards. Missing methods are
// skipped; exceptions are logged by the component and do not stop the walk.
//
// Main thread only.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "platform/ScriptRuntimeApi.h"

namespace engine {

class GameEntity;
class ReflectedObject;
class ScriptComponent;

// The smallest repeat rate a repeating delayed call may have (0 means once).
constexpr float kMinimumScriptRepeatRate = 0.00001f;
// The scheduled-call flags of delayed calls: the fixed-step and update passes.
constexpr uint32_t kScriptDelayedCallFlags = 3;

// Each returns whether some method was called.
bool sendScriptMessage(GameEntity& entity, const char* methodName, ScriptObject* argument);
bool broadcastScriptMessage(GameEntity& entity, const char* methodName, ScriptObject* argument);
bool sendScriptMessageUpwards(GameEntity& entity, const char* methodName, ScriptObject* argument);
// The same with the name as an engine string; the options word is not read.
bool sendScriptMessageByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument,
                             int32_t options);
bool broadcastScriptMessageByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument,
                                  int32_t options);
bool sendScriptMessageUpwardsByText(GameEntity& entity, const EngineString& methodName, ScriptObject* argument,
                                    int32_t options);

// A repeat rate neither 0 nor at least kMinimumScriptRepeatRate raises the
// engine's exception (inside an internal call) and schedules nothing.
void invokeScriptMethodLater(ScriptComponent& component, const char* methodName, float delaySeconds,
                             float repeatRateSeconds);
void cancelScriptMethodInvokes(ScriptComponent& component, const char* methodName);
void cancelAllScriptMethodInvokes(ScriptComponent& component);
bool isInvokingAnyScriptMethod(const ScriptComponent& component);
bool isInvokingScriptMethod(const ScriptComponent& component, const char* methodName);

// The delayed call's callback and the name text's operations.
int32_t invokeScheduledScriptMethod(ReflectedObject* component, uintptr_t methodName);
void freeScheduledMethodName(uintptr_t methodName);
bool scheduledMethodNameEquals(uintptr_t methodName, void* wanted);

}  // namespace engine
