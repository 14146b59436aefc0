// The player from process start to exit on scenes of 0, 1,000 and 10,000
// entities, batch mode on the null device, 300 frames: one process per
// iteration, as a user starts it. The iteration's time is the start-up to the
// end of the first frame; the counters are the player's own figures (start-up,
// scene load, mean frame, peak resident memory), averaged over the iterations.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Process.h"

namespace {

// The value of the player's "name value" line (the names are unique in its
// output), or a negative number without one.
double figure(const char* output, const char* name) {
    const std::string key = std::string(name) + " ";
    const char* at = std::strstr(output, key.c_str());
    return at != nullptr ? std::strtod(at + key.size(), nullptr) : -1.0;
}

void BM_PlayerRun(benchmark::State& state) {
    const std::string folder = std::string(ENGINE_BENCH_DATA_FOLDER) + "/Data" + std::to_string(state.range(0));
    const char* const arguments[] = {ENGINE_PLAYER_PATH, "-batch",  "-headless", "-datafolder",
                                     folder.c_str(),     "-frames", "300",       nullptr};
    static char output[1 << 20];
    const char* names[] = {"startup_ms", "scene_load_ms", "first_frame_ms", "mean_frame_us", "peak_rss_kb"};
    double sums[5] = {};
    for (auto _ : state) {
        int exitCode = -1;
        if (!platform::runProgram(arguments, output, sizeof(output), &exitCode) || exitCode != 0) {
            state.SkipWithError(("the player failed: " + std::string(output)).c_str());
            break;
        }
        for (int i = 0; i < 5; ++i) sums[i] += figure(output, names[i]);
        state.SetIterationTime(figure(output, "first_frame_ms") / 1e3);
    }
    for (int i = 0; i < 5; ++i) state.counters[names[i]] = sums[i] / double(state.iterations() ? state.iterations() : 1);
}

}  // namespace

BENCHMARK(BM_PlayerRun)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
