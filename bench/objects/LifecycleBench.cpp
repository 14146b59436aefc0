// Object lifetimes beside what a plain program would write: the main thread's
// share of destroying an entity hierarchy through the destruction thread
// beside destroying each of its objects in place, and one unused-object
// collection beside a hand-written mark-and-sweep over a std::unordered_map of
// the same graph.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "BenchRegistry.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/UnreferencedObjectCollection.h"
#include "objects/model/ObjectDestruction.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/TransformComponent.h"

namespace {

using namespace engine;

// The address of each descriptor is the identity of its class: registration, classDescriptor(),
// makeObject and collectObjectsOfType must all use the same one.
ClassDescriptor gAssetDescriptor, gHolderDescriptor, gPlainDescriptor;

// An asset with one outgoing reference, stored as an instance id with 0 for none. transferRemap
// passes the address of that id on, which is how code walking the references learns of the next
// asset in a chain.
class BenchAsset : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gAssetDescriptor; }
    void transferRemap(ReferenceRemapper& transfer) override { transfer.remap(&reference, 0); }
    InstanceId reference = 0;
};

class BenchHolder : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gHolderDescriptor; }
    void transferRemap(ReferenceRemapper& transfer) override {
        // The base class goes first so that the references EntityComponent holds itself are still
        // reported; without this call only the holder's own one would be.
        EntityComponent::transferRemap(transfer);
        transfer.remap(&reference, 0);
    }
    InstanceId reference = 0;
};

class BenchPlain : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gPlainDescriptor; }
};

// Ties each descriptor to its base class, factory, name, class id and size. The size and the
// factory's template argument must name the same class as the descriptor, and the ids must differ
// from one another.
void registerLifecycleBenchClasses() {
    registerClassRecord(makeClassRegistration(&gAssetDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<BenchAsset>, "BenchAsset", 361, sizeof(BenchAsset),
                                              false));
    registerClassRecord(makeClassRegistration(&gHolderDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchHolder>, "BenchHolder", 362,
                                              sizeof(BenchHolder), false));
    registerClassRecord(makeClassRegistration(&gPlainDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchPlain>, "BenchPlain", 364, sizeof(BenchPlain),
                                              false));
}

struct Registrar {
    // Runs during static initialization, before main, so the function is already handed over when
    // a benchmark calls ensureBenchRegistry().
    Registrar() { addClassRegistrationFunction(&registerLifecycleBenchClasses); }
} gRegistrar;

template <typename T>
T* makeObject(const ClassDescriptor& type) {
    // The cast is unchecked: T has to be the class that `type` describes, or a base of it.
    return static_cast<T*>(createObjectOfClass(&type, 0, kMemObjectCreation, kCreateRegisterLocked));
}

// N entities of three components (transform, holder, plain), entity i under entity (i - 1) / 8.
std::vector<GameEntity*> buildHierarchy(int count) {
    std::vector<GameEntity*> entities;
    entities.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* entity = makeObject<GameEntity>(*GameEntity::staticDescriptor());
        entity->componentEntries().reserve(3);
        entity->addComponentRaw(makeObject<TransformComponent>(*TransformComponent::staticDescriptor()));
        entity->addComponentRaw(makeObject<BenchHolder>(gHolderDescriptor));
        entity->addComponentRaw(makeObject<BenchPlain>(gPlainDescriptor));
        // The transform was added above, so getTransform() has something to return, and the
        // parent's index is always below i, so it exists already. Entities 1 to 8 go under entity
        // 0, 9 to 16 under entity 1; 1000 entities make five levels. Entity 0 stays the root,
        // which lets BM_DestroyEntityHierarchy pass it alone.
        if (i > 0) entity->getTransform()->setParent(entities[(i - 1) / 8]->getTransform(), kParentRelinkOnly);
        entities.push_back(entity);
    }
    return entities;
}

// Only the call that destroys the hierarchy from its root is timed. Building it, and waiting for
// the destruction thread, happen with the timer paused, so the result is the calling thread's
// share and not the whole cost of the destructors.
void BM_DestroyEntityHierarchy(benchmark::State& state) {
    bench::ensureBenchRegistry();
    startObjectDestructionThread();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GameEntity*> entities = buildHierarchy(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        destroyEntityHierarchy(entities[0]);
        state.PauseTiming();
        // The destructors run elsewhere; let them finish outside the timing.
        stopObjectDestructionThread();
        // The next iteration needs a running thread again, and starts with none of this
        // iteration's destructors still competing for the processor.
        startObjectDestructionThread();
        state.ResumeTiming();
    }
    stopObjectDestructionThread();
    // Each entity counts as four objects, itself and its three components: 1000 entities are 4000
    // items. BM_DestroyObjectEach counts the same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_DestroyEntityHierarchy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same hierarchy as in BM_DestroyEntityHierarchy, but every object is destroyed by its own
// destroyObject call on the calling thread, which makes the whole loop the timed part.
void BM_DestroyObjectEach(benchmark::State& state) {
    bench::ensureBenchRegistry();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GameEntity*> entities = buildHierarchy(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        // Backwards, because a child has a higher index than its parent: the leaves go first and
        // entity 0 last. The decrement inside the test lets the unsigned index stop at 0 without
        // wrapping.
        for (size_t i = entities.size(); i-- > 0;) {
            GameEntity* entity = entities[i];
            while (entity->componentCount() > 0) {
                EntityComponent* component = entity->componentAt(entity->componentCount() - 1);
                // The entry leaves the list before the component is destroyed, so the entity never
                // lists a dead component. Taking the last one each time gives the order plain,
                // holder, transform.
                entity->componentEntries().pop_back();
                destroyObject(component);
            }
            destroyObject(entity);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_DestroyObjectEach)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The collection graph of 10^5 objects: 10^4 entities with their transform and
// a holder component (3 * 10^4), each holder naming the first of a chain of
// three assets (3 * 10^4), and 4 * 10^4 assets that nothing names.
constexpr int kEntities = 10000;
constexpr int kChain = 3;
constexpr int kLooseAssets = 40000;

// Holds the entities alone. The assets are found again by type in destroyCollectionGraph, since a
// pass may have freed some of them and stored pointers would then dangle.
struct CollectionGraph {
    std::vector<GameEntity*> entities;
};

CollectionGraph buildCollectionGraph() {
    CollectionGraph graph;
    for (int i = 0; i < kEntities; ++i) {
        auto* entity = makeObject<GameEntity>(*GameEntity::staticDescriptor());
        entity->addComponentRaw(makeObject<TransformComponent>(*TransformComponent::staticDescriptor()));
        auto* holder = makeObject<BenchHolder>(gHolderDescriptor);
        entity->addComponentRaw(holder);
        // The chain is built from its tail: the first asset made refers to 0, the second to the
        // first, the third to the second. After the loop `next` is the id of the third, the head
        // that the holder names.
        InstanceId next = 0;
        for (int k = 0; k < kChain; ++k) {
            auto* asset = makeObject<BenchAsset>(gAssetDescriptor);
            asset->reference = next;
            next = asset->getInstanceId();
        }
        holder->reference = next;
        graph.entities.push_back(entity);
    }
    // The pointers are dropped on purpose: nothing in the graph refers to these assets, which
    // makes them the ones a collection has to free.
    for (int i = 0; i < kLooseAssets; ++i) makeObject<BenchAsset>(gAssetDescriptor);
    return graph;
}

// Clears whatever the pass left, and works whether or not it freed the loose assets. The entities
// go first, with their components, then every asset still alive.
void destroyCollectionGraph(CollectionGraph& graph) {
    for (GameEntity* entity : graph.entities) {
        while (entity->componentCount() > 0) {
            EntityComponent* component = entity->componentAt(entity->componentCount() - 1);
            entity->componentEntries().pop_back();
            destroyObject(component);
        }
        destroyObject(entity);
    }
    DynamicArray<ReflectedObject*> assets(kMemSmallArray);
    // The survivors are gathered into a list before the first is destroyed, so destroying them
    // can't disturb the search.
    collectObjectsOfType(&gAssetDescriptor, assets, false);
    for (ReflectedObject* asset : assets) destroyObject(asset);
}

// The objects other benchmarks of the binary made and still use: kept through
// the collection benchmark, which frees only the graph it builds.
struct KeepOthersObjects {
    DynamicArray<ReflectedObject*> kept{kMemSmallArray};
    KeepOthersObjects() {
        DynamicArray<ReflectedObject*> live(kMemSmallArray);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) {
            // Objects that already carry the flag are left out of `kept`, so the destructor clears
            // only the flags set here.
            if ((object->getFlags() & kObjectKeepFlagBit) != 0) continue;
            // The keep bit is defined by its place in the full flags word, while setAuxFlags takes
            // the auxiliary part, hence the shift down. The qualified name calls ReflectedObject's
            // own version, even if the object's class overrides it.
            object->ReflectedObject::setAuxFlags(object->getAuxFlags() | (kObjectKeepFlagBit >> kObjectAuxFlagsShift));
            kept.push_back(object);
        }
    }
    ~KeepOthersObjects() {
        for (ReflectedObject* object : kept) {
            object->ReflectedObject::setAuxFlags(object->getAuxFlags() & ~(kObjectKeepFlagBit >> kObjectAuxFlagsShift));
        }
    }
};

void BM_CollectUnusedObjects(benchmark::State& state) {
    bench::ensureBenchRegistry();
    // Must come before the graph is built: it flags every object alive at this moment, and a graph
    // made earlier would be kept as well, leaving the pass nothing to free. Its destructor takes
    // the flags off again when the benchmark returns.
    const KeepOthersObjects others;
    startObjectDestructionThread();
    double sums[5] = {};
    for (auto _ : state) {
        state.PauseTiming();
        CollectionGraph graph = buildCollectionGraph();
        state.ResumeTiming();
        UnusedObjectCollectionStats stats = collectUnusedObjects(false);
        state.PauseTiming();
        // Added up over the iterations and divided by their number below, so the counters show the
        // mean of one pass. The index order here must match the counter names.
        for (int i = 0; i < 5; ++i) sums[i] += stats.durations[i];
        // All 40000 loose assets must be unloaded; a smaller count means the pass did not do the
        // work being measured.
        if (stats.unloadedCount < kLooseAssets) state.SkipWithError("the pass unloaded an unexpected count");
        destroyCollectionGraph(graph);
        // Stopped and started with the timer paused, so that the destruction work of this pass
        // does not run into the next one.
        stopObjectDestructionThread();
        startObjectDestructionThread();
        state.ResumeTiming();
    }
    stopObjectDestructionThread();
    const double n = static_cast<double>(state.iterations());
    state.counters["wholeMs"] = sums[0] / n;
    state.counters["tableRootsMs"] = sums[1] / n;
    state.counters["candidateMapMs"] = sums[2] / n;
    state.counters["markMs"] = sums[3] / n;
    state.counters["sweepMs"] = sums[4] / n;
}
BENCHMARK(BM_CollectUnusedObjects)->Unit(benchmark::kMillisecond);

// The peer: the same graph as plain nodes in a std::unordered_map, marked from
// the components and swept by erasing and deleting what was not reached.
struct PlainNode {
    int32_t kind;  // 0 entity, 1 transform, 2 holder, 3 asset
    // An id in the map, or 0 for none; buildPlainGraph numbers from 1, so 0 is never a node.
    int32_t reference;
    std::vector<int32_t> links;
    bool mark = false;
};

using PlainGraph = std::unordered_map<int32_t, PlainNode*>;

// Ids run in the order of creation. The first entity is 1, its transform 2, its holder 3 and its
// assets 4, 5 and 6, where 6 refers to 5, 5 to 4 and the holder to 6. The next entity is 7. The
// entities use up 1 to 60000, the loose assets 60001 to 100000.
PlainGraph buildPlainGraph() {
    PlainGraph graph;
    int32_t next = 1;
    for (int i = 0; i < kEntities; ++i) {
        const int32_t entity = next++, transform = next++, holder = next++;
        int32_t chain = 0;
        for (int k = 0; k < kChain; ++k) {
            const int32_t asset = next++;
            graph[asset] = new PlainNode{3, chain, {}};
            chain = asset;
        }
        graph[entity] = new PlainNode{0, 0, {transform, holder}};
        graph[transform] = new PlainNode{1, entity, {}};
        graph[holder] = new PlainNode{2, chain, {entity}};
    }
    for (int i = 0; i < kLooseAssets; ++i) graph[next++] = new PlainNode{3, 0, {}};
    return graph;
}

// Runs in three steps: collect the roots on a stack, follow references and links until the stack
// is empty, then sweep the map. An explicit stack replaces recursion, so the length of a chain
// can't exhaust the call stack.
void BM_CollectPlainUnorderedMap(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        PlainGraph graph = buildPlainGraph();
        state.ResumeTiming();
        std::vector<int32_t> stack;
        for (auto& [id, node] : graph) {
            if (node->kind == 1 || node->kind == 2) {
                // Marked when pushed, here and in `visit`, so no node enters the stack twice and
                // the links between an entity and its components can't loop.
                node->mark = true;
                stack.push_back(id);
            } else if (node->kind == 0) {
                node->mark = true;  // entities are never collected
            }
        }
        while (!stack.empty()) {
            // operator[] would insert a missing id, but the stack holds only ids that were found
            // in the map.
            PlainNode* node = graph[stack.back()];
            stack.pop_back();
            auto visit = [&](int32_t id) {
                auto found = graph.find(id);
                if (id != 0 && found != graph.end() && !found->second->mark) {
                    found->second->mark = true;
                    stack.push_back(id);
                }
            };
            visit(node->reference);
            for (int32_t link : node->links) visit(link);
        }
        for (auto it = graph.begin(); it != graph.end();) {
            if (!it->second->mark) {
                // The map owns plain pointers, so the node is deleted before its entry. erase()
                // returns the next iterator, as the erased one is no longer valid.
                delete it->second;
                it = graph.erase(it);
            } else {
                ++it;
            }
        }
        state.PauseTiming();
        // Each entity keeps itself, two components and three assets: 10000 * 6 = 60000 nodes
        // remain of 100000.
        if (graph.size() != static_cast<size_t>(kEntities * (3 + kChain))) state.SkipWithError("wrong survivors");
        for (auto& entry : graph) delete entry.second;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CollectPlainUnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
