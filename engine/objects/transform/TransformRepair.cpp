// The tree links of transforms as stored data left them: parent loops,
// children lists with missing, foreign or repeated entries. The load repair
// (preparePass) mends them with one report per repair, and the hierarchy build
// walks only what agrees (a child entry counts when the child names the lister
// as its parent), so neither depends on the repair having run first.
//
// Every walk here is a loop with its own stack, and the marks below keep the
// whole pass over a loaded batch linear: a path found loop-free in this epoch
// of stored links is not walked again, and a parent marks its listed children
// once instead of being searched by each of them.

#include <cmath>

#include "core/log/Report.h"
#include "math/MathUtils.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

std::atomic<uint32_t> TransformComponent::storedLinksEpoch_{1};

namespace {

// The nodes of a tree being rebuilt that are kept on the stack.
constexpr uint32_t kTreeNodesOnStack = 8;

// Walk marks; even numbers, so that mark + 1 can mean "seen and reported".
uint32_t gRepairWalk = 0;

uint32_t nextRepairWalk() {
    gRepairWalk += 2;
    if (gRepairWalk == 0) gRepairWalk = 2;
    return gRepairWalk;
}

void reportTransformRepair(const StdString& text, InstanceId object) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object);
}

// The entity names this transform as its own but lists another one: its
// reference to this one was lost, and its repair gave it a new transform.
bool namesEntityWithAnotherTransform(TransformComponent& transform) {
    GameEntity* entity = transform.getEntity();
    return entity != nullptr && entity->indexOfComponent(&transform) < 0 && entity->getTransform() != nullptr;
}

// An entity keeps one transform: the one it lists takes this one's place in
// the tree, its children and its local values, and this one is retired.
// Listing a second transform would let the entity be reached, and destroyed,
// once through each.
void handOverToListedTransform(TransformComponent& transform) {
    GameEntity* entity = transform.getEntity();
    TransformComponent* listed = entity->getTransform();
    reportTransformRepair(formatString("A transform names entity '%s', which lists another transform; that one takes "
                                       "its place, children and local values",
                                       entity->getName()),
                          entity->getInstanceId());
    mergeTransformInto(transform, *listed, true);
    retireMergedTransform(transform, *listed);
}

}  // namespace

void TransformComponent::preparePass() {
    const bool handsOver = namesEntityWithAnotherTransform(*this);
    if (!handsOver) ensureListedByEntity();
    float* floats[] = {&storedRotation.x, &storedRotation.y, &storedRotation.z, &storedRotation.w,
                       &storedPosition.x, &storedPosition.y, &storedPosition.z, &storedScale.x,
                       &storedScale.y,    &storedScale.z};
    for (float* value : floats) {
        if (!std::isfinite(*value)) *value = 0.0f;
    }
    const double x = storedRotation.x, y = storedRotation.y, z = storedRotation.z, w = storedRotation.w;
    const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z + w * w));
    if (length < kNormalizeEpsilon) {
        storedRotation = Quaternion::identity();
    } else {
        storedRotation = {storedRotation.x / length, storedRotation.y / length, storedRotation.z / length,
                          storedRotation.w / length};
    }
    if (parent_ != nullptr && refindLiveObject(parent_->getInstanceId(), parent_) == nullptr) {
        // A stored parent that could not be loaded.
        reportTransformRepair(formatString("The parent of the transform of '%s' could not be loaded; it becomes a root",
                                           getName()),
                              getInstanceId());
        noteStoredLinksChanged();
        parent_ = nullptr;
    }
    breakParentLoop();
    if (parent_ != nullptr && !isListedByParent()) {
        parent_->children_.push_back(this);
        listedEpoch_ = storedLinksEpoch_.load(std::memory_order_relaxed);
    }
    repairChildren();
    // Last: the hand-over walks the links repaired above, and retires this.
    if (handsOver) handOverToListedTransform(*this);
}

void TransformComponent::breakParentLoop() {
    const uint32_t epoch = storedLinksEpoch_.load(std::memory_order_relaxed);
    const uint32_t walk = nextRepairWalk();
    TransformComponent* at = this;
    TransformComponent* loopMember = nullptr;
    while (at != nullptr && at->rootCheckedEpoch_ != epoch) {
        if (at->repairWalk_ == walk) {
            loopMember = at;
            break;
        }
        at->repairWalk_ = walk;
        at = at->parent_;
    }
    if (loopMember != nullptr) {
        TransformComponent* leaving = loopMember;
        for (TransformComponent* member = loopMember->parent_; member != loopMember; member = member->parent_) {
            if (member == this) leaving = this;
        }
        if (loopMember == this) leaving = this;
        StdString text = formatString("Transform of '%s' is its own ancestor through its parents; it becomes a root",
                                      leaving->getName());
        reportTransformRepair(text, leaving->getInstanceId());
        TransformComponent* parent = leaving->parent_;
        parent->removeChild(leaving);
        leaving->parent_ = nullptr;
    }
    // Removing a parent link makes no loop: the whole path is loop-free now.
    for (TransformComponent* node = this; node != nullptr && node->rootCheckedEpoch_ != epoch; node = node->parent_) {
        node->rootCheckedEpoch_ = epoch;
    }
}

bool TransformComponent::isListedByParent() {
    TransformComponent* parent = parent_;
    const uint32_t epoch = storedLinksEpoch_.load(std::memory_order_relaxed);
    if (listedEpoch_ == epoch) return true;
    if (parent->childrenMarkedEpoch_ != epoch) {
        parent->childrenMarkedEpoch_ = epoch;
        for (TransformComponent* child : parent->children_) {
            if (child != nullptr && child->parent_ == parent) child->listedEpoch_ = epoch;
        }
        if (listedEpoch_ == epoch) return true;
    }
    // The parent's marks are older than a change made since (a child added at run time).
    if (parent->findChildEntry(this) == parent->childCount()) return false;
    listedEpoch_ = epoch;
    return true;
}

void TransformComponent::repairChildren() {
    const uint32_t walk = nextRepairWalk();
    int32_t kept = 0;
    for (int32_t i = 0; i < children_.size(); ++i) {
        TransformComponent* child = children_[i];
        if (child != nullptr && child->parent_ != this && refindLiveObject(child->getInstanceId(), child) == nullptr) {
            // A stored child that could not be loaded counts as missing.
            child = nullptr;
        }
        if (child == nullptr) {
            reportTransformRepair(formatString("Transform of '%s' lists a missing child; the entry is removed", getName()),
                                  getInstanceId());
            continue;
        }
        if (child->parent_ != this) {
            reportTransformRepair(formatString("Transform of '%s' is listed as a child of '%s', which is not its parent",
                                               child->getName(), getName()),
                                  child->getInstanceId());
            continue;
        }
        if (child->repairWalk_ == walk || child->repairWalk_ == walk + 1) {
            if (child->repairWalk_ == walk) {
                reportTransformRepair(formatString("Transform of '%s' is listed more than once as a child of '%s'",
                                                   child->getName(), getName()),
                                      child->getInstanceId());
                child->repairWalk_ = walk + 1;
            }
            continue;
        }
        child->repairWalk_ = walk;
        children_[kept++] = child;
    }
    if (kept != children_.size()) children_.resize(kept);
}

void TransformComponent::collectTree(TransformComponent* root, DynamicArray<TransformComponent*>& order) {
    struct Step {
        TransformComponent* node;
        int32_t nextChild;
    };
    const uint32_t walk = nextRepairWalk();
    root->repairWalk_ = walk;
    order.push_back(root);
    // A lone node (most roots of a scene) has nothing to walk.
    if (root->children_.empty()) return;
    DynamicArray<Step> stack(kMemScratch);
    stack.push_back(Step{root, 0});
    while (!stack.empty()) {
        Step& top = stack.back();
        TransformComponent* node = top.node;
        if (top.nextChild >= node->children_.size()) {
            stack.pop_back();
            continue;
        }
        TransformComponent* child = node->children_[top.nextChild++];
        if (child == nullptr || child->parent_ != node || child->repairWalk_ == walk) continue;
        child->repairWalk_ = walk;
        order.push_back(child);
        stack.push_back(Step{child, 0});
    }
}

int32_t TransformComponent::countSubtree() const {
    DynamicArray<TransformComponent*> order(kMemScratch);
    collectTree(const_cast<TransformComponent*>(this), order);
    return order.size();
}

int32_t TransformComponent::lastDescendantIndex() const {
    const TransformComponent* at = this;
    for (;;) {
        const TransformComponent* last = nullptr;
        for (int32_t i = at->children_.size() - 1; i >= 0 && last == nullptr; --i) {
            const TransformComponent* child = at->children_[i];
            if (child != nullptr && child->parent_ == at) last = child;
        }
        if (last == nullptr) return at->nodeRef_.index;
        at = last;
    }
}

void TransformComponent::rebuildHierarchy() {
    breakParentLoop();
    TransformComponent* root = getRoot();
    TransformHierarchy* old = root->nodeRef_.hierarchy;
    // Most trees of a scene are a lone root or a few nodes: those need no storage of their own.
    TransformComponent* firstNodes[kTreeNodesOnStack];
    DynamicArray<TransformComponent*> order(kMemScratch);
    order.assignBorrowed(firstNodes, 0, kTreeNodesOnStack);
    collectTree(root, order);
    const int32_t count = order.size();
    TransformHierarchy* fresh = TransformHierarchy::create(static_cast<uint32_t>(count));
    if (fresh == nullptr) return;
    fresh->claimFreeThrough(count - 1);
    const uint32_t bit = hasChangedMask();
    for (int32_t index = 0; index < count; ++index) {
        TransformComponent* component = order[index];
        fresh->parentIndex[index] = index == 0 ? -1 : component->parent_->nodeRef_.index;
        fresh->components[index] = component;
        fresh->pendingFlags[index] = 0;
        fresh->subtreeSize[index] = 1;
        if (const TransformHierarchy* previous = component->nodeRef_.hierarchy) {
            const int32_t o = component->nodeRef_.index;
            fresh->trs[index] = previous->trs[o];
            fresh->localType[index] = previous->localType[o];
            fresh->setListener(index, previous->isListener(o));
            fresh->changeMask[index] = previous->changeMask[o];
            fresh->nodeInterestMask[index] = previous->nodeInterestMask[o];
        } else {
            fresh->storeTrs(index, component->storedPosition, component->storedRotation, component->storedScale);
            const GameEntity* entity = component->getEntity();
            fresh->setListener(index, entity != nullptr &&
                                          entityHandlesMessage(*entity, messages::TransformChangedMessage));
            fresh->changeMask[index] = bit;
            fresh->nodeInterestMask[index] = bit;
        }
        component->nodeRef_ = TransformNodeRef{fresh, index};
    }
    // Pre-order puts every node after its parent: sizes add up from the back.
    for (int32_t index = count - 1; index > 0; --index) {
        fresh->subtreeSize[fresh->parentIndex[index]] += fresh->subtreeSize[index];
    }
    if (old != nullptr) {
        // Members of the old tree that this one no longer holds (a loop was
        // broken) build their own tree when next asked.
        int32_t node = 0;
        for (int32_t k = old->subtreeSize[0]; k > 0 && node != -1; --k) {
            TransformComponent* member = old->components[node];
            if (member->nodeRef_.hierarchy == old) member->nodeRef_ = TransformNodeRef{nullptr, -1};
            node = old->next[node];
        }
    }
    TransformHierarchy::destroy(old);
}

}  // namespace engine
