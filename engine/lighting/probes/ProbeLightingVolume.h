#pragma once
// A probe-lighting volume (class 259): bakes the scene's light-probe lighting
// over a box into a grid at run time, so that large renderers get lighting
// that varies across them. The box is the bounds of the volume-lit renderers
// under the entity (light-probe mode 2, on active entities), measured in the
// transform's local space (mode 0) or in world space (mode 1), or a custom
// box in local space (mode 2). The grid resolution follows `density` or is
// given per axis; every axis holds 1..32 cells.
//
// While running the volume is listed in the process's ProbeLightingVolumeList;
// the frame update (ProbeVolumeSampling.h) recomputes its bounds and
// resolution, resamples it when needed and writes its render record.
//
// Stored after the toggleable component's fields: boundsMode,
// customResolution (x, y, z), density, customBoundsSize, customBoundsOffset,
// resolutionMode, cellCentredSamples, refreshMode (all 32-bit).
//
// Main thread only.

#include <cstdint>

#include "lighting/probes/ProbeVolumeRenderRecord.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "objects/entities/ToggleableComponent.h"

namespace engine {

class TransformComponent;

enum VolumeBoundsMode : int32_t {
    kVolumeBoundsLocalRenderers = 0,
    kVolumeBoundsWorldRenderers = 1,
    kVolumeBoundsCustom = 2,
};
enum VolumeResolutionMode : int32_t {
    kVolumeResolutionAutomatic = 0,
};
enum VolumeRefreshMode : int32_t {
    kVolumeRefreshAutomatic = 0,
    kVolumeRefreshEveryFrame = 1,
    kVolumeRefreshOnRequest = 2,
};

constexpr float kVolumeDefaultDensity = 0.25f;
constexpr float kVolumeMinimumDensity = 0.0001f;
constexpr uint32_t kVolumeMaxResolution = 32;
// Renderer bounds whose squared extents are at or below this are skipped.
constexpr float kVolumeRendererMinSqrExtent = 1.0e-6f;
// The empty-box start: an empty box has minimum S and maximum -S. A custom
// size equal to S is "not set yet".
constexpr float kVolumeUnsetSize = kLargeFloat;
inline Vector3 volumeUnsetSizeVector() { return Vector3(kVolumeUnsetSize, kVolumeUnsetSize, kVolumeUnsetSize); }

// Cells per axis for a size and density: n = round-half-up of size x density,
// then the nearer power of two (ties to the larger), 1..32. A value beyond
// the integer range gives 32 and NaN gives 1.
uint32_t automaticVolumeResolution(float size, float density);

class ProbeLightingVolume final : public ToggleableComponent {
public:
    ProbeLightingVolume(MemoryLabel label, int32_t mode);
    ~ProbeLightingVolume() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void resetToDefaults() override;
    // Clamps customResolution to 1..32 and density to [minimum, 1], then
    // takes the custom box from the renderers when mode 2 has none yet.
    void checkConsistency();
    void finishSetup(int32_t mode) override;
    // Joins and leaves the volume list.
    void startRunning() override;
    void stopRunning() override;
    // Destroys the volume textures first.
    void prepareForDestruction() override;

    void updateBounds();
    void updateResolution();
    // Only in mode 2 while the custom size is unset.
    void initCustomBoundsFromRenderers();
    // Modes 0 and 2: the transform's local-to-world (times the offset in mode
    // 2) and true; mode 1: the identity and false.
    bool getVolumeToWorld(Matrix4x4& out) const;
    // The inverse mapping: world positions to the volume space the cells are
    // laid out in (the identity in mode 1).
    void getWorldToVolume(Matrix4x4& out) const;
    // boundsExtents widened per axis by r / max(r - 1, 1) unless cell-centred.
    void getSamplingBounds(Vector3& centre, Vector3& extents) const;

    int32_t boundsMode() const { return boundsMode_; }
    const uint32_t* customResolution() const { return customResolution_; }
    float density() const { return density_; }
    const Vector3& customBoundsSize() const { return customBoundsSize_; }
    const Vector3& customBoundsOffset() const { return customBoundsOffset_; }
    int32_t resolutionMode() const { return resolutionMode_; }
    bool cellCentredSamples() const { return cellCentredSamples_ != 0; }
    int32_t refreshMode() const { return refreshMode_; }

    // Script setters: store, and ask for a resample when the value changed.
    void setBoundsMode(int32_t mode);
    void setCustomResolution(uint32_t x, uint32_t y, uint32_t z);
    void setDensity(float density);
    void setCustomBoundsSize(const Vector3& size);
    void setCustomBoundsOffset(const Vector3& offset);
    void setResolutionMode(int32_t mode);
    void setCellCentredSamples(bool value);
    void setRefreshMode(int32_t mode);
    void requestRefresh() { needsRefresh_ = 1; }

    const Vector3& boundsCentre() const { return boundsCentre_; }
    const Vector3& boundsExtents() const { return boundsExtents_; }
    const AABB& worldBounds() const { return worldBounds_; }
    const uint32_t* resolution() const { return resolution_; }
    int16_t listIndex() const { return listIndex_; }
    void setListIndex(int16_t index) { listIndex_ = index; }
    bool needsRefresh() const { return needsRefresh_ != 0; }
    void clearNeedsRefresh() { needsRefresh_ = 0; }
    InstanceId volumeTexture(int32_t slot) const { return volumeTextures_[slot]; }
    void setVolumeTexture(int32_t slot, InstanceId id) { volumeTextures_[slot] = id; }
    int32_t currentTexture() const { return currentTexture_; }
    void flipCurrentTexture() { currentTexture_ = (currentTexture_ - 1) & 1; }

    // ProbeVolumeSampling.cpp: both textures exist at 4rx x ry x rz; the
    // render record of this frame; both textures destroyed.
    void ensureTextures();
    ProbeVolumeRenderRecord fillRenderRecord() const;
    void releaseTextures();

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    TransformComponent* transform() const;

    int32_t boundsMode_ = kVolumeBoundsLocalRenderers;
    uint32_t customResolution_[3] = {2, 2, 2};
    float density_ = kVolumeDefaultDensity;
    Vector3 customBoundsSize_ = volumeUnsetSizeVector();
    Vector3 customBoundsOffset_ = Vector3::zero();
    int32_t resolutionMode_ = kVolumeResolutionAutomatic;
    int32_t cellCentredSamples_ = 0;
    int32_t refreshMode_ = kVolumeRefreshAutomatic;

    Vector3 boundsCentre_ = Vector3::zero();
    Vector3 boundsExtents_ = Vector3::zero();
    AABB worldBounds_{};
    uint32_t resolution_[3] = {1, 1, 1};
    int16_t listIndex_ = -1;
    uint8_t needsRefresh_ = 1;
    InstanceId volumeTextures_[2] = {0, 0};
    int32_t currentTexture_ = 0;
};

// The bounds walks over the hierarchy under `root`; see the .cpp for their
// rules. Iterative: the depth of a hierarchy read from a file costs no stack.
void accumulateWorldRendererBounds(TransformComponent* root, CornerBox& box);
void accumulateLocalRendererBounds(const Matrix4x4& worldToVolume, TransformComponent* root, CornerBox& box);
// The cached tetrahedron of the first volume-lit renderer under `root` in
// depth-first order (an entity's own components before its children); the
// hint is kept when it is not -1 already.
void findFirstProbeVolumeRendererHint(TransformComponent* root, int32_t& hint);

void registerProbeLightingVolumeClass();

}  // namespace engine
