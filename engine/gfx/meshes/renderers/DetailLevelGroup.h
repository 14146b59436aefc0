#pragma once
// The component that turns a set of renderers into levels of detail of one
// object (class 205): up to eight levels, each with the renderers it draws.
// Here: its levels, its manager index and the renderers it claims, with the
// two queries renderers make of it; the selection itself lives with the
// detail-level manager.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/entities/EntityComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class RendererBase;

struct LodLevel {
    float relativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    DynamicArray<ObjectReference> renderers = DynamicArray<ObjectReference>(kMemSmallArray);
};

class DetailLevelGroup : public EntityComponent {
public:
    static constexpr int32_t kMaxLevels = 8;

    DetailLevelGroup(MemoryLabel label, int32_t mode) : EntityComponent(label, mode) {}
    ~DetailLevelGroup() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // OR of 1 << i over every level whose renderer list names the renderer;
    // the group index is the manager index.
    uint32_t lodMaskForRenderer(const RendererBase* renderer) const;
    void lodMaskForRenderer(const RendererBase* renderer, int32_t& groupIndex, uint32_t& mask) const;
    // Swap-with-last out of the claimed renderers; the index where it was, or the count when absent.
    int32_t removeRenderer(RendererBase* renderer);
    // The renderer points at this group and is claimed once.
    void claimRenderer(RendererBase* renderer);

    int32_t managerIndex() const { return managerIndex_; }
    void setManagerIndex(int32_t index) { managerIndex_ = index; }
    DynamicArray<LodLevel>& levels() { return levels_; }
    const DynamicArray<RendererBase*>& claimedRenderers() const { return claimedRenderers_; }

private:
    DynamicArray<LodLevel> levels_ = DynamicArray<LodLevel>(kMemSmallArray);
    // -1 not registered; 0 registered while disabled; n >= 1 the manager's record.
    int32_t managerIndex_ = -1;
    DynamicArray<RendererBase*> claimedRenderers_ = DynamicArray<RendererBase*>(kMemSmallArray);
};

void registerDetailLevelGroupClass();

}  // namespace engine
