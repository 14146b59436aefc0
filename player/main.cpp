// The player: starts the engine on a data folder, loads the first scene, runs
// frames until its bound (or a quit) and shuts everything down, then prints
// what the run cost.
//
//   player [-datafolder PATH] [-frames N | -seconds S] [-batch] [-headless]
//
// Without -datafolder the folder beside the program is used. Exit codes: 0
// after a clean run; 1 when the data is older than this runtime reads (the
// build configuration ends the process); 2 when start-up fails; 3 for a bad
// option. Figures go to standard output after the engine has shut down, one
// "name value" line each.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame/Frame.h"
#include "core/containers/EngineString.h"
#include "core/log/Log.h"
#include "core/memory/GlobalAllocator.h"
#include "core/services/CommandLine.h"
#include "core/services/HighResolutionClock.h"
#include "core/text/PathUtils.h"
#include "gfx/gl/GlBackend.h"
#include "platform/FileSystemCalls.h"
#include "platform/GlContext.h"
#include "platform/SystemMemory.h"
#include "shell/ApplicationState.h"
#include "shell/DataFolder.h"
#include "shell/EngineEntry.h"

namespace {

constexpr int kExitStartupFailed = 2;
constexpr int kExitBadOption = 3;
constexpr const char kLogFileName[] = "player.log";
// Bounds above this are refused rather than rounded.
constexpr double kLargestBound = 1e15;

// What the engine still holds when the memory manager is about to shut down
// (the last step of the final release, after the log has closed), less the
// records the manager made for itself while it started (the main thread's
// scratch allocator), which its own shut-down frees.
int64_t gManagerRecordBytes = 0;
int64_t gLiveBytesAtExit = 0;
engine::PlatformEntrySteps gEntrySteps;
const engine::PlatformEntrySteps* gDefaultSteps = nullptr;

int64_t usedBytes() { return engine::GlobalAllocator::instance().totalUsedBytes(); }

void initializeMemoryCountingItsRecords() {
    const int64_t before = usedBytes();
    if (gDefaultSteps->initializeMemory != nullptr) gDefaultSteps->initializeMemory();
    gManagerRecordBytes = usedBytes() - before;
}

void shutdownMemoryCountingLiveBytes() {
    // The OpenGL driver's own start-up state stays allocated until the process ends.
    gLiveBytesAtExit = usedBytes() - gManagerRecordBytes - engine::getGlDriverRetainedBytes();
    if (gDefaultSteps->shutdownMemory != nullptr) gDefaultSteps->shutdownMemory();
}

void installEntrySteps() {
    static const engine::PlatformEntrySteps defaults = engine::getPlatformEntrySteps();
    gDefaultSteps = &defaults;
    gEntrySteps = defaults;
    gEntrySteps.initializeMemory = &initializeMemoryCountingItsRecords;
    gEntrySteps.shutdownMemory = &shutdownMemoryCountingLiveBytes;
    engine::setPlatformEntrySteps(&gEntrySteps);
}

struct RunBound {
    int64_t frames = -1;    // below 0: no frame bound
    double seconds = -1.0;  // below 0: no time bound
};

struct RunFigures {
    double startupSeconds = 0;
    double sceneLoadSeconds = 0;
    double firstFrameSeconds = 0;
    int64_t frames = 0;
    double frameSeconds = 0;
};

// The log beside the program.
void setLogBesideProgram() {
    char path[4096];
    if (!platform::getExecutablePath(path, sizeof(path))) return;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr || size_t(slash + 1 - path) + sizeof(kLogFileName) > sizeof(path)) return;
    std::memcpy(slash + 1, kLogFileName, sizeof(kLogFileName));
    engine::setLogPath(path);
}

// The option's value when it is given: false (with a line on standard error)
// when it has none or one that is not a number from 0 to kLargestBound (a whole
// one when `whole`); `value` stays as it is when the option is absent.
bool readNumberOption(const char* name, const char* wanted, bool whole, double& value) {
    if (!engine::hasCommandLineFlag(name)) return true;
    const char* text = engine::commandLineValue(name);
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    const bool inRange = number >= 0 && number <= kLargestBound;
    if (text[0] == '\0' || *end != '\0' || !inRange || (whole && number != double(int64_t(number)))) {
        std::fprintf(stderr, "-%s wants %s, not '%s'\n", name, wanted, text);
        return false;
    }
    value = number;
    return true;
}

bool readBound(RunBound& bound) {
    double frames = -1;
    if (!readNumberOption("frames", "a count of frames", true, frames)) return false;
    if (!readNumberOption("seconds", "a time in seconds", false, bound.seconds)) return false;
    bound.frames = static_cast<int64_t>(frames);
    return true;
}

bool withinBound(const RunBound& bound, int64_t frames, double elapsed) {
    if (bound.frames >= 0 && frames >= bound.frames) return false;
    if (bound.seconds >= 0 && elapsed >= bound.seconds) return false;
    return true;
}

// The -datafolder option made absolute (start-up completes paths inside the
// folder against the folder itself), else the folder found beside the program.
engine::EngineString chooseDataFolder() {
    const char* given = engine::commandLineValue("datafolder");
    if (given[0] == '\0') return engine::getDataFolderPath();
    char current[4096];
    if (given[0] == '/' || !platform::getCurrentFolder(current, sizeof(current))) return engine::EngineString(given);
    const engine::StdString folder = engine::appendPathComponent(current, given);
    return engine::EngineString(folder.c_str(), folder.size());
}

// Start-up through the first scene; false when the engine did not start.
bool startEngine(const char* dataFolder, double processStart, RunFigures& figures) {
    if (!engine::startEngineFromDataFolder(dataFolder, dataFolder)) return false;
    if (!engine::startEngineServices(0)) return false;
    engine::applyStoredScreenSize();
    const double sceneStart = engine::getRealTimeSeconds();
    engine::startFirstScene(false);
    const double now = engine::getRealTimeSeconds();
    figures.sceneLoadSeconds = now - sceneStart;
    figures.startupSeconds = now - processStart;
    return true;
}

// False when the engine shut itself down during a frame (an accepted quit from the game).
bool runFrames(const RunBound& bound, double processStart, RunFigures& figures) {
    const double loopStart = engine::getRealTimeSeconds();
    double now = loopStart;
    bool running = true;
    while (running && withinBound(bound, figures.frames, now - loopStart)) {
        engine::runFrame();
        now = engine::getRealTimeSeconds();
        if (figures.frames++ == 0) figures.firstFrameSeconds = now - processStart;
        running = engine::areEngineManagersInitialized();
    }
    figures.frameSeconds = now - loopStart;
    return running;
}

void printFigures(const RunFigures& figures, uint64_t peakResident) {
    std::printf("startup_ms %.3f\n", figures.startupSeconds * 1e3);
    std::printf("scene_load_ms %.3f\n", figures.sceneLoadSeconds * 1e3);
    std::printf("first_frame_ms %.3f\n", figures.firstFrameSeconds * 1e3);
    std::printf("frames %" PRId64 "\n", figures.frames);
    std::printf("mean_frame_us %.3f\n", figures.frames > 0 ? figures.frameSeconds * 1e6 / double(figures.frames) : 0.0);
    std::printf("peak_rss_kb %" PRIu64 "\n", peakResident / 1024u);
    std::printf("live_bytes_at_exit %" PRId64 "\n", gLiveBytesAtExit);
    std::fflush(stdout);
}

// Everything between the process services' start and release; the engine
// texts it holds are gone before the release.
int runEngine(double processStart, RunFigures& figures) {
    RunBound bound;
    if (!readBound(bound)) return kExitBadOption;
    const engine::EngineString dataFolder = chooseDataFolder();
    int exitCode = 0;
    if (dataFolder.empty()) {
        std::fprintf(stderr, "No data folder beside the program; give one with -datafolder\n");
        exitCode = kExitStartupFailed;
    } else if (!startEngine(dataFolder.c_str(), processStart, figures)) {
        std::fprintf(stderr, "The engine did not start on '%s'; the log says why\n", dataFolder.c_str());
        exitCode = kExitStartupFailed;
    } else if (!runFrames(bound, processStart, figures)) {
        return exitCode;
    }
    // A forced quit shuts down whatever start-up reached, even a failed one.
    engine::requestQuit(true);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const double processStart = engine::getRealTimeSeconds();
    setLogBesideProgram();
    installEntrySteps();
    platform::preloadGlDriver();
    engine::startProcessServices();
    engine::setCommandLine(argc, argv);
    RunFigures figures;
    const int exitCode = runEngine(processStart, figures);
    const uint64_t peakResident = platform::peakResidentBytes();
    engine::releaseProcessServices();
    printFigures(figures, peakResident);
    return exitCode;
}
