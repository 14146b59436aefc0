// Two players on one data folder of the two-player sample, whose session
// script serves on a 127.0.0.1 port this test picked free or, when the other
// player holds it already, joins it. Each instantiates its ship on every peer
// and moves it one step a frame; each log shows the other's ship arriving and
// its positions following the steps the other logged.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "PlayerRun.h"

namespace {

using namespace playerrun;

// These strings are matched against the players' logs, so they must stay letter for letter what
// the session and ship scripts print.
constexpr const char kServing[] = "session: serving on port ";
constexpr const char kJoining[] = "is taken";
constexpr const char kOwnShip[] = "session: own ship ";
constexpr const char kOwnAt[] = "session: own ship at x=";
constexpr const char kOtherShip[] = "ship: the other player's ship ";
constexpr float kStep = 0.05f;

// A UDP port of 127.0.0.1 that nothing holds as the test starts.
int freeUdpPort() {
    // The zeroed address leaves the port at 0, which asks the kernel to pick a free one;
    // getsockname then reads back which it chose. The socket is closed before returning so that a
    // player can bind the port itself.
    const int socketId = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socketId < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Stays -1 when bind or getsockname fails, which the test's ASSERT_GT rejects.
    int port = -1;
    if (::bind(socketId, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socketId, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(socketId);
    return port;
}

// Keeps the order of the log, which the test relies on when it takes the first line as the arrival
// and the last as the final step.
std::vector<std::string> linesWith(const std::string& text, const char* part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

// The number after "x=" on a line.
float xOf(const std::string& line) { return std::strtof(line.c_str() + line.rfind("x=") + 2, nullptr); }

// "allocated id 150" from "session: own ship allocated id 150 instantiated".
std::string ownShipId(const std::string& log) {
    // Position lines also start with kOwnShip, so both the ending and the prefix are needed to
    // find the right line. In the example above the prefix is 18 characters and the ending 13,
    // which leaves 16 of the 47 for the id.
    for (const std::string& line : linesWith(log, " instantiated")) {
        if (line.rfind(kOwnShip, 0) != 0) continue;
        const size_t from = std::strlen(kOwnShip);
        return line.substr(from, line.size() - from - std::strlen(" instantiated"));
    }
    return std::string();
}

// run() fills exitCode and output on its own thread; text is read from the log only after both
// threads have joined. An exitCode still at -1 means the program never started.
struct Player {
    fs::path log;
    int exitCode = -1;
    std::string output;
    std::string text;
};

// One player with its own log, ended by timeout(1) after 20 seconds.
void run(Player& player, const fs::path& data) {
    // Passed through env to the one child, because both threads share this process's environment
    // and each player needs a different log.
    const std::string logSetting = "ENGINE_LOG_PATH=" + player.log.string();
    const std::string folder = data.string();
    const char* arguments[] = {"/usr/bin/env", logSetting.c_str(), "/usr/bin/timeout", "-k", "2", "20",
                               ENGINE_PLAYER_PATH, "-batch", "-headless", "-frames", "400", "-datafolder",
                               folder.c_str(), nullptr};
    platform::StartedProgram program;
    if (!platform::startProgram(arguments, &program)) return;
    // Two threads are in here at once, so each needs its own buffer; static storage keeps its 64
    // KiB off the stack.
    static thread_local char output[1 << 16];
    size_t length = 0;
    output[0] = 0;
    platform::finishProgram(&program, output, sizeof output, &length, &player.exitCode);
    player.output = output;
}

TEST(PlayerMultiplayer, TwoPlayersOnOnePortEachSeeTheOthersShipArriveAndFollowItsSteps) {
    const fs::path folder = scratchFolder("multiplayer");
    const fs::path data = folder / "Data";
    fs::create_directories(data);
    const int port = freeUdpPort();
    ASSERT_GT(port, 0);
    const std::string portText = std::to_string(port);
    {
        const char* arguments[] = {ENGINE_SAMPLEDATA_PATH, data.c_str(), "--multiplayer", portText.c_str(), nullptr};
        static char output[1 << 14];
        int exitCode = -1;
        ASSERT_TRUE(platform::runProgram(arguments, output, sizeof output, &exitCode));
        ASSERT_EQ(exitCode, 0) << output;
    }
    fs::copy(fs::path(ENGINE_SAMPLE_DATA_FOLDER) / "Scripts", data / "Scripts", fs::copy_options::recursive);
    useOwnPreferencesAndLog(folder / "unused.log");

    Player players[2];
    players[0].log = folder / "first.log";
    players[1].log = folder / "second.log";
    // Both start together, so either may get the port first; the roles are read from the logs
    // afterwards.
    std::thread first([&] { run(players[0], data); });
    std::thread second([&] { run(players[1], data); });
    first.join();
    second.join();
    for (Player& player : players) player.text = readText(player.log);

    const std::string served = kServing + portText;
    // If neither player served, this picks the second and the assertion below fails with both
    // logs.
    const int server = has(players[0].text, served.c_str()) ? 0 : 1;
    const Player& host = players[server];
    const Player& guest = players[1 - server];
    ASSERT_TRUE(has(host.text, served.c_str())) << players[0].text << "\n----\n" << players[1].text;
    EXPECT_TRUE(has(guest.text, kJoining)) << guest.text;
    for (const Player* each : {&host, &guest}) {
        EXPECT_EQ(each->exitCode, 0) << each->output << each->text;
        for (const char* fault : {"Exception", "not instantiated", "no ship prefab"})
            EXPECT_FALSE(has(each->text, fault)) << fault << "\n" << each->text;
    }

    for (const Player* each : {&host, &guest}) {
        const Player* other = each == &host ? &guest : &host;
        const std::string otherId = ownShipId(other->text);
        ASSERT_FALSE(otherId.empty()) << other->text;
        const std::vector<std::string> seen = linesWith(each->text, kOtherShip);
        ASSERT_FALSE(seen.empty()) << each->text;
        EXPECT_TRUE(has(seen.front(), (otherId + " arrived at x=").c_str())) << seen.front();
        for (const std::string& line : seen) EXPECT_TRUE(has(line, otherId.c_str())) << line;

        // The other's steps: k * kStep for k = 1 .. its last.
        const std::vector<std::string> steps = linesWith(other->text, kOwnAt);
        ASSERT_FALSE(steps.empty());
        const float lastStep = xOf(steps.back());
        ASSERT_GE(seen.size(), 6u) << "the arrival and at least five positions\n" << each->text;
        // Below any step, so the first position always passes; after that a repeated or backward
        // position fails.
        float previous = -1.0f;
        // Starts at 1 because the first line is the arrival, already checked above.
        for (size_t i = 1; i < seen.size(); ++i) {
            const float x = xOf(seen[i]);
            EXPECT_GT(x, previous) << seen[i];
            // The tolerance is a fiftieth of a step, 0.001 in x: 0.35 gives 7 and passes, while an
            // in-between 0.36 gives 7.2 and fails.
            EXPECT_NEAR(x / kStep, std::round(x / kStep), 0.02f) << "a step the other made: " << seen[i];
            EXPECT_LE(x, lastStep + 0.001f) << seen[i];
            previous = x;
        }
    }
}

}  // namespace
