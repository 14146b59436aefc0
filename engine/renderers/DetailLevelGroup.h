#pragma once
// The component that turns a set of renderers into levels of detail of one
// object (class 205): up to eight levels, each a relative screen height at
// which the level ends, a cross-fade width and the renderers it draws. While
// its entity is active and the group enabled, it holds a record in the
// detail-level manager; while registered at all it claims its renderers,
// writing its manager index and each renderer's level mask into the
// renderer's registry entry. The group draws nothing.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"
#include "objects/entities/EntityComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class RendererBase;

// How levels blend.
enum LodFadeMode : int32_t { kLodFadeNone = 0, kLodFadeCrossFade = 1, kLodFadeProgressive = 2 };

struct LodLevel {
    static constexpr const char* kTypeName = "LodLevel";
    float relativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    DynamicArray<ObjectReference> renderers = DynamicArray<ObjectReference>(kMemSmallArray);

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("relativeHeight", relativeHeight, 0);
        kind.field("fadeTransitionWidth", fadeTransitionWidth, 0);
        kind.field("renderers", renderers, 0);
    }
};

class DetailLevelGroup : public EntityComponent {
public:
    static constexpr int32_t kMaxLevels = 8;
    static constexpr int32_t kClassVersion = 2;

    DetailLevelGroup(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}
    ~DetailLevelGroup() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // ---- Component life ----
    // Reference point (0, 0, 0), size 1, no levels.
    void resetToDefaults() override;
    // Three levels without renderers (new objects only).
    void resetAfterDefaults() override;
    // At most eight levels.
    void checkConsistency();
    // Activation: one fresh registration when the entity is active with its parents.
    void finishSetup(int32_t mode) override;
    void deactivate(int32_t mode) override;
    void prepareForDestruction() override;
    // Flags of TransformChangedMessage: bit 3 rescales, the rest only moves the point.
    void onTransformChanged(uint32_t flags);

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // ---- Properties ----
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_ != 0; }
    void setLocalReferencePoint(const Vector3& point);
    void setSize(float size);
    void setLevels(const DynamicArray<LodLevel>& levels);
    void setFadeMode(int32_t mode);
    void setAnimateCrossFading(bool animate);
    const Vector3& localReferencePoint() const { return localReferencePoint_; }
    float size() const { return size_; }
    int32_t fadeMode() const { return fadeMode_; }
    bool animateCrossFading() const { return animateCrossFading_ != 0; }
    // No range check: callers stay below the count.
    LodLevel& getLevel(int32_t index) { return levels_[index]; }
    int32_t levelCount() const { return levels_.size(); }
    DynamicArray<LodLevel>& levels() { return levels_; }
    const DynamicArray<LodLevel>& levels() const { return levels_; }
    // The manager record's forced mask: 1 << index, or none for a negative index.
    void forceLevel(int32_t index);
    // Reference point and size from the bounds of every level's renderers.
    void recalculateBounds();

    // ---- Derived ----
    Vector3 worldReferencePoint() const;
    float worldSize() const;

    // ---- Used by renderers ----
    // OR of 1 << i over every level whose renderer list names the renderer;
    // the group index is the manager index.
    uint32_t lodMaskForRenderer(const RendererBase* renderer) const;
    void lodMaskForRenderer(const RendererBase* renderer, int32_t& groupIndex, uint32_t& mask) const;
    // Swap-with-last out of the claimed renderers; the index where it was, or the count when absent.
    int32_t removeRenderer(RendererBase* renderer);
    // The renderer points at this group and is held once (no registry write).
    void claimRenderer(RendererBase* renderer);

    // ---- Registration ----
    // -1 not registered; 0 registered while disabled; n >= 1 the manager's record.
    int32_t managerIndex() const { return managerIndex_; }
    // The manager moved the record: claimed renderers' entries follow.
    void setManagerIndex(int32_t index);
    bool isRegistered() const { return managerIndex_ != -1; }
    void registerWithManager();
    void unregisterFromManager();
    const DynamicArray<RendererBase*>& claimedRenderers() const { return claimedRenderers_; }

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    void claimRenderers();
    void releaseRenderers();
    void reregister();
    bool entityActive() const;

    Vector3 localReferencePoint_{0.0f, 0.0f, 0.0f};
    float size_ = 1.0f;
    int32_t fadeMode_ = kLodFadeNone;
    uint8_t animateCrossFading_ = 0;
    DynamicArray<LodLevel> levels_ = DynamicArray<LodLevel>(kMemSmallArray);
    int32_t managerIndex_ = -1;
    uint8_t enabled_ = 1;
    DynamicArray<RendererBase*> claimedRenderers_ = DynamicArray<RendererBase*>(kMemSmallArray);
};

void registerDetailLevelGroupClass();

}  // namespace engine
