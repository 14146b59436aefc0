/*
 * Checks stored preferences from their text format up to the files on disk. The fixture redirects
 * XDG_CONFIG_HOME to a new folder, so the files land at root/company/product/prefs. The owner has
 * to be set first, since it decides which file later reads and writes use; setting the same owner
 * again reloads that file, which is how tests tell saved values from those merely held in memory.
 * Report captures check that problems are reported and that normal use stays silent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/io/StoredPreferences.h"
#include "core/log/Report.h"
#include "platform/Environment.h"
#include "support/ReportCapture.h"

namespace {

namespace fs = std::filesystem;

// Points the user's configuration folder at a fresh folder for the test's life.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("engine-prefs-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        // The old value is copied into a string before the variable is overwritten, since the
        // returned pointer may not outlive the change. The separate flag tells an unset variable
        // from an empty one, so TearDown can restore either state.
        const char* previous = platform::getEnvironment("XDG_CONFIG_HOME");
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        platform::setEnvironment("XDG_CONFIG_HOME", root_.c_str());
    }
    void TearDown() override {
        if (hadPrevious_) platform::setEnvironment("XDG_CONFIG_HOME", previous_.c_str());
        else platform::unsetEnvironment("XDG_CONFIG_HOME");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }

    // Binary mode keeps line endings as stored, so comparisons see the exact bytes. A file that
    // cannot be opened gives an empty string.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    bool hadPrevious_ = false;
    std::string previous_;
};

TEST_F(PreferencesTest, AnyTextRoundTripsThroughTheFile) {
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Round Trip");
    // Each entry would break a simpler format: an unescaped "#" at the start of a key would turn
    // the line into a comment, an "=" in a key would split it too early, and a line break would
    // cut it in two. A backslash followed by "n" must not come back as a newline, and both an
    // empty key and an empty value are legal.
    const std::pair<const char*, const char*> entries[] = {
        {"plain", "value"},
        {"key=with=equals", "value=with=equals"},
        {"#starts-like-a-comment", "#also the value"},
        {"multi\nline\r\nkey", "multi\nline\r\nvalue\n"},
        {"back\\slash\\", "\\n is not a newline\\"},
        {"empty value", ""},
        {"", "empty key"},
        {"gr\xc3\xb6\xc3\x9f" "e", "\xe2\x82\xac 5"},
    };
    for (auto [key, value] : entries) EXPECT_TRUE(engine::writeStoredString(key, value)) << key;
    fs::path file = root_ / "Test Company" / "Round Trip" / "prefs";
    ASSERT_TRUE(fs::exists(file));
    // A finished save must leave no temporary file beside the real one.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    engine::setStoredPreferencesOwner("Test Company", "Round Trip");  // reads the file again
    for (auto [key, value] : entries) EXPECT_EQ(engine::readStoredString(key), value) << key;
    EXPECT_EQ(capture.count(), 0u);
}

// Keys escape "=" and "#", but values do not need to, because the line is split at the first
// unescaped "=". So key "b=key#" with value "v=#\" is stored as "b\=key\#=v=#\\". Lines are sorted
// by key: "a" comes first although it was written second.
TEST_F(PreferencesTest, TheFileHoldsEscapedLinesInKeyOrder) {
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Layout");
    EXPECT_TRUE(engine::writeStoredString("b=key#", "v=#\\"));
    EXPECT_TRUE(engine::writeStoredString("a", "two\r\nlines"));
    EXPECT_EQ(readFile(root_ / "Test Company" / "Layout" / "prefs"),
              "# preferences: key=value, escapes \\\\ \\n \\r \\= \\#\n"
              "a=two\\r\\nlines\n"
              "b\\=key\\#=v=#\\\\\n");
    EXPECT_EQ(capture.count(), 0u);
}

// Parsing and formatting work on text alone, so this test needs neither the fixture nor an owner.
TEST(StoredPreferencesFormat, ParsesHandWrittenText) {
    engine::StoredPreferences preferences;
    engine::StoredPreferences::LoadResult result =
        preferences.parse("# comment\nx=1\nk\\=ey=a=b\n\nbroken\nbad=\\q\nlast=end");
    EXPECT_TRUE(result.readable);
    // The two skipped lines are "broken", which has no separator, and "bad=\q", which has an
    // unknown escape. Comments and blank lines are not counted, and the last line is read although
    // no newline ends it.
    EXPECT_EQ(result.skippedLines, 2u);
    const std::pair<const char*, const char*> expected[] = {{"x", "1"}, {"k=ey", "a=b"}, {"last", "end"}};
    for (auto [key, value] : expected) {
        engine::StdString read;
        ASSERT_TRUE(preferences.read(key, &read)) << key;
        EXPECT_EQ(read, value) << key;
    }
    engine::StdString read;
    EXPECT_FALSE(preferences.read("broken", &read));
    // Formatting writes only the header and the parsed entries, so hand-written comments and
    // skipped lines do not survive a save.
    EXPECT_EQ(preferences.format(),
              "# preferences: key=value, escapes \\\\ \\n \\r \\= \\#\nk\\=ey=a=b\nlast=end\nx=1\n");
}

TEST_F(PreferencesTest, BooleansUseTheirTextsAndFallBackToTheDefault) {
    engine::setStoredPreferencesOwner("Test Company", "Booleans");
    EXPECT_TRUE(engine::readStoredBool("missing", true));
    EXPECT_FALSE(engine::readStoredBool("missing", false));
    EXPECT_EQ(engine::readStoredString("missing"), "");

    engine::writeStoredBool("on", true);
    engine::writeStoredBool("off", false);
    engine::writeStoredString("other", "maybe");
    EXPECT_EQ(engine::readStoredString("on"), engine::kStoredTrueText);
    EXPECT_EQ(engine::readStoredString("off"), engine::kStoredFalseText);
    // Text other than the two constants reads as the caller's default, as "maybe" shows below.
    // Changing either constant would therefore make values already stored under the old text read
    // as the default.
    EXPECT_EQ(std::string(engine::kStoredTrueText).size(), 3u);
    EXPECT_EQ(std::string(engine::kStoredFalseText).size(), 2u);

    engine::setStoredPreferencesOwner("Test Company", "Booleans");
    EXPECT_TRUE(engine::readStoredBool("on", false));
    EXPECT_FALSE(engine::readStoredBool("off", true));
    EXPECT_TRUE(engine::readStoredBool("other", true));
    EXPECT_FALSE(engine::readStoredBool("other", false));
}

TEST_F(PreferencesTest, ClosingForgetsTheOwnerButNotWhatWasWritten) {
    engine::setStoredPreferencesOwner("Test Company", "Closing");
    ASSERT_TRUE(engine::writeStoredString("kept", "value"));
    engine::closeStoredPreferences();
    // Closing also drops the chosen owner, so this query loads another file, where the key does
    // not exist.
    EXPECT_FALSE(engine::hasStoredPreference("kept")) << "the next use opens the default owner's file";
    // The query above opened the default owner's preferences; this closes them before the test's
    // owner is set again.
    engine::closeStoredPreferences();
    engine::setStoredPreferencesOwner("Test Company", "Closing");
    EXPECT_EQ(engine::readStoredString("kept"), "value");
}

TEST_F(PreferencesTest, IntegersRoundTripAndBadTextGivesTheDefault) {
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Integers");
    EXPECT_FALSE(engine::hasStoredPreference("width"));
    EXPECT_EQ(engine::readStoredPreferenceInt("width", 640), 640);
    // The default of 7 passed below is not among these values, so a failed parse cannot pass as a
    // success. The last one, INT32_MIN, is what the file comparison further down expects for
    // "width".
    const int32_t values[] = {0, 1, -1, 1024, INT32_MAX, INT32_MIN};
    for (int32_t value : values) {
        EXPECT_TRUE(engine::writeStoredPreferenceInt("width", value));
        EXPECT_TRUE(engine::hasStoredPreference("width"));
        EXPECT_EQ(engine::readStoredPreferenceInt("width", 7), value);
    }
    engine::writeStoredPreferenceInt("height", -768);
    EXPECT_EQ(readFile(root_ / "Test Company" / "Integers" / "prefs"),
              "# preferences: key=value, escapes \\\\ \\n \\r \\= \\#\nheight=-768\nwidth=-2147483648\n");

    // Any stored text counts as present; only whole 32-bit decimals read as integers.
    const char* notIntegers[] = {"", "abc", "12px", " 12", "+5", "0x10", "2147483648", "-2147483649", "1.5"};
    for (const char* text : notIntegers) {
        engine::writeStoredString("odd", text);
        EXPECT_TRUE(engine::hasStoredPreference("odd")) << text;
        EXPECT_EQ(engine::readStoredPreferenceInt("odd", 42), 42) << text;
    }
    engine::setStoredPreferencesOwner("Test Company", "Integers");  // reads the file again
    EXPECT_EQ(engine::readStoredPreferenceInt("height", 0), -768);
    // Text that is not an integer falls back silently; it is not treated as a damaged file.
    EXPECT_EQ(capture.count(), 0u);
}

// Slashes, backslashes and the newline become "_", so each name stays a single folder: "../.."
// turns into ".._..", an ordinary name. Dots may stay once no separator is left, but an empty name
// or a lone "." would add no folder level and becomes "_".
TEST_F(PreferencesTest, NamesCannotLeaveTheApplicationsFolder) {
    std::string path = engine::storedPreferencesPath("../..", "a/../../b\\c\n").c_str();
    EXPECT_EQ(path, (root_ / ".._.." / "a_.._.._b_c_" / "prefs").string());
    EXPECT_EQ(engine::storedPreferencesPath("", ".").c_str(), (root_ / "_" / "_" / "prefs").string());
}

TEST_F(PreferencesTest, TheTemporaryRootServesWhenNoUserFolderIsKnown) {
    EXPECT_TRUE(engine::storedPreferencesInUserFolder());
    const char* home = platform::getEnvironment("HOME");
    // HOME is copied before it is unset. The fixture restores only XDG_CONFIG_HOME, so this test
    // puts HOME back itself, before the ASSERT that could end it early.
    std::string savedHome = home ? home : "";
    platform::unsetEnvironment("XDG_CONFIG_HOME");
    platform::unsetEnvironment("HOME");
    EXPECT_FALSE(engine::storedPreferencesInUserFolder());
    std::string path = engine::storedPreferencesPath("Company", "Product").c_str();
    if (home) platform::setEnvironment("HOME", savedHome.c_str());
    char temporary[512];
    ASSERT_LT(platform::temporaryFolder(temporary, sizeof temporary), sizeof temporary);
    EXPECT_EQ(path, std::string(temporary) + "/Company/Product/prefs");
}

TEST_F(PreferencesTest, UnreadableLinesAreSkippedWithAWarning) {
    fs::create_directories(root_ / "Test Company" / "Damaged");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the owner is set and the file read.
    std::ofstream(root_ / "Test Company" / "Damaged" / "prefs")
        << "# comment\n"
           "good=kept\n"
           "no separator here\n"
           "bad\\qescape=x\n"
           "\n"
           "trailing=backslash\\\n"
           "also=good";
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Damaged");
    // Three lines are unreadable: one without a separator, one with the unknown escape "\q" and
    // one ending in a lone backslash. They share a single warning that gives their number, and the
    // entries around them still load.
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("3 unreadable"));
    EXPECT_EQ(engine::readStoredString("good"), "kept");
    EXPECT_EQ(engine::readStoredString("also"), "good");
    EXPECT_EQ(engine::readStoredString("no separator here"), "");
}

TEST_F(PreferencesTest, FilesThatCannotBeReadOrWrittenAreReported) {
    engine::test::ReportCapture capture;
    // The preference file is a folder: it cannot be read.
    fs::create_directories(root_ / "Test Company" / "Folder" / "prefs");
    engine::setStoredPreferencesOwner("Test Company", "Folder");
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("could not be read"));

    // The company folder is a file: nothing can be written below it.
    capture.clear();
    // A plain file now stands where the company folder would have to be created, so the save must
    // fail.
    std::ofstream(root_ / "Blocked") << "a file";
    engine::setStoredPreferencesOwner("Blocked", "Product");
    EXPECT_FALSE(engine::writeStoredString("key", "value"));
    // The count covers setting the owner as well as the write, so only the failed save may report
    // an error.
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("could not be saved"));
    // The write returned false, yet the value stays in memory and can be read until the
    // preferences are loaded anew.
    EXPECT_EQ(engine::readStoredString("key"), "value") << "kept for this run";
}

}  // namespace
