// What the player tests share: running the player as its own process on a data
// folder, reading what it printed and logged, and copies of the sample data.

#pragma once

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

namespace playerrun {

namespace fs = std::filesystem;

struct PlayerRun {
    int exitCode = -1;
    std::string output;
    std::string log;  // the log file, when the log went there
    std::string all() const { return output + log; }
};

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own under the build folder, empty.
inline fs::path scratchFolder(const std::string& name) {
    const fs::path folder = fs::path(ENGINE_PLAYER_TEST_FOLDER) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Stored preferences (screen size, quality level) and the log of the test's
// own, not the user's.
inline void useOwnPreferencesAndLog(const fs::path& log, const char* preferences = ENGINE_PLAYER_PREFERENCES_FOLDER) {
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
inline std::vector<const char*> playerArguments(const std::vector<const char*>& options, bool headless = true,
                                                bool batch = true) {
    std::vector<const char*> arguments{ENGINE_PLAYER_PATH};
    if (batch) arguments.push_back("-batch");
    if (headless) arguments.push_back("-headless");
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(nullptr);
    return arguments;
}

// A log of the running test's own: CTest runs the tests side by side.
inline fs::path testLog(const char* what) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::path(ENGINE_PLAYER_TEST_FOLDER) / (test + "-" + what + ".log");
}

// `launcher`: the program and arguments that start the player, which comes
// after them (timeout(1), which ends a player that hangs and exits 124 for it;
// a shell that changes the working folder).
inline PlayerRun runPlayer(std::vector<const char*> options, bool headless = true, bool batch = true,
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

inline bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The preference file as an earlier run left it, with the screen size it stored.
inline void writeStoredScreenSize(const fs::path& preferences, int32_t width, int32_t height) {
    const fs::path file = preferences / "DefaultCompany" / "DefaultProduct" / "prefs";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << engine::kStoredScreenWidthKey << "=" << width << "\n"
                                         << engine::kStoredScreenHeightKey << "=" << height << "\n";
}

inline const std::vector<const char*> kWithinAMinute{"/usr/bin/timeout", "-k", "5", "60"};

// Copies the sample data into a folder of its own, then damages it.
inline fs::path damagedCopy(const std::string& name, const std::function<void(const fs::path&)>& damage) {
    const fs::path folder = scratchFolder(name);
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DATA_FOLDER)) {
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    damage(folder);
    return folder;
}

inline std::vector<char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The stored text `text` (a little-endian length, then the characters) in a file.
inline size_t storedTextAt(const std::vector<char>& bytes, const std::string& text) {
    std::string stored(4, '\0');
    stored[0] = static_cast<char>(text.size());
    stored += text;
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(stored);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
}

// The whole line of `text` that holds `part`; empty when none does.
inline std::string lineWith(const std::string& text, const char* part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The player's last word on a failed start-up points at the log file when
// there is one, and names the reported reason itself when there is not.
inline void expectClosingLineGivesTheReason(const PlayerRun& run, const std::string& reason, const char* name) {
    const std::string line = lineWith(run.output, " did not ");
    if (run.log.empty()) {
        EXPECT_TRUE(has(line, reason.c_str())) << name << "\n" << run.output;
        EXPECT_FALSE(has(line, "the log says why")) << name << ": no log file was written\n" << run.output;
    } else {
        EXPECT_TRUE(has(line, "; the log says why: ")) << name << "\n" << run.output;
    }
}

}  // namespace playerrun
