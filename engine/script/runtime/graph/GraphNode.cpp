/*
 * Gives graph nodes their ports, the pooled records that hold those ports, and the slots that
 * handles point to. A node takes a record of class 0 when it is built, moves to a record of a
 * larger class as ports are added, and returns its record and slot when destroyed. Records come
 * from the thread's cache, then the class's free stack, then a new allocation. Pools and slots are
 * reached through the node graph manager, which must outlive their use. connectGraphNodes writes
 * both ends of a link; connectInput and setOutput write one end each.
 */
#include "script/runtime/graph/GraphNode.h"

#include <climits>
#include <cmath>
#include <new>

#include "core/log/Report.h"
#include "core/sync/Mutex.h"
#include "core/text/Format.h"
#include "platform/Tls.h"
#include "script/runtime/graph/NodeGraphManager.h"

namespace engine {

// --- port pools ------------------------------------------------------------------

// A take and a return on one thread touch only that thread's cache; the free
// stacks see records only when a cache is empty or full.
constexpr int32_t kCachedRecordsPerClass = 16;

// Trivially destructible, so it stays readable while a thread ends; the
// closer below gives its records back.
struct NodePortThreadCache {
    // Written under the cache lock; the owning thread compares it unlocked.
    std::atomic<NodePortPools*> pools{nullptr};
    // Written by the owning thread only; others read them under the cache lock.
    std::atomic<int32_t> count[kNodePortClassCount] = {};
    // Used as one stack per class: only the first count[k] entries are held by the cache, and
    // anything above them is a leftover pointer that must not be used.
    NodePortRecord* records[kNodePortClassCount][kCachedRecordsPerClass] = {};
    // The thread is ending: its takes and returns use the free stacks.
    bool closed = false;
};

namespace {

struct PortCacheLockTag {};
// Binding, unbinding and a thread's end: a process lock, so that a thread
// ending after the pools outlives nothing it needs.
Mutex& portCacheLock() { return processLock<PortCacheLockTag>(); }

thread_local NodePortThreadCache tPortCache;

}  // namespace

// A thread that ends gives its cache's records back. A thread key's
// destructor, not a thread_local object's: binding a cache then allocates
// nothing (a thread_local destructor is registered on first use, which ends
// the process when memory is short).
void closePortCache(void*) {
    MutexLock lock(&portCacheLock());
    // Set before the records go back, so that a take or return later in the thread's end does not
    // bind this cache again.
    tPortCache.closed = true;
    if (NodePortPools* owner = tPortCache.pools.load(std::memory_order_relaxed)) owner->takeBackCacheLocked(tPortCache);
}

// Returns the calling thread's cache bound to these pools, or null once the thread is closing. The
// usual case is one compare without the lock. A cache serves one pool object at a time: if it was
// bound to another, its records first go back to that one, since they must not mix.
NodePortThreadCache* NodePortPools::threadCache() {
    NodePortThreadCache& cache = tPortCache;
    if (cache.pools.load(std::memory_order_relaxed) == this) return &cache;
    if (cache.closed) return nullptr;
    static const platform::ThreadEndKey closer(&closePortCache);
    closer.arm(&tPortCache);
    MutexLock lock(&portCacheLock());
    // Pools that go away first take their caches back, so a bound owner is alive.
    if (NodePortPools* previous = cache.pools.load(std::memory_order_relaxed)) previous->takeBackCacheLocked(cache);
    caches_.push_back(&cache);
    cache.pools.store(this, std::memory_order_relaxed);
    return &cache;
}

// The caller holds the cache lock. Cached records still count in inUse, so the count is subtracted
// here as they move to the free stacks. The cache leaves caches_ by taking the last entry into its
// place, so the order of that list means nothing.
void NodePortPools::takeBackCacheLocked(NodePortThreadCache& cache) {
    for (int32_t k = 0; k < kNodePortClassCount; ++k) {
        const int32_t count = cache.count[k].load(std::memory_order_relaxed);
        for (int32_t i = 0; i < count; ++i) classes_[k].free.push(cache.records[k][i]);
        classes_[k].inUse.fetch_sub(count, std::memory_order_relaxed);
        cache.count[k].store(0, std::memory_order_relaxed);
    }
    for (int32_t i = 0; i < caches_.size(); ++i) {
        if (caches_[i] != &cache) continue;
        caches_[i] = caches_.back();
        caches_.pop_back();
        break;
    }
    cache.pools.store(nullptr, std::memory_order_relaxed);
}

// inUse also counts records that rest in caches, so those are subtracted. For example, 10 counted
// with 3 in one cache and 2 in another gives 5 held by nodes. The lock keeps caches from coming
// and going, but their owners may still change the counts, so the result is exact only when they
// are idle.
int32_t NodePortPools::recordsInUse(int32_t sizeClass) const {
    MutexLock lock(&portCacheLock());
    int32_t inUse = classes_[sizeClass].inUse.load(std::memory_order_relaxed);
    for (const NodePortThreadCache* cache : caches_) inUse -= cache->count[sizeClass].load(std::memory_order_relaxed);
    return inUse;
}

NodePortPools::NodePortPools() {
    for (SizeClass& sizeClass : classes_) LockFreeStack::create(&sizeClass.free);
}

NodePortPools::~NodePortPools() { destroy(); }

// One block holds the header, rounded up to the port alignment, then the inputs, then the outputs.
// With a capacity of 4, ports 0 to 3 are the inputs and 4 to 7 the outputs. The arrays borrow this
// storage, so freeing the block frees them too. Only total is counted here; the caller counts
// inUse.
NodePortRecord* NodePortPools::allocateRecord(int32_t sizeClass) {
    const uint32_t capacity = nodePortCapacity(sizeClass);
    constexpr size_t kHeader = (sizeof(NodePortRecord) + alignof(NodePort) - 1) / alignof(NodePort) * alignof(NodePort);
    void* block = memAllocateSimple(kHeader + 2 * capacity * sizeof(NodePort), kMemNodeGraphRecords,
                                    alignof(NodePortRecord), ENGINE_MEM_SITE);
    auto* record = new (block) NodePortRecord();
    record->sizeClass = sizeClass;
    auto* storage = reinterpret_cast<NodePort*>(static_cast<char*>(block) + kHeader);
    record->inputs.assignBorrowed(storage, 0, capacity);
    record->outputs.assignBorrowed(storage + capacity, 0, capacity);
    classes_[sizeClass].total.fetch_add(1, std::memory_order_relaxed);
    return record;
}

// A record from the cache leaves inUse alone, because it was never subtracted when it was
// returned. Records keep their old ports while they rest, so both arrays are cleared on the way
// out.
NodePortRecord* NodePortPools::acquire(int32_t sizeClass) {
    NodePortThreadCache* cache = threadCache();
    const int32_t cached = cache != nullptr ? cache->count[sizeClass].load(std::memory_order_relaxed) : 0;
    if (cached > 0) {
        NodePortRecord* record = cache->records[sizeClass][cached - 1];
        cache->count[sizeClass].store(cached - 1, std::memory_order_relaxed);
        record->inputs.clear();
        record->outputs.clear();
        return record;
    }
    if (auto* record = static_cast<NodePortRecord*>(classes_[sizeClass].free.pop())) {
        classes_[sizeClass].inUse.fetch_add(1, std::memory_order_relaxed);
        record->inputs.clear();
        record->outputs.clear();
        return record;
    }
    NodePortRecord* record = allocateRecord(sizeClass);
    classes_[sizeClass].inUse.fetch_add(1, std::memory_order_relaxed);
    // The free stack ran dry: this asks the next refill to stock up.
    refillFlag_.exchange(1, std::memory_order_relaxed);
    return record;
}

// A null cache is treated as a full one, which sends the record to the free stack. Only that path
// lowers inUse.
void NodePortPools::release(NodePortRecord* record) {
    if (record == nullptr) return;
    NodePortThreadCache* cache = threadCache();
    const int32_t cached =
        cache != nullptr ? cache->count[record->sizeClass].load(std::memory_order_relaxed) : kCachedRecordsPerClass;
    if (cached < kCachedRecordsPerClass) {
        cache->records[record->sizeClass][cached] = record;
        cache->count[record->sizeClass].store(cached + 1, std::memory_order_relaxed);
        return;
    }
    classes_[record->sizeClass].inUse.fetch_sub(1, std::memory_order_relaxed);
    classes_[record->sizeClass].free.push(record);
}

// Returns the record to use from now on, so the caller must replace its pointer and drop
// references to the old ports. The last class has no larger one, so its arrays double in place of
// a move. Elsewhere the ports are copied before the release, after which another thread may take
// the old record.
NodePortRecord* NodePortPools::grow(NodePortRecord* record) {
    const int32_t sizeClass = record->sizeClass;
    if (sizeClass == kNodePortClassCount - 1) {
        record->inputs.reserve(record->inputs.capacity() * 2);
        record->outputs.reserve(record->outputs.capacity() * 2);
        return record;
    }
    NodePortRecord* bigger = acquire(sizeClass + 1);
    for (const NodePort& port : record->inputs) bigger->inputs.push_back(port);
    for (const NodePort& port : record->outputs) bigger->outputs.push_back(port);
    release(record);
    return bigger;
}

// Stocks only classes that have been used and whose free stack is empty. The amount is a share of
// all records made so far, rounded down: with a total of 10 and a factor of 0.25, 2 records are
// added. These are not counted as in use.
void NodePortPools::refill() {
    if (refillFlag_.load(std::memory_order_relaxed) == 0) return;
    for (int32_t k = 0; k < kNodePortClassCount; ++k) {
        const int32_t total = classes_[k].total.load(std::memory_order_relaxed);
        if (total <= 0 || !classes_[k].free.isEmpty()) continue;
        const auto count = static_cast<int32_t>(std::floor(static_cast<float>(total) * growthFactor_));
        for (int32_t i = 0; i < count; ++i) classes_[k].free.push(allocateRecord(k));
    }
    refillFlag_.store(0, std::memory_order_relaxed);
}

// Caches go first: they hold records that must be freed too, and a pointer to these pools that
// must not outlive them. Each call removes the last cache from the list, which ends the loop.
// Records still held by nodes are not reached here.
void NodePortPools::destroy() {
    {
        MutexLock lock(&portCacheLock());
        while (!caches_.empty()) takeBackCacheLocked(*caches_.back());
    }
    for (int32_t k = 0; k < kNodePortClassCount; ++k) {
        while (auto* record = static_cast<NodePortRecord*>(classes_[k].free.pop())) {
            record->~NodePortRecord();
            memFree(record, kMemNodeGraphRecords);
            classes_[k].total.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

// --- handle slots ----------------------------------------------------------------

NodeHandleSlots::~NodeHandleSlots() { destroy(); }

// all_ keeps every slot made, whether free, taken or retired, so that destroy can free them all.
NodeHandleSlot* NodeHandleSlots::makeSlot(int32_t generation) {
    void* block = memAllocateSimple(sizeof(NodeHandleSlot), kMemNodeGraphRecords, alignof(NodeHandleSlot),
                                    ENGINE_MEM_SITE);
    auto* slot = new (block) NodeHandleSlot{{nullptr, nullptr}, generation, nullptr};
    all_.push_back(slot);
    return slot;
}

void NodeHandleSlots::prepare(int32_t count) {
    LockFreeStack::create(&free_);
    for (int32_t i = 0; i < count; ++i) free_.push(makeSlot(kPreparedSlotGeneration));
}

NodeHandleSlot* NodeHandleSlots::take() {
    if (auto* slot = static_cast<NodeHandleSlot*>(free_.pop())) return slot;
    return makeSlot(kLateSlotGeneration);
}

// Raising the generation makes handles to the old node stop matching: one made at generation 7 no
// longer fits a slot now at 8. The last generation handed out is INT32_MAX - 1; after it the slot
// is marked INT32_MAX and stays off the free stack.
void NodeHandleSlots::recycle(NodeHandleSlot* slot) {
    slot->node = nullptr;
    // A slot whose generation would wrap could make an old handle match again.
    if (slot->generation >= INT32_MAX - 1) {
        slot->generation = INT32_MAX;
        return;
    }
    ++slot->generation;
    free_.push(slot);
}

// The stack is emptied first, so that it does not keep pointers to freed slots.
void NodeHandleSlots::destroy() {
    free_.popAll();
    for (NodeHandleSlot* slot : all_) memFree(slot, kMemNodeGraphRecords);
    all_.clear();
}

// --- nodes -----------------------------------------------------------------------

namespace {

NodeGraphManager& managerForNodes() {
    if (getNodeGraphManager() == nullptr) {
        reportError("A graph node was made before the node graph manager; the manager starts now", 0, __FILE__,
                    __LINE__, kReportError, 0);
        createNodeGraphManager();
    }
    return *getNodeGraphManager();
}

}  // namespace

GraphNode::GraphNode(int32_t kind) : kind_(kind) { initPorts(); }

// A new node has no inputs and one unconnected output.
void GraphNode::initPorts() {
    NodeGraphManager& manager = managerForNodes();
    manager.trackNode(this);
    ports_ = manager.portPools().acquire(0);
    ports_->outputs.push_back(NodePort{0.0f, nullptr});
}

// Asks for the manager without starting one; when there is none, the record and slot are only
// forgotten. The slot is recycled only if it still names this node.
GraphNode::~GraphNode() {
    if (NodeGraphManager* manager = getNodeGraphManager()) {
        manager->untrackNode(this);
        manager->portPools().release(ports_);
        if (slot_ != nullptr && slot_->node == this) manager->handleSlots().recycle(slot_);
    }
    ports_ = nullptr;
    slot_ = nullptr;
}

void deleteGraphNode(GraphNode* node) {
    if (node == nullptr) return;
    node->~GraphNode();
    memFree(node, kMemNodeGraphRecords);
}

// Outputs may fill the record completely: with a capacity of 4, only the fifth output makes it
// grow. Inputs grow one earlier, see connectInput.
void GraphNode::appendOutputSlot() {
    if (static_cast<uint32_t>(outputCount()) + 1 > ports_->outputs.capacity()) {
        ports_ = managerForNodes().portPools().grow(ports_);
    }
    ports_->outputs.push_back(NodePort{0.0f, nullptr});
}

void GraphNode::setDuration(double seconds) { duration_ = seconds; }
double GraphNode::getDuration() const { return duration_; }
double GraphNode::getTime() const { return value_; }
int32_t GraphNode::kind() const { return kind_; }

// Passes the call up through the connected inputs, depth first. Nothing remembers visited nodes,
// so a node reached by two paths is called twice, and the inputs must not form a cycle.
void GraphNode::propagateToInputs(void* a, void* b, void* c) {
    for (int32_t i = 0; i < inputCount(); ++i) {
        GraphNode* node = input(i).node;
        if (isGraphNodePointer(node)) node->propagateToInputs(a, b, c);
    }
}

// Index -1 appends an input of weight 1; an existing index changes the source and keeps the
// weight. With 2 inputs, index 2 is refused while -1 creates it. An entry that holds the output
// marker is not replaced. The source's own output is left to the caller.
bool GraphNode::connectInput(GraphNode* source, int32_t index) {
    if (index < -1 || index >= inputCount()) {
        if (index != -1) return false;
    }
    if (index == -1) {
        // A class-k record holds at most its capacity minus one inputs.
        if (static_cast<uint32_t>(inputCount()) + 1 >= ports_->inputs.capacity()) {
            ports_ = managerForNodes().portPools().grow(ports_);
        }
        ports_->inputs.push_back(NodePort{1.0f, source});
        return true;
    }
    NodePort& entry = ports_->inputs[index];
    if (entry.node == kGraphOutputMarker) return false;
    entry.node = source;
    return true;
}

// Index -1 means output 0. A taken output refuses a new consumer, even the same one again, so it
// must first be cleared by passing null.
bool GraphNode::setOutput(GraphNode* consumer, int32_t index) {
    if (index == -1) index = 0;
    if (index < -1 || index >= outputCount()) {
        reportError("The node has no output of that index", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    NodePort& entry = ports_->outputs[index];
    if (consumer != nullptr && isGraphNodePointer(entry.node)) {
        StdString text = formatString("Output %d of the node already has a consumer", index);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    entry.node = consumer;
    return true;
}

// The input stays as an empty entry, so the indexes of the others do not shift. The source is
// unlinked before its destruction is scheduled.
void GraphNode::disconnectInput(int32_t index) {
    if (index < 0 || index >= inputCount()) {
        StdString text = formatString("The node has no input %d to disconnect", index);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    NodePort& entry = ports_->inputs[index];
    GraphNode* node = entry.node;
    if (isGraphNodePointer(node)) {
        if (node->outputCount() > 0) node->clearOutputEntry(0);
        if ((node->lifecycleFlags() & kNodeDestroyWhenDisconnected) != 0) scheduleGraphNodeDestroy(node);
    }
    // The entry may have moved while the input was destroyed: find it again.
    ports_->inputs[index].node = nullptr;
}

void GraphNode::setInputWeight(int32_t index, float weight) {
    // Written as a negated test so that NaN is refused along with negative weights.
    if (index < 0 || index >= inputCount() || !(weight >= 0.0f)) return;
    ports_->inputs[index].weight = weight;
}

float GraphNode::getInputWeight(int32_t index) const {
    // No stored weight set through setInputWeight is negative, so -1 marks a bad index.
    if (index < 0 || index >= inputCount()) return -1.0f;
    return ports_->inputs[index].weight;
}

// Gives the first match; passing null finds the first empty input.
int32_t GraphNode::findInput(const GraphNode* node) const {
    for (int32_t i = 0; i < inputCount(); ++i) {
        if (input(i).node == node) return i;
    }
    return -1;
}

// A slot is taken only when a handle is first asked for, and then kept for the node's life, so all
// handles to one node are equal.
NodeHandleSlot* GraphNode::takeSlotIfNeeded() {
    if (slot_ == nullptr) {
        slot_ = managerForNodes().handleSlots().take();
        slot_->node = this;
    }
    return slot_;
}

NodeHandle GraphNode::handle() {
    NodeHandleSlot* slot = takeSlotIfNeeded();
    return NodeHandle{slot, slot->generation};
}

// A target that is not a node counts as success and leaves the source untouched. The output is
// written first because it can refuse; if the input then refuses, the output is cleared so that no
// half link remains. With a null source, an existing input is emptied, -1 appends an empty one,
// and other indexes fail.
bool connectGraphNodes(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetPort) {
    if (!isGraphNodePointer(target)) return true;
    if (source != nullptr) {
        if (!source->setOutput(target, sourcePort)) return false;
        if (!target->connectInput(source, targetPort)) {
            source->setOutput(nullptr, sourcePort);
            return false;
        }
        return true;
    }
    if (targetPort >= 0 && targetPort < target->inputCount()) {
        target->setInputNode(targetPort, nullptr);
        return true;
    }
    return target->connectInput(nullptr, targetPort);
}

// Without a manager nothing is scheduled and the node stays as it is.
void scheduleGraphNodeDestroy(GraphNode* node) {
    if (NodeGraphManager* manager = getNodeGraphManager()) manager->scheduleNodeDestroy(node);
}

}  // namespace engine
