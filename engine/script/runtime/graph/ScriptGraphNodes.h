#pragma once
// Graph nodes defined in scripts: the method names a script node class may
// define (found in the class and its bases, below the hierarchy's root), the
// handle a script object of a node receives, and the object a script asks
// for to reach a node of its class.
//
// Threads: main thread (script calls).

#include "platform/ScriptRuntimeApi.h"
#include "script/runtime/graph/GraphNode.h"

namespace engine {

constexpr const char kScriptNodePrepareMethod[] = "PrepareFrame";
constexpr const char kScriptNodeProcessMethod[] = "ProcessFrame";
constexpr const char kScriptNodeSetTimeMethod[] = "SetTime";
constexpr const char kScriptNodeSetPlayStateMethod[] = "SetPlayState";
constexpr const char kScriptNodeDestroyMethod[] = "DestroyNode";
// Called with (generation, slot address) before the object's constructor runs.
constexpr const char kScriptNodeSetHandleMethod[] = "SetNodeHandle";

// Writes the handle into a value-type object's first two fields, or calls
// its handle setter; then runs its parameterless constructor.
void injectNodeHandle(ScriptObject* object, NodeHandle handle);
// A new object of the class carrying the node's handle; null when the node is
// not of that class. The node does not keep it.
ScriptObject* createScriptNodeObject(GraphNode& node, ScriptClass* scriptClass);

}  // namespace engine
