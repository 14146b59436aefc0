#pragma once
// The stable sort of the forward path's draw records. Each record's keys are
// read once through its entry and node and packed into words whose unsigned
// order is the comparator's order; only the bits that differ between records
// are kept, and a stable radix sort over them gives the order a stable sort
// with compareForwardOpaqueRecords / compareForwardTransparentRecords gives.
// Where packed words cannot stand for the comparator (a NaN distance, which
// compares equal to everything, or transparent records of several material
// slots, whose slot key is not transitive) the comparator sorts directly.
//
// Threads: reads the entries and nodes; the records belong to the caller.
// Memory: its temporaries with kMemScratch of the calling thread.

#include <cstdint>

#include "render/paths/RenderQueueOrder.h"

namespace engine {

// Stable sort of [records, records + count) by the forward opaque order, or
// by the transparent order when opaque is false.
void sortForwardDrawRecords(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque);

}  // namespace engine
