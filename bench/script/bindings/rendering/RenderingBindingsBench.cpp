// Camera world-to-screen conversions, draw-mesh recordings and light
// intensity and shadow-strength writes from a script: through the camera,
// command-list and light modules' thunks, beside the same loops through bare
// functions registered with Mono doing the receiver check, the same argument
// checks and the same CameraComponent, RenderCommandList and LightComponent
// calls. Each script loop makes kCallsPerIteration calls (pairs of writes for
// the lights); figures are per call.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/RenderCommandList.h"
#include "script/bindings/BindingRegistration.h"
#include "support/CameraBenchClasses.h"
#include "support/ScriptBenchWrappers.h"

namespace engine {
// Benchmarks come in pairs that run a script loop whose native calls land either in the engine's
// registered bindings or in the bare functions defined here. Both sides draw on one lazily built
// Runtime, which owns the native camera, light, mesh and command lists and registers the internal
// calls. Each benchmark wraps the native objects it needs as script objects and hands them to
// runLoop, which finds the script loop by name and argument count, invokes it once per iteration
// and reports the items processed. Runtime must exist before a wrapper is made, since wrappers
// need both its images and its native objects.
void registerCameraBindings();
void registerLightBindings();
void registerCommandListBindings();
}  // namespace engine

namespace {

using namespace engine;

constexpr int32_t kConversionsPerIteration = 1000;
constexpr int32_t kDrawsPerIteration = 10000;
constexpr int32_t kLightWritesPerIteration = 1000;

using bench::bareArgument;
using bench::bareReceiver;
using bench::pinnedWrapper;
using bench::wrapperNative;

// When bareReceiver yields null nothing is written, so the caller's Vector3 keeps its earlier
// contents.
void bareWorldToScreenPoint(MonoObject* self, const Vector3* value, Vector3* out) {
    if (CameraComponent* camera = bareReceiver<CameraComponent>(self)) *out = camera->worldToScreenPoint(*value);
}

// The mesh is tested before the receiver, so a null mesh raises even if the receiver would fail as
// well. The material and the block get no null test here; whatever their lookups yield goes on to
// drawMesh.
void bareRecordDrawMesh(MonoObject* self, MonoObject* mesh, const Matrix4x4* matrix, MonoObject* material,
                        int32_t submesh, int32_t pass, MonoObject* block) {
    MeshAsset* native = bareArgument<MeshAsset>(mesh);
    if (native == nullptr) {
        // A pending exception does not unwind native code. Mono throws it once this call returns
        // to the script, so the explicit return is what keeps a null mesh from reaching drawMesh.
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return;
    }
    if (RenderCommandList* list = bareReceiver<RenderCommandList>(self)) {
        list->drawMesh(*matrix, native, bareArgument<MaterialAsset>(material), submesh, pass,
                       static_cast<const PropertyTable*>(wrapperNative(block)));
    }
}
void bareClear(MonoObject* self) {
    if (RenderCommandList* list = bareReceiver<RenderCommandList>(self)) list->clear();
}

void bareSetIntensity(MonoObject* self, float value) {
    if (LightComponent* light = bareReceiver<LightComponent>(self)) light->setIntensity(value);
}
void bareSetShadowStrength(MonoObject* self, float value) {
    if (LightComponent* light = bareReceiver<LightComponent>(self)) {
        // Only NaN differs from itself, and it must be tested first because it would fail both
        // range comparisons and be stored as it is. NaN becomes 1, -0.5 becomes 0, 3 becomes 1 and
        // 0.25 stays 0.25.
        const float stored = value != value ? 1.0f : (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
        // The field is written through the pointer makeSharedDataUnique returns, which is fetched
        // afresh for each write rather than kept between calls.
        light->makeSharedDataUnique()->shadowSettings.strength = stored;
    }
}

// Holds what the benchmarks share. The native objects are created in the constructor before start
// is called, and the pointers are not changed afterwards.
struct Runtime : bench::BareScriptRuntime {
    // Declared ahead of the object pointers and passed to the camera setup, so it is constructed
    // before the constructor body runs and lives as long as the Runtime.
    NullDevice device{0};
    CameraComponent* camera = nullptr;
    LightComponent* light = nullptr;
    MeshAsset* mesh = nullptr;
    // Each side records into a list of its own, so draws recorded by one benchmark do not pile up
    // in the list the other is using.
    RenderCommandList* engineList = nullptr;
    RenderCommandList* bareList = nullptr;

    Runtime() {
        camera = bench::startCameraBenchClasses(device);
        camera->setFieldOfView(60.0f);
        camera->setAspect(1.5f);
        // The typed null pointer ends the list of component names, so a further component has to
        // go in front of it.
        GameEntity* entity = createEntityWithComponents("light", "TransformComponent", "LightComponent",
                                                        static_cast<const char*>(nullptr));
        light = static_cast<LightComponent*>(entity->queryComponent(*LightComponent::staticDescriptor()));
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        engineList = RenderCommandList::create(kMemScriptCommandLists);
        bareList = RenderCommandList::create(kMemScriptCommandLists);

        start("engine-rendering-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_RENDERING_ASSEMBLY, [] {
            registerCameraBindings();
            registerLightBindings();
            registerCommandListBindings();
            // The string must match the script's namespace, class and method exactly. It carries
            // no parameter list, so Mono cannot check the C++ signature against the script's
            // declaration; change both together.
            mono_add_internal_call("RenderingBench.BareCamera::BareWorldToScreenPoint",
                                   reinterpret_cast<const void*>(&bareWorldToScreenPoint));
            mono_add_internal_call("RenderingBench.BareCommandList::BareRecordDrawMesh",
                                   reinterpret_cast<const void*>(&bareRecordDrawMesh));
            mono_add_internal_call("RenderingBench.BareCommandList::BareClear",
                                   reinterpret_cast<const void*>(&bareClear));
            mono_add_internal_call("RenderingBench.BareLight::BareSetIntensity",
                                   reinterpret_cast<const void*>(&bareSetIntensity));
            mono_add_internal_call("RenderingBench.BareLight::BareSetShadowStrength",
                                   reinterpret_cast<const void*>(&bareSetShadowStrength));
        });
    }
    // The argument count is part of the lookup, so a loop whose parameters change is no longer
    // found under the old count.
    MonoMethod* loop(const char* name, int32_t arguments) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "RenderingBench", "Loops"), name, arguments);
    }
};

// Built on the first call and reused after that, so setup happens once per process and not when
// the benchmarks are registered.
Runtime& runtime() {
    static Runtime instance;
    return instance;
}

// Takes the vector by value, so the count can be appended without touching the caller's list. The
// script loop must declare the wrappers first and the count last: two wrappers for the draws mean
// a method with three parameters.
void runLoop(benchmark::State& state, const char* loopName, std::vector<void*> arguments, int32_t count) {
    MonoMethod* loop = runtime().loop(loopName, int32_t(arguments.size()) + 1);
    // Mono takes value-type arguments by address and objects as the pointer itself. The address of
    // the parameter stays valid because each invocation happens before this function returns.
    arguments.push_back(&count);
    for (auto _ : state) {
        // Given a place to store it, Mono hands back an uncaught script exception here instead of
        // treating it as unhandled.
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments.data(), &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    // Counts script-side calls rather than invocations: 50 iterations of 10000 draws give 500000
    // items.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_WorldToScreenThroughCameraThunks(benchmark::State& state) {
    Runtime& r = runtime();
    // Static because the benchmark library may call this function several times while it settles
    // on an iteration count; the wrapper is then made only once. The runtime must be fetched
    // first, as the initialiser reads its image.
    static MonoObject* camera = pinnedWrapper(r.engineImage, "Engine.Rendering", "CameraComponent", r.camera);
    runLoop(state, "EngineConversions", {camera}, kConversionsPerIteration);
}
BENCHMARK(BM_WorldToScreenThroughCameraThunks);

void BM_WorldToScreenThroughBareMonoInternalCalls(benchmark::State& state) {
    Runtime& r = runtime();
    // Wraps the same native camera as the engine case, so both loops convert with the same field
    // of view and aspect.
    static MonoObject* camera = pinnedWrapper(r.bench, "RenderingBench", "BareCamera", r.camera);
    runLoop(state, "BareConversions", {camera}, kConversionsPerIteration);
}
BENCHMARK(BM_WorldToScreenThroughBareMonoInternalCalls);

void BM_DrawMeshRecordingThroughCommandListThunks(benchmark::State& state) {
    Runtime& r = runtime();
    static MonoObject* list = pinnedWrapper(r.engineImage, "Engine.Rendering", "RenderCommandList", r.engineList);
    static MonoObject* mesh = pinnedWrapper(r.engineImage, "Engine", "ReflectedObject", r.mesh);
    runLoop(state, "EngineDraws", {list, mesh}, kDrawsPerIteration);
}
BENCHMARK(BM_DrawMeshRecordingThroughCommandListThunks);

void BM_DrawMeshRecordingThroughBareMonoInternalCalls(benchmark::State& state) {
    Runtime& r = runtime();
    static MonoObject* list = pinnedWrapper(r.bench, "RenderingBench", "BareCommandList", r.bareList);
    // The mesh wrapper uses the engine's own class here too; only the command list's wrapper class
    // differs between the two draw benchmarks.
    static MonoObject* mesh = pinnedWrapper(r.engineImage, "Engine", "ReflectedObject", r.mesh);
    runLoop(state, "BareDraws", {list, mesh}, kDrawsPerIteration);
}
BENCHMARK(BM_DrawMeshRecordingThroughBareMonoInternalCalls);

void BM_LightIntensityAndStrengthWritePairThroughLightThunks(benchmark::State& state) {
    Runtime& r = runtime();
    static MonoObject* light = pinnedWrapper(r.engineImage, "Engine.Rendering", "LightComponent", r.light);
    runLoop(state, "EngineLightWrites", {light}, kLightWritesPerIteration);
}
BENCHMARK(BM_LightIntensityAndStrengthWritePairThroughLightThunks);

void BM_LightIntensityAndStrengthWritePairThroughBareMonoInternalCalls(benchmark::State& state) {
    Runtime& r = runtime();
    static MonoObject* light = pinnedWrapper(r.bench, "RenderingBench", "BareLight", r.light);
    runLoop(state, "BareLightWrites", {light}, kLightWritesPerIteration);
}
BENCHMARK(BM_LightIntensityAndStrengthWritePairThroughBareMonoInternalCalls);

}  // namespace
