/*
 * Checks how the quality level manager fills, validates, selects and applies its levels. Selecting
 * a level clamps the index, writes it to the stored preferences and pushes the level's values to
 * the listeners; the stereo display is told only about changes in anti-aliasing or vertical sync
 * made with the expensive flag or through their own setters. Single-value setters work on the
 * current level, which is level 5 after the fixture's reset. Finishing set-up prefers the stored
 * preference to the index the manager already holds, so the tests control both.
 */
#include "app/AppClasses.h"
#include "app/settings/QualitySettings.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/settings/QualityTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectModelTestHelpers.h"

namespace engine::test {
namespace {

using QualityLevelManagerTest = QualityFixture;

// The integer and flag columns of one level, in the order of the defaults table.
std::array<int32_t, 18> integerColumns(const QualityLevel& l) {
    // The order has to match the rows of the expected table below, where index 8 is anti-aliasing
    // and index 9 vertical sync. Floating-point fields are left out and checked separately.
    return {l.detailCount,         l.shadowMode,          l.shadowResolution,         l.shadowProjection,
            l.shadowCascadeCount,  l.skinWeightCount,     l.textureMipLimit,          l.anisotropicMode,
            l.antiAliasingSamples, l.vSyncCount,          l.depthKeywordEnabled,      l.markedPassesEnabled,
            l.realtimeCaptureProbesEnabled, l.billboardOrientationMode, l.maximumLodLevel, l.budgetCount,
            l.uploadTimeSlice,     l.uploadBufferSize};
}

TEST_F(QualityLevelManagerTest, ResetGivesSixLevelsWithTheDefaultTableAndTheLastCurrent) {
    manager.resetToDefaults();
    EXPECT_EQ(manager.currentLevel(), 5);
    ASSERT_EQ(manager.levelCount(), 6);
    // Row i is level i. Other tests rely on columns 8 and 9: level 1 has 0 and 0, level 2 has 0
    // and 1, and levels 4 and 5 both have 2 and 1.
    const std::array<std::array<int32_t, 18>, 6> expected = {{
        {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 2, 4},
        {0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 2, 4},
        {1, 1, 0, 1, 1, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 64, 2, 4},
        {2, 2, 1, 1, 2, 2, 0, 1, 0, 1, 0, 1, 1, 1, 0, 256, 2, 4},
        {3, 2, 2, 1, 2, 4, 0, 2, 2, 1, 1, 1, 1, 1, 0, 1024, 2, 4},
        {4, 2, 2, 1, 4, 4, 0, 2, 2, 1, 1, 1, 1, 1, 0, 4096, 2, 4},
    }};
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QualityLevel& level = manager.levels()[i];
        EXPECT_EQ(integerColumns(level), expected[i]);
        EXPECT_STREQ(level.name.c_str(), defaultQualityLevelName(i));
        // The table has no column for these two because the six levels share the values of a
        // default record.
        EXPECT_EQ(level.twoCascadeSplit, QualityLevel().twoCascadeSplit);
        EXPECT_EQ(level.secondaryDistance, QualityLevel().secondaryDistance);
    }
    EXPECT_EQ(integerColumns(QualityLevel()), expected[0]) << "level 0 is the default record";
    EXPECT_EQ(manager.levels()[1].shadowDistance, manager.levels()[2].shadowDistance);
    EXPECT_LT(manager.levels()[2].shadowDistance, manager.levels()[3].shadowDistance);
    const DynamicArray<EngineString> names = manager.getLevelNames();
    ASSERT_EQ(names.size(), 6);
    EXPECT_STREQ(names[3].c_str(), defaultQualityLevelName(3));
}

TEST_F(QualityLevelManagerTest, AnEmptyListBecomesTheFourthDefaultLevelAtIndexZero) {
    // A newly constructed manager holds no levels, so validation has to supply one before index 0
    // can refer to anything.
    QualityLevelManager empty(kMemManagers, 0);
    empty.validateLevels();
    ASSERT_EQ(empty.levelCount(), 1);
    EXPECT_EQ(empty.currentLevel(), 0);
    EXPECT_EQ(integerColumns(empty.levels()[0]), integerColumns(makeDefaultQualityLevels()[3]));
    EXPECT_STREQ(empty.levels()[0].name.c_str(), defaultQualityLevelName(3));
}

TEST_F(QualityLevelManagerTest, SetCurrentLevelClampsAndWritesThePreferenceEveryTime) {
    struct Case {
        int32_t index;
        int32_t selected;
    };
    for (const Case& c : {Case{-5, 0}, Case{2, 2}, Case{99, 5}, Case{6, 5}}) {
        // 77 is not a level index, so reading back the selected index proves that this call wrote
        // it. That matters for the last case, where level 5 is already current and nothing else
        // changes.
        writeStoredPreferenceInt(kCurrentQualityLevelKey, 77);
        manager.setCurrentLevel(c.index, false);
        EXPECT_EQ(manager.currentLevel(), c.selected) << c.index;
        EXPECT_EQ(readStoredPreferenceInt(kCurrentQualityLevelKey, -1), c.selected) << c.index;
    }
    // Stepping up from the last level keeps it, and still writes.
    writeStoredPreferenceInt(kCurrentQualityLevelKey, 1);
    manager.setCurrentLevel(manager.currentLevel() + 1, true);
    EXPECT_EQ(manager.currentLevel(), 5);
    EXPECT_EQ(readStoredPreferenceInt(kCurrentQualityLevelKey, -1), 5);
}

TEST_F(QualityLevelManagerTest, ApplyingPushesTextureAndDetailValuesAndExpensiveChangesNotifyTheDisplay) {
    clearRecords();
    manager.setCurrentLevel(1, true);  // 5 -> 1: anti-aliasing 2 -> 0
    // Level 1 has anisotropic mode 0 and mip limit 0. The shared list also fixes the order of the
    // two calls.
    EXPECT_EQ(textures.calls, (std::vector<std::string>{"anisotropic 0", "mipLimit 0 reupload"}));
    EXPECT_EQ(details.biases, std::vector<float>{manager.levels()[1].lodBias});
    EXPECT_EQ(details.maximumLevels, std::vector<int32_t>{0});
    EXPECT_EQ(stereo.notices, 1);

    manager.setCurrentLevel(5, false);
    EXPECT_EQ(stereo.notices, 1) << "never without the expensive flag";
    manager.setCurrentLevel(4, true);
    EXPECT_EQ(stereo.notices, 1) << "levels 4 and 5 share anti-aliasing and vertical sync";
    manager.setCurrentLevel(1, true);  // vertical sync 1 -> 0 and anti-aliasing 2 -> 0: one notice
    EXPECT_EQ(stereo.notices, 2);

    // Without listeners and a stereo display nothing is pushed, and nothing breaks.
    setTextureQualityListener(nullptr);
    setDetailLevelQualityListener(nullptr);
    setStereoDisplayInterface(nullptr);
    clearRecords();
    // The recorders still exist but are detached, so their empty lists show that the level was
    // applied without reaching them.
    manager.setCurrentLevel(5, true);
    EXPECT_TRUE(textures.calls.empty());
    EXPECT_TRUE(details.biases.empty());
    // A previous index outside the list has nothing to compare with.
    setStereoDisplayInterface(&stereo);
    manager.applyCurrentLevel(-1, true);
    manager.applyCurrentLevel(6, true);
    EXPECT_EQ(stereo.notices, 0);
}

TEST_F(QualityLevelManagerTest, TheConsistencyCheckClampsEveryRangedField) {
    QualityLevelManager loaded(kMemManagers, 0);
    loaded.resetToDefaults();
    // The cast puts bad values straight into the record, past the setters' own clamping. The
    // reference stays usable across the validations below because they change the existing record
    // in place.
    QualityLevel& level = const_cast<QualityLevel&>(loaded.levels()[0]);
    // Sample counts drop to the next lower of 0, 2, 4 and 8: 3 becomes 2, 5 becomes 4 and 9 stops
    // at 8. The negative count becomes 0.
    const std::vector<std::pair<int32_t, int32_t>> samples = {{1, 0}, {3, 2}, {5, 4}, {9, 8}, {-4, 0}, {8, 8}};
    for (const auto& [stored, kept] : samples) {
        level.antiAliasingSamples = stored;
        loaded.validateLevels();
        EXPECT_EQ(level.antiAliasingSamples, kept) << stored;
    }
    // Three is not an accepted number of cascades or skin weights, and both go down to 2 instead
    // of up to 4.
    level.shadowCascadeCount = 3;
    level.skinWeightCount = 3;
    level.detailCount = -2;
    level.shadowMode = 7;
    level.shadowResolution = -1;
    level.shadowProjection = 4;
    level.textureMipLimit = 11;
    level.anisotropicMode = -3;
    level.vSyncCount = 3;
    level.maximumLodLevel = 8;
    level.shadowDistance = -1;
    level.secondaryDistance = -0.5f;
    level.lodBias = 0;
    level.twoCascadeSplit = 4;
    // Validation keeps this value and the next one as they are, although the setter for the time
    // slice would cut 900 to 33.
    level.budgetCount = -9;
    level.uploadTimeSlice = 900;
    loaded.validateLevels();
    EXPECT_EQ(level.shadowCascadeCount, 2);
    EXPECT_EQ(level.skinWeightCount, 2);
    EXPECT_EQ(integerColumns(level)[0], 0);
    EXPECT_EQ(level.shadowMode, 2);
    EXPECT_EQ(level.shadowResolution, 0);
    EXPECT_EQ(level.shadowProjection, 1);
    EXPECT_EQ(level.textureMipLimit, 10);
    EXPECT_EQ(level.anisotropicMode, 0);
    EXPECT_EQ(level.vSyncCount, 2);
    EXPECT_EQ(level.maximumLodLevel, 7);
    EXPECT_EQ(level.shadowDistance, 0.0f);
    EXPECT_EQ(level.secondaryDistance, 0.0f);
    EXPECT_GT(level.lodBias, 0.0f) << "a bias at or below the bound becomes the minimum";
    EXPECT_EQ(level.twoCascadeSplit, 4.0f) << "split fractions are left as they are";
    EXPECT_EQ(level.budgetCount, -9);
    EXPECT_EQ(level.uploadTimeSlice, 900);
    // Shrinking the list can invalidate the level reference, which is not used after this. The
    // current index was 5 and has to become 2 - 1 = 1.
    const_cast<QualityLevelList&>(loaded.levels()).resize(2);
    loaded.validateLevels();
    EXPECT_EQ(loaded.currentLevel(), 1) << "the index follows a shorter list";
}

TEST_F(QualityLevelManagerTest, SettersClampTheirArgument) {
    // Three lies inside the range of 1 to 4 but is still not accepted, so it becomes 2, just as in
    // validation.
    manager.setShadowCascadeCount(3);
    EXPECT_EQ(manager.shadowCascadeCount(), 2);
    manager.setShadowCascadeCount(9);
    EXPECT_EQ(manager.shadowCascadeCount(), 4);
    manager.setShadowCascadeCount(0);
    EXPECT_EQ(manager.shadowCascadeCount(), 1);
    manager.setShadowMode(-1);
    EXPECT_EQ(manager.shadowMode(), 0);
    manager.setShadowResolution(5);
    EXPECT_EQ(manager.shadowResolution(), 3);
    manager.setShadowProjection(2);
    EXPECT_EQ(manager.shadowProjection(), 1);
    manager.setShadowDistance(-3);
    EXPECT_EQ(manager.shadowDistance(), 0.0f);
    EXPECT_EQ(getCurrentShadowDistance(), 0.0f) << "no manager in slot 11";
    manager.setTwoCascadeSplit(1.5f);
    EXPECT_EQ(manager.twoCascadeSplit(), 1.0f);
    manager.setFourCascadeSplits(-1, 0.5f, 2);
    EXPECT_EQ(manager.fourCascadeSplits().x, 0.0f);
    EXPECT_EQ(manager.fourCascadeSplits().y, 0.5f);
    EXPECT_EQ(manager.fourCascadeSplits().z, 1.0f);
    // The setter keeps the slice within 1 to 33, and the buffer size further down within 2 to 512.
    manager.setUploadTimeSlice(0);
    EXPECT_EQ(manager.uploadTimeSlice(), 1);
    manager.setUploadTimeSlice(40);
    EXPECT_EQ(manager.uploadTimeSlice(), 33);
    manager.setUploadBufferSize(1);
    EXPECT_EQ(manager.uploadBufferSize(), 2);
    manager.setUploadBufferSize(600);
    EXPECT_EQ(manager.uploadBufferSize(), 512);
    // Validation would turn a negative count into 0. The setter stores it unchanged, so the value
    // can be read back as given.
    manager.setDetailCount(-7);
    EXPECT_EQ(manager.detailCount(), -7) << "no clamp in the setter";
    manager.setMarkedPassesEnabled(false);
    EXPECT_FALSE(manager.markedPassesEnabled());
}

TEST_F(QualityLevelManagerTest, TheMipLimitSetterIsCheckedBeforeTheLevelIsApplied) {
    clearRecords();
    // The limit is cut from 15 to 10 before the push, so the listener does not see the value out
    // of range. The anisotropic call comes along because the setter applies the level and not just
    // the one field.
    manager.setTextureMipLimit(15);
    EXPECT_EQ(manager.textureMipLimit(), 10);
    EXPECT_EQ(textures.calls, (std::vector<std::string>{"anisotropic 2", "mipLimit 10 reupload"}));
    clearRecords();
    // Both values are already in place: 10 from the call above and anisotropic mode 2 from the
    // defaults of level 5.
    manager.setTextureMipLimit(10);
    manager.setAnisotropicMode(2);
    manager.setLodBias(manager.lodBias());
    EXPECT_TRUE(textures.calls.empty()) << "unchanged values apply nothing";
    manager.setLodBias(3.5f);
    // This is the one bias recorded since the last clear, so setting the old bias again pushed
    // nothing to this listener either.
    EXPECT_EQ(details.biases, std::vector<float>{3.5f});
    manager.setSkinWeightCount(3);
    EXPECT_EQ(manager.skinWeightCount(), 2);
    EXPECT_EQ(stereo.notices, 0) << "cheap settings never reach the display";
}

TEST_F(QualityLevelManagerTest, PresentationSettersNotifyOnlyWhenTheValueChanges) {
    // Level 2 starts with vertical sync 1 and anti-aliasing 0, so the first call of each pair
    // below repeats the stored value and the second changes it.
    manager.setCurrentLevel(2, false);
    clearRecords();
    manager.setVSyncCount(1);
    EXPECT_EQ(stereo.notices, 0);
    manager.setVSyncCount(2);
    EXPECT_EQ(stereo.notices, 1);
    EXPECT_EQ(manager.currentLevel(), 2);
    manager.setAntiAliasingSamples(0);
    EXPECT_EQ(stereo.notices, 1);
    // Three differs from the stored 0 and therefore sends a notice, and the value kept is then
    // lowered to 2.
    manager.setAntiAliasingSamples(3);
    EXPECT_EQ(stereo.notices, 2);
    EXPECT_EQ(manager.antiAliasingSamples(), 2) << "checked after storing";
    EXPECT_TRUE(textures.calls.empty());
}

TEST_F(QualityLevelManagerTest, FinishSetupTakesTheStoredPreferenceElseTheLoadedIndex) {
    // This call puts 3 into the stored preferences. The second manager below has index 5 after its
    // reset and must give it up for the stored one.
    manager.setCurrentLevel(3, false);
    clearRecords();
    QualityLevelManager loaded(kMemManagers, 0);
    loaded.resetToDefaults();
    loaded.validateLevels();
    loaded.finishSetup(kSetupAfterLoad);
    EXPECT_EQ(loaded.currentLevel(), 3);
    // Levels 5 and 3 differ in anti-aliasing, 2 against 0, yet finishing set-up applies the level
    // without notifying the display.
    EXPECT_EQ(stereo.notices, 0);
    EXPECT_EQ(textures.calls.size(), 2u);
    // A stored index is clamped like an argument: 40 becomes 5, and -2 further down becomes 0.
    writeStoredPreferenceInt(kCurrentQualityLevelKey, 40);
    loaded.finishSetup(kSetupAfterLoad);
    EXPECT_EQ(loaded.currentLevel(), 5);
    writeStoredPreferenceInt(kCurrentQualityLevelKey, -2);
    loaded.finishSetup(kSetupAfterLoad);
    EXPECT_EQ(loaded.currentLevel(), 0);

    setStoredPreferencesOwner("Test Company", "Quality without a preference");
    // The 4 is stored under this product name. After the next change of owner there is no
    // preference to find, so the new manager keeps index 5 from its reset.
    loaded.setCurrentLevel(4, false);
    setStoredPreferencesOwner("Test Company", "Quality, another product");
    QualityLevelManager fresh(kMemManagers, 0);
    fresh.resetToDefaults();
    fresh.validateLevels();
    fresh.finishSetup(kSetupAfterLoad);
    EXPECT_EQ(fresh.currentLevel(), 5) << "no stored preference: the loaded index";
}

// Here the manager comes from its registered class and sits in its global slot, while the other
// tests construct it directly and leave the slot empty.
class QualityLevelManagerClassTest : public ObjectModelFixture {
protected:
    void SetUp() override {
        // The application's classes are added first, so that they are already registered when the
        // base fixture sets itself up.
        addAppClassRegistrations();
        ObjectModelFixture::SetUp();
    }
};

TEST_F(QualityLevelManagerClassTest, TheClassRegistersUnderItsIdAndSlot) {
    const ClassDescriptor* descriptor = findClassById(kClassIdQualityLevelManager);
    ASSERT_EQ(descriptor, QualityLevelManager::staticDescriptor());
    EXPECT_STREQ(descriptor->name, "QualityLevelManager");
    EXPECT_EQ(descriptor->extraFlag, 0) << "not among the classes that carry the extra flag";
    EXPECT_EQ(getGlobalManagerExpectedClass(kQualityLevelManagerSlot), descriptor);
    auto* manager = create<QualityLevelManager>(*descriptor);
    EXPECT_EQ(manager->levelCount(), 0) << "the factory makes an empty list";
    EXPECT_EQ(manager->lodLevelFloor(), 0);
    // The defaults have to be in place before the distance lookup below, because the empty list
    // from the factory has no current level to read from.
    manager->resetToDefaults();
    setGlobalManager(kQualityLevelManagerSlot, manager);
    EXPECT_EQ(getQualityLevelManager(), manager);
    // With the slot filled, the free function returns the distance of the manager's current level,
    // which is 5 after the reset.
    EXPECT_EQ(getCurrentShadowDistance(), manager->levels()[5].shadowDistance);
}

}  // namespace
}  // namespace engine::test
