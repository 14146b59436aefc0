// An internal call through the binding conventions (receiver check, a 12-byte
// value out) beside a bare function registered with Mono doing the same check
// and copy. Each script loop makes kCallsPerIteration calls; the figures are per call.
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

#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptApi.h"

namespace {

using namespace engine;

// Runtime starts Mono once, registers both native functions, loads the bench assembly and ties one
// script Probe to a native ProbeRecord. runLoop then invokes a script loop by name, and that loop
// calls one of the two functions over and over on the Probe. Both functions reach the same record
// through the pointer stored in the object, so the two figures differ by the way the call is made.
// The runtime has to be set up in the constructor's order before a loop can be looked up.
constexpr int32_t kCallsPerIteration = 1000;

struct ProbeRecord {
    float position[3] = {1.0f, 2.0f, 3.0f};
};

void conventionsGetPosition(ScriptObject* self, float* out) {
    callOnReceiver<ProbeRecord>(self,
                                [out](ProbeRecord& record) { std::memcpy(out, record.position, sizeof record.position); });
}

void bareGetPosition(MonoObject* self, float* out) {
    void* native = nullptr;
    // A Mono object begins with two pointer-sized header words, so its first field lies at byte 16
    // on a 64-bit platform. A null receiver leaves native null and takes the same path as an
    // object without a native side.
    if (self != nullptr) std::memcpy(&native, reinterpret_cast<const char*>(self) + 2 * sizeof(void*), sizeof native);
    if (native == nullptr) {
        // The exception is raised when the internal call returns to script code, so the function
        // must return without touching the record.
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return;
    }
    std::memcpy(out, static_cast<ProbeRecord*>(native)->position, 3 * sizeof(float));
}

struct Runtime {
    ScriptRuntimeApi api;
    MonoImage* image = nullptr;
    ProbeRecord record;
    MonoObject* probe = nullptr;
    uint32_t probeHandle = 0;

    Runtime() {
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        api.initRuntime("engine-binding-bench", "v4.0.30319");
        registerInternalCall("BindingBench.Probe::GetPosition", reinterpret_cast<const void*>(&conventionsGetPosition));
        // Both functions are registered before a script loop runs, since Mono resolves an internal
        // call by its name when it is first needed.
        mono_add_internal_call("BindingBench.Probe::BareGetPosition", reinterpret_cast<const void*>(&bareGetPosition));
        std::ifstream file(ENGINE_BENCH_BINDING_ASSEMBLY, std::ios::binary);
        // The extra parentheses keep the line from being parsed as a function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int32_t status = 0;
        ScriptImage* loaded = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0,
                                                      ENGINE_BENCH_BINDING_ASSEMBLY);
        ScriptAssembly* assembly = api.loadAssemblyFromImage(loaded, ENGINE_BENCH_BINDING_ASSEMBLY, &status, 0);
        image = reinterpret_cast<MonoImage*>(api.assemblyImage(assembly));
        // mono_object_new does not run a constructor, so the native pointer is filled in by hand
        // below.
        probe = mono_object_new(mono_domain_get(), mono_class_from_name(image, "BindingBench", "Probe"));
        // The collector does not look into this struct. A pinned handle keeps the probe alive and
        // at the same address.
        probeHandle = mono_gchandle_new(probe, 1);
        ProbeRecord* native = &record;
        // Written at the offset bareGetPosition reads from. The record is a member, so this
        // Runtime must stay where it is, as the static in runtime() does.
        std::memcpy(reinterpret_cast<char*>(probe) + 2 * sizeof(void*), &native, sizeof native);
    }
    MonoMethod* loop(const char* name) {
        // The last argument picks the overload with two parameters, the probe and the count.
        return mono_class_get_method_from_name(mono_class_from_name(image, "BindingBench", "Loops"), name, 2);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runLoop(benchmark::State& state, const char* loopName) {
    MonoMethod* loop = runtime().loop(loopName);
    MonoObject* probe = runtime().probe;
    int32_t count = kCallsPerIteration;
    // Mono takes reference arguments as the object pointer itself and value arguments by address,
    // hence the probe beside &count.
    void* arguments[] = {probe, &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
    }
    // One invocation makes 1,000 calls, so the cost of entering the loop is spread thinly over the
    // per-call figure.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_InternalCallConventionsVector3Out(benchmark::State& state) { runLoop(state, "GetPositions"); }
BENCHMARK(BM_InternalCallConventionsVector3Out);

void BM_BareMonoInternalCallVector3Out(benchmark::State& state) { runLoop(state, "BareGetPositions"); }
BENCHMARK(BM_BareMonoInternalCallVector3Out);

}  // namespace
