// The sample game's script in the player: it starts once and turns the cube;
// on copies of the sample whose game assembly is missing, lacks the script's
// class or throws from it, the player reports the cause, renders on and
// exits cleanly.

#include <fstream>
#include <sstream>

#include "PlayerRun.h"

namespace {

using namespace playerrun;

constexpr const char kStartLine[] = "CubeSpinner started on 'Cube'";

int32_t countOf(const std::string& text, const char* part) {
    int32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The line of the source that carries "// line: <marker>".
int32_t sourceLine(const char* path, const char* marker) {
    std::ifstream source(path);
    int32_t number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (has(line, (std::string("// line: ") + marker).c_str())) return number;
    }
    return -1;
}

// Four frames rendered through OpenGL into a screenshot.
PlayerRun renderFourFrames(const fs::path& folder, const char* dataFolder) {
    const std::string path = (folder / "out.png").string();
    std::vector<const char*> options{"-frames", "4", "-screenshot", path.c_str()};
    if (dataFolder != nullptr) options.insert(options.begin(), {"-datafolder", dataFolder});
    PlayerRun run = runPlayer(options, false, false, kWithinAMinute);
    EXPECT_TRUE(fs::exists(path)) << "the player rendered on\n" << run.all();
    return run;
}

void replaceGame(const fs::path& folder, const char* variant) {
    const fs::path game = folder / "Scripts" / "Game.dll";
    fs::remove(folder / "Scripts" / "Game.dll.mdb");
    fs::copy_file(fs::path(ENGINE_PLAYER_TEST_GAMES_FOLDER) / variant / "Game.dll", game,
                  fs::copy_options::overwrite_existing);
    const fs::path symbols = fs::path(ENGINE_PLAYER_TEST_GAMES_FOLDER) / variant / "Game.dll.mdb";
    if (fs::exists(symbols)) fs::copy_file(symbols, folder / "Scripts" / "Game.dll.mdb");
}

TEST(PlayerScripts, TheSampleScriptStartsOnceAndRunsWithoutAScriptError) {
    const PlayerRun run = renderFourFrames(scratchFolder("script-sample"), nullptr);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(countOf(run.log, kStartLine), 1) << run.log;
    for (const char* fault : {"Exception", "script asked", "is missing", "could not be instantiated", "used 32 bytes"}) {
        EXPECT_FALSE(has(run.all(), fault)) << fault << "\n" << run.all();
    }
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

struct BadGame {
    const char* name;
    void (*alter)(const fs::path& folder);
    const char* cause;  // a report names it
};

const BadGame kBadGames[] = {
    {"no_game_assembly",
     [](const fs::path& folder) {
         fs::remove(folder / "Scripts" / "Game.dll");
         fs::remove(folder / "Scripts" / "Game.dll.mdb");
     },
     "The script assembly Scripts/Game.dll is missing"},
    {"no_spinner_class", [](const fs::path& folder) { replaceGame(folder, "nospinner"); },
     "The script class 'SampleGame.CubeSpinner' is not in the script assembly 'Game.dll'"},
    {"spinner_throws", [](const fs::path& folder) { replaceGame(folder, "throwing"); },
     "InvalidOperationException: the spinner's bearing seized"},
};

void PrintTo(const BadGame& game, std::ostream* out) { *out << game.name; }

class PlayerOnBadGameData : public ::testing::TestWithParam<BadGame> {};

TEST_P(PlayerOnBadGameData, ReportsTheCauseRendersOnAndExitsCleanly) {
    const BadGame& game = GetParam();
    const fs::path folder = damagedCopy(std::string("bad-game-") + game.name, game.alter);
    const PlayerRun run = renderFourFrames(scratchFolder(std::string("bad-game-run-") + game.name), folder.c_str());
    ASSERT_NE(run.exitCode, 124) << "the player did not finish within a minute\n" << run.all();
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_TRUE(has(run.all(), game.cause)) << run.all();
    EXPECT_FALSE(has(run.all(), kStartLine)) << "no spinner started\n" << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerOnBadGameData, ::testing::ValuesIn(kBadGames),
                         [](const ::testing::TestParamInfo<BadGame>& info) { return std::string(info.param.name); });

// What a script stores in the preferences, the next run of the player reads.
TEST(PlayerScripts, AScriptsStoredPreferencesSurviveTheNextRun) {
    const fs::path data = damagedCopy("script-preferences", [](const fs::path& f) { replaceGame(f, "preferences"); });
    const fs::path preferences = scratchFolder("script-preferences-store");
    const char* expected[] = {"Stored before this run: 0 runs, text 'none', -4 quarters",
                              "Stored before this run: 1 runs, text 'run 1', 1 quarters",
                              "Stored before this run: 2 runs, text 'run 2', 2 quarters"};
    for (const char* line : expected) {
        const PlayerRun run =
            runPlayer({"-datafolder", data.c_str(), "-frames", "2"}, true, true, kWithinAMinute, preferences.c_str());
        EXPECT_EQ(run.exitCode, 0) << run.all();
        EXPECT_TRUE(has(run.log, line)) << line << "\n" << run.log;
    }
}

// The exception's report gives the script's file and the line that threw, once a frame.
TEST(PlayerScripts, AThrowingFrameIsReportedWithItsLineEveryFrame) {
    const fs::path folder = damagedCopy("bad-game-throwing-line", [](const fs::path& f) { replaceGame(f, "throwing"); });
    const PlayerRun run = renderFourFrames(scratchFolder("bad-game-throwing-line-run"), folder.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.all();
    const std::string where = "Game.cs:" + std::to_string(sourceLine(ENGINE_PLAYER_TEST_THROWING_SOURCE, "throw"));
    EXPECT_TRUE(has(run.log, where.c_str())) << where << "\n" << run.log;
    EXPECT_EQ(countOf(run.log, "InvalidOperationException: the spinner's bearing seized"), 4) << run.log;
}

// A script's quit ends the run after its frame through the engine's quit
// sequence; the quit it cancelled two frames before, outside any quitting
// handler, does not stop it.
TEST(PlayerScripts, AScriptsQuitRunsTheEnginesQuitSequenceAfterItsFrame) {
    const fs::path folder = damagedCopy("game-quitting", [](const fs::path& f) { replaceGame(f, "quitting"); });
    const PlayerRun run = runPlayer({"-datafolder", folder.c_str(), "-frames", "50"}, true, true, kWithinAMinute);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(countOf(run.log, "CubeSpinner asks to quit"), 1) << run.log;
    EXPECT_TRUE(has(run.output, "\nframes 3\n")) << "the quit ends the run after its frame\n" << run.output;
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

}  // namespace
