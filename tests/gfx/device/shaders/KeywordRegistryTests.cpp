/*
 * Exercises the process-wide tables that turn keyword and tag names into small integers, along
 * with the keyword set text forms and the global shader level. Looking up an unknown name
 * registers it under the next free number, so the order of lookups inside a test decides the
 * values it expects. The fixture rebuilds the tables around each test, which is what makes literal
 * numbers such as 28 and 13 hold.
 */
#include "gfx/device/shaders/KeywordRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/log/Report.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class KeywordRegistryTest : public ::testing::Test {
protected:
    // The shutdown comes first so that names registered earlier in the same process cannot shift
    // the numbering. Clearing the report-once state lets the overflow report appear even if it was
    // already raised before this test.
    void SetUp() override {
        shutdownShaderRegistries();
        initShaderRegistries();
        clearReportOnce();
    }
    void TearDown() override { shutdownShaderRegistries(); }
};

// Built-in names hold 0 to 27, so the first new name gets 28 and a repeat returns the same index.
// Keywords are case sensitive, unlike tags: the lower-case spelling takes 29. An index outside the
// registered range yields an empty string, not null.
TEST_F(KeywordRegistryTest, BuiltInsOwnTheFirstIndices) {
    EXPECT_EQ(registeredKeywordCount(), 28);
    EXPECT_EQ(std::strlen(keywordNameForIndex(kKeywordSpriteSnapToGrid)), 19u);
    EXPECT_EQ(keywordIndexForName(keywordNameForIndex(kKeywordInstancing)), 24);
    for (int32_t i = 0; i < 28; ++i) EXPECT_EQ(keywordIndexForName(keywordNameForIndex(i)), i);
    EXPECT_EQ(keywordIndexForName("MY_FEATURE"), 28);
    EXPECT_EQ(keywordIndexForName("MY_FEATURE"), 28);
    EXPECT_EQ(keywordIndexForName("my_feature"), 29);
    EXPECT_STREQ(keywordNameForIndex(28), "MY_FEATURE");
    EXPECT_STREQ(keywordNameForIndex(200), "");
    EXPECT_STREQ(keywordNameForIndex(-1), "");
}

TEST_F(KeywordRegistryTest, TextFormsSkipEmptyWordsAndSortNames) {
    KeywordSet spaced;
    keywordSetFromString("  ZETA  ALPHA ", &spaced);
    KeywordSet single;
    keywordSetFromString("ALPHA ZETA", &single);
    EXPECT_EQ(spaced, single);
    EXPECT_EQ(spaced.count(), 2);
    EXPECT_TRUE(single.isEnabled(keywordIndexForName("ZETA")));
    KeywordSet empty;
    // One bit is set beforehand so that a parse which merely added to the set would leave a count
    // of 1.
    empty.enable(3);
    keywordSetFromString("", &empty);
    EXPECT_EQ(empty.count(), 0) << "the set is cleared first";
    keywordSetFromString("   ", &empty);
    EXPECT_EQ(empty.count(), 0);

    StdString text;
    keywordSetToString(spaced, text);
    EXPECT_EQ(text, "ALPHA ZETA") << "ZETA was registered first; the text is sorted";
    const std::string longWord(2500, 'K');
    KeywordSet fromLong;
    keywordSetFromString(("A " + longWord).c_str(), &fromLong);
    EXPECT_TRUE(fromLong.isEnabled(keywordIndexForName(longWord.c_str()))) << "a word longer than the stack buffer";

    struct JoinCase {
        StringList names;
        const char* joined;
    };
    // A separator is written only once the text is non-empty. Leading empty names therefore
    // vanish, while one in the middle still adds its space, giving two between a and b. Unlike
    // joinSortedNames, this join keeps the given order.
    const JoinCase cases[] = {
        {{"b", "a"}, "b a"},
        {{"", "", "a"}, "a"},
        {{"a", "", "b"}, "a  b"},
        {{}, ""},
    };
    for (const JoinCase& c : cases) {
        joinKeywordNames(c.names, text);
        EXPECT_EQ(text, c.joined);
    }
    StringList names{"b", "c", "a"};
    joinSortedNames(names, text);
    EXPECT_EQ(text, "a b c");
    EXPECT_EQ(names[0], "b") << "the caller's list is unchanged";
}

// Fills the remaining 228 indices, 28 to 255, and then asks for one name more. The overflowing
// name shares index 255 but is not stored, so that index still reads back as FILL_255.
TEST_F(KeywordRegistryTest, TheTwoHundredFiftySeventhNameAliasesTheLastBitAndIsReportedOnce) {
    for (int32_t i = registeredKeywordCount(); i < kMaxKeywordCount; ++i) {
        EXPECT_EQ(keywordIndexForName(("FILL_" + std::to_string(i)).c_str()), i);
    }
    // Capturing starts after the fill, and two overflowing lookups must leave a single message.
    ReportCapture capture;
    EXPECT_EQ(keywordIndexForName("ONE_TOO_MANY"), 255);
    EXPECT_EQ(keywordIndexForName("ONE_TOO_MANY"), 255);
    ASSERT_EQ(capture.count(), 1u);
    const std::string report = capture.messages()[0];
    EXPECT_NE(report.find("ONE_TOO_MANY"), std::string::npos);
    EXPECT_NE(report.find(" FILL_255"), std::string::npos) << "every name is listed";
    EXPECT_NE(report.find(keywordNameForIndex(0)), std::string::npos);
    EXPECT_EQ(registeredKeywordCount(), 256) << "the name is not registered";
    EXPECT_STREQ(keywordNameForIndex(255), "FILL_255");
}

TEST_F(KeywordRegistryTest, TagsAreCaseInsensitiveAndNamedBackByTheirIds) {
    EXPECT_EQ(tagNameToId("PassMode"), kTagMode);
    EXPECT_EQ(tagNameToId("PASSMODE"), kTagMode);
    EXPECT_EQ(tagNameToId("ignoresprojectors"), kTagIgnoresProjectors);
    EXPECT_EQ(tagNameToId("Custom"), 13);
    EXPECT_EQ(tagNameToId("CUSTOM"), 13);
    // In ASCII '[' and '{' differ by 32, just like the two cases of a letter. Folding case by
    // flipping that bit without checking for letters would merge these two names into one id.
    EXPECT_EQ(tagNameToId("Custom["), 14) << "'[' is not a letter";
    EXPECT_EQ(tagNameToId("Custom{"), 15);
    EXPECT_STREQ(tagIdToName(13), "Custom") << "the first spelling is kept";
    EXPECT_STREQ(tagIdToName(99), kUnknownTagName);
    EXPECT_STREQ(tagIdToName(-1), kUnknownTagName);
    EXPECT_EQ(std::strlen(kUnknownTagName), 13u);
    for (int32_t i = 0; i < kBuiltinTagCount; ++i) EXPECT_EQ(tagNameToId(tagIdToName(i)), i);
}

// Initialisation writes the maximum int32 only while its flag is clear. The 3 set by hand is
// overwritten the first time, survives the second call, and is overwritten again after the flag is
// reset.
TEST_F(KeywordRegistryTest, TheShaderLevelIsSetOnceUntilReset) {
    resetGlobalShaderLevelFlag();
    globalShaderLevel = 3;
    initGlobalShaderLevel();
    EXPECT_EQ(globalShaderLevel, 2147483647);
    globalShaderLevel = 3;
    initGlobalShaderLevel();
    EXPECT_EQ(globalShaderLevel, 3);
    resetGlobalShaderLevelFlag();
    initGlobalShaderLevel();
    EXPECT_EQ(globalShaderLevel, 2147483647);
    EXPECT_NE(getShaderModuleLock(), nullptr);
    EXPECT_EQ(shaderModuleListSize(), 0);
}

// Races 800 keyword lookups over 100 shared names, with as many tag lookups. Each thread writes
// only its own result row, so the rows need no lock and are compared after the joins.
TEST_F(KeywordRegistryTest, EightThreadsRegisteringKeywordsAndTagsAgree) {
    constexpr int32_t kThreads = 8;
    constexpr int32_t kNames = 100;
    std::vector<std::vector<int32_t>> keywords(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::vector<int32_t>> tags(kThreads, std::vector<int32_t>(kNames));
    std::atomic<int32_t> ready{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Threads spin here until all eight have started, so that the registrations really
            // overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int32_t k = 0; k < kNames; ++k) {
                // Each thread starts 13 names further on, so different names are being registered
                // at the same moment.
                const int32_t i = (k + t * 13) % kNames;
                const std::string name = "SHARED_" + std::to_string(i);
                keywords[t][i] = keywordIndexForName(name.c_str());
                // Odd threads use the lower-case spelling, so two spellings of one tag compete and
                // must still get one id.
                tags[t][i] = tagNameToId(t % 2 == 0 ? name.c_str() : ("shared_" + std::to_string(i)).c_str());
                EXPECT_STREQ(keywordNameForIndex(keywords[t][i]), name.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int32_t t = 1; t < kThreads; ++t) {
        EXPECT_EQ(keywords[t], keywords[0]);
        EXPECT_EQ(tags[t], tags[0]);
    }
    // The exact totals show that no name was registered twice and no tag id was skipped.
    EXPECT_EQ(registeredKeywordCount(), 28 + kNames);
    EXPECT_EQ(tagNameToId("one more"), kBuiltinTagCount + kNames);
}

}  // namespace
}  // namespace engine::test
