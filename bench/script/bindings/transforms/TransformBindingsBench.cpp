// Local-position get and set pairs on one transform from a script: through
// the transform module's thunks, beside the same loop through bare functions
// registered with Mono doing the receiver check and the same TransformComponent
// calls. Each script loop makes kPairsPerIteration pairs; figures are per pair.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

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
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"

namespace engine {
void registerTransformBindings();
}

namespace {

using namespace engine;

constexpr int32_t kPairsPerIteration = 1000;

TransformComponent* bareReceiver(MonoObject* self) {
    void* native = nullptr;
    if (self != nullptr) std::memcpy(&native, reinterpret_cast<const char*>(self) + 2 * sizeof(void*), sizeof native);
    if (native == nullptr) mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
    return static_cast<TransformComponent*>(static_cast<ReflectedObject*>(native));
}

void bareGetLocalPosition(MonoObject* self, Vector3* out) {
    if (TransformComponent* t = bareReceiver(self)) *out = t->getLocalPosition();
}
void bareSetLocalPosition(MonoObject* self, const Vector3* value) {
    if (TransformComponent* t = bareReceiver(self)) t->setLocalPosition(*value);
}

MonoImage* loadImage(const ScriptRuntimeApi& api, const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int32_t status = 0;
    ScriptImage* image = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0, path);
    ScriptAssembly* assembly = api.loadAssemblyFromImage(image, path, &status, 0);
    return reinterpret_cast<MonoImage*>(api.assemblyImage(assembly));
}

struct Runtime {
    ScriptRuntimeApi api;
    MonoImage* bench = nullptr;
    TransformComponent* transform = nullptr;
    MonoObject* engineWrapper = nullptr;
    MonoObject* bareWrapper = nullptr;

    MonoObject* pinnedWrapper(MonoImage* image, const char* space, const char* name) {
        MonoObject* wrapper = mono_object_new(mono_domain_get(), mono_class_from_name(image, space, name));
        mono_gchandle_new(wrapper, 1);
        ReflectedObject* native = transform;
        std::memcpy(reinterpret_cast<char*>(wrapper) + 2 * sizeof(void*), &native, sizeof native);
        return wrapper;
    }

    Runtime() {
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        GameEntity* entity = createEntityWithComponents("bench", "TransformComponent", static_cast<const char*>(nullptr));
        transform = entity->getTransform();

        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        api.initRuntime("engine-transform-bench", "v4.0.30319");
        registerTransformBindings();
        mono_add_internal_call("TransformBench.BareTransform::BareGetLocalPosition",
                               reinterpret_cast<const void*>(&bareGetLocalPosition));
        mono_add_internal_call("TransformBench.BareTransform::BareSetLocalPosition",
                               reinterpret_cast<const void*>(&bareSetLocalPosition));
        MonoImage* engineImage = loadImage(api, ENGINE_BENCH_ENGINE_ASSEMBLY);
        bench = loadImage(api, ENGINE_BENCH_TRANSFORM_ASSEMBLY);
        engineWrapper = pinnedWrapper(engineImage, "Engine", "TransformComponent");
        bareWrapper = pinnedWrapper(bench, "TransformBench", "BareTransform");
    }
    MonoMethod* loop(const char* name) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "TransformBench", "Loops"), name, 2);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runLoop(benchmark::State& state, const char* loopName, MonoObject* receiver) {
    MonoMethod* loop = runtime().loop(loopName);
    int32_t count = kPairsPerIteration;
    void* arguments[] = {receiver, &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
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
