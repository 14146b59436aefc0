// Instantiating a tree beside building the same tree by code: instantiateObject
// of a 10-, 100- and 1000-transform tree (a transform, a part with a value and
// a reference into the tree, and a tag on every entity) beside
// createEntityWithComponents and setParent for every entity, with the same
// local positions and the same values set by hand. Trees made in the timed
// loop are destroyed every 64 iterations with the timer paused.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/ObjectCloning.h"
#include "objects/transform/TransformComponent.h"

namespace {

using namespace engine;

// Their addresses serve as the class identity: the same object is registered below, returned by
// classDescriptor() and passed to queryComponent.
ClassDescriptor gPartDescriptor, gTagDescriptor;

class BenchPart : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gPartDescriptor; }
    // The stream calls carry no field names, so the base part, the value and the reference must be
    // read in exactly the order transferWrite puts them out.
    void transferRead(ArchiveReader& transfer) override {
        EntityComponent::transferRead(transfer);
        transfer.readValue(&value);
        transfer.readValue(&reference);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        EntityComponent::transferWrite(transfer);
        transfer.writeValue(value);
        transfer.writeValue(reference);
    }
    // Passes the id by address so the remapper can rewrite it in place. The float holds no id and
    // is left out.
    void transferRemap(ReferenceRemapper& transfer) override {
        EntityComponent::transferRemap(transfer);
        transfer.remap(&reference, 0);
    }
    float value = 0.0f;
    // Instance id of the tree's root entity, or 0 in the root itself, where there is no earlier
    // entity to name.
    InstanceId reference = 0;
};

class BenchTag : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTagDescriptor; }
    void transferRead(ArchiveReader& transfer) override {
        EntityComponent::transferRead(transfer);
        transfer.readValue(&tag);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        EntityComponent::transferWrite(transfer);
        transfer.writeValue(tag);
    }
    int32_t tag = 0;
};

// The name strings must match those buildEntity passes to createEntityWithComponents, and the
// numbers 359 and 360 differ from 355 to 357, which the entity benchmark uses for its classes.
void registerCloningBenchClasses() {
    registerClassRecord(makeClassRegistration(&gPartDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchPart>, "BenchPart", 359, sizeof(BenchPart),
                                              false));
    registerClassRecord(makeClassRegistration(&gTagDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchTag>, "BenchTag", 360, sizeof(BenchTag), false));
}

struct Registrar {
    // Runs during static initialisation, so the function is already on the list when a benchmark
    // first asks for the registry and the registry collects the added classes.
    Registrar() { addClassRegistrationFunction(&registerCloningBenchClasses); }
} gRegistrar;

// Pausing the timer has a cost of its own, so it is paid once per 64 trees instead of once per
// iteration. The batch size also bounds how many finished trees are alive at once.
constexpr int32_t kTreesPerBatch = 64;

// Gives up to three children per entity: 1, 2 and 3 hang under 0, and 4 under (4 - 1) / 3 = 1. A
// parent's index is lower than its child's, so the parent is already built when the child needs
// it.
int32_t parentOf(int32_t i) { return i == 0 ? -1 : (i - 1) / 3; }
// Entity 4, for example, sits at (4, 1, -2) relative to its parent.
Vector3 positionOf(int32_t i) { return {static_cast<float>(i), 1.0f, -0.5f * static_cast<float>(i)}; }

// Entity i by code: its components by name, its values by hand, under its parent.
GameEntity* buildEntity(int32_t i, const std::vector<GameEntity*>& built) {
    // The component names form a variadic list, and the nullptr ends it.
    GameEntity* entity = createEntityWithComponents("node", "TransformComponent", "BenchPart", "BenchTag", nullptr);
    TransformComponent* transform = entity->getTransform();
    transform->ensureHierarchy();
    transform->setLocalPosition(positionOf(i));
    auto* part = static_cast<BenchPart*>(entity->queryComponent(gPartDescriptor));
    part->value = 0.5f * static_cast<float>(i);
    // For entity 0 the vector is still empty, so built[0] may be read only from entity 1 on.
    part->reference = i == 0 ? 0 : built[0]->getInstanceId();
    static_cast<BenchTag*>(entity->queryComponent(gTagDescriptor))->tag = i;
    if (i > 0) transform->setParent(built[parentOf(i)]->getTransform(), 0);
    return entity;
}

// The result is in creation order with the root first; callers rely on element 0 being the root.
std::vector<GameEntity*> buildTree(int32_t count) {
    std::vector<GameEntity*> built;
    built.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) built.push_back(buildEntity(i, built));
    return built;
}

// Every entity of the tree at root, with its components.
void destroyTree(GameEntity* root) {
    std::vector<GameEntity*> entities;
    TransformHierarchy* h = root->getTransform()->hierarchy();
    const int32_t n = h->subtreeSize[0];
    // Follows the next links from slot 0 for n steps, so root must be the top of its hierarchy.
    // Pointers are gathered before anything is destroyed, which keeps the walk from reading the
    // hierarchy while its transforms go away.
    for (int32_t k = 0, node = 0; k < n; ++k, node = h->next[node]) entities.push_back(h->components[node]->getEntity());
    for (GameEntity* entity : entities) {
        // Counts down so that the indices still to be visited stay valid even if the list shrinks
        // as components are destroyed. The entity goes last, because its component list is read
        // until then.
        for (int32_t c = entity->componentCount() - 1; c >= 0; --c) destroyObject(entity->componentAt(c));
        destroyObject(entity);
    }
}

void destroyBatch(benchmark::State& state, std::vector<GameEntity*>& roots) {
    state.PauseTiming();
    for (GameEntity* root : roots) destroyTree(root);
    roots.clear();
    state.ResumeTiming();
}

void BM_InstantiateTree(benchmark::State& state) {
    bench::ensureEntityWorld();
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<GameEntity*> source = buildTree(count);
    std::vector<GameEntity*> roots;
    for (auto _ : state) {
        // The source tree is built before the loop and reused, so its construction is not timed.
        // The cast holds because the object cloned is an entity.
        ReflectedObject* clone = instantiateObject(source[0], Vector3::zero(), Quaternion::identity());
        roots.push_back(static_cast<GameEntity*>(clone));
        if (roots.size() == kTreesPerBatch) destroyBatch(state, roots);
    }
    // Takes the trees of an unfinished batch: after 1000 iterations, 15 full batches have removed
    // 960 and 40 remain.
    for (GameEntity* root : roots) destroyTree(root);
    destroyTree(source[0]);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InstantiateTree)->Arg(10)->Arg(100)->Arg(1000);

void BM_BuildTreeByCode(benchmark::State& state) {
    bench::ensureEntityWorld();
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<GameEntity*> roots;
    for (auto _ : state) {
        // The timed work includes the vector that buildTree allocates and frees, along with the
        // entities. Only the root is kept, since destroyTree finds the others through the
        // hierarchy.
        roots.push_back(buildTree(count)[0]);
        if (roots.size() == kTreesPerBatch) destroyBatch(state, roots);
    }
    for (GameEntity* root : roots) destroyTree(root);
    // Counts entities, not trees, so the rates of the two benchmarks compare directly at the same
    // argument.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildTreeByCode)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
