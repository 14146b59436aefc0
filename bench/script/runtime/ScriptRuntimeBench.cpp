// The script runtime's wrappers beside the bare Mono calls that do the same work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"

namespace {

using namespace engine;

// Each script runtime wrapper is timed next to plain Mono calls for the same task: invoking a
// method, converting a string, finding an inherited method and raising an exception the script
// catches. A shared Runtime fills and installs the API table, starts Mono, registers the two
// raising functions and loads the script assembly the benchmarks look their classes up in. Engine
// handles and Mono pointers are the same pointers under different types, so the two sides swap
// them with reinterpret_cast. Methods and classes are resolved before the timed loops, except
// where the lookup itself is being measured.
void raisePending() {
    ScriptInternalCallScope scope;
    raiseScriptInvalidArgumentError("bad value %d", 7);
}

// The same raise with Mono's own calls: the core library's argument
// exception made pending. (Mono's mono_raise_exception and
// mono_get_exception_argument abort this runtime from inside an internal call:
// "Cannot transition thread ... from STATE_BLOCKING with DO_BLOCKING".)
void raiseDirectly() {
    // The text "bad value 7" needs 12 bytes with its terminator, and snprintf would cut a longer
    // one to fit. Formatting on each call matches the engine side, which also passes a format and
    // a value.
    char message[64];
    std::snprintf(message, sizeof message, "bad value %d", 7);
    // The function still returns normally, and Mono throws when control is back in the script.
    // Passing false keeps an exception that is already pending instead of replacing it.
    mono_runtime_set_pending_exception(
        mono_exception_from_name_msg(mono_get_corlib(), "System", "ArgumentException", message), false);
}

// Owns the API table and the loaded image for the whole process. The table's address is handed to
// installScriptApi, so it has to stay put, which living in a static object ensures.
struct Runtime {
    ScriptRuntimeApi api;
    MonoImage* image = nullptr;

    Runtime() {
        // Must come first: the calls made through api below go through entries that this fills in.
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        api.initRuntime("engine-bench", "v4.0.30319");
        api.addInternalCall("ScriptBench.Raises::RaisePending", reinterpret_cast<const void*>(&raisePending));
        api.addInternalCall("ScriptBench.Raises::RaiseDirectly", reinterpret_cast<const void*>(&raiseDirectly));
        std::ifstream file(ENGINE_BENCH_SCRIPT_ASSEMBLY, std::ios::binary);
        // The extra parentheses around the first iterator stop the line from being parsed as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int32_t status = 0;
        ScriptImage* loaded = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0,
                                                      ENGINE_BENCH_SCRIPT_ASSEMBLY);
        ScriptAssembly* assembly = api.loadAssemblyFromImage(loaded, ENGINE_BENCH_SCRIPT_ASSEMBLY, &status, 0);
        // Class lookups use the image taken from the loaded assembly, not the one returned when
        // the bytes were opened.
        image = reinterpret_cast<MonoImage*>(api.assemblyImage(assembly));
        // Done during setup, so its cost stays out of the timed lookups.
        createScriptMethodLookupCache();
    }
    MonoClass* monoClass(const char* name) { return mono_class_from_name(image, "ScriptBench", name); }
    ScriptClass* scriptClass(const char* name) { return reinterpret_cast<ScriptClass*>(monoClass(name)); }
    // A count of -1 accepts any number of parameters, so overloads cannot be told apart and the
    // name should be unique in its class.
    MonoMethod* method(const char* className, const char* name) {
        return mono_class_get_method_from_name(monoClass(className), name, -1);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

// --- A call with an int and a float ---------------------------------------------

void BM_ScriptCallInvokeIntFloat(benchmark::State& state) {
    MonoMethod* add = runtime().method("Calls", "Add");
    // Made once outside the loop, so the timing covers building the call, adding its arguments and
    // invoking it.
    const ScriptMethodRef method = makeScriptMethodRef(reinterpret_cast<ScriptMethod*>(add));
    for (auto _ : state) {
        // A fresh call object for each iteration, so arguments do not build up; they are added in
        // the order of the method's parameters, int and then float.
        ScriptCall call(method);
        call.addIntArg(40);
        call.addFloatArg(2.5f);
        ScriptObject* exception = nullptr;
        benchmark::DoNotOptimize(call.invoke(&exception));
    }
}
BENCHMARK(BM_ScriptCallInvokeIntFloat);

void BM_MonoRuntimeInvokeIntFloat(benchmark::State& state) {
    MonoMethod* add = runtime().method("Calls", "Add");
    for (auto _ : state) {
        // Kept inside the loop so that preparing the arguments is timed here as it is in the
        // engine case. Mono reads both values through their addresses.
        int32_t a = 40;
        float b = 2.5f;
        void* arguments[] = {&a, &b};
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(add, nullptr, arguments, &exception));
    }
}
BENCHMARK(BM_MonoRuntimeInvokeIntFloat);

// --- A 64-unit ASCII string to UTF-8 ------------------------------------------------

MonoString* asciiString64() { return mono_string_new(mono_domain_get(), std::string(64, 'q').c_str()); }

void BM_ConvertScriptStringToUtf8Ascii64(benchmark::State& state) {
    // Called for its effect alone: the string below needs a running Mono domain.
    runtime();
    ScriptString* string = reinterpret_cast<ScriptString*>(asciiString64());
    for (auto _ : state) benchmark::DoNotOptimize(convertScriptStringToUtf8(string));
}
BENCHMARK(BM_ConvertScriptStringToUtf8Ascii64);

void BM_MonoStringToUtf8CopyFreeAscii64(benchmark::State& state) {
    runtime();
    MonoString* string = asciiString64();
    for (auto _ : state) {
        // Mono allocates this buffer and the caller must release it with mono_free, which happens
        // only after the engine string has been built from it.
        char* text = mono_string_to_utf8(string);
        EngineString copy(text);
        mono_free(text);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MonoStringToUtf8CopyFreeAscii64);

// --- A method declared three classes up -------------------------------------------------

void BM_FindScriptMethodCachedThreeUp(benchmark::State& state) {
    ScriptClass* level0 = runtime().scriptClass("Level0");
    for (auto _ : state) benchmark::DoNotOptimize(findScriptMethodCached(level0, "Target"));
}
BENCHMARK(BM_FindScriptMethodCachedThreeUp);

void BM_MonoMethodFromNameUpTheChain(benchmark::State& state) {
    MonoClass* level0 = runtime().monoClass("Level0");
    for (auto _ : state) {
        MonoMethod* found = nullptr;
        // Mono's lookup by name searches one class without its parents, hence the walk. For a
        // method three classes up it takes four lookups, and it ends with null if the root is
        // passed without a match.
        for (MonoClass* c = level0; c != nullptr && found == nullptr; c = mono_class_get_parent(c))
            found = mono_class_get_method_from_name(c, "Target", -1);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MonoMethodFromNameUpTheChain);

// --- A raise caught by the script ------------------------------------------------------------

void BM_PendingRaiseCaughtByScript(benchmark::State& state) {
    MonoMethod* catcher = runtime().method("Raises", "CatchPending");
    for (auto _ : state) {
        // Stays null when the script catches the exception itself, so what is timed is the raise
        // and the catch inside the script, not an exception crossing back into native code.
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(catcher, nullptr, nullptr, &exception));
    }
}
BENCHMARK(BM_PendingRaiseCaughtByScript);

void BM_MonoRaiseArgumentCaughtByScript(benchmark::State& state) {
    // Invoked in the same way as the pending case, so the two timings differ only in which catcher
    // method runs.
    MonoMethod* catcher = runtime().method("Raises", "CatchDirectly");
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(catcher, nullptr, nullptr, &exception));
    }
}
BENCHMARK(BM_MonoRaiseArgumentCaughtByScript);

}  // namespace
