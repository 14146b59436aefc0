// The three operations that restructure transform trees (setParent,
// setSiblingIndex, detachFromParent) and the merge of one transform into
// another that the entity repair uses, with the retirement of the merged one. Each keeps the hierarchy's order list
// in step with the children arrays by relinking runs of nodes.

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/RectLayoutTransform.h"
#include "objects/transform/SceneRoots.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// Moves a transform and its subtree between parents in two representations at once: the parent_
// and children_ links, and the node runs of a TransformHierarchy. setParent changes the links
// first and then has moveNodes relink or copy the nodes, after which it marks changes, queues
// hierarchies and runs handlers; setSiblingIndex and detachFromParent follow the same order on a
// smaller scale. Merging works differently: it drops the hierarchies, edits stored links and
// rebuilds. Transforms merged away while a load batch is prepared wait in a shared list, guarded
// by a depth counter, until the outermost preparation ends.
uint32_t activationStateOf(const TransformComponent* transform) {
    const GameEntity* entity = transform != nullptr ? transform->getEntity() : nullptr;
    return entity != nullptr ? entity->getActivationState() : 0;
}

// Accepts null and a transform without entity, for which nothing is sent; setParent relies on this
// when a parent was absent or has been destroyed by a handler.
void sendChildrenChanged(TransformComponent* transform) {
    GameEntity* entity = transform != nullptr ? transform->getEntity() : nullptr;
    if (entity == nullptr) return;
    MessageArgument argument = MessageArgument::none();
    sendMessageToComponents(*entity, messages::ChildrenChangedMessage, argument);
}

}  // namespace

// Returns true when the change must not happen. Begun destruction and a new parent inside this
// transform's own subtree, which would close a cycle, are refused silently; a running activity
// change is also reported. A null parent contributes no state bits, so detaching to root is tested
// against the present parent alone.
bool TransformComponent::refusesParentChange(TransformComponent* newParent) {
    const uint32_t target = activationStateOf(newParent);
    if (((activationStateOf(this) | target) & kActivationDestructionBegun) != 0) return true;
    // Looks at the old and the new parent, not at this transform's own entity.
    if (((activationStateOf(parent_) | target) & kActivationPropagatingMask) != 0) {
        StdString text = formatString(
            "Transform of '%s' cannot change its parent while an entity involved is changing its activity", getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return true;
    }
    return newParent != nullptr && newParent->isInSubtreeOf(*this);
}

// Returns false only for a refused change; true also covers an unchanged parent and a transform
// destroyed by a handler on the way. With kParentRelinkOnly just the links and the scene root
// membership change: no nodes move, nothing is marked and no handler is called from here.
bool TransformComponent::setParent(TransformComponent* newParent, uint32_t flags) {
    if (newParent == parent_) return true;
    if (refusesParentChange(newParent)) return false;
    const bool relinkOnly = (flags & kParentRelinkOnly) != 0;
    TransformComponent* oldParent = parent_;
    const bool hadParent = oldParent != nullptr;
    if (!relinkOnly) {
        // Both sides need nodes before the move, since the code below reads indices and subtree
        // sizes from them. The broadcast comes while the old parent is still in place.
        ensureHierarchy();
        if (newParent != nullptr) newParent->ensureHierarchy();
        broadcastBeforeParentChange();
    }

    Vector3 savedPosition;
    Quaternion savedRotation;
    Matrix3x3 savedScale;
    const bool keepWorld = !relinkOnly && (flags & kParentKeepWorldPlacement) != 0;
    // The world placement has to be read now: moveNodes changes the node's ancestors, and with
    // them what its local values amount to in the world.
    if (keepWorld) {
        nodeRef_.hierarchy->worldPositionRotation(nodeRef_.index, savedPosition, savedRotation);
        savedScale = nodeRef_.hierarchy->worldScaleMatrix(nodeRef_.index, savedRotation);
    }
    // The rect placement of a transform of exactly the rect class, restored with the world placement.
    RectLayoutTransform* rect = nullptr;
    RectPlacement savedRect{};
    // Compares descriptors for equality, so a class derived from the rect class does not take this
    // path.
    if (!relinkOnly && classDescriptor() == RectLayoutTransform::staticDescriptor()) {
        rect = static_cast<RectLayoutTransform*>(this);
        savedRect = rect->savePlacement();
    }

    if (oldParent != nullptr) oldParent->removeChild(this);
    int32_t insertionPoint = -1;
    if (newParent != nullptr) {
        if (!relinkOnly) {
            // Nodes are needed only when the subtree enters another hierarchy. A former root is
            // such a case, because its hierarchy is its own subtree and refusesParentChange has
            // ruled out a new parent in there.
            if (oldParent == nullptr || oldParent->nodeRef_.hierarchy != newParent->nodeRef_.hierarchy) {
                newParent->reserveNodes(hierarchy()->subtreeSize[nodeRef_.index]);
            }
            // Has to name a node outside the moved run, since moveNodes unlinks that run before it
            // inserts after this point. It is therefore read after the removal from the old parent
            // and before the new parent's array gains this transform.
            insertionPoint = newParent->lastDescendantIndex();
        }
        newParent->children_.push_back(this);
    }
    parent_ = newParent;

    if (!relinkOnly) {
        moveNodes(oldParent, newParent, insertionPoint);
        const uint32_t childrenMask = transformGroupMask(kTransformGroupChildren);
        // After the move the old parent may be in a different hierarchy from this transform, so
        // its hierarchy is queued separately. The new parent's hierarchy is by now this
        // transform's own and is queued further down.
        if (oldParent != nullptr) {
            oldParent->nodeRef_.hierarchy->markAncestorsChanged(oldParent->nodeRef_.index, childrenMask);
            queueTransformHierarchy(*oldParent->nodeRef_.hierarchy);
        }
        if (newParent != nullptr) newParent->nodeRef_.hierarchy->markAncestorsChanged(newParent->nodeRef_.index, childrenMask);
        nodeRef_.hierarchy->markAllGroups(nodeRef_.index);
        if (keepWorld) {
            nodeRef_.hierarchy->setWorldPositionRotationScale(nodeRef_.index, savedPosition, savedRotation, savedScale);
            if (rect != nullptr) {
                // Its notification runs handlers, which may move or destroy this transform.
                const InstanceId self = getInstanceId();
                // An unchanged count means that no object was unregistered during the handlers, so
                // `this` is still valid and the lookup by id can be skipped.
                const uint32_t unregistered = objectUnregistrationCount();
                rect->restorePlacement(savedRect.worldPosition, savedRect.size, true);
                if (objectUnregistrationCount() != unregistered && refindLiveObject(self, this) == nullptr) return true;
            }
        }
        if (nodeRef_.hierarchy == nullptr) return true;
        queueTransformHierarchy(*nodeRef_.hierarchy);
        // Handlers run from here on; they may destroy this transform or the
        // parents, which are then found again by id before each use.
        const InstanceId self = getInstanceId();
        const InstanceId oldParentId = readInstanceId(oldParent);
        const InstanceId newParentId = readInstanceId(newParent);
        uint32_t unregistered = objectUnregistrationCount();
        // Replaces both parent pointers by live ones or null and tells whether this transform
        // still exists. It catches up `unregistered`, so the next call looks again only after a
        // further destruction.
        const auto refind = [&]() {
            if (objectUnregistrationCount() == unregistered) return true;
            unregistered = objectUnregistrationCount();
            if (oldParent != nullptr) oldParent = static_cast<TransformComponent*>(refindLiveObject(oldParentId, oldParent));
            if (newParent != nullptr) newParent = static_cast<TransformComponent*>(refindLiveObject(newParentId, newParent));
            return refindLiveObject(self, this) != nullptr;
        };
        notifyStructureChanged(kTransformChangedParent | kTransformChangedScale | kTransformChangedRotation |
                               kTransformChangedPosition);
        // The result must be kept: once the count is caught up, a second refind() returns true
        // without looking for this transform. The old parent is still told of its lost child even
        // when this transform is gone.
        const bool alive = refind();
        sendChildrenChanged(oldParent);
        if (!alive || !refind()) return true;
        sendChildrenChanged(newParent);
        if (!refind()) return true;
    }

    // Uses the flag taken at the start, because refind may have set oldParent to null since.
    // Without a former parent this transform was a root and now has a parent, so it leaves the
    // scene's roots.
    if (!hadParent) {
        // parent_ is checked as well as newParent, since a handler may have given this transform
        // another parent in the meantime. The old parent's scene is preferred, with the current
        // scene as the fallback.
        leaveScene();
    } else if (newParent == nullptr && parent_ == nullptr) {
        LoadedScene* scene = oldParent != nullptr ? oldParent->getOwnerScene() : nullptr;
        if (scene == nullptr && getSceneRootDirectory() != nullptr) scene = getSceneRootDirectory()->currentScene();
        if (isSceneRoot() && scene != nullptr) scene->addRootTransform(*this);
    }
    return true;
}

// Brings the nodes in line with links that setParent has already changed. There are four cases:
// out to a fresh hierarchy, a whole hierarchy into another, a move within one, and a subtree from
// one to another. insertionPoint is not read when newParent is null.
void TransformComponent::moveNodes(TransformComponent* oldParent, TransformComponent* newParent,
                                   int32_t insertionPoint) {
    TransformHierarchy* own = nodeRef_.hierarchy;
    const int32_t node = nodeRef_.index;
    const int32_t n = own->subtreeSize[node];
    const int32_t last = lastDescendantIndex();
    const uint32_t storage = transformGroupMask(kTransformGroupStorage);
    if (newParent == nullptr) {
        // A new root gets a hierarchy sized for its subtree alone, with itself at index 0. The
        // copy comes before the old run is released, and the components are pointed at the new
        // nodes last.
        TransformHierarchy* fresh = TransformHierarchy::create(static_cast<uint32_t>(n));
        if (fresh == nullptr) return;
        TransformHierarchy::copyIntoFresh(*own, node, *fresh, storage, false);
        own->unlinkRun(node, last);
        own->releaseRun(node, last);
        // With a subtree of 3 nodes, n is 3 and the sizes from the old parent upwards each drop by
        // 3.
        own->adjustSubtreeSizes(oldParent->nodeRef_.index, -n);
        fresh->repointComponents(0);
        return;
    }
    TransformHierarchy* target = newParent->nodeRef_.hierarchy;
    const int32_t parentNode = newParent->nodeRef_.index;
    // This transform was a root, so its entire hierarchy from index 0 is copied. Nothing stays
    // behind to unlink or resize, and the old hierarchy is destroyed once the components point
    // into the target.
    if (oldParent == nullptr) {
        int32_t first;
        int32_t lastNew;
        TransformHierarchy::copySubtreeInto(*own, 0, *target, &first, &lastNew, storage, false);
        target->insertRunAfter(insertionPoint, first, lastNew);
        target->adjustSubtreeSizes(parentNode, n);
        target->repointComponents(first);
        TransformHierarchy::destroy(own);
        return;
    }
    // Within one hierarchy the nodes keep their indices and only the order links change. An
    // ancestor shared by both parents loses n and gains n, so its size ends as it began.
    if (own == target) {
        own->unlinkRun(node, last);
        own->adjustSubtreeSizes(oldParent->nodeRef_.index, -n);
        own->insertRunAfter(insertionPoint, node, last);
        own->adjustSubtreeSizes(parentNode, n);
        own->repointComponents(node);
        return;
    }
    int32_t first;
    int32_t lastNew;
    // The copy reads the old run, so it has to precede the release; the copied run is linked into
    // the target's order afterwards.
    TransformHierarchy::copySubtreeInto(*own, node, *target, &first, &lastNew, storage, false);
    own->unlinkRun(node, last);
    own->adjustSubtreeSizes(oldParent->nodeRef_.index, -n);
    own->releaseRun(node, last);
    target->insertRunAfter(insertionPoint, first, lastNew);
    target->adjustSubtreeSizes(parentNode, n);
    target->repointComponents(first);
}

// Moves this transform among its siblings; a root is left alone. Subtree sizes need no change
// because the parent stays the same.
void TransformComponent::setSiblingIndex(int32_t index, bool notify) {
    if (parent_ == nullptr) return;
    DynamicArray<TransformComponent*>& siblings = parent_->children_;
    const int32_t count = siblings.size();
    if (index >= 0 && index < count && siblings[index] == this) return;
    const uint32_t highest = count > 0 ? static_cast<uint32_t>(count - 1) : 0;
    // The unsigned comparison clamps both ends at once: with 4 siblings, index 9 becomes 3, and -1
    // turns into a huge value and also becomes 3, the last place.
    const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(index) < highest ? static_cast<uint32_t>(index)
                                                                                   : highest);
    parent_->removeChild(this);
    parent_->insertChildAt(at, this);
    TransformHierarchy* h = nodeRef_.hierarchy;
    if (h == nullptr) return;
    const int32_t last = lastDescendantIndex();
    h->unlinkRun(nodeRef_.index, last);
    // `siblings` already shows the new order here. Moving A to 2 in A, B, C, D gives B, C, A, D,
    // so siblings[1] is C and A's run goes behind C's last descendant. At place 0 the run follows
    // the parent's own node.
    const int32_t after = at == 0 ? parent_->nodeRef_.index : siblings[at - 1]->lastDescendantIndex();
    h->insertRunAfter(after, nodeRef_.index, last);
    if (!notify) return;
    h->markAncestorsChanged(parent_->nodeRef_.index, transformGroupMask(kTransformGroupChildren));
    queueTransformHierarchy(*h);
    h->deliverMessages(nodeRef_.index, kTransformChangedSiblingOrder);
    sendChildrenChanged(parent_);
}

// Takes this transform out of its parent's children array and, with releaseNodes, gives up its
// nodes too. parent_ keeps its value, which the steps below still read.
void TransformComponent::detachFromParent(bool releaseNodes) {
    if (parent_ == nullptr) return;
    parent_->removeChild(this);
    TransformHierarchy* h = nodeRef_.hierarchy;
    if (!releaseNodes || h == nullptr) return;
    // Size and end of the run are read before the release, after which the nodes no longer belong
    // to this subtree.
    const int32_t n = h->subtreeSize[nodeRef_.index];
    const int32_t last = lastDescendantIndex();
    h->unlinkRun(nodeRef_.index, last);
    h->releaseRun(nodeRef_.index, last);
    h->adjustSubtreeSizes(parent_->nodeRef_.index, -n);
    h->markAncestorsChanged(parent_->nodeRef_.index, transformGroupMask(kTransformGroupChildren));
    queueTransformHierarchy(*h);
    sendChildrenChanged(parent_);
}

namespace {

// The stored links only: the transform leaves its parent's list and names none.
void detachLinkForMerge(TransformComponent& transform) {
    TransformComponent* parent = transform.getParent();
    if (parent == nullptr) return;
    DynamicArray<TransformComponent*>& siblings = parent->childrenForTransfer();
    const int32_t at = parent->findChildEntry(&transform);
    // findChildEntry gives the child count when the transform is not listed, so the comparison
    // skips the erase for a one-sided link.
    if (at < siblings.size()) siblings.erase(siblings.begin() + at);
    transform.setParentForTransfer(nullptr);
}

}  // namespace

// Hands the scene, tree position and children of `from` to `to`, and with takeLocalTrs its local
// placement as well. `from` is not destroyed here; it ends without parent and children.
void mergeTransformInto(TransformComponent& from, TransformComponent& to, bool takeLocalTrs) {
    from.ensureHierarchy();
    to.ensureHierarchy();
    // A stored transform whose parent does not list it yet is in no tree the
    // build reaches: its stored values are its local ones.
    const bool fromPlaced = from.hierarchy() != nullptr;
    const Vector3 position = fromPlaced ? from.getLocalPosition() : from.storedPosition;
    const Quaternion rotation = fromPlaced ? from.getLocalRotation() : from.storedRotation;
    const Vector3 scale = fromPlaced ? from.getLocalScale() : from.storedScale;
    // The local values had to be read before this. From here on the merge edits stored links, and
    // rebuildHierarchy makes nodes from them at the end.
    from.releaseHierarchy();

    LoadedScene* fromScene = from.getOwnerScene();
    LoadedScene* toScene = to.getOwnerScene();
    if (fromScene != nullptr && fromScene != toScene) {
        if (to.sceneLink().isLinked() && toScene != nullptr) toScene->removeRootTransform(to);
        fromScene->addRootTransform(to);
    }

    // One in the other's subtree leaves its parent first: the moves below
    // would otherwise hang a transform under itself or its own descendant.
    if (&to != &from) {
        if (to.isInSubtreeOf(from)) {
            detachLinkForMerge(to);
        } else if (from.isInSubtreeOf(to)) {
            detachLinkForMerge(from);
        }
    }

    TransformComponent* formerParent = from.getParent();
    if (TransformComponent* parent = formerParent) {
        from.setParentForTransfer(nullptr);
        DynamicArray<TransformComponent*>& siblings = parent->childrenForTransfer();
        const int32_t at = parent->findChildEntry(&from);
        // A `to` that has a parent keeps it, and the entry of `from` is simply erased. Otherwise
        // `to` takes over the slot: with P listing A, from, B and `to` a child of `from`, the
        // detachment above leaves `to` without parent and P then lists A, to, B.
        if (to.getParent() != nullptr) {
            if (at < siblings.size()) siblings.erase(siblings.begin() + at);
        } else {
            if (to.sceneLink().isLinked() && to.getOwnerScene() != nullptr) to.getOwnerScene()->removeRootTransform(to);
            // A root joining another tree gives up its own hierarchy; the rebuild below reads its stored values.
            to.releaseHierarchy();
            if (at < siblings.size()) {
                siblings[at] = &to;
            } else {
                siblings.push_back(&to);
            }
            to.setParentForTransfer(parent);
        }
    }

    DynamicArray<TransformComponent*>& moving = from.childrenForTransfer();
    for (TransformComponent* child : moving) {
        // An entry whose transform names another parent stays that parent's.
        if (child == nullptr || child == &to || child->getParent() != &from) continue;
        child->setParentForTransfer(&to);
        // An index equal to the child count means not found, so a child that `to` already lists is
        // not entered twice.
        if (to.findChildEntry(child) == to.childCount()) to.childrenForTransfer().push_back(child);
    }
    moving = DynamicArray<TransformComponent*>(moving.label());

    to.rebuildHierarchy();
    // The former parent's tree lost its hierarchy with from's release when to did not join it.
    if (formerParent != nullptr && formerParent->hierarchy() == nullptr) formerParent->rebuildHierarchy();
    if (!takeLocalTrs) return;
    // Without a hierarchy there are no nodes to write to, so the values go into the stored fields,
    // where a later build finds them.
    if (to.hierarchy() != nullptr) {
        to.setLocalPositionDeferred(position);
        to.setLocalRotationDeferred(rotation);
        to.setLocalScaleDeferred(scale);
    } else {
        to.storedPosition = position;
        to.storedRotation = rotation;
        to.storedScale = scale;
    }
    if (RectLayoutTransform* rect = asRectLayoutTransform(&to)) rect->setAnchoredPositionRaw({position.x, position.y});
}

// ---- Transforms merged away by the repairs ----
//
// During a batch's preparation the stored links of transforms not repaired
// yet may still name a transform that a repair merged away (a children list,
// a parent); it stays alive, unlinked and without entity, until the batch's
// repairs are over, then whatever they hung under it moves to the transform
// it was merged into, and it is destroyed. Ids are held, not pointers: a
// destruction may destroy others.

namespace {

struct RetiredTransform {
    InstanceId merged;
    InstanceId into;
};

// Counts nested preparations; the retired list is worked off only when it returns to 0.
int32_t gPreparationDepth = 0;
DynamicArray<RetiredTransform>* gRetiredTransforms = nullptr;

// Gives null for an id that no longer names a live object and for one that names an object of
// another class.
TransformComponent* liveTransform(InstanceId id) {
    ReflectedObject* object = findLiveObject(id);
    return object != nullptr && object->isDerivedFrom(*TransformComponent::staticDescriptor())
               ? static_cast<TransformComponent*>(object)
               : nullptr;
}

void beginTransformPreparation() { ++gPreparationDepth; }

// With two nested preparations the first end takes the depth from 2 to 1 and returns; the second
// reaches 0 and empties the list. An end without a begin does nothing.
void endTransformPreparation() {
    if (gPreparationDepth == 0 || --gPreparationDepth > 0 || gRetiredTransforms == nullptr) return;
    DynamicArray<RetiredTransform> retired(kMemObjectCreation);
    // The records are swapped into a local array, so a retirement recorded during the loop lands
    // in the shared list and does not disturb the iteration.
    retired.swap(*gRetiredTransforms);
    for (const RetiredTransform& record : retired) {
        TransformComponent* merged = liveTransform(record.merged);
        if (merged == nullptr) continue;
        TransformComponent* into = liveTransform(record.into);
        if (merged->childCount() > 0) {
            // Late children go to the surviving transform, which keeps its own local placement. If
            // that one is gone too, they merely lose their parent link, so that none names the
            // object destroyed below.
            if (into != nullptr) {
                mergeTransformInto(*merged, *into, false);
            } else {
                for (TransformComponent* child : merged->childrenForTransfer()) {
                    if (child != nullptr && child->getParent() == merged) child->setParentForTransfer(nullptr);
                }
                merged->childrenForTransfer().clear();
            }
        }
        destroyObject(merged);
    }
}

const LoadPreparationHooks kTransformPreparationHooks = {&beginTransformPreparation, &endTransformPreparation};

}  // namespace

// Outside a preparation `merged` is destroyed at once, so callers must not use the reference after
// this returns. Inside one it lives on, marked and without entity, until the outermost preparation
// ends.
void retireMergedTransform(TransformComponent& merged, TransformComponent& into) {
    merged.setEntity(nullptr);
    merged.retired_ = true;
    if (gPreparationDepth == 0) {
        destroyObject(&merged);
        return;
    }
    if (gRetiredTransforms == nullptr) {
        void* block = memAllocate(sizeof(DynamicArray<RetiredTransform>), alignof(DynamicArray<RetiredTransform>),
                                  kMemObjectCreation, 0, ENGINE_MEM_SITE);
        // Without memory for the list the retirement cannot be deferred, so the transform is
        // destroyed immediately.
        if (block == nullptr) {
            destroyObject(&merged);
            return;
        }
        gRetiredTransforms = new (block) DynamicArray<RetiredTransform>(kMemObjectCreation);
    }
    gRetiredTransforms->push_back(RetiredTransform{merged.getInstanceId(), into.getInstanceId()});
}

// The class test must come first, as the cast is valid only for transforms.
bool isRetiredTransform(const EntityComponent& component) {
    return component.isDerivedFrom(*TransformComponent::staticDescriptor()) &&
           static_cast<const TransformComponent&>(component).retired_;
}

void installTransformPreparationHooks() { setLoadPreparationHooks(&kTransformPreparationHooks); }

void uninstallTransformPreparationHooks() {
    setLoadPreparationHooks(nullptr);
    gPreparationDepth = 0;
    if (gRetiredTransforms == nullptr) return;
    // The array was built by placement new in a block from memAllocate, so its destructor is
    // called by hand before memFree. Clearing the pointer lets a later retirement create the list
    // anew.
    gRetiredTransforms->~DynamicArray<RetiredTransform>();
    memFree(gRetiredTransforms, kMemObjectCreation);
    gRetiredTransforms = nullptr;
}

}  // namespace engine
