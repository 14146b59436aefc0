// Local-position get and set pairs on one transform from a script: through
// the transform module's thunks, beside the same loop through bare functions
// registered with Mono doing the receiver check and the same TransformComponent
// calls. Each script loop makes kPairsPerIteration pairs; figures are per pair.
#include <benchmark/benchmark.h>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "support/ScriptBenchWrappers.h"

namespace engine {
// Times a script loop that reads and writes a transform's local position, once through the
// engine's bindings and once through two bare internal calls. A single Runtime creates the entity,
// starts the script runtime and pins two wrappers of different script classes around the same
// native transform. The benchmarks differ only in the loop name and wrapper they pass to runLoop.
// Setup order matters: classes are registered and finalized before the entity is created, and
// wrappers are made after the assemblies are started.
void registerTransformBindings();
}

namespace {

using namespace engine;

constexpr int32_t kPairsPerIteration = 1000;

TransformComponent* bareReceiver(MonoObject* self) { return bench::bareReceiver<TransformComponent>(self); }

// The position comes back through the pointer, and a null receiver leaves it unwritten.
void bareGetLocalPosition(MonoObject* self, Vector3* out) {
    if (TransformComponent* t = bareReceiver(self)) *out = t->getLocalPosition();
}
void bareSetLocalPosition(MonoObject* self, const Vector3* value) {
    if (TransformComponent* t = bareReceiver(self)) t->setLocalPosition(*value);
}

struct Runtime : bench::BareScriptRuntime {
    TransformComponent* transform = nullptr;
    MonoObject* engineWrapper = nullptr;
    MonoObject* bareWrapper = nullptr;

    // Converts the transform to its ReflectedObject base before passing it on, so the shared
    // helper receives a base pointer.
    MonoObject* pinnedWrapper(MonoImage* image, const char* space, const char* name) {
        return bench::pinnedWrapper(image, space, name, static_cast<ReflectedObject*>(transform));
    }

    Runtime() {
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        GameEntity* entity = createEntityWithComponents("bench", "TransformComponent", static_cast<const char*>(nullptr));
        transform = entity->getTransform();

        start("engine-transform-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_TRANSFORM_ASSEMBLY, [] {
            registerTransformBindings();
            mono_add_internal_call("TransformBench.BareTransform::BareGetLocalPosition",
                                   reinterpret_cast<const void*>(&bareGetLocalPosition));
            mono_add_internal_call("TransformBench.BareTransform::BareSetLocalPosition",
                                   reinterpret_cast<const void*>(&bareSetLocalPosition));
        });
        engineWrapper = pinnedWrapper(engineImage, "Engine", "TransformComponent");
        // Here bench is the image member inherited from the base, while bench:: elsewhere in this
        // struct still names the namespace, because lookup before :: ignores data members.
        bareWrapper = pinnedWrapper(bench, "TransformBench", "BareTransform");
    }
    // The 2 is the parameter count, receiver and pair count, and must match the arguments array in
    // runLoop.
    MonoMethod* loop(const char* name) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "TransformBench", "Loops"), name, 2);
    }
};

// The first benchmark to run triggers the whole setup, before its timed loop begins.
Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runLoop(benchmark::State& state, const char* loopName, MonoObject* receiver) {
    MonoMethod* loop = runtime().loop(loopName);
    int32_t count = kPairsPerIteration;
    // The receiver is passed as the object pointer itself and the count by address, as Mono
    // expects. The array is built once and reused, which relies on the wrapper being pinned.
    void* arguments[] = {receiver, &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    // One item is a get and a set together, so 20 iterations report 20000 items.
    state.SetItemsProcessed(state.iterations() * kPairsPerIteration);
}

void BM_LocalPositionGetSetPairThroughTransformThunks(benchmark::State& state) {
    runLoop(state, "Engine", runtime().engineWrapper);
}
BENCHMARK(BM_LocalPositionGetSetPairThroughTransformThunks);

void BM_LocalPositionGetSetPairThroughBareMonoInternalCalls(benchmark::State& state) {
    runLoop(state, "Bare", runtime().bareWrapper);
}
BENCHMARK(BM_LocalPositionGetSetPairThroughBareMonoInternalCalls);

}  // namespace
