/*
 * Keeps one process-wide callback in an atomic pointer: installing replaces the previous one, and
 * running it does nothing while the pointer is null.
 */
#include "core/memory/CollectionPassHook.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<CollectionPassHook> gCollectionPassHook{nullptr};

}  // namespace

void setCollectionPassHook(CollectionPassHook hook) { gCollectionPassHook.store(hook, std::memory_order_release); }

void runCollectionPassHook(int32_t phase) {
    if (CollectionPassHook hook = gCollectionPassHook.load(std::memory_order_acquire)) hook(phase);
}

}  // namespace engine
