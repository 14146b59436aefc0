// The player: starts the engine on a data folder, loads the first scene, runs
// frames until its bound (or a quit) and shuts everything down, then prints
// what the run cost. The usage text below is what -h prints.
//
// Figures go to standard output after the engine has shut down, one
// "name value" line each; a phase that never ran prints none of its figures.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame/Frame.h"
#include "capture/Screenshot.h"
#include "core/containers/EngineString.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/services/CommandLine.h"
#include "core/services/HighResolutionClock.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/MainThreadSections.h"
#include "core/text/PathUtils.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/gl/GlBackend.h"
#include "objects/model/GlobalManagerTable.h"
#include "platform/FileSystemCalls.h"
#include "platform/GlContext.h"
#include "platform/Process.h"
#include "platform/SystemMemory.h"
#include "shell/ApplicationServicesForwarder.h"
#include "shell/ApplicationState.h"
#include "shell/DataFolder.h"
#include "shell/EngineEntry.h"
#include "shell/FrameHooks.h"
#include "shell/splash/SplashScreen.h"

// The bounds of the code the frames run, where the hot-code linker script
// defines them; null in a build without it.
extern "C" {
__attribute__((weak, visibility("hidden"))) extern const char __engine_frame_code_start[];
__attribute__((weak, visibility("hidden"))) extern const char __engine_frame_code_end[];
}

namespace {

constexpr int kExitStartupFailed = 2;
constexpr int kExitBadOption = 3;
constexpr int kExitOutputFailed = 4;
// A run a quit signal ended exits, after the orderly shut-down, as a shell
// reports a program that the signal stopped.
constexpr int kExitSignalBase = 128;
constexpr int32_t kLargestSuperSize = 16;
constexpr const char kLogFileName[] = "player.log";
// Bounds above this are refused rather than rounded.
constexpr double kLargestBound = 1e15;

// The process services are what everything else stands on: memory refused
// while they start leaves nothing to go on with, so the player stops there,
// with the report already logged, rather than running on null results.
void stopForLackOfMemoryAtStartUp(size_t size, engine::MemoryLabel) {
    std::fprintf(stderr, "Start-up failed: out of memory (a request for %zu bytes could not be met)\n", size);
    std::fflush(nullptr);
    std::_Exit(kExitStartupFailed);
}

constexpr const char kUsage[] =
    "usage: player [-datafolder PATH] [-frames N | -seconds S] [-batch] [-headless]\n"
    "              [-screenshot PATH [-supersize N]] [-splash] [-sectiontimes] [engine options]\n"
    "  -datafolder PATH  the game's data folder; without it the first of <program>_data, PlayerData\n"
    "                    and Data beside the program that holds the game's files\n"
    "  -frames N         stop after N frames\n"
    "  -seconds S        stop after S seconds of frames\n"
    "                    without either the player runs until the game quits, or SIGINT or SIGTERM\n"
    "                    asks it to quit\n"
    "  -batch            no window and no rendering: the frames run the game, no camera renders\n"
    "                    and nothing is presented\n"
    "  -headless         no graphics output: the null graphics device, whatever the data lists\n"
    "  -screenshot PATH  writes the last frame to PATH as a PNG image: the last of the -frames N\n"
    "                    frames, or with -seconds S the first frame that starts S seconds in\n"
    "  -supersize N      the screenshot's super-size factor (0 to 16)\n"
    "  -splash           shows the splash screen over the frames until it has finished\n"
    "  -sectiontimes     also prints the main thread's mean time a frame in the work that stays\n"
    "                    on it (main_thread_..._us lines), for benchmarks\n"
    "  engine options    -stacktrace none|script|native, -scriptflag, -sflag and the -gfx- options\n"
    "  -h, --help        this text\n"
    "exit codes: 0 a clean run or this text, 1 data older than this runtime reads,\n"
    "  2 start-up or the first scene failed, 3 a bad option, 4 the screenshot or the figures\n"
    "  on standard output could not be written, 128 + the signal's number (130, 143) after\n"
    "  SIGINT or SIGTERM\n";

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

// ---- Options ----

bool sameOption(const char* argument, const char* name) {
    if (argument[0] != '-') return false;
    const char* a = argument + 1;
    for (; *a != '\0' && *name != '\0'; ++a, ++name) {
        const char lower = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        if (lower != *name) return false;
    }
    return *a == '\0' && *name == '\0';
}

struct OptionEntry {
    const char* name;
    const char* wanted;  // what the value must be; null for a switch
};

constexpr OptionEntry kOptions[] = {
    {"datafolder", "a folder"},   {"frames", "a count of frames"}, {"seconds", "a time in seconds"},
    {"stacktrace", "a mode"},     {"gfx-value", "a number"},       {"batch", nullptr},
    {"headless", nullptr},        {"scriptflag", nullptr},         {"sflag", nullptr},
    {"screenshot", "a file path"}, {"supersize", "a whole factor"}, {"splash", nullptr},
    {"sectiontimes", nullptr},
};

enum class OptionCheck { run, usage, bad };

bool hasArgument(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// Every argument is a known option, and every option that takes a value has
// one (a value never starts with '-').
OptionCheck checkOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0 ||
            std::strcmp(argument, "-help") == 0) {
            return OptionCheck::usage;
        }
        const OptionEntry* known = nullptr;
        for (const OptionEntry& optionEntry : kOptions) {
            if (sameOption(argument, optionEntry.name)) known = &optionEntry;
        }
        const bool graphicsSwitch = known == nullptr && std::strncmp(argument, "-gfx-", 5) == 0;
        if (known == nullptr && !graphicsSwitch) {
            std::fprintf(stderr, "Unknown option '%s'\n", argument);
            return OptionCheck::bad;
        }
        if (known == nullptr || known->wanted == nullptr) continue;
        if (i + 1 >= argc || argv[i + 1][0] == '-' || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "-%s wants %s\n", known->name, known->wanted);
            return OptionCheck::bad;
        }
        ++i;
    }
    return OptionCheck::run;
}

// A path given on the command line, relative to the working folder as every
// command-line tool's is (start-up completes relative paths against the data
// folder from then on).
engine::EngineString pathFromWorkingFolder(const char* given) {
    char current[4096];
    if (given[0] == '/' || !platform::getCurrentFolder(current, sizeof(current))) return engine::EngineString(given);
    const engine::StdString path = engine::appendPathComponent(current, given);
    return engine::EngineString(path.c_str(), path.size());
}

struct RunBound {
    int64_t frames = -1;    // below 0: no frame bound
    double seconds = -1.0;  // below 0: no time bound
    engine::EngineString screenshotPath;  // the last frame's capture, when asked for
    int32_t superSize = 0;
};

// The option's value when it is given: false (with a line on standard error)
// when it is not a number from 0 to kLargestBound (a whole one when `whole`);
// `value` stays as it is when the option is absent.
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
    if (!engine::hasCommandLineFlag("screenshot")) return true;
    if (bound.frames < 1 && bound.seconds < 0) {
        std::fprintf(stderr, "-screenshot captures the last frame and wants -frames of at least 1 or -seconds\n");
        return false;
    }
    double superSize = 0;
    if (!readNumberOption("supersize", "a whole factor", true, superSize)) return false;
    if (superSize > kLargestSuperSize) {
        std::fprintf(stderr, "-supersize wants a whole factor from 0 to %d, not '%s'\n", int(kLargestSuperSize),
                     engine::commandLineValue("supersize"));
        return false;
    }
    bound.screenshotPath = pathFromWorkingFolder(engine::commandLineValue("screenshot"));
    bound.superSize = static_cast<int32_t>(superSize);
    return true;
}

bool withinBound(const RunBound& bound, int64_t frames, double elapsed) {
    if (bound.frames >= 0 && frames >= bound.frames) return false;
    if (bound.seconds >= 0 && elapsed >= bound.seconds) return false;
    return true;
}

// ---- The run ----

// Which phases ran; each prints its figures only when it did.
struct RunFigures {
    bool started = false;
    bool sceneLoaded = false;
    double startupSeconds = 0;
    double sceneLoadSeconds = 0;
    double firstFrameSeconds = 0;
    int64_t frames = 0;
    double frameSeconds = 0;
    double pacingWaitSeconds = 0;
    bool sectionTimes = false;
    double sectionSeconds[engine::kMainThreadSectionCount] = {};
};

// Texts the player prints after the final release, when the engine's memory
// is gone: plain buffers.
struct ClosingLines {
    char logPath[4096] = {};  // the log file, when the log went there
    char failure[4200] = {};  // why the run could not go on
    char reason[1024] = {};   // the error reported last before the failure, for a run without a log file
};

// The main thread's latest error report, one line: a failed start-up step
// reports its verdict last, and without a log file the closing line names it
// rather than point at a log nobody wrote. Worker threads' reports are left
// out, so only the main thread writes and reads it.
char gLastError[1024] = {};

void keepLastError(int32_t severity, const char* format, va_list arguments) {
    if (severity != engine::kSeverityError || !engine::isMainThread()) return;
    std::vsnprintf(gLastError, sizeof(gLastError), format, arguments);
    gLastError[std::strcspn(gLastError, "\n")] = '\0';
}

// The log beside the program (or where ENGINE_LOG_PATH says).
void setLogBesideProgram() {
    char path[4096];
    if (!platform::getExecutablePath(path, sizeof(path))) return;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr || size_t(slash + 1 - path) + sizeof(kLogFileName) > sizeof(path)) return;
    std::memcpy(slash + 1, kLogFileName, sizeof(kLogFileName));
    engine::setLogPath(path);
}

// The -datafolder option made absolute, else the folder found beside the program.
engine::EngineString chooseDataFolder() {
    const char* given = engine::commandLineValue("datafolder");
    if (given[0] == '\0') return engine::getDataFolderPath();
    return pathFromWorkingFolder(given);
}

// Start-up through the first scene. The figures say how far it got.
void startEngine(const char* dataFolder, double processStart, RunFigures& figures) {
    if (!engine::startEngineFromDataFolder(dataFolder, dataFolder)) return;
    if (!engine::startEngineServices(0)) return;
    engine::applyStoredScreenSize();
    const double sceneStart = engine::getRealTimeSeconds();
    figures.started = true;
    figures.startupSeconds = sceneStart - processStart;
    engine::startFirstScene(false);
    figures.sceneLoaded = engine::firstSceneLoaded();
    // What the first frame's draws would build is built as part of loading.
    if (figures.sceneLoaded) engine::warmUpFirstFrame();
    // The load and the warm-up leave the heaps' freed pages touched, and the
    // frames seldom take them again: they go back before the frames start.
    engine::GlobalAllocator::instance().discardFreePages();
    // So do the pages of the code only the start-up and the load ran. The
    // code the frames run stays: the release build links it together, between
    // two symbols its linker script defines (cmake/HotCodeLinkerScript.cmake).
    // A build without them has the frames' code scattered among the rest and
    // drops nothing: the frames would page most of it back.
    if (__engine_frame_code_start != nullptr && __engine_frame_code_end != nullptr) {
        platform::discardProgramCodePages(__engine_frame_code_start, __engine_frame_code_end);
    }
    figures.sceneLoadSeconds = engine::getRealTimeSeconds() - sceneStart;
    // From here on the game plays: the frame's playing steps (input, fixed
    // steps, the network managers' updates) run, and networked copies keep
    // the view ids they were sent with.
    engine::setGlobalModeFlag(1);
}

// The splash's driver until script bindings drive it: one splash frame per
// frame, over the game's own frame once the splash fades, until it finishes.
void driveSplash() {
    if (!engine::isSplashFinished()) engine::renderSplashFrame(!engine::isSplashFading());
}

// False when the engine shut itself down during a frame (an accepted quit from the game).
bool runFrames(const RunBound& bound, RunFigures& figures) {
    const double loopStart = engine::getRealTimeSeconds();
    const double waitedBefore = engine::framePacingWaitSeconds();
    const bool splash = engine::hasCommandLineFlag("splash");
    // With -seconds the capture's frame ends the run.
    const bool timedCapture = !bound.screenshotPath.empty() && bound.frames < 0;
    figures.sectionTimes = engine::mainThreadSectionTimesOn();
    engine::resetMainThreadSectionTimes();
    RunBound loopBound = bound;
    if (timedCapture) loopBound.seconds = -1.0;
    double now = loopStart;
    bool running = true;
    bool captured = false;
    while (running && !captured && !platform::quitSignalReceived() &&
           withinBound(loopBound, figures.frames, now - loopStart)) {
        const double frameStart = now;
        const bool capture = !bound.screenshotPath.empty() &&
                             (timedCapture ? now - loopStart >= bound.seconds : figures.frames + 1 == bound.frames);
        if (capture) engine::requestScreenshot(bound.screenshotPath.c_str(), bound.superSize);
        if (splash) driveSplash();
        engine::runFrame();
        engine::runQuitRequestedByScript();
        now = engine::getRealTimeSeconds();
        if (figures.frames++ == 0) figures.firstFrameSeconds = now - frameStart;
        running = engine::areEngineManagersInitialized();
        captured = capture && timedCapture;
    }
    figures.frameSeconds = now - loopStart;
    figures.pacingWaitSeconds = engine::framePacingWaitSeconds() - waitedBefore;
    for (int32_t i = 0; i < engine::kMainThreadSectionCount; ++i)
        figures.sectionSeconds[i] = engine::mainThreadSectionSeconds(engine::MainThreadSection(i));
    return running;
}

// The sections' means a frame, and their sum without the geometry jobs the
// draws waited for (that work may run on any thread).
void printSectionTimes(const RunFigures& figures, double frames) {
    double sum = 0.0;
    for (int32_t i = 0; i < engine::kMainThreadSectionCount; ++i) {
        const auto section = engine::MainThreadSection(i);
        const double seconds = figures.sectionSeconds[i];
        std::printf("main_thread_%s_us %.3f\n", engine::mainThreadSectionName(section), seconds * 1e6 / frames);
        sum += section == engine::kSectionGeometryJobWaits ? -seconds : seconds;
    }
    std::printf("main_thread_sections_without_geometry_waits_us %.3f\n", sum * 1e6 / frames);
}

// False when standard output could not take them.
bool printFigures(const RunFigures& figures, uint64_t peakResident) {
    if (figures.started) std::printf("startup_ms %.3f\n", figures.startupSeconds * 1e3);
    if (figures.started) std::printf("scene_load_ms %.3f\n", figures.sceneLoadSeconds * 1e3);
    if (figures.sceneLoaded) {
        if (figures.frames > 0) std::printf("first_frame_ms %.3f\n", figures.firstFrameSeconds * 1e3);
        std::printf("frames %" PRId64 "\n", figures.frames);
        if (figures.frames > 0) {
            const double frames = double(figures.frames);
            const double work = figures.frameSeconds - figures.pacingWaitSeconds;
            std::printf("mean_frame_us %.3f\n", figures.frameSeconds * 1e6 / frames);
            std::printf("mean_frame_work_us %.3f\n", work * 1e6 / frames);
            std::printf("mean_frame_wait_us %.3f\n", figures.pacingWaitSeconds * 1e6 / frames);
            if (figures.sectionTimes) printSectionTimes(figures, frames);
        }
    }
    std::printf("peak_rss_kb %" PRIu64 "\n", peakResident / 1024u);
    std::printf("live_bytes_at_exit %" PRId64 "\n", gLiveBytesAtExit);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// After the shut-down, which waits for the screenshot's writer: a screenshot
// asked for and not written fails an otherwise clean run.
int checkScreenshot(const RunBound& bound, int exitCode, ClosingLines& closing) {
    if (exitCode != 0 || bound.screenshotPath.empty() || engine::wasLastScreenshotWritten()) return exitCode;
    std::snprintf(closing.failure, sizeof(closing.failure), "The screenshot '%s' was not written",
                  bound.screenshotPath.c_str());
    return kExitOutputFailed;
}

// Everything between the process services' start and release; the engine
// texts it holds are gone before the release. `closing` receives the lines the
// player prints once the log has closed.
int runEngine(double processStart, RunFigures& figures, ClosingLines& closing) {
    RunBound bound;
    if (!readBound(bound)) return kExitBadOption;
    if (engine::hasCommandLineFlag("headless")) engine::setNullDeviceWithoutGraphicsOutput(true);
    engine::setMainThreadSectionTimes(engine::hasCommandLineFlag("sectiontimes"));
    const engine::EngineString dataFolder = chooseDataFolder();
    int exitCode = 0;
    if (dataFolder.empty()) {
        std::snprintf(closing.failure, sizeof(closing.failure),
                      "No data folder beside the program; give one with -datafolder");
        exitCode = kExitStartupFailed;
    } else {
        startEngine(dataFolder.c_str(), processStart, figures);
        if (!figures.started) {
            std::snprintf(closing.failure, sizeof(closing.failure), "The engine did not start on '%s'",
                          dataFolder.c_str());
            exitCode = kExitStartupFailed;
        } else if (!figures.sceneLoaded) {
            std::snprintf(closing.failure, sizeof(closing.failure), "The first scene of '%s' did not load",
                          dataFolder.c_str());
            exitCode = kExitStartupFailed;
        } else if (!runFrames(bound, figures)) {
            return checkScreenshot(bound, exitCode, closing);
        }
    }
    if (engine::isLogInFile()) std::snprintf(closing.logPath, sizeof(closing.logPath), "%s", engine::logPath());
    std::memcpy(closing.reason, gLastError, sizeof(closing.reason));
    // A forced quit shuts down whatever start-up reached, even a failed one.
    engine::requestQuit(true);
    return checkScreenshot(bound, exitCode, closing);
}

}  // namespace

int main(int argc, char** argv) {
    const double processStart = engine::getRealTimeSeconds();
    platform::watchQuitSignals();
    switch (checkOptions(argc, argv)) {
        case OptionCheck::usage:
            std::fputs(kUsage, stdout);
            return 0;
        case OptionCheck::bad:
            std::fputs(kUsage, stderr);
            return kExitBadOption;
        case OptionCheck::run:
            break;
    }
    setLogBesideProgram();
    installEntrySteps();
    // Whatever the driver keeps from its start-up and its first draw is the
    // driver's, not the engine's. Without graphics output the null device
    // draws and nothing opens the driver, so it is not loaded: its libraries
    // alone took most of a headless start-up.
    if (!hasArgument(argc, argv, "-headless")) {
        const int64_t beforeDriver = usedBytes();
        platform::preloadGlDriver();
        engine::addGlDriverBytes(usedBytes() - beforeDriver);
    }
    const engine::OutOfMemoryHandler previousHandler = engine::setOutOfMemoryHandler(&stopForLackOfMemoryAtStartUp);
    engine::startProcessServices();
    engine::setOutOfMemoryHandler(previousHandler);
    engine::setCommandLine(argc, argv);
    engine::addLogListener(&keepLastError);
    RunFigures figures;
    static ClosingLines closing;
    int exitCode = runEngine(processStart, figures, closing);
    const uint64_t peakResident = platform::peakResidentBytes();
    engine::releaseProcessServices();
    // After the release the standard streams are the process's own again.
    if (closing.failure[0] != '\0') {
        if (closing.logPath[0] != '\0') {
            std::fprintf(stderr, "%s; the log says why: %s\n", closing.failure, closing.logPath);
        } else if (closing.reason[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", closing.failure, closing.reason);
        } else {
            std::fprintf(stderr, "%s\n", closing.failure);
        }
    }
    if (exitCode == 0 && platform::quitSignalReceived()) exitCode = kExitSignalBase + platform::quitSignalNumber();
    if (!printFigures(figures, peakResident) && exitCode == 0) exitCode = kExitOutputFailed;
    return exitCode;
}
