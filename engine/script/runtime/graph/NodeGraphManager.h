#pragma once
// The engine-wide driver of the weighted node graph: registration tables of
// outputs per phase (thread-safe bindings checked on job workers, the others on
// the main thread), processor groups, the queues that defer structural changes
// to the start of the next phase evaluation, the node port pools, the handle
// slots and the per-class records of script node methods.
//
// Frame hooks: time advance (every frame and each fixed step while playing),
// phases 0 and 1 in the fixed-step block while playing, 2 after the update list,
// 3 and 4 while playing, 5 after the late-update list, and 6 while rendering is
// enabled and the current device allows the graph's render phase.
//
// Threads: main thread, except the structure checks and time advance that it
// spreads over the job system; registration requested during an evaluation
// waits on a lock-free queue, and unregistration and node destruction are
// always queued and run at the start of a phase, so no table changes while
// jobs read it.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/sync/LockFreeStack.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/runtime/graph/GraphNode.h"
#include "script/runtime/graph/NodeGraphOutput.h"

namespace engine {

// The five methods a script node class may define, in this order.
struct ScriptNodeMethods {
    ScriptMethodRef prepare;
    ScriptMethodRef process;
    ScriptMethodRef setTime;
    ScriptMethodRef setPlayState;
    ScriptMethodRef destroy;
};

struct ProcessorGroup {
    GraphProcessor processor = nullptr;
    DynamicArray<OutputBindingRecord> records = DynamicArray<OutputBindingRecord>(kMemNodeGraphArrays);
};

// Frame-table slots of the graph's hooks.
constexpr int32_t kGraphSlotAdvance = 30;
constexpr int32_t kGraphSlotFixedAdvance = 33;
inline constexpr int32_t kGraphPhaseSlots[kGraphPhaseCount] = {36, 41, 51, 54, 56, 67, 78};

class NodeGraphManager {
public:
    NodeGraphManager();
    ~NodeGraphManager();
    NodeGraphManager(const NodeGraphManager&) = delete;
    NodeGraphManager& operator=(const NodeGraphManager&) = delete;

    void install();
    void registerOutput(NodeGraphOutput* output);
    void queueUnregister(NodeGraphOutput* output);
    void unregisterOutput(NodeGraphOutput* output);
    void scheduleNodeDestroy(GraphNode* node);
    void removeComponent(NodeGraphOwner* component);
    void evaluatePhase(int32_t phase);
    void flushFrameCaches();
    void advanceOutputs();
    void advanceFixedOutputs();
    void drainNodeDestroyQueue();

    // Every node made while the manager lives; the manager frees those left at shut-down.
    void trackNode(GraphNode* node);
    void untrackNode(GraphNode* node);
    uint32_t liveNodeCount() const { return static_cast<uint32_t>(liveNodes_.size()); }

    int16_t methodIndexForClass(ScriptClass* scriptClass);
    const ScriptNodeMethods* getNodeMethods(int32_t index) const;
    uint32_t methodRecordCount() const { return static_cast<uint32_t>(methods_.size()); }

    // Components that own outputs, by instance id; the creating module fills it.
    void addComponentId(int32_t instanceId) { componentIds_.push_back(instanceId); }
    const DynamicArray<int32_t>& componentIds() const { return componentIds_; }
    // How an id of the list leads to its owner: through the object registry
    // to a graph component unless another resolver is set.
    using OwnerResolver = NodeGraphOwner* (*)(int32_t instanceId);
    void setOwnerResolver(OwnerResolver resolver) { resolveOwner_ = resolver; }
    NodeGraphOwner* ownerForInstanceId(int32_t instanceId) const {
        return resolveOwner_ != nullptr ? resolveOwner_(instanceId) : nullptr;
    }

    NodePortPools& portPools() { return pools_; }
    NodeHandleSlots& handleSlots() { return slots_; }
    const DynamicArray<OutputBindingRecord>& parallelBindings(int32_t phase) const { return parallel_[phase]; }
    const DynamicArray<OutputBindingRecord>& mainThreadBindings(int32_t phase) const { return mainThread_[phase]; }
    const DynamicArray<ProcessorGroup>& processorGroups(int32_t phase) const { return processors_[phase]; }
    const DynamicArray<NodeGraphOutput*>& outputs() const { return outputs_; }
    const DynamicArray<NodeGraphOutput*>& fixedOutputs() const { return fixedOutputs_; }
    bool isEvaluating() const { return evaluating_ != 0; }

private:
    void registerNow(NodeGraphOutput* output);
    void removeComponentId(int32_t instanceId);
    void removeOutputBindings(NodeGraphOutput* output);
    void drainRegisterQueue();
    void drainUnregisterQueue();
    void advanceList(const DynamicArray<NodeGraphOutput*>& list, bool fixedStep);

    DynamicArray<OutputBindingRecord> parallel_[kGraphPhaseCount];
    DynamicArray<OutputBindingRecord> mainThread_[kGraphPhaseCount];
    DynamicArray<ProcessorGroup> processors_[kGraphPhaseCount];
    DynamicArray<NodeGraphOutput*> outputs_ = DynamicArray<NodeGraphOutput*>(kMemNodeGraphArrays);
    DynamicArray<NodeGraphOutput*> fixedOutputs_ = DynamicArray<NodeGraphOutput*>(kMemNodeGraphArrays);
    std::map<ScriptClass*, int16_t> classMap_;
    DynamicArray<ScriptNodeMethods> methods_ = DynamicArray<ScriptNodeMethods>(kMemNodeGraphArrays);
    uint8_t evaluating_ = 0;
    DynamicArray<int32_t> componentIds_ = DynamicArray<int32_t>(kMemNodeGraphArrays);
    OwnerResolver resolveOwner_ = nullptr;
    DynamicArray<GraphNode*> liveNodes_ = DynamicArray<GraphNode*>(kMemNodeGraphArrays);

    LockFreeStack registerQueue_;
    LockFreeStack unregisterQueue_;
    LockFreeStack destroyQueue_;
    NodePortPools pools_;
    NodeHandleSlots slots_;
    bool installed_ = false;
};

NodeGraphManager* getNodeGraphManager();
// The module's hooks; tests call them directly.
void createNodeGraphManager();
void destroyNodeGraphManager();

// What the render phase's gate asks of the current device.
bool isGraphRenderPhaseAllowed();

}  // namespace engine
