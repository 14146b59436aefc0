/*
 * Keeps one process-wide interface pointer; the release store pairs with the acquire load, so a
 * reader also sees the installer's earlier writes.
 */
#include "loading/PendingUploadQueries.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<PendingUploadQueries*> gPendingUploadQueries{nullptr};

}  // namespace

PendingUploadQueries* getPendingUploadQueries() { return gPendingUploadQueries.load(std::memory_order_acquire); }

void installPendingUploadQueries(PendingUploadQueries* queries) {
    gPendingUploadQueries.store(queries, std::memory_order_release);
}

}  // namespace engine
