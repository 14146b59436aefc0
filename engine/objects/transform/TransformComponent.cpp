/*
 * Places an entity in the scene tree and keeps its position, rotation and scale in a hierarchy
 * record shared by the whole tree. A component reaches its data through nodeRef_, a record pointer
 * plus node index, while parent_ and children_ hold the tree links. Setters write to the record
 * and, when it reports a change, go through notifyChanged, which delivers messages and then queues
 * the hierarchy for polling systems. Handlers may destroy or move transforms, so code that runs
 * after a delivery checks by instance id that its objects still live. The stored fields carry the
 * placement while no record exists.
 */
#include "objects/transform/TransformComponent.h"

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "math/EulerAngles.h"
#include "math/MathUtils.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/SceneRoots.h"
#include "objects/transform/TransformChangeDispatcher.h"

namespace engine {

namespace {

ClassDescriptor gTransformComponentDescriptor;
SceneRootDirectory* gSceneRootDirectory;
// Nesting depth of findByPath calls across all transforms, kept by PathDepthGuard.
int32_t gPathDepth;

// The one bit that interestMask reports and setInterestMask reads back; other bits of the mask are
// ignored here.
constexpr uint32_t kEntityListensToTransform = 0x8;
constexpr uint32_t kFirstSetupFlags = kTransformChangedInternal | kTransformChangedScale | kTransformChangedRotation |
                                      kTransformChangedPosition;

bool entityListens(const GameEntity* entity) {
    return entity != nullptr && entityHandlesMessage(*entity, messages::TransformChangedMessage);
}

}  // namespace

void installSceneRootDirectory(SceneRootDirectory* directory) { gSceneRootDirectory = directory; }
SceneRootDirectory* getSceneRootDirectory() { return gSceneRootDirectory; }

TransformComponent::TransformComponent(MemoryLabel label, int32_t mode)
    : EntityComponent(label, mode), children_(label), sceneLink_{nullptr, nullptr, this} {}

TransformComponent::~TransformComponent() = default;

ClassDescriptor* TransformComponent::staticDescriptor() { return &gTransformComponentDescriptor; }
const ClassDescriptor* TransformComponent::classDescriptor() const { return &gTransformComponentDescriptor; }

void TransformComponent::initializeClass() {
    // The dispatcher comes first because it registers the has-changed bit; shutdown runs the two
    // steps in reverse.
    TransformChangeDispatcher::create();
    installTransformPreparationHooks();
}
void TransformComponent::shutdownClass() {
    uninstallTransformPreparationHooks();
    TransformChangeDispatcher::destroy();
}

// ---- Lifecycle ----

void TransformComponent::resetToDefaults() {
    storedRotation = Quaternion::identity();
    storedPosition = Vector3::zero();
    storedScale = Vector3::one();
}

// A new transform has its stored placement written into the record before the groups are marked
// and messages go out, so handlers already read the final values. Joining a scene comes last, and
// joinSceneAsRoot itself turns away children and persistent objects.
void TransformComponent::finishSetup(int32_t mode) {
    EntityComponent::finishSetup(mode);
    if (nodeRef_.hierarchy == nullptr) rebuildHierarchy();
    TransformHierarchy* h = nodeRef_.hierarchy;
    if (mode == kSetupAfterCreation && h != nullptr) {
        h->storeTrs(nodeRef_.index, storedPosition, storedRotation, storedScale);
        h->markAllGroups(nodeRef_.index);
        h->deliverMessages(nodeRef_.index, kFirstSetupFlags);
        queueTransformHierarchy(*h);
    }
    if (!sceneLink_.isLinked()) joinSceneAsRoot(nullptr);
}

// Picks the preferred scene, then the last loaded one, then the current one. Without a directory
// or a scene the transform simply stays unlinked.
void TransformComponent::joinSceneAsRoot(LoadedScene* preferred) {
    if (parent_ != nullptr || isPersistent()) return;
    LoadedScene* scene = preferred;
    if (scene == nullptr && gSceneRootDirectory != nullptr) {
        scene = gSceneRootDirectory->lastLoadedScene();
        if (scene == nullptr) scene = gSceneRootDirectory->currentScene();
    }
    if (scene != nullptr) scene->addRootTransform(*this);
}

void TransformComponent::leaveScene() {
    if (sceneLink_.isLinked() && ownerScene_ != nullptr) ownerScene_->removeRootTransform(*this);
}

void TransformComponent::prepareForDestruction() {
    EntityComponent::prepareForDestruction();
    if (parent_ == nullptr) leaveScene();
    // Only the transform at node 0 frees the record, since all the others in the tree share it.
    // The reference is cleared in either case, so later calls that test for a null hierarchy
    // return early.
    if (nodeRef_.hierarchy != nullptr && nodeRef_.index == 0) TransformHierarchy::destroy(nodeRef_.hierarchy);
    nodeRef_.hierarchy = nullptr;
}

uint32_t TransformComponent::interestMask() const {
    return entityListens(getEntity()) ? kEntityListensToTransform : 0;
}

void TransformComponent::setInterestMask(uint32_t mask) {
    if (nodeRef_.hierarchy == nullptr) return;
    nodeRef_.hierarchy->setListener(nodeRef_.index, (mask & kEntityListensToTransform) != 0);
}

// Copies the live placement back into the stored fields, which would otherwise keep the values
// from before the record was last changed.
void TransformComponent::syncStoredTrs() {
    if (nodeRef_.hierarchy == nullptr) return;
    const TransformTrs& t = trs();
    storedPosition = t.position.xyz();
    storedRotation = t.rotation;
    storedScale = t.scale.xyz();
}

// Dissolves the record for the whole tree, whichever member it is called on: the walk starts at
// node 0 and follows next for as many steps as the root's subtree has nodes.
void TransformComponent::releaseHierarchy() {
    TransformHierarchy* h = nodeRef_.hierarchy;
    if (h == nullptr) return;
    const int32_t n = h->subtreeSize[0];
    int32_t node = 0;
    for (int32_t k = 0; k < n; ++k) {
        TransformComponent* component = h->components[node];
        // Must come before the reference is cleared, because syncStoredTrs does nothing without a
        // hierarchy and the placement would be lost with the record.
        component->syncStoredTrs();
        component->nodeRef_ = TransformNodeRef{nullptr, -1};
        node = h->next[node];
    }
    TransformHierarchy::destroy(h);
}

void TransformComponent::ensureHierarchy() {
    if (nodeRef_.hierarchy == nullptr) rebuildHierarchy();
}

// ---- Storage over the whole tree ----

void TransformComponent::resizeHierarchy(uint32_t capacity) {
    TransformHierarchy* old = nodeRef_.hierarchy;
    if (old == nullptr || old->capacity == capacity) return;
    // Every member moves into the new record: a smaller one could not hold them.
    if (capacity < static_cast<uint32_t>(old->subtreeSize[0])) return;
    TransformHierarchy* fresh = TransformHierarchy::create(capacity);
    if (fresh == nullptr) return;
    // The fresh record is filled with the storage group's bits, which tells systems registered for
    // that group that the nodes have moved to other memory.
    TransformHierarchy::copyIntoFresh(*old, 0, *fresh, transformGroupMask(kTransformGroupStorage), false);
    // Components have to point at the new record before the old one is destroyed; their nodeRef_
    // would otherwise refer to freed memory.
    fresh->repointComponents(0);
    TransformHierarchy::destroy(old);
    queueTransformHierarchy(*fresh);
}

void TransformComponent::setHierarchyCapacity(int32_t capacity) {
    if (nodeRef_.hierarchy == nullptr) return;
    // Unlike resizeHierarchy, which silently ignores a capacity that is too small, this reports
    // it. The signed comparison also catches negative values before the cast to unsigned.
    if (capacity < hierarchyCount()) {
        StdString text = formatString("The hierarchy of '%s' holds %d transforms; a capacity of %d cannot hold them",
                                      getName(), hierarchyCount(), capacity);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    resizeHierarchy(static_cast<uint32_t>(capacity));
}

void TransformComponent::reserveNodes(int32_t extra) {
    TransformHierarchy* h = nodeRef_.hierarchy;
    if (h == nullptr) return;
    const int32_t needed = extra + h->subtreeSize[0];
    // Grows to twice the need so that repeated insertions seldom reallocate: 5 nodes plus 4 extra
    // need 9, and a capacity of 8 becomes 18. A capacity that already suffices is left alone.
    if (h->capacity < static_cast<uint32_t>(needed)) resizeHierarchy(2u * static_cast<uint32_t>(needed));
}

// ---- Local placement ----

void TransformComponent::setLocalPosition(const Vector3& position) {
    // Like the other placement setters, this needs an existing hierarchy; ensureHierarchy builds
    // one where it is missing.
    TransformHierarchy& h = *nodeRef_.hierarchy;
    if (h.listenerCount == 0) {
        // Nobody to tell: the marking walk also leaves what the delivery would.
        if (h.storeLocalPosition(nodeRef_.index, position)) {
            h.markSubtreeChangedClearingPending(nodeRef_.index, h.positionGroupMask);
            queueTransformHierarchy(h);
        }
        return;
    }
    // With listeners present the full path is taken, and a store that reports no change sends
    // nothing.
    if (h.setLocalPosition(nodeRef_.index, position)) notifyChanged(kTransformChangedPosition);
}

void TransformComponent::setLocalRotation(const Quaternion& rotation) {
    if (nodeRef_.hierarchy->setLocalRotation(nodeRef_.index, rotation)) notifyChanged(kTransformChangedRotation);
}

void TransformComponent::setLocalScale(const Vector3& scale) {
    if (nodeRef_.hierarchy->setLocalScale(nodeRef_.index, TrsVector::of(scale))) {
        // A scale change is announced with the position and rotation flags as well, so listeners
        // to any of the three hear of it.
        notifyChanged(kTransformChangedScale | kTransformChangedRotation | kTransformChangedPosition);
    }
}

void TransformComponent::setLocalPositionRotationScale(const Vector3& position, const Quaternion& rotation,
                                                       const Vector3& scale) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    // Both stores run before any message, so handlers see the complete placement and get one
    // notification instead of two. The scale result is tested first because its flags include
    // those of the other case.
    const bool placed = h.setLocalPositionRotation(nodeRef_.index, position, rotation);
    const bool scaled = h.setLocalScale(nodeRef_.index, TrsVector::of(scale));
    if (scaled) {
        notifyChanged(kTransformChangedScale | kTransformChangedRotation | kTransformChangedPosition);
    } else if (placed) {
        notifyChanged(kTransformChangedRotation | kTransformChangedPosition);
    }
}

void TransformComponent::setLocalEulerAngles(const Vector3& angles, int32_t order) {
    if (nodeRef_.hierarchy->setLocalEulerAngles(nodeRef_.index, angles, order)) {
        notifyChanged(kTransformChangedRotation);
    }
}

Vector3 TransformComponent::getLocalEulerAngles(int32_t order) const {
    Vector3 angles = Vector3::zero();
    quaternionToEulerForOrder(angles, getLocalRotation(), order);
    // The conversion yields radians; the factor brings them to the unit in which angles are handed
    // out.
    return angles * kTransformRadiansToAngle;
}

void TransformComponent::rotateLocal(const Vector3& axis, float angle) {
    const double squared = static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                           static_cast<double>(axis.z) * axis.z;
    // Written as a negated comparison so that an axis containing NaN is rejected together with one
    // too short to normalize.
    if (!(squared > kNormalizeEpsilon)) return;
    const Vector3 unit = axis * static_cast<float>(1.0 / std::sqrt(squared));
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    // Builds the quaternion from the unit axis and half the angle, in radians. For axis (0, 0, 2)
    // and an angle of pi/2, the squared length is 4, the unit axis (0, 0, 1), and the turn about
    // (0, 0, 0.707, 0.707).
    const Quaternion turn{unit.x * s, unit.y * s, unit.z * s, std::cos(half)};
    setLocalRotation(turn * getLocalRotation());
}

// The deferred setters store the value at once but only note the change in the node's pending
// flags. Messages go out when flushPendingMessages runs on this transform or on one above it.
void TransformComponent::setLocalPositionDeferred(const Vector3& position) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    if (h.setLocalPosition(nodeRef_.index, position)) h.pendingFlags[nodeRef_.index] |= kTransformChangedPosition;
}

void TransformComponent::setLocalRotationDeferred(const Quaternion& rotation) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    if (h.setLocalRotation(nodeRef_.index, rotation)) h.pendingFlags[nodeRef_.index] |= kTransformChangedRotation;
}

void TransformComponent::setLocalScaleDeferred(const Vector3& scale) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    if (h.setLocalScale(nodeRef_.index, TrsVector::of(scale))) h.pendingFlags[nodeRef_.index] |= kTransformChangedScale;
}

// ---- World placement ----

Matrix3x3 TransformComponent::getWorldScaleMatrix() const {
    return nodeRef_.hierarchy->worldScaleMatrix(nodeRef_.index, getWorldRotation());
}

Vector3 TransformComponent::getApproximateWorldScale() const {
    const Matrix3x3 m = getWorldScaleMatrix();
    // Only the diagonal is kept. The off-diagonal terms, which appear when rotated nodes sit under
    // unevenly scaled ones, are dropped, hence only an approximation.
    return {m.get(0, 0), m.get(1, 1), m.get(2, 2)};
}

void TransformComponent::setWorldPosition(const Vector3& position) {
    if (nodeRef_.hierarchy->setWorldPosition(nodeRef_.index, position)) notifyChanged(kTransformChangedPosition);
}

// The quiet variants change the placement without sending messages, noting a pending flag or
// queueing the hierarchy from here. A caller that needs listeners informed has to see to it
// separately.
void TransformComponent::setWorldPositionQuiet(const Vector3& position) {
    nodeRef_.hierarchy->setWorldPosition(nodeRef_.index, position);
}

void TransformComponent::setWorldRotationQuiet(const Quaternion& rotation) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    const int32_t parent = h.parentIndex[nodeRef_.index];
    // The record holds local rotations, so a world rotation is first brought into the parent's
    // space. A parent index of -1 marks the root node, where local and world are the same.
    const Quaternion local = parent != -1 ? h.inverseTransformRotation(parent, rotation) : rotation;
    h.setLocalRotation(nodeRef_.index, local);
}

void TransformComponent::setWorldRotation(const Quaternion& rotation) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    const int32_t parent = h.parentIndex[nodeRef_.index];
    const Quaternion local = parent != -1 ? h.inverseTransformRotation(parent, rotation) : rotation;
    if (h.setLocalRotation(nodeRef_.index, local)) notifyChanged(kTransformChangedRotation);
}

void TransformComponent::setWorldEulerAngles(const Vector3& angles, int32_t order) {
    setWorldRotation(TransformHierarchy::eulerRotation(angles, order));
}

namespace {

bool storeWorldPositionRotation(TransformHierarchy& h, int32_t index, const Vector3& position,
                                const Quaternion& rotation) {
    Vector3 p = position;
    Quaternion q = rotation;
    const int32_t parent = h.parentIndex[index];
    // Position and rotation are converted in place, in one call, and then stored together, so the
    // result is a single changed-or-not answer for both.
    if (parent != -1) h.inverseTransformPositionRotation(parent, p, q);
    return h.setLocalPositionRotation(index, p, q);
}

}  // namespace

void TransformComponent::setWorldPositionRotation(const Vector3& position, const Quaternion& rotation) {
    if (storeWorldPositionRotation(*nodeRef_.hierarchy, nodeRef_.index, position, rotation)) {
        notifyChanged(kTransformChangedPosition | kTransformChangedRotation);
    }
}

void TransformComponent::setWorldPositionRotationQuiet(const Vector3& position, const Quaternion& rotation) {
    storeWorldPositionRotation(*nodeRef_.hierarchy, nodeRef_.index, position, rotation);
}

void TransformComponent::rotateInWorld(const Vector3& axis, float angle) {
    if (nodeRef_.hierarchy->rotateInWorld(nodeRef_.index, axis, angle)) notifyChanged(kTransformChangedRotation);
}

void TransformComponent::placeLocalPointAt(const Vector3& target, const Vector3& localPoint) {
    TransformHierarchy& h = *nodeRef_.hierarchy;
    // Moves the origin by the distance the point still has to go. Along one axis, with the origin
    // at 10, the point at 13 and the target at 20, the new origin is 20 - 13 + 10 = 17, and the
    // point lands on 20 because rotation and scale stay as they are.
    const Vector3 world = target - h.transformPoint(nodeRef_.index, localPoint) + h.worldPosition(nodeRef_.index);
    if (h.setWorldPosition(nodeRef_.index, world)) notifyChanged(kTransformChangedPosition);
}

Matrix4x4 TransformComponent::computeLocalToWorld() const {
    return TransformHierarchy::toMatrix4x4(nodeRef_.hierarchy->localToWorldMatrix(nodeRef_.index));
}
Matrix4x4 TransformComponent::computeWorldToLocal() const {
    return TransformHierarchy::toMatrix4x4(nodeRef_.hierarchy->worldToLocalMatrix(nodeRef_.index));
}
Matrix4x4 TransformComponent::computeLocalToWorldRigid() const {
    return TransformHierarchy::toMatrix4x4(nodeRef_.hierarchy->localToWorldRigid(nodeRef_.index));
}
Matrix4x4 TransformComponent::computeWorldToLocalRigid() const {
    return TransformHierarchy::toMatrix4x4(nodeRef_.hierarchy->worldToLocalRigid(nodeRef_.index));
}

// ---- Change dispatch ----

void TransformComponent::notifyChanged(uint32_t flags) {
    // Taken before delivery, since afterwards this object may be gone and its members must not be
    // read. The unregistration count makes the common case cheap: the lookup by id is needed only
    // when some object went away meanwhile.
    const InstanceId self = getInstanceId();
    const uint32_t unregistered = objectUnregistrationCount();
    nodeRef_.hierarchy->deliverMessages(nodeRef_.index, flags);
    // A handler may have destroyed this transform, or moved it into another hierarchy.
    if (objectUnregistrationCount() != unregistered && refindLiveObject(self, this) == nullptr) return;
    // The reference is read again instead of being kept from before, because a handler may have
    // moved the transform into a different record or left it without one.
    if (nodeRef_.hierarchy != nullptr) queueTransformHierarchy(*nodeRef_.hierarchy);
}

// Follows the ordinary change messages with the structural ones. A new parent refreshes the
// entity's activation and informs the whole subtree; a mere change of sibling order informs only
// the parent's entity. When both flags are set, the parent branch alone runs.
void TransformComponent::notifyStructureChanged(uint32_t flags) {
    const InstanceId self = getInstanceId();
    const uint32_t unregistered = objectUnregistrationCount();
    nodeRef_.hierarchy->deliverMessages(nodeRef_.index, flags);
    if (objectUnregistrationCount() != unregistered && refindLiveObject(self, this) == nullptr) return;
    if (flags & kTransformChangedParent) {
        if (GameEntity* entity = getEntity()) entity->refreshActivation();
        MessageArgument argument = MessageArgument::none();
        sendMessageToSubtree(messages::ParentChangedMessage, argument);
    } else if ((flags & kTransformChangedSiblingOrder) && parent_ != nullptr) {
        if (GameEntity* parentEntity = parent_->getEntity()) {
            MessageArgument argument = MessageArgument::none();
            sendMessageToComponents(*parentEntity, messages::ChildrenChangedMessage, argument);
        }
    }
}

void TransformComponent::flushPendingMessages() {
    if (nodeRef_.hierarchy == nullptr) return;
    queueTransformHierarchy(*nodeRef_.hierarchy);
    // What is pending, noted first: a handler that grows or restructures the
    // hierarchy moves the nodes (copies carry no pending bytes), and the flags
    // not yet delivered are then put back on their transforms' new nodes.
    struct Pending {
        TransformComponent* component;
        InstanceId id;
        // Steps from this transform along the next chain, so entries are noted in ascending order
        // and a subtree covers a contiguous range of positions.
        int32_t position;
        uint8_t flags;
    };
    DynamicArray<Pending> noted(kMemScratch);
    const InstanceId self = getInstanceId();
    // Each round notes what is pending and delivers it in walk order. It ends when nothing is
    // pending or when a round finishes without a change of structure.
    for (;;) {
        const TransformHierarchy* h = nodeRef_.hierarchy;
        const int32_t n = h->subtreeSize[nodeRef_.index];
        noted.clear();
        int32_t node = nodeRef_.index;
        for (int32_t k = 0; k < n; ++k) {
            if (h->pendingFlags[node] != 0) {
                TransformComponent* component = h->components[node];
                noted.push_back(Pending{component, component->getInstanceId(), k, h->pendingFlags[node]});
            }
            node = h->next[node];
        }
        if (noted.empty()) return;
        bool restart = false;
        node = nodeRef_.index;
        int32_t k = 0;
        for (int32_t i = 0; i < noted.size() && !restart;) {
            // node and k advance together, so node is the one that stood at the noted position
            // when the round began.
            while (k < noted[i].position) {
                node = h->next[node];
                ++k;
            }
            const int32_t size = h->subtreeSize[node];
            if (h->pendingFlags[node] == 0) {
                // An earlier handler delivered it already.
                ++i;
                continue;
            }
            // Finds the node behind the subtree before handlers run. With the subtree at position
            // 2 and a size of 3, after is the node at position 5, and k becomes 5 below.
            int32_t after = node;
            for (int32_t s = 0; s < size; ++s) after = h->next[after];
            const uint32_t unregistered = objectUnregistrationCount();
            // A changed counter is the sign that nodes may have moved, which makes h, node and
            // after unusable for the rest of this round.
            const uint32_t shape = TransformHierarchy::structureChanges();
            nodeRef_.hierarchy->deliverMessages(node, h->pendingFlags[node]);
            const bool objectsWent = objectUnregistrationCount() != unregistered;
            if (objectsWent && refindLiveObject(self, this) == nullptr) return;
            // Everything noted inside the delivered subtree went with it.
            while (i < noted.size() && noted[i].position < k + size) ++i;
            if (TransformHierarchy::structureChanges() != shape) {
                for (int32_t j = i; j < noted.size(); ++j) {
                    TransformComponent* component = noted[j].component;
                    // An entry whose object is gone is dropped. The lookup is skipped when nothing
                    // was unregistered during this delivery.
                    if (objectsWent && refindLiveObject(noted[j].id, component) == nullptr) continue;
                    // Transforms that left this subtree are not given their flags back, as the
                    // next round would not reach them from here.
                    if (component->nodeRef_.hierarchy == nullptr || !component->isInSubtreeOf(*this)) continue;
                    component->nodeRef_.hierarchy->pendingFlags[component->nodeRef_.index] |= noted[j].flags;
                }
                // The flags now sit on the current nodes, so the outer loop reads the hierarchy
                // afresh and notes them again.
                restart = true;
            }
            node = after;
            k += size;
        }
        if (!restart || nodeRef_.hierarchy == nullptr) return;
    }
}

uint32_t TransformComponent::hasChangedMask() {
    // Without a dispatcher the bit is -1 and the mask 0, so hasChanged answers false and
    // setHasChanged touches no bits. The test also avoids a shift by a negative count.
    const int32_t bit = hasChangedSystemBit();
    return bit >= 0 ? 1u << bit : 0;
}

bool TransformComponent::hasChanged() const {
    return (nodeRef_.hierarchy->changeMask[nodeRef_.index] & hasChangedMask()) != 0;
}

void TransformComponent::setHasChanged(bool value) {
    nodeRef_.hierarchy->setChangeBits(nodeRef_.index, hasChangedMask(), value);
}

void TransformComponent::sendMessageToSubtree(const MessageDescriptor& message, MessageArgument& argument) {
    // Collected first: a handler may restructure the tree or destroy entities
    // further on, which are then found again by id and skipped when gone.
    struct Receiver {
        GameEntity* entity;
        InstanceId id;
    };
    DynamicArray<Receiver> receivers(kMemScratch);
    if (const TransformHierarchy* h = nodeRef_.hierarchy) {
        const int32_t n = h->subtreeSize[nodeRef_.index];
        receivers.reserve(static_cast<uint32_t>(n));
        int32_t node = nodeRef_.index;
        for (int32_t k = 0; k < n; ++k) {
            if (GameEntity* entity = h->components[node]->getEntity()) {
                receivers.push_back(Receiver{entity, entity->getInstanceId()});
            }
            node = h->next[node];
        }
    } else if (GameEntity* entity = getEntity()) {
        // Without a record there are no nodes to walk, so only this transform's own entity
        // receives the message.
        receivers.push_back(Receiver{entity, entity->getInstanceId()});
    }
    uint32_t unregistered = objectUnregistrationCount();
    for (int32_t i = 0; i < receivers.size(); ++i) {
        const uint32_t now = objectUnregistrationCount();
        if (now != unregistered) {
            unregistered = now;
            // Checks all remaining receivers, not just the next one, because the new count is then
            // taken as the baseline. Dead entries are set to null and skipped when their turn
            // comes.
            for (int32_t j = i; j < receivers.size(); ++j) {
                if (receivers[j].entity != nullptr && refindLiveObject(receivers[j].id, receivers[j].entity) == nullptr) {
                    receivers[j].entity = nullptr;
                }
            }
        }
        if (receivers[i].entity != nullptr) sendMessageToComponents(*receivers[i].entity, message, argument);
    }
}

void TransformComponent::broadcastBeforeParentChange() {
    MessageArgument argument = MessageArgument::none();
    sendMessageToSubtree(messages::BeforeParentChangeMessage, argument);
}

// ---- Tree ----

bool TransformComponent::isInSubtreeOf(const TransformComponent& root) const {
    // A transform counts as part of its own subtree, so passing the transform itself gives true.
    for (const TransformComponent* at = this; at != nullptr; at = at->parent_) {
        if (at == &root) return true;
    }
    return false;
}

TransformComponent* TransformComponent::getRoot() {
    TransformComponent* at = this;
    while (at->parent_ != nullptr) at = at->parent_;
    return at;
}

int32_t TransformComponent::getDepth() const {
    int32_t depth = 0;
    for (const TransformComponent* at = parent_; at != nullptr; at = at->parent_) ++depth;
    return depth;
}

// Returns the child count when the child is not found, so callers must compare the result with the
// size before using it as an index, as removeChild does.
int32_t TransformComponent::findChildEntry(const TransformComponent* child) const {
    for (int32_t i = 0; i < children_.size(); ++i) {
        if (children_[i] == child) return i;
    }
    return children_.size();
}

int32_t TransformComponent::getSiblingIndex() const { return parent_ != nullptr ? parent_->findChildEntry(this) : 0; }

void TransformComponent::removeChild(TransformComponent* child) {
    const int32_t at = findChildEntry(child);
    if (at < children_.size()) children_.erase(children_.begin() + at);
}

void TransformComponent::insertChildAt(int32_t position, TransformComponent* child) {
    if (children_.size() == static_cast<int32_t>(children_.capacity())) {
        const uint32_t doubled = 2 * children_.capacity();
        const uint32_t needed = static_cast<uint32_t>(children_.size()) + 1;
        // Doubles a full array but asks for at least one more place: a capacity of 0 becomes 1,
        // and 4 becomes 8. Without the second term an empty array would stay at 0.
        children_.reserve(doubled > needed ? doubled : needed);
    }
    children_.insert(children_.begin() + position, child);
}

LoadedScene* TransformComponent::getOwnerScene() const {
    if (sceneLink_.isLinked()) return ownerScene_;
    const TransformComponent* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    // ownerScene_ is read from the root, which is the transform that scenes link; a child gets its
    // scene by climbing there.
    return root->ownerScene_;
}

// Searches depth first and starts with this transform itself, so with duplicate names a match deep
// under an earlier child wins over a later direct child.
TransformComponent* TransformComponent::findDescendantByName(const char* name) {
    if (std::strcmp(getName(), name) == 0) return this;
    for (TransformComponent* child : children_) {
        if (child == nullptr) continue;
        if (TransformComponent* found = child->findDescendantByName(name)) return found;
    }
    return nullptr;
}

void appendPathComponent(StdString& path, const char* name) {
    if (!path.empty()) path += '/';
    path += name;
}

StdString TransformComponent::buildPath(const TransformComponent* ancestor) const {
    DynamicArray<const TransformComponent*> chain(kMemScratch);
    // The ancestor itself is left out. For C under B under A, the path from A is "B/C", and with a
    // null ancestor "A/B/C". An ancestor that is not above this transform also gives the full
    // path.
    for (const TransformComponent* at = this; at != nullptr && at != ancestor; at = at->parent_) chain.push_back(at);
    StdString path;
    for (int32_t i = chain.size() - 1; i >= 0; --i) appendPathComponent(path, chain[i]->getName());
    return path;
}

namespace {

// Counts one level of path recursion for as long as it lives. The destructor lowers the counter
// only if the constructor raised it, so a refused call leaves the count balanced.
struct PathDepthGuard {
    bool allowed;
    PathDepthGuard() : allowed(gPathDepth < kTransformPathDepthLimit) {
        if (allowed) ++gPathDepth;
    }
    ~PathDepthGuard() {
        if (allowed) --gPathDepth;
    }
};

bool entityActive(const TransformComponent& transform) {
    GameEntity* entity = transform.getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

}  // namespace

TransformComponent* TransformComponent::findByPath(const char* path, bool activeOnly) {
    PathDepthGuard guard;
    if (!guard.allowed) return nullptr;
    // An empty rest means the path has been used up, so "A/" finds the same child as "A".
    if (*path == '\0') return this;
    if (*path == '/') return findTransformByAbsolutePath(path);
    const char* slash = std::strchr(path, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    if (length == 2 && path[0] == '.' && path[1] == '.') {
        // A final ".." answers with the parent, which is null at the root. Otherwise the search
        // goes on from the parent with the rest of the path.
        if (parent_ == nullptr || slash == nullptr) return parent_;
        return parent_->findByPath(slash + 1, activeOnly);
    }
    for (int32_t i = 0; i < children_.size(); ++i) {
        TransformComponent* child = children_[i];
        if (child == nullptr || (activeOnly && !entityActive(*child))) continue;
        const char* name = child->getName();
        // Lengths are compared first because the path segment ends at a slash, not at a
        // terminator; "Arm" must not match the start of "Armor".
        if (std::strlen(name) != length || std::memcmp(name, path, length) != 0) continue;
        if (slash == nullptr) return child;
        // A failed search below one child moves on to the next, so siblings sharing a name are
        // tried in order until the rest of the path fits.
        if (TransformComponent* found = child->findByPath(slash + 1, activeOnly)) return found;
    }
    return nullptr;
}

// Looks through the active entities for a first name, then resolves the rest from there. With a
// leading slash only parentless transforms qualify; without it the first name may sit at any
// depth. Tagged entities are searched before untagged ones, which decides between equal names.
TransformComponent* findTransformByAbsolutePath(const char* path) {
    const bool absolute = *path == '/';
    if (absolute) ++path;
    if (*path == '\0') return nullptr;
    ActiveEntityLists* lists = getActiveEntityLists();
    if (lists == nullptr) return nullptr;
    for (ActiveEntityLink* head : {&lists->tagged, &lists->untagged}) {
        for (ActiveEntityLink* link = head->next; link != head; link = link->next) {
            GameEntity* entity = link->owner;
            const char* name = entity->getName();
            const size_t length = std::strlen(name);
            // The name must end where a path segment ends. For "Arm/Hand" the entity "Arm" fits
            // because the character at 3 is a slash, while "Ar" fails on the "m" at 2.
            if (std::strncmp(name, path, length) != 0 || (path[length] != '/' && path[length] != '\0')) continue;
            TransformComponent* transform = entity->getTransform();
            if (transform == nullptr || (absolute && transform->getParent() != nullptr)) continue;
            if (path[length] == '\0') return transform;
            if (TransformComponent* found = transform->findByPath(path + length + 1, true)) return found;
        }
    }
    return nullptr;
}

// ---- What the entities folder sees (entities/TransformLinks.h) ----

ClassDescriptor* transformComponentClass() { return &gTransformComponentDescriptor; }
TransformComponent* parentTransformOf(const TransformComponent& transform) { return transform.getParent(); }
int32_t childTransformCount(const TransformComponent& transform) { return transform.childCount(); }
TransformComponent* childTransformAt(const TransformComponent& transform, int32_t index) {
    return transform.childAt(index);
}
// An unchecked cast: the caller must already know that the component is a transform.
TransformComponent* asTransformComponent(EntityComponent* component) {
    return static_cast<TransformComponent*>(component);
}
GameEntity* entityOfTransform(const TransformComponent& transform) { return transform.getEntity(); }
EntityComponent* transformAsComponent(TransformComponent* transform) { return transform; }
void detachTransformFromParent(TransformComponent& transform, bool releaseNodes) {
    transform.detachFromParent(releaseNodes);
}
void removeTransformFromScene(TransformComponent& transform) {
    if (transform.sceneLink().isLinked() && transform.getOwnerScene() != nullptr) {
        transform.getOwnerScene()->removeRootTransform(transform);
    }
}
void mergeTransforms(TransformComponent& from, TransformComponent& to, bool takeLocalTrs) {
    mergeTransformInto(from, to, takeLocalTrs);
}

void registerTransformComponentClass() {
    ClassRegistration record = makeClassRegistration(
        &gTransformComponentDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<TransformComponent>,
        kClassNameTransformComponent, kClassIdTransformComponent, sizeof(TransformComponent), false);
    // The hooks tie the dispatcher's lifetime to that of the class, so change bits can be
    // registered only between these two calls.
    record.startupHook = &TransformComponent::initializeClass;
    record.shutdownHook = &TransformComponent::shutdownClass;
    registerClassRecord(record);
}

}  // namespace engine
