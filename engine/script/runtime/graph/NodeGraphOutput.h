#pragma once
// Outputs of the weighted node graph and its one traversal.
//
// A NodeGraphOutput binds graph nodes to owner components (binding i is entry
// i of its owners, nodes, hashes and ports) and carries the time at which its
// graph is evaluated. WeightedNodeGraph::visitWeighted walks a node's weighted
// inputs depth-first, visits every node whose accumulated weight is above 0
// (parents before inputs), tracks whether every node reached may run on a
// worker, and folds which node sits at which input index into a 64-bit
// structure hash, which the manager compares to notice structural edits.
//
// Threads: time advance and structure checks run on job workers and write
// only their own output's frame context; everything else is main-thread work.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "platform/ScriptRuntimeApi.h"
#include "script/runtime/graph/GraphNode.h"

namespace engine {

struct NodeTime {
    double seconds = 0.0;
    uint64_t ticks = 0;
    uint32_t rate = 0;  // ticks per second; 0 = continuous time, ticks stay 0
};

// delta in seconds (rate 0) or in ticks of the time's own rate.
NodeTime addNodeTime(const NodeTime& time, const NodeTime& delta);

struct NodeGraphFrameContext {
    int32_t frameCounter = 0;  // time advances since the last connect
    NodeTime currentTime;
    NodeTime previousTime;
    float timeScale = 0.0f;
    uint8_t threadSafe = 1;  // every node reached at the last connect is thread-safe
    int32_t changeFlags = 0;  // bit 0: structure changed since the last advance
    ScriptObject* scriptObject = nullptr;
};

constexpr int32_t kGraphStructureChanged = 1;

// Update modes of an output.
constexpr int32_t kGraphUpdateFrameDelta = 0;
constexpr int32_t kGraphUpdateFrameDeltaAlt = 1;
constexpr int32_t kGraphUpdateUnscaled = 2;
constexpr int32_t kGraphUpdateManual = 3;  // never registered with the manager

constexpr int32_t kGraphPhaseCount = 7;
constexpr int32_t kGraphDefaultPhase = 2;

class NodeGraphOutput;
struct OutputBindingRecord;
// A processor runs once per phase over the records of its group.
using GraphProcessor = void (*)(const OutputBindingRecord* records, uint32_t count);

struct GraphProcessorEntry {
    GraphProcessor processor;
    int32_t phase;
};

// What the graph system calls on the owners of outputs (components).
class NodeGraphOwner {
public:
    virtual ~NodeGraphOwner() = default;
    virtual void listProcessors(DynamicArray<GraphProcessorEntry>& out) = 0;
    // Called on a job worker for thread-safe outputs.
    virtual void structureChanged(NodeGraphFrameContext& context, GraphNode* node, int32_t port) = 0;
    virtual void setUpdateMode(int32_t mode) = 0;
    virtual int32_t getUpdateMode() const = 0;
    virtual void setTime(double seconds) = 0;
    virtual double getTime() const = 0;
    virtual void playGraph(NodeHandleSlot* slot, int32_t generation, ScriptObject* scriptObject) = 0;
    virtual void beforeOutputCreated() {}
    virtual void afterUpdateModeSet() {}
    // The owner's instance id in the manager's component list; 0 when none.
    virtual int32_t ownerInstanceId() const { return 0; }
    // The output this owner plays, null when none.
    virtual NodeGraphOutput* ownedOutput() const = 0;
};

struct OutputBindingRecord {
    NodeGraphOutput* output;
    NodeGraphOwner* owner;
    int32_t port;
    GraphNode* node;
    uint64_t structureHash;
};

using WeightedCallback = void (*)(void* userData, GraphNode* node, GraphNode* parent, void* a, void* b, void* c);

struct WeightedVisitor {
    WeightedCallback callback = nullptr;
    uint8_t threadSafe = 1;
    uint64_t structureHash = 0;
    uint8_t followKind1 = 0;
};

// The multiplier that spreads a node's address over the hash.
constexpr uint64_t kStructureHashMultiplier = 0x106689D45497FDB5ull;

// A real 64-bit rotate: the shift count is taken modulo 64.
constexpr uint64_t rotateLeft64(uint64_t value, uint32_t count) {
    count &= 63u;
    return count == 0 ? value : (value << count) | (value >> (64u - count));
}

// The hash term of input i fed by `node` (0 for an empty input).
constexpr uint64_t structureHashTerm(uint64_t nodeIdentity, uint32_t inputIndex) {
    return rotateLeft64(nodeIdentity * kStructureHashMultiplier, inputIndex + 1u);
}

namespace WeightedNodeGraph {
// Walks iteratively (an explicit stack), so graph depth never reaches the
// thread's stack limit; the order is that of the recursive description.
void visitWeighted(WeightedVisitor& visitor, void* userData, GraphNode* node, GraphNode* parent, void* a, void* b,
                   void* c, float weight);
}  // namespace WeightedNodeGraph

class NodeGraphOutput {
public:
    NodeGraphOutput();
    ~NodeGraphOutput();
    NodeGraphOutput(const NodeGraphOutput&) = delete;
    NodeGraphOutput& operator=(const NodeGraphOutput&) = delete;

    void connect(GraphNode* node, NodeGraphOwner* owner, int32_t port, ScriptObject* scriptObject);
    void setUpdateMode(int32_t mode);
    void setPhase(int32_t phase);
    void activate();
    // Marks the output and frees its script handle; a registered output is
    // queued and the manager frees it after unregistering (true). An output
    // that was never registered stays with the caller, who frees it (false).
    bool destroy();
    void setTime(double seconds);

    int32_t updateMode() const { return updateMode_; }
    int32_t phase() const { return phase_; }
    bool isRegistered() const { return registered_ != 0; }
    bool isDestroyed() const { return destroy_ != 0; }
    uint32_t bindingCount() const { return static_cast<uint32_t>(nodes_.size()); }
    NodeGraphOwner* owner(uint32_t i) const { return owners_[static_cast<int32_t>(i)]; }
    GraphNode* node(uint32_t i) const { return nodes_[static_cast<int32_t>(i)]; }
    uint64_t hash(uint32_t i) const { return hashes_[static_cast<int32_t>(i)]; }
    int32_t port(uint32_t i) const { return ports_[static_cast<int32_t>(i)]; }
    const DynamicArray<NodeGraphOwner*>& owners() const { return owners_; }
    NodeGraphFrameContext& frameContext() { return context_; }
    const NodeGraphFrameContext& frameContext() const { return context_; }
    int32_t scriptHandle() const { return scriptHandle_; }

private:
    int32_t updateMode_ = 0;
    DynamicArray<NodeGraphOwner*> owners_ = DynamicArray<NodeGraphOwner*>(kMemNodeGraphArrays);
    DynamicArray<GraphNode*> nodes_ = DynamicArray<GraphNode*>(kMemNodeGraphArrays);
    DynamicArray<uint64_t> hashes_ = DynamicArray<uint64_t>(kMemNodeGraphArrays);
    DynamicArray<int32_t> ports_ = DynamicArray<int32_t>(kMemNodeGraphArrays);
    NodeGraphFrameContext context_;
    int32_t phase_ = kGraphDefaultPhase;
    uint8_t registered_ = 0;
    uint8_t destroy_ = 0;
    int32_t scriptHandle_ = 0;
};

NodeGraphOutput* newNodeGraphOutput();
void deleteNodeGraphOutput(NodeGraphOutput* output);

// The prepare visitor from the node: hash of the graph below it.
uint64_t computeStructureHash(NodeGraphOutput& output, GraphNode* node);
// Clears the change flags, takes the time scale, counts the frame and moves time on.
void advanceOutputTime(NodeGraphOutput& output, float deltaSeconds);

}  // namespace engine
