// 10,000 loaded objects integrated frame by frame under 2, 4 and 10 ms
// budgets: objects per millisecond of integration and the worst overrun of a
// frame's budget, with a set-up of 5 microseconds per object (and none, for
// the cost of the integration itself).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/memory/GlobalAllocator.h"
#include "core/services/HighResolutionClock.h"
#include "core/sync/Mutex.h"
#include "files/LoadedDataRings.h"
#include "loading/LoadedDataIntegration.h"
#include "objects/model/ObjectFileManager.h"
#include "platform/Thread.h"

namespace {

using namespace engine;

// Measures how integrateLoadedData spreads a full set of ids over budgeted frames.
// SetupCostManager stands in as the installed object file manager and creates nothing, so the time
// spent is its busy wait plus the integration's own work. Each iteration fills fresh rings with
// the timer paused, then calls integrateLoadedData until it returns true, counting each call as a
// frame. The clock readings around those calls feed the counters.
constexpr int32_t kObjects = 10000;

// Every id is pending; its set-up is a busy wait of the given length.
class SetupCostManager : public ObjectFileManager {
public:
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId) override { return false; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }
    bool tryLockPendingTable() override { return pendingMutex.tryLock(); }
    // Releases the mutex that tryLockPendingTable takes, so it must be called with that lock held.
    // The unlock comes before the wait, which keeps the set-up cost outside the lock. A set-up of
    // 0 ns ends the wait at its first check.
    ReflectedObject* integratePendingObject(InstanceId) override {
        pendingMutex.unlock();
        const int64_t start = getHighResolutionTicks();
        while (ticksToNanoseconds(getHighResolutionTicks() - start) < setupNanoseconds) platform::spinPause();
        return nullptr;
    }
    Mutex pendingMutex;
    int64_t setupNanoseconds = 0;
};

void BM_IntegrateTenThousandObjects(benchmark::State& state) {
    GlobalAllocator::instance();
    const int32_t budget = static_cast<int32_t>(state.range(0));
    SetupCostManager manager;
    manager.setupNanoseconds = state.range(1);
    installObjectFileManager(&manager);
    int64_t worstOverrun = 0;
    int64_t integrationNanoseconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadedDataRings rings;
        // Pushes the even ids 2, 4, up to 20,000, so 0 is never used as an id.
        for (int32_t id = 0; id < kObjects; ++id) rings.pushId(2 * id + 2);
        state.ResumeTiming();
        for (bool done = false; !done;) {
            const int64_t start = getHighResolutionTicks();
            done = integrateLoadedData(rings, budget);
            const int64_t elapsed = ticksToNanoseconds(getHighResolutionTicks() - start);
            integrationNanoseconds += elapsed;
            // The budget is turned from milliseconds into nanoseconds: a 2 ms frame that takes
            // 2,005,000 ns overruns by 5,000, shown as 5 us. Starting from zero means frames
            // within budget leave the maximum alone.
            worstOverrun = std::max(worstOverrun, elapsed - int64_t{budget} * 1000000);
            ++frames;
        }
    }
    // The manager lives on this stack frame, so it has to be uninstalled before the function
    // returns.
    installObjectFileManager(nullptr);
    // Uses the time summed around the calls, not the benchmark's own timer. A 5,000 ns set-up per
    // object alone limits this to 200 objects per millisecond.
    state.counters["objects_per_ms"] =
        static_cast<double>(kObjects) * static_cast<double>(state.iterations()) / (integrationNanoseconds / 1e6);
    state.counters["worst_overrun_us"] = static_cast<double>(worstOverrun) / 1e3;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_IntegrateTenThousandObjects)
    ->ArgNames({"budget_ms", "setup_ns"})
    ->Args({2, 5000})
    ->Args({4, 5000})
    ->Args({10, 5000})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
