// The player as its users start and stop it: exit codes, what it prints and logs
// when start-up cannot go on, options, signals and the limits the system sets.

#include "PlayerRun.h"

namespace {

using namespace playerrun;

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
        {"first scene not a scene",
         [&](const fs::path& f) { fs::copy_file(settings(f), scene(f), fs::copy_options::overwrite_existing); }, 2,
         "it is not a scene"},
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
        {{"-frames", "2", "-screenshot", "shot.png", "-supersize", "17"},
         3,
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
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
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
        const std::string command =
            std::string("exec '") + ENGINE_PLAYER_PATH + "' -batch -headless -frames 3 2>'" + errors.string() + "'";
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
        const char* arguments[] = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups",   "/bin/bash",     "-c",
                                   command.c_str(),    nullptr};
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
        return runAsUser(
                   "test -x '" + player_.string() + "' && test -r '" + data + "' && test -w '" + folder_.string() + "'",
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
        ASSERT_TRUE(
            player.run(std::string("ulimit -u ") + limit + " &&", "-batch -headless -frames 5", output, exitCode));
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
    EXPECT_TRUE(has(lineWith(output, " did not "),
                    ("The data folder '" + data.string() + "' cannot be read: Permission denied").c_str()))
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
        const std::string command =
            "ulimit -v " + std::to_string(limit) + " && exec '" + ENGINE_PLAYER_PATH + "' -batch -headless -frames 3";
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
                << limit << "\n"
                << output;
        }
    }
    EXPECT_GT(stopped, 0) << "some limit is below what start-up needs";
}

}  // namespace
