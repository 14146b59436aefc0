// The weighted node graph for scripts: node handles, plain and script-defined
// nodes, connections, weights, time, duration, play state, lock flags, node
// destruction and playing a graph on a graph component.
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/graph/GraphNode.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/ScriptGraphNodes.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"

namespace engine {

namespace {

// The position is taken here, so all lock reports carry the same file and line; the text alone
// tells them apart. This logs and raises nothing, so the calling script carries on after a refused
// change.
void reportLocked(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }

// The node of a handle that passed validateForScript.
GraphNode* nodeOf(const NodeHandle& handle) { return handle.slot->node; }

// The body runs on the node of a valid handle; otherwise the check raised.
template <typename Result, typename Body>
Result onValidNode(const NodeHandle* handle, Body&& body) {
    // The lambda may capture everything by reference because callStatic finishes it before
    // returning.
    return callStatic([&]() -> Result {
        // The common case, a live handle, without the call that raises.
        const bool live = handle->generation != 0 && handle->isValid();
        // validateForScript is reached only by a handle that failed the quick test, and it raises
        // the script error. The value then returned is the zero of Result: 0, false or 0.0.
        if (!live && !handle->validateForScript()) return Result{};
        GraphNode* node = nodeOf(*handle);
        // A handle can pass validation while its slot holds no node, so the pointer gets a test of
        // its own before body receives a reference.
        if (node == nullptr) {
            raiseNullReferenceErrorFormatted("The node handle has no node");
            return Result{};
        }
        return body(*node);
    });
}

// Turns a node pointer taken from a connection back into a handle. A pointer that is not accepted
// as a graph node becomes an empty handle, so callers need no test of their own.
NodeHandle handleOf(GraphNode* node) { return isGraphNodePointer(node) ? node->handle() : NodeHandle{}; }

// --- graph component -------------------------------------------------------------------------

void componentPlayThunk(ScriptObject* self, const NodeHandle* handle) {
    {
        // The inner braces end this scope before callOnReceiver is entered; the other component
        // calls also enter it without a scope of their own. The handle is tested first, so an
        // invalid handle is what gets raised even if the component is missing too.
        ScriptInternalCallScope scope;
        if (!handle->isValid()) {
            raiseScriptInvalidOperationError("The node handle to play is not valid");
            return;
        }
    }
    callOnReceiver<WeightedGraphComponentBase>(self, [handle](WeightedGraphComponentBase& component) {
        // The graph is passed on in the two parts of a handle, slot and generation, not as a bare
        // node pointer.
        component.playGraph(handle->slot, handle->generation, nullptr);
    });
}

// Sets the time of the component as a whole. A single node's time is set through its handle by
// setTimeThunk.
void componentSetTimeThunk(ScriptObject* self, double seconds) {
    callOnReceiver<WeightedGraphComponentBase>(self,
                                               [seconds](WeightedGraphComponentBase& c) { c.setTime(seconds); });
}

double componentGetTimeThunk(ScriptObject* self) {
    return callOnReceiver<WeightedGraphComponentBase>(self, [](WeightedGraphComponentBase& c) { return c.getTime(); });
}

// The mode is passed on as the script's integer; no range is checked at this level.
void componentSetUpdateModeThunk(ScriptObject* self, int32_t mode) {
    callOnReceiver<WeightedGraphComponentBase>(self, [mode](WeightedGraphComponentBase& c) { c.setUpdateMode(mode); });
}

int32_t componentGetUpdateModeThunk(ScriptObject* self) {
    return callOnReceiver<WeightedGraphComponentBase>(self,
                                                      [](WeightedGraphComponentBase& c) { return c.getUpdateMode(); });
}

// --- node handles -------------------------------------------------------------------------------

uint8_t isValidThunk(const NodeHandle* handle) {
    // The one handle query for which a stale or empty handle is an ordinary answer: it returns
    // false, whereas the queries built on onValidNode raise.
    return callStatic([handle] { return scriptBoolResult(handle->isValid()); });
}

// A set flag forbids the change, so the answer is the inverse of the bit. It is the same bit that
// connectThunk and disconnectThunk test, which lets a script ask first and avoid the report. After
// an invalid handle has raised, the result is false.
uint8_t canChangeInputsThunk(const NodeHandle* handle) {
    return onValidNode<uint8_t>(
        handle, [](GraphNode& node) { return scriptBoolResult((node.lockFlags() & kNodeInputsLocked) == 0); });
}

// Looks at the bit that both input weight setters test. Weights and inputs are locked separately,
// so a node may refuse new connections and still accept new weights.
uint8_t canChangeWeightsThunk(const NodeHandle* handle) {
    return onValidNode<uint8_t>(
        handle, [](GraphNode& node) { return scriptBoolResult((node.lockFlags() & kNodeWeightsLocked) == 0); });
}

// Looks at the bit that makes destroyThunk refuse the node.
uint8_t canDestroyThunk(const NodeHandle* handle) {
    return onValidNode<uint8_t>(
        handle, [](GraphNode& node) { return scriptBoolResult((node.lockFlags() & kNodeNotDestroyable) == 0); });
}

int32_t kindThunk(const NodeHandle* handle) {
    return onValidNode<int32_t>(handle, [](GraphNode& node) { return node.kind(); });
}

void setPlayStateThunk(const NodeHandle* handle, int32_t state) {
    // Setters use int32_t and return an unused 0 because onValidNode builds a Result{} for its
    // failure paths, which cannot be written for void.
    onValidNode<int32_t>(handle, [state](GraphNode& node) {
        node.setPlayState(state);
        return 0;
    });
}

double getTimeThunk(const NodeHandle* handle) {
    return onValidNode<double>(handle, [](GraphNode& node) { return node.getTime(); });
}

void setTimeThunk(const NodeHandle* handle, double seconds) {
    onValidNode<int32_t>(handle, [seconds](GraphNode& node) {
        // The time is handed over as given; it is not compared with the node's duration here.
        node.setTime(seconds);
        return 0;
    });
}

double getDurationThunk(const NodeHandle* handle) {
    return onValidNode<double>(handle, [](GraphNode& node) { return node.getDuration(); });
}

void setDurationThunk(const NodeHandle* handle, double seconds) {
    onValidNode<int32_t>(handle, [seconds](GraphNode& node) {
        node.setDuration(seconds);
        return 0;
    });
}

void setInputWeightThunk(const NodeHandle* handle, int32_t index, float weight) {
    onValidNode<int32_t>(handle, [index, weight](GraphNode& node) {
        // The lock is tested on each call, after the handle. A locked node keeps its old weight
        // and the script gets a report, not an exception.
        if ((node.lockFlags() & kNodeWeightsLocked) != 0) {
            reportLocked("The node's input weights are locked");
            return 0;
        }
        node.setInputWeight(index, weight);
        return 0;
    });
}

void setInputWeightByInputThunk(const NodeHandle* handle, const NodeHandle* inputHandle, float weight) {
    onValidNode<int32_t>(handle, [inputHandle, weight](GraphNode& node) {
        // onValidNode has checked only the first handle, so the input's handle needs its own check
        // before nodeOf may follow its slot.
        if (!inputHandle->validateOptionalForScript(false)) return 0;
        // The input is found by node identity and turned into an index. A node that is not
        // connected here gives a negative index and the call ends quietly. As this comes before
        // the lock test, the lock is reported only for a node that really is an input.
        const int32_t index = node.findInput(nodeOf(*inputHandle));
        if (index < 0) return 0;
        if ((node.lockFlags() & kNodeWeightsLocked) != 0) {
            reportLocked("The node's input weights are locked");
            return 0;
        }
        node.setInputWeight(index, weight);
        return 0;
    });
}

ScriptObject* getScriptObjectThunk(ScriptTypeObject* type, NodeHandleSlot* slot, int32_t generation) {
    return callStatic([&]() -> ScriptObject* {
        if (slot == nullptr) {
            raiseNullReferenceErrorFormatted("The node handle has no node");
            return nullptr;
        }
        // A different generation means that the handle is out of date, which is answered with null
        // and no exception. If a script holds generation 3 and destroyThunk has moved the slot to
        // 4, the call ends here, before the node pointer is looked at.
        if (slot->generation != generation) return nullptr;
        // The generation matches but the node is missing, which is treated as an error and raises,
        // unlike the outdated handle above.
        if (slot->node == nullptr) {
            raiseNullReferenceErrorFormatted("The node of this handle is gone");
            return nullptr;
        }
        // The requested type is passed along as a class, and a null result is reported to the
        // script as a lookup error, so null without an exception means only an outdated handle.
        ScriptObject* object = createScriptNodeObject(*slot->node, getScriptClassFromType(type));
        if (object == nullptr) raiseScriptLookupError("The node is not of the requested script class");
        return object;
    });
}

ScriptTypeObject* getScriptTypeThunk(NodeHandleSlot* slot, int32_t generation) {
    return callStatic([&]() -> ScriptTypeObject* {
        // Only a missing slot, or a current handle without a node, raises. With slot generation 3
        // and argument 2 this test is false even if the node is null, and the next one returns
        // null quietly.
        if (slot == nullptr || (slot->generation == generation && slot->node == nullptr)) {
            raiseNullReferenceErrorFormatted("The node handle has no node");
            return nullptr;
        }
        if (slot->generation != generation) return nullptr;
        // Both earlier tests have passed, so the slot exists, the generations match and the node
        // is not null.
        return slot->node->scriptTypeObject();
    });
}

void destroyThunk(const NodeHandle* handle) {
    callStatic([handle] {
        // A stale copy of a destroyed node's handle does nothing.
        if (handle->generation != 0 && handle->slot != nullptr && !handle->isValid()) return;
        // Stale copies have already left above, so what can still fail here is mainly an empty
        // handle, with generation 0 or no slot, and that raises.
        if (!handle->validateForScript()) return;
        GraphNode* node = nodeOf(*handle);
        if (node == nullptr) return;
        // The lock is tested before anything changes, so a refused node keeps its generation and
        // existing handles to it remain usable.
        if ((node->lockFlags() & kNodeNotDestroyable) != 0) {
            reportLocked("The node cannot be destroyed");
            return;
        }
        scheduleGraphNodeDestroy(node);
        // Raising the slot's generation makes every copy of the handle outdated at once, without
        // waiting for the scheduled destruction. If the copies carry 5, the slot now holds 6; a
        // second destroy through any of them ends at the stale test above and does not schedule
        // the node twice.
        ++handle->slot->generation;
    });
}

uint8_t connectThunk(const NodeHandle* source, const NodeHandle* target, int32_t sourcePort, int32_t targetPort) {
    // The target is the node being changed, so its handle goes through the full check and its lock
    // flags decide. The source's flags are not consulted.
    return onValidNode<uint8_t>(target, [&](GraphNode& targetNode) -> uint8_t {
        if (!source->validateOptionalForScript(true)) return 0;
        // The optional check can let a source without a slot through. It is then passed to
        // connectGraphNodes as a null source node, and the slot must be tested here because nodeOf
        // follows it.
        GraphNode* sourceNode = source->slot != nullptr ? nodeOf(*source) : nullptr;
        if ((targetNode.lockFlags() & kNodeInputsLocked) != 0) {
            reportLocked("The node's inputs are locked");
            return 0;
        }
        // The script receives the result of connectGraphNodes, so false can mean a refused
        // connection as well as a locked target.
        return scriptBoolResult(connectGraphNodes(sourceNode, &targetNode, sourcePort, targetPort));
    });
}

void disconnectThunk(const NodeHandle* handle, int32_t index) {
    onValidNode<int32_t>(handle, [index](GraphNode& node) {
        // Removing an input is guarded by the same bit as adding one: a node with locked inputs
        // keeps its connections in both directions.
        if ((node.lockFlags() & kNodeInputsLocked) != 0) {
            reportLocked("The node's inputs are locked");
            return 0;
        }
        node.disconnectInput(index);
        return 0;
    });
}

void setDestroyWhenDisconnectedThunk(const NodeHandle* handle, int32_t value) {
    callStatic([&] {
        // A handle with no slot, or whose slot has no node, is ignored without an exception or a
        // report, unlike in the setters built on onValidNode.
        if (handle->slot == nullptr || handle->slot->node == nullptr) return;
        GraphNode* node = handle->slot->node;
        const int32_t flags = node->lifecycleFlags();
        // Only this one bit is changed and the other lifecycle flags are kept. If the bit were 4,
        // flags of 3 would become 7 when it is switched on and 3 again when it is switched off.
        node->setLifecycleFlags(scriptBoolArg(value) ? (flags | kNodeDestroyWhenDisconnected)
                                                     : (flags & ~kNodeDestroyWhenDisconnected));
    });
}

int32_t inputCountThunk(const NodeHandle* handle) {
    return onValidNode<int32_t>(handle, [](GraphNode& node) { return node.inputCount(); });
}

int32_t outputCountThunk(const NodeHandle* handle) {
    return onValidNode<int32_t>(handle, [](GraphNode& node) { return node.outputCount(); });
}

void getInputThunk(const NodeHandle* handle, int32_t index, NodeHandle* out) {
    *out = NodeHandle{};
    onValidNode<int32_t>(handle, [index, out](GraphNode& node) {
        // The result was set to an empty handle beforehand, so an index outside the range, like an
        // invalid node handle, leaves it empty. With two inputs, 0 and 1 are looked up while -1
        // and 2 give the empty handle and no error.
        if (index >= 0 && index < node.inputCount()) *out = handleOf(node.input(index).node);
        return 0;
    });
}

void getOutputThunk(const NodeHandle* handle, int32_t index, NodeHandle* out) {
    *out = NodeHandle{};
    onValidNode<int32_t>(handle, [index, out](GraphNode& node) {
        // The same rule as for inputs, but measured against the output count.
        if (index >= 0 && index < node.outputCount()) *out = handleOf(node.output(index).node);
        return 0;
    });
}

float getInputWeightThunk(const NodeHandle* handle, int32_t index) {
    return onValidNode<float>(handle, [index](GraphNode& node) {
        // An index outside the range gives 0.0, which is also a possible weight of a real input; a
        // script that must tell them apart has to compare with the input count.
        return index >= 0 && index < node.inputCount() ? node.input(index).weight : 0.0f;
    });
}

void createNodeThunk(NodeHandle* out) {
    // A plain node gets the script kind but neither a script class nor an object, in contrast to
    // createScriptNodeThunk. Only the handle is returned.
    callStatic([out] { *out = newGraphNode<GraphNode>(kNodeKindScript)->handle(); });
}

ScriptObject* createScriptNodeThunk(ScriptTypeObject* type) {
    return callStatic([type]() -> ScriptObject* {
        // True means that the type was null and the error has been raised, so nothing is created.
        if (raiseScriptErrorUnless(type)) return nullptr;
        ScriptClass* scriptClass = getScriptClassFromType(type);
        // The script object comes first because the node is constructed with it. If it cannot be
        // made, the function leaves before any node exists.
        ScriptObject* object = newScriptObject(scriptClass);
        if (object == nullptr) return nullptr;
        GraphNode* node = newGraphNode<GraphNode>(kNodeKindScript, scriptClass, object);
        // The handle exists only once the node does, so it is written into the object last. From
        // then on the object refers to its node by handle and the node was given the object.
        injectNodeHandle(object, node->handle());
        return object;
    });
}

#define ENGINE_GRAPH_HANDLE_CALL(name) "Engine.Graph.NodeHandle::" name
#define ENGINE_GRAPH_COMPONENT_CALL(name) "Engine.Graph.WeightedGraphComponentBase::" name

// Entry i here belongs to entry i of kGraphCallFunctions; nothing else links them. Index 5, for
// example, is IsValidInternal here and isValidThunk there. A new call must be inserted at the same
// place in both, ahead of the closing null.
constexpr const char* kGraphCallNames[] = {
    ENGINE_GRAPH_COMPONENT_CALL("PlayInternal"),
    ENGINE_GRAPH_COMPONENT_CALL("set_time"),
    ENGINE_GRAPH_COMPONENT_CALL("get_time"),
    ENGINE_GRAPH_COMPONENT_CALL("set_updateMode"),
    ENGINE_GRAPH_COMPONENT_CALL("get_updateMode"),
    ENGINE_GRAPH_HANDLE_CALL("IsValidInternal"),
    ENGINE_GRAPH_HANDLE_CALL("CanChangeInputsInternal"),
    ENGINE_GRAPH_HANDLE_CALL("CanChangeWeightsInternal"),
    ENGINE_GRAPH_HANDLE_CALL("CanDestroyInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetKindInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetPlayStateInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetTimeInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetTimeInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetDurationInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetDurationInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetInputWeightInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetInputWeightByInputInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetScriptObjectInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetScriptTypeInternal"),
    ENGINE_GRAPH_HANDLE_CALL("DestroyInternal"),
    ENGINE_GRAPH_HANDLE_CALL("ConnectInternal"),
    ENGINE_GRAPH_HANDLE_CALL("DisconnectInternal"),
    ENGINE_GRAPH_HANDLE_CALL("SetDestroyWhenDisconnectedInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetInputCountInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetOutputCountInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetInputInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetOutputInternal"),
    ENGINE_GRAPH_HANDLE_CALL("GetInputWeightInternal"),
    ENGINE_GRAPH_HANDLE_CALL("CreateNodeInternal"),
    ENGINE_GRAPH_HANDLE_CALL("CreateScriptNodeInternal"),
    nullptr,
};

#undef ENGINE_GRAPH_HANDLE_CALL
#undef ENGINE_GRAPH_COMPONENT_CALL

// Erases the function's type so that thunks with different signatures fit in one table. The cast
// is not allowed in a constant expression, which is why the function table is const while the name
// table can be constexpr.
template <typename F>
const void* thunk(F* function) {
    return reinterpret_cast<const void*>(function);
}

const void* const kGraphCallFunctions[] = {
    thunk(&componentPlayThunk),
    thunk(&componentSetTimeThunk),
    thunk(&componentGetTimeThunk),
    thunk(&componentSetUpdateModeThunk),
    thunk(&componentGetUpdateModeThunk),
    thunk(&isValidThunk),
    thunk(&canChangeInputsThunk),
    thunk(&canChangeWeightsThunk),
    thunk(&canDestroyThunk),
    thunk(&kindThunk),
    thunk(&setPlayStateThunk),
    thunk(&getTimeThunk),
    thunk(&setTimeThunk),
    thunk(&getDurationThunk),
    thunk(&setDurationThunk),
    thunk(&setInputWeightThunk),
    thunk(&setInputWeightByInputThunk),
    thunk(&getScriptObjectThunk),
    thunk(&getScriptTypeThunk),
    thunk(&destroyThunk),
    thunk(&connectThunk),
    thunk(&disconnectThunk),
    thunk(&setDestroyWhenDisconnectedThunk),
    thunk(&inputCountThunk),
    thunk(&outputCountThunk),
    thunk(&getInputThunk),
    thunk(&getOutputThunk),
    thunk(&getInputWeightThunk),
    thunk(&createNodeThunk),
    thunk(&createScriptNodeThunk),
    nullptr,
};

// Compares lengths only, with the closing null counted on both sides. A forgotten row stops the
// build, but two rows in swapped order still compile and would bind names to the wrong thunks.
static_assert(sizeof(kGraphCallNames) / sizeof(kGraphCallNames[0]) ==
                  sizeof(kGraphCallFunctions) / sizeof(kGraphCallFunctions[0]),
              "one thunk per name");

}  // namespace

void registerGraphBindings() { registerInternalCalls(kGraphCallNames, kGraphCallFunctions); }

}  // namespace engine
