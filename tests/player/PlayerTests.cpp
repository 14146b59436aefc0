// The player as its users run it: a separate process on a data folder, judged
// by its exit code, what it prints and what its log file holds.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "support/GoldenImage.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

struct PlayerRun {
    int exitCode = -1;
    std::string output;
    std::string log;  // the log file, when the log went there
    std::string all() const { return output + log; }
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own under the build folder, empty.
fs::path scratchFolder(const std::string& name) {
    const fs::path folder = fs::path(ENGINE_PLAYER_TEST_FOLDER) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Stored preferences (screen size, quality level) and the log of the test's
// own, not the user's.
void useOwnPreferencesAndLog(const fs::path& log) {
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_PLAYER_PREFERENCES_FOLDER);
    fs::create_directories(log.parent_path());
    fs::remove(log);
    platform::setEnvironment("ENGINE_LOG_PATH", log.c_str());
    // OpenGL from Mesa's software rasteriser on every machine.
    platform::setEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
    platform::setEnvironment("LP_NUM_THREADS", "2");
}

// -headless: the null device whatever the data lists; without it the data's
// device kinds are tried (OpenGL first in the sample data).
std::vector<const char*> playerArguments(const std::vector<const char*>& options, bool headless = true,
                                         bool batch = true) {
    std::vector<const char*> arguments{ENGINE_PLAYER_PATH};
    if (batch) arguments.push_back("-batch");
    if (headless) arguments.push_back("-headless");
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(nullptr);
    return arguments;
}

// A log of the running test's own: CTest runs the tests side by side.
fs::path testLog(const char* what) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::path(ENGINE_PLAYER_TEST_FOLDER) / (test + "-" + what + ".log");
}

PlayerRun runPlayer(std::vector<const char*> options, bool headless = true, bool batch = true) {
    const fs::path log = testLog("run");
    useOwnPreferencesAndLog(log);
    std::vector<const char*> arguments = playerArguments(options, headless, batch);
    static char output[1 << 20];
    PlayerRun run;
    EXPECT_TRUE(platform::runProgram(arguments.data(), output, sizeof(output), &run.exitCode));
    run.output = output;
    run.log = readText(log);
    return run;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(Player, RunsThirtyFramesOnTheDataBesideItAndReturnsEveryAllocation) {
    const PlayerRun run = runPlayer({"-frames", "30"});
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.output, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    for (const char* figure : {"startup_ms ", "scene_load_ms ", "first_frame_ms ", "mean_frame_us ",
                               "mean_frame_work_us ", "mean_frame_wait_us "}) {
        EXPECT_TRUE(has(run.output, figure)) << figure << "\n" << run.output;
    }
    EXPECT_TRUE(has(run.log, "Starting the engine services")) << "the settings move the log into its file";
    EXPECT_FALSE(has(run.output, "Starting the engine services")) << run.output;
}

TEST(Player, RendersThirtyFramesThroughOpenGL) {
    const PlayerRun run = runPlayer({"-frames", "30"}, false);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "OpenGL device (renderer kind 2): llvmpipe")) << run.all();
    EXPECT_FALSE(has(run.all(), "Unlit Textured")) << "the sample scene's shader compiles and runs\n" << run.all();
    EXPECT_TRUE(has(run.output, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

TEST(Player, WritesTheLastFrameAsAPngThroughOpenGL) {
    const fs::path folder = scratchFolder("screenshot");
    const std::string path = (folder / "last-frame.png").string();
    const PlayerRun run = runPlayer({"-frames", "3", "-screenshot", path.c_str()}, false);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "OpenGL device (renderer kind 2): llvmpipe")) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << "the writer's job and image are freed\n" << run.output;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(golden::readFile(path, bytes)) << run.all();
    ASSERT_GT(bytes.size(), 25u);
    EXPECT_EQ(bytes[24], 8) << "8 bits per channel";
    EXPECT_EQ(bytes[25], 2) << "truecolour without alpha";
    golden::Image frame;
    ASSERT_TRUE(golden::decodePng(path, frame));
    golden::expectMatchesGolden(frame, "player-last-frame");
}

// Not batch: the cameras render. The fourth frame of the sample scene, as
// the golden holds it.
TEST(Player, RendersTheSampleSceneThroughOpenGLAsTheGoldenHolds) {
    const fs::path folder = scratchFolder("sample-scene");
    const std::string path = (folder / "out.png").string();
    const PlayerRun run = runPlayer({"-frames", "4", "-screenshot", path.c_str()}, false, false);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "OpenGL device (renderer kind 2): llvmpipe")) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(golden::readFile(path, bytes)) << run.all();
    ASSERT_GT(bytes.size(), 25u);
    EXPECT_EQ(bytes[24], 8) << "8 bits per channel";
    EXPECT_EQ(bytes[25], 2) << "truecolour without alpha";
    golden::Image frame;
    ASSERT_TRUE(golden::decodePng(path, frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    golden::expectSceneMatchesGolden(frame, "sample-scene", golden::SceneTolerance{});
}

// Runs of 2 and of 4 frames give the same picture: the scene draws from the
// first frame after its load.
TEST(Player, TheSampleSceneLooksTheSameAfterTwoFramesAsAfterFour) {
    const fs::path folder = scratchFolder("sample-scene-frames");
    golden::Image frames[2];
    const char* counts[2] = {"2", "4"};
    for (int32_t i = 0; i < 2; ++i) {
        const std::string path = (folder / (std::string("frame") + counts[i] + ".png")).string();
        const PlayerRun run = runPlayer({"-frames", counts[i], "-screenshot", path.c_str()}, false, false);
        ASSERT_EQ(run.exitCode, 0) << run.all();
        ASSERT_TRUE(golden::decodePng(path, frames[i])) << run.all();
    }
    ASSERT_EQ(frames[0].rgba.size(), frames[1].rgba.size());
    EXPECT_TRUE(frames[0].rgba == frames[1].rgba);
}

// Not batch: the cameras cull and render the sample scene every frame, on the
// null device and through OpenGL, and the log holds no memory fault.
TEST(Player, RenderingTheSampleSceneFreesNoBlockTwice) {
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "null device" : "OpenGL");
        const PlayerRun run = runPlayer({"-frames", "300"}, headless, false);
        EXPECT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(has(run.output, "\nframes 300\n")) << run.output;
        EXPECT_TRUE(has(run.log, "Starting the engine services")) << "the log went to its file\n" << run.all();
        EXPECT_FALSE(has(run.all(), "freed twice")) << run.all();
    }
}

TEST(Player, DrawsTheSplashScreenThroughOpenGL) {
    // The sample lists the engine logo for minutes without animation: once
    // its fade-in (half a second from the first frame) is over the splash
    // frame no longer depends on the time. The run's seconds count from
    // start-up, which a loaded machine stretches: the capture comes late
    // enough that a slow start still leaves the fade-in behind it.
    const fs::path folder = scratchFolder("splash");
    const std::string path = (folder / "splash.png").string();
    const PlayerRun run = runPlayer({"-splash", "-seconds", "4", "-screenshot", path.c_str()}, false);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "OpenGL device (renderer kind 2): llvmpipe")) << run.all();
    EXPECT_FALSE(has(run.all(), "Splash")) << "the splash shader compiles and runs\n" << run.all();
    golden::Image frame;
    ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
    golden::expectMatchesGolden(frame, "player-splash");
}

TEST(Player, FallsBackToTheNullDeviceWithoutOpenGL) {
    // No EGL vendor library to load: the surfaceless display cannot start.
    platform::setEnvironment("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json");
    const PlayerRun run = runPlayer({"-frames", "30"}, false);
    platform::unsetEnvironment("__EGL_VENDOR_LIBRARY_FILENAMES");
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "No OpenGL device:")) << run.all();
    EXPECT_FALSE(has(run.all(), "OpenGL device (renderer kind 2)")) << run.all();
    EXPECT_TRUE(has(run.output, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

TEST(Player, HeadlessKeepsTheNullDeviceWhateverTheDataLists) {
    const PlayerRun run = runPlayer({"-frames", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_FALSE(has(run.all(), "OpenGL device (renderer kind 2)")) << run.all();
}

// Copies the sample data into a folder of its own, then damages it.
fs::path damagedCopy(const std::string& name, const std::function<void(const fs::path&)>& damage) {
    const fs::path folder = scratchFolder(name);
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DATA_FOLDER)) {
        fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    damage(folder);
    return folder;
}

std::vector<char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The stored text `text` (a little-endian length, then the characters) in a file.
size_t storedTextAt(const std::vector<char>& bytes, const std::string& text) {
    std::string stored(4, '\0');
    stored[0] = static_cast<char>(text.size());
    stored += text;
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(stored);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
}

TEST(Player, StopsWithTheReasonWhenStartUpCannotGoOn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        int exitCode;
        const char* reason;  // in the first report of the failure
    };
    const auto scene = [](const fs::path& folder) { return folder / "scene0"; };
    const auto settings = [](const fs::path& folder) { return folder / "managers.objects"; };
    const Case cases[] = {
        {"no settings file", [&](const fs::path& f) { fs::remove(settings(f)); }, 2, "holds no settings file"},
        {"a stored text runs past its data",
         [&](const fs::path& f) {
             std::vector<char> bytes = readBytes(settings(f));
             bytes[storedTextAt(bytes, "Content/Sample.scene") + 1] = 0x7f;  // a length of 0x7f14
             writeBytes(settings(f), bytes);
         },
         2, "is damaged"},
        {"the first scene's path leaves the data folder",
         [&](const fs::path& f) {
             std::vector<char> bytes = readBytes(settings(f));
             const std::string outside = "../Content/Sample.sc";  // as long as the stored path
             std::copy(outside.begin(), outside.end(), bytes.begin() + storedTextAt(bytes, "Content/Sample.scene") + 4);
             writeBytes(settings(f), bytes);
         },
         2, "climbs out of its folder"},
        {"first scene missing", [&](const fs::path& f) { fs::remove(scene(f)); }, 2, "'scene0' was not found"},
        {"first scene damaged",
         [&](const fs::path& f) {
             std::vector<char> bytes = readBytes(scene(f));
             bytes.resize(100);
             writeBytes(scene(f), bytes);
         },
         2, "damaged or not an object file"},
        {"first scene not a scene", [&](const fs::path& f) { fs::copy_file(settings(f), scene(f), fs::copy_options::overwrite_existing); },
         2, "it is not a scene"},
        {"first scene unreadable",
         [&](const fs::path& f) {
             fs::remove(scene(f));
             fs::create_directory(scene(f));
         },
         2, "'scene0' cannot be read: it is a folder"},
    };
    for (const Case& c : cases) {
        const fs::path folder = damagedCopy(c.name, c.damage);
        const PlayerRun run = runPlayer({"-datafolder", folder.c_str(), "-frames", "30"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.all();
        EXPECT_TRUE(has(run.all(), c.reason)) << c.name << "\n" << run.all();
        EXPECT_TRUE(has(run.output, "; the log says why")) << c.name << "\n" << run.output;
        EXPECT_FALSE(has(run.output, "\nframes ")) << c.name << ": no frame runs\n" << run.output;
        EXPECT_FALSE(has(run.output, "first_frame_ms")) << c.name << ": a phase that never ran prints nothing";
    }
    const PlayerRun old = runPlayer({"-datafolder", ENGINE_OLD_DATA_FOLDER, "-frames", "30"});
    EXPECT_EQ(old.exitCode, 1) << old.all();
    EXPECT_TRUE(has(old.all(), "'2.0.0' is older than")) << old.all();
}

TEST(Player, BadOptionsAndHelpPrintTheUsageAndExitThree) {
    struct Case {
        std::vector<const char*> options;
        const char* says;
    };
    const Case cases[] = {
        {{"-h"}, "usage: player"},
        {{"--help"}, "usage: player"},
        {{"-nonsense"}, "Unknown option '-nonsense'"},
        {{"stray"}, "Unknown option 'stray'"},
        {{"-datafolder"}, "-datafolder wants a folder"},
        {{"-datafolder", "-frames", "3"}, "-datafolder wants a folder"},
        {{"-frames", "many"}, "-frames wants a count"},
        {{"-seconds", "-1"}, "-seconds wants a time"},
        {{"-screenshot", "shot.png"}, "-screenshot captures the last frame and wants -frames"},
        {{"-frames", "2", "-screenshot", "shot.png", "-supersize", "2.5"}, "-supersize wants a whole factor"},
    };
    for (const Case& c : cases) {
        const PlayerRun run = runPlayer(c.options);
        EXPECT_EQ(run.exitCode, 3) << c.says << "\n" << run.all();
        EXPECT_TRUE(has(run.output, c.says)) << run.output;
        EXPECT_FALSE(has(run.output, "\nframes ")) << run.output;
    }
}

TEST(Player, AFailedWriteOfTheFiguresIsAFailedRun) {
    const fs::path log = testLog("full");
    useOwnPreferencesAndLog(log);
    const std::string command = std::string("exec '") + ENGINE_PLAYER_PATH + "' -batch -headless -frames 3 >/dev/full";
    const char* arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    char output[4096];
    int exitCode = -1;
    ASSERT_TRUE(platform::runProgram(arguments, output, sizeof(output), &exitCode));
    EXPECT_EQ(exitCode, 4) << output;
}

// Waits for the log file to hold `text`: the player has come that far. A
// bound of a minute keeps a player that never gets there from hanging the test.
bool waitForLogLine(const fs::path& log, const char* text) {
    for (int attempt = 0; attempt < 6000; ++attempt) {
        if (has(readText(log), text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Player, QuitSignalsShutTheEngineDownInOrder) {
    for (platform::QuitSignal signal : {platform::QuitSignal::interrupt, platform::QuitSignal::terminate}) {
        const fs::path log = testLog("signal");
        useOwnPreferencesAndLog(log);
        std::vector<const char*> arguments = playerArguments({});  // no bound: until quit
        platform::StartedProgram player;
        ASSERT_TRUE(platform::startProgram(arguments.data(), &player));
        EXPECT_TRUE(waitForLogLine(log, "Unloaded the previous scenes' objects"));
        ASSERT_TRUE(platform::sendQuitSignal(player, signal));
        static char output[1 << 16];
        size_t length = 0;
        int exitCode = -1;
        ASSERT_TRUE(platform::finishProgram(&player, output, sizeof(output), &length, &exitCode));
        EXPECT_EQ(exitCode, 0) << output;
        EXPECT_TRUE(has(output, "\nframes ")) << output;
        EXPECT_TRUE(has(output, "\nlive_bytes_at_exit 0\n")) << "shut down in order\n" << output;
    }
}

bool runsAsRoot() {
    const char* arguments[] = {"/usr/bin/id", "-u", nullptr};
    char output[64];
    int exitCode = -1;
    return platform::runProgram(arguments, output, sizeof(output), &exitCode) && exitCode == 0 &&
           std::string(output) == "0\n";
}

// A limit on the user's threads (which does not bind root, so the player runs
// as an unprivileged user of its own): the threads the system refuses are
// reported once each, the engine goes on with fewer workers (or loads on the
// main thread), and the run completes.
TEST(Player, FewerThreadsThanItAsksForSlowItDownButDoNotStopIt) {
    if (!runsAsRoot() || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root to run as another user";
    const fs::path folder = scratchFolder("thread-limit");
    fs::permissions(folder, fs::perms::all);
    const fs::path log = folder / "player.log";
    platform::setEnvironment("XDG_CONFIG_HOME", (folder / "preferences").c_str());
    platform::setEnvironment("ENGINE_LOG_PATH", log.c_str());
    for (const char* limit : {"28", "12"}) {
        fs::remove(log);
        const std::string command =
            std::string("ulimit -u ") + limit + " && exec '" + ENGINE_PLAYER_PATH + "' -batch -headless -frames 5";
        const char* arguments[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/bin/bash",        "-c",            command.c_str(),  nullptr};
        static char output[1 << 16];
        int exitCode = -1;
        ASSERT_TRUE(platform::runProgram(arguments, output, sizeof(output), &exitCode));
        const std::string text = readText(log);
        EXPECT_EQ(exitCode, 0) << limit << "\n" << output << text;
        EXPECT_TRUE(has(output, "\nframes 5\n")) << limit << "\n" << output;
        // Which threads the system refuses depends on which start first; that
        // some are refused and the run still completes does not.
        EXPECT_TRUE(has(text, "could not be created by the system")) << limit << "\n" << text;
        EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 200) << "no retry loop\n" << text;
    }
}

// Too little address space for what the engine sets up: whatever runs out
// first (a module's table, a thread's stack), start-up stops with exit 2 and a
// reason, never a crash. The limits lie where the engine's first allocations
// fail (the memory manager waits before it gives up on a block: one such limit
// is enough); the sanitizers' own reservations need more than all of them.
TEST(Player, TooLittleMemoryStopsStartUpWithAReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under these limits";
#endif
    const fs::path log = testLog("memory");
    int stopped = 0;
    for (int limit : {35000, 55000, 60000, 65000}) {
        useOwnPreferencesAndLog(log);
        const std::string command = "ulimit -v " + std::to_string(limit) + " && exec '" + ENGINE_PLAYER_PATH +
                                    "' -batch -headless -frames 3";
        const char* arguments[] = {"/bin/bash", "-c", command.c_str(), nullptr};
        static char output[1 << 16];
        int exitCode = -1;
        ASSERT_TRUE(platform::runProgram(arguments, output, sizeof(output), &exitCode));
        if (exitCode == 127) continue;  // the loader itself could not map the program
        EXPECT_TRUE(exitCode == 0 || exitCode == 2) << limit << " KiB: " << exitCode << "\n" << output;
        if (exitCode == 2) {
            ++stopped;
            EXPECT_TRUE(has(output, "; the log says why")) << limit << "\n" << output;
        }
    }
    EXPECT_GT(stopped, 0) << "some limit is below what start-up needs";
}

}  // namespace
