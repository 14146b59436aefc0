/*
 * Runs the weighted node graph from the engine's frame table: small hooks find the one manager
 * through gManager and call its time advance or one of its phases. A phase first applies the
 * waiting registrations, unregistrations and node destructions, then compares its bindings'
 * structure hashes, on job workers where the output is thread-safe, and last calls its processors
 * with the bindings they handle. The queues exist because jobs and processors read the tables
 * through raw pointers, so the tables must hold still while a phase runs. Module start-up creates
 * the manager and shut-down destroys it.
 */
#include "script/runtime/graph/NodeGraphManager.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"
#include "app/time/TimeKeeper.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/services/ModuleTable.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"

namespace engine {

namespace {

// Early enough that script start-up finds the manager.
constexpr int32_t kNodeGraphModuleOrder = 150;

// Null before the module starts and after it shuts down, so the frame hooks test it before use.
NodeGraphManager* gManager = nullptr;

// One entry of the register, unregister and destroy queues.
struct QueueEntry {
    void* next;
    void* pointer;
};

// The entry is a separate allocation that holds only the raw pointer, so the output or node must
// stay alive until the queue is drained. drainInOrder frees the entry with the same memory label.
void pushEntry(LockFreeStack& queue, void* pointer) {
    void* block = memAllocateSimple(sizeof(QueueEntry), kMemNodeGraphRecords, alignof(QueueEntry), ENGINE_MEM_SITE);
    auto* entry = new (block) QueueEntry{nullptr, pointer};
    queue.push(entry);
}

// Takes the whole queue in the order it was filled; each entry is freed.
template <typename F>
void drainInOrder(LockFreeStack& queue, F&& each) {
    // popAll hands the chain over newest first. After pushes of A, B, C it reads C, B, A;
    // relinking each entry in front of the last gives A, B, C again.
    QueueEntry* reversed = nullptr;
    for (auto* entry = static_cast<QueueEntry*>(queue.popAll()); entry != nullptr;) {
        auto* next = static_cast<QueueEntry*>(getNext(entry));
        setNext(entry, reversed);
        reversed = entry;
        entry = next;
    }
    while (reversed != nullptr) {
        // Link and pointer are read before the entry is freed, and the entry is freed before the
        // callback runs. Whatever the callback pushes lands on the queue itself, not on this
        // detached chain, and waits for the next drain.
        auto* next = static_cast<QueueEntry*>(getNext(reversed));
        void* pointer = reversed->pointer;
        memFree(reversed, kMemNodeGraphRecords);
        each(pointer);
        reversed = next;
    }
}

// Constant-time removal that gives up the order: taking index 1 out of [a, b, c, d] leaves [a, d,
// c]. The index must be valid, so the array must not be empty.
template <typename T>
void removeSwapLast(DynamicArray<T>& array, int32_t index) {
    if (index != array.size() - 1) array[index] = array.back();
    array.pop_back();
}

void removeRecordsOf(DynamicArray<OutputBindingRecord>& records, const NodeGraphOutput* output) {
    // After a removal i stays where it is, because the former last record now sits there and has
    // not been tested yet.
    for (int32_t i = 0; i < records.size();) {
        if (records[i].output == output) {
            removeSwapLast(records, i);
        } else {
            ++i;
        }
    }
}

// The last hash lives in the table's record, not in the output, so two records of one output
// notice a change independently. The owner is told before the new hash is stored; with an
// unchanged hash nothing is written at all.
void checkOutputBinding(OutputBindingRecord& record) {
    NodeGraphOutput& output = *record.output;
    const uint64_t hash = computeStructureHash(output, record.node);
    if (hash == record.structureHash) return;
    // Two bindings of one output may be checked by two workers at once.
    std::atomic_ref<int32_t>(output.frameContext().changeFlags).fetch_or(kGraphStructureChanged);
    record.owner->structureChanged(output.frameContext(), record.node, record.port);
    record.structureHash = hash;
}

// Work items per job: a job of a few microseconds, so that the scheduler's
// cost per job stays small beside the work and eight workers still share it.
constexpr uint32_t kGraphItemsPerJob = 16;

// Rounds up so that a partly filled last job still runs: 33 items give (33 + 15) / 16 = 3 jobs,
// covering items 0-15, 16-31 and 32. No items give no jobs.
uint32_t jobCountFor(uint32_t items) { return (items + kGraphItemsPerJob - 1) / kGraphItemsPerJob; }

// Points straight into a binding table, which therefore must not grow or shrink until the jobs
// have finished.
struct CheckJob {
    OutputBindingRecord* records;
    uint32_t count;
};

// Job index covers items index * 16 up to the smaller of the next multiple and count. The ranges
// do not overlap, so no two jobs write the same record's hash.
void checkBindingJob(void* data, uint32_t index) {
    const auto& job = *static_cast<const CheckJob*>(data);
    const uint32_t end = std::min(job.count, (index + 1) * kGraphItemsPerJob);
    for (uint32_t i = index * kGraphItemsPerJob; i < end; ++i) checkOutputBinding(job.records[i]);
}

// One block shared by all jobs of an advance and only read by them; the deltas are sampled once on
// the calling thread, so every output sees the same times.
struct AdvanceJob {
    NodeGraphOutput* const* outputs;
    uint32_t count;
    float frameDelta;
    float unscaledDelta;
    float fixedDelta;
    bool fixedStep;
};

void advanceOne(const AdvanceJob& job, uint32_t index) {
    NodeGraphOutput& output = *job.outputs[index];
    // The fixed step overrides the output's update mode. In a frame advance, a mode that matches
    // none of the cases keeps a delta of 0, and the output is still advanced by that 0.
    float delta = 0.0f;
    if (job.fixedStep) {
        delta = job.fixedDelta;
    } else if (output.updateMode() == kGraphUpdateFrameDelta || output.updateMode() == kGraphUpdateFrameDeltaAlt) {
        delta = job.frameDelta;
    } else if (output.updateMode() == kGraphUpdateUnscaled) {
        delta = job.unscaledDelta;
    }
    advanceOutputTime(output, delta);
}

void advanceJob(void* data, uint32_t index) {
    const auto& job = *static_cast<const AdvanceJob*>(data);
    const uint32_t end = std::min(job.count, (index + 1) * kGraphItemsPerJob);
    for (uint32_t i = index * kGraphItemsPerJob; i < end; ++i) advanceOne(job, i);
}

// --- frame hooks -------------------------------------------------------------------

void advanceHook() {
    // Not gated on playing, unlike the fixed advance below.
    if (gManager != nullptr) gManager->advanceOutputs();
}
void fixedAdvanceHook() {
    if (gManager != nullptr && isPlayingThisFrame()) gManager->advanceFixedOutputs();
}
// The phase is a template parameter because a frame table slot holds a plain function without
// arguments. Phases 2 and 5 have no gate beyond the manager's existence. A phase that is gated off
// drains nothing either, so queued work waits for the next phase that runs, whichever it is.
template <int32_t Phase>
void phaseHook() {
    if (gManager == nullptr) return;
    constexpr bool kWhilePlaying = Phase == 0 || Phase == 1 || Phase == 3 || Phase == 4;
    if constexpr (kWhilePlaying) {
        if (!isPlayingThisFrame()) return;
    }
    if constexpr (Phase == 6) {
        if (!isRenderingEnabled() || !isGraphRenderPhaseAllowed()) return;
    }
    gManager->evaluatePhase(Phase);
}

// Indexed by phase, in step with kGraphPhaseSlots; the destructor compares against the same
// entries to recognise its own hooks.
constexpr FrameHook kPhaseHooks[kGraphPhaseCount] = {&phaseHook<0>, &phaseHook<1>, &phaseHook<2>, &phaseHook<3>,
                                                     &phaseHook<4>, &phaseHook<5>, &phaseHook<6>};

void flushCachesHook() {
    if (gManager != nullptr) gManager->flushFrameCaches();
}

void initNodeGraphModule(uint32_t) { createNodeGraphManager(); }
void shutdownNodeGraphModule(uint32_t) { destroyNodeGraphManager(); }
const ModuleRegistrar gNodeGraphModule(&initNodeGraphModule, &shutdownNodeGraphModule, kNodeGraphModuleOrder, 0);

}  // namespace

// Without a current device the render phase is skipped.
bool isGraphRenderPhaseAllowed() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr && device->allowsGraphRenderPhase();
}

NodeGraphManager* getNodeGraphManager() { return gManager; }

void createNodeGraphManager() {
    if (gManager != nullptr) return;
    void* block = memAllocateSimple(sizeof(NodeGraphManager), kMemNodeGraphRecords, alignof(NodeGraphManager),
                                    ENGINE_MEM_SITE);
    // gManager is set only after the constructor returns, so getNodeGraphManager still answers
    // null while install runs.
    gManager = new (block) NodeGraphManager();
}

void destroyNodeGraphManager() {
    if (gManager == nullptr) return;
    NodeGraphManager* manager = gManager;
    // The destructor runs while gManager is still set, so code reached from the final drains and
    // node deletions can still get the manager. The block came from memAllocateSimple, hence the
    // explicit destructor call and memFree instead of delete.
    manager->~NodeGraphManager();
    gManager = nullptr;
    memFree(manager, kMemNodeGraphRecords);
}

NodeGraphManager::NodeGraphManager() {
    // Elements of member arrays are default-constructed, without a label, so the label is set here
    // before anything is stored in them.
    for (int32_t phase = 0; phase < kGraphPhaseCount; ++phase) {
        parallel_[phase].setLabel(kMemNodeGraphArrays);
        mainThread_[phase].setLabel(kMemNodeGraphArrays);
        processors_[phase].setLabel(kMemNodeGraphArrays);
    }
    resolveOwner_ = &findGraphComponentForInstanceId;
    install();
}

// The flag makes a second call do nothing; otherwise the hook would be added to the script events
// again and the queues created anew over their contents.
void NodeGraphManager::install() {
    if (installed_) return;
    installed_ = true;
    FrameHookTable& table = getFrameHookTable();
    table.setSlot(kGraphSlotAdvance, &advanceHook);
    table.setSlot(kGraphSlotFixedAdvance, &fixedAdvanceHook);
    for (int32_t phase = 0; phase < kGraphPhaseCount; ++phase) table.setSlot(kGraphPhaseSlots[phase], kPhaseHooks[phase]);
    // The class map names script classes: a script reload forgets it.
    getCallbackHub().scriptManagerEvents().add(&flushCachesHook);
    LockFreeStack::create(&registerQueue_);
    LockFreeStack::create(&unregisterQueue_);
    LockFreeStack::create(&destroyQueue_);
    pools_.setGrowthFactor(1.0f);
    slots_.prepare(kPreparedSlotCount);
    evaluating_ = 0;
}

NodeGraphManager::~NodeGraphManager() {
    FrameHookTable& table = getFrameHookTable();
    // A slot is cleared only if it still holds this manager's hook, so a hook that someone else
    // has put there since stays in place.
    if (table.getSlot(kGraphSlotAdvance) == &advanceHook) table.setSlot(kGraphSlotAdvance, nullptr);
    if (table.getSlot(kGraphSlotFixedAdvance) == &fixedAdvanceHook) table.setSlot(kGraphSlotFixedAdvance, nullptr);
    for (int32_t phase = 0; phase < kGraphPhaseCount; ++phase) {
        if (table.getSlot(kGraphPhaseSlots[phase]) == kPhaseHooks[phase]) table.setSlot(kGraphPhaseSlots[phase], nullptr);
    }
    getCallbackHub().scriptManagerEvents().remove(&flushCachesHook);
    // With the hooks gone no further phase will drain the queues, so the waiting work is finished
    // here. This must come before the pools and slots are destroyed, since nodes hold records and
    // slots from them.
    drainRegisterQueue();
    drainUnregisterQueue();
    drainNodeDestroyQueue();
    // Nodes nobody destroyed: freed without calling scripts, which may be gone by now.
    while (!liveNodes_.empty()) deleteGraphNode(liveNodes_.back());
    pools_.destroy();
    slots_.destroy();
}

// liveIndex_ is the node's position in liveNodes_, taken before the push. It lets untrackNode
// remove a node without a search.
void NodeGraphManager::trackNode(GraphNode* node) {
    node->liveIndex_ = liveNodes_.size();
    liveNodes_.push_back(node);
}

// Does nothing for a node that is not in the list, such as one already removed, whose index is -1.
// The last node moves into the gap and takes over its index. Clearing the removed node's index
// comes last, because when it is itself the last node the line before has just written that index.
void NodeGraphManager::untrackNode(GraphNode* node) {
    const int32_t index = node->liveIndex_;
    if (index < 0 || index >= liveNodes_.size() || liveNodes_[index] != node) return;
    GraphNode* last = liveNodes_.back();
    liveNodes_[index] = last;
    last->liveIndex_ = index;
    liveNodes_.pop_back();
    node->liveIndex_ = -1;
}

// --- registration --------------------------------------------------------------------

void NodeGraphManager::registerOutput(NodeGraphOutput* output) {
    if (output == nullptr) return;
    // During an evaluation the tables are being read, so the output waits until the next phase
    // starts; at other times it is in the tables when this returns.
    if (evaluating_ != 0) {
        pushEntry(registerQueue_, output);
        return;
    }
    registerNow(output);
}

// Copies the output's bindings into the tables. phase() indexes the arrays directly, so it must be
// between 0 and kGraphPhaseCount - 1, and it must not change while the output is registered,
// because removeOutputBindings looks under the phase it reads then.
void NodeGraphManager::registerNow(NodeGraphOutput* output) {
    const int32_t phase = output->phase();
    (phase == 0 ? fixedOutputs_ : outputs_).push_back(output);
    // Read once, so all bindings of the output go to the same kind of table.
    const bool threadSafe = output->frameContext().threadSafe != 0;
    for (uint32_t i = 0; i < output->bindingCount(); ++i) {
        const OutputBindingRecord record{output, output->owner(i), output->port(i), output->node(i), output->hash(i)};
        (threadSafe ? parallel_[phase] : mainThread_[phase]).push_back(record);
    }
    DynamicArray<GraphProcessorEntry> entries(kMemNodeGraphArrays);
    for (uint32_t i = 0; i < output->bindingCount(); ++i) {
        entries.clear();
        output->owner(i)->listProcessors(entries);
        for (const GraphProcessorEntry& entry : entries) {
            // A processor's phase is its own and may differ from the output's phase.
            if (entry.phase < 0 || entry.phase >= kGraphPhaseCount || entry.processor == nullptr) continue;
            DynamicArray<ProcessorGroup>& groups = processors_[entry.phase];
            ProcessorGroup* group = nullptr;
            // One group per processor function and phase: a processor shared by many outputs gets
            // one call with all their records. A new group goes to the end, so processors run in
            // the order in which they were first registered.
            for (int32_t g = groups.size() - 1; g >= 0; --g) {
                if (groups[g].processor == entry.processor) {
                    group = &groups[g];
                    break;
                }
            }
            if (group == nullptr) {
                group = &groups.emplace_back();
                group->processor = entry.processor;
            }
            group->records.push_back(
                OutputBindingRecord{output, output->owner(i), output->port(i), output->node(i), 0});
        }
    }
}

void NodeGraphManager::queueUnregister(NodeGraphOutput* output) {
    if (output != nullptr) pushEntry(unregisterQueue_, output);
}

// Takes effect at once, so it must not run while jobs or processors read the tables;
// queueUnregister is the deferred way. An output is in only one of the two lists, so fixedOutputs_
// is searched only if outputs_ did not have it.
void NodeGraphManager::unregisterOutput(NodeGraphOutput* output) {
    if (output == nullptr) return;
    auto removeFrom = [output](DynamicArray<NodeGraphOutput*>& list) {
        for (int32_t i = 0; i < list.size(); ++i) {
            if (list[i] != output) continue;
            // Readers on workers see either entry whole: publish the moved one.
            std::atomic_ref<NodeGraphOutput*>(list[i]).store(list.back(), std::memory_order_release);
            list.pop_back();
            return true;
        }
        return false;
    };
    // An output in neither list is left alone, its owners untouched: an owner
    // that queued its output on the way out may be gone by now.
    if (!removeFrom(outputs_) && !removeFrom(fixedOutputs_)) return;
    for (NodeGraphOwner* owner : output->owners()) removeComponentId(owner->ownerInstanceId());
    removeOutputBindings(output);
}

// The binding tables are searched under the output's own phase, the processor groups under every
// phase, since an owner may list processors for other phases. A group left without records stays,
// and its processor is still called, with a count of 0.
void NodeGraphManager::removeOutputBindings(NodeGraphOutput* output) {
    const int32_t phase = output->phase();
    removeRecordsOf(mainThread_[phase], output);
    removeRecordsOf(parallel_[phase], output);
    for (DynamicArray<ProcessorGroup>& groups : processors_) {
        for (ProcessorGroup& group : groups) removeRecordsOf(group.records, output);
    }
}

// Removes one occurrence only, so an id that was added twice needs two removals. Id 0 is ignored.
void NodeGraphManager::removeComponentId(int32_t instanceId) {
    if (instanceId == 0) return;
    for (int32_t i = 0; i < componentIds_.size(); ++i) {
        if (componentIds_[i] == instanceId) {
            removeSwapLast(componentIds_, i);
            return;
        }
    }
}

void NodeGraphManager::removeComponent(NodeGraphOwner* component) {
    if (component == nullptr) return;
    removeComponentId(component->ownerInstanceId());
    // The outputs are collected first because unregisterOutput reorders outputs_ and would upset
    // the loop over it.
    DynamicArray<NodeGraphOutput*> owned(kMemNodeGraphArrays);
    for (NodeGraphOutput* output : outputs_) {
        for (NodeGraphOwner* owner : output->owners()) {
            if (owner == component) {
                owned.push_back(output);
                break;
            }
        }
    }
    for (NodeGraphOutput* output : owned) {
        // An output with further owners stays registered for them.
        if (output->owners().size() == 1) unregisterOutput(output);
    }
}

// --- queues -----------------------------------------------------------------------------

void NodeGraphManager::drainRegisterQueue() {
    drainInOrder(registerQueue_, [this](void* pointer) { registerNow(static_cast<NodeGraphOutput*>(pointer)); });
}

void NodeGraphManager::drainUnregisterQueue() {
    drainInOrder(unregisterQueue_, [this](void* pointer) {
        auto* output = static_cast<NodeGraphOutput*>(pointer);
        unregisterOutput(output);
        // Deletion waits until the tables no longer mention the output; a processor would
        // otherwise get a record that points to freed memory.
        if (output->isDestroyed()) deleteNodeGraphOutput(output);
    });
}

void NodeGraphManager::drainNodeDestroyQueue() {
    if (destroyQueue_.isEmpty()) return;
    DynamicArray<GraphNode*> doomed(kMemNodeGraphArrays);
    drainInOrder(destroyQueue_, [&doomed](void* pointer) { doomed.push_back(static_cast<GraphNode*>(pointer)); });
    // An output bound to a node that goes away leaves the tables first, so no
    // phase walks freed memory.
    std::sort(doomed.begin(), doomed.end());
    // The sort serves this search, which runs for every binding of every output. It also means
    // that nodes are destroyed in address order, not in the order they were queued, so
    // beforeDestroy cannot count on another doomed node still being alive.
    auto bindsDoomed = [&doomed](const NodeGraphOutput* output) {
        for (uint32_t b = 0; b < output->bindingCount(); ++b) {
            if (std::binary_search(doomed.begin(), doomed.end(), output->node(b))) return true;
        }
        return false;
    };
    // Gathered first, since unregistering moves entries within the lists being walked.
    DynamicArray<NodeGraphOutput*> affected(kMemNodeGraphArrays);
    for (NodeGraphOutput* output : outputs_) {
        if (bindsDoomed(output)) affected.push_back(output);
    }
    for (NodeGraphOutput* output : fixedOutputs_) {
        if (bindsDoomed(output)) affected.push_back(output);
    }
    for (NodeGraphOutput* output : affected) unregisterOutput(output);
    for (GraphNode* node : doomed) {
        // Called while the node is still whole; once its destructor has begun, a virtual call
        // would no longer reach the derived class.
        node->beforeDestroy();
        deleteGraphNode(node);
    }
}

namespace {

// A consumer that outlives the node must not keep reading it.
void detachFromConsumers(GraphNode* node) {
    for (int32_t o = 0; o < node->outputCount(); ++o) {
        GraphNode* consumer = node->output(o).node;
        if (!isGraphNodePointer(consumer)) continue;
        // A consumer may read the node through several inputs, so all of its entries are checked.
        // Only the node pointer is emptied; the input entry itself stays, so the consumer's other
        // input indices do not shift.
        for (int32_t i = 0; i < consumer->inputCount(); ++i) {
            if (consumer->input(i).node == node) consumer->setInputNode(i, nullptr);
        }
        node->clearOutputEntry(o);
    }
}

}  // namespace

// Cuts the links at once but leaves the freeing to drainNodeDestroyQueue. The whole input subtree
// goes, including a node that something outside the subtree also reads; detachFromConsumers
// empties that reader's input.
void NodeGraphManager::scheduleNodeDestroy(GraphNode* node) {
    // Iterative: the subtree is walked with a stack of its own.
    DynamicArray<GraphNode*> pending(kMemNodeGraphArrays);
    // The flag is set before the push, so a node reachable by several paths is queued, and later
    // deleted, once. If A reads B and C, and both read D, the order is A, C, D, B: D is reached
    // through C and is already detached when B's inputs are walked.
    auto mark = [&pending](GraphNode* candidate) {
        if (candidate == nullptr || (candidate->lifecycleFlags() & kNodeDestroyScheduled) != 0) return;
        candidate->setLifecycleFlags(candidate->lifecycleFlags() | kNodeDestroyScheduled);
        pending.push_back(candidate);
    };
    mark(node);
    while (!pending.empty()) {
        GraphNode* current = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < current->inputCount(); ++i) {
            GraphNode* input = current->input(i).node;
            if (input == nullptr) continue;
            if (input == kGraphOutputMarker) {
                // The marker does not say which output feeds the entry, so the outputs of the
                // registered components are searched for one bound to this node. The marker is not
                // a real node, so the entry is simply emptied instead of being disconnected.
                NodeGraphOutput* bound = nullptr;
                for (int32_t id : componentIds_) {
                    NodeGraphOwner* owner = ownerForInstanceId(id);
                    NodeGraphOutput* output = owner != nullptr ? owner->ownedOutput() : nullptr;
                    if (output == nullptr) continue;
                    for (uint32_t b = 0; b < output->bindingCount() && bound == nullptr; ++b) {
                        if (output->node(b) == current) bound = output;
                    }
                    if (bound != nullptr) break;
                }
                current->setInputNode(i, nullptr);
                // Queued, not done here, as a phase may be running. The next phase drains
                // unregistrations before node destructions, so the output leaves the tables before
                // the node is freed.
                if (bound != nullptr) queueUnregister(bound);
                continue;
            }
            current->disconnectInput(i);
            mark(input);
        }
        detachFromConsumers(current);
        pushEntry(destroyQueue_, current);
    }
}

// --- evaluation ----------------------------------------------------------------------------

void NodeGraphManager::evaluatePhase(int32_t phase) {
    if (phase < 0 || phase >= kGraphPhaseCount) return;
    // The order matters. With registrations first, an output that waits in both queues is in the
    // tables when unregisterOutput looks for it; the other way round it would be skipped and then
    // registered after all.
    drainRegisterQueue();
    drainUnregisterQueue();
    drainNodeDestroyQueue();
    // From here until the processors have returned, registerOutput only queues, which keeps the
    // record arrays from being reallocated under the jobs.
    evaluating_ = 1;
    DynamicArray<OutputBindingRecord>& parallel = parallel_[phase];
    JobFence fence;
    const bool onWorkers = !parallel.empty() && jobSchedulerExists();
    // Lives on this stack frame and is read by the jobs, so the wait below must come before the
    // function can return.
    CheckJob checks{parallel.data(), static_cast<uint32_t>(parallel.size())};
    if (onWorkers) scheduleJobForEach(fence, &checkBindingJob, &checks, jobCountFor(checks.count));
    // The main thread's own bindings are checked while the workers are busy with theirs; the wait
    // after it ensures that all hashes are settled before any processor runs.
    for (OutputBindingRecord& record : mainThread_[phase]) checkOutputBinding(record);
    if (onWorkers) {
        waitForJobAndClear(fence);
    } else {
        // Without workers the main thread checks them too, last first: the
        // processors then start on the graphs checked last, still in the cache.
        for (int32_t i = parallel.size() - 1; i >= 0; --i) checkOutputBinding(parallel[i]);
    }
    // A processor may add groups (registration is deferred, but be safe): index, not iterators.
    DynamicArray<ProcessorGroup>& groups = processors_[phase];
    for (int32_t g = 0; g < groups.size(); ++g) {
        groups[g].processor(groups[g].records.data(), static_cast<uint32_t>(groups[g].records.size()));
    }
    evaluating_ = 0;
}

void NodeGraphManager::advanceList(const DynamicArray<NodeGraphOutput*>& list, bool fixedStep) {
    if (list.empty()) return;
    const TimeKeeper* keeper = getTimeKeeper();
    AdvanceJob job{list.data(), static_cast<uint32_t>(list.size()), 0.0f, 0.0f, 0.0f, fixedStep};
    // Without a time keeper the deltas stay 0 and the outputs are still advanced.
    if (keeper != nullptr) {
        job.frameDelta = keeper->currentRecord().delta;
        job.unscaledDelta = static_cast<float>(keeper->realDelta());
        job.fixedDelta = keeper->fixedStep();
    }
    const auto count = static_cast<uint32_t>(list.size());
    if (!jobSchedulerExists()) {
        for (uint32_t i = 0; i < count; ++i) advanceOne(job, i);
        return;
    }
    JobFence fence;
    scheduleJobForEach(fence, &advanceJob, &job, jobCountFor(count));
    // The jobs read both job and the list's storage, so neither may go away or change before this
    // returns.
    waitForJobAndClear(fence);
}

void NodeGraphManager::advanceOutputs() {
    // Refilled here because this runs once a frame, whereas the fixed advance follows the fixed
    // steps.
    pools_.refill();
    advanceList(outputs_, false);
}

void NodeGraphManager::advanceFixedOutputs() { advanceList(fixedOutputs_, true); }

// Doomed nodes are destroyed first, while the method records their indices refer to still exist.
// The class map and the records are then cleared together, since the map's values are indices into
// the records. Waiting registrations are left for the next phase.
void NodeGraphManager::flushFrameCaches() {
    drainUnregisterQueue();
    drainNodeDestroyQueue();
    classMap_.clear();
    methods_.clear();
    methods_.shrinkToSize();
}

}  // namespace engine
