// The script side of graph nodes: script objects held by nodes, the five
// methods a script node class may define, handle injection and the handle
// checks of internal calls.
#include "script/runtime/graph/ScriptGraphNodes.h"

#include <cstring>

#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/NodeGraphOutput.h"

namespace engine {

namespace {

// The frame data handed to script node methods (by address).
struct ScriptNodeFrameData {
    // Scripts read these fields through a raw address, so order and types must match the script
    // side. With 8-byte alignment of doubles the offsets are 0, 8, 16 and 24.
    int32_t frameCounter;
    double currentTime;
    double previousTime;
    float timeScale;
};

// Callers keep this copy in a local, so a script's writes do not reach the context and the address
// is good only during the call. Ticks and rate are not passed on.
ScriptNodeFrameData frameDataOf(const NodeGraphFrameContext& context) {
    return ScriptNodeFrameData{context.frameCounter, context.currentTime.seconds, context.previousTime.seconds,
                               context.timeScale};
}

// Null covers index 0 (no lookup yet), -1 (a class with none of the methods) and a missing
// manager, so callers need one test.
const ScriptNodeMethods* methodsOf(int16_t index) {
    if (index < 1) return nullptr;
    NodeGraphManager* manager = getNodeGraphManager();
    return manager != nullptr ? manager->getNodeMethods(index) : nullptr;
}

// The arguments must already be in the call, in the order of the script method's parameters. An
// exception ends up in the local and is not handed to the caller.
void callNodeMethod(ScriptCall& call, ScriptObject* target) {
    call.setTarget(target);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

// The class must not be null. The root found here bounds the method search, so methods of the root
// itself are not taken.
ScriptClass* rootOf(ScriptClass* scriptClass) {
    ScriptClass* root = scriptClass;
    while (ScriptClass* parent = getScriptClassParent(root)) root = parent;
    return root;
}

}  // namespace

// --- method records ----------------------------------------------------------------

int16_t NodeGraphManager::methodIndexForClass(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return -1;
    // A hit may be -1, which is a final answer as well: the class was searched and has none of the
    // methods.
    if (auto found = classMap_.find(scriptClass); found != classMap_.end()) return found->second;
    ScriptClass* root = rootOf(scriptClass);
    // The record is filed under this key, which may differ from the class asked for. Classes with
    // the same key share one record, hence the second map lookup before searching.
    ScriptClass* key = findFirstPlainBaseClass(scriptClass, root);
    if (key == nullptr) key = scriptClass;
    if (auto found = classMap_.find(key); found != classMap_.end()) return found->second;
    ScriptNodeMethods record;
    record.prepare = findScriptMethodBelow(kScriptNodePrepareMethod, key, root);
    record.process = findScriptMethodBelow(kScriptNodeProcessMethod, key, root);
    record.setTime = findScriptMethodBelow(kScriptNodeSetTimeMethod, key, root);
    record.setPlayState = findScriptMethodBelow(kScriptNodeSetPlayStateMethod, key, root);
    record.destroy = findScriptMethodBelow(kScriptNodeDestroyMethod, key, root);
    const bool any = !record.prepare.empty() || !record.process.empty() || !record.setTime.empty() ||
                     !record.setPlayState.empty() || !record.destroy.empty();
    if (!any) {
        // Remembering the miss spares the five searches next time. It is -1 and not 0, because
        // nodes read 0 as not looked up yet.
        classMap_[key] = -1;
        return -1;
    }
    methods_.push_back(record);
    // The size after the push makes the index 1-based: the first record gets 1 and is read back
    // from methods_[0].
    const auto index = static_cast<int16_t>(methods_.size());
    classMap_[key] = index;
    return index;
}

// The pointer leads into methods_, so do not keep it across methodIndexForClass, which can add a
// record and move the array.
const ScriptNodeMethods* NodeGraphManager::getNodeMethods(int32_t index) const {
    if (index < 1 || index > methods_.size()) return nullptr;
    return &methods_[index - 1];
}

// --- nodes with script objects ------------------------------------------------------------

GraphNode::GraphNode(int32_t kind, ScriptClass* scriptClass, ScriptObject* scriptObject) : kind_(kind) {
    initPorts();
    // A given object wins over the class; with neither, the node stays plain and has no methods.
    if (scriptObject == nullptr && scriptClass != nullptr) scriptObject = newScriptObject(scriptClass);
    if (scriptObject != nullptr) {
        scriptObject_ = scriptObject;
        scriptHandle_ = newScriptHandle(scriptObject);
        if (scriptHandle_ < 0) scriptHandle_ = 0;
    }
    // Must come after scriptObject_ is set, since the lookup returns at once without an object.
    lookUpMethodsIfNeeded();
}

void GraphNode::lookUpMethodsIfNeeded() {
    // Any index but 0 is final. If no manager existed at construction the index stays 0, and
    // processFrame tries again.
    if (methodIndex_ != 0 || scriptObject_ == nullptr) return;
    if (NodeGraphManager* manager = getNodeGraphManager()) {
        methodIndex_ = manager->methodIndexForClass(getScriptObjectClass(scriptObject_));
    }
}

// A script object whose class defines none of the five methods has index -1, so its node is also
// reported as not thread-safe.
bool GraphNode::isThreadSafe() const { return methodIndex_ == 0; }

// Does no lookup of its own, unlike processFrame: structure checks run this on job workers, and a
// lookup may write the manager's shared map.
void GraphNode::prepareFrame(const NodeGraphFrameContext& context, GraphNode*) {
    const ScriptNodeMethods* methods = methodsOf(methodIndex_);
    if (methods == nullptr || methods->prepare.empty()) return;
    ScriptNodeFrameData data = frameDataOf(context);
    ScriptCall call(methods->prepare);
    call.addPointerArg(&data);
    callNodeMethod(call, scriptObject_);
}

void GraphNode::processFrame(int32_t, const NodeGraphFrameContext& context, void*, void*) {
    // Only a node with a script object looks its methods up: a plain node
    // keeps its thread safety.
    lookUpMethodsIfNeeded();
    const ScriptNodeMethods* methods = methodsOf(methodIndex_);
    if (methods == nullptr || methods->process.empty()) return;
    ScriptNodeFrameData data = frameDataOf(context);
    ScriptCall call(methods->process);
    call.addPointerArg(&data);
    // This is the object that activate resolved from the output's script handle, null when it has
    // none; it is not the node's own object.
    call.addObjectArg(context.scriptObject);
    callNodeMethod(call, scriptObject_);
}

// The node keeps the full double while the script method receives a float. After the script call
// the time goes on to the inputs, whatever their weight. A node with a method record but no
// SetTime returns early, and its inputs are not reached.
void GraphNode::setTime(double seconds) {
    value_ = seconds;
    if (methodIndex_ >= 1) {
        const ScriptNodeMethods* methods = methodsOf(methodIndex_);
        if (methods == nullptr || methods->setTime.empty()) return;
        ScriptCall call(methods->setTime);
        call.addFloatArg(static_cast<float>(seconds));
        callNodeMethod(call, scriptObject_);
    }
    for (int32_t i = 0; i < inputCount(); ++i) {
        GraphNode* node = input(i).node;
        if (isGraphNodePointer(node)) node->setTime(seconds);
    }
}

// Spreads like setTime: own field first, then the script method, then the inputs, with the same
// early return when the record lacks SetPlayState.
void GraphNode::setPlayState(int32_t state) {
    playState_ = state;
    if (methodIndex_ >= 1) {
        const ScriptNodeMethods* methods = methodsOf(methodIndex_);
        if (methods == nullptr || methods->setPlayState.empty()) return;
        ScriptCall call(methods->setPlayState);
        call.addEnumArg(state);
        callNodeMethod(call, scriptObject_);
    }
    for (int32_t i = 0; i < inputCount(); ++i) {
        GraphNode* node = input(i).node;
        if (isGraphNodePointer(node)) node->setPlayState(state);
    }
}

void GraphNode::beforeDestroy() {
    // The script method runs first because it needs the object as its target; only then are the
    // handle freed and the pointer cleared.
    if (const ScriptNodeMethods* methods = methodsOf(methodIndex_); methods != nullptr && !methods->destroy.empty()) {
        ScriptCall call(methods->destroy);
        callNodeMethod(call, scriptObject_);
    }
    if (scriptHandle_ > 0) freeScriptHandle(scriptHandle_);
    scriptHandle_ = 0;
    scriptObject_ = nullptr;
}

ScriptClass* GraphNode::scriptClass() const {
    // Without a script object the node counts as the cached general node class; the result is null
    // when there is no cache.
    if (scriptObject_ != nullptr) return getScriptObjectClass(scriptObject_);
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(kScriptCacheGraphNodeClass) : nullptr;
}

bool GraphNode::isOfScriptClass(ScriptClass* scriptClass) const {
    return scriptClass != nullptr && isScriptSubclassOf(this->scriptClass(), scriptClass);
}

ScriptTypeObject* GraphNode::scriptTypeObject() const { return getScriptTypeObject(scriptClass()); }

// --- handles for scripts -------------------------------------------------------------------

bool NodeHandle::validateForScript() const {
    // A false result comes with a script error already raised, so the caller only has to return.
    // The order of the tests picks the message: never assigned, no node, then destroyed.
    if (generation == 0) {
        raiseScriptInvalidOperationError("The node handle was never given a node");
        return false;
    }
    if (slot == nullptr) {
        raiseNullReferenceErrorFormatted("The node handle has no node");
        return false;
    }
    if (!isValid()) {
        raiseScriptInvalidOperationError("The node of this handle has been destroyed");
        return false;
    }
    return true;
}

bool NodeHandle::validateOptionalForScript(bool allowEmpty) const {
    if (generation == 0) {
        // Empty is accepted only when the slot is null too; generation 0 with a slot is refused
        // even if allowEmpty is set. After true, callers that allow empty must still test the
        // slot.
        if (slot == nullptr && allowEmpty) return true;
        raiseScriptInvalidArgumentError("The node handle was never given a node");
        return false;
    }
    if (slot == nullptr) {
        if (allowEmpty) return true;
        raiseScriptArgumentNullError("node");
        return false;
    }
    if (!isValid()) {
        raiseScriptInvalidOperationError("The node of this handle has been destroyed");
        return false;
    }
    return true;
}

void injectNodeHandle(ScriptObject* object, NodeHandle handle) {
    if (object == nullptr) return;
    ScriptClass* objectClass = getScriptObjectClass(object);
    if (isScriptValueTypeClass(objectClass)) {
        // The script struct must declare the slot first and the generation right after it: with
        // 8-byte pointers they land at offsets 0 and 8 past the header.
        char* fields = reinterpret_cast<char*>(object) + kScriptObjectHeaderSize;
        std::memcpy(fields, &handle.slot, sizeof handle.slot);
        std::memcpy(fields + sizeof handle.slot, &handle.generation, sizeof handle.generation);
    } else {
        ScriptMethodRef setter =
            findScriptMethodInHierarchy(objectClass, kScriptNodeSetHandleMethod, kScriptMethodInstanceOnly);
        if (!setter.empty()) {
            ScriptCall call(setter);
            // The setter takes the generation first, the reverse of the field order above.
            call.addIntArg(handle.generation);
            call.addNativeIntArg(reinterpret_cast<intptr_t>(handle.slot));
            callNodeMethod(call, object);
        }
    }
    ScriptObject* exception = nullptr;
    // Runs last so that the constructor can already use the handle. An object without a setter is
    // still constructed, only without a handle.
    invokeDefaultConstructor(object, &exception);
}

ScriptObject* createScriptNodeObject(GraphNode& node, ScriptClass* scriptClass) {
    // Each call makes a new object, even when the node already holds a script object of its own.
    if (!node.isOfScriptClass(scriptClass)) return nullptr;
    ScriptObject* object = newScriptObject(scriptClass);
    if (object == nullptr) return nullptr;
    injectNodeHandle(object, node.handle());
    return object;
}

}  // namespace engine
