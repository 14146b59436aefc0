#pragma once
// The vertex of the weighted node graph: a node reads weighted inputs (other
// nodes) and is read by its outputs (consumer nodes). Its ports live in a
// pooled record of one of five size classes; script code holds a node through
// a NodeHandle, which points to a handle slot whose generation changes when
// the node is destroyed, so a handle goes invalid instead of dangling.
//
// Nodes are destroyed only through the manager (scheduleGraphNodeDestroy):
// the node and its whole input subtree are queued and destroyed at the start
// of the manager's next phase evaluation. A destroyed node's slot returns to
// the slot free stack with its generation raised (a slot whose generation
// would wrap is retired), so slots are reused and old handles stay invalid.
//
// Threads: nodes are created, connected and destroyed on the main thread;
// structure checks read thread-safe graphs on job workers meanwhile. The
// port pools and the slot stack are lock-free with atomic counters.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"
#include "core/sync/LockFreeStack.h"
#include "platform/ScriptRuntimeApi.h"

namespace engine {

class GraphNode;
struct NodeGraphFrameContext;

// Node-graph records (nodes, outputs, port records, slots, queue entries).
constexpr MemoryLabel kMemNodeGraphRecords = kMemNodeGraph;
// The graph's dynamic arrays.
constexpr MemoryLabel kMemNodeGraphArrays = kMemSmallArray;

// An input entry whose node has this value is fed by an output binding, not a
// node; it is never dereferenced.
inline GraphNode* const kGraphOutputMarker = reinterpret_cast<GraphNode*>(uintptr_t(2));
inline bool isGraphNodePointer(const GraphNode* node) { return node != nullptr && node != kGraphOutputMarker; }

struct NodePort {
    float weight;
    GraphNode* node;
};

constexpr int32_t kNodePortClassCount = 5;

// A pooled record's two arrays start in storage that follows the record in
// its own block (inputs, then outputs), so a walk over a node's inputs reads
// one block; only a class-4 record that doubles moves them to the heap.
struct NodePortRecord {
    void* link[2];  // the free stack's words
    DynamicArray<NodePort> inputs = DynamicArray<NodePort>(kMemNodeGraphArrays);
    DynamicArray<NodePort> outputs = DynamicArray<NodePort>(kMemNodeGraphArrays);
    int32_t sizeClass = 0;
};

// The capacity of both arrays of a class-k record: 4, 8, 16, 32, 64.
constexpr uint32_t nodePortCapacity(int32_t sizeClass) { return 4u << sizeClass; }

// Records a thread returned lately, kept for its next takes of the same class
// (one per thread, bound to one pool set at a time).
struct NodePortThreadCache;

class NodePortPools {
public:
    NodePortPools();
    ~NodePortPools();
    NodePortPools(const NodePortPools&) = delete;
    NodePortPools& operator=(const NodePortPools&) = delete;

    NodePortRecord* acquire(int32_t sizeClass);
    void release(NodePortRecord* record);
    // Class 4 doubles in place; other classes move to the next class.
    NodePortRecord* grow(NodePortRecord* record);
    // Once per frame: restocks empty classes that were ever used.
    void refill();
    // Frees every free record (records in use stay with their nodes).
    void destroy();

    void setGrowthFactor(float factor) { growthFactor_ = factor; }
    bool refillRequested() const { return refillFlag_.load(std::memory_order_relaxed) != 0; }
    int32_t totalRecords(int32_t sizeClass) const {
        return classes_[sizeClass].total.load(std::memory_order_relaxed);
    }
    // Records given to nodes (those waiting in threads' caches are free).
    int32_t recordsInUse(int32_t sizeClass) const;

private:
    friend void closePortCache(void*);

    NodePortRecord* allocateRecord(int32_t sizeClass);
    // The calling thread's cache, bound to these pools; null while the thread ends.
    NodePortThreadCache* threadCache();
    // Under the cache lock: the cache's records go to the free stacks and it
    // leaves these pools.
    void takeBackCacheLocked(NodePortThreadCache& cache);

    // One cache line per class: a class's head and counters change together,
    // and threads working on different classes do not share a line.
    struct alignas(64) SizeClass {
        LockFreeStack free;
        std::atomic<int32_t> total{0};
        std::atomic<int32_t> inUse{0};
    };

    float growthFactor_ = 1.0f;
    std::atomic<int32_t> refillFlag_{0};
    SizeClass classes_[kNodePortClassCount];
    // Every thread cache bound to these pools (under the cache lock). A
    // cached record still counts in its class's in-use counter.
    DynamicArray<NodePortThreadCache*> caches_ = DynamicArray<NodePortThreadCache*>(kMemNodeGraphArrays);
};

struct NodeHandleSlot {
    void* link[2];  // the free stack's words
    int32_t generation;
    GraphNode* node;
};

// Generation of the slots prepared at install, and of slots made later.
constexpr int32_t kPreparedSlotGeneration = 11;
constexpr int32_t kLateSlotGeneration = 10;
constexpr int32_t kPreparedSlotCount = 128;

struct NodeHandle {
    NodeHandleSlot* slot = nullptr;
    int32_t generation = 0;

    bool isValid() const { return slot != nullptr && slot->generation == generation; }
    // For internal calls: raise the script exception that fits and return
    // false, or return true.
    bool validateForScript() const;
    bool validateOptionalForScript(bool allowEmpty) const;
};

// The slot free stack and every slot ever made (freed at shut-down).
class NodeHandleSlots {
public:
    NodeHandleSlots() = default;
    ~NodeHandleSlots();
    NodeHandleSlots(const NodeHandleSlots&) = delete;
    NodeHandleSlots& operator=(const NodeHandleSlots&) = delete;

    void prepare(int32_t count);
    NodeHandleSlot* take();
    // The node is gone: the generation is raised and the slot reused, unless
    // raising would wrap it, which retires the slot.
    void recycle(NodeHandleSlot* slot);
    void destroy();
    // Slots made so far (prepared ones included).
    uint32_t slotCount() const { return static_cast<uint32_t>(all_.size()); }

private:
    NodeHandleSlot* makeSlot(int32_t generation);

    LockFreeStack free_;
    DynamicArray<NodeHandleSlot*> all_ = DynamicArray<NodeHandleSlot*>(kMemNodeGraphArrays);
};

// Lock flags.
constexpr int32_t kNodeInputsLocked = 1;
constexpr int32_t kNodeWeightsLocked = 2;
constexpr int32_t kNodeNotDestroyable = 4;
// Lifecycle flags.
constexpr int32_t kNodeDestroyScheduled = 1;
constexpr int32_t kNodeDestroyWhenDisconnected = 2;

// The kind the traversal may follow regardless of weight, and the kind of
// nodes made from scripts.
constexpr int32_t kNodeKindFollowed = 1;
constexpr int32_t kNodeKindScript = 3;

class GraphNode {
public:
    explicit GraphNode(int32_t kind);
    // A script node: with an object the node holds it; with only a class a
    // new object of it (constructor not run) is made and held; the class's
    // method record is looked up either way.
    GraphNode(int32_t kind, ScriptClass* scriptClass, ScriptObject* scriptObject);
    virtual ~GraphNode();
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    virtual bool isThreadSafe() const;
    virtual void prepareFrame(const NodeGraphFrameContext& context, GraphNode* parent);
    virtual void setDuration(double seconds);
    virtual double getDuration() const;
    virtual void setTime(double seconds);
    virtual double getTime() const;
    virtual void setPlayState(int32_t state);
    virtual int32_t kind() const;
    virtual void propagateToInputs(void* a, void* b, void* c);
    virtual void processFrame(int32_t port, const NodeGraphFrameContext& context, void* owner, void* value);
    virtual ScriptClass* scriptClass() const;
    virtual bool isOfScriptClass(ScriptClass* scriptClass) const;
    virtual void beforeDestroy();
    virtual bool connectInput(GraphNode* source, int32_t index);
    virtual bool setOutput(GraphNode* consumer, int32_t index);

    ScriptTypeObject* scriptTypeObject() const;
    void disconnectInput(int32_t index);
    void setInputWeight(int32_t index, float weight);
    float getInputWeight(int32_t index) const;
    int32_t findInput(const GraphNode* node) const;
    NodeHandle handle();

    int32_t inputCount() const { return static_cast<int32_t>(ports_->inputs.size()); }
    int32_t outputCount() const { return static_cast<int32_t>(ports_->outputs.size()); }
    const NodePort& input(int32_t index) const { return ports_->inputs[index]; }
    const NodePort& output(int32_t index) const { return ports_->outputs[index]; }
    // Sets an input entry's node directly (an empty source of a connect, the marker).
    void setInputNode(int32_t index, GraphNode* node) { ports_->inputs[index].node = node; }
    void clearOutputEntry(int32_t index) { ports_->outputs[index].node = nullptr; }
    // Adds an output entry {0, null}; a node starts with one.
    void appendOutputSlot();
    int32_t portSizeClass() const { return ports_->sizeClass; }

    ScriptObject* scriptObject() const { return scriptObject_; }
    int32_t playState() const { return playState_; }
    int32_t kindWord() const { return kind_; }
    NodeHandleSlot* handleSlot() const { return slot_; }
    int16_t methodIndex() const { return methodIndex_; }
    int32_t lockFlags() const { return lockFlags_; }
    void setLockFlags(int32_t flags) { lockFlags_ = flags; }
    int32_t lifecycleFlags() const { return lifecycleFlags_; }
    void setLifecycleFlags(int32_t flags) { lifecycleFlags_ = flags; }

protected:
    NodeHandleSlot* takeSlotIfNeeded();

private:
    void initPorts();
    void lookUpMethodsIfNeeded();

    ScriptObject* scriptObject_ = nullptr;
    NodePortRecord* ports_ = nullptr;
    int32_t playState_ = 1;
    int32_t kind_;
    NodeHandleSlot* slot_ = nullptr;
    int16_t methodIndex_ = 0;
    int32_t scriptHandle_ = 0;
    double value_ = 0.0;
    double duration_ = 0.0;
    int32_t lockFlags_ = 0;
    int32_t lifecycleFlags_ = 0;
    // Place in the manager's list of live nodes, which it frees at shut-down.
    int32_t liveIndex_ = -1;

    friend class NodeGraphManager;
};

// True when nothing was to be done (no target or the output marker) or the
// connection was made.
bool connectGraphNodes(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort);
void scheduleGraphNodeDestroy(GraphNode* node);

// A node of the manager's records (label kMemNodeGraphRecords); destroyed by
// the manager only.
template <typename Node, typename... Args>
Node* newGraphNode(Args&&... args) {
    void* block = memAllocateSimple(sizeof(Node), kMemNodeGraphRecords, alignof(Node), ENGINE_MEM_SITE);
    return new (block) Node(static_cast<Args&&>(args)...);
}
// Runs the node's deleting destruction as the manager does.
void deleteGraphNode(GraphNode* node);

}  // namespace engine
