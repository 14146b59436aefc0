/*
 * Runs the command line queries against argument lists that each test installs through the
 * fixture's use(). The tests cover option lookup, the values that follow an option, the batch,
 * graphics and stack-trace settings derived from options, and the masking of secrets when the
 * command line is logged. The command line and the severity modes are process-wide state, so the
 * fixture saves or resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "core/services/CommandLine.h"

namespace engine {
namespace {

// Holds the argument texts for the life of a test, as the process would, and
// puts back an empty command line and the stack-trace modes afterwards.
class CommandLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        setCommandLine(0, nullptr);
        for (int32_t severity = 0; severity < 5; ++severity) setSeverityMode(severity, savedModes_[severity]);
    }

    void SetUp() override {
        for (int32_t severity = 0; severity < 5; ++severity) savedModes_[severity] = getSeverityMode(severity);
    }

    // The c_str() pointers are taken only after the vector is in its final place, since a later
    // change to arguments_ could move or free the strings under them. A second call in the same
    // test replaces the whole earlier command line.
    void use(std::vector<std::string> arguments) {
        arguments_ = std::move(arguments);
        pointers_.clear();
        for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
        setCommandLine(static_cast<int32_t>(pointers_.size()), pointers_.data());
    }

    // Copies the values into strings, so that a comparison is by text and not by pointer.
    static std::vector<std::string> valuesOf(const char* name) {
        std::vector<std::string> result;
        for (const char* value : commandLineValues(name)) result.emplace_back(value);
        return result;
    }

private:
    std::vector<std::string> arguments_;
    std::vector<const char*> pointers_;
    int32_t savedModes_[5] = {};
};

TEST_F(CommandLineTest, OptionsMatchWithoutRegardToCase) {
    use({"/games/run", "-LogFile", "out.txt", "-Width", "1280", "-borderless"});
    EXPECT_TRUE(hasCommandLineFlag("logfile"));
    EXPECT_TRUE(hasCommandLineFlag("WIDTH"));
    EXPECT_TRUE(hasCommandLineFlag("borderless"));
    EXPECT_FALSE(hasCommandLineFlag("border")) << "the whole argument must match";
    EXPECT_FALSE(hasCommandLineFlag("out.txt")) << "a value is not an option";
    EXPECT_STREQ(commandLineValue("width"), "1280");
    EXPECT_STREQ(commandLineValue("LOGFILE"), "out.txt");
}

// Here "files" gives a and b: the second -files ends the list, and its own value c is not added.
TEST_F(CommandLineTest, ValuesRunToTheNextOptionOfTheFirstOccurrence) {
    use({"run", "-files", "a", "b", "-files", "c", "-empty", "-last"});
    EXPECT_EQ(valuesOf("files"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(valuesOf("empty").empty());
    EXPECT_TRUE(valuesOf("last").empty());
    EXPECT_TRUE(valuesOf("absent").empty());
    EXPECT_STREQ(commandLineValue("empty"), "") << "followed directly by another option";
    EXPECT_STREQ(commandLineValue("last"), "") << "the last argument";
    // An absent option gives an empty string and not null, the same answer as an option without a
    // value. hasCommandLineFlag is what tells the two apart.
    EXPECT_STREQ(commandLineValue("absent"), "");
}

// Argument 0 is searched like the others, so an option in the program's place is found and takes
// argument 1 as its value.
TEST_F(CommandLineTest, ProgramPathTakesPartInTheSearch) {
    use({"-odd", "value"});
    EXPECT_TRUE(hasCommandLineFlag("odd"));
    EXPECT_STREQ(commandLineValue("odd"), "value");
}

TEST_F(CommandLineTest, ProcessFlags) {
    struct Case {
        std::vector<std::string> arguments;
        bool batch;
        bool second;
        bool graphics;
    };
    // Graphics output is off when either batch mode or -headless is given. The second flag answers
    // to two spellings, -sflag and -ScriptFlag. A row that expects false after one that expected
    // true also shows that a new command line replaces the earlier flags.
    const Case cases[] = {
        {{"run"}, false, false, true},
        {{"run", "-BATCH"}, true, false, false},  // no graphics in batch mode without -headless
        {{"run", "-headless"}, false, false, false},
        {{"run", "-sflag"}, false, true, true},
        {{"run", "-ScriptFlag", "-batch", "-headless"}, true, true, false},
    };
    for (const Case& c : cases) {
        use(c.arguments);
        EXPECT_EQ(isBatchMode(), c.batch) << c.arguments.back();
        EXPECT_EQ(isSecondCommandLineFlag(), c.second) << c.arguments.back();
        EXPECT_EQ(hasGraphicsOutput(), c.graphics) << c.arguments.back();
    }
    use({"run"});
    // Batch mode can also be switched on by code, without an argument, and graphics output follows
    // it in the same way.
    setBatchMode(true);
    EXPECT_TRUE(isBatchMode());
    EXPECT_FALSE(hasGraphicsOutput());
}

TEST_F(CommandLineTest, StackTraceModeNamesAreCaseSensitive) {
    struct Case {
        const char* value;
        int32_t expectedMode;  // -1: unchanged
    };
    const Case cases[] = {{"none", 0}, {"script", 1}, {"native", 2}, {"Native", -1}, {"nativ", -1}, {"", -1}};
    for (const Case& c : cases) {
        // Every severity starts from mode 1, so a value that is not recognised must leave 1
        // behind.
        setAllSeverityModes(1);
        if (c.value[0] != '\0') {
            use({"run", "-StackTrace", c.value});
        } else {
            // The option stands last here and has no value at all, and the modes must stay as they
            // were.
            use({"run", "-stacktrace"});
        }
        const int32_t expected = c.expectedMode >= 0 ? c.expectedMode : 1;
        for (int32_t severity = 0; severity < 5; ++severity) {
            EXPECT_EQ(getSeverityMode(severity), expected) << c.value << " severity " << severity;
        }
    }
}

// Log lines reach the console through the print hook; this one keeps them.
std::vector<std::string> gPrinted;

// The hook has no access to the fixture, so lines go into the global gPrinted, which a test clears
// before use. Text beyond 511 characters is cut off by vsnprintf.
bool keepLine(int32_t, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof(line), format, arguments);
    gPrinted.emplace_back(line);
    return false;
}

TEST_F(CommandLineTest, LogMasksSecretValuesWhateverTheCase) {
    use({"run", "-password", "hunter2", "-AuthToken", "abc123", "-PASSWORD", "s3cret", "-user", "maria"});
    gPrinted.clear();
    const PrintHook previous = setPrintHook(&keepLine);
    logCommandLine();
    // The former hook goes back before the checks, because a failed ASSERT leaves the test early.
    setPrintHook(previous);

    const std::vector<std::string> expected = {
        "run", "-password", "********", "-AuthToken", "********", "-PASSWORD", "********", "-user", "maria",
    };
    ASSERT_EQ(gPrinted.size(), expected.size()) << "one line per argument";
    for (size_t i = 0; i < expected.size(); ++i) {
        // The separator before and the newline after pin the whole argument, so a value masked
        // only in part would not match. Option names keep the case they were typed in.
        EXPECT_NE(gPrinted[i].find(": " + expected[i] + "\n"), std::string::npos) << gPrinted[i];
    }
}

}  // namespace
}  // namespace engine
