#pragma once
// Finds the script objects of one class that are reachable from a set of
// roots: the unreferenced-object collection asks it which engine wrappers
// scripts still reach. The runtime's heap walk hands over every live object
// with the objects it references; the tracer keeps that graph and walks it
// from the roots with its own stack (no recursion, however deep the heap).
//
// Threads: the thread that runs the collection, attached to the runtime. The
// heap walk stops the runtime's other threads; nothing is called back while
// they are stopped. Memory: kMemSmallArray.

#include <cstdint>

#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

struct ScriptReferenceTracer;

// `rootClass`: the class whose reachable objects (its subclasses' too) are
// reported, in batches, to `batch`. `capacity`: the objects expected, to size
// the graph before the walk. `before` and `after` run around the walk; any may be null.
ScriptReferenceTracer* createScriptReferenceTracer(ScriptClass* rootClass, int32_t capacity,
                                                   ScriptHeapWalkBatch batch, void* userData,
                                                   ScriptHeapWalkHook before, ScriptHeapWalkHook after);
// Null objects are ignored.
void addScriptTracerRoot(ScriptObject* object, ScriptReferenceTracer* tracer);
void runScriptReferenceTracer(ScriptReferenceTracer* tracer);
void freeScriptReferenceTracer(ScriptReferenceTracer* tracer);
int32_t scriptTracerRootCount(const ScriptReferenceTracer* tracer);

}  // namespace engine
