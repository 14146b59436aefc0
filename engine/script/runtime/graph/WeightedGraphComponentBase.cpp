/*
 * Plays a node graph on behalf of a component and runs the process step for the outputs the
 * manager hands over. Playing ends any earlier output, then creates, connects and activates a new
 * one, and records the component's instance id so the manager can find it. Each phase run then
 * walks the graph of every record it is given and calls processFrame on the nodes reached.
 * Detaching removes the component from the manager before its output is given up.
 */
#include "script/runtime/graph/WeightedGraphComponentBase.h"

#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "script/runtime/graph/NodeGraphManager.h"

namespace engine {

namespace {

ClassDescriptor gWeightedGraphComponentBaseDescriptor;

// The class's registration flag words.
constexpr uint32_t kWeightedGraphComponentFlags = 0x80000000u;
constexpr uint32_t kWeightedGraphComponentSecondFlags = 1;

// Here b carries the port number itself, not an address; it is packed that way in
// processGraphOutputs. The owner arrives in a.
void processCallback(void* userData, GraphNode* node, GraphNode*, void* a, void* b, void* c) {
    const auto port = static_cast<int32_t>(reinterpret_cast<intptr_t>(b));
    node->processFrame(port, *static_cast<const NodeGraphFrameContext*>(userData), a, c);
}

}  // namespace

WeightedGraphComponentBase::~WeightedGraphComponentBase() { detach(); }

ClassDescriptor* WeightedGraphComponentBase::staticDescriptor() { return &gWeightedGraphComponentBaseDescriptor; }
const ClassDescriptor* WeightedGraphComponentBase::classDescriptor() const {
    return &gWeightedGraphComponentBaseDescriptor;
}

void WeightedGraphComponentBase::playGraph(NodeHandleSlot* slot, int32_t, ScriptObject* scriptObject) {
    beforeOutputCreated();
    // Playing again ends the output that played before, so it does not leak.
    if (output_ != nullptr) destroyOutput();
    output_ = newNodeGraphOutput();
    // The mode has to be in place before activate, which registers the output unless it is manual.
    output_->setUpdateMode(getUpdateMode());
    afterUpdateModeSet();
    // Port -1 selects the node's last output. With a null slot, connect reports an error and adds
    // no binding, so the test below leaves the id out.
    output_->connect(slot != nullptr ? slot->node : nullptr, this, -1, scriptObject);
    output_->activate();
    // The manager finds the owners of registered outputs by id; unregistering
    // the output takes the id out again.
    NodeGraphManager* manager = getNodeGraphManager();
    if (manager != nullptr && getInstanceId() != 0 && output_->updateMode() != kGraphUpdateManual &&
        output_->bindingCount() > 0) {
        manager->addComponentId(getInstanceId());
    }
}

void WeightedGraphComponentBase::destroyOutput() {
    if (output_ == nullptr) return;
    NodeGraphOutput* output = output_;
    // Cleared first, so the component no longer refers to an output that may be freed. When
    // destroy returns true the manager frees it later, and deleting it here would free it twice.
    output_ = nullptr;
    if (!output->destroy()) deleteNodeGraphOutput(output);
}

void WeightedGraphComponentBase::setDefaultPhase() {
    if (output_ != nullptr) output_->setPhase(kGraphDefaultPhase);
}

void WeightedGraphComponentBase::setTime(double seconds) {
    if (output_ != nullptr) output_->setTime(seconds);
}

double WeightedGraphComponentBase::getTime() const {
    return output_ != nullptr ? output_->frameContext().currentTime.seconds : 0.0;
}

void WeightedGraphComponentBase::listProcessors(DynamicArray<GraphProcessorEntry>& out) {
    out.push_back(GraphProcessorEntry{&processGraphOutputs, kGraphDefaultPhase});
}

void WeightedGraphComponentBase::detach() {
    if (NodeGraphManager* manager = getNodeGraphManager()) manager->removeComponent(this);
    destroyOutput();
}

void processGraphOutputs(const OutputBindingRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const OutputBindingRecord& record = records[i];
        WeightedVisitor visitor;
        visitor.callback = &processCallback;
        // Unlike the prepare walk, this one skips inputs without positive weight whatever their
        // kind, so their subtrees are not processed.
        visitor.followKind1 = 0;
        WeightedNodeGraph::visitWeighted(visitor, &record.output->frameContext(), record.node, nullptr, record.owner,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(record.port)), nullptr, 1.0f);
    }
}

NodeGraphOwner* findGraphComponentForInstanceId(int32_t instanceId) {
    ReflectedObject* object = instanceId != 0 ? findLiveObject(instanceId) : nullptr;
    // The type test must precede the cast, as an id can name any live object. The cast goes
    // through the component class so that the compiler can adjust the pointer to the owner
    // interface.
    if (object == nullptr || !object->isDerivedFrom(gWeightedGraphComponentBaseDescriptor)) return nullptr;
    return static_cast<WeightedGraphComponentBase*>(object);
}

void registerWeightedGraphComponentBaseClass() {
    ClassRegistration record = makeClassRegistration(
        &gWeightedGraphComponentBaseDescriptor, ToggleableComponent::staticDescriptor(), nullptr,
        kClassNameWeightedGraphComponentBase, kClassIdWeightedGraphComponentBase, sizeof(WeightedGraphComponentBase),
        true);
    // Both flag words must be filled in before the record is handed to registerClassRecord.
    record.flags = kWeightedGraphComponentFlags;
    record.secondFlags = kWeightedGraphComponentSecondFlags;
    registerClassRecord(record);
}

}  // namespace engine
