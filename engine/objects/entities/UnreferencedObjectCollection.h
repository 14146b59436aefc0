#pragma once
// The unreferenced-object collection: one mark-and-sweep pass over every live
// object. Scene objects (entity components), global managers, path-registry
// objects, objects with the keep flag and whatever the callback hub's
// collection list marks are the roots; references are followed by fast paths
// for entities, transforms and script components and by every other class's
// reference-remap transfer; with the script walk, the script heap's references
// to engine objects count too. Unmarked objects are destroyed by id through
// the destruction thread. Entities, transforms and asset collections never go.
//
// Main thread. The instance-id map is read without the lock; a change of the
// live count during the pass is reported and the pass goes on.

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

struct MarkingContext;

// Flag words of the pass's table entries.
constexpr uint32_t kUnusedEntryClassIdMask = 0x1fffffffu;
constexpr uint32_t kUnusedEntryMarkBit = 1u << 29;
constexpr uint32_t kUnusedEntryPersistentBit = 1u << 30;
constexpr uint32_t kUnusedEntryKeepBit = 1u << 31;
// The keep flag of an object's flags word (one of its aux flags).
constexpr uint32_t kObjectKeepFlagBit = 1u << 18;

struct UnusedObjectCollectionStats {
    int32_t unloadedCount = 0;
    int32_t remainingCount = 0;
    // Milliseconds: the whole pass, table and roots, candidate map, marking, sweep.
    float durations[5] = {};
};

UnusedObjectCollectionStats collectUnusedObjects(bool walkScriptHeap);

// Marks an id reachable: ignored for 0, for ids the pass does not collect and
// for marked ones. markObjectReachable is the same operation.
void markInstanceId(InstanceId id, MarkingContext* context);
inline constexpr auto& markObjectReachable = markInstanceId;

// A tick count of the high-resolution clock in milliseconds.
float ticksToDuration(int64_t ticks);

}  // namespace engine
