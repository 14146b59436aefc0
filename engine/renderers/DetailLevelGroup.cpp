/*
 * Swaps the meshes of an object by level of detail: each level has a relative height and a list of
 * renderers, and the group ties those renderers to one record in a shared manager. Registration
 * obtains a manager index and then claims the listed renderers, writing that index and a bit mask
 * of levels into their registry entries; unregistration undoes both. The index is the central
 * state: -1 means unregistered, 0 means registered without a record of its own because the group
 * is disabled or no manager exists, and other values name a manager record. Changes to levels,
 * size or reference point go through a full unregister and register, while transform and fade
 * changes update the record in place.
 */
#include "renderers/DetailLevelGroup.h"

#include <cfloat>
#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/nodes/RendererRegistry.h"
#include "math/Bounds.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/ReflectedObject.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DetailLevelGroupManager.h"
#include "renderers/RendererBase.h"

namespace engine {

namespace {

ClassDescriptor gDetailLevelGroupDescriptor{};

// Level ends of a new group, finest first.
constexpr float kDefaultRelativeHeights[3] = {0.6f, 0.3f, 0.1f};
constexpr const char* kForceLevelWarning =
    "The level to force is not below the group's level count, or the group is not registered";

// The message carries the change flags as an integer, which is reinterpreted here as unsigned bits
// for the scale test in onTransformChanged.
void onGroupTransformChanged(ReflectedObject* receiver, int32_t, MessageArgument& argument) {
    static_cast<DetailLevelGroup*>(receiver)->onTransformChanged(static_cast<uint32_t>(argument.value));
}

void initDetailLevelGroupClass() {
    getMessageDispatchTable().addHandler(gDetailLevelGroupDescriptor, messages::TransformChangedMessage,
                                         &onGroupTransformChanged, primitiveTypeDescriptor(kPrimitiveInt));
}

// Returns null while the renderer has no slot in the registry (index -1), so callers must check
// before writing level data.
RegistryEntry* entryOf(RendererBase* renderer) {
    if (renderer->registryIndex() == -1) return nullptr;
    return &getRendererRegistry()->entry(renderer->registryIndex());
}

// Yields null for an empty reference, an id that does not resolve, or an object that is not a
// renderer. The type check has to come before the static_cast, which verifies nothing itself.
RendererBase* resolveRenderer(const ObjectReference& reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId, true);
    if (object == nullptr || !object->isDerivedFrom(*RendererBase::staticDescriptor())) return nullptr;
    return static_cast<RendererBase*>(object);
}

}  // namespace

// The back pointer is cleared only where it still names this group, so a renderer that has since
// moved to another group keeps its new owner.
DetailLevelGroup::~DetailLevelGroup() {
    for (RendererBase* renderer : claimedRenderers_) {
        if (renderer->detailLevelGroup() == this) renderer->setDetailLevelGroup(nullptr);
    }
}

ClassDescriptor* DetailLevelGroup::staticDescriptor() { return &gDetailLevelGroupDescriptor; }
const ClassDescriptor* DetailLevelGroup::classDescriptor() const { return &gDetailLevelGroupDescriptor; }

void registerDetailLevelGroupClass() {
    ClassRegistration record = makeClassRegistration(
        &gDetailLevelGroupDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<DetailLevelGroup>,
        kClassNameDetailLevelGroup, kClassIdDetailLevelGroup, sizeof(DetailLevelGroup), false);
    record.startupHook = &initDetailLevelGroupClass;
    registerClassRecord(record);
}

// ---- Component life ----

void DetailLevelGroup::resetToDefaults() {
    EntityComponent::resetToDefaults();
    localReferencePoint_ = Vector3{0.0f, 0.0f, 0.0f};
    size_ = 1.0f;
    levels_.clear();
}

// Appends to the level list, so it relies on resetToDefaults having emptied it first; otherwise
// the three default levels would be added behind existing ones.
void DetailLevelGroup::resetAfterDefaults() {
    EntityComponent::resetAfterDefaults();
    for (float height : kDefaultRelativeHeights) {
        LodLevel level;
        level.relativeHeight = height;
        levels_.push_back(level);
    }
}

void DetailLevelGroup::checkConsistency() {
    ensureListedByEntity();
    // Levels beyond the limit are dropped from the end of the list, so the earlier, finer ones
    // survive.
    if (levels_.size() > kMaxLevels) levels_.resize(kMaxLevels);
}

bool DetailLevelGroup::entityActive() const {
    GameEntity* entity = getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

// Any earlier registration is dropped first, so running setup again claims the renderers afresh
// from the current level list and never holds two manager records.
void DetailLevelGroup::finishSetup(int32_t mode) {
    EntityComponent::finishSetup(mode);
    if (isRegistered()) unregisterFromManager();
    if (entityActive()) registerWithManager();
}

void DetailLevelGroup::deactivate(int32_t mode) {
    EntityComponent::deactivate(mode);
    if (isRegistered()) unregisterFromManager();
}

void DetailLevelGroup::prepareForDestruction() {
    if (isRegistered()) unregisterFromManager();
    EntityComponent::prepareForDestruction();
}

// Only a scale change can alter the world size, so a move or rotation just overwrites the
// reference point in the record and skips the fuller updateGroup call.
void DetailLevelGroup::onTransformChanged(uint32_t flags) {
    if (managerIndex_ == -1) return;
    DetailLevelGroupManager* manager = getDetailLevelGroupManager();
    if (manager == nullptr) return;
    const Vector3 point = worldReferencePoint();
    if ((flags & kTransformChangedScale) != 0) {
        manager->updateGroup(managerIndex_, this, point, worldSize());
    } else {
        manager->record(managerIndex_).worldReferencePoint = point;
    }
}

// ---- Properties ----

void DetailLevelGroup::reregister() {
    if (!isRegistered()) return;
    unregisterFromManager();
    registerWithManager();
}

// A disabled group on an active entity still registers, but with index 0. Its renderers therefore
// stay claimed and point at group 0 instead of becoming free for another group.
void DetailLevelGroup::setEnabled(bool enabled) {
    if ((enabled_ != 0) == enabled) return;
    enabled_ = enabled ? 1 : 0;
    if (isRegistered()) unregisterFromManager();
    if (entityActive()) registerWithManager();
}

void DetailLevelGroup::setLocalReferencePoint(const Vector3& point) {
    localReferencePoint_ = point;
    reregister();
}

void DetailLevelGroup::setSize(float size) {
    size_ = size;
    reregister();
}

void DetailLevelGroup::setLevels(const DynamicArray<LodLevel>& levels) {
    // Replacing the list before unregistering is fine because the release step walks
    // claimedRenderers_, not levels_, and so still finds the renderers of the old levels.
    levels_ = levels;
    reregister();
}

void DetailLevelGroup::setFadeMode(int32_t mode) {
    if (fadeMode_ == mode) return;
    fadeMode_ = mode;
    if (managerIndex_ == -1) return;
    if (DetailLevelGroupManager* manager = getDetailLevelGroupManager()) {
        // Fading does not affect which renderers belong to the group, so the record is refreshed
        // without releasing and reclaiming them.
        manager->updateGroup(managerIndex_, this, worldReferencePoint(), worldSize());
    }
}

void DetailLevelGroup::setAnimateCrossFading(bool animate) {
    if ((animateCrossFading_ != 0) == animate) return;
    animateCrossFading_ = animate ? 1 : 0;
    if (managerIndex_ == -1) return;
    if (DetailLevelGroupManager* manager = getDetailLevelGroupManager()) {
        manager->updateGroup(managerIndex_, this, worldReferencePoint(), worldSize());
    }
}

// Forces one level, or returns to automatic selection when the index is negative. An index at or
// past the level count, or an unregistered group, is reported and changes nothing.
void DetailLevelGroup::forceLevel(int32_t index) {
    DetailLevelGroupManager* manager = getDetailLevelGroupManager();
    if (index >= levels_.size() || managerIndex_ < 0) {
        reportError(kForceLevelWarning, 0, __FILE__, __LINE__, 512, getInstanceId());
        return;
    }
    // A disabled group (index 0) writes the reserved record, which selection never reads.
    if (manager == nullptr) return;
    // The mask has one bit per level: index 2 stores 1 << 2 = 4, and a negative index stores 0,
    // meaning nothing is forced.
    manager->record(managerIndex_).forcedMask = index < 0 ? 0u : 1u << index;
}

// Fits the reference point and size to the boxes of all listed renderers. With corners (-1, 0, -1)
// and (1, 3, 1) the centre becomes (0, 1.5, 0) and the size 3, the longest edge.
void DetailLevelGroup::recalculateBounds() {
    Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX};
    // Starting with low at the largest float and high at its negative lets the first box replace
    // both, whatever its position.
    Vector3 high = -low;
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    // Boxes are gathered in the group's own space because the results are stored as local values;
    // worldReferencePoint and worldSize apply the transform later.
    const Matrix4x4 worldToGroup = transform != nullptr ? transform->computeWorldToLocal() : Matrix4x4::identity();
    for (const LodLevel& level : levels_) {
        for (const ObjectReference& reference : level.renderers) {
            RendererBase* renderer = resolveRenderer(reference);
            if (renderer == nullptr || renderer->getEntity() == nullptr) continue;
            const AABB& local = renderer->renderData.localBounds;
            // Only a box with no extent on all three axes is skipped; a flat one, such as a quad,
            // still counts.
            if (local.extent.x == 0.0f && local.extent.y == 0.0f && local.extent.z == 0.0f) continue;
            Matrix4x4 rendererToWorld;
            renderer->getLocalToWorld(rendererToWorld);
            Matrix4x4 rendererToGroup;
            multiplyMatrix4x4(worldToGroup, rendererToWorld, rendererToGroup);
            AABB box;
            transformAABB(local, rendererToGroup, box);
            low = minComponents(low, box.center - box.extent);
            high = maxComponents(high, box.center + box.extent);
        }
    }
    Vector3 centre{0.0f, 0.0f, 0.0f};
    float size = 1.0f;
    // Corners still at their starting values mean that no box contributed, so the group falls back
    // to a centre at the origin and a size of 1.
    const bool untouched = (low.x == FLT_MAX && low.y == FLT_MAX && low.z == FLT_MAX) ||
                           (high.x == -FLT_MAX && high.y == -FLT_MAX && high.z == -FLT_MAX);
    if (!untouched) {
        centre = (low + high) * 0.5f;
        const Vector3 edges = (high - low) * 0.5f * 2.0f;
        size = std::fmax(edges.x, std::fmax(edges.y, edges.z));
    }
    // Both setters re-register a registered group, so its renderers are released and claimed again
    // twice, and its manager index may differ afterwards.
    setLocalReferencePoint(centre);
    setSize(size);
}

// ---- Derived ----

Vector3 DetailLevelGroup::worldReferencePoint() const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    return transform != nullptr ? transform->transformPoint(localReferencePoint_) : localReferencePoint_;
}

// Scales by the largest axis in absolute value, so mirroring does not give a negative size: size 2
// with scale (1, -3, 2) gives 6.
float DetailLevelGroup::worldSize() const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    if (transform == nullptr) return size_;
    const Vector3 scale = transform->getApproximateWorldScale();
    return size_ * std::fmax(std::fabs(scale.x), std::fmax(std::fabs(scale.y), std::fabs(scale.z)));
}

// ---- Used by renderers ----

uint32_t DetailLevelGroup::lodMaskForRenderer(const RendererBase* renderer) const {
    int32_t groupIndex = 0;
    uint32_t mask = 0;
    lodMaskForRenderer(renderer, groupIndex, mask);
    return mask;
}

// Computes the mask from the level lists, not from the registry entry, so it also works before
// registration, when groupIndex comes back as -1. A renderer listed in levels 0 and 2 gets 1 | 4 =
// 5.
void DetailLevelGroup::lodMaskForRenderer(const RendererBase* renderer, int32_t& groupIndex, uint32_t& mask) const {
    mask = 0;
    const InstanceId id = renderer != nullptr ? renderer->getInstanceId() : 0;
    for (int32_t level = 0; level < levels_.size() && level < 32; ++level) {
        for (const ObjectReference& reference : levels_[level].renderers) {
            if (reference.instanceId == id) {
                mask |= 1u << level;
                // One match settles the bit for this level; the outer loop goes on, since the
                // renderer may be listed in others.
                break;
            }
        }
    }
    groupIndex = managerIndex_;
}

// Returns the slot the renderer held, or the old count if it was not found. The last element fills
// the gap, so order is not kept, and the renderer's back pointer is left for the caller to handle.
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

// Adds the renderer once and sets its back pointer, but writes nothing to its registry entry;
// setManagerIndex fills in the group index there.
void DetailLevelGroup::claimRenderer(RendererBase* renderer) {
    for (RendererBase* claimed : claimedRenderers_) {
        if (claimed == renderer) return;
    }
    claimedRenderers_.push_back(renderer);
    renderer->setDetailLevelGroup(this);
}

// ---- Registration ----

void DetailLevelGroup::setManagerIndex(int32_t index) {
    managerIndex_ = index;
    for (RendererBase* renderer : claimedRenderers_) {
        if (RegistryEntry* entry = entryOf(renderer)) {
            entry->lodManagerIndex = 0;
            entry->lodGroupIndex = static_cast<uint16_t>(index);
        }
    }
}

void DetailLevelGroup::registerWithManager() {
    DetailLevelGroupManager* manager = getDetailLevelGroupManager();
    if (enabled_ != 0 && manager != nullptr) {
        managerIndex_ = manager->addGroup(this, worldReferencePoint(), worldSize());
    } else {
        managerIndex_ = 0;
    }
    // Must follow the index assignment, because claiming copies managerIndex_ into the registry
    // entries.
    claimRenderers();
}

// Renderers are released before the record is removed, so their entries no longer refer to it when
// it goes. Index 0 is reserved and not owned by this group, so it is not removed.
void DetailLevelGroup::unregisterFromManager() {
    if (managerIndex_ == -1) return;
    releaseRenderers();
    if (managerIndex_ != 0) {
        if (DetailLevelGroupManager* manager = getDetailLevelGroupManager()) manager->removeGroup(managerIndex_);
    }
    managerIndex_ = -1;
}

void DetailLevelGroup::claimRenderers() {
    for (int32_t level = 0; level < levels_.size() && level < kMaxLevels; ++level) {
        for (const ObjectReference& reference : levels_[level].renderers) {
            RendererBase* renderer = resolveRenderer(reference);
            if (renderer == nullptr) continue;
            DetailLevelGroup* owner = renderer->detailLevelGroup();
            // A renderer belongs to one group at a time: the first to claim it keeps it, and a
            // later group reports the conflict and passes over it.
            if (owner != nullptr && owner != this) {
                const StdString text =
                    formatString("Renderer %s is listed by detail-level group %s but already belongs to group %s",
                                 renderer->getName(), getName(), owner->getName());
                reportError(text.c_str(), 0, __FILE__, __LINE__, 512, renderer->getInstanceId());
                continue;
            }
            RegistryEntry* entry = entryOf(renderer);
            if (owner == this) {
                // The renderer was already claimed, so this level's bit is added to the mask.
                // Listed in levels 0 and 1, it gets 1 on the first visit and 1 | 2 = 3 on the
                // second.
                if (entry != nullptr) entry->lodMask |= 1u << level;
                continue;
            }
            renderer->setDetailLevelGroup(this);
            if (entry != nullptr) {
                entry->lodManagerIndex = 0;
                entry->lodGroupIndex = static_cast<uint16_t>(managerIndex_);
                // Plain assignment on the first claim discards any mask left from before; later
                // levels add to it.
                entry->lodMask = 1u << level;
            }
            claimedRenderers_.push_back(renderer);
        }
    }
}

// Clears ownership and level data together, so a released renderer can be claimed by another
// group. The list is emptied last because the loop reads it.
void DetailLevelGroup::releaseRenderers() {
    for (RendererBase* renderer : claimedRenderers_) {
        renderer->setDetailLevelGroup(nullptr);
        if (RegistryEntry* entry = entryOf(renderer)) {
            entry->lodManagerIndex = 0;
            entry->lodGroupIndex = 0;
            entry->lodMask = 0;
        }
    }
    claimedRenderers_.clear();
}

}  // namespace engine
