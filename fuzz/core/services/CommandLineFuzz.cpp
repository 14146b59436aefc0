// The command-line parser on arbitrary arguments: every query against a
// reference reading of the same rules, and logCommandLine, which must print
// one line per argument and never the value of a secret-bearing option.
//
// Input: the arguments, separated by zero bytes (argument 0 is the first).

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "core/services/CommandLine.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

// Reading stops at the 64th argument; bytes after it go unused.
constexpr int kMaxArguments = 64;
const char* const kQueriedNames[] = {"batch", "headless", "password", "authtoken", "stacktrace", "sflag", "x"};
const char* const kSecretNames[] = {"password", "authtoken"};

// The hook is a plain function with no context argument, so the destination list is passed through
// this global. It is null except while logCommandLine runs.
std::vector<std::string>* gLines = nullptr;

bool collectLine(int32_t, const char* format, va_list arguments) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (gLines) gLines->push_back(line);
    return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Exactly one dash is removed and the whole rest must match, so "-AUTHTOKEN" is "authtoken" but
// "--batch" is not "batch". Only the argument is folded: `name` must be given in lower case.
bool isOption(const std::string& argument, const char* name) {
    if (argument.empty() || argument[0] != '-') return false;
    std::string folded;
    for (size_t i = 1; i < argument.size(); ++i) folded += lower(argument[i]);
    return folded == name;
}

// The first occurrence wins and argument 0 is searched too. For "player -stacktrace script
// -stacktrace native" this gives 1, so the expected values are just "script".
int firstOption(const std::vector<std::string>& arguments, const char* name) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (isOption(arguments[i], name)) return static_cast<int>(i);
    }
    return -1;
}

bool isSecret(const std::string& argument) {
    for (const char* name : kSecretNames) {
        if (isOption(argument, name)) return true;
    }
    return false;
}

void writeSeed(const char* name, std::initializer_list<const char*> arguments) {
    SeedBytes seed;
    for (const char* argument : arguments) seed.text(argument);
    seed.save(name);
}

}  // namespace

void writeFuzzSeeds() {
    writeSeed("player", {"/games/demo/player", "-batch", "-logFile", "out.log", "-sflag"});
    writeSeed("secrets", {"player", "-password", "hunter2", "-AUTHTOKEN", "abc123", "-x", "1", "2"});
    // A secret option with no argument after it: no values to return and nothing to mask.
    writeSeed("secret-last", {"player", "-headless", "-password"});
    writeSeed("stacktrace", {"player", "-stacktrace", "script", "-stacktrace", "native"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::vector<std::string> arguments;
    while (!input.empty() && arguments.size() < kMaxArguments) arguments.emplace_back(input.takeText());
    // Filled only once `arguments` is complete, since a growing vector moves its strings and would
    // leave these pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());

    // Taken before the command line is set and put back at the end, so a mode changed by one input
    // cannot carry over to the next.
    int32_t savedModes[kSeverityModeCount];
    for (int32_t i = 0; i < kSeverityModeCount; ++i) savedModes[i] = getSeverityMode(i);
    setCommandLine(static_cast<int32_t>(argv.size()), argv.data());

    for (const char* name : kQueriedNames) {
        const int at = firstOption(arguments, name);
        ENGINE_FUZZ_CHECK(hasCommandLineFlag(name) == (at >= 0));
        std::vector<std::string> values;
        if (at >= 0) {
            // Values run up to the next argument that starts with a dash: "-x 1 2" gives "1" and
            // "2", while "-1" would end the list. An empty argument counts as a value.
            for (size_t i = size_t(at) + 1; i < arguments.size() && (arguments[i].empty() || arguments[i][0] != '-');
                 ++i) {
                values.push_back(arguments[i]);
            }
        }
        const DynamicArray<const char*> got = commandLineValues(name);
        ENGINE_FUZZ_CHECK(got.size() == static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) ENGINE_FUZZ_CHECK(got[i] == values[i]);
        // A missing option and an option without values both read as empty text.
        ENGINE_FUZZ_CHECK(commandLineValue(name) == (values.empty() ? std::string() : values[0]));
    }
    ENGINE_FUZZ_CHECK(isBatchMode() == (firstOption(arguments, "batch") >= 0));

    std::vector<std::string> lines;
    gLines = &lines;
    PrintHook previous = setPrintHook(&collectLine);
    logCommandLine();
    // Restored before the checks, so the hook no longer refers to the local `lines`.
    setPrintHook(previous);
    gLines = nullptr;
    ENGINE_FUZZ_CHECK(lines.size() == arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Only the preceding argument decides, so in "-password -batch" the text "-batch" is
        // masked as well.
        const bool masked = i > 0 && isSecret(arguments[i - 1]);
        const std::string expected = "Command line argument " + std::to_string(i) + ": " +
                                     (masked ? std::string("********") : arguments[i]) + "\n";
        ENGINE_FUZZ_CHECK(lines[i] == expected);
    }

    setCommandLine(0, nullptr);
    for (int32_t i = 0; i < kSeverityModeCount; ++i) setSeverityMode(i, savedModes[i]);
    return 0;
}
