#pragma once
// The component that owns one node graph output, plays a node graph into it
// and processes it every frame in phase 2 (abstract). Component classes built
// on it answer the update mode, the structure-change notification and the
// two hooks around the output's creation.
//
// Main thread only; structureChanged runs on a job worker for thread-safe graphs.

#include "objects/entities/ToggleableComponent.h"
#include "script/runtime/graph/NodeGraphOutput.h"

namespace engine {

class WeightedGraphComponentBase : public ToggleableComponent, public NodeGraphOwner {
public:
    WeightedGraphComponentBase(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}
    ~WeightedGraphComponentBase() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The pre-play hook, a new output in the component's update mode, the
    // post-mode hook, then the output bound to the slot's node and activated.
    // The caller has validated the handle.
    void playGraph(NodeHandleSlot* slot, int32_t generation, ScriptObject* scriptObject) override;
    void destroyOutput();
    // Phase 2, effective only while the output is not registered.
    void setDefaultPhase();
    void setTime(double seconds) override;
    double getTime() const override;
    void listProcessors(DynamicArray<GraphProcessorEntry>& out) override;
    // Leaves the manager, then ends the output.
    void detach();

    NodeGraphOutput* ownedOutput() const override { return output_; }
    int32_t ownerInstanceId() const override { return getInstanceId(); }

private:
    NodeGraphOutput* output_ = nullptr;
};

// The processor of the class: every record's graph is walked from its node and
// each node reached with weight above 0 processes its frame, parents first.
void processGraphOutputs(const OutputBindingRecord* records, uint32_t count);

// The manager's way from an id of its component list to the owner: the live
// object of the id when it is a graph component, else null.
NodeGraphOwner* findGraphComponentForInstanceId(int32_t instanceId);

void registerWeightedGraphComponentBaseClass();

}  // namespace engine
