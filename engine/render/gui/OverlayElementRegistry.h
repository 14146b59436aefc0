#pragma once
// The overlay elements that run, by instance id (ascending), and the start
// and stop requests made since the last render. Requests wait in a list and
// take effect, in order, when the next render applies them, so that an
// element starting or stopping from inside a render does not change the set
// being walked.
//
// One per program: created by the overlay layer class's start-up hook and
// destroyed by its teardown hook (null before and after). Main thread only.
// Memory: kMemRenderRecords.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"

namespace engine {

class OverlayElementRegistry {
public:
    enum Operation : int32_t { kRemove = 0, kAdd = 1 };
    struct PendingChange {
        int32_t operation;
        InstanceId id;
    };

    OverlayElementRegistry();

    void queueAdd(InstanceId id) { pending_.push_back(PendingChange{kAdd, id}); }
    void queueRemove(InstanceId id) { pending_.push_back(PendingChange{kRemove, id}); }
    // Applies the requests in order (an add of a present id and a remove of an
    // absent one change nothing) and clears the list.
    void applyPendingChanges();

    const DynamicArray<InstanceId>& ids() const { return ids_; }
    const DynamicArray<PendingChange>& pending() const { return pending_; }

private:
    DynamicArray<InstanceId> ids_;
    DynamicArray<PendingChange> pending_;
};

OverlayElementRegistry* getOverlayElementRegistry();
// Creates the registry once; a second call keeps the first.
void createOverlayElementRegistry();
void destroyOverlayElementRegistry();

}  // namespace engine
