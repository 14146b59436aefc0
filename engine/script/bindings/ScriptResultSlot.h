#pragma once
// The result of an internal call that hands back an object without boxing
// (the generic lookups that scripts constrain to reference types). The
// runtime passes such a call no address of a result word; it takes the
// object the call returns. The slot is therefore the thunk's own word: the
// thunk stores its result in it and returns it, and a thunk that raises
// stores null first, so a raise never hands the script a half-made result.
//
// Threads: the thread of the internal call; one slot per call.

#include "platform/ScriptRuntimeApi.h"

namespace engine {

class ScriptResultSlot {
public:
    void store(ScriptObject* object) { word_ = object; }
    // Before a raise.
    void clear() { word_ = nullptr; }
    ScriptObject* value() const { return word_; }

private:
    ScriptObject* word_ = nullptr;
};

}  // namespace engine
