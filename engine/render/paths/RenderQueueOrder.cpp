/*
 * Ranks queued draws through chains of keys: each key answers a first, b first or tie, and the
 * first answer that is not a tie settles the pair. The deferred chain compares entries directly,
 * while the two forward chains go from a draw record to its entry and from there to its node. All
 * three put the node's sort key first, then the signed render queue, and share the static batch
 * key further down. The job entry point unpacks its argument block, sorts that range in place by
 * the deferred chain and frees the block.
 */
#include "render/paths/RenderQueueOrder.h"

#include <cstring>

#include "core/memory/Memory.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/shaders/ShaderAsset.h"

namespace engine {

namespace {

// Each key answers "a first", "b first" or "tie: ask the next key".
enum class KeyResult { AFirst, BFirst, Tie };

template <typename T>
KeyResult smallerFirst(T a, T b) {
    // Only operator< is asked, in both directions, so a NaN distance ties with every value and
    // leaves the pair to the next key.
    if (a < b) return KeyResult::AFirst;
    if (b < a) return KeyResult::BFirst;
    return KeyResult::Tie;
}

template <typename T>
KeyResult largerFirst(T a, T b) {
    // Swapping the arguments reverses the order while AFirst still means the caller's a: for a = 5
    // and b = 3 the call asks whether 3 < 5 and answers AFirst.
    return smallerFirst(b, a);
}

KeyResult flagFirst(bool a, bool b) {
    if (a == b) return KeyResult::Tie;
    return a ? KeyResult::AFirst : KeyResult::BFirst;
}

// Two batched nodes are always decided, so such a pair never reaches the keys after this one. If
// they match in material, geometry key and first submesh, both directions answer BFirst, the
// comparator is false both ways and the sort sees them as equivalent.
KeyResult staticBatchKey(const RenderNode& a, const RenderNode& b, uint32_t idA, uint32_t idB) {
    const StaticBatchDecision decision = compareStaticBatchedNodes(a, b, idA, idB);
    if (!decision.decided) return KeyResult::Tie;
    if (decision.aFirst) return KeyResult::AFirst;
    // Decided with a not first: b may or may not go first; the caller sees
    // "not a first" either way, and the reverse question answers for b.
    return KeyResult::BFirst;
}

KeyResult shaderKey(const ShaderAsset* a, const ShaderAsset* b) {
    // Equal pointers, two nulls included, tie without reading an id; a single null shader is
    // ranked as id 0.
    if (a == b) return KeyResult::Tie;
    const InstanceId idA = a != nullptr ? a->getInstanceId() : 0;
    const InstanceId idB = b != nullptr ? b->getInstanceId() : 0;
    return smallerFirst(idA, idB);
}

// Queues from 32768 up turn negative and sort before the small ones: 65535 becomes -1 and goes
// ahead of 2000.
int16_t signedQueue(uint16_t queue) { return static_cast<int16_t>(queue); }
int32_t signedGeometryKey(const RenderNode& node) { return static_cast<int32_t>(node.meshHandle); }

// The return leaves the comparator that uses the macro, with true only for AFirst. The do/while
// wrapper makes it one statement, so it can stand as the body of an if without braces.
#define ENGINE_ORDER_KEY(expression)                              \
    do {                                                          \
        const KeyResult keyResult = (expression);                 \
        if (keyResult != KeyResult::Tie) return keyResult == KeyResult::AFirst; \
    } while (false)

}  // namespace

StaticBatchDecision compareStaticBatchedNodes(const RenderNode& a, const RenderNode& b, uint32_t materialIdA,
                                              uint32_t materialIdB) {
    const bool hasA = a.renderData.combinedSubmeshCount != 0;
    const bool hasB = b.renderData.combinedSubmeshCount != 0;
    if (hasA && hasB) {
        // Ids compare unsigned here, while the chains' own material key casts them to signed:
        // 0xFFFFFFFE comes after 5 here but, as -2, before 5 there.
        if (materialIdA != materialIdB) return {true, materialIdA < materialIdB};
        const int32_t keyA = signedGeometryKey(a);
        const int32_t keyB = signedGeometryKey(b);
        if (keyA != keyB) return {true, keyA < keyB};
        return {true, a.renderData.combinedFirstSubmesh < b.renderData.combinedFirstSubmesh};
    }
    // With just one batched node that node goes first, which keeps the batched nodes together
    // ahead of the others among equal earlier keys.
    if (hasA != hasB) return {true, hasA};
    return {false, false};
}

uint32_t distanceBucket(float distanceKey) {
    uint32_t bits = 0;
    // Copying the bits reads the pattern without breaking aliasing rules. The top byte holds the
    // sign and seven exponent bits, so one bucket spans a factor of four: -3.0f gives 192 and
    // -10.0f gives 193, the nearer one smaller.
    std::memcpy(&bits, &distanceKey, sizeof(bits));
    return bits >> 24;
}

bool compareDeferredEntries(const DeferredEntryOrder& order, const RenderQueueEntry& a, const RenderQueueEntry& b) {
    const RenderNode& nodeA = order.nodes[a.nodeIndex];
    const RenderNode& nodeB = order.nodes[b.nodeIndex];
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.sortKey, nodeB.renderData.sortKey));
    ENGINE_ORDER_KEY(smallerFirst(signedQueue(a.renderQueue), signedQueue(b.renderQueue)));
    ENGINE_ORDER_KEY(staticBatchKey(nodeA, nodeB, a.materialId, b.materialId));
    // With the flag set, coarse depth outranks the lightmap and material grouping below; without
    // it, depth counts only through the exact distance at the end of the chain.
    if (order.distanceBucketFlag != 0)
        ENGINE_ORDER_KEY(smallerFirst(distanceBucket(a.distanceKey), distanceBucket(b.distanceKey)));
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.lightmapIndexWord, nodeB.renderData.lightmapIndexWord));
    ENGINE_ORDER_KEY(smallerFirst(static_cast<int32_t>(a.materialId), static_cast<int32_t>(b.materialId)));
    // The geometry key fills the high 16 bits, so entries of one geometry end up side by side, the
    // higher sub-mesh first.
    ENGINE_ORDER_KEY(largerFirst(a.batchKey, b.batchKey));
    ENGINE_ORDER_KEY(largerFirst(a.distanceKey, b.distanceKey));
    // Nothing is left to tell the two apart; a strict order has to answer false both ways for
    // equivalent elements.
    return false;
}

bool compareForwardOpaqueRecords(const ForwardRecordOrder& order, const ForwardDrawRecord& a,
                                 const ForwardDrawRecord& b) {
    const RenderQueueEntry& entryA = order.entries[a.entryIndex];
    const RenderQueueEntry& entryB = order.entries[b.entryIndex];
    const RenderNode& nodeA = order.nodes[entryA.nodeIndex];
    const RenderNode& nodeB = order.nodes[entryB.nodeIndex];
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.sortKey, nodeB.renderData.sortKey));
    ENGINE_ORDER_KEY(smallerFirst(signedQueue(entryA.renderQueue), signedQueue(entryB.renderQueue)));
    // This stands before the batching and state keys, so within one sort key and queue the first
    // passes of all entries come before any later pass.
    ENGINE_ORDER_KEY(flagFirst((a.drawKey & kDrawKeyFirstPass) != 0, (b.drawKey & kDrawKeyFirstPass) != 0));
    ENGINE_ORDER_KEY(staticBatchKey(nodeA, nodeB, entryA.materialId, entryB.materialId));
    if (order.distanceBucketFlag != 0)
        ENGINE_ORDER_KEY(smallerFirst(distanceBucket(entryA.distanceKey), distanceBucket(entryB.distanceKey)));
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.lightmapIndexWord, nodeB.renderData.lightmapIndexWord));
    ENGINE_ORDER_KEY(shaderKey(entryA.shader, entryB.shader));
    ENGINE_ORDER_KEY(smallerFirst(static_cast<int32_t>(entryA.materialId), static_cast<int32_t>(entryB.materialId)));
    ENGINE_ORDER_KEY(smallerFirst(a.drawKey & kDrawKeyPassIndexMask, b.drawKey & kDrawKeyPassIndexMask));
    ENGINE_ORDER_KEY(largerFirst(entryA.batchKey, entryB.batchKey));
    ENGINE_ORDER_KEY(largerFirst(entryA.distanceKey, entryB.distanceKey));
    // The sub-order runs downwards here and upwards in the transparent order, compared as unsigned
    // 16-bit values in both.
    ENGINE_ORDER_KEY(largerFirst(static_cast<uint16_t>(nodeA.subOrder), static_cast<uint16_t>(nodeB.subOrder)));
    // Pairs that get this far are split by entry index, so the result does not hang on the
    // unstable sort.
    ENGINE_ORDER_KEY(smallerFirst(a.entryIndex, b.entryIndex));
    return false;
}

bool compareForwardTransparentRecords(const ForwardRecordOrder& order, const ForwardDrawRecord& a,
                                      const ForwardDrawRecord& b) {
    const RenderQueueEntry& entryA = order.entries[a.entryIndex];
    const RenderQueueEntry& entryB = order.entries[b.entryIndex];
    const RenderNode& nodeA = order.nodes[entryA.nodeIndex];
    const RenderNode& nodeB = order.nodes[entryB.nodeIndex];
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.sortKey, nodeB.renderData.sortKey));
    ENGINE_ORDER_KEY(smallerFirst(signedQueue(entryA.renderQueue), signedQueue(entryB.renderQueue)));
    // The smaller key is the farther one, so this draws back to front, as blending needs. It
    // therefore stands above every state key, unlike in the opaque order.
    ENGINE_ORDER_KEY(smallerFirst(entryA.distanceKey, entryB.distanceKey));
    ENGINE_ORDER_KEY(smallerFirst(static_cast<uint16_t>(nodeA.subOrder), static_cast<uint16_t>(nodeB.subOrder)));
    // Slots count only between different materials, which can form a cycle. Take A (material 1,
    // slot 2), B (material 2, slot 1) and C (material 1, slot 0), equal in other keys but with A's
    // entry index below C's: C precedes B, B precedes A, yet A precedes C.
    if (entryA.materialId != entryB.materialId)
        ENGINE_ORDER_KEY(smallerFirst(entryA.materialSlot, entryB.materialSlot));
    ENGINE_ORDER_KEY(flagFirst((a.drawKey & kDrawKeyFirstPass) != 0, (b.drawKey & kDrawKeyFirstPass) != 0));
    ENGINE_ORDER_KEY(staticBatchKey(nodeA, nodeB, entryA.materialId, entryB.materialId));
    if (order.distanceBucketFlag != 0)
        ENGINE_ORDER_KEY(smallerFirst(distanceBucket(entryA.distanceKey), distanceBucket(entryB.distanceKey)));
    ENGINE_ORDER_KEY(smallerFirst(nodeA.renderData.lightmapIndexWord, nodeB.renderData.lightmapIndexWord));
    ENGINE_ORDER_KEY(shaderKey(entryA.shader, entryB.shader));
    ENGINE_ORDER_KEY(smallerFirst(static_cast<int32_t>(entryA.materialId), static_cast<int32_t>(entryB.materialId)));
    ENGINE_ORDER_KEY(smallerFirst(a.drawKey & kDrawKeyPassIndexMask, b.drawKey & kDrawKeyPassIndexMask));
    ENGINE_ORDER_KEY(smallerFirst(a.entryIndex, b.entryIndex));
    return false;
}

#undef ENGINE_ORDER_KEY

void sortDeferredEntries(RenderQueueEntry* first, RenderQueueEntry* end, const DeferredEntryOrder& order) {
    introsortRange(first, end, [&order](const RenderQueueEntry& a, const RenderQueueEntry& b) {
        return compareDeferredEntries(order, a, b);
    });
}

void sortDeferredEntriesJob(void* argumentBlock) {
    DeferredSortJobArgs* args = static_cast<DeferredSortJobArgs*>(argumentBlock);
    DeferredEntryOrder order;
    order.distanceBucketFlag = args->distanceBucketFlag;
    order.nodes = args->nodes;
    sortDeferredEntries(args->first, args->end, order);
    // The block is freed only after the sort has used its range, and with the label it was
    // allocated with. The entries and nodes it points to are not freed here, and the scheduler
    // must not touch the block once the job may have run.
    memFree(args, kMemFrame);
}

}  // namespace engine
