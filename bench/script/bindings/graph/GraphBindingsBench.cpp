// 10^7 node-handle validations from a script: the engine's call (the handle
// checks, then the node's kind) beside a bare Mono internal call making the
// same null checks and generation compare before reading the kind.
#include <benchmark/benchmark.h>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "support/ScriptAssemblyFile.h"

namespace engine {
// The node graph's binding module (its row of the binding table).
void registerGraphBindings();
}  // namespace engine

namespace {

using namespace engine;

// Times a script loop that asks for a node's kind through the engine's binding, and a second one
// that asks through a bare call registered here. A static runtime, built on first use, fills and
// installs the script API, starts Mono, creates the graph manager, registers both calls and only
// then loads the two assemblies. Both benchmarks go through one runner, which picks the loop by
// name and passes it the validation count.
constexpr int32_t kValidations = 10'000'000;

// The order of the tests matters: the slot pointer is checked before its generation is read. A
// handle of generation 3 whose slot now holds 4 is stale and raises, as does one of generation 0.
// The returned 0 is only a filler beside the pending exception.
int32_t bareKind(const NodeHandle* handle) {
    if (handle->generation == 0 || handle->slot == nullptr || handle->slot->generation != handle->generation) {
        mono_runtime_set_pending_exception(mono_get_exception_invalid_operation("invalid node handle"), false);
        return 0;
    }
    return handle->slot->node->kind();
}

struct Runtime {
    ScriptRuntimeApi api;
    MonoImage* image = nullptr;

    Runtime() {
        // The table is a member of the static instance, so the address given to installScriptApi
        // stays valid while the benchmarks run.
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        api.initRuntime("engine-graph-bench", "v4.0.30319");
        createNodeGraphManager();
        registerGraphBindings();
        mono_add_internal_call("GraphBench.Loops::BareKind", reinterpret_cast<const void*>(&bareKind));
        test::loadScriptAssemblyFile(api, ENGINE_BENCH_ENGINE_ASSEMBLY);
        image = reinterpret_cast<MonoImage*>(test::loadScriptAssemblyFile(api, ENGINE_BENCH_GRAPH_ASSEMBLY));
    }
    MonoMethod* loop(const char* name) {
        // The last argument is the parameter count, so only a loop taking one argument is found.
        return mono_class_get_method_from_name(mono_class_from_name(image, "GraphBench", "Loops"), name, 1);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runLoop(benchmark::State& state, const char* loopName) {
    MonoMethod* loop = runtime().loop(loopName);
    int32_t count = kValidations;
    void* arguments[] = {&count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        // Exceptions land in the local variable instead of unwinding through the benchmark, and
        // the result is kept so that the call counts as used.
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    state.SetItemsProcessed(state.iterations() * kValidations);
}

void BM_NodeHandleValidation_EngineCall(benchmark::State& state) { runLoop(state, "Kinds"); }
void BM_NodeHandleValidation_BareMonoCall(benchmark::State& state) { runLoop(state, "BareKinds"); }
BENCHMARK(BM_NodeHandleValidation_EngineCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeHandleValidation_BareMonoCall)->Unit(benchmark::kMillisecond);

}  // namespace
