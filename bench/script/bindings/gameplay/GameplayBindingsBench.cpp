// The gameplay bindings beside bare Mono doing the same work.
//
// Component by native type: a script asks an entity of 8 components (a
// transform, six other components, then the wanted toggleable one) for its
// component of the engine's toggleable class, 1,000 times per iteration,
// through the entity binding beside a bare internal call registered with
// mono_add_internal_call that checks the receiver, reads the type's native
// class from the class word table, scans the component entries with the
// class-range test and returns the cached wrapper.
// Message by name: a message to each of 1,000 entities of 4 script
// components through sendScriptMessage beside a loop that checks each
// entity's activity, finds each script's method with
// mono_class_get_method_from_name (cached per class in a std::unordered_map)
// and calls it with mono_runtime_invoke.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassUserData.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMessages.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;

// Fixture starts the script runtime once, with the bench's own component classes registered, and
// builds one entity for lookups and 1,000 receivers of messages. runLookupLoop invokes a script
// loop that asks for a component through the entity binding or through bareGetComponent. The two
// message benchmarks walk the same receivers, one through sendScriptMessage and the other through
// a hand-written scan with a method cache. Set-up failures abort, so a half-built world is never
// measured.
constexpr int32_t kLookupsPerIteration = 1000;
constexpr int32_t kMessageEntities = 1000;
constexpr int32_t kScriptsPerEntity = 4;

// Components of the bench's own: six plain ones and the toggleable one looked for.
template <int32_t N>
class BenchPart final : public EntityComponent {
public:
    BenchPart(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}
    // A static inside a class template exists once per N, so each of the six parts has a
    // descriptor and a class of its own.
    static ClassDescriptor* staticDescriptor() {
        static ClassDescriptor descriptor;
        return &descriptor;
    }
    const ClassDescriptor* classDescriptor() const override { return staticDescriptor(); }
};

class BenchToggle final : public ToggleableComponent {
public:
    BenchToggle(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}
    static ClassDescriptor* staticDescriptor() {
        static ClassDescriptor descriptor;
        return &descriptor;
    }
    const ClassDescriptor* classDescriptor() const override { return staticDescriptor(); }
};

// Indexed by N when a part is registered. The same names are used to create the lookup entity, so
// both places must agree.
constexpr const char* kPartNames[] = {"BenchPart0", "BenchPart1", "BenchPart2",
                                      "BenchPart3", "BenchPart4", "BenchPart5"};

template <int32_t N>
void registerPart() {
    // Each part gets its own class id, 9201 for N = 0 up to 9206 for N = 5, which stays clear of
    // the toggle's 9210. N must stay below 6, the length of kPartNames.
    registerClassRecord(makeClassRegistration(BenchPart<N>::staticDescriptor(), EntityComponent::staticDescriptor(),
                                              &createObjectFactory<BenchPart<N>>, kPartNames[N], ClassId(9201 + N),
                                              sizeof(BenchPart<N>), false));
}

void registerBenchClasses() {
    registerPart<0>();
    registerPart<1>();
    registerPart<2>();
    registerPart<3>();
    registerPart<4>();
    registerPart<5>();
    // The toggle derives from ToggleableComponent while the parts derive from EntityComponent
    // directly, so a search for the toggleable class passes over the parts and stops here.
    registerClassRecord(makeClassRegistration(BenchToggle::staticDescriptor(), ToggleableComponent::staticDescriptor(),
                                              &createObjectFactory<BenchToggle>, "BenchToggle", ClassId(9210),
                                              sizeof(BenchToggle), false));
}

MonoObject* bareGetComponent(MonoObject* self, MonoReflectionType* type) {
    void* native = nullptr;
    // The native pointer is the first field behind the two header words of a Mono object. A null
    // receiver leaves it null and raises the same exception as an object without a native side.
    if (self != nullptr) std::memcpy(&native, reinterpret_cast<const char*>(self) + 2 * sizeof(void*), sizeof native);
    if (native == nullptr) {
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return nullptr;
    }
    // The stored pointer is treated as a ReflectedObject, so the cast goes through that type
    // before going down to GameEntity. A direct cast from void would skip any pointer adjustment
    // between the two.
    GameEntity& entity = *static_cast<GameEntity*>(static_cast<ReflectedObject*>(native));
    MonoClass* wanted = mono_class_from_mono_type(mono_reflection_type_get_type(type));
    const auto* descriptor =
        static_cast<const ClassDescriptor*>(getScriptClassUserData(reinterpret_cast<ScriptClass*>(wanted)));
    // A script class with no native class behind it cannot match an entry, so the answer is null.
    if (descriptor == nullptr) return nullptr;
    const int32_t count = entity.componentCount();
    for (int32_t i = 0; i < count; ++i) {
        const ComponentEntry& entry = entity.componentEntryAt(i);
        // A class and its descendants occupy a run of indices, and one unsigned comparison tests
        // both ends. With a first index of 40 and a count of 5, 40 to 44 match; 45 gives 5 and
        // fails, and 39 wraps round to a huge number and fails too. The count has to include the
        // class itself.
        if (uint32_t(entry.classIndex) - uint32_t(descriptor->classIndex) < uint32_t(descriptor->descendantCount)) {
            // The wrapper is normally there already; it is created the first time a component is
            // handed to a script.
            if (ScriptObject* cached = entry.component->getScriptObject()) return reinterpret_cast<MonoObject*>(cached);
            return reinterpret_cast<MonoObject*>(getOrCreateScriptWrapper(entry.component));
        }
    }
    return nullptr;
}

struct Fixture {
    ScriptManager* manager = nullptr;
    GameEntity* lookupEntity = nullptr;
    MonoObject* lookupWrapper = nullptr;
    MonoClass* loops = nullptr;
    std::vector<GameEntity*> messageEntities;

    Fixture() {
        manager =
            bench::startScriptBenchRuntime(
                {.folderPrefix = "engine-gameplay-bench-",
                 .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                 .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
                 .beforeClasses = [] { addClassRegistrationFunction(&registerBenchClasses); },
                 .beforeRuntime =
                     [] {
                         createComponentUpdateLists();
                         getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
                         installScriptBindings();
                     },
                 .beforeAssemblies =
                     [] {
                         // The bare function is registered before the assembly that declares it is
                         // loaded.
                         mono_add_internal_call("BenchGame.Loops::BareGetComponent",
                                                reinterpret_cast<const void*>(&bareGetComponent));
                     }})
                .manager;
        setGlobalModeFlag(1);

        // The toggle comes last, so each lookup steps over seven entries before it matches. The
        // typed null ends the list of names.
        lookupEntity = createEntityWithComponents("Lookup", "TransformComponent", "BenchPart0", "BenchPart1",
                                                  "BenchPart2", "BenchPart3", "BenchPart4", "BenchPart5",
                                                  "BenchToggle", static_cast<const char*>(nullptr));
        // One transform, six parts and the toggle make 8. A name that did not resolve to a class
        // would show up here.
        if (lookupEntity == nullptr || lookupEntity->componentCount() != 8) std::abort();
        lookupWrapper = reinterpret_cast<MonoObject*>(getOrCreateScriptWrapper(lookupEntity));
        loops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "BenchGame", "Loops"));
        if (lookupWrapper == nullptr || loops == nullptr) std::abort();

        ScriptClass* pinger = findScriptClassByName("Game.dll", "BenchGame", "Pinger");
        if (pinger == nullptr) std::abort();
        for (int32_t i = 0; i < kMessageEntities; ++i) {
            GameEntity* entity = createEntityWithComponents("Receiver", "TransformComponent", "ScriptComponent",
                                                            "ScriptComponent", "ScriptComponent", "ScriptComponent",
                                                            static_cast<const char*>(nullptr));
            if (entity == nullptr || entity->componentCount() != 1 + kScriptsPerEntity) std::abort();
            // Component 0 is the transform, so the scripts sit at 1 to 4.
            for (int32_t c = 1; c <= kScriptsPerEntity; ++c) {
                // A script component starts without a class; all four get the same one, so each
                // message reaches four Pinger scripts.
                if (!static_cast<ScriptComponent*>(entity->componentAt(c))->setScriptClass(pinger, nullptr)) std::abort();
            }
            messageEntities.push_back(entity);
        }
    }
};

Fixture& fixture() {
    // Allocated and never deleted, so no destructor runs at exit, when the runtime it refers to
    // may already be going down.
    static Fixture* made = new Fixture();
    return *made;
}

void runLookupLoop(benchmark::State& state, const char* loopName) {
    Fixture& f = fixture();
    MonoMethod* loop = mono_class_get_method_from_name(f.loops, loopName, 2);
    if (loop == nullptr) std::abort();
    int32_t count = kLookupsPerIteration;
    void* arguments[] = {f.lookupWrapper, &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        MonoObject* found = mono_runtime_invoke(loop, nullptr, arguments, &exception);
        // The script loop returns how many lookups succeeded, boxed by Mono. The exception is
        // tested first because there may be no result to unbox after a throw.
        if (exception != nullptr || *static_cast<int32_t*>(mono_object_unbox(found)) != count) {
            state.SkipWithError("the lookup did not find the component");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}

void BM_GetComponentByNativeTypeThroughTheEntityBinding(benchmark::State& state) { runLookupLoop(state, "Engine"); }
BENCHMARK(BM_GetComponentByNativeTypeThroughTheEntityBinding);

void BM_GetComponentByNativeTypeThroughABareInternalCall(benchmark::State& state) { runLookupLoop(state, "Bare"); }
BENCHMARK(BM_GetComponentByNativeTypeThroughABareInternalCall);

void BM_MessageByNameTo1000EntitiesOf4Scripts(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (GameEntity* entity : f.messageEntities) benchmark::DoNotOptimize(sendScriptMessage(*entity, "Ping", nullptr));
    }
    // An item is one script call: 1,000 entities times 4 scripts gives 4,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kMessageEntities * kScriptsPerEntity);
}
BENCHMARK(BM_MessageByNameTo1000EntitiesOf4Scripts);

void BM_MessageByNameTo1000EntitiesOf4ScriptsThroughBareMono(benchmark::State& state) {
    Fixture& f = fixture();
    // Lives outside the timed loop, so the lookup by name is paid once per class and later
    // messages cost a hash lookup.
    std::unordered_map<MonoClass*, MonoMethod*> methods;
    const int32_t scriptIndex = ScriptComponent::staticDescriptor()->classIndex;
    for (auto _ : state) {
        for (GameEntity* entity : f.messageEntities) {
            if (!entity->isActiveWithParents()) continue;
            // Taken before any script runs, because a script may destroy the entity and the id can
            // still be checked afterwards.
            const InstanceId id = entity->getInstanceId();
            bool called = false;
            // The count and the entry are read anew on each step, since a script that was just
            // called may have changed the component list.
            for (int32_t i = 0; i < entity->componentCount(); ++i) {
                const ComponentEntry& entry = entity->componentEntryAt(i);
                // Compares for the exact class, so a component of a class derived from
                // ScriptComponent would be passed over.
                if (entry.classIndex != scriptIndex) continue;
                auto* script = static_cast<ScriptComponent*>(entry.component);
                MonoObject* instance = reinterpret_cast<MonoObject*>(script->scriptInstance());
                // A script component can be without a script object, in which case there is
                // nothing to call.
                if (instance == nullptr) continue;
                MonoClass* scriptClass = mono_object_get_class(instance);
                auto found = methods.find(scriptClass);
                if (found == methods.end()) {
                    // A failed lookup is stored as null as well, so a class without the method is
                    // searched just once.
                    found = methods.emplace(scriptClass, mono_class_get_method_from_name(scriptClass, "Ping", 0)).first;
                }
                if (found->second == nullptr) continue;
                MonoObject* exception = nullptr;
                mono_runtime_invoke(found->second, instance, nullptr, &exception);
                called = true;
                // If the id no longer resolves, the entity is gone and the loop must end before
                // its condition reads the component count again.
                if (resolveInstanceId(id) == nullptr) break;
            }
            benchmark::DoNotOptimize(called);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessageEntities * kScriptsPerEntity);
}
BENCHMARK(BM_MessageByNameTo1000EntitiesOf4ScriptsThroughBareMono);

}  // namespace
