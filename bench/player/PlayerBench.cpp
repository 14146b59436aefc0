// The player from process start to exit on scenes of 0, 1,000 and 10,000
// entities, batch mode on the null device, 300 frames: one process per
// iteration, as a user starts it, with all processors and pinned to one
// (taskset -c 0). The iteration's time is the start-up to the end of the first
// frame (start-up + scene load + the first frame, the player's own figures);
// the counters are its figures, averaged over the iterations. Each run has a
// preferences folder and a log of the benchmark's own, so a user's stored
// quality level cannot change what it measures. Also the grid of 10,000
// cubes rendered headless on one processor and on nine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Process.h"

namespace {

// The value of the player's "name value" line (the names are unique in its
// output), or a negative number without one.
double figure(const char* output, const char* name) {
    const std::string key = std::string("\n") + name + " ";
    const std::string text = std::string("\n") + output;
    const size_t at = text.find(key);
    return at != std::string::npos ? std::strtod(text.c_str() + at + key.size(), nullptr) : -1.0;
}

// Runs the player to its exit with its output in `output`; false, the
// benchmark skipped with the player's output, when it fails.
bool runToExit(benchmark::State& state, const char* const* arguments, char* output, size_t size) {
    int exitCode = -1;
    if (platform::runProgram(arguments, output, size, &exitCode) && exitCode == 0) return true;
    state.SkipWithError(("the player failed: " + std::string(output)).c_str());
    return false;
}

void runPlayer(benchmark::State& state, bool oneProcessor) {
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_BENCH_DATA_FOLDER "/Preferences");
    platform::setEnvironment("ENGINE_LOG_PATH", ENGINE_BENCH_DATA_FOLDER "/player-bench.log");
    const std::string folder = std::string(ENGINE_BENCH_DATA_FOLDER) + "/Data" + std::to_string(state.range(0));
    std::vector<const char*> arguments;
    if (oneProcessor) arguments = {"/usr/bin/taskset", "-c", "0"};
    for (const char* argument : {ENGINE_PLAYER_PATH, "-batch", "-headless", "-datafolder"}) arguments.push_back(argument);
    arguments.push_back(folder.c_str());
    for (const char* argument : {"-frames", "300"}) arguments.push_back(argument);
    arguments.push_back(nullptr);
    static char output[1 << 20];
    const char* names[] = {"startup_ms", "scene_load_ms", "first_frame_ms", "mean_frame_work_us", "peak_rss_kb"};
    double sums[5] = {};
    for (auto _ : state) {
        if (!runToExit(state, arguments.data(), output, sizeof(output))) break;
        for (int i = 0; i < 5; ++i) sums[i] += figure(output, names[i]);
        const double toFirstFrame =
            figure(output, "startup_ms") + figure(output, "scene_load_ms") + figure(output, "first_frame_ms");
        state.SetIterationTime(toFirstFrame / 1e3);
    }
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    for (int i = 0; i < 5; ++i) state.counters[names[i]] = sums[i] / iterations;
}

// The sample scene rendered by its camera (not batch), 120 frames, on
// OpenGL (llvmpipe) beside the same run on the null device (-headless): the
// iteration's time is the start-up to the end of the first rendered frame,
// the counters the mean frame time and the first frame's own.
void runSampleScene(benchmark::State& state, bool headless) {
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_BENCH_DATA_FOLDER "/Preferences");
    platform::setEnvironment("ENGINE_LOG_PATH", ENGINE_BENCH_DATA_FOLDER "/player-scene-bench.log");
    platform::setEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
    std::vector<const char*> arguments = {ENGINE_PLAYER_PATH, "-datafolder", ENGINE_SAMPLE_DATA_FOLDER};
    if (headless) arguments.push_back("-headless");
    for (const char* argument : {"-frames", "120"}) arguments.push_back(argument);
    arguments.push_back(nullptr);
    static char output[1 << 20];
    double meanFrame = 0.0;
    double firstFrame = 0.0;
    for (auto _ : state) {
        if (!runToExit(state, arguments.data(), output, sizeof(output))) break;
        meanFrame += figure(output, "mean_frame_us");
        firstFrame += figure(output, "first_frame_ms");
        const double toFirstFrame =
            figure(output, "startup_ms") + figure(output, "scene_load_ms") + figure(output, "first_frame_ms");
        state.SetIterationTime(toFirstFrame / 1e3);
    }
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    state.counters["mean_frame_us"] = meanFrame / iterations;
    state.counters["first_frame_ms"] = firstFrame / iterations;
}

// The sample scene with 100 x 100 more cubes, each its own lit, shadow-casting
// entity, rendered by its camera on the null device (-headless), 300 frames:
// pinned to processors 0 to N - 1 (taskset), so with one processor the jobs
// share the main thread's and with nine there are eight workers. The
// iteration's time is the mean frame; the counters are the per-cube cost of
// a frame, the peak resident memory, and the player's -sectiontimes figures:
// the main thread's time a frame in the work that stays on it (the one
// forward draw job, the shadow-caster and depth draws, the renderer
// registry's deferred updates, the queues' deferred entries) less the
// geometry jobs those draws waited for, that time itself, and the mean frame
// over the first (how far more workers could take the frame at most).
void runGridHeadless(benchmark::State& state) {
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_BENCH_DATA_FOLDER "/Preferences");
    platform::setEnvironment("ENGINE_LOG_PATH", ENGINE_BENCH_DATA_FOLDER "/player-grid-bench.log");
    constexpr double kCubes = 100.0 * 100.0;
    const std::string processors = "0-" + std::to_string(state.range(0) - 1);
    std::vector<const char*> arguments = {"/usr/bin/taskset", "-c", processors.c_str(), ENGINE_PLAYER_PATH,
                                          "-headless", "-datafolder", ENGINE_BENCH_DATA_FOLDER "/Data-grid100",
                                          "-frames", "300", "-sectiontimes", nullptr};
    static char output[1 << 20];
    double meanFrame = 0.0;
    double peak = 0.0;
    double mainThreadWork = 0.0;
    double geometryWaits = 0.0;
    for (auto _ : state) {
        if (!runToExit(state, arguments.data(), output, sizeof(output))) break;
        const double frame = figure(output, "mean_frame_us");
        meanFrame += frame;
        peak = std::max(peak, figure(output, "peak_rss_kb"));
        mainThreadWork += figure(output, "main_thread_sections_without_geometry_waits_us");
        geometryWaits += figure(output, "main_thread_geometry_job_waits_us");
        state.SetIterationTime(frame / 1e6);
    }
    const double iterations = double(state.iterations() ? state.iterations() : 1);
    state.counters["ns_per_cube"] = meanFrame / iterations * 1e3 / kCubes;
    state.counters["peak_rss_kb"] = peak;
    state.counters["main_thread_sections_us"] = mainThreadWork / iterations;
    state.counters["main_thread_geometry_waits_us"] = geometryWaits / iterations;
    state.counters["frame_over_main_thread_sections"] = mainThreadWork > 0.0 ? meanFrame / mainThreadWork : 0.0;
}

// The sample scene's mean frame on the null device (-headless), 300 frames,
// with the game's script turning the cube and with its component disabled:
// the iteration's time is the mean frame.
void runSampleMeanFrame(benchmark::State& state, const char* dataFolder) {
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_BENCH_DATA_FOLDER "/Preferences");
    platform::setEnvironment("ENGINE_LOG_PATH", ENGINE_BENCH_DATA_FOLDER "/player-script-bench.log");
    std::vector<const char*> arguments = {ENGINE_PLAYER_PATH, "-headless", "-datafolder", dataFolder,
                                          "-frames", "300", nullptr};
    static char output[1 << 20];
    for (auto _ : state) {
        if (!runToExit(state, arguments.data(), output, sizeof(output))) break;
        state.SetIterationTime(figure(output, "mean_frame_us") / 1e6);
    }
}

void BM_SampleMeanFrameWithTheScript(benchmark::State& state) { runSampleMeanFrame(state, ENGINE_SAMPLE_DATA_FOLDER); }
void BM_SampleMeanFrameWithTheScriptComponentDisabled(benchmark::State& state) {
    runSampleMeanFrame(state, ENGINE_BENCH_DATA_FOLDER "/Data-spinner-off");
}
BENCHMARK(BM_SampleMeanFrameWithTheScript)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleMeanFrameWithTheScriptComponentDisabled)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SampleSceneToFirstFrameOnOpenGl(benchmark::State& state) { runSampleScene(state, false); }
void BM_SampleSceneToFirstFrameOnNullDevice(benchmark::State& state) { runSampleScene(state, true); }

void BM_PlayerToFirstFrameAllProcessors(benchmark::State& state) { runPlayer(state, false); }
void BM_PlayerToFirstFrameOneProcessor(benchmark::State& state) { runPlayer(state, true); }

}  // namespace

BENCHMARK(runGridHeadless)->Name("BM_GridOf10000CubesHeadlessMeanFrameOnProcessors")
    ->Arg(1)->Arg(9)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleSceneToFirstFrameOnOpenGl)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleSceneToFirstFrameOnNullDevice)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerToFirstFrameAllProcessors)
    ->Arg(0)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerToFirstFrameOneProcessor)
    ->Arg(0)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
