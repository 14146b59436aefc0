/*
 * Gives each test a manager with the default levels and lets it observe what that manager pushes
 * out. The manager reaches the listeners and the display through globally installed pointers, and
 * the recorders turn those calls into lists and a counter that tests compare. A test clears the
 * records after its own preparation, so that only the calls under test remain. Because the
 * pointers refer to members of the fixture, tear-down has to remove them before the fixture is
 * destroyed.
 */
#pragma once
// Shared fixture of the quality-level tests: the stored preferences in a fresh
// folder, recording texture and detail-level listeners and a recording stereo
// display, all installed for the test's life.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/settings/QualitySettings.h"
#include "core/io/StoredPreferences.h"
#include "core/services/ServiceSlots.h"
#include "objects/model/GlobalManagerTable.h"
#include "platform/Environment.h"

namespace engine::test {

struct RecordingTextureListener final : TextureQualityListener {
    void setAnisotropicMode(int32_t mode) override { calls.push_back("anisotropic " + std::to_string(mode)); }
    void setGlobalMipLimit(int32_t limit, bool reupload) override {
        calls.push_back("mipLimit " + std::to_string(limit) + (reupload ? " reupload" : ""));
    }
    std::vector<std::string> calls;
};

struct RecordingDetailLevelListener final : DetailLevelQualityListener {
    void setLodBias(float bias) override { biases.push_back(bias); }
    void setMaximumLodLevel(int32_t level) override { maximumLevels.push_back(level); }
    std::vector<float> biases;
    std::vector<int32_t> maximumLevels;
};

struct RecordingStereoDisplay final : StereoDisplayInterface {
    void onPresentationSettingsChanged() override { ++notices; }
    int notices = 0;
};

class QualityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device random;
        root_ = fs::temp_directory_path() / ("engine-quality-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        const char* previous = platform::getEnvironment("XDG_CONFIG_HOME");
        hadPrevious_ = previous != nullptr;
        // The text is copied before the variable is changed, since the returned pointer may not
        // survive the change.
        if (previous) previous_ = previous;
        // The redirection comes before any preference is read or written, which keeps the tests
        // away from the user's own settings.
        platform::setEnvironment("XDG_CONFIG_HOME", root_.c_str());
        setStoredPreferencesOwner("Test Company", "Quality");
        setTextureQualityListener(&textures);
        setDetailLevelQualityListener(&details);
        setStereoDisplayInterface(&stereo);
        // The manager starts without levels. The reset creates six and makes level 5 current.
        manager.resetToDefaults();
        manager.validateLevels();
    }

    void TearDown() override {
        setTextureQualityListener(nullptr);
        setDetailLevelQualityListener(nullptr);
        setStereoDisplayInterface(nullptr);
        // Clears the flag even when a test ended before resetting it, so that the next test is not
        // affected.
        setGlobalModeFlag(0);
        // A variable that was set but empty is restored as empty, which differs from not being set
        // at all.
        if (hadPrevious_) {
            platform::setEnvironment("XDG_CONFIG_HOME", previous_.c_str());
        } else {
            platform::unsetEnvironment("XDG_CONFIG_HOME");
        }
        // With an error code the removal reports failure without throwing, so a leftover folder
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void clearRecords() {
        textures.calls.clear();
        details.biases.clear();
        details.maximumLevels.clear();
        stereo.notices = 0;
    }

    RecordingTextureListener textures;
    RecordingDetailLevelListener details;
    RecordingStereoDisplay stereo;
    QualityLevelManager manager{kMemManagers, 0};

private:
    std::filesystem::path root_;
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace engine::test
