// Transform hierarchies beside a hand-written glm chain: world position,
// rotation and matrix of a node at depth 1, 4, 16 and 64 beside glm folding
// the same position, rotation and scale values up the same parent indices the
// way the hierarchy does (the Trs peers), and beside mat4 T·R·S products (an
// upper bound: it builds the full matrix for every query); moving a chain's
// root and reading its leaf; and a root's setLocalPosition with its synchronous
// message delivery to 0%, 10% or 100% listening entities beside a loop that
// recomputes every world matrix of the subtree with one virtual call per listener.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <random>
#include <vector>

#include "BenchRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace {

using namespace engine;

// Builds seeded entity trees through the engine's object system, copies their local values into
// plain glm records, and times the same query or update on both sides. Each benchmark constructs a
// Tree before its timed loop, and the glm ones then take a GlmChain snapshot of it, so both sides
// start from equal numbers and the same parent indices. The Tree constructor triggers the one-time
// setup, which ties this descriptor to the message handler; the listener components are created
// from the same descriptor.
ClassDescriptor gTransformListenerDescriptor;
float gSink;

class BenchTransformListener : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTransformListenerDescriptor; }
    uint64_t received = 0;
};

// The cast is unchecked: it relies on this handler being added only for
// gTransformListenerDescriptor, whose objects are BenchTransformListener. Adding it for another
// class would make the cast invalid.
void onTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    static_cast<BenchTransformListener*>(receiver)->received += argument.value;
}

void registerTransformBenchClasses() {
    registerClassRecord(makeClassRegistration(&gTransformListenerDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchTransformListener>,
                                              "BenchTransformListener", 358, sizeof(BenchTransformListener), false));
}

// The global's constructor runs during static initialization, before main, so the registration
// function has been handed over by the time the first Tree sets up the world.
struct Registrar {
    Registrar() { addClassRegistrationFunction(&registerTransformBenchClasses); }
} gRegistrar;

void ensureTransformWorld() {
    // A function-local static runs its initializer once, so the handler is added a single time
    // however many trees the benchmarks build. Inside, the order counts: the entity world comes
    // first, and the handler is in the table before buildMessageHandlerBits runs.
    static bool ready = [] {
        bench::ensureEntityWorld();
        getMessageDispatchTable().addHandler(gTransformListenerDescriptor, messages::TransformChangedMessage,
                                             &onTransformChanged, nullptr);
        buildMessageHandlerBits();
        return true;
    }();
    (void)ready;
}

// A tree of count nodes: a chain of `depth` from the root, the rest under random earlier nodes.
struct Tree {
    // The three vectors share one index: nodes[i], entities[i] and parents[i] describe the same
    // node. A parent's index is always smaller than its child's, which lets a plain forward loop
    // visit parents first.
    std::vector<TransformComponent*> nodes;
    std::vector<GameEntity*> entities;
    // The root holds -1, the value that ends the glm walks.
    std::vector<int32_t> parents;  // the glm peer's parent indices, by creation order

    Tree(int32_t count, int32_t depth, double listenerShare) {
        ensureTransformWorld();
        // The fixed seed gives the same tree for the same count and depth on every run, so engine
        // and glm benchmarks with equal arguments work on equal values.
        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        for (int32_t i = 0; i < count; ++i) {
            auto* entity = static_cast<GameEntity*>(
                createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
            auto* t = static_cast<TransformComponent*>(createObjectOfClass(
                TransformComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
            t->resetToDefaults();
            entity->addComponentRaw(t);
            // The draw is made for every node, even at a share of 0, so the share does not shift
            // the later draws: trees of equal count and depth keep the same shape and values at
            // 0%, 10% and 100%. The share is a probability, not an exact count of listeners.
            if (share(random) < listenerShare) {
                entity->addComponentRaw(static_cast<EntityComponent*>(createObjectOfClass(
                    &gTransformListenerDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked)));
            }
            // With depth 4 and count 10, nodes 1, 2 and 3 get parents 0, 1 and 2, and node 4 gets
            // a random one from 0 to 3. With count equal to depth the tree is a single chain. The
            // test for i == 0 also keeps the modulo from dividing by zero.
            const int32_t parent = i == 0 ? -1 : (i < depth ? i - 1 : static_cast<int32_t>(random() % i));
            if (parent >= 0) t->setParent(nodes[parent], kParentRelinkOnly);
            t->storedPosition = {unit(random), unit(random), unit(random)};
            // The fixed w of 1 keeps the length at 1 or more before normalizing, so a zero
            // quaternion cannot occur. Braced lists evaluate left to right, which keeps the order
            // of the draws defined.
            t->storedRotation = normalizeTransformRotation({unit(random), unit(random), unit(random), 1.0f});
            // Each factor stays between about 0.9 and 1.1, so even 64 levels multiply to at most
            // roughly 446 and at least roughly 0.001, well within float range.
            t->storedScale = {1.0f + 0.1f * unit(random), 1.0f + 0.1f * unit(random), 1.0f + 0.1f * unit(random)};
            nodes.push_back(t);
            entities.push_back(entity);
            parents.push_back(parent);
        }
        // Runs once after the loop, since the loop links nodes with kParentRelinkOnly and writes
        // the stored fields directly. It needs a count of at least 1.
        nodes[0]->rebuildHierarchy();
    }
    ~Tree() {
        // Components go before their entity, because the entity is what the loop reads them
        // through.
        for (GameEntity* entity : entities) {
            for (int32_t c = 0; c < entity->componentCount(); ++c) destroyObject(entity->componentAt(c));
            destroyObject(entity);
        }
    }
};

struct GlmTrs {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
};

// Scaling the rotation's columns equals multiplying by S on the right, so scale applies first,
// then rotation, then translation. With no rotation, scale (2, 1, 1) and position (5, 0, 0), the
// point (1, 0, 0) lands on (7, 0, 0).
glm::mat4 localMatrix(const GlmTrs& t) {
    glm::mat4 m = glm::mat4_cast(t.rotation);
    m[0] *= t.scale.x;
    m[1] *= t.scale.y;
    m[2] *= t.scale.z;
    m[3] = glm::vec4(t.position, 1.0f);
    return m;
}

// The peer's data: each node's TRS, turned into T·R·S on every step of the walk
// up the parent indices, as the hierarchy's walks start from its TRS records.
struct GlmChain {
    std::vector<GlmTrs> local;
    std::vector<int32_t> parents;
    // Copies the values once; later changes to the tree do not reach the chain, nor the other way
    // round.
    explicit GlmChain(const Tree& tree) : parents(tree.parents) {
        for (TransformComponent* t : tree.nodes) {
            const Vector3 p = t->getLocalPosition();
            const Quaternion q = t->getLocalRotation();
            const Vector3 s = t->getLocalScale();
            // The glm::quat constructor takes w first, unlike the x, y, z, w order of the draws
            // above.
            local.push_back(GlmTrs{{p.x, p.y, p.z}, glm::quat(q.w, q.x, q.y, q.z), {s.x, s.y, s.z}});
        }
    }
    glm::mat4 world(int32_t index) const {
        glm::mat4 m = localMatrix(local[index]);
        // The ancestor goes on the left, so the node's own transform applies first. At depth 64
        // this builds 64 local matrices and makes 63 products.
        for (int32_t at = parents[index]; at != -1; at = parents[at]) m = localMatrix(local[at]) * m;
        return m;
    }
};

void BM_TransformWorldPosition(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    // Count equals depth here, so the last node has depth - 1 ancestors; at depth 1 it is the root
    // itself.
    TransformComponent* deepest = tree.nodes[depth - 1];
    for (auto _ : state) {
        Vector3 p = deepest->getWorldPosition();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TransformWorldPosition)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_TransformWorldRotation(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    TransformComponent* deepest = tree.nodes[depth - 1];
    for (auto _ : state) {
        Quaternion q = deepest->getWorldRotation();
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_TransformWorldRotation)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_TransformLocalToWorldMatrix(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    TransformComponent* deepest = tree.nodes[depth - 1];
    for (auto _ : state) {
        Matrix4x4 m = deepest->getLocalToWorldMatrix();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_TransformLocalToWorldMatrix)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_GlmChainWorldMatrix(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    GlmChain chain(tree);
    for (auto _ : state) {
        glm::mat4 m = chain.world(depth - 1);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_GlmChainWorldMatrix)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// The peers of the queries composed as the hierarchy composes them: position,
// rotation and scale per node, folded up the parent indices (a world position
// is p' = position + rotation * (scale * p); a rotation q' = rotation * q; a
// matrix the 3x3 rotation-scale products and the moved translation).
glm::vec3 glmWorldPosition(const GlmChain& chain, int32_t index) {
    // The node's own rotation and scale play no part, as they leave its origin in place. A child
    // at (1, 0, 0) under an unrotated parent at (5, 0, 0) with scale 2 gives 5 + 2 * 1 = 7 on x.
    glm::vec3 p = chain.local[index].position;
    for (int32_t at = chain.parents[index]; at != -1; at = chain.parents[at]) {
        const GlmTrs& a = chain.local[at];
        p = a.position + a.rotation * (a.scale * p);
    }
    return p;
}

// Scale is left out, and the order matters: each ancestor multiplies from the left.
glm::quat glmWorldRotation(const GlmChain& chain, int32_t index) {
    glm::quat q = chain.local[index].rotation;
    for (int32_t at = chain.parents[index]; at != -1; at = chain.parents[at]) q = chain.local[at].rotation * q;
    return q;
}

glm::mat3 rotationScale(const GlmTrs& t) {
    glm::mat3 m = glm::mat3_cast(t.rotation);
    m[0] *= t.scale.x;
    m[1] *= t.scale.y;
    m[2] *= t.scale.z;
    return m;
}

glm::mat4 glmLocalToWorld(const GlmChain& chain, int32_t index) {
    glm::mat3 m = rotationScale(chain.local[index]);
    glm::vec3 t = chain.local[index].position;
    for (int32_t at = chain.parents[index]; at != -1; at = chain.parents[at]) {
        const glm::mat3 a = rotationScale(chain.local[at]);
        m = a * m;
        // Uses the ancestor's own matrix a, not the accumulated m, because t is already expressed
        // in that ancestor's space.
        t = a * t + chain.local[at].position;
    }
    // Widening a mat3 fills the rest from the identity, so only the translation column remains to
    // be set.
    glm::mat4 out(m);
    out[3] = glm::vec4(t, 1.0f);
    return out;
}

void BM_GlmTrsWorldPosition(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    GlmChain chain(tree);
    for (auto _ : state) {
        glm::vec3 p = glmWorldPosition(chain, depth - 1);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GlmTrsWorldPosition)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_GlmTrsWorldRotation(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    GlmChain chain(tree);
    for (auto _ : state) {
        glm::quat q = glmWorldRotation(chain, depth - 1);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_GlmTrsWorldRotation)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

void BM_GlmTrsLocalToWorldMatrix(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    GlmChain chain(tree);
    for (auto _ : state) {
        glm::mat4 m = glmLocalToWorld(chain, depth - 1);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_GlmTrsLocalToWorldMatrix)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

// Moving the root of a chain, then reading where its leaf went (no listener).
void BM_TransformSetRootReadLeaf(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    TransformComponent* root = tree.nodes[0];
    TransformComponent* leaf = tree.nodes[depth - 1];
    float x = 0.0f;
    for (auto _ : state) {
        x += 1.0f;
        root->setLocalPosition({x, 0.0f, 0.0f});
        Vector3 p = leaf->getWorldPosition();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TransformSetRootReadLeaf)->Arg(16)->Arg(64);

void BM_GlmTrsSetRootReadLeaf(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    Tree tree(depth, depth, 0.0);
    GlmChain chain(tree);
    float x = 0.0f;
    for (auto _ : state) {
        x += 1.0f;
        chain.local[0].position = glm::vec3(x, 0.0f, 0.0f);
        // Makes the compiler treat memory as possibly read or changed here, so the new root
        // position counts as a real store before the walk reads it.
        benchmark::ClobberMemory();
        glm::vec3 p = glmWorldPosition(chain, depth - 1);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GlmTrsSetRootReadLeaf)->Arg(16)->Arg(64);

void BM_TransformSetLocalPosition(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    Tree tree(count, 4, static_cast<double>(state.range(1)) / 100.0);
    TransformComponent* root = tree.nodes[0];
    float x = 0.0f;
    for (auto _ : state) {
        x += 1.0f;
        root->setLocalPosition({x, 0.0f, 0.0f});
    }
    // Counts nodes rather than calls: one move of a 1000-node tree is 1000 items.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformSetLocalPosition)->ArgsProduct({{10, 100, 1000}, {0, 10, 100}});

// The peer: world matrices recomputed parent before child, one virtual call per listener.
struct PlainListener {
    // Virtual because the listeners are deleted through unique_ptr<PlainListener>.
    virtual ~PlainListener() = default;
    virtual void changed(uint32_t flags) = 0;
};
struct CountingListener final : PlainListener {
    void changed(uint32_t flags) override { received += flags; }
    uint64_t received = 0;
};

void BM_GlmRecomputeSubtree(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    Tree tree(count, 4, 0.0);
    GlmChain chain(tree);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::vector<std::unique_ptr<PlainListener>> listeners(count);
    for (auto& listener : listeners) {
        // Nodes that are not picked keep a null pointer, which the timed loop tests before
        // calling.
        if (share(random) < static_cast<double>(state.range(1)) / 100.0) listener.reset(new CountingListener);
    }
    std::vector<glm::mat4> world(count);
    float x = 0.0f;
    for (auto _ : state) {
        x += 1.0f;
        chain.local[0].position.x = x;
        for (int32_t i = 0; i < count; ++i) {
            const glm::mat4 local = localMatrix(chain.local[i]);
            // Reads the parent's matrix from this same iteration, which works only because
            // parents[i] is smaller than i.
            world[i] = chain.parents[i] < 0 ? local : world[chain.parents[i]] * local;
            // With 10 nodes all listening, one iteration adds 1 + 9 * 17 = 154 over all the
            // received totals.
            if (listeners[i]) listeners[i]->changed(i == 0 ? 1u : 0x11u);
        }
        benchmark::DoNotOptimize(world.data());
    }
    gSink += world[count - 1][3].x;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GlmRecomputeSubtree)->ArgsProduct({{10, 100, 1000}, {0, 10, 100}});

}  // namespace
