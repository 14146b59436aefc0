#pragma once
// What every internal call (a thunk that a script calls) does the same way:
// it opens the internal-call scope, checks its receiver, converts its
// arguments, calls one engine operation and converts the result.
//
// Raising never unwinds through the thunk: the raise makes the exception
// pending and returns, and the thunk must return at once, so nothing after
// a raise runs. callOnReceiver and callStatic hold that rule: a raise inside
// the body ends the body, and the thunk returns the body's result (the
// default value after a raise). A receiver that is null, or whose engine
// object is gone (its first field cleared), raises the null-reference
// exception and the body never runs.
//
// bool arguments arrive as a 32-bit word of which only the low byte counts;
// bool results go back as one byte, 0 or 1.
//
// Threads: the thread that runs the calling script; no lock is taken.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/ScriptRuntimeApi.h"
#include "script/bindings/ScriptResultSlot.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine {

class ReflectedObject;

// The engine pointer in a wrapper's first field; null for a null wrapper.
inline void* scriptWrapperNativePointer(ScriptObject* wrapper) {
    if (wrapper == nullptr) return nullptr;
    void* native = nullptr;
    std::memcpy(&native, reinterpret_cast<const char*>(wrapper) + kScriptWrapperNativeOffset, sizeof native);
    return native;
}

// The receiver a wrapper stands for: a reflected engine object (stored as its
// ReflectedObject pointer) or a plain engine record.
template <typename Receiver>
Receiver* scriptReceiver(ScriptObject* wrapper) {
    void* native = scriptWrapperNativePointer(wrapper);
    if constexpr (std::is_base_of_v<ReflectedObject, Receiver>) {
        return static_cast<Receiver*>(static_cast<ReflectedObject*>(native));
    } else {
        return static_cast<Receiver*>(native);
    }
}

// Value-type arguments and results travel by address: copied in and out
// whole, so an address need not be aligned for the engine's type.
template <typename Value>
void writeScriptValue(void* out, const Value& value) {
    std::memcpy(out, &value, sizeof value);
}
template <typename Value>
Value readScriptValue(const void* in) {
    Value value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

inline bool scriptBoolArg(int32_t word) { return (word & 0xff) != 0; }
inline uint8_t scriptBoolResult(bool value) { return value ? 1 : 0; }

// An instance internal call: body(receiver&) -> result.
template <typename Receiver, typename Body>
auto callOnReceiver(ScriptObject* wrapper, Body&& body) -> decltype(body(std::declval<Receiver&>())) {
    using Result = decltype(body(std::declval<Receiver&>()));
    ScriptInternalCallScope scope;
    Receiver* receiver = scriptReceiver<Receiver>(wrapper);
    if (receiver == nullptr) [[unlikely]] {
        raiseNullReferenceError();
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return Result{};
        }
    }
    return std::forward<Body>(body)(*receiver);
}

// An instance internal call with a result slot: body(receiver&, slot&); the
// call returns the slot's word, null when the receiver check or the body raised.
template <typename Receiver, typename Body>
ScriptObject* callOnReceiverWithSlot(ScriptObject* wrapper, Body&& body) {
    ScriptResultSlot slot;
    ScriptInternalCallScope scope;
    Receiver* receiver = scriptReceiver<Receiver>(wrapper);
    if (receiver == nullptr) [[unlikely]] {
        slot.clear();
        raiseNullReferenceError();
        return slot.value();
    }
    std::forward<Body>(body)(*receiver, slot);
    return slot.value();
}

// Inside an instance internal call on a wrapper of a plain engine record
// that reports a missing record with its own message: body(record&) ->
// result; a null wrapper or record raises the null-reference exception with
// the message. Opens no scope: the thunk has opened one (it may check its
// arguments before the receiver).
template <typename Record, typename Body>
auto callOnRecordOrRaise(ScriptObject* wrapper, const char* message, Body&& body)
    -> decltype(body(std::declval<Record&>())) {
    using Result = decltype(body(std::declval<Record&>()));
    Record* record = scriptReceiver<Record>(wrapper);
    if (record == nullptr) [[unlikely]] {
        raiseNullReferenceErrorFormatted("%s", message);
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return Result{};
        }
    }
    return std::forward<Body>(body)(*record);
}

// A static internal call: body() -> result.
template <typename Body>
auto callStatic(Body&& body) -> decltype(body()) {
    ScriptInternalCallScope scope;
    return std::forward<Body>(body)();
}

}  // namespace engine
