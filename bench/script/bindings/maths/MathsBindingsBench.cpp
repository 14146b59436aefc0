// Script loops through the random-number, curve and preference thunks,
// beside the same loops through bare functions registered with Mono that do
// the same engine work without the binding conventions:
// - Range(0, 100) draws: the thunk on the global state; the bare call the
//   same xorshift step and range rule (randomRangeInt) on its own four words;
// - evaluations of a clamped 8-key curve: each loop on its own copy of one
//   native curve;
// - a preference store and read of one integer key (the store rewrites the
//   file, kept in a scratch folder on /dev/shm).
// Figures are per draw, per evaluation and per store-and-read pair.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "core/io/StoredPreferences.h"
#include "math/KeyframeCurve.h"
#include "math/Random.h"
#include "platform/Environment.h"
#include "script/bindings/BindingRegistration.h"
#include "support/ScriptBenchWrappers.h"

namespace engine {
void registerCurveBindings();
void registerPreferencesBindings();
}  // namespace engine

namespace {

using namespace engine;

// Each count has two uses in runLoop: it is the argument that tells the script loop how often to
// repeat, and the multiplier for the items processed. The per-item figures hold only while both
// uses take the same constant.
constexpr int32_t kDrawsPerIteration = 10'000'000;
constexpr int32_t kEvaluationsPerIteration = 1'000'000;
constexpr int32_t kPreferencePairsPerIteration = 10'000;

// Starting words for both generators. Runtime's constructor copies them into the global state
// before the first timed loop, and from then on bareRange advances this copy alone. At least one
// word must be non-zero, because a xorshift generator cannot leave the all-zero state.
RandomState gBareState{42, 3107752595u, 1225807616u, 4076950273u};

int32_t bareRange(int32_t first, int32_t second) { return randomRangeInt(gBareState, first, second); }

float bareEvaluate(MonoObject* self, float time) {
    void* native = bench::wrapperNative(self);
    if (native == nullptr) {
        // Mono raises a pending exception only once the internal call has returned to managed
        // code, so the function still has to return normally. The 0.0f is a filler that the script
        // never receives.
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return 0.0f;
    }
    return static_cast<KeyframeCurve*>(native)->evaluate(time);
}

// mono_string_to_utf8 allocates a fresh C string that the caller owns. It has to live until the
// store has returned and then be released with mono_free, which matches Mono's allocator.
MonoBoolean bareStoreInteger(MonoString* key, int32_t value) {
    char* text = mono_string_to_utf8(key);
    const bool stored = StoredPreferences::storeInteger(text, value);
    mono_free(text);
    return stored ? 1 : 0;
}
int32_t bareReadInteger(MonoString* key, int32_t defaultValue) {
    char* text = mono_string_to_utf8(key);
    const int32_t value = StoredPreferences::readInteger(text, defaultValue);
    mono_free(text);
    return value;
}

// Every call allocates a new curve, so the engine wrapper and the bare wrapper never share native
// state. The first member of the keys rises from 0 to 7, and the count given to assignKeys must
// match the eight entries.
KeyframeCurve* makeBenchCurve() {
    auto* curve = new KeyframeCurve();
    const Keyframe keys[] = {{0, 0, 0, 1}, {1, 2, 1, -1}, {2, -1, 0, 0}, {3, 3, 2, 2},
                             {4, 1, -1, 0}, {5, 0, 0, 0}, {6, 4, 1, 1}, {7, 2, 0, 0}};
    curve->assignKeys(keys, 8);
    return curve;
}

struct Runtime : bench::BareScriptRuntime {
    MonoObject* engineCurve = nullptr;
    MonoObject* bareCurve = nullptr;
    std::filesystem::path preferenceFolder;

    // The order matters: the folder must exist and XDG_CONFIG_HOME must point to it before the
    // preferences owner is set, so that the stores go to the scratch folder and not to the user's
    // own configuration. The random suffix keeps simultaneous runs apart.
    Runtime() {
        std::random_device random;
        preferenceFolder = std::filesystem::path("/dev/shm") / ("engine-maths-bench-" + std::to_string(random()));
        std::filesystem::create_directories(preferenceFolder);
        platform::setEnvironment("XDG_CONFIG_HOME", preferenceFolder.c_str());
        setStoredPreferencesOwner("Bench", "Preferences");

        start("engine-maths-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_MATHS_ASSEMBLY, [] {
            registerCurveBindings();
            registerPreferencesBindings();
            // Mono finds an internal call by its full "Namespace.Class::Method" text, so these
            // strings must match the script declarations exactly, and they must be registered
            // before a loop first calls them.
            mono_add_internal_call("MathsBench.BareRandom::Range", reinterpret_cast<const void*>(&bareRange));
            mono_add_internal_call("MathsBench.BareCurve::Evaluate", reinterpret_cast<const void*>(&bareEvaluate));
            mono_add_internal_call("MathsBench.BarePreferences::StoreInteger",
                                   reinterpret_cast<const void*>(&bareStoreInteger));
            mono_add_internal_call("MathsBench.BarePreferences::ReadInteger",
                                   reinterpret_cast<const void*>(&bareReadInteger));
        });
        // The two wrappers come from different script classes, one in the engine image and one in
        // the bench image. Both are pinned because the raw MonoObject pointers are kept in fields
        // across collections.
        engineCurve = bench::pinnedWrapper(engineImage, "Engine", "KeyframeCurve", makeBenchCurve());
        bareCurve = bench::pinnedWrapper(bench, "MathsBench", "BareCurve", makeBenchCurve());
        getGlobalRandomState() = gBareState;
    }
    // The preferences are closed before their folder is deleted. Removal uses the error_code
    // overload because an exception leaving a destructor would end the process.
    ~Runtime() {
        closeStoredPreferences();
        std::error_code ignored;
        std::filesystem::remove_all(preferenceFolder, ignored);
    }
    MonoMethod* loop(const char* name, int32_t argumentCount) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "MathsBench", "Loops"), name,
                                               argumentCount);
    }
};

// The static is built on the first call, so Mono starts only when a benchmark asks for it, and all
// benchmarks share that one runtime.
Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runLoop(benchmark::State& state, const char* loopName, MonoObject* receiver, int32_t count) {
    const bool withReceiver = receiver != nullptr;
    MonoMethod* loop = runtime().loop(loopName, withReceiver ? 2 : 1);
    // mono_runtime_invoke takes a reference argument as the object pointer itself and a value
    // argument as the address of the value. With a receiver the loop takes two arguments,
    // {receiver, &count}; without one it takes only {&count}.
    void* withObject[] = {receiver, &count};
    void* countOnly[] = {&count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(
            mono_runtime_invoke(loop, nullptr, withReceiver ? withObject : countOnly, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    // Three iterations of the draw loop, for example, report 3 * 10,000,000 = 30,000,000 items.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RangeOfIntegersDrawThroughRandomThunk(benchmark::State& state) {
    runLoop(state, "EngineRandom", nullptr, kDrawsPerIteration);
}
BENCHMARK(BM_RangeOfIntegersDrawThroughRandomThunk)->Unit(benchmark::kMillisecond);

void BM_RangeOfIntegersDrawThroughBareMonoInternalCall(benchmark::State& state) {
    runLoop(state, "BareRandomLoop", nullptr, kDrawsPerIteration);
}
BENCHMARK(BM_RangeOfIntegersDrawThroughBareMonoInternalCall)->Unit(benchmark::kMillisecond);

void BM_ClampedEightKeyCurveEvaluationThroughCurveThunk(benchmark::State& state) {
    runLoop(state, "EngineCurve", runtime().engineCurve, kEvaluationsPerIteration);
}
BENCHMARK(BM_ClampedEightKeyCurveEvaluationThroughCurveThunk)->Unit(benchmark::kMillisecond);

void BM_ClampedEightKeyCurveEvaluationThroughBareMonoInternalCall(benchmark::State& state) {
    runLoop(state, "BareCurveLoop", runtime().bareCurve, kEvaluationsPerIteration);
}
BENCHMARK(BM_ClampedEightKeyCurveEvaluationThroughBareMonoInternalCall)->Unit(benchmark::kMillisecond);

void BM_PreferenceStoreAndReadThroughPreferenceThunks(benchmark::State& state) {
    runLoop(state, "EnginePreferences", nullptr, kPreferencePairsPerIteration);
}
BENCHMARK(BM_PreferenceStoreAndReadThroughPreferenceThunks)->Unit(benchmark::kMillisecond);

void BM_PreferenceStoreAndReadThroughBareMonoInternalCalls(benchmark::State& state) {
    runLoop(state, "BarePreferencesLoop", nullptr, kPreferencePairsPerIteration);
}
BENCHMARK(BM_PreferenceStoreAndReadThroughBareMonoInternalCalls)->Unit(benchmark::kMillisecond);

}  // namespace
