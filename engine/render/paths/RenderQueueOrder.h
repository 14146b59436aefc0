#pragma once
// The orders the render paths sort their queues by. The deferred order sorts
// RenderQueueEntry records directly; the two forward orders sort the forward
// path's draw records, which name an entry and one of its shader passes.
// Every key is read through the entry's node index into the node array; no
// node is copied.
//
// The forward transparent order is not transitive (its material-slot key
// applies only between different materials), so every sort here stays inside
// its range whatever the comparator answers.
//
// Threads: comparators read nodes and entries only; sorting jobs each own
// their range.

#include <cstdint>

#include "render/paths/RenderQueueEntry.h"

namespace engine {

struct RenderNode;
class ShaderPass;

// Bit 24 of a forward draw key: the first accepted pass of its entry; bits
// 0-7: the pass's index in its sub-shader.
constexpr uint32_t kDrawKeyFirstPass = 1u << 24;
constexpr uint32_t kDrawKeyPassIndexMask = 0xFFu;

// Entries sorted by insertion below this many elements.
constexpr int32_t kIntrosortInsertionThreshold = 32;

struct ForwardDrawRecord {
    ShaderPass* pass = nullptr;
    int32_t entryIndex = 0;
    uint32_t drawKey = 0;
};

struct StaticBatchDecision {
    bool decided = false;
    bool aFirst = false;
};

// The tie-break every order shares: statically batched nodes first, among
// them by material id (unsigned), geometry key (signed) and first submesh.
StaticBatchDecision compareStaticBatchedNodes(const RenderNode& a, const RenderNode& b, uint32_t materialIdA,
                                              uint32_t materialIdB);

// The top 8 bits of the distance key's bit pattern; smaller is nearer.
uint32_t distanceBucket(float distanceKey);

struct DeferredEntryOrder {
    uint8_t distanceBucketFlag = 0;
    const RenderNode* nodes = nullptr;
};
bool compareDeferredEntries(const DeferredEntryOrder& order, const RenderQueueEntry& a, const RenderQueueEntry& b);

struct ForwardRecordOrder {
    const RenderQueueEntry* entries = nullptr;
    const RenderNode* nodes = nullptr;
    uint8_t distanceBucketFlag = 0;
};
bool compareForwardOpaqueRecords(const ForwardRecordOrder& order, const ForwardDrawRecord& a,
                                 const ForwardDrawRecord& b);
bool compareForwardTransparentRecords(const ForwardRecordOrder& order, const ForwardDrawRecord& a,
                                      const ForwardDrawRecord& b);

// Sorts [first, end) by the deferred order: introsort, insertion sort below
// 32 elements, a depth budget that starts at the count and shrinks to 3/4 a
// level, heap sort when it is spent. Not stable.
void sortDeferredEntries(RenderQueueEntry* first, RenderQueueEntry* end, const DeferredEntryOrder& order);

// The argument block of the sorting job, allocated by its scheduler with
// kMemFrame; the job frees it.
struct DeferredSortJobArgs {
    RenderQueueEntry* first = nullptr;
    RenderQueueEntry* end = nullptr;
    int32_t count = 0;
    uint8_t distanceBucketFlag = 0;
    const RenderNode* nodes = nullptr;
    uint32_t reserved = 0;
};
void sortDeferredEntriesJob(void* argumentBlock);

// The introsort itself, for any strict comparator (and any answer).
template <typename T, typename Less>
void introsortRange(T* first, T* end, Less less);

}  // namespace engine

#include "render/paths/internal/Introsort.inl"
