/*
 * Keeps the list of quality levels within its limits and passes the current level on to the
 * systems that use it. Texture and detail-level values are pushed to two registered listeners,
 * whereas the display manager and the stereo display are only told that presentation settings
 * changed. finishSetup restores the stored choice of level and setCurrentLevel saves a new one.
 * Single-value setters edit the current level in place: some clamp the value first, others store
 * it as given and let validateLevels correct it before anyone is told. The list must hold at least
 * one level before the current one is used.
 */
#include "app/settings/QualitySettings.h"

#include <algorithm>

#include "app/display/DisplayManager.h"
#include "core/io/StoredPreferences.h"
#include "core/services/ServiceSlots.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gQualityLevelManagerDescriptor;
// Both start out null and are skipped while null. They are not owned here, so a listener must be
// replaced by null before it is destroyed, or the next apply would call a dead object.
TextureQualityListener* gTextureListener;
DetailLevelQualityListener* gDetailLevelListener;

// This table and the two below share one index: entry i of each describes default level i. Entry 0
// also supplies the values of a newly constructed QualityLevel.
constexpr const char* kDefaultLevelNames[kDefaultQualityLevelCount] = {"Minimal",  "Reduced",  "Balanced",
                                                                      "Detailed", "Enhanced", "Maximal"};
constexpr float kLevelShadowDistances[kDefaultQualityLevelCount] = {15.0f, 20.0f, 20.0f, 40.0f, 70.0f, 150.0f};
constexpr float kLevelLodBiases[kDefaultQualityLevelCount] = {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};
constexpr float kDefaultSecondaryDistance = 2.0f;
constexpr float kDefaultTwoCascadeSplit = 0.3f;
constexpr Vector3 kDefaultFourCascadeSplits{0.08f, 0.22f, 0.48f};
// A bias at or below the bound would switch detail levels off; it becomes the minimum.
constexpr double kLodBiasLowerBound = 0.00001;
constexpr float kMinimumLodBias = 0.01f;
// The level that an empty stored list gets.
constexpr int32_t kFallbackLevel = 3;

// The upper bound is applied last and wins if the bounds cross: an empty list would give 0 and -1
// as bounds and yield -1, which is why validateLevels fills the list before it clamps the index.
int32_t clampInt(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

float clampUnit(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

// 1..4 with 3 (not a supported count) taken down to 2.
int32_t clampPowerOfTwoCount(int32_t value) {
    const int32_t clamped = clampInt(value, 1, 4);
    // After the clamp, 3 is the one value left that is not a power of two. So 0 gives 1, 3 gives 2
    // and 9 gives 4.
    return clamped == 3 ? 2 : clamped;
}

// Gives the nearest supported count that does not exceed the request: 1 becomes 0, 5 becomes 4 and
// 16 becomes 8.
int32_t roundDownSampleCount(int32_t value) {
    if (value < 2) return 0;
    if (value < 4) return 2;
    if (value < 8) return 4;
    return 8;
}

// Corrects a level in place instead of rejecting it, so a single bad value does not cost the rest
// of the record. Running it again on a corrected level changes nothing. The cascade splits and the
// upload settings have their limits in their own setters.
void validateLevel(QualityLevel& level) {
    level.detailCount = std::max(level.detailCount, 0);
    level.shadowMode = clampInt(level.shadowMode, 0, 2);
    level.shadowResolution = clampInt(level.shadowResolution, 0, 3);
    level.shadowProjection = clampInt(level.shadowProjection, 0, 1);
    level.shadowCascadeCount = clampPowerOfTwoCount(level.shadowCascadeCount);
    level.antiAliasingSamples = roundDownSampleCount(level.antiAliasingSamples);
    if (level.shadowDistance < 0) level.shadowDistance = 0;
    if (level.secondaryDistance < 0) level.secondaryDistance = 0;
    level.skinWeightCount = clampPowerOfTwoCount(level.skinWeightCount);
    level.textureMipLimit = clampInt(level.textureMipLimit, 0, 10);
    level.anisotropicMode = clampInt(level.anisotropicMode, 0, 2);
    level.vSyncCount = clampInt(level.vSyncCount, 0, 2);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // replaced by the minimum as well.
    if (!(static_cast<double>(level.lodBias) > kLodBiasLowerBound)) level.lodBias = kMinimumLodBias;
    level.maximumLodLevel = clampInt(level.maximumLodLevel, 0, 7);
}

// Neither receiver is handed any values, so the level has to be up to date before this is called.
// Either one may be absent.
void notifyPresentationSettingsChanged() {
    if (DisplayManager* display = getDisplayManager()) display->onPresentationSettingsChanged();
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) stereo->onPresentationSettingsChanged();
}

void emptyClassHook() {}

}  // namespace

// These values equal row 0 of the table in makeDefaultQualityLevels. That function sets only some
// of the fields, so a change here to one it leaves alone, such as shadowProjection, changes all
// the default levels.
QualityLevel::QualityLevel()
    : name(kDefaultLevelNames[0]),
      detailCount(0),
      shadowMode(0),
      shadowResolution(0),
      shadowProjection(1),
      shadowCascadeCount(1),
      shadowDistance(kLevelShadowDistances[0]),
      secondaryDistance(kDefaultSecondaryDistance),
      twoCascadeSplit(kDefaultTwoCascadeSplit),
      fourCascadeSplits(kDefaultFourCascadeSplits),
      skinWeightCount(1),
      textureMipLimit(1),
      anisotropicMode(0),
      antiAliasingSamples(0),
      vSyncCount(0),
      depthKeywordEnabled(false),
      markedPassesEnabled(false),
      realtimeCaptureProbesEnabled(false),
      billboardOrientationMode(false),
      lodBias(kLevelLodBiases[0]),
      maximumLodLevel(0),
      budgetCount(4),
      uploadTimeSlice(2),
      uploadBufferSize(4) {}

// An index outside the table gives an empty text, not null, so the result can be used as a string
// without a check.
const char* defaultQualityLevelName(int32_t index) {
    return index >= 0 && index < kDefaultQualityLevelCount ? kDefaultLevelNames[index] : "";
}

QualityLevelList makeDefaultQualityLevels() {
    struct Row {
        int32_t detailCount, shadowMode, shadowResolution, shadowCascadeCount, skinWeightCount, textureMipLimit,
            anisotropicMode, antiAliasingSamples, vSyncCount;
        bool rendererSwitches, depthKeyword;
        int32_t budgetCount;
    };
    // Projection 1, detail-level maximum 0 and the upload settings stay as the default record has them.
    constexpr Row kRows[kDefaultQualityLevelCount] = {
        {0, 0, 0, 1, 1, 1, 0, 0, 0, false, false, 4},     {0, 0, 0, 1, 2, 0, 0, 0, 0, false, false, 16},
        {1, 1, 0, 1, 2, 0, 1, 0, 1, false, false, 64},    {2, 2, 1, 2, 2, 0, 1, 0, 1, true, false, 256},
        {3, 2, 2, 2, 4, 0, 2, 2, 1, true, true, 1024},    {4, 2, 2, 4, 4, 0, 2, 2, 1, true, true, 4096},
    };
    QualityLevelList levels;
    levels.reserve(kDefaultQualityLevelCount);
    for (int32_t i = 0; i < kDefaultQualityLevelCount; ++i) {
        const Row& row = kRows[i];
        QualityLevel& level = levels.emplace_back();
        level.name = kDefaultLevelNames[i];
        level.detailCount = row.detailCount;
        level.shadowMode = row.shadowMode;
        level.shadowResolution = row.shadowResolution;
        level.shadowCascadeCount = row.shadowCascadeCount;
        level.shadowDistance = kLevelShadowDistances[i];
        level.skinWeightCount = row.skinWeightCount;
        level.textureMipLimit = row.textureMipLimit;
        level.anisotropicMode = row.anisotropicMode;
        level.antiAliasingSamples = row.antiAliasingSamples;
        level.vSyncCount = row.vSyncCount;
        level.depthKeywordEnabled = row.depthKeyword;
        // One column of the row drives this switch and the next two, so the default levels turn
        // them on or off together.
        level.markedPassesEnabled = row.rendererSwitches;
        level.realtimeCaptureProbesEnabled = row.rendererSwitches;
        level.billboardOrientationMode = row.rendererSwitches;
        level.lodBias = kLevelLodBiases[i];
        level.budgetCount = row.budgetCount;
    }
    return levels;
}

TextureQualityListener* getTextureQualityListener() { return gTextureListener; }
// Registering pushes nothing: a new listener first hears the current values at the next
// applyTextureAndDetailLevels.
void setTextureQualityListener(TextureQualityListener* listener) { gTextureListener = listener; }
DetailLevelQualityListener* getDetailLevelQualityListener() { return gDetailLevelListener; }
void setDetailLevelQualityListener(DetailLevelQualityListener* listener) { gDetailLevelListener = listener; }

QualityLevelManager::QualityLevelManager(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}

QualityLevelManager::~QualityLevelManager() = default;

ClassDescriptor* QualityLevelManager::staticDescriptor() { return &gQualityLevelManagerDescriptor; }
const ClassDescriptor* QualityLevelManager::classDescriptor() const { return &gQualityLevelManagerDescriptor; }

void QualityLevelManager::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gQualityLevelManagerDescriptor, GlobalManagerBase::staticDescriptor(), &createObjectFactory<QualityLevelManager>,
        kClassNameQualityLevelManager, kClassIdQualityLevelManager, sizeof(QualityLevelManager), false);
    // The hooks are set on the record before it is registered. Both do nothing.
    record.startupHook = &emptyClassHook;
    record.shutdownHook = &emptyClassHook;
    registerClassRecord(record);
}

// Selects the last and highest default level. Listeners are not told and the stored preference is
// not touched.
void QualityLevelManager::resetToDefaults() {
    levels_ = makeDefaultQualityLevels();
    currentLevel_ = kDefaultQualityLevelCount - 1;
}

void QualityLevelManager::validateLevels() {
    // An empty list gets one level, a copy of the default at index 3, and the clamp below then
    // brings the current index to 0. Filling comes first because that clamp needs at least one
    // level.
    if (levels_.empty()) levels_.push_back(makeDefaultQualityLevels()[kFallbackLevel]);
    for (QualityLevel& level : levels_) validateLevel(level);
    currentLevel_ = clampInt(currentLevel_, 0, levelCount() - 1);
}

void QualityLevelManager::finishSetup(int32_t) {
    // A load that skips the preparation pass can hand over an empty list.
    if (levels_.empty()) validateLevels();
    // With no stored preference the index read with the object stays. The clamp matters when the
    // preference was saved for a longer list: a stored 5 with three levels selects level 2. The
    // corrected index is not written back.
    const int32_t stored = readStoredPreferenceInt(kCurrentQualityLevelKey, currentLevel_);
    currentLevel_ = clampInt(stored, 0, levelCount() - 1);
    applyTextureAndDetailLevels();
}

void QualityLevelManager::setCurrentLevel(int32_t index, bool applyExpensiveChanges) {
    // Remembered before the switch, because applyCurrentLevel compares the old level with the new
    // one to decide whether the display must be told.
    const int32_t previous = currentLevel_;
    currentLevel_ = clampInt(index, 0, levelCount() - 1);
    // The clamped index is what gets saved, so a request for -1 is stored as 0.
    writeStoredPreferenceInt(kCurrentQualityLevelKey, currentLevel_);
    applyCurrentLevel(previous, applyExpensiveChanges);
}

void QualityLevelManager::applyTextureAndDetailLevels() {
    const QualityLevel& level = current();
    if (TextureQualityListener* textures = gTextureListener) {
        textures->setAnisotropicMode(level.anisotropicMode);
        textures->setGlobalMipLimit(level.textureMipLimit, true);
    }
    int32_t limit = level.maximumLodLevel;
    // While the global mode flag is set, the floor can only raise the limit: with a floor of 2, a
    // level's 0 becomes 2 and its 3 stays 3. The level's own record is not changed.
    if (getGlobalModeFlag() != 0) limit = std::max(lodLevelFloor_, limit);
    if (DetailLevelQualityListener* details = gDetailLevelListener) {
        details->setLodBias(level.lodBias);
        details->setMaximumLodLevel(limit);
    }
}

// The listeners are updated on every call, but the display is told only if the caller allows
// expensive changes, the previous index is valid and the anti-aliasing or vSync values differ.
// Among the defaults, going from level 2 to 3 sends no notice (0 samples and vSync 1 in both),
// while going from 3 to 4 does, as the samples rise from 0 to 2.
void QualityLevelManager::applyCurrentLevel(int32_t previousIndex, bool applyExpensiveChanges) {
    applyTextureAndDetailLevels();
    if (!applyExpensiveChanges || previousIndex < 0 || previousIndex >= levelCount()) return;
    const QualityLevel& previous = levels_[previousIndex];
    const QualityLevel& level = current();
    if (previous.antiAliasingSamples != level.antiAliasingSamples || previous.vSyncCount != level.vSyncCount) {
        notifyPresentationSettingsChanged();
    }
}

// The names come in list order, so a position in the result is an index that setCurrentLevel
// accepts.
DynamicArray<EngineString> QualityLevelManager::getLevelNames() const {
    DynamicArray<EngineString> names(kMemManagers);
    names.reserve(levelCount());
    for (const QualityLevel& level : levels_) names.emplace_back(level.name.c_str());
    return names;
}

// The value is stored unchecked and corrected by validateLevels before the listeners see it: a mip
// limit of 12 reaches them as 10. The field must belong to a level in the list, or the correction
// would miss it.
void QualityLevelManager::changeCheapSetting(int32_t* field, int32_t value) {
    if (*field == value) return;
    *field = value;
    validateLevels();
    applyTextureAndDetailLevels();
}

// Validation has to come before the notice, so that the display finds a corrected value. The early
// return compares the raw request: asking for 5 samples at a level that has 4 ends at 4 again, yet
// still sends the notice.
void QualityLevelManager::changePresentationSetting(int32_t* field, int32_t value) {
    if (*field == value) return;
    *field = value;
    validateLevels();
    notifyPresentationSettingsChanged();
}

// The setters from here to setUploadBufferSize write into the current level and notify nobody, so
// their new values take effect when a user of the field next reads it.
void QualityLevelManager::setDetailCount(int32_t value) { mutableCurrent().detailCount = value; }
void QualityLevelManager::setShadowMode(int32_t value) { mutableCurrent().shadowMode = clampInt(value, 0, 2); }
void QualityLevelManager::setShadowResolution(int32_t value) {
    mutableCurrent().shadowResolution = clampInt(value, 0, 3);
}
void QualityLevelManager::setShadowProjection(int32_t value) {
    mutableCurrent().shadowProjection = clampInt(value, 0, 1);
}
// Shares its rounding with validateLevel, so a later validation leaves the value alone: 3 is
// stored as 2 either way.
void QualityLevelManager::setShadowCascadeCount(int32_t value) {
    mutableCurrent().shadowCascadeCount = clampPowerOfTwoCount(value);
}
void QualityLevelManager::setShadowDistance(float value) { mutableCurrent().shadowDistance = std::max(value, 0.0f); }
void QualityLevelManager::setSecondaryDistance(float value) {
    mutableCurrent().secondaryDistance = std::max(value, 0.0f);
}
void QualityLevelManager::setTwoCascadeSplit(float value) { mutableCurrent().twoCascadeSplit = clampUnit(value); }
// Each split is limited to 0..1 on its own, so 1.4 becomes 1 without moving the other two.
void QualityLevelManager::setFourCascadeSplits(float x, float y, float z) {
    mutableCurrent().fourCascadeSplits = Vector3(clampUnit(x), clampUnit(y), clampUnit(z));
}
void QualityLevelManager::setDepthKeywordEnabled(bool value) { mutableCurrent().depthKeywordEnabled = value; }
void QualityLevelManager::setMarkedPassesEnabled(bool value) { mutableCurrent().markedPassesEnabled = value; }
void QualityLevelManager::setRealtimeCaptureProbesEnabled(bool value) {
    mutableCurrent().realtimeCaptureProbesEnabled = value;
}
void QualityLevelManager::setBillboardOrientationMode(bool value) {
    mutableCurrent().billboardOrientationMode = value;
}
// Kept within 1..33, so a request for 0 stores 1 and one for 100 stores 33.
void QualityLevelManager::setUploadTimeSlice(int32_t value) {
    const int32_t clamped = clampInt(value, 1, 33);
    if (mutableCurrent().uploadTimeSlice != clamped) mutableCurrent().uploadTimeSlice = clamped;
}
void QualityLevelManager::setUploadBufferSize(int32_t value) {
    const int32_t clamped = clampInt(value, 2, 512);
    if (mutableCurrent().uploadBufferSize != clamped) mutableCurrent().uploadBufferSize = clamped;
}
void QualityLevelManager::setVSyncCount(int32_t value) { changePresentationSetting(&mutableCurrent().vSyncCount, value); }
void QualityLevelManager::setAntiAliasingSamples(int32_t value) {
    changePresentationSetting(&mutableCurrent().antiAliasingSamples, value);
}
void QualityLevelManager::setAnisotropicMode(int32_t value) {
    changeCheapSetting(&mutableCurrent().anisotropicMode, value);
}
// Follows the same steps as changeCheapSetting, which takes only integer fields. A bias of 0 is
// stored, raised to 0.01 by validateLevels and sent to the listener as 0.01.
void QualityLevelManager::setLodBias(float value) {
    if (mutableCurrent().lodBias == value) return;
    mutableCurrent().lodBias = value;
    validateLevels();
    applyTextureAndDetailLevels();
}
void QualityLevelManager::setMaximumLodLevel(int32_t value) {
    changeCheapSetting(&mutableCurrent().maximumLodLevel, value);
}
void QualityLevelManager::setBudgetCount(int32_t value) { changeCheapSetting(&mutableCurrent().budgetCount, value); }
void QualityLevelManager::setSkinWeightCount(int32_t value) {
    changeCheapSetting(&mutableCurrent().skinWeightCount, value);
}
void QualityLevelManager::setTextureMipLimit(int32_t value) {
    changeCheapSetting(&mutableCurrent().textureMipLimit, value);
}

// The cast is unchecked and relies on this slot holding a QualityLevelManager. The result can be
// null, as getCurrentShadowDistance allows for.
QualityLevelManager* getQualityLevelManager() {
    return static_cast<QualityLevelManager*>(getGlobalManager(kQualityLevelManagerSlot));
}

// Gives 0 while there is no manager, so callers need no check of their own.
float getCurrentShadowDistance() {
    const QualityLevelManager* manager = getQualityLevelManager();
    return manager != nullptr ? manager->shadowDistance() : 0.0f;
}

}  // namespace engine
