/*
 * Keeps the nodes of one transform tree in parallel arrays within a single memory block. The next
 * and prev indices thread the used nodes into a pre-order list, while unused nodes form a second
 * list from freeHead. A subtree is therefore a run of subtreeSize nodes along next, and the walks
 * count nodes instead of testing for an end. Copying a tree fills nodes of the free list and must
 * be followed by repointComponents, because the copy sets no parentIndex and the components still
 * name their old nodes. The local setters store a value and raise change bits over the subtree,
 * filtered by node interest; deliverMessages separately spreads flags down the same run and sends
 * them to the listeners.
 */
#include "objects/transform/TransformHierarchy.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformChangeDispatcher.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

constexpr float kScaleTolerance = 1e-5f;

// Exact comparison: a NaN component never compares equal, so storing it counts as a change, while
// 0 and -0 count as the same.
bool sameXyz(const TrsVector& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// The negated test also catches NaN, which like a near-zero quaternion becomes the identity. (0,
// 0, 0, 2) has the squared length 4 and is scaled by 0.5 to (0, 0, 0, 1).
Quaternion normalizeTransformRotation(const Quaternion& q) {
    const float squared = dot(q, q);
    if (!(squared > kNormalizeEpsilon)) return Quaternion::identity();
    return q * (1.0f / std::sqrt(squared));
}

// Grows in create, destroy, insertRunAfter and unlinkRun; claiming or releasing free nodes leaves
// it alone.
uint32_t TransformHierarchy::structureChangeCount = 0;

namespace {

// The block's pieces after the header, in the order they lie in it: each at
// the next offset aligned to its alignment, as the batch allocation lays them.
struct HierarchyPiece {
    // Held as a byte offset into the header, since the table exists before any block does.
    size_t field;  // the header's pointer to the piece
    uint32_t elementSize;
    uint32_t alignment;
    bool perWord;  // one element per 32 nodes, else one per node
};

// Both allocation paths read this table, so an array added to the header needs a row here to get
// memory. Whether its values travel with a node is decided separately, in copyNode and copyMasks.
constexpr HierarchyPiece kHierarchyPieces[] = {
    {offsetof(TransformHierarchy, trs), sizeof(TransformTrs), 16, false},
    {offsetof(TransformHierarchy, parentIndex), 4, 4, false},
    {offsetof(TransformHierarchy, subtreeSize), 4, 4, false},
    {offsetof(TransformHierarchy, listenerBits), 4, 4, true},
    {offsetof(TransformHierarchy, components), sizeof(void*), alignof(void*), false},
    {offsetof(TransformHierarchy, pendingFlags), 1, 1, false},
    {offsetof(TransformHierarchy, localType), 4, 4, false},
    {offsetof(TransformHierarchy, changeMask), 4, 4, false},
    {offsetof(TransformHierarchy, nodeInterestMask), 4, 4, false},
    {offsetof(TransformHierarchy, next), 4, 4, false},
    {offsetof(TransformHierarchy, prev), 4, 4, false},
};
constexpr int32_t kHierarchyPieceCount = static_cast<int32_t>(sizeof(kHierarchyPieces) / sizeof(kHierarchyPieces[0]));

// The batch allocation of the same pieces: it reports a block past 4 GB.
TransformHierarchy* allocateHierarchyThroughBatch(uint32_t capacity) {
    // Stays null unless the commit fills it, and create hands a null on to its caller.
    TransformHierarchy* hierarchy = nullptr;
    BatchAllocation batch;
    batch.add(&hierarchy, -1, sizeof(TransformHierarchy), 1, alignof(TransformHierarchy));
    for (const HierarchyPiece& piece : kHierarchyPieces) {
        batch.add(reinterpret_cast<void*>(piece.field), 0, piece.elementSize,
                  piece.perWord ? (capacity + 31) / 32 : capacity, piece.alignment);
    }
    batch.commit(kMemBookkeeping);
    return hierarchy;
}

// One block for the header and its pieces. Every scene root builds one, so
// the layout is worked out here rather than entry by entry.
TransformHierarchy* allocateHierarchy(uint32_t capacity) {
    uint64_t offsets[kHierarchyPieceCount];
    uint64_t total = sizeof(TransformHierarchy);
    // The offsets are relative to the block's start, so the block itself must have the strictest
    // alignment among the header and its pieces.
    uint32_t alignment = alignof(TransformHierarchy) > 4 ? alignof(TransformHierarchy) : 4;
    for (int32_t i = 0; i < kHierarchyPieceCount; ++i) {
        const HierarchyPiece& piece = kHierarchyPieces[i];
        // Rounds up to whole words: 32 nodes need (32 + 31) / 32 = 1 word of bits, 33 nodes need
        // 2.
        const uint64_t count = piece.perWord ? (uint64_t(capacity) + 31) / 32 : capacity;
        // Rounds up to the alignment, which must be a power of two for the mask to work: a total
        // of 100 at alignment 16 gives 115 & ~15 = 112.
        offsets[i] = (total + piece.alignment - 1) & ~uint64_t(piece.alignment - 1);
        total = offsets[i] + count * piece.elementSize;
        if (piece.alignment > alignment) alignment = piece.alignment;
    }
    // The sums are 64-bit, so a huge capacity shows up here instead of wrapping to a small block.
    if (total > 0xFFFFFFFFull) return allocateHierarchyThroughBatch(capacity);
    auto* base = static_cast<unsigned char*>(memAllocate(total, alignment, kMemBookkeeping, 0, ENGINE_MEM_SITE));
    if (base == nullptr) return nullptr;
    for (int32_t i = 0; i < kHierarchyPieceCount; ++i) {
        *reinterpret_cast<void**>(base + kHierarchyPieces[i].field) = base + offsets[i];
    }
    return reinterpret_cast<TransformHierarchy*>(base);
}

}  // namespace

// Puts the nodes on the free list in index order: capacity 3 gives next 1, 2, -1 and prev -1, 0, 1
// with freeHead 0. The other per-node arrays, apart from the listener bits, are not filled here,
// so whoever claims a node must write them. Returns null when the allocation fails; the structure
// count has risen by then.
TransformHierarchy* TransformHierarchy::create(uint32_t capacity) {
    ++structureChangeCount;
    TransformHierarchy* hierarchy = allocateHierarchy(capacity);
    if (hierarchy == nullptr) return nullptr;
    hierarchy->capacity = capacity;
    for (uint32_t i = 0; i < capacity; ++i) {
        hierarchy->next[i] = static_cast<int32_t>(i) + 1;
        hierarchy->prev[i] = static_cast<int32_t>(i) - 1;
    }
    // With capacity 0 the unsigned capacity - 1 would wrap to a huge index.
    if (capacity > 0) hierarchy->next[capacity - 1] = -1;
    std::memset(hierarchy->listenerBits, 0, ((capacity + 31) / 32) * 4);
    hierarchy->listenerCount = 0;
    hierarchy->freeHead = capacity > 0 ? 0 : -1;
    hierarchy->dispatchSlot = -1;
    hierarchy->combinedChangeMask = 0;
    hierarchy->positionGroupMask = hierarchy->rotationGroupMask = hierarchy->scaleGroupMask =
        hierarchy->reservedGroupMask = 0;
    // Without a dispatcher the group masks stay 0: the local setters still store and report
    // changes but raise no change bits.
    if (TransformChangeDispatcher* dispatcher = getTransformChangeDispatcher()) dispatcher->copyGroupMasks(*hierarchy);
    return hierarchy;
}

void TransformHierarchy::destroy(TransformHierarchy* hierarchy) {
    if (hierarchy == nullptr) return;
    ++structureChangeCount;
    // The dispatcher may still have this hierarchy queued and must let go of it before the block
    // is freed. The arrays lie in the same block and go with it.
    if (TransformChangeDispatcher* dispatcher = getTransformChangeDispatcher()) dispatcher->unqueue(*hierarchy);
    memFree(hierarchy, kMemBookkeeping);
}

// Cuts the nodes from freeHead through last off the front of the free list; last must be on that
// list. With 0 to 4 free and last 2, the run 0, 1, 2 is claimed and freeHead becomes 3. The run's
// first prev needs no write, as the head of the free list has -1 there.
void TransformHierarchy::claimFreeThrough(int32_t last) {
    freeHead = next[last];
    if (freeHead != -1) prev[freeHead] = -1;
    next[last] = -1;
}

// Puts a run at the front of the free list, reusing its inner links. It must have left the order
// list first (unlinkRun), because its former neighbours are not touched here.
void TransformHierarchy::releaseRun(int32_t first, int32_t last) {
    next[last] = freeHead;
    if (freeHead != -1) prev[freeHead] = last;
    prev[first] = -1;
    freeHead = first;
}

// Splices in a run that is already linked inside: if 5 is followed by 8, inserting 2 to 4 after 5
// gives 5, 2 .. 4, 8. To keep subtrees contiguous, after must be the node directly before the new
// place in pre-order; behind a sibling with children that is its last descendant, not the sibling.
// Parent indices and subtree sizes are left to the caller.
void TransformHierarchy::insertRunAfter(int32_t after, int32_t first, int32_t last) {
    ++structureChangeCount;
    const int32_t following = next[after];
    next[after] = first;
    prev[first] = after;
    next[last] = following;
    if (following != -1) prev[following] = last;
}

// The run has to be a whole subtree, or the nodes left behind would no longer match their sizes.
// The ancestors' sizes are not corrected here; adjustSubtreeSizes does that.
void TransformHierarchy::unlinkRun(int32_t first, int32_t last) {
    ++structureChangeCount;
    const int32_t before = prev[first];
    const int32_t after = next[last];
    if (before != -1) next[before] = after;
    if (after != -1) prev[after] = before;
    prev[first] = -1;
    next[last] = -1;
}

// Corrects index itself and its ancestors up to the root: when three nodes leave, the old parent
// is passed with -3. An index of -1 changes nothing.
void TransformHierarchy::adjustSubtreeSizes(int32_t index, int32_t delta) {
    for (int32_t at = index; at != -1; at = parentIndex[at]) subtreeSize[at] += delta;
}

// Leaves out parentIndex, the list links and the masks: repointComponents, the lists and copyMasks
// supply them. Flags pending in the source are not carried over.
void TransformHierarchy::copyNode(TransformHierarchy& dst, int32_t dstIndex, const TransformHierarchy& src,
                                  int32_t srcIndex) {
    dst.trs[dstIndex] = src.trs[srcIndex];
    dst.localType[dstIndex] = src.localType[srcIndex];
    dst.subtreeSize[dstIndex] = src.subtreeSize[srcIndex];
    dst.components[dstIndex] = src.components[srcIndex];
    dst.setListener(dstIndex, src.isListener(srcIndex));
    dst.pendingFlags[dstIndex] = 0;
}

namespace {

// With setMasks the mask becomes both interest and change bits. Otherwise the source's interest
// filters it: mask 0x6 with interest 0x3 raises 0x2, which joins the source's change bits.
void copyMasks(const TransformHierarchy& src, int32_t s, TransformHierarchy& dst, int32_t d, uint32_t mask,
               bool setMasks) {
    if (setMasks) {
        dst.changeMask[d] = mask;
        dst.nodeInterestMask[d] = mask;
        return;
    }
    const uint32_t interest = src.nodeInterestMask[s];
    const uint32_t raised = mask & interest;
    dst.nodeInterestMask[d] = interest;
    dst.changeMask[d] = raised | src.changeMask[s];
    dst.combinedChangeMask |= raised;
}

}  // namespace

// The destination must have at least as many free nodes as the subtree; this is not checked. The
// free list's order becomes the order of the copy, so the nodes are claimed only after the loop
// has followed their links. The run from first to last is then still outside the order list: it
// needs insertRunAfter and repointComponents.
void TransformHierarchy::copySubtreeInto(const TransformHierarchy& src, int32_t srcIndex, TransformHierarchy& dst,
                                         int32_t* first, int32_t* last, uint32_t mask, bool setMasks) {
    const int32_t n = src.subtreeSize[srcIndex];
    int32_t d = dst.freeHead;
    int32_t s = srcIndex;
    *first = d;
    int32_t lastDst = d;
    for (int32_t k = 0; k < n; ++k) {
        copyNode(dst, d, src, s);
        copyMasks(src, s, dst, d, mask, setMasks);
        lastDst = d;
        d = dst.next[d];
        s = src.next[s];
    }
    dst.claimFreeThrough(lastDst);
    *last = lastDst;
}

// Relies on the free list being as create left it, so that claiming through n - 1 takes exactly
// the nodes 0 to n - 1. The copy is compacted into pre-order: source nodes 4, 9, 2 become 0, 1, 2,
// with the subtree's root at node 0.
void TransformHierarchy::copyIntoFresh(const TransformHierarchy& src, int32_t srcIndex, TransformHierarchy& freshDst,
                                       uint32_t mask, bool setMasks) {
    const int32_t n = src.subtreeSize[srcIndex];
    freshDst.claimFreeThrough(n - 1);
    int32_t s = srcIndex;
    for (int32_t d = 0; d < n; ++d) {
        copyNode(freshDst, d, src, s);
        copyMasks(src, s, freshDst, d, mask, setMasks);
        s = src.next[s];
    }
}

// Gives the components of a run their new nodes and derives parentIndex from the components' own
// parent pointers, which must therefore be up to date. Returns the node that follows the subtree,
// or -1 at the end of the list.
int32_t TransformHierarchy::repointComponents(int32_t first) {
    const int32_t n = subtreeSize[first];
    int32_t node = first;
    int32_t lastNode = first;
    for (int32_t k = 0; k < n; ++k) {
        TransformComponent* component = components[node];
        component->setNodeRef(TransformNodeRef{this, node});
        // Parents come before their children in the order list, so their node is already set.
        const TransformComponent* parent = component->getParent();
        // Node 0 is the hierarchy's root and gets -1 even if its component names a parent, whose
        // index would belong to another hierarchy.
        parentIndex[node] = (node == 0 || parent == nullptr) ? -1 : parent->getNodeRef().index;
        lastNode = node;
        node = next[node];
    }
    return next[lastNode];
}

// A node receives just the bits it has interest in; the union goes into combinedChangeMask, so a
// poller can rule out the whole hierarchy with one test.
void TransformHierarchy::markSubtreeChanged(int32_t index, uint32_t mask) {
    const int32_t n = subtreeSize[index];
    int32_t node = index;
    uint32_t combined = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t bits = mask & nodeInterestMask[node];
        changeMask[node] |= bits;
        combined |= bits;
        node = next[node];
    }
    combinedChangeMask |= combined;
}

// Starts with index itself, not with its parent.
void TransformHierarchy::markAncestorsChanged(int32_t index, uint32_t mask) {
    for (int32_t at = index; at != -1; at = parentIndex[at]) {
        const uint32_t bits = mask & nodeInterestMask[at];
        changeMask[at] |= bits;
        combinedChangeMask |= bits;
    }
}

// Setting bypasses the interest mask. Clearing leaves combinedChangeMask alone, since another node
// may still hold the bit; the combined mask can thus show bits that no node has any more.
void TransformHierarchy::setChangeBits(int32_t index, uint32_t bits, bool set) {
    if (set) {
        changeMask[index] |= bits;
        combinedChangeMask |= bits;
    } else {
        changeMask[index] &= ~bits;
    }
}

bool TransformHierarchy::setLocalScale(int32_t index, const TrsVector& scale) {
    TrsVector& stored = trs[index].scale;
    const bool same = stored.x == scale.x && stored.y == scale.y && stored.z == scale.z;
    stored = scale;
    if (same) return false;
    // worldTransformType reads the cached types and not the scales, so the type must follow a
    // changed scale.
    classifyLocalScale(index);
    markSubtreeChanged(index, positionGroupMask | rotationGroupMask | scaleGroupMask);
    return true;
}

// Compares after normalizing, so setting (0, 0, 0, 2) over a stored identity is no change. The
// position group is marked too, because turning a node moves its descendants.
bool TransformHierarchy::setLocalRotation(int32_t index, const Quaternion& rotation) {
    const Quaternion q = normalizeTransformRotation(rotation);
    Quaternion& stored = trs[index].rotation;
    const bool changed = stored.x != q.x || stored.y != q.y || stored.z != q.z || stored.w != q.w;
    stored = q;
    if (changed) markSubtreeChanged(index, rotationGroupMask | positionGroupMask);
    return changed;
}

bool TransformHierarchy::setLocalPositionRotation(int32_t index, const Vector3& position, const Quaternion& rotation) {
    const bool positionChanged = !sameXyz(trs[index].position, position);
    trs[index].position = TrsVector::of(position);
    const Quaternion q = normalizeTransformRotation(rotation);
    Quaternion& stored = trs[index].rotation;
    const bool rotationChanged = stored.x != q.x || stored.y != q.y || stored.z != q.z || stored.w != q.w;
    stored = q;
    // The mask for a rotation already includes the position group, so one walk is enough when both
    // changed.
    if (rotationChanged) {
        markSubtreeChanged(index, rotationGroupMask | positionGroupMask);
    } else if (positionChanged) {
        markSubtreeChanged(index, positionGroupMask);
    }
    return rotationChanged || positionChanged;
}

bool TransformHierarchy::setLocalPosition(int32_t index, const Vector3& position) {
    const bool changed = storeLocalPosition(index, position);
    if (changed) markSubtreeChanged(index, positionGroupMask);
    return changed;
}

// Marks nothing: a caller that gets true has to raise the change bits itself, for example with
// markSubtreeChangedClearingPending.
bool TransformHierarchy::storeLocalPosition(int32_t index, const Vector3& position) {
    const bool changed = !sameXyz(trs[index].position, position);
    trs[index].position = TrsVector::of(position);
    return changed;
}

// Does the work of markSubtreeChanged and of a delivery without listeners in one walk. Waiting
// flags are dropped unsent, so it fits only when nobody listens.
void TransformHierarchy::markSubtreeChangedClearingPending(int32_t index, uint32_t mask) {
    const int32_t n = subtreeSize[index];
    uint8_t* const pending = pendingFlags;
    int32_t node = index;
    uint32_t combined = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t bits = mask & nodeInterestMask[node];
        changeMask[node] |= bits;
        combined |= bits;
        pending[node] = 0;
        node = next[node];
    }
    combinedChangeMask |= combined;
}

// Takes the rotation as given, without normalizing, and neither compares nor marks; both are left
// to the caller.
void TransformHierarchy::storeTrs(int32_t index, const Vector3& position, const Quaternion& rotation,
                                  const Vector3& scale) {
    trs[index].position = TrsVector::of(position);
    trs[index].rotation = rotation;
    trs[index].scale = TrsVector::of(scale);
    classifyLocalScale(index);
}

// The first matching case wins: (-1, 1, 1) is mirrored and non-uniform, (-1, -1, 1) has a positive
// sign product but unequal axes and is non-uniform, (2, 2, 2) is scaled, and (1, 1, 1) gives 0.
int32_t TransformHierarchy::classifyLocalScale(int32_t index) {
    const TrsVector& s = trs[index].scale;
    const float sign = std::copysign(1.0f, s.x) * std::copysign(1.0f, s.y) * std::copysign(1.0f, s.z);
    const bool negative = sign < 0.0f;
    const bool nonUniform = std::fabs(s.z - s.x) > kScaleTolerance || std::fabs(s.x - s.y) > kScaleTolerance ||
                            std::fabs(s.y - s.z) > kScaleTolerance;
    const bool scaled = std::fabs(s.x - 1.0f) > kScaleTolerance && std::fabs(s.y - 1.0f) > kScaleTolerance &&
                        std::fabs(s.z - 1.0f) > kScaleTolerance;
    const int32_t type = negative     ? (kTransformMirrored | kTransformNonUniform)
                         : nonUniform ? kTransformNonUniform
                         : scaled     ? kTransformScaled
                                      : 0;
    localType[index] = type;
    return type;
}

int32_t TransformHierarchy::worldTransformType(int32_t index) const {
    int32_t a = localType[index];
    for (int32_t at = parentIndex[index]; at != -1; at = parentIndex[at]) {
        const int32_t b = localType[at];
        // Bits accumulate from the ancestors except the mirrored one, which toggles: two mirrored
        // levels cancel out and leave non-uniform.
        a = (a | b) ^ (a & b & kTransformMirrored);
    }
    // Non-uniform overrides scaled, so the result never carries both.
    if (a & kTransformNonUniform) a &= ~kTransformScaled;
    return a;
}

namespace {

// A snapshot for sending; the id lets a listener be looked up again without touching a component
// that may be gone.
struct DeliveryEntry {
    TransformComponent* component;
    uint32_t flags;
    InstanceId instanceId;
};

constexpr int32_t kStackDeliveryEntries = 249;

}  // namespace

// Works in three passes: spread the flags down the subtree, collect the listeners while clearing
// the pending bytes, then send. Clearing finishes before the first handler runs, so flags a
// handler leaves pending are not wiped by this delivery.
void TransformHierarchy::deliverMessages(int32_t index, uint32_t flags) {
    const int32_t n = subtreeSize[index];
    // Locals: the byte stores below would otherwise make every array pointer reload.
    uint8_t* const pending = pendingFlags;
    const int32_t* const order = next;
    const int32_t* const parents = parentIndex;
    if (listenerCount == 0) {
        // Nobody to tell: what a delivery leaves is a subtree with nothing pending.
        int32_t node = index;
        for (int32_t k = 0; k < n; ++k) {
            pending[node] = 0;
            node = order[node];
        }
        return;
    }
    pending[index] = static_cast<uint8_t>(pending[index] | (flags & 0x1f));
    int32_t node = order[index];
    for (int32_t k = 1; k < n; ++k) {
        const uint32_t own = pending[node];
        // The parent comes earlier in the order, so its byte is already final.
        const uint32_t fromParent = pending[parents[node]];
        // Bit 0x10 stays just on descendants that had nothing pending of their own. Under a parent
        // with 0x02, a child with 0 gets 0x13, while one with 0x04 gets 0x17 & 0xef = 0x07.
        pending[node] = static_cast<uint8_t>((own | fromParent | 0x11) & (own != 0 ? 0xef : 0xff));
        node = order[node];
    }

    DeliveryEntry stackEntries[kStackDeliveryEntries];
    DeliveryEntry* entries = stackEntries;
    // Sized by the nodes, as the number of listeners among them is not known yet.
    if (n > kStackDeliveryEntries) {
        entries = static_cast<DeliveryEntry*>(
            memAllocateSimple(sizeof(DeliveryEntry) * static_cast<size_t>(n), kMemScratch, 16, ENGINE_MEM_SITE));
        if (entries == nullptr) return;
    }
    int32_t count = 0;
    node = index;
    for (int32_t k = 0; k < n; ++k) {
        if (isListener(node)) {
            TransformComponent* component = components[node];
            // The pending byte took only the low five bits of flags, so the full value is added
            // again: for 0x8B the root's byte holds 0x0B, yet its message carries 0x8B.
            entries[count++] = DeliveryEntry{component, flags | pendingFlags[node], component->getInstanceId()};
        }
        pendingFlags[node] = 0;
        node = next[node];
    }
    // A handler may destroy later listeners (or this hierarchy): once any
    // object went, the rest are found again by id and the gone ones skipped.
    uint32_t unregistered = objectUnregistrationCount();
    // Reads the entries and no member of this hierarchy, which a handler may have destroyed by
    // now.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t now = objectUnregistrationCount();
        if (now != unregistered) {
            unregistered = now;
            // Entries before i have had their turn, so the search starts at the current one.
            for (int32_t j = i; j < count; ++j) {
                if (entries[j].component == nullptr) continue;
                if (refindLiveObject(entries[j].instanceId, entries[j].component) == nullptr) {
                    entries[j].component = nullptr;
                }
            }
        }
        if (entries[i].component == nullptr) continue;
        GameEntity* entity = entries[i].component->getEntity();
        if (entity == nullptr) continue;
        MessageArgument argument{messages::TransformChangedMessage.argumentClass, entries[i].flags, 0};
        sendMessageToComponents(*entity, messages::TransformChangedMessage, argument);
    }
    if (entries != stackEntries) memFree(entries, kMemScratch);
}

}  // namespace engine
