// Frame pacing: 600 frames at 60 Hz through the time keeper's frame-rate wait
// (sleep whole milliseconds, then spin on the clock) beside a loop that sleeps
// to absolute deadlines with clock_nanosleep. Each frame's interval is
// compared with 1/60 s; the counters give the mean and the 99th percentile of
// that deviation in microseconds and the processor time the waiting thread
// used per frame. Each frame's own work is a 2 ms sleep in both loops: it takes
// time, not processor time, so the processor time is the pacing's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/time/TimeKeeper.h"
#include "platform/Clock.h"

namespace {

constexpr int kFrames = 600;
constexpr double kRate = 60.0;

void doFrameWork() {
    platform::sleepUntilCounter(platform::performanceCounter() + platform::performanceFrequency() / 500);
}

double nowSeconds() {
    return static_cast<double>(platform::performanceCounter()) / static_cast<double>(platform::performanceFrequency());
}

void reportDeviation(benchmark::State& state, const std::vector<double>& stamps, int64_t processorNanoseconds) {
    std::vector<double> deviations;
    deviations.reserve(stamps.size());
    for (size_t i = 1; i < stamps.size(); ++i) deviations.push_back(std::fabs(stamps[i] - stamps[i - 1] - 1.0 / kRate));
    double sum = 0;
    for (double d : deviations) sum += d;
    std::sort(deviations.begin(), deviations.end());
    const size_t p99 = std::min(deviations.size() - 1, static_cast<size_t>(std::ceil(0.99 * deviations.size())) - 1);
    state.counters["mean_dev_us"] = sum / static_cast<double>(deviations.size()) * 1e6;
    state.counters["p99_dev_us"] = deviations[p99] * 1e6;
    state.counters["max_dev_us"] = deviations.back() * 1e6;
    state.counters["cpu_per_frame_us"] = static_cast<double>(processorNanoseconds) / 1e3 / kFrames;
}

void paceWithTimeKeeper(benchmark::State& state) {
    engine::TimeKeeper keeper(engine::kMemManagers, 0);
    keeper.resetToDefaults();
    for (auto _ : state) {
        std::vector<double> stamps;
        stamps.reserve(kFrames + 1);
        keeper.waitForTargetFrameRate(static_cast<float>(kRate));
        stamps.push_back(nowSeconds());
        const int64_t processorStart = platform::threadProcessorNanoseconds();
        for (int frame = 0; frame < kFrames; ++frame) {
            doFrameWork();
            keeper.waitForTargetFrameRate(static_cast<float>(kRate));
            stamps.push_back(nowSeconds());
        }
        reportDeviation(state, stamps, platform::threadProcessorNanoseconds() - processorStart);
    }
}

void paceWithAbsoluteSleep(benchmark::State& state) {
    const int64_t period = static_cast<int64_t>(static_cast<double>(platform::performanceFrequency()) / kRate);
    for (auto _ : state) {
        std::vector<double> stamps;
        stamps.reserve(kFrames + 1);
        int64_t deadline = platform::performanceCounter();
        stamps.push_back(nowSeconds());
        const int64_t processorStart = platform::threadProcessorNanoseconds();
        for (int frame = 0; frame < kFrames; ++frame) {
            doFrameWork();
            deadline += period;
            platform::sleepUntilCounter(deadline);
            stamps.push_back(nowSeconds());
        }
        reportDeviation(state, stamps, platform::threadProcessorNanoseconds() - processorStart);
    }
}

}  // namespace

BENCHMARK(paceWithTimeKeeper)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(paceWithAbsoluteSleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
