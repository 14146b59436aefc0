#pragma once
// Places an entity in the world; through it entities form trees. A transform
// keeps its tree links (parent, children in sibling order) and its node in the
// tree's TransformHierarchy, which holds the local placement of every member;
// the stored rotation, position and scale are what is serialized and what
// applies before the tree has a hierarchy. Every setter that changes a
// placement tells the listening entities of its subtree with
// TransformChangedMessage before it returns and queues the hierarchy for the
// systems that poll change bits.
//
// Main thread only. The placement operations need a hierarchy (finishSetup
// or ensureHierarchy). A refused reparenting returns false and changes nothing.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/Format.h"
#include "objects/entities/EntityComponent.h"
#include "objects/transform/TransformHierarchy.h"

namespace engine {

class LoadedScene;

// setParent flags.
constexpr uint32_t kParentKeepWorldPlacement = 0x1;
constexpr uint32_t kParentKeepLocalValues = 0x2;
constexpr uint32_t kParentRelinkOnly = 0x8;

// The deepest a path search recurses.
constexpr int32_t kTransformPathDepthLimit = 2000;

// A node of a scene's root list; owner is the transform itself.
struct SceneRootLink {
    SceneRootLink* next;
    SceneRootLink* previous;
    TransformComponent* owner;

    bool isLinked() const { return next != nullptr; }
};

class TransformComponent : public EntityComponent {
public:
    // Children empty under the creation label; no parent, no hierarchy.
    TransformComponent(MemoryLabel label, int32_t mode);
    ~TransformComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void initializeClass();
    static void shutdownClass();

    // ---- Lifecycle ----
    void resetToDefaults() override;
    // Builds the tree's hierarchy when missing; mode 0 pushes the stored values
    // and announces them (0x8B); a root that is not persistent joins a scene.
    void finishSetup(int32_t mode) override;
    // Post-load repair: non-finite floats, the rotation, the parent's list, the
    // children list and parent loops (each repair reported).
    void preparePass() override;
    void checkConsistency() { preparePass(); }
    void prepareForDestruction() override;
    uint32_t interestMask() const override;
    void setInterestMask(uint32_t mask) override;
    // Copies every node's values into its component and destroys the hierarchy.
    void releaseHierarchy();
    void ensureHierarchy();
    void syncStoredTrs();

    TransformNodeRef getNodeRef() const { return nodeRef_; }
    void setNodeRef(TransformNodeRef ref) { nodeRef_ = ref; }
    TransformHierarchy* hierarchy() const { return nodeRef_.hierarchy; }

    // ---- Storage over the whole tree ----
    void rebuildHierarchy();
    // Nothing when the capacity is the current one or below the number of members.
    void resizeHierarchy(uint32_t capacity);
    // resizeHierarchy for a caller's number: one below the member count is reported and changes nothing.
    void setHierarchyCapacity(int32_t capacity);
    void reserveNodes(int32_t extra);
    int32_t lastDescendantIndex() const;
    int32_t countSubtree() const;
    uint32_t hierarchyCapacity() const { return nodeRef_.hierarchy != nullptr ? nodeRef_.hierarchy->capacity : 0; }
    int32_t hierarchyCount() const {
        return nodeRef_.hierarchy != nullptr ? nodeRef_.hierarchy->subtreeSize[0] : 0;
    }

    // ---- Local placement ----
    Vector3 getLocalPosition() const { return trs().position.xyz(); }
    Quaternion getLocalRotation() const { return trs().rotation; }
    Vector3 getLocalScale() const { return trs().scale.xyz(); }
    void setLocalPosition(const Vector3& position);
    void setLocalRotation(const Quaternion& rotation);
    void setLocalScale(const Vector3& scale);
    void setLocalPositionRotationScale(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // Angles in degrees.
    void setLocalEulerAngles(const Vector3& angles, int32_t order);
    Vector3 getLocalEulerAngles(int32_t order) const;
    // Angle in radians about a local axis; a zero axis does nothing.
    void rotateLocal(const Vector3& axis, float angle);
    // Store and mark; the flags wait in the pending byte for the next delivery.
    void setLocalPositionDeferred(const Vector3& position);
    void setLocalRotationDeferred(const Quaternion& rotation);
    void setLocalScaleDeferred(const Vector3& scale);

    // ---- World placement ----
    Vector3 getWorldPosition() const { return nodeRef_.hierarchy->worldPosition(nodeRef_.index); }
    Quaternion getWorldRotation() const { return nodeRef_.hierarchy->worldRotation(nodeRef_.index); }
    void getWorldPositionRotation(Vector3& position, Quaternion& rotation) const {
        nodeRef_.hierarchy->worldPositionRotation(nodeRef_.index, position, rotation);
    }
    // The diagonal of the world scale matrix: exact without shear only.
    Vector3 getApproximateWorldScale() const;
    Matrix3x3 getWorldScaleMatrix() const;
    int32_t getWorldTransformType() const { return nodeRef_.hierarchy->worldTransformType(nodeRef_.index); }
    void setWorldPosition(const Vector3& position);
    void setWorldPositionQuiet(const Vector3& position);
    void setWorldRotation(const Quaternion& rotation);
    void setWorldRotationQuiet(const Quaternion& rotation);
    // Angles in degrees; the world rotation they give goes through setWorldRotation.
    void setWorldEulerAngles(const Vector3& angles, int32_t order);
    void setWorldPositionRotation(const Vector3& position, const Quaternion& rotation);
    void setWorldPositionRotationQuiet(const Vector3& position, const Quaternion& rotation);
    // Angle in degrees about a world axis.
    void rotateInWorld(const Vector3& axis, float angle);
    // Moves so that localPoint lands on target.
    void placeLocalPointAt(const Vector3& target, const Vector3& localPoint);
    Vector3 transformPoint(const Vector3& p) const { return nodeRef_.hierarchy->transformPoint(nodeRef_.index, p); }
    Vector3 transformVector(const Vector3& v) const { return nodeRef_.hierarchy->transformVector(nodeRef_.index, v); }
    Vector3 transformDirection(const Vector3& d) const {
        return nodeRef_.hierarchy->transformDirection(nodeRef_.index, d);
    }
    Vector3 inverseTransformPoint(const Vector3& p) const {
        return nodeRef_.hierarchy->inverseTransformPoint(nodeRef_.index, p);
    }
    Vector3 inverseTransformVector(const Vector3& v) const {
        return nodeRef_.hierarchy->inverseTransformVector(nodeRef_.index, v);
    }
    Vector3 inverseTransformDirection(const Vector3& d) const {
        return nodeRef_.hierarchy->inverseTransformDirection(nodeRef_.index, d);
    }
    Matrix4x4 computeLocalToWorld() const;
    Matrix4x4 getLocalToWorldMatrix() const { return computeLocalToWorld(); }
    Matrix4x4 computeWorldToLocal() const;
    Matrix4x4 computeLocalToWorldRigid() const;
    Matrix4x4 computeWorldToLocalRigid() const;

    // ---- Change dispatch ----
    // Delivers to the subtree, then queues the hierarchy.
    void notifyChanged(uint32_t flags);
    // Delivers; with ParentChanged also refreshes activation and sends
    // ParentChangedMessage through the subtree, else with SiblingOrder tells the parent.
    void notifyStructureChanged(uint32_t flags);
    void flushPendingMessages();
    bool hasChanged() const;
    void setHasChanged(bool value);
    static uint32_t hasChangedMask();
    // To the entity of every component of the subtree, in hierarchy order.
    void sendMessageToSubtree(const MessageDescriptor& message, MessageArgument& argument);
    void broadcastBeforeParentChange();

    // ---- Tree ----
    TransformComponent* getParent() const { return parent_; }
    int32_t childCount() const { return children_.size(); }
    TransformComponent* childAt(int32_t index) const { return children_[index]; }
    const DynamicArray<TransformComponent*>& children() const { return children_; }
    // Links written from stored data (or by the load repair) may form loops or
    // disagree with each other; each use counts as a change of stored links.
    DynamicArray<TransformComponent*>& childrenForTransfer() {
        noteStoredLinksChanged();
        return children_;
    }
    void setParentForTransfer(TransformComponent* parent) {
        noteStoredLinksChanged();
        parent_ = parent;
    }
    // What the repair learnt about trees (loop-free paths, listed children)
    // holds until stored links change again. Any thread (the loading thread reads).
    static void noteStoredLinksChanged() { storedLinksEpoch_.fetch_add(1, std::memory_order_relaxed); }

    // Moves this transform with its subtree under newParent, or makes it a root
    // (null). Refused (false) while an involved entity is being destroyed
    // (silently), while one propagates its activity (reported), and under this
    // transform's own subtree (silently). Flag 1 keeps the world placement; flag 8 only relinks.
    bool setParent(TransformComponent* newParent, uint32_t flags);
    // A negative index means the last place.
    void setSiblingIndex(int32_t index, bool notify);
    // Just before the subtree is destroyed: leaves the parent's list and, with releaseNodes, frees the nodes.
    void detachFromParent(bool releaseNodes);
    void insertChildAt(int32_t position, TransformComponent* child);

    bool isInSubtreeOf(const TransformComponent& root) const;
    bool isChildOf(const TransformComponent& t) const { return isInSubtreeOf(t); }
    TransformComponent* getRoot();
    int32_t getDepth() const;
    int32_t getSiblingIndex() const;
    int32_t findChildEntry(const TransformComponent* child) const;
    LoadedScene* getOwnerScene() const;
    bool isSceneRoot() const { return parent_ == nullptr && !isPersistent(); }
    SceneRootLink& sceneLink() { return sceneLink_; }
    void setOwnerScene(LoadedScene* scene) { ownerScene_ = scene; }

    TransformComponent* findDescendantByName(const char* name);
    StdString buildPath(const TransformComponent* ancestor) const;
    TransformComponent* findByPath(const char* path, bool activeOnly);

    // Stored values (the archives', and the placement before a hierarchy exists).
    Quaternion storedRotation = Quaternion::identity();
    Vector3 storedPosition = Vector3::zero();
    Vector3 storedScale = Vector3::one();

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    const TransformTrs& trs() const { return nodeRef_.hierarchy->trs[nodeRef_.index]; }
    // The tree below root in pre-order, children in array order, following
    // only entries that name their lister as parent, each transform once.
    static void collectTree(TransformComponent* root, DynamicArray<TransformComponent*>& order);
    bool isListedByParent();
    void removeChild(TransformComponent* child);
    void joinSceneAsRoot(LoadedScene* preferred);
    void leaveScene();
    bool refusesParentChange(TransformComponent* newParent);
    void moveNodes(TransformComponent* oldParent, TransformComponent* newParent, int32_t insertionPoint);
    void repairChildren();
    // Breaks a loop of parents above this transform (reported): this transform
    // leaves its parent when it is on the loop, else the first member reached.
    void breakParentLoop();

    TransformNodeRef nodeRef_{nullptr, -1};
    DynamicArray<TransformComponent*> children_;
    TransformComponent* parent_ = nullptr;
    SceneRootLink sceneLink_;
    LoadedScene* ownerScene_ = nullptr;
    // Marks of the repair walks (TransformRepair.cpp): the walk that last
    // visited this transform, the epoch in which its path to the root was
    // found loop-free, in which it was found in its parent's list, and in which
    // its own children were marked.
    uint32_t repairWalk_ = 0;
    uint32_t rootCheckedEpoch_ = 0;
    uint32_t listedEpoch_ = 0;
    uint32_t childrenMarkedEpoch_ = 0;
    static std::atomic<uint32_t> storedLinksEpoch_;
    // Merged into another transform during a batch's repairs and kept only
    // until they are over: no entity may take it meanwhile.
    bool retired_ = false;

    friend void retireMergedTransform(TransformComponent& merged, TransformComponent& into);
    friend bool isRetiredTransform(const EntityComponent& component);
};

// path + '/' + name, or name when path is empty.
void appendPathComponent(StdString& path, const char* name);
// "/name/rest": a root entity of that name among the active entities, then the rest below it.
TransformComponent* findTransformByAbsolutePath(const char* path);
// One transform replaces another on an entity (post-load repair): from's tree
// links, scene and children move to `to`; takeLocalTrs also moves its local values.
void mergeTransformInto(TransformComponent& from, TransformComponent& to, bool takeLocalTrs);
// The class hooks: the load queue's preparation hooks that keep merged
// transforms until a batch's repairs are over (retireMergedTransform).
void installTransformPreparationHooks();
void uninstallTransformPreparationHooks();

}  // namespace engine
