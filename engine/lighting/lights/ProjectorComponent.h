#pragma once
// A projector (class 119): projects its material onto the scene geometry
// inside a perspective or orthographic volume along the entity's forward
// axis. While it runs it is listed, under its material's render queue, in
// the renderer's ordered projector list (installed through
// installProjectorListHooks); each camera that queues its render nodes turns
// every listed projector it sees into one extra node that re-draws the
// queued objects inside the volume with the projector's material.
//
// Stored (version 2) after the toggleable component's fields: near, far,
// field of view, aspect, the orthographic byte (aligned after it), the
// orthographic half-height, the material reference and the ignored layers
// (a bit-mask record).
//
// Main thread only.

#include <cstdint>

#include "math/Matrix4x4.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class MaterialAsset;

constexpr float kProjectorDefaultNear = 0.1f;
constexpr float kProjectorDefaultFar = 100.0f;
constexpr float kProjectorDefaultFieldOfView = 60.0f;
constexpr float kProjectorDefaultOrthoHalfHeight = 10.0f;
// The smallest near distance, and the smallest gap between near and far.
constexpr float kProjectorMinimumNear = 0.01f;
constexpr float kProjectorMinimumClipGap = 0.01f;
// Field of view, aspect and half-height below this magnitude become the replacement, signed.
constexpr float kProjectorMinimumMagnitude = 1.0e-5f;
constexpr float kProjectorReplacementMagnitude = 1.0e-5f;
// The render queue a projector is listed under without material or for the geometry queue.
constexpr int32_t kProjectorFallbackQueue = 2501;
constexpr int32_t kProjectorGeometryQueue = 2000;

// Computed per camera and use, not stored.
struct ProjectorMatrices {
    Matrix4x4 projectionMatrix;  // world to projected texture coordinates 0..1 (after the divide)
    Matrix4x4 falloffMatrix;     // x = local depth / far
    Matrix4x4 depthMatrix;       // x = (local depth - near) / (far - near)
    Matrix4x4 clipMatrix;        // world to clip space: the volume's planes
    MaterialAsset* material = nullptr;
    int32_t subShaderIndex = 0;
    int32_t passCount = 0;  // of the material's shader's first subshader
};

// The renderer's ordered projector list.
struct ProjectorListHooks {
    void (*add)(int32_t renderQueue, InstanceId projector) = nullptr;
    // Every entry of the projector.
    void (*remove)(InstanceId projector) = nullptr;
};
// Replaces both; a default record removes them.
void installProjectorListHooks(const ProjectorListHooks& hooks);

class ProjectorComponent final : public ToggleableComponent {
public:
    ProjectorComponent(MemoryLabel label, int32_t mode);
    ~ProjectorComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // The defaults above, aspect 1, perspective, no ignored layers; the material stays.
    void resetToDefaults() override;
    // Repairs the clip distances and the small magnitudes (see the constants).
    void checkConsistency();
    void finishSetup(int32_t mode) override;
    // Listed again under the material's queue (or the fallback queue).
    void startRunning() override;
    void stopRunning() override;

    // The list key: the material's render queue, the fallback without one or for 2000.
    int32_t listedRenderQueue() const;
    // False (out untouched) without a transform in a hierarchy.
    bool computeMatrices(MaterialAsset* material, ProjectorMatrices& out) const;

    MaterialAsset* getMaterial() const;
    void setMaterial(MaterialAsset* material);
    float nearClip() const { return nearClip_; }
    float farClip() const { return farClip_; }
    float fieldOfView() const { return fieldOfView_; }
    float aspect() const { return aspect_; }
    bool orthographic() const { return orthographic_ != 0; }
    float orthoHalfHeight() const { return orthoHalfHeight_; }
    uint32_t ignoredLayers() const { return ignoredLayers_; }
    void setClipPlanes(float nearClip, float farClip) {
        nearClip_ = nearClip;
        farClip_ = farClip;
    }
    void setFieldOfView(float value) { fieldOfView_ = value; }
    void setAspect(float value) { aspect_ = value; }
    void setOrthographic(bool value) { orthographic_ = value ? 1 : 0; }
    void setOrthoHalfHeight(float value) { orthoHalfHeight_ = value; }
    void setIgnoredLayers(uint32_t mask) { ignoredLayers_ = mask; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    float nearClip_ = kProjectorDefaultNear;
    float farClip_ = kProjectorDefaultFar;
    float fieldOfView_ = kProjectorDefaultFieldOfView;
    float aspect_ = 1.0f;
    uint8_t orthographic_ = 0;
    float orthoHalfHeight_ = kProjectorDefaultOrthoHalfHeight;
    uint32_t ignoredLayers_ = 0;
    ObjectReference material_;
};

void registerProjectorComponentClass();

}  // namespace engine
