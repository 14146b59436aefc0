// A server's view reaching a client, each in a process of the tests' network
// driver (support/SyncDriver.cpp) on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace engine::test {
namespace {

struct Applied {
    int id;
    float x;
};

// Keeps the lines that begin with "applied" and carry both numbers, so the client may print other
// text between them: "applied 127 0.5" becomes {127, 0.5f}, and a line with the id alone is
// dropped.
std::vector<Applied> appliedLines(const std::string& output) {
    std::vector<Applied> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        Applied a{};
        if (std::sscanf(line.c_str(), "applied %d %f", &a.id, &a.x) == 2) out.push_back(a);
    }
    return out;
}

// The client's output while the server leaves its transform, moves it within
// the tolerance and then beyond it.
std::vector<Applied> runPair(const char* mode, std::string* log) {
    const char* const serverArguments[] = {ENGINE_SYNC_DRIVER_PATH, "server", mode, nullptr};
    platform::StartedProgram serverProgram;
    EXPECT_TRUE(platform::startProgram(serverArguments, &serverProgram));
    // Buffer and length go together through each read of this server, the length carrying on from
    // one call to the next. Being static, the buffer is shared by all calls of runPair, so two
    // pairs cannot run at the same time.
    static char serverOutput[8192];
    size_t serverLength = 0;
    unsigned port = 0;
    int exitCode = -1;
    // The line end is waited for before the port is parsed, since the digits may arrive in pieces.
    // The order of the three conditions matters: strstr would give sscanf a null pointer if
    // "listening" had not been seen.
    if (!platform::readOutputUntil(&serverProgram, "listening", serverOutput, sizeof serverOutput, &serverLength) ||
        !platform::readOutputUntil(&serverProgram, "\n", serverOutput, sizeof serverOutput, &serverLength) ||
        std::sscanf(std::strstr(serverOutput, "listening"), "listening %u", &port) != 1) {
        platform::finishProgram(&serverProgram, serverOutput, sizeof serverOutput, &serverLength, &exitCode);
        ADD_FAILURE() << serverOutput;
        return {};
    }
    const std::string portText = std::to_string(port);
    const char* const clientArguments[] = {ENGINE_SYNC_DRIVER_PATH, "client", portText.c_str(), mode, nullptr};
    platform::StartedProgram clientProgram;
    EXPECT_TRUE(platform::startProgram(clientArguments, &clientProgram));
    static char clientOutput[65536];
    size_t clientLength = 0;
    int clientExit = -1;
    // The server is finished first because the client's exit is its answer to the server leaving.
    EXPECT_TRUE(platform::finishProgram(&serverProgram, serverOutput, sizeof serverOutput, &serverLength, &exitCode));
    EXPECT_EQ(exitCode, 0) << serverOutput;
    EXPECT_TRUE(platform::finishProgram(&clientProgram, clientOutput, sizeof clientOutput, &clientLength, &clientExit));
    EXPECT_EQ(clientExit, 0) << "the client saw the server leave";
    *log = clientOutput;
    return appliedLines(clientOutput);
}

TEST(SyncProcessTest, ReliableModeSendsOneFullStateThenAnUpdateOnlyWhenThePositionMovedBeyondTheTolerance) {
    std::string log;
    const std::vector<Applied> applied = runPair("1", &log);
    // Two lines for three stages: the start and the move beyond the tolerance. The move within the
    // tolerance must leave no line.
    ASSERT_EQ(applied.size(), 2u) << log;
    EXPECT_EQ(applied[0].id, 128) << log;
    EXPECT_EQ(applied[0].x, 0.0f);
    EXPECT_EQ(applied[1].id, 127) << log;
    EXPECT_EQ(applied[1].x, 0.5f);
}

TEST(SyncProcessTest, UnreliableModeSendsTheFullStateEveryIntervalAndAppliesItAtOnce) {
    std::string log;
    const std::vector<Applied> applied = runPair("2", &log);
    ASSERT_GE(applied.size(), 6u) << log;
    EXPECT_EQ(applied[0].id, 128) << log;
    int fulls = 0;
    bool sawTolerated = false;
    for (const Applied& a : applied) {
        // Message 128 may come once, at the start; the repeats that follow carry another id, which
        // is 127 in the last one.
        fulls += a.id == 128 ? 1 : 0;
        sawTolerated = sawTolerated || a.x == 0.0005f;
    }
    EXPECT_EQ(fulls, 1) << log;
    EXPECT_TRUE(sawTolerated) << "unreliable mode carries even the smallest move";
    EXPECT_EQ(applied.back().id, 127);
    EXPECT_EQ(applied.back().x, 0.5f);
}

}  // namespace
}  // namespace engine::test
