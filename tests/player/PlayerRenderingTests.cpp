// The player renders: through OpenGL and the null device, its frames and
// screenshots as the goldens hold them, at the stored screen size.

#include <cstdlib>

#include "PlayerRun.h"

namespace {

using namespace playerrun;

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
            const int32_t neighbours[4] = {
                brightness(pixelFromTop(image, x - 1, y)), brightness(pixelFromTop(image, x + 1, y)),
                brightness(pixelFromTop(image, x, y - 1)), brightness(pixelFromTop(image, x, y + 1))};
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
        for (int32_t c = 0; c < 3; ++c)
            sum += std::abs(int32_t(edge[c]) - int32_t(inside[c]));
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

// The value of the output's "name value" line, or a negative number without one.
double printedFigure(const std::string& output, const char* name) {
    const std::string key = std::string("\n") + name + " ";
    const size_t at = output.find(key);
    return at != std::string::npos ? std::strtod(output.c_str() + at + key.size(), nullptr) : -1.0;
}

// The sample scene's camera draws its cube through the forward path, with the
// shadow-casting light's map, on the null device: those draws stay on the
// main thread, and only -sectiontimes prints their time.
TEST(Player, PrintsTheMainThreadsSectionTimesOnlyWhenAsked) {
    const PlayerRun plain = runPlayer({"-frames", "10"}, true, false);
    EXPECT_EQ(plain.exitCode, 0) << plain.all();
    EXPECT_FALSE(has(plain.output, "main_thread_")) << plain.output;

    const PlayerRun timed = runPlayer({"-frames", "10", "-sectiontimes"}, true, false);
    ASSERT_EQ(timed.exitCode, 0) << timed.all();
    for (const char* name : {"main_thread_forward_draw_job_us", "main_thread_shadow_caster_draws_us",
                             "main_thread_geometry_job_waits_us", "main_thread_renderer_deferred_updates_us",
                             "main_thread_sections_without_geometry_waits_us"}) {
        EXPECT_GE(printedFigure(timed.output, name), 0.0) << name << "\n" << timed.output;
    }
    const double forward = printedFigure(timed.output, "main_thread_forward_draw_job_us");
    EXPECT_GT(forward, 0.0) << timed.output;
    EXPECT_LT(forward, printedFigure(timed.output, "mean_frame_us")) << timed.output;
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
// the cleared screen. The cube turns each frame: the fourth is the golden's.
TEST(Player, WritesTheLastFrameAsAPngThroughOpenGL) {
    const fs::path folder = scratchFolder("screenshot");
    const std::string path = (folder / "last-frame.png").string();
    const PlayerRun run = runPlayer({"-frames", "4", "-screenshot", path.c_str()}, false, false);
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
// the golden holds it: the game's script has turned the cube by 4 x 15 degrees.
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

// The draws made during loading leave nothing behind for the first frame: a
// run of one frame shows the scene as its golden holds it (the sample's cube
// turned once, by 15 degrees), with every allocation returned.
TEST(Player, TheFirstFrameAfterTheLoadingDrawsLooksAsTheGoldenHolds) {
    struct Case {
        const char* golden;
        const char* dataFolder;  // null: the sample data beside the player
    };
    const Case cases[] = {{"sample-scene-first-frame", nullptr}, {"sample-scene-grid10", ENGINE_GRID_DATA_FOLDER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const fs::path folder = scratchFolder(std::string("first-frame-") + c.golden);
        const std::string path = (folder / "out.png").string();
        std::vector<const char*> arguments = {"-frames", "1", "-screenshot", path.c_str()};
        if (c.dataFolder != nullptr) arguments.insert(arguments.begin(), {"-datafolder", c.dataFolder});
        const PlayerRun run = runPlayer(arguments, false, false);
        EXPECT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(has(run.output, "\nframes 1\n")) << run.output;
        EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
        EXPECT_FALSE(has(run.all(), "OpenGL reported error")) << run.all();
        golden::Image frame;
        ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 240);
        golden::expectSceneMatchesGolden(frame, c.golden, golden::SceneTolerance{});
    }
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

// Two runs of 4 frames give one picture: the game's script turns the cube by
// frames, not by time, so a run repeats exactly.
TEST(Player, TwoRunsOfFourFramesGiveOnePicture) {
    const fs::path folder = scratchFolder("sample-scene-repeat");
    golden::Image frames[2];
    for (int32_t i = 0; i < 2; ++i) {
        const std::string path = (folder / ("run" + std::to_string(i) + ".png")).string();
        const PlayerRun run = runPlayer({"-frames", "4", "-screenshot", path.c_str()}, false, false);
        ASSERT_EQ(run.exitCode, 0) << run.all();
        ASSERT_TRUE(golden::decodePng(path, frames[i])) << run.all();
    }
    ASSERT_EQ(frames[0].rgba.size(), frames[1].rgba.size());
    EXPECT_TRUE(frames[0].rgba == frames[1].rgba);
}

// The left sphere's pixels by what they show: the generated checker's two
// colours (a warm yellow and a teal, in light or in shade), and the opaque red
// an output texture shows before its first upload.
struct SphereShades {
    int32_t yellow = 0;
    int32_t teal = 0;
    int32_t red = 0;
};

SphereShades leftSphereShades(const golden::Image& image) {
    SphereShades shades;
    // The sphere's middle at 320 x 240: (-1.5, 0.5, 0.5) seen from the camera lands near (113, 100).
    for (int32_t y = 92; y < 109; ++y) {
        for (int32_t x = 105; x < 122; ++x) {
            const uint8_t* p = pixelFromTop(image, x, y);
            const int32_t r = p[0], g = p[1], b = p[2];
            if (r > b + 50 && g > b + 30 && r + 20 >= g) ++shades.yellow;
            if (g > r + 30 && b > r + 25) ++shades.teal;
            if (r > 120 && g < 60 && b < 60) ++shades.red;
        }
    }
    return shades;
}

// Loading waits for the procedural manager, so the first frames after the load
// show the checker computed into the sphere's generated texture, never the
// placeholder; the run still frees everything.
TEST(Player, TheLeftSphereWearsTheGeneratedCheckerFromTheFirstFrames) {
    const fs::path folder = scratchFolder("generated-checker");
    for (const char* frames : {"1", "2"}) {
        SCOPED_TRACE(std::string("frames ") + frames);
        const std::string path = (folder / (std::string("frame") + frames + ".png")).string();
        const PlayerRun run = runPlayer({"-frames", frames, "-screenshot", path.c_str()}, false, false);
        ASSERT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
        EXPECT_FALSE(has(run.all(), "Linking generator")) << run.all();
        EXPECT_FALSE(has(run.all(), "texture-generation")) << run.all();
        golden::Image frame;
        ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
        ASSERT_EQ(frame.width, 320);
        const SphereShades shades = leftSphereShades(frame);
        EXPECT_GT(shades.yellow, 20) << "the checker's first colour";
        EXPECT_GT(shades.teal, 20) << "the checker's second colour";
        EXPECT_EQ(shades.red, 0) << "the placeholder of a texture not yet generated";
    }
}

// The batch run, with no camera drawn, still computes the checker and ends clean.
TEST(Player, TheBatchRunWithTheGeneratedCheckerEndsClean) {
    const PlayerRun run = runPlayer({"-frames", "3"}, true);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    EXPECT_FALSE(has(run.all(), "Linking generator")) << run.all();
    EXPECT_FALSE(has(run.all(), "texture-generation")) << run.all();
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

}  // namespace
