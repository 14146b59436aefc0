// One frame of the node graph (time advance, structure checks, processing) over
// 1,000 outputs of 20 thread-safe nodes each: on 8 job workers beside a pool of
// 8 std::threads running the same advances and hashes in a chunked
// parallel-for and then the same processing visits on the calling thread (the
// engine's processors run on the main thread), and without workers beside the
// plain loop of those visits. Port-record take
// and return on 8 threads beside a std::mutex-guarded free list of the same
// records.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"

namespace engine {
namespace {

// The frame benchmarks build the same set of weighted graphs and go over it once per iteration,
// either through the graph manager or through peer functions that call the advance, hash and visit
// steps directly. GraphSet creates and destroys the manager around its nodes and outputs, and
// activates the outputs only for the engine runs. ThreadPool hands out index ranges from an atomic
// counter and blocks its caller until each worker has checked out. The port-record benchmarks
// share one pool between threads, with thread 0 setting it up before the timed loop and tearing it
// down after.
constexpr int32_t kOutputs = 1000;
constexpr int32_t kNodesPerGraph = 20;
constexpr int32_t kThreads = 8;

// Only the processor list matters here: it registers graph processing under the default phase, the
// one engineFrame evaluates. The other overrides do nothing or return a neutral value.
class BenchOwner : public NodeGraphOwner {
public:
    void listProcessors(DynamicArray<GraphProcessorEntry>& out) override {
        out.push_back(GraphProcessorEntry{&processGraphOutputs, kGraphDefaultPhase});
    }
    void structureChanged(NodeGraphFrameContext&, GraphNode*, int32_t) override {}
    void setUpdateMode(int32_t) override {}
    int32_t getUpdateMode() const override { return 0; }
    void setTime(double) override {}
    double getTime() const override { return 0.0; }
    void playGraph(NodeHandleSlot*, int32_t, ScriptObject*) override {}
    NodeGraphOutput* ownedOutput() const override { return nullptr; }
};

// A root with a chain and fan of 19 more nodes below it.
GraphNode* buildGraph() {
    std::vector<GraphNode*> nodes;
    for (int32_t i = 0; i < kNodesPerGraph; ++i) nodes.push_back(newGraphNode<GraphNode>(0));
    for (int32_t i = 1; i < kNodesPerGraph; ++i) {
        // Each parent takes up to three children: nodes 1 to 3 go under node 0, nodes 4 to 6 under
        // node 1, and node 19 under node 6, which makes a tree four levels deep.
        GraphNode* parent = nodes[(i - 1) / 3];
        connectGraphNodes(nodes[i], parent, 0, -1);
        // The link just made is taken to be the parent's last input, so a third child gets its
        // weight at index 2.
        parent->setInputWeight(parent->inputCount() - 1, 0.5f);
    }
    return nodes[0];
}

struct GraphSet {
    BenchOwner owner;
    std::vector<NodeGraphOutput*> outputs;
    std::vector<GraphNode*> roots;

    explicit GraphSet(bool registered) {
        createNodeGraphManager();
        for (int32_t i = 0; i < kOutputs; ++i) {
            roots.push_back(buildGraph());
            NodeGraphOutput* output = newNodeGraphOutput();
            output->connect(roots.back(), &owner, 0, nullptr);
            // The peers leave their outputs inactive and walk the vector themselves.
            if (registered) output->activate();
            outputs.push_back(output);
        }
    }
    // Outputs go before the roots they are connected to, and the manager goes last, since the
    // earlier steps still need it.
    ~GraphSet() {
        for (NodeGraphOutput* output : outputs) {
            // A false result leaves the output with this destructor, which then deletes it
            // directly.
            if (!output->destroy()) deleteNodeGraphOutput(output);
        }
        for (GraphNode* root : roots) scheduleGraphNodeDestroy(root);
        destroyNodeGraphManager();
    }
};

// Turns the visitor's untyped arguments back into those of processFrame. The user data is the
// output's frame context, and b carries an integer in the pointer itself, so null reads as 0.
void processCallback(void* userData, GraphNode* node, GraphNode*, void* a, void* b, void* c) {
    node->processFrame(static_cast<int32_t>(reinterpret_cast<intptr_t>(b)),
                       *static_cast<const NodeGraphFrameContext*>(userData), a, c);
}

// The peer's work for one output: the same calls the engine's frame makes,
// in two steps: the time advance and the structure check, which the engine
// spreads over its workers, then the processing, which its processors run on
// the main thread after every check.
void peerAdvanceAndCheck(NodeGraphOutput& output, uint64_t& storedHash) {
    advanceOutputTime(output, 1.0f / 60.0f);
    const uint64_t hash = computeStructureHash(output, output.node(0));
    // Each output has its own hash slot, so pool threads working on different indices write
    // without a lock.
    if (hash != storedHash) storedHash = hash;
}

void peerProcess(NodeGraphOutput& output) {
    WeightedVisitor visitor;
    visitor.callback = &processCallback;
    WeightedNodeGraph::visitWeighted(visitor, &output.frameContext(), output.node(0), nullptr, &output, nullptr,
                                     nullptr, 1.0f);
}

// A pool of threads that runs one chunked parallel-for at a time; the calling
// thread waits.
class ThreadPool {
public:
    // The threads start in the constructor body, after the mutex and condition variables declared
    // below workers_ have been constructed.
    explicit ThreadPool(int32_t threads) {
        for (int32_t i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
    }
    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            // Workers wait for a change of round, not for the stop flag, so without this step they
            // would sleep on and the joins would never return.
            ++round_;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    // The body is kept as a pointer and not copied; that holds because this call returns only
    // after the last worker has finished with it. The members describe a single job, so calls must
    // not overlap.
    void parallelFor(int32_t count, int32_t chunk, const std::function<void(int32_t)>& body) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            count_ = count;
            chunk_ = chunk;
            next_.store(0);
            // Each worker has to check out of the round, even one that finds no range left. That
            // makes it sound to reset the counter and bounds for the next job.
            busy_ = static_cast<int32_t>(workers_.size());
            ++round_;
        }
        wake_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    void workerLoop() {
        // Matches the initial round_, so a thread that first gets the lock after a job was posted
        // sees round 1 and still joins in.
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int32_t)>* body;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return round_ != seen; });
                seen = round_;
                if (stop_) return;
                body = body_;
            }
            for (;;) {
                // The atomic add claims a whole range at once, so no index runs twice. The counter
                // runs past the count at the end, and a start at or beyond the count means there
                // is nothing left.
                const int32_t first = next_.fetch_add(chunk_);
                if (first >= count_) break;
                const int32_t last = std::min(count_, first + chunk_);
                for (int32_t i = first; i < last; ++i) (*body)(i);
            }
            // Checking out under the mutex also makes the writes done by the bodies visible to the
            // waiting caller.
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int32_t)>* body_ = nullptr;
    std::atomic<int32_t> next_{0};
    int32_t count_ = 0;
    int32_t chunk_ = 1;
    int32_t busy_ = 0;
    // Goes up once per job and once at shutdown; a worker compares it with the last value it saw,
    // which also filters out spurious wakeups.
    uint64_t round_ = 0;
    bool stop_ = false;
};

void engineFrame(benchmark::State& state, bool workers) {
    // The scheduler exists before the graphs are built, and the inner scope destroys them before
    // it goes away.
    if (workers) createJobScheduler(nullptr, "Node Graph Bench", kThreads);
    {
        GraphSet set(true);
        NodeGraphManager& manager = *getNodeGraphManager();
        for (auto _ : state) {
            manager.advanceOutputs();
            manager.evaluatePhase(kGraphDefaultPhase);
        }
        state.SetItemsProcessed(state.iterations() * kOutputs);
    }
    if (workers) destroyJobScheduler();
}

void BM_GraphFrame_Engine_8Workers(benchmark::State& state) { engineFrame(state, true); }
void BM_GraphFrame_Engine_NoWorkers(benchmark::State& state) { engineFrame(state, false); }

// The checks in a chunked parallel-for, then the processing on the calling
// thread, as the engine's processors run.
void BM_GraphFrame_StdThreadPool_8Threads(benchmark::State& state) {
    GraphSet set(false);
    std::vector<uint64_t> hashes(kOutputs);
    // Starting from the stored hashes lets the first frame compare against the real structure and
    // not against zero.
    for (int32_t i = 0; i < kOutputs; ++i) hashes[i] = set.outputs[i]->hash(0);
    // Declared after the graphs and hashes, so its threads are joined before the data they use is
    // destroyed.
    ThreadPool pool(kThreads);
    const std::function<void(int32_t)> body = [&](int32_t i) { peerAdvanceAndCheck(*set.outputs[i], hashes[i]); };
    for (auto _ : state) {
        // With 1,000 outputs and 8 threads the chunk is 1000 / 18 + 1 = 56, which gives 17 full
        // ranges and a last one of 48.
        pool.parallelFor(kOutputs, kOutputs / (2 * kThreads + 2) + 1, body);
        for (int32_t i = 0; i < kOutputs; ++i) peerProcess(*set.outputs[i]);
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

// Finishes each output before the next, where the pool version makes two passes over the set.
void BM_GraphFrame_PlainLoop(benchmark::State& state) {
    GraphSet set(false);
    std::vector<uint64_t> hashes(kOutputs);
    for (int32_t i = 0; i < kOutputs; ++i) hashes[i] = set.outputs[i]->hash(0);
    for (auto _ : state) {
        for (int32_t i = 0; i < kOutputs; ++i) {
            peerAdvanceAndCheck(*set.outputs[i], hashes[i]);
            peerProcess(*set.outputs[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

// Wall time is used where workers share the load, because the default CPU time covers just the
// benchmark's own thread.
BENCHMARK(BM_GraphFrame_Engine_8Workers)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphFrame_StdThreadPool_8Threads)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphFrame_Engine_NoWorkers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphFrame_PlainLoop)->Unit(benchmark::kMicrosecond);

// --- port records ------------------------------------------------------------------------------

constexpr int32_t kRecordRounds = 1000;

// The same records behind one std::mutex.
class MutexFreeList {
public:
    // Returns null when the list is empty. Clearing keeps the vectors' reserved storage, so a
    // reused record can be filled again without allocating up to that size.
    NodePortRecord* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) return nullptr;
        NodePortRecord* record = free_.back();
        free_.pop_back();
        record->inputs.clear();
        record->outputs.clear();
        return record;
    }
    void give(NodePortRecord* record) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(record);
    }
    std::vector<NodePortRecord*> free_;

private:
    std::mutex mutex_;
};

void BM_PortRecords_LockFreePools_8Threads(benchmark::State& state) {
    // Static, so the 8 threads see one pointer. Thread 0 sets it before the timed loop, whose
    // entry holds the threads until each has arrived; its exit does the same before teardown.
    static NodePortPools* pools = nullptr;
    if (state.thread_index() == 0) {
        createNodeGraphManager();
        pools = &getNodeGraphManager()->portPools();
        // Enough free records that no thread allocates.
        std::vector<NodePortRecord*> warm;
        // The 64 records are held together before any is released; taking and returning them one
        // by one could recycle a single record.
        for (int32_t i = 0; i < 64; ++i) warm.push_back(pools->acquire(0));
        for (NodePortRecord* record : warm) pools->release(record);
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kRecordRounds; ++i) {
            NodePortRecord* record = pools->acquire(0);
            benchmark::DoNotOptimize(record);
            pools->release(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecordRounds);
    if (state.thread_index() == 0) destroyNodeGraphManager();
}

void BM_PortRecords_MutexFreeList_8Threads(benchmark::State& state) {
    static MutexFreeList* list = nullptr;
    static std::vector<NodePortRecord*>* owned = nullptr;
    if (state.thread_index() == 0) {
        list = new MutexFreeList();
        owned = new std::vector<NodePortRecord*>();
        for (int32_t i = 0; i < 64; ++i) {
            auto* record = new NodePortRecord();
            record->inputs.reserve(nodePortCapacity(0));
            record->outputs.reserve(nodePortCapacity(0));
            // The free list does not delete its records, so this second list keeps them for the
            // cleanup.
            owned->push_back(record);
            list->give(record);
        }
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kRecordRounds; ++i) {
            NodePortRecord* record = list->take();
            benchmark::DoNotOptimize(record);
            list->give(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecordRounds);
    if (state.thread_index() == 0) {
        for (NodePortRecord* record : *owned) delete record;
        delete owned;
        delete list;
    }
}

BENCHMARK(BM_PortRecords_LockFreePools_8Threads)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_PortRecords_MutexFreeList_8Threads)->Threads(kThreads)->UseRealTime();

}  // namespace
}  // namespace engine
