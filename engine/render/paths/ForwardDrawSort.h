#pragma once
// The stable sort of the forward path's draw records. Each record's keys are
// read once through its entry and node and packed into words whose unsigned
// order is the comparator's order; only the bits that differ between records
// are kept, and a stable radix sort over them gives the order a stable sort
// with compareForwardOpaqueRecords / compareForwardTransparentRecords gives.
// The entry's and node's share of the words can be packed beforehand, while
// the entries are walked and their nodes are at hand: the sort then reads no
// node at all.
// Where packed words cannot stand for the comparator (a NaN distance, which
// compares equal to everything, or transparent records of several material
// slots, whose slot key is not transitive) the comparator sorts directly.
//
// Threads: reads the entries and nodes; the records belong to the caller.
// Memory: its temporaries with kMemScratch of the calling thread.

#include <cstdint>

#include "render/paths/RenderQueueOrder.h"

namespace engine {

struct RenderNode;

// Words per entry of packForwardEntrySortKeys.
constexpr int32_t kForwardEntrySortWords = 5;

// The keys of an entry's records that come from the entry and its node, for
// the order of the given distance-bucket flag (ForwardRecordOrder's), its
// shader's id left out (zero): the order reads shader ids only where the
// records have more than one shader.
void packForwardEntrySortKeys(const RenderQueueEntry& entry, const RenderNode& node, uint8_t distanceBucketFlag,
                              bool opaque, uint64_t words[kForwardEntrySortWords]);
// Adds the shader's id to words packed without it.
void addForwardEntrySortShader(const RenderQueueEntry& entry, bool opaque, uint64_t words[kForwardEntrySortWords]);

// Stable sort of [records, records + count) by the forward opaque order, or
// by the transparent order when opaque is false. entryKeys, when given, holds
// kForwardEntrySortWords words of packForwardEntrySortKeys per entry (by entry
// index), packed with the order's distance-bucket flag.
void sortForwardDrawRecords(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque,
                            const uint64_t* entryKeys = nullptr);

}  // namespace engine
