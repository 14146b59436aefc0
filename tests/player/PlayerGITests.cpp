// The player on the GI sample scene (sampledata --gi): real-time GI over a
// plane and a cube in one atlas, run without drawing and through OpenGL.

#include "player/PlayerRun.h"

namespace {

using namespace playerrun;

size_t occurrences(const std::string& text, const char* part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What the GI code reports when its data, its outputs or its uploads go
// wrong; none of it may show on the sample.
constexpr const char* kGIFaults[] = {
    "GI data file",                              // a data file missing or unreadable
    "has no output textures for its renderers",  // the system never got its outputs
    "could not be handed to the library",        // an input upload failed
    "the library could not activate",            // a system or probe set refused
    "is refused",                                // an atlas above the device's limits
};

void expectNoGIFaults(const PlayerRun& run) {
    for (const char* fault : kGIFaults)
        EXPECT_FALSE(has(run.all(), fault)) << fault << "\n" << run.all();
}

// The image's pixel at (x, y), y counted from the top.
const uint8_t* pixelFromTop(const golden::Image& image, int32_t x, int32_t y) {
    return &image.rgba[(size_t(image.height - 1 - y) * size_t(image.width) + size_t(x)) * 4];
}

// -batch -headless: the same update runs every frame without drawing. The
// scene's GI data activates (the update manager starts its workers) and the
// null device draws no albedo, which the meta pass says once: the system's
// inputs are asked for once, not every frame.
TEST(PlayerGI, RunsTheGIUpdateOfTheGISampleWithoutDrawing) {
    const PlayerRun run =
        runPlayer({"-datafolder", ENGINE_GI_DATA_FOLDER, "-frames", "10"}, true, true, kWithinAMinute);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.output, "\nframes 10\n")) << run.output;
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    EXPECT_TRUE(has(run.all(), "GI worker pool starting")) << "the update manager was made\n" << run.all();
    EXPECT_EQ(occurrences(run.all(), "GI: albedo needs a graphics device that draws"), 1u) << run.all();
    expectNoGIFaults(run);
}

// Not batch: the camera renders. The fourth frame: the plane and the cube
// lit by the main light and, in place of the ambient, by the stand-in's
// output sampled as their real-time lightmap (the albedo times the light
// arriving, plus the cube's emission).
TEST(PlayerGI, RendersTheGISampleThroughOpenGLAsTheGoldenHolds) {
    const fs::path folder = scratchFolder("gi-sample");
    const std::string path = (folder / "out.png").string();
    const PlayerRun run = runPlayer({"-datafolder", ENGINE_GI_DATA_FOLDER, "-frames", "4", "-screenshot", path.c_str()},
                                    false, false, kWithinAMinute);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), "OpenGL device (renderer kind 2): llvmpipe")) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
    expectNoGIFaults(run);
    golden::Image frame;
    ASSERT_TRUE(golden::decodePng(path, frame)) << run.all();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    golden::expectSceneMatchesGolden(frame, "gi-sample", golden::SceneTolerance{});

    // The cube's shadow on the plane gets only the real-time lightmap: the
    // plane's albedo (0.5) times the light the stand-in sends back (0.5 x
    // (sun + environment mean)). Without the lightmap bound, or with no
    // albedo reaching the library, it would be black.
    struct Probe {
        const char* what;
        int32_t x, y;
        uint8_t low[3], high[3];
    };
    const Probe probes[] = {
        {"the cube's shadow, lit by the lightmap alone", 185, 118, {55, 50, 42}, {80, 74, 66}},
        // The cube's front face: its emission (0.25, 0.125, 0) warms it, red above green above blue.
        {"the cube's front face", 160, 110, {180, 150, 110}, {230, 200, 165}},
    };
    for (const Probe& probe : probes) {
        const uint8_t* pixel = pixelFromTop(frame, probe.x, probe.y);
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_GE(pixel[c], probe.low[c]) << probe.what << ", channel " << c;
            EXPECT_LE(pixel[c], probe.high[c]) << probe.what << ", channel " << c;
        }
    }
}

}  // namespace
