// One frame of 10,000 coroutines that yield null, beside the bare Mono calls
// doing the same work.
//
// Coroutines: the update pass of the scheduled-call manager resumes each
// coroutine (its move-next through the engine assembly's method, its current
// value read, null found, the next frame's continuation scheduled).
// Bare: for each enumerator, mono_runtime_invoke of its move-next and of its
// current-value getter, the value tested for null and the enumerator queued on
// a plain vector for the next frame.
#include <benchmark/benchmark.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;

// Both benchmarks draw on one lazily built fixture, which starts the script runtime, installs a
// hand-stepped clock and makes the component whose Loop method hands out enumerators. The engine
// side starts its coroutines before the timed loop, then steps the clock and runs the due calls
// once per iteration. The bare side pins enumerators from the same method and moves them between
// two vectors. After timing, each side checks that its full count is still going, so lost work
// shows as an error.
constexpr int kCoroutines = 10000;
constexpr double kFrameSeconds = 1.0 / 60.0;

// Time stands still until the fixture steps it, so what is due in a frame does not depend on how
// fast the host runs.
class FrameClock final : public EngineClock {
public:
    double currentTime() const override { return time; }
    double frameTime() const override { return time; }
    double fixedStepTime() const override { return time; }
    int32_t frameCount() const override { return frames; }

    double time = 0.0;
    int32_t frames = 0;
};

struct Fixture {
    ScriptManager* manager = nullptr;
    ScheduledCallManager* calls = nullptr;
    ScriptComponent* owner = nullptr;
    ScriptMethodRef loop;
    FrameClock clock;

    Fixture() {
        manager = bench::startScriptBenchRuntime({.folderPrefix = "engine-coroutine-bench-",
                                                  .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                                                  .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY})
                      .manager;

        calls = static_cast<ScheduledCallManager*>(createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0,
                                                                       kMemObjectCreation, kCreateRegisterLocked));
        // startCoroutineFromResult is given no manager, so this one goes into the global slot
        // before any coroutine starts; the benchmark later counts the calls it holds.
        setGlobalManager(kScheduledCallManagerSlot, calls);
        installEngineClock(&clock);
        owner = static_cast<ScriptComponent*>(
            createObjectOfClass(ScriptComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ScriptClass* runner = findScriptClassByName("Game.dll", "CoroutineBench", "Runner");
        if (!owner->setScriptClass(runner, nullptr)) std::abort();
        loop = findScriptMethod(runner, "Loop", 0, kScriptMethodInstanceOnly);
    }

    // Gives back a raw pointer with no handle behind it, so the caller has to pass it on or pin it
    // straight away. An exception or a null result ends the process.
    ScriptObject* newEnumerator() {
        ScriptCall call;
        call.initWithTarget(owner->scriptInstance(), loop);
        ScriptObject* exception = nullptr;
        ScriptObject* enumerator = call.invoke(&exception);
        if (exception != nullptr || enumerator == nullptr) std::abort();
        return enumerator;
    }

    void nextFrame() {
        ++clock.frames;
        clock.time += kFrameSeconds;
    }
};

Fixture& fixture() {
    // Never deleted, so the clock inside it, whose address the engine was given, stays valid until
    // the process ends.
    static Fixture* made = new Fixture();
    return *made;
}

void BM_CoroutinesYieldingNullResumedForOneFrame(benchmark::State& state) {
    Fixture& f = fixture();
    // The library may call this function several times while it settles the iteration count, so
    // each call starts its own 10,000 and stops them at the end. Left running, they would make
    // 20,000 on the second call and fail the size check.
    for (int i = 0; i < kCoroutines; ++i) {
        if (startCoroutineFromResult(*f.owner, f.loop, f.newEnumerator()) == nullptr) std::abort();
    }
    for (auto _ : state) {
        // The clock moves first, so that continuations left for the next frame by the last pass
        // are due in this one.
        f.nextFrame();
        f.calls->runDueCalls(kCallFrame);
    }
    if (f.calls->calls().size() != size_t(kCoroutines)) state.SkipWithError("a coroutine did not go on");
    stopAllCoroutines(*f.owner);
    state.SetItemsProcessed(state.iterations() * kCoroutines);
}
BENCHMARK(BM_CoroutinesYieldingNullResumedForOneFrame)->Unit(benchmark::kMicrosecond);

void BM_BareMoveNextAndCurrentQueuedOnAVector(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<MonoObject*> current;
    std::vector<MonoObject*> next;
    std::vector<uint32_t> pins;
    for (int i = 0; i < kCoroutines; ++i) {
        auto* enumerator = reinterpret_cast<MonoObject*>(f.newEnumerator());
        // Pinned, so that the raw pointers in the vectors stay valid.
        pins.push_back(mono_gchandle_new(enumerator, 1));
        current.push_back(enumerator);
    }
    MonoClass* enumeratorInterface = reinterpret_cast<MonoClass*>(f.manager->commonClasses().enumeratorInterface);
    // mono_runtime_invoke does no virtual dispatch, so the interface methods are resolved to the
    // implementing ones here. One lookup on the first enumerator serves the rest, as they come
    // from the same Loop method.
    MonoMethod* moveNext =
        mono_object_get_virtual_method(current[0], mono_class_get_method_from_name(enumeratorInterface, "MoveNext", 0));
    MonoMethod* getCurrent = mono_object_get_virtual_method(
        current[0], mono_class_get_method_from_name(enumeratorInterface, "get_Current", 0));
    next.reserve(current.size());
    for (auto _ : state) {
        f.nextFrame();
        for (MonoObject* enumerator : current) {
            MonoObject* exception = nullptr;
            MonoObject* advanced = mono_runtime_invoke(moveNext, enumerator, nullptr, &exception);
            // The exception is tested first because the result can be unboxed only after a call
            // that returned normally. A finished or throwing enumerator is not queued again and so
            // drops out.
            if (exception != nullptr || !*static_cast<MonoBoolean*>(mono_object_unbox(advanced))) continue;
            MonoObject* value = mono_runtime_invoke(getCurrent, enumerator, nullptr, &exception);
            if (exception == nullptr && value == nullptr) next.push_back(enumerator);
        }
        // Swapping and clearing keep both buffers' capacity, so later frames queue without
        // allocating.
        current.swap(next);
        next.clear();
    }
    if (current.size() != size_t(kCoroutines)) state.SkipWithError("an enumerator did not go on");
    for (uint32_t pin : pins) mono_gchandle_free(pin);
    state.SetItemsProcessed(state.iterations() * kCoroutines);
}
BENCHMARK(BM_BareMoveNextAndCurrentQueuedOnAVector)->Unit(benchmark::kMicrosecond);

}  // namespace
