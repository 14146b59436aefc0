/*
 * Turns the group and application names of the test identity into folder names and checks which
 * folder is then used or made. The three character rules are tested directly as functions from
 * text to text. The other tests run on the CacheTest fixture: several set the identity fields
 * first and then ask for a path, since the answers are derived from them. Real folders are created
 * step by step below the temporary home, so each new folder can change which kind wins.
 */
#include "files/cache/ApplicationFolders.h"

#include "CacheTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::cache::test {
namespace {

using ApplicationFoldersTest = CacheTest;

// Copies by length, not up to the first NUL, so the case with an embedded NUL is compared in full.
std::string str(const StdString& text) { return std::string(text.data(), text.size()); }

// The shifted rule tests one byte but overwrites the byte after it: in "a.b" the dot at index 1
// fails, so index 2 becomes an underscore and the dot stays, giving "a._". The strict and class
// rules overwrite the failing byte itself and differ on bytes such as '-', '+' and those above
// 127, which only the strict rule keeps.
TEST(ApplicationFolderRules, EachRuleReplacesItsOwnBytes) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* strict;
        const char* byClass;
        const char* shifted;
    };
    const Case cases[] = {
        {"a.b", "a_b", "a_b", "a._"},
        {"My Game 2", "My Game 2", "My Game 2", "My Game 2"},
        {"Tab\tKept", "Tab\tKept", "Tab\tKept", "Tab\tKept"},
        {"a/b\\c?d*e%f:g|h\"i<j>k", "a_b_c_d_e_f_g_h_i_j_k", "a_b_c_d_e_f_g_h_i_j_k", "a/_\\_?_*_%_:_|_\"_<_>_"},
        {"n\0l"s, "n_l", "n_l", "n\0_"},
        {"end.", "end_", "end_", "end."},  // a failure at the end changes nothing under the shifted rule
        {"a..b", "a__b", "a__b", "a.__"},  // each test reads the given text
        {"dash-plus+", "dash-plus+", "dash_plus_", "dash-_lus+"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf__", "caf\xc3_"},  // bytes above 127 are negative as signed bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The shifted rule leaves the NUL in "n\0l" standing, so the expected text needs an
        // explicit length; a plain C string would end after "n". The length of the input serves
        // because the rule replaces bytes and never adds or drops one.
        const size_t shiftedLength = c.text.size();
        EXPECT_EQ(str(applyStrictFolderRule(c.text)), c.strict);
        EXPECT_EQ(str(applyClassFolderRule(c.text)), c.byClass);
        EXPECT_EQ(str(applyShiftedFolderRule(c.text)), std::string(c.shifted, shiftedLength));
    }
}

// Paths join the two names with a slash, cache names with an underscore. Kind 0 shifts both names,
// and kind 2 keeps the application as given. Kinds 1 and 3 agree on these names and part only on
// bytes such as '-', which the next test uses.
TEST_F(ApplicationFoldersTest, KindsCombineTheRulesAsTabled) {
    identity.group = "My.Studio";
    identity.application = "Game:One";
    const char* const paths[] = {"My._tudio/Game:_ne", "My_Studio/Game_One", "My_Studio/Game:One", "My_Studio/Game_One"};
    const char* const names[] = {"My._tudio_Game:_ne", "My_Studio_Game_One", "My_Studio_Game:One", "My_Studio_Game_One"};
    for (int32_t kind = 0; kind < kApplicationFolderKinds; ++kind) {
        EXPECT_EQ(str(applicationFolderPath(kind)), paths[kind]) << kind;
        EXPECT_EQ(str(applicationFolderName(kind)), names[kind]) << kind;
    }
}

TEST_F(ApplicationFoldersTest, TheFirstExistingKindIsUsedAndKindThreeIsMade) {
    identity.group = "A.b";
    identity.application = "c-d";
    const std::string base = testDataHome();
    StdString found;
    // A false result still fills the output with the path to create, so callers can use it either
    // way.
    EXPECT_FALSE(findUsableFolder(base, &found));
    EXPECT_EQ(str(found), base + "/A_b/c-d") << "the kind-3 path when none exists";

    std::filesystem::create_directories(base + "/A_b/c_d");  // kind 1
    EXPECT_TRUE(findUsableFolder(base, &found));
    EXPECT_EQ(str(found), base + "/A_b/c_d") << "an existing kind 1 beats a kind 3 to be made";
    EXPECT_EQ(str(primaryApplicationFolder()), base + "/A_b/c_d");
    EXPECT_FALSE(exists(base + "/A_b/c-d")) << "nothing is made when a folder exists";

    // Made last and yet chosen, so the order of kinds decides and not the age of the folder.
    std::filesystem::create_directories(base + "/A._/c-_");  // kind 0
    EXPECT_TRUE(findUsableFolder(base, &found));
    EXPECT_EQ(str(found), base + "/A._/c-_");
}

TEST_F(ApplicationFoldersTest, PerUserFoldersAreMadeWithTheirParents) {
    EXPECT_EQ(str(primaryUserFolder()), testDataHome());
    EXPECT_EQ(str(secondaryUserFolder()), testConfigHome());
    // With the config home gone, the secondary folder can only be made together with its missing
    // parents.
    std::filesystem::remove_all(testConfigHome());
    EXPECT_EQ(str(primaryApplicationFolder()), testDataHome() + "/Studio/Game");
    EXPECT_EQ(str(secondaryApplicationFolder()), testConfigHome() + "/Studio/Game");
    EXPECT_TRUE(std::filesystem::is_directory(testDataHome() + "/Studio/Game"));
    EXPECT_TRUE(std::filesystem::is_directory(testConfigHome() + "/Studio/Game"));

    // A file where the folder belongs: nothing can be made.
    std::filesystem::remove_all(testDataHome() + "/Studio");
    // A regular file named Studio blocks the creation of Studio/Game, and the answer is then an
    // empty string instead of an unusable path.
    writeText(testDataHome() + "/Studio", "in the way");
    engine::test::ReportCapture capture;
    EXPECT_EQ(str(primaryApplicationFolder()), "");
}

TEST_F(ApplicationFoldersTest, DataFolderPlaces) {
    EXPECT_EQ(str(dataFolder()), "/data/folder");
    EXPECT_EQ(str(dataSubfolder()), "/data/folder/StreamedContent");
    EXPECT_EQ(std::strlen(kDataSubfolderName), 15u);
}

TEST_F(ApplicationFoldersTest, DefaultCacheNameLooksBelowTheBaseFolder) {
    identity.group = "G.x";
    identity.application = "app";
    const std::string base = testHome() + "/base";
    std::filesystem::create_directories(base);
    fileSystem->setBaseFolder(base.c_str());
    EXPECT_EQ(str(defaultCacheName()), "G_x_app") << "kind 3 when no folder exists";
    std::filesystem::create_directories(base + "/G_x_app");
    EXPECT_EQ(str(defaultCacheName()), "G_x_app") << "kind 1 has the same name here";
    identity.application = "a-p";
    std::filesystem::create_directories(base + "/G_x_a_p");
    EXPECT_EQ(str(defaultCacheName()), "G_x_a_p") << "kind 1 beats kind 3";
    // Kind 0 of "G.x" and "a-p" is "G._" and "a-_", joined by an underscore to "G.__a-_".
    std::filesystem::create_directories(base + "/G.__a-_");
    EXPECT_EQ(str(defaultCacheName()), "G.__a-_") << "kind 0 first";
    // The fixture empties only the cache, data and config homes between tests, so this folder has
    // to be removed here.
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace engine::cache::test
