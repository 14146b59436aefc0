#pragma once
// What the camera, light and command-list modules share: copying value
// arguments and results through the pointers the runtime passes, engine
// objects taken from arguments only when they are of the class the call
// needs, and the wrappers of command lists (plain records bound to a new
// script object that holds one reference of its own).
//
// Threads: the thread of the calling script.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objects/model/ReflectedObject.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class CameraEventCommandLists;
class RenderCommandList;

// The argument's engine object when it is a live object of (a class derived
// from) Wanted; null for a null argument, a gone object or another class.
template <typename Wanted>
Wanted* scriptArgumentOfClass(ScriptObject* wrapper) {
    ReflectedObject* object = scriptReceiver<ReflectedObject>(wrapper);
    if (object == nullptr || !object->isDerivedFrom(*Wanted::staticDescriptor())) return nullptr;
    return static_cast<Wanted*>(object);
}

// One internal call of a module's table: its full script-side name and thunk.
struct BindingCall {
    const char* name;
    const void* function;
};
template <size_t Count>
void registerBindingCalls(const BindingCall (&calls)[Count]) {
    for (const BindingCall& call : calls)
        registerInternalCall(call.name, call.function);
}

// The command list a script object holds; a null object or one whose list
// was released raises the null-reference exception with a message (and
// gives null).
RenderCommandList* requiredCommandList(ScriptObject* list);

// A new array of the command-list class holding one new wrapper per list of
// the event, each wrapper holding one more reference on its list; an empty
// array for an event without lists (null when the class is missing).
ScriptArray* newCommandListArray(const CameraEventCommandLists* lists, int32_t event);

}  // namespace engine
