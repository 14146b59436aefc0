/*
 * Keeps a sorted, duplicate-free id list that changes only when queued requests are applied, and
 * owns the single instance behind a global pointer.
 */
#include "render/gui/OverlayElementRegistry.h"

#include <algorithm>
#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {
OverlayElementRegistry* gRegistry = nullptr;
}

OverlayElementRegistry::OverlayElementRegistry() : ids_(kMemRenderRecords), pending_(kMemRenderRecords) {}

void OverlayElementRegistry::applyPendingChanges() {
    for (const PendingChange& change : pending_) {
        // Searched anew for each change, because an insert or erase moves the entries. Add 5,
        // remove 5, add 5 on an empty list ends with one 5.
        InstanceId* at = std::lower_bound(ids_.begin(), ids_.end(), change.id);
        const bool present = at != ids_.end() && *at == change.id;
        if (change.operation == kAdd && !present) {
            ids_.insert(at, change.id);
        } else if (change.operation == kRemove && present) {
            ids_.erase(at);
        }
    }
    pending_.clear();
}

OverlayElementRegistry* getOverlayElementRegistry() { return gRegistry; }

void createOverlayElementRegistry() {
    if (gRegistry != nullptr) return;
    void* memory = memAllocateSimple(sizeof(OverlayElementRegistry), kMemRenderRecords, 16, ENGINE_MEM_SITE);
    gRegistry = new (memory) OverlayElementRegistry();
}

// The object was built by placement new in tracked memory, so its destructor runs by hand before
// the memory is freed under the same label.
void destroyOverlayElementRegistry() {
    if (gRegistry == nullptr) return;
    gRegistry->~OverlayElementRegistry();
    memFree(gRegistry, kMemRenderRecords);
    gRegistry = nullptr;
}

}  // namespace engine
