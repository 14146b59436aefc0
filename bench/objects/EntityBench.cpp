// Entities and their schedulers beside what a plain program would write:
// message dispatch through the (message, class) bits beside virtual calls over
// a vector of the same components, update-list passes beside a virtual update
// loop, and scheduled calls beside a std::multimap of due times.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "BenchRegistry.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/EngineClock.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace {

using namespace engine;

// Each address identifies one class: registration, classDescriptor(), object creation and handler
// lookup all refer to these objects.
ClassDescriptor gListenerDescriptor, gQuietDescriptor, gUpdaterDescriptor;
// Takes counts from the handlers, updaters and callbacks, which gives their increments a use
// outside the object that was counted on.
uint64_t gSink;

// Handles the benchmark's message.
class BenchListener : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gListenerDescriptor; }
    uint64_t received = 0;
};
// Has no handler for it.
class BenchQuiet : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gQuietDescriptor; }
};

class BenchUpdater : public ToggleableComponent {
public:
    // The list holds nodes, not components, so the owner link is what leads from a node back to
    // its updater. It is set at construction, before the node can be added to a list.
    BenchUpdater(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) { node.owner = this; }
    const ClassDescriptor* classDescriptor() const override { return &gUpdaterDescriptor; }
    void frameUpdate() override { ++updates; }
    UpdateListNode node;
    uint64_t updates = 0;
};

// The cast is unchecked. It holds because the handler is registered for gListenerDescriptor, whose
// factory makes a BenchListener.
void onBenchMessage(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    static_cast<BenchListener*>(receiver)->received += argument.value;
}

// The second argument names the base class, so the updater is placed under ToggleableComponent and
// the other two under EntityComponent. The numbers 355 to 357 stay apart from 359 and 360 in the
// cloning benchmark.
void registerEntityBenchClasses() {
    registerClassRecord(makeClassRegistration(&gListenerDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchListener>, "BenchListener", 355,
                                              sizeof(BenchListener), false));
    registerClassRecord(makeClassRegistration(&gQuietDescriptor, EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchQuiet>, "BenchQuiet", 356, sizeof(BenchQuiet),
                                              false));
    registerClassRecord(makeClassRegistration(&gUpdaterDescriptor, ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<BenchUpdater>, "BenchUpdater", 357,
                                              sizeof(BenchUpdater), false));
}

struct Registrar {
    // A constructor of a global runs before main, so the function is in place before any benchmark
    // causes the registry to be created.
    Registrar() { addClassRegistrationFunction(&registerEntityBenchClasses); }
} gRegistrar;

struct EntityWorld {
    // The order matters: the dispatch table is initialised from the type registry, so the registry
    // comes first. The handler bits are built last, because a handler added after that step would
    // not be in them.
    EntityWorld() {
        bench::ensureBenchRegistry();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        table.addHandler(gListenerDescriptor, messages::LayerTagChangedMessage, &onBenchMessage, nullptr);
        buildMessageHandlerBits();
    }
};

}  // namespace

// The function-local static makes the set-up run once, on the first call, however many benchmarks
// ask for it. The definition stands between two unnamed namespaces because a function declared in
// engine::bench cannot be defined inside one.
void engine::bench::ensureEntityWorld() { static EntityWorld world; }

namespace {

using engine::bench::ensureEntityWorld;

// The peer: the same four components per entity as virtual calls over a vector.
struct PlainComponent {
    virtual ~PlainComponent() = default;
    virtual void handleMessage(int32_t message, uintptr_t value) = 0;
};
struct PlainListener final : PlainComponent {
    void handleMessage(int32_t message, uintptr_t value) override {
        // The loops below pass 24, so this test succeeds on each of their calls and the cost of
        // the comparison is included.
        if (message == 24) received += value;
    }
    uint64_t received = 0;
};
// The call is still made for these components even though nothing happens in it.
struct PlainQuiet final : PlainComponent {
    void handleMessage(int32_t, uintptr_t) override {}
};

void BM_SendMessageToComponents(benchmark::State& state) {
    ensureEntityWorld();
    const int entityCount = static_cast<int>(state.range(0));
    std::vector<GameEntity*> entities;
    for (int i = 0; i < entityCount; ++i) {
        auto* entity = static_cast<GameEntity*>(
            createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // Sized once, as a loaded entity's list is.
        entity->componentEntries().reserve(4);
        for (int c = 0; c < 4; ++c) {
            // Slots 0 and 2 get listeners and slots 1 and 3 quiet ones, so half of the components
            // have a handler. The plain versions below use the same pattern.
            const ClassDescriptor* type = c % 2 == 0 ? &gListenerDescriptor : &gQuietDescriptor;
            entity->addComponentRaw(static_cast<EntityComponent*>(
                createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked)));
        }
        entities.push_back(entity);
    }
    MessageArgument argument{nullptr, 1, 0};
    for (auto _ : state) {
        for (GameEntity* entity : entities) sendMessageToComponents(*entity, messages::LayerTagChangedMessage, argument);
    }
    // Slot 0 is a listener by the even-index rule above, which makes the cast valid.
    gSink += static_cast<BenchListener*>(entities[0]->componentAt(0))->received;
    // One item is one entity, not one component: with 10000 entities a pass covers 40000
    // components but counts 10000 items. The two plain versions count the same way.
    state.SetItemsProcessed(state.iterations() * entityCount);
    for (GameEntity* entity : entities) {
        for (int c = 0; c < entity->componentCount(); ++c) destroyObject(entity->componentAt(c));
        destroyObject(entity);
    }
}
BENCHMARK(BM_SendMessageToComponents)->Arg(10000)->Arg(100000);

// All components sit behind one flat array of pointers, 40000 for 10000 entities, so there is no
// step from entity to component list in the loop.
void BM_VirtualHandleMessage(benchmark::State& state) {
    const int entityCount = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<PlainComponent>> owned;
    std::vector<PlainComponent*> components;
    for (int i = 0; i < entityCount * 4; ++i) {
        // Both branches name the base pointer type, because unique_ptrs to two different derived
        // classes have no common type for the conditional.
        owned.push_back(i % 2 == 0 ? std::unique_ptr<PlainComponent>(new PlainListener)
                                   : std::unique_ptr<PlainComponent>(new PlainQuiet));
        components.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (PlainComponent* component : components) component->handleMessage(24, 1);
    }
    gSink += static_cast<PlainListener*>(components[0])->received;
    state.SetItemsProcessed(state.iterations() * entityCount);
}
BENCHMARK(BM_VirtualHandleMessage)->Arg(10000)->Arg(100000);

// The same virtual calls reached the way an entity reaches its components:
// each entity's own vector of separately allocated components.
void BM_VirtualHandleMessagePerEntity(benchmark::State& state) {
    const int entityCount = static_cast<int>(state.range(0));
    // Entities are allocated separately as well, so the loop follows the entity pointer, then its
    // vector's storage, then each component.
    struct PlainEntity {
        std::vector<std::unique_ptr<PlainComponent>> components;
    };
    std::vector<std::unique_ptr<PlainEntity>> entities;
    for (int i = 0; i < entityCount; ++i) {
        entities.push_back(std::make_unique<PlainEntity>());
        entities.back()->components.reserve(4);
        for (int c = 0; c < 4; ++c) {
            entities.back()->components.push_back(c % 2 == 0 ? std::unique_ptr<PlainComponent>(new PlainListener)
                                                             : std::unique_ptr<PlainComponent>(new PlainQuiet));
        }
    }
    for (auto _ : state) {
        for (const auto& entity : entities) {
            for (const auto& component : entity->components) component->handleMessage(24, 1);
        }
    }
    gSink += static_cast<PlainListener*>(entities[0]->components[0].get())->received;
    state.SetItemsProcessed(state.iterations() * entityCount);
}
BENCHMARK(BM_VirtualHandleMessagePerEntity)->Arg(10000)->Arg(100000);

void BM_UpdateListPass(benchmark::State& state) {
    ensureEntityWorld();
    const int memberCount = static_cast<int>(state.range(0));
    const int keyCount = static_cast<int>(state.range(1));
    // This list is shared engine state, not owned by the benchmark, so whatever is added here has
    // to be taken out again before the function ends.
    ComponentUpdateList* list = getFourthUpdateList();
    std::vector<BenchUpdater*> members;
    for (int i = 0; i < memberCount; ++i) {
        auto* member = static_cast<BenchUpdater*>(
            createObjectOfClass(&gUpdaterDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
        // Spreads members evenly over the keys: with 10000 members and 8 keys, members 0, 8, 16
        // and so on share key 0, and each key gets 1250. With one key they all get 0. Neighbouring
        // members therefore differ in key whenever there are several.
        list->add(member->node, i % keyCount);
        members.push_back(member);
    }
    for (auto _ : state) list->runPass();
    gSink += members[0]->updates;
    state.SetItemsProcessed(state.iterations() * memberCount);
    for (BenchUpdater* member : members) {
        // The node is a member of the object, so it must leave the list before the object is
        // destroyed; otherwise the list would keep a link into freed memory.
        member->node.unlink();
        destroyObject(member);
    }
}
BENCHMARK(BM_UpdateListPass)->Args({10000, 1})->Args({10000, 8})->Args({100000, 1})->Args({100000, 8});

// Two kinds, so the loop makes real virtual calls (one kind alone is devirtualised).
struct PlainUpdater {
    virtual ~PlainUpdater() = default;
    virtual void update() = 0;
    uint64_t updates = 0;
};
struct PlainUpdaterA final : PlainUpdater {
    void update() override { ++updates; }
};
struct PlainUpdaterB final : PlainUpdater {
    // Adds 2 where the other kind adds 1, so the two functions have different bodies.
    void update() override { updates += 2; }
};

void BM_VirtualUpdateLoop(benchmark::State& state) {
    const int memberCount = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<PlainUpdater>> owned;
    std::vector<PlainUpdater*> members;
    for (int i = 0; i < memberCount; ++i) {
        owned.push_back(i % 2 == 0 ? std::unique_ptr<PlainUpdater>(new PlainUpdaterA)
                                   : std::unique_ptr<PlainUpdater>(new PlainUpdaterB));
        members.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (PlainUpdater* member : members) member->update();
    }
    gSink += members[0]->updates;
    // Counts members per pass as BM_UpdateListPass does, so the rates compare at equal member
    // counts.
    state.SetItemsProcessed(state.iterations() * memberCount);
}
BENCHMARK(BM_VirtualUpdateLoop)->Arg(10000)->Arg(100000);

// A clock that stands still until the benchmark writes `now`. The three times agree, and the frame
// count stays 0, so when a call falls due depends on that one value.
class BenchClock : public EngineClock {
public:
    double currentTime() const override { return now; }
    double frameTime() const override { return now; }
    double fixedStepTime() const override { return now; }
    int32_t frameCount() const override { return 0; }
    double now = 0.0;
};

// Never touches the object, which is why the multimap version can pass a null one.
int32_t countCall(ReflectedObject*, uintptr_t value) {
    gSink += value;
    return 0;
}

constexpr int kScheduledCount = 10000;

std::vector<float> scheduleDelays() {
    // 1% of the delays are due at time 1.0.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> late(1.5f, 100.0f);
    std::vector<float> delays(kScheduledCount);
    // Indices 0, 100, 200 and so on get 0.5, which makes 100 early calls out of 10000. The others
    // start at 1.5, so none of them is near the pass at time 1.0.
    for (int i = 0; i < kScheduledCount; ++i) delays[i] = i % 100 == 0 ? 0.5f : late(random);
    return delays;
}

void BM_ScheduleAndPass(benchmark::State& state) {
    ensureEntityWorld();
    // Static, so the object outlives the period in which the engine holds its address.
    static BenchClock clock;
    installEngineClock(&clock);
    auto* manager = static_cast<ScheduledCallManager*>(createObjectOfClass(
        ScheduledCallManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ReflectedObject* target =
        createObjectOfClass(&gQuietDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
    const std::vector<float> delays = scheduleDelays();
    for (auto _ : state) {
        // Time goes back to zero before scheduling, so that a delay of 0.5 is due by 1.0 in each
        // iteration. If the clock stayed at 1.0, the next round's early calls would fall due at
        // 1.5 and the pass would miss them.
        clock.now = 0.0;
        for (float delay : delays) {
            // The target is given by instance id, so it is created before the loop and destroyed
            // after it.
            manager->schedule(&countCall, target->getInstanceId(), delay, 1, 0.0f, nullptr, kCallFrame);
        }
        clock.now = 1.0;
        // Runs with the same flag the calls were scheduled under; at 1.0 the 100 early calls are
        // due.
        manager->runDueCalls(kCallFrame);
        state.PauseTiming();
        // Drops the 9900 calls that are not yet due, untimed. Left in place, they would add up and
        // later iterations would search a growing set.
        manager->clearAll();
        state.ResumeTiming();
    }
    // Counts calls scheduled, although just 1% of them also run, so the figure is mostly the cost
    // of scheduling.
    state.SetItemsProcessed(state.iterations() * kScheduledCount);
    // Takes the benchmark's clock out again, so later benchmarks do not run against its frozen
    // time.
    installEngineClock(nullptr);
    destroyObject(target);
    destroyObject(manager);
}
BENCHMARK(BM_ScheduleAndPass);

void BM_MultimapScheduleAndPass(benchmark::State& state) {
    struct Call {
        int32_t (*callback)(ReflectedObject*, uintptr_t);
        uintptr_t userValue;
        int32_t target;
        uint32_t flags;
    };
    const std::vector<float> delays = scheduleDelays();
    std::multimap<double, Call> calls;
    for (auto _ : state) {
        // The key is the due time, counted from a start of 0.0 to match the other benchmark's
        // clock.
        for (float delay : delays) calls.emplace(0.0 + double(delay), Call{&countCall, 1, 1, kCallFrame});
        const double now = 1.0;
        // The map is sorted by due time, so the loop can stop at the first key past 1.0. It takes
        // 100 entries and does not look at the rest beyond that one key.
        for (auto it = calls.begin(); it != calls.end() && it->first <= now;) {
            // The entry is copied and erased before the call, because erasing destroys it and
            // returns the next position.
            const Call call = it->second;
            it = calls.erase(it);
            call.callback(nullptr, call.userValue);
        }
        state.PauseTiming();
        // Removes the 9900 entries left over with the timer paused, as the manager's version does.
        calls.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kScheduledCount);
}
BENCHMARK(BM_MultimapScheduleAndPass);

}  // namespace
