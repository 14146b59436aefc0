/*
 * Keeps one process-wide record of the argument count and vector pointer, and answers option
 * queries by scanning the arguments from the start. setCommandLine fills that record first and
 * then derives the cached flags through the same queries that other code calls. Before it has run
 * the count is 0, so every search finds nothing.
 */
#include "core/services/CommandLine.h"

#include <cstring>

#include "core/log/Log.h"
#include "core/text/StringUtils.h"

namespace engine {
namespace {

constexpr char kOptionPrefix = '-';
constexpr const char* kBatchModeOption = "batch";
constexpr const char* kSecondFlagOptions[] = {"scriptflag", "sflag"};
constexpr const char* kNoGraphicsOption = "headless";
constexpr const char* kStackTraceOption = "stacktrace";
constexpr const char* kStackTraceModes[] = {"none", "script", "native"};
constexpr const char* kSecretOptions[] = {"password", "authtoken"};
constexpr const char* kSecretMask = "********";

struct CommandLineState {
    int32_t argc = 0;
    const char* const* argv = nullptr;
    bool batchMode = false;
    bool secondFlag = false;
    bool noGraphics = false;
};

CommandLineState& state() {
    static CommandLineState commandLine;
    return commandLine;
}

// The index must be below argc, which the callers' loops ensure. A null entry reads as an empty
// text, so argument[0] can be tested without a null check.
const char* argumentAt(int32_t index) {
    const char* argument = state().argv[index];
    return argument != nullptr ? argument : "";
}

// Whole-text match of an argument against prefix + name, ignoring ASCII case.
bool isOption(const char* argument, const char* name) {
    if (argument[0] != kOptionPrefix) return false;
    return compareIgnoreCase(argument + 1, name) == 0;
}

bool isSecretOption(const char* argument) {
    for (const char* secret : kSecretOptions) {
        if (isOption(argument, secret)) return true;
    }
    return false;
}

}  // namespace

void setCommandLine(int32_t argc, const char* const* argv) {
    CommandLineState& commandLine = state();
    // A null vector or a negative count becomes 0 arguments, so argv is then never indexed. Both
    // fields must be set before the flag queries below, which read them back.
    commandLine.argc = argv != nullptr && argc > 0 ? argc : 0;
    commandLine.argv = argv;
    commandLine.batchMode = hasCommandLineFlag(kBatchModeOption);
    commandLine.secondFlag =
        hasCommandLineFlag(kSecondFlagOptions[0]) || hasCommandLineFlag(kSecondFlagOptions[1]);
    commandLine.noGraphics = hasCommandLineFlag(kNoGraphicsOption);

    if (hasCommandLineFlag(kStackTraceOption)) {
        const char* mode = commandLineValue(kStackTraceOption);
        // The index of the matching name is the mode passed on, so "script" gives 1. Other texts
        // leave the severity modes as they were.
        for (int32_t i = 0; i < 3; ++i) {
            if (std::strcmp(mode, kStackTraceModes[i]) == 0) {
                setAllSeverityModes(i);
                break;
            }
        }
    }
}

bool hasCommandLineFlag(const char* name) {
    for (int32_t i = 0; i < state().argc; ++i) {
        if (isOption(argumentAt(i), name)) return true;
    }
    return false;
}

DynamicArray<const char*> commandLineValues(const char* name) {
    DynamicArray<const char*> values;
    int32_t i = 0;
    while (i < state().argc && !isOption(argumentAt(i), name)) ++i;
    // Steps past the option itself. If it was not found, i goes from argc to argc + 1 and the
    // result stays empty.
    for (++i; i < state().argc; ++i) {
        const char* argument = argumentAt(i);
        if (argument[0] == kOptionPrefix) break;
        values.push_back(argument);
    }
    return values;
}

const char* commandLineValue(const char* name) {
    int32_t i = 0;
    while (i < state().argc && !isOption(argumentAt(i), name)) ++i;
    // Covers both an absent option (i is argc) and one that comes last (i is argc - 1).
    if (i + 1 >= state().argc) return emptyText();
    const char* value = argumentAt(i + 1);
    return value[0] == kOptionPrefix ? emptyText() : value;
}

bool isBatchMode() { return state().batchMode; }

void setBatchMode(bool enabled) { state().batchMode = enabled; }

bool isSecondCommandLineFlag() { return state().secondFlag; }

// Computed on each call, so setBatchMode takes effect here at once.
bool hasGraphicsOutput() { return !state().batchMode && !state().noGraphics; }

void logCommandLine() {
    bool previousWasSecret = false;
    for (int32_t i = 0; i < state().argc; ++i) {
        const char* argument = argumentAt(i);
        // The option is recognised whatever its case, as every other option is.
        logMessagef("Command line argument %d: %s\n", i, previousWasSecret ? kSecretMask : argument);
        previousWasSecret = isSecretOption(argument);
    }
}

}  // namespace engine
