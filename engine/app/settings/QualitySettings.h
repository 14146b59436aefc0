#pragma once
// Quality levels: the project's ordered list of named rendering trade-offs
// (shadows, skinning, texture limits, anti-aliasing, vertical sync, detail
// levels, texture upload budget) and the index of the current one. A
// project-wide manager in global manager slot 11, loaded with the first group
// of settings managers; the current index is also kept in the stored
// preferences, so a player's choice survives a restart.
//
// Applying a level pushes its texture values to the TextureQualityListener and
// its detail-level values to the DetailLevelQualityListener (installed by the
// texture and mesh libraries; skipped while absent) and, for expensive changes
// of anti-aliasing or vertical sync, tells the display side.
//
// Main thread only; no locks. Nothing is reported: out-of-range values are
// clamped. Accessors need the consistency check (validateLevels) to have run,
// so that the list is not empty.

#include <cstdint>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "math/Vector3.h"
#include "objects/entities/ManagerBase.h"

namespace engine {

constexpr int32_t kQualityLevelManagerSlot = 11;
constexpr int32_t kDefaultQualityLevelCount = 6;
// The stored preference that keeps the current index.
constexpr const char* kCurrentQualityLevelKey = "CurrentQualityLevel";

struct QualityLevel {
    static constexpr const char* kTypeName = "QualityLevel";

    // The default record: default level 0.
    QualityLevel();

    StdString name;
    int32_t detailCount;
    int32_t shadowMode;          // 0 none; 1 and 2 shadows, 2 also the expensive kind
    int32_t shadowResolution;    // 0..3
    int32_t shadowProjection;    // 0..1
    int32_t shadowCascadeCount;  // 1, 2 or 4
    float shadowDistance;
    float secondaryDistance;
    float twoCascadeSplit;
    Vector3 fourCascadeSplits;
    int32_t skinWeightCount;  // 1, 2 or 4
    int32_t textureMipLimit;  // 0..10
    int32_t anisotropicMode;  // 0..2
    int32_t antiAliasingSamples;  // 0, 2, 4 or 8
    int32_t vSyncCount;           // 0..2
    bool depthKeywordEnabled;
    bool markedPassesEnabled;
    bool realtimeCaptureProbesEnabled;
    bool billboardOrientationMode;
    float lodBias;
    int32_t maximumLodLevel;  // 0..7
    int32_t budgetCount;
    int32_t uploadTimeSlice;
    int32_t uploadBufferSize;

    // The streamed and schema forms (QualitySettingsTransfer.cpp).
    template <typename Kind>
    void transferFields(Kind& kind);
};

using QualityLevelList = std::vector<QualityLevel, LabelAllocator<QualityLevel, kMemManagers>>;

// The six default levels, lowest first.
QualityLevelList makeDefaultQualityLevels();
const char* defaultQualityLevelName(int32_t index);

// The texture library's global settings.
class TextureQualityListener {
public:
    virtual void setAnisotropicMode(int32_t mode) = 0;
    virtual void setGlobalMipLimit(int32_t limit, bool reupload) = 0;

protected:
    ~TextureQualityListener() = default;
};

// The detail-level group manager; installed while it exists.
class DetailLevelQualityListener {
public:
    virtual void setLodBias(float bias) = 0;
    virtual void setMaximumLodLevel(int32_t level) = 0;

protected:
    ~DetailLevelQualityListener() = default;
};

// Installed on the main thread while no frame runs; the slots do not own them.
TextureQualityListener* getTextureQualityListener();
void setTextureQualityListener(TextureQualityListener* listener);
DetailLevelQualityListener* getDetailLevelQualityListener();
void setDetailLevelQualityListener(DetailLevelQualityListener* listener);

class QualityLevelManager : public GlobalManagerBase {
public:
    // An empty list: resetToDefaults or a load fills it.
    QualityLevelManager(MemoryLabel label, int32_t mode);
    ~QualityLevelManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // Six default levels, current 5.
    void resetToDefaults() override;
    // The consistency check after a load.
    void preparePass() override { validateLevels(); }
    void validateLevels();
    // Picks the stored preference's index (else the loaded one) and applies its cheap part.
    void finishSetup(int32_t mode) override;

    // Clamps, stores the index and the preference (every time), then applies.
    void setCurrentLevel(int32_t index, bool applyExpensiveChanges);
    // Texture and detail-level values always; with applyExpensiveChanges also
    // the display notice when anti-aliasing or vertical sync differ from the
    // level at previousIndex (an index outside the list compares with nothing).
    void applyCurrentLevel(int32_t previousIndex, bool applyExpensiveChanges);

    int32_t currentLevel() const { return currentLevel_; }
    int32_t levelCount() const { return static_cast<int32_t>(levels_.size()); }
    const QualityLevelList& levels() const { return levels_; }
    int32_t lodLevelFloor() const { return lodLevelFloor_; }
    DynamicArray<EngineString> getLevelNames() const;

    const QualityLevel& current() const { return levels_[currentLevel_]; }
    int32_t detailCount() const { return current().detailCount; }
    int32_t shadowMode() const { return current().shadowMode; }
    int32_t shadowResolution() const { return current().shadowResolution; }
    int32_t shadowProjection() const { return current().shadowProjection; }
    int32_t shadowCascadeCount() const { return current().shadowCascadeCount; }
    float shadowDistance() const { return current().shadowDistance; }
    float secondaryDistance() const { return current().secondaryDistance; }
    float twoCascadeSplit() const { return current().twoCascadeSplit; }
    Vector3 fourCascadeSplits() const { return current().fourCascadeSplits; }
    int32_t skinWeightCount() const { return current().skinWeightCount; }
    int32_t textureMipLimit() const { return current().textureMipLimit; }
    int32_t anisotropicMode() const { return current().anisotropicMode; }
    int32_t antiAliasingSamples() const { return current().antiAliasingSamples; }
    int32_t vSyncCount() const { return current().vSyncCount; }
    bool depthKeywordEnabled() const { return current().depthKeywordEnabled; }
    bool markedPassesEnabled() const { return current().markedPassesEnabled; }
    bool realtimeCaptureProbesEnabled() const { return current().realtimeCaptureProbesEnabled; }
    bool billboardOrientationMode() const { return current().billboardOrientationMode; }
    float lodBias() const { return current().lodBias; }
    int32_t maximumLodLevel() const { return current().maximumLodLevel; }
    int32_t budgetCount() const { return current().budgetCount; }
    int32_t uploadTimeSlice() const { return current().uploadTimeSlice; }
    int32_t uploadBufferSize() const { return current().uploadBufferSize; }

    // Setters of the current level; each clamps as its field's range says.
    void setDetailCount(int32_t value);
    void setShadowMode(int32_t value);
    void setShadowResolution(int32_t value);
    void setShadowProjection(int32_t value);
    void setShadowCascadeCount(int32_t value);
    void setShadowDistance(float value);
    void setSecondaryDistance(float value);
    void setTwoCascadeSplit(float value);
    void setFourCascadeSplits(float x, float y, float z);
    void setDepthKeywordEnabled(bool value);
    void setMarkedPassesEnabled(bool value);
    void setRealtimeCaptureProbesEnabled(bool value);
    void setBillboardOrientationMode(bool value);
    void setUploadTimeSlice(int32_t value);
    void setUploadBufferSize(int32_t value);
    // A change is checked and then tells the display side.
    void setVSyncCount(int32_t value);
    void setAntiAliasingSamples(int32_t value);
    // A change is checked and then re-applies the texture and detail-level values.
    void setAnisotropicMode(int32_t value);
    void setLodBias(float value);
    void setMaximumLodLevel(int32_t value);
    void setBudgetCount(int32_t value);
    void setSkinWeightCount(int32_t value);
    void setTextureMipLimit(int32_t value);

    // currentLevel, levels, lodLevelFloor; converting reads of older versions
    // (QualitySettingsTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    QualityLevel& mutableCurrent() { return levels_[currentLevel_]; }
    void applyTextureAndDetailLevels();
    void changeCheapSetting(int32_t* field, int32_t value);
    void changePresentationSetting(int32_t* field, int32_t value);
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);

    QualityLevelList levels_;
    int32_t lodLevelFloor_ = 0;
    int32_t currentLevel_ = 0;
};

// Null before the settings are loaded.
QualityLevelManager* getQualityLevelManager();
// The current level's shadow distance; 0 without a manager.
float getCurrentShadowDistance();

}  // namespace engine
