#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "MathsTestSupport.h"
#include "core/io/StoredPreferences.h"
#include "platform/Environment.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCompany = "Maths Tests";
constexpr const char* kProduct = "Preferences";

// The preferences in a scratch configuration folder for the test's life.
class PreferenceBindingsTest : public MathsBindingTest {
protected:
    void SetUp() override {
        MathsBindingTest::SetUp();
        if (IsSkipped()) return;
        std::random_device random;
        root_ = fs::temp_directory_path() / ("engine-script-prefs-" + std::to_string(random()));
        fs::create_directories(root_);
        const char* previous = platform::getEnvironment("XDG_CONFIG_HOME");
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        platform::setEnvironment("XDG_CONFIG_HOME", root_.c_str());
        setStoredPreferencesOwner(kCompany, kProduct);
    }
    void TearDown() override {
        closeStoredPreferences();
        if (hadPrevious_) {
            platform::setEnvironment("XDG_CONFIG_HOME", previous_.c_str());
        } else {
            platform::unsetEnvironment("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        MathsBindingTest::TearDown();
    }
    // What the next run of the player finds: the file read anew.
    void startAgain() {
        closeStoredPreferences();
        setStoredPreferencesOwner(kCompany, kProduct);
    }
    std::string fileText() const {
        std::ifstream in(storedPreferencesPath(kCompany, kProduct).c_str(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    bool hadPrevious_ = false;
    std::string previous_;
};

TEST_F(PreferenceBindingsTest, StoredValuesReadBackAndSurviveTheNextRun) {
    EXPECT_EQ(integer("Prefs", "SetInt", {"level", -42}), 1);
    EXPECT_EQ(integer("Prefs", "SetFloat", {"volume", 0.1f}), 1);
    EXPECT_EQ(integer("Prefs", "SetString", {"name", "gr\xc3\xb6\xc3\x9f" "e = \\n"}), 1);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(integer("Prefs", "GetInt", {"level", 7}), -42) << run;
        EXPECT_EQ(real("Prefs", "GetFloat", {"volume", 7.0f}), 0.1f) << run;
        EXPECT_EQ(text("Prefs", "GetString", {"name", "none"}), "gr\xc3\xb6\xc3\x9f" "e = \\n") << run;
        EXPECT_EQ(integer("Prefs", "Has", {"level"}), 1) << run;
        startAgain();
    }
    EXPECT_NE(fileText().find("level=-42"), std::string::npos) << fileText();
}

TEST_F(PreferenceBindingsTest, MissingKeysAndValuesOfAnotherKindGiveTheDefault) {
    call("Prefs", "SetString", {"text", "abc"});
    call("Prefs", "SetFloat", {"half", 0.5f});
    struct Case {
        const char* key;
        int32_t integerDefault;
        int32_t integer;
        float real;
        const char* text;
    };
    const Case cases[] = {
        {"missing", 5, 5, -1.5f, "fallback"},
        {"text", 5, 5, -1.5f, "abc"},
        {"half", 5, 5, 0.5f, "0.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integer("Prefs", "GetInt", {c.key, c.integerDefault}), c.integer) << c.key;
        EXPECT_EQ(real("Prefs", "GetFloat", {c.key, -1.5f}), c.real) << c.key;
        EXPECT_EQ(text("Prefs", "GetString", {c.key, "fallback"}), c.text) << c.key;
    }
    EXPECT_EQ(integer("Prefs", "Has", {"missing"}), 0);
}

TEST_F(PreferenceBindingsTest, DeleteAndDeleteAllReachTheFile) {
    call("Prefs", "SetInt", {"a", 1});
    call("Prefs", "SetInt", {"b", 2});
    call("Prefs", "SetInt", {"c", 3});
    call("Prefs", "Delete", {"b"});
    call("Prefs", "Delete", {"never stored"});
    EXPECT_EQ(integer("Prefs", "Has", {"b"}), 0);
    startAgain();
    EXPECT_EQ(integer("Prefs", "Has", {"a"}), 1);
    EXPECT_EQ(integer("Prefs", "Has", {"b"}), 0);
    call("Prefs", "DeleteAll", {});
    call("Prefs", "Save", {});
    startAgain();
    EXPECT_EQ(integer("Prefs", "Has", {"a"}), 0);
    EXPECT_EQ(integer("Prefs", "Has", {"c"}), 0);
    EXPECT_EQ(integer("Prefs", "GetInt", {"c", -1}), -1);
}

TEST_F(PreferenceBindingsTest, FloatsRoundTripExactly) {
    for (float value : {0.1f, -1e-38f, 3.4028235e38f, 1.0f / 3.0f, -0.0f}) {
        call("Prefs", "SetFloat", {"f", value});
        startAgain();
        const float read = real("Prefs", "GetFloat", {"f", 7.0f});
        EXPECT_TRUE(sameBits({value}, {read})) << value;
    }
}

}  // namespace
}  // namespace engine::test
