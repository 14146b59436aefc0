/*
 * Copies the shape of the script heap into plain arrays, then searches those arrays from the
 * roots. recordObject fills `nodes` and `edges` during the walk; runScriptReferenceTracer then
 * indexes the nodes by address, follows the edges with a stack and hands matching objects to the
 * batch callback. A caller creates a tracer, adds roots, runs it and frees it. The roots stay for
 * a further run, while the graph is rebuilt in each one.
 */
#include "script/runtime/ScriptReferenceTracer.h"

#include <new>
#include <utility>
#include <vector>

#include "core/memory/LabelAllocator.h"
#include "core/memory/Memory.h"
#include "platform/HashMap.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

template <typename T>
using TracerArray = std::vector<T, LabelAllocator<T, kMemSmallArray>>;

// Puts the hash maps' memory under the same label as the arrays.
struct TracerBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemSmallArray, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemSmallArray); }
};

// Object addresses tend to share their low and high bits, so the shifts and the multiplication
// spread the differing bits over the hash. The mask cuts the constant to pointer width: on a
// 32-bit platform 0x7F4A7C15 is left.
struct PointerHash {
    size_t operator()(const void* pointer) const {
        uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
        value ^= value >> 17;
        value *= 0x9E3779B97F4A7C15ull & UINTPTR_MAX;
        return size_t(value ^ (value >> 29));
    }
};

// One live object: its class and its references (a run of `edges`).
struct HeapNode {
    ScriptObject* object;
    ScriptClass* objectClass;
    // An index and not a pointer, because `edges` may move as it grows. With firstEdge 10 and
    // edgeCount 5, the references are edges 10 to 14.
    uint32_t firstEdge;
    uint32_t edgeCount;
};

constexpr int32_t kBatchSize = 256;

}  // namespace

struct ScriptReferenceTracer {
    ScriptClass* rootClass;
    ScriptHeapWalkBatch batch;
    void* userData;
    ScriptHeapWalkHook before;
    ScriptHeapWalkHook after;
    TracerArray<ScriptObject*> roots;
    TracerArray<HeapNode> nodes;
    TracerArray<ScriptObject*> edges;
};

namespace {

// Runs while the runtime's threads are stopped: records, calls nothing back.
int32_t recordObject(ScriptObject* object, ScriptClass* objectClass, uintptr_t, uintptr_t referenceCount,
                     ScriptObject** references, uintptr_t*, void* userData) {
    auto* tracer = static_cast<ScriptReferenceTracer*>(userData);
    // An object with many references comes in several calls, one after another.
    if (tracer->nodes.empty() || tracer->nodes.back().object != object)
        tracer->nodes.push_back(HeapNode{object, objectClass, uint32_t(tracer->edges.size()), 0});
    // Only the last node ever grows, which keeps its run in `edges` unbroken. A first call with 3
    // references and a second with 2 for the same object leave one node with edgeCount 5.
    HeapNode& node = tracer->nodes.back();
    tracer->edges.insert(tracer->edges.end(), references, references + referenceCount);
    node.edgeCount += uint32_t(referenceCount);
    return 0;
}

}  // namespace

ScriptReferenceTracer* createScriptReferenceTracer(ScriptClass* rootClass, int32_t capacity,
                                                   ScriptHeapWalkBatch batch, void* userData,
                                                   ScriptHeapWalkHook before, ScriptHeapWalkHook after) {
    void* block = memAllocate(sizeof(ScriptReferenceTracer), alignof(ScriptReferenceTracer), kMemSmallArray, 0,
                              ENGINE_MEM_SITE);
    // The braces fill the fields in declaration order, so moving or adding a field in the struct
    // must be matched here.
    auto* tracer = new (block) ScriptReferenceTracer{rootClass, batch, userData, before, after, {}, {}, {}};
    // A negative capacity must not reach the size_t casts, where it would turn into a huge
    // request. Two references per object is only a starting size; both arrays can grow past it.
    if (capacity > 0) {
        tracer->nodes.reserve(size_t(capacity));
        tracer->edges.reserve(size_t(capacity) * 2);
    }
    return tracer;
}

void addScriptTracerRoot(ScriptObject* object, ScriptReferenceTracer* tracer) {
    if (object != nullptr && tracer != nullptr) tracer->roots.push_back(object);
}

int32_t scriptTracerRootCount(const ScriptReferenceTracer* tracer) {
    return tracer != nullptr ? int32_t(tracer->roots.size()) : 0;
}

void runScriptReferenceTracer(ScriptReferenceTracer* tracer) {
    if (tracer == nullptr) return;
    if (tracer->before != nullptr) tracer->before(tracer->userData);
    tracer->nodes.clear();
    tracer->edges.clear();
    scriptApi().walkHeap(&recordObject, tracer);

    using NodeIndex = platform::DenseHashMap<const void*, uint32_t, PointerHash, std::equal_to<const void*>,
                                             platform::HashMapAllocator<std::pair<const void* const, uint32_t>,
                                                                        TracerBackend>>;
    NodeIndex index;
    // The null key marks free slots, so it has to be set before the first insert.
    index.set_empty_key(nullptr);
    index.resize(tracer->nodes.size());
    for (uint32_t i = 0; i < tracer->nodes.size(); ++i) index[tracer->nodes[i].object] = i;

    // Whether a class is (or derives from) the root class, asked once per class.
    using ClassAnswers = platform::DenseHashMap<const void*, bool, PointerHash, std::equal_to<const void*>,
                                                platform::HashMapAllocator<std::pair<const void* const, bool>,
                                                                           TracerBackend>>;
    ClassAnswers answers;
    answers.set_empty_key(nullptr);

    // One byte per node, set when the node is pushed and not when it is popped. So a node enters
    // the stack at most once, and cycles in the graph come to an end.
    TracerArray<uint8_t> visited(tracer->nodes.size(), 0);
    TracerArray<uint32_t> stack;
    TracerArray<ScriptObject*> batch;
    for (ScriptObject* root : tracer->roots) {
        auto found = index.find(root);
        // Skips a root the heap walk did not report, a root added twice, and one already reached
        // from an earlier root.
        if (found == index.end() || visited[found->second] != 0) continue;
        visited[found->second] = 1;
        stack.push_back(found->second);
        while (!stack.empty()) {
            const HeapNode node = tracer->nodes[stack.back()];
            stack.pop_back();
            auto answer = answers.find(node.objectClass);
            if (answer == answers.end())
                answer = answers.insert({node.objectClass,
                                         isScriptSubclassOfNoInterfaces(node.objectClass, tracer->rootClass)})
                             .first;
            // The class decides only whether the object is reported. The references of other
            // objects are followed too, since a matching object may be reachable only through
            // them.
            if (answer->second) {
                batch.push_back(node.object);
                // With 600 matching objects the callback gets 256, 256 and, after the search, the
                // remaining 88.
                if (int32_t(batch.size()) == kBatchSize && tracer->batch != nullptr) {
                    tracer->batch(batch.data(), int32_t(batch.size()), tracer->userData);
                    batch.clear();
                }
            }
            for (uint32_t e = 0; e < node.edgeCount; ++e) {
                auto target = index.find(tracer->edges[node.firstEdge + e]);
                if (target == index.end() || visited[target->second] != 0) continue;
                visited[target->second] = 1;
                stack.push_back(target->second);
            }
        }
    }
    // Hands over the last, partly filled batch; an exact multiple of 256 leaves nothing here.
    if (!batch.empty() && tracer->batch != nullptr) tracer->batch(batch.data(), int32_t(batch.size()), tracer->userData);
    if (tracer->after != nullptr) tracer->after(tracer->userData);
}

void freeScriptReferenceTracer(ScriptReferenceTracer* tracer) {
    if (tracer == nullptr) return;
    // The object was built by placement new in a memAllocate block, so its destructor is called by
    // hand to release the arrays before the block goes back under its label.
    tracer->~ScriptReferenceTracer();
    memFree(tracer, kMemSmallArray);
}

}  // namespace engine
