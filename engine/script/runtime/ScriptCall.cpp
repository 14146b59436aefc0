/*
 * Collects a method, its target and its arguments in one record and hands them to the script
 * runtime. One of the init functions starts the record, the add functions fill the argument slots
 * in parameter order, and an invoke function makes the call. Only invokeChecked compares the
 * arguments and target with the method first; the other invoke functions rely on the caller for
 * that. Exceptions come back through a pointer, and the result is then null or false.
 */
#include "script/runtime/ScriptCall.h"

#include <cstring>

#include "core/log/Log.h"
#include "core/text/Format.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace engine {

// The target is set after init, which clears it.
void ScriptCall::initWithTarget(ScriptObject* target, ScriptMethodRef method) {
    init(method);
    target_ = target;
}

void ScriptCall::initByName(ScriptObject* target, const char* methodName) {
    init(findScriptMethodWithCount(getScriptObjectClass(target), methodName, -1));
    target_ = target;
}

// Leaves the target null, as a static method requires in check.
void ScriptCall::initStatic(const char* assemblyName, const char* namespaceName, const char* className,
                            const char* methodName) {
    init(findScriptMethodByTexts(assemblyName, namespaceName, className, methodName));
}

// Reached with argumentCount_ at 12, so the report speaks of argument 13. Further refusals stay
// silent, but the flag holds until init or clearArgs, and check fails as long as it is set.
int32_t ScriptCall::refuse() {
    if (!refusedArgument_) {
        reportErrorString(formatString("A script call to %s takes at most %d arguments; argument %d is refused and "
                                       "the call will not be made",
                                       getScriptMethodName(method_), kMaxArguments, argumentCount_ + 1),
                          0, __FILE__, __LINE__, kReportError, context_);
    }
    refusedArgument_ = true;
    return -1;
}

// Stores the pointer itself, where addValue stores the address of a copy inside the record. What
// it points to must therefore stay valid until the call is made.
int32_t ScriptCall::addReference(ArgumentKind kind, void* reference) {
    const int32_t index = take(kind);
    if (index >= 0) arguments_[index] = reference;
    return index;
}

// The new string is returned even when its argument was refused, so a result here does not show
// that it was added.
ScriptString* ScriptCall::addStringArg(const char* text) {
    ScriptString* string = newScriptStringUtf8(text);
    addReference(kArgumentString, string);
    return string;
}

void ScriptCall::addScriptStringArg(ScriptString* string) { addReference(kArgumentString, string); }

int32_t ScriptCall::addObjectArg(ScriptObject* object) { return addReference(kArgumentObject, object); }

void ScriptCall::addPointerArg(void* pointer) { addReference(kArgumentPointer, pointer); }

void ScriptCall::addUncheckedObjectArg(void* reference) { addReference(kArgumentUncheckedObject, reference); }

void ScriptCall::addEnumArg(int32_t value) { addValue(kArgumentEnum, &value, sizeof value); }

void ScriptCall::addInt64Arg(int64_t value) { addValue(kArgumentInt64, &value, sizeof value); }

void ScriptCall::addNativeIntArg(intptr_t value) { addValue(kArgumentNativeInt, &value, sizeof value); }

void ScriptCall::addOutArg(void* storage) { addReference(kArgumentOut, storage); }

// Kinds and values keep their old contents; with the count at 0 they are not looked at until take
// and addValue overwrite them.
void ScriptCall::clearArgs() {
    std::memset(arguments_, 0, sizeof arguments_);
    argumentCount_ = 0;
    refusedArgument_ = false;
}

// Only ever lowers the count: five arguments for a method of three become three, two stay two. A
// refused argument stays refused, so check still fails after clamping.
int32_t ScriptCall::clampArgCount(ScriptMethodRef method) {
    const int32_t parameters = getScriptMethodParamCount(method);
    if (parameters >= 0 && parameters < argumentCount_) argumentCount_ = parameters;
    return parameters;
}

// An empty method matches a call without arguments, which lets check go on to report the missing
// method.
bool ScriptCall::argumentsMatchMethod(ScriptMethodRef method) const {
    if (refusedArgument_) return false;
    const int32_t parameters = method.empty() ? 0 : getScriptMethodParamCount(method);
    if (parameters != argumentCount_) return false;
    if (method.empty()) return true;
    ScriptMethodSignature* signature = scriptApi().methodSignature(method.method);
    void* iterator = nullptr;
    for (int32_t i = 0; i < argumentCount_; ++i) {
        // Fetched before the skip below, because the iterator must advance once per argument;
        // otherwise later objects would be compared with the wrong parameter.
        ScriptType* type = scriptApi().signatureNextParam(signature, &iterator);
        if (kinds_[i] != kArgumentObject || arguments_[i] == nullptr) continue;
        ScriptClass* parameterClass = getScriptClassOfTypeHandle(type);
        ScriptClass* argumentClass = getScriptObjectClass(static_cast<ScriptObject*>(arguments_[i]));
        if (!isScriptSubclassOfNoInterfaces(argumentClass, parameterClass)) return false;
    }
    return true;
}

bool ScriptCall::check() const {
    if (!argumentsMatchMethod(method_)) return false;
    if (method_.empty()) {
        reportError("A script call has no method to call", 0, __FILE__, __LINE__, kReportError, context_);
        return false;
    }
    // The fallback target counts too, so a static method fails here even when only the fallback is
    // set.
    const bool hasTarget = effectiveTarget() != nullptr;
    if (method_.needsTarget != hasTarget) {
        reportErrorString(formatString(method_.needsTarget
                                           ? "The script method %s.%s needs an object to be called on and was given none"
                                           : "The static script method %s.%s was given an object to be called on",
                                       getScriptClassName(getScriptMethodClass(method_)), getScriptMethodName(method_)),
                          0, __FILE__, __LINE__, kReportError, context_);
        return false;
    }
    return true;
}

// The exception pointer is written at once and must not be null; invokeChecked and invokeBool put
// in a local one when their caller gives none.
ScriptObject* ScriptCall::invoke(ScriptObject** exception, intptr_t) {
    *exception = nullptr;
    // The runtime has no answer for "no method" but a crash.
    if (method_.method == nullptr) return nullptr;
    // No argument count is passed along, so supplying as many as the method takes is up to the
    // caller or a prior check.
    ScriptObject* result = scriptApi().invoke(method_.method, effectiveTarget(), arguments_, exception);
    if (*exception == nullptr) return result;
    if (logExceptions_ != 0) logScriptException(*exception, context_, nullptr);
    return nullptr;
}

// The exception is cleared before the check, so a refused call leaves null there. A null result
// alone does not tell a failed check from a method that returned nothing.
ScriptObject* ScriptCall::invokeChecked(ScriptObject** exception) {
    ScriptObject* local = nullptr;
    ScriptObject** out = exception != nullptr ? exception : &local;
    *out = nullptr;
    if (!check()) return nullptr;
    return invoke(out);
}

// Makes no check, and reads the result only when there is one and no exception came back.
void* ScriptCall::invokeUnboxed(ScriptObject** exception, intptr_t) {
    ScriptObject* result = invoke(exception);
    if (*exception != nullptr || result == nullptr) return nullptr;
    void* payload;
    std::memcpy(&payload, reinterpret_cast<const char*>(result) + kScriptObjectHeaderSize, sizeof payload);
    return payload;
}

// False can also mean an exception or no result; pass an exception pointer to recognise the
// former. Only the first byte after the object header is read.
bool ScriptCall::invokeBool(ScriptObject** exception) {
    ScriptObject* local = nullptr;
    ScriptObject** out = exception != nullptr ? exception : &local;
    ScriptObject* result = invoke(out);
    if (*out != nullptr || result == nullptr) return false;
    return reinterpret_cast<const uint8_t*>(result)[kScriptObjectHeaderSize] != 0;
}

}  // namespace engine
