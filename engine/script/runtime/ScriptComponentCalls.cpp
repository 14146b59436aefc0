// The script component's calls with arguments: engine messages, calls by
// name, the call with one optional argument and its fallback, and the lookups
// the script field readers and the runtime's symbol resolution use.

#include <bit>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "platform/DynamicLibrary.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// Element-type codes of a parameter.
constexpr int32_t kTypeCodeFirstPrimitive = 2;
// Both ends of this range are inclusive: invokeWithArgument converts numbers for the codes 2 to
// 13.
constexpr int32_t kTypeCodeLastPrimitive = 13;
constexpr int32_t kTypeCodeString = 14;
constexpr int32_t kTypeCodeValueType = 17;
constexpr int32_t kTypeCodeClass = 18;
constexpr int32_t kTypeCodeObject = 28;

// The file and line recorded are those of this helper, whichever method called it, so the text
// itself has to name the method and the script class.
void reportCall(const StdString& text, int32_t instanceId) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, instanceId);
}

const char* classNameOf(ScriptClass* scriptClass) {
    return scriptClass != nullptr ? getScriptClassName(scriptClass) : "(none)";
}

// Null when the parameter has no type handle. Callers test for that before a subclass check, and
// classNameOf prints it as "(none)".
ScriptClass* parameterClass(ScriptMethodRef method, int32_t index) {
    ScriptType* type = getScriptMethodParamType(method, index);
    return type != nullptr ? getScriptClassOfTypeHandle(type) : nullptr;
}

// The result -1 for a missing type equals none of the codes above, so such a parameter is neither
// boxed by addMessageArgument nor matched by a branch of invokeWithArgument.
int32_t parameterCode(ScriptMethodRef method, int32_t index) {
    ScriptType* type = getScriptMethodParamType(method, index);
    return type != nullptr ? getScriptTypeKind(type) : -1;
}

// The value of a boxed object starts right after its header. The pointer must not be null: a null
// object would give a small non-null address that later null tests can't catch.
void* payloadOf(ScriptObject* boxed) { return reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize; }

// Copies exactly sizeof(T) bytes into the new box, so T has to match the size of the class's
// value: 4 bytes for int32_t and float, 1 for the uint8_t used for flags. Gives null when the
// class is unknown or no object could be made.
template <typename T>
ScriptObject* boxNumber(ScriptClass* type, T value) {
    ScriptObject* boxed = type != nullptr ? newScriptObject(type) : nullptr;
    if (boxed != nullptr) std::memcpy(payloadOf(boxed), &value, sizeof value);
    return boxed;
}

// A boxed value for a parameter of a reference type, else the raw value.
template <typename T, typename AddRaw>
void addNumberArgument(ScriptCall& call, bool boxed, ScriptClass* boxClass, T value, AddRaw addRaw) {
    if (boxed) {
        // If boxing fails, null is passed as the object, so the call still has its argument.
        call.addObjectArg(boxNumber(boxClass, value));
    } else {
        addRaw(value);
    }
}

// The downcast holds because registerScriptComponentHooks installs this handler under
// ScriptComponent's own descriptor. Registering it for a wider type would break the cast here and
// in wantsEngineMessage.
void handleEngineMessage(ReflectedObject* receiver, int32_t messageId, MessageArgument& argument) {
    static_cast<ScriptComponent*>(receiver)->dispatchEngineMessage(messageId, argument);
}

bool wantsEngineMessage(ReflectedObject* receiver, int32_t messageId, const MessageArgument&) {
    return static_cast<ScriptComponent*>(receiver)->handlesMessage(messageId);
}

}  // namespace

void registerScriptComponentHooks() {
    getMessageDispatchTable().setCatchAllHandler(*ScriptComponent::staticDescriptor(), &handleEngineMessage,
                                                 &wantsEngineMessage);
}

// A component takes a message only with a live script object, a binding, an unrestricted class and
// a method in that message's slot. The order matters, since binding_ is read only after its null
// test.
bool ScriptComponent::handlesMessage(int32_t messageId) const {
    return getScriptObject() != nullptr && binding_ != nullptr && !binding_->restricted &&
           !binding_->messageSlot(messageId).empty();
}

void ScriptComponent::dispatchEngineMessage(int32_t messageId, const MessageArgument& argument) {
    // Repeats the test for callers that did not ask first. The later reads of binding_ and of the
    // message slot rely on it.
    if (!handlesMessage(messageId)) return;
    const MessageDispatchTable& table = getMessageDispatchTable();
    // copyMessageDescriptor is reached only with ids from 0 to numberedMessageCount() - 1.
    if (messageId < 0 || messageId >= table.numberedMessageCount()) return;
    const MessageDescriptor descriptor = table.copyMessageDescriptor(messageId);
    if (!running() && (descriptor.flags & kMessageOnlyWhileRunning) != 0) return;
    ScriptObject* instance = getScriptObject();
    const ScriptMethodRef method = binding_->messageSlot(messageId);
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(getInstanceId());
    // A script method may leave the message's argument out: with no parameters declared, it is
    // called without one even if the message carries a value.
    if (descriptor.argumentClass != nullptr && getScriptMethodParamCount(method) > 0) {
        // False means the argument does not fit the parameter. That has been reported already, and
        // the message is dropped without calling the script.
        if (!addMessageArgument(argument, call, method)) return;
    }
    ScriptObject* exception = nullptr;
    ScriptObject* result = call.invoke(&exception);
    // The script may have destroyed or rebound this component during the call, so stillBound has
    // to come before any further use of members. A result is handed on as a possible coroutine
    // only after a call without an exception.
    if (exception == nullptr && result != nullptr && stillBound(this, instance)) startCoroutineFromResult(method, result);
}

// Numbers and flags travel in the argument's value word. A parameter of a
// reference type (the root object class) gets them boxed: the runtime reads
// such a parameter as an object, never as a raw number.
bool ScriptComponent::addMessageArgument(const MessageArgument& argument, ScriptCall& call, ScriptMethodRef method) {
    // The kind of value is taken from the argument itself, not from the message's descriptor. The
    // switch below decides by it how to read the value word.
    const ClassId type = argument.argumentClass != nullptr ? argument.argumentClass->classId : kNoArgumentClass;
    const int32_t code = parameterCode(method, 0);
    // For example, an integer sent to a parameter of code 28 or 18 goes in as a boxed int32Class
    // object; for any other code it goes in as a raw integer.
    const bool boxed = code == kTypeCodeObject || code == kTypeCodeClass;
    ScriptManager* manager = getScriptManager();
    const CommonScriptClasses* common = manager != nullptr ? &manager->commonClasses() : nullptr;
    switch (type) {
        case kPrimitiveInt:
            addNumberArgument(call, boxed, common != nullptr ? common->int32Class : nullptr, argument.integer(),
                              [&call](int32_t value) { call.addIntArg(value); });
            return true;
        case kPrimitiveFloat:
            // The low 32 bits of the value word are the float's bit pattern, not a number to
            // convert: 0x3F800000 becomes 1.0f. A plain cast to float would give 1065353216
            // instead.
            addNumberArgument(call, boxed, common != nullptr ? common->singleClass : nullptr,
                              std::bit_cast<float>(static_cast<uint32_t>(argument.value)),
                              [&call](float value) { call.addFloatArg(value); });
            return true;
        case kPrimitiveBool:
            // Any nonzero word becomes exactly 1, so a value of 5 is stored in the box as 1 and
            // not as a byte of 5.
            addNumberArgument(call, boxed, common != nullptr ? common->booleanClass : nullptr,
                              uint8_t(argument.value != 0 ? 1 : 0),
                              [&call](uint8_t value) { call.addBoolArg(value != 0); });
            return true;
        case kPrimitiveScriptObject: {
            ScriptObject* object = argument.object<ScriptObject>();
            // A null object has no class to compare and is passed on as null.
            if (object != nullptr) {
                ScriptClass* wanted = parameterClass(method, 0);
                ScriptClass* given = getScriptObjectClass(object);
                // With no known parameter class there is nothing to check against, and the object
                // is passed as it is.
                if (wanted != nullptr && !isScriptSubclassOf(given, wanted)) {
                    reportCall(formatString("The message method '%s' of '%s' takes a %s and can not be given a %s",
                                            getScriptMethodName(method), scriptFullName().c_str(),
                                            classNameOf(wanted), classNameOf(given)),
                               getInstanceId());
                    return false;
                }
            }
            call.addObjectArg(object);
            return true;
        }
        // Every other class id is read as a pointer to a reflected object and handed over as its
        // script wrapper. A new primitive kind therefore needs its own case, or its number would
        // be taken for a pointer.
        default:
            call.addObjectArg(getOrCreateScriptWrapper(argument.object<ReflectedObject>()));
            return true;
    }
}

// Gives an empty reference while no script object or class is bound, which startCoroutineByName
// reports in the same way as a missing method.
ScriptMethodRef ScriptComponent::findMethodByName(const char* name) const {
    ScriptClass* bound = scriptClass();
    if (getScriptObject() == nullptr || bound == nullptr) return ScriptMethodRef{};
    return findScriptMethodInHierarchy(bound, name, kScriptMethodInstanceOnly);
}

// True means that a method without parameters was found and invoked. An exception raised by it
// does not change the result.
bool ScriptComponent::callMethodByName(const char* name) {
    ScriptObject* instance = getScriptObject();
    ScriptClass* bound = scriptClass();
    if (instance == nullptr || bound == nullptr) return false;
    const ScriptMethodRef method = findScriptMethodInHierarchy(bound, name, kScriptMethodNoParameters);
    if (method.empty()) return false;
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(getInstanceId());
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    return true;
}

// Exceptions are returned through the out parameter, which is cleared first so that the early
// returns leave it null. A null result alone can therefore mean a refused call, an exception or a
// method that returned nothing.
ScriptObject* ScriptComponent::invokeWithArgument(ScriptMethodRef method, ScriptObject* argument,
                                                  ScriptObject** exception) {
    *exception = nullptr;
    ScriptObject* instance = getScriptObject();
    if (method.empty()) return nullptr;
    const int32_t count = getScriptMethodParamCount(method);
    // The argument must be present exactly when the method has one parameter. An argument with
    // count 0 and no argument with count 1 fail the first test; an argument with count 2 passes it
    // and is stopped by the second.
    if ((argument == nullptr) != (count == 0) || count > 1) {
        reportCall(formatString("The method '%s' of '%s' takes %d parameters; it is called with %s",
                                getScriptMethodName(method), scriptFullName().c_str(), count,
                                argument != nullptr ? "one argument" : "none"),
                   getInstanceId());
        return nullptr;
    }
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(getInstanceId());
    // The caller receives the exception and decides about logging; invokeAndStartCoroutine logs it
    // itself, so logging here too would report it twice.
    call.setLogExceptions(false);
    if (argument != nullptr) {
        const int32_t code = parameterCode(method, 0);
        ScriptClass* wanted = parameterClass(method, 0);
        ScriptClass* given = getScriptObjectClass(argument);
        ScriptManager* manager = getScriptManager();
        bool passed = false;
        if (code >= kTypeCodeFirstPrimitive && code <= kTypeCodeLastPrimitive) {
            // The boxed number is converted to the parameter's own type first, because the callee
            // reads the payload with that type's size and layout. A value that can't be converted
            // leaves passed false and goes to the fallback.
            if (ScriptObject* converted = convertNumericScriptValue(argument, code)) {
                call.addPointerArg(payloadOf(converted));
                passed = true;
            }
        } else if (code == kTypeCodeValueType) {
            // A value type is passed by a pointer to its bytes, so only the exact class will do.
            // There is no subclass test as for code 18.
            if (given == wanted) {
                call.addPointerArg(payloadOf(argument));
                passed = true;
            }
        } else if (code == kTypeCodeClass) {
            if (wanted != nullptr && isScriptSubclassOf(given, wanted)) {
                call.addObjectArg(argument);
                passed = true;
            }
        } else if (code == kTypeCodeString) {
            if (manager != nullptr && given == manager->commonClasses().stringClass) {
                call.addObjectArg(argument);
                passed = true;
            }
        } else if (code == kTypeCodeObject) {
            call.addObjectArg(argument);
            passed = true;
        }
        if (!passed) {
            // Reached when the argument does not fit the parameter directly. The cached fallback
            // method then gets the instance, the method's name and the original argument, and has
            // to make the call itself.
            ScriptClassCache* cache = getScriptClassCache();
            const ScriptMethodRef fallback =
                cache != nullptr ? cache->methodAt(kScriptCacheFallbackInvokeMethod) : ScriptMethodRef{};
            if (fallback.empty()) {
                reportCall(formatString("The method '%s' of '%s' can not take a %s, and the engine assembly has "
                                        "no fallback invocation",
                                        getScriptMethodName(method), scriptFullName().c_str(), classNameOf(given)),
                           getInstanceId());
                return nullptr;
            }
            // The same call object is pointed at the fallback. The instance becomes its first
            // argument rather than its target, and the context and the logging choice are given
            // again after init.
            call.init(fallback);
            call.setContext(getInstanceId());
            call.setLogExceptions(false);
            call.addObjectArg(instance);
            call.addStringArg(getScriptMethodName(method));
            call.addObjectArg(argument);
        }
    }
    return call.invoke(exception);
}

ScriptCoroutine* ScriptComponent::invokeAndStartCoroutine(ScriptMethodRef method, ScriptObject* argument) {
    // Taken before the call, because afterwards the component may be gone and only this pointer
    // can tell stillBound whether it is.
    ScriptObject* instance = getScriptObject();
    ScriptObject* exception = nullptr;
    ScriptObject* result = invokeWithArgument(method, argument, &exception);
    if (exception != nullptr) {
        // If the script destroyed its own component, getInstanceId must not be called on it, and
        // the exception is logged with id 0 instead.
        logScriptException(exception, stillBound(this, instance) ? getInstanceId() : 0, nullptr);
        return nullptr;
    }
    return stillBound(this, instance) ? startCoroutineFromResult(method, result) : nullptr;
}

ScriptCoroutine* ScriptComponent::startCoroutineByName(const char* name, ScriptObject* argument) {
    const char* shown = name != nullptr ? name : "";
    // A standalone script has no entity, so it is never active.
    GameEntity* entity = getEntity();
    if (entity == nullptr || !entity->isActiveWithParents()) {
        reportCall(formatString("The coroutine '%s' cannot start: the entity of %s is not active", shown,
                                scriptDisplayName().c_str()),
                   getInstanceId());
        return nullptr;
    }
    // A null name skips the lookup and ends in the report below, where it is shown as an empty
    // string.
    const ScriptMethodRef method = name != nullptr ? findMethodByName(name) : ScriptMethodRef{};
    if (method.empty()) {
        reportCall(formatString("The coroutine '%s' cannot start: %s has no such method", shown,
                                getScriptObject() != nullptr ? scriptFullName().c_str() : "an unbound script"),
                   getInstanceId());
        return nullptr;
    }
    return invokeAndStartCoroutine(method, argument);
}

ScriptObject* ScriptComponent::startCoroutineByNameForScript(const char* name, ScriptObject* argument) {
    return wrapCoroutineForScript(startCoroutineByName(name, argument));
}

// Id 0 stands for no object and gives null. Without the live-objects flag the id is resolved in
// one call; with it, the registry is searched first and the object files are the second choice.
ScriptObject* scriptObjectForInstanceId(InstanceId id, uint32_t transferFlags) {
    if (id == 0) return nullptr;
    if ((transferFlags & kTransferLiveObjects) == 0) {
        ReflectedObject* object = resolveInstanceId(id);
        return object != nullptr ? getOrCreateScriptWrapper(object) : nullptr;
    }
    lockObjectRegistry();
    ReflectedObject* live = findLiveObject(id);
    unlockObjectRegistry();
    if (live != nullptr) return getOrCreateScriptWrapper(live);
    // Loading is tried only after the registry had no live object for the id, so an object already
    // in memory is not loaded again.
    ObjectFileManager* files = getObjectFileManager();
    ReflectedObject* loaded = files != nullptr ? files->loadObjectById(id) : nullptr;
    return loaded != nullptr ? getOrCreateScriptWrapper(loaded) : nullptr;
}

// The address is returned in either case and is null when the symbol is missing. The report
// argument only chooses whether a miss is written to the log, so a caller that probes several
// names can pass 0.
void* resolveNativeSymbol(void* module, const char* symbolName, int32_t report) {
    void* address = platform::findSymbol(module, symbolName);
    if (address == nullptr && report != 0) {
        const StdString text = formatString("The native function '%s' was not found in its library",
                                            symbolName != nullptr ? symbolName : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportLogMessage, 0);
    }
    return address;
}

}  // namespace engine
