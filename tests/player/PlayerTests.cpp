// The player as its users run it: a separate process on a data folder, judged
// by its exit code, what it prints and what its log file holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "objects/model/ClassIds.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "shell/EngineEntry.h"
#include "support/GoldenImage.h"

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
void useOwnPreferencesAndLog(const fs::path& log, const char* preferences = ENGINE_PLAYER_PREFERENCES_FOLDER) {
    platform::setEnvironment("XDG_CONFIG_HOME", preferences);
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

// `launcher`: the program and arguments that start the player, which comes
// after them (timeout(1), which ends a player that hangs and exits 124 for it;
// a shell that changes the working folder).
PlayerRun runPlayer(std::vector<const char*> options, bool headless = true, bool batch = true,
                    const std::vector<const char*>& launcher = {},
                    const char* preferences = ENGINE_PLAYER_PREFERENCES_FOLDER) {
    const fs::path log = testLog("run");
    useOwnPreferencesAndLog(log, preferences);
    std::vector<const char*> arguments = playerArguments(options, headless, batch);
    arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
    static char output[1 << 20];
    PlayerRun run;
    EXPECT_TRUE(platform::runProgram(arguments.data(), output, sizeof(output), &run.exitCode));
    run.output = output;
    run.log = readText(log);
    return run;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The preference file as an earlier run left it, with the screen size it stored.
void writeStoredScreenSize(const fs::path& preferences, int32_t width, int32_t height) {
    const fs::path file = preferences / "DefaultCompany" / "DefaultProduct" / "prefs";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << engine::kStoredScreenWidthKey << "=" << width << "\n"
                                         << engine::kStoredScreenHeightKey << "=" << height << "\n";
}

// The image's pixel at (x, y), y counted from the top.
const uint8_t* pixelFromTop(const golden::Image& image, int32_t x, int32_t y) {
    return &image.rgba[(size_t(image.height - 1 - y) * size_t(image.width) + size_t(x)) * 4];
}

int32_t brightness(const uint8_t* pixel) { return (pixel[0] + pixel[1] + pixel[2]) / 3; }

struct PixelRect {
    int32_t left, top, right, bottom;  // right and bottom excluded
};

// Pixels darker than all four of their neighbours by more than a few levels:
// the dots a surface leaves where it shadows itself.
int32_t darkDotsWithin(const golden::Image& image, const PixelRect& rect) {
    int32_t dots = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int32_t neighbours[4] = {brightness(pixelFromTop(image, x - 1, y)),
                                           brightness(pixelFromTop(image, x + 1, y)),
                                           brightness(pixelFromTop(image, x, y - 1)),
                                           brightness(pixelFromTop(image, x, y + 1))};
            if (brightness(pixelFromTop(image, x, y)) + 6 < *std::min_element(neighbours, neighbours + 4)) ++dots;
        }
    }
    return dots;
}

// Pixels whose brightest channel is below 12 of 255.
int64_t nearlyBlackPixels(const golden::Image& image) {
    int64_t count = 0;
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        if (std::max({image.rgba[p], image.rgba[p + 1], image.rgba[p + 2]}) < 12) ++count;
    }
    return count;
}

// The mean difference per channel between `count` pixels from (x, y) on,
// one step apart, and the pixels beside them, `inward` away.
double meanDifferenceBeside(const golden::Image& image, int32_t x, int32_t y, const int32_t step[2],
                            const int32_t inward[2], int32_t count) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i, x += step[0], y += step[1]) {
        const uint8_t* edge = pixelFromTop(image, x, y);
        const uint8_t* inside = pixelFromTop(image, x + inward[0], y + inward[1]);
        for (int32_t c = 0; c < 3; ++c) sum += std::abs(int32_t(edge[c]) - int32_t(inside[c]));
    }
    return double(sum) / double(3 * count);
}

// Each outer row and column against the one inside it: on average within a
// couple of levels, as the sky and the ground run smoothly to the edges.
void expectEdgesLikeTheirNeighbours(const golden::Image& image) {
    const int32_t w = image.width;
    const int32_t h = image.height;
    const int32_t across[2] = {1, 0};
    const int32_t down[2] = {0, 1};
    const int32_t up[2] = {0, -1};
    const int32_t left[2] = {-1, 0};
    EXPECT_LE(meanDifferenceBeside(image, 0, 0, across, down, w), 2.0) << "top row";
    EXPECT_LE(meanDifferenceBeside(image, 0, h - 1, across, up, w), 2.0) << "bottom row";
    EXPECT_LE(meanDifferenceBeside(image, 0, 0, down, across, h), 2.0) << "left column";
    EXPECT_LE(meanDifferenceBeside(image, w - 1, 0, down, left, h), 2.0) << "right column";
}

const std::vector<const char*> kWithinAMinute{"/usr/bin/timeout", "-k", "5", "60"};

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

// Not batch: in batch mode no camera renders, and the capture would hold only
// the cleared screen. The third frame looks as the fourth does (see below).
TEST(Player, WritesTheLastFrameAsAPngThroughOpenGL) {
    const fs::path folder = scratchFolder("screenshot");
    const std::string path = (folder / "last-frame.png").string();
    const PlayerRun run = runPlayer({"-frames", "3", "-screenshot", path.c_str()}, false, false);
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
    golden::expectSceneMatchesGolden(frame, "sample-scene", golden::SceneTolerance{});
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
    // Dots of shadow acne are too few to fail the scene tolerance, so they are
    // counted on their own: the lit front face of the cube, left of the glass
    // sphere, shadows nothing of itself.
    EXPECT_EQ(darkDotsWithin(frame, {143, 91, 161, 125}), 0) << "shadow acne on the cube's front face";
}

// The sample scene with 10 x 10 more cubes, each an entity of its own: it
// loads, and its fourth frame looks as the golden holds it.
TEST(Player, RendersTheGridVariantOfTheSampleSceneAsTheGoldenHolds) {
    const fs::path folder = scratchFolder("grid-scene");
    const std::string path = (folder / "out.png").string();
    const PlayerRun run =
        runPlayer({"-datafolder", ENGINE_GRID_DATA_FOLDER, "-frames", "4", "-screenshot", path.c_str()}, false, false);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    golden::Image frame;
    ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    golden::expectSceneMatchesGolden(frame, "sample-scene-grid10", golden::SceneTolerance{});
}

// The stored screen size of an earlier run: the frame fills all of it, above
// the size the device was first made with too, and no pixel of the capture
// comes from outside the frame (which reads back black or as leftovers). The
// sample's darkest shade, the patterned sphere's underside in the ground's
// ambient light, stays above nearly black.
TEST(Player, RendersTheSampleSceneAtTheStoredScreenSize) {
    struct Case {
        int32_t width;
        int32_t height;
        const char* golden;  // null: the frame's edges and shades only
    };
    const Case cases[] = {{1280, 720, "sample-scene-1280x720"}, {800, 600, nullptr}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const fs::path folder = scratchFolder("stored-size-" + size);
        const fs::path preferences = folder / "preferences";
        writeStoredScreenSize(preferences, c.width, c.height);
        const std::string path = (folder / "out.png").string();
        const PlayerRun run =
            runPlayer({"-frames", "4", "-screenshot", path.c_str()}, false, false, {}, preferences.c_str());
        EXPECT_EQ(run.exitCode, 0) << run.all();
        golden::Image frame;
        ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        EXPECT_EQ(nearlyBlackPixels(frame), 0);
        expectEdgesLikeTheirNeighbours(frame);
        if (c.golden != nullptr) golden::expectSceneMatchesGolden(frame, c.golden, golden::SceneTolerance{});
    }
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

// As with every command-line tool, a relative path is the working folder's,
// not the data folder's.
TEST(Player, ARelativeScreenshotPathIsInTheWorkingFolder) {
    const fs::path folder = scratchFolder("screenshot-working-folder");
    const fs::path besideData = fs::path(ENGINE_SAMPLE_DATA_FOLDER) / "relative-shot.png";
    fs::remove(besideData);
    const std::string change = "cd '" + folder.string() + "' && exec \"$0\" \"$@\"";
    const PlayerRun run =
        runPlayer({"-frames", "2", "-screenshot", "relative-shot.png"}, true, true, {"/bin/sh", "-c", change.c_str()});
    EXPECT_EQ(run.exitCode, 0) << run.all();
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(golden::readFile((folder / "relative-shot.png").string(), bytes)) << run.all();
    EXPECT_FALSE(fs::exists(besideData)) << "not in the data folder";
}

TEST(Player, AScreenshotThatCannotBeWrittenFailsTheRun) {
    const fs::path folder = scratchFolder("screenshot-unwritable");
    fs::create_directories(folder / "a-folder.png");
    for (const fs::path& path : {folder / "no-such-folder" / "shot.png", folder / "a-folder.png"}) {
        const PlayerRun run = runPlayer({"-frames", "2", "-screenshot", path.c_str()});
        EXPECT_EQ(run.exitCode, 4) << path << "\n" << run.all();
        const std::string closing = "The screenshot '" + path.string() + "' was not written; the log says why";
        EXPECT_TRUE(has(run.output, closing.c_str())) << run.output;
        EXPECT_TRUE(has(run.log, "was not written")) << "the writer's report\n" << run.log;
        EXPECT_TRUE(has(run.output, "\nframes 2\n")) << "the figures still come\n" << run.output;
    }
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
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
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

// The whole line of `text` that holds `part`; empty when none does.
std::string lineWith(const std::string& text, const char* part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The player's last word on a failed start-up points at the log file when
// there is one, and names the reported reason itself when there is not.
void expectClosingLineGivesTheReason(const PlayerRun& run, const std::string& reason, const char* name) {
    const std::string line = lineWith(run.output, " did not ");
    if (run.log.empty()) {
        EXPECT_TRUE(has(line, reason.c_str())) << name << "\n" << run.output;
        EXPECT_FALSE(has(line, "the log says why")) << name << ": no log file was written\n" << run.output;
    } else {
        EXPECT_TRUE(has(line, "; the log says why: ")) << name << "\n" << run.output;
    }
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
        expectClosingLineGivesTheReason(run, c.reason, c.name);
        EXPECT_FALSE(has(run.output, "\nframes ")) << c.name << ": no frame runs\n" << run.output;
        EXPECT_FALSE(has(run.output, "first_frame_ms")) << c.name << ": a phase that never ran prints nothing";
    }
    const std::string missing = (scratchFolder("missing-data") / "gone").string();
    const PlayerRun gone = runPlayer({"-datafolder", missing.c_str(), "-frames", "30"});
    EXPECT_EQ(gone.exitCode, 2) << gone.all();
    expectClosingLineGivesTheReason(gone, "The data folder '" + missing + "' does not exist", "missing data folder");
    const PlayerRun old = runPlayer({"-datafolder", ENGINE_OLD_DATA_FOLDER, "-frames", "30"});
    EXPECT_EQ(old.exitCode, 1) << old.all();
    EXPECT_TRUE(has(old.all(), "'2.0.0' is older than")) << old.all();
}

// ---- Damaged sample data ----
//
// Each case alters one file of a copy of the sample data in a way that
// reaches what it names (the offsets come from the file's own object table,
// as the sample data's writer lays it out) and runs the player on it for 3
// frames, bounded in time: no crash, no sanitizer report (the asan suite runs
// these too), the exit code, and a report line that names the damaged file.

// One entry of an object file's table: format 17, little-endian metadata
// without schema trees, as the sample data's writer lays it out.
struct StoredObject {
    int64_t pathId = 0;
    size_t start = 0;  // from the file's start
    uint32_t size = 0;
    int32_t classId = -1;
    size_t entry = 0;  // where its table entry starts
};

template <typename T>
T loadLittle(const std::vector<char>& bytes, size_t at) {
    T value{};
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

uint32_t loadBig32(const std::vector<char>& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

std::vector<StoredObject> objectTable(const std::vector<char>& bytes) {
    constexpr size_t kHeaderSize = 20;
    const size_t dataOffset = loadBig32(bytes, 12);
    size_t at = kHeaderSize;
    while (at < bytes.size() && bytes[at] != '\0') ++at;  // the producer text
    at += 1 + 4 + 1;                                         // its end, the platform, the trees flag
    std::vector<int32_t> types(std::min<size_t>(loadLittle<uint32_t>(bytes, at), bytes.size()));
    at += 4;
    for (int32_t& classId : types) {
        classId = loadLittle<int32_t>(bytes, at);
        at += 4 + 1 + 2 + (classId == engine::kClassIdScriptComponent || classId == -1 ? 16 : 0) + 16;
    }
    std::vector<StoredObject> objects(std::min<size_t>(loadLittle<uint32_t>(bytes, at), bytes.size()));
    at += 4;
    for (StoredObject& object : objects) {
        at = kHeaderSize + (at - kHeaderSize + 3) / 4 * 4;
        object.entry = at;
        object.pathId = loadLittle<int64_t>(bytes, at);
        object.start = dataOffset + loadLittle<uint32_t>(bytes, at + 8);
        object.size = loadLittle<uint32_t>(bytes, at + 12);
        const uint32_t type = loadLittle<uint32_t>(bytes, at + 16);
        object.classId = type < types.size() ? types[type] : -1;
        at += 20;
    }
    EXPECT_FALSE(objects.empty()) << "no object table";
    return objects;
}

// The first object of the class (or with the path id) in the file; a test failure when there is none.
StoredObject findObject(const std::vector<char>& bytes, int32_t classId, int64_t pathId = -1) {
    for (const StoredObject& object : objectTable(bytes)) {
        if (object.start + object.size > bytes.size()) continue;
        if (pathId >= 0 ? object.pathId == pathId : object.classId == classId) return object;
    }
    ADD_FAILURE() << "no object of class " << classId << " (path id " << pathId << ")";
    return StoredObject{};
}

enum class Alteration {
    emptied,            // the file is there, of size 0
    removed,
    randomBytes,        // as long as it was, of bytes from a fixed seed
    truncatedInside,    // cut in the middle of the object
    sizeZeroed,         // the object's size in the table is 0
    nameLengthFlipped,  // the top byte of the object's stored name length
    countFlipped,       // every bit of the first count after the object's name
};

struct Damage {
    const char* name;
    const char* file;
    Alteration alteration;
    int32_t classId;   // the object altered (by class), for the alterations of one object
    int64_t pathId;    // or by path id when not -1
    int exitCode;
    const char* reason;  // with the damaged file's name in the same report line
    const char* option;  // one more option, or null
};

void alter(const fs::path& path, const Damage& damage) {
    if (damage.alteration == Alteration::removed) {
        fs::remove(path);
        return;
    }
    std::vector<char> bytes = readBytes(path);
    StoredObject object;
    if (damage.classId >= 0 || damage.pathId >= 0) object = findObject(bytes, damage.classId, damage.pathId);
    switch (damage.alteration) {
        case Alteration::emptied:
            bytes.clear();
            break;
        case Alteration::randomBytes: {
            uint32_t state = 0x2545f491u;
            for (char& byte : bytes) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<char>(state >> 24);
            }
            break;
        }
        case Alteration::truncatedInside:
            bytes.resize(object.start + object.size / 2);
            break;
        case Alteration::sizeZeroed:
            std::memset(bytes.data() + object.entry + 12, 0, 4);
            break;
        case Alteration::nameLengthFlipped:
            bytes[object.start + 3] = static_cast<char>(0xff);
            break;
        case Alteration::countFlipped: {
            const size_t count = object.start + 4 + (loadLittle<uint32_t>(bytes, object.start) + 3) / 4 * 4;
            ASSERT_LT(count + 4, object.start + object.size);
            for (size_t i = 0; i < 4; ++i) bytes[count + i] = static_cast<char>(~bytes[count + i]);
            break;
        }
        case Alteration::removed:
            break;
    }
    writeBytes(path, bytes);
}

constexpr int32_t kNone = -1;
constexpr int64_t kFallbackShaderId = 17;
constexpr int64_t kLightTextureId = 10001;
constexpr int64_t kLogoTextureId = 10403;

constexpr const char kSceneFile[] = "scene0";
constexpr const char kBuiltinFile[] = "builtin.objects";
constexpr const char kUnopened[] = "could not be opened: it is damaged or not an object file";
constexpr const char kNoBuiltins[] = "without its built-in resources the engine cannot draw";
constexpr const char kNoFallback[] = "holds no usable fallback shader";
constexpr const char kPastTheObject[] = "goes past the end of the object";
constexpr const char kReadTooLittle[] = "used 4 bytes, but";

const Damage kDamages[] = {
    {"scene_emptied", kSceneFile, Alteration::emptied, kNone, kNone, 2, kUnopened, nullptr},
    {"scene_truncated_in_a_mesh", kSceneFile, Alteration::truncatedInside, engine::kClassIdMeshAsset, kNone, 2,
     kUnopened, nullptr},
    {"scene_mesh_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdMeshAsset, kNone, 0,
     kPastTheObject, nullptr},
    {"scene_mesh_count_flipped", kSceneFile, Alteration::countFlipped, engine::kClassIdMeshAsset, kNone, 0,
     "A stored mesh array count of", nullptr},
    {"scene_material_name_flipped", kSceneFile, Alteration::nameLengthFlipped, engine::kClassIdMaterialAsset,
     kNone, 0, kReadTooLittle, nullptr},
    {"scene_material_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdMaterialAsset, kNone, 0,
     kPastTheObject, nullptr},
    {"scene_shader_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdShaderAsset, kNone, 0,
     kPastTheObject, nullptr},
    {"scene_shader_name_flipped", kSceneFile, Alteration::nameLengthFlipped, engine::kClassIdShaderAsset, kNone, 0,
     kReadTooLittle, nullptr},
    {"builtins_emptied", kBuiltinFile, Alteration::emptied, kNone, kNone, 2, kNoBuiltins, nullptr},
    {"builtins_removed", kBuiltinFile, Alteration::removed, kNone, kNone, 2, "was not found", nullptr},
    {"builtins_random_bytes", kBuiltinFile, Alteration::randomBytes, kNone, kNone, 2, kNoBuiltins, nullptr},
    {"builtins_truncated_in_a_shader", kBuiltinFile, Alteration::truncatedInside, kNone, kFallbackShaderId, 2,
     kUnopened, nullptr},
    {"builtins_fallback_shader_size_zeroed", kBuiltinFile, Alteration::sizeZeroed, kNone, kFallbackShaderId, 2,
     kNoFallback, nullptr},
    {"builtins_fallback_shader_name_flipped", kBuiltinFile, Alteration::nameLengthFlipped, kNone,
     kFallbackShaderId, 2, kNoFallback, nullptr},
    {"builtins_light_texture_name_flipped", kBuiltinFile, Alteration::nameLengthFlipped, kNone, kLightTextureId, 0,
     kReadTooLittle, nullptr},
    {"builtins_splash_texture_size_zeroed", kBuiltinFile, Alteration::sizeZeroed, kNone, kLogoTextureId, 0,
     kPastTheObject, "-splash"},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class PlayerOnDamagedData : public ::testing::TestWithParam<Damage> {};

TEST_P(PlayerOnDamagedData, ReportsTheDamagedFileWithoutACrash) {
    const Damage& damage = GetParam();
    const fs::path folder =
        damagedCopy(std::string("damaged-") + damage.name, [&](const fs::path& f) { alter(f / damage.file, damage); });
    std::vector<const char*> options{"-datafolder", folder.c_str(), "-frames", "3"};
    if (damage.option != nullptr) options.push_back(damage.option);
    const PlayerRun run = runPlayer(options, true, true, kWithinAMinute);
    ASSERT_NE(run.exitCode, 124) << "the player did not finish within a minute\n" << run.all();
    for (const char* sanitizer : {"Sanitizer", "runtime error:"}) {
        EXPECT_FALSE(has(run.all(), sanitizer)) << run.all();
    }
    EXPECT_EQ(run.exitCode, damage.exitCode) << run.all();
    std::istringstream lines(run.all());
    int32_t naming = 0;
    for (std::string line; std::getline(lines, line);) {
        if (has(line, damage.reason) && has(line, (std::string(damage.file) + "'").c_str())) ++naming;
    }
    EXPECT_EQ(naming, 1) << "one report names " << damage.file << " with '" << damage.reason << "'\n" << run.all();
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerOnDamagedData, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A component reference of one entity that names no object (one byte of its
// path id): the entity gets a transform of its own, and its stored transform,
// which still names it, hands its place over; the run ends cleanly.
TEST(Player, AnEntityThatLostItsTransformIsRepairedAndRuns) {
    const fs::path folder = damagedCopy("damaged-entity-reference", [](const fs::path& f) {
        std::vector<char> bytes = readBytes(f / kSceneFile);
        // The entity's fields: the component count, one reference (file id,
        // path id), the layer, then the stored name.
        const size_t pathId = storedTextAt(bytes, "Child0") - 4 - 8;
        ASSERT_EQ(loadLittle<int64_t>(bytes, pathId), 4) << "Child0's transform";
        bytes[pathId + 5] = static_cast<char>(0xfc);
        writeBytes(f / kSceneFile, bytes);
    });
    const PlayerRun run = runPlayer({"-datafolder", folder.c_str(), "-frames", "3"}, true, true, kWithinAMinute);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_FALSE(has(run.all(), "Sanitizer")) << run.all();
    EXPECT_TRUE(has(run.all(), "Entity 'Child0' lists a missing component")) << run.all();
    EXPECT_TRUE(has(run.all(), "names entity 'Child0', which lists another transform")) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

// A usage asked for is a successful run; a bad option is refused with exit 3.
TEST(Player, BadOptionsExitThreeAndTheUsageAskedForExitsZero) {
    struct Case {
        std::vector<const char*> options;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"-h"}, 0, "usage: player"},
        {{"--help"}, 0, "usage: player"},
        {{"-nonsense"}, 3, "Unknown option '-nonsense'"},
        {{"stray"}, 3, "Unknown option 'stray'"},
        {{"-datafolder"}, 3, "-datafolder wants a folder"},
        {{"-datafolder", "-frames", "3"}, 3, "-datafolder wants a folder"},
        {{"-frames", "many"}, 3, "-frames wants a count"},
        {{"-seconds", "-1"}, 3, "-seconds wants a time"},
        {{"-screenshot", "shot.png"}, 3, "-screenshot captures the last frame and wants -frames"},
        {{"-frames", "2", "-screenshot", "shot.png", "-supersize", "2.5"}, 3, "-supersize wants a whole factor"},
        {{"-frames", "2", "-screenshot", "shot.png", "-supersize", "17"}, 3,
         "-supersize wants a whole factor from 0 to 16, not '17'"},
    };
    for (const Case& c : cases) {
        const PlayerRun run = runPlayer(c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says << "\n" << run.all();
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

size_t countOf(const std::string& text, const char* part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Where the log cannot go it keeps off standard output, which holds the
// figures alone; the failure is said once on standard error, and the exit
// code stays the figures' own.
TEST(Player, ALogThatFailsKeepsOffTheFiguresAndLeavesTheExitCodeAlone) {
    struct Case {
        const char* name;
        std::string logPath;
        const char* says;  // once on standard error
        bool logOnStandardError;
    };
    const fs::path folder = scratchFolder("failing-log");
    const Case cases[] = {
        {"cannot be opened", (folder / "missing" / "player.log").string(),
         "': No such file or directory; the log goes to standard error", true},
        {"takes nothing", "/dev/full", "could not take every line: No space left on device", false},
    };
    for (const Case& c : cases) {
        if (c.logPath == "/dev/full" && !fs::exists(c.logPath)) continue;  // not on every system
        useOwnPreferencesAndLog(testLog("failing"));
        platform::setEnvironment("ENGINE_LOG_PATH", c.logPath.c_str());
        const fs::path errors = folder / "errors.txt";
        const std::string command = std::string("exec '") + ENGINE_PLAYER_PATH + "' -batch -headless -frames 3 2>'" +
                                    errors.string() + "'";
        const char* arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        static char output[1 << 16];
        int exitCode = -1;
        ASSERT_TRUE(platform::runProgram(arguments, output, sizeof(output), &exitCode));
        const std::string figures = output;
        const std::string errorText = readText(errors);
        EXPECT_EQ(exitCode, 0) << c.name << "\n" << figures << errorText;
        EXPECT_EQ(figures.rfind("startup_ms ", 0), 0u) << c.name << ": the figures alone\n" << figures;
        EXPECT_TRUE(has(figures, "\nframes 3\n")) << c.name << "\n" << figures;
        EXPECT_TRUE(has(figures, "\nlive_bytes_at_exit 0\n")) << c.name << "\n" << figures;
        EXPECT_EQ(countOf(errorText, c.says), 1u) << c.name << "\n" << errorText;
        EXPECT_EQ(has(errorText, "Starting the engine services"), c.logOnStandardError) << c.name << "\n" << errorText;
    }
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
        // After the orderly shut-down, the exit a shell expects of a program the signal stopped.
        EXPECT_EQ(exitCode, signal == platform::QuitSignal::interrupt ? 130 : 143) << output;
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

// The player as an unprivileged user of its own (65534) runs it, for what does
// not bind root: permissions, the user's thread limit. That user must reach the
// program, its data and a folder to write in: the built player when it can,
// else a copy with the sample data in a fresh folder under the temporary
// folder (a clone under a folder only its owner may enter, as a mode-700
// temporary folder is, hides the built one). `why` says what is missing when
// neither can be reached.
class UnprivilegedPlayer {
public:
    explicit UnprivilegedPlayer(const std::string& name) {
        if (!runsAsRoot() || !fs::exists("/usr/bin/setpriv")) {
            why_ = "needs root to run as another user";
            return;
        }
        folder_ = scratchFolder(name);
        fs::permissions(folder_, fs::perms::all);
        player_ = ENGINE_PLAYER_PATH;
        if (canReach()) return;
        std::vector<fs::path> bases{fs::temp_directory_path(), "/tmp"};
        for (const fs::path& base : bases) {
            std::random_device random;
            copy_ = base / ("engine-player-" + name + "-" + std::to_string(random()));
            std::error_code failed;
            bool copied = fs::create_directories(copy_ / "Data", failed);
            copied = copied && fs::copy_file(ENGINE_PLAYER_PATH, copy_ / "player", failed);
            if (copied) fs::copy(ENGINE_SAMPLE_DATA_FOLDER, copy_ / "Data", fs::copy_options::recursive, failed);
            for (const fs::path& made : {copy_, copy_ / "Data"}) {
                if (copied && !failed) fs::permissions(made, fs::perms::all, failed);
            }
            if (copied && !failed) fs::permissions(copy_ / "player", kReadAndRun, failed);
            folder_ = copy_;
            player_ = copy_ / "player";
            if (copied && !failed && canReach()) return;
            removeCopy();
        }
        why_ = "user 65534 reaches neither the built player nor a copy under the temporary folder";
    }
    ~UnprivilegedPlayer() { removeCopy(); }
    UnprivilegedPlayer(const UnprivilegedPlayer&) = delete;
    UnprivilegedPlayer& operator=(const UnprivilegedPlayer&) = delete;

    // Empty when the player can run.
    const std::string& why() const { return why_; }
    // Written by that user: the log, the preferences and anything a test makes.
    const fs::path& folder() const { return folder_; }

    // `before` runs in the user's shell first (a limit, say), then the player
    // with the options; standard output and error go into `output`.
    bool run(const std::string& before, const std::string& options, std::string& output, int& exitCode) const {
        return runAsUser(before + " exec '" + player_.string() + "' " + options, output, exitCode);
    }

private:
    static constexpr fs::perms kReadAndRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec;

    static bool runAsUser(const std::string& command, std::string& output, int& exitCode) {
        const char* arguments[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/bin/bash",        "-c",            command.c_str(),  nullptr};
        static char text[1 << 16];
        const bool ran = platform::runProgram(arguments, text, sizeof(text), &exitCode);
        output = text;
        return ran;
    }

    // The program, its data and the folder, as that user sees them.
    bool canReach() const {
        std::string output;
        int exitCode = -1;
        const std::string data = (player_.parent_path() / "Data" / "managers.objects").string();
        return runAsUser("test -x '" + player_.string() + "' && test -r '" + data + "' && test -w '" +
                             folder_.string() + "'",
                         output, exitCode) &&
               exitCode == 0;
    }
    void removeCopy() {
        if (copy_.empty()) return;
        std::error_code ignored;
        fs::remove_all(copy_, ignored);
        copy_.clear();
    }

    std::string why_;
    fs::path folder_;
    fs::path player_;
    fs::path copy_;
};

// A limit on the user's threads: the threads the system refuses are reported
// once each, the engine goes on with fewer workers (or loads on the main
// thread), and the run completes. The limits lie below what the engine asks
// for on a machine of eight processors or more (on eight, 28 are enough).
TEST(Player, FewerThreadsThanItAsksForSlowItDownButDoNotStopIt) {
    const UnprivilegedPlayer player("thread-limit");
    if (!player.why().empty()) GTEST_SKIP() << player.why();
    const fs::path log = player.folder() / "player.log";
    platform::setEnvironment("XDG_CONFIG_HOME", (player.folder() / "preferences").c_str());
    platform::setEnvironment("ENGINE_LOG_PATH", log.c_str());
    for (const char* limit : {"12", "8"}) {
        fs::remove(log);
        std::string output;
        int exitCode = -1;
        ASSERT_TRUE(player.run(std::string("ulimit -u ") + limit + " &&", "-batch -headless -frames 5", output, exitCode));
        const std::string text = readText(log);
        EXPECT_EQ(exitCode, 0) << limit << "\n" << output << text;
        EXPECT_TRUE(has(output, "\nframes 5\n")) << limit << "\n" << output;
        // Which threads the system refuses depends on which start first; that
        // some are refused and the run still completes does not.
        EXPECT_TRUE(has(text, "could not be created by the system")) << limit << "\n" << text;
        EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 200) << "no retry loop\n" << text;
    }
}

// A data folder its user may not enter is reported with the system's reason,
// not as a folder without settings.
TEST(Player, ADataFolderItMayNotEnterIsReportedWithTheSystemsReason) {
    const UnprivilegedPlayer player("unreadable-data");
    if (!player.why().empty()) GTEST_SKIP() << player.why();
    const fs::path data = player.folder() / "Locked";
    fs::create_directories(data);
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DATA_FOLDER)) {
        fs::copy(entry.path(), data / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::permissions(data, fs::perms::owner_all);
    platform::setEnvironment("XDG_CONFIG_HOME", (player.folder() / "preferences").c_str());
    platform::setEnvironment("ENGINE_LOG_PATH", (player.folder() / "player.log").c_str());
    std::string output;
    int exitCode = -1;
    ASSERT_TRUE(player.run("", "-batch -headless -frames 3 -datafolder '" + data.string() + "'", output, exitCode));
    EXPECT_EQ(exitCode, 2) << output;
    EXPECT_TRUE(has(lineWith(output, " did not "), ("The data folder '" + data.string() +
                                                    "' cannot be read: Permission denied").c_str()))
        << output;
    EXPECT_FALSE(has(output, "holds no settings file")) << output;
}

// Too little address space for what the engine sets up: whatever runs out
// first (a module's table, a thread's stack), start-up stops with exit 2 and a
// reason, never a crash, and at once: the memory manager's short waits before
// it gives up on a block add up to little. The limits lie where the engine's
// first allocations fail; the sanitizers' own reservations need more than all
// of them.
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
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(platform::runProgram(arguments, output, sizeof(output), &exitCode));
        const auto took = std::chrono::steady_clock::now() - start;
        if (exitCode == 127) continue;  // the loader itself could not map the program
        EXPECT_TRUE(exitCode == 0 || exitCode == 2) << limit << " KiB: " << exitCode << "\n" << output;
        EXPECT_LT(took, std::chrono::seconds(8)) << limit << " KiB: the waits for memory stretched the run";
        if (exitCode == 2) {
            ++stopped;
            // The process services' own failure, or the start-up's with its reason.
            const std::string closing = lineWith(output, " did not ");
            EXPECT_TRUE(has(output, "Start-up failed: out of memory") || has(closing, "': ") ||
                        has(closing, "; the log says why: "))
                << limit << "\n" << output;
        }
    }
    EXPECT_GT(stopped, 0) << "some limit is below what start-up needs";
}

}  // namespace
