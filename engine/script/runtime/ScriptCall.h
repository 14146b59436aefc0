#pragma once
// The record through which engine code calls a script method: the method and
// its target, up to twelve arguments of known kinds stored inside the record,
// and an exception captured instead of escaping. Lives on the caller's stack;
// nothing is allocated except the script strings of string arguments.
//
// A thirteenth argument is refused with a report, and the call then fails its
// check (invokeChecked does not call the method).
//
// Threads: one thread's stack; that thread must be attached to the runtime.

#include <cstdint>
#include <cstring>

#include "script/runtime/ScriptWrappers.h"

namespace engine {

class ScriptCall {
public:
    static constexpr int32_t kMaxArguments = 12;

    enum ArgumentKind : int32_t {
        kArgumentBool = 0,
        kArgumentInt = 1,
        kArgumentFloat = 2,
        kArgumentString = 4,
        kArgumentObject = 5,
        kArgumentPointer = 6,
        kArgumentUncheckedObject = 7,
        kArgumentEnum = 8,
        kArgumentInt64 = 9,
        kArgumentNativeInt = 10,
        kArgumentOut = 12,
    };

    ScriptCall() { init(ScriptMethodRef{}); }
    explicit ScriptCall(ScriptMethodRef method) { init(method); }

    // No arguments, no target or fallback target, context 0, both flags set.
    void init(ScriptMethodRef method) {
        argumentCount_ = 0;
        method_ = method;
        target_ = nullptr;
        fallbackTarget_ = nullptr;
        context_ = 0;
        contextClass_ = nullptr;
        secondMethod_ = ScriptMethodRef{};
        firstFlag_ = 1;
        logExceptions_ = 1;
        refusedArgument_ = false;
    }
    void initWithTarget(ScriptObject* target, ScriptMethodRef method);
    // The method of the target's class by name, any parameter count.
    void initByName(ScriptObject* target, const char* methodName);
    // A static method found by its assembly, namespace and class names.
    void initStatic(const char* assemblyName, const char* namespaceName, const char* className,
                    const char* methodName);

    int32_t addBoolArg(bool value) {
        const uint8_t byte = value ? 1 : 0;
        return addValue(kArgumentBool, &byte, 1);
    }
    void addIntArg(int32_t value) { addValue(kArgumentInt, &value, sizeof value); }
    int32_t addFloatArg(float value) { return addValue(kArgumentFloat, &value, sizeof value); }
    // A new script string from UTF-8; returns it.
    ScriptString* addStringArg(const char* text);
    void addScriptStringArg(ScriptString* string);
    int32_t addObjectArg(ScriptObject* object);
    void addPointerArg(void* pointer);
    void addUncheckedObjectArg(void* reference);
    void addEnumArg(int32_t value);
    void addInt64Arg(int64_t value);
    void addNativeIntArg(intptr_t value);
    // The runtime writes out and by-reference results to `storage`.
    void addOutArg(void* storage);

    int32_t argCount() const { return argumentCount_; }
    // Clears the argument pointers and the count (a refused argument too).
    void clearArgs();
    // Drops arguments past the method's parameter count; returns that count.
    int32_t clampArgCount(ScriptMethodRef method);
    int32_t clampToMethod() { return clampArgCount(method_); }

    // The count matches and every object argument is of its parameter's
    // class or a class derived from it (null objects fit any).
    bool argumentsMatchMethod(ScriptMethodRef method) const;
    // The arguments fit, there is a method, and a target exactly when the
    // method needs one; each failure but the first is reported.
    bool check() const;

    // Calls without checking the arguments or the target (an empty method
    // calls nothing and gives null). On an exception: logged (with the
    // context id) when the log flag is set, left in *exception, and null returned.
    ScriptObject* invoke(ScriptObject** exception, intptr_t unused = 0);
    // check() first; null when it fails. `exception` may be null.
    ScriptObject* invokeChecked(ScriptObject** exception);
    // The word after the result's header (a boxed value's payload, a
    // wrapper's engine object); null after an exception or without a result.
    void* invokeUnboxed(ScriptObject** exception, intptr_t unused = 0);
    // True when no exception came back and the boxed result is true.
    bool invokeBool(ScriptObject** exception = nullptr);

    void setTarget(ScriptObject* target) { target_ = target; }
    void setFallbackTarget(ScriptObject* target) { fallbackTarget_ = target; }
    void setContext(int32_t instanceId) { context_ = instanceId; }
    void setContextClass(ScriptClass* scriptClass) { contextClass_ = scriptClass; }
    void setLogExceptions(bool log) { logExceptions_ = log ? 1 : 0; }
    ScriptMethodRef method() const { return method_; }
    ScriptObject* target() const { return target_; }
    int32_t argumentKind(int32_t index) const { return kinds_[index]; }
    void* const* argumentPointers() const { return arguments_; }

private:
    // The next index, or -1 after a refused (thirteenth) argument.
    int32_t take(ArgumentKind kind) {
        if (argumentCount_ >= kMaxArguments) return refuse();
        kinds_[argumentCount_] = kind;
        return argumentCount_++;
    }
    int32_t refuse();
    int32_t addValue(ArgumentKind kind, const void* value, uint32_t size) {
        const int32_t index = take(kind);
        if (index < 0) return index;
        values_[index] = 0;
        std::memcpy(&values_[index], value, size);
        arguments_[index] = &values_[index];
        return index;
    }
    int32_t addReference(ArgumentKind kind, void* reference);
    ScriptObject* effectiveTarget() const { return target_ != nullptr ? target_ : fallbackTarget_; }

    uint64_t values_[kMaxArguments];
    void* arguments_[kMaxArguments];
    int32_t kinds_[kMaxArguments];
    int32_t argumentCount_;
    ScriptMethodRef method_;
    ScriptObject* target_;
    ScriptObject* fallbackTarget_;
    int32_t context_;
    ScriptClass* contextClass_;
    ScriptMethodRef secondMethod_;
    uint8_t firstFlag_;
    uint8_t logExceptions_;
    bool refusedArgument_;
};

}  // namespace engine
