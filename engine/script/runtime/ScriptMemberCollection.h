#pragma once
// The members one script class declares itself, as engine arrays: its
// methods, its fields and the classes nested directly in it. The runtime
// offers each only as an iteration; callers that need a hierarchy walk the
// base classes themselves. The lists are appended to, never cleared, in the
// runtime's enumeration order, and grow by half their capacity when full.
//
// Threads: any thread attached to the runtime. Memory: kMemSmallArray.

#include <vector>

#include "core/memory/LabelAllocator.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

using ScriptMethodRefList = std::vector<ScriptMethodRef, LabelAllocator<ScriptMethodRef, kMemSmallArray>>;
using ScriptFieldList = std::vector<ScriptField*, LabelAllocator<ScriptField*, kMemSmallArray>>;
using ScriptClassList = std::vector<ScriptClass*, LabelAllocator<ScriptClass*, kMemSmallArray>>;

// A method whose signature does not load (a parameter of a type from an
// assembly that is not there) is logged as a script exception and left out.
void collectScriptMethodRefs(ScriptClass* scriptClass, ScriptMethodRefList* methods);
void collectScriptFields(ScriptClass* scriptClass, ScriptFieldList* fields);
void collectScriptNestedClasses(ScriptClass* scriptClass, ScriptClassList* nested);

}  // namespace engine
