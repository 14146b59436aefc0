#pragma once
// The engine-wide store behind every detail-level group: one flat record per
// registered group (world point and size, per-level distance thresholds and
// fade values, an optional forced mask) and, per camera, one level mask and
// one fade fraction per record. A camera asks for its state each time it is
// culled; at most once per refresh interval the masks and fractions are
// recomputed from the camera's position and projection, which also advances
// the time-based cross-fades.
//
// Record 0 is reserved (all zero) and never selected; groups own 1..n.
// Main thread only: groups change records from component events, cameras
// refresh their states while culling is set up, the render loop reads them.

#include <cstdint>

#include "app/settings/QualitySettings.h"
#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"

namespace engine {

struct ClassDescriptor;
class DetailLevelGroup;

constexpr int32_t kMaxLodLevels = 8;

// Fade values stored as bit patterns: all are negative tiny floats, so none
// counts as a positive band width.
constexpr uint32_t kLodProgressMarker = 0x80000000u;
constexpr uint32_t kLodTimedFadeInMarker = 0x80000001u;
constexpr uint32_t kLodTimedFadeMarker = 0x80000003u;
constexpr bool isTimedLodMarker(uint32_t bits) { return (bits & ~2u) == kLodTimedFadeInMarker; }

// Seconds between two recomputations of one camera's state.
constexpr double kLodRefreshInterval = 1.0 / 60.0;
constexpr float kDefaultLodCrossFadeDuration = 0.5f;

// What selection reads for every group comes first, so that a group past its
// cull distance costs one cache line.
struct LodGroupRecord {
    Vector3 worldReferencePoint{0.0f, 0.0f, 0.0f};
    float cullDistance = 0.0f;
    // Non-zero: its low byte is the group's mask for every camera.
    uint32_t forcedMask = 0;
    // The last level fades out over time (its fade is a timed marker).
    uint32_t timedFadeOut = 0;
    uint32_t levelCount = 0;
    float worldSize = 0.0f;
    float levelDistance[kMaxLodLevels] = {};
    uint32_t levelFade[kMaxLodLevels] = {};
    DetailLevelGroup* group = nullptr;
};

// What a camera hands the manager.
struct CameraLodParameters {
    uint8_t orthographic = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float fieldOfViewDegrees = 60.0f;
    // Half the view height.
    float orthographicSize = 5.0f;
};

struct CameraLodState {
    const void* camera = nullptr;
    double lastRefreshTime = 0.0;
    DynamicArray<uint8_t> masks;
    DynamicArray<float> fractions;
    explicit CameraLodState(MemoryLabel label) : masks(label), fractions(label) {}
};

// Valid until the manager's records change.
struct CameraLodView {
    const uint8_t* masks = nullptr;
    const float* fractions = nullptr;
    int32_t count = 0;
};

// One group's selection for a camera. `mask` is in-out (the fade state), the
// fraction belongs to the finer of two shown levels.
void selectLodLevel(const LodGroupRecord& record, float metric, int32_t start, uint32_t startBit, float step,
                    uint8_t& mask, float& fraction);

// 0: drawn without fading; positive: the renderer's cross-fade weight;
// negative: the progress inside a progressive level.
float lodFadeFactor(uint32_t rendererMask, uint32_t groupMask, float fraction);

class DetailLevelGroupManager final : public DetailLevelQualityListener {
public:
    using Clock = double (*)();

    DetailLevelGroupManager();
    ~DetailLevelGroupManager();
    DetailLevelGroupManager(const DetailLevelGroupManager&) = delete;
    DetailLevelGroupManager& operator=(const DetailLevelGroupManager&) = delete;

    // ---- Groups ----
    // The new record's index (>= 1).
    int32_t addGroup(DetailLevelGroup* group, const Vector3& worldPoint, float worldSize);
    // Swap-with-last; the moved record's group is told its new index.
    void removeGroup(int32_t index);
    void updateGroup(int32_t index, DetailLevelGroup* group, const Vector3& worldPoint, float worldSize);
    void reserveGroups(int32_t count);
    // Back to the reserved record alone.
    void resetGroups();
    LodGroupRecord& record(int32_t index) { return records_[index]; }
    int32_t recordCount() const { return records_.size(); }

    // ---- Cameras ----
    CameraLodView getCameraState(const CameraLodParameters& parameters, const void* camera, float deltaTime);
    void computeCameraLods(const CameraLodParameters& parameters, float deltaTime, uint8_t* masks,
                           float* fractions) const;
    void purgeStaleCameraStates();
    void removeCameraState(const void* camera);
    int32_t cameraStateCount() const { return cameraStates_.size(); }

    // ---- Settings ----
    void setLodBias(float bias) override { lodBias_ = bias; }
    void setMaximumLodLevel(int32_t level) override { maximumLodLevel_ = level; }
    float lodBias() const { return lodBias_; }
    int32_t maximumLodLevel() const { return maximumLodLevel_; }
    // Values <= 0 are refused (false).
    bool setCrossFadeDuration(float seconds);
    float crossFadeDuration() const { return crossFadeDuration_; }
    int32_t slotIndex() const { return slotIndex_; }
    void setSlotIndex(int32_t index) { slotIndex_ = index; }

    // The real-time clock by default; tests script it.
    void setClock(Clock clock) { clock_ = clock; }

private:
    void freeState(int32_t index);

    int32_t slotIndex_ = 0;
    DynamicArray<LodGroupRecord> records_;
    float lodBias_ = 1.0f;
    int32_t maximumLodLevel_ = 0;
    float crossFadeDuration_ = kDefaultLodCrossFadeDuration;
    DynamicArray<CameraLodState*> cameraStates_;
    Clock clock_;
};

// Null before creation and after destruction.
DetailLevelGroupManager* getDetailLevelGroupManager();
// Start-up: makes the manager, takes its id from the managers' handle table,
// installs it as the detail-level quality listener and the render loop's fade factor.
void createDetailLevelGroupManager();
void destroyDetailLevelGroupManager();
// Sizes `out` to the managers' table, element 0 the engine's manager; unless
// skipExtension, the render extension may fill further elements.
void collectDetailLevelGroupManagers(const void* camera, DynamicArray<DetailLevelGroupManager*>& out,
                                     bool skipExtension);

// The class of the billboard card renderer (and those derived from it): a
// group whose last level holds one such renderer fades progressively from the
// level before it. Set by that class's registration.
void setBillboardCardRendererClass(const ClassDescriptor* descriptor);

}  // namespace engine
