#pragma once
// Bodies for tests that redirect the standard streams or depend on the log's
// one-time stream choice. Each runs in a child process (a death test in the
// re-executing style) so the test runner's own streams and state stay untouched.
// A body returns 0 on success, otherwise the number of the check that failed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log/Log.h"
#include "platform/Environment.h"
#include "platform/StdStreams.h"
#include "platform/Thread.h"

namespace engine::test {

// Runs `body` in a fresh child and expects it to exit with 0. The child's exit
// code names the failed check.
#define ENGINE_EXPECT_CHILD_SUCCEEDS(body)                                               \
    do {                                                                                 \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                  \
        EXPECT_EXIT(std::_Exit((body)()), ::testing::ExitedWithCode(0), "");             \
    } while (0)

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under the test runner's temporary folder.
inline std::filesystem::path makeScratchFolder(const char* name) {
    // Per process: CTest runs several test executables at once, and two of them use the same names.
    std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                   ("engine-log-tests-" + std::to_string(platform::currentThreadId())) / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

// A fresh scratch folder that is removed, with the per-process folder above it,
// when the guard goes: child bodies end with _Exit, so nothing else cleans up.
struct ScratchFolder {
    explicit ScratchFolder(const char* name) : path(makeScratchFolder(name)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path.parent_path(), ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

// Runs in a child body: a fresh scratch folder, the log path variable cleared, and the
// runner's own streams sent to console.txt in it, so what the log leaves on standard
// output can be read back beside log.txt. restore() gives the runner its streams back.
struct RedirectedConsole {
    explicit RedirectedConsole(const char* name)
        : scratch(name), folder(scratch.path), console(folder / "console.txt"), log(folder / "log.txt") {
        platform::unsetEnvironment(kLogPathEnvironmentVariable);
        captured = platform::redirectStdStreamsToFile(console.c_str(), &runner);
    }
    void restore() { platform::restoreStdStreams(&runner); }

    ScratchFolder scratch;
    std::filesystem::path folder;
    std::filesystem::path console;
    std::filesystem::path log;
    platform::SavedStdStreams runner;
    bool captured = false;
};

inline std::atomic<int> gLogToFileQueries{0};

inline LogToFileAnswer answerYes() {
    ++gLogToFileQueries;
    // Widens the window in which another thread can arrive at its first line.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return LogToFileAnswer::yes;
}

// Two threads print their first lines at the same moment while the settings ask
// for the log file: the redirect must happen once and no line may be lost.
inline int concurrentFirstLineRedirectBody() {
    RedirectedConsole streams("concurrent-redirect");
    if (!streams.captured) return 1;
    const std::filesystem::path& console = streams.console;
    const std::filesystem::path& log = streams.log;

    setLogPath(log.c_str());
    setLogToFileQuery(&answerYes);
    constexpr int kThreads = 2;
    constexpr int kLines = 100;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kLines; ++i) logMessagef("thread %d line %d\n", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    restoreStdStreams();
    streams.restore();

    if (gLogToFileQueries.load() != 1) return 2;
    if (!readWholeFile(console).empty()) return 3;
    std::istringstream lines(readWholeFile(log));
    std::set<std::string> seen;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        seen.insert(line);
    }
    if (count != kThreads * kLines) return 4;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            if (!seen.count("thread " + std::to_string(t) + " line " + std::to_string(i))) return 5;
        }
    }
    return 0;
}

}  // namespace engine::test
