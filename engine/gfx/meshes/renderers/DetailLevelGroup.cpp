/*
 * Keeps the link between a group and the renderers it has claimed, and answers which detail levels
 * list a given renderer. Claiming writes both sides, the group's list and the renderer's pointer
 * back, whereas removal edits the list alone. The level masks come from the references stored in
 * the levels, not from the claimed list.
 */
#include "gfx/meshes/renderers/DetailLevelGroup.h"

#include "gfx/meshes/renderers/RendererBase.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

ClassDescriptor gDetailLevelGroupDescriptor{};

}  // namespace

DetailLevelGroup::~DetailLevelGroup() {
    for (RendererBase* renderer : claimedRenderers_) {
        // Another group may have claimed the renderer since, and its pointer must then survive.
        if (renderer->detailLevelGroup() == this) renderer->setDetailLevelGroup(nullptr);
    }
}

ClassDescriptor* DetailLevelGroup::staticDescriptor() { return &gDetailLevelGroupDescriptor; }
const ClassDescriptor* DetailLevelGroup::classDescriptor() const { return &gDetailLevelGroupDescriptor; }

void registerDetailLevelGroupClass() {
    ClassRegistration record = makeClassRegistration(
        &gDetailLevelGroupDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<DetailLevelGroup>,
        kClassNameDetailLevelGroup, kClassIdDetailLevelGroup, sizeof(DetailLevelGroup), false);
    registerClassRecord(record);
}

uint32_t DetailLevelGroup::lodMaskForRenderer(const RendererBase* renderer) const {
    int32_t groupIndex = 0;
    uint32_t mask = 0;
    lodMaskForRenderer(renderer, groupIndex, mask);
    return mask;
}

void DetailLevelGroup::lodMaskForRenderer(const RendererBase* renderer, int32_t& groupIndex, uint32_t& mask) const {
    mask = 0;
    const InstanceId id = renderer != nullptr ? renderer->getInstanceId() : 0;
    // Bit n stands for level n, so a renderer in levels 0 and 2 yields 5. The bound of 32 keeps
    // the shift within the mask's width.
    for (int32_t level = 0; level < levels_.size() && level < 32; ++level) {
        for (const ObjectReference& reference : levels_[level].renderers) {
            if (reference.instanceId == id) {
                mask |= 1u << level;
                break;
            }
        }
    }
    groupIndex = managerIndex_;
}

// Fills the gap with the last entry, so order changes: removing A from A B C leaves C B and
// returns 0. A return equal to the old count means it was not found.
int32_t DetailLevelGroup::removeRenderer(RendererBase* renderer) {
    const int32_t count = claimedRenderers_.size();
    for (int32_t i = 0; i < count; ++i) {
        if (claimedRenderers_[i] != renderer) continue;
        claimedRenderers_[i] = claimedRenderers_.back();
        claimedRenderers_.pop_back();
        return i;
    }
    return count;
}

void DetailLevelGroup::claimRenderer(RendererBase* renderer) {
    for (RendererBase* claimed : claimedRenderers_) {
        if (claimed == renderer) return;
    }
    claimedRenderers_.push_back(renderer);
    renderer->setDetailLevelGroup(this);
}

}  // namespace engine
