#pragma once
// A counted handle on an instance id: every id that some handle holds counts
// as reachable for the unreferenced-object collection. The counts live in one
// map, created with the first handle; it subscribes its marking callback to the
// callback hub's collection list and unsubscribes when it is released.
//
// Main thread only. Releasing an id the map does not hold is reported.

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

struct MarkingContext;

class IdHandle {
public:
    explicit IdHandle(InstanceId id = 0);
    IdHandle(const IdHandle& other) : IdHandle(other.id_) {}
    IdHandle& operator=(const IdHandle& other) {
        assign(other);
        return *this;
    }
    ~IdHandle() { release(); }

    // Nothing when other is this handle or holds the same id.
    void assign(const IdHandle& other);
    // Lets the id go; the handle then holds 0.
    void release();
    InstanceId id() const { return id_; }

private:
    InstanceId id_;
};

// The number of handles on an id (0 when none, or before the first handle).
int32_t idHandleCount(InstanceId id);
// The number of distinct ids held.
int32_t idHandleTargetCount();
// Marks every held id reachable (the collection list's callback).
void markIdHandleTargets(MarkingContext* context);
// Module shutdown: unsubscribes and frees the map (handles alive then count again from a new map).
void releaseIdHandleCounts();

}  // namespace engine
