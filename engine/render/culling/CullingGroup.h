#pragma once
// A culling group: a set of script-owned bounding spheres that each camera's
// cull sorts into a visibility bit and a distance band, and whose changes go
// back to the owning script object after its target camera's cull.
//
// State byte per sphere: bit 7 visible, bits 0-6 the distance band (0 inside
// the first band distance, n beyond n band distances).
//
// The spheres are the data of a script array the group keeps alive through a
// script handle, read in place by the jobs. The render library knows no
// script runtime: the script side installs CullingGroupScriptHooks, which
// frees the group's handles and delivers its events.
//
// Threads: configuration and events on the main thread, between culls; the
// culling jobs write only the current state bytes of their own ranges.
// Memory: the state and band arrays kMemSmallArray; event arrays kMemScratch.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/Vector3.h"
#include "objects/model/InstanceId.h"

namespace engine {

constexpr uint8_t kCullingSphereVisible = 0x80;
constexpr uint8_t kCullingSphereBandMask = 0x7F;
constexpr int32_t kCullingGroupMaxBands = 127;
// cullMode bits.
constexpr int32_t kCullingGroupTestVisibility = 1;
constexpr int32_t kCullingGroupTestBands = 2;
// queryIndices flags.
constexpr int32_t kCullingQueryAnyVisibility = 1;
constexpr int32_t kCullingQueryAnyBand = 2;

// One change sent to the script: 8 bytes.
struct CullingSphereEvent {
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t unused[2];
};
static_assert(sizeof(CullingSphereEvent) == 8);

// Filled by the script side at start-up; empty slots do nothing.
struct CullingGroupScriptHooks {
    // Releases a script handle the group holds (never called for 0).
    void (*freeHandle)(int32_t handle) = nullptr;
    // The group's state-changed call on its script object (called even with no events).
    void (*sendEvents)(int32_t scriptHandle, const CullingSphereEvent* events, int32_t count) = nullptr;
};
CullingGroupScriptHooks& cullingGroupScriptHooks();

class CullingGroup {
public:
    // Empty and registered (a new group is enabled).
    CullingGroup();
    // Unregisters; frees both script handles.
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    // The strong handle of the owning script object (0 = none), freed with the group.
    void setScriptHandle(int32_t handle) { scriptHandle_ = handle; }
    int32_t scriptHandle() const { return scriptHandle_; }

    bool isEnabled() const { return registryIndex_ != -1; }
    // Registers or unregisters; nothing when already in that state.
    void setEnabled(bool enabled);
    int32_t registryIndex() const { return registryIndex_; }
    void setRegistryIndex(int32_t index) { registryIndex_ = index; }

    InstanceId targetCamera() const { return targetCameraId_; }
    void setTargetCamera(InstanceId camera) { targetCameraId_ = camera; }

    // Points at `capacity` spheres kept alive by `arrayHandle` (0 = none). A
    // different pointer frees the old handle and keeps the new one; the same
    // pointer frees the new handle. Then the count becomes the capacity.
    void setBoundingSpheres(Sphere* spheres, int32_t capacity, int32_t arrayHandle);
    // Above the capacity: reported, nothing changes. Else the state arrays
    // take n bytes (new ones 0).
    void setBoundingSphereCount(int32_t count);
    // Out of range: reported, nothing changes. Else the last sphere's data and
    // states move into the index and the count drops by one.
    void eraseSwapBack(int32_t index);
    const Sphere* spheres() const { return spheres_; }
    int32_t sphereCapacity() const { return sphereCapacity_; }
    int32_t sphereCount() const { return sphereCount_; }
    int32_t sphereArrayHandle() const { return sphereArrayHandle_; }

    // Null values: no bands. More than 127 or a value above its successor:
    // reported, nothing changes. Else the squares of the values.
    void setDistanceBands(const float* values, int32_t count);
    int32_t bandCount() const { return bandThresholds_.size(); }
    const float* bandThresholds() const { return bandThresholds_.data(); }
    bool lastBandUnbounded() const { return lastBandUnbounded_; }

    void setReferencePoint(const Vector3& point);
    // The transform's instance id (0 = none).
    void setReferenceTransform(InstanceId transform) { referenceTransform_ = transform; }
    InstanceId referenceTransform() const { return referenceTransform_; }
    // The transform's world position when it resolves, else the point.
    Vector3 getReferencePoint() const;

    // Bit 7 of the last state sent to the script / bits 0-6 of the current state.
    bool isVisible(int32_t index) const { return (reportedStates_[index] & kCullingSphereVisible) != 0; }
    int32_t getDistanceBand(int32_t index) const { return currentStates_[index] & kCullingSphereBandMask; }
    const uint8_t* currentStates() const { return currentStates_.data(); }
    uint8_t* currentStates() { return currentStates_.data(); }
    const uint8_t* reportedStates() const { return reportedStates_.data(); }
    uint8_t* reportedStates() { return reportedStates_.data(); }

    // Scans from `first` to the count in use (with an output, at most
    // `outputLength` indices); matches are written to `output` when given and
    // counted. first must not be negative.
    int32_t queryIndices(bool visible, int32_t band, int32_t flags, int32_t* output, int32_t outputLength,
                         int32_t first) const;
    // Bit 0 visibility, bit 1 bands when there are band distances.
    int32_t cullMode() const {
        return kCullingGroupTestVisibility | (bandThresholds_.empty() ? 0 : kCullingGroupTestBands);
    }

    // The visible changes, then the others, as one call each to the script.
    void sendVisibleChanges();
    void sendOtherChanges();
    // One call to the script with changes gathered elsewhere.
    void sendEvents(const CullingSphereEvent* events, int32_t count) const;

private:
    void sendChanges(bool visiblePass);
    void freeHandle(int32_t handle);

    int32_t scriptHandle_ = 0;
    int32_t registryIndex_ = -1;
    InstanceId targetCameraId_ = 0;
    Sphere* spheres_ = nullptr;
    int32_t sphereCapacity_ = 0;
    int32_t sphereCount_ = 0;
    DynamicArray<uint8_t> currentStates_ = DynamicArray<uint8_t>(kMemSmallArray);
    DynamicArray<uint8_t> reportedStates_ = DynamicArray<uint8_t>(kMemSmallArray);
    Vector3 referencePoint_ = Vector3::zero();
    InstanceId referenceTransform_ = 0;
    DynamicArray<float> bandThresholds_ = DynamicArray<float>(kMemSmallArray);
    bool lastBandUnbounded_ = false;
    int32_t sphereArrayHandle_ = 0;
};

// The registry's add and remove (the last entry moves into the hole).
void registerCullingGroup(CullingGroup& group);
void unregisterCullingGroup(CullingGroup& group);

// One job range's work, for the culling jobs and their reference checks:
// spheres [first, end) of states, by mode; planes are the camera's.
struct CullingGroupRange {
    const Sphere* spheres;
    uint8_t* states;
    Vector3 referencePoint;
    const float* thresholds;
    int32_t bandCount;
    int32_t mode;
    bool clampToLastBand;
    int32_t first;
    int32_t end;
    // For the target camera's cull: the last reported states and room for
    // end - first events, filled with the range's changes (visible ones
    // first, then the others, each in index order) while the reported states
    // take the new ones. Null: no changes are gathered.
    uint8_t* reported;
    CullingSphereEvent* events;
    int32_t visibleEvents;
    int32_t otherEvents;
};
struct CullingParameters;
// occlusionContext: the query context's data when the camera culls with
// occlusion (the service then tests visibility), else null.
void cullGroupRange(CullingGroupRange& range, const CullingParameters& parameters, const void* occlusionContext);
// The range's changes into its event room (see CullingGroupRange).
void gatherRangeChanges(CullingGroupRange& range);

}  // namespace engine
