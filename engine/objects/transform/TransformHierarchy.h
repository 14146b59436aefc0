#pragma once
// The flat storage of one transform tree: a header and parallel per-node
// arrays in one block, so that world values are walks up parent indices and a
// subtree is a run of the order list. Components hold {hierarchy, node} and
// keep the tree links; everything world computations and change tracking touch
// lives here.
//
// Invariants while a tree is not being restructured: node 0 is the root
// (parent -1); the used nodes form one chain through `next` from node 0 in
// pre-order, children in the order of their component's children array; the
// free nodes form a second chain from freeHead; `prev` mirrors `next` in both;
// components[i] of a used node names the component whose node is i.
//
// Indices are trusted: nothing here reports. Main thread only.

#include <cstdint>

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace engine {

class TransformComponent;

// x, y, z in a 16-byte lane set; w carries no meaning.
struct alignas(16) TrsVector {
    float x, y, z, w;

    Vector3 xyz() const { return {x, y, z}; }
    static TrsVector of(const Vector3& v, float lane = 0.0f) { return {v.x, v.y, v.z, lane}; }
};

struct alignas(16) TransformTrs {
    TrsVector position;
    Quaternion rotation;
    TrsVector scale;
};
static_assert(sizeof(TransformTrs) == 48 && alignof(TransformTrs) == 16, "TransformTrs is three 16-byte lanes");

// Bits of localType: 1 uniform scale other than one, 2 non-uniform, 4 an odd
// number of negative axes (stored with 2: the values are 0, 1, 2 and 6).
constexpr int32_t kTransformScaled = 1;
constexpr int32_t kTransformNonUniform = 2;
constexpr int32_t kTransformMirrored = 4;

// Three columns of a rotation-scale part and the translation; the fourth lanes are unset.
struct AffineColumns {
    TrsVector column[4];
};

struct TransformHierarchy {
    uint32_t capacity;
    int32_t freeHead;
    TransformTrs* trs;
    int32_t* parentIndex;
    int32_t* subtreeSize;
    uint32_t* listenerBits;
    TransformComponent** components;
    uint8_t* pendingFlags;
    int32_t dispatchSlot;
    uint32_t combinedChangeMask;
    uint32_t positionGroupMask;
    uint32_t rotationGroupMask;
    uint32_t scaleGroupMask;
    uint32_t reservedGroupMask;
    uint32_t* changeMask;
    uint32_t* nodeInterestMask;
    int32_t* localType;
    int32_t* next;
    int32_t* prev;
    // Set listener bits, free nodes' included: 0 lets a delivery skip its walks.
    uint32_t listenerCount;

    // ---- Storage ----

    // One block under the bookkeeping label; every node free, chained 0 -> capacity - 1.
    static TransformHierarchy* create(uint32_t capacity);
    // Leaves the dispatcher's queue first; null is accepted.
    static void destroy(TransformHierarchy* hierarchy);

    bool isListener(int32_t index) const { return (listenerBits[index >> 5] >> (index & 31)) & 1u; }
    void setListener(int32_t index, bool on) {
        const uint32_t bit = 1u << (index & 31);
        const uint32_t word = listenerBits[index >> 5];
        if (((word & bit) != 0) == on) return;
        listenerBits[index >> 5] = on ? (word | bit) : (word & ~bit);
        listenerCount = on ? listenerCount + 1 : listenerCount - 1;
    }

    // Counts every creation, destruction and relinking of any hierarchy. A walk
    // that calls out (message delivery) compares two readings to know whether
    // the node indices it holds still mean what they did.
    static uint32_t structureChanges() { return structureChangeCount; }
    static uint32_t structureChangeCount;

    void claimFreeThrough(int32_t last);
    void releaseRun(int32_t first, int32_t last);
    void insertRunAfter(int32_t after, int32_t first, int32_t last);
    void unlinkRun(int32_t first, int32_t last);
    void adjustSubtreeSizes(int32_t index, int32_t delta);
    static void copyNode(TransformHierarchy& dst, int32_t dstIndex, const TransformHierarchy& src, int32_t srcIndex);
    // The subtree at srcIndex into the first nodes of dst's free list; returns its first and last node.
    static void copySubtreeInto(const TransformHierarchy& src, int32_t srcIndex, TransformHierarchy& dst,
                                int32_t* first, int32_t* last, uint32_t mask, bool setMasks);
    // The same into a hierarchy just created: nodes 0, 1, ... in order.
    static void copyIntoFresh(const TransformHierarchy& src, int32_t srcIndex, TransformHierarchy& freshDst,
                              uint32_t mask, bool setMasks);
    // Points the components of the run at first to their nodes here and their
    // parent indices at their parents' nodes (node 0: -1); returns the node after the run.
    int32_t repointComponents(int32_t first);

    void markSubtreeChanged(int32_t index, uint32_t mask);
    void markAncestorsChanged(int32_t index, uint32_t mask);
    void setChangeBits(int32_t index, uint32_t bits, bool set);
    void markAllGroups(int32_t index) {
        markSubtreeChanged(index, positionGroupMask | rotationGroupMask | scaleGroupMask);
    }

    // Local setters compare float by float; each returns whether it changed and marked.
    bool setLocalScale(int32_t index, const TrsVector& scale);
    bool setLocalPositionRotation(int32_t index, const Vector3& position, const Quaternion& rotation);
    bool setLocalRotation(int32_t index, const Quaternion& rotation);
    bool setLocalPosition(int32_t index, const Vector3& position);
    // The store alone: whether x, y or z changed; nothing is marked.
    bool storeLocalPosition(int32_t index, const Vector3& position);
    // markSubtreeChanged and, in the same walk, what a delivery to a hierarchy
    // without listeners does: the subtree's pending bytes cleared.
    void markSubtreeChangedClearingPending(int32_t index, uint32_t mask);
    void storeTrs(int32_t index, const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    int32_t classifyLocalScale(int32_t index);
    int32_t worldTransformType(int32_t index) const;

    // ---- Change delivery ----

    // Folds flags into the node's pending byte and its descendants', then sends
    // TransformChangedMessage to every listening entity of the subtree; every
    // pending byte of the subtree ends cleared.
    void deliverMessages(int32_t index, uint32_t flags);

    // ---- Space conversions (walks up parent indices) ----

    Vector3 worldPosition(int32_t index) const;
    Quaternion worldRotation(int32_t index) const;
    void worldPositionRotation(int32_t index, Vector3& position, Quaternion& rotation) const;
    Matrix3x3 worldRotationScale(int32_t index) const;
    Matrix3x3 inverseWorldRotationScale(int32_t index) const;
    Matrix3x3 worldScaleMatrix(int32_t index, const Quaternion& worldRotation) const;
    AffineColumns localToWorldMatrix(int32_t index) const;
    AffineColumns worldToLocalMatrix(int32_t index) const;
    AffineColumns localToWorldRigid(int32_t index) const;
    AffineColumns worldToLocalRigid(int32_t index) const;
    static Matrix4x4 toMatrix4x4(const AffineColumns& columns);
    Vector3 transformPoint(int32_t index, const Vector3& point) const;
    Vector3 transformVector(int32_t index, const Vector3& vector) const;
    Vector3 transformDirection(int32_t index, const Vector3& direction) const;
    Vector3 inverseTransformPoint(int32_t index, const Vector3& point) const;
    Vector3 inverseTransformVector(int32_t index, const Vector3& vector) const;
    Vector3 inverseTransformDirection(int32_t index, const Vector3& direction) const;
    Quaternion inverseTransformRotation(int32_t index, const Quaternion& rotation) const;
    void inverseTransformPositionRotation(int32_t index, Vector3& position, Quaternion& rotation) const;

    bool setWorldPosition(int32_t index, const Vector3& position);
    // Angles in degrees (the engine's angle unit), applied in the given rotation order.
    bool setLocalEulerAngles(int32_t index, const Vector3& angles, int32_t order);
    // The rotation of angles in degrees applied in the rotation order (0-5, others the default).
    static Quaternion eulerRotation(const Vector3& angles, int32_t order);
    // Angle in degrees about a world axis; a zero axis or angle rotates by nothing.
    bool rotateInWorld(int32_t index, const Vector3& axis, float angle);
    bool setWorldPositionRotationScale(int32_t index, const Vector3& position, const Quaternion& rotation,
                                       const Matrix3x3& scaleMatrix);
};

struct TransformNodeRef {
    TransformHierarchy* hierarchy;
    int32_t index;
};

// The engine's angle unit (degrees) in radians.
constexpr float kTransformAngleToRadians = 0.017453292519943295f;
constexpr float kTransformRadiansToAngle = 57.29577951308232f;

// A unit quaternion of q: divided by its length, or the identity when its
// squared length is not above the normalisation epsilon.
Quaternion normalizeTransformRotation(const Quaternion& q);
// Half-angle sine and cosine by polynomial after range reduction (no library call).
void polynomialSinCos(float angle, float* sine, float* cosine);

}  // namespace engine
