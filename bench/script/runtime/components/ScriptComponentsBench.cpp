// Script components beside the bare Mono calls that do the same work.
//
// One frame of 10,000 components: the frame update list's pass over 10,000
// script components whose class has an empty OnFrame (each entry checks the
// restriction, the start, that the instance is still bound and that the
// entity is active, then calls through a ScriptCall) beside a loop of bare
// mono_runtime_invoke on the same instances and method, with an exception
// word each.
// Bindings of 1,000 classes: a class binding built (and freed) for each of
// 1,000 classes (29 fixed slots and the catch-all engine messages) beside
// mono_class_get_method_from_name for each slot and message name along each
// class chain up to the behaviour base, with mono_method_signature and its
// parameter types read for each method found.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;

constexpr int32_t kFrameComponents = 10000;
constexpr int32_t kBoundClasses = 1000;

struct Fixture {
    ScriptManager* manager = nullptr;
    std::vector<ScriptComponent*> components;
    std::vector<MonoObject*> instances;
    MonoMethod* frameMethod = nullptr;
    std::vector<ScriptClass*> boundClasses;
    // The fixed slots' names, then the catch-all messages' method names.
    std::vector<std::string> methodNames;

    Fixture() {
        manager = bench::startScriptBenchRuntime({.folderPrefix = "engine-components-bench-",
                                                  .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                                                  .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
                                                  .beforeRuntime =
                                                      [] {
                                                          createComponentUpdateLists();
                                                          getMessageDispatchTable().initialize(
                                                              getTypeRegistry(), ReflectedObject::staticDescriptor());
                                                      }})
                      .manager;

        ScriptClass* frameScript = findScriptClassByName("Game.dll", "BenchGame", "FrameScript");
        if (frameScript == nullptr) std::abort();
        for (int32_t i = 0; i < kFrameComponents; ++i) {
            GameEntity* entity = createEntityWithComponents("Bench", "TransformComponent", "ScriptComponent",
                                                            static_cast<const char*>(nullptr));
            auto* script =
                static_cast<ScriptComponent*>(entity->queryComponent(*ScriptComponent::staticDescriptor()));
            if (script == nullptr || !script->setScriptClass(frameScript, nullptr)) std::abort();
            components.push_back(script);
            instances.push_back(reinterpret_cast<MonoObject*>(script->scriptInstance()));
        }
        frameMethod = mono_class_get_method_from_name(reinterpret_cast<MonoClass*>(frameScript), "OnFrame", 0);
        if (frameMethod == nullptr || !frameNodesLinked()) std::abort();
        // The first pass runs each component's start check once.
        getFrameUpdateList()->runPass();

        for (int32_t i = 0; i < kBoundClasses; ++i) {
            const std::string name = "Bound" + std::to_string(i);
            ScriptClass* bound = findScriptClassByName("Game.dll", "BenchGame", name.c_str());
            if (bound == nullptr) std::abort();
            boundClasses.push_back(bound);
        }
        for (int32_t i = 0; i < kFixedMessageSlotCount; ++i) methodNames.emplace_back(fixedMessageSlotName(i));
        const MessageDispatchTable& table = getMessageDispatchTable();
        for (int32_t id = 0; id < table.numberedMessageCount(); ++id) {
            const MessageDescriptor descriptor = table.copyMessageDescriptor(id);
            if ((descriptor.flags & kMessageToCatchAll) != 0) {
                methodNames.emplace_back(messageMethodName(descriptor.name).c_str());
            }
        }
        if (methodNames.size() <= size_t(kFixedMessageSlotCount)) std::abort();
    }

    bool frameNodesLinked() const {
        for (ScriptComponent* script : components) {
            if (!script->frameNode().isLinked()) return false;
        }
        return true;
    }
};

Fixture& fixture() {
    static Fixture* made = new Fixture();
    return *made;
}

void BM_FrameOf10000ScriptComponents(benchmark::State& state) {
    fixture();
    ComponentUpdateList* list = getFrameUpdateList();
    for (auto _ : state) list->runPass();
    state.SetItemsProcessed(state.iterations() * kFrameComponents);
}
BENCHMARK(BM_FrameOf10000ScriptComponents)->Unit(benchmark::kMicrosecond);

void BM_MonoRuntimeInvokeOn10000Instances(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (MonoObject* instance : f.instances) {
            MonoObject* exception = nullptr;
            mono_runtime_invoke(f.frameMethod, instance, nullptr, &exception);
            benchmark::DoNotOptimize(exception);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrameComponents);
}
BENCHMARK(BM_MonoRuntimeInvokeOn10000Instances)->Unit(benchmark::kMicrosecond);

void BM_BindingsOf1000Classes(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (ScriptClass* bound : f.boundClasses) {
            // A non-zero order: the binding keeps it instead of asking the class for one.
            ScriptClassBinding* binding = createScriptClassBinding(bound, nullptr, 1);
            benchmark::DoNotOptimize(binding->slots.data());
            binding->release();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBoundClasses);
}
BENCHMARK(BM_BindingsOf1000Classes)->Unit(benchmark::kMillisecond);

void BM_MonoMethodLookupsOf1000Classes(benchmark::State& state) {
    Fixture& f = fixture();
    MonoClass* behaviourBase = reinterpret_cast<MonoClass*>(engineScriptBaseClasses().behaviourBase);
    for (auto _ : state) {
        for (ScriptClass* bound : f.boundClasses) {
            for (MonoClass* current = reinterpret_cast<MonoClass*>(bound); current != nullptr;
                 current = mono_class_get_parent(current)) {
                for (const std::string& name : f.methodNames) {
                    MonoMethod* method = mono_class_get_method_from_name(current, name.c_str(), -1);
                    if (method == nullptr) continue;
                    MonoMethodSignature* signature = mono_method_signature(method);
                    void* position = nullptr;
                    while (MonoType* type = mono_signature_get_params(signature, &position)) {
                        benchmark::DoNotOptimize(mono_type_get_type(type));
                    }
                }
                if (current == behaviourBase) break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBoundClasses);
}
BENCHMARK(BM_MonoMethodLookupsOf1000Classes)->Unit(benchmark::kMillisecond);

}  // namespace
