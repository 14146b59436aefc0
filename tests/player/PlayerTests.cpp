// The player as its users run it: a separate process on a data folder, judged
// by its exit code and what it prints (the log goes to standard output).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Process.h"

namespace {

struct PlayerRun {
    int exitCode = -1;
    std::string output;
};

PlayerRun runPlayer(std::vector<const char*> options) {
    // Stored preferences (screen size, quality level) of the test's own, not the user's.
    platform::setEnvironment("XDG_CONFIG_HOME", ENGINE_PLAYER_PREFERENCES_FOLDER);
    // OpenGL from Mesa's software rasteriser on every machine.
    platform::setEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
    platform::setEnvironment("LP_NUM_THREADS", "2");
    std::vector<const char*> arguments{ENGINE_PLAYER_PATH, "-batch", "-headless"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(nullptr);
    static char output[1 << 20];
    PlayerRun run;
    EXPECT_TRUE(platform::runProgram(arguments.data(), output, sizeof(output), &run.exitCode));
    run.output = output;
    return run;
}

bool has(const PlayerRun& run, const char* text) { return run.output.find(text) != std::string::npos; }

TEST(Player, RunsThirtyFramesOnTheDataBesideItAndReturnsEveryAllocation) {
    const PlayerRun run = runPlayer({"-frames", "30"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(has(run, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run, "\nlive_bytes_at_exit 0\n")) << run.output;
}

TEST(Player, RendersThirtyFramesThroughOpenGL) {
    const PlayerRun run = runPlayer({"-frames", "30"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(has(run, "OpenGL device (renderer kind 2): llvmpipe")) << run.output;
    EXPECT_TRUE(has(run, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run, "\nlive_bytes_at_exit 0\n")) << run.output;
}

TEST(Player, FallsBackToTheNullDeviceWithoutOpenGL) {
    // No EGL vendor library to load: the surfaceless display cannot start.
    platform::setEnvironment("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json");
    const PlayerRun run = runPlayer({"-frames", "30"});
    platform::unsetEnvironment("__EGL_VENDOR_LIBRARY_FILENAMES");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(has(run, "No OpenGL device:")) << run.output;
    EXPECT_FALSE(has(run, "OpenGL device (renderer kind 2)")) << run.output;
    EXPECT_TRUE(has(run, "\nframes 30\n")) << run.output;
    EXPECT_TRUE(has(run, "\nlive_bytes_at_exit 0\n")) << run.output;
}

TEST(Player, StopsWithTheReasonWhenStartUpCannotGoOn) {
    struct Case {
        const char* name;
        std::vector<const char*> options;
        int exitCode;
        const char* reason;
    };
    const Case cases[] = {
        {"no settings file", {"-datafolder", ENGINE_NO_SETTINGS_FOLDER, "-frames", "30"}, 2, "managers.objects"},
        {"data too old", {"-datafolder", ENGINE_OLD_DATA_FOLDER, "-frames", "30"}, 1, "'2.0.0' is older than"},
        {"frames without a count", {"-frames", "many"}, 3, "-frames wants a count"},
        {"negative seconds", {"-seconds", "-1"}, 3, "-seconds wants a time"},
    };
    for (const Case& c : cases) {
        const PlayerRun run = runPlayer(c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output;
        EXPECT_TRUE(has(run, c.reason)) << c.name << "\n" << run.output;
        EXPECT_FALSE(has(run, "\nframes 30\n")) << c.name << ": no frame runs";
    }
}

}  // namespace
