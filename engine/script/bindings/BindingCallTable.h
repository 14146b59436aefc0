#pragma once
// A module's calls as one table of {script-side name, thunk} rows, and its
// registration: for modules whose thunks are templates or aliases, where a
// pair of parallel tables would be hard to keep in step.

#include <cstddef>

#include "script/bindings/BindingRegistration.h"

namespace engine {

struct BindingCall {
    const char* name;
    const void* function;
};

template <size_t N>
void registerBindingCalls(const BindingCall (&calls)[N]) {
    for (const BindingCall& call : calls)
        registerInternalCall(call.name, call.function);
}

}  // namespace engine
