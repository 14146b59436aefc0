// The invocation module: a script component's calls of its own methods by
// name after a delay, its coroutines and its user flag.

#include "objects/entities/EntityOperations.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptMessages.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// The coroutine calls' receiver checks after their argument's: a null or
// gone receiver raises the null-reference exception, a destroyed one or one
// that is not a script component the invalid-argument exception.
ScriptComponent* coroutineReceiver(ScriptObject* self) {
    // Taken as the base ReflectedObject, because at this point nothing has shown that the wrapper
    // stands for a script component; the class test further down settles that.
    ReflectedObject* object = scriptWrapperEngineObject(self);
    if (object == nullptr) {
        raiseNullReferenceError();
        return nullptr;
    }
    // The null test above has to come first, since both checks here call through the object. An id
    // of 0 ends the test early, so the class is asked only of an object that still has an id.
    if (object->getInstanceId() == 0 || !object->isDerivedFrom(*ScriptComponent::staticDescriptor())) {
        raiseScriptInvalidArgumentError("Coroutines run only on a live script component");
        return nullptr;
    }
    // The cast itself checks nothing; it holds only because isDerivedFrom has just passed.
    return static_cast<ScriptComponent*>(object);
}

// A one-shot call is the repeating one with a repeat rate of 0. The name is copied into a local
// before the receiver check, and the body may capture it by reference because callOnReceiver runs
// the body before it returns.
void invokeLaterThunk(ScriptObject* self, ScriptString* methodName, float delay) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    callOnReceiver<ScriptComponent>(
        self, [&](ScriptComponent& component) { invokeScriptMethodLater(component, name.c_str(), delay, 0.0f); });
}

void invokeRepeatingThunk(ScriptObject* self, ScriptString* methodName, float delay, float repeatRate) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    callOnReceiver<ScriptComponent>(self, [&](ScriptComponent& component) {
        invokeScriptMethodLater(component, name.c_str(), delay, repeatRate);
    });
}

void cancelInvokeThunk(ScriptObject* self, ScriptString* methodName) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    callOnReceiver<ScriptComponent>(
        self, [&](ScriptComponent& component) { cancelScriptMethodInvokes(component, name.c_str()); });
}

void cancelAllInvokesThunk(ScriptObject* self) {
    callOnReceiver<ScriptComponent>(self, [](ScriptComponent& component) { cancelAllScriptMethodInvokes(component); });
}

// After a raise for a null receiver the script gets 0, the default of the result type, the same
// byte as for "not invoking".
uint8_t isInvokingThunk(ScriptObject* self, ScriptString* methodName) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    return callOnReceiver<ScriptComponent>(self, [&](ScriptComponent& component) {
        return scriptBoolResult(isInvokingScriptMethod(component, name.c_str()));
    });
}

uint8_t isInvokingAnyThunk(ScriptObject* self) {
    return callOnReceiver<ScriptComponent>(
        self, [](ScriptComponent& component) { return scriptBoolResult(isInvokingAnyScriptMethod(component)); });
}

// Uses callStatic rather than callOnReceiver so that the enumerator is checked before the
// receiver: when both are null, the enumerator's error is the one raised.
ScriptObject* startCoroutineThunk(ScriptObject* self, ScriptObject* enumerator) {
    return callStatic([=]() -> ScriptObject* {
        // raiseScriptErrorUnless returns true when it has raised, so the body must end here with
        // nothing started.
        if (raiseScriptErrorUnless(enumerator)) return nullptr;
        ScriptComponent* component = coroutineReceiver(self);
        // coroutineReceiver has already raised when it returns null; a second raise here would be
        // wrong.
        if (component == nullptr) return nullptr;
        return startCoroutineForScript(*component, enumerator);
    });
}

ScriptObject* startCoroutineByNameThunk(ScriptObject* self, ScriptString* methodName, ScriptObject* value) {
    return callStatic([=]() -> ScriptObject* {
        if (raiseScriptErrorUnless(methodName)) return nullptr;
        ScriptComponent* component = coroutineReceiver(self);
        if (component == nullptr) return nullptr;
        // Converted only after the name and the receiver have passed their checks, unlike the
        // invoke thunks, which convert the name first.
        const EngineString name = ScriptStringArg(methodName).asStdString();
        return component->startCoroutineByNameForScript(name.c_str(), value);
    });
}

// Goes through callOnReceiver, so the receiver is tested only for null; the id and class tests of
// coroutineReceiver are not made here.
void stopCoroutineByNameThunk(ScriptObject* self, ScriptString* methodName) {
    const EngineString name = ScriptStringArg(methodName).asStdString();
    callOnReceiver<ScriptComponent>(self,
                                    [&](ScriptComponent& component) { stopCoroutineByName(component, name.c_str()); });
}

void stopCoroutineThunk(ScriptObject* self, ScriptObject* enumerator) {
    callStatic([=] {
        if (raiseScriptErrorUnless(enumerator)) return;
        if (ScriptComponent* component = coroutineReceiver(self)) stopCoroutine(*component, enumerator);
    });
}

void stopCoroutineObjectThunk(ScriptObject* self, ScriptObject* coroutine) {
    callStatic([=] {
        // The error check is on the record found, not on the wrapper passed in, so a wrapper for
        // which the lookup yields null raises as well. The record is checked before the receiver,
        // as the enumerator is in stopCoroutineThunk.
        ScriptCoroutine* record = coroutineOfScriptObject(coroutine);
        if (raiseScriptErrorUnless(record)) return;
        if (ScriptComponent* component = coroutineReceiver(self)) stopCoroutineRecord(*component, record);
    });
}

void stopAllCoroutinesThunk(ScriptObject* self) {
    callOnReceiver<ScriptComponent>(self, [](ScriptComponent& component) { stopAllCoroutines(component); });
}

uint8_t userFlagThunk(ScriptObject* self) {
    return callOnReceiver<ScriptComponent>(
        self, [](ScriptComponent& component) { return scriptBoolResult(component.getUserFlag()); });
}

// The flag arrives as a 32-bit word and only its low byte counts: 0x101 sets the flag, while 0x100
// clears it.
void setUserFlagThunk(ScriptObject* self, int32_t value) {
    callOnReceiver<ScriptComponent>(self,
                                    [value](ScriptComponent& component) { component.setUserFlag(scriptBoolArg(value)); });
}

// Paired by position with kInvocationCallFunctions, and both end with a null entry. A call added,
// removed or moved here needs the same change at the same index there, or a script name reaches
// another thunk: StopCoroutineNamed at index 8 must face stopCoroutineByNameThunk at index 8.
constexpr const char* kInvocationCallNames[] = {
    "Engine.ScriptComponent::Invoke",
    "Engine.ScriptComponent::InvokeRepeating",
    "Engine.ScriptComponent::CancelInvokeNamed",
    "Engine.ScriptComponent::CancelAllInvokes",
    "Engine.ScriptComponent::IsInvokingNamed",
    "Engine.ScriptComponent::IsInvokingAny",
    "Engine.ScriptComponent::StartCoroutineOf",
    "Engine.ScriptComponent::StartCoroutineByName",
    "Engine.ScriptComponent::StopCoroutineNamed",
    "Engine.ScriptComponent::StopCoroutineOfEnumerator",
    "Engine.ScriptComponent::StopCoroutineOfRecord",
    "Engine.ScriptComponent::StopAllCoroutines",
    "Engine.ScriptComponent::GetUserFlag",
    "Engine.ScriptComponent::SetUserFlag",
    nullptr,
};
// The cast to a plain pointer drops each thunk's signature, so the compiler cannot notice when
// parameters or a result type stop matching what the script passes and expects.
const void* const kInvocationCallFunctions[] = {
    reinterpret_cast<const void*>(&invokeLaterThunk),
    reinterpret_cast<const void*>(&invokeRepeatingThunk),
    reinterpret_cast<const void*>(&cancelInvokeThunk),
    reinterpret_cast<const void*>(&cancelAllInvokesThunk),
    reinterpret_cast<const void*>(&isInvokingThunk),
    reinterpret_cast<const void*>(&isInvokingAnyThunk),
    reinterpret_cast<const void*>(&startCoroutineThunk),
    reinterpret_cast<const void*>(&startCoroutineByNameThunk),
    reinterpret_cast<const void*>(&stopCoroutineByNameThunk),
    reinterpret_cast<const void*>(&stopCoroutineThunk),
    reinterpret_cast<const void*>(&stopCoroutineObjectThunk),
    reinterpret_cast<const void*>(&stopAllCoroutinesThunk),
    reinterpret_cast<const void*>(&userFlagThunk),
    reinterpret_cast<const void*>(&setUserFlagThunk),
    nullptr,
};

}  // namespace

// Both tables have static storage, so their addresses stay valid after this call returns.
void registerInvocationBindings() { registerInternalCalls(kInvocationCallNames, kInvocationCallFunctions); }

}  // namespace engine
