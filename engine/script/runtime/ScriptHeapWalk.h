#pragma once
// The walk of the script heap that the unreferenced-object collection runs:
// from the roots it is given, the live script objects of one class that are
// reachable are handed to the batch callback, through the managed runtime's
// reference tracer (ScriptReferenceTracer.h) once a runtime is installed.
// Without one the heap holds no script objects, so a walk reports none; its
// hooks still run around it.
//
// Main thread, during a collection pass.

#include <cstdint>

#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

ScriptHeapWalkHandle startScriptHeapWalk(ScriptClass* scriptClass, int32_t capacityHint, ScriptHeapWalkBatch batch,
                                         void* context, ScriptHeapWalkHook before, ScriptHeapWalkHook after);
// Null objects and null handles are ignored.
void addScriptHeapWalkRoot(ScriptObject* object, ScriptHeapWalkHandle handle);
void runScriptHeapWalk(ScriptHeapWalkHandle handle);
void endScriptHeapWalk(ScriptHeapWalkHandle handle);
// The number of roots the walk was given (diagnostics).
int32_t scriptHeapWalkRootCount(ScriptHeapWalkHandle handle);

}  // namespace engine
